// SPDX-License-Identifier: AGPL-3.0-or-later
// Page commands of the controller: each builds a new document and installs it
// as one undoable step; the page clipboard within and across tabs; extracting
// pages into a file and inserting the pages of other files.

#include "controllerfixture.h"
#include "modalanswerer.h"

#include "controller/pdfundoredomanager.h"

#include "pdfdocumentwriter.h"

#include <QtCore/QDir>
#include <QtGui/QImage>

using namespace controllerfixture;
using tarntest::ModalAnswerer;

namespace
{

// Pages saying "<prefix>N", each of the given size.
QByteArray namedPages(int pageCount, const QByteArray& prefix, const QByteArray& mediaBox = "0 0 612 792")
{
    // The references written here count on body k of the list being object k: catalog 1, page tree
    // 2, font 3, then two bodies a page, so page i is object 4 + 2i and its content stream 5 + 2i.
    // Another body before the pages would shift these numbers.
    QList<QByteArray> bodies;
    QByteArray kids;
    for (int i = 0; i < pageCount; ++i)
    {
        // Three pages give "4 0 R 6 0 R 8 0 R".
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    }
    bodies << "<< /Type /Catalog /Pages 2 0 R >>";
    bodies << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>";
    bodies << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < pageCount; ++i)
    {
        // The prefix goes unescaped into a PDF literal string, so it must not hold a backslash or
        // unbalanced parentheses. Numbering starts at 1: index 0 with prefix "Alpha " says "Alpha
        // 1".
        const QByteArray content = "BT /F1 24 Tf 72 500 Td (" + prefix + QByteArray::number(i + 1) + ") Tj ET";
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox + "] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                      QByteArray::number(5 + 2 * i) + " 0 R >>";
        bodies << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    return buildPdf(bodies);
}

// The text of every page of the document, as pdftotext reads the written file.
QStringList pageTexts(const pdf::PDFDocument* document)
{
    const QString path = tarntest::makeScratchDir("pages-oracle") + "/current.pdf";
    pdf::PDFDocumentWriter writer(nullptr);
    // A failure comes back as a one-entry list, so the caller's QCOMPARE fails and prints the
    // reason. A check macro cannot stand here, since it would leave the function without a return
    // value.
    if (!writer.write(path, document, false))
    {
        return { QStringLiteral("<write failed>") };
    }
    QString output;
    if (!tarntest::qpdfCheck(path, &output))
    {
        return { QStringLiteral("<qpdf: %1>").arg(output) };
    }
    const tarntest::ProcessResult result = tarntest::runProcess("pdftotext", { path, "-" });
    // pdftotext ends a page with a form feed, so the split leaves one empty entry after the last
    // page. Just that one is dropped, so a blank last page still counts: "Page 1\f\f" splits into
    // three entries and leaves "Page 1" and an empty one.
    QStringList pages = QString::fromUtf8(result.standardOutput).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
    {
        pages.removeLast();
    }
    for (QString& page : pages)
    {
        // Trimming leaves a page without text as an empty string, which equals the entry that
        // names() makes for 0.
        page = page.trimmed();
    }
    return pages;
}

// Builds the list that pageTexts() is compared with: names({ 3, 0, 1 }) gives "Page 3", an empty
// entry for a page without text, and "Page 1".
QStringList names(const QList<int>& numbers, const QString& prefix = QStringLiteral("Page "))
{
    QStringList result;
    for (int number : numbers)
    {
        result << (number == 0 ? QString() : prefix + QString::number(number));
    }
    return result;
}

// The data tables hold QList<int>, the page commands take a vector of PDFInteger. Order and
// repeats are kept, so unsorted and doubled lists reach the controller as the row wrote them.
std::vector<pdf::PDFInteger> toVector(const QList<int>& list)
{
    return std::vector<pdf::PDFInteger>(list.cbegin(), list.cend());
}

}   // namespace

// Page lists passed to the controller are 0-based indexes, while the texts on the fixture pages
// count from 1: index 4 is the page saying "Page 5". Positions are gaps between pages, from 0 in
// front of the first page to the page count behind the last.
class ControllerPagesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void commands_data();
    void commands();
    void blankPageTakesItsNeighboursSize();
    void deleteQuestion_data();
    void deleteQuestion();
    void refusedWithoutPermissionOrWhileBusy();

    void copyStoresSortedUniquePages();
    void cutAndPasteInTheSameDocumentMoves();
    void cutInOneTabPastesCopiesInAnother();
    void pasteUsesThePagesAsCopied();
    void pasteAfterTabsClosedIsFromAnotherDocument();
    void pastePositionIsClamped_data();
    void pastePositionIsClamped();

    void insertFilesAsOneStep();
    void cancelledPasswordInsertsNothing();
    void fileThatForbidsReuseIsRefused();
    void extractPagesWritesAFile();
    void insertFilesMixesPicturesAndDocuments();
    void insertFilesRefusesOtherKindsBeforeAnyChange();

private:
    // Writes the bytes under this name into m_dir and returns the full path. The same name used
    // twice within one test overwrites the earlier file.
    QString fixture(const QString& name, const QByteArray& bytes);
    void open(TestWindow& window, const QString& path);

    // Set by init() before a test function or data row runs, so fixture() can be used from the
    // first line of a test. The folder is named after the test function, so the rows of one
    // function share that name.
    QString m_dir;
};

void ControllerPagesTest::initTestCase()
{
    prepareApplication();
    if (!tarntest::hasProgram("qpdf") || !tarntest::hasProgram("pdftotext"))
    {
        // A skip in initTestCase() skips the tests of the whole class. pageTexts() needs both
        // programs, and without them its comparisons would fail for a reason that has nothing to
        // do with the controller.
        QSKIP("qpdf and pdftotext are needed");
    }
}

void ControllerPagesTest::init()
{
    m_dir = tarntest::makeScratchDir(QStringLiteral("pages-%1").arg(QTest::currentTestFunction()));
}

QString ControllerPagesTest::fixture(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir + QLatin1Char('/') + name;
    tarntest::writeFile(path, bytes);
    return path;
}

void ControllerPagesTest::open(TestWindow& window, const QString& path)
{
    // The tests use getDocument() right after this call, so it has to wait until the document has
    // been opened.
    openAndWait(window.controller(), path);
}

void ControllerPagesTest::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<int>("argument");   // position, or the flag (1 = clockwise / later)
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QList<int>>("order");   // 1-based page names afterwards; 0 = blank page
    // The 0-based page expected to be current after the command. Rows that fail carry -1, which is
    // not compared, because commands() returns before that check.
    QTest::addColumn<int>("shown");
    QTest::addColumn<QList<int>>("rotated");   // pages (0-based, afterwards) turned by 90 degrees

    const QList<int> unchanged{ 1, 2, 3, 4, 5, 6 };
    // Index 4 is Page 5. Page 6 moves up into its place, so index 4 stays the shown page.
    QTest::newRow("delete one") << "delete" << QList<int>{ 4 } << 0 << true << QList<int>{ 1, 2, 3, 4, 6 } << 4 << QList<int>{};
    // A repeated index removes its page once: 2, 0, 2 takes out pages 3 and 1 and leaves four
    // pages, not three.
    QTest::newRow("delete with a repeat") << "delete" << QList<int>{ 2, 0, 2 } << 0 << true << QList<int>{ 2, 4, 5, 6 } << 0 << QList<int>{};
    QTest::newRow("delete nothing") << "delete" << QList<int>{} << 0 << false << unchanged << -1 << QList<int>{};
    QTest::newRow("rotate clockwise") << "rotate" << QList<int>{ 3, 1 } << 1 << true << unchanged << 1 << QList<int>{ 1, 3 };
    QTest::newRow("rotate nothing") << "rotate" << QList<int>{} << 1 << false << unchanged << -1 << QList<int>{};
    QTest::newRow("move one later") << "move" << QList<int>{ 2 } << 1 << true << QList<int>{ 1, 2, 4, 3, 5, 6 } << 3 << QList<int>{};
    QTest::newRow("move a block earlier") << "move" << QList<int>{ 2, 3 } << 0 << true << QList<int>{ 1, 3, 4, 2, 5, 6 } << 1 << QList<int>{};
    // The page is already first, so the order stays the same, yet the command reports success and
    // still makes an undo step: commands() expects the document to be unsaved afterwards.
    QTest::newRow("move the first page earlier") << "move" << QList<int>{ 0 } << 0 << true << unchanged << 0 << QList<int>{};
    // The target is a gap counted before the pages are taken out. Pages 4 and 6 go into gap 1,
    // right behind Page 1, and keep their order.
    QTest::newRow("move 3 and 5 to 1") << "moveTo" << QList<int>{ 3, 5 } << 1 << true << QList<int>{ 1, 4, 6, 2, 3, 5 } << 1 << QList<int>{};
    // Gap 6 is the end of the six pages. With pages 4 and 6 taken out, four remain, so the block
    // starts at index 6 - 2 = 4, which is also the page shown.
    QTest::newRow("move 3 and 5 to 6") << "moveTo" << QList<int>{ 3, 5 } << 6 << true << QList<int>{ 1, 2, 3, 5, 4, 6 } << 4 << QList<int>{};
    QTest::newRow("copy the first to the end") << "copyTo" << QList<int>{ 0 } << 6 << true << QList<int>{ 1, 2, 3, 4, 5, 6, 1 } << 6
                                               << QList<int>{};
    QTest::newRow("duplicate the last") << "duplicate" << QList<int>{ 5 } << 0 << true << QList<int>{ 1, 2, 3, 4, 5, 6, 6 } << 6
                                        << QList<int>{};
    // The copies follow the block as a whole, not page by page: 2, 3, 2, 3 instead of 2, 2, 3, 3.
    // The first copy, index 3, is shown.
    QTest::newRow("duplicate a block") << "duplicate" << QList<int>{ 1, 2 } << 0 << true << QList<int>{ 1, 2, 3, 2, 3, 4, 5, 6 } << 3
                                       << QList<int>{};
    // An empty list stands for the whole document here, whereas delete and rotate refuse an empty
    // list.
    QTest::newRow("reverse all") << "reverse" << QList<int>{} << 0 << true << QList<int>{ 6, 5, 4, 3, 2, 1 } << 0 << QList<int>{};
    // The chosen pages swap places among their own slots and the others stay put. Slots 1, 3 and 4
    // hold pages 2, 4 and 5 and afterwards hold 5, 4 and 2.
    QTest::newRow("reverse some") << "reverse" << QList<int>{ 1, 3, 4 } << 0 << true << QList<int>{ 1, 5, 3, 4, 2, 6 } << 1 << QList<int>{};
    QTest::newRow("blank page at the front") << "blank" << QList<int>{} << 0 << true << QList<int>{ 0, 1, 2, 3, 4, 5, 6 } << 0 << QList<int>{};
    QTest::newRow("blank page in the middle") << "blank" << QList<int>{} << 3 << true << QList<int>{ 1, 2, 3, 0, 4, 5, 6 } << 3 << QList<int>{};
}

void ControllerPagesTest::commands()
{
    QFETCH(QString, command);
    QFETCH(QList<int>, pages);
    QFETCH(int, argument);
    QFETCH(bool, succeeds);
    QFETCH(QList<int>, order);
    QFETCH(int, shown);
    QFETCH(QList<int>, rotated);

    TestWindow window(PDFProgramController::AllFeatures);
    // The tests of this class that check the current page show their window first; the others
    // leave it hidden.
    window.show();
    PDFProgramController* controller = window.controller();
    open(window, fixture("six.pdf", textDocument(6)));
    // Kept for comparing addresses: a refused command must leave this very document installed, and
    // undo must bring it back, not an equal copy.
    const pdf::PDFDocument* before = controller->getDocument();

    ModalAnswerer answerer;
    // The answer is prepared just for the rows in which the question has to appear. Deleting an
    // empty list must fail without asking, and a question without a prepared answer would show up
    // in unexpectedCount().
    if (command == "delete" && !pages.isEmpty())
    {
        answerer.messageBox(QMessageBox::Yes);
    }

    const std::vector<pdf::PDFInteger> list = toVector(pages);
    // Starts as true because the blank page branch takes no result from its call. Those rows are
    // judged by the page order and the undo step instead.
    bool result = true;
    if (command == "delete")
    {
        result = controller->deletePages(list);
    }
    else if (command == "rotate")
    {
        result = controller->rotatePages(list, argument == 1);
    }
    else if (command == "move")
    {
        result = controller->movePages(list, argument == 1);
    }
    else if (command == "moveTo")
    {
        result = controller->movePagesTo(list, argument);
    }
    else if (command == "copyTo")
    {
        result = controller->copyPagesTo(list, argument);
    }
    else if (command == "duplicate")
    {
        result = controller->duplicatePages(list);
    }
    else if (command == "reverse")
    {
        result = controller->reversePages(list);
    }
    else
    {
        // This branch catches whatever name is left, so a misspelt command in the table would
        // insert a blank page rather than report the mistake.
        controller->insertBlankPage(argument);
    }

    QCOMPARE(result, succeeds);
    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(pageTexts(controller->getDocument()), names(order));

    const pdf::PDFCatalog* catalog = controller->getDocument()->getCatalog();
    // The loop runs over the new document, so the indexes in "rotated" are those after the
    // command. Pages not listed must be unturned, which catches a rotation applied to too many
    // pages.
    for (size_t i = 0; i < catalog->getPageCount(); ++i)
    {
        const bool turned = rotated.contains(int(i));
        QCOMPARE(catalog->getPage(i)->getPageRotation(), turned ? pdf::PageRotation::Rotate90 : pdf::PageRotation::None);
    }

    if (!succeeds)
    {
        // A refusal leaves no trace: the same document object and no undo step. The checks below
        // are for commands that changed something.
        QCOMPARE(controller->getDocument(), before);
        QVERIFY(controller->getUndoRedoManager()->isUndoEmpty());
        return;
    }

    // The view may reach the page after the command has returned, so the value is polled while
    // events are processed instead of being compared once.
    QTRY_COMPARE(controller->getCurrentPageIndex(), pdf::PDFInteger(shown));
    QVERIFY(!controller->getUndoRedoManager()->isCurrentSaved());

    // One step: a single undo gives the document back as it was.
    controller->getUndoRedoManager()->doUndo();
    QVERIFY(controller->getUndoRedoManager()->isUndoEmpty());
    QCOMPARE(controller->getDocument(), before);
}

void ControllerPagesTest::blankPageTakesItsNeighboursSize()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    // An A4 first page, a Letter rest.
    QList<QByteArray> bodies{ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>" };
    // The pages have no content or resources, as the test reads nothing but their sizes.
    open(window, fixture("mixed.pdf", buildPdf(bodies)));

    // No page lies before gap 0, so the blank page takes the size of the page behind it, 595 x
    // 842.
    controller->insertBlankPage(0);
    QCOMPARE(controller->getDocument()->getCatalog()->getPage(0)->getMediaBox().size(), QSizeF(595, 842));

    // The document has three pages by now, so 99 is cut down to gap 3. The page before that gap is
    // the Letter one, and the blank page becomes index 3 of four.
    controller->insertBlankPage(99);
    // The catalog is fetched after the command, because an insertion installs a new document with
    // a catalog of its own.
    const pdf::PDFCatalog* catalog = controller->getDocument()->getCatalog();
    QCOMPARE(catalog->getPageCount(), size_t(4));
    QCOMPARE(catalog->getPage(3)->getMediaBox().size(), QSizeF(612, 792));
}

void ControllerPagesTest::deleteQuestion_data()
{
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<QString>("question");
    // A single page is named by its number counted from 1, so index 4 reads as page 5.
    QTest::newRow("one page") << QList<int>{ 4 } << "Delete page 5?";
    // The question counts the entries of the list, repeats included: 1, 2, 2 names two pages but
    // asks about 3.
    QTest::newRow("three entries") << QList<int>{ 1, 2, 2 } << "Delete 3 pages?";
}

void ControllerPagesTest::deleteQuestion()
{
    QFETCH(QList<int>, pages);
    QFETCH(QString, question);

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    open(window, fixture("six.pdf", textDocument(6)));
    const pdf::PDFDocument* before = controller->getDocument();

    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Cancel);
    // Cancel makes the command return false, just as a refused command does, and the document
    // stays installed.
    QVERIFY(!controller->deletePages(toVector(pages)));
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Delete Pages"));
    QCOMPARE(answerer.lastText(), question + QStringLiteral("\n\nThe pages are removed from the document together with their content. Until the "
                                                            "document is closed, this can be undone."));
    QCOMPARE(controller->getDocument(), before);
}

void ControllerPagesTest::refusedWithoutPermissionOrWhileBusy()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    const QString plain = fixture("plain.pdf", textDocument(3));
    const QString restricted = m_dir + "/restricted.pdf";
    // The empty user password lets the file open without a password question, but with the limited
    // permissions of a user: changing the document and assembling pages are both denied.
    QCOMPARE(tarntest::runProcess("qpdf", { "--encrypt", "", "owner", "256", "--assemble=n", "--modify=none", "--", plain, restricted }).exitCode,
             0);

    ModalAnswerer answerer;
    // The indexes and positions would fit the three pages of either fixture, so a refusal of the
    // page commands comes from the document's permissions or the busy state. The check macros
    // return from the lambda alone: after a failure the test is marked as failed but carries on
    // behind the call.
    auto everyCommandRefuses = [&]() {
        QVERIFY(!controller->canModifyPages());
        const pdf::PDFDocument* before = controller->getDocument();
        QVERIFY(!controller->deletePages({ 0 }));
        QVERIFY(!controller->rotatePages({ 0 }, true));
        QVERIFY(!controller->movePages({ 0 }, true));
        QVERIFY(!controller->movePagesTo({ 0 }, 2));
        QVERIFY(!controller->copyPagesTo({ 0 }, 2));
        QVERIFY(!controller->duplicatePages({ 0 }));
        QVERIFY(!controller->reversePages({}));
        // This call gives no result to check, so its refusal shows in the pointer comparison at
        // the end.
        controller->insertBlankPage(0);
        QVERIFY(!controller->pastePages(0, nullptr));
        QCOMPARE(controller->getDocument(), before);
    };

    open(window, restricted);
    everyCommandRefuses();
    // The commands refused silently, and opening the restricted file asked for no password.
    QVERIFY(answerer.seen().isEmpty());

    // Copying to the page clipboard says why it refuses.
    answerer.messageBox(QMessageBox::Ok);
    controller->copyPagesToClipboard({ 0 }, false);
    QCOMPARE(answerer.lastText(), QStringLiteral("This document does not allow its pages to be copied."));
    QVERIFY(!controller->canPastePages());

    open(window, plain);
    QVERIFY(controller->canModifyPages());
    // The plain file has no restrictions, as the check above shows, so the busy flag alone
    // explains the refusals that follow.
    controller->setIsBusy(true);
    everyCommandRefuses();
    controller->setIsBusy(false);
    QVERIFY(controller->canModifyPages());
}

// The page clipboard ---------------------------------------------------------

void ControllerPagesTest::copyStoresSortedUniquePages()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    open(window, fixture("six.pdf", textDocument(6)));
    // Emptied so that a status message found later comes from the copy and not from opening the
    // file.
    window.m_calls.clear();

    // Index 9 lies beyond the six pages and is dropped, the second 2 counts once, and the rest is
    // sorted, which leaves 2 and 5.
    controller->copyPagesToClipboard({ 5, 2, 2, 9 }, false);
    const auto& clipboard = controller->getPageClipboard();
    const pdf::PDFCatalog* catalog = controller->getDocument()->getCatalog();
    QCOMPARE(clipboard.pages.size(), size_t(2));
    // The clipboard keeps references to the page objects rather than indexes, so an entry still
    // names the same page after others have moved.
    QCOMPARE(clipboard.pages[0], catalog->getPage(2)->getPageReference());
    QCOMPARE(clipboard.pages[1], catalog->getPage(5)->getPageReference());
    QVERIFY(!clipboard.isCut);
    QCOMPARE(clipboard.sourceTabIndex, 0);
    QVERIFY(window.m_calls.contains(
        QStringLiteral("status:2 pages copied. Select a page and choose Paste Pages - the copies go after it.:8000")));

    // Nothing valid: the clipboard stays as it was.
    controller->copyPagesToClipboard({ 17, -1 }, true);
    QCOMPARE(controller->getPageClipboard().pages.size(), size_t(2));
    // The rejected call asked for a cut. The flag is still false, so the earlier copy was not
    // turned into a cut either.
    QVERIFY(!controller->getPageClipboard().isCut);

    // Copied pages can be pasted again and again.
    QVERIFY(controller->pastePages(6, nullptr));
    QVERIFY(controller->pastePages(0, nullptr));
    // The first paste puts pages 3 and 6 behind the last page, the second puts them in front of
    // the first one.
    QCOMPARE(pageTexts(controller->getDocument()), names({ 3, 6, 1, 2, 3, 4, 5, 6, 3, 6 }));
    QVERIFY(controller->canPastePages());
}

void ControllerPagesTest::cutAndPasteInTheSameDocumentMoves()
{
    TestWindow window(PDFProgramController::AllFeatures);
    window.show();
    PDFProgramController* controller = window.controller();
    open(window, fixture("six.pdf", textDocument(6)));

    controller->copyPagesToClipboard({ 1, 2 }, true);
    window.m_calls.clear();
    std::vector<pdf::PDFInteger> newPages;
    // Pages 2 and 3 go to gap 5, in front of Page 6. Taking them out first shifts that gap to 5 -
    // 2 = 3, so they end up at indexes 3 and 4, and newPages reports these final places.
    QVERIFY(controller->pastePages(5, &newPages));

    QCOMPARE(pageTexts(controller->getDocument()), names({ 1, 4, 5, 2, 3, 6 }));
    QCOMPARE(newPages, (std::vector<pdf::PDFInteger>{ 3, 4 }));
    QTRY_COMPARE(controller->getCurrentPageIndex(), pdf::PDFInteger(3));
    // A cut can be pasted once: the paste uses it up, whereas a copy stays available.
    QVERIFY(!controller->canPastePages());
    // Nothing was left behind in another document, so there is no message such as the one shown
    // after a paste into another tab.
    QVERIFY(window.m_calls.filter(QStringLiteral("status:")).isEmpty());
}

void ControllerPagesTest::cutInOneTabPastesCopiesInAnother()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    open(window, fixture("source.pdf", namedPages(3, "Source ")));
    open(window, fixture("target.pdf", namedPages(2, "Target ")));

    // The file opened last is the current one, so the test goes back to the first tab to cut
    // there.
    controller->switchToDocumentTab(0);
    controller->copyPagesToClipboard({ 0, 2 }, true);
    controller->switchToDocumentTab(1);
    window.m_calls.clear();

    std::vector<pdf::PDFInteger> newPages;
    // Gap 1 lies between the two target pages. Source 1 and Source 3 land at indexes 1 and 2 and
    // keep their order.
    QVERIFY(controller->pastePages(1, &newPages));
    QCOMPARE(pageTexts(controller->getDocument()), (QStringList{ "Target 1", "Source 1", "Source 3", "Target 2" }));
    QCOMPARE(newPages, (std::vector<pdf::PDFInteger>{ 1, 2 }));
    QVERIFY(!controller->canPastePages());
    QVERIFY(window.m_calls.contains(
        QStringLiteral("status:The cut pages were copied here - they are still in the document, from which they were cut.:10000")));

    // The source tab still holds its pages.
    controller->switchToDocumentTab(0);
    // A cut takes effect as a move just within one document. Across tabs the source is left
    // unchanged, which is what the message tells the user.
    QCOMPARE(pageTexts(controller->getDocument()), (QStringList{ "Source 1", "Source 2", "Source 3" }));
}

void ControllerPagesTest::pasteUsesThePagesAsCopied()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    open(window, fixture("six.pdf", textDocument(6)));

    // Index 3, Page 4, is on the clipboard when it is deleted below. Pasting it later works only
    // if the clipboard keeps hold of the content as it was at the time of the copy.
    controller->copyPagesToClipboard({ 1, 3 }, false);
    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Yes);
    QVERIFY(controller->deletePages({ 3 }));

    // Page 4's reference is gone from the document: copies of both pages as they were.
    QVERIFY(controller->pastePages(0, nullptr));
    QCOMPARE(pageTexts(controller->getDocument()), names({ 2, 4, 1, 2, 3, 5, 6 }));
}

void ControllerPagesTest::pasteAfterTabsClosedIsFromAnotherDocument()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    open(window, fixture("zero.pdf", namedPages(1, "Zero ")));
    open(window, fixture("one.pdf", namedPages(2, "One ")));
    open(window, fixture("two.pdf", namedPages(2, "Two ")));

    controller->switchToDocumentTab(1);
    controller->copyPagesToClipboard({ 1 }, true);
    // Closing the first tab moves the others down by one: "one.pdf" goes from index 1 to 0 and
    // "two.pdf" from 2 to 1. Index 1, from which the page was cut, now belongs to another file.
    QVERIFY(controller->closeDocumentTab(0));
    controller->switchToDocumentTab(1);
    // Confirms that shift, without which the paste below would not test the mix-up of tabs.
    QCOMPARE(controller->getFileInfo().fileName, QStringLiteral("two.pdf"));

    // Same tab index, other file: the pages are copied in, "one.pdf" keeps them.
    QVERIFY(controller->pastePages(2, nullptr));
    QCOMPARE(pageTexts(controller->getDocument()), (QStringList{ "Two 1", "Two 2", "One 2" }));
    controller->switchToDocumentTab(0);
    QCOMPARE(pageTexts(controller->getDocument()), (QStringList{ "One 1", "One 2" }));
}

void ControllerPagesTest::pastePositionIsClamped_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QList<int>>("order");
    // With three pages, 40 becomes gap 3, the end, and -5 in the next row becomes gap 0, the
    // front. Both pastes succeed.
    QTest::newRow("beyond the end") << 40 << QList<int>{ 1, 2, 3, 1 };
    QTest::newRow("negative") << -5 << QList<int>{ 1, 1, 2, 3 };
}

void ControllerPagesTest::pastePositionIsClamped()
{
    QFETCH(int, position);
    QFETCH(QList<int>, order);

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    open(window, fixture("three.pdf", textDocument(3)));
    controller->copyPagesToClipboard({ 0 }, false);
    QVERIFY(controller->pastePages(position, nullptr));
    QCOMPARE(pageTexts(controller->getDocument()), names(order));
}

// Other files ----------------------------------------------------------------

void ControllerPagesTest::insertFilesAsOneStep()
{
    TestWindow window(PDFProgramController::AllFeatures);
    window.show();
    PDFProgramController* controller = window.controller();
    open(window, fixture("five.pdf", namedPages(5, "Main ")));
    // The counts 2, 3 and 4 differ, so a file left out or put in twice changes the total. One name
    // has a second dot before its extension and must still be accepted.
    const QStringList files{ fixture("a.pdf", namedPages(2, "Alpha ")), fixture("b.v2.pdf", namedPages(3, "Beta ")),
                             fixture("c.pdf", namedPages(4, "Gamma ")) };

    ModalAnswerer answerer;
    answerer.fileDialog(files);
    controller->insertPagesFromFile(1);
    // The file dialog is the one window seen: unencrypted files bring up no password question and
    // no message.
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().front().title, QStringLiteral("Insert Pages from PDF Files"));
    QCOMPARE(answerer.unexpectedCount(), 0);

    const QStringList expected{ "Main 1",  "Alpha 1", "Alpha 2", "Beta 1", "Beta 2", "Beta 3", "Gamma 1",
                                "Gamma 2", "Gamma 3", "Gamma 4", "Main 2", "Main 3", "Main 4", "Main 5" };
    // The files follow one another in the order chosen, starting at gap 1. Their nine pages push
    // Main 2 from index 1 to 10, and the total is 14.
    QCOMPARE(pageTexts(controller->getDocument()), expected);
    QTRY_COMPARE(controller->getCurrentPageIndex(), pdf::PDFInteger(1));

    // One undo takes out the pages of three files together, leaving no step for a single file.
    controller->getUndoRedoManager()->doUndo();
    QVERIFY(controller->getUndoRedoManager()->isUndoEmpty());
    QCOMPARE(controller->getDocument()->getCatalog()->getPageCount(), size_t(5));
}

void ControllerPagesTest::cancelledPasswordInsertsNothing()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    open(window, fixture("five.pdf", namedPages(5, "Main ")));
    const QString plain = fixture("b-plain.pdf", namedPages(3, "Beta "));
    const QString encrypted = m_dir + "/b.pdf";
    QCOMPARE(tarntest::runProcess("qpdf", { "--encrypt", "user", "owner", "256", "--", plain, encrypted }).exitCode, 0);
    const pdf::PDFDocument* before = controller->getDocument();

    ModalAnswerer answerer;
    // The dialog is cancelled. The encrypted file is second in the list, with a readable one
    // before it, so the pages of that first file must not go in either.
    answerer.inputDialog(QString(), false);
    controller->insertFiles({ fixture("a.pdf", namedPages(2, "Alpha ")), encrypted, fixture("c.pdf", namedPages(4, "Gamma ")) }, 1);

    // One window in total: cancelling is not followed by an error message or a second question.
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().front().kind, QStringLiteral("input"));
    QCOMPARE(controller->getDocument(), before);
    QVERIFY(controller->getUndoRedoManager()->isUndoEmpty());

    // With the password typed, all three go in.
    answerer.inputDialog("user");
    // The two plain files still lie in the folder from the first attempt. Gap 5 is the end, and 5
    // + 2 + 3 + 4 gives the 14 pages.
    controller->insertFiles({ m_dir + "/a.pdf", encrypted, m_dir + "/c.pdf" }, 5);
    QCOMPARE(controller->getDocument()->getCatalog()->getPageCount(), size_t(14));
}

void ControllerPagesTest::fileThatForbidsReuseIsRefused()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    open(window, fixture("main.pdf", namedPages(2, "Main ")));
    const QString plain = fixture("locked-plain.pdf", namedPages(1, "Locked "));
    const QString locked = m_dir + "/locked.pdf";
    QCOMPARE(tarntest::runProcess("qpdf", { "--encrypt", "user", "owner", "256", "--assemble=n", "--modify=none", "--", plain, locked }).exitCode,
             0);

    pdf::PDFDocument document;
    ModalAnswerer answerer;
    // The user password opens the file but grants no right to take its pages, so a refusal has to
    // follow the password question. Hence two answers are prepared.
    answerer.inputDialog("user");
    answerer.messageBox(QMessageBox::Ok);
    QVERIFY(!controller->readDocumentForInsert(locked, &document));
    QCOMPARE(answerer.lastText(), QStringLiteral("File '%1' does not allow its pages to be used in another document.").arg(locked));

    // The owner may.
    answerer.inputDialog("owner");
    QVERIFY(controller->readDocumentForInsert(locked, &document));
    // Password, refusal, password: the owner password led to no further message.
    QCOMPARE(answerer.seen().size(), 3);

    // An unreadable file names the file and the reason.
    answerer.messageBox(QMessageBox::Ok);
    QVERIFY(!controller->readDocumentForInsert(fixture("junk.pdf", "not a document"), &document));
    // Just the beginning is compared, because the reason that follows depends on the reader.
    QVERIFY(answerer.lastText().startsWith(QStringLiteral("File '%1' cannot be read. ").arg(m_dir + "/junk.pdf")));
}

void ControllerPagesTest::extractPagesWritesAFile()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    open(window, fixture("six.pdf", textDocument(6)));
    const pdf::PDFDocument* before = controller->getDocument();
    window.m_calls.clear();

    const QString target = m_dir + "/extracted.pdf";
    ModalAnswerer answerer;
    answerer.fileDialog(target);
    // Repeats are kept here, unlike on the page clipboard: 3, 3 writes Page 4 twice, and the
    // message counts two pages.
    controller->extractPages({ 3, 3 });

    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().front().title, QStringLiteral("Save Extracted Pages"));
    QVERIFY(tarntest::qpdfCheck(target));
    QVERIFY(window.m_calls.contains(QStringLiteral("status:2 page(s) saved to '%1'.:8000").arg(target)));
    const tarntest::ProcessResult text = tarntest::runProcess("pdftotext", { target, "-" });
    QCOMPARE(QString::fromUtf8(text.standardOutput).count(QStringLiteral("Page 4")), 2);
    // The document itself did not change.
    QCOMPARE(controller->getDocument(), before);
    QVERIFY(controller->getUndoRedoManager()->isUndoEmpty());

    // A cancelled dialog writes nothing.
    answerer.fileDialog(QString());
    controller->extractPages({ 0 });
    // The folder holds "six.pdf" and "extracted.pdf". A third PDF would mean that the cancelled
    // extraction had written something.
    QCOMPARE(QDir(m_dir).entryList({ "*.pdf" }).size(), 2);
}

namespace
{

// Returns an empty string if the picture could not be saved, for instance when Qt has no writer
// for the format, so a test can tell a missing fixture from a failing command.
QString writePicture(const QString& path, QColor colour, QSize size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, format) ? path : QString();
}

}   // namespace

void ControllerPagesTest::insertFilesMixesPicturesAndDocuments()
{
    TestWindow window(PDFProgramController::AllFeatures);
    window.show();
    PDFProgramController* controller = window.controller();
    // These pages are A4 while the pages of "REPORT.PDF" have the default Letter size, so the size
    // of a picture page tells which neighbour it was taken from.
    open(window, fixture("ten.pdf", namedPages(10, "Page ", "0 0 595 842")));

    const QString a = writePicture(m_dir + "/a.png", Qt::red, QSize(40, 30), "PNG");
    // The upper-case extension must be recognised as a PDF too.
    const QString b = fixture("REPORT.PDF", namedPages(2, "Beta "));
    const QString c = writePicture(m_dir + "/c.jpg", Qt::blue, QSize(30, 40), "JPG");
    const QString d = writePicture(m_dir + "/d.png", Qt::green, QSize(30, 30), "PNG");
    QVERIFY(!a.isEmpty() && !c.isEmpty() && !d.isEmpty());

    ModalAnswerer answerer;
    QVERIFY(controller->insertFiles({ a, b, c, d }, 2));
    QCOMPARE(answerer.unexpectedCount(), 0);

    QStringList expected = names({ 1, 2 });
    // Picture pages carry no text and read as empty entries: index 2 for the first picture, 5 and
    // 6 for the other two, with the Beta pages at 3 and 4.
    expected << QString() << "Beta 1" << "Beta 2" << QString() << QString();
    expected << names({ 3, 4, 5, 6, 7, 8, 9, 10 });
    QCOMPARE(pageTexts(controller->getDocument()), expected);

    // The pictures take the size of the page before the position.
    const pdf::PDFCatalog* catalog = controller->getDocument()->getCatalog();
    // Indexes 5 and 6 come after the Letter pages of "REPORT.PDF" and must still be A4: the size
    // is that of the page before gap 2 in the receiving document, not of the page inserted just
    // before.
    for (size_t index : { size_t(2), size_t(5), size_t(6) })
    {
        const QSizeF size = catalog->getPage(index)->getMediaBox().size();
        QVERIFY2(qAbs(size.width() - 595) < 1 && qAbs(size.height() - 842) < 1, qPrintable(QString::number(index)));
    }
    QTRY_COMPARE(controller->getCurrentPageIndex(), pdf::PDFInteger(2));

    controller->getUndoRedoManager()->doUndo();
    QVERIFY(controller->getUndoRedoManager()->isUndoEmpty());
    QCOMPARE(controller->getDocument()->getCatalog()->getPageCount(), size_t(10));
}

void ControllerPagesTest::insertFilesRefusesOtherKindsBeforeAnyChange()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    open(window, fixture("three.pdf", textDocument(3)));
    const pdf::PDFDocument* before = controller->getDocument();
    const QString picture = writePicture(m_dir + "/fine.png", Qt::red, QSize(20, 20), "PNG");
    const QString notes = fixture("notes.txt", "plain notes");

    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Ok);
    // The unsuitable file comes last, behind a picture and a document that could both go in. The
    // refusal therefore has to cover the whole list.
    QVERIFY(!controller->insertFiles({ picture, fixture("fine.pdf", textDocument(1)), notes }, 1));
    QCOMPARE(answerer.lastText(), QStringLiteral("File 'notes.txt' is not a PDF document or a picture."));
    QCOMPARE(controller->getDocument(), before);
    QVERIFY(controller->getUndoRedoManager()->isUndoEmpty());

    // A picture that cannot be decoded says so and changes nothing either.
    answerer.messageBox(QMessageBox::Ok);
    // The extension passes the check of the file kind, so this failure comes from decoding the
    // content.
    QVERIFY(!controller->insertFiles({ fixture("broken.png", "\x89PNG not really") }, 0));
    QCOMPARE(answerer.seen().size(), 2);
    QCOMPARE(controller->getDocument(), before);
}

// The test class is declared in this source file, so the moc output has to be included here for
// its slots and meta-object to be compiled in.
QTEST_MAIN(ControllerPagesTest)
#include "test_controller_pages.moc"
