// SPDX-License-Identifier: AGPL-3.0-or-later
// Renders pages to images on worker threads of its own, in parallel; each
// worker renders through a MuPDF context lent to it for the page (see
// pdfrenderer.h).
#pragma once

#include "pdfrenderer.h"
#include "pdfcms.h"

#include <QtCore/QObject>
#include <QtCore/QThreadPool>

#include <condition_variable>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace pdf
{

class PDFCMSManager;
class PDFOperationControl;
class PDFProgress;

// What an image of a view cost, in nanoseconds (-1: not measured): compiling
// the page's display list (when it was compiled, possibly for an earlier
// image) and drawing the list into the image.
struct PDFRenderTimes
{
    qint64 compileTime = -1;
    qint64 drawTime = -1;
};

class VANTORCORE_EXPORT PDFRasterizerPool : public QObject
{
    Q_OBJECT

public:
    // Size of the image for a page (callers usually scale its rotated media box).
    using PageImageSizeGetter = std::function<QSize(const PDFPage*)>;
    // Receives a rendered page; called on a pool thread.
    using ProcessImageMethod = std::function<void(PDFInteger, QImage)>;

    // The document (and the activity, when given) must outlive the pool. The
    // optional-content states and the colour settings are taken now.
    PDFRasterizerPool(const PDFDocument* document, const PDFFontCache* fontCache, const PDFCMSManager* cmsManager,
                      const PDFOptionalContentActivity* optionalContentActivity, PDFRenderer::Features features,
                      const PDFMeshQualitySettings& meshQualitySettings, int rasterizerCount, RendererEngine rendererEngine,
                      QObject* parent = nullptr);
    // Cancels what is still queued or running and waits for the workers.
    ~PDFRasterizerPool() override;

    static int getDefaultRasterizerCount();
    int getRasterizerCount() const;

    // Renders every page and hands each image to processImage (on pool
    // threads); returns when all are done. Pages are drawn straight from
    // their content (no display lists are kept for a one-time render). Problems go to renderError. A
    // cancelled control stops the remaining pages. progress and control may be null.
    void render(const std::vector<PDFInteger>& pageIndices, const PageImageSizeGetter& imageSizeGetter,
                const ProcessImageMethod& processImage, PDFProgress* progress, const PDFOperationControl* operationControl);

    // Asynchronous rendering for views: the image of the page through the
    // matrix arrives in pageRendered (emitted from a pool thread). The
    // worker keeps the page's display list, so a new zoom redraws it fast. Returns the
    // request's id. Higher priorities start first.
    quint64 requestRender(PDFInteger pageIndex, QSize imageSize, const QTransform& pagePointToDevicePointMatrix, int priority = 0,
                          bool transparentBackground = false);
    // The image of a request that has finished, taken before its pageRendered
    // is handled (which then carries the same image). A few recent results
    // are kept for this; false when the request's is not among them.
    bool takeFinished(quint64 requestId, QImage* image, QList<PDFRenderError>* errors, PDFRenderTimes* times = nullptr);
    // Stops a request: not started yet, it never starts; running, MuPDF stops
    // at its next check and no image is delivered.
    void cancel(quint64 requestId);
    void cancelAll();
    // Blocks until every queued request ran or was cancelled. The workers stay
    // (with their compiled pages).
    void waitForFinished();

signals:
    void renderError(pdf::PDFInteger pageIndex, pdf::PDFRenderError error);
    void pageRendered(quint64 requestId, pdf::PDFInteger pageIndex, QImage image, QList<pdf::PDFRenderError> errors, pdf::PDFRenderTimes times);
    void requestCancelled(quint64 requestId, pdf::PDFInteger pageIndex);

private:
    struct Shared;
    struct Job;

    QImage renderOne(PDFInteger pageIndex, QSize imageSize, const QTransform& matrix, bool transparent, bool cacheDisplayList,
                     const PDFRenderCancelToken* token, QList<PDFRenderError>* errors, PDFRenderTimes* times = nullptr) const;

    const PDFDocument* m_document = nullptr;
    PDFRenderer::Features m_features;
    RendererEngine m_rendererEngine = RendererEngine::Blend2D_Parallel;
    std::shared_ptr<Shared> m_shared;
    QThreadPool m_threadPool;
    // Standard (pthread) primitives, which the thread sanitizer follows
    // through the wait of waitForFinished.
    std::mutex m_jobsMutex;
    std::map<quint64, std::shared_ptr<Job>> m_jobs;
    struct Finished
    {
        quint64 id = 0;
        QImage image;
        QList<PDFRenderError> errors;
        PDFRenderTimes times;
    };
    std::deque<Finished> m_finished;  // newest last
    int m_activeRequests = 0;
    std::condition_variable m_requestsDone;
    quint64 m_nextRequestId = 1;
};

}   // namespace pdf
