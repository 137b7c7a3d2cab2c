// SPDX-License-Identifier: AGPL-3.0-or-later
// Content processing speed: every page of each document through our page
// content processor (one worker) against mutool's structured-text pass over
// the same pages, in the same run; and the memory that worker needed.
//
//   bench-content FILE...
#include "benchcommon.h"
#include "pdfdocumentreader.h"
#include "pdfpagecontentprocessor.h"
#include "pdftextlayout.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>

#include <cstdio>

using namespace pdf;

namespace
{

// Counts what the hooks receive, as a light reader of the content would.
class CountingProcessor : public PDFPageContentProcessor
{
public:
    using PDFPageContentProcessor::PDFPageContentProcessor;

    // The counters cover one page, because main() makes a new processor for each; it reads them
    // after processContents() and adds them up.
    qint64 characters = 0;
    qint64 images = 0;
    qint64 paths = 0;

protected:
    bool performOriginalImagePainting(const PDFObject*, PDFObjectReference) override
    {
        ++images;
        return true;
    }
    void performOutputCharacter(const PDFTextCharacterInfo&) override { ++characters; }
    void performPathPainting(const QPainterPath&, bool, bool, Qt::FillRule) override { ++paths; }
};

// Wall time of mutool's structured-text pass over pages 1 to N, in ms.
double runMutool(const QString& file, size_t pages)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    // The output goes to /dev/null, so writing a result file does not add to the time. The range
    // counts from 1 and includes both ends: 12 pages become "1-12".
    process.start("mutool", { "draw", "-q", "-F", "stext", "-o", "/dev/null", file, QString("1-%1").arg(pages) });
    // Waits up to 600,000 ms, which is ten minutes. A missing program, a timeout and a non-zero
    // exit code all end as -1, which main() reports as a failure instead of a time.
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
    {
        return -1.0;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

}   // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList files = application.arguments().mid(1);
    if (files.isEmpty())
    {
        std::fprintf(stderr, "usage: bench-content FILE...\n");
        return 2;
    }
    for (const QString& file : files)
    {
        // Taken before the document is read, so the growth printed at the end includes the
        // document itself and not only its processing.
        const qint64 residentBefore = bench::statusKiB("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
        const PDFDocument document = reader.readFromFile(file);
        if (reader.getReadingResult() != PDFDocumentReader::Result::OK)
        {
            std::fprintf(stderr, "%s: cannot be read\n", qPrintable(file));
            continue;
        }
        const double readMs = double(timer.nsecsElapsed()) / 1e6;
        const size_t pageCount = document.getCatalog()->getPageCount();
        // One cache serves all pages of a document. Its setup falls between the two timed spans:
        // the reading time is already taken and the timer restarts below.
        PDFFontCache fontCache(32, 128);
        fontCache.setDocument(PDFModifiedDocument(&document, nullptr));

        timer.restart();
        qint64 characters = 0;
        qint64 images = 0;
        qint64 paths = 0;
        qint64 errors = 0;
        for (size_t i = 0; i < pageCount; ++i)
        {
            // Built inside the timed span, so the cost of setting up a page's processor counts as
            // processing.
            CountingProcessor processor(document.getCatalog()->getPage(i), &document, &fontCache, nullptr, nullptr, QTransform(),
                                        PDFMeshQualitySettings());
            // The call returns the messages of the page; they are only counted, and the next page
            // is processed in any case.
            errors += processor.processContents().size();
            characters += processor.characters;
            images += processor.images;
            paths += processor.paths;
        }
        const double processMs = double(timer.nsecsElapsed()) / 1e6;
        // VmHWM is the highest resident size since this process began. mutool runs as a process of
        // its own and does not enter into it.
        const qint64 residentPeak = bench::statusKiB("VmHWM:");
        const double mutoolMs = runMutool(file, pageCount);

        std::printf("%s: %zu pages, %lld characters, %lld images, %lld paths, %lld messages\n", qPrintable(file), pageCount, characters, images,
                    paths, errors);
        // The time per page leaves out the reading, which is done once for the document.
        std::printf("  ours: read %.0f ms + process %.0f ms = %.0f ms (%.2f ms/page)\n", readMs, processMs, readMs + processMs,
                    processMs / double(pageCount));
        if (mutoolMs > 0)
        {
            std::printf("  mutool draw -F stext: %.0f ms (%.2f ms/page)\n", mutoolMs, mutoolMs / double(pageCount));
            // mutool has to open the file as well, so the first ratio compares like with like.
            // Reading 20 ms and processing 180 ms against 100 ms gives 2.00x and 1.80x.
            std::printf("  ratio ours/mutool: %.2fx (read + process), %.2fx (process only)\n", (readMs + processMs) / mutoolMs, processMs / mutoolMs);
        }
        else
        {
            std::printf("  mutool draw -F stext failed\n");
        }
        std::printf("  memory of the worker: peak resident %lld KiB (%lld KiB above the start)\n", residentPeak, residentPeak - residentBefore);
    }
    return 0;
}
