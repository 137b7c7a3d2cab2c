// SPDX-License-Identifier: AGPL-3.0-or-later
// The JBIG2 generic-region coder: bitmaps of many shapes come back bit for bit
// through the engine's image decoder and jbig2dec, with and without typical
// prediction, and a PDF holding one passes qpdf and draws in pdftoppm.
#include "pdfdocumentwriter.h"
#include "pdfimagedecode.h"
#include "pdfjbig2encoder.h"
#include "testutils.h"

#include <QtCore/QRandomGenerator>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

using namespace pdf;

namespace
{

// Grayscale8, 0 black and 255 white; the painter draws on a grey copy.
QImage blank(int width, int height, int level)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(level);
    return image;
}

QImage noise(int width, int height, quint32 seed, int blackPercent)
{
    QRandomGenerator random(seed);
    QImage image = blank(width, height, 255);
    for (int y = 0; y < height; ++y)
    {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            line[x] = int(random.bounded(100)) < blackPercent ? 0 : 255;
    }
    return image;
}

// Noise whose rows come in pairs: prediction's row flag is coded among
// pixels of every context, its own context's included.
QImage pairedNoise(int width, int height)
{
    QImage image = noise(width, height, 5, 50);
    for (int y = 1; y < height; y += 2)
        std::copy_n(image.constScanLine(y - 1), width, image.scanLine(y));
    return image;
}

// Rows repeating every 8 pixels so that the pixels of the third row see, at
// every eighth place, the template pattern whose context prediction's row
// flag shares; that row comes twice, so the flag is coded after each. An
// encoder that codes the flag in another context drifts apart from the decoder.
QImage predictionContextPattern(int width, int height)
{
    const uchar rows[3][8] = { { 0, 0, 1, 0, 0, 1, 1, 0 }, { 0, 0, 1, 1, 0, 0, 1, 0 }, { 0, 1, 0, 1, 0, 0, 0, 0 } };
    QImage image = blank(width, height, 255);
    for (int y = 0; y < height; ++y)
    {
        const int row = std::min(y % 4, 2);
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = rows[row][x % 8] ? 0 : 255;
    }
    return image;
}

// Lines of words in a serif face, thresholded: what a page of text gives.
QImage textLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPixelSize(22);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (int y = 30, line = 0; y < height; y += 30, ++line)
            painter.drawText(12 + line % 3, y, QStringLiteral("Quartz glyph jocks vex %1 dwarfs; the five boxing wizards jump quickly.").arg(line));
        painter.drawRect(5, 5, width - 11, height - 11);
    }
    QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < gray.height(); ++y)
    {
        uchar* line = gray.scanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            line[x] = line[x] < 128 ? 0 : 255;
    }
    return gray;
}

// A one-pixel-wide column with a few black runs and long stretches of equal rows.
QImage veryTall()
{
    QImage image = blank(3, 20000, 255);
    for (int y = 5000; y < 5100; ++y)
        image.scanLine(y)[1] = 0;
    for (int y = 19990; y < 20000; ++y)
        image.scanLine(y)[0] = image.scanLine(y)[2] = 0;
    return image;
}

// Whether both images have their ink (pixels darker than half grey) in the same places.
bool sameInk(const QImage& first, const QImage& second)
{
    if (first.size() != second.size())
        return false;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            if ((qGray(first.pixel(x, y)) < 128) != (qGray(second.pixel(x, y)) < 128))
                return false;
    return true;
}

int inkCount(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qGray(image.pixel(x, y)) < 128;
    return count;
}

PDFStream imageStream(const QByteArray& data, QSize size)
{
    PDFDictionary dictionary;
    dictionary.setEntry("Type", PDFObject::createName("XObject"));
    dictionary.setEntry("Subtype", PDFObject::createName("Image"));
    dictionary.setEntry("Width", PDFObject::createInteger(size.width()));
    dictionary.setEntry("Height", PDFObject::createInteger(size.height()));
    dictionary.setEntry("ColorSpace", PDFObject::createName("DeviceGray"));
    dictionary.setEntry("BitsPerComponent", PDFObject::createInteger(1));
    dictionary.setEntry("Filter", PDFObject::createName("JBIG2Decode"));
    dictionary.setEntry("Length", PDFObject::createInteger(data.size()));
    return PDFStream(std::move(dictionary), QByteArray(data));
}

// jbig2dec's reading of the embedded stream, as a PBM image.
QImage jbig2decImage(const QString& folder, const QByteArray& data)
{
    const QString input = folder + QStringLiteral("/stream.jb2");
    const QString output = folder + QStringLiteral("/stream.pbm");
    QFile::remove(output);
    if (!tarntest::writeFile(input, data))
        return QImage();
    const tarntest::ProcessResult result = tarntest::runProcess(
        QStringLiteral("jbig2dec"), { QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-t"), QStringLiteral("pbm"), QStringLiteral("-o"), output, input });
    return result.exitCode == 0 ? QImage(output, "PBM") : QImage();
}

}   // namespace

class TestJBIG2Encoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void typicalPredictionShortensRepeatedRows();
    void packedRowsIgnoreBitsPastTheWidth();
    void writtenDocumentChecksAndDraws();

private:
    QString m_dir;
};

void TestJBIG2Encoder::initTestCase()
{
    m_dir = tarntest::makeScratchDir(QStringLiteral("jbig2encoder"));
    QVERIFY(!m_dir.isEmpty());
}

void TestJBIG2Encoder::roundTrip_data()
{
    QTest::addColumn<QImage>("image");

    const QImage text = textLike(613, 301);
    QImage stripes = blank(64, 64, 255);
    for (int y = 0; y < 64; y += 2)
        std::fill_n(stripes.scanLine(y), 64, uchar(0));
    QImage checker = blank(33, 17, 255);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 33; ++x)
            checker.scanLine(y)[x] = (x + y) % 2 ? 0 : 255;

    const struct
    {
        const char* name;
        QImage image;
    } cases[] = {
        { "empty", blank(200, 100, 255) },
        { "full", blank(200, 100, 0) },
        { "1x1 white", blank(1, 1, 255) },
        { "1x1 black", blank(1, 1, 0) },
        { "noise, half black", noise(257, 129, 7, 50) },
        { "noise, sparse", noise(1000, 300, 11, 2) },
        { "noise, rows in pairs", pairedNoise(1024, 600) },
        { "prediction's own context", predictionContextPattern(800, 400) },
        { "text-like, width 613", text },
        { "width 13", text.copy(100, 20, 13, 200) },
        { "width 7", noise(7, 50, 3, 30) },
        { "alternate rows", stripes },
        { "checker board, odd size", checker },
        { "very tall", veryTall() },
    };
    for (const auto& entry : cases)
    {
        QTest::addRow("%s, prediction", entry.name) << entry.image;
        QTest::addRow("%s, no prediction", entry.name) << entry.image;
    }
}

void TestJBIG2Encoder::roundTrip()
{
    QFETCH(QImage, image);
    const bool typicalPrediction = !QByteArray(QTest::currentDataTag()).endsWith("no prediction");

    const QByteArray data = PDFJBIG2Encoder::encode(image, typicalPrediction);
    QVERIFY(!data.isEmpty());
    // The flag that tells the decoder about typical prediction.
    QCOMPARE(bool(data[11 + 19 + 11 + 17] & 0x08), typicalPrediction);

    const PDFStream stream = imageStream(data, image.size());
    const QImage decoded = PDFImageDecoder::decode(&stream, nullptr);
    QCOMPARE(decoded.size(), image.size());
    QVERIFY(sameInk(decoded, image));

    if (tarntest::hasProgram(QStringLiteral("jbig2dec")))
    {
        const QImage fromJbig2dec = jbig2decImage(m_dir, data);
        QCOMPARE(fromJbig2dec.size(), image.size());
        QVERIFY(sameInk(fromJbig2dec, image));
    }
}

void TestJBIG2Encoder::typicalPredictionShortensRepeatedRows()
{
    // Rows repeat in runs: prediction codes each repeated row by one flag.
    QImage bars = blank(800, 600, 255);
    for (int y = 0; y < 600; ++y)
        if ((y / 40) % 2)
            for (int x = 0; x < 800; x += 9)
                bars.scanLine(y)[x] = 0;
    const QByteArray predicted = PDFJBIG2Encoder::encode(bars, true);
    const QByteArray plain = PDFJBIG2Encoder::encode(bars, false);
    QVERIFY2(predicted.size() < plain.size(), qPrintable(QStringLiteral("%1 vs %2").arg(predicted.size()).arg(plain.size())));

    // A white page is a few bytes whatever its size.
    QVERIFY(PDFJBIG2Encoder::encode(blank(2480, 3508, 255)).size() < 100);
}

void TestJBIG2Encoder::packedRowsIgnoreBitsPastTheWidth()
{
    // 10 pixels a row; the six bits after them are set and must not count.
    const uchar rows[] = { 0x80, 0x3F, 0x00, 0x3F, 0xFF, 0xFF };
    const QByteArray data = PDFJBIG2Encoder::encodePacked(rows, 10, 3, 2);
    const PDFStream stream = imageStream(data, QSize(10, 3));
    const QImage decoded = PDFImageDecoder::decode(&stream, nullptr);
    QImage expected = blank(10, 3, 255);
    expected.scanLine(0)[0] = 0;
    std::fill_n(expected.scanLine(2), 10, uchar(0));
    QVERIFY(sameInk(decoded, expected));

    QVERIFY(PDFJBIG2Encoder::encodePacked(rows, 10, 3, 1).isEmpty());
    QVERIFY(PDFJBIG2Encoder::encode(QImage()).isEmpty());
}

void TestJBIG2Encoder::writtenDocumentChecksAndDraws()
{
    const QImage text = textLike(600, 600);

    // One 600 x 600 image on a 144 pt page, once as JBIG2 and once as plain
    // samples (0 black): pdftoppm must draw both alike.
    QByteArray samples;
    for (int y = 0; y < text.height(); ++y)
    {
        QByteArray row((text.width() + 7) / 8, '\0');
        for (int x = 0; x < text.width(); ++x)
            if (text.constScanLine(y)[x] >= 128)
                row[x >> 3] = char(uchar(row[x >> 3]) | (0x80 >> (x & 7)));
        samples += row;
    }
    auto documentWith = [](const QByteArray& filterEntry, const QByteArray& data) {
        return tarntest::buildPdf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 144] /Contents 4 0 R /Resources << /XObject << /Im 5 0 R >> >> >>",
            tarntest::streamBody("", "q 144 0 0 144 0 0 cm /Im Do Q\n"),
            tarntest::streamBody("/Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceGray /BitsPerComponent 1" + filterEntry, data),
        });
    };
    const QString path = m_dir + QStringLiteral("/jbig2.pdf");
    const QString plainPath = m_dir + QStringLiteral("/plain.pdf");
    QVERIFY(tarntest::writeFile(path, documentWith(" /Filter /JBIG2Decode", PDFJBIG2Encoder::encode(text))));
    QVERIFY(tarntest::writeFile(plainPath, documentWith("", samples)));

    // Read by the engine and written again, the stream stays as it was.
    const PDFDocument document = tarntest::readDocumentFile(path);
    const QString rewritten = m_dir + QStringLiteral("/jbig2-rewritten.pdf");
    PDFDocumentWriter writer(nullptr);
    const PDFOperationResult result = writer.write(rewritten, &document, false);
    QVERIFY2(result, qPrintable(result.getErrorMessage()));
    QString output;
    QVERIFY2(tarntest::qpdfCheck(rewritten, &output), qPrintable(output));

    const QImage page = tarntest::renderPageWithPdftoppm(rewritten, 300);
    const QImage plainPage = tarntest::renderPageWithPdftoppm(plainPath, 300);
    QCOMPARE(page.size(), QSize(600, 600));
    QVERIFY(page == plainPage);
    // pdftoppm smooths the edges of images; mutool draws the pixels as they are.
    QVERIFY(inkCount(page) > inkCount(text) / 2);
    if (tarntest::hasProgram(QStringLiteral("mutool")))
    {
        const QString drawn = m_dir + QStringLiteral("/mutool.png");
        const tarntest::ProcessResult draw = tarntest::runProcess(
            QStringLiteral("mutool"), { QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-c"),
                                        QStringLiteral("gray"), QStringLiteral("-o"), drawn, rewritten, QStringLiteral("1") });
        QCOMPARE(draw.exitCode, 0);
        QVERIFY(sameInk(QImage(drawn), text));
    }
}

QTEST_MAIN(TestJBIG2Encoder)
#include "test_jbig2encoder.moc"
