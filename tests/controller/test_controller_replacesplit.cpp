// SPDX-License-Identifier: AGPL-3.0-or-later
// Replacing pages through the controller's dialog, and splitting a document into files in a folder.

#include "controllerfixture.h"
#include "modalanswerer.h"

#include "controller/pdfundoredomanager.h"
#include "controller/pdfviewersettings.h"

#include "pdfdocumentwriter.h"

#include <QtCore/QDir>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>

using namespace controllerfixture;
using tarntest::ModalAnswerer;

namespace
{

// Pages saying "<prefix>N"; each title given makes a top-level bookmark to
// the page of the same index.
QByteArray pagesWithBookmarks(int pageCount, const QByteArray& prefix, const QList<QByteArray>& titles = {})
{
    // The objects refer to one another by number before they are built, so the order of the bodies
    // is fixed: catalog 1, page tree 2, font 3, then page i at 4 + 2i and its content stream at 5
    // + 2i. A body added in between would shift the numbers after it.
    QList<QByteArray> bodies;
    QByteArray kids;
    for (int i = 0; i < pageCount; ++i)
    {
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    }
    // The last content stream is object 3 + 2 * pageCount, so the outline root is the next one and
    // its entries follow it. Six pages with five titles give the root number 16 and the entries 17
    // to 21.
    const int outlines = 4 + 2 * pageCount;
    const int count = int(titles.size());
    const QByteArray outlineEntry = count > 0 ? "/Outlines " + QByteArray::number(outlines) + " 0 R" : QByteArray();
    bodies << "<< /Type /Catalog /Pages 2 0 R " + outlineEntry + " >>";
    bodies << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>";
    bodies << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < pageCount; ++i)
    {
        const QByteArray content = "BT /F1 24 Tf 72 500 Td (" + prefix + QByteArray::number(i + 1) + ") Tj ET";
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                      QByteArray::number(5 + 2 * i) + " 0 R >>";
        // /Length counts the content alone; the line break before "endstream" is not part of it.
        bodies << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    if (count > 0)
    {
        auto item = [outlines](int i) { return QByteArray::number(outlines + 1 + i) + " 0 R"; };
        bodies << "<< /Type /Outlines /First " + item(0) + " /Last " + item(count - 1) + " /Count " + QByteArray::number(count) + " >>";
        for (int i = 0; i < count; ++i)
        {
            // Title i leads to object 4 + 2i, the page of the same index, so there must not be
            // more titles than pages. The title goes into the PDF string unescaped: a backslash or
            // an unpaired parenthesis in it would change or break the string.
            QByteArray entry = "<< /Title (" + titles[i] + ") /Parent " + QByteArray::number(outlines) + " 0 R /Dest [" + QByteArray::number(4 + 2 * i) +
                               " 0 R /Fit]";
            // The entries form a linked list of siblings: the first has no /Prev and the last no
            // /Next, so a single title gets neither.
            if (i > 0)
            {
                entry += " /Prev " + item(i - 1);
            }
            if (i + 1 < count)
            {
                entry += " /Next " + item(i + 1);
            }
            bodies << entry + " >>";
        }
    }
    return buildPdf(bodies);
}

// Reads the page texts with pdftotext, "-" sending them to standard output. The program ends each
// page with a form feed, so two pages split into three pieces. One blank piece at the end is
// dropped, and just one, so an empty last page still counts as a page.
QStringList textsOfFile(const QString& path)
{
    const tarntest::ProcessResult result = tarntest::runProcess("pdftotext", { path, "-" });
    QStringList pages = QString::fromUtf8(result.standardOutput).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
    {
        pages.removeLast();
    }
    for (QString& page : pages)
    {
        page = page.trimmed();
    }
    return pages;
}

// Writes the document to a scratch file and reads it back with outside programs, so the result
// does not rest on the library reading its own output. A failure returns a marker text: QVERIFY
// cannot be used in a function that returns a value, and the marker makes the caller's comparison
// fail with a readable reason.
QStringList pageTexts(const pdf::PDFDocument* document)
{
    const QString path = tarntest::makeScratchDir("replacesplit-oracle") + "/current.pdf";
    if (!pdf::PDFDocumentWriter(nullptr).write(path, document, false) || !tarntest::qpdfCheck(path))
    {
        return { QStringLiteral("<not written>") };
    }
    return textsOfFile(path);
}

// Both ends are included: 10 to 10 gives one entry, and a first number above the last gives an
// empty list.
QStringList numbered(const QString& prefix, int first, int last)
{
    QStringList result;
    for (int i = first; i <= last; ++i)
    {
        result << prefix + QString::number(i);
    }
    return result;
}

// What the replace dialog showed after the values were set.
struct ReplaceDialogState
{
    // In the order first page, last page, first source page, as read before the answer changes the
    // box in question.
    QList<int> presets;
    QString message;
    bool replaceEnabled = false;
};

// Answers the replace dialog: sets the spin boxes (0 keeps a value), notes
// what it shows, then accepts or cancels it.
void answerReplaceDialog(ModalAnswerer& answerer, QList<int> values, bool accept, ReplaceDialogState* state)
{
    // The answer is handed over before the dialog exists, so the values and the flag are captured
    // by copy. The state is captured as a pointer and must live until the controller call that
    // opens the dialog has returned.
    answerer.dialog([values, accept, state](QDialog* dialog) {
        // This order is shared with the values passed in and with the presets noted: index 0 is
        // the first page, 1 the last page, 2 the first source page.
        const QStringList names{ "replaceFirstPageSpinBox", "replaceLastPageSpinBox", "replaceSourceFirstPageSpinBox" };
        for (int i = 0; i < names.size(); ++i)
        {
            // Without the box the dialog is closed at once, as it would otherwise keep the test
            // waiting. The presets then stay incomplete, which the caller's comparison shows.
            QSpinBox* spinBox = dialog->findChild<QSpinBox*>(names[i]);
            if (!spinBox)
            {
                dialog->reject();
                return;
            }
            // Each box is read just before it is set, so the last page is read after the first may
            // have changed. Expecting 3, 9, 1 in the row that types 5 as the first page therefore
            // also checks that the last page stays at 9.
            state->presets << spinBox->value();
            // QList::value gives 0 for an index outside the list, so a shorter list keeps the
            // remaining presets.
            if (values.value(i) > 0)
            {
                spinBox->setValue(values[i]);
            }
        }
        // The message label is told from the others by its word wrap. It is read after the boxes
        // were set, so it describes the new values; with several wrapped labels the last one found
        // would win.
        for (QLabel* label : dialog->findChildren<QLabel*>())
        {
            if (label->wordWrap())
            {
                state->message = label->text();
            }
        }
        QPushButton* replace = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        state->replaceEnabled = replace->isEnabled();
        // Clicking a disabled button does nothing and would leave the dialog open, so a refused
        // input ends in reject() even when the caller asked to accept.
        if (accept && replace->isEnabled())
        {
            replace->click();
        }
        else
        {
            dialog->reject();
        }
    });
}

// What the split dialog showed, and the changes the answer makes.
struct SplitAnswer
{
    bool everyPages = true;      // choose "Every"; false: the bookmarks
    int pagesPerPart = 0;        // 0: keep the value
    QString folder;              // null: keep the folder
    QString prefix;              // null: keep the prefix
    bool accept = true;

    // From here on the fields are filled by the answer. The shown texts and the state of the
    // bookmark button are what the dialog proposed; the preview and splitEnabled are read after
    // the changes were made.
    QString shownFolder;
    QString shownPrefix;
    QString bookmarksText;
    bool bookmarksEnabled = false;
    bool bookmarksChecked = false;
    QString preview;
    bool splitEnabled = false;
};

// Notes the dialog's proposals, makes the requested changes, notes their effect and then closes
// the dialog. The answer is used through its pointer while the dialog runs, so it must outlive the
// call to splitDocument().
void answerSplitDialog(ModalAnswerer& answerer, SplitAnswer* answer)
{
    answerer.dialog([answer](QDialog* dialog) {
        auto* every = dialog->findChild<QRadioButton*>("splitEveryButton");
        auto* bookmarks = dialog->findChild<QRadioButton*>("splitBookmarksButton");
        auto* spinBox = dialog->findChild<QSpinBox*>("splitEverySpinBox");
        auto* folder = dialog->findChild<QLineEdit*>("splitFolderEdit");
        auto* name = dialog->findChild<QLineEdit*>("splitNameEdit");
        // A missing control ends the dialog without a split, leaving the noted fields at their
        // defaults for the caller's checks to trip over.
        if (!every || !bookmarks || !spinBox || !folder || !name)
        {
            dialog->reject();
            return;
        }
        // These have to be read before the setters below, or they would give back the test's own
        // input instead of the proposals.
        answer->shownFolder = folder->text();
        answer->shownPrefix = name->text();
        answer->bookmarksText = bookmarks->text();
        answer->bookmarksEnabled = bookmarks->isEnabled();
        answer->bookmarksChecked = bookmarks->isChecked();
        (answer->everyPages ? every : bookmarks)->setChecked(true);
        if (answer->pagesPerPart > 0)
        {
            spinBox->setValue(answer->pagesPerPart);
        }
        // The test is for null and not for empty, so that a case can type a blank folder or prefix
        // and see how the dialog takes it.
        if (!answer->folder.isNull())
        {
            folder->setText(answer->folder);
        }
        if (!answer->prefix.isNull())
        {
            name->setText(answer->prefix);
        }
        // The preview has no name to find it by: it is the wrapped label that is not empty and is
        // not the introduction starting with "The document (". It is read after the setters, so it
        // reflects the chosen mode, count and prefix.
        for (QLabel* label : dialog->findChildren<QLabel*>())
        {
            if (label->wordWrap() && label->text() != QString() && !label->text().startsWith("The document ("))
            {
                answer->preview = label->text();
            }
        }
        QPushButton* split = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        answer->splitEnabled = split->isEnabled();
        if (answer->accept && split->isEnabled())
        {
            split->click();
        }
        else
        {
            dialog->reject();
        }
    });
}

// Lists files of whatever extension, hidden ones included, so a leftover temporary file would make
// a comparison fail. Folders are left out, even one named like a PDF. The order is by name.
QStringList pdfFiles(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}   // namespace

// Each dialog test queues its answers first and then calls the controller, because the modal
// dialogs run inside that call. What the answers noted is compared once the call has returned.
class ControllerReplaceSplitTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void replaceCheckMessages_data();
    void replaceCheckMessages();
    void replaceIsOneUndoableStep();
    void replaceCancelledOrRefused();

    void splitEveryNPages();
    void splitAtBookmarksStaysInTheFolder();
    void splitAsksBeforeReplacingFiles();
    void splitRefusesToOverwriteTheDocument();
    void splitStopsAtAFailedPart();
    void splitDialogPreview();

private:
    QString fixture(const QString& name, const QByteArray& bytes);

    // Scratch folder named after the running test function and set anew in init(). Some tests
    // compare its whole listing, so extra files put there would fail them.
    QString m_dir;
};

void ControllerReplaceSplitTest::initTestCase()
{
    prepareApplication();
    // A skip in initTestCase() skips the whole class, so the test functions can use both programs
    // without asking again.
    if (!tarntest::hasProgram("qpdf") || !tarntest::hasProgram("pdftotext"))
    {
        QSKIP("qpdf and pdftotext are needed");
    }
}

void ControllerReplaceSplitTest::init()
{
    m_dir = tarntest::makeScratchDir(QStringLiteral("replacesplit-%1").arg(QTest::currentTestFunction()));
}

QString ControllerReplaceSplitTest::fixture(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir + QLatin1Char('/') + name;
    tarntest::writeFile(path, bytes);
    return path;
}

void ControllerReplaceSplitTest::replaceCheckMessages_data()
{
    QTest::addColumn<int>("sourceCount");
    QTest::addColumn<QList<int>>("values");  // first, last, first source page; 0 keeps the preset
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("enabled");

    // Zeros keep the presets made from the indexes 2, 4 and 8: pages 3 to 9 are seven pages, so
    // pages 1 to 7 of the source take their place.
    QTest::newRow("preset run with gaps") << 10 << QList<int>{ 0, 0, 0 }
                                          << "Pages 3-9 are replaced by pages 1-7 of 'source.pdf'. The replaced pages are removed (Undo brings them back)."
                                          << true;
    QTest::newRow("one page") << 10 << QList<int>{ 2, 2, 3 }
                              << "Page 2 is replaced by page 3 of 'source.pdf'. The replaced page is removed (Undo brings it back)." << true;
    // The smallest wrong order, 5 to 4, must disable the button and not be swapped silently.
    QTest::newRow("last before first") << 10 << QList<int>{ 5, 4, 1 } << "The last page must not be before the first page." << false;
    // Pages 1 to 3 need three source pages, but from page 3 of 4 there are just two, pages 3 and
    // 4.
    QTest::newRow("source too short") << 4 << QList<int>{ 1, 3, 3 } << "'source.pdf' has only 4 page(s) - there are not 3 pages from page 3." << false;
    // The limit itself: two pages from page 3 use up a source of four pages exactly.
    QTest::newRow("source just long enough") << 4 << QList<int>{ 1, 2, 3 }
                                             << "Pages 1-2 are replaced by pages 3-4 of 'source.pdf'. The replaced pages are removed (Undo brings them back)."
                                             << true;
}

void ControllerReplaceSplitTest::replaceCheckMessages()
{
    QFETCH(int, sourceCount);
    QFETCH(QList<int>, values);
    QFETCH(QString, message);
    QFETCH(bool, enabled);

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    openAndWait(controller, fixture("ten.pdf", pagesWithBookmarks(10, "Page ")));
    const QString source = fixture("source.pdf", pagesWithBookmarks(sourceCount, "New "));
    // Kept to compare the pointers later: the same address means that no new document was put in
    // place.
    const pdf::PDFDocument* before = controller->getDocument();

    ModalAnswerer answerer;
    answerer.fileDialog(source);
    ReplaceDialogState state;
    // The dialog is cancelled in each row, also where Replace is enabled, so replacePages() must
    // return false throughout and the rows differ in message and button state alone.
    answerReplaceDialog(answerer, values, false, &state);
    // Page indexes count from 0, so these are pages 3, 5 and 9. The dialog works on one unbroken
    // run and proposes 3 to 9.
    QVERIFY(!controller->replacePages({ 2, 4, 8 }));

    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Replace Pages - the PDF with the New Pages"));
    QCOMPARE(answerer.seen().at(1).title, QStringLiteral("Replace Pages"));
    QCOMPARE(state.presets, QList<int>({ 3, 9, 1 }));
    QCOMPARE(state.message, message);
    QCOMPARE(state.replaceEnabled, enabled);
    QCOMPARE(controller->getDocument(), before);
}

void ControllerReplaceSplitTest::replaceIsOneUndoableStep()
{
    TestWindow window(PDFProgramController::AllFeatures);
    window.show();
    PDFProgramController* controller = window.controller();
    openAndWait(controller, fixture("ten.pdf", pagesWithBookmarks(10, "Page ")));
    const QString source = fixture("source.pdf", pagesWithBookmarks(8, "New "));

    ModalAnswerer answerer;
    answerer.fileDialog(source);
    ReplaceDialogState state;
    // The run 3 to 9 is kept and the source starts at page 2. Its seven pages are then 2 to 8,
    // which ends exactly at the last page of the source.
    answerReplaceDialog(answerer, { 0, 0, 2 }, true, &state);
    QVERIFY(controller->replacePages({ 2, 4, 8 }));
    QCOMPARE(answerer.unexpectedCount(), 0);

    // Pages 3 to 9, those between the chosen ones included, are pages 2 to 8 of the source.
    QCOMPARE(pageTexts(controller->getDocument()), numbered("Page ", 1, 2) + numbered("New ", 2, 8) + numbered("Page ", 10, 10));
    // Index 2 is page 3, the first replaced page. The check is repeated while events are
    // processed, so the view may get there after the call has returned.
    QTRY_COMPARE(controller->getCurrentPageIndex(), pdf::PDFInteger(2));

    // One undo must both bring back the ten pages and empty the undo list; a replacement recorded
    // as a removal plus an insertion would leave a step behind.
    controller->getUndoRedoManager()->doUndo();
    QVERIFY(controller->getUndoRedoManager()->isUndoEmpty());
    QCOMPARE(pageTexts(controller->getDocument()), numbered("Page ", 1, 10));
}

void ControllerReplaceSplitTest::replaceCancelledOrRefused()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    openAndWait(controller, fixture("three.pdf", pagesWithBookmarks(3, "Page ")));
    const pdf::PDFDocument* before = controller->getDocument();

    // No pages to replace, or no file chosen.
    QVERIFY(!controller->replacePages({}));
    ModalAnswerer answerer;
    // A null file name plays the part of a cancelled file dialog.
    answerer.fileDialog(QString());
    QVERIFY(!controller->replacePages({ 0 }));

    // A file without pages.
    const QString empty = fixture("empty.pdf", buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>" }));
    answerer.fileDialog(empty);
    answerer.messageBox(QMessageBox::Ok);
    QVERIFY(!controller->replacePages({ 0 }));
    QCOMPARE(answerer.lastText(), QStringLiteral("File '%1' has no pages.").arg(empty));

    // An unreadable file says why; nothing else is asked.
    answerer.fileDialog(fixture("junk.pdf", "not a document"));
    answerer.messageBox(QMessageBox::Ok);
    QVERIFY(!controller->replacePages({ 0 }));
    QVERIFY(answerer.lastText().startsWith(QStringLiteral("File '%1' cannot be read.").arg(m_dir + "/junk.pdf")));
    QCOMPARE(answerer.unexpectedCount(), 0);
    QVERIFY(answerer.allAnswered());
    // None of the four refusals may have put another document in place or left an undo step.
    QCOMPARE(controller->getDocument(), before);
    QVERIFY(controller->getUndoRedoManager()->isUndoEmpty());
}

void ControllerReplaceSplitTest::splitEveryNPages()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    const QString documentPath = fixture("five.pdf", pagesWithBookmarks(5, "Page "));
    openAndWait(controller, documentPath);
    const pdf::PDFDocument* before = controller->getDocument();
    const QString folder = tarntest::makeScratchDir("replacesplit-every-parts");
    // Clears what opening the document logged, so the status message looked for below must come
    // from the split.
    window.m_calls.clear();

    ModalAnswerer answerer;
    SplitAnswer answer;
    // Five pages in twos give three parts, pages 1-2, 3-4 and a shorter last part with page 5
    // alone.
    answer.pagesPerPart = 2;
    answer.folder = QDir::toNativeSeparators(folder);
    answerSplitDialog(answerer, &answer);
    controller->splitDocument();
    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(answerer.seen().front().title, QStringLiteral("Split Document"));

    // The file's folder and name are proposed; every part passes qpdf.
    QCOMPARE(answer.shownFolder, QDir::toNativeSeparators(m_dir));
    QCOMPARE(answer.shownPrefix, QStringLiteral("five"));
    QCOMPARE(answer.preview, QStringLiteral("Makes 3 files: five-1.pdf ... five-3.pdf"));
    QCOMPARE(pdfFiles(folder), QStringList({ "five-1.pdf", "five-2.pdf", "five-3.pdf" }));
    const QList<QStringList> expected{ numbered("Page ", 1, 2), numbered("Page ", 3, 4), numbered("Page ", 5, 5) };
    for (int i = 0; i < 3; ++i)
    {
        const QString part = folder + QStringLiteral("/five-%1.pdf").arg(i + 1);
        QString output;
        QVERIFY2(tarntest::qpdfCheck(part, &output), qPrintable(output));
        QCOMPARE(textsOfFile(part), expected[i]);
    }
    QVERIFY(window.m_calls.contains(QStringLiteral("status:The document was split into 3 files in '%1'.:10000").arg(QDir::toNativeSeparators(folder))));
    // The document itself did not change.
    QCOMPARE(controller->getDocument(), before);
    QVERIFY(controller->getUndoRedoManager()->isUndoEmpty());
    // Splitting is not a Save As: the controller must still belong to the file it opened.
    QCOMPARE(controller->getFileInfo().originalFileName, documentPath);
}

void ControllerReplaceSplitTest::splitAtBookmarksStaysInTheFolder()
{
    // Titles from the document that try to leave the folder, name no file,
    // or repeat each other.
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    openAndWait(controller, fixture("book.pdf", pagesWithBookmarks(6, "Page ", { "../x", "a/b", "", "Same", "Same" })));
    // The parts go one level below a folder of their own. A title such as "../x" that got out
    // would leave something in the parent, whose files and folders are both checked.
    const QString parent = tarntest::makeScratchDir("replacesplit-bookmarks");
    const QString folder = parent + "/parts";
    QVERIFY(QDir().mkpath(folder));

    ModalAnswerer answerer;
    SplitAnswer answer;
    answer.everyPages = false;
    answer.folder = folder;
    answerSplitDialog(answerer, &answer);
    controller->splitDocument();
    QCOMPARE(answerer.unexpectedCount(), 0);

    QCOMPARE(answer.bookmarksText, QStringLiteral("At each top-level bookmark (5 files)"));
    QVERIFY(answer.bookmarksEnabled);
    QVERIFY(answer.bookmarksChecked);
    const QStringList written = pdfFiles(folder);
    // The separators in the titles come out as "_", and the empty title leaves the bare number.
    // The running number keeps the two parts called "Same" apart; without it the second would
    // overwrite the first.
    QCOMPARE(written, QStringList({ "book-1 _x.pdf", "book-2 a_b.pdf", "book-3.pdf", "book-4 Same.pdf", "book-5 Same.pdf" }));
    QCOMPARE(pdfFiles(parent), QStringList());
    QCOMPARE(QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({ "parts" }));
    // The last bookmark points to page 5, and its part runs to the end of the document, so page 6
    // belongs to it too.
    QCOMPARE(textsOfFile(folder + "/book-5 Same.pdf"), numbered("Page ", 5, 6));
    for (const QString& name : written)
    {
        QVERIFY2(tarntest::qpdfCheck(folder + QLatin1Char('/') + name), qPrintable(name));
    }
}

void ControllerReplaceSplitTest::splitAsksBeforeReplacingFiles()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    openAndWait(controller, fixture("twelve.pdf", pagesWithBookmarks(12, "Page ")));
    const QString folder = tarntest::makeScratchDir("replacesplit-existing");
    QStringList names;
    for (int i = 1; i <= 12; ++i)
    {
        // Part numbers are padded to the width of the part count: twelve parts give
        // "twelve-01.pdf", while three parts give "five-1.pdf". The padding also makes the order
        // by name equal to the order by number, which the listing below relies on.
        names << QStringLiteral("twelve-%1.pdf").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY(tarntest::writeFile(folder + QLatin1Char('/') + names.back(), "old"));
    }

    // Twelve files exist: eight are listed, then "..."; No writes nothing.
    ModalAnswerer answerer;
    SplitAnswer answer;
    answer.folder = folder;
    answerSplitDialog(answerer, &answer);
    answerer.messageBox(QMessageBox::No);
    controller->splitDocument();
    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Split Document"));
    QCOMPARE(answerer.lastText(), QStringLiteral("These files already exist:\n\n%1\n...\n\nReplace them?").arg(names.mid(0, 8).join(QLatin1Char('\n'))));
    for (const QString& name : names)
    {
        QCOMPARE(tarntest::readFile(folder + QLatin1Char('/') + name), QByteArray("old"));
    }

    // Yes replaces them.
    SplitAnswer again;
    again.folder = folder;
    answerSplitDialog(answerer, &again);
    answerer.messageBox(QMessageBox::Yes);
    controller->splitDocument();
    QCOMPARE(answerer.unexpectedCount(), 0);
    // The same twelve names and nothing else: replacing must leave no temporary or renamed file.
    QCOMPARE(pdfFiles(folder), names);
    QCOMPARE(textsOfFile(folder + "/twelve-12.pdf"), numbered("Page ", 12, 12));
}

void ControllerReplaceSplitTest::splitRefusesToOverwriteTheDocument()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    const QByteArray original = pagesWithBookmarks(3, "Page ");
    // The name is chosen so that the prefix "report" and part number 1 lead back to it. The folder
    // is not changed in the answer, so the proposed one, the document's own, is used.
    const QString documentPath = fixture("report-1.pdf", original);
    openAndWait(controller, documentPath);

    // All pages in one part named "report-1.pdf": the open document itself.
    ModalAnswerer answerer;
    SplitAnswer answer;
    answer.pagesPerPart = 3;
    answer.prefix = QStringLiteral("report");
    answerSplitDialog(answerer, &answer);
    answerer.messageBox(QMessageBox::Ok);
    controller->splitDocument();
    QCOMPARE(answer.preview, QStringLiteral("Makes 1 file: report-1.pdf"));
    QCOMPARE(answerer.lastText(), QStringLiteral("A part would overwrite the opened document. Choose another name or folder."));
    QCOMPARE(tarntest::readFile(documentPath), original);

    // A folder that does not exist is named as typed.
    SplitAnswer missing;
    // The trailing space is deliberate: the message must show it, which a trimmed path would not.
    missing.folder = m_dir + "/nowhere ";
    answerSplitDialog(answerer, &missing);
    answerer.messageBox(QMessageBox::Ok);
    controller->splitDocument();
    QCOMPARE(answerer.lastText(), QStringLiteral("Folder '%1' does not exist.").arg(m_dir + "/nowhere "));
    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(pdfFiles(m_dir), QStringList({ "report-1.pdf" }));
}

void ControllerReplaceSplitTest::splitStopsAtAFailedPart()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    openAndWait(controller, fixture("five.pdf", pagesWithBookmarks(5, "Page ")));
    const QString folder = tarntest::makeScratchDir("replacesplit-failing");
    // The third part's name is taken by a folder, so that part cannot be written.
    QVERIFY(QDir().mkpath(folder + "/five-3.pdf"));

    ModalAnswerer answerer;
    SplitAnswer answer;
    // The number of pages per part is left at the dialog's value of one, so five parts are due and
    // the third meets the folder.
    answer.folder = folder;
    answerSplitDialog(answerer, &answer);
    // One message box is expected, the write error. A folder with a part's name does not bring up
    // the question about existing files.
    answerer.messageBox(QMessageBox::Ok);
    controller->splitDocument();
    QCOMPARE(answerer.unexpectedCount(), 0);
    QVERIFY2(answerer.lastText().startsWith(QStringLiteral("File '%1' cannot be written. ").arg(folder + "/five-3.pdf")), qPrintable(answerer.lastText()));
    // The parts before it stay; no later part and no temporary file is made.
    QCOMPARE(pdfFiles(folder), QStringList({ "five-1.pdf", "five-2.pdf" }));
    QVERIFY(tarntest::qpdfCheck(folder + "/five-2.pdf"));
}

void ControllerReplaceSplitTest::splitDialogPreview()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();

    // A new document without a file: the default folder and "Document".
    controller->newDocument();
    ModalAnswerer answerer;
    SplitAnswer blank;
    // The dialog is just looked at and then cancelled, so nothing is written to the default
    // folder.
    blank.accept = false;
    answerSplitDialog(answerer, &blank);
    controller->splitDocument();
    QCOMPARE(blank.shownFolder, QDir::toNativeSeparators(controller->getSettings()->getDirectory()));
    QCOMPARE(blank.shownPrefix, QStringLiteral("Document"));
    QCOMPARE(blank.bookmarksText, QStringLiteral("At each top-level bookmark (the document has no bookmarks to split at)"));
    QVERIFY(!blank.bookmarksEnabled);
    QCOMPARE(blank.preview, QStringLiteral("Makes 1 file: Document-1.pdf"));

    // An empty name field falls back to the default prefix.
    openAndWait(controller, fixture("long.pdf", pagesWithBookmarks(12, "Page ")));
    SplitAnswer cleared;
    // Two spaces are not null, so they are typed into the field; the name must count as empty
    // although it has characters.
    cleared.prefix = QStringLiteral("  ");
    cleared.accept = false;
    answerSplitDialog(answerer, &cleared);
    controller->splitDocument();
    QCOMPARE(cleared.preview, QStringLiteral("Makes 12 files: long-01.pdf ... long-12.pdf"));
    QVERIFY(cleared.splitEnabled);

    // Without a folder Split cannot be pressed.
    SplitAnswer noFolder;
    // The answer still asks to accept, but the button is disabled, so the helper rejects the
    // dialog and splitDocument() can return.
    noFolder.folder = QStringLiteral(" ");
    answerSplitDialog(answerer, &noFolder);
    controller->splitDocument();
    QVERIFY(!noFolder.splitEnabled);
    QCOMPARE(answerer.unexpectedCount(), 0);
    // The document's folder is what the dialog proposes for "long.pdf", so a split that ran in
    // spite of the cancel would show up here.
    QCOMPARE(pdfFiles(m_dir), QStringList({ "long.pdf" }));
}

// The test class has Q_OBJECT and is defined in this .cpp, so its moc code has to be included
// after it, as the next line does.
QTEST_MAIN(ControllerReplaceSplitTest)
#include "test_controller_replacesplit.moc"
