// SPDX-License-Identifier: AGPL-3.0-or-later
// The page content processor: characters, images and paths in content order
// with their fonts, matrices and colours, checked against poppler's tools;
// the font objects, the font cache and the document's font list.
#include "pdfdocumentreader.h"
#include "pdffont.h"
#include "pdfoptionalcontent.h"
#include "pdfpagecontentprocessor.h"
#include "pdftextlayout.h"
#include "testutils.h"

#include <QtConcurrent/QtConcurrentMap>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <set>

using namespace pdf;

namespace
{

// Builds small PDFs as object lists in memory, reads them with the engine's reader and runs their
// page through Recorder, a content processor that turns hook calls into a flat list of items. The
// tests then compare that list with expected text, matrices, colours and images, or with what
// poppler's command line tools print for the same file. Most of the early tests share one fixture
// document, written to disk and read back in initTestCase, and they address its objects by number
// and its items by position. Later tests build their own documents for glyph names, text modes,
// damaged content, threads and page rotation. The fixture embeds the font program at this path, so
// initTestCase skips the tests when it is not installed.
const char* const FONT_PROGRAM = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Wraps data as the body of a stream object. The length is taken from data alone, so the line
// break before endstream is not counted. The dictionary text goes in without its own angle
// brackets, and the object number comes from the position in the list given to buildPdf.
QByteArray streamObject(const QByteArray& dictionary, const QByteArray& data)
{
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// One page that shows each kind of font, an inline image, an image inside a
// form, invisible text, text in a hidden group, a filled and a stroked path.
QByteArray makeFixture()
{
    // The order of these lines is the order the recorded items must have, and each text line has
    // its own baseline so that words can be told apart by y. The bytes of the inline image avoid
    // zero, because a QByteArray made from a plain literal ends at the first zero byte.
    const QByteArray content =
        "BT /F1 12 Tf 20 270 Td (Base) Tj ET\n"
        "BT /F2 12 Tf 20 250 Td (Sub) Tj ET\n"
        "BT /F3 10 Tf 20 230 Td (ab) Tj ET\n"
        "BT /F4 12 Tf 20 210 Td <002400250026> Tj ET\n"
        "BT 3 Tr /F1 12 Tf 20 190 Td (Invisible) Tj ET\n"
        "/OC /oc1 BDC BT /F1 12 Tf 20 170 Td (Hidden) Tj ET EMC\n"
        "q 30 0 0 15 200 200 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x10\x80\xC0\xF0 EI Q\n"
        "q 1 0 0 1 200 100 cm /Fm1 Do Q\n"
        "0 0 1 rg 300 20 50 30 re f\n"
        "1 0 0 RG 2 w 300 80 m 350 80 l S\n";
    QByteArray widths;
    // One width for each of the 95 codes from 32 to 126, matching FirstChar and LastChar of font
    // F2. At 600 per 1000 units a character advances 0.6 em.
    for (int i = 32; i <= 126; ++i)
    {
        widths += "600 ";
    }
    // Must run after the check for the font program in initTestCase, which is what makes sure that
    // there is a file to open here.
    QFile fontFile(FONT_PROGRAM);
    fontFile.open(QIODevice::ReadOnly);
    const QByteArray program = fontFile.readAll();
    // Maps the three codes shown with F4 to text: 0024 to X, 0025 to Y, and 0026 to the two
    // letters 0066 0069, "fi". The last one makes a single glyph carry more than one letter.
    const QByteArray toUnicode = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T1 def /CMapType 2 def\n"
                                 "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                 "3 beginbfchar <0024> <0058> <0025> <0059> <0026> <00660069> endbfchar\n"
                                 "endcmap CMapName currentdict /CMap defineresource pop end end";
    // References such as "12 0 R" count the list entries from 1, so an entry inserted in the
    // middle shifts those after it and breaks both the references and the object numbers used in
    // the tests: 6 to 9 are the fonts F1 to F4, 11 the form's image, 12 the hidden group. The
    // image data passes its size of 12 explicitly because it contains zero bytes.
    return tarntest::buildPdf({
        "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [12 0 R] /D << /OFF [12 0 R] >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 4 0 R >>",
        streamObject("", content),
        "<< /Font << /F1 6 0 R /F2 7 0 R /F3 8 0 R /F4 9 0 R >> /XObject << /Fm1 10 0 R >> /Properties << /oc1 12 0 R >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+DejaVuSansMono /FirstChar 32 /LastChar 126 /Widths [" + widths +
            "] /Encoding /WinAnsiEncoding /FontDescriptor 13 0 R >>",
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 15 0 R /b 16 0 R >>"
        " /Encoding << /Type /Encoding /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [1000 500] /Resources << >> >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /GHIJKL+DejaVuSansMono /Encoding /Identity-H /DescendantFonts [17 0 R] /ToUnicode 18 0 R >>",
        streamObject("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Im1 11 0 R >> >>", "q 40 0 0 20 0 0 cm /Im1 Do Q"),
        streamObject("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                     QByteArray("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12)),
        "<< /Type /OCG /Name (Hidden) >>",
        "<< /Type /FontDescriptor /FontName /ABCDEF+DejaVuSansMono /Flags 33 /FontBBox [-558 -375 718 1042] /ItalicAngle 0 /Ascent 928"
        " /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 14 0 R >>",
        streamObject("/Length1 " + QByteArray::number(program.size()), program),
        streamObject("", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f"),
        streamObject("", "500 0 0 0 500 1000 d1 0 0 500 1000 re f"),
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GHIJKL+DejaVuSansMono /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity)"
        " /Supplement 0 >> /FontDescriptor 19 0 R /DW 600 /CIDToGIDMap /Identity >>",
        streamObject("", toUnicode),
        "<< /Type /FontDescriptor /FontName /GHIJKL+DejaVuSansMono /Flags 4 /FontBBox [-558 -375 718 1042] /ItalicAngle 0 /Ascent 928"
        " /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 14 0 R >>",
    });
}

// Reads a document from memory. The password callback sets ok to false, so a password is never
// supplied. The result is returned without a check, so callers that depend on it look at the page
// count first.
PDFDocument readDocument(const QByteArray& data)
{
    PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    return reader.readFromBuffer(data);
}

// One recorded hook call. Which fields mean something depends on kind; the rest keep their
// defaults, so a test has to look at kind before it reads, say, the path or the image.
struct Item
{
    // Has no default, so an Item is created with its kind in braces, as the hooks below do.
    enum Kind { Character, OriginalImage, DecodedImage, Path } kind;
    QString text;               // character (and its text)
    QTransform matrix;          // character's text-to-device, or the image's CTM
    int mode = 0;
    // A plain pointer that does not keep the font alive. Tests compare it to see whether two
    // characters share one font object, so the processor or cache that holds the font must still
    // exist when it is used.
    const PDFFont* font = nullptr;
    QColor fill;
    QColor stroke;
    double advance = 0.0;
    // Stays default-constructed, with object number 0, for an inline image, which is not an object
    // of the file.
    PDFObjectReference reference;
    bool hasStream = false;
    QImage image;
    QPainterPath path;
    bool isStroke = false;
    bool isFill = false;
    double lineWidth = 0.0;
    // Set for characters alone. Images and paths in hidden content are expected not to reach their
    // hooks at all.
    bool suppressed = false;
};

// Records every hook call.
class Recorder : public PDFPageContentProcessor
{
public:
    // The cache and the activity may both be null. The fixture tests expect the hidden group to
    // stay hidden without an activity, and equal fonts to be one object without a cache. The
    // matrix is the page-to-device matrix, identity unless a test gives another.
    Recorder(const PDFPage* page, const PDFDocument* document, const PDFFontCache* cache, const PDFOptionalContentActivity* activity,
             const QTransform& matrix = QTransform())
        : PDFPageContentProcessor(page, document, cache, nullptr, activity, matrix, PDFMeshQualitySettings())
    {
    }

    // Filled in call order, which is content order. Tests index into it and keep pointers to its
    // elements, which stay valid only while nothing more is processed.
    std::vector<Item> items;
    // Collects the visible characters as they arrive. It has no text until the caller runs
    // perform() on it after processContents().
    PDFTextLayout layout;
    // The answer given for each original image: true tells the processor that the image is taken
    // care of, and then no decoded image should follow.
    bool dealWithImages = false;
    // Content kinds the processor is told to leave out. This is separate from the flag of the same
    // name in Item, which comes from hidden content.
    std::set<ContentKind> suppressed;

    // Joins the text of the visible characters in content order. No spaces or line breaks are
    // added between text blocks, so "Base" and "Sub" come out as "BaseSub".
    QString characters() const
    {
        QString text;
        for (const Item& item : items)
        {
            if (item.kind == Item::Character && !item.suppressed)
            {
                text += item.text;
            }
        }
        return text;
    }

protected:
    bool isContentKindSuppressed(ContentKind kind) const override { return suppressed.count(kind) > 0; }

    // Sees an image before it is decoded. The stream is null-checked because an inline image is
    // expected to come without one. The return value decides whether performImagePainting follows
    // for the same image.
    bool performOriginalImagePainting(const PDFObject* stream, PDFObjectReference reference) override
    {
        Item item{ Item::OriginalImage };
        item.reference = reference;
        item.hasStream = stream && stream->isStream();
        // The current transformation matrix maps the unit square to the place of the image, so its
        // scale is the drawn size and its translation the lower left corner.
        item.matrix = getGraphicState()->getCurrentTransformationMatrix();
        items.push_back(item);
        return dealWithImages;
    }

    void performImagePainting(const QImage& image) override
    {
        Item item{ Item::DecodedImage };
        item.image = image;
        // Taken again rather than copied from the original image's item, so that each of the two
        // hooks is checked with the graphic state it sees.
        item.matrix = getGraphicState()->getCurrentTransformationMatrix();
        items.push_back(item);
    }

    void performOutputCharacter(const PDFTextCharacterInfo& info) override
    {
        Item item{ Item::Character };
        // Must be asked during the call, since it describes the content being processed at this
        // moment. Hidden characters are still recorded, which lets a test see that they were
        // delivered and marked.
        item.suppressed = isContentSuppressed();
        // The text field is used when it is filled, because one glyph can stand for several
        // letters or for a character that does not fit in one QChar. Otherwise the single
        // character is the text.
        item.text = info.text.isEmpty() ? QString(info.character) : info.text;
        item.matrix = info.matrix;
        item.advance = info.advance;
        // Mode, font and colours are not taken from the character's info but from the graphic
        // state, which is the one in force for this character only while the hook runs.
        item.mode = getGraphicState()->getTextRenderingMode();
        item.font = getGraphicState()->getTextFont();
        item.fill = getGraphicState()->getFillColor();
        item.stroke = getGraphicState()->getStrokeColor();
        items.push_back(item);
        // As a caller should: hidden text is ignored.
        if (!item.suppressed)
        {
            layout.addCharacter(info);
        }
    }

    // Stores both colours whatever is painted, so a test must look at isFill or isStroke to know
    // which colour applies.
    void performPathPainting(const QPainterPath& path, bool stroke, bool fill, Qt::FillRule fillRule) override
    {
        Q_UNUSED(fillRule);
        Item item{ Item::Path };
        item.path = path;
        item.isStroke = stroke;
        item.isFill = fill;
        item.fill = getGraphicState()->getFillColor();
        item.stroke = getGraphicState()->getStrokeColor();
        item.lineWidth = getGraphicState()->getLineWidth();
        items.push_back(item);
    }
};

// Removes line breaks as well as blanks. A layout puts its own breaks between words and lines,
// while the recorded characters have none there, so texts from the two sources are comparable only
// without them.
QString withoutSpaces(QString text)
{
    text.remove(QRegularExpression("\\s"));
    return text;
}

// The characters the processor reads from the one page of a document.
QString charactersOfOnlyPage(const QByteArray& data)
{
    const PDFDocument document = readDocument(data);
    // Checked before page 0 is asked for. The marker text then appears in the caller's failed
    // comparison, since this helper returns a string and the QtTest macros return without a value.
    if (document.getCatalog()->getPageCount() != 1)
    {
        return QStringLiteral("(not read)");
    }
    PDFOptionalContentActivity activity(&document, OCUsage::View);
    Recorder recorder(document.getCatalog()->getPage(0), &document, nullptr, &activity);
    recorder.processContents();
    return recorder.characters();
}

// The characters a one-page document shows of the text in the TrueType font
// program embedded with the widths and encoding differences given.
QString charactersInTrueTypeFont(const QByteArray& program, const QByteArray& name, const QByteArray& widths,
                                 const QByteArray& differences, const QByteArray& text)
{
    // The arguments are pasted into the PDF as they are: widths with its own keys or empty,
    // differences starting with a code, text with its own parentheses. With "65 /C" and "(AB)",
    // code 65 takes glyph C while 66 keeps the B of WinAnsiEncoding, giving "CB".
    const QByteArray data = tarntest::buildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        streamObject("", "BT /F1 12 Tf 20 50 Td " + text + " Tj ET"),
        "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+" + name + " " + widths +
            " /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [" + differences + "] >> /FontDescriptor 6 0 R >>",
        "<< /Type /FontDescriptor /FontName /ABCDEF+" + name + " /Flags 32 /FontBBox [-558 -375 718 1042] /ItalicAngle 0 /Ascent 928"
        " /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 7 0 R >>",
        streamObject("/Length1 " + QByteArray::number(program.size()), program),
    });
    return charactersOfOnlyPage(data);
}

}   // namespace

// Functions ending in _data fill the rows for the test of the same name, which runs once per row.
// The shared document is only read by the tests, so their order does not matter after
// initTestCase.
class TestContentProcessor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hookSequence();
    void characterPositionsAgainstPoppler();
    void imagesAgainstPoppler();
    void imageHooks_data();
    void imageHooks();
    void contentKindSuppression();
    void sameTextAsTextLayout_data();
    void sameTextAsTextLayout();
    void fontsAgainstPoppler();
    void fontObjects();
    void standardFontKinds_data();
    void standardFontKinds();
    void glyphNamesBeyondBasicPlane_data();
    void glyphNamesBeyondBasicPlane();
    void ligatureGlyphNames_data();
    void ligatureGlyphNames();
    void texMathExtensionGlyphs();
    void zapfDingbatsGlyphs();
    void strokedTextAfterText();
    void realizedFonts();
    void fontCacheLimits();
    void damagedContent_data();
    void damagedContent();
    void concurrentProcessing();
    void deviceMatrix();

private:
    // Removed with its contents when the test object goes away. The fixture needs a real file
    // because poppler's tools take a path.
    QTemporaryDir m_dir;
    QString m_path;
    // Read from the file at m_path, so the engine and poppler look at the same bytes.
    PDFDocument m_document;
};

void TestContentProcessor::initTestCase()
{
    if (!QFile::exists(FONT_PROGRAM))
    {
        QSKIP("fonts-dejavu-core is needed for the fixture");
    }
    QVERIFY(m_dir.isValid());
    m_path = m_dir.path() + "/content.pdf";
    QVERIFY(tarntest::writeFile(m_path, makeFixture()));
    m_document = readDocument(tarntest::readFile(m_path));
    // Stops the run when the fixture cannot be read, as the tests below take page 0 without
    // asking.
    QCOMPARE(m_document.getCatalog()->getPageCount(), size_t(1));
    QVERIFY(tarntest::qpdfCheck(m_path, nullptr, true));
}

void TestContentProcessor::hookSequence()
{
    PDFOptionalContentActivity activity(&m_document, OCUsage::View);
    Recorder recorder(m_document.getCatalog()->getPage(0), &m_document, nullptr, &activity);
    const QList<PDFRenderError> errors = recorder.processContents();
    for (const PDFRenderError& error : errors)
    {
        // Only reports of type Error fail the test. Milder ones are let through.
        QVERIFY2(error.type != RenderErrorType::Error, qPrintable(error.message));
    }

    // Content order: the hidden group's text is missing, the invisible text is there.
    QString sequence;
    // Writes the items as one string: a character as its text, with "~" before it if it is
    // suppressed, and images and paths as marks in brackets. One comparison then covers order,
    // number and kind of the calls.
    for (const Item& item : recorder.items)
    {
        switch (item.kind)
        {
            case Item::Character: sequence += (item.suppressed ? "~" : "") + item.text; break;
            case Item::OriginalImage: sequence += "[I]"; break;
            case Item::DecodedImage: sequence += "[D]"; break;
            case Item::Path: sequence += item.isStroke ? "[S]" : "[F]"; break;
        }
    }
    // Hidden text reaches the hook as suppressed; hidden shapes and images would not.
    QCOMPARE(sequence, QString("BaseSubabXYfiInvisible~H~i~d~d~e~n[I][D][I][D][F][S]"));

    // The positions follow from the sequence above: Base takes 0 to 3, Sub 4 to 6, the Type 3 "ab"
    // 7 and 8, X and Y 9 and 10, "fi" 11 as one item, and Invisible begins at 12. A change to the
    // fixture's text moves them.
    const Item* base = &recorder.items[0];
    const Item* sub = &recorder.items[4];
    const Item* type3 = &recorder.items[7];
    const Item* cid = &recorder.items[9];
    const Item* ligature = &recorder.items[11];
    const Item* invisible = &recorder.items[12];
    QCOMPARE(base->font->getFontType(), FontType::Type1);
    QCOMPARE(sub->font->getFontType(), FontType::TrueType);
    QCOMPARE(type3->font->getFontType(), FontType::Type3);
    QCOMPARE(cid->font->getFontType(), FontType::Type0);
    // One glyph that stands for two letters keeps them as its text.
    QCOMPARE(ligature->text, QString("fi"));
    // The ligature is drawn with the same font as X, so its longer text comes from the ToUnicode
    // map and not from a change of font.
    QCOMPARE(ligature->font, cid->font);
    // One object per font dictionary: the invisible text uses F1 again.
    QCOMPARE(invisible->font, base->font);
    QCOMPARE(base->mode, 0);
    // Mode 3 paints nothing, yet the character must arrive and count as visible text, unlike the
    // text of the hidden group.
    QCOMPARE(invisible->mode, 3);
    QCOMPARE(base->fill, QColor(Qt::black));

    // Text-to-device matrices: origin, 1 em = font size, and the advances.
    QCOMPARE(base->matrix.map(QPointF(0, 0)), QPointF(20, 270));
    // The matrix takes 1 em to the font size, so the unit vector along the baseline must come out
    // 12 long.
    QCOMPARE(QLineF(base->matrix.map(QPointF(0, 0)), base->matrix.map(QPointF(1, 0))).length(), 12.0);
    QVERIFY(qAbs(base->advance - 0.667) < 0.01);  // Helvetica "B"
    QVERIFY(qAbs(sub->advance - 0.6) < 0.01);
    // The second letter of "Sub" starts one advance after the first: 20 + 12 * 0.6 = 27.2.
    QVERIFY(qAbs(recorder.items[5].matrix.map(QPointF(0, 0)).x() - (20 + 12 * 0.6)) < 1e-4);
    // The width 1000 times the font matrix scale of 0.001 gives 1 em. At size 10 the next glyph
    // therefore starts 10 units further on, which the next line checks.
    QVERIFY(qAbs(type3->advance - 1.0) < 0.01);
    QCOMPARE(QLineF(type3->matrix.map(QPointF(0, 0)), recorder.items[8].matrix.map(QPointF(0, 0))).length(), 10.0);

    // Paths in device space with their colours and widths.
    const Item& fill = recorder.items[recorder.items.size() - 2];
    // The two paths are the last things in the content stream, so they are found from the end of
    // the list.
    const Item& stroke = recorder.items.back();
    QVERIFY(fill.isFill && !fill.isStroke);
    QCOMPARE(fill.path.boundingRect(), QRectF(300, 20, 50, 30));
    QCOMPARE(fill.fill, QColor(Qt::blue));
    QVERIFY(stroke.isStroke && !stroke.isFill);
    // The rectangle is that of the bare line, hence no height; the line width is kept apart from
    // the path.
    QCOMPARE(stroke.path.boundingRect(), QRectF(300, 80, 50, 0));
    QCOMPARE(stroke.stroke, QColor(Qt::red));
    QCOMPARE(stroke.lineWidth, 2.0);

    const std::vector<PDFFontPointer> used = recorder.getUsedFonts();
    // Base, Invisible and Hidden all select F1, and it must count once beside F2, F3 and F4.
    QCOMPARE(used.size(), size_t(4));
}

void TestContentProcessor::characterPositionsAgainstPoppler()
{
    if (!tarntest::hasProgram("pdftotext"))
    {
        QSKIP("pdftotext is needed");
    }
    // The "-" sends the output to standard output, with one box per word.
    const tarntest::ProcessResult result = tarntest::runProcess("pdftotext", { "-bbox", m_path, "-" });
    QCOMPARE(result.exitCode, 0);
    // <word xMin="20.000000" yMin="..." xMax="..." yMax="...">Base</word>
    const QRegularExpression wordPattern("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    std::map<QString, QRectF> words;
    for (auto it = wordPattern.globalMatch(QString::fromUtf8(result.standardOutput)); it.hasNext();)
    {
        const QRegularExpressionMatch match = it.next();
        // Keyed by the word itself, so a word that occurred twice would keep its last box. The
        // fixture's words are all different.
        words[match.captured(5)] = QRectF(QPointF(match.captured(1).toDouble(), match.captured(2).toDouble()),
                                          QPointF(match.captured(3).toDouble(), match.captured(4).toDouble()));
    }
    QVERIFY(!words.count("Hidden"));

    // Our device space is poppler's: y down from the top of the page.
    const QTransform toTopDown(1, 0, 0, -1, 0, 300);
    // The matrix turns y into 300 - y, so the baseline at 270 becomes 30 from the top. No activity
    // is given, and the hidden group must still come out suppressed, or its word would be missing
    // from poppler's list below.
    Recorder recorder(m_document.getCatalog()->getPage(0), &m_document, nullptr, nullptr, toTopDown);
    recorder.processContents();
    int compared = 0;
    size_t i = 0;
    while (i < recorder.items.size())
    {
        if (recorder.items[i].kind != Item::Character || recorder.items[i].suppressed)
        {
            ++i;
            continue;
        }
        // A word: characters on one baseline.
        QString word;
        const QPointF start = recorder.items[i].matrix.map(QPointF(0, 0));
        QPointF end = start;
        // An exact comparison of y is enough because the characters of one text string share a
        // baseline, and the words of the fixture lie on different ones. That also ends Invisible
        // before the hidden text, which this loop does not test for.
        while (i < recorder.items.size() && recorder.items[i].kind == Item::Character && recorder.items[i].matrix.map(QPointF(0, 0)).y() == start.y())
        {
            word += recorder.items[i].text;
            // The right edge is the origin of the last character plus its advance, mapped to the
            // device. For "Sub" the b starts at 34.4 and ends at 41.6.
            end = recorder.items[i].matrix.map(QPointF(recorder.items[i].advance, 0));
            ++i;
        }
        // Comes before the lookup, since operator[] would add an empty box for an unknown word and
        // blame the position instead.
        QVERIFY2(words.count(word), qPrintable(word));
        const QRectF box = words[word];
        QVERIFY2(qAbs(box.left() - start.x()) < 0.5, qPrintable(word));
        QVERIFY2(qAbs(box.right() - end.x()) < 0.5, qPrintable(word));
        // The baseline lies inside poppler's box, above its lower edge.
        QVERIFY2(start.y() > box.top() && start.y() <= box.bottom(), qPrintable(word));
        ++compared;
    }
    // Base, Sub, ab, XYfi and Invisible. The count keeps the test from passing when the loop finds
    // no words.
    QCOMPARE(compared, 5);
}

void TestContentProcessor::imagesAgainstPoppler()
{
    if (!tarntest::hasProgram("pdfimages"))
    {
        QSKIP("pdfimages is needed");
    }
    const tarntest::ProcessResult result = tarntest::runProcess("pdfimages", { "-list", m_path });
    QCOMPARE(result.exitCode, 0);
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
    QList<QStringList> rows;
    // The first two lines are the column titles and a rule. The empty piece after the last line
    // break has too few columns and is dropped below.
    for (const QByteArray& line : result.standardOutput.split('\n').mid(2))
    {
        const QStringList columns = QString::fromUtf8(line).split(' ', Qt::SkipEmptyParts);
        if (columns.size() >= 14)
        {
            rows.append(columns);
        }
    }
    QCOMPARE(rows.size(), 2);

    Recorder recorder(m_document.getCatalog()->getPage(0), &m_document, nullptr, nullptr);
    recorder.processContents();
    std::vector<const Item*> images;
    for (const Item& item : recorder.items)
    {
        if (item.kind == Item::OriginalImage)
        {
            images.push_back(&item);
        }
    }
    // The original-image hook runs for the inline image and for the one inside the form, which
    // must match the number of rows poppler lists.
    QCOMPARE(images.size(), size_t(2));
    for (size_t i = 0; i < images.size(); ++i)
    {
        // Pairs the images by position, which relies on poppler listing them in content order too.
        const QStringList& row = rows[qsizetype(i)];
        const QTransform& ctm = images[i]->matrix;
        // The drawn size is the length of the mapped unit vectors. For the inline image this gives
        // 30 by 15 points.
        const double width = QLineF(ctm.map(QPointF(0, 0)), ctm.map(QPointF(1, 0))).length();
        const double height = QLineF(ctm.map(QPointF(0, 0)), ctm.map(QPointF(0, 1))).length();
        const int pixelWidth = row[3].toInt();
        const int pixelHeight = row[4].toInt();
        QCOMPARE(pixelWidth, 2);
        QCOMPARE(pixelHeight, 2);
        // An inline image has "[inline]" for its object number and generation.
        const bool isInline = row[10] == "[inline]";
        // The single "[inline]" takes the place of two columns, so the resolution columns move one
        // to the left.
        const qsizetype ppi = isInline ? 11 : 12;
        // Pixels per inch from two pixels over the drawn size, rounded as in poppler's list. The
        // inline image has 2 * 72 / 30 = 4.8, so 5 across, and 9.6, so 10 down; the form's image
        // has 3.6 and 7.2, so 4 and 7.
        QCOMPARE(qRound(pixelWidth * 72.0 / width), row[ppi].toInt());
        QCOMPARE(qRound(pixelHeight * 72.0 / height), row[ppi + 1].toInt());
        QCOMPARE(images[i]->reference.objectNumber, isInline ? 0 : row[10].toLongLong());
    }
    QCOMPARE(images[0]->matrix, QTransform(30, 0, 0, 15, 200, 200));
    // The form is moved by 200, 100 before its own content scales by 40 and 20, so the image's
    // matrix must combine both steps.
    QCOMPARE(images[1]->matrix, QTransform(40, 0, 0, 20, 200, 100));
}

// The two rows are the two answers the original-image hook can give.
void TestContentProcessor::imageHooks_data()
{
    QTest::addColumn<bool>("dealtWith");
    QTest::newRow("decoded") << false;
    QTest::newRow("dealt with") << true;
}

void TestContentProcessor::imageHooks()
{
    QFETCH(bool, dealtWith);
    Recorder recorder(m_document.getCatalog()->getPage(0), &m_document, nullptr, nullptr);
    recorder.dealWithImages = dealtWith;
    recorder.processContents();
    std::vector<Item> originals;
    std::vector<Item> decoded;
    for (const Item& item : recorder.items)
    {
        if (item.kind == Item::OriginalImage)
        {
            originals.push_back(item);
        }
        else if (item.kind == Item::DecodedImage)
        {
            decoded.push_back(item);
        }
    }
    // Both images reach the first hook in either row, as the hook's answer only affects what comes
    // after it.
    QCOMPARE(originals.size(), size_t(2));
    // The inline image has no object; the form's image is object 11.
    QCOMPARE(originals[0].reference, PDFObjectReference());
    QVERIFY(!originals[0].hasStream);
    QCOMPARE(originals[1].reference, PDFObjectReference(11, 0));
    QVERIFY(originals[1].hasStream);
    if (dealtWith)
    {
        // Nothing may be decoded once the hook has said that the image is dealt with.
        QVERIFY(decoded.empty());
        return;
    }
    QCOMPARE(decoded.size(), size_t(2));
    QCOMPARE(decoded[0].image.size(), QSize(2, 2));
    // The gray bytes run row by row from the top left, so 0x10 is pixel 0, 0 and the fourth byte,
    // 0xF0, is pixel 1, 1. The RGB image below is read in the same order.
    QCOMPARE(qGray(decoded[0].image.pixel(0, 0)), 0x10);
    QCOMPARE(qGray(decoded[0].image.pixel(1, 1)), 0xF0);
    QCOMPARE(decoded[1].image.pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(decoded[1].image.pixel(1, 0), qRgb(0, 255, 0));
    QCOMPARE(decoded[1].image.pixel(0, 1), qRgb(0, 0, 255));
    QCOMPARE(decoded[1].image.pixel(1, 1), qRgb(255, 255, 255));
}

void TestContentProcessor::contentKindSuppression()
{
    Recorder recorder(m_document.getCatalog()->getPage(0), &m_document, nullptr, nullptr);
    // Suppressed text painting still delivers characters; images and shapes stop.
    recorder.suppressed = { PDFPageContentProcessor::ContentKind::Text, PDFPageContentProcessor::ContentKind::Images,
                            PDFPageContentProcessor::ContentKind::Shapes };
    recorder.processContents();
    QCOMPARE(recorder.characters(), QString("BaseSubabXYfiInvisible"));
    // 21 visible characters and the 6 of "Hidden", which are recorded as suppressed. With the
    // images or paths still delivered there would be more.
    QCOMPARE(recorder.items.size(), size_t(27));
}

void TestContentProcessor::sameTextAsTextLayout_data()
{
    QTest::addColumn<bool>("showHidden");
    QTest::newRow("hidden group off") << false;
    QTest::newRow("hidden group on") << true;
}

void TestContentProcessor::sameTextAsTextLayout()
{
    QFETCH(bool, showHidden);
    PDFOptionalContentActivity activity(&m_document, OCUsage::View);
    if (showHidden)
    {
        // Object 12 is the fixture's optional content group, which its default configuration turns
        // off. The state is changed in this activity, not in the document.
        activity.setState(PDFObjectReference(12, 0), OCState::On);
    }
    const PDFPage* page = m_document.getCatalog()->getPage(0);
    Recorder recorder(page, &m_document, nullptr, &activity);
    recorder.processContents();
    // Needed before getText(): until now the layout has only gathered single characters.
    recorder.layout.perform();

    const PDFTextLayout existing = PDFTextLayoutGenerator::createTextLayout(&m_document, 0, &activity, nullptr);
    // Compares a layout fed from Recorder's hook with the one the engine builds itself. If the
    // hook passed on hidden text, the row with the group off would differ.
    QCOMPARE(withoutSpaces(recorder.layout.getText()), withoutSpaces(existing.getText()));
    QCOMPARE(withoutSpaces(recorder.layout.getText()), showHidden ? QString("BaseSubabXYfiInvisibleHidden") : QString("BaseSubabXYfiInvisible"));

    // The generator's own run feeds the same hooks and gives the same layout.
    PDFTextLayoutGenerator generator(page, &m_document, nullptr, nullptr, &activity, QTransform(), PDFMeshQualitySettings());
    generator.processContents();
    // Here the spaces count as well, since both texts come out of the engine's own generator.
    QCOMPARE(generator.createTextLayout().getText(), existing.getText());
    const std::vector<PDFTextFlow> flows = PDFTextFlow::createTextFlows(generator.createTextLayout(), PDFTextFlow::FlowFlags(3), 0);
    QString flowText;
    // The flows are joined without a separator, which is why the comparison after the loop ignores
    // spaces.
    for (const PDFTextFlow& flow : flows)
    {
        flowText += flow.getText();
    }
    QCOMPARE(withoutSpaces(flowText), withoutSpaces(existing.getText()));
}

void TestContentProcessor::fontsAgainstPoppler()
{
    if (!tarntest::hasProgram("pdffonts"))
    {
        QSKIP("pdffonts is needed");
    }
    const tarntest::ProcessResult result = tarntest::runProcess("pdffonts", { m_path });
    QCOMPARE(result.exitCode, 0);
    // name type encoding emb sub uni object ID: the type may have two words.
    const QRegularExpression rowPattern("^(\\S+)\\s+(.+?)\\s+(\\S+)\\s+(yes|no)\\s+(yes|no)\\s+(yes|no)\\s+(\\d+)\\s+(\\d+)\\s*$");
    // Keyed by object number, so the order in which poppler prints the fonts does not matter.
    std::map<PDFInteger, QStringList> rows;
    // Leaves out the two title lines. Lines that do not fit the pattern are dropped, and the size
    // comparison below would notice a font lost that way.
    for (const QByteArray& line : result.standardOutput.split('\n').mid(2))
    {
        const QRegularExpressionMatch match = rowPattern.match(QString::fromUtf8(line));
        if (match.hasMatch())
        {
            // Entry 0 is the whole line, so the columns start at 1: name, type, encoding,
            // embedded, subset.
            rows[match.captured(7).toLongLong()] = match.capturedTexts();
        }
    }
    const std::vector<PDFFontInfo> fonts = PDFFontInfo::collect(&m_document);
    QCOMPARE(fonts.size(), rows.size());
    QCOMPARE(fonts.size(), size_t(4));
    for (const PDFFontInfo& font : fonts)
    {
        // Guards the lookup in the next line, which would otherwise create an empty row and then
        // index into it.
        QVERIFY(rows.count(font.reference.objectNumber));
        const QStringList& row = rows[font.reference.objectNumber];
        // The engine keeps the subset tag apart from the name, while poppler prints them together,
        // as in "ABCDEF+DejaVuSansMono".
        const QString fullName = font.subsetTag.isEmpty() ? font.name : font.subsetTag + "+" + font.name;
        // The fixture's Type 3 font has no BaseFont entry, so its name is left out of the
        // comparison. Its other columns are still compared.
        if (font.fontType != FontType::Type3)
        {
            QCOMPARE(fullName, row[1]);
        }
        QCOMPARE(font.type, row[2]);
        QCOMPARE(font.embedded ? QString("yes") : QString("no"), row[4]);
        QCOMPARE(font.subsetTag.isEmpty() ? QString("no") : QString("yes"), row[5]);
    }
}

void TestContentProcessor::fontObjects()
{
    const std::vector<PDFFontInfo> fonts = PDFFontInfo::collect(&m_document);
    QCOMPARE(fonts.size(), size_t(4));
    // The list follows the order F1 to F4 of the resources, so the positions here stand for
    // objects 6 to 9.
    QCOMPARE(fonts[0].name, QString("Helvetica"));
    QCOMPARE(fonts[0].encoding, QString("WinAnsiEncoding"));
    QVERIFY(!fonts[0].embedded);
    QCOMPARE(fonts[1].name, QString("DejaVuSansMono"));
    QCOMPARE(fonts[1].subsetTag, QString("ABCDEF"));
    QVERIFY(fonts[1].embedded);
    QCOMPARE(fonts[2].type, QString("Type 3"));
    QCOMPARE(fonts[2].encoding, QString("Custom"));
    QCOMPARE(fonts[3].type, QString("CID TrueType"));
    QCOMPARE(fonts[3].encoding, QString("Identity-H"));

    // Object 7 is F2. Its descriptor keeps the full name with the subset tag, which the font list
    // above splits.
    const PDFFontPointer font = PDFFont::createFont(PDFObject::createReference(PDFObjectReference(7, 0)), "F2", &m_document);
    QVERIFY(font);
    QCOMPARE(font->getFontDescriptor()->fontName, QByteArray("ABCDEF+DejaVuSansMono"));
    QCOMPARE(font->getFontDescriptor()->flags, PDFInteger(33));
    QVERIFY(font->getFontDescriptor()->getEmbeddedFontData());
    // The fixture embeds the whole font file without a filter, so the sizes must agree to the
    // byte.
    QCOMPARE(font->getFontDescriptor()->getEmbeddedFontData()->size(), QFileInfo(FONT_PROGRAM).size());
    // Object 12 is the optional content group, a dictionary that is no font, and must give a null
    // pointer.
    QVERIFY(!PDFFont::createFont(PDFObject::createReference(PDFObjectReference(12, 0)), "X", &m_document));

    // A font used by pages, forms and annotation appearances is listed once.
    const QByteArray twoPages = tarntest::buildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /Font << /F1 5 0 R /F9 << /Type /Font /Subtype /Type1"
        " /BaseFont /Courier >> >> >> /Annots [6 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /Font << /F1 5 0 R >> /XObject << /X 7 0 R >> >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>",
        "<< /Type /Annot /Subtype /FreeText /Rect [0 0 50 50] /AP << /N 8 0 R >> >>",
        streamObject("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /G 9 0 R >> >>", ""),
        streamObject("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /H 10 0 R /F1 5 0 R >> >>", ""),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>",
        "<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold >>",
    });
    const PDFDocument shared = readDocument(twoPages);
    QStringList names;
    for (const PDFFontInfo& info : PDFFontInfo::collect(&shared))
    {
        names << info.name;
    }
    // The order shows the walk: page one's own fonts, then the appearance of its annotation, then
    // page two and its form. Times-Bold is referred to three times and listed once. Courier is
    // written directly in the resources, so it has no object number to be recognised by.
    QCOMPARE(names, QStringList({ "Times-Bold", "Courier", "Arial,Bold", "Symbol" }));
}

void TestContentProcessor::standardFontKinds_data()
{
    QTest::addColumn<QByteArray>("name");
    // The expected value of the standard font enumeration as a plain number, with 0 for a font
    // that is not one of the standard ones.
    QTest::addColumn<int>("kind");
    QTest::newRow("Times-Roman") << QByteArray("Times-Roman") << 1;
    QTest::newRow("Times-BoldItalic") << QByteArray("Times-BoldItalic") << 4;
    QTest::newRow("Helvetica") << QByteArray("Helvetica") << 5;
    // An alias: the Arial name must land on the bold Helvetica, next to the 5 of the regular one.
    QTest::newRow("Arial,Bold") << QByteArray("Arial,Bold") << 6;
    QTest::newRow("Helvetica-BoldOblique") << QByteArray("Helvetica-BoldOblique") << 8;
    QTest::newRow("Courier") << QByteArray("Courier") << 9;
    QTest::newRow("Courier-BoldOblique") << QByteArray("Courier-BoldOblique") << 12;
    QTest::newRow("Symbol") << QByteArray("Symbol") << 13;
    QTest::newRow("ZapfDingbats") << QByteArray("ZapfDingbats") << 14;
    // A subset tag must not keep the name from being recognised.
    QTest::newRow("subset") << QByteArray("ABCDEF+Helvetica") << 5;
    QTest::newRow("other") << QByteArray("DejaVuSans") << 0;
}

void TestContentProcessor::standardFontKinds()
{
    QFETCH(QByteArray, name);
    QFETCH(int, kind);
    const QByteArray data = tarntest::buildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /" + name + " >>",
    });
    // The page does not use the font; it is created straight from object 4.
    const PDFDocument document = readDocument(data);
    const PDFFontPointer font = PDFFont::createFont(PDFObject::createReference(PDFObjectReference(4, 0)), "F1", &document);
    // The standard font type is asked of PDFSimpleFont. The cast gives null for another class and
    // for a null font alike, and the check after it catches both.
    const PDFSimpleFont* simple = dynamic_cast<const PDFSimpleFont*>(font.data());
    QVERIFY(simple);
    QCOMPARE(int(simple->getStandardFontType()), kind);
}

// A simple font whose encoding names glyphs beyond the Basic Multilingual
// Plane ("u1D670", mathematical monospace capital A, as Unicode math fonts
// name theirs): the character is that letter, not one cut to 16 bits.
void TestContentProcessor::glyphNamesBeyondBasicPlane_data()
{
    QTest::addColumn<QByteArray>("glyphName");
    QTest::addColumn<QString>("text");
    QTest::newRow("plane 1 letter") << QByteArray("u1D670") << QString::fromUcs4(U"\U0001D670B");
    QTest::newRow("uni name in the BMP") << QByteArray("uni0410") << QString::fromUtf8("\u0410B");
    QTest::newRow("plain name") << QByteArray("C") << QString("CB");
}

void TestContentProcessor::glyphNamesBeyondBasicPlane()
{
    QFETCH(QByteArray, glyphName);
    QFETCH(QString, text);
    if (!QFile::exists(FONT_PROGRAM))
    {
        QSKIP("fonts-dejavu-core is needed for the fixture");
    }
    // Only code 65 is renamed. The B from code 66 shows that the following character still comes
    // from the base encoding.
    QCOMPARE(charactersInTrueTypeFont(tarntest::readFile(QString::fromLatin1(FONT_PROGRAM)), "DejaVuSansMono",
                                      "/FirstChar 65 /LastChar 66 /Widths [600 600]", "65 /" + glyphName, "(AB)"),
             text);
}

// A simple font whose encoding names its ligatures after the letters they
// join ("f_f_i", as Libertine and the fonts of TeX Gyre do), without a
// ToUnicode map: the text is every letter, not the first alone.
void TestContentProcessor::ligatureGlyphNames_data()
{
    // The names of codes 1, 2 and 3; the words end in a plain f (code 102).
    QTest::addColumn<QByteArray>("names");
    QTest::addColumn<QString>("text");
    // The codes stand inside the words: e, code 1, "ect" gives "effect" when code 1 is f_f, o,
    // code 2, "ce" gives "office" when code 2 is f_f_i, and code 3 begins "file".
    QTest::newRow("letters joined by underscores") << QByteArray("/f_f /f_f_i /f_i") << QString("effect office file of");
    QTest::newRow("with f_l") << QByteArray("/f_f /f_f_i /f_l") << QString("effect office flle of");
    // Names the font has no glyph for draw a letter or the missing glyph,
    // which must not take the ligature's letters.
    QTest::newRow("glyphs the font lacks") << QByteArray("/f_f.sc /f_f_i.sc /f_i.sc") << QString("efect ofce fle of");
    // A part that names no character leaves the name to what it reads as.
    QTest::newRow("a part without a character") << QByteArray("/f_f /f_f_i /f_zzz") << QString("effect office fle of");
}

void TestContentProcessor::ligatureGlyphNames()
{
    QFETCH(QByteArray, names);
    QFETCH(QString, text);
    const char* const program = "/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf";
    if (!QFile::exists(program))
    {
        QSKIP("fonts-dejavu-extra is needed for the fixture");
    }
    // No widths are given, and the differences start at code 1. The doubled backslashes leave
    // octal escapes in the PDF string, which the content parser turns into the codes 1, 2 and 3.
    const QString characters = charactersInTrueTypeFont(tarntest::readFile(QString::fromLatin1(program)), "DejaVuMathTeXGyre", "",
                                                        "1 " + names, "(e\\001ect o\\002ce \\003le of)");
    // Only the letters matter here, so blanks are removed from both sides.
    QCOMPARE(QString(characters).remove(QLatin1Char(' ')), text.remove(QLatin1Char(' ')));
}

// The big operators and delimiters of TeX's math extension font, whose glyph
// names no glyph list holds. A piece of a taller delimiter keeps the code
// of Adobe's glyph list (U+F8EB for parenlefttp).
void TestContentProcessor::texMathExtensionGlyphs()
{
    // Computer Modern's extension font, or Latin Modern's, which has the same
    // encoding and glyph names.
    QString path;
    // The first font found wins. Either will do because the document below names the glyphs itself
    // instead of relying on the encoding built into the program.
    for (const char* candidate : { "/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/cmex10.pfb",
                                   "/usr/share/texmf/fonts/type1/public/lm/lmex10.pfb" })
    {
        if (QFile::exists(QString::fromLatin1(candidate)))
        {
            path = QString::fromLatin1(candidate);
            break;
        }
    }
    if (path.isEmpty())
    {
        QSKIP("fonts-lmodern is needed for the font of this test");
    }
    const QByteArray program = tarntest::readFile(path);
    // The codes name the glyphs as cmex10's own encoding does; Latin Modern's
    // built-in encoding differs.
    const QByteArray data = tarntest::buildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        streamObject("", "BT /F1 10 Tf 20 50 Td <5058 5A12 1330 21> Tj ET"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+CMEX10 /FirstChar 0 /LastChar 127 /FontDescriptor 6 0 R"
        " /Encoding << /Differences [18 /parenleftbigg /parenrightbigg 33 /parenrightBig 48 /parenlefttp 80 /summationtext"
        " 88 /summationdisplay 90 /integraldisplay] >> >>",
        "<< /Type /FontDescriptor /FontName /ABCDEF+CMEX10 /Flags 4 /FontBBox [-24 -2960 1454 772] /ItalicAngle 0 /Ascent 40"
        " /Descent -600 /CapHeight 40 /StemV 47 /FontFile 7 0 R >>",
        streamObject("/Length1 " + QByteArray::number(program.size()) + " /Length2 0 /Length3 0", program),
    });
    const PDFDocument document = readDocument(data);
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(1));
    PDFOptionalContentActivity activity(&document, OCUsage::View);
    Recorder recorder(document.getCatalog()->getPage(0), &document, nullptr, &activity);
    recorder.processContents();
    // The hex string is read in pairs, blanks ignored: 50 and 58 are codes 80 and 88, the two
    // sums, 5A is the integral, 12 and 13 the parentheses at 18 and 19, 30 the delimiter piece at
    // 48, and 21 the closing parenthesis at 33.
    QCOMPARE(recorder.characters(), QString::fromUtf8("\u2211\u2211\u222B()\uF8EB)"));

    // The glyph names are read from one font by several threads at once.
    PDFFontCache cache(32, 128);
    cache.setDocument(PDFModifiedDocument(&document, nullptr));
    // Sixteen jobs that all process page 0, each with its own Recorder and all with one cache. The
    // call waits for them, so the captured document and cache outlive the threads.
    const QList<QString> texts = QtConcurrent::blockingMapped(QList<int>(16, 0), [&document, &cache](int index) {
        Recorder concurrent(document.getCatalog()->getPage(size_t(index)), &document, &cache, nullptr);
        concurrent.processContents();
        return concurrent.characters();
    });
    // Each thread must read what the single run above read without a cache.
    QCOMPARE(texts, QList<QString>(16, recorder.characters()));
}

// Zapf Dingbats, named but not embedded, in its own encoding: the glyphs
// named "a71", "a19" and "a35" are a black circle, a check mark and a star
// (not "G", U+0013 and "#", the characters of their numbers); the space stays.
void TestContentProcessor::zapfDingbatsGlyphs()
{
    const QByteArray data = tarntest::buildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        streamObject("", "BT /F1 12 Tf 20 50 Td (l3 H) Tj ET"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>",
    });
    // The codes l, 3, blank and H select a71, a19, the space and a35. The font has no Encoding
    // entry, so the result rests on the font's own encoding.
    QCOMPARE(charactersOfOnlyPage(data), QString::fromUtf8("\u25CF\u2713 \u2605"));
}

// A plot's markers, each a dingbat of its own stroked (rendering mode 1)
// after text filled or stroked before it: each marker is read, in its own
// mode, and only text filled and stroked at once (mode 2) reads as mode 2.
void TestContentProcessor::strokedTextAfterText()
{
    // The rendering mode outlasts ET, so the blocks set it explicitly. Starting with mode 2 means
    // a mode that wrongly stayed behind would show in the markers.
    QByteArray content = "BT 2 Tr /F1 12 Tf 20 70 Td (B) Tj ET\n";
    for (int i = 0; i < 6; ++i)
    {
        // Puts the six markers 30 units apart, from x = 20 to x = 170, each in a text block of its
        // own.
        content += "BT 1 Tr /F2 6 Tf " + QByteArray::number(20 + 30 * i) + " 30 Td (l) Tj ET\n";
    }
    content += "BT 0 Tr /F1 12 Tf 20 10 Td (E) Tj ET BT 1 Tr /F1 12 Tf 40 10 Td (S) Tj ET";
    const PDFDocument document = readDocument(tarntest::buildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
        streamObject("", content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>",
    }));
    PDFOptionalContentActivity activity(&document, OCUsage::View);
    Recorder recorder(document.getCatalog()->getPage(0), &document, nullptr, &activity);
    recorder.processContents();
    QCOMPARE(recorder.characters(), QString::fromUtf8("B\u25CF\u25CF\u25CF\u25CF\u25CF\u25CFES"));
    QList<int> modes;
    for (const Item& item : recorder.items)
    {
        if (item.kind == Item::Character)
        {
            modes.append(item.mode);
        }
    }
    // One entry per character read: the B in mode 2, six markers in mode 1, the filled E in mode 0
    // and the stroked S in mode 1.
    QCOMPARE(modes, QList<int>({ 2, 1, 1, 1, 1, 1, 1, 0, 1 }));
}

void TestContentProcessor::realizedFonts()
{
    PDFRenderErrorReporterDummy reporter;
    // Makes the font of an object number of the fixture ready for drawing at size 8. The result is
    // null when that fails, which the checks below look for.
    auto realize = [&](PDFInteger number) {
        return PDFRealizedFont::createRealizedFont(PDFFont::createFont(PDFObject::createReference(PDFObjectReference(number, 0)), "F", &m_document),
                                                   8.0, &reporter);
    };
    const PDFRealizedFontPointer embedded = realize(7);
    QVERIFY(embedded);
    QVERIFY(!embedded->isSubstitute());
    // The family name as the font program gives it, with blanks, which the PDF's dictionaries do
    // not contain.
    QCOMPARE(embedded->getFamilyName(), QString("DejaVu Sans Mono"));
    QVERIFY(embedded->getGlyphCount() > 100);
    // Object 6 is Helvetica without an embedded program, so another font has to stand in. Which
    // one is left open; it must only have a name.
    const PDFRealizedFontPointer substitute = realize(6);
    QVERIFY(substitute);
    QVERIFY(substitute->isSubstitute());
    QVERIFY(!substitute->getFamilyName().isEmpty());
    QVERIFY(realize(8));  // Type 3: glyphs are content streams
    QVERIFY(realize(9));

    // The tree rows come through push, add and pop, balanced.
    struct Factory : ITreeFactory
    {
        // Goes up on push and down on pop, so it is zero again only when the calls balance. A
        // plain added row leaves it alone.
        int depth = 0;
        int rows = 0;
        void pushItem(QList<QString>) override { ++depth; ++rows; }
        void addItem(QList<QString>) override { ++rows; }
        void popItem() override { --depth; }
    } factory;
    embedded->getFont()->dumpFontToTreeItem(&factory);
    // Both dumps go into the same factory, so the balance and the number of rows are checked for
    // the two together.
    embedded->dumpFontToTreeItem(&factory);
    QCOMPARE(factory.depth, 0);
    QVERIFY(factory.rows > 5);

    // A damaged program is refused with a reason.
    const QByteArray broken = tarntest::buildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
        "<< /Type /Font /Subtype /TrueType /BaseFont /Broken /FontDescriptor << /FontName /Broken /Flags 32 /FontFile2 5 0 R >> >>",
        streamObject("", "not a font program"),
    });
    const PDFDocument brokenDocument = readDocument(broken);
    // Gathers both ways of reporting, as the test expects one message and does not care which way
    // it comes.
    struct Collector : PDFRenderErrorReporter
    {
        QStringList messages;
        void reportRenderError(RenderErrorType, QString message) override { messages << message; }
        void reportRenderErrorOnce(RenderErrorType, QString message) override { messages << message; }
    } collector;
    const PDFFontPointer brokenFont = PDFFont::createFont(PDFObject::createReference(PDFObjectReference(4, 0)), "F", &brokenDocument);
    // The font dictionary itself is sound, so creating the font works. The damage shows only when
    // the program is opened to realize it.
    QVERIFY(brokenFont);
    QVERIFY(!PDFRealizedFont::createRealizedFont(brokenFont, 8.0, &collector));
    QCOMPARE(collector.messages.size(), 1);
}

void TestContentProcessor::fontCacheLimits()
{
    // Room for two fonts, fewer than the fixture has, so that the limit comes into play. The cache
    // needs its document before fonts are requested from it.
    PDFFontCache cache(2, 2);
    cache.setDocument(PDFModifiedDocument(&m_document, nullptr));
    for (PDFInteger number : { 6, 7, 8 })
    {
        QVERIFY(cache.getFont(PDFObject::createReference(PDFObjectReference(number, 0))));
    }
    // Three fonts were requested, so one must have been dropped.
    QCOMPARE(cache.getFontCount(), size_t(2));
    // A kept font is the same object on the next request.
    const PDFFontPointer kept = cache.getFont(PDFObject::createReference(PDFObjectReference(8, 0)));
    // Compares pointers: the second request must return the kept object, not a new one read from
    // the same dictionary.
    QCOMPARE(cache.getFont(PDFObject::createReference(PDFObjectReference(8, 0))), kept);

    // While shrinking is disabled every font stays.
    int source = 0;
    // The address of source identifies who holds the shrinking back, and the same address is given
    // when it is released. The value of source is not used.
    cache.setCacheShrinkEnabled(&source, false);
    for (PDFInteger number : { 6, 7, 8, 9 })
    {
        cache.getFont(PDFObject::createReference(PDFObjectReference(number, 0)));
    }
    QCOMPARE(cache.getFontCount(), size_t(4));
    cache.setCacheShrinkEnabled(&source, true);
    // The cache must shrink from four to two when shrinking is enabled again, without waiting for
    // the next request.
    QCOMPARE(cache.getFontCount(), size_t(2));

    // Processors share the cache's font objects.
    Recorder first(m_document.getCatalog()->getPage(0), &m_document, &cache, nullptr);
    Recorder second(m_document.getCatalog()->getPage(0), &m_document, &cache, nullptr);
    // The page uses four fonts and the cache keeps two. Without this the font of the first run
    // could be dropped before the second run asks for it, and the pointers would differ.
    cache.setCacheShrinkEnabled(&source, false);
    first.processContents();
    second.processContents();
    QCOMPARE(first.items.front().font, second.items.front().font);

    PDFFontCache standard(32, 128);
    standard.setDocument(PDFModifiedDocument(&m_document, nullptr));
    // Sets the same document again, now marked as changed in its annotations only. The cache must
    // go on serving fonts from it.
    standard.setDocument(PDFModifiedDocument(&m_document, nullptr, PDFModifiedDocument::Annotation));
    QVERIFY(standard.getFont(PDFObject::createReference(PDFObjectReference(6, 0))));
    QCOMPARE(standard.getFontCount(), size_t(1));
}

void TestContentProcessor::damagedContent_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("extraResources");
    QTest::addColumn<QString>("expectedText");

    // After one good text block come stray numbers, more Q than q, unbalanced brackets and an
    // unfinished dictionary. Only the text before the damage is expected; "More" may or may not be
    // read.
    QTest::newRow("broken operators") << QByteArray("BT /F1 12 Tf 10 10 Td (Good) Tj ET\n1 2 3 4 5 6 7 Q Q Q BT ] ) Tj (More) Tj ET <<< garbage")
                                      << QByteArray() << QString("Good");
    // F9 is not in the resources. The text after it, in a font that exists, must still be read.
    QTest::newRow("missing font") << QByteArray("BT /F9 12 Tf 10 10 Td (Lost) Tj ET BT /F1 12 Tf 10 30 Td (Kept) Tj ET") << QByteArray()
                                  << QString("Kept");
    // Object 5 claims to be a JPEG but holds only its first two bytes and some words. The text
    // after the image must survive.
    QTest::newRow("image that does not decode") << QByteArray("q 10 0 0 10 0 0 cm /Im Do Q BT /F1 12 Tf 10 30 Td (After) Tj ET")
                                                << QByteArray("/XObject << /Im 5 0 R >>") << QString("After");
}

void TestContentProcessor::damagedContent()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, extraResources);
    QFETCH(QString, expectedText);
    // The extra entries go into the page's resources next to the font. Object 5 is in the file for
    // each row, but only the image row refers to it.
    const QByteArray data = tarntest::buildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1"
        " /BaseFont /Helvetica >> >> " + extraResources + " >> >>",
        streamObject("", content),
        streamObject("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                     "\xFF\xD8 this is no JPEG"),
    });
    const PDFDocument document = readDocument(data);
    Recorder recorder(document.getCatalog()->getPage(0), &document, nullptr, nullptr);
    const QList<PDFRenderError> errors = recorder.processContents();
    // Damage must be reported, not passed over in silence, and processing must still come back
    // with its result.
    QVERIFY(!errors.isEmpty());
    // A contained text is enough, since how much of the damaged remainder is read is left open.
    QVERIFY(recorder.characters().contains(expectedText));
}

void TestContentProcessor::concurrentProcessing()
{
    // Pages of one const document processed by several threads at once.
    QList<QByteArray> bodies = { "<< /Type /Catalog /Pages 2 0 R >>", "" };
    QByteArray kids;
    constexpr int PAGES = 24;
    for (int i = 0; i < PAGES; ++i)
    {
        // Each page takes two objects after the catalog and the page tree: page 0 is object 3 with
        // its content in 4, the last page is 49 with 50. The bodies are appended in this same
        // order, which keeps the numbers right.
        const int pageObject = 3 + 2 * i;
        kids += QByteArray::number(pageObject) + " 0 R ";
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents " + QByteArray::number(pageObject + 1) +
                      " 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >> >>";
        bodies << streamObject("", "BT /F1 10 Tf 10 50 Td (Page number " + QByteArray::number(i + 1) + ") Tj ET");
    }
    // Replaces the empty second entry, which held the place of the page tree until the list of its
    // pages was complete.
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(PAGES) + " >>";
    const PDFDocument document = readDocument(tarntest::buildPdf(bodies));
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(PAGES));
    PDFFontCache cache(32, 128);
    cache.setDocument(PDFModifiedDocument(&document, nullptr));

    QList<int> indices;
    // 96 jobs, with each page coming up four times, so that threads also meet on the same page.
    for (int i = 0; i < PAGES * 4; ++i)
    {
        indices << i % PAGES;
    }
    // The document and the cache are shared, while the Recorder, which changes as it runs, belongs
    // to one job. The results come back in the order of indices, which lets the loop below match
    // them by position.
    const QList<QString> texts = QtConcurrent::blockingMapped(indices, [&document, &cache](int index) {
        Recorder recorder(document.getCatalog()->getPage(size_t(index)), &document, &cache, nullptr);
        recorder.processContents();
        return recorder.characters();
    });
    for (int i = 0; i < indices.size(); ++i)
    {
        // The number in the text is the page index plus one, so a mix-up between threads would
        // show as the wrong number.
        QCOMPARE(texts[i], QString("Page number %1").arg(indices[i] + 1));
    }
}

void TestContentProcessor::deviceMatrix()
{
    // Positions follow the page-to-device matrix, for a rotated page too.
    const QByteArray data = tarntest::buildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate 90 /Contents 4 0 R /Resources << /Font << /F1 << /Type /Font"
        " /Subtype /Type1 /BaseFont /Courier >> >> >> >>",
        streamObject("", "BT /F1 10 Tf 10 50 Td (R) Tj ET q 20 0 0 10 100 20 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q"),
    });
    const PDFDocument document = readDocument(data);
    const PDFPage* page = document.getCatalog()->getPage(0);
    // The page is 200 by 100 and turned by 90 degrees, so it is shown 100 wide and 200 high, and
    // the device rectangle has that shape.
    const QTransform matrix = PDFRenderer::createPagePointToDevicePointMatrix(page, QRectF(0, 0, 100, 200));
    Recorder recorder(page, &document, nullptr, nullptr, matrix);
    recorder.processContents();
    // The letter R, then the inline image twice, once before and once after decoding.
    QCOMPARE(recorder.items.size(), size_t(3));
    // The text origin 10, 50 must land where the page matrix puts that point, so the rotation has
    // gone into the character's matrix.
    QCOMPARE(recorder.items[0].matrix.map(QPointF(0, 0)), matrix.map(QPointF(10, 50)));
    // Graphic-state matrices stay in page space; the page matrix is the caller's.
    QCOMPARE(recorder.items[1].matrix, QTransform(20, 0, 0, 10, 100, 20));
    QCOMPARE(recorder.getPagePointToDevicePointMatrix(), matrix);
}

// No GUI application is started: the images and paths handled here are plain QImage and
// QPainterPath values, which do not need one.
QTEST_GUILESS_MAIN(TestContentProcessor)
#include "test_contentprocessor.moc"
