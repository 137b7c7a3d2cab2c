// SPDX-License-Identifier: AGPL-3.0-or-later
// Whole-document undo and redo: step limits, the redo branch, the saved state and tab state hand-over.
#include "controller/pdfundoredomanager.h"

#include <QtTest/QtTest>

using pdfviewer::PDFUndoRedoManager;

namespace
{

// Plays the controller's part: every change installs a new document object, and the manager's
// change requests install the recorded ones. Documents are numbered by creation, 0 = as read.
class ControllerModel
{
public:
    // The connection has no context object, so it lasts until the manager is destroyed or the
    // signal is disconnected. The lambda uses this model, so the model has to exist for every
    // request sent until then.
    explicit ControllerModel(PDFUndoRedoManager* manager)
        : m_manager(manager)
    {
        m_documents.push_back(pdf::PDFDocumentPointer::create());
        m_current = m_documents.front();
        QObject::connect(manager, &PDFUndoRedoManager::documentChangeRequest, [this](pdf::PDFModifiedDocument document) {
            m_current = document.getDocumentPointer();
            // Keeps the whole request, so a test can also look at its flags and its activity.
            m_lastRequest = document;
            ++m_requestCount;
        });
    }

    // The document still shown is passed as the old state, so m_current may be replaced only after
    // createUndo. The first change hands over document 1 as new and 0 as old, then shows 1.
    void change(uint32_t flags = 0x01)
    {
        pdf::PDFDocumentPointer newDocument = pdf::PDFDocumentPointer::create();
        m_documents.push_back(newDocument);
        m_manager->createUndo(pdf::PDFModifiedDocument(newDocument, nullptr, flags), m_current);
        m_current = newDocument;
    }

    // Number of the shown document, -1 when it is none of ours.
    int currentIndex() const
    {
        for (size_t i = 0; i < m_documents.size(); ++i)
        {
            // Compares the pointers, not the contents: the documents are all created empty and
            // differ in identity alone.
            if (m_documents[i] == m_current)
            {
                return int(i);
            }
        }
        return -1;
    }

    // Runs a script of space-separated steps: c change, u undo, r redo, S mark saved,
    // X clear, Lu,r set the limits.
    void run(const QString& script)
    {
        const QStringList steps = script.split(' ', Qt::SkipEmptyParts);
        for (const QString& step : steps)
        {
            if (step == "c")
                change();
            else if (step == "u")
                m_manager->doUndo();
            else if (step == "r")
                m_manager->doRedo();
            else if (step == "S")
                m_manager->setIsCurrentSaved(true);
            else if (step == "X")
                m_manager->clear();
            else if (step.startsWith('L'))
            {
                const QStringList limits = step.mid(1).split(',');
                // On failure this macro returns from run() alone. The failure is recorded, and the
                // calling test goes on to its own checks.
                QVERIFY2(limits.size() == 2, qPrintable(step));
                // The undo limit comes first: L2,5 allows two undo steps and five redo steps.
                m_manager->setMaximumSteps(limits[0].toUInt(), limits[1].toUInt());
            }
            else
                QFAIL(qPrintable(QString("unknown step %1").arg(step)));
        }
    }

    PDFUndoRedoManager* m_manager;
    // Holds on to every document ever created, so no address can be reused and the numbers stay
    // unique.
    std::vector<pdf::PDFDocumentPointer> m_documents;
    pdf::PDFDocumentPointer m_current;
    pdf::PDFModifiedDocument m_lastRequest;
    int m_requestCount = 0;
};

}   // namespace

// The table in scripts_data covers the step rules, while the other tests look at what a script
// cannot express: flags, handing the state over, and a manager without limits.
class TestUndoRedo : public QObject
{
    Q_OBJECT

private slots:
    void scripts_data();
    void scripts();
    void stepCarriesFlagsAndNoActivity();
    void takeAndRestoreState();
    void restoredStateIsClampedByNextChange();
    void freshManager();
};

void TestUndoRedo::scripts_data()
{
    QTest::addColumn<QString>("script");   // run after the limits were set to 5 and 5
    QTest::addColumn<int>("undoCount");
    QTest::addColumn<int>("redoCount");
    QTest::addColumn<int>("current");      // number of the document shown at the end
    QTest::addColumn<bool>("saved");
    // An effective change, undo or redo emits once, and so does a new pair of limits or a clear
    // that removes something. Marking as saved and steps without effect emit nothing: "c c S u"
    // gives 2 + 0 + 1 = 3.
    QTest::addColumn<int>("stateSignals");

    QTest::newRow("six changes keep the last five") << "c c c c c c" << 5 << 0 << 6 << false << 6;
    // Six changes with a limit of 5 lose the step from 0 to 1. Five undos lead from document 6
    // back to 1, and the sixth does nothing, so 6 + 5 = 11 signals.
    QTest::newRow("oldest change can no longer be undone") << "c c c c c c u u u u u u" << 0 << 5 << 1 << false << 11;
    // Two undos lead from 3 back to 1. The new change creates document 4 and discards the way to 2
    // and 3, which leaves the steps 0 to 1 and 1 to 4.
    QTest::newRow("new change discards the redo branch") << "c c c u u c" << 2 << 0 << 4 << false << 6;
    QTest::newRow("undo then redo shows the same object") << "c c c u r" << 3 << 0 << 3 << false << 5;
    QTest::newRow("redo beyond the branch does nothing") << "c c u r r r" << 2 << 0 << 2 << false << 4;
    QTest::newRow("undo on empty stack does nothing") << "u u" << 0 << 0 << 0 << true << 0;
    // The steps 3 to 4 and 4 to 5 remain, so the third undo has nothing to take back and document
    // 3 stays.
    QTest::newRow("lowering the undo limit drops the oldest") << "c c c c c L2,5 u u u" << 0 << 2 << 3 << false << 8;
    // Four undos end at document 1 with redo steps up to 5. The limit keeps the nearest two, to 2
    // and to 3, so the third redo does nothing.
    QTest::newRow("lowering the redo limit drops the farthest") << "c c c c c u u u u L5,2 r r r" << 3 << 0 << 3 << false << 12;
    QTest::newRow("same limits again emit nothing") << "c L5,5 L5,5" << 1 << 0 << 1 << false << 1;
    // Changes still go through and make the document unsaved; there is just no step to take back.
    // The new limits count as one signal even with empty stacks.
    QTest::newRow("limits zero keep the stacks empty") << "L0,0 c c u" << 0 << 0 << 2 << false << 3;
    QTest::newRow("undo limit zero, redo limit kept") << "c c L0,5 u" << 0 << 0 << 2 << false << 3;
    // The undo itself works, but its step is not kept for redo, so document 1 stays.
    QTest::newRow("redo limit zero loses undone steps") << "L5,0 c c u r" << 1 << 0 << 1 << false << 4;
    QTest::newRow("saved after marking") << "c c S" << 2 << 0 << 2 << true << 2;
    QTest::newRow("change after saving is unsaved") << "c S c" << 2 << 0 << 2 << false << 2;
    QTest::newRow("redo back to the saved state is saved") << "c c S u r" << 2 << 0 << 2 << true << 4;
    QTest::newRow("undo from the saved state is unsaved") << "c c S u" << 1 << 1 << 1 << false << 3;
    // The saved mark belongs to a state in the history, so returning to that state by undo makes
    // the document saved again.
    QTest::newRow("undo back to the saved state is saved") << "c S c u" << 1 << 1 << 1 << true << 3;
    QTest::newRow("undo back to the state as read is saved") << "c c u u" << 0 << 2 << 0 << true << 4;
    // Document 1 is saved and then lies on the redo branch, which the next change discards. After
    // that neither document 0 nor document 2 is the saved one.
    QTest::newRow("a change drops a saved state that could be redone") << "c S u c u r" << 1 << 0 << 2 << false << 5;
    // Document 0 was saved, but the step leading back to it has been dropped, so undo stops at 1,
    // which is unsaved.
    QTest::newRow("saved state dropped with the oldest undo step") << "S c c c c c c u u u u u" << 0 << 5 << 1 << false << 11;
    // Here document 1 was saved. The dropped step lies before it, so five undos still reach it.
    QTest::newRow("saved state kept while its steps are") << "c S c c c c c u u u u u" << 0 << 5 << 1 << true << 11;
    // After two undos the limit keeps the step from 0 to 1 and drops the one to the saved document
    // 2.
    QTest::newRow("saved state dropped with the farthest redo step") << "c c S u u L5,1 r r" << 1 << 0 << 1 << false << 6;
    QTest::newRow("clear after a change is unsaved") << "c S c X" << 0 << 0 << 2 << false << 3;
    QTest::newRow("clear on empty stacks emits nothing") << "X" << 0 << 0 << 0 << true << 0;
    QTest::newRow("clear keeps the saved flag") << "c S X" << 0 << 0 << 1 << true << 2;
    QTest::newRow("clear drops the redo branch too") << "c c u X r" << 0 << 0 << 1 << false << 4;
}

// Checks the manager and the model side by side: the counts come from the manager, the shown
// document from the requests the model received.
void TestUndoRedo::scripts()
{
    QFETCH(QString, script);
    QFETCH(int, undoCount);
    QFETCH(int, redoCount);
    QFETCH(int, current);
    QFETCH(bool, saved);
    QFETCH(int, stateSignals);

    PDFUndoRedoManager manager(nullptr);
    manager.setMaximumSteps(5, 5);
    ControllerModel model(&manager);
    // Created after the limits are set, so that their signal is not counted in any row.
    QSignalSpy stateSpy(&manager, &PDFUndoRedoManager::undoRedoStateChanged);

    model.run(script);

    QCOMPARE(int(manager.getUndoStepCount()), undoCount);
    QCOMPARE(int(manager.getRedoStepCount()), redoCount);
    QCOMPARE(manager.isUndoEmpty(), undoCount == 0);
    QCOMPARE(manager.isRedoEmpty(), redoCount == 0);
    QCOMPARE(model.currentIndex(), current);
    QCOMPARE(manager.isCurrentSaved(), saved);
    QCOMPARE(stateSpy.count(), stateSignals);
}

void TestUndoRedo::stepCarriesFlagsAndNoActivity()
{
    PDFUndoRedoManager manager(nullptr);
    manager.setMaximumSteps(5, 5);
    ControllerModel model(&manager);

    // The top bit proves that all 32 bits of the engine's flags survive a step.
    const uint32_t flags = 0x80000041u;
    model.change(flags);
    model.change(0x04);

    manager.doUndo();
    // The latest change is undone first, so its flags arrive before those of the first change.
    QCOMPARE(model.m_lastRequest.getFlags().toInt(), int(0x04));
    manager.doUndo();
    // toInt() is signed, and the top bit makes the value negative. The cast restores the unsigned
    // value for the comparison.
    QCOMPARE(uint32_t(model.m_lastRequest.getFlags().toInt()), flags);
    QVERIFY(model.m_lastRequest.getOptionalContentActivity() == nullptr);
    // An undo requests the old document of its step; the redo below requests the new document of
    // the same step.
    QCOMPARE(model.m_lastRequest.getDocument(), model.m_documents[0].data());

    manager.doRedo();
    QCOMPARE(uint32_t(model.m_lastRequest.getFlags().toInt()), flags);
    QCOMPARE(model.m_lastRequest.getDocument(), model.m_documents[1].data());
    QCOMPARE(model.m_requestCount, 3);
}

// Moves a history out of the manager, lets other work happen in it, and puts the history back,
// checking that nothing of either side leaks into the other.
void TestUndoRedo::takeAndRestoreState()
{
    PDFUndoRedoManager manager(nullptr);
    manager.setMaximumSteps(5, 5);
    ControllerModel model(&manager);
    // Ends at document 2, with the undo steps 0 to 1 and 1 to 2 and the redo step 2 to 3.
    model.run("c c c u");

    const PDFUndoRedoManager::State empty;
    QVERIFY(empty.isCurrentSaved);

    QSignalSpy stateSpy(&manager, &PDFUndoRedoManager::undoRedoStateChanged);
    PDFUndoRedoManager::State state = manager.takeState();
    QCOMPARE(stateSpy.count(), 1);
    QVERIFY(manager.isUndoEmpty());
    QVERIFY(manager.isRedoEmpty());
    // Taking the state leaves the manager as a default State would: empty and saved, although the
    // history taken out was not.
    QVERIFY(manager.isCurrentSaved());

    QCOMPARE(state.undoSteps.size(), size_t(2));
    QCOMPARE(state.redoSteps.size(), size_t(1));
    QVERIFY(!state.isCurrentSaved);
    // Undo steps are stored from the oldest to the newest.
    QCOMPARE(state.undoSteps[0].oldDocument, model.m_documents[0]);
    QCOMPARE(state.undoSteps[1].newDocument, model.m_documents[2]);
    // A redo step keeps its forward direction, from old document 2 to new document 3, even though
    // it has been undone.
    QCOMPARE(state.redoSteps[0].oldDocument, model.m_documents[2]);
    QCOMPARE(state.redoSteps[0].newDocument, model.m_documents[3]);

    // Another tab works with the manager meanwhile.
    manager.setIsCurrentSaved(true);
    ControllerModel other(&manager);
    other.run("c c");
    manager.doUndo();
    // Cuts off both models, so that the lambda connected further down is the sole receiver of the
    // restored history's requests.
    QObject::disconnect(&manager, &PDFUndoRedoManager::documentChangeRequest, nullptr, nullptr);

    stateSpy.clear();
    manager.restoreState(std::move(state));
    QCOMPARE(stateSpy.count(), 1);
    // The counts are those of the stored history alone: the steps left by the other model are
    // replaced, not added to.
    QCOMPARE(manager.getUndoStepCount(), size_t(2));
    QCOMPARE(manager.getRedoStepCount(), size_t(1));
    QVERIFY(!manager.isCurrentSaved());

    // The restored history steps through the first tab's documents again.
    pdf::PDFDocumentPointer shown;
    QObject::connect(&manager, &PDFUndoRedoManager::documentChangeRequest, [&shown](pdf::PDFModifiedDocument document) { shown = document.getDocumentPointer(); });
    manager.doRedo();
    QCOMPARE(shown, model.m_documents[3]);
    manager.doUndo();
    // From document 3 the two undos lead over 2 to 1.
    manager.doUndo();
    QCOMPARE(shown, model.m_documents[1]);
    QVERIFY(!manager.isCurrentSaved());
    // The saved state came back with the history: the document as read.
    manager.doUndo();
    QCOMPARE(shown, model.m_documents[0]);
    QVERIFY(manager.isCurrentSaved());

    // A saved tab comes back saved.
    PDFUndoRedoManager::State savedState;
    savedState.isCurrentSaved = true;
    manager.restoreState(savedState);
    QVERIFY(manager.isCurrentSaved());
    QVERIFY(manager.isUndoEmpty());
    QVERIFY(manager.isRedoEmpty());
}

// Restoring does not apply the current limits; the next change does. Five changes and one undo
// give 4 undo steps and 1 redo step, and both survive the restore under limits of 2 and 0.
void TestUndoRedo::restoredStateIsClampedByNextChange()
{
    PDFUndoRedoManager manager(nullptr);
    manager.setMaximumSteps(5, 5);
    ControllerModel model(&manager);
    model.run("c c c c c u");
    PDFUndoRedoManager::State state = manager.takeState();

    manager.setMaximumSteps(2, 0);
    manager.restoreState(std::move(state));
    QCOMPARE(manager.getUndoStepCount(), size_t(4));
    QCOMPARE(manager.getRedoStepCount(), size_t(1));

    model.change();
    // The change adds a fifth step and then cuts the stack to 2.
    QCOMPARE(manager.getUndoStepCount(), size_t(2));
    QCOMPARE(manager.getRedoStepCount(), size_t(0));
}

void TestUndoRedo::freshManager()
{
    // Until the controller sets the limits nothing is kept.
    PDFUndoRedoManager manager(nullptr);
    QCOMPARE(manager.getMaximumUndoSteps(), size_t(0));
    QCOMPARE(manager.getMaximumRedoSteps(), size_t(0));
    QVERIFY(manager.isCurrentSaved());

    ControllerModel model(&manager);
    model.change();
    QVERIFY(manager.isUndoEmpty());
    // The change is not recorded, but it still marks the document as unsaved.
    QVERIFY(!manager.isCurrentSaved());
}

// Nothing here needs windows or fonts, so the test runs with a core application and without a
// display.
QTEST_GUILESS_MAIN(TestUndoRedo)
#include "test_undoredo.moc"
