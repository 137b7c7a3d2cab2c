// SPDX-License-Identifier: AGPL-3.0-or-later
// tarn-say: speaks a text with the natural voice into a WAV file, to try voices and models by hand.
#include "speech/pdftarnnaturalspeech.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QTextStream>

using pdfviewer::PDFTarnNaturalSpeech;

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Speaks TEXT with the natural voice into a WAV file (24 kHz, mono, 16 bit)."));
    parser.addHelpOption();
    const QCommandLineOption voiceOption(QStringLiteral("voice"), QStringLiteral("Voice id (default af_heart)."), QStringLiteral("ID"),
                                         QStringLiteral("af_heart"));
    const QCommandLineOption rateOption(QStringLiteral("rate"), QStringLiteral("Rate from -1 (slowest) to 1 (fastest), default 0."),
                                        QStringLiteral("R"), QStringLiteral("0"));
    const QCommandLineOption wavOption(QStringLiteral("wav"), QStringLiteral("The WAV file to write."), QStringLiteral("OUT.wav"));
    parser.addOption(voiceOption);
    parser.addOption(rateOption);
    parser.addOption(wavOption);
    parser.addPositionalArgument(QStringLiteral("TEXT"), QStringLiteral("The text to speak."));
    parser.process(application);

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
