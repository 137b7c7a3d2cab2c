// SPDX-License-Identifier: AGPL-3.0-or-later
// The controller's settings store: what a start reads from it, what a close
// writes, the switches for remembering documents and the factory reset.
#include "controllerfixture.h"

#include "controller/pdfrecentfilemanager.h"
#include "controller/pdfundoredomanager.h"
#include "controller/pdfviewersettings.h"

#include "pdfwidgetannotation.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>

using namespace controllerfixture;
using pdfviewer::PDFProgramControllerTestAccess;
using pdfviewer::PDFRecentFileManager;
using pdfviewer::PDFViewerSettings;

namespace
{

// Opens the store with the same format, scope and names as the controller, so both see the same
// keys. QSettings takes the folder from setPath() when it is constructed; call this anew in each
// case, as an object made before init() would keep pointing at the previous folder.
QSettings openStore()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(), QCoreApplication::applicationName());
}

// The default directory the controller is expected to use when none is stored or when documents
// are forgotten.
QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Answers the message boxes that come up, in order, from a zero-delay timer.
// For each box it notes the title and whether the store still held the probe
// key at that moment; a box beyond the answers given is rejected and noted.
class MessageBoxAnswerer : public QObject
{
public:
    // Create it before the call that opens the boxes. That call blocks in the modal box's own
    // event loop, and the timer answers from there because it keeps firing in nested loops.
    MessageBoxAnswerer(QList<QMessageBox::StandardButton> answers, QString probeKey) :
        m_answers(std::move(answers)), m_probeKey(std::move(probeKey))
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswerer::answer);
        m_timer.start();
    }

    // The outcome in the order the boxes came up, compared as a whole by the test. Boxes nobody
    // expected and buttons that do not exist add entries too, so they fail that comparison.
    QStringList asked;

private:
    // Runs on every timer tick and deals with at most one box per call; most ticks find nothing to
    // do.
    void answer()
    {
        QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The cast gives null when no modal widget is up or when it is no message box. The
        // comparison with m_lastBox keeps a box that is still closing from using up the answer
        // meant for the next one.
        if (!box || !box->isVisible() || box == m_lastBox)
        {
            return;
        }
        // Noted before the click, so a tick that arrives while the click is being handled already
        // finds the box dealt with.
        m_lastBox = box;

        // Read before the button is pressed, so it shows the store as it was when the question was
        // put, not what the answer led to.
        const bool storeIntact = openStore().contains(m_probeKey);
        if (m_answers.isEmpty())
        {
            asked << box->windowTitle() + QStringLiteral(" (unexpected)");
            // Closing the box lets the blocked caller return; left open, the test would hang.
            box->reject();
            return;
        }

        const QMessageBox::StandardButton answer = m_answers.takeFirst();
        asked << QStringLiteral("%1%2").arg(box->windowTitle(), storeIntact ? QString() : QStringLiteral(" (store cleared)"));
        // button() returns null when the box does not offer the wanted button; it is then rejected
        // as well, so that the caller can go on.
        if (QAbstractButton* button = box->button(answer))
        {
            button->click();
        }
        else
        {
            asked << QStringLiteral("no such button");
            box->reject();
        }
    }

    QList<QMessageBox::StandardButton> m_answers;
    QString m_probeKey;
    QTimer m_timer;
    // As a QPointer it becomes null when the box is deleted, so a later box that happens to get
    // the same address is not taken for the old one.
    QPointer<QMessageBox> m_lastBox;
};

}   // namespace

// The cases share one pattern: put keys into the store, build a TestWindow to act as a start, call
// writeSettings() to act as a close, and read the store again. Qt Test calls init() before each
// data row as well, so rows do not see each other's keys.
class ControllerSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    // Every case starts on a store of its own.
    void init() { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tarntest::makeScratchDir("controller-settings-case")); }

    void emptyStoreGivesDefaults();
    void pluginListsRoundTrip_data();
    void pluginListsRoundTrip();
    void featuresFromOlderStores_data();
    void featuresFromOlderStores();
    void storedShortcuts_data();
    void storedShortcuts();
    void recentFilesReadAndWritten();
    void documentMemorySwitches_data();
    void documentMemorySwitches();
    void firstStartGeometry();
    void geometryRoundTrip();
    void damagedValuesFallBack();
    void unreadableStoreFile();
    void factoryReset_data();
    void factoryReset();
    void viewerSettingsReachTheWidget();
};

// Covers a start on an empty store and then what the first close puts into it.
void ControllerSettingsTest::emptyStoreGivesDefaults()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();

    // Starts from the default-constructed settings and adjusts the two members whose start values
    // differ. The comparison covers the whole struct at once.
    PDFViewerSettings::Settings expected;
    expected.directory = documentsFolder();
    expected.features = pdf::PDFRenderer::Features::fromInt(0x20217);
    QVERIFY(controller->getSettings()->getSettings() == expected);
    QCOMPARE(controller->getSettings()->getFeatures().toInt(), 0x20217);

    QSettings store = openStore();
    // Checked before writeSettings() is called, so the marker must already come from the start
    // itself.
    QCOMPARE(store.value("ViewerSettings/pdftarnSmoothImagesDefault").toBool(), true);

    QVERIFY(controller->getRecentFileManager()->getRecentFiles().isEmpty());
    QCOMPARE(controller->getRecentFileManager()->getRecentFilesLimit(), 5);
    QVERIFY(controller->isRememberingDocuments());
    QVERIFY(controller->isReopeningAtLastPage());

    // Shortcuts given in code stay when nothing is stored.
    QCOMPARE(window.action(PDFActionManager::Save)->shortcut(), QKeySequence(QKeySequence::Save));

    // A close writes markers for the next start; a plug-in list nobody chose
    // is not stored, so the next start still enables every plug-in. Plug-ins
    // found at the start (those of the build) make the list a chosen one.
    controller->writeSettings();
    QSettings written = openStore();
    // The version marks the store as current; featuresFromOlderStores shows how a store without it
    // is read differently.
    QCOMPARE(written.value("settingsVersion").toInt(), 1);
    QVERIFY(written.contains("Author/pdfTarnAuthorDefault"));
    QCOMPARE(written.contains("Plugins/EnabledPlugins"), !builtPluginNames().isEmpty());
    QCOMPARE(written.value("RecentFiles/MaximumRecentFilesCount").toInt(), 5);
}

// An empty list is a choice of its own, all plug-ins off, and must not be confused with a missing
// key, which leaves every plug-in on.
void ControllerSettingsTest::pluginListsRoundTrip_data()
{
    QTest::addColumn<QVariant>("stored");

    QTest::newRow("two enabled") << QVariant(QStringList{ "Scanner", "Page marks" });
    QTest::newRow("all switched off") << QVariant(QStringList());
}

// Stores a choice, runs one start and one close, and expects the same choice back, extended only
// by plug-ins of the build that were not yet known.
void ControllerSettingsTest::pluginListsRoundTrip()
{
    QFETCH(QVariant, stored);

    {
        QSettings store = openStore();
        store.setValue("Plugins/EnabledPlugins", stored);
        // "Other" is known but not enabled in either row, so it has to stay off; only names
        // missing from this list count as new.
        store.setValue("Plugins/KnownPlugins", QStringList{ "Scanner", "Page marks", "Other" });
    }

    {
        // The block ends the window before the store is read again.
        TestWindow window(PDFProgramController::AllFeatures);
        window.controller()->writeSettings();
    }

    // Plug-ins of the build seen for the first time are switched on and become known.
    QStringList enabled = stored.toStringList();
    QStringList known = { "Scanner", "Page marks", "Other" };
    // Works out the expected lists in the order the controller appends. A build plug-in X unknown
    // so far turns "Scanner, Page marks" into "Scanner, Page marks, X"; one already known is left
    // as the user had it.
    for (const QString& name : builtPluginNames())
    {
        if (!known.contains(name))
        {
            enabled << name;
            known << name;
        }
    }
    QSettings store = openStore();
    // Checked on its own because value() also gives an empty list for a missing key, which would
    // hide the loss of the "all switched off" choice.
    QVERIFY(store.contains("Plugins/EnabledPlugins"));
    QCOMPARE(store.value("Plugins/EnabledPlugins").toStringList(), enabled);
    QCOMPARE(store.value("Plugins/KnownPlugins").toStringList(), known);
}

// All rows store 0x0213 and differ in the markers. With both markers the value stays. Without the
// smoothing marker bit 0x0004 is added: 0x0213 becomes 0x0217. Without the version key the result
// is 0x20217, the same as on an empty store.
void ControllerSettingsTest::featuresFromOlderStores_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<int>("features");

    QTest::newRow("before the version key") << QVariantMap{ { "ViewerSettings/rendererFeaturesv2", 0x0213 } } << 0x20217;
    QTest::newRow("current store keeps the user's choice")
        << QVariantMap{ { "settingsVersion", 1 }, { "ViewerSettings/rendererFeaturesv2", 0x0213 }, { "ViewerSettings/pdftarnSmoothImagesDefault", true } }
        << 0x0213;
    QTest::newRow("current store without the smoothing marker")
        << QVariantMap{ { "settingsVersion", 1 }, { "ViewerSettings/rendererFeaturesv2", 0x0213 } } << 0x0217;
}

// Writes the row's keys first, as the features are worked out while the controller starts.
void ControllerSettingsTest::featuresFromOlderStores()
{
    QFETCH(QVariantMap, stored);
    QFETCH(int, features);

    {
        QSettings store = openStore();
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        {
            store.setValue(it.key(), it.value());
        }
    }

    TestWindow window(PDFProgramController::AllFeatures);
    // Compared as hexadecimal text so that a failure prints the masks in the form used in the
    // rows.
    QCOMPARE(QString::number(window.controller()->getSettings()->getFeatures().toInt(), 16), QString::number(features, 16));
    // The widget renders with what was read.
    QCOMPARE(QString::number(window.proxy()->getFeatures().toInt(), 16), QString::number(features, 16));
}

// Tells three states of the key apart: missing, present but empty, and present with a shortcut.
void ControllerSettingsTest::storedShortcuts_data()
{
    QTest::addColumn<QVariant>("stored");   // invalid: no key
    QTest::addColumn<QKeySequence>("expected");

    QTest::newRow("no key keeps the code's shortcut") << QVariant() << QKeySequence(QKeySequence::Save);
    // A QVariant holding an empty string is still valid, so the test does write this key, unlike
    // the row before.
    QTest::newRow("empty text removes it") << QVariant(QString()) << QKeySequence();
    QTest::newRow("stored shortcut replaces it") << QVariant(QStringLiteral("Ctrl+Shift+F9")) << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F9);
}

// Checks a stored shortcut at the start, in what the close writes, and once more at the following
// start.
void ControllerSettingsTest::storedShortcuts()
{
    QFETCH(QVariant, stored);
    QFETCH(QKeySequence, expected);

    if (stored.isValid())
    {
        QSettings store = openStore();
        store.setValue("Actions/actionSave", stored);
    }

    {
        TestWindow window(PDFProgramController::AllFeatures);
        QCOMPARE(window.action(PDFActionManager::Save)->shortcut(), expected);
        // Another action is untouched by Save's key.
        QCOMPARE(window.action(PDFActionManager::Open)->shortcut(), QKeySequence(QKeySequence::Open));
        window.controller()->writeSettings();
    }

    // What a close writes gives the same shortcut at the next start, a removed one included.
    QSettings store = openStore();
    // A missing key would read as empty text and look like a removed shortcut, so its presence is
    // checked separately.
    QVERIFY(store.contains("Actions/actionSave"));
    QCOMPARE(QKeySequence::fromString(store.value("Actions/actionSave").toString(), QKeySequence::PortableText), expected);
    // Plays the next start; it sees only what the first window wrote, as that one ended with the
    // block above.
    TestWindow again(PDFProgramController::AllFeatures);
    QCOMPARE(again.action(PDFActionManager::Save)->shortcut(), expected);
}

// The limit is applied on reading as well as on adding, and the shortened list is what gets
// written.
void ControllerSettingsTest::recentFilesReadAndWritten()
{
    {
        QSettings store = openStore();
        // Four files are stored against a limit of 3, so the last one, /d.pdf, must be dropped on
        // reading.
        store.setValue("RecentFiles/MaximumRecentFilesCount", 3);
        store.setValue("RecentFiles/RecentFileList", QStringList{ "/a.pdf", "/b.pdf", "/c.pdf", "/d.pdf" });
    }

    TestWindow window(PDFProgramController::AllFeatures);
    PDFRecentFileManager* recent = window.controller()->getRecentFileManager();
    QCOMPARE(recent->getRecentFilesLimit(), 3);
    QCOMPARE(recent->getRecentFiles(), QStringList({ "/a.pdf", "/b.pdf", "/c.pdf" }));
    // Indices start at 0: action 2 shows the third file, while action 3 exists but stays hidden
    // because of the limit.
    QVERIFY(recent->getActions()[2]->isVisible());
    QVERIFY(!recent->getActions()[3]->isVisible());

    // The new file goes to the front and pushes the oldest out: a, b, c becomes e, a, b.
    recent->addRecentFile("/e.pdf");
    window.controller()->writeSettings();
    QSettings store = openStore();
    QCOMPARE(store.value("RecentFiles/RecentFileList").toStringList(), QStringList({ "/e.pdf", "/a.pdf", "/b.pdf" }));
    QCOMPARE(store.value("RecentFiles/MaximumRecentFilesCount").toInt(), 3);
}

// Last pages survive only with both switches on; layouts and the recent list depend on remembering
// alone. With reopening off, for example, the page is forgotten but the layout and the recent file
// stay.
void ControllerSettingsTest::documentMemorySwitches_data()
{
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("reopen");
    QTest::addColumn<bool>("pagesKept");
    QTest::addColumn<bool>("layoutsKept");
    QTest::addColumn<bool>("recentKept");

    QTest::newRow("both on") << true << true << true << true << true;
    QTest::newRow("reopening off") << true << false << false << true << true;
    QTest::newRow("remembering off") << false << true << false << false << false;
    QTest::newRow("both off") << false << false << false << false << false;
}

// Fills the store as an earlier session would have, proves that the start reads it, then flips the
// switches and compares the store, the controller and a later write.
void ControllerSettingsTest::documentMemorySwitches()
{
    QFETCH(bool, remember);
    QFETCH(bool, reopen);
    QFETCH(bool, pagesKept);
    QFETCH(bool, layoutsKept);
    QFETCH(bool, recentKept);

    const QString folder = tarntest::makeScratchDir("controller-settings-folder");
    {
        QSettings store = openStore();
        // The group and the path /docs/a.pdf join into this key with a single slash, which is how
        // the lookup by "/docs/a.pdf" below finds it.
        store.setValue("LastOpenedDocumentPages/docs/a.pdf", 7);
        store.setValue("PageLayoutPerDocumentSettings/docs/a.pdf", "TwoPageLeft");
        store.setValue("RecentFiles/RecentFileList", QStringList{ "/docs/a.pdf" });
        // Differs from the documents folder, so a directory that was reset can be told from one
        // that was kept.
        store.setValue("ViewerSettings/defaultDirectory", folder);
    }

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    // Confirms that everything was read before the switches change; an empty result afterwards is
    // then due to the switches.
    QCOMPARE(controller->getRecentFileManager()->getRecentFiles(), QStringList({ "/docs/a.pdf" }));
    QCOMPARE(controller->getSettings()->getDirectory(), folder);
    QCOMPARE(controller->getLastOpenedDocumentPage("/docs/a.pdf"), pdf::PDFInteger(7));

    // Must clean the store by itself: the checks that follow open it without a writeSettings() in
    // between.
    controller->setDocumentMemorySettings(remember, reopen);

    QCOMPARE(controller->isRememberingDocuments(), remember);
    QCOMPARE(controller->isReopeningAtLastPage(), reopen);
    {
        QSettings store = openStore();
        QCOMPARE(store.contains("LastOpenedDocumentPages/docs/a.pdf"), pagesKept);
        QCOMPARE(store.contains("PageLayoutPerDocumentSettings/docs/a.pdf"), layoutsKept);
        QCOMPARE(store.value("RecentFiles/RecentFileList").toStringList().isEmpty(), !recentKept);
        // The directory goes the way of the recent list: kept while remembering is on, otherwise
        // back to the documents folder.
        QCOMPARE(store.value("ViewerSettings/defaultDirectory").toString(), recentKept ? folder : documentsFolder());
    }
    // The menu follows at once.
    QCOMPARE(controller->getRecentFileManager()->getRecentFiles().isEmpty(), !recentKept);
    QCOMPARE(controller->getSettings()->getDirectory(), recentKept ? folder : documentsFolder());
    // -1 is the answer when no page is stored for the document.
    QCOMPARE(controller->getLastOpenedDocumentPage("/docs/a.pdf"), pagesKept ? pdf::PDFInteger(7) : pdf::PDFInteger(-1));

    // A file added afterwards is not written while documents are forgotten.
    controller->getRecentFileManager()->addRecentFile("/docs/b.pdf");
    controller->writeSettings();
    QSettings store = openStore();
    QCOMPARE(store.value("RecentFiles/RecentFileList").toStringList().isEmpty(), !recentKept);
}

// With no stored geometry the window takes half the available width and height, centred on the
// primary screen.
void ControllerSettingsTest::firstStartGeometry()
{
    TestWindow window(PDFProgramController::AllFeatures);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();

    // The fixture resizes its window after building it; read the window part again on the empty store.
    window.controller()->readSettings(PDFProgramController::WindowSettings);

    // On an available area of 1920 x 1080 at the origin this gives 960 x 540 with its top left
    // corner at 480, 270. moveCenter() shifts the rectangle without changing its size.
    QRect expected(0, 0, available.width() / 2, available.height() / 2);
    expected.moveCenter(available.center());
    QCOMPARE(window.geometry(), expected);
}

// The first window saves its geometry on a simulated close and a second one has to take over its
// size.
void ControllerSettingsTest::geometryRoundTrip()
{
    {
        TestWindow window(PDFProgramController::AllFeatures);
        window.setGeometry(40, 60, 640, 480);
        window.controller()->writeSettings();
    }

    QSettings store = openStore();
    QVERIFY(!store.value("geometry").toByteArray().isEmpty());
    QVERIFY(!store.value("windowState").toByteArray().isEmpty());

    TestWindow window(PDFProgramController::AllFeatures);
    window.controller()->readSettings(PDFProgramController::WindowSettings);
    // Only the size is compared; the position set above is not part of the check.
    QCOMPARE(window.size(), QSize(640, 480));
}

// Each stored value has the wrong form for its key, and the start must end up with the same values
// as on an empty store.
void ControllerSettingsTest::damagedValuesFallBack()
{
    {
        QSettings store = openStore();
        store.setValue("geometry", QByteArray("not a geometry"));
        store.setValue("windowState", QByteArray("\x01\x02garbage"));
        // A plain QVariant conversion of this text to a number gives 0; the limit expected is the
        // default of 5.
        store.setValue("RecentFiles/MaximumRecentFilesCount", "many");
        // QVariant counts text other than empty, "0" or "false" as true, which is also the value
        // on an empty store.
        store.setValue("PDFTarn/rememberDocuments", "perhaps");
    }

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    QCOMPARE(controller->getRecentFileManager()->getRecentFilesLimit(), 5);
    QVERIFY(controller->isRememberingDocuments());

    // A geometry that cannot be restored is treated as a first start.
    controller->readSettings(PDFProgramController::WindowSettings);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(window.size(), QSize(available.width() / 2, available.height() / 2));
}

// Here the file as a whole is broken, not single values; the controller must still start with its
// defaults.
void ControllerSettingsTest::unreadableStoreFile()
{
    const QString fileName = openStore().fileName();
    // The length is passed explicitly because the text contains a zero byte, at which the
    // constructor would otherwise stop.
    QByteArray garbage("[ViewerSettings\n\x00\xff\xfe=\n[[[\nrendererFeaturesv2=@ByteArray(\n", 48);
    garbage += QByteArray(4096, '\xC3');
    // Nothing has been written in this case yet, so the folder of the store file may not exist.
    QVERIFY(QDir().mkpath(QFileInfo(fileName).absolutePath()));
    QVERIFY(tarntest::writeFile(fileName, garbage));

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    QCOMPARE(controller->getRecentFileManager()->getRecentFilesLimit(), 5);
    QCOMPARE(window.action(PDFActionManager::Save)->shortcut(), QKeySequence(QKeySequence::Save));
    QCOMPARE(QString::number(controller->getSettings()->getFeatures().toInt(), 16), QStringLiteral("20217"));
    // No check follows: the write only has to come back on a store that could not be parsed.
    controller->writeSettings();
}

// answers are given in the order the boxes appear, and asked lists the titles expected. The suffix
// "(store cleared)" on the last box of a completed reset shows that clearing comes before that
// message, and its absence on the earlier ones that nothing is cleared before they are answered.
void ControllerSettingsTest::factoryReset_data()
{
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("reset");

    using MB = QMessageBox;
    // Agreeing to the reset is not enough: Cancel at the save question must stop it with the store
    // untouched.
    QTest::newRow("modified, cancel at the save question")
        << true << QList<MB::StandardButton>{ MB::Yes, MB::Cancel } << QStringList{ "Reset Settings", "Save Document" } << false;
    QTest::newRow("modified, discard the changes")
        << true << QList<MB::StandardButton>{ MB::Yes, MB::No, MB::Ok }
        << QStringList{ "Reset Settings", "Save Document", "Reset Settings (store cleared)" } << true;
    QTest::newRow("modified, no reset") << true << QList<MB::StandardButton>{ MB::No } << QStringList{ "Reset Settings" } << false;
    QTest::newRow("saved document, reset") << false << QList<MB::StandardButton>{ MB::Yes, MB::Ok }
                                           << QStringList{ "Reset Settings", "Reset Settings (store cleared)" } << true;
    QTest::newRow("saved document, no reset") << false << QList<MB::StandardButton>{ MB::No } << QStringList{ "Reset Settings" } << false;
}

// Runs a reset with prepared answers and checks either that everything is gone or that nothing at
// all has changed.
void ControllerSettingsTest::factoryReset()
{
    QFETCH(bool, modified);
    QFETCH(QList<QMessageBox::StandardButton>, answers);
    QFETCH(QStringList, asked);
    QFETCH(bool, reset);

    {
        QSettings store = openStore();
        store.setValue("Actions/actionSave", "Ctrl+F12");
        // This key belongs to none of the settings used in these tests. It serves as the probe: it
        // vanishes only if the whole store is cleared and not just known groups.
        store.setValue("OtherPart/someKey", 3);
    }

    TestWindow window(PDFProgramController::AllFeatures);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PDFProgramController* controller = window.controller();

    const pdf::PDFDocumentPointer original = readDocument(textDocument(1, "Original"));
    const pdf::PDFDocumentPointer changed = readDocument(textDocument(2, "Changed"));
    QVERIFY(original && changed);
    PDFProgramControllerTestAccess::installAsRead(controller, original);
    if (modified)
    {
        // Puts a change on top of the opened document, which leaves it unsaved and so brings up
        // the save question.
        controller->onDocumentModified(pdf::PDFModifiedDocument(changed, nullptr, 0x04));
        QVERIFY(!controller->getUndoRedoManager()->isCurrentSaved());
    }
    // After a reset this pointer may refer to a document that no longer exists, so it is used only
    // in the branch where the controller still holds it.
    const pdf::PDFDocument* before = controller->getDocument();
    // Taken after the start, which adds keys of its own; comparing with the two keys written above
    // would not match.
    const QStringList keysBefore = openStore().allKeys();

    // Has to be running before resetSettings(), which does not return until its boxes are
    // answered.
    MessageBoxAnswerer answerer(answers, "OtherPart/someKey");
    controller->resetSettings();

    QCOMPARE(answerer.asked, asked);
    QCOMPARE(controller->isFactorySettingsBeingRestored(), reset);
    if (reset)
    {
        // Still empty with the window already hidden, so closing it did not write the settings
        // back.
        QVERIFY(openStore().allKeys().isEmpty());
        QVERIFY(!controller->getDocument());
        QVERIFY(!window.proxy()->getDocument());
        QVERIFY(!window.isVisible());
    }
    else
    {
        QCOMPARE(openStore().allKeys(), keysBefore);
        QCOMPARE(controller->getDocument(), before);
        QVERIFY(window.proxy()->getDocument());
        QCOMPARE(window.proxy()->getDocument()->getInfo()->title, before->getInfo()->title);
        // A reset that was called off must leave the saved state as it was, too.
        QCOMPARE(controller->getUndoRedoManager()->isCurrentSaved(), !modified);
        QVERIFY(window.isVisible());
    }
}

// Follows one change of the settings to the widget, the annotation manager, the execution policy
// and the menu, then a colour-management change in the opposite direction.
void ControllerSettingsTest::viewerSettingsReachTheWidget()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();

    // Works on a copy; nothing takes effect until setSettings() hands it back.
    PDFViewerSettings::Settings settings = controller->getSettings()->getSettings();
    settings.features = pdf::PDFRenderer::Features::fromInt(0x0003);
    settings.colorTolerance = 0.25;
    settings.multithreadingStrategy = pdf::PDFExecutionPolicy::Strategy::SingleThreaded;
    controller->getSettings()->setSettings(settings);

    QCOMPARE(window.proxy()->getFeatures().toInt(), 0x0003);
    QCOMPARE(controller->getAnnotationManager()->getFeatures().toInt(), 0x0003);
    QCOMPARE(window.proxy()->getMeshQualitySettings().colorTolerance, 0.25);
    // Both must render with the same mesh settings, so they are compared with each other and not
    // only with the new tolerance.
    QVERIFY(controller->getAnnotationManager()->getMeshQualitySettings() == window.proxy()->getMeshQualitySettings());
    QCOMPARE(pdf::PDFExecutionPolicy::getStrategy(), pdf::PDFExecutionPolicy::Strategy::SingleThreaded);
    // The rendering-option check marks follow the features.
    QVERIFY(window.action(PDFActionManager::RenderOptionAntialiasing)->isChecked());
    QVERIFY(!window.action(PDFActionManager::RenderOptionSmoothPictures)->isChecked());

    // A colour-management change is kept for the next write, without an announcement.
    QSignalSpy spy(controller->getSettings(), &PDFViewerSettings::settingsChanged);
    pdf::PDFCMSSettings cms = controller->getCMSManager()->getSettings();
    // Inverting the current value guarantees a difference, whatever the default is.
    cms.isBlackPointCompensationActive = !cms.isBlackPointCompensationActive;
    controller->getCMSManager()->setSettings(cms);
    QVERIFY(controller->getSettings()->getColorManagementSystemSettings() == cms);
    QCOMPARE(spy.count(), 0);

    // The strategy is static and outlives the window, so single-threaded execution would otherwise
    // stay in force for later code in this process.
    pdf::PDFExecutionPolicy::setStrategy(pdf::PDFExecutionPolicy::Strategy::AlwaysMultithreaded);
}

QTEST_MAIN(ControllerSettingsTest)
#include "test_controller_settings.moc"
