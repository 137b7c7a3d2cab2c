// SPDX-License-Identifier: AGPL-3.0-or-later
// Printing speed and memory: our print job into a PDF file at 600 dpi against
// pdftocairo -pdf of the same pages, in the same run.
//
//   bench-print [--pages N] [--dpi N] [--out DIR] FILE...
#include "dialogs/pdftarnprintdialog.h"

#include "pdfdocumentreader.h"

#include "benchcommon.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QApplication>

#include <cstdio>

using namespace pdf;

namespace
{

// Lets the peak of each file be measured on its own.
void resetPeak()
{
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
    {
        clear.write("5");
    }
}

}   // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    int maxPages = 100;
    int dpi = 600;
    QString outDir;
    QStringList files;
    const QStringList arguments = application.arguments().mid(1);
    for (int i = 0; i < arguments.size(); ++i)
    {
        if (arguments[i] == "--pages" && i + 1 < arguments.size())
        {
            maxPages = qMax(1, arguments[++i].toInt());
        }
        else if (arguments[i] == "--dpi" && i + 1 < arguments.size())
        {
            dpi = qBound(36, arguments[++i].toInt(), 2400);
        }
        else if (arguments[i] == "--out" && i + 1 < arguments.size())
        {
            outDir = arguments[++i];
        }
        else
        {
            files << arguments[i];
        }
    }
    if (files.isEmpty())
    {
        std::fprintf(stderr, "usage: bench-print [--pages N] [--dpi N] [--out DIR] FILE...\n");
        return 2;
    }
    QTemporaryDir temporary;
    const QString folder = outDir.isEmpty() ? temporary.path() : outDir;
    QDir().mkpath(folder);

    std::printf("%-28s %5s %12s %12s %9s %9s %9s %8s %8s\n", "file", "pages", "ours bytes", "cairo bytes", "ours s", "cairo s", "peak MB", "time", "cpu");
    std::printf("(printing to a PDF file at %d dpi, A4; cairo = pdftocairo -pdf of the same pages; time = ours / cairo in wall time, cpu = in user and system time)\n", dpi);
    for (const QString& file : files)
    {
        resetPeak();
        const QString base = QFileInfo(file).completeBaseName();
        const QString oursName = folder + "/" + base + "-printed.pdf";
        const QString cairoName = folder + "/" + base + "-cairo.pdf";

        QElapsedTimer timer;
        timer.start();
        const double cpuStart = bench::selfCpuMs();
        PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
        const PDFDocument document = reader.readFromFile(file);
        if (!reader.isSuccessfull())
        {
            std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(reader.getErrorMessage()));
            continue;
        }
        const int pages = int(qMin<size_t>(document.getCatalog()->getPageCount(), size_t(maxPages)));
        if (pages == 0)
        {
            continue;
        }
        {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(oursName);
            printer.setResolution(dpi);
            printer.setPageSize(QPageSize(QPageSize::A4));
            pdfviewer::PDFTarnPrintDialog::Options options;
            for (int i = 0; i < pages; ++i)
            {
                options.pages.push_back(i);
            }
            pdfviewer::PDFTarnPrintDialog::printPages(&printer, &document, nullptr, options, nullptr);
        }
        const double oursSeconds = timer.nsecsElapsed() / 1e9;
        const double oursCpuSeconds = (bench::selfCpuMs() - cpuStart) / 1e3;
        const qint64 peakKiB = bench::statusKiB("VmHWM:");

        const bench::PeerRun cairo = bench::runPeer("pdftocairo", { "-pdf", "-f", "1", "-l", QString::number(pages), file, cairoName });
        const bool cairoOk = cairo.ms >= 0;
        const double cairoSeconds = cairo.ms / 1e3;
        const double cairoCpuSeconds = cairo.cpuMs / 1e3;

        std::printf("%-28s %5d %12lld %12lld %9.2f %9.2f %9lld %7.2fx %7.2fx\n", qPrintable(QFileInfo(file).fileName().left(28)), pages,
                    QFileInfo(oursName).size(), cairoOk ? QFileInfo(cairoName).size() : -1, oursSeconds, cairoOk ? cairoSeconds : -1.0,
                    peakKiB >> 10, cairoOk && cairoSeconds > 0 ? oursSeconds / cairoSeconds : -1.0,
                    cairoOk && cairoCpuSeconds > 0 ? oursCpuSeconds / cairoCpuSeconds : -1.0);
        std::fflush(stdout);
    }
    return 0;
}
