// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading and full writing of documents against qpdf, measured in the same run:
//   bench-engine-io [--out DIR] FILE...
// Each file is measured in a child run of this program so that the peak memory
// (VmHWM) belongs to that file alone.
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

#include <cstdio>

namespace
{

// Child: reads and writes one file, prints "pages readMs writeMs peakKiB".
int measureOne(const QString& input, const QString& output)
{
    QElapsedTimer timer;
    timer.start();
    pdf::PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    const pdf::PDFDocument document = reader.readFromFile(input);
    const qint64 readMs = timer.elapsed();
    if (!reader.isSuccessfull())
    {
        std::fprintf(stderr, "read failed: %s\n", qPrintable(reader.getErrorMessage()));
        return 1;
    }
    timer.restart();
    const pdf::PDFOperationResult result = pdf::PDFDocumentWriter().write(output, &document, true);
    const qint64 writeMs = timer.elapsed();
    if (!result)
    {
        std::fprintf(stderr, "write failed: %s\n", qPrintable(result.getErrorMessage()));
        return 1;
    }
    std::printf("%zu %lld %lld %lld\n", document.getCatalog()->getPageCount(), static_cast<long long>(readMs), static_cast<long long>(writeMs),
                static_cast<long long>(bench::statusKiB("VmHWM:")));
    return 0;
}

}   // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);

    if (arguments.size() == 3 && arguments[0] == QLatin1String("--measure"))
        return measureOne(arguments[1], arguments[2]);

    QString outFolder;
    if (arguments.size() >= 2 && arguments[0] == QLatin1String("--out"))
    {
        outFolder = arguments[1];
        arguments = arguments.mid(2);
        QDir().mkpath(outFolder);
    }
    if (arguments.isEmpty())
    {
        std::fprintf(stderr, "usage: bench-engine-io [--out DIR] FILE...\n");
        return 2;
    }
    QTemporaryDir scratch;
    const QString folder = outFolder.isEmpty() ? scratch.path() : outFolder;

    std::printf("%-40s %6s %9s %9s %9s %7s %9s %9s %9s\n", "file", "pages", "read ms", "write ms", "qpdf ms", "ratio", "peak MB", "file MB",
                "budget MB");
    bool allOk = true;
    int index = 0;
    for (const QString& input : arguments)
    {
        const QFileInfo info(input);
        const QString base = QString::number(index++) + QLatin1Char('-') + info.completeBaseName();
        const QString ours = folder + QLatin1Char('/') + base + QStringLiteral(".tarn.pdf");
        const QString theirs = folder + QLatin1Char('/') + base + QStringLiteral(".qpdf.pdf");

        QProcess child;
        child.start(application.applicationFilePath(), { QStringLiteral("--measure"), input, ours });
        child.waitForFinished(-1);
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        const bool childOk = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && figures.size() == 4;

        QProcess qpdf;
        const double qpdfWallMs = bench::timePeer(qpdf, QStringLiteral("qpdf"), { input, theirs }, { 0, 3 }, -1);
        const qint64 qpdfMs = qint64(qpdfWallMs);
        const bool qpdfOk = qpdfWallMs >= 0;
        if (outFolder.isEmpty())
            QFile::remove(theirs);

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
        const double ratio = qpdfOk && qpdfMs > 0 ? double(readMs + writeMs) / double(qpdfMs) : -1.0;
        std::printf("%-40s %6s %9lld %9lld %9lld %7.2f %9.1f %9.1f %9.1f\n", qPrintable(info.fileName().left(40)), figures[0].constData(),
                    static_cast<long long>(readMs), static_cast<long long>(writeMs), static_cast<long long>(qpdfOk ? qpdfMs : -1), ratio, peakMB, fileMB,
                    3.0 * fileMB + 50.0);
        if (outFolder.isEmpty())
            QFile::remove(ours);
    }
    return allOk ? 0 : 1;
}
