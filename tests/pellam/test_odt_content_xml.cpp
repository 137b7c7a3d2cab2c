// SPDX-License-Identifier: AGPL-3.0-or-later
// content.xml of the ODT export: golden fragments of the body, the automatic
// styles and the font faces for the cases that decide how the text reads in a
// word processor (spaces, lists, style sharing, frames, lengths).
#include "odtwriter.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QXmlStreamReader>
#include <QtTest/QtTest>

using namespace pdfplugin;

Q_DECLARE_METATYPE(pdfplugin::OdtDocument)

namespace
{

const char Bullet[] = "\xE2\x80\xA2";   // U+2022 in UTF-8

OdtTextStyle textStyle(const QString& family = QString(), double size = 0, bool bold = false, bool italic = false,
                       QColor color = QColor())
{
    OdtTextStyle style;
    style.fontFamily = family;
    style.fontSize = size;
    style.bold = bold;
    style.italic = italic;
    style.color = color;
    return style;
}

OdtSpan span(const QString& text, const OdtTextStyle& style = OdtTextStyle(), int field = OdtSpan::Text)
{
    OdtSpan result;
    result.text = text;
    result.style = style;
    result.field = field;
    return result;
}

OdtParagraph paragraph(std::vector<OdtSpan> spans)
{
    OdtParagraph result;
    result.spans = std::move(spans);
    return result;
}

OdtParagraph paragraph(const QString& text)
{
    return paragraph(std::vector<OdtSpan>{ span(text) });
}

OdtParagraph listItem(const QString& text, QChar bullet, double marginLeft, double textIndent, bool pageBreak = false)
{
    OdtParagraph result = paragraph(text);
    result.bullet = bullet;
    result.marginLeft = marginLeft;
    result.textIndent = textIndent;
    result.pageBreakBefore = pageBreak;
    return result;
}

OdtDocument documentOf(std::vector<OdtParagraph> body)
{
    OdtDocument document;
    document.pageWidth = 595;
    document.pageHeight = 842;
    document.bodyParagraphs = std::move(body);
    return document;
}

OdtImage image(const QString& path)
{
    OdtImage result;
    result.path = path;
    result.mediaType = QStringLiteral("image/png");
    result.data = QByteArray("\x89PNG", 4);
    return result;
}

// Inner text of the first element of that name; empty for an empty element,
// a null string when the element is missing.
QString innerOf(const QByteArray& xml, const QByteArray& name)
{
    const QByteArray open = "<" + name;
    const qsizetype start = xml.indexOf(open);
    if (start < 0)
    {
        return QString();
    }
    const qsizetype tagEnd = xml.indexOf('>', start);
    if (xml.at(tagEnd - 1) == '/')
    {
        return QStringLiteral("");
    }
    const qsizetype end = xml.indexOf("</" + name + ">", tagEnd);
    return QString::fromUtf8(xml.mid(tagEnd + 1, end - tagEnd - 1));
}

QString body(const QByteArray& xml)
{
    return innerOf(xml, "office:text");
}

bool wellFormed(const QByteArray& xml, QString* error)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
    {
        reader.readNext();
    }
    if (reader.hasError())
    {
        *error = reader.errorString() + QStringLiteral(" at ") + QString::number(reader.characterOffset());
        return false;
    }
    return true;
}

const char DefaultP1[] =
    "<style:style style:name=\"P1\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
    "<style:paragraph-properties fo:text-align=\"start\" fo:margin-left=\"0.00pt\" fo:text-indent=\"0.00pt\" fo:margin-top=\"0.00pt\"/>"
    "</style:style>";

QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

}   // namespace

class TestOdtContentXml : public QObject
{
    Q_OBJECT

private slots:
    void emptyDocumentFile();
    void fragments_data();
    void fragments();
    void lengths_data();
    void lengths();
    void namesNumberedButWrittenInKeyOrder();
};

void TestOdtContentXml::emptyDocumentFile()
{
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document-content"
        " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
        " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
        " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
        " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
        " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
        " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
        " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
        " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
        " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
        " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
        " office:version=\"1.3\">"
        "<office:font-face-decls/><office:automatic-styles/>"
        "<office:body><office:text><text:p/></office:text></office:body>"
        "</office:document-content>";
    QCOMPARE(OdtWriter::createContentXml(OdtDocument()), expected);
}

void TestOdtContentXml::fragments_data()
{
    QTest::addColumn<OdtDocument>("document");
    QTest::addColumn<QString>("expectedBody");
    QTest::addColumn<QString>("expectedStyles");   // inner of office:automatic-styles
    QTest::addColumn<QString>("expectedFonts");    // inner of office:font-face-decls

    const QString p1 = utf8(DefaultP1);

    QTest::newRow("no body paragraphs") << documentOf({}) << QStringLiteral("<text:p/>") << QString("") << QString("");

    QTest::newRow("letter, two spaces, letter")
        << documentOf({ paragraph("a  b") }) << QStringLiteral("<text:p text:style-name=\"P1\">a <text:s/>b</text:p>") << p1 << QString("");
    QTest::newRow("three spaces then a letter")
        << documentOf({ paragraph("   a") }) << QStringLiteral("<text:p text:style-name=\"P1\"><text:s text:c=\"3\"/>a</text:p>") << p1 << QString("");
    QTest::newRow("a single space")
        << documentOf({ paragraph(" ") }) << QStringLiteral("<text:p text:style-name=\"P1\"><text:s/></text:p>") << p1 << QString("");
    QTest::newRow("trailing spaces")
        << documentOf({ paragraph("a   ") }) << QStringLiteral("<text:p text:style-name=\"P1\">a <text:s text:c=\"2\"/></text:p>") << p1 << QString("");
    QTest::newRow("spaces after a tab")
        << documentOf({ paragraph("\t  x") }) << QStringLiteral("<text:p text:style-name=\"P1\"><text:tab/> <text:s/>x</text:p>") << p1 << QString("");
    QTest::newRow("each span starts afresh")
        << documentOf({ paragraph({ span("a "), span(" b") }) })
        << QStringLiteral("<text:p text:style-name=\"P1\">a <text:s/>b</text:p>") << p1 << QString("");

    {
        QString text = QStringLiteral("a\tb\nc\rd");
        text += QChar(0x01);
        text += QLatin1Char('e');
        text += QChar(0xD800);   // high surrogate without its partner
        text += QLatin1Char('f');
        text += QString::fromUtf8("\xF0\x9F\x98\x80");   // U+1F600, a surrogate pair
        text += QChar(0xDC00);   // lone low surrogate
        text += QChar(0xFFFE);
        text += QChar(0xFFFF);
        text += QLatin1Char('g');
        text += QChar(0xFFFD);
        text += QChar(0x1F);
        QTest::newRow("tab, line feed and illegal code units")
            << documentOf({ paragraph(text) })
            << utf8("<text:p text:style-name=\"P1\">a<text:tab/>b<text:line-break/>cdef\xF0\x9F\x98\x80g\xEF\xBF\xBD</text:p>") << p1
            << QString("");
    }

    QTest::newRow("markup characters escaped")
        << documentOf({ paragraph("<a & b>") }) << QStringLiteral("<text:p text:style-name=\"P1\">&lt;a &amp; b&gt;</text:p>") << p1
        << QString("");

    {
        OdtDocument document = documentOf({ paragraph({ span("x", textStyle("Arial", 11.2)), span("y", textStyle("Arial", 11.25)),
                                                        span("z", textStyle("Arial", 10.8)), span("w", textStyle("Arial", 10.75)) }) });
        document.levelStyles[0].style = textStyle("Arial", 11);
        QTest::newRow("size 0.2 pt off shares the base, 0.25 pt does not")
            << document
            << QStringLiteral("<text:p text:style-name=\"P1\">x<text:span text:style-name=\"T1\">y</text:span>z"
                              "<text:span text:style-name=\"T2\">w</text:span></text:p>")
            << p1 + QStringLiteral("<style:style style:name=\"T2\" style:family=\"text\"><style:text-properties fo:font-size=\"10.75pt\" "
                                   "fo:font-weight=\"normal\" fo:font-style=\"normal\" fo:color=\"#000000\"/></style:style>"
                                   "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties fo:font-size=\"11.25pt\" "
                                   "fo:font-weight=\"normal\" fo:font-style=\"normal\" fo:color=\"#000000\"/></style:style>")
            << QStringLiteral("<style:font-face style:name=\"Arial\" svg:font-family=\"Arial\"/>");
    }

    {
        OdtDocument document = documentOf({ paragraph({ span("x", textStyle()), span("y", textStyle(QString(), 0, true)),
                                                        span("z", textStyle(QString(), 0, false, false, QColor(0xAB, 0xCD, 0xEF))),
                                                        span("v", textStyle(QString(), 0, true)) }) });
        document.levelStyles[0].style = textStyle(QString(), 0, false, false, QColor(0, 0, 0));
        QTest::newRow("unset colour under a black base")
            << document
            << QStringLiteral("<text:p text:style-name=\"P1\">x<text:span text:style-name=\"T1\">y</text:span>"
                              "<text:span text:style-name=\"T2\">z</text:span><text:span text:style-name=\"T1\">v</text:span></text:p>")
            << p1 + QStringLiteral("<style:style style:name=\"T2\" style:family=\"text\"><style:text-properties "
                                   "fo:font-weight=\"normal\" fo:font-style=\"normal\" fo:color=\"#abcdef\"/></style:style>"
                                   "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties "
                                   "fo:font-weight=\"bold\" fo:font-style=\"normal\" fo:color=\"#000000\"/></style:style>")
            << QString("");
    }

    {
        OdtDocument document = documentOf({ paragraph({ span("a", textStyle("Arial", 11, true, true)) }) });
        document.levelStyles[0].style = textStyle("Arial", 11, false, true);
        QTest::newRow("base family not repeated")
            << document << QStringLiteral("<text:p text:style-name=\"P1\"><text:span text:style-name=\"T1\">a</text:span></text:p>")
            << p1 + QStringLiteral("<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties "
                                   "fo:font-weight=\"bold\" fo:font-style=\"italic\" fo:color=\"#000000\"/></style:style>")
            << QStringLiteral("<style:font-face style:name=\"Arial\" svg:font-family=\"Arial\"/>");
    }

    {
        const QChar bullet(0x2022);
        OdtDocument document = documentOf({ listItem("A", bullet, 18, -9), listItem("B", bullet, 18, -9), listItem("C", bullet, 18, -9, true),
                                            paragraph("D"), listItem("E", bullet, 18, -9) });
        const QString list = QStringLiteral("<text:list-style style:name=\"L1\"><text:list-level-style-bullet text:level=\"1\" text:bullet-char=\"") +
                             utf8(Bullet) +
                             QStringLiteral("\"><style:list-level-properties text:list-level-position-and-space-mode=\"label-alignment\">"
                                            "<style:list-level-label-alignment text:label-followed-by=\"listtab\" text:list-tab-stop-position=\"18.00pt\" "
                                            "fo:text-indent=\"-9.00pt\" fo:margin-left=\"18.00pt\"/></style:list-level-properties>"
                                            "</text:list-level-style-bullet></text:list-style>");
        QTest::newRow("lists: shared, broken by a page break and by body text")
            << document
            << QStringLiteral("<text:list text:style-name=\"L1\"><text:list-item><text:p text:style-name=\"P1\">A</text:p></text:list-item>"
                              "<text:list-item><text:p text:style-name=\"P1\">B</text:p></text:list-item></text:list>"
                              "<text:list text:style-name=\"L1\"><text:list-item><text:p text:style-name=\"P2\">C</text:p></text:list-item></text:list>"
                              "<text:p text:style-name=\"P3\">D</text:p>"
                              "<text:list text:style-name=\"L1\"><text:list-item><text:p text:style-name=\"P1\">E</text:p></text:list-item></text:list>")
            << QStringLiteral("<style:style style:name=\"P3\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
                              "<style:paragraph-properties fo:text-align=\"start\" fo:margin-left=\"0.00pt\" fo:text-indent=\"0.00pt\" fo:margin-top=\"0.00pt\"/></style:style>"
                              "<style:style style:name=\"P1\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
                              "<style:paragraph-properties fo:text-align=\"start\" fo:margin-top=\"0.00pt\"/></style:style>"
                              "<style:style style:name=\"P2\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
                              "<style:paragraph-properties fo:text-align=\"start\" fo:margin-top=\"0.00pt\" fo:break-before=\"page\"/></style:style>") +
                   list
            << QString("");
    }

    {
        OdtDocument document = documentOf({ listItem("A", QChar(0x2022), 18, -9), listItem("B", QChar(0x2013), 18, -9),
                                            listItem("C", QChar(0x2013), 36, -9) });
        auto listStyle = [](const char* name, const char* bullet, const char* margin)
        {
            return QStringLiteral("<text:list-style style:name=\"%1\"><text:list-level-style-bullet text:level=\"1\" text:bullet-char=\"%2\">"
                                  "<style:list-level-properties text:list-level-position-and-space-mode=\"label-alignment\">"
                                  "<style:list-level-label-alignment text:label-followed-by=\"listtab\" text:list-tab-stop-position=\"%3\" "
                                  "fo:text-indent=\"-9.00pt\" fo:margin-left=\"%3\"/></style:list-level-properties>"
                                  "</text:list-level-style-bullet></text:list-style>")
                .arg(QLatin1String(name), utf8(bullet), QLatin1String(margin));
        };
        QTest::newRow("other bullet or indent starts another list")
            << document
            << QStringLiteral("<text:list text:style-name=\"L1\"><text:list-item><text:p text:style-name=\"P1\">A</text:p></text:list-item></text:list>"
                              "<text:list text:style-name=\"L2\"><text:list-item><text:p text:style-name=\"P1\">B</text:p></text:list-item></text:list>"
                              "<text:list text:style-name=\"L3\"><text:list-item><text:p text:style-name=\"P1\">C</text:p></text:list-item></text:list>")
            << QStringLiteral("<style:style style:name=\"P1\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
                              "<style:paragraph-properties fo:text-align=\"start\" fo:margin-top=\"0.00pt\"/></style:style>") +
                   listStyle("L2", "\xE2\x80\x93", "18.00pt") + listStyle("L3", "\xE2\x80\x93", "36.00pt") + listStyle("L1", Bullet, "18.00pt")
            << QString("");
    }

    {
        OdtParagraph heading = paragraph("b");
        heading.headingLevel = 1;
        QTest::newRow("heading style sorts before body style")
            << documentOf({ paragraph("a"), heading })
            << QStringLiteral("<text:p text:style-name=\"P1\">a</text:p><text:h text:style-name=\"P2\" text:outline-level=\"1\">b</text:h>")
            << QStringLiteral("<style:style style:name=\"P2\" style:family=\"paragraph\" style:parent-style-name=\"Heading_20_1\">"
                              "<style:paragraph-properties fo:text-align=\"start\" fo:margin-left=\"0.00pt\" fo:text-indent=\"0.00pt\" fo:margin-top=\"0.00pt\"/></style:style>") +
                   p1
            << QString("");
    }

    {
        OdtParagraph level4 = paragraph({ span("x", textStyle("Arial", 11)) });
        level4.headingLevel = 4;
        OdtParagraph level2 = paragraph({ span("y", textStyle("Arial", 16, true)) });
        level2.headingLevel = 2;
        OdtDocument document = documentOf({ level4, level2 });
        document.levelStyles[0].style = textStyle("Arial", 11);
        document.levelStyles[2].style = textStyle("Arial", 16, true);
        QTest::newRow("level 4 is body text, level 2 has its own base")
            << document
            << QStringLiteral("<text:p text:style-name=\"P1\">x</text:p><text:h text:style-name=\"P2\" text:outline-level=\"2\">y</text:h>")
            << QStringLiteral("<style:style style:name=\"P2\" style:family=\"paragraph\" style:parent-style-name=\"Heading_20_2\">"
                              "<style:paragraph-properties fo:text-align=\"start\" fo:margin-left=\"0.00pt\" fo:text-indent=\"0.00pt\" fo:margin-top=\"0.00pt\"/></style:style>") +
                   p1
            << QStringLiteral("<style:font-face style:name=\"Arial\" svg:font-family=\"Arial\"/>");
    }

    {
        OdtParagraph heading = listItem("x", QChar(0x2022), 18, -9);
        heading.headingLevel = 1;
        QTest::newRow("bulleted heading is no list item")
            << documentOf({ heading }) << QStringLiteral("<text:h text:style-name=\"P1\" text:outline-level=\"1\">x</text:h>")
            << QStringLiteral("<style:style style:name=\"P1\" style:family=\"paragraph\" style:parent-style-name=\"Heading_20_1\">"
                              "<style:paragraph-properties fo:text-align=\"start\" fo:margin-top=\"0.00pt\"/></style:style>")
            << QString("");
    }

    {
        OdtParagraph outOfRange = paragraph("a");
        outOfRange.imageIndex = 1;
        outOfRange.imageWidth = 10;
        outOfRange.imageHeight = 10;
        OdtParagraph picture = paragraph("b");
        picture.imageIndex = 0;
        picture.imageWidth = 40;
        picture.imageHeight = 30.5;
        OdtDocument document = documentOf({ outOfRange, picture });
        document.images.push_back(image("Pictures/image1.png"));
        QTest::newRow("picture index out of range uses up a frame number")
            << document
            << QStringLiteral("<text:p text:style-name=\"P1\">a</text:p><text:p text:style-name=\"P1\">"
                              "<draw:frame draw:style-name=\"fr_char\" draw:name=\"Image102\" text:anchor-type=\"as-char\" svg:width=\"40.00pt\" "
                              "svg:height=\"30.50pt\" draw:z-index=\"102\"><draw:image xlink:href=\"Pictures/image1.png\" xlink:type=\"simple\" "
                              "xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame>b</text:p>")
            << p1 + QStringLiteral("<style:style style:name=\"fr_char\" style:family=\"graphic\" style:parent-style-name=\"Graphics\">"
                                   "<style:graphic-properties style:vertical-pos=\"top\" style:vertical-rel=\"baseline\"/></style:style>")
            << QString("");
    }

    QTest::newRow("fields and unknown field kinds")
        << documentOf({ paragraph({ span("  7", textStyle(), OdtSpan::PageNumber), span(" of "), span("12", textStyle(), OdtSpan::PageCount),
                                    span("zzz", textStyle(), 7), span("q", textStyle(QString(), 0, true), 3) }) })
        << QStringLiteral("<text:p text:style-name=\"P1\"><text:page-number text:select-page=\"current\">  7</text:page-number>"
                          "<text:s/>of <text:page-count>12</text:page-count><text:span text:style-name=\"T1\"/></text:p>")
        << p1 + QStringLiteral("<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties "
                               "fo:font-weight=\"bold\" fo:font-style=\"normal\" fo:color=\"#000000\"/></style:style>")
        << QString("");

    {
        OdtParagraph full = paragraph("1");
        full.alignment = OdtParagraph::Center;
        full.marginLeft = 10.04;
        full.textIndent = -5;
        full.marginTop = 6;
        full.pageBreakBefore = true;
        full.lineHeight = 14;
        full.tabStops = { 50, 53.25 };
        OdtParagraph below = paragraph("2");
        below.alignment = -1;
        OdtParagraph above = paragraph("3");
        above.alignment = 9;
        OdtParagraph nextTenth = paragraph("4");
        nextTenth.marginLeft = 10.06;
        OdtParagraph sameTenth = full;
        sameTenth.spans = { span("5") };
        sameTenth.marginLeft = 10.0;
        OdtParagraph negativeLine = paragraph("6");
        negativeLine.lineHeight = -3;
        auto plain = [](int number, const char* align, const char* margin)
        {
            return QStringLiteral("<style:style style:name=\"P%1\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
                                  "<style:paragraph-properties fo:text-align=\"%2\" fo:margin-left=\"%3\" fo:text-indent=\"0.00pt\" "
                                  "fo:margin-top=\"0.00pt\"/></style:style>")
                .arg(number)
                .arg(QLatin1String(align), QLatin1String(margin));
        };
        QTest::newRow("paragraph properties in tenths")
            << documentOf({ full, below, above, nextTenth, sameTenth, negativeLine })
            << QStringLiteral("<text:p text:style-name=\"P1\">1</text:p><text:p text:style-name=\"P2\">2</text:p><text:p text:style-name=\"P3\">3</text:p>"
                              "<text:p text:style-name=\"P4\">4</text:p><text:p text:style-name=\"P1\">5</text:p><text:p text:style-name=\"P5\">6</text:p>")
            << plain(2, "start", "0.00pt") + plain(5, "start", "0.00pt") + plain(4, "start", "10.10pt") +
                   QStringLiteral("<style:style style:name=\"P1\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
                                  "<style:paragraph-properties fo:text-align=\"center\" fo:margin-left=\"10.00pt\" fo:text-indent=\"-5.00pt\" "
                                  "fo:margin-top=\"6.00pt\" fo:break-before=\"page\" fo:line-height=\"14.00pt\"><style:tab-stops>"
                                  "<style:tab-stop style:position=\"50.00pt\"/><style:tab-stop style:position=\"53.30pt\"/></style:tab-stops>"
                                  "</style:paragraph-properties></style:style>") +
                   plain(3, "justify", "0.00pt")
            << QString("");
    }

    {
        // A right to left paragraph starts on the right: its start and end
        // are written as the sides they are on, with its writing mode.
        OdtParagraph start = paragraph("1");
        start.rightToLeft = true;
        start.marginLeft = 12;
        OdtParagraph end = paragraph("2");
        end.rightToLeft = true;
        end.alignment = OdtParagraph::End;
        OdtParagraph latin = paragraph("3");
        latin.marginLeft = 12;
        OdtParagraph justified = paragraph("4");
        justified.rightToLeft = true;
        justified.alignment = OdtParagraph::Justify;
        auto style = [](int number, const char* align, const char* margin, bool rightToLeft)
        {
            return QStringLiteral("<style:style style:name=\"P%1\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
                                  "<style:paragraph-properties fo:text-align=\"%2\" fo:margin-left=\"%3\" fo:text-indent=\"0.00pt\" "
                                  "fo:margin-top=\"0.00pt\"%4/></style:style>")
                .arg(number)
                .arg(QLatin1String(align), QLatin1String(margin), rightToLeft ? QStringLiteral(" style:writing-mode=\"rl-tb\"") : QString());
        };
        QTest::newRow("right to left paragraphs")
            << documentOf({ start, end, latin, justified })
            << QStringLiteral("<text:p text:style-name=\"P1\">1</text:p><text:p text:style-name=\"P2\">2</text:p><text:p text:style-name=\"P3\">3</text:p>"
                              "<text:p text:style-name=\"P4\">4</text:p>")
            << style(3, "start", "12.00pt", false) + style(1, "right", "12.00pt", true) + style(2, "left", "0.00pt", true) +
                   style(4, "justify", "0.00pt", true)
            << QString("");
    }

    {
        OdtParagraph a = paragraph("a");
        a.tabStops = { 50, 60 };
        OdtParagraph b = paragraph("b");
        b.tabStops = { 50 };
        OdtParagraph c = paragraph("c");
        c.tabStops = { 40, 100 };
        auto tabbed = [](int number, const QString& stops)
        {
            return QStringLiteral("<style:style style:name=\"P%1\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
                                  "<style:paragraph-properties fo:text-align=\"start\" fo:margin-left=\"0.00pt\" fo:text-indent=\"0.00pt\" "
                                  "fo:margin-top=\"0.00pt\"><style:tab-stops>%2</style:tab-stops></style:paragraph-properties></style:style>")
                .arg(number)
                .arg(stops);
        };
        auto stop = [](const char* position)
        {
            return QStringLiteral("<style:tab-stop style:position=\"%1\"/>").arg(QLatin1String(position));
        };
        QTest::newRow("tab lists compare lexicographically")
            << documentOf({ a, b, c })
            << QStringLiteral("<text:p text:style-name=\"P1\">a</text:p><text:p text:style-name=\"P2\">b</text:p><text:p text:style-name=\"P3\">c</text:p>")
            << tabbed(3, stop("40.00pt") + stop("100.00pt")) + tabbed(2, stop("50.00pt")) + tabbed(1, stop("50.00pt") + stop("60.00pt"))
            << QString("");
    }

    {
        OdtDocument document = documentOf({ paragraph({ span("a", textStyle("Times New Roman")), span("b", textStyle()),
                                                        span("c", textStyle(QStringLiteral("Bad\x01Name"))) }) });
        document.levelStyles[0].style = textStyle("Times New Roman", 11);
        document.levelStyles[1].style = textStyle("Arial", 20);
        document.headerParagraphs = { paragraph({ span("h", textStyle("Courier New")) }) };
        document.footerParagraphs = { paragraph({ span("f", textStyle("Arial")) }), paragraph({ span("g", textStyle("Zapf")) }) };
        QTest::newRow("font faces of levels, body, header and footer")
            << document
            << QStringLiteral("<text:p text:style-name=\"P1\">ab<text:span text:style-name=\"T1\">c</text:span></text:p>")
            << p1 + QStringLiteral("<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties style:font-name=\"BadName\" "
                                   "fo:font-weight=\"normal\" fo:font-style=\"normal\" fo:color=\"#000000\"/></style:style>")
            << QStringLiteral("<style:font-face style:name=\"Arial\" svg:font-family=\"Arial\"/>"
                              "<style:font-face style:name=\"BadName\" svg:font-family=\"BadName\"/>"
                              "<style:font-face style:name=\"Courier New\" svg:font-family=\"'Courier New'\"/>"
                              "<style:font-face style:name=\"Times New Roman\" svg:font-family=\"'Times New Roman'\"/>"
                              "<style:font-face style:name=\"Zapf\" svg:font-family=\"Zapf\"/>");
    }
}

void TestOdtContentXml::fragments()
{
    QFETCH(OdtDocument, document);
    QFETCH(QString, expectedBody);
    QFETCH(QString, expectedStyles);
    QFETCH(QString, expectedFonts);

    const QByteArray xml = OdtWriter::createContentXml(document);
    QString error;
    QVERIFY2(wellFormed(xml, &error), qPrintable(error));

    QCOMPARE(body(xml), expectedBody);
    QCOMPARE(innerOf(xml, "office:automatic-styles"), expectedStyles);
    QCOMPARE(innerOf(xml, "office:font-face-decls"), expectedFonts);
}

void TestOdtContentXml::lengths_data()
{
    QTest::addColumn<double>("points");
    QTest::addColumn<QString>("expected");

    QTest::newRow("whole") << 12.0 << "12.00pt";
    QTest::newRow("half up") << 0.125 << "0.13pt";
    QTest::newRow("half away from zero") << -0.125 << "-0.13pt";
    QTest::newRow("small") << 0.004 << "0.00pt";
    QTest::newRow("small negative has no minus") << -0.004 << "0.00pt";
    QTest::newRow("1.005 is below the half") << 1.005 << "1.00pt";
    QTest::newRow("2.675 is exactly the half") << 2.675 << "2.68pt";
    QTest::newRow("huge is clamped") << 1e300 << "21474836.47pt";
    QTest::newRow("not a number") << std::nan("") << "0.00pt";
}

void TestOdtContentXml::lengths()
{
    QFETCH(double, points);
    QFETCH(QString, expected);

    OdtParagraph picture;
    picture.imageIndex = 0;
    picture.imageWidth = points;
    picture.imageHeight = 1;
    OdtDocument document = documentOf({ picture });
    document.images.push_back(image("Pictures/image1.png"));

    const QString xml = QString::fromUtf8(OdtWriter::createContentXml(document));
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("svg:width=\"([^\"]*)\"")).match(xml);
    QVERIFY(match.hasMatch());
    QCOMPARE(match.captured(1), expected);
}

void TestOdtContentXml::namesNumberedButWrittenInKeyOrder()
{
    // First use numbers the styles; the registry writes them sorted by key.
    OdtDocument document = documentOf({ paragraph({ span("x", textStyle("Courier")), span("y", textStyle("Arial")), span("z", textStyle("Courier")) }) });
    const QByteArray xml = OdtWriter::createContentXml(document);
    QCOMPARE(body(xml), QStringLiteral("<text:p text:style-name=\"P1\"><text:span text:style-name=\"T1\">x</text:span>"
                                       "<text:span text:style-name=\"T2\">y</text:span><text:span text:style-name=\"T1\">z</text:span></text:p>"));
    const QString styles = innerOf(xml, "office:automatic-styles");
    const qsizetype t1 = styles.indexOf(QStringLiteral("style:name=\"T1\""));
    const qsizetype t2 = styles.indexOf(QStringLiteral("style:name=\"T2\""));
    QVERIFY(t1 > 0 && t2 > 0);
    QVERIFY(t2 < t1);
    QVERIFY(styles.contains(QStringLiteral("<style:style style:name=\"T2\" style:family=\"text\"><style:text-properties style:font-name=\"Arial\"")));
}

QTEST_APPLESS_MAIN(TestOdtContentXml)
#include "test_odt_content_xml.moc"
