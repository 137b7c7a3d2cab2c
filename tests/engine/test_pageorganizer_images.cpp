// SPDX-License-Identifier: AGPL-3.0-or-later
// Pages made of picture files: page sizes of each mode, where the picture
// sits, JPEG files embedded unchanged, transparency, turned JPEGs and pictures
// that cannot be read. Every written document is checked with qpdf, and the
// images with pdfimages; pixels are checked on pages rendered by pdftoppm.
#include "pagefixtures.h"
#include "pdfpageoperations.h"
#include "pdfstreamfilters.h"
#include "pdftarnpageorganizer.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

#include <array>

using namespace pdf;
using namespace pagefixtures;

// Turns small picture files, made on the spot by the helpers below, into PDF pages with
// PDFTarnPageOrganizer and checks the outcome at several depths. A test writes a picture, reads it
// with readImageFile() into a list of ImageSource and passes that to createDocumentFromImages(),
// or lets createDocumentFromImageFiles() cover both steps. inspectPage() looks at the document in
// memory, while listImages() and renderPageWithPdftoppm() look at the written file. The picture
// helpers share one scratch folder, so pictures need distinct names. The metatype declared here
// lets a table column carry the page size mode.
Q_DECLARE_METATYPE(pdf::PDFTarnPageOrganizer::ImagePageSize)

namespace
{

using Organizer = PDFTarnPageOrganizer;

const QColor RED(255, 0, 0);
const QColor GRAY(128, 128, 128);
const QColor WHITE(255, 255, 255);

// 72 / 0.0254 is 2834.65, rounded to 2835, which is 72.009 dpi when turned back. Taken literally,
// 200 pixels would give 199.975 points and miss the 0.01 tolerance in pages(), so the table
// expects such a picture to count as 72 dpi.
constexpr int DOTS_PER_METER_72 = 2835;

// QImage keeps its resolution as whole dots per metre, so the value is rounded: 300 dpi becomes
// 11811 and 150 dpi becomes 5906.
int dotsPerMeter(int dpi)
{
    return qRound(dpi / 0.0254);
}

QString scratchFolder()
{
    // A static local: the folder is made on the first call and shared by later ones, so a second
    // picture of the same name and suffix overwrites the first.
    static const QString folder = tarntest::makeScratchDir(QStringLiteral("pictures"));
    return folder;
}

QString scratchPath(const QString& name)
{
    return QDir(scratchFolder()).filePath(name);
}

// A picture of one colour (or, for "alpha", red on the left half and fully
// transparent on the right) saved in the given kind of file.
QString makePicture(const QString& name, const QString& kind, QSize size, int dpi = 72)
{
    const bool gray = kind.endsWith(QStringLiteral("gray"));
    QImage image(size, kind == QStringLiteral("alpha") ? QImage::Format_ARGB32 : (gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32));
    image.fill(gray ? GRAY : RED);
    if (kind == QStringLiteral("alpha"))
    {
        // Clears the red fill from above, since the right half must have alpha 0. Painting then
        // covers the left half: columns 0 to 49 of a picture 100 wide.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.fillRect(QRect(0, 0, size.width() / 2, size.height()), RED);
    }
    // Converted after filling, so the file has an alpha channel in which each pixel is opaque.
    // transparency() uses it to see that such a channel leads to no soft mask.
    if (kind == QStringLiteral("opaque-alpha"))
    {
        image = image.convertToFormat(QImage::Format_ARGB32);
    }
    image.setDotsPerMeterX(dpi == 72 ? DOTS_PER_METER_72 : dotsPerMeter(dpi));
    image.setDotsPerMeterY(dpi == 72 ? DOTS_PER_METER_72 : dotsPerMeter(dpi));

    QByteArray format = "PNG";
    QString suffix = QStringLiteral("png");
    // The prefix covers "jpg", "jpg-gray" and "jpg-progressive". Kinds without a branch here, such
    // as "rgb" and "png-gray", stay PNG files.
    if (kind.startsWith(QStringLiteral("jpg")))
    {
        format = "JPG";
        suffix = QStringLiteral("jpg");
    }
    else if (kind == QStringLiteral("bmp"))
    {
        format = "BMP";
        suffix = QStringLiteral("bmp");
    }
    else if (kind == QStringLiteral("tiff"))
    {
        format = "TIFF";
        suffix = QStringLiteral("tif");
    }
    const QString path = scratchPath(name + QLatin1Char('.') + suffix);
    QImageWriter writer(path, format);
    if (kind == QStringLiteral("jpg-progressive"))
    {
        writer.setProgressiveScanWrite(true);
    }
    return writer.write(image) ? path : QString();
}

// A GIF of one colour written by hand (the image writer has no GIF support):
// 7-bit codes sent as whole bytes, with a clear code often enough that the
// code width never grows.
QString makeGif(const QString& name, QSize size, QColor color)
{
    QByteArray data = "GIF89a";
    // GIF stores its numbers with the low byte first.
    auto addUInt16 = [&data](int value) {
        data += char(value & 0xFF);
        data += char((value >> 8) & 0xFF);
    };
    addUInt16(size.width());
    addUInt16(size.height());
    // The top bit announces the table, and the low three bits hold 6, which means 2^(6+1) = 128
    // entries. The loop below must write exactly that many, or the reader would take picture data
    // for colours.
    data += char(0xF6);  // global colour table of 128 entries
    data += char(0);
    data += char(0);
    for (int i = 0; i < 128; ++i)
    {
        // The pixels all use index 0, so the wanted colour goes there and the other entries are
        // filler.
        const QColor entry = i == 0 ? color : QColor(0, 0, 0);
        data += char(entry.red());
        data += char(entry.green());
        data += char(entry.blue());
    }
    data += ',';
    addUInt16(0);
    addUInt16(0);
    addUInt16(size.width());
    addUInt16(size.height());
    data += char(0);
    data += char(7);  // minimum code size

    QByteArray codes;
    const int pixels = size.width() * size.height();
    for (int i = 0; i < pixels; ++i)
    {
        // Codes start at 7 + 1 = 8 bits, one byte each. After a clear, 100 pixel codes add at most
        // 99 table entries, 130 to 228. The width would grow to 9 bits at 256, so clearing every
        // 100 pixels keeps whole bytes valid.
        if (i % 100 == 0)
        {
            codes += char(0x80);  // clear
        }
        codes += char(0);
    }
    codes += char(0x81);  // end of information
    // The code stream is cut into blocks of at most 255 bytes, each led by its length; a zero
    // length ends it. A 50 x 40 picture has 2000 pixel codes, 20 clears and the end code, 2021
    // bytes: seven full blocks and one of 236.
    for (qsizetype offset = 0; offset < codes.size(); offset += 255)
    {
        const QByteArray block = codes.mid(offset, 255);
        data += char(block.size());
        data += block;
    }
    data += char(0);
    data += ';';

    const QString path = scratchPath(name + QStringLiteral(".gif"));
    return tarntest::writeFile(path, data) ? path : QString();
}

// The checksum PNG chunks carry, computed bit by bit with the reflected polynomial. The start
// value of all ones and the final complement belong to the definition; an empty IEND chunk gives
// 0xAE426082.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : data)
    {
        // The cast matters where char is signed: a byte above 0x7F would otherwise be
        // sign-extended and flip the upper bits of crc as well.
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit)
        {
            // Zero minus the low bit is all ones if the bit is set and zero if not, so the
            // polynomial is mixed in without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Highest byte first, as PNG wants its numbers: 100000 becomes 00 01 86 A0.
QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, 0);
    for (int i = 0; i < 4; ++i)
    {
        bytes[i] = char((value >> (24 - 8 * i)) & 0xFF);
    }
    return bytes;
}

// The length counts the body alone, while the checksum covers type and body. Mixing these up would
// make a reader reject the chunk before it looks at the content.
QByteArray pngChunk(const QByteArray& type, const QByteArray& body)
{
    return bigEndian32(quint32(body.size())) + type + body + bigEndian32(crc32(type + body));
}

// A PNG whose header claims the size; the image data is a single empty row.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    // The explicit lengths here and below are needed because the literals contain zero bytes,
    // where a plain C string would end. The header chunk gets a proper checksum, so the claimed
    // size is what a reader meets.
    const QByteArray header = bigEndian32(width) + bigEndian32(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", QByteArray::fromHex("789c030000000001")) +
           pngChunk("IEND", QByteArray());
}

// Noise compresses badly, so that half of the file is far from the whole picture.
QImage noise(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < size.height(); ++y)
    {
        for (int x = 0; x < size.width(); ++x)
        {
            // A linear congruential generator with a fixed seed, so the picture is the same on
            // each run. The product wraps modulo 2^32, which is well defined for unsigned numbers.
            state = state * 1103515245u + 12345u;
            image.setPixel(x, y, qRgb((state >> 16) & 0xFF, (state >> 8) & 0xFF, state & 0xFF));
        }
    }
    return image;
}

// The JPEG with an Exif segment stating the orientation (1..8) after its JFIF segment.
QByteArray withOrientation(const QByteArray& jpeg, int orientation)
{
    // A minimal big-endian TIFF block with one directory entry. The 16-bit orientation sits in the
    // first two bytes of the four-byte value field, hence the two zero bytes behind it; the last
    // four bytes say that no further directory follows.
    const QByteArray tiff = QByteArray("MM\x00\x2a\x00\x00\x00\x08", 8) + QByteArray("\x00\x01", 2) + QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8) +
                            QByteArray(1, 0) + QByteArray(1, char(orientation)) + QByteArray(2, 0) + QByteArray(4, 0);
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    // A JPEG segment length includes its own two bytes but not the marker. The payload is 6 + 26 =
    // 32 bytes, so 34 is stored.
    const int length = int(payload.size()) + 2;
    const QByteArray segment = QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + payload;
    // Bytes 4 and 5 hold the length of the first segment, counted from byte 4 itself. The usual
    // length of 16 makes the segment end at 20, where the new one goes.
    const int app0Length = (uchar(jpeg[4]) << 8) | uchar(jpeg[5]);
    const int insertAt = 4 + app0Length;
    return jpeg.left(insertAt) + segment + jpeg.mid(insertAt);
}

// What inspectPage() found on one page. The stream pointers are borrowed, not owned, so the tests
// keep the inspected document alive while they use them. Missing parts stay null or empty and fail
// the checks of the caller.
struct ImageInfo
{
    QSizeF pageSize;
    QList<double> matrix;       // the cm operands placing the image
    const PDFStream* image = nullptr;
    const PDFStream* softMask = nullptr;
};

// Follows the page to its content stream for the placement and to its resources for the picture.
// It relies on the picture being named Im0 and on the first cm operator being the one that places
// it.
ImageInfo inspectPage(const PDFDocument& document, size_t index)
{
    ImageInfo info;
    const PDFPage* page = document.getCatalog()->getPage(index);
    if (!page)
    {
        return info;
    }
    info.pageSize = page->getMediaBox().size();
    const PDFStream* contents = document.getObject(page->getContents()).getStream();
    if (contents)
    {
        const QByteArray text = PDFStreamFilterStorage::getDecodedStream(contents, &document.getStorage());
        // simplified() turns line breaks and runs of blanks into single blanks, so splitting at a
        // blank gives one token per operand.
        const QList<QByteArray> tokens = text.simplified().split(' ');
        const qsizetype cm = tokens.indexOf("cm");
        // The six operands stand before their operator: with cm as token 7 they are tokens 1 to 6.
        // If cm is missing, indexOf() gives -1 and the loop does not run, leaving the matrix
        // empty.
        for (qsizetype i = cm - 6; cm >= 6 && i < cm; ++i)
        {
            info.matrix << tokens[i].toDouble();
        }
    }
    const PDFDictionary* resources = document.getDictionaryFromObject(page->getResources());
    const PDFDictionary* xObjects = resources ? document.getDictionaryFromObject(resources->get("XObject")) : nullptr;
    info.image = xObjects ? document.getObject(xObjects->get("Im0")).getStream() : nullptr;
    if (info.image)
    {
        // Stays null for a picture without a soft mask, which pages() and transparency() rely on.
        info.softMask = document.getObject(info.image->getDictionary()->get("SMask")).getStream();
    }
    return info;
}

// Gives an empty array if the entry is missing or is not a name, for instance a colour space
// written as an array. The comparison in the test then fails with a readable difference.
QByteArray nameOf(const PDFStream* stream, const char* key)
{
    const PDFObject& object = stream->getDictionary()->get(key);
    return object.isName() ? object.getString() : QByteArray();
}

using tarntest::colorAt;
using tarntest::isNear;
using tarntest::ListedImage;
using tarntest::listImages;
using tarntest::renderPageWithPdftoppm;

// TIFF support in Qt comes from an optional plugin. Writer and reader are both asked, since
// makePicture() needs the one and readImageFile() the other.
bool tiffAvailable()
{
    return QImageWriter::supportedImageFormats().contains("tiff") && QImageReader::supportedImageFormats().contains("tiff");
}

// A TIFF file of several gray pages, one of each size, written by hand (the
// image writer writes one page a file): uncompressed, 8 bits, no resolution.
QString makeTiffPages(const QString& name, const QList<QSize>& sizes)
{
    QByteArray data("II*\0", 4);
    auto addUInt16 = [&data](quint16 value) { data.append(char(value & 0xFF)).append(char(value >> 8)); };
    auto addUInt32 = [&](quint32 value) {
        addUInt16(quint16(value & 0xFFFF));
        addUInt16(quint16(value >> 16));
    };
    auto setUInt32 = [&data](qsizetype position, quint32 value) {
        for (int i = 0; i < 4; ++i)
        {
            data[position + i] = char((value >> (8 * i)) & 0xFF);
        }
    };
    // Position of the field to patch next. With a first page of 40 x 30 the header ends at 8, the
    // 1200 pixels at 1208, and 1208 is written into the field at 4. That directory's own field
    // follows at 1318.
    qsizetype nextIfdField = data.size();
    addUInt32(0);
    for (const QSize& size : sizes)
    {
        const quint32 pixels = quint32(size.width() * size.height());
        const quint32 stripOffset = quint32(data.size());
        data.append(QByteArray(qsizetype(pixels), char(0x80)));
        // A TIFF directory has to start at an even offset, so an odd number of pixels needs one
        // byte of padding.
        if (data.size() % 2)
        {
            data.append('\0');
        }
        setUInt32(nextIfdField, quint32(data.size()));
        // Tag, type and value of the directory entries. TIFF wants them in ascending order of the
        // tag, so a new entry has to go in its sorted place. Type 3 is a 16-bit number, type 4 a
        // 32-bit one.
        const QList<std::array<quint32, 3>> entries{ { 256, 3, quint32(size.width()) }, { 257, 3, quint32(size.height()) }, { 258, 3, 8 },
                                                     { 259, 3, 1 },  { 262, 3, 1 }, { 273, 4, stripOffset }, { 277, 3, 1 },
                                                     { 278, 3, quint32(size.height()) }, { 279, 4, pixels } };
        addUInt16(quint16(entries.size()));
        for (const auto& [tag, type, value] : entries)
        {
            addUInt16(quint16(tag));
            addUInt16(quint16(type));
            addUInt32(1);
            if (type == 3)
            {
                // The value field is four bytes wide. A 16-bit value fills its first two bytes and
                // the rest is padded, which keeps an entry at 12 bytes.
                addUInt16(quint16(value));
                addUInt16(0);
            }
            else
            {
                addUInt32(value);
            }
        }
        // Taken before the 0 is appended, so it points at the field itself. The last page's field
        // is not patched, and its 0 ends the chain.
        nextIfdField = data.size();
        addUInt32(0);
    }
    const QString path = scratchPath(name + QStringLiteral(".tif"));
    return tarntest::writeFile(path, data) ? path : QString();
}

}   // namespace

class TestPageOrganizerImages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void pages_data();
    void pages();
    void jpegIsEmbeddedUnchanged_data();
    void jpegIsEmbeddedUnchanged();
    void adobeCmykJpeg();
    void turnedJpeg_data();
    void turnedJpeg();
    void transparency_data();
    void transparency();
    void unreadablePictures_data();
    void unreadablePictures();
    void unusableSources();
    void filesBecomePagesInOrder();
    void picturesInsertedIntoDocument();
    void tiffPagesBecomePages();
};

// The rendered pixels, the image lists and the page texts come from these programs. One missing
// program skips the whole class, because a skip in initTestCase() covers the remaining tests.
void TestPageOrganizerImages::initTestCase()
{
    for (const char* program : { "qpdf", "pdfimages", "pdftoppm", "pdftotext" })
    {
        if (!tarntest::hasProgram(QString::fromLatin1(program)))
        {
            QSKIP("qpdf and poppler-utils are needed");
        }
    }
}

// imageBox is in points with the origin at the lower left, as PDF counts. Except for the own-size
// mode, the picture is scaled to fit the page, keeps its aspect and is centred.
void TestPageOrganizerImages::pages_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<Organizer::ImagePageSize>("mode");
    QTest::addColumn<QSizeF>("customSize");
    QTest::addColumn<QSizeF>("pageSize");
    QTest::addColumn<QRectF>("imageBox");
    QTest::addColumn<QString>("color");     // as pdfimages names it
    QTest::addColumn<QString>("encoding");  // as pdfimages names it

    const QSizeF letter(612, 792);
    const QSizeF a4(595.28, 841.89);
    // A default QSizeF is invalid (-1 x -1) and stands for no custom size.
    const QSizeF none;

    QTest::newRow("png, own size") << "rgb" << QSize(200, 100) << 72 << Organizer::ImageSize << none << QSizeF(200, 100) << QRectF(0, 0, 200, 100) << "rgb"
                                   << "image";
    // Own size follows the stated resolution: 600 / 300 * 72 = 144 points wide and 300 / 300 * 72
    // = 72 high.
    QTest::newRow("png 300 dpi, own size") << "rgb" << QSize(600, 300) << 300 << Organizer::ImageSize << none << QSizeF(144, 72) << QRectF(0, 0, 144, 72)
                                           << "rgb" << "image";
    // The smaller of 612 / 300 = 2.04 and 792 / 150 = 5.28 decides, giving 612 x 306 with (792 -
    // 306) / 2 = 243 below. The 72 dpi row after it has the same box, so resolution plays no part
    // when the picture is fitted.
    QTest::newRow("png 150 dpi, letter") << "rgb" << QSize(300, 150) << 150 << Organizer::Letter << none << letter << QRectF(0, 243, 612, 306) << "rgb"
                                         << "image";
    QTest::newRow("png, letter") << "rgb" << QSize(200, 100) << 72 << Organizer::Letter << none << letter << QRectF(0, 243, 612, 306) << "rgb" << "image";
    QTest::newRow("png, a4") << "rgb" << QSize(200, 100) << 72 << Organizer::A4 << none << a4 << QRectF(0, 272.125, 595.28, 297.64) << "rgb" << "image";
    // Here the height limits the scale: the smaller of 800 / 100 and 400 / 200 is 2. The picture
    // becomes 200 x 400 with 300 points free on either side.
    QTest::newRow("tall png, landscape page") << "rgb" << QSize(100, 200) << 72 << Organizer::Custom << QSizeF(800, 400) << QSizeF(800, 400)
                                              << QRectF(300, 0, 200, 400) << "rgb" << "image";
    // Custom without a valid size falls back to the letter page.
    QTest::newRow("png, custom without size") << "rgb" << QSize(100, 100) << 72 << Organizer::Custom << none << letter << QRectF(0, 90, 612, 612) << "rgb"
                                              << "image";
    // Fitting also enlarges: 300 / 20 = 15 turns 10 x 20 pixels into 150 x 300 points.
    QTest::newRow("small png scaled up") << "rgb" << QSize(10, 20) << 72 << Organizer::Custom << QSizeF(300, 300) << QSizeF(300, 300)
                                         << QRectF(75, 0, 150, 300) << "rgb" << "image";
    QTest::newRow("gray png, own size") << "png-gray" << QSize(120, 80) << 72 << Organizer::ImageSize << none << QSizeF(120, 80) << QRectF(0, 0, 120, 80)
                                        << "gray" << "image";
    QTest::newRow("gray png, a4") << "png-gray" << QSize(120, 80) << 72 << Organizer::A4 << none << a4 << QRectF(0, 222.5183, 595.28, 396.8533) << "gray"
                                  << "image";
    QTest::newRow("jpeg, own size") << "jpg" << QSize(160, 120) << 72 << Organizer::ImageSize << none << QSizeF(160, 120) << QRectF(0, 0, 160, 120) << "rgb"
                                    << "jpeg";
    QTest::newRow("jpeg 144 dpi, own size") << "jpg" << QSize(288, 144) << 144 << Organizer::ImageSize << none << QSizeF(144, 72) << QRectF(0, 0, 144, 72)
                                            << "rgb" << "jpeg";
    QTest::newRow("jpeg, letter") << "jpg" << QSize(160, 120) << 72 << Organizer::Letter << none << letter << QRectF(0, 166.5, 612, 459) << "rgb" << "jpeg";
    QTest::newRow("gray jpeg, custom") << "jpg-gray" << QSize(100, 50) << 72 << Organizer::Custom << QSizeF(400, 400) << QSizeF(400, 400)
                                       << QRectF(0, 100, 400, 200) << "gray" << "jpeg";
    QTest::newRow("bmp, own size") << "bmp" << QSize(90, 60) << 72 << Organizer::ImageSize << none << QSizeF(90, 60) << QRectF(0, 0, 90, 60) << "rgb"
                                   << "image";
    QTest::newRow("bmp, letter") << "bmp" << QSize(90, 60) << 72 << Organizer::Letter << none << letter << QRectF(0, 192, 612, 408) << "rgb" << "image";
    // A GIF states no resolution: 72 dots per inch.
    QTest::newRow("gif, own size") << "gif" << QSize(50, 40) << 72 << Organizer::ImageSize << none << QSizeF(50, 40) << QRectF(0, 0, 50, 40) << "rgb"
                                   << "image";
    QTest::newRow("gif, a4") << "gif" << QSize(50, 40) << 72 << Organizer::A4 << none << a4 << QRectF(0, 182.833, 595.28, 476.224) << "rgb" << "image";
    QTest::newRow("tiff, own size") << "tiff" << QSize(80, 40) << 72 << Organizer::ImageSize << none << QSizeF(80, 40) << QRectF(0, 0, 80, 40) << "rgb"
                                    << "image";
    // Pages beyond 200 inches are not shown by viewers: the picture is scaled down.
    QTest::newRow("very wide png, own size") << "rgb" << QSize(20000, 10) << 72 << Organizer::ImageSize << none << QSizeF(14400, 7.2)
                                             << QRectF(0, 0, 14400, 7.2) << "rgb" << "image";
}

// Checks one row in three stages: the source read from the file, the page in memory, and the
// written file as pdfimages and pdftoppm see it.
void TestPageOrganizerImages::pages()
{
    QFETCH(QString, kind);
    QFETCH(QSize, pixels);
    QFETCH(int, dpi);
    QFETCH(Organizer::ImagePageSize, mode);
    QFETCH(QSizeF, customSize);
    QFETCH(QSizeF, pageSize);
    QFETCH(QRectF, imageBox);
    QFETCH(QString, color);
    QFETCH(QString, encoding);

    if (kind == QStringLiteral("tiff") && !tiffAvailable())
    {
        QSKIP("no TIFF support in the image reader");
    }
    // Makes a file name of the row name: "png 300 dpi, own size" becomes "png-300-dpi-own-size".
    // Row names have to stay distinct after this, or rows would share a file.
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
    const QString file = kind == QStringLiteral("gif") ? makeGif(name, pixels, RED) : makePicture(name, kind, pixels, dpi);
    QVERIFY(!file.isEmpty());

    std::vector<Organizer::ImageSource> images;
    const PDFOperationResult read = Organizer::readImageFile(file, &images);
    QVERIFY2(read, qPrintable(read.getErrorMessage()));
    QCOMPARE(images.size(), size_t(1));
    QCOMPARE(images.front().width, pixels.width());
    QCOMPARE(images.front().height, pixels.height());

    PDFDocument document;
    const PDFOperationResult created = Organizer::createDocumentFromImages(images, mode, &document, customSize);
    QVERIFY2(created, qPrintable(created.getErrorMessage()));
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(1));

    const ImageInfo info = inspectPage(document, 0);
    QVERIFY(std::abs(info.pageSize.width() - pageSize.width()) < 0.01);
    QVERIFY(std::abs(info.pageSize.height() - pageSize.height()) < 0.01);
    QCOMPARE(info.matrix.size(), 6);
    // A PDF picture fills the unit square, so the matrix scales it to width and height and then
    // shifts it to the lower left corner of the box. The zeros mean that it is neither turned nor
    // slanted.
    const QList<double> expectedMatrix = { imageBox.width(), 0, 0, imageBox.height(), imageBox.x(), imageBox.y() };
    for (int i = 0; i < 6; ++i)
    {
        QVERIFY2(std::abs(info.matrix[i] - expectedMatrix[i]) < 0.01,
                 qPrintable(QStringLiteral("cm operand %1: %2, expected %3").arg(i).arg(info.matrix[i]).arg(expectedMatrix[i])));
    }
    QVERIFY(info.image);
    QVERIFY(!info.softMask);

    const QString path = writeChecked(document, name);
    QVERIFY(!path.isEmpty());
    const QList<ListedImage> listed = listImages(path);
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.front().type, QStringLiteral("image"));
    QCOMPARE(listed.front().width, pixels.width());
    QCOMPARE(listed.front().height, pixels.height());
    QCOMPARE(listed.front().color, color);
    QCOMPARE(listed.front().encoding, encoding);

    // The picture's colour in its middle; white beside it where the page's
    // aspect differs from the picture's.
    if (pageSize.width() > 1000)
    {
        return;   // too large to render for a pixel check
    }
    const QImage rendered = renderPageWithPdftoppm(path, 20);
    QVERIFY(!rendered.isNull());
    const QColor expected = kind.endsWith(QStringLiteral("gray")) ? GRAY : RED;
    QVERIFY2(isNear(colorAt(rendered, 0.5, 0.5), expected), qPrintable(colorAt(rendered, 0.5, 0.5).name()));
    // The samples lie 2 % from the edge, at most 16.9 points in on the pages with such a margin. A
    // margin above 20 points therefore holds them, and the white must belong to the page.
    if (imageBox.y() > 20)
    {
        QVERIFY(isNear(colorAt(rendered, 0.5, 0.02), WHITE, 5));
        QVERIFY(isNear(colorAt(rendered, 0.5, 0.98), WHITE, 5));
    }
    if (imageBox.x() > 20)
    {
        QVERIFY(isNear(colorAt(rendered, 0.02, 0.5), WHITE, 5));
        QVERIFY(isNear(colorAt(rendered, 0.98, 0.5), WHITE, 5));
    }
}

void TestPageOrganizerImages::jpegIsEmbeddedUnchanged_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("colorSpace");

    QTest::newRow("rgb") << "jpg" << QByteArray("DeviceRGB");
    QTest::newRow("gray") << "jpg-gray" << QByteArray("DeviceGray");
    QTest::newRow("progressive") << "jpg-progressive" << QByteArray("DeviceRGB");
}

void TestPageOrganizerImages::jpegIsEmbeddedUnchanged()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, colorSpace);

    const QString file = makePicture(QStringLiteral("unchanged-") + kind, kind, QSize(64, 48));
    QVERIFY(!file.isEmpty());
    PDFDocument document;
    const PDFOperationResult created = Organizer::createDocumentFromImageFiles({ file }, Organizer::ImageSize, &document);
    QVERIFY2(created, qPrintable(created.getErrorMessage()));

    const ImageInfo info = inspectPage(document, 0);
    QVERIFY(info.image);
    // getContent() gives the stream as stored, before its filter, so equality with the file means
    // the JPEG was neither decoded nor compressed again.
    QCOMPARE(*info.image->getContent(), tarntest::readFile(file));
    QCOMPARE(nameOf(info.image, "Filter"), QByteArray("DCTDecode"));
    QCOMPARE(nameOf(info.image, "ColorSpace"), colorSpace);
    QCOMPARE(info.image->getDictionary()->get("Width").getInteger(), PDFInteger(64));
    QCOMPARE(info.image->getDictionary()->get("Height").getInteger(), PDFInteger(48));
    QCOMPARE(info.image->getDictionary()->get("BitsPerComponent").getInteger(), PDFInteger(8));
    // An inverting Decode array is expected for the Adobe CMYK file of the next test; on these
    // pictures it would turn the colours into their negatives.
    QVERIFY(!info.image->getDictionary()->hasKey("Decode"));

    const QString path = writeChecked(document, QStringLiteral("unchanged-") + kind);
    QVERIFY(!path.isEmpty());
    const QList<ListedImage> listed = listImages(path);
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.front().encoding, QStringLiteral("jpeg"));
}

void TestPageOrganizerImages::adobeCmykJpeg()
{
    // pdftoppm writes CMYK JPEGs the Adobe way (samples inverted, APP14 segment).
    const QByteArray page = "BT ET 1 0 0 rg 0 0 72 72 re f";
    const QByteArray pdf = tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R >>",
                                                "<< /Length " + QByteArray::number(page.size()) + " >>\nstream\n" + page + "\nendstream" });
    const QString source = scratchPath(QStringLiteral("red-page.pdf"));
    QVERIFY(tarntest::writeFile(source, pdf));
    const QString prefix = scratchPath(QStringLiteral("cmyk"));
    // With -singlefile the output name is the prefix plus .jpg, without a page number. Whether the
    // file exists decides below, not the exit code, so a pdftoppm without this option leads to a
    // skip.
    tarntest::runProcess(QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-jpegcmyk"), QStringLiteral("-singlefile"),
                                                       source, prefix });
    const QString file = prefix + QStringLiteral(".jpg");
    if (!QFileInfo::exists(file))
    {
        QSKIP("pdftoppm cannot write CMYK JPEG files");
    }

    PDFDocument document;
    const PDFOperationResult created = Organizer::createDocumentFromImageFiles({ file }, Organizer::ImageSize, &document);
    QVERIFY2(created, qPrintable(created.getErrorMessage()));
    const ImageInfo info = inspectPage(document, 0);
    QVERIFY(info.image);
    QCOMPARE(*info.image->getContent(), tarntest::readFile(file));
    QCOMPARE(nameOf(info.image, "ColorSpace"), QByteArray("DeviceCMYK"));
    const PDFArray* decode = info.image->getDictionary()->get("Decode").getArray();
    QVERIFY(decode);
    QCOMPARE(decode->getCount(), size_t(8));
    for (size_t i = 0; i < 8; ++i)
    {
        // One pair per colour component, each 1 0 instead of the usual 0 1: a stored 0 is read as
        // full ink. Without the array the inverted samples would show as a negative.
        QCOMPARE(decode->getItem(i).getInteger(), PDFInteger(i % 2 == 0 ? 1 : 0));
    }

    const QString path = writeChecked(document, QStringLiteral("cmyk"));
    QVERIFY(!path.isEmpty());
    const QList<ListedImage> listed = listImages(path);
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.front().color, QStringLiteral("cmyk"));
    const QImage rendered = renderPageWithPdftoppm(path, 36);
    // The wide tolerance allows for red going through CMYK and JPEG and back.
    QVERIFY2(isNear(colorAt(rendered, 0.5, 0.5), RED, 60), qPrintable(colorAt(rendered, 0.5, 0.5).name()));
}

void TestPageOrganizerImages::turnedJpeg_data()
{
    QTest::addColumn<int>("orientation");
    for (int orientation = 1; orientation <= 8; ++orientation)
    {
        QTest::addRow("orientation %d", orientation) << orientation;
    }
}

void TestPageOrganizerImages::turnedJpeg()
{
    QFETCH(int, orientation);

    // Four quadrants of different colours show every turn and mirror.
    QImage image(160, 80, QImage::Format_RGB32);
    image.setDotsPerMeterX(DOTS_PER_METER_72);
    image.setDotsPerMeterY(DOTS_PER_METER_72);
    QPainter painter(&image);
    painter.fillRect(0, 0, 80, 40, QColor(255, 0, 0));
    painter.fillRect(80, 0, 80, 40, QColor(0, 255, 0));
    painter.fillRect(0, 40, 80, 40, QColor(0, 0, 255));
    painter.fillRect(80, 40, 80, 40, QColor(255, 255, 0));
    painter.end();
    const QString file = scratchPath(QStringLiteral("turned-%1.jpg").arg(orientation));
    // Written as bytes, because the orientation is added to the encoded JPEG afterwards; the
    // pixels are the same for the eight rows. Orientation 1 is the upright case.
    QVERIFY(tarntest::writeFile(file, withOrientation(tarntest::encodeImage(image, "JPG"), orientation)));

    // The picture as the image reader shows it is what the page must show.
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QImage upright = reader.read();
    QVERIFY(!upright.isNull());
    // Orientations 5 to 8 include a quarter turn, so width and height change places.
    QCOMPARE(upright.size(), orientation >= 5 ? QSize(80, 160) : QSize(160, 80));

    PDFDocument document;
    const PDFOperationResult created = Organizer::createDocumentFromImageFiles({ file }, Organizer::ImageSize, &document);
    QVERIFY2(created, qPrintable(created.getErrorMessage()));
    const ImageInfo info = inspectPage(document, 0);
    QVERIFY(info.image);
    // The stream is still a JPEG, so the upright view has to come from how the page shows it or
    // from a JPEG that was encoded anew.
    QCOMPARE(nameOf(info.image, "Filter"), QByteArray("DCTDecode"));
    QCOMPARE(info.pageSize, QSizeF(upright.size()));

    const QString path = writeChecked(document, QStringLiteral("turned-%1").arg(orientation));
    QVERIFY(!path.isEmpty());
    const QImage rendered = renderPageWithPdftoppm(path, 36);
    // 36 dpi is half of the 72 the picture states, so two pixels of the picture become one: 160 x
    // 80 is rendered as 80 x 40.
    QCOMPARE(rendered.size(), upright.size() / 2);
    for (double x : { 0.25, 0.75 })
    {
        // The four points are the middles of the quadrants, far from the borders, where JPEG
        // compression and scaling blend neighbouring colours.
        for (double y : { 0.25, 0.75 })
        {
            const QColor expected = colorAt(upright, x, y);
            const QColor actual = colorAt(rendered, x, y);
            QVERIFY2(isNear(actual, expected, 60), qPrintable(QStringLiteral("at %1,%2: %3, expected %4").arg(x).arg(y).arg(actual.name(), expected.name())));
        }
    }
}

void TestPageOrganizerImages::transparency_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("softMask");

    QTest::newRow("half transparent png") << "alpha" << true;
    QTest::newRow("png with an opaque alpha channel") << "opaque-alpha" << false;
}

void TestPageOrganizerImages::transparency()
{
    QFETCH(QString, kind);
    QFETCH(bool, softMask);

    const QString file = makePicture(QStringLiteral("transparency-") + kind, kind, QSize(100, 100));
    QVERIFY(!file.isEmpty());
    PDFDocument document;
    const PDFOperationResult created = Organizer::createDocumentFromImageFiles({ file }, Organizer::Letter, &document);
    QVERIFY2(created, qPrintable(created.getErrorMessage()));
    const ImageInfo info = inspectPage(document, 0);
    QVERIFY(info.image);
    // A soft mask belongs on the page only if some pixel is not opaque. The mere presence of an
    // alpha channel does not call for one.
    QCOMPARE(info.softMask != nullptr, softMask);

    const QString path = writeChecked(document, QStringLiteral("transparency-") + kind);
    QVERIFY(!path.isEmpty());
    const QList<ListedImage> listed = listImages(path);
    // pdfimages lists a soft mask as an entry of its own, right behind the picture it belongs to.
    QCOMPARE(listed.size(), softMask ? 2 : 1);
    if (softMask)
    {
        QCOMPARE(listed[1].type, QStringLiteral("smask"));
        QCOMPARE(listed[1].width, 100);
        QCOMPARE(listed[1].height, 100);
    }

    const QImage rendered = renderPageWithPdftoppm(path, 20);
    QVERIFY(isNear(colorAt(rendered, 0.25, 0.5), RED));
    // Under the mask the right half shows the white page. The opaque picture is red there as well,
    // so the same point tells the two rows apart.
    QVERIFY(isNear(colorAt(rendered, 0.75, 0.5), softMask ? WHITE : RED, softMask ? 5 : 40));
}

void TestPageOrganizerImages::unreadablePictures_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");  // null: the file is not made

    const QByteArray png = tarntest::encodeImage(noise(QSize(200, 200)), "PNG");
    const QByteArray jpeg = tarntest::encodeImage(noise(QSize(200, 200)), "JPG");

    // The frame header of a small JPEG patched to claim 60000 × 60000 pixels.
    QByteArray hugeJpeg = tarntest::encodeImage(noise(QSize(16, 16)), "JPG");
    const qsizetype frame = hugeJpeg.indexOf(QByteArray("\xFF\xC0", 2));
    // The search is for the baseline frame marker. Two length bytes and one for the precision
    // follow it, so height starts at +5 and width at +7; 0xEA60 is 60000.
    QVERIFY(frame > 0);
    hugeJpeg[frame + 5] = char(0xEA);
    hugeJpeg[frame + 6] = char(0x60);
    hugeJpeg[frame + 7] = char(0xEA);
    hugeJpeg[frame + 8] = char(0x60);

    QTest::newRow("not a picture") << "notes.png" << QByteArray("These are notes, not a picture.\n");
    QTest::newRow("truncated png") << "cut.png" << png.left(png.size() / 2);
    QTest::newRow("truncated jpeg") << "cut.jpg" << jpeg.left(jpeg.size() / 2);
    // Cut right before the scan marker: the headers with the picture's size are there, but no
    // pixel data.
    QTest::newRow("jpeg without its scan") << "header.jpg" << jpeg.left(jpeg.indexOf(QByteArray("\xFF\xDA", 2)));
    // QByteArray("") is empty but not null, so a file of 0 bytes is written. The default
    // QByteArray() in the next row is null, and its file is not made.
    QTest::newRow("empty file") << "empty.png" << QByteArray("");
    QTest::newRow("missing file") << "missing.png" << QByteArray();
    QTest::newRow("png claiming 100000 x 100000") << "huge.png" << pngClaiming(100000, 100000);
    QTest::newRow("png claiming 25000 x 1") << "wide.png" << pngClaiming(25000, 1);
    // Both sides are shorter than the 25000 of the row above, but the area is 289 million pixels,
    // more than 1.1 GB at four bytes a pixel.
    QTest::newRow("png claiming 17000 x 17000") << "square.png" << pngClaiming(17000, 17000);
    QTest::newRow("jpeg claiming 60000 x 60000") << "huge.jpg" << hugeJpeg;
}

void TestPageOrganizerImages::unreadablePictures()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);

    const QString folder = tarntest::makeScratchDir(QStringLiteral("bad-pictures"));
    const QString path = QDir(folder).filePath(fileName);
    if (!content.isNull())
    {
        QVERIFY(tarntest::writeFile(path, content));
    }

    // One entry is put in beforehand, so the size check below shows that a failed read neither
    // adds to the caller's list nor clears it.
    std::vector<Organizer::ImageSource> images(1);
    const PDFOperationResult result = Organizer::readImageFile(path, &images);
    QVERIFY(result.isFailure());
    QVERIFY2(result.getErrorMessage().contains(QStringLiteral("'") + fileName + QStringLiteral("'")), qPrintable(result.getErrorMessage()));
    QCOMPARE(images.size(), size_t(1));

    PDFDocument document;
    const PDFOperationResult created = Organizer::createDocumentFromImageFiles({ path }, Organizer::ImageSize, &document);
    QVERIFY(created.isFailure());
    // Both ways in must report the same text, so the message with the file name has to pass
    // through createDocumentFromImageFiles() unchanged.
    QCOMPARE(created.getErrorMessage(), result.getErrorMessage());
}

void TestPageOrganizerImages::unusableSources()
{
    PDFDocument document;
    // No pictures would mean a document without pages, so both functions refuse an empty list, and
    // this one is asked for a message too.
    QVERIFY(Organizer::createDocumentFromImages({}, Organizer::Letter, &document).isFailure());
    QVERIFY(!Organizer::createDocumentFromImages({}, Organizer::Letter, &document).getErrorMessage().isEmpty());
    QVERIFY(Organizer::createDocumentFromImageFiles({}, Organizer::ImageSize, &document).isFailure());

    // A source that does not describe a picture is refused, not written.
    Organizer::ImageSource empty;
    empty.fileName = QStringLiteral("/somewhere/nothing.png");
    const PDFOperationResult result = Organizer::createDocumentFromImages({ empty }, Organizer::ImageSize, &document);
    QVERIFY(result.isFailure());
    QVERIFY(result.getErrorMessage().contains(QStringLiteral("nothing.png")));
}

void TestPageOrganizerImages::filesBecomePagesInOrder()
{
    // Three file types with three different page sizes, so a swapped pair would show in the sizes
    // below.
    const QList<QString> files = { makePicture(QStringLiteral("order-a"), QStringLiteral("rgb"), QSize(100, 50)),
                                   makePicture(QStringLiteral("order-b"), QStringLiteral("jpg"), QSize(50, 100)),
                                   makeGif(QStringLiteral("order-c"), QSize(30, 30), RED) };
    PDFDocument document;
    const PDFOperationResult created = Organizer::createDocumentFromImageFiles(files, Organizer::ImageSize, &document);
    QVERIFY2(created, qPrintable(created.getErrorMessage()));
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(3));
    QCOMPARE(inspectPage(document, 0).pageSize, QSizeF(100, 50));
    QCOMPARE(inspectPage(document, 1).pageSize, QSizeF(50, 100));
    QCOMPARE(inspectPage(document, 2).pageSize, QSizeF(30, 30));
    const QString path = writeChecked(document, QStringLiteral("order"));
    QVERIFY(!path.isEmpty());
    const QList<ListedImage> listed = listImages(path);
    QCOMPARE(listed.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        QCOMPARE(listed[i].page, i + 1);
    }
    QCOMPARE(listed[1].encoding, QStringLiteral("jpeg"));

    // One unreadable file fails the whole list with its own message.
    const QList<QString> withMissing = { files[0], scratchPath(QStringLiteral("absent.png")), files[2] };
    const PDFOperationResult failed = Organizer::createDocumentFromImageFiles(withMissing, Organizer::Letter, &document);
    QVERIFY(failed.isFailure());
    QVERIFY(failed.getErrorMessage().contains(QStringLiteral("absent.png")));
}

void TestPageOrganizerImages::picturesInsertedIntoDocument()
{
    std::vector<Organizer::ImageSource> pictures;
    for (const QString& file : { makePicture(QStringLiteral("insert-a"), QStringLiteral("rgb"), QSize(80, 40)),
                                 makePicture(QStringLiteral("insert-b"), QStringLiteral("jpg-gray"), QSize(40, 80)),
                                 makePicture(QStringLiteral("insert-c"), QStringLiteral("alpha"), QSize(60, 60)) })
    {
        // readImageFile() appends to the list, so three calls on the same vector collect three
        // pictures in file order.
        const PDFOperationResult read = Organizer::readImageFile(file, &pictures);
        QVERIFY2(read, qPrintable(read.getErrorMessage()));
    }
    QCOMPARE(pictures.size(), size_t(3));

    const PDFDocument target = makeDocument(3);
    // The picture pages take the size of the target's first page, so that the pages of the merged
    // document match.
    const QSizeF pageSize = target.getCatalog()->getPage(0)->getMediaBox().size();
    PDFDocument pictureDocument;
    const PDFOperationResult created = Organizer::createDocumentFromImages(pictures, Organizer::Custom, &pictureDocument, pageSize);
    QVERIFY2(created, qPrintable(created.getErrorMessage()));

    PDFDocument result;
    const PDFOperationResult inserted = PDFPageOperations::insertDocument(target, pictureDocument, 1, result, QString());
    QVERIFY2(inserted, qPrintable(inserted.getErrorMessage()));
    const QString path = writeChecked(result, QStringLiteral("inserted-pictures"));
    QVERIFY(!path.isEmpty());
    QCOMPARE(qpdfPageCount(path), 6);
    // Inserted at 1, the pictures become pages 2 to 4 between the old pages 1 and 2. A 0 stands
    // for a page without page text.
    QCOMPARE(pageTexts(path), expectedTexts({ 1, 0, 0, 0, 2, 3 }));
    for (size_t page = 1; page <= 3; ++page)
    {
        QCOMPARE(result.getCatalog()->getPage(page)->getMediaBox().size(), QSizeF(612, 792));
    }
    const QList<ListedImage> listed = listImages(path);
    QCOMPARE(listed.size(), 4);  // three pictures and the third one's soft mask
    // Page numbers of pdfimages start at 1, while getPage() above counts from 0.
    QCOMPARE(listed[0].page, 2);
    QCOMPARE(listed[1].page, 3);
    QCOMPARE(listed[2].page, 4);
    QCOMPARE(listed[3].type, QStringLiteral("smask"));
}

void TestPageOrganizerImages::tiffPagesBecomePages()
{
    if (!tiffAvailable())
    {
        QSKIP("no TIFF support in the image reader");
    }
    // Three different sizes show whether the pages keep their order. The file states no
    // resolution, so a pixel is expected to count as one point.
    const QList<QSize> sizes{ QSize(40, 30), QSize(20, 50), QSize(60, 60) };
    const QString tiff = makeTiffPages(QStringLiteral("three-pages"), sizes);
    QVERIFY(!tiff.isEmpty());

    std::vector<Organizer::ImageSource> images;
    const PDFOperationResult read = Organizer::readImageFile(tiff, &images);
    QVERIFY2(read, qPrintable(read.getErrorMessage()));
    QCOMPARE(images.size(), size_t(3));

    // Each page of the file is a page, in file order, before the next file's pictures.
    PDFDocument document;
    const QString png = makePicture(QStringLiteral("after-tiff"), QStringLiteral("rgb"), QSize(10, 10));
    // The list is made of files, not pages: two files give 3 + 1 pages, with the PNG behind the
    // last TIFF page.
    const PDFOperationResult created = Organizer::createDocumentFromImageFiles({ tiff, png }, Organizer::ImageSize, &document);
    QVERIFY2(created, qPrintable(created.getErrorMessage()));
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(4));
    for (int i = 0; i < 3; ++i)
    {
        QCOMPARE(inspectPage(document, size_t(i)).pageSize, QSizeF(sizes[i]));
    }
    QCOMPARE(inspectPage(document, 3).pageSize, QSizeF(10, 10));
    const QString path = writeChecked(document, QStringLiteral("tiff-pages"));
    QVERIFY(!path.isEmpty());
    const QList<ListedImage> listed = listImages(path);
    QCOMPARE(listed.size(), 4);
    QCOMPARE(listed[1].width, 20);
    QCOMPARE(listed[1].height, 50);
    QCOMPARE(listed[1].color, QStringLiteral("gray"));
}

// Creates a GUI application object, so a Qt platform plugin must be loadable where this test runs.
QTEST_MAIN(TestPageOrganizerImages)

#include "test_pageorganizer_images.moc"
