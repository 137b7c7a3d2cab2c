// SPDX-License-Identifier: AGPL-3.0-or-later
// Scanned-looking fixture documents for the text recognition tests: pages that
// show only a picture of known words, pages with real text, and the words'
// places on the page.
#pragma once

#include "testutils.h"

#include "pdfdocumentreader.h"
#include "pdfdocumentwriter.h"
#include "pdfstreamfilters.h"

#include <QtCore/QBuffer>
#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <vector>

namespace ocrfixture
{

// One word painted into a page picture; its box is in page points, origin at
// the page's top-left corner (as pdftotext -bbox gives it).
struct PlacedWord
{
    QString text;
    QRectF box;
};

// A page of the fixture: a picture of these lines of words, or real text.
struct FixturePage
{
    QList<QStringList> lines;
    bool realText = false;
    QSizeF size = QSizeF(612, 396);
};

constexpr double SCAN_DPI = 300.0;

// The picture of a page as a 300 dpi grey scan would show it: large black
// words on white, one line every 0.6 inch. Words go into placed, in points.
inline QImage drawScan(const FixturePage& fixturePage, std::vector<PlacedWord>* placed)
{
    const double scale = SCAN_DPI / 72.0;
    QImage image(qRound(fixturePage.size.width() * scale), qRound(fixturePage.size.height() * scale), QImage::Format_Grayscale8);
    image.fill(Qt::white);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(75);
    font.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF metrics(font);

    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    double baseline = 200;
    for (const QStringList& line : fixturePage.lines)
    {
        double x = 180;
        for (const QString& word : line)
        {
            painter.drawText(QPointF(x, baseline), word);
            if (placed)
            {
                const QRectF ink = metrics.tightBoundingRect(word).translated(x, baseline);
                placed->push_back(PlacedWord{ word, QRectF(ink.x() / scale, ink.y() / scale, ink.width() / scale, ink.height() / scale) });
            }
            x += metrics.horizontalAdvance(word + QLatin1Char(' '));
        }
        baseline += 180;
    }
    return image;
}

// A document of the pages; picture pages hold one grey image that fills the
// page, text pages the lines in Helvetica. placed gets, per page, its words.
inline QByteArray scannedDocument(const QList<FixturePage>& pages, std::vector<std::vector<PlacedWord>>* placed = nullptr)
{
    QList<QByteArray> bodies;
    QByteArray kids;
    bodies << "<< /Type /Catalog /Pages 2 0 R >>";
    bodies << QByteArray();   // the page tree, once the kids are known
    bodies << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (const FixturePage& fixturePage : pages)
    {
        const QByteArray width = QByteArray::number(fixturePage.size.width());
        const QByteArray height = QByteArray::number(fixturePage.size.height());
        const int pageNumber = int(bodies.size()) + 1;
        kids += QByteArray::number(pageNumber) + " 0 R ";
        std::vector<PlacedWord> words;
        QByteArray content;
        QByteArray resources;
        QByteArray image;
        if (fixturePage.realText)
        {
            content = "BT /F1 20 Tf 72 " + QByteArray::number(fixturePage.size.height() - 72) + " Td 24 TL";
            for (const QStringList& line : fixturePage.lines)
            {
                content += " (" + line.join(' ').toLatin1() + ") Tj T*";
            }
            content += " ET";
            resources = "<< /Font << /F1 3 0 R >> >>";
        }
        else
        {
            const QImage scan = drawScan(fixturePage, &words);
            QByteArray pixels;
            for (int y = 0; y < scan.height(); ++y)
            {
                pixels.append(reinterpret_cast<const char*>(scan.constScanLine(y)), scan.width());
            }
            const QByteArray compressed = pdf::PDFFlateDecodeFilter::compress(pixels);
            image = "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(scan.width()) + " /Height " +
                    QByteArray::number(scan.height()) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length " +
                    QByteArray::number(compressed.size()) + " >>\nstream\n" + compressed + "\nendstream";
            content = "q " + width + " 0 0 " + height + " 0 0 cm /Im0 Do Q";
            resources = "<< /XObject << /Im0 " + QByteArray::number(pageNumber + 2) + " 0 R >> >>";
        }
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + width + " " + height + "] /Resources " + resources + " /Contents " +
                      QByteArray::number(pageNumber + 1) + " 0 R >>";
        bodies << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
        if (!image.isEmpty())
        {
            bodies << image;
        }
        if (placed)
        {
            placed->push_back(words);
        }
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>";
    return tarntest::buildPdf(bodies);
}

inline pdf::PDFDocument readBytes(const QByteArray& bytes)
{
    pdf::PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    return reader.readFromBuffer(bytes);
}

inline QByteArray writeBytes(const pdf::PDFDocument& document)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    pdf::PDFDocumentWriter writer(nullptr);
    writer.write(&buffer, &document);
    return buffer.data();
}

const QList<QStringList> FIRST_PAGE = { { "Recognized", "words", "become" }, { "searchable", "text", "layers" } };
const QList<QStringList> SECOND_PAGE = { { "Another", "scanned", "page" } };
const QList<QStringList> TEXT_PAGE = { { "This", "page", "has", "real", "text" } };

}   // namespace ocrfixture
