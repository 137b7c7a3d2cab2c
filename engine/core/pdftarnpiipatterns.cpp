// SPDX-License-Identifier: AGPL-3.0-or-later
// Kinds of personal information found in a text: candidate expressions, then checks in code.
#include "pdftarnpiipatterns.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <functional>

namespace pdf
{

namespace
{

using Matches = std::vector<std::pair<int, int>>;
// Gives the accepted length of a candidate (at most its own), 0 to refuse it.
using Check = std::function<int(const QRegularExpressionMatch&)>;

QRegularExpression compile(const char* pattern, QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption)
{
    QRegularExpression expression(QString::fromLatin1(pattern), options);
    expression.optimize();
    return expression;
}

void collect(const QRegularExpression& expression, const QString& text, const Check& check, Matches& matches)
{
    QRegularExpressionMatchIterator iterator = expression.globalMatch(text);
    while (iterator.hasNext())
    {
        const QRegularExpressionMatch match = iterator.next();
        const int length = check(match);
        if (length > 0)
        {
            matches.emplace_back(int(match.capturedStart()), length);
        }
    }
}

// Sorted by start; of overlapping hits the first (then the longest) stays.
Matches withoutOverlaps(Matches matches)
{
    std::sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    Matches result;
    int end = 0;
    for (const auto& match : matches)
    {
        if (result.empty() || match.first >= end)
        {
            result.push_back(match);
            end = match.first + match.second;
        }
    }
    return result;
}

QString digitsOf(QStringView text)
{
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text)
    {
        if (c >= u'0' && c <= u'9')
        {
            digits.append(c);
        }
    }
    return digits;
}

int countDigits(QStringView text)
{
    return int(std::count_if(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }));
}

// --- e-mail addresses ---------------------------------------------------------

int checkEMail(const QRegularExpressionMatch& match)
{
    const QString address = match.captured(0);
    const qsizetype at = address.indexOf(u'@');
    const QStringView local = QStringView(address).left(at);
    const QStringView domain = QStringView(address).mid(at + 1);
    if (local.startsWith(u'.') || local.endsWith(u'.') || local.contains(u".."))
    {
        return 0;
    }
    const QList<QStringView> labels = domain.split(u'.');
    for (const QStringView label : labels)
    {
        if (label.startsWith(u'-') || label.endsWith(u'-'))
        {
            return 0;
        }
    }
    const QStringView topLevel = labels.back();
    if (topLevel.size() < 2 || !std::all_of(topLevel.begin(), topLevel.end(), [](QChar c) { return c.isLetter(); }))
    {
        return 0;
    }
    return int(address.size());
}

Matches findEMail(const QString& text)
{
    // A hyphen at the end of a line goes on in the next ("R-windows@R-" and "project.org").
    // The top-level domain is letters, so figures glued to it, or to the full stop after it, are a footnote
    // mark ("name@example.org16"), not part of the address; figures that run on into more of a name are not.
    static const QRegularExpression expression = compile(
        R"((?<![A-Za-z0-9._%+\-])[A-Za-z0-9_%+\-](?:-\r?\n|[A-Za-z0-9._%+\-]){0,63}@(?:-\r?\n|[A-Za-z0-9\-]){1,63})"
        R"((?:\.(?:-\r?\n|[A-Za-z0-9\-]){1,63}){0,7}\.[A-Za-z]{2,63})"
        R"((?![A-Za-z\-]|\.?[0-9]+[A-Za-z\-@_]|\.[A-Za-z]))");
    Matches matches;
    if (text.contains(u'@'))
    {
        collect(expression, text, checkEMail, matches);
    }
    return matches;
}

// --- phone numbers ------------------------------------------------------------

Matches findPhone(const QString& text)
{
    // International with "+", or the North American ten digits in groups.
    static const QRegularExpression expression = compile(
        R"((?<![\w+])\+[0-9]{1,3}(?:[ .\-]?\([0-9]{1,4}\))?(?:[ .\-]?[0-9]{1,5}+){2,6}+(?![0-9]|[.\-][0-9]))"
        R"(|(?<![\w+\-.])(?:1[ .\-])?(?:\([0-9]{3}\) ?|[0-9]{3}[ .\-])[0-9]{3}[ .\-][0-9]{4}(?![0-9]|[.\-][0-9]))");
    Matches matches;
    collect(
        expression, text,
        [](const QRegularExpressionMatch& match) {
            const int digits = countDigits(match.capturedView(0));
            return digits >= 7 && digits <= 15 ? int(match.capturedLength()) : 0;
        },
        matches);
    return matches;
}

// --- IBANs ----------------------------------------------------------------------

int checkIban(const QRegularExpressionMatch& match)
{
    // Words in capitals after an IBAN written in groups can look like one more
    // group: drop trailing groups until the check holds.
    QStringView candidate = match.capturedView(0);
    while (candidate.size() >= 15)
    {
        if (PDFTarnPiiPatterns::isIbanValid(candidate.toString()))
        {
            return int(candidate.size());
        }
        const qsizetype space = candidate.lastIndexOf(u' ');
        if (space < 0)
        {
            break;
        }
        candidate = candidate.left(space);
    }
    return 0;
}

Matches findIban(const QString& text)
{
    static const QRegularExpression expression =
        compile(R"((?<![A-Za-z0-9])[A-Z]{2}[0-9]{2}(?: ?[A-Z0-9]{4}){2,7}+(?: ?[A-Z0-9]{1,3}+)?(?![A-Za-z0-9]))");
    Matches matches;
    collect(expression, text, checkIban, matches);
    return matches;
}

// --- credit card numbers --------------------------------------------------------

Matches findCreditCard(const QString& text)
{
    // Unbroken, in four groups of four, or in the 4-6-5 and 4-6-4 groups.
    static const QRegularExpression expression = compile(
        R"((?<![\w\-])(?:[0-9]{13,19}|[0-9]{4}([ \-])[0-9]{4}\1[0-9]{4}\1[0-9]{4}|[0-9]{4}([ \-])[0-9]{6}\2[0-9]{4,5})(?![\w]|-[0-9]))");
    Matches matches;
    collect(
        expression, text,
        [](const QRegularExpressionMatch& match) {
            const QString digits = digitsOf(match.capturedView(0));
            if (digits.size() < 13 || digits.size() > 19 || digits.front() < u'2' || digits.front() > u'6' ||
                digits.count(digits.front()) == digits.size())
            {
                return 0;
            }
            return PDFTarnPiiPatterns::isLuhnValid(digits) ? int(match.capturedLength()) : 0;
        },
        matches);
    return matches;
}

// --- US social security numbers -------------------------------------------------

Matches findSocialSecurityNumber(const QString& text)
{
    static const QRegularExpression expression = compile(R"((?<![\w\-])([0-9]{3})-([0-9]{2})-([0-9]{4})(?![\w]|-[0-9]))");
    Matches matches;
    if (!text.contains(u'-'))
    {
        return matches;
    }
    collect(
        expression, text,
        [](const QRegularExpressionMatch& match) {
            // Areas 000, 666 and 900-999, group 00 and serial 0000 are never issued.
            const int area = match.capturedView(1).toInt();
            const bool valid = area != 0 && area != 666 && area < 900 && match.capturedView(2).toInt() != 0 && match.capturedView(3).toInt() != 0;
            return valid ? int(match.capturedLength()) : 0;
        },
        matches);
    return matches;
}

// --- IP addresses ---------------------------------------------------------------

bool isIPv4(QStringView text)
{
    const QList<QStringView> octets = text.split(u'.');
    if (octets.size() != 4)
    {
        return false;
    }
    for (const QStringView octet : octets)
    {
        // Leading zeros read as octal in some programs: not a plain address.
        if (octet.isEmpty() || octet.size() > 3 || (octet.size() > 1 && octet.front() == u'0') || octet.toInt() > 255)
        {
            return false;
        }
    }
    return true;
}

bool isHexGroups(QStringView text, int& groups)
{
    if (text.isEmpty())
    {
        return true;
    }
    for (const QStringView group : text.split(u':'))
    {
        if (group.isEmpty() || group.size() > 4 ||
            !std::all_of(group.begin(), group.end(), [](QChar c) { return c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f'); }))
        {
            return false;
        }
        ++groups;
    }
    return true;
}

bool isIPv6(QStringView text)
{
    int groups = 0;
    if (text.contains(u'.'))
    {
        const qsizetype colon = text.lastIndexOf(u':');
        if (colon < 0 || !isIPv4(text.mid(colon + 1)))
        {
            return false;
        }
        groups += 2;
        text = text.left(colon + 1);
        if (!text.endsWith(u"::"))
        {
            text.chop(1);
        }
    }
    const qsizetype gap = text.indexOf(u"::");
    if (gap < 0)
    {
        return isHexGroups(text, groups) && groups == 8;
    }
    if (text.indexOf(u"::", gap + 1) >= 0)
    {
        return false;
    }
    return isHexGroups(text.left(gap), groups) && isHexGroups(text.mid(gap + 2), groups) && groups >= 1 && groups <= 7;
}

Matches findIPAddress(const QString& text)
{
    static const QRegularExpression v4 = compile(R"((?<![\w.])(?:[0-9]{1,3}\.){3}[0-9]{1,3}(?![\w]|\.[0-9]))");
    static const QRegularExpression v6 = compile(
        R"((?<![\w:.])(?=[0-9A-Fa-f]{0,4}:[0-9A-Fa-f]{0,4}:)[0-9A-Fa-f:]{2,39}(?:[0-9]{1,3}(?:\.[0-9]{1,3}){3})?(?![\w:]|\.[0-9]))");
    Matches matches;
    if (text.contains(u'.'))
    {
        collect(v4, text, [](const QRegularExpressionMatch& match) { return isIPv4(match.capturedView(0)) ? int(match.capturedLength()) : 0; },
                matches);
    }
    if (text.contains(u':'))
    {
        collect(v6, text, [](const QRegularExpressionMatch& match) { return isIPv6(match.capturedView(0)) ? int(match.capturedLength()) : 0; },
                matches);
    }
    return withoutOverlaps(std::move(matches));
}

// --- dates ----------------------------------------------------------------------

int monthOfName(QStringView name)
{
    static const char* const names[] = { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec" };
    for (int month = 0; month < 12; ++month)
    {
        if (name.left(3).compare(QLatin1String(names[month]), Qt::CaseInsensitive) == 0)
        {
            return month + 1;
        }
    }
    return 0;
}

int checkDate(const QRegularExpressionMatch& match)
{
    auto number = [&match](int group) { return match.capturedView(group).toInt(); };
    auto fourDigitYear = [](int year) { return year >= 1000 && year <= 2999; };
    bool valid = false;
    if (match.hasCaptured(1))
    {
        valid = fourDigitYear(number(1)) && QDate(number(1), number(3), number(4)).isValid();
    }
    else if (match.hasCaptured(5))
    {
        // Day first or month first; two-digit years only with '/' or '-', since
        // "3.10.12" is far more often a version than a date.
        const bool shortYear = match.capturedLength(8) == 2;
        const int year = shortYear ? 2000 + number(8) : number(8);
        valid = (!shortYear || match.capturedView(6) != u".") && (shortYear || fourDigitYear(year)) &&
                (QDate(year, number(7), number(5)).isValid() || QDate(year, number(5), number(7)).isValid());
    }
    else if (match.hasCaptured(9))
    {
        valid = fourDigitYear(number(11)) && QDate(number(11), monthOfName(match.capturedView(10)), number(9)).isValid();
    }
    else if (match.hasCaptured(12))
    {
        valid = fourDigitYear(number(14)) && QDate(number(14), monthOfName(match.capturedView(12)), number(13)).isValid();
    }
    return valid ? int(match.capturedLength()) : 0;
}

Matches findDate(const QString& text)
{
#define TARN_MONTHS "(jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sep(?:t(?:ember)?)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)"
    static const QRegularExpression expression = compile(
        R"((?<![\w./\-])(?:([0-9]{4})([\-/.])([0-9]{1,2})\2([0-9]{1,2}))"
        R"(|([0-9]{1,2})([\-/.])([0-9]{1,2})\6([0-9]{4}|[0-9]{2}))"
        R"(|([0-9]{1,2})(?:st|nd|rd|th)?\.? )" TARN_MONTHS R"(\.?,? ([0-9]{4}))"
        R"(|)" TARN_MONTHS R"(\.? ([0-9]{1,2})(?:st|nd|rd|th)?,? ([0-9]{4})))"
        R"((?![\w]|[./\-][0-9]))",
        QRegularExpression::CaseInsensitiveOption);
#undef TARN_MONTHS
    Matches matches;
    collect(expression, text, checkDate, matches);
    return matches;
}

}   // namespace

std::vector<PDFTarnPiiPatterns::Pattern> PDFTarnPiiPatterns::getPatterns()
{
    return { EMailAddress, PhoneNumber, IBAN, CreditCardNumber, SocialSecurityNumber, IPAddress, Date };
}

QString PDFTarnPiiPatterns::getName(Pattern pattern)
{
    switch (pattern)
    {
        case EMailAddress:
            return QCoreApplication::translate("pdf::PDFTarnPiiPatterns", "E-mail addresses");
        case PhoneNumber:
            return QCoreApplication::translate("pdf::PDFTarnPiiPatterns", "Phone numbers");
        case IBAN:
            return QCoreApplication::translate("pdf::PDFTarnPiiPatterns", "IBANs");
        case CreditCardNumber:
            return QCoreApplication::translate("pdf::PDFTarnPiiPatterns", "Credit card numbers");
        case SocialSecurityNumber:
            return QCoreApplication::translate("pdf::PDFTarnPiiPatterns", "US social security numbers");
        case IPAddress:
            return QCoreApplication::translate("pdf::PDFTarnPiiPatterns", "IP addresses");
        case Date:
            return QCoreApplication::translate("pdf::PDFTarnPiiPatterns", "Dates");
    }
    return QString();
}

std::vector<std::pair<int, int>> PDFTarnPiiPatterns::find(Pattern pattern, const QString& text)
{
    switch (pattern)
    {
        case EMailAddress:
            return findEMail(text);
        case PhoneNumber:
            return findPhone(text);
        case IBAN:
            return findIban(text);
        case CreditCardNumber:
            return findCreditCard(text);
        case SocialSecurityNumber:
            return findSocialSecurityNumber(text);
        case IPAddress:
            return findIPAddress(text);
        case Date:
            return findDate(text);
    }
    return {};
}

bool PDFTarnPiiPatterns::isLuhnValid(const QString& digits)
{
    int sum = 0;
    int count = 0;
    for (qsizetype i = digits.size() - 1; i >= 0; --i)
    {
        const QChar c = digits[i];
        if (c == u' ' || c == u'-')
        {
            continue;
        }
        if (c < u'0' || c > u'9')
        {
            return false;
        }
        int digit = c.unicode() - u'0';
        if (count++ % 2 == 1)
        {
            digit *= 2;
            if (digit > 9)
            {
                digit -= 9;
            }
        }
        sum += digit;
    }
    return count > 0 && sum % 10 == 0;
}

bool PDFTarnPiiPatterns::isIbanValid(const QString& iban)
{
    QString compact = iban;
    compact.remove(u' ');
    if (compact.size() < 15 || compact.size() > 34 || !compact[0].isUpper() || !compact[1].isUpper() || !compact[2].isDigit() ||
        !compact[3].isDigit())
    {
        return false;
    }
    const int checkDigits = QStringView(compact).mid(2, 2).toInt();
    if (checkDigits < 2 || checkDigits > 98)
    {
        return false;
    }
    // Country and check digits go to the end; letters count as 10 to 35.
    const QString rearranged = compact.mid(4) + compact.left(4);
    int remainder = 0;
    for (const QChar c : rearranged)
    {
        if (c >= u'0' && c <= u'9')
        {
            remainder = (remainder * 10 + (c.unicode() - u'0')) % 97;
        }
        else if (c >= u'A' && c <= u'Z')
        {
            remainder = (remainder * 100 + (c.unicode() - u'A' + 10)) % 97;
        }
        else
        {
            return false;
        }
    }
    return remainder == 1;
}

}   // namespace pdf
