// SPDX-License-Identifier: AGPL-3.0-or-later
// The layout build on hand-made pages: page geometry, paragraphs, lists,
// pictures, headings, and page headers and footers found across pages.
#include "odtlayout.h"
#include "odtlayoutfixture.h"

#include <QtTest/QtTest>

#include <set>

using namespace pdfplugin;
using pellamtest::makeLine;
using pellamtest::makePage;
using pellamtest::paragraphText;

namespace
{

const std::vector<OdtCharacterStyle> Styles{ {}, { QStringLiteral("Body Serif"), false, false, QColor() },
                                             { QStringLiteral("Body Serif"), true, false, QColor() },
                                             { QStringLiteral("Heading Sans"), true, false, QColor(200, 0, 0) },
                                             { QStringLiteral("CMTT10"), false, false, QColor() },
                                             { QStringLiteral("Body Serif"), false, true, QColor() },
                                             { QStringLiteral("Heading Sans"), false, false, QColor() },
                                             { QStringLiteral("CMTT10"), true, false, QColor() } };

// Full lines of one block from x 72 to 540 (468 pt of 11 pt text, 85 glyphs),
// starting at a baseline, `pitch` apart; the last line is as long as `lastLength` glyphs.
std::vector<OdtLayoutLine> block(const QStringList& texts, double baseline, int block, double size = 11.0, double pitch = 13.2, int style = 1)
{
    std::vector<OdtLayoutLine> lines;
    for (qsizetype i = 0; i < texts.size(); ++i)
    {
        lines.push_back(makeLine(texts[i], 72, baseline + double(i) * pitch, size, block, style));
    }
    return lines;
}

// A line of n letters of 5.5 pt (11 pt text); 85 fill the text area.
QString letters(int n, QChar c = QChar('x'))
{
    QString text(n, c);
    for (int i = 9; i < n; i += 10)
    {
        text[i] = QChar(' ');
    }
    return text;
}

// The text of a paragraph of `full` lines of 74 letters c and a last line of 30.
QString letterParagraph(QChar c, int full)
{
    return (QStringList(full, letters(74, c)) << letters(30, c)).join(QChar(' '));
}

// `count` lines of `length` letters from x, 13.2 pt apart from baseline 100
// in block 0, the last of `lastLength`.
std::vector<OdtLayoutLine> letterLines(int count, int length, int lastLength, double x)
{
    std::vector<OdtLayoutLine> lines;
    for (int i = 0; i < count; ++i)
    {
        lines.push_back(makeLine(letters(i == count - 1 ? lastLength : length), x, 100 + 13.2 * i, 11, 0, 1));
    }
    return lines;
}

QStringList paragraphTexts(const OdtDocument& document)
{
    QStringList texts;
    for (const OdtParagraph& paragraph : document.bodyParagraphs)
    {
        texts << paragraphText(paragraph);
    }
    return texts;
}

// The first letter of each paragraph.
QStringList paragraphStarts(const OdtDocument& document)
{
    QStringList starts;
    for (const QString& text : paragraphTexts(document))
    {
        starts << text.left(1);
    }
    return starts;
}

OdtDocument build(std::vector<OdtLayoutPage> pages, bool moveHeaders = true, int pageCount = 0)
{
    OdtLayoutBuilder::Settings settings;
    settings.moveHeadersAndFooters = moveHeaders;
    settings.pageCount = pageCount;
    settings.title = QStringLiteral("Title");
    std::vector<OdtImage> images(3);
    return OdtLayoutBuilder::build(std::move(pages), Styles, std::move(images), settings);
}

template<typename T>
void append(std::vector<T>& to, std::vector<T> from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// A man page's top in 10 pt under a page head from 72 to 540: a bold
// "NAME" at the left edge over paragraphs of prose at 108, each of `full`
// lines to the right edge and a short one, 6 pt apart. Gives the baseline
// for the next line; the next block is numbered `blockNumber`.
double manualPageTop(std::vector<OdtLayoutLine>& lines, int paragraphs, int full, int& blockNumber)
{
    lines = { makeLine(letters(94), 72, 60, 10, 0, 1), makeLine(QStringLiteral("NAME"), 72, 100, 10, 1, 2) };
    double y = 112;
    blockNumber = 2;
    for (int i = 0; i < paragraphs; ++i)
    {
        for (int k = 0; k <= full; ++k)
        {
            lines.push_back(makeLine(letters(k < full ? 86 : 20), 108, y + 12 * k, 10, blockNumber, 1));
        }
        ++blockNumber;
        y += 12 * (full + 1) + 6;
    }
    return y;
}

}   // namespace

class TestOdtLayoutBuild : public QObject
{
    Q_OBJECT

private slots:
    void noPages();
    void geometryAndMargins();
    void paragraphBreaks_data();
    void paragraphBreaks();
    void chineseLinesEndingShort_data();
    void chineseLinesEndingShort();
    void entriesRunningOver_data();
    void entriesRunningOver();
    void indexEntriesWithoutLeaders_data();
    void indexEntriesWithoutLeaders();
    void numbersUnderEntries_data();
    void numbersUnderEntries();
    void tableRowsStayApart_data();
    void tableRowsStayApart();
    void rowsBesideCells_data();
    void rowsBesideCells();
    void captionOverRows_data();
    void captionOverRows();
    void raggedRightParagraphs_data();
    void raggedRightParagraphs();
    void rightToLeftParagraphs_data();
    void rightToLeftParagraphs();
    void codeAfterShortLine_data();
    void codeAfterShortLine();
    void proseAfterCode_data();
    void proseAfterCode();
    void numberedTitleNearTheEdge_data();
    void numberedTitleNearTheEdge();
    void entriesOfAListInABlock_data();
    void entriesOfAListInABlock();
    void linesSetWithWideSpacing_data();
    void linesSetWithWideSpacing();
    void pagesSetWithWideSpacing_data();
    void pagesSetWithWideSpacing();
    void piecesOfOneLine_data();
    void piecesOfOneLine();
    void stackedScripts_data();
    void stackedScripts();
    void scriptsBesideSymbols_data();
    void scriptsBesideSymbols();
    void symbolsEndingInScripts_data();
    void symbolsEndingInScripts();
    void piecesOfADisplayedRow_data();
    void piecesOfADisplayedRow();
    void linesGoingOnUnderScripts_data();
    void linesGoingOnUnderScripts();
    void firstLinesLeftInTheBlockAbove_data();
    void firstLinesLeftInTheBlockAbove();
    void notesOfOneLineEach_data();
    void notesOfOneLineEach();
    void notesOpeningInTheBlockOfTheNoteBefore_data();
    void notesOpeningInTheBlockOfTheNoteBefore();
    void notesFollowingInOneBlock_data();
    void notesFollowingInOneBlock();
    void headRowsOfTables_data();
    void headRowsOfTables();
    void overfullLinesAndContentsEntries();
    void noteAtTheFootPaintedFirst();
    void boxPaintedLast_data();
    void boxPaintedLast();
    void titleBesideTheTextPaintedLast_data();
    void titleBesideTheTextPaintedLast();
    void labelBesideCellLinesPaintedLater_data();
    void labelBesideCellLinesPaintedLater();
    void indentsAndLists();
    void listingMarksAreNoBullets();
    void itemsRunningBackUnderTheirBullets_data();
    void itemsRunningBackUnderTheirBullets();
    void textColumns_data();
    void textColumns();
    void displayNumberPaintedWithTheNextColumn_data();
    void displayNumberPaintedWithTheNextColumn();
    void displayPieceOverprintingTheNextColumn_data();
    void displayPieceOverprintingTheNextColumn();
    void dottedRulesInGutters_data();
    void dottedRulesInGutters();
    void paragraphOnInTheNextColumn_data();
    void paragraphOnInTheNextColumn();
    void headOverColumns_data();
    void headOverColumns();
    void marginLineNumbers_data();
    void marginLineNumbers();
    void textAboveColumns_data();
    void textAboveColumns();
    void columnsChangingDownThePage_data();
    void columnsChangingDownThePage();
    void displaysAcrossTheColumns_data();
    void displaysAcrossTheColumns();
    void columnsBetweenPartsAcross_data();
    void columnsBetweenPartsAcross();
    void tableInAColumn_data();
    void tableInAColumn();
    void blocksOfColumnsUnderHeadings_data();
    void blocksOfColumnsUnderHeadings();
    void titleOverColumns_data();
    void titleOverColumns();
    void linesSetOutIntoTheGutter_data();
    void linesSetOutIntoTheGutter();
    void pageNumbersAfterLeaders_data();
    void pageNumbersAfterLeaders();
    void entriesLeftOfNarrowText_data();
    void entryEndingAtTheNumbersEdge_data();
    void entryEndingAtTheNumbersEdge();
    void entriesLeftOfNarrowText();
    void leadersApartFromTheEntry_data();
    void leadersApartFromTheEntry();
    void marginNotes_data();
    void marginNotes();
    void noteBesideTheFirstLine_data();
    void noteBesideTheFirstLine();
    void notesCuttingTheirLine_data();
    void notesCuttingTheirLine();
    void labelOverANoteStaysApart();
    void labelsInTheMargin_data();
    void labelsInTheMargin();
    void notesBesideColumns_data();
    void notesBesideColumns();
    void notesRunOnPastShortLines_data();
    void notesRunOnPastShortLines();
    void notesAsManyAsTheLinesOfText_data();
    void notesAsManyAsTheLinesOfText();
    void foliosAtTheEdgesAreNoNotes_data();
    void foliosAtTheEdgesAreNoNotes();
    void labelsOfATableAreNoNotes_data();
    void labelsOfATableAreNoNotes();
    void tagsAtTheDocumentsTextEdge_data();
    void tagsAtTheDocumentsTextEdge();
    void notesRunningPastTheirParagraphStayWhole();
    void notesUnderLabelsStickingOut();
    void notesSetFlushRightAreNoColumn();
    void numbersOfContentsEntriesAreNoNotes();
    void numbersOfEntriesWithoutLeadersAreNoNotes();
    void answerBracketsAreNoNotes_data();
    void answerBracketsAreNoNotes();
    void codeKeepsItsLines();
    void gapsInTypewriterCells_data();
    void gapsInTypewriterCells();
    void codeUnderASentence_data();
    void codeUnderASentence();
    void hyphenationUsesVocabulary();
    void bodySizeAndLinePitch();
    void bodySizeOfCodeHeavyPages();
    void pictures();
    void headings();
    void numberedBoldHeadings();
    void partsSetInAnotherSize_data();
    void partsSetInAnotherSize();
    void capitalsNumberedHeadings_data();
    void capitalsNumberedHeadings();
    void setApartHeadings_data();
    void setApartHeadings();
    void indexGroupHeads_data();
    void indexGroupHeads();
    void numberedHeadsInALargerSize_data();
    void numberedHeadsInALargerSize();
    void titlesOfTheBodySize_data();
    void titlesOfTheBodySize();
    void numberedHeadLevels_data();
    void numberedHeadLevels();
    void centredSubsectionHeads_data();
    void centredSubsectionHeads();
    void centredHeadsOnTwoLines_data();
    void centredHeadsOnTwoLines();
    void flushLeftLetteredHeads();
    void letteredHeadAtColumnTop();
    void manualSectionHeads_data();
    void manualSectionHeads();
    void manualSubsectionHeads_data();
    void manualSubsectionHeads();
    void linesCentredByChance_data();
    void linesCentredByChance();
    void centredLinesOneUnderAnother_data();
    void centredLinesOneUnderAnother();
    void titlesBrokenAtDashes_data();
    void titlesBrokenAtDashes();
    void outdentedLines_data();
    void outdentedLines();
    void numberedTitleUnderHeading();
    void headersAndFooters();
    void rightToLeftRunningHeads_data();
    void rightToLeftRunningHeads();
    void linesUnderTheHead_data();
    void linesUnderTheHead();
    void headsOfTwoSides();
    void headsWithTheirNumberApart_data();
    void headsWithTheirNumberApart();
    void headsSplitIntoPieces_data();
    void headsSplitIntoPieces();
    void headsInTheFaceOfCapitalsSections_data();
    void headsInTheFaceOfCapitalsSections();
    void titlesUnderChapterNumbers_data();
    void titlesUnderChapterNumbers();
    void numberedTitlesInTwoFaces_data();
    void numberedTitlesInTwoFaces();
    void pageNumberFooter();
    void proseHoldingThePageNumber();
    void numbersUnderTheHead_data();
    void numbersUnderTheHead();
    void edgeLinesHoldingThePageNumber_data();
    void edgeLinesHoldingThePageNumber();
    void lonePageNumbersAtTheEdges_data();
    void lonePageNumbersAtTheEdges();
    void headRepeatingTheTitle_data();
    void headRepeatingTheTitle();
    void lonePageNumberOfAPageWithoutHead_data();
    void lonePageNumberOfAPageWithoutHead();
    void headsOfTheSections_data();
    void headsOfTheSections();
    void headsOpeningAlike_data();
    void headsOpeningAlike();
    void headersNeedEnoughPages();
    void rotatedTextAtAPageEnd_data();
    void rotatedTextAtAPageEnd();
};

void TestOdtLayoutBuild::noPages()
{
    const OdtDocument document = build({});
    QCOMPARE(document.title, QStringLiteral("Title"));
    QCOMPARE(document.pageWidth, 612.0);
    QCOMPARE(document.pageHeight, 792.0);
    QCOMPARE(document.marginLeft, 72.0);
    QCOMPARE(document.marginTop, 72.0);
    QCOMPARE(document.marginRight, 58.8);
    QCOMPARE(document.marginBottom, 58.8);
    QVERIFY(document.bodyParagraphs.empty());
    QCOMPARE(document.images.size(), size_t(3));   // kept although no page places them
    QCOMPARE(document.levelStyles[0].style.fontSize, 11.0);
    QVERIFY(document.levelStyles[0].defined);
    const double headingSizes[] = { 0, 17.5, 15.5, 13 };
    for (int level = 1; level <= 3; ++level)
    {
        QCOMPARE(document.levelStyles[level].style.fontSize, headingSizes[level]);
        QVERIFY(document.levelStyles[level].style.bold);
        QVERIFY(!document.levelStyles[level].defined);
    }
}

void TestOdtLayoutBuild::geometryAndMargins()
{
    // Text from y 60 to 740 in 11 pt: top margin 60, bottom 792 - 740 - 13.2.
    std::vector<OdtLayoutLine> lines;
    lines.push_back(makeLine(letters(85), 72, 60 + 0.93 * 11, 11, 0, 1));
    lines.push_back(makeLine(letters(85), 72, 740 - 0.28 * 11, 11, 1, 1));
    OdtDocument document = build({ makePage(lines) });
    QCOMPARE(document.marginTop, 60.0);
    QCOMPARE(document.marginBottom, 38.8);
    QCOMPARE(document.marginLeft, 72.0);
    QCOMPARE(document.marginRight, 612 - 539.5 - 13.2);

    // Text at x 5 gives the smallest margin; at x 300 a third of the page.
    document = build({ makePage({ makeLine(QStringLiteral("word"), 5, 100) }) });
    QCOMPARE(document.marginLeft, 9.0);
    document = build({ makePage({ makeLine(QStringLiteral("word"), 300, 100) }) });
    QCOMPARE(document.marginLeft, 204.0);

    // One overlong line does not widen the text area (98th percentile).
    lines.clear();
    for (int i = 0; i < 60; ++i)
    {
        lines.push_back(makeLine(letters(85), 72, 100 + 13.2 * i / 2, 11, i, 1));
    }
    lines.push_back(makeLine(letters(95), 72, 100, 11, 99, 1));
    document = build({ makePage(lines) });
    QCOMPARE(document.marginRight, 612 - 539.5 - 13.2);
}

void TestOdtLayoutBuild::paragraphBreaks_data()
{
    QTest::addColumn<double>("pitch");
    QTest::addColumn<int>("firstLength");    // glyphs of the first line
    QTest::addColumn<QString>("firstEnd");   // last glyph of the first line
    QTest::addColumn<int>("firstStyle");
    QTest::addColumn<double>("secondX");
    QTest::addColumn<int>("paragraphs");

    QTest::newRow("one paragraph") << 13.2 << 85 << "x" << 1 << 72.0 << 1;
    QTest::newRow("lines far apart") << 32.0 << 85 << "x" << 1 << 72.0 << 2;
    QTest::newRow("first line ends short") << 13.2 << 67 << "x" << 1 << 72.0 << 2;
    QTest::newRow("short line ending in a hyphen") << 13.2 << 67 << "-" << 1 << 72.0 << 1;
    QTest::newRow("bold title before plain text") << 13.2 << 85 << "x" << 2 << 72.0 << 2;
    QTest::newRow("second line further right") << 13.2 << 85 << "x" << 1 << 92.0 << 1;   // after the first line: a hanging indent
    QTest::newRow("second line further left") << 13.2 << 85 << "x" << 1 << 52.0 << 1;    // a first-line indent
    // Entries of a table of contents or an index, whose leaders fill the line.
    QTest::newRow("entry of a table of contents") << 13.2 << 77 << " . . . 12" << 1 << 72.0 << 2;
    QTest::newRow("entry of an index") << 13.2 << 76 << " . . 4, 17" << 1 << 72.0 << 2;
    QTest::newRow("entry with a Roman page number") << 13.2 << 76 << " . . . xiv" << 1 << 72.0 << 2;
    QTest::newRow("entry of an index of code") << 13.2 << 70 << " . . aa252, s223, 1069" << 1 << 72.0 << 2;
    QTest::newRow("entry of an index of code going on") << 13.2 << 70 << " . . aa252, s223, L10," << 1 << 72.0 << 1;
    QTest::newRow("full line ending in numbers") << 13.2 << 75 << " pages 4, 17" << 1 << 72.0 << 1;
    // A question of an exam, its blank after leaders, above its answers.
    QTest::newRow("question ending in a leader") << 13.2 << 74 << QString::fromUtf8(" · · · · ( )") << 1 << 72.0 << 2;
    QTest::newRow("sentence ending in an ellipsis") << 13.2 << 83 << "..." << 1 << 72.0 << 1;
    QTest::newRow("entry of an index going on") << 13.2 << 74 << " . . . . 71," << 1 << 72.0 << 1;
}

void TestOdtLayoutBuild::paragraphBreaks()
{
    QFETCH(double, pitch);
    QFETCH(int, firstLength);
    QFETCH(QString, firstEnd);
    QFETCH(int, firstStyle);
    QFETCH(double, secondX);
    QFETCH(int, paragraphs);

    // A line reaching the block's right edge sets it; the tested lines follow.
    std::vector<OdtLayoutLine> lines;
    lines.push_back(makeLine(letters(85), 72, 100, 11, 0, 1));
    lines.push_back(makeLine(letters(85), 72, 100 + 40, 11, 0, 1));
    QString first = letters(firstLength - 1) + firstEnd;
    lines.push_back(makeLine(first, 72, 180, 11, 0, firstStyle));
    lines.push_back(makeLine(QStringLiteral("xxxxxxxx more text"), secondX, 180 + pitch, 11, 0, 1));
    const OdtDocument document = build({ makePage(lines) });
    // The first two lines are 40 pt apart: paragraphs of their own.
    QCOMPARE(int(document.bodyParagraphs.size()), 2 + paragraphs);

    // A third line 20 pt right of the second one starts a paragraph, except under a first line.
    lines.push_back(makeLine(QStringLiteral("xxxxxxxx third"), secondX + 20, 180 + 2 * pitch, 11, 0, 1));
    if (paragraphs == 1 && pitch < 20)
    {
        QCOMPARE(int(build({ makePage(lines) }).bodyParagraphs.size()), 4);
    }
}

void TestOdtLayoutBuild::chineseLinesEndingShort_data()
{
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("third");
    QTest::addColumn<QStringList>("paragraphs");

    const QString full = QString::fromUtf8("这是该选项的默认值顺序编码制下参考文献根据引用的顺序排序引用样式是角标");
    const QString row = full.left(full.size() - 4);
    // Rows of a list of options ending four signs short of the measure,
    // where the next row's first sign would have fitted.
    QTest::newRow("row ending short") << row << QString::fromUtf8("使用著者出版年制使用著者出版年制")
                                      << QStringList{ full + row, QString::fromUtf8("使用著者出版年制使用著者出版年制") };
    // A row ending in a Latin word (a path) before signs ends short of its
    // own accord: the signs up to the next space are the word that did not fit.
    const QString path = full.left(full.size() - 6) + QStringLiteral("ab");
    QTest::newRow("row ending in a Latin word") << path << QString::fromUtf8("使用著者出版年制使用著者出版年制")
                                                << QStringList{ full + path + QString::fromUtf8(" 使用著者出版年制使用著者出版年制") };
    // A line one sign short of the measure, whose next sign would not fit.
    QTest::newRow("full line") << full.left(full.size() - 1) << QString::fromUtf8("硕士生使用该选项")
                               << QStringList{ full + full.left(full.size() - 1) + QString::fromUtf8("硕士生使用该选项") };
    // A stop may not open a line nor an opening mark end one: the sign
    // before the stop, after the mark, goes over with it.
    QTest::newRow("sign before a stop") << full.left(full.size() - 2) << QString::fromUtf8("项。硕士生")
                                        << QStringList{ full + full.left(full.size() - 2) + QString::fromUtf8("项。硕士生") };
    QTest::newRow("sign after an opening mark") << full.left(full.size() - 2) << QString::fromUtf8("「文献」中说明")
                                                << QStringList{ full + full.left(full.size() - 2) + QString::fromUtf8("「文献」中说明") };
}

void TestOdtLayoutBuild::chineseLinesEndingShort()
{
    QFETCH(QString, second);
    QFETCH(QString, third);
    QFETCH(QStringList, paragraphs);

    // Signs 10 pt wide in 10 pt, one line to the measure over the tested ones.
    const QString full = QString::fromUtf8("这是该选项的默认值顺序编码制下参考文献根据引用的顺序排序引用样式是角标");
    std::vector<OdtLayoutLine> lines;
    lines.push_back(makeLine(full, 72, 100, 10, 0, 1, 10));
    lines.push_back(makeLine(second, 72, 113, 10, 0, 1, 10));
    lines.push_back(makeLine(third, 72, 126, 10, 0, 1, 10));
    QCOMPARE(paragraphTexts(build({ makePage(lines) })), paragraphs);
}

void TestOdtLayoutBuild::entriesRunningOver_data()
{
    QTest::addColumn<int>("titleLength");   // glyphs of the entry's first line
    QTest::addColumn<double>("indent");     // of its second line
    QTest::addColumn<bool>("leaders");      // the second line ends in leaders to its page number
    QTest::addColumn<int>("paragraphs");

    // The measure holds 85 glyphs; "of" would fit after a title of 80.
    QTest::newRow("title running over") << 80 << 16.0 << true << 2;
    QTest::newRow("title running over, then flush") << 80 << 0.0 << true << 3;
    QTest::newRow("title ending far short") << 60 << 16.0 << true << 3;
    QTest::newRow("line under it without leaders") << 80 << 16.0 << false << 3;
}

void TestOdtLayoutBuild::entriesRunningOver()
{
    QFETCH(int, titleLength);
    QFETCH(double, indent);
    QFETCH(bool, leaders);
    QFETCH(int, paragraphs);

    // Glyphs 5.5 pt wide in 11 pt: an entry to the measure over the tested one.
    auto entry = [](const QString& title, int length)
    {
        QString text = title;
        while (text.size() < length - 2)
        {
            text += QStringLiteral(" .");
        }
        return text + QStringLiteral(" 3");
    };
    std::vector<OdtLayoutLine> lines;
    lines.push_back(makeLine(entry(QStringLiteral("1.1 First"), 85), 72, 100, 11, 0, 1));
    lines.push_back(makeLine(QStringLiteral("1.2 ") + letters(titleLength - 4), 72, 113.2, 11, 0, 1));
    const double left = 72 + indent;
    const int length = int((72 + 85 * 5.5 - left) / 5.5);
    lines.push_back(makeLine(leaders ? entry(QStringLiteral("of it"), length) : QStringLiteral("of it"), left, 126.4, 11, 0, 1));
    QCOMPARE(int(build({ makePage(lines) }).bodyParagraphs.size()), paragraphs);
}

void TestOdtLayoutBuild::indexEntriesWithoutLeaders_data()
{
    QTest::addColumn<QString>("numbers");   // ending the entry's full line
    QTest::addColumn<double>("nextX");
    QTest::addColumn<int>("paragraphs");
    QTest::addColumn<QString>("next");   // the line under the entry
    QTest::addColumn<bool>("oneName");   // the entry's name is one word that fills the line, no run of words
    QTest::addColumn<QString>("name");   // the entry's first word, "\\LenSqrt" when empty

    const QString next = QStringLiteral("\\linethickness . . . . 12");
    QTest::newRow("numbers, then the next entry") << " 8, 400, 415, 423" << 72.0 << 2 << next << false << QString();
    QTest::newRow("range, then the next entry") << " 8, 400, 415-423" << 72.0 << 2 << next << false << QString();
    QTest::newRow("numbers, then an entry whose numbers go on") << " 8, 400, 415, 423" << 72.0 << 2 << QStringLiteral("\\pathmax . . . . 9, 54,") << false << QString();
    // The numbers going on in the next line, set in under the entry.
    QTest::newRow("numbers going on") << " 8, 400, 415, 423," << 92.0 << 1 << next << false << QString();
    QTest::newRow("numbers, then an indented line") << " 8, 400, 415, 423" << 92.0 << 1 << next << false << QString();
    QTest::newRow("one number, then the next entry") << " 8" << 72.0 << 1 << next << false << QString();
    // Entries of their own, flush under the entry: numbers after a leader of
    // one dot, numbers without leaders, leaders whose numbers go on below.
    QTest::newRow("numbers, then an entry with a one-dot leader") << " 83, 100, 104" << 72.0 << 2 << QStringLiteral("\\ifL@HasEqualSign . 13, 38") << false << QString();
    QTest::newRow("numbers, then an entry without leaders") << " 83, 100, 104" << 72.0 << 2 << QStringLiteral("\\L@Func 88, 97, 101, 107") << false << QString();
    QTest::newRow("numbers, then an entry ending in leaders") << " 209, 260, 396" << 72.0 << 2 << QStringLiteral("\\bool_if:NTF . . . . . . . .") << false << QString();
    QTest::newRow("one-dot leader and a number, then the next entry") << " . 272" << 72.0 << 2 << QStringLiteral("\\cwsubject 274, 321, 529") << true << QString();
    QTest::newRow("one name and a number, then the next entry") << " 8" << 72.0 << 1 << QStringLiteral("\\cwsubject 274, 321, 529") << true << QString();
    QTest::newRow("numbers, then an entry with its number after a comma") << " 83, 100, 104" << 72.0 << 2 << QStringLiteral("autodefine key, 30") << false << QString();
    QTest::newRow("a number after a comma, then the next entry") << ", 12" << 72.0 << 2 << QStringLiteral("autodefine key, 30") << true << QString();
    // A subentry's numbers, then the next entry further left.
    QTest::newRow("numbers, then an entry further left") << " 4, 10, 29, 48" << 60.0 << 2 << QStringLiteral("\\CounterFormat, 25") << false << QString();
    QTest::newRow("a subentry, then an entry without numbers further left") << ", 7" << 60.0 << 2 << QStringLiteral("gnus") << true << QString();
    QTest::newRow("numbers, then prose further left") << " 4, 10, 29, 48" << 60.0 << 1
                                                       << QStringLiteral("and so the words of the sentence run on to 12, 13") << false << QString();
    QTest::newRow("numbers, then prose ending in numbers") << " 83, 100, 104" << 72.0 << 1
                                                             << QStringLiteral("and so the words of the sentence run on to 12, 13") << false << QString();
    // Leaders to the numbers and the pages following.
    QTest::newRow("leaders to the pages following, then the next entry") << " . . . . 3 ff." << 72.0 << 2 << QStringLiteral("\\elementname . . . . 1 f., 5") << false << QString();
    QTest::newRow("leaders to the pages following, then prose") << " . . . . 3 ff." << 72.0 << 1
                                                                  << QStringLiteral("and so the words of the sentence run on to 12, 13") << false << QString();
    // Entries of a table of contents that open with the numbers of their
    // divisions and end in their page numbers, without leaders.
    const QString division = QStringLiteral("1.3");
    QTest::newRow("numbered entry, then the next one") << " 7" << 72.0 << 2 << QStringLiteral("1.4 Issues 8") << false << division;
    QTest::newRow("numbered entry, then a subentry set in") << " 13" << 96.0 << 2 << QStringLiteral("2.1.1 Test for a Subsection 13") << false << division;
    QTest::newRow("numbered entry, then the next chapter") << " 9" << 60.0 << 2 << QStringLiteral("2 examples 13") << false << division;
    QTest::newRow("numbered entry, then a sentence opening with a number") << " 7" << 72.0 << 1
                                                                         << QStringLiteral("12 of the words of the sentence run on to the end") << false << division;
    QTest::newRow("numbered entry, then prose") << " 7" << 72.0 << 1 << QStringLiteral("and so the words of the sentence run on to 12, 13") << false << division;
}

void TestOdtLayoutBuild::indexEntriesWithoutLeaders()
{
    QFETCH(QString, numbers);
    QFETCH(double, nextX);
    QFETCH(int, paragraphs);
    QFETCH(QString, next);
    QFETCH(bool, oneName);
    QFETCH(QString, name);

    // Two lines to the measure far apart, then the entry and the line under it.
    std::vector<OdtLayoutLine> lines{ makeLine(letters(85), 72, 100, 11, 0, 1), makeLine(letters(85), 72, 140, 11, 0, 1) };
    const QString first = (name.isEmpty() ? QStringLiteral("\\LenSqrt") : name) + QChar(' ');
    const int length = 85 - int(first.size()) - int(numbers.size());
    lines.push_back(makeLine(first + (oneName ? QString(length, QChar('x')) : letters(length)) + numbers, 72, 180, 11, 0, 1));
    lines.push_back(makeLine(next, nextX, 193.2, 11, 0, 1));
    QCOMPARE(int(build({ makePage(lines) }).bodyParagraphs.size()), 2 + paragraphs);
}

void TestOdtLayoutBuild::numbersUnderEntries_data()
{
    QTest::addColumn<QString>("ending");   // of the entry's line, which stops 33 pt short of the measure
    QTest::addColumn<QString>("next");     // the line under it
    QTest::addColumn<double>("nextX");
    QTest::addColumn<int>("paragraphs");
    QTest::addColumn<QString>("then");     // a line flush under the next one, none when empty

    const QString numbers = QStringLiteral("90, 100, 104, 107");
    QTest::newRow("leaders, numbers set in under them") << " . . . . . . . ." << numbers << 92.0 << 1 << QString();
    QTest::newRow("numbers and a comma, numbers set in under them") << " 43, 44, 52, 62," << numbers << 92.0 << 1 << QString();
    QTest::newRow("numbers going on with a range") << " 43, 44, 52, 62," << QStringLiteral("7\u20139, 75,") << 92.0 << 1 << QString();
    QTest::newRow("leaders, numbers flush under them") << " . . . . . . . ." << numbers << 72.0 << 2 << QString();
    QTest::newRow("leaders, words set in under them") << " . . . . . . . ." << QStringLiteral("of the text") << 92.0 << 2 << QString();
    QTest::newRow("numbers without a comma, numbers under them") << " 43, 44, 52, 62" << numbers << 92.0 << 2 << QString();
    QTest::newRow("numbers going on under numbers") << " 43, 44, 52, 62," << numbers + QStringLiteral(",") << 92.0 << 1 << QStringLiteral("7, 9, 75");
    QTest::newRow("numbers ending under numbers") << " 43, 44, 52, 62," << numbers << 92.0 << 2 << QStringLiteral("7, 9, 75");
    QTest::newRow("leaders broken after a dot, the rest set in under it") << " ." << QStringLiteral(". . . . 90, 100, 104,") << 92.0 << 1 << QString();
    QTest::newRow("leaders broken before a dot, the rest set in under it") << " . . . ." << QStringLiteral(". 90, 100, 104, 107") << 92.0 << 1 << QString();
    QTest::newRow("a dot, words set in under it") << " ." << QStringLiteral("of the text") << 92.0 << 2 << QString();
}

void TestOdtLayoutBuild::numbersUnderEntries()
{
    QFETCH(QString, ending);
    QFETCH(QString, next);
    QFETCH(double, nextX);
    QFETCH(int, paragraphs);
    QFETCH(QString, then);

    // Two lines to the measure (85 glyphs) far apart, then an entry of 79
    // glyphs, after which the first number of the line under it would fit.
    std::vector<OdtLayoutLine> lines{ makeLine(letters(85), 72, 100, 11, 0, 1), makeLine(letters(85), 72, 140, 11, 0, 1) };
    lines.push_back(makeLine(QStringLiteral("\\L@Comma ") + letters(79 - 9 - int(ending.size())) + ending, 72, 180, 11, 0, 1));
    lines.push_back(makeLine(next, nextX, 193.2, 11, 0, 1));
    if (!then.isEmpty())
    {
        lines.push_back(makeLine(then, nextX, 206.4, 11, 0, 1));
    }
    QCOMPARE(int(build({ makePage(lines) }).bodyParagraphs.size()), 2 + paragraphs);
}

void TestOdtLayoutBuild::tableRowsStayApart_data()
{
    QTest::addColumn<int>("firstCell");   // glyphs of the second line's first cell, 0 for a line without cells
    QTest::addColumn<int>("paragraphs");

    QTest::newRow("cells under cells") << 20 << 2;
    QTest::newRow("line of prose under a row") << 0 << 1;
    QTest::newRow("gaps not over one another") << 60 << 1;
}

void TestOdtLayoutBuild::tableRowsStayApart()
{
    QFETCH(int, firstCell);
    QFETCH(int, paragraphs);

    // A row of two cells, 18 pt apart (wider than any word space), that runs
    // to the block's right edge, under a full line well above it.
    std::vector<OdtLayoutLine> lines;
    lines.push_back(makeLine(letters(85), 72, 100, 11, 0, 1));
    auto row = [](int first, double baseline)
    {
        OdtLayoutLine line = makeLine(letters(first), 72, baseline, 11, 0, 1);
        const double x = 72 + 5.5 * first + 18;
        const OdtLayoutLine cell = makeLine(letters(int((540 - x) / 5.5)), x, baseline, 11, 0, 1);
        line.characters.insert(line.characters.end(), cell.characters.begin(), cell.characters.end());
        return line;
    };
    lines.push_back(row(20, 140));
    lines.push_back(firstCell > 0 ? row(firstCell, 153.2) : makeLine(letters(85), 72, 153.2, 11, 0, 1));
    const OdtDocument document = build({ makePage(lines) });
    QCOMPARE(int(document.bodyParagraphs.size()), 1 + paragraphs);
}

void TestOdtLayoutBuild::rowsBesideCells_data()
{
    // Each line: runs of glyphs, as a count of glyphs and the left of the run.
    QTest::addColumn<QList<QPointF>>("upper");
    QTest::addColumn<QList<QPointF>>("lower");
    QTest::addColumn<int>("paragraphs");

    const QList<QPointF> row { { 9, 72 }, { 9, 145 } };   // two cells, 23.5 pt apart
    QTest::newRow("head row over its columns") << QList<QPointF> { { 9, 72 }, { 9, 133.5 } } << row << 2;
    QTest::newRow("words closer than an em over a row") << QList<QPointF> { { 9, 72 }, { 9, 129 } } << row << 1;
    QTest::newRow("stretched spaces over a row") << QList<QPointF> { { 9, 72 }, { 9, 133.5 }, { 9, 195 } }
                                                 << QList<QPointF> { { 9, 72 }, { 18, 145 } } << 1;
    QTest::newRow("first cell filling its column") << QList<QPointF> { { 12, 72 }, { 50, 145 } } << QList<QPointF> { { 10, 72 }, { 50, 145 } }
                                                   << 2;
    QTest::newRow("words beside the column of cells") << QList<QPointF> { { 12, 72 }, { 50, 147 } }
                                                      << QList<QPointF> { { 10, 72 }, { 50, 145 } } << 1;
    QTest::newRow("row without its other cells") << row << QList<QPointF> { { 8, 72 } } << 2;
    QTest::newRow("line running past the cells") << row << QList<QPointF> { { 14, 72 } } << 1;
    QTest::newRow("row under a line of prose") << QList<QPointF> { { 80, 72 } } << row << 2;
    QTest::newRow("stretched line under a line of prose") << QList<QPointF> { { 80, 72 } } << QList<QPointF> { { 9, 72 }, { 67, 145 } } << 1;
}

void TestOdtLayoutBuild::rowsBesideCells()
{
    QFETCH(QList<QPointF>, upper);
    QFETCH(QList<QPointF>, lower);
    QFETCH(int, paragraphs);

    // Two lines of a block of their own, the lower one a line pitch under
    // the upper one; runs of one line are one glyph's advance or more apart.
    auto line = [](const QList<QPointF>& runs, double baseline)
    {
        OdtLayoutLine result;
        for (const QPointF& run : runs)
        {
            const OdtLayoutLine part = makeLine(letters(int(run.x())), run.y(), baseline, 11, 1, 1);
            result.characters.insert(result.characters.end(), part.characters.begin(), part.characters.end());
        }
        result.block = 1;
        return result;
    };
    std::vector<OdtLayoutLine> lines { line(upper, 140), line(lower, 153.2) };
    const OdtDocument document = build({ makePage(lines) });
    QCOMPARE(int(document.bodyParagraphs.size()), paragraphs);
}

void TestOdtLayoutBuild::captionOverRows_data()
{
    QTest::addColumn<QString>("end");   // the last word of the line over the rows
    QTest::addColumn<int>("cells");     // cells of each row, 28.5 pt apart: 9 glyphs each, or 34 for two
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("paragraphs");

    QTest::newRow("caption ending in a stop") << "definition." << 5 << 3 << 4;
    QTest::newRow("label ending in a colon") << "following:" << 3 << 3 << 4;
    // A justified line with one wide space goes on with the sentence.
    QTest::newRow("stretched line after a stop") << "definition." << 2 << 1 << 1;
    // An index entry's leader dots end it; its page numbers go on beneath.
    QTest::newRow("leader dot over page numbers") << "entry . ." << 3 << 1 << 1;
}

void TestOdtLayoutBuild::captionOverRows()
{
    QFETCH(QString, end);
    QFETCH(int, cells);
    QFETCH(int, rows);
    QFETCH(int, paragraphs);

    // A caption of one line to near the right edge, then rows of cells
    // starting further right, a line pitch apart.
    std::vector<OdtLayoutLine> lines;
    const QString caption = letters(80 - int(end.size())) + end;
    lines.push_back(makeLine(caption, 80, 140, 11, 1, 1));
    for (int row = 0; row < rows; ++row)
    {
        OdtLayoutLine line;
        line.block = 1;
        const double width = cells > 2 ? 5.5 * 9 : 5.5 * 34;
        for (int cell = 0; cell < cells; ++cell)
        {
            const OdtLayoutLine part = makeLine(letters(int(width / 5.5)), 138 + cell * (width + 28.5), 153.2 + 13.2 * row, 11, 1, 1);
            line.characters.insert(line.characters.end(), part.characters.begin(), part.characters.end());
        }
        lines.push_back(line);
    }
    const OdtDocument document = build({ makePage(lines) });
    QCOMPARE(int(document.bodyParagraphs.size()), paragraphs);
    QCOMPARE(paragraphText(document.bodyParagraphs[0]).left(caption.size()), caption);
}

void TestOdtLayoutBuild::raggedRightParagraphs_data()
{
    QTest::addColumn<QString>("shortEnd");   // end of the line that stops short
    QTest::addColumn<QString>("next");       // the line under it
    QTest::addColumn<bool>("ragged");        // the other lines end at many places
    QTest::addColumn<int>("nextStyle");
    QTest::addColumn<int>("paragraphs");

    QTest::newRow("sentence going on") << "xx of" << "the difference between" << true << 1 << 1;
    QTest::newRow("sentence ended") << "xx end." << "the next paragraph" << true << 1 << 2;
    QTest::newRow("capital after the short line") << "xx of" << "The next paragraph" << true << 1 << 2;
    QTest::newRow("variable of a display") << "xx of" << "x + y = z" << true << 1 << 2;
    QTest::newRow("term of a list of definitions") << "xx of" << "source name: the name" << true << 5 << 2;
    QTest::newRow("key set apart from its description") << "xx of" << "slk    the name" << true << 1 << 2;
    QTest::newRow("justified text") << "xx of" << "the difference between" << false << 1 << 2;
}

void TestOdtLayoutBuild::raggedRightParagraphs()
{
    QFETCH(QString, shortEnd);
    QFETCH(QString, next);
    QFETCH(bool, ragged);
    QFETCH(int, nextStyle);
    QFETCH(int, paragraphs);

    // A paragraph set ragged right (lines of 70 to 85 glyphs) or justified,
    // whose fifth line stops 12 glyphs short, over a line of 85 glyphs.
    std::vector<OdtLayoutLine> lines;
    const int lengths[] = { 85, 78, 82, 74 };
    for (int i = 0; i < 4; ++i)
    {
        lines.push_back(makeLine(letters(ragged ? lengths[i] : 85), 72, 100 + 13.2 * i, 11, 0, 1));
    }
    lines.push_back(makeLine(letters(73 - int(shortEnd.size())) + shortEnd, 72, 100 + 13.2 * 4, 11, 0, 1));
    OdtLayoutLine nextLine = makeLine(next + QChar(' '), 72, 100 + 13.2 * 5, 11, 0, nextStyle);
    const OdtLayoutLine rest = makeLine(letters(85 - int(next.size()) - 1), nextLine.characters.back().right, 100 + 13.2 * 5, 11, 0, 1);
    nextLine.characters.insert(nextLine.characters.end(), rest.characters.begin(), rest.characters.end());
    lines.push_back(nextLine);
    lines.push_back(makeLine(letters(ragged ? 71 : 85), 72, 100 + 13.2 * 6, 11, 0, 1));
    lines.push_back(makeLine(letters(30), 72, 100 + 13.2 * 7, 11, 0, 1));
    const OdtDocument document = build({ makePage(lines) }, false);
    QCOMPARE(int(document.bodyParagraphs.size()), paragraphs);
}

void TestOdtLayoutBuild::rightToLeftParagraphs_data()
{
    // Paragraphs of lines of `letter` that begin on the right: a first line
    // indented on the right, two full lines and a last line short on the left.
    QTest::addColumn<QChar>("letter");
    QTest::addColumn<int>("count");        // of such paragraphs
    QTest::addColumn<bool>("rightToLeft");
    QTest::addColumn<double>("textIndent");

    const QChar shin(0x05E9);
    const QChar beh(0x0628);
    QTest::newRow("Hebrew paragraph") << shin << 1 << true << 22.0;
    QTest::newRow("Arabic paragraph") << beh << 1 << true << 22.0;
    QTest::newRow("two Hebrew paragraphs") << shin << 2 << true << 22.0;
}

void TestOdtLayoutBuild::rightToLeftParagraphs()
{
    QFETCH(QChar, letter);
    QFETCH(int, count);
    QFETCH(bool, rightToLeft);
    QFETCH(double, textIndent);

    // 11 pt glyphs 5.5 wide between 72 and 540.
    const int lengths[] = { 81, 85, 85, 40 };
    std::vector<OdtLayoutLine> lines;
    for (int k = 0; k < 4 * count; ++k)
    {
        const int n = lengths[k % 4];
        lines.push_back(makeLine(letters(n, letter), 540 - 5.5 * n - (k % 4 == 0 ? 22.0 : 0.0), 100 + 13.2 * k, 11, 0, 1));
    }
    const OdtDocument document = build({ makePage(lines) }, false);
    QCOMPARE(int(document.bodyParagraphs.size()), count);
    for (const OdtParagraph& paragraph : document.bodyParagraphs)
    {
        QCOMPARE(paragraph.rightToLeft, rightToLeft);
        QCOMPARE(paragraph.alignment, int(OdtParagraph::Justify));
        QCOMPARE(paragraph.marginLeft, 0.0);
        QCOMPARE(paragraph.textIndent, textIndent);
    }
}

void TestOdtLayoutBuild::codeAfterShortLine_data()
{
    QTest::addColumn<bool>("ragged");   // the other lines end at many places
    QTest::addColumn<int>("nextStyle");
    QTest::addColumn<double>("space");   // above the line under the short one, beyond the pitch
    QTest::addColumn<QStringList>("paragraphs");   // their first letters

    QTest::newRow("code set apart under justified prose") << false << 4 << 2.0 << QStringList{ "x", "\\", "y" };
    QTest::newRow("code at the pitch under justified prose") << false << 4 << 0.0 << QStringList{ "x", "y" };
    QTest::newRow("prose word under justified prose") << false << 1 << 2.0 << QStringList{ "x", "y" };
    QTest::newRow("code set apart under ragged prose") << true << 4 << 2.0 << QStringList{ "x", "y" };
}

void TestOdtLayoutBuild::codeAfterShortLine()
{
    QFETCH(bool, ragged);
    QFETCH(int, nextStyle);
    QFETCH(double, space);
    QFETCH(QStringList, paragraphs);

    // A paragraph of five lines whose last stops 25 glyphs short of the
    // edge, over a line of 45 glyphs that holds no space, then a paragraph
    // of y; space above and below the line of 45 glyphs.
    std::vector<OdtLayoutLine> lines = block({ letters(85), letters(ragged ? 78 : 85), letters(ragged ? 82 : 85), letters(ragged ? 74 : 85),
                                               letters(48) + QStringLiteral(" the file") },
                                             100, 0);
    lines.push_back(makeLine(QStringLiteral("\\documentclass[sigplan,screen,review]{acmart}"), 72, 100 + 13.2 * 5 + space, 11, 0, nextStyle));
    const std::vector<OdtLayoutLine> next =
        block({ letters(ragged ? 71 : 85, QChar('y')), letters(ragged ? 76 : 85, QChar('y')), letters(30, QChar('y')) }, 100 + 13.2 * 6 + 2.0 * space, 0);
    lines.insert(lines.end(), next.begin(), next.end());
    QCOMPARE(paragraphStarts(build({ makePage(lines) }, false)), paragraphs);
}

void TestOdtLayoutBuild::proseAfterCode_data()
{
    QTest::addColumn<int>("codeStyle");
    QTest::addColumn<double>("space");   // above the prose under the code, beyond the pitch
    QTest::addColumn<QStringList>("paragraphs");   // their first letters

    QTest::newRow("prose set apart under code") << 4 << 2.0 << QStringList{ "x", "\\", "y" };
    QTest::newRow("prose at the pitch under code") << 4 << 0.0 << QStringList{ "x", "\\" };
    QTest::newRow("prose set apart under prose") << 1 << 2.0 << QStringList{ "x", "\\" };
}

void TestOdtLayoutBuild::proseAfterCode()
{
    QFETCH(int, codeStyle);
    QFETCH(double, space);
    QFETCH(QStringList, paragraphs);

    // A paragraph of x, then a line set in by two glyphs that runs to the
    // edge, over a paragraph of y flush left.
    std::vector<OdtLayoutLine> lines = block({ letters(85), letters(85), letters(30) }, 100, 0);
    lines.push_back(makeLine(QStringLiteral("\\renewcommand{\\shortauthors}{McCartney, Lennon, Harrison, Starr and Martin, et al.}"), 83,
                             100 + 13.2 * 3 + 2.0, 11, 0, codeStyle));
    const std::vector<OdtLayoutLine> next = block({ letters(85, QChar('y')), letters(85, QChar('y')), letters(30, QChar('y')) },
                                                  100 + 13.2 * 4 + 2.0 + space, 0);
    lines.insert(lines.end(), next.begin(), next.end());
    QCOMPARE(paragraphStarts(build({ makePage(lines) }, false)), paragraphs);
}

void TestOdtLayoutBuild::numberedTitleNearTheEdge_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("titleStyle");
    QTest::addColumn<bool>("apart");   // the title a paragraph of its own

    const QString numbered = QStringLiteral("8 CCS CONCEPTS AND USER-DEFINED KEYWORDS FOR THE SEARCH OF WORKS IN ONE LIBRARY");
    QTest::newRow("numbered, in a face of its own") << numbered << 6 << true;
    QTest::newRow("numbered with a dotted number") << QStringLiteral("12.1 The Teaser Figure and Other Figures Set Across the Page of Its Two Columns") << 6 << true;
    QTest::newRow("numbered, in the text's face") << numbered << 1 << false;
    QTest::newRow("without a number") << numbered.mid(2) << 6 << false;
    QTest::newRow("a number opening a sentence") << QStringLiteral("8 Lines of the Text in a Face of Its Own Are Set Here, as Far as the Edge of the") << 6 << false;
}

void TestOdtLayoutBuild::numberedTitleNearTheEdge()
{
    QFETCH(QString, title);
    QFETCH(int, titleStyle);
    QFETCH(bool, apart);

    // A line in the same size as the text under it, ending so near the
    // edge that the text's first word would not fit after it.
    std::vector<OdtLayoutLine> lines{ makeLine(title, 72, 100, 11, 0, titleStyle) };
    const std::vector<OdtLayoutLine> text = block({ letters(85), letters(85), letters(30) }, 113.2, 0);
    lines.insert(lines.end(), text.begin(), text.end());
    const OdtDocument document = build({ makePage(lines) }, false);
    QVERIFY(!document.bodyParagraphs.empty());
    QCOMPARE(paragraphText(document.bodyParagraphs[0]) == title, apart);
}

void TestOdtLayoutBuild::entriesOfAListInABlock_data()
{
    QTest::addColumn<QStringList>("texts");   // lines of a block, the longest one reaching its edge
    QTest::addColumn<int>("paragraphs");

    // The contents of a side bar: the longest entry is followed by another.
    QTest::newRow("entries of contents") << QStringList { "Argparse Tutorial", "Concepts", "Introducing Positional arguments",
                                                          "Combining Positional and Optional arguments", "Getting a little more advanced",
                                                          "Conclusion" }
                                         << 6;
    QTest::newRow("entries ending in digits") << QStringList { "1 Introduction", "2 Combining positional and optional arguments", "3 Getting on",
                                                               "4 Conclusion" }
                                              << 4;
    // Prose: a line ends in a stop, or the block is too short to tell.
    QTest::newRow("sentence ended in the block") << QStringList { "Argparse Tutorial", "Concepts", "Introducing Positional arguments",
                                                                  "Combining Positional and Optional arguments", "Getting a little more advanced.",
                                                                  "Conclusion" }
                                                 << 5;
    QTest::newRow("three lines") << QStringList { "Concepts", "Combining Positional and Optional arguments", "Getting a little more advanced" } << 2;
    QTest::newRow("lower case after the longest line") << QStringList { "Argparse Tutorial", "Concepts", "Introducing Positional arguments",
                                                                        "Combining Positional and Optional arguments", "getting a little more advanced",
                                                                        "Conclusion" }
                                                       << 5;
}

void TestOdtLayoutBuild::entriesOfAListInABlock()
{
    QFETCH(QStringList, texts);
    QFETCH(int, paragraphs);

    // A narrow block at the top left of the page over a body of full lines.
    std::vector<OdtLayoutLine> lines = block(texts, 100, 0);
    append(lines, block(QStringList(6, letters(85)), 300, 1));
    const OdtDocument document = build({ makePage(lines) }, false);
    QCOMPARE(int(document.bodyParagraphs.size()), paragraphs + 1);
}

void TestOdtLayoutBuild::linesSetWithWideSpacing_data()
{
    QTest::addColumn<double>("pitch");
    QTest::addColumn<QString>("firstEnd");   // last glyph of the first line
    QTest::addColumn<int>("paragraphs");

    // A word processor's double spacing, each line a block of its own.
    QTest::newRow("double spacing") << 26.0 << "x" << 1;
    QTest::newRow("full line ending in a stop") << 26.0 << "." << 2;
    QTest::newRow("lines farther apart") << 30.0 << "x" << 4;
    // A display of 60 glyphs and its number at the right edge, set apart.
    QTest::newRow("display with its number") << 26.0 << "(1)" << 2;
}

void TestOdtLayoutBuild::linesSetWithWideSpacing()
{
    QFETCH(double, pitch);
    QFETCH(QString, firstEnd);
    QFETCH(int, paragraphs);

    // Three full lines and a short one, 11 pt, `pitch` apart.
    std::vector<OdtLayoutLine> lines;
    const QStringList texts{ firstEnd.size() > 1 ? letters(60) : letters(84) + firstEnd, letters(85), letters(85), letters(30) };
    for (qsizetype i = 0; i < texts.size(); ++i)
    {
        lines.push_back(makeLine(texts[i], 72, 100 + pitch * double(i), 11, int(i), 1));
    }
    if (firstEnd.size() > 1)
    {
        const OdtLayoutLine number = makeLine(firstEnd, 72 + 82 * 5.5, 100, 11, 0, 1);
        lines.front().characters.insert(lines.front().characters.end(), number.characters.begin(), number.characters.end());
    }
    const OdtDocument document = build({ makePage(lines) }, false);
    QCOMPARE(int(document.bodyParagraphs.size()), paragraphs);
}

void TestOdtLayoutBuild::pagesSetWithWideSpacing_data()
{
    QTest::addColumn<double>("pitch");   // of the second page's lines
    QTest::addColumn<int>("glyphs");     // of the second page's longer lines
    QTest::addColumn<bool>("sentences");   // each of the second page's lines a sentence of its own
    QTest::addColumn<int>("paragraphs");   // of the second page

    QTest::newRow("single spacing") << 13.2 << 85 << false << 2;
    // A thesis whose single-spaced first page sets the document's pitch.
    QTest::newRow("one and a half spacing") << 19.8 << 85 << false << 2;
    QTest::newRow("double spacing") << 26.4 << 85 << false << 2;
    // Entries spaced out, none reaching the measure's right edge.
    QTest::newRow("entries of a list") << 19.8 << 75 << false << 6;
    // Paragraphs of one full line each, set apart by the space between
    // paragraphs: no line goes on with a sentence at the wider pitch.
    QTest::newRow("paragraphs of one line") << 19.8 << 85 << true << 6;
}

void TestOdtLayoutBuild::pagesSetWithWideSpacing()
{
    QFETCH(double, pitch);
    QFETCH(int, glyphs);
    QFETCH(bool, sentences);
    QFETCH(int, paragraphs);

    // The first page in 11 pt single spacing, 13.2 pt: three full lines,
    // then, 19.8 pt lower, two lines of the next paragraph.
    std::vector<OdtLayoutLine> first = block({ letters(85), letters(85), letters(85) }, 100, 0);
    append(first, block({ letters(85), letters(30) }, 100 + 2 * 13.2 + 19.8, 0));
    // The second page: two paragraphs of one block, the second's first line
    // indented, all lines `pitch` apart.
    std::vector<OdtLayoutLine> second = block({ letters(glyphs), letters(glyphs), letters(30) }, 100, 0, 11.0, pitch);
    second.push_back(makeLine(letters(glyphs - 3), 90, 100 + 3 * pitch, 11, 0, 1));
    append(second, block({ letters(glyphs), letters(30) }, 100 + 4 * pitch, 0, 11.0, pitch));
    for (OdtLayoutLine& line : second)
    {
        if (sentences)
        {
            line.characters.front().character = QChar('X');
            line.characters.back().character = QChar('.');
        }
    }
    const OdtDocument document = build({ makePage(first, 1), makePage(second, 2) }, false);
    const auto secondPage = std::find_if(document.bodyParagraphs.begin(), document.bodyParagraphs.end(),
                                         [](const OdtParagraph& paragraph) { return paragraph.pageBreakBefore; });
    // The first page's gap stays a paragraph's end, whatever the second's pitch.
    QCOMPARE(int(secondPage - document.bodyParagraphs.begin()), 2);
    QCOMPARE(int(document.bodyParagraphs.end() - secondPage), paragraphs);
}

void TestOdtLayoutBuild::piecesOfOneLine_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<double>("leftSize");
    QTest::addColumn<QString>("right");
    QTest::addColumn<double>("rightX");
    QTest::addColumn<double>("rightSize");
    QTest::addColumn<int>("rightStyle");
    QTest::addColumn<int>("rightBlock");   // the left pieces are of block 1
    QTest::addColumn<double>("shift");     // of the right pieces' baseline
    QTest::addColumn<double>("accentSize");   // of the right pieces' last glyph, set 2.6 pt lower; 0 for none
    QTest::addColumn<bool>("joined");

    // Numbers of a listing in 6 pt beside its code in 8 pt.
    QTest::newRow("line number beside code") << "93" << 6.0 << "{" << 112.0 << 8.0 << 4 << 2 << 0.0 << 0.0 << true;
    QTest::newRow("line number beside code set in deeply") << "93" << 6.0 << "{" << 162.0 << 8.0 << 4 << 2 << 0.0 << 0.0 << true;
    QTest::newRow("number beside a display") << "93" << 6.0 << "{" << 112.0 << 8.0 << 1 << 2 << 0.0 << 0.0 << false;
    // Rows of a font table: a label and a glyph in 11 pt, then codes in 6 pt.
    QTest::newRow("row cut where the size changes") << "r01x 8" << 11.0 << "9 10 11" << 160.0 << 6.0 << 1 << 1 << 0.0 << 0.0 << true;
    QTest::newRow("raised cells") << "r01x 8" << 11.0 << "9 10 11" << 160.0 << 6.0 << 1 << 1 << 2.0 << 0.0 << false;
    QTest::newRow("cells of another block") << "r01x 8" << 11.0 << "9 10 11" << 160.0 << 6.0 << 1 << 2 << 0.0 << 0.0 << false;
    // A cell of a table whose letter stands on the row's baseline, its comma
    // below set smaller and lower.
    QTest::newRow("cell with an accent below") << "cb k" << 10.0 << "k," << 160.0 << 10.0 << 1 << 1 << 0.0 << 7.0 << true;
    QTest::newRow("lowered cell with an accent below") << "cb k" << 10.0 << "k," << 160.0 << 10.0 << 1 << 1 << 1.3 << 7.0 << false;
}

void TestOdtLayoutBuild::piecesOfOneLine()
{
    QFETCH(QString, left);
    QFETCH(double, leftSize);
    QFETCH(QString, right);
    QFETCH(double, rightX);
    QFETCH(double, rightSize);
    QFETCH(int, rightStyle);
    QFETCH(int, rightBlock);
    QFETCH(double, shift);
    QFETCH(double, accentSize);
    QFETCH(bool, joined);

    // Three rows, each given by the text layout as two lines on one baseline.
    std::vector<OdtLayoutLine> lines = block({ letters(85), letters(85), letters(30) }, 100, 0);
    for (int i = 0; i < 3; ++i)
    {
        lines.push_back(makeLine(left, 72, 160 + 14.4 * i, leftSize, 1, 1));
        lines.push_back(makeLine(right, rightX, 160 + 14.4 * i + shift, rightSize, rightBlock, rightStyle));
        if (accentSize > 0.0)
        {
            lines.back().characters.back().fontSize = accentSize;
            lines.back().characters.back().baseline += 2.6;
        }
    }
    const QString text = paragraphTexts(build({ makePage(lines) }, false)).join(QChar('|'));
    QVERIFY2(text.contains(left + QChar('\t') + right) == joined, qPrintable(text));
}

void TestOdtLayoutBuild::stackedScripts_data()
{
    QTest::addColumn<double>("gap");          // between a symbol and its scripts
    QTest::addColumn<double>("upperRaise");   // of the upper script, over the symbol's baseline
    QTest::addColumn<double>("upperShift");   // of the upper script's left edge, from the lower one's
    QTest::addColumn<double>("scriptSize");
    QTest::addColumn<bool>("joined");

    QTest::newRow("superscripts over subscripts") << 0.0 << 4.1 << 0.0 << 7.0 << true;
    QTest::newRow("superscripts after an italic correction") << 1.0 << 4.1 << 1.0 << 7.0 << true;
    QTest::newRow("blocks apart from the symbol") << 6.0 << 4.1 << 0.0 << 7.0 << false;
    QTest::newRow("upper line not raised") << 0.0 << 0.0 << 0.0 << 7.0 << false;
    QTest::newRow("lines of the symbol's size") << 0.0 << 4.1 << 0.0 << 10.0 << false;
    QTest::newRow("lines not starting together") << 0.0 << 4.1 << 12.0 << 7.0 << false;
}

void TestOdtLayoutBuild::stackedScripts()
{
    QFETCH(double, gap);
    QFETCH(double, upperRaise);
    QFETCH(double, upperShift);
    QFETCH(double, scriptSize);
    QFETCH(bool, joined);

    // Prose in 10 pt above a displayed row "x^b_a x^{sup}_{sub} x^{up}_{down}"
    // as the text layout gives it: the first symbol a block of its own, then
    // a block per stack, the lower line holding the subscript and the next symbol.
    std::vector<OdtLayoutLine> lines = block({ letters(85), letters(85), letters(40) }, 100, 0, 10.0, 12.0);
    const double baseline = 180.0;
    int number = 1;
    double x = 150.0;
    lines.push_back(makeLine(QStringLiteral("x"), x, baseline, 10.0, number++, 1));
    x = lines.back().right() + gap;
    for (const auto& [upper, lower] : { std::pair(QStringLiteral("b"), QStringLiteral("a")), std::pair(QStringLiteral("sup"), QStringLiteral("sub")),
                                        std::pair(QStringLiteral("up"), QStringLiteral("down")) })
    {
        lines.push_back(makeLine(upper, x + upperShift, baseline - upperRaise, scriptSize, number, 1));
        OdtLayoutLine below = makeLine(lower, x, baseline + 2.5, scriptSize, number++, 1);
        const bool last = upper == QStringLiteral("up");
        if (!last)
        {
            const OdtLayoutLine symbol = makeLine(QStringLiteral(" x"), below.right(), baseline, 10.0, 0, 1);
            below.characters.insert(below.characters.end(), symbol.characters.begin(), symbol.characters.end());
        }
        x = std::max(below.right(), lines.back().right()) + (last ? 0.0 : gap);
        lines.push_back(below);
    }
    append(lines, block({ letters(85), letters(30) }, 210, number, 10.0, 12.0));

    const QStringList texts = paragraphTexts(build({ makePage(lines) }, false));
    const auto row = std::find_if(texts.begin(), texts.end(),
                                  [](QString text) { return text.remove(QChar(' ')) == QStringLiteral("xbaxsupsubxupdown"); });
    QVERIFY2((row != texts.end()) == joined, qPrintable(texts.join(QChar('|'))));
    if (joined)
    {
        // A superscript, then the subscript under it.
        QVERIFY2(row->contains(QStringLiteral("b a")) && row->contains(QStringLiteral("sup sub")) && row->endsWith(QStringLiteral("up down")),
                 qPrintable(*row));
    }
}

void TestOdtLayoutBuild::scriptsBesideSymbols_data()
{
    QTest::addColumn<bool>("oneBlock");      // the pieces in one block, else each in one of its own
    QTest::addColumn<double>("gap");         // before each piece
    QTest::addColumn<double>("scriptSize");
    QTest::addColumn<double>("raise");       // of the scripts, over the symbols' baseline
    QTest::addColumn<bool>("joined");

    QTest::newRow("superscripts in the block of their symbols") << true << 0.0 << 8.0 << 4.5 << true;
    QTest::newRow("superscripts in blocks of their own") << false << 0.0 << 8.0 << 4.5 << true;
    QTest::newRow("superscripts kerned into their symbols") << false << -0.6 << 8.0 << 4.5 << true;
    QTest::newRow("subscripts") << true << 0.0 << 8.0 << -2.5 << true;
    QTest::newRow("pieces further apart than a space of a formula") << true << 6.0 << 8.0 << 4.5 << false;
    QTest::newRow("specks of text in a picture") << false << 0.0 << 1.0 << 4.5 << false;
    QTest::newRow("raised pieces of the symbols' size") << true << 0.0 << 11.0 << 4.5 << false;
    QTest::newRow("pieces a line above") << true << 0.0 << 8.0 << 9.0 << false;
}

void TestOdtLayoutBuild::scriptsBesideSymbols()
{
    QFETCH(bool, oneBlock);
    QFETCH(double, gap);
    QFETCH(double, scriptSize);
    QFETCH(double, raise);
    QFETCH(bool, joined);

    // A displayed "R^{-a}(1 - e^{-R})" between lines of prose in 11 pt, each
    // symbol and each script given by the text layout as a line of its own.
    std::vector<OdtLayoutLine> lines = block({ letters(85), letters(85), letters(40) }, 100, 0);
    int number = 1;
    double x = 200.0;
    for (const QString& piece : { QStringLiteral("R"), QStringLiteral("\u2212a"), QStringLiteral("(1 \u2212 e"), QStringLiteral("\u2212R"), QStringLiteral(")") })
    {
        const bool script = piece.startsWith(QChar(0x2212));
        lines.push_back(makeLine(piece, x, script ? 180.0 - raise : 180.0, script ? scriptSize : 11.0, oneBlock ? 1 : number++, 1));
        x = lines.back().right() + gap;
    }
    append(lines, block({ letters(85), letters(30) }, 210, 10));

    const QStringList texts = paragraphTexts(build({ makePage(lines) }, false));
    QVERIFY2(texts.contains(QStringLiteral("R\u2212a(1 \u2212 e\u2212R)")) == joined, qPrintable(texts.join(QChar('|'))));
}

void TestOdtLayoutBuild::symbolsEndingInScripts_data()
{
    QTest::addColumn<double>("gap");   // after the symbol's script
    QTest::addColumn<bool>("raised");  // the script set smaller and raised, else smaller on the symbol's baseline
    QTest::addColumn<bool>("subscript");   // a block of a subscript under it
    QTest::addColumn<bool>("joined");

    QTest::newRow("symbol with its superscript, then a space of a relation") << 3.8 << true << false << true;
    QTest::newRow("symbol with a superscript over a subscript") << 3.8 << true << true << true;
    QTest::newRow("symbol with its superscript, then a wider gap") << 6.0 << true << false << false;
    QTest::newRow("smaller figure on the baseline") << 3.8 << false << false << false;
    QTest::newRow("smaller figures on and under the baseline") << 3.8 << false << true << false;
}

void TestOdtLayoutBuild::symbolsEndingInScripts()
{
    QFETCH(double, gap);
    QFETCH(bool, raised);
    QFETCH(bool, subscript);
    QFETCH(bool, joined);

    // A displayed "E^2 = (pc)" or "E^2_0 = (pc)": the text layout gives "E"
    // with its raised "2" a block of its own, whose glyphs are half of the
    // symbol's size and half of the script's, the "0" under the "2" another,
    // and the rest of the row another.
    std::vector<OdtLayoutLine> lines = block({ letters(85), letters(85), letters(40) }, 100, 0);
    OdtLayoutLine symbol = makeLine(QStringLiteral("E"), 250, 180, 11, 1, 1);
    const OdtLayoutLine script = makeLine(QStringLiteral("2"), symbol.right(), raised ? 176 : 180, 7.7, 1, 1);
    symbol.characters.insert(symbol.characters.end(), script.characters.begin(), script.characters.end());
    lines.push_back(symbol);
    if (subscript)
    {
        lines.push_back(makeLine(QStringLiteral("0"), script.characters.front().left, 182.5, 7.7, 3, 1));
    }
    lines.push_back(makeLine(QStringLiteral("= (pc)"), symbol.right() + gap, 180, 11, 2, 1));
    append(lines, block({ letters(85), letters(30) }, 210, 10));

    const QStringList texts = paragraphTexts(build({ makePage(lines) }, false));
    const QString row = subscript ? QStringLiteral("E2 0 = (pc)") : QStringLiteral("E2 = (pc)");
    QVERIFY2(texts.contains(row) == joined, qPrintable(texts.join(QChar('|'))));
}

void TestOdtLayoutBuild::piecesOfADisplayedRow_data()
{
    QTest::addColumn<QString>("row");        // how the display is set
    QTest::addColumn<QString>("expected");   // the paragraph that holds its first piece

    QTest::newRow("sum with its limit and a fraction") << "sum" << QStringLiteral("E = \u2211 l E0 2l + 1 l + 1 (M + N)");
    QTest::newRow("number in the line under the row") << "number" << QStringLiteral("E = \u2211 l E0 2l + 1 l + 1 (M + N) (5)");
    QTest::newRow("number alone under a display") << "lone number" << QStringLiteral("(5)");
    QTest::newRow("numerator over the row's axis") << "axis" << QStringLiteral("H = ie m E \u00B7 p");
    QTest::newRow("lines of code") << "code" << QStringLiteral("\u21D2 {");
    QTest::newRow("pieces without a sign of mathematics") << "letters" << QStringLiteral("E");
    QTest::newRow("formula cut into pieces in running text") << "inline" << QStringLiteral("Z/pkZ via ") + letters(85, QChar('r')) + QStringLiteral(" rrr");
    QTest::newRow("words of running text beside a piece") << "prose" << QStringLiteral("E =");
    QTest::newRow("next row of an alignment under it") << "rows" << QStringLiteral("x = a + b");
    QTest::newRow("big brace on a raised baseline") << "brace" << QStringLiteral("{ abc\u03B1\u03B2 } .");
    QTest::newRow("big brace hanging from a high baseline") << "high brace" << QStringLiteral("{ abc\u03B1\u03B2 } .");
    QTest::newRow("limit under its operator") << "limit" << QStringLiteral("lim n\u2192\u221E x = 0");
    QTest::newRow("fraction in a big parenthesis") << "parenthesis" << QStringLiteral("( a + b c ) = x");
    QTest::newRow("sum under a one-line paragraph") << "sum under" << QStringLiteral("\u2211\u221E i=0 x = 1");
    QTest::newRow("stop and number beside a row hanging above and below") << "beside" << QStringLiteral("( a + b c ) , (1)");
    QTest::newRow("label of the next item beside a row") << "label" << QStringLiteral("(D)");
    QTest::newRow("display under the stop and number of another") << "after number" << QStringLiteral("{ abc\u2211\u03B1 } . (2)");
    QTest::newRow("denominator under a numerator of pieces") << "fraction" << QStringLiteral("{ x12ab 1 \u2211a b A2 } . (2)");
    QTest::newRow("numerator painted after the prose below") << "late numerator" << QStringLiteral("{ x12ab 1 \u2211a b A2 } . (2)");
    QTest::newRow("number painted after the prose below") << "late number" << QStringLiteral("{ x12ab 1 \u2211a b A2 } . (2)");
    QTest::newRow("table row under the cells of two rows") << "cells" << QStringLiteral("B 550 600");
    QTest::newRow("head under a wide piece of a row") << "head under" << QStringLiteral("g+g+ \u2192 g+g+g+g+ . . . , q+q+ \u2192 q + g+g+ . . . .");
}

void TestOdtLayoutBuild::piecesOfADisplayedRow()
{
    QFETCH(QString, row);
    QFETCH(QString, expected);

    // Prose in 10 pt above and below a display that the text layout gives
    // in pieces, a block each, on baselines of their own around 150.
    std::vector<OdtLayoutLine> lines = block({ letters(85, QChar('q')), letters(85, QChar('q')), letters(40, QChar('q')) }, 100, 0, 10.0, 12.0);
    int number = 1;
    auto piece = [&](const QString& text, double x, double baseline, double size = 10.0, bool newBlock = true)
    {
        lines.push_back(makeLine(text, x, baseline, size, newBlock ? ++number : number, 1));
    };
    double after = 180.0;
    std::vector<OdtLayoutLine> late;   // painted after all the rest
    if (row == QLatin1String("sum") || row == QLatin1String("number"))
    {
        piece(QStringLiteral("E ="), 200, 150);
        piece(QStringLiteral("\u2211"), 218, 138.5);
        piece(QStringLiteral("l"), 219, 160, 7.0);
        piece(QStringLiteral("E0"), 226, 148.5);
        piece(QStringLiteral("2l + 1"), 238, 142);
        piece(QStringLiteral("l + 1"), 240, 155.6, 10.0, false);
        piece(QStringLiteral("(M + N)"), 272, 148.5);
        if (row == QLatin1String("number"))
        {
            // Too wide for its number beside it: the number goes under the
            // row's end, in the block of the prose that follows.
            piece(QStringLiteral("(5)"), 482, 173.5);
            piece(letters(85), 72, 185.5, 10.0, false);
            after = 197.5;
        }
    }
    else if (row == QLatin1String("lone number"))
    {
        // The display's number under its end, in the block of the prose
        // that follows, a row without signs before it.
        piece(QStringLiteral("abc"), 240, 150);
        piece(QStringLiteral("(5)"), 482, 162);
        piece(letters(85), 72, 174, 10.0, false);
        after = 186.0;
    }
    else if (row == QLatin1String("axis"))
    {
        piece(QStringLiteral("H ="), 230, 150);
        piece(QStringLiteral("ie"), 252, 142);
        piece(QStringLiteral("m E \u00B7 p"), 248, 150, 10.0, false);
    }
    else if (row == QLatin1String("code"))
    {
        // The result of an example in a typewriter face, an arrow before it.
        piece(QStringLiteral("\u21D2 {"), 100, 150);
        lines.back().characters.back().styleIndex = 4;
        piece(QStringLiteral("[1,1] = abc"), 120, 162);
        for (OdtLayoutCharacter& character : lines.back().characters)
        {
            character.styleIndex = 4;
        }
    }
    else if (row == QLatin1String("inline"))
    {
        // A limit set in running text: the arrow under the end of the
        // prose's line a block of its own, the rest of the line and the
        // paragraph's next lines another.
        lines.pop_back();
        lines.push_back(makeLine(letters(76, QChar('q')), 72, 124, 10.0, 0, 1));
        piece(QStringLiteral("\u2190\u2212"), 435, 130.5);
        piece(QStringLiteral("Z/pkZ via"), 452, 124);
        piece(letters(85, QChar('r')), 72, 136, 10.0, false);
        piece(QStringLiteral("rrr"), 72, 148, 10.0, false);
    }
    else if (row == QLatin1String("letters"))
    {
        piece(QStringLiteral("E"), 200, 150);
        piece(QStringLiteral("x"), 210, 140);
        piece(QStringLiteral("y"), 220, 158);
    }
    else if (row == QLatin1String("brace") || row == QLatin1String("high brace"))
    {
        // A big brace around terms without a sign of mathematics, the
        // braces' baseline raised above the terms'.
        const double raised = row == QLatin1String("brace") ? 141 : 136;
        piece(QStringLiteral("{"), 200, raised);
        piece(QStringLiteral("abc\u03B1\u03B2"), 208, 150);
        piece(QStringLiteral("} ."), 250, raised);
    }
    else if (row == QLatin1String("parenthesis") || row == QLatin1String("beside"))
    {
        // The parenthesis hangs from a baseline above the numerator's.
        piece(QStringLiteral("("), 200, 141);
        piece(QStringLiteral("a + b"), 209, 146);
        piece(QStringLiteral("c"), 215, 157);
        piece(QStringLiteral(")"), 236, 141);
        if (row == QLatin1String("beside"))
        {
            // The stop and the number at the right on the row's axis,
            // between the parenthesis' baseline and the denominator's.
            piece(QStringLiteral(", (1)"), 470, 150);
        }
        else
        {
            piece(QStringLiteral("= x"), 242, 150);
        }
    }
    else if (row == QLatin1String("label"))
    {
        // Choices set in a row, each a matrix after its label: the next
        // label stands on the axis right of a matrix but far in from the
        // column's right edge.
        piece(QStringLiteral("a + b"), 200, 145);
        piece(QStringLiteral("c + d"), 200, 157);
        piece(QStringLiteral("(D)"), 330, 151);
        piece(QStringLiteral("e + f"), 350, 145);
    }
    else if (row == QLatin1String("after number"))
    {
        // A display without a sign of mathematics, its stop and number
        // apart at the right; the next display's big brace hangs under them,
        // in their block.
        piece(QStringLiteral("["), 150, 136);
        piece(QStringLiteral("abc\u03B1\u03B2"), 158, 143);
        piece(QStringLiteral("]"), 200, 136);
        piece(QStringLiteral(", (1)"), 470, 143);
        piece(QStringLiteral("{"), 150, 156, 10.0, false);
        piece(QStringLiteral("abc\u2211\u03B1"), 158, 163);
        piece(QStringLiteral("}"), 200, 156);
        piece(QStringLiteral(". (2)"), 470, 163);
        after = 174.0;
    }
    else if (row == QLatin1String("fraction") || row.startsWith(QLatin1String("late")))
    {
        // A fraction in big braces, its numerator a figure and a sum with
        // its limits, its denominator under the sum; the figure, or the
        // number under the row's end, painted after all the prose below.
        piece(QStringLiteral("{"), 180, 144.5);
        piece(QStringLiteral("x12ab"), 186, 158.6);
        (row == QLatin1String("late numerator") ? late : lines).push_back(makeLine(QStringLiteral("1"), 213, 151.7, 10.0, ++number, 1));
        // The sum's limit under its sign, the denominator under the sign
        // alone, all three in one block.
        lines.push_back(makeLine(QStringLiteral("\u2211a"), 219, 146.7, 7.0, ++number, 1, 7.0));
        piece(QStringLiteral("b"), 229, 154.7, 7.0, false);
        piece(QStringLiteral("A2"), 216, 165.4, 7.0, false);
        piece(QStringLiteral("}"), 234, 144.5);
        if (row == QLatin1String("late number"))
        {
            piece(QStringLiteral("."), 240, 158.6, 10.0, false);
            late.push_back(makeLine(QStringLiteral("(2)"), 482, 176.4, 10.0, 90, 1));
            after = 200.0;
        }
        else
        {
            piece(QStringLiteral(". (2)"), 472, 158.6, 10.0, false);
            after = 185.0;
        }
    }
    else if (row == QLatin1String("cells"))
    {
        // A table in lines of its own: the end of a row, the next row's
        // first cell, and that row's end under the first.
        piece(QStringLiteral("NU 350 < eps"), 166, 150);
        piece(QStringLiteral("3 suprimento"), 95, 161, 10.0, false);
        piece(QStringLiteral("B 550 600"), 166, 172, 10.0, false);
        after = 195.0;
    }
    else if (row == QLatin1String("head under"))
    {
        // A head in 9 pt under the row's middle piece, further below it
        // than any part of a fraction.
        piece(QStringLiteral("g+g+ \u2192 g"), 100, 150);
        piece(QStringLiteral("+"), 139, 146, 7.0);
        piece(QStringLiteral("g+g+g+ . . . , q+q+ \u2192 q"), 143, 150, 10.0, false);
        piece(QStringLiteral("+"), 256, 146, 7.0);
        piece(QStringLiteral("g+g+ . . . ."), 260, 150, 10.0, false);
        piece(QStringLiteral("A. Multiline equations"), 150, 183.6, 9.0);
        after = 200.0;
    }
    else if (row == QLatin1String("sum under"))
    {
        // A paragraph of one line, the sum in its block under it.
        piece(letters(40, QChar('s')), 72, 136);
        piece(QStringLiteral("\u2211\u221E"), 160, 150, 10.0, false);
        piece(QStringLiteral("i=0"), 161, 160, 7.0);
        piece(QStringLiteral("x = 1"), 178, 150);
    }
    else if (row == QLatin1String("limit"))
    {
        piece(QStringLiteral("lim"), 200, 150);
        piece(QStringLiteral("n\u2192\u221E"), 199, 156, 7.0);
        piece(QStringLiteral("x = 0"), 218, 150);
    }
    else if (row == QLatin1String("prose"))
    {
        piece(QStringLiteral("E ="), 200, 150);
        piece(QStringLiteral("where the sum runs"), 220, 145);
    }
    else
    {
        piece(QStringLiteral("x = a + b"), 250, 145);
        piece(QStringLiteral("y = c"), 255, 159);
    }
    append(lines, block({ letters(85), letters(30) }, after, ++number, 10.0, 12.0));
    append(lines, std::move(late));

    const QStringList texts = paragraphTexts(build({ makePage(lines) }, false));
    const QString first = expected.section(QChar(' '), 0, 0);
    const auto found = std::find_if(texts.begin(), texts.end(), [&first](const QString& text) { return text.startsWith(first); });
    QVERIFY2(found != texts.end() && *found == expected, qPrintable(texts.join(QChar('|'))));
    // The prose after the display is a paragraph of its own.
    QVERIFY2(texts.back() == (QStringList{ letters(85), letters(30) }.join(QChar(' '))) ||
                 (row.endsWith(QLatin1String("number")) && texts.back().startsWith(letters(85))),
             qPrintable(texts.join(QChar('|'))));
}

void TestOdtLayoutBuild::linesGoingOnUnderScripts_data()
{
    QTest::addColumn<double>("firstShift");    // of the script ending the first piece, from the baseline
    QTest::addColumn<double>("secondShift");   // of the script opening the second piece
    QTest::addColumn<double>("back");          // how far the second begins left of the first script's right
    QTest::addColumn<bool>("joined");

    // "volume r_0^3/3 ...": the subscript moved back under the superscript.
    QTest::newRow("subscript under a superscript") << -3.5 << 1.5 << 3.85 << true;
    QTest::newRow("subscript set back under half of it") << -3.5 << 1.5 << 2.0 << true;
    // The figures of a fraction set in the line, its denominator under its numerator.
    QTest::newRow("denominator under a numerator") << -3.9 << 3.4 << 3.85 << true;
    QTest::newRow("piece set back past the scripts") << -3.5 << 1.5 << 12.0 << false;
    QTest::newRow("scripts on one level") << -3.5 << -3.5 << 3.85 << false;
}

void TestOdtLayoutBuild::linesGoingOnUnderScripts()
{
    QFETCH(double, firstShift);
    QFETCH(double, secondShift);
    QFETCH(double, back);
    QFETCH(bool, joined);

    // A paragraph of one block whose second line the text layout gives in two
    // pieces on one baseline, cut at a script set back under the one before.
    std::vector<OdtLayoutLine> lines{ makeLine(letters(85), 72, 100, 11, 0, 1) };
    OdtLayoutLine first = makeLine(QStringLiteral("volume xr"), 72, 113.2, 11, 0, 1);
    OdtLayoutLine script = makeLine(QStringLiteral("3"), 121.5, 113.2 + firstShift, 7.7, 0, 1);
    first.characters.push_back(script.characters.front());
    const double scriptRight = script.characters.front().right;
    OdtLayoutLine second = makeLine(QStringLiteral("0"), scriptRight - back, 113.2 + secondShift, 7.7, 0, 1);
    const OdtLayoutLine rest = makeLine(QStringLiteral("/3 ") + letters(70), scriptRight - back + 3.85, 113.2, 11, 0, 1);
    second.characters.insert(second.characters.end(), rest.characters.begin(), rest.characters.end());
    lines.push_back(first);
    lines.push_back(second);
    lines.push_back(makeLine(letters(30), 72, 126.4, 11, 0, 1));
    const QStringList texts = paragraphTexts(build({ makePage(lines) }, false));
    QVERIFY2((texts.size() == 1 && texts.front().contains(QStringLiteral("xr30/3 x"))) == joined, qPrintable(texts.join(QChar('|'))));
}

void TestOdtLayoutBuild::firstLinesLeftInTheBlockAbove_data()
{
    QTest::addColumn<double>("firstSize");    // of the line that ends the block of the text
    QTest::addColumn<double>("restSize");     // of the lines of the next block
    QTest::addColumn<double>("restLeft");
    QTest::addColumn<bool>("joined");
    QTest::addColumn<bool>("alone");          // the note's first line stands in a block of its own
    QTest::addColumn<bool>("mark");           // the note's mark is set smaller than its text and raised
    QTest::addColumn<bool>("notesAbove");     // notes of one line each stand over the note in its block

    // A footnote in 8 pt under text in 10 pt, its first line kept in the text's block.
    QTest::newRow("footnote opening in the text's block") << 8.0 << 8.0 << 72.0 << true << false << false << false;
    QTest::newRow("line of the text's size ending its block") << 10.0 << 10.0 << 84.0 << false << false << false << false;
    QTest::newRow("line set larger than the text") << 12.0 << 12.0 << 72.0 << false << false << false << false;
    QTest::newRow("next block in another size") << 8.0 << 6.0 << 72.0 << false << false << false << false;
    // The next of a title's centred lines, shorter, starts further right.
    QTest::newRow("next block starting further right") << 8.0 << 8.0 << 110.0 << false << false << false << false;
    // A paragraph of the text that the text layout cuts into two blocks
    // after a full line.
    QTest::newRow("text going on in the next block") << 10.0 << 10.0 << 72.0 << true << false << false << false;
    QTest::newRow("text going on in the next block set in") << 10.0 << 10.0 << 96.0 << false << false << false << false;
    // The first line of a footnote, which opens with its mark, in a block of
    // its own.
    QTest::newRow("footnote's first line alone in its block") << 8.0 << 8.0 << 72.0 << true << true << true << false;
    QTest::newRow("line alone, next block starting further right") << 8.0 << 8.0 << 110.0 << false << true << true << false;
    QTest::newRow("line alone, next block in another size") << 8.0 << 6.0 << 72.0 << false << true << true << false;
    // A full line alone in its block without a mark, as a row of a table.
    QTest::newRow("line alone without a mark") << 8.0 << 8.0 << 72.0 << false << true << false << false;
    // The first lines of all the page's footnotes in one block, the earlier
    // notes of one line each.
    QTest::newRow("footnote's first line under shorter notes") << 8.0 << 8.0 << 72.0 << true << true << true << true;
    QTest::newRow("line under shorter notes, without a mark") << 8.0 << 8.0 << 72.0 << false << true << false << true;
}

void TestOdtLayoutBuild::firstLinesLeftInTheBlockAbove()
{
    QFETCH(double, firstSize);
    QFETCH(double, restSize);
    QFETCH(double, restLeft);
    QFETCH(bool, joined);
    QFETCH(bool, alone);
    QFETCH(bool, mark);
    QFETCH(bool, notesAbove);

    // Three lines of text in 10 pt and a short one ending a paragraph, then a
    // note indented by 12 pt whose first line is in the text's block (or in
    // a block of its own, perhaps under the lines of two shorter notes).
    std::vector<OdtLayoutLine> lines;
    for (int i = 0; i < 4; ++i)
    {
        lines.push_back(makeLine(i < 3 ? letters(93) : letters(40), 72, 100 + 12.0 * i, 10, 0, 1));
    }
    for (int i = 0; notesAbove && i < 2; ++i)
    {
        const double baseline = 160 - 1.2 * firstSize * (2 - i);
        lines.push_back(makeLine(QStringLiteral("%1 ").arg(2 + i) + letters(30, QChar('s')), 84, baseline, firstSize, 2, 1, 4.0));
        lines.back().characters.front().fontSize = 0.7 * firstSize;
        lines.back().characters.front().baseline -= 0.35 * firstSize;
    }
    lines.push_back(makeLine(QStringLiteral("1 ") + letters(112, QChar('n')), 84, 160, firstSize, alone ? 2 : 0, 1, 4.0));
    lines.back().characters.front().fontSize = mark ? 0.7 * firstSize : firstSize;
    lines.back().characters.front().baseline -= mark ? 0.35 * firstSize : 0.0;
    lines.push_back(makeLine(letters(117 - int((restLeft - 72) / 4), QChar('r')), restLeft, 160 + 1.2 * restSize, restSize, 1, 1, 4.0));
    lines.push_back(makeLine(letters(40, QChar('r')), restLeft, 160 + 2.4 * restSize, restSize, 1, 1, 4.0));
    const QStringList texts = paragraphTexts(build({ makePage(lines) }, false));
    const bool oneNote = std::any_of(texts.begin(), texts.end(), [](const QString& text)
                                     { return text.startsWith(QStringLiteral("1 n")) && text.contains(QStringLiteral("n r")); });
    QVERIFY2(oneNote == joined, qPrintable(texts.join(QChar('|'))));
}

void TestOdtLayoutBuild::notesOfOneLineEach_data()
{
    QTest::addColumn<bool>("marks");      // each line opens with a mark set smaller and raised
    QTest::addColumn<int>("paragraphs");

    // Two footnotes of a line each, the second a letter longer, under the text.
    QTest::newRow("notes of a line each") << true << 2;
    // Without marks the short lines go on with each other as lines of one paragraph.
    QTest::newRow("lines without marks") << false << 1;
}

void TestOdtLayoutBuild::notesOfOneLineEach()
{
    QFETCH(bool, marks);
    QFETCH(int, paragraphs);

    std::vector<OdtLayoutLine> lines;
    for (int i = 0; i < 4; ++i)
    {
        lines.push_back(makeLine(i < 3 ? letters(93) : letters(40), 72, 100 + 12.0 * i, 10, 0, 1));
    }
    lines.push_back(makeLine(QStringLiteral("1long form"), 84, 700, 8, 1, 1, 4.0));
    lines.push_back(makeLine(QStringLiteral("2long forms"), 84, 710, 8, 1, 1, 4.0));
    if (marks)
    {
        for (size_t l = lines.size() - 2; l < lines.size(); ++l)
        {
            lines[l].characters.front().fontSize = 5.6;
            lines[l].characters.front().baseline -= 3.0;
        }
    }
    const QStringList texts = paragraphTexts(build({ makePage(lines) }, false));
    QVERIFY2(texts.size() == 1 + paragraphs && texts.back().endsWith(QStringLiteral("long forms")), qPrintable(texts.join(QChar('|'))));
}

namespace
{

// Three lines of text in 10 pt at x 72 and a short one ending its
// paragraph, in block 0, over the notes of a test.
std::vector<OdtLayoutLine> textOverNotes()
{
    std::vector<OdtLayoutLine> lines;
    for (int i = 0; i < 4; ++i)
    {
        lines.push_back(makeLine(i < 3 ? letters(93) : letters(40), 72, 100 + 12.0 * i, 10, 0, 1));
    }
    return lines;
}

// The line with its first markLength glyphs set as a note's mark, smaller
// and raised, or left as they are.
OdtLayoutLine withMark(OdtLayoutLine line, qsizetype markLength, bool raised)
{
    const double size = line.characters.front().fontSize;
    for (qsizetype i = 0; raised && i < markLength; ++i)
    {
        line.characters[size_t(i)].fontSize = 0.7 * size;
        line.characters[size_t(i)].baseline -= 0.35 * size;
    }
    return line;
}

}

void TestOdtLayoutBuild::notesOpeningInTheBlockOfTheNoteBefore_data()
{
    QTest::addColumn<bool>("mark");        // the second note's mark is set smaller than its text and raised
    QTest::addColumn<QString>("number");   // the second note's mark
    QTest::addColumn<double>("restLeft");  // of the second note's next line, which opens a block
    QTest::addColumn<double>("restSize");
    QTest::addColumn<bool>("joined");

    // Notes in 8 pt whose marks hang left of their lines (a glyph 4 pt
    // wide): the text layout keeps the second note's first line in the
    // block of the first.
    QTest::newRow("note going on under its hanging mark") << true << QStringLiteral("2") << 77.0 << 8.0 << true;
    QTest::newRow("note going on under a wider mark") << true << QStringLiteral("12") << 81.0 << 8.0 << true;
    QTest::newRow("note going on flush with its mark") << true << QStringLiteral("2") << 72.0 << 8.0 << true;
    QTest::newRow("line without a raised mark") << false << QStringLiteral("2") << 77.0 << 8.0 << false;
    QTest::newRow("next block set in further") << true << QStringLiteral("2") << 96.0 << 8.0 << false;
    QTest::newRow("next block in another size") << true << QStringLiteral("2") << 77.0 << 10.0 << false;
}

void TestOdtLayoutBuild::notesOpeningInTheBlockOfTheNoteBefore()
{
    QFETCH(bool, mark);
    QFETCH(QString, number);
    QFETCH(double, restLeft);
    QFETCH(double, restSize);
    QFETCH(bool, joined);

    // Text in 10 pt ending short, the first note (its first line in the
    // text's block, its second with the second note's first line in a block
    // of their own), and the rest of the second note in a third block.
    std::vector<OdtLayoutLine> lines = textOverNotes();
    auto addNoteLine = [&lines](const QString& text, qsizetype markLength, double baseline, double size, int block, bool raised)
    { lines.push_back(withMark(makeLine(text, 72, baseline, size, block, 1, 4.0), markLength, raised)); };
    const QString second = number + letters(117 - int(number.size()), QChar('p'));
    addNoteLine(QStringLiteral("1") + letters(116, QChar('n')), 1, 160, 8, 0, true);
    lines.push_back(makeLine(letters(40, QChar('o')), 77, 169.6, 8, 1, 1, 4.0));
    addNoteLine(second, number.size(), 179.2, 8, 1, mark);
    lines.push_back(makeLine(letters(40, QChar('q')), restLeft, 179.2 + 1.2 * restSize, restSize, 2, 1, 4.0));
    const QStringList texts = paragraphTexts(build({ makePage(lines) }, false));
    QVERIFY2(texts.contains(QStringLiteral("1") + letters(116, QChar('n')) + QChar(' ') + letters(40, QChar('o'))), qPrintable(texts.join(QChar('|'))));
    QVERIFY2(texts.contains(second + QChar(' ') + letters(40, QChar('q'))) == joined, qPrintable(texts.join(QChar('|'))));
}

void TestOdtLayoutBuild::notesFollowingInOneBlock_data()
{
    QTest::addColumn<double>("size");      // of the notes, under text in 10 pt
    QTest::addColumn<bool>("raised");      // the second note's mark
    QTest::addColumn<QString>("number");   // the second note's mark
    QTest::addColumn<int>("paragraphs");   // the notes make

    // The first note ends where its line is full; the second opens with
    // its mark at the first's left edge, a wider one set out left of it.
    QTest::newRow("notes one after the other") << 8.0 << true << QStringLiteral("2") << 2;
    QTest::newRow("note under a wider mark") << 8.0 << true << QStringLiteral("10") << 2;
    QTest::newRow("line opening on the baseline") << 8.0 << false << QStringLiteral("2") << 1;
    // A line of the text's size opening with a raised figure, such as an
    // isotope's mass, goes on with the paragraph.
    QTest::newRow("raised figures in the text's size") << 10.0 << true << QStringLiteral("2") << 1;
}

void TestOdtLayoutBuild::notesFollowingInOneBlock()
{
    QFETCH(double, size);
    QFETCH(bool, raised);
    QFETCH(QString, number);
    QFETCH(int, paragraphs);

    // Text in 10 pt ending short, then two lines set at 72 pt in a block of
    // their own, the first opening with a raised "1".
    std::vector<OdtLayoutLine> lines = textOverNotes();
    const double advance = 0.5 * size;
    const int glyphs = int(465 / advance);
    auto addNoteLine = [&](const QString& text, qsizetype markLength, double x, double baseline, bool up)
    { lines.push_back(withMark(makeLine(text, x, baseline, size, 1, 1, advance), markLength, up)); };
    addNoteLine(QStringLiteral("1") + letters(glyphs - 1, QChar('n')), 1, 72, 160, true);
    addNoteLine(number + letters(40, QChar('p')), number.size(), 72 - double(number.size() - 1) * advance, 160 + 1.2 * size, raised);
    QStringList texts = paragraphTexts(build({ makePage(lines) }, false));
    texts.removeFirst();
    QVERIFY2(int(texts.size()) == paragraphs, qPrintable(texts.join(QChar('|'))));
}

void TestOdtLayoutBuild::headRowsOfTables_data()
{
    QTest::addColumn<bool>("cells");   // the line under the one set in holds cells apart
    QTest::addColumn<int>("paragraphs");

    QTest::newRow("head row over a row of cells") << true << 2;
    QTest::newRow("first line of a paragraph") << false << 1;
}

void TestOdtLayoutBuild::headRowsOfTables()
{
    QFETCH(bool, cells);
    QFETCH(int, paragraphs);

    // A line set in by 40 pt, reaching the right edge of the one under it.
    std::vector<OdtLayoutLine> lines{ makeLine(letters(78), 112, 100, 11, 0, 1) };
    OdtLayoutLine row = makeLine(letters(cells ? 40 : 85), 72, 113.2, 11, 0, 1);
    if (cells)
    {
        const OdtLayoutLine cell = makeLine(letters(38), 331, 113.2, 11, 0, 1);
        row.characters.insert(row.characters.end(), cell.characters.begin(), cell.characters.end());
    }
    lines.push_back(row);
    lines.push_back(makeLine(letters(30), 72, 126.4, 11, 0, 1));
    const QStringList texts = paragraphTexts(build({ makePage(lines) }, false));
    // The head row alone is a paragraph of its own.
    QVERIFY2((texts.front() == letters(78)) == (paragraphs == 2), qPrintable(texts.join(QChar('|'))));
}

void TestOdtLayoutBuild::overfullLinesAndContentsEntries()
{
    // Justified text whose second line runs 22 pt out into the margin: a
    // line ending 11.5 pt before the others' edge did not end short before
    // a word of 11 pt.
    std::vector<OdtLayoutLine> lines;
    const QStringList justified{ letters(85), letters(89), letters(85), letters(85), letters(83), QStringLiteral("xx more text") };
    for (qsizetype i = 0; i < justified.size(); ++i)
    {
        lines.push_back(makeLine(justified[i], 72, 100 + 13.2 * double(i), 11, 0, 1));
    }
    // Entries of a table of contents, each ending in its page number at the
    // right edge, a sub-entry set in.
    const QStringList entries{ QStringLiteral("Introduction"), QStringLiteral("Options"), QStringLiteral("Results") };
    for (qsizetype i = 0; i < entries.size(); ++i)
    {
        OdtLayoutLine entry = makeLine(entries[i], i == 1 ? 90 : 72, 300 + 13.2 * double(i), 11, 1, 1);
        const OdtLayoutLine number = makeLine(QString::number(i + 1), 534.5, 300 + 13.2 * double(i), 11, 1, 1);
        entry.characters.insert(entry.characters.end(), number.characters.begin(), number.characters.end());
        lines.push_back(entry);
    }
    const OdtDocument document = build({ makePage(lines) }, false);
    QStringList texts;
    for (const OdtParagraph& paragraph : document.bodyParagraphs)
    {
        texts << paragraphText(paragraph).right(9);
    }
    QCOMPARE(texts, (QStringList{ "more text", "duction\t1", "Options\t2", "Results\t3" }));
}

void TestOdtLayoutBuild::noteAtTheFootPaintedFirst()
{
    // A note painted before the text but standing below it, above the folio.
    std::vector<OdtLayoutLine> lines = block({ QStringLiteral("Note ") + letters(80), letters(30) }, 700, 0, 8, 9.6);
    append(lines, block({ QStringLiteral("Body ") + letters(80), letters(85), letters(30) }, 100, 1));
    lines.push_back(makeLine(QStringLiteral("Page"), 290, 760, 10, 2, 1));
    const OdtDocument document = build({ makePage(lines) }, false);
    QStringList starts;
    for (const OdtParagraph& paragraph : document.bodyParagraphs)
    {
        starts << paragraphText(paragraph).left(4);
    }
    QCOMPARE(starts, (QStringList{ "Body", "Note", "Page" }));

    // A note beside the text stays where the page paints it.
    lines = block({ QStringLiteral("Note ") + letters(80), letters(30) }, 112, 0, 8, 9.6);
    append(lines, block({ QStringLiteral("Body ") + letters(80), letters(85), letters(30) }, 100, 1));
    starts.clear();
    for (const OdtParagraph& paragraph : build({ makePage(lines) }, false).bodyParagraphs)
    {
        starts << paragraphText(paragraph).left(4);
    }
    QCOMPARE(starts.front(), QStringLiteral("Note"));
}

void TestOdtLayoutBuild::boxPaintedLast_data()
{
    // A page of two paragraphs, "Body" from y 100 and "Next" from y 250,
    // then a listing of three lines (style 4, typewriter) that the page
    // paints last, at x 80 from the baseline given.
    QTest::addColumn<double>("baseline");
    QTest::addColumn<double>("x");
    QTest::addColumn<QStringList>("expected");   // the paragraphs' first words

    // Between the paragraphs, as an HTML renderer paints a box with a background.
    QTest::newRow("between paragraphs") << 170.0 << 80.0 << QStringList{ "Body", "code", "Next" };
    // Above all the text, as a running head painted last.
    QTest::newRow("above the text") << 40.0 << 80.0 << QStringList{ "code", "Body", "Next" };
    // Below all the text it is already where it stands.
    QTest::newRow("below the text") << 400.0 << 80.0 << QStringList{ "Body", "Next", "code" };
    // Beside the lines of a paragraph it has no band of its own.
    QTest::newRow("beside a paragraph") << 113.2 << 400.0 << QStringList{ "Body", "Next", "code" };
}

void TestOdtLayoutBuild::boxPaintedLast()
{
    QFETCH(double, baseline);
    QFETCH(double, x);
    QFETCH(QStringList, expected);

    std::vector<OdtLayoutLine> lines = block({ QStringLiteral("Body ") + letters(80), letters(85), letters(30) }, 100, 0);
    append(lines, block({ QStringLiteral("Next ") + letters(80), letters(85), letters(30) }, 250, 1));
    for (int i = 0; i < 3; ++i)
    {
        lines.push_back(makeLine(QStringLiteral("code line ") + QString::number(i), x, baseline + 12.0 * i, 10, 2, 4));
    }
    QStringList starts;
    for (const OdtParagraph& paragraph : build({ makePage(lines) }, false).bodyParagraphs)
    {
        // Each line of the listing is a paragraph of its own.
        const QString start = paragraphText(paragraph).section(QChar(' '), 0, 0);
        if (starts.isEmpty() || starts.back() != start)
        {
            starts << start;
        }
    }
    QCOMPARE(starts, expected);
}

void TestOdtLayoutBuild::titleBesideTheTextPaintedLast_data()
{
    // A page of a paragraph "Body" of ten lines from x 300 and y 100, then
    // "Next" across the page below it; a title of one line at x 72 that the
    // page paints last, as a frame of its own left of the text.
    QTest::addColumn<double>("baseline");
    QTest::addColumn<double>("size");
    QTest::addColumn<bool>("columns");           // "Body" set in two columns from x 300 and 430
    QTest::addColumn<QStringList>("expected");   // the paragraphs' first words

    QTest::newRow("large, level with the text's top") << 107.0 << 20.0 << false << QStringList{ "TITLE", "Body", "Next" };
    QTest::newRow("large, further down") << 180.0 << 20.0 << false << QStringList{ "Body", "Next", "TITLE" };
    QTest::newRow("in the text's size") << 100.0 << 11.0 << false << QStringList{ "Body", "Next", "TITLE" };
    QTest::newRow("large, beside columns") << 107.0 << 20.0 << true << QStringList{ "TITLE", "Body", "More", "Next" };
}

void TestOdtLayoutBuild::titleBesideTheTextPaintedLast()
{
    QFETCH(double, baseline);
    QFETCH(double, size);
    QFETCH(bool, columns);
    QFETCH(QStringList, expected);

    std::vector<OdtLayoutLine> lines;
    for (int i = 0; i < 10; ++i)
    {
        lines.push_back(makeLine(i == 0 ? QStringLiteral("Body ") + letters(39) : letters(i == 9 ? 20 : 44), 300, 100 + 13.2 * i, 11, 0, 1));
        if (columns)
        {
            lines.back().characters = makeLine(i == 0 ? QStringLiteral("Body ") + letters(15) : letters(i == 9 ? 10 : 20), 300, 100 + 13.2 * i, 11, 0, 1).characters;
        }
    }
    for (int i = 0; i < 10 && columns; ++i)
    {
        lines.push_back(makeLine(i == 0 ? QStringLiteral("More ") + letters(15) : letters(i == 9 ? 10 : 20), 430, 100 + 13.2 * i, 11, 3, 1));
    }
    append(lines, block({ QStringLiteral("Next ") + letters(80), letters(85), letters(85), letters(85), letters(85), letters(30) }, 260, 1));
    lines.push_back(makeLine(QStringLiteral("TITLE"), 72, baseline, size, 2, 1));
    QStringList starts;
    for (const OdtParagraph& paragraph : build({ makePage(lines) }, false).bodyParagraphs)
    {
        starts << paragraphText(paragraph).section(QChar(' '), 0, 0);
    }
    QCOMPARE(starts, expected);
}

void TestOdtLayoutBuild::labelBesideCellLinesPaintedLater_data()
{
    QTest::addColumn<double>("besideX");         // where the line beside the label starts
    QTest::addColumn<QStringList>("expected");   // the paragraphs' first words

    // A label set in the middle of its cell's height, first in the page's
    // order, then the lines of the next cell, each a block and a sentence of
    // its own, the third one beside the label: the label is read first.
    QTest::newRow("label beside its cell") << 151.0 << QStringList{ "Label", "one", "two", "three", "four" };
    // A line beside it away from the lines above it, as a scale beside a
    // picture's last row, leaves those lines their place above it.
    QTest::newRow("line beside it away from the lines above") << 420.0 << QStringList{ "one", "two", "Label", "three", "four" };
}

void TestOdtLayoutBuild::labelBesideCellLinesPaintedLater()
{
    QFETCH(double, besideX);
    QFETCH(QStringList, expected);

    std::vector<OdtLayoutLine> lines;
    lines.push_back(makeLine(QStringLiteral("Label of"), 40, 146, 11, 0, 1));
    lines.push_back(makeLine(QStringLiteral("the row"), 40, 159.2, 11, 0, 1));
    const QStringList words{ "one", "two", "three", "four" };
    for (qsizetype i = 0; i < words.size(); ++i)
    {
        const double x = i == 2 ? besideX : 151.0;
        const int length = i == 2 ? int((500 - x) / 5.5) : besideX > 151.0 ? 40 : 63;
        lines.push_back(
            makeLine(words[i] + QChar(' ') + letters(length - int(words[i].size()) - 2) + QChar('.'), x, 100 + 24.5 * double(i), 11, int(i) + 1, 1));
    }
    QStringList starts;
    for (const OdtParagraph& paragraph : build({ makePage(lines) }, false).bodyParagraphs)
    {
        starts << paragraphText(paragraph).section(QChar(' '), 0, 0);
    }
    QCOMPARE(starts, expected);
}

void TestOdtLayoutBuild::listingMarksAreNoBullets()
{
    // A comment line of a listing in a typewriter face, then a list item of
    // the prose, each a paragraph of its own.
    std::vector<OdtLayoutLine> lines = block({ letters(85), letters(85), letters(30) }, 100, 0);
    lines.push_back(makeLine(QStringLiteral("* Prints Hello World."), 80, 160, 11, 1, 4));
    lines.push_back(makeLine(QStringLiteral("* An item of the list"), 72, 200, 11, 2, 1));
    const OdtDocument document = build({ makePage(lines) }, false);
    QCOMPARE(document.bodyParagraphs.size(), size_t(3));
    QCOMPARE(document.bodyParagraphs[1].bullet, QChar(0));
    QVERIFY(paragraphText(document.bodyParagraphs[1]).startsWith(QStringLiteral("* Prints")));
    QCOMPARE(document.bodyParagraphs[2].bullet, QChar('*'));

    // A word broken at the end of a bullet line set mostly in bold goes on
    // under the bullet, in the face of its first part.
    lines = block({ letters(85), letters(85), letters(30) }, 100, 0);
    OdtLayoutLine item = makeLine(QString::fromUtf8("• ") + letters(80), 72, 160, 11, 1, 2);
    const OdtLayoutLine plain = makeLine(QStringLiteral(" Re-"), 72 + 82 * 5.5, 160, 11, 1, 1);
    item.characters.insert(item.characters.end(), plain.characters.begin(), plain.characters.end());
    lines.push_back(item);
    lines.push_back(makeLine(QStringLiteral("dundancy; Robotics."), 72, 173.2, 11, 1, 1));
    const OdtDocument broken = build({ makePage(lines) }, false);
    QCOMPARE(broken.bodyParagraphs.size(), size_t(2));
    QVERIFY(paragraphText(broken.bodyParagraphs[1]).endsWith(QStringLiteral("Redundancy; Robotics.")));
}

void TestOdtLayoutBuild::itemsRunningBackUnderTheirBullets_data()
{
    QTest::addColumn<QStringList>("below");   // lines under a full item line; "* " opens an item
    QTest::addColumn<int>("paragraphs");

    // Items whose lines run back to the text's edge, left of their bullets.
    QTest::newRow("small letter under the item") << QStringList { "submit papers in this format." } << 1;
    QTest::newRow("capital before the next item") << QStringList { "This should be used only if necessary.", "* next item" } << 2;
    QTest::newRow("two lines before the next item") << QStringList { letters(85), "very long equations.", "* next item" } << 2;
    // Text under the last item, with no item after it, is a paragraph of its own.
    QTest::newRow("capital under the last item") << QStringList { "Some of these options are deprecated." } << 2;
}

void TestOdtLayoutBuild::itemsRunningBackUnderTheirBullets()
{
    QFETCH(QStringList, below);
    QFETCH(int, paragraphs);

    // The bullet at 82, 10 pt right of the text's edge; the item's first line fills the measure.
    std::vector<OdtLayoutLine> lines{ makeLine((QString(QChar(0x2022)) + QChar(' ')) + letters(81), 82, 100, 11, 0, 1) };
    for (qsizetype i = 0; i < below.size(); ++i)
    {
        const bool item = below[i].startsWith(QStringLiteral("* "));
        const QString text = item ? (QString(QChar(0x2022)) + QChar(' ')) + below[i].mid(2) : below[i];
        const double x = item ? 82.0 : 72.0;
        lines.push_back(makeLine(text, x, 100 + 13.2 * double(i + 1), 11, 0, 1));
    }
    append(lines, block(QStringList(6, letters(85)), 300, 1));
    const OdtDocument document = build({ makePage(lines) }, false);
    QCOMPARE(int(document.bodyParagraphs.size()), paragraphs + 1);
    QCOMPARE(document.bodyParagraphs[0].bullet, QChar(0x2022));
}

void TestOdtLayoutBuild::indentsAndLists()
{
    std::vector<OdtLayoutLine> lines;
    // A paragraph with its first line 18 pt in.
    lines.push_back(makeLine(letters(82), 90, 100, 11, 0, 1));
    append(lines, block({ letters(85), letters(85), letters(40) }, 113.2, 0));
    // A paragraph 36 pt in.
    append(lines, block({ letters(70), letters(30) }, 200, 1));
    for (size_t i = lines.size() - 2; i < lines.size(); ++i)
    {
        for (OdtLayoutCharacter& c : lines[i].characters)
        {
            c.left += 36;
            c.right += 36;
        }
    }
    // A bullet item: bullet at 72, its text at 90 on both lines.
    OdtLayoutLine item = makeLine(QString::fromUtf8("•"), 72, 300, 11, 2, 1);
    OdtLayoutLine itemText = makeLine(letters(80), 90, 300, 11, 2, 1);
    item.characters.insert(item.characters.end(), itemText.characters.begin(), itemText.characters.end());
    lines.push_back(item);
    lines.push_back(makeLine(letters(20), 90, 313.2, 11, 2, 1));
    // The first line 2 pt in: no indent.
    append(lines, block({ letters(85), letters(85), letters(20) }, 400, 3));
    for (OdtLayoutCharacter& c : lines[lines.size() - 3].characters)
    {
        c.left += 2;
        c.right += 2;
    }
    lines.push_back(makeLine(letters(85), 72, 500, 11, 4, 1));   // sets the text area's right edge for block 4

    const OdtDocument document = build({ makePage(lines) });
    const auto& body = document.bodyParagraphs;
    QCOMPARE(body.size(), size_t(5));
    QCOMPARE(body[0].textIndent, 18.0);
    QCOMPARE(body[0].marginLeft, 0.0);
    QCOMPARE(body[1].marginLeft, 36.0);
    QCOMPARE(body[1].textIndent, 0.0);
    QCOMPARE(body[2].bullet, QChar(0x2022));
    QCOMPARE(body[2].marginLeft, 18.0);
    QCOMPARE(body[2].textIndent, -18.0);
    QVERIFY(!paragraphText(body[2]).contains(QChar(0x2022)));
    QVERIFY(paragraphText(body[2]).startsWith(QStringLiteral("xxxx")));
    QCOMPARE(body[3].textIndent, 0.0);
    QCOMPARE(body[0].headingLevel, 0);
}

void TestOdtLayoutBuild::textColumns_data()
{
    QTest::addColumn<QString>("arrangement");   // how the lines of the two columns come in
    QTest::addColumn<int>("rightLines");        // lines of the right-hand column
    QTest::addColumn<bool>("title");            // a line across both columns above them
    QTest::addColumn<QString>("order");         // the letters of the paragraphs in document order

    QTest::newRow("column after column") << "blocks" << 30 << false << "ab";
    QTest::newRow("lines of both columns in turn") << "interleaved" << 30 << false << "ab";
    QTest::newRow("one line across the gutter") << "merged" << 30 << false << "ab";
    QTest::newRow("title across the columns") << "interleaved" << 30 << true << "tab";
    QTest::newRow("right-hand column ends early") << "interleaved" << 6 << false << "ab";
    QTest::newRow("code in columns inside a column") << "listing" << 30 << false << "ab";
    QTest::newRow("narrow first column of a table") << "keys" << 30 << false << "kbkb";
    QTest::newRow("table row across the gutter") << "straddling" << 30 << false << "tab";
    // Full stops that hang past the left-hand column across a gutter of 11 pt,
    // as Chinese typesetting sets them.
    QTest::newRow("punctuation hanging into the gutter") << "hanging" << 30 << false << "ab";
    // A line of the left-hand column set 33 pt past its edge, over the
    // gutter and 9 pt into the right-hand column's space, half a line apart
    // from the lines there.
    QTest::newRow("overfull line over the gutter") << "overfull" << 30 << false << "ab";
    // The last line of a paragraph across the columns above them ends as far
    // past the gutter.
    QTest::newRow("short last line across the gutter") << "box" << 30 << true << "tab";
    QTest::newRow("authors side by side above") << "authors" << 30 << false << "pqrab";
    QTest::newRow("column of contents entries") << "contents" << 30 << false << "kb";
    // Entries of a list of contents without page numbers, one to a line,
    // beside the justified text of the other column.
    QTest::newRow("list beside a column of text") << "list" << 30 << false << "kb";
    QTest::newRow("page numbers apart from their entries") << "numbers" << 30 << false << "kb";
    // Short entries over a footnote as long as the column, under a head
    // over the gutter: the gutter lies past the note, not in the blank
    // space right of the entries that the note alone crosses.
    QTest::newRow("note under short entries") << "note" << 30 << false << "tkb";
    QTest::newRow("numbers and dates beside the lines of a listing") << "cells" << 30 << false << "kbkbkb";
    // Fifteen rows of a display set in each column, each row given by the
    // text layout as four short pieces: more lines than the text's.
    QTest::newRow("displays cut into pieces in both columns") << "display" << 30 << false << "ab";
}

void TestOdtLayoutBuild::textColumns()
{
    QFETCH(QString, arrangement);
    QFETCH(int, rightLines);
    QFETCH(bool, title);
    QFETCH(QString, order);

    // Columns of 40 glyphs (220 pt) at x 72 and 316 with a gutter of 24 pt
    // between; the last line of each column is short.
    std::vector<OdtLayoutLine> lines;
    if (title)
    {
        lines.push_back(makeLine(letters(70, QChar('t')), 100, 80, 11, 9, 1));
    }
    if (arrangement == QLatin1String("box"))
    {
        lines.back().characters = makeLine(letters(70, QChar('t')), 72, 80, 11, 9, 1).characters;
        lines.push_back(makeLine(letters(46, QChar('t')), 72, 93.2, 11, 9, 1));
    }
    if (arrangement == QLatin1String("straddling"))
    {
        // A row of a table centred on the page, above lines of both columns
        // that the text layout gives as one.
        OdtLayoutLine row = makeLine(QStringLiteral("tttttttt"), 248, 80, 11, 9, 1);
        const OdtLayoutLine cell = makeLine(QStringLiteral("tttttttt"), 320, 80, 11, 9, 1);
        row.characters.insert(row.characters.end(), cell.characters.begin(), cell.characters.end());
        lines.push_back(row);
    }
    const bool authors = arrangement == QLatin1String("authors");
    if (authors)
    {
        // Three blocks of centred lines, a name in 12 pt over two lines in
        // 10 pt, the middle one over the gutter, that the text layout gives
        // row by row.
        for (int i = 0; i < 3; ++i)
        {
            for (const double centre : { 160.0, 301.0, 452.0 })
            {
                const QChar c(QChar(centre < 200 ? 'p' : centre < 400 ? 'q' : 'r'));
                const int count = i == 0 ? 6 : i == 1 ? 12 : 8;
                const double size = i == 0 ? 12.0 : 10.0;
                lines.push_back(makeLine(QString(count, c), centre - 0.25 * size * count, 40 + 13.0 * i, size, centre < 200 ? 5 : centre < 400 ? 6 : 7, 1));
            }
        }
    }
    const bool note = arrangement == QLatin1String("note");
    if (note)
    {
        // From the note's end at x 287 to 414: the gutter and the entries' blank space are covered alike.
        lines.push_back(makeLine(letters(23, QChar('t')), 287, 80, 11, 9, 1));
    }
    const bool cells = arrangement == QLatin1String("cells");
    const bool keys = arrangement == QLatin1String("keys") || cells;
    const bool hanging = arrangement == QLatin1String("hanging");
    const bool overfull = arrangement == QLatin1String("overfull");
    const bool contents = arrangement == QLatin1String("contents") || arrangement == QLatin1String("numbers");
    const bool display = arrangement == QLatin1String("display");
    auto leftLine = [&](int i)
    {
        if (cells)
        {
            // A line number and a date far apart, as wide as a column.
            OdtLayoutLine row = makeLine(QStringLiteral("kkk"), 72, 110 + 13.2 * i, 11, 0, 1);
            const OdtLayoutLine date = makeLine(letters(20, QChar('k')), 140, 110 + 13.2 * i, 11, 0, 1);
            row.characters.insert(row.characters.end(), date.characters.begin(), date.characters.end());
            return row;
        }
        if (arrangement == QLatin1String("note"))
        {
            return makeLine(letters(i == 29 ? 40 : 10 + 3 * (i % 5), QChar('k')), 72, 110 + 13.2 * i, 11, 0, 1);
        }
        if (arrangement == QLatin1String("list"))
        {
            // One of them as long as a line of text.
            return makeLine(letters(i == 3 ? 40 : 10 + 3 * (i % 5), QChar('k')), 72, 110 + 13.2 * i, 11, 0, 1);
        }
        if (arrangement == QLatin1String("numbers"))
        {
            // The page numbers stand 22 pt right of their entries, less than
            // the gutter but no less empty.
            OdtLayoutLine entry = makeLine(QString(33, QChar('k')), 72, 110 + 13.2 * i, 11, 0, 1);
            const OdtLayoutLine number = makeLine(QStringLiteral("12"), 275, 110 + 13.2 * i, 11, 0, 1);
            entry.characters.insert(entry.characters.end(), number.characters.begin(), number.characters.end());
            return entry;
        }
        if (contents)
        {
            // An entry indented by its level, its page number flush right.
            OdtLayoutLine entry = makeLine(QString(8 + i % 3, QChar('k')), 72 + 12 * (i % 5), 110 + 13.2 * i, 11, 0, 1);
            const OdtLayoutLine number = makeLine(QString::number(1 + i / 3), i / 3 < 9 ? 286.5 : 281, 110 + 13.2 * i, 11, 0, 1);
            entry.characters.insert(entry.characters.end(), number.characters.begin(), number.characters.end());
            return entry;
        }
        OdtLayoutLine line = keys ? makeLine(letters(8, QChar('k')), 72, 110 + 13.2 * i, 11, 0, 1)
                                  : makeLine(letters(i == 29 ? 20 : overfull && i == 12 ? 46 : 40, QChar('a')), 72, 110 + 13.2 * i, 11, 0, 1);
        if (hanging && i % 10 == 1)
        {
            // An ideographic full stop 12 pt wide, from x 292 to 304, right
            // after the last letter.
            line.characters.back().character = QChar('a');
            OdtLayoutCharacter stop = line.characters.back();
            stop.character = QChar(0x3002);
            stop.left = stop.right;
            stop.right = stop.left + 12;
            line.characters.push_back(stop);
        }
        return line;
    };
    auto rightLine = [&](int i)
    {
        if (arrangement == QLatin1String("listing") && i >= 5 && i < 25)
        {
            // Two short pieces of code with a wide gap between them.
            OdtLayoutLine code = makeLine(QStringLiteral("bbbb"), 316, 110 + 13.2 * i, 11, 1, 1);
            const OdtLayoutLine second = makeLine(QStringLiteral("bbbb"), 420, 110 + 13.2 * i, 11, 1, 1);
            code.characters.insert(code.characters.end(), second.characters.begin(), second.characters.end());
            return code;
        }
        // Under a note, paragraphs of four lines.
        const int length = i == rightLines - 1 || (note && i % 4 == 3) ? 20 : 40;
        return makeLine(letters(length, QChar('b')), hanging ? 303 : 316, 110 + 13.2 * i + (overfull ? 6.6 : 0.0), 11, 1, 1);
    };
    if (arrangement == QLatin1String("blocks"))
    {
        for (int i = 0; i < 30; ++i)
        {
            lines.push_back(leftLine(i));
        }
        for (int i = 0; i < rightLines; ++i)
        {
            lines.push_back(rightLine(i));
        }
    }
    else
    {
        for (int i = 0; i < 30; ++i)
        {
            if (display && i >= 8 && i < 23)
            {
                // Every other piece raised and smaller, as a script or a bracket.
                for (int k = 0; k < 8; ++k)
                {
                    lines.push_back(makeLine(QString(3, QChar(k < 4 ? 'a' : 'b')), (k < 4 ? 92 : 336) + 50 * (k % 4), 110 + 13.2 * i - (k % 2) * 4.0,
                                             k % 2 == 0 ? 11 : 7.7, 100 + 8 * i + k, 1));
                }
                continue;
            }
            lines.push_back(leftLine(i));
            if (i < rightLines)
            {
                if (arrangement == QLatin1String("interleaved") || hanging || authors || contents || overfull || display || note)
                {
                    lines.push_back(rightLine(i));
                }
                else
                {
                    OdtLayoutLine right = rightLine(i);
                    lines.back().characters.insert(lines.back().characters.end(), right.characters.begin(), right.characters.end());
                }
            }
        }
    }
    // A page of one column before, so that the text area is the page's width.
    std::vector<OdtLayoutPage> pages{ makePage(block({ letters(85), letters(85), letters(30) }, 100, 0)), makePage(lines, 2) };
    const OdtDocument document = build(std::move(pages), false);

    QString letterOrder;
    for (size_t k = 1; k < document.bodyParagraphs.size(); ++k)
    {
        const OdtParagraph& paragraph = document.bodyParagraphs[k];
        for (const QChar c : paragraphText(paragraph))
        {
            if (c.isLetter() && (letterOrder.isEmpty() || letterOrder.back() != c))
            {
                letterOrder += c;
            }
        }
        if (!keys && !authors && !contents && !display && !note && !paragraphText(paragraph).startsWith(QChar('t')))
        {
            // Each column's text at full width, indented from the column.
            QCOMPARE(paragraph.marginLeft, 0.0);
            QCOMPARE(paragraph.textIndent, 0.0);
        }
    }
    QVERIFY2(letterOrder.startsWith(order), qPrintable(letterOrder));
    if (arrangement == QLatin1String("numbers"))
    {
        // Each entry keeps its page number.
        const QString text = paragraphTexts(document).join(QChar('\n'));
        QCOMPARE(text.count(QRegularExpression(QStringLiteral("k[ \t]12"))), 30);
    }
    if (!keys)
    {
        QCOMPARE(letterOrder, order);
    }
    if (!keys && !authors && !contents && !display && arrangement != QLatin1String("listing") && arrangement != QLatin1String("list") && !note)
    {
        QCOMPARE(document.bodyParagraphs.size(), size_t(1 + order.size()));
    }
}

void TestOdtLayoutBuild::displayNumberPaintedWithTheNextColumn_data()
{
    QTest::addColumn<QString>("number");   // starting the right column's line on the display's baseline
    QTest::addColumn<bool>("joined");      // to the display

    QTest::newRow("display number") << QStringLiteral("(6)") << true;
    QTest::newRow("numbered with a letter") << QStringLiteral("(2.6b)") << true;
    // Words cut off at the gutter stay where their line puts them.
    QTest::newRow("a word") << QStringLiteral("word") << false;
}

void TestOdtLayoutBuild::displayNumberPaintedWithTheNextColumn()
{
    QFETCH(QString, number);
    QFETCH(bool, joined);

    // Two columns of 30 lines at x 72 and 316; the left one's eleventh line
    // is a display, whose number the text layout gives with the right
    // column's line on that baseline, painted after the whole left column.
    std::vector<OdtLayoutLine> lines;
    for (int i = 0; i < 30; ++i)
    {
        lines.push_back(i == 10 ? makeLine(QStringLiteral("x = y + z"), 150, 110 + 13.2 * i, 11, 0, 1)
                                : makeLine(letters(i == 9 || i == 29 ? 20 : 40, QChar('a')), 72, 110 + 13.2 * i, 11, 0, 1));
    }
    for (int i = 0; i < 30; ++i)
    {
        OdtLayoutLine line = makeLine(letters(i == 29 ? 20 : 40, QChar('b')), 316, 110 + 13.2 * i, 11, 1, 1);
        if (i == 10)
        {
            OdtLayoutLine start = makeLine(number, 292 - 5.5 * double(number.size()), line.baseline(), 11, 1, 1);
            start.characters.insert(start.characters.end(), line.characters.begin(), line.characters.end());
            line = start;
        }
        lines.push_back(line);
    }
    std::vector<OdtLayoutPage> pages{ makePage(block({ letters(85), letters(85), letters(30) }, 100, 0)), makePage(lines, 2) };
    const QStringList texts = paragraphTexts(build(std::move(pages), false));
    const QRegularExpression display(QStringLiteral("y \\+ z\\s+") + QRegularExpression::escape(number) + QStringLiteral("(\\s|$)"));
    const bool withDisplay = std::any_of(texts.begin(), texts.end(), [&display](const QString& text) { return display.match(text).hasMatch(); });
    QVERIFY2(withDisplay == joined, qPrintable(texts.join(QChar('|'))));
    // The right column reads as one paragraph either way.
    QVERIFY2(std::count_if(texts.begin(), texts.end(), [](const QString& text) { return text.startsWith(QChar('b')); }) == 1,
             qPrintable(texts.join(QChar('|'))));
}

void TestOdtLayoutBuild::dottedRulesInGutters_data()
{
    QTest::addColumn<double>("x");     // of the dots
    QTest::addColumn<int>("dots");     // lines of one dot each, 5 pt apart
    QTest::addColumn<QString>("dot");
    QTest::addColumn<bool>("kept");

    QTest::newRow("dots down the gutter") << 302.0 << 40 << QStringLiteral(".") << false;
    QTest::newRow("one dot in the gutter") << 302.0 << 1 << QStringLiteral(".") << false;
    QTest::newRow("full stop in a column") << 150.0 << 1 << QStringLiteral(".") << true;
}

void TestOdtLayoutBuild::dottedRulesInGutters()
{
    QFETCH(double, x);
    QFETCH(int, dots);
    QFETCH(QString, dot);
    QFETCH(bool, kept);

    // Columns of 40 glyphs at x 72 and 316 with a gutter of 24 pt between,
    // and lines of dots standing one above another.
    std::vector<OdtLayoutLine> lines;
    for (int i = 0; i < 30; ++i)
    {
        lines.push_back(makeLine(letters(i == 29 ? 20 : 40, QChar('a')), 72, 100 + 13.2 * i, 11, 0, 1));
    }
    for (int i = 0; i < dots; ++i)
    {
        lines.push_back(makeLine(dot, x, x < 300 ? 400 : 120 + 5 * i, 10, 2, 1, 2.8));
    }
    for (int i = 0; i < 30; ++i)
    {
        lines.push_back(makeLine(letters(i == 29 ? 20 : 40, QChar('b')), 316, 100 + 13.2 * i, 11, 1, 1));
    }

    const QStringList texts = paragraphTexts(build({ makePage(lines) }));
    const QString all = texts.join(QChar('|'));
    QCOMPARE(all.contains(dot), kept);
    QVERIFY2(texts.size() >= 2 && texts.front().startsWith(QStringLiteral("aaaaaaaaa")) && texts.back().endsWith(QStringLiteral("bbbbbbbbb")),
             qPrintable(all));
}

void TestOdtLayoutBuild::paragraphOnInTheNextColumn_data()
{
    QTest::addColumn<int>("lastLength");   // glyphs of the left-hand column's last line, -1 an index entry, -2 one without leaders
    QTest::addColumn<double>("indent");    // of the right-hand column's first line
    QTest::addColumn<int>("paragraphs");   // on the page of columns
    QTest::addColumn<QString>("opening");  // the right-hand column's first line, empty for 40 letters
    QTest::addColumn<int>("firstStyle");
    QTest::addColumn<bool>("footnote");   // set at the foot of the left-hand column
    QTest::addColumn<double>("noteSize");
    QTest::addColumn<QString>("mark");    // the note's
    QTest::addColumn<int>("noteLength");  // glyphs of the note's second line, 0 for none
    QTest::addColumn<bool>("footMatter"); // a block with no mark set under the note

    QTest::newRow("goes on") << 40 << 0.0 << 2 << QString() << 1 << false << 8.0 << QStringLiteral("1 ") << 30 << false;
    QTest::newRow("column ends short") << 20 << 0.0 << 3 << QString() << 1 << false << 8.0 << QStringLiteral("1 ") << 30 << false;
    QTest::newRow("next paragraph indented") << 40 << 11.0 << 3 << QString() << 1 << false << 8.0 << QStringLiteral("1 ") << 30 << false;
    QTest::newRow("entry of an index") << -1 << 0.0 << 3 << QString() << 1 << false << 8.0 << QStringLiteral("1 ") << 30 << false;
    QTest::newRow("entries of an index without leaders") << -2 << 0.0 << 3 << QStringLiteral("\\PathLengthQ aaaaaaaaaaaaaaaa 9, 164, 425") << 1 << false << 8.0 << QStringLiteral("1 ") << 30 << false;
    // A short line in a face of its own opens the column with a title.
    QTest::newRow("title in italic") << 40 << 0.0 << 4 << QStringLiteral("Column data vanished") << 5 << false << 8.0 << QStringLiteral("1 ") << 30 << false;
    QTest::newRow("title in another family") << 40 << 0.0 << 4 << QStringLiteral("Column data vanished") << 6 << false << 8.0 << QStringLiteral("1 ") << 30 << false;
    QTest::newRow("short line in the body face") << 40 << 0.0 << 3 << QStringLiteral("Column data vanished") << 1 << false << 8.0 << QStringLiteral("1 ") << 30 << false;
    QTest::newRow("italic line across the column") << 40 << 0.0 << 2 << QStringLiteral("Column data vanished as it came along th") << 5 << false << 8.0 << QStringLiteral("1 ") << 30 << false;
    QTest::newRow("short italic line ending a sentence") << 40 << 0.0 << 3 << QStringLiteral("Column data vanished.") << 5 << false << 8.0 << QStringLiteral("1 ") << 30 << false;
    // The paragraph goes on over the note, which follows it whole.
    QTest::newRow("goes on over a footnote") << 40 << 0.0 << 3 << QString() << 1 << true << 8.0 << QStringLiteral("1 ") << 30 << false;
    QTest::newRow("column ends short over a footnote") << 20 << 0.0 << 4 << QString() << 1 << true << 8.0 << QStringLiteral("1 ") << 30 << false;
    QTest::newRow("next paragraph indented under a footnote") << 40 << 11.0 << 4 << QString() << 1 << true << 8.0 << QStringLiteral("1 ") << 30 << false;
    // A note a point smaller than the text, and one of a single short line:
    // the top of the next column goes on with the text, not with the note.
    QTest::newRow("goes on over a note a point smaller") << 40 << 0.0 << 3 << QString() << 1 << true << 10.0 << QStringLiteral("1 ") << 30 << false;
    QTest::newRow("goes on over a one-line note") << 40 << 0.0 << 3 << QString() << 1 << true << 10.0 << QStringLiteral("1 ") << 0 << false;
    QTest::newRow("goes on over a note marked with an asterisk") << 40 << 0.0 << 3 << QString() << 1 << true << 8.0 << QStringLiteral("\u2217") << 30 << false;
    QTest::newRow("goes on over a note marked with a letter") << 40 << 0.0 << 3 << QString() << 1 << true << 8.0 << QStringLiteral("a)") << 30 << false;
    // A block under the note, unmarked (a copyright notice), stands apart too.
    QTest::newRow("goes on over a note and foot matter") << 40 << 0.0 << 4 << QString() << 1 << true << 8.0 << QStringLiteral("1 ") << 30 << true;
    QTest::newRow("next paragraph indented under foot matter") << 40 << 11.0 << 5 << QString() << 1 << true << 8.0 << QStringLiteral("1 ") << 30 << true;
}

void TestOdtLayoutBuild::paragraphOnInTheNextColumn()
{
    QFETCH(int, lastLength);
    QFETCH(double, indent);
    QFETCH(int, paragraphs);
    QFETCH(QString, opening);
    QFETCH(int, firstStyle);
    QFETCH(bool, footnote);
    QFETCH(double, noteSize);
    QFETCH(QString, mark);
    QFETCH(int, noteLength);
    QFETCH(bool, footMatter);

    // Columns of 40 glyphs (220 pt) at x 72 and 316; the right-hand column
    // holds a paragraph's end and one more paragraph, set in by 11 pt.
    std::vector<OdtLayoutLine> lines;
    for (int i = 0; i < 30; ++i)
    {
        const QString index = lastLength == -1 ? QStringLiteral("aaaa . . . . . . . . . . . . . . . 2, 27")   // 40 glyphs
                                               : QStringLiteral("\\PathLengthC aaaaaaaaaaaaaaaa 9, 197, 445");
        lines.push_back(makeLine(i == 29 && lastLength < 0 ? index : letters(i == 29 ? lastLength : 40, QChar('a')), 72, 110 + 13.2 * i, 11, 0, 1));
    }
    if (footnote)
    {
        lines.push_back(makeLine(mark + letters(noteLength > 0 ? int(400 / noteSize) : 20, QChar('n')), 72, 520, noteSize, 2, 1));   // across the column
        if (noteLength > 0)
        {
            lines.push_back(makeLine(letters(noteLength, QChar('n')), 72, 530, noteSize, 2, 1));
        }
        if (footMatter)
        {
            lines.push_back(makeLine(letters(50, QChar('m')), 72, 550, noteSize, 3, 1));
            lines.push_back(makeLine(letters(50, QChar('m')), 72, 559, noteSize, 3, 1));
        }
    }
    for (int i = 0; i < 30; ++i)
    {
        const int length = i == 9 || i == 29 ? 20 : 40;
        const double x = i == 0 ? 316 + indent : (i == 10 ? 327 : 316);
        lines.push_back(i == 0 && !opening.isEmpty() ? makeLine(opening, x, 110, 11, 1, firstStyle)
                                                     : makeLine(letters(length, i < 10 ? QChar('b') : QChar('c')), x, 110 + 13.2 * i, 11, 1, 1));
    }
    std::vector<OdtLayoutPage> pages{ makePage(block({ letters(85), letters(85), letters(30) }, 100, 0)), makePage(lines, 2) };
    const OdtDocument document = build(std::move(pages), false);
    QCOMPARE(int(document.bodyParagraphs.size()) - 1, paragraphs);
    const OdtParagraph& first = document.bodyParagraphs[1];
    QCOMPARE(first.marginLeft, 0.0);
    QCOMPARE(first.textIndent, 0.0);
    if (paragraphs == 2)
    {
        QVERIFY(paragraphText(first).endsWith(QStringLiteral("bbbbbbbbb")));
        if (opening.isEmpty())
        {
            QCOMPARE(first.alignment, int(OdtParagraph::Justify));
        }
    }
    if (footnote)
    {
        const bool goesOn = paragraphs == 3 + int(footMatter);
        QCOMPARE(paragraphText(first).endsWith(QStringLiteral("bbbbbbbbb")), goesOn);
        QVERIFY(paragraphText(document.bodyParagraphs[2]).startsWith(mark + QStringLiteral("nnnn")));
        QVERIFY(paragraphText(document.bodyParagraphs[2]).endsWith(QStringLiteral("nnnn")));
        if (footMatter)
        {
            QCOMPARE(paragraphText(document.bodyParagraphs[3]).count(QChar('m')), 2 * letters(50, QChar('m')).count(QChar('m')));
        }
        QVERIFY(paragraphText(document.bodyParagraphs.back()).endsWith(QStringLiteral("ccccccccc")));
        return;
    }
    if (paragraphs == 4)
    {
        QCOMPARE(paragraphText(document.bodyParagraphs[2]), QStringLiteral("Column data vanished"));
        QVERIFY(document.bodyParagraphs[2].headingLevel > 0);
        QCOMPARE(document.bodyParagraphs[3].headingLevel, 0);
    }
}

void TestOdtLayoutBuild::headOverColumns_data()
{
    QTest::addColumn<double>("size");   // of the head's pieces
    QTest::addColumn<double>("gap");    // from the head's baseline to the columns' first
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("joined");   // the paragraph of a goes on with b

    QTest::newRow("running head set apart") << 8.0 << 30.0 << "hkab" << true;
    QTest::newRow("first lines of the columns") << 11.0 << 13.2 << "hakb" << false;
}

void TestOdtLayoutBuild::headOverColumns()
{
    QFETCH(double, size);
    QFETCH(double, gap);
    QFETCH(QString, order);
    QFETCH(bool, joined);

    // A line in two pieces, flush with the outer edges of two columns of 40
    // glyphs at x 72 and 316, over a paragraph that runs from the left-hand
    // column on into the right-hand one.
    OdtLayoutLine head = makeLine(QStringLiteral("hhhh hhhh"), 72, 80, size, 0, 1);
    const QString right = QStringLiteral("kkkk kkkk kkkk");
    const OdtLayoutLine rightPiece = makeLine(right, 536 - 0.5 * size * double(right.size()), 80, size, 0, 1);
    head.characters.insert(head.characters.end(), rightPiece.characters.begin(), rightPiece.characters.end());
    std::vector<OdtLayoutLine> lines{ head };
    for (int i = 0; i < 30; ++i)
    {
        lines.push_back(makeLine(letters(40, QChar('a')), 72, 80 + gap + 13.2 * i, 11, 1, 1));
    }
    for (int i = 0; i < 30; ++i)
    {
        lines.push_back(makeLine(letters(i == 29 ? 20 : 40, QChar('b')), 316, 80 + gap + 13.2 * i, 11, 2, 1));
    }
    const OdtDocument document = build({ makePage(lines) }, false);
    QString letterOrder;
    bool across = false;
    for (const OdtParagraph& paragraph : document.bodyParagraphs)
    {
        const QString text = paragraphText(paragraph);
        across = across || (text.contains(QChar('a')) && text.contains(QChar('b')));
        for (const QChar c : text)
        {
            if (c.isLetter() && (letterOrder.isEmpty() || letterOrder.back() != c))
            {
                letterOrder += c;
            }
        }
    }
    QCOMPARE(letterOrder, order);
    QCOMPARE(across, joined);
}

void TestOdtLayoutBuild::marginLineNumbers_data()
{
    QTest::addColumn<int>("count");      // numbered lines
    QTest::addColumn<int>("step");       // from one number to the next, 0 for numbers at random
    QTest::addColumn<double>("right");   // where the numbers end
    QTest::addColumn<int>("style");      // of the numbered lines
    QTest::addColumn<bool>("dropped");

    QTest::newRow("counting the lines") << 12 << 1 << 62.0 << 1 << true;
    QTest::newRow("counting every fifth line") << 12 << 5 << 62.0 << 1 << true;
    QTest::newRow("too few to count") << 4 << 1 << 62.0 << 1 << false;
    QTest::newRow("not counting up") << 12 << 0 << 62.0 << 1 << false;
    // A column of numbers inside the text is a table's, not the margin's.
    QTest::newRow("inside the text") << 12 << 1 << 140.0 << 1 << false;
    QTest::newRow("beside a listing") << 12 << 1 << 62.0 << 4 << false;
}

void TestOdtLayoutBuild::marginLineNumbers()
{
    QFETCH(int, count);
    QFETCH(int, step);
    QFETCH(double, right);
    QFETCH(int, style);
    QFETCH(bool, dropped);

    // A paragraph of 12 full lines and a short one, each line in a block of
    // its own, as the text layout cuts lines beside numbers; the numbers in
    // 8 pt, set flush right, all in one block, on the baselines of the first
    // lines.
    const int scattered[] = { 7, 3, 12, 5, 9, 1, 11, 2, 8, 4, 10, 6 };
    std::vector<OdtLayoutLine> lines;
    for (int i = 0; i < 13; ++i)
    {
        const double y = 100 + 13.2 * i;
        if (i < count)
        {
            const QString number = QString::number(step > 0 ? 1 + step * i : scattered[i]);
            const double x = right - 4.0 * number.size();
            lines.push_back(makeLine(number, x, y, 8, 0, 1));
        }
        const double x = right > 100 && i < count ? 150 : 72;
        lines.push_back(makeLine(letters(i == 12 ? 40 : 85 - (x > 72 ? 15 : 0), QChar('a' + i % 3)), x, y, 11, i + 1, style));
    }
    const QStringList texts = paragraphTexts(build({ makePage(lines) }, false));
    static const QRegularExpression digit(QStringLiteral("\\d"));
    QCOMPARE(texts.join(QChar('|')).contains(digit), !dropped);
    if (dropped)
    {
        // The lines read as the one paragraph they are.
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.front().trimmed().endsWith(QStringLiteral("aaaaaaaaa")), qPrintable(texts.join(QChar('|')).right(300)));
    }
}

void TestOdtLayoutBuild::textAboveColumns_data()
{
    QTest::addColumn<int>("above");     // lines of the paragraph across the page
    QTest::addColumn<bool>("ragged");   // the lines below end anywhere, as in a listing

    QTest::newRow("a paragraph") << 3 << false;
    // So many lines across the gutter that it is no gap in the page's text.
    QTest::newRow("an abstract as tall as the columns") << 14 << false;
    QTest::newRow("a listing under the abstract") << 14 << true;
}

void TestOdtLayoutBuild::textAboveColumns()
{
    QFETCH(int, above);
    QFETCH(bool, ragged);

    // A paragraph across the page above two columns of 20 lines each: its
    // short last line, which would fit into the left-hand column, is no line
    // of that column.
    QStringList paragraph(above - 1, letters(85));
    std::vector<OdtLayoutLine> lines = block(paragraph << letters(20), 80, 0);
    const double top = 80 + 13.2 * (above - 1) + 33.6;
    for (int i = 0; i < 20; ++i)
    {
        const int length = ragged ? 24 + 4 * (i % 5) : i == 19 ? 20 : 40;
        lines.push_back(makeLine(letters(length, QChar('a')), 72, top + 13.2 * i, 11, 1, 1));
        lines.push_back(makeLine(letters(length, QChar('b')), 316, top + 13.2 * i, 11, 2, 1));
    }
    const OdtDocument document = build({ makePage(lines) }, false);
    if (ragged)
    {
        // No columns of text: the lines are read across the page, in turn.
        QString letterOrder;
        for (const OdtParagraph& paragraph : document.bodyParagraphs)
        {
            for (const QChar c : paragraphText(paragraph))
            {
                if (c.isLetter() && (letterOrder.isEmpty() || letterOrder.back() != c))
                {
                    letterOrder += c;
                }
            }
        }
        QVERIFY2(letterOrder.startsWith(QStringLiteral("xabab")), qPrintable(letterOrder));
        return;
    }
    QCOMPARE(document.bodyParagraphs.size(), size_t(3));
    QVERIFY(paragraphText(document.bodyParagraphs[0]).size() > 85 * (above - 1));
    QCOMPARE(document.bodyParagraphs[0].marginLeft, 0.0);
    QVERIFY(paragraphText(document.bodyParagraphs[1]).startsWith(QChar('a')));
    QVERIFY(paragraphText(document.bodyParagraphs[2]).startsWith(QChar('b')));
}

// The letters of a document's body after its first paragraph, each run of
// one letter as one: the order in which its columns are read.
static QString letterOrder(const OdtDocument& document)
{
    QString order;
    for (size_t k = 1; k < document.bodyParagraphs.size(); ++k)
    {
        for (const QChar c : paragraphText(document.bodyParagraphs[k]))
        {
            if (c.isLetter() && (order.isEmpty() || order.back() != c))
            {
                order += c;
            }
        }
    }
    return order;
}

void TestOdtLayoutBuild::displayPieceOverprintingTheNextColumn_data()
{
    QTest::addColumn<double>("from");     // left edge of the display's last piece
    QTest::addColumn<double>("to");       // its right edge
    QTest::addColumn<bool>("right");      // the display is set in the right-hand column
    QTest::addColumn<QString>("order");   // letters of the text in document order

    // The columns' text ends at 292 and begins at 316.
    QTest::newRow("piece across the gutter") << 284.0 << 326.0 << false << "aeab";
    QTest::newRow("piece from the right-hand column back over the gutter") << 282.0 << 322.0 << true << "abeb";
}

void TestOdtLayoutBuild::displayPieceOverprintingTheNextColumn()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(bool, right);
    QFETCH(QString, order);

    // Two columns of 30 lines, 40 glyphs (220 pt) at x 72 (a) and 316 (b);
    // rows 10 and 11 of one column are a display (e), given by the text
    // layout as pieces of their own, the last of which runs over the gutter
    // onto the other column's lines of those rows.
    std::vector<OdtLayoutLine> lines;
    for (int column = 0; column < 2; ++column)
    {
        const bool displayHere = right == (column == 1);
        for (int i = 0; i < 30; ++i)
        {
            const double baseline = 110 + 13.2 * i;
            if (!displayHere || (i != 10 && i != 11))
            {
                lines.push_back(makeLine(letters(i == 9 || i == 29 ? 20 : 40, QChar(column == 0 ? 'a' : 'b')), column == 0 ? 72 : 316, baseline, 11,
                                         column, 1));
                continue;
            }
            const double first = right ? 360.0 : 110.0;
            lines.push_back(makeLine(QStringLiteral("eee"), first, baseline, 11, 2, 1));
            lines.push_back(makeLine(QStringLiteral("eee"), first + 60.0, baseline, 11, 3, 1));
            if (right)
            {
                lines.push_back(makeLine(QStringLiteral("eee"), first + 120.0, baseline, 11, 4, 1));
            }
            const int count = int((to - from) / 5.5);
            lines.push_back(makeLine(QString(count, QChar('e')), from, baseline, 11, 5, 1));
        }
    }
    std::stable_sort(lines.begin(), lines.end(), [](const OdtLayoutLine& a, const OdtLayoutLine& b) { return a.baseline() < b.baseline(); });
    const OdtDocument document = build({ makePage(block({ letters(85), letters(85), letters(30) }, 100, 0)), makePage(lines, 2) }, false);
    QVERIFY2(letterOrder(document) == order, qPrintable(paragraphTexts(document).join(QChar('|'))));
}

void TestOdtLayoutBuild::columnsChangingDownThePage_data()
{
    QTest::addColumn<int>("upper");   // columns of the upper part
    QTest::addColumn<int>("lower");   // columns of the lower part
    QTest::addColumn<QString>("order");

    QTest::newRow("two columns over three") << 2 << 3 << "abcde";
    QTest::newRow("three columns over two") << 3 << 2 << "abcde";
}

void TestOdtLayoutBuild::columnsChangingDownThePage()
{
    QFETCH(int, upper);
    QFETCH(int, lower);
    QFETCH(QString, order);

    // Columns of 15 lines across 464 pt from x 72, 24 pt apart, a blank line
    // between the parts, the lines of each part coming in row by row; the
    // columns' letters a, b, ... in reading order.
    std::vector<OdtLayoutLine> lines;
    char letter = 'a';
    for (const auto& [columns, firstRow] : { std::pair{ upper, 0 }, std::pair{ lower, 16 } })
    {
        const double width = (464.0 - 24.0 * (columns - 1)) / columns;
        const int glyphs = int(width / 5.5);
        for (int i = 0; i < 15; ++i)
        {
            for (int c = 0; c < columns; ++c)
            {
                lines.push_back(makeLine(letters(i == 14 ? glyphs / 2 : glyphs, QChar(letter + c)), 72 + c * (width + 24.0),
                                         110 + 13.2 * (firstRow + i), 11, 1, 1));
            }
        }
        letter = char(letter + columns);
    }
    const OdtDocument document = build({ makePage(block({ letters(85), letters(85), letters(30) }, 100, 0)), makePage(lines, 2) }, false);
    for (size_t k = 1; k < document.bodyParagraphs.size(); ++k)
    {
        // Each column's text at full width.
        QCOMPARE(document.bodyParagraphs[k].marginLeft, 0.0);
    }
    QCOMPARE(letterOrder(document), order);
    QCOMPARE(document.bodyParagraphs.size(), size_t(1 + order.size()));
}

void TestOdtLayoutBuild::displaysAcrossTheColumns_data()
{
    QTest::addColumn<bool>("numbered");   // a display's number ends the left-hand column above it
    QTest::addColumn<bool>("overfull");   // a line of the columns above runs on into the gutter
    QTest::addColumn<bool>("cells");      // the display holds a row of cells as wide as a column
    QTest::addColumn<bool>("formula");    // the numbered display's formula begins at the column's left
    QTest::addColumn<QString>("paragraphs");

    QTest::newRow("a wide display") << false << false << false << false << "a|b|e|c|d";
    QTest::newRow("a wide display under a numbered one") << true << false << false << false << "a|f|b|e|c|d";
    QTest::newRow("a wide display under a numbered formula") << true << false << false << true << "a|f|b|e|c|d";
    // No display: the overfull line belongs to its column.
    QTest::newRow("an overfull line above the display") << false << true << false << false << "a|b|e|c|d";
    QTest::newRow("a table across the page") << false << false << true << false << "a|b|e|c|d";
}

void TestOdtLayoutBuild::displaysAcrossTheColumns()
{
    QFETCH(bool, numbered);
    QFETCH(bool, overfull);
    QFETCH(bool, cells);
    QFETCH(bool, formula);
    QFETCH(QString, paragraphs);

    // Two columns of 40 glyphs (220 pt) at x 72 and 316 over ten rows (a, b),
    // two blank rows, a display of pieces on two baselines (e), two blank
    // rows and ten more rows of the columns (c, d), coming in row by row.
    std::vector<OdtLayoutLine> lines;
    for (const auto& [letter, firstRow] : { std::pair{ 'a', 0 }, std::pair{ 'c', 15 } })
    {
        for (int i = 0; i < 10; ++i)
        {
            const int length = i == 9 ? 20 : 40;
            lines.push_back(makeLine(letters(overfull && firstRow == 0 && i == 4 ? 43 : length, QChar(letter)), 72, 110 + 13.2 * (firstRow + i), 11,
                                     letter - 'a', 1));
            lines.push_back(makeLine(letters(length, QChar(letter + 1)), 316, 110 + 13.2 * (firstRow + i), 11, letter - 'a' + 1, 1));
        }
    }
    if (numbered)
    {
        // Flush right at the column's edge, as "(4)" is; or a formula with its
        // number set apart there.
        lines.push_back(makeLine(QStringLiteral("ffff"), formula ? 100 : 270, 110 + 13.2 * 10, 11, 0, 1));
        if (formula)
        {
            for (const OdtLayoutCharacter& character : makeLine(QStringLiteral("(4)"), 275.5, 110 + 13.2 * 10, 11, 0, 1).characters)
            {
                lines.back().characters.push_back(character);
            }
        }
    }
    // Pieces of a formula across the page; one reaches into the gutter, as a
    // closing bracket does.
    const std::vector<double> starts{ 110, 190, 250, 298, 340, 420, 490 };
    const double row = numbered ? 13.0 : 12.0;
    if (cells)
    {
        // Its cells in either column as wide as the column.
        lines.push_back(makeLine(QStringLiteral("ee") + QString(36, QChar(' ')) + QStringLiteral("ee"), 72, 110 + 13.2 * (row + 1), 11, 3, 1));
        lines.push_back(makeLine(QStringLiteral("ee") + QString(36, QChar(' ')) + QStringLiteral("ee"), 316, 110 + 13.2 * (row + 1), 11, 4, 1));
    }
    for (size_t k = 0; k < starts.size(); ++k)
    {
        lines.push_back(makeLine(QStringLiteral("ee"), starts[k], 110 + 13.2 * row - (k % 2 == 1 ? 4.0 : 0.0), k % 2 == 1 ? 7.0 : 11.0, 4 + int(k), 1));
    }
    std::stable_sort(lines.begin(), lines.end(), [](const OdtLayoutLine& a, const OdtLayoutLine& b) { return a.baseline() < b.baseline(); });
    const OdtDocument document = build({ makePage(block({ letters(85), letters(85), letters(30) }, 100, 0)), makePage(lines, 2) }, false);
    // Each paragraph's letters, a run of one letter as one, a display's
    // pieces as one.
    QStringList found;
    for (size_t k = 1; k < document.bodyParagraphs.size(); ++k)
    {
        QString order;
        for (const QChar c : paragraphText(document.bodyParagraphs[k]))
        {
            if (c.isLetter() && (order.isEmpty() || order.back() != c))
            {
                order += c;
            }
        }
        if (found.isEmpty() || found.back() != order || order != QStringLiteral("e"))
        {
            found << order;
        }
    }
    QCOMPARE(found.join(QChar('|')), paragraphs);
}

void TestOdtLayoutBuild::columnsBetweenPartsAcross_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("ragged");    // the lines end anywhere, as in a listing
    QTest::addColumn<bool>("runsOn");    // the columns go on under a blank space
    QTest::addColumn<bool>("grid");      // short lines side by side over the paragraph, as a grid of authors
    QTest::addColumn<QString>("order");

    QTest::newRow("a paragraph in two columns") << 5 << false << false << false << "xabtu";
    QTest::newRow("two columns of a listing") << 5 << true << false << false << "xabab";
    QTest::newRow("two rows side by side") << 3 << false << false << false << "xabab";
    // The blank space lies across the columns by chance.
    QTest::newRow("columns running on under a blank space") << 5 << false << true << false << "xababababab";
    QTest::newRow("a paragraph in two columns under a grid") << 5 << false << false << true << "xgabtu";
}

void TestOdtLayoutBuild::columnsBetweenPartsAcross()
{
    QFETCH(int, rows);
    QFETCH(bool, ragged);
    QFETCH(bool, runsOn);
    QFETCH(bool, grid);
    QFETCH(QString, order);

    // A title across the page (x), a paragraph in two columns of 40 glyphs at
    // x 72 (a) and 316 (b), and a table across the page under it, its cells
    // running over the gutter (t, u), each part set apart by blank space.
    // A grid of short lines (g) may stand between the title and the columns,
    // its lines of 12 glyphs in the middle of each column.
    std::vector<OdtLayoutLine> lines{ makeLine(letters(30, QChar('x')), 223.5, grid ? 40 : 80, 11, 0, 1),
                                      makeLine(letters(30, QChar('x')), 223.5, grid ? 54 : 94, 11, 0, 1) };
    for (int i = 0; i < 3 && grid; ++i)
    {
        lines.push_back(makeLine(letters(12, QChar('g')), 149, 80 + 13.2 * i, 11, 5, 1));
        lines.push_back(makeLine(letters(12, QChar('g')), 393, 80 + 13.2 * i, 11, 6, 1));
    }
    for (int i = 0; i < rows; ++i)
    {
        const int length = ragged ? 24 + 4 * (i % 4) : 40;
        const double indent = i == 0 ? 11.0 : 0.0;
        lines.push_back(makeLine(letters(length - int(indent / 5.5), QChar('a')), 72 + indent, 130 + 13.2 * i, 11, 1, 1));
        lines.push_back(makeLine(letters(i + 1 == rows && !ragged && !runsOn ? 20 : length, QChar('b')), 316, 130 + 13.2 * i, 11, 2, 1));
    }
    for (int i = 0; i < 3 && runsOn; ++i)
    {
        lines.push_back(makeLine(letters(40, QChar('a')), 72, 220 + 13.2 * i, 11, 1, 1));
        lines.push_back(makeLine(letters(i == 2 ? 20 : 40, QChar('b')), 316, 220 + 13.2 * i, 11, 2, 1));
    }
    for (int i = 0; i < 10; ++i)
    {
        lines.push_back(makeLine(letters(8, QChar('t')), 72, (runsOn ? 280 : 220) + 13.2 * i, 11, 3, 1));
        lines.push_back(makeLine(letters(40, QChar('u')), 200, (runsOn ? 280 : 220) + 13.2 * i, 11, 4, 1));
    }
    std::stable_sort(lines.begin(), lines.end(), [](const OdtLayoutLine& a, const OdtLayoutLine& b) { return a.baseline() < b.baseline(); });
    const OdtDocument document = build({ makePage(block({ letters(85), letters(85), letters(30) }, 100, 0)), makePage(lines, 2) }, false);
    QVERIFY2(letterOrder(document).startsWith(order), qPrintable(letterOrder(document)));
    if (!ragged && !runsOn && rows == 5)
    {
        // One paragraph, on from the left-hand column into the right, at full width.
        const auto it = std::find_if(document.bodyParagraphs.begin(), document.bodyParagraphs.end(),
                                     [](const OdtParagraph& paragraph) { return paragraphText(paragraph).contains(QChar('b')); });
        QVERIFY(it != document.bodyParagraphs.end());
        QVERIFY(paragraphText(*it).startsWith(QChar('a')));
        QCOMPARE(it->marginLeft, 0.0);
    }
}

void TestOdtLayoutBuild::tableInAColumn_data()
{
    QTest::addColumn<int>("textLines");   // above the table in the left-hand column
    QTest::addColumn<QString>("order");

    // Few lines of the column are text, but much of its text is in them.
    QTest::newRow("a table under a short paragraph") << 4 << "atb";
    QTest::newRow("a table under a long paragraph") << 12 << "atb";
}

void TestOdtLayoutBuild::tableInAColumn()
{
    QFETCH(int, textLines);
    QFETCH(QString, order);

    // Two columns of 43 rows, 40 glyphs wide (220 pt) at x 72 and 316: the
    // left-hand one a paragraph (a) over the rows of a table of three cells
    // as wide as the column (t), the right-hand one text (b).
    std::vector<OdtLayoutLine> lines;
    const QString cells = QStringLiteral("tttt") + QString(14, QChar(' ')) + QStringLiteral("tttt") + QString(14, QChar(' ')) + QStringLiteral("tttt");
    for (int i = 0; i < 43; ++i)
    {
        const double baseline = 110 + 13.2 * i;
        if (i < textLines)
        {
            lines.push_back(makeLine(letters(i + 1 == textLines ? 20 : 40, QChar('a')), 72, baseline, 11, 1, 1));
        }
        else if (i > textLines)
        {
            lines.push_back(makeLine(cells, 72, baseline, 11, 2, 1));
        }
        lines.push_back(makeLine(letters(i == 42 ? 20 : 40, QChar('b')), 316, baseline, 11, 3, 1));
    }
    const OdtDocument document = build({ makePage(block({ letters(85), letters(85), letters(30) }, 100, 0)), makePage(lines, 2) }, false);
    QVERIFY2(letterOrder(document).startsWith(order), qPrintable(letterOrder(document)));
}

void TestOdtLayoutBuild::blocksOfColumnsUnderHeadings_data()
{
    QTest::addColumn<int>("lowerStart");   // rows the right column of the lower block begins below its left one
    QTest::addColumn<double>("indent");    // of the first lines under the heading
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("heads");        // columns of the lower block, from the right, that open with a short head set in

    QTest::newRow("the next block of two columns") << 0 << 0.0 << "abhcd" << 0;
    // The right column goes on under a figure: one set of columns.
    QTest::newRow("a column beside a figure") << 3 << 0.0 << "ahcbd" << 0;
    // New paragraphs in both columns under a space across them by chance.
    QTest::newRow("paragraphs after a space across") << 0 << 11.0 << "ahcbd" << 0;
    // An index under its title, both columns opening with a letter's head.
    QTest::newRow("heads of groups opening the next block") << 0 << 0.0 << "abhcd" << 2;
    QTest::newRow("a head opening the right column only") << 0 << 0.0 << "ahcbd" << 1;
    QTest::newRow("heads, the right column beside a figure") << 3 << 0.0 << "ahcbd" << 2;
}

void TestOdtLayoutBuild::blocksOfColumnsUnderHeadings()
{
    QFETCH(int, lowerStart);
    QFETCH(double, indent);
    QFETCH(QString, order);
    QFETCH(int, heads);

    // Two columns of 8 rows (a, b), a blank row, a heading of h in the left
    // column, a blank row and two more columns (c, d), the lines coming in row
    // by row; the columns' letters in reading order.
    std::vector<OdtLayoutLine> lines;
    for (const auto& [letter, firstRow] : { std::pair{ 'a', 0 }, std::pair{ 'c', 11 } })
    {
        for (int i = 0; i < 8; ++i)
        {
            const double x = firstRow > 0 && i == 0 ? indent : 0.0;
            const int length = i == 7 ? 20 : 40 - int(x / 5.5);
            const bool head = firstRow > 0 && i == 0;
            auto line = [&](char c, double left, double baseline, bool asHead)
            { return asHead ? makeLine(letters(6, QChar(c)), left + 60, baseline, 11, 1, 1) : makeLine(letters(length, QChar(c)), left + x, baseline, 11, 1, 1); };
            lines.push_back(line(letter, 72, 110 + 13.2 * (firstRow + i), head && heads >= 2));
            if (firstRow == 0 || i + lowerStart < 8)
            {
                lines.push_back(line(char(letter + 1), 316, 110 + 13.2 * (firstRow + i + (firstRow == 0 ? 0 : lowerStart)), head && heads >= 1));
            }
        }
    }
    lines.push_back(makeLine(QStringLiteral("hhhhhh"), 72, 110 + 13.2 * 9, 11, 1, 1));
    std::stable_sort(lines.begin(), lines.end(), [](const OdtLayoutLine& a, const OdtLayoutLine& b) { return a.baseline() < b.baseline(); });
    const OdtDocument document = build({ makePage(block({ letters(85), letters(85), letters(30) }, 100, 0)), makePage(lines, 2) }, false);
    QCOMPARE(letterOrder(document), order);
}

void TestOdtLayoutBuild::titleOverColumns_data()
{
    QTest::addColumn<double>("size");     // of the title
    QTest::addColumn<QString>("order");   // letters of the text in document order

    QTest::newRow("title larger than the text") << 17.0 << "tab";
    QTest::newRow("line of the text's size") << 11.0 << "atb";
}

void TestOdtLayoutBuild::titleOverColumns()
{
    QFETCH(double, size);
    QFETCH(QString, order);

    // A title set flush right over the right column of two (a, b) of 12 rows,
    // a blank space of three rows under it, the lines coming in row by row.
    std::vector<OdtLayoutLine> lines{ makeLine(letters(5, QChar('t')), 540 - 0.55 * size * 5, 100, size, 1, 1) };
    for (int i = 0; i < 12; ++i)
    {
        const int length = i == 11 ? 20 : 40;
        lines.push_back(makeLine(letters(length, QChar('a')), 72, 140 + 13.2 * i, 11, 1, 1));
        lines.push_back(makeLine(letters(length, QChar('b')), 316, 140 + 13.2 * i, 11, 1, 1));
    }
    const OdtDocument document = build({ makePage(block({ letters(85), letters(85), letters(30) }, 100, 0)), makePage(lines, 2) }, false);
    QCOMPARE(letterOrder(document), order);
}

void TestOdtLayoutBuild::linesSetOutIntoTheGutter_data()
{
    QTest::addColumn<double>("x");     // where the right column's line c begins
    QTest::addColumn<int>("length");   // its glyphs
    QTest::addColumn<QString>("order");

    // The label of an entry hanging 8 pt out of the right column, as far as
    // the left column's lines end.
    QTest::newRow("line set out into the gutter") << 287.0 << 36 << "abcb";
    QTest::newRow("line at the column's edge") << 295.0 << 36 << "abcb";
}

void TestOdtLayoutBuild::linesSetOutIntoTheGutter()
{
    QFETCH(double, x);
    QFETCH(int, length);
    QFETCH(QString, order);

    // Two columns of thirty rows, a at x 72 and b at x 295, 40 glyphs each
    // (the ink of a ends at 286.5, before a space), with the right one's
    // twelfth row a line of c set half a row lower, on no baseline of the
    // left column.
    std::vector<OdtLayoutLine> lines;
    for (int i = 0; i < 30; ++i)
    {
        const double baseline = 110 + 13.2 * i;
        lines.push_back(makeLine(letters(i == 29 ? 20 : 40, QChar('a')), 72, baseline, 11, 1, 1));
        lines.push_back(i == 11 ? makeLine(letters(length, QChar('c')), x, baseline + 6.6, 11, 2, 1)
                                : makeLine(letters(i == 29 ? 20 : 40, QChar('b')), 295, baseline, 11, 2, 1));
    }
    const OdtDocument document = build({ makePage(block({ letters(85), letters(85), letters(30) }, 100, 0)), makePage(lines, 2) }, false);
    QCOMPARE(letterOrder(document), order);
}

void TestOdtLayoutBuild::pageNumbersAfterLeaders_data()
{
    QTest::addColumn<QString>("entryEnd");   // of the entries, before the numbers in the margin
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("inEntry");
    QTest::addColumn<QList<int>>("lengths");     // letters of each entry after "Entry "
    QTest::addColumn<QList<int>>("pages");       // added to the number's last figure, entry by entry
    QTest::addColumn<double>("gap");             // between an entry and its number; flush right at x 546 when 0

    const QList<int> even{ 60, 60, 60 };
    const QList<int> same{ 0, 0, 0 };
    QTest::newRow("page number after leaders") << " . . . . ." << "2" << true << even << same << 0.0;
    QTest::newRow("page number with the last leaders") << " xxxxxxxxx" << ". . 2" << true << even << same << 0.0;
    QTest::newRow("number beside a line of text") << " xxxxxxxxx" << "2" << false << even << same << 0.0;
    // Entries without leaders, ending ragged: their numbers flush right grow
    // down the page, as page numbers do, or the numbers follow the entries at
    // one space, however far each runs.
    const QList<int> ragged{ 60, 30, 45 };
    QTest::newRow("numbers flush right after ragged entries") << QString() << "2" << true << ragged << QList<int>{ 0, 1, 3 } << 0.0;
    QTest::newRow("numbers flush right, falling down the page") << QString() << "2" << false << ragged << QList<int>{ 3, 1, 0 } << 0.0;
    QTest::newRow("numbers one space after their entries") << QString() << "2" << true << QList<int>{ 74, 76, 78 } << QList<int>{ 0, 1, 3 } << 22.0;
}

void TestOdtLayoutBuild::pageNumbersAfterLeaders()
{
    QFETCH(QString, entryEnd);
    QFETCH(QString, number);
    QFETCH(bool, inEntry);
    QFETCH(QList<int>, lengths);
    QFETCH(QList<int>, pages);
    QFETCH(double, gap);

    // Text from x 80 to 520, then entries of a list of contents whose page
    // numbers stand right of the text, in the margin.
    std::vector<OdtLayoutLine> lines;
    for (int i = 0; i < 6; ++i)
    {
        lines.push_back(makeLine(letters(i == 5 ? 40 : 80), 80, 100 + 13.2 * i, 11, 0, 1));
    }
    for (int i = 0; i < 3; ++i)
    {
        const QString entry = QStringLiteral("Entry ") + letters(int(lengths[i])) + entryEnd;
        QString page = number;
        page.back() = QChar(page.back().unicode() + pages[i]);
        OdtLayoutLine line = makeLine(entry, 80, 200 + 13.2 * i, 11, 1, 1);
        const double x = gap > 0.0 ? line.characters.back().right + gap : 546 - 5.5 * double(page.size());
        const OdtLayoutLine numberLine = makeLine(page, x, 200 + 13.2 * i, 11, 1, 1);
        line.characters.insert(line.characters.end(), numberLine.characters.begin(), numberLine.characters.end());
        lines.push_back(line);
    }
    const QStringList texts = paragraphTexts(build({ makePage(lines) }, false));
    const QString all = texts.join(QChar('|'));
    QVERIFY2(texts.filter(QRegularExpression(QStringLiteral("^Entry .*\\d$"))).size() == (inEntry ? 3 : 0), qPrintable(all));
}

void TestOdtLayoutBuild::entriesLeftOfNarrowText_data()
{
    QTest::addColumn<QString>("number");   // of the entry's division
    QTest::addColumn<double>("numberX");
    QTest::addColumn<QString>("title");    // 12 pt after the number
    QTest::addColumn<QString>("page");     // flush right at x 520, none when empty
    QTest::addColumn<QString>("entry");    // the paragraph the line gives

    QTest::newRow("title after its number") << "2" << 80.0 << "Usage" << "4" << "2 Usage\t4";
    QTest::newRow("number before an entry with leaders") << "6.1" << 90.0 << "Notes . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . 4" << QString()
                                                         << "6.1 Notes . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . 4";
}

void TestOdtLayoutBuild::entriesLeftOfNarrowText()
{
    QFETCH(QString, number);
    QFETCH(double, numberX);
    QFETCH(QString, title);
    QFETCH(QString, page);
    QFETCH(QString, entry);

    // Six lines from x 160 to 520, a title from x 80 into the text, then an
    // entry whose number stands left of the text and whose title ends left
    // of the text.
    std::vector<OdtLayoutLine> lines;
    for (int i = 0; i < 6; ++i)
    {
        lines.push_back(makeLine(letters(i == 5 ? 30 : 65), 160, 100 + 13.2 * i, 11, 0, 1));
    }
    lines.push_back(makeLine(QStringLiteral("Contents of this guide"), 80, 180, 11, 1, 1));
    OdtLayoutLine line = makeLine(number, numberX, 200, 11, 1, 1);
    for (const OdtLayoutLine& piece : { makeLine(title, numberX + 5.5 * double(number.size()) + 12, 200, 11, 1, 1), makeLine(page, 520 - 5.5 * double(page.size()), 200, 11, 1, 1) })
    {
        line.characters.insert(line.characters.end(), piece.characters.begin(), piece.characters.end());
    }
    lines.push_back(line);
    const QStringList texts = paragraphTexts(build({ makePage(lines) }, false));
    QVERIFY2(texts.contains(entry), qPrintable(texts.join(QChar('|'))));
}

void TestOdtLayoutBuild::entryEndingAtTheNumbersEdge_data()
{
    QTest::addColumn<QString>("above");   // the end of the two lines above the entry
    QTest::addColumn<QString>("ending");  // of the entry, at the edge where the lines above end
    QTest::addColumn<int>("paragraphs");

    QTest::newRow("entries with leaders above") << " . . . . . 10" << " 17" << 4;
    QTest::newRow("entries with leaders above, a one-dot leader") << " . . . . . 10" << " . 18" << 4;
    QTest::newRow("prose above") << " xxxxx yy 10" << " 17" << 1;
    QTest::newRow("entries above, prose without a number") << " . . . . . 10" << " xxx" << 3;
}

void TestOdtLayoutBuild::entryEndingAtTheNumbersEdge()
{
    QFETCH(QString, above);
    QFETCH(QString, ending);
    QFETCH(int, paragraphs);

    // Lines of 40 glyphs from x 72: two ending in `above`, then an entry
    // with no room for leaders before its number, then an entry with leaders.
    std::vector<OdtLayoutLine> lines;
    for (int i = 0; i < 2; ++i)
    {
        lines.push_back(makeLine(letters(40 - int(above.size())) + above, 72, 100 + 13.2 * i, 11, 0, 1));
    }
    lines.push_back(makeLine(letters(40 - int(ending.size())) + ending, 72, 126.4, 11, 0, 1));
    lines.push_back(makeLine(letters(20) + QStringLiteral(" . . . . . . . . 17"), 72, 139.6, 11, 0, 1));
    QCOMPARE(int(build({ makePage(lines) }).bodyParagraphs.size()), paragraphs);
}

void TestOdtLayoutBuild::leadersApartFromTheEntry_data()
{
    QTest::addColumn<QString>("leaders");   // a piece of its own right of the text, before the number
    QTest::addColumn<bool>("inEntry");

    QTest::newRow("dots after a title ending in brackets") << ". . ." << true;
    QTest::newRow("middle dots") << "\u00B7 \u00B7 \u00B7" << true;
    QTest::newRow("a word in the margin") << "note" << false;
}

void TestOdtLayoutBuild::leadersApartFromTheEntry()
{
    QFETCH(QString, leaders);
    QFETCH(bool, inEntry);

    // Text from x 80 to 520, then entries of a list of contents that end in
    // "[. . .]" well short of it; their leaders, set on the grid of the
    // leaders of other entries, stand apart right of the text, and the page
    // number further out.
    std::vector<OdtLayoutLine> lines;
    for (int i = 0; i < 6; ++i)
    {
        lines.push_back(makeLine(letters(i == 5 ? 40 : 80), 80, 100 + 13.2 * i, 11, 0, 1));
    }
    for (int i = 0; i < 3; ++i)
    {
        OdtLayoutLine line = makeLine(QStringLiteral("Entry ") + letters(40) + QStringLiteral(" [. . .]"), 80, 200 + 13.2 * i, 11, 1, 1);
        for (const OdtLayoutLine& piece : { makeLine(leaders, 528, 200 + 13.2 * i, 11, 1, 1), makeLine(QStringLiteral("2"), 575, 200 + 13.2 * i, 11, 1, 1) })
        {
            line.characters.insert(line.characters.end(), piece.characters.begin(), piece.characters.end());
        }
        lines.push_back(line);
    }
    const QStringList texts = paragraphTexts(build({ makePage(lines) }, false));
    const QString all = texts.join(QChar('|'));
    const QRegularExpression entry(QStringLiteral("^Entry .*\\[\\. \\. \\.\\]\\s*") + QRegularExpression::escape(leaders) + QStringLiteral("\\s*2$"));
    QVERIFY2(texts.filter(entry).size() == (inEntry ? 3 : 0), qPrintable(all));
    // Leaders never make a paragraph of their own.
    QVERIFY2(texts.filter(QRegularExpression(QStringLiteral("^[.\\s\u00B7]+$"))).isEmpty(), qPrintable(all));
}

void TestOdtLayoutBuild::marginNotes_data()
{
    QTest::addColumn<double>("noteX");      // where the notes start
    QTest::addColumn<bool>("glued");        // the notes' glyphs come inside the lines beside them
    QTest::addColumn<bool>("blockEnds");    // the text layout ends the block at the first note

    QTest::newRow("right, own lines") << 532.0 << false << false;
    QTest::newRow("right, in the body lines") << 532.0 << true << false;
    QTest::newRow("left, own lines") << 20.0 << false << false;
    QTest::newRow("left, in the body lines") << 20.0 << true << false;
    QTest::newRow("right, in the body lines, block cut") << 532.0 << true << true;
    QTest::newRow("left, in the body lines, block cut") << 20.0 << true << true;
}

void TestOdtLayoutBuild::marginNotes()
{
    QFETCH(double, noteX);
    QFETCH(bool, glued);
    QFETCH(bool, blockEnds);

    // Text from x 80 to 520 (80 glyphs); a note of two lines 12 pt beside it,
    // next to a word split at the end of the line.
    std::vector<OdtLayoutLine> lines;
    const QStringList first{ letters(80), letters(74) + QStringLiteral(" exam-"), QStringLiteral("ple ") + letters(76), letters(40) };
    for (qsizetype i = 0; i < first.size(); ++i)
    {
        lines.push_back(makeLine(first[i], 80, 100 + 13.2 * double(i), 11, blockEnds && i >= 2 ? 3 : 0, 1));
    }
    const QStringList notes{ QStringLiteral("New"), QStringLiteral("1996/12/01") };
    for (qsizetype i = 0; i < notes.size(); ++i)
    {
        const double x = noteX < 80 ? 68 - 5.5 * double(notes[i].size()) : noteX;
        OdtLayoutLine note = makeLine(notes[i], x, 113.2 + 13.2 * double(i), 11, 5, 1);
        if (glued)
        {
            std::vector<OdtLayoutCharacter>& body = lines[size_t(1 + i)].characters;
            body.insert(noteX < 80 ? body.begin() : body.end(), note.characters.begin(), note.characters.end());
        }
        else
        {
            lines.push_back(note);
        }
    }
    append(lines, block({ QStringLiteral("Second ") + letters(73), letters(80), letters(80), letters(80), letters(30) }, 180, 1, 11, 13.2, 1));
    for (OdtLayoutLine& line : lines)
    {
        if (line.block == 1)
        {
            for (OdtLayoutCharacter& character : line.characters)
            {
                character.left += 8;
                character.right += 8;
            }
        }
    }

    const OdtDocument document = build({ makePage(lines) });
    QCOMPARE(document.bodyParagraphs.size(), size_t(3));
    const QString body = paragraphText(document.bodyParagraphs[0]);
    QVERIFY2(body.contains(QStringLiteral(" example ")), qPrintable(body));
    QVERIFY2(!body.contains(QStringLiteral("New")) && !body.contains(QStringLiteral("1996")), qPrintable(body));
    QCOMPARE(paragraphText(document.bodyParagraphs[1]), QStringLiteral("New 1996/12/01"));
    QCOMPARE(document.bodyParagraphs[1].marginLeft, 0.0);
    QVERIFY(paragraphText(document.bodyParagraphs[2]).startsWith(QStringLiteral("Second ")));
    // The notes are no part of the text area.
    QCOMPARE(document.marginLeft, 80.0);
}

void TestOdtLayoutBuild::noteBesideTheFirstLine_data()
{
    QTest::addColumn<double>("noteX");   // where the note starts
    QTest::addColumn<int>("line");       // the paragraph's line the note begins beside
    QTest::addColumn<bool>("before");    // the note is read before the paragraph
    QTest::addColumn<int>("stack");      // names stacked one a line, each a note of its own

    // A name set in the left margin beside the first line of its
    // description is met first, and so are the names stacked under it even
    // past the paragraph's end; anywhere else a note follows the paragraph.
    QTest::newRow("left, first line") << 20.0 << 0 << true << 0;
    QTest::newRow("left, second line") << 20.0 << 1 << false << 0;
    QTest::newRow("right, first line") << 552.0 << 0 << false << 0;
    QTest::newRow("left, first line, stacked names") << 20.0 << 0 << true << 7;
}

void TestOdtLayoutBuild::noteBesideTheFirstLine()
{
    QFETCH(double, noteX);
    QFETCH(int, line);
    QFETCH(bool, before);
    QFETCH(int, stack);

    // Two paragraphs from x 72 to 540 (85 glyphs), the second indented; a
    // note of two lines in the margin beside the second, or a stack of
    // names in lines of their own running past its end.
    std::vector<OdtLayoutLine> lines;
    append(lines, block({ QStringLiteral("First ") + letters(79), letters(85), letters(85), letters(30) }, 100, 0));
    append(lines, block({ QStringLiteral("Second ") + letters(72), letters(85), letters(85), letters(85), letters(30) }, 166, 1));
    for (OdtLayoutLine& body : lines)
    {
        if (body.block == 1 && body.baseline() < 167)
        {
            for (OdtLayoutCharacter& character : body.characters)
            {
                character.left += 33;
                character.right += 33;
            }
        }
    }
    QStringList notes{ QStringLiteral("\\name"), QStringLiteral("\\other") };
    for (int i = 0; i < stack; ++i)
    {
        notes << QStringLiteral("\\set%1.").arg(QChar('a' + i));
    }
    for (qsizetype i = 0; i < notes.size(); ++i)
    {
        const double x = noteX < 72 ? 60 - 5.5 * double(notes[i].size()) : noteX;
        lines.push_back(makeLine(notes[i], x, 166 + 13.2 * double(line + i), 11, 5, 1));
    }

    const QStringList texts = paragraphTexts(build({ makePage(lines) }));
    QVERIFY2(texts.size() >= 3, qPrintable(texts.join(QChar('|'))));
    QVERIFY(texts.front().startsWith(QStringLiteral("First ")));
    const qsizetype second = texts.indexOf(QRegularExpression(QStringLiteral("Second .*")));
    QVERIFY2(second > 0, qPrintable(texts.join(QChar('|'))));
    // All the notes' words stand on the side of the paragraph they are read on.
    const QString notesText = (before ? texts.mid(1, second - 1) : texts.mid(second + 1)).join(QChar(' '));
    QCOMPARE(notesText, notes.join(QChar(' ')));
}

void TestOdtLayoutBuild::notesCuttingTheirLine_data()
{
    QTest::addColumn<double>("noteX");       // where the notes start
    QTest::addColumn<int>("cutLine");        // the line the note is set in, cut at it
    QTest::addColumn<bool>("newBlock");      // the text layout opens a block with the rest of that line

    QTest::newRow("right, rest in a new block") << 532.0 << 1 << true;
    QTest::newRow("left, rest in a new block") << 20.0 << 1 << true;
    QTest::newRow("right, rest in the same block") << 532.0 << 1 << false;
    QTest::newRow("left, rest in the same block") << 20.0 << 1 << false;
    QTest::newRow("right, first line cut") << 532.0 << 0 << true;
    QTest::newRow("left, first line cut") << 20.0 << 0 << true;
}

void TestOdtLayoutBuild::notesCuttingTheirLine()
{
    QFETCH(double, noteX);
    QFETCH(int, cutLine);
    QFETCH(bool, newBlock);

    // A paragraph from x 80 to 520 whose line `cutLine` holds a note of two
    // lines from its first word on: the page draws the word, the note, then
    // the rest of the line and of the paragraph.
    const QStringList text{ letters(80), letters(74) + QStringLiteral(" exam-"), QStringLiteral("ple ") + letters(76), letters(40) };
    std::vector<OdtLayoutLine> lines;
    for (int i = 0; i < int(text.size()); ++i)
    {
        const int blockOfLine = newBlock && i >= cutLine ? 3 : 0;
        if (i != cutLine)
        {
            lines.push_back(makeLine(text[i], 80, 100 + 13.2 * i, 11, blockOfLine, 1));
            continue;
        }
        const double baseline = 100 + 13.2 * i;
        lines.push_back(makeLine(text[i].left(9), 80, baseline, 11, 0, 1));
        const QStringList notes{ QStringLiteral("New"), QStringLiteral("1996/12/01") };
        for (qsizetype k = 0; k < notes.size(); ++k)
        {
            const double x = noteX < 80 ? 68 - 5.5 * double(notes[k].size()) : noteX;
            lines.push_back(makeLine(notes[k], x, baseline + 13.2 * double(k), 11, 5, 1));
        }
        lines.push_back(makeLine(text[i].mid(10), 80 + 5.5 * 10, baseline, 11, blockOfLine, 1));
    }
    // The next paragraph, set from x 80 as well.
    const QStringList next{ QStringLiteral("Second ") + letters(73), letters(80), letters(80), letters(80), letters(30) };
    for (qsizetype i = 0; i < next.size(); ++i)
    {
        lines.push_back(makeLine(next[i], 80, 180 + 13.2 * double(i), 11, 1, 1));
    }

    const QStringList texts = paragraphTexts(build({ makePage(lines) }));
    QString whole = text.join(QChar(' ')).simplified();
    whole.replace(QStringLiteral("exam- ple"), QStringLiteral("example"));
    // A note left of the paragraph's first line is read before it, any
    // other after it.
    const bool noteFirst = noteX < 80 && cutLine == 0;
    QCOMPARE(texts.size(), 3);
    QCOMPARE(texts[noteFirst ? 1 : 0].trimmed(), whole);
    QCOMPARE(texts[noteFirst ? 0 : 1], QStringLiteral("New 1996/12/01"));
    QVERIFY(texts[2].startsWith(QStringLiteral("Second ")));
}

void TestOdtLayoutBuild::labelOverANoteStaysApart()
{
    // Labels in the margin of a page of code documentation, the first at the
    // document's text edge (x 100, where the second page's text starts) and
    // so taken for text, the second under it further out and taken for a
    // note: the page draws the first, the second, then the paragraph beside
    // them. The first is no start of that paragraph's first line.
    std::vector<OdtLayoutLine> lines{ makeLine(QStringLiteral("\\label"), 100, 100, 11, 0, 1),
                                      makeLine(QStringLiteral("\\others"), 92, 113.2, 11, 5, 1) };
    QStringList body;
    for (int i = 0; i < 6; ++i)
    {
        body << (i == 5 ? letters(30) : letters(68)).trimmed();
        lines.push_back(makeLine(body.back(), 150, 100 + 13.2 * i, 11, 1, 1));
    }
    std::vector<OdtLayoutLine> second;
    for (int i = 0; i < 6; ++i)
    {
        second.push_back(makeLine(letters(76), 100, 100 + 13.2 * i, 11, 0, 1));
    }

    const QStringList texts = paragraphTexts(build({ makePage(lines), makePage(second, 2) }));
    QVERIFY2(texts.contains(body.join(QChar(' '))), qPrintable(texts.join(QChar('|'))));
}

void TestOdtLayoutBuild::labelsInTheMargin_data()
{
    QTest::addColumn<bool>("left");        // in the left margin, else the right
    QTest::addColumn<int>("line");         // the line of the second paragraph the first stands beside
    QTest::addColumn<int>("count");        // labels one under another
    QTest::addColumn<int>("step");         // lines from one to the next
    QTest::addColumn<bool>("before");      // read before that paragraph, else after it

    QTest::newRow("left, on the first line") << true << 0 << 1 << 1 << true;
    QTest::newRow("left, on the second line") << true << 1 << 1 << 1 << false;
    QTest::newRow("right, on the first line") << false << 0 << 1 << 1 << false;
    QTest::newRow("left, two stacked from the first line") << true << 0 << 2 << 1 << true;
    QTest::newRow("left, two apart down the paragraph") << true << 0 << 2 << 2 << false;
}

void TestOdtLayoutBuild::labelsInTheMargin()
{
    QFETCH(bool, left);
    QFETCH(int, line);
    QFETCH(int, count);
    QFETCH(int, step);
    QFETCH(bool, before);

    // Three paragraphs of four lines from x 120 to 560, a word in the margin
    // beside one line of the second, as a macro's name set out before its
    // description.
    std::vector<OdtLayoutLine> lines;
    QStringList paragraphs;
    for (int b = 0; b < 3; ++b)
    {
        QStringList text;
        for (int i = 0; i < 4; ++i)
        {
            text << (i == 3 ? letters(30, QChar('a' + b)) : letters(80, QChar('a' + b))).trimmed();
            lines.push_back(makeLine(text.back(), 120, 100 + 60 * b + 13.2 * i, 11, b, 1));
        }
        paragraphs << text.join(QChar(' '));
    }
    // Labels on the left are set flush right against the text, in
    // typewriter type.
    const QStringList names{ QStringLiteral("\\label"), QStringLiteral("\\longer") };
    QStringList labels;
    for (int k = 0; k < count; ++k)
    {
        labels << names[k];
        const double x = left ? 110 - 5.5 * double(labels.back().size()) : 570;
        lines.push_back(makeLine(labels.back(), x, 160 + 13.2 * (line + k * step), 11, 5 + k, 4));
    }

    const QStringList texts = paragraphTexts(build({ makePage(lines) }));
    const QStringList expected = before ? QStringList{ paragraphs[0] } + labels + QStringList{ paragraphs[1], paragraphs[2] }
                                        : QStringList{ paragraphs[0], paragraphs[1] } + labels + QStringList{ paragraphs[2] };
    QCOMPARE(texts, expected);
}

void TestOdtLayoutBuild::notesBesideColumns_data()
{
    QTest::addColumn<bool>("left");     // beside the left column, else the right
    QTest::addColumn<bool>("glued");    // the notes' glyphs come inside the lines beside them
    QTest::addColumn<bool>("spread");   // the note's words set apart to fill a narrow justified measure

    QTest::newRow("left, in the body lines") << true << true << false;
    QTest::newRow("left, in the body lines, words spread") << true << true << true;
    QTest::newRow("left, own lines") << true << false << false;
    QTest::newRow("right, in the body lines") << false << true << false;
    QTest::newRow("right, own lines") << false << false << false;
}

void TestOdtLayoutBuild::notesBesideColumns()
{
    QFETCH(bool, left);
    QFETCH(bool, glued);
    QFETCH(bool, spread);

    // Two columns of 40 glyphs (220 pt) at x 72 and 316, twenty lines each,
    // the last one short; a note of two lines near the page's edge beside
    // the sixth and seventh lines of one of them.
    std::vector<OdtLayoutLine> lines;
    for (int column = 0; column < 2; ++column)
    {
        for (int i = 0; i < 20; ++i)
        {
            const QChar c(column == 0 ? 'a' : 'b');
            lines.push_back(makeLine(letters(i == 19 ? 20 : 40, c), column == 0 ? 72 : 316, 100 + 13.2 * i, 11, column, 1));
        }
    }
    const QStringList words{ QStringLiteral("Side"), QStringLiteral("note"), QStringLiteral("in"), QStringLiteral("margin") };
    for (int i = 0; i < 2; ++i)
    {
        const double x = left ? 4.0 : 548.0;
        OdtLayoutLine note = makeLine(words[2 * i], x, 100 + 13.2 * (5 + i), 11, 5, 1);
        const double next = spread ? x + 56.0 - 5.5 * double(words[2 * i + 1].size()) : note.right() + 5.5;
        const OdtLayoutLine second = makeLine(words[2 * i + 1], next, 100 + 13.2 * (5 + i), 11, 5, 1);
        note.characters.insert(note.characters.end(), second.characters.begin(), second.characters.end());
        if (glued)
        {
            std::vector<OdtLayoutCharacter>& body = lines[size_t(left ? 5 + i : 25 + i)].characters;
            body.insert(left ? body.begin() : body.end(), note.characters.begin(), note.characters.end());
        }
        else
        {
            lines.push_back(note);
        }
    }

    const OdtDocument document = build({ makePage(lines) });
    QStringList texts;
    for (const OdtParagraph& paragraph : document.bodyParagraphs)
    {
        texts << paragraphText(paragraph).left(12);
    }
    const QStringList expected = left ? QStringList{ QStringLiteral("aaaaaaaaa aa"), QStringLiteral("Side note in"), QStringLiteral("bbbbbbbbb bb") }
                                      : QStringList{ QStringLiteral("aaaaaaaaa aa"), QStringLiteral("bbbbbbbbb bb"), QStringLiteral("Side note in") };
    QCOMPARE(texts, expected);
    const size_t note = left ? 1 : 2;
    QCOMPARE(paragraphText(document.bodyParagraphs[note]), QStringLiteral("Side note in margin"));
    // The columns' text is whole, set at the column's own edge.
    for (const size_t i : { size_t(0), size_t(3 - note) })
    {
        const QString text = paragraphText(document.bodyParagraphs[i]);
        QCOMPARE(text.size(), 19 * 40 + 19);
        QCOMPARE(document.bodyParagraphs[i].marginLeft, 0.0);
    }
}

void TestOdtLayoutBuild::notesRunOnPastShortLines_data()
{
    QTest::addColumn<QStringList>("note");       // its lines, a leading "*" for one in bold
    QTest::addColumn<QStringList>("paragraphs");

    QTest::newRow("label in bold over the text")
        << QStringList{ QStringLiteral("*[2]"), QStringLiteral("speaking of"), QStringLiteral("the unreal"), QStringLiteral("again.") }
        << QStringList{ QStringLiteral("[2] speaking of the unreal again.") };
    QTest::newRow("label of two lines")
        << QStringList{ QStringLiteral("*[Mister"), QStringLiteral("*Orange 1]"), QStringLiteral("Yes, sick"), QStringLiteral("and tired.") }
        << QStringList{ QStringLiteral("[Mister Orange 1] Yes, sick and tired.") };
    QTest::newRow("short line ending in a comma")
        << QStringList{ QStringLiteral("Yeah,"), QStringLiteral("I like it"), QStringLiteral("animals are"), QStringLiteral("better than"),
                        QStringLiteral("people.") }
        << QStringList{ QStringLiteral("Yeah, I like it animals are better than people.") };
    QTest::newRow("short line ending a sentence")
        << QStringList{ QStringLiteral("Done."), QStringLiteral("I like it"), QStringLiteral("animals are"), QStringLiteral("better than"),
                        QStringLiteral("people.") }
        << QStringList{ QStringLiteral("Done."), QStringLiteral("I like it animals are better than people.") };
}

void TestOdtLayoutBuild::notesRunOnPastShortLines()
{
    QFETCH(QStringList, note);
    QFETCH(QStringList, paragraphs);

    // Text from x 80 to 520 and, right of it at x 532, a note set ragged in
    // a narrow measure, one line per line of the text.
    std::vector<OdtLayoutLine> lines = letterLines(12, 80, 40, 80);
    for (qsizetype i = 0; i < note.size(); ++i)
    {
        const bool bold = note[i].startsWith(QChar('*'));
        lines.push_back(makeLine(bold ? note[i].mid(1) : note[i], 532, 113.2 + 13.2 * double(i), 11, 5, bold ? 2 : 1));
    }

    QStringList texts = paragraphTexts(build({ makePage(lines) }));
    QVERIFY2(texts.size() == paragraphs.size() + 1 && texts.front().startsWith(QStringLiteral("xxxxxxxxx")), qPrintable(texts.join(QChar('|'))));
    texts.removeFirst();
    QCOMPARE(texts, paragraphs);
}

void TestOdtLayoutBuild::notesAsManyAsTheLinesOfText_data()
{
    QTest::addColumn<bool>("column");   // a line beside the text is half as wide as it
    QTest::addColumn<bool>("notes");

    QTest::newRow("notes beside the text") << false << true;
    QTest::newRow("a column beside the text") << true << false;
}

void TestOdtLayoutBuild::notesAsManyAsTheLinesOfText()
{
    QFETCH(bool, column);
    QFETCH(bool, notes);

    // Ten lines of text from x 80 to 356 and, a clear gap right of them,
    // more lines in narrow boxes of three, as the notes of a paper under
    // review stand; the first box comes inside the lines beside it.
    std::vector<OdtLayoutLine> lines = letterLines(10, 50, 20, 80);
    double y = 100;
    for (int box = 0; box < 4; ++box)
    {
        for (int i = 0; i < 3; ++i)
        {
            const int length = column && box == 1 && i == 0 ? 30 : 6;
            const OdtLayoutLine note = makeLine(letters(length, QChar('n')), 380, y, 11, 1 + box, 1);
            if (box == 0)
            {
                std::vector<OdtLayoutCharacter>& body = lines[size_t(i)].characters;
                body.insert(body.end(), note.characters.begin(), note.characters.end());
            }
            else
            {
                lines.push_back(note);
            }
            y += 13.2;
        }
        y += 8;
    }

    const QStringList texts = paragraphTexts(build({ makePage(lines) }));
    const QString all = texts.join(QChar('|'));
    QVERIFY2(!texts.isEmpty() && texts.front().startsWith(QStringLiteral("xxxxxxxxx")), qPrintable(all));
    // Notes stand in paragraphs of their own after the text they stand
    // beside; the lines of a column beside the text are read as they come.
    QCOMPARE(texts.front().contains(QChar('n')), !notes);
    if (notes)
    {
        QCOMPARE(texts.mid(1, 2), QStringList(2, QStringLiteral("nnnnnn nnnnnn nnnnnn")));
    }
}

void TestOdtLayoutBuild::foliosAtTheEdgesAreNoNotes_data()
{
    QTest::addColumn<int>("line");       // of the page's ten, that the number stands at the end of
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("note");

    QTest::newRow("page number of the head") << 0 << QStringLiteral("7") << false;
    QTest::newRow("page of pages of the foot") << 9 << QStringLiteral("3 / 5") << false;
    QTest::newRow("number beside the text") << 4 << QStringLiteral("7") << true;
    QTest::newRow("word at the head's end") << 0 << QStringLiteral("Draft") << true;
}

void TestOdtLayoutBuild::foliosAtTheEdgesAreNoNotes()
{
    QFETCH(int, line);
    QFETCH(QString, number);
    QFETCH(bool, note);

    // A head, eight lines of text from x 72 to 479 and a foot, each a clear
    // gap away from the text, the number standing right of them at x 530.
    std::vector<OdtLayoutLine> lines;
    auto baseline = [](int i) { return i == 0 ? 60.0 : (i == 9 ? 230.0 : 100 + 13.2 * (i - 1)); };
    for (int i = 0; i < 10; ++i)
    {
        const bool edge = i == 0 || i == 9;
        lines.push_back(makeLine(letters(edge ? 40 : 74, edge ? QChar('h') : QChar('x')), 72, baseline(i), 11, i == 0 ? 0 : (i == 9 ? 2 : 1), 1));
    }
    const OdtLayoutLine piece = makeLine(number, 530, baseline(line), 11, 0, 1);
    std::vector<OdtLayoutCharacter>& characters = lines[size_t(line)].characters;
    characters.insert(characters.end(), piece.characters.begin(), piece.characters.end());

    const QStringList texts = paragraphTexts(build({ makePage(lines) }, false));
    const QString all = texts.join(QChar('|'));
    QCOMPARE(texts.contains(number), note);
    QVERIFY2(std::count_if(texts.begin(), texts.end(), [&](const QString& text) { return text.endsWith(QStringLiteral("\t") + number); }) == (note ? 0 : 1),
             qPrintable(all));
}

void TestOdtLayoutBuild::labelsOfATableAreNoNotes_data()
{
    QTest::addColumn<int>("across");         // lines from the labels' left across the body
    QTest::addColumn<int>("acrossLength");   // their glyphs
    QTest::addColumn<bool>("note");

    // A title and a row of the table start left of the labels and run across.
    QTest::newRow("title and row across") << 2 << 70 << false;
    QTest::newRow("one line across") << 1 << 70 << true;
    QTest::newRow("lines ending short of the middle") << 2 << 25 << true;
}

void TestOdtLayoutBuild::labelsOfATableAreNoNotes()
{
    QFETCH(int, across);
    QFETCH(int, acrossLength);
    QFETCH(bool, note);

    // A cell of 40 lines from x 151 to 508 and, left of it at x 92, a label
    // of two lines beside its 11th and 12th lines, first in the text's order.
    std::vector<OdtLayoutLine> lines;
    lines.push_back(makeLine(QStringLiteral("Label of"), 92, 283, 11, 1, 1));
    lines.push_back(makeLine(QStringLiteral("the row"), 92, 296.2, 11, 1, 1));
    for (int i = 0; i < 40; ++i)
    {
        lines.push_back(makeLine(letters(i == 39 ? 30 : 65), 151, 150 + 13.2 * i, 11, 2, 1));
    }
    if (across >= 1)
    {
        lines.insert(lines.begin(), makeLine(letters(acrossLength, QChar('t')), 85, 100, 11, 0, 1));
    }
    if (across >= 2)
    {
        lines.push_back(makeLine(letters(acrossLength, QChar('r')), 85, 720, 11, 3, 1));
    }
    const QStringList texts = paragraphTexts(build({ makePage(lines) }, false));
    const qsizetype label = texts.indexOf(QStringLiteral("Label of the row"));
    const auto cell = std::find_if(texts.begin(), texts.end(), [](const QString& text) { return text.startsWith(QStringLiteral("xxxxxxxxx")); });
    QVERIFY2(label >= 0 && cell != texts.end(), qPrintable(texts.join(QChar('|'))));
    // A note follows the paragraph it begins beside; a label is read first.
    QCOMPARE(label > cell - texts.begin(), note);
}

void TestOdtLayoutBuild::tagsAtTheDocumentsTextEdge_data()
{
    QTest::addColumn<double>("prose");   // left edge of the prose of the first and last pages
    QTest::addColumn<bool>("glued");     // a tag's glyphs come inside the line of its text
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("notes");

    // A man page: the tags of its list stand where the text of its other pages starts.
    QTest::newRow("at the text edge of the other pages") << 108.0 << false << 3 << false;
    QTest::newRow("at the text edge, in the lines") << 108.0 << true << 3 << false;
    QTest::newRow("at the text edge of the other page") << 108.0 << true << 2 << false;
    // Names in the margin left of every page's text.
    QTest::newRow("left of the text of every page") << 144.0 << false << 3 << true;
    QTest::newRow("left of the text of every page, in the lines") << 144.0 << true << 3 << true;
}

void TestOdtLayoutBuild::tagsAtTheDocumentsTextEdge()
{
    QFETCH(double, prose);
    QFETCH(bool, glued);
    QFETCH(int, pages);
    QFETCH(bool, notes);

    // Pages of a man page in 10 pt under page heads: bold heads at 72 over
    // prose; on the second page a list whose one-letter tags stand at 108,
    // their text at 144.
    auto prosePage = [prose](const QString& head, int pageNumber)
    {
        std::vector<OdtLayoutLine> lines{ makeLine(QStringLiteral("PAGEHEAD(1) Manual PAGEHEAD(1)"), 72, 60, 10, 0, 1),
                                          makeLine(head, 72, 100, 10, 1, 2) };
        double y = 112;
        for (int i = 0; i < 8; ++i)
        {
            lines.push_back(makeLine(letters(int((540 - prose) / 5)), prose, y, 10, 2 + i, 1));
            lines.push_back(makeLine(letters(20), prose, y + 12, 10, 2 + i, 1));
            y += 30;
        }
        return makePage(lines, pageNumber);
    };
    std::vector<OdtLayoutLine> list{ makeLine(QStringLiteral("PAGEHEAD(1) Manual PAGEHEAD(1)"), 72, 60, 10, 0, 1) };
    const QStringList tags{ QStringLiteral("E"), QStringLiteral("F"), QStringLiteral("i"), QStringLiteral("j"), QStringLiteral("s"),
                            QStringLiteral("t") };
    double y = 100;
    for (qsizetype i = 0; i < tags.size(); ++i)
    {
        OdtLayoutLine first = makeLine(QStringLiteral("Tagged ") + letters(72), 144, y, 10, 1 + int(i), 1);
        const OdtLayoutLine tag = makeLine(tags[i], 108, y, 10, glued ? 1 + int(i) : 20 + int(i), 2);
        if (glued)
        {
            first.characters.insert(first.characters.begin(), tag.characters.begin(), tag.characters.end());
        }
        else
        {
            list.push_back(tag);
        }
        list.push_back(first);
        list.push_back(makeLine(letters(79), 144, y + 12, 10, 1 + int(i), 1));
        list.push_back(makeLine(letters(20), 144, y + 24, 10, 1 + int(i), 1));
        y += 42;
    }
    std::vector<OdtLayoutPage> document{ prosePage(QStringLiteral("NAME"), 1), makePage(list, 2) };
    if (pages == 3)
    {
        document.push_back(prosePage(QStringLiteral("AUTHOR"), 3));
    }
    const OdtDocument built = build(std::move(document));
    const QStringList texts = paragraphTexts(built);
    const QString all = texts.join(QChar('|'));
    if (!notes)
    {
        // Still a man page: its heads at the left edge stay heads.
        QCOMPARE(built.bodyParagraphs[size_t(texts.indexOf(QStringLiteral("NAME")))].headingLevel, 1);
    }
    // A tag in the text stands before it, in its first line or on its own;
    // a note, the label of the paragraph it opens, in a paragraph of its own
    // before it, out of the text's lines.
    const qsizetype first = texts.indexOf(QRegularExpression(QStringLiteral(".*Tagged .*")));
    QVERIFY2(first > 0, qPrintable(all));
    const bool ownParagraph = texts[first - 1] == QStringLiteral("E");
    const bool tagsFirst = texts[first].startsWith(QChar('E')) || ownParagraph;
    QVERIFY2(notes ? ownParagraph && !texts[first].startsWith(QChar('E')) : tagsFirst, qPrintable(all));
}

void TestOdtLayoutBuild::notesRunningPastTheirParagraphStayWhole()
{
    // Text from x 72 to 479; notes of their own lines at x 492. The first
    // note begins beside the middle of a paragraph and runs on past its end;
    // the text layout ends the paragraph's block at it. The second begins
    // beside a heading and runs down beside the paragraph under it, and
    // comes last in the text's order.
    std::vector<OdtLayoutLine> lines;
    for (int i = 0; i < 6; ++i)
    {
        lines.push_back(makeLine(letters(i == 5 ? 30 : 74, QChar('a')), 72, 120 + 13.2 * i, 11, i < 3 ? 0 : 2, 1));
        if (i == 2)
        {
            const QStringList note{ QStringLiteral("first one"), QStringLiteral("runs down"), QStringLiteral("far below"), QStringLiteral("its text.") };
            for (qsizetype k = 0; k < note.size(); ++k)
            {
                lines.push_back(makeLine(note[k], 492, 159.6 + 13.2 * double(k), 11, 5, 1));
            }
        }
    }
    lines.push_back(makeLine(QStringLiteral("Second heading"), 72, 220, 14, 3, 2));
    append(lines, block({ letters(74, QChar('b')), letters(74, QChar('b')), letters(74, QChar('b')), letters(30, QChar('b')) }, 240, 3));
    const QStringList note{ QStringLiteral("next note"), QStringLiteral("by a head"), QStringLiteral("goes down") };
    for (qsizetype k = 0; k < note.size(); ++k)
    {
        lines.push_back(makeLine(note[k], 492, 220.5 + 13.2 * double(k), 11, 6, 1));
    }

    const OdtDocument document = build({ makePage(lines) });
    const QStringList texts = paragraphTexts(document);
    QCOMPARE(texts.size(), qsizetype(5));
    QCOMPARE(texts[0], letterParagraph(QChar('a'), 5));
    QCOMPARE(texts[1], QStringLiteral("first one runs down far below its text."));
    QCOMPARE(texts[2], QStringLiteral("Second heading"));
    QVERIFY(document.bodyParagraphs[2].headingLevel > 0);
    QCOMPARE(texts[3], QStringLiteral("next note by a head goes down"));
    QCOMPARE(texts[4], letterParagraph(QChar('b'), 3));
    QCOMPARE(document.marginLeft, 72.0);
}

void TestOdtLayoutBuild::notesUnderLabelsStickingOut()
{
    // Two paragraphs of six lines from x 72 to 479 and, at x 492, two notes,
    // each under a bold label that sticks out past the notes' measure: one
    // of full lines, one set ragged. Each note is one paragraph, its label
    // run in.
    std::vector<OdtLayoutLine> lines;
    for (int i = 0; i < 6; ++i)
    {
        lines.push_back(makeLine(letters(i == 5 ? 30 : 74, QChar('a')), 72, 120 + 13.2 * i, 11, 0, 1));
        if (i == 1)
        {
            lines.push_back(makeLine(QStringLiteral("[Long label 1]"), 492, 133.2, 11, 5, 2));
            for (int k = 1; k < 5; ++k)
            {
                lines.push_back(makeLine(QString(9, QChar('n')), 492, 133.2 + 13.2 * k, 11, 5, 1));
            }
        }
    }
    for (int i = 0; i < 6; ++i)
    {
        lines.push_back(makeLine(letters(i == 5 ? 30 : 74, QChar('b')), 72, 210 + 13.2 * i, 11, 0, 1));
        if (i == 1)
        {
            lines.push_back(makeLine(QStringLiteral("[Long label 2]"), 492, 223.2, 11, 6, 2));
            const QStringList note{ QStringLiteral("speaking"), QStringLiteral("of one"), QStringLiteral("thing") };
            for (qsizetype k = 0; k < note.size(); ++k)
            {
                lines.push_back(makeLine(note[k], 492, 236.4 + 13.2 * double(k), 11, 6, 1));
            }
        }
    }

    const OdtDocument document = build({ makePage(lines) });
    const QStringList expected{ letterParagraph(QChar('a'), 5), QStringLiteral("[Long label 1] ") + QStringList(4, QString(9, QChar('n'))).join(QChar(' ')),
                                letterParagraph(QChar('b'), 5), QStringLiteral("[Long label 2] speaking of one thing") };
    QCOMPARE(paragraphTexts(document), expected);
    QCOMPARE(document.marginLeft, 72.0);
}

void TestOdtLayoutBuild::notesSetFlushRightAreNoColumn()
{
    // The names of commands in the left margin, set flush right 10 pt
    // before text that runs from x 150 to 507.5, each on a line of its own:
    // notes beside one paragraph, not a first column.
    std::vector<OdtLayoutLine> lines;
    for (int i = 0; i < 20; ++i)
    {
        lines.push_back(makeLine(letters(i == 19 ? 30 : 65), 150, 100 + 13.2 * i, 11, 0, 1));
    }
    int block = 1;
    for (const int length : { 25, 22, 15, 9, 5, 12, 18 })
    {
        lines.push_back(makeLine(QString(length, QChar('n')), 140 - 5.5 * length, 100 + 13.2 * 2 * (block - 1), 11, block, 4));
        ++block;
    }
    const OdtDocument document = build({ makePage(lines, 1, 595, 842) });
    QCOMPARE(document.bodyParagraphs.size(), size_t(8));
    // The names stand apart down the paragraph: notes beside it, read
    // after it, the one beside its first line too.
    QVERIFY(paragraphText(document.bodyParagraphs[0]).startsWith(QChar('x')));
    QVERIFY(!paragraphText(document.bodyParagraphs[0]).contains(QChar('n')));
    QCOMPARE(document.marginLeft, 150.0);
}

void TestOdtLayoutBuild::answerBracketsAreNoNotes_data()
{
    QTest::addColumn<QString>("question");   // up to the bracket set flush right
    QTest::addColumn<QString>("right");      // what stands at the right edge
    QTest::addColumn<bool>("glued");         // in the question's line, or a line of its own
    QTest::addColumn<bool>("note");          // whether it is a note in the margin

    QTest::newRow("closes the question's bracket") << QStringLiteral("1. Which one holds? ........ (") << QStringLiteral(")") << true << false;
    QTest::newRow("closes it, a line of its own") << QStringLiteral("1. Which one holds? ........ (") << QStringLiteral(")") << false << false;
    QTest::newRow("full-width bracket") << QStringLiteral("1. Which one holds? ........ \uFF08") << QStringLiteral("\uFF09") << true << false;
    QTest::newRow("nothing left open") << QStringLiteral("1. Which one (this) holds?") << QStringLiteral(")") << true << true;
    QTest::newRow("a word in the margin") << QStringLiteral("1. Which one holds? ........ (") << QStringLiteral("New") << true << true;
}

void TestOdtLayoutBuild::answerBracketsAreNoNotes()
{
    QFETCH(QString, question);
    QFETCH(QString, right);
    QFETCH(bool, glued);
    QFETCH(bool, note);

    // Text from x 80 to 520; the answer bracket of a question at x 560.
    std::vector<OdtLayoutLine> lines = block({ letters(80), letters(80), letters(80), letters(80), letters(80), letters(30) }, 100, 0, 11, 13.2, 1);
    OdtLayoutLine line = makeLine(question, 80, 200, 11, 1, 1);
    const OdtLayoutLine closing = makeLine(right, 560, 200, 11, glued ? 1 : 2, 1);
    if (glued)
    {
        line.characters.insert(line.characters.end(), closing.characters.begin(), closing.characters.end());
    }
    lines.push_back(line);
    if (!glued)
    {
        lines.push_back(closing);
    }
    append(lines, block({ QStringLiteral("(A) ") + letters(70), letters(80), letters(30) }, 213.2, 3, 11, 13.2, 1));

    const QStringList texts = paragraphTexts(build({ makePage(lines) }));
    QCOMPARE(texts.contains(right), note);
    const auto it = std::find_if(texts.begin(), texts.end(), [](const QString& text) { return text.startsWith(QStringLiteral("1. Which")); });
    QVERIFY(it != texts.end());
    QCOMPARE(it->endsWith(right), !note);
}

void TestOdtLayoutBuild::numbersOfContentsEntriesAreNoNotes()
{
    // A table of contents: its heading and the numbers of the sections at
    // x 72, the titles 15 pt to the right, the subsections indented to x 87.
    std::vector<OdtLayoutLine> lines{ makeLine(QStringLiteral("Contents"), 72, 80, 14, 0, 2) };
    double baseline = 100;
    for (int section = 1; section <= 3; ++section)
    {
        OdtLayoutLine entry = makeLine(QString::number(section), 72, baseline, 11, 0, 2);
        const OdtLayoutLine title = makeLine(QStringLiteral("Section title . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . %1").arg(section),
                                             87, baseline, 11, 0, 2);
        entry.characters.insert(entry.characters.end(), title.characters.begin(), title.characters.end());
        lines.push_back(entry);
        for (int subsection = 1; subsection <= 3; ++subsection)
        {
            baseline += 13.2;
            lines.push_back(makeLine(QStringLiteral("%1.%2 Subsection . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . 9").arg(section).arg(subsection),
                                     87, baseline, 11, 0, 1));
        }
        baseline += 20;
    }
    const OdtDocument document = build({ makePage(lines) });
    QCOMPARE(document.marginLeft, 72.0);
    QStringList sections;
    for (const OdtParagraph& paragraph : document.bodyParagraphs)
    {
        QVERIFY2(paragraphText(paragraph).size() > 2, qPrintable(paragraphText(paragraph)));
        if (paragraphText(paragraph).contains(QStringLiteral("Section title")))
        {
            sections << paragraphText(paragraph).left(2);
        }
    }
    QCOMPARE(sections, QStringList({ "1 ", "2 ", "3 " }));
}

void TestOdtLayoutBuild::numbersOfEntriesWithoutLeadersAreNoNotes()
{
    // Prose from x 72 to 512, then a table of contents whose page numbers end
    // at x 535.5, out in the margin: the sections' entries in bold without
    // leaders, the subsections' with leaders.
    std::vector<OdtLayoutLine> lines = block({ letters(80), letters(80), letters(80), letters(80), letters(80), letters(80), letters(30) }, 100, 0);
    lines.push_back(makeLine(QStringLiteral("Contents"), 72, 220, 14, 1, 2));
    auto entry = [](const QString& title, const QString& number, double baseline, int style)
    {
        OdtLayoutLine line = makeLine(title, 72, baseline, 11, 1, style);
        const OdtLayoutLine page = makeLine(number, 535.5 - 5.5 * double(number.size()), baseline, 11, 1, style);
        line.characters.insert(line.characters.end(), page.characters.begin(), page.characters.end());
        return line;
    };
    double baseline = 240;
    for (int section = 1; section <= 3; ++section)
    {
        lines.push_back(entry(QStringLiteral("%1 Section title").arg(section), QString::number(section * 4), baseline, 2));
        for (int subsection = 1; subsection <= 2; ++subsection)
        {
            baseline += 13.2;
            lines.push_back(entry(QStringLiteral("%1.%2 Subsection . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . .").arg(section).arg(subsection),
                                  QString::number(section * 4 + subsection), baseline, 1));
        }
        baseline += 20;
    }
    const OdtDocument document = build({ makePage(lines) });
    QStringList sections;
    for (const OdtParagraph& paragraph : document.bodyParagraphs)
    {
        const QString text = paragraphText(paragraph).simplified();
        QVERIFY2(text.size() > 2, qPrintable(text));
        if (text.contains(QStringLiteral("Section title")))
        {
            QCOMPARE(paragraph.headingLevel, 0);
            sections << text;
        }
    }
    QCOMPARE(sections, QStringList({ "1 Section title 4", "2 Section title 8", "3 Section title 12" }));
}

void TestOdtLayoutBuild::codeKeepsItsLines()
{
    // Prose, then three full lines of code in a typewriter font, numbered
    // in the body font: each line of code is a paragraph.
    std::vector<OdtLayoutLine> lines = block({ letters(85), letters(85), letters(85), letters(30) }, 100, 0);
    for (int i = 0; i < 3; ++i)
    {
        OdtLayoutLine code = makeLine(QString::number(i + 1), 72, 170 + 13.2 * i, 11, 1, 1);
        const OdtLayoutLine rest = makeLine(letters(83, QChar('c')), 83, 170 + 13.2 * i, 11, 1, 4);
        code.characters.insert(code.characters.end(), rest.characters.begin(), rest.characters.end());
        lines.push_back(code);
    }
    OdtDocument document = build({ makePage(lines) });
    QCOMPARE(document.bodyParagraphs.size(), size_t(4));
    QVERIFY(paragraphText(document.bodyParagraphs[3]).startsWith(QStringLiteral("3 cc")));

    // A document set wholly in a typewriter font flows as prose does.
    document = build({ makePage(block({ letters(85), letters(85), letters(85), letters(30) }, 100, 0, 11.0, 13.2, 4)) });
    QCOMPARE(document.bodyParagraphs.size(), size_t(1));
}

void TestOdtLayoutBuild::hyphenationUsesVocabulary()
{
    auto document = [](bool compound)
    {
        std::vector<OdtLayoutLine> lines;
        // Elsewhere in the document the halves are words of their own.
        lines.push_back(makeLine(compound ? QStringLiteral("a well and known word") : QStringLiteral("a plain sentence"), 72, 100, 11, 0, 1));
        lines.push_back(makeLine(letters(79) + QStringLiteral(" well-"), 72, 200, 11, 1, 1));
        lines.push_back(makeLine(QStringLiteral("known text"), 72, 213.2, 11, 1, 1));
        return build({ makePage(lines) });
    };
    QVERIFY(paragraphText(document(true).bodyParagraphs[1]).endsWith(QStringLiteral("well-known text")));
    QVERIFY(paragraphText(document(false).bodyParagraphs[1]).endsWith(QStringLiteral("wellknown text")));

    // A word that begins a line of running text is whole: "displaymath" met
    // so, the halves of "display-" and "math" elsewhere join.
    std::vector<OdtLayoutLine> lines = block({ letters(80) + QStringLiteral(" the"), QStringLiteral("displaymath environment and display of math") }, 100, 0);
    lines.push_back(makeLine(letters(75) + QStringLiteral(" display-"), 72, 200, 11, 1, 1));
    lines.push_back(makeLine(QStringLiteral("math environment"), 72, 213.2, 11, 1, 1));
    const OdtDocument joined = build({ makePage(lines) });
    QVERIFY(paragraphText(joined.bodyParagraphs.back()).endsWith(QStringLiteral("displaymath environment")));
}

void TestOdtLayoutBuild::bodySizeAndLinePitch()
{
    // 10 pt text 12 pt apart, one pair 30 pt apart; a 24 pt title.
    std::vector<OdtLayoutLine> lines{ makeLine(QStringLiteral("Title"), 72, 80, 24, 0, 3) };
    append(lines, block({ letters(85), letters(85), letters(85), letters(85) }, 120, 1, 10, 12));
    lines.push_back(makeLine(letters(85), 72, 120 + 36 + 30, 10, 1, 1));
    lines.push_back(makeLine(letters(40), 72, 120 + 36 + 42, 10, 1, 1));
    const OdtDocument document = build({ makePage(lines) });
    QCOMPARE(document.levelStyles[0].style.fontSize, 10.0);
    QCOMPARE(document.levelStyles[0].style.fontFamily, QStringLiteral("Body Serif"));
    const auto& body = document.bodyParagraphs;
    QCOMPARE(body.size(), size_t(3));
    QCOMPARE(body[1].lineHeight, 12.0);
    QCOMPARE(body[2].lineHeight, 12.0);
    QCOMPARE(body[0].lineHeight, 0.0);   // no pitch measured for 24 pt
    QCOMPARE(body[0].headingLevel, 1);
    // Space above: from the text area's top, then between paragraphs (rounded to tenths).
    QCOMPARE(body[0].marginTop, 0.0);
    QCOMPARE(body[2].marginTop, std::round((120 + 36 + 30 - (12 - 2.8) - (120 + 36 + 2.8)) * 10) / 10);
}

void TestOdtLayoutBuild::gapsInTypewriterCells_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("typewriter");   // 't' for each glyph in the typewriter font
    QTest::addColumn<double>("gap");           // between two glyphs, in ems
    QTest::addColumn<double>("space");         // between two words, in ems
    QTest::addColumn<QString>("expected");

    const QString code = QStringLiteral("\\lst@Key{linebackgroundcolor}{}{%");
    const QString allCode = QString(code.size(), QChar('t'));
    QTest::newRow("cells a tenth of an em wider than the glyphs") << code << allCode << 0.1 << 0.625 << code;
    QTest::newRow("glyphs centred in wide cells") << code << allCode << 0.18 << 0.705 << code;
    const QString words = QStringLiteral("\\def \\lst@linebgrdcolor {#1}%");
    QTest::newRow("a word space is an empty cell") << words << QString(words.size(), QChar('t')) << 0.18 << 0.705 << words;
    // Typewriter words set apart by the text font's space of a justified line.
    const QString justified = QStringLiteral("[with lines 3, with lines 1, with lines 2,");
    QTest::newRow("text font's spaces between typewriter words") << justified << QString(justified.size(), QChar('t')) << 0.0 << 0.29
                                                                 << justified;
    const QString form = QStringLiteral("Form SET_PLOT_OPTION([GNUPLOT_DEFAULT_TERM_COMMAND,\"set_term_x11\"]);");
    QTest::newRow("a word of the text font before a typewriter word") << form << QString(4, QChar('r')) + QString(form.size() - 4, QChar('t'))
                                                                      << 0.0 << 0.15 << form;
    // Prose with words in the typewriter font: the word spaces of the text
    // font, narrowed by justification, stay.
    const QString prose = QStringLiteral("set the keys named foo bar and baz in the preamble");
    QString some(prose.size(), QChar('r'));
    some.replace(prose.indexOf(QStringLiteral("foo")), 11, QString(11, QChar('t')));
    QTest::newRow("prose") << prose << some << 0.0 << 0.22 << prose;
}

void TestOdtLayoutBuild::gapsInTypewriterCells()
{
    QFETCH(QString, line);
    QFETCH(QString, typewriter);
    QFETCH(double, gap);
    QFETCH(double, space);
    QFETCH(QString, expected);

    // Glyphs of 0.525 em in 10 pt, each cell `gap` ems wider; a blank of
    // the line leaves `space` ems between the glyphs on either side.
    const double size = 10.0;
    OdtLayoutLine code;
    double x = 72.0;
    for (qsizetype i = 0; i < line.size(); ++i)
    {
        if (line[i] == QChar(' '))
        {
            x += (space - gap) * size;
            continue;
        }
        OdtLayoutCharacter character;
        character.character = line[i];
        character.left = x;
        character.right = x + 0.525 * size;
        character.baseline = 100.0;
        character.fontSize = size;
        character.styleIndex = typewriter[i] == QChar('t') ? 4 : 1;
        code.characters.push_back(character);
        x = character.right + gap * size;
    }
    const OdtDocument document = build({ makePage({ code }) });
    QCOMPARE(document.bodyParagraphs.size(), size_t(1));
    QCOMPARE(paragraphText(document.bodyParagraphs[0]), expected);
}

void TestOdtLayoutBuild::codeUnderASentence_data()
{
    QTest::addColumn<QString>("lastWords");   // of the prose over the code
    QTest::addColumn<int>("codeLines");
    QTest::addColumn<bool>("apart");

    QTest::newRow("after a full stop") << QStringLiteral("spacing.") << 3 << true;
    QTest::newRow("after a colon") << QStringLiteral("as follows:") << 3 << true;
    QTest::newRow("one line after a colon") << QStringLiteral("as follows:") << 1 << true;
    QTest::newRow("after a bracket closing a sentence") << QStringLiteral("(see below.)") << 3 << true;
    QTest::newRow("one line after a full stop") << QStringLiteral("spacing.") << 1 << false;
    QTest::newRow("in the middle of a sentence") << QStringLiteral("the command") << 3 << false;
    QTest::newRow("a typewriter name broken at a dot") << QStringLiteral("https://www.") << 3 << false;
    QTest::newRow("after an abbreviation") << QStringLiteral("e.g.") << 3 << false;
}

void TestOdtLayoutBuild::codeUnderASentence()
{
    QFETCH(QString, lastWords);
    QFETCH(int, codeLines);
    QFETCH(bool, apart);

    // Prose whose last line runs further than the lines of code under it, in
    // one block: a listing opens after a colon, or after a full sentence when
    // it holds two lines or more; a line of code may go on a sentence that
    // it is a part of.
    std::vector<OdtLayoutLine> lines = block({ letters(85), letters(85), letters(67 - int(lastWords.size())) + QChar(' ') }, 100, 0);
    const OdtLayoutLine tail = makeLine(lastWords, lines.back().right(), lines.back().baseline(), 11, 0, lastWords.startsWith(QStringLiteral("http")) ? 4 : 1);
    lines.back().characters.insert(lines.back().characters.end(), tail.characters.begin(), tail.characters.end());
    for (int i = 0; i < codeLines; ++i)
    {
        lines.push_back(makeLine(QStringLiteral("\\begin{equation*}\\int_0^{t_\\varepsilon}L_{x,y^x(s)}\\varphi(x)\\,ds"), 72, 100 + 13.2 * (3 + i), 11, 0, 4));
    }
    const OdtDocument document = build({ makePage(lines) });
    QVERIFY(!document.bodyParagraphs.empty());
    const QString prose = paragraphText(document.bodyParagraphs[0]);
    QCOMPARE(prose.endsWith(lastWords), apart);
    QCOMPARE(prose.contains(QStringLiteral("\\begin")), !apart);
}

void TestOdtLayoutBuild::bodySizeOfCodeHeavyPages()
{
    // A manual's page: more characters of 8 pt listings (in a typewriter
    // face) than of the 10 pt prose around them.
    std::vector<OdtLayoutLine> lines = block({ letters(85), letters(40) }, 100, 0, 10, 12);
    append(lines, block(QStringList(8, letters(85)), 140, 1, 8, 9.6, 4));
    append(lines, block({ letters(85), letters(85), letters(20) }, 240, 2, 10, 12));
    append(lines, block(QStringList(8, letters(85)), 290, 3, 8, 9.6, 4));
    // Three lines set large are a paragraph, not a heading.
    append(lines, block({ letters(40), letters(40), letters(30) }, 400, 4, 20, 24));
    const OdtDocument document = build({ makePage(lines) }, false);
    QCOMPARE(document.levelStyles[0].style.fontSize, 10.0);
    QCOMPARE(document.levelStyles[0].style.fontFamily, QStringLiteral("Body Serif"));
    for (const OdtParagraph& paragraph : document.bodyParagraphs)
    {
        QCOMPARE(paragraph.headingLevel, 0);
    }

    // The numbers of a listing's lines, set small in the text face beside
    // the code, are no prose, however many there are.
    std::vector<OdtLayoutLine> numbered = block({ letters(85), letters(40) }, 100, 0, 10, 12);
    for (int i = 0; i < 50; ++i)
    {
        OdtLayoutLine line = makeLine(QString::number(1000 + i) + QChar(' ') + letters(60), 72, 140 + 9.6 * i, 8, 1, 4);
        for (size_t c = 0; c < 4; ++c)
        {
            line.characters[c].styleIndex = 1;
            line.characters[c].fontSize = 5;
        }
        numbered.push_back(line);
    }
    const OdtDocument numberedListing = build({ makePage(numbered) }, false);
    QCOMPARE(numberedListing.levelStyles[0].style.fontSize, 10.0);
    QCOMPARE(numberedListing.bodyParagraphs.front().headingLevel, 0);

    // Pages of listings alone take their size from them.
    const OdtDocument listings = build({ makePage(block(QStringList(8, letters(85)), 140, 1, 8, 9.6, 4)) }, false);
    QCOMPARE(listings.levelStyles[0].style.fontSize, 8.0);
    QCOMPARE(listings.levelStyles[0].style.fontFamily, QStringLiteral("CMTT10"));
}

void TestOdtLayoutBuild::pictures()
{
    std::vector<OdtLayoutLine> lines;
    lines.push_back(makeLine(letters(85), 72, 100, 11, 0, 1));
    lines.push_back(makeLine(letters(85), 72, 250, 11, 1, 1));
    lines.push_back(makeLine(letters(85), 72, 400, 11, 2, 1));
    OdtLayoutPage page = makePage(lines);
    page.images.push_back({ 0, 0, 0, 612, 792, QColor() });          // a scanned background: left out beside text
    page.images.push_back({ 1, 80, 300, 1000, 50, QColor() });        // wider than the text area
    page.images.push_back({ 2, 256, 500, 100, 100, QColor() });       // in the middle
    OdtLayoutPage textless = makePage({}, 2);
    textless.images.push_back({ 0, 0, 0, 612, 792, QColor() });      // the same page without text keeps it
    OdtLayoutPage empty = makePage({}, 3);

    const OdtDocument document = build({ page, textless, empty }, false);
    const auto& body = document.bodyParagraphs;
    QCOMPARE(body.size(), size_t(7));
    QCOMPARE(body[2].imageIndex, 1);                         // before the paragraph at y 400
    QCOMPARE(body[2].imageWidth, 612 - document.marginLeft - document.marginRight);
    QCOMPARE(body[2].imageHeight, 50 * body[2].imageWidth / 1000);
    QCOMPARE(body[3].imageIndex, -1);
    QCOMPARE(body[4].imageIndex, 2);
    QCOMPARE(body[4].alignment, int(OdtParagraph::Center));
    QCOMPARE(body[5].imageIndex, 0);
    QVERIFY(body[5].pageBreakBefore);
    QVERIFY(body[6].spans.empty());                          // an empty page is an empty paragraph
    QVERIFY(body[6].pageBreakBefore);
    QVERIFY(!body[0].pageBreakBefore);
    for (const OdtParagraph& paragraph : body)
    {
        QVERIFY(paragraph.marginTop >= 0 && paragraph.marginTop <= 72);
    }
}

void TestOdtLayoutBuild::headings()
{
    std::vector<OdtLayoutLine> lines;
    const double sizes[] = { 24, 23.5, 18, 14, 12, 11.2 };
    double y = 60;
    int blockNumber = 0;
    for (double size : sizes)
    {
        y += 3 * size;
        lines.push_back(makeLine(QStringLiteral("Heading"), 72, y, size, blockNumber++, size == 24 ? 3 : 2));
        y += 30;
        append(lines, block({ letters(85), letters(85), letters(85), letters(30) }, y, blockNumber++, 10, 12));
        y += 48;
    }
    lines.push_back(makeLine(QStringLiteral("Contents ....... 12"), 72, y + 40, 18, blockNumber++, 2));
    lines.push_back(makeLine(QStringLiteral("\\index_entry:N . . . . . ."), 72, y + 80, 18, blockNumber++, 2));
    // Printer's marks drawn as glyphs, larger than all, are no title.
    lines.push_back(makeLine(QString::fromUtf8("\u2295 \u2295"), 72, y + 120, 30, blockNumber++, 2));
    std::vector<OdtLayoutLine> secondPage{ makeLine(QString::fromUtf8("• Large item"), 72, 100, 24, 0, 2) };
    append(secondPage, block({ letters(85), letters(85) }, 140, 1, 10, 12));

    const OdtDocument document = build({ makePage(lines), makePage(secondPage, 2) }, false);
    QStringList levels;
    for (const OdtParagraph& paragraph : document.bodyParagraphs)
    {
        if (paragraph.headingLevel > 0)
        {
            levels << QStringLiteral("%1:%2").arg(paragraphText(paragraph)).arg(paragraph.headingLevel);
        }
    }
    QCOMPARE(levels, (QStringList{ "Heading:1", "Heading:1", "Heading:2", "Heading:3", "Heading:3", "Large item:1" }));
    // The first level-1 heading gives its style; the other levels their first heading's.
    QCOMPARE(document.levelStyles[1].style.fontFamily, QStringLiteral("Heading Sans"));
    QCOMPARE(document.levelStyles[1].style.fontSize, 24.0);
    QCOMPARE(document.levelStyles[1].style.color, QColor(200, 0, 0));
    QVERIFY(document.levelStyles[1].defined);
    QCOMPARE(document.levelStyles[2].style.fontSize, 18.0);
    QCOMPARE(document.levelStyles[3].style.fontSize, 14.0);
    for (const OdtParagraph& paragraph : document.bodyParagraphs)
    {
        QCOMPARE(paragraph.bullet, QChar(0));   // the large bullet item became a heading
    }
}

void TestOdtLayoutBuild::partsSetInAnotherSize_data()
{
    QTest::addColumn<double>("size");   // of the last page's text
    QTest::addColumn<QStringList>("headings");

    // A page of text set larger than the document's is judged by its own size.
    QTest::newRow("last page set larger") << 12.0 << QStringList{ "Part Title", "1.1. Chapter 1" };
    QTest::newRow("last page in the body size") << 10.0 << QStringList{ "Part Title", "Said she.", "1.1. Chapter 1" };
}

void TestOdtLayoutBuild::partsSetInAnotherSize()
{
    QFETCH(double, size);
    QFETCH(QStringList, headings);

    // Two pages of 10 pt prose, then a page of prose in `size` holding a
    // title in 16 pt, a line of 12 pt standing alone and a numbered title
    // in bold of 12 pt.
    std::vector<OdtLayoutPage> pages;
    for (int p = 1; p <= 2; ++p)
    {
        std::vector<OdtLayoutLine> lines;
        for (int b = 0; b < 6; ++b)
        {
            append(lines, block({ letters(85), letters(85), letters(85), letters(30) }, 80 + 70 * b, b, 10, 12));
        }
        pages.push_back(makePage(lines, p));
    }
    const int count = int(468 / (0.5 * size));
    const double pitch = 1.2 * size;
    std::vector<OdtLayoutLine> lines{ makeLine(QStringLiteral("Part Title"), 72, 80, 16, 0, 1),
                                      makeLine(QStringLiteral("Said she."), 72, 120, 12, 1, 1) };
    append(lines, block({ letters(count), letters(count), letters(30) }, 120 + 2 * pitch, 2, size, pitch));
    lines.push_back(makeLine(QStringLiteral("1.1. Chapter 1"), 72, 240, 12, 3, 2));
    for (int b = 0; b < 3; ++b)
    {
        append(lines, block({ letters(count), letters(count), letters(count), letters(30) }, 262 + 80 * b, 4 + b, size, pitch));
    }
    pages.push_back(makePage(lines, 3));

    QStringList found;
    for (const OdtParagraph& paragraph : build(std::move(pages), false).bodyParagraphs)
    {
        if (paragraph.headingLevel > 0)
        {
            found << paragraphText(paragraph);
        }
    }
    QCOMPARE(found, headings);
}

void TestOdtLayoutBuild::numberedBoldHeadings()
{
    // 10 pt prose with a heading set larger, and lines in bold of the body
    // size: section numbers make headings of the next level; a list item, a
    // line without a number, a table of contents entry and a bold paragraph
    // of two lines stay body text.
    std::vector<OdtLayoutLine> lines{ makeLine(QStringLiteral("1 Introduction"), 72, 80, 14, 0, 3) };
    double y = 110;
    int blockNumber = 1;
    const QStringList boldLines{ QStringLiteral("1.1 Options"), QStringLiteral("A.2 Part Two"), QStringLiteral("2 Results"),
                                 QStringLiteral("1. Do this first"), QStringLiteral("Note on the options"), QStringLiteral("3 Summary\t12") };
    for (const QString& text : boldLines)
    {
        lines.push_back(makeLine(text, 72, y, 10, blockNumber++, 2));
        append(lines, block({ letters(85), letters(85), letters(30) }, y + 20, blockNumber++, 10, 12));
        y += 80;
    }
    // A name set in a regular face inside a bold title leaves it a heading
    // while the number and the word after it are bold and half of it is.
    const struct
    {
        QString text;
        QString regular;
    } mixedLines[] = { { QStringLiteral("8.1.1 Option margins, default 0 mm"), QStringLiteral("margins") },
                       { QStringLiteral("8.1.2 Option margins, default 0 mm"), QStringLiteral("Option") },
                       { QStringLiteral("8.1.3 Option croplengthandcropgap"), QStringLiteral("croplengthandcropgap") } };
    for (const auto& [text, regular] : mixedLines)
    {
        OdtLayoutLine line = makeLine(text, 72, y, 10, blockNumber++, 2);
        const qsizetype start = text.indexOf(regular);
        for (qsizetype i = start; i < start + regular.size(); ++i)
        {
            line.characters[size_t(i)].styleIndex = 1;
        }
        lines.push_back(line);
        append(lines, block({ letters(85), letters(85), letters(30) }, y + 20, blockNumber++, 10, 12));
        y += 80;
    }
    append(lines, block({ QStringLiteral("4.2 ") + letters(80), letters(30) }, y, blockNumber++, 10, 12, 2));
    append(lines, block({ letters(85), letters(30) }, y + 40, blockNumber++, 10, 12));

    const OdtDocument document = build({ makePage(lines) }, false);
    QStringList levels;
    for (const OdtParagraph& paragraph : document.bodyParagraphs)
    {
        if (paragraph.headingLevel > 0)
        {
            levels << QStringLiteral("%1:%2").arg(paragraphText(paragraph)).arg(paragraph.headingLevel);
        }
    }
    QCOMPARE(levels, (QStringList{ "1 Introduction:1", "1.1 Options:2", "A.2 Part Two:2", "2 Results:2", "8.1.1 Option margins, default 0 mm:2" }));

    // Without a heading set larger they are the first level.
    const OdtDocument alone = build({ makePage({ makeLine(QStringLiteral("2.3 Options"), 72, 100, 10, 0, 2), makeLine(letters(85), 72, 130, 10, 1, 1),
                                                 makeLine(letters(85), 72, 142, 10, 1, 1), makeLine(letters(30), 72, 154, 10, 1, 1) }) },
                                    false);
    QCOMPARE(alone.bodyParagraphs.front().headingLevel, 1);
}

void TestOdtLayoutBuild::capitalsNumberedHeadings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("size");
    QTest::addColumn<bool>("centred");
    QTest::addColumn<double>("above");   // baseline step from the last line before
    QTest::addColumn<bool>("heading");

    QTest::newRow("small capitals, centred") << "I. INTRODUCTION" << 8.0 << true << 20.0 << true;
    QTest::newRow("capitals, set apart") << "II. RELATED WORK" << 10.0 << false << 30.0 << true;
    QTest::newRow("Arabic number") << "3.1. DATA SETS" << 10.0 << true << 20.0 << true;
    QTest::newRow("not capitals") << "I. Introduction" << 10.0 << true << 20.0 << false;
    QTest::newRow("no number") << "INTRODUCTION" << 10.0 << true << 20.0 << false;
    QTest::newRow("appendix letter") << "A RESEARCH METHODS" << 10.0 << false << 30.0 << true;
    QTest::newRow("appendix letter, no space above") << "B ONLINE RESOURCES" << 10.0 << false << 12.0 << false;
    // A letter and a dot begin an appendix's head only after the numbered sections.
    QTest::newRow("letter and dot, no section before") << "A. APPENDIX INFORMATION" << 10.0 << true << 20.0 << false;
    QTest::newRow("neither centred nor set apart") << "II. RESULTS" << 10.0 << false << 12.0 << false;
    QTest::newRow("too few letters") << "IV. OK" << 10.0 << true << 20.0 << false;
    QTest::newRow("too long") << "1. " + QString(80, QChar('X')) << 10.0 << false << 30.0 << false;
    QTest::newRow("much smaller") << "I. INTRODUCTION" << 6.0 << true << 20.0 << false;
    QTest::newRow("letters but no word") << "0 1 2 3 4 5 6 7 8 9 A B C D E F" << 7.0 << true << 20.0 << false;
}

void TestOdtLayoutBuild::capitalsNumberedHeadings()
{
    QFETCH(QString, text);
    QFETCH(double, size);
    QFETCH(bool, centred);
    QFETCH(double, above);
    QFETCH(bool, heading);

    // 10 pt prose, the line, and more prose.
    std::vector<OdtLayoutLine> lines = block({ letters(85), letters(85), letters(30) }, 100, 0, 10, 12);
    const double width = double(text.size()) * 0.5 * size;
    const double y = 124 + above;
    lines.push_back(makeLine(text, centred ? 72 + (468 - width) / 2 : 72, y, size, 1, 1));
    append(lines, block({ letters(85), letters(85), letters(30) }, y + 20, 2, 10, 12));
    const OdtDocument document = build({ makePage(lines) }, false);
    QCOMPARE(document.bodyParagraphs.size(), size_t(3));
    QCOMPARE(paragraphText(document.bodyParagraphs[1]), text);
    QCOMPARE(document.bodyParagraphs[1].headingLevel, heading ? 1 : 0);
    QCOMPARE(document.bodyParagraphs[0].headingLevel, 0);
}

void TestOdtLayoutBuild::headsInTheFaceOfCapitalsSections_data()
{
    QTest::addColumn<QString>("section");   // the numbered head above, in bold
    QTest::addColumn<QString>("text");      // the line, in bold
    QTest::addColumn<QString>("code");      // and after it, in a bold typewriter face
    QTest::addColumn<int>("style");         // of the rest of the line after the text
    QTest::addColumn<double>("above");      // baseline step from the last line before
    QTest::addColumn<double>("below");      // baseline step to the first line after
    QTest::addColumn<bool>("heading");

    QTest::newRow("unnumbered") << "1. INTRODUCTION" << "REFERENCES" << "" << 2 << 30.0 << 14.0 << true;
    QTest::newRow("opening with a word") << "1. INTRODUCTION" << "APPENDIX A. THE VECTOR PRODUCT" << "" << 2 << 30.0 << 14.0 << true;
    QTest::newRow("naming a file") << "1. INTRODUCTION" << "5. FORMATTING WITH " << "asmeconf.bst" << 2 << 30.0 << 14.0 << true;
    QTest::newRow("a formula's letter") << "1. INTRODUCTION" << "6. MORE ON MATH: u = 0" << "" << 2 << 30.0 << 14.0 << true;
    QTest::newRow("sections not in capitals") << "1. Introduction" << "REFERENCES" << "" << 2 << 30.0 << 14.0 << false;
    QTest::newRow("no space above") << "1. INTRODUCTION" << "REFERENCES" << "" << 2 << 12.0 << 12.0 << false;
    QTest::newRow("as far from the text below") << "1. INTRODUCTION" << "REFERENCES" << "" << 2 << 30.0 << 30.0 << false;
    QTest::newRow("in small letters") << "1. INTRODUCTION" << "Keywords and phrases" << "" << 2 << 30.0 << 14.0 << false;
    QTest::newRow("a label running on") << "1. INTRODUCTION" << "NOTE: " << "" << 1 << 30.0 << 14.0 << false;
    QTest::newRow("ends in a colon") << "1. INTRODUCTION" << "CONDITIONS:" << "" << 2 << 30.0 << 14.0 << false;
}

void TestOdtLayoutBuild::headsInTheFaceOfCapitalsSections()
{
    QFETCH(QString, section);
    QFETCH(QString, text);
    QFETCH(QString, code);
    QFETCH(int, style);
    QFETCH(double, above);
    QFETCH(double, below);
    QFETCH(bool, heading);

    // 10 pt prose under a numbered head in bold of the body size, then the
    // line in bold and more prose.
    std::vector<OdtLayoutLine> lines = block({ letters(85), letters(85), letters(30) }, 100, 0, 10, 12);
    lines.push_back(makeLine(section, 72, 154, 10, 4, 2));
    append(lines, block({ letters(85), letters(85), letters(30) }, 168, 1, 10, 12));
    const double y = 192 + above;
    OdtLayoutLine line = makeLine(text, 72, y, 10, 2, 2);
    const double end = 72 + 5.0 * double(text.size());
    const QString rest = style == 1 ? QStringLiteral("the text goes on here") : QString();
    for (const OdtLayoutCharacter& character : makeLine(code + rest, end, y, 10, 2, code.isEmpty() ? style : 7).characters)
    {
        line.characters.push_back(character);
    }
    lines.push_back(line);
    append(lines, block({ letters(85), letters(85), letters(30) }, y + below, 3, 10, 12));
    const OdtDocument document = build({ makePage(lines) }, false);
    const QStringList texts = paragraphTexts(document);
    const qsizetype index = texts.indexOf(text + code + rest);
    QVERIFY(index >= 0);
    QCOMPARE(document.bodyParagraphs[size_t(index)].headingLevel > 0, heading);
    QCOMPARE(document.bodyParagraphs[size_t(index) + 1].headingLevel, 0);
}

void TestOdtLayoutBuild::titlesUnderChapterNumbers_data()
{
    QTest::addColumn<QString>("number");   // set large at the right
    QTest::addColumn<QString>("title");    // set in 11 pt at the left under it
    QTest::addColumn<double>("below");     // baseline step from the number to the title
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("a chapter's number") << "1" << "INTRODUCTION" << 24.0 << QStringList{ "1 INTRODUCTION", "" };
    QTest::newRow("an appendix's letter") << "A" << "Appendix Test" << 24.0 << QStringList{ "A Appendix Test", "" };
    QTest::newRow("a letter over an index entry") << "A" << "Abstract . . . . 12" << 24.0 << QStringList{ "A", "Abstract . . . . 12", "" };
    QTest::newRow("a sentence under the number") << "1" << "This is all." << 24.0 << QStringList{ "1", "This is all.", "" };
    QTest::newRow("far under the number") << "1" << "INTRODUCTION" << 140.0 << QStringList{ "1", "INTRODUCTION", "" };
}

void TestOdtLayoutBuild::titlesUnderChapterNumbers()
{
    QFETCH(QString, number);
    QFETCH(QString, title);
    QFETCH(double, below);
    QFETCH(QStringList, texts);

    std::vector<OdtLayoutLine> lines{ makeLine(number, 500, 120, 40, 0, 1), makeLine(title, 72, 120 + below, 11, 1, 1) };
    append(lines, block({ letters(85), letters(85), letters(30) }, 150 + below, 2, 10, 12));
    const OdtDocument document = build({ makePage(lines) }, false);
    QStringList found = paragraphTexts(document);
    found.last().clear();   // the prose
    QCOMPARE(found, texts);
    QVERIFY(document.bodyParagraphs.front().headingLevel > 0);
}

void TestOdtLayoutBuild::numberedTitlesInTwoFaces_data()
{
    QTest::addColumn<QString>("text");    // pieces parted by '|', in the two styles by turns
    QTest::addColumn<int>("style");       // of the first piece
    QTest::addColumn<int>("second");      // of the second
    QTest::addColumn<double>("above");    // baseline step from the last line before
    QTest::addColumn<bool>("heading");

    // A bold title naming commands, more of it in the names than in bold.
    QTest::newRow("naming commands") << "2.2 |\\termfile| and |\\termfile*| macro" << 2 << 4 << 30.0 << true;
    QTest::newRow("naming commands, no space above") << "2.2 |\\termfile| and |\\termfile*| macro" << 2 << 4 << 12.0 << false;
    QTest::newRow("naming commands, not bold") << "2.2 |\\termfile| and |\\termfile*| macro" << 1 << 4 << 30.0 << false;
    // A subsection's title in italic after its upright number, set flush.
    QTest::newRow("italic after its number") << "2.1.1 |Test for a subsection" << 1 << 5 << 30.0 << true;
    QTest::newRow("italic after a number of one level") << "2 |Test for a subsection" << 1 << 5 << 30.0 << false;
    QTest::newRow("italic after its number, no space above") << "2.1.1 |Test for a subsection" << 1 << 5 << 12.0 << false;
    QTest::newRow("upright after its number") << "2.1.1 |Test for a subsection" << 1 << 1 << 30.0 << false;
    QTest::newRow("italic sentence after its number") << "2.1.1 |Test for a subsection." << 1 << 5 << 30.0 << false;
    // A subsection's title in small capitals, read as small letters.
    QTest::newRow("small letters after its number") << "2.1 |a new section" << 1 << 1 << 30.0 << true;
    QTest::newRow("small letters after its number, no space above") << "2.1 |a new section" << 1 << 1 << 12.0 << false;
    QTest::newRow("small letters after a number of one level") << "2 |a new section" << 1 << 1 << 30.0 << false;
    QTest::newRow("small letters and a figure") << "2.1 |a new section 5" << 1 << 1 << 30.0 << false;
    QTest::newRow("small letters and a stop") << "2.1 |is the value." << 1 << 1 << 30.0 << false;
}

void TestOdtLayoutBuild::numberedTitlesInTwoFaces()
{
    QFETCH(QString, text);
    QFETCH(int, style);
    QFETCH(int, second);
    QFETCH(double, above);
    QFETCH(bool, heading);

    // 10 pt prose, the line in the body size, and more prose.
    std::vector<OdtLayoutLine> lines = block({ letters(85), letters(85), letters(30) }, 100, 0, 10, 12);
    const double y = 124 + above;
    OdtLayoutLine line;
    line.block = 1;
    double x = 72;
    const QStringList pieces = text.split(QChar('|'));
    for (qsizetype k = 0; k < pieces.size(); ++k)
    {
        for (const OdtLayoutCharacter& character : makeLine(pieces[k], x, y, 10, 1, k % 2 ? second : style).characters)
        {
            line.characters.push_back(character);
        }
        x += 5.0 * double(pieces[k].size());
    }
    lines.push_back(line);
    append(lines, block({ letters(85), letters(85), letters(30) }, y + 16, 2, 10, 12));
    const OdtDocument document = build({ makePage(lines) }, false);
    QCOMPARE(document.bodyParagraphs.size(), size_t(3));
    QCOMPARE(paragraphText(document.bodyParagraphs[1]), QString(text).remove(QChar('|')));
    QCOMPARE(document.bodyParagraphs[1].headingLevel > 0, heading);
    QCOMPARE(document.bodyParagraphs[2].headingLevel, 0);
}

void TestOdtLayoutBuild::setApartHeadings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("style");
    QTest::addColumn<double>("above");   // baseline step from the last line before
    QTest::addColumn<double>("below");   // baseline step to the first line after
    QTest::addColumn<bool>("heading");

    QTest::newRow("italic") << "Error message corrected" << 5 << 30.0 << 14.0 << true;
    QTest::newRow("another family") << "Update to xr" << 6 << 30.0 << 14.0 << true;
    QTest::newRow("bold alone") << "Note on the options" << 2 << 30.0 << 14.0 << false;
    QTest::newRow("typewriter") << "Options of the package" << 4 << 30.0 << 14.0 << false;
    QTest::newRow("body face") << "Options of the package" << 1 << 30.0 << 14.0 << false;
    QTest::newRow("a formula") << "M_1 in M_2" << 5 << 30.0 << 14.0 << false;
    QTest::newRow("two lines") << "Support fragile commands in array\nor tabular column templates" << 5 << 30.0 << 26.0 << true;
    QTest::newRow("a lone word") << "KernSmooth" << 6 << 30.0 << 14.0 << false;
    QTest::newRow("ends in a colon") << "For example:" << 5 << 30.0 << 14.0 << false;
    QTest::newRow("lower case") << "error message corrected" << 5 << 30.0 << 14.0 << false;
    QTest::newRow("head row of a table") << "Family name\tLink functions" << 5 << 30.0 << 14.0 << false;
    QTest::newRow("no space above") << "Error message corrected" << 5 << 14.0 << 14.0 << false;
    QTest::newRow("as far from the text below") << "Error message corrected" << 5 << 30.0 << 30.0 << false;
    QTest::newRow("numbered, twice the space above") << "2.1 Template styles" << 6 << 30.0 << 18.0 << true;
    QTest::newRow("unnumbered, twice the space above") << "Template styles" << 6 << 30.0 << 18.0 << false;
    QTest::newRow("numbered, as far from the text below") << "2.1 Template styles" << 6 << 30.0 << 30.0 << false;
    QTest::newRow("a lone word in capitals") << "ACKNOWLEDGMENTS" << 6 << 30.0 << 14.0 << true;
    QTest::newRow("a lone word in capitals, twice the space above") << "REFERENCES" << 6 << 30.0 << 18.0 << true;
    QTest::newRow("a lone word in capitals, as far from the text below") << "REFERENCES" << 6 << 30.0 << 30.0 << false;
    QTest::newRow("a lone word in capitals in the body face") << "REFERENCES" << 1 << 30.0 << 14.0 << false;
    QTest::newRow("a lone short word in capitals") << "FAQ" << 6 << 30.0 << 14.0 << false;
    QTest::newRow("a lone word in bold capitals") << "WARNING" << 3 << 30.0 << 14.0 << false;
}

void TestOdtLayoutBuild::setApartHeadings()
{
    QFETCH(QString, text);
    QFETCH(int, style);
    QFETCH(double, above);
    QFETCH(double, below);
    QFETCH(bool, heading);

    // 10 pt prose, the line in the body size, and more prose.
    std::vector<OdtLayoutLine> lines = block({ letters(85), letters(85), letters(30) }, 100, 0, 10, 12);
    const double y = 124 + above;
    append(lines, block(text.split(QChar('\n')), y, 1, 10, 12, style));
    append(lines, block({ letters(85), letters(85), letters(30) }, y + below, 2, 10, 12));
    const OdtDocument document = build({ makePage(lines) }, false);
    QCOMPARE(document.bodyParagraphs.size(), size_t(3));
    QCOMPARE(document.bodyParagraphs[1].headingLevel, heading ? 1 : 0);
    QCOMPARE(document.bodyParagraphs[0].headingLevel, 0);
    QCOMPARE(document.bodyParagraphs[2].headingLevel, 0);
}

void TestOdtLayoutBuild::indexGroupHeads_data()
{
    QTest::addColumn<QString>("head");
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("centred");    // centred over the entries with space above, else set in at x 130
    QTest::addColumn<QString>("entry");   // the line under the head
    QTest::addColumn<bool>("heading");

    QTest::newRow("a letter over an entry") << "A" << 2 << false << "\\addcontentsline . . 2, 84, 87" << true;
    QTest::newRow("a word over an entry") << "Symbols" << 2 << false << "\\@afterheading . . . . . 132, 541" << true;
    QTest::newRow("a letter over an entry without leaders") << "K" << 2 << false << "autodefine key, 30" << true;
    QTest::newRow("a letter in the body face") << "A" << 1 << false << "\\addcontentsline . . 2, 84, 87" << false;
    QTest::newRow("a letter over a row of figures") << "G" << 2 << false << "0 20 60 100" << false;
    QTest::newRow("a word over a name and a long number") << "Candidati" << 2 << false << "Giovanni Bianchi matricola 654321" << false;
    QTest::newRow("a letter over prose") << "A" << 2 << false << "the text goes on here" << false;
    QTest::newRow("a lower-case word over an entry") << "symbols" << 2 << false << "\\@afterheading 132, 541" << false;
    // A letter centred over its group: the entry under it begins with it.
    QTest::newRow("centred letter over its entries") << "B" << 2 << true << "\\beta . . . . . . . 12" << true;
    QTest::newRow("centred letter over a group of commands") << "B" << 2 << true << "box commands: . . . . . . . 12" << true;
    // Over an entry too long for a name and its pages, the letter must be
    // the entry's.
    QTest::newRow("centred over an entry of another letter") << "B" << 2 << true << "\\gamma and the other Greek letters . . . . . . . 12" << false;
    QTest::newRow("centred in the body face") << "B" << 1 << true << "\\beta . . . . . . . 12" << false;
    QTest::newRow("centred small letter") << "b" << 2 << true << "\\beta . . . . . . . 12" << false;
    QTest::newRow("centred two letters") << "BE" << 2 << true << "\\beta . . . . . . . 12" << false;
}

void TestOdtLayoutBuild::indexGroupHeads()
{
    QFETCH(QString, head);
    QFETCH(int, style);
    QFETCH(bool, centred);
    QFETCH(QString, entry);
    QFETCH(bool, heading);

    // 10 pt prose, then the head of a group of an index over the column of
    // its entries, all in the body size: set in over entries that follow
    // one another closely, or centred with space above over entries in
    // blocks of their own.
    std::vector<OdtLayoutLine> lines = block({ letters(centred ? 93 : 94), letters(centred ? 93 : 94), letters(30) }, 100, 0, 10, 12);
    if (centred)
    {
        lines.push_back(makeLine(head, 306 - 2.5 * double(head.size()), 160, 10, 1, style));
        const QStringList entries{ entry, QStringLiteral("\\bfseries . . . . . 3, 7"), QStringLiteral("\\bigskip . . . . . . 40") };
        for (qsizetype i = 0; i < entries.size(); ++i)
        {
            lines.push_back(makeLine(entries[i], 72, 178 + 12.0 * double(i), 10, 2 + int(i), 1));
        }
    }
    else
    {
        lines.push_back(makeLine(head, 130, 160, 10, 1, style));
        lines.push_back(makeLine(entry, 72, 172, 10, 2, 1));
        lines.push_back(makeLine(QStringLiteral("\\addtocontents . . . 4, 87"), 72, 184, 10, 2, 1));
    }
    const OdtDocument document = build({ makePage(lines) }, false);
    const auto it = std::find_if(document.bodyParagraphs.begin(), document.bodyParagraphs.end(),
                                 [&head](const OdtParagraph& paragraph) { return paragraphText(paragraph).trimmed() == head; });
    QVERIFY2(it != document.bodyParagraphs.end(), qPrintable(paragraphTexts(document).join(QChar('|'))));
    QCOMPARE(it->headingLevel > 0, heading);
    QVERIFY(it + 1 != document.bodyParagraphs.end());
    QCOMPARE((it + 1)->headingLevel, 0);
}

void TestOdtLayoutBuild::numberedHeadsInALargerSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("above");   // baseline step from the last line before
    QTest::addColumn<bool>("heading");

    QTest::newRow("numbered, a point larger") << "1.1 Description of the class" << 12.0 << 30.0 << true;
    QTest::newRow("numbered, one level") << "2 Usage" << 12.0 << 30.0 << true;
    QTest::newRow("unnumbered") << "Description of the class" << 12.0 << 30.0 << false;
    QTest::newRow("numbered, in the body size") << "1.1 Description of the class" << 11.0 << 30.0 << false;
    QTest::newRow("numbered, ends in a full stop") << "1. The class is loaded." << 12.0 << 30.0 << false;
    QTest::newRow("numbered, no space above") << "1.1 Description of the class" << 12.0 << 14.0 << false;
    QTest::newRow("numbered, lower case") << "3 packages are needed" << 12.0 << 30.0 << false;
    QTest::newRow("a figure and a lone capital, as in a chart") << "50 G G" << 12.0 << 30.0 << false;
}

void TestOdtLayoutBuild::numberedHeadsInALargerSize()
{
    QFETCH(QString, text);
    QFETCH(double, size);
    QFETCH(double, above);
    QFETCH(bool, heading);

    // 11 pt prose, the line in the body face (a bitmap font tells no
    // weight), and more prose.
    std::vector<OdtLayoutLine> lines = block({ letters(85), letters(85), letters(30) }, 100, 0);
    const double y = 126.4 + above;
    lines.push_back(makeLine(text, 72, y, size, 1, 1));
    append(lines, block({ letters(85), letters(85), letters(30) }, y + 16, 2));
    const OdtDocument document = build({ makePage(lines) }, false);
    QCOMPARE(document.bodyParagraphs.size(), size_t(3));
    QCOMPARE(document.bodyParagraphs[1].headingLevel > 0, heading);
    QCOMPARE(document.bodyParagraphs[0].headingLevel, 0);
    QCOMPARE(document.bodyParagraphs[2].headingLevel, 0);
}

void TestOdtLayoutBuild::titlesOfTheBodySize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("regular");   // leading characters in the body face
    QTest::addColumn<double>("size");
    QTest::addColumn<bool>("centred");
    QTest::addColumn<double>("above");   // baseline step from the last line before; 0: the line opens page 2
    QTest::addColumn<bool>("heading");
    QTest::addColumn<int>("code");   // trailing characters in a bold typewriter face set 0.85 times as large

    // Centred numbered titles in bold, the number in the body face or not.
    QTest::newRow("centred, bold title") << "1. Statement" << 2 << 3 << 10.0 << true << 30.0 << true << 0;
    QTest::newRow("centred, all bold") << "2. Condition of connexity" << 2 << 0 << 10.0 << true << 30.0 << true << 0;
    QTest::newRow("centred at the top of a page") << "3. Proof" << 2 << 3 << 10.0 << true << 0.0 << true << 0;
    QTest::newRow("centred, title regular") << "1. Statement" << 1 << 0 << 10.0 << true << 30.0 << false << 0;
    QTest::newRow("centred, half the title regular") << "1. Statement of it" << 2 << 10 << 10.0 << true << 30.0 << false << 0;
    // A journal's centred subsections, numbered in the body face, titled in italic.
    QTest::newRow("centred, italic title") << "3.1. Column math mode" << 5 << 5 << 10.0 << true << 30.0 << true << 0;
    QTest::newRow("centred, half the title italic") << "3.1. Column math mode" << 5 << 12 << 10.0 << true << 30.0 << false << 0;
    QTest::newRow("centred, no space above") << "1. Statement" << 2 << 3 << 10.0 << true << 12.0 << false << 0;
    QTest::newRow("centred, ends in a colon") << "1. Statement:" << 2 << 3 << 10.0 << true << 30.0 << false << 0;
    QTest::newRow("bold list item") << "1. Do this first" << 2 << 0 << 10.0 << false << 30.0 << false << 0;
    // Numbered capitals at the top of a page have no space above to show;
    // there a face of their own tells them.
    QTest::newRow("capitals opening a page") << "3 MODIFICATIONS" << 6 << 0 << 10.0 << false << 0.0 << true << 0;
    QTest::newRow("capitals in the body face opening a page") << "3 MODIFICATIONS" << 1 << 0 << 10.0 << false << 0.0 << false << 0;
    QTest::newRow("capitals without space above") << "3 MODIFICATIONS" << 6 << 0 << 10.0 << false << 12.0 << false << 0;
    // Bold titles set more than a point larger than the body.
    QTest::newRow("bold, a point larger") << "Swapping images" << 2 << 0 << 11.0 << false << 30.0 << true << 0;
    QTest::newRow("bold, opening a page") << "Swapping images" << 2 << 0 << 11.0 << false << 0.0 << true << 0;
    QTest::newRow("bold, half a point larger") << "Swapping images" << 2 << 0 << 10.5 << false << 30.0 << false << 0;
    QTest::newRow("bold sentence") << "Images may be swapped." << 2 << 0 << 11.0 << false << 30.0 << false << 0;
    QTest::newRow("bold, no space above") << "Swapping images" << 2 << 0 << 11.0 << false << 12.0 << false << 0;
    // A command's name in a smaller typewriter face leaves a numbered bold title one.
    QTest::newRow("numbered bold, naming a command") << "2.1.1 \\IfSubStr" << 2 << 0 << 10.0 << false << 30.0 << true << 9;
    QTest::newRow("bold command name alone") << "\\IfSubStr" << 2 << 0 << 10.0 << false << 30.0 << false << 9;
    QTest::newRow("regular, a point larger") << "Swapping images" << 1 << 0 << 11.0 << false << 30.0 << false << 0;
}

void TestOdtLayoutBuild::titlesOfTheBodySize()
{
    QFETCH(QString, text);
    QFETCH(int, style);
    QFETCH(int, regular);
    QFETCH(double, size);
    QFETCH(bool, centred);
    QFETCH(double, above);
    QFETCH(bool, heading);
    QFETCH(int, code);

    // Two pages of 10 pt prose; the line stands between prose on page 2, or opens it.
    const std::vector<OdtLayoutLine> first = block({ letters(85), letters(85), letters(85), letters(30) }, 100, 0, 10, 12);
    std::vector<OdtLayoutLine> lines;
    double y = 100;
    if (above > 0.0)
    {
        lines = block({ letters(85), letters(85), letters(30) }, 100, 0, 10, 12);
        y = 124 + above;
    }
    const double width = double(text.size()) * 0.5 * size;
    OdtLayoutLine line = makeLine(text, centred ? 72 + (425 - width) / 2 : 72, y, size, 1, style);
    for (int i = 0; i < regular; ++i)
    {
        line.characters[size_t(i)].styleIndex = 1;
    }
    for (qsizetype i = text.size() - code; i < text.size(); ++i)
    {
        line.characters[size_t(i)].styleIndex = 7;
        line.characters[size_t(i)].fontSize = 0.85 * size;
    }
    lines.push_back(line);
    append(lines, block({ letters(85), letters(85), letters(30) }, y + 14, 2, 10, 12));
    const OdtDocument document = build({ makePage(first, 1), makePage(lines, 2) }, false);
    const size_t index = above > 0.0 ? 2 : 1;
    QCOMPARE(document.bodyParagraphs.size(), index + 2);
    QCOMPARE(paragraphText(document.bodyParagraphs[index]), text);
    QCOMPARE(document.bodyParagraphs[index].headingLevel, heading ? 1 : 0);
    QCOMPARE(document.bodyParagraphs[index + 1].headingLevel, 0);
}

void TestOdtLayoutBuild::numberedHeadLevels_data()
{
    QTest::addColumn<QStringList>("heads");
    QTest::addColumn<QList<int>>("levels");

    QTest::newRow("levels follow the number")
        << QStringList { "1. Floats", "1.1. Tables", "1.1.1. Column math mode", "1.2. Figures", "2. Mathematics" } << QList<int> { 1, 2, 3, 2, 1 };
    QTest::newRow("numbered at one depth") << QStringList { "2.1. Tables", "2.2. Figures" } << QList<int> { 1, 1 };
    QTest::newRow("capitals over bold subsections") << QStringList { "1. INTRODUCTION", "1.1. Tables", "2. FLOATS" } << QList<int> { 1, 2, 1 };
    QTest::newRow("appendices after the sections")
        << QStringList { "1. INTRODUCTION", "A. APPENDIX INFORMATION", "B. AUTHOR CHARGES" } << QList<int> { 1, 1, 1 };
    QTest::newRow("appendix in bold, with a subsection")
        << QStringList { "1. Introduction", "A. Proof of the lemma", "A.1. The first case" } << QList<int> { 1, 1, 2 };
    QTest::newRow("initial before the sections") << QStringList { "J. SMITH", "1. INTRODUCTION" } << QList<int> { 0, 1 };
    // Roman sections over lettered subsections over subsubsections in figures.
    QTest::newRow("letters under Roman sections")
        << QStringList { "I. INTRODUCTION", "A. Samples", "B. Methods", "C. Footnotes", "II. RESULTS", "A. Tables" } << QList<int> { 1, 2, 2, 2, 1, 2 };
    QTest::newRow("figures under letters")
        << QStringList { "I. INTRODUCTION", "A. Samples", "1. Cleaning", "2. Drying", "B. Methods", "II. RESULTS", "1. Tables" }
        << QList<int> { 1, 2, 3, 3, 2, 1, 2 };
    QTest::newRow("Roman section numbers with figures")
        << QStringList { "I. INTRODUCTION", "I.1. Changes", "I.2. Contact", "II. BASICS" } << QList<int> { 1, 2, 2, 1 };
    QTest::newRow("Roman five after the fourth section")
        << QStringList { "I. INTRODUCTION", "II. METHODS", "III. DATA", "IV. RESULTS", "A. Tables", "V. SUMMARY" } << QList<int> { 1, 1, 1, 1, 2, 1 };
    // Roman figures as letters: appendices after sections in Arabic figures,
    // and an initial at the top.
    QTest::newRow("appendix C after B")
        << QStringList { "1. INTRODUCTION", "A. APPENDIX", "B. CHARGES", "C. TABLES", "D. UNITS", "E. CHARACTERS" } << QList<int> { 1, 1, 1, 1, 1, 1 };
    QTest::newRow("initial D before the sections") << QStringList { "D. STORY", "1. INTRODUCTION" } << QList<int> { 0, 1 };
    // An unnumbered line in the sections' centred bold face is a section.
    QTest::newRow("unnumbered head in the face of the sections")
        << QStringList { "1. Introduction", "2. Methods", "Acknowledgments" } << QList<int> { 1, 1, 1 };
    QTest::newRow("unnumbered bold lines without numbered sections") << QStringList { "Acknowledgments", "Further reading" } << QList<int> { 0, 0 };
    QTest::newRow("unnumbered bold line under sections in capitals")
        << QStringList { "I. INTRODUCTION", "II. METHODS", "Acknowledgments" } << QList<int> { 1, 1, 0 };
}

// Centred heads in 10 pt between blocks of prose, with space above: in
// capitals in the body face, otherwise bold.
void TestOdtLayoutBuild::numberedHeadLevels()
{
    QFETCH(QStringList, heads);
    QFETCH(QList<int>, levels);

    std::vector<OdtLayoutLine> lines;
    double y = 100;
    int blockNumber = 0;
    for (const QString& head : heads)
    {
        append(lines, block({ letters(85), letters(30) }, y, blockNumber++, 10, 12));
        y += 42;
        const double width = double(head.size()) * 5.0;
        const bool capitals = std::none_of(head.begin(), head.end(), [](QChar c) { return c.isLower(); });
        lines.push_back(makeLine(head, 72 + (425 - width) / 2, y, 10, blockNumber++, capitals ? 1 : 2));
        y += 20;
    }
    append(lines, block({ letters(85), letters(30) }, y, blockNumber, 10, 12));
    const OdtDocument document = build({ makePage(lines) }, false);
    QCOMPARE(document.bodyParagraphs.size(), size_t(2 * heads.size() + 1));
    for (qsizetype i = 0; i < heads.size(); ++i)
    {
        const OdtParagraph& paragraph = document.bodyParagraphs[size_t(2 * i + 1)];
        QCOMPARE(paragraphText(paragraph), heads[i]);
        QCOMPARE(paragraph.headingLevel, levels[i]);
    }
}

void TestOdtLayoutBuild::centredSubsectionHeads_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("above");   // baseline step from the last line before
    QTest::addColumn<double>("below");   // baseline step to the first line after
    QTest::addColumn<int>("level");      // 0 for none

    QTest::newRow("Roman section with a figure") << "II.2. Paper size" << 30.0 << 25.0 << 2;
    QTest::newRow("no space above, space below") << "VIII.3. Table placement" << 12.0 << 25.0 << 2;
    QTest::newRow("no space above or below") << "VIII.3. Table placement" << 12.0 << 12.0 << 0;
    QTest::newRow("no space above, a sentence") << "II.2. Paper size is letter," << 12.0 << 25.0 << 0;
}

// A centred bold head in 9 pt between paragraphs in 10 pt, under a section
// in capitals: a journal's subsection numbered after its Roman section.
void TestOdtLayoutBuild::centredSubsectionHeads()
{
    QFETCH(QString, text);
    QFETCH(double, above);
    QFETCH(double, below);
    QFETCH(int, level);

    std::vector<OdtLayoutLine> lines;
    lines.push_back(makeLine(QStringLiteral("II. FORMATTING"), 250, 100, 9, 0, 1));
    append(lines, block({ letters(85), letters(85), letters(30) }, 125, 1, 10, 11.5));
    const double y = 148 + above;
    const double width = double(text.size()) * 4.5;
    lines.push_back(makeLine(text, 72 + (425 - width) / 2, y, 9, 2, 2));
    append(lines, block({ letters(85), letters(85), letters(30) }, y + below, 3, 10, 11.5));
    const OdtDocument document = build({ makePage(lines) }, false);
    QCOMPARE(document.bodyParagraphs.size(), size_t(4));
    QCOMPARE(document.bodyParagraphs[0].headingLevel, 1);
    QCOMPARE(paragraphText(document.bodyParagraphs[2]), text);
    QCOMPARE(document.bodyParagraphs[2].headingLevel, level);
    QCOMPARE(document.bodyParagraphs[3].headingLevel, 0);
}

void TestOdtLayoutBuild::centredHeadsOnTwoLines_data()
{
    QTest::addColumn<double>("pitch");   // from the head's line to the second
    QTest::addColumn<int>("style");      // of the second line
    QTest::addColumn<QString>("heading");

    QTest::newRow("second line at the head's pitch") << 10.5 << 2 << QStringLiteral("I. FIRST-LEVEL HEADING: THE LINE BREAK WAS FORCED via \\\\");
    QTest::newRow("second line set apart") << 24.0 << 2 << QStringLiteral("I. FIRST-LEVEL HEADING:");
    QTest::newRow("second line not bold") << 10.5 << 1 << QStringLiteral("I. FIRST-LEVEL HEADING:");
}

// A section head in bold capitals in 9 pt, centred over two lines between
// paragraphs in 10 pt.
void TestOdtLayoutBuild::centredHeadsOnTwoLines()
{
    QFETCH(double, pitch);
    QFETCH(int, style);
    QFETCH(QString, heading);

    std::vector<OdtLayoutLine> lines = block({ letters(85), letters(85), letters(30) }, 100, 0, 10, 11.5);
    auto centred = [&](const QString& text, double baseline, int lineStyle)
    { lines.push_back(makeLine(text, 72 + (425 - double(text.size()) * 4.5) / 2, baseline, 9, 1, lineStyle)); };
    centred(QStringLiteral("I. FIRST-LEVEL HEADING:"), 155, 2);
    centred(QStringLiteral("THE LINE BREAK WAS FORCED via \\\\"), 155 + pitch, style);
    append(lines, block({ letters(85), letters(85), letters(30) }, 185 + pitch, 2, 10, 11.5));
    const OdtDocument document = build({ makePage(lines) }, false);
    QStringList heads;
    for (const OdtParagraph& paragraph : document.bodyParagraphs)
    {
        if (paragraph.headingLevel > 0)
        {
            heads.push_back(paragraphText(paragraph));
        }
    }
    QCOMPARE(heads, QStringList{ heading });
    QVERIFY(paragraphTexts(document).contains(QStringLiteral("THE LINE BREAK WAS FORCED via \\\\")) == (heading.size() < 30));
}

// Bold heads set flush left in the body face with space above, under a
// Roman section in capitals; a bold line in a table of contents ends in
// its page number.
void TestOdtLayoutBuild::flushLeftLetteredHeads()
{
    const QStringList heads { "I. INTRODUCTION", "A. Prerequisite Documentation", "B. Software Requirements", "II. SAMPLE DOCUMENT",
                              "A. Journal Substyle" };
    std::vector<OdtLayoutLine> lines;
    double y = 100;
    int blockNumber = 0;
    lines.push_back(makeLine(QStringLiteral("A. Contents Entry 1"), 72, y, 10, blockNumber++, 2));
    y += 20;
    for (const QString& head : heads)
    {
        append(lines, block({ letters(85), letters(30) }, y, blockNumber++, 10, 12));
        y += 42;
        lines.push_back(makeLine(head, 72, y, 10, blockNumber++, head.front() == QChar('I') ? 1 : 2));
        y += 20;
    }
    append(lines, block({ letters(85), letters(30) }, y, blockNumber, 10, 12));
    const OdtDocument document = build({ makePage(lines) }, false);
    QCOMPARE(document.bodyParagraphs.size(), size_t(2 * heads.size() + 2));
    QCOMPARE(document.bodyParagraphs[0].headingLevel, 0);
    const QList<int> levels { 1, 2, 2, 1, 2 };
    for (qsizetype i = 0; i < heads.size(); ++i)
    {
        const OdtParagraph& paragraph = document.bodyParagraphs[size_t(2 * i + 2)];
        QCOMPARE(paragraphText(paragraph), heads[i]);
        QCOMPARE(paragraph.headingLevel, levels[i]);
    }
}

// Two columns of 10 pt prose under an abstract across the page, each
// opened by a centred head: the right one's has no space measured above it.
void TestOdtLayoutBuild::letteredHeadAtColumnTop()
{
    std::vector<OdtLayoutLine> lines = block({ letters(85), letters(30) }, 100, 0, 10, 12);
    int blockNumber = 1;
    for (const auto& [head, x] : { std::pair { QStringLiteral("I. INTRODUCTION"), 72.0 }, std::pair { QStringLiteral("A. Samples"), 320.0 } })
    {
        const double width = double(head.size()) * 5.0;
        lines.push_back(makeLine(head, x + (200 - width) / 2, 150, 10, blockNumber++, head.front() == QChar('I') ? 1 : 2));
        for (int i = 0; i < 30; ++i)
        {
            lines.push_back(makeLine(letters(i == 29 ? 20 : 40), x, 172 + 12 * i, 10, blockNumber, 1));
        }
        ++blockNumber;
    }
    const OdtDocument document = build({ makePage(lines) }, false);
    QCOMPARE(paragraphTexts(document).filter(QStringLiteral("Samples")), QStringList { "A. Samples" });
    QStringList heads;
    QList<int> levels;
    for (const OdtParagraph& paragraph : document.bodyParagraphs)
    {
        if (paragraph.headingLevel > 0)
        {
            heads << paragraphText(paragraph);
            levels << paragraph.headingLevel;
        }
    }
    QCOMPARE(heads, (QStringList { "I. INTRODUCTION", "A. Samples" }));
    QCOMPARE(levels, (QList<int> { 1, 2 }));
}

void TestOdtLayoutBuild::manualSectionHeads_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("style");
    QTest::addColumn<double>("x");       // left edge of the line; the heads of the page stand at 72
    QTest::addColumn<double>("indent");  // left edge of the text under it
    QTest::addColumn<double>("prose");   // left edge of the paragraphs above
    QTest::addColumn<bool>("heading");

    QTest::newRow("section head") << "SEE ALSO" << 2 << 72.0 << 108.0 << 108.0 << true;
    QTest::newRow("over a subsection") << "OPTIONS" << 2 << 72.0 << 87.0 << 108.0 << true;
    QTest::newRow("hyphenated") << "NON-BUGS" << 2 << 72.0 << 108.0 << 108.0 << true;
    QTest::newRow("text not indented") << "SEE ALSO" << 2 << 72.0 << 72.0 << 108.0 << false;
    QTest::newRow("text indented a little") << "SEE ALSO" << 2 << 72.0 << 78.0 << 108.0 << false;
    QTest::newRow("lower case") << "See also" << 2 << 72.0 << 108.0 << 108.0 << false;
    QTest::newRow("bold alone") << "Note on the options" << 2 << 72.0 << 108.0 << 108.0 << false;
    QTest::newRow("body face") << "SEE ALSO" << 1 << 72.0 << 108.0 << 108.0 << false;
    QTest::newRow("a term at the indent") << "GREP_COLORS" << 2 << 108.0 << 144.0 << 108.0 << false;
    QTest::newRow("a label") << "NOTE:" << 2 << 72.0 << 108.0 << 108.0 << false;
    QTest::newRow("figures") << "ISO 8601" << 2 << 72.0 << 108.0 << 108.0 << false;
    QTest::newRow("letters without case") << QString::fromUtf8("论文题目") << 2 << 72.0 << 108.0 << 108.0 << false;
    QTest::newRow("a label in colour") << "NOTE" << 3 << 72.0 << 108.0 << 108.0 << false;
    QTest::newRow("a term in prose at the edge") << "IGNORECASE" << 2 << 72.0 << 108.0 << 72.0 << false;
}

void TestOdtLayoutBuild::manualSectionHeads()
{
    QFETCH(QString, text);
    QFETCH(int, style);
    QFETCH(double, x);
    QFETCH(double, indent);
    QFETCH(double, prose);
    QFETCH(bool, heading);

    // A bold "NAME" at the left edge over paragraphs of 10 pt prose, the line
    // close under them, and prose under the line, as a man page sets them.
    std::vector<OdtLayoutLine> lines{ makeLine(QStringLiteral("NAME"), 72, 100, 10, 0, 2) };
    double y = 112;
    int blockNumber = 1;
    for (int i = 0; i < 8; ++i)
    {
        lines.push_back(makeLine(letters(int((540 - prose) / 5)), prose, y, 10, blockNumber, 1));
        lines.push_back(makeLine(letters(20), prose, y + 12, 10, blockNumber++, 1));
        y += 30;
    }
    lines.push_back(makeLine(text, x, y, 10, blockNumber++, style));
    for (int i = 0; i < 3; ++i)
    {
        lines.push_back(makeLine(letters(i < 2 ? int((540 - indent) / 5) : 20), indent, y + 12 + 12 * i, 10, blockNumber, 1));
    }
    const OdtDocument document = build({ makePage(lines) }, false);
    QCOMPARE(document.bodyParagraphs.size(), size_t(11));
    QCOMPARE(paragraphText(document.bodyParagraphs[9]), text);
    QCOMPARE(document.bodyParagraphs[9].headingLevel, heading ? 1 : 0);
    QCOMPARE(document.bodyParagraphs[10].headingLevel, 0);
}

void TestOdtLayoutBuild::manualSubsectionHeads_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("style");
    QTest::addColumn<double>("x");        // left edge of the line; the heads stand at 72, the text at 108
    QTest::addColumn<double>("indent");   // left edge of the text under it
    QTest::addColumn<int>("level");

    QTest::newRow("half way in") << "Matching Control" << 2 << 87.0 << 108.0 << 2;
    QTest::newRow("in capitals") << "POSITIONAL OPTIONS" << 2 << 87.0 << 108.0 << 2;
    QTest::newRow("a term at the indent of the text") << "GREP_COLORS" << 2 << 108.0 << 144.0 << 0;
    QTest::newRow("body face") << "Matching Control" << 1 << 87.0 << 108.0 << 0;
    QTest::newRow("text under it not further in") << "Matching Control" << 2 << 87.0 << 87.0 << 0;
    QTest::newRow("a sentence") << "Matching Control." << 2 << 87.0 << 108.0 << 0;
    QTest::newRow("lower case") << "matching control" << 2 << 87.0 << 108.0 << 0;
}

void TestOdtLayoutBuild::manualSubsectionHeads()
{
    QFETCH(QString, text);
    QFETCH(int, style);
    QFETCH(double, x);
    QFETCH(double, indent);
    QFETCH(int, level);

    // A man page's top, the line close under it and text under the line, as
    // a man page sets a subsection.
    std::vector<OdtLayoutLine> lines;
    int blockNumber = 0;
    const double y = manualPageTop(lines, 8, 1, blockNumber);
    lines.push_back(makeLine(text, x, y, 10, blockNumber++, style));
    for (int i = 0; i < 3; ++i)
    {
        lines.push_back(makeLine(letters(i < 2 ? int((540 - indent) / 5) : 20), indent, y + 12 + 12 * i, 10, blockNumber, 1));
    }
    const OdtDocument document = build({ makePage(lines) }, false);
    QCOMPARE(document.bodyParagraphs.size(), size_t(12));
    QCOMPARE(document.bodyParagraphs[1].headingLevel, 1);
    QCOMPARE(paragraphText(document.bodyParagraphs[10]), text);
    QCOMPARE(document.bodyParagraphs[10].headingLevel, level);
    QCOMPARE(document.bodyParagraphs[11].headingLevel, 0);
}

void TestOdtLayoutBuild::centredLinesOneUnderAnother_data()
{
    QTest::addColumn<QStringList>("texts");        // centred one under another, 10 pt
    QTest::addColumn<QStringList>("paragraphs");   // the lines' numbers in each paragraph

    const QString institution = QStringLiteral("Rajiv Gandhi University");
    QTest::newRow("line ended short over a wider one") << QStringList{ institution, QStringLiteral("Doimukh, Arunachal Pradesh, India") }
                                                       << QStringList{ "0", "1" };
    // The next line's first word would not have stood in the room left.
    QTest::newRow("first word longer than the room") << QStringList{ institution, QStringLiteral("Doimukhxxxxxxx, Arunachal Pradesh") }
                                                     << QStringList{ "01" };
    // An address, each line wider than the one above; the third line's
    // first word would not have stood on the second, but the second is far
    // short of the text's width, under a line of its stack.
    QTest::newRow("lines of an address")
        << QStringList{ QStringLiteral("Institut fuer Theoretische Physik"), QStringLiteral("Eidgenoessische Technische Hochschule Zuerich"),
                        QStringLiteral("Wolfgang-Pauli-Strasse 27, 8093 Zuerich, Switzerland") }
        << QStringList{ "0", "1", "2" };
    // A title wrapped over three lines, the second as wide as the text
    // allows, the first word of the third too long for it.
    QTest::newRow("title wrapped over three lines") << QStringList{ letters(89), letters(87), letters(19) } << QStringList{ "012" };
    // Two captions, each justified in a narrow measure but for its centred
    // last line.
    QTest::newRow("captions justified but for their last line") << QStringList{ letters(39), letters(11), letters(39), letters(19) }
                                                                << QStringList{ "01", "23" };
}

// Centred lines in 10 pt, 12 pt apart, under a paragraph across the text's
// width of 467.5 pt.
void TestOdtLayoutBuild::centredLinesOneUnderAnother()
{
    QFETCH(QStringList, texts);
    QFETCH(QStringList, paragraphs);

    std::vector<OdtLayoutLine> lines = letterLines(3, 85, 30, 72);
    for (qsizetype i = 0; i < texts.size(); ++i)
    {
        lines.push_back(makeLine(texts[i], 305.75 - 2.5 * double(texts[i].size()), 200 + 12.0 * double(i), 10, 1, 1));
    }
    QStringList expected = paragraphTexts(build({ makePage(letterLines(3, 85, 30, 72)) }, false));
    for (const QString& paragraph : paragraphs)
    {
        QStringList parts;
        for (const QChar number : paragraph)
        {
            parts << texts[number.digitValue()];
        }
        expected << parts.join(QChar(' '));
    }
    QCOMPARE(paragraphTexts(build({ makePage(lines) }, false)), expected);
}

void TestOdtLayoutBuild::linesCentredByChance_data()
{
    QTest::addColumn<double>("prose");   // left edge of the paragraphs around the line
    QTest::addColumn<bool>("twin");      // a second line as wide right under it
    QTest::addColumn<int>("alignment");
    QTest::addColumn<double>("margin");
    QTest::addColumn<bool>("heading");   // the bold "AUTHOR" over the line

    QTest::newRow("at the indent of the text") << 144.0 << false << int(OdtParagraph::Start) << 72.0 << true;
    QTest::newRow("twice at the indent of the text") << 144.0 << true << int(OdtParagraph::Start) << 72.0 << true;
    QTest::newRow("alone at its left") << 108.0 << false << int(OdtParagraph::Center) << 0.0 << false;
    QTest::newRow("beside a line as wide") << 108.0 << true << int(OdtParagraph::Center) << 0.0 << false;
}

void TestOdtLayoutBuild::linesCentredByChance()
{
    QFETCH(double, prose);
    QFETCH(bool, twin);
    QFETCH(int, alignment);
    QFETCH(double, margin);
    QFETCH(bool, heading);

    // A man page's text from 72 to 540 pt under its page head: paragraphs of
    // 10 pt prose at 108 and tagged ones with their text at the left edge
    // named, under bold heads at 72; under the last head a line from 144 to
    // 469, as far from the left edge as from the right.
    std::vector<OdtLayoutLine> lines;
    int blockNumber = 0;
    double y = manualPageTop(lines, 3, 2, blockNumber);
    for (int i = 0; i < 4; ++i)
    {
        lines.push_back(makeLine(letters(8), 108, y, 10, blockNumber++, 2));
        lines.push_back(makeLine(letters(int((540 - prose) / 5)), prose, y + 12, 10, blockNumber, 1));
        lines.push_back(makeLine(letters(20), prose, y + 24, 10, blockNumber++, 1));
        y += 42;
    }
    lines.push_back(makeLine(QStringLiteral("AUTHOR"), 72, y, 10, blockNumber++, 2));
    lines.push_back(makeLine(letters(65), 144, y + 12, 10, blockNumber++, 1));
    if (twin)
    {
        lines.push_back(makeLine(letters(65), 144, y + 30, 10, blockNumber++, 1));
    }
    lines.push_back(makeLine(letters(86), 108, y + 48, 10, blockNumber, 1));
    lines.push_back(makeLine(letters(20), 108, y + 60, 10, blockNumber++, 1));
    const OdtDocument document = build({ makePage(lines) }, false);
    const size_t at = 2 + 3 + 2 * 4;
    QCOMPARE(document.bodyParagraphs.size(), at + (twin ? 4 : 3));
    QCOMPARE(paragraphText(document.bodyParagraphs[at]), QStringLiteral("AUTHOR"));
    QCOMPARE(document.bodyParagraphs[at].headingLevel, heading ? 1 : 0);
    for (size_t i = at + 1; i < at + (twin ? 3 : 2); ++i)
    {
        const OdtParagraph& line = document.bodyParagraphs[i];
        QCOMPARE(paragraphText(line), letters(65));
        QCOMPARE(line.alignment, alignment);
        QCOMPARE(line.marginLeft, margin);
        QCOMPARE(line.textIndent, 0.0);
    }
}

void TestOdtLayoutBuild::titlesBrokenAtDashes_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("style");        // of the two lines
    QTest::addColumn<int>("underStyle");   // of the paragraph under them
    QTest::addColumn<int>("paragraphs");   // the two lines make
    QTest::addColumn<bool>("heading");

    const QString dash = QString(QChar(0x2014));
    QTest::newRow("bold title broken after its dash") << "Schoenberg " + dash << "The Origins of Serial Pitch Organization" << 2 << 1 << 1 << true;
    QTest::newRow("en dash") << "Beyond Cage " + QString(QChar(0x2013)) << "Catching the Midnight Train" << 2 << 1 << 1 << true;
    QTest::newRow("plain line broken after its dash") << "and then " + dash << "nothing more happened there." << 1 << 1 << 1 << false;
    QTest::newRow("bold over bold text") << "Schoenberg " + dash << "The Origins of Serial Pitch Organization" << 2 << 2 << 1 << false;
    QTest::newRow("bold lines without a dash") << "Schoenberg" << "The Origins of Serial Pitch Organization" << 2 << 1 << 2 << false;
    QTest::newRow("a dash joined to its word") << "Schoenberg" + dash << "The Origins of Serial Pitch Organization" << 2 << 1 << 2 << false;
    QTest::newRow("plain line over a bold one") << "Schoenberg " + dash << "The Origins of Serial Pitch Organization" << 1 << 1 << 2 << false;
}

void TestOdtLayoutBuild::titlesBrokenAtDashes()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, style);
    QFETCH(int, underStyle);
    QFETCH(int, paragraphs);
    QFETCH(bool, heading);

    // Two short lines of one block, 11 pt, with space above them, between
    // paragraphs of prose.
    const QStringList prose{ letters(85), letters(85), letters(85), letters(30) };
    std::vector<OdtLayoutLine> lines = block(prose, 100, 0);
    append(lines, block({ first, second }, 100 + 4 * 13.2 + 14, 1, 11.0, 13.2, style));
    if (QTest::currentDataTag() == QByteArray("plain line over a bold one"))
    {
        lines.back() = makeLine(second, 72, lines.back().baseline(), 11, 1, 2);
    }
    append(lines, block(prose, 100 + 6 * 13.2 + 14, 2, 11.0, 13.2, underStyle));
    append(lines, block(prose, 100 + 10 * 13.2 + 28, 3));
    const OdtDocument document = build({ makePage(lines) }, false);
    QCOMPARE(document.bodyParagraphs.size(), size_t(3 + paragraphs));
    QCOMPARE(paragraphText(document.bodyParagraphs[1]), paragraphs == 1 ? first + QChar(' ') + second : first);
    QCOMPARE(document.bodyParagraphs[1].headingLevel > 0, heading);
    QCOMPARE(document.bodyParagraphs[1 + paragraphs].headingLevel, 0);
}

void TestOdtLayoutBuild::outdentedLines_data()
{
    QTest::addColumn<int>("firstStyle");
    QTest::addColumn<int>("secondStyle");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("paragraphs");

    QTest::newRow("first-line indent") << 1 << 1 << "COPYRIGHT" << 1;
    QTest::newRow("bold line under plain text") << 1 << 2 << "COPYRIGHT" << 2;
    QTest::newRow("bold paragraph") << 2 << 2 << "COPYRIGHT" << 1;
    QTest::newRow("stress going on in lower case") << 1 << 2 << "descriptions" << 1;
}

void TestOdtLayoutBuild::outdentedLines()
{
    QFETCH(int, firstStyle);
    QFETCH(int, secondStyle);
    QFETCH(QString, second);
    QFETCH(int, paragraphs);

    // A line indented by 36 pt to the block's right edge, then a line at its
    // left edge ("COPYRIGHT" in bold under a man page's one-line paragraph).
    std::vector<OdtLayoutLine> lines{ makeLine(letters(85), 72, 100, 11, 0, 1), makeLine(letters(78), 108, 140, 11, 0, firstStyle),
                                      makeLine(second, 72, 153.2, 11, 0, secondStyle) };
    const OdtDocument document = build({ makePage(lines) });
    QCOMPARE(document.bodyParagraphs.size(), size_t(1 + paragraphs));
}

void TestOdtLayoutBuild::numberedTitleUnderHeading()
{
    // 10 pt prose, an appendix's title in capitals of a sans serif, right
    // under it a numbered title in the same face, and prose: both titles
    // are headings; without its number the line under the heading is none.
    for (const bool numbered : { true, false })
    {
        std::vector<OdtLayoutLine> lines = block({ letters(85), letters(85), letters(30) }, 100, 0, 10, 12);
        lines.push_back(makeLine(QStringLiteral("A RESEARCH METHODS"), 72, 154, 10, 1, 6));
        lines.push_back(makeLine(numbered ? QStringLiteral("A.1 Part one") : QStringLiteral("Part one"), 72, 167, 10, 2, 6));
        append(lines, block({ letters(85), letters(85), letters(30) }, 181, 3, 10, 12));
        const OdtDocument document = build({ makePage(lines) }, false);
        QCOMPARE(document.bodyParagraphs.size(), size_t(4));
        QVERIFY(document.bodyParagraphs[1].headingLevel > 0);
        QCOMPARE(document.bodyParagraphs[2].headingLevel > 0, numbered);
        QCOMPARE(document.bodyParagraphs[3].headingLevel, 0);
    }

    // A running head left at the top of a page ("7 EXAMPLES" in the same
    // face) stands far above the text under it: no title.
    std::vector<OdtLayoutLine> head{ makeLine(QStringLiteral("7 EXAMPLES"), 72, 60, 10, 0, 6) };
    append(head, block({ letters(85), letters(85), letters(30) }, 100, 1, 10, 12));
    const OdtDocument document = build({ makePage(block({ letters(85), letters(30) }, 100, 0, 10, 12), 1), makePage(head, 2) }, false);
    QCOMPARE(document.bodyParagraphs.size(), size_t(3));
    QCOMPARE(document.bodyParagraphs[1].headingLevel, 0);
}

void TestOdtLayoutBuild::rightToLeftRunningHeads_data()
{
    // The glyphs of the head as they stand on the page, flush right, and
    // the header paragraph they give.
    QTest::addColumn<QString>("glyphs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("rightToLeft");

    QTest::newRow("Hebrew head") << QString::fromUtf8("םלוע םולש") << QString::fromUtf8("שלום עולם") << true;
    QTest::newRow("Latin head") << QStringLiteral("Running head") << QStringLiteral("Running head") << false;
}

void TestOdtLayoutBuild::rightToLeftRunningHeads()
{
    QFETCH(QString, glyphs);
    QFETCH(QString, text);
    QFETCH(bool, rightToLeft);

    std::vector<OdtLayoutPage> pages;
    for (int number = 1; number <= 10; ++number)
    {
        std::vector<OdtLayoutLine> lines{ makeLine(glyphs, 539.5 - 5.0 * double(glyphs.size()), 40, 10, 0, 1) };
        append(lines, block({ letters(85), letters(85), letters(40) }, 150, 1));
        pages.push_back(makePage(lines, number));
    }
    const OdtDocument document = build(pages, true, 10);
    QCOMPARE(document.headerParagraphs.size(), size_t(1));
    QCOMPARE(paragraphText(document.headerParagraphs[0]), text);
    QCOMPARE(document.headerParagraphs[0].rightToLeft, rightToLeft);
    QCOMPARE(document.headerParagraphs[0].alignment, int(rightToLeft ? OdtParagraph::Start : OdtParagraph::End));
}

void TestOdtLayoutBuild::headersAndFooters()
{
    std::vector<OdtLayoutPage> pages;
    for (int number = 1; number <= 10; ++number)
    {
        std::vector<OdtLayoutLine> lines{ makeLine(QStringLiteral("Running head %1").arg(number), 72, 40, 10, 0, 1) };
        append(lines, block({ letters(85), letters(85), letters(40) }, 150, 1));
        lines.push_back(makeLine(QStringLiteral("Page %1 of 12").arg(number), 72, 760, 10, 2, 1));
        OdtLayoutPage page = makePage(lines, number);
        page.images.push_back({ 0, 500, 20, 40, 40, QColor() });   // a logo in the top fifth
        pages.push_back(page);
    }
    OdtDocument document = build(pages, true, 12);
    QCOMPARE(document.headerParagraphs.size(), size_t(1));
    QCOMPARE(paragraphText(document.headerParagraphs[0]), QStringLiteral("Running head 1"));
    QCOMPARE(document.footerParagraphs.size(), size_t(1));
    const auto& spans = document.footerParagraphs[0].spans;
    QCOMPARE(spans.size(), size_t(4));
    QCOMPARE(spans[0].text, QStringLiteral("Page "));
    QCOMPARE(spans[1].text, QStringLiteral("1"));
    QCOMPARE(spans[1].field, int(OdtSpan::PageNumber));
    QCOMPARE(spans[2].text, QStringLiteral(" of "));
    QCOMPARE(spans[3].text, QStringLiteral("12"));
    QCOMPARE(spans[3].field, int(OdtSpan::PageCount));
    QCOMPARE(document.headerImages.size(), size_t(1));
    QCOMPARE(document.bodyParagraphs.size(), size_t(10));   // one paragraph a page, no heads, no logos
    for (const OdtParagraph& paragraph : document.bodyParagraphs)
    {
        QVERIFY(!paragraphText(paragraph).contains(QStringLiteral("Running")));
        QCOMPARE(paragraph.imageIndex, -1);
    }
    // Header top 40 - 9.3; the body starts at 150 - 10.23.
    QCOMPARE(document.marginTop, 40 - 9.3 - 1);
    QCOMPARE(document.headerHeight, (150 - 0.93 * 11) - (40 - 9.3 - 1));
    QVERIFY(document.footerHeight >= 1);

    // Without a page count the 12 stays text; with the option off nothing moves.
    document = build(pages, true, 0);
    QCOMPARE(document.footerParagraphs[0].spans.size(), size_t(3));
    document = build(pages, false, 12);
    QVERIFY(document.headerParagraphs.empty());
    QVERIFY(document.footerParagraphs.empty());
    QCOMPARE(document.bodyParagraphs.size(), size_t(10 * 3 + 10));   // head, body, foot and logo on each page
}

void TestOdtLayoutBuild::linesUnderTheHead_data()
{
    QTest::addColumn<double>("nameBaseline");   // of the sender's name under the letterhead
    QTest::addColumn<bool>("samePlace");        // the name stands at the same place on page 2
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<bool>("inHead");

    QTest::newRow("name right under the letterhead") << 118.0 << true << 2 << true;
    QTest::newRow("name elsewhere on page 2") << 118.0 << false << 2 << false;
    QTest::newRow("name far under the letterhead") << 125.0 << true << 2 << false;
    // The head on three pages of four, the lines under it on the same three.
    QTest::newRow("lines on some pages only") << 118.0 << true << 4 << false;
}

void TestOdtLayoutBuild::linesUnderTheHead()
{
    QFETCH(double, nameBaseline);
    QFETCH(bool, samePlace);
    QFETCH(int, pageCount);
    QFETCH(bool, inHead);

    // A letter of A4 pages: the letterhead in the head's zone, the sender's
    // name in two lines under it, the text lower down; past the third page
    // the text alone.
    std::vector<OdtLayoutPage> pages;
    for (int number = 1; number <= pageCount; ++number)
    {
        const double name = number == 2 && !samePlace ? nameBaseline + 20 : nameBaseline;
        std::vector<OdtLayoutLine> lines;
        if (number <= 3)
        {
            lines = { makeLine(QStringLiteral("POLITECNICO"), 128, 36, 10, 0, 1), makeLine(QStringLiteral("Disegno e Animazione"), 128, 84, 7, 1, 1),
                      makeLine(QStringLiteral("Fumettista"), 128, name, 9, 2, 1), makeLine(QStringLiteral("Walt DISNEY"), 128, name + 13, 9, 2, 1) };
        }
        append(lines, block({ letters(85), letters(85), letters(40) }, 300, 3));
        pages.push_back(makePage(lines, number, 595, 842));
    }
    const OdtDocument document = build(pages);
    QStringList head;
    for (const OdtParagraph& paragraph : document.headerParagraphs)
    {
        head << paragraphText(paragraph);
    }
    const QStringList body = paragraphTexts(document);
    QCOMPARE(head.contains(QStringLiteral("Walt DISNEY")), inHead);
    QCOMPARE(body.filter(QStringLiteral("DISNEY")).isEmpty(), inHead);
    QCOMPARE(body.filter(QStringLiteral("xxxx")).size(), pageCount);
    QVERIFY(head.contains(QStringLiteral("Disegno e Animazione")));
}

void TestOdtLayoutBuild::headsOfTwoSides()
{
    // Authors on the left-hand (even) pages, the title on the right-hand
    // ones: neither head is body text, and the one page style of the
    // document shows neither.
    std::vector<OdtLayoutPage> pages;
    for (int number = 1; number <= 8; ++number)
    {
        const QString head = number % 2 ? QStringLiteral("The Title of the Paper") : QStringLiteral("Smith et al.");
        std::vector<OdtLayoutLine> lines{ makeLine(head, 72, 40, 10, 0, 1) };
        append(lines, block({ letters(85), letters(85), letters(40) }, 150, 2));
        pages.push_back(makePage(lines, number));
    }
    const OdtDocument document = build(pages, true, 8);
    QCOMPARE(document.bodyParagraphs.size(), size_t(8));
    for (const OdtParagraph& paragraph : document.bodyParagraphs)
    {
        QVERIFY2(!paragraphText(paragraph).contains(QStringLiteral("Title")) && !paragraphText(paragraph).contains(QStringLiteral("Smith")),
                 qPrintable(paragraphText(paragraph)));
    }
    QVERIFY(document.headerParagraphs.empty());

    // A head on half of the pages of one side stays.
    for (int number : { 3, 5 })
    {
        pages[size_t(number - 1)].lines.front() = makeLine(QStringLiteral("Other words here"), 72, 40, 10, 0, 1);
    }
    const OdtDocument kept = build(pages, true, 8);
    int titles = 0;
    for (const OdtParagraph& paragraph : kept.bodyParagraphs)
    {
        titles += paragraphText(paragraph).contains(QStringLiteral("The Title of the Paper"));
    }
    QCOMPARE(titles, 2);
}

void TestOdtLayoutBuild::headsWithTheirNumberApart_data()
{
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("thirdHead");   // of the third page
    QTest::addColumn<bool>("numberFirst");    // the number before the head, on the second page
    QTest::addColumn<bool>("moved");

    const QString shortHead = QStringLiteral("Errata for the Companion");
    const QString longHead = QStringLiteral("Errata for The Graphics Companion, Second Edition (between 2007/06/30 and 2008-06-13)");
    QTest::newRow("short head") << shortHead << shortHead << false << true;
    QTest::newRow("head of many words") << longHead << longHead << false << true;
    QTest::newRow("number before the head on one page") << shortHead << shortHead << true << true;
    QTest::newRow("another head on the next page") << shortHead << QStringLiteral("Other words for the Companion") << false << false;
}

void TestOdtLayoutBuild::headsWithTheirNumberApart()
{
    QFETCH(QString, head);
    QFETCH(QString, thirdHead);
    QFETCH(bool, numberFirst);
    QFETCH(bool, moved);

    // A title page without a head, then two pages with a running head and
    // the page number: the text layout keeps the number in the head's line
    // on the second page and gives it a block of its own, painted first, on
    // the third. A head of other words on the third page stays.
    std::vector<OdtLayoutPage> pages;
    for (int number = 1; number <= 3; ++number)
    {
        std::vector<OdtLayoutLine> lines;
        if (number == 2)
        {
            OdtLayoutLine line = makeLine(head, numberFirst ? 100 : 72, 40, 10, 0, 1);
            const OdtLayoutLine page = makeLine(QString::number(number), numberFirst ? 72 : 530, 40, 10, 0, 1);
            line.characters.insert(numberFirst ? line.characters.begin() : line.characters.end(), page.characters.begin(), page.characters.end());
            lines.push_back(line);
        }
        else if (number == 3)
        {
            lines.push_back(makeLine(QString::number(number), 530, 40, 10, 0, 1));
            lines.push_back(makeLine(thirdHead, 72, 40, 10, 1, 1));
        }
        append(lines, block({ letters(85), letters(85), letters(40) }, 150, 2));
        pages.push_back(makePage(lines, number));
    }
    const OdtDocument document = build(pages, true, 3);
    QStringList texts = paragraphTexts(document);
    QCOMPARE(std::count_if(texts.begin(), texts.end(), [](const QString& text) { return text.contains(QStringLiteral("Companion")); }),
             moved ? 0 : 1);
    if (moved)
    {
        QCOMPARE(document.headerParagraphs.size(), size_t(1));
        QVERIFY2(paragraphText(document.headerParagraphs[0]).contains(head), qPrintable(paragraphText(document.headerParagraphs[0])));
    }
    QVERIFY2(std::none_of(texts.begin(), texts.end(), [](const QString& text) { return text.trimmed() == QStringLiteral("3"); }),
             qPrintable(texts.join(QChar('|'))));
}

void TestOdtLayoutBuild::headsSplitIntoPieces_data()
{
    QTest::addColumn<QString>("piece");   // the left piece of the head on the split pages
    QTest::addColumn<double>("pieceX");
    QTest::addColumn<int>("keptPieces");  // body paragraphs that hold the left piece
    QTest::addColumn<bool>("outerPieces");  // the left and right pieces in one line, the middle apart

    // Pieces on the next pages but one already leave as marks of sections;
    // the one of the seventh page has no such neighbour.
    QTest::newRow("piece at the head's place") << QStringLiteral("GREP(1)") << 72.0 << 0 << false;
    QTest::newRow("piece moved along the line") << QStringLiteral("GREP(1)") << 120.0 << 1 << false;
    QTest::newRow("other words at the head's place") << QStringLiteral("FIND(1)") << 72.0 << 1 << false;
    QTest::newRow("outer pieces at the head's places") << QStringLiteral("GREP(1)") << 72.0 << 0 << true;
}

void TestOdtLayoutBuild::headsSplitIntoPieces()
{
    QFETCH(QString, piece);
    QFETCH(double, pieceX);
    QFETCH(int, keptPieces);
    QFETCH(bool, outerPieces);

    // A manual page's head, "GREP(1)  User Commands  GREP(1)", kept as one
    // line on five pages and split by the text layout on the other four:
    // its left piece goes into one block with the left piece of the foot,
    // the rest into another. No form of the head repeats on enough pages to
    // count as a repeated line.
    const std::set<int> split{ 2, 3, 4, 7 };
    const auto joined = [](const std::vector<OdtLayoutLine>& pieces, int block)
    {
        OdtLayoutLine line;
        line.block = block;
        for (const OdtLayoutLine& piece : pieces)
        {
            line.characters.insert(line.characters.end(), piece.characters.begin(), piece.characters.end());
        }
        return line;
    };
    std::vector<OdtLayoutPage> pages;
    for (int number = 1; number <= 9; ++number)
    {
        const OdtLayoutLine commands = makeLine(QStringLiteral("User Commands"), 272, 40, 10, 0, 1);
        const OdtLayoutLine name = makeLine(QStringLiteral("GREP(1)"), 502, 40, 10, 0, 1);
        const OdtLayoutLine version = makeLine(QStringLiteral("GNU grep 3.8"), 72, 768, 10, 0, 1);
        const OdtLayoutLine date = makeLine(QStringLiteral("2019-12-29"), 282, 768, 10, 0, 1);
        const OdtLayoutLine folio = makeLine(QString::number(number), 535, 768, 10, 0, 1);
        std::vector<OdtLayoutLine> lines;
        if (split.count(number) && outerPieces)
        {
            lines.push_back(joined({ makeLine(piece, pieceX, 40, 10, 0, 1), name }, 0));
            lines.push_back(joined({ commands }, 1));
            lines.push_back(joined({ version, date, folio }, 3));
        }
        else if (split.count(number))
        {
            lines.push_back(makeLine(piece, pieceX, 40, 10, 0, 1));
            lines.push_back(version);
            lines.push_back(joined({ commands, name }, 1));
            lines.push_back(joined({ date, folio }, 3));
        }
        else
        {
            lines.push_back(joined({ makeLine(QStringLiteral("GREP(1)"), 72, 40, 10, 0, 1), commands, name }, 0));
            lines.push_back(joined({ version, date, folio }, 3));
        }
        // The text of a manual page stands indented, under its section heads.
        for (int i = 0; i < 6; ++i)
        {
            lines.push_back(makeLine(letters(i == 5 ? 40 : 78), 108, 150 + 13.2 * i, 11, 2, 1));
        }
        pages.push_back(makePage(lines, number));
    }
    const OdtDocument document = build(pages, true, 9);
    const QStringList texts = paragraphTexts(document);
    for (const QString& rest : { QStringLiteral("User Commands"), QStringLiteral("GNU grep") })
    {
        QVERIFY2(std::none_of(texts.begin(), texts.end(), [&](const QString& text) { return text.contains(rest); }), qPrintable(texts.join(QChar('|'))));
    }
    QCOMPARE(std::count_if(texts.begin(), texts.end(), [&](const QString& text) { return text.contains(piece); }), qsizetype(keptPieces));
    QCOMPARE(std::count_if(texts.begin(), texts.end(), [](const QString& text) { return text.startsWith(QStringLiteral("xxxxxxxxx")); }), qsizetype(9));
}

void TestOdtLayoutBuild::pageNumberFooter()
{
    std::vector<OdtLayoutPage> pages;
    for (int number = 3; number <= 5; ++number)
    {
        std::vector<OdtLayoutLine> lines = block({ letters(85), letters(30) }, 150, 0);
        lines.push_back(makeLine(QString::number(number + 10), 500, 760, 9, 1, 1));
        pages.push_back(makePage(lines, number));
    }
    const OdtDocument document = build(pages, true, 20);
    QVERIFY(document.headerParagraphs.empty());
    QCOMPARE(document.footerParagraphs.size(), size_t(1));
    const OdtParagraph& footer = document.footerParagraphs[0];
    QCOMPARE(footer.alignment, int(OdtParagraph::Center));
    QCOMPARE(footer.spans.size(), size_t(1));
    QCOMPARE(footer.spans[0].field, int(OdtSpan::PageNumber));
    QCOMPARE(footer.spans[0].text, QStringLiteral("3"));
    QCOMPARE(footer.spans[0].style.fontSize, 9.0);
    QCOMPARE(document.bodyParagraphs.size(), size_t(3));
}

void TestOdtLayoutBuild::proseHoldingThePageNumber()
{
    // Page numbers 13 to 15 below; over the first page a publisher's note
    // that cites "pp. 13-15" and, at the other edge, an address that begins
    // with 13: both are body text, the numbers are not.
    std::vector<OdtLayoutPage> pages;
    for (int number = 3; number <= 5; ++number)
    {
        std::vector<OdtLayoutLine> lines;
        if (number == 3)
        {
            lines.push_back(makeLine(QStringLiteral("Proceedings of the Conference on Examples, pp. 13-15. The version of its author."), 72, 40, 9, 2, 1));
            lines.push_back(makeLine(QStringLiteral("13 Research Road, Ridge"), 250, 80, 9, 3, 1));
        }
        append(lines, block({ letters(85), letters(30) }, 150, 0));
        lines.push_back(makeLine(QString::number(number + 10), 500, 760, 9, 1, 1));
        pages.push_back(makePage(lines, number));
    }
    const OdtDocument document = build(pages, true, 20);
    QCOMPARE(document.footerParagraphs.size(), size_t(1));
    QVERIFY(document.headerParagraphs.empty());
    QCOMPARE(document.bodyParagraphs.size(), size_t(5));
    QVERIFY(paragraphText(document.bodyParagraphs[0]).startsWith(QStringLiteral("Proceedings of the Conference on Examples")));
    QCOMPARE(paragraphText(document.bodyParagraphs[1]), QStringLiteral("13 Research Road, Ridge"));

    // Page numbers at the head of the page, the first page's address below
    // the title still in the zone of the heads: the address stays.
    pages.clear();
    for (int number = 3; number <= 5; ++number)
    {
        std::vector<OdtLayoutLine> lines;
        if (number == 3)
        {
            lines.push_back(makeLine(QStringLiteral("Title"), 280, 60, 12, 2, 2));
            lines.push_back(makeLine(QStringLiteral("13 Research Road, Ridge"), 250, 96, 9, 3, 1));
        }
        else
        {
            lines.push_back(makeLine(QString::number(number + 10), 530, 36, 10, 1, 1));
        }
        append(lines, block({ letters(85), letters(30) }, 150, 0));
        pages.push_back(makePage(lines, number));
    }
    const OdtDocument headed = build(pages, true, 20);
    QCOMPARE(headed.headerParagraphs.size(), size_t(1));
    QCOMPARE(paragraphText(headed.bodyParagraphs[1]), QStringLiteral("13 Research Road, Ridge"));
}

void TestOdtLayoutBuild::numbersUnderTheHead_data()
{
    QTest::addColumn<bool>("varyingHead");   // the head holds the page number and differs from page to page

    QTest::newRow("a repeated head") << false;
    QTest::newRow("a head with the page number") << true;
}

void TestOdtLayoutBuild::numbersUnderTheHead()
{
    // Five A4 pages of an exam: a head, "Page N of 5" below, and under the
    // head each page's first question, in the top zone too. Its first line
    // holds numbers three more and two less than the page number on four
    // pages: no page numbers, for it is no line apart at the edge.
    QFETCH(bool, varyingHead);

    auto question = [](int number)
    {
        static const QStringList verbs{ "Take", "Draw", "Pick", "Weigh", "Count" };
        return QStringLiteral("%1. %2 %3 samples of x%4 and find").arg(number + 3).arg(verbs[number - 1]).arg(number * 7).arg(number - 2);
    };
    std::vector<OdtLayoutPage> pages;
    for (int number = 1; number <= 5; ++number)
    {
        const QString head = varyingHead ? QStringLiteral("Exam paper B part %1 %2").arg(QChar('A' + number)).arg(number) : QStringLiteral("Exam paper B");
        std::vector<OdtLayoutLine> lines{ makeLine(head, 72, 40, 10, 0, 1) };
        append(lines, block({ number == 1 ? QStringLiteral("Answer all questions below and") : question(number), QStringLiteral("their mean in part ") + QChar('a' + number) }, 95, 1));
        append(lines, block({ letters(85), letters(30) }, 150, 2));
        lines.push_back(makeLine(QStringLiteral("Page %1 of 5").arg(number), 250, 800, 10, 3, 1));
        pages.push_back(makePage(lines, number, 595, 842));
    }
    const OdtDocument document = build(pages, true, 5);
    QStringList body;
    for (const OdtParagraph& paragraph : document.bodyParagraphs)
    {
        body << paragraphText(paragraph);
    }
    for (int number = 2; number <= 5; ++number)
    {
        QVERIFY2(body.contains(question(number) + QStringLiteral(" their mean in part ") + QChar('a' + number)), qPrintable(body.join(QLatin1Char('|'))));
    }
    // The head leaves the body, a varying one as the head that holds the page number.
    QVERIFY(!body.join(QLatin1Char('|')).contains(QStringLiteral("Exam paper")));
    QCOMPARE(document.headerParagraphs.size(), size_t(1));
    QCOMPARE(document.footerParagraphs.size(), size_t(1));
}

void TestOdtLayoutBuild::edgeLinesHoldingThePageNumber_data()
{
    QTest::addColumn<QString>("text");       // of a line near the edge, %1 the page's number
    QTest::addColumn<double>("baseline");    // on an A4 page (842 pt)
    QTest::addColumn<double>("lineAbove");   // distance of a line of text above it, 0 for none
    QTest::addColumn<bool>("removed");

    QTest::newRow("running head") << "%1 The Title of the Book" << 40.0 << 0.0 << true;
    QTest::newRow("running foot") << "Page %1" << 790.0 << 0.0 << true;
    QTest::newRow("running foot between dashes") << "The Title – %1 –" << 790.0 << 0.0 << true;
    // Lines of the text that hold the number; removed, they would be lost.
    QTest::newRow("section number of a head") << "2.1.%1 The Next Command" << 40.0 << 0.0 << false;
    QTest::newRow("code in brackets") << "\\IfSubStr[%1,1]{b1b2b3}{b}{true}{false}" << 790.0 << 0.0 << false;
    QTest::newRow("glued to letters") << "b%1 and more" << 790.0 << 0.0 << false;
    QTest::newRow("numbered line of a listing") << "%1 \\IfSubStr{xstring}{tri}{true}{false}" << 790.0 << 11.0 << false;
}

void TestOdtLayoutBuild::edgeLinesHoldingThePageNumber()
{
    QFETCH(QString, text);
    QFETCH(double, baseline);
    QFETCH(double, lineAbove);
    QFETCH(bool, removed);

    // Four pages numbered 11 to 14; on each, the tested line near the top or
    // the bottom edge.
    std::vector<OdtLayoutPage> pages;
    for (int number = 1; number <= 4; ++number)
    {
        std::vector<OdtLayoutLine> lines = block({ letters(85), letters(85), letters(30) }, 300, 0);
        // Each page's lines say something else, so that they do not repeat.
        const QString word = QStringList{ "alpha", "beta", "gamma", "delta" }[number - 1];
        if (lineAbove > 0)
        {
            lines.push_back(makeLine(QStringLiteral("\\IfSubStr{a}{b}{true}{false} ") + word, 72, baseline - lineAbove, 7.5, 1, 4));
        }
        lines.push_back(makeLine(text.arg(number + 10) + QLatin1Char(' ') + word, 72, baseline, lineAbove > 0 ? 7.5 : 10, 2, lineAbove > 0 ? 4 : 1));
        // A running foot holding the number is the page's folio; otherwise
        // the folio stands alone at the foot.
        if (!(removed && baseline > 421.0))
        {
            lines.push_back(makeLine(QString::number(number + 10), 290, 810, 10, 3, 1));
        }
        pages.push_back(makePage(lines, number, 595, 842));
    }
    const OdtDocument document = build(pages, true, 20);
    int found = 0;
    for (const OdtParagraph& paragraph : document.bodyParagraphs)
    {
        for (int number = 11; number <= 14; ++number)
        {
            found += paragraphText(paragraph).contains(QString(text).arg(number)) ? 1 : 0;
        }
    }
    QCOMPARE(found, removed ? 0 : 4);
}

void TestOdtLayoutBuild::lonePageNumbersAtTheEdges_data()
{
    QTest::addColumn<QStringList>("numbers");   // printed on pages 1, 2, 3 ... ("" for none)
    QTest::addColumn<double>("baseline");       // of the number on an A4 page (842 pt)
    QTest::addColumn<bool>("lineBelow");        // a body line under the number
    QTest::addColumn<bool>("removed");

    // LaTeX's folio on A4, 0.857 H down, above the bottom zone.
    QTest::newRow("folio at 0.857 H") << QStringList{ "1", "2", "3", "4", "5" } << 722.0 << false << true;
    QTest::newRow("folio between dashes") << QStringList{ "- 1 -", "- 2 -", "\u2013 3 \u2013" } << 722.0 << false << true;
    QTest::newRow("Roman front matter") << QStringList{ "i", "ii", "iii", "iv" } << 722.0 << false << true;
    QTest::newRow("capital Roman numbers") << QStringList{ "I", "II", "III" } << 722.0 << false << true;
    QTest::newRow("top edge") << QStringList{ "1", "2", "3" } << 150.0 << false << true;
    // A Roman number among the words of a running foot.
    QTest::newRow("Roman number after a word") << QStringList{ "Page v", "Page vi", "Page vii" } << 760.0 << false << true;
    QTest::newRow("Roman number before words") << QStringList{ "", "ii Preface", "iii Preface" } << 760.0 << false << true;
    // Two of ten pages miss the threshold, but the numbers count up.
    QTest::newRow("two pages of ten") << QStringList{ "", "", "", "", "", "", "", "", "9", "10" } << 722.0 << false << true;
    // Not page numbers.
    QTest::newRow("the middle of the page") << QStringList{ "1", "2", "3" } << 421.0 << false << false;
    QTest::newRow("a body line below") << QStringList{ "1", "2", "3" } << 722.0 << true << false;
    QTest::newRow("numbers that do not count up") << QStringList{ "7", "7", "7" } << 722.0 << false << false;
    QTest::newRow("one page only") << QStringList{ "", "", "3" } << 722.0 << false << false;
    QTest::newRow("not canonical Roman") << QStringList{ "iiii", "iiiii" } << 722.0 << false << false;
    QTest::newRow("words and a Roman number that does not count up") << QStringList{ "Part IV", "Part II", "Part I" } << 760.0 << false << false;
}

void TestOdtLayoutBuild::lonePageNumbersAtTheEdges()
{
    QFETCH(QStringList, numbers);
    QFETCH(double, baseline);
    QFETCH(bool, lineBelow);
    QFETCH(bool, removed);

    std::vector<OdtLayoutPage> pages;
    for (qsizetype i = 0; i < numbers.size(); ++i)
    {
        // Body text from 190 to about 560, or starting under a number at the top.
        std::vector<OdtLayoutLine> lines = block({ letters(85), letters(85), letters(30) }, baseline < 200 ? 250 : 190, 0);
        if (!numbers[i].isEmpty())
        {
            lines.push_back(makeLine(numbers[i], 290, baseline, 10, 1, 1));
        }
        if (lineBelow)
        {
            lines.push_back(makeLine(letters(40), 72, baseline + 30, 10, 2, 1));
        }
        pages.push_back(makePage(lines, int(i) + 1, 595, 842));
    }
    const OdtDocument document = build(pages);
    // The numbers without their dashes, as a body paragraph would hold them.
    static const QRegularExpression dashes(QStringLiteral("[\\s\\-\u2013]"));
    QStringList printed;
    for (const QString& number : numbers)
    {
        printed << QString(number).remove(dashes);
    }
    QStringList bodyNumbers;
    for (const OdtParagraph& paragraph : document.bodyParagraphs)
    {
        const QString text = paragraphText(paragraph).remove(dashes);
        if (!text.isEmpty() && printed.contains(text))
        {
            bodyNumbers << text;
        }
    }
    if (removed)
    {
        QVERIFY2(bodyNumbers.isEmpty(), qPrintable(bodyNumbers.join(QLatin1Char(','))));
    }
    else
    {
        QVERIFY(!bodyNumbers.isEmpty());
    }
}

void TestOdtLayoutBuild::headRepeatingTheTitle_data()
{
    QTest::addColumn<QString>("head");   // at the top of page 2, beside "Venue 2017" on its baseline
    QTest::addColumn<double>("size");    // of the head, over text in 11 pt
    QTest::addColumn<bool>("removed");

    QTest::newRow("title over page two") << "A Simple Example of a Package" << 8.0 << true;
    QTest::newRow("title in other capitals") << "A SIMPLE EXAMPLE OF A PACKAGE" << 8.0 << true;
    // Not the title, or set as large as the text: a line of the body.
    QTest::newRow("other words") << "A Simple Example of a Class" << 8.0 << false;
    QTest::newRow("title in the text's size") << "A Simple Example of a Package" << 11.0 << false;
}

void TestOdtLayoutBuild::headRepeatingTheTitle()
{
    QFETCH(QString, head);
    QFETCH(double, size);
    QFETCH(bool, removed);

    // A paper of two pages: a title in 17 pt over the text of page 1, and a
    // head left and right at the top of page 2 over its text.
    std::vector<OdtLayoutLine> first{ makeLine(QStringLiteral("A Simple Example of a Package"), 150, 100, 17, 0, 1) };
    for (OdtLayoutLine& line : block({ letters(85), letters(85), letters(30) }, 150, 1))
    {
        first.push_back(std::move(line));
    }
    std::vector<OdtLayoutLine> second{ makeLine(head, 72, 60, size, 0, 1), makeLine(QStringLiteral("Venue 2017"), 480, 60, size, 1, 1) };
    for (OdtLayoutLine& line : block({ letters(85, QChar('y')), letters(85, QChar('y')), letters(30, QChar('y')) }, 100, 2))
    {
        second.push_back(std::move(line));
    }
    const QStringList texts = paragraphTexts(build({ makePage(first, 1), makePage(second, 2) }));
    const QString all = texts.join(QChar('|'));
    QCOMPARE(all.count(QStringLiteral("Simple Example"), Qt::CaseInsensitive), removed ? 1 : 2);
    QCOMPARE(all.contains(QStringLiteral("Venue")), !removed);
}

void TestOdtLayoutBuild::lonePageNumberOfAPageWithoutHead_data()
{
    QTest::addColumn<QString>("head");    // the running head of pages 2 and 3, %1 the page's number
    QTest::addColumn<QString>("folio");   // printed alone at the foot of page 1
    QTest::addColumn<bool>("removed");

    QTest::newRow("head ending in the number") << "Errata for the Book (2007/06/30) %1" << "1" << true;
    QTest::newRow("head starting with the number") << "%1 Errata for the Book" << "1" << true;
    // Not the page's number.
    QTest::newRow("head without a number") << "Errata for the Book" << "1" << false;
    QTest::newRow("folio off the heads' count") << "Errata for the Book %1" << "7" << false;
    QTest::newRow("number inside the head") << "Errata %1 for the Book" << "1" << false;
}

void TestOdtLayoutBuild::lonePageNumberOfAPageWithoutHead()
{
    QFETCH(QString, head);
    QFETCH(QString, folio);
    QFETCH(bool, removed);

    // Three A4 pages: the first, in a plain style, has its folio alone at
    // the foot, 0.857 H down; the others a running head that holds their
    // number and no foot.
    std::vector<OdtLayoutPage> pages;
    for (int number = 1; number <= 3; ++number)
    {
        std::vector<OdtLayoutLine> lines;
        if (number > 1)
        {
            lines.push_back(makeLine(head.contains(QLatin1String("%1")) ? head.arg(number) : head, 72, 40, 10, 0, 1));
        }
        for (OdtLayoutLine& line : block({ letters(85), letters(85), letters(30) }, 190, 1))
        {
            lines.push_back(std::move(line));
        }
        if (number == 1)
        {
            lines.push_back(makeLine(folio, 290, 722, 10, 2, 1));
        }
        pages.push_back(makePage(lines, number, 595, 842));
    }
    const OdtDocument document = build(pages);
    QStringList texts;
    for (const OdtParagraph& paragraph : document.bodyParagraphs)
    {
        texts << paragraphText(paragraph).trimmed();
    }
    QVERIFY2(texts.contains(folio) != removed, qPrintable(texts.join(QLatin1Char('|'))));
}

void TestOdtLayoutBuild::rotatedTextAtAPageEnd_data()
{
    QTest::addColumn<int>("page");            // the page that holds the rotated word, 1 or 2 (the last)
    QTest::addColumn<bool>("ahead");          // the rotated word read ahead of the page's text, else after it
    QTest::addColumn<QStringList>("order");   // the letters of the paragraphs of both pages, in order

    // Page 1 holds paragraphs of a and of b, the second running on to page 2
    // in the d of its last line, and page 2 a paragraph of c. A watermark
    // across a page, read at one of its ends, would part b from d.
    QTest::newRow("ahead of the second page") << 2 << true << QStringList{ "a", "b", "d", "draft", "c" };
    QTest::newRow("after the first page") << 1 << false << QStringList{ "a", "draft", "b", "d", "c" };
    // Nothing runs on into the first page nor out of the last.
    QTest::newRow("ahead of the first page") << 1 << true << QStringList{ "draft", "a", "b", "d", "c" };
    QTest::newRow("after the last page") << 2 << false << QStringList{ "a", "b", "d", "c", "draft" };
}

void TestOdtLayoutBuild::rotatedTextAtAPageEnd()
{
    QFETCH(int, page);
    QFETCH(bool, ahead);
    QFETCH(QStringList, order);

    std::vector<OdtLayoutLine> first = block({ letters(85, QChar('a')), letters(85, QChar('a')), letters(30, QChar('a')) }, 150, 0);
    append(first, block({ letters(85, QChar('b')), letters(85, QChar('b')) }, 200, 1));
    std::vector<OdtLayoutLine> second = block({ letters(30, QChar('d')) }, 150, 0);
    append(second, block({ letters(85, QChar('c')), letters(30, QChar('c')) }, 180, 1));
    // A word of 100 pt slanted across the page, its glyphs turned back to the horizontal.
    OdtLayoutLine watermark = makeLine(QStringLiteral("draft"), 300, ahead ? 40 : 700, 100, 2, 1);
    watermark.rotated = true;
    std::vector<OdtLayoutLine>& lines = page == 1 ? first : second;
    lines.insert(ahead ? lines.begin() : lines.end(), watermark);

    QStringList read;
    for (const QString& text : paragraphTexts(build({ makePage(first, 1), makePage(second, 2) })))
    {
        read << (text.startsWith(QLatin1String("draft")) ? text : text.left(1));
    }
    QCOMPARE(read, order);
}

void TestOdtLayoutBuild::headsOfTheSections_data()
{
    QTest::addColumn<QString>("mark");
    QTest::addColumn<int>("firstPage");
    QTest::addColumn<int>("lastPage");
    QTest::addColumn<double>("baseline");
    QTest::addColumn<double>("size");
    QTest::addColumn<bool>("namedBelow");   // the section's heading begins on the mark's first page
    QTest::addColumn<int>("kept");          // lines of the mark's words left in the body

    const QString mark = QStringLiteral("4 Defined Languages");
    QTest::newRow("head of a section over two pages") << mark << 9 << 10 << 40.0 << 10.0 << false << 0;
    QTest::newRow("head of a section on its first page") << mark << 10 << 10 << 40.0 << 10.0 << true << 1;
    QTest::newRow("head of a section over two pages, one with its heading") << mark << 9 << 10 << 40.0 << 10.0 << true << 1;
    QTest::newRow("words once at the heads' baseline") << QStringLiteral("A note at the top") << 10 << 10 << 40.0 << 10.0 << false << 1;
    QTest::newRow("off the heads' baseline") << mark << 9 << 10 << 52.0 << 10.0 << false << 2;
    QTest::newRow("in another size") << mark << 9 << 10 << 40.0 << 12.0 << false << 2;
}

void TestOdtLayoutBuild::headsOfTheSections()
{
    QFETCH(QString, mark);
    QFETCH(int, firstPage);
    QFETCH(int, lastPage);
    QFETCH(double, baseline);
    QFETCH(double, size);
    QFETCH(bool, namedBelow);
    QFETCH(int, kept);

    // The head of the third section over six pages of ten leaves the body
    // as a repeated line; the heads of the next sections repeat on too few
    // pages, but run on the same baseline in the same size.
    std::vector<OdtLayoutPage> pages;
    for (int number = 1; number <= 10; ++number)
    {
        std::vector<OdtLayoutLine> lines;
        if (number <= 6)
        {
            lines.push_back(makeLine(QStringLiteral("3 Usage"), 72, 40, 10, 0, 1));
        }
        else if (number >= firstPage && number <= lastPage)
        {
            lines.push_back(makeLine(mark, 72, baseline, size, 0, 1));
        }
        if (namedBelow && number == firstPage)
        {
            lines.push_back(makeLine(mark, 72, 150, 14, 2, 2));
        }
        append(lines, block({ letters(85), letters(85), letters(30) }, 200, 1));
        pages.push_back(makePage(lines, number));
    }
    const OdtDocument document = build(pages);
    const QStringList texts = paragraphTexts(document);
    const QString words = mark.section(QChar(' '), 1);
    QCOMPARE(std::count_if(texts.begin(), texts.end(), [&](const QString& text) { return text.contains(words); }), kept);
    QVERIFY2(std::none_of(texts.begin(), texts.end(), [](const QString& text) { return text.contains(QStringLiteral("Usage")); }),
             qPrintable(texts.join(QChar('|'))));
}

void TestOdtLayoutBuild::headsOpeningAlike_data()
{
    QTest::addColumn<int>("withHead");   // pages of ten
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("textTop");   // baseline of the text's first line
    QTest::addColumn<bool>("named");       // the one page of "Abstract" opens with that title
    QTest::addColumn<int>("kept");         // heads left in the body

    QTest::newRow("mark before the title of the part") << 10 << 10.0 << 200.0 << true << 0;
    QTest::newRow("title of a part on one page") << 10 << 10.0 << 200.0 << false << 1;
    QTest::newRow("on six pages of ten") << 6 << 10.0 << 200.0 << true << 0;
    QTest::newRow("on five pages of ten") << 5 << 10.0 << 200.0 << true << 5;
    // Titles of slides, each opening with the same word.
    QTest::newRow("larger than the text") << 10 << 14.0 << 200.0 << true << 10;
    QTest::newRow("close over the text") << 10 << 10.0 << 52.0 << true << 10;
}

void TestOdtLayoutBuild::headsOpeningAlike()
{
    QFETCH(int, withHead);
    QFETCH(double, size);
    QFETCH(double, textTop);
    QFETCH(bool, named);
    QFETCH(int, kept);

    // "DRAFT" and the title of the part the page belongs to, which changes
    // every few pages; the text in 11 pt under it.
    const QStringList parts{ QStringLiteral("Contents"), QStringLiteral("Contents"), QStringLiteral("Abstract"),
                             QStringLiteral("Chapter 1. Introduction"), QStringLiteral("Chapter 1. Introduction"),
                             QStringLiteral("Chapter 1. Introduction"), QStringLiteral("Chapter 2. Methods"),
                             QStringLiteral("Chapter 2. Methods"), QStringLiteral("Chapter 3. Results"), QStringLiteral("Chapter 3. Results") };
    std::vector<OdtLayoutPage> pages;
    for (int number = 1; number <= 10; ++number)
    {
        std::vector<OdtLayoutLine> lines;
        if (number <= withHead)
        {
            lines.push_back(makeLine(QStringLiteral("DRAFT ") + parts[number - 1], 72, 40, size, 0, 1));
        }
        if (named && number == 3)
        {
            lines.push_back(makeLine(QStringLiteral("Abstract"), 72, 150, 14, 2, 2));
        }
        append(lines, block({ letters(85), letters(85), letters(30) }, textTop, 1));
        pages.push_back(makePage(lines, number));
    }
    const QStringList texts = paragraphTexts(build(pages));
    QCOMPARE(std::count_if(texts.begin(), texts.end(), [](const QString& text) { return text.contains(QStringLiteral("DRAFT")); }), kept);
}

void TestOdtLayoutBuild::headersNeedEnoughPages()
{
    // A running head on 5 of 10 pages stays in the text; on 6 of 10 it moves.
    for (int withHead : { 5, 6 })
    {
        std::vector<OdtLayoutPage> pages;
        for (int number = 1; number <= 10; ++number)
        {
            std::vector<OdtLayoutLine> lines = block({ letters(85), letters(30) }, 200, 1);
            if (number <= withHead)
            {
                // A baseline that jumps by 6 pt on the other pages would not count.
                lines.insert(lines.begin(), makeLine(QStringLiteral("Journal of Things"), 72, 40, 10, 0, 1));
            }
            pages.push_back(makePage(lines, number));
        }
        const OdtDocument document = build(pages);
        QCOMPARE(document.headerParagraphs.size(), size_t(withHead == 6 ? 1 : 0));
    }
    // One page: nothing is looked for.
    const OdtDocument single = build({ makePage({ makeLine(QStringLiteral("Journal"), 72, 40), makeLine(QStringLiteral("1"), 300, 760) }) });
    QVERIFY(single.headerParagraphs.empty() && single.footerParagraphs.empty());
    QCOMPARE(single.bodyParagraphs.size(), size_t(2));
}

QTEST_APPLESS_MAIN(TestOdtLayoutBuild)
#include "test_odt_layout_build.moc"
