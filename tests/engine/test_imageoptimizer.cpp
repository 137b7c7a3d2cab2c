// SPDX-License-Identifier: AGPL-3.0-or-later
// Re-encoding and downsampling images: what is collected, what the plan says,
// and what the written files hold as pdfimages, qpdf and pdftoppm see them.
#include "pdfdocumentwriter.h"
#include "pdfimagedecode.h"
#include "pdfimageoptimizer.h"
#include "testutils.h"

#include <QtCore/QRandomGenerator>
#include <QtTest/QtTest>

#include <cmath>

using namespace pdf;
using Optimizer = PDFImageOptimizer;

namespace
{

// Writes one PDF object with unfiltered samples. Colour space and bit depth come in as dictionary
// text, so a stencil mask can pass its ImageMask and Decode entries in their place. Length counts
// the samples alone, without the line break before endstream.
QByteArray imageObject(int width, int height, const QByteArray& colorSpaceAndBits, const QByteArray& data, const QByteArray& extra = QByteArray())
{
    return "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height " + QByteArray::number(height) + " " +
           colorSpaceAndBits + " " + extra + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Copies the used bytes of each row, because QImage pads its rows to four bytes and PDF samples
// have no such padding: five RGB pixels are 15 bytes in a 16-byte line. The channel count must
// match the bytes per pixel of the image.
QByteArray rows(const QImage& image, int channels)
{
    QByteArray data;
    for (int y = 0; y < image.height(); ++y)
        data.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * channels);
    return data;
}

// A photograph-like picture: gradients, waves and noise.
QImage photo()
{
    QImage image(320, 240, QImage::Format_RGB888);
    // The fixed seed makes each call return the same pixels, so the photo object, the alpha
    // picture cut from it and repeated fixtures agree from run to run.
    QRandomGenerator generator(7);
    for (int y = 0; y < image.height(); ++y)
    {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
        {
            // Gives -4 to 4, added equally to the three channels of the pixel.
            const int noise = int(generator.bounded(9)) - 4;
            line[3 * x] = uchar(std::clamp(int(128 + 100 * std::sin(x / 23.0)) + noise, 0, 255));
            // The clamp matters here: the top row with noise -4 would be -4 and wrap to 252 as a
            // byte, and the bottom row reaches 253 + 4 = 257.
            line[3 * x + 1] = uchar(std::clamp(y * 255 / 240 + noise, 0, 255));
            line[3 * x + 2] = uchar(std::clamp(int(128 + 90 * std::cos((x + y) / 31.0)) + noise, 0, 255));
        }
    }
    return image;
}

QImage grey()
{
    QImage image(256, 200, QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y)
    {
        uchar* line = image.scanLine(y);
        // Adding 256 keeps the left side of % positive, since the wave shifts the ramp by up to 40
        // either way and a negative remainder would come out otherwise. With x = 0 and a shift of
        // -30 the value is 226.
        for (int x = 0; x < image.width(); ++x)
            line[x] = uchar((x + int(40 * std::sin(y / 9.0)) + 256) % 256);
    }
    return image;
}

// Stripes and boxes, as 1-bit rows (1 is white).
QByteArray bitonalRows(int width, int height)
{
    // Rounds up to whole bytes, as each PDF row starts on a byte: 400 pixels take 50 bytes, 401
    // would take 51.
    const int rowBytes = (width + 7) / 8;
    // Starts out all black; the loop then sets the bits of the white pixels.
    QByteArray data(rowBytes * height, '\0');
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // Cells of 10 x 14 pixels form diagonal stripes, one black cell in three: at y = 0, x
            // = 0 to 9 is black, 10 to 29 white, 30 to 39 black again. The second condition adds a
            // solid box.
            const bool black = (x / 10 + y / 14) % 3 == 0 || (x > 150 && x < 220 && y > 60 && y < 120);
            if (!black)
                data[y * rowBytes + x / 8] = char(data[y * rowBytes + x / 8] | (0x80 >> (x % 8)));
        }
    }
    return data;
}

// A round mask, opaque in the middle, that loses 2.5 levels per pixel of distance and reaches 0 at
// 102 pixels. At 200 x 200 the middle of a side still has about 5 and the corners, some 141 pixels
// away, are fully transparent.
QByteArray alphaMask(int width, int height)
{
    QByteArray data(width * height, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            data[y * width + x] = char(std::clamp(255 - int(std::hypot(x - width / 2, y - height / 2) * 2.5), 0, 255));
    return data;
}

// Objects: 1 catalog, 2 pages, 3 page, 4 content, 5 photo, 6 grey, 7 bitonal,
// 8 alpha picture, 9 its soft mask, 10 stencil mask, 11 a 16-bit image, 12 a Separation image.
QByteArray fixture()
{
    // The first and fourth numbers of each matrix are the drawn size in points, from which the
    // resolution follows as pixels x 72 / points: 320 pixels over 144 points are 160 dpi, 400
    // pixels over 96 points are 300 dpi. The tests rely on these values, so change them together.
    const QByteArray content = "q 144 0 0 108 36 600 cm /P Do Q\n"          // photo at 160 dpi
                               "q 256 0 0 200 200 560 cm /G Do Q\n"         // grey at 72 dpi
                               "q 96 0 0 72 36 400 cm /B Do Q\n"            // bitonal at 300 dpi
                               "q 100 0 0 100 200 400 cm /A Do Q\n"         // alpha at 144 dpi
                               "q 1 0 0 rg 64 0 0 64 36 300 cm /S Do Q\n"   // stencil
                               "q 50 0 0 50 300 300 cm /W Do Q q 50 0 0 50 400 300 cm /X Do Q\n";
    // One bit per pixel, eight bytes per row. The loops set the bits of a disc of radius 20 around
    // (32, 32); the Decode array [1 0] given with this object makes the set bits the painted ones.
    QByteArray stencil(8 * 64, '\0');
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if ((x - 32) * (x - 32) + (y - 32) * (y - 32) < 400)
                stencil[y * 8 + x / 8] = char(stencil[y * 8 + x / 8] | (0x80 >> (x % 8)));
    // Two bytes per sample for the 16-bit image, so 512 bytes for 16 x 16 pixels.
    QByteArray wide(16 * 16 * 2, '\x40');
    QByteArray tint(16 * 16, '\x80');
    // The place in this list is the object number, counted from 1. The references in the strings
    // and the numbers passed to findInfo() depend on the order, so new objects belong at the end.
    return tarntest::buildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << /P 5 0 R /G 6 0 R /B 7 0 R "
        "/A 8 0 R /S 10 0 R /W 11 0 R /X 12 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        imageObject(320, 240, "/ColorSpace /DeviceRGB /BitsPerComponent 8", rows(photo(), 3)),
        imageObject(256, 200, "/ColorSpace /DeviceGray /BitsPerComponent 8", rows(grey(), 1)),
        imageObject(400, 300, "/ColorSpace /DeviceGray /BitsPerComponent 1", bitonalRows(400, 300)),
        imageObject(200, 200, "/ColorSpace /DeviceRGB /BitsPerComponent 8", rows(photo().copy(0, 0, 200, 200), 3), "/SMask 9 0 R"),
        imageObject(200, 200, "/ColorSpace /DeviceGray /BitsPerComponent 8", alphaMask(200, 200)),
        imageObject(64, 64, "/ImageMask true /Decode [1 0]", stencil),
        imageObject(16, 16, "/ColorSpace /DeviceGray /BitsPerComponent 16", wide),
        imageObject(16, 16, "/ColorSpace [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>] "
                            "/BitsPerComponent 8",
                    tint),
    });
}

// Goes through a real file, so the tests start from a document as the reader builds it. Each call
// builds and parses the fixture anew, and tests share no document.
PDFDocument fixtureDocument()
{
    const QString dir = tarntest::makeScratchDir(QStringLiteral("imageoptimizer-fixture"));
    tarntest::writeFile(dir + "/in.pdf", fixture());
    return tarntest::readDocumentFile(dir + "/in.pdf");
}

// The pointer leads into the given vector and is valid as long as that vector lives and is not
// changed. An object that was not collected gives null; the generation number is not compared.
const Optimizer::ImageInfo* findInfo(const std::vector<Optimizer::ImageInfo>& infos, int objectNumber)
{
    for (const Optimizer::ImageInfo& info : infos)
        if (info.reference.objectNumber == objectNumber)
            return &info;
    return nullptr;
}

// Peak signal-to-noise ratio in decibels over the three channels; higher means closer. A mean
// squared error of about 65 gives 30 dB, since 255 x 255 / 65 is about 1000.
double psnr(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    // Images of different size get the worst value, which fails the minimum of any lossy row in
    // encodesImages().
    if (x.size() != y.size())
        return 0.0;
    double sum = 0.0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < x.width() * 3; ++i)
        {
            const double d = double(x.constScanLine(row)[i]) - double(y.constScanLine(row)[i]);
            sum += d * d;
        }
    const double mse = sum / (double(x.width()) * x.height() * 3);
    // Equal images would divide by zero, so they get 99, the value the table of
    // encodesImages_data() uses to ask for identical pixels.
    return mse <= 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Both sides are converted to RGB first, so a grey or 1-bit image equals an RGB one with the same
// values. Alpha plays no part.
bool samePixels(const QImage& a, const QImage& b)
{
    return a.size() == b.size() && a.convertToFormat(QImage::Format_RGB888) == b.convertToFormat(QImage::Format_RGB888);
}

// The line of `pdfimages -list` for the object, split in columns.
QStringList pdfimagesLine(const QString& path, int objectNumber, const QString& type)
{
    const tarntest::ProcessResult result = tarntest::runProcess(QStringLiteral("pdfimages"), { QStringLiteral("-list"), path });
    for (const QByteArray& line : result.standardOutput.split('\n'))
    {
        const QStringList columns = QString::fromLatin1(line).split(' ', Qt::SkipEmptyParts);
        // Column 2 is the type and column 10 the object number. Both are needed: an image and its
        // soft mask are listed under the same number and differ in the type. Headings and short
        // lines do not match, and without output from the tool the result is an empty list.
        if (columns.size() > 11 && columns[2] == type && columns[10] == QString::number(objectNumber))
            return columns;
    }
    return {};
}

// Settings that force one algorithm for each class of image. Automatic choice is off and results
// that grow are accepted, so a test sees the encoding it asked for even where the original was
// smaller.
Optimizer::Settings customSettings(int algorithm)
{
    Optimizer::Settings settings = Optimizer::Settings::createDefault();
    settings.autoMode = false;
    settings.colorMode = Optimizer::ColorModePreserve;
    settings.keepOriginalIfLarger = false;
    for (Optimizer::Profile* profile : { &settings.colorProfile, &settings.grayProfile, &settings.bitonalProfile })
    {
        profile->algorithm = algorithm;
        // 0 switches downsampling off; encodesImages() relies on it when it expects the original
        // width and height.
        profile->targetDpi = 0;
    }
    return settings;
}

}   // namespace

// QtTest runs each private slot as a test of its own, and the _data slots fill the table for the
// slot of the same name. The tests build their own input, so they can run alone or in any order.
class TestImageOptimizer : public QObject
{
    Q_OBJECT

private slots:
    void collectsImagesWithPlacementsAndContent();
    void plansDownsamplingAndAutoChoices();
    void resamplesWithEveryFilter_data();
    void resamplesWithEveryFilter();
    void encodesImages_data();
    void encodesImages();
    void bitonalAutoTakesTheSmallest();
    void keepsWhatWouldGrowAndWhatIsExcluded();
    void estimatesLargeImagesFromABand();
    void previewShowsThePlannedImage();
};

void TestImageOptimizer::collectsImagesWithPlacementsAndContent()
{
    const PDFDocument document = fixtureDocument();
    const std::vector<Optimizer::ImageInfo> infos = Optimizer::collectImageInfos(&document);
    // The soft mask belongs to its image and is not listed on its own.
    QCOMPARE(infos.size(), size_t(7));
    QVERIFY(!findInfo(infos, 9));

    const Optimizer::ImageInfo* photoInfo = findInfo(infos, 5);
    QVERIFY(photoInfo);
    QCOMPARE(photoInfo->width, 320);
    // 320 pixels drawn 144 points wide: 320 x 72 / 144 = 160. The height gives the same, 240 x 72
    // / 108.
    QCOMPARE(photoInfo->minimalDpiX, 160.0);
    QCOMPARE(photoInfo->minimalDpiY, 160.0);
    QCOMPARE(photoInfo->contentClass, int(Optimizer::ImageClassColor));
    QVERIFY(photoInfo->isPhotographic);
    QCOMPARE(photoInfo->originalBytes, 320 * 240 * 3);
    QCOMPARE(photoInfo->colorSpaceName, QStringLiteral("DeviceRGB"));
    QVERIFY(!photoInfo->keepOriginal);

    QCOMPARE(findInfo(infos, 6)->contentClass, int(Optimizer::ImageClassGray));
    QCOMPARE(findInfo(infos, 7)->contentClass, int(Optimizer::ImageClassBitonal));
    QCOMPARE(findInfo(infos, 7)->minimalDpiX, 300.0);
    const Optimizer::ImageInfo* alpha = findInfo(infos, 8);
    QVERIFY(alpha->hasSoftMask && alpha->hasTransparency);
    QCOMPARE(alpha->softMask.size(), QSize(200, 200));
    // A stencil mask counts as bitonal, so the settings of the bitonal profile apply to it.
    QVERIFY(findInfo(infos, 10)->isImageMask);
    QCOMPARE(findInfo(infos, 10)->contentClass, int(Optimizer::ImageClassBitonal));
    // What the optimiser will not touch.
    QVERIFY(findInfo(infos, 11)->keepOriginal);
    QVERIFY(findInfo(infos, 12)->keepOriginal);
    // A missing document gives an empty list here, while optimize() throws for it, as
    // keepsWhatWouldGrowAndWhatIsExcluded() checks.
    QVERIFY(Optimizer::collectImageInfos(nullptr).empty());
}

void TestImageOptimizer::plansDownsamplingAndAutoChoices()
{
    const PDFDocument document = fixtureDocument();
    const std::vector<Optimizer::ImageInfo> infos = Optimizer::collectImageInfos(&document);
    Optimizer::Settings settings = Optimizer::Settings::createDefault();
    settings.colorProfile.targetDpi = 80;
    settings.bitonalProfile.targetDpi = 150;

    // The photo at 160 dpi goes to half its size; the grey one at 72 dpi stays.
    const Optimizer::ResolvedPlan photoPlan = Optimizer::resolvePlan(*findInfo(infos, 5), settings);
    // The scale is target over actual resolution, 80 / 160, so 320 x 240 becomes 160 x 120.
    QCOMPARE(photoPlan.targetSize, QSize(160, 120));
    QCOMPARE(photoPlan.algorithm, int(Optimizer::AlgorithmFlate));   // quality goal, lossless source
    // The settings object is changed step by step and each change stays in force: from here on the
    // plans are made for minimum size. Moving a check to another place can change what it tests.
    settings.goal = Optimizer::GoalMinimumSize;
    QCOMPARE(Optimizer::resolvePlan(*findInfo(infos, 5), settings).algorithm, int(Optimizer::AlgorithmJpeg));
    QCOMPARE(Optimizer::resolvePlan(*findInfo(infos, 6), settings).targetSize, QSize(256, 200));

    const Optimizer::ResolvedPlan bitonalPlan = Optimizer::resolvePlan(*findInfo(infos, 7), settings);
    QCOMPARE(bitonalPlan.imageClass, int(Optimizer::ImageClassBitonal));
    // Auto leaves the choice of the smallest encoding to the encoder.
    QCOMPARE(bitonalPlan.algorithm, int(Optimizer::AlgorithmAuto));
    // 150 / 300 halves 400 x 300.
    QCOMPARE(bitonalPlan.targetSize, QSize(200, 150));
    settings.bitonalProfile.algorithm = Optimizer::AlgorithmJbig2;
    QCOMPARE(Optimizer::resolvePlan(*findInfo(infos, 7), settings).algorithm, int(Optimizer::AlgorithmJbig2));
    // JPEG is no encoding for 1-bit images, so the plan falls back to the automatic choice and
    // does not fail.
    settings.bitonalProfile.algorithm = Optimizer::AlgorithmJpeg;
    QCOMPARE(Optimizer::resolvePlan(*findInfo(infos, 7), settings).algorithm, int(Optimizer::AlgorithmAuto));

    QVERIFY(Optimizer::resolvePlan(*findInfo(infos, 8), settings).encodeSoftMask);
    // The plan of object 8 drops its soft mask as soon as transparency is not to be preserved,
    // although the image still has one.
    settings.preserveTransparency = false;
    QVERIFY(!Optimizer::resolvePlan(*findInfo(infos, 8), settings).encodeSoftMask);
    QVERIFY(Optimizer::resolvePlan(*findInfo(infos, 11), settings).keep);

    // Custom colour modes.
    settings.autoMode = false;
    // The colour mode overrides the class found in the image: the colour photo is planned as grey,
    // and further down the grey picture as bitonal.
    settings.colorMode = Optimizer::ColorModeGray;
    QCOMPARE(Optimizer::resolvePlan(*findInfo(infos, 5), settings).imageClass, int(Optimizer::ImageClassGray));
    settings.colorMode = Optimizer::ColorModeBitonal;
    QCOMPARE(Optimizer::resolvePlan(*findInfo(infos, 6), settings).imageClass, int(Optimizer::ImageClassBitonal));
}

void TestImageOptimizer::resamplesWithEveryFilter_data()
{
    QTest::addColumn<int>("filter");
    QTest::newRow("nearest") << int(Optimizer::ResampleNearest);
    QTest::newRow("bilinear") << int(Optimizer::ResampleBilinear);
    QTest::newRow("bicubic") << int(Optimizer::ResampleBicubic);
    QTest::newRow("lanczos") << int(Optimizer::ResampleLanczos);
}

void TestImageOptimizer::resamplesWithEveryFilter()
{
    QFETCH(int, filter);
    QImage flat(2000, 1000, QImage::Format_RGB888);
    flat.fill(QColor(40, 120, 200));
    const QImage scaled = Optimizer::resample(flat, QSize(1000, 500), filter);
    QCOMPARE(scaled.size(), QSize(1000, 500));
    // Weights add up to one: a flat colour stays that colour.
    QCOMPARE(scaled.pixelColor(500, 250), QColor(40, 120, 200));
    // At the corner a wide filter reaches beyond the image, so the weights that are left must
    // still add up to one, or the colour would darken or brighten there.
    QCOMPARE(scaled.pixelColor(0, 0), QColor(40, 120, 200));
    // A half-black, half-white grey picture keeps its edge in place.
    QImage edge(200, 10, QImage::Format_Grayscale8);
    edge.fill(0);
    // The right half of each row, from byte 100 on, turns white; one byte is one pixel in this
    // format.
    for (int y = 0; y < 10; ++y)
        std::memset(edge.scanLine(y) + 100, 255, 100);
    const QImage half = Optimizer::resample(edge, QSize(100, 5), filter);
    // The format has to survive the scaling, also because the checks below read the line as one
    // byte per pixel.
    QCOMPARE(half.format(), QImage::Format_Grayscale8);
    // The edge moves from column 100 to 50. Columns 20 and 80 lie far from it, so the overshoot
    // that bicubic and Lanczos filters cause next to an edge does not disturb the check.
    QVERIFY(half.constScanLine(2)[20] < 10);
    QVERIFY(half.constScanLine(2)[80] > 245);
}

void TestImageOptimizer::encodesImages_data()
{
    QTest::addColumn<int>("objectNumber");
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<int>("bits");
    QTest::addColumn<double>("minimalPsnr");   // 99: the same pixels
    // 0 asks for lossless JPEG 2000. The rows with another value accept some loss and have a lower
    // minimum in the column before.
    QTest::addColumn<float>("jpeg2000Rate");

    const int flate = Optimizer::AlgorithmFlate;
    // pdfimages reports Flate and run length data alike as "image", so for these rows the column
    // shows that no image codec was used, not which of the two it was.
    QTest::newRow("photo flate") << 5 << flate << "image" << 8 << 99.0 << 0.0f;
    QTest::newRow("photo jpeg") << 5 << int(Optimizer::AlgorithmJpeg) << "jpeg" << 8 << 30.0 << 0.0f;
    QTest::newRow("photo jpeg2000 lossless") << 5 << int(Optimizer::AlgorithmJpeg2000) << "jpx" << 8 << 99.0 << 0.0f;
    QTest::newRow("photo runlength") << 5 << int(Optimizer::AlgorithmRunLength) << "image" << 8 << 99.0 << 0.0f;
    QTest::newRow("grey flate") << 6 << flate << "image" << 8 << 99.0 << 0.0f;
    QTest::newRow("grey jpeg") << 6 << int(Optimizer::AlgorithmJpeg) << "jpeg" << 8 << 30.0 << 0.0f;
    QTest::newRow("grey jpeg2000 lossless") << 6 << int(Optimizer::AlgorithmJpeg2000) << "jpx" << 8 << 99.0 << 0.0f;
    QTest::newRow("photo jpeg2000 lossy") << 5 << int(Optimizer::AlgorithmJpeg2000) << "jpx" << 8 << 28.0 << 2.0f;
    QTest::newRow("alpha jpeg2000 lossy") << 8 << int(Optimizer::AlgorithmJpeg2000) << "jpx" << 8 << 28.0 << 1.0f;
    QTest::newRow("bitonal flate") << 7 << flate << "image" << 1 << 99.0 << 0.0f;
    QTest::newRow("bitonal runlength") << 7 << int(Optimizer::AlgorithmRunLength) << "image" << 1 << 99.0 << 0.0f;
    QTest::newRow("bitonal ccitt") << 7 << int(Optimizer::AlgorithmCcittG4) << "ccitt" << 1 << 99.0 << 0.0f;
    QTest::newRow("bitonal jbig2") << 7 << int(Optimizer::AlgorithmJbig2) << "jbig2" << 1 << 99.0 << 0.0f;
    QTest::newRow("alpha flate") << 8 << flate << "image" << 8 << 99.0 << 0.0f;
    QTest::newRow("alpha jpeg") << 8 << int(Optimizer::AlgorithmJpeg) << "jpeg" << 8 << 30.0 << 0.0f;
    // Stencil masks take the 1-bit encodings too, and their pixels must come back exactly, as the
    // mask decides what gets painted.
    QTest::newRow("stencil ccitt") << 10 << int(Optimizer::AlgorithmCcittG4) << "ccitt" << 1 << 99.0 << 0.0f;
    QTest::newRow("stencil flate") << 10 << flate << "image" << 1 << 99.0 << 0.0f;
    QTest::newRow("stencil jbig2") << 10 << int(Optimizer::AlgorithmJbig2) << "jbig2" << 1 << 99.0 << 0.0f;
}

// Optimises the whole fixture with one algorithm, writes it and checks a single object from
// several sides: qpdf for the file structure, pdfimages for the stored encoding, the decoder for
// the pixels and pdftoppm for rendering.
void TestImageOptimizer::encodesImages()
{
    QFETCH(int, objectNumber);
    QFETCH(int, algorithm);
    QFETCH(QString, encoding);
    QFETCH(int, bits);
    QFETCH(double, minimalPsnr);
    QFETCH(float, jpeg2000Rate);

    const PDFDocument document = fixtureDocument();
    const std::vector<Optimizer::ImageInfo> infos = Optimizer::collectImageInfos(&document);
    const Optimizer::ImageInfo* info = findInfo(infos, objectNumber);
    QVERIFY(info);
    Optimizer::Settings settings = customSettings(algorithm);
    // Setting the rate on the colour profile is enough, since the rows with a rate other than 0
    // use the RGB objects 5 and 8.
    settings.colorProfile.jpeg2000Rate = jpeg2000Rate;
    std::vector<Optimizer::ImageResult> results;
    const PDFDocument optimized = Optimizer().optimize(&document, settings, {}, nullptr, nullptr, &results);
    // There is one result per collected image, including those that were kept as they are.
    QCOMPARE(results.size(), infos.size());

    const QString dir = tarntest::makeScratchDir(QStringLiteral("imageoptimizer-encode"));
    const QString path = dir + "/out.pdf";
    QVERIFY(PDFDocumentWriter().write(path, &optimized, false));
    QString check;
    // The text from qpdf becomes the failure message, so a broken file explains itself in the log.
    QVERIFY2(tarntest::qpdfCheck(path, &check), qPrintable(check));

    const QStringList line = pdfimagesLine(path, objectNumber, info->isImageMask ? QStringLiteral("stencil") : QStringLiteral("image"));
    QVERIFY2(!line.isEmpty(), "pdfimages lists the image");
    QCOMPARE(line[3].toInt(), info->width);
    QCOMPARE(line[4].toInt(), info->height);
    QCOMPARE(line[7].toInt(), bits);
    QCOMPARE(line[8], encoding);
    if (info->hasSoftMask)
        QVERIFY(!pdfimagesLine(path, objectNumber, QStringLiteral("smask")).isEmpty());   // listed under its image

    // Decoded again, the picture is the planned one.
    const PDFDocument reread = tarntest::readDocumentFile(path);
    // Objects keep their numbers through optimising and writing, so the reference taken from the
    // source document also finds the image in the file read back.
    const QImage decoded = PDFImageDecoder::decode(reread.getObjectByReference(info->reference), &reread.getStorage(), false);
    // The expected picture goes through the same plan but not through an encoder. What differs
    // from the decoded one is therefore the loss of the encoding alone.
    const QImage expected = Optimizer::prepareImage(info->image, Optimizer::resolvePlan(*info, settings));
    if (minimalPsnr >= 99.0)
        QVERIFY(samePixels(decoded, expected));
    else
        QVERIFY2(psnr(decoded, expected) >= minimalPsnr, qPrintable(QString::number(psnr(decoded, expected))));
    if (info->hasSoftMask)
    {
        // The mask is compared exactly in the lossy rows as well: the loss allowed for the colours
        // does not extend to the alpha.
        const QImage mask = PDFImageDecoder::decode(reread.getObjectByReference(info->softMaskReference), &reread.getStorage(), false);
        QVERIFY(samePixels(mask, info->softMask));
    }

    // A low resolution of 30 dpi keeps this quick. It proves that another renderer can open the
    // page and write an image, not that the picture is right.
    const tarntest::ProcessResult render =
        tarntest::runProcess(QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-png"), path, dir + "/page" });
    QCOMPARE(render.exitCode, 0);
    QVERIFY(QFileInfo(dir + "/page-1.png").size() > 0);
}

void TestImageOptimizer::bitonalAutoTakesTheSmallest()
{
    // Stripes and boxes, where JBIG2 wins, and noise, where Group 4 codes
    // each pixel change and grows past Flate.
    QImage noise(500, 400, QImage::Format_Grayscale8);
    // The seed is fixed, so the sizes compared below are the same in every run.
    QRandomGenerator random(3);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.scanLine(y)[x] = random.bounded(2) ? 255 : 0;
    const PDFDocument document = fixtureDocument();
    const std::vector<Optimizer::ImageInfo> infos = Optimizer::collectImageInfos(&document);
    // Takes the 1-bit picture as the optimiser would hand it to the encoder, at full size because
    // customSettings() turns downsampling off.
    const QImage stripes = Optimizer::prepareImage(findInfo(infos, 7)->image, Optimizer::resolvePlan(*findInfo(infos, 7), customSettings(Optimizer::AlgorithmAuto)));

    for (const QImage& image : { stripes, noise })
    {
        // The plan is filled in by hand, so the runs below differ in the algorithm and in nothing
        // else. With any other difference the sizes could not be compared.
        Optimizer::ResolvedPlan plan;
        plan.imageClass = Optimizer::ImageClassBitonal;
        plan.targetSize = image.size();
        plan.pngPredictor = false;
        std::map<int, qsizetype> sizes;
        for (int algorithm : { Optimizer::AlgorithmJbig2, Optimizer::AlgorithmCcittG4, Optimizer::AlgorithmFlate })
        {
            plan.algorithm = algorithm;
            sizes[algorithm] = Optimizer::encode(image, plan).data.size();
        }
        plan.algorithm = Optimizer::AlgorithmAuto;
        // The automatic choice must give exactly the size of the best single run, which also
        // relies on each encoder giving the same output for the same input.
        const Optimizer::EncodedImage chosen = Optimizer::encode(image, plan);
        QCOMPARE(chosen.bitsPerComponent, 1);
        QCOMPARE(chosen.data.size(), std::min({ sizes[Optimizer::AlgorithmJbig2], sizes[Optimizer::AlgorithmCcittG4], sizes[Optimizer::AlgorithmFlate] }));
        // The encoder has to report the algorithm it really took. If it left the automatic value
        // there, the map would have no such key, would return 0 and the check would fail.
        QCOMPARE(chosen.data.size(), sizes[chosen.algorithm]);
        QVERIFY(chosen.data.size() <= sizes[Optimizer::AlgorithmFlate]);
    }
}

void TestImageOptimizer::keepsWhatWouldGrowAndWhatIsExcluded()
{
    const PDFDocument document = fixtureDocument();
    // Run length of a noisy photo grows; asked to keep what grows, it stays.
    Optimizer::Settings settings = customSettings(Optimizer::AlgorithmRunLength);
    settings.keepOriginalIfLarger = true;
    Optimizer::ImageOverrides overrides;
    // The index operator creates the override for object 6, which is then switched off, so the
    // image stays untouched whatever the general settings say.
    overrides[PDFObjectReference(6, 0)].enabled = false;
    Optimizer::ImageOverride flate;
    // Object 7 gets settings of its own in place of the general ones. They come from
    // customSettings(), so for this image growing is allowed even though the call as a whole keeps
    // what would grow.
    flate.useSettings = true;
    flate.settings = customSettings(Optimizer::AlgorithmFlate);
    overrides[PDFObjectReference(7, 0)] = flate;
    std::vector<Optimizer::ImageResult> results;
    const PDFDocument optimized = Optimizer().optimize(&document, settings, overrides, nullptr, nullptr, &results);

    // Finds the result by object number and returns a copy; an object that is missing gives a
    // default result.
    auto result = [&results](int objectNumber) {
        for (const Optimizer::ImageResult& r : results)
            if (r.reference.objectNumber == objectNumber)
                return r;
        return Optimizer::ImageResult();
    };
    QVERIFY(!result(5).changed);
    // Compares the whole object, dictionary and data, so a kept image may not even have an entry
    // rewritten.
    QVERIFY(optimized.getObjectByReference(PDFObjectReference(5, 0)) == document.getObjectByReference(PDFObjectReference(5, 0)));
    QVERIFY(!result(6).changed);
    QVERIFY(optimized.getObjectByReference(PDFObjectReference(6, 0)) == document.getObjectByReference(PDFObjectReference(6, 0)));
    QVERIFY(result(7).changed);
    // The Filter entry is a single name and not an array, which getString() relies on here.
    QCOMPARE(optimized.getObjectByReference(PDFObjectReference(7, 0)).getStream()->getDictionary()->get("Filter").getString(), QByteArray("FlateDecode"));
    QVERIFY(!result(11).changed);
    QVERIFY(!result(12).changed);
    // The source is only read.
    QCOMPARE(document.getObjectByReference(PDFObjectReference(7, 0)).getStream()->getContent()->size(), 300 * 50);
    // Without a document there is nothing to return, so the call has to throw.
    QVERIFY_THROWS_EXCEPTION(PDFException, Optimizer().optimize(nullptr, settings, {}, nullptr, nullptr, nullptr));
}

void TestImageOptimizer::estimatesLargeImagesFromABand()
{
    // The record is filled in by hand and belongs to no document, which shows that planning and
    // estimating need just these fields.
    Optimizer::ImageInfo info;
    info.image = QImage(1600, 1200, QImage::Format_RGB888);
    QRandomGenerator generator(11);
    // Smooth ramps with noise in the blue channel, spread evenly over the height, so that a part
    // of the picture compresses about as well as the whole. Blue stays at or below 31 + 199 = 230.
    for (int y = 0; y < info.image.height(); ++y)
        for (int x = 0; x < info.image.width(); ++x)
            info.image.setPixelColor(x, y, QColor(x % 256, (y * 3) % 256, int(generator.bounded(32)) + (x + y) % 200));
    info.width = 1600;
    info.height = 1200;
    info.originalBytes = 1600 * 1200 * 3;
    info.isPhotographic = true;
    Optimizer::Settings settings = customSettings(Optimizer::AlgorithmJpeg);
    const Optimizer::ResolvedPlan plan = Optimizer::resolvePlan(info, settings);
    const qint64 estimate = Optimizer::estimateEncodedBytes(info, plan, nullptr);
    const qint64 real = Optimizer::encode(Optimizer::prepareImage(info.image, plan), plan).data.size();
    // The limits allow the same factor both ways, as 0.8 is 1 / 1.25: for a real size of 100,000
    // bytes the estimate must lie between 80,000 and 125,000.
    QVERIFY2(estimate > real * 0.8 && estimate < real * 1.25, qPrintable(QStringLiteral("%1 / %2").arg(estimate).arg(real)));

    // A plan that keeps the image encodes nothing, so its estimate is 0 and not the size of the
    // original.
    Optimizer::ResolvedPlan kept = plan;
    kept.keep = true;
    QCOMPARE(Optimizer::estimateEncodedBytes(info, kept, nullptr), qint64(0));
}

void TestImageOptimizer::previewShowsThePlannedImage()
{
    const PDFDocument document = fixtureDocument();
    const std::vector<Optimizer::ImageInfo> infos = Optimizer::collectImageInfos(&document);
    Optimizer::Settings settings = customSettings(Optimizer::AlgorithmCcittG4);
    // Half of the 300 dpi at which the picture is drawn, hence the 200 x 150 preview.
    settings.bitonalProfile.targetDpi = 150;
    const Optimizer::ImageInfo* bitonal = findInfo(infos, 7);
    const QImage preview = Optimizer::createPreviewImage(*bitonal, Optimizer::resolvePlan(*bitonal, settings), true);
    QCOMPARE(preview.size(), QSize(200, 150));
    // Scaling to half size mixes black and white into greys, so this checks that the preview is
    // reduced to two levels again, as a 1-bit encoding needs.
    for (int y = 0; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x)
            QVERIFY(qGray(preview.pixel(x, y)) == 0 || qGray(preview.pixel(x, y)) == 255);

    // Starts from fresh settings, which also drops the 150 dpi set above: the photo keeps its size
    // and can be compared with the original pixel by pixel.
    settings = customSettings(Optimizer::AlgorithmJpeg);
    settings.colorProfile.jpegQuality = 5;
    const Optimizer::ImageInfo* photoInfo = findInfo(infos, 5);
    // The last argument decides whether the preview goes through the encoder. With true the damage
    // of quality 5 becomes visible; with false the picture is just prepared, which here leaves it
    // unchanged.
    const QImage rough = Optimizer::createPreviewImage(*photoInfo, Optimizer::resolvePlan(*photoInfo, settings), true);
    const QImage clean = Optimizer::createPreviewImage(*photoInfo, Optimizer::resolvePlan(*photoInfo, settings), false);
    QVERIFY(samePixels(clean, photoInfo->image));
    // An upper limit on purpose: a preview that skipped the encoder would score 99 and fail.
    QVERIFY(psnr(rough, photoInfo->image) < 40.0);
    // The soft mask shows as alpha.
    const Optimizer::ImageInfo* alpha = findInfo(infos, 8);
    QVERIFY(Optimizer::createPreviewImage(*alpha, Optimizer::resolvePlan(*alpha, settings), false).hasAlphaChannel());
}

// A QCoreApplication is enough, as QImage works without a display. The include that follows
// supplies the meta-object code for the class in this .cpp file.
QTEST_GUILESS_MAIN(TestImageOptimizer)
#include "test_imageoptimizer.moc"
