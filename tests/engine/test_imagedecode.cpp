// SPDX-License-Identifier: AGPL-3.0-or-later
// Image XObjects decoded to QImage (through MuPDF) from hand-made streams.
#include "pdfdocument.h"
#include "pdfimagedecode.h"
#include "testutils.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtGui/QImageWriter>
#include <QtTest/QtTest>

using namespace pdf;

namespace
{

PDFObject name(const char* value)
{
    return PDFObject::createName(value);
}

PDFObject integer(PDFInteger value)
{
    return PDFObject::createInteger(value);
}

// Builds an uncompressed image XObject unless the caller names a filter in extra; the data is
// stored as given, so it must already be encoded to match. The entries of extra are set after the
// standard ones, which lets a test add a filter, a soft mask or the ImageMask flag.
PDFStream imageStream(int width, int height, PDFObject colorSpace, int bits, QByteArray data,
                      std::initializer_list<std::pair<const char*, PDFObject>> extra = {})
{
    PDFDictionary dictionary;
    dictionary.setEntry("Type", name("XObject"));
    dictionary.setEntry("Subtype", name("Image"));
    dictionary.setEntry("Width", integer(width));
    dictionary.setEntry("Height", integer(height));
    // A null colour space leaves the key out altogether, which stencilMask() needs: an image mask
    // has no ColorSpace entry.
    if (!colorSpace.isNull())
    {
        dictionary.setEntry("ColorSpace", colorSpace);
    }
    dictionary.setEntry("BitsPerComponent", integer(bits));
    for (const auto& [key, value] : extra)
    {
        dictionary.setEntry(PDFInplaceOrMemoryString(key), value);
    }
    // The size has to be read here, before the data is moved into the stream on the next line.
    dictionary.setEntry("Length", integer(data.size()));
    return PDFStream(std::move(dictionary), std::move(data));
}

// The samples go to python3 and back through two files in a scratch directory. If the process
// fails the result is an empty array, which colours() would then wrap as the Flate data, so the
// row fails there and is not skipped.
QByteArray zlibCompress(const QByteArray& data)
{
    const QString dir = tarntest::makeScratchDir(QStringLiteral("image-py"));
    tarntest::writeFile(dir + QStringLiteral("/in"), data);
    const auto result = tarntest::runProcess(QStringLiteral("python3"),
                                             { QStringLiteral("-c"),
                                               QStringLiteral("import sys,zlib; open(sys.argv[2],'wb').write(zlib.compress(open(sys.argv[1],'rb').read()))"),
                                               dir + QStringLiteral("/in"), dir + QStringLiteral("/out") });
    return result.exitCode == 0 ? tarntest::readFile(dir + QStringLiteral("/out")) : QByteArray();
}

// Compares red, green and blue one by one and ignores alpha. The limit is inclusive: with a
// tolerance of 12, 200 against 212 passes and 200 against 213 does not.
bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

}   // namespace

// QtTest runs each private slot as a test. A slot whose name ends in _data runs first and fills
// the table from which its partner fetches one row per run, so the column names and types must
// agree in both.
class TestImageDecode : public QObject
{
    Q_OBJECT

private slots:
    void colours_data();
    void colours();
    void jpeg();
    void softMask();
    void stencilMask();
    void badImages_data();
    void badImages();
    void jbig2_data();
    void jbig2();
};

void TestImageDecode::colours_data()
{
    QTest::addColumn<PDFObject>("colorSpace");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QByteArray>("samples");
    QTest::addColumn<bool>("flate");
    QTest::addColumn<QList<QRgb>>("expected");
    QTest::addColumn<int>("format");

    // Pixels are listed left to right, then top to bottom, the order in which colours() walks the
    // image.
    const QList<QRgb> rgbPixels{ qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255) };
    QTest::newRow("rgb") << name("DeviceRGB") << 8 << QByteArray::fromHex("ff000000ff000000ffffffff") << false << rgbPixels << int(QImage::Format_RGB888);
    QTest::newRow("rgb flate") << name("DeviceRGB") << 8 << QByteArray::fromHex("ff000000ff000000ffffffff") << true << rgbPixels
                               << int(QImage::Format_RGB888);
    QTest::newRow("gray") << name("DeviceGray") << 8 << QByteArray::fromHex("004080ff") << false
                          << QList<QRgb>{ qRgb(0, 0, 0), qRgb(64, 64, 64), qRgb(128, 128, 128), qRgb(255, 255, 255) } << int(QImage::Format_Grayscale8);
    // Each row starts on a new byte, so two rows of two pixels take two bytes. 0xa0 begins with
    // the bits 1 0, white then black; 0x40 begins with 0 1, black then white.
    QTest::newRow("gray 1 bit") << name("DeviceGray") << 1 << QByteArray::fromHex("a040") << false
                                << QList<QRgb>{ qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(255, 255, 255) } << int(QImage::Format_Grayscale8);
    // Four bytes per pixel in the order C, M, Y, K: no ink, full black, full cyan, full magenta.
    // The expected values are not pure colours because they stand for printed inks.
    QTest::newRow("cmyk") << name("DeviceCMYK") << 8 << QByteArray::fromHex("00000000" "000000ff" "ff000000" "00ff0000") << false
                          << QList<QRgb>{ qRgb(255, 255, 255), qRgb(20, 20, 20), qRgb(0, 215, 247), qRgb(246, 0, 198) } << int(QImage::Format_RGB888);
    // The 3 is the highest index and not the number of entries, so the palette string holds four
    // RGB triples, 12 bytes.
    const PDFObject indexed = PDFObject::createArray(
        PDFArray({ name("Indexed"), name("DeviceRGB"), integer(3), PDFObject::createString(QByteArray::fromHex("ff0000" "00ff00" "0000ff" "ffff00")) }));
    // 0x1b is 00 01 10 11 in binary, so one byte uses each palette entry once. colours() cuts off
    // the second byte, as a row of four 2-bit pixels needs just one.
    QTest::newRow("indexed 2 bit") << indexed << 2 << QByteArray::fromHex("1b00") << false
                                   << QList<QRgb>{ qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0) } << int(QImage::Format_RGB888);
}

void TestImageDecode::colours()
{
    QFETCH(PDFObject, colorSpace);
    QFETCH(int, bits);
    QFETCH(QByteArray, samples);
    QFETCH(bool, flate);
    QFETCH(QList<QRgb>, expected);
    QFETCH(int, format);

    // 2 x 2 pixels (rows of fewer than 8 bits padded to a byte); the indexed
    // image is one row of 4 pixels: 00 01 10 11.
    const PDFStream stream = bits == 2 ? imageStream(4, 1, colorSpace, bits, samples.left(1))
                             : flate   ? imageStream(2, 2, colorSpace, bits, zlibCompress(samples), { { "Filter", name("FlateDecode") } })
                                       : imageStream(2, 2, colorSpace, bits, samples);
    // Stays empty: none of these images refers to another object.
    PDFObjectStorage storage;
    const QImage image = PDFImageDecoder::decode(&stream, &storage);
    // The format is part of the contract checked here: grey stays one byte per pixel even from
    // 1-bit samples, while CMYK and indexed images come out as RGB.
    QCOMPARE(int(image.format()), format);
    QCOMPARE(image.width() * image.height(), 4);
    for (int i = 0; i < 4; ++i)
    {
        // Maps the running index to a position in either shape. Index 3 is (1, 1) in the 2 x 2
        // image and (3, 0) in the row of four.
        const int x = image.width() == 4 ? i : i % 2;
        const int y = image.width() == 4 ? 0 : i / 2;
        const QRgb pixel = image.pixel(x, y);
        // CMYK is converted with or without a colour profile: only roughly known.
        const int tolerance = QByteArray(QTest::currentDataTag()) == "cmyk" ? 60 : 1;
        QVERIFY2(near(pixel, expected[i], tolerance), qPrintable(QStringLiteral("pixel %1: %2").arg(i).arg(pixel, 8, 16)));
    }
}

void TestImageDecode::jpeg()
{
    QImage source(16, 8, QImage::Format_RGB888);
    // A single flat colour keeps the JPEG loss small, so a tolerance of 12 per channel is enough
    // below.
    source.fill(QColor(200, 30, 60));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, "JPEG").write(source))
    {
        QSKIP("no JPEG writer available to build the fixture");
    }
    const PDFStream stream = imageStream(16, 8, name("DeviceRGB"), 8, jpeg, { { "Filter", name("DCTDecode") } });
    const QImage image = PDFImageDecoder::decode(&stream, nullptr);
    QCOMPARE(image.size(), QSize(16, 8));
    QVERIFY(near(image.pixel(8, 4), qRgb(200, 30, 60), 12));

    // The same JPEG behind ASCIIHex: image filters after others are decoded as well.
    const PDFStream hexStream = imageStream(16, 8, name("DeviceRGB"), 8, jpeg.toHex() + '>',
                                            { { "Filter", PDFObject::createArray(PDFArray({ name("AHx"), name("DCT") })) } });
    // Filters are undone in array order: the hex digits up to the closing '>' become bytes again,
    // then the JPEG is decoded. The array uses the short names AHx and DCT, so those must be
    // understood too.
    QVERIFY(near(PDFImageDecoder::decode(&hexStream, nullptr).pixel(3, 3), qRgb(200, 30, 60), 12));
}

void TestImageDecode::softMask()
{
    // The soft mask is an indirect object of the storage, as in files.
    PDFObjectStorage::PDFObjects objects;
    // An empty entry takes place 0, so that the mask appended next is object 1, the number the
    // SMask reference below uses.
    objects.append(PDFObjectStorage::Entry());
    objects.append(PDFObjectStorage::Entry{ 0, PDFObject::createStream(imageStream(2, 1, name("DeviceGray"), 8, QByteArray::fromHex("ff40"))) });
    PDFObjectStorage storage(objects, PDFObject(), {});
    const PDFStream stream = imageStream(2, 1, name("DeviceRGB"), 8, QByteArray::fromHex("ff0000" "00ff00"),
                                         { { "SMask", PDFObject::createReference(PDFObjectReference(1, 0)) } });

    // Without the third argument the mask is left out and the image keeps a format without alpha.
    const QImage plain = PDFImageDecoder::decode(&stream, &storage);
    QCOMPARE(plain.format(), QImage::Format_RGB888);
    // With true, the mask samples become the alpha of the pixels at the same place: 0xff gives 255
    // and 0x40 gives 64.
    const QImage masked = PDFImageDecoder::decode(&stream, &storage, true);
    QVERIFY(masked.hasAlphaChannel());
    QCOMPARE(qAlpha(masked.pixel(0, 0)), 255);
    QVERIFY(std::abs(qAlpha(masked.pixel(1, 0)) - 64) <= 1);
    QVERIFY(near(masked.pixel(0, 0), qRgb(255, 0, 0), 1));
}

void TestImageDecode::stencilMask()
{
    // Sample 0 paints by default: the four right-hand pixels are painted.
    const PDFStream stream = imageStream(8, 1, PDFObject(), 1, QByteArray::fromHex("f0"), { { "ImageMask", PDFObject::createBool(true) } });
    // 0xf0 is 1111 0000, so the four samples on the left are 1 and stay unpainted. The decoder
    // returns painted pixels as black and the others as white, hence 255 at x = 0 and 0 at x = 7.
    const QImage image = PDFImageDecoder::decode(&stream, nullptr);
    QCOMPARE(image.size(), QSize(8, 1));
    QCOMPARE(qGray(image.pixel(0, 0)), 255);
    QCOMPARE(qGray(image.pixel(7, 0)), 0);
}

void TestImageDecode::badImages_data()
{
    QTest::addColumn<PDFStream>("stream");
    // When true, decoding has to throw. When false, both an image and an exception are accepted,
    // as long as the image is not null and the exception has a message.
    QTest::addColumn<bool>("mustFail");
    QTest::newRow("zero width") << imageStream(0, 2, name("DeviceGray"), 8, QByteArray(4, 'a')) << true;
    QTest::newRow("no size") << PDFStream(PDFDictionary(), QByteArray(4, 'a')) << true;
    // The pixels would need 3,000,000,000,000 bytes and their count does not fit in 32 bits, so
    // the image has to be refused from its declared size, before any buffer of that size is
    // requested.
    QTest::newRow("absurd size") << imageStream(1000000, 1000000, name("DeviceRGB"), 8, QByteArray(4, 'a')) << true;
    QTest::newRow("garbage jpeg") << imageStream(16, 16, name("DeviceRGB"), 8, QByteArray("not a jpeg at all"), { { "Filter", name("DCTDecode") } })
                                  << true;
    QTest::newRow("garbage jpx") << imageStream(16, 16, name("DeviceRGB"), 8, QByteArray("not a jpx"), { { "Filter", name("JPXDecode") } }) << true;
    // 12 bytes are exactly 2 x 2 pixels of three components, so a length check cannot be what
    // rejects this one.
    QTest::newRow("unknown colour space") << imageStream(2, 2, name("Bogus"), 8, QByteArray(12, 'a')) << true;
    // Short data may be padded by the decoder; it must not crash either way.
    QTest::newRow("short data") << imageStream(64, 64, name("DeviceRGB"), 8, QByteArray(10, 'a')) << false;
    QTest::newRow("garbage flate") << imageStream(8, 8, name("DeviceGray"), 8, QByteArray("xxxxxxxx"), { { "Filter", name("FlateDecode") } }) << false;
}

void TestImageDecode::badImages()
{
    QFETCH(PDFStream, stream);
    QFETCH(bool, mustFail);
    QElapsedTimer timer;
    timer.start();
    try
    {
        const QImage image = PDFImageDecoder::decode(&stream, nullptr);
        // Reached when nothing was thrown, which is already the failure for a row that must fail.
        QVERIFY2(!mustFail, "decoded an image that cannot be decoded");
        QVERIFY(!image.isNull());
    }
    catch (const PDFException& exception)
    {
        QVERIFY(!exception.getMessage().isEmpty());
    }
    // The limit counts for both outcomes: a refusal that comes after long work fails the test too.
    QVERIFY(timer.elapsed() < 10000);
}

namespace
{

// One JBIG2 segment as PDF embeds it: number, type, no referred-to segments, page 1.
QByteArray jbig2Segment(quint32 number, quint8 type, const QByteArray& data)
{
    QByteArray segment;
    // Writes the most significant byte first, as JBIG2 numbers are stored: 258 becomes 00 00 01
    // 02.
    auto append32 = [&segment](quint32 value) {
        for (int shift = 24; shift >= 0; shift -= 8)
        {
            segment.append(char((value >> shift) & 0xFF));
        }
    };
    append32(number);
    // The type shares this byte with flag bits. The types used here are below 64 and leave those
    // flags clear, which is why the page number that follows takes one byte and not four.
    segment.append(char(type));
    segment.append(char(0x00));
    segment.append(char(0x01));
    append32(quint32(data.size()));
    return segment + data;
}

QByteArray jbig2Page(quint32 width, quint32 height)
{
    // Padding to eight hex digits gives four bytes, high byte first: 100000 is 186a0, which
    // becomes 000186a0.
    const QByteArray size = QByteArray::fromHex(QByteArray::number(width, 16).rightJustified(8, '0') + QByteArray::number(height, 16).rightJustified(8, '0'));
    // Type 48 is the page information segment. After the two sizes come eight zero bytes for an
    // unknown resolution and three for the flags and striping, 19 bytes in all.
    return jbig2Segment(0, 48, size + QByteArray(8, 0) + QByteArray::fromHex("000000"));
}

// Eight white rows of eight pixels, coded with MMR (one vertical-0 code per row and the end-of-block code).
QByteArray jbig2WhiteRegion()
{
    // Type 39 is a generic region. Its data gives width 8, height 8 and position 0, 0, then a
    // combination byte and the flag that selects MMR. In ff each of the eight 1 bits is the code
    // of one row, and 001001 ends the block.
    return jbig2Segment(1, 39, QByteArray::fromHex("00000008" "00000008" "00000000" "00000000" "00" "01" "ff001001"));
}

// A symbol dictionary of a few bytes that claims 94,052 new symbols: jbig2dec
// spent seconds on it before it was refused.
const QByteArray MANY_SYMBOLS = QByteArray::fromHex("003b0000" "00" "00" "00" "0000116c" "0100" "00011401" "1b001414" "61007400" "00016f64" "02b4");

}   // namespace

void TestImageDecode::jbig2_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("globals");
    QTest::addColumn<bool>("mustFail");
    // Segment numbers rise from 0 to 2 in stream order, and type 49 closes the page. The rows
    // below reuse this valid page, so what is put in front of it is the sole reason to fail.
    const QByteArray white = jbig2Page(8, 8) + jbig2WhiteRegion() + jbig2Segment(2, 49, {});
    QTest::newRow("mmr generic region") << white << QByteArray() << false;
    QTest::newRow("symbols claimed in the data") << MANY_SYMBOLS + white << QByteArray() << true;
    // The same dictionary as in the row above, now in the shared stream, so the limit has to hold
    // on both ways into the decoder.
    QTest::newRow("symbols claimed in the globals") << white << MANY_SYMBOLS << true;
    // Found by fuzzing: no new symbols, 184 million exported; jbig2dec allocated the list.
    QTest::newRow("symbols exported that no dictionary holds")
        << QByteArray::fromHex("00000000" "00" "00" "f0" "00000013" "0000" "08000000f6080000" "0b000000" "00000000" "000107") + white << QByteArray() << true;
    // At one bit per pixel this page would take 1.25 GB, although the image dictionary in jbig2()
    // says 8 x 8. The size inside the data has to be checked as well.
    QTest::newRow("page larger than any image") << jbig2Page(100000, 100000) + jbig2WhiteRegion() << QByteArray() << true;
}

void TestImageDecode::jbig2()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, globals);
    QFETCH(bool, mustFail);
    PDFObjectStorage storage;
    PDFDictionary parameters;
    if (!globals.isEmpty())
    {
        PDFDictionary globalsDictionary;
        globalsDictionary.setEntry("Length", integer(globals.size()));
        // The globals are an indirect stream, reached through a reference in DecodeParms. The
        // reference is valid in this storage alone, so the same storage must be passed to
        // decode().
        const PDFObjectReference reference = storage.addObject(PDFObject::createStream(PDFStream(std::move(globalsDictionary), globals)));
        parameters.setEntry("JBIG2Globals", PDFObject::createReference(reference));
    }
    const PDFStream stream = imageStream(8, 8, name("DeviceGray"), 1, data,
                                         { { "Filter", name("JBIG2Decode") }, { "DecodeParms", PDFObject::createDictionary(std::move(parameters)) } });
    QElapsedTimer timer;
    timer.start();
    try
    {
        const QImage image = PDFImageDecoder::decode(&stream, &storage);
        QVERIFY2(!mustFail, "decoded JBIG2 data that claims more than it holds");
        QCOMPARE(image.size(), QSize(8, 8));
        // JBIG2's 0 is white; DeviceGray shows it white without a /Decode.
        QCOMPARE(qGray(image.pixel(0, 0)), 255);
        QCOMPARE(qGray(image.pixel(7, 7)), 255);
    }
    catch (const PDFException& exception)
    {
        // Stricter than badImages(): a row that is meant to decode may not throw.
        QVERIFY2(mustFail, qPrintable(exception.getMessage()));
        // The message must name JBIG2, which shows that the refusal came from that decoding step
        // and not from some unrelated error.
        QVERIFY2(exception.getMessage().contains(QStringLiteral("JBIG2")), qPrintable(exception.getMessage()));
    }
    // A refusal must also be quick. The bad rows are small inputs that claim a lot of work, so two
    // seconds are plenty when the claim is checked first.
    QVERIFY(timer.elapsed() < 2000);
}

// Runs with a QCoreApplication, so no display is needed. The include after it brings in the
// meta-object code, which a Q_OBJECT class defined in a .cpp file requires.
QTEST_GUILESS_MAIN(TestImageDecode)
#include "test_imagedecode.moc"
