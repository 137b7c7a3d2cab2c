// SPDX-License-Identifier: AGPL-3.0-or-later
// The PDF view: layout, navigation, rendering requests and painting of the pages.
#include "pdfdrawwidget.h"

#include "pdfwidgetannotation.h"
#include "pdfwidgettool.h"
#include "pdfwidgetutils.h"

#include "pdfcms.h"
#include "pdfoptionalcontent.h"
#include "pdfrasterizerpool.h"

#include <QtCore/QLocale>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <cmath>

namespace pdf
{

namespace
{

// Above this many device pixels a page is rendered only around the view.
constexpr qint64 maximumFullPagePixels = 8ll * 1024 * 1024;
// Pages on either side of the shown ones whose requests survive a view change.
constexpr PDFInteger keptRequestDistance = 2;

// Shows the pages of a document in a scrolling view. The proxy lays the pages out as pixel
// rectangles in blocks, keeps block, offsets, zoom and rotation, requests page images from a
// rasterizer pool and paints them. A view change ends in afterViewChange(), which updates scroll
// bars and requests and asks for a repaint. The draw widget offers input to the registered
// interfaces first and turns the rest into calls of the proxy; the outer widget joins both with
// scroll bars and managers. A generation counter marks images and requests, so results for older
// settings are dropped.
PageRotation addRotation(PageRotation a, PageRotation b)
{
    return PageRotation((int(a) + int(b)) % 4);
}

}   // namespace

// Proxies alive on the GUI thread, so that draw interfaces can leave them when destroyed.
static std::vector<PDFDrawWidgetProxy*>& liveProxies()
{
    // A function-local static is built on first use, so the list exists before a proxy enters
    // itself, whatever the order in which static objects are set up.
    static std::vector<PDFDrawWidgetProxy*> proxies;
    return proxies;
}

// ---------------------------------------------------------------------------
// Interfaces: defaults do nothing and leave events unaccepted.

IDocumentDrawInterface::~IDocumentDrawInterface()
{
    // Every live proxy is asked, since the interface does not know where it was registered; a
    // proxy that does not hold it ignores the call. Only the address is compared, which is fine
    // while the object is being destroyed.
    for (PDFDrawWidgetProxy* proxy : liveProxies())
    {
        proxy->unregisterDrawInterface(this);
    }
}

void IDocumentDrawInterface::drawPage(QPainter*, PDFInteger, const PDFPrecompiledPage*, PDFTextLayoutGetter&, const QTransform&,
                                      const PDFColorConvertor&, QList<PDFRenderError>&) const
{
}

void IDocumentDrawInterface::drawPostRendering(QPainter*, QRect) const { }

QString IDocumentDrawInterface::getDrawInterfaceName() const
{
    return QString();
}

// An ignored event tells dispatch() to ask the next interface, so an implementation overrides just
// the events it wants. The same holds for the handlers below.
void IDrawWidgetInputInterface::shortcutOverrideEvent(QWidget*, QKeyEvent* event) { event->ignore(); }
void IDrawWidgetInputInterface::keyPressEvent(QWidget*, QKeyEvent* event) { event->ignore(); }
void IDrawWidgetInputInterface::keyReleaseEvent(QWidget*, QKeyEvent* event) { event->ignore(); }
void IDrawWidgetInputInterface::mousePressEvent(QWidget*, QMouseEvent* event) { event->ignore(); }
void IDrawWidgetInputInterface::mouseDoubleClickEvent(QWidget*, QMouseEvent* event) { event->ignore(); }
void IDrawWidgetInputInterface::mouseReleaseEvent(QWidget*, QMouseEvent* event) { event->ignore(); }
void IDrawWidgetInputInterface::mouseMoveEvent(QWidget*, QMouseEvent* event) { event->ignore(); }
void IDrawWidgetInputInterface::wheelEvent(QWidget*, QWheelEvent* event) { event->ignore(); }
// No value leaves the cursor to the next interface in updateCursor(); an empty tooltip does the
// same in PDFDrawWidget::event().
std::optional<QCursor> IDrawWidgetInputInterface::getCursor() const { return std::nullopt; }
QString IDrawWidgetInputInterface::getTooltip() const { return QString(); }

// ---------------------------------------------------------------------------
// Proxy

PDFDrawWidgetProxy::PDFDrawWidgetProxy(QObject* parent) : QObject(parent)
{
    liveProxies().push_back(this);
    // Queued signals need registered argument types, and this one is written both with and without
    // its namespace, hence two names.
    qRegisterMetaType<pdf::PDFInteger>("pdf::PDFInteger");
    qRegisterMetaType<pdf::PDFInteger>("PDFInteger");
    qRegisterMetaType<QList<pdf::PDFRenderError>>("QList<pdf::PDFRenderError>");
    m_textLayoutCompiler = new PDFAsynchronousTextLayoutCompiler(this);
    // The draw interfaces are given the text layout when they paint, so a new layout calls for a
    // repaint.
    connect(m_textLayoutCompiler, &PDFAsynchronousTextLayoutCompiler::textLayoutChanged, this, [this]() {
        emit textLayoutChanged();
        emit repaintNeeded();
    });
}

PDFDrawWidgetProxy::~PDFDrawWidgetProxy()
{
    // Leaves the list first: an interface destroyed from here on must not reach a proxy that is
    // going away.
    liveProxies().erase(std::remove(liveProxies().begin(), liveProxies().end(), this), liveProxies().end());
    m_textLayoutCompiler->stop();
    // The pool was given the address of m_document, so it is destroyed here, before the members
    // are.
    m_rasterizer.reset();
}

void PDFDrawWidgetProxy::init(PDFWidget* widget)
{
    m_widget = widget;
    // The draw widget is looked up at each signal and not captured, so a repaint asked for while
    // there is none is simply dropped.
    connect(this, &PDFDrawWidgetProxy::repaintNeeded, widget, [widget]() {
        if (PDFDrawWidget* drawWidget = widget->getDrawWidget())
        {
            drawWidget->update();
        }
    });
}

// Takes over a new or changed document. The order matters: the old pool goes, the document is
// replaced, then a new pool is made and the layout is rebuilt from the new page sizes. The
// generation is raised before that, so results of the old pool still in the event queue are
// ignored. Without a reset the old images stay as placeholders; their generation no longer
// matches, so requestImage() renders the pages anew.
void PDFDrawWidgetProxy::setDocument(const PDFModifiedDocument& document)
{
    // It counts as a reset, too, when there was no document before or there is none now. The view
    // is kept for a change without reset, and for a reset that asks for it.
    const bool reset = document.hasReset() || !m_hasDocument || !document.getDocument();
    const bool keepView = document.hasPreserveView() || !reset;
    // Read before the layout is rebuilt; later it would be worked out from new rectangles and old
    // offsets.
    const PDFInteger currentPage = getCurrentPage();

    if (m_optionalContentActivity)
    {
        // The old activity must not renew a pool that now works on another document.
        disconnect(m_optionalContentActivity, nullptr, this, nullptr);
    }

    // The pool reads the document; it goes before the document does.
    m_rasterizer.reset();
    m_pending.clear();
    m_deferredPrefetch = -1;
    ++m_generation;
    // The preview's image is what the first render of its page will show:
    // it stays until that render arrives, so that the page does not blink.
    std::optional<std::pair<PDFInteger, CachedImage>> previewImage;
    if (m_preview.isValid() && document.getDocument() && m_preview.pageIndex < PDFInteger(document.getDocument()->getCatalog()->getPageCount()))
    {
        auto it = m_images.find(m_preview.pageIndex);
        if (it != m_images.end())
        {
            previewImage.emplace(it->first, it->second);
        }
    }
    m_preview = PDFPreparedPage();
    if (reset)
    {
        m_images.clear();
    }
    // Put back only now, since a reset has just emptied the cache.
    if (previewImage)
    {
        m_images[previewImage->first] = previewImage->second;
    }

    m_documentPointer = document.getDocumentPointer();
    m_hasDocument = document.getDocument() != nullptr;
    m_document = m_hasDocument ? *document.getDocument() : PDFDocument();
    m_optionalContentActivity = document.getOptionalContentActivity();
    if (m_optionalContentActivity)
    {
        // The activity is handed to the pool when it is built and has shaped the cached images, so
        // both are renewed.
        connect(m_optionalContentActivity, &PDFOptionalContentActivity::optionalContentActivityChanged, this, [this]() {
            recreateRasterizer();
            invalidateImages();
        });
        // The activity is not owned; if it is destroyed first, the pointer is cleared so that no
        // later pool is given it.
        connect(m_optionalContentActivity, &QObject::destroyed, this, [this]() { m_optionalContentActivity = nullptr; });
    }

    PDFModifiedDocument layoutDocument = document;
    m_textLayoutCompiler->setDocument(layoutDocument);

    recreateRasterizer();
    rebuildLayout();
    if (keepView && m_hasDocument)
    {
        // A document that has become shorter shows its last page: index 9 in a document cut to 5
        // pages becomes 4.
        goToPage(qMin<PDFInteger>(currentPage, PDFInteger(getPageCount()) - 1));
    }
    else
    {
        m_currentBlock = 0;
        m_horizontalOffset = 0;
        m_verticalOffset = 0;
        afterViewChange();
    }
    emit pageLayoutChanged();
}

const PDFDocument* PDFDrawWidgetProxy::getDocument() const
{
    return m_hasDocument ? &m_document : nullptr;
}

size_t PDFDrawWidgetProxy::getPageCount() const
{
    if (!m_hasDocument)
    {
        // While just a preview is known, its page count shapes the layout, so the scroll range is
        // already that of the whole document.
        return m_preview.isValid() ? size_t(m_preview.pageCount) : 0;
    }
    return m_document.getCatalog()->getPageCount();
}

// Shows one prepared page before its document has arrived. The layout treats all pages as having
// the size of this one, the view goes to the page, and its image enters the cache like any
// rendered one. Once a document is set the call does nothing.
void PDFDrawWidgetProxy::setPreview(const PDFPreparedPage& page)
{
    if (m_hasDocument || !page.isValid())
    {
        return;
    }
    m_preview = page;
    m_images.clear();
    m_currentBlock = 0;
    m_horizontalOffset = 0;
    m_verticalOffset = 0;
    rebuildLayout();
    goToPage(page.pageIndex);

    const QRect rect = getPageRect(page.pageIndex);
    // Images are measured in device pixels: a page 800 pixels wide in the layout needs an image
    // 1600 wide at a ratio of 2.
    const QSize deviceSize = (QSizeF(rect.size()) * devicePixelRatio()).toSize();
    // Drawn ahead at this very size when the view's zoom and rotation stayed as they were.
    const bool drawnAhead = !page.image.isNull() && page.image.size() == deviceSize && page.imageViewRotation == m_rotation;
    QImage image = drawnAhead ? page.image : renderPreview(page, deviceSize, m_rotation);
    // The picture goes into the cache; m_preview must not hold on to a second reference.
    m_preview.image = QImage();
    if (!image.isNull())
    {
        CachedImage& cached = m_images[page.pageIndex];
        cached.image = std::move(image);
        cached.pageSize = deviceSize;
        cached.rotation = m_rotation;
        cached.target = QRect(QPoint(0, 0), deviceSize);
        cached.generation = m_generation;
        cached.lastUse = ++m_useCounter;
    }
    emit pageLayoutChanged();
    emit repaintNeeded();
}

QImage PDFDrawWidgetProxy::renderPreview(const PDFPreparedPage& page, QSize deviceSize, PageRotation viewRotation)
{
    // A page larger than a render request may be stays a blank sheet until its document arrives.
    if (deviceSize.isEmpty() || qint64(deviceSize.width()) * deviceSize.height() > 16ll * 1024 * 1024)
    {
        return QImage();
    }
    // The page's own rotation and the view's add up: a page turned by 90 degrees in a view turned
    // by 270 stands upright.
    const PageRotation rotation = addRotation(page.rotation, viewRotation);
    const QTransform matrix = PDFRenderer::createMediaBoxToDevicePointMatrix(PDFPage::getRotatedBox(page.mediaBox, rotation),
                                                                             QRectF(QPointF(0, 0), QSizeF(deviceSize)), rotation);
    return page.render(deviceSize, matrix);
}

std::function<void(PDFPreparedPage*)> PDFDrawWidgetProxy::createPreviewPainter() const
{
    // The state is copied into the closure and the proxy itself is not captured, so the painter
    // can still run when the proxy has moved on or is gone. It computes the size just as the
    // layout does, because setPreview() uses the image only if device size and view rotation match
    // exactly.
    return [ppp = getPixelsPerPoint(), ratio = devicePixelRatio(), viewRotation = m_rotation](PDFPreparedPage* page) {
        if (!page->isValid())
        {
            return;
        }
        // As setPreview lays it out: every page of the document the size of this one.
        const QSizeF points = PDFPage::getRotatedSize(page->mediaBox.size(), addRotation(page->rotation, viewRotation));
        const QSize pixels = layoutPixelSize(points, ppp, page->pageCount);
        page->image = renderPreview(*page, (QSizeF(pixels) * ratio).toSize(), viewRotation);
        page->imageViewRotation = viewRotation;
    };
}

void PDFDrawWidgetProxy::clearPreview()
{
    if (!m_preview.isValid())
    {
        return;
    }
    m_preview = PDFPreparedPage();
    // With a document present the images belong to it and stay; only the preview record is
    // dropped.
    if (!m_hasDocument)
    {
        m_images.clear();
        rebuildLayout();
        m_currentBlock = 0;
        m_horizontalOffset = 0;
        m_verticalOffset = 0;
        afterViewChange();
        emit pageLayoutChanged();
    }
}

PDFDrawWidget* PDFDrawWidgetProxy::getDrawWidget() const
{
    // Null before init() or without a draw widget; the functions below then fall back to a ratio
    // of 1, 96 dpi and an empty view.
    return m_widget ? m_widget->getDrawWidget() : nullptr;
}

PDFWidgetAnnotationManager* PDFDrawWidgetProxy::getAnnotationManager() const
{
    return m_widget ? m_widget->getAnnotationManager() : nullptr;
}

bool PDFDrawWidgetProxy::isTextLayoutReady() const
{
    return m_textLayoutCompiler->isTextLayoutReady();
}

qreal PDFDrawWidgetProxy::devicePixelRatio() const
{
    PDFDrawWidget* widget = getDrawWidget();
    return widget ? qMax<qreal>(1.0, widget->devicePixelRatioF()) : 1.0;
}

double PDFDrawWidgetProxy::getPixelsPerPoint() const
{
    PDFDrawWidget* widget = getDrawWidget();
    const double dpi = widget && widget->logicalDpiX() > 0 ? widget->logicalDpiX() : 96.0;
    // 72 points make an inch: at 96 dpi and zoom 1.5 a point is 2 pixels, so a page of 612 points
    // is 1224 pixels wide.
    return m_zoom * dpi / 72.0;
}

int PDFDrawWidgetProxy::getMargin() const
{
    return PDFWidgetUtils::scaleDPI_x(getDrawWidget(), 8);
}

int PDFDrawWidgetProxy::getSpacing() const
{
    return getMargin();
}

PageRotation PDFDrawWidgetProxy::totalRotation(const PDFPage* page) const
{
    return addRotation(page->getPageRotation(), m_rotation);
}

QSizeF PDFDrawWidgetProxy::getPageSizeInPoints(PDFInteger pageIndex) const
{
    const PDFPage* page = m_hasDocument ? m_document.getCatalog()->getPage(size_t(pageIndex)) : nullptr;
    if (!page)
    {
        // The pages of a document still being read are taken for the size of the one known.
        return m_preview.isValid() && !m_hasDocument ? PDFPage::getRotatedSize(m_preview.mediaBox.size(), addRotation(m_preview.rotation, m_rotation))
                                                     : QSizeF();
    }
    QSizeF size = page->getMediaBox().size();
    if (size.width() <= 0 || size.height() <= 0 || !std::isfinite(size.width()) || !std::isfinite(size.height()))
    {
        // A page without a usable box is shown as US Letter.
        size = QSizeF(612, 792);
    }
    return PDFPage::getRotatedSize(size, totalRotation(page));
}

bool PDFDrawWidgetProxy::isBlockLayout() const
{
    // These layouts show one row at a time, each row being a block; in the others all rows form a
    // single block.
    return m_pageLayout == PageLayout::SinglePage || m_pageLayout == PageLayout::TwoPagesLeft || m_pageLayout == PageLayout::TwoPagesRight;
}

bool PDFDrawWidgetProxy::isVerticalBlockScrolling() const
{
    // If the block fits the height of the view there is nothing to scroll within it, so vertical
    // steps and the scroll bar turn blocks instead. A page zoomed beyond the view is scrolled by
    // pixels first.
    return isBlockLayout() && getBlockSize(m_currentBlock).height() <= getViewportSize().height();
}

// Up to 1024 pages the limit per side is 2^20 = 1048576 pixels; with 10000 pages it is 2^30 /
// 10000, about 107374. The minimum of 1 keeps a tiny page in the layout and lets zoom() divide by
// its width and height.
QSize PDFDrawWidgetProxy::layoutPixelSize(QSizeF points, double pixelsPerPoint, PDFInteger pageCount)
{
    // Absurd page boxes must not overflow the layout's integer coordinates:
    // all pages together stay below 2^30 pixels in either direction.
    const double maximumDimension = qBound(64.0, double(1 << 30) / double(qMax<PDFInteger>(pageCount, 1)), double(1 << 20));
    return QSize(int(qBound(1.0, std::round(points.width() * pixelsPerPoint), maximumDimension)),
                 int(qBound(1.0, std::round(points.height() * pixelsPerPoint), maximumDimension)));
}

// Computes the rectangle of every page relative to its block. Pages are grouped into rows and rows
// into blocks; then each block is measured and its pages are placed. The offsets are left alone,
// so a caller has to bring them back into range afterwards, by setOffsets() or goToPage().
void PDFDrawWidgetProxy::rebuildLayout()
{
    m_items.clear();
    m_blockSizes.clear();
    m_blockCount = 0;
    const PDFInteger pageCount = PDFInteger(getPageCount());
    if (pageCount == 0)
    {
        return;
    }

    const double ppp = getPixelsPerPoint();
    const int margin = getMargin();
    const int spacing = getSpacing();
    auto pixelSize = [&](PDFInteger pageIndex) { return layoutPixelSize(getPageSizeInPoints(pageIndex), ppp, pageCount); };

    // Rows of (left, right) pages; -1 for an empty slot. A single column uses the left slot.
    const bool twoColumns = m_pageLayout == PageLayout::TwoColumnLeft || m_pageLayout == PageLayout::TwoColumnRight ||
                            m_pageLayout == PageLayout::TwoPagesLeft || m_pageLayout == PageLayout::TwoPagesRight;
    const bool coverRight = m_pageLayout == PageLayout::TwoColumnRight || m_pageLayout == PageLayout::TwoPagesRight;
    std::vector<std::pair<PDFInteger, PDFInteger>> rows;
    if (!twoColumns)
    {
        for (PDFInteger i = 0; i < pageCount; ++i)
        {
            rows.emplace_back(i, -1);
        }
    }
    else
    {
        // Five pages give the rows (0,1), (2,3), (4,-); with the first page on the right they are
        // (-,0), (1,2), (3,4).
        PDFInteger i = 0;
        if (coverRight)
        {
            rows.emplace_back(-1, 0);
            i = 1;
        }
        for (; i < pageCount; i += 2)
        {
            rows.emplace_back(i, i + 1 < pageCount ? i + 1 : -1);
        }
    }

    const bool blocks = isBlockLayout();
    // In a block layout each row opens a block of its own. Otherwise the first block takes all
    // rows, which makes one long strip.
    std::vector<std::vector<size_t>> blockRows;
    for (size_t row = 0; row < rows.size(); ++row)
    {
        if (blocks || blockRows.empty())
        {
            blockRows.emplace_back();
        }
        blockRows.back().push_back(row);
    }

    m_items.resize(size_t(pageCount));
    for (size_t block = 0; block < blockRows.size(); ++block)
    {
        // Both columns get the width of the block's widest page, so the gap between them runs
        // straight down although the pages differ in size.
        int halfWidth = 0;
        int fullWidth = 0;
        for (size_t row : blockRows[block])
        {
            const auto [left, right] = rows[row];
            if (twoColumns)
            {
                if (left >= 0)
                    halfWidth = qMax(halfWidth, pixelSize(left).width());
                if (right >= 0)
                    halfWidth = qMax(halfWidth, pixelSize(right).width());
            }
            else
            {
                fullWidth = qMax(fullWidth, pixelSize(left).width());
            }
        }
        // Two columns of 600 pixels with margin and spacing of 8 give 1200 + 8 + 16 = 1224. The
        // centre is 612, so left pages end at 608 and right ones start at 616.
        const int contentWidth = twoColumns ? 2 * halfWidth + spacing + 2 * margin : fullWidth + 2 * margin;
        const int centre = contentWidth / 2;
        int y = margin;
        for (size_t row : blockRows[block])
        {
            const auto [left, right] = rows[row];
            int rowHeight = 0;
            auto place = [&](PDFInteger pageIndex, int x) {
                const QSize size = pixelSize(pageIndex);
                LayoutItem& item = m_items[size_t(pageIndex)];
                item.block = PDFInteger(block);
                item.pageIndex = pageIndex;
                // The pages of a row share y; getRows() and fitZoom() recognise a row by this
                // equal top.
                item.rect = QRect(QPoint(x, y), size);
                rowHeight = qMax(rowHeight, size.height());
            };
            if (twoColumns)
            {
                if (left >= 0)
                    place(left, centre - spacing / 2 - pixelSize(left).width());
                if (right >= 0)
                    place(right, centre - spacing / 2 + spacing);
            }
            else
            {
                place(left, (contentWidth - pixelSize(left).width()) / 2);
            }
            y += rowHeight + spacing;
        }
        // y already lies one spacing below the last row, and that spacing is exchanged for the
        // bottom margin: two pages of 800 pixels with 8 for both give 1624.
        m_blockSizes.push_back(QSize(contentWidth, y - spacing + margin));
    }
    m_blockCount = PDFInteger(m_blockSizes.size());
    // The former block may be gone, for instance after a change from single pages to one column,
    // which has just block 0.
    m_currentBlock = qBound<PDFInteger>(0, m_currentBlock, m_blockCount - 1);
}

QSize PDFDrawWidgetProxy::getViewportSize() const
{
    PDFDrawWidget* widget = getDrawWidget();
    return widget ? widget->size() : QSize();
}

QSize PDFDrawWidgetProxy::getBlockSize(PDFInteger block) const
{
    // A block out of range gives an invalid size, which makes the scroll ranges computed from it
    // 0.
    return block >= 0 && block < PDFInteger(m_blockSizes.size()) ? m_blockSizes[size_t(block)] : QSize();
}

// Gives the widget position of the block's top left corner. A block narrower than the view is
// centred, so 616 pixels in a view of 1000 start at 192; a wider one is moved left by the offset.
QPoint PDFDrawWidgetProxy::getContentOrigin() const
{
    const QSize viewport = getViewportSize();
    const QSize block = getBlockSize(m_currentBlock);
    const int x = block.width() < viewport.width() ? (viewport.width() - block.width()) / 2 : -m_horizontalOffset;
    int y = -m_verticalOffset;
    if (block.height() < viewport.height())
    {
        // Pages that do not fill the view: centred when turned page by page, on top when continuous.
        y = isBlockLayout() ? (viewport.height() - block.height()) / 2 : 0;
    }
    return QPoint(x, y);
}

const PDFDrawWidgetProxy::LayoutItem* PDFDrawWidgetProxy::findItem(PDFInteger pageIndex) const
{
    return pageIndex >= 0 && pageIndex < PDFInteger(m_items.size()) ? &m_items[size_t(pageIndex)] : nullptr;
}

QRect PDFDrawWidgetProxy::getPageRect(PDFInteger pageIndex) const
{
    const LayoutItem* item = findItem(pageIndex);
    // Pages of other blocks have no place on the screen; callers recognise them by the empty
    // rectangle.
    if (!item || item->block != m_currentBlock)
    {
        return QRect();
    }
    return item->rect.translated(getContentOrigin());
}

QTransform PDFDrawWidgetProxy::getPagePointToWidgetMatrix(PDFInteger pageIndex) const
{
    const QRect rect = getPageRect(pageIndex);
    const PDFPage* page = m_hasDocument ? m_document.getCatalog()->getPage(size_t(pageIndex)) : nullptr;
    // For a page of another block, or without a document, the result is the identity matrix, which
    // says nothing about a position.
    if (rect.isEmpty() || !page)
    {
        return QTransform();
    }
    return PDFRenderer::createPagePointToDevicePointMatrix(page, QRectF(rect), m_rotation);
}

// Searches only the visible pages. A point in a margin or between two pages gives -1 and leaves
// pagePoint untouched.
PDFInteger PDFDrawWidgetProxy::getPageUnderPoint(QPoint point, QPointF* pagePoint) const
{
    for (PDFInteger pageIndex : getVisiblePages())
    {
        if (getPageRect(pageIndex).contains(point))
        {
            if (pagePoint)
            {
                *pagePoint = getPagePointToWidgetMatrix(pageIndex).inverted().map(QPointF(point));
            }
            return pageIndex;
        }
    }
    return -1;
}

// Collects the pages of the current block that touch the view, even by a single pixel, from top to
// bottom and within a row from left to right. Requests, painting and the trimming of the cache
// start from this list.
std::vector<PDFInteger> PDFDrawWidgetProxy::getVisiblePages() const
{
    std::vector<PDFInteger> result;
    const QRect viewport(QPoint(0, 0), getViewportSize());
    if (viewport.isEmpty())
    {
        return result;
    }
    const QPoint origin = getContentOrigin();
    for (const LayoutItem& item : m_items)
    {
        if (item.block == m_currentBlock && item.rect.translated(origin).intersects(viewport))
        {
            result.push_back(item.pageIndex);
        }
    }
    std::stable_sort(result.begin(), result.end(), [this](PDFInteger a, PDFInteger b) {
        const QRect ra = m_items[size_t(a)].rect;
        const QRect rb = m_items[size_t(b)].rect;
        return std::make_pair(ra.top(), ra.left()) < std::make_pair(rb.top(), rb.left());
    });
    return result;
}

std::vector<PDFInteger> PDFDrawWidgetProxy::getCurrentPages() const
{
    std::vector<PDFInteger> pages = getVisiblePages();
    const QRect viewport(QPoint(0, 0), getViewportSize());
    auto leading = pages.begin();
    // Drops leading pages of which little is left. In a view 800 high, a page of 1000 with 150
    // pixels showing goes, as 4 * 150 = 600 is below 800; with 200 it stays. The last page is kept
    // however little it shows, so the result is empty only if nothing is visible.
    while (leading != pages.end() && std::next(leading) != pages.end())
    {
        // A page smaller than the view counts as shown once a quarter of it is.
        const QRect rect = getPageRect(*leading);
        const int shown = rect.intersected(viewport).height();
        const int reference = std::min(viewport.height(), rect.height());
        if (4 * shown >= reference)
        {
            break;
        }
        ++leading;
    }
    pages.erase(pages.begin(), leading);
    return pages;
}

PDFInteger PDFDrawWidgetProxy::getCurrentPage() const
{
    const std::vector<PDFInteger> pages = getCurrentPages();
    if (!pages.empty())
    {
        return pages.front();
    }
    // With no page in view, for instance while the widget has no size, the block's page with the
    // lowest index answers.
    for (const LayoutItem& item : m_items)
    {
        if (item.block == m_currentBlock)
        {
            return item.pageIndex;
        }
    }
    return 0;
}

std::vector<const PDFDrawWidgetProxy::LayoutItem*> PDFDrawWidgetProxy::getRows() const
{
    // First item of each row (rows are told apart by block and top).
    std::vector<const LayoutItem*> rows;
    std::vector<const LayoutItem*> sorted;
    for (const LayoutItem& item : m_items)
    {
        sorted.push_back(&item);
    }
    // After sorting by block, top and left, the pages of a row are neighbours and the leftmost one
    // comes first to stand for the row.
    std::stable_sort(sorted.begin(), sorted.end(), [](const LayoutItem* a, const LayoutItem* b) {
        return std::make_tuple(a->block, a->rect.top(), a->rect.left()) < std::make_tuple(b->block, b->rect.top(), b->rect.left());
    });
    for (const LayoutItem* item : sorted)
    {
        if (rows.empty() || rows.back()->block != item->block || rows.back()->rect.top() != item->rect.top())
        {
            rows.push_back(item);
        }
    }
    return rows;
}

void PDFDrawWidgetProxy::setBlock(PDFInteger block)
{
    // With no blocks at all this gives 0 and not -1.
    m_currentBlock = qBound<PDFInteger>(0, block, qMax<PDFInteger>(0, m_blockCount - 1));
}

// Callers may pass any number and rely on the clamping here: a block 1624 high in a view of 800
// allows 0 to 824, and the largest int simply means the end. The limits are those of
// m_currentBlock, so setBlock() has to come first.
void PDFDrawWidgetProxy::setOffsets(int horizontal, int vertical)
{
    const QSize viewport = getViewportSize();
    const QSize block = getBlockSize(m_currentBlock);
    m_horizontalOffset = qBound(0, horizontal, qMax(0, block.width() - viewport.width()));
    m_verticalOffset = qBound(0, vertical, qMax(0, block.height() - viewport.height()));
}

void PDFDrawWidgetProxy::updateScrollbars()
{
    if (!m_widget)
    {
        return;
    }
    // Setting range and value makes the bars emit valueChanged, which leads to the two handlers
    // below; the flag makes them ignore changes that come from here.
    m_updatingScrollbars = true;
    const QSize viewport = getViewportSize();
    const QSize block = getBlockSize(m_currentBlock);
    QScrollBar* horizontal = m_widget->getHorizontalScrollbar();
    QScrollBar* vertical = m_widget->getVerticalScrollbar();

    const int horizontalMaximum = qMax(0, block.width() - viewport.width());
    horizontal->setRange(0, horizontalMaximum);
    horizontal->setPageStep(qMax(1, viewport.width()));
    horizontal->setSingleStep(PDFWidgetUtils::scaleDPI_x(getDrawWidget(), 20));
    horizontal->setValue(m_horizontalOffset);
    horizontal->setVisible(horizontalMaximum > 0);

    // The vertical bar counts blocks if the block fits the height of the view, and pixels within
    // the block otherwise. onVerticalScrollbarValueChanged() asks the same question to read the
    // value.
    if (isVerticalBlockScrolling())
    {
        vertical->setRange(0, qMax<PDFInteger>(0, m_blockCount - 1));
        vertical->setPageStep(1);
        vertical->setSingleStep(1);
        vertical->setValue(int(m_currentBlock));
    }
    else
    {
        vertical->setRange(0, qMax(0, block.height() - viewport.height()));
        vertical->setPageStep(qMax(1, viewport.height()));
        vertical->setSingleStep(PDFWidgetUtils::scaleDPI_y(getDrawWidget(), 20));
        vertical->setValue(m_verticalOffset);
    }
    // Disabled and not hidden like the horizontal bar, so the width of the view stays the same.
    vertical->setEnabled(vertical->maximum() > 0);
    m_updatingScrollbars = false;
}

void PDFDrawWidgetProxy::onHorizontalScrollbarValueChanged(int value)
{
    if (m_updatingScrollbars)
    {
        return;
    }
    setOffsets(value, m_verticalOffset);
    afterViewChange();
}

void PDFDrawWidgetProxy::onVerticalScrollbarValueChanged(int value)
{
    if (m_updatingScrollbars)
    {
        return;
    }
    if (isVerticalBlockScrolling())
    {
        // The value is a block number here, and the new block is shown from its top.
        setBlock(value);
        setOffsets(m_horizontalOffset, 0);
    }
    else
    {
        setOffsets(m_horizontalOffset, value);
    }
    afterViewChange();
}

void PDFDrawWidgetProxy::updateLayout()
{
    // Page and rectangle are taken before the rebuild, as both depend on the old layout. If the
    // page's top lands 30 pixels lower afterwards, the offset grows by 30 and the page appears at
    // its old height.
    const PDFInteger page = getCurrentPage();
    const QRect before = getPageRect(page);
    rebuildLayout();
    // Keep the top of the view on the same place of the current page.
    const QRect after = getPageRect(page);
    if (!before.isEmpty() && !after.isEmpty())
    {
        setOffsets(m_horizontalOffset, m_verticalOffset + (after.top() - before.top()));
    }
    else
    {
        setOffsets(m_horizontalOffset, m_verticalOffset);
    }
    afterViewChange();
}

// The common end of a view change; block and offsets must be final by now. Obsolete requests are
// cancelled before new ones are sent, so the pool is not kept busy with pages that have left the
// view.
void PDFDrawWidgetProxy::afterViewChange()
{
    updateScrollbars();
    cancelObsoleteRequests();
    requestVisibleImages();
    emit drawSpaceChanged();
    emit repaintNeeded();
}

void PDFDrawWidgetProxy::setPageLayout(PageLayout pageLayout)
{
    // Done before the comparison below, so that an unsupported value while one column is already
    // shown changes nothing.
    if (pageLayout == PageLayout::Custom || pageLayout == PageLayout::Invalid || int(pageLayout) < 0 || int(pageLayout) > 7)
    {
        pageLayout = PageLayout::OneColumn;
    }
    if (m_pageLayout == pageLayout)
    {
        return;
    }
    const PDFInteger page = getCurrentPage();
    m_pageLayout = pageLayout;
    rebuildLayout();
    goToPage(page);
    emit pageLayoutChanged();
}

// Puts the top of the given page at the top of the view, unlike zoom(), which holds on to the
// point in the middle.
void PDFDrawWidgetProxy::setZoomKeepingPage(double zoom, PDFInteger page)
{
    m_zoom = qBound(ZOOM_MIN, zoom, ZOOM_MAX);
    rebuildLayout();
    goToPage(page);
}

void PDFDrawWidgetProxy::zoom(double zoom)
{
    // An infinite or undefined factor leaves the zoom as it is instead of being clamped to a
    // limit.
    if (!std::isfinite(zoom))
    {
        return;
    }
    zoom = qBound(ZOOM_MIN, zoom, ZOOM_MAX);
    // Keep the point in the middle of the view where it is on its page.
    const QSize viewport = getViewportSize();
    const QPoint centre(viewport.width() / 2, viewport.height() / 2);
    PDFInteger page = -1;
    QPointF relative;
    // The page under the centre wins. If the centre lies in a gap, the first visible page is used,
    // and the relative position may then lie outside 0 to 1.
    for (PDFInteger candidate : getVisiblePages())
    {
        const QRect rect = getPageRect(candidate);
        if (page < 0 || rect.contains(centre))
        {
            page = candidate;
            relative = QPointF(double(centre.x() - rect.left()) / rect.width(), double(centre.y() - rect.top()) / rect.height());
        }
    }
    m_zoom = zoom;
    rebuildLayout();
    if (page >= 0)
    {
        const LayoutItem* item = findItem(page);
        setBlock(item->block);
        // A share of the page does not depend on the zoom. If the centre (400, 300) was the middle
        // of a page that is now 1200 by 1600 pixels at (8, 8), the content point is (608, 808) and
        // the offsets become 208 and 508.
        const QPointF inContent = QPointF(item->rect.topLeft()) + QPointF(relative.x() * item->rect.width(), relative.y() * item->rect.height());
        setOffsets(int(inContent.x()) - centre.x(), int(inContent.y()) - centre.y());
    }
    else
    {
        setOffsets(m_horizontalOffset, m_verticalOffset);
    }
    afterViewChange();
}

void PDFDrawWidgetProxy::fitZoom(Operation operation)
{
    if (getPageCount() == 0)
    {
        return;
    }
    const PDFInteger page = getCurrentPage();
    const LayoutItem* item = findItem(page);
    if (!item)
    {
        return;
    }
    // The row of the current page, in points.
    double rowWidth = 0.0;
    double rowHeight = 0.0;
    int pagesInRow = 0;
    // Widths add up and the tallest page sets the height, so pages of different sizes fit together
    // as a row.
    for (const LayoutItem& other : m_items)
    {
        if (other.block == item->block && other.rect.top() == item->rect.top())
        {
            const QSizeF size = getPageSizeInPoints(other.pageIndex);
            rowWidth += size.width();
            rowHeight = qMax(rowHeight, size.height());
            ++pagesInRow;
        }
    }
    const bool twoColumns = m_pageLayout != PageLayout::SinglePage && m_pageLayout != PageLayout::OneColumn;
    if (twoColumns && pagesInRow == 1)
    {
        // A lone page of a two-column row still leaves room for its neighbour.
        rowWidth *= 2.0;
        pagesInRow = 2;
    }
    // Dividing by the present zoom leaves the scale at zoom 1, which is 4/3 pixel per point at 96
    // dpi.
    const double pointToPixelAtZoom1 = getPixelsPerPoint() / m_zoom;
    const QSize viewport = getViewportSize();
    const int margin = getMargin();
    const double availableWidth = viewport.width() - 2 * margin - (pagesInRow - 1) * getSpacing();
    const double availableHeight = viewport.height() - 2 * margin;
    // A view smaller than its margins allows no sensible zoom, so the old one stays.
    if (rowWidth <= 0 || rowHeight <= 0 || availableWidth <= 0 || availableHeight <= 0)
    {
        return;
    }
    // Example: a page of 612 by 792 points at 96 dpi in a view of 1000 by 800 with margins of 8
    // gives 984 / 816 = 1.21 for the width and 784 / 1056 = 0.74 for the height. Fitting the whole
    // page takes the smaller one.
    const double widthZoom = availableWidth / (rowWidth * pointToPixelAtZoom1);
    const double heightZoom = availableHeight / (rowHeight * pointToPixelAtZoom1);
    double zoom = widthZoom;
    if (operation == ZoomFitHeight)
    {
        zoom = heightZoom;
    }
    else if (operation == ZoomFit)
    {
        zoom = qMin(widthZoom, heightZoom);
    }
    setZoomKeepingPage(zoom, page);
}

void PDFDrawWidgetProxy::setPageRotation(PageRotation rotation)
{
    if (m_rotation == rotation)
    {
        return;
    }
    // Remembered because the old offsets mean nothing in the rebuilt layout; goToPage() sets new
    // ones.
    const PDFInteger page = getCurrentPage();
    m_rotation = rotation;
    rebuildLayout();
    goToPage(page);
}

void PDFDrawWidgetProxy::performOperation(Operation operation)
{
    switch (operation)
    {
        case ZoomIn:
            // Steps multiply, so a step out undoes a step in unless a limit was reached in
            // between.
            zoom(m_zoom * ZOOM_STEP);
            break;
        case ZoomOut:
            zoom(m_zoom / ZOOM_STEP);
            break;
        case ZoomFit:
        case ZoomFitWidth:
        case ZoomFitHeight:
            fitZoom(operation);
            break;
        case NavigateDocumentStart:
            if (getPageCount() > 0)
            {
                setBlock(0);
                setOffsets(m_horizontalOffset, 0);
                afterViewChange();
            }
            break;
        case NavigateDocumentEnd:
            if (getPageCount() > 0)
            {
                setBlock(m_blockCount - 1);
                // setOffsets() clamps this to the lower end of the last block.
                setOffsets(m_horizontalOffset, std::numeric_limits<int>::max());
                afterViewChange();
            }
            break;
        case NavigateNextPage:
        case NavigatePreviousPage:
        {
            // Paging goes by rows: with the rows (0,1) and (2,3), next leads from page 0 or 1 to
            // page 2. At either end the index is clamped, and the view goes to the top of that
            // row.
            const std::vector<const LayoutItem*> rows = getRows();
            if (rows.empty())
            {
                break;
            }
            const LayoutItem* current = findItem(getCurrentPage());
            auto it = std::find_if(rows.begin(), rows.end(), [current](const LayoutItem* row) {
                return row->block == current->block && row->rect.top() == current->rect.top();
            });
            ptrdiff_t index = it == rows.end() ? 0 : it - rows.begin();
            index += operation == NavigateNextPage ? 1 : -1;
            index = qBound<ptrdiff_t>(0, index, ptrdiff_t(rows.size()) - 1);
            goToPage(rows[size_t(index)]->pageIndex);
            break;
        }
        case NavigateNextStep:
        case NavigatePreviousStep:
        {
            const int step = PDFWidgetUtils::scaleDPI_y(getDrawWidget(), 20);
            // The same distance as an arrow key. Where blocks are turned, scrollByPixels() looks
            // only at its sign.
            scrollByPixels(QPoint(0, operation == NavigateNextStep ? step : -step));
            break;
        }
        case RotateRight:
            setPageRotation(addRotation(m_rotation, PageRotation::Rotate90));
            break;
        case RotateLeft:
            // Three quarter turns to the right are one to the left; addRotation() wraps the sum at
            // four.
            setPageRotation(addRotation(m_rotation, PageRotation::Rotate270));
            break;
    }
}

// Shows the page with this index, clamped to the pages there are. Without pages the view is still
// brought up to date, so that scroll bars and requests of former pages go.
void PDFDrawWidgetProxy::goToPage(PDFInteger pageIndex)
{
    const PDFInteger pageCount = PDFInteger(getPageCount());
    if (pageCount == 0)
    {
        afterViewChange();
        return;
    }
    pageIndex = qBound<PDFInteger>(0, pageIndex, pageCount - 1);
    const LayoutItem* item = findItem(pageIndex);
    setBlock(item->block);
    // The page's top goes to the margin's distance from the view's top, which
    // puts the row above just out of view.
    int horizontal = m_horizontalOffset;
    const QSize viewport = getViewportSize();
    // The horizontal position is kept as long as the page lies within the width of the view;
    // otherwise the page's left margin is brought to the edge.
    if (item->rect.left() < m_horizontalOffset || item->rect.right() > m_horizontalOffset + viewport.width())
    {
        horizontal = item->rect.left() - getMargin();
    }
    setOffsets(horizontal, item->rect.top() - getMargin());
    afterViewChange();
}

void PDFDrawWidgetProxy::goToPageAndEnsureVisible(PDFInteger pageIndex, const QRectF& rectangle)
{
    const PDFInteger pageCount = PDFInteger(getPageCount());
    if (pageCount == 0 || pageIndex < 0 || pageIndex >= pageCount)
    {
        return;
    }
    const LayoutItem* item = findItem(pageIndex);
    setBlock(item->block);
    // The old offsets are clamped to the block just set, since the matrix and the check below work
    // with them.
    setOffsets(m_horizontalOffset, m_verticalOffset);
    const QRectF target = getPagePointToWidgetMatrix(pageIndex).mapRect(rectangle);
    const QRect viewport(QPoint(0, 0), getViewportSize());
    // A rectangle already in full view causes no scrolling, so stepping through several on one
    // screen leaves the view still.
    if (!viewport.contains(target.toAlignedRect()))
    {
        // Widget to content coordinates of the block, then the hit a third down the view.
        const QPointF inContent = target.center() - QPointF(getContentOrigin());
        setOffsets(int(inContent.x()) - viewport.width() / 2, int(inContent.y()) - viewport.height() / 3);
    }
    afterViewChange();
}

// Resolves the destination to a page, sets the zoom its type asks for and scrolls to its point. It
// returns false with the view untouched if there is no document, the name leads nowhere or the
// page does not exist.
bool PDFDrawWidgetProxy::goToDestination(const PDFDestination& destination)
{
    if (!m_hasDocument || !destination.isValid())
    {
        return false;
    }
    PDFDestination resolved = destination;
    if (destination.getDestinationType() == DestinationType::Named)
    {
        // Just one level of names is followed; a name that leads to another name is refused, which
        // also rules out an endless loop.
        resolved = PDFDestination::parse(&m_document.getStorage(), m_document.getCatalog()->getNamedDestination(destination.getName()));
        if (!resolved.isValid() || resolved.getDestinationType() == DestinationType::Named)
        {
            return false;
        }
    }
    PDFInteger pageIndex = resolved.getPageIndex();
    if (resolved.hasPageReference())
    {
        // A page reference takes precedence over a page index.
        pageIndex = m_document.getCatalog()->getPageIndexFromPageReference(resolved.getPageReference());
    }
    if (pageIndex < 0 || pageIndex >= PDFInteger(getPageCount()))
    {
        return false;
    }

    switch (resolved.getDestinationType())
    {
        case DestinationType::Fit:
        case DestinationType::FitB:
            goToPage(pageIndex);
            // goToPage() has to come first, because fitZoom() fits the row of the current page.
            fitZoom(ZoomFit);
            return true;
        case DestinationType::FitH:
        case DestinationType::FitBH:
            goToPage(pageIndex);
            fitZoom(ZoomFitWidth);
            break;
        case DestinationType::FitV:
        case DestinationType::FitBV:
            goToPage(pageIndex);
            fitZoom(ZoomFitHeight);
            break;
        case DestinationType::XYZ:
            // Without a positive zoom in the destination, the reader's own zoom stays.
            if (std::isfinite(resolved.getZoom()) && resolved.getZoom() > 0)
            {
                setZoomKeepingPage(resolved.getZoom(), pageIndex);
            }
            goToPage(pageIndex);
            break;
        case DestinationType::FitR:
            goToPage(pageIndex);
            break;
        default:
            goToPage(pageIndex);
            return true;
    }

    // Bring the destination's point to the top left of the view.
    const PDFPage* page = m_document.getCatalog()->getPage(size_t(pageIndex));
    double left = resolved.getLeft();
    double top = resolved.getTop();
    // A missing coordinate is filled in so that the point can be mapped at all. In page space y
    // points up, so QRectF's bottom() is the upper edge of the page.
    if (!std::isfinite(left))
        left = page->getMediaBox().left();
    if (!std::isfinite(top))
        top = page->getMediaBox().bottom();
    const QPointF target = getPagePointToWidgetMatrix(pageIndex).map(QPointF(left, top));
    const QRect pageRect = getPageRect(pageIndex);
    const bool horizontalGiven = std::isfinite(resolved.getLeft());
    // The target is in widget pixels at the present offset, so adding that offset gives content
    // pixels: offset 100 and target 60 with a margin of 8 make 152. If left is missing the
    // horizontal position stays; if top is missing the page's upper edge is used.
    const int horizontal = horizontalGiven ? m_horizontalOffset + int(target.x()) - getMargin() : m_horizontalOffset;
    const int vertical = std::isfinite(resolved.getTop()) ? m_verticalOffset + int(target.y()) - getMargin()
                                                          : m_verticalOffset + pageRect.top() - getMargin();
    setOffsets(horizontal, vertical);
    afterViewChange();
    return true;
}

void PDFDrawWidgetProxy::scrollByPixels(QPoint offset)
{
    if (getPageCount() == 0)
    {
        return;
    }
    // The block fits the view, so a vertical step turns one block, no matter how many pixels it
    // asks for.
    if (isVerticalBlockScrolling() && offset.y() != 0)
    {
        setBlock(m_currentBlock + (offset.y() > 0 ? 1 : -1));
        setOffsets(m_horizontalOffset + offset.x(), 0);
        afterViewChange();
        return;
    }
    if (isBlockLayout() && offset.y() != 0)
    {
        const QSize viewport = getViewportSize();
        const QSize block = getBlockSize(m_currentBlock);
        const int maximum = qMax(0, block.height() - viewport.height());
        // In a tall block the block changes only when the view already stands at its edge; a step
        // that merely reaches the edge stops there. Forward leads to the top of the next block,
        // back to the bottom of the previous one, so reading goes on where it left off.
        if (offset.y() > 0 && m_verticalOffset >= maximum && m_currentBlock + 1 < m_blockCount)
        {
            setBlock(m_currentBlock + 1);
            setOffsets(m_horizontalOffset, 0);
            afterViewChange();
            return;
        }
        if (offset.y() < 0 && m_verticalOffset <= 0 && m_currentBlock > 0)
        {
            setBlock(m_currentBlock - 1);
            setOffsets(m_horizontalOffset, std::numeric_limits<int>::max());
            afterViewChange();
            return;
        }
    }
    setOffsets(m_horizontalOffset + offset.x(), m_verticalOffset + offset.y());
    afterViewChange();
}

void PDFDrawWidgetProxy::prefetchPages(PDFInteger fromPage)
{
    // Pages ahead must not slow down the pages in view.
    const bool showingPending = std::any_of(m_pending.cbegin(), m_pending.cend(), [](const auto& item) { return !item.second.prefetch; });
    if (showingPending)
    {
        // Kept for startDeferredPrefetch(), which tries again when a render has finished or was
        // cancelled. Only the latest page is remembered.
        m_deferredPrefetch = fromPage;
        return;
    }
    m_deferredPrefetch = -1;
    const PDFInteger pageCount = PDFInteger(getPageCount());
    // From page 4 these are pages 5 and 6, just as many as cancelObsoleteRequests() spares beside
    // the visible ones.
    for (PDFInteger pageIndex = fromPage + 1; pageIndex < qMin(pageCount, fromPage + 1 + keptRequestDistance); ++pageIndex)
    {
        const LayoutItem* item = findItem(pageIndex);
        if (item)
        {
            const QSize viewport = getViewportSize() * devicePixelRatio();
            // Assumes that the page will be seen from its top left corner. The negative priority
            // marks the request as a prefetch.
            requestImage(pageIndex, QRect(QPoint(0, 0), viewport), -1);
        }
    }
}

// ---------------------------------------------------------------------------
// Rendering

void PDFDrawWidgetProxy::recreateRasterizer()
{
    // The old pool is destroyed before its successor is built, and the records of its requests go
    // with it, since their ids mean nothing to the new one.
    m_rasterizer.reset();
    m_pending.clear();
    m_deferredPrefetch = -1;
    m_regionRequests.clear();
    if (!m_hasDocument)
    {
        return;
    }
    // Only the parallel engine gets the default number of rasterizers; any other gets one.
    const int threads = m_rendererEngine == RendererEngine::Blend2D_Parallel ? PDFRasterizerPool::getDefaultRasterizerCount() : 1;
    m_rasterizer = std::make_unique<PDFRasterizerPool>(&m_document, nullptr, m_cmsManager, m_optionalContentActivity, m_features,
                                                       m_meshQualitySettings, threads, m_rendererEngine);
    // Captured by value, so that a result waiting in the queue can be told from one made for the
    // current state.
    const quint64 generation = m_generation;
    connect(m_rasterizer.get(), &PDFRasterizerPool::pageRendered, this,
            [this, generation](quint64 id, PDFInteger page, QImage image, QList<PDFRenderError> errors, PDFRenderTimes times) {
                onPageRendered(generation, id, page, std::move(image), std::move(errors), times);
            },
            Qt::QueuedConnection);
    connect(m_rasterizer.get(), &PDFRasterizerPool::requestCancelled, this,
            [this, generation](quint64 id, PDFInteger page) { onRequestCancelled(generation, id, page); }, Qt::QueuedConnection);
}

void PDFDrawWidgetProxy::invalidateImages()
{
    // Old images stay as placeholders until the new ones arrive.
    ++m_generation;
    if (m_rasterizer)
    {
        // Renders under way use the old settings. A result that is already queued may still
        // arrive, but it carries the old generation and is dropped.
        m_rasterizer->cancelAll();
    }
    m_pending.clear();
    m_regionRequests.clear();
    if (m_rasterizer)
    {
        // The connections carry the generation; make new ones for the new one.
        disconnect(m_rasterizer.get(), nullptr, this, nullptr);
        const quint64 generation = m_generation;
        connect(m_rasterizer.get(), &PDFRasterizerPool::pageRendered, this,
                [this, generation](quint64 id, PDFInteger page, QImage image, QList<PDFRenderError> errors, PDFRenderTimes times) {
                    onPageRendered(generation, id, page, std::move(image), std::move(errors), times);
                },
                Qt::QueuedConnection);
        connect(m_rasterizer.get(), &PDFRasterizerPool::requestCancelled, this,
                [this, generation](quint64 id, PDFInteger page) { onRequestCancelled(generation, id, page); }, Qt::QueuedConnection);
    }
    // No cached image matches the raised generation, so every visible page is requested again.
    requestVisibleImages();
    emit repaintNeeded();
}

QRect PDFDrawWidgetProxy::requestTarget(QSize pageDeviceSize, QRect visiblePart) const
{
    const QRect page(QPoint(0, 0), pageDeviceSize);
    // The limit is 8388608 device pixels: a page of 2000 by 3000 is rendered whole, one of 4000 by
    // 6000 only in part.
    if (qint64(pageDeviceSize.width()) * pageDeviceSize.height() <= maximumFullPagePixels)
    {
        return page;
    }
    // Large zoom: render the visible part and half a view around it.
    const QSize viewport = getViewportSize() * devicePixelRatio();
    // A visible part of 1000 by 800 at (1500, 2000), in a view of that size, grows to 2000 by 1600
    // at (1000, 1600), so short scrolls are covered by the image already there.
    const QRect around = visiblePart.adjusted(-viewport.width() / 2, -viewport.height() / 2, viewport.width() / 2, viewport.height() / 2);
    return around.intersected(page);
}

// Makes sure that an image covering visiblePart, given in device pixels of the page, exists or is
// on its way. A matching image or pending request ends the call; a pending request that no longer
// matches is cancelled and replaced, so a page has at most one.
void PDFDrawWidgetProxy::requestImage(PDFInteger pageIndex, QRect visiblePart, int priority)
{
    if (!m_rasterizer)
    {
        return;
    }
    const LayoutItem* item = findItem(pageIndex);
    const PDFPage* page = m_document.getCatalog()->getPage(size_t(pageIndex));
    if (!item || !page)
    {
        return;
    }
    const qreal dpr = devicePixelRatio();
    // hasCurrentImage() and cancelObsoleteRequests() use the same expression. The sizes are
    // compared for equality, so the rounding has to agree.
    const QSize pageSize = (QSizeF(item->rect.size()) * dpr).toSize();
    visiblePart = visiblePart.intersected(QRect(QPoint(0, 0), pageSize));
    if (visiblePart.isEmpty())
    {
        return;
    }

    // The page size stands for the zoom here. Besides size, rotation and generation, the rendered
    // part has to contain all that is asked for, which fails after a long scroll at a large zoom.
    auto matches = [&](QSize size, PageRotation rotation, quint64 generation, QRect target) {
        return size == pageSize && rotation == m_rotation && generation == m_generation && target.contains(visiblePart);
    };
    auto cached = m_images.find(pageIndex);
    if (cached != m_images.end() && matches(cached->second.pageSize, cached->second.rotation, cached->second.generation, cached->second.target))
    {
        // Marks the image as the one used last, so trimImageCache() turns to it later than to the
        // others.
        cached->second.lastUse = ++m_useCounter;
        return;
    }
    auto pending = m_pending.find(pageIndex);
    if (pending != m_pending.end())
    {
        if (matches(pending->second.pageSize, pending->second.rotation, pending->second.generation, pending->second.target))
        {
            return;
        }
        m_rasterizer->cancel(pending->second.requestId);
        m_pending.erase(pending);
    }

    const QRect target = requestTarget(pageSize, visiblePart);
    if (target.isEmpty())
    {
        return;
    }
    // Page matrix of the whole page, moved so that the target's corner is the image's origin.
    const QRectF pageRectangle(QPointF(-target.left(), -target.top()), QSizeF(pageSize));
    // With a target at (1000, 1600) the page starts at (-1000, -1600), which brings that page
    // pixel to the image's origin.
    const QTransform matrix = PDFRenderer::createPagePointToDevicePointMatrix(page, pageRectangle, m_rotation);
    PendingRequest request;
    request.pageSize = pageSize;
    request.rotation = m_rotation;
    request.target = target;
    request.generation = m_generation;
    request.prefetch = priority < 0;
    // The id comes from the pool, so the record is stored afterwards. The answer passes through
    // the event queue and cannot overtake it.
    request.requestId = m_rasterizer->requestRender(pageIndex, target.size(), matrix, priority);
    m_pending[pageIndex] = request;
}

void PDFDrawWidgetProxy::requestVisibleImages()
{
    if (!m_rasterizer)
    {
        return;
    }
    const qreal dpr = devicePixelRatio();
    const QRect viewport(QPoint(0, 0), getViewportSize());
    for (PDFInteger pageIndex : getVisiblePages())
    {
        const QRect rect = getPageRect(pageIndex);
        // Moved from widget to page coordinates, so that the part can be compared with the target
        // of an image.
        const QRect visible = rect.intersected(viewport).translated(-rect.topLeft());
        // Device pixels, with the corner rounded down and the size up: at a ratio of 1.5, left 3
        // and width 5 become 4 and 8.
        const QRect visibleDevice(QPoint(int(std::floor(visible.left() * dpr)), int(std::floor(visible.top() * dpr))),
                                  QSize(int(std::ceil(visible.width() * dpr)), int(std::ceil(visible.height() * dpr))));
        requestImage(pageIndex, visibleDevice, 1);
    }
}

void PDFDrawWidgetProxy::cancelObsoleteRequests()
{
    if (!m_rasterizer)
    {
        m_pending.clear();
        return;
    }
    const std::vector<PDFInteger> visible = getVisiblePages();
    // Starts as an empty range, so with no page in view every request is cancelled. With pages 3
    // and 4 in view, requests for pages 1 to 6 can survive.
    PDFInteger first = -1;
    PDFInteger last = -2;
    if (!visible.empty())
    {
        first = *std::min_element(visible.begin(), visible.end()) - keptRequestDistance;
        last = *std::max_element(visible.begin(), visible.end()) + keptRequestDistance;
    }
    const qreal dpr = devicePixelRatio();
    for (auto it = m_pending.begin(); it != m_pending.end();)
    {
        const LayoutItem* item = findItem(it->first);
        const bool inRange = it->first >= first && it->first <= last;
        // A request for another zoom, rotation or generation goes even if its page is visible;
        // requestVisibleImages() then sends a fitting one.
        const bool sameView = item && it->second.pageSize == (QSizeF(item->rect.size()) * dpr).toSize() && it->second.rotation == m_rotation &&
                              it->second.generation == m_generation;
        if (!inRange || !sameView)
        {
            m_rasterizer->cancel(it->second.requestId);
            it = m_pending.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

// Takes a result that came through the event queue. The generation must be current; a region's
// image is passed on by signal and not cached; and a page's request must still be the recorded
// one, since a newer request may have replaced it.
void PDFDrawWidgetProxy::onPageRendered(quint64 generation, quint64 requestId, PDFInteger pageIndex, QImage image, QList<PDFRenderError> errors,
                                        PDFRenderTimes times)
{
    if (generation != m_generation)
    {
        return;
    }
    if (m_regionRequests.erase(requestId))
    {
        emit regionRendered(requestId, pageIndex, std::move(image));
        return;
    }
    auto pending = m_pending.find(pageIndex);
    if (pending == m_pending.end() || pending->second.requestId != requestId)
    {
        return;
    }
    if (m_rasterizer)
    {
        // Delivered here: the pool need not keep it for takeFinishedImages.
        m_rasterizer->takeFinished(requestId, nullptr, nullptr);
    }
    // This erases the record, so the iterator must not be used afterwards.
    acceptImage(pending, std::move(image), times);
    afterImageAccepted(pageIndex, errors, true);
}

void PDFDrawWidgetProxy::acceptImage(std::map<PDFInteger, PendingRequest>::iterator pending, QImage image, const PDFRenderTimes& times)
{
    CachedImage cached;
    cached.image = std::move(image);
    // Sizes are kept in device pixels and drawPages() does the scaling, so the image must not
    // bring a ratio of its own.
    cached.image.setDevicePixelRatio(1.0);
    cached.pageSize = pending->second.pageSize;
    cached.rotation = pending->second.rotation;
    cached.target = pending->second.target;
    cached.generation = pending->second.generation;
    cached.lastUse = ++m_useCounter;
    cached.compileTime = times.compileTime;
    cached.drawTime = times.drawTime;
    // Copied before the record it comes from is erased.
    const PDFInteger pageIndex = pending->first;
    m_pending.erase(pending);
    m_images[pageIndex] = std::move(cached);
    // Trimmed after the insertion, so that the new image counts towards the limit.
    trimImageCache();
}

void PDFDrawWidgetProxy::afterImageAccepted(PDFInteger pageIndex, const QList<PDFRenderError>& errors, bool repaint)
{
    // Sent with an empty list too, so that a page that now renders cleanly loses its old errors in
    // PDFWidget::onRenderingError().
    emit renderingError(pageIndex, errors);
    emit pageRendered(pageIndex);
    if (PDFDrawWidget* widget = repaint ? getDrawWidget() : nullptr)
    {
        const QRect rect = getPageRect(pageIndex);
        if (!rect.isEmpty())
        {
            // Two pixels more on each side take in the frame that drawPages() puts around the
            // page.
            widget->update(rect.adjusted(-2, -2, 2, 2));
        }
    }
    // This may have been the last visible page that held a prefetch back.
    startDeferredPrefetch();
}

void PDFDrawWidgetProxy::takeFinishedImages(QRect paintedRect)
{
    // A paint may come before the images that finished meanwhile were
    // delivered (their signals wait behind the paint in the event queue):
    // they are drawn now, instead of a blank page and one more paint. What
    // the delivery does besides follows after the paint.
    if (!m_rasterizer)
    {
        return;
    }
    for (auto it = m_pending.begin(); it != m_pending.end();)
    {
        QImage image;
        QList<PDFRenderError> errors;
        PDFRenderTimes times;
        // A request that has not finished yet stays pending and is delivered later in the usual
        // way.
        if (it->second.generation != m_generation || !m_rasterizer->takeFinished(it->second.requestId, &image, &errors, &times))
        {
            ++it;
            continue;
        }
        const PDFInteger pageIndex = it->first;
        // The next position is taken before acceptImage() erases this record.
        auto next = std::next(it);
        acceptImage(it, std::move(image), times);
        it = next;
        const quint64 generation = m_generation;
        // If the painted area holds the whole page with its frame, the paint under way shows it
        // all and no further one is needed.
        const bool repaint = !paintedRect.contains(getPageRect(pageIndex).adjusted(-2, -2, 2, 2));
        // Queued, so that receivers of the signals cannot change the view or the cache while
        // drawPages() is still using them.
        QMetaObject::invokeMethod(
            this,
            [this, generation, pageIndex, errors, repaint]() {
                // The settings may change between the paint and this call; news about an outdated
                // image is then dropped.
                if (generation == m_generation)
                {
                    afterImageAccepted(pageIndex, errors, repaint);
                }
            },
            Qt::QueuedConnection);
    }
}

void PDFDrawWidgetProxy::startDeferredPrefetch()
{
    // -1 means that nothing is waiting. If visible pages are still pending, prefetchPages() simply
    // stores the page again.
    if (m_deferredPrefetch >= 0)
    {
        prefetchPages(m_deferredPrefetch);
    }
}

void PDFDrawWidgetProxy::onRequestCancelled(quint64 generation, quint64 requestId, PDFInteger pageIndex)
{
    if (generation != m_generation)
    {
        return;
    }
    // The id belongs either to a region or to a page; the step that does not apply changes
    // nothing.
    m_regionRequests.erase(requestId);
    auto pending = m_pending.find(pageIndex);
    // A newer request for the same page has another id, and its record must stay.
    if (pending != m_pending.end() && pending->second.requestId == requestId)
    {
        m_pending.erase(pending);
    }
    startDeferredPrefetch();
}

void PDFDrawWidgetProxy::trimImageCache()
{
    const std::vector<PDFInteger> visible = getVisiblePages();
    qint64 total = getImageCacheUsage();
    while (total > m_imageCacheLimit)
    {
        // Least recently used first; shown pages are never dropped.
        auto victim = m_images.end();
        for (auto it = m_images.begin(); it != m_images.end(); ++it)
        {
            if (std::find(visible.begin(), visible.end(), it->first) != visible.end())
            {
                continue;
            }
            if (victim == m_images.end() || it->second.lastUse < victim->second.lastUse)
            {
                victim = it;
            }
        }
        // Only visible pages are left, so the cache may stay above its limit.
        if (victim == m_images.end())
        {
            break;
        }
        total -= victim->second.image.sizeInBytes();
        m_images.erase(victim);
    }
}

bool PDFDrawWidgetProxy::hasCurrentImage(PDFInteger pageIndex) const
{
    auto it = m_images.find(pageIndex);
    const LayoutItem* item = findItem(pageIndex);
    if (it == m_images.end() || !item)
    {
        return false;
    }
    // The rendered part is not looked at: an image of a section of the page counts as current too.
    return it->second.generation == m_generation && it->second.rotation == m_rotation &&
           it->second.pageSize == (QSizeF(item->rect.size()) * devicePixelRatio()).toSize();
}

quint64 PDFDrawWidgetProxy::requestRegionRender(PDFInteger pageIndex, QSize imageSize, const QTransform& pagePointToImageMatrix)
{
    // The result 0 stands for a refused request: no pool, no such page, an empty size or more than
    // 16777216 pixels.
    if (!m_rasterizer || pageIndex < 0 || pageIndex >= PDFInteger(getPageCount()) || imageSize.isEmpty() ||
        qint64(imageSize.width()) * imageSize.height() > 16ll * 1024 * 1024)
    {
        return 0;
    }
    // Priority 2 sets regions apart from visible pages with 1 and prefetches with -1. The stored
    // id makes onPageRendered() send the image out by signal.
    const quint64 id = m_rasterizer->requestRender(pageIndex, imageSize, pagePointToImageMatrix, 2, true);
    m_regionRequests.insert(id);
    return id;
}

void PDFDrawWidgetProxy::cancelRegionRender(quint64 requestId)
{
    // Only an id that is still waiting is passed to the pool; one that was delivered or is unknown
    // has no effect.
    if (m_rasterizer && m_regionRequests.erase(requestId))
    {
        m_rasterizer->cancel(requestId);
    }
}

qint64 PDFDrawWidgetProxy::getImageCacheUsage() const
{
    qint64 total = 0;
    // Placeholders of an older generation take memory as well and are counted.
    for (const auto& [pageIndex, cached] : m_images)
    {
        total += cached.image.sizeInBytes();
    }
    return total;
}

PDFRenderTimes PDFDrawWidgetProxy::getPageRenderTimes(PDFInteger pageIndex) const
{
    PDFRenderTimes times;
    auto it = m_images.find(pageIndex);
    if (it != m_images.end() && !it->second.image.isNull())
    {
        times.compileTime = it->second.compileTime;
        times.drawTime = it->second.drawTime;
    }
    return times;
}

void PDFDrawWidgetProxy::setImageCacheLimit(qint64 bytes)
{
    // A smaller limit is raised to 16 MiB. Trimming follows at once, as the cache may already be
    // above the new limit.
    m_imageCacheLimit = qMax<qint64>(bytes, 16ll * 1024 * 1024);
    trimImageCache();
}

void PDFDrawWidgetProxy::draw(QPainter* painter, QRect rect)
{
    drawPages(painter, rect, true);
}

// Paints each visible page that touches rect in layers: paper, cached image, frame, render times,
// then what the draw interfaces add. Without interfaces, the render times are left out as well.
void PDFDrawWidgetProxy::drawPages(QPainter* painter, QRect rect, bool withInterfaces)
{
    // Must come before the loop reads m_images, so that images finished just now are part of this
    // paint.
    takeFinishedImages(rect);
    const bool inverted = m_features.testFlag(PDFRenderer::InvertColors) || m_features.testFlag(PDFRenderer::CustomColors);
    QColor paper = Qt::white;
    PDFColorConvertor convertor;
    if (m_cmsManager)
    {
        convertor.loadSettings(m_cmsManager->getSettings());
    }
    convertor.setMode(PDFRenderer::getColorConvertorMode(m_features));
    if (inverted)
    {
        // The paper goes through the colour conversion too, so that a page still without an image
        // fits the inverted or custom colours.
        paper = convertor.convert(paper, true, false);
    }

    const qreal dpr = devicePixelRatio();
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (PDFInteger pageIndex : getVisiblePages())
    {
        const QRect pageRect = getPageRect(pageIndex);
        if (!pageRect.intersects(rect))
        {
            continue;
        }
        painter->fillRect(pageRect, paper);

        auto it = m_images.find(pageIndex);
        // An image of another rotation would come out distorted, so bare paper is shown until the
        // new one is there.
        if (it != m_images.end() && !it->second.image.isNull() && it->second.rotation == m_rotation && !it->second.pageSize.isEmpty())
        {
            // An image of another zoom is drawn scaled until the new one arrives.
            const CachedImage& cached = it->second;
            // For a page 1500 pixels wide at a ratio of 2 and an image made for 2000 device
            // pixels, the scale is 1.5. A rendered part that starts at 200 is then drawn 200 * 1.5
            // / 2 = 150 pixels from the page's left edge.
            const double scale = double(pageRect.width()) * dpr / cached.pageSize.width();
            const QRectF target(QPointF(pageRect.topLeft()) + QPointF(cached.target.topLeft()) * scale / dpr,
                                QSizeF(cached.target.size()) * scale / dpr);
            painter->drawImage(target, cached.image);
        }
        painter->setPen(QPen(QColor(0, 0, 0, 64), 1));
        painter->setBrush(Qt::NoBrush);
        // Half a pixel outside, so that the line lies around the page and not on it.
        painter->drawRect(QRectF(pageRect).adjusted(-0.5, -0.5, 0.5, 0.5));
        if (withInterfaces && m_features.testFlag(PDFRenderer::DisplayTimes) && it != m_images.end() && !it->second.image.isNull())
        {
            drawRenderTimes(painter, pageRect, it->second);
        }

        if (withInterfaces && m_hasDocument)
        {
            const QTransform matrix = getPagePointToWidgetMatrix(pageIndex);
            PDFTextLayoutGetter layoutGetter = m_textLayoutCompiler->getTextLayoutLazy(pageIndex);
            QList<PDFRenderError> errors;
            for (IDocumentDrawInterface* drawInterface : m_drawInterfaces)
            {
                // Each interface starts from the same painter state and is clipped to the page, so
                // it can neither disturb the next one nor paint over a neighbouring page.
                painter->save();
                painter->setClipRect(pageRect, Qt::IntersectClip);
                drawInterface->drawPage(painter, pageIndex, nullptr, layoutGetter, matrix, convertor, errors);
                painter->restore();
            }
        }
    }
    painter->restore();

    if (withInterfaces)
    {
        // Runs once after all pages and without their clip, so an interface can draw across page
        // borders here.
        for (IDocumentDrawInterface* drawInterface : m_drawInterfaces)
        {
            painter->save();
            drawInterface->drawPostRendering(painter, rect);
            painter->restore();
        }
    }
}

void PDFDrawWidgetProxy::drawRenderTimes(QPainter* painter, const QRect& pageRect, const CachedImage& cached) const
{
    // Nanoseconds become milliseconds in the reader's number format: 2500000 is shown as 2.50
    // where the decimal sign is a point.
    auto milliseconds = [](qint64 nanoseconds) { return QLocale().toString(double(nanoseconds) / 1.0e6, 'f', 2); };
    QStringList lines;
    // A negative time means that there is none to show, and its line is left out.
    if (cached.compileTime >= 0)
    {
        lines << tr("Compile time: %1 ms").arg(milliseconds(cached.compileTime));
    }
    if (cached.drawTime >= 0)
    {
        lines << tr("Draw time: %1 ms").arg(milliseconds(cached.drawTime));
    }
    if (lines.isEmpty())
    {
        return;
    }

    painter->save();
    painter->setClipRect(pageRect, Qt::IntersectClip);
    QFont font = QApplication::font();
    font.setPointSizeF(qMax(7.0, font.pointSizeF() * 0.9));
    painter->setFont(font);
    const QFontMetrics metrics(font);
    const int margin = qMax(2, metrics.height() / 4);
    int width = 0;
    for (const QString& line : lines)
    {
        width = qMax(width, metrics.horizontalAdvance(line));
    }
    const QRect box(pageRect.topLeft() + QPoint(margin, margin), QSize(width + 2 * margin, int(lines.size()) * metrics.height() + 2 * margin));
    painter->setPen(QColor(0, 0, 0, 160));
    painter->setBrush(QColor(255, 250, 205, 235));
    painter->drawRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5));
    painter->setPen(Qt::black);
    painter->drawText(box.adjusted(margin, margin, -margin, -margin), Qt::AlignLeft | Qt::AlignTop, lines.join(QLatin1Char('\n')));
    painter->restore();
}

void PDFDrawWidgetProxy::registerDrawInterface(IDocumentDrawInterface* drawInterface)
{
    // Null and an interface already present are ignored, so nothing is drawn twice. Drawing
    // follows the order of registration, the last one on top.
    if (drawInterface && std::find(m_drawInterfaces.begin(), m_drawInterfaces.end(), drawInterface) == m_drawInterfaces.end())
    {
        m_drawInterfaces.push_back(drawInterface);
        emit repaintNeeded();
    }
}

void PDFDrawWidgetProxy::unregisterDrawInterface(IDocumentDrawInterface* drawInterface)
{
    auto it = std::find(m_drawInterfaces.begin(), m_drawInterfaces.end(), drawInterface);
    if (it != m_drawInterfaces.end())
    {
        m_drawInterfaces.erase(it);
        emit repaintNeeded();
    }
}

void PDFDrawWidgetProxy::setFeatures(PDFRenderer::Features features)
{
    if (m_features == features)
    {
        return;
    }
    m_features = features;
    // The features are handed to the pool when it is built, hence a new pool. invalidateImages()
    // then raises the generation and requests the pages again, while the old images serve as
    // placeholders.
    recreateRasterizer();
    invalidateImages();
}

void PDFDrawWidgetProxy::setPreferredMeshResolutionRatio(double ratio)
{
    // Only stored: the value reaches the renderer when recreateRasterizer() builds the next pool,
    // so set it before the document or before a change that renews the pool. The same goes for the
    // two setters below.
    m_meshQualitySettings.preferredMeshResolutionRatio = ratio;
}

void PDFDrawWidgetProxy::setMinimalMeshResolutionRatio(double ratio)
{
    m_meshQualitySettings.minimalMeshResolutionRatio = ratio;
}

void PDFDrawWidgetProxy::setColorTolerance(double colorTolerance)
{
    m_meshQualitySettings.colorTolerance = colorTolerance;
}

void PDFDrawWidgetProxy::setRendererEngine(RendererEngine engine)
{
    if (m_rendererEngine == engine)
    {
        return;
    }
    m_rendererEngine = engine;
    // The new pool has to exist before invalidateImages() sends its requests.
    recreateRasterizer();
    invalidateImages();
}

void PDFDrawWidgetProxy::setCMSManager(const PDFCMSManager* manager)
{
    if (m_cmsManager)
    {
        // A manager that is no longer used must not renew the pool.
        disconnect(m_cmsManager, nullptr, this, nullptr);
    }
    m_cmsManager = manager;
    if (m_cmsManager)
    {
        connect(m_cmsManager, &PDFCMSManager::colorManagementSystemChanged, this, [this]() {
            recreateRasterizer();
            invalidateImages();
        });
        // The manager is not owned. With a null pointer drawPages() works with a convertor whose
        // settings were not loaded.
        connect(m_cmsManager, &QObject::destroyed, this, [this]() { m_cmsManager = nullptr; });
    }
}

void PDFDrawWidgetProxy::setProgress(PDFProgress* progress)
{
    m_progress = progress;
    m_textLayoutCompiler->setProgress(progress);
}

// ---------------------------------------------------------------------------
// Draw widget

PDFDrawWidget::PDFDrawWidget(PDFWidget* widget, QWidget* parent) : QWidget(parent), m_widget(widget)
{
    setFocusPolicy(Qt::StrongFocus);
    // Input interfaces get moves without a pressed button as well, which they need for cursors and
    // hover effects.
    setMouseTracking(true);
    // Qt then does not erase the background, so paintEvent() has to fill the whole area itself.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    m_scrollAnimation = new QVariantAnimation(this);
    m_scrollAnimation->setDuration(120);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // The animation gives the total distance so far, while scrollByPixels() wants steps;
    // m_scrollAnimationDone holds what was passed on already. The values 25, 45 and 60 give steps
    // of 25, 20 and 15.
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const QPoint target = value.toPoint();
        const QPoint step = target - m_scrollAnimationDone;
        m_scrollAnimationDone = target;
        if (!step.isNull())
        {
            m_widget->getDrawWidgetProxy()->scrollByPixels(step);
        }
    });
}

PDFDrawWidget::~PDFDrawWidget() = default;

std::vector<PDFInteger> PDFDrawWidget::getCurrentPages() const
{
    return m_widget->getDrawWidgetProxy()->getCurrentPages();
}

void PDFDrawWidget::setWheelScrollSpeed(int horizontalPercent, int verticalPercent)
{
    // Both speeds are held between 10 and 400 percent, so a setting of 0 does not stop the wheel.
    m_horizontalSpeedPercent = qBound(10, horizontalPercent, 400);
    m_verticalSpeedPercent = qBound(10, verticalPercent, 400);
}

QSize PDFDrawWidget::minimumSizeHint() const
{
    return PDFWidgetUtils::scaleDPI(this, QSize(160, 120));
}

std::vector<IDrawWidgetInputInterface*> PDFDrawWidget::getInputInterfaces() const
{
    std::vector<IDrawWidgetInputInterface*> result = m_widget->getInputInterfaces();
    if (m_widget->getToolManager())
        result.push_back(m_widget->getToolManager());
    if (m_widget->getFormManager())
        result.push_back(m_widget->getFormManager());
    if (m_widget->getAnnotationManager())
        result.push_back(m_widget->getAnnotationManager());
    // Higher priority comes first. The sort is stable, so at equal priority the separately added
    // interfaces precede the tool, form and annotation managers, in this order.
    std::stable_sort(result.begin(), result.end(),
                     [](IDrawWidgetInputInterface* a, IDrawWidgetInputInterface* b) { return a->getInputPriority() > b->getInputPriority(); });
    return result;
}

// Offers the event to the interfaces by priority until one accepts it. The event is set to ignored
// before each call, because Qt delivers input events as accepted and a handler that does nothing
// would otherwise seem to have taken it.
template<typename Event, typename Method>
bool PDFDrawWidget::dispatch(Event* event, Method method)
{
    for (IDrawWidgetInputInterface* inputInterface : getInputInterfaces())
    {
        event->ignore();
        (inputInterface->*method)(this, event);
        if (event->isAccepted())
        {
            // The handler may have changed the tool or its state, so the cursor is chosen anew.
            updateCursor();
            return true;
        }
    }
    // The event leaves as ignored; a caller that then handles it has to accept it.
    event->ignore();
    return false;
}

void PDFDrawWidget::updateCursor()
{
    // The first interface that names a cursor decides; the hand for panning shows only if none
    // does.
    for (IDrawWidgetInputInterface* inputInterface : getInputInterfaces())
    {
        if (std::optional<QCursor> cursor = inputInterface->getCursor())
        {
            setCursor(*cursor);
            return;
        }
    }
    setCursor(m_panning ? Qt::ClosedHandCursor : Qt::ArrowCursor);
}

bool PDFDrawWidget::event(QEvent* event)
{
    // Qt asks here before it triggers a shortcut. If an interface accepts, the key arrives as a
    // normal key press instead, so a tool or a form field can use keys that are shortcuts
    // elsewhere.
    if (event->type() == QEvent::ShortcutOverride)
    {
        QKeyEvent* keyEvent = static_cast<QKeyEvent*>(event);
        if (dispatch(keyEvent, &IDrawWidgetInputInterface::shortcutOverrideEvent))
        {
            return true;
        }
    }
    if (event->type() == QEvent::ToolTip)
    {
        for (IDrawWidgetInputInterface* inputInterface : getInputInterfaces())
        {
            const QString tooltip = inputInterface->getTooltip();
            if (!tooltip.isEmpty())
            {
                QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tooltip, this);
                return true;
            }
        }
        // No interface has a tooltip for this place, so one still showing is removed.
        QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void PDFDrawWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The proxy paints only the pages, so the space around them is filled first.
    painter.fillRect(event->rect(), palette().color(QPalette::Dark));
    m_widget->getDrawWidgetProxy()->draw(&painter, event->rect());
}

void PDFDrawWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The centring and the limits of the offsets depend on the size of the view.
    m_widget->getDrawWidgetProxy()->updateLayout();
}

void PDFDrawWidget::keyPressEvent(QKeyEvent* event)
{
    // Interfaces come first, so an active tool can use the arrow keys before they scroll.
    if (dispatch(event, &IDrawWidgetInputInterface::keyPressEvent))
    {
        return;
    }
    PDFDrawWidgetProxy* proxy = m_widget->getDrawWidgetProxy();
    const int step = PDFWidgetUtils::scaleDPI_y(this, 20);
    switch (event->key())
    {
        case Qt::Key_Up:
            proxy->scrollByPixels(QPoint(0, -step));
            break;
        case Qt::Key_Down:
            proxy->scrollByPixels(QPoint(0, step));
            break;
        case Qt::Key_Left:
            proxy->scrollByPixels(QPoint(-step, 0));
            break;
        case Qt::Key_Right:
            proxy->scrollByPixels(QPoint(step, 0));
            break;
        case Qt::Key_PageUp:
            // Nine tenths of the height keep a strip of the old view in sight: 720 of 800 pixels
            // are scrolled.
            proxy->isBlockScrolling() ? proxy->performOperation(PDFDrawWidgetProxy::NavigatePreviousPage)
                                      : proxy->scrollByPixels(QPoint(0, -height() * 9 / 10));
            break;
        case Qt::Key_PageDown:
            proxy->isBlockScrolling() ? proxy->performOperation(PDFDrawWidgetProxy::NavigateNextPage)
                                      : proxy->scrollByPixels(QPoint(0, height() * 9 / 10));
            break;
        case Qt::Key_Home:
            proxy->performOperation(PDFDrawWidgetProxy::NavigateDocumentStart);
            break;
        case Qt::Key_End:
            proxy->performOperation(PDFDrawWidgetProxy::NavigateDocumentEnd);
            break;
        default:
            // Left ignored, the key goes on to the parent widget.
            event->ignore();
            return;
    }
    event->accept();
}

void PDFDrawWidget::keyReleaseEvent(QKeyEvent* event)
{
    if (!dispatch(event, &IDrawWidgetInputInterface::keyReleaseEvent))
    {
        QWidget::keyReleaseEvent(event);
    }
}

void PDFDrawWidget::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    // An accepted press belongs to an interface. Otherwise the left or middle button starts
    // panning, and until the release the moves are no longer offered to the interfaces.
    if (dispatch(event, &IDrawWidgetInputInterface::mousePressEvent))
    {
        return;
    }
    if (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton)
    {
        m_panning = true;
        m_lastMousePosition = event->position().toPoint();
        updateCursor();
        event->accept();
    }
}

void PDFDrawWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!dispatch(event, &IDrawWidgetInputInterface::mouseDoubleClickEvent))
    {
        // Accepted without effect; QWidget's default would treat the double click as another press
        // and so start panning.
        event->accept();
    }
}

void PDFDrawWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_panning)
    {
        m_panning = false;
        updateCursor();
        event->accept();
        return;
    }
    dispatch(event, &IDrawWidgetInputInterface::mouseReleaseEvent);
}

void PDFDrawWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_panning)
    {
        const QPoint position = event->position().toPoint();
        const QPoint delta = position - m_lastMousePosition;
        m_lastMousePosition = position;
        PDFDrawWidgetProxy* proxy = m_widget->getDrawWidgetProxy();
        // Where blocks are turned, the vertical part is left out, as every small move would turn
        // one.
        if (proxy->isBlockScrolling())
        {
            proxy->scrollByPixels(QPoint(-delta.x(), 0));
        }
        else
        {
            // The content follows the hand: moving the mouse down scrolls up.
            proxy->scrollByPixels(-delta);
        }
        event->accept();
        return;
    }
    dispatch(event, &IDrawWidgetInputInterface::mouseMoveEvent);
    // Needed after an unaccepted move as well, since something else may now lie under the mouse.
    updateCursor();
}

void PDFDrawWidget::wheelEvent(QWheelEvent* event)
{
    if (dispatch(event, &IDrawWidgetInputInterface::wheelEvent))
    {
        return;
    }
    PDFDrawWidgetProxy* proxy = m_widget->getDrawWidgetProxy();
    event->accept();
    if (event->modifiers().testFlag(Qt::ControlModifier))
    {
        const int angle = event->angleDelta().y();
        if (angle != 0)
        {
            // A notch is 120 and changes the zoom by one ZOOM_STEP. Finer wheels send smaller
            // angles and get the matching part of a step: 60 gives the square root of it.
            proxy->zoom(proxy->getZoom() * std::pow(PDFDrawWidgetProxy::ZOOM_STEP, angle / 120.0));
        }
        return;
    }

    QPoint delta;
    // Pixels reported by the device are used as they are. The sign is turned because the delta
    // tells how the content moves, while scrollByPixels() moves the view.
    if (!event->pixelDelta().isNull())
    {
        delta = -event->pixelDelta();
    }
    else
    {
        // Three lines of 20 logical pixels per notch, as the speed settings scale it.
        const int line = PDFWidgetUtils::scaleDPI_y(this, 20);
        // With a line of 20 pixels, a notch away from the user gives -120 * 3 * 20 / 120 = -60,
        // which scrolls up.
        delta = -event->angleDelta() * 3 * line / 120;
    }
    if (event->modifiers().testFlag(Qt::ShiftModifier))
    {
        // Shift makes a plain wheel scroll sideways. The axes are swapped before the speeds apply,
        // so each speed belongs to the direction in which the view moves.
        delta = QPoint(delta.y(), delta.x());
    }
    delta = QPoint(delta.x() * m_horizontalSpeedPercent / 100, delta.y() * m_verticalSpeedPercent / 100);
    // Integer division can leave nothing of a small delta: 5 pixels at 10 percent give 0.
    if (delta.isNull())
    {
        return;
    }

    if (proxy->isBlockScrolling())
    {
        // One page per notch; animating would turn several.
        proxy->scrollByPixels(QPoint(delta.x(), delta.y() > 0 ? 1 : (delta.y() < 0 ? -1 : 0)));
        return;
    }
    if (m_smoothWheelScrolling && event->pixelDelta().isNull())
    {
        // Continue from where a running animation is: the rest of it is added to the new step.
        QPoint remaining;
        if (m_scrollAnimation->state() == QAbstractAnimation::Running)
        {
            // If 45 of 60 pixels are done when the next notch comes, 15 remain and the new
            // animation runs to 75.
            remaining = m_scrollAnimation->endValue().toPoint() - m_scrollAnimationDone;
            m_scrollAnimation->stop();
        }
        // The count of what is done restarts together with the start value; a leftover would spoil
        // the first step.
        m_scrollAnimationDone = QPoint(0, 0);
        m_scrollAnimation->setStartValue(QPoint(0, 0));
        m_scrollAnimation->setEndValue(delta + remaining);
        m_scrollAnimation->start();
    }
    else
    {
        // Devices that report pixels already send many small steps, so these are applied directly.
        proxy->scrollByPixels(delta);
    }
}

void PDFDrawWidget::contextMenuEvent(QContextMenuEvent* event)
{
    PDFDrawWidgetProxy* proxy = m_widget->getDrawWidgetProxy();
    const PDFInteger pageIndex = proxy->getPageUnderPoint(event->pos());
    QMenu menu(this);
    // Receivers fill the menu while the signal is being sent. The menu lives on this stack and is
    // checked right after, so a queued connection would come too late. The index is -1 outside the
    // pages.
    emit m_widget->pageContextMenuRequested(&menu, pageIndex, event->globalPos());
    if (!menu.isEmpty())
    {
        menu.exec(event->globalPos());
    }
    event->accept();
}

// ---------------------------------------------------------------------------
// PDF widget

PDFWidget::PDFWidget(const PDFCMSManager* cmsManager, RendererEngine engine, QWidget* parent)
    : QWidget(parent), m_cmsManager(cmsManager)
{
    // Proxy, draw widget and scroll bars are made before init(), since the proxy reaches them
    // through this widget's getters.
    m_proxy = new PDFDrawWidgetProxy(this);
    m_drawWidget = new PDFDrawWidget(this, this);
    m_horizontalScrollBar = new QScrollBar(Qt::Horizontal, this);
    m_verticalScrollBar = new QScrollBar(Qt::Vertical, this);

    QGridLayout* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_drawWidget, 0, 0);
    layout->addWidget(m_verticalScrollBar, 0, 1);
    layout->addWidget(m_horizontalScrollBar, 1, 0);
    m_horizontalScrollBar->setVisible(false);
    // Focus given to the outer widget goes to the draw widget, which handles the keys.
    setFocusProxy(m_drawWidget);

    m_proxy->init(this);
    // Set while there is no document yet, so the first pool is built with this colour manager and
    // engine.
    m_proxy->setCMSManager(cmsManager);
    m_proxy->setRendererEngine(engine);
    connect(m_horizontalScrollBar, &QScrollBar::valueChanged, m_proxy, &PDFDrawWidgetProxy::onHorizontalScrollbarValueChanged);
    connect(m_verticalScrollBar, &QScrollBar::valueChanged, m_proxy, &PDFDrawWidgetProxy::onVerticalScrollbarValueChanged);
    connect(m_proxy, &PDFDrawWidgetProxy::renderingError, this, &PDFWidget::onRenderingError);
}

PDFWidget::~PDFWidget()
{
    // Managers may outlive the widget; they must not paint into it any more.
    // Managers that are children of the widget go only after the proxy: their
    // destroyed() handlers must not reach it then.
    for (QObject* manager : std::initializer_list<QObject*>{ m_toolManager, m_formManager, m_annotationManager })
    {
        if (manager)
            disconnect(manager, nullptr, this, nullptr);
    }
    if (m_toolManager)
        m_proxy->unregisterDrawInterface(m_toolManager);
    if (m_formManager)
        m_proxy->unregisterDrawInterface(m_formManager);
    if (m_annotationManager)
        m_proxy->unregisterDrawInterface(m_annotationManager);
    // getInputInterfaces() skips null managers, should the draw widget still handle an event while
    // it is going.
    m_toolManager = nullptr;
    m_formManager = nullptr;
    m_annotationManager = nullptr;
    // The draw widget calls the proxy while it goes; it goes first.
    delete m_drawWidget;
    m_drawWidget = nullptr;
    delete m_proxy;
    m_proxy = nullptr;
}

void PDFWidget::setDocument(const PDFModifiedDocument& document, std::vector<PDFSignatureVerificationResult> signatureVerificationResult)
{
    m_signatures = std::move(signatureVerificationResult);
    // The errors belong to pages of the old document. They are cleared before the proxy starts to
    // render the new one; page -1 in the signal stands for all pages.
    if (document.hasReset() || !document.getDocument())
    {
        const bool hadErrors = !m_pageRenderingErrors.empty();
        m_pageRenderingErrors.clear();
        if (hadErrors)
        {
            emit pageRenderingErrorsChanged(-1, 0);
        }
    }
    m_proxy->setDocument(document);
}

void PDFWidget::updateCacheLimits(qint64 compiledPageCacheLimit, int thumbnailsCacheLimit, int fontCacheLimit, int instancedFontCacheLimit)
{
    // Zero or a negative number leaves the limit in force unchanged.
    if (compiledPageCacheLimit > 0)
    {
        PDFRenderer::setCacheLimit(compiledPageCacheLimit);
    }
    if (thumbnailsCacheLimit > 0)
    {
        // The setting counts units of 1024 bytes: 65536 gives 64 MiB.
        m_proxy->setImageCacheLimit(qint64(thumbnailsCacheLimit) * 1024);
    }
    m_fontCacheLimit = fontCacheLimit;
    m_instancedFontCacheLimit = instancedFontCacheLimit;
}

void PDFWidget::updateRenderer(RendererEngine engine)
{
    m_proxy->setRendererEngine(engine);
}

void PDFWidget::setSmoothWheelScrolling(bool enabled)
{
    m_drawWidget->setSmoothWheelScrolling(enabled);
}

void PDFWidget::setWheelScrollSpeed(int horizontalPercent, int verticalPercent)
{
    m_drawWidget->setWheelScrollSpeed(horizontalPercent, verticalPercent);
}

void PDFWidget::setToolManager(PDFToolManager* toolManager)
{
    if (m_toolManager == toolManager)
        return;
    if (m_toolManager)
    {
        // Both ties to the old manager are cut: it paints no more, and its later destruction does
        // not clear the pointer to its successor.
        m_proxy->unregisterDrawInterface(m_toolManager);
        disconnect(m_toolManager, nullptr, this, nullptr);
    }
    m_toolManager = toolManager;
    if (m_toolManager)
    {
        m_proxy->registerDrawInterface(m_toolManager);
        // The manager is not owned. If it goes first, the view forgets it and sends it no more
        // events.
        connect(m_toolManager, &QObject::destroyed, this, [this]() {
            m_proxy->unregisterDrawInterface(m_toolManager);
            m_toolManager = nullptr;
        });
    }
}

void PDFWidget::setAnnotationManager(PDFWidgetAnnotationManager* annotationManager)
{
    if (m_annotationManager)
        disconnect(m_annotationManager, nullptr, this, nullptr);
    if (m_annotationManager)
        m_proxy->unregisterDrawInterface(m_annotationManager);
    m_annotationManager = annotationManager;
    if (m_annotationManager)
    {
        // The manager draws the selection over the pages.
        m_proxy->registerDrawInterface(m_annotationManager);
        // Clearing the pointer is enough here, as a draw interface leaves the proxies in its own
        // destructor.
        connect(m_annotationManager, &QObject::destroyed, this, [this]() { m_annotationManager = nullptr; });
    }
}

void PDFWidget::setFormManager(PDFWidgetFormManager* formManager)
{
    if (m_formManager == formManager)
        return;
    if (m_formManager)
    {
        m_proxy->unregisterDrawInterface(m_formManager);
        disconnect(m_formManager, nullptr, this, nullptr);
    }
    m_formManager = formManager;
    if (m_formManager)
    {
        m_proxy->registerDrawInterface(m_formManager);
        connect(m_formManager, &PDFFormManager::appearanceFlagsChanged, m_proxy, &PDFDrawWidgetProxy::repaintNeeded);
        connect(m_formManager, &QObject::destroyed, this, [this]() {
            m_proxy->unregisterDrawInterface(m_formManager);
            m_formManager = nullptr;
        });
    }
}

void PDFWidget::addInputInterface(IDrawWidgetInputInterface* inputInterface)
{
    // An interface listed twice would be asked twice about an event it ignores. It is not owned
    // and has to be removed before it is destroyed, since dispatch() calls it through the stored
    // pointer.
    if (inputInterface && std::find(m_inputInterfaces.begin(), m_inputInterfaces.end(), inputInterface) == m_inputInterfaces.end())
    {
        m_inputInterfaces.push_back(inputInterface);
    }
}

void PDFWidget::removeInputInterface(IDrawWidgetInputInterface* inputInterface)
{
    m_inputInterfaces.erase(std::remove(m_inputInterfaces.begin(), m_inputInterfaces.end(), inputInterface), m_inputInterfaces.end());
}

QList<PDFRenderError> PDFWidget::getPageRenderingErrors(PDFInteger pageIndex) const
{
    auto it = m_pageRenderingErrors.find(pageIndex);
    return it != m_pageRenderingErrors.end() ? it->second : QList<PDFRenderError>();
}

int PDFWidget::getPageRenderingErrorCount() const
{
    int count = 0;
    for (const auto& [pageIndex, errors] : m_pageRenderingErrors)
    {
        count += int(errors.size());
    }
    return count;
}

void PDFWidget::onRenderingError(PDFInteger pageIndex, const QList<PDFRenderError>& errors)
{
    const QList<PDFRenderError> previous = getPageRenderingErrors(pageIndex);
    // Arrives after each render of a page, but listeners hear only of a change: rendering again at
    // another zoom with the same errors stays silent.
    if (previous == errors)
    {
        return;
    }
    if (errors.isEmpty())
    {
        // Pages without errors keep no entry, so an empty map means that there are none at all,
        // which setDocument() relies on.
        m_pageRenderingErrors.erase(pageIndex);
    }
    else
    {
        m_pageRenderingErrors[pageIndex] = errors;
    }
    emit pageRenderingErrorsChanged(pageIndex, int(errors.size()));
}

void PDFWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
}

}   // namespace pdf
