// SPDX-License-Identifier: AGPL-3.0-or-later
// Input of the view: wheel scrolling and zooming, keys, the page context menu,
// one tool at a time, picking pages and rectangles, the magnifier lens, and
// managers that the view owns going with it.
#include "widgetfixtures.h"

#include "testutils.h"

#include "pdfwidgetannotation.h"
#include "pdfwidgettool.h"

#include <QtCore/QPointer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

using namespace pdf;
using namespace widgetfixtures;

namespace
{

// The event goes through sendEvent, which delivers it before returning, so a test can read the new
// position or zoom on the next line. The pointer is placed at the middle of the widget, in both
// local and global coordinates.
void sendWheel(QWidget* widget, int angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF position(widget->width() / 2, widget->height() / 2);
    // The pixel delta is left null and there is no scroll phase, as with a plain notched mouse
    // wheel, so the vertical angle is the only distance the receiver gets.
    QWheelEvent event(position, widget->mapToGlobal(position), QPoint(), QPoint(0, angle), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

void sendMouse(QWidget* widget, QEvent::Type type, QPointF position)
{
    // Qt separates the button that caused an event from the buttons held after it: a move has no
    // causing button, and a release no longer holds the left one. Each move sent here therefore
    // counts as a drag with the left button down.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, position, widget->mapToGlobal(position), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

}   // namespace

// Qt Test runs the private slots as tests, and a slot with a matching _data slot runs once for
// each row. Every test builds its own View, so no state passes from one to the next.
class InputTest : public QObject
{
    Q_OBJECT

private slots:
    void wheelScrolls_data();
    void wheelScrolls();
    void wheelTurnsPagesInSinglePageLayout();
    void controlWheelZooms();
    void keys_data();
    void keys();
    void contextMenuGivesThePage();
    void oneToolAtATime();
    void pickPageAndRectangle();
    void magnifierDrawsLens();
    void managersOwnedByTheViewGoWithIt_data();
    void managersOwnedByTheViewGoWithIt();
};

void InputTest::wheelScrolls_data()
{
    QTest::addColumn<int>("speedPercent");
    QTest::addColumn<int>("angle");
    // Angles are in eighths of a degree and 120 is one usual notch; negative turns the wheel
    // towards the user, which scrolls down.
    QTest::newRow("one notch down") << 100 << -120;
    QTest::newRow("one notch down, double speed") << 200 << -120;
    QTest::newRow("half speed") << 50 << -120;
    QTest::newRow("up from the middle") << 100 << 120;
}

void InputTest::wheelScrolls()
{
    QFETCH(int, speedPercent);
    QFETCH(int, angle);

    View view(textDocument(5));
    // The position is read right after the event with no waiting, so the scroll has to be finished
    // at once and not animated.
    view.widget->setSmoothWheelScrolling(false);
    view.widget->setWheelScrollSpeed(100, speedPercent);
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
    // Page 2 of five leaves room to scroll either way, so neither direction is cut short at an end
    // of the document.
    view.proxy()->goToPage(2);
    const int before = view.proxy()->getPageRect(2).top();
    sendWheel(view.drawWidget(), angle);
    const int after = view.proxy()->getPageRect(2).top();
    // Three lines of 20 logical pixels per notch, scaled by the speed.
    const int line = qRound(20 * view.drawWidget()->logicalDpiY() / 96.0);
    // Scrolling down moves the page up, so before - after is positive for a negative angle. At 96
    // dpi a line is 20 pixels: double speed gives 3 * 20 * 200 / 100 = 120 and half speed 30.
    // Dividing last keeps the integer arithmetic from turning 50 / 100 into 0.
    QCOMPARE(before - after, (angle < 0 ? 1 : -1) * 3 * line * speedPercent / 100);
}

void InputTest::wheelTurnsPagesInSinglePageLayout()
{
    View view(textDocument(5), QSize(800, 600));
    view.proxy()->setPageLayout(PageLayout::SinglePage);
    // With the whole page fitted there is nothing left to scroll inside it, so a notch turns the
    // page. Comparing the full list of current pages also checks that just one is shown.
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFit);
    view.proxy()->goToPage(1);
    sendWheel(view.drawWidget(), -120);
    QCOMPARE(view.drawWidget()->getCurrentPages(), (std::vector<PDFInteger>{ 2 }));
    // Two notches up from page 2 pass page 1 and end on page 0.
    sendWheel(view.drawWidget(), 120);
    sendWheel(view.drawWidget(), 120);
    QCOMPARE(view.drawWidget()->getCurrentPages(), (std::vector<PDFInteger>{ 0 }));
}

void InputTest::controlWheelZooms()
{
    View view(textDocument(2));
    view.proxy()->zoom(1.0);
    sendWheel(view.drawWidget(), 120, Qt::ControlModifier);
    QVERIFY(qAbs(view.proxy()->getZoom() - PDFDrawWidgetProxy::ZOOM_STEP) < 1e-9);
    // One event of -240 counts as two notches: from ZOOM_STEP, dividing by ZOOM_STEP twice leaves
    // 1 / ZOOM_STEP. The comparison has a tolerance because the factors are floating point.
    sendWheel(view.drawWidget(), -240, Qt::ControlModifier);
    QVERIFY(qAbs(view.proxy()->getZoom() - 1.0 / PDFDrawWidgetProxy::ZOOM_STEP) < 1e-9);
}

void InputTest::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("startPage");
    QTest::addColumn<int>("expectedFirstPage");

    // Pages count from zero, so End in the five-page document lands on 4.
    QTest::newRow("End") << int(Qt::Key_End) << 0 << 4;
    QTest::newRow("Home") << int(Qt::Key_Home) << 3 << 0;
    QTest::newRow("Page Down in a fitted page") << int(Qt::Key_PageDown) << 1 << 2;
    QTest::newRow("Page Up in a fitted page") << int(Qt::Key_PageUp) << 3 << 2;
}

void InputTest::keys()
{
    QFETCH(int, key);
    QFETCH(int, startPage);
    QFETCH(int, expectedFirstPage);

    View view(textDocument(5), QSize(800, 600));
    view.proxy()->setPageLayout(PageLayout::SinglePage);
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFit);
    view.proxy()->goToPage(startPage);
    QTest::keyClick(view.drawWidget(), Qt::Key(key));
    QCOMPARE(view.drawWidget()->getCurrentPages().front(), PDFInteger(expectedFirstPage));
}

void InputTest::contextMenuGivesThePage()
{
    View view(textDocument(3), QSize(800, 600));
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
    view.proxy()->goToPage(1);
    QSignalSpy spy(view.widget.get(), &PDFWidget::pageContextMenuRequested);
    int menus = 0;
    // The spy records the arguments, while this slot tests the menu pointer during the emission
    // itself. The count reaches 2 only if a menu is also supplied for the click beside the page.
    connect(view.widget.get(), &PDFWidget::pageContextMenuRequested, this, [&](QMenu* menu, PDFInteger, QPoint) { menus += menu ? 1 : 0; });
    const QPoint onPage = view.proxy()->getPageRect(1).center();
    QContextMenuEvent onPageEvent(QContextMenuEvent::Mouse, onPage, view.drawWidget()->mapToGlobal(onPage));
    QApplication::sendEvent(view.drawWidget(), &onPageEvent);
    // In the margin beside the page there is no page.
    const QPoint beside(1, view.proxy()->getPageRect(1).center().y());
    QContextMenuEvent besideEvent(QContextMenuEvent::Mouse, beside, view.drawWidget()->mapToGlobal(beside));
    QApplication::sendEvent(view.drawWidget(), &besideEvent);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(menus, 2);
    // The first index picks the emission and the second the argument, so at(1) is the page number;
    // -1 stands for no page.
    QCOMPARE(spy.at(0).at(1).value<PDFInteger>(), PDFInteger(1));
    QCOMPARE(spy.at(1).at(1).value<PDFInteger>(), PDFInteger(-1));
}

void InputTest::oneToolAtATime()
{
    View view(textDocument(2));
    QAction select;
    QAction magnifier;
    PDFToolManager::Actions actions;
    actions.selectTextToolAction = &select;
    actions.magnifierAction = &magnifier;
    // Locals are destroyed in reverse order, so the manager goes before the actions and the view
    // whose pointers it was given. Keep it declared after them.
    PDFToolManager manager(view.proxy(), actions, nullptr, nullptr);
    view.widget->setToolManager(&manager);
    manager.setDocument(view.modified());

    select.trigger();
    QCOMPARE(manager.getActiveTool(), manager.getSelectTextTool());
    magnifier.trigger();
    QCOMPARE(manager.getActiveTool(), manager.getMagnifierTool());
    // A QAction is not checkable by default and this test does not change that, so the checked
    // states below depend on the manager's handling of the actions.
    QVERIFY(!select.isChecked());
    QVERIFY(magnifier.isChecked());
    // Triggering the action of the tool that is already active switches it off and leaves no tool
    // active.
    magnifier.trigger();
    QCOMPARE(manager.getActiveTool(), nullptr);
    // The find tool was given no action here, so it is activated directly; passing null clears it
    // again.
    manager.setActiveTool(manager.getFindTextTool());
    QCOMPARE(manager.getActiveTool(), manager.getFindTextTool());
    manager.setActiveTool(nullptr);
    QCOMPARE(manager.getActiveTool(), nullptr);
}

void InputTest::pickPageAndRectangle()
{
    View view(textDocument(3), QSize(800, 900));
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
    PDFToolManager manager(view.proxy(), PDFToolManager::Actions(), nullptr, nullptr);
    view.widget->setToolManager(&manager);
    manager.setDocument(view.modified());
    QWidget* widget = view.drawWidget();

    // The start value -2 is neither a page index nor the -1 used for no page, so an uncalled
    // callback cannot pass for a result.
    PDFInteger pickedPage = -2;
    manager.pickPage([&](PDFInteger page) { pickedPage = page; });
    // Positions are chosen in page points and mapped to the widget, which keeps the test
    // independent of the zoom and page offset.
    const QPointF onPage = view.proxy()->getPagePointToWidgetMatrix(0).map(QPointF(300, 500));
    sendMouse(widget, QEvent::MouseButtonPress, onPage);
    sendMouse(widget, QEvent::MouseButtonRelease, onPage);
    QCOMPARE(pickedPage, PDFInteger(0));
    // A pick is good for one result: the tool is inactive afterwards, so the rectangle needs a
    // request of its own.
    QCOMPARE(manager.getActiveTool(), nullptr);

    PDFInteger rectanglePage = -2;
    QRectF rectangle;
    manager.pickRectangle([&](PDFInteger page, QRectF picked) {
        rectanglePage = page;
        rectangle = picked;
    });
    const QTransform matrix = view.proxy()->getPagePointToWidgetMatrix(0);
    sendMouse(widget, QEvent::MouseButtonPress, matrix.map(QPointF(100, 700)));
    sendMouse(widget, QEvent::MouseMove, matrix.map(QPointF(200, 650)));
    sendMouse(widget, QEvent::MouseButtonRelease, matrix.map(QPointF(300, 600)));
    QCOMPARE(rectanglePage, PDFInteger(0));
    // Page y grows upwards while QRectF calls the smaller y its top, so the drag from (100, 700)
    // to (300, 600) gives top 600 and bottom 700. The margin of 2 points allows for pixel
    // rounding.
    QVERIFY2(qAbs(rectangle.left() - 100) < 2 && qAbs(rectangle.right() - 300) < 2 && qAbs(rectangle.top() - 600) < 2 &&
                 qAbs(rectangle.bottom() - 700) < 2,
             qPrintable(QString("%1 %2 %3 %4").arg(rectangle.left()).arg(rectangle.top()).arg(rectangle.right()).arg(rectangle.bottom())));

    // Escape gives nothing back.
    bool called = false;
    manager.pickPage([&](PDFInteger) { called = true; });
    QTest::keyClick(widget, Qt::Key_Escape);
    QCOMPARE(manager.getActiveTool(), nullptr);
    // A full click after the cancel shows that the dropped request is no longer waiting for one.
    sendMouse(widget, QEvent::MouseButtonPress, onPage);
    sendMouse(widget, QEvent::MouseButtonRelease, onPage);
    QVERIFY(!called);
}

void InputTest::magnifierDrawsLens()
{
    View view(textDocument(1), QSize(700, 700));
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFit);
    // The page has to be drawn before the grabs below, since they compare its colours.
    QVERIFY(view.waitForRendering());
    PDFToolManager manager(view.proxy(), PDFToolManager::Actions(), nullptr, nullptr);
    view.widget->setToolManager(&manager);
    manager.setDocument(view.modified());
    PDFMagnifierTool* magnifier = manager.getMagnifierTool();
    magnifier->setMagnifierSize(200);
    magnifier->setMagnifierZoom(3.0);
    manager.setActiveTool(magnifier);

    // The lens centre 6 pixels right of the blue box's left edge; 9 pixels left
    // of the centre is paper without the lens and, three times enlarged, box with it.
    const QTransform matrix = view.proxy()->getPagePointToWidgetMatrix(0);
    const QPointF edge = matrix.map(QPointF(72, 480));
    const QPointF centre = edge + QPointF(6, 0);
    sendMouse(view.drawWidget(), QEvent::MouseMove, centre);
    // The probe lies 3 pixels left of the box edge, on paper. Under the lens its distance of 9
    // from the centre shrinks to 9 / 3 = 3, so it shows the point 3 pixels inside the box. It
    // indexes the grabbed image directly, which assumes that the drawing area starts at the view's
    // top-left corner and that one logical pixel is one image pixel.
    const QPoint probe = (centre + QPointF(-9, 0)).toPoint();
    const QImage enlarged = view.widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // This grab comes before any wait, so the lens must already show enlarged content at once.
    QVERIFY(qBlue(enlarged.pixel(probe)) > 200 && qRed(enlarged.pixel(probe)) < 60);
    // Then the lens's own rendering arrives and shows the same.
    QTRY_VERIFY_WITH_TIMEOUT(magnifier->hasSharpImage(), 10000);
    const QImage image = view.widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString file = tarntest::makeScratchDir("magnifier") + "/lens.png";
    QVERIFY(image.save(file, "PNG"));
    qInfo("magnifier: %s", qPrintable(file));
    // The same probe is read again with the tool switched off, to show that the blue came from the
    // lens. Red is the deciding channel, as blue is high for both white and the box.
    const QImage plain = [&]() {
        manager.setActiveTool(nullptr);
        return view.widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }();
    QVERIFY(qBlue(plain.pixel(probe)) > 200 && qRed(plain.pixel(probe)) > 200);   // white paper without the lens
    QVERIFY(qBlue(image.pixel(probe)) > 200 && qRed(image.pixel(probe)) < 60);    // blue under the lens
}

void InputTest::managersOwnedByTheViewGoWithIt_data()
{
    QTest::addColumn<bool>("toolManager");
    QTest::addColumn<bool>("annotationManager");
    QTest::addColumn<bool>("formManager");

    QTest::newRow("tool manager") << true << false << false;
    QTest::newRow("annotation manager") << false << true << false;
    QTest::newRow("form manager") << false << false << true;
    QTest::newRow("all three") << true << true << true;
}

void InputTest::managersOwnedByTheViewGoWithIt()
{
    // The program makes its managers children of the view: the view's own
    // children go after its draw proxy, and their going must not reach it.
    QFETCH(bool, toolManager);
    QFETCH(bool, annotationManager);
    QFETCH(bool, formManager);

    View view(textDocument(2));
    PDFWidget* widget = view.widget.get();
    // QPointer turns null when its object is destroyed, so the deletion can be checked without
    // touching freed memory. In the row with all three managers it ends up following the form
    // manager, which is assigned last.
    QPointer<QObject> watched;
    if (toolManager)
    {
        auto* manager = new PDFToolManager(view.proxy(), PDFToolManager::Actions(), widget, nullptr);
        widget->setToolManager(manager);
        manager->setDocument(view.modified());
        // An active tool makes the manager go while it is in use, not idle.
        manager->setActiveTool(manager->getSelectTextTool());
        watched = manager;
    }
    if (annotationManager)
    {
        auto* manager = new PDFWidgetAnnotationManager(view.proxy(), widget);
        widget->setAnnotationManager(manager);
        manager->setDocument(view.modified());
        watched = manager;
    }
    if (formManager)
    {
        auto* manager = new PDFWidgetFormManager(view.proxy(), widget);
        widget->setFormManager(manager);
        manager->setDocument(view.modified());
        watched = manager;
    }
    // Painting once brings the attached managers into use before the view is destroyed.
    widget->grab();

    // This deletes the view and, through QObject parenthood, the managers created above. The raw
    // widget pointer must not be used after it.
    view.widget.reset();
    QVERIFY(watched.isNull());
    // Events still queued get delivered now, with the view gone, so leftover work that reaches for
    // it would show up inside this test.
    QCoreApplication::processEvents();
}

// The macro supplies main with a QApplication, which widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(InputTest)
#include "test_input.moc"
