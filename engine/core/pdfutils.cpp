// SPDX-License-Identifier: AGPL-3.0-or-later
// Small helpers of the engine layer: sets of closed integer intervals, wildcard patterns.
#include "pdfutils.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include <algorithm>
#include <limits>

namespace pdf
{

namespace
{

// Keeps sets of integers as closed intervals, turns them to and from page-list text such as "1-3,
// 5", and translates wildcard patterns into regular expressions. The set operations append raw
// intervals and then call normalize(), which restores the sorted, disjoint, non-adjacent form that
// lookups, counting and listing rely on. Parsing takes the same path but normalizes in batches,
// with limits checked before the result is returned. Messages shown to users go through one
// translation context. The wildcard function is independent of the sets and holds no state.
QString tr(const char* text)
{
    return QCoreApplication::translate("pdf::PDFClosedIntervalSet", text);
}

}   // namespace

void PDFClosedIntervalSet::addInterval(PDFInteger low, PDFInteger high)
{
    if (low > high)
    {
        std::swap(low, high);
    }
    m_intervals.emplace_back(low, high);
    normalize();
}

// Appends all the other set's intervals before one normalize(), so the cost is a single sort
// rather than one per interval.
void PDFClosedIntervalSet::merge(const PDFClosedIntervalSet& other)
{
    m_intervals.insert(m_intervals.end(), other.m_intervals.begin(), other.m_intervals.end());
    normalize();
}

void PDFClosedIntervalSet::normalize()
{
    // Pairs sort by lower bound first, so each interval needs comparing only with the last merged
    // one. For example [5,6], [1,3], [4,4] sorts to [1,3], [4,4], [5,6] and ends as [1,6].
    std::sort(m_intervals.begin(), m_intervals.end());
    std::vector<ClosedInterval> merged;
    merged.reserve(m_intervals.size());
    for (const ClosedInterval& interval : m_intervals)
    {
        // Overlapping or adjacent intervals become one (care for the largest integer).
        if (!merged.empty() && (merged.back().second == std::numeric_limits<PDFInteger>::max() || interval.first <= merged.back().second + 1))
        {
            // The maximum matters when an interval lies inside the previous one: [1,10] followed
            // by [2,3] must stay [1,10].
            merged.back().second = std::max(merged.back().second, interval.second);
        }
        else
        {
            merged.push_back(interval);
        }
    }
    m_intervals = std::move(merged);
}

bool PDFClosedIntervalSet::isCovered(PDFInteger value) const
{
    return isCovered(value, value);
}

bool PDFClosedIntervalSet::isCovered(PDFInteger low, PDFInteger high) const
{
    if (low > high)
    {
        std::swap(low, high);
    }
    // Finds the first interval starting after low; the one before it is the only one that can
    // contain low. Since adjacent intervals are merged, a covered range must lie within that
    // single interval. With [1,3] and [5,8], asking for 2 to 5 steps back to [1,3] and fails
    // because 5 > 3.
    auto it = std::upper_bound(m_intervals.begin(), m_intervals.end(), low, [](PDFInteger value, const ClosedInterval& interval) { return value < interval.first; });
    if (it == m_intervals.begin())
    {
        return false;
    }
    --it;
    return it->first <= low && high <= it->second;
}

PDFInteger PDFClosedIntervalSet::getTotalLength() const
{
    // Sets spanning most of the integer range saturate; no step may overflow on the way.
    PDFInteger total = 0;
    for (const ClosedInterval& interval : m_intervals)
    {
        PDFInteger span = 0;
        // The steps run in order and stop at the first overflow. For [0, max] the subtraction
        // still fits, but adding one for the closed end does not, so the result saturates.
        if (__builtin_sub_overflow(interval.second, interval.first, &span) || __builtin_add_overflow(span, 1, &span) ||
            __builtin_add_overflow(total, span, &total))
        {
            return std::numeric_limits<PDFInteger>::max();
        }
    }
    return total;
}

std::vector<PDFInteger> PDFClosedIntervalSet::unfold() const
{
    const PDFInteger total = getTotalLength();
    // Checked before any memory is reserved; a saturated total is refused here as well.
    if (total > MAX_UNFOLD_COUNT)
    {
        throw PDFException(tr("The set of %1 numbers is too large to list.").arg(total));
    }
    std::vector<PDFInteger> result;
    result.reserve(size_t(total));
    for (const ClosedInterval& interval : m_intervals)
    {
        for (PDFInteger value = interval.first; value <= interval.second; ++value)
        {
            result.push_back(value);
        }
    }
    return result;
}

QString PDFClosedIntervalSet::toText() const
{
    QStringList parts;
    for (const ClosedInterval& interval : m_intervals)
    {
        if (interval.first == interval.second)
        {
            parts << QString::number(interval.first);
        }
        else
        {
            parts << QStringLiteral("%1-%2").arg(interval.first).arg(interval.second);
        }
    }
    return parts.join(QStringLiteral(", "));
}

// Blank text is a success with an empty set, so callers tell it from a failure by the error
// message. With first 1 and last 10, "1-3, 5, 8-" gives [1,3], [5,5], [8,10].
PDFClosedIntervalSet PDFClosedIntervalSet::parse(PDFInteger first, PDFInteger last, const QString& text, QString* errorMessage)
{
    PDFClosedIntervalSet result;
    auto fail = [&](const QString& message) {
        if (errorMessage)
        {
            *errorMessage = message;
        }
        return PDFClosedIntervalSet();
    };
    if (errorMessage)
    {
        errorMessage->clear();
    }

    // A text naming more numbers than the range holds (plus a margin for numbers
    // that do not exist) is refused before anything is unfolded.
    const PDFInteger rangeLength = last >= first ? last - first + 1 : 0;
    const PDFInteger limit = rangeLength + PARSE_MARGIN;

    // Numbers of more than 15 digits are beyond any page count and would overflow.
    auto parseNumber = [](const QString& part, bool* ok) -> PDFInteger {
        *ok = false;
        if (part.isEmpty() || part.size() > 15)
        {
            return 0;
        }
        for (const QChar c : part)
        {
            // Checked by hand because toLongLong() would also accept a sign or surrounding white
            // space.
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            {
                return 0;
            }
        }
        return part.toLongLong(ok);
    };

    const QString trimmedText = text.trimmed();
    if (trimmedText.isEmpty())
    {
        return result;
    }

    const QStringList items = trimmedText.split(QLatin1Char(','));
    for (const QString& rawItem : items)
    {
        const QString item = rawItem.trimmed();
        // Catches doubled, leading and trailing commas, as in "1,,2" or "1,".
        if (item.isEmpty())
        {
            return fail(tr("Empty entry in \"%1\": numbers and ranges must be separated by single commas.").arg(trimmedText));
        }

        PDFInteger low = 0;
        PDFInteger high = 0;
        const qsizetype dash = item.indexOf(QLatin1Char('-'));
        if (dash < 0)
        {
            bool ok = false;
            low = high = parseNumber(item, &ok);
            if (!ok)
            {
                return fail(tr("\"%1\" is not a number or a range such as 1-3.").arg(item));
            }
        }
        else
        {
            // A second dash rules out "1-2-3" and also "-5-8", so negative numbers cannot be
            // written.
            if (item.indexOf(QLatin1Char('-'), dash + 1) >= 0)
            {
                return fail(tr("\"%1\" is not a valid range; write ranges such as 1-3.").arg(item));
            }
            const QString lowText = item.left(dash).trimmed();
            const QString highText = item.mid(dash + 1).trimmed();
            if (lowText.isEmpty() && highText.isEmpty())
            {
                return fail(tr("\"%1\" is not a valid range; write ranges such as 1-3.").arg(item));
            }
            // Both start as true because an omitted bound takes first or last and is never parsed.
            bool okLow = true;
            bool okHigh = true;
            low = lowText.isEmpty() ? first : parseNumber(lowText, &okLow);
            high = highText.isEmpty() ? last : parseNumber(highText, &okHigh);
            if (!okLow || !okHigh)
            {
                return fail(tr("\"%1\" is not a valid range; write ranges such as 1-3.").arg(item));
            }
            // This and the next adjustment must precede the low > high check, which would
            // otherwise reject open ranges outside the limits. With first 1 and last 10, "-0"
            // becomes [0,0] and "12-" becomes [12,12], while "7-3" is still an error.
            if (lowText.isEmpty() && high < first)
            {
                // "-N" below the first number names just N (which the caller reports).
                low = high;
            }
            if (highText.isEmpty() && low > last)
            {
                // "N-" beyond the last number names just N.
                high = low;
            }
            if (low > high)
            {
                return fail(tr("Invalid range \"%1\": the first number is greater than the last.").arg(item));
            }
        }

        // The range holds high - low + 1 numbers, so this refuses more than limit. For 1 to 10 the
        // limit is 1010: "1-1010" passes and "1-1011" does not.
        if (high - low >= limit)
        {
            return fail(tr("The range \"%1\" is far larger than %2 to %3.").arg(item).arg(first).arg(last));
        }
        // Merged in batches: merging after each item would be quadratic for long texts.
        result.m_intervals.emplace_back(low, high);
        if (result.m_intervals.size() % 1024 == 0)
        {
            // Repeated or overlapping entries collapse here, so the total counts distinct numbers,
            // and an oversized text is refused before the rest is read.
            result.normalize();
            if (result.getTotalLength() > limit)
            {
                return fail(tr("\"%1\" names far more numbers than %2 to %3.").arg(trimmedText.left(64)).arg(first).arg(last));
            }
        }
    }
    // Needed even for short texts: the loop appends intervals directly, so the last batch is still
    // unsorted and unmerged.
    result.normalize();
    if (result.getTotalLength() > limit)
    {
        return fail(tr("\"%1\" names far more numbers than %2 to %3.").arg(trimmedText.left(64)).arg(first).arg(last));
    }
    return result;
}

// Translates the pattern in one pass from left to right without adding anchors. For example
// "a*.[!x]" becomes "a[\d\D]*\.[^x]".
QString wildcardToRegularExpression(const QString& pattern)
{
    QString expression;
    expression.reserve(pattern.size() + pattern.size() / 4 + 8);
    for (qsizetype i = 0; i < pattern.size(); ++i)
    {
        const QChar c = pattern[i];
        if (c == u'*')
        {
            // Not '.': it stops at line breaks unless the expression says otherwise.
            expression += QStringLiteral("[\\d\\D]*");
        }
        else if (c == u'?')
        {
            expression += QStringLiteral("[\\d\\D]");
        }
        else if (c == u'[' && pattern.indexOf(u']', i + (i + 1 < pattern.size() && pattern[i + 1] == u'!' ? 3 : 2)) > 0)
        {
            // A set: "[!" negates, a ']' right after the opening is a member.
            qsizetype j = i + 1;
            expression += u'[';
            if (pattern[j] == u'!')
            {
                expression += u'^';
                ++j;
            }
            // Escaped, since the set would otherwise depend on how the expression engine reads a
            // leading bracket: "[]a]" becomes "[\]a]".
            if (pattern[j] == u']')
            {
                expression += QStringLiteral("\\]");
                ++j;
            }
            // Needs no length check, because the branch is entered only when a closing bracket
            // exists at or after this point.
            for (; pattern[j] != u']'; ++j)
            {
                // A dash is left unescaped so that "a-c" stays a range; a '^' is escaped so that
                // only '!' negates.
                if (pattern[j] == u'\\' || pattern[j] == u'[' || pattern[j] == u'^')
                {
                    expression += u'\\';
                }
                expression += pattern[j];
            }
            expression += u']';
            // Leaves i on the closing bracket, which the outer loop's increment then skips.
            i = j;
        }
        else
        {
            expression += QRegularExpression::escape(QString(c));
        }
    }
    return expression;
}

}   // namespace pdf
