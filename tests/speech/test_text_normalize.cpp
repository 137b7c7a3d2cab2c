// SPDX-License-Identifier: AGPL-3.0-or-later
// Text normalisation (typography, dashes, clock times) and the tokens the phonemizer pronounces.
#include "readings.h"
#include "speech/pdftarng2p.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

using pdfviewer::PDFTarnG2P;

namespace
{

// Tokens written as "text" plus {p} for punctuation, {d} for dotted abbreviations and _ for a gap after.
QString describe(const QList<PDFTarnG2P::Token>& tokens)
{
    // The suffixes are added in a fixed order: {p}, {d}, _ and {phonemes}. "U.S.A. is" therefore
    // reads "U.S.A.{d}_|is", and expected strings must keep that order.
    QStringList parts;
    for (const PDFTarnG2P::Token& token : tokens)
    {
        QString part = token.text;
        if (token.isPunctuation)
        {
            part += "{p}";
        }
        if (token.isDotted)
        {
            part += "{d}";
        }
        if (token.spaceAfter)
        {
            part += "_";
        }
        // No expected string here has this suffix, so a token that already carries phonemes makes
        // its row fail.
        if (!token.phonemes.isEmpty())
        {
            part += "{phonemes}";
        }
        parts << part;
    }
    // The bar separates tokens and the underscore shows a gap in the text: "a_|b" had one between
    // its tokens, "I.B.{d}|M" had none.
    return parts.join('|');
}

}   // namespace

// normalize() and tokenize() are tested apart, each on raw text. That is why "3-5" becomes "3 to
// 5" in one table and the tokens 3 and 5 in the other.
class TestTextNormalize : public QObject
{
    Q_OBJECT

private slots:
    void normalize_data();
    void normalize();
    void tokenize_data();
    void tokenize();
    void spokenWords_data();
    void spokenWords();
    void brokenUtf16();
    void longRunsAreBounded();
};

void TestTextNormalize::normalize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalized");

    // Minutes below ten are read with "oh", full hours with "o'clock", and other minutes as a
    // plain number.
    QTest::newRow("clock oh") << "at 9:05 sharp" << "at nine oh five sharp";
    QTest::newRow("clock o'clock") << "10:00" << "ten o'clock";
    QTest::newRow("clock minutes") << "12:30" << "twelve thirty";
    // Out of range as a time, the pair is still read as two numbers. The two rows with a letter or
    // a third digit before the colon part stay untouched.
    QTest::newRow("clock out of range") << "99:99" << "ninety-nine ninety-nine";
    // Both times are recognised although a hyphen touches them, and the hyphen between them is
    // read as a range.
    QTest::newRow("two clock times") << "9:05-10:00" << "nine oh five to ten o'clock";
    QTest::newRow("clock glued to letters") << "a9:05" << "a9:05";
    QTest::newRow("three digit hour") << "123:45" << "123:45";
    // Spaces decide what a hyphen means: with one on both sides it is a dash, inside a word it
    // stays, and with a space only before it, as in "a -b", it stays too. Real em and en dashes
    // next to a word need a space on one side at most.
    QTest::newRow("spaced hyphen") << "yes - no" << "yes — no";
    QTest::newRow("em dash") << "yes—no" << "yes — no";
    QTest::newRow("en dash") << "1990–2000" << "1990 to 2000";
    QTest::newRow("double hyphen spaced") << "yes -- no" << "yes — no";
    QTest::newRow("many spaces") << "yes   -   no" << "yes — no";
    QTest::newRow("dash with space before") << "yes —no" << "yes — no";
    QTest::newRow("dash with space after") << "yes– no" << "yes — no";
    QTest::newRow("hyphen in word") << "well-known" << "well-known";
    QTest::newRow("hyphen between numbers") << "3-5" << "3 to 5";
    QTest::newRow("hyphen after space") << "a -b" << "a -b";
    QTest::newRow("ellipsis character") << "Wait…" << "Wait…";
    QTest::newRow("three full stops") << "Wait..." << "Wait…";
    QTest::newRow("curly apostrophes") << "‘don’t’" << "'don't'";
    QTest::newRow("soft hyphen") << "co\u00ADoperate" << "cooperate";
    QTest::newRow("bullet") << "• item" << ", item";
    QTest::newRow("no-break space") << "a\u00A0b" << "a b";
    QTest::newRow("ligature") << "\uFB01ne" << "fine";
    QTest::newRow("full-width digits") << "\uFF11\uFF12" << "12";
    QTest::newRow("ISO date") << "on 2020-05-19." << "on May nineteenth 2020.";
    // A date must stand alone. With a further "-3" behind it the chain is left as it is, just like
    // a month of 13.
    QTest::newRow("no date in a longer chain") << "2020-05-19-3" << "2020-05-19-3";
    QTest::newRow("month out of range") << "2020-13-01" << "2020-13-01";
    QTest::newRow("range with en dash and spaces") << "pp. 1 – 10" << "pp. 1 to 10";
    // One hyphen between two numbers makes a range, decimals included. The telephone number below
    // has two hyphens and the ISO name starts with a word, so neither gets a "to".
    QTest::newRow("range of decimals") << "1.5-2.5 mm" << "1.5 to 2.5 mm";
    QTest::newRow("telephone number stays") << "555-123-4567" << "555-123-4567";
    QTest::newRow("figures after a word stay") << "ISO-8859-1" << "ISO-8859-1";
    // Spaces on both sides make the sign an operation with a spoken word; directly before a figure
    // it becomes an ASCII hyphen that stays with the number.
    QTest::newRow("minus sign spaced") << QString::fromUtf8("3 \u2212 2") << "3 minus 2";
    QTest::newRow("minus sign before a figure") << QString::fromUtf8("\u22125") << "-5";
    // Scheme and "www" are written as dotted letters, the form that tokenize() marks as {d}. In
    // the next row the last full stop ends the sentence and is not read as "dot".
    QTest::newRow("web address") << "See http://www.ctan.org/ now." << "See H.T.T.P. colon slash slash W.W.W. dot ctan dot org slash now.";
    QTest::newRow("web address without scheme") << "at www.gnu.org/licenses." << "at W.W.W. dot gnu dot org slash licenses.";
    QTest::newRow("e-mail address") << "Write to a.writer@example.edu." << "Write to a dot writer at example dot edu.";
    QTest::newRow("e-mail with a hyphen") << "bug-gnuplot@lists.example.org" << "bug dash gnuplot at lists dot example dot org";
    QTest::newRow("dot leaders") << "Colors. . . . . . . 26" << "Colors 26";
    QTest::newRow("dot leaders unspaced") << "Fonts..........27" << "Fonts 27";
    QTest::newRow("empty") << "" << "";
}

void TestTextNormalize::normalize()
{
    QFETCH(QString, text);
    QFETCH(QString, normalized);
    QCOMPARE(PDFTarnG2P::normalize(text), normalized);
}

void TestTextNormalize::spokenWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("words");
    // One row for each shared reading. The test of tarn-say compares the printed output with the
    // same table, so a changed reading affects both.
    for (const speechtest::Reading& reading : speechtest::readings())
    {
        QTest::newRow(reading.name) << reading.text << reading.words;
    }
}

void TestTextNormalize::spokenWords()
{
    QFETCH(QString, text);
    QFETCH(QString, words);
    const QStringList sentences = PDFTarnG2P::splitSentences(text);
    // front() is undefined on an empty list, so the count comes first. It also demands that no
    // abbreviation in a reading splits its sentence.
    QCOMPARE(sentences.size(), 1);
    QCOMPARE(PDFTarnG2P::spokenWords(sentences.front()), words);
}

void TestTextNormalize::tokenize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tokens");

    QTest::newRow("title drops full stop") << "Dr. Smith" << "doctor_|Smith";
    QTest::newRow("without full stop") << "Dr Smith" << "Dr_|Smith";
    // The abbreviation gives two tokens, and its full stop stays as punctuation because a capital
    // follows. Before a small letter, as in the next row, the stop is dropped.
    QTest::newRow("sentence end kept") << "etc. The" << "et_|cetera|.{p}_|The";
    QTest::newRow("lower case after") << "etc. and" << "et_|cetera_|and";
    QTest::newRow("number after") << "Jan. 5" << "January_|5";
    // A title loses its full stop although a capital follows, since a name is expected there. "vs.
    // Bob" below is no title and keeps it.
    QTest::newRow("captain") << "Capt. Jones" << "captain_|Jones";
    QTest::newRow("mister") << "Mr. Smith" << "mister_|Smith";
    QTest::newRow("etc at the end") << "etc." << "et_|cetera";
    QTest::newRow("versus before a name") << "vs. Bob" << "versus|.{p}_|Bob";
    QTest::newRow("street without stop") << "St Louis" << "St_|Louis";
    QTest::newRow("lower-case key") << "see pg. 4" << "see_|page_|4";
    // The lookup depends on case: "DR" is not expanded as "Dr" is, and its full stop becomes a
    // token of its own.
    QTest::newRow("case matters") << "DR. Who" << "DR|.{p}_|Who";
    QTest::newRow("township") << "Twp road" << "township_|road";
    QTest::newRow("borough capitals") << "BORO." << "borough|.{p}";
    QTest::newRow("dotted") << "U.S.A. is" << "U.S.A.{d}_|is";
    // Only letters followed by a full stop belong to the dotted token, so the last M stands alone.
    QTest::newRow("dotted short") << "I.B.M" << "I.B.{d}|M";
    QTest::newRow("e.g.") << "e.g. this" << "for_|example_|this";
    QTest::newRow("money") << "$1,000.50" << "$1,000.50";
    QTest::newRow("plural year") << "1990s" << "1990s";
    QTest::newRow("ordinal") << "21st" << "21st";
    QTest::newRow("possessive number") << "1's" << "1's";
    QTest::newRow("dotted groups") << "3.14.15" << "3.14.15";
    QTest::newRow("comma after a year") << "1990, then" << "1990|,{p}_|then";
    QTest::newRow("digit glued to letters") << "5kg" << "kg";
    QTest::newRow("10am") << "10am" << "1_|am";
    QTest::newRow("non-ASCII letter") << "café" << "caf_";
    QTest::newRow("hyphenated") << "a-b" << "a_|b";
    QTest::newRow("well-known") << "well-known" << "well_|known";
    QTest::newRow("hyphen after a figure is no minus") << "3-5" << "3_|5";
    QTest::newRow("apostrophes") << "don't students'" << "don't_|students'";
    // Parentheses become curly double quotes, opening and closing, while straight quotes in the
    // next row stay straight.
    QTest::newRow("parentheses") << "(so)" << "“{p}|so|”{p}";
    QTest::newRow("straight quotes") << "\"so\"" << "\"{p}|so|\"{p}";
    QTest::newRow("symbols") << "5% & more" << "5|%_|&_|more";
    QTest::newRow("punctuation") << "Hello, world." << "Hello|,{p}_|world|.{p}";
    // The literal is split because a \x escape takes every hex digit that follows: "\x01b" would
    // be the single character 0x1B. The control character itself counts as a gap.
    QTest::newRow("control characters") << QString("a\x01" "b") << "a_|b";
    QTest::newRow("nothing") << "-- / []" << "";
}

void TestTextNormalize::tokenize()
{
    QFETCH(QString, text);
    QFETCH(QString, tokens);
    QCOMPARE(describe(PDFTarnG2P::tokenize(text)), tokens);
}

// Lone surrogates are read as a character of no token; the rest of the text keeps its tokens.
void TestTextNormalize::brokenUtf16()
{
    // The text has a high surrogate without its partner in the middle and a low one at the very
    // end, so both kinds and the end of the string are covered.
    const QString text = QStringLiteral("one") + QChar(0xD800) + QStringLiteral(" two ") + QChar(0xDFFF);
    const QString normalized = PDFTarnG2P::normalize(text);
    QCOMPARE(normalized, QStringLiteral("one") + QChar(QChar::ReplacementCharacter) + QStringLiteral(" two ") +
                             QChar(QChar::ReplacementCharacter));
    // The replacement character gives no token but counts as a gap, which is why both words carry
    // an underscore.
    QCOMPARE(describe(PDFTarnG2P::tokenize(normalized)), QStringLiteral("one_|two_"));
}

// Long runs of white space, dashes and clock times cost time in proportion to their length.
void TestTextNormalize::longRunsAreBounded()
{
    QElapsedTimer timer;
    timer.start();

    // There is no dash after the run, the costly case for a search that starts anew at each space:
    // 400000 spaces would take some 80 billion steps. The spaces must also come back unchanged.
    const QString spaces = QStringLiteral("a") + QString(400000, u' ') + QStringLiteral("b");
    QCOMPARE(PDFTarnG2P::normalize(spaces), spaces);

    // The whole run counts as a single dash, not as 100000 double hyphens.
    const QString dashes = QStringLiteral("a ") + QString(200000, u'-') + QStringLiteral(" b");
    QCOMPARE(PDFTarnG2P::normalize(dashes), QStringLiteral("a — b"));

    QString times;
    for (int i = 0; i < 40000; ++i)
    {
        times += "1:00 ";
    }
    const QString readTimes = PDFTarnG2P::normalize(times);
    QCOMPARE(readTimes.count(QStringLiteral("one o'clock")), 40000);

    // The digits form one token of 300000 characters and the letter a second one. A token has no
    // upper length here.
    QCOMPARE(PDFTarnG2P::tokenize(QString(300000, u'7') + QStringLiteral("x")).size(), 2);
    QCOMPARE(PDFTarnG2P::tokenize(QString(300000, u'w')).size(), 1);

    // The limit is wide for slow machines and covers all steps together. It is checked only at the
    // end, so a slow step is reported after it has finished, not cut short.
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
}

QTEST_GUILESS_MAIN(TestTextNormalize)
#include "test_text_normalize.moc"
