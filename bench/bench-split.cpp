// SPDX-License-Identifier: AGPL-3.0-or-later
// Splitting a generated document into one file a page, against qpdf --split-pages on the same file:
//   bench-split [PAGES] [RUNS]
#include "benchcommon.h"

#include "pdfdocumentreader.h"
#include "pdfdocumentwriter.h"
#include "pdfpageoperations.h"
#include "pdftarnpageorganizer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

// Reads the file and writes every part as the split command does; the time
// in milliseconds, -1 on failure.
qint64 splitWithEngine(const QString& input, const QString& folder, int* parts)
{
    // The clock covers reading, extracting and writing, since qpdf's time also spans its whole
    // run.
    QElapsedTimer timer;
    timer.start();
    pdf::PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    const pdf::PDFDocument document = reader.readFromFile(input);
    if (!reader.isSuccessfull())
    {
        std::fprintf(stderr, "read failed: %s\n", qPrintable(reader.getErrorMessage()));
        return -1;
    }
    // One page a part, so the number of parts equals the page count, and each part carries its own
    // page list and title.
    const auto split = pdf::PDFTarnPageOrganizer::getSplitEveryNPages(pdf::PDFInteger(document.getCatalog()->getPageCount()), 1);
    pdf::PDFDocumentWriter writer;
    const QDir dir(folder);
    for (size_t i = 0; i < split.size(); ++i)
    {
        pdf::PDFDocument part;
        // The write happens only if the extraction succeeded, and its outcome replaces the earlier
        // one, so the single check below catches a failure of either step. The first failing part
        // ends the whole split, and the count in parts is then left untouched.
        pdf::PDFOperationResult result = pdf::PDFPageOperations::extractPages(document, split[i].pages, part);
        const QString name = pdf::PDFTarnPageOrganizer::getSplitPartFileName(QStringLiteral("big"), int(i + 1), int(split.size()), split[i].title);
        if (result)
        {
            result = writer.write(dir.absoluteFilePath(name), &part, true);
        }
        if (!result)
        {
            std::fprintf(stderr, "part %zu failed: %s\n", i + 1, qPrintable(result.getErrorMessage()));
            return -1;
        }
    }
    *parts = int(split.size());
    return timer.elapsed();
}

qint64 splitWithQpdf(const QString& input, const QString& folder)
{
    QProcess process;
    // qpdf replaces %d in the output name with the page number, which gives one file a page.
    const double ms = bench::timePeer(process, QStringLiteral("qpdf"),
                                      { QStringLiteral("--split-pages"), input, QDir(folder).absoluteFilePath(QStringLiteral("big-%d.pdf")) }, { 0 },
                                      1800000);
    if (ms < 0)
    {
        // The process object lives in this function so that its error output can still be read
        // after the timed run.
        std::fprintf(stderr, "qpdf failed: %s\n", process.readAllStandardError().constData());
        return -1;
    }
    return qint64(ms);
}

qint64 median(std::vector<qint64> values)
{
    // The vector is a copy, so the caller's order stays as it was. With an even count the upper
    // middle value is taken: 10, 20, 30, 40 gives index 2, which is 30. An empty vector is not
    // allowed.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}   // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    const int pages = arguments.size() > 0 ? arguments[0].toInt() : 1500;
    // At least one run is forced, which keeps the vectors passed to median() from being empty.
    const int runs = arguments.size() > 1 ? std::max(1, arguments[1].toInt()) : 3;

    const QString input = bench::makeBigDocument(QStringLiteral("bench-split"), pages);
    if (input.isEmpty())
    {
        return 1;
    }

    std::vector<qint64> ours;
    std::vector<qint64> theirs;
    int parts = 0;
    for (int run = 0; run < runs; ++run)
    {
        // Each run writes into fresh folders, as a user's split would.
        QTemporaryDir engineFolder;
        // Both folders are deleted at the end of each turn of the loop, so qpdf's files have to be
        // counted before that.
        QTemporaryDir qpdfFolder;
        const qint64 engineMs = splitWithEngine(input, engineFolder.path(), &parts);
        const qint64 qpdfMs = splitWithQpdf(input, qpdfFolder.path());
        // One failed run ends the benchmark without a median, as the remaining runs would not make
        // a fair comparison.
        if (engineMs < 0 || qpdfMs < 0)
        {
            return 1;
        }
        const int qpdfParts = int(QDir(qpdfFolder.path()).entryList(QDir::Files).size());
        std::printf("run %d: ours %lld ms (%d files), qpdf --split-pages %lld ms (%d files)\n", run + 1, static_cast<long long>(engineMs), parts,
                    static_cast<long long>(qpdfMs), qpdfParts);
        std::fflush(stdout);
        ours.push_back(engineMs);
        theirs.push_back(qpdfMs);
    }

    const qint64 oursMedian = median(ours);
    const qint64 theirsMedian = median(theirs);
    // A ratio above 1 means ours is slower: 3000 ms against 1500 ms prints 2.00x. The divisor is
    // at least 1, because a very short qpdf run can be cut to 0 ms.
    std::printf("split %d pages into one file each, median of %d runs: ours %lld ms, qpdf %lld ms, ratio %.2fx\n", pages, runs,
                static_cast<long long>(oursMedian), static_cast<long long>(theirsMedian), double(oursMedian) / double(std::max<qint64>(1, theirsMedian)));
    return 0;
}
