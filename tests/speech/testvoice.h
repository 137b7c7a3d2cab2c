// SPDX-License-Identifier: AGPL-3.0-or-later
// The test voice (a tiny model of the real voice's inputs, written by make-test-voice.py) and test cases that
// need a process of their own, because the voice engine is set up once per process.
#pragma once

#include "speech/pdftarnnaturalspeech.h"
#include "testutils.h"

#include <QtMultimedia/QAudioSink>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <memory>

namespace pdfviewer
{

struct PDFTarnNaturalSpeechTestAccess
{
    static QList<qint64> ids(const QString& phonemes, QString* error) { return PDFTarnNaturalSpeech::phonemesToIds(phonemes, error); }
    static QList<float> run(const QList<qint64>& ids, const QString& voice, double speed, QString* error)
    {
        return PDFTarnNaturalSpeech::synthesizeIds(ids, voice, speed, error);
    }
    static QByteArray pcm(const QList<float>& samples) { return PDFTarnNaturalSpeech::toPcm(samples); }
    static double speed(const PDFTarnNaturalSpeech& speech) { return speech.m_speed; }
    static double volume(const PDFTarnNaturalSpeech& speech) { return speech.m_volume; }
    static double sinkVolume(const PDFTarnNaturalSpeech& speech) { return speech.m_audioSink ? speech.m_audioSink->volume() : -1.0; }
    static QByteArray queued(const PDFTarnNaturalSpeech& speech)
    {
        QMutexLocker locker(&speech.m_audioBuffer->m_mutex);
        return speech.m_audioBuffer->m_data;
    }
};

}   // namespace pdfviewer

namespace speechtest
{

// Writes the test voice into the folder; extra arguments choose the model ("--model tone", "--int32-speed"...).
inline bool makeTestVoice(const QString& folder, const QStringList& options = {}, QString* output = nullptr)
{
    const tarntest::ProcessResult result = tarntest::runProcess(
        QStringLiteral("/usr/bin/python3"), QStringList{ QStringLiteral(QT_TESTCASE_SOURCEDIR "/speech/make-test-voice.py"), folder } + options);
    if (output)
    {
        *output = QString::fromUtf8(result.standardOutput + result.standardError);
    }
    return result.started && result.exitCode == 0;
}

// A PulseAudio daemon of this test alone: its own runtime folder, a null sink, ended by its pid file (and by
// itself a minute after its last client, should the test die).
class PulseDaemon
{
public:
    bool start(QString* output)
    {
        if (!m_folder.isValid())
        {
            return false;
        }
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.path());
        m_environment.insert(QStringLiteral("HOME"), m_folder.path());
        m_environment.remove(QStringLiteral("PULSE_SERVER"));
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("pulseaudio"), { QStringLiteral("--daemonize=yes"), QStringLiteral("-n"), QStringLiteral("--use-pid-file=yes"),
                                                      QStringLiteral("--exit-idle-time=60"), QStringLiteral("--load=module-native-protocol-unix"),
                                                      QStringLiteral("--load=module-null-sink"), QStringLiteral("--log-target=stderr") });
        const bool finished = process.waitForFinished(30000);
        *output = QString::fromUtf8(process.readAll());
        m_started = finished && process.exitCode() == 0 && QFileInfo::exists(socket());
        return m_started;
    }

    ~PulseDaemon()
    {
        if (m_started)
        {
            QProcess process;
            process.setProcessEnvironment(m_environment);
            process.start(QStringLiteral("pulseaudio"), { QStringLiteral("--kill") });
            process.waitForFinished(10000);
        }
    }

    QString folder() const { return m_folder.path(); }
    QString socket() const { return m_folder.path() + QStringLiteral("/pulse/native"); }

private:
    QTemporaryDir m_folder{ QDir::tempPath() + QStringLiteral("/tarn-pulse-XXXXXX") };
    QProcessEnvironment m_environment;
    bool m_started = false;
};

// The daemon of a whole test program, named in its environment so that the audio backend finds it; null
// (with the reason logged) when it does not start. Runs before the application object is made.
inline std::unique_ptr<PulseDaemon> startProcessPulseDaemon()
{
    auto daemon = std::make_unique<PulseDaemon>();
    QString output;
    if (!daemon->start(&output))
    {
        qCritical("The PulseAudio daemon of the test did not start: %s", qPrintable(output));
        return nullptr;
    }
    qputenv("XDG_RUNTIME_DIR", daemon->folder().toLocal8Bit());
    qputenv("PULSE_SERVER", QByteArray("unix:") + daemon->socket().toLocal8Bit());
    qputenv("QT_AUDIO_BACKEND", "pulseaudio");
    return daemon;
}

// The variable that names the case a child process runs.
inline const char* caseVariable = "TARN_SPEECH_CASE";

// Runs one test function of the case object in a fresh process of this program. Fails the calling test
// with the child's output when the case fails.
inline bool runCaseProcess(const QString& function, const QProcessEnvironment& extra, QString* output)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(caseVariable), function);
    for (const QString& key : extra.keys())
    {
        environment.insert(key, extra.value(key));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QCoreApplication::applicationFilePath(), QStringList{ function });
    const bool finished = process.waitForFinished(120000);
    *output = QString::fromUtf8(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// main() of a test program with cases of their own process: a child runs only the case it was started for.
template<typename Test, typename Cases>
int runTests(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(caseVariable))
    {
        Cases cases;
        return QTest::qExec(&cases, QStringList{ QString::fromLocal8Bit(argv[0]), qEnvironmentVariable(caseVariable) });
    }
    Test test;
    return QTest::qExec(&test, argc, argv);
}

}   // namespace speechtest
