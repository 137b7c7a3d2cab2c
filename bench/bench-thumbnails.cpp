// SPDX-License-Identifier: AGPL-3.0-or-later
// Page thumbnails as the side bar shows them: time until the first screen of
// thumbnails is drawn, a scroll through the whole list, memory and cache use.
// Peer in the same run: mutool drawing the first screen's pages at the same
// size (one process, one thread).
//
//   bench-thumbnails [--cache-limit KB] [--size-mm MM] [--height PIXELS] [FILE]
//
// Without FILE a 1,500-page document is made with make-big-pdf.sh into /tmp.
// Runs offscreen (QT_QPA_PLATFORM=offscreen unless set otherwise).
#include "benchcommon.h"

#include "pdfdocumentreader.h"
#include "pdfdrawwidget.h"
#include "pdfrenderer.h"
#include "pdfthumbnailsitemmodel.h"
#include "pdfwidgetutils.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

using namespace pdf;

namespace
{

QString makeDefaultDocument(int pages)
{
    return bench::makeBigDocument(QStringLiteral("bench-thumbnails"), pages);
}

// Rows with a visible part in the list's viewport.
std::vector<int> visibleRows(const QListView& view, const QAbstractItemModel& model)
{
    std::vector<int> rows;
    const QRect viewport = view.viewport()->rect();
    // Probes the middle of the viewport just below its top edge. If that point falls between items
    // the index is invalid, and the scan starts at row 0, which is slower but finds the same rows.
    const QModelIndex first = view.indexAt(QPoint(viewport.width() / 2, 1));
    int row = first.isValid() ? first.row() : 0;
    // Walk back a little in case the first hit was not the topmost row.
    row = qMax(0, row - 2);
    for (; row < model.rowCount(); ++row)
    {
        const QRect rect = view.visualRect(model.index(row, 0));
        // Relies on the single column: rows only go further down, so the first one that starts
        // below the viewport ends the scan. Rows above the viewport fail the intersection test and
        // are skipped.
        if (rect.top() > viewport.bottom())
        {
            break;
        }
        if (rect.intersects(viewport))
        {
            rows.push_back(row);
        }
    }
    return rows;
}

// Processes events until every visible row got its thumbnail; false on time-out.
bool waitForVisible(QListView& view, const QAbstractItemModel& model, const QSet<int>& drawn, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs)
    {
        // The slot that fills drawn runs inside this call, which is why a set passed as const can
        // grow while the loop waits. The call returns early when no events are pending, so the
        // loop polls.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The visible rows are worked out anew on each pass, since a layout change during event
        // handling can move other rows into view.
        const std::vector<int> rows = visibleRows(view, model);
        // all_of is true for an empty range, so without the first test a list that has not been
        // laid out yet would count as fully drawn.
        if (!rows.empty() && std::all_of(rows.begin(), rows.end(), [&drawn](int row) { return drawn.contains(row); }))
        {
            return true;
        }
    }
    return false;
}

// mutool's wall time for drawing pages 1..count at the thumbnail size.
double mutoolFirstScreenMs(const QString& file, int count, int thumbnailPixels)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    // -h fits the page into the height (A4 portrait: the longest edge).
    process.start("mutool", { "draw", "-q", "-o", "/dev/null", "-F", "pam", "-h", QString::number(thumbnailPixels), file, QString("1-%1").arg(count) });
    // A program that cannot start, a run over ten minutes and a non-zero exit code all give -1,
    // which the table prints as it is. The time includes mutool's start-up and its opening of the
    // file.
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
    {
        return -1.0;
    }
    return timer.nsecsElapsed() / 1e6;
}

}   // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    {
        // Must be set before QApplication is constructed, because the platform plugin is chosen
        // there.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);

    int cacheLimitKB = 65536;
    double sizeMM = 30.0;
    int viewHeight = 900;
    QString file;
    const QStringList arguments = application.arguments();
    for (int i = 1; i < arguments.size(); ++i)
    {
        if (arguments[i] == "--cache-limit" && i + 1 < arguments.size())
        {
            cacheLimitKB = qMax(0, arguments[++i].toInt());
        }
        else if (arguments[i] == "--size-mm" && i + 1 < arguments.size())
        {
            sizeMM = qBound(5.0, arguments[++i].toDouble(), 200.0);
        }
        else if (arguments[i] == "--height" && i + 1 < arguments.size())
        {
            viewHeight = qBound(100, arguments[++i].toInt(), 4000);
        }
        else if (arguments[i].startsWith("--"))
        {
            // Reached by an unknown option and also by a known one that comes last without its
            // value.
            std::fprintf(stderr, "usage: bench-thumbnails [--cache-limit KB] [--size-mm MM] [--height PIXELS] [FILE]\n");
            return 2;
        }
        else
        {
            // Only one document is measured; when several are named, the last one counts.
            file = arguments[i];
        }
    }
    if (file.isEmpty())
    {
        file = makeDefaultDocument(1500);
        if (file.isEmpty())
        {
            return 1;
        }
    }

    // Taken once Qt is up but before the document is read, so the later figures can be set against
    // it.
    const qint64 startRSS = bench::statusKiB("VmRSS:");
    QElapsedTimer readTimer;
    readTimer.start();
    // No password is ever supplied: the callback refuses, and a document that needs one is
    // reported as a read error.
    PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    PDFDocumentPointer document(new PDFDocument(reader.readFromFile(file)));
    if (!reader.isSuccessfull())
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(reader.getErrorMessage()));
        return 1;
    }
    const double readMs = readTimer.nsecsElapsed() / 1e6;
    const int pageCount = int(document->getCatalog()->getPageCount());
    const qint64 openedRSS = bench::statusKiB("VmRSS:");

    // The list as the side bar sets it up: one column of icon-mode items.
    PDFDrawWidgetProxy proxy;
    QListView view;
    view.setViewMode(QListView::IconMode);
    view.setMovement(QListView::Static);
    view.setResizeMode(QListView::Adjust);
    view.setItemAlignment(Qt::AlignBottom | Qt::AlignHCenter);
    view.setUniformItemSizes(false);
    PDFThumbnailsItemModel model(&proxy, nullptr);
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view);
    // The extra width and height leave room around the thumbnail for the focus frame and, below
    // it, one line of text. They change the item size and so the number of rows on a screen.
    model.setExtraItemWidthHint(2 * (margin + 1));
    model.setExtraItemHeightHint(margin + 1 + view.fontMetrics().lineSpacing());
    const int thumbnailPixels = PDFWidgetUtils::getPixelSize(&view, sizeMM);
    model.setThumbnailsSize(thumbnailPixels);
    model.setCacheLimit(cacheLimitKB);
    view.setModel(&model);
    view.resize(thumbnailPixels + 60, viewHeight);
    view.show();
    // Lets the empty view be shown and laid out now, so that this work does not count towards the
    // first screen.
    QCoreApplication::processEvents();

    QSet<int> drawn;
    // Connected before setDocument so that no early thumbnail is missed. A change of exactly one
    // row is taken as the arrival of its thumbnail; a change over several rows is not counted.
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&drawn](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
        if (topLeft == bottomRight)
        {
            drawn.insert(topLeft.row());
        }
    });
    // After a reset the row numbers may stand for other pages, so the record starts afresh.
    // Scrolling does not clear it: a row drawn once counts as drawn when it comes into view again.
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&drawn]() { drawn.clear(); });

    // First screen: from the new document to every visible row drawn.
    QElapsedTimer timer;
    timer.start();
    model.setDocument(PDFModifiedDocument(document, nullptr, PDFModifiedDocument::Reset));
    const bool firstOk = waitForVisible(view, model, drawn, 120000);
    const double firstScreenMs = timer.nsecsElapsed() / 1e6;
    const std::vector<int> firstRows = visibleRows(view, model);
    // At least 1, even if no row was visible, because the scroll step and mutool's page range are
    // derived from it.
    const int rowsPerScreen = qMax<int>(1, int(firstRows.size()));
    const qint64 firstRSS = bench::statusKiB("VmRSS:");
    if (!qEnvironmentVariableIsEmpty("BENCH_THUMBNAILS_SCREENSHOT"))
    {
        // The first screen's time and memory are already taken at this point, so the screenshot
        // does not change them.
        view.grab().save(qEnvironmentVariable("BENCH_THUMBNAILS_SCREENSHOT"));
    }

    // The whole list, one screen at a time.
    timer.restart();
    int steps = 0;
    int timeouts = 0;
    double slowestStepMs = 0.0;
    qint64 largestCache = model.getCacheSize();
    QElapsedTimer stepTimer;
    // Each step goes one row less than a screen, so that a row cut off at the bottom is shown
    // again: with 6 rows a screen the stops are 0, 5, 10. The lower bound of 1 keeps the loop
    // moving when only one row fits.
    for (int row = 0; row < pageCount; row += qMax(1, rowsPerScreen - 1))
    {
        stepTimer.restart();
        view.scrollTo(model.index(row, 0), QAbstractItemView::PositionAtTop);
        // A time-out is counted and the scroll goes on, so one slow page does not lose the rest of
        // the figures; it still makes the exit code 1.
        if (!waitForVisible(view, model, drawn, 60000))
        {
            ++timeouts;
        }
        slowestStepMs = qMax(slowestStepMs, stepTimer.nsecsElapsed() / 1e6);
        largestCache = qMax(largestCache, model.getCacheSize());
        ++steps;
    }
    // The stops of the loop need not end on the last page, so it is brought into view explicitly
    // and waited for within the scroll time.
    view.scrollTo(model.index(pageCount - 1, 0));
    timeouts += waitForVisible(view, model, drawn, 60000) ? 0 : 1;
    const double scrollMs = timer.nsecsElapsed() / 1e6;
    // Let what is still being drawn arrive.
    for (int i = 0; i < 50; ++i)
    {
        // Comes after the scroll time is taken, so late thumbnails affect only the cache and
        // memory figures.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    largestCache = qMax(largestCache, model.getCacheSize());

    // The peak since the process started, so it includes reading the document and not just the
    // scroll.
    const qint64 peakKiB = bench::statusKiB("VmHWM:");
    const qint64 finalKiB = bench::statusKiB("VmRSS:");
    // What the allocator keeps for reuse versus what is really held.
    malloc_trim(0);
    // The drop from the figure before the trim is memory that was free in the heap but not yet
    // given back to the system.
    const qint64 trimmedKiB = bench::statusKiB("VmRSS:");
    // The peer runs last, so it cannot compete with our timed parts for the processor. It draws as
    // many pages as our first screen had rows.
    const double mutoolMs = mutoolFirstScreenMs(file, rowsPerScreen, thumbnailPixels);

    std::printf("\nthumbnails of %s: %d pages, thumbnail %d px (%.0f mm), %d rows per screen, view %d px high\n", qPrintable(QFileInfo(file).fileName()),
                pageCount, thumbnailPixels, sizeMM, rowsPerScreen, viewHeight);
    std::printf("%-44s %12s\n", "measure", "value");
    std::printf("%-44s %12.0f\n", "read document (ms)", readMs);
    std::printf("%-44s %12.0f%s\n", "setDocument -> first screen drawn (ms)", firstScreenMs, firstOk ? "" : " (timed out)");
    std::printf("%-44s %12.0f\n", "peer: mutool draws the same pages (ms)", mutoolMs);
    std::printf("%-44s %12.0f\n", "scroll through all pages (ms)", scrollMs);
    std::printf("%-44s %12d\n", "scroll steps (one screen each)", steps);
    // A document without pages makes no steps, and the test avoids dividing by zero.
    std::printf("%-44s %12.1f\n", "mean step until drawn (ms)", steps ? scrollMs / steps : 0.0);
    std::printf("%-44s %12.0f\n", "slowest step (ms)", slowestStepMs);
    std::printf("%-44s %12d\n", "steps timed out", timeouts);
    std::printf("%-44s %12d\n", "rows drawn at least once", int(drawn.size()));
    // The status figures are in KiB, so a shift by 10 gives MB; the cache sizes below are in bytes
    // and are divided by 1048576.
    std::printf("%-44s %12lld\n", "resident at start (MB)", startRSS >> 10);
    std::printf("%-44s %12lld\n", "resident after reading (MB)", openedRSS >> 10);
    std::printf("%-44s %12lld\n", "resident after first screen (MB)", firstRSS >> 10);
    std::printf("%-44s %12lld\n", "peak resident, VmHWM (MB)", peakKiB >> 10);
    std::printf("%-44s %12lld\n", "final resident, VmRSS (MB)", finalKiB >> 10);
    std::printf("%-44s %12lld\n", "final resident after malloc_trim (MB)", trimmedKiB >> 10);
    std::printf("%-44s %12.1f\n", "thumbnail cache at the end (MB)", model.getCacheSize() / 1048576.0);
    std::printf("%-44s %12.1f\n", "largest thumbnail cache seen (MB)", largestCache / 1048576.0);
    std::printf("%-44s %12.1f\n", "thumbnail cache limit (MB)", cacheLimitKB / 1024.0);
    std::printf("%-44s %12.1f\n", "compiled pages of all renderers (MB)", PDFRenderer::getCacheUsage() / 1048576.0);
    // Success needs every wait to end in time and each sampled cache size to stay within the
    // limit. The default of 65536 KB is 67108864 bytes; widening before the multiplication keeps
    // limits of 2097152 KB and more from overflowing an int. A failed mutool run does not change
    // the exit code.
    return (firstOk && timeouts == 0 && largestCache <= qint64(cacheLimitKB) * 1024) ? 0 : 1;
}
