// SPDX-License-Identifier: AGPL-3.0-or-later
// The pieces the editor and the viewer window share around their controller.
#include "pdfmainwindowparts.h"

#include "controller/pdfactionmanager.h"
#include "controller/pdfprogramcontroller.h"
#include "controller/pdftexttospeech.h"
#include "controller/pdfviewersettings.h"
#include "sidebar/pdfsidebarwidget.h"
#include "windows/pdfeditormainwindow.h"

#include "pdfdocument.h"
#include "pdfdrawwidget.h"
#include "pdfwidgetutils.h"

#include <QtCore/QMimeData>
#include <QtGui/QAction>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QDropEvent>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QLayout>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QSizeGrip>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStatusBar>

namespace pdfviewer
{

namespace
{

// Object names of the form's actions, by slot of the action table. A form
// without an action leaves its slot empty; the 14 stamp slots are made by the
// action table itself.
struct ActionObjectName
{
    // The slot that fillActionTable hands to setAction together with the action found under
    // objectName.
    PDFActionManager::Action action;
    // Compared exactly, case included, with the object names in the window, so mixed spellings
    // such as "actionZoom_In" beside "actionFitPage" have to stay as the form has them.
    const char* objectName;
};

// The order of the rows has no meaning, since each names its own slot. A misspelt name still
// compiles: the search then finds nothing and the slot gets a null action.
constexpr ActionObjectName ActionObjectNames[] = {
    { PDFActionManager::Open, "actionOpen" },
    { PDFActionManager::Close, "actionClose" },
    { PDFActionManager::Quit, "actionQuit" },
    { PDFActionManager::AutomaticDocumentRefresh, "actionAutomaticDocumentRefresh" },
    { PDFActionManager::ZoomIn, "actionZoom_In" },
    { PDFActionManager::ZoomOut, "actionZoom_Out" },
    { PDFActionManager::Find, "actionFind" },
    { PDFActionManager::FindPrevious, "actionFindPrevious" },
    { PDFActionManager::FindNext, "actionFindNext" },
    { PDFActionManager::SelectTextAll, "actionSelectTextAll" },
    { PDFActionManager::DeselectText, "actionDeselectText" },
    { PDFActionManager::CopyText, "actionCopyText" },
    { PDFActionManager::RotateRight, "actionRotateRight" },
    { PDFActionManager::RotateLeft, "actionRotateLeft" },
    { PDFActionManager::Print, "actionPrint" },
    { PDFActionManager::Undo, "actionUndo" },
    { PDFActionManager::Redo, "actionRedo" },
    { PDFActionManager::Save, "actionSave" },
    { PDFActionManager::SaveAs, "actionSave_As" },
    { PDFActionManager::Properties, "actionProperties" },
    { PDFActionManager::Options, "actionOptions" },
    { PDFActionManager::ResetToFactorySettings, "actionResetToFactorySettings" },
    { PDFActionManager::ClearRecentFileHistory, "actionClearRecentFileHistory" },
    { PDFActionManager::CertificateManager, "actionCertificateManager" },
    { PDFActionManager::GetSource, "actionGetSource" },
    { PDFActionManager::BecomeASponsor, "actionBecomeASponsor" },
    { PDFActionManager::About, "actionAbout" },
    { PDFActionManager::SendByEMail, "actionSend_by_E_Mail" },
    { PDFActionManager::RenderToImages, "actionRender_to_Images" },
    { PDFActionManager::Optimize, "actionOptimize" },
    { PDFActionManager::OptimizeImages, "actionOptimizeImages" },
    { PDFActionManager::Sanitize, "actionSanitize" },
    { PDFActionManager::RemoveExternalLinks, "actionRemoveExternalLinks" },
    { PDFActionManager::PageGeometry, "actionPageGeometry" },
    { PDFActionManager::CreateBitonalDocument, "actionCreateBitonalDocument" },
    { PDFActionManager::Encryption, "actionEncryption" },
    { PDFActionManager::FitPage, "actionFitPage" },
    { PDFActionManager::FitWidth, "actionFitWidth" },
    { PDFActionManager::FitHeight, "actionFitHeight" },
    { PDFActionManager::RenderingErrors, "actionRendering_Errors" },
    { PDFActionManager::GoToDocumentStart, "actionGoToDocumentStart" },
    { PDFActionManager::GoToDocumentEnd, "actionGoToDocumentEnd" },
    { PDFActionManager::GoToNextPage, "actionGoToNextPage" },
    { PDFActionManager::GoToPreviousPage, "actionGoToPreviousPage" },
    { PDFActionManager::GoToNextLine, "actionGoToNextLine" },
    { PDFActionManager::GoToPreviousLine, "actionGoToPreviousLine" },
    { PDFActionManager::StickyNoteComment, "actionStickyNoteComment" },
    { PDFActionManager::StickyNoteHelp, "actionStickyNoteHelp" },
    { PDFActionManager::StickyNoteInsert, "actionStickyNoteInsert" },
    { PDFActionManager::StickyNoteKey, "actionStickyNoteKey" },
    { PDFActionManager::StickyNoteNewParagraph, "actionStickyNoteNewParagraph" },
    { PDFActionManager::StickyNoteNote, "actionStickyNoteNote" },
    { PDFActionManager::StickyNoteParagraph, "actionStickyNoteParagraph" },
    { PDFActionManager::CreateTextHighlight, "actionCreateTextHighlight" },
    { PDFActionManager::CreateTextUnderline, "actionCreateTextUnderline" },
    { PDFActionManager::CreateTextStrikeout, "actionCreateTextStrikeout" },
    { PDFActionManager::CreateTextSquiggly, "actionCreateTextSquiggly" },
    { PDFActionManager::CreateHyperlink, "actionCreateHyperlink" },
    { PDFActionManager::CreateHyperlinkToThisPDFFit, "actionCreateHyperlinkToThisPDFFit" },
    { PDFActionManager::CreateHyperlinkToThisPDFFitH, "actionCreateHyperlinkToThisPDFFitH" },
    { PDFActionManager::CreateHyperlinkToThisPDFFitV, "actionCreateHyperlinkToThisPDFFitV" },
    { PDFActionManager::CreateHyperlinkToThisPDFFitR, "actionCreateHyperlinkToThisPDFFitR" },
    { PDFActionManager::CreateHyperlinkToThisPDFFitB, "actionCreateHyperlinkToThisPDFFitB" },
    { PDFActionManager::CreateHyperlinkToThisPDFFitBH, "actionCreateHyperlinkToThisPDFFitBH" },
    { PDFActionManager::CreateHyperlinkToThisPDFFitBV, "actionCreateHyperlinkToThisPDFFitBV" },
    { PDFActionManager::CreateHyperlinkToThisPDFXYZ, "actionCreateHyperlinkToThisPDFXYZ" },
    { PDFActionManager::CreateHyperlinkToThisPDFXYZInheritZoom, "actionCreateHyperlinkToThisPDFXYZInheritZoom" },
    { PDFActionManager::InsertPageNumbers, "actionInsertPageNumbers" },
    { PDFActionManager::InlineText, "actionInlineText" },
    { PDFActionManager::CreateStraightLine, "actionCreateStraightLine" },
    { PDFActionManager::CreatePolyline, "actionCreatePolyline" },
    { PDFActionManager::CreateRectangle, "actionCreateRectangle" },
    { PDFActionManager::CreatePolygon, "actionCreatePolygon" },
    { PDFActionManager::CreateEllipse, "actionCreateEllipse" },
    { PDFActionManager::CreateFreehandCurve, "actionCreateFreehandCurve" },
    { PDFActionManager::DeleteAnnotation, "actionDeleteAnnotation" },
    { PDFActionManager::RenderOptionAntialiasing, "actionRenderOptionAntialiasing" },
    { PDFActionManager::RenderOptionTextAntialiasing, "actionRenderOptionTextAntialiasing" },
    { PDFActionManager::RenderOptionSmoothPictures, "actionRenderOptionSmoothPictures" },
    { PDFActionManager::RenderOptionIgnoreOptionalContentSettings, "actionRenderOptionIgnoreOptionalContentSettings" },
    { PDFActionManager::RenderOptionDisplayRenderTimes, "actionRenderOptionDisplayRenderTimes" },
    { PDFActionManager::RenderOptionDisplayAnnotations, "actionRenderOptionDisplayAnnotations" },
    { PDFActionManager::ColorInvert, "actionColorInvert" },
    { PDFActionManager::ColorGrayscale, "actionColorGrayscale" },
    { PDFActionManager::ColorBitonal, "actionColorBitonal" },
    { PDFActionManager::ColorHighContrast, "actionColorHighContrast" },
    { PDFActionManager::ColorCustom, "actionColorCustom" },
    { PDFActionManager::ShowTextBlocks, "actionShow_Text_Blocks" },
    { PDFActionManager::ShowTextLines, "actionShow_Text_Lines" },
    { PDFActionManager::PageLayoutSinglePage, "actionPageLayoutSinglePage" },
    { PDFActionManager::PageLayoutContinuous, "actionPageLayoutContinuous" },
    { PDFActionManager::PageLayoutTwoPages, "actionPageLayoutTwoPages" },
    { PDFActionManager::PageLayoutTwoColumns, "actionPageLayoutTwoColumns" },
    { PDFActionManager::FirstPageOnRightSide, "actionFirstPageOnRightSide" },
    { PDFActionManager::FullscreenMode, "actionFullscreenMode" },
    { PDFActionManager::SelectText, "actionSelectText" },
    { PDFActionManager::SelectTable, "actionSelectTable" },
    { PDFActionManager::Magnifier, "actionMagnifier" },
    { PDFActionManager::Screenshot, "actionScreenshot" },
    { PDFActionManager::ExtractImage, "actionExtractImage" },
    { PDFActionManager::BookmarkPage, "actionBookmarkPage" },
    { PDFActionManager::GotoNextBookmark, "actionGotoNextBookmark" },
    { PDFActionManager::GotoPreviousBookmark, "actionGotoPreviousBookmark" },
    { PDFActionManager::BookmarkExport, "actionBookmarkExport" },
    { PDFActionManager::BookmarkImport, "actionBookmarkImport" },
    { PDFActionManager::BookmarkAutoGenerate, "actionBookmarkAutoGenerate" },
    { PDFActionManager::CreateArrow, "actionCreateArrow" },
    { PDFActionManager::AddText, "actionAddText" },
    { PDFActionManager::UnlockPermissions, "actionUnlockPermissions" },
};

// The shortest time between two shown progress steps.
constexpr qint64 ProgressStepIntervalMs = 50;

// Typing into a box ends with the keyboard back on the document.
void returnFocusToDocument(QWidget* box, pdf::PDFWidget* pdfWidget)
{
    // Without this test, a call made while the user works in some other widget would pull the
    // keyboard away from there.
    if (box->hasFocus())
    {
        pdfWidget->setFocus(Qt::OtherFocusReason);
    }
}

}   // namespace

// ---------------------------------------------------------------------------

struct PDFWinTaskBarProgress::Impl
{
};

// Defined here because Impl is complete only in this source file, and make_unique needs the
// complete type.
PDFWinTaskBarProgress::PDFWinTaskBarProgress(QObject* parent) :
    QObject(parent),
    m_impl(std::make_unique<Impl>())
{
}

// Defaulted here and not in the header: destroying the unique_ptr needs the complete Impl.
PDFWinTaskBarProgress::~PDFWinTaskBarProgress() = default;

// PDFStatusBarProgress calls these next to its own progress bar without asking for the platform;
// the empty bodies let those calls pass without effect.
void PDFWinTaskBarProgress::setWindow(QWindow*) {}
void PDFWinTaskBarProgress::reset() {}
void PDFWinTaskBarProgress::show() {}
void PDFWinTaskBarProgress::hide() {}
void PDFWinTaskBarProgress::setValue(qint64) {}
void PDFWinTaskBarProgress::setRange(qint64, qint64) {}

// ---------------------------------------------------------------------------

PDFPageControls PDFPageControls::create(QWidget* window)
{
    // The struct holds plain pointers and owns nothing. The window is the parent of the boxes, so
    // copies of the struct share the same widgets, which live no longer than their parent.
    PDFPageControls controls;
    controls.pageNumberSpinBox = new QSpinBox(window);
    controls.pageNumberSpinBox->setObjectName("pageNumberSpinBox");
    // A fixed width keeps the box from changing size when update later sets a maximum with more
    // digits.
    controls.pageNumberSpinBox->setFixedWidth(pdf::PDFWidgetUtils::scaleDPI_x(controls.pageNumberSpinBox, 80));
    controls.pageNumberSpinBox->setAlignment(Qt::AlignCenter);
    controls.pageNumberLabel = new QLabel(window);
    controls.pageNumberLabel->setObjectName("pageNumberLabel");

    controls.pageZoomSpinBox = new QDoubleSpinBox(window);
    controls.pageZoomSpinBox->setObjectName("pageZoomSpinBox");
    // The box holds percent while the engine takes a factor, so this range stands for factors from
    // 0.08 to 64. A zoom outside it is shown clamped to the nearer end.
    controls.pageZoomSpinBox->setRange(8.0, 6400.0);
    // Two decimals also round what is shown: a factor of 1.23456 appears as 123.46, and entering
    // that again zooms to 1.2346.
    controls.pageZoomSpinBox->setDecimals(2);
    controls.pageZoomSpinBox->setSuffix(QCoreApplication::translate("pdfviewer::PDFPageControls", "%"));
    controls.pageZoomSpinBox->setFixedWidth(pdf::PDFWidgetUtils::scaleDPI_x(controls.pageZoomSpinBox, 80));
    controls.pageZoomSpinBox->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return controls;
}

void PDFPageControls::update(PDFProgramController* controller, bool pageCountChanged, PDFSidebarWidget* sidebar) const
{
    // May be null here, so the branches below test it before they ask for the zoom, the pages or
    // the preview.
    pdf::PDFWidget* pdfWidget = controller->getPdfWidget();
    if (pageCountChanged)
    {
        // The document decides first; the preview's count is used only while there is no document.
        if (const pdf::PDFDocument* document = controller->getDocument())
        {
            const int pageCount = int(document->getCatalog()->getPageCount());
            pageNumberSpinBox->setMinimum(1);
            // Lowering the maximum also clamps the value: a box that stood at 40 shows 12 once a
            // document of 12 pages arrives. The current page itself comes with a later call that
            // has pageCountChanged false.
            pageNumberSpinBox->setMaximum(pageCount);
            pageNumberSpinBox->setEnabled(true);
            pageNumberLabel->setText(QCoreApplication::translate("pdfviewer::PDFPageControls", " / %1").arg(pageCount));
        }
        else if (pdfWidget && pdfWidget->getDrawWidgetProxy()->hasPreview())
        {
            // The count is known before the document is: no paging until it is there.
            pageNumberSpinBox->setEnabled(false);
            // Without a document there is no catalog to ask, so the count comes from the draw
            // widget's proxy.
            pageNumberLabel->setText(QCoreApplication::translate("pdfviewer::PDFPageControls", " / %1").arg(pdfWidget->getDrawWidgetProxy()->getPageCount()));
        }
        else
        {
            // Neither a document nor a preview: the box keeps its old number but is disabled, and
            // the label goes empty so that no stale count stays.
            pageNumberSpinBox->setEnabled(false);
            pageNumberLabel->setText(QString());
        }
    }
    else if (pdfWidget)
    {
        const std::vector<pdf::PDFInteger> currentPages = pdfWidget->getDrawWidget()->getCurrentPages();
        // With no current page the box keeps its last number, while the side bar below still
        // receives the empty list.
        if (!currentPages.empty())
        {
            // Page indices start at 0 and the box at 1: with pages 4 and 5 current, the box shows
            // 5. setValue emits valueChanged when the number differs, but not editingFinished,
            // which matters when choosing the signal that leads to goToEnteredPage.
            pageNumberSpinBox->setValue(int(currentPages.front() + 1));
            if (controller->getSettings()->getSettings().prefetchPages)
            {
                // The last current page is passed, not the first, so with pages 4 and 5 current
                // the prefetch starts from 5.
                pdfWidget->getDrawWidgetProxy()->prefetchPages(currentPages.back());
            }
        }
        // The side bar is optional; a caller without one passes null.
        if (sidebar)
        {
            sidebar->setCurrentPages(currentPages);
        }
    }

    if (pdfWidget)
    {
        // Runs after either branch, since the zoom can change along with the document or the page.
        // A factor of 1.25 is shown as 125.
        pageZoomSpinBox->setValue(pdfWidget->getDrawWidgetProxy()->getZoom() * 100.0);
    }
}

void PDFPageControls::goToEnteredPage(PDFProgramController* controller) const
{
    // The PDF widget must exist by now: it is used at once, without the test that update makes.
    pdf::PDFWidget* pdfWidget = controller->getPdfWidget();
    // Giving up the focus can make the spin box emit editingFinished. If that signal leads back
    // here, the nested call finds the box without focus and merely goes to the same page.
    returnFocusToDocument(pageNumberSpinBox, pdfWidget);
    // Back from the box's count, which starts at 1, to the index: an entry of 1 goes to page 0.
    pdfWidget->getDrawWidgetProxy()->goToPage(pageNumberSpinBox->value() - 1);
}

void PDFPageControls::zoomToEnteredValue(PDFProgramController* controller) const
{
    pdf::PDFWidget* pdfWidget = controller->getPdfWidget();
    returnFocusToDocument(pageZoomSpinBox, pdfWidget);
    // Percent back to a factor, the reverse of update: 150 in the box gives a zoom of 1.5.
    pdfWidget->getDrawWidgetProxy()->zoom(pageZoomSpinBox->value() / 100.0);
}

// ---------------------------------------------------------------------------

PDFStatusMessageRoom::PDFStatusMessageRoom(QStatusBar* statusBar, QList<QList<QWidget*>> groups) :
    QObject(statusBar),
    m_statusBar(statusBar),
    m_groups(std::move(groups))
{
    // The signal also comes with an empty text when a message ends, so this one connection both
    // makes the room and gives it back.
    connect(statusBar, &QStatusBar::messageChanged, this, &PDFStatusMessageRoom::makeRoom);
    // No signal tells of the bar being resized or shown, yet both change the room for a message
    // that is already up.
    statusBar->installEventFilter(this);
}

int PDFStatusMessageRoom::getMessageWidth() const
{
    // The bar draws its message from 6 pixels in to 2 pixels before the
    // first permanent widget that shows; while a message shows, the only
    // widgets that show are permanent ones and the size grip.
    int right = m_statusBar->width() - 12;
    for (QObject* child : m_statusBar->children())
    {
        // The children also include objects that are no widgets, such as the bar's layout; the
        // cast turns those into null.
        QWidget* widget = qobject_cast<QWidget*>(child);
        // isVisibleTo asks whether the widget would show if the bar did, so the measure also works
        // before the window is on screen. Child windows take no room in the bar and are passed
        // over.
        if (widget && !widget->isWindow() && !qobject_cast<QSizeGrip*>(widget) && widget->isVisibleTo(m_statusBar))
        {
            right = qMin(right, widget->x() - 2);
        }
    }
    // In a bar 600 wide whose leftmost shown widget starts at 400, right falls from 588 to 398 and
    // the message gets 392 pixels. With no such widget it gets 582.
    return right - 6;
}

bool PDFStatusMessageRoom::eventFilter(QObject* watched, QEvent* event)
{
    // Hiding and showing widgets in makeRoom can resize the bar; the flag keeps those events from
    // starting another round.
    if (watched == m_statusBar && (event->type() == QEvent::Resize || event->type() == QEvent::Show) && !m_isChanging)
    {
        makeRoom(m_statusBar->currentMessage());
    }
    // The events are only watched, never consumed, so the bar still handles its own resizing and
    // showing.
    return QObject::eventFilter(watched, event);
}

void PDFStatusMessageRoom::makeRoom(const QString& message)
{
    // A change of message that arrives while the widgets are being rearranged is ignored, so
    // m_hidden is not altered in the middle of the loop.
    if (m_isChanging)
    {
        return;
    }
    m_isChanging = true;
    // Each round starts with all widgets back in place. Otherwise a short message after a long one
    // would keep groups hidden that it does not need, and an empty message would bring nothing
    // back.
    restore();
    if (!message.isEmpty())
    {
        // Width in pixels in the bar's own font, the same unit as getMessageWidth.
        const int needed = m_statusBar->fontMetrics().horizontalAdvance(message);
        for (const QList<QWidget*>& group : m_groups)
        {
            // Showing or hiding a widget only requests a new layout. Without activating it here,
            // the positions read by getMessageWidth would still be those from before the change.
            if (QLayout* layout = m_statusBar->layout())
            {
                layout->activate();
            }
            // Tested before each group is hidden, so a message that fits costs nothing. If 350
            // pixels are needed, 300 are free and the first group gives back 80, the second test
            // sees 380 and the later groups stay.
            if (getMessageWidth() >= needed)
            {
                break;
            }
            for (QWidget* widget : group)
            {
                // Only widgets that show are hidden and remembered. One that was hidden already,
                // such as an idle progress bar, must not be brought up by restore.
                if (widget && widget->isVisibleTo(m_statusBar))
                {
                    widget->hide();
                    m_hidden.append(widget);
                }
            }
        }
        // The loop lays out only before a test, so the last hidden group still needs this. If all
        // groups are gone and the message is still too long, it stays clipped.
        if (QLayout* layout = m_statusBar->layout())
        {
            layout->activate();
        }
        m_statusBar->update();
    }
    // Cleared only after the last layout, so that resize events sent from within it still find the
    // flag set.
    m_isChanging = false;
}

void PDFStatusMessageRoom::restore()
{
    // The list holds plain pointers: a widget hidden for a message has to stay alive until the
    // message ends.
    for (QWidget* widget : std::as_const(m_hidden))
    {
        if (widget)
        {
            widget->show();
        }
    }
    // Forgotten once shown, so that a later round does not bring up widgets which someone else has
    // hidden in the meantime.
    m_hidden.clear();
}

// ---------------------------------------------------------------------------

PDFStatusBarProgress::PDFStatusBarProgress(QMainWindow* window, QStatusBar* statusBar, pdf::PDFProgress* progress, PDFProgramController* controller) :
    QObject(window),
    m_controller(controller)
{
    m_taskBarProgress = new PDFWinTaskBarProgress(this);
    m_progressBar = new QProgressBar(window);
    // Hidden explicitly, as a child without its own hidden state would appear together with the
    // window. onProgressStarted brings it up.
    m_progressBar->setHidden(true);
    m_progressLabel = new QLabel(window);
    m_progressLabel->setHidden(true);
    // The text stands left of the bar.
    statusBar->addPermanentWidget(m_progressLabel);
    // The status bar becomes the parent of the label and the bar, and so their owner; the pointers
    // kept here are only for access.
    statusBar->addPermanentWidget(m_progressBar);

    // Connecting by member pointer lets these private handlers serve as slots although the class
    // has no Q_OBJECT. With this object as receiver, the connections end when it is destroyed.
    connect(progress, &pdf::PDFProgress::progressStarted, this, &PDFStatusBarProgress::onProgressStarted);
    connect(progress, &pdf::PDFProgress::progressStep, this, &PDFStatusBarProgress::onProgressStep);
    connect(progress, &pdf::PDFProgress::progressFinished, this, &PDFStatusBarProgress::onProgressFinished);
}

void PDFStatusBarProgress::onProgressStarted(pdf::ProgressStartupInfo info)
{
    m_progressLabel->setText(info.text);
    // A task without a text shows only the bar, and the label does not keep an empty place beside
    // it.
    m_progressLabel->setVisible(!info.text.isEmpty());
    m_progressBar->setRange(0, 100);
    // Takes the bar back to before its minimum; otherwise it would come up with the last value of
    // the previous task.
    m_progressBar->reset();
    m_progressBar->show();
    m_taskBarProgress->setRange(0, 100);
    m_taskBarProgress->reset();
    m_taskBarProgress->show();
    // An invalid timer lets the first step of the new task through at once, however recently the
    // previous task showed its last one.
    m_progressStepTimer.invalidate();
    // The busy flag is set before the actions are updated, so the update runs with the new state;
    // onProgressFinished keeps the same order.
    m_controller->setIsBusy(true);
    m_controller->updateActionsAvailability();
}

void PDFStatusBarProgress::onProgressStep(int percentage)
{
    // A step that comes in while setValue below is still at work is dropped instead of being
    // nested into it.
    if (m_isChangingProgressStep)
    {
        return;
    }
    // A progress bar repaints at once on every percent; a fast task sends a
    // hundred steps in a few milliseconds, and painting each would hold up
    // the result behind them. A step shows at most every few frames.
    if (percentage < 100 && m_progressStepTimer.isValid() && m_progressStepTimer.elapsed() < ProgressStepIntervalMs)
    {
        // The step is dropped, not kept for later, so the bar may lag behind until the next one. A
        // step of 100 never ends here, so the full bar is always let through.
        return;
    }
    // Restarted only by steps that are shown. With steps at 0, 20 and 60 ms, the first and the
    // third appear: the third is measured from 0, not from 20.
    m_progressStepTimer.start();

    m_isChangingProgressStep = true;
    m_progressBar->setValue(percentage);
    m_taskBarProgress->setValue(percentage);
    m_isChangingProgressStep = false;
}

void PDFStatusBarProgress::onProgressFinished()
{
    // Hides all three parts whatever percentage was shown last; the end does not depend on a step
    // of 100.
    m_progressLabel->hide();
    m_progressBar->hide();
    m_taskBarProgress->hide();
    m_controller->setIsBusy(false);
    m_controller->updateActionsAvailability();
}

// ---------------------------------------------------------------------------

namespace mainwindow
{

void fillActionTable(PDFActionManager* actionManager, QWidget* window)
{
    for (const ActionObjectName& entry : ActionObjectNames)
    {
        // The search goes through all descendants of the window, so the form has to be set up
        // before this call. A name that is not found passes null to setAction.
        actionManager->setAction(entry.action, window->findChild<QAction*>(QString::fromLatin1(entry.objectName)));
    }
}

QDockWidget* createSidebarDock(QMainWindow* window, PDFSidebarWidget* sidebar, PDFProgramController* controller)
{
    // A dock's title bar shows its title as it stands; the mnemonic belongs
    // to the menu entry that toggles it.
    QDockWidget* dock = new QDockWidget(QCoreApplication::translate("pdfviewer::PDFSidebarDock", "Sidebar"), window);
    // Has to follow the constructor, which gives the entry the plain title; a later change of the
    // dock's title would again replace this text.
    dock->toggleViewAction()->setText(QCoreApplication::translate("pdfviewer::PDFSidebarDock", "&Sidebar"));
    // QMainWindow finds docks by object name when it saves and restores its state, so another name
    // would lose the stored position.
    dock->setObjectName("SidebarDockWidget");
    dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    // The dock becomes the parent of the side bar and deletes it along with itself.
    dock->setWidget(sidebar);
    window->addDockWidget(Qt::LeftDockWidgetArea, dock);
    // Starts hidden because there is no document yet; updateSidebarDock decides from then on.
    dock->hide();
    QObject::connect(sidebar, &PDFSidebarWidget::actionTriggered, controller, &PDFProgramController::onActionTriggered);
    QObject::connect(sidebar, &PDFSidebarWidget::documentModified, controller, &PDFProgramController::onDocumentModified);
    return dock;
}

void updateSidebarDock(QDockWidget* dock, PDFSidebarWidget* sidebar, PDFProgramController* controller, const pdf::PDFModifiedDocument& document)
{
    // The document is tested first, so without one the dock hides whatever the side bar still
    // contains.
    if (!document.getDocument() || sidebar->isEmpty())
    {
        dock->hide();
    }
    else if (document.hasReset() && !document.hasPreserveUndoRedo())
    {
        // Reached only when the document was reset and its undo history was not kept. After an
        // ordinary edit neither branch runs, so a dock that the user opened or closed stays so,
        // and one hidden for being empty does not reappear by itself.
        dock->setVisible(controller->getSettings()->getSettings().showSidebarOnDocumentOpen);
    }
}

void closeController(PDFProgramController* controller)
{
    // Null when there is no speech; otherwise it stops first, so that no reading goes on while the
    // document is closed below.
    if (PDFTextToSpeech* textToSpeech = controller->getTextToSpeech())
    {
        textToSpeech->stop();
    }
    // Writing now would store the current values over the factory settings that are being
    // restored.
    if (!controller->isFactorySettingsBeingRestored())
    {
        controller->writeSettings();
    }
    // Comes last, so the settings are written while the controller still has its document.
    controller->closeDocument();
}

void acceptUrlDrag(QDragMoveEvent* event)
{
    // A drag without URLs is left untouched, so it is not accepted here.
    if (event->mimeData()->hasUrls())
    {
        event->setDropAction(Qt::LinkAction);
        // accept keeps the link action just set; acceptProposedAction would put the proposed one
        // back.
        event->accept();
    }
}

void openDroppedFile(PDFProgramController* controller, QDropEvent* event)
{
    const QMimeData* mimeData = event->mimeData();
    if (mimeData->hasUrls())
    {
        const QList<QUrl> urls = mimeData->urls();
        // With two or more URLs the event is neither used nor accepted here.
        if (urls.size() == 1)
        {
            // A URL that names no local file gives an empty path: nothing to open.
            const QString fileName = urls.front().toLocalFile();
            if (!fileName.isEmpty())
            {
                controller->openDocument(fileName);
            }
            // Any single URL counts as taken, even one that names no local file and opened
            // nothing.
            event->acceptProposedAction();
        }
    }
}

void withdrawUnavailableCommands(QWidget* window)
{
    for (const QString& name : PDFEditorMainWindow::getUnavailableCommandNames())
    {
        // The search is recursive and returns each action of that name, so duplicates are hidden
        // too; a name that is not found gives an empty list. The actions must exist before this is
        // called.
        for (QAction* action : window->findChildren<QAction*>(name))
        {
            // A hidden action stays disabled, whatever the controller enables,
            // so neither its shortcut nor the search box can run it.
            action->setVisible(false);
        }
    }
}

}   // namespace mainwindow

}   // namespace pdfviewer
