// SPDX-License-Identifier: AGPL-3.0-or-later
// The natural English voice of the read-aloud feature.
#include "pdftarnnaturalspeech.h"
#include "pdftarng2p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMutexLocker>
#include <QtCore/QStringList>
#include <QtConcurrent/QtConcurrentRun>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioFormat>
#include <QtMultimedia/QAudioSink>
#include <QtMultimedia/QMediaDevices>

#include <algorithm>
#include <cmath>

namespace pdfviewer
{

namespace
{

// The pause after every sentence: 2000 samples of silence.
constexpr qsizetype sentencePauseBytes = 4000;
// Silence handed to the sink while the worker is still synthesising: 20 ms.
constexpr qint64 silenceBytes = 960;
// What the sink is told to expect while sentences are still being made: 100 ms.
constexpr qint64 pendingBytes = 4800;
// Consumed bytes are cut off once this much has been read.
constexpr qint64 compactThreshold = 1024 * 1024;

}   // namespace

// A queue of PCM bytes between the synthesis and the audio sink, which pulls from it as a
// QIODevice. The mutex guards the data, the read position and the finished flag together, so the
// sink may read on another thread than the one that appends.
PDFTarnSpeechAudioBuffer::PDFTarnSpeechAudioBuffer(QObject* parent) :
    QIODevice(parent)
{
}

PDFTarnSpeechAudioBuffer::~PDFTarnSpeechAudioBuffer() = default;

// Until the text is finished, a reserve is added so that a momentarily empty queue does not look
// like the end. With 1000 unread bytes this reports 5800 while synthesis runs and 1000 afterwards.
qint64 PDFTarnSpeechAudioBuffer::bytesAvailable() const
{
    QMutexLocker locker(&m_mutex);
    return m_data.size() - m_readPosition + QIODevice::bytesAvailable() + (m_finished ? 0 : pendingBytes);
}

// Also takes back the finished flag, so the next text starts with silence on an empty queue
// instead of an immediate end.
void PDFTarnSpeechAudioBuffer::clear()
{
    QMutexLocker locker(&m_mutex);
    m_data.clear();
    m_readPosition = 0;
    m_finished = false;
}

void PDFTarnSpeechAudioBuffer::append(const QByteArray& pcm)
{
    {
        // The inner block releases the mutex before readyRead is emitted. A slot called directly
        // may read from this device, which locks the same non-recursive mutex and would deadlock.
        QMutexLocker locker(&m_mutex);
        m_data.append(pcm);
    }
    emit readyRead();
}

void PDFTarnSpeechAudioBuffer::setFinished()
{
    QMutexLocker locker(&m_mutex);
    m_finished = true;
}

// An empty queue is not enough: between two sentences all bytes may be read while more are on the
// way, so the finished flag must be set too.
bool PDFTarnSpeechAudioBuffer::isDrained() const
{
    QMutexLocker locker(&m_mutex);
    return m_finished && m_readPosition >= m_data.size();
}

// Has three outcomes: queued audio, a little silence while more is expected, or 0 once the text is
// finished and read, which lets the sink run dry and go idle.
qint64 PDFTarnSpeechAudioBuffer::readData(char* data, qint64 maxSize)
{
    QMutexLocker locker(&m_mutex);
    const qint64 available = m_data.size() - m_readPosition;
    if (available < 1)
    {
        if (m_finished)
        {
            return 0;
        }
        // Clearing the lowest bit keeps the count to whole 16-bit samples: a request for 101 bytes
        // gets 100.
        const qint64 count = std::min(maxSize, silenceBytes) & ~qint64(1);
        std::fill_n(data, count, '\0');
        return count;
    }

    // Half a sample here would shift all later bytes by one and turn the speech into noise, so an
    // odd request is rounded down.
    const qint64 count = std::min(maxSize, available) & ~qint64(1);
    std::copy_n(m_data.constData() + m_readPosition, count, data);
    m_readPosition += count;
    // Removing bytes from the front moves the rest, so it waits until over 1 MiB has been read,
    // about 22 seconds of sound. The position must go back to 0 with it, as the unread bytes now
    // start there.
    if (m_readPosition > compactThreshold)
    {
        m_data.remove(0, m_readPosition);
        m_readPosition = 0;
    }
    return count;
}

// Refuses writing through the QIODevice interface; audio enters by append.
qint64 PDFTarnSpeechAudioBuffer::writeData(const char* data, qint64 maxSize)
{
    return -1;
}

// The generation counter numbers the texts. Workers share ownership of it and compare it with
// their own number to learn that their text has been given up.
PDFTarnNaturalSpeech::PDFTarnNaturalSpeech(QObject* parent) :
    QObject(parent),
    m_audioBuffer(new PDFTarnSpeechAudioBuffer(this)),
    m_generation(std::make_shared<std::atomic<quint64>>(0))
{
}

// Raising the counter makes running workers leave at their next check. The wait is still needed
// because they use this object, and it can last as long as the sentence being synthesised.
PDFTarnNaturalSpeech::~PDFTarnNaturalSpeech()
{
    ++*m_generation;
    for (QFuture<void>& future : m_futures)
    {
        future.waitForFinished();
    }
    // An audio sink's destructor may run the event loop: the sinks go while
    // this object is still whole, and what the finished synthesis posted to
    // it goes before, so that none of it reaches a half-destroyed object.
    QCoreApplication::removePostedEvents(this);
    releaseSink();
    // releaseSink merely schedules deletion, so sinks let go earlier can still be children here;
    // they are deleted at once.
    qDeleteAll(findChildren<QAudioSink*>(Qt::FindDirectChildrenOnly));
}

// The new state is stored before the signal goes out, so a slot sees it and may itself start or
// stop speech. Code after a call to this must expect members to have changed.
void PDFTarnNaturalSpeech::setState(State state)
{
    if (m_state != state)
    {
        m_state = state;
        emit stateChanged(state);
    }
}

void PDFTarnNaturalSpeech::fail(const QString& errorString)
{
    // Straight to Error: a Ready in between would tell the reader to go on with its next text.
    discardText();
    // Set before the state changes, so that a slot reacting to Error already finds the message.
    m_errorString = errorString;
    setState(Error);
    emit errorOccurred(errorString);
}

void PDFTarnNaturalSpeech::releaseSink()
{
    if (m_audioSink)
    {
        // Disconnecting first keeps the stop below from calling back into onAudioStateChanged.
        // Deletion is deferred because this can run inside a signal of the same sink, by way of
        // onAudioIdle.
        m_audioSink->disconnect(this);
        m_audioSink->stop();
        m_audioSink->deleteLater();
        m_audioSink = nullptr;
    }
}

// Replaces whatever is being spoken. The sink starts before any audio exists and plays silence
// from the buffer while a worker synthesises sentence by sentence, so speech begins after the
// first sentence and not after the whole text.
void PDFTarnNaturalSpeech::say(const QString& text)
{
    stop();
    if (getVoiceDirectory().isEmpty())
    {
        fail(tr("The natural voices are not installed (the folder of the voices was not found)."));
        return;
    }

    // Without an output the sink would never report its end and reading aloud would hang.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
    {
        fail(tr("No audio output device is available."));
        return;
    }

    // The number belongs to this text. If the counter stood at 4, stop() made it 5 and this text
    // gets 6, so a worker still holding 4 finds itself outdated.
    const quint64 generation = ++*m_generation;
    m_generationFinished = false;
    m_audioBuffer->clear();

    // A sink is bound to the device it was made for, so a changed default output needs a new one.
    if (m_audioSink && m_audioDeviceId != device.id())
    {
        releaseSink();
    }
    if (!m_audioSink)
    {
        QAudioFormat format;
        // 24000 mono samples of 2 bytes make 48000 bytes a second. The byte constants at the top
        // and the layout written by toPcm depend on this format and must change with it.
        format.setSampleRate(24000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        m_audioSink = new QAudioSink(device, format, this);
        m_audioDeviceId = device.id();
        connect(m_audioSink, &QAudioSink::stateChanged, this, &PDFTarnNaturalSpeech::onAudioStateChanged);
    }
    m_audioSink->setVolume(qEnvironmentVariableIsSet("PDFTARN_SPEECH_MUTE") ? 0.0 : m_volume);

    // Unbuffered: bytes of a stopped text must not wait in the device's own buffer for the next one.
    if (!m_audioBuffer->isOpen())
    {
        m_audioBuffer->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    m_audioSink->start(m_audioBuffer);
    setState(Speaking);
    // A failure inside start() can be signalled before the state is Speaking, when
    // onAudioStateChanged ignores it, so the error is checked again here. The pointer is tested
    // because slots of the state change may have released the sink.
    if (m_audioSink && m_audioSink->error() != QAudio::NoError && m_audioSink->error() != QAudio::UnderrunError)
    {
        fail(tr("No audio output device is available."));
        return;
    }

    const QStringList sentences = PDFTarnG2P::splitSentences(text);
    // Drops finished workers so the list does not grow with every text; the others stay for the
    // destructor to wait on.
    m_futures.removeIf([](const QFuture<void>& future) { return future.isFinished(); });
    // Voice and speed are copied, so later changes apply from the next text and the worker does
    // not read members that another thread may alter.
    m_futures << QtConcurrent::run([this, sentences, voice = m_voice, speed = m_speed, counter = m_generation, generation]() {
        for (const QString& sentence : sentences)
        {
            if (*counter != generation)
            {
                return;
            }
            QString error;
            const QList<float> samples = synthesize(sentence, voice, speed, &error);
            // Checked a second time because synthesis takes a while and the text may have been
            // stopped meanwhile.
            if (*counter != generation)
            {
                return;
            }
            // No samples without an error is not a failure; such a sentence adds just its pause.
            if (samples.isEmpty() && !error.isEmpty())
            {
                QMetaObject::invokeMethod(this, [this, error, generation]() { onGenerationFailed(error, generation); }, Qt::QueuedConnection);
                return;
            }
            // Queued calls run on the thread of this object and in the order they were posted. The
            // finishing call below therefore arrives after the last audio.
            QMetaObject::invokeMethod(this, [this, pcm = toPcm(samples), generation]() { onAudioReady(pcm, generation); }, Qt::QueuedConnection);
        }
        if (*counter == generation)
        {
            QMetaObject::invokeMethod(this, [this, generation]() { onGenerationFinished(generation); }, Qt::QueuedConnection);
        }
    });
}

// Converts float samples to 16-bit values, low byte first, and leaves the zero-filled tail as the
// pause. Three samples give 3 * 2 + 4000 = 4006 bytes.
QByteArray PDFTarnNaturalSpeech::toPcm(const QList<float>& samples)
{
    QByteArray pcm(samples.size() * 2 + sentencePauseBytes, '\0');
    uchar* data = reinterpret_cast<uchar*>(pcm.data());
    for (qsizetype i = 0; i < samples.size(); ++i)
    {
        const float sample = samples[i];
        // Values beyond the range are clipped, since a plain conversion could wrap a loud peak to
        // the opposite sign. 0.5 gives 16384, and anything at or below -1 gives -32767.
        const qint16 value = sample > 1.0f ? qint16(32767) : qint16(std::lround(std::max(sample, -1.0f) * 32767.0f));
        data[2 * i] = uchar(quint16(value) & 0xFF);
        data[2 * i + 1] = uchar(quint16(value) >> 8);
    }
    return pcm;
}

// The counter goes up first, which makes both running workers and calls already queued outdated.
// The state is left to the caller: stop() goes to Ready, fail() to Error.
void PDFTarnNaturalSpeech::discardText()
{
    ++*m_generation;
    if (m_audioSink)
    {
        m_audioSink->stop();
    }
    m_audioBuffer->clear();
    m_generationFinished = false;
}

void PDFTarnNaturalSpeech::stop()
{
    discardText();
    // An Error state survives a stop; it is replaced when the next text starts speaking.
    if (m_state == Speaking || m_state == Paused)
    {
        setState(Ready);
    }
}

// Suspends the output alone: synthesis continues and fills the buffer for resume().
void PDFTarnNaturalSpeech::pause()
{
    if (m_state == Speaking && m_audioSink)
    {
        m_audioSink->suspend();
        setState(Paused);
    }
}

void PDFTarnNaturalSpeech::resume()
{
    if (m_state == Paused && m_audioSink)
    {
        m_audioSink->resume();
        setState(Speaking);
    }
}

void PDFTarnNaturalSpeech::setVoice(const QString& voice)
{
    m_voice = voice;
}

void PDFTarnNaturalSpeech::setRate(double rate)
{
    m_speed = speedForRate(rate);
}

// Maps a rate of 0 to normal speed, with a gentler slope below it: 1 gives 1.5 and -1 gives 0.6.
// The rate is not limited here.
double PDFTarnNaturalSpeech::speedForRate(double rate)
{
    return rate >= 0.0 ? 1.0 + 0.5 * rate : 1.0 + 0.4 * rate;
}

void PDFTarnNaturalSpeech::setVolume(double volume)
{
    m_volume = std::clamp(volume, 0.0, 1.0);
    if (m_audioSink)
    {
        m_audioSink->setVolume(m_volume);
    }
}

void PDFTarnNaturalSpeech::onAudioReady(const QByteArray& pcm, quint64 generation)
{
    // The worker's own check cannot cover a call queued just before stop() and delivered after it,
    // so outdated audio is dropped here.
    if (generation == *m_generation)
    {
        m_audioBuffer->append(pcm);
    }
}

// Marks the end of synthesis, not of speech. The sink still plays what is queued, and onAudioIdle
// reports the end once the buffer is drained.
void PDFTarnNaturalSpeech::onGenerationFinished(quint64 generation)
{
    if (generation == *m_generation)
    {
        m_generationFinished = true;
        m_audioBuffer->setFinished();
    }
}

void PDFTarnNaturalSpeech::onGenerationFailed(const QString& errorString, quint64 generation)
{
    if (generation == *m_generation)
    {
        fail(errorString);
    }
}

void PDFTarnNaturalSpeech::onAudioStateChanged()
{
    if (!m_audioSink)
    {
        return;
    }
    switch (m_audioSink->state())
    {
        case QAudio::IdleState:
            onAudioIdle();
            break;

        case QAudio::StoppedState:
        {
            // A sink stopped by its output (not by us, and not by the normal underrun at the end) will
            // never go idle: report it instead of speaking forever.
            const QAudio::Error error = m_audioSink->error();
            if ((m_state == Speaking || m_state == Paused) && error != QAudio::NoError && error != QAudio::UnderrunError)
            {
                fail(tr("No audio output device is available."));
            }
            break;
        }

        default:
            break;
    }
}

// Idle alone does not mean the text is over, as the sink may run dry between sentences. A paused
// text does not end here either, since the state must be Speaking.
void PDFTarnNaturalSpeech::onAudioIdle()
{
    if (m_state == Speaking && m_generationFinished && m_audioBuffer->isDrained())
    {
        // A fresh sink for every text: after an underrun PulseAudio's sink may take the next text and never
        // report its end.
        releaseSink();
        // Comes after the sink is released, because a slot may answer Ready by calling say() at
        // once; in the other order the sink of that new text would be thrown away.
        setState(Ready);
    }
}

// Selects PulseAudio when a server is named or its socket exists, and otherwise leaves the choice
// to Qt. An explicit setting is respected. The variable has to be set before Qt Multimedia loads
// its backend.
void PDFTarnNaturalSpeech::prepareAudioBackend()
{
    if (qEnvironmentVariableIsSet("QT_AUDIO_BACKEND"))
    {
        return;
    }

    bool usePulseAudio = qEnvironmentVariableIsSet("PULSE_SERVER");
    if (!usePulseAudio)
    {
        const QString runtimeDirectory = qEnvironmentVariable("XDG_RUNTIME_DIR");
        usePulseAudio = !runtimeDirectory.isEmpty() && QFileInfo::exists(runtimeDirectory + QStringLiteral("/pulse/native"));
    }

    if (usePulseAudio)
    {
        qputenv("QT_AUDIO_BACKEND", QByteArrayLiteral("pulseaudio"));
    }
}

// Returns the first candidate folder that holds the model: the environment variable, then two
// places relative to the program. A variable pointing to a folder without the model does not end
// the search, and an empty result makes say() fail.
QString PDFTarnNaturalSpeech::getVoiceDirectory()
{
    QStringList candidates;
    if (qEnvironmentVariableIsSet("PDFTARN_VOICE_DIR"))
    {
        candidates << qEnvironmentVariable("PDFTARN_VOICE_DIR");
    }

    // The program's folder is only known once the application object exists.
    if (QCoreApplication::instance())
    {
        const QDir applicationDirectory(QCoreApplication::applicationDirPath());
        candidates << applicationDirectory.filePath(QStringLiteral("voice"));
        candidates << applicationDirectory.filePath(QStringLiteral("../share/pdf-tarn/voice"));
    }

    for (const QString& candidate : std::as_const(candidates))
    {
        // An empty path would make QDir use the current working directory, so an empty variable
        // must not count as a folder.
        if (candidate.isEmpty())
        {
            continue;
        }

        // The model file marks the folder; a folder without it is an
        // incomplete installation and cannot speak.
        if (QFileInfo::exists(QDir(candidate).filePath(QStringLiteral("kokoro.onnx"))))
        {
            return QDir::cleanPath(QDir(candidate).absolutePath());
        }
    }

    return QString();
}

QList<PDFTarnNaturalSpeech::Voice> PDFTarnNaturalSpeech::getVoices()
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale uk(QLocale::English, QLocale::UnitedKingdom);
    return { { QStringLiteral("af_heart"), tr("Heart (female)"), us },       { QStringLiteral("af_bella"), tr("Bella (female)"), us },
             { QStringLiteral("af_nicole"), tr("Nicole (female, soft)"), us }, { QStringLiteral("am_michael"), tr("Michael (male)"), us },
             { QStringLiteral("am_fenrir"), tr("Fenrir (male)"), us },       { QStringLiteral("am_puck"), tr("Puck (male)"), us },
             { QStringLiteral("bf_emma"), tr("Emma (female, British)"), uk } };
}

// Lists the same two locales that getVoices assigns, so a voice with another locale needs an entry
// here as well.
QList<QLocale> PDFTarnNaturalSpeech::getLocales()
{
    return { QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::English, QLocale::UnitedKingdom) };
}

}   // namespace pdfviewer
