// SPDX-License-Identifier: AGPL-3.0-or-later
// The controller's wiring: actions reach their view operations, features decide
// which managers exist, missing actions are skipped, and when closing is allowed.
#include "controllerfixture.h"

#include "controller/pdftexttospeech.h"
#include "controller/pdfviewersettings.h"
#include "pdfwidgettool.h"

using namespace controllerfixture;
using pdfviewer::PDFProgramControllerTestAccess;

namespace
{

// Holds a snapshot by value, so two windows, or one window before and after a command, can be
// compared field by field after the view has moved on.
struct ViewState
{
    std::vector<pdf::PDFInteger> visiblePages;
    double zoom = 0.0;
    pdf::PageRotation rotation = pdf::PageRotation::None;
    QRect firstPageRect;   // where the view is scrolled to
};

// Reads the scroll position from the rectangle of the first visible page. With no page visible it
// returns a null QRect, because front() on an empty vector is undefined.
ViewState viewState(pdf::PDFDrawWidgetProxy* proxy)
{
    const std::vector<pdf::PDFInteger> pages = proxy->getVisiblePages();
    return ViewState{ pages, proxy->getZoom(), proxy->getPageRotation(), pages.empty() ? QRect() : proxy->getPageRect(pages.front()) };
}

}   // namespace

// QtTest finds the private slots through the meta-object and feeds each test from the slot of the
// same name with the suffix _data. Every test here builds its own TestWindow, so no view or
// document state passes from one row to the next.
class ControllerWiringTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }

    void actionReachesProxyOperation_data();
    void actionReachesProxyOperation();
    void missingActionsAreSkipped();
    void featuresDecideManagers_data();
    void featuresDecideManagers();
    void canClose_data();
    void canClose();
    void colourModesExcludeEachOther();
    void pageLayoutCommands();
};

// Pairs an action with the number that performOperation takes for the same command. Both columns
// are plain int, so the enumerators are cast here and the test casts the action back; QFETCH must
// name the same type as the column.
void ControllerWiringTest::actionReachesProxyOperation_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("operation");

    QTest::newRow("next page") << int(PDFActionManager::GoToNextPage) << 7;
    QTest::newRow("previous page") << int(PDFActionManager::GoToPreviousPage) << 8;
    QTest::newRow("document start") << int(PDFActionManager::GoToDocumentStart) << 5;
    QTest::newRow("document end") << int(PDFActionManager::GoToDocumentEnd) << 6;
    QTest::newRow("next line") << int(PDFActionManager::GoToNextLine) << 9;
    QTest::newRow("previous line") << int(PDFActionManager::GoToPreviousLine) << 10;
    QTest::newRow("zoom in") << int(PDFActionManager::ZoomIn) << 0;
    QTest::newRow("zoom out") << int(PDFActionManager::ZoomOut) << 1;
    QTest::newRow("fit page") << int(PDFActionManager::FitPage) << 2;
    QTest::newRow("fit width") << int(PDFActionManager::FitWidth) << 3;
    QTest::newRow("fit height") << int(PDFActionManager::FitHeight) << 4;
    QTest::newRow("rotate right") << int(PDFActionManager::RotateRight) << 11;
    QTest::newRow("rotate left") << int(PDFActionManager::RotateLeft) << 12;
}

// Checks the wiring by comparison instead of by expected coordinates: whatever the operation does
// to one window, the action must do to its twin. That keeps the test independent of screen size
// and font.
void ControllerWiringTest::actionReachesProxyOperation()
{
    QFETCH(int, action);
    QFETCH(int, operation);

    const pdf::PDFDocumentPointer document = readDocument(textDocument(6));
    QVERIFY(document);

    // Two equal windows: one gets the command, the other the operation itself.
    TestWindow byAction(PDFProgramController::AllFeatures);
    TestWindow byOperation(PDFProgramController::AllFeatures);
    for (TestWindow* window : { &byAction, &byOperation })
    {
        window->show();
        // show() is asynchronous, so the test waits until the window system has really shown the
        // window. The page rectangles compared later depend on the size of the view.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        PDFProgramControllerTestAccess::installAsRead(window->controller(), document);
        // Start in the middle, so that every navigation has somewhere to go.
        window->proxy()->goToPage(2);
    }

    // One snapshot is enough as the starting point, since both windows went through the same steps
    // in the loop.
    const ViewState before = viewState(byAction.proxy());
    // Guards the front() call that follows.
    QVERIFY(!before.visiblePages.empty());
    // Page indices start at zero, so 2 is the third page.
    QCOMPARE(before.visiblePages.front(), pdf::PDFInteger(2));

    byAction.action(PDFActionManager::Action(action))->trigger();
    byOperation.proxy()->performOperation(operation);

    const ViewState afterAction = viewState(byAction.proxy());
    const ViewState afterOperation = viewState(byOperation.proxy());
    QCOMPARE(afterAction.visiblePages, afterOperation.visiblePages);
    // QCOMPARE compares doubles with a relative tolerance, while the test for a change further
    // down uses an exact comparison.
    QCOMPARE(afterAction.zoom, afterOperation.zoom);
    QCOMPARE(afterAction.rotation, afterOperation.rotation);
    // Catches a scroll that leaves the visible pages, the zoom and the rotation as they were,
    // which the three comparisons above cannot see.
    QCOMPARE(afterAction.firstPageRect, afterOperation.firstPageRect);

    // The command did something: next page leaves page 3 for page 4.
    const bool changed = afterAction.visiblePages != before.visiblePages || afterAction.zoom != before.zoom ||
                         afterAction.rotation != before.rotation || afterAction.firstPageRect != before.firstPageRect;
    // Without this check a command that did nothing in either window would pass, because two
    // unchanged views are equal too.
    QVERIFY(changed);
    // Both windows could agree on a wrong page, so this row also pins the target: index 2 must
    // become index 3.
    if (operation == 7)
    {
        QCOMPARE(afterAction.visiblePages.front(), pdf::PDFInteger(3));
    }
}

// Leaves some actions out of the window and expects the controller to be built, to accept a
// document and to serve the remaining actions. Steps without an assertion count as well: they must
// simply get through.
void ControllerWiringTest::missingActionsAreSkipped()
{
    const QList<PDFActionManager::Action> missing = { PDFActionManager::GoToNextPage, PDFActionManager::Undo,
                                                      PDFActionManager::Redo, PDFActionManager::Magnifier,
                                                      PDFActionManager::FindNext, PDFActionManager::BookmarkAutoGenerate,
                                                      PDFActionManager::Print, PDFActionManager::FullscreenMode,
                                                      PDFActionManager::RenderOptionAntialiasing };
    TestWindow window(PDFProgramController::AllFeatures, missing);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    PDFProgramController* controller = window.controller();
    // The managers follow the feature flags, not the actions, so they have to exist even though
    // Undo, Redo and Magnifier are absent.
    QVERIFY(controller->getPdfWidget());
    QVERIFY(controller->getToolManager());
    QVERIFY(controller->getUndoRedoManager());

    const pdf::PDFDocumentPointer document = readDocument(textDocument(3));
    QVERIFY(document);
    // Installing a document runs with the same actions absent, so this step tests the skipping a
    // second time.
    PDFProgramControllerTestAccess::installAsRead(controller, document);

    // The present ones still work.
    const double zoom = window.proxy()->getZoom();
    window.action(PDFActionManager::ZoomIn)->trigger();
    // The starting zoom is read after the installation, so the comparison measures the zoom
    // command alone.
    QVERIFY(window.proxy()->getZoom() > zoom);
    QVERIFY(window.action(PDFActionManager::Close)->isEnabled());
}

// Rows give the features as raw bits, and the expected columns say which managers they yield: 0x04
// alone gives undo, 0x02 alone gives forms, and 0x11 sets two bits and gives tools and speech.
void ControllerWiringTest::featuresDecideManagers_data()
{
    QTest::addColumn<int>("features");
    QTest::addColumn<bool>("undo");
    QTest::addColumn<bool>("tools");
    QTest::addColumn<bool>("forms");
    QTest::addColumn<bool>("speech");

    QTest::newRow("all (editor)") << int(PDFProgramController::AllFeatures) << true << true << true << true;
    QTest::newRow("tools and speech (viewer)") << 0x11 << false << true << false << true;
    QTest::newRow("none") << 0x00 << false << false << false << false;
    QTest::newRow("undo only") << 0x04 << true << false << false << false;
    QTest::newRow("forms only") << 0x02 << false << false << true << false;
}

// Checks the managers first and then the behaviour that follows from them, using one change and
// one undo on an installed document.
void ControllerWiringTest::featuresDecideManagers()
{
    QFETCH(int, features);
    QFETCH(bool, undo);
    QFETCH(bool, tools);
    QFETCH(bool, forms);
    QFETCH(bool, speech);

    // The braces matter: with parentheses this line would declare a function with a parameter
    // called features instead of creating a window.
    TestWindow window{ PDFProgramController::Features(features) };
    PDFProgramController* controller = window.controller();

    // Comparing the null test with the expected flag checks both directions: a manager that was
    // asked for must exist, and one that was not must be absent.
    QCOMPARE(controller->getUndoRedoManager() != nullptr, undo);
    QCOMPARE(controller->getToolManager() != nullptr, tools);
    QCOMPARE(controller->getFormManager() != nullptr, forms);
    QCOMPARE(controller->getTextToSpeech() != nullptr, speech);
    // Always made, whatever the features.
    QVERIFY(controller->getAnnotationManager());
    QVERIFY(controller->getBookmarkManager());
    QCOMPARE(controller->getPdfWidget()->objectName(), QStringLiteral("pdfWidget"));
    // The window as parent also means that Qt deletes the widget together with the window.
    QCOMPARE(controller->getPdfWidget()->parent(), &window);

    // A change on an installed document: Undo follows the manager, Redo has nothing yet.
    const pdf::PDFDocumentPointer first = readDocument(textDocument(1));
    // Two separate documents let the later comparisons tell by address which one is installed.
    const pdf::PDFDocumentPointer second = readDocument(textDocument(2));
    QVERIFY(first && second);
    PDFProgramControllerTestAccess::installAsRead(controller, first);
    // Reports a change directly to the controller, with second as the result and no optional
    // content activity.
    controller->onDocumentModified(pdf::PDFModifiedDocument(second, nullptr, pdf::PDFModifiedDocument::Annotation));

    QCOMPARE(controller->getDocument(), second.data());
    // The change itself is accepted in every row, but it can be taken back only where an undo
    // manager recorded it.
    QCOMPARE(window.action(PDFActionManager::Undo)->isEnabled(), undo);
    QVERIFY(!window.action(PDFActionManager::Redo)->isEnabled());

    // Without the manager triggering Undo changes nothing.
    window.action(PDFActionManager::Undo)->trigger();
    // With the manager, undo goes back from second to first. Without it the action is disabled, as
    // checked above, so triggering it leaves second in place.
    QCOMPARE(controller->getDocument(), undo ? first.data() : second.data());
    // The step that was just undone is what Redo can now repeat, so its state follows the undo
    // column too.
    QCOMPARE(window.action(PDFActionManager::Redo)->isEnabled(), undo);
}

// The rows follow one rule: closing is refused while saving, and also while reading and busy hold
// together. Reading alone or busy alone still allows it.
void ControllerWiringTest::canClose_data()
{
    QTest::addColumn<bool>("saving");
    QTest::addColumn<bool>("reading");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("expected");

    QTest::newRow("idle") << false << false << false << true;
    QTest::newRow("busy") << false << false << true << true;
    QTest::newRow("reading") << false << true << false << true;
    QTest::newRow("reading and busy") << false << true << true << false;
    QTest::newRow("saving") << true << false << false << false;
    QTest::newRow("saving and reading") << true << true << false << false;
    QTest::newRow("saving, reading and busy") << true << true << true << false;
}

// Puts the controller into the state of the row, asks once, and restores the state before judging
// the answer.
void ControllerWiringTest::canClose()
{
    QFETCH(bool, saving);
    QFETCH(bool, reading);
    QFETCH(bool, busy);
    QFETCH(bool, expected);

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();

    // Its address goes to startReading and again to finishReading. It is declared after the window
    // and so destroyed before it, which is why the reading has to be finished inside this
    // function.
    std::atomic_bool release = false;
    if (reading)
    {
        PDFProgramControllerTestAccess::startReading(controller, &release);
    }
    // Saving and busy are set after the reading has started, so the values of the row are the ones
    // in force when canClose is asked.
    PDFProgramControllerTestAccess::setSaving(controller, saving);
    controller->setIsBusy(busy);

    // The answer is stored and compared at the very end. QCOMPARE returns from the function on
    // failure, which here would skip ending the reading and resetting the saving flag.
    const bool result = controller->canClose();

    PDFProgramControllerTestAccess::setSaving(controller, false);
    if (reading)
    {
        PDFProgramControllerTestAccess::finishReading(controller, &release);
    }
    QCOMPARE(result, expected);
}

// Watches two things that must agree: the check marks of the actions and the feature bits in the
// settings.
void ControllerWiringTest::colourModesExcludeEachOther()
{
    TestWindow window(PDFProgramController::AllFeatures);
    // Reads the settings anew on each call, so it can be used after every trigger. The conversion
    // to an unsigned type matches the unsigned literals, since QCOMPARE needs equal types on both
    // sides.
    auto features = [&]() { return uint32_t(int(window.controller()->getSettings()->getFeatures())); };
    QAction* invert = window.action(PDFActionManager::ColorInvert);
    QAction* grayscale = window.action(PDFActionManager::ColorGrayscale);
    QAction* antialiasing = window.action(PDFActionManager::RenderOptionAntialiasing);

    invert->trigger();
    QVERIFY(invert->isChecked());
    QVERIFY(features() & 0x0800);

    grayscale->trigger();
    QVERIFY(grayscale->isChecked());
    QVERIFY(!invert->isChecked());
    // The mask 0xF800 covers five bits, from 0x0800 to 0x8000. A result of exactly 0x1000 means
    // that grayscale is set and invert, 0x0800, was cleared along with it.
    QCOMPARE(features() & 0xF800, 0x1000u);

    // Other options combine freely with a colour mode.
    const bool antialiasingWasOn = antialiasing->isChecked();
    antialiasing->trigger();
    // The starting state is read, not assumed, so the check holds whether antialiasing is on or
    // off by default.
    QCOMPARE(bool(features() & 0x0001), !antialiasingWasOn);
    QVERIFY(grayscale->isChecked());

    grayscale->trigger();
    // Triggering the active mode again switches it off, so having no colour mode at all is a valid
    // state. An ordinary exclusive action group would keep one action checked.
    QCOMPARE(features() & 0xF800, 0u);
    QVERIFY(!grayscale->isChecked());
    QVERIFY(!invert->isChecked());
}

// The right-side mark is a modifier that is remembered apart from the layout. The test alternates
// between toggling the mark and choosing a layout, to show that either order leads to the combined
// result.
void ControllerWiringTest::pageLayoutCommands()
{
    TestWindow window(PDFProgramController::AllFeatures);
    QAction* firstOnRight = window.action(PDFActionManager::FirstPageOnRightSide);

    firstOnRight->trigger();   // on, with the continuous layout: only its own mark changes
    QCOMPARE(window.proxy()->getPageLayout(), pdf::PageLayout::OneColumn);
    QVERIFY(firstOnRight->isChecked());

    window.action(PDFActionManager::PageLayoutTwoColumns)->trigger();
    // The mark was set while one column was shown, and it takes effect now: two columns plus the
    // mark gives TwoColumnRight.
    QCOMPARE(window.proxy()->getPageLayout(), pdf::PageLayout::TwoColumnRight);
    QVERIFY(firstOnRight->isChecked());
    QVERIFY(window.action(PDFActionManager::PageLayoutTwoColumns)->isChecked());
    QVERIFY(!window.action(PDFActionManager::PageLayoutContinuous)->isChecked());

    // Toggling the mark while a two-column layout is active switches the layout at once, without
    // choosing it again.
    firstOnRight->trigger();
    QCOMPARE(window.proxy()->getPageLayout(), pdf::PageLayout::TwoColumnLeft);
    window.action(PDFActionManager::PageLayoutTwoPages)->trigger();
    // Two pages picks up the mark as it was last left, which is off, hence the left variant.
    QCOMPARE(window.proxy()->getPageLayout(), pdf::PageLayout::TwoPagesLeft);
    firstOnRight->trigger();
    QCOMPARE(window.proxy()->getPageLayout(), pdf::PageLayout::TwoPagesRight);
    window.action(PDFActionManager::PageLayoutSinglePage)->trigger();
    // The mark is on again here, but a single page has no left or right variant, so it makes no
    // difference.
    QCOMPARE(window.proxy()->getPageLayout(), pdf::PageLayout::SinglePage);
    QVERIFY(window.action(PDFActionManager::PageLayoutSinglePage)->isChecked());
    QVERIFY(!window.action(PDFActionManager::PageLayoutTwoPages)->isChecked());

    // Without a document there is no full screen: the view stays and the command says so.
    window.action(PDFActionManager::FullscreenMode)->trigger();
    QVERIFY(!window.action(PDFActionManager::FullscreenMode)->isChecked());
}

// The class uses Q_OBJECT inside a .cpp file, so the generated moc code is included below, where
// the class is already defined.
QTEST_MAIN(ControllerWiringTest)
#include "test_controller_wiring.moc"
