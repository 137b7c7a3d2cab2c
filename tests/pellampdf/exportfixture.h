// SPDX-License-Identifier: AGPL-3.0-or-later
// A small report for the ODT export tests and a reader of the exported text.
#pragma once

#include "testutils.h"

#include <QtCore/QBuffer>
#include <QtCore/QXmlStreamReader>
#include <QtGui/QImage>

namespace pellamtest
{

inline QByteArray pdfStream(const QByteArray& dictionary, const QByteArray& data)
{
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

inline QByteArray jpegBytes()
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// Two pages of a report: a running head and a page number on both, a heading
// and a paragraph of two lines on the first, a picture on each (a JPEG on
// page 1, raw RGB samples on page 2) and a paragraph after each picture.
inline QByteArray reportDocument()
{
    const QByteArray head = "BT /F1 10 Tf 72 752 Td (Annual Report 2026) Tj ET\n";
    const QByteArray page1 = head +
                             "BT /F1 24 Tf 72 690 Td (Introduction) Tj ET\n"
                             "BT /F1 11 Tf 13.2 TL 72 650 Td (The first paragraph tells what the report holds and it runs on) Tj T* "
                             "(over two lines of text in the body of the page.) Tj ET\n"
                             "q 200 0 0 100 72 420 cm /Im1 Do Q\n"
                             "BT /F1 11 Tf 72 380 Td (A second paragraph follows the picture.) Tj ET\n"
                             "BT /F1 9 Tf 300 40 Td (1) Tj ET\n";
    const QByteArray page2 = head +
                             "BT /F1 11 Tf 72 650 Td (The last page has one more paragraph.) Tj ET\n"
                             "q 100 0 0 100 72 420 cm /Im2 Do Q\n"
                             "BT /F1 11 Tf 72 380 Td (It ends the report.) Tj ET\n"
                             "BT /F1 9 Tf 300 40 Td (2) Tj ET\n";
    const QByteArray resources = "/Resources << /Font << /F1 3 0 R >> /XObject << /Im1 8 0 R /Im2 9 0 R >> >>";
    QByteArray raw;
    for (int i = 0; i < 16; ++i)
    {
        raw += QByteArray("\xC0\x20\x20", 3);
    }
    return tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>",
                                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 5 0 R >>",
                                pdfStream("", page1),
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 7 0 R >>",
                                pdfStream("", page2),
                                pdfStream("/Type /XObject /Subtype /Image /Width 40 /Height 20 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                                          "/Filter /DCTDecode",
                                          jpegBytes()),
                                pdfStream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8", raw) },
                              "/Info << /Title (Report title) >>");
}

// The paragraphs and headings of an ODF XML part in order: "h1:" for a
// heading of level 1, "p:" for a paragraph, a picture as "[Pictures/...]".
inline QStringList odtParagraphs(const QByteArray& xml)
{
    QStringList result;
    QXmlStreamReader reader(xml);
    QString current;
    int depth = 0;
    while (!reader.atEnd())
    {
        reader.readNext();
        const QStringView name = reader.qualifiedName();
        if (reader.isStartElement())
        {
            if (name == u"text:p" || name == u"text:h")
            {
                if (depth++ == 0)
                {
                    current = name == u"text:h" ? QStringLiteral("h%1:").arg(reader.attributes().value(QStringLiteral("text:outline-level")))
                                                : QStringLiteral("p:");
                }
            }
            else if (depth > 0 && name == u"text:s")
            {
                const int count = reader.attributes().hasAttribute(QStringLiteral("text:c")) ? reader.attributes().value(QStringLiteral("text:c")).toInt() : 1;
                current += QString(count, QChar(' '));
            }
            else if (depth > 0 && name == u"text:tab")
            {
                current += QChar('\t');
            }
            else if (depth > 0 && name == u"draw:image")
            {
                current += QLatin1Char('[') + reader.attributes().value(QStringLiteral("xlink:href")).toString() + QLatin1Char(']');
            }
        }
        else if (reader.isEndElement() && (name == u"text:p" || name == u"text:h"))
        {
            if (--depth == 0)
            {
                result << current;
            }
        }
        else if (reader.isCharacters() && depth > 0)
        {
            current += reader.text();
        }
    }
    return result;
}

// One file of a ZIP package, read with unzip.
inline QByteArray packageEntry(const QString& package, const QString& entry)
{
    const tarntest::ProcessResult result = tarntest::runProcess(QStringLiteral("unzip"), { QStringLiteral("-p"), package, entry });
    return result.exitCode == 0 ? result.standardOutput : QByteArray();
}

}   // namespace pellamtest
