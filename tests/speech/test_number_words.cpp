// SPDX-License-Identifier: AGPL-3.0-or-later
// Whole numbers as English words: cardinals, ordinals and years.
#include "speech/pdftarnnumberwords.h"

#include <QtTest/QtTest>

#include <limits>

using pdfviewer::PDFTarnNumberWords;

// Checks the conversion of 64-bit whole numbers to English words in three forms: cardinal, ordinal
// and year. Each form has a table of values and expected words and a function that makes one
// static call per row, so no set-up or order is needed. extremeValues() stands apart and covers
// both ends of the qint64 range, where negating the value would overflow.
class TestNumberWords : public QObject
{
    Q_OBJECT

private slots:
    void cardinal_data();
    void cardinal();
    void ordinal_data();
    void ordinal();
    void year_data();
    void year();
    void extremeValues();
};

void TestNumberWords::cardinal_data()
{
    // The column type is qint64, and Qt Test refuses a row value of another type. That is why the
    // rows wrap their numbers in qint64(); a bare 7 would be an int.
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("words");

    QTest::newRow("0") << qint64(0) << "zero";
    QTest::newRow("7") << qint64(7) << "seven";
    QTest::newRow("19") << qint64(19) << "nineteen";
    QTest::newRow("20") << qint64(20) << "twenty";
    QTest::newRow("21") << qint64(21) << "twenty-one";
    QTest::newRow("99") << qint64(99) << "ninety-nine";
    QTest::newRow("100") << qint64(100) << "one hundred";
    // No "and" is put between the hundreds and the rest, and the zero in the tens place is passed
    // over in silence.
    QTest::newRow("101") << qint64(101) << "one hundred one";
    QTest::newRow("105") << qint64(105) << "one hundred five";
    QTest::newRow("110") << qint64(110) << "one hundred ten";
    QTest::newRow("342") << qint64(342) << "three hundred forty-two";
    QTest::newRow("999") << qint64(999) << "nine hundred ninety-nine";
    QTest::newRow("1000") << qint64(1000) << "one thousand";
    QTest::newRow("1001") << qint64(1001) << "one thousand one";
    QTest::newRow("1000000") << qint64(1000000) << "one million";
    QTest::newRow("1234567") << qint64(1234567) << "one million two hundred thirty-four thousand five hundred sixty-seven";
    QTest::newRow("2000000000") << qint64(2000000000) << "two billion";
    // Groups of three digits that are zero are left out: between 3 trillion and 5 the billions,
    // millions and thousands are not named.
    QTest::newRow("3000000000005") << qint64(3000000000005) << "three trillion five";
    // Trillion is the largest scale word. From 10^15 on, the number of trillions is itself read as
    // a cardinal, here 1000 trillions.
    QTest::newRow("thousand trillion") << qint64(1000000000000000) << "one thousand trillion";
    QTest::newRow("-5") << qint64(-5) << "minus five";
    QTest::newRow("-1000") << qint64(-1000) << "minus one thousand";
}

void TestNumberWords::cardinal()
{
    QFETCH(qint64, value);
    QFETCH(QString, words);
    QCOMPARE(PDFTarnNumberWords::cardinal(value), words);
}

// An ordinal is the cardinal with its last word changed: 112 is "one hundred twelve", and only
// "twelve" becomes "twelfth". The rows cover irregular words, the y of the tens turning into
// "ieth", the part after a hyphen, and scale words.
void TestNumberWords::ordinal_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("words");

    QTest::newRow("0") << qint64(0) << "zeroth";
    QTest::newRow("1") << qint64(1) << "first";
    QTest::newRow("2") << qint64(2) << "second";
    QTest::newRow("3") << qint64(3) << "third";
    QTest::newRow("4") << qint64(4) << "fourth";
    QTest::newRow("5") << qint64(5) << "fifth";
    QTest::newRow("8") << qint64(8) << "eighth";
    QTest::newRow("9") << qint64(9) << "ninth";
    QTest::newRow("12") << qint64(12) << "twelfth";
    QTest::newRow("20") << qint64(20) << "twentieth";
    QTest::newRow("21") << qint64(21) << "twenty-first";
    QTest::newRow("30") << qint64(30) << "thirtieth";
    QTest::newRow("100") << qint64(100) << "one hundredth";
    QTest::newRow("112") << qint64(112) << "one hundred twelfth";
    QTest::newRow("1000000") << qint64(1000000) << "one millionth";
    // The sign stays a word in front and takes no ending.
    QTest::newRow("-3") << qint64(-3) << "minus third";
}

void TestNumberWords::ordinal()
{
    QFETCH(qint64, value);
    QFETCH(QString, words);
    QCOMPARE(PDFTarnNumberWords::ordinal(value), words);
}

// A year is split into two halves of two digits, so 1990 gives 19 and 90. A second half below ten
// gets "oh", as in 1905, and a zero half becomes "hundred", as in 1900. Exact thousands and 2000
// to 2009 are read as cardinals, and so are the values outside the four-digit range, 999 and
// 10000.
void TestNumberWords::year_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("words");

    QTest::newRow("999") << qint64(999) << "nine hundred ninety-nine";
    QTest::newRow("1000") << qint64(1000) << "one thousand";
    QTest::newRow("1001") << qint64(1001) << "ten oh one";
    QTest::newRow("1100") << qint64(1100) << "eleven hundred";
    QTest::newRow("1900") << qint64(1900) << "nineteen hundred";
    QTest::newRow("1905") << qint64(1905) << "nineteen oh five";
    QTest::newRow("1990") << qint64(1990) << "nineteen ninety";
    QTest::newRow("2000") << qint64(2000) << "two thousand";
    QTest::newRow("2007") << qint64(2007) << "two thousand seven";
    QTest::newRow("2009") << qint64(2009) << "two thousand nine";
    // The first year after 2000 to go back to the two halves: 20 and 10.
    QTest::newRow("2010") << qint64(2010) << "twenty ten";
    QTest::newRow("2024") << qint64(2024) << "twenty twenty-four";
    QTest::newRow("3000") << qint64(3000) << "three thousand";
    QTest::newRow("9000") << qint64(9000) << "nine thousand";
    QTest::newRow("9999") << qint64(9999) << "ninety-nine ninety-nine";
    QTest::newRow("10000") << qint64(10000) << "ten thousand";
}

void TestNumberWords::year()
{
    QFETCH(qint64, value);
    QFETCH(QString, words);
    QCOMPARE(PDFTarnNumberWords::year(value), words);
}

// The ends of the 64-bit range have readings too (the smallest value has no positive counterpart).
void TestNumberWords::extremeValues()
{
    // 9223372036854775807 holds 9223372 trillions, read as a number of their own, then 036
    // billion, 854 million, 775 thousand and 807.
    const QString largest = PDFTarnNumberWords::cardinal(std::numeric_limits<qint64>::max());
    QCOMPARE(largest, QStringLiteral("nine million two hundred twenty-three thousand three hundred seventy-two trillion "
                                     "thirty-six billion eight hundred fifty-four million seven hundred seventy-five thousand "
                                     "eight hundred seven"));
    // The magnitude is 9223372036854775808, one more than qint64 can hold. A plain negation would
    // overflow, so the last word, "eight" and not "seven", shows that the magnitude was taken
    // correctly.
    const QString smallest = PDFTarnNumberWords::cardinal(std::numeric_limits<qint64>::min());
    QCOMPARE(smallest, QStringLiteral("minus nine million two hundred twenty-three thousand three hundred seventy-two trillion "
                                      "thirty-six billion eight hundred fifty-four million seven hundred seventy-five thousand "
                                      "eight hundred eight"));
    // The ordinal takes the same path for the smallest value; the end is enough to see that the
    // last word was changed.
    QVERIFY(PDFTarnNumberWords::ordinal(std::numeric_limits<qint64>::min()).endsWith(QStringLiteral("eight hundred eighth")));
}

QTEST_GUILESS_MAIN(TestNumberWords)
#include "test_number_words.moc"
