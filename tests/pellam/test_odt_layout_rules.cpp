// SPDX-License-Identifier: AGPL-3.0-or-later
// Line records, alignment, tab stops, line pitch, joined paragraph text and spans.
#include "odtlayout.h"
#include "odtlayout_p.h"
#include "odtlayoutfixture.h"

#include <QtTest/QtTest>

using namespace pdfplugin;
using namespace pdfplugin::odtlayout;
using pellamtest::makeLine;

namespace
{

// A line record spanning left to right at a baseline, with the given text.
LineInfo lineRecord(double left, double right, double size = 11.0, const QString& text = QStringLiteral("text"))
{
    // The style and size arrays run parallel to the text, one entry per QChar. joinLines works
    // over all three, so a record built by hand has to fill them to the same length. Every
    // character gets style 0; a test that needs another style changes the array afterwards.
    LineInfo info;
    info.left = left;
    info.right = right;
    info.fontSize = size;
    info.text.text = text;
    info.text.styleIndices.assign(size_t(text.size()), 0);
    info.text.fontSizes.assign(size_t(text.size()), size);
    return info;
}

// The result points into the vector that was passed in, so that vector has to outlive the call and
// must not grow in between. The tests build all their records first and take the pointers last.
std::vector<const LineInfo*> pointers(const std::vector<LineInfo>& lines)
{
    std::vector<const LineInfo*> result;
    for (const LineInfo& line : lines)
    {
        result.push_back(&line);
    }
    return result;
}

}   // namespace

// Qt Test runs each private slot as a test and calls it once per row of the slot with the same
// name and "_data". The slot lineRecord() hides the helper of that name inside the class, which is
// why the members write ::lineRecord for the helper.
class TestOdtLayoutRules : public QObject
{
    Q_OBJECT

private slots:
    void lineRecord();
    void alignment_data();
    void alignment();
    void tabStops();
    void linePitch_data();
    void linePitch();
    void joinedText_data();
    void joinedText();
    void addressesBrokenAtTheLineEnd_data();
    void addressesBrokenAtTheLineEnd();
    void joinedTextStripsBullet();
    void textStyle_data();
    void textStyle();
    void spans();
};

void TestOdtLayoutRules::lineRecord()
{
    // Style 0 is plain and style 1 is bold; the bold ratios below depend on that order.
    const std::vector<OdtCharacterStyle> styles{ {}, { QStringLiteral("Serif"), true, false, QColor() } };

    // A bullet, two spaces and a word: the text starts at the word.
    OdtLayoutLine bullet = makeLine(QString::fromUtf8("•  Word"), 72, 100, 10);
    LineInfo info = makeLineInfo(bullet, styles);
    QCOMPARE(info.bullet, QChar(0x2022));
    // Character 0 is the bullet, 1 and 2 are the spaces and 3 is the "W". Only textLeft moves on
    // to the word; left stays at the bullet's own edge, 72.
    QCOMPARE(info.textLeft, bullet.characters[3].left);
    QCOMPARE(info.left, 72.0);

    // The first word ends at the first space or wide gap.
    OdtLayoutLine words = makeLine(QStringLiteral("Hello world"), 72, 100, 10, 0, 1);
    words.characters[7].styleIndex = 0;   // one plain letter of ten
    info = makeLineInfo(words, styles);
    QCOMPARE(info.bullet, QChar(0));
    QCOMPARE(info.textLeft, 72.0);
    // Five letters of 5 pt each, the width a letter has at size 10 here, as the single "x" further
    // down shows.
    QCOMPARE(info.firstWordWidth, 25.0);
    QCOMPARE(info.styleIndex, 1);
    // Nine bold letters of ten. The space is left out of the count, as eleven characters could not
    // give 0.9.
    QCOMPARE(info.boldRatio, 0.9);

    // Both edges of the "b" move, so its width stays 5 and only the space before it grows. The
    // first word is then "a" alone, 5 pt, where a word running through to the end of "b" would
    // span 12.
    OdtLayoutLine gap = makeLine(QStringLiteral("ab"), 72, 100, 10);
    gap.characters[1].left += 2.0;   // beyond 1.3 pt
    gap.characters[1].right += 2.0;
    QCOMPARE(makeLineInfo(gap, styles).firstWordWidth, 5.0);
    QCOMPARE(makeLineInfo(makeLine(QStringLiteral("x"), 72, 100, 10), styles).firstWordWidth, 5.0);

    // Sizes of 0.1 pt or less count as 11; out-of-range styles are not bold.
    OdtLayoutLine tiny = makeLine(QStringLiteral("ab"), 72, 100, 0.05, 0, 7);
    // Style 7 lies past the two styles in the list. The record keeps the index as it is, and only
    // the bold test treats it as plain.
    info = makeLineInfo(tiny, styles);
    QCOMPARE(info.fontSize, 11.0);
    QCOMPARE(info.boldRatio, 0.0);
    QCOMPARE(info.styleIndex, 7);
}

void TestOdtLayoutRules::alignment_data()
{
    // A QPointF serves as a pair here: x is the left edge and y the right edge, not a position on
    // the page.
    QTest::addColumn<QList<QPointF>>("lines");   // left and right of each line
    QTest::addColumn<int>("alignment");

    // Text area 72 to 540 (468 wide), 11 pt text.
    QTest::newRow("centred") << QList<QPointF>{ { 172, 432 } } << int(OdtParagraph::Center);   // gaps 100 and 108
    // The gaps are 15 and 23. Their difference of 8 is within the 9.36 allowed, so only the
    // minimum gap of 16.5 keeps this line from counting as centred.
    QTest::newRow("not centred, near the left") << QList<QPointF>{ { 87, 517 } } << int(OdtParagraph::Start);   // gap 15 < 16.5
    QTest::newRow("gaps too different") << QList<QPointF>{ { 172, 420 } } << int(OdtParagraph::Start);   // 120 - 100 > 9.36
    // The left gap is 234 and the right gap 4. The next row keeps the left edge and widens the
    // right gap to 10, which is enough to lose the right alignment.
    QTest::newRow("right aligned") << QList<QPointF>{ { 306, 536 } } << int(OdtParagraph::End);
    QTest::newRow("right edge too far") << QList<QPointF>{ { 306, 530 } } << int(OdtParagraph::Start);
    // The left edges differ by up to 70 while the right edges agree within 0.5, which is what
    // tells right-aligned text from a block that is set in.
    QTest::newRow("right aligned, ragged left") << QList<QPointF>{ { 306, 536 }, { 250, 536.5 }, { 320, 536 } } << int(OdtParagraph::End);
    // Full lines set in from one left edge are a block, not ragged left.
    QTest::newRow("block set in, all lines full") << QList<QPointF>{ { 306, 536 }, { 306, 536.5 }, { 306, 536 } } << int(OdtParagraph::Start);
    QTest::newRow("justified") << QList<QPointF>{ { 72, 540 }, { 72, 539.5 }, { 72, 540 }, { 72, 510 } } << int(OdtParagraph::Justify);
    QTest::newRow("short last line not short enough") << QList<QPointF>{ { 72, 540 }, { 72, 539.5 }, { 72, 540 }, { 72, 520 } }
                                                      << int(OdtParagraph::Start);
    // Only the last line may be short. The second one here stops 40 before the edge, so the text
    // is ragged on the right.
    QTest::newRow("short line before the last") << QList<QPointF>{ { 72, 540 }, { 72, 500 }, { 72, 540 }, { 72, 300 } } << int(OdtParagraph::Start);
    // One full line and one short line are too little evidence: ragged text can look the same by
    // chance.
    QTest::newRow("two lines") << QList<QPointF>{ { 72, 540 }, { 72, 300 } } << int(OdtParagraph::Start);
    // The first line has gaps of 8 and 8, which alone would be too near the left edge. The second,
    // with 128 on both sides, shows that the paragraph is centred.
    QTest::newRow("centred title, long first line") << QList<QPointF>{ { 80, 532 }, { 200, 412 } } << int(OdtParagraph::Center);
    // Both lines have equal gaps, 1 and 1, then 0 and 0, but neither stands clear of the margins,
    // so equal gaps alone don't make the text centred.
    QTest::newRow("two full lines") << QList<QPointF>{ { 73, 539 }, { 72, 540 } } << int(OdtParagraph::Start);
    // An empty list must give the default and not read a first line.
    QTest::newRow("no lines") << QList<QPointF>{} << int(OdtParagraph::Start);
}

void TestOdtLayoutRules::alignment()
{
    QFETCH(QList<QPointF>, lines);
    QFETCH(int, alignment);

    std::vector<LineInfo> records;
    for (const QPointF& line : lines)
    {
        records.push_back(::lineRecord(line.x(), line.y()));
    }
    QCOMPARE(classifyAlignment(pointers(records), 72, 540), alignment);
    if (!records.empty())
    {
        // One rotated line turns any result into Start. The rows that expect Center, End or
        // Justify give this check its force, since the others expect Start already.
        records.front().rotated = true;
        QCOMPARE(classifyAlignment(pointers(records), 72, 540), int(OdtParagraph::Start));
    }
}

void TestOdtLayoutRules::tabStops()
{
    // Both lines belong to one paragraph, so their tab positions are pooled, in whatever order
    // they come.
    std::vector<LineInfo> lines{ ::lineRecord(72, 400), ::lineRecord(72, 400) };
    lines[0].text.tabPositions = { 300, 150.5 };
    lines[1].text.tabPositions = { 150, 153, 100.5 };
    // Positions become distances from the left edge at 100 and are sorted: 0.5, 50, 50.5, 53, 200.
    // The 0.5 is too near the edge to be a stop, and 50.5 merges into 50, while 53 is far enough
    // away to stay. The parentheses around the expected vector keep the macro from splitting it at
    // its commas.
    QCOMPARE(collectTabStops(100, pointers(lines)), (std::vector<double>{ 50, 53, 200 }));
    // With the left edge at 500 every position lies before it, and a stop can't have a negative
    // distance.
    QVERIFY(collectTabStops(500, pointers(lines)).empty());
}

void TestOdtLayoutRules::linePitch_data()
{
    QTest::addColumn<double>("entry");   // 0 = none
    QTest::addColumn<double>("pitch");

    // 13.2 is 1.2 times the 11 pt size, and also the pitch that the last three rows fall back to.
    QTest::newRow("typical") << 13.2 << 13.2;
    // 27.5 is 2.5 times the size and is still taken from the table. The 30.0 in the next row is
    // about 2.7 times the size and gives way to the fallback.
    QTest::newRow("wide but allowed") << 27.5 << 27.5;
    QTest::newRow("too wide") << 30.0 << 13.2;
    // A pitch of 9.0 is less than the text size itself, so lines set that close would overlap.
    QTest::newRow("too narrow") << 9.0 << 13.2;
    QTest::newRow("none") << 0.0 << 13.2;
}

void TestOdtLayoutRules::linePitch()
{
    QFETCH(double, entry);
    QFETCH(double, pitch);

    LinePitchTable table;
    if (entry > 0)
    {
        // The table is indexed in half points, so 11.0 pt is entry 22. An entry of 0 in the test
        // data leaves the table empty.
        table[22] = entry;
    }
    QCOMPARE(lookupLinePitch(11.0, table), pitch);
}

void TestOdtLayoutRules::joinedText_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("vocabulary");
    // False passes a null vocabulary, which is not the same as one that lacks the word: the rows
    // in capitals below give different results for the two.
    QTest::addColumn<bool>("useVocabulary");
    QTest::addColumn<QString>("joined");

    // U+00AD marks a place where a word may break. It is never part of the word, so unlike a plain
    // hyphen it goes even before a capital.
    const QString soft(QChar(0x00AD));
    // With no vocabulary, a hyphen between two lower-case letters is taken for a line-end break
    // and dropped.
    QTest::newRow("hyphenated word") << "pro-" << "gram" << QStringList() << false << "program";
    QTest::newRow("hyphenated word, unknown halves") << "pro-" << "gram" << QStringList{ "other" } << true << "program";
    // Both halves are words and "wellknown" is not, so the hyphen belongs to the text. In the next
    // row the whole word is known as well, and that outweighs the two halves.
    QTest::newRow("compound word") << "well-" << "known" << QStringList{ "well", "known" } << true << "well-known";
    QTest::newRow("known whole word") << "pro-" << "gram" << QStringList{ "pro", "gram", "program" } << true << "program";
    // A first half of only two letters is weak evidence for a compound, so the hyphen goes
    // although "be" and "low" are both known.
    QTest::newRow("first half of two letters") << "be-" << "low" << QStringList{ "be", "low" } << true << "below";
    // A compound the document writes whole inside a line keeps its hyphen.
    QTest::newRow("compound written whole elsewhere") << "third-" << "party" << QStringList{ "third-party" } << true << "third-party";
    // Seeing "in-text" itself in the vocabulary overrides the rule about two-letter halves.
    QTest::newRow("compound of two letters written whole") << "in-" << "text" << QStringList{ "in", "text", "in-text" } << true << "in-text";
    // When both spellings are known, the one without the hyphen wins.
    QTest::newRow("compound and word both written") << "co-" << "operate" << QStringList{ "co-operate", "cooperate" } << true << "cooperate";
    // A capital after the hyphen suggests two names, not a broken word. The hyphen stays and the
    // line end becomes a space, as between any two words.
    QTest::newRow("hyphen before a capital") << "Jean-" << "Paul" << QStringList() << false << "Jean- Paul";
    // The vocabulary holds lower-case words, so pieces in capitals are looked up in lower case.
    // Only "TIVE", up to the space, is the second half; neither half is known, so the hyphen goes.
    QTest::newRow("word in capitals") << "DESCRIP-" << "TIVE POWER" << QStringList{ "power" } << true << "DESCRIPTIVE POWER";
    QTest::newRow("compound in capitals") << "SELF-" << "CONTAINED" << QStringList{ "self", "contained" } << true << "SELF-CONTAINED";
    QTest::newRow("capital after a short name") << "Mc-" << "Callum" << QStringList() << false << "Mc- Callum";
    // A digit before the hyphen rules out a broken word, even with a lower-case letter after it.
    QTest::newRow("hyphen after a digit") << "1-" << "gram" << QStringList() << false << "1- gram";
    QTest::newRow("soft hyphen before a capital") << ("pro" + soft) << "Gram" << QStringList() << false << "proGram";
    QTest::newRow("soft hyphen before a word") << ("pro" + soft) << "gram" << QStringList() << false << "program";
    // The first line brings its own space, and no second one may be added.
    QTest::newRow("line ending in a space") << "one " << "two" << QStringList() << false << "one two";
    QTest::newRow("two words") << "one" << "two" << QStringList() << false << "one two";
    // The "ï" has to count as a lower-case letter; a test for a to z alone would leave "na- ïve".
    QTest::newRow("lower-case non-ASCII start") << "na-" << QString::fromUtf8("ïve") << QStringList() << false << QString::fromUtf8("naïve");
    // Words in capitals, told apart by the vocabulary alone.
    QTest::newRow("capitals, known whole word") << "ANY WAR-" << "RANTY" << QStringList{ "warranty" } << true << "ANY WARRANTY";
    QTest::newRow("capitals, compound") << "AMS-" << "LATEX" << QStringList{ "ams", "latex" } << true << "AMS-LATEX";
    // For words in capitals, having a vocabulary is enough to drop the hyphen, even when it knows
    // neither half. Without one, as in the next row, the capital after the hyphen decides and the
    // line end becomes a space.
    QTest::newRow("capitals, unknown") << "WAR-" << "RANTY" << QStringList{ "other" } << true << "WARRANTY";
    QTest::newRow("capitals, no vocabulary") << "WAR-" << "RANTY" << QStringList() << false << "WAR- RANTY";
    // "jeanpaul" is in the vocabulary but doesn't count: "Jean" and "Paul" are not wholly in
    // capitals, so the rule for names applies.
    QTest::newRow("capital initials") << "Jean-" << "Paul" << QStringList{ "jeanpaul" } << true << "Jean- Paul";
    // Chinese and Japanese set no spaces between words; Korean does.
    QTest::newRow("Chinese") << QString::fromUtf8("还没有写成模") << QString::fromUtf8("板，在后来") << QStringList() << false
                             << QString::fromUtf8("还没有写成模板，在后来");
    QTest::newRow("Chinese after a full stop") << QString::fromUtf8("实现。") << QString::fromUtf8("厦大") << QStringList() << false
                                               << QString::fromUtf8("实现。厦大");
    QTest::newRow("Japanese") << QString::fromUtf8("使用するには") << QString::fromUtf8("プリアンブルに") << QStringList() << false
                              << QString::fromUtf8("使用するにはプリアンブルに");
    // The space is left out only when both sides are Chinese or Japanese; a Latin letter on one
    // side brings it back.
    QTest::newRow("Chinese before a Latin word") << QString::fromUtf8("统一用") << "dtx" << QStringList() << false << QString::fromUtf8("统一用 dtx");
    // The tab marks the first line as table cells. The space is kept there, though both neighbours
    // are Chinese, so that the contents of two cells don't run together.
    QTest::newRow("cells of a Chinese table") << QString::fromUtf8("六\t总分") << QString::fromUtf8("得分") << QStringList() << false
                                              << QString::fromUtf8("六\t总分 得分");
    QTest::newRow("Korean") << QString::fromUtf8("한국어") << QString::fromUtf8("문서") << QStringList() << false << QString::fromUtf8("한국어 문서");
}

void TestOdtLayoutRules::joinedText()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, vocabulary);
    QFETCH(bool, useVocabulary);
    QFETCH(QString, joined);

    std::vector<LineInfo> lines{ ::lineRecord(72, 300, 10, first), ::lineRecord(72, 300, 12, second) };
    // The last letter of the first line gets a style found nowhere else, and the two lines differ
    // in size, so the origin of an added space can be told from its style and size.
    lines[0].text.styleIndices.back() = 4;
    const std::set<QString> words(vocabulary.begin(), vocabulary.end());
    QString text;
    std::vector<int> styles;
    std::vector<double> sizes;
    joinLines(pointers(lines), false, text, styles, sizes, useVocabulary ? &words : nullptr);
    QCOMPARE(text, joined);
    // Dropping a hyphen or adding a space has to change all three results together. "pro-" and
    // "gram" have 8 characters but give 7, and a style left over would shift every later one.
    QCOMPARE(styles.size(), size_t(text.size()));
    QCOMPARE(sizes.size(), size_t(text.size()));
    // In "one two" the added space is character 3. Taken from the second line it would have style
    // 0 and size 12.
    if (QTest::currentDataTag() == QByteArray("two words"))
    {
        // The added space carries the style and size of the letter before it.
        QCOMPARE(styles[3], 4);
        QCOMPARE(sizes[3], 10.0);
    }
}

void TestOdtLayoutRules::addressesBrokenAtTheLineEnd_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("sameFace");   // the second line opens in the face the first ends in
    QTest::addColumn<QString>("joined");

    // TeX breaks a web address after a dot or a slash; its parts join.
    QTest::newRow("after a dot") << "community at http://tex." << "stackexchange.com. Thanks" << true << "community at http://tex.stackexchange.com. Thanks";
    QTest::newRow("after a slash") << "tracker: http://github.com/" << "wspr/trimspaces/issues." << true << "tracker: http://github.com/wspr/trimspaces/issues.";
    QTest::newRow("www, after a dot") << "see www." << "example.org/page" << true << "see www.example.org/page";
    // An address that ends where the line does, before the words after it.
    QTest::newRow("words after a slash") << "at http://example.org/" << "and elsewhere" << true << "at http://example.org/ and elsewhere";
    // A capital after a dot starts a sentence, so the address ends at the line end. After a slash
    // a capital can still be part of the path, as the row with "Classe-Latex-FEI" shows.
    QTest::newRow("sentence after it") << "at http://example.org." << "The next one" << true << "at http://example.org. The next one";
    // The texts alone would join, as in the first row. The change of style at the line end shows
    // that the address stopped there.
    QTest::newRow("prose face after it") << "at http://tex." << "stackexchange.com." << false << "at http://tex. stackexchange.com.";
    // "next.line" looks like part of an address, but the first line holds none that it could
    // continue.
    QTest::newRow("no address") << "the end of file." << "next.line" << true << "the end of file. next.line";
    // A bracket before the address; the next piece closes it.
    QTest::newRow("in brackets, after a slash") << "or later (http://www.latex-project.org/" << "lppl.txt). The" << true
                                                << "or later (http://www.latex-project.org/lppl.txt). The";
    QTest::newRow("in brackets, after a dot") << "site (http://tex.stackexchange." << "com/) attaching" << true
                                              << "site (http://tex.stackexchange.com/) attaching";
    QTest::newRow("last piece ending in a slash") << "Welch, http://www.ivo-welch." << "info/. He" << true << "Welch, http://www.ivo-welch.info/. He";
    // After a dot, a plain lower-case word is enough to go on. After a slash, "and elsewhere"
    // above is not joined, while "lppl.txt" is, having a dot of its own.
    QTest::newRow("after a dot, a plain word") << "from ftp://host.org/press/instruct." << "txt. This" << true
                                               << "from ftp://host.org/press/instruct.txt. This";
    // TeX adds no hyphen in an address: its own hyphen stays, with no space.
    QTest::newRow("after its own hyphen") << "see http://www.ivo-" << "welch.info/ for" << true << "see http://www.ivo-welch.info/ for";
    QTest::newRow("after an underscore") << "url: https://en.wikipedia.org/wiki/National_" << "conventions_for_writing (visited" << true
                                         << "url: https://en.wikipedia.org/wiki/National_conventions_for_writing (visited";
    QTest::newRow("after a slash, capital piece") << "at https://github.com/douglasrizzo/" << "Classe-Latex-FEI/issues" << true
                                                  << "at https://github.com/douglasrizzo/Classe-Latex-FEI/issues";
    QTest::newRow("after the scheme") << "GitHub: https:" << "//github.com/douglasrizzo/" << true << "GitHub: https://github.com/douglasrizzo/";
    // An "@" with a name before it marks an e-mail address, which continues after a dot or after
    // the "@" itself.
    QTest::newRow("e-mail, after a dot") << "be sent to revtex@aps." << "org for" << true << "be sent to revtex@aps.org for";
    QTest::newRow("e-mail, after the @") << "write to someone@" << "example.org today" << true << "write to someone@example.org today";
    // Words after an address, and names that only look like one.
    QTest::newRow("word after a slash in brackets") << "(see http://groups.google.com/" << "holds more)" << true
                                                    << "(see http://groups.google.com/ holds more)";
    // A piece made only of digits continues the address. In the next row the digit is followed at
    // once by a letter, "1See", which reads as a note mark and a new sentence.
    QTest::newRow("figures after a dot") << "URL https://doi.org/10.1115/1." << "4042912. Next" << true << "URL https://doi.org/10.1115/1.4042912. Next";
    QTest::newRow("note mark after it") << "via https://github.com/jspitz/univie-ling." << "1See the" << true
                                        << "via https://github.com/jspitz/univie-ling. 1See the";
    // A colon after a word that is no scheme doesn't begin an address; the second line has a
    // complete one of its own.
    QTest::newRow("word before a colon") << "the url:" << "https://example.org" << true << "the url: https://example.org";
    // The backslash before the "@" makes this a macro name, not an e-mail address.
    QTest::newRow("macro name with an @") << "to \\@makefnmark." << "then" << true << "to \\@makefnmark. then";
}

void TestOdtLayoutRules::addressesBrokenAtTheLineEnd()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, sameFace);
    QFETCH(QString, joined);

    // Both lines have the same size and style 0, so the style set below is the only thing that can
    // tell their faces apart.
    std::vector<LineInfo> lines{ ::lineRecord(72, 300, 10, first), ::lineRecord(72, 300, 10, second) };
    if (!sameFace)
    {
        lines[1].text.styleIndices.assign(lines[1].text.styleIndices.size(), 3);
    }
    QString text;
    std::vector<int> styles;
    std::vector<double> sizes;
    // No vocabulary is passed, so the ordinary rule would turn "ivo-" and "welch" into "ivowelch".
    // The kept hyphen comes from the address rule alone.
    joinLines(pointers(lines), false, text, styles, sizes, nullptr);
    QCOMPARE(text, joined);
    QCOMPARE(styles.size(), size_t(text.size()));
}

void TestOdtLayoutRules::joinedTextStripsBullet()
{
    std::vector<LineInfo> lines{ ::lineRecord(72, 300, 11, QString::fromUtf8("•  Word")) };
    // The helper doesn't set a bullet, so the test enters it by hand, as makeLineInfo would for
    // such a line.
    lines[0].bullet = QChar(0x2022);
    for (bool strip : { true, false })
    {
        QString text;
        std::vector<int> styles;
        std::vector<double> sizes;
        joinLines(pointers(lines), strip, text, styles, sizes, nullptr);
        // The two spaces after the bullet go with it; otherwise the paragraph would open with
        // them.
        QCOMPARE(text, strip ? QStringLiteral("Word") : QString::fromUtf8("•  Word"));
        // Stripping cuts the text from 7 characters to 4, and the styles have to lose the same
        // three from the front.
        QCOMPARE(styles.size(), size_t(text.size()));
    }
}

void TestOdtLayoutRules::textStyle_data()
{
    QTest::addColumn<int>("styleIndex");
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("roundedSize");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("hasColor");

    // Sizes round to half points: 10.74 doubled is 21.48, which rounds to 21 and gives 10.5. In
    // the next row 10.75 doubled is 21.5, which rounds up to 22 and gives 11.0.
    QTest::newRow("style with red") << 1 << 10.74 << 10.5 << "Serif" << true;
    QTest::newRow("half up") << 1 << 10.75 << 11.0 << "Serif" << true;
    QTest::newRow("tiny size") << 1 << 0.05 << 11.0 << "Serif" << true;
    // A grey this dark counts as ordinary black text, so the style carries no colour. The red of
    // style 1 is almost as dark but has a hue, and is kept.
    QTest::newRow("dark grey dropped") << 2 << 12.0 << 12.0 << "Sans" << false;
    QTest::newRow("no style") << -1 << 9.0 << 9.0 << "" << false;
    // The list has styles 0 to 2, so 3 is the first index past its end. It gives the same plain
    // result as -1.
    QTest::newRow("beyond the list") << 3 << 9.0 << 9.0 << "" << false;
}

void TestOdtLayoutRules::textStyle()
{
    QFETCH(int, styleIndex);
    QFETCH(double, size);
    QFETCH(double, roundedSize);
    QFETCH(QString, family);
    QFETCH(bool, hasColor);

    const std::vector<OdtCharacterStyle> styles{ {}, { QStringLiteral("Serif"), true, true, QColor(40, 0, 0) },
                                                 { QStringLiteral("Sans"), false, false, QColor(30, 30, 30) } };
    const OdtTextStyle style = makeTextStyle(styleIndex, styles, size);
    QCOMPARE(style.fontSize, roundedSize);
    QCOMPARE(style.fontFamily, family);
    // A colour that was dropped, or never set, shows as an invalid QColor.
    QCOMPARE(style.color.isValid(), hasColor);
    QCOMPARE(style.bold, styleIndex == 1);
    QCOMPARE(style.italic, styleIndex == 1);
}

void TestOdtLayoutRules::spans()
{
    const std::vector<OdtCharacterStyle> styles{ {}, { QStringLiteral("Serif"), true, false, QColor() } };
    // Two spaces of style 1 open the text; "ab" in style 0, "cd" in style 1 with a space between.
    const QString text = QStringLiteral("  ab cd");
    // One entry per character: two spaces, then "a", "b" and the space in style 0, then "c" and
    // "d" in style 1.
    const std::vector<int> indices{ 1, 1, 0, 0, 0, 1, 1 };
    const std::vector<double> sizes(7, 11.0);
    std::vector<OdtSpan> spans = buildSpans(text, indices, sizes, styles);
    // The opening spaces have no span before them to join, so they form one of their own when the
    // word after them has another style. The lengths 2, 3 and 2 add up to the 7 characters, so
    // none is lost.
    QCOMPARE(spans.size(), size_t(3));
    QCOMPARE(spans[0].text, QStringLiteral("  "));
    QVERIFY(spans[0].style.bold);
    QCOMPARE(spans[1].text, QStringLiteral("ab "));   // the space joins the span before it
    QCOMPARE(spans[2].text, QStringLiteral("cd"));
    for (const OdtSpan& span : spans)
    {
        QCOMPARE(span.field, int(OdtSpan::Text));
    }

    // The word after the spaces joins their span when the styles agree; a size
    // within the same tenth of a point is the same style.
    spans = buildSpans(QStringLiteral("  ab"), { 1, 1, 1, 1 }, { 11.0, 11.0, 11.2, 11.0 }, styles);
    QCOMPARE(spans.size(), size_t(1));   // 11.2 is 11 in half points
    // The last letter differs in style, and in size too: 11.3 rounds to 11.5. The split falls
    // inside the word, and the opening spaces stay with the "a".
    spans = buildSpans(QStringLiteral("  ab"), { 1, 1, 1, 0 }, { 11.0, 11.0, 11.0, 11.3 }, styles);
    QCOMPARE(spans.size(), size_t(2));
    QCOMPARE(spans[0].text, QStringLiteral("  a"));
    // Empty text gives no span at all, not one empty span.
    QVERIFY(buildSpans(QString(), {}, {}, styles).empty());
}

// This main creates no application object, so a test added here can't rely on an event loop or on
// anything else that needs one.
QTEST_APPLESS_MAIN(TestOdtLayoutRules)
#include "test_odt_layout_rules.moc"
