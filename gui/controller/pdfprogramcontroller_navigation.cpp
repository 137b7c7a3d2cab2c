// SPDX-License-Identifier: AGPL-3.0-or-later
// Full screen, the actions that documents carry, and the page bookmark commands.
#include "pdfprogramcontroller.h"

#include "imainwindow.h"
#include "pdfactionmanager.h"
#include "pdfviewersettings.h"
#include "windows/pdffullscreenwidget.h"

#include "pdfaction.h"
#include "pdfdrawwidget.h"
#include "pdfencoding.h"
#include "pdfoptionalcontent.h"
#include "pdfwidgetannotation.h"

#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>

namespace pdfviewer
{

namespace
{

// Documents may only send the user to web pages and e-mail: other schemes
// (file:, custom handlers) would open files or start programs.
bool isOpenableScheme(const QUrl& url)
{
    // An address without a scheme gives an empty string here, which matches none of the three
    // names and is refused.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

// The base URI applies to relative references only; an address with a
// scheme of its own stands as it is.
QString resolveAddress(const QByteArray& baseURI, const QByteArray& uri)
{
    const QString address = QString::fromUtf8(uri);
    // A reference without a scheme is appended to the base as plain bytes: a base ending in
    // 'docs/' and the reference 'a.html' give 'docs/a.html'. With no base, the reference is
    // returned unchanged.
    if (baseURI.isEmpty() || !QUrl(address, QUrl::TolerantMode).scheme().isEmpty())
    {
        return address;
    }
    return QString::fromUtf8(baseURI + uri);
}

}   // namespace

// Full screen ---------------------------------------------------------------

void PDFProgramController::onActionFullscreenModeTriggered(bool checked)
{
    // Both methods test m_isFullscreenActive themselves, so a trigger that repeats the present
    // state neither opens a second window nor closes one twice.
    if (checked)
    {
        enterFullscreenMode();
    }
    else
    {
        leaveFullscreenMode();
    }
}

// Opens a second view of the same document in its own window. The main view stays as it is; its
// zoom and first current page are copied over here, and leaveFullscreenMode() carries them back.
// m_isFullscreenActive tells the two methods which state holds.
void PDFProgramController::enterFullscreenMode()
{
    if (m_isFullscreenActive || !m_pdfDocument || !m_pdfWidget)
    {
        // The action was checked by the trigger; it shows the real state again.
        updatePageLayoutActions();
        return;
    }

    // Set before the window is built, so that another trigger arriving meanwhile ends at the check
    // above.
    m_isFullscreenActive = true;

    const PDFViewerSettings::Settings& settings = m_settings->getSettings();
    m_fullscreenWidget = new PDFFullscreenWidget(m_CMSManager, settings.rendererEngine, m_mainWindow);
    // The window asks to be closed, and the action has to be unchecked to match. Should unchecking
    // come back through onActionFullscreenModeTriggered(), the second call of
    // leaveFullscreenMode() ends at its flag check. The direct call is still needed when there is
    // no action manager.
    connect(m_fullscreenWidget, &PDFFullscreenWidget::exitRequested, this, [this]() {
        if (m_actionManager)
        {
            m_actionManager->setChecked(PDFActionManager::FullscreenMode, false);
        }
        leaveFullscreenMode();
    });

    pdf::PDFWidget* widget = m_fullscreenWidget->getWidget();
    // The new widget knows nothing of the user's settings, so they are handed over before the
    // document is set. The compiled page limit is multiplied by 1024, so a setting of 1000 is
    // passed as 1024000; the other three limits go in as stored.
    widget->updateCacheLimits(settings.compiledPageCacheLimit * 1024, settings.thumbnailsCacheLimit, settings.fontCacheLimit,
                              settings.instancedFontCacheLimit);
    widget->setSmoothWheelScrolling(settings.smoothWheelScrolling);
    widget->setWheelScrollSpeed(settings.wheelScrollHorizontalSpeedPercent, settings.wheelScrollVerticalSpeedPercent);
    pdf::PDFDrawWidgetProxy* proxy = widget->getDrawWidgetProxy();
    proxy->setProgress(m_progress);
    proxy->setFeatures(settings.features);
    proxy->setPreferredMeshResolutionRatio(settings.preferredMeshResolutionRatio);
    proxy->setMinimalMeshResolutionRatio(settings.minimalMeshResolutionRatio);
    proxy->setColorTolerance(settings.colorTolerance);

    // The window gets the same document pointer and the same optional content activity as the rest
    // of the controller, not copies. A layer switched by a document action therefore concerns one
    // shared state.
    m_fullscreenWidget->setDocument(pdf::PDFModifiedDocument(m_pdfDocument, m_optionalContentActivity, pdf::PDFModifiedDocument::Reset), m_signatures);

    // Zoom and layout first: both keep the view's middle, not its page.
    proxy->zoom(m_pdfWidget->getDrawWidgetProxy()->getZoom());
    proxy->setPageLayout(pdf::PageLayout::SinglePage);
    // The main view may report no page at all; the full-screen view then stays where setDocument()
    // and the layout left it. With several pages in view, such as 4 and 5, the first one is shown,
    // because the layout here is a single page.
    const std::vector<pdf::PDFInteger> currentPages = m_pdfWidget->getDrawWidget()->getCurrentPages();
    if (!currentPages.empty())
    {
        proxy->goToPage(currentPages.front());
    }

    // Window managers that ignore the full-screen state still get a window
    // that covers the screen.
    if (const QScreen* screen = m_mainWindow ? m_mainWindow->screen() : QGuiApplication::primaryScreen())
    {
        // The screen is the one that holds the main window, or the primary screen when there is no
        // main window, so on several monitors the view opens where the user is working.
        m_fullscreenWidget->setGeometry(screen->geometry());
    }
    m_fullscreenWidget->showFullScreen();
    // Its keys work only while it is the active window.
    m_fullscreenWidget->activateWindow();
    widget->setFocus(Qt::OtherFocusReason);

    // Refreshed last, when the flag and the window pointer already describe the full-screen state.
    updatePageLayoutActions();
    updateActionsAvailability();
}

// Closes the full-screen view and takes its zoom and page over into the main view. Both values
// have to be read before the window is given up for deletion. Calling this outside full screen
// does nothing.
void PDFProgramController::leaveFullscreenMode()
{
    if (!m_isFullscreenActive)
    {
        return;
    }
    m_isFullscreenActive = false;

    // Without a main view there is nothing to restore to, and the fallback zoom of 1.0 goes
    // unused.
    pdf::PDFDrawWidgetProxy* mainProxy = m_pdfWidget ? m_pdfWidget->getDrawWidgetProxy() : nullptr;
    double zoom = mainProxy ? mainProxy->getZoom() : 1.0;
    // Page indexes start at 0, so -1 can mean that no page is known; the main view then keeps its
    // position.
    pdf::PDFInteger page = -1;
    // If the window is already gone, zoom still holds the main view's own value, and setting it
    // again below changes nothing.
    if (m_fullscreenWidget)
    {
        if (pdf::PDFWidget* widget = m_fullscreenWidget->getWidget())
        {
            zoom = widget->getDrawWidgetProxy()->getZoom();
            const std::vector<pdf::PDFInteger> currentPages = widget->getDrawWidget()->getCurrentPages();
            if (!currentPages.empty())
            {
                page = currentPages.front();
            }
        }
        // Deferred: leaving may be asked for from one of the dialog's own shortcuts.
        m_fullscreenWidget->hide();
        m_fullscreenWidget->deleteLater();
        // The object lives on until the event loop deletes it, but the controller lets go of it
        // now, so that later code does not find a closed window.
        m_fullscreenWidget = nullptr;
    }

    if (mainProxy)
    {
        // Zoom before page, as on entering: zooming afterwards could move the view off the page
        // just chosen.
        mainProxy->zoom(zoom);
        if (page >= 0)
        {
            mainProxy->goToPage(page);
        }
    }

    updatePageLayoutActions();
    updateActionsAvailability();
    if (m_pdfWidget)
    {
        // The hidden window had the keyboard focus; the main view takes it back so that its keys
        // work again.
        m_pdfWidget->setFocus(Qt::OtherFocusReason);
    }
}

// Actions of the document ---------------------------------------------------

void PDFProgramController::onActionTriggered(const pdf::PDFAction* action)
{
    // The actions below work through the main view's proxy, so without a view the whole chain is
    // dropped.
    if (!action || !m_pdfWidget)
    {
        return;
    }

    pdf::PDFDrawWidgetProxy* proxy = m_pdfWidget->getDrawWidgetProxy();
    // The catalog is null when no document is open. The cases below test for that: a named
    // destination then counts as not found, and a link has no base URI.
    const pdf::PDFCatalog* catalog = m_pdfDocument ? m_pdfDocument->getCatalog() : nullptr;

    // The chain was cut at its first repetition when it was read, so every
    // action of a /Next cycle runs once.
    for (const pdf::PDFAction* currentAction : action->getActionList())
    {
        // The casts in the cases are static and unchecked: each relies on getType() agreeing with
        // the real class of the action. A break inside a case ends that action alone, and the loop
        // goes on with the next one in the chain.
        switch (currentAction->getType())
        {
            case pdf::ActionType::GoTo:
            {
                const pdf::PDFActionGoTo* goTo = static_cast<const pdf::PDFActionGoTo*>(currentAction);
                pdf::PDFDestination destination = goTo->getDestination();
                // A name is looked up once in the catalog and replaced by the destination found
                // there. If the result is again a name, it counts as not found, so names that
                // refer to each other cannot cause a loop.
                if (destination.getDestinationType() == pdf::DestinationType::Named)
                {
                    const pdf::PDFObject found = catalog ? catalog->getNamedDestination(destination.getName()) : pdf::PDFObject();
                    pdf::PDFDestination resolved =
                        found.isNull() ? pdf::PDFDestination() : pdf::PDFDestination::parse(&m_pdfDocument->getStorage(), found);
                    if (!resolved.isValid() || resolved.getDestinationType() == pdf::DestinationType::Named)
                    {
                        QMessageBox::critical(m_mainWindow, tr("Go to action"),
                                              tr("Failed to go to destination '%1'. Destination wasn't found.")
                                                  .arg(pdf::PDFEncoding::convertTextString(destination.getName())),
                                              QMessageBox::Ok);
                        // A result that is itself a name may pass isValid(), so it is replaced by
                        // an empty destination and the jump below is skipped.
                        resolved = pdf::PDFDestination();
                    }
                    destination = resolved;
                }
                if (destination.isValid())
                {
                    proxy->goToDestination(destination);
                }
                break;
            }

            case pdf::ActionType::URI:
            {
                // With the setting off, the link is skipped without a message, and later actions
                // of the chain still run.
                if (!m_settings->getSettings().allowLaunchURI)
                {
                    break;
                }

                const pdf::PDFActionURI* uriAction = static_cast<const pdf::PDFActionURI*>(currentAction);
                const QString address = resolveAddress(catalog ? catalog->getBaseURI() : QByteArray(), uriAction->getURI());
                const QUrl url(address, QUrl::TolerantMode);
                // The check comes after the base URI has been applied, so a base with a scheme
                // that is not allowed is refused as well, even if the link itself looked like a
                // harmless relative reference.
                if (!isOpenableScheme(url))
                {
                    QMessageBox::warning(m_mainWindow, tr("Open URL"),
                                         tr("The link '%1' was not opened: documents may only open web and e-mail addresses.").arg(address),
                                         QMessageBox::Ok);
                    break;
                }

                // The question shows the full resolved address, not the text stored in the link.
                // Any answer other than Yes leaves it unopened.
                if (QMessageBox::question(m_mainWindow, tr("Open URL"), tr("Would you like to open URL '%1'?").arg(address),
                                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
                {
                    if (!QDesktopServices::openUrl(url))
                    {
                        QMessageBox::warning(m_mainWindow, tr("Open URL"), tr("Opening url '%1' failed.").arg(address), QMessageBox::Ok);
                    }
                }
                break;
            }

            case pdf::ActionType::Named:
            {
                // Four page names are carried out; any other name falls into the default case and
                // does nothing.
                switch (static_cast<const pdf::PDFActionNamed*>(currentAction)->getNamedActionType())
                {
                    case pdf::PDFActionNamed::NamedActionType::NextPage:
                        proxy->performOperation(pdf::PDFDrawWidgetProxy::NavigateNextPage);
                        break;
                    case pdf::PDFActionNamed::NamedActionType::PrevPage:
                        proxy->performOperation(pdf::PDFDrawWidgetProxy::NavigatePreviousPage);
                        break;
                    case pdf::PDFActionNamed::NamedActionType::FirstPage:
                        proxy->performOperation(pdf::PDFDrawWidgetProxy::NavigateDocumentStart);
                        break;
                    case pdf::PDFActionNamed::NamedActionType::LastPage:
                        proxy->performOperation(pdf::PDFDrawWidgetProxy::NavigateDocumentEnd);
                        break;
                    default:
                        break;
                }
                break;
            }

            case pdf::ActionType::SetOCGState:
            {
                // Without an activity object there are no layer states to change.
                if (!m_optionalContentActivity)
                {
                    break;
                }
                const pdf::PDFActionSetOCGState* setOCGState = static_cast<const pdf::PDFActionSetOCGState*>(currentAction);
                // One flag for the whole action, handed on with each state change below.
                const bool preserveRadioButtons = setOCGState->isRadioButtonsPreserved();
                // The items are applied in their order, and a later one sees the result of an
                // earlier one: for a group that is on, OFF followed by Toggle ends with it on
                // again.
                for (const auto& [switchType, reference] : setOCGState->getStateChangeItems())
                {
                    switch (switchType)
                    {
                        case pdf::PDFActionSetOCGState::SwitchType::ON:
                            m_optionalContentActivity->setState(reference, pdf::OCState::On, preserveRadioButtons);
                            break;
                        case pdf::PDFActionSetOCGState::SwitchType::OFF:
                            m_optionalContentActivity->setState(reference, pdf::OCState::Off, preserveRadioButtons);
                            break;
                        case pdf::PDFActionSetOCGState::SwitchType::Toggle:
                        {
                            // The new state depends on the present one, so it is read at this
                            // moment and not before the loop. A state that is neither On nor Off
                            // has no opposite and is left alone.
                            const pdf::OCState state = m_optionalContentActivity->getState(reference);
                            if (state == pdf::OCState::On)
                            {
                                m_optionalContentActivity->setState(reference, pdf::OCState::Off, preserveRadioButtons);
                            }
                            else if (state == pdf::OCState::Off)
                            {
                                m_optionalContentActivity->setState(reference, pdf::OCState::On, preserveRadioButtons);
                            }
                            break;
                        }
                    }
                }
                break;
            }

            case pdf::ActionType::ResetForm:
                if (m_formManager)
                {
                    // The form manager does the work and needs the action itself, since that holds
                    // the details of the reset. Without a form manager the action is skipped.
                    m_formManager->performResetAction(static_cast<const pdf::PDFActionResetForm*>(currentAction));
                }
                break;

            default:
                // Launching programs or files, scripts, form submission, data
                // import and the media actions are never performed.
                break;
        }
    }
}

// Bookmarks -----------------------------------------------------------------

void PDFProgramController::onBookmarkActivated(int index, PDFBookmarkManager::Bookmark bookmark)
{
    // The bookmark carries its own page index, so its place in the list is not needed for the
    // jump.
    Q_UNUSED(index);
    if (m_pdfWidget)
    {
        m_pdfWidget->getDrawWidgetProxy()->goToPage(bookmark.pageIndex);
    }
}

// Works on the first of the current pages: with pages 4 and 5 side by side, the bookmark of page 4
// is toggled. If the view reports no page, nothing happens.
void PDFProgramController::onActionBookmarkPage()
{
    if (!m_bookmarkManager || !m_pdfWidget)
    {
        return;
    }
    const std::vector<pdf::PDFInteger> currentPages = m_pdfWidget->getDrawWidget()->getCurrentPages();
    if (!currentPages.empty())
    {
        m_bookmarkManager->toggleBookmark(currentPages.front());
    }
}

// Which bookmark comes next is decided by the manager; the controller passes on the command and
// ignores it while no manager exists.
void PDFProgramController::onActionBookmarkGoToNext()
{
    if (m_bookmarkManager)
    {
        m_bookmarkManager->goToNextBookmark();
    }
}

void PDFProgramController::onActionBookmarkGoToPrevious()
{
    if (m_bookmarkManager)
    {
        m_bookmarkManager->goToPreviousBookmark();
    }
}

void PDFProgramController::onActionBookmarkExport()
{
    if (!m_pdfDocument || !m_bookmarkManager)
    {
        return;
    }

    // The suggestion is built from originalFileName, not from the fileName used for titles and
    // attachments.
    const QString suggestion = PDFBookmarkManagerHelper::getSuggestedFileName(m_fileInfo.originalFileName);
    const QString fileName = QFileDialog::getSaveFileName(m_mainWindow, tr("Export Bookmarks As"), suggestion, tr("JSON (*.json);;All files (*.*)"));
    // An empty name means that the user cancelled the dialog.
    if (fileName.isEmpty())
    {
        return;
    }

    // Filled by saveToFile() when it fails, and shown as it stands.
    QString errorMessage;
    if (!m_bookmarkManager->saveToFile(fileName, &errorMessage))
    {
        QMessageBox::critical(m_mainWindow, QGuiApplication::applicationDisplayName(), errorMessage, QMessageBox::Ok);
    }
}

void PDFProgramController::onActionBookmarkImport()
{
    if (!m_pdfDocument || !m_bookmarkManager)
    {
        return;
    }

    const QString folder = PDFBookmarkManagerHelper::getImportFolder(m_fileInfo.originalFileName);
    const QString fileName = QFileDialog::getOpenFileName(m_mainWindow, tr("Select Bookmark File to Import"), folder, tr("JSON (*.json)"));
    if (fileName.isEmpty())
    {
        return;
    }

    // Bookmarks exist only in memory: a wrong file must not replace them.
    QString errorMessage;
    // The page count goes along so that the loader can compare the page indexes in the file with
    // the open document, which need not be the one the bookmarks were exported from.
    if (!m_bookmarkManager->loadFromFile(fileName, &errorMessage, pdf::PDFInteger(m_pdfDocument->getCatalog()->getPageCount())))
    {
        QMessageBox::critical(m_mainWindow, QGuiApplication::applicationDisplayName(), errorMessage, QMessageBox::Ok);
    }
}

// The settings are copied, changed in one field and stored as a whole, so the others keep their
// values. The choice is stored even when no bookmark manager exists to receive it at once.
void PDFProgramController::onActionBookmarkGenerateAutomatically(bool checked)
{
    PDFViewerSettings::Settings settings = m_settings->getSettings();
    settings.autoGenerateBookmarks = checked;
    m_settings->setSettings(settings);
    if (m_bookmarkManager)
    {
        m_bookmarkManager->setGenerateBookmarksAutomatically(checked);
    }
}

}   // namespace pdfviewer
