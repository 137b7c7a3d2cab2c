// SPDX-License-Identifier: AGPL-3.0-or-later
// Recognising a page image drawn by the test, and finding a turned page.
#include "ocrengine.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QTemporaryFile>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

#include <cstdio>

#include <unistd.h>

using namespace pdfplugin;

namespace
{

// Source of the eng.traineddata link that orientationWithoutData makes. The other tests pass no
// directory and leave the search to the engine.
const QString SYSTEM_DATA = QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");

// One inner list per drawn line, one string per word. drawPage paints these and
// recognisesDrawnPage joins them with spaces and line breaks for its expected text, so an edit
// here changes both sides. The last of the six baselines is at 220 + 5 * 180 = 1120; an eighth
// line would land at 1480, below the 1400 pixel image.
const QList<QStringList> PAGE_LINES = {
    {"The", "quick", "brown", "fox", "jumps"},
    {"over", "the", "lazy", "dog", "again"},
    {"Every", "morning", "brings", "new", "light"},
    {"Scanned", "pages", "become", "searchable"},
    {"Hello", "world", "from", "the", "printer"},
    {"Seven", "little", "houses", "stand", "here"},
};

struct DrawnWord
{
    QString text;
    // In image pixels with y growing downwards, the same space as the boxes the engine returns.
    QRectF ink;     // where the glyphs were painted
    // Index into PAGE_LINES, compared with the index of the recognised line.
    int line = 0;
    double baseline = 0;
};

// A page of large black text on white, as a 300 dpi scan would show it.
QImage drawPage(std::vector<DrawnWord>* words)
{
    // At 300 dpi a width of 2480 pixels is about 210 mm. The same resolution in dots per metre is
    // 300 / 0.0254 = 11811.
    QImage image(2480, 1400, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);

    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the text height independent of the image's resolution, so metrics
    // taken without the image agree with what the painter draws. 80 pixels at 300 dpi are 19.2
    // points.
    font.setPixelSize(80);
    font.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF metrics(font);

    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    double baseline = 220;
    for (int lineIndex = 0; lineIndex < PAGE_LINES.size(); ++lineIndex)
    {
        double x = 200;
        for (const QString& text : PAGE_LINES[lineIndex])
        {
            painter.drawText(QPointF(x, baseline), text);
            if (words)
            {
                // tightBoundingRect is relative to the pen position on the baseline, so its top is
                // negative for these words. Translating by (x, baseline) gives the painted place
                // in the image.
                words->push_back(DrawnWord{text, metrics.tightBoundingRect(text).translated(x, baseline), lineIndex, baseline});
            }
            // The advance includes one space, so the next word starts a normal word gap further
            // on.
            x += metrics.horizontalAdvance(text + QLatin1Char(' '));
        }
        baseline += 180;
    }
    painter.end();
    return image;
}

// Shared area divided by the area both rectangles cover together: 1 for equal boxes, 0 for
// separate ones. Two 100 x 50 boxes shifted by 10 share 4500 of 5500, which gives 0.82. Two boxes
// without area give 0 instead of a division by zero.
double overlap(const QRectF& a, const QRectF& b)
{
    const QRectF common = a.intersected(b);
    const double shared = common.width() * common.height();
    const double total = a.width() * a.height() + b.width() * b.height() - shared;
    return total > 0 ? shared / total : 0.0;
}

// The result grows to hold the whole turned picture: 90 degrees makes 1400 x 2480 out of 2480 x
// 1400. As y points down, positive angles turn clockwise.
QImage turned(const QImage& image, int degrees)
{
    return image.transformed(QTransform().rotate(degrees));
}

}   // namespace

class TestOcrRecognition : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Tesseract looks for its data where this variable points, so a value inherited from the
        // shell would decide which languages are found. It has to go before the first query.
        qunsetenv("TESSDATA_PREFIX");
        if (!OcrEngine::getAvailableLanguages().contains("eng"))
        {
            // A skip inside initTestCase skips all test functions of the class, so none of them
            // checks for the data again.
            QSKIP("Tesseract's English data is not installed");
        }
    }

    void recognisesDrawnPage()
    {
        std::vector<DrawnWord> drawn;
        const QImage page = drawPage(&drawn);

        OcrEngine engine;
        QString message;
        QVERIFY(engine.init("eng", &message));

        QList<int> progress;
        int queries = 0;
        // The third argument is asked whether to stop; returning false lets recognition run to its
        // end, and the count shows that it was asked at all.
        const OcrPageText text = engine.recognize(
            page, 300, [&queries] { ++queries; return false; }, [&progress](int value) { progress << value; }, &message);
        QVERIFY2(message.isEmpty(), qPrintable(message));
        QCOMPARE(text.imageSize, QSizeF(page.size()));

        QStringList expectedLines;
        for (const QStringList& line : PAGE_LINES)
        {
            expectedLines << line.join(' ');
        }
        QCOMPARE(text.toPlainText(), expectedLines.join('\n'));
        QVERIFY(!text.isEmpty());

        const double mean = OcrEngine::getMeanConfidence(text);
        QVERIFY2(mean > 80.0, qPrintable(QString::number(mean)));

        // Words in reading order, each box over the glyphs that were painted.
        size_t index = 0;
        QCOMPARE(int(text.lines.size()), int(PAGE_LINES.size()));
        for (size_t lineIndex = 0; lineIndex < text.lines.size(); ++lineIndex)
        {
            const OcrLine& line = text.lines[lineIndex];
            QVERIFY(!line.words.empty());
            for (const OcrWord& word : line.words)
            {
                QVERIFY(index < drawn.size());
                // index runs on across the lines. A surplus word fails the bound check above, a
                // missing one leaves index short of drawn.size() after the loop.
                const DrawnWord& expected = drawn[index++];
                QCOMPARE(word.text, expected.text);
                QCOMPARE(size_t(expected.line), lineIndex);
                const double share = overlap(word.boundingBox, expected.ink);
                // The limit allows a few pixels of margin: a 200 x 60 word boxed 5 pixels wider on
                // each side still scores 12000 / 14700 = 0.82, with 10 pixels it drops to 0.68 and
                // fails.
                QVERIFY2(share > 0.75, qPrintable(QStringLiteral("%1: box %2,%3 %4x%5, overlap %6")
                                                      .arg(word.text).arg(word.boundingBox.x()).arg(word.boundingBox.y())
                                                      .arg(word.boundingBox.width()).arg(word.boundingBox.height()).arg(share)));
                QVERIFY(word.confidence >= 0.0f && word.confidence <= 100.0f);
                // Only the centre has to lie inside, so a line box that trims the edge of a word
                // still passes.
                QVERIFY(line.boundingBox.contains(word.boundingBox.center()));
            }

            // The baseline runs left to right along the painted baseline.
            const double baseline = drawn[index - 1].baseline;
            QVERIFY(line.baseline.x2() > line.baseline.x1());
            QVERIFY2(qAbs(line.baseline.y1() - baseline) < 8 && qAbs(line.baseline.y2() - baseline) < 8,
                     qPrintable(QStringLiteral("%1 %2 vs %3").arg(line.baseline.y1()).arg(line.baseline.y2()).arg(baseline)));
        }
        QCOMPARE(index, drawn.size());

        // The sink hears each new progress value once, bounded to 0..100.
        QVERIFY(queries > 0);
        QVERIFY(!progress.isEmpty());
        for (qsizetype i = 0; i < progress.size(); ++i)
        {
            QVERIFY(progress[i] >= 0 && progress[i] <= 100);
            if (i > 0)
            {
                // Only neighbours are compared: a repeated value fails, but the order of the
                // values is not tested.
                QVERIFY(progress[i] != progress[i - 1]);
            }
        }

        // The engine stays ready for the next page.
        const OcrPageText again = engine.recognize(page, 300, {}, {}, &message);
        QVERIFY(message.isEmpty());
        QCOMPARE(again.toPlainText(), text.toPlainText());
    }

    void blankPageHasNoText()
    {
        OcrEngine engine;
        QString message;
        QVERIFY(engine.init("eng", &message));
        QImage page(1200, 800, QImage::Format_Grayscale8);
        page.fill(255);
        const OcrPageText text = engine.recognize(page, 300, {}, {}, &message);
        QVERIFY(message.isEmpty());
        // Checked apart from isEmpty(), which is also true for lines that hold nothing printable.
        QVERIFY(text.lines.empty());
        QVERIFY(text.isEmpty());
    }

    void cancelledRecognitionIsNoError()
    {
        OcrEngine engine;
        QString message;
        QVERIFY(engine.init("eng", &message));
        const QImage page = drawPage(nullptr);
        // Stopping at the first question gives a result without lines and without a message. A
        // caller therefore can't tell a cancelled run from a blank page by the result alone.
        const OcrPageText text = engine.recognize(page, 300, [] { return true; }, {}, &message);
        QVERIFY(message.isEmpty());
        QVERIFY(text.lines.empty());
        QCOMPARE(text.imageSize, QSizeF(page.size()));
    }

    void recognitionFailures()
    {
        OcrEngine engine;
        QString message;
        // init() is left out on purpose. The image size is filled in even though recognition is
        // refused.
        OcrPageText text = engine.recognize(drawPage(nullptr), 300, {}, {}, &message);
        QCOMPARE(message, QStringLiteral("The text recognition engine is not started."));
        QCOMPARE(text.imageSize, QSizeF(2480, 1400));
        QVERIFY(text.lines.empty());

        message.clear();
        QVERIFY(engine.init("eng", &message));
        text = engine.recognize(QImage(), 300, {}, {}, &message);
        QCOMPARE(message, QStringLiteral("The page image is empty."));
        // A null image has size 0 x 0, which differs from the -1 x -1 of a record that was never
        // filled.
        QCOMPARE(text.imageSize, QSizeF(0, 0));
        QVERIFY(text.lines.empty());
    }

    void detectsTurnedPage()
    {
        const QImage page = drawPage(nullptr);
        OcrEngine engine;    // orientation needs no init
        QCOMPARE(engine.detectOrientation(page, 300), 0);

        const int quarter = engine.detectOrientation(turned(page, 90), 300);
        const int threeQuarters = engine.detectOrientation(turned(page, 270), 300);
        const int half = engine.detectOrientation(turned(page, 180), 300);
        // Which of the two quarter turns is called 90 is left open. The sum below still demands
        // that they are opposite: 90 + 270 passes, while 90 twice gives 180 and fails.
        QVERIFY2(quarter == 90 || quarter == 270, qPrintable(QString::number(quarter)));
        QCOMPARE(quarter + threeQuarters, 360);
        QCOMPARE(half, 180);
        QCOMPARE(engine.detectOrientation(QImage(), 300), 0);
    }

    void orientationKnowsTheResolution()
    {
        // Tesseract complains on stderr when the picture has no resolution.
        const QImage page = drawPage(nullptr);
        QTemporaryFile capture;
        QVERIFY(capture.open());
        // Text buffered before the switch would otherwise be written into the capture file.
        std::fflush(stderr);
        const int savedError = dup(STDERR_FILENO);
        QVERIFY(savedError >= 0);
        // The descriptor itself is redirected, because the library writes to stderr directly and
        // not through Qt's messages. Until it is restored there must be no QVERIFY or QCOMPARE: a
        // failing one returns at once and would leave stderr pointing at the file.
        dup2(capture.handle(), STDERR_FILENO);
        OcrEngine engine;
        const int orientation = engine.detectOrientation(page, 300);
        std::fflush(stderr);
        dup2(savedError, STDERR_FILENO);
        close(savedError);
        QCOMPARE(orientation, 0);
        // The duplicated descriptor shares its file position with the capture, so after any output
        // the position is at the end and readAll() would return nothing.
        capture.seek(0);
        const QByteArray complaints = capture.readAll();
        QVERIFY2(!complaints.contains("Invalid resolution"), complaints.constData());
    }

    void orientationWithoutData()
    {
        // Language data without orientation data: detection is off for good.
        QTemporaryDir scratch;
        // The scratch directory offers English under its usual name and nothing else, so only the
        // orientation data is absent.
        QVERIFY(QFile::link(SYSTEM_DATA + "/eng.traineddata", scratch.filePath("eng.traineddata")));
        const QImage page = turned(drawPage(nullptr), 90);

        OcrEngine engine;
        qputenv("TESSDATA_PREFIX", scratch.path().toLocal8Bit());
        QCOMPARE(engine.detectOrientation(page, 300), 0);
        qunsetenv("TESSDATA_PREFIX");
        // The variable is gone, yet the same engine still answers 0 for a turned page: the failed
        // start is remembered per engine.
        QCOMPARE(engine.detectOrientation(page, 300), 0);

        // A new engine does detect the turn, which proves that the zeros above came from the
        // missing data and not from the picture.
        OcrEngine fresh;
        QVERIFY(fresh.detectOrientation(page, 300) != 0);
    }
};

QTEST_MAIN(TestOcrRecognition)
#include "test_ocr_recognition.moc"
