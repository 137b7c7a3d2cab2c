// SPDX-License-Identifier: AGPL-3.0-or-later
// The program controller: initialisation, wiring, the change path, settings and commands.
#include "pdfprogramcontroller.h"

#include "imainwindow.h"
#include "pdfactionmanager.h"
#include "pdfrecentfilemanager.h"
#include "pdftexttospeech.h"
#include "pdfviewersettings.h"
#include "windows/pdfactioncombobox.h"
#include "windows/pdffullscreenwidget.h"

#include "pdfaction.h"
#include "pdfcms.h"
#include "pdfdrawwidget.h"
#include "pdfoptionalcontent.h"
#include "pdfsecurityhandler.h"
#include "pdftarnpermissions.h"
#include "pdfannotationtools.h"
#include "pdfwidgetannotation.h"
#include "pdfwidgettool.h"
#include "pdfwidgetutils.h"
#include "pdfsettings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPluginLoader>
#include <QtCore/QScopeGuard>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeySequence>
#include <QtGui/QScreen>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolBar>

#include <algorithm>
#include <utility>

// Skipped plug-in libraries are reported under this category, so its name can be used to filter
// the log.
Q_LOGGING_CATEGORY(lcPlugins, "pdftarn.plugins")

namespace pdfviewer
{

namespace
{

// Plug-ins that are not switched on by themselves when they first turn up on
// a later start: this program's scanner, and plug-ins of other makers for
// editing page content, redaction, signing, measuring, two for print
// production and two further tools.
const QStringList& builtInKnownPlugins()
{
    // Used only while the settings hold no list of known plug-ins; loadPlugins stores one at its
    // end, and from then on the stored list takes its place.
    static const QStringList names = { QStringLiteral("Scanner"),    QStringLiteral("PageEditor"), QStringLiteral("Redaction"),
                                       QStringLiteral("Signing"),    QStringLiteral("Measuring"),  QStringLiteral("Preflight"),
                                       QStringLiteral("Imposition"), QStringLiteral("Inspection"), QStringLiteral("Statistics") };
    return names;
}

// The text form of page layouts in the per-document settings: the names the
// PDF format gives them in /PageLayout, so stored values stay readable.
struct PageLayoutName
{
    pdf::PageLayout layout;
    const char* name;
};

// Both conversions search this table. Changing a text here would make values already stored
// unknown, and those documents would open with the layout of their own catalog. Note the singular
// in "TwoPageLeft", which differs from the enum's spelling.
constexpr PageLayoutName PageLayoutNames[] = {
    { pdf::PageLayout::SinglePage, "SinglePage" },         { pdf::PageLayout::OneColumn, "OneColumn" },
    { pdf::PageLayout::TwoColumnLeft, "TwoColumnLeft" },   { pdf::PageLayout::TwoColumnRight, "TwoColumnRight" },
    { pdf::PageLayout::TwoPagesLeft, "TwoPageLeft" },      { pdf::PageLayout::TwoPagesRight, "TwoPageRight" },
};

// A layout missing from the table gives an empty text, which savePageLayoutPerDocument takes as
// nothing to store.
QString convertPageLayoutToString(pdf::PageLayout layout)
{
    for (const PageLayoutName& entry : PageLayoutNames)
    {
        if (entry.layout == layout)
        {
            return QString::fromLatin1(entry.name);
        }
    }
    return QString();
}

// The comparison is exact and case-sensitive; an empty, damaged or unknown text gives the default,
// so the caller always gets a usable layout.
pdf::PageLayout convertStringToPageLayout(const QString& text, pdf::PageLayout defaultLayout)
{
    for (const PageLayoutName& entry : PageLayoutNames)
    {
        if (text == QLatin1String(entry.name))
        {
            return entry.layout;
        }
    }
    return defaultLayout;
}

// A stored value that is not a number counts as missing, so a damaged entry
// gives the default rather than zero.
int readInt(const QSettings& settings, const QString& key, int defaultValue)
{
    bool ok = false;
    const int value = settings.value(key, defaultValue).toInt(&ok);
    return ok ? value : defaultValue;
}

// A value of a type without a text form counts as missing. An empty text is a value of its own and
// is returned, which the stored shortcuts depend on.
QString readString(const QSettings& settings, const QString& key, const QString& defaultValue)
{
    const QVariant value = settings.value(key, defaultValue);
    return value.canConvert<QString>() ? value.toString() : defaultValue;
}

// A settings file may return a switch as text, so the words are read as well: " TRUE " and "1"
// give true, "0" gives false, and "yes" or a damaged entry gives the default.
bool readBool(const QSettings& settings, const QString& key, bool defaultValue)
{
    const QVariant value = settings.value(key, defaultValue);
    if (value.typeId() == QMetaType::Bool)
    {
        return value.toBool();
    }
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
    {
        return true;
    }
    if (text == QLatin1String("false") || text == QLatin1String("0"))
    {
        return false;
    }
    return defaultValue;
}

// A missing key and an empty list look the same to the caller; who must tell them apart asks the
// store with contains first, as readSettings does for the plug-ins. Empty entries are dropped, so
// no plug-in or file without a name is passed on.
QStringList readStringList(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (!value.isValid())
    {
        return QStringList();
    }
    QStringList list = value.toStringList();
    list.removeAll(QString());
    return list;
}

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

}   // namespace

// Creates only what needs no window: settings, recent files, colour management and the timer. The
// widget and the managers that work on it follow in initialize.
PDFProgramController::PDFProgramController(QObject* parent) :
    QObject(parent)
{
    m_settings = new PDFViewerSettings(this);
    m_recentFileManager = new PDFRecentFileManager(this);
    m_CMSManager = new pdf::PDFCMSManager(this);
    connect(&m_fileWatcher, &QFileSystemWatcher::fileChanged, this, &PDFProgramController::onFileChanged);

    m_sessionSettingsTimer = new QTimer(this);
    // Single shot, because scheduleSessionSettingsWrite starts it again at the next change. Many
    // changes within one interval thus cost one write.
    m_sessionSettingsTimer->setSingleShot(true);
    m_sessionSettingsTimer->setInterval(SESSION_SETTINGS_WRITE_DELAY_MS);
    connect(m_sessionSettingsTimer, &QTimer::timeout, this, &PDFProgramController::writeSessionSettings);
    connect(m_recentFileManager, &PDFRecentFileManager::recentFilesChanged, this, &PDFProgramController::scheduleSessionSettingsWrite);
}

PDFProgramController::~PDFProgramController()
{
    // The managers go before everything else: the widget and the tools still
    // refer to them while the other members are destroyed.
    delete m_formManager;
    // The form manager goes first because it was given the annotation manager and must not outlive
    // it. The pointers are cleared because the code reached while the rest is destroyed tests them
    // for null.
    m_formManager = nullptr;

    delete m_annotationManager;
    m_annotationManager = nullptr;

    delete m_bookmarkManager;
    m_bookmarkManager = nullptr;

    // A reading task still running uses the controller's data; let it finish.
    if (m_futureWatcher)
    {
        m_futureWatcher->waitForFinished();
        delete m_futureWatcher;
        m_futureWatcher = nullptr;
    }
    // Waits for the task itself, also when no watcher exists. A future that was never started
    // counts as finished and returns at once.
    m_future.waitForFinished();
}

// The order matters: commands are connected, the general settings are read, the widget is built
// from them, then the managers attach to the widget, and the plug-ins come last because they
// receive the widget. Window geometry and shortcuts are left to finishInitialization, when all
// tool bars and actions exist.
void PDFProgramController::initialize(Features features, QMainWindow* mainWindow, IMainWindow* mainWindowInterface, PDFActionManager* actionManager,
                                      pdf::PDFProgress* progress)
{
    m_actionManager = actionManager;
    m_progress = progress;
    m_mainWindow = mainWindow;
    m_mainWindowInterface = mainWindowInterface;

    // The slot parameter is generic because the handlers have different signatures. A missing
    // manager or an empty slot is passed over, so a window may offer only some of the commands.
    auto connectAction = [this](PDFActionManager::Action type, auto slot) {
        if (QAction* action = m_actionManager ? m_actionManager->getAction(type) : nullptr)
        {
            connect(action, &QAction::triggered, this, slot);
        }
    };

    connectAction(PDFActionManager::GoToDocumentStart, &PDFProgramController::onActionGoToDocumentStartTriggered);
    connectAction(PDFActionManager::GoToDocumentEnd, &PDFProgramController::onActionGoToDocumentEndTriggered);
    connectAction(PDFActionManager::GoToNextPage, &PDFProgramController::onActionGoToNextPageTriggered);
    connectAction(PDFActionManager::GoToPreviousPage, &PDFProgramController::onActionGoToPreviousPageTriggered);
    connectAction(PDFActionManager::GoToNextLine, &PDFProgramController::onActionGoToNextLineTriggered);
    connectAction(PDFActionManager::GoToPreviousLine, &PDFProgramController::onActionGoToPreviousLineTriggered);
    connectAction(PDFActionManager::ZoomIn, &PDFProgramController::onActionZoomIn);
    connectAction(PDFActionManager::ZoomOut, &PDFProgramController::onActionZoomOut);
    if (m_actionManager)
    {
        // All options share one slot, which finds out through sender() and the action's user data
        // which option was meant.
        for (QAction* action : m_actionManager->getRenderingOptionActions())
        {
            connect(action, &QAction::triggered, this, &PDFProgramController::onActionRenderingOptionTriggered);
        }
    }
    connectAction(PDFActionManager::Print, &PDFProgramController::performPrint);
    connectAction(PDFActionManager::Save, &PDFProgramController::performSave);
    connectAction(PDFActionManager::SaveAs, &PDFProgramController::performSaveAs);
    connectAction(PDFActionManager::RotateLeft, &PDFProgramController::onActionRotateLeftTriggered);
    connectAction(PDFActionManager::RotateRight, &PDFProgramController::onActionRotateRightTriggered);
    connectAction(PDFActionManager::Properties, &PDFProgramController::onActionPropertiesTriggered);
    connectAction(PDFActionManager::About, &PDFProgramController::onActionAboutTriggered);
    connectAction(PDFActionManager::SendByEMail, &PDFProgramController::onActionSendByEMailTriggered);
    connectAction(PDFActionManager::RenderToImages, &PDFProgramController::onActionRenderToImagesTriggered);
    connectAction(PDFActionManager::Optimize, &PDFProgramController::onActionOptimizeTriggered);
    connectAction(PDFActionManager::OptimizeImages, &PDFProgramController::onActionOptimizeImagesTriggered);
    connectAction(PDFActionManager::Sanitize, &PDFProgramController::onActionSanitizeTriggered);
    connectAction(PDFActionManager::RemoveExternalLinks, &PDFProgramController::onActionRemoveExternalLinksTriggered);
    connectAction(PDFActionManager::PageGeometry, &PDFProgramController::onActionPageGeometryTriggered);
    connectAction(PDFActionManager::CreateBitonalDocument, &PDFProgramController::onActionCreateBitonalDocumentTriggered);
    connectAction(PDFActionManager::Encryption, &PDFProgramController::onActionEncryptionTriggered);
    connectAction(PDFActionManager::UnlockPermissions, &PDFProgramController::onActionUnlockPermissionsTriggered);
    connectAction(PDFActionManager::FitPage, &PDFProgramController::onActionFitPageTriggered);
    connectAction(PDFActionManager::FitWidth, &PDFProgramController::onActionFitWidthTriggered);
    connectAction(PDFActionManager::FitHeight, &PDFProgramController::onActionFitHeightTriggered);
    connectAction(PDFActionManager::RenderingErrors, &PDFProgramController::onActionRenderingErrorsTriggered);
    connectAction(PDFActionManager::PageLayoutSinglePage, &PDFProgramController::onActionPageLayoutSinglePageTriggered);
    connectAction(PDFActionManager::PageLayoutContinuous, &PDFProgramController::onActionPageLayoutContinuousTriggered);
    connectAction(PDFActionManager::PageLayoutTwoPages, &PDFProgramController::onActionPageLayoutTwoPagesTriggered);
    connectAction(PDFActionManager::PageLayoutTwoColumns, &PDFProgramController::onActionPageLayoutTwoColumnsTriggered);
    connectAction(PDFActionManager::FullscreenMode, &PDFProgramController::onActionFullscreenModeTriggered);
    connectAction(PDFActionManager::FirstPageOnRightSide, &PDFProgramController::onActionFirstPageOnRightSideTriggered);
    connectAction(PDFActionManager::Find, &PDFProgramController::onActionFindTriggered);
    connectAction(PDFActionManager::Options, &PDFProgramController::onActionOptionsTriggered);
    connectAction(PDFActionManager::ResetToFactorySettings, &PDFProgramController::resetSettings);
    connectAction(PDFActionManager::ClearRecentFileHistory, &PDFProgramController::clearRecentFileHistory);
    connectAction(PDFActionManager::CertificateManager, &PDFProgramController::onActionCertificateManagerTriggered);
    connectAction(PDFActionManager::Open, &PDFProgramController::onActionOpenTriggered);
    connectAction(PDFActionManager::Close, &PDFProgramController::onActionCloseTriggered);
    connectAction(PDFActionManager::GetSource, &PDFProgramController::onActionGetSource);
    connectAction(PDFActionManager::BecomeASponsor, &PDFProgramController::onActionBecomeSponsor);
    connectAction(PDFActionManager::AutomaticDocumentRefresh, &PDFProgramController::onActionAutomaticDocumentRefresh);
    connectAction(PDFActionManager::BookmarkPage, &PDFProgramController::onActionBookmarkPage);
    connectAction(PDFActionManager::GotoNextBookmark, &PDFProgramController::onActionBookmarkGoToNext);
    connectAction(PDFActionManager::GotoPreviousBookmark, &PDFProgramController::onActionBookmarkGoToPrevious);
    connectAction(PDFActionManager::BookmarkExport, &PDFProgramController::onActionBookmarkExport);
    connectAction(PDFActionManager::BookmarkImport, &PDFProgramController::onActionBookmarkImport);
    connectAction(PDFActionManager::BookmarkAutoGenerate, &PDFProgramController::onActionBookmarkGenerateAutomatically);

    // Called through the virtual operation, so that a window's own override is used.
    connect(m_recentFileManager, &PDFRecentFileManager::fileOpenRequest, this, [this](QString fileName) { openDocument(fileName); });
    if (m_actionManager)
    {
        // Registered here so that the recent file entries count among all actions when shortcuts
        // are read, written or listed in the combo box.
        for (QAction* action : m_recentFileManager->getActions())
        {
            m_actionManager->addAdditionalAction(action);
        }
    }

    // Has to come before the widget, which takes its renderer engine and cache limits from these
    // settings, and before loadPlugins, which needs the list of enabled plug-ins.
    readSettings(SettingFlags(GeneralSettings | PluginsSettings | RecentFileSettings | CertificateSettings));

    const PDFViewerSettings::Settings& settings = m_settings->getSettings();
    m_pdfWidget = new pdf::PDFWidget(m_CMSManager, m_settings->getRendererEngine(), m_mainWindow);
    m_pdfWidget->setObjectName("pdfWidget");
    // Only the page cache limit is scaled: a setting of 1000 is passed on as 1024000, the other
    // three limits as they are. onViewerSettingsChanged repeats this call and has to use the same
    // factor.
    m_pdfWidget->updateCacheLimits(settings.compiledPageCacheLimit * 1024, settings.thumbnailsCacheLimit, settings.fontCacheLimit,
                                   settings.instancedFontCacheLimit);
    pdf::PDFDrawWidgetProxy* proxy = m_pdfWidget->getDrawWidgetProxy();
    proxy->setProgress(m_progress);

    // The reading thread waits for the password the GUI thread asks for.
    connect(this, &PDFProgramController::queryPasswordRequest, this, &PDFProgramController::onQueryPasswordRequest, Qt::BlockingQueuedConnection);
    // The draw space has two receivers: this one keeps the fit mode and the page controls current,
    // the one connected below only schedules a write of the session.
    connect(proxy, &pdf::PDFDrawWidgetProxy::drawSpaceChanged, this, &PDFProgramController::onDrawSpaceChanged);
    // Scrolling changes the page the document would reopen at.
    connect(m_pdfWidget->getVerticalScrollbar(), &QScrollBar::valueChanged, this, &PDFProgramController::scheduleSessionSettingsWrite);
    connect(proxy, &pdf::PDFDrawWidgetProxy::drawSpaceChanged, this, &PDFProgramController::scheduleSessionSettingsWrite);
    connect(m_pdfWidget, &pdf::PDFWidget::sceneActivityChanged, this, &PDFProgramController::updateUndoRedoActions);
    connect(proxy, &pdf::PDFDrawWidgetProxy::pageLayoutChanged, this, &PDFProgramController::onPageLayoutChanged);
    if (QWidget* drawWidget = proxy->getDrawWidget())
    {
        // The controller has to see the resizes of the drawing area itself, as it repeats a chosen
        // fit after each of them.
        drawWidget->installEventFilter(this);
    }
    // Queued, so the status bar is updated from the event loop and not from inside the code that
    // reports the error.
    connect(m_pdfWidget, &pdf::PDFWidget::pageRenderingErrorsChanged, this, &PDFProgramController::onPageRenderingErrorsChanged, Qt::QueuedConnection);
    // Connected after the settings were first read, so that reading does not reach the slot;
    // finishInitialization calls it once by hand.
    connect(m_settings, &PDFViewerSettings::settingsChanged, this, &PDFProgramController::onViewerSettingsChanged);
    connect(m_CMSManager, &pdf::PDFCMSManager::colorManagementSystemChanged, this, &PDFProgramController::onColorManagementSystemChanged);

    if (features.testFlag(TextToSpeech))
    {
        m_textToSpeech = new PDFTextToSpeech(this);
        m_textToSpeech->setProxy(proxy);
        m_textToSpeech->setSettings(m_settings);
    }

    // Created without a feature flag and before the form manager, which is linked to the
    // annotation manager as soon as it exists.
    initializeAnnotationManager();
    initializeBookmarkManager();

    if (features.testFlag(Forms))
    {
        // Forms, tools, undo and speech are optional: without their flag the pointer stays null,
        // and the methods that use it test for that.
        initializeFormManager();
    }

    if (features.testFlag(Tools))
    {
        initializeToolManager();
    }

    if (features.testFlag(UndoRedo))
    {
        m_undoRedoManager = new PDFUndoRedoManager(this);
        connect(m_undoRedoManager, &PDFUndoRedoManager::undoRedoStateChanged, this, &PDFProgramController::updateUndoRedoActions);
        connect(m_undoRedoManager, &PDFUndoRedoManager::documentChangeRequest, this, &PDFProgramController::onDocumentUndoRedo);
        if (QAction* action = m_actionManager ? m_actionManager->getAction(PDFActionManager::Undo) : nullptr)
        {
            connect(action, &QAction::triggered, m_undoRedoManager, &PDFUndoRedoManager::doUndo);
        }
        if (QAction* action = m_actionManager ? m_actionManager->getAction(PDFActionManager::Redo) : nullptr)
        {
            connect(action, &QAction::triggered, m_undoRedoManager, &PDFUndoRedoManager::doRedo);
        }
        // Passes on the step limits now; later changes of them need another call of this method.
        updateUndoRedoSettings();
    }

    if (features.testFlag(Plugins))
    {
        loadPlugins();
    }
}

// The manager is a child of the controller, yet the destructor deletes it by hand, because the
// order of destruction matters. Its edits enter the common change path through onDocumentModified.
void PDFProgramController::initializeAnnotationManager()
{
    m_annotationManager = new pdf::PDFWidgetAnnotationManager(m_pdfWidget->getDrawWidgetProxy(), this);
    connect(m_annotationManager, &pdf::PDFWidgetAnnotationManager::actionTriggered, this, &PDFProgramController::onActionTriggered);
    connect(m_annotationManager, &pdf::PDFWidgetAnnotationManager::documentModified, this, &PDFProgramController::onDocumentModified);
    m_pdfWidget->setAnnotationManager(m_annotationManager);
}

// The form and annotation managers are linked in both directions and both are known to the widget,
// so the annotation manager must exist already. The destructor takes them apart in the reverse
// order.
void PDFProgramController::initializeFormManager()
{
    m_formManager = new pdf::PDFWidgetFormManager(m_pdfWidget->getDrawWidgetProxy(), this);
    m_formManager->setAnnotationManager(m_annotationManager);
    // The settings keep the engine's flag values.
    m_formManager->setAppearanceFlags(pdf::PDFFormManager::FormAppearanceFlags(int(m_settings->getSettings().formAppearanceFlags)));
    m_annotationManager->setFormManager(m_formManager);
    m_pdfWidget->setFormManager(m_formManager);
    connect(m_formManager, &pdf::PDFWidgetFormManager::actionTriggered, this, &PDFProgramController::onActionTriggered);
    connect(m_formManager, &pdf::PDFWidgetFormManager::documentModified, this, &PDFProgramController::onDocumentModified);
}

// Needs the action table after initActions: a group that does not exist yet is null here, and its
// tools would then not be created at all.
void PDFProgramController::initializeToolManager()
{
    auto action = [this](PDFActionManager::Action type) { return m_actionManager ? m_actionManager->getAction(type) : nullptr; };

    // Slots the window left empty are passed on as null.
    pdf::PDFToolManager::Actions actions;
    actions.findPrevAction = action(PDFActionManager::FindPrevious);
    actions.findNextAction = action(PDFActionManager::FindNext);
    actions.selectTextToolAction = action(PDFActionManager::SelectText);
    actions.selectTableToolAction = action(PDFActionManager::SelectTable);
    actions.selectAllAction = action(PDFActionManager::SelectTextAll);
    actions.deselectAction = action(PDFActionManager::DeselectText);
    actions.copyTextAction = action(PDFActionManager::CopyText);
    actions.magnifierAction = action(PDFActionManager::Magnifier);
    actions.screenshotToolAction = action(PDFActionManager::Screenshot);
    actions.extractImageAction = action(PDFActionManager::ExtractImage);

    m_toolManager = new pdf::PDFToolManager(m_pdfWidget->getDrawWidgetProxy(), actions, this, m_mainWindow);
    m_pdfWidget->setToolManager(m_toolManager);
    // The magnifier comes into being with the tool manager, so its size and zoom can be set only
    // from here on.
    updateMagnifierToolSettings();
    connect(m_toolManager, &pdf::PDFToolManager::documentModified, this, &PDFProgramController::onDocumentModified);

    // The annotation tools; their edits come back through the tool manager.
    pdf::PDFDrawWidgetProxy* proxy = m_pdfWidget->getDrawWidgetProxy();
    auto group = [this](PDFActionManager::ActionGroup type) { return m_actionManager ? m_actionManager->getActionGroup(type) : nullptr; };
    using LineType = pdf::PDFCreateLineTypeTool::Type;
    // Here and below a tool is made only when its action or group exists. The tool manager is the
    // parent and owns it, which is why no pointer is kept.
    if (QActionGroup* notes = group(PDFActionManager::StickyNoteGroup))
        new pdf::PDFCreateStickyNoteTool(proxy, m_toolManager, notes, m_toolManager);
    if (QActionGroup* markup = group(PDFActionManager::TextHighlightGroup))
        new pdf::PDFCreateHighlightTextTool(proxy, m_toolManager, markup, m_toolManager);
    if (QActionGroup* stamps = group(PDFActionManager::StampGroup))
        new pdf::PDFCreateStampTool(proxy, m_toolManager, stamps, m_toolManager);
    // Five commands share one tool class; the pair decides which shape an instance draws.
    const std::pair<PDFActionManager::Action, LineType> lineTools[] = { { PDFActionManager::CreateStraightLine, LineType::Line },
                                                                        { PDFActionManager::CreatePolyline, LineType::PolyLine },
                                                                        { PDFActionManager::CreateRectangle, LineType::Rectangle },
                                                                        { PDFActionManager::CreatePolygon, LineType::Polygon },
                                                                        { PDFActionManager::CreateArrow, LineType::Arrow } };
    for (const auto& [type, lineType] : lineTools)
    {
        if (QAction* lineAction = action(type))
            new pdf::PDFCreateLineTypeTool(proxy, m_toolManager, lineType, lineAction, m_toolManager);
    }
    if (QAction* ellipse = action(PDFActionManager::CreateEllipse))
        new pdf::PDFCreateEllipseTool(proxy, m_toolManager, ellipse, m_toolManager);
    if (QAction* freehand = action(PDFActionManager::CreateFreehandCurve))
        new pdf::PDFCreateFreehandCurveTool(proxy, m_toolManager, freehand, m_toolManager);
    if (QAction* freeText = action(PDFActionManager::InlineText))
        new pdf::PDFCreateFreeTextTool(proxy, m_toolManager, freeText, m_toolManager);
    if (QAction* deleteAnnotation = action(PDFActionManager::DeleteAnnotation))
        new pdf::PDFDeleteAnnotationTool(proxy, m_toolManager, deleteAnnotation, m_toolManager);
    if (QAction* hyperlink = action(PDFActionManager::CreateHyperlink))
        new pdf::PDFCreateHyperlinkTool(proxy, m_toolManager, hyperlink, m_toolManager);
    if (QActionGroup* links = group(PDFActionManager::HyperlinkToThisPDFGroup))
        new pdf::PDFCreateInDocumentHyperlinkTool(proxy, m_toolManager, links, m_toolManager);
    if (QAction* pageNumbers = action(PDFActionManager::InsertPageNumbers))
        new pdf::PDFCreateInsertPageNumbersTool(proxy, m_toolManager, pageNumbers, m_toolManager);
    if (QAction* addText = action(PDFActionManager::AddText))
        new pdf::PDFTarnAddTextTool(proxy, m_toolManager, addText, m_toolManager);
}

void PDFProgramController::initializeBookmarkManager()
{
    m_bookmarkManager = new PDFBookmarkManager(this);
    connect(m_bookmarkManager, &PDFBookmarkManager::bookmarkActivated, this, &PDFProgramController::onBookmarkActivated);
    // The settings were read before, so the manager and the check mark of the menu entry start
    // with the stored choice.
    updateBookmarkSettings();
}

// Works in two passes. The first goes through the libraries, rejects unsuitable ones, decides
// which plug-ins are switched on and collects their instances in m_loadedPlugins. The second takes
// them in order of their names and gives each its surroundings, its menu and its tool bar. The
// lists in the settings are brought up to date in between.
void PDFProgramController::loadPlugins()
{
    // Resolved from the folder of the executable, not from the working directory, so the way the
    // program is started makes no difference.
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/vantor"));
    const QStringList entries = folder.entryList(QStringList{ QStringLiteral("*.so") });

    QSettings settings = pdf::PDFSettings::openStore();
    settings.beginGroup("Plugins");
    // A stored list replaces the built-in names completely; the two are not merged.
    const QStringList knownPlugins = settings.contains("KnownPlugins") ? readStringList(settings, "KnownPlugins") : builtInKnownPlugins();

    // A library that is not a plug-in of ours never stops the start; the log says why it was left out.
    auto skip = [](const QString& path, const QString& reason) {
        qCWarning(lcPlugins).noquote() << QStringLiteral("Plug-in library %1 skipped: %2").arg(path, reason);
    };

    QStringList loadedNames;
    bool enabledPluginsChanged = false;
    for (const QString& entry : entries)
    {
        const QString path = folder.absoluteFilePath(entry);
        QPluginLoader loader(path);
        if (!loader.load())
        {
            skip(path, loader.errorString());
            continue;
        }

        const QJsonObject metaData = loader.metaData();
        pdf::PDFPluginInfo info = pdf::PDFPluginInfo::loadFromJson(&metaData);
        info.pluginFile = entry;
        info.pluginFileWithPath = path;

        QString problem;
        // The checks run from the general to the particular and the first one that fails gives the
        // reason. Of two plug-ins with one name, the one met first in the folder is kept.
        if (!info.hasPluginInterfaceId())
        {
            problem = QStringLiteral("its interface id \"%1\" is not that of a plug-in of this program").arg(info.interfaceId);
        }
        else if (info.name.isEmpty())
        {
            problem = QStringLiteral("its metadata give no plug-in name");
        }
        else if (loadedNames.contains(info.name))
        {
            // Two plug-ins of one name would share their settings, menus and tool bars.
            problem = QStringLiteral("a plug-in named \"%1\" was loaded already").arg(info.name);
        }
        if (!problem.isEmpty())
        {
            skip(path, problem);
            // The library was loaded to be examined; a rejected one is released again, here as
            // well as when the plug-in is switched off.
            loader.unload();
            continue;
        }

        // Recorded before it is known whether the plug-in is switched on, so m_plugins also lists
        // the ones that are off, while m_loadedPlugins holds only the running ones.
        m_plugins.push_back(info);
        loadedNames << info.name;

        // A plug-in seen for the first time is switched on, unless its name
        // was known already (switched off earlier, or one of the built-in names).
        if (!m_enabledPluginsNotStored && !knownPlugins.contains(info.name) && !m_enabledPlugins.contains(info.name))
        {
            // With A enabled and A and B known, a new C is switched on here, while B stays off
            // because its name is not new.
            m_enabledPlugins << info.name;
            enabledPluginsChanged = true;
        }

        bool isEnabled = m_enabledPlugins.contains(info.name);
        if (m_enabledPluginsNotStored)
        {
            // The first start: every plug-in is switched on.
            m_enabledPlugins << info.name;
            isEnabled = true;
        }
        if (!isEnabled)
        {
            loader.unload();
            continue;
        }

        QObject* instance = loader.instance();
        if (pdf::PDFPlugin* plugin = qobject_cast<pdf::PDFPlugin*>(instance))
        {
            // The description stays with the instance, since the name is needed later for sorting
            // and for the tool bar.
            m_loadedPlugins.emplace_back(info, plugin);
        }
        else
        {
            // No instance at all is a failure of the loader, which can explain it; an instance of
            // another type needs a reason of our own.
            skip(path, instance ? QStringLiteral("its root object is not a plug-in") : loader.errorString());
        }
        // The library stays loaded when the loader goes.
    }
    // With no plug-in found the list is still nobody's choice; storing it
    // empty at close would switch off the known plug-ins at the next start.
    if (!loadedNames.isEmpty())
    {
        m_enabledPluginsNotStored = false;
    }

    // Names are only added. A plug-in that is removed and later installed again therefore still
    // counts as known and is not switched on against an earlier choice.
    QStringList known = knownPlugins;
    for (const QString& name : std::as_const(loadedNames))
    {
        if (!known.contains(name))
        {
            known << name;
        }
    }
    settings.setValue("KnownPlugins", known);
    // Without a stored list, the whole list is written when the window closes.
    if (enabledPluginsChanged && settings.contains("EnabledPlugins"))
    {
        settings.setValue("EnabledPlugins", m_enabledPlugins);
    }
    settings.endGroup();

    // Sorting by the name in the metadata makes the order of menus and tool bars independent of
    // the library file names.
    std::stable_sort(m_loadedPlugins.begin(), m_loadedPlugins.end(), [](const auto& left, const auto& right) { return left.first.name < right.first.name; });

    bool isFirstToolbar = true;
    for (const auto& [info, plugin] : m_loadedPlugins)
    {
        // Interface, widget and colour management are handed over before the actions are asked
        // for, so a plug-in can rely on them when it builds its actions.
        plugin->setDataExchangeInterface(this);
        plugin->setWidget(m_pdfWidget);
        plugin->setCMSManager(m_CMSManager);

        const std::vector<QAction*> actions = plugin->getActions();
        const std::vector<QAction*> toolbarActions = plugin->getToolbarActions();
        // A plug-in without menu actions gets neither a menu nor a tool bar, even if it reports
        // tool bar actions.
        if (actions.empty())
        {
            continue;
        }

        QToolBar* toolbar = nullptr;
        if (!toolbarActions.empty() && m_mainWindow)
        {
            // The plug-ins' tool bars start one row of their own below the window's.
            if (isFirstToolbar)
            {
                m_mainWindow->addToolBarBreak(Qt::TopToolBarArea);
                isFirstToolbar = false;
            }
            toolbar = m_mainWindow->addToolBar(info.name);
            // The main window saves and restores its layout by object name. The name must
            // therefore stay the same between starts and be set before finishInitialization
            // restores the window state.
            toolbar->setObjectName(QStringLiteral("Plugin_Toolbar_%1").arg(info.name));
            if (m_mainWindowInterface)
            {
                m_mainWindowInterface->adjustToolbar(toolbar);
            }
        }

        QMenu* menu = m_mainWindowInterface ? m_mainWindowInterface->addToolMenu(plugin->getPluginMenuName(), plugin->getPluginMenuLocation()) : nullptr;
        for (QAction* action : actions)
        {
            // A null in the list stands for a separator; the tool bar list below follows the same
            // convention.
            if (!action)
            {
                if (menu)
                {
                    menu->addSeparator();
                }
                continue;
            }
            // In the action table the action gets its stored shortcut and the look of all actions.
            if (m_actionManager)
            {
                // Happens even when there is no menu, so the action can still be reached by its
                // shortcut or the quick find box.
                m_actionManager->addAdditionalAction(action);
            }
            if (menu)
            {
                menu->addAction(action);
            }
        }

        if (toolbar)
        {
            for (QAction* action : toolbarActions)
            {
                if (action)
                {
                    toolbar->addAction(action);
                }
                else
                {
                    toolbar->addSeparator();
                }
            }
        }
    }
}

// Does nothing until the tool manager exists. The size is scaled to the resolution of the window's
// screen, so it looks alike on dense displays; the zoom is a plain factor and is not scaled.
void PDFProgramController::updateMagnifierToolSettings()
{
    if (!m_toolManager)
    {
        return;
    }

    if (pdf::PDFMagnifierTool* magnifier = m_toolManager->getMagnifierTool())
    {
        const PDFViewerSettings::Settings& settings = m_settings->getSettings();
        magnifier->setMagnifierSize(pdf::PDFWidgetUtils::scaleDPI_x(m_mainWindow, settings.magnifierSize));
        magnifier->setMagnifierZoom(settings.magnifierZoom);
    }
}

void PDFProgramController::updateUndoRedoSettings()
{
    if (!m_undoRedoManager)
    {
        return;
    }

    const PDFViewerSettings::Settings& settings = m_settings->getSettings();
    // Clamped before the cast: a stored -1 turned into an unsigned size would become an enormous
    // limit, whereas now it gives 0 steps.
    m_undoRedoManager->setMaximumSteps(size_t(qMax(0, settings.maximumUndoSteps)), size_t(qMax(0, settings.maximumRedoSteps)));
}

void PDFProgramController::updateBookmarkSettings()
{
    const bool generateAutomatically = m_settings->getSettings().autoGenerateBookmarks;
    if (m_bookmarkManager)
    {
        m_bookmarkManager->setGenerateBookmarksAutomatically(generateAutomatically);
    }
    if (QAction* action = m_actionManager ? m_actionManager->getAction(PDFActionManager::BookmarkAutoGenerate) : nullptr)
    {
        // setChecked does not emit triggered, the signal the command is connected to, so bringing
        // the mark up to date does not run the command again.
        action->setChecked(generateAutomatically);
    }
}

// To be called after initialize, once the window has its menus and tool bars. Restoring the window
// state finds only tool bars that exist, and stored shortcuts reach only actions already
// registered, those of the plug-ins included.
void PDFProgramController::finishInitialization()
{
    readSettings(SettingFlags(WindowSettings | ActionSettings));
    if (m_mainWindow)
    {
        // Moves, resizes and state changes of the window are seen through this filter and lead to
        // a delayed write of the session.
        m_mainWindow->installEventFilter(this);
    }
    if (m_textToSpeech)
    {
        m_textToSpeech->setSettings(m_settings);
    }
    updatePageLayoutActions();
    if (m_mainWindowInterface)
    {
        m_mainWindowInterface->updateUI(true);
    }
    // The first reading of the settings came before the signal was connected, so the widget and
    // the annotation manager receive features, author and scrolling options only through this
    // call.
    onViewerSettingsChanged();
    updateActionsAvailability();
}

// Lists the actions registered up to now, so the plug-ins should be loaded before. The box is
// remembered even without an action manager, and a null clears it.
void PDFProgramController::initActionComboBox(PDFActionComboBox* comboBox)
{
    m_actionComboBox = comboBox;
    if (!comboBox || !m_actionManager)
    {
        return;
    }

    // One repaint after all actions instead of one per action.
    const bool updatesEnabled = comboBox->updatesEnabled();
    comboBox->setUpdatesEnabled(false);
    for (QAction* action : m_actionManager->getActions())
    {
        comboBox->addQuickFindAction(action);
    }
    comboBox->setUpdatesEnabled(updatesEnabled);
}

bool PDFProgramController::isReadingTaskRunning() const
{
    // Until its result is handled: a task that has just ended on its thread
    // has not installed the document yet.
    return m_futureWatcher != nullptr;
}

// Saving always blocks the closing. A reading task blocks it only while m_isBusy is set as well.
bool PDFProgramController::canClose() const
{
    if (m_isSaving)
    {
        return false;
    }
    if (isReadingTaskRunning())
    {
        return !m_isBusy;
    }
    return true;
}

// Every change of the document ends here and is passed on from here to the managers, the widget,
// the window and the plug-ins. The caller must have set m_pdfDocument before, because the title
// and the availability of the commands are taken from that member and not from the parameter. The
// parameter is a copy, since the layer state is added to it on the way.
void PDFProgramController::setDocument(pdf::PDFModifiedDocument document, std::vector<pdf::PDFSignatureVerificationResult> signatureVerificationResult,
                                       bool isCurrentSaved)
{
    if (document.hasReset())
    {
        if (m_optionalContentActivity)
        {
            // Receivers may still hold it until the new document reaches them.
            m_optionalContentActivity->deleteLater();
            m_optionalContentActivity = nullptr;
        }

        if (document.getDocument())
        {
            // A document that replaces another starts with fresh layer states. Without a document
            // the pointer stays null, and the receivers get that null.
            m_optionalContentActivity = new pdf::PDFOptionalContentActivity(document.getDocument(), pdf::OCUsage::View, this);
        }

        // The recorded steps lead back to states of the previous document. A change that asks to
        // keep the history is exempt.
        if (m_undoRedoManager && !document.hasPreserveUndoRedo())
        {
            m_undoRedoManager->clear();
        }
    }
    else if (m_optionalContentActivity)
    {
        // An edit keeps the activity object, and with it the layers the user has switched; only
        // the document behind it is exchanged.
        m_optionalContentActivity->setDocument(document.getDocument());
    }

    // Must come before the distribution below, because all receivers are given this one object and
    // have to share the same layer state.
    document.setOptionalContentActivity(m_optionalContentActivity);

    // The managers receive the document before the widget that holds them, so the widget does not
    // meet a manager still working on the previous document.
    if (m_annotationManager)
    {
        m_annotationManager->setDocument(document);
    }
    if (m_bookmarkManager)
    {
        m_bookmarkManager->setDocument(document);
    }
    if (m_formManager)
    {
        m_formManager->setDocument(document);
    }
    if (m_toolManager)
    {
        m_toolManager->setDocument(document);
    }
    if (m_textToSpeech)
    {
        m_textToSpeech->setDocument(document);
    }
    if (m_undoRedoManager)
    {
        // Has to precede updateTitle, which takes the star for unsaved changes from this state.
        m_undoRedoManager->setIsCurrentSaved(isCurrentSaved);
    }

    m_signatures = signatureVerificationResult;
    if (m_pdfWidget)
    {
        m_pdfWidget->setDocument(document, signatureVerificationResult);
        // Other pages ask for another zoom to fit.
        scheduleFitReapply();
    }
    if (m_fullscreenWidget)
    {
        m_fullscreenWidget->setDocument(document, signatureVerificationResult);
    }

    if (m_mainWindowInterface)
    {
        m_mainWindowInterface->setDocument(document);
    }
    // Receives the bare document, which is null when the last one was closed.
    m_CMSManager->setDocument(document.getDocument());
    updateTitle();
    if (m_mainWindowInterface)
    {
        m_mainWindowInterface->updateUI(true);
    }
    // The plug-ins come after the widget and the window, so whatever they ask of either already
    // belongs to the new document.
    for (const auto& [info, plugin] : m_loadedPlugins)
    {
        plugin->setDocument(document);
    }

    const pdf::PDFDocument* installed = document.getDocument();
    // True for a newly opened document only. An edit or an undo keeps the layout the user is
    // working with and does not run the open action again.
    if (installed && document.hasReset() && !document.hasPreserveView())
    {
        QSettings settings = pdf::PDFSettings::openStore();
        settings.beginGroup("PageLayoutPerDocumentSettings");

        const pdf::PDFCatalog* catalog = installed->getCatalog();
        const QString defaultText = convertPageLayoutToString(catalog->getPageLayout());
        QString text = defaultText;
        if (!m_fileInfo.absoluteFilePath.isEmpty() && isRememberingDocuments())
        {
            // The layout the user left the document in, found by its absolute path, goes before
            // the one the catalog asks for. A document without a file, or one opened while
            // remembering is off, keeps the catalog's.
            text = settings.value(m_fileInfo.absoluteFilePath, defaultText).toString();
        }
        settings.endGroup();

        pdf::PageLayout pageLayout = convertStringToPageLayout(text, catalog->getPageLayout());
        if (pageLayout == pdf::PageLayout::SinglePage)
        {
            // Applies to a stored layout and to the catalog's alike. Single page is also what the
            // PDF format assumes when the catalog names none, so most plain documents would
            // otherwise open without continuous scrolling.
            pageLayout = pdf::PageLayout::OneColumn;
        }
        setPageLayout(pageLayout);
        updatePageLayoutActions();

        // Comes after the layout, because the action may move the view, and setting the layout
        // afterwards could undo that.
        if (pdf::PDFActionPtr openAction = pdf::PDFAction::parseOpenAction(&installed->getStorage(), catalog->getOpenAction()))
        {
            onActionTriggered(openAction.data());
        }
    }

    updateActionsAvailability();
}

// The entry for edits by forms, annotations and tools: it records an undo step, replaces the
// current document and distributes it as unsaved.
void PDFProgramController::onDocumentModified(pdf::PDFModifiedDocument document)
{
    // The earlier value is kept for nested calls: an edit that triggers another one leaves the
    // flag set until the outermost call returns.
    const bool wasInProgress = m_isDocumentModificationInProgress;
    m_isDocumentModificationInProgress = true;
    auto restore = qScopeGuard([this, wasInProgress]() {
        m_isDocumentModificationInProgress = wasInProgress;
        // The installed document's open action or page layout may have moved or zoomed the view.
        if (!wasInProgress && std::exchange(m_isDrawSpaceChangePending, false))
        {
            // Several changes of the view during one edit are gathered into this single call, made
            // when the document has been passed on everywhere.
            onDrawSpaceChanged();
        }
    });

    if (m_undoRedoManager && m_pdfDocument)
    {
        // Must run before m_pdfDocument is replaced, since a step needs both the old and the new
        // state. The first document has no state before it and gets no step.
        m_undoRedoManager->createUndo(document, m_pdfDocument);
    }
    // A document a plug-in makes while none is open gets a tab of its own.
    if (!m_pdfDocument && m_documentTabs.empty())
    {
        prepareNewDocumentTab();
    }

    // Set before setDocument, which reads the member for the title and the commands.
    m_pdfDocument = document.getDocumentPointer();
    document.setOptionalContentActivity(m_optionalContentActivity);
    // No verification results are passed, as the earlier ones were made for the document before
    // the edit; false marks the new state as unsaved.
    setDocument(document, {}, false);
}

// Like onDocumentModified but without recording a step, as otherwise each undo would itself become
// something to undo. The manager is not tested for null because only its own signal leads here.
void PDFProgramController::onDocumentUndoRedo(pdf::PDFModifiedDocument document)
{
    m_pdfDocument = document.getDocumentPointer();
    document.setOptionalContentActivity(m_optionalContentActivity);
    // The history knows whether this step reached the saved state.
    setDocument(document, {}, m_undoRedoManager->isCurrentSaved());
}

// The name is the title from the document, else the file name, else "Untitled", followed by the
// marks. A protected document titled Report with unsaved changes gives "Report* (Protected)", then
// a dash and the program's name.
void PDFProgramController::updateTitle()
{
    if (m_mainWindow)
    {
        if (!m_pdfDocument)
        {
            m_mainWindow->setWindowTitle(QGuiApplication::applicationDisplayName());
        }
        else
        {
            QString name = m_pdfDocument->getInfo()->title;
            if (name.isEmpty())
            {
                name = m_fileInfo.fileName;
            }
            if (name.isEmpty())
            {
                name = tr("Untitled");
            }

            if (m_undoRedoManager && !m_undoRedoManager->isCurrentSaved())
            {
                name += QLatin1String("*");
            }
            if (pdf::PDFTarnPermissions::getProtectionSummary(m_pdfDocument.data()).isProtected)
            {
                name += tr(" (Protected)");
            }

            m_mainWindow->setWindowTitle(tr("%1 - %2").arg(name, QGuiApplication::applicationDisplayName()));
        }
    }

    // Emitted even without a main window, so that whatever shows the tabs follows the star and the
    // name.
    emit documentTabsChanged();
}

// Derives the state of the commands from the document, its permissions and whether a task is
// running. It has to be called again whenever one of these changes, as nothing here observes them.
void PDFProgramController::updateActionsAvailability()
{
    const bool isIdle = !isReadingTaskRunning() && !m_isBusy;
    const pdf::PDFDocument* document = m_pdfDocument.data();
    const bool hasDocument = document != nullptr;
    const bool isOpenIdle = hasDocument && isIdle;

    bool mayPrint = false;
    if (isOpenIdle)
    {
        const pdf::PDFSecurityHandler* securityHandler = document->getStorage().getSecurityHandler();
        // A document without a security handler is not restricted. Otherwise either of the two
        // permission bits is enough.
        mayPrint = !securityHandler || securityHandler->isAllowed(uint32_t(0x0004)) || securityHandler->isAllowed(uint32_t(0x0800));
    }
    const bool mayAssemble = hasDocument && pdf::PDFTarnPermissions::canAssemblePages(document) && isIdle;
    const bool mayModify = hasDocument && pdf::PDFTarnPermissions::canModifyContent(document) && isIdle;
    const bool mayChangeSecurity = isOpenIdle && pdf::PDFTarnPermissions::canChangeSecurity(document);
    const bool mayUnlock = isOpenIdle && pdf::PDFTarnPermissions::getProtectionSummary(document).canBeUnlocked;

    if (m_actionManager)
    {
        PDFActionManager* actions = m_actionManager;
        for (PDFActionManager::Action type : { PDFActionManager::Open, PDFActionManager::Quit, PDFActionManager::Options,
                                               PDFActionManager::ResetToFactorySettings, PDFActionManager::About })
        {
            // These commands need no document and are held back only by a running task.
            actions->setEnabled(type, isIdle);
        }
        actions->setEnabled(PDFActionManager::Close, isOpenIdle);
        for (PDFActionManager::Action type :
             { PDFActionManager::FitPage, PDFActionManager::FitWidth, PDFActionManager::FitHeight, PDFActionManager::RenderingErrors })
        {
            actions->setEnabled(type, isOpenIdle);
        }
        // Moving about, zooming and turning need pages.
        for (PDFActionManager::Action type :
             { PDFActionManager::ZoomIn, PDFActionManager::ZoomOut, PDFActionManager::RotateRight, PDFActionManager::RotateLeft,
               PDFActionManager::GoToDocumentStart, PDFActionManager::GoToDocumentEnd, PDFActionManager::GoToNextPage,
               PDFActionManager::GoToPreviousPage, PDFActionManager::GoToNextLine, PDFActionManager::GoToPreviousLine,
               PDFActionManager::BookmarkPage })
        {
            actions->setEnabled(type, isOpenIdle);
        }
        actions->setEnabled(PDFActionManager::Find, isOpenIdle);
        actions->setEnabled(PDFActionManager::Print, mayPrint);
        // Pages turned into images could be printed elsewhere, so this command follows the print
        // permission.
        actions->setEnabled(PDFActionManager::RenderToImages, mayPrint);
        for (PDFActionManager::Action type : { PDFActionManager::Optimize, PDFActionManager::OptimizeImages, PDFActionManager::Sanitize,
                                               PDFActionManager::RemoveExternalLinks })
        {
            actions->setEnabled(type, mayModify);
        }
        actions->setEnabled(PDFActionManager::PageGeometry, mayAssemble);
        actions->setEnabled(PDFActionManager::CreateBitonalDocument, mayModify);
        actions->setEnabled(PDFActionManager::Encryption, mayChangeSecurity);
        actions->setEnabled(PDFActionManager::UnlockPermissions, mayUnlock);
        actions->setEnabled(PDFActionManager::Save, isOpenIdle);
        actions->setEnabled(PDFActionManager::SaveAs, isOpenIdle);
        // Needs a document but not an idle program, unlike Save and the commands before it.
        actions->setEnabled(PDFActionManager::Properties, hasDocument);
        actions->setEnabled(PDFActionManager::SendByEMail, hasDocument);
        actions->setEnabled(PDFActionManager::FullscreenMode, isOpenIdle);
    }

    // A disabled window disables its dialogs too: the one that runs the task keeps its Stop.
    if (m_mainWindow)
    {
        m_mainWindow->setEnabled(isIdle || m_isBusyInModalDialog);
    }

    // Undo and redo depend on the same idle state and also on the history and the active scenes,
    // so they have a method of their own, which signals of those two call directly.
    updateUndoRedoActions();
}

void PDFProgramController::updateUndoRedoActions()
{
    if (!m_actionManager)
    {
        return;
    }

    if (!m_undoRedoManager)
    {
        m_actionManager->setEnabled(PDFActionManager::Undo, false);
        m_actionManager->setEnabled(PDFActionManager::Redo, false);
        return;
    }

    // An active scene in the widget blocks both commands; sceneActivityChanged calls this method
    // again when that changes. Otherwise a step could replace the document in the middle of an
    // interaction.
    const bool isBlocked = (m_pdfWidget && m_pdfWidget->isAnySceneActive()) || isReadingTaskRunning() || m_isBusy;
    m_actionManager->setEnabled(PDFActionManager::Undo, !isBlocked && !m_undoRedoManager->isUndoEmpty());
    m_actionManager->setEnabled(PDFActionManager::Redo, !isBlocked && !m_undoRedoManager->isRedoEmpty());
}

// The flags choose the sections. initialize reads what the widget and the plug-ins are built from,
// finishInitialization reads the window layout and the shortcuts once tool bars and actions exist.
void PDFProgramController::readSettings(SettingFlags flags)
{
    QSettings settings = pdf::PDFSettings::openStore();

    if (flags.testFlag(WindowSettings) && m_mainWindow)
    {
        const QByteArray geometry = settings.value("geometry", QByteArray()).toByteArray();
        // restoreGeometry returns false for data it cannot use, so a damaged entry is treated like
        // a first start.
        if (geometry.isEmpty() || !m_mainWindow->restoreGeometry(geometry))
        {
            // First start (or a geometry that cannot be restored): half the
            // screen, in its middle.
            if (const QScreen* screen = QGuiApplication::primaryScreen())
            {
                const QRect availableGeometry = screen->availableGeometry();
                // An available area of 1920 by 1040 gives a window of 960 by 520; the task bar is
                // not part of that area.
                QRect windowRect(0, 0, availableGeometry.width() / 2, availableGeometry.height() / 2);
                windowRect.moveCenter(availableGeometry.center());
                m_mainWindow->setGeometry(windowRect);
            }
        }

        const QByteArray state = settings.value("windowState", QByteArray()).toByteArray();
        if (!state.isEmpty())
        {
            // The 0 is the version of the layout. It must equal the one given to saveState,
            // otherwise the state is refused.
            m_mainWindow->restoreState(state, 0);
        }
    }

    if (flags.testFlag(GeneralSettings))
    {
        m_settings->readSettings(settings, pdf::PDFCMSManager::getDefaultSettings());
        m_CMSManager->setSettings(m_settings->getColorManagementSystemSettings());
        // During initialize neither the speech nor the form manager exists yet; they receive their
        // settings when they are created. The tests matter when the general settings are read
        // again later.
        if (m_textToSpeech)
        {
            m_textToSpeech->setSettings(m_settings);
        }
        if (m_formManager)
        {
            m_formManager->setAppearanceFlags(pdf::PDFFormManager::FormAppearanceFlags(int(m_settings->getSettings().formAppearanceFlags)));
        }
        updateBookmarkSettings();
    }

    if (flags.testFlag(PluginsSettings))
    {
        settings.beginGroup("Plugins");
        // Tells a list that was never stored from one the user has emptied. Both read as empty,
        // but the first switches every plug-in on and the second leaves them off.
        m_enabledPluginsNotStored = !settings.contains("EnabledPlugins");
        m_enabledPlugins = readStringList(settings, "EnabledPlugins");
        settings.endGroup();
    }

    if (flags.testFlag(ActionSettings) && m_actionManager)
    {
        settings.beginGroup("Actions");
        for (QAction* action : m_actionManager->getActions())
        {
            const QString name = action->objectName();
            // Without an object name there is no key to look for, and without an entry the default
            // from initActions stays.
            if (name.isEmpty() || !settings.contains(name))
            {
                continue;
            }
            // An empty text is a shortcut the user removed.
            const QString fallback = action->shortcut().toString(QKeySequence::PortableText);
            const QString text = readString(settings, name, fallback);
            // The portable form does not depend on platform or language. writeSettings has to use
            // the same form, or stored shortcuts would not be read back correctly.
            action->setShortcut(QKeySequence::fromString(text, QKeySequence::PortableText));
        }
        settings.endGroup();
    }

    if (flags.testFlag(RecentFileSettings) && m_recentFileManager)
    {
        settings.beginGroup("RecentFiles");
        // The limit comes before the list, so that the list is taken in under the stored limit and
        // not the default one.
        m_recentFileManager->setRecentFilesLimit(readInt(settings, "MaximumRecentFilesCount", PDFRecentFileManager::DefaultRecentFilesLimit));
        m_recentFileManager->setRecentFiles(readStringList(settings, "RecentFileList"));
        settings.endGroup();
    }

    // The user's trusted certificates are kept by the engine's store, in a file of its own.
    if (flags.testFlag(CertificateSettings))
    {
        m_certificateStore.loadDefaultUserCertificates();
    }
}

// Writes everything, whereas writeSessionSettings writes only what changes while the program is
// used.
void PDFProgramController::writeSettings()
{
    QSettings settings = pdf::PDFSettings::openStore();

    // A window that exists is enough here, even when it is already hidden, unlike in the session
    // write, which asks for a visible one.
    writeWindowAndRecentFileSettings(settings, m_mainWindow != nullptr);

    m_settings->writeSettings(settings);

    if (m_actionManager)
    {
        settings.beginGroup("Actions");
        for (QAction* action : m_actionManager->getActions())
        {
            const QString name = action->objectName();
            if (!name.isEmpty())
            {
                // Written also when empty, so a removed shortcut stays removed.
                settings.setValue(name, action->shortcut().toString(QKeySequence::PortableText));
            }
        }
        settings.endGroup();
    }

    // A list that was never stored and never filled by loading the plug-ins
    // is not a choice of the user: storing it empty would switch off every
    // plug-in already known at the next start.
    if (!m_enabledPluginsNotStored)
    {
        settings.beginGroup("Plugins");
        settings.setValue("EnabledPlugins", m_enabledPlugins);
        settings.endGroup();
    }

    m_certificateStore.saveDefaultUserCertificates();
}

// Read from the store on each call instead of being cached, so a change by
// setDocumentMemorySettings takes effect at once. Without an entry, documents are remembered.
bool PDFProgramController::isRememberingDocuments() const
{
    QSettings settings = pdf::PDFSettings::openStore();
    return readBool(settings, "PDFTarn/rememberDocuments", true);
}

bool PDFProgramController::isReopeningAtLastPage() const
{
    QSettings settings = pdf::PDFSettings::openStore();
    return readBool(settings, "PDFTarn/reopenAtLastPage", true);
}

void PDFProgramController::setDocumentMemorySettings(bool rememberDocuments, bool reopenAtLastPage)
{
    QSettings settings = pdf::PDFSettings::openStore();
    // Stored first, because clearing the recent files below may schedule a session write, and that
    // write asks the store whether documents are remembered.
    settings.setValue("PDFTarn/rememberDocuments", rememberDocuments);
    settings.setValue("PDFTarn/reopenAtLastPage", reopenAtLastPage);

    // Stored pages are of use only while both switches are on, so switching off either one
    // discards them. Removing the group removes the entries of all files in it.
    if (!rememberDocuments || !reopenAtLastPage)
    {
        settings.remove("LastOpenedDocumentPages");
    }

    if (!rememberDocuments)
    {
        // Forgetting documents forgets every trace of them at once, not only
        // at the next close.
        settings.remove("PageLayoutPerDocumentSettings");
        // The list is emptied in the store and in the manager: the store alone would be filled
        // again by the next write, the manager alone would leave the old names on disk until then.
        settings.setValue("RecentFiles/RecentFileList", QStringList());
        if (m_recentFileManager)
        {
            m_recentFileManager->clearRecentFiles();
        }
        const QString directory = documentsFolder();
        // The directory can tell where the last documents were, so it goes back to the standard
        // folder, both in memory and in the store.
        m_settings->setDirectory(directory);
        settings.setValue("ViewerSettings/defaultDirectory", directory);
    }
}

// Keyed by absolute path, so a document without a file is not recorded, and a moved file counts as
// a new one. setDocument reads the value when the document is opened again.
void PDFProgramController::savePageLayoutPerDocument()
{
    if (!m_pdfDocument || !m_pdfWidget || m_fileInfo.absoluteFilePath.isEmpty() || !isRememberingDocuments())
    {
        return;
    }

    const QString layout = convertPageLayoutToString(m_pdfWidget->getDrawWidgetProxy()->getPageLayout());
    // A layout without a name in the table leaves an earlier entry untouched.
    if (layout.isEmpty())
    {
        return;
    }

    QSettings settings = pdf::PDFSettings::openStore();
    settings.beginGroup("PageLayoutPerDocumentSettings");
    settings.setValue(m_fileInfo.absoluteFilePath, layout);
    settings.endGroup();
}

void PDFProgramController::saveDocumentPositionPerDocument()
{
    if (!m_pdfDocument || m_fileInfo.absoluteFilePath.isEmpty())
    {
        return;
    }

    // The page needs both switches, the layout only the first. That is why the call that saves the
    // layout stands outside this block and makes its own test.
    if (m_pdfWidget && isRememberingDocuments() && isReopeningAtLastPage())
    {
        const std::vector<pdf::PDFInteger> currentPages = m_pdfWidget->getDrawWidget()->getCurrentPages();
        if (!currentPages.empty())
        {
            QSettings settings = pdf::PDFSettings::openStore();
            settings.beginGroup("LastOpenedDocumentPages");
            // The first of the pages in view, counted from zero. With none in view the earlier
            // entry is kept.
            settings.setValue(m_fileInfo.absoluteFilePath, int(currentPages.front()));
            settings.endGroup();
        }
    }

    savePageLayoutPerDocument();
}

// Gives -1 when there is no page to return to: nothing stored, a damaged or negative entry, no
// file, or remembering switched off. The same two switches are tested as when the page was
// written.
pdf::PDFInteger PDFProgramController::getLastOpenedDocumentPage(const QString& absoluteFilePath) const
{
    if (absoluteFilePath.isEmpty() || !isRememberingDocuments() || !isReopeningAtLastPage())
    {
        return -1;
    }

    QSettings settings = pdf::PDFSettings::openStore();
    settings.beginGroup("LastOpenedDocumentPages");
    const int page = readInt(settings, absoluteFilePath, -1);
    settings.endGroup();
    return page >= 0 ? page : -1;
}


void PDFProgramController::scheduleSessionSettingsWrite()
{
    // Started once, not restarted: a long scroll is written while it goes on.
    if (!m_sessionSettingsTimer->isActive())
    {
        m_sessionSettingsTimer->start();
    }
}

void PDFProgramController::writeSessionSettings()
{
    // After a reset to factory settings a timer that is still running must not fill the cleared
    // store again.
    if (m_isFactorySettingsBeingRestored)
    {
        return;
    }

    // The current document's page from the view, the other tabs' pages as
    // their tabs keep them.
    saveDocumentPositionPerDocument();

    QSettings settings = pdf::PDFSettings::openStore();
    if (isRememberingDocuments() && isReopeningAtLastPage())
    {
        settings.beginGroup("LastOpenedDocumentPages");
        for (int i = 0; i < int(m_documentTabs.size()); ++i)
        {
            const DocumentTab& tab = m_documentTabs[i];
            // The current tab is left out because its page was just written from the view, and the
            // number kept in the tab may be older. A tab without a document or file has nothing to
            // record.
            if (i != m_currentDocumentTab && tab.document && !tab.fileInfo.absoluteFilePath.isEmpty())
            {
                settings.setValue(tab.fileInfo.absoluteFilePath, int(tab.currentPage));
            }
        }
        settings.endGroup();
    }

    // A window not shown (yet or any more) has no geometry of the user's to keep.
    writeWindowAndRecentFileSettings(settings, m_mainWindow && m_mainWindow->isVisible());
}

// With writeWindow set, m_mainWindow must not be null; both callers derive the flag from the
// window itself. The recent files are written in either case.
void PDFProgramController::writeWindowAndRecentFileSettings(QSettings& settings, bool writeWindow)
{
    if (writeWindow)
    {
        settings.setValue("geometry", m_mainWindow->saveGeometry());
        settings.setValue("windowState", m_mainWindow->saveState(0));
    }

    if (m_recentFileManager)
    {
        settings.beginGroup("RecentFiles");
        settings.setValue("MaximumRecentFilesCount", m_recentFileManager->getRecentFilesLimit());
        // While remembering is off an empty list is written, which also wipes an earlier one; the
        // limit is a preference and is kept.
        settings.setValue("RecentFileList", isRememberingDocuments() ? m_recentFileManager->getRecentFiles() : QStringList());
        settings.endGroup();
    }
}

// Watches the main window and the drawing area without taking anything away: the base class is
// asked for the result, so the events still reach their receivers.
bool PDFProgramController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_mainWindow)
    {
        switch (event->type())
        {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowStateChange:
                scheduleSessionSettingsWrite();
                break;
            default:
                break;
        }
    }
    // The drawing area is watched and not the window, because it also changes size when a side
    // panel is opened or moved while the window keeps its own.
    if (event->type() == QEvent::Resize && m_pdfWidget && watched == m_pdfWidget->getDrawWidgetProxy()->getDrawWidget())
    {
        scheduleFitReapply();
    }
    return QObject::eventFilter(watched, event);
}

QString PDFProgramController::getOriginalFileName() const
{
    return m_fileInfo.originalFileName;
}

// Without a window interface an empty selection is returned, so plug-ins need no test of their
// own.
pdf::PDFTextSelection PDFProgramController::getSelectedText() const
{
    return m_mainWindowInterface ? m_mainWindowInterface->getSelectedText() : pdf::PDFTextSelection();
}

QMainWindow* PDFProgramController::getMainWindow() const
{
    return m_mainWindow;
}

pdf::IPluginDataExchange::VoiceSettings PDFProgramController::getVoiceSettings() const
{
    const PDFViewerSettings::Settings& settings = m_settings->getSettings();
    VoiceSettings voiceSettings;
    // The default folder of the documents, not a folder of voices.
    voiceSettings.directory = m_settings->getDirectory();
    voiceSettings.voice = settings.speechVoice;
    voiceSettings.volume = settings.speechVolume;
    voiceSettings.rate = settings.speechRate;
    voiceSettings.pitch = settings.speechPitch;
    return voiceSettings;
}

// View and navigation -------------------------------------------------------

void PDFProgramController::performProxyOperation(int operation)
{
    // Commands may arrive before the widget exists; they are then ignored.
    if (m_pdfWidget)
    {
        m_pdfWidget->getDrawWidgetProxy()->performOperation(operation);
    }
}

// Zooming does not end a fit mode here. The change of the draw space it causes does:
// onDrawSpaceChanged finds a zoom other than the one the fit produced.
void PDFProgramController::onActionZoomIn() { performProxyOperation(pdf::PDFDrawWidgetProxy::ZoomIn); }
void PDFProgramController::onActionZoomOut() { performProxyOperation(pdf::PDFDrawWidgetProxy::ZoomOut); }
// The three fits go through applyFit and not straight to the proxy, because they are modes that
// are repeated when the view changes.
void PDFProgramController::onActionFitPageTriggered() { applyFit(pdf::PDFDrawWidgetProxy::ZoomFit); }
void PDFProgramController::onActionFitWidthTriggered() { applyFit(pdf::PDFDrawWidgetProxy::ZoomFitWidth); }
void PDFProgramController::onActionFitHeightTriggered() { applyFit(pdf::PDFDrawWidgetProxy::ZoomFitHeight); }

// Remembers the operation, applies it at once and marks its command. It stays in force until
// onDrawSpaceChanged notices another zoom.
void PDFProgramController::applyFit(int operation)
{
    m_fitOperation = operation;
    reapplyFit();
    updateFitActions();
}

void PDFProgramController::reapplyFit()
{
    // Cleared before the early return. If it stayed set, scheduleFitReapply would take a call for
    // pending for ever and the fit would stop following the view.
    m_isFitReapplyPending = false;
    if (m_fitOperation < 0 || !m_pdfWidget)
    {
        return;
    }

    pdf::PDFDrawWidgetProxy* proxy = m_pdfWidget->getDrawWidgetProxy();
    // While this is set, onDrawSpaceChanged does not compare the zoom. m_fitZoom still holds the
    // previous value at this point, so the fit would otherwise end itself.
    m_isFitBeingApplied = true;
    proxy->performOperation(m_fitOperation);
    m_isFitBeingApplied = false;
    // Taken from the proxy after the operation, not calculated, so the later comparison for
    // inequality is between values from the same source, including any limits the proxy applies.
    m_fitZoom = proxy->getZoom();
    if (m_mainWindowInterface)
    {
        m_mainWindowInterface->updateUI(false);
    }
}

void PDFProgramController::scheduleFitReapply()
{
    // After the event that changed the view has been handled in full: a
    // resize reaches the view's own handler after this controller's filter.
    if (m_fitOperation >= 0 && !m_isFitReapplyPending)
    {
        // Gathers several requests into one: three resizes handled before the queued call runs
        // lead to a single new fit.
        m_isFitReapplyPending = true;
        QMetaObject::invokeMethod(this, &PDFProgramController::reapplyFit, Qt::QueuedConnection);
    }
}

// Sets all three marks from m_fitOperation. Triggering a checkable action toggles it, so choosing
// the active fit again would otherwise remove its mark though the fit is still on.
void PDFProgramController::updateFitActions()
{
    if (!m_actionManager)
    {
        return;
    }

    const std::pair<PDFActionManager::Action, int> fits[] = { { PDFActionManager::FitPage, pdf::PDFDrawWidgetProxy::ZoomFit },
                                                              { PDFActionManager::FitWidth, pdf::PDFDrawWidgetProxy::ZoomFitWidth },
                                                              { PDFActionManager::FitHeight, pdf::PDFDrawWidgetProxy::ZoomFitHeight } };
    for (const auto& [type, operation] : fits)
    {
        if (QAction* action = m_actionManager->getAction(type))
        {
            action->setCheckable(true);
            action->setChecked(operation == m_fitOperation);
        }
    }
}

void PDFProgramController::onActionGoToDocumentStartTriggered() { performProxyOperation(pdf::PDFDrawWidgetProxy::NavigateDocumentStart); }
void PDFProgramController::onActionGoToDocumentEndTriggered() { performProxyOperation(pdf::PDFDrawWidgetProxy::NavigateDocumentEnd); }
void PDFProgramController::onActionGoToNextPageTriggered() { performProxyOperation(pdf::PDFDrawWidgetProxy::NavigateNextPage); }
void PDFProgramController::onActionGoToPreviousPageTriggered() { performProxyOperation(pdf::PDFDrawWidgetProxy::NavigatePreviousPage); }
void PDFProgramController::onActionGoToNextLineTriggered() { performProxyOperation(pdf::PDFDrawWidgetProxy::NavigateNextStep); }
void PDFProgramController::onActionGoToPreviousLineTriggered() { performProxyOperation(pdf::PDFDrawWidgetProxy::NavigatePreviousStep); }
void PDFProgramController::onActionRotateRightTriggered() { performProxyOperation(pdf::PDFDrawWidgetProxy::RotateRight); }
void PDFProgramController::onActionRotateLeftTriggered() { performProxyOperation(pdf::PDFDrawWidgetProxy::RotateLeft); }

void PDFProgramController::onActionFindTriggered()
{
    if (m_toolManager)
    {
        // Finding is a tool like the others; the tool manager makes it the active one.
        m_toolManager->setActiveTool(m_toolManager->getFindTextTool());
    }
}

void PDFProgramController::setPageLayout(pdf::PageLayout pageLayout)
{
    if (m_pdfWidget)
    {
        // Marks and fit are not updated here: the proxy reports the change and onPageLayoutChanged
        // reacts, so changes of the layout from elsewhere are covered too.
        m_pdfWidget->getDrawWidgetProxy()->setPageLayout(pageLayout);
    }
}

void PDFProgramController::onActionPageLayoutSinglePageTriggered()
{
    setPageLayout(pdf::PageLayout::SinglePage);
}

void PDFProgramController::onActionPageLayoutContinuousTriggered()
{
    setPageLayout(pdf::PageLayout::OneColumn);
}

// The command covers two layouts, and the check mark for the first page on the right side chooses
// between them. Without that action the left variant is used.
void PDFProgramController::onActionPageLayoutTwoPagesTriggered()
{
    QAction* firstPageOnRight = m_actionManager ? m_actionManager->getAction(PDFActionManager::FirstPageOnRightSide) : nullptr;
    setPageLayout((firstPageOnRight && firstPageOnRight->isChecked()) ? pdf::PageLayout::TwoPagesRight : pdf::PageLayout::TwoPagesLeft);
}

void PDFProgramController::onActionPageLayoutTwoColumnsTriggered()
{
    QAction* firstPageOnRight = m_actionManager ? m_actionManager->getAction(PDFActionManager::FirstPageOnRightSide) : nullptr;
    setPageLayout((firstPageOnRight && firstPageOnRight->isChecked()) ? pdf::PageLayout::TwoColumnRight : pdf::PageLayout::TwoColumnLeft);
}

// The mark has already changed when this runs, so repeating the command of the current layout
// picks the other variant. In single page or continuous layout only the mark changes and counts
// once a two-page layout is chosen.
void PDFProgramController::onActionFirstPageOnRightSideTriggered()
{
    if (!m_pdfWidget)
    {
        return;
    }

    switch (m_pdfWidget->getDrawWidgetProxy()->getPageLayout())
    {
        case pdf::PageLayout::TwoPagesLeft:
        case pdf::PageLayout::TwoPagesRight:
            onActionPageLayoutTwoPagesTriggered();
            break;

        case pdf::PageLayout::TwoColumnLeft:
        case pdf::PageLayout::TwoColumnRight:
            onActionPageLayoutTwoColumnsTriggered();
            break;

        default:
            break;
    }
}

// All four marks are removed before one is set, as the actions toggle themselves when triggered
// and two could otherwise be checked.
void PDFProgramController::updatePageLayoutActions()
{
    if (!m_actionManager)
    {
        return;
    }

    for (PDFActionManager::Action type : { PDFActionManager::PageLayoutSinglePage, PDFActionManager::PageLayoutContinuous,
                                           PDFActionManager::PageLayoutTwoPages, PDFActionManager::PageLayoutTwoColumns })
    {
        m_actionManager->setChecked(type, false);
    }

    if (m_pdfWidget)
    {
        const pdf::PageLayout pageLayout = m_pdfWidget->getDrawWidgetProxy()->getPageLayout();
        switch (pageLayout)
        {
            case pdf::PageLayout::SinglePage:
                m_actionManager->setChecked(PDFActionManager::PageLayoutSinglePage, true);
                break;

            case pdf::PageLayout::OneColumn:
                m_actionManager->setChecked(PDFActionManager::PageLayoutContinuous, true);
                break;

            case pdf::PageLayout::TwoColumnLeft:
            case pdf::PageLayout::TwoColumnRight:
                m_actionManager->setChecked(PDFActionManager::PageLayoutTwoColumns, true);
                // The side is taken from the layout only when there are two pages next to each
                // other; the other layouts say nothing about it and leave the user's mark alone.
                m_actionManager->setChecked(PDFActionManager::FirstPageOnRightSide, pageLayout == pdf::PageLayout::TwoColumnRight);
                break;

            case pdf::PageLayout::TwoPagesLeft:
            case pdf::PageLayout::TwoPagesRight:
                m_actionManager->setChecked(PDFActionManager::PageLayoutTwoPages, true);
                m_actionManager->setChecked(PDFActionManager::FirstPageOnRightSide, pageLayout == pdf::PageLayout::TwoPagesRight);
                break;

            default:
                break;
        }
    }

    m_actionManager->setChecked(PDFActionManager::FullscreenMode, m_isFullscreenActive);
}

// Works only as a slot, since sender() tells which option was triggered; on a direct call it is
// null and nothing happens.
void PDFProgramController::onActionRenderingOptionTriggered(bool checked)
{
    QAction* action = qobject_cast<QAction*>(sender());
    if (!action)
    {
        return;
    }

    // Covers the five colour bits from 0x0800 to 0x8000 that initActions gives to the colour
    // actions.
    constexpr uint32_t ColorModeMask = 0xF800;
    const uint32_t feature = action->data().toUInt();
    uint32_t features = uint32_t(int(m_settings->getFeatures()));
    if (checked)
    {
        // True when the option lies wholly within the colour bits. With features 0x0803 and the
        // option 0x1000, the old colour bit is removed and the new one added, giving 0x1003; the
        // two low bits are kept.
        if (feature != 0 && (feature & ~ColorModeMask) == 0)
        {
            // At most one colour mode is ever on.
            features = (features & ~ColorModeMask) | feature;
        }
        else
        {
            features |= feature;
        }
    }
    else
    {
        features &= ~feature;
    }

    m_settings->setFeatures(pdf::PDFRenderer::Features(int(features)));
    // Choosing one colour mode switches off another, so the marks of all options are set again and
    // not only that of the sender.
    updateRenderingOptionActions();
}

void PDFProgramController::updateRenderingOptionActions()
{
    if (!m_actionManager)
    {
        return;
    }

    const uint32_t features = uint32_t(int(m_settings->getFeatures()));
    for (QAction* action : m_actionManager->getRenderingOptionActions())
    {
        const uint32_t feature = action->data().toUInt();
        // An action without a feature bit stands for no feature at all and is checked only when
        // none is on.
        action->setChecked(feature != 0 ? (features & feature) == feature : features == 0);
    }
}

void PDFProgramController::onDrawSpaceChanged()
{
    // A zoom the fit did not make ends it: the user zoomed by other means.
    if (m_fitOperation >= 0 && !m_isFitBeingApplied && m_pdfWidget && m_pdfWidget->getDrawWidgetProxy()->getZoom() != m_fitZoom)
    {
        // -1 means that no fit is in force; reapplyFit and scheduleFitReapply then do nothing.
        m_fitOperation = -1;
        updateFitActions();
    }

    // During an edit the widget has the new document before the window does, so the window is not
    // told yet; the guard in onDocumentModified makes up for it at the end.
    if (m_isDocumentModificationInProgress)
    {
        m_isDrawSpaceChangePending = true;
        return;
    }
    if (m_mainWindowInterface)
    {
        m_mainWindowInterface->updateUI(false);
    }
}

// Another layout needs another zoom to fit, so a fit in force is repeated, and the marks follow
// the layout wherever the change came from.
void PDFProgramController::onPageLayoutChanged()
{
    scheduleFitReapply();
    if (m_mainWindowInterface)
    {
        m_mainWindowInterface->updateUI(false);
    }
    updatePageLayoutActions();
}

void PDFProgramController::onPageRenderingErrorsChanged(pdf::PDFInteger pageIndex, int errorsCount)
{
    // Page indexes start at zero, so index 0 is reported as page 1. A page without errors leaves
    // the current message in place.
    if (errorsCount > 0 && m_mainWindowInterface)
    {
        m_mainWindowInterface->setStatusBarMessage(tr("Rendering of page %1: %2 errors occured.").arg(pageIndex + 1).arg(errorsCount), 4000);
    }
}

// The order protects the user's work: nothing is asked while closing is not possible, unsaved
// changes are settled next, then the document is closed, and only then is the store cleared.
void PDFProgramController::resetSettings()
{
    if (!canClose())
    {
        return;
    }

    if (QMessageBox::question(m_mainWindow, tr("Reset Settings"),
                              tr("Do you wish to restore the default factory settings of the program? All settings changed by the user will "
                                 "be deleted. Application will be closed."),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    {
        return;
    }

    // The save question comes before anything is cleared: the window closes
    // afterwards without writing the settings, so a Cancel at that point
    // would leave a cleared store and a window that stays open.
    if (!askForWriteUnwrittenChanges() || !askForSaveDocumentBeforeClose())
    {
        return;
    }
    // Done before the clearing, so that anything closing the document may store is cleared as
    // well.
    closeDocument();

    {
        QSettings settings = pdf::PDFSettings::openStore();
        settings.clear();
        // Writes the clearing out now instead of at some later time, so it is on disk before the
        // message says so.
        settings.sync();
    }

    QMessageBox::information(m_mainWindow, tr("Reset Settings"), tr("Default factory settings were restored. Application will be now closed."),
                             QMessageBox::Ok);

    // Must be set before close(), as the flag keeps the session write from storing the old state
    // again.
    m_isFactorySettingsBeingRestored = true;
    if (m_mainWindow)
    {
        m_mainWindow->close();
    }
}

// Passes the settings on to the parts that keep copies of them: the widget, its proxy, the
// annotation manager and the execution policy. It runs on each settingsChanged and once from
// finishInitialization, so each step must bear being repeated.
void PDFProgramController::onViewerSettingsChanged()
{
    const PDFViewerSettings::Settings& settings = m_settings->getSettings();

    if (m_pdfWidget)
    {
        m_pdfWidget->updateRenderer(settings.rendererEngine);
        m_pdfWidget->updateCacheLimits(settings.compiledPageCacheLimit * 1024, settings.thumbnailsCacheLimit, settings.fontCacheLimit,
                                       settings.instancedFontCacheLimit);
        m_pdfWidget->setSmoothWheelScrolling(settings.smoothWheelScrolling);
        m_pdfWidget->setWheelScrollSpeed(settings.wheelScrollHorizontalSpeedPercent, settings.wheelScrollVerticalSpeedPercent);

        pdf::PDFDrawWidgetProxy* proxy = m_pdfWidget->getDrawWidgetProxy();
        proxy->setFeatures(settings.features);
        proxy->setPreferredMeshResolutionRatio(settings.preferredMeshResolutionRatio);
        proxy->setMinimalMeshResolutionRatio(settings.minimalMeshResolutionRatio);
        proxy->setColorTolerance(settings.colorTolerance);

        if (m_annotationManager)
        {
            m_annotationManager->setFeatures(settings.features);
            // Read back from the proxy, so it has to follow the calls above that set the mesh
            // ratios and the colour tolerance; before them the annotations would be drawn with the
            // old quality.
            m_annotationManager->setMeshQualitySettings(proxy->getMeshQualitySettings());
        }
    }

    // A static call: the strategy holds for the whole process and not only for this window.
    pdf::PDFExecutionPolicy::setStrategy(settings.multithreadingStrategy);
    if (m_annotationManager)
    {
        QString author;
        // Anonymous leaves the author empty. A custom name is trimmed, so "  Editor " becomes
        // "Editor" and a name of blanks alone is the same as anonymous. Any other mode takes the
        // name of the system user.
        switch (settings.authorNameMode)
        {
            case PDFViewerSettings::AuthorAnonymous:
                break;
            case PDFViewerSettings::AuthorCustomName:
                author = settings.customAuthorName.trimmed();
                break;
            default:
                author = pdf::PDFAnnotationManager::getSystemUserName();
                break;
        }
        m_annotationManager->setAuthor(author);
    }

    // The features may have changed in the options dialog and not through the menu, so the marks
    // are brought in line here.
    updateRenderingOptionActions();
}

void PDFProgramController::onColorManagementSystemChanged()
{
    // Quietly: the manager already works with these, only the next write
    // of the settings needs them.
    m_settings->setColorManagementSystemSettings(m_CMSManager->getSettings());
}

void PDFProgramController::clearRecentFileHistory()
{
    // The manager reports the change itself, and the connection made in the constructor then
    // schedules the write of the emptied list.
    m_recentFileManager->clearRecentFiles();
}


}   // namespace pdfviewer
