// SPDX-License-Identifier: AGPL-3.0-or-later
// Bookmarks in the controller: automatic ones from the outline, the commands, their files.
#include "controllerfixture.h"
#include "modalanswerer.h"

#include "controller/pdfviewersettings.h"

#include <QtCore/QDateTime>

using namespace controllerfixture;
using pdfviewer::PDFBookmarkManager;
using pdfviewer::PDFProgramControllerTestAccess;

namespace
{

// Three pages (objects 4, 6, 8) and an outline: "Intro" to page 3 by an
// explicit destination, "Chapter" to page 2 by a named destination of a GoTo
// action (its child "Nested" is not top-level), "Nowhere" without a target,
// and "Cycle" to page 1 whose /Next leads back to the first item.
QByteArray outlineDocument()
{
    // The references in these texts count on the position in the list: the first body is object 1,
    // the second object 2. A body inserted in the middle shifts all numbers after it.
    QList<QByteArray> bodies;
    // The name tree maps "chapter" to object 6, the second page, so the bookmark is expected at
    // index 1.
    bodies << "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /Names << /Dests << /Names [(chapter) [6 0 R /Fit]] >> >> >>";
    bodies << "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 3 >>";
    bodies << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    // Page i becomes object 4 + 2 * i and its content object 5 + 2 * i. The last round makes 8 and
    // 9, which is why the outline starts at 10.
    for (int i = 0; i < 3; ++i)
    {
        const QByteArray content = "BT /F1 24 Tf 72 720 Td (Page " + QByteArray::number(i + 1) + ") Tj ET";
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                      QByteArray::number(5 + 2 * i) + " 0 R >>";
        bodies << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    bodies << "<< /Type /Outlines /First 11 0 R /Last 15 0 R /Count 4 >>";                                   // 10
    bodies << "<< /Title (Intro) /Parent 10 0 R /Next 12 0 R /Dest [8 0 R /Fit] >>";                         // 11
    bodies << "<< /Title (Chapter) /Parent 10 0 R /Prev 11 0 R /Next 13 0 R /A << /S /GoTo /D (chapter) >> "
              "/First 14 0 R /Last 14 0 R /Count 1 >>";                                                      // 12
    bodies << "<< /Title (Nowhere) /Parent 10 0 R /Prev 12 0 R /Next 15 0 R >>";                             // 13
    bodies << "<< /Title (Nested) /Parent 12 0 R /Dest [4 0 R /Fit] >>";                                     // 14
    // A reader that followed /Next without noticing items it has already seen would not come to an
    // end here.
    bodies << "<< /Title (Cycle) /Parent 10 0 R /Prev 13 0 R /Next 11 0 R /Dest [4 0 R /XYZ 0 792 0] >>";    // 15
    return buildPdf(bodies);
}

// Puts a list into one string, so that a failed comparison shows the whole list. An automatic
// "Intro" on the third page becomes "auto:Intro@2", with the page counted from 0, and a bookmark
// of the user has no prefix. An empty list gives an empty string, which compares equal to
// QString().
QString describe(const std::vector<PDFBookmarkManager::Bookmark>& bookmarks)
{
    QStringList texts;
    for (const PDFBookmarkManager::Bookmark& bookmark : bookmarks)
    {
        texts << QStringLiteral("%1%2@%3").arg(bookmark.isAuto ? "auto:" : "", bookmark.name).arg(bookmark.pageIndex);
    }
    return texts.join(", ");
}

// Outline order, not page order.
const QString AllAutomatic = QStringLiteral("auto:Intro@2, auto:Chapter@1, auto:Cycle@0");

}   // namespace

// The first two tests drive a bookmark manager on its own; the others go through a window, its
// controller and mostly its commands, some of them with real files on disk.
class ControllerBookmarksTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void automaticBookmarks_data();
    void automaticBookmarks();
    void switchingGeneration();
    void controllerInstallsBookmarks();
    void commandsNeedADocument_data();
    void commandsNeedADocument();
    void togglingAndWalking();
    void exportSuggestion_data();
    void exportSuggestion();
    void exportThenImport();
    void refusedImports_data();
    void refusedImports();
    void exportFailureIsShown();
    void automaticGenerationPersists();
};

void ControllerBookmarksTest::automaticBookmarks_data()
{
    QTest::addColumn<bool>("generate");
    // Raw numbers, so that a row can combine flags freely. Going by the expected results, 0x01 is
    // needed for new bookmarks and 0x80 prevents them even when 0x01 is set.
    QTest::addColumn<uint>("flags");
    QTest::addColumn<QString>("expected");

    QTest::newRow("opened") << true << 0x01u << AllAutomatic;
    QTest::newRow("dialog result") << true << 0x41u << AllAutomatic;
    QTest::newRow("generation off") << false << 0x01u << QString();
    // Not newly opened: the bookmarks of before stay (there were none).
    QTest::newRow("restored tab") << true << 0x81u << QString();
    // Differs from the "dialog result" row only by 0x80 (0x41 + 0x80 = 0xC1), and that alone turns
    // three bookmarks into none.
    QTest::newRow("page operation") << true << 0xC1u << QString();
    QTest::newRow("annotation change") << true << 0x04u << QString();
}

void ControllerBookmarksTest::automaticBookmarks()
{
    QFETCH(bool, generate);
    QFETCH(uint, flags);
    QFETCH(QString, expected);

    const pdf::PDFDocumentPointer plain = readDocument(textDocument(2));
    const pdf::PDFDocumentPointer outlined = readDocument(outlineDocument());
    QVERIFY(plain && outlined);

    PDFBookmarkManager manager(nullptr);
    manager.setGenerateBookmarksAutomatically(generate);
    // A document without an outline comes first. The list is then known to be empty, and what it
    // holds later can only come from the second document.
    manager.setDocument(pdf::PDFModifiedDocument(plain, nullptr, pdf::PDFModifiedDocument::Reset));
    QVERIFY(manager.getBookmarks().empty());

    // The spies start after the first document, so they count the second setDocument alone.
    QSignalSpy aboutToChange(&manager, &PDFBookmarkManager::bookmarksAboutToBeChanged);
    QSignalSpy changed(&manager, &PDFBookmarkManager::bookmarksChanged);
    manager.setDocument(pdf::PDFModifiedDocument(outlined, nullptr, flags));

    QCOMPARE(describe(manager.getBookmarks()), expected);
    QCOMPARE(manager.getDocument(), outlined.data());
    // Both signals come once in every row, also in those where the list stays empty; listeners can
    // rely on the pair for each new document.
    QCOMPARE(aboutToChange.count(), 1);
    QCOMPARE(changed.count(), 1);
}

void ControllerBookmarksTest::switchingGeneration()
{
    const pdf::PDFDocumentPointer outlined = readDocument(outlineDocument());
    QVERIFY(outlined);

    PDFBookmarkManager manager(nullptr);
    manager.setGenerateBookmarksAutomatically(false);
    manager.setDocument(pdf::PDFModifiedDocument(outlined, nullptr, pdf::PDFModifiedDocument::Reset));
    QCOMPARE(describe(manager.getBookmarks()), QString());

    QSignalSpy changed(&manager, &PDFBookmarkManager::bookmarksChanged);
    // The document is already set, so the switch itself has to build the list from the outline,
    // without waiting for the next document.
    manager.setGenerateBookmarksAutomatically(true);
    QCOMPARE(describe(manager.getBookmarks()), AllAutomatic);
    QCOMPARE(changed.count(), 1);

    // The same value again changes nothing and says nothing.
    manager.setGenerateBookmarksAutomatically(true);
    QCOMPARE(changed.count(), 1);

    // Switching off takes the automatic bookmarks away again, with one more signal: two in total,
    // because the repeated call above added none.
    manager.setGenerateBookmarksAutomatically(false);
    QCOMPARE(describe(manager.getBookmarks()), QString());
    QCOMPARE(changed.count(), 2);

    // Without a document there is nothing to make.
    manager.setDocument(pdf::PDFModifiedDocument());
    // Generation was off at this point, so this is a real change of the setting and not the
    // ignored repetition tested above.
    manager.setGenerateBookmarksAutomatically(true);
    QCOMPARE(describe(manager.getBookmarks()), QString());
}

void ControllerBookmarksTest::controllerInstallsBookmarks()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();

    // Automatic generation is on by default, and the command shows it.
    QVERIFY(window.action(PDFActionManager::BookmarkAutoGenerate)->isChecked());
    // The check mark and the manager hold the setting separately; both are checked so that they
    // cannot drift apart unnoticed.
    QVERIFY(controller->getBookmarkManager()->isGeneratingBookmarksAutomatically());

    const pdf::PDFDocumentPointer outlined = readDocument(outlineDocument());
    QVERIFY(outlined);
    // The controller has to pass the document on to its manager with flags that count as newly
    // opened, otherwise the list would stay empty.
    PDFProgramControllerTestAccess::installAsRead(controller, outlined);
    QCOMPARE(describe(controller->getBookmarkManager()->getBookmarks()), AllAutomatic);
}

namespace
{

// A file of the document in a folder of its own, opened as the user opens it.
QString openFile(TestWindow& window, const QString& name, const QByteArray& bytes)
{
    // The time in milliseconds keeps the folders of different tests and rows apart, so files left
    // by one do not answer for another.
    const QString folder = tarntest::makeScratchDir("controller-bookmarks-" + QString::number(QDateTime::currentMSecsSinceEpoch()));
    const QString path = folder + "/" + name;
    if (!tarntest::writeFile(path, bytes))
    {
        // An empty path stands for failure, both here and when no document is open after the wait.
        // Callers check it before they go on.
        return QString();
    }
    openAndWait(window.controller(), path);
    return window.controller()->getDocument() ? path : QString();
}

}   // namespace

void ControllerBookmarksTest::commandsNeedADocument_data()
{
    // The command travels as a plain int, which needs no registration as a meta type, and is cast
    // back in the test.
    QTest::addColumn<int>("action");

    QTest::newRow("export") << int(PDFActionManager::BookmarkExport);
    QTest::newRow("import") << int(PDFActionManager::BookmarkImport);
    QTest::newRow("bookmark the page") << int(PDFActionManager::BookmarkPage);
}

void ControllerBookmarksTest::commandsNeedADocument()
{
    QFETCH(int, action);

    TestWindow window(PDFProgramController::AllFeatures);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    tarntest::ModalAnswerer answerer;
    // QAction::trigger() does nothing on a disabled action. Enabling it by force makes the
    // command's own handling run, and that has to notice by itself that there is no document.
    window.action(PDFActionManager::Action(action))->setEnabled(true);
    window.action(PDFActionManager::Action(action))->trigger();
    // Gives a dialog that is opened later from the event loop time to appear before the check that
    // none was seen.
    QTest::qWait(50);
    QVERIFY(answerer.seen().isEmpty());
    QVERIFY(window.controller()->getBookmarkManager()->isEmpty());
}

void ControllerBookmarksTest::togglingAndWalking()
{
    TestWindow window(PDFProgramController::AllFeatures);
    window.show();
    // The test asks which page the view shows, so the window has to be on the screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PDFProgramController* controller = window.controller();
    PDFProgramControllerTestAccess::installAsRead(controller, readDocument(outlineDocument()));
    PDFBookmarkManager* manager = controller->getBookmarkManager();
    QCOMPARE(describe(manager->getBookmarks()), AllAutomatic);

    // The first page shown is bookmarked; an automatic bookmark becomes the user's.
    window.proxy()->goToPage(2);
    QCOMPARE(firstShownPage(window), pdf::PDFInteger(2));
    window.action(PDFActionManager::BookmarkPage)->trigger();
    QCOMPARE(describe(manager->getBookmarks()), QStringLiteral("Intro@2, auto:Chapter@1, auto:Cycle@0"));
    // The second trigger on the same page removes the bookmark altogether; it does not turn back
    // into an automatic one.
    window.action(PDFActionManager::BookmarkPage)->trigger();
    QCOMPARE(describe(manager->getBookmarks()), QStringLiteral("auto:Chapter@1, auto:Cycle@0"));

    // Walking goes through the list and brings the view along, round at the ends.
    const QList<std::pair<PDFActionManager::Action, pdf::PDFInteger>> steps = {
        { PDFActionManager::GotoNextBookmark, 1 }, { PDFActionManager::GotoNextBookmark, 0 }, { PDFActionManager::GotoNextBookmark, 1 },
        { PDFActionManager::GotoPreviousBookmark, 0 }, { PDFActionManager::GotoPreviousBookmark, 1 },
    };
    for (const auto& [type, page] : steps)
    {
        window.action(type)->trigger();
        QCOMPARE(firstShownPage(window), page);
    }
}

void ControllerBookmarksTest::exportSuggestion_data()
{
    QTest::addColumn<QString>("documentName");
    QTest::addColumn<QString>("suggestedName");

    QTest::newRow("lower-case suffix") << "book.pdf" << "book.json";
    QTest::newRow("upper-case suffix") << "Report.PDF" << "Report.json";
    // Only one suffix is dropped, whatever its case: "notes.pdf.Pdf" loses ".Pdf" and keeps the
    // inner ".pdf".
    QTest::newRow("only the last suffix") << "notes.pdf.Pdf" << "notes.pdf.json";
    QTest::newRow("no suffix") << "scan" << "scan.json";
}

void ControllerBookmarksTest::exportSuggestion()
{
    QFETCH(QString, documentName);
    QFETCH(QString, suggestedName);

    TestWindow window(PDFProgramController::AllFeatures);
    const QString path = openFile(window, documentName, textDocument(2));
    QVERIFY(!path.isEmpty());

    tarntest::ModalAnswerer answerer;
    QString shownFolder;
    QString shownName;
    QString filter;
    // Registered before the command is triggered, since the modal dialog runs inside trigger() and
    // the test gets control back only after it closes.
    answerer.custom([&](QDialog* dialog) {
        QFileDialog* fileDialog = qobject_cast<QFileDialog*>(dialog);
        if (!fileDialog)
        {
            return false;
        }
        shownFolder = fileDialog->directory().absolutePath();
        // "fileNameEdit" is the object name of the input field in Qt's own file dialog. A native
        // dialog has no such child, and shownName would stay empty.
        if (QLineEdit* edit = fileDialog->findChild<QLineEdit*>("fileNameEdit"))
        {
            shownName = edit->text();
        }
        filter = fileDialog->nameFilters().join(";;");
        // Everything is read before this call, which cancels the dialog and lets the command
        // return.
        fileDialog->reject();
        return true;
    });
    window.action(PDFActionManager::BookmarkExport)->trigger();

    // Exactly one dialog: cancelling must not bring up a message after it.
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().front().title, QStringLiteral("Export Bookmarks As"));
    QCOMPARE(shownFolder, QFileInfo(path).absolutePath());
    QCOMPARE(shownName, suggestedName);
    QCOMPARE(filter, QStringLiteral("JSON (*.json);;All files (*.*)"));
    // Cancelled: nothing written, the document untouched.
    QVERIFY(!QFile::exists(QFileInfo(path).absolutePath() + "/" + suggestedName));
    // Compares with freshly built bytes, which works because textDocument gives the same bytes for
    // the same arguments.
    QCOMPARE(tarntest::readFile(path), textDocument(2));
}

void ControllerBookmarksTest::exportThenImport()
{
    TestWindow window(PDFProgramController::AllFeatures);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString path = openFile(window, "Report.PDF", outlineDocument());
    QVERIFY(!path.isEmpty());
    PDFBookmarkManager* manager = window.controller()->getBookmarkManager();

    // Turns Chapter and then Intro into bookmarks of the user and leaves Cycle automatic, so that
    // the exported file holds both kinds.
    window.proxy()->goToPage(1);
    window.action(PDFActionManager::BookmarkPage)->trigger();
    window.proxy()->goToPage(2);
    window.action(PDFActionManager::BookmarkPage)->trigger();
    // A copy, since the manager's list changes below and the import is compared with this state.
    const std::vector<PDFBookmarkManager::Bookmark> exported = manager->getBookmarks();
    QCOMPARE(describe(exported), QStringLiteral("Intro@2, Chapter@1, auto:Cycle@0"));

    const QString bookmarkFile = QFileInfo(path).absolutePath() + "/Report.json";
    tarntest::ModalAnswerer answerer;
    answerer.fileDialog(bookmarkFile);
    window.action(PDFActionManager::BookmarkExport)->trigger();
    QVERIFY(answerer.allAnswered());
    QVERIFY(QFile::exists(bookmarkFile));
    QCOMPARE(tarntest::readFile(path), outlineDocument());

    // Changed meanwhile; the import brings back what was exported.
    window.action(PDFActionManager::BookmarkPage)->trigger();
    window.proxy()->goToPage(0);
    window.action(PDFActionManager::BookmarkPage)->trigger();
    // The view was still on page index 2, so the first trigger removed Intro. The second, on page
    // index 0, made Cycle the user's. The list now differs from the export in both length and
    // kind.
    QCOMPARE(describe(manager->getBookmarks()), QStringLiteral("Chapter@1, Cycle@0"));

    QString importFolder;
    // The first import is cancelled after its folder is noted; the list has to stay as it is.
    answerer.custom([&](QDialog* dialog) {
        QFileDialog* fileDialog = qobject_cast<QFileDialog*>(dialog);
        if (!fileDialog)
        {
            return false;
        }
        importFolder = fileDialog->directory().absolutePath();
        fileDialog->reject();
        return true;
    });
    window.action(PDFActionManager::BookmarkImport)->trigger();
    QCOMPARE(importFolder, QFileInfo(path).absolutePath());
    QCOMPARE(describe(manager->getBookmarks()), QStringLiteral("Chapter@1, Cycle@0"));

    answerer.fileDialog(bookmarkFile);
    window.action(PDFActionManager::BookmarkImport)->trigger();
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.unexpectedCount(), 0);
    // The import replaces the list instead of adding to it: the two bookmarks of before give way
    // to the three that were exported.
    QVERIFY(manager->getBookmarks() == exported);
}

void ControllerBookmarksTest::refusedImports_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");   // %1: the file

    QTest::newRow("broken JSON") << QByteArray(R"({"bookmarks": [{"name": "a", )") << "File '%1' is not a bookmark file.";
    // Well-formed JSON, but without a "bookmarks" entry; it gets the same message as broken JSON.
    QTest::newRow("not a bookmark file") << QByteArray(R"({"pages": [1, 2]})") << "File '%1' is not a bookmark file.";
    // The outline document has three pages, so the valid indexes are 0 to 2. Index 3 is reported
    // as page 4, counted from 1 as the user sees it. The valid first entry must not be taken over
    // either.
    QTest::newRow("a page the document lacks") << QByteArray(R"({"bookmarks": [{"name": "a", "pageIndex": 1}, {"name": "b", "pageIndex": 3}]})")
                                               << "File '%1' names page 4, which this document does not have.";
    // The same count from 1 turns index -1 into page 0 in the message.
    QTest::newRow("a negative page") << QByteArray(R"({"bookmarks": [{"name": "a", "pageIndex": -1}]})")
                                     << "File '%1' names page 0, which this document does not have.";
}

void ControllerBookmarksTest::refusedImports()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);

    TestWindow window(PDFProgramController::AllFeatures);
    const QString path = openFile(window, "book.pdf", outlineDocument());
    QVERIFY(!path.isEmpty());
    PDFBookmarkManager* manager = window.controller()->getBookmarkManager();
    // Makes Chapter a bookmark of the user, so the list differs from the one generated on opening.
    // If a refused import rebuilt the automatic bookmarks, the comparison at the end would show
    // it.
    manager->toggleBookmark(1);
    const std::vector<PDFBookmarkManager::Bookmark> before = manager->getBookmarks();

    const QString bookmarkFile = QFileInfo(path).absolutePath() + "/other.json";
    QVERIFY(tarntest::writeFile(bookmarkFile, content));
    tarntest::ModalAnswerer answerer;
    // The answers are given in the order in which the dialogs come: first the file is chosen, then
    // the message is confirmed.
    answerer.fileDialog(bookmarkFile);
    answerer.messageBox(QMessageBox::Ok);
    window.action(PDFActionManager::BookmarkImport)->trigger();

    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(answerer.lastText(), message.arg(bookmarkFile));
    QVERIFY(manager->getBookmarks() == before);
}

void ControllerBookmarksTest::exportFailureIsShown()
{
    TestWindow window(PDFProgramController::AllFeatures);
    const QString path = openFile(window, "book.pdf", outlineDocument());
    QVERIFY(!path.isEmpty());

    // The folder in between does not exist, so the file cannot be created.
    const QString target = QFileInfo(path).absolutePath() + "/no-such-folder/book.json";
    tarntest::ModalAnswerer answerer;
    answerer.fileDialog(target);
    answerer.messageBox(QMessageBox::Ok);
    window.action(PDFActionManager::BookmarkExport)->trigger();
    QVERIFY(answerer.allAnswered());
    // The message has to name the file, so that the user knows which export failed.
    QVERIFY(answerer.lastText().contains(target));
    QVERIFY(!QFile::exists(target));
}

void ControllerBookmarksTest::automaticGenerationPersists()
{
    // Stored settings would override the default, which the first checks expect to be on.
    QSettings(QSettings::IniFormat, QSettings::UserScope, "PDF Tarn", "PDF Tarn").clear();
    {
        // The first window lives in a block of its own and is gone before the second one is made,
        // so the setting can reach the second only through the stored file.
        TestWindow window(PDFProgramController::AllFeatures);
        PDFProgramControllerTestAccess::installAsRead(window.controller(), readDocument(outlineDocument()));
        QAction* action = window.action(PDFActionManager::BookmarkAutoGenerate);
        QVERIFY(action->isChecked());

        action->trigger();
        QVERIFY(!action->isChecked());
        QVERIFY(!window.controller()->getSettings()->getSettings().autoGenerateBookmarks);
        QVERIFY(window.controller()->getBookmarkManager()->isEmpty());

        // Switching on again rebuilds the bookmarks of the open document from its outline.
        action->trigger();
        QCOMPARE(describe(window.controller()->getBookmarkManager()->getBookmarks()), AllAutomatic);
        // Leaves generation off, the opposite of the default. If nothing were stored, the second
        // window would come up with it on and fail the check.
        action->trigger();
        window.controller()->writeSettings();
    }

    TestWindow window(PDFProgramController::AllFeatures);
    QVERIFY(!window.action(PDFActionManager::BookmarkAutoGenerate)->isChecked());
    QVERIFY(!window.controller()->getBookmarkManager()->isGeneratingBookmarksAutomatically());
    // The setting has to act on a document as well and not only show in the check mark: the same
    // outline gives no bookmarks now.
    PDFProgramControllerTestAccess::installAsRead(window.controller(), readDocument(outlineDocument()));
    QVERIFY(window.controller()->getBookmarkManager()->isEmpty());
    // Takes the stored "off" away again, so that later windows start with the default.
    QSettings(QSettings::IniFormat, QSettings::UserScope, "PDF Tarn", "PDF Tarn").clear();
}

QTEST_MAIN(ControllerBookmarksTest)
#include "test_controller_bookmarks.moc"
