// SPDX-License-Identifier: AGPL-3.0-or-later
// Plug-ins at start: which libraries of the plug-in folder are loaded,
// switched on, remembered and wired, which are skipped, and the questions
// about edits the plug-ins have not written yet.
//
// This program lives in bin/ of its own folder; each case fills the folder
// ../lib/vantor beside it with copies of the test plug-ins of ../testplugins.
// A library keeps its file name in every case, so a library the process has
// loaded before is the same library again.

#include "../controller/controllerfixture.h"
#include "modalanswerer.h"

#include "controller/pdfviewersettings.h"
#include "windows/pdfeditormainwindow.h"

#include "pdfplugin.h"
#include "pdfplugininfo.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLibrary>
#include <QtCore/QRandomGenerator>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolBar>

namespace pdfviewer
{

// Hands the tests the controller's own two lists by reference, without a copy, so a result must
// not outlive the controller. The cases need both lists because a library can be recorded without
// being wired: with Off known but not enabled, plugins() holds Off and A while loadedPlugins()
// holds A alone.
class PDFPluginHostTestAccess
{
public:
    static const std::vector<pdf::PDFPluginInfo>& plugins(const PDFProgramController* controller) { return controller->m_plugins; }
    static const std::vector<std::pair<pdf::PDFPluginInfo, pdf::PDFPlugin*>>& loadedPlugins(const PDFProgramController* controller)
    {
        return controller->m_loadedPlugins;
    }
};

}   // namespace pdfviewer

using namespace controllerfixture;
using pdfviewer::PDFEditorMainWindow;
using pdfviewer::PDFPluginHostTestAccess;
using tarntest::ModalAnswerer;

namespace
{

// The names expected at the front of the stored known list when no list was stored before the
// start. QCOMPARE compares lists in order, so the order counts here. Scanner being among them is
// why a scanner library that turns up later does not pass for new.
const QStringList BuiltInKnownPlugins = { "Scanner", "PageEditor", "Redaction", "Signing", "Measuring",
                                          "Preflight", "Imposition", "Inspection", "Statistics" };

// Needs the application object, since applicationDirPath() depends on it. cleanPath() folds the
// ".." away as text, so /x/bin gives /x/lib/vantor; the result is later searched for in log lines,
// where a leftover ".." would not match.
QString pluginFolder()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../lib/vantor");
}

QString libraryFile(const QString& variant)
{
    return QStringLiteral("lib%1.so").arg(variant);
}

QString installedPath(const QString& variant)
{
    return pluginFolder() + '/' + libraryFile(variant);
}

// The folder holds exactly the given test plug-ins; "corrupt" is a file of
// random bytes named like a plug-in library.
bool fillPluginFolder(const QStringList& variants)
{
    // The old folder goes first for two reasons: a library left from an earlier case would be
    // loaded too, and QFile::copy() refuses to overwrite a file that exists.
    QDir folder(pluginFolder());
    if (folder.exists() && !folder.removeRecursively())
    {
        return false;
    }
    QDir().mkpath(pluginFolder());
    const QString staged = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../testplugins");
    for (const QString& variant : variants)
    {
        // This word has no library in ../testplugins, so it is handled before the copy and the
        // file is written under the name libtp_corrupt.so, the name the skipped column expects.
        if (variant == QLatin1String("corrupt"))
        {
            QByteArray bytes(8192, Qt::Uninitialized);
            // The fixed seed gives the same 8192 bytes in each run, so a failure with this file
            // can be repeated. bounded(256) yields 0 to 255, one full byte.
            QRandomGenerator generator(22);
            for (char& byte : bytes)
            {
                byte = char(generator.bounded(256));
            }
            if (!tarntest::writeFile(installedPath(QStringLiteral("tp_corrupt")), bytes))
            {
                return false;
            }
            continue;
        }
        if (!QFile::copy(staged + '/' + libraryFile(variant), installedPath(variant)))
        {
            qWarning() << "test plug-in missing:" << variant;
            return false;
        }
    }
    return true;
}

// Opens the user's INI store anew at each call; a temporary made by this function writes its
// changes out when it is destroyed at the end of the statement. The checks depend on the program
// using the same organisation and application names.
QSettings store()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("PDF Tarn"), QStringLiteral("PDF Tarn"));
}

// The lines the plug-in host writes to the log while it is installed.
class PluginLog
{
public:
    // A message handler is a plain function without an object, so the lines and the previous
    // handler are static and the lines must be cleared for each new log. Two logs must not exist
    // at once: the second would store handle() as its own previous handler, and handle() would
    // then call itself without end.
    PluginLog()
    {
        s_lines.clear();
        s_previous = qInstallMessageHandler(&PluginLog::handle);
    }
    ~PluginLog() { qInstallMessageHandler(s_previous); }

    const QStringList& lines() const { return s_lines; }

private:
    // Keeps the messages of the plug-in category and passes every message on to the handler
    // installed before, so the test's normal output is not swallowed. The category may be null,
    // hence the check before the comparison by content.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (context.category && QByteArray(context.category) == "pdftarn.plugins")
        {
            s_lines << message;
        }
        if (s_previous)
        {
            s_previous(type, context, message);
        }
    }

    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// Keeps the order of the list, because the cases check the order as well as the names; for the
// recorded plug-ins that is folder order.
QStringList names(const std::vector<pdf::PDFPluginInfo>& plugins)
{
    QStringList result;
    for (const pdf::PDFPluginInfo& info : plugins)
    {
        result << info.name;
    }
    return result;
}

// The same for the wired plug-ins, whose list pairs the metadata with the plug-in object and
// follows the wiring order.
QStringList names(const std::vector<std::pair<pdf::PDFPluginInfo, pdf::PDFPlugin*>>& plugins)
{
    QStringList result;
    for (const auto& entry : plugins)
    {
        result << entry.first.name;
    }
    return result;
}

// Searches the wired plug-ins, so a library that was recorded but switched off gives null. The
// comparison is case-sensitive, which keeps A and a apart. Several callers use the result
// unchecked and so depend on having put that library into the folder.
pdf::PDFPlugin* loadedPlugin(const PDFProgramController* controller, const QString& name)
{
    for (const auto& [info, plugin] : PDFPluginHostTestAccess::loadedPlugins(controller))
    {
        if (info.name == name)
        {
            return plugin;
        }
    }
    return nullptr;
}

// Asks about the library without loading it, so the check does not change what it measures.
// canonicalFilePath() is empty for a file that does not exist, so the library must still lie in
// the folder when this is called.
bool isLibraryLoaded(const QString& path)
{
    QLibrary library(QFileInfo(path).canonicalFilePath());
    return library.isLoaded();
}

// Turns a menu or tool bar into a list that can be compared at once, with order and separators.
// The kind 0 menu { m_first, nullptr, m_second } of the word tp_upper_a becomes tp_upper_a_First,
// "|", tp_upper_a_Second.
QStringList actionEntries(const QList<QAction*>& actions)
{
    QStringList entries;
    for (const QAction* action : actions)
    {
        entries << (action->isSeparator() ? QStringLiteral("|") : action->objectName());
    }
    return entries;
}

// Looks at the direct entries of the menu and returns the first whose title matches exactly, the
// "&" of the shortcut letter included; null if there is none.
QMenu* submenu(const QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions())
    {
        if (action->menu() && action->menu()->title() == title)
        {
            return action->menu();
        }
    }
    return nullptr;
}

// The test plug-ins build their menu names as "&Menu " plus their word, so this prefix leaves out
// the window's own menus, and the result shows the order in which the plug-in menus were added.
QStringList pluginMenuTitles(const QMenu* menu)
{
    QStringList titles;
    for (QAction* action : menu->actions())
    {
        if (action->menu() && action->menu()->title().startsWith(QLatin1String("&Menu ")))
        {
            titles << action->menu()->title();
        }
    }
    return titles;
}

}   // namespace

// Qt Test runs the private slots in the order of declaration, with init() before each case and
// each data row. A case must fill the folder and the settings before it makes a window, because
// the plug-ins are already loaded when the window's constructor returns. The plug-in objects can
// outlive a window, so properties for a case are set after the wiring, which resets them.
class PluginLoadingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void startRules_data();
    void startRules();
    void pluginInfoFromMetadata_data();
    void pluginInfoFromMetadata();
    void toolBarsAndActionTable();
    void editorWindowMenusAndHostInterface();
    void unwrittenChangesBeforeSaving_data();
    void unwrittenChangesBeforeSaving();
    void unwrittenChangesBeforeClosingAndReset();
};

void PluginLoadingTest::initTestCase()
{
    prepareApplication();
    // One library is looked for in place of the whole set. A failure here makes Qt Test skip the
    // cases, so missing libraries are reported once and not by each case.
    QVERIFY2(QFileInfo::exists(QCoreApplication::applicationDirPath() + "/../testplugins/libtp_upper_a.so"), "the test plug-ins are not built");
}

void PluginLoadingTest::init()
{
    // Runs before every data row too, so a row that stores no list really starts without the key
    // and no row sees what the one before it wrote.
    QSettings settings = store();
    settings.clear();
    settings.sync();
}

void PluginLoadingTest::cleanupTestCase()
{
    QDir(pluginFolder()).removeRecursively();
}

void PluginLoadingTest::startRules_data()
{
    // The settings before the start: a stored list, or none (an invalid QVariant).
    QTest::addColumn<QVariant>("knownBefore");
    QTest::addColumn<QVariant>("enabledBefore");
    QTest::addColumn<QStringList>("libraries");
    // Names of the libraries that loaded, in folder order, and of the wired plug-ins in their order.
    QTest::addColumn<QStringList>("recorded");
    QTest::addColumn<QStringList>("wired");
    // The settings once the plug-ins are loaded, and after the window closed.
    QTest::addColumn<QStringList>("knownAfter");
    // An invalid value demands that the key is still absent, which is something other than a
    // stored empty list.
    QTest::addColumn<QVariant>("enabledAfterLoading");
    QTest::addColumn<QStringList>("enabledAfterClose");
    // Library files named in the log as skipped, and libraries let go again.
    QTest::addColumn<QStringList>("skipped");
    QTest::addColumn<QStringList>("unloaded");

    const QVariant none;
    // Recorded order follows the file names libtp_edit.so, libtp_lower_b.so, libtp_upper_a.so,
    // hence Editing, b, A. Wiring order compares the plug-in names by character code: A is 65, E
    // is 69 and b is 98, hence A, Editing, b. The enabled list stays absent until the window's
    // settings are written.
    QTest::newRow("first start: all enabled, only the known list written while loading")
        << none << none << QStringList{ "tp_lower_b", "tp_upper_a", "tp_edit" } << QStringList{ "Editing", "b", "A" }
        << QStringList{ "A", "Editing", "b" } << (BuiltInKnownPlugins + QStringList{ "Editing", "b", "A" }) << none
        << QStringList{ "Editing", "b", "A" } << QStringList{} << QStringList{};
    // Editing is missing from the stored known list, so it counts as new and is appended to both
    // lists while loading, without waiting for the window to close.
    QTest::newRow("later start: a new name is enabled and stored at once")
        << QVariant(QStringList{ "A", "b" }) << QVariant(QStringList{ "A", "b" }) << QStringList{ "tp_lower_b", "tp_upper_a", "tp_edit" }
        << QStringList{ "Editing", "b", "A" } << QStringList{ "A", "Editing", "b" } << QStringList{ "A", "b", "Editing" }
        << QVariant(QStringList{ "A", "b", "Editing" }) << QStringList{ "A", "b", "Editing" } << QStringList{} << QStringList{};
    // Off is in the known list but not in the enabled one, which is how a plug-in that was
    // switched off is told from a new one. It is still recorded, so that it can be listed, but its
    // library is let go.
    QTest::newRow("known but switched off: listed and unloaded")
        << QVariant(QStringList{ "A", "Off" }) << QVariant(QStringList{ "A" }) << QStringList{ "tp_upper_a", "tp_off" } << QStringList{ "Off", "A" }
        << QStringList{ "A" } << QStringList{ "A", "Off" } << QVariant(QStringList{ "A" }) << QStringList{ "A" } << QStringList{}
        << QStringList{ "tp_off" };
    // With no known list stored, the built-in names take its place and Scanner is among them, so
    // its absence from the enabled list counts as switched off. A is new but already enabled, and
    // must not appear there twice.
    QTest::newRow("a new scanner stays off: its name is known from the start")
        << none << QVariant(QStringList{ "A" }) << QStringList{ "tp_upper_a", "tp_scanner" } << QStringList{ "Scanner", "A" } << QStringList{ "A" }
        << (BuiltInKnownPlugins + QStringList{ "A" }) << QVariant(QStringList{ "A" }) << QStringList{ "A" } << QStringList{}
        << QStringList{ "tp_scanner" };
    // Two names that differ in case alone are two plug-ins. The enabled list written at the close
    // keeps the folder order a, b, A and not the wiring order A, a, b.
    QTest::newRow("names b, A, a are wired as A, a, b")
        << none << none << QStringList{ "tp_lower_b", "tp_upper_a", "tp_lower_a" } << QStringList{ "a", "b", "A" } << QStringList{ "A", "a", "b" }
        << (BuiltInKnownPlugins + QStringList{ "a", "b", "A" }) << none << QStringList{ "a", "b", "A" } << QStringList{} << QStringList{};
    // The first library in folder order wins, whatever the order in this row: libtp_upper_a.so
    // comes before libtp_upper_a_again.so because "." sorts before "_".
    QTest::newRow("a second library of a loaded name is skipped")
        << none << none << QStringList{ "tp_upper_a_again", "tp_upper_a" } << QStringList{ "A" } << QStringList{ "A" }
        << (BuiltInKnownPlugins + QStringList{ "A" }) << none << QStringList{ "A" } << QStringList{ "libtp_upper_a_again.so" }
        << QStringList{ "tp_upper_a_again" };
    // The constructor of ForeignPlugin calls qFatal(), which ends the process, so this row also
    // shows that the host judges a library by its metadata before it creates the root object.
    QTest::newRow("random bytes, a foreign plug-in and metadata without a name are skipped")
        << none << none << QStringList{ "tp_lower_b", "corrupt", "tp_foreign", "tp_nameless" } << QStringList{ "b" } << QStringList{ "b" }
        << (BuiltInKnownPlugins + QStringList{ "b" }) << none << QStringList{ "b" }
        << QStringList{ "libtp_corrupt.so", "libtp_foreign.so", "libtp_nameless.so" } << QStringList{ "tp_foreign", "tp_nameless" };
    // The known list is written even when nothing was found, and the enabled entry A survives the
    // start and the close although no library of that name is there.
    QTest::newRow("an empty folder stores the built-in known list")
        << none << QVariant(QStringList{ "A" }) << QStringList{} << QStringList{} << QStringList{} << BuiltInKnownPlugins
        << QVariant(QStringList{ "A" }) << QStringList{ "A" } << QStringList{} << QStringList{};
}

void PluginLoadingTest::startRules()
{
    QFETCH(QVariant, knownBefore);
    QFETCH(QVariant, enabledBefore);
    QFETCH(QStringList, libraries);
    QFETCH(QStringList, recorded);
    QFETCH(QStringList, wired);
    QFETCH(QStringList, knownAfter);
    QFETCH(QVariant, enabledAfterLoading);
    QFETCH(QStringList, enabledAfterClose);
    QFETCH(QStringList, skipped);
    QFETCH(QStringList, unloaded);

    QVERIFY(fillPluginFolder(libraries));
    {
        // The block ends the life of this object before the window is made, so the values are
        // written by the time the plug-ins are loaded.
        QSettings settings = store();
        if (knownBefore.isValid())
        {
            settings.setValue("Plugins/KnownPlugins", knownBefore.toStringList());
        }
        if (enabledBefore.isValid())
        {
            settings.setValue("Plugins/EnabledPlugins", enabledBefore.toStringList());
        }
    }

    // Must stand before the window, whose construction loads the plug-ins and writes the lines.
    // Locals are destroyed in reverse order, so the handler also outlives the window.
    PluginLog log;
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();

    QCOMPARE(names(PDFPluginHostTestAccess::plugins(controller)), recorded);
    QCOMPARE(names(PDFPluginHostTestAccess::loadedPlugins(controller)), wired);
    for (const pdf::PDFPluginInfo& info : PDFPluginHostTestAccess::plugins(controller))
    {
        // pluginFile is the bare file name and pluginFileWithPath the absolute path; both are
        // filled by the host, since the metadata does not carry them.
        QCOMPARE(info.pluginFileWithPath, QDir(pluginFolder()).absoluteFilePath(info.pluginFile));
        QVERIFY(QFileInfo::exists(info.pluginFileWithPath));
    }
    for (const auto& [info, plugin] : PDFPluginHostTestAccess::loadedPlugins(controller))
    {
        QVERIFY(plugin);
        QVERIFY2(isLibraryLoaded(info.pluginFileWithPath), qPrintable(info.pluginFile));
    }

    {
        QSettings settings = store();
        settings.beginGroup("Plugins");
        QCOMPARE(settings.value("KnownPlugins").toStringList(), knownAfter);
        QCOMPARE(settings.contains("EnabledPlugins"), enabledAfterLoading.isValid());
        if (enabledAfterLoading.isValid())
        {
            QCOMPARE(settings.value("EnabledPlugins").toStringList(), enabledAfterLoading.toStringList());
        }
    }

    // One line for each skipped library, naming its file, and nothing else.
    QCOMPARE(log.lines().size(), skipped.size());
    for (const QString& file : skipped)
    {
        // filter() looks for the text anywhere in a line. Since the sizes already agree, one hit
        // for each file leaves no room for an unexpected line.
        QCOMPARE(log.lines().filter(pluginFolder() + '/' + file).size(), 1);
    }
    // Checked while the window is still open, so the libraries were let go during the start and
    // not by the window's end.
    for (const QString& variant : unloaded)
    {
        QVERIFY2(!isLibraryLoaded(installedPath(variant)), qPrintable(variant));
    }

    // Closing the window writes the enabled list.
    controller->writeSettings();
    QCOMPARE(store().value("Plugins/EnabledPlugins").toStringList(), enabledAfterClose);
}

void PluginLoadingTest::pluginInfoFromMetadata_data()
{
    QTest::addColumn<QByteArray>("json");
    // Name, author, version, licence, description, interface id, class name.
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("isPluginInterfaceId");

    QTest::newRow("a plug-in of the program")
        << QByteArray(R"({"IID": "VANTOR.Strova", "className": "Strova", "MetaData": {"Name": "PageMarks", "Author": "Someone",
                      "Version": "1.0.0", "License": "AGPL-3.0-or-later", "Description": "Marks"}})")
        << QStringList{ "PageMarks", "Someone", "1.0.0", "AGPL-3.0-or-later", "Marks", "VANTOR.Strova", "Strova" } << true;
    // A number or an array must not be turned into text: className 5, Name 7 and the Version array
    // all give empty strings, while the interface id beside them is still read.
    QTest::newRow("values that are not texts stay empty")
        << QByteArray(R"({"IID": "VANTOR.X", "className": 5, "MetaData": {"Name": 7, "Version": ["1"]}})")
        << QStringList{ "", "", "", "", "", "VANTOR.X", "" } << true;
    QTest::newRow("no metadata object") << QByteArray(R"({"IID": "VANTOR.X", "MetaData": "Name"})")
                                        << QStringList{ "", "", "", "", "", "VANTOR.X", "" } << true;
    // At least one character must follow the prefix "VANTOR.", so an id of the prefix alone is
    // refused.
    QTest::newRow("the bare prefix is no interface id") << QByteArray(R"({"IID": "VANTOR."})") << QStringList{ "", "", "", "", "", "VANTOR.", "" }
                                                        << false;
    // The prefix must stand at the start of the id; finding it further in is not enough. The name
    // X is read all the same, because reading the metadata and judging the id are separate steps.
    QTest::newRow("another program's interface id")
        << QByteArray(R"({"IID": "org.example.VANTOR.X", "MetaData": {"Name": "X"}})")
        << QStringList{ "X", "", "", "", "", "org.example.VANTOR.X", "" } << false;
    QTest::newRow("the prefix is compared exactly") << QByteArray(R"({"IID": "vantor.X"})") << QStringList{ "", "", "", "", "", "vantor.X", "" }
                                                    << false;
}

void PluginLoadingTest::pluginInfoFromMetadata()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, expected);
    QFETCH(bool, isPluginInterfaceId);

    const QJsonObject object = QJsonDocument::fromJson(json).object();
    const pdf::PDFPluginInfo info = pdf::PDFPluginInfo::loadFromJson(&object);
    QCOMPARE((QStringList{ info.name, info.author, info.version, info.license, info.description, info.interfaceId, info.className }), expected);
    QCOMPARE(info.hasPluginInterfaceId(), isPluginInterfaceId);
    // The JSON says nothing about where the library lies, so both file fields stay empty here. The
    // next check passes a null pointer, which must give empty information and not a crash.
    QVERIFY(info.pluginFile.isEmpty() && info.pluginFileWithPath.isEmpty());
    QVERIFY(pdf::PDFPluginInfo::loadFromJson(nullptr).name.isEmpty());
}

// Tool bars only for plug-ins with menu actions and tool-bar actions, a new
// row before the first only, and every menu action in the action table.
void PluginLoadingTest::toolBarsAndActionTable()
{
    QVERIFY(fillPluginFolder({ "tp_lower_b", "tp_upper_a", "tp_edit", "tp_toolbar_only" }));
    // Stored before the window is made, because the shortcuts are applied while the plug-in
    // actions join the action table.
    store().setValue("Actions/tp_upper_a_Second", "Ctrl+Shift+F7");

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    QCOMPARE(names(PDFPluginHostTestAccess::loadedPlugins(controller)), (QStringList{ "A", "Editing", "ToolbarOnly", "b" }));

    QStringList toolbars;
    for (QToolBar* toolbar : window.findChildren<QToolBar*>())
    {
        toolbars << toolbar->objectName();
    }
    // Four plug-ins are wired but two get a bar: Editing has no tool-bar actions and ToolbarOnly
    // has no menu actions. The bars come after the main one, in wiring order.
    QCOMPARE(toolbars, (QStringList{ "mainToolBar", "Plugin_Toolbar_A", "Plugin_Toolbar_b" }));
    QToolBar* first = window.findChild<QToolBar*>("Plugin_Toolbar_A");
    QToolBar* second = window.findChild<QToolBar*>("Plugin_Toolbar_b");
    QCOMPARE(first->windowTitle(), QStringLiteral("A"));
    QCOMPARE(window.toolBarArea(first), Qt::TopToolBarArea);
    QCOMPARE(window.toolBarArea(second), Qt::TopToolBarArea);
    QVERIFY(window.toolBarBreak(first));
    QVERIFY(!window.toolBarBreak(second));
    QCOMPARE(window.m_calls.count("adjustToolbar"), 2);
    // A menu for each plug-in with menu actions; none for the tool-bar-only one.
    QCOMPARE(window.m_calls.count("addToolMenu"), 3);
    // The plug-in returns its tool-bar actions in the reverse of its menu order, so this list
    // would come out differently if the bar were filled from the menu actions.
    QCOMPARE(actionEntries(first->actions()), (QStringList{ "tp_upper_a_Second", "|", "tp_upper_a_First" }));

    // Menu actions join the action table and take their stored shortcuts;
    // separators and the tool-bar-only action do not.
    QStringList tableNames;
    QAction* withShortcut = nullptr;
    for (QAction* action : window.actions()->getActions())
    {
        // The table can hold null entries, hence the check before the name is read. The prefix
        // "tp_" picks out the actions of the test plug-ins.
        if (action && action->objectName().startsWith(QLatin1String("tp_")))
        {
            tableNames << action->objectName();
            if (action->objectName() == QLatin1String("tp_upper_a_Second"))
            {
                withShortcut = action;
            }
        }
    }
    QCOMPARE(tableNames, (QStringList{ "tp_upper_a_First", "tp_upper_a_Second", "tp_edit_First", "tp_lower_b_First", "tp_lower_b_Second" }));
    QVERIFY(withShortcut);
    QCOMPARE(withShortcut->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+F7")));

    // Every plug-in is wired first, the one that shows nothing too.
    for (const QString name : { "A", "Editing", "ToolbarOnly", "b" })
    {
        // The first three calls are compared and no more, as calls such as setDocument may follow
        // them. setDataExchangeInterface has to come first because the test plug-in starts its
        // record anew there.
        const QStringList calls = loadedPlugin(controller, name)->property("testCalls").toStringList();
        QCOMPARE(calls.mid(0, 3), (QStringList{ "setDataExchangeInterface", "setWidget", "setCMSManager" }));
    }
    pdf::PDFPlugin* plugin = loadedPlugin(controller, "A");
    QCOMPARE(plugin->getWidget(), controller->getPdfWidget());
    QCOMPARE(plugin->getCMSManager(), controller->getCMSManager());
    QCOMPARE(plugin->getDataExchangeInterface(), static_cast<pdf::IPluginDataExchange*>(controller));
}

// The real window puts the menus by location; the plug-ins see every document
// and reach the host through its interface.
void PluginLoadingTest::editorWindowMenusAndHostInterface()
{
    QVERIFY(fillPluginFolder({ "tp_lower_b", "tp_upper_a", "tp_edit", "tp_toolbar_only" }));

    PDFEditorMainWindow window;
    window.show();
    PDFProgramController* controller = window.getProgramController();

    QMenu* edit = window.findChild<QMenu*>("menuEdit");
    QMenu* tools = window.findChild<QMenu*>("menuTools");
    // Editing is of kind 1 and answers Edit for its menu location; the other two menus go to the
    // Tools menu, A before b as they were wired. ToolbarOnly has no menu actions and so appears in
    // neither.
    QCOMPARE(pluginMenuTitles(edit), QStringList{ "&Menu tp_edit" });
    QCOMPARE(pluginMenuTitles(tools), (QStringList{ "&Menu tp_upper_a", "&Menu tp_lower_b" }));
    QCOMPARE(actionEntries(submenu(tools, "&Menu tp_upper_a")->actions()), (QStringList{ "tp_upper_a_First", "|", "tp_upper_a_Second" }));
    QCOMPARE(actionEntries(submenu(edit, "&Menu tp_edit")->actions()), QStringList{ "tp_edit_First" });

    // Opening and closing a document reach every plug-in, the silent one too.
    const QString dir = tarntest::makeScratchDir("pluginhost-window");
    const QString path = dir + "/three.pdf";
    QVERIFY(tarntest::writeFile(path, textDocument(3)));
    openAndWait(controller, path);
    QVERIFY(controller->getDocument());
    for (const QString name : { "A", "Editing", "ToolbarOnly", "b" })
    {
        pdf::PDFPlugin* plugin = loadedPlugin(controller, name);
        // The plug-in picks this entry by the document it holds after the call: "setDocument" if
        // there is one, "setDocument(none)" if not. The last entry therefore shows its present
        // state.
        QCOMPARE(plugin->property("testCalls").toStringList().last(), QStringLiteral("setDocument"));
        QCOMPARE(plugin->getDocument(), controller->getDocument());
    }

    // What the host answers a plug-in.
    pdfviewer::PDFViewerSettings::Settings settings = controller->getSettings()->getSettings();
    // Rate and pitch get different values so that a mix-up of the two would show, and the volume
    // differs from the default of 1.0 checked below. 0.25 and 0.5 are exact in binary, so the
    // comparisons need no tolerance.
    settings.speechVoice = "af_bella";
    settings.speechVolume = 0.25;
    settings.speechRate = 0.5;
    settings.speechPitch = -0.5;
    controller->getSettings()->setSettings(settings);
    controller->getSettings()->setDirectory(dir);
    window.setObjectName("hostWindow");
    // The first entry is an action and not the separator. The plug-in's slot runs within
    // trigger(), so testHost is already filled when the next line reads it.
    submenu(tools, "&Menu tp_upper_a")->actions().front()->trigger();
    const QVariantMap answers = loadedPlugin(controller, "A")->property("testHost").toMap();
    QCOMPARE(answers.value("originalFileName").toString(), path);
    QCOMPARE(answers.value("mainWindow").toString(), QStringLiteral("hostWindow"));
    QCOMPARE(answers.value("voiceDirectory").toString(), dir);
    QCOMPARE(answers.value("voice").toString(), QStringLiteral("af_bella"));
    QCOMPARE(answers.value("volume").toDouble(), 0.25);
    QCOMPARE(answers.value("rate").toDouble(), 0.5);
    QCOMPARE(answers.value("pitch").toDouble(), -0.5);
    QCOMPARE(pdf::IPluginDataExchange::VoiceSettings().volume, 1.0);

    controller->closeDocument();
    QCOMPARE(loadedPlugin(controller, "b")->property("testCalls").toStringList().last(), QStringLiteral("setDocument(none)"));
    QVERIFY(!loadedPlugin(controller, "b")->getDocument());

    QVERIFY(window.close());
}

void PluginLoadingTest::unwrittenChangesBeforeSaving_data()
{
    // Plug-ins A and a are loaded; the answers go to the questions in order
    // (NoButton: the box is closed with Escape).
    QTest::addColumn<QStringList>("pending");
    // Names the plug-ins whose write is made to report failure; the changes then stay pending.
    QTest::addColumn<QStringList>("failingWrites");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<bool>("saved");

    // The questions follow the wiring order, A and then a. No on the first lets the second be
    // asked; Cancel on that one leaves the file as it was.
    QTest::newRow("No, then Cancel stops the save") << QStringList{ "A", "a" } << QStringList{}
                                                     << QList<int>{ QMessageBox::No, QMessageBox::Cancel } << QStringList{ "A", "a" } << QStringList{}
                                                     << false;
    QTest::newRow("Yes writes, No goes on: saved") << QStringList{ "A", "a" } << QStringList{} << QList<int>{ QMessageBox::Yes, QMessageBox::No }
                                                    << QStringList{ "A", "a" } << QStringList{ "A" } << true;
    // A is listed as written although the write failed, because the plug-in records the call
    // before it looks at the result. The failure ends the save, so a is not asked and one answer
    // is enough.
    QTest::newRow("a failed write stops at once") << QStringList{ "A", "a" } << QStringList{ "A" } << QList<int>{ QMessageBox::Yes }
                                                   << QStringList{ "A" } << QStringList{ "A" } << false;
    QTest::newRow("Escape stops like Cancel") << QStringList{ "a" } << QStringList{} << QList<int>{ QMessageBox::NoButton } << QStringList{ "a" }
                                               << QStringList{} << false;
    // A is loaded too but reports no unwritten changes, so the single question is about a.
    QTest::newRow("only plug-ins with changes are asked") << QStringList{ "a" } << QStringList{} << QList<int>{ QMessageBox::Yes }
                                                           << QStringList{ "a" } << QStringList{ "a" } << true;
    QTest::newRow("nothing pending asks nothing") << QStringList{} << QStringList{} << QList<int>{} << QStringList{} << QStringList{} << true;
}

void PluginLoadingTest::unwrittenChangesBeforeSaving()
{
    QFETCH(QStringList, pending);
    QFETCH(QStringList, failingWrites);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, written);
    QFETCH(bool, saved);

    QVERIFY(fillPluginFolder({ "tp_upper_a", "tp_lower_a" }));
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();

    const QString path = tarntest::makeScratchDir("pluginhost-save") + "/one.pdf";
    QVERIFY(tarntest::writeFile(path, textDocument(1)));
    // Kept to tell at the end whether the save touched the file.
    const QByteArray original = tarntest::readFile(path);
    openAndWait(controller, path);
    QVERIFY(controller->getDocument());
    // The document in memory now has two pages and the file still has one, so the page count of
    // the saved file shows which of the two was written.
    controller->onDocumentModified(pdf::PDFModifiedDocument(readDocument(textDocument(2)), nullptr, uint32_t(0xC1)));

    // Set after the window exists, because the wiring resets testPending to false and
    // testWriteResult to true.
    for (const QString& name : pending)
    {
        loadedPlugin(controller, name)->setProperty("testPending", true);
    }
    for (const QString& name : failingWrites)
    {
        loadedPlugin(controller, name)->setProperty("testWriteResult", false);
    }

    // The answers are queued before the save starts, since the message boxes are modal and
    // performSave() does not return until they are dealt with.
    ModalAnswerer answerer;
    for (int answer : answers)
    {
        answerer.messageBox(QMessageBox::StandardButton(answer));
    }
    controller->performSave();

    QStringList askedNames;
    for (const ModalAnswerer::Seen& seen : answerer.seen())
    {
        QCOMPARE(seen.title, QStringLiteral("Save Document"));
        // Takes the plug-in's name from between the quotes, so the list below shows who was asked
        // and in which order; the text must begin with this sentence.
        const QRegularExpressionMatch match = QRegularExpression("^Changes made by the plugin '(.*)' have not been written").match(seen.text);
        QVERIFY2(match.hasMatch(), qPrintable(seen.text));
        askedNames << match.captured(1);
    }
    QCOMPARE(askedNames, asked);
    QVERIFY(answerer.allAnswered());

    QStringList writtenNames;
    for (const QString name : { "A", "a" })
    {
        if (loadedPlugin(controller, name)->property("testCalls").toStringList().contains("writeUnwrittenChanges"))
        {
            writtenNames << name;
        }
    }
    QCOMPARE(writtenNames, written);
    // The bytes must differ exactly when the row expects a save; a stopped save leaves the file
    // unchanged to the last byte.
    QCOMPARE(tarntest::readFile(path) != original, saved);
    if (saved)
    {
        QVERIFY(tarntest::qpdfCheck(path));
        QCOMPARE(readDocument(tarntest::readFile(path))->getCatalog()->getPageCount(), size_t(2));
    }
}

// Closing the window and restoring the factory settings ask first too; Cancel keeps everything.
void PluginLoadingTest::unwrittenChangesBeforeClosingAndReset()
{
    QVERIFY(fillPluginFolder({ "tp_upper_a" }));
    {
        // The inner block destroys the editor window before the second one is made, so that one
        // window at a time is wired to the plug-in.
        PDFEditorMainWindow window;
        window.show();
        pdf::PDFPlugin* plugin = loadedPlugin(window.getProgramController(), "A");
        QVERIFY(plugin);
        plugin->setProperty("testPending", true);

        ModalAnswerer answerer;
        answerer.messageBox(QMessageBox::Cancel);
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().front().title, QStringLiteral("Save Document"));

        // The answerer is used again, so its record grows: one question from the refused close and
        // a second from this one. The change was still pending, because Cancel does not write it.
        answerer.messageBox(QMessageBox::Yes);
        QVERIFY(window.close());
        QCOMPARE(answerer.seen().size(), 2);
        QVERIFY(plugin->property("testCalls").toStringList().contains("writeUnwrittenChanges"));
    }

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    // Set again for the new window: the Yes above cleared the flag, and the new wiring resets it
    // as well.
    loadedPlugin(controller, "A")->setProperty("testPending", true);
    // A value that would be lost if the settings were cleared; finding it still 1 after the Cancel
    // shows that the reset did not begin to delete.
    store().setValue("PDFTarn/marker", 1);

    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Yes);      // restore the factory settings
    answerer.messageBox(QMessageBox::Cancel);   // but not without the plug-in's edits
    controller->resetSettings();
    QCOMPARE(answerer.seen().size(), 2);
    QCOMPARE(answerer.seen().back().title, QStringLiteral("Save Document"));
    QCOMPARE(store().value("PDFTarn/marker").toInt(), 1);
    QVERIFY(!controller->isFactorySettingsBeingRestored());
}

// Supplies main() with the application object that the windows and pluginFolder() need.
QTEST_MAIN(PluginLoadingTest)
#include "test_plugin_loading.moc"
