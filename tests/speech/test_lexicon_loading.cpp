// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading the pronunciation lexicons of a voice folder and finding words in them.
#include "speech/pdftarng2p.h"
#include "speechfixture.h"

#include <QtTest/QtTest>

using pdfviewer::PDFTarnG2P;
using namespace speechtest;

// Checks what PDFTarnG2P keeps from the two JSON dictionaries of a voice folder, gold and silver,
// how findEntry matches words by case, and how loading fails. A slot named with _data fills a
// table, and Qt Test then runs the slot of the same name once for each row. The tests that load
// build their own temporary folder and their own PDFTarnG2P, because a load adds to what the
// object already holds. Plain load and loadAndCheck are tested side by side, since they differ in
// what they accept and report.
class TestLexiconLoading : public QObject
{
    Q_OBJECT

private slots:
    void phonemeSets();
    void entryForms();
    void builtInWords();
    void findEntry_data();
    void findEntry();
    void missingFiles_data();
    void missingFiles();
    void unusableFiles_data();
    void unusableFiles();
    void directoryInsteadOfFile();
    void secondLoadAdds();
    void checkedLoading_data();
    void checkedLoading();
};

void TestLexiconLoading::phonemeSets()
{
    // The counts notice a symbol added or lost. The checks below pin look-alikes: U+0261 and the
    // ASCII g are different characters, so a pronunciation typed with the plain g would hold a
    // symbol outside the consonant set.
    QCOMPARE(PDFTarnG2P::vowelSet.size(), 20);
    QCOMPARE(PDFTarnG2P::consonantSet.size(), 25);
    QCOMPARE(PDFTarnG2P::flapVowelSet.size(), 15);
    QCOMPARE(PDFTarnG2P::punctuationSet.size(), 8);
    QVERIFY(PDFTarnG2P::consonantSet.contains(QChar(0x0261)));
    QVERIFY(!PDFTarnG2P::consonantSet.contains(u'g'));
    QVERIFY(PDFTarnG2P::consonantSet.contains(QChar(0x027E)));
    QVERIFY(PDFTarnG2P::consonantSet.contains(QChar(0x0279)));
}

void TestLexiconLoading::entryForms()
{
    VoiceFolder folder;
    PDFTarnG2P g2p;
    QVERIFY(loadStandard(g2p, folder));

    // An unknown word gives a null pointer, so the QVERIFY has to stand before the first use of
    // the entry: it leaves the test when it fails.
    const PDFTarnG2P::Entry* read = g2p.findEntry(g2p.gold(), "read");
    QVERIFY(read);
    QCOMPARE(read->phonemes, QStringLiteral("ɹˈɛd"));
    // The second pronunciation is optional. "read" carries one beside its main form, while for
    // "lead" below it is unset, which is not the same as an empty string.
    QCOMPARE(read->nonePhonemes, std::optional<QString>(QStringLiteral("ɹˈid")));

    const PDFTarnG2P::Entry* lead = g2p.findEntry(g2p.gold(), "lead");
    QVERIFY(lead);
    QCOMPARE(lead->phonemes, QStringLiteral("lˈid"));
    QVERIFY(!lead->nonePhonemes.has_value());

    // A value of an unusable form costs only its own key. The load above still succeeded, and the
    // neighbouring words are there.
    QVERIFY(!g2p.gold().contains("wind"));    // object without DEFAULT
    QVERIFY(!g2p.gold().contains("empty"));   // empty pronunciation
    QVERIFY(!g2p.gold().contains("count"));   // a number
    QVERIFY(!g2p.gold().contains("list"));    // an array

    QCOMPARE(g2p.gold().value("cat").phonemes, QStringLiteral("kˈæt"));
    QCOMPARE(g2p.silver().value("house").phonemes, QStringLiteral("hˈWs"));
}

void TestLexiconLoading::builtInWords()
{
    VoiceFolder folder;
    PDFTarnG2P g2p;
    QVERIFY(loadStandard(g2p, folder));

    // The built-in pronunciation replaces the gold one; the silver entry stays as the file gave it.
    QCOMPARE(g2p.gold().value("mayday").phonemes, QStringLiteral("mˈAdˌA"));
    QCOMPARE(g2p.silver().value("mayday").phonemes, QStringLiteral("mˈAdˌAz"));

    // Only the lower-case key was checked above, so the capitalised word has to reach the built-in
    // entry through the case fallback of findEntry.
    const PDFTarnG2P::Entry* capitalised = g2p.findEntry(g2p.gold(), "Mayday");
    QVERIFY(capitalised);
    QCOMPARE(capitalised->phonemes, QStringLiteral("mˈAdˌA"));
    QVERIFY(!capitalised->nonePhonemes.has_value());

    const QStringList builtIn = { "et", "cetera", "non", "nomex", "wildland", "hoseline", "hoselines", "callsign", "standpipe", "apparatus",
                                  "scba", "mayday", "fireground", "firefighter", "firefighters", "firefighting" };
    for (const QString& word : builtIn)
    {
        QVERIFY2(g2p.gold().contains(word), qPrintable(word));
        // This tests the list itself, not the lexicon: the keys have to be in lower case, the form
        // that a capitalised word such as "Mayday" falls back to.
        QCOMPARE(word, word.toLower());
    }
    QCOMPARE(g2p.gold().value("et").phonemes, QStringLiteral("ˈɛt"));
    QCOMPARE(g2p.gold().value("scba").phonemes, QStringLiteral("ˌɛssˌibˌiˈA"));
}

void TestLexiconLoading::findEntry_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("silver");
    // An empty text can stand for "not found" because the loader drops empty pronunciations, as
    // entryForms checks, so no loaded entry can have one.
    QTest::addColumn<QString>("phonemes");   // empty: not found

    QTest::newRow("exact") << "cat" << false << "kˈæt";
    // The fallback works both ways between a lower-case word and its capitalised form. It stops at
    // words with capitals after the first letter: "NASA" and "nAsa" find nothing, and "PARIS" does
    // not reach "Paris".
    QTest::newRow("lower finds capitalised") << "paris" << false << "pˈɛɹɪs";
    QTest::newRow("capitalised finds lower") << "Apparatus" << false << "ˌæpəɹˈæɾəs";
    QTest::newRow("capitalised exact") << "Paris" << false << "pˈɛɹɪs";
    QTest::newRow("all capitals not folded") << "NASA" << false << "";
    QTest::newRow("all capitals of capitalised key") << "PARIS" << false << "";
    QTest::newRow("inner capital not folded") << "nAsa" << false << "";
    // Words of one letter match only as written. Gold holds "I" and silver holds "i", so the four
    // rows here show that neither stands in for the other.
    QTest::newRow("letter I exact") << "I" << false << "ˈI";
    QTest::newRow("i does not find I") << "i" << false << "";
    QTest::newRow("I does not find i") << "I" << true << "";
    QTest::newRow("i exact in silver") << "i" << true << "ˈaɪ";
    QTest::newRow("one lower letter") << "c" << false << "";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("capitalised finds lower in silver") << "Smith" << true << "smˈɪθ";
    QTest::newRow("not there") << "zebra" << false << "";
}

void TestLexiconLoading::findEntry()
{
    QFETCH(QString, word);
    QFETCH(bool, silver);
    QFETCH(QString, phonemes);

    VoiceFolder folder;
    PDFTarnG2P g2p;
    QVERIFY(loadStandard(g2p, folder));
    // The search covers just the dictionary handed in. A word missing in gold is not looked up in
    // silver, which is why the rows choose one of them.
    const PDFTarnG2P::Entry* entry = g2p.findEntry(silver ? g2p.silver() : g2p.gold(), word);
    if (phonemes.isEmpty())
    {
        QVERIFY(!entry);
    }
    else
    {
        QVERIFY(entry);
        QCOMPARE(entry->phonemes, phonemes);
    }
}

void TestLexiconLoading::missingFiles_data()
{
    QTest::addColumn<bool>("writeGold");
    QTest::addColumn<bool>("writeSilver");
    QTest::addColumn<QString>("missingName");

    QTest::newRow("no gold") << false << true << "us_gold.json";
    QTest::newRow("no silver") << true << false << "us_silver.json";
    // With both files absent the error names the gold one, because it is read first and loading
    // stops at the first failure.
    QTest::newRow("neither") << false << false << "us_gold.json";
}

void TestLexiconLoading::missingFiles()
{
    QFETCH(bool, writeGold);
    QFETCH(bool, writeSilver);
    QFETCH(QString, missingName);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (writeGold)
    {
        QVERIFY(writeJson(dir.filePath("us_gold.json"), goldEntries()));
    }
    if (writeSilver)
    {
        QVERIFY(writeJson(dir.filePath("us_silver.json"), silverEntries()));
    }

    PDFTarnG2P g2p;
    QString error;
    QVERIFY(!g2p.load(dir.path(), &error));
    QCOMPARE(error, QStringLiteral("The pronunciation dictionary '%1' is missing.").arg(QDir(dir.path()).filePath(missingName)));
    // A failed load is not rolled back, so the contents tell how far it came: first the gold file,
    // then the silver file, and the built-in words only after both.
    if (!writeGold)
    {
        QVERIFY(g2p.silver().isEmpty());   // the silver file is not read after the gold one failed
    }
    else
    {
        QVERIFY(g2p.gold().contains("cat"));    // what the gold file gave stays
        QVERIFY(!g2p.gold().contains("nomex"));   // built-in words are not merged
    }

    // A null error pointer is tolerated.
    PDFTarnG2P other;
    QVERIFY(!other.load(dir.path(), nullptr));
}

void TestLexiconLoading::unusableFiles_data()
{
    // The columns hold raw bytes instead of JSON objects, so that a row can also describe a file
    // that is no JSON at all.
    QTest::addColumn<QByteArray>("gold");
    QTest::addColumn<QByteArray>("silver");

    // The good half of each row uses the gold entries for either file, so a failure can only come
    // from the other half.
    const QByteArray good = QJsonDocument(goldEntries()).toJson();
    QTest::newRow("gold empty object") << QByteArray("{}") << good;
    QTest::newRow("gold not JSON") << QByteArray("this is not json") << good;
    QTest::newRow("gold truncated") << good.left(good.size() / 2) << good;
    QTest::newRow("gold top-level array") << QByteArray("[\"a\", \"b\"]") << good;
    QTest::newRow("gold empty file") << QByteArray() << good;
    // This is valid JSON, but a number, an empty string, an object without DEFAULT and a null give
    // no entry. A dictionary that ends up empty fails like a broken one.
    QTest::newRow("silver only unusable values") << good << QByteArray("{\"x\": 1, \"y\": \"\", \"z\": {\"VERB\": \"zz\"}, \"w\": null}");
    // The length is given because the first byte is zero. Without it the array would end there and
    // the row would only repeat the empty file.
    QTest::newRow("silver binary") << good << QByteArray("\x00\xff\xfe{", 4);
}

void TestLexiconLoading::unusableFiles()
{
    QFETCH(QByteArray, gold);
    QFETCH(QByteArray, silver);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath("us_gold.json"), gold));
    QVERIFY(writeBytes(dir.filePath("us_silver.json"), silver));

    PDFTarnG2P g2p;
    // The preset text shows that plain load returns false here without writing a message, unlike
    // for a missing file. Its callers can't count on a reason.
    QString error = QStringLiteral("untouched");
    QVERIFY(!g2p.load(dir.path(), &error));
    QCOMPARE(error, QStringLiteral("untouched"));

    // The checked loading that the voice uses always says why.
    PDFTarnG2P checked;
    QString checkedError;
    QVERIFY(!checked.loadAndCheck(dir.path(), &checkedError));
    QCOMPARE(checkedError, QStringLiteral("The pronunciation dictionary of the voice can't be read."));
}

void TestLexiconLoading::directoryInsteadOfFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The path exists but can't be read as a file. The test asks for some message, not for a
    // certain wording.
    QVERIFY(QDir(dir.path()).mkdir("us_gold.json"));
    QVERIFY(writeJson(dir.filePath("us_silver.json"), silverEntries()));

    PDFTarnG2P g2p;
    QString error;
    QVERIFY(!g2p.loadAndCheck(dir.path(), &error));
    QVERIFY(!error.isEmpty());
}

void TestLexiconLoading::secondLoadAdds()
{
    VoiceFolder first;
    QVERIFY(first.write());
    VoiceFolder second;
    // "cat" is in both folders with different pronunciations, while "zebra" and "yak" are only in
    // the second.
    QVERIFY(second.write(QJsonObject{ { "cat", "kˈæts" }, { "zebra", "zˈibɹə" } }, QJsonObject{ { "yak", "jˈæk" } }));

    PDFTarnG2P g2p;
    QString error;
    QVERIFY(g2p.load(first.path(), &error));
    QVERIFY(g2p.load(second.path(), &error));
    // For a key in both folders the later load wins. Keys that only the first folder had, such as
    // "dog" and "house", stay.
    QCOMPARE(g2p.gold().value("cat").phonemes, QStringLiteral("kˈæts"));
    QVERIFY(g2p.gold().contains("dog"));
    QVERIFY(g2p.gold().contains("zebra"));
    QVERIFY(g2p.silver().contains("house"));
    QVERIFY(g2p.silver().contains("yak"));
    QVERIFY(error.isEmpty());
}

void TestLexiconLoading::checkedLoading_data()
{
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QString>("missingList");   // empty: loading succeeds

    QTest::newRow("complete") << QStringList{} << "";
    QTest::newRow("no am") << QStringList{ "am" } << "am";
    QTest::newRow("no to") << QStringList{ "to" } << "to";
    // The absent entries are reported together in one message, joined by a comma and a space.
    QTest::newRow("no letters Q and Z") << QStringList{ "Q", "Z" } << "Q, Z";
    QTest::newRow("several") << QStringList{ "am", "to", "A" } << "am, to, A";
}

void TestLexiconLoading::checkedLoading()
{
    QFETCH(QStringList, removed);
    QFETCH(QString, missingList);

    QJsonObject gold = goldEntries();
    for (const QString& key : removed)
    {
        gold.remove(key);
    }
    VoiceFolder folder;
    QVERIFY(folder.write(gold));

    PDFTarnG2P g2p;
    QString error;
    const bool loaded = g2p.loadAndCheck(folder.path(), &error);
    if (missingList.isEmpty())
    {
        QVERIFY(loaded);
        QVERIFY(error.isEmpty());
    }
    else
    {
        QVERIFY(!loaded);
        // Both values go into one call of arg, which fills the markers in a single pass. With two
        // chained calls, a "%2" inside the path would be replaced as well.
        QCOMPARE(error, QStringLiteral("The pronunciation dictionary '%1' lacks the entries %2.")
                            .arg(QDir(folder.path()).filePath("us_gold.json"), missingList));
        // The plain load accepts such a lexicon.
        PDFTarnG2P plain;
        QVERIFY(plain.load(folder.path(), &error));
    }
}

QTEST_GUILESS_MAIN(TestLexiconLoading)
#include "test_lexicon_loading.moc"
