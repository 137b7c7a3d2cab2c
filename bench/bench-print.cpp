// SPDX-License-Identifier: AGPL-3.0-or-later
// Printing speed and memory: our print job into a PDF file at 600 dpi against
// pdftocairo -pdf of the same pages, in the same run; and whether the printed
// file keeps the text (pdftotext) and how large its largest image is
// (pdfimages), which tells vector output from pages printed as pictures.
//
//   bench-print [--pages N] [--dpi N] [--out DIR] FILE...
#include "dialogs/pdftarnprintdialog.h"

#include "pdfdocumentreader.h"

#include "benchcommon.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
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
    // Linux sets VmHWM back to the current resident size when 5 is written here. Without this, a
    // small file after a large one would report the large one's peak. If the file cannot be
    // opened, nothing is reset.
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
    {
        clear.write("5");
    }
}

// Runs the program to its end, for at most ten minutes, and returns standard output only. A
// program that cannot start, runs out of time or prints nothing gives an empty array in each case,
// and the exit code is not looked at.
QByteArray outputOf(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(600000))
    {
        process.kill();
        process.waitForFinished();
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

QSet<QString> wordsOf(const QString& fileName, int pages)
{
    // The -l option stops pdftotext after the given page, so a long source is cut to the pages
    // that were printed. The final "-" sends the text to standard output, where outputOf picks it
    // up.
    const QString text = QString::fromUtf8(outputOf("pdftotext", { "-l", QString::number(pages), fileName, "-" }));
    const QStringList words = text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    // A set drops word order and repeats: a word that occurs ten times in the source counts once,
    // and one occurrence in the printed file is enough to keep it.
    return QSet<QString>(words.begin(), words.end());
}

// The share of the source's words that the printed file holds, in percent.
double wordsKept(const QString& source, const QString& printed, int pages)
{
    const QSet<QString> wanted = wordsOf(source, pages);
    if (wanted.isEmpty())
    {
        // With no words wanted there is none to lose, and leaving here also avoids a division by
        // zero below.
        return 100.0;
    }
    const QSet<QString> found = wordsOf(printed, pages);
    int kept = 0;
    for (const QString& word : wanted)
    {
        kept += found.contains(word) ? 1 : 0;
    }
    return 100.0 * kept / wanted.size();
}

// The largest image of the file against the paper at the resolution, in percent of its area.
double largestImageShare(const QString& fileName, QSizeF paperPixels)
{
    // The first two lines of the listing are the column titles and a dashed rule; mid(2) drops
    // them and yields an empty list when no image follows.
    const QList<QByteArray> lines = outputOf("pdfimages", { "-list", fileName }).trimmed().split('\n').mid(2);
    double largest = 0.0;
    for (const QByteArray& line : lines)
    {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // simplified() squeezes the column padding, so the fields are page, number, type, width
        // and height. Testing the type leaves out masks, which are listed as rows of their own.
        if (fields.size() > 4 && fields[2] == "image")
        {
            largest = qMax(largest, fields[3].toDouble() * fields[4].toDouble());
        }
    }
    return 100.0 * largest / (paperPixels.width() * paperPixels.height());
}

}   // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    {
        // Qt picks its platform plugin while QApplication is constructed, so this has to come
        // first. A value already set in the environment wins.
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
            // Text that is not a number becomes 0 and is raised to 1 here, or to 36 for the
            // resolution. An option that comes last without a value falls through to the file
            // list.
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

    std::printf("%-28s %5s %12s %12s %6s %9s %9s %9s %8s %8s %6s %8s\n", "file", "pages", "ours bytes", "cairo bytes", "size", "ours s", "cairo s",
                "peak MB", "time", "cpu", "words", "max img");
    std::printf("(printing to a PDF file at %d dpi, A4; cairo = pdftocairo -pdf of the same pages; size and time = ours / cairo, time in wall time, "
                "cpu in user and system time; words = %% of the source's words that pdftotext finds in ours; max img = our largest image in %% of "
                "the paper's area at %d dpi)\n",
                dpi, dpi);
    for (const QString& file : files)
    {
        resetPeak();
        const QString base = QFileInfo(file).completeBaseName();
        const QString oursName = folder + "/" + base + "-printed.pdf";
        const QString cairoName = folder + "/" + base + "-cairo.pdf";

        QElapsedTimer timer;
        timer.start();
        // Both clocks start before the document is read, because pdftocairo's figures include
        // opening the file as well.
        const double cpuStart = bench::selfCpuMs();
        // The password callback refuses at once, so a document that needs a password ends in the
        // error branch and does not wait for input.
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
            // The inner block destroys the printer before the clocks and the file size are read,
            // so whatever its destructor still does counts as ours.
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(oursName);
            printer.setResolution(dpi);
            printer.setPageSize(QPageSize(QPageSize::A4));
            pdfviewer::PDFTarnPrintDialog::Options options;
            for (int i = 0; i < pages; ++i)
            {
                // Page indices start at 0 here but at 1 for pdftocairo: three pages are 0, 1, 2 in
                // this list and -f 1 -l 3 below.
                options.pages.push_back(i);
            }
            pdfviewer::PDFTarnPrintDialog::printPages(&printer, &document, nullptr, options, nullptr);
        }
        const double oursSeconds = timer.nsecsElapsed() / 1e9;
        const double oursCpuSeconds = (bench::selfCpuMs() - cpuStart) / 1e3;
        // Read before any peer or checking tool starts, so the peak covers reading and printing
        // only.
        const qint64 peakKiB = bench::statusKiB("VmHWM:");

        const bench::PeerRun cairo = bench::runPeer("pdftocairo", { "-pdf", "-f", "1", "-l", QString::number(pages), file, cairoName });
        // A negative time marks a failed peer run; its columns and ratios then show -1 while our
        // own figures are still printed.
        const bool cairoOk = cairo.ms >= 0;
        const double cairoSeconds = cairo.ms / 1e3;
        const double cairoCpuSeconds = cairo.cpuMs / 1e3;

        const qint64 oursBytes = QFileInfo(oursName).size();
        const qint64 cairoBytes = cairoOk ? QFileInfo(cairoName).size() : -1;
        // At 600 dpi, 595 x 842 points become 4958 x 7017 pixels. An image of 2480 x 3508 pixels
        // would then show as about 25 percent.
        const QSizeF paper = QPageSize(QPageSize::A4).sizePoints() * (dpi / 72.0);
        std::printf("%-28s %5d %12lld %12lld %5.2fx %9.2f %9.2f %9lld %7.2fx %7.2fx %5.1f%% %7.1f%%\n", qPrintable(QFileInfo(file).fileName().left(28)),
                    pages, oursBytes, cairoBytes, cairoBytes > 0 ? double(oursBytes) / cairoBytes : -1.0, oursSeconds, cairoOk ? cairoSeconds : -1.0,
                    peakKiB >> 10, cairoOk && cairoSeconds > 0 ? oursSeconds / cairoSeconds : -1.0,
                    cairoOk && cairoCpuSeconds > 0 ? oursCpuSeconds / cairoCpuSeconds : -1.0, wordsKept(file, oursName, pages),
                    largestImageShare(oursName, paper));
        std::fflush(stdout);
    }
    return 0;
}
