// SPDX-License-Identifier: AGPL-3.0-or-later
// Black-and-white conversion of images and pages: the conversion methods, the
// blank-page test, cancelling, and what the written files hold as qpdf,
// pdfimages and pdftoppm see them.
#include "pdfbitonaldocumentcreator.h"
#include "pdfdocumentwriter.h"
#include "pdfexecutionpolicy.h"
#include "pdfimageconversion.h"
#include "pdfrasterizerpool.h"
#include "testutils.h"

#include <QtTest/QtTest>

#include <memory>

using namespace pdf;
using Creator = PDFBitonalDocumentCreator;

// Builds a small four-page PDF in memory, reads it back once, and drives one creator over it with
// different settings. A run of the creator takes a list of items, reports converted and failed
// counts, and leaves a result document that the next run replaces. The tests write that result to
// a scratch directory, have qpdf check it, then read it with pdfimages for the stored format and
// with pdftoppm for what a reader would see. The document, the rasterizer pool and the creator are
// shared by the tests, so a run must leave the source document as it was. The static helpers of
// the creator are tested directly on images painted here.
Q_DECLARE_METATYPE(pdf::PDFBitonalDocumentCreator::ItemMode)

namespace
{

class CancelledControl : public PDFOperationControl
{
public:
    // Cancelled from the first question on, so a test needs no timing or second thread to hit the
    // cancel path.
    bool isOperationCancelled() const override { return true; }
};

// 100 x 100 RGB: the left half dark blue, the right half light cream.
QByteArray twoToneRgb()
{
    // Three bytes per pixel and no row padding: 100 * 100 * 3 = 30000 bytes, which is what the
    // image dictionary in the fixture promises. By qGray the two colours come to 52 and 230, so
    // they fall on opposite sides of a middle threshold.
    QByteArray data;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            data += x < 50 ? QByteArray("\x28\x28\x78", 3) : QByteArray("\xF0\xE6\xD2", 3);
    return data;
}

// Objects: 1 catalog, 2 pages, 3 page 1 (image page), 4 its content, 5 the
// two-tone image, 6 an image whose data cannot be decoded, 7 a stencil mask,
// 8 page 2 (a black box), 9 its content, 10 page 3 (blank), 11 its content,
// 12 page 4 (rotated, a box in one corner), 13 its content.
QByteArray fixture()
{
    // The two-tone image fills the page; the broken image sits in the lower left corner and the
    // mask in the upper right one. Both are 20 points wide, 10 pixels at 36 dpi, so samples taken
    // at half height show the two-tone image alone.
    const QByteArray imagePage = "q 200 0 0 200 0 0 cm /A Do Q q 20 0 0 20 0 0 cm /B Do Q q 20 0 0 20 180 180 cm /S Do Q\n";
    // The box covers 50 to 150 points, which is pixels 25 to 75 at 36 dpi: (50, 50) is inside,
    // (10, 10) and (90, 90) are outside.
    const QByteArray boxPage = "0 0 0 rg 50 50 100 100 re f\n";
    // Lower left corner in page coordinates. With /Rotate 90 the page is turned clockwise for
    // display, so the box shows in the upper left, over pixels 0 to 25 at 36 dpi.
    const QByteArray cornerPage = "0 0 0 rg 0 0 50 50 re f\n";
    // Object numbers follow from the position in this list, so inserting an entry shifts the
    // references in the dictionaries and the numbers used in the tests. The media box stands on
    // the page tree node and is inherited by the four pages.
    return tarntest::buildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 8 0 R 10 0 R 12 0 R] /Count 4 /MediaBox [0 0 200 200] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /XObject << /A 5 0 R /B 6 0 R /S 7 0 R >> >> >>",
        tarntest::streamBody("", imagePage),
        tarntest::streamBody("/Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace /DeviceRGB /BitsPerComponent 8", twoToneRgb()),
        tarntest::streamBody("/Type /XObject /Subtype /Image /Width 10 /Height 10 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
               "this is not deflated data"),
        tarntest::streamBody("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ImageMask true", QByteArray(8, '\x55')),
        "<< /Type /Page /Parent 2 0 R /Contents 9 0 R >>",
        tarntest::streamBody("", boxPage),
        "<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>",
        tarntest::streamBody("", QByteArray("% nothing\n")),
        "<< /Type /Page /Parent 2 0 R /Rotate 90 /Contents 13 0 R >>",
        tarntest::streamBody("", cornerPage),
    });
}

struct Rendered
{
    QImage image;
    bool ok = false;
};

// The page of the written file as pdftoppm draws it at 36 dpi (100 x 100 pixels).
QImage pdftoppmPage(const QString& path, int page)
{
    // With -singlefile pdftoppm adds no page number to the output name, so the page goes into the
    // prefix; otherwise two pages of one file would overwrite each other. Page numbers count from
    // 1 here, while the creator counts from 0.
    const QString prefix = path + ".page" + QString::number(page);
    const tarntest::ProcessResult result = tarntest::runProcess(
        QStringLiteral("pdftoppm"),
        { QStringLiteral("-r"), QStringLiteral("36"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
          QStringLiteral("-singlefile"), QStringLiteral("-png"), path, prefix });
    // A failed run gives a null image, whose size differs from the 100 x 100 that callers compare
    // with.
    if (result.exitCode != 0)
        return QImage();
    return QImage(prefix + ".png").convertToFormat(QImage::Format_Grayscale8);
}

int grayAt(const QImage& image, int x, int y)
{
    // The weights of qGray add up to 32/32, so for a greyscale pixel this returns the stored level
    // unchanged.
    return qGray(image.pixel(x, y));
}

// Lines of `pdfimages -list` for one page, split in columns.
QList<QStringList> pdfimagesList(const QString& path, int page)
{
    // The first two lines are the column titles and a dashed rule. Of the columns, 3 is the width,
    // 5 the colour, 7 the bits per component, 8 the encoding and 10 the object number.
    const tarntest::ProcessResult result = tarntest::runProcess(
        QStringLiteral("pdfimages"), { QStringLiteral("-list"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), path });
    QList<QStringList> lines;
    for (const QByteArray& line : result.standardOutput.split('\n').mid(2))
    {
        const QStringList columns = QString::fromLatin1(line).split(' ', Qt::SkipEmptyParts);
        // Drops the empty piece after the last newline and makes the fixed indices up to 11 valid
        // for the lines that are returned.
        if (columns.size() > 11)
            lines << columns;
    }
    return lines;
}

// Finds an image by its object number, which works because converted images keep theirs. An empty
// list means the page does not show that object; callers then either test for it or read with
// value(), which gives an empty string where operator[] would go out of range.
QStringList pdfimagesLineOfObject(const QString& path, int page, int objectNumber)
{
    for (const QStringList& columns : pdfimagesList(path, page))
        if (columns[10] == QString::number(objectNumber))
            return columns;
    return {};
}

// A grey picture of the given size, white but for black rectangles.
QImage paper(QSize size, const QList<QRect>& ink)
{
    // Rectangles are not clipped: the pixels are written straight into the scan lines, so they
    // must lie within the size. QRect::right() and bottom() are inclusive, hence the <=; QRect(0,
    // 0, 20, 40) blackens columns 0 to 19.
    QImage image(size, QImage::Format_Grayscale8);
    image.fill(255);
    for (const QRect& rect : ink)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                image.scanLine(y)[x] = 0;
    return image;
}

bool isWhite(const QImage& mono, int x, int y)
{
    // Reads the stored bit and not a colour, so it needs a 1-bit image in which index 1 is paper.
    return mono.pixelIndex(x, y) == 1;
}

}   // namespace

// Qt Test runs the private slots in the order of declaration, with initTestCase first and
// cleanupTestCase last. A slot ending in _data supplies the rows for the slot of the same name.
class TestBitonalDocumentCreator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void listsConvertibleImagesAndEstimatesResolution();
    void conversionMethods();
    void convertsImagesByMode_data();
    void convertsImagesByMode();
    void compressionsWriteOneBitImages_data();
    void compressionsWriteOneBitImages();
    void reportsImagesThatCannotBeConverted();
    void convertsPagesByMode();
    void writesPagesAsJbig2();
    void detectsBlankPages();
    void cancelledControlStopsTheWork();

private:
    // Writes the document into the scratch directory and returns its path, or an empty string if
    // qpdf objects. The directory is shared, so names must differ between tests and between data
    // rows.
    QString write(const PDFDocument& document, const QString& name);

    QString m_dir;
    // The pool is given the address of this member and the creator gets both, so neither may
    // outlive it. The order of declaration gives the right order of destruction too.
    PDFDocument m_document;
    std::unique_ptr<PDFRasterizerPool> m_pool;
    std::unique_ptr<Creator> m_creator;
};

void TestBitonalDocumentCreator::initTestCase()
{
    m_dir = tarntest::makeScratchDir(QStringLiteral("bitonal-creator"));
    // The fixture goes through a file and qpdf first, so that a later complaint about a written
    // file points at the conversion and not at the input.
    QVERIFY(tarntest::writeFile(m_dir + "/in.pdf", fixture()));
    QVERIFY(tarntest::qpdfCheck(m_dir + "/in.pdf"));
    m_document = tarntest::readDocumentFile(m_dir + "/in.pdf");
    QCOMPARE(m_document.getCatalog()->getPageCount(), size_t(4));
    // Uses the rasterization features that the creator itself asks for, so pages are drawn here as
    // the creator expects them.
    m_pool = std::make_unique<PDFRasterizerPool>(&m_document, nullptr, nullptr, nullptr, Creator::getPageRasterizationFeatures(), PDFMeshQualitySettings(),
                                                 2, RendererEngine::Blend2D_Parallel);
    m_creator = std::make_unique<Creator>(&m_document, m_pool.get(), nullptr);
}

void TestBitonalDocumentCreator::cleanupTestCase()
{
    // The creator holds a plain pointer to the pool and has to go first.
    m_creator.reset();
    m_pool.reset();
}

QString TestBitonalDocumentCreator::write(const PDFDocument& document, const QString& name)
{
    const QString path = m_dir + "/" + name + ".pdf";
    PDFDocumentWriter writer(nullptr);
    const PDFOperationResult result = writer.write(path, &document, false);
    if (!result)
        qWarning() << result.getErrorMessage();
    QString output;
    // The check by qpdf decides the return value; the message of the writer is logged so that a
    // failure can be explained.
    if (!tarntest::qpdfCheck(path, &output))
    {
        qWarning() << output;
        return QString();
    }
    return path;
}

void TestBitonalDocumentCreator::listsConvertibleImagesAndEstimatesResolution()
{
    // The stencil mask is black and white already.
    const std::vector<PDFObjectReference> images = m_creator->getConvertibleImages();
    // Object 6 is listed although its data cannot be decoded: being convertible is no promise that
    // a conversion works, and the failure appears in the run itself.
    QCOMPARE(images.size(), size_t(2));
    QCOMPARE(images[0], PDFObjectReference(5, 0));
    QCOMPARE(images[1], PDFObjectReference(6, 0));
    // The pictures are drawn at 36 and 28.8 dpi: too coarse for text, the
    // estimate stays at the least legible resolution.
    QCOMPARE(m_creator->getEstimatedDpiResolution(), 150);

    const QByteArray noImages = tarntest::buildPdf(
        { "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>" });
    QVERIFY(tarntest::writeFile(m_dir + "/noimages.pdf", noImages));
    const PDFDocument plain = tarntest::readDocumentFile(m_dir + "/noimages.pdf");
    // Listing and estimating work without a rasterizer pool. With no image to go by, the estimate
    // is 300 dpi.
    const Creator creator(&plain, nullptr, nullptr);
    QVERIFY(creator.getConvertibleImages().empty());
    QCOMPARE(creator.getEstimatedDpiResolution(), 300);

    // A scan: the page is one picture of 400 pixels over two inches.
    const QByteArray scan = tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 144] /Contents 4 0 R /Resources << /XObject << /S 5 0 R >> >> >>",
                                                 tarntest::streamBody("", "q 144 0 0 144 0 0 cm /S Do Q"),
                                                 tarntest::streamBody("/Type /XObject /Subtype /Image /Width 400 /Height 400 /ColorSpace /DeviceGray /BitsPerComponent 8",
                                                                      QByteArray(400 * 400, '\x80')) });
    QVERIFY(tarntest::writeFile(m_dir + "/scan.pdf", scan));
    const PDFDocument scanned = tarntest::readDocumentFile(m_dir + "/scan.pdf");
    // 400 pixels over 144 points, or 2 inches, is 200 dpi. That lies above the lower bound of 150,
    // so the measured value comes through.
    QCOMPARE(Creator(&scanned, nullptr, nullptr).getEstimatedDpiResolution(), 200);

    QCOMPARE(Creator::getPageImageSize(m_document.getCatalog()->getPage(0), 72), QSize(200, 200));
    // 200 points at 300 dpi are 833.33 pixels, expected as 833.
    QCOMPARE(Creator::getPageImageSize(m_document.getCatalog()->getPage(0), 300), QSize(833, 833));
}

void TestBitonalDocumentCreator::conversionMethods()
{
    // A horizontal ramp: grey level x.
    QImage ramp(256, 4, QImage::Format_Grayscale8);
    // One column for each of the 256 levels, so the column where black turns to white is the
    // threshold.
    for (int y = 0; y < ramp.height(); ++y)
        for (int x = 0; x < 256; ++x)
            ramp.scanLine(y)[x] = uchar(x);

    const QImage manual = Creator::convertImageToBitonal(ramp, PDFImageConversion::Manual, 100, nullptr, nullptr);
    QCOMPARE(manual.format(), QImage::Format_Mono);
    QCOMPARE(manual.size(), ramp.size());
    // The threshold itself counts as white: with 100, level 99 is black and level 100 is paper.
    QVERIFY(!isWhite(manual, 99, 0));
    QVERIFY(isWhite(manual, 100, 0));

    QImage output;
    // The threshold passed is 0, which by the manual rule would turn even level 0 white. Black at
    // (5, 5) shows that the automatic method finds its own. The optional output pointer receives
    // the same image as the return value.
    const QImage otsu = Creator::convertImageToBitonal(paper(QSize(40, 40), { QRect(0, 0, 20, 40) }), PDFImageConversion::Automatic, 0, &output, nullptr);
    QCOMPARE(output, otsu);
    QVERIFY(!isWhite(otsu, 5, 5));
    QVERIFY(isWhite(otsu, 35, 5));

    // Dithering mid grey gives about as many white pixels as black ones.
    QImage grey(64, 64, QImage::Format_Grayscale8);
    grey.fill(128);
    const QImage dithered = Creator::convertImageToBitonal(grey, PDFImageConversion::DitheringFloydSteinberg, 128, nullptr, nullptr);
    int white = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            white += isWhite(dithered, x, y) ? 1 : 0;
    // Allows 1639 to 2456 white pixels out of 4096. A plain threshold at 128 would make all of
    // them white, since the level equals the threshold.
    QVERIFY2(white > 64 * 64 * 4 / 10 && white < 64 * 64 * 6 / 10, qPrintable(QString::number(white)));

    // Text on paper that darkens to one side: one threshold loses either the
    // text or the paper, the adaptive one keeps both.
    QImage uneven(200, 100, QImage::Format_Grayscale8);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            uneven.scanLine(y)[x] = uchar(250 - x / 2);
    // Two strokes, three pixels wide, 120 levels darker than the paper around them. At x = 21 the
    // paper is 240 and the stroke 120; at x = 181 they are 160 and 40. The samples below take the
    // middle column of each stroke and paper to the side of it. The max keeps the subtraction from
    // wrapping round in the uchar.
    for (int y = 40; y < 60; ++y)
        for (int x : { 20, 21, 22, 180, 181, 182 })
            uneven.scanLine(y)[x] = uchar(std::max(0, int(uneven.scanLine(y)[x]) - 120));
    const QImage adaptive = Creator::convertImageToBitonal(uneven, PDFImageConversion::Adaptive, 0, nullptr, nullptr);
    QVERIFY(isWhite(adaptive, 10, 50));
    QVERIFY(isWhite(adaptive, 190, 50));
    QVERIFY(!isWhite(adaptive, 21, 50));
    QVERIFY(!isWhite(adaptive, 181, 50));

    // Transparent pixels are paper.
    QImage transparent(8, 8, QImage::Format_ARGB32);
    // Qt::transparent has black colour values with alpha 0, so a conversion that ignored alpha
    // would give black here.
    transparent.fill(Qt::transparent);
    QVERIFY(isWhite(Creator::convertImageToBitonal(transparent, PDFImageConversion::Manual, 128, nullptr, nullptr), 3, 3));

    // Inverts the threshold image from above, so the two columns beside the step must swap.
    const QImage inverted = Creator::invertBitonalImage(manual);
    QVERIFY(isWhite(inverted, 99, 0));
    QVERIFY(!isWhite(inverted, 100, 0));
    // The preview takes its size from the source image and its colour from the flag, not from the
    // pixels: level 255 comes out black. A null source gives a null result, as in the conversion
    // below.
    const QImage black = Creator::createFillPreviewImage(ramp, true);
    QCOMPARE(black.size(), ramp.size());
    QVERIFY(!isWhite(black, 255, 3));
    QVERIFY(isWhite(Creator::createFillPreviewImage(ramp, false), 0, 0));
    QVERIFY(Creator::createFillPreviewImage(QImage(), true).isNull());
    QVERIFY(Creator::convertImageToBitonal(QImage(), 0, 128, nullptr, nullptr).isNull());
}

void TestBitonalDocumentCreator::convertsImagesByMode_data()
{
    // A column of this enum type needs the metatype declaration at the top of the file. The two
    // flags say what the dark left and the light right half should look like afterwards.
    QTest::addColumn<Creator::ItemMode>("mode");
    QTest::addColumn<bool>("leftBlack");
    QTest::addColumn<bool>("rightBlack");

    QTest::newRow("bitonal") << Creator::Bitonal << true << false;
    QTest::newRow("inverted") << Creator::BitonalInverted << false << true;
    QTest::newRow("filled black") << Creator::FilledBlack << true << true;
    QTest::newRow("filled white") << Creator::FilledWhite << false << false;
}

void TestBitonalDocumentCreator::convertsImagesByMode()
{
    QFETCH(Creator::ItemMode, mode);
    QFETCH(bool, leftBlack);
    QFETCH(bool, rightBlack);

    Creator::Settings settings;
    settings.source = Creator::SourceImages;
    settings.compression = Creator::CompressionCcittG4;
    // An image item is named by its object reference and has -1 in place of the page index. The
    // unchanged item counts neither as converted nor as failed, although its data could not be
    // decoded.
    settings.items = { { PDFObjectReference(5, 0), -1, mode, 1 }, { PDFObjectReference(6, 0), -1, Creator::Unchanged, 2 } };
    QVERIFY(m_creator->createBitonalDocument(settings));
    QCOMPARE(m_creator->getConvertedCount(), quint64(1));
    QCOMPARE(m_creator->getFailedCount(), quint64(0));

    // The mode number in the name keeps the files of the four rows apart.
    const QString path = write(m_creator->getBitonalDocument(), QStringLiteral("images-%1").arg(int(mode)));
    QVERIFY(!path.isEmpty());
    // type, width, height, colour, comp, bpc, enc
    const QStringList line = pdfimagesLineOfObject(path, 1, 5);
    // Guards the indexing below, which would go out of range on an empty list.
    QVERIFY2(!line.isEmpty(), "the image is listed");
    QCOMPARE(line[3], QStringLiteral("100"));
    QCOMPARE(line[5], QStringLiteral("gray"));
    QCOMPARE(line[7], QStringLiteral("1"));
    QCOMPARE(line[8], QStringLiteral("ccitt"));
    // The image that was left alone is as it was.
    QCOMPARE(pdfimagesLineOfObject(path, 1, 6).value(5), QStringLiteral("rgb"));

    const QImage page = pdftoppmPage(path, 1);
    // Catches a failed pdftoppm run too, before pixels are read.
    QCOMPARE(page.size(), QSize(100, 100));
    // The points are the middles of the two halves.
    QCOMPARE(grayAt(page, 25, 50) < 64, leftBlack);
    QCOMPARE(grayAt(page, 75, 50) < 64, rightBlack);
    // The comparison with 64 alone would let a mid grey pass as not black; a converted pixel must
    // be near one of the ends.
    QVERIFY(grayAt(page, 25, 50) < 64 || grayAt(page, 25, 50) > 192);

    // The source document is untouched.
    QCOMPARE(m_document.getStorage().getObject(PDFObjectReference(5, 0)).getStream()->getDictionary()->get("BitsPerComponent").getInteger(), 8);
}

void TestBitonalDocumentCreator::compressionsWriteOneBitImages_data()
{
    // Carried as int, the type the setting accepts, so this enum needs no metatype declaration.
    QTest::addColumn<int>("compression");
    QTest::addColumn<QByteArray>("filter");

    QTest::newRow("flate") << int(Creator::CompressionFlate) << QByteArray("FlateDecode");
    QTest::newRow("run length") << int(Creator::CompressionRunLength) << QByteArray("RunLengthDecode");
    QTest::newRow("group 4") << int(Creator::CompressionCcittG4) << QByteArray("CCITTFaxDecode");
    QTest::newRow("jbig2") << int(Creator::CompressionJbig2) << QByteArray("JBIG2Decode");
    // An empty filter name stands for a choice left to the creator.
    QTest::newRow("automatic") << int(Creator::CompressionAutomatic) << QByteArray();
}

void TestBitonalDocumentCreator::compressionsWriteOneBitImages()
{
    QFETCH(int, compression);
    QFETCH(QByteArray, filter);

    Creator::Settings settings;
    settings.source = Creator::SourceImages;
    settings.compression = compression;
    settings.items = { { PDFObjectReference(5, 0), -1, Creator::Bitonal, 1 } };
    QVERIFY(m_creator->createBitonalDocument(settings));
    const PDFDocument& result = m_creator->getBitonalDocument();
    // The converted image stays under object number 5, so the page resources still find it without
    // being edited.
    const PDFDictionary* dictionary = result.getStorage().getObject(PDFObjectReference(5, 0)).getStream()->getDictionary();
    QCOMPARE(dictionary->get("BitsPerComponent").getInteger(), 1);
    const QByteArray written = dictionary->get("Filter").getString();
    // The automatic choice may end at any of these three; run length is not accepted as its
    // result.
    if (filter.isEmpty())
        QVERIFY(written == "JBIG2Decode" || written == "CCITTFaxDecode" || written == "FlateDecode");
    else
        QCOMPARE(written, filter);

    const QString path = write(result, QStringLiteral("compression-%1").arg(compression));
    QVERIFY(!path.isEmpty());
    QCOMPARE(pdfimagesLineOfObject(path, 1, 5).value(7), QStringLiteral("1"));
    // The right filter and bit depth do not prove the right polarity: JBIG2 codes black as 1,
    // while in DeviceGray 1 is white. An inverted stream would pass the checks above and fail on
    // these two pixels.
    const QImage page = pdftoppmPage(path, 1);
    QVERIFY(grayAt(page, 25, 50) < 64);
    QVERIFY(grayAt(page, 75, 50) > 192);
}

void TestBitonalDocumentCreator::reportsImagesThatCannotBeConverted()
{
    Creator::Settings settings;
    settings.source = Creator::SourceImages;
    settings.items = { { PDFObjectReference(5, 0), -1, Creator::Bitonal, 1 }, { PDFObjectReference(6, 0), -1, Creator::Bitonal, 2 } };
    // One image that fails does not fail the run: it succeeds as long as something was converted,
    // and the failed count tells the rest.
    QVERIFY(m_creator->createBitonalDocument(settings));
    QCOMPARE(m_creator->getConvertedCount(), quint64(1));
    QCOMPARE(m_creator->getFailedCount(), quint64(1));
    // Left as it was.
    QCOMPARE(m_creator->getBitonalDocument().getStorage().getObject(PDFObjectReference(6, 0)).getStream()->getDictionary()->get("Filter").getString(),
             QByteArray("FlateDecode"));

    settings.items = { { PDFObjectReference(6, 0), -1, Creator::Bitonal, 2 } };
    // With the broken image alone nothing is converted and the run returns false. A failed count
    // of 1, not 2, shows that the counters start afresh, and the page count of 0 that the document
    // of the previous run is not kept.
    QVERIFY(!m_creator->createBitonalDocument(settings));
    QCOMPARE(m_creator->getFailedCount(), quint64(1));
    QVERIFY(m_creator->getBitonalDocument().getCatalog()->getPageCount() == 0);

    // Nothing asked, nothing made.
    settings.items = { { PDFObjectReference(5, 0), -1, Creator::Unchanged, 1 } };
    // The return value is false here as well, so it does not tell "nothing to do" from "all
    // failed".
    QVERIFY(!m_creator->createBitonalDocument(settings));
    settings.items.clear();
    QVERIFY(!m_creator->createBitonalDocument(settings));
    QCOMPARE(m_creator->getConvertedCount(), quint64(0));
}

void TestBitonalDocumentCreator::convertsPagesByMode()
{
    Creator::Settings settings;
    settings.source = Creator::SourcePages;
    settings.dpi = 100;
    settings.compression = Creator::CompressionCcittG4;
    // A page item has an empty reference and a page index counted from 0, so index 0 is page 1 for
    // the command line tools. The page left unchanged is not counted, which gives 3 converted out
    // of 4 items.
    settings.items = { { {}, 0, Creator::FilledBlack, 1 },
                       { {}, 1, Creator::Bitonal, 1 },
                       { {}, 2, Creator::Unchanged, 1 },
                       { {}, 3, Creator::BitonalInverted, 1 } };
    QVERIFY(m_creator->createBitonalDocument(settings));
    QCOMPARE(m_creator->getConvertedCount(), quint64(3));
    QCOMPARE(m_creator->getFailedCount(), quint64(0));
    const QString path = write(m_creator->getBitonalDocument(), QStringLiteral("pages"));
    QVERIFY(!path.isEmpty());

    // Page 1 is a black area and holds no image any more.
    const QImage filled = pdftoppmPage(path, 1);
    QVERIFY(grayAt(filled, 10, 10) < 32 && grayAt(filled, 90, 90) < 32);
    QVERIFY(pdfimagesList(path, 1).isEmpty());

    // Page 2 is one 1-bit Group 4 image at 100 dpi that shows the box.
    const QList<QStringList> images = pdfimagesList(path, 2);
    QCOMPARE(images.size(), 1);
    // 200 points at 100 dpi are 277.78 pixels, rounded to 278.
    QCOMPARE(images[0][3], QStringLiteral("278"));
    QCOMPARE(images[0][7], QStringLiteral("1"));
    QCOMPARE(images[0][8], QStringLiteral("ccitt"));
    // The centre lies in the box, the two other points on paper, which shows both the position and
    // the polarity.
    const QImage box = pdftoppmPage(path, 2);
    QVERIFY(grayAt(box, 50, 50) < 32);
    QVERIFY(grayAt(box, 10, 10) > 224);
    QVERIFY(grayAt(box, 90, 90) > 224);

    // Page 3 is as it was: no image.
    QVERIFY(pdfimagesList(path, 3).isEmpty());

    // Page 4 keeps its rotation; inverted, its paper is black and the box white,
    // in the corner where it was shown before.
    const QImage original = pdftoppmPage(m_dir + "/in.pdf", 4);
    const QImage rotated = pdftoppmPage(path, 4);
    QCOMPARE(rotated.size(), original.size());
    // The page is square, so its size says nothing about a wrong turn; the corners do. The box
    // shows in one corner alone, and each corner must have the opposite brightness of the
    // original.
    for (const QPoint point : { QPoint(10, 10), QPoint(90, 10), QPoint(10, 90), QPoint(90, 90) })
        QCOMPARE(grayAt(rotated, point.x(), point.y()) > 128, grayAt(original, point.x(), point.y()) < 128);
    // The page keeps its /Rotate entry and a reader still turns it. The new image must therefore
    // fit the unturned page; if it were turned as well, the box would show in another corner.
    QCOMPARE(m_creator->getBitonalDocument().getCatalog()->getPage(3)->getRotationDegrees(), 90);
}

void TestBitonalDocumentCreator::writesPagesAsJbig2()
{
    Creator::Settings settings;
    settings.source = Creator::SourcePages;
    settings.dpi = 100;
    settings.compression = Creator::CompressionJbig2;
    // Two pages in one run, one plain and one inverted, so that each has to end up with its own
    // JBIG2 image and its own polarity.
    settings.items = { { {}, 1, Creator::Bitonal, 1 }, { {}, 3, Creator::BitonalInverted, 1 } };
    QVERIFY(m_creator->createBitonalDocument(settings));
    QCOMPARE(m_creator->getConvertedCount(), quint64(2));
    const QString path = write(m_creator->getBitonalDocument(), QStringLiteral("pages-jbig2"));
    QVERIFY(!path.isEmpty());

    // Page numbers of the tools for the indices 1 and 3 above.
    for (int page : { 2, 4 })
    {
        const QList<QStringList> images = pdfimagesList(path, page);
        QCOMPARE(images.size(), 1);
        QCOMPARE(images[0][7], QStringLiteral("1"));
        QCOMPARE(images[0][8], QStringLiteral("jbig2"));
    }
    const QImage box = pdftoppmPage(path, 2);
    QVERIFY(grayAt(box, 50, 50) < 32);
    QVERIFY(grayAt(box, 10, 10) > 224);
    const QImage original = pdftoppmPage(m_dir + "/in.pdf", 4);
    const QImage inverted = pdftoppmPage(path, 4);
    // In the original, (10, 10) is in the box and (90, 90) on paper, so both brightness values are
    // tested.
    for (const QPoint point : { QPoint(10, 10), QPoint(90, 90) })
        QCOMPARE(grayAt(inverted, point.x(), point.y()) > 128, grayAt(original, point.x(), point.y()) < 128);
}

void TestBitonalDocumentCreator::detectsBlankPages()
{
    const QSize letter(1700, 2200);   // 8.5 x 11 inches at 200 dpi
    QVERIFY(Creator::detectBlankPage(paper(letter, {}), 200, nullptr));
    // Dust and the scanner's shadow at the edge are not content.
    QVERIFY(Creator::detectBlankPage(paper(letter, { QRect(800, 900, 2, 2), QRect(300, 1500, 3, 1), QRect(0, 0, 20, 2200) }), 200, nullptr));
    // A line of text is.
    QVERIFY(!Creator::detectBlankPage(paper(letter, { QRect(200, 300, 600, 4), QRect(200, 300, 4, 30), QRect(400, 300, 4, 30) }), 200, nullptr));
    // A null image is what a page that could not be drawn looks like, and it must not be reported
    // as blank.
    QVERIFY(!Creator::detectBlankPage(QImage(), 200, nullptr));

    // Pages rendered by the creator: the empty page and the one with the box.
    std::map<PDFInteger, bool> blank;
    QMutex mutex;
    // The callback may run on several threads of the pool. The blank test works on its own image
    // outside the lock, and the mutex covers just the write to the map. The map is read without a
    // lock afterwards, which relies on renderPages returning after the last delivery.
    m_creator->renderPages(
        { 1, 2 }, [](const PDFPage* page) { return Creator::getPageImageSize(page, 200); },
        [&](PDFInteger pageIndex, QImage image) {
            const bool result = Creator::detectBlankPage(image, 200, nullptr);
            QMutexLocker lock(&mutex);
            blank[pageIndex] = result;
        },
        nullptr);
    // Has to come before the lookups: operator[] would insert false for a missing page, and the
    // test of page index 1 would pass without a result.
    QCOMPARE(blank.size(), size_t(2));
    QVERIFY(!blank[1]);
    QVERIFY(blank[2]);
}

void TestBitonalDocumentCreator::cancelledControlStopsTheWork()
{
    const CancelledControl cancelled;
    QVERIFY(m_creator->getDecodedImage(PDFObjectReference(5, 0), &cancelled).isNull());
    // The same object decodes without the control, so the null image above comes from the cancel.
    // Object 6 gives null even so: a caller has to ask its control to tell a cancel from broken
    // data.
    QVERIFY(!m_creator->getDecodedImage(PDFObjectReference(5, 0), nullptr).isNull());
    QVERIFY(m_creator->getDecodedImage(PDFObjectReference(6, 0), nullptr).isNull());
    QVERIFY(Creator::convertImageToBitonal(paper(QSize(100, 100), {}), 0, 128, nullptr, &cancelled).isNull());

    // A cancelled run makes no callback at all, not even with null images, so the counter needs no
    // lock.
    int delivered = 0;
    m_creator->renderPages({ 0, 1, 2, 3 }, [](const PDFPage*) { return QSize(50, 50); }, [&](PDFInteger, QImage) { ++delivered; }, &cancelled);
    QCOMPARE(delivered, 0);
    QVERIFY(m_creator->renderPage(1, QSize(50, 50), &cancelled).isNull());

    // Without a cancel every page arrives; one outside the document as a null image.
    std::vector<QImage> images;
    QMutex mutex;
    m_creator->renderPages({ 1, 7 }, [](const PDFPage*) { return QSize(50, 50); },
                           [&](PDFInteger pageIndex, QImage image) {
                               QMutexLocker lock(&mutex);
                               images.push_back(pageIndex == 7 ? image : QImage(1, 1, QImage::Format_Mono));
                           },
                           nullptr);
    QCOMPARE(images.size(), size_t(2));
    QVERIFY(std::any_of(images.begin(), images.end(), [](const QImage& image) { return image.isNull(); }));
}

// Supplies main() and runs the slots. The class with Q_OBJECT is defined in this .cpp and not in a
// header, so the output of moc has to be included after it.
QTEST_MAIN(TestBitonalDocumentCreator)
#include "test_bitonaldocumentcreator.moc"
