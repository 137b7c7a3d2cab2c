// SPDX-License-Identifier: AGPL-3.0-or-later
// Ordering of character styles: it decides which styles the writer merges into one
// automatic style, so equal-looking styles must compare equivalent and the rest
// must be strictly ordered.
#include "odtdocument.h"

#include <QtTest/QtTest>

using pdfplugin::OdtTextStyle;

// Lets QVariant hold the type, which the test table needs for its columns and QFETCH. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(pdfplugin::OdtTextStyle)

namespace
{

// Without a colour the style holds an invalid QColor, which the ordering treats as a value of its
// own and not as black.
OdtTextStyle style(const QString& family, double size, bool bold = false, bool italic = false, QColor color = QColor())
{
    OdtTextStyle result;
    result.fontFamily = family;
    result.fontSize = size;
    result.bold = bold;
    result.italic = italic;
    result.color = color;
    return result;
}

}   // namespace

class TestOdtTextStyle : public QObject
{
    Q_OBJECT

private slots:
    void ordering_data();
    void ordering();
};

// The rows from "family before size" on set two properties against each other, so the result shows
// which counts first: family, size, bold, italic, then colour.
void TestOdtTextStyle::ordering_data()
{
    QTest::addColumn<OdtTextStyle>("left");
    QTest::addColumn<OdtTextStyle>("right");
    QTest::addColumn<int>("expected");   // -1 left first, 0 equivalent, 1 right first

    // An invalid QColor also reads as black, so comparing the red, green and blue values alone
    // could not tell these three apart.
    const QColor invalid;
    const QColor opaqueBlack(0, 0, 0);
    const QColor transparentBlack(0, 0, 0, 0);

    // Sizes are compared in rounded tenths: 11.04 and 11.0 both give 110, while 11.05 in the next
    // row gives 111.
    QTest::newRow("same tenth 11.04 vs 11.0") << style("Arial", 11.04) << style("Arial", 11.0) << 0;
    QTest::newRow("next tenth 11.05 vs 11.0") << style("Arial", 11.05) << style("Arial", 11.0) << 1;
    // Halves round away from zero, so -0.05 becomes -1 tenth and sorts before 0, while -0.04
    // becomes 0 and is equivalent.
    QTest::newRow("negative rounds away -0.05 vs 0") << style("Arial", -0.05) << style("Arial", 0.0) << -1;
    QTest::newRow("negative same tenth -0.04 vs 0") << style("Arial", -0.04) << style("Arial", 0.0) << 0;
    QTest::newRow("invalid before opaque black") << style("Arial", 10, false, false, invalid)
                                                  << style("Arial", 10, false, false, opaqueBlack) << -1;
    QTest::newRow("invalid before transparent black") << style("Arial", 10, false, false, invalid)
                                                       << style("Arial", 10, false, false, transparentBlack) << -1;
    QTest::newRow("transparent before opaque black") << style("Arial", 10, false, false, transparentBlack)
                                                      << style("Arial", 10, false, false, opaqueBlack) << -1;
    QTest::newRow("alpha counts") << style("Arial", 10, false, false, QColor(255, 0, 0, 128))
                                  << style("Arial", 10, false, false, QColor(255, 0, 0)) << -1;
    QTest::newRow("red after blue") << style("Arial", 10, false, false, QColor(255, 0, 0))
                                    << style("Arial", 10, false, false, QColor(0, 0, 255)) << 1;
    QTest::newRow("same colour") << style("Arial", 10, true, true, QColor(1, 2, 3))
                                 << style("Arial", 10, true, true, QColor(1, 2, 3)) << 0;
    QTest::newRow("both invalid") << style("Arial", 10) << style("Arial", 10) << 0;
    // Families are compared with case, and "A" has a lower code than "a".
    QTest::newRow("upper case first") << style("Arial", 10) << style("arial", 10) << -1;
    QTest::newRow("empty family first") << style(QString(), 30) << style("A", 5) << -1;
    // The size alone would put the left style first, so the expected 1 shows that the family
    // decides.
    QTest::newRow("family before size") << style("B", 10) << style("A", 20) << 1;
    QTest::newRow("size before bold") << style("A", 10, true) << style("A", 12, false) << -1;
    QTest::newRow("not bold first") << style("A", 10, false) << style("A", 10, true) << -1;
    QTest::newRow("bold before italic") << style("A", 10, true, false) << style("A", 10, false, true) << 1;
    QTest::newRow("not italic first") << style("A", 10, false, false) << style("A", 10, false, true) << -1;
    QTest::newRow("italic before colour") << style("A", 10, false, true, QColor(0, 0, 0))
                                          << style("A", 10, false, false, QColor(255, 255, 255)) << 1;
}

void TestOdtTextStyle::ordering()
{
    QFETCH(OdtTextStyle, left);
    QFETCH(OdtTextStyle, right);
    QFETCH(int, expected);

    // Both directions are tested, because equivalence means that neither style is less than the
    // other; for an expected 0 both must be false.
    QCOMPARE(left < right, expected < 0);
    QCOMPARE(right < left, expected > 0);
    // A style must never sort before itself, or sorted containers would no longer find equal keys.
    QVERIFY(!(left < left));
    QVERIFY(!(right < right));
}

QTEST_APPLESS_MAIN(TestOdtTextStyle)
#include "test_odt_text_style.moc"
