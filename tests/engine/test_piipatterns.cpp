// SPDX-License-Identifier: AGPL-3.0-or-later
// Kinds of personal information: hits and look-alikes per kind, the checksums,
// texts that would make a careless expression backtrack, and wildcard patterns.
#include "pdftarnpiipatterns.h"
#include "pdfutils.h"

#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>

using pdf::PDFTarnPiiPatterns;

// Lets the enum be stored in a QVariant, which the test table needs for its "pattern" column and
// for QFETCH. It has to stand at global scope and before those uses.
Q_DECLARE_METATYPE(PDFTarnPiiPatterns::Pattern)

class TestPiiPatterns : public QObject
{
    Q_OBJECT

private slots:
    // A slot ending in _data fills the table for the slot of the same name without the suffix,
    // which then runs once per row.
    void namesAndOrder();
    void find_data();
    void find();
    void checksums_data();
    void checksums();
    void longTextsStayLinear_data();
    void longTextsStayLinear();
    void wildcards_data();
    void wildcards();
};

namespace
{

// Turns the found ranges into the texts they cover, so the rows can list plain strings. An overlap
// or a wrong order adds a marker that no row expects, and the comparison fails.
QStringList hits(PDFTarnPiiPatterns::Pattern pattern, const QString& text)
{
    QStringList result;
    // Starts below zero so that a hit at position 0 is accepted.
    int end = -1;
    for (const auto& [start, length] : PDFTarnPiiPatterns::find(pattern, text))
    {
        // In text order and not overlapping.
        if (start < end)
        {
            result << QStringLiteral("<overlap>");
        }
        // The end is exclusive: a hit that ends at 5 may be followed directly by one that starts
        // at 5.
        end = start + length;
        result << text.mid(start, length);
    }
    return result;
}

}   // namespace

// Compares the complete list, so adding, renaming or reordering a kind requires a change here.
void TestPiiPatterns::namesAndOrder()
{
    const std::vector<PDFTarnPiiPatterns::Pattern> patterns = PDFTarnPiiPatterns::getPatterns();
    QStringList names;
    for (const PDFTarnPiiPatterns::Pattern pattern : patterns)
    {
        QVERIFY(int(pattern) >= 0);
        names << PDFTarnPiiPatterns::getName(pattern);
    }
    QCOMPARE(names, QStringList({ "E-mail addresses", "Phone numbers", "IBANs", "Credit card numbers", "US social security numbers",
                                  "IP addresses", "Dates" }));
}

// An empty expected list means that the text must give no hit at all, not even a part of a
// look-alike.
void TestPiiPatterns::find_data()
{
    QTest::addColumn<PDFTarnPiiPatterns::Pattern>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    using P = PDFTarnPiiPatterns;
    QTest::newRow("e-mail") << P::EMailAddress << "Write to john.doe@example.com, JANE_X+tag@mail.example.co.uk."
                            << QStringList({ "john.doe@example.com", "JANE_X+tag@mail.example.co.uk" });
    QTest::newRow("e-mail look-alikes") << P::EMailAddress << "x@y, a..b@example.com, .a@example.com, a@-bad.com, user@host.c0m, @home"
                                        << QStringList();
    // Digits directly after the top-level domain are dropped from the hit, while digits inside a
    // label, as in mail2, are kept.
    QTest::newRow("e-mail with a footnote mark") << P::EMailAddress << "Write to name@example.org16. Or x@mail2.example.com3, (a@b.de)\nand c@d.fr.12"
                                                 << QStringList({ "name@example.org", "x@mail2.example.com", "a@b.de", "c@d.fr" });
    // The break stays in the hit, since the result is a range of the original text. One line end
    // after the hyphen is bridged, on either side of the @, but an empty line is not.
    QTest::newRow("e-mail broken after a hyphen at a line end") << P::EMailAddress << "to R-windows@R-\nproject.org and a-\r\nb@c.org, not a@b-\n\nc.org"
                                                                << QStringList({ "R-windows@R-\nproject.org", "a-\r\nb@c.org" });
    // The counterpart of the footnote row: when a letter, a hyphen or an @ follows the digits, the
    // whole address is given up instead of being cut.
    QTest::newRow("e-mail with figures running on") << P::EMailAddress << "a@b.cc0m a@b.com1x a@b.org1-2 a@b.org2@c x@y.z9"
                                                    << QStringList();
    QTest::newRow("phone") << P::PhoneNumber << "Call +49 30 1234567, (555) 123-4567 or 1-800-555-0199; fax +1.202.555.0143."
                           << QStringList({ "+49 30 1234567", "(555) 123-4567", "1-800-555-0199", "+1.202.555.0143" });
    // Several of these belong to other kinds, such as a social security number, a date and an IP
    // address, and must not be reported as phone numbers too.
    QTest::newRow("phone look-alikes") << P::PhoneNumber << "Order 123456789012, SSN 123-45-6789, on 2024-01-15, at 192.168.1.20, +12"
                                       << QStringList();
    QTest::newRow("iban") << P::IBAN << "Pay to DE89 3704 0044 0532 0130 00 or GB29NWBK60161331926819 now."
                          << QStringList({ "DE89 3704 0044 0532 0130 00", "GB29NWBK60161331926819" });
    // THEN has the shape of another group of four, so the hit has to end where the valid
    // 16-character number does.
    QTest::newRow("iban followed by capitals") << P::IBAN << "BE68 5390 0754 7034 THEN more" << QStringList({ "BE68 5390 0754 7034" });
    // The first two are the valid numbers of the earlier row with the check digits lowered by one,
    // 89 to 88 and 29 to 28.
    QTest::newRow("iban wrong check digits") << P::IBAN << "DE88 3704 0044 0532 0130 00, GB28NWBK60161331926819, AB12CDEF" << QStringList();
    QTest::newRow("card") << P::CreditCardNumber << "Cards 4111 1111 1111 1111, 5500-0000-0000-0004, 378282246310005 and 3782 822463 10005."
                          << QStringList({ "4111 1111 1111 1111", "5500-0000-0000-0004", "378282246310005", "3782 822463 10005" });
    // The checksum alone does not decide. Sixteen zeros add up to 0 and 1234567812345670 to 60,
    // both multiples of ten, yet neither may be a hit. The last entry has digits in groups of 4,
    // 3, 4 and 4.
    QTest::newRow("card look-alikes") << P::CreditCardNumber
                                      << "4111 1111 1111 1112, 123456789012, 0000000000000000, 1234567812345670, 4111 111 1111 1111"
                                      << QStringList();
    // The 12 after the blank could pass for more digits of the card number; the hit must stop
    // before it.
    QTest::newRow("card before an expiry date") << P::CreditCardNumber << "4111 1111 1111 1111 12/29" << QStringList({ "4111 1111 1111 1111" });
    QTest::newRow("ssn") << P::SocialSecurityNumber << "SSN 123-45-6789 and 078-05-1120." << QStringList({ "123-45-6789", "078-05-1120" });
    QTest::newRow("ssn invalid areas and groups")
        << P::SocialSecurityNumber << "000-12-3456 666-12-3456 900-12-3456 123-00-4567 123-45-0000 1123-45-6789 123-45-67890" << QStringList();
    QTest::newRow("ipv4") << P::IPAddress << "Hosts 192.168.1.20, 10.0.0.1 and 255.255.255.255." << QStringList({ "192.168.1.20", "10.0.0.1", "255.255.255.255" });
    QTest::newRow("ipv4 look-alikes") << P::IPAddress << "256.1.1.1 1.2.3 1.2.3.4.5 01.2.3.4 version 1.2.3.999" << QStringList();
    QTest::newRow("ipv6") << P::IPAddress << "Reach 2001:db8::1, fe80::1ff:fe23:4567:890a, ::1, ::ffff:192.0.2.128 or 2001:0db8:85a3:0000:0000:8a2e:0370:7334."
                          << QStringList({ "2001:db8::1", "fe80::1ff:fe23:4567:890a", "::1", "::ffff:192.0.2.128", "2001:0db8:85a3:0000:0000:8a2e:0370:7334" });
    QTest::newRow("ipv6 look-alikes") << P::IPAddress << "12:30:45, 00:1A:2B:3C:4D:5E, std::vector, 1::2::3, 12345::1, a:b" << QStringList();
    // Both day-first and month-first orders count, and 29.02.2024 is real because 2024 is a leap
    // year.
    QTest::newRow("dates") << P::Date << "On 2024-01-15, 15/01/2024, 01/15/2024, 29.02.2024, 5 March 2024, March 5, 2024, 3rd Sept. 2021, 12/31/99."
                           << QStringList({ "2024-01-15", "15/01/2024", "01/15/2024", "29.02.2024", "5 March 2024", "March 5, 2024", "3rd Sept. 2021", "12/31/99" });
    // The shape is not enough, the day must exist: 2023-02-29 fails because 2023 is not a leap
    // year.
    QTest::newRow("date look-alikes") << P::Date << "31/02/2024 2023-02-29 13/13/2024 version 3.10.12 123-45-6789 192.168.1.20 May 45, 2024 8000-01-01"
                                      << QStringList();
    QTest::newRow("empty") << P::EMailAddress << QString() << QStringList();
}

void TestPiiPatterns::find()
{
    QFETCH(PDFTarnPiiPatterns::Pattern, pattern);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(hits(pattern, text), expected);
}

void TestPiiPatterns::checksums_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("valid");

    // Doubling every second digit from the right gives 8 + 7 * 2 = 22, the other eight ones add 8,
    // and 30 is a multiple of ten.
    QTest::newRow("luhn visa") << "luhn" << "4111111111111111" << true;
    QTest::newRow("luhn with blanks") << "luhn" << "4111 1111-1111 1111" << true;
    QTest::newRow("luhn off by one") << "luhn" << "4111111111111112" << false;
    // Blanks and hyphens are skipped, but a letter makes the value invalid.
    QTest::newRow("luhn letters") << "luhn" << "4111a11111111111" << false;
    // The sum over no digits is 0, which divides by ten, so empty input needs its own refusal.
    QTest::newRow("luhn empty") << "luhn" << "" << false;
    QTest::newRow("iban de") << "iban" << "DE89370400440532013000" << true;
    QTest::newRow("iban spaced") << "iban" << "DE89 3704 0044 0532 0130 00" << true;
    // With the first four characters moved to the end and letters turned into numbers, the
    // remainder by 97 must be 1. The last digit then weighs 10^6, which leaves 27, so raising it
    // by one gives 28.
    QTest::newRow("iban check digit") << "iban" << "DE89370400440532013001" << false;
    QTest::newRow("iban too short") << "iban" << "DE8937040044" << false;
    QTest::newRow("iban lower case") << "iban" << "de89370400440532013000" << false;
    QTest::newRow("iban check digits 00") << "iban" << "DE00370400440532013000" << false;
}

void TestPiiPatterns::checksums()
{
    QFETCH(QString, kind);
    QFETCH(QString, value);
    QFETCH(bool, valid);
    // Every kind other than "luhn" is checked as an IBAN.
    QCOMPARE(kind == "luhn" ? PDFTarnPiiPatterns::isLuhnValid(value) : PDFTarnPiiPatterns::isIbanValid(value), valid);
}

void TestPiiPatterns::longTextsStayLinear_data()
{
    QTest::addColumn<QString>("text");

    // Runs that a nested or unbounded repetition would try in every split.
    QTest::newRow("digits") << QString(200000, u'7');
    QTest::newRow("digits and blanks") << QString("1 2-3.").repeated(40000);
    // The @ comes only at the very end with no domain after it, so the long run before it can
    // never complete an address.
    QTest::newRow("local parts") << QString("a.b_c+d").repeated(30000) + "@";
    QTest::newRow("domains") << "a@" + QString("b-c.").repeated(30000);
    QTest::newRow("colons") << QString("a:b:").repeated(40000);
    QTest::newRow("dots") << QString("1.2.").repeated(40000);
    QTest::newRow("capitals") << "DE89" + QString("ABCD ").repeated(30000);
}

// Runs every kind on every text, not just the one a text was built for. The number of hits is left
// open; only ranges outside the text or of no length fail.
void TestPiiPatterns::longTextsStayLinear()
{
    QFETCH(QString, text);
    // A pattern that backtracks without bound would not finish within the test's time.
    for (const PDFTarnPiiPatterns::Pattern pattern : PDFTarnPiiPatterns::getPatterns())
    {
        const auto matches = PDFTarnPiiPatterns::find(pattern, text);
        for (const auto& [start, length] : matches)
        {
            QVERIFY(start >= 0 && length > 0 && start + length <= text.size());
        }
    }
}

// The expected value is the first match only, so a text may begin with a near miss, as "fx" does
// before "f/x".
void TestPiiPatterns::wildcards_data()
{
    QTest::addColumn<QString>("wildcard");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("matched");

    QTest::newRow("star inside") << "f*x" << "the fox" << "fox";
    QTest::newRow("star crosses slashes") << "f*x" << "see f/a/x" << "f/a/x";
    QTest::newRow("star crosses line breaks") << "f*x" << "f\nx" << "f\nx";
    QTest::newRow("question mark is one character") << "f?x" << "fx f/x" << "f/x";
    QTest::newRow("unanchored") << "ox" << "box" << "ox";
    QTest::newRow("dot is literal") << "a.b" << "axb a.b" << "a.b";
    QTest::newRow("specials are literal") << "(a+b)|^$" << "x(a+b)|^$y" << "(a+b)|^$";
    QTest::newRow("backslash is literal") << "a\\d" << "a1 a\\d" << "a\\d";
    QTest::newRow("set") << "[bc]at" << "aat cat" << "cat";
    // The exclamation mark negates a set here, where a regular expression uses ^.
    QTest::newRow("negated set") << "[!c]at" << "cat bat" << "bat";
    // A closing bracket directly after the opening one is a member of the set, so the set holds
    // "]" and "x".
    QTest::newRow("bracket first in set") << "[]x]" << "a]" << "]";
    QTest::newRow("range") << "[0-9]x" << "ax 5x" << "5x";
    QTest::newRow("unclosed bracket is literal") << "a[b" << "a[b" << "a[b";
    QTest::newRow("empty brackets are literal") << "[]" << "x[]" << "[]";
    QTest::newRow("no match") << "q*z" << "fox" << QString();
}

void TestPiiPatterns::wildcards()
{
    QFETCH(QString, wildcard);
    QFETCH(QString, text);
    QFETCH(QString, matched);
    // No pattern options are given, so for a star to cross line breaks the converted expression
    // has to bring that behaviour itself.
    const QRegularExpression expression(pdf::wildcardToRegularExpression(wildcard));
    // An invalid expression matches nothing, which would let the "no match" row pass; hence the
    // check comes first.
    QVERIFY2(expression.isValid(), qPrintable(expression.pattern()));
    QCOMPARE(expression.match(text).captured(0), matched);
}

QTEST_MAIN(TestPiiPatterns)
#include "test_piipatterns.moc"
