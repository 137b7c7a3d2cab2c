// SPDX-License-Identifier: AGPL-3.0-or-later
// The settings folder option and the user-interface language of the
// application translator.
#include "pdfapplicationtranslator.h"
#include "pdfsettings.h"

#include "testutils.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLibraryInfo>
#include <QtCore/QSettings>
#include <QtTest/QtTest>

using pdf::PDFApplicationTranslator;
using pdf::PDFSettings;

// Checks where the application's settings are stored and which user-interface language is read
// from them. The command-line option is parsed and applied, and the outcome is observed through
// the file name that a freshly constructed QSettings reports. Language values are saved and loaded
// through explicit ini files, and once through the application's own store. The settings path is
// state of the whole process, so the original base is remembered at the start and put back after
// every case.
class SettingsPathTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void option();
    void applyPath_data();
    void applyPath();
    void languageRoundTrip_data();
    void languageRoundTrip();
    void storedLanguage_data();
    void storedLanguage();
    void translatorReadsApplicationStore();
    void installWithoutTranslations();

private:
    static QString currentSettingsFile();
    // The folder above "PDF Tarn", found by removing two levels from the settings file:
    // "/home/u/.config/PDF Tarn/PDF Tarn.ini" gives "/home/u/.config". QSettings::setPath()
    // expects this base and adds the organization folder itself.
    QString m_originalBase;
};

// Builds a new QSettings on each call, because setPath() affects only objects constructed after
// it. Asking for the name does not create the file.
QString SettingsPathTest::currentSettingsFile()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("PDF Tarn"), QStringLiteral("PDF Tarn")).fileName();
}

void SettingsPathTest::initTestCase()
{
    // The names must be set before a store is opened without explicit names, as they decide which
    // folder and file such a store uses. They match the names in currentSettingsFile().
    QCoreApplication::setOrganizationName(QStringLiteral("PDF Tarn"));
    QCoreApplication::setApplicationName(QStringLiteral("PDF Tarn"));
    // "<base>/PDF Tarn/PDF Tarn.ini": the base is restored after each case.
    m_originalBase = QFileInfo(QFileInfo(currentSettingsFile()).absolutePath()).absolutePath();
}

// QtTest calls this after every test function and every data row, even a failed one, so a path set
// by applyPath() or translatorReadsApplicationStore() does not leak into the next case.
void SettingsPathTest::cleanup()
{
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_originalBase);
}

void SettingsPathTest::option()
{
    const QCommandLineOption option = PDFSettings::getConfigPathOption();
    QCOMPARE(option.names(), QStringList{ QStringLiteral("config-path") });
    // A value name is what makes QCommandLineParser treat the option as one that takes a value;
    // without it "--config-path folder" would leave the folder as a positional argument.
    QVERIFY(!option.valueName().isEmpty());
    QVERIFY(!option.description().isEmpty());
}

void SettingsPathTest::applyPath_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expectedBase");   // "-": unchanged; relative to the scratch folder otherwise

    // In the arguments "@" stands for the scratch folder, whose path is known only when the test
    // runs.
    QTest::newRow("not given") << QStringList{ QStringLiteral("file.pdf") } << QStringLiteral("-");
    // An option given with an empty value has to act as if it were absent, and not move the
    // settings to some default folder.
    QTest::newRow("empty value") << QStringList{ QStringLiteral("--config-path="), QStringLiteral("file.pdf") } << QStringLiteral("-");
    QTest::newRow("absolute folder") << QStringList{ QStringLiteral("--config-path"), QStringLiteral("@/chosen") } << QStringLiteral("chosen");
    // The path has to be normalized: "@/my settings/../my settings/" ends up as "my settings"
    // inside the scratch folder, without the detour and the trailing slash.
    QTest::newRow("folder with spaces and detour") << QStringList{ QStringLiteral("--config-path=@/my settings/../my settings/") } << QStringLiteral("my settings");
    QTest::newRow("relative folder") << QStringList{ QStringLiteral("--config-path"), QStringLiteral("relative") } << QStringLiteral("relative");
}

void SettingsPathTest::applyPath()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expectedBase);

    const QString scratch = tarntest::makeScratchDir(QStringLiteral("settings-path"));
    for (QString& argument : arguments)
    {
        argument.replace(u'@', scratch);
    }

    QCommandLineParser parser;
    parser.addOption(PDFSettings::getConfigPathOption());
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("file"));
    // The first argument is the program name, which the parser skips. parse() returns false on an
    // error, whereas process() would end the test program.
    QVERIFY2(parser.parse(QStringList{ QStringLiteral("program") } + arguments), qPrintable(parser.errorText()));

    // Taken before the option is applied, for the rows that expect no change.
    const QString before = currentSettingsFile();
    const QString workingFolder = QDir::currentPath();
    // The scratch folder becomes the working folder, so "relative" must resolve to a folder inside
    // it.
    QVERIFY(QDir::setCurrent(scratch));
    PDFSettings::applyCommandLineSettingsPath(parser);
    // A later change of the working folder must not move the settings.
    QVERIFY(QDir::setCurrent(workingFolder));

    if (expectedBase == QStringLiteral("-"))
    {
        QCOMPARE(currentSettingsFile(), before);
    }
    else
    {
        // For the "relative" row this expects "/relative/PDF Tarn/PDF Tarn.ini" below the scratch
        // folder, even though the working folder has already been changed back.
        QCOMPARE(currentSettingsFile(), scratch + QLatin1Char('/') + expectedBase + QStringLiteral("/PDF Tarn/PDF Tarn.ini"));

        // What a settings store writes lands there.
        {
            // The inner scope matters: setValue() may only keep the value in memory, and the
            // destructor writes it out. Without the scope the file might not exist yet when it is
            // looked for.
            QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("PDF Tarn"), QStringLiteral("PDF Tarn"));
            settings.setValue(QStringLiteral("probe"), 1);
        }
        QVERIFY(QFileInfo::exists(scratch + QLatin1Char('/') + expectedBase + QStringLiteral("/PDF Tarn/PDF Tarn.ini")));
    }
}

void SettingsPathTest::languageRoundTrip_data()
{
    QTest::addColumn<int>("language");
    // Relies on the enumerators being consecutive integers up to E_LANGUAGE_LAST, which is
    // included. A language added within that range gets its row without a change here.
    for (int language = PDFApplicationTranslator::E_LANGUAGE_AUTOMATIC_SELECTION; language <= PDFApplicationTranslator::E_LANGUAGE_LAST; ++language)
    {
        QTest::addRow("language %d", language) << language;
    }
}

void SettingsPathTest::languageRoundTrip()
{
    QFETCH(int, language);

    const QString file = tarntest::makeScratchDir(QStringLiteral("language")) + QStringLiteral("/settings.ini");
    {
        // The store is destroyed at the end of the scope, so the value has been written before the
        // second store reads it.
        QSettings settings(file, QSettings::IniFormat);
        PDFApplicationTranslator::saveSettings(settings, PDFApplicationTranslator::ELanguage(language));
    }
    QSettings settings(file, QSettings::IniFormat);
    QCOMPARE(int(PDFApplicationTranslator::loadSettings(settings)), language);
    // The key the viewer settings keep the language under, as a plain integer.
    QCOMPARE(settings.value(QStringLiteral("Language/language")).toInt(), language);
}

void SettingsPathTest::storedLanguage_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("expected");

    // The file itself exists in this row but is empty, so it is the key that is missing.
    QTest::newRow("missing") << QByteArray() << int(PDFApplicationTranslator::E_LANGUAGE_AUTOMATIC_SELECTION);
    QTest::newRow("german") << QByteArray("[Language]\nlanguage=3\n") << int(PDFApplicationTranslator::E_LANGUAGE_GERMAN);
    // 99 lies above the last language and -2 in the next row is no language either. Both must fall
    // back to automatic selection and not be cast to an enumerator that does not exist.
    QTest::newRow("out of range") << QByteArray("[Language]\nlanguage=99\n") << int(PDFApplicationTranslator::E_LANGUAGE_AUTOMATIC_SELECTION);
    QTest::newRow("negative") << QByteArray("[Language]\nlanguage=-2\n") << int(PDFApplicationTranslator::E_LANGUAGE_AUTOMATIC_SELECTION);
    QTest::newRow("not a number") << QByteArray("[Language]\nlanguage=German\n") << int(PDFApplicationTranslator::E_LANGUAGE_AUTOMATIC_SELECTION);
    // QSettings treats the section "General" as keys without a group, so this entry is read as
    // "language" and must not be taken for "Language/language".
    QTest::newRow("other group") << QByteArray("[General]\nlanguage=3\n") << int(PDFApplicationTranslator::E_LANGUAGE_AUTOMATIC_SELECTION);
}

void SettingsPathTest::storedLanguage()
{
    QFETCH(QByteArray, content);
    QFETCH(int, expected);

    const QString file = tarntest::makeScratchDir(QStringLiteral("language")) + QStringLiteral("/settings.ini");
    QVERIFY(tarntest::writeFile(file, content));
    QSettings settings(file, QSettings::IniFormat);
    QCOMPARE(int(PDFApplicationTranslator::loadSettings(settings)), expected);
    // Reading leaves the store's group as it was.
    QVERIFY(settings.group().isEmpty());
}

void SettingsPathTest::translatorReadsApplicationStore()
{
    const QString base = tarntest::makeScratchDir(QStringLiteral("translator"));
    // The path has to be set before the translator opens the store, since QSettings fixes its file
    // name on construction.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, base);
    QDir().mkpath(base + QStringLiteral("/PDF Tarn"));
    // Folder and file name follow from the base and the two application names set in
    // initTestCase(); a different name would leave the translator with its default.
    QVERIFY(tarntest::writeFile(base + QStringLiteral("/PDF Tarn/PDF Tarn.ini"), "[Language]\nlanguage=8\n"));

    PDFApplicationTranslator translator;
    // Constructing the translator reads nothing: the stored French takes effect only with
    // loadSettings().
    QCOMPARE(translator.getLanguage(), PDFApplicationTranslator::E_LANGUAGE_AUTOMATIC_SELECTION);
    translator.loadSettings();
    QCOMPARE(translator.getLanguage(), PDFApplicationTranslator::E_LANGUAGE_FRENCH);
    QCOMPARE(PDFApplicationTranslator::getLocale(translator.getLanguage()).language(), QLocale::French);
}

void SettingsPathTest::installWithoutTranslations()
{
    // Whether Qt's German translations are installed decides the outcome;
    // either way installing (twice) and removing must be harmless.
    const bool available = QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm"));
    {
        PDFApplicationTranslator translator;
        translator.setLanguage(PDFApplicationTranslator::E_LANGUAGE_GERMAN);
        translator.installTranslator();
        QCOMPARE(translator.isTranslatorInstalled(), available);
        // The second call finds a translator that is already installed, or one whose file was not
        // found, and must leave the state unchanged.
        translator.installTranslator();
        QCOMPARE(translator.isTranslatorInstalled(), available);
    }
    PDFApplicationTranslator translator;
    translator.setLanguage(PDFApplicationTranslator::E_LANGUAGE_GERMAN);
    // A second translator is installed after the first has been destroyed while possibly still
    // installed, so the application must not be left with a dangling one.
    translator.installTranslator();
    translator.uninstallTranslator();
    QVERIFY(!translator.isTranslatorInstalled());
    // Without a matching translation Qt returns the source text itself.
    QCOMPARE(QCoreApplication::translate("Application", "PDF Tarn"), QStringLiteral("PDF Tarn"));
}

QTEST_GUILESS_MAIN(SettingsPathTest)
#include "test_settingspath.moc"
