// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading number tokens: money, ordinals, years, leading zeros, version-like groups, decimals.
#include "pdftarng2p.h"
#include "pdftarnnumberwords.h"

#include <algorithm>

namespace pdfviewer
{

namespace
{

bool isAllDigits(const QString& text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); });
}

// Text that isn't a number or doesn't fit 64 bits counts as 0, so use it only where failure
// needn't be noticed.
qint64 valueOrZero(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : 0;
}

}   // namespace

// Peels off the dollar sign, then the letter ending, then the minus, and picks a reading by the
// shape of what is left. The order matters: in "$-5" the minus is at the front only once the
// dollar sign is gone.
std::optional<PDFTarnG2P::NumberReading> PDFTarnG2P::readNumber(QString text)
{
    NumberReading reading;

    const bool money = text.startsWith(QLatin1Char('$'));
    if (money)
    {
        text.remove(0, 1);
    }

    // The trailing run of lower-case letters and apostrophes ("st", "s", "'s").
    qsizetype endingStart = text.size();
    while (endingStart > 0 && ((text[endingStart - 1] >= u'a' && text[endingStart - 1] <= u'z') || text[endingStart - 1] == u'\''))
    {
        --endingStart;
    }
    const QString ending = text.mid(endingStart);
    text.truncate(endingStart);

    if (text.startsWith(QLatin1Char('-')))
    {
        reading.negative = true;
        text.remove(0, 1);
    }

    // text keeps its commas for the year test below: "2020" has four characters and is read as a
    // year, while "2,020" has five and is read as a plain number.
    QString digits = text;
    digits.remove(QLatin1Char(','));

    bool success = false;
    QString words;
    if (money)
    {
        // split() returns at least one part, so front() is valid. An empty or overflowing dollar
        // part leaves success false, and the token gets no reading.
        const QStringList parts = digits.split(QLatin1Char('.'));
        const qint64 dollars = parts.front().toLongLong(&success);
        if (success)
        {
            int cents = 0;
            if (parts.size() > 1)
            {
                // Cents are cut to two digits, not rounded, and padded on the right: "$3.456"
                // gives 45 cents and "$5.5" gives 50.
                QString centDigits = parts[1].left(2);
                while (centDigits.size() < 2)
                {
                    centDigits += QLatin1Char('0');
                }
                cents = int(valueOrZero(centDigits));
            }
            words = PDFTarnNumberWords::cardinal(dollars) + (dollars == 1 ? QStringLiteral(" dollar") : QStringLiteral(" dollars"));
            if (cents > 0)
            {
                words += QLatin1Char(' ') + PDFTarnNumberWords::cardinal(cents) + (cents == 1 ? QStringLiteral(" cent") : QStringLiteral(" cents"));
            }
        }
    }
    else if (isAllDigits(digits) && (ending == u"st" || ending == u"nd" || ending == u"rd" || ending == u"th"))
    {
        // A value too large for 64 bits leaves success false, so the token has no reading.
        const qint64 value = digits.toLongLong(&success);
        if (success)
        {
            words = PDFTarnNumberWords::ordinal(value);
        }
    }
    else if (digits.count(QLatin1Char('.')) >= 2)
    {
        // Version numbers and the like: every group on its own, no "point".
        QStringList groupWords;
        for (const QString& part : digits.split(QLatin1Char('.'), Qt::SkipEmptyParts))
        {
            // "1.2.3" is read as the numbers 1, 2 and 3 in a row.
            groupWords << PDFTarnNumberWords::cardinal(valueOrZero(part));
        }
        words = groupWords.join(QLatin1Char(' '));
        success = !groupWords.isEmpty();
    }
    else if (!digits.contains(QLatin1Char('.')))
    {
        // Leading zeros make a code ("0031", "007"), read digit by digit even where it has a year's length.
        if (isAllDigits(digits) && digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        {
            // "007" gives the words for 0, 0 and 7. A lone "0" fails the length test and is read
            // as a plain number further down.
            QStringList digitWords;
            for (const QChar c : digits)
            {
                digitWords << PDFTarnNumberWords::cardinal(c.digitValue());
            }
            words = digitWords.join(QLatin1Char(' '));
            success = true;
        }
        else if (isAllDigits(text) && text.size() == 4)
        {
            const qint64 value = text.toLongLong(&success);
            if (success)
            {
                words = PDFTarnNumberWords::year(value);
            }
        }
        else if (isAllDigits(digits) && digits.size() <= 15)
        {
            // At most 15 digits always fit in 64 bits. Longer runs skip this branch, leave success
            // false and get no reading.
            const qint64 value = digits.toLongLong(&success);
            if (success)
            {
                words = PDFTarnNumberWords::cardinal(value);
            }
        }
    }
    else
    {
        // Exactly one point is left in this branch, since two or more were handled above.
        const qsizetype point = digits.indexOf(QLatin1Char('.'));
        const QString whole = digits.left(point);
        const QString fraction = digits.mid(point + 1);
        if (!whole.isEmpty())
        {
            words = PDFTarnNumberWords::cardinal(valueOrZero(whole));
        }
        words += QStringLiteral(" point");
        // The fraction is read digit by digit, so "3.14" is three, point, one, four, and zeros
        // such as those in "2.50" are kept.
        for (const QChar c : fraction)
        {
            if (c.isDigit())
            {
                words += QLatin1Char(' ') + PDFTarnNumberWords::cardinal(c.digitValue());
            }
        }
        success = true;
    }

    if (!success || words.isEmpty())
    {
        return std::nullopt;
    }
    reading.words = words;
    // The words themselves stay singular. "1990s" gives the year 1990 with plural set, and
    // getNumber() adds the ending to the sounds.
    reading.plural = ending == u"s" || ending == u"'s";
    return reading;
}

std::optional<QString> PDFTarnG2P::getNumber(QString text) const
{
    const std::optional<NumberReading> reading = readNumber(std::move(text));
    if (!reading)
    {
        return std::nullopt;
    }

    // "minus" is looked up separately because readNumber() reports the sign as a flag, not in the
    // words.
    QString phonemes = reading->negative ? lookupWords(QStringLiteral("minus")) + QLatin1Char(' ') : QString();
    phonemes += lookupWords(reading->words);
    if (reading->plural)
    {
        // The ending goes on the finished string, so it attaches to the last word of the number.
        phonemes = suffixS(phonemes);
    }
    return phonemes;
}

}   // namespace pdfviewer
