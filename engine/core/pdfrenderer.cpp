// SPDX-License-Identifier: AGPL-3.0-or-later
// Rendering pages.
#include "pdfrenderer.h"

#include "pdfcms.h"
#include "pdfoptionalcontent.h"
#include "private/pdfmupdfpainter_p.h"
#include "private/pdfmupdfrender_p.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QPaintDevice>
#include <QtCore/QtMath>

namespace pdf
{

namespace
{

// Images beyond this are refused rather than allocated (a hostile zoom or a
// printer at absurd resolution); painting goes in bands of at most BAND_BYTES.
constexpr qint64 MAX_IMAGE_BYTES = qint64(1024) * 1024 * 1024;
constexpr qint64 BAND_BYTES = qint64(64) * 1024 * 1024;
// Catches long, thin images that pass the byte limit: 40000 x 10 pixels take only 1.6 MB but are
// refused for their width.
constexpr int MAX_IMAGE_SIDE = 32767;

// The mode is set after the settings are loaded, so the features decide it whatever loadSettings()
// did. Without a colour management system the convertor keeps its default settings.
PDFColorConvertor createColorConvertor(PDFRenderer::Features features, const PDFCMS* cms)
{
    PDFColorConvertor convertor;
    if (cms)
    {
        convertor.loadSettings(cms->getSettings());
    }
    convertor.setMode(PDFRenderer::getColorConvertorMode(features));
    return convertor;
}

// What a precompiled page needs to be drawn again on any thread.
struct PrecompiledHandle
{
    render::RenderSourcePointer source;
    render::RenderSettings settings;
    PDFColorConvertor convertor;
};

// Paints a page onto a painter: rasterised by MuPDF in the painter's device
// pixels (bands for large devices), then drawn without further scaling.
void paintPage(QPainter* painter, const render::RenderSourcePointer& source, size_t pageIndex, const render::RenderSettings& settings,
               const PDFColorConvertor& convertor, const QTransform& matrix, const QRectF& pageBox, double opacity,
               QList<PDFRenderError>* errors, render::PrintFonts* fonts = nullptr)
{
    // The errors list is used unchecked here, so callers must pass one; a missing or inactive
    // painter is reported instead of dereferenced.
    if (!painter || !painter->isActive() || !painter->device())
    {
        errors->append(PDFRenderError(RenderErrorType::Error, PDFRenderer::tr("There is no active painter to render into.")));
        return;
    }
    QPaintDevice* device = painter->device();
    // A printer takes vector output (a page at 600 dpi would be a 140 MB
    // image otherwise): what a QPainter cannot express is rasterised over
    // its own extent only. A page that cannot be drawn so at all (such
    // drawing inside Type 3 glyphs) is rasterised whole, in bands at the
    // printer's resolution, below.
    if (device->devType() == QInternal::Printer && painter->paintEngine() && painter->paintEngine()->type() != QPaintEngine::Picture &&
        !convertor.isActive() && qFuzzyCompare(opacity, 1.0) &&
        render::paintPageVector(source, PDFInteger(pageIndex), settings, painter, matrix, pageBox, errors, fonts))
    {
        // The vector attempt stands last in the condition, so it is made only when the cheaper
        // tests hold. Colour conversion works on finished pixels and the opacity is applied to a
        // drawn band, so either of them sends the page down the raster path.
        return;
    }
    const qreal dpr = qMax<qreal>(1.0, device->devicePixelRatioF());
    // deviceTransform maps logical coordinates to the device's pixels (the
    // pixel ratio included), so the page is rasterised at the device's density.
    const QTransform physical = matrix * painter->deviceTransform();
    // An image already gives its size in pixels, so only other devices are multiplied by the
    // ratio: a widget 801 wide at ratio 1.5 gives ceil(1201.5) = 1202 pixels.
    const QSize pixelSize = device->devType() == QInternal::Image ? QSize(device->width(), device->height())
                                                                   : QSize(qCeil(device->width() * dpr), qCeil(device->height() * dpr));
    // toAlignedRect() rounds outwards, so pixels the page covers only in part are kept: a span
    // from 10.4 to 20.2 becomes 10 to 21. The intersection then drops all that lies off the
    // device.
    QRect region = physical.mapRect(pageBox).toAlignedRect() & QRect(QPoint(0, 0), pixelSize);
    if (painter->hasClipping())
    {
        // Only the bounding box of the clip is used, to save rasterising hidden pixels. The exact
        // clip shape still applies when the painter draws the band.
        region &= painter->deviceTransform().mapRect(painter->clipBoundingRect()).toAlignedRect();
    }
    if (region.isEmpty())
    {
        return;
    }

    // An active convertor needs the paper in the band, so that white is converted together with
    // the contents. Otherwise the band starts transparent and what the painter already holds shows
    // through.
    const bool opaque = convertor.isActive();
    // At 4 bytes a pixel, a region 4000 wide takes 16000 bytes a row, so a band holds 67108864 /
    // 16000 = 4194 rows. The lower bound of one row keeps the loop moving for any width; the width
    // is not zero because empty regions have returned above.
    const int bandHeight = int(qBound<qint64>(qint64(1), BAND_BYTES / (qint64(region.width()) * 4), qint64(region.height())));
    // QRect::bottom() is the last row inside the rectangle, hence the <= here and the + 1 below. A
    // region of 10000 rows with bands of 4194 is drawn as 4194, 4194 and 1612 rows.
    for (int y = region.top(); y <= region.bottom(); y += bandHeight)
    {
        const int height = qMin(bandHeight, region.bottom() + 1 - y);
        QImage band = render::createImage(QSize(region.width(), height), opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        if (band.isNull())
        {
            errors->append(PDFRenderError(RenderErrorType::Error, PDFRenderer::tr("Not enough memory to render the page.")));
            // Bands painted before this one stay on the painter.
            return;
        }
        band.fill(opaque ? Qt::white : Qt::transparent);
        bool cancelled = false;
        // The shift moves the band's top left corner to pixel (0, 0): with y = 4194, a point at
        // device row 5000 lands on row 806. The page is run once per band, so one problem may be
        // reported several times; callers that keep the list pass it through removeDuplicates().
        // The cookie is null, so no cancel token reaches this path.
        render::renderPage(source, PDFInteger(pageIndex), settings, physical * QTransform::fromTranslate(-region.x(), -y), &band, QRect(),
                           nullptr, errors, &cancelled);
        convertor.convert(band);
        // After resetTransform() the painter still counts in logical units, so the band carries
        // the ratio and its position is divided by it. At ratio 2, a band 600 pixels wide at x =
        // 100 is drawn at 50 and covers 300 units, one image pixel to one device pixel.
        band.setDevicePixelRatio(dpr);
        // Without save and restore the opacity would be multiplied in again for each band, and the
        // caller would lose its transform.
        painter->save();
        painter->resetTransform();
        painter->setOpacity(painter->opacity() * opacity);
        painter->drawImage(QPointF(region.x() / dpr, y / dpr), band);
        painter->restore();
    }
}

// Keeps the first of equal entries and their order. Two errors are equal when both type and
// message match.
void removeDuplicates(QList<PDFRenderError>* errors)
{
    QList<PDFRenderError> unique;
    for (const PDFRenderError& error : *errors)
    {
        if (!unique.contains(error))
        {
            unique.append(error);
        }
    }
    *errors = std::move(unique);
}

}   // namespace

// ---------------------------------------------------------------------------

PDFRenderCancelToken::PDFRenderCancelToken() : m_cookie(render::createCookie())
{
}

// The cookie goes with the token, so the token must outlive any render it was given to.
PDFRenderCancelToken::~PDFRenderCancelToken()
{
    render::destroyCookie(m_cookie);
}

// Works through the cookie that renderToImage() hands to the render; that call then returns a null
// image.
void PDFRenderCancelToken::cancel()
{
    render::abortCookie(m_cookie);
}

bool PDFRenderCancelToken::isCancelled() const
{
    return render::isCookieAborted(m_cookie);
}

// ---------------------------------------------------------------------------

struct PDFRenderer::Implementation
{
    // Borrowed, and read again for each render, so it must live as long as the renderer.
    const PDFCMS* cms = nullptr;
    render::RenderSourcePointer source;
    QString sourceError;
    // Tells "not tried yet" from "tried and failed", since the source is null in both cases.
    bool sourceRequested = false;
    render::RenderSettings settings;
    // Made on the first page printed; its fonts live as long as the renderer.
    std::unique_ptr<render::PrintFonts> printFonts;

    // Opens the source on first use and tries only once: after a failure each later call returns
    // the same null pointer, and sourceError still holds the reason. The reference points into
    // this object and is valid only while the renderer lives.
    const render::RenderSourcePointer& getSource(const PDFDocument* document)
    {
        if (!sourceRequested)
        {
            sourceRequested = true;
            source = render::getRenderSource(document, &sourceError);
        }
        return source;
    }
};

PDFRenderer::PDFRenderer(const PDFDocument* document, const PDFFontCache* fontCache, const PDFCMS* cms,
                         const PDFOptionalContentActivity* optionalContentActivity, Features features,
                         const PDFMeshQualitySettings& meshQualitySettings)
    : m_document(document), m_optionalContentActivity(optionalContentActivity), m_features(features),
      m_meshQualitySettings(meshQualitySettings), d(std::make_unique<Implementation>())
{
    Q_UNUSED(fontCache);
    d->cms = cms;
    // This snapshot fixes the optional content state as of construction. currentSettings() falls
    // back on it when it may not ask the activity.
    d->settings = render::createRenderSettings(features, optionalContentActivity, OCUsage::View);
}

PDFRenderer::~PDFRenderer() = default;

namespace
{

render::RenderSettings currentSettings(const render::RenderSettings& snapshot, PDFRenderer::Features features, const PDFOptionalContentActivity* activity)
{
    // The activity is a GUI-thread object; other threads use the snapshot
    // taken when the renderer was made.
    if (activity && QThread::currentThread() == activity->thread())
    {
        // Built anew for each render, so layers switched since construction are respected.
        return render::createRenderSettings(features, activity, OCUsage::View);
    }
    render::RenderSettings settings = snapshot;
    // Only the features are brought up to date, so that setFeatures() takes effect; the optional
    // content state stays that of the snapshot.
    settings.features = uint32_t(features);
    return settings;
}

}   // namespace

QList<PDFRenderError> PDFRenderer::render(QPainter* painter, const QRectF& rectangle, size_t pageIndex) const
{
    const PDFPage* page = m_document ? m_document->getCatalog()->getPage(pageIndex) : nullptr;
    if (!page)
    {
        // Page indexes count from zero, the message from one: index 0 is reported as page 1.
        return { PDFRenderError(RenderErrorType::Error, tr("The page %1 does not exist.").arg(pageIndex + 1)) };
    }
    return render(painter, createPagePointToDevicePointMatrix(page, rectangle), pageIndex);
}

QList<PDFRenderError> PDFRenderer::render(QPainter* painter, const QTransform& matrix, size_t pageIndex) const
{
    QList<PDFRenderError> errors;
    const PDFPage* page = m_document ? m_document->getCatalog()->getPage(pageIndex) : nullptr;
    if (!page)
    {
        errors.append(PDFRenderError(RenderErrorType::Error, tr("The page %1 does not exist.").arg(pageIndex + 1)));
        return errors;
    }
    const render::RenderSourcePointer& source = d->getSource(m_document);
    if (!source)
    {
        errors.append(PDFRenderError(RenderErrorType::Error, d->sourceError));
        return errors;
    }
    // A crop box may reach beyond the media box, so only their common part counts. If they have
    // nothing in common, the call below falls back to the whole media box.
    const QRectF pageBox = m_features.testFlag(ClipToCropBox) ? page->getCropBox().intersected(page->getMediaBox()) : page->getMediaBox();
    render::RenderSettings settings = currentSettings(d->settings, m_features, m_optionalContentActivity);
    settings.cacheDisplayList = m_displayListCaching;
    // Made only for printers and then reused for every page this renderer prints. A null painter
    // is let through here because paintPage() reports it.
    if (!d->printFonts && painter && painter->device() && painter->device()->devType() == QInternal::Printer)
    {
        d->printFonts = std::make_unique<render::PrintFonts>();
    }
    paintPage(painter, source, pageIndex, settings, createColorConvertor(m_features, d->cms), matrix, pageBox.isEmpty() ? page->getMediaBox() : pageBox, 1.0, &errors,
              d->printFonts.get());
    removeDuplicates(&errors);
    return errors;
}

// The order of the tests is the priority: with InvertColors and Bitonal both set the result is
// InvertedColors. Reordering them changes the output for combined flags.
PDFColorConvertor::Mode PDFRenderer::getColorConvertorMode(Features features)
{
    if (features.testFlag(InvertColors))
        return PDFColorConvertor::Mode::InvertedColors;
    if (features.testFlag(Grayscale))
        return PDFColorConvertor::Mode::Grayscale;
    if (features.testFlag(HighContrast))
        return PDFColorConvertor::Mode::HighContrast;
    if (features.testFlag(Bitonal))
        return PDFColorConvertor::Mode::Bitonal;
    if (features.testFlag(CustomColors))
        return PDFColorConvertor::Mode::CustomColors;
    return PDFColorConvertor::Mode::Normal;
}

QImage PDFRenderer::renderToImage(size_t pageIndex, QSize imageSize, const QTransform& pagePointToDevicePointMatrix,
                                  QList<PDFRenderError>* errors, bool transparentBackground, const PDFRenderCancelToken* cancelToken) const
{
    QList<PDFRenderError> localErrors;
    // Gives the rest of the method a list to write to even when the caller wants no errors.
    QList<PDFRenderError>* errorList = errors ? errors : &localErrors;
    const PDFPage* page = m_document ? m_document->getCatalog()->getPage(pageIndex) : nullptr;
    if (!page)
    {
        errorList->append(PDFRenderError(RenderErrorType::Error, tr("The page %1 does not exist.").arg(pageIndex + 1)));
        return QImage();
    }
    // The cast makes the product 64 bits wide: 32767 x 32767 x 4 is 4294705156, too much for an
    // int. A 16384 x 16384 image is exactly 1 GiB and still passes.
    if (imageSize.isEmpty() || imageSize.width() > MAX_IMAGE_SIDE || imageSize.height() > MAX_IMAGE_SIDE ||
        qint64(imageSize.width()) * imageSize.height() * 4 > MAX_IMAGE_BYTES)
    {
        errorList->append(PDFRenderError(RenderErrorType::Error, tr("The image size %1 x %2 cannot be rendered.").arg(imageSize.width()).arg(imageSize.height())));
        return QImage();
    }
    const render::RenderSourcePointer& source = d->getSource(m_document);
    if (!source)
    {
        errorList->append(PDFRenderError(RenderErrorType::Error, d->sourceError));
        return QImage();
    }

    const PDFColorConvertor convertor = createColorConvertor(m_features, d->cms);
    // A colour mode overrides the wish for transparency, because the white paper has to be
    // converted too; the caller then gets an RGB32 image.
    const bool transparent = transparentBackground && !convertor.isActive();
    QImage image = render::createImage(imageSize, transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull())
    {
        errorList->append(PDFRenderError(RenderErrorType::Error, tr("Not enough memory to render the page.")));
        return QImage();
    }
    image.fill(transparent ? Qt::transparent : Qt::white);

    QRect clip;
    if (m_features.testFlag(ClipToCropBox))
    {
        const QRectF cropBox = page->getCropBox().intersected(page->getMediaBox());
        // In image pixels, rounded outwards and limited to the image. Without ClipToCropBox the
        // clip stays a null rectangle.
        clip = pagePointToDevicePointMatrix.mapRect(cropBox).toAlignedRect() & image.rect();
        if (clip.isEmpty())
        {
            return image;
        }
    }
    bool cancelled = false;
    render::RenderSettings settings = currentSettings(d->settings, m_features, m_optionalContentActivity);
    settings.cacheDisplayList = m_displayListCaching;
    render::renderPage(source, PDFInteger(pageIndex), settings, pagePointToDevicePointMatrix, &image, clip, cancelToken ? cancelToken->getNativeCookie() : nullptr, errorList, &cancelled);
    // This is the caller's own list when one was given, so repeats left in it by earlier calls are
    // removed as well.
    removeDuplicates(errorList);
    // A stopped render leaves a half-drawn image, so it is dropped before the conversion; errors
    // met until then stay in the list.
    if (cancelled)
    {
        return QImage();
    }
    convertor.convert(image);
    return image;
}

// Width and height are scaled separately, so the proportions follow the image size: a 600 x 800
// page in a 300 x 300 image is scaled by 0.5 and 0.375.
QImage PDFRenderer::renderToImage(size_t pageIndex, QSize imageSize, QList<PDFRenderError>* errors) const
{
    const PDFPage* page = m_document ? m_document->getCatalog()->getPage(pageIndex) : nullptr;
    if (!page)
    {
        if (errors)
        {
            errors->append(PDFRenderError(RenderErrorType::Error, tr("The page %1 does not exist.").arg(pageIndex + 1)));
        }
        return QImage();
    }
    return renderToImage(pageIndex, imageSize, createPagePointToDevicePointMatrix(page, QRectF(QPointF(0, 0), QSizeF(imageSize))), errors);
}

// The timer starts before the source is fetched, so the first compile also counts the time to open
// it.
void PDFRenderer::compile(PDFPrecompiledPage* precompiledPage, size_t pageIndex) const
{
    QElapsedTimer timer;
    timer.start();
    QList<PDFRenderError> errors;
    const render::RenderSourcePointer& source = d->getSource(m_document);
    if (!source)
    {
        errors.append(PDFRenderError(RenderErrorType::Error, d->sourceError));
        // A null handle makes isValid() false and draw() do nothing. It also replaces the handle
        // of an earlier compile when the object is reused.
        precompiledPage->setHandle(nullptr, pageIndex);
        precompiledPage->finalize(timer.nsecsElapsed(), errors, 0);
        return;
    }
    auto handle = std::make_shared<PrecompiledHandle>();
    handle->source = source;
    handle->settings = currentSettings(d->settings, m_features, m_optionalContentActivity);
    handle->convertor = createColorConvertor(m_features, d->cms);
    const qint64 bytes = render::compilePage(source, PDFInteger(pageIndex), handle->settings, &errors);
    removeDuplicates(&errors);
    // Set whatever compilePage() returned, so isValid() says only that there was a source;
    // problems with the page itself show in getErrors().
    precompiledPage->setHandle(std::move(handle), pageIndex);
    precompiledPage->finalize(timer.nsecsElapsed(), errors, qMax<qint64>(bytes, 0));
}

QTransform PDFRenderer::createPagePointToDevicePointMatrix(const PDFPage* page, const QRectF& rectangle, PageRotation extraRotation)
{
    if (!page)
    {
        return QTransform();
    }
    // Rotations add up as quarter turns and wrap around: 3 + 2 = 5, and 5 % 4 = 1.
    const PageRotation rotation = PageRotation((int(page->getPageRotation()) + int(extraRotation)) % 4);
    return createMediaBoxToDevicePointMatrix(PDFPage::getRotatedBox(page->getMediaBox(), rotation), rectangle, rotation);
}

// Works in two steps: "shown" turns and flips the page so that its visible top left corner is at
// (0, 0), then "fit" scales and moves it into the rectangle. An empty box gives the identity,
// which avoids a division by zero.
QTransform PDFRenderer::createMediaBoxToDevicePointMatrix(const QRectF& rotatedMediaBox, const QRectF& rectangle, PageRotation rotation)
{
    // The rotated box of a quarter turn is the transposed media box, so the
    // media box itself is known again.
    const bool quarter = rotation == PageRotation::Rotate90 || rotation == PageRotation::Rotate270;
    const QRectF box = quarter ? QRectF(rotatedMediaBox.y(), rotatedMediaBox.x(), rotatedMediaBox.height(), rotatedMediaBox.width()) : rotatedMediaBox;
    if (box.width() <= 0 || box.height() <= 0)
    {
        return QTransform();
    }
    const double x0 = box.left();
    const double y0 = box.top();  // lower y of the box in page space
    const double x1 = box.right();
    const double y1 = box.bottom();

    // Page space (y up) to the page as shown, in points, origin top left, y down.
    QTransform shown;
    // QTransform takes (m11, m12, m21, m22, dx, dy) and computes x' = m11 x + m21 y + dx and y' =
    // m12 x + m22 y + dy, so a quarter turn has its factors in the two middle places.
    switch (rotation)
    {
        case PageRotation::None:
            shown = QTransform(1, 0, 0, -1, -x0, y1);
            break;
        // For a 600 x 800 box at the origin, the upper left corner (0, 800) goes to (800, 0), the
        // top right of the turned page, and the lower left corner becomes the top left.
        case PageRotation::Rotate90:
            // u = y - y0, v = x - x0
            shown = QTransform(0, 1, 1, 0, -y0, -x0);
            break;
        case PageRotation::Rotate180:
            // u = x1 - x, v = y - y0
            shown = QTransform(-1, 0, 0, 1, x1, -y0);
            break;
        case PageRotation::Rotate270:
            // u = y1 - y, v = x1 - x
            shown = QTransform(0, -1, -1, 0, y1, x1);
            break;
    }
    const double shownWidth = quarter ? box.height() : box.width();
    const double shownHeight = quarter ? box.width() : box.height();
    // Qt applies the left factor first, so the order is shown, scale, translate. An unrotated 600
    // x 800 page in a 300 x 400 rectangle at (10, 20) is scaled by 0.5: (0, 800) goes to (10, 20)
    // and (600, 0) to (310, 420).
    const QTransform fit = QTransform::fromScale(rectangle.width() / shownWidth, rectangle.height() / shownHeight) *
                           QTransform::fromTranslate(rectangle.left(), rectangle.top());
    return shown * fit;
}

// Static like the three calls below: the cache is shared, so a change affects every renderer.
void PDFRenderer::setCacheLimit(qint64 bytes)
{
    render::setCacheLimit(bytes);
}

qint64 PDFRenderer::getCacheLimit()
{
    return render::getCacheLimit();
}

qint64 PDFRenderer::getCacheUsage()
{
    return render::getCacheUsage();
}

void PDFRenderer::clearThreadCache()
{
    render::clearThreadCache();
}

// ---------------------------------------------------------------------------

PDFPrecompiledPage::PDFPrecompiledPage() = default;
PDFPrecompiledPage::~PDFPrecompiledPage() = default;
// Copies share one handle through the shared pointer; it is const, so no copy can change what
// another draws.
PDFPrecompiledPage::PDFPrecompiledPage(const PDFPrecompiledPage&) = default;
PDFPrecompiledPage& PDFPrecompiledPage::operator=(const PDFPrecompiledPage&) = default;

void PDFPrecompiledPage::finalize(qint64 compilingTimeNS, QList<PDFRenderError> errors, qint64 memoryConsumption)
{
    m_compilingTimeNS = compilingTimeNS;
    m_errors = std::move(errors);
    m_memoryConsumption = memoryConsumption;
}

void PDFPrecompiledPage::draw(QPainter* painter, const QRectF& cropBox, const QTransform& pagePointToDevicePointMatrix,
                              PDFRenderer::Features features, double opacity, PDFImageCache* imageCache) const
{
    Q_UNUSED(imageCache);
    // The handle is stored without its type, so this cast holds only while setHandle() is given a
    // PrecompiledHandle, as compile() does.
    const PrecompiledHandle* handle = static_cast<const PrecompiledHandle*>(m_handle.get());
    if (!handle || !painter)
    {
        return;
    }
    render::RenderSettings settings = handle->settings;
    // Drawing options may differ from compile time; what is in the list may not.
    const uint32_t listBits = PDFRenderer::DisplayAnnotations | PDFRenderer::IgnoreOptionalContent;
    // The list bits are 0x0208. Compiled with 0x0200 and drawn with 0x0009, the result is 0x0001 |
    // 0x0200 = 0x0201: antialiasing comes from the call, annotations and optional content from
    // compile time.
    settings.features = (uint32_t(features) & ~listBits) | (settings.features & listBits);
    PDFColorConvertor convertor = handle->convertor;
    // Needed only to turn the features into a mode, hence no colour management; the copied
    // convertor keeps the settings loaded at compile time.
    const PDFColorConvertor modes = createColorConvertor(features, nullptr);
    convertor.setMode(modes.getMode());
    // Problems met while drawing end with this local list; getErrors() goes on giving those of
    // compile().
    QList<PDFRenderError> errors;
    paintPage(painter, handle->source, m_pageIndex, settings, convertor, pagePointToDevicePointMatrix, cropBox, opacity, &errors);
}

}   // namespace pdf
