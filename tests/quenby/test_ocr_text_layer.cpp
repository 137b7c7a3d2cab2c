// SPDX-License-Identifier: AGPL-3.0-or-later
// The invisible text layer: its content stream, its font, how it joins a
// page's contents and resources, and a scanned page made searchable.
#include "ocrfixture.h"
#include "ocrjob.h"
#include "ocrtextlayer.h"

#include "pdfcontentnumbers.h"
#include "pdfdocumentbuilder.h"

#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>

#include <cmath>
#include <limits>

using namespace pdfplugin;

namespace
{

OcrWord word(const QString& text, const QRectF& box)
{
    return OcrWord{ text, box, 90.0f };
}

// The default size of 1000 x 1000 goes with the transform (1, 0, 0, -1, 0, 1000) used below, which
// keeps the scale and only flips y.
OcrPageText pageText(std::vector<OcrLine> lines, QSizeF size = QSizeF(1000, 1000))
{
    OcrPageText text;
    text.imageSize = size;
    text.lines = std::move(lines);
    return text;
}

// 612 x 792 points rendered at 300 dpi: image (x, y) to page (0.24 x, 792 - 0.24 y).
QTransform letterAt300()
{
    // 72 points per inch over 300 pixels per inch gives 0.24. The negative factor turns the
    // image's downward y into the page's upward y, so the image point (300, 450) becomes (72,
    // 684).
    return QTransform(0.24, 0, 0, -0.24, 0, 792);
}

// The lines that contain the operator text.
QList<QByteArray> linesWith(const QList<QByteArray>& lines, const QByteArray& text)
{
    QList<QByteArray> result;
    for (const QByteArray& line : lines)
    {
        if (line.contains(text))
        {
            result << line;
        }
    }
    return result;
}

QList<QByteArray> streamLines(const QByteArray& stream)
{
    QList<QByteArray> lines = stream.split('\n');
    // The final line break leaves one empty piece after the split. Only that one is dropped, so a
    // stray blank line at the end would still show up in the counts.
    if (!lines.isEmpty() && lines.back().isEmpty())
    {
        lines.pop_back();
    }
    return lines;
}

// A document of one page with the given page dictionary entries (object 3)
// and further objects from number 4 on.
pdf::PDFDocument onePage(const QByteArray& pageEntries, const QList<QByteArray>& more = {}, const QByteArray& pagesEntries = QByteArray())
{
    // The catalog is object 1, the page tree 2 and the page 3, so the first entry of more becomes
    // object 4. pagesEntries go into the page tree node, from which the page inherits them.
    QList<QByteArray> bodies = { "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 " + pagesEntries + " >>",
                                 "<< /Type /Page /Parent 2 0 R " + pageEntries + " >>" };
    bodies << more;
    return ocrfixture::readBytes(tarntest::buildPdf(bodies));
}

// 2550 x 3300 pixels are a letter page at 300 dpi. Through letterAt300() the word's box becomes 24
// points wide and 12 high, with its lower left corner at (72, 684).
OcrPageText helloText()
{
    OcrLine line;
    line.boundingBox = QRectF(300, 400, 100, 50);
    line.words = { word("Hi", QRectF(300, 400, 100, 50)) };
    return pageText({ line }, QSizeF(2550, 3300));
}

pdf::PDFObjectReference pageReference(const pdf::PDFDocument& document, size_t index = 0)
{
    return document.getCatalog()->getPage(index)->getPageReference();
}

// Accepts a direct dictionary as well as a reference, and looks it up in the builder, so changes
// made by addTextLayer are visible where the source document would still show the old state.
const pdf::PDFDictionary* dictionaryOf(const pdf::PDFDocumentBuilder& builder, const pdf::PDFObject& object)
{
    return builder.getDictionaryFromObject(object);
}

// The "Contents" of the page as the object numbers its array refers to.
QList<pdf::PDFInteger> contentNumbers(const pdf::PDFDocumentBuilder& builder, pdf::PDFObjectReference page)
{
    // Contents that are not an array give an empty list, and an array item that is not a reference
    // shows up as -1, so either makes a comparison fail.
    QList<pdf::PDFInteger> numbers;
    const pdf::PDFObject contents = dictionaryOf(builder, builder.getObject(page))->get("Contents");
    if (contents.isArray())
    {
        for (const pdf::PDFObject& item : *contents.getArray())
        {
            numbers << (item.isReference() ? item.getReference().objectNumber : -1);
        }
    }
    return numbers;
}

// Builds the reference with generation 0 and returns the decoded bytes. An object that is no
// stream gives empty data.
QByteArray streamData(const pdf::PDFDocumentBuilder& builder, pdf::PDFInteger number)
{
    const pdf::PDFObject object = builder.getObject(pdf::PDFObjectReference(number, 0));
    return object.isStream() ? builder.getStorage().getDecodedStream(object.getStream()) : QByteArray();
}

}   // namespace

// The tests go from the outside in: first the text of single streams, then changes to a builder
// holding a small document, last a scanned page that is recognised, written and read back by other
// programs. Each slot ending in _data supplies the rows for the slot of the same name.
class TestOcrTextLayer : public QObject
{
    Q_OBJECT

private slots:
    void formatsNumbers_data();
    void formatsNumbers();
    void writesWordOfTheExample();
    void wordsOfOneLineReachTheirNeighbours();
    void leavesOutWordsWithoutTextOrWidth();
    void writesCodeUnitsOutsideTheBasicPlane();
    void mapsEveryCodeToItself();
    void writesFont_data();
    void writesFont();
    void wrapsPreviousContents_data();
    void wrapsPreviousContents();
    void choosesFreeResourceName_data();
    void choosesFreeResourceName();
    void copiesInheritedAndSharedResources();
    void sharesOneFontPerRun();
    void refusesWhatItCannotWrite();
    void readsPageGeometry_data();
    void readsPageGeometry();
    void scannedPageBecomesSearchable();
};

void TestOcrTextLayer::formatsNumbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("whole") << 12.0 << QByteArray("12");
    QTest::newRow("half") << 0.5 << QByteArray("0.5");
    // Four decimals at most, rounded and without trailing zeros.
    QTest::newRow("third") << 1.0 / 3.0 << QByteArray("0.3333");
    QTest::newRow("two thirds") << 2.0 / 3.0 << QByteArray("0.6667");
    // Rounds to zero and must lose its sign too, or the stream would contain "-0".
    QTest::newRow("tiny negative") << -0.00001 << QByteArray("0");
    QTest::newRow("negative") << -1.25 << QByteArray("-1.25");
    QTest::newRow("rounds up to whole") << 99.99999 << QByteArray("100");
    // PDF has no notation for NaN or infinity, so both are written as 0 and the stream stays
    // readable.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << QByteArray("0");
    QTest::newRow("infinite") << -std::numeric_limits<double>::infinity() << QByteArray("0");
}

void TestOcrTextLayer::formatsNumbers()
{
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    QCOMPARE(pdf::formatContentNumber(value), text);
}

void TestOcrTextLayer::writesWordOfTheExample()
{
    const QByteArray stream = OcrTextLayer::createContentStream(helloText(), letterAt300(), "PDFTarnOCR");
    // The box gives position (72, 684) and font size 12. Two codes of half an em are 2 * 0.5 * 12
    // = 12 points wide, while the box is 24, hence the 200 percent stretch. Render mode 3 draws
    // nothing, and the hex string holds the UTF-16 codes of H and i.
    QCOMPARE(stream, QByteArray("q\nBT\n3 Tr\n/PDFTarnOCR 12 Tf\n200 Tz\n1 0 0 1 72 684 Tm\n<00480069> Tj\nET\nQ\n"));
}

void TestOcrTextLayer::wordsOfOneLineReachTheirNeighbours()
{
    OcrLine line;
    line.boundingBox = QRectF(100, 100, 160, 40);
    line.words = { word("ab", QRectF(100, 100, 50, 40)), word("cd", QRectF(200, 100, 60, 40)) };
    // The flip puts the bottom edge at 1000 - 140 = 860, the y of both text matrices expected
    // below.
    const QList<QByteArray> lines = streamLines(OcrTextLayer::createContentStream(pageText({ line }), QTransform(1, 0, 0, -1, 0, 1000), "F"));

    // One size for both words; the first, with its space, spans up to the second.
    QCOMPARE(linesWith(lines, " Tf").size(), 1);
    QCOMPARE(linesWith(lines, " Tf").front(), QByteArray("/F 40 Tf"));
    // "ab" and its space are three codes of 0.5 * 40, so 60 wide, and have to fill the 100 from
    // one word's left edge to the next: 166.6667 percent. The last word has no space and fills its
    // own box: 60 / 40 = 150 percent.
    QCOMPARE(linesWith(lines, " Tz"), (QList<QByteArray>{ "166.6667 Tz", "150 Tz" }));
    QCOMPARE(linesWith(lines, " Tm"), (QList<QByteArray>{ "1 0 0 1 100 860 Tm", "1 0 0 1 200 860 Tm" }));
    QCOMPARE(linesWith(lines, " Tj"), (QList<QByteArray>{ "<006100620020> Tj", "<00630064> Tj" }));
}

void TestOcrTextLayer::leavesOutWordsWithoutTextOrWidth()
{
    OcrLine line;
    line.boundingBox = QRectF(0, 0, 300, 40);
    // The first word is only a tab and a no-break space, the last has no width; both must go. With
    // no width there is also no sensible stretch to compute.
    line.words = { word(QString::fromUtf8("\t\u00a0"), QRectF(0, 0, 50, 40)), word("kept", QRectF(60, 0, 50, 40)),
                   word("flat", QRectF(120, 0, 0, 40)) };
    OcrLine empty;
    empty.boundingBox = QRectF(0, 100, 300, 40);
    // The only word of this line is a control code, so the whole line must leave no text behind.
    empty.words = { word(QString(QChar(0x7)), QRectF(0, 100, 50, 40)) };
    const QList<QByteArray> lines =
        streamLines(OcrTextLayer::createContentStream(pageText({ line, empty }), QTransform(1, 0, 0, -1, 0, 1000), "F"));
    // "kept" is the only kept word, so it is also the last: no space after it.
    QCOMPARE(linesWith(lines, " Tj"), (QList<QByteArray>{ "<006B006500700074> Tj" }));
}

void TestOcrTextLayer::writesCodeUnitsOutsideTheBasicPlane()
{
    OcrLine line;
    line.boundingBox = QRectF(0, 0, 100, 40);
    line.words = { word(QString::fromUtf8("a\U0001D11E"), QRectF(0, 0, 100, 40)) };
    // The identity transform is enough, as only the codes are compared and the position doesn't
    // matter.
    const QByteArray stream = OcrTextLayer::createContentStream(pageText({ line }), QTransform(), "F");
    // U+1D11E less 0x10000 is 0xD11E. Its upper ten bits, 0x34, give D834 and its lower ten,
    // 0x11E, give DD1E. The two units are written as two separate codes.
    QVERIFY2(stream.contains("<0061D834DD1E> Tj\n"), stream.constData());
}

void TestOcrTextLayer::mapsEveryCodeToItself()
{
    const QByteArray cmap = OcrTextLayer::createToUnicodeCMap();
    QVERIFY(cmap.endsWith("end\nend\n"));
    const QList<QByteArray> lines = streamLines(cmap);
    QCOMPARE(lines.size(), 275);
    int headerBytes = 0;
    for (int i = 0; i < 9; ++i)
    {
        // streamLines removed the line breaks, so each line counts one byte more.
        headerBytes += int(lines[i].size()) + 1;
    }
    QCOMPARE(headerBytes, 238);
    // A block may hold at most 100 ranges, so the 256 ranges are split into 100, 100 and 56. There
    // is one range per high byte because within a range only the low byte of the code may change.
    QCOMPARE(linesWith(lines, "beginbfrange"), (QList<QByteArray>{ "100 beginbfrange", "100 beginbfrange", "56 beginbfrange" }));
    QVERIFY(lines.contains("<0000> <00FF> <0000>"));
    QVERIFY(lines.contains("<0A00> <0AFF> <0A00>"));
    QVERIFY(lines.contains("<FF00> <FFFF> <FF00>"));
}

void TestOcrTextLayer::writesFont_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::newRow("no program") << QByteArray();
    // The test only compares these bytes and never reads them as a font, so a filler does.
    QTest::newRow("program") << QByteArray(572, 'x');
}

void TestOcrTextLayer::writesFont()
{
    QFETCH(QByteArray, program);
    const pdf::PDFDocument document = onePage("/MediaBox [0 0 612 792]");
    pdf::PDFDocumentBuilder builder(&document);
    const pdf::PDFInteger before = builder.getStorage().getObjectCount();
    const pdf::PDFObjectReference font = OcrTextLayer::createFont(&builder, program);
    // Embedding a program adds two objects, the font file and the stream that maps codes to
    // glyphs.
    QCOMPARE(builder.getStorage().getObjectCount() - before, program.isEmpty() ? 4 : 6);

    const pdf::PDFDictionary* type0 = dictionaryOf(builder, builder.getObject(font));
    QVERIFY(type0);
    QCOMPARE(type0->get("Subtype").getString(), QByteArray("Type0"));
    QCOMPARE(type0->get("Encoding").getString(), QByteArray("Identity-H"));
    QCOMPARE(type0->get("BaseFont").getString(), QByteArray("GlyphLessFont"));
    QCOMPARE(streamData(builder, type0->get("ToUnicode").getReference().objectNumber), OcrTextLayer::createToUnicodeCMap());

    const pdf::PDFDictionary* descendant = dictionaryOf(builder, type0->get("DescendantFonts").getArray()->getItem(0));
    QVERIFY(descendant);
    QCOMPARE(descendant->get("Subtype").getString(), QByteArray("CIDFontType2"));
    // 500 thousandths of an em for every code. The stretch values expected in the content stream
    // tests rest on this half em, so the two must change together.
    QCOMPARE(descendant->get("DW").getInteger(), 500);
    const pdf::PDFDictionary* descriptor = dictionaryOf(builder, descendant->get("FontDescriptor"));
    QVERIFY(descriptor);
    // In a PDF font descriptor this is fixed pitch (1) plus symbolic (4).
    QCOMPARE(descriptor->get("Flags").getInteger(), 5);
    QCOMPARE(descriptor->hasKey("FontFile2"), !program.isEmpty());

    const pdf::PDFObject map = descendant->get("CIDToGIDMap");
    if (program.isEmpty())
    {
        // Without an embedded program there is no stream for the map, just the predefined name.
        QCOMPARE(map.getString(), QByteArray("Identity"));
        return;
    }
    const pdf::PDFObject file = builder.getObject(descriptor->get("FontFile2"));
    // Length1 is the size of the program before compression, Length the number of bytes stored in
    // the file. The two differ as soon as the stream is compressed.
    QCOMPARE(file.getStream()->getDictionary()->get("Length1").getInteger(), program.size());
    QCOMPARE(file.getStream()->getDictionary()->get("Length").getInteger(), file.getStream()->getContent()->size());
    QCOMPARE(streamData(builder, descriptor->get("FontFile2").getReference().objectNumber), program);
    const QByteArray glyphs = streamData(builder, map.getReference().objectNumber);
    // Two bytes for each of the 65536 codes.
    QCOMPARE(glyphs.size(), 131072);
    QByteArray expected;
    for (int i = 0; i < 65536; ++i)
    {
        // The length has to be given, because the text starts with a zero byte and would otherwise
        // be taken as empty. High byte first, the pair is glyph 1, so every code shows the same
        // glyph.
        expected += QByteArray("\x00\x01", 2);
    }
    QCOMPARE(glyphs, expected);
}

void TestOcrTextLayer::wrapsPreviousContents_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QList<QByteArray>>("expected");   // data of the new Contents streams
    const QList<QByteArray> objects4and5 = { "<< /Length 3 >>\nstream\nold\nendstream", "<< /Length 4 >>\nstream\nold2\nendstream" };
    QTest::newRow("none") << QByteArray() << QList<QByteArray>{ "layer" };
    // The old content goes between q and Q, each in a stream of its own. Whatever it does to the
    // graphics state, such as scaling the page, is undone before the layer starts and can't shift
    // the text.
    QTest::newRow("one stream") << QByteArray("/Contents 4 0 R") << QList<QByteArray>{ "q\n", "old", "Q\n", "layer" };
    QTest::newRow("array of two") << QByteArray("/Contents [4 0 R 5 0 R]") << QList<QByteArray>{ "q\n", "old", "old2", "Q\n", "layer" };
    QTest::newRow("array through a reference") << QByteArray("/Contents 6 0 R") << QList<QByteArray>{ "q\n", "old", "old2", "Q\n", "layer" };
    // Object 7 lists object 4 and itself. Reading it must come to an end and keep only the real
    // stream.
    QTest::newRow("array that holds itself") << QByteArray("/Contents 7 0 R") << QList<QByteArray>{ "q\n", "old", "Q\n", "layer" };
    // A number is no content, so nothing is left to wrap and the result equals that of a page
    // without contents.
    QTest::newRow("no stream") << QByteArray("/Contents 12") << QList<QByteArray>{ "layer" };
}

void TestOcrTextLayer::wrapsPreviousContents()
{
    QFETCH(QByteArray, contents);
    QFETCH(QList<QByteArray>, expected);
    // The further objects are numbered from 4: streams 4 and 5, then array 6 with both streams and
    // array 7 with the loop.
    const pdf::PDFDocument document = onePage("/MediaBox [0 0 612 792] " + contents,
                                              { "<< /Length 3 >>\nstream\nold\nendstream", "<< /Length 4 >>\nstream\nold2\nendstream",
                                                "[4 0 R 5 0 R]", "[4 0 R 7 0 R]" });
    pdf::PDFDocumentBuilder builder(&document);
    pdf::PDFObjectReference font;
    QVERIFY(OcrTextLayer::addTextLayer(&builder, pageReference(document), helloText(), letterAt300(), &font, QByteArray()));

    QList<QByteArray> data;
    for (const pdf::PDFInteger number : contentNumbers(builder, pageReference(document)))
    {
        const QByteArray bytes = streamData(builder, number);
        // The layer's exact text is tested elsewhere, so here it is reduced to a label known by
        // its first lines.
        data << (bytes.startsWith("q\nBT\n3 Tr") ? QByteArray("layer") : bytes);
    }
    QCOMPARE(data, expected);
    // The old streams are referred to, not copied.
    if (contents == "/Contents 4 0 R")
    {
        // Index 0 is the stream with q, so the old stream comes second and keeps its object
        // number.
        QCOMPARE(contentNumbers(builder, pageReference(document))[1], 4);
    }
}

void TestOcrTextLayer::choosesFreeResourceName_data()
{
    QTest::addColumn<QByteArray>("fonts");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("no fonts") << QByteArray() << QByteArray("PDFTarnOCR");
    QTest::newRow("other font") << QByteArray("/F1 4 0 R") << QByteArray("PDFTarnOCR");
    QTest::newRow("taken") << QByteArray("/PDFTarnOCR 4 0 R") << QByteArray("PDFTarnOCR1");
    // The search counts up from 1 until a name is free.
    QTest::newRow("both taken") << QByteArray("/PDFTarnOCR 4 0 R /PDFTarnOCR1 4 0 R") << QByteArray("PDFTarnOCR2");
}

void TestOcrTextLayer::choosesFreeResourceName()
{
    QFETCH(QByteArray, fonts);
    QFETCH(QByteArray, name);
    // Object 4 is the font that all the given names refer to. In the first row the font dictionary
    // exists but is empty.
    const pdf::PDFDocument document = onePage("/MediaBox [0 0 612 792] /Resources << /Font << " + fonts + " >> >>",
                                              { "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" });
    pdf::PDFDocumentBuilder builder(&document);
    pdf::PDFObjectReference font;
    QVERIFY(OcrTextLayer::addTextLayer(&builder, pageReference(document), helloText(), letterAt300(), &font, QByteArray()));

    const pdf::PDFDictionary* page = dictionaryOf(builder, builder.getObject(pageReference(document)));
    const pdf::PDFDictionary* fontDictionary = dictionaryOf(builder, dictionaryOf(builder, page->get("Resources"))->get("Font"));
    // The name in the resources and the name in the stream, checked at the end, have to agree. If
    // they differed, the layer would select a missing font or one of the page's own.
    QCOMPARE(fontDictionary->get(name).getReference(), font);
    if (fonts.contains("F1"))
    {
        // Adding the layer's font must keep the fonts the old content uses.
        QVERIFY(fontDictionary->hasKey("F1"));
    }
    const QList<pdf::PDFInteger> contents = contentNumbers(builder, pageReference(document));
    QVERIFY(streamData(builder, contents.back()).contains("/" + name + " 12 Tf\n"));
}

void TestOcrTextLayer::copiesInheritedAndSharedResources()
{
    // Page 3 inherits the resources of the page tree; page 4 refers to object 6, shared with page 5.
    const QByteArray bytes = tarntest::buildPdf(
        { "<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> >>",
          "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R /Resources 6 0 R >>",
          "<< /Type /Page /Parent 2 0 R /Resources 6 0 R >>", "<< /Font << /F2 7 0 R >> >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" });
    const pdf::PDFDocument document = ocrfixture::readBytes(bytes);
    pdf::PDFDocumentBuilder builder(&document);
    // Snapshots from before the change, compared at the end to show that neither shared object was
    // touched.
    const pdf::PDFObject treeBefore = builder.getObject(pdf::PDFObjectReference(2, 0));
    const pdf::PDFObject sharedBefore = builder.getObject(pdf::PDFObjectReference(6, 0));

    pdf::PDFObjectReference font;
    QVERIFY(OcrTextLayer::addTextLayer(&builder, pageReference(document, 0), helloText(), letterAt300(), &font, QByteArray()));
    // The font written for the first page is passed on, so both pages end up with the same
    // reference.
    QVERIFY(OcrTextLayer::addTextLayer(&builder, pageReference(document, 1), helloText(), letterAt300(), &font, QByteArray()));

    for (size_t index : { size_t(0), size_t(1) })
    {
        const pdf::PDFDictionary* page = dictionaryOf(builder, builder.getObject(pageReference(document, index)));
        // Looked at without resolving: each page must now hold its own resources directly. The
        // fonts it had before have to be in that copy, or the old content would lose them.
        QVERIFY(page->get("Resources").isDictionary());
        const pdf::PDFDictionary* fonts = dictionaryOf(builder, page->get("Resources").getDictionary()->get("Font"));
        QVERIFY(fonts->hasKey(index == 0 ? "F1" : "F2"));
        QCOMPARE(fonts->get("PDFTarnOCR").getReference(), font);
    }
    QCOMPARE(builder.getObject(pdf::PDFObjectReference(2, 0)), treeBefore);
    QCOMPARE(builder.getObject(pdf::PDFObjectReference(6, 0)), sharedBefore);
    // The third page was not given a layer and still refers to the shared object. Writing the font
    // into object 6 or the page tree would have changed this page as well.
    QCOMPARE(dictionaryOf(builder, builder.getObject(pageReference(document, 2)))->get("Resources").getReference().objectNumber, 6);
}

void TestOcrTextLayer::sharesOneFontPerRun()
{
    const pdf::PDFDocument document = onePage("/MediaBox [0 0 612 792]");
    pdf::PDFDocumentBuilder builder(&document);
    pdf::PDFObjectReference font;
    QVERIFY(OcrTextLayer::addTextLayer(&builder, pageReference(document), helloText(), letterAt300(), &font, QByteArray()));
    // The reference belongs to the caller: invalid on the first call, which fills it in, and read
    // by each later call of the run.
    const pdf::PDFObjectReference first = font;
    QVERIFY(first.isValid());
    const pdf::PDFInteger objects = builder.getStorage().getObjectCount();
    // The same page again in the same run: the font is reused, the name is not.
    QVERIFY(OcrTextLayer::addTextLayer(&builder, pageReference(document), helloText(), letterAt300(), &font, QByteArray()));
    QCOMPARE(font, first);
    QCOMPARE(builder.getStorage().getObjectCount() - objects, 3);   // q, Q and the layer
    const pdf::PDFDictionary* page = dictionaryOf(builder, builder.getObject(pageReference(document)));
    const pdf::PDFDictionary* fonts = dictionaryOf(builder, dictionaryOf(builder, page->get("Resources"))->get("Font"));
    // The first call already took the plain name on this page. The second doesn't check that it
    // stands for the same font and takes the next free one.
    QCOMPARE(fonts->get("PDFTarnOCR1").getReference(), first);

    // A new run starts with no font and writes its own.
    pdf::PDFObjectReference secondRun;
    // Reuse depends only on the reference passed in, not on a search for an equal font in the
    // document.
    QVERIFY(OcrTextLayer::addTextLayer(&builder, pageReference(document), helloText(), letterAt300(), &secondRun, QByteArray()));
    QVERIFY(secondRun != first);
}

void TestOcrTextLayer::refusesWhatItCannotWrite()
{
    const pdf::PDFDocument document = onePage("/MediaBox [0 0 612 792]");
    pdf::PDFDocumentBuilder builder(&document);
    // The page and the object count from before, so that the end of the test can show that no
    // refused call wrote anything.
    const pdf::PDFObject pageBefore = builder.getObject(pageReference(document));
    const pdf::PDFInteger objects = builder.getStorage().getObjectCount();

    OcrLine unprintable;
    unprintable.boundingBox = QRectF(0, 0, 100, 40);
    unprintable.words = { word(" \t", QRectF(0, 0, 100, 40)) };
    pdf::PDFObjectReference font;
    QVERIFY(!OcrTextLayer::addTextLayer(&builder, pageReference(document), pageText({ unprintable }), letterAt300(), &font, QByteArray()));
    // This matrix maps every point to the origin, so no word would have any width or height.
    QVERIFY(!OcrTextLayer::addTextLayer(&builder, pageReference(document), helloText(), QTransform(0, 0, 0, 0, 0, 0), &font, QByteArray()));
    // The document has no object 99.
    QVERIFY(!OcrTextLayer::addTextLayer(&builder, pdf::PDFObjectReference(99, 0), helloText(), letterAt300(), &font, QByteArray()));
    QVERIFY(!OcrTextLayer::addTextLayer(&builder, pageReference(document), helloText(), letterAt300(), nullptr, QByteArray()));
    QVERIFY(!OcrTextLayer::addTextLayer(nullptr, pageReference(document), helloText(), letterAt300(), &font, QByteArray()));
    OcrPageText negative = helloText();
    // The form without a transform derives one from the image size, and a negative width allows
    // none.
    negative.imageSize = QSizeF(-1, 100);
    QVERIFY(!OcrTextLayer::addTextLayer(&builder, pageReference(document), negative, &font, QByteArray()));

    // The font must not be written before all checks have passed. Otherwise a refused page would
    // leave unused objects and a valid reference behind.
    QVERIFY(!font.isValid());
    QCOMPARE(builder.getStorage().getObjectCount(), objects);
    QCOMPARE(builder.getObject(pageReference(document)), pageBefore);
}

void TestOcrTextLayer::readsPageGeometry_data()
{
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QRectF>("box");
    // In quarter turns, the numeric value of pdf::PageRotation.
    QTest::addColumn<int>("rotation");
    const QRectF letter(0, 0, 612, 792);
    QTest::newRow("plain") << QByteArray("/MediaBox [0 0 612 792]") << true << letter << 0;
    QTest::newRow("corners swapped") << QByteArray("/MediaBox [612 792 0 0]") << true << letter << 0;
    // The array holds two corners, not a size: the width is 100 - 10.5 = 89.5 and the height
    // 200.25 - 20 = 180.25.
    QTest::newRow("reals") << QByteArray("/MediaBox [10.5 20 100 200.25]") << true << QRectF(10.5, 20, 89.5, 180.25) << 0;
    QTest::newRow("three numbers") << QByteArray("/MediaBox [0 0 612]") << false << QRectF() << 0;
    QTest::newRow("zero width") << QByteArray("/MediaBox [0 0 0 792]") << false << QRectF() << 0;
    QTest::newRow("name inside") << QByteArray("/MediaBox [0 0 /W 792]") << false << QRectF() << 0;
    QTest::newRow("quarter") << QByteArray("/MediaBox [0 0 612 792] /Rotate 90") << true << letter << 1;
    // Angles are taken round the full circle: -90 + 360 = 270, which is three quarter turns. In
    // the same way 450 becomes 90 and 540 becomes 180.
    QTest::newRow("minus quarter") << QByteArray("/MediaBox [0 0 612 792] /Rotate -90") << true << letter << 3;
    QTest::newRow("450") << QByteArray("/MediaBox [0 0 612 792] /Rotate 450") << true << letter << 1;
    QTest::newRow("540") << QByteArray("/MediaBox [0 0 612 792] /Rotate 540") << true << letter << 2;
    // Not a multiple of 90, so the page counts as unturned but stays usable.
    QTest::newRow("45") << QByteArray("/MediaBox [0 0 612 792] /Rotate 45") << true << letter << 0;
    // Only an integer is accepted as rotation; the real number is ignored although its value would
    // fit.
    QTest::newRow("real 90") << QByteArray("/MediaBox [0 0 612 792] /Rotate 90.0") << true << letter << 0;
    // With no entries of its own the page takes box and rotation from the page tree, where the
    // test puts 180 degrees.
    QTest::newRow("inherited") << QByteArray() << true << QRectF(0, 0, 300, 400) << 2;
}

void TestOcrTextLayer::readsPageGeometry()
{
    QFETCH(QByteArray, entries);
    QFETCH(bool, usable);
    QFETCH(QRectF, box);
    QFETCH(int, rotation);
    const pdf::PDFDocument document = onePage(entries, {}, entries.isEmpty() ? QByteArray("/MediaBox [0 0 300 400] /Rotate 180") : QByteArray());
    pdf::PDFDocumentBuilder builder(&document);
    const pdf::PDFObjectReference page(3, 0);
    // Start values that no row expects in the box show both that success writes it and that
    // failure leaves it alone.
    QRectF readBox(1, 2, 3, 4);
    pdf::PageRotation readRotation = pdf::PageRotation::Rotate270;
    QCOMPARE(OcrTextLayer::readPageGeometry(&builder.getStorage(), page, &readBox, &readRotation), usable);
    if (!usable)
    {
        QCOMPARE(readBox, QRectF(1, 2, 3, 4));
        return;
    }
    QCOMPARE(readBox, box);
    QCOMPARE(int(readRotation), rotation);

    // The five-argument form maps an image of the turned page onto that page.
    const QSizeF turned = rotation % 2 ? box.size().transposed() : box.size();
    // The image has two pixels per point. For a letter page turned by a quarter it measures 1584 x
    // 1224 pixels and must still map onto 612 x 792 points.
    const QTransform toPage = OcrTextLayer::createImageToPageTransform(box, readRotation, turned * 2);
    const QRectF covered = toPage.mapRect(QRectF(QPointF(0, 0), turned * 2));
    // Page y grows upwards, so bottom() of the mapped rectangle is the upper edge of the page. The
    // small tolerance is for rounding in the transform.
    QVERIFY2(std::abs(covered.left() - box.left()) < 1e-9 && std::abs(covered.bottom() - box.bottom()) < 1e-9 &&
                 std::abs(covered.width() - box.width()) < 1e-9,
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(covered.x()).arg(covered.y()).arg(covered.width()).arg(covered.height())));
}

void TestOcrTextLayer::scannedPageBecomesSearchable()
{
    qunsetenv("TESSDATA_PREFIX");
    if (!OcrEngine::getAvailableLanguages().contains("eng"))
    {
        QSKIP("Tesseract's English data is not installed");
    }
    for (const char* program : { "qpdf", "pdftotext", "pdftoppm" })
    {
        if (!tarntest::hasProgram(program))
        {
            QSKIP("qpdf and poppler's tools are needed");
        }
    }

    // Filled with the words drawn on each page and their places, against which the extracted text
    // is checked later.
    std::vector<std::vector<ocrfixture::PlacedWord>> placed;
    const QByteArray original = ocrfixture::scannedDocument({ { ocrfixture::FIRST_PAGE } }, &placed);
    const pdf::PDFDocument document = ocrfixture::readBytes(original);
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(1));

    OcrJob::Settings settings;
    settings.pages = { 0 };
    OcrJob job(document, settings);
    // Called directly, so the results are complete when it returns and can be read on the next
    // lines.
    job.run();
    QVERIFY2(job.errorMessage.isEmpty(), qPrintable(job.errorMessage));
    QCOMPARE(job.results.size(), size_t(1));

    pdf::PDFDocumentModifier modifier(&document);
    pdf::PDFObjectReference font;
    QVERIFY(OcrTextLayer::addTextLayer(modifier.getBuilder(), pageReference(document), job.results[0].text,
                                       job.results[0].imageToPageTransform, &font, OcrEngine::getGlyphLessFontProgram()));
    modifier.addFlag(pdf::PDFModifiedDocument::Reset);
    // The layer has to be added through the modifier's builder before this call; getDocument() is
    // read only after it.
    QVERIFY(modifier.finalize());

    // Numbers of the layer: at most four decimals, never "-0".
    const QList<pdf::PDFInteger> contents = contentNumbers(*modifier.getBuilder(), pageReference(document));
    // The layer is the last of the page's content streams, so that it follows the Q closing the
    // old content.
    const QByteArray layer = streamData(*modifier.getBuilder(), contents.back());
    QVERIFY(layer.startsWith("q\nBT\n3 Tr\n"));
    // Operators, the font name and the hex strings in angle brackets don't match, so only operands
    // are examined.
    const QRegularExpression number("^-?[0-9]+(\\.[0-9]+)?$");
    for (const QByteArray& token : layer.simplified().split(' '))
    {
        if (number.match(QString::fromLatin1(token)).hasMatch())
        {
            // The characters after the point are counted: "166.6667" has 8 - 3 - 1 = 4 and passes.
            QVERIFY2(token != "-0" && (!token.contains('.') || token.size() - token.indexOf('.') - 1 <= 4), token.constData());
            QVERIFY2(!token.contains('.') || !token.endsWith('0'), token.constData());
        }
    }

    const QString dir = tarntest::makeScratchDir("quenby-text-layer");
    const QString before = dir + "/before.pdf";
    const QString after = dir + "/after.pdf";
    QVERIFY(tarntest::writeFile(before, original));
    QVERIFY(tarntest::writeFile(after, ocrfixture::writeBytes(*modifier.getDocument())));
    QString check;
    QVERIFY2(tarntest::qpdfCheck(after, &check), qPrintable(check));

    // Every drawn word is found, about where it was drawn.
    const tarntest::ProcessResult bbox = tarntest::runProcess("pdftotext", { "-bbox", after, "-" });
    QCOMPARE(bbox.exitCode, 0);
    const QRegularExpression wordPattern("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    std::vector<ocrfixture::PlacedWord> found;
    for (auto it = wordPattern.globalMatch(QString::fromUtf8(bbox.standardOutput)); it.hasNext();)
    {
        const QRegularExpressionMatch match = it.next();
        found.push_back({ match.captured(5), QRectF(QPointF(match.captured(1).toDouble(), match.captured(2).toDouble()),
                                                    QPointF(match.captured(3).toDouble(), match.captured(4).toDouble())) });
    }
    // Comes before the loop, so that index i is valid in both lists. Words are compared in order,
    // which makes the reading order part of the test.
    QCOMPARE(found.size(), placed[0].size());
    for (size_t i = 0; i < found.size(); ++i)
    {
        const ocrfixture::PlacedWord& drawn = placed[0][i];
        QCOMPARE(found[i].text, drawn.text);
        const QPointF offset = found[i].box.center() - drawn.box.center();
        QVERIFY2(std::abs(offset.x()) < 4 && std::abs(offset.y()) < 4,
                 qPrintable(QStringLiteral("%1 is off by %2, %3").arg(drawn.text).arg(offset.x()).arg(offset.y())));
        // The upper limit is the wider one because a word is stretched together with its space to
        // reach the next word. In the two-word example above, "ab" gets two thirds of 100, about
        // 67, for a box of 50.
        QVERIFY2(found[i].box.width() > drawn.box.width() * 0.8 && found[i].box.width() < drawn.box.width() * 1.6,
                 qPrintable(drawn.text));
    }

    // The page looks as it did: the text is invisible.
    auto render = [&dir](const QString& path, const QString& name) {
        const tarntest::ProcessResult result = tarntest::runProcess("pdftoppm", { "-r", "50", "-gray", "-singlefile", path, dir + "/" + name });
        return result.exitCode == 0 ? QImage(dir + "/" + name + ".pgm") : QImage();
    };
    const QImage pictureBefore = render(before, "before");
    const QImage pictureAfter = render(after, "after");
    QVERIFY(!pictureBefore.isNull());
    QCOMPARE(pictureAfter.size(), pictureBefore.size());
    // Compares every pixel, so even one faint glyph of the layer would fail.
    QVERIFY(pictureAfter == pictureBefore);
}

QTEST_MAIN(TestOcrTextLayer)
#include "test_ocr_text_layer.moc"
