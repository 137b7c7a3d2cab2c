// SPDX-License-Identifier: AGPL-3.0-or-later
// Small helpers of the engine layer: sets of closed integer intervals, wildcard patterns.
#pragma once

#include "pdfglobal.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <utility>
#include <vector>

namespace pdf
{

// A set of integers kept as sorted, disjoint, non-adjacent closed intervals [a, b].
class VANTORCORE_EXPORT PDFClosedIntervalSet
{
public:
    using ClosedInterval = std::pair<PDFInteger, PDFInteger>;

    // Extra numbers beyond last - first + 1 that a parsed text may name (numbers
    // outside the range come back so that callers can say which do not exist).
    static constexpr PDFInteger PARSE_MARGIN = 1000;
    // unfold() refuses sets larger than this.
    static constexpr PDFInteger MAX_UNFOLD_COUNT = PDFInteger(1) << 26;

    PDFClosedIntervalSet() = default;

    // Adds [low, high]; the bounds may be given in any order.
    void addInterval(PDFInteger low, PDFInteger high);
    void addValue(PDFInteger value) { addInterval(value, value); }
    void merge(const PDFClosedIntervalSet& other);

    bool isEmpty() const { return m_intervals.empty(); }
    bool isCovered(PDFInteger value) const;
    // True when every number of [low, high] is in the set.
    bool isCovered(PDFInteger low, PDFInteger high) const;
    PDFInteger getTotalLength() const;
    const std::vector<ClosedInterval>& getIntervals() const { return m_intervals; }

    // Every number, ascending and once. Throws PDFException for more than MAX_UNFOLD_COUNT numbers.
    std::vector<PDFInteger> unfold() const;
    // "1-3, 5, 8-10".
    QString toText() const;

    // Parses "1-3, 5, 8-": numbers and ranges separated by commas; "8-" runs to
    // `last`, "-3" starts at `first`. On a malformed text the result is empty and
    // *errorMessage (when given) says why; on success *errorMessage is cleared.
    static PDFClosedIntervalSet parse(PDFInteger first, PDFInteger last, const QString& text, QString* errorMessage);

    bool operator==(const PDFClosedIntervalSet&) const = default;

private:
    void normalize();

    std::vector<ClosedInterval> m_intervals;
};

// The regular expression of a wildcard pattern, found anywhere in a text: '*'
// matches any run of characters and '?' any one character, slashes and line
// breaks included; [abc], [a-c] and [!abc] are sets (an unclosed '[' is
// itself); every other character stands for itself.
VANTORCORE_EXPORT QString wildcardToRegularExpression(const QString& pattern);

}   // namespace pdf
