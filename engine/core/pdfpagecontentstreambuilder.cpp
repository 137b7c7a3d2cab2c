// SPDX-License-Identifier: AGPL-3.0-or-later
// New pages whose content is drawn with a QPainter and recorded as PDF operators.
#include "pdfpagecontentstreambuilder.h"

#include "private/pdfwriter_p.h"

#include <QtCore/QHash>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <climits>
#include <cmath>
#include <cstring>

namespace pdf
{

namespace
{

// The operator "a b c d e f cm" of a matrix.
QByteArray matrixOperator(const QTransform& matrix)
{
    // QTransform and PDF both multiply row vectors from the left, so the six values are written in
    // Qt's order without transposing. A move by 10 and 20 gives the numbers 1 0 0 1 10 20.
    QByteArray text;
    for (double value : { matrix.m11(), matrix.m12(), matrix.m21(), matrix.m22(), matrix.dx(), matrix.dy() })
    {
        writer::serializeReal(text, value);
        text += ' ';
    }
    return text + "cm";
}

// Rows of one-bit samples, 1 for white as DeviceGray reads them; false when
// the image is not made of pure black and pure white.
bool packBlackAndWhite(const QImage& image, QByteArray* samples)
{
    // Tested before the conversion, since converting a colour image to one bit would dither it and
    // lose its colours.
    if (image.depth() != 1 || image.colorCount() != 2)
    {
        return false;
    }
    // Also brings images that store the lowest bit first into the order PDF reads, highest bit
    // first.
    const QImage mono = image.convertToFormat(QImage::Format_Mono);
    // Alpha is forced to opaque so that the comparison depends on the colour alone.
    const QRgb first = mono.color(0) | 0xff000000u;
    const QRgb second = mono.color(1) | 0xff000000u;
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    bool invert = false;
    if (first == black && second == white)
    {
        invert = false;
    }
    else if (first == white && second == black)
    {
        // Here a set bit means black, while DeviceGray reads 1 as white, so the bits are flipped
        // when copied: 0xF0 becomes 0x0F.
        invert = true;
    }
    else
    {
        return false;
    }

    // PDF rows start on a byte boundary, so the width is rounded up: 10 pixels give (10 + 7) / 8 =
    // 2 bytes. QImage pads its lines to four bytes, hence the copy row by row.
    const qsizetype rowBytes = (qsizetype(mono.width()) + 7) / 8;
    samples->resize(rowBytes * mono.height());
    char* out = samples->data();
    for (int y = 0; y < mono.height(); ++y)
    {
        const uchar* line = mono.constScanLine(y);
        for (qsizetype i = 0; i < rowBytes; ++i)
        {
            *out++ = char(invert ? ~line[i] : line[i]);
        }
    }
    return true;
}

}   // namespace

// A paint device of the page's size in points, 72 dots per inch.
class PDFContentStreamPaintDevice : public QPaintDevice
{
public:
    explicit PDFContentStreamPaintDevice(PDFDocumentBuilder* builder);
    ~PDFContentStreamPaintDevice() override;

    // Starts recording a page of this size.
    void reset(const QRectF& mediaBox);

    QPaintEngine* paintEngine() const override;

    // What the page recorded: its content operators and its image objects by resource name.
    const QByteArray& getContent() const;
    // Refers to the engine's own dictionary, which the next reset empties.
    const PDFDictionary& getImages() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    // Held through the base class, because the concrete engine is defined further down in an
    // unnamed namespace; reset and the getters cast back to it.
    std::unique_ptr<QPaintEngine> m_engine;
    QRectF m_mediaBox;
};

namespace
{

// Records images as content operators. The painter's transform arrives through updateState and is
// combined with the page transform when an image is drawn, so both have to be current at that
// moment.
class PDFContentStreamPaintEngine : public QPaintEngine
{
public:
    // With all features claimed, QPainter does not transform images itself but hands them over
    // unchanged, with the transform passed as state.
    explicit PDFContentStreamPaintEngine(PDFDocumentBuilder* builder) : QPaintEngine(QPaintEngine::AllFeatures), m_builder(builder) { }

    void reset(const QRectF& mediaBox)
    {
        // Qt's coordinates have y downwards from the top left corner of the page.
        m_pageTransform = QTransform(1, 0, 0, -1, mediaBox.left(), mediaBox.top() + mediaBox.height());
        // Clears what the previous page's painter left behind; updateState replaces it when the
        // new painter sets a transform.
        m_transform = QTransform();
        m_content.clear();
        m_images = PDFDictionary();
        // Resource names start again at Im0 on each page, and reuse of an image object does not
        // cross pages.
        m_imageNames.clear();
    }

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& state) override
    {
        if (state.state() & QPaintEngine::DirtyTransform)
        {
            m_transform = state.transform();
        }
    }

    void drawPixmap(const QRectF& target, const QPixmap& pixmap, const QRectF& source) override
    {
        drawImage(target, pixmap.toImage(), source, Qt::AutoColor);
    }

    void drawImage(const QRectF& target, const QImage& image, const QRectF& source, Qt::ImageConversionFlags) override
    {
        // A target without width or height would give a matrix that cannot be inverted.
        if (image.isNull() || target.isEmpty())
        {
            return;
        }
        // A fractional source grows to whole pixels and is then cut to the image: x from 0.5 to
        // 9.5 becomes 0 to 10.
        const QRect sourceRect = source.toAlignedRect().intersected(image.rect());
        if (sourceRect.isEmpty())
        {
            return;
        }
        // A whole image is used without copying, so it keeps the cache key by which a second
        // drawing finds its name; a cut-out is a new image with a key of its own.
        const QImage part = sourceRect == image.rect() ? image : image.copy(sourceRect);

        // The same image drawn twice on a page is stored once.
        const qint64 key = part.cacheKey();
        QByteArray name = m_imageNames.value(key);
        if (name.isEmpty())
        {
            // Numbered by the images known so far, so this has to come before the insert: the
            // first is Im0, the second Im1.
            name = "Im" + QByteArray::number(m_imageNames.size());
            m_imageNames.insert(key, name);
            // The image object is added to the builder while painting; the page's resources hold
            // just the reference.
            m_images.setEntry(name, PDFObject::createReference(PDFPageContentStreamBuilder::addImage(m_builder, part)));
        }

        // An image fills the unit square, its first row at the top (y = 1).
        const QTransform unitSquare(target.width(), 0, 0, -target.height(), target.left(), target.bottom());
        // The matrices apply from left to right. On a 200 by 100 page at the origin, a target at
        // (10, 20) of 30 by 40 gives 30 0 0 40 10 40. The q and Q around it keep this cm from
        // affecting the next image.
        m_content += "q " + matrixOperator(unitSquare * m_transform * m_pageTransform) + " /" + name + " Do Q\n";
    }

    const QByteArray& getContent() const { return m_content; }
    const PDFDictionary& getImages() const { return m_images; }

private:
    PDFDocumentBuilder* m_builder;
    QTransform m_pageTransform;
    QTransform m_transform;
    QByteArray m_content;
    PDFDictionary m_images;
    QHash<qint64, QByteArray> m_imageNames;
};

}   // namespace

PDFContentStreamPaintDevice::PDFContentStreamPaintDevice(PDFDocumentBuilder* builder) : m_engine(std::make_unique<PDFContentStreamPaintEngine>(builder)) { }

PDFContentStreamPaintDevice::~PDFContentStreamPaintDevice() = default;

void PDFContentStreamPaintDevice::reset(const QRectF& mediaBox)
{
    m_mediaBox = mediaBox;
    // The cast holds because the constructor creates this engine type and nothing replaces it.
    static_cast<PDFContentStreamPaintEngine*>(m_engine.get())->reset(mediaBox);
}

QPaintEngine* PDFContentStreamPaintDevice::paintEngine() const
{
    return m_engine.get();
}

const QByteArray& PDFContentStreamPaintDevice::getContent() const
{
    return static_cast<const PDFContentStreamPaintEngine*>(m_engine.get())->getContent();
}

const PDFDictionary& PDFContentStreamPaintDevice::getImages() const
{
    return static_cast<const PDFContentStreamPaintEngine*>(m_engine.get())->getImages();
}

int PDFContentStreamPaintDevice::metric(PaintDeviceMetric metric) const
{
    switch (metric)
    {
        case PdmWidth:
            // Rounded up so that a fractional page is covered in full, 595.2 giving 596, and at
            // least 1 so that the device is never empty, even before the first reset.
            return std::max(1, int(std::ceil(m_mediaBox.width())));
        case PdmHeight:
            return std::max(1, int(std::ceil(m_mediaBox.height())));
        case PdmWidthMM:
            // A point is 1/72 inch and an inch 25.4 mm: 595 points give 209.9, rounded to 210.
            return int(std::round(m_mediaBox.width() * 25.4 / 72.0));
        case PdmHeightMM:
            return int(std::round(m_mediaBox.height() * 25.4 / 72.0));
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            // Ties one painter unit to one PDF point, so the recorded matrices need no scaling for
            // resolution.
            return 72;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
    }
}

PDFPageContentStreamBuilder::PDFPageContentStreamBuilder(PDFDocumentBuilder* builder, PDFContentStreamBuilder::CoordinateSystem coordinateSystem,
                                                         Mode mode)
    : m_builder(builder), m_device(std::make_unique<PDFContentStreamPaintDevice>(builder))
{
}

// The painter refers to m_device, and members are destroyed after this body, so it has to be
// deleted here. After end() the pointer is null and the delete does nothing.
PDFPageContentStreamBuilder::~PDFPageContentStreamBuilder()
{
    // A page left open keeps what was recorded so far unwritten.
    delete m_painter;
}

QPainter* PDFPageContentStreamBuilder::beginNewPage(const QRectF& mediaBox)
{
    const bool usable = std::isfinite(mediaBox.left()) && std::isfinite(mediaBox.top()) && std::isfinite(mediaBox.width()) &&
                        std::isfinite(mediaBox.height()) && mediaBox.width() > 0 && mediaBox.height() > 0;
    // One page at a time, because the device holds a single recording and reset would discard that
    // of the open page.
    if (m_painter || !m_builder || !usable)
    {
        return nullptr;
    }

    // The page joins the document now, so page order follows the calls of beginNewPage; its
    // content and resources are set in end().
    m_page = m_builder->appendPage(mediaBox);
    // Comes before the painter is created, since QPainter reads the device's metrics when it
    // begins.
    m_device->reset(mediaBox);
    m_painter = new QPainter(m_device.get());
    return m_painter;
}

void PDFPageContentStreamBuilder::end(QPainter* painter)
{
    // Comparing with the open painter also turns a repeated call with an already deleted pointer
    // into a no-op, as m_painter is null by then.
    if (!painter || painter != m_painter)
    {
        return;
    }
    painter->end();
    delete painter;
    // Cleared before the writing below, which can throw: the destructor then does not delete the
    // painter twice, and a new page can be started.
    m_painter = nullptr;

    PDFDictionary resources;
    if (!m_device->getImages().isEmpty())
    {
        resources.setEntry("XObject", PDFObject::createDictionary(m_device->getImages()));
    }
    const PDFObjectReference content = m_builder->addStream(PDFDictionary(), m_device->getContent(), true);

    // Works on a copy, which keeps the entries appendPage wrote, and takes it after addStream so
    // that no pointer into the builder is held across that call.
    PDFDictionary page = *m_builder->getObject(m_page).getDictionary();
    page.setEntry("Resources", PDFObject::createDictionary(std::move(resources)));
    page.setEntry("Contents", PDFObject::createReference(content));
    m_builder->setObject(m_page, PDFObject::createDictionary(std::move(page)));
}

PDFObjectReference PDFPageContentStreamBuilder::addImage(PDFDocumentBuilder* builder, const QImage& image)
{
    PDFDictionary dictionary;
    dictionary.setEntry("Type", PDFObject::createName("XObject"));
    dictionary.setEntry("Subtype", PDFObject::createName("Image"));
    dictionary.setEntry("Width", PDFObject::createInteger(image.width()));
    dictionary.setEntry("Height", PDFObject::createInteger(image.height()));

    QByteArray samples;
    // The tightest encoding is tried first; when it does not fit, samples is still empty and gets
    // filled with eight-bit data below.
    if (packBlackAndWhite(image, &samples))
    {
        dictionary.setEntry("ColorSpace", PDFObject::createName("DeviceGray"));
        dictionary.setEntry("BitsPerComponent", PDFObject::createInteger(1));
    }
    else
    {
        const bool gray = image.isGrayscale();
        const QImage converted = image.convertToFormat(gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        // The packed row length, without QImage's padding: 3 RGB pixels take 9 bytes here but 12
        // in the scan line, so rows are copied one at a time.
        const qsizetype rowBytes = qsizetype(converted.width()) * (gray ? 1 : 3);
        samples.resize(rowBytes * converted.height());
        for (int y = 0; y < converted.height(); ++y)
        {
            memcpy(samples.data() + rowBytes * y, converted.constScanLine(y), size_t(rowBytes));
        }
        dictionary.setEntry("ColorSpace", PDFObject::createName(gray ? "DeviceGray" : "DeviceRGB"));
        dictionary.setEntry("BitsPerComponent", PDFObject::createInteger(8));
    }
    return builder->addStream(std::move(dictionary), std::move(samples), true);
}

}   // namespace pdf
