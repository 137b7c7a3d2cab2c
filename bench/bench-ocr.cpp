// SPDX-License-Identifier: AGPL-3.0-or-later
// Text recognition of image-only PDFs against ocrmypdf, measured in the same run:
//   bench-ocr [--truth DIR] [--language LANG] FILE...
// Ours: read, recognise every page at 300 dpi as the Recognize Text command
// does (pages in parallel), add the text layers, write. ocrmypdf: its default
// settings. For each file: wall time, bytes added to the file and, when
// DIR/<file name without .pdf>.txt exists, the share of its words that
// pdftotext finds in the result (each word counted as often as it occurs).
#include "benchcommon.h"

#include "ocrengine.h"
#include "ocrjob.h"
#include "ocrtextlayer.h"

#include "pdfdocumentbuilder.h"
#include "pdfdocumentreader.h"
#include "pdfdocumentwriter.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <cstdio>

namespace
{

// The outcome of one tool on one input. The negative ms stands until a run has gone all the way
// through, and printRun takes it as the mark of failure; error is read only in that case, the
// other figures only after a success.
struct Run
{
    double ms = -1.0;
    qint64 bytesAdded = 0;
    double accuracy = -1.0;   // -1: no truth text
    QString error;
};

// Lower-cases the text and splits it at everything that is neither letter nor digit, so "Don't
// stop, don't" gives don 2, t 2, stop 1. The truth and the recognised text both go through here,
// which keeps their keys comparable.
QHash<QString, int> wordCounts(const QString& text)
{
    QHash<QString, int> counts;
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"));
    for (const QString& word : text.toLower().split(separators, Qt::SkipEmptyParts))
    {
        ++counts[word];
    }
    return counts;
}

// The share of the truth's words found in the file's text.
double wordAccuracy(const QString& pdf, const QString& truth)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), { pdf, QStringLiteral("-") });
    // A pdftotext that does not start, runs past two minutes or exits with an error gives 0, not
    // -1, so the run is still printed with an accuracy of 0.000.
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
    {
        return 0.0;
    }
    const QHash<QString, int> expected = wordCounts(truth);
    const QHash<QString, int> found = wordCounts(QString::fromUtf8(process.readAllStandardOutput()));
    qint64 total = 0;
    qint64 matched = 0;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
    {
        total += it.value();
        // The smaller count caps the credit: a word that the truth has 3 times and the result 5
        // times adds 3, and one the result lacks adds 0. Surplus words in the result cost nothing.
        matched += std::min(it.value(), found.value(it.key()));
    }
    // A truth text without a single letter or digit has a total of 0, which must not become the
    // divisor.
    return total > 0 ? double(matched) / double(total) : 0.0;
}

// Returns true only once the output is written and ms is set; each failure return leaves ms
// negative and puts the reason into error. The clock covers reading, recognition and writing,
// while the accuracy check in main stays outside it.
bool runOurs(const QString& input, const QString& output, const QString& language, Run* run)
{
    QElapsedTimer timer;
    timer.start();
    // The password callback declines at once, so a file that asks for a password cannot hold up
    // the benchmark waiting for input.
    pdf::PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    const pdf::PDFDocument document = reader.readFromFile(input);
    if (!reader.isSuccessfull())
    {
        run->error = reader.getErrorMessage();
        return false;
    }
    pdfplugin::OcrJob::Settings settings;
    settings.language = language;
    for (size_t i = 0; i < document.getCatalog()->getPageCount(); ++i)
    {
        settings.pages.push_back(pdf::PDFInteger(i));
    }
    pdfplugin::OcrJob job(document, settings);
    job.run();
    if (!job.errorMessage.isEmpty())
    {
        run->error = job.errorMessage;
        return false;
    }
    // An exception from building or writing becomes this file's error, so main can go on with the
    // next input.
    try
    {
        pdf::PDFDocumentModifier modifier(&document);
        const QByteArray fontProgram = pdfplugin::OcrEngine::getGlyphLessFontProgram();
        // Declared outside the loop and passed by address, so a reference stored by one call is
        // there for the next page instead of each page starting from an empty one.
        pdf::PDFObjectReference font;
        for (const pdfplugin::OcrJob::PageResult& result : job.results)
        {
            const pdf::PDFPage* page = document.getCatalog()->getPage(size_t(result.pageIndex));
            pdfplugin::OcrTextLayer::addTextLayer(modifier.getBuilder(), page->getPageReference(), result.text, result.imageToPageTransform, &font,
                                                  fontProgram);
        }
        modifier.addFlag(pdf::PDFModifiedDocument::Reset);
        if (!modifier.finalize())
        {
            run->error = QStringLiteral("the document could not be finished");
            return false;
        }
        pdf::PDFDocumentWriter writer(nullptr);
        const pdf::PDFOperationResult written = writer.write(output, modifier.getDocument().data(), false);
        if (!written)
        {
            run->error = written.getErrorMessage();
            return false;
        }
    }
    catch (const pdf::PDFException& exception)
    {
        run->error = exception.getMessage();
        return false;
    }
    // Set last, because a non-negative time is what marks the run as successful.
    run->ms = timer.nsecsElapsed() / 1e6;
    return true;
}

void printRun(const char* name, const Run& run)
{
    if (run.ms < 0)
    {
        std::printf("  %-9s failed: %s\n", name, qPrintable(run.error));
        return;
    }
    std::printf("  %-9s %9.0f ms %12lld bytes added", name, run.ms, static_cast<long long>(run.bytesAdded));
    if (run.accuracy >= 0)
    {
        std::printf("   word accuracy %.3f", run.accuracy);
    }
    std::printf("\n");
}

}   // namespace

int main(int argc, char* argv[])
{
    // The platform plugin is chosen when the application object is constructed, so this has to
    // come first. A value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    QString truthFolder;
    QString language = QStringLiteral("eng");
    // Options are taken in pairs from the front and end at the first argument without leading
    // dashes, so they must precede the files.
    while (arguments.size() >= 2 && arguments.front().startsWith(QLatin1String("--")))
    {
        const QString option = arguments.takeFirst();
        const QString value = arguments.takeFirst();
        if (option == QLatin1String("--truth"))
        {
            truthFolder = value;
        }
        else if (option == QLatin1String("--language"))
        {
            language = value;
        }
        else
        {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(option));
            return 2;
        }
    }
    if (arguments.isEmpty())
    {
        std::fprintf(stderr, "usage: bench-ocr [--truth DIR] [--language LANG] FILE...\n");
        return 2;
    }

    // The folder and both tools' results are deleted when main returns, so sizes and texts are
    // taken inside the loop.
    QTemporaryDir scratch;
    double oursTotal = 0;
    double peerTotal = 0;
    bool complete = true;
    std::printf("%d cores; ocrmypdf with its defaults (all cores)\n", QThread::idealThreadCount());
    for (const QString& input : std::as_const(arguments))
    {
        const QFileInfo info(input);
        QString truth;
        if (!truthFolder.isEmpty())
        {
            // Only the last suffix is dropped: "report.v2.pdf" looks for "report.v2.txt". If it
            // cannot be opened, truth stays empty and no accuracy is computed.
            QFile file(QDir(truthFolder).filePath(info.completeBaseName() + QStringLiteral(".txt")));
            if (file.open(QIODevice::ReadOnly))
            {
                truth = QString::fromUtf8(file.readAll());
            }
        }

        Run ours;
        const QString oursOutput = scratch.filePath(QStringLiteral("ours-") + info.fileName());
        if (runOurs(input, oursOutput, language, &ours))
        {
            ours.bytesAdded = QFileInfo(oursOutput).size() - info.size();
            ours.accuracy = truth.isEmpty() ? -1.0 : wordAccuracy(oursOutput, truth);
        }

        Run peer;
        const QString peerOutput = scratch.filePath(QStringLiteral("ocrmypdf-") + info.fileName());
        const bench::PeerRun peerRun = bench::runPeer(QStringLiteral("ocrmypdf"), { QStringLiteral("-l"), language, input, peerOutput });
        peer.ms = peerRun.ms;
        if (peer.ms >= 0)
        {
            peer.bytesAdded = QFileInfo(peerOutput).size() - info.size();
            peer.accuracy = truth.isEmpty() ? -1.0 : wordAccuracy(peerOutput, truth);
        }
        else
        {
            peer.error = QStringLiteral("ocrmypdf did not finish (is it installed?)");
        }

        std::printf("%s (%lld bytes)\n", qPrintable(info.fileName()), static_cast<long long>(info.size()));
        printRun("ours", ours);
        printRun("ocrmypdf", peer);
        // Only files that both tools finished enter the totals, so the final ratio compares equal
        // work. With 2000 ms for ours and 5000 ms for ocrmypdf it prints 0.40x; below 1 means ours
        // was faster.
        if (ours.ms >= 0 && peer.ms >= 0)
        {
            std::printf("  time %.2fx ocrmypdf's\n", ours.ms / peer.ms);
            oursTotal += ours.ms;
            peerTotal += peer.ms;
        }
        else
        {
            complete = false;
        }
        std::fflush(stdout);
    }
    if (arguments.size() > 1 && peerTotal > 0)
    {
        std::printf("all files: ours %.0f ms, ocrmypdf %.0f ms, time %.2fx\n", oursTotal, peerTotal, oursTotal / peerTotal);
    }
    // One failed run of either tool makes the exit code 1; wrong usage has already returned 2.
    return complete ? 0 : 1;
}
