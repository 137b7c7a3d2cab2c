// SPDX-License-Identifier: AGPL-3.0-or-later
// Rendering speed: our renderer against mutool draw on the same pages, in the
// same run, and our rasterizer pool with one thread against N threads.
//
//   bench-render [--dpi N] [--threads N] [--pages N] [--rounds N] FILE...
//   bench-render --scroll CACHE_MB [--dpi N] [--threads N] FILE...   (memory while scrolling)
#include "benchcommon.h"
#include "pdfdocumentreader.h"
#include "pdfrasterizerpool.h"
#include "pdfrenderer.h"

#include "benchcommon.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>

#include <algorithm>
#include <cstdio>
#include <mutex>

using namespace pdf;

namespace
{

QSize pageSize(const PDFPage* page, int dpi)
{
    const QSizeF size = page->getRotatedMediaBox().size() * (dpi / 72.0);
    return QSize(qMax(1, qRound(size.width())), qMax(1, qRound(size.height())));
}

// Milliseconds per page that mutool reports for itself, and its wall time.
bool runMutool(const QString& file, int dpi, int pages, double* selfPerPage, double* wallPerPage)
{
    QProcess process;
    const double wallMs = bench::timePeer(process, "mutool", { "draw", "-q", "-s", "t", "-r", QString::number(dpi), file, QString("1-%1").arg(pages) });
    if (wallMs < 0)
    {
        return false;
    }
    *wallPerPage = wallMs / pages;
    const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    const QRegularExpressionMatch match = QRegularExpression("total (\\d+)ms").match(output);
    *selfPerPage = match.hasMatch() ? match.captured(1).toDouble() / pages : -1.0;
    return true;
}

double poolRun(const PDFDocument& document, int threads, int pages, int dpi)
{
    std::vector<PDFInteger> indices;
    for (int i = 0; i < pages; ++i)
    {
        indices.push_back(i);
    }
    PDFRasterizerPool pool(&document, nullptr, nullptr, nullptr, PDFRenderer::getDefaultFeatures(), PDFMeshQualitySettings(), threads,
                           RendererEngine::Blend2D_Parallel);
    std::atomic<int> done = 0;
    QElapsedTimer timer;
    timer.start();
    pool.render(indices, [dpi](const PDFPage* page) { return pageSize(page, dpi); }, [&done](PDFInteger, QImage) { ++done; }, nullptr, nullptr);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (done != pages)
    {
        std::fprintf(stderr, "  pool rendered %d of %d pages\n", done.load(), pages);
    }
    return ms / pages;
}

// Scrolls through every page the way a view does: asynchronous requests with
// display lists kept, a few pages in flight, and reports the memory taken.
void scroll(const PDFDocument& document, int threads, int dpi, qint64 cacheLimit)
{
    PDFRenderer::setCacheLimit(cacheLimit);
    PDFRasterizerPool pool(&document, nullptr, nullptr, nullptr, PDFRenderer::getDefaultFeatures(), PDFMeshQualitySettings(), threads,
                           RendererEngine::Blend2D_Parallel);
    const qint64 before = bench::statusKiB("VmRSS:");
    qint64 peak = before;
    QElapsedTimer timer;
    timer.start();
    const int pages = int(document.getCatalog()->getPageCount());
    constexpr int WINDOW = 4;
    for (int first = 0; first < pages; first += WINDOW)
    {
        for (int i = first; i < qMin(pages, first + WINDOW); ++i)
        {
            const PDFPage* page = document.getCatalog()->getPage(size_t(i));
            const QSize size = pageSize(page, dpi);
            pool.requestRender(i, size, PDFRenderer::createPagePointToDevicePointMatrix(page, QRectF(QPointF(0, 0), QSizeF(size))));
        }
        pool.waitForFinished();
        QCoreApplication::processEvents();  // the rendered images are delivered and dropped
        peak = std::max(peak, bench::statusKiB("VmRSS:"));
    }
    std::printf("scroll: %d pages in %.0f ms, %d threads, cache limit %lld MB, cache in use %lld MB, resident before %lld MB, peak %lld MB (+%lld MB)\n",
                pages, timer.nsecsElapsed() / 1e6, threads, cacheLimit >> 20, PDFRenderer::getCacheUsage() >> 20, before >> 10, peak >> 10,
                (peak - before) >> 10);
}

}   // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    int dpi = 72;
    int threads = qMin(8, QThread::idealThreadCount());
    int maxPages = 200;
    int rounds = 3;
    qint64 scrollCacheLimit = -1;
    QStringList files;
    const QStringList arguments = application.arguments().mid(1);
    for (int i = 0; i < arguments.size(); ++i)
    {
        if (arguments[i] == "--dpi" && i + 1 < arguments.size())
        {
            dpi = qBound(1, arguments[++i].toInt(), 2400);
        }
        else if (arguments[i] == "--threads" && i + 1 < arguments.size())
        {
            threads = qBound(1, arguments[++i].toInt(), 64);
        }
        else if (arguments[i] == "--scroll" && i + 1 < arguments.size())
        {
            scrollCacheLimit = qint64(qMax(0, arguments[++i].toInt())) << 20;
        }
        else if (arguments[i] == "--rounds" && i + 1 < arguments.size())
        {
            rounds = qBound(1, arguments[++i].toInt(), 100);
        }
        else if (arguments[i] == "--pages" && i + 1 < arguments.size())
        {
            maxPages = qMax(1, arguments[++i].toInt());
        }
        else
        {
            files << arguments[i];
        }
    }
    if (files.isEmpty())
    {
        std::fprintf(stderr, "usage: bench-render [--dpi N] [--threads N] [--pages N] [--rounds N] FILE...\n");
        return 2;
    }

    std::printf("%-26s %5s %9s %9s %9s %9s %6s %6s %9s %9s %7s\n", "file", "pages", "ours+list", "ours", "mutool*", "mutool", "ratio+l", "ratio", "pool 1T", "pool NT", "speedup");
    std::printf("(ms per page at %d dpi; N = %d threads; ours+list = through a new display list; mutool* = its own timing,\n"
                " mutool = wall time incl. start-up; ratios = ours / mutool*; pool = rasterizer pool, direct drawing)\n", dpi, threads);
    for (const QString& file : files)
    {
        PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
        const PDFDocument document = reader.readFromFile(file);
        if (!reader.isSuccessfull())
        {
            std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(reader.getErrorMessage()));
            continue;
        }
        if (scrollCacheLimit >= 0)
        {
            scroll(document, threads, dpi, scrollCacheLimit);
            continue;
        }
        const int pages = int(qMin<size_t>(document.getCatalog()->getPageCount(), size_t(maxPages)));
        if (pages == 0)
        {
            continue;
        }

        // Our renderer on this thread, each page drawn once as a viewer shows it
        // for the first time: through a new display list (kept for redraws) and
        // straight from the content (what exports do). The bytes are opened by
        // a first call that is not counted (mutool's own timing leaves its
        // opening out too).
        auto oursPerPage = [&](bool caching) {
            PDFRenderer::clearThreadCache();
            PDFRenderer renderer(&document, nullptr, nullptr, nullptr, PDFRenderer::getDefaultFeatures(), PDFMeshQualitySettings());
            renderer.setDisplayListCaching(caching);
            renderer.renderToImage(0, QSize(1, 1), nullptr);
            PDFRenderer::clearThreadCache();
            renderer.renderToImage(0, QSize(1, 1), nullptr);
            QList<PDFRenderError> errors;
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < pages; ++i)
            {
                const PDFPage* page = document.getCatalog()->getPage(size_t(i));
                const QSize size = pageSize(page, dpi);
                renderer.renderToImage(size_t(i), size, PDFRenderer::createPagePointToDevicePointMatrix(page, QRectF(QPointF(0, 0), QSizeF(size))), &errors);
            }
            const double result = double(timer.nsecsElapsed()) / 1e6 / pages;
            PDFRenderer::clearThreadCache();
            return result;
        };
        // The machine may be shared: every figure is the best of the rounds,
        // and the rounds interleave ours and mutool's runs.
        double oursList = 1e30, oursDirect = 1e30, mutoolSelf = 1e30, mutoolWall = 1e30, pool1 = 1e30, poolN = 1e30;
        for (int round = 0; round < rounds; ++round)
        {
            oursList = std::min(oursList, oursPerPage(true));
            oursDirect = std::min(oursDirect, oursPerPage(false));
            double self = -1.0;
            double wall = -1.0;
            if (runMutool(file, dpi, pages, &self, &wall))
            {
                mutoolSelf = std::min(mutoolSelf, self);
                mutoolWall = std::min(mutoolWall, wall);
            }
            pool1 = std::min(pool1, poolRun(document, 1, pages, dpi));
            poolN = std::min(poolN, poolRun(document, threads, pages, dpi));
        }

        std::printf("%-26s %5d %9.2f %9.2f %9.2f %9.2f %6.2f %6.2f %9.2f %9.2f %7.2f\n", qPrintable(QFileInfo(file).fileName().left(26)), pages, oursList,
                    oursDirect, mutoolSelf, mutoolWall, mutoolSelf > 0 ? oursList / mutoolSelf : 0.0, mutoolSelf > 0 ? oursDirect / mutoolSelf : 0.0,
                    pool1, poolN, poolN > 0 ? pool1 / poolN : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
