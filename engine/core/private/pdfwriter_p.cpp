// SPDX-License-Identifier: AGPL-3.0-or-later
// Object serialisation and buffered output of the document writer.
#include "pdfwriter_p.h"
#include "pdfsecurityhandler.h"
#include "pdfstreamfilters.h"

#include <zlib.h>

#include <cmath>

namespace pdf::writer
{

namespace
{

// Accepts bytes 33 to 126 except the delimiters and '#'. The '#' is refused because serializeName
// starts its escapes with it, so a plain one would be read back as the start of an escape.
bool isRegularNameCharacter(unsigned char c)
{
    if (c < 33 || c > 126)
        return false;
    switch (c)
    {
        case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%': case '#':
            return false;
        default:
            return true;
    }
}

const char HEX_DIGITS[] = "0123456789ABCDEF";

}   // namespace

// Bytes refused by isRegularNameCharacter become '#' and two hex digits, so the name "A B" is
// written as /A#20B. An empty name still gives the slash alone.
void serializeName(QByteArray& out, const QByteArray& name)
{
    out += '/';
    for (char ch : name)
    {
        // Where char is signed, a byte such as 0xE9 would be negative, and the shift below would
        // index before the start of HEX_DIGITS.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (isRegularNameCharacter(c))
        {
            out += ch;
        }
        else
        {
            out += '#';
            out += HEX_DIGITS[c >> 4];
            out += HEX_DIGITS[c & 0xF];
        }
    }
}

void serializeString(QByteArray& out, const QByteArray& string)
{
    // Mostly readable text is written as a literal, anything else as hex.
    qsizetype unprintable = 0;
    for (char ch : string)
    {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 32 || c > 126)
            ++unprintable;
    }
    // Hex is chosen when more than a quarter of the bytes are unprintable. With 8 bytes, 2 such
    // bytes give 8 > 8 and stay literal, while 3 give 12 > 8 and switch to hex. An empty string
    // fails the test and is written as ().
    if (unprintable * 4 > string.size())
    {
        out.reserve(out.size() + string.size() * 2 + 2);
        out += '<';
        for (char ch : string)
        {
            const unsigned char c = static_cast<unsigned char>(ch);
            out += HEX_DIGITS[c >> 4];
            out += HEX_DIGITS[c & 0xF];
        }
        out += '>';
        return;
    }

    out += '(';
    for (char ch : string)
    {
        // Both parentheses are escaped even when they balance, so no matching is needed to find
        // the end of the string.
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c)
        {
            case '(': out += "\\("; break;
            case ')': out += "\\)"; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 32 || c > 126)
                {
                    // The octal escape has all three digits, so a digit that follows in the text
                    // cannot be taken as part of it. Byte 0xE9 becomes \351, and byte 7 followed
                    // by "1" becomes \0071.
                    out += '\\';
                    out += char('0' + ((c >> 6) & 7));
                    out += char('0' + ((c >> 3) & 7));
                    out += char('0' + (c & 7));
                }
                else
                {
                    out += ch;
                }
                break;
        }
    }
    out += ')';
}

void serializeReal(QByteArray& out, PDFReal value)
{
    // NaN and the infinities have no PDF notation, so they are written as 0.
    if (!std::isfinite(value))
        value = 0.0;
    // PDF has no exponent notation; ten decimals are more than any reader uses.
    QByteArray text = QByteArray::number(value, 'f', 10);
    if (text.contains('.'))
    {
        // Drops trailing zeros and then a point left bare: 1.5000000000 becomes 1.5 and
        // 2.0000000000 becomes 2. The scan stops at the point, so the zeros of 100 survive.
        qsizetype end = text.size();
        while (end > 0 && text[end - 1] == '0')
            --end;
        if (end > 0 && text[end - 1] == '.')
            --end;
        text.truncate(end);
    }
    // A tiny negative value rounds to -0.0000000000, which the trimming turns into "-0".
    if (text == "-0" || text.isEmpty())
        text = "0";
    out += text;
}

namespace
{

// The number a reference is written with; 0 when it is written as null.
PDFInteger writtenNumber(PDFObjectReference target, const ObjectNumbers* numbers)
{
    return numbers ? numbers->get(target) : target.objectNumber;
}

}   // namespace

// The reference is that of the enclosing indirect object. It is passed down unchanged, so strings
// at any depth are encrypted for that object.
void serializeDictionary(QByteArray& out, const PDFDictionary& dictionary, const PDFSecurityHandler* handler, PDFObjectReference reference,
                         const ObjectNumbers* numbers)
{
    out += "<<";
    for (const auto& [key, value] : dictionary)
    {
        // A null value is the same as a missing key, and so is a reference
        // to an object that is not written.
        if (value.isNull() || (numbers && value.isReference() && writtenNumber(value.getReference(), numbers) == 0))
            continue;
        serializeName(out, key.getString());
        const PDFObject::Type type = value.getType();
        // Names, arrays, dictionaries and strings open with a delimiter of their own. Other values
        // need the space, or /Count and 5 would run together as the name /Count5.
        if (type != PDFObject::Type::Name && type != PDFObject::Type::Array && type != PDFObject::Type::Dictionary &&
            type != PDFObject::Type::String)
            out += ' ';
        serializeObject(out, value, handler, reference, numbers);
    }
    out += ">>";
}

// Appends recursively to out. When a nested stream makes it throw, the text appended so far stays
// in out.
void serializeObject(QByteArray& out, const PDFObject& object, const PDFSecurityHandler* handler, PDFObjectReference reference,
                     const ObjectNumbers* numbers)
{
    switch (object.getType())
    {
        case PDFObject::Type::Null:
            out += "null";
            break;
        case PDFObject::Type::Bool:
            out += object.getBool() ? "true" : "false";
            break;
        case PDFObject::Type::Int:
            out += QByteArray::number(object.getInteger());
            break;
        case PDFObject::Type::Real:
            serializeReal(out, object.getReal());
            break;
        case PDFObject::Type::String:
            // Encryption comes first, so the choice between literal and hex and the escaping are
            // made on the encrypted bytes.
            serializeString(out, handler ? handler->encryptString(object.getString(), reference) : object.getString());
            break;
        case PDFObject::Type::Name:
            serializeName(out, object.getString());
            break;
        case PDFObject::Type::Array:
        {
            out += '[';
            bool first = true;
            for (const PDFObject& item : *object.getArray())
            {
                if (!first)
                    out += ' ';
                first = false;
                serializeObject(out, item, handler, reference, numbers);
            }
            out += ']';
            break;
        }
        case PDFObject::Type::Dictionary:
            serializeDictionary(out, *object.getDictionary(), handler, reference, numbers);
            break;
        case PDFObject::Type::Stream:
            // Any stream that gets here throws, so a caller with a stream object has to pass its
            // dictionary to serializeDictionary instead. The number in the message is that of the
            // enclosing object.
            throw PDFException(QStringLiteral("Object %1 holds a stream inside another object, which cannot be written.").arg(reference.objectNumber));
        case PDFObject::Type::Reference:
        {
            const PDFObjectReference target = object.getReference();
            if (!numbers)
            {
                out += QByteArray::number(target.objectNumber);
                out += ' ';
                out += QByteArray::number(target.generation);
                out += " R";
                break;
            }
            // Renumbered objects all have generation 0.
            const PDFInteger number = writtenNumber(target, numbers);
            // Inside an array the null keeps the later items at their positions;
            // serializeDictionary has already skipped such entries.
            if (number == 0)
                out += "null";
            else
            {
                out += QByteArray::number(number);
                out += " 0 R";
            }
            break;
        }
    }
}

QByteArray deflate(const QByteArray& data)
{
    // Only what the writer makes itself goes through here (object and xref
    // streams: dictionaries and numbers, small beside the page data), so the
    // highest level costs little time and keeps saved files as small as others'.
    return PDFFlateDecodeFilter::compress(data, 9);
}

void OutputSink::write(const char* data, qsizetype size)
{
    if (m_failed || size <= 0)
        return;
    // Hash and offset are updated before the bytes reach the device, so getOffset() includes what
    // is still buffered and can be used as the position of the next byte.
    m_hash.addData(QByteArrayView(data, size));
    m_offset += size;
    if (m_buffer.size() + size > BUFFER_SIZE)
    {
        // The older bytes must go out before a large block is written past the buffer, or the file
        // would be out of order. A smaller block is appended to the emptied buffer below.
        if (!flush())
            return;
        if (size >= BUFFER_SIZE)
        {
            // Large stream data goes to the device without another copy.
            if (m_device->write(data, size) != size)
            {
                m_failed = true;
                m_errorText = m_device->errorString();
            }
            return;
        }
    }
    if (m_buffer.capacity() < BUFFER_SIZE)
        m_buffer.reserve(BUFFER_SIZE);
    m_buffer.append(data, size);
}

// Hands the buffer to the device; a short write counts as a failure and is permanent. The
// destructor discards the result, so a caller that needs to know whether the last bytes were
// written has to call this itself.
bool OutputSink::flush()
{
    if (m_failed)
        return false;
    if (!m_buffer.isEmpty())
    {
        if (m_device->write(m_buffer) != m_buffer.size())
        {
            m_failed = true;
            m_errorText = m_device->errorString();
            return false;
        }
        // Resizing to zero keeps the allocation for the next round, where clear() would release
        // it.
        m_buffer.resize(0);
    }
    return true;
}

}   // namespace pdf::writer
