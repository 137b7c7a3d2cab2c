// SPDX-License-Identifier: AGPL-3.0-or-later
// The document sanitizer: each kind of content removed on its own and all
// together, the rest left, the written result checked with qpdf and pdftotext.
#include "pdfdocumentsanitizer.h"
#include "pdfdocumentwriter.h"
#include "testutils.h"

#include <QtGui/QImage>
#include <QtTest/QtTest>

using namespace pdf;
using namespace tarntest;

namespace
{

// Builds a stream object body. The Length is taken from the data itself, so content can be edited
// without keeping a number in step; the line break before endstream is not counted in it.
QByteArray stream(const QByteArray& entries, const QByteArray& data)
{
    return "<< " + entries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// One page with every kind of content the sanitizer knows, and a link that
// must survive everything.
QByteArray makeFixture()
{
    // Both strings use the same font and size; the second is hidden by "3 Tr" alone, the text
    // rendering mode that neither fills nor strokes. Each string is one unbroken literal, so tests
    // can search the content for it.
    const QByteArray content = "BT /F1 12 Tf 20 200 Td (Visible words) Tj ET\nBT 3 Tr /F1 12 Tf 20 100 Td (Hidden words) Tj ET\n";
    // The position in this list is the object number: the fourth entry is the "4 0 R" the page
    // names as Contents, the last one the "17 0 R" of the trailer's Info. Inserting an entry in
    // the middle shifts the later references. Both file specifications, 13 and 14, point to the
    // same embedded file 15, so it becomes unused once the name tree entry and the FileAttachment
    // annotation are both gone.
    return buildPdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /PageMode /UseOutlines /Metadata 12 0 R"
            " /Names << /EmbeddedFiles << /Names [(a.txt) 13 0 R] >> >>"
            " /PieceInfo << /SearchIndex << /LastModified (D:20260101000000Z) /Private (index) >> >>"
            " /PageLabels << /Nums [0 << /S /r >>] >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R"
            " /Annots [6 0 R 7 0 R 8 0 R 9 0 R] /Thumb 16 0 R >>",
            stream("", content),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (A comment) /Popup 7 0 R >>",
            "<< /Type /Annot /Subtype /Popup /Rect [30 30 130 90] /Parent 6 0 R >>",
            "<< /Type /Annot /Subtype /Link /Rect [20 190 120 215] /Border [0 0 0] /A << /S /URI /URI (https://example.org/) >> >>",
            "<< /Type /Annot /Subtype /FileAttachment /Rect [250 250 270 270] /FS 14 0 R >>",
            "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>",
            "<< /Title (Chapter) /Parent 10 0 R /Dest [3 0 R /Fit] >>",
            stream("/Type /Metadata /Subtype /XML", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>"),
            "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 15 0 R >> >>",
            "<< /Type /Filespec /F (b.txt) /UF (b.txt) /EF << /F 15 0 R >> >>",
            stream("/Type /EmbeddedFile", "attached text"),
            stream("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80"),
            "<< /Title (Secret title) /Author (Someone) >>",
        },
        "/Info 17 0 R");
}

// Returns the raw catalog dictionary rather than the parsed catalog, so that the tests can ask
// which keys are really there. The pointer belongs to the document's storage and must not outlive
// it.
const PDFDictionary* catalog(const PDFDocument& document)
{
    return document.getStorage().getDictionaryFromObject(document.getCatalog()->getCatalogObject());
}

// Looks the first page up by reference in the storage, again to reach its raw keys. The document
// needs at least one page.
const PDFDictionary* page(const PDFDocument& document)
{
    return document.getStorage().getDictionaryFromObject(PDFObject::createReference(document.getCatalog()->getPage(0)->getPageReference()));
}

// Lists the Subtype of each annotation on the first page, in page order. A page whose Annots gives
// no array yields an empty list, which callers read as "no annotations". The entries themselves
// are expected to be dictionaries.
QList<QByteArray> annotationSubtypes(const PDFDocument& document)
{
    QList<QByteArray> subtypes;
    const PDFObjectStorage& storage = document.getStorage();
    if (const PDFArray* annots = storage.getObject(page(document)->get("Annots")).getArray())
    {
        for (const PDFObject& item : *annots)
            subtypes << storage.getDictionaryFromObject(item)->get("Subtype").getString();
    }
    return subtypes;
}

// Joins the decoded content streams of the first page. Decoding first lets the same text search
// work on a document in memory and on one read back from disk.
QByteArray pageContent(const PDFDocument& document)
{
    QByteArray content;
    for (const PDFObject& object : document.getCatalog()->getPage(0)->getContentStreams(document.getStorage()))
        content += document.getStorage().getDecodedStream(document.getStorage().getObject(object).getStream());
    return content;
}

// The kinds still in the document, as sanitizer flags.
int presentKinds(const PDFDocument& document)
{
    const PDFObjectStorage& storage = document.getStorage();
    const PDFDictionary* root = catalog(document);
    const QList<QByteArray> annotations = annotationSubtypes(document);
    int kinds = 0;
    // The Info entry hangs on the trailer, not on the catalog like most of the keys below.
    if (storage.getTrailerDictionary().getDictionary()->hasKey("Info"))
        kinds |= PDFDocumentSanitizer::DocumentInfo;
    if (root->hasKey("Metadata"))
        kinds |= PDFDocumentSanitizer::Metadata;
    if (root->hasKey("Outlines"))
        kinds |= PDFDocumentSanitizer::Outline;
    const PDFDictionary* names = storage.getDictionaryFromObject(root->get("Names"));
    // An attachment can sit in the name tree or behind an annotation. Either one sets the flag, so
    // a removal that handles just one of the two places still counts as attachments present.
    if ((names && names->hasKey("EmbeddedFiles")) || annotations.contains("FileAttachment"))
        kinds |= PDFDocumentSanitizer::FileAttachments;
    const PDFDictionary* pieceInfo = storage.getDictionaryFromObject(root->get("PieceInfo"));
    // The test is for the SearchIndex key and not for PieceInfo, so an emptied PieceInfo
    // dictionary may remain without counting as a search index.
    if (pieceInfo && pieceInfo->hasKey("SearchIndex"))
        kinds |= PDFDocumentSanitizer::EmbeddedSearchIndex;
    // A comment and its popup count as one kind; leaving either behind keeps the flag set. The
    // Link annotation is deliberately not part of this.
    if (annotations.contains("Text") || annotations.contains("Popup"))
        kinds |= PDFDocumentSanitizer::MarkupAnnotations;
    if (page(document)->hasKey("Thumb"))
        kinds |= PDFDocumentSanitizer::PageThumbnails;
    if (root->hasKey("PageLabels"))
        kinds |= PDFDocumentSanitizer::PageLabels;
    // Looks for the literal string in the content stream, so this flag is meaningful for the text
    // makeFixture() writes and not for hidden text in general.
    if (pageContent(document).contains("Hidden words"))
        kinds |= PDFDocumentSanitizer::InvisibleText;
    return kinds;
}

// Scans the whole storage instead of following references from the catalog. That finds objects
// that are still stored although nothing points to them, which presentKinds() cannot see. The
// value must be a name: a string with the same bytes does not match. Dictionaries nested directly
// inside another object are not visited.
bool hasObjectWithKey(const PDFDocument& document, const QByteArray& key, const QByteArray& value)
{
    for (const PDFObjectStorage::Entry& entry : document.getStorage().getObjects())
    {
        const PDFDictionary* dictionary = document.getStorage().getDictionaryFromObject(entry.object);
        if (dictionary && dictionary->get(key).isName() && dictionary->get(key).getString() == value)
            return true;
    }
    return false;
}

// What one sanitizer run leaves behind: the resulting document, the progress texts, and the
// signals in the order they arrived.
struct Run
{
    PDFDocument document;
    QStringList messages;
    QStringList emitted;
};

// Runs the sanitizer over a source document and records its signals. The connections have to be
// made before sanitize(), since the signals come during that call; the lambdas write straight into
// the local result, which is alive for the whole call.
Run sanitize(const PDFDocument& source, int flags)
{
    PDFDocumentSanitizer sanitizer{ PDFDocumentSanitizer::SanitizationFlags(flags) };
    Run run;
    QObject::connect(&sanitizer, &PDFDocumentSanitizer::sanitizationStarted, [&run]() { run.emitted << "started"; });
    QObject::connect(&sanitizer, &PDFDocumentSanitizer::sanitizationProgress, [&run](const QString& text) {
        run.emitted << "progress";
        run.messages << text;
    });
    QObject::connect(&sanitizer, &PDFDocumentSanitizer::sanitizationFinished, [&run]() { run.emitted << "finished"; });
    sanitizer.setStorage(source.getStorage());
    sanitizer.sanitize();
    // Takes the storage out of the sanitizer and wraps it in a document again, so the helpers
    // above can inspect it like the source.
    run.document = PDFDocument(sanitizer.takeStorage(), PDFVersion(2, 0));
    return run;
}

// The nine kinds presentKinds() can report, one bit each from 0x001 to 0x100. Masking with it
// drops the higher bits of flag values such as 0xFFFF before they are compared or counted.
constexpr int AllKinds = 0x1FF;

// A page whose resources hold fonts with and without known widths: /W1 a
// simple font (a 500, b 600, c 700, others 250), /W2 a Type0 Identity-H font
// (CID 1 400, 2 300, 5 to 6 900, others 800), /H1 a standard font without
// widths, /J1 a Type0 font with a CMap whose code lengths are not known here.
QByteArray makeFontFixture()
{
    // The fonts hang on the Pages node and the page itself has no Resources;
    // invisibleTextInContent() fetches them from there. /W2 and /J1 share descendant font 7, so
    // they have the same widths and differ in their Encoding alone.
    return buildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /W1 4 0 R /W2 6 0 R /H1 8 0 R /J1 9 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
        "<< /Type /Font /Subtype /TrueType /BaseFont /Sample /FirstChar 97 /Widths [500 600 700] /FontDescriptor 5 0 R >>",
        "<< /Type /FontDescriptor /FontName /Sample /Flags 32 /MissingWidth 250 >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /Wide /Encoding /Identity-H /DescendantFonts [7 0 R] >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Wide /DW 800 /W [1 [400 300] 5 6 900] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /Japanese /Encoding /UniJIS-UCS2-H /DescendantFonts [7 0 R] >>",
    });
}

// One line: hidden text, then visible text placed only by the hidden text's
// advance. Courier's widths are given, so renderers agree on them.
QByteArray makeLineFixture()
{
    // One width for each code from 32 to 126, 95 in all, starting at the FirstChar given below.
    QByteArray widths;
    for (int i = 32; i < 127; ++i)
        widths += " 600";
    // At size 20 each character advances 12 points. The 13 hidden characters take 156, so "Shown"
    // starts at x = 176 and ends at 236. The hidden array then adds 48 + 10 + 72 = 130, the 10
    // coming from -500, so "Last" starts at 366. Dropping the hidden text without a replacement
    // move would pull both words to the left.
    const QByteArray content = "BT /C1 20 Tf 20 100 Td 3 Tr (Hidden words ) Tj 0 Tr (Shown) Tj 3 Tr [(more) -500 (hidden)] TJ 0 Tr (Last) Tj ET\n";
    return buildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 200] /Resources << /Font << /C1 5 0 R >> >> /Contents 4 0 R >>",
        stream("", content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 32 /Widths [" + widths + " ] >>",
    });
}

}   // namespace

// The fixtures are built once in initTestCase() and shared; the tests sanitize copies of the
// storage, so they can run in any order. Each slot ending in _data supplies the rows for the slot
// of the same name without that ending.
class TestDocumentSanitizer : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the other slots. A skip here skips the whole class.
    void initTestCase();
    void eachFlag_data();
    void eachFlag();
    void writtenResultIsValid_data();
    void writtenResultIsValid();
    void invisibleTextInContent_data();
    void invisibleTextInContent();
    void hiddenTextKeepsVisibleTextInPlace();
    void signalsAndStorage();

private:
    QString m_folder;
    QString m_fixturePath;
    PDFDocument m_source;
    PDFDocument m_fonts;
};

void TestDocumentSanitizer::initTestCase()
{
    // Both programs are needed: qpdf judges the file structure, pdftotext the text that can be
    // extracted.
    for (const char* program : { "qpdf", "pdftotext" })
    {
        if (!hasProgram(QString::fromLatin1(program)))
            QSKIP("the oracle tools are not installed");
    }
    m_folder = makeScratchDir(QStringLiteral("sanitizer"));
    m_fixturePath = m_folder + "/fixture.pdf";
    QVERIFY(writeFile(m_fixturePath, makeFixture()));
    // Checks the handmade file first, so a later complaint from qpdf points to the sanitized
    // result and not to the fixture.
    QVERIFY(qpdfCheck(m_fixturePath));
    m_source = readDocumentFile(m_fixturePath);
    QCOMPARE(m_source.getCatalog()->getPageCount(), size_t(1));
    // The starting point for all removal tests: if a kind were not found here, its later absence
    // would prove nothing.
    QCOMPARE(presentKinds(m_source), AllKinds);

    QVERIFY(writeFile(m_folder + "/fonts.pdf", makeFontFixture()));
    m_fonts = readDocumentFile(m_folder + "/fonts.pdf");
    QCOMPARE(m_fonts.getCatalog()->getPageCount(), size_t(1));
}

void TestDocumentSanitizer::eachFlag_data()
{
    QTest::addColumn<int>("flags");
    // With no flag set all nine kinds must survive, and the single message left is the one about
    // unused objects.
    QTest::newRow("nothing") << 0x000;
    QTest::newRow("document info") << 0x001;
    QTest::newRow("metadata") << 0x002;
    QTest::newRow("outline") << 0x004;
    QTest::newRow("file attachments") << 0x008;
    QTest::newRow("search index") << 0x010;
    QTest::newRow("markup annotations") << 0x020;
    QTest::newRow("page thumbnails") << 0x040;
    QTest::newRow("page labels") << 0x080;
    QTest::newRow("invisible text") << 0x100;
    // All bits but 0x100. Masked with AllKinds this gives 0x0FF: eight kinds go, nine messages are
    // expected, and the hidden text stays.
    QTest::newRow("the dialog's default") << 0xFEFF;
    QTest::newRow("all") << 0xFFFF;
}

void TestDocumentSanitizer::eachFlag()
{
    QFETCH(int, flags);
    const Run run = sanitize(m_source, flags);
    const PDFDocument& result = run.document;

    // An exact comparison, so removing too much fails as well as removing too little. For 0x020
    // the expected value is 0x1FF without that bit, 0x1DF.
    QCOMPARE(presentKinds(result), AllKinds & ~flags);
    // The link and the visible text stay whatever was chosen.
    QVERIFY(annotationSubtypes(result).contains("Link"));
    QVERIFY(pageContent(result).contains("Visible words"));
    QVERIFY(result.getStorage().getTrailerDictionary().getDictionary()->hasKey("Root"));

    // What nothing refers to any more is gone from the storage too.
    QCOMPARE(hasObjectWithKey(result, "Type", "Outlines"), !(flags & 0x004));
    // This object has two users in the fixture, so it disappears only if both the name tree entry
    // and the annotation let go of it.
    QCOMPARE(hasObjectWithKey(result, "Type", "EmbeddedFile"), !(flags & 0x008));
    QCOMPARE(hasObjectWithKey(result, "Subtype", "XML"), !(flags & 0x002));
    QCOMPARE(hasObjectWithKey(result, "Subtype", "Popup"), !(flags & 0x020));

    // Without its outline the document no longer opens on the outline panel.
    const PDFObject& pageMode = catalog(result)->get("PageMode");
    // The key is expected to be rewritten, not dropped: UseNone with the outline flag, the
    // fixture's UseOutlines without it.
    QCOMPARE(pageMode.getString(), QByteArray((flags & 0x004) ? "UseNone" : "UseOutlines"));

    // One message for each removal, one for the unused objects.
    QCOMPARE(run.messages.size(), qPopulationCount(quint32(flags & AllKinds)) + 1);
}

void TestDocumentSanitizer::writtenResultIsValid_data()
{
    QTest::addColumn<int>("flags");
    QTest::newRow("the dialog's default") << 0xFEFF;
    QTest::newRow("all") << 0xFFFF;
    QTest::newRow("invisible text only") << 0x100;
}

// Takes the result through the writer and back, to show that the removals hold in a file and not
// just in memory.
void TestDocumentSanitizer::writtenResultIsValid()
{
    QFETCH(int, flags);
    const Run run = sanitize(m_source, flags);
    // The flags in hexadecimal keep the rows' files apart, for example sanitized-feff.pdf and
    // sanitized-100.pdf.
    const QString path = m_folder + QStringLiteral("/sanitized-%1.pdf").arg(flags, 0, 16);
    PDFDocumentWriter writer;
    QVERIFY2(writer.write(path, &run.document, true), "writing failed");

    QString check;
    QVERIFY2(qpdfCheck(path, &check), qPrintable(check));
    const QString text = pdfToText(path);
    QVERIFY2(text.contains("Visible words"), qPrintable(text));
    QCOMPARE(text.contains("Hidden words"), !(flags & 0x100));
    // pdftotext reports invisible text too. Without this check on the source, its absence from the
    // result could come from the tool rather than from the removal.
    QVERIFY(pdfToText(m_fixturePath).contains("Hidden words"));

    const PDFDocument reread = readDocumentFile(path);
    QCOMPARE(reread.getCatalog()->getPageCount(), size_t(1));
    // Repeats the check of eachFlag() on the reread file, so a kind brought back or lost by
    // writing would show.
    QCOMPARE(presentKinds(reread), AllKinds & ~flags);
}

// Each row gives a content stream, the expected stream with its white space collapsed, and the
// number of text operators removed or replaced. In a TJ array a number is in thousandths of the
// font size and is subtracted from the position, so a negative number moves to the right.
void TestDocumentSanitizer::invisibleTextInContent_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("removed");

    QTest::newRow("visible text stays") << QByteArray("BT 0 Tr (a) Tj ET") << QByteArray("BT 0 Tr (a) Tj ET") << 0;
    QTest::newRow("shown string") << QByteArray("BT 3 Tr (a) Tj ET") << QByteArray("BT 3 Tr ET") << 1;
    // No font is set, so the advance is unknown. That does not matter here, because no text
    // follows in the text object.
    QTest::newRow("array with kerning, no font") << QByteArray("BT 3 Tr [(a) -20 (b)] TJ ET") << QByteArray("BT 3 Tr ET") << 1;
    // The ' operator moves to the next line and then shows its string. Only the showing may go; T*
    // keeps the move for whatever follows.
    QTest::newRow("next line keeps its move") << QByteArray("BT 3 Tr (a) ' ET") << QByteArray("BT 3 Tr T* ET") << 1;
    // The " operator also sets word spacing, then character spacing, and both stay in force
    // afterwards. They are therefore written out as Tw and Tc before the T*.
    QTest::newRow("spacing keeps its values") << QByteArray("BT 3 Tr 1.5 2 (a) \" ET") << QByteArray("BT 3 Tr 1.5 Tw 2 Tc T* ET") << 1;
    // The rendering mode is part of the graphics state: Q brings back the visible mode that was in
    // force at q.
    QTest::newRow("restored state is visible") << QByteArray("q 3 Tr Q BT (a) Tj ET") << QByteArray("q 3 Tr Q BT (a) Tj ET") << 0;
    QTest::newRow("saved state stays invisible") << QByteArray("3 Tr q BT (a) Tj ET Q BT (b) Tj ET") << QByteArray("3 Tr q BT ET Q BT ET") << 2;
    // The image data holds an opening parenthesis and the letters Tj. Read as operators, the
    // parenthesis would start a string and swallow the text after the image.
    QTest::newRow("inline image data is not read as operators")
        << QByteArray("3 Tr BI /W 2 /H 1 /BPC 8 /CS /G ID (Tj EI BT (a) Tj ET") << QByteArray("3 Tr BI /W 2 /H 1 /BPC 8 /CS /G ID (Tj EI BT ET") << 1;
    // The last string has no end. The whole stream is returned unchanged, including the hidden
    // text before the damage, and the count is 0.
    QTest::newRow("damaged content is left as it is") << QByteArray("BT 3 Tr (a) Tj (unterminated") << QByteArray("BT 3 Tr (a) Tj (unterminated") << 0;
    // Text shown after the hidden text in the same text object keeps its place.
    QTest::newRow("string before visible text")
        << QByteArray("BT /W1 10 Tf 3 Tr (ab) Tj 0 Tr (c) Tj ET") << QByteArray("BT /W1 10 Tf 3 Tr [-1100] TJ 0 Tr (c) Tj ET") << 1;
    // 500 + 20 + 600 - 100.5 = 1019.5: a negative number in the array widens the advance and a
    // positive one narrows it.
    QTest::newRow("kerning numbers add to the move")
        << QByteArray("BT /W1 10 Tf 3 Tr [(a) -20 (b) 100.5] TJ 0 Tr (c) Tj ET") << QByteArray("BT /W1 10 Tf 3 Tr [-1019.5] TJ 0 Tr (c) Tj ET") << 1;
    QTest::newRow("next line, then the move")
        << QByteArray("BT /W1 10 Tf 3 Tr (a) ' 0 Tr (c) Tj ET") << QByteArray("BT /W1 10 Tf 3 Tr T* [-500] TJ 0 Tr (c) Tj ET") << 1;
    // The glyphs give 500 + 250 + 500 = 1250. Character spacing 2 applies to three characters and
    // word spacing 1 to one space, 7 units together; at size 10 that is 700 thousandths, so 1950
    // in total.
    QTest::newRow("spacing operands apply to the move")
        << QByteArray("BT /W1 10 Tf 3 Tr 1 2 (a a) \" 0 Tr (c) Tj ET") << QByteArray("BT /W1 10 Tf 3 Tr 1 Tw 2 Tc T* [-1950] TJ 0 Tr (c) Tj ET") << 1;
    // 250 + 600 for the glyphs, and (2 * 1 + 2) / 10 * 1000 = 400 for the spacing. The 50 percent
    // scaling does not appear in the result, because it scales the replacement move just as it
    // scaled the text.
    QTest::newRow("character, word spacing and scaling")
        << QByteArray("BT /W1 10 Tf 1 Tc 2 Tw 50 Tz 3 Tr ( b) Tj 0 Tr (c) Tj ET") << QByteArray("BT /W1 10 Tf 1 Tc 2 Tw 50 Tz 3 Tr [-1250] TJ 0 Tr (c) Tj ET") << 1;
    // After Q the size is 10 and the spacing 1 again: 500 + 100 = 600. With the inner values, 20
    // and 3, it would be 650.
    QTest::newRow("restored font size")
        << QByteArray("BT /W1 10 Tf 1 Tc q /W1 20 Tf 3 Tc Q 3 Tr (a) Tj 0 Tr (c) Tj ET") << QByteArray("BT /W1 10 Tf 1 Tc q /W1 20 Tf 3 Tc Q 3 Tr [-600] TJ 0 Tr (c) Tj ET") << 1;
    // Size 20 and spacing 2 apply here: 500 + 2 / 20 * 1000 = 600.
    QTest::newRow("font set inside the saved state")
        << QByteArray("q BT /W1 20 Tf 2 Tc 3 Tr (a) Tj 0 Tr (c) Tj ET Q") << QByteArray("q BT /W1 20 Tf 2 Tc 3 Tr [-600] TJ 0 Tr (c) Tj ET Q") << 1;
    // Q takes the font away again, so the advance cannot be computed and the hidden string has to
    // stay for the visible one after it.
    QTest::newRow("font lost with its state stays")
        << QByteArray("q /W1 10 Tf Q BT 3 Tr (a) Tj 0 Tr (c) Tj ET") << QByteArray("q /W1 10 Tf Q BT 3 Tr (a) Tj 0 Tr (c) Tj ET") << 0;
    // Four codes of two bytes each: 400 + 300 + 900 + 800 = 2400, the last from the default width.
    QTest::newRow("two-byte codes with their widths")
        << QByteArray("BT /W2 10 Tf 3 Tr <0001000200050009> Tj 0 Tr <0001> Tj ET") << QByteArray("BT /W2 10 Tf 3 Tr [-2400] TJ 0 Tr <0001> Tj ET") << 1;
    QTest::newRow("font without widths before visible text stays")
        << QByteArray("BT /H1 10 Tf 3 Tr (a) Tj 0 Tr (c) Tj ET") << QByteArray("BT /H1 10 Tf 3 Tr (a) Tj 0 Tr (c) Tj ET") << 0;
    // The width is as unknown as in the row above, but ET ends the text object and nothing depends
    // on the advance.
    QTest::newRow("font without widths at the end goes")
        << QByteArray("BT /H1 10 Tf 3 Tr (a) Tj ET") << QByteArray("BT /H1 10 Tf 3 Tr ET") << 1;
    // Td starts from the beginning of the line, not from the end of the last string, so the hidden
    // advance is of no consequence.
    QTest::newRow("font without widths before a new position goes")
        << QByteArray("BT /H1 10 Tf 3 Tr (a) Tj 0 Tr 5 0 Td (c) Tj (d) ' ET") << QByteArray("BT /H1 10 Tf 3 Tr 0 Tr 5 0 Td (c) Tj (d) ' ET") << 1;
    QTest::newRow("unknown code length stays")
        << QByteArray("BT /J1 10 Tf 3 Tr <0001> Tj 0 Tr <0001> Tj ET") << QByteArray("BT /J1 10 Tf 3 Tr <0001> Tj 0 Tr <0001> Tj ET") << 0;
    // The decision is made for each string: the first stays because /H1 has no widths, while the
    // second becomes a move of its 500. The count covers just the second.
    QTest::newRow("unknown width kept, known one moved")
        << QByteArray("BT /H1 10 Tf 3 Tr (a) Tj /W1 10 Tf (a) Tj 0 Tr (c) Tj ET") << QByteArray("BT /H1 10 Tf 3 Tr (a) Tj /W1 10 Tf [-500] TJ 0 Tr (c) Tj ET") << 1;
    QTest::newRow("no font before visible text stays")
        << QByteArray("BT 3 Tr [(a) -20 (b)] TJ 0 Tr (c) Tj ET") << QByteArray("BT 3 Tr [(a) -20 (b)] TJ 0 Tr (c) Tj ET") << 0;
}

void TestDocumentSanitizer::invisibleTextInContent()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    QFETCH(int, removed);

    // Starts at a value no row expects, so a count that is not written would fail the comparison.
    qint64 count = -1;
    // Despite its name this holds the page's Parent reference; the Resources are read from that
    // node further down.
    const PDFObject resources = m_fonts.getStorage().getDictionaryFromObject(
                                    PDFObject::createReference(m_fonts.getCatalog()->getPage(0)->getPageReference()))->get("Parent");
    const PDFDictionary* pages = m_fonts.getStorage().getDictionaryFromObject(resources);
    QVERIFY(pages);
    const QByteArray result = PDFDocumentSanitizer::removeInvisibleText(content, m_fonts.getStorage(), pages->get("Resources"), &count);
    // Removed operators may leave extra spaces or line breaks behind, which mean nothing in a
    // content stream; simplified() evens them out.
    QCOMPARE(result.simplified(), expected);
    QCOMPARE(count, qint64(removed));
}

// Compares pages as drawn. Pixels show a shift of the visible words that a text search would miss.
void TestDocumentSanitizer::hiddenTextKeepsVisibleTextInPlace()
{
    if (!hasProgram(QStringLiteral("pdftoppm")))
        QSKIP("pdftoppm is not installed");
    const QString sourcePath = m_folder + "/line.pdf";
    QVERIFY(writeFile(sourcePath, makeLineFixture()));
    // Removes nothing but the invisible text, so any difference in the picture comes from that
    // step. The two operators in the expected message are the hidden Tj and the hidden TJ.
    const Run run = sanitize(readDocumentFile(sourcePath), PDFDocumentSanitizer::InvisibleText);
    QVERIFY2(run.messages.contains(QStringLiteral("Invisible text removed: 2 text operators.")), qPrintable(run.messages.join('|')));
    const QString path = m_folder + "/line-sanitized.pdf";
    PDFDocumentWriter writer;
    QVERIFY2(writer.write(path, &run.document, true), "writing failed");
    QString check;
    QVERIFY2(qpdfCheck(path, &check), qPrintable(check));

    const QString before = pdfToText(sourcePath);
    QVERIFY2(before.contains("Hidden") && before.contains("hidden"), qPrintable(before));
    const QString after = pdfToText(path);
    // Both hidden parts must be gone and both visible words still there; equal pictures alone
    // would also result from removing nothing.
    QVERIFY2(!after.contains("Hidden") && !after.contains("hidden") && after.contains("Shown") && after.contains("Last"), qPrintable(after));

    // The hidden text paints nothing, so the two pages must be the same pixels.
    QImage images[2];
    const QString paths[2] = { sourcePath, path };
    for (int i = 0; i < 2; ++i)
    {
        const QString prefix = m_folder + QStringLiteral("/line-%1").arg(i);
        // At 72 dpi one point is one pixel, and -singlefile leaves the page number out of the
        // name, so the picture is found at the prefix plus .png.
        const ProcessResult result = runProcess(QStringLiteral("pdftoppm"), { "-r", "72", "-gray", "-png", "-singlefile", paths[i], prefix });
        QCOMPARE(result.exitCode, 0);
        QVERIFY(images[i].load(prefix + ".png"));
    }
    // Guards against comparing two blank pages. The baseline at y = 100 on a page 200 points high
    // falls inside this band of rows 80 to 119.
    QVERIFY(darkShare(images[0], QRect(0, 80, 500, 40)) > 0.0);
    QCOMPARE(images[1], images[0]);
}

void TestDocumentSanitizer::signalsAndStorage()
{
    PDFDocumentSanitizer sanitizer(PDFDocumentSanitizer::All);
    QCOMPARE(int(sanitizer.getFlags()), 0xFFFF);
    // Setting flags replaces the earlier ones: after All, 0x004 alone remains.
    sanitizer.setFlags(PDFDocumentSanitizer::Outline);
    QCOMPARE(int(sanitizer.getFlags()), 0x004);

    const Run run = sanitize(m_source, 0x004);
    QCOMPARE(run.emitted.first(), QStringLiteral("started"));
    QCOMPARE(run.emitted.last(), QStringLiteral("finished"));
    // Everything between the first and the last signal must be progress, so started and finished
    // each come exactly once.
    QCOMPARE(run.emitted.count("progress"), run.emitted.size() - 2);

    sanitizer.setStorage(m_source.getStorage());
    sanitizer.sanitize();
    const PDFObjectStorage taken = sanitizer.takeStorage();
    QVERIFY(taken.getObjectCount() > 0);
    // Taking the storage empties the sanitizer, so a new run needs setStorage() first.
    QCOMPARE(sanitizer.getStorage().getObjectCount(), PDFInteger(0));
    // The source is a separate copy: untouched.
    QCOMPARE(presentKinds(m_source), AllKinds);

    // A storage without a catalog is refused before anything starts.
    bool started = false;
    // Connected only now, after the successful run above, so that its started signal cannot set
    // the flag.
    connect(&sanitizer, &PDFDocumentSanitizer::sanitizationStarted, this, [&started]() { started = true; });
    sanitizer.setStorage(PDFObjectStorage());
    QVERIFY_THROWS_EXCEPTION(PDFException, sanitizer.sanitize());
    QVERIFY(!started);
}

// A main function with a core application but no GUI, so the tests run without a display; loading
// and comparing QImage does not need one. The moc include below is required because the Q_OBJECT
// class is declared in a source file.
QTEST_GUILESS_MAIN(TestDocumentSanitizer)
#include "test_documentsanitizer.moc"
