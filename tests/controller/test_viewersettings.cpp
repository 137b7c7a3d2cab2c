// SPDX-License-Identifier: AGPL-3.0-or-later
// Viewer settings: defaults, persistence, clamps and the migrations of older stores.
#include "controller/pdfviewersettings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QColor>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <cmath>
#include <limits>
#include <memory>

using pdfviewer::PDFViewerSettings;

namespace
{

// Tests how the viewer settings object reads, repairs, migrates and writes its INI store, and when
// it signals a change. The tests share one store file inside a temporary folder; initTestCase
// redirects QSettings there first, and init deletes the file before each test and each data row. A
// typical test puts raw bytes in the file with writeStoreFile, loads them through readStore into a
// fresh settings object, and compares the result with a record built by hand. Tests that write do
// so in an inner block, so that the store is flushed before another object reads the file.
const QString NAME = QStringLiteral("PDF Tarn");

// Each call builds a new QSettings on the same user-scope INI file, so callers depend on the path
// that initTestCase sets beforehand. The store saves pending changes when the pointer releases it,
// which is why callers limit its lifetime before they check the file.
std::unique_ptr<QSettings> openStore()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, NAME, NAME);
}

QString storeFileName()
{
    return openStore()->fileName();
}

// Replaces the store's file with the given bytes.
void writeStoreFile(const QByteArray& contents)
{
    const QString fileName = storeFileName();
    // QFile::open does not create missing folders, and on the first write the folder for the store
    // may not exist yet.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile file(fileName);
    // QVERIFY leaves the function with a bare return when it fails, so this helper has to return
    // void.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Reads the store into a fresh settings object.
PDFViewerSettings::Settings readStore(pdf::PDFCMSSettings* cmsSettings = nullptr, int* signalCount = nullptr)
{
    PDFViewerSettings viewerSettings(nullptr);
    // The spy is connected before readSettings, otherwise the signal sent during the read would
    // not be counted.
    QSignalSpy spy(&viewerSettings, &PDFViewerSettings::settingsChanged);
    auto store = openStore();
    // The second argument supplies the colour management values for keys the store lacks. Reading
    // also writes to the store: the smooth-pictures marker is saved when the local store object is
    // destroyed at the end of this function.
    viewerSettings.readSettings(*store, pdf::PDFCMSManager::getDefaultSettings());
    if (cmsSettings)
    {
        *cmsSettings = viewerSettings.getColorManagementSystemSettings();
    }
    if (signalCount)
    {
        *signalCount = spy.count();
    }
    return viewerSettings.getSettings();
}

// A record with every field away from its default.
PDFViewerSettings::Settings changedRecord()
{
    PDFViewerSettings::Settings s;
    // Bit 0x4, the one the smooth-pictures migration adds, is off here on purpose for roundTrip:
    // the first read gives 0x24A17, and later reads give 0x24A13 again.
    s.features = pdf::PDFRenderer::Features::fromInt(0x24A13);
    // An unquoted comma in an INI value makes QSettings read a list instead of a string, so the
    // comma and the quotes check that the text is escaped on the way out. The custom author name
    // below has a comma for the same reason.
    s.directory = QStringLiteral("/some/folder, with comma = and \"quotes\"");
    s.rendererEngine = pdf::RendererEngine::QPainter;
    s.prefetchPages = false;
    // The fractions in this record are sums of powers of two, so they are exact in binary and can
    // be compared with operator== after passing through text.
    s.preferredMeshResolutionRatio = 0.125;
    s.minimalMeshResolutionRatio = 0.0625;
    s.colorTolerance = 0.25;
    s.allowLaunchApplications = false;
    s.allowLaunchURI = false;
    s.allowDeveloperMode = true;
    s.multithreadingStrategy = pdf::PDFExecutionPolicy::Strategy::SingleThreaded;
    s.compiledPageCacheLimit = 8000000000LL / 1024;  // still within the clamp, above 2^31 bytes
    s.thumbnailsCacheLimit = 1234;
    s.fontCacheLimit = 7;
    s.instancedFontCacheLimit = 9;
    s.speechEngine = QStringLiteral("pdftarn");
    s.speechLocale = QStringLiteral("en_GB");
    s.speechVoice = QStringLiteral("bf_emma");
    s.speechRate = -0.5;
    s.speechPitch = 0.25;
    s.speechVolume = 0.75;
    s.openZoom = QStringLiteral("150");
    s.magnifierSize = 240;
    s.magnifierZoom = 3.5;
    // Zero is a legal step count and must come back as 0, not as the default of 5.
    s.maximumUndoSteps = 0;
    s.maximumRedoSteps = 12;
    s.formAppearanceFlags = PDFViewerSettings::FormAppearanceFlags(PDFViewerSettings::AllowEditingReadOnlyFields);
    s.signatureVerificationEnabled = false;
    s.signatureTreatWarningsAsErrors = true;
    s.signatureIgnoreCertificateValidityTime = true;
    s.signatureUseSystemStore = false;
    s.autoGenerateBookmarks = false;
    s.authorNameMode = PDFViewerSettings::AuthorCustomName;
    s.customAuthorName = QStringLiteral("Tarn, Ada");
    s.colorScheme = PDFViewerSettings::Dark;
    s.sidebarButtonIconSize = 3;
    s.showSidebarOnDocumentOpen = false;
    s.smoothWheelScrolling = false;
    s.wheelScrollHorizontalSpeedPercent = 40;
    s.wheelScrollVerticalSpeedPercent = 250;
    s.language = 3;
    return s;
}

}   // namespace

// Qt Test calls the private slots as tests in the order of their declaration. A slot ending in
// _data fills the table for the slot of the same name, which then runs once for each row.
// initTestCase runs once before the tests, and init runs before each row.
class TestViewerSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void emptyStoreGivesDefaults();
    void writtenKeys_data();
    void writtenKeys();
    void featureMigrations_data();
    void featureMigrations();
    void clamps_data();
    void clamps();
    void authorMigration_data();
    void authorMigration();
    void authorMarkerKeepsLaterAnonymousChoice();
    void unreadableKeysGiveDefaults_data();
    void unreadableKeysGiveDefaults();
    void damagedStoreGivesDefaults_data();
    void damagedStoreGivesDefaults();
    void roundTrip();
    void colorManagementRoundTrip();
    void setSettingsEmitsOnlyOnChange();
    void settersEmitOnlyOnChange();
    void colorSchemeStatic_data();
    void colorSchemeStatic();

private:
    // Holds the store for the whole run; the folder is deleted together with the test object.
    QTemporaryDir m_folder;
};

// Has to run before any store is opened, because QSettings::setPath does not affect QSettings
// objects that already exist.
void TestViewerSettings::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_folder.path());
    // These are the names openStore passes, so a user-scope INI store built from the application's
    // own names resolves to the same file.
    QCoreApplication::setOrganizationName(NAME);
    QCoreApplication::setApplicationName(NAME);
    // Stops the run if the redirection did not take effect; the tests delete and overwrite this
    // file, which must not be the user's real store.
    QVERIFY(storeFileName().startsWith(m_folder.path()));
}

// Without this, markers and values left by one row would change the migrations and defaults seen
// by the next. The result of the removal is ignored, since the file need not exist.
void TestViewerSettings::init()
{
    QFile::remove(storeFileName());
}

// Reading with no file present must give the default record, apart from the directory, and must
// still send one signal.
void TestViewerSettings::emptyStoreGivesDefaults()
{
    pdf::PDFCMSSettings cms;
    // The default threshold is 128, so -1 makes this object differ from the defaults. The
    // comparison below can then succeed only if readStore really filled it in.
    cms.bitonalThreshold = -1;
    int signalCount = 0;
    const PDFViewerSettings::Settings read = readStore(&cms, &signalCount);

    PDFViewerSettings::Settings expected;
    // A default record has an empty directory; it is the read that fills in the documents folder
    // when the key is missing.
    expected.directory = documentsFolder();
    QVERIFY(read == expected);
    QCOMPARE(read.directory, documentsFolder());
    // This is the complete default set, including bits 0x20000 and 0x4, which the two feature
    // migrations add to older stores.
    QCOMPARE(read.features.toInt(), 0x20217);
    QVERIFY(cms == pdf::PDFCMSManager::getDefaultSettings());
    QCOMPARE(signalCount, 1);

    // Spot checks of the record's defaults.
    QCOMPARE(read.compiledPageCacheLimit, qint64(524288));
    QCOMPARE(read.openZoom, QStringLiteral("fitWidth"));
    QCOMPARE(int(read.authorNameMode), 1);
    QCOMPARE(int(read.multithreadingStrategy), 2);
    QCOMPARE(read.formAppearanceFlags.toInt(), 3);
    QCOMPARE(read.speechVolume, 1.0);

    // A new store object shows that the read saved its marker to the file, even though
    // writeSettings was never called.
    auto store = openStore();
    QCOMPARE(store->value("ViewerSettings/pdftarnSmoothImagesDefault").toBool(), true);
}

// What writeSettings of the default record leaves in the store.
void TestViewerSettings::writtenKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");

    // A key without a group ends up in the [General] section of the INI file, which is where the
    // migration tests below place it.
    QTest::newRow("version") << "settingsVersion" << QVariant(1);
    QTest::newRow("features") << "ViewerSettings/rendererFeaturesv2" << QVariant(0x20217);
    QTest::newRow("engine") << "ViewerSettings/renderingEngine" << QVariant(0);
    QTest::newRow("prefetch") << "ViewerSettings/prefetchPages" << QVariant(true);
    QTest::newRow("preferred mesh") << "ViewerSettings/preferredMeshResolutionRatio" << QVariant(0.02);
    QTest::newRow("minimal mesh") << "ViewerSettings/minimalMeshResolutionRatio" << QVariant(0.005);
    QTest::newRow("colour tolerance") << "ViewerSettings/colorTolerance" << QVariant(0.01);
    QTest::newRow("launch apps") << "ViewerSettings/allowLaunchApplications" << QVariant(true);
    QTest::newRow("launch uri") << "ViewerSettings/allowLaunchURI" << QVariant(true);
    QTest::newRow("developer") << "ViewerSettings/allowDeveloperMode" << QVariant(false);
    QTest::newRow("strategy") << "ViewerSettings/multithreadingStrategy" << QVariant(2);
    // The cache limits are counted in kB, so 524288 stands for 512 MB.
    QTest::newRow("page cache") << "ViewerSettings/compiledPageCacheLimit" << QVariant(524288);
    QTest::newRow("thumbnails") << "ViewerSettings/thumbnailsCacheLimit" << QVariant(65536);
    QTest::newRow("fonts") << "ViewerSettings/fontCacheLimit" << QVariant(32);
    QTest::newRow("instanced fonts") << "ViewerSettings/instancedFontCacheLimit" << QVariant(128);
    QTest::newRow("open zoom") << "ViewerSettings/openZoom" << QVariant("fitWidth");
    QTest::newRow("magnifier size") << "ViewerSettings/magnifierSize" << QVariant(100);
    QTest::newRow("magnifier zoom") << "ViewerSettings/magnifierZoom" << QVariant(2.0);
    QTest::newRow("undo") << "ViewerSettings/maximumUndoSteps" << QVariant(5);
    QTest::newRow("redo") << "ViewerSettings/maximumRedoSteps" << QVariant(5);
    QTest::newRow("icon size") << "ViewerSettings/sidebarButtonIconSize" << QVariant(0);
    QTest::newRow("sidebar") << "ViewerSettings/showSidebarOnDocumentOpen" << QVariant(true);
    QTest::newRow("smooth wheel") << "ViewerSettings/smoothWheelScrolling" << QVariant(true);
    QTest::newRow("wheel h") << "ViewerSettings/wheelScrollHorizontalSpeedPercent" << QVariant(100);
    QTest::newRow("wheel v") << "ViewerSettings/wheelScrollVerticalSpeedPercent" << QVariant(100);
    QTest::newRow("speech engine") << "SpeechSettings/speechEngine" << QVariant("");
    QTest::newRow("speech locale") << "SpeechSettings/speechLocale" << QVariant("");
    QTest::newRow("speech voice") << "SpeechSettings/speechVoice" << QVariant("");
    QTest::newRow("speech rate") << "SpeechSettings/speechRate" << QVariant(0.0);
    QTest::newRow("speech pitch") << "SpeechSettings/speechPitch" << QVariant(0.0);
    QTest::newRow("speech volume") << "SpeechSettings/speechVolume" << QVariant(1.0);
    QTest::newRow("forms") << "Forms/formAppearance" << QVariant(3);
    QTest::newRow("sig enabled") << "Signature/signatureVerificationEnabled" << QVariant(true);
    QTest::newRow("sig warnings") << "Signature/signatureTreatWarningsAsErrors" << QVariant(false);
    QTest::newRow("sig validity") << "Signature/signatureIgnoreCertificateValidityTime" << QVariant(false);
    QTest::newRow("sig system store") << "Signature/signatureUseSystemStore" << QVariant(true);
    QTest::newRow("bookmarks") << "Bookmarks/autoGenerateBookmarks" << QVariant(true);
    QTest::newRow("author mode") << "Author/authorNameMode" << QVariant(1);
    QTest::newRow("author name") << "Author/customAuthorName" << QVariant("");
    // Unlike the smooth-pictures marker, this one is saved by writeSettings. From then on, an
    // anonymous mode in the store counts as the user's own choice.
    QTest::newRow("author marker") << "Author/pdfTarnAuthorDefault" << QVariant(2);
    QTest::newRow("colour scheme") << "ColorScheme/colorScheme" << QVariant(0);
    QTest::newRow("cms system") << "ColorManagementSystemSettings/system" << QVariant(0);
    QTest::newRow("cms threshold") << "ColorManagementSystemSettings/bitonalThreshold" << QVariant(128);
}

// Writes a settings object that has never read anything, so the file receives the default record,
// then looks up one key per row.
void TestViewerSettings::writtenKeys()
{
    QFETCH(QString, key);
    QFETCH(QVariant, expected);

    {
        PDFViewerSettings viewerSettings(nullptr);
        // The inner block destroys the store, which saves it to the file before it is opened again
        // below.
        auto store = openStore();
        viewerSettings.writeSettings(*store);
    }

    // Compare through a fresh store read from the file.
    auto store = openStore();
    // A missing key would give an invalid QVariant, which converts to false, 0 or an empty string
    // and would match several rows. Its presence is therefore checked first.
    QVERIFY2(store->contains(key), qPrintable(key));
    const QVariant value = store->value(key);
    // Values read back from an INI file are mostly plain strings, so the stored value is converted
    // to the expected type instead of comparing the variants directly.
    if (expected.typeId() == QMetaType::Double)
    {
        QCOMPARE(value.toDouble(), expected.toDouble());
    }
    else if (expected.typeId() == QMetaType::Bool)
    {
        QCOMPARE(value.toBool(), expected.toBool());
    }
    else if (expected.typeId() == QMetaType::Int)
    {
        QCOMPARE(value.toLongLong(), expected.toLongLong());
    }
    else
    {
        QCOMPARE(value.toString(), expected.toString());
    }

    // The smooth-pictures marker belongs to reading only.
    QVERIFY(!store->contains("ViewerSettings/pdftarnSmoothImagesDefault"));
}

// Two independent migrations are covered. A missing or zero settingsVersion adds bit 0x20000, and
// a missing smooth-pictures marker adds bit 0x4. Both set a bit and leave the others alone. The
// INI text holds decimal numbers: 531 is 0x213 and 131603 is 0x20213.
void TestViewerSettings::featureMigrations_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("expectedFeatures");

    // Neither version nor marker is present, so both migrations apply: 0x213 with 0x20000 and 0x4
    // added gives 0x20217.
    QTest::newRow("old store 0x0213") << QByteArray("[ViewerSettings]\nrendererFeaturesv2=531\n") << 0x20217;
    QTest::newRow("old store, marker set") << QByteArray("[ViewerSettings]\nrendererFeaturesv2=531\npdftarnSmoothImagesDefault=true\n") << 0x20213;
    // The version holds back the first migration, so only 0x4 is added: 0x213 becomes 0x217.
    QTest::newRow("versioned, no marker") << QByteArray("[General]\nsettingsVersion=1\n[ViewerSettings]\nrendererFeaturesv2=531\n") << 0x0217;
    QTest::newRow("versioned, smooth pictures switched off") << QByteArray("[General]\nsettingsVersion=1\n[ViewerSettings]\nrendererFeaturesv2=131603\npdftarnSmoothImagesDefault=true\n") << 0x20213;
    // A stored 0 is a valid choice of no features and must not be mistaken for a missing key,
    // which gives the default as in the row "features missing, versioned".
    QTest::newRow("versioned, all off") << QByteArray("[General]\nsettingsVersion=1\n[ViewerSettings]\nrendererFeaturesv2=0\npdftarnSmoothImagesDefault=true\n") << 0;
    // Version 0 is treated like no version, so 0x20000 is added; the marker keeps 0x4 off.
    QTest::newRow("version 0 written") << QByteArray("[General]\nsettingsVersion=0\n[ViewerSettings]\nrendererFeaturesv2=0\npdftarnSmoothImagesDefault=true\n") << 0x20000;
    QTest::newRow("features missing, versioned") << QByteArray("[General]\nsettingsVersion=1\n[ViewerSettings]\npdftarnSmoothImagesDefault=true\n") << 0x20217;
    QTest::newRow("other bits survive") << QByteArray("[General]\nsettingsVersion=1\n[ViewerSettings]\nrendererFeaturesv2=64\npdftarnSmoothImagesDefault=true\n") << 0x40;
}

void TestViewerSettings::featureMigrations()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, expectedFeatures);

    writeStoreFile(ini);
    const PDFViewerSettings::Settings read = readStore();
    // Compared as hexadecimal text so that a failure shows which bits differ.
    QCOMPARE(QString::number(read.features.toInt(), 16), QString::number(expectedFeatures, 16));

    // The marker stops the smooth-pictures migration from running again.
    auto store = openStore();
    QCOMPARE(store->value("ViewerSettings/pdftarnSmoothImagesDefault").toBool(), true);
}

// The page cache limit is held between 65536 and 16777216 kB and both wheel speeds between 10 and
// 400 percent. Text that is not a number gives the field's default, not the nearest bound: "lots"
// becomes 524288, not 65536.
void TestViewerSettings::clamps_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("cache 1000 kB") << "compiledPageCacheLimit" << QByteArray("1000") << qint64(65536);
    QTest::newRow("cache lower bound") << "compiledPageCacheLimit" << QByteArray("65536") << qint64(65536);
    QTest::newRow("cache inside") << "compiledPageCacheLimit" << QByteArray("100000") << qint64(100000);
    QTest::newRow("cache twice the maximum") << "compiledPageCacheLimit" << QByteArray("33554432") << qint64(16777216);
    // 9000000000 does not fit in a 32-bit int, so converting it as one would fail and lead to the
    // default of 524288. Reaching the upper bound needs a 64-bit read.
    QTest::newRow("cache beyond 32 bits") << "compiledPageCacheLimit" << QByteArray("9000000000") << qint64(16777216);
    QTest::newRow("cache negative") << "compiledPageCacheLimit" << QByteArray("-5") << qint64(65536);
    QTest::newRow("cache not a number: default") << "compiledPageCacheLimit" << QByteArray("lots") << qint64(524288);
    QTest::newRow("vertical 5 %") << "wheelScrollVerticalSpeedPercent" << QByteArray("5") << qint64(10);
    QTest::newRow("vertical 1000 %") << "wheelScrollVerticalSpeedPercent" << QByteArray("1000") << qint64(400);
    QTest::newRow("vertical 250 %") << "wheelScrollVerticalSpeedPercent" << QByteArray("250") << qint64(250);
    QTest::newRow("horizontal 5 %") << "wheelScrollHorizontalSpeedPercent" << QByteArray("5") << qint64(10);
    QTest::newRow("horizontal 1000 %") << "wheelScrollHorizontalSpeedPercent" << QByteArray("1000") << qint64(400);
    QTest::newRow("horizontal not a number: default") << "wheelScrollHorizontalSpeedPercent" << QByteArray("fast") << qint64(100);
    // This field has no clamp on reading, so code that uses it cannot rely on a limited range.
    QTest::newRow("icon size not clamped") << "sidebarButtonIconSize" << QByteArray("7") << qint64(7);
}

// Stores a single key under [ViewerSettings] and checks the matching field. A row with a new key
// also needs a branch in the chain below.
void TestViewerSettings::clamps()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, stored);
    QFETCH(qint64, expected);

    writeStoreFile("[ViewerSettings]\n" + key.toLatin1() + "=" + stored + "\n");
    const PDFViewerSettings::Settings read = readStore();

    // No row expects 0, so a key without a branch fails the comparison instead of passing
    // unnoticed.
    qint64 value = 0;
    if (key == "compiledPageCacheLimit")
    {
        value = read.compiledPageCacheLimit;
    }
    else if (key == "wheelScrollVerticalSpeedPercent")
    {
        value = read.wheelScrollVerticalSpeedPercent;
    }
    else if (key == "wheelScrollHorizontalSpeedPercent")
    {
        value = read.wheelScrollHorizontalSpeedPercent;
    }
    else if (key == "sidebarButtonIconSize")
    {
        value = read.sidebarButtonIconSize;
    }
    QCOMPARE(value, expected);
}

// Mode 0 is anonymous, 1 the default and 2 a custom name. Without the marker, a stored 0 is raised
// to 1, while 2 is left alone. With the marker, 0 is kept.
void TestViewerSettings::authorMigration_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("expectedMode");

    QTest::newRow("anonymous without marker") << QByteArray("[Author]\nauthorNameMode=0\n") << 1;
    QTest::newRow("anonymous with marker") << QByteArray("[Author]\nauthorNameMode=0\npdfTarnAuthorDefault=2\n") << 0;
    QTest::newRow("custom without marker") << QByteArray("[Author]\nauthorNameMode=2\n") << 2;
    QTest::newRow("missing mode") << QByteArray("[Author]\ncustomAuthorName=X\n") << 1;
    // The marker counts only inside the [Author] group; in [General] it is ignored and the
    // migration still runs.
    QTest::newRow("marker in another group") << QByteArray("[General]\npdfTarnAuthorDefault=2\n[Author]\nauthorNameMode=0\n") << 1;
}

void TestViewerSettings::authorMigration()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, expectedMode);

    writeStoreFile(ini);
    QCOMPARE(int(readStore().authorNameMode), expectedMode);
}

// Follows one store through three sessions: the old anonymous value is migrated, the user then
// picks anonymous again, and the last read must respect that choice.
void TestViewerSettings::authorMarkerKeepsLaterAnonymousChoice()
{
    writeStoreFile("[Author]\nauthorNameMode=0\n");
    {
        PDFViewerSettings viewerSettings(nullptr);
        auto store = openStore();
        viewerSettings.readSettings(*store, pdf::PDFCMSManager::getDefaultSettings());
        QCOMPARE(int(viewerSettings.getSettings().authorNameMode), 1);
        // This write saves both the migrated mode 1 and the marker. Without the marker, the next
        // read could not tell a deliberate 0 from an old one.
        viewerSettings.writeSettings(*store);
    }
    QCOMPARE(openStore()->value("Author/pdfTarnAuthorDefault").toInt(), 2);

    {
        PDFViewerSettings viewerSettings(nullptr);
        auto store = openStore();
        viewerSettings.readSettings(*store, pdf::PDFCMSManager::getDefaultSettings());
        PDFViewerSettings::Settings settings = viewerSettings.getSettings();
        settings.authorNameMode = PDFViewerSettings::AuthorAnonymous;
        viewerSettings.setSettings(settings);
        // The file now holds mode 0 beside the marker, so the read below returns 0 instead of
        // migrating it to 1.
        viewerSettings.writeSettings(*store);
    }
    QCOMPARE(int(readStore().authorNameMode), 0);
}

// Values that cannot be read as the field's type; the rest of the store still counts.
void TestViewerSettings::unreadableKeysGiveDefaults_data()
{
    QTest::addColumn<QByteArray>("ini");

    QTest::newRow("undo steps text") << QByteArray("[ViewerSettings]\nmaximumUndoSteps=abc\n");
    // An empty value is unreadable as a number too, so it gives the default of 5, not 0.
    QTest::newRow("undo steps empty") << QByteArray("[ViewerSettings]\nmaximumUndoSteps=\n");
    // The two fields have opposite defaults. QVariant turns text such as "maybe" into true, which
    // would go unnoticed for prefetchPages but would wrongly switch on allowDeveloperMode.
    QTest::newRow("bool text") << QByteArray("[ViewerSettings]\nprefetchPages=maybe\nallowDeveloperMode=perhaps\n");
    QTest::newRow("double text") << QByteArray("[ViewerSettings]\nmagnifierZoom=big\n");
    QTest::newRow("features text") << QByteArray("[ViewerSettings]\nrendererFeaturesv2=all\n");
    QTest::newRow("byte array for a number") << QByteArray("[ViewerSettings]\nfontCacheLimit=@ByteArray(xyz)\n");
    QTest::newRow("colour text") << QByteArray("[ColorManagementSystemSettings]\nforegroundColor=not a colour\n");
    // Covers two groups in one row; the first value lands in the colour management settings and
    // the second in the viewer record.
    QTest::newRow("enum text") << QByteArray("[ColorManagementSystemSettings]\nintent=high\n[Forms]\nformAppearance=x\n");
}

// Each row's bad value is appended to a store that is otherwise in order, and must affect nothing
// but its own field.
void TestViewerSettings::unreadableKeysGiveDefaults()
{
    QFETCH(QByteArray, ini);

    // The version and the marker keep both feature migrations out of the result. The 9 differs
    // from the default of 5, which proves that the valid keys are still read. A row that starts
    // with [ViewerSettings] again continues the same group.
    writeStoreFile("[General]\nsettingsVersion=1\n[ViewerSettings]\npdftarnSmoothImagesDefault=true\nmaximumRedoSteps=9\n" + ini);
    pdf::PDFCMSSettings cms;
    const PDFViewerSettings::Settings read = readStore(&cms);

    PDFViewerSettings::Settings expected;
    expected.directory = documentsFolder();
    expected.maximumRedoSteps = 9;
    // These separate checks print the differing values; the comparison of whole records below only
    // says that something differs.
    QCOMPARE(read.maximumUndoSteps, expected.maximumUndoSteps);
    QCOMPARE(read.prefetchPages, expected.prefetchPages);
    QCOMPARE(read.magnifierZoom, expected.magnifierZoom);
    QCOMPARE(read.features.toInt(), expected.features.toInt());
    QVERIFY(read == expected);
    QVERIFY(cms == pdf::PDFCMSManager::getDefaultSettings());
}

// Files damaged as a whole, as opposed to single bad values. None of them may leave a partly
// changed record behind.
void TestViewerSettings::damagedStoreGivesDefaults_data()
{
    QTest::addColumn<QByteArray>("contents");

    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
    {
        // The multiplier is odd, so any 256 consecutive bytes contain each byte value once: the
        // sequence starts 13, 252, 235. Brackets, line ends and zero bytes therefore all occur,
        // and the data is the same in each run.
        binary.append(char((i * 7919 + 13) & 0xFF));
    }
    QTest::newRow("binary garbage") << binary;
    // The keys below the broken header carry values away from the defaults, 0 and 99, so the test
    // fails if they are accepted as part of the group.
    QTest::newRow("unterminated group") << QByteArray("[ViewerSettings\nrendererFeaturesv2=0\nmaximumUndoSteps=99\n");
    QTest::newRow("broken variant") << QByteArray("[ViewerSettings]\nrendererFeaturesv2=@Variant(\\0\\0\\0\\x7f\\xff\nmaximumUndoSteps=@ByteArray(\n");
    // The length is given explicitly because the constructor would otherwise stop at the first
    // zero byte. It is made up of 17 bytes for the header line, 17 for the key with its equals
    // sign, 3 zero bytes and the line end.
    QTest::newRow("nul bytes") << QByteArray("[ViewerSettings]\nmaximumUndoSteps=\0\0\0\n", 38);
    QTest::newRow("empty file") << QByteArray();
}

void TestViewerSettings::damagedStoreGivesDefaults()
{
    QFETCH(QByteArray, contents);

    writeStoreFile(contents);
    int signalCount = 0;
    pdf::PDFCMSSettings cms;
    const PDFViewerSettings::Settings read = readStore(&cms, &signalCount);

    PDFViewerSettings::Settings expected;
    expected.directory = documentsFolder();
    QCOMPARE(read.maximumUndoSteps, expected.maximumUndoSteps);
    QCOMPARE(read.features.toInt(), 0x20217);
    QVERIFY(read == expected);
    QVERIFY(cms == pdf::PDFCMSManager::getDefaultSettings());
    // Even a store that yields nothing but defaults is announced once, as with a missing file.
    QCOMPARE(signalCount, 1);
    // The static getter is not given a store and finds it by itself, so it is checked separately;
    // 0 is the automatic scheme.
    QCOMPARE(int(PDFViewerSettings::getColorSchemeStatic()), 0);
}

// Writes the same record twice to one store. The first read still migrates the features, while the
// second must return the record exactly as written.
void TestViewerSettings::roundTrip()
{
    const PDFViewerSettings::Settings written = changedRecord();
    {
        PDFViewerSettings viewerSettings(nullptr);
        viewerSettings.setSettings(written);
        auto store = openStore();
        viewerSettings.writeSettings(*store);
    }

    // The smooth-pictures migration runs once on the first read of this store:
    // the record written has the bit off, so it comes back on exactly once.
    PDFViewerSettings::Settings expected = written;
    expected.features |= pdf::PDFRenderer::SmoothImages;
    const PDFViewerSettings::Settings first = readStore();
    // The fields most likely to suffer are compared singly first: a number above 32 bits once
    // turned into bytes, a string with a comma, the language and the feature bits.
    QCOMPARE(first.compiledPageCacheLimit, written.compiledPageCacheLimit);
    QCOMPARE(first.customAuthorName, written.customAuthorName);
    QCOMPARE(first.language, written.language);
    QCOMPARE(first.features.toInt(), expected.features.toInt());
    QVERIFY(first == expected);

    {
        // The read above left the marker in the file and writeSettings does not remove it. This
        // time bit 0x4 therefore stays off, and the result equals the written record without any
        // correction.
        PDFViewerSettings viewerSettings(nullptr);
        viewerSettings.setSettings(written);
        auto store = openStore();
        viewerSettings.writeSettings(*store);
    }
    QVERIFY(readStore() == written);
}

// Covers the settings that are kept apart from the viewer record: first a full write and read,
// then a store with a single key.
void TestViewerSettings::colorManagementRoundTrip()
{
    pdf::PDFCMSSettings cms;
    cms.system = pdf::PDFCMSSettings::System::LittleCMS2;
    cms.accuracy = pdf::PDFCMSSettings::Accuracy::High;
    cms.intent = pdf::PDFCMSSettings::RenderingIntent::Saturation;
    cms.colorAdaptationXYZ = pdf::PDFCMSSettings::ColorAdaptationXYZ::CAT97;
    cms.isBlackPointCompensationActive = false;
    cms.isWhitePaperColorTransformed = true;
    cms.isConsiderOutputIntent = false;
    cms.outputCS = "out";
    cms.deviceGray = "gray";
    cms.deviceRGB = "rgb";
    cms.deviceCMYK = "cmyk";
    cms.softProofingProfile = "proof";
    cms.proofingIntent = pdf::PDFCMSSettings::RenderingIntent::Perceptual;
    cms.outOfGamutColor = QColor(1, 2, 3);
    cms.profileDirectory = "/profiles";
    // The fourth number is the alpha value; it has to survive the trip through the store as well
    // as red, green and blue.
    cms.foregroundColor = QColor(10, 20, 30, 40);
    cms.backgroundColor = QColor(200, 100, 50);
    cms.sigmoidSlopeFactor = 4.5;
    cms.bitonalThreshold = 77;

    {
        PDFViewerSettings viewerSettings(nullptr);
        QSignalSpy spy(&viewerSettings, &PDFViewerSettings::settingsChanged);
        viewerSettings.setColorManagementSystemSettings(cms);
        // Setting the colour management values does not send settingsChanged, even though they
        // differ from the defaults. A caller that needs to react has to do so itself.
        QCOMPARE(spy.count(), 0);
        auto store = openStore();
        viewerSettings.writeSettings(*store);
    }
    // The enum is stored as its number, so reordering its values would change the meaning of
    // existing stores.
    QCOMPARE(openStore()->value("ColorManagementSystemSettings/colorAdaptationXYZ").toInt(), 2);

    pdf::PDFCMSSettings read;
    readStore(&read);
    QCOMPARE(int(read.colorAdaptationXYZ), 2);
    QCOMPARE(read.foregroundColor, cms.foregroundColor);
    QCOMPARE(read.outOfGamutColor, cms.outOfGamutColor);
    QVERIFY(read == cms);

    // Keys missing in the store come from the defaults the caller gives.
    writeStoreFile("[ColorManagementSystemSettings]\nbitonalThreshold=5\n");
    // A new object is used so that the other values can come only from the argument: the threshold
    // becomes 5 from the file, and the rest stays as in cms.
    PDFViewerSettings viewerSettings(nullptr);
    auto store = openStore();
    viewerSettings.readSettings(*store, cms);
    pdf::PDFCMSSettings expected = cms;
    expected.bitonalThreshold = 5;
    QVERIFY(viewerSettings.getColorManagementSystemSettings() == expected);
}

// setSettings compares the whole record with the current one and signals only on a difference, so
// listeners are not disturbed by a settings dialog that changed nothing.
void TestViewerSettings::setSettingsEmitsOnlyOnChange()
{
    PDFViewerSettings viewerSettings(nullptr);
    QSignalSpy spy(&viewerSettings, &PDFViewerSettings::settingsChanged);

    // A new object already holds the default record, so this call changes nothing.
    viewerSettings.setSettings(PDFViewerSettings::Settings());
    QCOMPARE(spy.count(), 0);

    PDFViewerSettings::Settings changed;
    changed.maximumRedoSteps = 6;
    viewerSettings.setSettings(changed);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(viewerSettings.getSettings().maximumRedoSteps, 6);

    // The same record a second time is no change, so the count stays at 1.
    viewerSettings.setSettings(changed);
    QCOMPARE(spy.count(), 1);

    changed.customAuthorName = "someone";
    viewerSettings.setSettings(changed);
    QCOMPARE(spy.count(), 2);

    // A NaN never equals itself, so it always counts as a change.
    changed.magnifierZoom = std::numeric_limits<double>::quiet_NaN();
    viewerSettings.setSettings(changed);
    viewerSettings.setSettings(changed);
    QCOMPARE(spy.count(), 4);
}

// The single setters follow the same rule as setSettings. The first group passes the default
// values, so a changed default has to be updated here too.
void TestViewerSettings::settersEmitOnlyOnChange()
{
    PDFViewerSettings viewerSettings(nullptr);
    QSignalSpy spy(&viewerSettings, &PDFViewerSettings::settingsChanged);

    viewerSettings.setDirectory(QString());
    viewerSettings.setFeatures(pdf::PDFRenderer::getDefaultFeatures());
    viewerSettings.setRendererEngine(pdf::RendererEngine::Blend2D_Parallel);
    viewerSettings.setPreferredMeshResolutionRatio(0.02);
    viewerSettings.setMinimalMeshResolutionRatio(0.005);
    viewerSettings.setColorTolerance(0.01);
    viewerSettings.setColorScheme(PDFViewerSettings::Automatic);
    QCOMPARE(spy.count(), 0);

    viewerSettings.setDirectory("/x");
    QCOMPARE(viewerSettings.getDirectory(), QStringLiteral("/x"));
    viewerSettings.setFeatures(pdf::PDFRenderer::Features(pdf::PDFRenderer::Grayscale));
    QCOMPARE(viewerSettings.getFeatures().toInt(), 0x1000);
    viewerSettings.setRendererEngine(pdf::RendererEngine::QPainter);
    QCOMPARE(viewerSettings.getRendererEngine(), pdf::RendererEngine::QPainter);
    viewerSettings.setPreferredMeshResolutionRatio(0.5);
    viewerSettings.setMinimalMeshResolutionRatio(0.25);
    viewerSettings.setColorTolerance(0.125);
    viewerSettings.setColorScheme(PDFViewerSettings::Light);
    QCOMPARE(viewerSettings.getColorScheme(), PDFViewerSettings::Light);
    // One signal for each of the seven setters called since the last check.
    QCOMPARE(spy.count(), 7);

    viewerSettings.setDirectory("/x");
    viewerSettings.setColorScheme(PDFViewerSettings::Light);
    QCOMPARE(spy.count(), 7);

    // The first call replaces 0.125 and the second compares NaN with NaN, which is unequal. Both
    // count as changes and raise the count from 7 to 9.
    viewerSettings.setColorTolerance(std::nan(""));
    viewerSettings.setColorTolerance(std::nan(""));
    QCOMPARE(spy.count(), 9);
}

// The getter reads the store without a settings object. It looks only in the [ColorScheme] group,
// falls back to 0, and passes on numbers that match no known scheme, such as 7.
void TestViewerSettings::colorSchemeStatic_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("expected");

    QTest::newRow("no store") << QByteArray() << 0;
    QTest::newRow("dark") << QByteArray("[ColorScheme]\ncolorScheme=2\n") << 2;
    QTest::newRow("light") << QByteArray("[ColorScheme]\ncolorScheme=1\n") << 1;
    QTest::newRow("unknown value kept") << QByteArray("[ColorScheme]\ncolorScheme=7\n") << 7;
    QTest::newRow("other group") << QByteArray("[ViewerSettings]\ncolorScheme=2\n") << 0;
}

void TestViewerSettings::colorSchemeStatic()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, expected);

    // The "no store" row leaves the file absent, since init has removed it. Writing the empty
    // bytes would test an empty file instead, which damagedStoreGivesDefaults already does.
    if (!ini.isEmpty())
    {
        writeStoreFile(ini);
    }
    QCOMPARE(int(PDFViewerSettings::getColorSchemeStatic()), expected);
}

QTEST_MAIN(TestViewerSettings)
#include "test_viewersettings.moc"
