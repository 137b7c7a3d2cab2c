// SPDX-License-Identifier: AGPL-3.0-or-later
// Stream filters: undoing (and for Flate also applying) the encodings of stream data.
#include "pdfstreamfilters.h"
#include "pdfdocument.h"

#include <QtCore/QCoreApplication>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace pdf
{

namespace
{

// Above this size an output must not be more than RATIO_LIMIT times its input:
// such ratios are only reached by crafted data (decompression bombs).
constexpr qint64 RATIO_CHECK_THRESHOLD = qint64(256) << 20;
// For example, 300 MiB of output passes when at least 600 KiB of input was used up; below 256 MiB
// the ratio is not looked at.
constexpr qint64 RATIO_LIMIT = 512;

// Free functions here have no class context for translation, so it is given by hand. Translations
// are looked up under this exact string; the %1 places are filled by the callers afterwards.
QString tr(const char* text)
{
    return QCoreApplication::translate("pdf::PDFStreamFilter", text);
}

[[noreturn]] void throwTooLarge(qint64 limit)
{
    throw PDFException(tr("Decoded stream data exceeds the limit of %1 bytes.").arg(limit));
}

[[noreturn]] void throwBomb()
{
    throw PDFException(tr("Stream data expands beyond any plausible ratio; decoding refused."));
}

// Output that grows in steps, checked against the size limit on every step.
class OutputBuffer
{
public:
    explicit OutputBuffer(qint64 limit) : m_limit(limit) { }

    // A hint taken from the input size, capped at the limit and at 64 MiB, so that a large
    // estimate does not claim memory up front. The buffer still grows past it.
    void reserve(qint64 size) { m_data.reserve(std::min(size, std::min(m_limit, qint64(64) << 20))); }

    void append(const char* data, qint64 size)
    {
        ensure(size);
        m_data.append(data, size);
    }
    void append(char c)
    {
        ensure(1);
        m_data.append(c);
    }
    // Must run before the bytes are added, so that the buffer does not grow past the limit first.
    // Output of exactly the limit is accepted.
    void ensure(qint64 extra) const
    {
        if (m_data.size() + extra > m_limit)
        {
            throwTooLarge(m_limit);
        }
    }
    qint64 size() const { return m_data.size(); }
    // Writing through this reference bypasses the limit check. Callers have to keep the limit
    // themselves, by ensure() or by working out the room left.
    QByteArray& data() { return m_data; }
    QByteArray take() { return std::move(m_data); }

private:
    qint64 m_limit;
    QByteArray m_data;
};

// Ends a zlib stream on every way out of its scope: a refused bomb, damaged data
// or a bad_alloc would otherwise leak zlib's state and its window.
class ZStreamGuard
{
public:
    using EndFunction = int (*)(z_streamp);
    // Create the guard after the init call has succeeded, and declare the stream before it: the
    // guard keeps a reference, and locals are destroyed in reverse order.
    ZStreamGuard(z_stream& stream, EndFunction end) : m_stream(stream), m_end(end) { }
    ~ZStreamGuard() { m_end(&m_stream); }
    ZStreamGuard(const ZStreamGuard&) = delete;
    ZStreamGuard& operator=(const ZStreamGuard&) = delete;

private:
    z_stream& m_stream;
    EndFunction m_end;
};

// Measures against the input consumed so far rather than the whole input, so it can stop the
// decoding midway. Both conditions must hold before it throws.
void checkRatio(qint64 outputSize, qint64 inputConsumed)
{
    if (outputSize > RATIO_CHECK_THRESHOLD && outputSize > RATIO_LIMIT * std::max<qint64>(inputConsumed, 1))
    {
        throwBomb();
    }
}

// Returns a reference so that large objects are not copied. The static null object gives a
// reference without a storage something valid to refer to. For a direct object the result is the
// argument itself and must not outlive it.
const PDFObject& resolve(const PDFObject& object, const PDFObjectStorage* storage)
{
    static const PDFObject nullObject;
    if (!object.isReference())
    {
        return object;
    }
    return storage ? storage->getObjectResolved(object) : nullObject;
}

// A stream is accepted in place of a dictionary and its own dictionary is used. Anything else
// gives nullptr, which getIntegerParameter() answers with the default values.
const PDFDictionary* getParameterDictionary(const PDFObject& parameters, const PDFObjectStorage* storage)
{
    const PDFObject& object = resolve(parameters, storage);
    if (object.isDictionary())
    {
        return object.getDictionary();
    }
    if (object.isStream())
    {
        return object.getStream()->getDictionary();
    }
    return nullptr;
}

// A missing dictionary, a missing key and a value that is no number all give the default, so
// callers check just the range. A real is cut towards zero: 8.9 becomes 8.
PDFInteger getIntegerParameter(const PDFDictionary* dictionary, const char* key, PDFInteger defaultValue, const PDFObjectStorage* storage)
{
    if (!dictionary)
    {
        return defaultValue;
    }
    const PDFObject& object = resolve(dictionary->get(key), storage);
    if (object.isInt())
    {
        return object.getInteger();
    }
    if (object.isReal())
    {
        return PDFInteger(object.getReal());
    }
    return defaultValue;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    return -1;
}

bool isPdfWhitespace(char c)
{
    return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

// Predictors reorder bytes only, so the size is preserved (up to a missing row end).
QByteArray applyPredictor(const QByteArray& data, const PDFObject& decodeParameters, const PDFObjectStorage* storage)
{
    return PDFStreamPredictor::apply(data, decodeParameters, storage);
}

}   // namespace

PDFStreamFilter::~PDFStreamFilter() = default;

QByteArray PDFStreamPredictor::apply(const QByteArray& data, const PDFObject& decodeParameters, const PDFObjectStorage* storage)
{
    const PDFDictionary* dictionary = getParameterDictionary(decodeParameters, storage);
    const PDFInteger predictor = getIntegerParameter(dictionary, "Predictor", 1, storage);
    // Returns before the other parameters are read, so a bad /Colors or /Columns does not matter
    // when no predictor is in use.
    if (predictor == 1)
    {
        return data;
    }
    // The values 10 to 15 all take the same path below: the type byte in front of each row selects
    // the filter, not this number.
    if (predictor != 2 && (predictor < 10 || predictor > 15))
    {
        throw PDFException(tr("Unknown stream predictor %1.").arg(predictor));
    }

    const PDFInteger colors = getIntegerParameter(dictionary, "Colors", 1, storage);
    const PDFInteger bitsPerComponent = getIntegerParameter(dictionary, "BitsPerComponent", 8, storage);
    const PDFInteger columns = getIntegerParameter(dictionary, "Columns", 1, storage);
    // These range checks come before the size arithmetic and bound it: 2^24 columns of 32
    // components with 16 bits are 2^33 bits, a row of 1 GiB. They also rule out a row size of
    // zero, with which the row loops would not advance.
    if (colors < 1 || colors > 32)
    {
        throw PDFException(tr("Invalid number of colour components %1 for a stream predictor.").arg(colors));
    }
    if (bitsPerComponent != 1 && bitsPerComponent != 2 && bitsPerComponent != 4 && bitsPerComponent != 8 && bitsPerComponent != 16)
    {
        throw PDFException(tr("Invalid bits per component %1 for a stream predictor.").arg(bitsPerComponent));
    }
    if (columns < 1 || columns > (PDFInteger(1) << 24))
    {
        throw PDFException(tr("Invalid number of columns %1 for a stream predictor.").arg(columns));
    }

    const PDFInteger bitsPerPixel = colors * bitsPerComponent;
    // Rows end on a byte boundary, so the size is rounded up: 10 columns of 3 components with 1
    // bit are 30 bits, which take 4 bytes. A pixel narrower than a byte counts as one byte for the
    // PNG filters.
    const qsizetype rowSize = qsizetype((columns * bitsPerPixel + 7) / 8);
    const qsizetype bytesPerPixel = qsizetype(std::max<PDFInteger>(1, (bitsPerPixel + 7) / 8));
    const auto* input = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype inputSize = data.size();

    if (predictor == 2)
    {
        // The copy shares its bytes with the input until the non-const data() below detaches it,
        // so the rows can be decoded in place without changing the input.
        QByteArray result = data;
        auto* rows = reinterpret_cast<unsigned char*>(result.data());
        for (qsizetype rowStart = 0; rowStart < inputSize; rowStart += rowSize)
        {
            unsigned char* row = rows + rowStart;
            // The last row may be cut short; what is there of it is still decoded.
            const qsizetype length = std::min(rowSize, inputSize - rowStart);
            if (bitsPerComponent == 8)
            {
                // The first pixel has no left neighbour and is stored as it is. Going left to
                // right matters, because each sum needs the neighbour already decoded. Sums wrap
                // at 256: 250 + 10 gives 4.
                for (qsizetype i = colors; i < length; ++i)
                {
                    row[i] = static_cast<unsigned char>(row[i] + row[i - colors]);
                }
            }
            else if (bitsPerComponent == 16)
            {
                const qsizetype stride = colors * 2;
                // Samples are big-endian and are added as whole 16-bit values, so that a carry
                // reaches the high byte: 0x00FF + 0x0001 gives 0x0100. The bound i + 1 leaves out
                // half a sample at the end of a cut row.
                for (qsizetype i = stride; i + 1 < length; i += 2)
                {
                    const unsigned value = ((row[i] << 8) | row[i + 1]) + ((row[i - stride] << 8) | row[i - stride + 1]);
                    row[i] = static_cast<unsigned char>((value >> 8) & 0xFF);
                    row[i + 1] = static_cast<unsigned char>(value & 0xFF);
                }
            }
            else
            {
                // Samples narrower than a byte: add each sample to the same component of the previous pixel.
                const int bits = int(bitsPerComponent);
                const unsigned mask = (1u << bits) - 1;
                // The smaller of two bounds: the samples of a full row, which leaves the padding
                // bits at its end alone, and those that fit in the bytes present when the last row
                // is cut.
                const PDFInteger samples = std::min<PDFInteger>(columns * colors, PDFInteger(length) * 8 / bits);
                // The first sample sits in the highest bits. With 2 bits, index 5 starts at bit
                // 10, which is byte 1 shifted right by 4.
                auto getSample = [&](PDFInteger index) {
                    const PDFInteger bit = index * bits;
                    return (row[bit / 8] >> (8 - bits - bit % 8)) & mask;
                };
                // Clears just the bits of this sample, so its neighbours in the byte stay. Masking
                // the value makes the sum wrap: with 2 bits, 3 + 2 is stored as 1.
                auto setSample = [&](PDFInteger index, unsigned value) {
                    const PDFInteger bit = index * bits;
                    const int shift = int(8 - bits - bit % 8);
                    row[bit / 8] = static_cast<unsigned char>((row[bit / 8] & ~(mask << shift)) | ((value & mask) << shift));
                };
                for (PDFInteger i = colors; i < samples; ++i)
                {
                    setSample(i, getSample(i) + getSample(i - colors));
                }
            }
        }
        return result;
    }

    // PNG predictors: every row starts with its own filter type byte.
    QByteArray result;
    // The type byte of each row is not part of the output; the extra row leaves room for a cut
    // last one.
    result.reserve(inputSize / (rowSize + 1) * rowSize + rowSize);
    // The row above the first one counts as all zeros, so the filters need no special case for it.
    std::vector<unsigned char> previous(rowSize, 0);
    std::vector<unsigned char> current(rowSize, 0);
    for (qsizetype rowStart = 0; rowStart < inputSize; rowStart += rowSize + 1)
    {
        const int type = input[rowStart];
        // Zero when the data ends right after a type byte; such a row adds nothing to the output.
        const qsizetype length = std::min(rowSize, inputSize - rowStart - 1);
        const unsigned char* source = input + rowStart + 1;
        std::fill(current.begin(), current.end(), 0);
        for (qsizetype i = 0; i < length; ++i)
        {
            // Neighbours come from decoded rows, not from the input, and are taken a whole pixel
            // back. Those left of the row start count as 0.
            const int left = i >= bytesPerPixel ? current[i - bytesPerPixel] : 0;
            const int up = previous[i];
            const int upLeft = i >= bytesPerPixel ? previous[i - bytesPerPixel] : 0;
            int value = source[i];
            switch (type)
            {
                case 0:
                    break;
                case 1:
                    value += left;
                    break;
                case 2:
                    value += up;
                    break;
                case 3:
                    // The sum is formed as int, before any wrap: 200 and 100 average to 150, while
                    // a sum cut to a byte would give 22.
                    value += (left + up) / 2;
                    break;
                case 4:
                {
                    // Takes the neighbour closest to left + up - upLeft. With left 10, up 20 and
                    // upLeft 12 the estimate is 18, the distances are 8, 2 and 6, and up is taken.
                    // Ties go to left, then up; the encoder uses the same order, so it must not
                    // change.
                    const int p = left + up - upLeft;
                    const int pa = std::abs(p - left);
                    const int pb = std::abs(p - up);
                    const int pc = std::abs(p - upLeft);
                    value += (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : upLeft);
                    break;
                }
                default:
                    throw PDFException(tr("Invalid PNG predictor row type %1.").arg(type));
            }
            current[i] = static_cast<unsigned char>(value);
        }
        result.append(reinterpret_cast<const char*>(current.data()), length);
        // The finished row becomes the row above of the next one, without a copy.
        std::swap(previous, current);
    }
    return result;
}

// Produces data in zlib format. A level that zlib does not accept makes deflateInit fail and ends
// in an exception.
QByteArray PDFFlateDecodeFilter::compress(const QByteArray& data, int level)
{
    // The zeroed structure makes zlib use its default memory functions; the init call reads these
    // fields.
    z_stream stream{};
    if (deflateInit(&stream, level) != Z_OK)
    {
        throw PDFException(tr("Cannot start Flate compression."));
    }
    const ZStreamGuard guard(stream, &deflateEnd);
    // zlib counts in 32 bits: input and output go through in chunks.
    constexpr qsizetype CHUNK = qsizetype(1) << 30;
    QByteArray result;
    result.reserve(qsizetype(std::min<uLong>(deflateBound(&stream, uLong(data.size())), uLong(CHUNK))));
    qsizetype consumed = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END)
    {
        // Data of 2.5 GiB goes through as 1, 1 and 0.5 GiB, and Z_FINISH is given with the last
        // piece alone. Empty data starts with Z_FINISH at once and still yields a complete, empty
        // zlib stream.
        const qsizetype inputChunk = std::min(CHUNK, data.size() - consumed);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData() + consumed));
        stream.avail_in = uInt(inputChunk);
        const int flush = consumed + inputChunk == data.size() ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled buffer means that more output may be waiting, so deflate is called
        // again. Once a buffer is left partly free, zlib has taken the whole input chunk.
        do
        {
            char buffer[64 * 1024];
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = uInt(sizeof(buffer));
            status = deflate(&stream, flush);
            // Z_BUF_ERROR is not a failure here: it reports that a call had nothing to do, as can
            // happen when the call before it just filled the buffer.
            if (status == Z_STREAM_ERROR)
            {
                throw PDFException(tr("Flate compression failed."));
            }
            result.append(buffer, qsizetype(sizeof(buffer) - stream.avail_out));
        } while (stream.avail_out == 0);
        consumed += inputChunk - stream.avail_in;
        // With all input given and room left, Z_FINISH must have ended the stream. Without this
        // check the outer loop would go round forever when it has not.
        if (flush == Z_FINISH && status != Z_STREAM_END && stream.avail_in == 0 && stream.avail_out != 0)
        {
            throw PDFException(tr("Flate compression failed."));
        }
    }
    return result;
}

QByteArray PDFFlateDecodeFilter::uncompress(const QByteArray& data, qint64 maxOutputSize)
{
    // The whole input is handed to zlib in one go, and avail_in is a 32-bit count; a larger size
    // would be cut silently.
    if (data.size() > qsizetype(std::numeric_limits<uInt>::max()))
    {
        throw PDFException(tr("Flate data of %1 bytes is too large to decode.").arg(data.size()));
    }
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
    {
        throw PDFException(tr("Cannot start Flate decompression."));
    }
    const ZStreamGuard guard(stream, &inflateEnd);

    OutputBuffer output(maxOutputSize);
    output.reserve(qint64(data.size()) * 4);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());

    constexpr qsizetype CHUNK = 256 * 1024;
    int status = Z_OK;
    while (true)
    {
        // inflate writes straight into the result, which saves a copy but goes around
        // OutputBuffer's check; the room worked out below keeps the limit instead.
        QByteArray& buffer = output.data();
        const qsizetype oldSize = buffer.size();
        // With a limit of 1000000 bytes, three full chunks make 786432 and leave room for 213568.
        // The next turn finds no room and goes to the probe.
        const qint64 room = std::min<qint64>(CHUNK, maxOutputSize - oldSize);
        if (room <= 0)
        {
            // Full: it is only an error if more output is still to come.
            char probe = 0;
            stream.next_out = reinterpret_cast<Bytef*>(&probe);
            stream.avail_out = 1;
            status = inflate(&stream, Z_NO_FLUSH);
            if (stream.avail_out == 0)
            {
                throwTooLarge(maxOutputSize);
            }
            break;
        }
        buffer.resize(oldSize + room);
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data() + oldSize);
        stream.avail_out = uInt(room);
        status = inflate(&stream, Z_NO_FLUSH);
        // Cuts off the part that inflate did not fill; oldSize in the next turn relies on the size
        // being exact.
        buffer.resize(oldSize + (room - stream.avail_out));

        if (status == Z_STREAM_END)
        {
            break;
        }
        // Z_NEED_DICT counts as damage because no preset dictionary can be supplied here.
        // Z_BUF_ERROR is left out on purpose: it means that the input ran out, which is handled
        // below.
        if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR || status == Z_STREAM_ERROR)
        {
            const QString message = stream.msg ? QString::fromLatin1(stream.msg) : QString();
            throw PDFException(tr("Damaged Flate data (%1).").arg(message.isEmpty() ? tr("invalid data") : message));
        }
        // Checked after each chunk, so that an extreme ratio stops soon after the threshold
        // instead of at the size limit.
        checkRatio(buffer.size(), qint64(data.size()) - stream.avail_in);
        // Input used up is not enough to stop: when the output chunk is full, zlib may still hold
        // decoded bytes, and another turn fetches them.
        if (status == Z_BUF_ERROR || (stream.avail_in == 0 && stream.avail_out != 0))
        {
            // All input used without an end marker: a truncated stream (often a stale
            // /Length). What could be decoded is kept, as other readers do.
            break;
        }
    }

    // An empty result is accepted for empty input and for a stream that ended properly with no
    // content. Otherwise nothing was recovered, and an error is clearer than an empty stream.
    if (output.size() == 0 && data.size() > 0 && status != Z_STREAM_END)
    {
        throw PDFException(tr("Damaged Flate data (no data could be decoded)."));
    }
    return output.take();
}

// The predictor works on decompressed rows, so it has to come second. The size limit applies to
// the data before it, which is no smaller than the result.
QByteArray PDFFlateDecodeFilter::apply(const QByteArray& data, const PDFObject& decodeParameters, const PDFObjectStorage* storage,
                                       qint64 maxOutputSize) const
{
    return applyPredictor(uncompress(data, maxOutputSize), decodeParameters, storage);
}

// Reads codes of 9 to 12 bits and grows the string table as the encoder did. Table, code length
// and previous code must change in exact step with the encoder, or all later codes are read
// wrongly.
QByteArray PDFLzwDecodeFilter::apply(const QByteArray& data, const PDFObject& decodeParameters, const PDFObjectStorage* storage,
                                     qint64 maxOutputSize) const
{
    const PDFDictionary* dictionary = getParameterDictionary(decodeParameters, storage);
    const PDFInteger earlyChange = getIntegerParameter(dictionary, "EarlyChange", 1, storage);
    if (earlyChange != 0 && earlyChange != 1)
    {
        throw PDFException(tr("Invalid LZW /EarlyChange value %1.").arg(earlyChange));
    }

    constexpr int CLEAR_TABLE = 256;
    constexpr int END_OF_DATA = 257;
    constexpr int TABLE_SIZE = 4096;

    // Entry = previous code + one byte; strings are rebuilt back to front.
    struct Entry
    {
        int16_t prefix = -1;
        uint8_t byte = 0;
        uint8_t first = 0;
        uint16_t length = 0;
    };
    std::vector<Entry> table(TABLE_SIZE);
    // Single bytes stand for themselves and stay in the table through a clear. Codes 256 and 257
    // are commands and have no string.
    for (int i = 0; i < 256; ++i)
    {
        table[i] = Entry{ -1, uint8_t(i), uint8_t(i), 1 };
    }

    OutputBuffer output(maxOutputSize);
    output.reserve(qint64(data.size()) * 3);

    const auto* input = reinterpret_cast<const unsigned char*>(data.constData());
    const qint64 inputBits = qint64(data.size()) * 8;
    qint64 bitPosition = 0;
    int nextCode = 258;
    int codeLength = 9;
    int previousCode = -1;
    // Large enough for the longest string: each new entry is at most one byte longer than an
    // earlier one, so code 4095 can reach 3839 bytes.
    std::array<char, TABLE_SIZE> stringBuffer{};

    // Takes the highest bit first, and codes may cross byte boundaries. With too few bits left it
    // returns -1, which the loop treats like the end code, so a missing end marker is tolerated.
    auto readCode = [&]() -> int {
        if (bitPosition + codeLength > inputBits)
        {
            return -1;
        }
        int code = 0;
        for (int i = 0; i < codeLength; ++i, ++bitPosition)
        {
            code = (code << 1) | ((input[bitPosition >> 3] >> (7 - (bitPosition & 7))) & 1);
        }
        return code;
    };

    while (true)
    {
        const int code = readCode();
        if (code < 0 || code == END_OF_DATA)
        {
            break;
        }
        if (code == CLEAR_TABLE)
        {
            // Old entries stay in memory but cannot be reached: codes above nextCode are refused
            // below, and the slots are overwritten as the table grows again. The first code after
            // a clear adds no entry, since it has no previous string.
            nextCode = 258;
            codeLength = 9;
            previousCode = -1;
            continue;
        }

        // A code equal to nextCode names the entry about to be made and is valid when there is a
        // previous string. This test has to come before the table is read or extended with the
        // code.
        if (code > nextCode || (code == nextCode && previousCode < 0) || (code >= 258 && code < nextCode && table[code].length == 0))
        {
            throw PDFException(tr("Damaged LZW data (invalid code %1).").arg(code));
        }

        // The entry is added before the string is written out, so that a code equal to nextCode
        // finds it. The codes 97, 258 show this: 97 gives "a", then 258 is made as "aa" and
        // written, "aaa" in all. A full table takes no more entries, and decoding goes on with
        // those it has.
        if (previousCode >= 0 && nextCode < TABLE_SIZE)
        {
            // The new entry is the previous string plus the first byte of this one;
            // for code == nextCode that byte is the previous string's first byte.
            const uint8_t firstByte = code < nextCode ? table[code].first : table[previousCode].first;
            table[nextCode] = Entry{ int16_t(previousCode), firstByte, table[previousCode].first, uint16_t(table[previousCode].length + 1) };
            ++nextCode;
        }

        const Entry& entry = table[code];
        int position = entry.length;
        // Follows the prefixes from the last byte to the first, ending at the prefix -1 of a
        // single byte. The stored length tells where to start filling, so the string needs no
        // reversal.
        for (int current = code; current >= 0; current = table[current].prefix)
        {
            stringBuffer[--position] = char(table[current].byte);
        }
        output.append(stringBuffer.data(), entry.length);
        previousCode = code;

        // With /EarlyChange 1 the codes grow to 10 bits when nextCode reaches 511, with 0 at 512.
        // One step per turn is enough, because nextCode grows by at most one.
        if (nextCode + earlyChange >= (1 << codeLength) && codeLength < 12)
        {
            ++codeLength;
        }
        // True when this string crossed a 1 MiB boundary, which spares the check on other codes.
        // Going from 1048570 to 1048580 bytes leaves a remainder of 4, less than the 10 bytes
        // added.
        if ((output.size() & 0xFFFFF) < entry.length)
        {
            checkRatio(output.size(), bitPosition / 8);
        }
    }

    return applyPredictor(output.take(), decodeParameters, storage);
}

QByteArray PDFAsciiHexDecodeFilter::apply(const QByteArray& data, const PDFObject& decodeParameters, const PDFObjectStorage* storage,
                                          qint64 maxOutputSize) const
{
    OutputBuffer output(maxOutputSize);
    output.reserve(data.size() / 2 + 1);
    // Holds the high digit until its partner arrives, across any whitespace between them; -1 means
    // none is waiting. "4A7>" gives the bytes 0x4A and 0x70.
    int pending = -1;
    for (const char c : data)
    {
        if (c == '>')
        {
            break;
        }
        if (isPdfWhitespace(c))
        {
            continue;
        }
        const int value = hexValue(c);
        if (value < 0)
        {
            throw PDFException(tr("Invalid character '%1' in ASCIIHex data.").arg(QChar::fromLatin1(c)));
        }
        if (pending < 0)
        {
            pending = value;
        }
        else
        {
            output.append(char((pending << 4) | value));
            pending = -1;
        }
    }
    if (pending >= 0)
    {
        // An odd last digit is followed by an implied 0.
        output.append(char(pending << 4));
    }
    return output.take();
}

QByteArray PDFAscii85DecodeFilter::apply(const QByteArray& data, const PDFObject& decodeParameters, const PDFObjectStorage* storage,
                                         qint64 maxOutputSize) const
{
    OutputBuffer output(maxOutputSize);
    output.reserve(data.size() / 5 * 4 + 4);

    qsizetype position = 0;
    const qsizetype size = data.size();
    // Some producers keep the "<~" opening of the PostScript form.
    while (position < size && isPdfWhitespace(data[position]))
    {
        ++position;
    }
    // mid() stops at the end of the data, so this also works when fewer than two characters are
    // left.
    if (data.mid(position, 2) == "<~")
    {
        position += 2;
    }

    uint64_t value = 0;
    int count = 0;
    // Writes one group and resets value and count for the next. "5l" has the digits 20 and 75;
    // padded, they make 1090685999, whose top byte 0x41 is the single byte of output. Needs at
    // least 2 digits.
    auto flush = [&](int digits) {
        // A partial group of n digits is padded with 'u' and gives n - 1 bytes.
        for (int i = digits; i < 5; ++i)
        {
            value = value * 85 + 84;
        }
        // Five digits can reach 85^5 - 1 = 4437053124, more than 32 bits hold. The 64-bit value
        // keeps the excess visible, so it can be refused instead of wrapping.
        if (value > 0xFFFFFFFFull)
        {
            throw PDFException(tr("Invalid ASCII85 group (value out of range)."));
        }
        char bytes[4] = { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
        output.append(bytes, digits - 1);
        value = 0;
        count = 0;
    };

    for (; position < size; ++position)
    {
        const char c = data[position];
        if (isPdfWhitespace(c))
        {
            continue;
        }
        // A '~' as the last character or before whitespace is accepted as the end too; what
        // follows it is ignored.
        if (c == '~')
        {
            if (position + 1 < size && data[position + 1] != '>' && !isPdfWhitespace(data[position + 1]))
            {
                throw PDFException(tr("Invalid ASCII85 end of data marker."));
            }
            break;
        }
        // A short form of four zero bytes, valid between groups. Inside a group 'z' falls through
        // to the range check below, which refuses it as it lies above 'u'.
        if (c == 'z' && count == 0)
        {
            output.append("\0\0\0\0", 4);
            continue;
        }
        if (c < '!' || c > 'u')
        {
            throw PDFException(tr("Invalid character '%1' in ASCII85 data.").arg(QChar::fromLatin1(c)));
        }
        value = value * 85 + uint64_t(c - '!');
        if (++count == 5)
        {
            flush(5);
        }
    }
    // One digit is less than a byte's worth of data, so such a rest cannot come from a complete
    // encoding.
    if (count == 1)
    {
        throw PDFException(tr("Invalid ASCII85 data (a final group of a single character)."));
    }
    if (count > 1)
    {
        flush(count);
    }
    return output.take();
}

QByteArray PDFRunLengthDecodeFilter::apply(const QByteArray& data, const PDFObject& decodeParameters, const PDFObjectStorage* storage,
                                           qint64 maxOutputSize) const
{
    OutputBuffer output(maxOutputSize);
    output.reserve(data.size() * 2);
    const auto* input = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype size = data.size();
    qsizetype position = 0;
    while (position < size)
    {
        // 0 to 127 copy the next length + 1 bytes, and 128 ends the data. 129 to 255 repeat the
        // next byte 257 - length times: 129 gives 128 copies, 255 gives 2. Data that stops without
        // 128 is accepted.
        const int length = input[position++];
        if (length == 128)
        {
            break;
        }
        if (length < 128)
        {
            // Checked before the copy, which would otherwise read past the end of the input.
            if (position + length + 1 > size)
            {
                throw PDFException(tr("Damaged RunLength data (literal run beyond the end of data)."));
            }
            output.append(reinterpret_cast<const char*>(input + position), length + 1);
            position += length + 1;
        }
        else
        {
            if (position >= size)
            {
                throw PDFException(tr("Damaged RunLength data (repeated byte missing)."));
            }
            const int count = 257 - length;
            // The repeated bytes are added through data(), which does not check the limit, so it
            // is checked here first.
            output.ensure(count);
            output.data().append(qsizetype(count), char(input[position++]));
        }
    }
    return output.take();
}

// The filters are shared static objects, so callers must not delete the result. Image filters and
// unknown names both give nullptr; decodeStream() sorts out the image filters and /Crypt before
// asking.
const PDFStreamFilter* PDFStreamFilterStorage::getFilter(const QByteArray& name)
{
    static const PDFFlateDecodeFilter flate;
    static const PDFLzwDecodeFilter lzw;
    static const PDFAsciiHexDecodeFilter asciiHex;
    static const PDFAscii85DecodeFilter ascii85;
    static const PDFRunLengthDecodeFilter runLength;

    const QByteArray fullName = getFullFilterName(name);
    if (fullName == "FlateDecode")
    {
        return &flate;
    }
    if (fullName == "LZWDecode")
    {
        return &lzw;
    }
    if (fullName == "ASCIIHexDecode")
    {
        return &asciiHex;
    }
    if (fullName == "ASCII85Decode")
    {
        return &ascii85;
    }
    if (fullName == "RunLengthDecode")
    {
        return &runLength;
    }
    return nullptr;
}

// Names that are not in the table, full names among them, come back unchanged, so it does no harm
// to expand a name twice.
QByteArray PDFStreamFilterStorage::getFullFilterName(const QByteArray& name)
{
    static const std::pair<const char*, const char*> abbreviations[] = {
        { "Fl", "FlateDecode" },   { "LZW", "LZWDecode" },         { "AHx", "ASCIIHexDecode" }, { "A85", "ASCII85Decode" },
        { "RL", "RunLengthDecode" }, { "CCF", "CCITTFaxDecode" }, { "DCT", "DCTDecode" },
    };
    for (const auto& [shortName, fullName] : abbreviations)
    {
        if (name == shortName)
        {
            return QByteArray(fullName);
        }
    }
    return name;
}

bool PDFStreamFilterStorage::isImageFilter(const QByteArray& name)
{
    const QByteArray fullName = getFullFilterName(name);
    return fullName == "DCTDecode" || fullName == "JPXDecode" || fullName == "JBIG2Decode" || fullName == "CCITTFaxDecode";
}

// Lists the filters in the order in which they are undone, with full names and resolved
// parameters. A stream without /Filter gives an empty list, which means plain data.
std::vector<PDFStreamFilterStorage::Filter> PDFStreamFilterStorage::getFilters(const PDFStream* stream, const PDFObjectStorage* storage)
{
    std::vector<Filter> filters;
    if (!stream)
    {
        return filters;
    }
    const PDFDictionary* dictionary = stream->getDictionary();
    const PDFObject& filterObject = resolve(dictionary->get("Filter"), storage);
    const PDFObject& parametersObject = resolve(dictionary->get("DecodeParms"), storage);

    if (filterObject.isNull())
    {
        return filters;
    }
    if (filterObject.isName())
    {
        const PDFObject* parameters = &parametersObject;
        if (parametersObject.isArray())
        {
            // A one-item array for a single filter is tolerated.
            parameters = &resolve(parametersObject.getArray()->getItem(0), storage);
        }
        filters.push_back(Filter{ getFullFilterName(filterObject.getString()), *parameters });
        return filters;
    }
    if (!filterObject.isArray())
    {
        throw PDFException(tr("Invalid /Filter entry of a stream (neither a name nor an array)."));
    }

    const PDFArray* filterArray = filterObject.getArray();
    for (size_t i = 0; i < filterArray->getCount(); ++i)
    {
        const PDFObject& nameObject = resolve(filterArray->getItem(i), storage);
        if (!nameObject.isName())
        {
            throw PDFException(tr("Invalid /Filter entry of a stream (an item is not a name)."));
        }
        PDFObject parameters;
        if (parametersObject.isArray())
        {
            parameters = resolve(parametersObject.getArray()->getItem(i), storage);
        }
        else if (i == 0 && filterArray->getCount() == 1)
        {
            parameters = parametersObject;
        }
        filters.push_back(Filter{ getFullFilterName(nameObject.getString()), std::move(parameters) });
    }
    return filters;
}

// Each filter's output is the input of the next one. The size limit applies to each step by
// itself, so intermediate data must fit as well.
PDFStreamFilterStorage::DecodeResult PDFStreamFilterStorage::decodeStream(const PDFStream* stream, const PDFObjectStorage* storage, qint64 maxOutputSize)
{
    DecodeResult result;
    if (!stream)
    {
        return result;
    }
    std::vector<Filter> filters = getFilters(stream, storage);
    result.data = *stream->getContent();
    for (size_t i = 0; i < filters.size(); ++i)
    {
        const Filter& filter = filters[i];
        // Must come before getFilter(), which has no entry for image filters and would lead to the
        // exception below. The data stays encoded from here on, and the remaining list starts with
        // this filter, so that the caller can go on from there.
        if (isImageFilter(filter.name))
        {
            result.remainingFilters.assign(filters.begin() + qsizetype(i), filters.end());
            break;
        }
        if (filter.name == "Crypt")
        {
            // Stream data in storage is already decrypted.
            continue;
        }
        const PDFStreamFilter* streamFilter = getFilter(filter.name);
        if (!streamFilter)
        {
            throw PDFException(tr("Unknown stream filter /%1.").arg(QString::fromLatin1(filter.name)));
        }
        result.data = streamFilter->apply(result.data, filter.parameters, storage, maxOutputSize);
    }
    return result;
}

// Drops the list of remaining filters: for a stream with an image filter the result is still image
// data, and callers that need to know should use decodeStream().
QByteArray PDFStreamFilterStorage::getDecodedStream(const PDFStream* stream, const PDFObjectStorage* storage, qint64 maxOutputSize)
{
    return decodeStream(stream, storage, maxOutputSize).data;
}

// Passes this storage along, so that references in /Filter and /DecodeParms can be resolved.
QByteArray PDFObjectStorage::getDecodedStream(const PDFStream* stream) const
{
    return PDFStreamFilterStorage::getDecodedStream(stream, this);
}

}   // namespace pdf
