// SPDX-License-Identifier: AGPL-3.0-or-later
// Text strings and dates of PDF files.
#include "pdfencoding.h"


#include <array>

namespace pdf
{

namespace
{

constexpr char16_t UNDEFINED = 0xFFFD;

// PDFDocEncoding: code -> Unicode. Control codes and the few unassigned codes keep
// their Latin-1 value so that odd producers' strings survive a round trip; only
// 0x9F, which Latin-1 gives no printable meaning either, maps to U+FFFD.
constexpr std::array<char16_t, 256> makePdfDocEncodingTable()
{
    std::array<char16_t, 256> table{};
    for (int i = 0; i < 256; ++i)
    {
        table[i] = char16_t(i);
    }
    constexpr char16_t accents[8] = { 0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC };
    for (int i = 0; i < 8; ++i)
    {
        table[0x18 + i] = accents[i];
    }
    constexpr char16_t high[32] = { 0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
                                    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
                                    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, UNDEFINED };
    for (int i = 0; i < 32; ++i)
    {
        table[0x80 + i] = high[i];
    }
    table[0xA0] = 0x20AC;
    return table;
}

constexpr std::array<char16_t, 256> PDF_DOC_ENCODING = makePdfDocEncodingTable();

// Code of a character in PDFDocEncoding, -1 when it has none.
int toPdfDocEncoding(char16_t character)
{
    if (character == UNDEFINED)
    {
        return -1;
    }
    // Most text is ASCII or Latin-1, where the code equals the character.
    if (character < 256 && PDF_DOC_ENCODING[character] == character)
    {
        return character;
    }
    for (int i = 0; i < 256; ++i)
    {
        if (PDF_DOC_ENCODING[i] == character)
        {
            return i;
        }
    }
    return -1;
}

// UTF-16 text strings may carry language marks: ESC, a language code, ESC.
QString removeLanguageMarks(QString text)
{
    qsizetype start = text.indexOf(QChar(0x1B));
    while (start >= 0)
    {
        const qsizetype end = text.indexOf(QChar(0x1B), start + 1);
        if (end < 0)
        {
            break;
        }
        text.remove(start, end - start + 1);
        start = text.indexOf(QChar(0x1B), start);
    }
    return text;
}

}   // namespace

QString PDFEncoding::convertTextString(const QByteArray& stream)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(stream.constData());
    const qsizetype size = stream.size();

    if (size >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE)))
    {
        // Big-endian as the format requires; little-endian is written by some producers.
        const bool bigEndian = bytes[0] == 0xFE;
        QString result;
        result.reserve((size - 2) / 2);
        for (qsizetype i = 2; i + 1 < size; i += 2)
        {
            const char16_t unit = bigEndian ? char16_t((bytes[i] << 8) | bytes[i + 1]) : char16_t((bytes[i + 1] << 8) | bytes[i]);
            result.append(QChar(unit));
        }
        if ((size - 2) % 2 != 0)
        {
            // A stray last byte cannot form a character.
            result.append(QChar(UNDEFINED));
        }
        return removeLanguageMarks(std::move(result));
    }

    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    {
        return removeLanguageMarks(QString::fromUtf8(stream.constData() + 3, size - 3));
    }

    QString result;
    result.resize(size);
    QChar* data = result.data();
    for (qsizetype i = 0; i < size; ++i)
    {
        data[i] = QChar(PDF_DOC_ENCODING[bytes[i]]);
    }
    return result;
}

bool PDFEncoding::canConvertToPDFDocEncoding(const QString& text)
{
    for (const QChar character : text)
    {
        if (toPdfDocEncoding(character.unicode()) < 0)
        {
            return false;
        }
    }
    return true;
}

QByteArray PDFEncoding::convertToEncoding(const QString& text)
{
    if (canConvertToPDFDocEncoding(text))
    {
        QByteArray result;
        result.reserve(text.size());
        for (const QChar character : text)
        {
            result.append(char(toPdfDocEncoding(character.unicode())));
        }
        // Text that starts like a byte-order mark would be read back as UTF-16 or UTF-8.
        const bool looksLikeBom = result.startsWith("\xFE\xFF") || result.startsWith("\xFF\xFE") || result.startsWith("\xEF\xBB\xBF");
        if (!looksLikeBom)
        {
            return result;
        }
    }

    QByteArray result;
    result.reserve(2 + text.size() * 2);
    result.append(char(0xFE));
    result.append(char(0xFF));
    for (const QChar character : text)
    {
        const char16_t unit = character.unicode();
        result.append(char(unit >> 8));
        result.append(char(unit & 0xFF));
    }
    return result;
}

QDateTime PDFEncoding::convertToDateTime(const QByteArray& data)
{
    // D:YYYYMMDDHHmmSSOHH'mm' where everything after the year is optional.
    QByteArray text = data;
    // Trailing white space and NUL bytes are common padding; anything else is not a date.
    while (!text.isEmpty() && (text.back() == '\0' || text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '\t'))
    {
        text.chop(1);
    }
    qsizetype pos = 0;
    while (pos < text.size() && text[pos] == ' ')
    {
        ++pos;
    }
    bool hasPrefix = false;
    if (text.mid(pos, 2) == "D:")
    {
        pos += 2;
        hasPrefix = true;
    }

    auto isDigit = [&](qsizetype index) { return index < text.size() && text[index] >= '0' && text[index] <= '9'; };
    // Reads exactly `count` digits; -1 when they are not there.
    auto readNumber = [&](int count) -> int {
        int value = 0;
        for (int i = 0; i < count; ++i)
        {
            if (!isDigit(pos + i))
            {
                return -1;
            }
            value = value * 10 + (text[pos + i] - '0');
        }
        pos += count;
        return value;
    };

    // Some old writers leave out "D:"; without it only a full date and time is taken,
    // so that numbers such as "2024" in other strings are not read as dates.
    if (!hasPrefix)
    {
        for (int i = 0; i < 14; ++i)
        {
            if (!isDigit(pos + i))
            {
                return QDateTime();
            }
        }
    }

    const int year = readNumber(4);
    if (year < 0)
    {
        return QDateTime();
    }

    int fields[5] = { 1, 1, 0, 0, 0 };   // month, day, hour, minute, second
    for (int& field : fields)
    {
        if (!isDigit(pos))
        {
            break;
        }
        field = readNumber(2);
        if (field < 0)
        {
            return QDateTime();
        }
    }

    const QDate date(year, fields[0], fields[1]);
    // Leap seconds are written as 60 by some producers; Qt cannot hold them.
    const QTime time(fields[2], fields[3], qMin(fields[4], 59));
    if (!date.isValid() || !time.isValid() || fields[4] > 60)
    {
        return QDateTime();
    }

    if (pos == text.size())
    {
        // No relation to universal time is given: take it as local time.
        return QDateTime(date, time);
    }

    const char sign = text[pos++];
    int offsetSeconds = 0;
    if (sign == 'Z' || sign == '+' || sign == '-')
    {
        int offsetHours = 0;
        int offsetMinutes = 0;
        if (isDigit(pos))
        {
            offsetHours = readNumber(2);
            if (offsetHours < 0 || offsetHours > 23)
            {
                return QDateTime();
            }
            if (pos < text.size() && text[pos] == '\'')
            {
                ++pos;
            }
            if (isDigit(pos))
            {
                offsetMinutes = readNumber(2);
                if (offsetMinutes < 0 || offsetMinutes > 59)
                {
                    return QDateTime();
                }
                if (pos < text.size() && text[pos] == '\'')
                {
                    ++pos;
                }
            }
        }
        else if (pos < text.size() && text[pos] == '\'')
        {
            ++pos;
        }
        if (pos != text.size())
        {
            return QDateTime();
        }
        offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60;
        if (sign == '-')
        {
            offsetSeconds = -offsetSeconds;
        }
    }
    else
    {
        return QDateTime();
    }

    if (sign == 'Z' && offsetSeconds == 0)
    {
        return QDateTime(date, time, Qt::UTC);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds);
}

QByteArray PDFEncoding::convertDateTimeToString(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
    {
        return QByteArray();
    }
    const QDate date = dateTime.date();
    if (date.year() < 0 || date.year() > 9999)
    {
        return QByteArray();
    }
    const QTime time = dateTime.time();
    QByteArray result = QStringLiteral("D:%1%2%3%4%5%6")
                            .arg(date.year(), 4, 10, QLatin1Char('0'))
                            .arg(date.month(), 2, 10, QLatin1Char('0'))
                            .arg(date.day(), 2, 10, QLatin1Char('0'))
                            .arg(time.hour(), 2, 10, QLatin1Char('0'))
                            .arg(time.minute(), 2, 10, QLatin1Char('0'))
                            .arg(time.second(), 2, 10, QLatin1Char('0'))
                            .toLatin1();

    if (dateTime.timeSpec() == Qt::UTC)
    {
        result.append('Z');
        return result;
    }
    int offset = dateTime.offsetFromUtc();
    result.append(offset < 0 ? '-' : '+');
    offset = qAbs(offset) / 60;
    result.append(QStringLiteral("%1'%2'").arg(offset / 60, 2, 10, QLatin1Char('0')).arg(offset % 60, 2, 10, QLatin1Char('0')).toLatin1());
    return result;
}

}   // namespace pdf
