// SPDX-License-Identifier: AGPL-3.0-or-later
// Line measurements, line text with restored spaces and tabs, bullets, and the
// joining of split lines on one baseline.
#include "odtlayout.h"
#include "odtlayout_p.h"
#include "odtlayoutfixture.h"

#include <QtTest/QtTest>

#include <algorithm>

using namespace pdfplugin;
using pellamtest::lineText;
using pellamtest::makeLine;

class TestOdtLayoutLines : public QObject
{
    Q_OBJECT

private slots:
    void measurements();
    void lineTextGaps();
    void lineTextDuplicatesAndZeroSizes();
    void letterSpacedText_data();
    void letterSpacedText();
    void rightToLeftText_data();
    void rightToLeftText();
    void bullets_data();
    void bullets();
    void loneMarkers_data();
    void loneMarkers();
    void oneLineBlockFragments_data();
    void oneLineBlockFragments();
    void mergeLeavesShortListsAlone();
    void linesCutAtMarks_data();
    void linesCutAtMarks();
    void stackedScriptsAreNoMarks();
};

void TestOdtLayoutLines::measurements()
{
    OdtLayoutLine mixed = makeLine(QStringLiteral("aaaaaaaa"), 0, 100, 10);
    OdtLayoutLine larger = makeLine(QStringLiteral("bbbbbbbb"), 50, 100, 12);
    mixed.characters.insert(mixed.characters.end(), larger.characters.begin(), larger.characters.end());
    QCOMPARE(mixed.fontSize(), 10.0);   // a tie goes to the smaller size

    QCOMPARE(makeLine(QStringLiteral("   "), 0, 100, 9).fontSize(), 9.0);
    QCOMPARE(OdtLayoutLine().fontSize(), 11.0);
    QCOMPARE(OdtLayoutLine().right(), 0.0);
    QCOMPARE(OdtLayoutLine().baseline(), 0.0);

    OdtLayoutLine uneven = makeLine(QStringLiteral("abcd"), 0, 100, 10);
    for (int i = 0; i < 4; ++i)
    {
        uneven.characters[size_t(i)].baseline = 100 + i;
    }
    QCOMPARE(uneven.baseline(), 102.0);   // upper of the two middle values
    QCOMPARE(uneven.right(), 20.0);

    OdtLayoutLine negative = makeLine(QStringLiteral("ab"), -50, 100, 10);
    QCOMPARE(negative.right(), 0.0);

    QCOMPARE(odtlayout::percentile({}, 0.5), 0.0);
    QCOMPARE(odtlayout::percentile({ 5, 1, 3 }, 0.98), 5.0);
}

void TestOdtLayoutLines::lineTextGaps()
{
    // Five letters with gaps below 0.13 x size: nothing inserted.
    OdtLayoutLine tight = makeLine(QStringLiteral("Hello"), 72, 100, 11, 0, 3, 5.0);
    for (size_t i = 0; i < tight.characters.size(); ++i)
    {
        tight.characters[i].left += double(i) * 1.0;   // 1 pt gaps (< 1.43)
        tight.characters[i].right += double(i) * 1.0;
    }
    OdtLayoutBuilder::LineText text = OdtLayoutBuilder::getLineText(tight);
    QCOMPARE(text.text, QStringLiteral("Hello"));
    QCOMPARE(text.styleIndices, std::vector<int>(5, 3));
    QCOMPARE(text.fontSizes.size(), size_t(5));
    QVERIFY(text.tabPositions.empty());

    // A 2 pt gap between letters is a space, a 40 pt gap a tab.
    OdtLayoutLine line = makeLine(QStringLiteral("ab"), 72, 100, 11);
    OdtLayoutLine word = makeLine(QStringLiteral("cd"), line.right() + 2, 100, 11, 0, 1);
    OdtLayoutLine column = makeLine(QStringLiteral("ef"), word.right() + 40, 100, 11, 0, 2);
    line.characters.insert(line.characters.end(), word.characters.begin(), word.characters.end());
    line.characters.insert(line.characters.end(), column.characters.begin(), column.characters.end());
    text = OdtLayoutBuilder::getLineText(line);
    QCOMPARE(text.text, QStringLiteral("ab cd\tef"));
    QCOMPARE(text.styleIndices, (std::vector<int>{ 0, 0, 0, 1, 1, 1, 2, 2 }));   // inserted ones carry the glyph before
    QCOMPARE(text.tabPositions, std::vector<double>{ column.characters.front().left });

    // The same gap after a space glyph gives nothing; a tab comes whatever the neighbours.
    OdtLayoutLine spaced = makeLine(QStringLiteral("ab "), 72, 100, 11);
    OdtLayoutLine after = makeLine(QStringLiteral("cd"), spaced.right() + 2, 100, 11);
    OdtLayoutLine far = makeLine(QStringLiteral(" x"), after.right() + 40, 100, 11);
    spaced.characters.insert(spaced.characters.end(), after.characters.begin(), after.characters.end());
    spaced.characters.insert(spaced.characters.end(), far.characters.begin(), far.characters.end());
    QCOMPARE(lineText(spaced), QStringLiteral("ab cd\t x"));

    // Right to left words as they stand on the page, from the left, 1.25 pt
    // (an eighth of an em) apart, as some Persian fonts set their spaces.
    auto rightToLeftLine = [](const QStringList& words, double gap)
    {
        OdtLayoutLine result;
        double x = 72.0;
        for (const QString& word : words)
        {
            const OdtLayoutLine part = makeLine(word, x, 100, 10, 0, 0, 5.0);
            result.characters.insert(result.characters.end(), part.characters.begin(), part.characters.end());
            x = part.right() + gap;
        }
        return result;
    };
    // Three of the gaps follow a letter that joins on both sides, which
    // nothing but a space parts from the next letter of its word: all the
    // gaps of that width are spaces, the one after an alef too.
    const OdtLayoutLine persian = rightToLeftLine(QString::fromUtf8("تسا ابیز بوخ باتک نیا").split(QChar(' ')), 1.25);
    QCOMPARE(lineText(persian), QString::fromUtf8("این کتاب خوب زیبا است"));
    // A gap after reh, the font's own spacing inside a word, stays one.
    QCOMPARE(lineText(rightToLeftLine({ QString::fromUtf8("ةيب"), QString::fromUtf8("رعلا") }, 1.2)), QString::fromUtf8("العربية"));
    // Where the line has space glyphs, its spaces are those, and the
    // narrow gaps are none.
    OdtLayoutLine spacedPersian = persian;
    spacedPersian.characters.insert(spacedPersian.characters.begin() + 3, { QChar(' '), 87.0, 88.25, 100.0, 10.0, 0 });
    QCOMPARE(lineText(spacedPersian), QString::fromUtf8("اینکتابخوبزیبا است"));
}

void TestOdtLayoutLines::lineTextDuplicatesAndZeroSizes()
{
    // A glyph drawn twice at nearly the same place (fake bold) counts once.
    OdtLayoutLine line = makeLine(QStringLiteral("ab"), 72, 100, 10);
    OdtLayoutCharacter copy = line.characters[1];
    copy.left += 1.0;   // < 1.5
    copy.right += 1.0;
    line.characters.push_back(copy);
    QCOMPARE(lineText(line), QStringLiteral("ab"));
    line.characters.back().left += 1.0;   // 2 pt away: a second glyph
    line.characters.back().right += 1.0;
    QCOMPARE(lineText(line), QStringLiteral("abb"));

    // A kashida drawn as a row of overlapping tatweels, each 0.2 pt wide and
    // 0.08 pt on from the one before, between the kaf and the heh of one
    // word: a tatweel is kept every 1.5 pt, and the gap to the next letter
    // is measured from the end of the last one, so the word stays whole.
    const QChar tatweel(0x0640);
    OdtLayoutLine kashida = makeLine(QString(QChar(0x0647)), 72, 100, 10);
    double x = kashida.right();
    for (int i = 0; i < 40; ++i, x += 0.08)
    {
        kashida.characters.push_back({ tatweel, x, x + 0.2, 100.0, 10.0, 0 });
    }
    OdtLayoutLine kaf = makeLine(QString(QChar(0x06A9)), x + 0.12, 100, 10);
    kashida.characters.insert(kashida.characters.end(), kaf.characters.begin(), kaf.characters.end());
    QCOMPARE(lineText(kashida), QString(QChar(0x06A9)) + QString(3, tatweel) + QChar(0x0647));

    // Sizes of 0 measure gaps against 11 pt.
    OdtLayoutLine zero = makeLine(QStringLiteral("ab"), 72, 100, 0.0, 0, 0, 5.0);
    OdtLayoutLine rest = makeLine(QStringLiteral("cd"), zero.right() + 1.0, 100, 0.0, 0, 0, 5.0);   // below 1.43
    OdtLayoutLine next = makeLine(QStringLiteral("ef"), rest.right() + 2.0, 100, 0.0, 0, 0, 5.0);   // above 1.43
    zero.characters.insert(zero.characters.end(), rest.characters.begin(), rest.characters.end());
    zero.characters.insert(zero.characters.end(), next.characters.begin(), next.characters.end());
    QCOMPARE(lineText(zero), QStringLiteral("abcd ef"));
    QCOMPARE(OdtLayoutBuilder::getLineText(OdtLayoutLine()).text, QString());
}

void TestOdtLayoutLines::letterSpacedText_data()
{
    // Words of 8 pt glyphs 5 pt wide, their letters `tracking` apart, the
    // words `wordGap` apart (a space glyph when negative, as some PDFs have).
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<double>("tracking");
    QTest::addColumn<double>("wordGap");
    QTest::addColumn<QString>("text");

    QTest::newRow("heading with a space glyph") << QStringList{ "ARTICLE", "INFO" } << 1.35 << -1.0 << "ARTICLE INFO";
    QTest::newRow("words apart by a gap") << QStringList{ "ABSTRACT", "OF", "THE", "PAPER" } << 1.35 << 4.0 << "ABSTRACT OF THE PAPER";
    QTest::newRow("small caps in lower case") << QStringList{ "keywords" } << 1.6 << 4.0 << "keywords";
    // Not letter-spaced: a kern between the letters, or one-letter words.
    QTest::newRow("plain word") << QStringList{ "plain", "words" } << 0.5 << 2.5 << "plain words";
    QTest::newRow("single letters") << QStringList{ "x", "y" } << 0.0 << 1.35 << "x y";
    QTest::newRow("gaps of a word space") << QStringList{ "a", "b", "c", "d", "e" } << 0.0 << 2.6 << "a b c d e";
    QTest::newRow("unequal gaps") << QStringList{ "I", "a", "m", "n", "o" } << 0.0 << 0.0 << "I a m n o";
    // CJK sets its own glue between its signs and the letters among them.
    QTest::newRow("glue of CJK text") << QStringList{ "已", "知", "ξ", "和", "η" } << 0.0 << 1.6 << QString::fromUtf8("已 知 ξ 和 η");
    // Arabic letters join and are never set apart: equal gaps around the
    // conjunction waw between two variables are word spaces (the words are
    // given as they stand on the page, the text is read from the right).
    QTest::newRow("Arabic words of one letter") << QStringList{ "b", QString::fromUtf8("و"), "a", QString::fromUtf8("ىلع") } << 0.0 << 1.6
                                                << QString::fromUtf8("على a و b");
}

void TestOdtLayoutLines::letterSpacedText()
{
    QFETCH(QStringList, words);
    QFETCH(double, tracking);
    QFETCH(double, wordGap);
    QFETCH(QString, text);

    OdtLayoutLine line;
    double x = 72.0;
    // Unequal gaps of 1.1, 1.6, 2.1 and 2.6 pt for the last row.
    double unequal = 1.1;
    for (qsizetype w = 0; w < words.size(); ++w)
    {
        if (w > 0)
        {
            if (wordGap < 0.0)
            {
                line.characters.push_back({ QChar(' '), x, x + 4.0, 100.0, 8.0, 0 });
                x += 4.0;
            }
            else
            {
                x += wordGap > 0.0 ? wordGap : unequal;
                unequal += 0.5;
            }
        }
        for (qsizetype i = 0; i < words[w].size(); ++i)
        {
            if (i > 0)
            {
                x += tracking;
            }
            line.characters.push_back({ words[w][i], x, x + 5.0, 100.0, 8.0, 0 });
            x += 5.0;
        }
    }
    QCOMPARE(lineText(line), text);
}

void TestOdtLayoutLines::rightToLeftText_data()
{
    // The glyphs of a line as they stand on the page from left to right, the
    // direction of its block (-1 when not known), and the text in the order
    // it is read.
    QTest::addColumn<QString>("glyphs");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("text");

    QTest::newRow("Hebrew word") << QString::fromUtf8("םולש") << -1 << QString::fromUtf8("שלום");
    QTest::newRow("two Hebrew words") << QString::fromUtf8("םלוע םולש") << -1 << QString::fromUtf8("שלום עולם");
    QTest::newRow("Arabic words") << QString::fromUtf8("ﺍﺭ ﺏﺎﺘﻛ") << -1 << QString::fromUtf8("ﻛﺘﺎﺏ ﺭﺍ");
    QTest::newRow("figures inside") << QString::fromUtf8("םלוע 2026 םולש") << -1 << QString::fromUtf8("שלום 2026 עולם");
    QTest::newRow("number with a stop") << QString::fromUtf8("םוי 3.5 לכ") << -1 << QString::fromUtf8("כל 3.5 יום");
    QTest::newRow("Persian figures") << QString::fromUtf8("ﻪﺤﻔﺻ ۱۳۹۰") << -1 << QString::fromUtf8("۱۳۹۰ ﺻﻔﺤﻪ");
    QTest::newRow("Latin words inside") << QString::fromUtf8("םלוע LaTeX pdf םולש") << -1 << QString::fromUtf8("שלום LaTeX pdf עולם");
    QTest::newRow("Latin word at the end") << QString::fromUtf8("LaTeX םע םידבוע ונא") << -1 << QString::fromUtf8("אנו עובדים עם LaTeX");
    QTest::newRow("brackets and stop") << QString::fromUtf8(".(םלוע) םולש") << -1 << QString::fromUtf8("שלום (עולם).");
    QTest::newRow("brackets of a Latin run") << QString::fromUtf8("םלוע C(X) לע") << -1 << QString::fromUtf8("על C(X) עולם");
    QTest::newRow("brackets of a Latin run at the end") << QString::fromUtf8("f(x) לע םולש") << -1 << QString::fromUtf8("שלום על f(x)");
    QTest::newRow("Latin word in brackets") << QString::fromUtf8("םלוע (TeX) לע") << -1 << QString::fromUtf8("על (TeX) עולם");
    QTest::newRow("vowel sign over its letter") << QString::fromUtf8("\u0628\u064E\u062A") << -1 << QString::fromUtf8("\u062A\u0628\u064E");
    QTest::newRow("Hebrew word inside Latin") << QString::fromUtf8("say םולש now") << -1 << QString::fromUtf8("say שלום now");
    QTest::newRow("Hebrew words in a Latin block") << QString::fromUtf8("say םלוע םולש now") << 0 << QString::fromUtf8("say שלום עולם now");
    QTest::newRow("Latin at both ends in a Hebrew block") << QString::fromUtf8("pdf םלוע םולש TeX") << 1 << QString::fromUtf8("TeX שלום עולם pdf");
    // A tab in the glyphs stands for a wide gap: the pieces between tabs are
    // read from the right too.
    QTest::newRow("entry and page number") << QString::fromUtf8("12\tםולש 3") << -1 << QString::fromUtf8("3 שלום\t12");
    QTest::newRow("three pieces") << QString::fromUtf8("א\tב\tג") << 1 << QString::fromUtf8("ג\tב\tא");
    QTest::newRow("Hebrew piece in a Latin line") << QString::fromUtf8("Name\tםש") << 0 << QString::fromUtf8("Name\tשם");
    // Without right to left letters nothing moves.
    QTest::newRow("Latin only") << QStringLiteral("a (b) [c] 12 3.5 x") << 1 << QStringLiteral("a (b) [c] 12 3.5 x");
    QTest::newRow("Latin with a tab") << QStringLiteral("a\tb") << 1 << QStringLiteral("a\tb");
}

void TestOdtLayoutLines::rightToLeftText()
{
    QFETCH(QString, glyphs);
    QFETCH(int, direction);
    QFETCH(QString, text);

    OdtLayoutLine line;
    line.direction = direction;
    std::vector<double> pieceLefts{ 72.0 };
    double x = 72.0;
    for (qsizetype i = 0; i < glyphs.size(); ++i)
    {
        if (glyphs[i] == QChar('\t'))
        {
            x += 40.0;
            pieceLefts.push_back(x);
            continue;
        }
        line.characters.push_back({ glyphs[i], x, x + 5.0, 100.0, 10.0, int(i) });
        x += 5.0;
    }
    const OdtLayoutBuilder::LineText result = OdtLayoutBuilder::getLineText(line);
    QCOMPARE(result.text, text);
    // Each character keeps its own style; each tab is at the left end of the piece after it.
    QCOMPARE(result.styleIndices.size(), size_t(text.size()));
    std::vector<double> tabs;
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const int from = result.styleIndices[size_t(i)];
        if (text[i] == QChar('\t'))
        {
            const qsizetype after = result.styleIndices[size_t(i + 1)];
            tabs.push_back(pieceLefts[size_t(glyphs.left(after).count(QChar('\t')))]);
            continue;
        }
        const QChar c = glyphs[from];
        QVERIFY2(c == text[i] || c.mirroredChar() == text[i], qPrintable(QString::number(i)));
    }
    QCOMPARE(result.tabPositions, tabs);
}

void TestOdtLayoutLines::bullets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isBullet");
    QTest::addColumn<QChar>("bullet");

    const QString strong = QString::fromUtf8("•●◦○▪■□‣⁃∙➢➤►✓✔◆◇❖▶▷▸▹");
    for (QChar c : strong)
    {
        QTest::addRow("strong U+%04X", unsigned(c.unicode())) << (QString(c) + QStringLiteral(" word")) << true << c;
    }
    QTest::newRow("private use bullet") << (QString(QChar(0xF0B7)) + QStringLiteral(" word")) << true << QChar(0x2022);
    QTest::newRow("bullet without text") << QString::fromUtf8("•   ") << false << QChar();
    QTest::newRow("bullet alone") << QString::fromUtf8("•") << false << QChar();
    QTest::newRow("bullet glued to word") << QString::fromUtf8("•word") << true << QChar(0x2022);
    QTest::newRow("hyphen and space") << QStringLiteral("- word") << true << QChar('-');
    QTest::newRow("en dash and space") << QString::fromUtf8("– word") << true << QChar(0x2013);
    QTest::newRow("hyphen glued to word") << QStringLiteral("-word") << false << QChar();
    QTest::newRow("negative number") << QStringLiteral("-12") << false << QChar();
    QTest::newRow("two characters") << QStringLiteral("- ") << false << QChar();
    QTest::newRow("letter") << QStringLiteral("a word") << false << QChar();
}

void TestOdtLayoutLines::bullets()
{
    QFETCH(QString, text);
    QFETCH(bool, isBullet);
    QFETCH(QChar, bullet);

    QChar found(0x1234);
    QCOMPARE(OdtLayoutBuilder::startsWithBullet(text, &found), isBullet);
    QCOMPARE(found, isBullet ? bullet : QChar(0x1234));   // untouched when false
    QCOMPARE(OdtLayoutBuilder::startsWithBullet(text, nullptr), isBullet);
}

void TestOdtLayoutLines::loneMarkers_data()
{
    QTest::addColumn<QString>("marker");
    QTest::addColumn<double>("itemX");
    QTest::addColumn<double>("itemBaseline");
    QTest::addColumn<QString>("expectedFirst");   // text of the first line after merging
    QTest::addColumn<int>("lineCount");

    // The marker stands at x 72 to 72 + 5.5 per character.
    QTest::newRow("number") << QStringLiteral("1.") << 85.0 << 200.0 << QStringLiteral("1. Item words") << 1;
    QTest::newRow("letter in parentheses") << QStringLiteral("(a)") << 90.0 << 200.0 << QStringLiteral("(a) Item words") << 1;
    QTest::newRow("bullet") << QString::fromUtf8("•") << 85.0 << 200.0 << QString::fromUtf8("• Item words") << 1;
    QTest::newRow("hyphen") << QStringLiteral("-") << 85.0 << 200.0 << QStringLiteral("- Item words") << 1;
    QTest::newRow("slightly lower baseline") << QStringLiteral("1.") << 85.0 << 203.0 << QStringLiteral("1. Item words") << 1;
    QTest::newRow("baseline too far") << QStringLiteral("1.") << 85.0 << 204.0 << QStringLiteral("1.") << 2;
    QTest::newRow("item too far right") << QStringLiteral("1.") << 72 + 11 + 66.5 << 200.0 << QStringLiteral("1.") << 2;
    QTest::newRow("item overlaps marker") << QStringLiteral("1.") << 82.0 << 200.0 << QStringLiteral("1.") << 2;
    QTest::newRow("five characters") << QStringLiteral("1.2.3") << 110.0 << 200.0 << QStringLiteral("1.2.3") << 2;
    QTest::newRow("roman numeral in parentheses") << QStringLiteral("(iii)") << 110.0 << 200.0 << QStringLiteral("(iii)") << 2;
    QTest::newRow("word with colon") << QStringLiteral("Note:") << 110.0 << 200.0 << QStringLiteral("Note:") << 2;
}

void TestOdtLayoutLines::loneMarkers()
{
    QFETCH(QString, marker);
    QFETCH(double, itemX);
    QFETCH(double, itemBaseline);
    QFETCH(QString, expectedFirst);
    QFETCH(int, lineCount);

    // Marker and item in blocks that have further lines, so only the marker rule applies.
    std::vector<OdtLayoutLine> lines{ makeLine(marker, 72, 200, 11, 0), makeLine(QStringLiteral("other"), 72, 400, 11, 0),
                                      makeLine(QStringLiteral("Item words"), itemX, itemBaseline, 11, 1),
                                      makeLine(QStringLiteral("more"), itemX, 500, 11, 1) };
    OdtLayoutBuilder::mergeLinesOnBaseline(lines);
    QCOMPARE(int(lines.size()), lineCount + 2);
    if (lineCount == 1)
    {
        QCOMPARE(lineText(lines[1]), expectedFirst);
        QCOMPARE(lines[1].characters.front().left, 72.0);   // the marker's glyphs keep their places
    }
    else
    {
        QCOMPARE(lineText(lines[0]), expectedFirst);
    }
}

void TestOdtLayoutLines::oneLineBlockFragments_data()
{
    QTest::addColumn<double>("secondX");     // relative to the first's right edge
    QTest::addColumn<double>("secondSize");
    QTest::addColumn<bool>("sameBlock");
    QTest::addColumn<bool>("secondBlockHasTwoLines");
    QTest::addColumn<bool>("joined");

    QTest::newRow("continues after a gap") << 3.0 << 11.0 << false << false << true;
    QTest::newRow("starts 0.3 pt left") << -0.3 << 11.0 << false << false << true;
    QTest::newRow("starts 1 pt left") << -1.0 << 11.0 << false << false << false;
    QTest::newRow("sizes 10 and 14") << 3.0 << 14.0 << false << false << false;
    QTest::newRow("sizes 11 and 14") << 3.0 << 14.0 * 11.0 / 10.0 * 0.9 << false << false << true;
    QTest::newRow("one block") << 3.0 << 11.0 << true << false << false;
    QTest::newRow("block of several lines") << 3.0 << 11.0 << false << true << false;
}

void TestOdtLayoutLines::oneLineBlockFragments()
{
    QFETCH(double, secondX);
    QFETCH(double, secondSize);
    QFETCH(bool, sameBlock);
    QFETCH(bool, secondBlockHasTwoLines);
    QFETCH(bool, joined);

    const double firstSize = QTest::currentDataTag() == QByteArray("sizes 10 and 14") ? 10.0 : 11.0;
    OdtLayoutLine first = makeLine(QStringLiteral("Left part"), 72, 300, firstSize, 0);
    OdtLayoutLine second = makeLine(QStringLiteral("right part"), first.right() + secondX, 300, secondSize, sameBlock ? 0 : 1);
    std::vector<OdtLayoutLine> lines{ first, second };
    if (secondBlockHasTwoLines)
    {
        lines.push_back(makeLine(QStringLiteral("below"), 200, 320, secondSize, 1));
    }
    const size_t before = lines.size();
    OdtLayoutBuilder::mergeLinesOnBaseline(lines);
    QCOMPARE(lines.size(), joined ? before - 1 : before);
    if (joined)
    {
        QCOMPARE(lines[0].block, 0);
        QVERIFY(lineText(lines[0]).startsWith(QStringLiteral("Left part")));
        QVERIFY(lineText(lines[0]).endsWith(QStringLiteral("right part")));
    }
}

void TestOdtLayoutLines::mergeLeavesShortListsAlone()
{
    std::vector<OdtLayoutLine> none;
    OdtLayoutBuilder::mergeLinesOnBaseline(none);
    QVERIFY(none.empty());

    std::vector<OdtLayoutLine> one{ makeLine(QStringLiteral("1."), 72, 100) };
    OdtLayoutBuilder::mergeLinesOnBaseline(one);
    QCOMPARE(one.size(), size_t(1));

    // A rotated line is never a marker nor a target.
    std::vector<OdtLayoutLine> rotated{ makeLine(QStringLiteral("1."), 72, 100), makeLine(QStringLiteral("Item"), 85, 100, 11, 1) };
    rotated[1].rotated = true;
    OdtLayoutBuilder::mergeLinesOnBaseline(rotated);
    QCOMPARE(rotated.size(), size_t(2));
}

void TestOdtLayoutLines::linesCutAtMarks_data()
{
    QTest::addColumn<QString>("mark");
    QTest::addColumn<double>("markSize");
    QTest::addColumn<double>("raise");
    QTest::addColumn<double>("markGap");   // from the end of the cut line
    QTest::addColumn<QString>("rest");     // the rest of the line, a word space after the mark
    QTest::addColumn<QString>("cutLine");  // the cut line after joining
    QTest::addColumn<int>("lastBlock");    // block of the paragraph's last line

    const QString rest = QStringLiteral("and ApTeX. Both");
    QTest::newRow("footnote mark") << QStringLiteral("1") << 6.0 << 3.8 << 0.0 << rest << QStringLiteral("rules for upTeX1 and ApTeX. Both") << 0;
    QTest::newRow("two digits and a dagger") << QStringLiteral("12\u2020") << 6.0 << 3.8 << 0.5 << rest
                                             << QStringLiteral("rules for upTeX12\u2020 and ApTeX. Both") << 0;
    QTest::newRow("reference number in brackets") << QStringLiteral("[3]") << 6.0 << 3.8 << 0.0 << rest
                                                  << QStringLiteral("rules for upTeX[3] and ApTeX. Both") << 0;
    QTest::newRow("letters in brackets") << QStringLiteral("[ab]") << 6.0 << 3.8 << 0.0 << rest << QStringLiteral("rules for upTeX") << 1;
    QTest::newRow("rest wider than the block") << QStringLiteral("1") << 6.0 << 3.8 << 0.0 << rest + QStringLiteral(" and still going on far")
                                               << QStringLiteral("rules for upTeX1") << 1;
    QTest::newRow("mark on the baseline") << QStringLiteral("1") << 6.0 << 0.0 << 0.0 << rest << QStringLiteral("rules for upTeX") << 1;
    QTest::newRow("mark of the body size") << QStringLiteral("1") << 9.0 << 3.8 << 0.0 << rest << QStringLiteral("rules for upTeX") << 1;
    QTest::newRow("raised word") << QStringLiteral("abc") << 6.0 << 3.8 << 0.0 << rest << QStringLiteral("rules for upTeX") << 1;
    // Superscripts of a formula in the line: "xx^T", "R^{-1/2}".
    QTest::newRow("raised letter") << QStringLiteral("T") << 6.0 << 3.8 << 0.0 << rest << QStringLiteral("rules for upTeXT and ApTeX. Both") << 0;
    QTest::newRow("raised power") << QStringLiteral("\u22121/2") << 6.0 << 3.8 << 0.0 << rest
                                  << QStringLiteral("rules for upTeX\u22121/2 and ApTeX. Both") << 0;
    QTest::newRow("mark far to the right") << QStringLiteral("1") << 6.0 << 3.8 << 20.0 << rest << QStringLiteral("rules for upTeX") << 1;
}

// A displayed "x" with "b" over "a": the stack is a block of two lines,
// the superscript and the subscript under it, which stays for the joining
// of a formula's rows; taking "b" for a mark would leave "a" behind.
void TestOdtLayoutLines::stackedScriptsAreNoMarks()
{
    std::vector<OdtLayoutLine> lines;
    lines.push_back(makeLine(QStringLiteral("x"), 150, 180, 10.0, 0));
    const double left = lines.back().right();
    lines.push_back(makeLine(QStringLiteral("b"), left, 180 - 4.1, 7.0, 1));
    lines.push_back(makeLine(QStringLiteral("a x"), left, 180 + 2.5, 7.0, 1));
    OdtLayoutBuilder::joinLinesCutAtMarks(lines);
    QCOMPARE(lines.size(), size_t(3));
    QCOMPARE(lineText(lines[0]), QStringLiteral("x"));
    QCOMPARE(lineText(lines[1]), QStringLiteral("b"));
}

// The text layout begins a new block at a raised mark inside a line.
void TestOdtLayoutLines::linesCutAtMarks()
{
    QFETCH(QString, mark);
    QFETCH(double, markSize);
    QFETCH(double, raise);
    QFETCH(double, markGap);
    QFETCH(QString, rest);
    QFETCH(QString, cutLine);
    QFETCH(int, lastBlock);

    std::vector<OdtLayoutLine> lines;
    lines.push_back(makeLine(QStringLiteral("This package provides supplementary kinsoku"), 72, 290, 9.0, 0));
    lines.push_back(makeLine(QStringLiteral("rules for upTeX"), 72, 301, 9.0, 0));
    const OdtLayoutLine markLine = makeLine(mark, lines.back().right() + markGap, 301 - raise, markSize, 1);
    lines.push_back(markLine);
    lines.push_back(makeLine(rest, markLine.right() + 3.5, 301, 9.0, 1));
    lines.push_back(makeLine(QStringLiteral("plain TeX"), 72, 312, 9.0, 1));
    OdtLayoutBuilder::joinLinesCutAtMarks(lines);

    QCOMPARE(lines.size(), size_t(cutLine.endsWith(QStringLiteral("Both")) ? 3 : lastBlock == 1 && cutLine.endsWith(mark) ? 4 : 5));
    QCOMPARE(lineText(lines[1]), cutLine);
    QCOMPARE(lines.back().block, lastBlock);
    QCOMPARE(lineText(lines.back()), QStringLiteral("plain TeX"));
    // No character is lost or doubled.
    size_t characters = 0;
    for (const OdtLayoutLine& line : lines)
    {
        characters += line.characters.size();
    }
    QCOMPARE(characters, size_t(43 + 15 + mark.size() + rest.size() + 9));
}

QTEST_APPLESS_MAIN(TestOdtLayoutLines)
#include "test_odt_layout_lines.moc"
