// SPDX-License-Identifier: AGPL-3.0-or-later
// Recompressing and downsampling the images of a document.
#include "pdfimageoptimizer.h"

#include "pdfdocumentbuilder.h"
#include "pdfimagedecode.h"
#include "pdfjbig2encoder.h"
#include "pdfpagecontentprocessor.h"
#include "pdfprogress.h"
#include "pdfrenderer.h"
#include "pdfstreamfilters.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <set>

#include <jpeglib.h>
#include <openjpeg.h>
#include <tiffio.h>

namespace pdf
{

namespace
{

// Images up to this many pixels are encoded whole for an estimate; larger
// ones through a band of about this many pixels.
constexpr qint64 ESTIMATE_SAMPLE_PIXELS = 512 * 1024;
// The preview is made from at most this many pixels on a side.
constexpr int PREVIEW_MAX_SIDE = 1024;

// Resolves an object that is either a name or an array headed by one, the two ways a colour space
// is written: /DeviceGray gives DeviceGray, and [/Indexed /DeviceRGB 255 ...] gives Indexed.
// References are followed both for the object itself and for the first array item.
QByteArray nameOrFirstName(const PDFObject& object, const PDFObjectStorage& storage)
{
    const PDFObject& resolved = storage.getObject(object);
    if (resolved.isName())
        return resolved.getString();
    if (const PDFArray* array = resolved.getArray())
    {
        const PDFObject& first = storage.getObject(array->getItem(0));
        if (first.isName())
            return first.getString();
    }
    return QByteArray();
}

// Joins a filter chain with spaces, so [/ASCII85Decode /DCTDecode] becomes "ASCII85Decode
// DCTDecode". resolvePlan later searches this text for the lossy filters, so a JPEG wrapped in
// another filter is still recognised. Array items that are not names are skipped.
QByteArray filterNames(const PDFObject& object, const PDFObjectStorage& storage)
{
    const PDFObject& resolved = storage.getObject(object);
    if (resolved.isName())
        return resolved.getString();
    QByteArrayList names;
    if (const PDFArray* array = resolved.getArray())
    {
        for (const PDFObject& item : *array)
        {
            const PDFObject& name = storage.getObject(item);
            if (name.isName())
                names << name.getString();
        }
    }
    return names.join(' ');
}

// Separation, DeviceN and Lab would lose their meaning when written as RGB.
bool isUnsupportedColorSpace(const PDFObject& object, const PDFObjectStorage& storage)
{
    static const std::set<QByteArray> unsupported = { "Separation", "DeviceN", "Lab", "Pattern", "NChannel" };
    const QByteArray name = nameOrFirstName(object, storage);
    if (unsupported.count(name))
        return true;
    // An indexed space is judged by its base, the second array item: [/Indexed /Lab 255 ...] is
    // unsupported because writing its palette colours as RGB would lose the Lab values, while an
    // indexed DeviceRGB image passes.
    if (name == "Indexed")
    {
        const PDFObject& resolved = storage.getObject(object);
        if (const PDFArray* array = resolved.getArray())
            return isUnsupportedColorSpace(array->getItem(1), storage);
    }
    return false;
}

// Follows a reference to the value and cuts a real number down to an integer. A missing entry or
// one of another type gives `fallback`, so callers pick a value that they can test for afterwards,
// here 0.
int integerEntry(const PDFDictionary* dictionary, const char* key, const PDFObjectStorage& storage, int fallback)
{
    const PDFObject& value = storage.getObject(dictionary->get(key));
    return value.isNumber() ? int(value.getNumber()) : fallback;
}

// Records the smallest resolution at which each image is drawn on a page.
class ImagePlacementCollector : public PDFPageContentProcessor
{
public:
    ImagePlacementCollector(const PDFPage* page, const PDFDocument* document, std::map<PDFObjectReference, std::pair<double, double>>* dpi)
        : PDFPageContentProcessor(page, document, nullptr, nullptr, nullptr, QTransform(), PDFMeshQualitySettings()), m_dpi(dpi)
    {
    }

protected:
    // Runs for an image met while the page contents are processed and turns the current matrix
    // into a resolution. Images without a reference are passed over, because the map is keyed by
    // reference and only such images can be replaced later.
    bool performOriginalImagePainting(const PDFObject* imageStream, PDFObjectReference reference) override
    {
        if (!imageStream || !reference.isValid())
            return true;
        const PDFDictionary* dictionary = imageStream->getStream()->getDictionary();
        const PDFObjectStorage& storage = getDocument()->getStorage();
        const int width = integerEntry(dictionary, "Width", storage, 0);
        const int height = integerEntry(dictionary, "Height", storage, 0);
        const QTransform& matrix = getGraphicState()->getCurrentTransformationMatrix();
        // The unit square's sides in points.
        const double sideX = std::hypot(matrix.m11(), matrix.m12());
        // The length of the transformed side vector is used rather than m11 or m22 alone, so a
        // rotated or skewed image is measured correctly: after a quarter turn m11 is 0 and the
        // whole width sits in m12.
        const double sideY = std::hypot(matrix.m21(), matrix.m22());
        // Both the pixel size and the drawn size must be positive. The sides are divisors below,
        // and a side collapsed to almost nothing would give a huge or infinite resolution.
        if (width <= 0 || height <= 0 || sideX <= 1e-6 || sideY <= 1e-6)
            return true;
        // There are 72 points to an inch, so 600 pixels drawn 144 points wide give 600 * 72 / 144
        // = 300 dpi.
        const double dpiX = width * 72.0 / sideX;
        const double dpiY = height * 72.0 / sideY;
        // An image drawn several times keeps the lowest resolution seen, separately for each axis,
        // because its largest appearance needs the most pixels. Drawn at 600 dpi on one page and
        // at 200 dpi on another, it is recorded as 200.
        auto it = m_dpi->find(reference);
        if (it == m_dpi->end())
            m_dpi->emplace(reference, std::make_pair(dpiX, dpiY));
        else
            it->second = { std::min(it->second.first, dpiX), std::min(it->second.second, dpiY) };
        return true;
    }

    bool isContentKindSuppressed(ContentKind kind) const override { return kind != ContentKind::Images; }

private:
    // Not owned. The caller hands the same map to the collectors of successive pages, which is how
    // the minimum spans several pages.
    std::map<PDFObjectReference, std::pair<double, double>>* m_dpi;
};

// Walks resources for image XObjects that are stored as objects of their own.
class ImageFinder
{
public:
    explicit ImageFinder(const PDFObjectStorage& storage) : m_storage(storage) { }

    // Entry point for a page and also the recursive step for forms, patterns and appearances,
    // which carry resources of their own. Images nested at any depth are reached this way, and
    // firstVisit ends the recursion when resources refer back to something already walked.
    void visitResources(const PDFObject& resourcesObject)
    {
        const PDFDictionary* resources = m_storage.getDictionaryFromObject(resourcesObject);
        if (!resources)
            return;
        if (const PDFDictionary* xobjects = m_storage.getDictionaryFromObject(resources->get("XObject")))
        {
            for (const auto& [key, value] : *xobjects)
                visitXObject(value);
        }
        if (const PDFDictionary* patterns = m_storage.getDictionaryFromObject(resources->get("Pattern")))
        {
            for (const auto& [key, value] : *patterns)
                visitStreamResources(value);
        }
    }

    // Walks the normal, rollover and down appearances of an annotation. An entry is either a
    // stream or a dictionary of streams keyed by state, such as the on and off looks of a check
    // box, and both forms are followed.
    void visitAppearance(const PDFObject& appearanceObject)
    {
        const PDFDictionary* appearance = m_storage.getDictionaryFromObject(appearanceObject);
        if (!appearance)
            return;
        for (const char* key : { "N", "R", "D" })
        {
            const PDFObject& entry = m_storage.getObject(appearance->get(key));
            // The unresolved entry is passed on, not `entry`, because firstVisit recognises an
            // object by its reference. With the resolved stream the visit could not be recorded.
            if (entry.isStream())
                visitStreamResources(appearance->get(key));
            else if (const PDFDictionary* states = entry.getDictionary())
            {
                for (const auto& [state, value] : *states)
                    visitStreamResources(value);
            }
        }
    }

    const std::vector<PDFObjectReference>& images() const { return m_images; }
    const std::set<PDFObjectReference>& masks() const { return m_masks; }

private:
    // Tells whether an object still has to be walked and marks it as seen in the same call, so it
    // must be asked once per visit. It keeps a shared image from being listed twice and stops
    // endless recursion when a form names itself in its resources. Direct objects have no identity
    // to remember and always count as new; they are reached through their container, which has its
    // own check if it is referenced.
    bool firstVisit(const PDFObject& object)
    {
        if (!object.isReference())
            return true;
        return m_visited.insert(object.getReference()).second;
    }

    // Patterns and appearance streams are not listed themselves; what matters is the resources
    // they draw with. A shading pattern may be a plain dictionary instead of a stream, hence the
    // two branches.
    void visitStreamResources(const PDFObject& object)
    {
        if (!firstVisit(object))
            return;
        const PDFObject& resolved = m_storage.getObject(object);
        if (const PDFStream* stream = resolved.getStream())
            visitResources(stream->getDictionary()->get("Resources"));
        else if (const PDFDictionary* dictionary = resolved.getDictionary())   // shading patterns
            visitResources(dictionary->get("Resources"));
    }

    // Sorts an XObject by subtype: an image is recorded together with its masks, a form is
    // searched further, and other subtypes are ignored.
    void visitXObject(const PDFObject& object)
    {
        if (!firstVisit(object))
            return;
        const PDFStream* stream = m_storage.getObject(object).getStream();
        if (!stream)
            return;
        const PDFDictionary* dictionary = stream->getDictionary();
        const PDFObject& subtype = m_storage.getObject(dictionary->get("Subtype"));
        if (subtype.isName() && subtype.getString() == "Image")
        {
            // Images written directly into a dictionary cannot be replaced on their own.
            if (object.isReference())
                m_images.push_back(object.getReference());
            // Masks are noted but not followed. The same object may also be listed as an ordinary
            // XObject elsewhere, before or after this point, so describeImages filters masks out
            // once the whole document has been walked.
            for (const char* key : { "SMask", "Mask" })
            {
                if (dictionary->get(key).isReference())
                    m_masks.insert(dictionary->get(key).getReference());
            }
        }
        else if (subtype.isName() && subtype.getString() == "Form")
        {
            visitResources(dictionary->get("Resources"));
        }
    }

    const PDFObjectStorage& m_storage;
    // Shared by XObjects, patterns and appearances of the whole document, so one finder has to
    // serve all pages for duplicates to be caught.
    std::set<PDFObjectReference> m_visited;
    std::vector<PDFObjectReference> m_images;
    std::set<PDFObjectReference> m_masks;
};

// What the pixels say: grey, bitonal or colour, and whether it looks like a photograph.
void analyzeContent(PDFImageOptimizer::ImageInfo& info)
{
    const QImage& image = info.image;
    if (image.isNull())
        return;
    if (info.isImageMask || info.bitsPerComponent == 1)
    {
        info.contentClass = PDFImageOptimizer::ImageClassBitonal;
        return;
    }
    const qint64 pixels = qint64(image.width()) * image.height();
    // Large images are sampled at a fixed stride to bound the work at roughly a quarter of a
    // million pixels or somewhat more. A 4000 x 3000 image has 12,000,000 pixels, giving a step of
    // 45 and about 266,667 samples. An image below 524,288 pixels has a step of 1 and is read
    // completely.
    const int step = int(std::max<qint64>(1, pixels / 262144));
    qint64 sampled = 0;
    qint64 colored = 0;
    qint64 extreme = 0;
    // One flag for each colour at 5 bits per channel, 32,768 in total, matching the 15-bit key
    // built in the loop.
    std::vector<bool> seen(1 << 15, false);
    int distinct = 0;
    const bool gray = image.format() == QImage::Format_Grayscale8;
    const int channels = gray ? 1 : (image.format() == QImage::Format_RGB888 ? 3 : 4);
    // Counts across row ends, so the stride continues from one row into the next instead of
    // restarting at the left edge.
    qint64 index = 0;
    for (int y = 0; y < image.height(); ++y)
    {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x, ++index)
        {
            if (index % step != 0)
                continue;
            ++sampled;
            const uchar* p = line + x * channels;
            const int r = p[0];
            const int g = gray ? p[0] : p[1];
            const int b = gray ? p[0] : p[2];
            // Channel differences of up to 8 still pass as grey, which absorbs the slight tints
            // left by scanning or lossy compression.
            if (std::abs(r - g) > 8 || std::abs(g - b) > 8 || std::abs(r - b) > 8)
                ++colored;
            // Integer brightness with the usual weights for red, green and blue, which add up to
            // 1000. Values below 48 or above 207 count as nearly black or nearly white.
            const int luma = (r * 299 + g * 587 + b * 114) / 1000;
            if (luma < 48 || luma > 207)
                ++extreme;
            // The lowest three bits of each channel are dropped so that noise does not count as
            // new colours. Grey 200 becomes 25 in each channel and the key 25 * 1024 + 25 * 32 +
            // 25 = 26425.
            const int key = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            if (!seen[size_t(key)])
            {
                seen[size_t(key)] = true;
                ++distinct;
            }
        }
    }
    if (sampled == 0)
        return;
    // Grey means that fewer than one sample in 200 is coloured; bitonal needs at least 99 percent
    // extreme samples on top of that. With 100,000 samples, 499 coloured ones are tolerated and
    // 500 are not. The tests multiply instead of dividing to avoid rounding.
    const bool isGray = colored * 200 < sampled;
    const bool isBitonal = isGray && extreme * 100 >= sampled * 99;
    info.contentClass = isBitonal ? PDFImageOptimizer::ImageClassBitonal : (isGray ? PDFImageOptimizer::ImageClassGray : PDFImageOptimizer::ImageClassColor);
    // Photographs spread over many tones while drawings and text use few. A pure grey ramp can
    // reach at most 32 keys at 5 bits, so the grey limit of 24 lies far below the colour limit of
    // 256.
    info.isPhotographic = distinct > (isGray ? 24 : 256);
}

// --- resampling -------------------------------------------------------------

double cubicKernel(double x)
{
    // Catmull-Rom.
    x = std::abs(x);
    // The curve is 1 at distance 0 and returns to 0 at distances 1 and 2, so unscaled samples
    // would be reproduced exactly. Between 1 and 2 it is negative, for example -0.0625 at 1.5,
    // which sharpens edges but can push sums outside 0..255; convolve clamps them.
    if (x < 1.0)
        return 1.5 * x * x * x - 2.5 * x * x + 1.0;
    if (x < 2.0)
        return -0.5 * x * x * x + 2.5 * x * x - 4.0 * x + 2.0;
    return 0.0;
}

// A sinc windowed by a wider sinc over three samples on either side. The formula is 0 / 0 at the
// centre, so very small distances return the limit value 1 directly.
double lanczosKernel(double x)
{
    x = std::abs(x);
    if (x < 1e-9)
        return 1.0;
    if (x >= 3.0)
        return 0.0;
    const double pix = M_PI * x;
    return 3.0 * std::sin(pix) * std::sin(pix / 3.0) / (pix * pix);
}

// Weights of one output sample along one axis.
struct Contribution
{
    // Source index of weights[0]; weights[k] belongs to source sample first + k. The range is
    // already clipped to the image, so convolve can index without bounds checks.
    int first = 0;
    std::vector<float> weights;
};

// Precomputes the weights of one axis, so convolve evaluates the kernel once per column and once
// per row instead of once per pixel. When shrinking, the kernel is stretched by the scale so that
// every source pixel is taken into account and fine detail does not alias. Halving 1000 samples to
// 500 with support 2 gives a radius of 4 source pixels. When enlarging, the stretch stays at 1.
// Both sizes must be positive.
std::vector<Contribution> contributions(int sourceSize, int targetSize, double (*kernel)(double), double support)
{
    std::vector<Contribution> result(static_cast<size_t>(targetSize));
    const double scale = double(sourceSize) / targetSize;
    const double filterScale = std::max(1.0, scale);
    const double radius = support * filterScale;
    for (int i = 0; i < targetSize; ++i)
    {
        // Pixel centres lie at half positions, so they are mapped as such. Going from 1000 to 500
        // samples, output 0 is centred at 0.5 * 2 - 0.5 = 0.5, midway between source samples 0 and
        // 1; without the shifts the image would move slightly.
        const double center = (i + 0.5) * scale - 0.5;
        const int first = std::max(0, int(std::floor(center - radius)));
        const int last = std::min(sourceSize - 1, int(std::ceil(center + radius)));
        Contribution& contribution = result[size_t(i)];
        contribution.first = first;
        double sum = 0.0;
        for (int j = first; j <= last; ++j)
        {
            const double weight = kernel((j - center) / filterScale);
            contribution.weights.push_back(float(weight));
            sum += weight;
        }
        // Dividing by the sum makes the weights add up to 1. Near the borders part of the kernel
        // is clipped away, and without this step the edges would come out darker; it also evens
        // out the rounding of the sampled kernel.
        if (std::abs(sum) > 1e-9)
        {
            for (float& weight : contribution.weights)
                weight = float(weight / sum);
        }
    }
    return result;
}

// Scales in two one-dimensional passes, which costs far less than one pass over a square
// neighbourhood. Grey input stays grey; other formats are worked on as three-byte RGB, so an alpha
// channel does not survive.
QImage convolve(const QImage& source, QSize size, double (*kernel)(double), double support)
{
    const bool gray = source.format() == QImage::Format_Grayscale8;
    const QImage input = gray ? source : source.convertToFormat(QImage::Format_RGB888);
    const int channels = gray ? 1 : 3;
    const int sw = input.width();
    const int sh = input.height();
    const std::vector<Contribution> horizontal = contributions(sw, size.width(), kernel, support);
    const std::vector<Contribution> vertical = contributions(sh, size.height(), kernel, support);

    // Horizontal pass into floats, then vertical into the result.
    std::vector<float> middle(size_t(size.width()) * size_t(sh) * size_t(channels));
    // The intermediate image has the new width but still the old height, and the vertical pass
    // reads whole columns of it. It holds four bytes per channel, which dominates the memory
    // needed for a large source.
    for (int y = 0; y < sh; ++y)
    {
        const uchar* line = input.constScanLine(y);
        float* out = middle.data() + size_t(y) * size_t(size.width()) * size_t(channels);
        for (int x = 0; x < size.width(); ++x)
        {
            const Contribution& contribution = horizontal[size_t(x)];
            for (int c = 0; c < channels; ++c)
            {
                float sum = 0.0f;
                // The sums stay unrounded and unclamped here. Cutting off the overshoot of the
                // negative kernel parts already now would change what the vertical pass adds up.
                for (size_t k = 0; k < contribution.weights.size(); ++k)
                    sum += contribution.weights[k] * line[(contribution.first + int(k)) * channels + c];
                out[x * channels + c] = sum;
            }
        }
    }
    QImage result(size, gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    const size_t rowFloats = size_t(size.width()) * size_t(channels);
    for (int y = 0; y < size.height(); ++y)
    {
        const Contribution& contribution = vertical[size_t(y)];
        uchar* out = result.scanLine(y);
        for (size_t i = 0; i < rowFloats; ++i)
        {
            float sum = 0.0f;
            for (size_t k = 0; k < contribution.weights.size(); ++k)
                sum += contribution.weights[k] * middle[(size_t(contribution.first) + k) * rowFloats + i];
            // Rounding and clamping happen once, at the very end. A sum of 262.3 beside a sharp
            // edge becomes 255 instead of wrapping round to 6.
            out[i] = uchar(std::clamp(int(std::lround(sum)), 0, 255));
        }
    }
    return result;
}

// --- encoders -----------------------------------------------------------------

// Rows of 1 bit per pixel, most significant bit first; white pixels are 1.
QByteArray packBitonal(const QImage& image, bool invert)
{
    // Rows are padded to whole bytes, as PDF samples and the fax coder expect: 10 pixels need 2
    // bytes. The buffer starts out zeroed because bits are only ever set below, so padding bits
    // are 0 for either polarity.
    const int rowBytes = (image.width() + 7) / 8;
    QByteArray data(rowBytes * image.height(), '\0');
    for (int y = 0; y < image.height(); ++y)
    {
        const uchar* line = image.constScanLine(y);
        uchar* out = reinterpret_cast<uchar*>(data.data()) + size_t(y) * size_t(rowBytes);
        for (int x = 0; x < image.width(); ++x)
        {
            // Reads one byte per pixel, so the image must be Grayscale8. Pixel 9 of a row goes to
            // byte 1 with the mask 0x40. With `invert` the dark pixels become the 1 bits.
            const bool white = line[x] >= 128;
            if (white != invert)
                out[x >> 3] |= uchar(0x80 >> (x & 7));
        }
    }
    return data;
}

// Copies row by row because QImage pads its scan lines to four bytes while PDF samples have no
// such padding. Five RGB pixels take 15 bytes here but 16 in the image. `channels` must match the
// image's bytes per pixel.
QByteArray packRows(const QImage& image, int channels)
{
    const int rowBytes = image.width() * channels;
    QByteArray data(rowBytes * image.height(), Qt::Uninitialized);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(data.data() + size_t(y) * size_t(rowBytes), image.constScanLine(y), size_t(rowBytes));
    return data;
}

// The PNG Paeth predictor: of left, above and upper left, the one closest to left + above - upper
// left. With 50, 60 and 55 the estimate is 55, so the upper left value is returned. The order of
// the comparisons settles ties and has to stay, since a decoder repeats the same choice.
int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// PNG filtering, each row with the type that gives the smallest sum of magnitudes.
QByteArray applyPngPredictor(const QByteArray& data, int rowBytes, int bytesPerPixel)
{
    // An incomplete row at the end would be dropped by this division; packRows and packBitonal
    // deliver whole rows.
    const int rows = rowBytes > 0 ? int(data.size() / rowBytes) : 0;
    QByteArray result;
    result.reserve(rows * (rowBytes + 1));
    // Stands in for the row above the first one, which the PNG rules take as zeros.
    QByteArray zero(rowBytes, '\0');
    std::array<QByteArray, 5> candidates;
    for (QByteArray& candidate : candidates)
        candidate.resize(rowBytes);
    for (int y = 0; y < rows; ++y)
    {
        const uchar* row = reinterpret_cast<const uchar*>(data.constData()) + size_t(y) * size_t(rowBytes);
        const uchar* up = y > 0 ? row - rowBytes : reinterpret_cast<const uchar*>(zero.constData());
        for (int i = 0; i < rowBytes; ++i)
        {
            // `a`, `b` and `c` are the left, upper and upper left neighbours, taken a whole pixel
            // apart so that red is predicted from red. Left of the first pixel they count as 0.
            // They come from the unfiltered data, since the decoder has already restored those
            // bytes when it needs them. The differences wrap modulo 256 and are undone by wrapping
            // addition.
            const int a = i >= bytesPerPixel ? row[i - bytesPerPixel] : 0;
            const int b = up[i];
            const int c = i >= bytesPerPixel ? up[i - bytesPerPixel] : 0;
            candidates[0][i] = char(row[i]);
            candidates[1][i] = char(row[i] - a);
            candidates[2][i] = char(row[i] - b);
            candidates[3][i] = char(row[i] - ((a + b) >> 1));
            candidates[4][i] = char(row[i] - paeth(a, b, c));
        }
        int best = 0;
        qint64 bestSum = std::numeric_limits<qint64>::max();
        for (int type = 0; type < 5; ++type)
        {
            qint64 sum = 0;
            // The bytes are judged as signed, so 255 counts as -1 and thus as a small difference.
            // For a first row of 10, 10, 10 with one byte per pixel, no filter sums to 30 and the
            // left difference 10, 0, 0 to 10. On equal sums the lower type number stays.
            for (char value : candidates[size_t(type)])
                sum += std::abs(int(static_cast<signed char>(value)));
            if (sum < bestSum)
            {
                bestSum = sum;
                best = type;
            }
        }
        // The type byte goes in front of its row and makes the row one byte longer than the raw
        // samples. Columns, Colors and BitsPerComponent in predictorParms describe the row without
        // it.
        result.append(char(best));
        result.append(candidates[size_t(best)]);
    }
    return result;
}

// Writes the RunLengthDecode format: a length byte below 128 announces that many plus one literal
// bytes, one above 128 repeats the next byte 257 minus length times, and 128 ends the data. The
// bytes AAAB become 254 A, 0 B, 128. Empty input gives just the end mark.
QByteArray encodeRunLength(const QByteArray& data)
{
    QByteArray result;
    result.reserve(data.size() + data.size() / 64 + 2);
    const int size = int(data.size());
    int i = 0;
    while (i < size)
    {
        int run = 1;
        // A run ends at 128 bytes, the longest that one length byte can express, stored as 257 -
        // 128 = 129. Longer runs continue as a new one in the next round.
        while (i + run < size && run < 128 && data[i + run] == data[i])
            ++run;
        if (run >= 2)
        {
            result.append(char(257 - run));
            result.append(data[i]);
            i += run;
            continue;
        }
        // A literal stretch up to the next run of two or more.
        int length = 1;
        // The stretch stops before two equal bytes, so the next round starts on them as a run. The
        // first byte can be taken without a check, because the run test above has already found
        // that it differs from its successor.
        while (i + length < size && length < 128 && !(i + length + 1 < size && data[i + length] == data[i + length + 1]))
            ++length;
        result.append(char(length - 1));
        result.append(data.constData() + i, length);
        i += length;
    }
    result.append(char(128));
    return result;
}

// `base` has to remain the first member. libjpeg knows only a pointer to it, and jpegErrorExit
// casts that pointer back to the whole structure to reach the jump buffer.
struct JpegErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg does not expect its error_exit to return, and its standard version ends the process.
// Jumping back into encodeJpeg turns a failed image into an ordinary empty result.
void jpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

// Compresses into a growing memory buffer. The image has to be Grayscale8 or RGB888, the two
// formats toPixelFormat produces, because its rows go to libjpeg as they are. An empty array means
// failure and is treated so by the callers.
QByteArray encodeJpeg(const QImage& image, int quality)
{
    const bool gray = image.format() == QImage::Format_Grayscale8;
    jpeg_compress_struct cinfo;
    JpegErrorManager error;
    cinfo.err = jpeg_std_error(&error.base);
    error.base.error_exit = jpegErrorExit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump))
    {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return QByteArray();
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    cinfo.input_components = gray ? 1 : 3;
    cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space and overwrite other fields, so the image
    // description has to be set before this call and the quality and coding options after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
    // Huffman tables fitted to this image cost an additional pass but make the data smaller
    // without changing a pixel.
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height)
    {
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Finishing the compression flushes the last bytes and sets the final size, so the copy comes
    // after it. The buffer was allocated by libjpeg and belongs to this function, which releases
    // it once the bytes are copied.
    QByteArray result(reinterpret_cast<const char*>(buffer), qsizetype(size));
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return result;
}

// A growable file in memory for the OpenJPEG and libtiff callbacks. `position` is the write cursor
// and may lie before the end of `data` after a seek.
struct MemoryBuffer
{
    QByteArray data;
    qint64 position = 0;
};

// Writes at the cursor, not always at the end: after seeking back to fill in a length, the encoder
// overwrites earlier bytes. The buffer grows only if the write goes past its end.
OPJ_SIZE_T opjWrite(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    MemoryBuffer* memory = static_cast<MemoryBuffer*>(user);
    const qint64 end = memory->position + qint64(bytes);
    if (end > memory->data.size())
        memory->data.resize(end);
    std::memcpy(memory->data.data() + memory->position, buffer, bytes);
    memory->position = end;
    return bytes;
}

// Moves the cursor relative to its position and lets the buffer grow with it, so a following write
// always starts within or directly behind the data.
OPJ_OFF_T opjSkip(OPJ_OFF_T bytes, void* user)
{
    MemoryBuffer* memory = static_cast<MemoryBuffer*>(user);
    memory->position = std::max<qint64>(0, memory->position + bytes);
    if (memory->position > memory->data.size())
        memory->data.resize(memory->position);
    return bytes;
}

OPJ_BOOL opjSeek(OPJ_OFF_T position, void* user)
{
    MemoryBuffer* memory = static_cast<MemoryBuffer*>(user);
    memory->position = std::max<qint64>(0, position);
    if (memory->position > memory->data.size())
        memory->data.resize(memory->position);
    return OPJ_TRUE;
}

void opjQuiet(const char*, void*) { }

// Encodes to a JP2 file in memory. A `rate` of 0 or less is lossless; a positive one sets the
// compression ratio. The image has to be Grayscale8 or RGB888. If a step fails the result is
// empty, and the library objects are released on either path.
QByteArray encodeJpeg2000(const QImage& image, float rate)
{
    const bool gray = image.format() == QImage::Format_Grayscale8;
    const int components = gray ? 1 : 3;
    std::vector<opj_image_cmptparm_t> parameters(static_cast<size_t>(components));
    for (opj_image_cmptparm_t& parameter : parameters)
    {
        std::memset(&parameter, 0, sizeof(parameter));
        parameter.dx = 1;
        parameter.dy = 1;
        parameter.w = OPJ_UINT32(image.width());
        parameter.h = OPJ_UINT32(image.height());
        parameter.prec = 8;
        parameter.sgnd = 0;
    }
    opj_image_t* opjImage = opj_image_create(OPJ_UINT32(components), parameters.data(), gray ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
    if (!opjImage)
        return QByteArray();
    // The creation call sizes the components but leaves the image's extent on the reference grid
    // to the caller; without it the encoder would see an empty area.
    opjImage->x1 = OPJ_UINT32(image.width());
    opjImage->y1 = OPJ_UINT32(image.height());
    for (int y = 0; y < image.height(); ++y)
    {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
        {
            // OpenJPEG keeps one plane of integers per component, whereas the QImage row
            // interleaves them, so pixel x of component c comes from byte x * components + c.
            for (int c = 0; c < components; ++c)
                opjImage->comps[c].data[size_t(y) * size_t(image.width()) + size_t(x)] = line[x * components + c];
        }
    }

    opj_cparameters_t cparameters;
    opj_set_default_encoder_parameters(&cparameters);
    cparameters.tcp_numlayers = 1;
    cparameters.cp_disto_alloc = 1;
    if (rate <= 0.0f)
    {
        cparameters.tcp_rates[0] = 0.0f;   // lossless
        // Lossless coding needs the reversible wavelet. The irreversible one, used below for a
        // given ratio, rounds and would alter pixels even without any rate limit.
        cparameters.irreversible = 0;
    }
    else
    {
        // The rate scales the compression ratio: 1 gives 1:10, 10 gives 1:100.
        cparameters.tcp_rates[0] = std::max(1.0f, rate * 10.0f);
        cparameters.irreversible = 1;
    }
    int resolutions = 1;
    // Each further resolution level halves the image, and the encoder refuses more levels than the
    // size allows. A shorter side of 100 gives 5 levels, since 100 >> 4 is 6 but 100 >> 5 is only
    // 3; a side of 7 stays at 1. Six is the upper limit.
    while (resolutions < 6 && (std::min(image.width(), image.height()) >> resolutions) >= 4)
        ++resolutions;
    cparameters.numresolution = resolutions;
    // The transform that separates brightness from colour needs three components, so it is
    // switched off for grey.
    cparameters.tcp_mct = components == 3 ? 1 : 0;

    MemoryBuffer memory;
    bool ok = false;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    opj_stream_t* stream = opj_stream_default_create(OPJ_FALSE);
    if (codec && stream)
    {
        opj_set_info_handler(codec, opjQuiet, nullptr);
        opj_set_warning_handler(codec, opjQuiet, nullptr);
        opj_set_error_handler(codec, opjQuiet, nullptr);
        opj_stream_set_user_data(stream, &memory, nullptr);
        opj_stream_set_write_function(stream, opjWrite);
        opj_stream_set_skip_function(stream, opjSkip);
        opj_stream_set_seek_function(stream, opjSeek);
        // The calls depend on each other in this order, and the short-circuit stops at the first
        // failure. Ending the compression writes the remaining parts of the file, so `memory`
        // counts as complete only if that call succeeds too.
        ok = opj_setup_encoder(codec, &cparameters, opjImage) && opj_start_compress(codec, opjImage, stream) && opj_encode(codec, stream) &&
             opj_end_compress(codec, stream);
    }
    if (stream)
        opj_stream_destroy(stream);
    if (codec)
        opj_destroy_codec(codec);
    opj_image_destroy(opjImage);
    return ok ? memory.data : QByteArray();
}

tsize_t tiffRead(thandle_t, tdata_t, tsize_t) { return 0; }

tsize_t tiffWrite(thandle_t handle, tdata_t buffer, tsize_t size)
{
    MemoryBuffer* memory = static_cast<MemoryBuffer*>(handle);
    const qint64 end = memory->position + size;
    if (end > memory->data.size())
        memory->data.resize(end);
    std::memcpy(memory->data.data() + memory->position, buffer, size_t(size));
    memory->position = end;
    return size;
}

// Resolves the three kinds of seek against the cursor and the current size. The buffer does not
// grow here; a write behind the end enlarges it in tiffWrite.
toff_t tiffSeek(thandle_t handle, toff_t offset, int whence)
{
    MemoryBuffer* memory = static_cast<MemoryBuffer*>(handle);
    qint64 position = qint64(offset);
    if (whence == SEEK_CUR)
        position += memory->position;
    else if (whence == SEEK_END)
        position += memory->data.size();
    memory->position = std::max<qint64>(0, position);
    return toff_t(memory->position);
}

// Nothing to close, as the buffer belongs to encodeCcittG4 and is still needed by it.
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t handle) { return toff_t(static_cast<MemoryBuffer*>(handle)->data.size()); }
// Returning 0 says that memory mapping is not available, which keeps libtiff on the read, write
// and seek callbacks.
int tiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffUnmap(thandle_t, tdata_t, toff_t) { }

// CCITT Group 4 through libtiff: a one-strip TIFF in memory, of which the strip is the stream.
QByteArray encodeCcittG4(const QImage& image)
{
    // The fax coder codes 0 bits as white runs.
    const QByteArray bits = packBitonal(image, true);
    const int rowBytes = (image.width() + 7) / 8;
    MemoryBuffer memory;
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFClientOpen("memory", "w", &memory, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap, tiffUnmap);
    if (!tiff)
        return QByteArray();
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // With this setting 0 bits are white, which agrees with the inverted packing above. The
    // decoded fax data then shows black as 0, the default of CCITTFaxDecode, so encode needs no
    // BlackIs1 entry.
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // All rows go into a single strip, so strip 0 is the complete Group 4 stream. Several strips
    // would each start a new coding and could not be joined into one PDF stream.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(image.height()));
    TIFFSetField(tiff, TIFFTAG_GROUP4OPTIONS, 0);
    bool ok = TIFFWriteEncodedStrip(tiff, 0, const_cast<char*>(bits.constData()), tmsize_t(rowBytes) * image.height()) >= 0;
    QByteArray result;
    // The strip's place is known once it is written; the directory is not needed.
    if (ok)
    {
        uint64_t* offsets = nullptr;
        uint64_t* counts = nullptr;
        // The offset and length are checked against the buffer before the bytes are cut out;
        // otherwise the result stays empty and counts as a failed encoding.
        if (TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets) && TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts) && offsets && counts &&
            qint64(offsets[0] + counts[0]) <= memory.data.size())
        {
            result = memory.data.mid(qsizetype(offsets[0]), qsizetype(counts[0]));
        }
    }
    // Closing still writes the TIFF directory through the callbacks, so `memory` has to be alive
    // here. The strip was copied out before and is not affected.
    TIFFClose(tiff);
    return result;
}

// Describes to the decoder the rows made by applyPngPredictor. A value of 15 announces PNG
// prediction in which each row names its own type. The other three entries must match the packed
// samples, as the decoder derives the row length and the pixel distance from them.
PDFObject predictorParms(int colors, int bits, int columns)
{
    PDFDictionary parms;
    parms.setEntry("Predictor", PDFObject::createInteger(15));
    parms.setEntry("Colors", PDFObject::createInteger(colors));
    parms.setEntry("BitsPerComponent", PDFObject::createInteger(bits));
    parms.setEntry("Columns", PDFObject::createInteger(columns));
    return PDFObject::createDictionary(std::move(parms));
}

// Leaves just two layouts, one byte or three bytes per pixel. The packers and encoders rely on
// this when they take anything that is not Grayscale8 as RGB888.
QImage toPixelFormat(const QImage& image)
{
    switch (image.format())
    {
        case QImage::Format_Grayscale8:
        case QImage::Format_RGB888:
            return image;
        default:
            return image.convertToFormat(QImage::Format_RGB888);
    }
}

// The settings of one image: its override, or the global ones; null when excluded.
const PDFImageOptimizer::Settings* settingsFor(PDFObjectReference reference, const PDFImageOptimizer::Settings& settings,
                                               const PDFImageOptimizer::ImageOverrides& overrides)
{
    // The returned pointer refers into the arguments, so they have to outlive its use. An override
    // that is enabled but has no settings of its own falls back to the global ones.
    auto it = overrides.find(reference);
    if (it == overrides.end())
        return &settings;
    if (!it->second.enabled)
        return nullptr;
    return it->second.useSettings ? &it->second.settings : &settings;
}

}   // namespace

PDFImageOptimizer::Settings PDFImageOptimizer::Settings::createDefault()
{
    Settings settings;
    settings.enabled = true;
    settings.colorProfile.targetDpi = 300;
    settings.grayProfile.targetDpi = 300;
    settings.bitonalProfile.targetDpi = 600;
    return settings;
}

// Describes and decodes, keeping all pixels in the result. The map blocks until every image is
// done, and each worker changes only its own element, so no lock is needed. A null document gives
// an empty list, for which the lambda never runs.
std::vector<PDFImageOptimizer::ImageInfo> PDFImageOptimizer::collectImageInfos(const PDFDocument* document)
{
    std::vector<ImageInfo> infos = describeImages(document);
    // Decoding dominates; the images are independent.
    QtConcurrent::blockingMap(infos, [document](ImageInfo& info) { decodeImage(info, document->getStorage()); });
    return infos;
}

// Collects what can be told without decoding. Images are searched on all pages, but their drawn
// resolution is measured only on the first `placementPageCount` pages, since processing page
// contents is far more work than walking resources. An image not met there keeps its initial
// resolution values.
std::vector<PDFImageOptimizer::ImageInfo> PDFImageOptimizer::describeImages(const PDFDocument* document, size_t placementPageCount)
{
    std::vector<ImageInfo> infos;
    if (!document)
        return infos;
    const PDFObjectStorage& storage = document->getStorage();
    ImageFinder finder(storage);
    std::map<PDFObjectReference, std::pair<double, double>> dpi;
    size_t pageIndex = 0;
    for (const PDFPage& page : document->getCatalog()->getPages())
    {
        finder.visitResources(page.getResources());
        for (PDFObjectReference annotation : page.getAnnotations())
        {
            if (const PDFDictionary* dictionary = storage.getDictionaryFromObject(PDFObject::createReference(annotation)))
                finder.visitAppearance(dictionary->get("AP"));
        }
        if (pageIndex++ < placementPageCount)
        {
            ImagePlacementCollector collector(&page, document, &dpi);
            collector.processContents();
        }
    }

    // This loop has to wait until all pages are walked, because an image can turn out to be the
    // mask of another on a later page.
    for (PDFObjectReference reference : finder.images())
    {
        // Masks are handled with the image they belong to.
        if (finder.masks().count(reference))
            continue;
        ImageInfo& info = infos.emplace_back();
        info.reference = reference;
        const PDFStream* stream = storage.getObject(info.reference).getStream();
        const PDFDictionary* dictionary = stream->getDictionary();
        info.width = integerEntry(dictionary, "Width", storage, 0);
        info.height = integerEntry(dictionary, "Height", storage, 0);
        // The encoded size, before any filter is applied, capped at the largest int.
        info.originalBytes = int(std::min<qint64>(stream->getContent()->size(), std::numeric_limits<int>::max()));
        info.filterName = QString::fromLatin1(filterNames(dictionary->get("Filter"), storage));
        const PDFObject& imageMask = storage.getObject(dictionary->get("ImageMask"));
        info.isImageMask = imageMask.isBool() && imageMask.getBool();
        // A stencil mask has one bit per sample by definition, whatever its dictionary says. For
        // other images a missing entry gives 0, which does not count as more than 8 bits below.
        info.bitsPerComponent = info.isImageMask ? 1 : integerEntry(dictionary, "BitsPerComponent", storage, 0);
        info.colorSpaceName = QString::fromLatin1(nameOrFirstName(dictionary->get("ColorSpace"), storage));
        const PDFObject& smask = dictionary->get("SMask");
        info.hasSoftMask = storage.getObject(smask).isStream();
        // The reference is stored only if the mask is an object of its own, since replacing it
        // later needs an object number. A directly written mask therefore leads to a keep reason
        // below.
        if (info.hasSoftMask && smask.isReference())
            info.softMaskReference = smask.getReference();
        const PDFObject& smaskInData = storage.getObject(dictionary->get("SMaskInData"));
        const bool hasMask = !storage.getObject(dictionary->get("Mask")).isNull();
        const bool maskInData = smaskInData.isNumber() && smaskInData.getNumber() != 0;
        info.hasTransparency = info.hasSoftMask || hasMask || maskInData;
        if (auto it = dpi.find(info.reference); it != dpi.end())
        {
            info.minimalDpiX = it->second.first;
            info.minimalDpiY = it->second.second;
        }

        // The first matching reason wins. These images are excluded because writing 8-bit grey or
        // RGB would drop precision, colour meaning or masking. A colour key, for instance, names
        // sample values that would no longer fit after resampling or lossy coding.
        if (info.bitsPerComponent > 8)
            info.keepReason = tr("Images of 16 bits per component are kept.");
        else if (!info.isImageMask && isUnsupportedColorSpace(dictionary->get("ColorSpace"), storage))
            info.keepReason = tr("The colour space %1 is kept.").arg(info.colorSpaceName);
        else if (hasMask || maskInData)
            info.keepReason = tr("Images with a colour-key mask are kept.");
        else if (info.hasSoftMask && !smask.isReference())
            info.keepReason = tr("The soft mask is not an object of its own.");
        // Derived from the reason, so the flag and the text shown to the user cannot disagree;
        // decodeImage repeats this after adding its own reasons.
        info.keepOriginal = !info.keepReason.isEmpty();
    }
    return infos;
}

// Fills in the pixels and the content class, and records a reason if that fails. A reason set by
// describeImages is never overwritten. It changes nothing but `info`, so it can run for different
// images at once.
void PDFImageOptimizer::decodeImage(ImageInfo& info, const PDFObjectStorage& storage)
{
    try
    {
        // The soft mask is not applied but decoded separately below, because it is resampled and
        // written as an object of its own.
        info.image = toPixelFormat(PDFImageDecoder::decode(storage.getObject(info.reference), &storage, false));
        if (info.hasSoftMask && info.softMaskReference.isValid())
            info.softMask = PDFImageDecoder::decode(storage.getObject(info.softMaskReference), &storage, false).convertToFormat(QImage::Format_Grayscale8);
    }
    catch (const PDFException& exception)
    {
        // Also reached when only the soft mask fails. The picture is then dropped as well, so that
        // it is not optimized without its transparency.
        info.image = QImage();
        if (info.keepReason.isEmpty())
            info.keepReason = exception.getMessage();
    }
    if (info.keepReason.isEmpty() && info.image.isNull())
        info.keepReason = tr("The image could not be decoded.");
    else if (info.keepReason.isEmpty() && info.hasSoftMask && info.softMask.isNull())
        info.keepReason = tr("The soft mask could not be decoded.");
    info.keepOriginal = !info.keepReason.isEmpty();
    // Comes last because it examines the decoded pixels; it leaves the class untouched when there
    // are none.
    analyzeContent(info);
}

// Turns the settings into concrete decisions for one image: first the class, then the profile that
// belongs to it, then algorithm and size. The order matters, as each step reads the one before.
// The function changes nothing, so the same plan serves estimate, preview and the final run.
PDFImageOptimizer::ResolvedPlan PDFImageOptimizer::resolvePlan(const ImageInfo& info, const Settings& settings)
{
    ResolvedPlan plan;
    if (info.keepOriginal || info.image.isNull())
    {
        plan.keep = true;
        plan.targetSize = info.image.size();
        return plan;
    }

    // In automatic mode the class found by analyzeContent is used, so an RGB scan of a grey page
    // is written as grey. A stencil mask is bitonal regardless of the settings, because it has no
    // other valid form.
    int imageClass = info.contentClass;
    if (info.isImageMask)
        imageClass = ImageClassBitonal;
    else if (!settings.autoMode)
    {
        switch (settings.colorMode)
        {
            case ColorModePreserve:
                // Preserving goes by the stored form and not by the content: a grey-looking RGB
                // image remains colour. The decoder returns Grayscale8 for one component, which is
                // how grey is told from colour here.
                imageClass = info.bitsPerComponent == 1 && info.image.format() == QImage::Format_Grayscale8
                                 ? ImageClassBitonal
                                 : (info.image.format() == QImage::Format_Grayscale8 ? ImageClassGray : ImageClassColor);
                break;
            case ColorModeRgb:
                imageClass = ImageClassColor;
                break;
            case ColorModeGray:
                imageClass = ImageClassGray;
                break;
            case ColorModeBitonal:
                imageClass = ImageClassBitonal;
                break;
            default:
                break;
        }
    }
    plan.imageClass = imageClass;
    const Profile& profile =
        imageClass == ImageClassBitonal ? settings.bitonalProfile : (imageClass == ImageClassGray ? settings.grayProfile : settings.colorProfile);

    int algorithm = profile.algorithm;
    if (imageClass == ImageClassBitonal)
    {
        // Photographic codecs make no sense for 1-bit data, so a profile asking for one falls back
        // to automatic, where encode tries several coders and takes the smallest result.
        if (algorithm != AlgorithmFlate && algorithm != AlgorithmRunLength && algorithm != AlgorithmCcittG4 && algorithm != AlgorithmJbig2)
            algorithm = AlgorithmAuto;
    }
    else
    {
        if (algorithm < AlgorithmFlate || algorithm > AlgorithmRunLength)
        {
            // Lossy coding is chosen automatically only for photographs, and only if the source
            // was already stored with a lossy filter or the goal is the smallest file. A
            // photograph stored with Flate under another goal therefore stays lossless.
            const bool lossySource = info.filterName.contains(QLatin1String("DCTDecode")) || info.filterName.contains(QLatin1String("JPXDecode"));
            const bool lossyAllowed = lossySource || settings.goal == GoalMinimumSize;
            algorithm = info.isPhotographic && lossyAllowed ? AlgorithmJpeg : AlgorithmFlate;
        }
    }
    plan.algorithm = algorithm;
    plan.resampleFilter = std::clamp(profile.resampleFilter, 0, 3);
    plan.jpegQuality = profile.jpegQuality;
    plan.jpeg2000Rate = profile.jpeg2000Rate;
    plan.bitonalThreshold = profile.bitonalThreshold;
    plan.pngPredictor = profile.pngPredictor;
    // A mask is written again only if it was really decoded; otherwise the mask object in the
    // document is left alone.
    plan.encodeSoftMask = info.hasSoftMask && settings.preserveTransparency && !info.softMask.isNull();

    const int w = info.image.width();
    const int h = info.image.height();
    plan.targetSize = QSize(w, h);
    // Only downsampling; an image drawn at no more than the target stays as it is.
    if (profile.targetDpi > 0 && info.minimalDpiX > 0.0 && info.minimalDpiY > 0.0 && std::isfinite(info.minimalDpiX) && std::isfinite(info.minimalDpiY))
    {
        // The factor is capped at 1, so an image is never enlarged. A target of 300 dpi for an
        // image drawn at 600 gives 0.5, turning 2000 x 3000 pixels into 1000 x 1500.
        const double factorX = std::min(1.0, profile.targetDpi / info.minimalDpiX);
        const double factorY = std::min(1.0, profile.targetDpi / info.minimalDpiY);
        // Savings below five percent are not worth the blur of resampling: 310 dpi against 300
        // gives 0.968 and the size stays. Once one axis qualifies, both are scaled by their own
        // factors. Very small images keep at least one pixel a side.
        if (factorX < 0.95 || factorY < 0.95)
            plan.targetSize = QSize(std::max(1, int(std::lround(w * factorX))), std::max(1, int(std::lround(h * factorY))));
    }
    return plan;
}

// Finds the grey level that best separates dark from light by maximizing the variance between both
// groups. It reads one byte per pixel, so the image must be Grayscale8. The products are computed
// as doubles because they can exceed 64-bit integers for large images.
int PDFImageOptimizer::otsuThreshold(const QImage& gray)
{
    std::array<qint64, 256> histogram{};
    for (int y = 0; y < gray.height(); ++y)
    {
        const uchar* line = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            ++histogram[line[x]];
    }
    const qint64 total = qint64(gray.width()) * gray.height();
    double sum = 0.0;
    for (int i = 0; i < 256; ++i)
        sum += double(i) * double(histogram[size_t(i)]);
    double sumBackground = 0.0;
    qint64 weightBackground = 0;
    double bestVariance = -1.0;
    int threshold = 128;
    for (int t = 0; t < 256; ++t)
    {
        weightBackground += histogram[size_t(t)];
        // No pixel is this dark yet, so the mean of the dark group would divide by zero. The
        // opposite case, an empty light group, ends the loop. An image of a single level hits that
        // at once and keeps the threshold 128.
        if (weightBackground == 0)
            continue;
        const qint64 weightForeground = total - weightBackground;
        if (weightForeground == 0)
            break;
        sumBackground += double(t) * double(histogram[size_t(t)]);
        const double meanBackground = sumBackground / double(weightBackground);
        const double meanForeground = (sum - sumBackground) / double(weightForeground);
        const double variance = double(weightBackground) * double(weightForeground) * (meanBackground - meanForeground) * (meanBackground - meanForeground);
        if (variance > bestVariance)
        {
            bestVariance = variance;
            // One above `t`, because `t` belongs to the dark group while prepareImage turns values
            // from the threshold upwards white. For an image of only 0 and 255 the first maximum
            // is at t = 0, giving the threshold 1.
            threshold = t + 1;
        }
    }
    return threshold;
}

// Returns the image unchanged if there is nothing to do, including an empty target size. Filters
// other than the three named ones use the cubic kernel, which makes it the fallback.
QImage PDFImageOptimizer::resample(const QImage& image, QSize size, int filter)
{
    if (image.isNull() || size.isEmpty() || image.size() == size)
        return image;
    switch (filter)
    {
        case ResampleNearest:
            return image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        case ResampleBilinear:
            return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        case ResampleLanczos:
            return convolve(image, size, lanczosKernel, 3.0);
        default:
            return convolve(image, size, cubicKernel, 2.0);
    }
}

// Brings the pixels into the form encode expects for the plan. Grey conversion comes first so that
// one channel is resampled instead of three, and thresholding comes last, since resampling black
// and white pixels creates grey ones again.
QImage PDFImageOptimizer::prepareImage(const QImage& image, const ResolvedPlan& plan)
{
    QImage result = image;
    if (plan.imageClass != ImageClassColor && result.format() != QImage::Format_Grayscale8)
        result = result.convertToFormat(QImage::Format_Grayscale8);
    result = toPixelFormat(resample(result, plan.targetSize, plan.resampleFilter));
    if (plan.imageClass == ImageClassBitonal)
    {
        // A negative threshold asks for an automatic one, computed from the resampled pixels that
        // it will be applied to.
        const int threshold = plan.bitonalThreshold >= 0 ? plan.bitonalThreshold : otsuThreshold(result);
        if (result.isDetached() == false)
            result.detach();
        for (int y = 0; y < result.height(); ++y)
        {
            uchar* line = result.scanLine(y);
            for (int x = 0; x < result.width(); ++x)
                line[x] = line[x] >= threshold ? 255 : 0;
        }
    }
    return result;
}

// Expects an image from prepareImage made with the same plan. Besides the data it returns the
// filter and decode parameters that belong to it, so the caller can write a matching dictionary.
// Empty data signals failure.
PDFImageOptimizer::EncodedImage PDFImageOptimizer::encode(const QImage& prepared, const ResolvedPlan& plan)
{
    EncodedImage encoded;
    encoded.size = prepared.size();
    const bool bitonal = plan.imageClass == ImageClassBitonal;
    const bool gray = prepared.format() == QImage::Format_Grayscale8;
    encoded.components = gray ? 1 : 3;
    encoded.bitsPerComponent = bitonal ? 1 : 8;
    const int rowBytes = bitonal ? (prepared.width() + 7) / 8 : prepared.width() * encoded.components;
    encoded.algorithm = plan.algorithm;

    // The recursion goes one level deep, since each candidate names a concrete algorithm. Failed
    // coders are skipped, and on equal size the earlier one in the list stays. The returned
    // `algorithm` is that of the winner, not the automatic setting.
    if (bitonal && plan.algorithm == AlgorithmAuto)
    {
        // Flate is among them, so the result is never larger than Flate's.
        EncodedImage best;
        for (int algorithm : { AlgorithmJbig2, AlgorithmCcittG4, AlgorithmFlate })
        {
            ResolvedPlan candidatePlan = plan;
            candidatePlan.algorithm = algorithm;
            EncodedImage candidate = encode(prepared, candidatePlan);
            if (!candidate.data.isEmpty() && (best.data.isEmpty() || candidate.data.size() < best.data.size()))
                best = std::move(candidate);
        }
        return best.data.isEmpty() ? encoded : best;
    }

    switch (plan.algorithm)
    {
        case AlgorithmJpeg:
            encoded.data = encodeJpeg(prepared, plan.jpegQuality);
            encoded.filter = "DCTDecode";
            break;
        case AlgorithmJpeg2000:
            encoded.data = encodeJpeg2000(prepared, plan.jpeg2000Rate);
            encoded.filter = "JPXDecode";
            break;
        case AlgorithmRunLength:
            // White is packed as 1 here, matching the default meaning of samples in DeviceGray, so
            // no Decode entry has to be written.
            encoded.data = encodeRunLength(bitonal ? packBitonal(prepared, false) : packRows(prepared, encoded.components));
            encoded.filter = "RunLengthDecode";
            break;
        case AlgorithmCcittG4:
        {
            encoded.data = encodeCcittG4(prepared);
            encoded.filter = "CCITTFaxDecode";
            PDFDictionary parms;
            // A negative K denotes pure two-dimensional coding, which is Group 4. The decoder
            // cannot learn the width from the data, so Columns must be given.
            parms.setEntry("K", PDFObject::createInteger(-1));
            parms.setEntry("Columns", PDFObject::createInteger(prepared.width()));
            parms.setEntry("Rows", PDFObject::createInteger(prepared.height()));
            encoded.decodeParms = PDFObject::createDictionary(std::move(parms));
            break;
        }
        case AlgorithmJbig2:
            if (bitonal)
            {
                encoded.data = PDFJBIG2Encoder::encode(prepared);
                encoded.filter = "JBIG2Decode";
                break;
            }
            // Only bitonal images are written as JBIG2; others get Flate.
            [[fallthrough]];
        default:
        {
            // Set again because requests for other algorithms can end up here, and the caller
            // reports the one that was really used.
            encoded.algorithm = AlgorithmFlate;
            QByteArray rows = bitonal ? packBitonal(prepared, false) : packRows(prepared, encoded.components);
            if (plan.pngPredictor)
            {
                // The PNG rules round the pixel distance up to a whole byte, so 1-bit data
                // predicts from the byte before it. The parameters are written only together with
                // the filtering, as the decoder would otherwise misread the rows.
                rows = applyPngPredictor(rows, rowBytes, bitonal ? 1 : encoded.components);
                encoded.decodeParms = predictorParms(encoded.components, encoded.bitsPerComponent, prepared.width());
            }
            encoded.data = PDFFlateDecodeFilter::compress(rows, 6);
            encoded.filter = "FlateDecode";
            break;
        }
    }
    return encoded;
}

// Encodes the image, or a band of it, just as the final run would and scales the size up. Returns
// 0 when the image is kept or cannot be encoded; in the second case the reporter is told.
qint64 PDFImageOptimizer::estimateEncodedBytes(const ImageInfo& info, const ResolvedPlan& plan, PDFRenderErrorReporter* reporter)
{
    if (plan.keep || info.image.isNull() || plan.targetSize.isEmpty())
        return 0;
    const qint64 targetPixels = qint64(plan.targetSize.width()) * plan.targetSize.height();
    QImage source = info.image;
    ResolvedPlan bandPlan = plan;
    double factor = 1.0;
    if (targetPixels > ESTIMATE_SAMPLE_PIXELS)
    {
        // A band across the middle of the image, of whole target rows.
        const int targetRows = std::max(16, int(ESTIMATE_SAMPLE_PIXELS / plan.targetSize.width()));
        // For a 4000 x 6000 source and a 2000 x 3000 target, 524288 / 2000 gives 262 target rows.
        // At a scale of 2 these are 524 source rows starting at row 2738, and the result is
        // multiplied by 3000 / 262, about 11.45. The width stays whole, so row-based coders see
        // realistic rows.
        const double scaleY = double(info.image.height()) / plan.targetSize.height();
        const int sourceRows = std::clamp(int(std::lround(targetRows * scaleY)), 1, info.image.height());
        const int top = (info.image.height() - sourceRows) / 2;
        source = info.image.copy(0, top, info.image.width(), sourceRows);
        bandPlan.targetSize = QSize(plan.targetSize.width(), std::max(1, int(std::lround(sourceRows / scaleY))));
        factor = double(plan.targetSize.height()) / bandPlan.targetSize.height();
    }
    const EncodedImage encoded = encode(prepareImage(source, bandPlan), bandPlan);
    if (encoded.data.isEmpty())
    {
        if (reporter)
            reporter->reportRenderError(RenderErrorType::Warning, tr("Image %1 could not be encoded.").arg(info.reference.objectNumber));
        return 0;
    }
    qint64 bytes = qint64(std::llround(encoded.data.size() * factor));
    if (plan.encodeSoftMask)
    {
        ResolvedPlan maskPlan = plan;
        maskPlan.imageClass = ImageClassGray;
        maskPlan.algorithm = AlgorithmFlate;
        maskPlan.targetSize = plan.targetSize.boundedTo(info.softMask.size());
        if (qint64(maskPlan.targetSize.width()) * maskPlan.targetSize.height() <= ESTIMATE_SAMPLE_PIXELS)
            bytes += encode(prepareImage(info.softMask, maskPlan), maskPlan).data.size();
    }
    return bytes;
}

// Shows what the plan would do to the pixels. The encoding itself is only simulated for the two
// lossy formats, since the others reproduce the prepared image exactly.
QImage PDFImageOptimizer::createPreviewImage(const ImageInfo& info, const ResolvedPlan& plan, bool lossyRoundTrip)
{
    if (info.image.isNull())
        return QImage();
    if (plan.keep)
        return info.image;
    // A large image is previewed at a reduced size; the target's proportions stay.
    ResolvedPlan previewPlan = plan;
    QImage source = info.image;
    const QSize target = plan.targetSize.isEmpty() ? info.image.size() : plan.targetSize;
    if (std::max(target.width(), target.height()) > PREVIEW_MAX_SIDE)
    {
        // A target of 4000 x 3000 is previewed at 1024 x 768, with an intermediate size of 2048 x
        // 1536. Twice the final size leaves the chosen filter real work, so its character stays
        // visible.
        previewPlan.targetSize = target.scaled(PREVIEW_MAX_SIDE, PREVIEW_MAX_SIDE, Qt::KeepAspectRatio);
        // Downsample the source in one fast step first, keeping enough pixels for the filter.
        const QSize intermediate = previewPlan.targetSize * 2;
        if (intermediate.width() < source.width() && intermediate.height() < source.height())
            source = source.scaled(intermediate, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QImage prepared = prepareImage(source, previewPlan);
    if (lossyRoundTrip && (plan.algorithm == AlgorithmJpeg || plan.algorithm == AlgorithmJpeg2000))
    {
        // The engine's decoder reads the encoded data back as an image stream.
        const EncodedImage encoded = encode(prepared, previewPlan);
        PDFDictionary dictionary;
        dictionary.setEntry("Type", PDFObject::createName("XObject"));
        dictionary.setEntry("Subtype", PDFObject::createName("Image"));
        dictionary.setEntry("Width", PDFObject::createInteger(encoded.size.width()));
        dictionary.setEntry("Height", PDFObject::createInteger(encoded.size.height()));
        dictionary.setEntry("ColorSpace", PDFObject::createName(encoded.components == 1 ? "DeviceGray" : "DeviceRGB"));
        dictionary.setEntry("BitsPerComponent", PDFObject::createInteger(encoded.bitsPerComponent));
        dictionary.setEntry("Filter", PDFObject::createName(encoded.filter));
        dictionary.setEntry("Length", PDFObject::createInteger(encoded.data.size()));
        const PDFStream stream(std::move(dictionary), encoded.data);
        try
        {
            // No storage is needed, because all entries of this dictionary are direct objects. The
            // decoded image is taken only if its size matches.
            const QImage decoded = PDFImageDecoder::decode(&stream, nullptr, false);
            if (decoded.size() == prepared.size())
                prepared = toPixelFormat(decoded);
        }
        catch (const PDFException&)
        {
            // The preview then shows the image before encoding.
        }
    }
    if (info.hasSoftMask && !info.softMask.isNull())
    {
        QImage withAlpha = prepared.convertToFormat(QImage::Format_ARGB32);
        // The mask may have other dimensions than the picture, so it is fitted to the preview
        // before it becomes the alpha channel.
        withAlpha.setAlphaChannel(info.softMask.scaled(withAlpha.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        return withAlpha;
    }
    return prepared;
}

// Works in two phases: workers decode and encode in parallel into separate slots, then a single
// thread puts the accepted results into the builder. The source document is only read, and the
// changed one is returned. Failures of single images end up as messages and leave those images as
// they were.
PDFDocument PDFImageOptimizer::optimize(const PDFDocument* document, const Settings& settings, const ImageOverrides& overrides, PDFProgress* progress,
                                        PDFRenderErrorReporter* reporter, std::vector<ImageResult>* results) const
{
    if (!document)
        throw PDFException(tr("There is no document to optimize."));

    // Pictures are decoded one at a time in the workers, so that a document of
    // many scans is never held decoded as a whole.
    std::vector<ImageInfo> infos = describeImages(document);
    // The count covers every image, and the workers also step for excluded and kept ones, so the
    // progress reaches its end.
    if (progress)
    {
        ProgressStartupInfo startupInfo;
        startupInfo.text = tr("Optimizing images");
        progress->start(infos.size(), startupInfo);
    }

    // Holds the outcome of one image between the two phases. `replace` stays false unless
    // everything succeeded, so any early way out keeps the original object.
    struct Work
    {
        ImageResult result;
        ResolvedPlan plan;
        EncodedImage image;
        EncodedImage softMask;
        bool replace = false;
    };
    // Sized before the workers start and not resized while they run. Each worker touches only the
    // two elements at its own index, which makes locking unnecessary.
    std::vector<Work> work(infos.size());
    std::vector<size_t> indices(infos.size());
    std::iota(indices.begin(), indices.end(), size_t(0));
    QtConcurrent::blockingMap(indices, [&](size_t index) {
        ImageInfo& info = infos[index];
        Work& item = work[index];
        item.result.reference = info.reference;
        item.result.originalBytes = info.originalBytes;
        // The result starts out describing the unchanged image and is corrected only when a
        // replacement is accepted.
        item.result.newBytes = info.originalBytes;
        item.result.newSize = QSize(info.width, info.height);
        const Settings* imageSettings = settingsFor(info.reference, settings, overrides);
        // Decoding can itself set keepOriginal, which is why the flag is tested again below.
        // Excluded and kept images are not decoded at all.
        if (imageSettings && !info.keepOriginal)
            decodeImage(info, document->getStorage());
        if (!imageSettings)
            item.result.message = tr("Excluded from the optimization.");
        else if (info.keepOriginal)
            item.result.message = info.keepReason;
        else
        {
            item.plan = resolvePlan(info, *imageSettings);
            item.result.algorithm = item.plan.algorithm;
            try
            {
                item.image = encode(prepareImage(info.image, item.plan), item.plan);
                // Repeated after encoding because an automatic choice is settled only there.
                item.result.algorithm = item.image.algorithm;
                qint64 newBytes = item.image.data.size();
                qint64 oldBytes = info.originalBytes;
                if (item.plan.encodeSoftMask)
                {
                    ResolvedPlan maskPlan = item.plan;
                    maskPlan.imageClass = ImageClassGray;
                    maskPlan.algorithm = AlgorithmFlate;
                    maskPlan.pngPredictor = true;
                    // Takes the smaller value for each side, so a mask is shrunk with its picture
                    // but never enlarged. A 500 x 500 mask under a 1000 x 1500 target stays 500 x
                    // 500.
                    maskPlan.targetSize = item.plan.targetSize.boundedTo(info.softMask.size());
                    item.softMask = encode(prepareImage(info.softMask, maskPlan), maskPlan);
                    newBytes += item.softMask.data.size();
                    // Picture and mask are weighed together, as they are replaced together. If the
                    // picture shrinks from 100 to 80 KB but the mask grows from 5 to 30 KB, 110 is
                    // compared with 105 and the originals stay.
                    if (const PDFStream* maskStream = document->getStorage().getObject(info.softMaskReference).getStream())
                        oldBytes += maskStream->getContent()->size();
                }
                if (item.image.data.isEmpty() || (item.plan.encodeSoftMask && item.softMask.data.isEmpty()))
                    item.result.message = tr("The image could not be encoded.");
                else if (imageSettings->keepOriginalIfLarger && newBytes >= oldBytes)
                    item.result.message = tr("Re-encoding would not make the image smaller.");
                else
                {
                    item.replace = true;
                    item.result.changed = true;
                    // Counts the picture without its mask, like originalBytes, so that the two
                    // figures can be compared.
                    item.result.newBytes = int(std::min<qint64>(item.image.data.size(), std::numeric_limits<int>::max()));
                    item.result.newSize = item.image.size;
                }
            }
            catch (const std::exception& exception)
            {
                item.result.message = QString::fromUtf8(exception.what());
            }
        }
        // The second phase needs only the reference and flags of `info` and the encoded bytes in
        // `item`, so the pixels can be let go here.
        info.image = QImage();
        info.softMask = QImage();
        if (progress)
            progress->step();
    });

    PDFDocumentBuilder builder(document);
    const PDFObjectStorage& storage = document->getStorage();
    for (size_t index = 0; index < infos.size(); ++index)
    {
        const ImageInfo& info = infos[index];
        Work& item = work[index];
        if (!item.replace)
        {
            // Excluded images are not reported, as the user chose that. They are recognised by
            // their text, so this string has to stay identical to the one set in the worker.
            if (reporter && !item.result.message.isEmpty() && !item.plan.keep && item.result.message != tr("Excluded from the optimization."))
                reporter->reportRenderError(RenderErrorType::Information, tr("Image %1: %2").arg(info.reference.objectNumber).arg(item.result.message));
            continue;
        }
        const PDFStream* original = storage.getObject(info.reference).getStream();
        // Starting from a copy keeps the entries not replaced below, such as ImageMask and the
        // reference to the soft mask.
        PDFDictionary dictionary = *original->getDictionary();
        // The decoder already applied these; the new data is plain samples.
        for (const char* key : { "Filter", "DecodeParms", "Decode", "Length", "DL", "ColorSpace", "BitsPerComponent", "Width", "Height" })
            dictionary.removeEntry(key);
        dictionary.setEntry("Width", PDFObject::createInteger(item.image.size.width()));
        dictionary.setEntry("Height", PDFObject::createInteger(item.image.size.height()));
        // A stencil mask must not have a colour space, so the entry removed above is not written
        // again for it.
        if (info.isImageMask)
        {
            // Black pixels (0 bits) are the painted ones, as the default decode says.
            dictionary.setEntry("BitsPerComponent", PDFObject::createInteger(1));
        }
        else
        {
            dictionary.setEntry("ColorSpace", PDFObject::createName(item.image.components == 1 ? "DeviceGray" : "DeviceRGB"));
            dictionary.setEntry("BitsPerComponent", PDFObject::createInteger(item.image.bitsPerComponent));
        }
        if (!item.image.filter.isEmpty())
            dictionary.setEntry("Filter", PDFObject::createName(item.image.filter));
        if (!item.image.decodeParms.isNull())
            dictionary.setEntry("DecodeParms", item.image.decodeParms);
        dictionary.setEntry("Length", PDFObject::createInteger(item.image.data.size()));
        // The new stream takes over the old object number, so every page, form or annotation that
        // uses the image shows the new data without being changed itself.
        builder.setObject(info.reference, PDFObject::createStream(PDFStream(std::move(dictionary), item.image.data)));

        if (item.plan.encodeSoftMask)
        {
            // The mask is always written as 8-bit grey, in line with the mask plan used by the
            // worker. It is stored under its existing reference, which the SMask entry of the
            // picture still points to.
            PDFDictionary maskDictionary;
            maskDictionary.setEntry("Type", PDFObject::createName("XObject"));
            maskDictionary.setEntry("Subtype", PDFObject::createName("Image"));
            maskDictionary.setEntry("Width", PDFObject::createInteger(item.softMask.size.width()));
            maskDictionary.setEntry("Height", PDFObject::createInteger(item.softMask.size.height()));
            maskDictionary.setEntry("ColorSpace", PDFObject::createName("DeviceGray"));
            maskDictionary.setEntry("BitsPerComponent", PDFObject::createInteger(8));
            maskDictionary.setEntry("Filter", PDFObject::createName(item.softMask.filter));
            if (!item.softMask.decodeParms.isNull())
                maskDictionary.setEntry("DecodeParms", item.softMask.decodeParms);
            maskDictionary.setEntry("Length", PDFObject::createInteger(item.softMask.data.size()));
            builder.setObject(info.softMaskReference, PDFObject::createStream(PDFStream(std::move(maskDictionary), item.softMask.data)));
        }
    }
    if (results)
    {
        results->clear();
        // The results are moved out in the order of describeImages. `work` must not be read for
        // them after this point.
        for (Work& item : work)
            results->push_back(std::move(item.result));
    }
    if (progress)
        progress->finish();
    return builder.build();
}

}   // namespace pdf
