// SPDX-License-Identifier: AGPL-3.0-or-later
// The reader's window: its form, its frame around the controller, the page
// and zoom boxes, dropping files and closing.

#include "../controller/controllerfixture.h"
#include "../../gui/windows/ui_pdfviewermainwindow.h"

#include "controller/pdfrecentfilemanager.h"
#include "sidebar/pdfsidebarwidget.h"
#include "windows/pdfeditormainwindow.h"
#include "windows/pdfviewermainwindow.h"

#include "pdfdrawwidget.h"
#include "pdfwidgetutils.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>

#include <memory>

using namespace controllerfixture;
using pdfviewer::PDFViewerMainWindow;

namespace
{

// Plays a whole drag onto the window: the enter event first, then the drop, both carrying the same
// mime data. sendEvent returns only after the window has handled the event, so the data can live
// on this function's stack. The caller may pass a flag to learn whether the drop was accepted; the
// outcome of the enter event is not reported.
void dropOn(QWidget* window, const QList<QUrl>& urls, bool* accepted = nullptr)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    if (accepted)
    {
        *accepted = drop.isAccepted();
    }
}

// The text Qt shows as tool tip when none is set: no mnemonic, no ellipsis.
QString derivedToolTip(QString text)
{
    // "Rendering &Errors..." becomes "Rendering Errors". Only three plain dots at the very end are
    // cut; dots elsewhere stay.
    text.remove(QLatin1Char('&'));
    if (text.endsWith(QLatin1String("...")))
    {
        text.chop(3);
    }
    return text;
}

// Turns a menu or tool bar into a list of names that can be compared in one step, order and
// separators included. An action that opens a submenu is listed under the submenu's object name,
// not its own.
QStringList actionTexts(const QList<QAction*>& actions)
{
    QStringList texts;
    for (QAction* action : actions)
    {
        texts << (action->isSeparator() ? QStringLiteral("-") : action->menu() ? action->menu()->objectName() : action->objectName());
    }
    return texts;
}

}   // namespace

// Qt Test calls the private slots by itself: initTestCase once, init before each test, then the
// tests in the order declared here. The tests that need a viewer window build their own, so the
// member they share is the scratch directory, which init renews.
class ViewerWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void formHasTheReaderCommands();
    void constructionBuildsTheFrame();
    void fileMenuHoldsTheRecentFiles();
    void pageBoxFollowsTheDocument();
    void boxesMoveTheView();
    void droppedFiles();
    void closeRefusedWhileSaving();
    void toolMenusAndSelection();
    void screenshot();

private:
    QString fixture(const QString& name, const QByteArray& bytes);
    void openAndWait(PDFViewerMainWindow& window, const QString& path);

    // Set by init before each test; fixture() writes its files below it.
    QString m_dir;
};

void ViewerWindowTest::initTestCase()
{
    prepareApplication();
}

void ViewerWindowTest::init()
{
    // The running test's name goes into the directory name, such as viewer-droppedFiles. Two tests
    // write a five.pdf, and this gives each of them its own place for it.
    m_dir = tarntest::makeScratchDir(QStringLiteral("viewer-%1").arg(QTest::currentTestFunction()));
}

QString ViewerWindowTest::fixture(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir + QLatin1Char('/') + name;
    tarntest::writeFile(path, bytes);
    return path;
}

// Opens the file through the controller and blocks until reading has ended, so callers can use the
// document on the next line. A failed QVERIFY is recorded but leaves only this helper; the calling
// test carries on.
void ViewerWindowTest::openAndWait(PDFViewerMainWindow& window, const QString& path)
{
    window.getProgramController()->openDocument(path);
    waitForReading(window.getProgramController());
    QVERIFY(window.getProgramController()->getDocument());
}

void ViewerWindowTest::formHasTheReaderCommands()
{
    // A plain main window carries the form here, so what is checked is the form alone, before the
    // viewer window adds anything of its own.
    QMainWindow host;
    Ui_PDFViewerMainWindow form;
    form.setupUi(&host);

    QCOMPARE(host.objectName(), QStringLiteral("PDFViewerMainWindow"));
    QCOMPARE(host.windowTitle(), QStringLiteral("PDF Viewer"));
    QCOMPARE(host.size(), QSize(770, 572));

    // Only actions owned directly by the window are looked at; those that belong to a menu or
    // another child are left out of the counts.
    const QList<QAction*> actions = host.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly);
    int formActions = 0, checkable = 0, icons = 0, statusTips = 0, shortcuts = 0;
    for (QAction* action : actions)
    {
        if (!action->objectName().startsWith(QLatin1String("action")))
        {
            continue;   // the menus' own actions
        }
        ++formActions;
        checkable += action->isCheckable() ? 1 : 0;
        icons += action->icon().isNull() ? 0 : 1;
        statusTips += action->statusTip().isEmpty() ? 0 : 1;
        shortcuts += action->shortcut().isEmpty() ? 0 : 1;
    }
    // These are exact totals, so adding or removing a form action, or giving one an icon, status
    // tip or shortcut, means changing the numbers too.
    QCOMPARE(formActions, 60);
    QCOMPARE(checkable, 22);
    QCOMPARE(icons, 45);
    QCOMPARE(statusTips, 7);
    QCOMPARE(shortcuts, 9);

    // Where the reader's form differs from the editor's.
    QCOMPARE(form.actionRendering_Errors->text(), QStringLiteral("Rendering &Errors..."));
    QCOMPARE(form.actionResetToFactorySettings->text(), QStringLiteral("&Reset to Factory Settings"));
    QCOMPARE(form.actionBecomeASponsor->toolTip(), QStringLiteral("Become a Sponsor"));
    QCOMPARE(form.actionMagnifier->toolTip(), QStringLiteral("Magnifier Tool"));
    // The expected tip is worked out from the action's own text, so rewording the text does not
    // break this check, while a separate tip that differs does.
    QCOMPARE(form.actionRenderOptionDisplayRenderTimes->toolTip(), derivedToolTip(form.actionRenderOptionDisplayRenderTimes->text()));

    QStringList titles;
    for (QAction* action : form.menuBar->actions())
    {
        titles << action->text();
    }
    QCOMPARE(titles, QStringList({ "&File", "&Edit", "&View", "&Go To", "&Tools", "&Help" }));
    // The search goes through all levels: the six menus of the menu bar and the three submenus
    // checked below make nine.
    QCOMPARE(host.findChildren<QMenu*>().size(), 9);
    QCOMPARE(form.menuBookmarkSettings->parent(), form.menuGoTo);
    QCOMPARE(form.menuPage_Layout->parent(), form.menuView);
    QCOMPARE(form.menuRendering_Options->parent(), form.menuView);

    QCOMPARE(actionTexts(form.menuFile->actions()),
             QStringList({ "actionOpen", "actionClose", "actionAutomaticDocumentRefresh", "-", "actionSend_by_E_Mail", "actionPrint", "-",
                           "actionProperties", "-", "actionClearRecentFileHistory", "-", "actionQuit" }));
    QCOMPARE(actionTexts(form.menuEdit->actions()),
             QStringList({ "actionFind", "actionFindPrevious", "actionFindNext", "-", "actionSelectText", "actionCopyText", "actionSelectTextAll",
                           "actionDeselectText", "-", "actionSelectTable" }));
    QCOMPARE(actionTexts(form.menuTools->actions()),
             QStringList({ "actionMagnifier", "-", "actionRendering_Errors", "-", "actionOptions", "actionResetToFactorySettings", "-",
                           "actionCertificateManager" }));
    QCOMPARE(actionTexts(form.menuHelp->actions()), QStringList({ "actionGetSource", "actionBecomeASponsor", "actionAbout" }));
    // The form supplies just one tool bar action; the built window is expected to have twenty.
    QCOMPARE(actionTexts(form.mainToolBar->actions()), QStringList({ "actionOpen" }));
}

void ViewerWindowTest::constructionBuildsTheFrame()
{
    PDFViewerMainWindow window;
    PDFProgramController* controller = window.getProgramController();
    QVERIFY(controller);
    QCOMPARE(window.centralWidget(), controller->getPdfWidget());
    // With the page view as proxy, focus given to the window goes to the view.
    QCOMPARE(window.focusProxy(), controller->getPdfWidget());

    // A reader: tools, but no forms, no undo and no plug-ins.
    QVERIFY(controller->getToolManager());
    QVERIFY(!controller->getFormManager());
    QVERIFY(!controller->getUndoRedoManager());

    QDockWidget* dock = window.findChild<QDockWidget*>("SidebarDockWidget");
    // The window has not been shown, so isVisible() would be false for any dock. isHidden() tells
    // that the dock itself is hidden and will not appear along with the window.
    QVERIFY(dock && dock->isHidden());
    QCOMPARE(window.dockWidgetArea(dock), Qt::LeftDockWidgetArea);
    QAction* sidebarAction = window.findChild<QAction*>("actionSidebar");
    QVERIFY(sidebarAction && window.findChild<QMenu*>("menuView")->actions().contains(sidebarAction));
    QCOMPARE(sidebarAction->text(), QStringLiteral("&Sidebar"));
    QCOMPARE(dock->windowTitle(), QStringLiteral("Sidebar"));
    QVERIFY(window.findChildren<QDockWidget*>().size() == 1);

    // Open, go-to, the page box and its label, zoom, the zoom box, fit, select and magnifier.
    QToolBar* toolBar = window.findChild<QToolBar*>("mainToolBar");
    QCOMPARE(toolBar->windowTitle(), QStringLiteral("Standard"));
    QCOMPARE(toolBar->actions().size(), 20);
    QCOMPARE(toolBar->iconSize(), pdf::PDFWidgetUtils::scaleDPI(&window, QSize(24, 24)));
    QSpinBox* pageBox = window.findChild<QSpinBox*>("pageNumberSpinBox");
    QDoubleSpinBox* zoomBox = window.findChild<QDoubleSpinBox*>("pageZoomSpinBox");
    QVERIFY(pageBox && zoomBox);
    QVERIFY(toolBar->isAncestorOf(pageBox) && toolBar->isAncestorOf(zoomBox));
    // No document is open yet, so there is no page to choose.
    QVERIFY(!pageBox->isEnabled());
    // The box works in percent while the view uses a factor, so its range of 8 to 6400 stands for
    // 0.08 to 64.
    QCOMPARE(zoomBox->minimum(), 8.0);
    QCOMPARE(zoomBox->maximum(), 6400.0);
    QCOMPARE(zoomBox->decimals(), 2);

    // Commands the program does not offer yet stay out of sight.
    for (const QString& name : pdfviewer::PDFEditorMainWindow::getUnavailableCommandNames())
    {
        // The names come from the editor's window. One that has no action in the reader is passed
        // over, and only those found must be invisible.
        if (QAction* action = window.findChild<QAction*>(name))
        {
            QVERIFY2(!action->isVisible(), qPrintable(name));
        }
    }

    // The controller's connections reach the form: Quit closes the window.
    window.show();
    // The window was shown just before, as otherwise the check that it is no longer visible would
    // pass without Quit doing anything.
    window.findChild<QAction*>("actionQuit")->trigger();
    QVERIFY(!window.isVisible());
}

void ViewerWindowTest::fileMenuHoldsTheRecentFiles()
{
    PDFViewerMainWindow window;
    const QList<QAction*> items = window.findChild<QMenu*>("menuFile")->actions();
    const auto recent = window.getProgramController()->getRecentFileManager()->getActions();
    const int properties = items.indexOf(window.findChild<QAction*>("actionProperties"));
    const int quit = items.indexOf(window.findChild<QAction*>("actionQuit"));
    // indexOf gives -1 for an action that is not in the menu; the arithmetic below needs both
    // positions to be real and in this order.
    QVERIFY(properties >= 0 && quit > properties);

    // Properties, separator, the recent files, Clear, separator, separator, Quit.
    QCOMPARE(quit - properties, int(recent.size()) + 5);
    // Counted from Properties with n recent files: the separator is at 1, the files at 2 to n + 1,
    // Clear at n + 2, two separators at n + 3 and n + 4, and Quit at n + 5. Clear is therefore
    // three places before Quit.
    QVERIFY(items.at(properties + 1)->isSeparator());
    for (size_t i = 0; i < recent.size(); ++i)
    {
        // Pointers are compared, so the menu must hold the manager's own actions, in the manager's
        // order.
        QCOMPARE(items.at(properties + 2 + int(i)), recent[i]);
    }
    QCOMPARE(items.at(quit - 3)->objectName(), QStringLiteral("actionClearRecentFileHistory"));
    QVERIFY(items.at(quit - 2)->isSeparator() && items.at(quit - 1)->isSeparator());
}

void ViewerWindowTest::pageBoxFollowsTheDocument()
{
    PDFViewerMainWindow window;
    window.resize(900, 700);
    window.show();
    QSpinBox* pageBox = window.findChild<QSpinBox*>("pageNumberSpinBox");
    QLabel* pageLabel = window.findChild<QLabel*>("pageNumberLabel");
    openAndWait(window, fixture("five.pdf", textDocument(5)));

    QVERIFY(pageBox->isEnabled());
    QCOMPARE(pageBox->minimum(), 1);
    QCOMPARE(pageBox->maximum(), 5);
    QCOMPARE(pageLabel->text(), QStringLiteral(" / 5"));

    // A new count sets the range and the label, never the value.
    window.getProgramController()->getPdfWidget()->getDrawWidgetProxy()->goToPage(3);
    // Lets the page change reach the window before the box is altered by hand.
    QCoreApplication::processEvents();
    // With signals blocked the window does not hear of the 2, so box and view now disagree on
    // purpose. Had updateUI(true) written the value, the box would have left 2.
    pageBox->blockSignals(true);
    pageBox->setValue(2);
    pageBox->blockSignals(false);
    window.updateUI(true);
    QCOMPARE(pageBox->value(), 2);

    // The current pages set the value, never the range.
    pageBox->setRange(1, 9);
    // The view is at page index 3, counted from zero, so the box must show 4. The maximum of 9
    // does not fit the five-page document, and its survival proves that the range was left alone.
    window.updateUI(false);
    QCOMPARE(pageBox->value(), 4);
    QCOMPARE(pageBox->maximum(), 9);

    window.getProgramController()->closeDocument();
    QCoreApplication::processEvents();
    QVERIFY(!pageBox->isEnabled());
    QVERIFY(pageLabel->text().isEmpty());
}

void ViewerWindowTest::boxesMoveTheView()
{
    PDFViewerMainWindow window;
    window.resize(900, 700);
    window.show();
    // The view needs a window that is really on screen, with its final layout, before current
    // pages and zoom are asked for.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    openAndWait(window, fixture("five.pdf", textDocument(5)));
    pdf::PDFWidget* pdfWidget = window.getProgramController()->getPdfWidget();
    pdf::PDFDrawWidgetProxy* proxy = pdfWidget->getDrawWidgetProxy();

    QSpinBox* pageBox = window.findChild<QSpinBox*>("pageNumberSpinBox");
    // Focus is put into the box so that the later check can show that finishing the edit gives it
    // up.
    pageBox->setFocus();
    pageBox->setValue(3);
    // setValue() does not emit editingFinished, which normally follows Enter or loss of focus, so
    // the test emits it itself.
    emit pageBox->editingFinished();
    QCoreApplication::processEvents();
    // Page 3 in the box is index 2 in the view, which counts from zero.
    QCOMPARE(pdfWidget->getDrawWidget()->getCurrentPages().front(), pdf::PDFInteger(2));
    QVERIFY(!pageBox->hasFocus());

    QDoubleSpinBox* zoomBox = window.findChild<QDoubleSpinBox*>("pageZoomSpinBox");
    zoomBox->setValue(250.0);
    emit zoomBox->editingFinished();
    QCoreApplication::processEvents();
    // 250 percent in the box becomes a factor of 2.5, and the box must still read 250 once the
    // view has reported back.
    QCOMPARE(proxy->getZoom(), 2.5);
    QCOMPARE(zoomBox->value(), 250.0);
}

void ViewerWindowTest::droppedFiles()
{
    {
        PDFViewerMainWindow window;
        const QString first = fixture("one.pdf", textDocument(1));
        const QString second = fixture("two.pdf", textDocument(2));
        dropOn(&window, { QUrl::fromLocalFile(first), QUrl::fromLocalFile(second) });
        // Two files in one drop open neither: no reading has started and no document is there.
        QVERIFY(!window.getProgramController()->isReadingDocument());
        QVERIFY(!window.getProgramController()->getDocument());
    }
    {
        PDFViewerMainWindow window;
        bool accepted = false;
        dropOn(&window, { QUrl::fromLocalFile(fixture("dropped.pdf", textDocument(3))) }, &accepted);
        QVERIFY(accepted);
        // The drop only starts the reading, so the document is checked after waiting for it to
        // end.
        waitForReading(window.getProgramController());
        QVERIFY(window.getProgramController()->getDocument());
        QCOMPARE(window.getProgramController()->getFileInfo().fileName, QStringLiteral("dropped.pdf"));
    }
}

void ViewerWindowTest::closeRefusedWhileSaving()
{
    PDFViewerMainWindow window;
    window.show();
    // Puts the controller into its saving state directly, so no real save has to be caught in
    // progress.
    pdfviewer::PDFProgramControllerTestAccess::setSaving(window.getProgramController(), true);
    QCloseEvent refused;
    QCoreApplication::sendEvent(&window, &refused);
    // A close event starts out accepted, so this holds only if the window turned it down
    // explicitly.
    QVERIFY(!refused.isAccepted());
    QVERIFY(window.isVisible());

    pdfviewer::PDFProgramControllerTestAccess::setSaving(window.getProgramController(), false);
    QCloseEvent accepted;
    // Sending the event asks for the window's answer and no more. Hiding is done by
    // QWidget::close(), which is not called here, so acceptance is what gets checked.
    QCoreApplication::sendEvent(&window, &accepted);
    QVERIFY(accepted.isAccepted());
}

void ViewerWindowTest::toolMenusAndSelection()
{
    PDFViewerMainWindow window;
    // Location 1 must lead to the Edit menu and location 7 to Tools, with the new menu added after
    // the entries already there.
    QMenu* first = window.addToolMenu("In Edit", pdf::PDFPlugin::PluginMenuLocation(1));
    QMenu* second = window.addToolMenu("In Tools", pdf::PDFPlugin::PluginMenuLocation(7));
    QCOMPARE(window.findChild<QMenu*>("menuEdit")->actions().last(), first->menuAction());
    QCOMPARE(window.findChild<QMenu*>("menuTools")->actions().last(), second->menuAction());

    openAndWait(window, fixture("text.pdf", textDocument(2)));
    window.findChild<QAction*>("actionSelectTextAll")->trigger();
    QVERIFY(window.getSelectedText().isEmpty());

    window.setStatusBarMessage("Hello", 5000);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Hello"));
}

void ViewerWindowTest::screenshot()
{
    PDFViewerMainWindow window;
    window.resize(1000, 720);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    openAndWait(window, fixture("shown.pdf", textDocument(4)));
    // The dock starts hidden and has to be shown to appear in the picture.
    window.findChild<QDockWidget*>("SidebarDockWidget")->show();
    // Keeps the event loop running for a while so that page and sidebar can be painted before the
    // grab.
    QTest::qWait(300);
    const QImage shot = window.grab().toImage();
    QVERIFY(!shot.isNull());
    // The picture is meant for looking at: the test asks only that it is not null and compares no
    // pixels. The fixed name means each run replaces the last one.
    shot.save(QDir::tempPath() + "/tarn-viewer-window.png");
}

// Supplies main() with the application object the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_MAIN(ViewerWindowTest)
#include "test_viewerwindow.moc"
