// SPDX-License-Identifier: AGPL-3.0-or-later
// Playback of the natural voice through a PulseAudio daemon with a null sink that this test starts itself.
#include "speech/pdftarng2p.h"
#include "speech/pdftarnnaturalspeech.h"
#include "testutils.h"
#include "testvoice.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtMultimedia/QMediaDevices>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using pdfviewer::PDFTarnG2P;
using pdfviewer::PDFTarnNaturalSpeech;
using Access = pdfviewer::PDFTarnNaturalSpeechTestAccess;

// Lets the state travel in a QVariant, which states() needs to read it back from the arguments
// that a QSignalSpy has recorded.
Q_DECLARE_METATYPE(pdfviewer::PDFTarnNaturalSpeech::State)

namespace
{

// Longest wait for a state in the QTRY checks, which go on as soon as the state is reached.
constexpr int timeoutMs = 20000;

// Turns the recorded emissions into a list in their order, so that a test can compare the whole
// path of states and notice one that is passed only briefly.
QList<PDFTarnNaturalSpeech::State> states(const QSignalSpy& spy)
{
    QList<PDFTarnNaturalSpeech::State> result;
    for (const QList<QVariant>& arguments : spy)
    {
        result << arguments.front().value<PDFTarnNaturalSpeech::State>();
    }
    return result;
}

// The daemon for the cases that run in this process. main() fills it before the tests, and it
// stays empty in a process started for a single case.
std::unique_ptr<speechtest::PulseDaemon> pulseDaemon;

}   // namespace

// Cases with an audio set-up of their own process.
class PlaybackProcessCases : public QObject
{
    Q_OBJECT

private slots:
    // TestVoicePlayback::noDaemon() starts this in a process whose sound server address leads
    // nowhere.
    void noDaemon()
    {
        PDFTarnNaturalSpeech speech(nullptr);
        QSignalSpy errors(&speech, &PDFTarnNaturalSpeech::errorOccurred);
        speech.say(QStringLiteral("Hello world."));
        // No wait is needed: say() finds the missing device itself and is in the error state when
        // it returns.
        QCOMPARE(speech.getState(), PDFTarnNaturalSpeech::Error);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.front().front().toString(), QStringLiteral("No audio output device is available."));
        speech.stop();
        QCOMPARE(speech.getState(), PDFTarnNaturalSpeech::Error);
    }

    void daemonDies()
    {
        PDFTarnNaturalSpeech speech(nullptr);
        QSignalSpy errors(&speech, &PDFTarnNaturalSpeech::errorOccurred);
        QString text;
        // A hundred sentences keep the speech going well past the wait below, so the daemon
        // disappears while the text is still being spoken.
        for (int i = 0; i < 100; ++i)
        {
            text += QStringLiteral("The cat sat here. ");
        }
        speech.say(text);
        QCOMPARE(speech.getState(), PDFTarnNaturalSpeech::Speaking);
        QTest::qWait(300);
        // The daemon of this process (its runtime folder is in the environment) goes away mid-text.
        QCOMPARE(QProcess::execute(QStringLiteral("pulseaudio"), { QStringLiteral("--kill") }), 0);
        // The loss of the device arrives through the event loop, hence the wait here, unlike in
        // noDaemon(). It must be reported exactly once.
        QTRY_COMPARE_WITH_TIMEOUT(speech.getState(), PDFTarnNaturalSpeech::Error, timeoutMs);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.front().front().toString(), QStringLiteral("No audio output device is available."));
    }
};

// Most cases share the daemon started by main(). noDaemon() and daemonDies() need another audio
// set-up, which a running process can't change, so they start the slots of the same name in
// PlaybackProcessCases in a new process.
class TestVoicePlayback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sayUntilReady();
    void sayTwice();
    void emptyText();
    void stopWhilePaused();
    void failedSynthesis();
    void muteAndVolume();
    void destroyWhileSpeaking();
    void noDaemon();
    void daemonDies();
    void noVoices();

private:
    // Expected content of the buffer: every sentence's PCM, its pause included.
    QByteArray expectedPcm(const QString& text);
};

// Everything a speech object reads from the environment is set here, before the first one is
// created. A failure skips the remaining cases.
void TestVoicePlayback::initTestCase()
{
    qRegisterMetaType<PDFTarnNaturalSpeech::State>();
    QVERIFY2(tarntest::hasProgram(QStringLiteral("pulseaudio")), "pulseaudio is not installed (scripts/setup.sh installs it)");
    const QString folder = tarntest::makeScratchDir(QStringLiteral("voice"));
    QString output;
    QVERIFY2(speechtest::makeTestVoice(folder, { QStringLiteral("--model"), QStringLiteral("tone") }, &output), qPrintable(output));
    qputenv("PDFTARN_VOICE_DIR", folder.toLocal8Bit());
    qputenv("PDFTARN_SPEECH_THREADS", "1");
    qputenv("PDFTARN_SPEECH_MUTE", "1");
    // A missing device would otherwise show up in later cases as a playback error.
    QVERIFY(!QMediaDevices::defaultAudioOutput().isNull());
}

void TestVoicePlayback::cleanupTestCase()
{
    // Ends the daemon while the application still exists, rather than during the destruction of
    // global objects after main().
    pulseDaemon.reset();
}

// Splits and synthesizes the text in the same way, but directly and without playback. Voice and
// rate are fixed, so the result fits only speech objects whose voice and rate were left alone, as
// in the two callers.
QByteArray TestVoicePlayback::expectedPcm(const QString& text)
{
    QByteArray pcm;
    for (const QString& sentence : PDFTarnG2P::splitSentences(text))
    {
        QString error;
        pcm += Access::pcm(PDFTarnNaturalSpeech::synthesize(sentence, QStringLiteral("af_heart"), 1.0, &error));
    }
    return pcm;
}

void TestVoicePlayback::sayUntilReady()
{
    PDFTarnNaturalSpeech speech(nullptr);
    QSignalSpy spy(&speech, &PDFTarnNaturalSpeech::stateChanged);
    speech.say(QStringLiteral("Hello world. The cat sat."));
    // The state changes inside say(), before the event loop has run; the rest happens in the wait
    // that follows.
    QCOMPARE(speech.getState(), PDFTarnNaturalSpeech::Speaking);
    QTRY_COMPARE_WITH_TIMEOUT(speech.getState(), PDFTarnNaturalSpeech::Ready, timeoutMs);
    QCOMPARE(states(spy), (QList<PDFTarnNaturalSpeech::State>{ PDFTarnNaturalSpeech::Speaking, PDFTarnNaturalSpeech::Ready }));
    // The buffer still holds the whole text after Ready, so it can be compared byte by byte with
    // nothing lost or doubled between the sentences.
    QCOMPARE(Access::queued(speech), expectedPcm(QStringLiteral("Hello world. The cat sat.")));
}

void TestVoicePlayback::sayTwice()
{
    PDFTarnNaturalSpeech speech(nullptr);
    QSignalSpy spy(&speech, &PDFTarnNaturalSpeech::stateChanged);
    const QString first = QStringLiteral("The first text is here. It is one sentence too many. Hello world.");
    const QString second = QStringLiteral("The second text.");
    // No event loop runs between the two calls, so the second text always meets the first one
    // unfinished.
    speech.say(first);
    speech.say(second);
    QTRY_COMPARE_WITH_TIMEOUT(speech.getState(), PDFTarnNaturalSpeech::Ready, timeoutMs);
    // Let any late work of the first text arrive: it must be dropped.
    QTest::qWait(300);
    QCOMPARE(Access::queued(speech), expectedPcm(second));
    // The second say() ends the first text with a Ready of its own before it goes back to
    // Speaking. Listeners thus see two complete pairs.
    QCOMPARE(states(spy), (QList<PDFTarnNaturalSpeech::State>{ PDFTarnNaturalSpeech::Speaking, PDFTarnNaturalSpeech::Ready,
                                                               PDFTarnNaturalSpeech::Speaking, PDFTarnNaturalSpeech::Ready }));
}

void TestVoicePlayback::emptyText()
{
    PDFTarnNaturalSpeech speech(nullptr);
    QSignalSpy spy(&speech, &PDFTarnNaturalSpeech::stateChanged);
    // An empty text takes the same path as any other, Speaking and then a later Ready, so a caller
    // that waits for Ready needs no special case.
    speech.say(QString());
    QCOMPARE(speech.getState(), PDFTarnNaturalSpeech::Speaking);
    QTRY_COMPARE_WITH_TIMEOUT(speech.getState(), PDFTarnNaturalSpeech::Ready, timeoutMs);
    QCOMPARE(spy.size(), 2);
    QVERIFY(Access::queued(speech).isEmpty());
}

void TestVoicePlayback::stopWhilePaused()
{
    PDFTarnNaturalSpeech speech(nullptr);
    QString text;
    // Forty sentences make sure that the text doesn't end by itself before the calls below are
    // through.
    for (int i = 0; i < 40; ++i)
    {
        text += QStringLiteral("Hello world. ");
    }
    speech.say(text);
    speech.pause();
    QCOMPARE(speech.getState(), PDFTarnNaturalSpeech::Paused);
    // A second pause must change nothing; in particular it must not act as a switch back to
    // speaking.
    speech.pause();
    QCOMPARE(speech.getState(), PDFTarnNaturalSpeech::Paused);
    speech.resume();
    QCOMPARE(speech.getState(), PDFTarnNaturalSpeech::Speaking);
    speech.pause();
    speech.stop();
    // Stopping from a pause leads to Ready at once, without a resume in between.
    QCOMPARE(speech.getState(), PDFTarnNaturalSpeech::Ready);
    // Gives sentences already in work the time to arrive. They must neither change the state nor
    // fill the emptied buffer.
    QTest::qWait(200);
    QCOMPARE(speech.getState(), PDFTarnNaturalSpeech::Ready);
    QVERIFY(Access::queued(speech).isEmpty());
}

void TestVoicePlayback::failedSynthesis()
{
    PDFTarnNaturalSpeech speech(nullptr);
    QSignalSpy errors(&speech, &PDFTarnNaturalSpeech::errorOccurred);
    QSignalSpy spy(&speech, &PDFTarnNaturalSpeech::stateChanged);
    speech.setVoice(QStringLiteral("af_bella"));   // a voice file of the wrong size
    speech.say(QStringLiteral("Hello world."));
    // Unlike a missing device, a bad voice is noticed during synthesis, after say() has returned
    // with Speaking.
    QTRY_COMPARE_WITH_TIMEOUT(speech.getState(), PDFTarnNaturalSpeech::Error, timeoutMs);
    // Straight from Speaking: a Ready would tell a reader that the text was spoken.
    QCOMPARE(states(spy), (QList<PDFTarnNaturalSpeech::State>{ PDFTarnNaturalSpeech::Speaking, PDFTarnNaturalSpeech::Error }));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.front().front().toString(), QStringLiteral("The voice 'af_bella' is missing."));
    QCOMPARE(speech.getErrorString(), QStringLiteral("The voice 'af_bella' is missing."));

    // Stop keeps the error; only a new text leaves it.
    speech.stop();
    QCOMPARE(speech.getState(), PDFTarnNaturalSpeech::Error);
    // The object stays usable after an error: with a good voice, the next say() leads from Error
    // to Speaking and on to Ready.
    speech.setVoice(QStringLiteral("af_heart"));
    speech.say(QStringLiteral("Hello world."));
    QCOMPARE(speech.getState(), PDFTarnNaturalSpeech::Speaking);
    QTRY_COMPARE_WITH_TIMEOUT(speech.getState(), PDFTarnNaturalSpeech::Ready, timeoutMs);
}

void TestVoicePlayback::muteAndVolume()
{
    PDFTarnNaturalSpeech speech(nullptr);
    speech.setVolume(0.8);
    speech.say(QStringLiteral("Hello world. Hello world. Hello world."));
    // The mute variable set in initTestCase() wins over the 0.8 asked for before the text started.
    QCOMPARE(Access::sinkVolume(speech), 0.0);
    // A later change of the volume is heard at once.
    speech.setVolume(0.5);
    // Set during the speech, the volume goes straight to the sink in spite of the mute variable.
    // The tolerance allows for rounding on the way there and back.
    QVERIFY(qAbs(Access::sinkVolume(speech) - 0.5) < 0.01);
    speech.stop();
}

void TestVoicePlayback::destroyWhileSpeaking()
{
    QString text;
    for (int i = 0; i < 20; ++i)
    {
        text += QStringLiteral("The cat sat here. ");
    }
    // The waits of 0, 20 and 40 ms let the destruction meet the work at different stages, from the
    // very start to some way into the text.
    for (int round = 0; round < 3; ++round)
    {
        auto speech = std::make_unique<PDFTarnNaturalSpeech>(nullptr);
        speech->say(text);
        QTest::qWait(20 * round);
        speech.reset();   // waits for the worker; its queued work is dropped
    }
    // Runs the event loop once more, so that a call left behind for a destroyed object would come
    // up here. The case has no comparison; it passes when nothing crashes.
    QTest::qWait(100);
}

void TestVoicePlayback::noDaemon()
{
    // The folder is removed when this function ends, so it has to stay in scope while the process
    // of the case runs.
    QTemporaryDir empty;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), empty.path());
    // No socket exists at this path, so the connection fails even if the user's own sound server
    // is running.
    environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + empty.path() + QStringLiteral("/pulse/native"));
    environment.insert(QStringLiteral("QT_AUDIO_BACKEND"), QStringLiteral("pulseaudio"));
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), empty.path() + QStringLiteral("/pulse"));
    QString output;
    QVERIFY2(speechtest::runCaseProcess(QStringLiteral("noDaemon"), environment, &output), qPrintable(output));
}

void TestVoicePlayback::daemonDies()
{
    // A daemon for this case alone: the one in pulseDaemon is still needed by the cases that
    // follow.
    speechtest::PulseDaemon daemon;
    QString output;
    QVERIFY2(daemon.start(&output), qPrintable(output));
    QProcessEnvironment environment;
    // The case kills the daemon that it finds through its runtime folder, so this entry must name
    // the folder of the daemon started here.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), daemon.folder());
    environment.insert(QStringLiteral("HOME"), daemon.folder());
    environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + daemon.socket());
    environment.insert(QStringLiteral("QT_AUDIO_BACKEND"), QStringLiteral("pulseaudio"));
    QVERIFY2(speechtest::runCaseProcess(QStringLiteral("daemonDies"), environment, &output), qPrintable(output));
}

void TestVoicePlayback::noVoices()
{
    const QByteArray folder = qgetenv("PDFTARN_VOICE_DIR");
    qputenv("PDFTARN_VOICE_DIR", QByteArray(folder + "/missing"));
    PDFTarnNaturalSpeech speech(nullptr);
    QSignalSpy errors(&speech, &PDFTarnNaturalSpeech::errorOccurred);
    speech.say(QStringLiteral("Hello."));
    // Restored before the first comparison, because a failed QCOMPARE leaves the function at once
    // and later code would then look in the missing folder.
    qputenv("PDFTARN_VOICE_DIR", folder);
    QCOMPARE(speech.getState(), PDFTarnNaturalSpeech::Error);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(speech.getErrorString(), QStringLiteral("The natural voices are not installed (the folder of the voices was not found)."));
}

int main(int argc, char** argv)
{
    // The audio backend is chosen when the multimedia module starts: the daemon and the environment come first.
    if (!qEnvironmentVariableIsSet(speechtest::caseVariable))
    {
        // Starting the daemon needs an application object, but only one may exist at a time. This
        // one ends with the block, before the real one is created.
        QCoreApplication setup(argc, argv);
        pulseDaemon = speechtest::startProcessPulseDaemon();
        if (!pulseDaemon)
        {
            // Without a daemon no test is run, and the exit code tells the caller of the failure.
            return 1;
        }
    }
    // From here on the environment is complete, either from the daemon start above or from the
    // parent process of a single case.
    QCoreApplication application(argc, argv);
    return speechtest::runTests<TestVoicePlayback, PlaybackProcessCases>(argc, argv);
}

#include "test_voice_playback.moc"
