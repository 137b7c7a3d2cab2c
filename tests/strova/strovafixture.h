// SPDX-License-Identifier: AGPL-3.0-or-later
// Helpers of the page-marks tests: applying an operation to a document and looking into the pages it wrote.
#pragma once

#include "pagemarks_p.h"

#include "../engine/pagefixtures.h"

#include <QtGui/QImage>

#include <functional>

namespace strovatest
{

// The document after the operation ran on a builder made from it; the
// operation's result (true/false or a count) lands in *result when given.
inline pdf::PDFDocument apply(const pdf::PDFDocument& document, const std::function<bool(pdf::PDFDocumentBuilder*)>& operation, bool* result = nullptr)
{
    pdf::PDFDocumentBuilder builder(&document);
    const bool ok = operation(&builder);
    if (result)
    {
        *result = ok;
    }
    return builder.build();
}

// The document with a text watermark or a header centre text on the pages of the range.
inline pdf::PDFDocument withWatermark(const pdf::PDFDocument& document, const QString& text, bool behind = false, const QString& range = QString())
{
    pdfplugin::PageMarks::WatermarkSettings settings;
    settings.text = text;
    settings.behindContent = behind;
    settings.pageRange = range;
    QString error;
    return apply(document, [&](pdf::PDFDocumentBuilder* builder) { return pdfplugin::PageMarks::addWatermark(builder, &document, settings, &error); });
}

inline pdf::PDFDocument withHeader(const pdf::PDFDocument& document, const QString& text)
{
    pdfplugin::PageMarks::HeaderFooterSettings settings;
    settings.texts[1] = text;
    QString error;
    return apply(document, [&](pdf::PDFDocumentBuilder* builder) { return pdfplugin::PageMarks::addHeaderFooter(builder, &document, settings, &error); });
}

inline const pdf::PDFDictionary* pageDictionary(const pdf::PDFDocument& document, size_t index)
{
    const pdf::PDFObjectStorage& storage = document.getStorage();
    return storage.getDictionaryFromObject(storage.getObject(document.getCatalog()->getPage(index)->getPageReference()));
}

// The page's /Contents as a list of object numbers (0 for a direct item).
inline QList<int> contentNumbers(const pdf::PDFDocument& document, size_t index)
{
    QList<int> numbers;
    const pdf::PDFObject& contents = pageDictionary(document, index)->get("Contents");
    if (contents.isReference())
    {
        numbers << int(contents.getReference().objectNumber);
    }
    else if (const pdf::PDFArray* array = contents.getArray())
    {
        for (const pdf::PDFObject& item : *array)
        {
            numbers << (item.isReference() ? int(item.getReference().objectNumber) : 0);
        }
    }
    return numbers;
}

inline const pdf::PDFStream* streamOf(const pdf::PDFDocument& document, int objectNumber)
{
    return document.getStorage().getObject(pdf::PDFObjectReference(objectNumber, 0)).getStream();
}

inline QByteArray decodedData(const pdf::PDFDocument& document, const pdf::PDFObject& object)
{
    const pdf::PDFStream* stream = document.getStorage().getObject(object).getStream();
    return stream ? document.getStorage().getDecodedStream(stream) : QByteArray();
}

// The value of /PDFTarn_Mark of a content stream ("" for other streams).
inline QByteArray markFlag(const pdf::PDFDocument& document, int objectNumber)
{
    const pdf::PDFStream* stream = streamOf(document, objectNumber);
    const pdf::PDFObject& flag = stream ? stream->getDictionary()->get("PDFTarn_Mark") : pdf::PDFObject();
    return flag.isName() ? flag.getString() : QByteArray();
}

inline const pdf::PDFDictionary* pageXObjects(const pdf::PDFDocument& document, size_t index)
{
    return pdfplugin::findPageXObjects(document.getStorage(), document.getCatalog()->getPage(index)->getPageReference());
}

// The stream that the page's XObject resource of this name refers to.
inline const pdf::PDFStream* pageXObject(const pdf::PDFDocument& document, size_t index, const QByteArray& name)
{
    const pdf::PDFDictionary* xobjects = pageXObjects(document, index);
    return xobjects ? document.getStorage().getObject(xobjects->get(name)).getStream() : nullptr;
}

inline QByteArray pageXObjectContent(const pdf::PDFDocument& document, size_t index, const QByteArray& name)
{
    const pdf::PDFStream* stream = pageXObject(document, index, name);
    return stream ? document.getStorage().getDecodedStream(stream) : QByteArray();
}

// The concatenated decoded content of the page's streams.
inline QByteArray pageContent(const pdf::PDFDocument& document, size_t index)
{
    QByteArray content;
    for (const pdf::PDFObject& stream : document.getCatalog()->getPage(index)->getContentStreams(document.getStorage()))
    {
        content += document.getStorage().getDecodedStream(stream.getStream());
    }
    return content;
}

// The page rendered by pdftoppm at 72 dpi (null image on failure).
inline QImage renderPage(const QString& path, int pageNumber)
{
    const QString base = QFileInfo(path).absolutePath() + QStringLiteral("/render-") + QString::number(pageNumber);
    const QString number = QString::number(pageNumber);
    tarntest::runProcess(QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"), number, QStringLiteral("-l"),
                                                       number, QStringLiteral("-singlefile"), QStringLiteral("-png"), path, base });
    return QImage(base + QStringLiteral(".png"));
}

}   // namespace strovatest
