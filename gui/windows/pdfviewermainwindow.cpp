// SPDX-License-Identifier: AGPL-3.0-or-later
// The reader's main window: menus, one tool bar, the side bar and the PDF widget.
#include "pdfviewermainwindow.h"
#include "ui_pdfviewermainwindow.h"

#include "controller/pdfactionmanager.h"
#include "controller/pdfprogramcontroller.h"
#include "controller/pdfrecentfilemanager.h"
#include "sidebar/pdfsidebarwidget.h"
#include "windows/pdfactioncombobox.h"

#include "pdfdrawwidget.h"
#include "pdfwidgettool.h"
#include "pdfwidgetutils.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>

namespace pdfviewer
{

namespace
{

// Sets up a reading window around a program controller and then mostly passes messages between the
// two. The constructor builds the actions, tool bar, side bar and status bar in an order that
// follows what each needs from the one before. The controller is given the window as its
// IMainWindow, and overrides such as updateUI() and setDocument() bring its state onto the screen.
// Input goes the other way: the spin boxes, dropped files and the close event are handed to the
// controller. m_isLoadingUI keeps the two directions apart, and the destructor takes the parts
// down in a fixed order.
QString trViewer(const char* text)
{
    // A free function has no tr() of its own, so the context is written out; only translations
    // filed under this name are found.
    return QCoreApplication::translate("PDFViewerMainWindow", text);
}

// A reader needs the tools and reading aloud; no forms, undo or plug-ins.
constexpr PDFProgramController::Features ViewerFeatures = PDFProgramController::Features(PDFProgramController::Tools | PDFProgramController::TextToSpeech);

}   // namespace

PDFViewerMainWindow::PDFViewerMainWindow(QWidget* parent) :
    QMainWindow(parent),
    m_ui(new Ui_PDFViewerMainWindow)
{
    m_actionManager = new PDFActionManager(this);
    // The controller exists from here on, but initialize() is called further down, when the
    // actions and the page controls are there.
    m_programController = new PDFProgramController(this);
    m_progress = new pdf::PDFProgress(this);

    m_ui->setupUi(this);
    setAcceptDrops(true);
    adjustToolbar(m_ui->mainToolBar);
    m_ui->mainToolBar->setWindowTitle(trViewer("Standard"));

    m_statusBarProgress = new PDFStatusBarProgress(this, statusBar(), m_progress, m_programController);

    mainwindow::fillActionTable(m_actionManager, this);
    m_actionManager->initActions(pdf::PDFWidgetUtils::scaleDPI(this, QSize(24, 24)), true);

    PDFRecentFileManager* recentFileManager = m_programController->getRecentFileManager();
    // Each action goes in directly before the clear entry, so the manager's order is kept: A, then
    // B, gives A, B, clear.
    for (QAction* action : recentFileManager->getActions())
    {
        m_ui->menuFile->insertAction(m_ui->actionClearRecentFileHistory, action);
    }
    recentFileManager->setClearRecentFileHistoryAction(m_ui->actionClearRecentFileHistory);
    m_ui->menuFile->insertSeparator(m_ui->actionQuit);
    connect(m_ui->actionQuit, &QAction::triggered, this, &PDFViewerMainWindow::onActionQuitTriggered);

    m_pageControls = PDFPageControls::create(this);
    // editingFinished comes on Enter or when the box loses the focus, not on each key, so typing
    // 12 does not go to page 1 on the way.
    connect(m_pageControls.pageNumberSpinBox, &QSpinBox::editingFinished, this, &PDFViewerMainWindow::onPageNumberSpinboxEditingFinished);
    connect(m_pageControls.pageZoomSpinBox, &QDoubleSpinBox::editingFinished, this, &PDFViewerMainWindow::onPageZoomSpinboxEditingFinished);

    QToolBar* toolBar = m_ui->mainToolBar;
    toolBar->addSeparator();
    toolBar->addAction(m_ui->actionGoToDocumentStart);
    toolBar->addAction(m_ui->actionGoToPreviousPage);
    toolBar->addWidget(m_pageControls.pageNumberSpinBox);
    toolBar->addWidget(m_pageControls.pageNumberLabel);
    toolBar->addAction(m_ui->actionGoToNextPage);
    toolBar->addAction(m_ui->actionGoToDocumentEnd);
    toolBar->addSeparator();
    toolBar->addAction(m_ui->actionZoom_In);
    toolBar->addAction(m_ui->actionZoom_Out);
    toolBar->addWidget(m_pageControls.pageZoomSpinBox);
    toolBar->addAction(m_ui->actionFitPage);
    toolBar->addAction(m_ui->actionFitWidth);
    toolBar->addAction(m_ui->actionFitHeight);
    toolBar->addSeparator();
    toolBar->addAction(m_ui->actionSelectText);
    toolBar->addAction(m_ui->actionSelectTable);
    toolBar->addAction(m_ui->actionMagnifier);
    toolBar->addSeparator();

    // The PDF widget is fetched after this call, and the side bar takes that widget's proxy, so
    // neither can be set up earlier.
    m_programController->initialize(ViewerFeatures, this, this, m_actionManager, m_progress);
    pdf::PDFWidget* pdfWidget = m_programController->getPdfWidget();
    setCentralWidget(pdfWidget);
    // Focus given to the window goes on to the PDF widget, so key presses land on the page.
    setFocusProxy(pdfWidget);

    // The outline is read-only here: the viewer never edits a document.
    m_sidebarWidget = new PDFSidebarWidget(pdfWidget->getDrawWidgetProxy(), m_programController->getTextToSpeech(),
                                           const_cast<pdf::PDFCertificateStore*>(m_programController->getCertificateStore()),
                                           m_programController->getBookmarkManager(), m_programController->getSettings(), false, this);
    m_sidebarDockWidget = mainwindow::createSidebarDock(this, m_sidebarWidget, m_programController);

    m_ui->menuView->addSeparator();
    // The dock's own action follows its visibility, so the check mark stays right however the dock
    // is hidden. It does not exist yet when fillActionTable() runs and is therefore registered by
    // itself.
    QAction* sidebarAction = m_sidebarDockWidget->toggleViewAction();
    sidebarAction->setObjectName("actionSidebar");
    m_ui->menuView->addAction(sidebarAction);
    m_actionManager->addAdditionalAction(sidebarAction);

    PDFActionComboBox* actionComboBox = new PDFActionComboBox(this);
    menuBar()->setCornerWidget(actionComboBox, Qt::TopRightCorner);

    m_programController->finishInitialization();

    if (pdf::PDFToolManager* toolManager = m_programController->getToolManager())
    {
        connect(toolManager, &pdf::PDFToolManager::messageDisplayRequest, statusBar(), &QStatusBar::showMessage);
    }

    // This comes after the side bar action was registered and finishInitialization() has run, so
    // no later step of the constructor adds an action.
    m_actionManager->styleActions();
    m_programController->initActionComboBox(actionComboBox);
    mainwindow::withdrawUnavailableCommands(this);
    updateUI(true);
}

// Users go before what they use: the side bar was built from the controller's objects, and the
// controller was given the action manager. Left to Qt, the child objects would be deleted only in
// the base class destructor, in an order not chosen here.
PDFViewerMainWindow::~PDFViewerMainWindow()
{
    // The boxes lose the focus while the window is destroyed; that may not
    // reach the controller after it is gone.
    m_pageControls.pageNumberSpinBox->disconnect(this);
    m_pageControls.pageZoomSpinBox->disconnect(this);

    delete m_sidebarDockWidget;
    // With both pointers cleared, a setDocument() call during the controller's destruction skips
    // the side bar.
    m_sidebarDockWidget = nullptr;
    m_sidebarWidget = nullptr;

    delete m_programController;
    m_programController = nullptr;

    delete m_actionManager;
    m_actionManager = nullptr;

    delete m_ui;
    m_ui = nullptr;
}

void PDFViewerMainWindow::updateUI(bool pageCountChanged)
{
    // The old value is put back instead of false, so a nested call cannot lift the guard while the
    // outer one is still filling the boxes.
    const bool wasLoadingUI = m_isLoadingUI;
    m_isLoadingUI = true;
    m_pageControls.update(m_programController, pageCountChanged, m_sidebarWidget);
    m_isLoadingUI = wasLoadingUI;
}

QMenu* PDFViewerMainWindow::addToolMenu(QString title, pdf::PDFPlugin::PluginMenuLocation location)
{
    // Every location other than Edit ends up in the Tools menu.
    QMenu* menu = location == pdf::PDFPlugin::Edit ? m_ui->menuEdit : m_ui->menuTools;
    return menu->addMenu(title);
}

void PDFViewerMainWindow::setStatusBarMessage(QString message, int timeoutMs)
{
    statusBar()->showMessage(message, timeoutMs);
}

void PDFViewerMainWindow::setDocument(const pdf::PDFModifiedDocument& document)
{
    // There is no side bar while the controller is being initialised or destroyed; a document
    // arriving then is not shown in it.
    if (m_sidebarWidget)
    {
        m_sidebarWidget->setDocument(document, m_programController->getSignatures());
        mainwindow::updateSidebarDock(m_sidebarDockWidget, m_sidebarWidget, m_programController, document);
    }
}

void PDFViewerMainWindow::adjustToolbar(QToolBar* toolbar)
{
    toolbar->setIconSize(pdf::PDFWidgetUtils::scaleDPI(this, QSize(24, 24)));
}

pdf::PDFTextSelection PDFViewerMainWindow::getSelectedText() const
{
    // The viewer has no search results to hand over.
    return pdf::PDFTextSelection();
}

void PDFViewerMainWindow::onActionQuitTriggered()
{
    // Closing goes through closeEvent(), so Quit asks canClose() just as the window's close button
    // does.
    close();
}

void PDFViewerMainWindow::onPageNumberSpinboxEditingFinished()
{
    // A signal raised while updateUI() fills the boxes is not user input and must not move the
    // page.
    if (!m_isLoadingUI)
    {
        m_pageControls.goToEnteredPage(m_programController);
    }
}

void PDFViewerMainWindow::onPageZoomSpinboxEditingFinished()
{
    if (!m_isLoadingUI)
    {
        m_pageControls.zoomToEnteredValue(m_programController);
    }
}

void PDFViewerMainWindow::closeEvent(QCloseEvent* event)
{
    // The controller is shut down only after it has agreed; a refusal leaves the window open and
    // the controller running.
    if (!m_programController->canClose())
    {
        event->ignore();
        return;
    }

    mainwindow::closeController(m_programController);
    event->accept();
}

// Qt sends the drag and drop events only because the constructor called setAcceptDrops(true).
void PDFViewerMainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    mainwindow::acceptUrlDrag(event);
}

void PDFViewerMainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    mainwindow::acceptUrlDrag(event);
}

void PDFViewerMainWindow::dropEvent(QDropEvent* event)
{
    mainwindow::openDroppedFile(m_programController, event);
}

void PDFViewerMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // windowHandle() is null until the native window exists, which is certain only once it is
    // shown, so the constructor could not do this.
    m_statusBarProgress->getTaskBarProgress()->setWindow(windowHandle());
}

}   // namespace pdfviewer
