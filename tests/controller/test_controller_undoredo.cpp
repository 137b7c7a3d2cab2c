// SPDX-License-Identifier: AGPL-3.0-or-later
// A change made through the change path is undone and redone with the window's
// Undo and Redo commands, and the view shows the right document at every step;
// the modified mark follows the steps to and from the saved state.
#include "controllerfixture.h"

#include "pdfoptionalcontent.h"
#include "pdfwidgetannotation.h"

using namespace controllerfixture;
using pdfviewer::PDFProgramControllerTestAccess;

// Each test drives a real window through the same path: a document is installed as read, changes
// go in through onDocumentModified(), and the window's own Undo and Redo actions step back and
// forth. The tests differ in what they watch: the documents and the enabled commands, the number
// of steps kept, or the modified mark in relation to the last save.
class ControllerUndoRedoTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void undoAndRedo_data();
    void undoAndRedo();
    void limitsComeFromTheSettings();
    // Shares the rows of undoAndRedo(), so a kind of change added there is also tested against the
    // saved state.
    void modifiedMarkFollowsTheSavedState_data() { undoAndRedo_data(); }
    void modifiedMarkFollowsTheSavedState();
};

namespace
{

// What the view, the managers and the window show right now.
QString shown(TestWindow& window)
{
    // Starts from the view's document, not the controller's, so a view left behind after an undo
    // shows up as the wrong title or page count.
    const pdf::PDFDocument* document = window.proxy()->getDocument();
    if (!document)
    {
        return QStringLiteral("nothing");
    }
    PDFProgramController* controller = window.controller();
    // The annotation manager and the optional content must refer to the controller's document by
    // pointer, and the view must share the controller's optional content object. The controller's
    // own document and the view's are matched by title instead, which is why the documents in a
    // test need different titles. The null checks come before the calls that depend on them.
    const bool consistent = controller->getAnnotationManager()->getDocument() == controller->getDocument() &&
                            window.proxy()->getOptionalContentActivity() == controller->getOptionalContentActivity() &&
                            controller->getOptionalContentActivity() &&
                            controller->getOptionalContentActivity()->getDocument() == controller->getDocument() &&
                            controller->getDocument() && controller->getDocument()->getInfo()->title == document->getInfo()->title;
    // The suffix makes every comparison with a plain text such as "Changed/2 pages" fail, so
    // callers check the consistency without asking for it.
    return QStringLiteral("%1/%2 pages%3").arg(document->getInfo()->title).arg(window.proxy()->getPageCount()).arg(consistent ? "" : " (inconsistent)");
}

}   // namespace

void ControllerUndoRedoTest::undoAndRedo_data()
{
    // The flags go unchanged into PDFModifiedDocument. The sequence and the expected results are
    // the same for each row: how a change is flagged must not alter what undo and redo bring back.
    QTest::addColumn<uint>("flags");

    QTest::newRow("annotation change 0x04") << 0x04u;
    QTest::newRow("form field change 0x08") << 0x08u;
    QTest::newRow("dialog result 0x41") << 0x41u;
    QTest::newRow("page operation 0xC1") << 0xC1u;
}

void ControllerUndoRedoTest::undoAndRedo()
{
    QFETCH(uint, flags);

    TestWindow window(PDFProgramController::AllFeatures);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PDFProgramController* controller = window.controller();
    QAction* undo = window.action(PDFActionManager::Undo);
    QAction* redo = window.action(PDFActionManager::Redo);

    // Title and page count both differ (1, 2 and 3 pages), so shown() can tell which document is
    // in the view.
    const pdf::PDFDocumentPointer original = readDocument(textDocument(1, "Original"));
    const pdf::PDFDocumentPointer changed = readDocument(textDocument(2, "Changed"));
    const pdf::PDFDocumentPointer other = readDocument(textDocument(3, "Other"));
    QVERIFY(original && changed && other);

    PDFProgramControllerTestAccess::installAsRead(controller, original);
    QCOMPARE(shown(window), QStringLiteral("Original/1 pages"));
    // Installing a document as read is the start of the history, not a step in it.
    QVERIFY(!undo->isEnabled());
    QVERIFY(!redo->isEnabled());
    QCOMPARE(window.windowTitle(), QStringLiteral("Original - Tarn Test"));

    controller->onDocumentModified(pdf::PDFModifiedDocument(changed, nullptr, flags));
    // Compared by pointer: the controller must hold the very document it was given.
    QCOMPARE(controller->getDocument(), changed.data());
    QCOMPARE(shown(window), QStringLiteral("Changed/2 pages"));
    QVERIFY(undo->isEnabled());
    QVERIFY(!redo->isEnabled());
    QCOMPARE(window.windowTitle(), QStringLiteral("Changed* - Tarn Test"));

    undo->trigger();
    // Undo brings back the same document object that was installed, not an equal one read again.
    QCOMPARE(controller->getDocument(), original.data());
    QCOMPARE(shown(window), QStringLiteral("Original/1 pages"));
    QVERIFY(!undo->isEnabled());
    QVERIFY(redo->isEnabled());
    // Undone back to the document as read: nothing is left to save.
    QCOMPARE(window.windowTitle(), QStringLiteral("Original - Tarn Test"));

    redo->trigger();
    QCOMPARE(controller->getDocument(), changed.data());
    QCOMPARE(shown(window), QStringLiteral("Changed/2 pages"));
    QVERIFY(undo->isEnabled());
    QVERIFY(!redo->isEnabled());
    QCOMPARE(window.windowTitle(), QStringLiteral("Changed* - Tarn Test"));

    // A new change after an undo drops what could have been redone.
    undo->trigger();
    // The undo above left Original current and Changed waiting to be redone. Installing Other must
    // clear that redo step, while its own undo leads back to Original and not to Changed.
    controller->onDocumentModified(pdf::PDFModifiedDocument(other, nullptr, flags));
    QCOMPARE(shown(window), QStringLiteral("Other/3 pages"));
    QVERIFY(!redo->isEnabled());
    undo->trigger();
    QCOMPARE(shown(window), QStringLiteral("Original/1 pages"));

    // While the window is busy neither command is offered.
    controller->setIsBusy(true);
    // The availability is refreshed by hand after each change of the busy flag. Other is waiting
    // to be redone here, so Redo has to go off and come back on.
    controller->updateActionsAvailability();
    QVERIFY(!undo->isEnabled());
    QVERIFY(!redo->isEnabled());
    controller->setIsBusy(false);
    controller->updateActionsAvailability();
    QVERIFY(redo->isEnabled());
}

void ControllerUndoRedoTest::limitsComeFromTheSettings()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    // Five of each is what the window gets from its settings, and the arithmetic below depends on
    // it.
    QCOMPARE(controller->getUndoRedoManager()->getMaximumUndoSteps(), size_t(5));
    QCOMPARE(controller->getUndoRedoManager()->getMaximumRedoSteps(), size_t(5));

    // Seven changes keep the last five.
    std::vector<pdf::PDFDocumentPointer> documents;
    // Eight documents for seven changes: number 0 is the one read, 1 to 7 are the changes.
    for (int i = 0; i < 8; ++i)
    {
        documents.push_back(readDocument(textDocument(1, "Step" + QByteArray::number(i))));
        QVERIFY(documents.back());
    }
    PDFProgramControllerTestAccess::installAsRead(controller, documents[0]);
    for (int i = 1; i < 8; ++i)
    {
        // Each change keeps the document it replaces, so the seven changes would leave 0 to 6 to
        // go back to. With five steps kept, 0 and 1 fall out and 2 to 6 remain.
        controller->onDocumentModified(pdf::PDFModifiedDocument(documents[i], nullptr, pdf::PDFModifiedDocument::Annotation));
    }
    // Ten triggers are more than the five steps kept; the surplus ones must leave the document
    // where it is.
    for (int i = 0; i < 10; ++i)
    {
        window.action(PDFActionManager::Undo)->trigger();
    }
    // From 7 the five steps lead over 6, 5, 4 and 3 to 2, the oldest one kept.
    QCOMPARE(controller->getDocument(), documents[2].data());
}

void ControllerUndoRedoTest::modifiedMarkFollowsTheSavedState()
{
    QFETCH(uint, flags);

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    QAction* undo = window.action(PDFActionManager::Undo);
    QAction* redo = window.action(PDFActionManager::Redo);
    // Real files are needed here, because the test saves in the middle and opens a second tab.
    const QString dir = tarntest::makeScratchDir(QStringLiteral("undoredo-saved-state"));
    tarntest::writeFile(dir + "/steps.pdf", textDocument(2, "Steps"));
    tarntest::writeFile(dir + "/other.pdf", textDocument(1, "Other"));
    openAndWait(controller, dir + "/steps.pdf");

    // The first tab's mark and the window title's star tell the same.
    auto mark = [&]() {
        // This reads the first tab, while the title belongs to the current one, so mark() is meant
        // for moments when the first tab is current. With the second tab open the tabs are read
        // directly.
        const bool tab = controller->getDocumentTabs().front().isModified;
        const bool title = window.windowTitle().contains(QLatin1Char('*'));
        // The answer is a text and not a bool, so that a disagreement between tab and title fails
        // each comparison, whichever state was expected.
        return tab != title ? QStringLiteral("tab and title differ") : (tab ? QStringLiteral("modified") : QStringLiteral("unmodified"));
    };
    // Every call makes a new document. The title stays "Steps" and the page count tells the states
    // apart: 2 as read, then 3, later 4.
    auto change = [&](int pageCount) {
        pdf::PDFDocumentPointer document = readDocument(textDocument(pageCount, "Steps"));
        QVERIFY(document);
        controller->onDocumentModified(pdf::PDFModifiedDocument(document, nullptr, flags));
    };
    QCOMPARE(mark(), QStringLiteral("unmodified"));

    change(3);
    QCOMPARE(mark(), QStringLiteral("modified"));
    undo->trigger();
    // Two pages prove that the undo reached the document as read, so that the cleared mark belongs
    // to the right state.
    QCOMPARE(controller->getDocument()->getCatalog()->getPageCount(), size_t(2));
    QCOMPARE(mark(), QStringLiteral("unmodified"));
    redo->trigger();
    QCOMPARE(mark(), QStringLiteral("modified"));

    // Saved after the change: the change is the saved state now.
    controller->performSave();
    QCOMPARE(mark(), QStringLiteral("unmodified"));
    // The file now holds three pages, so going back to two is a departure from it. The mark
    // follows the last save, not the document as first opened.
    undo->trigger();
    QCOMPARE(mark(), QStringLiteral("modified"));
    redo->trigger();
    QCOMPARE(mark(), QStringLiteral("unmodified"));

    // The tab keeps where its saved state is while another tab is current.
    undo->trigger();
    // The first tab is left one undo away from its saved state, so the two tabs must report
    // different marks.
    openAndWait(controller, dir + "/other.pdf");
    QCOMPARE(controller->getDocumentTabs().size(), size_t(2));
    QVERIFY(controller->getDocumentTabs()[0].isModified);
    QVERIFY(!controller->getDocumentTabs()[1].isModified);
    controller->switchToDocumentTab(0);
    QCOMPARE(mark(), QStringLiteral("modified"));
    // The redo step has to survive the switch as well: it leads to the three pages that were
    // saved, and the mark clears.
    redo->trigger();
    QCOMPARE(mark(), QStringLiteral("unmodified"));

    // A new change where the saved state could still be redone drops it.
    undo->trigger();
    // The undo before this left two pages current, with the saved three pages as the redo step.
    // The new change drops them, so no undo or redo can reach the saved state again.
    change(4);
    QCOMPARE(mark(), QStringLiteral("modified"));
    undo->trigger();
    QCOMPARE(mark(), QStringLiteral("modified"));
    // The four pages now stand one step after the start, just where the saved three pages stood.
    // Comparing the number of steps alone would take them for saved.
    redo->trigger();
    QCOMPARE(mark(), QStringLiteral("modified"));
}

QTEST_MAIN(ControllerUndoRedoTest)
#include "test_controller_undoredo.moc"
