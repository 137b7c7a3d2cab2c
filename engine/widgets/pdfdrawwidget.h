// SPDX-License-Identifier: AGPL-3.0-or-later
// The PDF view: PDFWidget holds the draw widget and the scroll bars; the draw
// widget paints what PDFDrawWidgetProxy lays out and renders. Pages are
// rendered on the rasterizer pool's threads; the view paints the images that
// are ready and placeholders for the others, so input never waits for MuPDF.
#pragma once

#include "pdfwidgetsglobal.h"
#include "pdfaction.h"
#include "pdfsignaturehandler.h"

#include "pdfdocument.h"
#include "pdfrenderer.h"
#include "pdftextlayout.h"
#include "pdfdocumentreader.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QCursor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QKeyEvent;
class QMenu;
class QMouseEvent;
class QScrollBar;
class QWheelEvent;

namespace pdf
{

class PDFCMSManager;
class PDFColorConvertor;
class PDFDrawWidget;
class PDFDrawWidgetProxy;
class PDFFontCache;
class PDFFormManager;
class PDFOptionalContentActivity;
class PDFProgress;
class PDFRasterizerPool;
struct PDFRenderTimes;
class PDFToolManager;
class PDFWidget;
class PDFWidgetAnnotationManager;
class PDFWidgetFormManager;

// Something painted over the pages: highlights of tools, decorations of
// plug-ins. Register it with the proxy; every painted page is offered to it.
class VANTORWIDGETS_EXPORT IDocumentDrawInterface
{
public:
    // A destroyed interface leaves every proxy it was registered with.
    virtual ~IDocumentDrawInterface();

    // Called for every painted page, after the page image. pagePointToDevicePointMatrix
    // maps page space (points, y up) to the widget. compiledPage is null: pages are
    // compiled on the rendering threads, not here.
    virtual void drawPage(QPainter* painter, PDFInteger pageIndex, const PDFPrecompiledPage* compiledPage,
                          PDFTextLayoutGetter& layoutGetter, const QTransform& pagePointToDevicePointMatrix,
                          const PDFColorConvertor& convertor, QList<PDFRenderError>& errors) const;
    // Called once after all pages were painted, in widget coordinates.
    virtual void drawPostRendering(QPainter* painter, QRect rect) const;
    // A short text for the rendering-errors list when drawPage fails.
    virtual QString getDrawInterfaceName() const;
};

// Receives the draw widget's input before the view handles it. An interface
// that uses an event accepts it; the view then does nothing with it.
class VANTORWIDGETS_EXPORT IDrawWidgetInputInterface
{
public:
    virtual ~IDrawWidgetInputInterface() = default;

    virtual void shortcutOverrideEvent(QWidget* widget, QKeyEvent* event);
    virtual void keyPressEvent(QWidget* widget, QKeyEvent* event);
    virtual void keyReleaseEvent(QWidget* widget, QKeyEvent* event);
    virtual void mousePressEvent(QWidget* widget, QMouseEvent* event);
    virtual void mouseDoubleClickEvent(QWidget* widget, QMouseEvent* event);
    virtual void mouseReleaseEvent(QWidget* widget, QMouseEvent* event);
    virtual void mouseMoveEvent(QWidget* widget, QMouseEvent* event);
    virtual void wheelEvent(QWidget* widget, QWheelEvent* event);

    // The cursor the interface wants where the mouse last was.
    virtual std::optional<QCursor> getCursor() const;
    virtual QString getTooltip() const;
    // Higher priorities see the events first.
    virtual int getInputPriority() const = 0;

    enum InputPriority
    {
        AnnotationPriority = 10,
        FormPriority = 20,
        ToolPriority = 30,
        UserPriority = 40
    };
};

class VANTORWIDGETS_EXPORT PDFDrawWidgetProxy : public QObject
{
    Q_OBJECT

public:
    enum Operation
    {
        ZoomIn = 0,
        ZoomOut = 1,
        ZoomFit = 2,
        ZoomFitWidth = 3,
        ZoomFitHeight = 4,
        NavigateDocumentStart = 5,
        NavigateDocumentEnd = 6,
        NavigateNextPage = 7,
        NavigatePreviousPage = 8,
        NavigateNextStep = 9,
        NavigatePreviousStep = 10,
        RotateRight = 11,
        RotateLeft = 12
    };

    static constexpr double ZOOM_MIN = 0.08;
    static constexpr double ZOOM_MAX = 64.0;
    static constexpr double ZOOM_STEP = 1.2;

    explicit PDFDrawWidgetProxy(QObject* parent = nullptr);
    ~PDFDrawWidgetProxy() override;

    void init(PDFWidget* widget);

    void setDocument(const PDFModifiedDocument& document);
    // Null without a document.
    const PDFDocument* getDocument() const;
    // Without a document: lays out the prepared page's document as the real
    // one will be (every page the prepared one's size) and shows that page
    // alone. The next document (or clearPreview) ends it.
    void setPreview(const PDFPreparedPage& page);
    void clearPreview();
    // Draws a prepared page into its image at the size setPreview will show it
    // with the view's present zoom and rotation, so that the view only paints
    // it. Made on this thread, then callable on any (the page's own thread).
    std::function<void(PDFPreparedPage*)> createPreviewPainter() const;
    bool hasPreview() const { return m_preview.isValid(); }
    PDFOptionalContentActivity* getOptionalContentActivity() const { return m_optionalContentActivity; }
    size_t getPageCount() const;

    // Layout, zoom and rotation.
    void setPageLayout(PageLayout pageLayout);
    PageLayout getPageLayout() const { return m_pageLayout; }
    // Sets the zoom (1.0 = the page at its printed size); the point at the top
    // of the view stays where it is on the page.
    void zoom(double zoom);
    double getZoom() const { return m_zoom; }
    void performOperation(Operation operation);
    void performOperation(int operation) { performOperation(Operation(operation)); }
    // The view's own rotation, added to each page's rotation (not saved in the document).
    PageRotation getPageRotation() const { return m_rotation; }
    void setPageRotation(PageRotation rotation);

    // Navigation. Page indices out of range are clamped; nothing without pages.
    void goToPage(PDFInteger pageIndex);
    // Shows the page so that the rectangle (page space) is visible.
    void goToPageAndEnsureVisible(PDFInteger pageIndex, const QRectF& rectangle);
    // False when the destination names no page of the document.
    bool goToDestination(const PDFDestination& destination);
    void scrollByPixels(QPoint offset);
    // Renders the pages after fromPage ahead of time (low priority), once the
    // pages being shown have their images: until then it only notes the wish.
    void prefetchPages(PDFInteger fromPage);

    // Pages with a visible part, topmost (then leftmost) first.
    std::vector<PDFInteger> getVisiblePages() const;
    // The visible pages without the leading ones of which only a thin strip
    // (under a quarter of the view's height) shows while another page is
    // shown too: the first one is the page being read.
    std::vector<PDFInteger> getCurrentPages() const;
    // Rectangle of the page in widget coordinates; empty when the page is not
    // in the laid-out part (other page in a single-page layout, no document).
    QRect getPageRect(PDFInteger pageIndex) const;
    // Page space (points, y up) to widget coordinates; identity when not laid out.
    QTransform getPagePointToWidgetMatrix(PDFInteger pageIndex) const;
    // Page under the widget point (-1 for none) and the point in page space.
    PDFInteger getPageUnderPoint(QPoint point, QPointF* pagePoint = nullptr) const;
    // Page pixels per point at the current zoom.
    double getPixelsPerPoint() const;
    // Space around and between pages in pixels.
    int getMargin() const;
    int getSpacing() const;

    // Paints the visible pages, the draw interfaces and tool decorations.
    void draw(QPainter* painter, QRect rect);
    // Only the page images (used by the magnifier).
    void drawPages(QPainter* painter, QRect rect, bool withInterfaces);

    void registerDrawInterface(IDocumentDrawInterface* drawInterface);
    void unregisterDrawInterface(IDocumentDrawInterface* drawInterface);

    // Renderer settings.
    PDFRenderer::Features getFeatures() const { return m_features; }
    void setFeatures(PDFRenderer::Features features);
    const PDFMeshQualitySettings& getMeshQualitySettings() const { return m_meshQualitySettings; }
    void setPreferredMeshResolutionRatio(double ratio);
    void setMinimalMeshResolutionRatio(double ratio);
    void setColorTolerance(double colorTolerance);
    RendererEngine getRendererEngine() const { return m_rendererEngine; }
    void setRendererEngine(RendererEngine engine);
    const PDFCMSManager* getCMSManager() const { return m_cmsManager; }
    void setCMSManager(const PDFCMSManager* manager);
    const PDFFontCache* getFontCache() const { return nullptr; }
    PDFProgress* getProgress() const { return m_progress; }
    void setProgress(PDFProgress* progress);
    // Bytes of page images kept for pages out of view.
    void setImageCacheLimit(qint64 bytes);
    qint64 getImageCacheLimit() const { return m_imageCacheLimit; }
    // Bytes of the page images kept now (shown pages included).
    qint64 getImageCacheUsage() const;
    // What the page's image on screen cost to compile and draw; -1 each
    // while the page has no image.
    PDFRenderTimes getPageRenderTimes(PDFInteger pageIndex) const;

    PDFAsynchronousTextLayoutCompiler* getTextLayoutCompiler() const { return m_textLayoutCompiler; }
    bool isTextLayoutReady() const;

    PDFWidget* getWidget() const { return m_widget; }
    PDFDrawWidget* getDrawWidget() const;
    PDFWidgetAnnotationManager* getAnnotationManager() const;

    // Renders part of a page off the GUI thread for a tool (the magnifier): the
    // image of the given size through the page-space-to-image matrix arrives in
    // regionRendered. Returns 0 when nothing can be rendered.
    quint64 requestRegionRender(PDFInteger pageIndex, QSize imageSize, const QTransform& pagePointToImageMatrix);
    void cancelRegionRender(quint64 requestId);

    // No page request is queued or running.
    bool isRenderingIdle() const { return m_pending.empty(); }
    // The page has an image at the current zoom and rotation.
    bool hasCurrentImage(PDFInteger pageIndex) const;

    // In single-page and two-page layouts: the wheel and the scroll bar turn
    // pages while a whole page fits the view.
    bool isBlockScrolling() const { return isVerticalBlockScrolling(); }

    // Called by PDFWidget when the viewport or the scroll bars change.
    void updateLayout();
    void onHorizontalScrollbarValueChanged(int value);
    void onVerticalScrollbarValueChanged(int value);

signals:
    // Layout, zoom or position changed (also the shown pages).
    void drawSpaceChanged();
    void pageLayoutChanged();
    void repaintNeeded();
    void pageRendered(pdf::PDFInteger pageIndex);
    // The errors of the newest render of the page (empty: it rendered cleanly).
    void renderingError(pdf::PDFInteger pageIndex, const QList<pdf::PDFRenderError>& errors);
    void textLayoutChanged();
    void regionRendered(quint64 requestId, pdf::PDFInteger pageIndex, QImage image);

private:
    struct LayoutItem
    {
        PDFInteger block = 0;
        PDFInteger pageIndex = 0;
        QRect rect;   // in content coordinates of the block, pixels
    };

    struct CachedImage
    {
        QImage image;
        QSize pageSize;     // full page size in device pixels the image was made for
        PageRotation rotation = PageRotation::None;
        QRect target;       // part of the page the image covers, device pixels from the page's top left
        quint64 generation = 0;
        qint64 lastUse = 0;
        qint64 compileTime = -1;  // nanoseconds
        qint64 drawTime = -1;
    };

    struct PendingRequest
    {
        quint64 requestId = 0;
        QSize pageSize;
        PageRotation rotation = PageRotation::None;
        QRect target;
        quint64 generation = 0;
        bool prefetch = false;
    };

    PageRotation totalRotation(const PDFPage* page) const;
    QSizeF getPageSizeInPoints(PDFInteger pageIndex) const;
    void rebuildLayout();
    // A page's size in the layout, in pixels.
    static QSize layoutPixelSize(QSizeF points, double pixelsPerPoint, PDFInteger pageCount);
    static QImage renderPreview(const PDFPreparedPage& page, QSize deviceSize, PageRotation viewRotation);
    void updateScrollbars();
    QSize getViewportSize() const;
    QPoint getContentOrigin() const;
    PDFInteger getBlockCount() const { return m_blockCount; }
    QSize getBlockSize(PDFInteger block) const;
    const LayoutItem* findItem(PDFInteger pageIndex) const;
    bool isBlockLayout() const;
    bool isVerticalBlockScrolling() const;
    void setBlock(PDFInteger block);
    void setOffsets(int horizontal, int vertical);
    // The first of the current pages.
    PDFInteger getCurrentPage() const;
    std::vector<const LayoutItem*> getRows() const;
    void fitZoom(Operation operation);
    void setZoomKeepingPage(double zoom, PDFInteger page);
    void afterViewChange();

    void recreateRasterizer();
    void invalidateImages();
    void requestVisibleImages();
    void requestImage(PDFInteger pageIndex, QRect visiblePart, int priority);
    QRect requestTarget(QSize pageDeviceSize, QRect visiblePart) const;
    void cancelObsoleteRequests();
    void trimImageCache();
    void onPageRendered(quint64 generation, quint64 requestId, PDFInteger pageIndex, QImage image, QList<PDFRenderError> errors,
                        PDFRenderTimes times);
    void onRequestCancelled(quint64 generation, quint64 requestId, PDFInteger pageIndex);
    void startDeferredPrefetch();
    void acceptImage(std::map<PDFInteger, PendingRequest>::iterator pending, QImage image, const PDFRenderTimes& times);
    void afterImageAccepted(PDFInteger pageIndex, const QList<PDFRenderError>& errors, bool repaint);
    // The compile and draw times of the page's image, in the page's top left corner.
    void drawRenderTimes(QPainter* painter, const QRect& pageRect, const CachedImage& cached) const;
    void takeFinishedImages(QRect paintedRect);
    qreal devicePixelRatio() const;

    PDFWidget* m_widget = nullptr;
    PDFDocumentPointer m_documentPointer;
    PDFDocument m_document;
    bool m_hasDocument = false;
    PDFOptionalContentActivity* m_optionalContentActivity = nullptr;
    const PDFCMSManager* m_cmsManager = nullptr;
    PDFProgress* m_progress = nullptr;

    PageLayout m_pageLayout = PageLayout::OneColumn;
    double m_zoom = 1.0;
    PageRotation m_rotation = PageRotation::None;
    std::vector<LayoutItem> m_items;   // ordered by page index
    std::vector<QSize> m_blockSizes;
    PDFInteger m_blockCount = 0;
    PDFInteger m_currentBlock = 0;
    int m_horizontalOffset = 0;
    int m_verticalOffset = 0;
    bool m_updatingScrollbars = false;

    PDFRenderer::Features m_features = PDFRenderer::getDefaultFeatures();
    PDFMeshQualitySettings m_meshQualitySettings;
    RendererEngine m_rendererEngine = RendererEngine::Blend2D_Parallel;
    std::unique_ptr<PDFRasterizerPool> m_rasterizer;
    quint64 m_generation = 1;
    std::map<PDFInteger, CachedImage> m_images;
    std::map<PDFInteger, PendingRequest> m_pending;
    PDFInteger m_deferredPrefetch = -1;   // the page prefetching waits to start after, -1: none
    std::set<quint64> m_regionRequests;
    qint64 m_imageCacheLimit = 256ll * 1024 * 1024;
    qint64 m_useCounter = 0;

    PDFAsynchronousTextLayoutCompiler* m_textLayoutCompiler = nullptr;
    std::vector<IDocumentDrawInterface*> m_drawInterfaces;
    PDFPreparedPage m_preview;
};

class VANTORWIDGETS_EXPORT PDFDrawWidget : public QWidget
{
    Q_OBJECT

public:
    PDFDrawWidget(PDFWidget* widget, QWidget* parent);
    ~PDFDrawWidget() override;

    // The pages shown, 0-based, topmost first, without a thin strip of a page
    // above the one being read; empty without a document.
    std::vector<PDFInteger> getCurrentPages() const;
    PDFWidget* getPDFWidget() const { return m_widget; }

    void setSmoothWheelScrolling(bool enabled) { m_smoothWheelScrolling = enabled; }
    void setWheelScrollSpeed(int horizontalPercent, int verticalPercent);

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::vector<IDrawWidgetInputInterface*> getInputInterfaces() const;
    template<typename Event, typename Method>
    bool dispatch(Event* event, Method method);
    void updateCursor();

    PDFWidget* m_widget = nullptr;
    bool m_panning = false;
    QPoint m_lastMousePosition;
    bool m_smoothWheelScrolling = true;
    int m_horizontalSpeedPercent = 100;
    int m_verticalSpeedPercent = 100;
    QVariantAnimation* m_scrollAnimation = nullptr;
    QPoint m_scrollAnimationDone;
};

class VANTORWIDGETS_EXPORT PDFWidget : public QWidget
{
    Q_OBJECT

public:
    PDFWidget(const PDFCMSManager* cmsManager, RendererEngine engine, QWidget* parent);
    ~PDFWidget() override;

    void setDocument(const PDFModifiedDocument& document, std::vector<PDFSignatureVerificationResult> signatureVerificationResult = {});

    // compiledPageCacheLimit in bytes (display lists of all rendering threads);
    // thumbnailsCacheLimit in kilobytes (page images out of view); the font limits
    // are MuPDF's business and only kept.
    void updateCacheLimits(qint64 compiledPageCacheLimit, int thumbnailsCacheLimit, int fontCacheLimit, int instancedFontCacheLimit);
    void updateRenderer(RendererEngine engine);
    void setSmoothWheelScrolling(bool enabled);
    void setWheelScrollSpeed(int horizontalPercent, int verticalPercent);

    PDFDrawWidget* getDrawWidget() const { return m_drawWidget; }
    PDFDrawWidgetProxy* getDrawWidgetProxy() const { return m_proxy; }
    QScrollBar* getHorizontalScrollbar() const { return m_horizontalScrollBar; }
    QScrollBar* getVerticalScrollbar() const { return m_verticalScrollBar; }
    const PDFCMSManager* getCMSManager() const { return m_cmsManager; }

    void setToolManager(PDFToolManager* toolManager);
    PDFToolManager* getToolManager() const { return m_toolManager; }
    void setAnnotationManager(PDFWidgetAnnotationManager* annotationManager);
    PDFWidgetAnnotationManager* getAnnotationManager() const { return m_annotationManager; }
    void setFormManager(PDFWidgetFormManager* formManager);
    PDFWidgetFormManager* getFormManager() const { return m_formManager; }
    // Extra receivers of the draw widget's input (plug-ins).
    void addInputInterface(IDrawWidgetInputInterface* inputInterface);
    void removeInputInterface(IDrawWidgetInputInterface* inputInterface);
    const std::vector<IDrawWidgetInputInterface*>& getInputInterfaces() const { return m_inputInterfaces; }

    // Multimedia scenes of pages are not played, so none is ever active.
    bool isAnySceneActive() const { return false; }

    const std::vector<PDFSignatureVerificationResult>& getSignatureVerificationResults() const { return m_signatures; }

    // Errors of the newest render of each page that had any.
    const std::map<PDFInteger, QList<PDFRenderError>>& getPageRenderingErrors() const { return m_pageRenderingErrors; }
    QList<PDFRenderError> getPageRenderingErrors(PDFInteger pageIndex) const;
    int getPageRenderingErrorCount() const;

signals:
    void sceneActivityChanged();
    void pageRenderingErrorsChanged(pdf::PDFInteger pageIndex, int errorsCount);
    void pageContextMenuRequested(QMenu* menu, pdf::PDFInteger pageIndex, QPoint globalPosition);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onRenderingError(PDFInteger pageIndex, const QList<PDFRenderError>& errors);

    const PDFCMSManager* m_cmsManager = nullptr;
    PDFDrawWidgetProxy* m_proxy = nullptr;
    PDFDrawWidget* m_drawWidget = nullptr;
    QScrollBar* m_horizontalScrollBar = nullptr;
    QScrollBar* m_verticalScrollBar = nullptr;
    // Cleared when the managers are destroyed.
    PDFToolManager* m_toolManager = nullptr;
    PDFWidgetAnnotationManager* m_annotationManager = nullptr;
    PDFWidgetFormManager* m_formManager = nullptr;
    std::vector<IDrawWidgetInputInterface*> m_inputInterfaces;
    std::vector<PDFSignatureVerificationResult> m_signatures;
    std::map<PDFInteger, QList<PDFRenderError>> m_pageRenderingErrors;
    int m_fontCacheLimit = 32;
    int m_instancedFontCacheLimit = 128;
};

}   // namespace pdf
