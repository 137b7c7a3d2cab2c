// The pdf-tarn program as a child process: command-line handling before the
// start-up guard, the guard's marker and backup in a real start, and the
// settings folder option.
#include "testutils.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtTest/QtTest>

class ProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void helpAndVersion_data();
    void helpAndVersion();
    void commandLineErrorsKeepMarker_data();
    void commandLineErrorsKeepMarker();
    void startAfterFailedStart_data();
    void startAfterFailedStart();

private:
    QString program() const;
    QProcessEnvironment environment() const;

    QString m_home;
    QProcess* m_running = nullptr;
};

// The scratch home also serves as the XDG configuration folder, so the
// settings folder of a run without the option is "<home>/PDF Tarn".
static QString defaultSettingsFolder(const QString& home)
{
    return home + QStringLiteral("/PDF Tarn");
}

static bool setModificationTime(const QString& path, const QDateTime& time)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

QString ProgramTest::program() const
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/pdf-tarn"));
}

QProcessEnvironment ProgramTest::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), m_home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/cache"));
    for (const char* name : { "PDFTARN_SCRIPT", "PDFTARN_SCREENSHOT", "QT_AUDIO_BACKEND" })
    {
        environment.remove(QString::fromLatin1(name));
    }
    return environment;
}

void ProgramTest::init()
{
    if (!QFileInfo(program()).isExecutable())
    {
        QSKIP("The program pdf-tarn has not been built.");
    }
    m_home = tarntest::makeScratchDir(QStringLiteral("startup-program"));
}

void ProgramTest::cleanup()
{
    if (m_running)
    {
        m_running->kill();
        m_running->waitForFinished(10000);
        delete m_running;
        m_running = nullptr;
    }
}

void ProgramTest::helpAndVersion_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expectedTexts");

    QTest::newRow("--help") << QStringList{ QStringLiteral("--help") }
                            << QStringList{ QStringLiteral("PDF Tarn"), QStringLiteral("--theme-light"), QStringLiteral("Use a light theme for the GUI."),
                                            QStringLiteral("--theme-dark"), QStringLiteral("Use a dark theme for the GUI."), QStringLiteral("--config-path"),
                                            QStringLiteral("file"), QStringLiteral("The PDF file to open."), QStringLiteral("--version") };
    QTest::newRow("-h with a file") << QStringList{ QStringLiteral("-h"), QStringLiteral("missing.pdf") } << QStringList{ QStringLiteral("The PDF file to open.") };
    QTest::newRow("--version") << QStringList{ QStringLiteral("--version") } << QStringList{ QStringLiteral("PDF Tarn 1.6.0.0") };
}

void ProgramTest::helpAndVersion()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expectedTexts);

    // A settings file of an earlier run must survive untouched.
    QDir().mkpath(defaultSettingsFolder(m_home));
    const QString settingsFile = defaultSettingsFolder(m_home) + QStringLiteral("/PDF Tarn.ini");
    QVERIFY(tarntest::writeFile(settingsFile, "[ColorScheme]\ncolorScheme=1\n"));

    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program(), arguments);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    for (const QString& text : expectedTexts)
    {
        QVERIFY2(output.contains(text), qPrintable(QStringLiteral("'%1' missing in:\n%2").arg(text, output)));
    }

    QVERIFY(!QFile::exists(defaultSettingsFolder(m_home) + QStringLiteral("/startup-in-progress")));
    QCOMPARE(QDir(defaultSettingsFolder(m_home)).entryList(QDir::Files), QStringList{ QStringLiteral("PDF Tarn.ini") });
}

void ProgramTest::commandLineErrorsKeepMarker_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("errorText");

    QTest::newRow("unknown option") << QStringList{ QStringLiteral("--no-such-option") } << QStringLiteral("no-such-option");
    QTest::newRow("settings folder without value") << QStringList{ QStringLiteral("--config-path") } << QStringLiteral("config-path");
}

void ProgramTest::commandLineErrorsKeepMarker()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, errorText);

    // A stale marker beside a settings file: had the guard run, it would have
    // moved the settings aside and rewritten the marker.
    const QString folder = defaultSettingsFolder(m_home);
    QDir().mkpath(folder);
    const QString marker = folder + QStringLiteral("/startup-in-progress");
    const QString settingsFile = folder + QStringLiteral("/PDF Tarn.ini");
    QVERIFY(tarntest::writeFile(marker, "1 2000-01-01T00:00:00\n"));
    QVERIFY(tarntest::writeFile(settingsFile, "[ColorScheme]\ncolorScheme=2\n"));
    const QDateTime markerTime = QDateTime::currentDateTime().addSecs(-3600);
    QVERIFY(setModificationTime(marker, markerTime));
    const QDateTime markerModified = QFileInfo(marker).lastModified();

    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program(), arguments);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY(process.exitCode() != 0);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(errors.contains(errorText), qPrintable(errors));

    QCOMPARE(tarntest::readFile(marker), QByteArray("1 2000-01-01T00:00:00\n"));
    QCOMPARE(QFileInfo(marker).lastModified(), markerModified);
    QCOMPARE(tarntest::readFile(settingsFile), QByteArray("[ColorScheme]\ncolorScheme=2\n"));
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
}

void ProgramTest::startAfterFailedStart_data()
{
    QTest::addColumn<bool>("useOption");

    QTest::newRow("settings in the user's configuration folder") << false;
    QTest::newRow("settings in the folder of --config-path") << true;
}

void ProgramTest::startAfterFailedStart()
{
    QFETCH(bool, useOption);

    const QString optionFolder = m_home + QStringLiteral("/chosen settings");
    const QString folder = useOption ? optionFolder + QStringLiteral("/PDF Tarn") : defaultSettingsFolder(m_home);
    QDir().mkpath(folder);
    const QString marker = folder + QStringLiteral("/startup-in-progress");
    const QString settingsFile = folder + QStringLiteral("/PDF Tarn.ini");
    const QByteArray settingsContent = "[ColorScheme]\ncolorScheme=2\n";
    QVERIFY(tarntest::writeFile(settingsFile, settingsContent));
    QVERIFY(tarntest::writeFile(marker, "1 2000-01-01T00:00:00\n"));
    QVERIFY(setModificationTime(marker, QDateTime::currentDateTime().addSecs(-3600)));

    QStringList arguments;
    if (useOption)
    {
        arguments << QStringLiteral("--config-path") << optionFolder;
    }

    m_running = new QProcess;
    m_running->setProcessEnvironment(environment());
    m_running->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_running->start(program(), arguments);
    QVERIFY(m_running->waitForStarted(30000));
    const QByteArray childPid = QByteArray::number(m_running->processId());

    // The guard's marker of this start carries the child's process id ...
    QTRY_VERIFY_WITH_TIMEOUT(tarntest::readFile(marker).startsWith(childPid + ' '), 60000);

    // ... and the settings of the failed start were moved aside, intact.
    const QStringList backups = QDir(folder).entryList({ QStringLiteral("PDF Tarn.ini.failed-start-*") }, QDir::Files);
    QCOMPARE(backups.size(), 1);
    QCOMPARE(tarntest::readFile(folder + QLatin1Char('/') + backups.front()), settingsContent);

    // The start counts as completed a while after the window is shown, even
    // while the failed-start message is still open.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(marker), 90000);
    QCOMPARE(m_running->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(ProgramTest)
#include "test_program.moc"
