// SPDX-License-Identifier: AGPL-3.0-or-later
// The recognition records: printable text, plain text, emptiness and mean confidence.
#include "ocrengine.h"

#include <QtTest/QtTest>

using namespace pdfplugin;

namespace
{

// The box is the same for every word because these tests look only at text and confidence.
OcrWord word(const QString& text, float confidence = 90.0f)
{
    OcrWord result;
    result.text = text;
    result.boundingBox = QRectF(0, 0, 10, 10);
    result.confidence = confidence;
    return result;
}

OcrLine line(std::vector<OcrWord> words)
{
    OcrLine result;
    result.words = std::move(words);
    return result;
}

}   // namespace

class TestOcrRecords : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        const OcrPageText page;
        // -1 x -1 is Qt's invalid size and marks a record that no recognition has filled.
        QCOMPARE(page.imageSize, QSizeF(-1, -1));
        QVERIFY(page.lines.empty());
        QVERIFY(page.isEmpty());
        QCOMPARE(page.toPlainText(), QString());
        QCOMPARE(OcrEngine::getMeanConfidence(page), 0.0);
    }

    void printableText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("printable");
        QTest::newRow("plain") << "Hello" << "Hello";
        QTest::newRow("inner space") << "a b" << "ab";
        QTest::newRow("tabs and line ends") << "\ta\r\nb\x0b\x0c" << "ab";
        QTest::newRow("no-break and other spaces") << QStringLiteral("a\u00a0b\u2003c\u0085d") << "abcd";
        QTest::newRow("controls") << QStringLiteral("a\u0001b\u007fc\u009fd") << "abcd";
        // Put together from a QChar, since a NUL inside a plain string literal would end the text
        // there.
        QTest::newRow("nul") << QString(QChar(0)) + QStringLiteral("x") << "x";
        QTest::newRow("accents stay") << QStringLiteral("café") << QStringLiteral("café");
        // Neither half of the pair is a space or a control code, so filtering must keep both;
        // losing one would break the character.
        QTest::newRow("surrogate pair stays") << QStringLiteral("a\U0001F600b") << QStringLiteral("a\U0001F600b");
        QTest::newRow("only controls") << QStringLiteral("\u0001\u0002 ") << "";
    }

    void printableText()
    {
        QFETCH(QString, text);
        QFETCH(QString, printable);
        QCOMPARE(word(text).printableText(), printable);
    }

    void plainText()
    {
        OcrPageText page;
        page.lines.push_back(line({word("Hello"), word("world")}));
        page.lines.push_back(line({word("Second")}));
        QCOMPARE(page.toPlainText(), QStringLiteral("Hello world\nSecond"));

        // A line without words keeps its line break, so the text shows an empty line and later
        // lines keep their position.
        page.lines.insert(page.lines.begin() + 1, line({}));
        QCOMPARE(page.toPlainText(), QStringLiteral("Hello world\n\nSecond"));
    }

    // Emptiness depends on printable text, not on the number of words: two words of control codes
    // count as nothing, a single x is enough.
    void emptiness()
    {
        OcrPageText page;
        page.lines.push_back(line({word(QStringLiteral("\u0001\u0002")), word(QStringLiteral("\u0007"))}));
        QVERIFY(page.isEmpty());
        page.lines.push_back(line({word(QStringLiteral("\u0003x"))}));
        QVERIFY(!page.isEmpty());
    }

    void meanConfidence_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<float>>("confidences");
        QTest::addColumn<double>("mean");
        // Each word weighs as much as its text is long: (1 * 90 + 5 * 60) / 6 = 65. A plain mean
        // would give 75.
        QTest::newRow("weighted by length") << QStringList{"a", "bcdef"} << QList<float>{90, 60} << 65.0;
        QTest::newRow("one word") << QStringList{"word"} << QList<float>{42.5f} << 42.5;
        // The total length is 0 here, so the result must be 0 and not a division by zero.
        QTest::newRow("no words") << QStringList{} << QList<float>{} << 0.0;
        // The emoji is two UTF-16 units long: (2 * 30 + 1 * 90) / 3 = 50. Counted as one character
        // it would give 60.
        QTest::newRow("length in code units") << QStringList{QStringLiteral("\U0001F600"), "x"} << QList<float>{30, 90} << 50.0;
    }

    void meanConfidence()
    {
        QFETCH(QStringList, texts);
        QFETCH(QList<float>, confidences);
        QFETCH(double, mean);

        OcrPageText page;
        OcrLine first;
        for (qsizetype i = 0; i < texts.size(); ++i)
        {
            // Texts and confidences are paired by index, so a data row needs equally many of both.
            first.words.push_back(word(texts[i], confidences[i]));
        }
        page.lines.push_back(first);
        QCOMPARE(OcrEngine::getMeanConfidence(page), mean);
    }

    // Words of all lines enter one sum: (2 * 100 + 2 * 50) / 4 = 75. Reading just one line would
    // give 100 or 50.
    void meanConfidenceOverLines()
    {
        OcrPageText page;
        page.lines.push_back(line({word("ab", 100)}));
        page.lines.push_back(line({word("cd", 50)}));
        QCOMPARE(OcrEngine::getMeanConfidence(page), 75.0);
    }
};

QTEST_GUILESS_MAIN(TestOcrRecords)
#include "test_ocr_records.moc"
