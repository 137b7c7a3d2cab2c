// SPDX-License-Identifier: AGPL-3.0-or-later
// Page marks: fonts and widths, WinAnsi text, placeholders, Bates numbers, page ranges, geometry and operands.
#include "pagemarks_p.h"

#include "../engine/pagefixtures.h"

#include <QtTest/QtTest>

#include <limits>

using pdfplugin::PageMarks;

// The tests call the helpers directly and keep no state between them. Where a test has a slot
// ending in _data, each row of it is one separate run.
class TestPageMarksText : public QObject
{
    Q_OBJECT

private slots:
    void fontNamesAndWidths();
    void winAnsi_data();
    void winAnsi();
    void tokens_data();
    void tokens();
    void bates();
    void pageRange_data();
    void pageRange();
    void noPageChosen();
    void numbers_data();
    void numbers();
    void colorsAndMatrices();
    void geometry_data();
    void geometry();
};

// Widths are sums of table entries in thousandths of the font size. "Page 1" adds up to 3169, and
// 3169 * 12 / 1000 gives 38.028.
void TestPageMarksText::fontNamesAndWidths()
{
    QCOMPARE(PageMarks::getFontBaseName(PageMarks::Font::Helvetica), QByteArray("Helvetica"));
    QCOMPARE(PageMarks::getFontBaseName(PageMarks::Font::TimesBoldItalic), QByteArray("Times-BoldItalic"));
    QCOMPARE(PageMarks::getFontBaseName(PageMarks::Font::CourierBoldOblique), QByteArray("Courier-BoldOblique"));
    // The valid fonts end at 11. A value outside the enumeration, above or below, falls back to
    // Helvetica and must not index past the table.
    QCOMPARE(PageMarks::getFontBaseName(PageMarks::Font(12)), QByteArray("Helvetica"));
    QCOMPARE(PageMarks::getFontBaseName(PageMarks::Font(-1)), QByteArray("Helvetica"));

    // 667 + 556 + 556 + 556 + 278 + 556 thousandths.
    QVERIFY(qFuzzyCompare(PageMarks::getTextWidth(PageMarks::Font::Helvetica, "Page 1", 12), 38.028));
    QCOMPARE(PageMarks::getTextWidth(PageMarks::Font::Helvetica, QByteArray(), 12), 0.0);
    // Fonts 8 to 11 are the Courier family, where each character is 600 wide: 10 * 600 * 10 / 1000
    // = 60.
    for (int font = 8; font <= 11; ++font)
    {
        QCOMPARE(PageMarks::getTextWidth(PageMarks::Font(font), "0123456789", 10), 60.0);
    }
    // Times follows its own table: "i" 278, "W" 944.
    QVERIFY(qFuzzyCompare(PageMarks::getTextWidth(PageMarks::Font::TimesRoman, "iW", 10), 12.22));
    // Control bytes add nothing, but Courier counts every byte.
    QCOMPARE(PageMarks::getTextWidth(PageMarks::Font::Helvetica, "\n", 10), 0.0);
    // One byte of 600 at size 10 gives 6, even though the byte draws nothing.
    QCOMPARE(PageMarks::getTextWidth(PageMarks::Font::Courier, "\n", 10), 6.0);
    // Settled entries: 0x7F bullet width, Euro digit width, unassigned codes 0, no-break space, soft hyphen.
    QCOMPARE(PageMarks::getTextWidth(PageMarks::Font::Helvetica, "\x7F", 1000), 350.0);
    // At size 1000 the result equals the table entry itself.
    QCOMPARE(PageMarks::getTextWidth(PageMarks::Font::Helvetica, "\x80", 1000), 556.0);
    QCOMPARE(PageMarks::getTextWidth(PageMarks::Font::TimesBold, "\x80", 1000), 500.0);
    QCOMPARE(PageMarks::getTextWidth(PageMarks::Font::Helvetica, "\x81\x8D\x8F\x90\x9D", 1000), 0.0);
    // Compared with the blank's width instead of a number, so the rule is tested and not one
    // font's value.
    QCOMPARE(PageMarks::getTextWidth(PageMarks::Font::TimesItalic, "\xA0", 1000), PageMarks::getTextWidth(PageMarks::Font::TimesItalic, " ", 1000));
    QCOMPARE(PageMarks::getTextWidth(PageMarks::Font::HelveticaBold, "\xAD", 1000), PageMarks::getTextWidth(PageMarks::Font::HelveticaBold, "-", 1000));
}

// The expected bytes are in the Windows code page, where one character takes one byte. What it
// cannot hold becomes a question mark, so the text keeps its length in characters.
void TestPageMarksText::winAnsi_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // The accented letter becomes E9, the dash 96 and the Euro sign 80; the last two lie in the
    // range where the code page differs from Latin-1.
    QTest::newRow("latin and cp1252") << QString::fromUtf8("Café – 5 €") << QByteArray("\x43\x61\x66\xE9\x20\x96\x20\x35\x20\x80");
    QTest::newRow("tab") << QStringLiteral("\t") << QByteArray(" ");
    // Unlike the tab, which turns into a blank, these control characters are replaced by question
    // marks.
    QTest::newRow("line feed and delete") << QStringLiteral("a\nb\x7F") << QByteArray("a?b?");
    QTest::newRow("chinese") << QString(QChar(0x4E2D)) << QByteArray("?");
    // The emoji takes two UTF-16 units in a QString. Encoding unit by unit would give two question
    // marks.
    QTest::newRow("emoji is one character") << QString::fromUtf8("x\xF0\x9F\x98\x80y") << QByteArray("x?y");
    QTest::newRow("quotes and dashes") << QString::fromUtf8("„‚“”‘’—…") << QByteArray("\x84\x82\x93\x94\x91\x92\x97\x85");
}

void TestPageMarksText::winAnsi()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(PageMarks::encodeWinAnsi(text), bytes);
}

// All rows share the values passed in tokens(): page 3 of 10, 20 December 2026, and the default
// format M/d/yyyy.
void TestPageMarksText::tokens_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("page of pages") << "Example: Page <<page>> of <<pages>>" << "Example: Page 3 of 10";
    QTest::newRow("upper case with blanks") << "<< PAGE >>/<<Pages>>" << "3/10";
    QTest::newRow("date with format") << "<<date:yyyy-MM-dd>>" << "2026-12-20";
    QTest::newRow("date format with blanks") << "<<date: yyyy-MM-dd >>" << "2026-12-20";
    // A format that holds only blanks counts as no format, so both placeholders use the default.
    QTest::newRow("date default format") << "<<date>>|<<date:   >>" << "12/20/2026|12/20/2026";
    QTest::newRow("file name and bates") << "<<filename>> <<bates>>" << "report.pdf ABC-000042";
    QTest::newRow("argument ignored") << "<<page:xyz>>" << "3";
    // An unknown name, single brackets and a placeholder without an end are ordinary text and come
    // out unchanged.
    QTest::newRow("other name stays") << "<<chapter>> <page> <<page" << "<<chapter>> <page> <<page";
}

void TestPageMarksText::tokens()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(PageMarks::expandTokens(text, 3, 10, QDate(2026, 12, 20), QStringLiteral("M/d/yyyy"), QStringLiteral("report.pdf"), QStringLiteral("ABC-000042")),
             expected);
}

// The digit count is a minimum: 42 is filled up to 000042, while 1234567 keeps its seven digits
// and is not cut to six.
void TestPageMarksText::bates()
{
    QCOMPARE(PageMarks::formatBates("ABC-", 42, 6, QString()), QStringLiteral("ABC-000042"));
    QCOMPARE(PageMarks::formatBates(QString(), 1234567, 6, "/X"), QStringLiteral("1234567/X"));
}

// The text counts pages from 1 and the result from 0, so "1-2, 4, 6-" on seven pages gives 0, 1,
// 3, 5 and 6. Any page outside the document makes the whole result empty and sets the error.
void TestPageMarksText::pageRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<QList<int>>("indices");
    QTest::addColumn<QString>("error");
    const QString missing = QStringLiteral("Page %1 does not exist - the document has %2 pages.");
    QTest::newRow("empty") << "" << 3 << QList<int>{ 0, 1, 2 } << QString();
    QTest::newRow("all in capitals") << "  ALL " << 5 << QList<int>{ 0, 1, 2, 3, 4 } << QString();
    QTest::newRow("odd") << "odd" << 5 << QList<int>{ 0, 2, 4 } << QString();
    QTest::newRow("even") << "Even" << 5 << QList<int>{ 1, 3 } << QString();
    // A valid choice can match no page. The parser reports no error for that; getMarkPageIndices
    // adds the message, as noPageChosen() checks.
    QTest::newRow("even of one page") << "even" << 1 << QList<int>{} << QString();
    QTest::newRow("list") << "1-2, 4, 6-" << 7 << QList<int>{ 0, 1, 3, 5, 6 } << QString();
    QTest::newRow("beyond the end") << "7" << 5 << QList<int>{} << missing.arg(7).arg(5);
    // The message names the first page that is missing, 6, and not the end of the range.
    QTest::newRow("range beyond the end") << "2-8" << 5 << QList<int>{} << missing.arg(6).arg(5);
    QTest::newRow("zero") << "0-2" << 5 << QList<int>{} << missing.arg(0).arg(5);
    QTest::newRow("no pages") << "1-3" << 0 << QList<int>{} << QString();
}

void TestPageMarksText::pageRange()
{
    QFETCH(QString, text);
    QFETCH(int, pageCount);
    QFETCH(QList<int>, indices);
    QFETCH(QString, error);
    // The old text must be gone after a success, so a caller can rely on an empty message meaning
    // no error.
    QString message = QStringLiteral("stale");
    const std::vector<long> result = PageMarks::parsePageRange(text, size_t(pageCount), &message);
    QCOMPARE(QList<int>(result.begin(), result.end()), indices);
    QCOMPARE(message, error);
}

void TestPageMarksText::noPageChosen()
{
    // A malformed range gives the parser's message, a huge one no long unfolding.
    QString message;
    QVERIFY(PageMarks::parsePageRange("1-x", 5, &message).empty());
    QVERIFY(!message.isEmpty());
    // The end of this range does not fit into 32 bits, and with five pages it must be refused
    // without building a list of that length.
    QVERIFY(PageMarks::parsePageRange("1-9999999999", 5, &message).empty());
    QVERIFY(!message.isEmpty());

    const pdf::PDFDocument document = pagefixtures::makeDocument(1);
    // The parser accepts "even" for one page and returns nothing, so this message comes from the
    // function around it.
    QVERIFY(pdfplugin::getMarkPageIndices(&document, "even", &message).empty());
    QCOMPARE(message, QStringLiteral("No page is chosen."));
    const pdf::PDFDocument empty;
    // A document without pages gives the same message, even though page 1 was asked for by number.
    QVERIFY(pdfplugin::getMarkPageIndices(&empty, "1-2", &message).empty());
    QCOMPARE(message, QStringLiteral("No page is chosen."));
}

// Numbers are rounded to four decimals and lose their trailing zeros, but "hundred" shows that
// zeros before the decimal point stay.
void TestPageMarksText::numbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("one") << 1.0 << QByteArray("1");
    QTest::newRow("half") << 0.5 << QByteArray("0.5");
    QTest::newRow("rounded") << 12.345678 << QByteArray("12.3457");
    QTest::newRow("hundred") << 100.0 << QByteArray("100");
    QTest::newRow("negative") << -3.5 << QByteArray("-3.5");
    // Rounding leaves a negative zero here, whose sign must not be written.
    QTest::newRow("negative zero") << -0.00001 << QByteArray("0");
    QTest::newRow("tiny") << 1e-5 << QByteArray("0");
    QTest::newRow("nearly two") << 2.00004 << QByteArray("2");
    // PDF has no notation for infinity or NaN, so both are written as 0 to keep the content stream
    // readable.
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << QByteArray("0");
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << QByteArray("0");
}

void TestPageMarksText::numbers()
{
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    QCOMPARE(pdfplugin::formatMarkNumber(value), text);
}

void TestPageMarksText::colorsAndMatrices()
{
    QCOMPARE(pdfplugin::formatMarkColor(Qt::black), QByteArray("0 0 0 rg\n"));
    QCOMPARE(pdfplugin::formatMarkColor(Qt::red), QByteArray("1 0 0 rg\n"));
    // The colour operator written is the RGB one, so a CMYK colour is converted first; no ink at
    // all gives white.
    QCOMPARE(pdfplugin::formatMarkColor(QColor::fromCmykF(0, 0, 0, 0)), QByteArray("1 1 1 rg\n"));
    QCOMPARE(pdfplugin::formatMarkMatrix(QTransform()), QByteArray("1 0 0 1 0 0"));
    QCOMPARE(pdfplugin::formatMarkMatrix(QTransform(0, 1, -1, 0, 612, 0.25)), QByteArray("0 1 -1 0 612 0.25"));
    // Brackets and backslashes would end or change a PDF string, so each gets a backslash in
    // front.
    QCOMPARE(pdfplugin::formatMarkString("a(b)c\\d"), QByteArray("(a\\(b\\)c\\\\d)"));
}

// The size is that of the page as seen after rotation. The matrix takes points from that upright
// area, with its origin at the lower left, to the page's own coordinates.
void TestPageMarksText::geometry_data()
{
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<QList<double>>("matrix");
    QTest::newRow("plain") << QByteArray() << 612.0 << 792.0 << QList<double>{ 1, 0, 0, 1, 0, 0 };
    // The seen lower left corner (0, 0) goes to (612, 0) and the lower right (792, 0) to (612,
    // 792), so the seen bottom edge is the page's right edge.
    QTest::newRow("rotate 90") << QByteArray("/Rotate 90") << 792.0 << 612.0 << QList<double>{ 0, 1, -1, 0, 612, 0 };
    QTest::newRow("rotate 180") << QByteArray("/Rotate 180") << 612.0 << 792.0 << QList<double>{ -1, 0, 0, -1, 612, 792 };
    QTest::newRow("rotate 270") << QByteArray("/Rotate 270") << 792.0 << 612.0 << QList<double>{ 0, -1, 1, 0, 0, 792 };
    // A negative angle is brought into the range of a full turn: -90 behaves like 270.
    QTest::newRow("rotate -90") << QByteArray("/Rotate -90") << 792.0 << 612.0 << QList<double>{ 0, -1, 1, 0, 0, 792 };
    // A crop box without area is ignored and the media box used in its place.
    QTest::newRow("empty crop box") << QByteArray("/CropBox [0 0 0 0]") << 612.0 << 792.0 << QList<double>{ 1, 0, 0, 1, 0, 0 };
    // The corners may come in any order. Sorted, they run from 100 to 500 and from 200 to 700,
    // which gives 400 by 500 with the origin at (100, 200).
    QTest::newRow("inverted crop box") << QByteArray("/CropBox [500 700 100 200]") << 400.0 << 500.0 << QList<double>{ 1, 0, 0, 1, 100, 200 };
    QTest::newRow("offset media box") << QByteArray("/MediaBox [10 20 622 812]") << 612.0 << 792.0 << QList<double>{ 1, 0, 0, 1, 10, 20 };
}

void TestPageMarksText::geometry()
{
    QFETCH(QByteArray, entries);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(QList<double>, matrix);
    pagefixtures::Fixture fixture;
    fixture.pageCount = 1;
    // The entries go straight into the page dictionary, so the boxes and the rotation are read
    // from a parsed document as with a real file.
    fixture.pageEntries[0] = entries;
    const pdf::PDFDocument document = pagefixtures::readBuffer(pagefixtures::buildFixture(fixture));
    const PageMarks::PageGeometry geometry = PageMarks::getPageGeometry(document.getCatalog()->getPage(0));
    QCOMPARE(geometry.width, width);
    QCOMPARE(geometry.height, height);
    QCOMPARE(QList<double>(geometry.matrix.begin(), geometry.matrix.end()), matrix);
}

// Needs no display, although colours and transforms are used: they are plain value types.
QTEST_GUILESS_MAIN(TestPageMarksText)
#include "test_pagemarks_text.moc"
