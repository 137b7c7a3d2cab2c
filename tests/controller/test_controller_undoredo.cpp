// SPDX-License-Identifier: AGPL-3.0-or-later
// A change made through the change path is undone and redone with the window's
// Undo and Redo commands, and the view shows the right document at every step.
#include "controllerfixture.h"

#include "pdfoptionalcontent.h"
#include "pdfwidgetannotation.h"

using namespace controllerfixture;
using pdfviewer::PDFProgramControllerTestAccess;

class ControllerUndoRedoTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void undoAndRedo_data();
    void undoAndRedo();
    void limitsComeFromTheSettings();
};

namespace
{

// What the view, the managers and the window show right now.
QString shown(TestWindow& window)
{
    const pdf::PDFDocument* document = window.proxy()->getDocument();
    if (!document)
    {
        return QStringLiteral("nothing");
    }
    PDFProgramController* controller = window.controller();
    const bool consistent = controller->getAnnotationManager()->getDocument() == controller->getDocument() &&
                            window.proxy()->getOptionalContentActivity() == controller->getOptionalContentActivity() &&
                            controller->getOptionalContentActivity() &&
                            controller->getOptionalContentActivity()->getDocument() == controller->getDocument() &&
                            controller->getDocument() && controller->getDocument()->getInfo()->title == document->getInfo()->title;
    return QStringLiteral("%1/%2 pages%3").arg(document->getInfo()->title).arg(window.proxy()->getPageCount()).arg(consistent ? "" : " (inconsistent)");
}

}   // namespace

void ControllerUndoRedoTest::undoAndRedo_data()
{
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

    const pdf::PDFDocumentPointer original = readDocument(textDocument(1, "Original"));
    const pdf::PDFDocumentPointer changed = readDocument(textDocument(2, "Changed"));
    const pdf::PDFDocumentPointer other = readDocument(textDocument(3, "Other"));
    QVERIFY(original && changed && other);

    PDFProgramControllerTestAccess::installAsRead(controller, original);
    QCOMPARE(shown(window), QStringLiteral("Original/1 pages"));
    QVERIFY(!undo->isEnabled());
    QVERIFY(!redo->isEnabled());
    QCOMPARE(window.windowTitle(), QStringLiteral("Original - Tarn Test"));

    controller->onDocumentModified(pdf::PDFModifiedDocument(changed, nullptr, flags));
    QCOMPARE(controller->getDocument(), changed.data());
    QCOMPARE(shown(window), QStringLiteral("Changed/2 pages"));
    QVERIFY(undo->isEnabled());
    QVERIFY(!redo->isEnabled());
    QCOMPARE(window.windowTitle(), QStringLiteral("Changed* - Tarn Test"));

    undo->trigger();
    QCOMPARE(controller->getDocument(), original.data());
    QCOMPARE(shown(window), QStringLiteral("Original/1 pages"));
    QVERIFY(!undo->isEnabled());
    QVERIFY(redo->isEnabled());
    // Undoing is a change of the shown document too.
    QCOMPARE(window.windowTitle(), QStringLiteral("Original* - Tarn Test"));

    redo->trigger();
    QCOMPARE(controller->getDocument(), changed.data());
    QCOMPARE(shown(window), QStringLiteral("Changed/2 pages"));
    QVERIFY(undo->isEnabled());
    QVERIFY(!redo->isEnabled());

    // A new change after an undo drops what could have been redone.
    undo->trigger();
    controller->onDocumentModified(pdf::PDFModifiedDocument(other, nullptr, flags));
    QCOMPARE(shown(window), QStringLiteral("Other/3 pages"));
    QVERIFY(!redo->isEnabled());
    undo->trigger();
    QCOMPARE(shown(window), QStringLiteral("Original/1 pages"));

    // While the window is busy neither command is offered.
    controller->setIsBusy(true);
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
    QCOMPARE(controller->getUndoRedoManager()->getMaximumUndoSteps(), size_t(5));
    QCOMPARE(controller->getUndoRedoManager()->getMaximumRedoSteps(), size_t(5));

    // Seven changes keep the last five.
    std::vector<pdf::PDFDocumentPointer> documents;
    for (int i = 0; i < 8; ++i)
    {
        documents.push_back(readDocument(textDocument(1, "Step" + QByteArray::number(i))));
        QVERIFY(documents.back());
    }
    PDFProgramControllerTestAccess::installAsRead(controller, documents[0]);
    for (int i = 1; i < 8; ++i)
    {
        controller->onDocumentModified(pdf::PDFModifiedDocument(documents[i], nullptr, pdf::PDFModifiedDocument::Annotation));
    }
    for (int i = 0; i < 10; ++i)
    {
        window.action(PDFActionManager::Undo)->trigger();
    }
    QCOMPARE(controller->getDocument(), documents[2].data());
}

QTEST_MAIN(ControllerUndoRedoTest)
#include "test_controller_undoredo.moc"
