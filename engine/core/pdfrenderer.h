// SPDX-License-Identifier: AGPL-3.0-or-later
// Rendering pages. MuPDF draws; this layer chooses what (contents, annotations,
// optional content) and where (page matrices), keeps compiled pages (display
// lists) in a memory-bounded cache and records what went wrong per page.
//
// Threads: a thread that renders is lent a MuPDF context of its own for the
// work, with its own copy of the document opened from the same immutable
// bytes, so renderers on different threads never contend; the context, with
// its compiled pages, goes to the next thread that renders after it. A
// PDFRenderer may be used from any thread, but one object not from two
// threads at once.
#pragma once

#include "pdfcms.h"
#include "pdfdocument.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFlags>
#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtGui/QImage>
#include <QtGui/QTransform>

#include <memory>
#include <vector>

class QPainter;

namespace pdf
{

class PDFCMS;
class PDFFontCache;
class PDFImageCache;
class PDFOptionalContentActivity;
class PDFPrecompiledPage;

// The three engines the settings offer. One renderer (MuPDF) serves all of them;
// the value is kept so that it round-trips through the settings.
enum class RendererEngine : uint32_t
{
    Blend2D_Parallel = 0,
    Blend2D_Sequential = 1,
    QPainter = 2
};

enum class RenderErrorType
{
    Error = 0,           // content could not be drawn
    Warning = 1,         // drawn, but something was substituted or repaired
    NotImplemented = 2,
    NotSupported = 3,
    Information = 4
};

struct VANTORCORE_EXPORT PDFRenderError
{
    PDFRenderError() = default;
    PDFRenderError(RenderErrorType type, QString message) : type(type), message(std::move(message)) { }

    RenderErrorType type = RenderErrorType::Error;
    QString message;

    bool operator==(const PDFRenderError&) const = default;
};

// Receives problems met while processing content.
class VANTORCORE_EXPORT PDFRenderErrorReporter
{
public:
    virtual ~PDFRenderErrorReporter() = default;
    virtual void reportRenderError(RenderErrorType type, QString message) = 0;
    // Reports a message only the first time it is seen.
    virtual void reportRenderErrorOnce(RenderErrorType type, QString message) = 0;
};

class VANTORCORE_EXPORT PDFRenderErrorReporterDummy : public PDFRenderErrorReporter
{
public:
    void reportRenderError(RenderErrorType, QString) override { }
    void reportRenderErrorOnce(RenderErrorType, QString) override { }
};

// Quality of smooth shadings. MuPDF chooses its own subdivision, so the values
// only travel with the settings; the defaults are those of a screen.
struct VANTORCORE_EXPORT PDFMeshQualitySettings
{
    QTransform userSpaceToDeviceSpaceMatrix;
    double deviceSpaceMeshingArea = 1.0;
    double tolerance = 0.01;
    int patchSubdivisions = 3;
    double preferredMeshResolutionRatio = 0.02;
    double minimalMeshResolutionRatio = 0.005;
    double colorTolerance = 0.01;

    bool operator==(const PDFMeshQualitySettings&) const = default;
};

// Lets a caller stop a render from another thread (a page left the view).
class VANTORCORE_EXPORT PDFRenderCancelToken
{
public:
    PDFRenderCancelToken();
    ~PDFRenderCancelToken();
    PDFRenderCancelToken(const PDFRenderCancelToken&) = delete;
    PDFRenderCancelToken& operator=(const PDFRenderCancelToken&) = delete;

    void cancel();
    bool isCancelled() const;
    // The MuPDF cookie (private to the engine).
    void* getNativeCookie() const { return m_cookie; }

private:
    void* m_cookie = nullptr;
};

class VANTORCORE_EXPORT PDFRenderer
{
    Q_DECLARE_TR_FUNCTIONS(pdf::PDFRenderer)

public:
    enum Feature : uint32_t
    {
        None = 0x0000,
        Antialiasing = 0x0001,
        TextAntialiasing = 0x0002,
        SmoothImages = 0x0004,
        IgnoreOptionalContent = 0x0008,
        ClipToCropBox = 0x0010,
        DisplayTimes = 0x0020,
        DebugTextBlocks = 0x0040,
        DebugTextLines = 0x0080,
        DisplayAnnotations = 0x0200,
        LogicalSizeZooming = 0x0400,
        InvertColors = 0x0800,
        Grayscale = 0x1000,
        HighContrast = 0x2000,
        Bitonal = 0x4000,
        CustomColors = 0x8000,
        DrawTextAsText = 0x10000,
        ColorAdjustAnnotations = 0x20000,

        ColorModeMask = InvertColors | Grayscale | HighContrast | Bitonal | CustomColors
    };
    Q_DECLARE_FLAGS(Features, Feature)

    // The document must outlive the renderer; the other pointers may be null.
    PDFRenderer(const PDFDocument* document, const PDFFontCache* fontCache, const PDFCMS* cms,
                const PDFOptionalContentActivity* optionalContentActivity, Features features,
                const PDFMeshQualitySettings& meshQualitySettings);
    ~PDFRenderer();

    PDFRenderer(const PDFRenderer&) = delete;
    PDFRenderer& operator=(const PDFRenderer&) = delete;

    // Paints the page so that its media box fills the rectangle (the page's
    // rotation applied). Returns what went wrong; what could be drawn is drawn.
    QList<PDFRenderError> render(QPainter* painter, const QRectF& rectangle, size_t pageIndex) const;
    // Paints the page with a page-point-to-device-point matrix of the painter's
    // coordinate system.
    QList<PDFRenderError> render(QPainter* painter, const QTransform& matrix, size_t pageIndex) const;

    // Renders straight into a new image of the given size (no painter). The
    // image is RGB32 on a white page or, with a transparent background,
    // ARGB32_Premultiplied. A cancelled render gives a null image.
    QImage renderToImage(size_t pageIndex, QSize imageSize, const QTransform& pagePointToDevicePointMatrix,
                         QList<PDFRenderError>* errors, bool transparentBackground = false,
                         const PDFRenderCancelToken* cancelToken = nullptr) const;
    // The same, with the page fitted to the image size.
    QImage renderToImage(size_t pageIndex, QSize imageSize, QList<PDFRenderError>* errors) const;

    // Compiles the page into a display list kept in the cache of the rendering contexts.
    void compile(PDFPrecompiledPage* precompiledPage, size_t pageIndex) const;

    const PDFDocument* getDocument() const { return m_document; }
    Features getFeatures() const { return m_features; }
    void setFeatures(Features features) { m_features = features; }
    const PDFMeshQualitySettings& getMeshQualitySettings() const { return m_meshQualitySettings; }
    // With caching (the default) pages are compiled into display lists kept
    // for the next draw; without, a page is drawn straight from its content,
    // which is faster for pages drawn once (exports, printing).
    void setDisplayListCaching(bool enabled) { m_displayListCaching = enabled; }
    bool isDisplayListCaching() const { return m_displayListCaching; }

    // Maps the page's media box (page space, y up) onto the rectangle (y down)
    // as the page is shown: the page's own rotation plus extraRotation.
    static QTransform createPagePointToDevicePointMatrix(const PDFPage* page, const QRectF& rectangle,
                                                         PageRotation extraRotation = PageRotation::None);
    // The same from a media box already rotated with PDFPage::getRotatedBox and
    // the rotation used for it; agrees with createPagePointToDevicePointMatrix
    // for the same page, rectangle and total rotation.
    static QTransform createMediaBoxToDevicePointMatrix(const QRectF& rotatedMediaBox, const QRectF& rectangle, PageRotation rotation);

    // The colour post-processing that the colour-mode features ask for (the first one set wins).
    static PDFColorConvertor::Mode getColorConvertorMode(Features features);
    static Features getDefaultFeatures() { return Features(0x20217); }

    // Byte limit of the compiled pages kept by all rendering threads together.
    static void setCacheLimit(qint64 bytes);
    static qint64 getCacheLimit();
    static qint64 getCacheUsage();
    // Compiled pages and opened documents of the rendering engines not at work, all dropped.
    static void clearThreadCache();

    struct Implementation;

private:
    const PDFDocument* m_document = nullptr;
    const PDFOptionalContentActivity* m_optionalContentActivity = nullptr;
    Features m_features;
    PDFMeshQualitySettings m_meshQualitySettings;
    bool m_displayListCaching = true;
    std::unique_ptr<Implementation> d;
};

// A page compiled by PDFRenderer::compile. Drawing it replays the cached
// display list (the context that holds it is lent to the drawing thread);
// when the cache dropped it, or the context is at work elsewhere, the page is
// compiled again.
class VANTORCORE_EXPORT PDFPrecompiledPage
{
public:
    PDFPrecompiledPage();
    ~PDFPrecompiledPage();
    PDFPrecompiledPage(const PDFPrecompiledPage&);
    PDFPrecompiledPage& operator=(const PDFPrecompiledPage&);

    // Paints the page through the page-point-to-device-point matrix of the
    // painter's coordinate system; cropBox (page space) bounds what is drawn.
    // Colour modes of the features apply. Decoded images are cached by the
    // drawing MuPDF context, so imageCache is not needed (callers
    // may pass null).
    void draw(QPainter* painter, const QRectF& cropBox, const QTransform& pagePointToDevicePointMatrix,
              PDFRenderer::Features features, double opacity = 1.0, PDFImageCache* imageCache = nullptr) const;

    bool isValid() const { return m_handle != nullptr; }
    const QList<PDFRenderError>& getErrors() const { return m_errors; }
    bool hasErrors() const { return !m_errors.isEmpty(); }
    qint64 getMemoryConsumptionEstimate() const { return m_memoryConsumption; }
    qint64 getCompilingTimeNS() const { return m_compilingTimeNS; }
    size_t getPageIndex() const { return m_pageIndex; }

    // Used by PDFRenderer::compile.
    void setHandle(std::shared_ptr<const void> handle, size_t pageIndex) { m_handle = std::move(handle); m_pageIndex = pageIndex; }
    void finalize(qint64 compilingTimeNS, QList<PDFRenderError> errors, qint64 memoryConsumption);

private:
    std::shared_ptr<const void> m_handle;
    size_t m_pageIndex = 0;
    QList<PDFRenderError> m_errors;
    qint64 m_memoryConsumption = 0;
    qint64 m_compilingTimeNS = 0;
};

}   // namespace pdf

Q_DECLARE_OPERATORS_FOR_FLAGS(pdf::PDFRenderer::Features)
Q_DECLARE_METATYPE(pdf::PDFRenderError)
