// SPDX-License-Identifier: AGPL-3.0-or-later
// The developer program tarn-say: text to a WAV file with the test voice, the printed readings, and its
// failures.
#include "readings.h"
#include "testutils.h"
#include "testvoice.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QtEndian>
#include <QtTest/QTest>

namespace
{

// What a run of the program leaves for the checks: its exit code and its error output.
struct SayResult
{
    // The value stays -1 when the program doesn't start, crashes or runs out of time, so such a
    // run can't match the expected codes 0, 1 and 2.
    int exitCode = -1;
    QString error;
};

// Runs the program as a process of its own, with the voice folder and the thread count set only in
// the environment of that process.
SayResult runSay(const QString& voiceFolder, const QStringList& arguments)
{
    // The copy of the system environment keeps what the program needs to start, such as search
    // paths; the two insertions only add to it or replace a value.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PDFTARN_VOICE_DIR"), voiceFolder);
    environment.insert(QStringLiteral("PDFTARN_SPEECH_THREADS"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(environment);
    // The arguments go over as a list without a shell, so a text with spaces stays one argument.
    // The program is looked up relative to the folder of this test.
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/tarn-say"), arguments);
    SayResult result;
    // The wait ends after 60 seconds at the latest. A crash also counts as finished, hence the
    // separate question about the exit status.
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
    {
        result.exitCode = process.exitCode();
    }
    // Trimming removes the line end after the message, so that failures() can compare the whole
    // text exactly.
    result.error = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return result;
}

}   // namespace

class TestTarnSay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writesWav();
    void printsReadings();
    void failures_data();
    void failures();

private:
    QString m_voice;
    QString m_scratch;
};

// Qt Test runs this slot before the others and skips them when it fails, so they can rely on both
// folders.
void TestTarnSay::initTestCase()
{
    m_scratch = tarntest::makeScratchDir(QStringLiteral("tarn-say"));
    m_voice = m_scratch + QStringLiteral("/voice");
    QString output;
    QVERIFY2(speechtest::makeTestVoice(m_voice, { QStringLiteral("--model"), QStringLiteral("tone") }, &output), qPrintable(output));
}

void TestTarnSay::writesWav()
{
    const QString wavPath = m_scratch + QStringLiteral("/hello.wav");
    const SayResult result = runSay(m_voice, { QStringLiteral("--wav"), wavPath, QStringLiteral("Hello world.") });
    QVERIFY2(result.exitCode == 0, qPrintable(result.error));

    const QByteArray wav = tarntest::readFile(wavPath);
    // The reads below go to fixed offsets without a bounds check, so the file must be longer than
    // the 44 bytes of the header first.
    QVERIFY(wav.size() > 44);
    QCOMPARE(wav.left(4), QByteArray("RIFF"));
    QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 22), quint16(1));       // channels
    QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 24), quint32(24000));   // samples per second
    QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 34), quint16(16));      // bits per sample
    const quint32 dataSize = qFromLittleEndian<quint32>(wav.constData() + 40);
    // The samples must fill the rest of the file exactly. One second would be 24000 samples of 2
    // bytes, so a data size of 48000 in a file of 48044 bytes. The loop below relies on this to
    // stay inside the array.
    QCOMPARE(qsizetype(dataSize), wav.size() - 44);
    // The tone model's sine: some samples are far from silence.
    qint16 loudest = 0;
    for (quint32 i = 0; i < dataSize / 2; ++i)
    {
        loudest = std::max<qint16>(loudest, qAbs(qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * i)));
    }
    // A file of zeros would pass the header checks. The limit is about a quarter of the 16-bit
    // full scale of 32767.
    QVERIFY2(loudest > 8000, qPrintable(QString::number(loudest)));

    // A file program of the system reads it as such, when there is one.
    if (tarntest::hasProgram(QStringLiteral("file")))
    {
        const tarntest::ProcessResult file = tarntest::runProcess(QStringLiteral("file"), { wavPath });
        QVERIFY2(file.standardOutput.contains("16 bit, mono 24000 Hz"), file.standardOutput.constData());
    }
}

void TestTarnSay::printsReadings()
{
    // All readings in one text from standard input, one sentence a line; then one as an argument.
    QString text;
    QStringList expected;
    for (const speechtest::Reading& reading : speechtest::readings())
    {
        // Text and expected lines grow in the same loop, so line n of the output belongs to
        // reading n.
        text += reading.text + QLatin1Char('\n');
        expected << reading.words;
    }
    // runSay() passes no standard input and keeps no standard output, so this case drives the
    // process itself. It also names no voice folder.
    QProcess process;
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/tarn-say");
    process.start(program, { QStringLiteral("--print"), QStringLiteral("-") });
    QVERIFY(process.waitForStarted());
    process.write(text.toUtf8());
    // Closing the channel gives the program its end of input. Without it, a program that reads to
    // the end would wait until the time limit below.
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    // Empty parts are skipped because the last line end would otherwise leave an empty string
    // after it, one entry more than expected.
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);

    const tarntest::ProcessResult single =
        tarntest::runProcess(program, { QStringLiteral("--print"), QStringLiteral("Dr. Smith came at 10:00. He left.") });
    // Two sentences in one argument give two lines. The full stop of "Dr." ends no sentence and
    // disappears with the expansion to "doctor".
    QCOMPARE(QString::fromUtf8(single.standardOutput), QStringLiteral("doctor Smith came at ten o'clock.\nHe left.\n"));
}

// A run that fails at its work ends with 1 and a message; wrong or incomplete arguments end with
// 2. An empty error column means that the message is not compared.
void TestTarnSay::failures_data()
{
    QTest::addColumn<QString>("voiceFolder");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");

    const QString wav = QStringLiteral("out.wav");
    // The folder name is taken below the scratch folder, where nothing creates it. Rows with an
    // empty voiceFolder use the test voice instead.
    QTest::newRow("no voices") << QStringLiteral("missing") << QStringList{ "--wav", wav, "Hello." } << 1
                               << QStringLiteral("The natural voices are not installed (the folder of the voices was not found).");
    QTest::newRow("missing voice") << QString() << QStringList{ "--voice", "am_puck", "--wav", wav, "Hello." } << 1
                                   << QStringLiteral("The voice 'am_puck' is missing.");
    // The full path is known only at run time, so failures() puts it in for %1.
    QTest::newRow("unwritable file") << QString() << QStringList{ "--wav", "no/such/folder/out.wav", "Hello." } << 1
                                     << QStringLiteral("The file '%1' can't be written.");
    QTest::newRow("no text") << QString() << QStringList{ "--wav", wav } << 2 << QString();
    QTest::newRow("nothing to print") << QString() << QStringList{ "--print" } << 2 << QString();
    QTest::newRow("rate out of range") << QString() << QStringList{ "--rate", "3", "--wav", wav, "Hello." } << 2 << QString();
}

void TestTarnSay::failures()
{
    QFETCH(QString, voiceFolder);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, error);

    // Relative file names are taken in the scratch folder.
    for (QString& argument : arguments)
    {
        // File names are recognised by their ending alone, so a spoken text in a row must not end
        // in ".wav".
        if (argument.endsWith(QStringLiteral(".wav")))
        {
            argument = m_scratch + QLatin1Char('/') + argument;
            if (error.contains(QStringLiteral("%1")))
            {
                // The argument must already hold the full path here, since the program is expected
                // to name the file as it was given. The check for %1 avoids Qt's warning about a
                // missing place marker.
                error = error.arg(argument);
            }
        }
    }
    const SayResult result = runSay(voiceFolder.isEmpty() ? m_voice : m_scratch + QLatin1Char('/') + voiceFolder, arguments);
    QCOMPARE(result.exitCode, exitCode);
    if (!error.isEmpty())
    {
        QCOMPARE(result.error, error);
    }
}

QTEST_GUILESS_MAIN(TestTarnSay)
#include "test_tarn_say.moc"
