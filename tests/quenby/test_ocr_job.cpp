// SPDX-License-Identifier: AGPL-3.0-or-later
// The OCR job: page images and their transforms, the skip rule, the order of
// pages, errors and cancelling.
#include "ocrfixture.h"
#include "ocrjob.h"

#include <QtCore/QThread>
#include <QtTest/QtTest>

#include <memory>

using namespace pdfplugin;

namespace
{

// Builds a document of one page. The references such as "4 0 R" follow the position in the list,
// counted from 1, so objects must not be reordered without changing them. The extra text goes
// straight into the page dictionary, for example "/Rotate 90". The stream length covers the
// content alone, not the line break before endstream.
pdf::PDFDocument pageOfSize(double width, double height, const QByteArray& content = QByteArray(), const QByteArray& extra = QByteArray())
{
    return ocrfixture::readBytes(tarntest::buildPdf(
        { "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(width) + " " + QByteArray::number(height) +
              "] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R " + extra + " >>",
          "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" }));
}

// Also removes TESSDATA_PREFIX for the rest of the process, so that the jobs started afterwards
// use the system's data as this check did. Tests that need recognition call it before anything
// else.
bool hasEnglish()
{
    qunsetenv("TESSDATA_PREFIX");
    return OcrEngine::getAvailableLanguages().contains("eng");
}

}   // namespace

// A job gets a document and settings, and run() works in the calling thread until the pages are
// done, an error occurs or the job is cancelled. The tests then read the results and counters
// straight from its members.
class TestOcrJob : public QObject
{
    Q_OBJECT

private slots:
    void rendersPageSizes_data();
    void rendersPageSizes();
    void rendersTurnedPageUpright();
    void findsTextOnPages_data();
    void findsTextOnPages();
    void processesPagesInTheirOrder();
    void workersKeepTheOrder_data();
    void workersKeepTheOrder();
    void countsWorkers_data();
    void countsWorkers();
    void skipsPagesWithText();
    void stopsAtPageThatCannotBeRendered();
    void reportsMissingLanguage();
    void stopsWhenCancelled();
    void recognisesTurnedScan();
};

void TestOcrJob::rendersPageSizes_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<QSize>("size");   // empty: not rendered
    // A side has points * dpi / 72 pixels, rounded: 595 * 300 / 72 = 2479.2 gives 2479, and 842 *
    // 600 / 72 = 7016.7 gives 7017.
    QTest::newRow("A4 at 300 dpi") << 595.0 << 842.0 << 300 << QSize(2479, 3508);
    QTest::newRow("A4 at 600 dpi") << 595.0 << 842.0 << 600 << QSize(4958, 7017);
    // At 600 dpi this page would be 16667 pixels wide. The longer side is held at 12000 and the
    // other shrinks with it, so the shape of 2 to 1 stays.
    QTest::newRow("wide page capped") << 2000.0 << 1000.0 << 600 << QSize(12000, 6000);
    QTest::newRow("one point") << 1.0 << 1.0 << 150 << QSize();
    // 2 * 250 / 72 is 6.9 pixels, which is still refused although the height is ample; one narrow
    // side is enough.
    QTest::newRow("just too narrow") << 2.0 << 100.0 << 250 << QSize();
}

void TestOcrJob::rendersPageSizes()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(int, resolution);
    QFETCH(QSize, size);
    // A black square in the lower left quarter shows where the page went.
    const pdf::PDFDocument document = pageOfSize(width, height, "0 g 0 0 " + QByteArray::number(width / 2) + " " + QByteArray::number(height / 2) + " re f");
    QTransform toPage;
    const QImage image = OcrJob::renderPage(&document, 0, resolution, &toPage);
    if (size.isEmpty())
    {
        // A page that is too small gives a null image, which the job turns into an error.
        QVERIFY(image.isNull());
        return;
    }
    QCOMPARE(image.size(), size);
    QCOMPARE(image.format(), QImage::Format_RGB32);
    // Image corners go to the page's corners: top-left to (0, height).
    const QPointF topLeft = toPage.map(QPointF(0, 0));
    const QPointF bottomRight = toPage.map(QPointF(size.width(), size.height()));
    // The image counts y downwards and the page upwards, so the bottom right pixel corner maps to
    // (width, 0). The tolerance is tight enough to demand a scale taken from the rounded image
    // size: for A4 at 300 dpi, 2479 * 72 / 300 would give 594.96 instead of 595.
    QVERIFY(std::abs(topLeft.x()) < 1e-6 && std::abs(topLeft.y() - height) < 1e-6);
    QVERIFY(std::abs(bottomRight.x() - width) < 1e-6 && std::abs(bottomRight.y()) < 1e-6);
    // Samples the middle of the lower left and upper right quarters, far from the edges of the
    // square where smoothing could give grey.
    QCOMPARE(qGray(image.pixel(size.width() / 4, size.height() * 3 / 4)), 0);
    QCOMPARE(qGray(image.pixel(size.width() * 3 / 4, size.height() / 4)), 255);
}

void TestOcrJob::rendersTurnedPageUpright()
{
    // A page turned a quarter: the image is as wide as the page is high.
    const pdf::PDFDocument document = pageOfSize(200, 100, "0 g 0 0 100 100 re f", "/Rotate 90");
    QTransform toPage;
    // At 144 dpi a point is two pixels, so the page of 200 by 100 points becomes 200 pixels wide
    // and 400 high after the quarter turn.
    const QImage image = OcrJob::renderPage(&document, 0, 144, &toPage);
    QCOMPARE(image.size(), QSize(200, 400));
    // The left half of the page (x < 100) is black and shows at the top after the turn.
    const QPointF onPage = toPage.map(QPointF(100, 100));
    // The transform has to undo the turn as well as the scale. Pixel (100, 100) lies 50 points
    // below the top of the upright page, which is x = 50 on the unturned one, inside the black
    // half.
    QVERIFY(onPage.x() < 100);
    QCOMPARE(qGray(image.pixel(100, 100)), 0);
    QCOMPARE(qGray(image.pixel(100, 300)), 255);
}

void TestOcrJob::findsTextOnPages_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("text");
    QTest::newRow("nothing") << QByteArray() << false;
    // Blanks do not count as text, so a page holding nothing else is still recognised.
    QTest::newRow("only spaces") << QByteArray("BT /F1 12 Tf 72 700 Td (   ) Tj ET") << false;
    QTest::newRow("one letter") << QByteArray("BT /F1 12 Tf 72 700 Td (x) Tj ET") << true;
    // Text rendering mode 3 paints nothing, but the letters are in the page and count. A scan that
    // already has an invisible text layer is therefore skipped too.
    QTest::newRow("invisible letters") << QByteArray("BT 3 Tr /F1 12 Tf 72 700 Td (hidden) Tj ET") << true;
    QTest::newRow("drawing only") << QByteArray("0 g 10 10 100 100 re f") << false;
}

void TestOcrJob::findsTextOnPages()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, text);
    const pdf::PDFDocument document = pageOfSize(612, 792, content);
    QCOMPARE(OcrJob::hasText(&document, document.getCatalog()->getPage(0)), text);
}

void TestOcrJob::processesPagesInTheirOrder()
{
    if (!hasEnglish())
    {
        QSKIP("Tesseract's English data is not installed");
    }
    QList<ocrfixture::FixturePage> pages;
    for (int i = 0; i < 5; ++i)
    {
        pages << ocrfixture::FixturePage{ { { QStringLiteral("Page"), QStringList{ "one", "two", "three", "four", "five" }[i] } } };
    }
    const pdf::PDFDocument document = ocrfixture::readBytes(ocrfixture::scannedDocument(pages));

    OcrJob::Settings settings;
    // Indices from 0, on purpose not in document order: the results have to follow this list.
    settings.pages = { 4, 1 };
    OcrJob job(document, settings);
    job.run();
    QVERIFY2(job.errorMessage.isEmpty(), qPrintable(job.errorMessage));
    QCOMPARE(job.results.size(), size_t(2));
    QCOMPARE(job.results[0].pageIndex, 4);
    QCOMPARE(job.results[0].text.toPlainText(), QStringLiteral("Page five"));
    QCOMPARE(job.results[1].pageIndex, 1);
    QCOMPARE(job.results[1].text.toPlainText(), QStringLiteral("Page two"));
    // The page counter holds the number of the last page, counted from 1, so index 1 gives 2. The
    // position counts entries of the list, and it is chance that both are 2 here.
    QCOMPARE(job.currentPage.load(), 2);
    QCOMPARE(job.currentPosition.load(), 2);
    // Each finished page adds 100, so two pages end at 200.
    QCOMPARE(job.progress.load(), 200);
    QCOMPARE(job.skippedPageCount, 0);
    QCOMPARE(job.emptyPageCount, 0);
}

void TestOcrJob::workersKeepTheOrder_data()
{
    QTest::addColumn<int>("workers");
    QTest::newRow("one") << 1;
    QTest::newRow("three") << 3;
    // With 0 the job picks the number of workers itself.
    QTest::newRow("as the machine allows") << 0;
}

void TestOcrJob::workersKeepTheOrder()
{
    QFETCH(int, workers);
    if (!hasEnglish())
    {
        QSKIP("Tesseract's English data is not installed");
    }
    const QStringList numbers = { "one", "two", "three", "four", "five", "six" };
    QList<ocrfixture::FixturePage> pages;
    for (const QString& number : numbers)
    {
        pages << ocrfixture::FixturePage{ { { QStringLiteral("Page"), number } } };
    }
    // A page with real text and a blank picture among them.
    pages.insert(2, ocrfixture::FixturePage{ ocrfixture::TEXT_PAGE, true });
    // This index counts the page inserted just before. The document now reads: one, two, real
    // text, three, four, blank, five, six.
    pages.insert(5, ocrfixture::FixturePage{ QList<QStringList>{} });
    const pdf::PDFDocument document = ocrfixture::readBytes(ocrfixture::scannedDocument(pages));

    OcrJob::Settings settings;
    // Index 2 is skipped and index 5 gives no text, so neither leaves a result. The other six keep
    // this order however the workers finish.
    settings.pages = { 7, 0, 2, 5, 1, 3, 6, 4 };
    settings.workerCount = workers;
    OcrJob job(document, settings);
    job.run();
    QVERIFY2(job.errorMessage.isEmpty(), qPrintable(job.errorMessage));
    QStringList texts;
    std::vector<pdf::PDFInteger> order;
    for (const OcrJob::PageResult& result : job.results)
    {
        texts << result.text.toPlainText();
        order.push_back(result.pageIndex);
    }
    QCOMPARE(texts, (QStringList{ "Page six", "Page one", "Page two", "Page three", "Page five", "Page four" }));
    QCOMPARE(order, (std::vector<pdf::PDFInteger>{ 7, 0, 1, 3, 6, 4 }));
    // skipPagesWithText is not set in this test, so the count also shows that skipping is the
    // default.
    QCOMPARE(job.skippedPageCount, 1);
    QCOMPARE(job.emptyPageCount, 1);
    // Skipped and empty pages advance the progress like the others: eight entries give 800.
    QCOMPARE(job.progress.load(), 800);
    // The last entry is index 4, so the counter must end at page 5 even when another worker
    // finishes later.
    QCOMPARE(job.currentPage.load(), 5);
    QCOMPARE(job.currentPosition.load(), 8);
}

void TestOcrJob::countsWorkers_data()
{
    // A 64-bit constant, because 16000 * MB does not fit into an int.
    constexpr qint64 MB = 1024 * 1024;
    QTest::addColumn<int>("pages");
    QTest::addColumn<qint64>("memory");
    QTest::addColumn<int>("cores");
    QTest::addColumn<int>("workers");
    // The result is the smallest of pages, cores and memory divided by the need of one worker, but
    // at least 1. 16000 MB would do for 64 workers of 250 MB, so here the 15 cores decide.
    QTest::newRow("one per core") << 40 << 16000 * MB << 15 << 15;
    QTest::newRow("one per page") << 3 << 16000 * MB << 15 << 3;
    // 1100 / 250 is 4.4, rounded down to 4. With 100 MB the division gives 0, and one worker is
    // used all the same.
    QTest::newRow("memory for four") << 40 << 1100 * MB << 15 << 4;
    QTest::newRow("too little memory for even one") << 40 << 100 * MB << 15 << 1;
    // A negative amount of memory puts no limit on the workers, whereas an unknown number of cores
    // leaves just one.
    QTest::newRow("memory unknown") << 40 << qint64(-1) << 8 << 8;
    QTest::newRow("cores unknown") << 40 << 16000 * MB << 0 << 1;
    QTest::newRow("no pages") << 0 << 16000 * MB << 8 << 1;
}

void TestOcrJob::countsWorkers()
{
    QFETCH(int, pages);
    QFETCH(qint64, memory);
    QFETCH(int, cores);
    QFETCH(int, workers);
    QCOMPARE(OcrJob::getWorkerCount(size_t(pages), memory, cores, 250 * 1024 * 1024), workers);
}

void TestOcrJob::skipsPagesWithText()
{
    if (!hasEnglish())
    {
        QSKIP("Tesseract's English data is not installed");
    }
    const pdf::PDFDocument document = ocrfixture::readBytes(ocrfixture::scannedDocument(
        { { ocrfixture::TEXT_PAGE, true }, { ocrfixture::SECOND_PAGE }, { QList<QStringList>{} } }));
    // The same document runs with and without the rule, so the page with real text is the sole
    // difference between the two passes.
    for (const bool skip : { true, false })
    {
        OcrJob::Settings settings;
        settings.pages = { 0, 1, 2 };
        settings.skipPagesWithText = skip;
        OcrJob job(document, settings);
        job.run();
        QVERIFY2(job.errorMessage.isEmpty(), qPrintable(job.errorMessage));
        QCOMPARE(job.skippedPageCount, skip ? 1 : 0);
        // The blank picture gives no text.
        QCOMPARE(job.emptyPageCount, 1);
        // The blank page leaves no result either way. With skipping, page index 1 remains; without
        // it, indices 0 and 1 do, so back() is the scanned page in both passes.
        QCOMPARE(job.results.size(), skip ? size_t(1) : size_t(2));
        QCOMPARE(job.results.back().pageIndex, 1);
        QCOMPARE(job.results.back().text.toPlainText(), QStringLiteral("Another scanned page"));
        if (!skip)
        {
            QCOMPARE(job.results.front().pageIndex, 0);
            QVERIFY(job.results.front().text.toPlainText().contains("real text"));
        }
    }
}

// The first page is blank and counts as empty, the second cannot be rendered, and the third is
// blank again. An empty count of 1 at the end shows that the third was not counted after the
// error.
void TestOcrJob::stopsAtPageThatCannotBeRendered()
{
    if (!hasEnglish())
    {
        QSKIP("Tesseract's English data is not installed");
    }
    // Page 2 is one point wide.
    const QByteArray bytes = tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] >>",
                                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>" });
    OcrJob::Settings settings;
    settings.pages = { 0, 1, 2 };
    OcrJob job(ocrfixture::readBytes(bytes), settings);
    job.run();
    // The message counts pages from 1, so index 1 is reported as page 2.
    QCOMPARE(job.errorMessage, QStringLiteral("Page 2 could not be rendered."));
    QCOMPARE(job.currentPage.load(), 2);
    QCOMPARE(job.emptyPageCount, 1);
}

void TestOcrJob::reportsMissingLanguage()
{
    if (!hasEnglish())
    {
        QSKIP("Tesseract's English data is not installed");
    }
    // The test needs a name that is certainly missing, so it checks that nobody has installed data
    // under this one.
    if (OcrEngine::getAvailableLanguages().contains("xyz"))
    {
        QSKIP("a language 'xyz' is installed");
    }
    OcrJob::Settings settings;
    settings.pages = { 0 };
    settings.language = "eng+xyz";
    OcrJob job(pageOfSize(200, 200), settings);
    job.run();
    QCOMPARE(job.errorMessage, QStringLiteral("The language 'xyz' is not installed."));
    // The languages are checked before any page is taken up, so the page counter still stands at
    // 0.
    QCOMPARE(job.currentPage.load(), 0);
    QVERIFY(job.results.empty());
}

void TestOcrJob::stopsWhenCancelled()
{
    if (!hasEnglish())
    {
        QSKIP("Tesseract's English data is not installed");
    }
    const pdf::PDFDocument document =
        ocrfixture::readBytes(ocrfixture::scannedDocument({ { ocrfixture::FIRST_PAGE }, { ocrfixture::SECOND_PAGE } }));
    OcrJob::Settings settings;
    settings.pages = { 0, 1 };

    // Before the first page.
    {
        OcrJob job(document, settings);
        job.cancelled = true;
        job.run();
        QVERIFY(job.results.empty());
        // Cancelling is not an error: the message stays empty, and the caller has to look at its
        // own flag to know why results are missing.
        QVERIFY(job.errorMessage.isEmpty());
        QCOMPARE(job.currentPage.load(), 0);
    }

    // While the first page is being recognised.
    OcrJob job(document, settings);
    // The thread works on the job by reference, so the job is declared first and outlives the
    // thread object.
    std::unique_ptr<QThread> worker(QThread::create([&job]() { job.run(); }));
    worker->start();
    // Waits until recognition of the first page has visibly begun; cancelling earlier would repeat
    // the case above.
    QTRY_VERIFY_WITH_TIMEOUT(job.progress.load() >= 10, 30000);
    job.cancelled = true;
    QVERIFY(worker->wait(30000));
    // A page that was cancelled halfway leaves no partial result, and the position of 1 shows that
    // the second page was not begun.
    QVERIFY(job.results.empty());
    QVERIFY(job.errorMessage.isEmpty());
    QCOMPARE(job.currentPosition.load(), 1);
}

void TestOcrJob::recognisesTurnedScan()
{
    if (!hasEnglish())
    {
        QSKIP("Tesseract's English data is not installed");
    }
    // "osd" is left out of the list of available languages, so its file has to be looked up
    // directly.
    if (!QFile::exists(OcrEngine::getTessdataDirectory() + "/osd.traineddata"))
    {
        QSKIP("Tesseract's orientation data is not installed");
    }
    // A page scanned upside down: its picture shows the words turned by half a turn.
    // Orientation detection needs a page full of letters.
    QList<QStringList> lines = { { "Upside", "down", "scans" }, { "are", "read", "too" } };
    for (int i = 0; i < 6; ++i)
    {
        lines << QStringList{ "Every", "scanned", "line", "helps", "here" };
    }
    std::vector<ocrfixture::PlacedWord> placed;
    // The word boxes are noted while drawing, before the picture is turned, so they describe the
    // upright layout. Eight-bit grey gives one byte per pixel, as the image object below declares.
    const QImage scan = ocrfixture::drawScan(ocrfixture::FixturePage{ lines, false, QSizeF(612, 792) }, &placed).transformed(QTransform().rotate(180)).convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    for (int y = 0; y < scan.height(); ++y)
    {
        // QImage pads its rows to a multiple of four bytes, but PDF expects them without gaps, so
        // just the width is taken from each row.
        pixels.append(reinterpret_cast<const char*>(scan.constScanLine(y)), scan.width());
    }
    const QByteArray compressed = pdf::PDFFlateDecodeFilter::compress(pixels);
    // The matrix in the content stream stretches the picture over the whole page of 612 by 792
    // points. Its length of 30 is written by hand and has to change with the text.
    const QByteArray bytes = tarntest::buildPdf(
        { "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>",
          "<< /Length 30 >>\nstream\nq 612 0 0 792 0 0 cm /Im0 Do Q\nendstream",
          "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(scan.width()) + " /Height " + QByteArray::number(scan.height()) +
              " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length " + QByteArray::number(compressed.size()) +
              " >>\nstream\n" + compressed + "\nendstream" });

    OcrJob::Settings settings;
    settings.pages = { 0 };
    OcrJob job(ocrfixture::readBytes(bytes), settings);
    job.run();
    QVERIFY2(job.errorMessage.isEmpty(), qPrintable(job.errorMessage));
    QCOMPARE(job.results.size(), size_t(1));
    // The text reads in normal order, which requires the job to find the half turn and recognise
    // the picture upright.
    QVERIFY2(job.results[0].text.toPlainText().startsWith(QStringLiteral("Upside down scans\nare read too\n")),
             qPrintable(job.results[0].text.toPlainText()));
    // The first word, recognised in the turned image, maps to where it shows on the page:
    // the turned picture puts it near the bottom right corner.
    const OcrWord& first = job.results[0].text.lines.front().words.front();
    // The box belongs to the image as it was turned for recognition, so the transform of the
    // result has to contain that turn besides the scale and the flip of y.
    const QRectF onPage = job.results[0].imageToPageTransform.mapRect(first.boundingBox);
    const QRectF drawn = placed.front().box;
    // The drawn y runs down from the top. Half a turn moves a centre at (100, 60) to x = 512 and
    // 60 above the bottom edge, so y keeps its number once it is counted upwards.
    const QPointF expectedCenter(612 - drawn.center().x(), drawn.center().y());   // 180 degrees, page y up
    // Five points of slack, because the recognised box does not match the drawn one exactly.
    QVERIFY2(std::abs(onPage.center().x() - expectedCenter.x()) < 5 && std::abs(onPage.center().y() - expectedCenter.y()) < 5,
             qPrintable(QStringLiteral("%1, %2").arg(onPage.center().x()).arg(onPage.center().y())));
}

// Drawing words into the scanned pictures needs fonts, and so a GUI application.
QTEST_MAIN(TestOcrJob)
#include "test_ocr_job.moc"
