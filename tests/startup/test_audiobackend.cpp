// SPDX-License-Identifier: AGPL-3.0-or-later
// The read-aloud preparations of the start: the audio backend choice made
// from the environment, and the search for the voice folder.
#include "speech/pdftarnnaturalspeech.h"

#include "testutils.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <optional>

using pdfviewer::PDFTarnNaturalSpeech;

// Checks two static functions of PDFTarnNaturalSpeech that work from the process environment:
// prepareAudioBackend, which may set QT_AUDIO_BACKEND, and getVoiceDirectory, which looks for a
// folder holding the voice model. Each table row sets up the environment and the files it needs,
// calls the function once and compares the outcome. Because the environment is shared by the whole
// process, initTestCase records the variables the tests change and cleanup puts them back after
// every row.
class AudioBackendTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void audioBackend_data();
    void audioBackend();
    void voiceDirectory_data();
    void voiceDirectory();

private:
    void saveVariable(const char* name);

    // An empty optional means that the variable was not set, which is different from a variable
    // set to an empty value.
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

void AudioBackendTest::saveVariable(const char* name)
{
    std::optional<QByteArray> value;
    // Asked separately because qgetenv returns an empty array both for an unset variable and for
    // an empty one.
    if (qEnvironmentVariableIsSet(name))
    {
        value = qgetenv(name);
    }
    m_saved.append({ QByteArray(name), value });
}

void AudioBackendTest::initTestCase()
{
    // Must list each variable a test here changes; one left out would leak from row to row.
    for (const char* name : { "QT_AUDIO_BACKEND", "PULSE_SERVER", "XDG_RUNTIME_DIR", "PDFTARN_VOICE_DIR" })
    {
        saveVariable(name);
    }
}

// Qt Test runs this even when a check has failed and left the test function early, so restoring
// does not depend on the test reaching its end.
void AudioBackendTest::cleanup()
{
    for (const auto& [name, value] : std::as_const(m_saved))
    {
        if (value)
        {
            qputenv(name.constData(), *value);
        }
        else
        {
            qunsetenv(name.constData());
        }
    }
}

// Runtime folder kinds.
enum RuntimeFolder
{
    NoRuntimeFolder,
    // XDG_RUNTIME_DIR is set, but to an empty value.
    EmptyRuntimeVariable,
    RuntimeFolderWithoutPulse,
    RuntimeFolderWithPulse
};

void AudioBackendTest::audioBackend_data()
{
    QTest::addColumn<QByteArray>("preset");         // "-": not set
    QTest::addColumn<QByteArray>("pulseServer");    // "-": not set
    QTest::addColumn<int>("runtimeFolder");
    QTest::addColumn<QByteArray>("expected");       // "-": still not set

    // Without a preset, a server or a socket the variable must stay unset, which leaves the choice
    // to Qt.
    QTest::newRow("nothing known") << QByteArray("-") << QByteArray("-") << int(NoRuntimeFolder) << QByteArray("-");
    QTest::newRow("runtime folder without pulse socket") << QByteArray("-") << QByteArray("-") << int(RuntimeFolderWithoutPulse) << QByteArray("-");
    QTest::newRow("empty runtime variable") << QByteArray("-") << QByteArray("-") << int(EmptyRuntimeVariable) << QByteArray("-");
    QTest::newRow("pulse socket in runtime folder") << QByteArray("-") << QByteArray("-") << int(RuntimeFolderWithPulse) << QByteArray("pulseaudio");
    QTest::newRow("PULSE_SERVER set") << QByteArray("-") << QByteArray("tcp:localhost:4713") << int(NoRuntimeFolder) << QByteArray("pulseaudio");
    // Being set is what counts for PULSE_SERVER: an empty value still selects pulseaudio, although
    // the runtime folder has no socket.
    QTest::newRow("PULSE_SERVER set but empty") << QByteArray("-") << QByteArray("") << int(RuntimeFolderWithoutPulse) << QByteArray("pulseaudio");
    QTest::newRow("user's choice kept over socket") << QByteArray("alsa") << QByteArray("-") << int(RuntimeFolderWithPulse) << QByteArray("alsa");
    QTest::newRow("user's choice kept over server") << QByteArray("ffmpeg") << QByteArray("unix:/tmp/p") << int(NoRuntimeFolder) << QByteArray("ffmpeg");
    // A preset wins over both signs of a PulseAudio server, even when it is empty; the value must
    // come back empty and not as "pulseaudio".
    QTest::newRow("empty choice is a choice") << QByteArray("") << QByteArray("unix:/tmp/p") << int(RuntimeFolderWithPulse) << QByteArray("");
}

void AudioBackendTest::audioBackend()
{
    QFETCH(QByteArray, preset);
    QFETCH(QByteArray, pulseServer);
    QFETCH(int, runtimeFolder);
    QFETCH(QByteArray, expected);

    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    // An ordinary empty file takes the place of the socket. That is enough for the rows expecting
    // pulseaudio, so no daemon has to run.
    if (runtimeFolder == RuntimeFolderWithPulse)
    {
        QVERIFY(QDir(runtime.path()).mkpath(QStringLiteral("pulse")));
        QVERIFY(tarntest::writeFile(runtime.filePath(QStringLiteral("pulse/native")), QByteArray()));
    }

    const auto set = [](const char* name, const QByteArray& value) {
        if (value == "-")
        {
            qunsetenv(name);
        }
        else
        {
            qputenv(name, value);
        }
    };
    set("QT_AUDIO_BACKEND", preset);
    set("PULSE_SERVER", pulseServer);
    // Every row sets or unsets the variable, since a runtime folder inherited from the desktop
    // session could hold a real socket and change the result.
    switch (runtimeFolder)
    {
        case NoRuntimeFolder: qunsetenv("XDG_RUNTIME_DIR"); break;
        case EmptyRuntimeVariable: qputenv("XDG_RUNTIME_DIR", QByteArray()); break;
        // Both kinds with a folder end here; they differ only in whether pulse/native was created
        // above.
        default: qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path())); break;
    }

    PDFTarnNaturalSpeech::prepareAudioBackend();

    if (expected == "-")
    {
        QVERIFY(!qEnvironmentVariableIsSet("QT_AUDIO_BACKEND"));
    }
    else
    {
        // Needed beside the comparison: for an expected empty value, qgetenv alone would match an
        // unset variable too.
        QVERIFY(qEnvironmentVariableIsSet("QT_AUDIO_BACKEND"));
        QCOMPARE(qgetenv("QT_AUDIO_BACKEND"), expected);
    }
}

void AudioBackendTest::voiceDirectory_data()
{
    QTest::addColumn<QString>("environmentFolder");   // "-": not set; relative to the scratch folder otherwise
    QTest::addColumn<bool>("environmentHasModel");
    QTest::addColumn<bool>("programFolderHasModel");
    QTest::addColumn<QString>("expected");            // "env", "program" or empty

    QTest::newRow("nothing installed") << QStringLiteral("-") << false << false << QString();
    QTest::newRow("variable names the voices") << QStringLiteral("voices") << true << false << QStringLiteral("env");
    QTest::newRow("variable wins over the program folder") << QStringLiteral("voices") << true << true << QStringLiteral("env");
    // The folder is created but holds no kokoro.onnx, so naming it in the variable is not enough.
    QTest::newRow("folder without model does not count") << QStringLiteral("voices") << false << false << QString();
    QTest::newRow("program folder after an incomplete variable folder") << QStringLiteral("voices") << false << true << QStringLiteral("program");
    QTest::newRow("program folder") << QStringLiteral("-") << false << true << QStringLiteral("program");
    // An empty variable names no folder, not the working folder.
    QTest::newRow("empty variable") << QString() << true << false << QString();
}

void AudioBackendTest::voiceDirectory()
{
    QFETCH(QString, environmentFolder);
    QFETCH(bool, environmentHasModel);
    QFETCH(bool, programFolderHasModel);
    QFETCH(QString, expected);

    const QString programVoices = QCoreApplication::applicationDirPath() + QStringLiteral("/voice");
    // The test creates this folder and later deletes it with all its contents, so an existing one
    // must not be touched. Its model would also spoil the rows that expect nothing.
    if (QFileInfo::exists(programVoices))
    {
        QSKIP("A voice folder is installed beside the tests.");
    }

    const QString scratch = tarntest::makeScratchDir(QStringLiteral("voices"));
    const QString environmentPath = scratch + QLatin1Char('/') + environmentFolder;
    // Kept because the row with the empty variable changes the working folder of the whole
    // process.
    const QString workingFolder = QDir::currentPath();
    if (environmentFolder == QStringLiteral("-"))
    {
        qunsetenv("PDFTARN_VOICE_DIR");
    }
    else if (environmentFolder.isEmpty())
    {
        // The model lies directly in the working folder. Were the empty value taken as a relative
        // path, the search would find it and the expected empty result would fail.
        QVERIFY(tarntest::writeFile(scratch + QStringLiteral("/kokoro.onnx"), "model"));
        QVERIFY(QDir::setCurrent(scratch));
        qputenv("PDFTARN_VOICE_DIR", QByteArray());
    }
    else
    {
        QVERIFY(QDir().mkpath(environmentPath));
        if (environmentHasModel)
        {
            QVERIFY(tarntest::writeFile(environmentPath + QStringLiteral("/kokoro.onnx"), "model"));
        }
        // Given with a detour, so that the result shows it is cleaned up.
        qputenv("PDFTARN_VOICE_DIR", QFile::encodeName(scratch + QStringLiteral("/./") + environmentFolder));
    }
    if (programFolderHasModel)
    {
        QVERIFY(QDir().mkpath(programVoices));
        QVERIFY(tarntest::writeFile(programVoices + QStringLiteral("/kokoro.onnx"), "model"));
    }

    // The result is only stored at first. The checks below can return early, so the working folder
    // is restored and the program's voice folder removed before them.
    const QString found = PDFTarnNaturalSpeech::getVoiceDirectory();
    QDir::setCurrent(workingFolder);
    if (programFolderHasModel)
    {
        // If it stayed, the next row would find it at the start and skip itself.
        QDir(programVoices).removeRecursively();
    }

    if (expected.isEmpty())
    {
        QVERIFY2(found.isEmpty(), qPrintable(found));
    }
    else if (expected == QStringLiteral("env"))
    {
        // The variable held "/./" in the middle of the path, so equality with the clean path shows
        // that the detour was removed.
        QCOMPARE(found, QDir::cleanPath(environmentPath));
    }
    else
    {
        QCOMPARE(found, QDir::cleanPath(programVoices));
    }
    QVERIFY(found.isEmpty() || QDir::isAbsolutePath(found));
}

// Creates a QCoreApplication, which applicationDirPath needs, but no GUI, so the tests run without
// a display.
QTEST_GUILESS_MAIN(AudioBackendTest)
#include "test_audiobackend.moc"
