// SPDX-License-Identifier: AGPL-3.0-or-later
// Whole sentences turned into the phoneme string the voice model reads, over a tiny lexicon.
#include "speech/pdftarng2p.h"
#include "speechfixture.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

using pdfviewer::PDFTarnG2P;
using namespace speechtest;

// Checks the whole way from text to the phoneme string, with stress marks, spacing and
// punctuation. initTestCase() loads a small lexicon into the shared m_g2p, which most tests use,
// while two build a converter of their own to see a missing letter and an empty lexicon.
// sentences() passes no list for guessed words, and guessedWords() passes one and checks what
// lands in it. The last test bounds the time for long input.
class TestPhonemizer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sentences_data();
    void sentences();
    void guessedWords_data();
    void guessedWords();
    void dottedLetterWithoutEntry();
    void brokenText();
    void longTextIsBounded();

private:
    VoiceFolder m_folder;
    PDFTarnG2P m_g2p;
};

void TestPhonemizer::initTestCase()
{
    QVERIFY(loadStandard(m_g2p, m_folder));
}

void TestPhonemizer::sentences_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("phonemes");

    QTest::newRow("empty") << "" << "";
    QTest::newRow("white space") << " \t\n " << "";
    QTest::newRow("punctuation attached") << "Hello, world." << "həlˈO, wˈɜɹld.";
    QTest::newRow("no gap after comma") << "Hello,world" << "həlˈO, wˈɜɹld";
    // Capitals carry a stress hint: "RADAR" raises the secondary mark ˌ of the lexicon sound to
    // the primary ˈ. The capitalised and lower-case rows keep ˌ.
    QTest::newRow("all capitals hint") << "RADAR" << "ɹˈAdɑɹ";
    QTest::newRow("capitalised hint") << "Radar" << "ɹˌAdɑɹ";
    QTest::newRow("lower-case no hint") << "radar" << "ɹˌAdɑɹ";
    // This word has no stress in the lexicon. One capital adds a secondary mark, all capitals add
    // a primary one, and lower case leaves it bare.
    QTest::newRow("capitalised stressless") << "Kit" << "kˌɪt";
    QTest::newRow("all capitals stressless") << "KIT" << "kˈɪt";
    QTest::newRow("lower stressless") << "kit" << "kɪt";
    QTest::newRow("NASA") << "NASA" << "nˈæsə";
    QTest::newRow("Paris") << "Paris" << "pˈɛɹɪs";
    QTest::newRow("I") << "I" << "ˌI";
    // The sound of "to" depends on what follows: tʊ before a vowel, tə before a consonant, and the
    // full tˈu before a pause or at the end. A comma cuts off the view of the next word, so "to,
    // eat" reads like the end.
    QTest::newRow("to before vowel") << "to eat" << "tʊ ˈit";
    QTest::newRow("to before consonant") << "to go" << "tə ɡˈO";
    QTest::newRow("to at the end") << "go to." << "ɡˈO tˈu.";
    QTest::newRow("to before a pause") << "to, eat" << "tˈu, ˈit";
    QTest::newRow("TO before vowel") << "TO eat" << "tʊ ˈit";
    QTest::newRow("the before vowel") << "the apple" << "ði ˈæpəl";
    QTest::newRow("the before consonant") << "the cat" << "ðə kˈæt";
    QTest::newRow("THE before vowel") << "THE apple" << "ði ˈæpəl";
    QTest::newRow("am before a word") << "I am here" << "ˌI ɐm hˈɪɹ";
    QTest::newRow("am at the end") << "I am." << "ˌI ˈæm.";
    QTest::newRow("AM before a word") << "I AM here" << "ˌI ˈæm hˈɪɹ";
    QTest::newRow("flap becomes T") << "waiting" << "wˈATɪŋ";
    QTest::newRow("flap in past") << "waited" << "wˈATᵻd";
    // One spelling with two sounds: with no word after it "read" is ɹˈid, before another word it
    // takes the default ɹˈɛd.
    QTest::newRow("none pronunciation at the end") << "read." << "ɹˈid.";
    QTest::newRow("default pronunciation before a word") << "read eat" << "ɹˈɛd ˈit";
    QTest::newRow("ellipsis is a pause") << "to … eat" << "tˈu … ˈit";
    QTest::newRow("dash is a pause") << "to — eat" << "tˈu — ˈit";
    // A hyphen with spaces around it is a pause and comes out as a dash. Quotes, in the rows
    // below, let "to" see the vowel of the next word.
    QTest::newRow("spaced hyphen is a pause") << "to - eat" << "tˈu — ˈit";
    QTest::newRow("curly quote is no pause") << "to “eat”" << "tʊ “ ˈit”";
    QTest::newRow("straight quote is no pause") << "to \"eat\"" << "tʊ \" ˈit\"";
    QTest::newRow("parentheses") << "(cat)" << "“ kˈæt”";
    QTest::newRow("title") << "Dr. Smith" << "dˈɑktəɹ smˈɪθ";
    QTest::newRow("dotted") << "U.S. cat" << "jˌuˈɛs kˈæt";
    QTest::newRow("other dotted letters are spelled") << "g.e." << "ʤˌiˈi";
    QTest::newRow("money") << "$5" << "fˈIv dˈɑləɹz";
    QTest::newRow("clock") << "10:00" << "tˈɛn əklˈɑk";
    QTest::newRow("plural year") << "1990s" << "nˌInˈtin nˈIntiz";
    // A refused number gives no sound and leaves no stray space in front of the next word.
    QTest::newRow("16 digits silent") << "1234567890123456 cats" << "kˈæts";
    QTest::newRow("symbol word") << "5%" << "fˈIv pəɹsˈɛnt";
    QTest::newRow("compound") << "firehouse" << "fˈIəɹhˌWs";
    // A control character parts words as a space does. The one before the full stop therefore
    // leaves a gap in the result: "wˈɜɹld .".
    QTest::newRow("control characters") << QString("Hello\x01world\x1b.") << "həlˈO wˈɜɹld .";
    // Put together from parts because a C string literal would end at the NUL.
    QTest::newRow("NUL character") << QString("Hello") + QChar(0) + QString("world") << "həlˈO wˈɜɹld";
    QTest::newRow("non-Latin script skipped") << QString::fromUtf8("cat Привет dog") << "kˈæt dˈɔɡ";
}

void TestPhonemizer::sentences()
{
    QFETCH(QString, text);
    QFETCH(QString, phonemes);

    const QString result = m_g2p.phonemize(text, nullptr);
    QCOMPARE(result, phonemes);
    // U+027E, the flap, and U+0294, the glottal stop, must not reach the result of any sentence;
    // the flap is written as T, as in "wˈATɪŋ".
    QVERIFY(!result.contains(QChar(0x027E)));
    QVERIFY(!result.contains(QChar(0x0294)));
}

void TestPhonemizer::guessedWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("guessed");
    QTest::addColumn<QString>("phonemes");

    // The list is filled from the last word to the first: qux, zzq, Blorf. Known words such as
    // "cat" are not in it.
    QTest::newRow("from the end") << "Blorf zzq cat qux." << QStringList{ "qux", "zzq", "Blorf" }
                                  << "bˌiˌɛlˌOˌɑɹˈɛf zˌizˌikjˈu kˈæt kjˌujˌuˈɛks.";
    QTest::newRow("every occurrence") << "zzq and zzq" << QStringList{ "zzq", "zzq" } << "zˌizˌikjˈu ˈænd zˌizˌikjˈu";
    // The word is built from the sounds of its parts, but it still counts as guessed because it
    // has no entry of its own.
    QTest::newRow("compound is a guess") << "firehouse" << QStringList{ "firehouse" } << "fˈIəɹhˌWs";
    QTest::newRow("spelled special spelling") << "tHe cat" << QStringList{ "tHe" } << "tˌiˌAʧˈi kˈæt";
    QTest::newRow("unreadable number not reported") << "1234567890123456" << QStringList{} << "";
    QTest::newRow("known words") << "The cat." << QStringList{} << "ðə kˈæt.";
    // Letters spelled out for an all-capitals word are the expected reading, so nothing is
    // reported, unlike the lower-case zzq.
    QTest::newRow("spelled capitals are not guesses") << "XYZ" << QStringList{} << "ˌɛkswˌIzˈi";
}

void TestPhonemizer::guessedWords()
{
    QFETCH(QString, text);
    QFETCH(QStringList, guessed);
    QFETCH(QString, phonemes);

    QList<QString> list;
    QCOMPARE(m_g2p.phonemize(text, &list), phonemes);
    QCOMPARE(QStringList(list), guessed);
}

// A dotted abbreviation with a letter that the lexicon cannot spell stays silent and is not reported.
void TestPhonemizer::dottedLetterWithoutEntry()
{
    // The shared m_g2p knows how to spell Q, so this test writes a lexicon without it and loads a
    // second converter. The A still has an entry, and yet the whole abbreviation must stay silent
    // instead of being half spelled.
    QJsonObject gold = goldEntries();
    gold.remove("Q");
    VoiceFolder folder;
    QVERIFY(folder.write(gold));
    PDFTarnG2P g2p;
    QString error;
    QVERIFY(g2p.load(folder.path(), &error));

    QList<QString> guessed;
    QCOMPARE(g2p.phonemize("Q.A. cat", &guessed), QStringLiteral("kˈæt"));
    QVERIFY(guessed.isEmpty());
}

// Broken UTF-16 from a document is read around: the words next to a lone surrogate keep their sound.
void TestPhonemizer::brokenText()
{
    QCOMPARE(m_g2p.phonemize(QStringLiteral("Hello") + QChar(0xD800) + QStringLiteral(" world."), nullptr), QStringLiteral("həlˈO wˈɜɹld."));
    // A low surrogate with nothing before it and a high one with nothing after it: both ends of
    // the text are places where a look at the neighbour could leave the string.
    QCOMPARE(m_g2p.phonemize(QChar(0xDC00) + QStringLiteral("cat") + QChar(0xDBFF), nullptr), QStringLiteral("kˈæt"));

    // Nothing loaded: words are not found, nothing is spelled, nothing crashes.
    PDFTarnG2P empty;
    QList<QString> guessed;
    // The punctuation stays and "I" has its sound without a lexicon. The number is silent and is
    // not reported as a guess.
    QCOMPARE(empty.phonemize("Hello, world. I am to read 1990s.", &guessed), QStringLiteral(", . ˌI ."));
    QCOMPARE(QStringList(guessed), (QStringList{ "read", "to", "am", "world", "Hello" }));
}

void TestPhonemizer::longTextIsBounded()
{
    QElapsedTimer timer;
    timer.start();

    QString text;
    for (int i = 0; i < 20000; ++i)
    {
        text += "the cat, ";
    }
    const QString phonemes = m_g2p.phonemize(text, nullptr);
    QCOMPARE(phonemes.count(QStringLiteral("kˈæt")), 20000);

    const QString longWord = m_g2p.phonemize(QString(200000, u'q'), nullptr);
    // A run of q is spelled letter by letter, with four UTF-16 units for each: k, j, a stress mark
    // and u. The exact size shows that no letter was dropped or cut off.
    QCOMPARE(longWord.size(), 200000 * 4);   // "kjˌu" per letter

    // A long run of spaces shrinks to one gap; scanning it again from each position would take
    // quadratic time.
    const QString spaces = m_g2p.phonemize(QStringLiteral("cat") + QString(300000, u' ') + QStringLiteral("dog"), nullptr);
    QCOMPARE(spaces, QStringLiteral("kˈæt dˈɔɡ"));

    QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
}

QTEST_GUILESS_MAIN(TestPhonemizer)
#include "test_phonemizer.moc"
