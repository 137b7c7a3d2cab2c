// SPDX-License-Identifier: AGPL-3.0-or-later
// Turns the images or the pages of a document into black-and-white images.
#pragma once

#include "pdfdocument.h"
#include "pdfrenderer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSize>
#include <QtGui/QImage>

#include <functional>
#include <vector>

namespace pdf
{

class PDFDocumentBuilder;
class PDFOperationControl;
class PDFProgress;
class PDFRasterizerPool;

// The read operations are const and may run on several threads at once, also
// while createBitonalDocument runs: that writes only the result it keeps.
class VANTORCORE_EXPORT PDFBitonalDocumentCreator
{
    Q_DECLARE_TR_FUNCTIONS(pdf::PDFBitonalDocumentCreator)

public:
    enum ItemMode
    {
        Bitonal = 0,
        BitonalInverted = 1,
        Unchanged = 2,
        FilledBlack = 3,
        FilledWhite = 4
    };

    enum Source
    {
        SourceImages = 0,
        SourcePages = 1
    };

    enum Compression
    {
        CompressionAutomatic = 0,   // the smallest of JBIG2, CCITT Group 4 and Flate
        CompressionFlate = 1,
        CompressionRunLength = 2,
        CompressionCcittG4 = 3,
        CompressionJbig2 = 4   // lossless, one generic region, no globals
    };

    struct VANTORCORE_EXPORT ItemInfo
    {
        PDFObjectReference imageReference;   // for an image
        PDFInteger pageIndex = -1;           // for a page
        ItemMode mode = Bitonal;
        int thumbnailState = 0;   // the caller's; not read here
    };

    struct VANTORCORE_EXPORT Settings
    {
        int source = SourceImages;
        int method = 0;   // PDFImageConversion::ConversionMethod
        int threshold = 128;
        int dpi = 300;
        int compression = CompressionAutomatic;
        std::vector<ItemInfo> items;
    };

    using PageImageSizeGetter = std::function<QSize(const PDFPage*)>;
    using PageImageMethod = std::function<void(PDFInteger, QImage)>;

    // The document, the pool and the progress are borrowed and must outlive
    // the creator; the pool must render this document. The progress may be null.
    PDFBitonalDocumentCreator(const PDFDocument* document, PDFRasterizerPool* rasterizerPool, PDFProgress* progress);

    // The images that can be converted, in page order, each once.
    std::vector<PDFObjectReference> getConvertibleImages() const;
    // A resolution for whole pages: the median of the resolutions the
    // pictures of the first pages are drawn at (at least 150), 300 when they
    // have none.
    int getEstimatedDpiResolution() const;
    static PDFRenderer::Features getPageRasterizationFeatures();

    // Converts the items by their modes. True when at least one item was
    // converted; the new document and the counts are then kept here.
    bool createBitonalDocument(const Settings& settings);
    const PDFDocument& getBitonalDocument() const { return m_bitonalDocument; }
    quint64 getConvertedCount() const { return m_convertedCount; }
    quint64 getFailedCount() const { return m_failedCount; }

    // The image's pixels; null when it cannot be decoded or the control cancels.
    QImage getDecodedImage(PDFObjectReference reference, const PDFOperationControl* control) const;
    // Renders the pages through the pool and hands each one to pageImage,
    // possibly from several threads: a null image for a page that failed.
    // Returns when all are done; a cancelled control stops the rest.
    void renderPages(const std::vector<PDFInteger>& pageIndices, const PageImageSizeGetter& pageImageSize, const PageImageMethod& pageImage,
                     const PDFOperationControl* control) const;
    QImage renderPage(PDFInteger pageIndex, QSize size, const PDFOperationControl* control) const;
    // The pixel size of the page (its media box, rotated as shown) at the resolution.
    static QSize getPageImageSize(const PDFPage* page, int dpi);

    static QImage convertImageToBitonal(const QImage& image, int method, int threshold, QImage* outputImage, const PDFOperationControl* control);
    static QImage invertBitonalImage(const QImage& image);
    static QImage createFillPreviewImage(const QImage& image, bool black);
    // True when the page image holds no more than specks of dust.
    static bool detectBlankPage(const QImage& image, int resolution, const PDFOperationControl* control);

private:
    struct EncodedItem;

    // The item's pixels converted (and inverted) as the settings and its mode say.
    static QImage convertItemImage(QImage image, ItemMode mode, const Settings& settings);
    static EncodedItem encodeItem(const QImage& bitonal, int compression);
    void convertImages(const Settings& settings, PDFDocumentBuilder* builder);
    void convertPages(const Settings& settings, PDFDocumentBuilder* builder);
    void step();

    const PDFDocument* m_document;
    PDFRasterizerPool* m_rasterizerPool;
    PDFProgress* m_progress;

    PDFDocument m_bitonalDocument;
    quint64 m_convertedCount = 0;
    quint64 m_failedCount = 0;
};

}   // namespace pdf
