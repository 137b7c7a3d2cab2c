// SPDX-License-Identifier: AGPL-3.0-or-later
// Lossless optimization against qpdf, measured in the same run:
//   bench-optimize [--out DIR] FILE...
// Ours: read, optimize with every flag, write. qpdf: recompress Flate at level 9
// and generate object streams. Without FILE a generated 1,500-page document is used.
#include "benchcommon.h"

#include "pdfdocumentreader.h"
#include "pdfdocumentwriter.h"
#include "pdfoptimizer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace
{

// Best of three: the machine is shared and noisy.
constexpr int Rounds = 3;

// Gives elapsed milliseconds, or -1 with the reason in `error`. Reading, optimizing and writing
// are all inside the measured span.
qint64 runOurs(const QString& input, const QString& output, QString* error)
{
    QElapsedTimer timer;
    timer.start();
    // Refuses any password request immediately, so a protected input cannot make the benchmark
    // wait.
    pdf::PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    const pdf::PDFDocument document = reader.readFromFile(input);
    if (!reader.isSuccessfull())
    {
        *error = reader.getErrorMessage();
        return -1;
    }
    // The order matters: the optimizer needs its storage before optimize(), and takeStorage()
    // fetches the result afterwards. The source document is const and is kept apart from the
    // optimized one.
    pdf::PDFOptimizer optimizer(pdf::PDFOptimizer::All);
    optimizer.setStorage(document.getStorage());
    optimizer.optimize();
    // The result is a new document declared as PDF 2.0, whatever version the input had.
    const pdf::PDFDocument optimized(optimizer.takeStorage(), pdf::PDFVersion(2, 0));
    const pdf::PDFOperationResult result = pdf::PDFDocumentWriter().write(output, &optimized, true);
    if (!result)
    {
        *error = result.getErrorMessage();
        return -1;
    }
    return timer.elapsed();
}

// Generating object streams packs small non-stream objects together and compresses them even if
// the input had none. Without this qpdf would keep the input's layout, and its size would be a
// weaker yardstick.
qint64 runQpdf(const QString& input, const QString& output)
{
    QProcess process;
    // qpdf exits with 3 when it only warned.
    return qint64(bench::timePeer(process, QStringLiteral("qpdf"),
                                  { QStringLiteral("--recompress-flate"), QStringLiteral("--compression-level=9"),
                                    QStringLiteral("--object-streams=generate"), input, output },
                                  { 0, 3 }));
}

}   // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);

    const QString outFolder = bench::takeOutFolder(arguments);
    if (arguments.isEmpty())
    {
        // An empty path means the document could not be made, and the program ends with status 1
        // before anything is measured.
        const QString generated = bench::makeBigDocument(QStringLiteral("bench-optimize"), 1500);
        if (generated.isEmpty())
            return 1;
        arguments << generated;
    }

    // Removed with its content at the end of main, so the optimized files can be inspected later
    // only if --out was given.
    QTemporaryDir scratch;
    const QString folder = outFolder.isEmpty() ? scratch.path() : outFolder;
    int status = 0;
    for (const QString& input : arguments)
    {
        const QString base = QFileInfo(input).completeBaseName();
        const QString ours = folder + "/" + base + ".optimized.pdf";
        const QString theirs = folder + "/" + base + ".qpdf.pdf";
        qint64 ourBest = -1;
        qint64 qpdfBest = -1;
        QString error;
        // Both tools run in each round, even when ours has just failed, and each round overwrites
        // the files of the one before.
        for (int round = 0; round < Rounds; ++round)
        {
            const qint64 ourTime = runOurs(input, ours, &error);
            const qint64 qpdfTime = runQpdf(input, theirs);
            // Stops before the bests are touched, so a failure in the first round leaves both at
            // -1 and the input is reported as failed.
            if (ourTime < 0 || qpdfTime < 0)
                break;
            // Times of 420, 390 and 405 ms give 420, then 390, then 390. The negative start value
            // marks that no round has finished yet.
            ourBest = ourBest < 0 ? ourTime : std::min(ourBest, ourTime);
            qpdfBest = qpdfBest < 0 ? qpdfTime : std::min(qpdfBest, qpdfTime);
        }
        if (ourBest < 0 || qpdfBest < 0)
        {
            std::printf("%s: failed %s\n", qPrintable(input), qPrintable(error));
            // A failed input sets the exit status but does not stop the loop, so the remaining
            // files are still measured.
            status = 1;
            continue;
        }
        const qint64 inputSize = QFileInfo(input).size();
        const qint64 ourSize = QFileInfo(ours).size();
        // The LARGER mark compares exact byte counts: 1,000,300 against 1,000,000 bytes still
        // prints as 1.000x but is marked, while equal sizes are not.
        const qint64 qpdfSize = QFileInfo(theirs).size();
        // Three decimals: a file a few hundred bytes larger than qpdf's must not read as 1.00x.
        std::printf("%s: input %lld bytes; ours %lld ms %lld bytes; qpdf %lld ms %lld bytes; time %.2fx size %.3fx%s\n", qPrintable(base),
                    static_cast<long long>(inputSize), static_cast<long long>(ourBest), static_cast<long long>(ourSize),
                    static_cast<long long>(qpdfBest), static_cast<long long>(qpdfSize), double(ourBest) / double(std::max<qint64>(1, qpdfBest)),
                    double(ourSize) / double(std::max<qint64>(1, qpdfSize)), ourSize > qpdfSize ? " LARGER" : "");
        // Shows each result as soon as it is known, even when stdout is a pipe or a file and
        // therefore buffered.
        std::fflush(stdout);
    }
    return status;
}
