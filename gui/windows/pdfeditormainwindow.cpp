// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor main window: the form, the controller and everything around its PDF widget.
#include "pdfeditormainwindow.h"
#include "ui_pdfeditormainwindow.h"

#include "controller/pdfactionmanager.h"
#include "controller/pdfprogramcontroller.h"
#include "controller/pdfrecentfilemanager.h"
#include "controller/pdfviewersettings.h"
#include "sidebar/pdfadvancedfindwidget.h"
#include "sidebar/pdfsidebarwidget.h"
#include "windows/pdfactioncombobox.h"
#include "windows/pdftarnwelcomewidget.h"

#include "pdfdrawwidget.h"
#include "pdftarnpermissions.h"
#include "pdfannotationstylewidget.h"
#include "pdfwidgetannotation.h"
#include "pdfwidgettool.h"
#include "pdfwidgetutils.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QIcon>
#include <QtGui/QActionGroup>
#include <QtGui/QShortcut>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace pdfviewer
{

namespace
{

// Closes a tab on a middle click, after the click has been handled.
class PDFTarnTabMiddleClickFilter : public QObject
{
public:
    // The tab bar is also the parent, so it deletes the filter and m_watched cannot outlive its
    // target while events arrive.
    PDFTarnTabMiddleClickFilter(QTabBar* tabBar, std::function<void(int)> onMiddleClick) :
        QObject(tabBar),
        m_watched(tabBar),
        m_onMiddleClick(std::move(onMiddleClick))
    {
    }

    ~PDFTarnTabMiddleClickFilter() override = default;

    // Reacts to the release of the button and swallows it when it hits a tab. Everything else,
    // including a middle click beside the tabs, goes on to the tab bar.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object == m_watched && event->type() == QEvent::MouseButtonRelease)
        {
            QMouseEvent* mouseEvent = static_cast<QMouseEvent*>(event);
            if (mouseEvent->button() == Qt::MiddleButton)
            {
                const QPointF position = mouseEvent->position();
                // Converting a floating-point value outside the range of int is undefined in C++,
                // so both ends are clamped first. An ordinary 12.6 becomes 13.
                auto clampToInt = [](qreal value) {
                    const qreal rounded = std::round(value);
                    if (rounded >= qreal(std::numeric_limits<int>::max()))
                    {
                        return std::numeric_limits<int>::max();
                    }
                    if (rounded <= qreal(std::numeric_limits<int>::min()))
                    {
                        return std::numeric_limits<int>::min();
                    }
                    return int(rounded);
                };
                const int index = static_cast<QTabBar*>(m_watched)->tabAt(QPoint(clampToInt(position.x()), clampToInt(position.y())));
                // tabAt answers -1 where there is no tab.
                if (index >= 0)
                {
                    m_onMiddleClick(index);
                    return true;
                }
            }
        }
        return QObject::eventFilter(object, event);
    }

private:
    QObject* m_watched = nullptr;
    std::function<void(int)> m_onMiddleClick;
};

// A named paper size in points, 72 to the inch: Letter with 792 by 612 is 11 by 8.5 inches. The
// sides are stored by length, not as width and height, so one entry serves both orientations.
struct PaperSize
{
    // The untranslated name; it goes through trWindow each time it is shown.
    const char* name;
    double longSide;
    double shortSide;
};

// The macro only marks the names for translation. Its context must stay the one trWindow uses, or
// the lookup finds nothing and the English name is shown.
constexpr PaperSize PaperSizes[] = {
    { QT_TRANSLATE_NOOP("pdfviewer::PDFEditorMainWindow", "Letter"), 792.0, 612.0 },
    { QT_TRANSLATE_NOOP("pdfviewer::PDFEditorMainWindow", "Legal"), 1008.0, 612.0 },
    { QT_TRANSLATE_NOOP("pdfviewer::PDFEditorMainWindow", "Tabloid"), 1224.0, 792.0 },
    { QT_TRANSLATE_NOOP("pdfviewer::PDFEditorMainWindow", "Executive"), 756.0, 522.0 },
    { QT_TRANSLATE_NOOP("pdfviewer::PDFEditorMainWindow", "A3"), 1190.55, 841.89 },
    { QT_TRANSLATE_NOOP("pdfviewer::PDFEditorMainWindow", "A4"), 841.89, 595.28 },
    { QT_TRANSLATE_NOOP("pdfviewer::PDFEditorMainWindow", "A5"), 595.28, 419.53 },
};

// Gives the free functions here the window's translation context, which tr() would supply inside
// the class.
QString trWindow(const char* text)
{
    return QCoreApplication::translate("pdfviewer::PDFEditorMainWindow", text);
}

}   // namespace

// ---------------------------------------------------------------------------

QString pageSizeText(const pdf::PDFPage* page, bool longForm)
{
    if (!page)
    {
        return QString();
    }

    // The rotated box has the sides as the reader sees them, so an A4 page turned by 90 degrees is
    // matched and described as landscape.
    const QRectF box = page->getRotatedCropBox();
    const double w = box.width();
    const double h = box.height();

    QString name;
    for (const PaperSize& paper : PaperSizes)
    {
        // Two points of tolerance absorb rounded page sizes: 595 by 842 is off A4 by 0.28 and 0.11
        // and still gets the name. Both sides have to fit in the same orientation.
        const bool portrait = std::abs(w - paper.shortSide) < 2.0 && std::abs(h - paper.longSide) < 2.0;
        const bool landscape = std::abs(w - paper.longSide) < 2.0 && std::abs(h - paper.shortSide) < 2.0;
        if (portrait || landscape)
        {
            name = trWindow(paper.name);
            break;
        }
    }

    // For A4, 595.28 / 72 and 841.89 / 72 give "8.27 × 11.69 in".
    const QString inches = trWindow("%1 × %2 in").arg(w / 72.0, 0, 'f', 2).arg(h / 72.0, 0, 'f', 2);
    if (!longForm)
    {
        // The short form for the status bar, such as "8.27 × 11.69 in (A4)", or the inches alone
        // for a size without a name.
        return name.isEmpty() ? inches : trWindow("%1 (%2)").arg(inches, name);
    }

    // The same A4 page gives 25.4 * 595.28 / 72 = 210.0 and, for the height, 297.0 mm.
    const QString millimetres = trWindow("%1 × %2 mm").arg(25.4 * w / 72.0, 0, 'f', 1).arg(25.4 * h / 72.0, 0, 'f', 1);
    // A square page counts as portrait, since its width is not greater than its height.
    const QString orientation = w > h ? trWindow("landscape") : trWindow("portrait");
    QString text = trWindow("Page size: %1 (%2), %3").arg(inches, millimetres, orientation);
    if (!name.isEmpty())
    {
        text += trWindow(", %1").arg(name);
    }
    return text;
}

// ---------------------------------------------------------------------------

PDFEditorMainWindow::PDFEditorMainWindow(QWidget* parent) :
    QMainWindow(parent),
    m_ui(new Ui_PDFEditorMainWindow)
{
    // These objects are children of the window, yet the destructor deletes the controller and the
    // action manager itself, because the order matters there.
    m_actionManager = new PDFActionManager(this);
    m_programController = new PDFProgramController(this);
    m_progress = new pdf::PDFProgress(this);

    // Creates the menus, the tool bar and the actions that the rest of the constructor refers to
    // through m_ui, so it has to come before them.
    m_ui->setupUi(this);
    setAcceptDrops(true);
    adjustToolbar(m_ui->mainToolBar);
    m_ui->mainToolBar->setWindowTitle(tr("Standard"));

    m_statusBarProgress = new PDFStatusBarProgress(this, statusBar(), m_progress, m_programController);
    // The paper size of the current page, named where it has a name.
    m_pageSizeLabel = new QLabel(this);
    m_pageSizeLabel->setObjectName("pageSizeLabel");
    statusBar()->addPermanentWidget(m_pageSizeLabel);

    mainwindow::fillActionTable(m_actionManager, this);
    m_actionManager->initActions(pdf::PDFWidgetUtils::scaleDPI(this, QSize(28, 28)), true);

    PDFRecentFileManager* recentFileManager = m_programController->getRecentFileManager();
    for (QAction* action : recentFileManager->getActions())
    {
        // Each entry is inserted before the clear command, so the recent files stand above it in
        // their own order.
        m_ui->menuFile->insertAction(m_ui->actionClearRecentFileHistory, action);
    }
    recentFileManager->setClearRecentFileHistoryAction(m_ui->actionClearRecentFileHistory);
    m_ui->menuFile->insertSeparator(m_ui->actionQuit);
    connect(m_ui->actionQuit, &QAction::triggered, this, &PDFEditorMainWindow::onActionQuitTriggered);

    m_pageControls = PDFPageControls::create(this);
    connect(m_pageControls.pageNumberSpinBox, &QSpinBox::editingFinished, this, &PDFEditorMainWindow::onPageNumberSpinboxEditingFinished);
    connect(m_pageControls.pageZoomSpinBox, &QDoubleSpinBox::editingFinished, this, &PDFEditorMainWindow::onPageZoomSpinboxEditingFinished);

    // The group can be missing; the menu then simply gets no stamps from here.
    if (QActionGroup* stampGroup = m_actionManager->getActionGroup(PDFActionManager::StampGroup))
    {
        m_ui->menuStamp->addActions(stampGroup->actions());
    }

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
    toolBar->addAction(m_ui->actionCreateTextHighlight);
    toolBar->addAction(m_ui->actionCreateTextUnderline);
    toolBar->addAction(m_ui->actionCreateTextStrikeout);
    toolBar->addAction(m_ui->actionCreateTextSquiggly);
    toolBar->addAction(m_ui->actionMagnifier);
    toolBar->addAction(m_ui->actionScreenshot);
    toolBar->addAction(m_ui->actionExtractImage);
    toolBar->addSeparator();
    if (QToolButton* stickyNoteButton = m_actionManager->createToolButtonForActionGroup(PDFActionManager::StickyNoteGroup, toolBar))
    {
        toolBar->addWidget(stickyNoteButton);
    }
    toolBar->addSeparator();

    // Gets the action manager and the progress object, so both are set up by now. The PDF widget
    // is fetched afterwards, and the central area, the sidebar and the search pane are built
    // around it.
    m_programController->initialize(PDFProgramController::AllFeatures, this, this, m_actionManager, m_progress);
    pdf::PDFWidget* pdfWidget = m_programController->getPdfWidget();

    QWidget* centralWidget = new QWidget(this);
    QVBoxLayout* centralLayout = new QVBoxLayout(centralWidget);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    setupDocumentTabBar(centralWidget);
    setupProtectionBar(centralWidget);
    // Stretch 0 keeps the two bars at their own height; the PDF widget with stretch 1 takes all
    // the remaining space.
    centralLayout->addWidget(m_documentTabBar, 0);
    centralLayout->addWidget(m_protectionBar, 0);
    centralLayout->addWidget(pdfWidget, 1);
    setCentralWidget(centralWidget);
    // Giving the window the focus hands it to the page view, so keys reach the document.
    setFocusProxy(pdfWidget);

    connect(m_programController, &PDFProgramController::documentTabsChanged, this, &PDFEditorMainWindow::updateDocumentTabs);
    QShortcut* nextTabShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    nextTabShortcut->setContext(Qt::WindowShortcut);
    connect(nextTabShortcut, &QShortcut::activated, this, [this]() { switchDocumentTabBy(1); });
    // Qt reports Shift+Tab as Key_Backtab, so the backward shortcut is written with that key
    // rather than with Key_Tab.
    QShortcut* previousTabShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this);
    previousTabShortcut->setContext(Qt::WindowShortcut);
    connect(previousTabShortcut, &QShortcut::activated, this, [this]() { switchDocumentTabBy(-1); });

    pdf::PDFDrawWidgetProxy* proxy = pdfWidget->getDrawWidgetProxy();
    m_sidebarWidget = new PDFSidebarWidget(proxy, m_programController->getTextToSpeech(),
                                           const_cast<pdf::PDFCertificateStore*>(m_programController->getCertificateStore()),
                                           m_programController->getBookmarkManager(), m_programController->getSettings(), true, this);
    m_sidebarDockWidget = mainwindow::createSidebarDock(this, m_sidebarWidget, m_programController);
    connect(m_sidebarWidget, &PDFSidebarWidget::sidebarVisibilityRequested, this, &PDFEditorMainWindow::onSidebarVisibilityRequested);
    QAction* newOutlineItemAction = nullptr;
    for (QAction* action : m_sidebarWidget->getOutlineActions())
    {
        m_actionManager->addAdditionalAction(action);
        // The sidebar's actions come as a plain list, so the one for the Insert menu is recognised
        // by its object name. Renaming that action would silently drop the menu entry.
        if (action && action->objectName() == QLatin1String("actionOutlineNewItem"))
        {
            newOutlineItemAction = action;
        }
    }
    if (newOutlineItemAction)
    {
        m_ui->menuInsert->addSeparator();
        m_ui->menuInsert->addAction(newOutlineItemAction);
    }

    m_advancedFindWidget = new PDFAdvancedFindWidget(proxy, this);
    m_advancedFindDockWidget = new QDockWidget(tr("Advanced Find"), this);
    // Name and title are set before setDockTitleBar, which reads both: the close button here
    // becomes "AdvancedFindCloseButton".
    m_advancedFindDockWidget->setObjectName("AdvancedFind");
    m_advancedFindDockWidget->setAllowedAreas(Qt::RightDockWidgetArea);
    m_advancedFindDockWidget->setWidget(m_advancedFindWidget);
    addDockWidget(Qt::RightDockWidgetArea, m_advancedFindDockWidget);
    setDockTitleBar(m_advancedFindDockWidget);
    m_advancedFindDockWidget->hide();

    m_toolOptionsDockWidget = new QDockWidget(tr("Tool Options"), this);
    m_toolOptionsDockWidget->setObjectName("ToolOptions");
    m_toolOptionsDockWidget->setAllowedAreas(Qt::RightDockWidgetArea);
    QWidget* toolOptionsPanel = new QWidget(m_toolOptionsDockWidget);
    QVBoxLayout* toolOptionsLayout = new QVBoxLayout(toolOptionsPanel);
    // The panel starts out empty but for a stretch.
    toolOptionsLayout->addStretch();
    m_toolOptionsDockWidget->setWidget(toolOptionsPanel);
    // The setter is static, so the annotation style widgets learn of the panel without a reference
    // to this window.
    pdf::PDFAnnotationStyleWidget::setOptionsPanel(toolOptionsPanel);
    addDockWidget(Qt::RightDockWidgetArea, m_toolOptionsDockWidget);
    setDockTitleBar(m_toolOptionsDockWidget);
    m_toolOptionsDockWidget->hide();

    // The dock's own toggle action serves as the menu command, so its check mark follows the dock
    // however it is shown or closed.
    QAction* advancedFindAction = m_advancedFindDockWidget->toggleViewAction();
    advancedFindAction->setObjectName("actionAdvancedFind");
    advancedFindAction->setText(tr("Ad&vanced Find..."));
    advancedFindAction->setShortcut(QKeySequence("Ctrl+Shift+F"));
    advancedFindAction->setIcon(QIcon(":/resources/find-advanced.svg"));
    m_ui->menuEdit->addAction(advancedFindAction);
    m_actionManager->addAdditionalAction(advancedFindAction);
    m_ui->menuView->addSeparator();
    QAction* sidebarAction = m_sidebarDockWidget->toggleViewAction();
    sidebarAction->setObjectName("actionSidebar");
    m_ui->menuView->addAction(sidebarAction);
    m_actionManager->addAdditionalAction(sidebarAction);

    // Only the first task triggers the preparation. The flag is set before the timer fires, so a
    // second task that starts in between does not queue the work twice.
    connect(m_progress, &pdf::PDFProgress::progressStarted, this, [this]() {
        if (!m_buttonIconsPrepared)
        {
            // The window is idle while the task runs on other threads.
            m_buttonIconsPrepared = true;
            QTimer::singleShot(0, this, &PDFEditorMainWindow::prepareButtonIcons);
        }
    });

    PDFActionComboBox* actionComboBox = new PDFActionComboBox(this);
    menuBar()->setCornerWidget(actionComboBox, Qt::TopRightCorner);

    m_programController->finishInitialization();
    updateDeveloperMenu();

    // Adding a dock the window already has moves it, so the search pane is back in the right area
    // whatever finishInitialization did with it.
    addDockWidget(Qt::RightDockWidgetArea, m_advancedFindDockWidget);
    m_toolOptionsDockWidget->hide();
    // Without a document the sidebar would have nothing to show.
    if (!m_programController->getDocument())
    {
        m_sidebarDockWidget->hide();
    }

    if (pdf::PDFToolManager* toolManager = m_programController->getToolManager())
    {
        // Tool and annotation messages go straight to the status bar, including their timeout.
        connect(toolManager, &pdf::PDFToolManager::messageDisplayRequest, statusBar(), &QStatusBar::showMessage);
    }
    if (pdf::PDFWidgetAnnotationManager* annotationManager = m_programController->getAnnotationManager())
    {
        connect(annotationManager, &pdf::PDFWidgetAnnotationManager::messageDisplayRequest, statusBar(), &QStatusBar::showMessage);
    }

    m_actionManager->styleActions();
    // The ribbon creates commands of its own: the box is filled after it.
    setupRibbon();
    registerRibbonCommands(actionComboBox);
    m_programController->initActionComboBox(actionComboBox);
    updateDocumentTabs();
    // Passing true makes the first refresh count as a change of the page count, which also runs
    // the welcome page's part of updateUI.
    updateUI(true);
}

// Takes the window apart from the outside in: first the connections, then the widgets built on the
// controller's objects, then the controller, then the action manager it was given, and the form
// last. Pointers are cleared on the way, so the null checks in methods such as setDocument hold if
// one is called meanwhile.
PDFEditorMainWindow::~PDFEditorMainWindow()
{
    // Closing the window while it is destroyed moves the focus away from the
    // boxes and empties the tab bar; none of that may reach the controller
    // after it is gone.
    for (QObject* object : std::initializer_list<QObject*>{ m_pageControls.pageNumberSpinBox, m_pageControls.pageZoomSpinBox, m_documentTabBar })
    {
        if (object)
        {
            // Drops every connection from the object to this window, the lambdas included, because
            // they were connected with the window as their context.
            object->disconnect(this);
        }
    }

    delete m_sidebarDockWidget;
    m_sidebarDockWidget = nullptr;
    m_sidebarWidget = nullptr;

    // The dock owns the find widget and deletes it too, so that pointer is only cleared.
    delete m_advancedFindDockWidget;
    m_advancedFindDockWidget = nullptr;
    m_advancedFindWidget = nullptr;

    // The welcome page refers to the recent-file actions of the controller.
    delete m_welcomeWidget;
    m_welcomeWidget = nullptr;

    delete m_programController;
    m_programController = nullptr;

    delete m_actionManager;
    m_actionManager = nullptr;

    // Frees just the structure of pointers; the widgets it names are children of the window and go
    // with it.
    delete m_ui;
    m_ui = nullptr;
}

// The tab bar is a view of the controller's list of documents. User input is passed on to the
// controller, and updateDocumentTabs writes the result back with m_isUpdatingDocumentTabs set, so
// that the bar's own signals do not return as commands.
void PDFEditorMainWindow::setupDocumentTabBar(QWidget* parent)
{
    m_documentTabBar = new QTabBar(parent);
    m_documentTabBar->setObjectName("documentTabBar");
    m_documentTabBar->setTabsClosable(true);
    m_documentTabBar->setDocumentMode(true);
    m_documentTabBar->setExpanding(false);
    m_documentTabBar->setElideMode(Qt::ElideMiddle);
    m_documentTabBar->setUsesScrollButtons(true);
    m_documentTabBar->setMovable(true);
    m_documentTabBar->hide();

    // Removing the last tab reports index -1, which names no document.
    connect(m_documentTabBar, &QTabBar::currentChanged, this, [this](int index) {
        if (!m_isUpdatingDocumentTabs && index >= 0)
        {
            m_programController->switchToDocumentTab(index);
        }
    });
    connect(m_documentTabBar, &QTabBar::tabCloseRequested, this, [this](int index) { m_programController->closeDocumentTab(index); });
    // The user has already dragged the tab when this arrives; the controller's list has to follow,
    // or the same index would mean different documents on the two sides.
    connect(m_documentTabBar, &QTabBar::tabMoved, this, [this](int from, int to) {
        if (!m_isUpdatingDocumentTabs)
        {
            m_programController->moveDocumentTab(from, to);
        }
    });

    // Closing a document can remove the tab or open a question while the tab bar is still in the
    // middle of its mouse event. The zero timer lets that event finish first.
    auto closeLater = [this](int index) {
        QTimer::singleShot(0, this, [this, index]() { m_programController->closeDocumentTab(index); });
    };
    m_documentTabBar->installEventFilter(new PDFTarnTabMiddleClickFilter(m_documentTabBar, closeLater));
}

void PDFEditorMainWindow::setupProtectionBar(QWidget* parent)
{
    m_protectionBar = new QFrame(parent);
    m_protectionBar->setObjectName("protectionBar");
    m_protectionBar->setStyleSheet("QFrame#protectionBar { background: palette(alternate-base); border-left: 4px solid #E8590C; "
                                   "border-bottom: 1px solid palette(mid); }");
    QHBoxLayout* layout = new QHBoxLayout(m_protectionBar);
    layout->setContentsMargins(10, 4, 4, 4);

    // An icon, not a character: without an emoji font that would be an empty box.
    QLabel* lockIcon = new QLabel(m_protectionBar);
    lockIcon->setObjectName("protectionBarIcon");
    // Scales with the font: a text height of 16 gives an icon of 20 pixels.
    const int iconSize = qRound(fontMetrics().height() * 1.25);
    // Passing the pixel ratio renders the icon at the screen's real resolution, so it stays sharp
    // on a scaled display.
    lockIcon->setPixmap(QIcon(":/resources/lock.svg").pixmap(QSize(iconSize, iconSize), devicePixelRatio()));
    lockIcon->setAlignment(Qt::AlignCenter);
    layout->addWidget(lockIcon, 0, Qt::AlignTop);

    m_protectionBarLabel = new QLabel(m_protectionBar);
    m_protectionBarLabel->setObjectName("protectionBarLabel");
    m_protectionBarLabel->setWordWrap(true);
    // Characters that look like markup are shown as they stand instead of being interpreted.
    m_protectionBarLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_protectionBarLabel, 1);

    // The buttons are the commands' own: available exactly when their actions are.
    auto followAction = [](QPushButton* button, QAction* action) {
        // The changed signal reports later changes only, so the present state is copied once by
        // hand.
        button->setEnabled(action->isEnabled());
        // The button is the context of the connection, which therefore ends with the button even
        // if the action lives on.
        connect(action, &QAction::changed, button, [button, action]() { button->setEnabled(action->isEnabled()); });
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
    };

    QPushButton* infoButton = new QPushButton(tr("Document Info"), m_protectionBar);
    infoButton->setObjectName("protectionBarInfoButton");
    followAction(infoButton, m_ui->actionProperties);
    layout->addWidget(infoButton);

    m_protectionBarUnlockButton = new QPushButton(tr("Enter Password..."), m_protectionBar);
    m_protectionBarUnlockButton->setObjectName("protectionBarUnlockButton");
    m_protectionBarUnlockButton->setToolTip(m_ui->actionUnlockPermissions->toolTip());
    followAction(m_protectionBarUnlockButton, m_ui->actionUnlockPermissions);
    layout->addWidget(m_protectionBarUnlockButton);

    QToolButton* closeButton = new QToolButton(m_protectionBar);
    closeButton->setText(QString(QChar(0x00D7)));
    closeButton->setAutoRaise(true);
    closeButton->setToolTip(tr("Hide this message"));
    connect(closeButton, &QToolButton::clicked, this, [this]() {
        // Remembered because updateProtectionBar runs again on later changes and would bring the
        // message back. Opening another document resets it in setDocument.
        m_protectionBarDismissed = true;
        m_protectionBar->hide();
    });
    layout->addWidget(closeButton);

    // Starts hidden; updateProtectionBar decides when there is something to say.
    m_protectionBar->hide();
}

// Steps through the tabs in a circle, by 1 or -1. With fewer than two tabs there is nowhere to go.
void PDFEditorMainWindow::switchDocumentTabBy(int step)
{
    const int count = m_documentTabBar ? m_documentTabBar->count() : 0;
    if (count <= 1)
    {
        return;
    }
    const int current = m_programController->getCurrentDocumentTab();
    // Adding the count first keeps the left side from going negative, as % would then give a
    // negative index. With 3 tabs, from the first one back: (3 + 0 - 1) % 3 = 2, the last.
    m_programController->switchToDocumentTab((count + current + step) % count);
}

// Brings the tab bar in line with the controller's list: first the number of tabs, then the text
// of each. Tabs are reused by position, so it does not matter which document was opened, closed or
// moved.
void PDFEditorMainWindow::updateDocumentTabs()
{
    if (!m_documentTabBar)
    {
        return;
    }

    // The earlier value is kept and restored at the end, so a nested call does not lift the guard
    // of the outer one.
    const bool wasUpdating = m_isUpdatingDocumentTabs;
    // Adding, removing and selecting tabs below make the bar emit currentChanged, which would
    // otherwise switch documents halfway through the update.
    m_isUpdatingDocumentTabs = true;

    const std::vector<PDFProgramController::DocumentTabInfo> tabs = m_programController->getDocumentTabs();
    const int recordCount = int(tabs.size());
    while (m_documentTabBar->count() > recordCount)
    {
        m_documentTabBar->removeTab(m_documentTabBar->count() - 1);
    }
    while (m_documentTabBar->count() < recordCount)
    {
        m_documentTabBar->addTab(QString());
    }
    for (int i = 0; i < recordCount; ++i)
    {
        QString text = tabs[i].title;
        if (tabs[i].isModified)
        {
            // A dot after the title marks a document with unsaved changes.
            text += QString::fromUtf8(" \u25CF");
        }
        m_documentTabBar->setTabText(i, text);
        m_documentTabBar->setTabToolTip(i, tabs[i].toolTip);
    }
    m_documentTabBar->setCurrentIndex(m_programController->getCurrentDocumentTab());
    // The bar needs a current document as well as records, so it stays hidden while nothing is
    // open.
    m_documentTabBar->setVisible(recordCount > 0 && m_programController->getDocument() != nullptr);

    m_isUpdatingDocumentTabs = wasUpdating;
}

void PDFEditorMainWindow::updateProtectionBar()
{
    if (!m_protectionBar)
    {
        return;
    }

    const pdf::PDFDocument* document = m_programController->getDocument();
    const pdf::PDFTarnPermissions::ProtectionSummary summary = pdf::PDFTarnPermissions::getProtectionSummary(document);
    // The bar shows only for a protected document whose message the user has not closed.
    if (document && summary.isProtected && !m_protectionBarDismissed)
    {
        QString text = summary.description;
        if (!summary.allowedOperations.isEmpty())
        {
            // The list is joined and put in lower case to read as a sentence: "Print" and "Copy"
            // would give "Allowed: print, copy."
            text += QLatin1Char(' ') + tr("Allowed: %1.").arg(summary.allowedOperations.join(QLatin1String(", ")).toLower());
        }
        m_protectionBarLabel->setText(text);
        // The password button is hidden where unlocking is not possible; whether it is enabled
        // still follows its action.
        m_protectionBarUnlockButton->setVisible(summary.canBeUnlocked);
        m_protectionBar->show();
    }
    else
    {
        m_protectionBar->hide();
    }
}

void PDFEditorMainWindow::updatePageSizeLabel()
{
    if (!m_pageSizeLabel)
    {
        return;
    }

    const pdf::PDFDocument* document = m_programController->getDocument();
    const pdf::PDFInteger pageIndex = m_programController->getCurrentPageIndex();
    // The index is checked against the catalog before a page is taken from it, as there may be no
    // current page.
    if (document && pageIndex >= 0 && pageIndex < pdf::PDFInteger(document->getCatalog()->getPageCount()))
    {
        const pdf::PDFPage* page = document->getCatalog()->getPage(pageIndex);
        m_pageSizeLabel->setText(pageSizeText(page, false));
        // The index counts from 0 and the text from 1. The label and both page controls share this
        // tool tip, and the other branch clears all three, so no size of a closed document
        // lingers.
        const QString toolTip =
            tr("Page %1 of %2\n%3").arg(pageIndex + 1).arg(document->getCatalog()->getPageCount()).arg(pageSizeText(page, true));
        m_pageSizeLabel->setToolTip(toolTip);
        m_pageControls.pageNumberLabel->setToolTip(toolTip);
        m_pageControls.pageNumberSpinBox->setToolTip(toolTip);
    }
    else
    {
        m_pageSizeLabel->clear();
        m_pageSizeLabel->setToolTip(QString());
        m_pageControls.pageNumberLabel->setToolTip(QString());
        m_pageControls.pageNumberSpinBox->setToolTip(QString());
    }
}

// Replaces the dock's native title bar with a bold title and a close button. Title and object name
// are read once here, so they have to be set before the call and later changes do not show.
void PDFEditorMainWindow::setDockTitleBar(QDockWidget* dock)
{
    QWidget* titleBar = new QWidget(dock);
    QHBoxLayout* layout = new QHBoxLayout(titleBar);
    const int margin = pdf::PDFWidgetUtils::scaleDPI_x(titleBar, 6);
    // The left margin is the full one, the other three half of it: 6 gives 3.
    layout->setContentsMargins(margin, margin / 2, margin / 2, margin / 2);

    QLabel* title = new QLabel(dock->windowTitle(), titleBar);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    layout->addWidget(title);
    layout->addStretch();

    QToolButton* closeButton = new QToolButton(titleBar);
    closeButton->setObjectName(dock->objectName() + QLatin1String("CloseButton"));
    closeButton->setText(QString(QChar(0x2715)));
    closeButton->setToolTip(tr("Close"));
    closeButton->setAutoRaise(true);
    QFont closeFont = closeButton->font();
    // A font set in pixels reports a point size of -1 and is left alone. A 10 point font becomes
    // 12 points.
    if (closeFont.pointSizeF() > 0)
    {
        closeFont.setPointSizeF(closeFont.pointSizeF() * 1.2);
    }
    closeButton->setFont(closeFont);
    // Closing only hides the dock, so its toggle action can show it again.
    connect(closeButton, &QToolButton::clicked, dock, &QDockWidget::close);
    layout->addWidget(closeButton);

    dock->setTitleBarWidget(titleBar);
}

void PDFEditorMainWindow::setupWelcomePage()
{
    const auto recentFileActions = m_programController->getRecentFileManager()->getActions();
    // The page is a child of the central widget, which must therefore be in place before this is
    // called.
    m_welcomeWidget = new PDFTarnWelcomeWidget(m_ui->actionOpen, std::vector<QAction*>(recentFileActions.cbegin(), recentFileActions.cend()),
                                               m_ui->actionClearRecentFileHistory, centralWidget());

    // The recent-file manager shows every filled entry; the welcome page's
    // switch decides whether the File menu offers them.
    connect(m_ui->menuFile, &QMenu::aboutToShow, this, [this]() {
        const bool showRecentDocuments = PDFTarnWelcomeWidget::isShowingRecentDocuments();
        for (QAction* action : m_programController->getRecentFileManager()->getActions())
        {
            // An entry without data is an unfilled slot; its visibility is not touched, or empty
            // lines would appear in the menu.
            if (!action->data().toString().isEmpty())
            {
                action->setVisible(showRecentDocuments);
            }
        }
    });

    // Sets the right state at once, as the page may be created when a document is already open.
    updateWelcomePage(m_programController->getDocument() != nullptr);
}

void PDFEditorMainWindow::updatePageActions()
{
    // Asked once from the controller and applied to all page commands, so they are enabled and
    // disabled together.
    const bool canModifyPages = m_programController->canModifyPages();
    for (QAction* action : m_pageActions)
    {
        action->setEnabled(canModifyPages);
    }
}

// Shows the welcome page when there is no document and hides it otherwise. updateUI also passes
// true for a mere preview. The page commands are refreshed first, even if the welcome page does
// not exist yet.
void PDFEditorMainWindow::updateWelcomePage(bool hasDocument)
{
    updatePageActions();
    if (!m_welcomeWidget)
    {
        return;
    }

    if (!hasDocument)
    {
        // Brought up to date and to the front before it becomes visible, so no old content flashes
        // up and the PDF widget does not cover it.
        m_welcomeWidget->refresh();
        m_welcomeWidget->raise();
    }
    m_welcomeWidget->setVisible(!hasDocument);
}

void PDFEditorMainWindow::updateDeveloperMenu()
{
    // A menu's entry in the menu bar is its menuAction; hiding that removes the whole menu.
    m_ui->menuDeveloper->menuAction()->setVisible(m_programController->getSettings()->getSettings().allowDeveloperMode);
}

// Refreshes the page controls, the size label and, when the page count changed, the welcome page.
// While it runs m_isLoadingUI keeps the spin box handlers from taking the refreshed values for
// user input. The old value is restored at the end, so nested calls keep the guard.
void PDFEditorMainWindow::updateUI(bool pageCountChanged)
{
    const bool wasLoadingUI = m_isLoadingUI;
    m_isLoadingUI = true;

    m_pageControls.update(m_programController, pageCountChanged, m_sidebarWidget);
    updatePageSizeLabel();
    // The first page of a document being read shows before the document does.
    if (pageCountChanged && m_welcomeWidget && m_programController->getDocument())
    {
        // The document has arrived and setDocument looks after the welcome page from here on, so
        // the next preview starts from a clean state.
        m_welcomeHiddenForPreview = false;
    }
    else if (pageCountChanged && m_welcomeWidget)
    {
        const bool preview = m_programController->getPdfWidget() && m_programController->getPdfWidget()->getDrawWidgetProxy()->hasPreview();
        // Acts only when the preview comes or goes. If reading ends without a document, preview
        // turns false again and the welcome page returns.
        if (preview != m_welcomeHiddenForPreview)
        {
            m_welcomeHiddenForPreview = preview;
            updateWelcomePage(preview);
        }
    }

    m_isLoadingUI = wasLoadingUI;
}

QMenu* PDFEditorMainWindow::addToolMenu(QString title, pdf::PDFPlugin::PluginMenuLocation location)
{
    // Edit is the one location with a menu of its own here; any other goes to Tools.
    QMenu* menu = location == pdf::PDFPlugin::Edit ? m_ui->menuEdit : m_ui->menuTools;
    return menu->addMenu(title);
}

void PDFEditorMainWindow::setStatusBarMessage(QString message, int timeoutMs)
{
    statusBar()->showMessage(message, timeoutMs);
}

// Passes a new or changed document on to the sidebar, the search pane and the bars. It also runs
// without a document, after a close, and each widget is checked because it can be called before
// they exist or after they are gone.
void PDFEditorMainWindow::setDocument(const pdf::PDFModifiedDocument& document)
{
    // A reset that keeps the undo history is a change to the document already open. Only a reset
    // without it counts as newly opened, which brings back a dismissed protection message and
    // applies the default view.
    const bool isNewlyOpened = document.hasReset() && !document.hasPreserveUndoRedo();

    if (m_sidebarWidget)
    {
        m_sidebarWidget->setDocument(document, m_programController->getSignatures());
    }
    if (m_advancedFindWidget)
    {
        m_advancedFindWidget->setDocument(document);
    }

    if (m_sidebarWidget)
    {
        mainwindow::updateSidebarDock(m_sidebarDockWidget, m_sidebarWidget, m_programController, document);
    }

    if (m_welcomeWidget)
    {
        updateWelcomePage(document.getDocument() != nullptr);
    }

    if (document.getDocument())
    {
        if (isNewlyOpened)
        {
            m_protectionBarDismissed = false;
            if (m_ribbon)
            {
                applyDefaultDocumentView();
            }
        }
    }
    else if (m_advancedFindDockWidget)
    {
        // Without a document there is nothing to search.
        m_advancedFindDockWidget->hide();
    }

    // Comes last because it depends on the dismissed flag that may just have been reset.
    updateProtectionBar();
}

void PDFEditorMainWindow::adjustToolbar(QToolBar* toolbar)
{
    toolbar->setIconSize(pdf::PDFWidgetUtils::scaleDPI(this, QSize(24, 24)));
}

pdf::PDFTextSelection PDFEditorMainWindow::getSelectedText() const
{
    // Before the search pane is created and after it is deleted the selection is simply empty.
    return m_advancedFindWidget ? m_advancedFindWidget->getSelectedText() : pdf::PDFTextSelection();
}

namespace
{

// Renders the icons of buttons [next, end) a few milliseconds at a time, each
// slice queued behind what the window has to do meanwhile (the first page of
// the document being read, a repaint), which would otherwise wait for all.
void prepareButtonIconsFrom(QWidget* window, std::shared_ptr<const QList<QPointer<QToolButton>>> buttons, qsizetype next)
{
    QElapsedTimer slice;
    slice.start();
    // The time is checked between buttons, so a slice can exceed its 2 ms by one button's
    // rendering. The next slice starts at the button where this one stopped.
    for (; next < buttons->size() && slice.elapsed() < 2; ++next)
    {
        QToolButton* button = buttons->at(next);
        // A button can be deleted between two slices; its QPointer is then null.
        if (!button)
        {
            continue;
        }
        const QIcon icon = button->icon();
        const qreal ratio = button->devicePixelRatioF();
        // The returned picture is not needed: the call is made so that it lands in the cache.
        // Size, pixel ratio, mode and state have to be those of the later painting, or the entry
        // would not be found.
        icon.pixmap(button->iconSize(), ratio, QIcon::Normal, QIcon::Off);
        if (button->isCheckable())
        {
            // A checkable button is drawn with the On state while it is checked, which is a
            // picture of its own.
            icon.pixmap(button->iconSize(), ratio, QIcon::Normal, QIcon::On);
        }
    }
    if (next < buttons->size())
    {
        // The lambda holds the shared list until the last slice is done. The window is the timer's
        // context, so a slice still waiting is dropped when the window is destroyed.
        QTimer::singleShot(0, window, [window, buttons, next]() { prepareButtonIconsFrom(window, buttons, next); });
    }
}

}   // namespace

void PDFEditorMainWindow::prepareButtonIcons()
{
    // Drawn the first time, an icon's picture is rendered from its SVG file.
    // The buttons of a new window were drawn disabled; once a document is
    // there they are drawn enabled, which made the first paint of the page
    // wait for a few dozen renderings. They are made ahead, into Qt's cache.
    auto buttons = std::make_shared<QList<QPointer<QToolButton>>>();
    for (QToolButton* button : findChildren<QToolButton*>())
    {
        // Buttons without an icon would only lengthen the list. Buttons created after this point
        // are not included and render their icons when first drawn.
        if (!button->icon().isNull())
        {
            buttons->append(button);
        }
    }
    prepareButtonIconsFrom(this, std::move(buttons), 0);
}

void PDFEditorMainWindow::onPageNumberSpinboxEditingFinished()
{
    // While updateUI fills the box, its signal does not stand for a page the user entered.
    if (!m_isLoadingUI)
    {
        m_pageControls.goToEnteredPage(m_programController);
    }
}

void PDFEditorMainWindow::onPageZoomSpinboxEditingFinished()
{
    if (!m_isLoadingUI)
    {
        m_pageControls.zoomToEnteredValue(m_programController);
    }
}

void PDFEditorMainWindow::onSidebarVisibilityRequested()
{
    if (!m_sidebarDockWidget->isVisible())
    {
        m_sidebarDockWidget->show();
    }
    // When docks are stacked as tabs a visible one can still be behind another, so it is brought
    // to the front in either case.
    m_sidebarDockWidget->raise();
}

void PDFEditorMainWindow::onActionQuitTriggered()
{
    // Goes through closeEvent, so quitting asks the same questions as closing the window.
    close();
}

// The three checks run in order and stop at the first refusal, which keeps the window open with
// nothing torn down. The controller is closed only after all of them agreed.
void PDFEditorMainWindow::closeEvent(QCloseEvent* event)
{
    // Edits a plug-in still holds would be lost with the window.
    if (!m_programController->canClose() || !m_programController->askForWriteUnwrittenChanges() ||
        !m_programController->askForSaveAllDocumentsBeforeClose())
    {
        event->ignore();
        return;
    }

    mainwindow::closeController(m_programController);
    event->accept();
}

void PDFEditorMainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    mainwindow::acceptUrlDrag(event);
}

// Qt asks again while the drag moves, so the answer has to be the same as on entering or the drop
// would be refused.
void PDFEditorMainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    mainwindow::acceptUrlDrag(event);
}

void PDFEditorMainWindow::dropEvent(QDropEvent* event)
{
    mainwindow::openDroppedFile(m_programController, event);
}

void PDFEditorMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // windowHandle() is null until the native window exists, which is certain only when the window
    // is shown, so the constructor would be too early for this.
    m_statusBarProgress->getTaskBarProgress()->setWindow(windowHandle());
}

}   // namespace pdfviewer
