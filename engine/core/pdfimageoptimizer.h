// SPDX-License-Identifier: AGPL-3.0-or-later
// Recompressing and downsampling the images of a document.
#pragma once

#include "pdfdocument.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSize>
#include <QtGui/QImage>

#include <limits>
#include <map>
#include <vector>

namespace pdf
{

class PDFProgress;
class PDFRenderErrorReporter;

class VANTORCORE_EXPORT PDFImageOptimizer
{
    Q_DECLARE_TR_FUNCTIONS(pdf::PDFImageOptimizer)

public:
    enum ColorMode
    {
        ColorModeAuto = 0,
        ColorModePreserve = 1,
        ColorModeRgb = 2,
        ColorModeGray = 3,
        ColorModeBitonal = 4
    };

    enum Goal
    {
        GoalQuality = 0,
        GoalMinimumSize = 1
    };

    enum Algorithm
    {
        AlgorithmAuto = 0,
        AlgorithmFlate = 1,
        AlgorithmJpeg = 2,
        AlgorithmJpeg2000 = 3,
        AlgorithmRunLength = 4,
        AlgorithmCcittG4 = 5,
        AlgorithmJbig2 = 6   // bitonal images only
    };

    enum ResampleFilter
    {
        ResampleNearest = 0,
        ResampleBilinear = 1,
        ResampleBicubic = 2,
        ResampleLanczos = 3
    };

    // What an image is written as.
    enum ImageClass
    {
        ImageClassColor = 0,
        ImageClassGray = 1,
        ImageClassBitonal = 2
    };

    struct VANTORCORE_EXPORT Profile
    {
        int algorithm = AlgorithmAuto;
        int targetDpi = 0;   // 0 keeps the resolution
        int resampleFilter = ResampleBicubic;
        int jpegQuality = 85;
        float jpeg2000Rate = 0.0f;   // 0 is lossless, higher compresses more
        int bitonalThreshold = -1;   // -1 picks the threshold from the image
        bool pngPredictor = true;

        bool operator==(const Profile&) const = default;
    };

    struct VANTORCORE_EXPORT Settings
    {
        bool enabled = false;
        bool autoMode = true;
        int colorMode = ColorModeAuto;
        int goal = GoalQuality;
        bool keepOriginalIfLarger = true;
        bool preserveTransparency = true;
        Profile colorProfile;
        Profile grayProfile;
        Profile bitonalProfile;

        bool operator==(const Settings&) const = default;

        // The settings a new optimisation starts from.
        static Settings createDefault();
    };

    struct VANTORCORE_EXPORT ImageInfo
    {
        PDFObjectReference reference;
        QImage image;   // decoded, without its soft mask
        double minimalDpiX = 0.0;
        double minimalDpiY = 0.0;
        int width = 0;
        int height = 0;
        QString colorSpaceName;
        QString filterName;
        int bitsPerComponent = 0;
        bool hasSoftMask = false;
        bool hasTransparency = false;
        bool keepOriginal = false;
        int originalBytes = 0;

        bool isImageMask = false;
        // Found by looking at the pixels: the class Auto gives the image.
        int contentClass = ImageClassColor;
        // Many distinct colours: a photograph rather than a drawing.
        bool isPhotographic = false;
        // Why the image is kept whatever the settings.
        QString keepReason;
        QImage softMask;   // Grayscale8, at the soft mask's own size
        PDFObjectReference softMaskReference;
    };

    // What the optimiser does with one image under given settings.
    struct VANTORCORE_EXPORT ResolvedPlan
    {
        bool keep = false;   // the image is left as it is
        int resampleFilter = ResampleBicubic;
        int jpegQuality = 85;
        float jpeg2000Rate = 0.0f;
        int bitonalThreshold = 128;
        int imageClass = ImageClassColor;
        // Auto only for bitonal images: the smallest of JBIG2, CCITT Group 4 and Flate.
        int algorithm = AlgorithmFlate;
        QSize targetSize;
        bool pngPredictor = true;
        bool encodeSoftMask = false;
    };

    struct VANTORCORE_EXPORT ImageOverride
    {
        bool enabled = true;
        bool useSettings = false;
        Settings settings;
    };

    using ImageOverrides = std::map<PDFObjectReference, ImageOverride, PDFObjectReferenceLess>;

    struct VANTORCORE_EXPORT ImageResult
    {
        PDFObjectReference reference;
        int originalBytes = 0;
        int newBytes = 0;   // equal to originalBytes when kept
        bool changed = false;
        int algorithm = AlgorithmAuto;
        QSize newSize;
        QString message;   // why it was kept, or what failed
    };

    // One encoded image stream (data and dictionary entries without /Length).
    struct EncodedImage
    {
        QByteArray data;
        QByteArray filter;   // empty: no filter
        PDFObject decodeParms;
        int bitsPerComponent = 8;
        int components = 1;
        QSize size;
        int algorithm = AlgorithmFlate;   // the one that wrote the data
    };

    // The image XObjects of the document's pages, their forms and patterns and
    // the appearance streams of their annotations, each once, in page order.
    static std::vector<ImageInfo> collectImageInfos(const PDFDocument* document);

    static ResolvedPlan resolvePlan(const ImageInfo& info, const Settings& settings);
    // The expected size of the re-encoded image; 0 when it cannot be encoded. A
    // large image is estimated from an encoded band of it.
    static qint64 estimateEncodedBytes(const ImageInfo& info, const ResolvedPlan& plan, PDFRenderErrorReporter* reporter);
    // The image as the plan will leave it; with lossyRoundTrip the lossy
    // encoders are run and decoded again so their artefacts show.
    static QImage createPreviewImage(const ImageInfo& info, const ResolvedPlan& plan, bool lossyRoundTrip);

    // A copy of the document whose images are re-encoded: an image with an entry
    // in the overrides follows it, every other one the settings. Never changes the
    // source. Throws PDFException when the document cannot be built.
    PDFDocument optimize(const PDFDocument* document, const Settings& settings, const ImageOverrides& overrides, PDFProgress* progress,
                         PDFRenderErrorReporter* reporter, std::vector<ImageResult>* results) const;

    // The pieces, public for tests and the benchmark.
    static QImage resample(const QImage& image, QSize size, int filter);
    // The image in the plan's class and size (Grayscale8 for grey and bitonal,
    // bitonal pixels 0 or 255; RGB888 for colour).
    static QImage prepareImage(const QImage& image, const ResolvedPlan& plan);
    static EncodedImage encode(const QImage& prepared, const ResolvedPlan& plan);
    static int otsuThreshold(const QImage& gray);

    // The images as collectImageInfos finds them, without their pixels. The
    // resolutions they are drawn at are measured on the first pages only
    // (reading every content stream of a long document takes a while).
    static std::vector<ImageInfo> describeImages(const PDFDocument* document, size_t placementPageCount = std::numeric_limits<size_t>::max());

private:
    // The pixels of one image.
    static void decodeImage(ImageInfo& info, const PDFObjectStorage& storage);
};

}   // namespace pdf
