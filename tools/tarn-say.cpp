// SPDX-License-Identifier: AGPL-3.0-or-later
// tarn-say: speaks a text with the natural voice into a WAV file, or prints what the voice would say, to
// try voices, models and readings by hand.
#include "speech/pdftarng2p.h"
#include "speech/pdftarnnaturalspeech.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QTextStream>

using pdfviewer::PDFTarnG2P;
using pdfviewer::PDFTarnNaturalSpeech;

// Works in one of two modes: with --print it splits the text into sentences and writes their
// spoken words to standard output, otherwise it synthesizes samples and saves them as a WAV file.
// The print branch returns before the rate and the output file are checked, so those options have
// no effect there. The exit code is 0 on success, 1 when speaking or saving fails, and 2 when the
// checks here find the arguments unusable.
int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Speaks TEXT with the natural voice into a WAV file (24 kHz, mono, 16 bit), "
                                                    "or prints its sentences, one a line, as the words the voice says."));
    parser.addHelpOption();
    const QCommandLineOption voiceOption(QStringLiteral("voice"), QStringLiteral("Voice id (default af_heart)."), QStringLiteral("ID"),
                                         QStringLiteral("af_heart"));
    // The default is text, so it passes through the same number check as a typed value.
    const QCommandLineOption rateOption(QStringLiteral("rate"), QStringLiteral("Rate from -1 (slowest) to 1 (fastest), default 0."),
                                        QStringLiteral("R"), QStringLiteral("0"));
    const QCommandLineOption wavOption(QStringLiteral("wav"), QStringLiteral("The WAV file to write."), QStringLiteral("OUT.wav"));
    const QCommandLineOption printOption(QStringLiteral("print"), QStringLiteral("Print the spoken words instead of speaking; TEXT - reads standard input."));
    parser.addOption(printOption);
    parser.addOption(voiceOption);
    parser.addOption(rateOption);
    parser.addOption(wavOption);
    parser.addPositionalArgument(QStringLiteral("TEXT"), QStringLiteral("The text to speak."));
    parser.process(application);

    if (parser.isSet(printOption))
    {
        if (parser.positionalArguments().isEmpty())
        {
            err << parser.helpText();
            return 2;
        }
        // Unquoted words arrive as separate arguments and are joined again: Hello there becomes
        // "Hello there".
        QString text = parser.positionalArguments().join(QLatin1Char(' '));
        // The parser treats a lone dash as a positional argument, not an option. It counts only
        // when it is the whole text; "- more" is taken literally.
        if (text == u"-")
        {
            QTextStream in(stdin);
            // Input and output are fixed to UTF-8, so the result doesn't depend on the locale.
            in.setEncoding(QStringConverter::Utf8);
            text = in.readAll();
        }
        QTextStream out(stdout);
        out.setEncoding(QStringConverter::Utf8);
        for (const QString& sentence : PDFTarnG2P::splitSentences(text))
        {
            out << PDFTarnG2P::spokenWords(sentence) << '\n';
        }
        return 0;
    }

    bool rateValid = false;
    const double rate = parser.value(rateOption).toDouble(&rateValid);
    if (!parser.isSet(wavOption) || parser.positionalArguments().isEmpty() || !rateValid || rate < -1.0 || rate > 1.0)
    {
        err << parser.helpText();
        return 2;
    }

    QString error;
    const QString text = parser.positionalArguments().join(QLatin1Char(' '));
    const QList<float> samples = PDFTarnNaturalSpeech::synthesize(text, parser.value(voiceOption), PDFTarnNaturalSpeech::speedForRate(rate), &error);
    // Failure is judged by the error text and not by the number of samples, and no file is written
    // in that case.
    if (!error.isEmpty())
    {
        err << error << Qt::endl;
        return 1;
    }
    if (!PDFTarnNaturalSpeech::saveWav(parser.value(wavOption), samples))
    {
        err << QStringLiteral("The file '%1' can't be written.").arg(parser.value(wavOption)) << Qt::endl;
        return 1;
    }
    return 0;
}
