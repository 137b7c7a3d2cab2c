// SPDX-License-Identifier: AGPL-3.0-or-later
// styles.xml (named styles, page layout, page header and footer), meta.xml and
// the manifest of the ODT export, as golden XML; the meta data time is masked.
#include "odtwriter.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QXmlStreamReader>
#include <QtTest/QtTest>

using namespace pdfplugin;

namespace
{

// The text starts with a space and ends with the ">" that closes the root start tag, so a test
// puts "<office:document-styles" or "<office:document-meta" right in front of it. Both documents
// are compared as text, so the order of the declarations counts too.
const char Namespaces[] =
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
    " office:version=\"1.3\">";

// Leaving out the colour gives an invalid QColor, which means "not set". The named styles then
// expect "#000000", while the default paragraph style expects no colour attribute at all.
OdtTextStyle textStyle(const QString& family, double size, bool bold = false, bool italic = false, QColor color = QColor())
{
    OdtTextStyle style;
    style.fontFamily = family;
    style.fontSize = size;
    style.bold = bold;
    style.italic = italic;
    style.color = color;
    return style;
}

// With a page field, the text is the value shown inside the field element: "3" with PageNumber is
// expected as a text:page-number element containing 3.
OdtSpan span(const QString& text, const OdtTextStyle& style = OdtTextStyle(), int field = OdtSpan::Text)
{
    OdtSpan result;
    result.text = text;
    result.style = style;
    result.field = field;
    return result;
}

OdtParagraph paragraph(std::vector<OdtSpan> spans, int alignment = OdtParagraph::Start)
{
    OdtParagraph result;
    result.spans = std::move(spans);
    result.alignment = alignment;
    return result;
}

// The index is not checked against the document's images, which lets a test ask for a picture that
// does not exist.
OdtPlacedImage placed(int index, double x, double y, double width, double height)
{
    OdtPlacedImage result;
    result.imageIndex = index;
    result.x = x;
    result.y = y;
    result.width = width;
    result.height = height;
    return result;
}

// The ten bytes are filler, not a real picture. The XML expected in these tests shows only the
// path and the media type.
OdtImage image(const QString& path, const QString& mediaType)
{
    OdtImage result;
    result.path = path;
    result.mediaType = mediaType;
    result.data = QByteArray(10, 'x');
    return result;
}

// Sizes are in points and must stay in step with A4Layout, which holds the same six numbers as the
// writer is expected to print them.
OdtDocument a4Document()
{
    OdtDocument document;
    document.pageWidth = 595.3;
    document.pageHeight = 841.9;
    document.marginTop = 56.7;
    document.marginBottom = 56.7;
    document.marginLeft = 70.9;
    document.marginRight = 70.9;
    return document;
}

// Returns the raw text between the start tag and the end tag of the first element found, a null
// string if there is none, and an empty string for a self-closing element. The search is for "<"
// plus the name, so it also stops at a longer name with the same beginning; callers pass names for
// which no such element comes earlier.
QString innerOf(const QByteArray& xml, const QByteArray& name)
{
    const qsizetype start = xml.indexOf("<" + name);
    if (start < 0)
    {
        return QString();
    }
    const qsizetype tagEnd = xml.indexOf('>', start);
    // A self-closing element has no end tag to search for, so it is answered here.
    if (xml.at(tagEnd - 1) == '/')
    {
        return QStringLiteral("");
    }
    // The first end tag after the start tag ends the content, so the element must not contain
    // another of the same name. For "<a>xy</a>", tagEnd is 2 and end is 5, so two characters are
    // taken from position 3.
    const qsizetype end = xml.indexOf("</" + name + ">", tagEnd);
    return QString::fromUtf8(xml.mid(tagEnd + 1, end - tagEnd - 1));
}

// Returns the value from the first place in the whole text where the name occurs, or a null string
// if it never does. Entities in the value are not decoded.
QString attribute(const QByteArray& xml, const QString& name)
{
    const QRegularExpression expression(QRegularExpression::escape(name) + QStringLiteral("=\"([^\"]*)\""));
    return expression.match(QString::fromUtf8(xml)).captured(1);
}

// The reader also reports the end after an error, so the loop stops on broken input and hasError()
// tells the two cases apart. Namespace processing is on by default, so a prefix without a
// declaration counts as an error.
bool wellFormed(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
    {
        reader.readNext();
    }
    return !reader.hasError();
}

// Fits only pictures whose path is "Pictures/image1.png". The tests that use it add that single
// image and refer to it by index 0.
const char ImageElement[] =
    "<draw:image xlink:href=\"Pictures/image1.png\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/>";

// Style for header pictures at a fixed place on the page. Its parent "Graphics" anchors as a
// character without wrapping, so wrapping and both page-relative positions have to be set again
// here. It is expected as the last automatic style wherever it occurs.
const char PageFrameStyle[] =
    "<style:style style:name=\"Mfr_page\" style:family=\"graphic\" style:parent-style-name=\"Graphics\"><style:graphic-properties "
    "style:wrap=\"run-through\" style:run-through=\"foreground\" style:vertical-pos=\"from-top\" style:vertical-rel=\"page\" "
    "style:horizontal-pos=\"from-left\" style:horizontal-rel=\"page\" style:flow-with-text=\"false\"/></style:style>";

// The numbers of a4Document() with two decimals and a unit, so 595.3 becomes "595.30pt".
const char A4Layout[] =
    "<style:page-layout-properties fo:page-width=\"595.30pt\" fo:page-height=\"841.90pt\" style:print-orientation=\"portrait\" "
    "fo:margin-top=\"56.70pt\" fo:margin-bottom=\"56.70pt\" fo:margin-left=\"70.90pt\" fo:margin-right=\"70.90pt\"/>";

// Matches a UTC time in whole seconds, such as 2024-12-31T23:59:59Z. meta() uses the same pattern
// to collect the times and to mask them, so what it checks is exactly what it replaces. The static
// local is built once, on first use.
const QRegularExpression& timePattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ"));
    return pattern;
}

}   // namespace

// Qt Test runs the private slots as tests and calls a slot ending in "_data" first to supply the
// rows for the slot of the same name. The class has no fields: each test builds its own document,
// so none depends on another having run.
class TestOdtStylesMetaManifest : public QObject
{
    Q_OBJECT

private slots:
    void stylesWithoutHeaderAndFooter();
    void headerPicturesWithoutHeaderText();
    void headerAndFooterContent();
    void orientation_data();
    void orientation();
    void headerMinimumHeight_data();
    void headerMinimumHeight();
    void defaultStyleWritesOnlySetValues();
    void meta_data();
    void meta();
    void metaGivenTime();
    void manifest();
};

// Compares the complete styles.xml, so it also fixes the order of the sections. The other tests
// look only at the parts they change.
void TestOdtStylesMetaManifest::stylesWithoutHeaderAndFooter()
{
    OdtDocument document = a4Document();
    // Level 0 is the body text and feeds both the default paragraph style and "Standard"; levels 1
    // and 2 feed the first two headings. Level 3 stays unset on purpose of the comparison below:
    // "Heading 3" gets no font name or size, but still a weight, a slant and a colour.
    document.levelStyles[0].style = textStyle("Times New Roman", 11, false, false, QColor(0x33, 0x33, 0x33));
    document.levelStyles[1].style = textStyle("Arial", 18, true);
    document.levelStyles[2].style = textStyle("Arial", 14, true, true);
    // Body text belongs to content.xml, so nothing of this paragraph is expected in the result.
    document.bodyParagraphs = { paragraph({ span("x") }) };

    QByteArray outline;
    // All ten outline levels are expected, each with an empty number format, although only three
    // heading styles are written.
    for (int level = 1; level <= 10; ++level)
    {
        outline += "<text:outline-level-style text:level=\"" + QByteArray::number(level) + "\" style:num-format=\"\"/>";
    }

    // Fonts are listed by name, so Arial comes first although level 0 uses Times New Roman, and
    // only the family name with spaces gets inner quotes. The default style leaves out weight and
    // slant because level 0 is neither bold nor italic, while "Standard" and the headings write
    // "normal", so that a heading does not inherit them. In style names "_20_" stands for a space,
    // and the display name keeps the real one. Without header and footer their style elements stay
    // empty and the master page closes itself.
    const QByteArray expected =
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles") + Namespaces +
        "<office:font-face-decls><style:font-face style:name=\"Arial\" svg:font-family=\"Arial\"/>"
        "<style:font-face style:name=\"Times New Roman\" svg:font-family=\"'Times New Roman'\"/></office:font-face-decls>"
        "<office:styles>"
        "<style:default-style style:family=\"paragraph\"><style:paragraph-properties style:writing-mode=\"page\"/>"
        "<style:text-properties style:font-name=\"Times New Roman\" fo:font-size=\"11.00pt\" fo:color=\"#333333\"/></style:default-style>"
        "<style:style style:name=\"Standard\" style:family=\"paragraph\" style:class=\"text\">"
        "<style:paragraph-properties fo:margin-top=\"0pt\" fo:margin-bottom=\"0pt\"/>"
        "<style:text-properties style:font-name=\"Times New Roman\" fo:font-size=\"11.00pt\" fo:font-weight=\"normal\" fo:font-style=\"normal\" "
        "fo:color=\"#333333\"/></style:style>"
        "<style:style style:name=\"Heading\" style:family=\"paragraph\" style:parent-style-name=\"Standard\" style:next-style-name=\"Standard\" "
        "style:class=\"text\"><style:paragraph-properties fo:keep-with-next=\"always\"/></style:style>"
        "<style:style style:name=\"Heading_20_1\" style:display-name=\"Heading 1\" style:family=\"paragraph\" style:parent-style-name=\"Heading\" "
        "style:next-style-name=\"Standard\" style:default-outline-level=\"1\" style:class=\"text\"><style:text-properties style:font-name=\"Arial\" "
        "fo:font-size=\"18.00pt\" fo:font-weight=\"bold\" fo:font-style=\"normal\" fo:color=\"#000000\"/></style:style>"
        "<style:style style:name=\"Heading_20_2\" style:display-name=\"Heading 2\" style:family=\"paragraph\" style:parent-style-name=\"Heading\" "
        "style:next-style-name=\"Standard\" style:default-outline-level=\"2\" style:class=\"text\"><style:text-properties style:font-name=\"Arial\" "
        "fo:font-size=\"14.00pt\" fo:font-weight=\"bold\" fo:font-style=\"italic\" fo:color=\"#000000\"/></style:style>"
        "<style:style style:name=\"Heading_20_3\" style:display-name=\"Heading 3\" style:family=\"paragraph\" style:parent-style-name=\"Heading\" "
        "style:next-style-name=\"Standard\" style:default-outline-level=\"3\" style:class=\"text\"><style:text-properties "
        "fo:font-weight=\"normal\" fo:font-style=\"normal\" fo:color=\"#000000\"/></style:style>"
        "<style:style style:name=\"Header\" style:family=\"paragraph\" style:parent-style-name=\"Standard\" style:class=\"extra\"/>"
        "<style:style style:name=\"Footer\" style:family=\"paragraph\" style:parent-style-name=\"Standard\" style:class=\"extra\"/>"
        "<style:style style:name=\"Graphics\" style:family=\"graphic\"><style:graphic-properties text:anchor-type=\"as-char\" style:wrap=\"none\"/>"
        "</style:style>"
        "<text:outline-style style:name=\"Outline\">" + outline + "</text:outline-style>"
        "</office:styles>"
        "<office:automatic-styles><style:page-layout style:name=\"pm1\">" + A4Layout +
        "<style:header-style/><style:footer-style/></style:page-layout></office:automatic-styles>"
        "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\"/></office:master-styles>"
        "</office:document-styles>";

    // This is an exact byte comparison, so even a changed attribute order in the writer needs a
    // matching change in the expected text.
    QCOMPARE(OdtWriter::createStylesXml(document), expected);
}

// Pictures alone are enough to get a header: one paragraph without text is expected, just to hold
// the frames.
void TestOdtStylesMetaManifest::headerPicturesWithoutHeaderText()
{
    OdtDocument document = a4Document();
    document.images.push_back(image("Pictures/image1.png", "image/png"));
    // Only index 0 exists, so index 5 is out of range. 300.125 is exact in binary and therefore a
    // true half at two decimals; it is expected to round up to 300.13.
    document.headerImages = { placed(0, 10, 20, 100, 50), placed(5, 0, 0, 1, 1), placed(0, 300.125, 20, 50, 50) };

    const QByteArray xml = OdtWriter::createStylesXml(document);
    // Checked first because innerOf() only searches text and would not notice broken nesting
    // elsewhere.
    QVERIFY(wellFormed(xml));

    // The out-of-range picture writes nothing but still uses up "Image2".
    QCOMPARE(innerOf(xml, "office:master-styles"),
             QString::fromUtf8(QByteArray("<style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\"><style:header>"
                                          "<text:p text:style-name=\"MP1\">"
                                          "<draw:frame draw:style-name=\"Mfr_page\" draw:name=\"Image1\" text:anchor-type=\"paragraph\" svg:x=\"10.00pt\" "
                                          "svg:y=\"20.00pt\" svg:width=\"100.00pt\" svg:height=\"50.00pt\" draw:z-index=\"1\">") +
                               ImageElement +
                               "</draw:frame><draw:frame draw:style-name=\"Mfr_page\" draw:name=\"Image3\" text:anchor-type=\"paragraph\" "
                               "svg:x=\"300.13pt\" svg:y=\"20.00pt\" svg:width=\"50.00pt\" svg:height=\"50.00pt\" draw:z-index=\"3\">" +
                               ImageElement + "</draw:frame></text:p></style:header></style:master-page>"));

    // The header height was never set, yet a minimum of 1.00pt is expected. MP1 belongs to the
    // paragraph that holds the frames, and the frame style appears once although two frames use
    // it. The footer style stays empty because header pictures do not create a footer.
    QCOMPARE(innerOf(xml, "office:automatic-styles"),
             QString::fromUtf8(QByteArray("<style:page-layout style:name=\"pm1\">") + A4Layout +
                               "<style:header-style><style:header-footer-properties fo:min-height=\"1.00pt\" fo:margin-left=\"0pt\" "
                               "fo:margin-right=\"0pt\" fo:margin-bottom=\"0pt\" style:dynamic-spacing=\"false\"/></style:header-style>"
                               "<style:footer-style/></style:page-layout>"
                               "<style:style style:name=\"MP1\" style:family=\"paragraph\" style:parent-style-name=\"Header\">"
                               "<style:paragraph-properties fo:text-align=\"start\" fo:margin-left=\"0.00pt\" fo:text-indent=\"0.00pt\" "
                               "fo:margin-top=\"0.00pt\"/></style:style>" +
                               PageFrameStyle));
}

// Follows text, fields and both kinds of picture through header and footer, then checks that the
// body does not continue their names or numbers.
void TestOdtStylesMetaManifest::headerAndFooterContent()
{
    OdtDocument document = a4Document();
    // The two heights differ, so swapping header and footer would show up in the minimum heights.
    document.headerHeight = 20.5;
    document.footerHeight = 12.25;
    document.levelStyles[0].style = textStyle("Arial", 11);
    document.images.push_back(image("Pictures/image1.png", "image/png"));
    document.headerImages = { placed(0, 500, 10, 40, 20) };
    // Both paragraphs are centred and should share the one style MP1. The placed picture is
    // expected inside the first of them, in front of "Report".
    document.headerParagraphs = { paragraph({ span("Report") }, OdtParagraph::Center), paragraph({ span("second") }, OdtParagraph::Center) };

    // Has the family of level 0 but a smaller size; the expected MT1 gives the size and no font
    // name. All six footer spans share it.
    const OdtTextStyle small = textStyle("Arial", 8);
    // A paragraph without spans whose picture sits in the line like a character. It needs the
    // style Mfr_char instead of Mfr_page, and its frame has a size but no position.
    OdtParagraph pictureLine = paragraph({}, OdtParagraph::Start);
    pictureLine.imageIndex = 0;
    pictureLine.imageWidth = 30;
    pictureLine.imageHeight = 10;
    // A space at the start of a span is expected as a text:s element, because readers collapse
    // plain white space there. Neighbouring spans are not joined even though their style is the
    // same, so each keeps its own text:span.
    document.footerParagraphs = { paragraph({ span("Page", small), span(" ", small), span("3", small, OdtSpan::PageNumber), span(" of", small),
                                              span(" ", small), span("12", small, OdtSpan::PageCount) },
                                            OdtParagraph::End),
                                  pictureLine };

    const QByteArray xml = OdtWriter::createStylesXml(document);
    QVERIFY(wellFormed(xml));

    // Numbers run on from header to footer: the header picture is Image1 with z-index 1 and the
    // footer picture Image2 with z-index 2. Paragraph styles are numbered the same way, MP1 in the
    // header, then MP2 and MP3 in the footer.
    QCOMPARE(innerOf(xml, "office:master-styles"),
             QString::fromUtf8(QByteArray("<style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\"><style:header>"
                                          "<text:p text:style-name=\"MP1\"><draw:frame draw:style-name=\"Mfr_page\" draw:name=\"Image1\" "
                                          "text:anchor-type=\"paragraph\" svg:x=\"500.00pt\" svg:y=\"10.00pt\" svg:width=\"40.00pt\" svg:height=\"20.00pt\" "
                                          "draw:z-index=\"1\">") +
                               ImageElement +
                               "</draw:frame>Report</text:p><text:p text:style-name=\"MP1\">second</text:p></style:header><style:footer>"
                               "<text:p text:style-name=\"MP2\"><text:span text:style-name=\"MT1\">Page</text:span>"
                               "<text:span text:style-name=\"MT1\"><text:s/></text:span>"
                               "<text:span text:style-name=\"MT1\"><text:page-number text:select-page=\"current\">3</text:page-number></text:span>"
                               "<text:span text:style-name=\"MT1\"><text:s/>of</text:span><text:span text:style-name=\"MT1\"><text:s/></text:span>"
                               "<text:span text:style-name=\"MT1\"><text:page-count>12</text:page-count></text:span></text:p>"
                               "<text:p text:style-name=\"MP3\"><draw:frame draw:style-name=\"Mfr_char\" draw:name=\"Image2\" text:anchor-type=\"as-char\" "
                               "svg:width=\"30.00pt\" svg:height=\"10.00pt\" draw:z-index=\"2\">" +
                               ImageElement + "</draw:frame></text:p></style:footer></style:master-page>"));

    // The automatic paragraph styles here differ only in name, parent and alignment, so the rest
    // is fixed text.
    auto paragraphStyle = [](const char* name, const char* parent, const char* align)
    {
        return QStringLiteral("<style:style style:name=\"%1\" style:family=\"paragraph\" style:parent-style-name=\"%2\">"
                              "<style:paragraph-properties fo:text-align=\"%3\" fo:margin-left=\"0.00pt\" fo:text-indent=\"0.00pt\" "
                              "fo:margin-top=\"0.00pt\"/></style:style>")
            .arg(QLatin1String(name), QLatin1String(parent), QLatin1String(align));
    };
    // Footer styles sort before the header's (parent "Footer" < "Header").
    const QString expectedStyles =
        QString::fromUtf8(QByteArray("<style:page-layout style:name=\"pm1\">") + A4Layout +
                          "<style:header-style><style:header-footer-properties fo:min-height=\"20.50pt\" fo:margin-left=\"0pt\" "
                          "fo:margin-right=\"0pt\" fo:margin-bottom=\"0pt\" style:dynamic-spacing=\"false\"/></style:header-style>"
                          "<style:footer-style><style:header-footer-properties fo:min-height=\"12.25pt\" fo:margin-left=\"0pt\" "
                          "fo:margin-right=\"0pt\" fo:margin-top=\"0pt\" style:dynamic-spacing=\"false\"/></style:footer-style>"
                          "</style:page-layout>") +
        paragraphStyle("MP3", "Footer", "start") + paragraphStyle("MP2", "Footer", "end") + paragraphStyle("MP1", "Header", "center") +
        QStringLiteral("<style:style style:name=\"MT1\" style:family=\"text\"><style:text-properties fo:font-size=\"8.00pt\" "
                       "fo:font-weight=\"normal\" fo:font-style=\"normal\" fo:color=\"#000000\"/></style:style>"
                       "<style:style style:name=\"Mfr_char\" style:family=\"graphic\" style:parent-style-name=\"Graphics\">"
                       "<style:graphic-properties style:vertical-pos=\"top\" style:vertical-rel=\"baseline\"/></style:style>") +
        QString::fromUtf8(PageFrameStyle);
    // Names are given in order of first use, but the styles are written in sorted order, so MP3
    // comes before MP2: within the footer, "start" sorts before "end". Text styles follow the
    // paragraph styles, and the graphic styles come last.
    QCOMPARE(innerOf(xml, "office:automatic-styles"), expectedStyles);

    // content.xml starts its own registry and numbering.
    document.bodyParagraphs = { pictureLine };
    // The same document is used again, so header and footer are still filled and could leak into
    // the body if the numbering were shared.
    const QByteArray content = OdtWriter::createContentXml(document);
    // Starting at 101 keeps this name apart from Image1 and Image2 in styles.xml.
    QVERIFY(content.contains("draw:name=\"Image101\""));
    QVERIFY(content.contains("text:style-name=\"P1\""));
    // The leading quote limits the search to attribute values that begin with MP, the names used
    // for header and footer styles.
    QVERIFY(!content.contains("\"MP"));
}

void TestOdtStylesMetaManifest::orientation_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<QString>("expected");

    QTest::newRow("portrait") << 595.0 << 842.0 << "portrait";
    QTest::newRow("landscape") << 842.0 << 595.0 << "landscape";
    // Equal sides fix the border case: landscape needs a width greater than the height.
    QTest::newRow("square is portrait") << 600.0 << 600.0 << "portrait";
}

// Only the page size is set, since the orientation must follow from width and height alone.
void TestOdtStylesMetaManifest::orientation()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(QString, expected);

    OdtDocument document;
    document.pageWidth = width;
    document.pageHeight = height;
    QCOMPARE(attribute(OdtWriter::createStylesXml(document), QStringLiteral("style:print-orientation")), expected);
}

// Heights below one point, including zero and negative ones, are raised to 1.00pt. Larger ones are
// only rounded to two decimals, so 36.004 gives 36.00pt.
void TestOdtStylesMetaManifest::headerMinimumHeight_data()
{
    QTest::addColumn<double>("height");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero") << 0.0 << "1.00pt";
    QTest::newRow("below one") << 0.5 << "1.00pt";
    QTest::newRow("negative") << -20.0 << "1.00pt";
    QTest::newRow("one") << 1.0 << "1.00pt";
    QTest::newRow("larger") << 36.004 << "36.00pt";
}

void TestOdtStylesMetaManifest::headerMinimumHeight()
{
    QFETCH(double, height);
    QFETCH(QString, expected);

    OdtDocument document;
    document.headerHeight = height;
    document.footerHeight = height;
    // Both need some content, because an empty header or footer gets an empty style element
    // without any minimum height.
    document.headerParagraphs = { paragraph({ span("h") }) };
    document.footerParagraphs = { paragraph({ span("f") }) };
    const QString styles = innerOf(OdtWriter::createStylesXml(document), "office:automatic-styles");
    // One match comes from the header and one from the footer, so a limit applied to only one of
    // them fails in the rows where the height changes.
    QCOMPARE(styles.count(QStringLiteral("fo:min-height=\"%1\"").arg(expected)), 2);
}

void TestOdtStylesMetaManifest::defaultStyleWritesOnlySetValues()
{
    OdtDocument document;
    // An untouched document has no font, size or colour, so the text properties must be present
    // but empty and no font is declared.
    QByteArray xml = OdtWriter::createStylesXml(document);
    QCOMPARE(innerOf(xml, "style:default-style"),
             QStringLiteral("<style:paragraph-properties style:writing-mode=\"page\"/><style:text-properties/>"));
    QCOMPARE(innerOf(xml, "office:font-face-decls"), QStringLiteral(""));

    // A null family and a size of -3 count as not set and are left out, while bold, italic and the
    // colour are written. One style thus covers both outcomes.
    document.levelStyles[0].style = textStyle(QString(), -3, true, true, QColor(255, 0, 0));
    xml = OdtWriter::createStylesXml(document);
    QCOMPARE(innerOf(xml, "style:default-style"),
             QStringLiteral("<style:paragraph-properties style:writing-mode=\"page\"/>"
                            "<style:text-properties fo:font-weight=\"bold\" fo:font-style=\"italic\" fo:color=\"#ff0000\"/>"));
}

// Each row holds the full content of office:meta, with TIME where meta() has masked the two times.
// Without a title there is no dc:title element at all, not an empty one.
void TestOdtStylesMetaManifest::meta_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expectedInner");

    const QString start = QStringLiteral("<meta:generator>PDF Tarn</meta:generator>");
    const QString dates = QStringLiteral("<meta:creation-date>TIME</meta:creation-date><dc:date>TIME</dc:date>");

    QTest::newRow("no title") << QString() << start + dates;
    QTest::newRow("title escaped") << QStringLiteral("Q&A <1>") << start + QStringLiteral("<dc:title>Q&amp;A &lt;1&gt;</dc:title>") + dates;
    // XML 1.0 does not allow U+0002 and U+000B even as character references, so they are dropped
    // and not escaped. The space after \x02 also ends the hex escape in the literal.
    QTest::newRow("control characters dropped") << QStringLiteral("Annual\x02 report\x0B") << start + QStringLiteral("<dc:title>Annual report</dc:title>") + dates;
}

// Calls the writer without a time, so it uses the current one, which cannot be part of a fixed
// text. The times are therefore checked on their own and then masked.
void TestOdtStylesMetaManifest::meta()
{
    QFETCH(QString, title);
    QFETCH(QString, expectedInner);

    OdtDocument document;
    document.title = title;
    // The call is enclosed between two clock readings, each moved outwards by one second to leave
    // some room.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const QByteArray xml = OdtWriter::createMetaXml(document);
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
    QVERIFY(wellFormed(xml));

    QString text = QString::fromUtf8(xml);
    QRegularExpressionMatchIterator times = timePattern().globalMatch(text);
    QStringList found;
    while (times.hasNext())
    {
        found << times.next().captured(0);
    }
    // A failed QCOMPARE leaves the test, so the two list accesses below are reached only with
    // exactly two entries.
    QCOMPARE(found.size(), 2);
    // Creation and modification time must be the same text, even if the second changes while the
    // document is written.
    QCOMPARE(found.at(0), found.at(1));
    const QDateTime stamp = QDateTime::fromString(found.at(0), Qt::ISODate);
    QVERIFY(stamp.isValid());
    // The stamp has no milliseconds, so the lower limit loses its own. With a clock at
    // 10:00:05.700, before is 10:00:04.700 and is cut to 10:00:04.000; the stamp 10:00:05 lies
    // above it.
    QVERIFY(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after);

    // Done last, because the checks above need the real times.
    text.replace(timePattern(), QStringLiteral("TIME"));
    QCOMPARE(text, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-meta") + QString::fromUtf8(Namespaces) +
                       QStringLiteral("<office:meta>") + expectedInner + QStringLiteral("</office:meta></office:document-meta>"));
}

// A time passed in replaces the clock, which makes the output repeatable. It is expected in both
// date elements, directly after one another.
void TestOdtStylesMetaManifest::metaGivenTime()
{
    OdtDocument document;
    const QDateTime utc(QDate(2024, 12, 31), QTime(23, 59, 59), Qt::UTC);
    QVERIFY(OdtWriter::createMetaXml(document, utc).contains("<meta:creation-date>2024-12-31T23:59:59Z</meta:creation-date>"
                                                             "<dc:date>2024-12-31T23:59:59Z</dc:date>"));
    // The offset is in seconds, so this is 23:59:59 at UTC+1. The writer must convert it to
    // 22:59:59Z and not just append a Z to the local time.
    const QDateTime plusOne(QDate(2024, 12, 31), QTime(23, 59, 59), Qt::OffsetFromUTC, 3600);
    QVERIFY(OdtWriter::createMetaXml(document, plusOne).contains("<dc:date>2024-12-31T22:59:59Z</dc:date>"));
}

// The package itself and the three XML documents come first, then the pictures in document order.
void TestOdtStylesMetaManifest::manifest()
{
    OdtDocument document;
    // Two different types show that the media type is taken from each image.
    document.images = { image("Pictures/image1.jpg", "image/jpeg"), image("Pictures/image2.png", "image/png") };
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\">"
        "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"Pictures/image1.jpg\" manifest:media-type=\"image/jpeg\"/>"
        "<manifest:file-entry manifest:full-path=\"Pictures/image2.png\" manifest:media-type=\"image/png\"/>"
        "</manifest:manifest>";
    QCOMPARE(OdtWriter::createManifestXml(document), expected);
}

// Creates a main() without an application object, which is enough for building and comparing text.
QTEST_APPLESS_MAIN(TestOdtStylesMetaManifest)
#include "test_odt_styles_meta_manifest.moc"
