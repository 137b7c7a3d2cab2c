// SPDX-License-Identifier: AGPL-3.0-or-later
// Whole numbers written out as English words (US usage, no "and" after hundred) for the read-aloud text.
#include "pdftarnnumberwords.h"

#include <QtCore/QHash>

#include <array>

namespace pdfviewer
{

namespace
{

constexpr std::array<const char*, 20> smallWords = { "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten",
                                                     "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen",
                                                     "nineteen" };

// Indexed by the tens digit. The first two entries are never read, because cardinalOfMagnitude
// takes values below 20 from smallWords first.
constexpr std::array<const char*, 10> tensWords = { "", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety" };

struct Scale
{
    quint64 divisor;
    const char* word;
};

// Must stay ordered from largest to smallest: cardinalOfMagnitude uses the first divisor that
// fits. With thousand first, 2000000 would read "two thousand thousand".
constexpr std::array<Scale, 4> scales = { Scale{ 1000000000000ULL, "trillion" }, Scale{ 1000000000ULL, "billion" },
                                          Scale{ 1000000ULL, "million" }, Scale{ 1000ULL, "thousand" } };

// Keyed by the last word of a cardinal. Words missing here get "th" or "ieth" in ordinal().
const QHash<QString, QString>& irregularOrdinals()
{
    static const QHash<QString, QString> table = { { "one", "first" }, { "two", "second" }, { "three", "third" }, { "five", "fifth" },
                                                   { "eight", "eighth" }, { "nine", "ninth" }, { "twelve", "twelfth" } };
    return table;
}

// Works on the magnitude so that every signed value, the smallest one included, has a reading.
QString cardinalOfMagnitude(quint64 n)
{
    if (n < 20)
    {
        return QString::fromLatin1(smallWords[n]);
    }
    if (n < 100)
    {
        QString result = QString::fromLatin1(tensWords[n / 10]);
        if (n % 10 != 0)
        {
            result += QLatin1Char('-');
            result += QString::fromLatin1(smallWords[n % 10]);
        }
        return result;
    }
    if (n < 1000)
    {
        QString result = QString::fromLatin1(smallWords[n / 100]) + QStringLiteral(" hundred");
        if (n % 100 != 0)
        {
            result += QLatin1Char(' ');
            result += cardinalOfMagnitude(n % 100);
        }
        return result;
    }
    for (const Scale& scale : scales)
    {
        if (n >= scale.divisor)
        {
            // Both the count in front of the scale word and the remainder go through the same
            // function. 1234000 gives 1 million and a remainder of 234000, so "one million two
            // hundred thirty-four thousand". A count of trillions above 999 also reads correctly
            // this way.
            QString result = cardinalOfMagnitude(n / scale.divisor) + QLatin1Char(' ') + QString::fromLatin1(scale.word);
            if (n % scale.divisor != 0)
            {
                result += QLatin1Char(' ');
                result += cardinalOfMagnitude(n % scale.divisor);
            }
            return result;
        }
    }
    return QString();   // not reached: n >= 1000 always meets the thousand scale
}

}   // namespace

QString PDFTarnNumberWords::cardinal(qint64 value)
{
    if (value < 0)
    {
        // The subtraction is done unsigned because negating the smallest qint64 would overflow. It
        // wraps to the right magnitude, so -5 gives 5.
        return QStringLiteral("minus ") + cardinalOfMagnitude(quint64(0) - quint64(value));
    }
    return cardinalOfMagnitude(quint64(value));
}

QString PDFTarnNumberWords::ordinal(qint64 value)
{
    const QString words = cardinal(value);
    // Only the last word takes the ordinal form: "twenty-one" splits into "twenty-" and "one".
    // Without a break both searches return -1, so head is empty and last is the whole word.
    const qsizetype lastBreak = qMax(words.lastIndexOf(QLatin1Char('-')), words.lastIndexOf(QLatin1Char(' ')));
    const QString head = words.left(lastBreak + 1);
    QString last = words.mid(lastBreak + 1);

    const auto it = irregularOrdinals().constFind(last);
    if (it != irregularOrdinals().cend())
    {
        last = it.value();
    }
    else if (last.endsWith(QLatin1Char('y')))
    {
        // "twenty" becomes "twent" and then "twentieth".
        last.chop(1);
        last += QStringLiteral("ieth");
    }
    else
    {
        last += QStringLiteral("th");
    }
    return head + last;
}

QString PDFTarnNumberWords::year(qint64 value)
{
    // Four-digit years are read as two pairs, except full thousands and 2000 to 2009, which read
    // as plain numbers. Values outside four digits, negative ones included, do so too.
    if (value >= 1000 && value <= 9999 && value % 1000 != 0 && !(value >= 2000 && value <= 2009))
    {
        // 1905 splits into 19 and 5, "nineteen oh five"; 1900 gives "nineteen hundred".
        const qint64 high = value / 100;
        const qint64 low = value % 100;
        QString result = cardinal(high);
        if (low == 0)
        {
            result += QStringLiteral(" hundred");
        }
        else if (low < 10)
        {
            result += QStringLiteral(" oh ") + cardinal(low);
        }
        else
        {
            result += QLatin1Char(' ') + cardinal(low);
        }
        return result;
    }
    return cardinal(value);
}

}   // namespace pdfviewer
