// SPDX-License-Identifier: AGPL-3.0-or-later
// Turns the images or the pages of a document into black-and-white images.
#include "pdfbitonaldocumentcreator.h"

#include "pdfcontentnumbers.h"
#include "pdfdocumentbuilder.h"
#include "pdfexecutionpolicy.h"
#include "pdfimageconversion.h"
#include "pdfimagedecode.h"
#include "pdfimageoptimizer.h"
#include "pdfprogress.h"
#include "pdfrasterizerpool.h"
#include "pdfutils.h"

#include <QtConcurrent/QtConcurrentMap>
#include <QtCore/QMutex>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <set>

namespace pdf
{

struct PDFBitonalDocumentCreator::EncodedItem
{
    bool done = false;
    PDFImageOptimizer::EncodedImage image;
};

namespace
{

// Blank-page test: a page counts as blank when fewer than this share of its
// cells (about a millimetre square each) hold ink.
constexpr double BLANK_INKED_CELL_SHARE = 0.0005;
// Scanners leave shadows at the paper's edges; this share of each side is not looked at.
constexpr double BLANK_IGNORED_BORDER = 0.03;
// Grey levels below this are ink.
constexpr int BLANK_INK_LEVEL = 160;
// Pages whose pictures suggest the resolution; a scanned document is scanned
// alike throughout, and reading every page of a long one would keep the window waiting.
constexpr size_t DPI_ESTIMATE_PAGES = 16;
constexpr int DEFAULT_PAGE_DPI = 300;
// Below this text stops being legible in black and white.
constexpr int MINIMAL_ESTIMATED_DPI = 150;

int toAlgorithm(int compression)
{
    switch (compression)
    {
        case PDFBitonalDocumentCreator::CompressionFlate:
            return PDFImageOptimizer::AlgorithmFlate;
        case PDFBitonalDocumentCreator::CompressionRunLength:
            return PDFImageOptimizer::AlgorithmRunLength;
        case PDFBitonalDocumentCreator::CompressionCcittG4:
            return PDFImageOptimizer::AlgorithmCcittG4;
        case PDFBitonalDocumentCreator::CompressionJbig2:
            return PDFImageOptimizer::AlgorithmJbig2;
        default:
            return PDFImageOptimizer::AlgorithmAuto;
    }
}

// The 1-bit image encoded as the compression asks; automatic keeps the
// smallest, which is never larger than Flate.
PDFImageOptimizer::EncodedImage encodeBitonal(const QImage& bitonal, int compression)
{
    const QImage gray = bitonal.convertToFormat(QImage::Format_Grayscale8);
    PDFImageOptimizer::ResolvedPlan plan;
    plan.imageClass = PDFImageOptimizer::ImageClassBitonal;
    plan.targetSize = gray.size();
    plan.pngPredictor = false;
    plan.algorithm = toAlgorithm(compression);
    return PDFImageOptimizer::encode(gray, plan);
}

// The dictionary entries of a 1-bit grey image; the caller's other entries stay.
void setBitonalImageEntries(PDFDictionary* dictionary, const PDFImageOptimizer::EncodedImage& image)
{
    // The old samples' description does not fit the new ones.
    for (const char* key : { "Filter", "DecodeParms", "Decode", "Length", "DL", "ColorSpace", "BitsPerComponent", "Width", "Height", "SMaskInData", "Mask" })
        dictionary->removeEntry(key);
    dictionary->setEntry("Type", PDFObject::createName("XObject"));
    dictionary->setEntry("Subtype", PDFObject::createName("Image"));
    dictionary->setEntry("Width", PDFObject::createInteger(image.size.width()));
    dictionary->setEntry("Height", PDFObject::createInteger(image.size.height()));
    dictionary->setEntry("ColorSpace", PDFObject::createName("DeviceGray"));
    dictionary->setEntry("BitsPerComponent", PDFObject::createInteger(1));
    if (!image.filter.isEmpty())
        dictionary->setEntry("Filter", PDFObject::createName(image.filter));
    if (!image.decodeParms.isNull())
        dictionary->setEntry("DecodeParms", image.decodeParms);
    dictionary->setEntry("Length", PDFObject::createInteger(image.data.size()));
}

// The rendered page turned back into the page's own orientation, so that it
// fills the media box under the page's /Rotate.
QImage unrotate(const QImage& image, int rotationDegrees)
{
    if (rotationDegrees == 0 || image.isNull())
        return image;
    return image.transformed(QTransform().rotate(-rotationDegrees));
}

}   // namespace

QImage PDFBitonalDocumentCreator::convertItemImage(QImage image, ItemMode mode, const Settings& settings)
{
    QImage bitonal = convertImageToBitonal(image, settings.method, settings.threshold, nullptr, nullptr);
    image = QImage();
    return mode == BitonalInverted ? invertBitonalImage(bitonal) : bitonal;
}

PDFBitonalDocumentCreator::EncodedItem PDFBitonalDocumentCreator::encodeItem(const QImage& bitonal, int compression)
{
    EncodedItem result;
    if (!bitonal.isNull())
    {
        result.image = encodeBitonal(bitonal, compression);
        result.done = !result.image.data.isEmpty();
    }
    return result;
}

PDFBitonalDocumentCreator::PDFBitonalDocumentCreator(const PDFDocument* document, PDFRasterizerPool* rasterizerPool, PDFProgress* progress)
    : m_document(document), m_rasterizerPool(rasterizerPool), m_progress(progress)
{
}

std::vector<PDFObjectReference> PDFBitonalDocumentCreator::getConvertibleImages() const
{
    std::vector<PDFObjectReference> references;
    // Stencil masks are black and white already; the others the optimizer
    // keeps whatever it is asked cannot be rewritten as grey samples either.
    for (const PDFImageOptimizer::ImageInfo& info : PDFImageOptimizer::describeImages(m_document, 0))
    {
        if (!info.isImageMask && !info.keepOriginal)
            references.push_back(info.reference);
    }
    return references;
}

int PDFBitonalDocumentCreator::getEstimatedDpiResolution() const
{
    std::vector<double> resolutions;
    for (const PDFImageOptimizer::ImageInfo& info : PDFImageOptimizer::describeImages(m_document, DPI_ESTIMATE_PAGES))
    {
        const double dpi = std::min(info.minimalDpiX, info.minimalDpiY);
        if (dpi > 0.0)
            resolutions.push_back(dpi);
    }
    if (resolutions.empty())
        return DEFAULT_PAGE_DPI;
    // The median: a small logo drawn at a huge resolution does not decide.
    // Pictures drawn large (a thumbnail blown up) would make the text unreadable.
    std::nth_element(resolutions.begin(), resolutions.begin() + resolutions.size() / 2, resolutions.end());
    return std::max(MINIMAL_ESTIMATED_DPI, int(std::lround(resolutions[resolutions.size() / 2])));
}

PDFRenderer::Features PDFBitonalDocumentCreator::getPageRasterizationFeatures()
{
    // Annotations stay annotations on the converted pages; drawn into the
    // image as well they would show twice.
    return PDFRenderer::Features(PDFRenderer::Antialiasing | PDFRenderer::TextAntialiasing | PDFRenderer::SmoothImages);
}

QImage PDFBitonalDocumentCreator::getDecodedImage(PDFObjectReference reference, const PDFOperationControl* control) const
{
    if (!m_document || (control && control->isOperationCancelled()))
        return QImage();
    try
    {
        const PDFObjectStorage& storage = m_document->getStorage();
        return PDFImageDecoder::decode(storage.getObject(reference), &storage, false);
    }
    catch (const PDFException&)
    {
        return QImage();
    }
}

void PDFBitonalDocumentCreator::renderPages(const std::vector<PDFInteger>& pageIndices, const PageImageSizeGetter& pageImageSize,
                                            const PageImageMethod& pageImage, const PDFOperationControl* control) const
{
    if (control && control->isOperationCancelled())
        return;
    QMutex mutex;
    std::multiset<PDFInteger> pending(pageIndices.begin(), pageIndices.end());
    if (m_rasterizerPool)
    {
        auto deliver = [&](PDFInteger pageIndex, QImage image) {
            if (control && control->isOperationCancelled())
                return;
            {
                QMutexLocker lock(&mutex);
                auto it = pending.find(pageIndex);
                if (it == pending.end())
                    return;
                pending.erase(it);
            }
            pageImage(pageIndex, std::move(image));
        };
        m_rasterizerPool->render(pageIndices, pageImageSize, deliver, nullptr, control);
    }
    if (control && control->isOperationCancelled())
        return;
    // The pool hands over only what it rendered.
    for (PDFInteger pageIndex : pending)
        pageImage(pageIndex, QImage());
}

QImage PDFBitonalDocumentCreator::renderPage(PDFInteger pageIndex, QSize size, const PDFOperationControl* control) const
{
    QImage result;
    renderPages({ pageIndex }, [size](const PDFPage*) { return size; }, [&result](PDFInteger, QImage image) { result = std::move(image); }, control);
    return result;
}

QSize PDFBitonalDocumentCreator::getPageImageSize(const PDFPage* page, int dpi)
{
    if (!page)
        return QSize();
    const QSizeF size = page->getRotatedMediaBox().size() * (double(dpi) / 72.0);
    return QSize(std::max(1, int(std::lround(size.width()))), std::max(1, int(std::lround(size.height()))));
}

QImage PDFBitonalDocumentCreator::convertImageToBitonal(const QImage& image, int method, int threshold, QImage* outputImage,
                                                        const PDFOperationControl* control)
{
    QImage result = PDFImageConversion::convertToBitonal(image, method, threshold, control);
    if (outputImage)
        *outputImage = result;
    return result;
}

QImage PDFBitonalDocumentCreator::invertBitonalImage(const QImage& image)
{
    QImage result = image;
    if (!result.isNull())
        result.invertPixels();
    return result;
}

QImage PDFBitonalDocumentCreator::createFillPreviewImage(const QImage& image, bool black)
{
    if (image.isNull())
        return QImage();
    return PDFImageConversion::createFilledImage(image.size(), black);
}

bool PDFBitonalDocumentCreator::detectBlankPage(const QImage& image, int resolution, const PDFOperationControl* control)
{
    const QImage gray = PDFImageConversion::toGrayscale(image);
    if (gray.isNull())
        return false;
    const int borderX = int(gray.width() * BLANK_IGNORED_BORDER);
    const int borderY = int(gray.height() * BLANK_IGNORED_BORDER);
    const QRect area = gray.rect().adjusted(borderX, borderY, -borderX, -borderY);
    if (area.isEmpty())
        return true;

    // Cells of about a millimetre; one holds ink when an eighth of it is dark,
    // which a stroke of text reaches and a speck of dust does not.
    const int cell = std::max(2, resolution / 25);
    const int cellsX = (area.width() + cell - 1) / cell;
    const int cellsY = (area.height() + cell - 1) / cell;
    std::vector<int> dark(size_t(cellsX), 0);
    qint64 inked = 0;
    for (int cy = 0; cy < cellsY; ++cy)
    {
        if (control && control->isOperationCancelled())
            return false;
        std::fill(dark.begin(), dark.end(), 0);
        const int y0 = area.top() + cy * cell;
        const int y1 = std::min(area.bottom() + 1, y0 + cell);
        for (int y = y0; y < y1; ++y)
        {
            const uchar* line = gray.constScanLine(y);
            for (int x = area.left(); x <= area.right(); ++x)
            {
                if (line[x] < BLANK_INK_LEVEL)
                    ++dark[size_t((x - area.left()) / cell)];
            }
        }
        for (int count : dark)
        {
            if (count * 8 >= cell * cell)
                ++inked;
        }
    }
    return double(inked) < BLANK_INKED_CELL_SHARE * double(qint64(cellsX) * cellsY);
}

void PDFBitonalDocumentCreator::step()
{
    if (m_progress)
        m_progress->step();
}

bool PDFBitonalDocumentCreator::createBitonalDocument(const Settings& settings)
{
    m_bitonalDocument = PDFDocument();
    m_convertedCount = 0;
    m_failedCount = 0;
    if (!m_document)
        return false;

    const bool pages = settings.source == SourcePages;
    size_t work = 0;
    for (const ItemInfo& item : settings.items)
    {
        if (item.mode != Unchanged)
            ++work;
    }
    if (m_progress)
    {
        ProgressStartupInfo info;
        info.text = pages ? tr("Converting pages to black and white") : tr("Converting images to black and white");
        m_progress->start(work, info);
    }

    PDFDocumentBuilder builder(m_document);
    try
    {
        if (pages)
            convertPages(settings, &builder);
        else
            convertImages(settings, &builder);
    }
    catch (...)
    {
        if (m_progress)
            m_progress->finish();
        throw;
    }
    if (m_progress)
        m_progress->finish();
    if (m_convertedCount == 0)
        return false;
    m_bitonalDocument = builder.build();
    return true;
}

void PDFBitonalDocumentCreator::convertImages(const Settings& settings, PDFDocumentBuilder* builder)
{
    const PDFObjectStorage& storage = m_document->getStorage();
    // An image listed twice is converted once, by its first item.
    std::vector<size_t> indices;
    std::set<PDFObjectReference> seen;
    for (size_t i = 0; i < settings.items.size(); ++i)
    {
        const ItemInfo& item = settings.items[i];
        if (item.mode != Unchanged && seen.insert(item.imageReference).second)
            indices.push_back(i);
    }

    std::vector<EncodedItem> encoded(settings.items.size());
    QtConcurrent::blockingMap(indices, [&](size_t index) {
        const ItemInfo& item = settings.items[index];
        const PDFStream* stream = storage.getObject(item.imageReference).getStream();
        const PDFDictionary* dictionary = stream ? stream->getDictionary() : nullptr;
        if (dictionary && storage.getObject(dictionary->get("Subtype")).isName() &&
            storage.getObject(dictionary->get("Subtype")).getString() == "Image")
        {
            QImage bitonal;
            if (item.mode == FilledBlack || item.mode == FilledWhite)
            {
                // The area keeps the image's place and shape; its pixels need not be read.
                const PDFObject& width = storage.getObject(dictionary->get("Width"));
                const PDFObject& height = storage.getObject(dictionary->get("Height"));
                const QSize size(width.isInt() ? int(width.getInteger()) : 0, height.isInt() ? int(height.getInteger()) : 0);
                if (size.width() > 0 && size.height() > 0 && qint64(size.width()) * size.height() <= PDFImageDecoder::MAX_PIXELS)
                    bitonal = PDFImageConversion::createFilledImage(size, item.mode == FilledBlack);
            }
            else
            {
                bitonal = convertItemImage(getDecodedImage(item.imageReference, nullptr), item.mode, settings);
            }
            encoded[index] = encodeItem(bitonal, settings.compression);
        }
        step();
    });

    for (size_t index : indices)
    {
        EncodedItem& result = encoded[index];
        if (!result.done)
        {
            ++m_failedCount;
            continue;
        }
        const PDFObjectReference reference = settings.items[index].imageReference;
        PDFDictionary dictionary = *storage.getObject(reference).getStream()->getDictionary();
        setBitonalImageEntries(&dictionary, result.image);
        builder->setObject(reference, PDFObject::createStream(PDFStream(std::move(dictionary), std::move(result.image.data))));
        ++m_convertedCount;
    }
}

void PDFBitonalDocumentCreator::convertPages(const Settings& settings, PDFDocumentBuilder* builder)
{
    const PDFCatalog* catalog = m_document->getCatalog();
    const PDFInteger pageCount = PDFInteger(catalog->getPageCount());
    std::vector<size_t> fills;
    std::vector<PDFInteger> rendered;
    std::map<PDFInteger, size_t> itemOfPage;
    for (size_t i = 0; i < settings.items.size(); ++i)
    {
        const ItemInfo& item = settings.items[i];
        if (item.mode == Unchanged || item.pageIndex < 0 || item.pageIndex >= pageCount || !itemOfPage.emplace(item.pageIndex, i).second)
        {
            if (item.mode != Unchanged && (item.pageIndex < 0 || item.pageIndex >= pageCount))
                ++m_failedCount;
            continue;
        }
        if (item.mode == FilledBlack || item.mode == FilledWhite)
            fills.push_back(i);
        else
            rendered.push_back(item.pageIndex);
    }

    // Rendered a batch at a time, so that only a few page images are held at once.
    std::vector<EncodedItem> encoded(settings.items.size());
    const int dpi = std::clamp(settings.dpi, 1, 2400);
    const size_t batchSize = size_t(std::max(1, PDFExecutionPolicy::getIdealThreadCount(PDFExecutionPolicy::Scope::Page)));
    for (size_t start = 0; start < rendered.size(); start += batchSize)
    {
        const std::vector<PDFInteger> batch(rendered.begin() + qsizetype(start), rendered.begin() + qsizetype(std::min(rendered.size(), start + batchSize)));
        renderPages(
            batch, [dpi](const PDFPage* page) { return getPageImageSize(page, dpi); },
            [&](PDFInteger pageIndex, QImage image) {
                const size_t index = itemOfPage.at(pageIndex);
                const ItemInfo& item = settings.items[index];
                if (!image.isNull())
                {
                    image = unrotate(image, catalog->getPage(size_t(pageIndex))->getRotationDegrees());
                    encoded[index] = encodeItem(convertItemImage(std::move(image), item.mode, settings), settings.compression);
                }
                step();
            },
            nullptr);
    }

    auto replaceContent = [&](PDFInteger pageIndex, const QByteArray& content, PDFObject resources) {
        const PDFPage* page = catalog->getPage(size_t(pageIndex));
        const PDFObjectReference pageReference = page->getPageReference();
        const PDFDictionary* pageDictionary = builder->getDictionaryFromObject(PDFObject::createReference(pageReference));
        if (!pageDictionary)
            throw PDFException(tr("The page %1 cannot be changed.").arg(pageIndex + 1));
        PDFDictionary dictionary = *pageDictionary;
        const PDFObjectReference contents = builder->addStream(PDFDictionary(), content, true);
        dictionary.setEntry("Contents", PDFObject::createReference(contents));
        dictionary.setEntry("Resources", std::move(resources));
        builder->setObject(pageReference, PDFObject::createDictionary(std::move(dictionary)));
    };
    auto boxOperands = [](const QRectF& box) {
        return formatContentNumber(box.left()) + ' ' + formatContentNumber(box.top()) + ' ' + formatContentNumber(box.width()) + ' ' + formatContentNumber(box.height());
    };

    for (size_t index : fills)
    {
        const ItemInfo& item = settings.items[index];
        const QRectF box = catalog->getPage(size_t(item.pageIndex))->getMediaBox();
        const QByteArray content = "q " + QByteArray(item.mode == FilledBlack ? "0" : "1") + " g " + boxOperands(box) + " re f Q\n";
        replaceContent(item.pageIndex, content, PDFObject::createDictionary(PDFDictionary()));
        ++m_convertedCount;
        step();
    }
    for (PDFInteger pageIndex : rendered)
    {
        const size_t index = itemOfPage.at(pageIndex);
        EncodedItem& result = encoded[index];
        if (!result.done)
        {
            ++m_failedCount;
            continue;
        }
        PDFDictionary imageDictionary;
        setBitonalImageEntries(&imageDictionary, result.image);
        const PDFObjectReference image = builder->addObject(PDFObject::createStream(PDFStream(std::move(imageDictionary), std::move(result.image.data))));
        PDFDictionary xobjects;
        xobjects.setEntry("Im0", PDFObject::createReference(image));
        PDFDictionary resources;
        resources.setEntry("XObject", PDFObject::createDictionary(std::move(xobjects)));
        const QRectF box = catalog->getPage(size_t(pageIndex))->getMediaBox();
        const QByteArray content = "q " + formatContentNumber(box.width()) + " 0 0 " + formatContentNumber(box.height()) + ' ' + formatContentNumber(box.left()) + ' ' + formatContentNumber(box.top()) +
                                   " cm /Im0 Do Q\n";
        replaceContent(pageIndex, content, PDFObject::createDictionary(std::move(resources)));
        ++m_convertedCount;
    }
}

}   // namespace pdf
