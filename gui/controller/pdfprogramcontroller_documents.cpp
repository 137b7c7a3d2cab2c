// SPDX-License-Identifier: AGPL-3.0-or-later
// The documents of the controller: opening and reading files, the document
// tabs, saving, and the file facts with the automatic refresh.

#include "pdfprogramcontroller.h"

#include "imainwindow.h"
#include "pdfactionmanager.h"
#include "pdfrecentfilemanager.h"
#include "pdfviewersettings.h"

#include "pdfdataloader.h"
#include "pdfdocumentrequirements.h"
#include "pdfdocumentwriter.h"
#include "pdfdrawwidget.h"
#include "pdfform.h"
#include "pdfoptionalcontent.h"
#include "pdftarnpageorganizer.h"
#include "pdfwidgetannotation.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>

namespace pdfviewer
{

namespace
{

// The requirement types this program meets when it shows a document.
constexpr uint32_t SupportedRequirements = 0x0100880B;

// How often a watched file that vanished for a moment (replaced by renaming)
// is looked for again, and how long apart.
constexpr int WatchRetryCount = 20;
// With 20 looks, 250 ms apart, the last look comes 5 seconds after the file was missed.
constexpr int WatchRetryIntervalMs = 250;

// The content hash of a file as it is on disk now; empty when it cannot be read.
QByteArray hashOfFile(const QString& fileName)
{
    // Reads the whole file into memory. While saving this runs on the worker thread; the check for
    // outside changes calls it on its caller's thread. An empty hash must be treated as unknown,
    // not as the hash of an empty file.
    QFile file(fileName);
    if (!file.open(QFile::ReadOnly))
    {
        return QByteArray();
    }
    return pdf::PDFDocumentReader::hash(file.readAll());
}

}   // namespace

// Opening -------------------------------------------------------------------

void PDFProgramController::onActionOpenTriggered()
{
    // The name filter may be matched with regard to case, so all eight spellings of the three
    // letters are listed (2 x 2 x 2).
    const QString pdfPatterns = QStringLiteral("*.pdf *.pdF *.pDf *.pDF *.Pdf *.PdF *.PDf *.PDF");
    const QString picturePatterns =
        QStringLiteral("*.tif *.tiff *.TIF *.TIFF *.png *.jpg *.jpeg *.jpe *.bmp *.gif *.webp *.PNG *.JPG *.JPEG");
    // The two-argument form of arg fills every %1 and %2 in one go, so both pattern lists can
    // appear twice in the filter.
    const QString filter =
        tr("PDF documents and pictures (%1 %2);;PDF document (%1);;Pictures - opened as a new PDF (%2);;All files (*)").arg(pdfPatterns, picturePatterns);
    const QString fileName = QFileDialog::getOpenFileName(m_mainWindow, tr("Select PDF document"), m_settings->getDirectory(), filter);
    if (!fileName.isEmpty())
    {
        openDocument(fileName);
    }
}

void PDFProgramController::openDocument(const QString& fileName)
{
    // A second reading while one runs would replace the task the watcher
    // follows and leave the first result in a tab nobody waits for.
    if (isReadingTaskRunning())
    {
        if (m_mainWindowInterface)
        {
            m_mainWindowInterface->setStatusBarMessage(tr("Another document is being read. Please wait until it is shown."), 4000);
        }
        return;
    }

    // A picture becomes a new document of one page.
    if (pdf::PDFTarnPageOrganizer::isSupportedImageFile(fileName))
    {
        m_isReopening = false;
        openImageAsDocument(fileName);
        return;
    }

    const QString absolutePath = QFileInfo(fileName).absoluteFilePath();
    // The request to reopen is good for one call. It is copied and cleared here, so that a later
    // plain opening of the same file is not taken for a reload.
    const bool reopen = m_isReopening;
    m_isReopening = false;

    // Looks through the tabs in the background. The current tab is left out because its record in
    // the list can be out of date; the members hold its real state and are compared further down.
    for (int i = 0; i < int(m_documentTabs.size()); ++i)
    {
        if (i == m_currentDocumentTab)
        {
            continue;
        }
        const DocumentTab& tab = m_documentTabs[i];
        if (tab.fileInfo.absoluteFilePath == absolutePath && tab.document)
        {
            switchToDocumentTab(i);
            if (!reopen)
            {
                return;
            }
            // After the switch the members describe the found tab. The test below then sees the
            // file as the current one, and the reload goes into that same tab instead of a new
            // one.
            break;
        }
    }

    const bool currentShowsFile = m_pdfDocument && m_fileInfo.absoluteFilePath == absolutePath;
    if (currentShowsFile)
    {
        if (!reopen)
        {
            return;
        }
    }
    else
    {
        prepareNewDocumentTab();
    }

    // A new tab is empty already; a reopened one lets go of its document here.
    if (m_pdfDocument)
    {
        closeDocument();
    }
    // Must follow closeDocument, which clears the file facts. The lookup of the last viewed page
    // below already needs the new path.
    updateFileInfo(fileName);

    // Undone as the first step of onDocumentReadingFinished. Every path that sets this cursor has
    // to reach that slot, or the cursor stays.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The page the view will show first is rendered beside the reading.
    const pdf::PDFInteger firstPage = std::max<pdf::PDFInteger>(getLastOpenedDocumentPage(m_fileInfo.absoluteFilePath), 0);
    const pdf::PDFRenderer::Features features = m_pdfWidget ? m_pdfWidget->getDrawWidgetProxy()->getFeatures() : pdf::PDFRenderer::getDefaultFeatures();
    // The task gets its own copies: the store and the settings may change while it runs.
    pdf::PDFSignatureHandler::Parameters signatureParameters;
    signatureParameters.store = m_certificateStore;
    signatureParameters.enableVerification = m_settings->getSettings().signatureVerificationEnabled;
    signatureParameters.ignoreExpirationDate = m_settings->getSettings().signatureIgnoreCertificateValidityTime;
    signatureParameters.useSystemCertificateStore = m_settings->getSettings().signatureUseSystemStore;
    // Gives this reading a number that its preview carries along. If it is 5 here, the end of the
    // reading makes it 6, and a preview with number 5 that arrives later is dropped by
    // showFirstPagePreview.
    const quint64 readingSerial = ++m_readingSerial;
    // The first page is drawn on the reading's thread at the size the view will show it.
    std::function<void(pdf::PDFPreparedPage*)> drawPreview;
    if (m_pdfWidget)
    {
        drawPreview = m_pdfWidget->getDrawWidgetProxy()->createPreviewPainter();
    }
    // Everything except the controller pointer is captured by value. The file name in particular
    // is a reference to the caller's string, which may be gone while the task still runs.
    m_future = QtConcurrent::run(QThreadPool::globalInstance(), [this, fileName, firstPage, features, signatureParameters, readingSerial, drawPreview]() {
        return readDocument(fileName, firstPage, features, signatureParameters, readingSerial, drawPreview);
    });
    m_futureWatcher = new QFutureWatcher<AsyncReadingResult>();
    // Connected before the future is set, so that a reading that ends at once is not missed.
    connect(m_futureWatcher, &QFutureWatcher<AsyncReadingResult>::finished, this, &PDFProgramController::onDocumentReadingFinished);
    m_futureWatcher->setFuture(m_future);
    updateActionsAvailability();
}

// The flag lets openDocument go past the two places where it would return because the file is open
// already. The document is then closed and read again in its own tab.
void PDFProgramController::reloadDocument(const QString& fileName)
{
    m_isReopening = true;
    openDocument(fileName);
}

// Runs on a thread of the pool, so it touches no widget itself: password prompts and the preview
// are passed to the thread they belong to. Failures come back in the result, with PDF and standard
// exceptions turned into a failed result with a message.
PDFProgramController::AsyncReadingResult PDFProgramController::readDocument(const QString& fileName, pdf::PDFInteger firstPage,
                                                                            pdf::PDFRenderer::Features features,
                                                                            pdf::PDFSignatureHandler::Parameters signatureParameters,
                                                                            quint64 readingSerial,
                                                                            std::function<void(pdf::PDFPreparedPage*)> drawPreview)
{
    AsyncReadingResult result;
    // The starting value is overwritten by the reader's result or by a catch below. The finishing
    // slot shows no message for a cancelled reading.
    result.result = pdf::PDFDocumentReader::Result::Cancelled;

    // The reader asks again after a wrong password; that prompt says so.
    auto getPassword = [this, asked = 0](bool* ok) mutable -> QString {
        QString password;
        *ok = false;
        // The counter lives in the lambda and so belongs to this one reading. The first request
        // uses the neutral prompt, and later ones say that the password was wrong.
        if (asked++ == 0)
        {
            // The receiver answers through the two pointers, which point into this call. A
            // connection across threads therefore has to block; an ordinary queued one would
            // return before the answer is there.
            emit queryPasswordRequest(&password, ok);
        }
        else if (QThread::currentThread() == thread())
        {
            askForPassword(PasswordPrompt::DocumentAgain, &password, ok);
        }
        else
        {
            // The prompt has to run in the controller's thread, while this thread waits for
            // password and ok, which live on its side. Called from the controller's own thread, a
            // blocking queued call would wait for itself, hence the branch before this one.
            QMetaObject::invokeMethod(
                this, [this, &password, ok]() { askForPassword(PasswordPrompt::DocumentAgain, &password, ok); }, Qt::BlockingQueuedConnection);
        }
        return password;
    };

    try
    {
        pdf::PDFDocumentReader reader(m_progress, getPassword, true, false);
        // This and the callback have to be set before the reading starts. The caller has raised
        // the page to at least 0, so a file without a remembered page (a negative value) prepares
        // page 0.
        reader.setFirstViewedPage(firstPage, features);
        // The page may be ready after this task and even the controller are
        // gone: the application delivers it, the guard tells whether to show it.
        QPointer<PDFProgramController> controller(this);
        reader.setFirstPageReadyCallback([controller, readingSerial, drawPreview](const pdf::PDFPreparedPage& prepared) {
            // The callback gets a const reference. The copy can be drawn into, and it is carried
            // on by the queued call, which runs after this callback has returned.
            pdf::PDFPreparedPage page = prepared;
            if (drawPreview)
            {
                drawPreview(&page);
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [controller, readingSerial, page]() {
                    if (controller)
                    {
                        controller->showFirstPagePreview(readingSerial, page);
                    }
                },
                Qt::QueuedConnection);
        });
        pdf::PDFDocument document = reader.readFromFile(fileName);
        result.errorMessage = reader.getErrorMessage();
        result.result = reader.getReadingResult();
        if (result.result == pdf::PDFDocumentReader::Result::OK)
        {
            // Checked while the document is still in the local variable: the next line moves it
            // into the shared pointer and leaves the local one empty. Doing it here also keeps the
            // work off the controller's thread.
            result.signatures = verifySignatures(document, std::move(signatureParameters));
            result.document = pdf::PDFDocumentPointer(new pdf::PDFDocument(std::move(document)));
        }
    }
    catch (const pdf::PDFException& exception)
    {
        result.result = pdf::PDFDocumentReader::Result::Failed;
        result.errorMessage = exception.getMessage();
    }
    catch (const std::exception& exception)
    {
        result.result = pdf::PDFDocumentReader::Result::Failed;
        result.errorMessage = QString::fromLocal8Bit(exception.what());
    }
    return result;
}

// Parses the form for its signature fields and checks them against the document. The parameters
// are a private copy, so the storage pointer set below does not outlive this call.
pdf::PDFSignatureVerificationResults PDFProgramController::verifySignatures(const pdf::PDFDocument& document,
                                                                           pdf::PDFSignatureHandler::Parameters parameters)
{
    // A signature that cannot be checked is a result with its error; it never stops opening.
    try
    {
        parameters.storage = &document.getStorage();
        if (const pdf::PDFDictionary* catalog = document.getStorage().getDictionaryFromObject(document.getCatalog()->getCatalogObject()))
        {
            // The DSS entry of the catalog can carry certificates and revocation data stored for
            // later validation. Without a catalog dictionary the parameter keeps its default.
            parameters.dss = catalog->get("DSS");
        }
        const pdf::PDFForm form = pdf::PDFForm::parse(&document, document.getCatalog()->getFormObject());
        // A signature covers byte ranges of the file, so the bytes as they were read are passed
        // along; the parsed objects alone would not be enough.
        return pdf::PDFSignatureHandler::verifySignatures(form, document.getSourceData(), parameters);
    }
    catch (const std::exception&)
    {
        return {};
    }
}

void PDFProgramController::onQueryPasswordRequest(QString* password, bool* ok)
{
    askForPassword(PasswordPrompt::Document, password, ok);
}

// Serves the prompts of both opening and setting passwords. When the user cancels, ok becomes
// false and the password is empty, so callers have to look at ok: an empty password may also be a
// real answer.
void PDFProgramController::askForPassword(PasswordPrompt prompt, QString* password, bool* ok)
{
    QString title = tr("Encrypted document");
    QString label;
    switch (prompt)
    {
        case PasswordPrompt::Document:
            label = tr("Enter password to access document content");
            break;
        case PasswordPrompt::DocumentAgain:
            label = tr("The password you entered is wrong.\nEnter password to access document content");
            break;
        case PasswordPrompt::NewOwner:
            title = tr("Confirm New Password");
            label = tr("Enter the new owner password once more to confirm it");
            break;
        case PasswordPrompt::NewOwnerAgain:
            title = tr("Confirm New Password");
            label = tr("That is not the new owner password.\nEnter the new owner password once more to confirm it");
            break;
    }
    *password = QInputDialog::getText(m_mainWindow, title, label, QLineEdit::Password, QString(), ok);
}

// The returned callback counts its own calls. For NewOwner the first call asks to confirm the
// password, and every later one says that the entry did not match. A copy of the callback carries
// its own count from then on.
pdf::PasswordCallback PDFProgramController::makePasswordCallback(PasswordPrompt prompt)
{
    const PasswordPrompt again = prompt == PasswordPrompt::NewOwner ? PasswordPrompt::NewOwnerAgain : PasswordPrompt::DocumentAgain;
    return [this, prompt, again, asked = 0](bool* ok) mutable -> QString {
        QString password;
        *ok = false;
        askForPassword(asked++ == 0 ? prompt : again, &password, ok);
        return password;
    };
}

// Shows the prepared page before the document exists. It arrives as a queued call, so the reading
// may have ended or the view may have been filled by then, and the tests below discard it.
// m_pdfDocument stays null, so commands that test it still see no document.
void PDFProgramController::showFirstPagePreview(quint64 readingSerial, const pdf::PDFPreparedPage& page)
{
    // Only while its reading runs, into the empty view of its tab.
    if (readingSerial != m_readingSerial || !isReadingTaskRunning() || m_pdfDocument || !m_pdfWidget ||
        m_pdfWidget->getDrawWidgetProxy()->getDocument())
    {
        return;
    }
    m_pdfWidget->getDrawWidgetProxy()->setPreview(page);
    if (m_mainWindow)
    {
        const QString name = page.title.isEmpty() ? m_fileInfo.fileName : page.title;
        m_mainWindow->setWindowTitle(tr("%1 - %2").arg(name, QGuiApplication::applicationDisplayName()));
    }
    if (m_mainWindowInterface)
    {
        m_mainWindowInterface->updateUI(true);
    }
    // Painted now, not after the status bar and whatever else the page count
    // and title just changed have been laid out and painted.
    if (pdf::PDFDrawWidget* drawWidget = m_pdfWidget->getDrawWidget(); drawWidget && drawWidget->isVisible())
    {
        drawWidget->repaint();
    }
}

void PDFProgramController::onDocumentReadingFinished()
{
    // Comes before anything that can open a message box, so the user does not answer questions
    // under a wait cursor.
    QGuiApplication::restoreOverrideCursor();
    // A preview still on its way belongs to a reading that is over.
    ++m_readingSerial;

    // The result is copied out before the future is replaced. The message boxes below run event
    // loops in which other commands can arrive, and by then the future and the watcher have
    // already been let go.
    AsyncReadingResult result = m_future.result();
    m_future = QFuture<AsyncReadingResult>();
    // This slot runs inside the watcher's own signal, so the watcher must not be deleted directly.
    m_futureWatcher->deleteLater();
    m_futureWatcher = nullptr;

    switch (result.result)
    {
        case pdf::PDFDocumentReader::Result::OK:
        {
            const QFileInfo fileInfo(m_fileInfo.originalFileName);
            if (isRememberingDocuments())
            {
                m_settings->setDirectory(fileInfo.dir().absolutePath());
                m_recentFileManager->addRecentFile(m_fileInfo.originalFileName);
            }

            // The members are set before setDocument, so whatever it asks of the controller
            // already matches the new document.
            m_pdfDocument = result.document;
            // The hash of the bytes as read is the reference for three later decisions: whether
            // another program changed the file, whether a signed file can be appended to, and
            // whether a change notice is real.
            m_fileContentHash = m_pdfDocument->getSourceDataHash();
            m_signatures = result.signatures;
            m_isSignatureWarningAccepted = false;
            setDocument(pdf::PDFModifiedDocument(m_pdfDocument, m_optionalContentActivity, pdf::PDFModifiedDocument::Reset), m_signatures, true);

            if (m_formManager)
            {
                m_formManager->performPaging();
            }

            const pdf::PDFDocument* document = m_pdfDocument.data();
            const pdf::PDFDocumentRequirements requirements =
                pdf::PDFDocumentRequirements::parse(&document->getStorage(), document->getCatalog()->getRequirementsObject());
            const pdf::PDFDocumentRequirements::ValidationResult validation =
                requirements.validate(pdf::PDFDocumentRequirements::Requirements(int(SupportedRequirements)));
            // A penalty of 100 or more brings an error box, and a smaller one with a message
            // brings a warning. In both cases the document stays open.
            if (validation.penalty > 99)
            {
                QMessageBox::critical(m_mainWindow, QApplication::applicationDisplayName(), validation.message, QMessageBox::Ok);
            }
            else if (!validation.message.isEmpty())
            {
                QMessageBox::warning(m_mainWindow, QApplication::applicationDisplayName(), validation.message, QMessageBox::Ok);
            }

            if (m_formManager && m_formManager->hasUnlockedCalculatedFields())
            {
                QMessageBox::information(m_mainWindow, QApplication::applicationDisplayName(),
                                         tr("The form contains fields, whose values are calculated by scripts. Scripts are not executed, so these "
                                            "fields were unlocked and you have to fill in their values manually."),
                                         QMessageBox::Ok);
            }

            const pdf::PDFInteger lastPage = getLastOpenedDocumentPage(m_fileInfo.absoluteFilePath);
            // A negative number means that no page is remembered, and the view stays where
            // setDocument put it.
            if (lastPage >= 0 && m_pdfWidget)
            {
                m_pdfWidget->getDrawWidgetProxy()->goToPage(lastPage);
            }

            if (m_mainWindowInterface)
            {
                m_mainWindowInterface->setStatusBarMessage(tr("Document '%1' was successfully loaded!").arg(m_fileInfo.fileName), 4000);
            }
            break;
        }

        case pdf::PDFDocumentReader::Result::Failed:
            QMessageBox::critical(m_mainWindow, QApplication::applicationDisplayName(), tr("Document read error: %1").arg(result.errorMessage),
                                  QMessageBox::Ok);
            break;

        default:
            break;
    }

    // Reached after a failed or cancelled reading. A reload closed the old document before
    // reading, so its tab is empty here as well.
    if (!m_pdfDocument)
    {
        // The tab prepared for this file stays empty. The file facts went with it.
        if (m_pdfWidget && m_pdfWidget->getDrawWidgetProxy()->hasPreview())
        {
            m_pdfWidget->getDrawWidgetProxy()->clearPreview();
            updateTitle();
            if (m_mainWindowInterface)
            {
                m_mainWindowInterface->updateUI(true);
            }
        }
        updateFileInfo(QString());
        // The only tab is kept as an empty one, and prepareNewDocumentTab reuses it for the next
        // file. With others present, the empty tab is removed and an earlier one is shown.
        if (m_currentDocumentTab >= 0 && m_currentDocumentTab < int(m_documentTabs.size()) && m_documentTabs.size() > 1)
        {
            const int removed = m_currentDocumentTab;
            const int previous = m_previousDocumentTab;
            m_documentTabs.erase(m_documentTabs.begin() + removed);
            // Set to -1 so that restoreDocumentTab does not record the removed index as the
            // previous tab.
            m_currentDocumentTab = -1;
            // Example: a file opened from tab 1 of 0 and 1 gets tab 2 and fails. Tab 2 is erased,
            // the wanted tab 1 lies before it and keeps its index, and tab 1 is shown again.
            restoreDocumentTab(tabAfterRemoval(removed, std::max(previous, 0)));
        }
    }

    updateActionsAvailability();
    emit documentTabsChanged();
}

// Document tabs -------------------------------------------------------------

int PDFProgramController::tabAfterRemoval(int removed, int wanted) const
{
    // The wanted tab's index before the removal; the tabs behind the removed one moved up.
    if (removed < wanted)
    {
        // Call this after the erase, since the limit below uses the new size. Removed 1 and wanted
        // 3 gives 2. Removed 2 and wanted 2 in a list of three stays 2 here and is limited to 1,
        // the last tab left.
        --wanted;
    }
    return std::clamp(wanted, 0, std::max(int(m_documentTabs.size()) - 1, 0));
}

void PDFProgramController::prepareNewDocumentTab()
{
    // Three cases: a shown document is stored and gets a new tab behind the last one, an empty
    // list gets its first tab, and an empty current tab is simply used again.
    if (m_pdfDocument)
    {
        // Storing has to come before closeDocument, which clears the members copied here. The
        // record keeps its own pointer, so closing only empties the view and the stored document
        // lives on.
        storeCurrentDocumentTab();
        m_documentTabs.emplace_back();
        m_previousDocumentTab = m_currentDocumentTab;
        m_currentDocumentTab = int(m_documentTabs.size()) - 1;
        closeDocument();
    }
    else if (m_documentTabs.empty())
    {
        m_documentTabs.emplace_back();
        m_currentDocumentTab = 0;
        m_previousDocumentTab = -1;
    }

    emit documentTabsChanged();
}

void PDFProgramController::storeCurrentDocumentTab()
{
    if (m_currentDocumentTab < 0 || m_currentDocumentTab >= int(m_documentTabs.size()))
    {
        return;
    }

    // Plug-ins write their pending edits here once they can be loaded.

    DocumentTab& tab = m_documentTabs[m_currentDocumentTab];
    // While a tab is current, its state lives in the members. Only this function copies them into
    // the record, so a record is up to date just for tabs in the background.
    tab.document = m_pdfDocument;
    tab.fileInfo = m_fileInfo;
    tab.signatures = m_signatures;
    tab.isSignatureWarningAccepted = m_isSignatureWarningAccepted;
    tab.fileContentHash = m_fileContentHash;
    // The undo history is taken from the manager rather than shared with it. For background tabs,
    // this state is also where the saved flag is read from.
    tab.undoRedoState = m_undoRedoManager ? m_undoRedoManager->takeState() : PDFUndoRedoManager::State();

    tab.currentPage = 0;
    // Zero means that no zoom is known, and restoreDocumentTab then leaves the zoom of the view
    // alone.
    tab.zoom = 0.0;
    if (m_pdfWidget)
    {
        const std::vector<pdf::PDFInteger> currentPages = m_pdfWidget->getDrawWidget()->getCurrentPages();
        tab.currentPage = currentPages.empty() ? 0 : currentPages.front();
        tab.zoom = m_pdfWidget->getDrawWidgetProxy()->getZoom();
    }
}

void PDFProgramController::restoreDocumentTab(int index)
{
    if (index < 0 || index >= int(m_documentTabs.size()))
    {
        return;
    }

    // A copy, so that nothing below depends on the list keeping its place in memory while the
    // document is installed.
    DocumentTab tab = m_documentTabs[index];
    PDFUndoRedoManager::State undoRedoState = std::move(m_documentTabs[index].undoRedoState);
    // For the tab now becoming current, the undo manager holds the state. The record is reset so
    // that the history is not kept in two places.
    m_documentTabs[index].undoRedoState = PDFUndoRedoManager::State();

    m_previousDocumentTab = m_currentDocumentTab;
    m_currentDocumentTab = index;

    updateFileInfo(tab.fileInfo.originalFileName);
    // The call above read the facts from the disk as they are now. Putting back the ones stored
    // with the tab lets a later save notice that another program changed the file while the tab
    // was in the background.
    m_fileInfo = tab.fileInfo;
    updateFileWatcher(false);

    m_signatures = tab.signatures;
    m_isSignatureWarningAccepted = tab.isSignatureWarningAccepted;
    // Set after updateFileInfo, which clears the hash when the tab has no file name.
    m_fileContentHash = tab.fileContentHash;
    m_pdfDocument = tab.document;

    if (m_pdfDocument)
    {
        // The saved flag is read from the undo state here, before that state is moved into the
        // manager below.
        setDocument(pdf::PDFModifiedDocument(m_pdfDocument, m_optionalContentActivity, uint32_t(0x81)), m_signatures, undoRedoState.isCurrentSaved);
    }
    if (m_undoRedoManager)
    {
        m_undoRedoManager->restoreState(std::move(undoRedoState));
    }
    if (m_pdfDocument && m_pdfWidget)
    {
        pdf::PDFDrawWidgetProxy* proxy = m_pdfWidget->getDrawWidgetProxy();
        if (tab.zoom > 0.0)
        {
            proxy->zoom(tab.zoom);
        }
        proxy->goToPage(tab.currentPage);
    }

    // The title (which also has the tab bar rebuilt) shows the restored saved state.
    updateTitle();
    updateActionsAvailability();
}

// Does nothing for the current tab, for an index out of range or while canClose refuses. It
// reports none of this, so callers that depend on the switch have to compare m_currentDocumentTab
// afterwards.
void PDFProgramController::switchToDocumentTab(int index)
{
    if (index == m_currentDocumentTab || index < 0 || index >= int(m_documentTabs.size()) || !canClose())
    {
        return;
    }

    // Storing comes first, because restoring overwrites the members that are stored.
    storeCurrentDocumentTab();
    restoreDocumentTab(index);
}

// Empties the members and the view but leaves the tab list alone. Callers store or remove the tab
// themselves.
void PDFProgramController::closeDocument()
{
    leaveFullscreenMode();

    // Has to run while the document, its path and its view are still in place.
    saveDocumentPositionPerDocument();

    // No document is current while the receivers empty their views, so that
    // what they ask of the controller then matches what they are given. The
    // installation refreshes the title and the actions.
    m_signatures.clear();
    m_pdfDocument.reset();
    setDocument(pdf::PDFModifiedDocument(), {}, true);
    updateFileInfo(QString());
}

// Returns false only when the tab stays open, because a switch or close was refused or the user
// cancelled. An index that does not exist counts as closed.
bool PDFProgramController::closeDocumentTab(int index)
{
    if (index < 0 || index >= int(m_documentTabs.size()))
    {
        return true;
    }

    if (index != m_currentDocumentTab)
    {
        // Closing and saving work on the members, so a background tab has to be made current
        // first. The user then also sees the document that the question is about.
        switchToDocumentTab(index);
    }

    // The switch can be refused (a save runs); never close another tab then.
    if (index != m_currentDocumentTab || !canClose() || !askForWriteUnwrittenChanges() || !askForSaveDocumentBeforeClose())
    {
        emit documentTabsChanged();
        return false;
    }

    const int closed = m_currentDocumentTab;
    // Read before anything is closed. If the tab was in the background, the switch above has made
    // the tab shown until then the previous one.
    const int previous = m_previousDocumentTab;
    closeDocument();
    m_documentTabs.erase(m_documentTabs.begin() + closed);
    m_currentDocumentTab = -1;

    if (!m_documentTabs.empty())
    {
        // Example: tab 0 is shown and tab 2 of three is closed. The switch made 0 the previous
        // tab, so 0 is shown again. Without a usable previous tab, the one that moved into the
        // closed place is shown, or the last one.
        restoreDocumentTab(tabAfterRemoval(closed, (previous >= 0 && previous != closed) ? previous : closed));
    }

    emit documentTabsChanged();
    return true;
}

void PDFProgramController::onActionCloseTriggered()
{
    if (m_currentDocumentTab >= 0 && m_currentDocumentTab < int(m_documentTabs.size()))
    {
        closeDocumentTab(m_currentDocumentTab);
    }
    else if (askForSaveDocumentBeforeClose())
    {
        closeDocument();
    }
}

bool PDFProgramController::askForSaveAllDocumentsBeforeClose()
{
    // The tab whose question was answered last; asking it again right away
    // would repeat the question the user has just answered with No.
    int answeredTab = -1;
    for (int i = 0; i < int(m_documentTabs.size()); ++i)
    {
        // The undo manager knows only the current tab. For the others, the flag stored with their
        // undo state counts.
        const bool isModified = (i == m_currentDocumentTab) ? (m_undoRedoManager && !m_undoRedoManager->isCurrentSaved())
                                                            : !m_documentTabs[i].undoRedoState.isCurrentSaved;
        if (isModified)
        {
            switchToDocumentTab(i);
            if (!askForSaveDocumentBeforeClose())
            {
                return false;
            }
            answeredTab = m_currentDocumentTab;
        }
    }
    // Example: tab 0 is modified and tab 1 is current and unchanged. The loop switches to tab 0
    // and the user answers No. Tab 0 is still current, so the question is not put again. With
    // nothing modified the value is still -1, and the last call returns true without asking.
    if (answeredTab >= 0 && answeredTab == m_currentDocumentTab)
    {
        return true;
    }
    return askForSaveDocumentBeforeClose();
}

std::vector<PDFProgramController::DocumentTabInfo> PDFProgramController::getDocumentTabs() const
{
    std::vector<DocumentTabInfo> result;
    result.reserve(m_documentTabs.size());
    for (int i = 0; i < int(m_documentTabs.size()); ++i)
    {
        const bool isCurrent = i == m_currentDocumentTab;
        // The record of the current tab may be older than the members, for example after Save As,
        // so its facts come from the members.
        const PDFFileInfo& fileInfo = isCurrent ? m_fileInfo : m_documentTabs[i].fileInfo;

        DocumentTabInfo info;
        info.title = fileInfo.fileName.isEmpty() ? tr("Untitled") : fileInfo.fileName;
        info.toolTip = fileInfo.absoluteFilePath.isEmpty() ? info.title : fileInfo.absoluteFilePath;
        info.isModified = isCurrent ? (m_undoRedoManager && !m_undoRedoManager->isCurrentSaved()) : !m_documentTabs[i].undoRedoState.isCurrentSaved;
        result.push_back(info);
    }
    return result;
}

void PDFProgramController::moveDocumentTab(int from, int to)
{
    if (from < 0 || to < 0 || from == to || std::max(from, to) >= int(m_documentTabs.size()))
    {
        return;
    }

    DocumentTab tab = std::move(m_documentTabs[from]);
    m_documentTabs.erase(m_documentTabs.begin() + from);
    // The target is the index after the removal. Moving A from 0 to 2 in A B C D leaves B C D
    // after the erase and gives B C A D after the insert.
    m_documentTabs.insert(m_documentTabs.begin() + to, std::move(tab));

    // Follows a tab index through the move. In a move from 0 to 2, index 0 becomes 2, indices 1
    // and 2 become 0 and 1, and 3 stays. Without it the members would point at the wrong
    // document's tab.
    auto correct = [from, to](int index) {
        if (index == from)
        {
            return to;
        }
        if (from < to && index > from && index <= to)
        {
            return index - 1;
        }
        if (from > to && index >= to && index < from)
        {
            return index + 1;
        }
        return index;
    };
    m_currentDocumentTab = correct(m_currentDocumentTab);
    if (m_previousDocumentTab >= 0)
    {
        m_previousDocumentTab = correct(m_previousDocumentTab);
    }
}

// Saving --------------------------------------------------------------------

bool PDFProgramController::askForWriteUnwrittenChanges()
{
    // A field being filled in keeps its text in its editor until it is committed.
    if (m_formManager)
    {
        m_formManager->commitPendingEdit();
    }
    // Each plug-in with pending changes is asked about separately. No leaves its changes out and
    // goes on, while Cancel, a closed box or a failed write returns false and stops the whole
    // save.
    for (const auto& [info, plugin] : m_loadedPlugins)
    {
        if (!plugin->hasUnwrittenChanges())
        {
            continue;
        }

        const QMessageBox::StandardButton answer = QMessageBox::question(
            m_mainWindow, tr("Save Document"),
            tr("Changes made by the plugin '%1' have not been written to the document yet and they will not be saved. Do you wish to write them "
               "to the document before it is saved?")
                .arg(info.name),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer == QMessageBox::Yes)
        {
            if (!plugin->writeUnwrittenChanges())
            {
                return false;
            }
        }
        else if (answer != QMessageBox::No)
        {
            return false;
        }
    }
    return true;
}

void PDFProgramController::performSave()
{
    if (!askForWriteUnwrittenChanges())
    {
        return;
    }

    if (!m_fileInfo.originalFileName.isEmpty())
    {
        saveDocument(m_fileInfo.originalFileName);
    }
    else
    {
        performSaveAs();
    }
}

void PDFProgramController::performSaveAs()
{
    if (!askForWriteUnwrittenChanges())
    {
        return;
    }

    QString proposal;
    if (!m_fileInfo.originalFileName.isEmpty())
    {
        proposal = QFileInfo(m_fileInfo.originalFileName).dir().absoluteFilePath(m_fileInfo.originalFileName);
    }
    else if (!m_fileInfo.fileName.isEmpty())
    {
        // A document can have a name and a folder without having been read from a file; the two
        // are then put together as the proposal.
        proposal = QDir(m_fileInfo.path).absoluteFilePath(m_fileInfo.fileName);
    }

    const QString fileName = QFileDialog::getSaveFileName(m_mainWindow, tr("Save As"), proposal, tr("Portable Document (*.pdf);;All files (*.*)"));
    if (!fileName.isEmpty())
    {
        saveDocument(fileName);
    }
}

// All questions come before the write: an outside change, open redaction marks, then signatures.
// Every refusal returns before the watcher is suspended and before a byte is written. A signed
// document is first tried as an appended update, and the full rewrite is the last resort.
void PDFProgramController::saveDocument(const QString& fileName)
{
    if (!m_pdfDocument)
    {
        return;
    }

    // Writing over the document's own file must not silently destroy what
    // another program wrote there since.
    if (!m_fileInfo.absoluteFilePath.isEmpty() && QFileInfo(fileName) == QFileInfo(m_fileInfo.absoluteFilePath) && isFileChangedByOtherProgram())
    {
        QMessageBox box(QMessageBox::Warning, tr("File Changed"),
                        tr("The file '%1' was changed by another program after it was opened. Overwrite it?").arg(m_fileInfo.fileName),
                        QMessageBox::NoButton, m_mainWindow);
        QPushButton* overwriteButton = box.addButton(tr("Overwrite"), QMessageBox::DestructiveRole);
        QPushButton* saveAsButton = box.addButton(tr("Save As…"), QMessageBox::AcceptRole);
        QPushButton* cancelButton = box.addButton(QMessageBox::Cancel);
        // Enter and Escape both cancel, so overwriting takes a deliberate click.
        box.setDefaultButton(cancelButton);
        box.setEscapeButton(cancelButton);
        box.exec();
        if (box.clickedButton() == saveAsButton)
        {
            // Comes back to this function with the new name. If the user picks the same file
            // again, the question is asked again.
            performSaveAs();
            return;
        }
        if (box.clickedButton() != overwriteButton)
        {
            return;
        }
    }

    // The worker writes this very document; whatever happens meanwhile, the
    // results below apply only while it is still the one shown.
    const pdf::PDFDocumentPointer document = m_pdfDocument;
    const pdf::PDFObjectStorage& storage = document->getStorage();
    pdf::PDFDocumentDataLoaderDecorator loader(document.data());

    int redactionCount = 0;
    const pdf::PDFCatalog* catalog = document->getCatalog();
    for (size_t pageIndex = 0; pageIndex < catalog->getPageCount(); ++pageIndex)
    {
        const pdf::PDFPage* page = catalog->getPage(pageIndex);
        for (const pdf::PDFObjectReference& reference : page->getAnnotations())
        {
            pdf::PDFObject object = storage.getObject(reference);
            // The looked-up object can itself be a reference; one further step is followed.
            if (object.isReference())
            {
                object = storage.getObject(object.getReference());
            }
            const pdf::PDFDictionary* dictionary = nullptr;
            if (object.isDictionary())
            {
                dictionary = object.getDictionary();
            }
            else if (object.isStream())
            {
                dictionary = object.getStream()->getDictionary();
            }
            // The marks are recognised by their annotation subtype. An object that is neither a
            // dictionary nor a stream has no dictionary and is not counted.
            if (dictionary && loader.readNameFromDictionary(dictionary, "Subtype") == "Redact")
            {
                ++redactionCount;
            }
        }
    }

    if (redactionCount > 0)
    {
        const QString text =
            tr("This document contains %n redaction mark(s) which are not applied. The content under the marks is still in the document - it can be "
               "selected, copied and read.\n\nTo remove it, use Protect > Apply Redactions, which saves a redacted copy.\n\nSave this document "
               "with the marks only?",
               nullptr, redactionCount);
        if (QMessageBox::warning(m_mainWindow, tr("Redactions Are Not Applied"), text, QMessageBox::Save | QMessageBox::Cancel,
                                 QMessageBox::Cancel) != QMessageBox::Save)
        {
            return;
        }
    }

    // Shared by both ways of writing. The status message appears in any case because the file was
    // written, while the rest applies only if the saved document is still shown.
    auto applySaved = [this, document](const QString& writtenFileName, const QByteArray& writtenHash) {
        if (m_mainWindowInterface)
        {
            m_mainWindowInterface->setStatusBarMessage(tr("Document '%1' was saved.").arg(QFileInfo(writtenFileName).fileName()), 5000);
        }
        if (m_pdfDocument != document)
        {
            return;
        }
        // The hash of the written file becomes the new reference. Without it, the program's own
        // save would look like a change by another program.
        m_fileContentHash = writtenHash;
        if (m_undoRedoManager)
        {
            m_undoRedoManager->setIsCurrentSaved(true);
        }
        // The written file becomes the document's file, after Save As too. Its new size and time
        // are recorded, so the next save does not ask about an outside change.
        updateFileInfo(writtenFileName);
        updateTitle();
        if (m_recentFileManager && isRememberingDocuments())
        {
            m_recentFileManager->addRecentFile(writtenFileName);
        }
    };

    // Once the user has accepted losing the signatures, later saves of this document go straight
    // to the full rewrite. Reading a document resets the flag.
    if (!m_isSignatureWarningAccepted)
    {
        int signedFieldCount = 0;
        const pdf::PDFForm form = pdf::PDFForm::parse(document.data(), catalog->getFormObject());
        form.apply([&signedFieldCount](const pdf::PDFFormField* field) {
            // A signature field without a value is a place still to be signed, and rewriting the
            // file does no harm to it.
            if (field->getFieldType() == pdf::PDFFormField::FieldType::Signature && !field->getValue().isNull())
            {
                ++signedFieldCount;
            }
        });

        if (signedFieldCount > 0)
        {
            if (!m_fileInfo.absoluteFilePath.isEmpty() && !m_fileContentHash.isEmpty())
            {
                QFile file(m_fileInfo.absoluteFilePath);
                // A file that cannot be read gives empty bytes. The test below then fails, and the
                // save goes on to the warning and the full rewrite.
                const QByteArray originalBytes = file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
                file.close();
                // The signatures cover the bytes the document was read from (or
                // that this program appended to them): never append to others.
                if (!originalBytes.isEmpty() && pdf::PDFDocumentReader::hash(originalBytes) == m_fileContentHash)
                {
                    // The watch is suspended so that the program's own write is not reported as a
                    // change from outside.
                    updateFileWatcher(true);
                    QByteArray writtenHash;
                    // An incremental update keeps the original bytes and adds the changes behind
                    // them, so the signed byte ranges stay as they were. The hash is captured by
                    // reference, which works because runSaving waits for its thread to end.
                    const pdf::PDFOperationResult result = runSaving([fileName, originalBytes, document, &writtenHash]() {
                        pdf::PDFDocumentWriter writer(nullptr);
                        pdf::PDFOperationResult written = writer.writeIncrementalUpdate(fileName, originalBytes, document.data());
                        if (written)
                        {
                            writtenHash = hashOfFile(fileName);
                        }
                        return written;
                    });
                    if (result)
                    {
                        applySaved(fileName, writtenHash);
                        // applySaved leaves early when another document is shown by now, so the
                        // watch is resumed here in either case.
                        updateFileWatcher(false);
                        return;
                    }
                    updateFileWatcher(false);
                }
            }

            // The comparison is made on the files, not on the spelling of their names. Overwriting
            // the signed file loses its signatures for good, whereas a copy leaves the original
            // intact, and the two texts say so.
            const bool sameFile = QFileInfo(m_fileInfo.originalFileName) == QFileInfo(fileName);
            const QString text =
                sameFile ? tr("This document contains %n digital signature(s). Saving rewrites the whole file, so the signature(s) will no longer be "
                              "valid and cannot be restored. Use Save As to keep the signed original.\n\nSave anyway?",
                              nullptr, signedFieldCount)
                         : tr("This document contains %n digital signature(s). The signature(s) will not be valid in the saved copy. The original file "
                              "is not changed.\n\nSave anyway?",
                              nullptr, signedFieldCount);
            if (QMessageBox::warning(m_mainWindow, tr("Save Signed Document"), text, QMessageBox::Save | QMessageBox::Cancel, QMessageBox::Cancel) !=
                QMessageBox::Save)
            {
                return;
            }
            m_isSignatureWarningAccepted = true;
        }
    }

    updateFileWatcher(true);
    QByteArray writtenHash;
    const pdf::PDFOperationResult result = runSaving([fileName, document, &writtenHash]() {
        pdf::PDFDocumentWriter writer(nullptr);
        pdf::PDFOperationResult written = writer.write(fileName, document.data(), true);
        if (written)
        {
            writtenHash = hashOfFile(fileName);
        }
        return written;
    });

    if (result)
    {
        applySaved(fileName, writtenHash);
    }
    else if (!result.getErrorMessage().isEmpty())
    {
        // An empty message is how runSaving refuses when another save is under way; that case
        // passes without a box.
        QMessageBox::critical(m_mainWindow, tr("Error"), result.getErrorMessage(), QMessageBox::Ok);
    }
    updateFileWatcher(false);
}

// Runs the function on a thread of its own and waits in a local event loop, so the window keeps
// painting during a long write. It returns only after the thread has ended, which is why the
// function may use the caller's local variables by reference.
pdf::PDFOperationResult PDFProgramController::runSaving(std::function<pdf::PDFOperationResult()> function)
{
    if (m_isSaving)
    {
        return pdf::PDFOperationResult(QString());
    }
    // User input is held back below, but timers and queued calls still run and could start a
    // second save. The flag turns that one away.
    m_isSaving = true;

    // A range of 0 to 0 shows a busy bar without a percentage. The empty button text and the call
    // below leave the dialog without a Cancel button, as a write under way cannot be stopped.
    QProgressDialog progressDialog(tr("Saving the document... (a large document takes a moment)"), QString(), 0, 0, m_mainWindow);
    progressDialog.setWindowTitle(tr("Saving"));
    progressDialog.setWindowModality(Qt::ApplicationModal);
    progressDialog.setCancelButton(nullptr);
    progressDialog.setMinimumDuration(500);

    // Starts as a failure, so success can come only from the function itself.
    pdf::PDFOperationResult result(tr("The document could not be written."));
    QEventLoop loop;
    // An exception that left the thread's function would end the program, so PDF and standard
    // exceptions are turned into results with their message.
    QThread* thread = QThread::create([&result, &function]() {
        try
        {
            result = function();
        }
        catch (const pdf::PDFException& exception)
        {
            result = pdf::PDFOperationResult(exception.getMessage());
        }
        catch (const std::exception& exception)
        {
            result = pdf::PDFOperationResult(QString::fromLocal8Bit(exception.what()));
        }
    });
    // The signal crosses threads and is queued. If the thread ends before the loop starts, the
    // quit is waiting and ends the loop right away.
    connect(thread, &QThread::finished, &loop, &QEventLoop::quit);

    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    thread->start(QThread::InheritPriority);
    // Keys and clicks are held back so that the document is not edited while the worker reads it.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The finished signal is emitted shortly before the thread has really ended. Deleting a thread
    // that is still running would end the program, and after the wait the result can be read
    // without a race.
    thread->wait();
    delete thread;
    QGuiApplication::restoreOverrideCursor();
    m_isSaving = false;
    return result;
}

// Returns true when the document may be closed: nothing is unsaved, it was saved, or the user gave
// the changes up.
bool PDFProgramController::askForSaveDocumentBeforeClose()
{
    if (!m_pdfDocument || !m_undoRedoManager || m_undoRedoManager->isCurrentSaved())
    {
        return true;
    }

    const QMessageBox::StandardButton answer =
        QMessageBox::question(m_mainWindow, tr("Save Document"), tr("Do you wish to save modified document before it is closed?"),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    switch (answer)
    {
        case QMessageBox::Yes:
            performSave();
            // performSave returns nothing, so the saved flag tells the outcome. A cancelled Save
            // As or a failed write leaves it false, and the document stays open.
            return m_undoRedoManager->isCurrentSaved();
        case QMessageBox::No:
            return true;
        default:
            return false;
    }
}

// File facts and the automatic refresh --------------------------------------

void PDFProgramController::updateFileInfo(const QString& fileName)
{
    if (fileName.isEmpty())
    {
        // No file: QFileInfo would describe the working folder instead.
        m_fileInfo = PDFFileInfo();
        m_fileContentHash.clear();
        updateFileWatcher(false);
        return;
    }

    // The content hash is left alone for a named file, so a caller that has read or written new
    // content has to set it itself.
    const QFileInfo fileInfo(fileName);
    m_fileInfo.originalFileName = fileName;
    m_fileInfo.fileName = fileInfo.fileName();
    m_fileInfo.path = fileInfo.path();
    // Size and modification time are what isFileChangedByOtherProgram compares first. They must
    // describe the file as this program last read or wrote it.
    m_fileInfo.fileSize = fileInfo.size();
    m_fileInfo.writable = fileInfo.isWritable();
    m_fileInfo.creationTime = fileInfo.fileTime(QFileDevice::FileBirthTime);
    m_fileInfo.lastModifiedTime = fileInfo.fileTime(QFileDevice::FileModificationTime);
    m_fileInfo.lastReadTime = fileInfo.fileTime(QFileDevice::FileAccessTime);
    m_fileInfo.absoluteFilePath = fileInfo.absoluteFilePath();
    updateFileWatcher(false);
}

// Works out the one path that should be watched, or none, and brings the watcher in line with it.
// It can be called at any time and as often as needed.
void PDFProgramController::updateFileWatcher(bool suspend)
{
    QStringList wanted;
    QAction* refreshAction = m_actionManager ? m_actionManager->getAction(PDFActionManager::AutomaticDocumentRefresh) : nullptr;
    if (!suspend && !m_fileInfo.absoluteFilePath.isEmpty() && refreshAction && refreshAction->isChecked())
    {
        wanted << m_fileInfo.absoluteFilePath;
    }

    const QStringList watched = m_fileWatcher.files();
    // A file replaced by renaming drops out of the watcher's list. The lists then differ, and the
    // path is added again below, which is how onFileChanged takes up a lost watch.
    if (watched == wanted)
    {
        return;
    }
    if (!watched.isEmpty())
    {
        m_fileWatcher.removePaths(watched);
    }
    if (!wanted.isEmpty())
    {
        m_fileWatcher.addPaths(wanted);
    }
}

// Goes from cheap to costly: a missing file, then size and time, and only when these differ the
// hash of the whole content. Without a stored hash, different facts alone count as a change.
bool PDFProgramController::isFileChangedByOtherProgram() const
{
    const QFileInfo fileInfo(m_fileInfo.absoluteFilePath);
    if (m_fileInfo.absoluteFilePath.isEmpty() || !fileInfo.exists())
    {
        // Nothing there that writing could destroy.
        return false;
    }
    if (fileInfo.size() == m_fileInfo.fileSize && fileInfo.fileTime(QFileDevice::FileModificationTime) == m_fileInfo.lastModifiedTime)
    {
        return false;
    }
    // A touch, or a rewrite with the very same bytes, loses nothing.
    return m_fileContentHash.isEmpty() || hashOfFile(m_fileInfo.absoluteFilePath) != m_fileContentHash;
}

void PDFProgramController::onActionAutomaticDocumentRefresh()
{
    updateFileWatcher(false);
}

// Reloads the shown document after another program has written its file. It gives up quietly when
// the refresh is off, when there are unsaved changes, or when the new content cannot be read.
void PDFProgramController::onFileChanged(const QString& fileName)
{
    QAction* refreshAction = m_actionManager ? m_actionManager->getAction(PDFActionManager::AutomaticDocumentRefresh) : nullptr;
    // The name is compared because a notice can still arrive for the file of a tab that has since
    // been left.
    if (!refreshAction || !refreshAction->isChecked() || fileName != m_fileInfo.absoluteFilePath)
    {
        return;
    }

    // A program that saves by writing a new file and renaming it over the old
    // one ends the watch on the old file: watch the new one, which may take a
    // moment to appear.
    if (!m_fileWatcher.files().contains(fileName))
    {
        updateFileWatcher(false);
        if (!m_fileWatcher.files().contains(fileName))
        {
            // The timer's lambda cannot change values it has captured by copy; the shared counter
            // can be decremented through its pointer.
            auto retries = QSharedPointer<int>::create(WatchRetryCount);
            QTimer* timer = new QTimer(this);
            timer->setInterval(WatchRetryIntervalMs);
            connect(timer, &QTimer::timeout, this, [this, timer, retries, fileName]() {
                // The counter starts at 20. The 20th tick brings it to 0 and still looks for the
                // file, and the 21st makes it negative and ends the timer. Switching to another
                // file ends it at the next tick.
                if (fileName != m_fileInfo.absoluteFilePath || --*retries < 0)
                {
                    timer->deleteLater();
                    return;
                }
                if (QFileInfo::exists(fileName))
                {
                    timer->deleteLater();
                    updateFileWatcher(false);
                    // Starts over with the file in place. If it has vanished once more by then, a
                    // new round of looks begins.
                    onFileChanged(fileName);
                }
            });
            timer->start();
            return;
        }
    }

    // Unsaved edits take precedence over the new file. The recorded facts and the hash stay as
    // they are, so the next save to this file asks before overwriting it.
    if (m_undoRedoManager && !m_undoRedoManager->isCurrentSaved())
    {
        return;
    }

    QFile file(fileName);
    if (!file.open(QFile::ReadOnly))
    {
        return;
    }
    // The content is read once; the hash and the parsing below use the same bytes, so they cannot
    // describe two different states of the file.
    const QByteArray data = file.readAll();
    file.close();

    if (!m_pdfDocument)
    {
        return;
    }
    // The file as it was read, or as this program wrote it: no outside change.
    const QByteArray dataHash = pdf::PDFDocumentReader::hash(data);
    if (dataHash == m_fileContentHash || dataHash == m_pdfDocument->getSourceDataHash())
    {
        return;
    }

    try
    {
        // The refresh runs unasked, so it must not prompt. The callback refuses at once, and a
        // file that needs a password is not refreshed.
        pdf::PDFDocumentReader reader(m_progress, [](bool* ok) { *ok = false; return QString(); }, true, false);
        pdf::PDFDocument document = reader.readFromBuffer(data);
        // A file caught half written can end here. The document and the stored hash stay, so the
        // notice of the finished write is treated as a new change.
        if (reader.getReadingResult() != pdf::PDFDocumentReader::Result::OK)
        {
            return;
        }

        pdf::PDFDocumentPointer pointer(new pdf::PDFDocument(std::move(document)));
        onDocumentModified(pdf::PDFModifiedDocument(pointer, m_optionalContentActivity, uint32_t(0x81)));
        if (m_undoRedoManager)
        {
            // The document now equals the file, so closing it must not ask to save.
            m_undoRedoManager->setIsCurrentSaved(true);
        }
        // The record now describes the file as it is on disk.
        m_fileContentHash = dataHash;
        // A copy of the name, because updateFileInfo takes a reference and overwrites the very
        // record it would point into.
        const QString originalFileName = m_fileInfo.originalFileName;
        updateFileInfo(originalFileName);
        updateTitle();
    }
    catch (const pdf::PDFException&)
    {
        // A file that cannot be read is not shown; the document stays.
    }
}

}   // namespace pdfviewer
