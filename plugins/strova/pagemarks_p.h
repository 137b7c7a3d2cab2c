// SPDX-License-Identifier: AGPL-3.0-or-later
// Internal pieces of the page-marks engine, shared by its sources and its tests.
#pragma once

#include "pagemarks.h"

#include "pdfdocumentbuilder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSizeF>
#include <QtGui/QTransform>

#include <map>
#include <set>

namespace pdfplugin
{

inline QString pageMarksTr(const char* text)
{
    return QCoreApplication::translate("pdf::PDFTranslationContext", text);
}

// Content-stream operands of all marks share one number format.
QByteArray formatMarkNumber(double value);
QByteArray formatMarkColor(const QColor& color);
QByteArray formatMarkMatrix(const QTransform& matrix);
// "(" + bytes + ")" with "(", ")" and backslash escaped.
QByteArray formatMarkString(const QByteArray& bytes);
QTransform toTransform(const PageMarks::PageGeometry& geometry);

// The chosen pages of the range; an empty list always comes with a message.
std::vector<long> getMarkPageIndices(const pdf::PDFDocument* document, const QString& pageRange, QString* error);

// Page structure, read from any storage (the builder's when writing).
pdf::PDFObject findPageResources(const pdf::PDFObjectStorage& storage, pdf::PDFObjectReference pageReference);
std::vector<pdf::PDFObject> getContentStreams(const pdf::PDFObjectStorage& storage, const pdf::PDFDictionary* pageDictionary);
pdf::PDFObject createRealArray(const double* values, size_t count);
// The page's XObject resource dictionary (inherited resources), or null.
const pdf::PDFDictionary* findPageXObjects(const pdf::PDFObjectStorage& storage, pdf::PDFObjectReference pageReference);

// The picture of a watermark as an image XObject; object number 0 and a message when it cannot be read.
pdf::PDFObjectReference createImageXObject(pdf::PDFDocumentBuilder* builder, const QByteArray& data, QSizeF* size, QString* error);

// Writes the marks of one add operation: mark forms, mark streams and the pages' new /Contents.
class MarkWriter
{
public:
    struct Mark
    {
        pdf::PDFObjectReference form;
        QByteArray subtype;
        bool behind = false;
        // Empty: the default pagination property list of the subtype.
        QByteArray properties;
    };

    MarkWriter(pdf::PDFDocumentBuilder* builder, int kind);

    pdf::PDFObjectReference createMarkForm(const QByteArray& content, const PageMarks::PageGeometry& geometry, bool useOpacity,
                                           pdf::PDFObjectReference xobject, double opacity, const QByteArray& xobjectName);
    pdf::PDFObjectReference createMarkStream(const QByteArray& content, const QByteArray& name);
    void stampMarks(pdf::PDFObjectReference pageReference, const std::vector<Mark>& marks);

    static QByteArray getKindName(int kind);

    // Fonts of the next mark form's content; emptied by every createMarkForm.
    std::set<PageMarks::Font> usedFonts;

private:
    pdf::PDFDocumentBuilder* m_builder;
    int m_kind;
    QByteArray m_lastModified;
    std::map<PageMarks::Font, pdf::PDFObjectReference> m_fontObjects;
    std::map<QByteArray, pdf::PDFObjectReference> m_formCache;
    pdf::PDFObjectReference m_wrapBegin;
    pdf::PDFObjectReference m_wrapEnd;
};

// One page mark found in a decoded content stream: [start, end) is its marked-content sequence.
struct FoundMark
{
    qint64 start = 0;
    qint64 end = 0;
    int kind = 0;
    QByteArray xobjectName;
};

// The marks of one content stream, in the order their sequences close.
std::vector<FoundMark> findMarks(const QByteArray& content, const pdf::PDFObjectStorage* storage, const pdf::PDFDictionary* xobjects);

}   // namespace pdfplugin
