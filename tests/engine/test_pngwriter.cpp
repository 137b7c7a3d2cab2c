// SPDX-License-Identifier: AGPL-3.0-or-later
// The PNG files page images are written as: read back, they are the image exactly.
#include "pdfdocumentreader.h"
#include "pdfpageimageexport.h"
#include "pdfrenderer.h"
#include "testutils.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

using namespace pdf;

namespace
{

// A device that takes the first bytes and then fails, as a full disk does.
class FailingDevice : public QIODevice
{
public:
    // Opens itself, so a test can hand it straight to the writer. The capacity is counted in
    // bytes, and 0 refuses even the first one.
    explicit FailingDevice(qint64 capacity) : m_capacity(capacity) { open(QIODevice::WriteOnly); }

protected:
    // Pure virtual in QIODevice, so it needs a body, though the device is open for writing only.
    qint64 readData(char*, qint64) override { return -1; }
    // Takes a block whole or not at all. With a capacity of 4000 and 3000 bytes written, a block
    // of 1500 would reach 4500, so it is refused and the count stays at 3000.
    qint64 writeData(const char*, qint64 length) override
    {
        if (m_written + length > m_capacity)
        {
            // failuresAreReported expects exactly this text back from the writer.
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        m_written += length;
        return length;
    }

private:
    qint64 m_capacity = 0;
    qint64 m_written = 0;
};

// Antialiased strokes on white, like lines of text: the common page, gray or in colour.
QImage paintedPage(QSize size, QColor ink)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(ink);
    // A row takes 14 pixels and a letter 7. On a 600 x 400 page that makes 28 rows of 85 ellipses,
    // the last one starting from 84 * 7 = 588.
    for (int line = 0; line < size.height() / 14; ++line)
    {
        for (int letter = 0; letter * 7 + 10 < size.width(); ++letter)
        {
            // The shift of 0.3 pixels per row puts the edges at different fractions of a pixel, so
            // antialiasing yields varied shades instead of one repeated row.
            painter.drawEllipse(QRectF(4 + letter * 7 + line * 0.3, 4 + line * 14, 4.6, 8.3));
        }
    }
    painter.drawEllipse(QRectF(size.width() * 0.5, size.height() * 0.3, size.width() * 0.4, size.height() * 0.3));
    return image;
}

// Alpha runs from 0 to 255 along the diagonal, so the premultiplied pixels cover clear, partly
// covered and opaque areas, and the writer has to turn them into straight alpha.
QImage translucent(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(255, 0, 0, 0));
    gradient.setColorAt(0.5, QColor(20, 200, 90, 128));
    gradient.setColorAt(1, QColor(0, 0, 255, 255));
    painter.fillRect(image.rect(), gradient);
    return image;
}

// The seed is fixed, so each run gets the same pixels and a failure can be repeated. All 32 bits
// are filled, alpha included; the final conversion adapts them to the format under test.
QImage noise(QSize size, QImage::Format format)
{
    QImage image(size, QImage::Format_ARGB32);
    quint32 seed = 12345;
    for (int y = 0; y < size.height(); ++y)
    {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
        {
            // Unsigned arithmetic wraps at 2^32, which the generator relies on. The first value is
            // 0x05391C44: alpha 5, red 57, green 28, blue 68.
            seed = seed * 1664525u + 1013904223u;
            line[x] = seed;
        }
    }
    return image.convertToFormat(format);
}

// The colour type byte of the PNG header.
int colorType(const QByteArray& png)
{
    // Before it stand the signature (8 bytes), chunk length (4), chunk type (4), width (4), height
    // (4) and bit depth (1), 25 bytes together. Shorter data gives -1, which matches no expected
    // type.
    return png.size() > 25 ? int(uchar(png[25])) : -1;
}

// A failed write becomes an empty array with the reason logged, so callers test for emptiness
// before they decode.
QByteArray writePng(const QImage& image, int level)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    if (!PDFPngWriter::write(image, &buffer, level, &error))
    {
        qWarning() << error;
        return QByteArray();
    }
    return buffer.data();
}

// The check macros return from this helper only, not from the test that called it. Both callers
// therefore use it as their last step.
void compareExactly(const QImage& written, const QImage& source)
{
    // Has to come first: the loop below reads rows of both images using the height and width of
    // one.
    QCOMPARE(written.size(), source.size());
    // Straight alpha on both sides: what PNG holds.
    const QImage expected = source.convertToFormat(QImage::Format_ARGB32);
    const QImage actual = written.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < expected.height(); ++y)
    {
        if (std::memcmp(expected.constScanLine(y), actual.constScanLine(y), size_t(expected.width()) * 4) != 0)
        {
            QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(y)));
        }
    }
}

}   // namespace

// Each slot ending in _data supplies the rows for the slot of the same name. Encoding goes through
// writePng, and decoding through Qt's own PNG reader, so the writer is not judged by its own code.
class TestPngWriter : public QObject
{
    Q_OBJECT

private slots:
    void readsBackExactly_data();
    void readsBackExactly();
    void renderedPageReadsBackExactly();
    void levelForCompression_data();
    void levelForCompression();
    void failuresAreReported();
};

void TestPngWriter::readsBackExactly_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("level");
    // PNG colour types: 0 gray, 2 RGB, 6 RGBA.
    QTest::addColumn<int>("expectedColorType");

    const QSize page(600, 400);
    // The image is stored as 32-bit ARGB, yet type 0 is expected: black ink on white leaves red,
    // green and blue equal and alpha full. The type depends on the pixels, not just on the image
    // format.
    QTest::newRow("gray text page") << paintedPage(page, Qt::black) << 6 << 0;
    QTest::newRow("colour text page") << paintedPage(page, QColor(180, 20, 60)) << 6 << 2;
    QTest::newRow("colour page, stored") << paintedPage(page, QColor(180, 20, 60)) << 0 << 2;
    QTest::newRow("colour page, level 9") << paintedPage(page, QColor(20, 20, 200)) << 9 << 2;
    // Odd width and height, and real transparency, so the alpha channel must be kept.
    QTest::newRow("translucent premultiplied") << translucent(QSize(257, 131)) << 6 << 6;
    QTest::newRow("noise RGB32") << noise(QSize(97, 61), QImage::Format_RGB32) << 6 << 2;
    QTest::newRow("noise ARGB32") << noise(QSize(97, 61), QImage::Format_ARGB32) << 6 << 6;
    QTest::newRow("noise RGB888") << noise(QSize(33, 17), QImage::Format_RGB888) << 6 << 2;
    QTest::newRow("grayscale8") << noise(QSize(50, 40), QImage::Format_Grayscale8) << 6 << 0;
    QTest::newRow("mono") << paintedPage(page, Qt::black).convertToFormat(QImage::Format_Mono) << 6 << 0;
    // The single pixel is (57, 28, 68), which is not gray, so even this smallest image needs type
    // 2.
    QTest::newRow("one pixel") << noise(QSize(1, 1), QImage::Format_RGB32) << 6 << 2;
    QTest::newRow("one row") << noise(QSize(3000, 1), QImage::Format_ARGB32_Premultiplied) << 6 << 6;
}

void TestPngWriter::readsBackExactly()
{
    QFETCH(QImage, image);
    QFETCH(int, level);
    QFETCH(int, expectedColorType);

    const QByteArray png = writePng(image, level);
    QVERIFY(!png.isEmpty());
    QCOMPARE(colorType(png), expectedColorType);
    // Naming the format keeps Qt from trying other decoders.
    const QImage read = QImage::fromData(png, "png");
    QVERIFY(!read.isNull());
    compareExactly(read, image);
}

void TestPngWriter::renderedPageReadsBackExactly()
{
    // Text, a colour fill and a translucent one, as the renderer draws them.
    const QByteArray content = "0.9 0.2 0.1 rg 20 20 120 60 re f /G gs 0 0 1 rg 80 40 120 60 re f "
                               "BT /F1 18 Tf 0 g 20 150 Td (Pages as pictures) Tj ET";
    // The bodies become objects 1 to 6 in list order, and references such as 4 0 R depend on that
    // order. The half-transparent blue box overlaps the red one from (80, 40) to (140, 80), which
    // gives blended colours.
    const QByteArray pdf = tarntest::buildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 240 200] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> /ExtGState << /G 6 0 R >> >> >>",
        tarntest::streamBody("", content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /ExtGState /ca 0.5 /BM /Multiply >>",
    });
    // The callback declines any password question; this document is not encrypted.
    PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    const PDFDocument document = reader.readFromBuffer(pdf);
    QVERIFY(reader.isSuccessfull());
    PDFRenderer renderer(&document, nullptr, nullptr, nullptr, PDFRenderer::getDefaultFeatures(), PDFMeshQualitySettings());
    QList<PDFRenderError> errors;
    // The size keeps the page's proportions: 500 / 240 * 200 is 416.7, rounded to 417.
    const QImage rendered = renderer.renderToImage(0, QSize(500, 417), &errors);
    QVERIFY(!rendered.isNull());

    const QByteArray png = writePng(rendered, PDFPngWriter::DEFAULT_LEVEL);
    QVERIFY(!png.isEmpty());
    // If decoding failed, the null image would already differ in size.
    compareExactly(QImage::fromData(png, "png"), rendered);
}

void TestPngWriter::levelForCompression_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("level");
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("middle") << 50 << PDFPngWriter::DEFAULT_LEVEL;
    QTest::newRow("most") << 100 << 9;
    QTest::newRow("box maximum") << 99 << 9;
    // Values outside 0 to 100 are clamped, so -5 acts as 0 and 400 as 100.
    QTest::newRow("below range") << -5 << 0;
    QTest::newRow("above range") << 400 << 9;
    QTest::newRow("quarter") << 25 << 3;
}

void TestPngWriter::levelForCompression()
{
    QFETCH(int, compression);
    QFETCH(int, level);
    QCOMPARE(PDFPngWriter::levelForCompression(compression), level);
}

void TestPngWriter::failuresAreReported()
{
    // Noise hardly compresses. The raw pixels take 300 * 300 * 3 = 270000 bytes, so the output
    // runs far past the 4000 bytes the first device accepts.
    const QImage image = noise(QSize(300, 300), QImage::Format_RGB32);
    QString error;

    // The device fails in the middle of the pixel data.
    FailingDevice full(4000);
    QVERIFY(!PDFPngWriter::write(image, &full, 6, &error));
    // The device's own message must reach the caller unchanged.
    QCOMPARE(error, QStringLiteral("No space left on device"));

    FailingDevice nothing(0);
    QVERIFY(!PDFPngWriter::write(image, &nothing, 6, &error));
    QVERIFY(!error.isEmpty());

    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    // Emptied first, so that text found afterwards comes from this call.
    error.clear();
    QVERIFY(!PDFPngWriter::write(image, &readOnly, 6, &error));
    QVERIFY(!error.isEmpty());

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    error.clear();
    QVERIFY(!PDFPngWriter::write(QImage(), &buffer, 6, &error));
    QVERIFY(!error.isEmpty());
    // A null image has to be refused before anything, even the PNG signature, is written.
    QVERIFY(buffer.data().isEmpty());
}

QTEST_GUILESS_MAIN(TestPngWriter)
#include "test_pngwriter.moc"
