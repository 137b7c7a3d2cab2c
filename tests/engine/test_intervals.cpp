// SPDX-License-Identifier: AGPL-3.0-or-later
// Interval sets and the parsing of page ranges typed by users.
#include "pdfutils.h"

#include <QtTest/QtTest>

using namespace pdf;

// Checks PDFClosedIntervalSet three ways: reading a set from text, building it from intervals, and
// asking it about coverage and size. Three of the tests are table driven: QTest pairs a slot with
// the one of the same name plus _data, then runs it once for each row, so the two names must stay
// matched. Rows hand over their values through named columns, which the test fetches by the same
// name and type. No set is shared between tests; each run builds its own.
class TestIntervals : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void setOperations();
    void coverage_data();
    void coverage();
    void totalLength_data();
    void totalLength();
};

void TestIntervals::parse_data()
{
    // QTest checks each streamed value against its column's type, hence the LL suffix on the
    // bounds: a plain int would not match qlonglong.
    QTest::addColumn<qlonglong>("first");
    QTest::addColumn<qlonglong>("last");
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::vector<PDFInteger>>("expected");
    QTest::addColumn<bool>("fails");

    using V = std::vector<PDFInteger>;
    // Valid texts.
    QTest::newRow("single") << 1LL << 10LL << "5" << V{ 5 } << false;
    // The open end of 8- is filled from last, so it gives 8, 9, 10; in the next row the open start
    // of -3 is filled from first.
    QTest::newRow("list and ranges") << 1LL << 10LL << "1-3, 5, 8-" << V{ 1, 2, 3, 5, 8, 9, 10 } << false;
    QTest::newRow("open start") << 1LL << 10LL << "-3" << V{ 1, 2, 3 } << false;
    QTest::newRow("no spaces") << 1LL << 10LL << "2,4,6-7" << V{ 2, 4, 6, 7 } << false;
    QTest::newRow("spaces everywhere") << 1LL << 10LL << "  2 ,  4 - 6 " << V{ 2, 4, 5, 6 } << false;
    QTest::newRow("unordered and repeated") << 1LL << 10LL << "7, 2-4, 3, 2, 7" << V{ 2, 3, 4, 7 } << false;
    QTest::newRow("overlapping ranges") << 1LL << 10LL << "1-4, 3-6" << V{ 1, 2, 3, 4, 5, 6 } << false;
    QTest::newRow("whole range") << 1LL << 3LL << "1-" << V{ 1, 2, 3 } << false;
    // Blank text is a valid empty set, whereas a blank entry between or after commas is an error,
    // as the rows for 1,,3 and 1,3, expect.
    QTest::newRow("empty text") << 1LL << 10LL << "  " << V{} << false;
    QTest::newRow("zero based") << 0LL << 4LL << "-1, 4-" << V{ 0, 1, 4 } << false;
    // Numbers outside first..last come back so that callers can name them.
    QTest::newRow("beyond last") << 1LL << 5LL << "4, 9" << V{ 4, 9 } << false;
    QTest::newRow("zero below first") << 1LL << 5LL << "0" << V{ 0 } << false;
    QTest::newRow("range beyond last") << 1LL << 5LL << "4-7" << V{ 4, 5, 6, 7 } << false;
    // With last at 5, an open range starting at 8 can't run up to last; it shrinks to its own
    // start and gives just 8.
    QTest::newRow("open range beyond last") << 1LL << 5LL << "8-" << V{ 8 } << false;
    // The expected list is left empty here because parse() recognises this row by its name and
    // compares only the count.
    QTest::newRow("range far beyond last but within margin") << 1LL << 5LL << "1-500" << V{} << false;
    // Malformed texts.
    QTest::newRow("letters") << 1LL << 10LL << "abc" << V{} << true;
    QTest::newRow("number with letters") << 1LL << 10LL << "3a" << V{} << true;
    QTest::newRow("double dash") << 1LL << 10LL << "1--3" << V{} << true;
    QTest::newRow("two dashes") << 1LL << 10LL << "1-2-3" << V{} << true;
    QTest::newRow("dash only") << 1LL << 10LL << "-" << V{} << true;
    QTest::newRow("empty entry") << 1LL << 10LL << "1,,3" << V{} << true;
    QTest::newRow("trailing comma") << 1LL << 10LL << "1,3," << V{} << true;
    QTest::newRow("reversed range") << 1LL << 10LL << "5-3" << V{} << true;
    QTest::newRow("negative number") << 1LL << 10LL << "1, -3-4" << V{} << true;
    QTest::newRow("decimal") << 1LL << 10LL << "2.5" << V{} << true;
    QTest::newRow("semicolon") << 1LL << 10LL << "1;2" << V{} << true;
    // Absurd sizes are refused before anything is unfolded.
    QTest::newRow("absurd range") << 1LL << 10LL << "1-999999999999" << V{} << true;
    // Passes where the row above fails: the start lies beyond last, so the range holds one value.
    // What counts is how many numbers there are, not how large they are.
    QTest::newRow("absurd open range") << 1LL << 10LL << "999999999999-" << V{ 999999999999LL } << false;
    QTest::newRow("absurd number") << 1LL << 10LL << "99999999999999999999999" << V{} << true;
    QTest::newRow("absurd range end beyond int64") << 1LL << 10LL << "1-99999999999999999999999" << V{} << true;
    // The ranges hold 900 and 901 values, 1801 together, and are refused, while the 500 values of
    // 1-500 are accepted above.
    QTest::newRow("many ranges together too large") << 1LL << 10LL << "1-900, 2000-2900" << V{} << true;
}

void TestIntervals::parse()
{
    QFETCH(qlonglong, first);
    QFETCH(qlonglong, last);
    QFETCH(QString, text);
    QFETCH(std::vector<PDFInteger>, expected);
    QFETCH(bool, fails);

    // Starting with text in the string proves that a successful parse clears it, not merely that
    // it leaves it alone.
    QString error = QStringLiteral("stale");
    const PDFClosedIntervalSet set = PDFClosedIntervalSet::parse(first, last, text, &error);
    if (fails)
    {
        QVERIFY2(!error.isEmpty(), qPrintable(set.toText()));
        // A failed parse must not hand back the entries read before the bad one, such as the 1 in
        // "1,,3".
        QVERIFY(set.isEmpty());
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Tied to the row's exact name: if the row is renamed here or there alone, its 500 values get
    // compared with an empty list and the test fails.
    if (QByteArray(QTest::currentDataTag()) == "range far beyond last but within margin")
    {
        QCOMPARE(set.getTotalLength(), 500);
        return;
    }
    QCOMPARE(set.unfold(), expected);
    // The error pointer is optional; passing null must not change the resulting set.
    QVERIFY(PDFClosedIntervalSet::parse(first, last, text, nullptr) == set);
}

void TestIntervals::setOperations()
{
    PDFClosedIntervalSet set;
    set.addInterval(5, 7);
    set.addInterval(1, 2);
    // 3 touches 1-2 and extends it to 1-3, but 4 is still missing, so 5-7 stays apart. The total
    // is 3 + 3 + 2 = 8.
    set.addInterval(3, 3);   // adjacent intervals join
    set.addInterval(10, 9);  // bounds in any order
    QCOMPARE(set.toText(), QStringLiteral("1-3, 5-7, 9-10"));
    QCOMPARE(set.getTotalLength(), 8);
    QCOMPARE(set.getIntervals().size(), size_t(3));

    PDFClosedIntervalSet other;
    // 4 fills the gap between 1-3 and 5-7, so merging must fuse three pieces into 1-7, while 20-21
    // is added as a separate interval.
    other.addValue(4);
    other.addInterval(20, 21);
    set.merge(other);
    QCOMPARE(set.toText(), QStringLiteral("1-7, 9-10, 20-21"));
    QCOMPARE(set.unfold(), (std::vector<PDFInteger>{ 1, 2, 3, 4, 5, 6, 7, 9, 10, 20, 21 }));

    // toText gives text that parses back to the same set.
    QString error;
    QVERIFY(PDFClosedIntervalSet::parse(1, 30, set.toText(), &error) == set);
    QVERIFY(error.isEmpty());

    // A set too large to list is refused rather than exhausting memory.
    PDFClosedIntervalSet huge;
    // Both ends are included, so the count is one more than 2^50. Counting works from the bounds,
    // but unfold() would need an element for each value and must throw.
    huge.addInterval(0, PDFInteger(1) << 50);
    QCOMPARE(huge.getTotalLength(), (PDFInteger(1) << 50) + 1);
    QVERIFY_THROWS_EXCEPTION(PDFException, huge.unfold());
    PDFClosedIntervalSet whole;
    whole.addInterval(std::numeric_limits<PDFInteger>::min(), std::numeric_limits<PDFInteger>::max());
    QCOMPARE(whole.getTotalLength(), std::numeric_limits<PDFInteger>::max());
}

void TestIntervals::coverage_data()
{
    QTest::addColumn<qlonglong>("low");
    QTest::addColumn<qlonglong>("high");
    QTest::addColumn<bool>("covered");
    // The set is 1-3, 5-7, 9-10.
    QTest::newRow("inside") << 5LL << 7LL << true;
    QTest::newRow("single") << 2LL << 2LL << true;
    QTest::newRow("gap") << 4LL << 4LL << false;
    // Both ends are in the set but 4 is not: coverage needs every value between the bounds, not
    // just the bounds themselves.
    QTest::newRow("across gap") << 3LL << 5LL << false;
    QTest::newRow("before") << 0LL << 0LL << false;
    QTest::newRow("after") << 11LL << 11LL << false;
    QTest::newRow("last") << 10LL << 10LL << true;
    QTest::newRow("reversed bounds") << 7LL << 5LL << true;
}

void TestIntervals::coverage()
{
    QFETCH(qlonglong, low);
    QFETCH(qlonglong, high);
    QFETCH(bool, covered);
    QString error;
    const PDFClosedIntervalSet set = PDFClosedIntervalSet::parse(1, 10, QStringLiteral("1-3, 5-7, 9-10"), &error);
    QCOMPARE(set.isCovered(low, high), covered);
    // For a single value the one-argument isCovered must agree with the two-argument form.
    if (low == high)
    {
        QCOMPARE(set.isCovered(low), covered);
    }
}

void TestIntervals::totalLength_data()
{
    // Bounds as pairs low, high; the count saturates at the largest integer.
    QTest::addColumn<std::vector<PDFInteger>>("bounds");
    QTest::addColumn<qlonglong>("expected");
    constexpr PDFInteger MIN = std::numeric_limits<PDFInteger>::min();
    constexpr PDFInteger MAX = std::numeric_limits<PDFInteger>::max();
    using V = std::vector<PDFInteger>;
    QTest::newRow("empty") << V{} << 0LL;
    QTest::newRow("smallest value alone") << V{ MIN, MIN } << 1LL;
    QTest::newRow("largest value alone") << V{ MAX, MAX } << 1LL;
    QTest::newRow("whole integer range") << V{ MIN, MAX } << qlonglong(MAX);
    // MIN to -1 holds 2^63 values, one more than MAX, so the count saturates; MIN to -2 holds
    // exactly MAX and needs no capping.
    QTest::newRow("all negative numbers") << V{ MIN, -1 } << qlonglong(MAX);
    QTest::newRow("zero to largest") << V{ 0, MAX } << qlonglong(MAX);
    QTest::newRow("exactly the largest count") << V{ MIN, -2 } << qlonglong(MAX);
    // 2^62 values plus 2^62 - 1 values give exactly MAX. Leaving out 2^62 itself keeps the parts
    // from joining into one interval.
    QTest::newRow("two parts summing to the largest count") << V{ 0, (PDFInteger(1) << 62) - 1, (PDFInteger(1) << 62) + 1, MAX } << qlonglong(MAX);
    // The second part alone already counts MAX, so adding the 3 values of the first would overflow
    // unless the sum is capped too.
    QTest::newRow("two parts summing beyond it") << V{ -5, -3, 0, MAX - 1 } << qlonglong(MAX);
    QTest::newRow("ordinary parts") << V{ -10, -1, 5, 5, 100, 199 } << 111LL;
}

void TestIntervals::totalLength()
{
    QFETCH(std::vector<PDFInteger>, bounds);
    QFETCH(qlonglong, expected);
    PDFClosedIntervalSet set;
    // Writing the test as i + 1 < size, not i < size - 1, matters for the empty row, where the
    // unsigned subtraction would wrap round.
    for (size_t i = 0; i + 1 < bounds.size(); i += 2)
    {
        set.addInterval(bounds[i], bounds[i + 1]);
    }
    // Holds only while a row's pairs neither touch nor overlap, since such pairs would join; keep
    // a gap between them in new rows.
    QCOMPARE(set.getIntervals().size(), bounds.size() / 2);
    QCOMPARE(set.getTotalLength(), PDFInteger(expected));
}

// Supplies main() with a core application only, so the tests run without a display. The moc
// include after it is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestIntervals)
#include "test_intervals.moc"
