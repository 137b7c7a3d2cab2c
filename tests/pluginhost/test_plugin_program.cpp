// SPDX-License-Identifier: AGPL-3.0-or-later
// The pdf-tarn program with a plug-in folder that holds broken and foreign
// libraries beside good ones: it starts, loads the good ones and names each
// skipped file once in its log.
//
// The program is copied into a folder laid out as an installation (bin/,
// lib/ with the program's libraries, lib/vantor/ with the plug-ins).
#include "testutils.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QScopeGuard>
#include <QtCore/QSettings>
#include <QtTest/QtTest>

class PluginProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void brokenLibrariesDoNotStopTheStart();
};

void PluginProgramTest::brokenLibrariesDoNotStopTheStart()
{
    const QString buildFolder = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../../..");
    const QString program = buildFolder + "/bin/pdf-tarn";
    if (!QFileInfo(program).isExecutable())
    {
        QSKIP("The program pdf-tarn has not been built.");
    }
    const QString staged = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../testplugins");

    const QString root = tarntest::makeScratchDir("pluginhost-program");
    QVERIFY(QDir().mkpath(root + "/bin") && QDir().mkpath(root + "/lib/vantor") && QDir().mkpath(root + "/home"));
    QVERIFY(QFile::copy(program, root + "/bin/pdf-tarn"));
    QVERIFY(QFile::setPermissions(root + "/bin/pdf-tarn", QFile::permissions(program)));
    for (const QFileInfo& library : QDir(buildFolder + "/lib").entryInfoList({ "*.so", "*.so.*" }, QDir::Files))
    {
        QVERIFY(QFile::link(library.absoluteFilePath(), root + "/lib/" + library.fileName()));
    }
    for (const QString variant : { "tp_lower_b", "tp_upper_a", "tp_foreign" })
    {
        QVERIFY(QFile::copy(staged + "/lib" + variant + ".so", root + "/lib/vantor/lib" + variant + ".so"));
    }
    QByteArray noise(4096, Qt::Uninitialized);
    for (int i = 0; i < noise.size(); ++i)
    {
        noise[i] = char((i * 7919 + 13) % 251);
    }
    QVERIFY(tarntest::writeFile(root + "/lib/vantor/libtp_corrupt.so", noise));

    const QString home = root + "/home";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home);
    environment.insert("XDG_DATA_HOME", home + "/data");
    environment.insert("XDG_CACHE_HOME", home + "/cache");
    for (const char* name : { "PDFTARN_SCRIPT", "PDFTARN_SCREENSHOT", "QT_AUDIO_BACKEND", "QT_LOGGING_RULES" })
    {
        environment.remove(QString::fromLatin1(name));
    }

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(root + "/bin/pdf-tarn", {});
    QVERIFY(process.waitForStarted(30000));
    auto stop = qScopeGuard([&process]() {
        process.kill();
        process.waitForFinished(10000);
    });

    // The names of the libraries that loaded are known as soon as they are loaded ...
    const QString settingsFile = home + "/PDF Tarn/PDF Tarn.ini";
    const auto knownPlugins = [&settingsFile]() { return QSettings(settingsFile, QSettings::IniFormat).value("Plugins/KnownPlugins").toStringList(); };
    QTRY_VERIFY_WITH_TIMEOUT(knownPlugins().contains("b"), 60000);
    QVERIFY(knownPlugins().contains("A"));
    QVERIFY(!knownPlugins().contains("Foreign"));

    // ... and the start completes with the program running.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(home + "/PDF Tarn/startup-in-progress"), 90000);
    QCOMPARE(process.state(), QProcess::Running);

    stop.dismiss();
    process.kill();
    QVERIFY(process.waitForFinished(10000));
    const QStringList log = QString::fromLocal8Bit(process.readAllStandardError()).split('\n');
    const QString folder = root + "/lib/vantor/";
    QCOMPARE(log.filter(folder + "libtp_corrupt.so").size(), 1);
    QCOMPARE(log.filter(folder + "libtp_foreign.so").size(), 1);
    QCOMPARE(log.filter(folder + "libtp_lower_b.so").size(), 0);
    QCOMPARE(log.filter(folder + "libtp_upper_a.so").size(), 0);
}

QTEST_GUILESS_MAIN(PluginProgramTest)
#include "test_plugin_program.moc"
