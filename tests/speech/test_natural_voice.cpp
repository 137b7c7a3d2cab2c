// SPDX-License-Identifier: AGPL-3.0-or-later
// Synthesis of the natural voice through ONNX Runtime on the test voice, the PCM buffer and the WAV writer.
#include "speech/pdftarng2p.h"
#include "speech/pdftarnnaturalspeech.h"
#include "testutils.h"
#include "testvoice.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QtEndian>
#include <QtTest/QTest>

using pdfviewer::PDFTarnG2P;
using pdfviewer::PDFTarnNaturalSpeech;
using pdfviewer::PDFTarnNaturalSpeechTestAccess;
using pdfviewer::PDFTarnSpeechAudioBuffer;
using Access = PDFTarnNaturalSpeechTestAccess;

namespace
{

constexpr qint64 spaceId = 16;   // the id of " " in the test vocabulary
// 510 rows of 256 floats with 4 bytes each: 510 * 256 * 4 = 522240. The rows are numbered 0 to
// 509.
constexpr qint64 styleFileSize = 522240;

// One model run of the echo model, read back from its output: the padded ids times the speed, then the sum
// of the style row, which is the row number (row r holds r / 256 in each of its 256 values).
struct EchoChunk
{
    QList<float> ids;
    // No row gives this sum, as the row numbers start at 0, so an unset value can't pass for a
    // real one.
    float styleRow = -1;
};

// Splits the samples back into model runs. {0, 2, 0, 1} gives one chunk with the ids {2} and style
// row 1. A zero is taken as padding, so the ids sent in must not be zero themselves. Output that
// doesn't fit the pattern gives an empty list, which the callers notice by the number of chunks.
QList<EchoChunk> echoChunks(const QList<float>& samples)
{
    QList<EchoChunk> chunks;
    qsizetype i = 0;
    while (i < samples.size())
    {
        EchoChunk chunk;
        if (samples[i++] != 0.0f)
        {
            return {};   // no leading pad
        }
        while (i < samples.size() && samples[i] != 0.0f)
        {
            chunk.ids << samples[i++];
        }
        // Here i stands on the closing pad, and the style sum must follow it. For {0, 2, 0} i is 2
        // and i + 1 reaches the size 3, so the sum is absent and the output is refused.
        if (i + 1 >= samples.size())
        {
            return {};   // no trailing pad and style sum
        }
        ++i;
        chunk.styleRow = samples[i++];
        chunks << chunk;
    }
    return chunks;
}

// Fills the list with id 1, which is not the space, and sets spaces at the given positions. The
// positions must be below count, since nothing checks them here.
QList<qint64> idsWithSpaces(int count, const QList<int>& spaces)
{
    QList<qint64> ids(count, 1);
    for (int position : spaces)
    {
        ids[position] = spaceId;
    }
    return ids;
}

QString voiceFile(const QString& voice)
{
    return QDir(PDFTarnNaturalSpeech::getVoiceDirectory()).filePath(QStringLiteral("voices/%1.bin").arg(voice));
}

// Reads byte by byte order and not by the host's, and the offset need not be aligned. The caller
// must make sure that four bytes are there.
quint32 le32(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

quint16 le16(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

}   // namespace

// Cases whose engine set-up must be the first of their process.
class VoiceProcessCases : public QObject
{
    Q_OBJECT

private:
    // Builds a fresh test voice and points PDFTARN_VOICE_DIR at it. A case calls this before its
    // first synthesis, because the outcome of the engine set-up is kept for the rest of the
    // process. An empty result means that the voice couldn't be made, and the reason has been
    // printed.
    QString folder(const QStringList& options = {})
    {
        const QString path = tarntest::makeScratchDir(QStringLiteral("voice-case"));
        QString output;
        if (!speechtest::makeTestVoice(path, options, &output))
        {
            qWarning("%s", qPrintable(output));
            return QString();
        }
        qputenv("PDFTARN_VOICE_DIR", path.toLocal8Bit());
        return path;
    }

private slots:
    void missingFolderIsRemembered()
    {
        // Only the parent folder is made. The "voice" folder inside it doesn't exist yet, so the
        // first synthesis finds nothing.
        const QString path = tarntest::makeScratchDir(QStringLiteral("voice-late")) + QStringLiteral("/voice");
        qputenv("PDFTARN_VOICE_DIR", path.toLocal8Bit());
        const QString expected = QStringLiteral("The natural voices are not installed (the folder of the voices was not found).");
        QString error;
        QVERIFY(PDFTarnNaturalSpeech::synthesize(QStringLiteral("Hello world."), QStringLiteral("af_heart"), 1.0, &error).isEmpty());
        QCOMPARE(error, expected);

        QVERIFY(speechtest::makeTestVoice(path));
        // The folder is found now, and still the synthesis below gives the first error again: the
        // failed set-up is remembered, not the state of the disk.
        QCOMPARE(PDFTarnNaturalSpeech::getVoiceDirectory(), QDir(path).absolutePath());
        error.clear();
        QVERIFY(PDFTarnNaturalSpeech::synthesize(QStringLiteral("Hello world."), QStringLiteral("af_heart"), 1.0, &error).isEmpty());
        QCOMPARE(error, expected);
    }

    void int32Speed()
    {
        QVERIFY(!folder({ QStringLiteral("--int32-speed") }).isEmpty());
        QString error;
        // The speed is rounded to an integer for such a model.
        QCOMPARE(Access::run({ 2 }, QStringLiteral("af_heart"), 1.4, &error), (QList<float>{ 0, 2, 0, 1 }));
        // 1.5 is rounded to 2, so id 2 comes back as 4, while 1.4 became 1 and left it at 2. The
        // last value is the style row of a chunk of one id.
        QCOMPARE(Access::run({ 2 }, QStringLiteral("af_heart"), 1.5, &error), (QList<float>{ 0, 4, 0, 1 }));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void vocabularyNotAnObject()
    {
        const QString path = folder();
        QVERIFY(!path.isEmpty());
        // The file is well-formed JSON but holds no symbols. The text then has no ids, which
        // counts as nothing to say and not as an error, unlike a vocabulary file that is absent.
        QVERIFY(tarntest::writeFile(QDir(path).filePath("vocab.json"), "[1, 2, 3]"));
        QString error;
        QVERIFY(PDFTarnNaturalSpeech::synthesize(QStringLiteral("Hello world."), QStringLiteral("af_heart"), 1.0, &error).isEmpty());
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void float16Output()
    {
        QVERIFY(!folder({ QStringLiteral("--float16-output") }).isEmpty());
        // The second call must report the failure too. The error string is made anew in each pass,
        // so the text of the first call can't satisfy the second.
        for (int call = 0; call < 2; ++call)
        {
            QString error;
            QVERIFY(PDFTarnNaturalSpeech::synthesize(QStringLiteral("Hello world."), QStringLiteral("af_heart"), 1.0, &error).isEmpty());
            QVERIFY2(error.startsWith(QStringLiteral("The speech can't be created: ")), qPrintable(error));
        }
    }

    void missingVocabulary()
    {
        const QString path = folder();
        QVERIFY(QFile::remove(QDir(path).filePath("vocab.json")));
        QString error;
        QVERIFY(PDFTarnNaturalSpeech::synthesize(QStringLiteral("Hello."), QStringLiteral("af_heart"), 1.0, &error).isEmpty());
        QCOMPARE(error, QStringLiteral("The vocabulary of the voice model is missing."));
    }

    void unusableLexicon()
    {
        // A lexicon that yields nothing must not pass for a voice that has nothing to say.
        const QString path = folder();
        QVERIFY(tarntest::writeFile(QDir(path).filePath("us_gold.json"), "{}"));
        // A failed set-up must keep its message as well as its failure, so the second call is held
        // to the same text.
        for (int call = 0; call < 2; ++call)
        {
            QString error;
            QVERIFY(PDFTarnNaturalSpeech::synthesize(QStringLiteral("Hello."), QStringLiteral("af_heart"), 1.0, &error).isEmpty());
            QCOMPARE(error, QStringLiteral("The pronunciation dictionary of the voice can't be read."));
        }
    }

    void brokenModel()
    {
        const QString path = folder();
        QVERIFY(tarntest::writeFile(QDir(path).filePath("kokoro.onnx"), "not a model"));
        QString error;
        QVERIFY(PDFTarnNaturalSpeech::synthesize(QStringLiteral("Hello."), QStringLiteral("af_heart"), 1.0, &error).isEmpty());
        // The fixed text has 33 characters, so a size above 34 demands at least two more
        // characters of reason behind it.
        QVERIFY2(error.startsWith(QStringLiteral("The voice model can't be loaded: ")) && error.size() > 34, qPrintable(error));
    }
};

// Tests that share one engine set-up and one test voice, prepared by initTestCase. The model of
// that voice echoes its input, so the samples show which ids, speed and style row reached it, and
// echoChunks can take them apart again. Situations that need a set-up of their own are started
// through ownProcess.
class TestNaturalVoice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ownProcess_data();
    void ownProcess();
    void chunks_data();
    void chunks();
    void paddedTokensAndStyleRow();
    void vocabulary();
    void synthesizeText();
    void voiceFileSize_data();
    void voiceFileSize();
    void rateAndVolume_data();
    void rateAndVolume();
    void bufferReads();
    void bufferCompacts();
    void pcm();
    void saveWav_data();
    void saveWav();
    void saveWavFailure();
    void voiceTables();
};

// Qt Test runs this before the other slots. The voice folder must be in the environment before
// anything uses the engine, because a set-up that failed would stay failed for the whole process.
void TestNaturalVoice::initTestCase()
{
    const QString folder = tarntest::makeScratchDir(QStringLiteral("voice"));
    QString output;
    QVERIFY2(speechtest::makeTestVoice(folder, {}, &output), qPrintable(output));
    qputenv("PDFTARN_VOICE_DIR", folder.toLocal8Bit());
    qputenv("PDFTARN_SPEECH_THREADS", "1");
}

void TestNaturalVoice::ownProcess_data()
{
    QTest::addColumn<QString>("function");
    // These are the slot names of VoiceProcessCases as plain text. The compiler doesn't notice
    // when a slot is renamed or added, so the list has to be changed along with the class.
    for (const char* function : { "missingFolderIsRemembered", "int32Speed", "vocabularyNotAnObject", "float16Output", "missingVocabulary",
                                  "unusableLexicon", "brokenModel" })
    {
        QTest::newRow(function) << QString::fromLatin1(function);
    }
}

// Runs one case in a process of its own, so that neither the engine set up here nor that of
// another case can influence it. The output of that process is shown if it fails.
void TestNaturalVoice::ownProcess()
{
    QFETCH(QString, function);
    QString output;
    QVERIFY2(speechtest::runCaseProcess(function, QProcessEnvironment(), &output), qPrintable(output));
}

void TestNaturalVoice::chunks_data()
{
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<QList<int>>("lengths");

    // A chunk takes at most 500 ids and is cut after the last space in its look-back window. The
    // space at 449 ends the first chunk at 450 ids. The second starts at 450 and could reach 949,
    // so the space at 950 lies just outside and it gets the full 500. The remaining 250 form the
    // last.
    QTest::newRow("1200 ids, spaces at 449 and 950") << idsWithSpaces(1200, { 449, 950 }) << QList<int>{ 450, 500, 250 };
    QTest::newRow("600 ids, no space") << idsWithSpaces(600, {}) << QList<int>{ 500, 100 };
    QTest::newRow("space before the look-back window") << idsWithSpaces(600, { 99 }) << QList<int>{ 500, 100 };
    // The window starts at place 100. A space there is kept in its chunk, giving 101 ids and
    // leaving 499, while the space at 99 in the row above is ignored and the cut falls at 500.
    QTest::newRow("space at the window's first place") << idsWithSpaces(600, { 100 }) << QList<int>{ 101, 499 };
    // What fits into one chunk isn't split, even if it has a space in the window.
    QTest::newRow("exactly 500 ids, a space early") << idsWithSpaces(500, { 200 }) << QList<int>{ 500 };
    QTest::newRow("3 ids") << idsWithSpaces(3, {}) << QList<int>{ 3 };
}

void TestNaturalVoice::chunks()
{
    QFETCH(QList<qint64>, ids);
    QFETCH(QList<int>, lengths);

    QString error;
    const QList<float> samples = Access::run(ids, QStringLiteral("af_heart"), 1.0, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QList<EchoChunk> chunks = echoChunks(samples);
    // Comparing the counts first keeps lengths[i] below within range, and it also catches output
    // that echoChunks couldn't read.
    QCOMPARE(chunks.size(), lengths.size());

    qsizetype start = 0;
    for (qsizetype i = 0; i < chunks.size(); ++i)
    {
        QCOMPARE(chunks[i].ids.size(), lengths[i]);
        // The style row follows the number of ids without the pads. It is limited to 509, the last
        // row of the table, though no chunk in these rows is longer than 500.
        QCOMPARE(chunks[i].styleRow, float(std::min(lengths[i], 509)));
        for (qsizetype j = 0; j < lengths[i]; ++j)
        {
            // At speed 1.0 the model returns the ids unscaled, so they can be compared directly.
            // Walking on by start proves that no id is lost or repeated at a cut.
            QCOMPARE(chunks[i].ids[j], float(ids[start + j]));
        }
        start += lengths[i];
    }
}

void TestNaturalVoice::paddedTokensAndStyleRow()
{
    QString error;
    // Tokens [1, 5]: a zero on each side; the style row is the chunk's length; the ids are scaled by the speed.
    QCOMPARE(Access::run({ 43, 44, 46 }, QStringLiteral("af_heart"), 1.0, &error), (QList<float>{ 0, 43, 44, 46, 0, 3 }));
    // Four values come back: a pad, 10 * 1.4 = 14, a pad and the style row 1.
    const QList<float> fast = Access::run({ 10 }, QStringLiteral("af_heart"), 1.4, &error);
    QCOMPARE(fast.size(), 4);
    QCOMPARE(fast[1], 14.0f);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // An empty list of ids gives no samples and no error, not a chunk made of pads alone.
    QVERIFY(Access::run({}, QStringLiteral("af_heart"), 1.0, &error).isEmpty());
    QVERIFY(error.isEmpty());
}

// The ids are looked up symbol by symbol. "tʃa ðə" gives 62 for t, 131 for ʃ, 43 for a, 16 for the
// space and 83 for ə, while ð is left out without an error.
void TestNaturalVoice::vocabulary()
{
    QString error;
    // "tʃ" is a two-symbol key of the vocabulary (ignored: its symbols count one by one); "ð" has no id.
    QCOMPARE(Access::ids(QStringLiteral("tʃa ðə"), &error), (QList<qint64>{ 62, 131, 43, spaceId, 83 }));
    QCOMPARE(Access::ids(QStringLiteral("ðð"), &error), QList<qint64>{});
    QVERIFY(error.isEmpty());
}

void TestNaturalVoice::synthesizeText()
{
    // A second converter reads the same voice folder, so its phonemes can be expected to match
    // those that synthesize makes for itself.
    PDFTarnG2P g2p;
    QString error;
    QVERIFY(g2p.load(PDFTarnNaturalSpeech::getVoiceDirectory(), &error));
    const QString phonemes = g2p.phonemize(QStringLiteral("Hello world."), nullptr);
    QVERIFY(!phonemes.isEmpty());

    const QList<float> samples = PDFTarnNaturalSpeech::synthesize(QStringLiteral("Hello world."), QStringLiteral("af_heart"), 1.0, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Ties the whole path to its steps: text to phonemes, phonemes to ids, ids to samples. The
    // echo model makes a difference in the ids visible in the samples.
    QCOMPARE(samples, Access::run(Access::ids(phonemes, &error), QStringLiteral("af_heart"), 1.0, &error));

    // Nothing to say is no failure.
    QVERIFY(PDFTarnNaturalSpeech::synthesize(QString(), QStringLiteral("af_heart"), 1.0, &error).isEmpty());
    QVERIFY(error.isEmpty());
}

void TestNaturalVoice::voiceFileSize_data()
{
    QTest::addColumn<QString>("voice");
    QTest::addColumn<qint64>("size");
    QTest::newRow("4 bytes short") << QStringLiteral("af_short") << qint64(styleFileSize - 4);
    QTest::newRow("4 bytes long") << QStringLiteral("af_long") << qint64(styleFileSize + 4);
    // A size of -1 means that no file is written.
    QTest::newRow("absent") << QStringLiteral("af_absent") << qint64(-1);
}

void TestNaturalVoice::voiceFileSize()
{
    QFETCH(QString, voice);
    QFETCH(qint64, size);

    const QByteArray good = tarntest::readFile(voiceFile(QStringLiteral("af_heart")));
    QCOMPARE(good.size(), styleFileSize);
    if (size >= 0)
    {
        // The wrong file is a good one, cut short or extended with zero bytes, so its size is the
        // only thing that can get it refused.
        QVERIFY(tarntest::writeFile(voiceFile(voice), size < good.size() ? good.left(size) : good + QByteArray(size - good.size(), '\0')));
    }

    QString error;
    QVERIFY(PDFTarnNaturalSpeech::synthesize(QStringLiteral("Hello."), voice, 1.0, &error).isEmpty());
    // A file of the wrong size is reported just like an absent one.
    QCOMPARE(error, QStringLiteral("The voice '%1' is missing.").arg(voice));

    // Looked for again on the next call.
    QVERIFY(tarntest::writeFile(voiceFile(voice), good));
    // The message of the failed call is dropped first, so the check below sees only what the new
    // call writes. A voice that couldn't be read is not remembered as a failure, in contrast to
    // the engine set-up.
    error.clear();
    QVERIFY(!PDFTarnNaturalSpeech::synthesize(QStringLiteral("Hello."), voice, 1.0, &error).isEmpty());
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestNaturalVoice::rateAndVolume_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("volume");
    QTest::addColumn<double>("storedVolume");
    // The rate runs from -1 to 1 and the speed from 0.6 to 1.5, with rate 0 at speed 1.0. The two
    // sides differ in slope: -0.5 gives 1 - 0.5 * 0.4 = 0.8. Volumes outside 0 to 1 are limited,
    // so 1.7 is stored as 1 and -0.2 as 0.
    QTest::newRow("slowest, too loud") << -1.0 << 0.6 << 1.7 << 1.0;
    QTest::newRow("normal, below silence") << 0.0 << 1.0 << -0.2 << 0.0;
    QTest::newRow("fastest, half") << 1.0 << 1.5 << 0.5 << 0.5;
    QTest::newRow("a little slower") << -0.5 << 0.8 << 0.0 << 0.0;
}

void TestNaturalVoice::rateAndVolume()
{
    QFETCH(double, rate);
    QFETCH(double, speed);
    QFETCH(double, volume);
    QFETCH(double, storedVolume);

    PDFTarnNaturalSpeech speech(nullptr);
    QCOMPARE(Access::speed(speech), 1.0);
    QCOMPARE(Access::volume(speech), 1.0);
    speech.setRate(rate);
    speech.setVolume(volume);
    QVERIFY(qFuzzyCompare(Access::speed(speech), speed));
    QCOMPARE(Access::volume(speech), storedVolume);
    // Nothing plays: pause and resume leave the state alone.
    speech.pause();
    speech.resume();
    QCOMPARE(speech.getState(), PDFTarnNaturalSpeech::Ready);
}

void TestNaturalVoice::bufferReads()
{
    PDFTarnSpeechAudioBuffer buffer(nullptr);
    // Unbuffered matters here: otherwise QIODevice could read ahead into a buffer of its own, and
    // the byte counts and isDrained would no longer match what the test has taken.
    QVERIFY(buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    QVERIFY(buffer.isSequential());

    // Still being made: the sink is kept pulling and gets 20 ms of silence.
    QCOMPARE(buffer.bytesAvailable(), qint64(4800));
    // 4096 bytes are asked for and 960 come: 20 ms at 24000 samples a second and 2 bytes a sample.
    // The amount announced while the sound is unfinished is larger than one read delivers.
    QByteArray silence = buffer.read(4096);
    QCOMPARE(silence, QByteArray(960, '\0'));
    QCOMPARE(buffer.read(301), QByteArray(300, '\0'));   // whole samples only

    QByteArray queued(2000, '\0');
    for (int i = 0; i < queued.size(); ++i)
    {
        // The values run from 1 to 251 and are never zero, so queued bytes can't be mistaken for
        // silence.
        queued[i] = char(i % 251 + 1);
    }
    buffer.append(queued);
    // While more may follow, the 4800 bytes of possible silence are counted on top of the queued
    // ones.
    QCOMPARE(buffer.bytesAvailable(), qint64(2000 + 4800));
    // An odd request is rounded down. Handing out half a sample would shift the bytes of the
    // samples after it.
    QCOMPARE(buffer.read(1001), queued.left(1000));
    QVERIFY(!buffer.isDrained());

    buffer.setFinished();
    // Once finished, the buffer no longer promises silence, and only the 1000 unread bytes of the
    // 2000 count.
    QCOMPARE(buffer.bytesAvailable(), qint64(1000));
    QCOMPARE(buffer.read(4096), queued.mid(1000));
    QCOMPARE(buffer.bytesAvailable(), qint64(0));
    QVERIFY(buffer.isDrained());
    QCOMPARE(buffer.read(4096), QByteArray());   // the end: the sink goes idle

    // Clearing also takes back the finished mark: the buffer promises silence again and is not
    // drained, ready for the next sound.
    buffer.clear();
    QCOMPARE(buffer.bytesAvailable(), qint64(4800));
    QVERIFY(!buffer.isDrained());
}

void TestNaturalVoice::bufferCompacts()
{
    // A long text is read through in pieces; cutting off what was read must not lose or repeat a byte.
    PDFTarnSpeechAudioBuffer buffer(nullptr);
    QVERIFY(buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    QByteArray all;
    for (int part = 0; part < 6; ++part)
    {
        QByteArray pcm(300000, '\0');
        for (int i = 0; i < pcm.size(); ++i)
        {
            // Adding the part number makes the six blocks differ, so swapped blocks would show up.
            pcm[i] = char((i * 7 + part) % 256);
        }
        buffer.append(pcm);
        all += pcm;
    }
    // This must come before the loop. An unfinished buffer hands out silence when it has run
    // empty, so the read would never be empty and the loop would not end.
    buffer.setFinished();
    QByteArray read;
    while (true)
    {
        const QByteArray piece = buffer.read(65536);
        if (piece.isEmpty())
        {
            break;
        }
        read += piece;
    }
    QCOMPARE(read.size(), all.size());
    QVERIFY(read == all);
    QVERIFY(buffer.isDrained());
}

void TestNaturalVoice::pcm()
{
    const QByteArray pcm = Access::pcm({ 0.5f, -2.0f, 2.0f, 0.0f, -0.25f });
    // Five samples take 10 bytes, and 4000 zero bytes follow as a pause: 2000 samples, about 83 ms
    // at 24000 a second.
    QCOMPARE(pcm.size(), 10 + 4000);
    // Samples are limited to -1 to 1, multiplied by 32767 and rounded: 0.5 gives 16383.5 and so
    // 16384, -0.25 gives -8191.75 and so -8192, and -2 ends at -32767, not at -32768.
    const QList<qint16> expected{ 16384, -32767, 32767, 0, -8192 };
    for (int i = 0; i < expected.size(); ++i)
    {
        // le16 returns an unsigned number, and the cast brings back the sign.
        QCOMPARE(qint16(le16(pcm, 2 * i)), expected[i]);
    }
    QCOMPARE(pcm.mid(10), QByteArray(4000, '\0'));
    // A sentence without samples still leaves its pause.
    QCOMPARE(Access::pcm({}), QByteArray(4000, '\0'));
}

void TestNaturalVoice::saveWav_data()
{
    QTest::addColumn<QList<float>>("samples");
    QTest::addColumn<QList<qint16>>("values");
    QTest::newRow("nothing") << QList<float>{} << QList<qint16>{};
    QTest::newRow("3 samples") << QList<float>{ 0.5f, -1.5f, 1.0f } << QList<qint16>{ 16384, -32767, 32767 };
}

void TestNaturalVoice::saveWav()
{
    QFETCH(QList<float>, samples);
    QFETCH(QList<qint16>, values);

    const QString path = tarntest::makeScratchDir(QStringLiteral("wav")) + QStringLiteral("/out.wav");
    QVERIFY(tarntest::writeFile(path, QByteArray(1000, 'x')));   // truncated, not appended to
    QVERIFY(PDFTarnNaturalSpeech::saveWav(path, samples));
    const QByteArray wav = tarntest::readFile(path);
    const quint32 n = quint32(samples.size());
    // The header takes 44 bytes and each sample 2, so three samples make 50. The size field after
    // "RIFF" leaves out the first 8 bytes, hence 42, and the data size is 6.
    QCOMPARE(wav.size(), qsizetype(44 + 2 * n));
    QCOMPARE(wav.left(4), QByteArray("RIFF"));
    QCOMPARE(le32(wav, 4), 36 + 2 * n);
    QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
    // The format block has 16 bytes: type 1 for plain PCM, one channel, 24000 samples a second,
    // 24000 * 2 = 48000 bytes a second, 2 bytes for each sample frame and 16 bits a sample.
    QCOMPARE(le32(wav, 16), 16u);
    QCOMPARE(le16(wav, 20), quint16(1));
    QCOMPARE(le16(wav, 22), quint16(1));
    QCOMPARE(le32(wav, 24), 24000u);
    QCOMPARE(le32(wav, 28), 48000u);
    QCOMPARE(le16(wav, 32), quint16(2));
    QCOMPARE(le16(wav, 34), quint16(16));
    QCOMPARE(wav.mid(36, 4), QByteArray("data"));
    QCOMPARE(le32(wav, 40), 2 * n);
    for (int i = 0; i < values.size(); ++i)
    {
        QCOMPARE(qint16(le16(wav, 44 + 2 * i)), values[i]);
    }
}

void TestNaturalVoice::saveWavFailure()
{
    const QString folder = tarntest::makeScratchDir(QStringLiteral("wav-fail"));
    // Missing parent folders are not created. The failure comes back as false.
    QVERIFY(!PDFTarnNaturalSpeech::saveWav(folder + QStringLiteral("/no/such/folder/out.wav"), { 0.1f }));
    QVERIFY(!PDFTarnNaturalSpeech::saveWav(folder, { 0.1f }));   // a folder
}

void TestNaturalVoice::voiceTables()
{
    const QList<PDFTarnNaturalSpeech::Voice> voices = PDFTarnNaturalSpeech::getVoices();
    QStringList ids;
    for (const PDFTarnNaturalSpeech::Voice& voice : voices)
    {
        ids << voice.id;
    }
    // The order is compared too, so a voice added or moved in the table needs a change here.
    QCOMPARE(ids, (QStringList{ "af_heart", "af_bella", "af_nicole", "am_michael", "am_fenrir", "am_puck", "bf_emma" }));
    QCOMPARE(voices.front().name, QStringLiteral("Heart (female)"));
    QCOMPARE(voices.back().locale, QLocale(QLocale::English, QLocale::UnitedKingdom));
    QCOMPARE(voices.front().locale, QLocale(QLocale::English, QLocale::UnitedStates));
    // Each locale is listed once although the seven voices share the two, and the United States
    // come first.
    QCOMPARE(PDFTarnNaturalSpeech::getLocales(),
             (QList<QLocale>{ QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::English, QLocale::UnitedKingdom) }));
}

int main(int argc, char** argv)
{
    // The application object has to exist before the tests run. VoiceProcessCases is passed on as
    // well, because ownProcess calls its slots by name.
    QCoreApplication application(argc, argv);
    return speechtest::runTests<TestNaturalVoice, VoiceProcessCases>(argc, argv);
}

#include "test_natural_voice.moc"
