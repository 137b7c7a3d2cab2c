// SPDX-License-Identifier: AGPL-3.0-or-later
// Text layout of pages: words in reading order with their boxes, find with
// rectangles, selections and the background compiler.
#include "pdfdocumentreader.h"
#include "pdftextlayout.h"
#include "testutils.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace pdf;

namespace
{

// The password callback sets ok to false and returns an empty string, so a document that asks for
// a password gets none and the test run never waits for input.
PDFDocument readDocument(const QString& path)
{
    PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    return reader.readFromFile(path);
}

// Two 20-unit lines with baselines 250 and 224 lie 26 apart and form one block. The 12-unit line
// at 100 is 124 further down and forms a second one. Expected positions in the tests below are
// computed from these Td origins and sizes, so a change here must be carried through to them.
const QByteArray FIRST_PAGE = "%%MediaBox 0 0 400 300\n%%Font F1 Helvetica\n"
                              "BT /F1 20 Tf 30 250 Td (The quick brown fox) Tj ET\n"
                              "BT /F1 20 Tf 30 224 Td (jumps over the lazy dog) Tj ET\n"
                              "BT /F1 12 Tf 30 100 Td (Another block, further down.) Tj ET\n";
// "example" is split by a hyphen at the line end, so it can be found just when the text flow joins
// both halves. "lazy" also occurs on the first page, which gives searches over two pages a hit on
// each.
const QByteArray SECOND_PAGE = "%%MediaBox 0 0 400 300\n%%Font F1 Helvetica\n"
                               "BT /F1 16 Tf 40 200 Td (This is an exam-) Tj ET\n"
                               "BT /F1 16 Tf 40 180 Td (ple of the lazy text.) Tj ET\n";

}   // namespace

// Qt Test runs initTestCase() first; it builds the PDF and the layout of its first page, which
// most of the tests then read without changing. Tests that need the second page, a rotated page or
// hand-made characters build their own layouts.
class TestTextLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wordsInReadingOrder();
    void wordBoxes_data();
    void wordBoxes();
    void characterAttributes();
    void find_data();
    void find();
    void findInStorageWithFlowFlags_data();
    void findInStorageWithFlowFlags();
    void selectLine();
    void rotatedPageKeepsPageSpace();
    void asynchronousCompiler();
    void charactersFromContentProcessor();

private:
    QString makeDocument(const QString& name, const QList<QByteArray>& pages);

    // Holds the page sources and the PDFs made from them, and deletes them when the test object
    // goes. Names passed to makeDocument() must differ, or a later document overwrites an earlier
    // one.
    QTemporaryDir m_dir;
    PDFDocument m_document;
    // Layout of page index 0 alone, in page space.
    PDFTextLayout m_layout;
};

// Writes one text file per page and hands them to "mutool create" in list order, which becomes the
// page order. For "text" with two pages this gives text-0.txt, text-1.txt and text.pdf. Returns
// the path of the PDF, or an empty string when the exit code is not 0, so callers must check it
// before reading.
QString TestTextLayout::makeDocument(const QString& name, const QList<QByteArray>& pages)
{
    QStringList arguments = { "create", "-o", m_dir.path() + "/" + name + ".pdf" };
    for (int i = 0; i < pages.size(); ++i)
    {
        const QString path = m_dir.path() + QString("/%1-%2.txt").arg(name).arg(i);
        tarntest::writeFile(path, pages[i]);
        arguments << path;
    }
    const tarntest::ProcessResult result = tarntest::runProcess("mutool", arguments);
    return result.exitCode == 0 ? m_dir.path() + "/" + name + ".pdf" : QString();
}

void TestTextLayout::initTestCase()
{
    // A skip in initTestCase() skips the remaining test functions too, so none of them runs with
    // an empty document.
    if (!tarntest::hasProgram("mutool"))
    {
        QSKIP("mutool is needed for the fixtures");
    }
    QVERIFY(m_dir.isValid());
    const QString path = makeDocument("text", { FIRST_PAGE, SECOND_PAGE });
    QVERIFY(!path.isEmpty());
    m_document = readDocument(path);
    QCOMPARE(m_document.getCatalog()->getPageCount(), size_t(2));
    QList<PDFRenderError> errors;
    m_layout = PDFTextLayoutGenerator::createTextLayout(&m_document, 0, nullptr, &errors);
    QVERIFY(!m_layout.isEmpty());
}

void TestTextLayout::wordsInReadingOrder()
{
    QStringList words;
    for (const PDFTextWord& word : m_layout.getWords(0))
    {
        words << word.text;
    }
    // Punctuation stays with its word. The positions in this list are the indices used by
    // wordBoxes_data(), for example 4 for "jumps" and 9 for "Another".
    const QStringList expected = { "The", "quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog", "Another", "block,", "further", "down." };
    QCOMPARE(words, expected);
    // The far line is a block of its own.
    QCOMPARE(m_layout.getTextBlocks().size(), size_t(2));
    QCOMPARE(m_layout.getTextBlocks().front().getLines().size(), size_t(2));
    QCOMPARE(m_layout.getTextBlocks().front().getAngle(), 0.0);
}

void TestTextLayout::wordBoxes_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::addColumn<double>("baseline");
    QTest::addColumn<double>("fontSize");

    // Helvetica advance widths (per 1000 em): T 611, h 556, e 556, space 278,
    // q 556, u 556, i 222, c 500, k 500, j 222, m 833, p 556, s 500.
    QTest::newRow("The") << 0 << 30.0 << 30.0 + 1.723 * 20 << 250.0 << 20.0;
    // "quick" starts after "The" and a space: 1.723 + 0.278 = 2.001 em, or x = 70.02 at size 20.
    // Its own letters add 2.334 em, so it ends at 4.335 em, or x = 116.7.
    QTest::newRow("quick") << 1 << 30.0 + 2.001 * 20 << 30.0 + 4.335 * 20 << 250.0 << 20.0;
    QTest::newRow("jumps") << 4 << 30.0 << 30.0 + 2.667 * 20 << 224.0 << 20.0;
    QTest::newRow("Another") << 9 << 30.0 << 30.0 + 3.502 * 12 << 100.0 << 12.0;
}

void TestTextLayout::wordBoxes()
{
    QFETCH(int, index);
    QFETCH(double, left);
    QFETCH(double, right);
    QFETCH(double, baseline);
    QFETCH(double, fontSize);

    const std::vector<PDFTextWord> words = m_layout.getWords(0);
    // Guards the element access below, because operator[] does not check the range.
    QVERIFY(size_t(index) < words.size());
    const QRectF box = words[size_t(index)].boundingBox.boundingRect();
    QVERIFY2(std::abs(box.left() - left) < 0.5, qPrintable(QString::number(box.left())));
    QVERIFY2(std::abs(box.right() - right) < 0.5, qPrintable(QString::number(box.right())));
    // Page space, y up: the box reaches below the baseline and about an em above.
    QVERIFY(box.top() < baseline);
    // QRectF::top() is the smaller y, which is the lower edge here. For "The" with baseline 250
    // and size 20, top must lie between 242 and 250 and bottom between 262 and 276.
    QVERIFY(box.top() > baseline - 0.4 * fontSize);
    QVERIFY(box.bottom() > baseline + 0.6 * fontSize);
    QVERIFY(box.bottom() < baseline + 1.3 * fontSize);
}

void TestTextLayout::characterAttributes()
{
    const PDFTextCharacter& first = m_layout.getTextBlocks().front().getLines().front().getCharacters().front();
    QCOMPARE(first.character, QChar('T'));
    QCOMPARE(first.fontSize, 20.0);
    QVERIFY(first.fontName.contains("Helvetica"));
    QCOMPARE(first.color, QColor(Qt::black));
    // The position is the glyph origin on the baseline, not a corner of the box. It comes straight
    // from the Td operands 30 and 250, hence the tighter tolerance than for the boxes.
    QVERIFY(std::abs(first.position.x() - 30.0) < 0.01);
    QVERIFY(std::abs(first.position.y() - 250.0) < 0.01);
    // Four corners, without the repeated closing point that a QPolygonF made from a QRectF would
    // have.
    QCOMPARE(first.boundingBox.size(), 4);
}

void TestTextLayout::find_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("wholeWords");
    QTest::addColumn<int>("hits");
    QTest::addColumn<int>("rectanglesOfFirst");
    QTest::addColumn<double>("firstLeft");
    QTest::addColumn<double>("firstBaseline");

    // "the" is also inside "Another" and "further".
    QTest::newRow("any case, in words") << "the" << false << false << 4 << 1 << 30.0 << 250.0;
    QTest::newRow("any case, whole words") << "the" << false << true << 2 << 1 << 30.0 << 250.0;
    // Matching case drops "The", so the first hit moves to the second line. "jumps over " is 5.168
    // em wide, which puts "the" at x = 133.36.
    QTest::newRow("exact case, in words") << "the" << true << false << 3 << 1 << 30.0 + 5.168 * 20 << 224.0;
    QTest::newRow("exact case, whole words") << "the" << true << true << 1 << 1 << 30.0 + 5.168 * 20 << 224.0;
    QTest::newRow("phrase") << "lazy dog" << true << false << 1 << 1 << 30.0 + 6.836 * 20 << 224.0;
    // The space in the search text matches the line break. The hit has one rectangle per line, and
    // the first belongs to "fox" on the upper line.
    QTest::newRow("across a line break") << "fox jumps" << true << false << 1 << 2 << 30.0 + 7.614 * 20 << 250.0;
    // The letters do occur inside "further", so the whole-word rule is what rejects them. The
    // zeros after the hit count are not compared, since find() returns early without hits.
    QTest::newRow("part of a word, whole words") << "urthe" << false << true << 0 << 0 << 0.0 << 0.0;
    QTest::newRow("absent") << "cat" << false << false << 0 << 0 << 0.0 << 0.0;
}

// Runs one row of find_data() against the shared layout. The closing comparison applies
// simplified(), which turns the line break inside "fox\njumps" into a space and drops the one at
// the end, so the text can be compared with the search text.
void TestTextLayout::find()
{
    QFETCH(QString, text);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, wholeWords);
    QFETCH(int, hits);
    QFETCH(int, rectanglesOfFirst);
    QFETCH(double, firstLeft);
    QFETCH(double, firstBaseline);

    const PDFFindResults results = m_layout.find(text, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive, wholeWords, 0);
    QCOMPARE(int(results.size()), hits);
    // Without hits there is no first result, and front() on an empty container is undefined.
    if (hits == 0)
    {
        return;
    }
    const PDFFindResult& first = results.front();
    // The hit carries the text as it stands on the page, so a search for "the" may return "The".
    QCOMPARE(first.matched.compare(text, Qt::CaseInsensitive), 0);
    QCOMPARE(first.getPageIndex(), PDFInteger(0));
    QCOMPARE(int(first.textSelectionItems.size()), rectanglesOfFirst);
    QCOMPARE(int(first.rectangles.size()), rectanglesOfFirst);
    const QRectF rectangle = first.rectangles.front();
    QVERIFY2(std::abs(rectangle.left() - firstLeft) < 0.6, qPrintable(QString::number(rectangle.left())));
    // This also tells the two upper lines apart: a box on baseline 224 does not reach 260, and one
    // on baseline 250 does not start below 224.
    QVERIFY(rectangle.top() < firstBaseline && rectangle.bottom() > firstBaseline + 10);
    // The hit's characters give its text back.
    QCOMPARE(m_layout.getTextFromItems(first.textSelectionItems).simplified().compare(text, Qt::CaseInsensitive), 0);
}

void TestTextLayout::findInStorageWithFlowFlags_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("hits");
    QTest::addColumn<int>("page");

    // The page is -1 because it is not compared when no hit is expected.
    QTest::newRow("hyphen kept") << "example" << int(PDFTextFlow::SeparateBlocks) << 0 << -1;
    QTest::newRow("hyphen removed") << "example" << int(PDFTextFlow::SeparateBlocks | PDFTextFlow::RemoveSoftHyphen) << 1 << 1;
    // The page column names the page of the first hit, so 0 here also checks that results come in
    // page order.
    QTest::newRow("on both pages") << "lazy" << int(PDFTextFlow::SeparateBlocks) << 2 << 0;
}

void TestTextLayout::findInStorageWithFlowFlags()
{
    QFETCH(QString, text);
    QFETCH(int, flags);
    QFETCH(int, hits);
    QFETCH(int, page);

    // The storage is created for two pages and both are filled before the search, as a hit may
    // come from either.
    PDFTextLayoutStorage storage(2);
    for (PDFInteger pageIndex = 0; pageIndex < 2; ++pageIndex)
    {
        storage.setTextLayout(pageIndex, PDFTextLayoutGenerator::createTextLayout(&m_document, pageIndex, nullptr, nullptr));
    }
    const PDFFindResults results = storage.find(text, Qt::CaseInsensitive, PDFTextFlow::FlowFlags(flags));
    QCOMPARE(int(results.size()), hits);
    if (hits > 0)
    {
        QCOMPARE(results.front().getPageIndex(), PDFInteger(page));
        QVERIFY(!results.front().context.isEmpty());
    }
    // Regular expressions over the same flows, with line breaks kept.
    const PDFFindResults lineStarts = storage.find(QRegularExpression("^\\w+", QRegularExpression::MultilineOption),
                                                   PDFTextFlow::SeparateBlocks | PDFTextFlow::AddLineBreaks);
    QStringList starts;
    for (const PDFFindResult& result : lineStarts)
    {
        starts << result.matched;
    }
    // With MultilineOption, ^ matches after each line break, so this gives the first word of the
    // five lines on both pages. "ple" is among them because the hyphen is not removed in this
    // flow. The row's flags play no part here.
    QCOMPARE(starts, QStringList({ "The", "jumps", "Another", "This", "ple" }));
}

// The points lie at y = 230, 6 above the baseline 224 and so inside the letters. x = 31 falls in
// the "j", and x = 240 in the final "g", which spans about 230.1 to 241.2.
void TestTextLayout::selectLine()
{
    // From left of "jumps" to right of "dog" on the second line.
    const PDFTextSelectionItems items = m_layout.createTextSelection(0, QPointF(31, 230), QPointF(30.0 + 10.5 * 20, 230));
    QCOMPARE(items.size(), size_t(1));
    // The text ends with a line break even for a single line.
    QCOMPARE(m_layout.getTextFromItems(items), QString("jumps over the lazy dog\n"));

    PDFTextSelection selection;
    selection.addItems(items, Qt::yellow);
    // build() comes after the items are added and before the selection is read.
    selection.build();
    QVERIFY(!selection.isEmpty());
    // The selection gets its text through a storage, looked up by page index, so the layout is
    // stored under index 0, the page for which the items were created.
    PDFTextLayoutStorage storage(1);
    storage.setTextLayout(0, m_layout);
    QCOMPARE(selection.getText(&storage), QString("jumps over the lazy dog\n"));
    const std::vector<QPolygonF> quads = m_layout.getSelectionQuads(items, 0);
    QCOMPARE(quads.size(), size_t(1));
    QVERIFY(std::abs(quads.front().boundingRect().left() - 30.0) < 0.5);

    // Dragging backwards selects the same, across two lines.
    const PDFTextSelectionItems twoLines = m_layout.createTextSelection(0, QPointF(30.0 + 5.75 * 20, 230), QPointF(31, 255));
    // The start x = 145 lies in the "h" of "the", which spans about 138.9 to 150.0, so "th" is
    // included and "e" is not. The text comes in reading order although the drag ran upwards.
    QCOMPARE(m_layout.getTextFromItems(twoLines), QString("The quick brown fox\njumps over th\n"));
}

void TestTextLayout::rotatedPageKeepsPageSpace()
{
    QByteArray rotated = FIRST_PAGE;
    // The search text must match the MediaBox line of FIRST_PAGE exactly. If it does not, nothing
    // is replaced, the page stays unrotated and the angle check further down fails.
    rotated.replace("%%MediaBox 0 0 400 300\n", "%%MediaBox 0 0 400 300\n%%Rotate 90\n");
    const QString path = makeDocument("rotated", { rotated });
    QVERIFY(!path.isEmpty());
    const PDFDocument document = readDocument(path);
    const PDFTextLayout layout = PDFTextLayoutGenerator::createTextLayout(&document, 0, nullptr, nullptr);
    const std::vector<PDFTextWord> words = layout.getWords(0);
    QVERIFY(words.size() >= 2);
    QCOMPARE(words.front().text, QString("The"));
    const QRectF box = words.front().boundingBox.boundingRect();
    // These are the same values as for the unrotated page, so the static createTextLayout() leaves
    // the page rotation out of its coordinates.
    QVERIFY2(std::abs(box.left() - 30.0) < 0.5, qPrintable(QString::number(box.left())));
    QVERIFY(box.top() < 250.0 && box.bottom() > 262.0);
    QCOMPARE(layout.getTextBlocks().front().getAngle(), 0.0);

    // The generator with the page matrix gives the layout as shown: turned by 90 degrees.
    const PDFPage* page = document.getCatalog()->getPage(0);
    // The 400 by 300 page is shown turned, so the target rectangle has its sides swapped and the
    // scale stays 1.
    const QTransform matrix = PDFRenderer::createPagePointToDevicePointMatrix(page, QRectF(0, 0, 300, 400));
    PDFTextLayoutGenerator generator(page, &document, nullptr, nullptr, nullptr, matrix, PDFMeshQualitySettings());
    // The contents must be processed before createTextLayout(), which returns what was collected
    // on the way.
    generator.processContents();
    const PDFTextLayout shown = generator.createTextLayout();
    QVERIFY(!shown.isEmpty());
    const double angle = shown.getTextBlocks().front().getAngle();
    // Both senses of the quarter turn are accepted. The next check ties the layout to the matrix:
    // the "T" drawn at (30, 250) must land where the matrix maps that point.
    QVERIFY2(std::abs(angle - 90.0) < 0.01 || std::abs(angle - 270.0) < 0.01, qPrintable(QString::number(angle)));
    const QPointF origin = shown.getTextBlocks().front().getLines().front().getCharacters().front().position;
    QVERIFY(QLineF(origin, matrix.map(QPointF(30, 250))).length() < 0.01);
}

void TestTextLayout::asynchronousCompiler()
{
    PDFAsynchronousTextLayoutCompiler compiler;
    QSignalSpy spy(&compiler, &PDFAsynchronousTextLayoutCompiler::textLayoutChanged);
    QThread* signalThread = nullptr;
    // A direct connection runs the lambda in the thread that emits the signal. A queued one would
    // record the receiver's thread and make the later comparison meaningless.
    connect(&compiler, &PDFAsynchronousTextLayoutCompiler::textLayoutChanged, this, [&]() { signalThread = QThread::currentThread(); },
            Qt::DirectConnection);
    compiler.setDocument(PDFModifiedDocument(&m_document, nullptr));
    QVERIFY(!compiler.isTextLayoutReady());
    QVERIFY(compiler.getTextLayoutStorage() == nullptr);
    // Before the layouts are ready a lazy getter builds the page on its own.
    PDFTextLayoutGetter getter = compiler.getTextLayoutLazy(1);
    QVERIFY(!getter.getTextLayout().isEmpty());

    compiler.makeTextLayout();
    // wait() runs the event loop, so work finished in the background can be reported back to this
    // thread. It fails after ten seconds without a signal.
    QVERIFY(spy.wait(10000));
    QVERIFY(compiler.isTextLayoutReady());
    QCOMPARE(signalThread, QThread::currentThread());
    const PDFTextLayoutStorage* storage = compiler.getTextLayoutStorage();
    QVERIFY(storage);
    QCOMPARE(storage->getCount(), size_t(2));
    const PDFFindResults results = storage->find("lazy", Qt::CaseSensitive, PDFTextFlow::SeparateBlocks);
    QCOMPARE(results.size(), size_t(2));
    QCOMPARE(results[0].getPageIndex(), PDFInteger(0));
    QCOMPARE(results[1].getPageIndex(), PDFInteger(1));

    // A new document drops the layouts and says so.
    compiler.setDocument(PDFModifiedDocument(&m_document, nullptr, PDFModifiedDocument::Reset));
    QVERIFY(!compiler.isTextLayoutReady());
    // One signal came from the finished layouts and one from the reset. The first setDocument()
    // and the lazy getter therefore sent none.
    QCOMPARE(spy.count(), 2);
}

void TestTextLayout::charactersFromContentProcessor()
{
    // Characters handed in one by one (device space, y down) are grouped into lines and blocks.
    PDFTextLayout layout;
    // Places the characters side by side, each half an em wide: "Hello" at size 10 runs from x =
    // 10 to 35. The negative vertical scale keeps glyphs upright where y grows downwards. Spaces
    // are added as characters too.
    auto add = [&layout](const QString& text, double x, double y, double size) {
        for (QChar c : text)
        {
            PDFTextCharacterInfo info;
            info.character = c;
            info.advance = 0.5;
            info.matrix = QTransform(size, 0, 0, -size, x, y);
            layout.addCharacter(info);
            x += 0.5 * size;
        }
    };
    add("Hello", 10, 100, 10);
    add("world", 45, 100, 10);  // a gap of 10 without a drawn space
    // 12 below the first line at size 10, close enough to join its block. "Far away" follows 288
    // further down and starts another one.
    add("Next", 10, 112, 10);
    add("Far away", 10, 400, 10);
    // Grouping needs the full set of characters, so perform() comes after the last add() and
    // before words or blocks are read.
    layout.perform();
    QStringList words;
    for (const PDFTextWord& word : layout.getWords())
    {
        words << word.text;
    }
    // "Hello" and "world" are split by the gap alone, "Far" and "away" by a space character.
    QCOMPARE(words, QStringList({ "Hello", "world", "Next", "Far", "away" }));
    QCOMPARE(layout.getTextBlocks().size(), size_t(2));
    QCOMPARE(layout.getTextBlocks().front().getLines().size(), size_t(2));
}

// Supplies main() with an application object, which the event loop in spy.wait() needs. The moc
// output is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestTextLayout)
#include "test_textlayout.moc"
