// SPDX-License-Identifier: AGPL-3.0-or-later
// Stress levels applied to lexicon pronunciations.
#include "speech/pdftarng2p.h"

#include <QtTest/QtTest>

#include <optional>

namespace pdfviewer
{
// The restressed() test reaches the function through this struct, while applyStress() is called on
// PDFTarnG2P itself.
struct PDFTarnG2PTestAccess
{
    static QString restressed(const QString& pronunciation) { return PDFTarnG2P::restressed(pronunciation); }
};
}   // namespace pdfviewer

using pdfviewer::PDFTarnG2P;

// QTest::addColumn and QFETCH carry the level in a QVariant, so the optional has to be a declared
// metatype. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<double>)

class TestStressRules : public QObject
{
    Q_OBJECT

private slots:
    void applyStress_data();
    void applyStress();
    void restressed_data();
    void restressed();
};

// The narrow literals in these rows become QString cells through UTF-8, so this source must stay
// UTF-8 for the phonetic signs to survive.
void TestStressRules::applyStress_data()
{
    QTest::addColumn<QString>("pronunciation");
    QTest::addColumn<std::optional<double>>("level");
    QTest::addColumn<QString>("result");

    // An empty optional is not level 0: "kɪt" stays as it is without a level, but gets a secondary
    // mark at 0.
    const std::optional<double> none;
    QTest::newRow("none keeps marks") << "ˌæpəɹˈæɾəs" << none << "ˌæpəɹˈæɾəs";
    QTest::newRow("none keeps stressless") << "kɪt" << none << "kɪt";
    QTest::newRow("-2 removes all") << "ˌæpəɹˈæɾəs" << std::optional<double>(-2) << "æpəɹæɾəs";
    QTest::newRow("-1 demotes") << "ˈɛt" << std::optional<double>(-1) << "ˌɛt";
    // Old secondaries go before the primary is demoted. In the other order the fresh secondary
    // would be dropped too, and the result would equal that of -2.
    QTest::newRow("-1 drops secondary") << "ˌæpəɹˈæɾəs" << std::optional<double>(-1) << "æpəɹˌæɾəs";
    QTest::newRow("-1 only secondary") << "ˌæp" << std::optional<double>(-1) << "æp";
    // A primary is demoted as at -1. The difference is in the next row: an existing secondary
    // survives here, while -1 removes it.
    QTest::newRow("-0.5 primary demoted") << "hˈWs" << std::optional<double>(-0.5) << "hˌWs";
    QTest::newRow("-0.5 secondary kept") << "hˌWs" << std::optional<double>(-0.5) << "hˌWs";
    QTest::newRow("-0.5 stressless kept") << "kɪt" << std::optional<double>(-0.5) << "kɪt";
    QTest::newRow("0 spelled letters") << "ˈɛkswˈIzˈi" << std::optional<double>(0) << "ˌɛkswˌIzˌi";
    QTest::newRow("0 secondary kept") << "ɹˌAdɑɹ" << std::optional<double>(0) << "ɹˌAdɑɹ";
    // The new mark goes directly before the vowel, not at the start of the word.
    QTest::newRow("0 stressless gets secondary") << "kɪt" << std::optional<double>(0) << "kˌɪt";
    QTest::newRow("0.5 stressless gets secondary") << "kɪt" << std::optional<double>(0.5) << "kˌɪt";
    QTest::newRow("0.5 primary kept") << "kˈɪt" << std::optional<double>(0.5) << "kˈɪt";
    QTest::newRow("0.5 secondary kept") << "kˌɪt" << std::optional<double>(0.5) << "kˌɪt";
    // A secondary is promoted only when the word has no primary. "kˈɪtˌi" in the next row
    // therefore keeps both of its marks.
    QTest::newRow("1 promotes lone secondary") << "kˌɪt" << std::optional<double>(1) << "kˈɪt";
    QTest::newRow("1 primary unchanged") << "kˈɪtˌi" << std::optional<double>(1) << "kˈɪtˌi";
    QTest::newRow("1 stressless gets secondary") << "kɪt" << std::optional<double>(1) << "kˌɪt";
    QTest::newRow("2 promotes all secondaries") << "ˌAˌbi" << std::optional<double>(2) << "ˈAˈbi";
    QTest::newRow("2 stressless gets primary") << "kæt" << std::optional<double>(2) << "kˈæt";
    QTest::newRow("2 primary unchanged") << "kˈɪtˌi" << std::optional<double>(2) << "kˈɪtˌi";
    QTest::newRow("1.5 stressless gets primary") << "kɪt" << std::optional<double>(1.5) << "kˈɪt";
    // Levels are not rounded to a neighbour. Taken as 0, 0.3 would add a secondary here; taken as
    // 1, 0.7 would promote the one in the next row.
    QTest::newRow("0.3 unchanged") << "kɪt" << std::optional<double>(0.3) << "kɪt";
    QTest::newRow("0.7 unchanged") << "kˌɪt" << std::optional<double>(0.7) << "kˌɪt";
    QTest::newRow("0.9 unchanged") << "kˈɪt" << std::optional<double>(0.9) << "kˈɪt";
    QTest::newRow("-0.7 unchanged") << "kˈɪt" << std::optional<double>(-0.7) << "kˈɪt";
    // Without a vowel there is no place for a mark, so the pronunciation comes back unchanged at
    // the levels that would otherwise add one.
    QTest::newRow("no vowel at 0") << "pst" << std::optional<double>(0) << "pst";
    QTest::newRow("no vowel at 0.5") << "pst" << std::optional<double>(0.5) << "pst";
    QTest::newRow("no vowel at 1") << "pst" << std::optional<double>(1) << "pst";
    QTest::newRow("no vowel at 2") << "pst" << std::optional<double>(2) << "pst";
    QTest::newRow("empty at 2") << "" << std::optional<double>(2) << "";
    QTest::newRow("vowel after consonants") << "stɹɛŋθ" << std::optional<double>(2) << "stɹˈɛŋθ";
}

void TestStressRules::applyStress()
{
    QFETCH(QString, pronunciation);
    QFETCH(std::optional<double>, level);
    QFETCH(QString, result);
    QCOMPARE(PDFTarnG2P::applyStress(pronunciation, level), result);
}

// These rows take no level: marks are only moved, and none is added, removed or changed in
// strength.
void TestStressRules::restressed_data()
{
    QTest::addColumn<QString>("pronunciation");
    QTest::addColumn<QString>("result");

    QTest::newRow("mark moves before vowel") << "ˈkæt" << "kˈæt";
    QTest::newRow("two marks keep their order") << "ˈˌkæt" << "kˈˌæt";
    QTest::newRow("two marks other order") << "ˌkˈæt" << "kˌˈæt";
    QTest::newRow("mark without vowel after stays") << "kæˈt" << "kæˈt";
    // Each mark moves to the next vowel after it: the first passes "b" and stops before "A", the
    // second passes the other "b" and stops before "i".
    QTest::newRow("each mark to its own vowel") << "ˈbAˌbi" << "bˈAbˌi";
    QTest::newRow("already in place") << "kˈæt" << "kˈæt";
    QTest::newRow("empty") << "" << "";
}

void TestStressRules::restressed()
{
    QFETCH(QString, pronunciation);
    QFETCH(QString, result);
    QCOMPARE(pdfviewer::PDFTarnG2PTestAccess::restressed(pronunciation), result);
}

// No window is needed, so the generated main creates only a QCoreApplication. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestStressRules)
#include "test_stress_rules.moc"
