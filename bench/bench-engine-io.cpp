// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading and full writing of documents against qpdf, measured in the same run,
// and the memory of reading against qpdf's and mutool clean's rewriting:
//   bench-engine-io [--on-demand] [--out DIR] FILE...
// --on-demand reads as the editor does: the document comes back once its pages
// are known, and the rest is read after (measured apart, then written).
// Each file is measured in a child run of this program so that the peak memory
// (VmHWM) belongs to that file alone; the peers' peaks are their own children's.
#include "benchcommon.h"
#include "pdfdocumentreader.h"
#include "pdfdocumentwriter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtCore/QThreadPool>

#include <cstdio>

namespace
{

// Child: reads and writes one file, prints "pages readMs writeMs peakKiB
// readPeakKiB openKiB openMs openPeakKiB startKiB": the peak of the whole run, the peak
// up to the end of the reading and the resident memory once the reading has
// let go of all it used (what an open document costs); read on demand, the
// time and peak until the document came back (else the same as the reading's);
// and the resident memory of the program as started, before it read anything.
int measureOne(const QString& input, const QString& output, bool onDemand)
{
    const qint64 startKiB = bench::statusKiB("VmHWM:");
    QElapsedTimer timer;
    timer.start();
    pdf::PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    reader.setReadingOnDemand(onDemand, false);
    const pdf::PDFDocument document = reader.readFromFile(input);
    const qint64 openMs = timer.elapsed();
    if (!reader.isSuccessfull())
    {
        std::fprintf(stderr, "read failed: %s\n", qPrintable(reader.getErrorMessage()));
        return 1;
    }
    const qint64 openPeakKiB = bench::statusKiB("VmHWM:");
    document.getStorage().getObjects();
    const qint64 readMs = timer.elapsed();
    const qint64 readPeakKiB = bench::statusKiB("VmHWM:");
    // The reader lets go of MuPDF's contexts in the background.
    QThreadPool::globalInstance()->waitForDone();
    const qint64 openKiB = bench::statusKiB("VmRSS:");
    timer.restart();
    const pdf::PDFOperationResult result = pdf::PDFDocumentWriter().write(output, &document, true);
    const qint64 writeMs = timer.elapsed();
    if (!result)
    {
        std::fprintf(stderr, "write failed: %s\n", qPrintable(result.getErrorMessage()));
        return 1;
    }
    std::printf("%zu %lld %lld %lld %lld %lld %lld %lld %lld\n", document.getCatalog()->getPageCount(), static_cast<long long>(readMs),
                static_cast<long long>(writeMs), static_cast<long long>(bench::statusKiB("VmHWM:")), static_cast<long long>(readPeakKiB),
                static_cast<long long>(openKiB), static_cast<long long>(openMs), static_cast<long long>(openPeakKiB), static_cast<long long>(startKiB));
    return 0;
}

}   // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);

    if (arguments.size() == 4 && arguments[0] == QLatin1String("--measure"))
        return measureOne(arguments[1], arguments[2], arguments[3] == QLatin1String("on-demand"));

    bool onDemand = false;
    if (!arguments.isEmpty() && arguments[0] == QLatin1String("--on-demand"))
    {
        onDemand = true;
        arguments.removeFirst();
    }

    QString outFolder;
    if (arguments.size() >= 2 && arguments[0] == QLatin1String("--out"))
    {
        outFolder = arguments[1];
        arguments = arguments.mid(2);
        QDir().mkpath(outFolder);
    }
    if (arguments.isEmpty())
    {
        std::fprintf(stderr, "usage: bench-engine-io [--on-demand] [--out DIR] FILE...\n");
        return 2;
    }
    QTemporaryDir scratch;
    const QString folder = outFolder.isEmpty() ? scratch.path() : outFolder;

    // What mutool needs before it reads anything: its usage message.
    const bench::PeerRun cleanStart = bench::runPeer(QStringLiteral("mutool"), { QStringLiteral("clean") }, { 1 });
    std::printf("%-28s %5s %7s %7s %8s %7s %5s %7s %7s %7s %7s %7s %5s %5s %7s %7s %7s\n", "file", "pages", "open ms", "read ms", "write ms", "qpdf ms",
                "ratio", "peak MB", "open pk", "read pk", "qpdf pk", "clean pk", "ratio", "added", "open MB", "file MB", "budget");
    bool allOk = true;
    int index = 0;
    double ourStartMB = -1.0;
    for (const QString& input : arguments)
    {
        const QFileInfo info(input);
        const QString base = QString::number(index++) + QLatin1Char('-') + info.completeBaseName();
        const QString ours = folder + QLatin1Char('/') + base + QStringLiteral(".tarn.pdf");
        const QString theirs = folder + QLatin1Char('/') + base + QStringLiteral(".qpdf.pdf");

        QProcess child;
        child.start(application.applicationFilePath(), { QStringLiteral("--measure"), input, ours, onDemand ? QStringLiteral("on-demand") : QStringLiteral("whole") });
        child.waitForFinished(-1);
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        const bool childOk = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && figures.size() == 9;

        const bench::PeerRun qpdf = bench::runPeer(QStringLiteral("qpdf"), { input, theirs }, { 0, 3 });
        const qint64 qpdfMs = qint64(qpdf.ms);
        const bool qpdfOk = qpdf.ms >= 0;
        if (outFolder.isEmpty())
            QFile::remove(theirs);
        const QString cleaned = folder + QLatin1Char('/') + base + QStringLiteral(".mutool.pdf");
        const bench::PeerRun clean = bench::runPeer(QStringLiteral("mutool"), { QStringLiteral("clean"), input, cleaned });
        QFile::remove(cleaned);

        const double fileMB = double(info.size()) / (1024.0 * 1024.0);
        if (!childOk)
        {
            allOk = false;
            std::printf("%-40s FAILED: %s\n", qPrintable(info.fileName().left(40)), child.readAllStandardError().trimmed().constData());
            continue;
        }
        const qint64 readMs = figures[1].toLongLong();
        const qint64 writeMs = figures[2].toLongLong();
        const double peakMB = figures[3].toDouble() / 1024.0;
        const double readPeakMB = figures[4].toDouble() / 1024.0;
        const double openMB = figures[5].toDouble() / 1024.0;
        const qint64 openMs = figures[6].toLongLong();
        const double openPeakMB = figures[7].toDouble() / 1024.0;
        const double ratio = qpdfOk && qpdfMs > 0 ? double(readMs + writeMs) / double(qpdfMs) : -1.0;
        const double cleanMB = clean.peakKiB / 1024.0;
        const double peakRatio = clean.peakKiB > 0 ? readPeakMB / cleanMB : -1.0;
        const double startMB = figures[8].toDouble() / 1024.0;
        const double cleanAddedMB = (clean.peakKiB - cleanStart.peakKiB) / 1024.0;
        const double addedRatio = clean.peakKiB > 0 && cleanStart.peakKiB > 0 && cleanAddedMB > 0 ? (readPeakMB - startMB) / cleanAddedMB : -1.0;
        std::printf("%-28s %5s %7lld %7lld %8lld %7lld %5.2f %7.1f %7.1f %7.1f %7.1f %7.1f %5.2f %5.2f %7.1f %7.1f %7.1f\n", qPrintable(info.fileName().left(28)),
                    figures[0].constData(), static_cast<long long>(openMs), static_cast<long long>(readMs), static_cast<long long>(writeMs),
                    static_cast<long long>(qpdfOk ? qpdfMs : -1), ratio, peakMB, openPeakMB, readPeakMB, qpdf.peakKiB / 1024.0, cleanMB, peakRatio, addedRatio,
                    openMB, fileMB, 3.0 * fileMB + 50.0);
        ourStartMB = startMB;
        if (outFolder.isEmpty())
            QFile::remove(ours);
    }
    std::printf("(open = until the reader returned, read = until every object was read; open pk, read pk = the peaks up to then;\n"
                " ratio = (read + write) / qpdf's rewrite; peak = our peak of reading and writing,\n"
                " qpdf pk = of 'qpdf FILE OUT', clean pk = of 'mutool clean FILE OUT', ratio = read pk / clean pk; open = our resident\n"
                " memory once the document is read and the reading let go of what it used; budget = 3 x file + 50 MB;\n"
                " added = what the reading added to the program as started, ours over mutool's: started, this program took %.1f MB\n"
                " and mutool %.1f MB, mostly shared library pages)\n",
                ourStartMB, cleanStart.peakKiB / 1024.0);
    return allOk ? 0 : 1;
}
