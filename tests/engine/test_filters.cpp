// SPDX-License-Identifier: AGPL-3.0-or-later
// Stream filters against independent oracles (Python's zlib and base64) and hand-made vectors.
#include "pdfdocument.h"
#include "pdfparser.h"
#include "pdfstreamfilters.h"
#include "testutils.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRandomGenerator>
#include <QtTest/QtTest>

using namespace pdf;

namespace
{

// Checks the decoding of PDF stream filters: Flate, LZW, ASCIIHex, ASCII85 and run length, alone,
// with predictors, in chains and under an output limit. Expected data comes from Python, from
// qpdf, from hand-made vectors or from the small PNG and LZW encoders here, so a mistake shared by
// an encoder and decoder of the engine cannot cancel itself out. The helpers build parameter
// dictionaries and streams; tests pass them either to a single filter's apply() or through the
// stream decoding that reads /Filter and /DecodeParms. Damaged input is expected to end in a
// PDFException, while a Flate stream that is merely cut short keeps its decoded start.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Runs a Python snippet that reads the file "in" and writes "out" in a scratch folder.
QByteArray python(const QString& script, const QByteArray& input)
{
    const QString dir = tarntest::makeScratchDir(QStringLiteral("filters-py"));
    const QString in = dir + QStringLiteral("/in");
    const QString out = dir + QStringLiteral("/out");
    tarntest::writeFile(in, input);
    // With -c Python sets sys.argv[0] to "-c", so the scripts find the input path in argv[1] and
    // the output path in argv[2].
    const auto result = tarntest::runProcess(QStringLiteral("python3"), { QStringLiteral("-c"), script, in, out });
    if (result.exitCode != 0)
    {
        qWarning() << result.standardError;
        // Returns a marker instead of an empty array, because empty is a legitimate result for
        // some rows and would hide the failure.
        return QByteArray("<python failed>");
    }
    return tarntest::readFile(out);
}

const char* ZLIB_COMPRESS = "import sys,zlib; open(sys.argv[2],'wb').write(zlib.compress(open(sys.argv[1],'rb').read(), 6))";
const char* ZLIB_DECOMPRESS = "import sys,zlib; open(sys.argv[2],'wb').write(zlib.decompress(open(sys.argv[1],'rb').read()))";
// a85encode() writes no end marker by default, so "~>" is appended. The wrap at 60 columns puts
// line breaks into the data, which the decoder has to skip.
const char* A85_ENCODE = "import sys,base64; open(sys.argv[2],'wb').write(base64.a85encode(open(sys.argv[1],'rb').read(), wrapcol=60) + b'~>')";
const char* HEX_ENCODE = "import sys,binascii; open(sys.argv[2],'wb').write(binascii.hexlify(open(sys.argv[1],'rb').read()) + b'>')";

// The fixed seed gives the same bytes on each run. A smaller alphabet limits the values to
// 0..alphabet-1, which makes the data compressible; 256 makes it practically incompressible.
QByteArray randomBytes(int size, quint32 seed, int alphabet = 256)
{
    QRandomGenerator generator(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (char& c : data)
    {
        c = char(generator.bounded(alphabet));
    }
    return data;
}

// Keys are written to the dictionary in list order. Values are copied, since the elements of an
// initializer_list are const.
PDFObject dictionaryOf(std::initializer_list<std::pair<const char*, PDFObject>> entries)
{
    PDFDictionary dictionary;
    for (const auto& [key, value] : entries)
    {
        dictionary.setEntry(PDFInplaceOrMemoryString(key), value);
    }
    return PDFObject::createDictionary(std::move(dictionary));
}

PDFObject integer(PDFInteger value)
{
    return PDFObject::createInteger(value);
}

PDFObject name(const char* value)
{
    return PDFObject::createName(value);
}

PDFObject predictorParameters(PDFInteger predictor, PDFInteger colors, PDFInteger bits, PDFInteger columns)
{
    return dictionaryOf({ { "Predictor", integer(predictor) }, { "Colors", integer(colors) }, { "BitsPerComponent", integer(bits) }, { "Columns", integer(columns) } });
}

// PNG row filters in the forward direction, to build predicted data independently of the decoder.
QByteArray pngEncode(const QByteArray& raw, int rowSize, int bytesPerPixel, const std::vector<int>& types)
{
    QByteArray result;
    // The row above the first one counts as all zeros, as the PNG filters define it.
    QByteArray previous(rowSize, '\0');
    // Integer division: a partial last row would be left out, so callers pass a multiple of
    // rowSize.
    const int rows = raw.size() / rowSize;
    for (int r = 0; r < rows; ++r)
    {
        const QByteArray row = raw.mid(r * rowSize, rowSize);
        // The types are used in turn, one per row, starting again at the end of the list. The type
        // byte in front makes each output row rowSize + 1 bytes long.
        const int type = types[r % types.size()];
        result.append(char(type));
        for (int i = 0; i < rowSize; ++i)
        {
            // Samples are widened from unsigned bytes; with a signed char, values from 0x80 up
            // would be negative and spoil the average and the Paeth distances.
            const int x = uchar(row[i]);
            // Here a is the byte one pixel to the left, b the one above and c the one above a.
            // Neighbours outside the row count as 0.
            const int a = i >= bytesPerPixel ? uchar(row[i - bytesPerPixel]) : 0;
            const int b = uchar(previous[i]);
            const int c = i >= bytesPerPixel ? uchar(previous[i - bytesPerPixel]) : 0;
            int predicted = 0;
            switch (type)
            {
                case 1: predicted = a; break;
                case 2: predicted = b; break;
                // The sum can reach 510, so it is formed in int and halved afterwards, rounding
                // down.
                case 3: predicted = (a + b) / 2; break;
                case 4:
                {
                    // Paeth picks the neighbour closest to a + b - c. With a = 10, b = 20, c = 15
                    // the estimate is 15, the distances are 5, 5 and 0, and c wins. The order of
                    // the comparisons settles ties: a before b before c.
                    const int p = a + b - c;
                    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                    break;
                }
                default: break;
            }
            // The difference is stored modulo 256: 5 with a prediction of 10 gives 0xFB, and the
            // decoder's addition wraps back to 5.
            result.append(char((x - predicted) & 0xFF));
        }
        // Prediction works on the unfiltered row, because that is what the decoder has rebuilt at
        // this point.
        previous = row;
    }
    return result;
}

// A plain LZW encoder (9..12 bit codes, clear at start and when the table is full).
QByteArray lzwEncode(const QByteArray& data, int earlyChange)
{
    QByteArray out;
    quint32 bitBuffer = 0;
    int bitCount = 0;
    int codeLength = 9;
    // Packs codes with the highest bit first. Code 256 in 9 bits gives the byte 0x80 and leaves
    // one zero bit waiting.
    auto emitCode = [&](int code) {
        // At most 7 bits wait from before and 12 are added, so 19 valid bits fit easily; older
        // bits drop off the top and are not read again.
        bitBuffer = (bitBuffer << codeLength) | quint32(code);
        bitCount += codeLength;
        while (bitCount >= 8)
        {
            out.append(char((bitBuffer >> (bitCount - 8)) & 0xFF));
            bitCount -= 8;
        }
    };
    QHash<QByteArray, int> table;
    // Codes 256 (clear) and 257 (end) are not in the table, which is why new entries start at 258.
    auto reset = [&]() {
        table.clear();
        for (int i = 0; i < 256; ++i)
        {
            table.insert(QByteArray(1, char(i)), i);
        }
    };
    reset();
    int nextCode = 258;
    // The stream opens with a clear code, as the PDF and TIFF forms of LZW expect.
    emitCode(256);
    QByteArray current;
    for (const char c : data)
    {
        // Greedy match: current is the longest known sequence so far. The first byte always
        // matches, so the code below is not emitted for an empty sequence.
        QByteArray extended = current + c;
        if (table.contains(extended))
        {
            current = extended;
            continue;
        }
        emitCode(table.value(current));
        table.insert(extended, nextCode++);
        // The decoder learns this entry one code later, hence the switch point.
        if (nextCode + earlyChange > (1 << codeLength) && codeLength < 12)
        {
            // From 9 to 10 bits with earlyChange 1: the switch comes once entry 511 is in (512 + 1
            // > 512). With earlyChange 0 it comes one entry later, after 512. Width stays at 12
            // from then on.
            ++codeLength;
        }
        // Clears before the last 12-bit code is given out. The clear code must go out at the old
        // width, before the length falls back to 9, because the decoder still reads 12 bits at
        // that moment.
        if (nextCode >= 4096 - 1)
        {
            emitCode(256);
            reset();
            nextCode = 258;
            codeLength = 9;
        }
        // The byte that broke the match has not been emitted yet; it starts the next sequence,
        // also after a clear.
        current = QByteArray(1, c);
    }
    // Empty for empty input, where the output is just a clear and an end code.
    if (!current.isEmpty())
    {
        emitCode(table.value(current));
        // In the loop each emitted code is followed by a new entry; the last code has none. The +
        // 1 stands in for it, so the end marker gets the width the decoder has reached: nextCode
        // 511 with earlyChange 1 gives 513 > 512, hence 10 bits.
        if (nextCode + 1 + earlyChange > (1 << codeLength) && codeLength < 12)
        {
            ++codeLength;
        }
    }
    emitCode(257);
    // Leftover bits move to the top of a last byte filled up with zeros. Eight codes of 9 bits
    // make exactly 9 bytes and need no padding.
    if (bitCount > 0)
    {
        out.append(char((bitBuffer << (8 - bitCount)) & 0xFF));
    }
    return out;
}

// A null filter or null parameters leave the key out altogether. /Length is taken from data before
// data is moved into the stream.
PDFStream makeStream(PDFObject filter, PDFObject parameters, QByteArray data)
{
    PDFDictionary dictionary;
    dictionary.setEntry("Length", integer(data.size()));
    if (!filter.isNull())
    {
        dictionary.setEntry("Filter", filter);
    }
    if (!parameters.isNull())
    {
        dictionary.setEntry("DecodeParms", parameters);
    }
    return PDFStream(std::move(dictionary), std::move(data));
}

PDFObject arrayOf(std::initializer_list<PDFObject> items)
{
    return PDFObject::createArray(PDFArray(std::vector<PDFObject>(items)));
}

}   // namespace

// Tables with a "fails" column mix good and bad input: a failing row has to throw, and its
// "decoded" value is not looked at.
class TestFilters : public QObject
{
    Q_OBJECT

private slots:
    void flateAgainstZlib_data();
    void flateAgainstZlib();
    void flateDamaged_data();
    void flateDamaged();
    void flateTruncated();
    void pngPredictor_data();
    void pngPredictor();
    void tiffPredictor_data();
    void tiffPredictor();
    void badPredictor_data();
    void badPredictor();
    void lzw_data();
    void lzw();
    void lzwRoundTrip_data();
    void lzwRoundTrip();
    void asciiHex_data();
    void asciiHex();
    void ascii85_data();
    void ascii85();
    void ascii85AgainstPython();
    void runLength_data();
    void runLength();
    void filterChain_data();
    void filterChain();
    void flateBomb();
    void outputLimit_data();
    void outputLimit();
    void qpdfWrittenStreams();
};

void TestFilters::flateAgainstZlib_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("BT /F1 12 Tf 72 712 Td (Hello) Tj ET\n");
    // Incompressible data makes the compressed form about as large as the input; the next row is
    // the opposite, with output far larger than its input.
    QTest::newRow("random 100k") << randomBytes(100000, 7);
    QTest::newRow("repetitive 3M") << QByteArray(3 * 1024 * 1024, 'x');
}

void TestFilters::flateAgainstZlib()
{
    QFETCH(QByteArray, data);
    // Our compressor read by zlib, and zlib's output read by our decoder.
    QCOMPARE(python(ZLIB_DECOMPRESS, PDFFlateDecodeFilter::compress(data)), data);
    const QByteArray compressed = python(ZLIB_COMPRESS, data);
    // A null parameter object means no predictor, so the inflated bytes come back unchanged.
    QCOMPARE(PDFFlateDecodeFilter().apply(compressed, PDFObject(), nullptr), data);
}

void TestFilters::flateDamaged_data()
{
    QTest::addColumn<QByteArray>("data");
    // The low four bits of the first byte name the method and must be 8 for deflate; "t" is 0x74
    // and gives 4.
    QTest::newRow("not zlib") << QByteArray("this is not compressed data at all");
    // 78 01 itself is a well-formed zlib header. The failure comes from the byte after it: 0xFF
    // announces block type 3, which deflate reserves.
    QTest::newRow("bad header") << hex("7801ffff");
    QByteArray corrupted = PDFFlateDecodeFilter::compress(randomBytes(5000, 3, 16));
    // Starts past the header and stops 8 bytes before the end, so header and checksum stay intact
    // and the damage lies in the deflate data.
    for (int i = 10; i < corrupted.size() - 8; i += 3)
    {
        corrupted[i] = char(~corrupted[i]);
    }
    QTest::newRow("corrupted body") << corrupted;
}

void TestFilters::flateDamaged()
{
    QFETCH(QByteArray, data);
    // Damage must raise an error, unlike a missing end, which flateTruncated() expects to be
    // tolerated.
    QVERIFY_THROWS_EXCEPTION(PDFException, PDFFlateDecodeFilter().apply(data, PDFObject(), nullptr));
}

void TestFilters::flateTruncated()
{
    // A stream cut short (a stale /Length) keeps what could be decoded.
    const QByteArray data = randomBytes(200000, 9, 10);
    const QByteArray compressed = python(ZLIB_COMPRESS, data);
    // Half of the compressed bytes should yield roughly half of the 200000. The lower bound of
    // 50000 catches a decoder that gives up early, the prefix check one that adds wrong bytes.
    const QByteArray decoded = PDFFlateDecodeFilter().apply(compressed.left(compressed.size() / 2), PDFObject(), nullptr);
    QVERIFY(decoded.size() > 50000 && decoded.size() < data.size());
    QVERIFY(data.startsWith(decoded));
    // Data after the end of the zlib stream is ignored.
    QCOMPARE(PDFFlateDecodeFilter().apply(compressed + "\r\nendstream", PDFObject(), nullptr), data);
}

void TestFilters::pngPredictor_data()
{
    QTest::addColumn<int>("colors");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("predictor");
    QTest::addColumn<std::vector<int>>("types");

    QTest::newRow("gray8 none") << 1 << 8 << 17 << 10 << std::vector<int>{ 0 };
    QTest::newRow("rgb8 sub") << 3 << 8 << 9 << 11 << std::vector<int>{ 1 };
    QTest::newRow("rgb8 up") << 3 << 8 << 9 << 12 << std::vector<int>{ 2 };
    QTest::newRow("cmyk8 average") << 4 << 8 << 5 << 13 << std::vector<int>{ 3 };
    QTest::newRow("rgb8 paeth") << 3 << 8 << 11 << 14 << std::vector<int>{ 4 };
    // Predictor 15 lets each row choose its type, so the decoder has to obey the type byte of the
    // row and not the predictor number.
    QTest::newRow("rgb8 optimum mixed") << 3 << 8 << 13 << 15 << std::vector<int>{ 0, 1, 2, 3, 4 };
    QTest::newRow("rgb16 mixed") << 3 << 16 << 6 << 15 << std::vector<int>{ 4, 3, 2, 1, 0 };
    // Samples of 1 bit: 21 columns take 3 bytes, and the filters work on whole bytes, not on
    // pixels.
    QTest::newRow("gray1 mixed") << 1 << 1 << 21 << 15 << std::vector<int>{ 1, 2, 3, 4 };
    QTest::newRow("xref 1 2 1") << 1 << 8 << 4 << 12 << std::vector<int>{ 2 };
}

void TestFilters::pngPredictor()
{
    QFETCH(int, colors);
    QFETCH(int, bits);
    QFETCH(int, columns);
    QFETCH(int, predictor);
    QFETCH(std::vector<int>, types);

    // Rows are padded to whole bytes: (21 * 1 * 1 + 7) / 8 = 3.
    const int rowSize = (columns * colors * bits + 7) / 8;
    // Below 8 bits per pixel the division gives 0, yet the left neighbour must be at least one
    // byte away. RGB with 16 bits gives 6.
    const int bytesPerPixel = std::max(1, colors * bits / 8);
    // Twelve rows run through the longest list of five types more than twice. The seed depends on
    // the row size and the predictor, so it is the same on each run.
    const QByteArray raw = randomBytes(rowSize * 12, quint32(rowSize * 31 + predictor), 40);
    const QByteArray predicted = pngEncode(raw, rowSize, bytesPerPixel, types);
    const QByteArray compressed = python(ZLIB_COMPRESS, predicted);
    QCOMPARE(PDFFlateDecodeFilter().apply(compressed, predictorParameters(predictor, colors, bits, columns), nullptr), raw);
}

void TestFilters::tiffPredictor_data()
{
    QTest::addColumn<int>("colors");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("columns");
    // Two rows in one vector, as in "gray8", show that the sums start afresh in each row: the
    // second begins at 14, not at 14 added to the last sample above.
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("decoded");

    // Each sample is stored as the difference to the same component of the pixel to its left.
    QTest::newRow("gray8") << 1 << 8 << 4 << hex("0a0101ff" "140a0a0a") << hex("0a0b0c0b" "141e2832");
    QTest::newRow("rgb8") << 3 << 8 << 2 << hex("102030010203") << hex("102030112233");
    // The samples are 16-bit big-endian and carry across bytes: 0101 + FFFF wraps to 0100. Adding
    // byte by byte would give another result.
    QTest::newRow("gray16") << 1 << 16 << 3 << hex("0100" "0001" "ffff") << hex("0100" "0101" "0100");
    // 1-bit: each bit is the XOR with the one before it.
    QTest::newRow("gray1") << 1 << 1 << 8 << hex("80") << hex("ff");
    // Two samples share a byte: the differences 1 1 1 1 add up to 1 2 3 4.
    QTest::newRow("gray4") << 1 << 4 << 4 << hex("1111") << hex("1234");
    // The second row has 2 of its 6 bytes. They belong to its first pixel, which has no left
    // neighbour, so they pass unchanged.
    QTest::newRow("rgb8 partial last row") << 3 << 8 << 2 << hex("102030010203" "0102") << hex("102030112233" "0102");
}

void TestFilters::tiffPredictor()
{
    QFETCH(int, colors);
    QFETCH(int, bits);
    QFETCH(int, columns);
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, decoded);
    const QByteArray compressed = python(ZLIB_COMPRESS, encoded);
    QCOMPARE(PDFFlateDecodeFilter().apply(compressed, predictorParameters(2, colors, bits, columns), nullptr).toHex(), decoded.toHex());
    // LZW takes the same predictor parameters.
    PDFDictionary parameters = *predictorParameters(2, colors, bits, columns).getDictionary();
    // No EarlyChange is given in the parameters, so the data is encoded with 1, the default of the
    // format.
    QCOMPARE(PDFLzwDecodeFilter().apply(lzwEncode(encoded, 1), PDFObject::createDictionary(parameters), nullptr).toHex(), decoded.toHex());
}

void TestFilters::badPredictor_data()
{
    QTest::addColumn<PDFObject>("parameters");
    QTest::addColumn<QByteArray>("data");
    // Two well-formed rows for predictor 12 with one 8-bit colour and 3 columns: a type byte, then
    // three samples. In the rows that use it, the parameters are what must be refused.
    const QByteArray rows = hex("00010203" "01010101");
    QTest::newRow("unknown predictor 3") << predictorParameters(3, 1, 8, 3) << rows;
    QTest::newRow("unknown predictor 16") << predictorParameters(16, 1, 8, 3) << rows;
    QTest::newRow("zero columns") << predictorParameters(12, 1, 8, 0) << rows;
    QTest::newRow("negative columns") << predictorParameters(12, 1, 8, -5) << rows;
    // The cast comes before the shift because 1 << 40 does not fit an int. Cut down to 32 bits the
    // value would be 0, so this also covers a size check done too late.
    QTest::newRow("absurd columns") << predictorParameters(12, 1, 8, PDFInteger(1) << 40) << rows;
    QTest::newRow("absurd colors") << predictorParameters(12, 100000, 8, 3) << rows;
    QTest::newRow("zero colors") << predictorParameters(12, 0, 8, 3) << rows;
    QTest::newRow("bits 7") << predictorParameters(12, 1, 7, 3) << rows;
    QTest::newRow("bits 0") << predictorParameters(2, 1, 0, 3) << rows;
    // The reverse case: valid parameters, but row type 9, where PNG defines 0 to 4.
    QTest::newRow("png row type 9") << predictorParameters(12, 1, 8, 3) << hex("09010203");
}

void TestFilters::badPredictor()
{
    QFETCH(PDFObject, parameters);
    QFETCH(QByteArray, data);
    QVERIFY_THROWS_EXCEPTION(PDFException, PDFFlateDecodeFilter().apply(PDFFlateDecodeFilter::compress(data), parameters, nullptr));
}

void TestFilters::lzw_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<PDFObject>("parameters");
    QTest::addColumn<QByteArray>("decoded");
    QTest::addColumn<bool>("fails");

    // The classic example of the format: the (decimal) bytes 45 45 45 45 45 65 45 45 45 66
    // encoded as the codes 256 45 258 258 65 259 66 257 in 9 bits.
    QTest::newRow("classic") << hex("800B6050220C0C8501") << PDFObject() << hex("2D2D2D2D2D412D2D2D42") << false;
    QTest::newRow("classic early change 1") << hex("800B6050220C0C8501") << dictionaryOf({ { "EarlyChange", integer(1) } })
                                            << hex("2D2D2D2D2D412D2D2D42") << false;
    // Dropping the last byte leaves 64 bits: the seven codes before the end marker and one spare
    // bit, which must not count as a code.
    QTest::newRow("no end marker") << hex("800B6050220C0C85") << PDFObject() << hex("2D2D2D2D2D412D2D2D42") << false;
    // Code 300 before the table has that many entries.
    QTest::newRow("code beyond table") << hex("804B00") << PDFObject() << QByteArray() << true;
    // EarlyChange may be 0 or 1. Another value is an error even though this data is too short to
    // reach a width switch.
    QTest::newRow("bad early change") << hex("800B6050220C0C8501") << dictionaryOf({ { "EarlyChange", integer(5) } }) << QByteArray() << true;
}

void TestFilters::lzw()
{
    QFETCH(QByteArray, encoded);
    QFETCH(PDFObject, parameters);
    QFETCH(QByteArray, decoded);
    QFETCH(bool, fails);
    if (fails)
    {
        QVERIFY_THROWS_EXCEPTION(PDFException, PDFLzwDecodeFilter().apply(encoded, parameters, nullptr));
        return;
    }
    QCOMPARE(PDFLzwDecodeFilter().apply(encoded, parameters, nullptr).toHex(), decoded.toHex());
}

void TestFilters::lzwRoundTrip_data()
{
    QTest::addColumn<int>("earlyChange");
    QTest::addColumn<QByteArray>("data");
    // Long enough to pass every code width switch and a full table.
    QTest::newRow("early 1 text") << 1 << randomBytes(200000, 11, 4);
    // The alphabet of 4 gives long matches, the full one in the rows below short ones; both are
    // tried with either switch point.
    QTest::newRow("early 0 text") << 0 << randomBytes(200000, 11, 4);
    QTest::newRow("early 1 random") << 1 << randomBytes(50000, 5);
    QTest::newRow("early 0 random") << 0 << randomBytes(50000, 5);
    // A run makes the encoder use an entry right after adding it: 97 is followed by 258 ("aa"),
    // which the decoder has not completed yet and must derive from the previous sequence.
    QTest::newRow("early 1 runs") << 1 << QByteArray(100000, 'a');
}

void TestFilters::lzwRoundTrip()
{
    QFETCH(int, earlyChange);
    QFETCH(QByteArray, data);
    const PDFObject parameters = dictionaryOf({ { "EarlyChange", integer(earlyChange) } });
    // Encoder and parameters must get the same earlyChange; otherwise the codes after the first
    // width switch would be read at the wrong bit positions.
    QVERIFY(PDFLzwDecodeFilter().apply(lzwEncode(data, earlyChange), parameters, nullptr) == data);
}

void TestFilters::asciiHex_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("decoded");
    QTest::addColumn<bool>("fails");
    QTest::newRow("plain") << QByteArray("48656C6c6F>") << QByteArray("Hello") << false;
    QTest::newRow("white space") << QByteArray(" 48 65\n6C\t6c\r\n6F >") << QByteArray("Hello") << false;
    // A missing last digit counts as 0: the single 4 becomes 0x40, which is "@".
    QTest::newRow("odd digit") << QByteArray("414>") << QByteArray("A@") << false;
    QTest::newRow("no end marker") << QByteArray("4142") << QByteArray("AB") << false;
    // Decoding stops at ">", so the invalid letters after it cause no error.
    QTest::newRow("data after end") << QByteArray("41>zz") << QByteArray("A") << false;
    QTest::newRow("empty") << QByteArray(">") << QByteArray() << false;
    QTest::newRow("bad character") << QByteArray("41G2>") << QByteArray() << true;
}

void TestFilters::asciiHex()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, decoded);
    QFETCH(bool, fails);
    if (fails)
    {
        QVERIFY_THROWS_EXCEPTION(PDFException, PDFAsciiHexDecodeFilter().apply(encoded, PDFObject(), nullptr));
        return;
    }
    QCOMPARE(PDFAsciiHexDecodeFilter().apply(encoded, PDFObject(), nullptr), decoded);
}

void TestFilters::ascii85_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("decoded");
    QTest::addColumn<bool>("fails");
    QTest::newRow("man") << QByteArray("9jqo^~>") << QByteArray("Man ") << false;
    QTest::newRow("z") << QByteArray("z~>") << QByteArray(4, '\0') << false;
    // The length 12 is given because the decoded text contains zero bytes.
    QTest::newRow("z between") << QByteArray("9jqo^z9jqo^~>") << QByteArray("Man \0\0\0\0Man ", 12) << false;
    // A final group of n characters gives n - 1 bytes. The missing digits count as the highest
    // one, 84: "9`" then has 0x4D, "M", as its top byte, while filling up with 0 would give 0x4C.
    QTest::newRow("partial 2") << QByteArray("9`~>") << QByteArray("M") << false;
    QTest::newRow("partial 3") << QByteArray("9jn~>") << QByteArray("Ma") << false;
    QTest::newRow("partial 4") << QByteArray("9jqo~>") << QByteArray("Man") << false;
    QTest::newRow("white space") << QByteArray(" 9j\nqo\r^ ~>") << QByteArray("Man ") << false;
    QTest::newRow("postscript opening") << QByteArray("<~9jqo^~>") << QByteArray("Man ") << false;
    // The digits 82 23 54 12 0 in base 85 make 4294967295, the largest 32-bit value. The
    // "overflow" row has a last digit one higher, so its value no longer fits four bytes.
    QTest::newRow("max value") << QByteArray("s8W-!~>") << hex("ffffffff") << false;
    QTest::newRow("no end marker") << QByteArray("9jqo^") << QByteArray("Man ") << false;
    QTest::newRow("overflow") << QByteArray("s8W-\"~>") << QByteArray() << true;
    QTest::newRow("bad character") << QByteArray("9jqo{~>") << QByteArray() << true;
    // One character alone cannot carry a whole byte, so it is an error and not an empty group.
    QTest::newRow("single final character") << QByteArray("9jqo^9~>") << QByteArray() << true;
    // "z" stands for a complete group of four zero bytes and is allowed between groups, not within
    // one.
    QTest::newRow("z inside group") << QByteArray("9jzqo^~>") << QByteArray() << true;
    QTest::newRow("tilde without >") << QByteArray("9jqo^~x") << QByteArray() << true;
}

void TestFilters::ascii85()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, decoded);
    QFETCH(bool, fails);
    if (fails)
    {
        QVERIFY_THROWS_EXCEPTION(PDFException, PDFAscii85DecodeFilter().apply(encoded, PDFObject(), nullptr));
        return;
    }
    QCOMPARE(PDFAscii85DecodeFilter().apply(encoded, PDFObject(), nullptr).toHex(), decoded.toHex());
}

void TestFilters::ascii85AgainstPython()
{
    // Sizes 0 to 5 cover every length of the final group, including none; the larger ones reach
    // the line breaks of the encoder.
    for (int size : { 0, 1, 2, 3, 4, 5, 999, 10001 })
    {
        QByteArray data = randomBytes(size, quint32(size + 1));
        if (size == 999)
        {
            // Offset 100 is a multiple of 4, so the eight zeros fill two whole groups.
            data.replace(100, 8, QByteArray(8, '\0'));   // encoded as "z"
        }
        QCOMPARE(PDFAscii85DecodeFilter().apply(python(A85_ENCODE, data), PDFObject(), nullptr).toHex(), data.toHex());
        QCOMPARE(PDFAsciiHexDecodeFilter().apply(python(HEX_ENCODE, data), PDFObject(), nullptr).toHex(), data.toHex());
    }
}

void TestFilters::runLength_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("decoded");
    QTest::addColumn<bool>("fails");
    // A length byte up to 127 copies that many bytes plus one: 02 takes three. Above 128 it
    // repeats the next byte 257 - n times: FE is 254, so three times "D". 80 ends the data.
    QTest::newRow("literal and repeat") << hex("02414243" "FE44" "80") << QByteArray("ABCDDD") << false;
    QTest::newRow("longest repeat") << hex("8178" "80") << QByteArray(128, 'x') << false;
    QTest::newRow("longest literal") << (QByteArray(1, char(127)) + QByteArray(128, 'y') + char(128)) << QByteArray(128, 'y') << false;
    QTest::newRow("no end marker") << hex("0041") << QByteArray("A") << false;
    QTest::newRow("data after end") << hex("004180" "0242") << QByteArray("A") << false;
    // 05 announces six bytes and two follow; the row below announces a repeat without the byte to
    // repeat. Both must throw rather than return a part.
    QTest::newRow("truncated literal") << hex("054142") << QByteArray() << true;
    QTest::newRow("truncated repeat") << hex("0041FF") << QByteArray() << true;
}

void TestFilters::runLength()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, decoded);
    QFETCH(bool, fails);
    if (fails)
    {
        QVERIFY_THROWS_EXCEPTION(PDFException, PDFRunLengthDecodeFilter().apply(encoded, PDFObject(), nullptr));
        return;
    }
    QCOMPARE(PDFRunLengthDecodeFilter().apply(encoded, PDFObject(), nullptr), decoded);
}

void TestFilters::filterChain_data()
{
    QTest::addColumn<PDFObject>("filter");
    QTest::addColumn<PDFObject>("parameters");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("decoded");
    QTest::addColumn<bool>("fails");

    const QByteArray content("q 1 0 0 1 0 0 cm BT (chain) Tj ET Q");
    const QByteArray flated = python(ZLIB_COMPRESS, content);
    const QByteArray hexFlated = flated.toHex() + '>';

    QTest::newRow("no filter") << PDFObject() << PDFObject() << content << content << false;
    QTest::newRow("flate name") << name("FlateDecode") << PDFObject() << flated << content << false;
    QTest::newRow("flate abbreviated") << name("Fl") << PDFObject() << flated << content << false;
    // Filters are applied in array order, so the hex layer, added last when the data was made, is
    // listed first.
    QTest::newRow("hex then flate") << arrayOf({ name("ASCIIHexDecode"), name("FlateDecode") }) << PDFObject() << hexFlated << content << false;
    QTest::newRow("abbreviations AHx Fl") << arrayOf({ name("AHx"), name("Fl") }) << PDFObject() << hexFlated << content << false;
    QTest::newRow("A85 abbreviated") << name("A85") << PDFObject() << QByteArray("9jqo^~>") << QByteArray("Man ") << false;
    QTest::newRow("RL abbreviated") << name("RL") << PDFObject() << hex("FE4180") << QByteArray("AAA") << false;
    QTest::newRow("LZW abbreviated") << name("LZW") << PDFObject() << hex("800B6050220C0C8501") << hex("2D2D2D2D2D412D2D2D42") << false;

    // Parameters are matched by position; null entries mean none.
    const QByteArray rows = hex("02010203" "02010101");
    // Both rows have type 2 (up): the first stays 01 02 03, the second adds 01 to each byte above
    // it and becomes 02 03 04.
    const QByteArray predicted = hex("010203" "020304");
    // The null entry keeps the predictor parameters at the position of the second filter, Flate.
    QTest::newRow("parameters array") << arrayOf({ name("AHx"), name("Fl") })
                                      << arrayOf({ PDFObject(), predictorParameters(12, 1, 8, 3) })
                                      << (python(ZLIB_COMPRESS, rows).toHex() + '>') << predicted << false;
    QTest::newRow("parameters dictionary") << name("FlateDecode") << predictorParameters(12, 1, 8, 3) << python(ZLIB_COMPRESS, rows)
                                           << predicted << false;

    // Image filters stay encoded: the data comes back decoded up to them.
    QTest::newRow("DCT left alone") << name("DCTDecode") << PDFObject() << hex("FFD8FFE0") << hex("FFD8FFE0") << false;
    QTest::newRow("hex then DCT") << arrayOf({ name("AHx"), name("DCTDecode") }) << PDFObject() << QByteArray("FFD8FFE0>") << hex("FFD8FFE0")
                                  << false;
    QTest::newRow("JPX left alone") << name("JPXDecode") << PDFObject() << QByteArray("jpx") << QByteArray("jpx") << false;
    QTest::newRow("CCF left alone") << name("CCF") << PDFObject() << QByteArray("fax") << QByteArray("fax") << false;

    QTest::newRow("unknown filter") << name("BogusDecode") << PDFObject() << content << QByteArray() << true;
    QTest::newRow("filter is a number") << integer(3) << PDFObject() << content << QByteArray() << true;
    // The first filter is valid and its data is good; the wrong second entry alone has to make the
    // whole chain fail.
    QTest::newRow("array with a number") << arrayOf({ name("Fl"), integer(3) }) << PDFObject() << flated << QByteArray() << true;
    // The hex layer decodes without error to 00 11 22 33, which is no zlib stream, so an error of
    // the second stage must come through.
    QTest::newRow("damaged in chain") << arrayOf({ name("AHx"), name("Fl") }) << PDFObject() << QByteArray("00112233>") << QByteArray() << true;
}

void TestFilters::filterChain()
{
    QFETCH(PDFObject, filter);
    QFETCH(PDFObject, parameters);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, decoded);
    QFETCH(bool, fails);

    const PDFStream stream = makeStream(filter, parameters, data);
    // An empty storage is enough because the stream dictionaries here hold direct values and no
    // references.
    PDFObjectStorage storage;
    if (fails)
    {
        QVERIFY_THROWS_EXCEPTION(PDFException, storage.getDecodedStream(&stream));
        return;
    }
    QCOMPARE(storage.getDecodedStream(&stream).toHex(), decoded.toHex());
}

void TestFilters::flateBomb()
{
    // A valid zlib stream of 2 GB of zeros, built without compressing 2 GB: after a
    // full flush every further MB of zeros compresses to the same bytes, so that block
    // is repeated; the Adler-32 of n zeros is (n mod 65521) << 16 | 1.
    const QString script = QStringLiteral(
        "import sys,zlib\n"
        "c=zlib.compressobj(9)\n"
        "z=bytes(1<<20)\n"
        "head=c.compress(z)+c.flush(zlib.Z_FULL_FLUSH)\n"
        "mid=c.compress(z)+c.flush(zlib.Z_FULL_FLUSH)\n"
        "assert mid==c.compress(z)+c.flush(zlib.Z_FULL_FLUSH)\n"
        "tail=c.compress(z)+c.flush()\n"
        "n=2048<<20\n"
        "data=head+mid*2046+tail\n"
        "open(sys.argv[2],'wb').write(data[:-4]+(((n%65521)<<16)|1).to_bytes(4,'big'))\n");
    // The script ignores its input. It joins one first block, 2046 repeats and a last block, 2048
    // MB in total, and replaces the last four bytes, since the compressor's own checksum covers
    // just the few blocks it really saw.
    const QByteArray bomb = python(script, QByteArray());
    // The lower bound also catches the short marker that python() returns on failure; the upper
    // one confirms that the input stays small compared with its 2 GB of output.
    QVERIFY(bomb.size() > 1000 && bomb.size() < 8 * 1024 * 1024);

    const PDFStream stream = makeStream(name("FlateDecode"), PDFObject(), bomb);
    PDFObjectStorage storage;
    // Refused twice: under the leak checker, state that the first refusal failed
    // to free shows even where a stale copy of its pointer lingers on the stack.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        QElapsedTimer timer;
        timer.start();
        bool thrown = false;
        try
        {
            storage.getDecodedStream(&stream);
        }
        catch (const PDFException& exception)
        {
            thrown = true;
            QVERIFY(!exception.getMessage().isEmpty());
        }
        QVERIFY(thrown);
        // The refusal has to come in reasonable time, so the test fails if a call takes ten
        // seconds or more, even when it throws.
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    }
}

void TestFilters::outputLimit_data()
{
    QTest::addColumn<QByteArray>("filterName");
    QTest::addColumn<QByteArray>("encoded");
    const QByteArray plain(5000, 'a');
    QTest::newRow("flate") << QByteArray("FlateDecode") << PDFFlateDecodeFilter::compress(plain);
    QTest::newRow("lzw") << QByteArray("LZWDecode") << lzwEncode(plain, 1);
    QTest::newRow("hex") << QByteArray("ASCIIHexDecode") << plain.toHex();
    // Each "z" stands for four zero bytes, so 1300 of them decode to 5200.
    QTest::newRow("a85") << QByteArray("ASCII85Decode") << QByteArray(1300, 'z');
    // 81 repeats the next byte 128 times, so 50 pairs give 6400 bytes. There is no end marker,
    // which the filter accepts.
    QTest::newRow("run length") << QByteArray("RunLengthDecode") << hex("8141").repeated(50);
}

void TestFilters::outputLimit()
{
    QFETCH(QByteArray, filterName);
    QFETCH(QByteArray, encoded);
    const PDFStreamFilter* filter = PDFStreamFilterStorage::getFilter(filterName);
    QVERIFY(filter);
    // Decoding under a generous limit first proves that the data is valid, so the exception on the
    // next line can be put down to the limit of 1000 bytes.
    QVERIFY(filter->apply(encoded, PDFObject(), nullptr, 1 << 20).size() > 1000);
    QVERIFY_THROWS_EXCEPTION(PDFException, filter->apply(encoded, PDFObject(), nullptr, 1000));
}

void TestFilters::qpdfWrittenStreams()
{
    // qpdf writes Flate streams, object streams and a cross-reference stream with a
    // PNG predictor; their decoded contents can be checked against the file itself.
    if (!tarntest::hasProgram(QStringLiteral("qpdf")))
    {
        QSKIP("qpdf is not available");
    }
    const QByteArray content("BT /F1 12 Tf 20 100 Td (Hello from a qpdf fixture) Tj ET");
    QByteArray source = "%PDF-1.4\n";
    QList<qint64> offsets;
    // The offset is noted before the body is added, so it points at the object number. That number
    // is the count after appending, so the first object is 1.
    auto addObject = [&](const QByteArray& body) {
        offsets.append(source.size());
        source += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    // The order of these calls fixes the object numbers, and references such as "4 0 R" depend on
    // it; a new object belongs at the end.
    addObject("<< /Type /Catalog /Pages 2 0 R >>");
    addObject("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>");
    addObject("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    addObject("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const qint64 xref = source.size();
    // One entry more than there are objects, because entry 0 is the head of the free list.
    source += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qint64 offset : offsets)
    {
        // An entry has exactly 20 bytes, including the blank before the line feed, as readers
        // compute its position from the number.
        source += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    source += "trailer\n<< /Root 1 0 R /Size " + QByteArray::number(offsets.size() + 1) + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";

    const QString dir = tarntest::makeScratchDir(QStringLiteral("filters-qpdf"));
    QVERIFY(tarntest::writeFile(dir + QStringLiteral("/in.pdf"), source));
    // Object streams can be listed just in a cross-reference stream, so this option makes qpdf
    // write both kinds.
    const auto result = tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--object-streams=generate"), QStringLiteral("--compress-streams=y"),
                                                                        dir + QStringLiteral("/in.pdf"), dir + QStringLiteral("/out.pdf") });
    // qpdf exits with 3 when it has warnings, so even a small mistake in the hand-written source
    // stops the test here.
    QCOMPARE(result.exitCode, 0);
    const QByteArray file = tarntest::readFile(dir + QStringLiteral("/out.pdf"));

    // The stream object starting at an offset: its dictionary and stored data.
    auto readStream = [&file](qint64 offset) -> PDFStream {
        PDFParser parser(file.constData() + offset, file.constData() + file.size());
        parser.fetch();   // number
        parser.fetch();   // generation
        parser.fetch();   // obj
        const PDFObject dictionary = parser.getObject();
        // An object without stream data gives an empty stream, which the loop over the entries
        // below recognises by its empty dictionary.
        if (!dictionary.isDictionary() || parser.lookahead().data.toByteArray() != "stream")
        {
            return PDFStream();
        }
        // The parser counts from offset, so its position is added to it; 6 is the length of
        // "stream". The keyword is followed by CR LF or a single LF, which is not part of the
        // data.
        qint64 start = offset + parser.getPos() + 6;
        start += file.at(start) == '\r' ? 2 : 1;
        // Read as a direct number; a reference in /Length would not be resolved here.
        const PDFInteger length = dictionary.getDictionary()->get("Length").getInteger();
        return PDFStream(*dictionary.getDictionary(), file.mid(start, length));
    };

    const qint64 startxrefPosition = file.lastIndexOf("startxref");
    QVERIFY(startxrefPosition > 0);
    // Skips the 9 letters of "startxref". Trimming removes the line break after them, so the first
    // line left is the number.
    const qint64 xrefOffset = file.mid(startxrefPosition + 9, 24).trimmed().split('\n').first().trimmed().toLongLong();
    const PDFStream xrefStream = readStream(xrefOffset);
    QCOMPARE(xrefStream.getDictionary()->get("Type").getString(), QByteArray("XRef"));
    // Without predictor parameters the table below would not exercise the predictor at all.
    QVERIFY(xrefStream.getDictionary()->hasKey("DecodeParms"));

    const QByteArray table = PDFStreamFilterStorage::getDecodedStream(&xrefStream, nullptr);
    const PDFArray* widths = xrefStream.getDictionary()->get("W").getArray();
    QVERIFY(widths && widths->getCount() == 3);
    const int w0 = int(widths->getItem(0).getInteger());
    const int w1 = int(widths->getItem(1).getInteger());
    const int w2 = int(widths->getItem(2).getInteger());
    const int entrySize = w0 + w1 + w2;
    const PDFInteger size = xrefStream.getDictionary()->get("Size").getInteger();
    // Makes sure that field() stays inside the table for each entry read in the loop.
    QCOMPARE(table.size(), size * entrySize);

    // Reads a big-endian number: the bytes 01 2C give 300. A width of 0 gives 0.
    auto field = [&table](qsizetype position, int width) {
        qint64 value = 0;
        for (int i = 0; i < width; ++i)
        {
            value = (value << 8) | uchar(table.at(position + i));
        }
        return value;
    };
    int objectStreams = 0;
    int plainStreams = 0;
    for (PDFInteger number = 0; number < size; ++number)
    {
        const qsizetype position = qsizetype(number * entrySize);
        // A first width of 0 means that the type is left out, and the format then takes it as 1.
        const qint64 type = w0 ? field(position, w0) : 1;
        // Type 0 is a free entry, and type 2 lies within an object stream and has no file offset
        // of its own.
        if (type != 1)
        {
            continue;
        }
        const qint64 offset = field(position + w0, w1);
        // Every in-use entry points at its own object.
        QVERIFY2(file.mid(offset).startsWith(QByteArray::number(number) + " 0 obj"), qPrintable(QString::number(number)));
        const PDFStream stream = readStream(offset);
        // Plain streams need no /Type, so it is tested before being read as a name.
        const QByteArray streamType = stream.getDictionary()->get("Type").isName() ? stream.getDictionary()->get("Type").getString() : QByteArray();
        if (streamType == "ObjStm")
        {
            // An object stream: "number offset" pairs, then the objects from /First on.
            const QByteArray decoded = PDFStreamFilterStorage::getDecodedStream(&stream, nullptr);
            const PDFInteger first = stream.getDictionary()->get("First").getInteger();
            // The header parser ends at /First, so it cannot run on into the objects.
            PDFParser header(decoded.constData(), decoded.constData() + first);
            const PDFObject firstNumber = header.getObject();
            const PDFObject firstOffset = header.getObject();
            QVERIFY(firstNumber.isInt() && firstOffset.isInt());
            // Offsets in the header count from /First, not from the start of the decoded data.
            PDFParser body(decoded.constData() + first + firstOffset.getInteger(), decoded.constData() + decoded.size());
            QVERIFY(body.getObject().isDictionary());
            ++objectStreams;
        }
        else if (!stream.getDictionary()->isEmpty() && streamType != "XRef")
        {
            QCOMPARE(stream.getDictionary()->get("Filter").getString(), QByteArray("FlateDecode"));
            // Trimmed because white space around page content has no meaning and the writer may
            // add a line break.
            QCOMPARE(PDFStreamFilterStorage::getDecodedStream(&stream, nullptr).trimmed(), content);
            ++plainStreams;
        }
    }
    // The counts prove that the checks in the loop really ran: one object stream holding the
    // dictionaries, and the page content as the one plain stream.
    QCOMPARE(objectStreams, 1);
    QCOMPARE(plainStreams, 1);
}

QTEST_GUILESS_MAIN(TestFilters)
#include "test_filters.moc"
