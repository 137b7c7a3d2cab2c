// SPDX-License-Identifier: AGPL-3.0-or-later
// Kinds of personal information found in a text: e-mail addresses, phone numbers and the like.
#pragma once

#include "pdfglobal.h"

#include <QtCore/QString>

#include <utility>
#include <vector>

namespace pdf
{

// Each kind is a candidate expression with bounded repetitions (no candidate
// can make the matcher backtrack without bound) followed by a check in code
// (checksums, ranges, calendar) that keeps look-alike numbers out.
class VANTORCORE_EXPORT PDFTarnPiiPatterns
{
public:
    enum Pattern
    {
        EMailAddress = 0,
        PhoneNumber = 1,
        IBAN = 2,
        CreditCardNumber = 3,
        SocialSecurityNumber = 4,
        IPAddress = 5,
        Date = 6
    };

    // The kinds in display order.
    static std::vector<Pattern> getPatterns();
    // A plural noun phrase ("E-mail addresses"); messages use it lower-cased.
    static QString getName(Pattern pattern);
    // The hits of the kind in the text as (start, length) pairs, in text order,
    // not overlapping.
    static std::vector<std::pair<int, int>> find(Pattern pattern, const QString& text);

    // The checks, public for their own use elsewhere: digits only (blanks and
    // dashes ignored).
    static bool isLuhnValid(const QString& digits);
    // Blanks ignored; country code, check digits and mod-97 remainder 1.
    static bool isIbanValid(const QString& iban);
};

}   // namespace pdf
