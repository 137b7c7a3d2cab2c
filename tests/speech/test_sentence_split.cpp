// SPDX-License-Identifier: AGPL-3.0-or-later
// Cutting text into sentences and over-long sentences into pieces the voice can synthesize in one pass.
#include "speech/pdftarng2p.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

using pdfviewer::PDFTarnG2P;

class TestSentenceSplit : public QObject
{
    Q_OBJECT

private slots:
    void sentences_data();
    void sentences();
    void longSentences_data();
    void longSentences();
    void surrogatePairIsNotCut();
    void brokenUtf16();
    void hugeTextIsBounded();
};

void TestSentenceSplit::sentences_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("pieces");

    QTest::newRow("two sentences") << "Hello world. How are you?" << QStringList{ "Hello world.", "How are you?" };
    QTest::newRow("title before a name") << "Dr. Smith came." << QStringList{ "Dr. Smith came." };
    QTest::newRow("i.e. and e.g.") << "Use a tool, i.e. a program. It runs, e.g. Tarn." << QStringList{ "Use a tool, i.e. a program.", "It runs, e.g. Tarn." };
    QTest::newRow("pages") << "See pp. 1-10 and p. 5 of Vol. 2. Then stop." << QStringList{ "See pp. 1-10 and p. 5 of Vol. 2.", "Then stop." };
    QTest::newRow("figure before a number") << "As Fig. 3 shows. Fig. Next" << QStringList{ "As Fig. 3 shows.", "Fig.", "Next" };
    QTest::newRow("etc. inside a sentence") << "Lines, circles, etc. are shapes." << QStringList{ "Lines, circles, etc. are shapes." };
    QTest::newRow("etc. ends a sentence") << "Lines, circles etc. The next one." << QStringList{ "Lines, circles etc.", "The next one." };
    QTest::newRow("abbreviation before a lower-case word") << "It takes approx. three days." << QStringList{ "It takes approx. three days." };
    QTest::newRow("dot leaders") << "Colors. . . . . . . . . 26 Fonts. . . . . . . 27" << QStringList{ "Colors 26 Fonts 27" };
    QTest::newRow("an address does not go on") << "Mail x@example.org. then" << QStringList{ "Mail x@example.org.", "then" };
    QTest::newRow("decimal number") << "Pi is 3.14 today." << QStringList{ "Pi is 3.14 today." };
    QTest::newRow("ellipsis") << "Wait… what?" << QStringList{ "Wait…", "what?" };
    QTest::newRow("curly closing quote dropped") << "He said “Stop.” Then he left." << QStringList{ "He said “Stop.", "Then he left." };
    QTest::newRow("straight closing quote dropped") << "He said \"Stop.\" Then he left." << QStringList{ "He said \"Stop.", "Then he left." };
    QTest::newRow("apostrophe dropped") << "It is 'done.' Next one." << QStringList{ "It is 'done.", "Next one." };
    QTest::newRow("question and exclamation") << "Really?! Yes." << QStringList{ "Really?!", "Yes." };
    QTest::newRow("closing parenthesis dropped") << "(see above.) Next" << QStringList{ "(see above.", "Next" };
    QTest::newRow("no white space after stop") << "a.b.c end." << QStringList{ "a.b.c end." };
    QTest::newRow("line breaks and tabs") << "Line one\n\tcontinues   here.\r\nNew line." << QStringList{ "Line one continues here.", "New line." };
    QTest::newRow("leading and trailing space") << "   Spaced out.   " << QStringList{ "Spaced out." };
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("white space only") << " \t\n " << QStringList{};
    QTest::newRow("control characters stay") << QString("A\x01" "b. C\x02.") << QStringList{ QString("A\x01" "b."), QString("C\x02.") };
}

void TestSentenceSplit::sentences()
{
    QFETCH(QString, text);
    QFETCH(QStringList, pieces);
    QCOMPARE(PDFTarnG2P::splitSentences(text), pieces);
}

void TestSentenceSplit::longSentences_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("lengths");

    // A comma followed by a space at index 250 ends the first piece (251 characters with the comma).
    QTest::newRow("comma at 250") << QString(250, u'x') + ", " + QString(148, u'y') << QList<int>{ 251, 148 };

    // Without clause marks the last space at index 300 or before decides.
    QString words;
    while (words.size() < 350)
    {
        words += "abcd ";
    }
    words = words.trimmed();
    QTest::newRow("space cut") << words << QList<int>{ 299, int(words.size()) - 300 };

    // No white space at all: pieces of 301 characters.
    QTest::newRow("700 without space") << QString(700, u'z') << QList<int>{ 301, 301, 98 };

    // A comma or space before index 60 is not a cut point.
    QTest::newRow("comma too early") << QString(50, u'x') + ", " + QString(300, u'y') << QList<int>{ 301, 51 };

    // A semicolon wins over a later space; a colon too.
    QTest::newRow("semicolon before a later space") << QString(100, u'a') + "; " + QString(150, u'b') + " " + QString(100, u'c')
                                                    << QList<int>{ 101, 251 };
    QTest::newRow("exactly 300") << QString(300, u'q') << QList<int>{ 300 };
    QTest::newRow("exactly 301") << QString(301, u'q') << QList<int>{ 301 };
}

void TestSentenceSplit::longSentences()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, lengths);

    const QStringList pieces = PDFTarnG2P::splitSentences(text);
    QList<int> actual;
    for (const QString& piece : pieces)
    {
        actual << int(piece.size());
        QVERIFY(piece.size() <= 301);
        QCOMPARE(piece, piece.trimmed());
        QVERIFY(!piece.contains(QStringLiteral("  ")));
    }
    QCOMPARE(actual, lengths);
    // Nothing is lost: the pieces put together give the text back, up to the spaces at the cuts.
    QString joined = pieces.join(QString());
    QString original = text;
    QCOMPARE(joined.remove(u' '), original.remove(u' '));
}

// A cut never separates the two halves of a character outside the basic plane.
void TestSentenceSplit::surrogatePairIsNotCut()
{
    const QString text = QString(300, u'a') + QString::fromUtf8("😀") + QString(100, u'b');
    const QStringList pieces = PDFTarnG2P::splitSentences(text);
    QCOMPARE(pieces.size(), 2);
    QCOMPARE(pieces[0], QString(300, u'a'));
    QCOMPARE(pieces[1], QString::fromUtf8("😀") + QString(100, u'b'));
}

// Lone surrogates (broken text from a document) do not stop the sentences from being found.
void TestSentenceSplit::brokenUtf16()
{
    const QString text = QStringLiteral("Hi") + QChar(0xDC00) + QStringLiteral(". Next") + QChar(0xD800) + QStringLiteral(" one.");
    const QStringList pieces = PDFTarnG2P::splitSentences(text);
    QCOMPARE(pieces, (QStringList{ QStringLiteral("Hi") + QChar(QChar::ReplacementCharacter) + ".",
                                   QStringLiteral("Next") + QChar(QChar::ReplacementCharacter) + " one." }));
}

void TestSentenceSplit::hugeTextIsBounded()
{
    QElapsedTimer timer;
    timer.start();

    // Two million characters in one sentence, once with clause marks and once without any white space.
    QString clauses;
    clauses.reserve(2000000);
    while (clauses.size() < 2000000)
    {
        clauses += "some words, ";
    }
    const QStringList clausePieces = PDFTarnG2P::splitSentences(clauses);
    QVERIFY(clausePieces.size() > 6000);

    const QStringList runPieces = PDFTarnG2P::splitSentences(QString(2000000, u'x'));
    QCOMPARE(runPieces.size(), 2000000 / 301 + 1);
    QCOMPARE(runPieces.last().size(), 2000000 % 301);

    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
}

QTEST_GUILESS_MAIN(TestSentenceSplit)
#include "test_sentence_split.moc"
