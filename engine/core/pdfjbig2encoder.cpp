// SPDX-License-Identifier: AGPL-3.0-or-later
// Lossless JBIG2 coding of a 1-bit image as one generic region, for /JBIG2Decode streams.
#include "pdfjbig2encoder.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pdf
{

namespace
{

// The probability estimation states of the arithmetic coder: the estimate of
// the less probable symbol, the next state after the more and the less
// probable symbol, and whether the less probable one swaps the two.
struct ProbabilityState
{
    uint16_t qe;
    uint8_t nextMps;
    uint8_t nextLps;
    uint8_t swap;
};

constexpr std::array<ProbabilityState, 47> PROBABILITY_STATES = { {
    { 0x5601, 1, 1, 1 },   { 0x3401, 2, 6, 0 },   { 0x1801, 3, 9, 0 },   { 0x0AC1, 4, 12, 0 },  { 0x0521, 5, 29, 0 },  { 0x0221, 38, 33, 0 },
    { 0x5601, 7, 6, 1 },   { 0x5401, 8, 14, 0 },  { 0x4801, 9, 14, 0 },  { 0x3801, 10, 14, 0 }, { 0x3001, 11, 17, 0 }, { 0x2401, 12, 18, 0 },
    { 0x1C01, 13, 20, 0 }, { 0x1601, 29, 21, 0 }, { 0x5601, 15, 14, 1 }, { 0x5401, 16, 14, 0 }, { 0x5101, 17, 15, 0 }, { 0x4801, 18, 16, 0 },
    { 0x3801, 19, 17, 0 }, { 0x3401, 20, 18, 0 }, { 0x3001, 21, 19, 0 }, { 0x2801, 22, 19, 0 }, { 0x2401, 23, 20, 0 }, { 0x2201, 24, 21, 0 },
    { 0x1C01, 25, 22, 0 }, { 0x1801, 26, 23, 0 }, { 0x1601, 27, 24, 0 }, { 0x1401, 28, 25, 0 }, { 0x1201, 29, 26, 0 }, { 0x1101, 30, 27, 0 },
    { 0x0AC1, 31, 28, 0 }, { 0x09C1, 32, 29, 0 }, { 0x08A1, 33, 30, 0 }, { 0x0521, 34, 31, 0 }, { 0x0441, 35, 32, 0 }, { 0x02A1, 36, 33, 0 },
    { 0x0221, 37, 34, 0 }, { 0x0141, 38, 35, 0 }, { 0x0111, 39, 36, 0 }, { 0x0085, 40, 37, 0 }, { 0x0049, 41, 38, 0 }, { 0x0025, 42, 39, 0 },
    { 0x0015, 43, 40, 0 }, { 0x0009, 44, 41, 0 }, { 0x0005, 45, 42, 0 }, { 0x0001, 45, 43, 0 }, { 0x5601, 46, 46, 0 },
} };

// The binary arithmetic coder (MQ coder) over 16-bit contexts. Each context
// keeps its state index and its more probable symbol in one byte.
class ArithmeticEncoder
{
public:
    ArithmeticEncoder() : m_contexts(1 << 16, 0)
    {
        // A byte before the first one takes the carry that cannot come; it is not written.
        m_output.reserve(4096);
        m_output.push_back(0);
    }

    void encode(uint32_t context, int bit)
    {
        uint8_t& state = m_contexts[context];
        const int mps = state & 1;
        const ProbabilityState& probability = PROBABILITY_STATES[state >> 1];
        const uint32_t qe = probability.qe;
        m_a -= qe;
        if (bit == mps)
        {
            if (m_a & 0x8000)
            {
                m_c += qe;
                return;
            }
            if (m_a < qe)
                m_a = qe;
            else
                m_c += qe;
            state = uint8_t((probability.nextMps << 1) | mps);
        }
        else
        {
            if (m_a < qe)
                m_c += qe;
            else
                m_a = qe;
            state = uint8_t((probability.nextLps << 1) | (probability.swap ? 1 - mps : mps));
        }
        renormalize();
    }

    // Ends the code: the fewest bits that decode to the interval, then the end marker.
    std::vector<uint8_t> finish()
    {
        const uint32_t top = m_c + m_a;
        m_c |= 0xFFFF;
        if (m_c >= top)
            m_c -= 0x8000;
        m_c <<= m_count;
        emitByte();
        m_c <<= m_count;
        emitByte();
        if (m_output.back() != 0xFF)
            m_output.push_back(0xFF);
        m_output.push_back(0xAC);
        m_output.erase(m_output.begin());
        return std::move(m_output);
    }

private:
    void renormalize()
    {
        do
        {
            m_a <<= 1;
            m_c <<= 1;
            if (--m_count == 0)
                emitByte();
        } while ((m_a & 0x8000) == 0);
    }

    // Moves the top byte of the code register out. After 0xFF only seven bits
    // follow, so that a carry never needs to pass a 0xFF byte.
    void emitByte()
    {
        uint8_t& last = m_output.back();
        if (last == 0xFF)
        {
            m_output.push_back(uint8_t(m_c >> 20));
            m_c &= 0xFFFFF;
            m_count = 7;
            return;
        }
        if (m_c >= 0x8000000)
        {
            ++last;
            if (last == 0xFF)
            {
                m_c &= 0x7FFFFFF;
                m_output.push_back(uint8_t(m_c >> 20));
                m_c &= 0xFFFFF;
                m_count = 7;
                return;
            }
        }
        m_output.push_back(uint8_t(m_c >> 19));
        m_c &= 0x7FFFF;
        m_count = 8;
    }

    std::vector<uint8_t> m_contexts;
    std::vector<uint8_t> m_output;
    uint32_t m_a = 0x8000;
    uint32_t m_c = 0;
    int m_count = 12;
};

// The context of typical prediction's row flag on the 16-pixel template.
constexpr uint32_t TYPICAL_PREDICTION_CONTEXT = 0x9B25;
// Zero pixels kept on both sides of each unpacked row, as far as the template reaches.
constexpr int ROW_MARGIN = 4;

enum SegmentType : uint8_t
{
    SegmentImmediateLosslessGenericRegion = 39,
    SegmentPageInformation = 48,
};

// The adaptive pixels of the template at their usual places (x, y): the
// decoder is told them; the context below reads them there.
constexpr std::array<int8_t, 8> ADAPTIVE_PIXELS = { 3, -1, -3, -1, 2, -2, -2, -2 };

void appendUInt32(QByteArray& data, uint32_t value)
{
    data.append(char(value >> 24));
    data.append(char(value >> 16));
    data.append(char(value >> 8));
    data.append(char(value));
}

void appendSegmentHeader(QByteArray& data, uint32_t number, SegmentType type, uint32_t dataLength)
{
    appendUInt32(data, number);
    data.append(char(type));   // one-byte page association, no deferred retention
    data.append(char(0));      // no referred-to segments
    data.append(char(1));      // the stream's only page
    appendUInt32(data, dataLength);
}

// The arithmetic code of the bitmap. The template's 16 pixels are read in
// raster order, the first one the highest bit of the context:
//   row y-2:  A4 (x-2)  x-1  x  x+1  A3 (x+2)
//   row y-1:  A2 (x-3)  x-2  x-1  x  x+1  x+2  A1 (x+3)
//   row y:    x-4  x-3  x-2  x-1
std::vector<uint8_t> codeGenericRegion(const uchar* rows, int width, int height, qsizetype rowBytes, bool typicalPrediction)
{
    ArithmeticEncoder encoder;
    const size_t lineLength = size_t(width) + 2 * ROW_MARGIN;
    std::vector<uint8_t> buffers(3 * lineLength, 0);
    uint8_t* line2 = buffers.data() + ROW_MARGIN;
    uint8_t* line1 = line2 + lineLength;
    uint8_t* line0 = line1 + lineLength;
    bool sameAsAbove = false;
    for (int y = 0; y < height; ++y)
    {
        const uchar* packed = rows + qsizetype(y) * rowBytes;
        for (int x = 0; x < width; ++x)
            line0[x] = (packed[x >> 3] >> (7 - (x & 7))) & 1;

        bool codeRow = true;
        if (typicalPrediction)
        {
            // The first row is compared with the white row above the image.
            const bool same = std::memcmp(line0, line1, size_t(width)) == 0;
            encoder.encode(TYPICAL_PREDICTION_CONTEXT, same != sameAsAbove ? 1 : 0);
            sameAsAbove = same;
            codeRow = !same;
        }
        if (codeRow)
        {
            uint32_t above2 = (uint32_t(line2[-2]) << 4) | (uint32_t(line2[-1]) << 3) | (uint32_t(line2[0]) << 2) | (uint32_t(line2[1]) << 1) | line2[2];
            uint32_t above1 = 0;
            for (int i = -3; i <= 3; ++i)
                above1 = (above1 << 1) | line1[i];
            uint32_t left = 0;
            for (int x = 0; x < width; ++x)
            {
                const int bit = line0[x];
                encoder.encode((above2 << 11) | (above1 << 4) | left, bit);
                above2 = ((above2 << 1) | line2[x + 3]) & 0x1F;
                above1 = ((above1 << 1) | line1[x + 4]) & 0x7F;
                left = ((left << 1) | uint32_t(bit)) & 0xF;
            }
        }
        uint8_t* oldest = line2;
        line2 = line1;
        line1 = line0;
        line0 = oldest;
    }
    return encoder.finish();
}

}   // namespace

QByteArray PDFJBIG2Encoder::encodePacked(const uchar* rows, int width, int height, qsizetype rowBytes, bool typicalPrediction)
{
    if (!rows || width <= 0 || height <= 0 || rowBytes < (qsizetype(width) + 7) / 8)
        return QByteArray();
    const std::vector<uint8_t> code = codeGenericRegion(rows, width, height, rowBytes, typicalPrediction);

    constexpr uint32_t PAGE_INFORMATION_LENGTH = 19;
    constexpr uint32_t REGION_HEADER_LENGTH = 17 + 1 + uint32_t(ADAPTIVE_PIXELS.size());
    QByteArray data;
    data.reserve(qsizetype(2 * 11 + PAGE_INFORMATION_LENGTH + REGION_HEADER_LENGTH + code.size()));

    appendSegmentHeader(data, 0, SegmentPageInformation, PAGE_INFORMATION_LENGTH);
    appendUInt32(data, uint32_t(width));
    appendUInt32(data, uint32_t(height));
    appendUInt32(data, 0);   // resolution not known
    appendUInt32(data, 0);
    data.append(char(0x01));   // lossless; white background, regions combined by OR
    data.append(char(0));      // not striped
    data.append(char(0));

    appendSegmentHeader(data, 1, SegmentImmediateLosslessGenericRegion, REGION_HEADER_LENGTH + uint32_t(code.size()));
    appendUInt32(data, uint32_t(width));
    appendUInt32(data, uint32_t(height));
    appendUInt32(data, 0);   // placed at the page's origin
    appendUInt32(data, 0);
    data.append(char(0));   // combined by OR
    // Arithmetic coding on the 16-pixel template, with or without typical prediction.
    data.append(char(typicalPrediction ? 0x08 : 0x00));
    for (int8_t coordinate : ADAPTIVE_PIXELS)
        data.append(char(coordinate));
    data.append(reinterpret_cast<const char*>(code.data()), qsizetype(code.size()));
    return data;
}

QByteArray PDFJBIG2Encoder::encode(const QImage& image, bool typicalPrediction)
{
    if (image.isNull())
        return QByteArray();
    const QImage gray = image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
    const int width = gray.width();
    const int height = gray.height();
    const qsizetype rowBytes = (qsizetype(width) + 7) / 8;
    std::vector<uchar> packed(size_t(rowBytes) * size_t(height), 0);
    for (int y = 0; y < height; ++y)
    {
        const uchar* line = gray.constScanLine(y);
        uchar* out = packed.data() + qsizetype(y) * rowBytes;
        for (int x = 0; x < width; ++x)
        {
            if (line[x] < 128)
                out[x >> 3] |= uchar(0x80 >> (x & 7));
        }
    }
    return encodePacked(packed.data(), width, height, rowBytes, typicalPrediction);
}

}   // namespace pdf
