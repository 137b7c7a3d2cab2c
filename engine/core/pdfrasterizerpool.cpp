// SPDX-License-Identifier: AGPL-3.0-or-later
// Renders pages to images on worker threads of its own, in parallel.
#include "pdfrasterizerpool.h"

#include "pdfexecutionpolicy.h"
#include "pdfprogress.h"
#include "private/pdfmupdfrender_p.h"

#include <QtCore/QSemaphore>
#include <QtCore/QThread>

#include <atomic>
#include <mutex>

namespace pdf
{

namespace
{
// Finished images kept for takeFinished; their receivers take them at once.
constexpr size_t MAX_FINISHED_KEPT = 8;
}

// Renders pages on a private thread pool, either as a blocking batch in render() or as single
// requests from requestRender(). Both end in renderOne(), which opens the common source on first
// use, checks the page and size, draws, and converts the colours. A request lives in m_jobs until
// its worker finishes; the worker then takes it out and, unless it was cancelled, stores the
// result in m_finished under the same lock, before it emits the signal. Cancelling sets a flag for
// work that has not begun and a token for work that is running.
struct PDFRasterizerPool::Shared
{
    // The bytes the workers open are prepared by the first job, on a worker:
    // for a changed document that is a write, which must not stall the window.
    std::once_flag sourceOnce;
    const PDFDocument* document = nullptr;
    render::RenderSourcePointer source;
    // Written inside the one-time call and read by workers after it, so it needs no lock of its
    // own.
    QString sourceError;
    render::RenderSettings settings;
    PDFColorConvertor convertor;
};

struct PDFRasterizerPool::Job
{
    quint64 id = 0;
    PDFInteger pageIndex = 0;
    PDFRenderCancelToken token;
    // Atomic because the worker tests it without the mutex before it starts to render.
    std::atomic<bool> cancelled = false;
};

PDFRasterizerPool::PDFRasterizerPool(const PDFDocument* document, const PDFFontCache* fontCache, const PDFCMSManager* cmsManager,
                                     const PDFOptionalContentActivity* optionalContentActivity, PDFRenderer::Features features,
                                     const PDFMeshQualitySettings& meshQualitySettings, int rasterizerCount, RendererEngine rendererEngine,
                                     QObject* parent)
    : QObject(parent), m_document(document), m_features(features), m_rendererEngine(rendererEngine), m_shared(std::make_shared<Shared>())
{
    Q_UNUSED(fontCache);
    Q_UNUSED(meshQualitySettings);
    // Queued connections look argument types up by name, and signals may spell them with or
    // without the namespace, so both spellings are registered.
    qRegisterMetaType<pdf::PDFInteger>("PDFInteger");
    qRegisterMetaType<pdf::PDFInteger>("pdf::PDFInteger");
    qRegisterMetaType<pdf::PDFRenderError>("PDFRenderError");
    qRegisterMetaType<pdf::PDFRenderError>("pdf::PDFRenderError");
    qRegisterMetaType<QList<pdf::PDFRenderError>>("QList<pdf::PDFRenderError>");
    qRegisterMetaType<pdf::PDFRenderTimes>("pdf::PDFRenderTimes");

    // At least one worker is kept: a count of 0 or less becomes 1, and 1000 becomes 256.
    m_threadPool.setMaxThreadCount(qBound(1, rasterizerCount, 256));
    // Idle workers stay a while; the compiled pages stay with the rendering
    // engines, which outlive the workers.
    m_threadPool.setExpiryTimeout(60000);

    if (cmsManager)
    {
        m_shared->convertor.loadSettings(cmsManager->getSettings());
    }
    m_shared->convertor.setMode(PDFRenderer::getColorConvertorMode(features));
    m_shared->settings = render::createRenderSettings(features, optionalContentActivity, OCUsage::View);
    m_shared->document = document;
    if (!document)
    {
        m_shared->sourceError = tr("There is no document to render.");
    }
}

PDFRasterizerPool::~PDFRasterizerPool()
{
    cancelAll();
    // Queued work uses this object, and the mutex, job map and condition variable are declared
    // after the pool, so they are destroyed before it. The workers must therefore be done before
    // the destructor body ends.
    m_threadPool.waitForDone();
}

int PDFRasterizerPool::getDefaultRasterizerCount()
{
    // For example, 32 hardware threads still give 16 workers, and a count that cannot be
    // determined gives 1.
    return qBound(1, QThread::idealThreadCount(), 16);
}

int PDFRasterizerPool::getRasterizerCount() const
{
    return m_threadPool.maxThreadCount();
}

// Runs on a worker. A null image means failure, described in errors, or cancellation, which adds
// no error here. The errors pointer must be valid, while token and times may be null.
QImage PDFRasterizerPool::renderOne(PDFInteger pageIndex, QSize imageSize, const QTransform& matrix, bool transparent, bool cacheDisplayList,
                                    const PDFRenderCancelToken* token, QList<PDFRenderError>* errors, PDFRenderTimes* times) const
{
    Shared* shared = m_shared.get();
    // Workers that arrive together wait here until the first has opened the source. A failure is
    // not tried again: each later page reports the same sourceError.
    std::call_once(shared->sourceOnce, [shared]() {
        if (shared->document)
        {
            shared->source = render::getRenderSource(shared->document, &shared->sourceError);
        }
    });
    if (!shared->source)
    {
        errors->append(PDFRenderError(RenderErrorType::Error, shared->sourceError));
        return QImage();
    }
    // m_document is not null here, because without a document there is no source and the method
    // has already returned.
    const PDFPage* page = m_document->getCatalog()->getPage(size_t(pageIndex));
    if (!page)
    {
        errors->append(PDFRenderError(RenderErrorType::Error, tr("The page %1 does not exist.").arg(pageIndex + 1)));
        return QImage();
    }
    // Besides the side limit, the area may be at most 268435456 pixels: 16384 x 16384 just passes,
    // 20000 x 20000 does not.
    if (imageSize.isEmpty() || imageSize.width() > 32767 || imageSize.height() > 32767 ||
        qint64(imageSize.width()) * imageSize.height() > qint64(256) * 1024 * 1024)
    {
        errors->append(PDFRenderError(RenderErrorType::Error, tr("The image size %1 x %2 cannot be rendered.").arg(imageSize.width()).arg(imageSize.height())));
        return QImage();
    }
    // With an active colour convertor the page is drawn on opaque white even if transparency was
    // asked for.
    const bool useAlpha = transparent && !shared->convertor.isActive();
    QImage image = render::createImage(imageSize, useAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull())
    {
        errors->append(PDFRenderError(RenderErrorType::Error, tr("Not enough memory to render the page.")));
        return QImage();
    }
    image.fill(useAlpha ? Qt::transparent : Qt::white);
    QRect clip;
    if (m_features.testFlag(PDFRenderer::ClipToCropBox))
    {
        // The visible box is rounded outwards to whole pixels, so an edge at 10.2 starts at 10 and
        // one at 20.7 ends at 21, and is then cut to the image.
        clip = matrix.mapRect(page->getCropBox().intersected(page->getMediaBox())).toAlignedRect() & image.rect();
        if (clip.isEmpty())
        {
            // Nothing of the page falls into the image: the plain background is a valid result,
            // not an error.
            return image;
        }
    }
    bool cancelled = false;
    // A copy, because the shared settings serve all workers and the display list choice differs
    // per call: render() passes false, requestRender() true.
    render::RenderSettings settings = shared->settings;
    settings.cacheDisplayList = cacheDisplayList;
    render::RenderTimes renderTimes;
    render::renderPage(shared->source, pageIndex, settings, matrix, &image, clip, token ? token->getNativeCookie() : nullptr, errors, &cancelled,
                       &renderTimes);
    if (cancelled)
    {
        return QImage();
    }
    // Reached only by finished drawings; after an error or a cancellation the times keep their -1.
    if (times)
    {
        times->compileTime = renderTimes.compile;
        times->drawTime = renderTimes.draw;
    }
    shared->convertor.convert(image);
    return image;
}

// Blocks the caller until every page has been rendered or skipped. processImage and
// imageSizeGetter may run on several workers at once and in any page order, so they must cope with
// that.
void PDFRasterizerPool::render(const std::vector<PDFInteger>& pageIndices, const PageImageSizeGetter& imageSizeGetter,
                               const ProcessImageMethod& processImage, PDFProgress* progress, const PDFOperationControl* operationControl)
{
    if (pageIndices.empty())
    {
        return;
    }
    if (progress)
    {
        progress->start(pageIndices.size(), ProgressStartupInfo());
    }

    struct Batch
    {
        std::vector<std::unique_ptr<PDFRenderCancelToken>> tokens;
        std::atomic<bool> cancelled = false;
    };
    auto batch = std::make_shared<Batch>();
    for (size_t i = 0; i < pageIndices.size(); ++i)
    {
        // All tokens exist before the first job starts, so the vector no longer grows while
        // workers read it.
        batch->tokens.push_back(std::make_unique<PDFRenderCancelToken>());
    }

    // A run stopped before it began (or while its pages are handed out)
    // begins no page: the control is read on this thread only.
    auto checkControl = [&]() {
        if (operationControl && operationControl->isOperationCancelled() && !batch->cancelled)
        {
            batch->cancelled = true;
            for (const auto& token : batch->tokens)
            {
                // Every token is cancelled, including those of pages not yet started, so a worker
                // that has just passed the flag test is stopped as well.
                token->cancel();
            }
        }
    };
    QSemaphore finished;
    for (size_t i = 0; i < pageIndices.size(); ++i)
    {
        checkControl();
        const PDFInteger pageIndex = pageIndices[i];
        // The callbacks and the semaphore are captured by reference, which holds only because this
        // method does not return before every job has released the semaphore.
        m_threadPool.start([this, batch, i, pageIndex, &imageSizeGetter, &processImage, progress, &finished]() {
            if (!batch->cancelled)
            {
                QList<PDFRenderError> errors;
                const PDFPage* page = m_document ? m_document->getCatalog()->getPage(size_t(pageIndex)) : nullptr;
                QImage image;
                if (!page)
                {
                    errors.append(PDFRenderError(RenderErrorType::Error, tr("The page %1 does not exist.").arg(pageIndex + 1)));
                }
                else
                {
                    const QSize size = imageSizeGetter(page);
                    const QTransform matrix = PDFRenderer::createPagePointToDevicePointMatrix(page, QRectF(QPointF(0, 0), QSizeF(size)));
                    image = renderOne(pageIndex, size, matrix, false, false, batch->tokens[i].get(), &errors);
                }
                for (const PDFRenderError& error : errors)
                {
                    emit renderError(pageIndex, error);
                }
                if (!image.isNull() && !batch->cancelled)
                {
                    processImage(pageIndex, std::move(image));
                }
            }
            if (progress)
            {
                // Skipped pages count as steps too, so the progress reaches its total after a
                // cancellation.
                progress->step();
            }
            // Must be the last action, and must happen for skipped pages too: after the last
            // release the caller may return and its locals are gone, and with one release missing
            // it would wait forever.
            finished.release();
        });
    }

    // The calling thread watches the control while the workers render.
    const int count = int(pageIndices.size());
    // Takes all permits at once or none. With 3 pages it succeeds only after the third release,
    // and until then it wakes every 20 ms to look at the control.
    while (!finished.tryAcquire(count, 20))
    {
        checkControl();
    }
    if (progress)
    {
        progress->finish();
    }
}

quint64 PDFRasterizerPool::requestRender(PDFInteger pageIndex, QSize imageSize, const QTransform& pagePointToDevicePointMatrix, int priority,
                                         bool transparentBackground)
{
    auto job = std::make_shared<Job>();
    job->pageIndex = pageIndex;
    {
        std::unique_lock<std::mutex> lock(m_jobsMutex);
        job->id = m_nextRequestId++;
        // Registered before the job is started, so that the worker finds its entry to erase and
        // cancelAll() reaches the request while it is still queued.
        m_jobs[job->id] = job;
        ++m_activeRequests;
    }
    // Runs once per request, cancelled or not; a missed call would leave waitForFinished()
    // blocked.
    auto finish = [this]() {
        std::unique_lock<std::mutex> lock(m_jobsMutex);
        if (--m_activeRequests == 0)
        {
            m_requestsDone.notify_all();
        }
    };
    // Even a request cancelled in the queue runs this function: it skips the rendering but still
    // removes the job, emits requestCancelled and counts down.
    m_threadPool.start(
        [this, job, imageSize, pagePointToDevicePointMatrix, transparentBackground, finish]() {
            QImage image;
            QList<PDFRenderError> errors;
            PDFRenderTimes times;
            if (!job->cancelled)
            {
                image = renderOne(job->pageIndex, imageSize, pagePointToDevicePointMatrix, transparentBackground, true, &job->token, &errors,
                                  &times);
            }
            bool cancelled = false;
            {
                std::unique_lock<std::mutex> lock(m_jobsMutex);
                m_jobs.erase(job->id);
                // Decided under the same lock that cancel() takes. A cancel that comes earlier
                // suppresses the image; one that comes later no longer finds the job, and the
                // image is delivered.
                cancelled = job->cancelled || job->token.isCancelled();
                if (!cancelled)
                {
                    m_finished.push_back(Finished{ job->id, image, errors, times });
                    // A ninth result pushes out the oldest, so takeFinished() then returns false
                    // for it; its signal still carries the image.
                    if (m_finished.size() > MAX_FINISHED_KEPT)
                    {
                        m_finished.pop_front();
                    }
                }
            }
            // The signals are emitted without the lock, since a directly connected slot may call
            // cancel() or takeFinished(), which lock the same mutex.
            if (cancelled)
            {
                emit requestCancelled(job->id, job->pageIndex);
            }
            else
            {
                for (const PDFRenderError& error : errors)
                {
                    emit renderError(job->pageIndex, error);
                }
                emit pageRendered(job->id, job->pageIndex, std::move(image), errors, times);
            }
            // Comes after the signals, so they have all been emitted once waitForFinished()
            // returns.
            finish();
        },
        priority);
    // The worker may already have finished, so a signal with this id can be emitted before the
    // caller has received it.
    return job->id;
}

// Hands a result out once: the entry is removed, and a second call with the same id returns false.
// Each output pointer may be null if that part is not wanted.
bool PDFRasterizerPool::takeFinished(quint64 requestId, QImage* image, QList<PDFRenderError>* errors, PDFRenderTimes* times)
{
    std::unique_lock<std::mutex> lock(m_jobsMutex);
    for (auto it = m_finished.begin(); it != m_finished.end(); ++it)
    {
        if (it->id == requestId)
        {
            if (image)
            {
                *image = std::move(it->image);
            }
            if (errors)
            {
                *errors = std::move(it->errors);
            }
            if (times)
            {
                *times = it->times;
            }
            m_finished.erase(it);
            return true;
        }
    }
    return false;
}

void PDFRasterizerPool::cancel(quint64 requestId)
{
    std::unique_lock<std::mutex> lock(m_jobsMutex);
    auto it = m_jobs.find(requestId);
    // An unknown id, or that of a request already finished, is ignored.
    if (it != m_jobs.end())
    {
        it->second->cancelled = true;
        // The flag keeps a queued request from starting; the token stops one that is already
        // drawing.
        it->second->token.cancel();
    }
}

// Covers the requests of requestRender() only. The pages of render() have tokens of their own and
// stop through its operation control.
void PDFRasterizerPool::cancelAll()
{
    std::unique_lock<std::mutex> lock(m_jobsMutex);
    for (auto& [id, job] : m_jobs)
    {
        job->cancelled = true;
        job->token.cancel();
    }
}

void PDFRasterizerPool::waitForFinished()
{
    // Not QThreadPool::waitForDone(): that ends the threads, which would then
    // be started again for the next request.
    std::unique_lock<std::mutex> lock(m_jobsMutex);
    // Returns at once when nothing is active. It must not be called from a slot that runs directly
    // on a worker: that request is counted down only after its signals, so it would wait for
    // itself.
    m_requestsDone.wait(lock, [this]() { return m_activeRequests == 0; });
}

}   // namespace pdf
