// SPDX-License-Identifier: AGPL-3.0-or-later
// Pronunciation of single words: function words in context, case folding, stems, compounds and spelling.
#include "speech/pdftarng2p.h"
#include "speechfixture.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

#include <optional>

using pdfviewer::PDFTarnG2P;
using namespace speechtest;

// Checks how PDFTarnG2P turns single words into phoneme strings, from the suffix rules up to
// dictionary lookup, compounds and spelling letter by letter. initTestCase loads the standard test
// lexicon into m_g2p once, and the table-driven tests then query that shared object. Each function
// ending in _data fills the table whose rows Qt Test passes, one at a time, to the function of the
// same name without the ending. Optional results go through text(), so that a missing
// pronunciation can stand in a table as an ordinary string. Only specialCasesWithoutTheirEntries
// builds a lexicon of its own, because it needs one with entries taken out.
Q_DECLARE_METATYPE(std::optional<double>)

namespace
{

// Differs from the empty string on purpose: an empty result and no result at all are separate
// outcomes in these tables.
const QString noPronunciation = QStringLiteral("<none>");

QString text(const std::optional<QString>& pronunciation)
{
    // Comparing plain strings also lets a failed QCOMPARE print both pronunciations.
    return pronunciation.value_or(noPronunciation);
}

// -1: undetermined next sound, 0: a consonant follows, 1: a vowel follows.
PDFTarnG2P::Context context(int nextVowel)
{
    // For -1 the member is left as the default constructor made it, which stands for an
    // undetermined next sound.
    PDFTarnG2P::Context result;
    if (nextVowel >= 0)
    {
        result.nextVowel = nextVowel == 1;
    }
    return result;
}

}   // namespace

class TestWordPronunciation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void suffixS_data();
    void suffixS();
    void suffixEd_data();
    void suffixEd();
    void suffixIng_data();
    void suffixIng();
    void specialCases_data();
    void specialCases();
    void specialCasesWithoutTheirEntries();
    void getWord_data();
    void getWord();
    void isKnown_data();
    void isKnown();
    void getUnknownWord_data();
    void getUnknownWord();
    void getNNP_data();
    void getNNP();
    void lookupWords_data();
    void lookupWords();
    void ratings();
    void longWordsAreBounded();

private:
    // Declared before m_g2p and so destroyed after it; the folder outlives the object loaded from
    // it.
    VoiceFolder m_folder;
    PDFTarnG2P m_g2p;
};

void TestWordPronunciation::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so none of them runs against an
    // unloaded lexicon.
    QVERIFY(loadStandard(m_g2p, m_folder));
}

void TestWordPronunciation::suffixS_data()
{
    QTest::addColumn<QString>("stem");
    QTest::addColumn<QString>("result");

    // Three groups follow: p, t, k, f and θ take "s"; the hissing sounds s, z, ʃ, ʒ, ʧ and ʤ take
    // "ᵻz"; other endings, vowels included, take "z".
    QTest::newRow("p") << "stˈɑp" << "stˈɑps";
    QTest::newRow("t") << "kˈæt" << "kˈæts";
    QTest::newRow("k") << "wˈɔk" << "wˈɔks";
    QTest::newRow("f") << "lˈif" << "lˈifs";
    QTest::newRow("θ") << "mˈɑθ" << "mˈɑθs";
    QTest::newRow("s") << "bˈʌs" << "bˈʌsᵻz";
    QTest::newRow("z") << "bˈʌz" << "bˈʌzᵻz";
    QTest::newRow("ʃ") << "fˈɪʃ" << "fˈɪʃᵻz";
    QTest::newRow("ʒ") << "ɡəɹˈɑʒ" << "ɡəɹˈɑʒᵻz";
    QTest::newRow("ʧ") << "ʧˈɜɹʧ" << "ʧˈɜɹʧᵻz";
    QTest::newRow("ʤ") << "ʤˈʌʤ" << "ʤˈʌʤᵻz";
    QTest::newRow("ɡ") << "dˈɔɡ" << "dˈɔɡz";
    QTest::newRow("vowel") << "kˈæɹi" << "kˈæɹiz";
    // The stem ends in the ordinary letter g, a different character from the phonetic ɡ of the "ɡ"
    // row. Both must give "z".
    QTest::newRow("Latin g is voiced") << "dɔg" << "dɔgz";
    // An empty stem stays empty and does not turn into a bare "z".
    QTest::newRow("empty") << "" << "";
}

void TestWordPronunciation::suffixS()
{
    QFETCH(QString, stem);
    QFETCH(QString, result);
    QCOMPARE(PDFTarnG2P::suffixS(stem), result);
}

void TestWordPronunciation::suffixEd_data()
{
    QTest::addColumn<QString>("stem");
    QTest::addColumn<QString>("result");

    // Voiceless endings other than t take "t", d takes "ᵻd", and the remaining endings take "d".
    // The rows for t come last because its result depends on what stands before it.
    QTest::newRow("p") << "stˈɑp" << "stˈɑpt";
    QTest::newRow("k") << "wˈɔk" << "wˈɔkt";
    QTest::newRow("f") << "lˈæf" << "lˈæft";
    QTest::newRow("θ") << "bɹˈiθ" << "bɹˈiθt";
    QTest::newRow("ʃ") << "wˈɑʃ" << "wˈɑʃt";
    QTest::newRow("s") << "mˈɪs" << "mˈɪst";
    QTest::newRow("ʧ") << "wˈɑʧ" << "wˈɑʧt";
    QTest::newRow("d") << "nˈid" << "nˈidᵻd";
    QTest::newRow("vowel") << "plˈA" << "plˈAd";
    QTest::newRow("z") << "bˈʌz" << "bˈʌzd";
    // A t with nothing before it takes "ɪd", with a different vowel from the "ᵻd" of the longer
    // stems below.
    QTest::newRow("t alone") << "t" << "tɪd";
    // Between a flap vowel and the ending, t becomes ɾ: "wˈAt" loses its t and gains "ɾᵻd". The
    // next row shows that ɹ before the t has the same effect.
    QTest::newRow("t after flap vowel") << "wˈAt" << "wˈAɾᵻd";
    QTest::newRow("t after ɹ") << "stˈɑɹt" << "stˈɑɹɾᵻd";
    QTest::newRow("t after consonant") << "lˈɪft" << "lˈɪftᵻd";
    // The stress mark counts as a preceding symbol, so the stem is no longer a lone t and takes
    // "ᵻd", but it does not cause a flap.
    QTest::newRow("t after stress mark") << "ˈt" << "ˈtᵻd";
    QTest::newRow("empty") << "" << "";
}

void TestWordPronunciation::suffixEd()
{
    QFETCH(QString, stem);
    QFETCH(QString, result);
    QCOMPARE(PDFTarnG2P::suffixEd(stem), result);
}

void TestWordPronunciation::suffixIng_data()
{
    QTest::addColumn<QString>("stem");
    QTest::addColumn<QString>("result");

    // The flap rule of suffixEd applies here too, while the ending itself is "ɪŋ" after every kind
    // of stem in this table.
    QTest::newRow("t after flap vowel") << "wˈAt" << "wˈAɾɪŋ";
    QTest::newRow("t after consonant") << "lˈɪft" << "lˈɪftɪŋ";
    QTest::newRow("t alone") << "t" << "tɪŋ";
    QTest::newRow("vowel") << "ɡˈO" << "ɡˈOɪŋ";
    QTest::newRow("consonant") << "wˈɔk" << "wˈɔkɪŋ";
    QTest::newRow("empty") << "" << "";
}

void TestWordPronunciation::suffixIng()
{
    QFETCH(QString, stem);
    QFETCH(QString, result);
    QCOMPARE(PDFTarnG2P::suffixIng(stem), result);
}

void TestWordPronunciation::specialCases_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("nextVowel");
    QTest::addColumn<QString>("result");

    QTest::newRow("a") << "a" << 1 << "ɐ";
    QTest::newRow("A") << "A" << -1 << "ɐ";
    // "am" is weak only when a following sound is known. The capitalised forms below keep the
    // strong "ˈæm" even before another word.
    QTest::newRow("am at the end") << "am" << -1 << "ˈæm";
    QTest::newRow("am before vowel") << "am" << 1 << "ɐm";
    QTest::newRow("am before consonant") << "am" << 0 << "ɐm";
    QTest::newRow("Am before vowel") << "Am" << 1 << "ˈæm";
    QTest::newRow("AM before consonant") << "AM" << 0 << "ˈæm";
    QTest::newRow("an") << "an" << 0 << "ɐn";
    QTest::newRow("AN") << "AN" << -1 << "ɐn";
    QTest::newRow("I") << "I" << 0 << "ˌI";
    // "to" has three forms: "tʊ" before a vowel, "tə" before a consonant and "tˈu" when the next
    // sound is undetermined. Capitals make no difference here.
    QTest::newRow("to before vowel") << "to" << 1 << "tʊ";
    QTest::newRow("to before consonant") << "to" << 0 << "tə";
    QTest::newRow("to at the end") << "to" << -1 << "tˈu";
    QTest::newRow("TO before vowel") << "TO" << 1 << "tʊ";
    QTest::newRow("To at the end") << "To" << -1 << "tˈu";
    QTest::newRow("in") << "in" << -1 << "ˈɪn";
    QTest::newRow("IN") << "IN" << 1 << "ˈɪn";
    QTest::newRow("the before vowel") << "the" << 1 << "ði";
    QTest::newRow("the before consonant") << "the" << 0 << "ðə";
    // Unlike "to", "the" has no form of its own for an undetermined next sound; it reads as before
    // a consonant.
    QTest::newRow("the at the end") << "the" << -1 << "ðə";
    QTest::newRow("THE before vowel") << "THE" << 1 << "ði";
    // Mixed case is neither matched as a special word nor folded to lower case, so the lookup ends
    // without a pronunciation.
    QTest::newRow("tHe is no special case") << "tHe" << 1 << noPronunciation;
    QTest::newRow("percent") << "%" << -1 << "pəɹsˈɛnt";
    QTest::newRow("ampersand") << "&" << 0 << "ˈænd";
    // Here the symbol's name is spelled out: P, L, U, S gives pˌi, ˌɛl, jˌu, ˈɛs. "%" and "&"
    // above are read as words instead.
    QTest::newRow("plus spelled") << "+" << 0 << "pˌiˌɛljˌuˈɛs";
    QTest::newRow("at spelled") << "@" << 0 << "ˌAtˈi";
}

void TestWordPronunciation::specialCases()
{
    QFETCH(QString, word);
    QFETCH(int, nextVowel);
    QFETCH(QString, result);
    QCOMPARE(text(m_g2p.getWord(word, std::nullopt, context(nextVowel))), result);
}

// A lexicon without "am" and "to" reads them by the ordinary rules instead of failing.
void TestWordPronunciation::specialCasesWithoutTheirEntries()
{
    // Only this local object loses the two entries; the lexicon behind m_g2p keeps them.
    QJsonObject gold = goldEntries();
    gold.remove("am");
    gold.remove("to");
    VoiceFolder folder;
    QVERIFY(folder.write(gold));
    PDFTarnG2P g2p;
    QString error;
    QVERIFY(g2p.load(folder.path(), &error));

    // These three forms come from the lexicon entry: "am" with no known next sound, "AM" in any
    // position, and "to" with no known next sound. Without the entry getSpecialCase returns
    // nothing, which lets the caller go on to other rules.
    QCOMPARE(text(g2p.getSpecialCase("am", std::nullopt, context(-1))), noPronunciation);
    QCOMPARE(text(g2p.getSpecialCase("AM", std::nullopt, context(1))), noPronunciation);
    QCOMPARE(text(g2p.getSpecialCase("to", std::nullopt, context(-1))), noPronunciation);
    // The weak forms do not depend on the entries, so they survive the removal.
    QCOMPARE(text(g2p.getSpecialCase("am", std::nullopt, context(1))), QStringLiteral("ɐm"));
    QCOMPARE(text(g2p.getSpecialCase("to", std::nullopt, context(0))), QStringLiteral("tə"));
    // With no entry left the word is spelled: A gives "ˌA" and M gives "ˈɛm".
    QCOMPARE(text(g2p.getWord("AM", 2.0, context(-1))), QStringLiteral("ˌAˈɛm"));
    // The full stop leaves the next sound undetermined, so the sentence takes the path whose entry
    // is missing and "am" is spelled. The next line does the same with "to", read as T and O.
    QCOMPARE(g2p.phonemize("I am.", nullptr), QStringLiteral("ˌI ˌAˈɛm."));
    QCOMPARE(g2p.phonemize("go to.", nullptr), QStringLiteral("ɡˈO tˌiˈO."));
}

void TestWordPronunciation::getWord_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<std::optional<double>>("stress");
    QTest::addColumn<int>("nextVowel");
    QTest::addColumn<QString>("result");

    // A typed empty optional, because the column holds std::optional<double> and std::nullopt has
    // another type. In this table words wholly in capitals get 2.0, other words with a capital get
    // 0.5, and lower-case words get none.
    const std::optional<double> none;
    QTest::newRow("plain") << "cat" << none << 0 << "kˈæt";
    QTest::newRow("plural t") << "cats" << none << 0 << "kˈæts";
    QTest::newRow("plural ɡ") << "dogs" << none << 0 << "dˈɔɡz";
    QTest::newRow("plural es") << "buses" << none << 0 << "bˈʌsᵻz";
    // The ending "ies" is undone to "y" before the lookup: "carry" is kˈæɹi, and suffixS adds z.
    QTest::newRow("plural ies") << "carries" << none << 0 << "kˈæɹiz";
    QTest::newRow("third person") << "walks" << none << 0 << "wˈɔks";
    QTest::newRow("past t") << "walked" << none << 0 << "wˈɔkt";
    QTest::newRow("past ᵻd") << "needed" << none << 0 << "nˈidᵻd";
    QTest::newRow("past flapped") << "waited" << none << 0 << "wˈAɾᵻd";
    QTest::newRow("past ied") << "studied" << none << 0 << "stˈʌdid";
    // A doubled consonant is undone for "ing" but not for "ed", so this word has no pronunciation
    // while "stopping" in the next row finds "stop".
    QTest::newRow("past doubled not derived") << "stopped" << none << 0 << noPronunciation;
    QTest::newRow("ing doubled consonant") << "stopping" << none << 0 << "stˈɑpɪŋ";
    QTest::newRow("ing flapped") << "waiting" << none << 0 << "wˈAɾɪŋ";
    QTest::newRow("ing plain") << "walking" << none << 0 << "wˈɔkɪŋ";
    // The stem "kit" has no stress mark, as the row "lower stressless" shows. The derived form
    // gains a secondary one although no stress was passed in, and its t becomes a flap.
    QTest::newRow("ing gets secondary stress") << "kiting" << none << 0 << "kˌɪɾɪŋ";
    QTest::newRow("lone apostrophe") << "cat'" << none << 0 << "kˈæt";
    QTest::newRow("plural possessive") << "students'" << none << 0 << "stˈudᵊnts";
    QTest::newRow("capitalised key") << "Paris" << std::optional<double>(0.5) << 0 << "pˈɛɹɪs";
    QTest::newRow("all capitals of capitalised key") << "PARIS" << std::optional<double>(2.0) << 0 << "pˈɛɹɪs";
    QTest::newRow("all capitals folded") << "NASA" << std::optional<double>(2.0) << 0 << "nˈæsə";
    // A stress of 2.0 raises the secondary mark of the entry to a primary one, whereas 0.5 in the
    // next row leaves it alone.
    QTest::newRow("all capitals promoted") << "RADAR" << std::optional<double>(2.0) << 0 << "ɹˈAdɑɹ";
    QTest::newRow("capitalised keeps secondary") << "Radar" << std::optional<double>(0.5) << 0 << "ɹˌAdɑɹ";
    // On an entry without any mark, 2.0 adds a primary stress and 0.5 a secondary one; no stress
    // value leaves "kɪt" bare.
    QTest::newRow("all capitals stressless") << "KIT" << std::optional<double>(2.0) << 0 << "kˈɪt";
    QTest::newRow("capitalised stressless") << "Kit" << std::optional<double>(0.5) << 0 << "kˌɪt";
    QTest::newRow("lower stressless") << "kit" << none << 0 << "kɪt";
    QTest::newRow("all capitals plural") << "CATS" << std::optional<double>(2.0) << 0 << "kˈæts";
    // Capitals without an entry are spelled by getWord itself. A lower-case unknown word such as
    // "zebra" is not; it returns nothing.
    QTest::newRow("all capitals spelled") << "XYZ" << std::optional<double>(2.0) << 0 << "ˌɛkswˌIzˈi";
    QTest::newRow("capitalised folded") << "Hello" << std::optional<double>(0.5) << 0 << "həlˈO";
    QTest::newRow("inner capital unknown") << "McDonald" << std::optional<double>(0.5) << 0 << noPronunciation;
    QTest::newRow("inner capital not folded") << "hEllo" << std::optional<double>(0.5) << 0 << noPronunciation;
    // With no next sound known the entry's None pronunciation is chosen; with a following word its
    // default one is.
    QTest::newRow("none pronunciation at the end") << "read" << none << -1 << "ɹˈid";
    QTest::newRow("default pronunciation before a word") << "read" << none << 1 << "ɹˈɛd";
    QTest::newRow("null None") << "lead" << none << -1 << "lˈid";
    QTest::newRow("built-in") << "mayday" << none << 0 << "mˈAdˌA";
    QTest::newRow("built-in capitalised") << "Mayday" << std::optional<double>(0.5) << 0 << "mˈAdˌA";
    QTest::newRow("silver") << "house" << none << 0 << "hˈWs";
    QTest::newRow("unknown") << "zebra" << none << 0 << noPronunciation;
}

void TestWordPronunciation::getWord()
{
    QFETCH(QString, word);
    QFETCH(std::optional<double>, stress);
    QFETCH(int, nextVowel);
    QFETCH(QString, result);
    QCOMPARE(text(m_g2p.getWord(word, stress, context(nextVowel))), result);
}

void TestWordPronunciation::isKnown_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("known");

    QTest::newRow("lexicon") << "cat" << true;
    QTest::newRow("capitalised lexicon key") << "paris" << true;
    QTest::newRow("symbol") << "%" << true;
    QTest::newRow("one letter") << "x" << true;
    QTest::newRow("all capitals") << "XYZ" << true;
    // Capitals from the second letter on are enough, even after a lower-case first letter, but the
    // two rows further down show that an apostrophe or a non-ASCII letter rules this out.
    QTest::newRow("lower then capitals") << "xYZ" << true;
    QTest::newRow("unknown lower") << "xyz" << false;
    QTest::newRow("digit") << "ab1" << false;
    QTest::newRow("apostrophe") << "XY'Z" << false;
    QTest::newRow("non-ASCII letters") << "ÉÉ" << false;
    QTest::newRow("empty") << "" << false;
}

void TestWordPronunciation::isKnown()
{
    QFETCH(QString, word);
    QFETCH(bool, known);
    QCOMPARE(m_g2p.isKnown(word), known);
}

void TestWordPronunciation::getUnknownWord_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("result");

    // The parts are joined into one word, so the right part's primary stress drops to secondary:
    // hˈWs becomes hˌWs.
    QTest::newRow("compound") << "firehouse" << "fˈIəɹhˌWs";
    QTest::newRow("six letters split 3 + 3") << "catdog" << "kˈætdˌɔɡ";
    QTest::newRow("capitalised compound") << "Firehouse" << "fˈIəɹhˌWs";
    QTest::newRow("right part through its stem") << "firecats" << "fˈIəɹkˌæts";
    // The split takes "firefighters" plus "cats", not "fire" plus a rest that has no reading.
    QTest::newRow("longest key on the left") << "firefighterscats" << "fˈIəɹfˌIɾəɹzkˌæts";
    // Both marks of the right part move down one step: the primary in "firefighters" becomes
    // secondary and its secondary disappears.
    QTest::newRow("long right part through its stem") << "catfirefighterses" << "kˈætfˌIəɹfIɾəɹzᵻz";
    // "cat" and "ox" could only be split 3 + 2, so the word is spelled instead.
    QTest::newRow("five letters never split") << "catox" << "sˌiˌAtˌiˌOˈɛks";
    QTest::newRow("spelled") << "zzq" << "zˌizˌikjˈu";
    QTest::newRow("hyphen") << "Fire-House" << noPronunciation;
    QTest::newRow("digits") << "123" << noPronunciation;
    QTest::newRow("symbols") << "#$" << noPronunciation;
    QTest::newRow("empty") << "" << noPronunciation;
    // One letter that has no entry fails the whole spelling; it is not left out silently.
    QTest::newRow("letter without entry") << "café" << noPronunciation;
}

void TestWordPronunciation::getUnknownWord()
{
    QFETCH(QString, word);
    QFETCH(QString, result);
    QCOMPARE(text(m_g2p.getUnknownWord(word, context(0))), result);
}

void TestWordPronunciation::getNNP_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("result");

    // Every letter but the last carries secondary stress, and the last one primary: ˌɛks, wˌI,
    // zˈi.
    QTest::newRow("letters") << "XYZ" << "ˌɛkswˌIzˈi";
    QTest::newRow("lower case") << "xyz" << "ˌɛkswˌIzˈi";
    QTest::newRow("one letter") << "b" << "bˈi";
    QTest::newRow("dotted") << "U.S." << "jˌuˈɛs";
    QTest::newRow("non-letters skipped") << "a1b" << "ˌAbˈi";
    QTest::newRow("nothing to spell") << "123" << noPronunciation;
    QTest::newRow("letter without entry") << "é" << noPronunciation;
}

void TestWordPronunciation::getNNP()
{
    QFETCH(QString, word);
    QFETCH(QString, result);
    QCOMPARE(text(m_g2p.getNNP(word)), result);
}

void TestWordPronunciation::lookupWords_data()
{
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("result");

    QTest::newRow("and dropped") << "one hundred and five" << "wˈʌn hˈʌndɹəd fˈIv";
    QTest::newRow("hyphen") << "ninety-nine" << "nˈInti nˈIn";
    QTest::newRow("none pronunciation used") << "read" << "ɹˈid";
    // Only the lower-case run is read; the capitals act like the spaces and hyphens and add no
    // second "five".
    QTest::newRow("capitals separate") << "fiveFIVE" << "fˈIv";
    QTest::newRow("nothing") << "  --  " << "";
}

void TestWordPronunciation::lookupWords()
{
    QFETCH(QString, words);
    QFETCH(QString, result);
    QCOMPARE(m_g2p.lookupWords(words), result);
}

void TestWordPronunciation::ratings()
{
    int rating = 0;
    QVERIFY(m_g2p.lookup("cat", std::nullopt, context(0), &rating));
    QCOMPARE(rating, 4);
    QVERIFY(m_g2p.lookup("house", std::nullopt, context(0), &rating));
    QCOMPARE(rating, 3);
    // Reset because the next expected value equals the previous one; a lookup that left the rating
    // untouched would otherwise pass.
    rating = 0;
    QVERIFY(m_g2p.lookup("XYZ", std::nullopt, context(0), &rating));
    QCOMPARE(rating, 3);
}

// Very long words cost time in proportion to their length, not to its square.
void TestWordPronunciation::longWordsAreBounded()
{
    QElapsedTimer timer;
    timer.start();

    const QString longWord(300000, u'a');
    const std::optional<QString> spelled = m_g2p.getUnknownWord(longWord, context(0));
    QVERIFY(spelled);
    // Each letter A contributes two characters, a stress mark and the vowel: 300000 × 2.
    QCOMPARE(spelled->size(), 600000);
    // Stripping the ending leaves a stem as long as the word and still unknown, and getWord does
    // not spell lower-case words.
    QVERIFY(!m_g2p.getWord(longWord + "ing", std::nullopt, context(0)));
    QVERIFY(!m_g2p.getWord(longWord + "ies", 2.0, context(0)));
    const std::optional<QString> capitals = m_g2p.getWord(QString(300000, u'A'), 2.0, context(0));
    QVERIFY(capitals);
    QCOMPARE(capitals->size(), 600000);

    // One limit covers all four calls. Work growing with the square of 300000 would mean some 90
    // billion steps.
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
}

QTEST_GUILESS_MAIN(TestWordPronunciation)
#include "test_word_pronunciation.moc"
