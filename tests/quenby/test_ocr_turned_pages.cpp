// SPDX-License-Identifier: AGPL-3.0-or-later
// Scanned A4 and Letter pages under each of the four page rotations: the text
// layer holds the printed words, each over the place where it is printed.
#include "ocrfixture.h"
#include "ocrjob.h"
#include "ocrtextlayer.h"

#include "pdfdocumentbuilder.h"

#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>

#include <cmath>

using namespace pdfplugin;

namespace
{

// Besides setting the raster resolution, this turns pixels back into points by 72 / 300 = 0.24.
// initTestCase spells out 300 and 0.24 itself for the fixture, so a new value here changes the
// manual pages alone.
constexpr double SCAN_RESOLUTION = 300.0;
// How far (in points) a word's centre may lie from the printed word's centre.
constexpr double MAX_OFFSET = 4.0;

// Lines of a manual page, set in Helvetica at 11 points.
const QStringList MANUAL_LINES = {
    "Searching a scanned document",
    "A scanned page is a picture of the paper. Before its words can be searched,",
    "selected or copied, the text must be recognized: the program reads the",
    "picture and adds the words it finds as an invisible layer over the page.",
    "The page looks exactly as it did before, but a search now finds the words.",
    "Recognition works best on clean scans of at least three hundred dots per",
    "inch. Pages that were scanned upside down or turned by a quarter are",
    "turned upright before they are read, and the words are placed back where",
    "they are printed on the page as it is shown.",
    "Choose the language of the text before you start; several languages may",
    "be chosen for pages that mix them. Pages that already have text are",
    "skipped unless you ask for them to be read again.",
};

// The text is kept in its normalized form, so two words are compared by plain equality.
struct PageWord
{
    QString text;
    QRectF box;   // points, origin at the shown page's top-left corner
};

// The directory is made at the first call and then shared, so equal names mean the same file: the
// rows of one manual page write the same source again, while rotated copies differ by their
// suffix.
QString scratchPath(const QString& name)
{
    static const QString dir = tarntest::makeScratchDir("quenby-turned-pages");
    return dir + QLatin1Char('/') + name;
}

// A text page of the size: the manual lines from one inch below its top.
QByteArray manualPage(const QSizeF& size)
{
    // Td counts from the bottom of the page, so on A4 the first baseline is at 841.89 - 90 =
    // 751.89. The 15 points of TL are the line step that each T* takes.
    QByteArray content = "BT /F1 11 Tf 72 " + QByteArray::number(size.height() - 90) + " Td 15 TL";
    for (const QString& line : MANUAL_LINES)
    {
        // The lines go into PDF string literals unescaped, so they must stay free of parentheses
        // and backslashes and within Latin-1.
        content += " (" + line.toLatin1() + ") Tj T*";
    }
    content += " ET";
    // The references rely on the order of this list: 1 is the catalog, 2 the page tree, 3 the
    // page, 4 the content and 5 the font.
    return tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(size.width()) + " " +
                                    QByteArray::number(size.height()) + "] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
                                tarntest::streamBody(QByteArray(), content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" });
}

// The page as a 300 dpi grey scan, alone on a page of the picture's size (as img2pdf makes it).
QByteArray scannedCopy(const QString& source)
{
    // With -gray and -singlefile, pdftoppm appends ".pgm" to this base without a page number,
    // which is the name loaded below.
    const QString base = source + "-scan";
    const tarntest::ProcessResult raster =
        tarntest::runProcess("pdftoppm", { "-r", QString::number(SCAN_RESOLUTION), "-gray", "-singlefile", source, base });
    const QImage scan = QImage(base + ".pgm").convertToFormat(QImage::Format_Grayscale8);
    if (raster.exitCode != 0 || scan.isNull())
    {
        return QByteArray();
    }
    QByteArray pixels;
    for (int y = 0; y < scan.height(); ++y)
    {
        // QImage pads its scan lines to a multiple of four bytes, while the PDF image needs
        // exactly one byte per pixel. A Letter scan is 2550 pixels wide but takes 2552 bytes per
        // line, so copying the buffer whole would shift each row by two more bytes.
        pixels.append(reinterpret_cast<const char*>(scan.constScanLine(y)), scan.width());
    }
    // The page takes its size from whole pixels: 2550 * 72 / 300 = 612 for Letter. A4 is 2480.33
    // pixels wide, so its scan differs from the source page by a fraction of a point, well within
    // MAX_OFFSET.
    const QByteArray width = QByteArray::number(scan.width() * 72.0 / SCAN_RESOLUTION);
    const QByteArray height = QByteArray::number(scan.height() * 72.0 / SCAN_RESOLUTION);
    // An image is drawn into the unit square, so the matrix stretches it to the full page.
    const QByteArray content = "q " + width + " 0 0 " + height + " 0 0 cm /Im0 Do Q";
    return tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + width + " " + height +
                                    "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>",
                                tarntest::streamBody(QByteArray(), content),
                                tarntest::streamBody("/Type /XObject /Subtype /Image /Width " + QByteArray::number(scan.width()) + " /Height " +
                                                         QByteArray::number(scan.height()) +
                                                         " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                                                     pdf::PDFFlateDecodeFilter::compress(pixels)) });
}

// The file with its one page's rotation set to the degrees.
QString rotated(const QString& path, int degrees)
{
    // completeBaseName cuts at the last dot only. The sizes in the manual names contain dots, and
    // baseName would shorten "manual-595.28x841.89-scan.pdf" to "manual-595".
    const QString result = scratchPath(QFileInfo(path).completeBaseName() + QStringLiteral("-rotate%1.pdf").arg(degrees));
    // Without a plus or minus sign qpdf sets the angle instead of adding to it, so 0 takes an
    // existing rotation away. The ":1" limits the change to the first page.
    const tarntest::ProcessResult qpdf = tarntest::runProcess("qpdf", { path, QStringLiteral("--rotate=%1:1").arg(degrees), result });
    return qpdf.exitCode == 0 ? result : QString();
}

// The size from pdfinfo is taken as that of the unrotated page, so the sides are swapped for 90
// and 270 degrees. A missing rotation line counts as 0, and output without a size gives 0 x 0.
QSizeF shownPageSize(const QString& path)
{
    const tarntest::ProcessResult info = tarntest::runProcess("pdfinfo", { path });
    const QRegularExpressionMatch match =
        QRegularExpression("Page size:\\s+([0-9.]+) x ([0-9.]+) pts").match(QString::fromUtf8(info.standardOutput));
    const QRegularExpressionMatch rotation = QRegularExpression("Page rot:\\s+([0-9]+)").match(QString::fromUtf8(info.standardOutput));
    const QSizeF size(match.captured(1).toDouble(), match.captured(2).toDouble());
    return rotation.captured(1).toInt() % 180 ? size.transposed() : size;
}

// Case and punctuation are dropped, so "Searched," and "searched" are equal and a lone dash
// becomes empty. This keeps small differences in recognised punctuation from counting as missing
// words.
QString normalized(const QString& text)
{
    QString result;
    for (const QChar c : text)
    {
        if (c.isLetterOrNumber())
        {
            result += c.toLower();
        }
    }
    return result;
}

// The words pdftotext finds, in its boxes of the shown page; only words of
// two or more letters or digits count.
std::vector<PageWord> wordsOf(const QString& path)
{
    std::vector<PageWord> words;
    // If the tool fails, nothing matches and the list is empty; the callers' checks on the number
    // of words notice that.
    const tarntest::ProcessResult bbox = tarntest::runProcess("pdftotext", { "-bbox", path, "-" });
    const QRegularExpression pattern("<word xMin=\"([0-9.-]+)\" yMin=\"([0-9.-]+)\" xMax=\"([0-9.-]+)\" yMax=\"([0-9.-]+)\">([^<]*)</word>");
    for (auto it = pattern.globalMatch(QString::fromUtf8(bbox.standardOutput)); it.hasNext();)
    {
        const QRegularExpressionMatch match = it.next();
        const QString text = normalized(match.captured(5));
        if (text.size() >= 2)
        {
            words.push_back({ text, QRectF(QPointF(match.captured(1).toDouble(), match.captured(2).toDouble()),
                                          QPointF(match.captured(3).toDouble(), match.captured(4).toDouble())) });
        }
    }
    return words;
}

// The words turned with the page by quarter turns clockwise; size is the shown
// page's before the turn.
std::vector<PageWord> turned(std::vector<PageWord> words, QSizeF size, int quarterTurns)
{
    // The double remainder brings any count into 0 to 3, so -1 becomes three clockwise turns.
    for (int turn = 0; turn < (quarterTurns % 4 + 4) % 4; ++turn)
    {
        for (PageWord& word : words)
        {
            const QRectF& box = word.box;
            // With y pointing down, a clockwise turn takes (x, y) to (height - y, x). On a page
            // 100 high, a box from (10, 20) to (30, 25) becomes (75, 10) to (80, 30). The
            // reference still reads the old box here, because the new one is built in full before
            // it is assigned.
            word.box = QRectF(QPointF(size.height() - box.bottom(), box.left()), QPointF(size.height() - box.top(), box.right()));
        }
        // The next turn needs the height of the page as it now lies, so the sides swap only after
        // all words have moved.
        size.transpose();
    }
    return words;
}

// The page of the file recognised, as the command does it, and written beside it.
QString recognised(const QString& path, QString* errorMessage)
{
    const pdf::PDFDocument document = ocrfixture::readBytes(tarntest::readFile(path));
    OcrJob::Settings settings;
    settings.pages = { 0 };
    settings.skipPagesWithText = false;
    OcrJob job(document, settings);
    job.run();
    // One page was asked for, so exactly one result must come back; the front() below depends on
    // this check.
    if (!job.errorMessage.isEmpty() || job.results.size() != 1)
    {
        *errorMessage = job.errorMessage.isEmpty() ? QStringLiteral("no text found") : job.errorMessage;
        return QString();
    }
    pdf::PDFDocumentModifier modifier(&document);
    pdf::PDFObjectReference font;
    const OcrJob::PageResult& result = job.results.front();
    if (!OcrTextLayer::addTextLayer(modifier.getBuilder(), document.getCatalog()->getPage(0)->getPageReference(), result.text,
                                    result.imageToPageTransform, &font, OcrEngine::getGlyphLessFontProgram()))
    {
        *errorMessage = QStringLiteral("no text layer");
        return QString();
    }
    // The flag and the text layer have to be in place before finalize(), and the finished document
    // is fetched only after it succeeds.
    modifier.addFlag(pdf::PDFModifiedDocument::Reset);
    if (!modifier.finalize())
    {
        *errorMessage = QStringLiteral("not finalized");
        return QString();
    }
    const QString output = scratchPath(QFileInfo(path).completeBaseName() + "-ocr.pdf");
    tarntest::writeFile(output, ocrfixture::writeBytes(*modifier.getDocument()));
    return output;
}

}   // namespace

class TestOcrTurnedPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wordsLieOverThePrintedOnes_data();
    void wordsLieOverThePrintedOnes();

private:
    // The turned A4 scan's words (recognised in poppler's picture of it) on its upright page.
    std::vector<PageWord> m_fixtureWords;
    // Size of the upright page in points, which turned() needs to move the fixture words to each
    // rotation.
    QSizeF m_fixtureSize;
};

void TestOcrTurnedPages::initTestCase()
{
    // Tesseract looks for its data where this variable points, so it is cleared before the
    // languages are listed to keep the machine's environment out of the test.
    qunsetenv("TESSDATA_PREFIX");
    if (!OcrEngine::getAvailableLanguages().contains("eng"))
    {
        QSKIP("Tesseract's English data is not installed");
    }
    if (!QFile::exists(OcrEngine::getTessdataDirectory() + "/osd.traineddata"))
    {
        QSKIP("Tesseract's orientation data is not installed");
    }
    // A skip in initTestCase skips all rows, so a machine without these programs reports no
    // failures.
    for (const char* program : { "qpdf", "pdftotext", "pdftoppm", "pdfinfo" })
    {
        if (!tarntest::hasProgram(program))
        {
            QSKIP("qpdf and poppler's tools are needed");
        }
    }

    // The fixture shows the scan turned a quarter (/Rotate 90); without its rotation it is upright.
    const QString fixture = QStringLiteral(QUENBY_TEST_DATA "/ocr-turned-a4-page.pdf");
    // Makes sure that the fixture really is shown in landscape, because the rows rely on removing
    // its rotation to get the upright page.
    QCOMPARE(shownPageSize(fixture), QSizeF(842.16, 595.2));
    const QString upright = rotated(fixture, 0);
    QVERIFY(!upright.isEmpty());
    m_fixtureSize = shownPageSize(upright);
    const QString picture = scratchPath("fixture-upright");
    QCOMPARE(tarntest::runProcess("pdftoppm", { "-r", "300", "-gray", "-singlefile", upright, picture }).exitCode, 0);
    OcrEngine engine;
    QString error;
    QVERIFY2(engine.init("eng", &error), qPrintable(error));
    const OcrPageText text = engine.recognize(QImage(picture + ".pgm"), 300, {}, {}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (const OcrLine& line : text.lines)
    {
        for (const OcrWord& word : line.words)
        {
            const QString printable = normalized(word.text);
            // These words serve as the reference, so doubtful readings are left out: a misread
            // word here would be looked for later and not found.
            if (printable.size() >= 2 && word.confidence > 80)
            {
                const QRectF& box = word.boundingBox;
                // Boxes come in pixels at 300 dpi, and 72 / 300 = 0.24 makes them points: pixel
                // 1000 lies at 240 points.
                m_fixtureWords.push_back({ printable, QRectF(box.x() * 0.24, box.y() * 0.24, box.width() * 0.24, box.height() * 0.24) });
            }
        }
    }
    // The 95 percent demanded later means little on a handful of words, so a poor reading of the
    // reference stops the test here.
    QVERIFY2(m_fixtureWords.size() > 100, qPrintable(QString::number(m_fixtureWords.size())));
}

void TestOcrTurnedPages::wordsLieOverThePrintedOnes_data()
{
    QTest::addColumn<QString>("page");   // "fixture" or the size of a manual page
    QTest::addColumn<int>("rotation");
    // Three pages under four rotations give twelve rows. The page string is split at its "x" by
    // the test, so a new size must be written as width, "x", height in points.
    for (const int rotation : { 0, 90, 180, 270 })
    {
        QTest::addRow("turned A4 scan, /Rotate %d", rotation) << QStringLiteral("fixture") << rotation;
        QTest::addRow("A4 manual page, /Rotate %d", rotation) << QStringLiteral("595.28x841.89") << rotation;
        QTest::addRow("Letter manual page, /Rotate %d", rotation) << QStringLiteral("612x792") << rotation;
    }
}

void TestOcrTurnedPages::wordsLieOverThePrintedOnes()
{
    QFETCH(QString, page);
    QFETCH(int, rotation);

    QString scan;
    std::vector<PageWord> expected;
    if (page == QLatin1String("fixture"))
    {
        scan = rotated(QStringLiteral(QUENBY_TEST_DATA "/ocr-turned-a4-page.pdf"), rotation);
        // The rotation is set absolutely, so the quarter turns count from the upright page, where
        // the fixture words were measured.
        expected = turned(m_fixtureWords, m_fixtureSize, rotation / 90);
    }
    else
    {
        const QStringList sides = page.split('x');
        const QSizeF size(sides[0].toDouble(), sides[1].toDouble());
        const QString name = scratchPath(QStringLiteral("manual-%1").arg(page));
        QVERIFY(tarntest::writeFile(name + ".pdf", manualPage(size)));
        const QByteArray copy = scannedCopy(name + ".pdf");
        QVERIFY(!copy.isEmpty());
        QVERIFY(tarntest::writeFile(name + "-scan.pdf", copy));
        // The scan's words are where pdftotext finds them on the upright text page.
        expected = turned(wordsOf(name + ".pdf"), size, rotation / 90);
        QVERIFY2(expected.size() > 100, qPrintable(QString::number(expected.size())));
        scan = rotated(name + "-scan.pdf", rotation);
    }
    QVERIFY(!scan.isEmpty());

    QString error;
    const QString result = recognised(scan, &error);
    QVERIFY2(!result.isEmpty(), qPrintable(error));
    QString check;
    QVERIFY2(tarntest::qpdfCheck(result, &check), qPrintable(check));
    const std::vector<PageWord> found = wordsOf(result);

    // Every expected word is found, over its printed place.
    int placedRight = 0;
    QStringList misplaced;
    for (const PageWord& word : expected)
    {
        // This value stays if no word has the same text, so a huge distance in the failure message
        // means that the word is missing, not displaced.
        double nearest = std::numeric_limits<double>::max();
        for (const PageWord& candidate : found)
        {
            // Common words occur many times on a page, so the closest one of the same text counts.
            // A found word is not used up by a match.
            if (candidate.text == word.text)
            {
                const QPointF offset = candidate.box.center() - word.box.center();
                nearest = std::min(nearest, std::hypot(offset.x(), offset.y()));
            }
        }
        if (nearest <= MAX_OFFSET)
        {
            ++placedRight;
        }
        else if (misplaced.size() < 8)
        {
            misplaced << QStringLiteral("%1 at (%2, %3): %4").arg(word.text).arg(word.box.center().x()).arg(word.box.center().y()).arg(nearest);
        }
    }
    // Some misreadings are allowed: of 120 expected words, 114 must be in place.
    const double share = double(placedRight) / double(expected.size());
    QVERIFY2(share >= 0.95, qPrintable(QStringLiteral("%1 of %2 words in place; %3").arg(placedRight).arg(expected.size()).arg(misplaced.join("; "))));
    // And little else on the text pages: no stray or split words.
    if (page != QLatin1String("fixture"))
    {
        // The fixture is left out because its expected list holds only the confident words, so
        // more may rightly be found there.
        QVERIFY2(found.size() <= expected.size() + 3, qPrintable(QStringLiteral("%1 words found").arg(found.size())));
    }
}

// The moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(TestOcrTurnedPages)
#include "test_ocr_turned_pages.moc"
