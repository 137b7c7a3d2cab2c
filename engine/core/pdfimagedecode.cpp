// SPDX-License-Identifier: AGPL-3.0-or-later
// Decoding of whole image XObjects through MuPDF. The image and every object it
// refers to are written into a small PDF in memory, which MuPDF opens and whose
// image it decodes. MuPDF reports errors by longjmp, so inside fz_try blocks only
// plain pointers and C calls are used; all Qt work happens before or after.
#include "pdfimagedecode.h"
#include "pdfdocument.h"
#include "pdfstreamfilters.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <QtCore/QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>

namespace pdf
{

namespace
{

constexpr int MAX_DEPTH = 64;
constexpr size_t MAX_OBJECTS = 4096;
// MuPDF may hold at most this much while decoding one image.
constexpr size_t MEMORY_LIMIT = size_t(1536) << 20;

// These helpers are not members of a translatable class, so the context is given by hand.
QString tr(const char* text)
{
    return QCoreApplication::translate("pdf::PDFImageDecoder", text);
}

// Writes the image stream and everything it refers to as a standalone PDF.
class MiniDocumentWriter
{
public:
    explicit MiniDocumentWriter(const PDFObjectStorage* storage) : m_storage(storage) { }

    // Object 1 is the image, and decode() relies on that number. Writing an object may queue
    // further references, so the loop runs until the queue is empty; only then are the numbers of
    // the page tree and the catalog known. All state is reset first, so a writer can be used
    // again.
    QByteArray write(const PDFStream* image)
    {
        QByteArray body;
        std::vector<qint64> offsets;
        m_pending.clear();
        m_numbers.clear();
        m_nextNumber = 2;

        QByteArray out("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
        offsets.push_back(out.size());
        out += "1 0 obj\n";
        writeStream(out, image);
        out += "\nendobj\n";

        while (!m_pending.empty())
        {
            const auto [reference, number] = m_pending.front();
            m_pending.pop_front();
            // Offsets are indexed by object number minus one, so the list grows to the number
            // about to be written.
            if (offsets.size() < size_t(number))
            {
                offsets.resize(number, 0);
            }
            offsets[number - 1] = out.size();
            out += QByteArray::number(number) + " 0 obj\n";
            const PDFObject& object = m_storage ? m_storage->getObject(reference) : PDFObject();
            if (object.isStream())
            {
                writeStream(out, object.getStream());
            }
            else
            {
                writeObject(out, object, 0);
            }
            out += "\nendobj\n";
        }

        // MuPDF needs a catalog and a page tree to open the file, but no page, as the image is
        // loaded by its object number. For an image without references these are objects 2 and 3,
        // and the table has 4 entries including the free entry 0.
        const int pagesNumber = m_nextNumber++;
        const int catalogNumber = m_nextNumber++;
        offsets.resize(catalogNumber, 0);
        offsets[pagesNumber - 1] = out.size();
        out += QByteArray::number(pagesNumber) + " 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
        offsets[catalogNumber - 1] = out.size();
        out += QByteArray::number(catalogNumber) + " 0 obj\n<< /Type /Catalog /Pages " + QByteArray::number(pagesNumber) + " 0 R >>\nendobj\n";

        const qint64 xref = out.size();
        out += "xref\n0 " + QByteArray::number(qint64(offsets.size()) + 1) + "\n0000000000 65535 f \n";
        for (qint64 offset : offsets)
        {
            // A cross-reference entry must be exactly 20 bytes long: ten digits of offset, the
            // generation, the type and a two-byte line end, here a space and a newline.
            out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
        }
        out += "trailer\n<< /Size " + QByteArray::number(qint64(offsets.size()) + 1) + " /Root " + QByteArray::number(catalogNumber) +
               " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        return out;
    }

private:
    // The data is copied still encoded and the filter entries stay in the dictionary, so the
    // decoding is left to MuPDF. The dictionary is edited as a copy; the stream of the source
    // document is not changed.
    void writeStream(QByteArray& out, const PDFStream* stream)
    {
        PDFDictionary dictionary = *stream->getDictionary();
        // Stored lengths may be stale; external file streams do not apply here.
        dictionary.setEntry("Length", PDFObject::createInteger(stream->getContent()->size()));
        dictionary.removeEntry("F");
        dictionary.removeEntry("FFilter");
        dictionary.removeEntry("FDecodeParms");
        writeObject(out, PDFObject::createDictionary(std::move(dictionary)), 0);
        out += "\nstream\n";
        out += *stream->getContent();
        out += "\nendstream";
    }

    // Recursion follows only directly nested arrays and dictionaries. References are written as
    // numbers and queued, so the depth starts again at 0 for each indirect object and cycles
    // between objects cannot cause endless recursion.
    void writeObject(QByteArray& out, const PDFObject& object, int depth)
    {
        if (depth > MAX_DEPTH)
        {
            throw PDFException(tr("The image refers to objects nested too deeply."));
        }
        switch (object.getType())
        {
            case PDFObject::Type::Null:
                out += "null";
                break;
            case PDFObject::Type::Bool:
                out += object.getBool() ? "true" : "false";
                break;
            case PDFObject::Type::Int:
                out += QByteArray::number(qlonglong(object.getInteger()));
                break;
            case PDFObject::Type::Real:
            {
                const double value = object.getReal();
                // PDF has no exponent notation, so reals are written in fixed form and then
                // shortened: 0.500000 becomes 0.5 and 2.000000 becomes 2. Infinity and NaN have no
                // PDF form and are written as 0.
                QByteArray text = std::isfinite(value) ? QByteArray::number(value, 'f', 6) : QByteArray("0");
                if (text.contains('.'))
                {
                    while (text.endsWith('0'))
                    {
                        text.chop(1);
                    }
                    if (text.endsWith('.'))
                    {
                        text.chop(1);
                    }
                }
                out += text;
                break;
            }
            case PDFObject::Type::String:
                // The hexadecimal form can hold any byte and needs no escaping of parentheses or
                // backslashes.
                out += '<' + object.getString().toHex() + '>';
                break;
            case PDFObject::Type::Name:
                writeName(out, object.getString());
                break;
            case PDFObject::Type::Array:
                out += '[';
                for (const PDFObject& item : *object.getArray())
                {
                    writeObject(out, item, depth + 1);
                    out += ' ';
                }
                out += ']';
                break;
            case PDFObject::Type::Dictionary:
                out += "<<";
                for (const auto& [key, value] : *object.getDictionary())
                {
                    writeName(out, key.getString());
                    out += ' ';
                    writeObject(out, value, depth + 1);
                    out += ' ';
                }
                out += ">>";
                break;
            case PDFObject::Type::Stream:
                // Streams are indirect objects only; a direct one cannot be written.
                out += "null";
                break;
            case PDFObject::Type::Reference:
            {
                const PDFObjectReference reference = object.getReference();
                auto it = m_numbers.find(reference);
                // A reference gets its new number the first time it is met and is queued just
                // once, so shared objects are written once and loops end. The limit stops an image
                // whose references lead through a large part of the document from copying all of
                // it.
                if (it == m_numbers.end())
                {
                    if (m_numbers.size() >= MAX_OBJECTS)
                    {
                        throw PDFException(tr("The image refers to too many objects."));
                    }
                    it = m_numbers.emplace(reference, m_nextNumber++).first;
                    m_pending.emplace_back(reference, it->second);
                }
                out += QByteArray::number(it->second) + " 0 R";
                break;
            }
        }
    }

    static void writeName(QByteArray& out, const QByteArray& name)
    {
        static const char* hexDigits = "0123456789ABCDEF";
        out += '/';
        for (const char c : name)
        {
            const uchar u = uchar(c);
            const bool delimiter = std::strchr("()<>[]{}/%#", c) != nullptr;
            // Bytes outside the printable range, delimiters and the # sign itself must be written
            // as # and two hex digits, or the name would end early or be read differently. The
            // name "A B" becomes /A#20B.
            if (u < 0x21 || u > 0x7E || delimiter)
            {
                out += '#';
                out += hexDigits[u >> 4];
                out += hexDigits[u & 0x0F];
            }
            else
            {
                out += c;
            }
        }
    }

    const PDFObjectStorage* m_storage;
    std::map<PDFObjectReference, int> m_numbers;
    std::deque<std::pair<PDFObjectReference, int>> m_pending;
    int m_nextNumber = 2;
};

// Allocations of MuPDF are counted against a limit so that a hostile image fails
// with an error instead of taking all memory.
struct Allocation
{
    size_t limit = MEMORY_LIMIT;
    size_t used = 0;
};

// Room in front of each block for its size. It is at least the strictest alignment, so that the
// pointer handed to MuPDF stays aligned as malloc would align it.
constexpr size_t HEADER = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t) : sizeof(size_t);

// The counter holds the requested sizes without the headers. Since used never passes limit, limit
// - used cannot wrap around; comparing with it also avoids the overflow that used + size could
// have.
void* countedMalloc(void* user, size_t size)
{
    Allocation* state = static_cast<Allocation*>(user);
    if (size > state->limit - state->used || size > std::numeric_limits<size_t>::max() - HEADER)
    {
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + HEADER));
    if (!block)
    {
        return nullptr;
    }
    std::memcpy(block, &size, sizeof(size_t));
    state->used += size;
    return block + HEADER;
}

// The size stored in front of the block is what allows the counter to go down again, as MuPDF
// passes only the pointer. Only pointers from countedMalloc or countedRealloc may come here.
void countedFree(void* user, void* pointer)
{
    if (!pointer)
    {
        return;
    }
    Allocation* state = static_cast<Allocation*>(user);
    auto* block = static_cast<unsigned char*>(pointer) - HEADER;
    size_t size = 0;
    std::memcpy(&size, block, sizeof(size_t));
    state->used -= size;
    std::free(block);
}

// Keeps the rules of realloc: a null pointer allocates, size 0 frees, and on failure the old block
// and the counter stay as they were.
void* countedRealloc(void* user, void* pointer, size_t size)
{
    if (!pointer)
    {
        return countedMalloc(user, size);
    }
    if (size == 0)
    {
        countedFree(user, pointer);
        return nullptr;
    }
    Allocation* state = static_cast<Allocation*>(user);
    auto* block = static_cast<unsigned char*>(pointer) - HEADER;
    size_t oldSize = 0;
    std::memcpy(&oldSize, block, sizeof(size_t));
    // Only growth is checked against the limit, and only by the difference. Growing from 100 to
    // 150 bytes needs 50 free bytes, although realloc may hold both blocks for a moment.
    if (size > oldSize && (size - oldSize > state->limit - state->used || size > std::numeric_limits<size_t>::max() - HEADER))
    {
        return nullptr;
    }
    auto* newBlock = static_cast<unsigned char*>(std::realloc(block, size + HEADER));
    if (!newBlock)
    {
        return nullptr;
    }
    std::memcpy(newBlock, &size, sizeof(size_t));
    state->used = state->used - oldSize + size;
    return newBlock + HEADER;
}

void ignoreMessage(void*, const char*) { }

// MuPDF does not fail on damaged image data: it warns, pads the image and goes
// on. A decoder error ("read error") is taken as damage; short data alone is not,
// as many files end their images a little early.
struct DecodeMessages
{
    char first[256] = {};
    bool readError = false;
};

void recordWarning(void* user, const char* message)
{
    auto* messages = static_cast<DecodeMessages*>(user);
    if (!message)
    {
        return;
    }
    // Only the first warning is kept as text, while the flag is tested on every one. The buffer
    // starts zeroed and at most 255 characters are copied, so the text always ends with a zero.
    if (messages->first[0] == '\0')
    {
        std::strncpy(messages->first, message, sizeof(messages->first) - 1);
    }
    if (std::strncmp(message, "read error", 10) == 0)
    {
        messages->readError = true;
    }
}

// Copies a pixmap into a QImage (see PDFImageDecoder::decode for the formats).
QImage toImage(fz_context* ctx, fz_pixmap* pixmap, bool isSoftMask = false)
{
    const int width = fz_pixmap_width(ctx, pixmap);
    const int height = fz_pixmap_height(ctx, pixmap);
    const int components = fz_pixmap_components(ctx, pixmap);
    const int alpha = fz_pixmap_alpha(ctx, pixmap);
    const ptrdiff_t stride = fz_pixmap_stride(ctx, pixmap);
    const unsigned char* samples = fz_pixmap_samples(ctx, pixmap);
    // The component count includes the alpha channel, so a stencil mask, which has only alpha,
    // gives 0 colorants. Layouts that match none of the cases below, such as four colorants,
    // return a null image, which decode() reports for the main image.
    const int colorants = components - alpha;

    QImage::Format format = QImage::Format_Invalid;
    if (colorants == 0 && alpha == 1)
    {
        format = QImage::Format_Grayscale8;   // stencil mask
    }
    else if (colorants == 1 && alpha == 0)
    {
        format = QImage::Format_Grayscale8;
    }
    else if (colorants == 1 && alpha == 1)
    {
        format = QImage::Format_RGBA8888_Premultiplied;
    }
    else if (colorants == 3 && alpha == 0)
    {
        format = QImage::Format_RGB888;
    }
    else if (colorants == 3 && alpha == 1)
    {
        format = QImage::Format_RGBA8888_Premultiplied;
    }
    if (format == QImage::Format_Invalid || width <= 0 || height <= 0 || !samples)
    {
        return QImage();
    }

    QImage image(width, height, format);
    if (image.isNull())
    {
        return QImage();
    }
    for (int y = 0; y < height; ++y)
    {
        // Rows are copied one by one because the two sides pad them differently: QImage aligns
        // each scan line to 4 bytes, so an RGB row of 5 pixels has 15 bytes of data but takes 16.
        const unsigned char* source = samples + stride * y;
        uchar* target = image.scanLine(y);
        if (colorants == 0)
        {
            for (int x = 0; x < width; ++x)
            {
                // A stencil mask is inverted so that full coverage, 255, becomes black. A soft
                // mask keeps its values, because decode() uses them directly as alpha.
                target[x] = isSoftMask ? source[x] : uchar(255 - source[x]);
            }
        }
        else if (colorants == 1 && alpha == 1)
        {
            for (int x = 0; x < width; ++x)
            {
                // Grey and alpha pairs are spread to four channels by repeating the grey level.
                // MuPDF's colours are already multiplied by alpha, which is what the target format
                // expects.
                target[4 * x] = target[4 * x + 1] = target[4 * x + 2] = source[2 * x];
                target[4 * x + 3] = source[2 * x + 1];
            }
        }
        else
        {
            std::memcpy(target, source, size_t(width) * size_t(components));
        }
    }
    return image;
}

// JBIG2 data is decoded by jbig2dec, whose time grows with the number of
// symbols and symbol instances a segment claims, whatever data follows: a
// symbol dictionary of 40 bytes claiming millions of symbols keeps it busy for
// many seconds. Every symbol or instance an encoder writes costs at least a bit
// of coded data, and a page is the image itself, so a segment claiming more is
// refused before decoding, and so is a dictionary exporting more symbols than
// it and the dictionaries before it hold (jbig2dec allocates the list first).
// `symbols` counts the symbols of the dictionaries scanned so far, the globals'
// first. Returns the reason, empty when the data is plausible.
QString implausibleJbig2(const QByteArray& data, quint64* symbols)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const qint64 size = data.size();
    auto read32 = [&](qint64 at) -> quint64 {
        return (quint64(bytes[at]) << 24) | (quint64(bytes[at + 1]) << 16) | (quint64(bytes[at + 2]) << 8) | quint64(bytes[at + 3]);
    };
    auto read16 = [&](qint64 at) -> quint32 { return (quint32(bytes[at]) << 8) | quint32(bytes[at + 1]); };

    qint64 position = 0;
    // Eleven bytes is the shortest segment header: number 4, flags 1, referred-to count 1, page 1
    // and length 4. Wherever the scan cannot go on, it returns an empty reason and leaves the
    // judgement to the decoder.
    while (position + 11 <= size)
    {
        const quint64 number = read32(position);
        const unsigned flags = bytes[position + 4];
        const unsigned type = flags & 0x3F;
        position += 5;
        // Referred-to segments: a count in the top three bits, or the long form.
        quint64 referred = bytes[position] >> 5;
        if (referred == 7)
        {
            if (position + 4 > size)
            {
                return {};
            }
            referred = read32(position) & 0x1FFFFFFF;
            // The long form has 4 bytes of count followed by one retention bit for each referred
            // segment and one for the segment itself, rounded up to bytes. A count of 5 needs 6
            // bits, (5 + 8) / 8 = 1 byte; a count of 8 needs 9 bits, so 2 bytes.
            position += 4 + qint64((referred + 8) / 8);
        }
        else
        {
            position += 1;
        }
        // The width of the referred-to numbers depends on the number of this segment, as a segment
        // can refer only to earlier ones.
        const int numberSize = number <= 256 ? 1 : (number <= 65536 ? 2 : 4);
        // Each referred number takes at least one byte, so a count above the data size cannot be
        // genuine.
        if (referred > quint64(size))
        {
            return {};
        }
        // Skips the referred numbers and the page association, which has 4 bytes when bit 6 of the
        // flags is set and otherwise 1.
        position += qint64(referred) * numberSize + ((flags & 0x40) ? 4 : 1);
        if (position + 4 > size)
        {
            return {};
        }
        const quint64 length = read32(position);
        position += 4;
        if (length == 0xFFFFFFFFu)
        {
            // An immediate generic region of unknown length ends what can be scanned.
            return {};
        }
        // A segment may state more data than there is. Only the bytes present count, both for the
        // reads below and for the bit budget: 40 bytes give 320 bits, so a claim of 321 symbols is
        // refused.
        const qint64 available = std::min<qint64>(qint64(length), size - position);
        const qint64 codedBits = 8 * available;
        const qint64 start = position;

        if (type == 0 && available >= 2)
        {
            // Symbol dictionary: flags, adaptive pixels, then the exported and new symbol counts.
            const quint32 dictionaryFlags = read16(start);
            qint64 at = start + 2;
            // Adaptive pixels are present only with arithmetic coding, that is with bit 0 clear.
            // Template 0 has four of them, 8 bytes, and the other templates one, 2 bytes.
            if (!(dictionaryFlags & 0x0001))
            {
                at += ((dictionaryFlags >> 10) & 0x3) == 0 ? 8 : 2;
            }
            // Refinement with template 0 adds two more adaptive pixels, 4 bytes.
            if ((dictionaryFlags & 0x0002) && !(dictionaryFlags & 0x1000))
            {
                at += 4;
            }
            if (at + 8 <= start + available)
            {
                const quint64 exported = read32(at);
                const quint64 added = read32(at + 4);
                if (added > quint64(codedBits))
                {
                    return tr("a symbol dictionary of %1 bytes claims %2 new symbols").arg(available).arg(added);
                }
                // With 100 symbols counted so far and 20 new ones, up to 120 may be exported. The
                // exported ones are then added to the count for the dictionaries that follow.
                if (exported > added + *symbols)
                {
                    return tr("a symbol dictionary exports %1 symbols of %2").arg(exported).arg(added + *symbols);
                }
                *symbols += exported;
            }
        }
        else if ((type == 4 || type == 6 || type == 7) && available >= 19)
        {
            // Text region: region information, flags, Huffman table flags and
            // refinement pixels when present, then the number of instances.
            const quint32 regionFlags = read16(start + 17);
            qint64 at = start + 19;
            if (regionFlags & 0x0001)
            {
                at += 2;
            }
            if ((regionFlags & 0x0002) && !(regionFlags & 0x8000))
            {
                at += 4;
            }
            if (at + 4 <= start + available)
            {
                const quint64 instances = read32(at);
                if (instances > quint64(codedBits))
                {
                    return tr("a text region of %1 bytes claims %2 symbol instances").arg(available).arg(instances);
                }
            }
        }
        else if (type == 48 && available >= 8)
        {
            // Page information: the page is the image, so it cannot be larger than an image may be.
            const quint64 width = read32(start);
            const quint64 height = read32(start + 4);
            // A height of all ones means that it is not known yet, so it is not checked. The two
            // factors have 32 bits each, so the product fits into 64.
            if (height != 0xFFFFFFFFu && width * height > quint64(PDFImageDecoder::MAX_PIXELS))
            {
                return tr("its page of %1 x %2 pixels is too large").arg(width).arg(height);
            }
        }
        // Moves on by the stated length, not by the available one; a segment cut short thus ends
        // the loop.
        position += qint64(length);
    }
    return {};
}

// Throws when the stream's JBIG2 data or its globals claim more than they can hold.
void checkJbig2(const PDFStream* stream, const PDFObjectStorage* storage)
{
    std::vector<PDFStreamFilterStorage::Filter> filters;
    try
    {
        filters = PDFStreamFilterStorage::getFilters(stream, storage);
    }
    catch (const PDFException&)
    {
        return;   // MuPDF reports the broken filter chain itself
    }
    const bool usesJbig2 =
        std::any_of(filters.cbegin(), filters.cend(), [](const PDFStreamFilterStorage::Filter& filter) { return filter.name == "JBIG2Decode"; });
    if (!usesJbig2)
    {
        return;
    }
    // Undoes the filters in front of JBIG2, so the scan sees the coded segments themselves. If
    // JBIG2 is not the next filter left over, there is nothing here to scan.
    const PDFStreamFilterStorage::DecodeResult decoded = PDFStreamFilterStorage::decodeStream(stream, storage);
    if (decoded.remainingFilters.empty() || decoded.remainingFilters.front().name != "JBIG2Decode")
    {
        return;
    }
    QString reason;
    quint64 symbols = 0;
    const PDFObject& parameters = decoded.remainingFilters.front().parameters;
    if (parameters.isDictionary())
    {
        const PDFObject& globals = storage ? storage->getObjectResolved(parameters.getDictionary()->get("JBIG2Globals"))
                                           : parameters.getDictionary()->get("JBIG2Globals");
        if (globals.isStream())
        {
            // The globals are scanned first because the image's own dictionaries may export
            // symbols defined there; the shared counter carries them over.
            reason = implausibleJbig2(PDFStreamFilterStorage::getDecodedStream(globals.getStream(), storage), &symbols);
        }
    }
    if (reason.isEmpty())
    {
        reason = implausibleJbig2(decoded.data, &symbols);
    }
    if (!reason.isEmpty())
    {
        throw PDFException(tr("The JBIG2 image data is damaged: %1.").arg(reason));
    }
}

}   // namespace

// A reference without a storage stays unresolved and is then refused as not being a stream.
QImage PDFImageDecoder::decode(const PDFObject& object, const PDFObjectStorage* storage, bool applySoftMask)
{
    const PDFObject& resolved = object.isReference() && storage ? storage->getObjectResolved(object) : object;
    if (!resolved.isStream())
    {
        throw PDFException(tr("The image is not a stream object."));
    }
    return decode(resolved.getStream(), storage, applySoftMask);
}

// Runs in a fixed order: check the claimed sizes, write the small PDF, decode inside fz_try, copy
// to QImage, release everything of MuPDF, and only then throw or apply the mask. The result is
// Grayscale8, RGB888 or premultiplied RGBA; with a mask applied it is always the last.
QImage PDFImageDecoder::decode(const PDFStream* stream, const PDFObjectStorage* storage, bool applySoftMask)
{
    if (!stream)
    {
        throw PDFException(tr("There is no image to decode."));
    }
    const PDFDictionary* dictionary = stream->getDictionary();
    // Gives -1 for a missing entry or one that is not a number, which the size check then refuses.
    // Reals are cut to whole numbers, so 100.9 counts as 100.
    auto readInteger = [&](const char* key) -> PDFInteger {
        const PDFObject& value = storage ? storage->getObjectResolved(dictionary->get(key)) : dictionary->get(key);
        return value.isInt() ? value.getInteger() : (value.isReal() ? PDFInteger(value.getReal()) : -1);
    };
    const PDFInteger width = readInteger("Width");
    const PDFInteger height = readInteger("Height");
    if (width <= 0 || height <= 0)
    {
        throw PDFException(tr("The image has no valid size (/Width %1, /Height %2).").arg(width).arg(height));
    }
    // Each side is compared on its own first, so the product is formed only for sides within the
    // limit.
    if (width > MAX_PIXELS || height > MAX_PIXELS || width * height > MAX_PIXELS)
    {
        throw PDFException(tr("The image of %1 x %2 pixels is too large to decode.").arg(width).arg(height));
    }

    checkJbig2(stream, storage);
    // Both this and the JBIG2 check may throw, so they run before there is a context to release.
    // The array must outlive the context, because fz_open_memory reads from it without copying.
    const QByteArray document = MiniDocumentWriter(storage).write(stream);

    Allocation allocation;
    fz_alloc_context allocator{ &allocation, countedMalloc, countedRealloc, countedFree };
    // MuPDF's own store of cached data is held to 32 MiB. No locks are passed, so this context
    // must stay on one thread.
    fz_context* ctx = fz_new_context(&allocator, nullptr, 32 << 20);
    if (!ctx)
    {
        throw PDFException(tr("Not enough memory to decode the image."));
    }
    DecodeMessages messages;
    fz_set_warning_callback(ctx, recordWarning, &messages);
    fz_set_error_callback(ctx, ignoreMessage, nullptr);

    // These are set inside fz_try and read after a possible longjmp; without volatile their values
    // would be undefined then. They start as null so that the drop calls also work for steps that
    // were never reached.
    fz_stream* volatile input = nullptr;
    pdf_document* volatile pdfDocument = nullptr;
    pdf_obj* volatile reference = nullptr;
    fz_image* volatile image = nullptr;
    fz_pixmap* volatile pixmap = nullptr;
    fz_pixmap* volatile converted = nullptr;
    fz_pixmap* volatile maskPixmap = nullptr;
    fz_pixmap* volatile maskConverted = nullptr;
    char errorText[512] = {};
    volatile bool failed = false;

    fz_try(ctx)
    {
        input = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(document.constData()), size_t(document.size()));
        pdfDocument = pdf_open_document_with_stream(ctx, input);
        // Number 1, generation 0 is the image, which MiniDocumentWriter always writes first.
        reference = pdf_new_indirect(ctx, pdfDocument, 1, 0);
        image = pdf_load_image(ctx, pdfDocument, reference);
        pixmap = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
        fz_colorspace* colorSpace = fz_pixmap_colorspace(ctx, pixmap);
        // toImage() handles grey and RGB only, so CMYK, Lab and the like are converted to RGB,
        // keeping any alpha. A stencil mask has no colour space and is left alone.
        if (colorSpace && !fz_colorspace_is_gray(ctx, colorSpace) && !fz_colorspace_is_rgb(ctx, colorSpace))
        {
            converted = fz_convert_pixmap(ctx, pixmap, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 1);
        }
        if (applySoftMask && image->mask)
        {
            maskPixmap = fz_get_pixmap_from_image(ctx, image->mask, nullptr, nullptr, nullptr, nullptr);
            fz_colorspace* maskColorSpace = fz_pixmap_colorspace(ctx, maskPixmap);
            if (maskColorSpace && !fz_colorspace_is_gray(ctx, maskColorSpace))
            {
                maskConverted = fz_convert_pixmap(ctx, maskPixmap, fz_device_gray(ctx), nullptr, nullptr, fz_default_color_params, 0);
            }
        }
    }
    fz_always(ctx)
    {
        // Neither is needed after loading: the open document holds its own reference to the
        // stream. This part runs on success and on failure alike.
        pdf_drop_obj(ctx, reference);
        fz_drop_stream(ctx, input);
    }
    fz_catch(ctx)
    {
        failed = true;
        // The message belongs to the context, which is dropped before the exception is thrown, so
        // it is copied here.
        std::strncpy(errorText, fz_caught_message(ctx), sizeof(errorText) - 1);
    }

    QImage result;
    QImage mask;
    // The QImage work stands outside fz_try because a longjmp would skip the destructors of Qt
    // objects.
    if (!failed)
    {
        result = toImage(ctx, converted ? converted : pixmap);
        if (maskPixmap)
        {
            mask = toImage(ctx, maskConverted ? maskConverted : maskPixmap, true);
        }
    }

    // Everything is dropped before any exception below, as a throw would otherwise leak it. The
    // context goes last because the other drop calls need it, and the allocation counter must
    // still exist while it frees its blocks.
    fz_drop_pixmap(ctx, maskConverted);
    fz_drop_pixmap(ctx, maskPixmap);
    fz_drop_pixmap(ctx, converted);
    fz_drop_pixmap(ctx, pixmap);
    fz_drop_image(ctx, image);
    pdf_drop_document(ctx, pdfDocument);
    fz_drop_context(ctx);

    if (failed)
    {
        throw PDFException(tr("The image cannot be decoded: %1").arg(QString::fromUtf8(errorText)));
    }
    // Decoding can succeed here and still be refused, because MuPDF only warns about a read error
    // and returns a padded image.
    if (messages.readError)
    {
        throw PDFException(tr("The image data is damaged: %1").arg(QString::fromUtf8(messages.first)));
    }
    if (result.isNull())
    {
        throw PDFException(tr("The image cannot be decoded: unsupported pixel layout or not enough memory."));
    }

    if (!mask.isNull())
    {
        if (mask.format() != QImage::Format_Grayscale8)
        {
            mask = mask.convertToFormat(QImage::Format_Grayscale8);
        }
        // A mask may have its own resolution, so it is stretched to the image to give one alpha
        // value per pixel.
        if (mask.size() != result.size())
        {
            mask = mask.scaled(result.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        // Plain ARGB32 keeps the colours independent of alpha, so the alpha can be replaced
        // without touching them. The final conversion multiplies them in: a channel of 200 under a
        // mask value of 128 ends as about 100.
        QImage withAlpha = result.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < withAlpha.height(); ++y)
        {
            QRgb* line = reinterpret_cast<QRgb*>(withAlpha.scanLine(y));
            const uchar* alpha = mask.constScanLine(y);
            for (int x = 0; x < withAlpha.width(); ++x)
            {
                line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), alpha[x]);
            }
        }
        result = withAlpha.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    }
    return result;
}

}   // namespace pdf
