// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading number tokens: money, ordinals, years, leading zeros, groups, decimals and plurals.
#include "speech/pdftarng2p.h"
#include "speechfixture.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

using pdfviewer::PDFTarnG2P;
using namespace speechtest;

// Checks how a number token becomes English words and then phonemes. The tables words_data() and
// phonemes_data() feed one token per row to the functions named after them: words() folds sign and
// plural of the parsed reading into one string and compares that, while phonemes() compares the
// final sound. Both rest on the m_g2p that initTestCase() loads first. longNumbersAreBounded()
// feeds very long tokens and puts one time limit on them together.
class TestNumberReading : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void words_data();
    void words();
    void phonemes_data();
    void phonemes();
    void longNumbersAreBounded();

private:
    VoiceFolder m_folder;
    PDFTarnG2P m_g2p;
};

// Qt Test calls this before the other slots and runs none of them when it fails, so the tests can
// count on a loaded m_g2p.
void TestNumberReading::initTestCase()
{
    QVERIFY(loadStandard(m_g2p, m_folder));
}

void TestNumberReading::words_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("words");   // "-" prefix: said after "minus"; "+s": plural ending; empty: no reading

    QTest::newRow("$5") << "$5" << "five dollars";
    QTest::newRow("$1") << "$1" << "one dollar";
    QTest::newRow("$1.05") << "$1.05" << "one dollar five cents";
    QTest::newRow("$1.01") << "$1.01" << "one dollar one cent";
    QTest::newRow("$0.50") << "$0.50" << "zero dollars fifty cents";
    // A single digit after the point counts tenths of a dollar: 2.5 is 2 dollars and 50 cents, not
    // 5 cents.
    QTest::newRow("$2.5") << "$2.5" << "two dollars fifty cents";
    // Digits after the second are cut, not rounded: .999 gives 99 cents, where rounding would give
    // two dollars.
    QTest::newRow("$1.999") << "$1.999" << "one dollar ninety-nine cents";
    QTest::newRow("$3.00") << "$3.00" << "three dollars";
    QTest::newRow("$1,000") << "$1,000" << "one thousand dollars";
    QTest::newRow("$1,000.50") << "$1,000.50" << "one thousand dollars fifty cents";
    QTest::newRow("$-5") << "$-5" << "-five dollars";
    QTest::newRow("$5th ending dropped") << "$5th" << "five dollars";
    // The first two groups are dollars and cents, so the 2 is read as 20 cents and the third group
    // is dropped.
    QTest::newRow("$1.2.3") << "$1.2.3" << "one dollar twenty cents";
    // Twenty nines lie above 9223372036854775807, the largest 64-bit value, so the token is
    // refused instead of being read as a wrapped number.
    QTest::newRow("dollars too large") << "$99999999999999999999" << "";
    QTest::newRow("1st") << "1st" << "first";
    QTest::newRow("2nd") << "2nd" << "second";
    QTest::newRow("3rd") << "3rd" << "third";
    QTest::newRow("21st") << "21st" << "twenty-first";
    QTest::newRow("100th") << "100th" << "one hundredth";
    QTest::newRow("1,000th") << "1,000th" << "one thousandth";
    QTest::newRow("ordinal too large") << "99999999999999999999th" << "";
    // Four bare digits are read as a year in two halves, 19 and 90. The comma in the next row
    // makes the same value a plain cardinal.
    QTest::newRow("1990") << "1990" << "nineteen ninety";
    QTest::newRow("1,990") << "1,990" << "one thousand nine hundred ninety";
    QTest::newRow("2005") << "2005" << "two thousand five";
    QTest::newRow("1990s") << "1990s" << "nineteen ninety+s";
    // The comma that the number token swallows makes it more than a four-digit year.
    QTest::newRow("1990,") << "1990," << "one thousand nine hundred ninety";
    QTest::newRow("-1990") << "-1990" << "-nineteen ninety";
    QTest::newRow("0") << "0" << "zero";
    // A leading zero followed by another digit switches to digit by digit reading, so no zero is
    // lost. In "0.5" the point follows the zero and the decimal reading applies.
    QTest::newRow("00") << "00" << "zero zero";
    QTest::newRow("007") << "007" << "zero zero seven";
    QTest::newRow("0.5") << "0.5" << "zero point five";
    QTest::newRow("3.14") << "3.14" << "three point one four";
    QTest::newRow("3.5th decimal") << "3.5th" << "three point five";
    QTest::newRow("1,000.25") << "1,000.25" << "one thousand point two five";
    // With more than one point there is no decimal: the groups are read as separate numbers, so
    // 3.14.15 gives "fourteen", where 3.14 gives "one four".
    QTest::newRow("1.2.3") << "1.2.3" << "one two three";
    QTest::newRow("3.14.15") << "3.14.15" << "three fourteen fifteen";
    QTest::newRow("42") << "42" << "forty-two";
    QTest::newRow("12345") << "12345" << "twelve thousand three hundred forty-five";
    QTest::newRow("-7") << "-7" << "-seven";
    QTest::newRow("1's") << "1's" << "one+s";
    // Fifteen digits are the longest plain number read as a cardinal here. The sixteen-digit rows
    // are refused, and commas do not count as digits.
    QTest::newRow("15 digits") << "999999999999999" << "nine hundred ninety-nine trillion nine hundred ninety-nine billion nine hundred "
                                                      "ninety-nine million nine hundred ninety-nine thousand nine hundred ninety-nine";
    QTest::newRow("16 digits") << "1234567890123456" << "";
    QTest::newRow("16 digits with commas") << "1,234,567,890,123,456" << "";
    QTest::newRow("nothing") << "" << "";
}

void TestNumberReading::words()
{
    QFETCH(QString, token);
    QFETCH(QString, words);

    const std::optional<PDFTarnG2P::NumberReading> reading = PDFTarnG2P::readNumber(token);
    if (words.isEmpty())
    {
        // A refused token must be refused by both entry points: the parser, and getNumber(), which
        // turns the reading into phonemes.
        QVERIFY(!reading);
        QVERIFY(!m_g2p.getNumber(token));
        return;
    }
    QVERIFY(reading);
    QString described = reading->words;
    if (reading->negative)
    {
        described.prepend('-');
    }
    if (reading->plural)
    {
        described += "+s";
    }
    QCOMPARE(described, words);
}

void TestNumberReading::phonemes_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("phonemes");

    QTest::newRow("-7") << "-7" << "mˈInəs sˈɛvən";
    QTest::newRow("$-5") << "$-5" << "mˈInəs fˈIv dˈɑləɹz";
    QTest::newRow("$1") << "$1" << "wˈʌn dˈɑləɹ";
    // The plural ending is joined to the last sound and adds no word: "nˈInti" becomes "nˈIntiz".
    QTest::newRow("1990s") << "1990s" << "nˌInˈtin nˈIntiz";
    QTest::newRow("1's") << "1's" << "wˈʌnz";
    QTest::newRow("3.5") << "3.5" << "θɹˈi pˈYnt fˈIv";
    QTest::newRow("1st") << "1st" << "fˈɜɹst";
    QTest::newRow("007") << "007" << "zˈiɹO zˈiɹO sˈɛvən";
}

void TestNumberReading::phonemes()
{
    QFETCH(QString, token);
    QFETCH(QString, phonemes);
    QCOMPARE(m_g2p.getNumber(token).value_or("<none>"), phonemes);
}

// Numbers of any length: refused or read digit by digit, in time proportional to their length.
void TestNumberReading::longNumbersAreBounded()
{
    QElapsedTimer timer;
    timer.start();

    QVERIFY(!m_g2p.getNumber(QString(200000, u'9')));
    QVERIFY(!m_g2p.getNumber("$" + QString(200000, u'9')));
    QVERIFY(!m_g2p.getNumber(QString(200000, u'9') + "th"));

    const std::optional<PDFTarnG2P::NumberReading> zeros = PDFTarnG2P::readNumber("0" + QString(50000, u'1'));
    QVERIFY(zeros);
    // The word "zero" does not contain "one", so the count is exactly the 50000 ones after the
    // leading zero; a cut or skipped digit would show.
    QCOMPARE(zeros->words.count(QStringLiteral("one")), 50000);
    QVERIFY(m_g2p.getNumber("0" + QString(50000, u'1')));

    const std::optional<PDFTarnG2P::NumberReading> fraction = PDFTarnG2P::readNumber(QString(40, u'9') + "." + QString(50000, u'5'));
    QVERIFY(fraction);
    QVERIFY(fraction->words.startsWith(QStringLiteral("zero point five five")));

    QString groups = "1";
    for (int i = 0; i < 20000; ++i)
    {
        groups += ".12";
    }
    QVERIFY(m_g2p.getNumber(groups));

    // One clock covers the whole function. A reading whose cost grows with the square of the
    // length would run far past these 20 seconds, while slow machines still have room.
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
}

QTEST_GUILESS_MAIN(TestNumberReading)
#include "test_number_reading.moc"
