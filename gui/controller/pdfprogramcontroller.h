// SPDX-License-Identifier: AGPL-3.0-or-later
// The heart of the application: owns the documents of one main window and
// answers the commands of its action table.
#pragma once

#include "sidebar/pdfbookmarkmanager.h"
#include "pdffileinfo.h"
#include "pdfundoredomanager.h"

#include "pdfcertificatestore.h"
#include "pdfdocument.h"
#include "pdfdocumentreader.h"
#include "pdfplugin.h"
#include "pdfplugininfo.h"
#include "pdfsignaturehandler.h"
#include "pdftextlayout.h"

#include <QtCore/QFileSystemWatcher>
#include <QtCore/QFlags>
#include <QtCore/QFuture>
#include <QtCore/QFutureWatcher>
#include <QtCore/QObject>
#include <QtCore/QSharedPointer>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtWidgets/QMainWindow>

#include <functional>
#include <utility>
#include <vector>

class QSettings;

namespace pdf
{
class PDFAction;
class PDFCMSManager;
class PDFOptionalContentActivity;
class PDFProgress;
class PDFToolManager;
class PDFWidget;
class PDFWidgetAnnotationManager;
class PDFWidgetFormManager;
}

namespace pdfviewer
{

class IMainWindow;
class PDFActionComboBox;
class PDFActionManager;
class PDFFullscreenWidget;
class PDFRecentFileManager;
class PDFTextToSpeech;
class PDFViewerSettings;

class PDFProgramController : public QObject, public pdf::IPluginDataExchange
{
    Q_OBJECT

public:
    explicit PDFProgramController(QObject* parent);
    ~PDFProgramController() override;

    // Watches the page view's size, which a fit in force follows, and the
    // main window's moves, resizes and state changes, which ask for a session write.
    bool eventFilter(QObject* watched, QEvent* event) override;

    enum Feature
    {
        None = 0x0000,
        Tools = 0x0001,
        Forms = 0x0002,
        UndoRedo = 0x0004,
        Plugins = 0x0008,
        TextToSpeech = 0x0010,
        AllFeatures = 0xffff
    };
    Q_DECLARE_FLAGS(Features, Feature)

    // The parts of the settings that readSettings reads.
    enum SettingFlag
    {
        WindowSettings = 0x0001,
        GeneralSettings = 0x0002,
        PluginsSettings = 0x0004,
        ActionSettings = 0x0008,
        RecentFileSettings = 0x0010,
        CertificateSettings = 0x0020
    };
    Q_DECLARE_FLAGS(SettingFlags, SettingFlag)

    // Everything a tab keeps while another tab is current.
    struct DocumentTab
    {
        pdf::PDFDocumentPointer document;
        PDFFileInfo fileInfo;
        std::vector<pdf::PDFSignatureVerificationResult> signatures;
        PDFUndoRedoManager::State undoRedoState;
        bool isSignatureWarningAccepted = false;
        QByteArray fileContentHash;
        pdf::PDFInteger currentPage = 0;
        double zoom = 0.0;   // 0.0: leave the zoom as it is
    };

    // What the document tab bar shows of a tab.
    struct DocumentTabInfo
    {
        QString title;
        QString toolTip;
        bool isModified = false;
    };

    // Pages copied or cut within the program (not on the system clipboard).
    struct PageClipboard
    {
        pdf::PDFDocumentPointer document;
        std::vector<pdf::PDFObjectReference> pages;
        bool isCut = false;
        int sourceTabIndex = -1;
        QString sourceFileName;
    };

    // What the reading task hands to the GUI thread.
    struct AsyncReadingResult
    {
        pdf::PDFDocumentPointer document;
        QString errorMessage;
        pdf::PDFDocumentReader::Result result = pdf::PDFDocumentReader::Result::Cancelled;
        std::vector<pdf::PDFSignatureVerificationResult> signatures;
    };

    void initialize(Features features, QMainWindow* mainWindow, IMainWindow* mainWindowInterface, PDFActionManager* actionManager,
                    pdf::PDFProgress* progress);
    void finishInitialization();
    // Keeps the window's command search box and registers every action with it.
    void initActionComboBox(PDFActionComboBox* comboBox);

    void updateMagnifierToolSettings();
    void updateUndoRedoSettings();
    void updateBookmarkSettings();

    bool getIsBusy() const { return m_isBusy; }
    // Only stores the flag; the windows refresh the actions afterwards.
    void setIsBusy(bool isBusy) { m_isBusy = isBusy; }
    bool canClose() const;
    bool isFactorySettingsBeingRestored() const { return m_isFactorySettingsBeingRestored; }

    // The one path by which a document becomes visible.
    void setDocument(pdf::PDFModifiedDocument document, std::vector<pdf::PDFSignatureVerificationResult> signatureVerificationResult,
                     bool isCurrentSaved);

    void updateTitle();
    void updateActionsAvailability();
    void updateUndoRedoActions();

    // The settings store is opened anew by each of these.
    void readSettings(SettingFlags flags);
    void writeSettings();
    bool isRememberingDocuments() const;
    bool isReopeningAtLastPage() const;
    void setDocumentMemorySettings(bool rememberDocuments, bool reopenAtLastPage);
    void savePageLayoutPerDocument();
    // The page memory of the current document, as closing it keeps it: the
    // first page shown (when reopening at the last page is on), then the
    // page layout.
    void saveDocumentPositionPerDocument();
    // The page stored for the file, or -1 when none is stored or documents
    // are not reopened at their last page.
    pdf::PDFInteger getLastOpenedDocumentPage(const QString& absoluteFilePath) const;
    // What a program that dies must not lose: the recent files, the pages of
    // the open documents and the window's geometry and state. Written by a
    // short single-shot timer once they change, many changes in one write.
    void writeSessionSettings();
    void scheduleSessionSettingsWrite();
    static constexpr int SESSION_SETTINGS_WRITE_DELAY_MS = 500;

    void setPageLayout(pdf::PageLayout pageLayout);
    // The presentation view; the main view takes over its page and zoom when it ends.
    void enterFullscreenMode();
    void leaveFullscreenMode();
    bool isFullscreenActive() const { return m_isFullscreenActive; }
    PDFFullscreenWidget* getFullscreenWidget() const { return m_fullscreenWidget; }
    void updatePageLayoutActions();
    void updateRenderingOptionActions();

    // Document tabs.
    void prepareNewDocumentTab();
    void storeCurrentDocumentTab();
    void restoreDocumentTab(int index);
    void switchToDocumentTab(int index);
    void closeDocument();
    bool closeDocumentTab(int index);
    bool askForSaveAllDocumentsBeforeClose();
    std::vector<DocumentTabInfo> getDocumentTabs() const;
    void moveDocumentTab(int from, int to);
    int getDocumentTabCount() const { return int(m_documentTabs.size()); }

    // Saving.
    void saveDocument(const QString& fileName);
    pdf::PDFOperationResult runSaving(std::function<pdf::PDFOperationResult()> function);
    bool askForSaveDocumentBeforeClose();
    // Plug-ins write their pending edits into the document; false: stop.
    bool askForWriteUnwrittenChanges();

    // File facts and the automatic refresh.
    void updateFileInfo(const QString& fileName);
    void updateFileWatcher(bool suspend);
    // True when another program changed the document's file after this
    // program last read or wrote it.
    bool isFileChangedByOtherProgram() const;
    QStringList getWatchedFiles() const { return m_fileWatcher.files(); }
    bool isReadingDocument() const { return isReadingTaskRunning(); }

    // Page operations; each change is one undoable step.
    bool canModifyPages() const;
    pdf::PDFInteger getCurrentPageIndex() const;
    void applyPageOperation(const pdf::PDFOperationResult& result, pdf::PDFDocument&& document, pdf::PDFInteger pageIndex);
    // A document made by a dialog becomes the current one as one undo step.
    void installDialogDocument(const pdf::PDFDocument& document);
    void insertBlankPage(pdf::PDFInteger position);
    bool deletePages(const std::vector<pdf::PDFInteger>& pages);
    bool rotatePages(const std::vector<pdf::PDFInteger>& pages, bool clockwise);
    bool movePages(const std::vector<pdf::PDFInteger>& pages, bool later);
    bool movePagesTo(const std::vector<pdf::PDFInteger>& pages, pdf::PDFInteger position);
    bool copyPagesTo(const std::vector<pdf::PDFInteger>& pages, pdf::PDFInteger position);
    bool duplicatePages(const std::vector<pdf::PDFInteger>& pages);
    bool reversePages(const std::vector<pdf::PDFInteger>& pages);

    // The page clipboard.
    bool canPastePages() const;
    void copyPagesToClipboard(const std::vector<pdf::PDFInteger>& pages, bool cut);
    bool pastePages(pdf::PDFInteger position, std::vector<pdf::PDFInteger>* newPages);
    const PageClipboard& getPageClipboard() const { return m_pageClipboard; }

    // Pages to and from other PDF files.
    void extractPages(const std::vector<pdf::PDFInteger>& pages);
    bool readDocumentForInsert(const QString& fileName, pdf::PDFDocument* document);
    void insertPagesFromFile(pdf::PDFInteger position);
    // Inserts PDF files (all their pages) and pictures (a page each) before
    // the position, in list order, as one change.
    bool insertFiles(const QList<QString>& fileNames, pdf::PDFInteger insertPosition);
    bool insertImagesFromFile(pdf::PDFInteger insertPosition);
    // Replaces a run of pages by as many pages of another PDF file, chosen
    // in a dialog preset to the run from the lowest to the highest page.
    bool replacePages(const std::vector<pdf::PDFInteger>& pageIndices);

    // New documents, not saved yet: a blank one, one made of pictures, a
    // picture opened as a document.
    void showNewDocument(pdf::PDFDocument&& document);
    void openImageAsDocument(const QString& fileName);

    // Host operations offered to plug-ins.
    void openDocument(const QString& fileName) override;
    void reloadDocument(const QString& fileName) override;
    QString getOriginalFileName() const override;
    pdf::PDFTextSelection getSelectedText() const override;
    QMainWindow* getMainWindow() const override;
    VoiceSettings getVoiceSettings() const override;

    pdf::PDFWidget* getPdfWidget() const { return m_pdfWidget; }
    PDFViewerSettings* getSettings() const { return m_settings; }
    PDFRecentFileManager* getRecentFileManager() const { return m_recentFileManager; }
    const pdf::PDFCertificateStore* getCertificateStore() const { return &m_certificateStore; }
    pdf::PDFDocument* getDocument() const { return m_pdfDocument.data(); }
    PDFTextToSpeech* getTextToSpeech() const { return m_textToSpeech; }
    pdf::PDFToolManager* getToolManager() const { return m_toolManager; }
    PDFBookmarkManager* getBookmarkManager() const { return m_bookmarkManager; }
    const std::vector<pdf::PDFSignatureVerificationResult>& getSignatures() const { return m_signatures; }
    int getCurrentDocumentTab() const { return m_currentDocumentTab; }

    // The engine objects that the managers of a feature consist of; null without it.
    PDFUndoRedoManager* getUndoRedoManager() const { return m_undoRedoManager; }
    pdf::PDFCMSManager* getCMSManager() const { return m_CMSManager; }
    pdf::PDFWidgetAnnotationManager* getAnnotationManager() const { return m_annotationManager; }
    pdf::PDFWidgetFormManager* getFormManager() const { return m_formManager; }
    pdf::PDFOptionalContentActivity* getOptionalContentActivity() const { return m_optionalContentActivity; }
    const PDFFileInfo& getFileInfo() const { return m_fileInfo; }

signals:
    void documentTabsChanged();
    void queryPasswordRequest(QString* password, bool* ok);

public slots:
    void newDocument();
    void createDocumentFromImages();
    // Writes the document out as several PDF files; the document stays as it is.
    void splitDocument();
    void onDocumentModified(pdf::PDFModifiedDocument document);
    void onDocumentUndoRedo(pdf::PDFModifiedDocument document);

    // View and navigation.
    void onActionGoToDocumentStartTriggered();
    void onActionGoToDocumentEndTriggered();
    void onActionGoToNextPageTriggered();
    void onActionGoToPreviousPageTriggered();
    void onActionGoToNextLineTriggered();
    void onActionGoToPreviousLineTriggered();
    void onActionZoomIn();
    void onActionZoomOut();
    void onActionRotateLeftTriggered();
    void onActionRotateRightTriggered();
    void onActionFitPageTriggered();
    void onActionFitWidthTriggered();
    void onActionFitHeightTriggered();
    void onActionRenderingOptionTriggered(bool checked);
    void onActionPageLayoutSinglePageTriggered();
    void onActionPageLayoutContinuousTriggered();
    void onActionPageLayoutTwoPagesTriggered();
    void onActionPageLayoutTwoColumnsTriggered();
    void onActionFirstPageOnRightSideTriggered();
    void onActionFullscreenModeTriggered(bool checked);
    void onActionFindTriggered();

    // Document commands.
    void performPrint();
    void performSave();
    void performSaveAs();
    void onActionPropertiesTriggered();
    void onActionAboutTriggered();
    void onActionSendByEMailTriggered();
    void onActionRenderToImagesTriggered();
    void onActionOptimizeTriggered();
    void onActionOptimizeImagesTriggered();
    void onActionSanitizeTriggered();
    void onActionRemoveExternalLinksTriggered();
    void onActionPageGeometryTriggered();
    void onActionCreateBitonalDocumentTriggered();
    void onActionEncryptionTriggered();
    void onActionUnlockPermissionsTriggered();
    void onActionRenderingErrorsTriggered();
    void onActionOptionsTriggered();
    void resetSettings();
    void clearRecentFileHistory();
    void onActionCertificateManagerTriggered();
    void onActionOpenTriggered();
    void onActionCloseTriggered();
    void onActionGetSource();
    void onActionBecomeSponsor();
    void onActionAutomaticDocumentRefresh();

    // Bookmarks.
    void onActionBookmarkPage();
    void onActionBookmarkGoToNext();
    void onActionBookmarkGoToPrevious();
    void onActionBookmarkExport();
    void onActionBookmarkImport();
    void onActionBookmarkGenerateAutomatically(bool checked);

    void onActionTriggered(const pdf::PDFAction* action);

private:
    friend class PDFProgramControllerTestAccess;
    friend class PDFPluginHostTestAccess;

    void initializeAnnotationManager();
    void initializeFormManager();
    void initializeToolManager();
    void initializeBookmarkManager();
    void loadPlugins();
    void writeWindowAndRecentFileSettings(QSettings& settings, bool writeWindow);

public:
    void onQueryPasswordRequest(QString* password, bool* ok);

private:
    // What a password prompt asks for; the "again" prompts follow a wrong password.
    enum class PasswordPrompt
    {
        Document,
        DocumentAgain,
        NewOwner,
        NewOwnerAgain,
    };
    void askForPassword(PasswordPrompt prompt, QString* password, bool* ok);
    // A password callback for the GUI thread: it asks with prompt first, and
    // after that says the password given was wrong.
    pdf::PasswordCallback makePasswordCallback(PasswordPrompt prompt);

    void onDocumentReadingFinished();
    // The tab to show after the tab at index removed was taken out of the list.
    int tabAfterRemoval(int removed, int wanted) const;
    AsyncReadingResult readDocument(const QString& fileName, pdf::PDFInteger firstPage, pdf::PDFRenderer::Features features,
                                    pdf::PDFSignatureHandler::Parameters signatureParameters, quint64 readingSerial,
                                    std::function<void(pdf::PDFPreparedPage*)> drawPreview);
    // The first page of the document being read, shown until the document is installed.
    void showFirstPagePreview(quint64 readingSerial, const pdf::PDFPreparedPage& page);
    static pdf::PDFSignatureVerificationResults verifySignatures(const pdf::PDFDocument& document, pdf::PDFSignatureHandler::Parameters parameters);
    void onDrawSpaceChanged();
    void onPageLayoutChanged();

    // Fit Page, Fit Width and Fit Height stay in force while the view changes
    // size or layout, until the zoom is changed by other means.
    void applyFit(int operation);
    void reapplyFit();
    void scheduleFitReapply();
    void updateFitActions();
    void onPageRenderingErrorsChanged(pdf::PDFInteger pageIndex, int errorsCount);
    void onViewerSettingsChanged();
    void onColorManagementSystemChanged();
    void onFileChanged(const QString& fileName);
    void onBookmarkActivated(int index, PDFBookmarkManager::Bookmark bookmark);

    bool isReadingTaskRunning() const;
    void performProxyOperation(int operation);

    PDFActionManager* m_actionManager = nullptr;
    QMainWindow* m_mainWindow = nullptr;
    IMainWindow* m_mainWindowInterface = nullptr;
    pdf::PDFWidget* m_pdfWidget = nullptr;
    PDFViewerSettings* m_settings = nullptr;
    PDFUndoRedoManager* m_undoRedoManager = nullptr;
    PDFRecentFileManager* m_recentFileManager = nullptr;
    pdf::PDFCertificateStore m_certificateStore;
    pdf::PDFOptionalContentActivity* m_optionalContentActivity = nullptr;
    pdf::PDFDocumentPointer m_pdfDocument;
    PDFTextToSpeech* m_textToSpeech = nullptr;
    bool m_isDocumentModificationInProgress = false;
    bool m_isDrawSpaceChangePending = false;   // the view changed while a change was being installed
    int m_fitOperation = -1;                   // the fit in force, a proxy operation; -1: none
    double m_fitZoom = 0.0;                    // the zoom the fit gave last
    bool m_isFitBeingApplied = false;
    bool m_isFitReapplyPending = false;
    QFuture<AsyncReadingResult> m_future;
    QFutureWatcher<AsyncReadingResult>* m_futureWatcher = nullptr;
    quint64 m_readingSerial = 0;  // of the newest reading; a preview of an older one is dropped
    pdf::PDFCMSManager* m_CMSManager = nullptr;
    pdf::PDFToolManager* m_toolManager = nullptr;
    pdf::PDFWidgetAnnotationManager* m_annotationManager = nullptr;
    pdf::PDFWidgetFormManager* m_formManager = nullptr;
    PDFBookmarkManager* m_bookmarkManager = nullptr;
    PDFActionComboBox* m_actionComboBox = nullptr;
    PDFFileInfo m_fileInfo;
    // The content hash of the file's bytes as this program last read or wrote
    // them: what tells another program's change from our own.
    QByteArray m_fileContentHash;
    std::vector<DocumentTab> m_documentTabs;
    int m_currentDocumentTab = -1;
    int m_previousDocumentTab = -1;
    QFileSystemWatcher m_fileWatcher;
    QTimer* m_sessionSettingsTimer = nullptr;
    std::vector<pdf::PDFSignatureVerificationResult> m_signatures;
    bool m_isBusy = false;
    // A modal dialog whose own run keeps the program busy, and which must stay usable meanwhile.
    bool m_isBusyInModalDialog = false;
    bool m_isSignatureWarningAccepted = false;
    bool m_isSaving = false;
    bool m_isFactorySettingsBeingRestored = false;
    pdf::PDFProgress* m_progress = nullptr;
    QStringList m_enabledPlugins;
    bool m_enabledPluginsNotStored = false;
    // Every plug-in library that loaded, enabled or not, in folder order.
    std::vector<pdf::PDFPluginInfo> m_plugins;
    // The enabled plug-ins, sorted by name; their objects belong to their libraries.
    std::vector<std::pair<pdf::PDFPluginInfo, pdf::PDFPlugin*>> m_loadedPlugins;
    bool m_isFullscreenActive = false;
    bool m_isReopening = false;
    PDFFullscreenWidget* m_fullscreenWidget = nullptr;
    PageClipboard m_pageClipboard;
};

}   // namespace pdfviewer

Q_DECLARE_OPERATORS_FOR_FLAGS(pdfviewer::PDFProgramController::Features)
Q_DECLARE_OPERATORS_FOR_FLAGS(pdfviewer::PDFProgramController::SettingFlags)
