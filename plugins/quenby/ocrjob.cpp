// SPDX-License-Identifier: AGPL-3.0-or-later
// Recognising the text of pages of a document copy, on a worker thread.
#include "ocrjob.h"

#include "pdfcms.h"
#include "pdffont.h"
#include "pdfoptionalcontent.h"
#include "pdfrenderer.h"
#include "pdftextlayout.h"

#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtGui/QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>

#include <dlfcn.h>

namespace pdfplugin
{

namespace
{

constexpr double MAX_IMAGE_SIDE = 12000.0;
// Pages smaller than this (in pixels, either side) are not recognised.
constexpr int MIN_IMAGE_SIDE = 8;
// What a recognition engine with the English data needs, beside the page images.
constexpr qint64 ENGINE_BYTES = 200LL * 1024 * 1024;

// What the engine needs to read or draw one page of a document on this thread.
struct RenderingContext
{
    explicit RenderingContext(const pdf::PDFDocument* document)
        : activity(document, pdf::OCUsage::View, nullptr), fontCache(32, 128)
    {
        fontCache.setDocument(pdf::PDFModifiedDocument(document, &activity, pdf::PDFModifiedDocument::Reset));
    }

    pdf::PDFOptionalContentActivity activity;
    pdf::PDFCMSGeneric cms;
    pdf::PDFMeshQualitySettings meshQualitySettings;
    pdf::PDFFontCache fontCache;
};

// Tesseract splits some of its work over threads of the OpenMP runtime it was
// built with, as many as it asks for. Beside other workers those threads only
// wait for each other; with dynamic adjustment the runtime gives a worker no
// more of them than there are idle cores. The setting holds for the calling
// thread alone. Gives the thread's setting before; without the runtime (its
// functions are looked up in the process) nothing is done and false returned.
bool setEngineThreadsDynamic(bool dynamic)
{
    using SetDynamic = void (*)(int);
    using GetDynamic = int (*)();
    static const SetDynamic setDynamic = reinterpret_cast<SetDynamic>(dlsym(RTLD_DEFAULT, "omp_set_dynamic"));
    static const GetDynamic getDynamic = reinterpret_cast<GetDynamic>(dlsym(RTLD_DEFAULT, "omp_get_dynamic"));
    if (!setDynamic || !getDynamic)
    {
        return false;
    }
    const bool before = getDynamic() != 0;
    setDynamic(dynamic ? 1 : 0);
    return before;
}

int roundedSide(double value)
{
    const long rounded = std::lround(value);
    return rounded > 0 ? int(std::min<long>(rounded, INT_MAX)) : 1;
}

}   // namespace

OcrJob::OcrJob(pdf::PDFDocument document, Settings settings) : m_document(std::move(document)), m_settings(std::move(settings))
{
}

bool OcrJob::hasText(const pdf::PDFDocument* document, const pdf::PDFPage* page)
{
    RenderingContext context(document);
    pdf::PDFTextLayoutGenerator generator(page, document, &context.fontCache, &context.cms, &context.activity, QTransform(),
                                          context.meshQualitySettings);
    generator.processContents();
    const pdf::PDFTextLayout layout = generator.createTextLayout();
    for (const pdf::PDFTextBlock& block : layout.getTextBlocks())
    {
        for (const pdf::PDFTextLine& line : block.getLines())
        {
            for (const pdf::PDFTextCharacter& character : line.getCharacters())
            {
                if (!character.character.isNull() && !character.character.isSpace())
                {
                    return true;
                }
            }
        }
    }
    return false;
}

QImage OcrJob::renderPage(const pdf::PDFDocument* document, pdf::PDFInteger pageIndex, int resolution, QTransform* imageToPage)
{
    const pdf::PDFPage* page = document->getCatalog()->getPage(size_t(pageIndex));
    if (!page)
    {
        return QImage();
    }
    const QRectF box = page->getRotatedMediaBox();
    const double longer = std::max(box.width(), box.height());
    double scale = resolution / 72.0;
    if (longer * scale > MAX_IMAGE_SIDE)
    {
        scale *= MAX_IMAGE_SIDE / (longer * scale);
    }
    const int width = roundedSide(box.width() * scale);
    const int height = roundedSide(box.height() * scale);
    if (width < MIN_IMAGE_SIDE || height < MIN_IMAGE_SIDE)
    {
        return QImage();
    }

    RenderingContext context(document);
    const pdf::PDFRenderer::Features features(pdf::PDFRenderer::Antialiasing | pdf::PDFRenderer::TextAntialiasing | pdf::PDFRenderer::SmoothImages |
                                              pdf::PDFRenderer::ClipToCropBox);
    pdf::PDFRenderer renderer(document, &context.fontCache, &context.cms, &context.activity, features, context.meshQualitySettings);
    pdf::PDFPrecompiledPage compiled;
    renderer.compile(&compiled, size_t(pageIndex));

    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
    {
        return QImage();
    }
    image.fill(Qt::white);
    const QTransform matrix = pdf::PDFRenderer::createPagePointToDevicePointMatrix(page, QRectF(0, 0, width, height));
    {
        QPainter painter(&image);
        compiled.draw(&painter, page->getCropBox(), matrix, features, 1.0, nullptr);
    }
    *imageToPage = matrix.inverted();
    return image;
}

int OcrJob::getWorkerCount(size_t pageCount, qint64 availableMemory, int cores, qint64 bytesPerWorker)
{
    qint64 count = std::min<qint64>(qint64(pageCount), std::max(cores, 1));
    if (availableMemory > 0 && bytesPerWorker > 0)
    {
        count = std::min(count, availableMemory / bytesPerWorker);
    }
    return int(std::max<qint64>(count, 1));
}

qint64 OcrJob::getAvailableMemory()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        return -1;
    }
    while (!file.atEnd())
    {
        const QByteArray line = file.readLine();
        if (line.startsWith("MemAvailable:"))
        {
            bool ok = false;
            const qint64 kibibytes = line.mid(13).trimmed().split(' ').front().toLongLong(&ok);
            return ok ? kibibytes * 1024 : -1;
        }
    }
    return -1;
}

OcrJob::Outcome OcrJob::processPage(OcrEngine* engine, size_t position, const std::function<bool()>& isStopped)
{
    Outcome outcome;
    const pdf::PDFInteger pageIndex = m_settings.pages[position];
    std::atomic<int>& pageProgress = m_pageProgress[position];
    const auto setProgress = [this, &pageProgress](int value) {
        progress += value - pageProgress.exchange(value);
    };

    const pdf::PDFPage* page = m_document.getCatalog()->getPage(size_t(pageIndex));
    if (m_settings.skipPagesWithText && page && hasText(&m_document, page))
    {
        outcome.kind = Outcome::Skipped;
        setProgress(100);
        return outcome;
    }
    if (isStopped())
    {
        return outcome;
    }

    QTransform transform;
    const QImage image = renderPage(&m_document, pageIndex, m_settings.resolution, &transform);
    if (image.isNull())
    {
        outcome.kind = Outcome::Failed;
        outcome.errorMessage = tr("Page %1 could not be rendered.").arg(pageIndex + 1);
        return outcome;
    }
    setProgress(10);

    const int orientation = engine->detectOrientation(image, m_settings.resolution);
    const int firstShare = orientation == 0 ? 90 : 45;
    QString pageError;
    OcrPageText text = engine->recognize(
        image, m_settings.resolution, isStopped, [&setProgress, firstShare](int percent) { setProgress(10 + percent * firstShare / 100); },
        &pageError);
    if (isStopped())
    {
        return outcome;
    }
    if (!pageError.isEmpty())
    {
        outcome.kind = Outcome::Failed;
        outcome.errorMessage = tr("Page %1: %2").arg(QString::number(pageIndex + 1), pageError);
        return outcome;
    }

    if (orientation != 0)
    {
        // Counter-clockwise on the screen: Qt's y axis points down.
        const QTransform rotation = QTransform().rotate(-orientation);
        const QTransform toTurned = QImage::trueMatrix(rotation, image.width(), image.height());
        const QImage turned = image.transformed(rotation, Qt::FastTransformation);
        QString turnedError;
        OcrPageText turnedText = engine->recognize(
            turned, m_settings.resolution, isStopped, [&setProgress](int percent) { setProgress(55 + percent * 45 / 100); }, &turnedError);
        if (isStopped())
        {
            return outcome;
        }
        if (turnedError.isEmpty() && OcrEngine::getMeanConfidence(turnedText) > OcrEngine::getMeanConfidence(text))
        {
            text = std::move(turnedText);
            // A pixel of the turned image goes back into the rendered one, then onto the page.
            transform = toTurned.inverted() * transform;
        }
    }
    setProgress(100);

    if (text.isEmpty())
    {
        outcome.kind = Outcome::Empty;
    }
    else
    {
        outcome.kind = Outcome::Recognized;
        outcome.result = PageResult{ pageIndex, std::move(text), transform };
    }
    return outcome;
}

void OcrJob::run()
{
    // The first engine shows whether recognition can start at all.
    auto firstEngine = std::make_unique<OcrEngine>();
    if (!firstEngine->init(m_settings.language, &errorMessage))
    {
        return;
    }
    const size_t pageCount = m_settings.pages.size();
    if (pageCount == 0)
    {
        progress = 0;
        return;
    }

    m_pageProgress = std::make_unique<std::atomic<int>[]>(pageCount);
    std::vector<Outcome> outcomes(pageCount);
    std::atomic<size_t> nextPosition = 0;
    // The first position that failed: the pages after it stop, those before it are done.
    std::atomic<size_t> failedPosition = pageCount;

    // The page shown as current is the first one in the selection not yet done.
    std::mutex positionMutex;
    std::vector<bool> done(pageCount, false);
    const auto showPosition = [&](size_t position, bool finished) {
        std::lock_guard<std::mutex> lock(positionMutex);
        done[position] = finished;
        const size_t first = size_t(std::find(done.begin(), done.end(), false) - done.begin());
        if (first < pageCount && (finished || first == position))
        {
            currentPage = int(m_settings.pages[first] + 1);
            currentPosition = int(first + 1);
        }
    };

    // Each worker takes the next page not yet taken, until none is left or the job stops.
    const auto work = [&](OcrEngine* engine) {
        while (!cancelled)
        {
            const size_t position = nextPosition++;
            if (position >= std::min(pageCount, failedPosition.load()))
            {
                return;
            }
            const std::function<bool()> isStopped = [this, &failedPosition, position]() { return cancelled.load() || failedPosition.load() < position; };
            showPosition(position, false);
            outcomes[position] = processPage(engine, position, isStopped);
            if (outcomes[position].kind == Outcome::Failed)
            {
                size_t earlier = failedPosition.load();
                while (position < earlier && !failedPosition.compare_exchange_weak(earlier, position))
                {
                }
            }
            showPosition(position, outcomes[position].kind != Outcome::Stopped);
        }
    };

    // A worker holds a page image, its grey copy and a recognition engine.
    const QRectF box = [this]() {
        const pdf::PDFPage* page = m_document.getCatalog()->getPage(size_t(m_settings.pages.front()));
        return page ? page->getRotatedMediaBox() : QRectF(0, 0, 612, 792);
    }();
    const double scale = m_settings.resolution / 72.0;
    const qint64 imageBytes = qint64(std::min(box.width() * scale, MAX_IMAGE_SIDE) * std::min(box.height() * scale, MAX_IMAGE_SIDE));
    const qint64 bytesPerWorker = imageBytes * 12 + ENGINE_BYTES;
    const int workerCount = m_settings.workerCount > 0 ? m_settings.workerCount
                                                         : getWorkerCount(pageCount, getAvailableMemory(), QThread::idealThreadCount(), bytesPerWorker);

    std::vector<std::thread> helpers;
    for (int i = 1; i < workerCount; ++i)
    {
        // A thread the system cannot start leaves its pages to the others.
        try
        {
            helpers.emplace_back([&]() {
                setEngineThreadsDynamic(true);
                OcrEngine engine;
                QString error;
                // The first engine started, so this one failed for want of memory or
                // the like: the other workers take its pages.
                if (engine.init(m_settings.language, &error))
                {
                    work(&engine);
                }
            });
        }
        catch (const std::system_error&)
        {
            break;
        }
    }
    const bool wasDynamic = workerCount > 1 && setEngineThreadsDynamic(true);
    work(firstEngine.get());
    for (std::thread& helper : helpers)
    {
        helper.join();
    }
    if (workerCount > 1)
    {
        setEngineThreadsDynamic(wasDynamic);
    }

    if (cancelled)
    {
        return;
    }
    // The outcomes in page order, up to the first page that failed.
    for (size_t position = 0; position < pageCount; ++position)
    {
        Outcome& outcome = outcomes[position];
        switch (outcome.kind)
        {
            case Outcome::Skipped:
                ++skippedPageCount;
                break;
            case Outcome::Empty:
                ++emptyPageCount;
                break;
            case Outcome::Recognized:
                results.push_back(std::move(outcome.result));
                break;
            case Outcome::Failed:
                errorMessage = outcome.errorMessage;
                currentPage = int(m_settings.pages[position] + 1);
                currentPosition = int(position + 1);
                return;
            case Outcome::Stopped:
                break;
        }
    }
    currentPage = int(m_settings.pages.back() + 1);
    currentPosition = int(pageCount);
    progress = int(pageCount * 100);
}

}   // namespace pdfplugin
