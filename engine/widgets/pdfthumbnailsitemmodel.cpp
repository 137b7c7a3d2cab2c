// SPDX-License-Identifier: AGPL-3.0-or-later
// A list model with one thumbnail per page of the document a draw widget proxy shows.
#include "pdfthumbnailsitemmodel.h"

#include "pdfcms.h"
#include "pdfdrawwidget.h"
#include "pdfexecutionpolicy.h"
#include "pdfoptionalcontent.h"
#include "pdfrasterizerpool.h"
#include "pdfrenderer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <list>
#include <map>
#include <set>
#include <unordered_map>

namespace pdf
{

namespace
{

// Drag payload: magic, format version, process id, document identity, pages.
constexpr quint32 DRAG_MAGIC = 0x50545448;   // "PTTH"
constexpr quint32 DRAG_VERSION = 1;

// Rows asked for most recently are drawn first; older requests are the rows
// that have scrolled away meanwhile and are forgotten once the queue is long.
constexpr size_t MAXIMUM_QUEUED_REQUESTS = 160;

constexpr int DEFAULT_THUMBNAIL_SIZE = 100;
constexpr int DEFAULT_CACHE_LIMIT_KB = 65536;

qint64 pixmapBytes(const QPixmap& pixmap)
{
    return qint64(pixmap.width()) * pixmap.height() * qMax(1, pixmap.depth()) / 8;
}

}   // namespace

struct PDFThumbnailsItemModel::Impl
{
    struct CacheEntry
    {
        QPixmap pixmap;
        qint64 bytes = 0;
        QSize imageSize;   // device pixels the thumbnail was drawn at
        // Drawn before the page's appearance changed: still shown (it is the
        // same page), but drawn again when the row is asked for.
        bool stale = false;
        quint64 lastUse = 0;   // key in the use order
    };

    // Stops one thumbnail's drawing (document replaced, model gone).
    struct RenderControl : public PDFOperationControl
    {
        bool isOperationCancelled() const override { return cancelled.load(); }
        std::atomic<bool> cancelled = false;
    };

    struct InFlight
    {
        PDFInteger pageIndex = -1;
        QSize imageSize;
        std::shared_ptr<RenderControl> control;
    };

    PDFThumbnailsItemModel* q = nullptr;
    QPointer<PDFDrawWidgetProxy> proxy;

    // The document as handed to setDocument: its address identifies drags.
    const PDFDocument* documentIdentity = nullptr;
    PDFDocumentPointer documentPointer;
    // The pool renders from this copy, which lives exactly as long as the pool needs.
    PDFDocument document;
    bool hasDocument = false;
    size_t pageCount = 0;
    QPointer<PDFOptionalContentActivity> activity;

    int thumbnailSize = DEFAULT_THUMBNAIL_SIZE;
    int extraItemWidthHint = 0;
    int extraItemHeightHint = 0;
    int cacheLimitKB = DEFAULT_CACHE_LIMIT_KB;

    std::map<PDFInteger, CacheEntry> cache;
    // Use order of the cached thumbnails: stamp of the last time a view asked
    // for the row -> page. A thumbnail drawn in the background counts as used
    // when its row was asked for, so rows asked for later are kept longer.
    std::map<quint64, PDFInteger> lru;
    std::unordered_map<PDFInteger, quint64> lastAsked;
    quint64 useCounter = 0;
    qint64 cacheBytes = 0;
    mutable std::map<QSize, QPixmap, bool (*)(const QSize&, const QSize&)> placeholders{
        [](const QSize& a, const QSize& b) { return std::pair(a.width(), a.height()) < std::pair(b.width(), b.height()); }
    };

    std::list<PDFInteger> queue;   // front = newest request
    std::unordered_map<PDFInteger, std::list<PDFInteger>::iterator> queued;
    std::map<quint64, InFlight> inFlight;
    std::set<PDFInteger> inFlightPages;
    // Pages that could not be drawn (or never fit the cache): not asked again
    // until the document or the rendering changes, so a broken page costs one
    // render and not one per repaint.
    std::set<PDFInteger> failedPages;

    // Thumbnails are drawn once each, straight from the page contents: the
    // pool's one-time rendering keeps no display lists, which would crowd the
    // view's own compiled pages out of the shared cache. That rendering waits
    // for its pages, so each thumbnail waits on a runner thread of our own.
    std::unique_ptr<PDFRasterizerPool> pool;
    QThreadPool runners;
    quint64 nextRequestId = 1;
    quint64 poolGeneration = 0;
    PDFRenderer::Features poolFeatures;
    RendererEngine poolEngine = RendererEngine::Blend2D_Parallel;
    const PDFCMSManager* poolCMS = nullptr;
    QPointer<const PDFCMSManager> watchedCMS;

    qreal devicePixelRatio() const { return qGuiApp ? qMax<qreal>(1.0, qGuiApp->devicePixelRatio()) : 1.0; }

    const PDFPage* getPage(PDFInteger pageIndex) const
    {
        if (!hasDocument || pageIndex < 0)
        {
            return nullptr;
        }
        return document.getCatalog()->getPage(size_t(pageIndex));
    }

    // Logical size of the thumbnail: the page as it prints (its own rotation),
    // its longest edge the thumbnails size.
    QSize getThumbnailSize(PDFInteger pageIndex) const
    {
        const PDFPage* page = getPage(pageIndex);
        const int size = qMax(1, thumbnailSize);
        if (!page)
        {
            return QSize(size, size);
        }
        const QSizeF pageSize = page->getRotatedMediaBox().size();
        const double width = qAbs(pageSize.width());
        const double height = qAbs(pageSize.height());
        if (width <= 0.0 || height <= 0.0 || !std::isfinite(width) || !std::isfinite(height))
        {
            return QSize(size, size);
        }
        if (width >= height)
        {
            return QSize(size, qMax(1, qRound(size * height / width)));
        }
        return QSize(qMax(1, qRound(size * width / height)), size);
    }

    QSize getImageSize(PDFInteger pageIndex) const
    {
        return (QSizeF(getThumbnailSize(pageIndex)) * devicePixelRatio()).toSize().expandedTo(QSize(1, 1));
    }

    QPixmap getPlaceholder(QSize logicalSize) const
    {
        auto it = placeholders.find(logicalSize);
        if (it != placeholders.end())
        {
            return it->second;
        }
        const qreal dpr = devicePixelRatio();
        QPixmap pixmap((QSizeF(logicalSize) * dpr).toSize().expandedTo(QSize(1, 1)));
        pixmap.setDevicePixelRatio(dpr);
        // A blank sheet: pages stay white in the dark theme too.
        pixmap.fill(Qt::white);
        {
            QPainter painter(&pixmap);
            painter.setPen(QPen(QColor(160, 160, 160), 0));
            painter.drawRect(QRectF(0, 0, logicalSize.width() - 1.0 / dpr, logicalSize.height() - 1.0 / dpr));
        }
        if (placeholders.size() > 64)
        {
            placeholders.clear();
        }
        placeholders.emplace(logicalSize, pixmap);
        return pixmap;
    }

    // Thumbnails keep the look of the printed page: no colour modes (inverted
    // colours of the dark theme, grey, high contrast) and no debugging marks.
    static PDFRenderer::Features thumbnailFeatures(PDFRenderer::Features features)
    {
        features &= ~PDFRenderer::Features(PDFRenderer::ColorModeMask);
        features &= ~PDFRenderer::Features(PDFRenderer::DisplayTimes | PDFRenderer::DebugTextBlocks | PDFRenderer::DebugTextLines);
        return features;
    }

    PDFRenderer::Features currentFeatures() const
    {
        return thumbnailFeatures(proxy ? proxy->getFeatures() : PDFRenderer::getDefaultFeatures());
    }

    void touch(PDFInteger pageIndex, CacheEntry& entry, quint64 stamp)
    {
        lru.erase(entry.lastUse);
        entry.lastUse = stamp;
        lru[stamp] = pageIndex;
    }

    void removeEntry(std::map<PDFInteger, CacheEntry>::iterator it)
    {
        cacheBytes -= it->second.bytes;
        lru.erase(it->second.lastUse);
        cache.erase(it);
    }

    void clearCache()
    {
        cache.clear();
        lru.clear();
        cacheBytes = 0;
    }

    qint64 cacheLimitBytes() const { return qint64(qMax(0, cacheLimitKB)) * 1024; }

    // Drops least recently used thumbnails until the cache fits its limit.
    void trimCache()
    {
        const qint64 limit = cacheLimitBytes();
        while (cacheBytes > limit && !lru.empty())
        {
            removeEntry(cache.find(lru.begin()->second));
        }
    }

    // Cancels the thumbnails being drawn and waits for their runners, so that
    // the pool and the document copy may go.
    void stopPool()
    {
        for (auto& [requestId, request] : inFlight)
        {
            request.control->cancelled = true;
        }
        runners.waitForDone();
        inFlight.clear();
        inFlightPages.clear();
        pool.reset();
        ++poolGeneration;
    }

    void clearRequests()
    {
        queue.clear();
        queued.clear();
    }

    // A new pool for the current document and rendering settings; whatever the
    // old one was still drawing is dropped with it.
    void resetPool()
    {
        stopPool();
        poolFeatures = currentFeatures();
        poolEngine = proxy ? proxy->getRendererEngine() : RendererEngine::Blend2D_Parallel;
        poolCMS = proxy ? proxy->getCMSManager() : nullptr;
        watchCMS();
        if (!hasDocument || pageCount == 0)
        {
            return;
        }
        // The view's own pool draws the pages; thumbnails get a share of the
        // cores so that scrolling the document stays fluid.
        const int threads = qBound(1, PDFRasterizerPool::getDefaultRasterizerCount() / 2, 4);
        const PDFMeshQualitySettings meshQuality = proxy ? proxy->getMeshQualitySettings() : PDFMeshQualitySettings();
        pool = std::make_unique<PDFRasterizerPool>(&document, nullptr, poolCMS, activity.data(), poolFeatures, meshQuality, threads, poolEngine);
        runners.setMaxThreadCount(threads);
    }

    void watchCMS()
    {
        if (watchedCMS == poolCMS)
        {
            return;
        }
        if (watchedCMS)
        {
            QObject::disconnect(watchedCMS.data(), nullptr, q, nullptr);
        }
        watchedCMS = poolCMS;
        if (poolCMS)
        {
            QObject::connect(poolCMS, &PDFCMSManager::colorManagementSystemChanged, q, [this]() { renderingChanged(); });
        }
    }

    void watchActivity(PDFOptionalContentActivity* newActivity)
    {
        if (activity == newActivity)
        {
            return;
        }
        if (activity)
        {
            QObject::disconnect(activity.data(), nullptr, q, nullptr);
        }
        activity = newActivity;
        if (activity)
        {
            QObject::connect(activity.data(), &PDFOptionalContentActivity::optionalContentActivityChanged, q, [this]() { renderingChanged(); });
        }
    }

    // Layers, colour management or renderer settings changed: every thumbnail
    // is drawn again; the old ones show meanwhile (they are of the same pages).
    void renderingChanged()
    {
        for (auto& [pageIndex, entry] : cache)
        {
            entry.stale = true;
        }
        failedPages.clear();
        queue.clear();
        queued.clear();
        resetPool();
        if (pageCount > 0)
        {
            emit q->dataChanged(q->index(0, 0), q->index(int(pageCount) - 1, 0), { Qt::DecorationRole });
        }
    }

    // The proxy signals its repaints; a changed renderer setting shows there first.
    void checkRenderingSettings()
    {
        if (!proxy || !hasDocument)
        {
            return;
        }
        if (currentFeatures() != poolFeatures || proxy->getRendererEngine() != poolEngine || proxy->getCMSManager() != poolCMS)
        {
            renderingChanged();
        }
    }

    void requestThumbnail(PDFInteger pageIndex)
    {
        if (inFlightPages.count(pageIndex) || failedPages.count(pageIndex))
        {
            return;
        }
        auto it = queued.find(pageIndex);
        if (it != queued.end())
        {
            queue.splice(queue.begin(), queue, it->second);
        }
        else
        {
            queue.push_front(pageIndex);
            queued[pageIndex] = queue.begin();
            while (queue.size() > MAXIMUM_QUEUED_REQUESTS)
            {
                queued.erase(queue.back());
                queue.pop_back();
            }
        }
        dispatch();
    }

    // Only a few requests go to the pool at a time, so that the newest rows
    // (the ones on screen) never wait behind a long list of older ones.
    void dispatch()
    {
        if (!pool)
        {
            if (!hasDocument || pageCount == 0)
            {
                return;
            }
            resetPool();
            if (!pool)
            {
                return;
            }
        }
        const size_t maximumInFlight = size_t(pool->getRasterizerCount()) + 1;
        while (inFlight.size() < maximumInFlight && !queue.empty())
        {
            const PDFInteger pageIndex = queue.front();
            queued.erase(pageIndex);
            queue.pop_front();
            const PDFPage* page = getPage(pageIndex);
            if (!page)
            {
                continue;
            }
            const QSize imageSize = getImageSize(pageIndex);
            const quint64 requestId = nextRequestId++;
            auto control = std::make_shared<RenderControl>();
            inFlight[requestId] = InFlight{ pageIndex, imageSize, control };
            inFlightPages.insert(pageIndex);
            PDFRasterizerPool* renderPool = pool.get();
            const quint64 generation = poolGeneration;
            // The runner only touches the pool; stopPool waits for it before the pool goes.
            runners.start([this, renderPool, generation, requestId, pageIndex, imageSize, control]() {
                QImage image;
                if (!control->cancelled.load())
                {
                    renderPool->render({ pageIndex }, [imageSize](const PDFPage*) { return imageSize; },
                                       [&image](PDFInteger, QImage rendered) { image = std::move(rendered); }, nullptr, control.get());
                }
                const bool cancelled = control->cancelled.load();
                QMetaObject::invokeMethod(
                    q,
                    [this, generation, requestId, pageIndex, image = std::move(image), cancelled]() mutable {
                        if (cancelled)
                        {
                            onCancelled(generation, requestId);
                        }
                        else
                        {
                            onRendered(generation, requestId, pageIndex, std::move(image));
                        }
                    },
                    Qt::QueuedConnection);
            });
        }
    }

    void onRendered(quint64 generation, quint64 requestId, PDFInteger pageIndex, QImage image)
    {
        if (generation != poolGeneration)
        {
            return;
        }
        auto it = inFlight.find(requestId);
        if (it == inFlight.end())
        {
            return;
        }
        const QSize requestedSize = it->second.imageSize;
        inFlight.erase(it);
        inFlightPages.erase(pageIndex);

        if (!getPage(pageIndex))
        {
            dispatch();
            return;
        }
        if (requestedSize != getImageSize(pageIndex))
        {
            // The thumbnails size changed while this one was drawn.
            dispatch();
            return;
        }
        if (image.isNull())
        {
            failedPages.insert(pageIndex);
            dispatch();
            return;
        }

        QPixmap pixmap = QPixmap::fromImage(std::move(image));
        pixmap.setDevicePixelRatio(devicePixelRatio());
        const qint64 bytes = pixmapBytes(pixmap);
        auto existing = cache.find(pageIndex);
        if (existing != cache.end())
        {
            removeEntry(existing);
        }
        if (bytes > cacheLimitBytes())
        {
            // Not even this one thumbnail fits the limit: keep none rather than
            // drawing it again on every repaint.
            failedPages.insert(pageIndex);
            dispatch();
            return;
        }
        auto asked = lastAsked.find(pageIndex);
        CacheEntry entry;
        entry.pixmap = std::move(pixmap);
        entry.bytes = bytes;
        entry.imageSize = requestedSize;
        entry.lastUse = asked != lastAsked.end() ? asked->second : ++useCounter;
        lru[entry.lastUse] = pageIndex;
        cache.emplace(pageIndex, std::move(entry));
        cacheBytes += bytes;
        trimCache();

        // A thumbnail older in use than everything cached is dropped at once;
        // its row shows no change then.
        if (cache.count(pageIndex))
        {
            emit q->dataChanged(q->index(int(pageIndex), 0), q->index(int(pageIndex), 0), { Qt::DecorationRole });
        }
        dispatch();
    }

    void onCancelled(quint64 generation, quint64 requestId)
    {
        if (generation != poolGeneration)
        {
            return;
        }
        auto it = inFlight.find(requestId);
        if (it != inFlight.end())
        {
            inFlightPages.erase(it->second.pageIndex);
            inFlight.erase(it);
        }
        dispatch();
    }

    QVariant getDecoration(PDFInteger pageIndex)
    {
        const QSize imageSize = getImageSize(pageIndex);
        const quint64 stamp = ++useCounter;
        lastAsked[pageIndex] = stamp;
        auto it = cache.find(pageIndex);
        if (it != cache.end() && it->second.imageSize == imageSize)
        {
            touch(pageIndex, it->second, stamp);
            if (it->second.stale)
            {
                requestThumbnail(pageIndex);
            }
            return it->second.pixmap;
        }
        if (it != cache.end())
        {
            // Drawn for another thumbnails size.
            removeEntry(it);
        }
        requestThumbnail(pageIndex);
        return getPlaceholder(getThumbnailSize(pageIndex));
    }

    // Whether a thumbnail of the old page can stand for the new page: the same
    // page object with the same entries, and the very same (shared) contents,
    // resources and annotations. Page operations rewrite the page dictionaries
    // (new parent, inherited attributes moved into the page) but share every
    // object they do not touch, so this holds for the pages they keep; any
    // doubt means drawing the page again.
    static bool isSamePage(const PDFDocument& oldDocument, const PDFPage& oldPage, const PDFDocument& newDocument, const PDFPage& newPage)
    {
        if (!(oldPage == newPage) || !oldPage.getPageReference().isValid())
        {
            return false;
        }
        const PDFObjectStorage& oldStorage = oldDocument.getStorage();
        const PDFObjectStorage& newStorage = newDocument.getStorage();
        auto sameReferenced = [&](const PDFObject& object) {
            if (!object.isReference())
            {
                return true;   // direct objects were compared by value
            }
            const PDFObject& oldObject = oldStorage.getObject(object.getReference());
            const PDFObject& newObject = newStorage.getObject(object.getReference());
            return oldObject.isSharedWith(newObject) || (oldObject.isNull() && newObject.isNull());
        };
        auto sameItems = [&](const PDFObject& object) {
            const PDFObject& resolved = newStorage.getObject(object);
            if (const PDFArray* array = resolved.getArray())
            {
                return std::all_of(array->begin(), array->end(), sameReferenced);
            }
            if (const PDFDictionary* dictionary = newStorage.getDictionaryFromObject(resolved))
            {
                return std::all_of(dictionary->begin(), dictionary->end(), [&](const PDFDictionary::Entry& entry) { return sameReferenced(entry.second); });
            }
            return true;
        };

        const PDFObject pageObject = PDFObject::createReference(newPage.getPageReference());
        if (!sameReferenced(pageObject))
        {
            // The dictionary was rewritten: its entries must still be equal,
            // apart from the parent and what the parsed page already compared.
            const PDFDictionary* oldDictionary = oldStorage.getDictionaryFromObject(pageObject);
            const PDFDictionary* newDictionary = newStorage.getDictionaryFromObject(pageObject);
            if (!oldDictionary || !newDictionary)
            {
                return false;
            }
            auto isCompared = [](const PDFInplaceOrMemoryString& key) {
                for (const char* name : { "Parent", "Resources", "MediaBox", "CropBox", "Rotate", "Type" })
                {
                    if (key == name)
                    {
                        return false;
                    }
                }
                return true;
            };
            size_t oldCount = 0;
            for (const PDFDictionary::Entry& entry : *oldDictionary)
            {
                oldCount += isCompared(entry.first) ? 1 : 0;
            }
            size_t newCount = 0;
            for (const PDFDictionary::Entry& entry : *newDictionary)
            {
                if (!isCompared(entry.first))
                {
                    continue;
                }
                ++newCount;
                if (!oldDictionary->hasKey(entry.first.getString()) || !(oldDictionary->get(entry.first) == entry.second))
                {
                    return false;
                }
            }
            if (oldCount != newCount)
            {
                return false;
            }
        }

        if (!sameReferenced(newPage.getContents()) || !sameItems(newPage.getContents()))
        {
            return false;
        }
        // Resources: the dictionary and each of its category dictionaries
        // (fonts, images...) with the objects they name.
        if (!sameReferenced(newPage.getResources()))
        {
            return false;
        }
        if (const PDFDictionary* resources = newStorage.getDictionaryFromObject(newPage.getResources()))
        {
            for (const PDFDictionary::Entry& category : *resources)
            {
                if (!sameReferenced(category.second) || !sameItems(category.second))
                {
                    return false;
                }
            }
        }
        for (const PDFObjectReference& annotation : newPage.getAnnotations())
        {
            if (!sameReferenced(PDFObject::createReference(annotation)))
            {
                return false;
            }
        }
        return true;
    }
};

PDFThumbnailsItemModel::PDFThumbnailsItemModel(PDFDrawWidgetProxy* proxy, QObject* parent)
    : QAbstractItemModel(parent), m_impl(std::make_unique<Impl>())
{
    m_impl->q = this;
    m_impl->proxy = proxy;
    m_impl->poolFeatures = m_impl->currentFeatures();
    if (proxy)
    {
        connect(proxy, &PDFDrawWidgetProxy::repaintNeeded, this, [this]() { m_impl->checkRenderingSettings(); });
    }
}

PDFThumbnailsItemModel::~PDFThumbnailsItemModel()
{
    // The pool's workers read the document copy; they stop before it goes.
    m_impl->stopPool();
}

void PDFThumbnailsItemModel::setDocument(const PDFModifiedDocument& document)
{
    Impl* d = m_impl.get();
    const PDFDocument* newDocument = document.getDocument();
    const size_t newPageCount = newDocument ? newDocument->getCatalog()->getPageCount() : 0;
    const bool hadDocument = d->hasDocument;
    // A different page count can only be shown as a new list of rows.
    const bool reset = document.hasReset() || !hadDocument || !newDocument || newPageCount != d->pageCount;
    const bool keepThumbnails = hadDocument && newDocument && (!document.hasReset() || document.hasPreserveView());
    const bool appearanceChanged = document.hasFlag(PDFModifiedDocument::PageContents) || document.hasFlag(PDFModifiedDocument::Annotation) ||
                                   document.hasFlag(PDFModifiedDocument::FormField);

    if (reset)
    {
        beginResetModel();
    }

    // Stop the pool first: it reads the document that is replaced now.
    d->stopPool();
    d->clearRequests();
    d->failedPages.clear();
    d->lastAsked.clear();

    const PDFDocument oldDocument = d->document;
    std::map<PDFInteger, Impl::CacheEntry> oldCache;
    oldCache.swap(d->cache);
    d->clearCache();

    d->documentIdentity = newDocument;
    d->documentPointer = document.getDocumentPointer();
    d->hasDocument = newDocument != nullptr;
    d->document = newDocument ? *newDocument : PDFDocument();
    d->pageCount = newPageCount;
    // Another layer state object may show other layers: same pages, drawn again.
    const bool activityChanged = d->activity.data() != document.getOptionalContentActivity();
    d->watchActivity(document.getOptionalContentActivity());

    if (keepThumbnails && !oldCache.empty())
    {
        // Old page reference -> old page index, to find where a page went.
        std::map<PDFObjectReference, PDFInteger> oldIndices;
        const std::vector<PDFPage>& oldPages = oldDocument.getCatalog()->getPages();
        for (size_t i = 0; i < oldPages.size(); ++i)
        {
            const PDFObjectReference reference = oldPages[i].getPageReference();
            if (reference.isValid())
            {
                oldIndices.emplace(reference, PDFInteger(i));
            }
        }
        const std::vector<PDFPage>& newPages = d->document.getCatalog()->getPages();
        std::set<PDFInteger> taken;
        for (size_t i = 0; i < newPages.size(); ++i)
        {
            const PDFObjectReference reference = newPages[i].getPageReference();
            auto found = oldIndices.find(reference);
            if (!reference.isValid() || found == oldIndices.end() || taken.count(found->second))
            {
                continue;
            }
            auto entry = oldCache.find(found->second);
            if (entry == oldCache.end() || !Impl::isSamePage(oldDocument, oldPages[size_t(found->second)], d->document, newPages[i]))
            {
                continue;
            }
            // A page copied twice shares its objects; only one row keeps the old picture.
            taken.insert(found->second);
            Impl::CacheEntry moved = std::move(entry->second);
            moved.stale = moved.stale || appearanceChanged || activityChanged;
            d->lru[moved.lastUse] = PDFInteger(i);
            d->cacheBytes += moved.bytes;
            d->cache.emplace(PDFInteger(i), std::move(moved));
        }
        d->trimCache();
    }
    oldCache.clear();

    d->resetPool();

    if (reset)
    {
        endResetModel();
    }
    else if (d->pageCount > 0)
    {
        emit dataChanged(index(0, 0), index(int(d->pageCount) - 1, 0), { Qt::DecorationRole, Qt::SizeHintRole });
    }
}

const PDFDocument* PDFThumbnailsItemModel::getDocument() const
{
    return m_impl->documentIdentity;
}

bool PDFThumbnailsItemModel::isEmpty() const
{
    return !m_impl->hasDocument || m_impl->pageCount == 0;
}

void PDFThumbnailsItemModel::setThumbnailsSize(int size)
{
    size = qMax(1, size);
    if (m_impl->thumbnailSize == size)
    {
        return;
    }
    emit layoutAboutToBeChanged();
    m_impl->thumbnailSize = size;
    // Thumbnails of the old size are dropped when their rows are asked for;
    // the old requests would only bring pictures of the wrong size.
    m_impl->queue.clear();
    m_impl->queued.clear();
    m_impl->placeholders.clear();
    m_impl->failedPages.clear();
    emit layoutChanged();
}

int PDFThumbnailsItemModel::getThumbnailsSize() const
{
    return m_impl->thumbnailSize;
}

void PDFThumbnailsItemModel::setExtraItemWidthHint(int extraItemWidthHint)
{
    if (m_impl->extraItemWidthHint == extraItemWidthHint)
    {
        return;
    }
    emit layoutAboutToBeChanged();
    m_impl->extraItemWidthHint = extraItemWidthHint;
    emit layoutChanged();
}

void PDFThumbnailsItemModel::setExtraItemHeightHint(int extraItemHeightHint)
{
    if (m_impl->extraItemHeightHint == extraItemHeightHint)
    {
        return;
    }
    emit layoutAboutToBeChanged();
    m_impl->extraItemHeightHint = extraItemHeightHint;
    emit layoutChanged();
}

void PDFThumbnailsItemModel::setCacheLimit(int kilobytes)
{
    m_impl->cacheLimitKB = qMax(0, kilobytes);
    m_impl->failedPages.clear();
    m_impl->trimCache();
}

int PDFThumbnailsItemModel::getCacheLimit() const
{
    return m_impl->cacheLimitKB;
}

qint64 PDFThumbnailsItemModel::getCacheSize() const
{
    return m_impl->cacheBytes;
}

PDFInteger PDFThumbnailsItemModel::getPageIndex(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || index.row() < 0 || size_t(index.row()) >= m_impl->pageCount)
    {
        return -1;
    }
    return index.row();
}

QString PDFThumbnailsItemModel::getMimeType()
{
    return QStringLiteral("application/x-pdftarn-page-thumbnails");
}

// A drag names its document by the address of the document object in this
// process (and the process id, so that another running copy of the program
// never matches by chance). Another tab, even one showing the same file, has
// its own document object. Page operations replace the document only after
// the drop was handled, so a drag of the old document is never still going
// when a new document takes the same address.
QMimeData* PDFThumbnailsItemModel::mimeData(const QModelIndexList& indexes) const
{
    std::vector<PDFInteger> pages;
    for (const QModelIndex& index : indexes)
    {
        const PDFInteger pageIndex = getPageIndex(index);
        if (pageIndex >= 0)
        {
            pages.push_back(pageIndex);
        }
    }
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    if (pages.empty() || !m_impl->documentIdentity)
    {
        return nullptr;
    }

    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_6_0);
        stream << DRAG_MAGIC << DRAG_VERSION << qint64(QCoreApplication::applicationPid()) << quint64(quintptr(m_impl->documentIdentity))
               << quint32(pages.size());
        for (PDFInteger pageIndex : pages)
        {
            stream << qint64(pageIndex);
        }
    }
    QMimeData* mimeData = new QMimeData();
    mimeData->setData(getMimeType(), bytes);
    return mimeData;
}

std::vector<PDFInteger> PDFThumbnailsItemModel::getDraggedPages(const QMimeData* mimeData, const PDFDocument* document)
{
    if (!mimeData || !document || !mimeData->hasFormat(getMimeType()))
    {
        return {};
    }
    const QByteArray bytes = mimeData->data(getMimeType());
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint32 version = 0;
    qint64 processId = 0;
    quint64 identity = 0;
    quint32 count = 0;
    stream >> magic >> version >> processId >> identity >> count;
    if (stream.status() != QDataStream::Ok || magic != DRAG_MAGIC || version != DRAG_VERSION ||
        processId != qint64(QCoreApplication::applicationPid()) || identity != quint64(quintptr(document)))
    {
        return {};
    }
    const size_t pageCount = document->getCatalog()->getPageCount();
    // Each page takes 8 bytes; a count beyond what the data holds is garbage.
    if (count == 0 || count > pageCount || qint64(count) * 8 > bytes.size())
    {
        return {};
    }
    std::vector<PDFInteger> pages;
    pages.reserve(count);
    for (quint32 i = 0; i < count; ++i)
    {
        qint64 pageIndex = -1;
        stream >> pageIndex;
        if (stream.status() != QDataStream::Ok || pageIndex < 0 || quint64(pageIndex) >= pageCount)
        {
            return {};
        }
        pages.push_back(pageIndex);
    }
    if (!stream.atEnd())
    {
        return {};
    }
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

QModelIndex PDFThumbnailsItemModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || column != 0 || row < 0 || size_t(row) >= m_impl->pageCount)
    {
        return QModelIndex();
    }
    return createIndex(row, column);
}

QModelIndex PDFThumbnailsItemModel::parent(const QModelIndex& child) const
{
    Q_UNUSED(child);
    return QModelIndex();
}

int PDFThumbnailsItemModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
    {
        return 0;
    }
    return int(qMin<size_t>(m_impl->pageCount, size_t(std::numeric_limits<int>::max())));
}

int PDFThumbnailsItemModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant PDFThumbnailsItemModel::data(const QModelIndex& index, int role) const
{
    const PDFInteger pageIndex = getPageIndex(index);
    if (pageIndex < 0)
    {
        return QVariant();
    }
    switch (role)
    {
        case Qt::DisplayRole:
            return QString::number(pageIndex + 1);
        case Qt::DecorationRole:
            return m_impl->getDecoration(pageIndex);
        case Qt::SizeHintRole:
        {
            const QSize size = m_impl->getThumbnailSize(pageIndex);
            return QSize(size.width() + m_impl->extraItemWidthHint, size.height() + m_impl->extraItemHeightHint);
        }
        default:
            break;
    }
    return QVariant();
}

Qt::ItemFlags PDFThumbnailsItemModel::flags(const QModelIndex& index) const
{
    if (getPageIndex(index) < 0)
    {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList PDFThumbnailsItemModel::mimeTypes() const
{
    return { getMimeType() };
}

Qt::DropActions PDFThumbnailsItemModel::supportedDragActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions PDFThumbnailsItemModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

}   // namespace pdf
