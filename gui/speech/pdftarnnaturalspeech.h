// SPDX-License-Identifier: AGPL-3.0-or-later
// The natural English voice of the read-aloud feature.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFuture>
#include <QtCore/QIODevice>
#include <QtCore/QList>
#include <QtCore/QLocale>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <atomic>
#include <memory>

class QAudioSink;

namespace pdfviewer
{

// The in-memory device the audio sink pulls from: 16-bit mono PCM at 24 kHz, appended sentence by sentence on
// the GUI thread and read by the audio output, possibly on a thread of its own.
class PDFTarnSpeechAudioBuffer : public QIODevice
{
    Q_OBJECT

public:
    explicit PDFTarnSpeechAudioBuffer(QObject* parent);
    ~PDFTarnSpeechAudioBuffer() override;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

    // Empties the queue for a new text.
    void clear();
    void append(const QByteArray& pcm);
    // No more bytes will come for the current text.
    void setFinished();
    // Everything of a finished text has been handed to the sink.
    bool isDrained() const;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    friend struct PDFTarnNaturalSpeechTestAccess;

    mutable QMutex m_mutex;
    QByteArray m_data;
    qint64 m_readPosition = 0;
    bool m_finished = false;
};

class PDFTarnNaturalSpeech : public QObject
{
    Q_OBJECT

public:
    enum State
    {
        Ready = 0,
        Speaking = 1,
        Paused = 2,
        Error = 3
    };
    Q_ENUM(State)

    struct Voice
    {
        QString id;     // file name stem under "voices/"
        QString name;   // display name
        QLocale locale;
    };

    explicit PDFTarnNaturalSpeech(QObject* parent = nullptr);
    ~PDFTarnNaturalSpeech() override;

    // Starts reading the text; the state becomes Speaking at once (or Error when nothing can speak).
    void say(const QString& text);
    void stop();
    void pause();
    void resume();
    // Voice and rate take effect at the next say, the volume at once.
    void setVoice(const QString& voice);
    // Rate in [-1, 1]: speeds from 0.6 to 1.5.
    void setRate(double rate);
    void setVolume(double volume);

    State getState() const { return m_state; }
    const QString& getErrorString() const { return m_errorString; }

    // Must run before the application object exists: Qt picks its audio
    // backend when the multimedia module starts. Chooses PulseAudio when the
    // environment names a server or the user's session runs one, unless the
    // user already chose a backend through QT_AUDIO_BACKEND.
    static void prepareAudioBackend();

    // The absolute path of the folder that holds the voice model, or an empty
    // string when the voices are not installed. Searches afresh on every call.
    static QString getVoiceDirectory();

    // The speaking speed of a rate in [-1, 1].
    static double speedForRate(double rate);

    static QList<Voice> getVoices();
    static QList<QLocale> getLocales();

    // The samples (24,000 per second) of the text spoken by the voice at the speed (1.0 normal). An empty list
    // with an error means failure; without one, nothing to say. Any thread; calls run one at a time.
    static QList<float> synthesize(const QString& text, const QString& voice, double speed, QString* errorString);

    // Writes 16-bit mono 24 kHz WAV; false when the file can't be opened or a write fails.
    static bool saveWav(const QString& fileName, const QList<float>& samples);

signals:
    void stateChanged(pdfviewer::PDFTarnNaturalSpeech::State state);
    void errorOccurred(const QString& errorString);

private:
    friend struct PDFTarnNaturalSpeechTestAccess;

    // Token ids of a phoneme string; symbols outside the vocabulary are dropped. Needs a set-up engine.
    static QList<qint64> phonemesToIds(const QString& phonemes, QString* errorString);
    // The model's samples for token ids, chunk by chunk.
    static QList<float> synthesizeIds(const QList<qint64>& ids, const QString& voice, double speed, QString* errorString);
    // Samples as 16-bit PCM followed by the pause after a sentence.
    static QByteArray toPcm(const QList<float>& samples);

    void setState(State state);
    void fail(const QString& errorString);
    // Drops the current text's work and sound without a state change.
    void discardText();
    void onAudioReady(const QByteArray& pcm, quint64 generation);
    void onGenerationFinished(quint64 generation);
    void onGenerationFailed(const QString& errorString, quint64 generation);
    void onAudioStateChanged();
    void onAudioIdle();
    void releaseSink();

    State m_state = Ready;
    QString m_errorString;
    QString m_voice = QStringLiteral("af_heart");
    double m_speed = 1.0;
    double m_volume = 1.0;
    QAudioSink* m_audioSink = nullptr;
    QByteArray m_audioDeviceId;
    PDFTarnSpeechAudioBuffer* m_audioBuffer = nullptr;
    // Shared with the worker tasks, which may still test it while this object is destroyed.
    std::shared_ptr<std::atomic<quint64>> m_generation;
    bool m_generationFinished = false;
    QList<QFuture<void>> m_futures;
};

}   // namespace pdfviewer
