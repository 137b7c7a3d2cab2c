// SPDX-License-Identifier: AGPL-3.0-or-later
// View commands: colour modes exclude each other, layouts set their check marks, and full screen hands its page and zoom back.
#include "controllerfixture.h"

#include "controller/pdfviewersettings.h"
#include "windows/pdffullscreenwidget.h"

#include <QtCore/QPointer>
#include <QtGui/QShortcut>

using namespace controllerfixture;
using pdfviewer::PDFFullscreenWidget;
using pdfviewer::PDFProgramControllerTestAccess;

namespace
{

using A = PDFActionManager;

// The five colour mode bits together: 0x0800, 0x1000, 0x2000, 0x4000 and 0x8000 add up to 0xF800.
// The mask separates the modes, which exclude each other, from the rendering options, which switch
// independently.
constexpr uint32_t ColourModes = 0xF800;

// The order matters: checked() reports in the order of these lists, and the expected lists are
// compared element by element.
const QList<A::Action> ColourActions = { A::ColorInvert, A::ColorGrayscale, A::ColorHighContrast, A::ColorBitonal, A::ColorCustom };
const QList<A::Action> LayoutActions = { A::PageLayoutSinglePage, A::PageLayoutContinuous, A::PageLayoutTwoPages, A::PageLayoutTwoColumns,
                                         A::FirstPageOnRightSide };

uint32_t features(const TestWindow& window)
{
    // Reads the settings, not the view, so that colourModes() can compare the two at its end.
    return uint32_t(window.controller()->getSettings()->getFeatures().toInt());
}

// The result keeps the order of the list passed in, not the order of triggering. A row that sets
// the first-page mark before the two columns still expects the columns first.
QList<A::Action> checked(const TestWindow& window, const QList<A::Action>& among)
{
    QList<A::Action> result;
    for (A::Action type : among)
    {
        if (window.action(type)->isChecked())
        {
            result << type;
        }
    }
    return result;
}

}   // namespace

// The tests trigger the window's own actions and then compare three places that must agree: the
// action's check mark, the settings or controller state, and the view. The full-screen tests look
// at the dialog alone first, then at the round trip through the controller, and last at a document
// that is missing, replaced or closed meanwhile.
class ControllerViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    // Runs before each test function and each data row. Stored options from one run would
    // otherwise become the start of the next, and colourModes() relies on starting with no colour
    // mode.
    void init() { QSettings(QSettings::IniFormat, QSettings::UserScope, "PDF Tarn", "PDF Tarn").clear(); }

    void colourModes_data();
    void colourModes();
    void renderingOptionsPersist();
    void pageLayouts_data();
    void pageLayouts();
    void fitStaysThroughResizes_data();
    void fitStaysThroughResizes();
    void fullscreenShortcuts_data();
    void fullscreenShortcuts();
    void fullscreenRoundTrip_data();
    void fullscreenRoundTrip();
    void fullscreenWithoutDocument();
    void fullscreenFollowsDocumentChanges();
    void closingDocumentEndsFullscreen();
};

void ControllerViewTest::colourModes_data()
{
    // The triggered actions run in order on one window; the expected values describe the state
    // after the last of them.
    QTest::addColumn<QList<A::Action>>("triggered");
    QTest::addColumn<uint>("expectedModes");
    QTest::addColumn<QList<A::Action>>("expectedChecked");

    QTest::newRow("one mode") << QList<A::Action>{ A::ColorInvert } << 0x0800u << QList<A::Action>{ A::ColorInvert };
    QTest::newRow("grayscale replaces invert") << QList<A::Action>{ A::ColorInvert, A::ColorGrayscale } << 0x1000u
                                               << QList<A::Action>{ A::ColorGrayscale };
    // Triggering the mode that is already on switches it off, so the modes behave differently from
    // an exclusive group, where one would stay checked.
    QTest::newRow("unchecking leaves none") << QList<A::Action>{ A::ColorInvert, A::ColorGrayscale, A::ColorGrayscale } << 0u
                                            << QList<A::Action>{};
    QTest::newRow("every mode in turn, the last wins")
        << QList<A::Action>{ A::ColorInvert, A::ColorGrayscale, A::ColorHighContrast, A::ColorBitonal, A::ColorCustom } << 0x8000u
        << QList<A::Action>{ A::ColorCustom };
    QTest::newRow("back to an earlier mode") << QList<A::Action>{ A::ColorBitonal, A::ColorHighContrast, A::ColorBitonal } << 0x4000u
                                             << QList<A::Action>{ A::ColorBitonal };
    // The three options after the colour mode are toggled but do not appear in the expected modes;
    // colourModes() checks their bits separately.
    QTest::newRow("other options leave the mode alone")
        << QList<A::Action>{ A::ColorHighContrast, A::RenderOptionAntialiasing, A::ShowTextBlocks, A::RenderOptionDisplayAnnotations }
        << 0x2000u << QList<A::Action>{ A::ColorHighContrast };
}

void ControllerViewTest::colourModes()
{
    QFETCH(QList<A::Action>, triggered);
    QFETCH(uint, expectedModes);
    QFETCH(QList<A::Action>, expectedChecked);

    TestWindow window(PDFProgramController::AllFeatures);
    const uint32_t before = features(window);
    // The expected values in the rows hold for a window that starts without a colour mode.
    QCOMPARE(before & ColourModes, 0u);

    uint32_t otherBits = before;
    for (A::Action type : triggered)
    {
        QAction* action = window.action(type);
        // Each of these actions carries its own feature bit as data.
        const uint32_t bit = action->data().toUInt();
        if (!(bit & ColourModes))
        {
            // A trigger toggles an independent option, so the expected bits are flipped from their
            // start value, whatever the default was. Colour bits are left out, because choosing
            // one mode also clears another and flipping would not describe that.
            otherBits ^= bit;
        }
        action->trigger();
        // Whatever the sequence, never two colour modes at once.
        QVERIFY(checked(window, ColourActions).size() <= 1);
        // Counts the set bits within the mask: 0x1000 passes with one, 0x1800 would fail with two.
        QVERIFY(qPopulationCount(features(window) & ColourModes) <= 1);
    }

    QCOMPARE(features(window) & ColourModes, expectedModes);
    // Outside the colour bits, the settings must differ from the start by the toggled options and
    // nothing else.
    QCOMPARE(features(window) & ~ColourModes, otherBits & ~ColourModes);
    QCOMPARE(checked(window, ColourActions), expectedChecked);
    // Every rendering-option mark says what the settings hold.
    for (QAction* action : window.actions()->getRenderingOptionActions())
    {
        // Goes through all rendering options, also those the row never triggered, so a mark
        // changed by accident is found too.
        const uint32_t bit = action->data().toUInt();
        QCOMPARE(action->isChecked(), (features(window) & bit) == bit);
    }
    // The view renders with what the settings hold.
    QCOMPARE(uint32_t(window.proxy()->getFeatures().toInt()), features(window));
}

void ControllerViewTest::renderingOptionsPersist()
{
    // Declared outside the inner block, because the value must outlive the first window.
    uint32_t written = 0;
    {
        // The block destroys the first window before the second is made, so the state can reach
        // the second through the stored settings alone.
        TestWindow window(PDFProgramController::AllFeatures);
        window.action(A::ColorBitonal)->trigger();
        window.action(A::ShowTextLines)->trigger();
        written = features(window);
        // Makes sure that both triggers took effect. Without this, two windows with equal defaults
        // would pass the comparison below.
        QVERIFY(written & 0x4000);
        QVERIFY(written & 128);
        window.controller()->writeSettings();
    }

    TestWindow window(PDFProgramController::AllFeatures);
    QCOMPARE(features(window), written);
    QCOMPARE(checked(window, ColourActions), QList<A::Action>{ A::ColorBitonal });
    QVERIFY(window.action(A::ShowTextLines)->isChecked());
}

void ControllerViewTest::pageLayouts_data()
{
    // The layouts are stored as ints and cast back to the enum in pageLayouts().
    QTest::addColumn<int>("startLayout");
    QTest::addColumn<QList<A::Action>>("triggered");
    QTest::addColumn<int>("expectedLayout");
    QTest::addColumn<QList<A::Action>>("expectedChecked");

    const int single = int(pdf::PageLayout::SinglePage);
    const int continuous = int(pdf::PageLayout::OneColumn);
    const int columnsLeft = int(pdf::PageLayout::TwoColumnLeft);
    const int columnsRight = int(pdf::PageLayout::TwoColumnRight);
    const int pagesLeft = int(pdf::PageLayout::TwoPagesLeft);
    const int pagesRight = int(pdf::PageLayout::TwoPagesRight);

    QTest::newRow("single page") << continuous << QList<A::Action>{ A::PageLayoutSinglePage } << single
                                 << QList<A::Action>{ A::PageLayoutSinglePage };
    QTest::newRow("continuous") << single << QList<A::Action>{ A::PageLayoutContinuous } << continuous
                                << QList<A::Action>{ A::PageLayoutContinuous };
    QTest::newRow("two pages") << continuous << QList<A::Action>{ A::PageLayoutTwoPages } << pagesLeft
                               << QList<A::Action>{ A::PageLayoutTwoPages };
    QTest::newRow("two columns") << continuous << QList<A::Action>{ A::PageLayoutTwoColumns } << columnsLeft
                                 << QList<A::Action>{ A::PageLayoutTwoColumns };
    // In one column the first-page action changes no layout but sets its mark. The two-column
    // action then reads that mark and picks the right-hand variant.
    QTest::newRow("first page right, then two columns") << continuous << QList<A::Action>{ A::FirstPageOnRightSide, A::PageLayoutTwoColumns }
                                                        << columnsRight << QList<A::Action>{ A::PageLayoutTwoColumns, A::FirstPageOnRightSide };
    QTest::newRow("first page right, then two pages") << continuous << QList<A::Action>{ A::FirstPageOnRightSide, A::PageLayoutTwoPages }
                                                      << pagesRight << QList<A::Action>{ A::PageLayoutTwoPages, A::FirstPageOnRightSide };
    // With two columns already shown, the same action changes the layout at once from left to
    // right.
    QTest::newRow("toggling first page right in two columns") << columnsLeft << QList<A::Action>{ A::FirstPageOnRightSide } << columnsRight
                                                              << QList<A::Action>{ A::PageLayoutTwoColumns, A::FirstPageOnRightSide };
    QTest::newRow("and back") << columnsRight << QList<A::Action>{ A::FirstPageOnRightSide } << columnsLeft
                              << QList<A::Action>{ A::PageLayoutTwoColumns };
    // The mark is not set by a trigger here: starting from a right-hand layout must have set it,
    // so one trigger takes it away and leads to the left-hand layout.
    QTest::newRow("toggling first page right in two pages") << pagesRight << QList<A::Action>{ A::FirstPageOnRightSide } << pagesLeft
                                                            << QList<A::Action>{ A::PageLayoutTwoPages };
    QTest::newRow("first page right in a single column changes only its mark")
        << continuous << QList<A::Action>{ A::FirstPageOnRightSide } << continuous
        << QList<A::Action>{ A::PageLayoutContinuous, A::FirstPageOnRightSide };
    // A single page has no left or right side, but the mark stays for the next two-page layout.
    QTest::newRow("single page keeps the first-page mark") << columnsRight << QList<A::Action>{ A::PageLayoutSinglePage } << single
                                                           << QList<A::Action>{ A::PageLayoutSinglePage, A::FirstPageOnRightSide };
}

void ControllerViewTest::pageLayouts()
{
    QFETCH(int, startLayout);
    QFETCH(QList<A::Action>, triggered);
    QFETCH(int, expectedLayout);
    QFETCH(QList<A::Action>, expectedChecked);

    const pdf::PDFDocumentPointer document = readDocument(textDocument(5));
    QVERIFY(document);
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramControllerTestAccess::installAsRead(window.controller(), document);

    // The layout may also come from elsewhere (the document, a stored choice):
    // the marks follow the view.
    window.proxy()->setPageLayout(pdf::PageLayout(startLayout));
    for (A::Action type : triggered)
    {
        window.action(type)->trigger();
    }

    QCOMPARE(int(window.proxy()->getPageLayout()), expectedLayout);
    // The layout marks and the first-page mark are compared in one list, so a second layout left
    // checked fails as well.
    QCOMPARE(checked(window, LayoutActions), expectedChecked);
    QVERIFY(!window.action(A::FullscreenMode)->isChecked());
}

void ControllerViewTest::fitStaysThroughResizes_data()
{
    QTest::addColumn<A::Action>("fit");
    QTest::addColumn<int>("operation");
    QTest::newRow("fit width") << A::FitWidth << int(pdf::PDFDrawWidgetProxy::ZoomFitWidth);
    QTest::newRow("fit page") << A::FitPage << int(pdf::PDFDrawWidgetProxy::ZoomFit);
    QTest::newRow("fit height") << A::FitHeight << int(pdf::PDFDrawWidgetProxy::ZoomFitHeight);
}

void ControllerViewTest::fitStaysThroughResizes()
{
    // The fit is triggered as an action; the matching zoom operation is used to tell fit height
    // from the others further down.
    QFETCH(A::Action, fit);
    QFETCH(int, operation);

    const pdf::PDFDocumentPointer document = readDocument(textDocument(5));
    QVERIFY(document);
    TestWindow window(PDFProgramController::AllFeatures);
    window.show();
    // The window has to be on screen, so that the resizes below really lay out the view.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PDFProgramControllerTestAccess::installAsRead(window.controller(), document);
    pdf::PDFDrawWidgetProxy* proxy = window.proxy();

    // Once the view has settled, a fresh fit gives the zoom shown already.
    QAction* fitAction = window.action(fit);
    // Waits for pending layout work, notes the zoom and triggers the same fit again. If the view
    // had followed the resize by itself, the new fit changes nothing and the result is true; a
    // zoom that lagged behind gives false. The fit is in force afterwards either way.
    auto refitted = [proxy, fitAction]() {
        QTest::qWait(100);
        const double shown = proxy->getZoom();
        fitAction->trigger();
        return qFuzzyCompare(proxy->getZoom(), shown);
    };

    window.action(fit)->trigger();
    QVERIFY(window.action(fit)->isChecked());
    const double first = proxy->getZoom();

    // Wider and taller: the fit follows.
    window.resize(1400, 1000);
    // Waits until the resize has reached the view. Asking for the new fit before that could
    // compare two zooms of the old size.
    QTRY_VERIFY(proxy->getZoom() != first);
    QVERIFY(refitted());
    // refitted() has triggered the fit again while it was checked, and it must still be checked: a
    // repeated fit does not switch itself off.
    QVERIFY(window.action(fit)->isChecked());

    // Narrower, as when a side bar opens beside the view.
    const double wide = proxy->getZoom();
    window.resize(600, 500);
    QTRY_VERIFY(proxy->getZoom() != wide);
    QVERIFY(refitted());

    // Two pages side by side need another zoom, one column the first again.
    const double oneColumn = proxy->getZoom();
    proxy->setPageLayout(pdf::PageLayout::TwoColumnLeft);
    QVERIFY(refitted());
    // Two pages side by side are no taller than one, so fit height need not shrink. The other two
    // fits have to make room for the second column.
    if (operation != int(pdf::PDFDrawWidgetProxy::ZoomFitHeight))
    {
        QVERIFY(proxy->getZoom() < oneColumn);
    }
    proxy->setPageLayout(pdf::PageLayout::OneColumn);
    QTest::qWait(100);
    // No refitted() here, since a trigger would set the zoom itself. The view must have returned
    // to the earlier zoom on its own.
    QCOMPARE(proxy->getZoom(), oneColumn);
    QVERIFY(window.action(fit)->isChecked());

    // Zooming in ends the fit: the next resize keeps the chosen zoom.
    window.action(A::ZoomIn)->trigger();
    const double chosen = proxy->getZoom();
    QVERIFY(!window.action(fit)->isChecked());
    window.resize(1200, 900);
    // A plain wait, because the expected result is that nothing changes; a check that retries
    // would pass at once, before a late refit could show.
    QTest::qWait(50);
    QCOMPARE(proxy->getZoom(), chosen);

    // One fit replaces another.
    window.action(A::FitWidth)->trigger();
    window.action(A::FitPage)->trigger();
    QVERIFY(window.action(A::FitPage)->isChecked());
    QVERIFY(!window.action(A::FitWidth)->isChecked());
    QVERIFY(!window.action(A::FitHeight)->isChecked());
}

void ControllerViewTest::fullscreenShortcuts_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("expectedPage");   // -1: leaving is asked for

    const int none = int(Qt::NoModifier);
    const int shift = int(Qt::ShiftModifier);
    // The test starts at page index 2 of five, in the middle: one step on is 3, one step back is
    // 1, the first is 0 and the last is 4. No step meets an end, so each key gives a result of its
    // own.
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << none << 3;
    QTest::newRow("Down") << int(Qt::Key_Down) << none << 3;
    QTest::newRow("Right") << int(Qt::Key_Right) << none << 3;
    // Qt has separate key codes for Enter and Return, so each needs its own row, with and without
    // Shift.
    QTest::newRow("Enter") << int(Qt::Key_Enter) << none << 3;
    QTest::newRow("Return") << int(Qt::Key_Return) << none << 3;
    QTest::newRow("Shift+Enter") << int(Qt::Key_Enter) << shift << 1;
    QTest::newRow("Shift+Return") << int(Qt::Key_Return) << shift << 1;
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << none << 1;
    QTest::newRow("Up") << int(Qt::Key_Up) << none << 1;
    QTest::newRow("Left") << int(Qt::Key_Left) << none << 1;
    QTest::newRow("Home") << int(Qt::Key_Home) << none << 0;
    QTest::newRow("End") << int(Qt::Key_End) << none << 4;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << none << -1;
    QTest::newRow("Ctrl+L") << int(Qt::Key_L) << int(Qt::ControlModifier) << -1;
}

void ControllerViewTest::fullscreenShortcuts()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, expectedPage);

    const pdf::PDFDocumentPointer document = readDocument(textDocument(5));
    QVERIFY(document);

    // Built without a controller or a parent window, so no one answers exitRequested and the
    // dialog's own behaviour can be seen.
    PDFFullscreenWidget dialog(nullptr, pdf::RendererEngine::Blend2D_Parallel, nullptr);
    // Masked first, so that further window flags do not disturb the comparison.
    QCOMPARE(dialog.windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint), Qt::Dialog | Qt::FramelessWindowHint);
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    // One shortcut for each of the fourteen rows. A key added to the dialog fails here as a
    // reminder to add a row and raise the number.
    QCOMPARE(dialog.findChildren<QShortcut*>().size(), 14);

    dialog.setDocument(pdf::PDFModifiedDocument(document, nullptr, pdf::PDFModifiedDocument::Reset), {});
    pdf::PDFDrawWidgetProxy* proxy = dialog.getWidget()->getDrawWidgetProxy();
    // With one page at a time, a step moves the first shown page by exactly one index, as the rows
    // expect.
    proxy->setPageLayout(pdf::PageLayout::SinglePage);
    dialog.resize(800, 600);
    dialog.show();
    // Exposed would not be enough: shortcuts are matched for the active window.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    proxy->goToPage(2);
    QCOMPARE(firstShownPage(dialog.getWidget()), pdf::PDFInteger(2));

    QSignalSpy exitRequested(&dialog, &PDFFullscreenWidget::exitRequested);
    QTest::keyClick(dialog.getWidget()->getDrawWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    if (expectedPage < 0)
    {
        QCOMPARE(exitRequested.count(), 1);
        // Leaving is the controller's business: the dialog stays.
        QVERIFY(dialog.isVisible());
        // Asking to leave must not move the page, since the page is handed back to the main view
        // afterwards.
        QCOMPARE(firstShownPage(dialog.getWidget()), pdf::PDFInteger(2));
    }
    else
    {
        QCOMPARE(exitRequested.count(), 0);
        QCOMPARE(firstShownPage(dialog.getWidget()), pdf::PDFInteger(expectedPage));
    }
}

void ControllerViewTest::fullscreenRoundTrip_data()
{
    QTest::addColumn<QString>("leaveBy");

    // These texts choose the branch in fullscreenRoundTrip(). A text that is not matched there
    // falls through to unchecking the action.
    QTest::newRow("Escape") << "escape";
    QTest::newRow("Ctrl+L") << "ctrl+l";
    QTest::newRow("window closed") << "close";
    QTest::newRow("action unchecked") << "action";
}

void ControllerViewTest::fullscreenRoundTrip()
{
    QFETCH(QString, leaveBy);

    const pdf::PDFDocumentPointer document = readDocument(textDocument(6));
    QVERIFY(document);
    TestWindow window(PDFProgramController::AllFeatures);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PDFProgramController* controller = window.controller();
    PDFProgramControllerTestAccess::installAsRead(controller, document);
    // Layout and page are set away from the start values, so that a dialog that took over nothing
    // would be noticed.
    window.action(A::PageLayoutTwoColumns)->trigger();
    window.proxy()->zoom(0.5);
    // In this layout the rows hold the page indices 0 and 1, 2 and 3, 4 and 5. Page 2 begins a
    // row, so the first shown page is the one asked for. The same holds for page 4, where the test
    // ends.
    window.proxy()->goToPage(2);
    const pdf::PDFInteger mainPage = firstShownPage(controller->getPdfWidget());
    QCOMPARE(mainPage, pdf::PDFInteger(2));

    QAction* fullscreen = window.action(A::FullscreenMode);
    fullscreen->trigger();
    QVERIFY(fullscreen->isChecked());
    QVERIFY(controller->isFullscreenActive());
    // The guarded pointer turns null when the dialog is destroyed, which the last check waits for.
    // A plain pointer could not tell.
    QPointer<PDFFullscreenWidget> dialog = controller->getFullscreenWidget();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->windowState() & Qt::WindowFullScreen);
    QCOMPARE(dialog->parentWidget(), &window);

    // Same page and zoom, one page at a time; the main view keeps its layout.
    pdf::PDFDrawWidgetProxy* fullscreenProxy = dialog->getWidget()->getDrawWidgetProxy();
    QCOMPARE(fullscreenProxy->getPageLayout(), pdf::PageLayout::SinglePage);
    QCOMPARE(fullscreenProxy->getZoom(), 0.5);
    QCOMPARE(firstShownPage(dialog->getWidget()), mainPage);
    // The colour mode and the other rendering options carry over with the page and zoom.
    QCOMPARE(fullscreenProxy->getFeatures().toInt(), window.proxy()->getFeatures().toInt());
    QCOMPARE(window.proxy()->getPageLayout(), pdf::PageLayout::TwoColumnLeft);
    QVERIFY(window.action(A::PageLayoutTwoColumns)->isChecked());

    // It covers the screen and takes the keys. Move on and zoom in there.
    QCOMPARE(dialog->geometry(), window.screen()->geometry());
    // The window system activates the dialog some time after it is shown, so this retries; keys
    // sent earlier could miss the shortcuts. The cast gives both sides the same type for the
    // comparison.
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(dialog.data()));
    // Two steps from index 2 with one page at a time lead over 3 to 4.
    QTest::keyClick(dialog->getWidget()->getDrawWidget(), Qt::Key_PageDown);
    QTest::keyClick(dialog->getWidget()->getDrawWidget(), Qt::Key_PageDown);
    // Different from the 0.5 taken over, so the main view can show 0.75 only if it was handed
    // back.
    fullscreenProxy->zoom(0.75);
    const pdf::PDFInteger reached = firstShownPage(dialog->getWidget());
    QCOMPARE(reached, pdf::PDFInteger(4));

    if (leaveBy == "escape")
    {
        QTest::keyClick(dialog->getWidget()->getDrawWidget(), Qt::Key_Escape);
    }
    else if (leaveBy == "ctrl+l")
    {
        QTest::keyClick(dialog->getWidget()->getDrawWidget(), Qt::Key_L, Qt::ControlModifier);
    }
    else if (leaveBy == "close")
    {
        // close() returns false because the dialog refuses to close by itself. The request still
        // has to end full screen through the controller, as the common checks below demand.
        QVERIFY(!dialog->close());
    }
    else
    {
        // The action is checked while full screen is on, so a trigger unchecks it and leaves.
        fullscreen->trigger();
    }

    // Checked directly, without waiting: whichever way was taken, the controller has left full
    // screen by the time the call returns.
    QVERIFY(!controller->isFullscreenActive());
    // The controller lets go of the dialog at once, although the dialog itself lives on until the
    // event loop deletes it. Deleting it sooner would destroy it during its own key or close
    // event.
    QVERIFY(!controller->getFullscreenWidget());
    QVERIFY(!fullscreen->isChecked());
    QCOMPARE(window.proxy()->getZoom(), 0.75);
    QCOMPARE(firstShownPage(controller->getPdfWidget()), reached);
    // Page and zoom come back, but the single-page layout of full screen does not replace the two
    // columns.
    QCOMPARE(window.proxy()->getPageLayout(), pdf::PageLayout::TwoColumnLeft);
    // The dialog goes with the event loop.
    QTRY_VERIFY(!dialog);
}

void ControllerViewTest::fullscreenWithoutDocument()
{
    TestWindow window(PDFProgramController::AllFeatures);
    QAction* fullscreen = window.action(A::FullscreenMode);
    // Enabled by hand, so that the trigger is tested even if the action is off without a document.
    fullscreen->setEnabled(true);
    fullscreen->trigger();
    QVERIFY(!window.controller()->isFullscreenActive());
    QVERIFY(!window.controller()->getFullscreenWidget());
    // The trigger itself checks the action, so the refused attempt has to take the mark away
    // again.
    QVERIFY(!fullscreen->isChecked());
}

void ControllerViewTest::fullscreenFollowsDocumentChanges()
{
    const pdf::PDFDocumentPointer first = readDocument(textDocument(6));
    const pdf::PDFDocumentPointer second = readDocument(textDocument(2));
    QVERIFY(first && second);
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramControllerTestAccess::installAsRead(window.controller(), first);
    // Entered through the controller's method instead of the action, so this way in is covered
    // too.
    window.controller()->enterFullscreenMode();
    PDFFullscreenWidget* dialog = window.controller()->getFullscreenWidget();
    QVERIFY(dialog);
    QCOMPARE(dialog->getWidget()->getDrawWidgetProxy()->getPageCount(), size_t(6));

    // A refreshed file arrives in full screen too.
    window.controller()->onDocumentModified(pdf::PDFModifiedDocument(second, nullptr, pdf::PDFModifiedDocument::ModificationFlags(0x81)));
    // The dialog fetched before the change is still the one in use: it takes the new document, and
    // its page count drops from 6 to 2.
    QCOMPARE(dialog->getWidget()->getDrawWidgetProxy()->getPageCount(), size_t(2));
    window.controller()->leaveFullscreenMode();
}

void ControllerViewTest::closingDocumentEndsFullscreen()
{
    const pdf::PDFDocumentPointer document = readDocument(textDocument(3));
    QVERIFY(document);
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramControllerTestAccess::installAsRead(window.controller(), document);
    window.action(A::FullscreenMode)->trigger();
    QVERIFY(window.controller()->isFullscreenActive());

    // Nobody asks to leave here. Closing has to end full screen by itself, or the dialog would go
    // on showing a document that is gone.
    window.controller()->closeDocument();
    QVERIFY(!window.controller()->isFullscreenActive());
    QVERIFY(!window.controller()->getFullscreenWidget());
    QVERIFY(!window.action(A::FullscreenMode)->isChecked());
}

QTEST_MAIN(ControllerViewTest)
#include "test_controller_view.moc"
