// SPDX-License-Identifier: AGPL-3.0-or-later
// Scanned images as PDF pages: page sizes from the resolution, the fallbacks,
// skipped images, colour, grey and black-and-white images as pdfimages lists
// them, and what pdftoppm shows of the written file.
#include "scannedpdfbuilder.h"

#include "testutils.h"

#include "pdfdocumentbuilder.h"
#include "pdfdocumentwriter.h"

#include <QtCore/QDir>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

using namespace pdfplugin;

namespace
{

// The folder is made on the first call and then shared by all files of the run, so two files with
// the same name would overwrite each other.
QString scratchPath(const QString& name)
{
    static const QString folder = tarntest::makeScratchDir(QStringLiteral("tovish-pages"));
    return QDir(folder).filePath(name);
}

// The resolutions are passed on untouched, including zero and negative ones, so that the fallbacks
// of the builder can be tried.
ScannedPage makePage(QSize size, int dpiX, int dpiY, QImage::Format format = QImage::Format_RGB888)
{
    QImage image(size, format);
    image.fill(Qt::white);
    return ScannedPage{ image, dpiX, dpiY };
}

// A page whose top left quarter is red, top right blue, bottom left black and
// bottom right white: an image drawn turned or mirrored shows other colours there.
QImage quarters(QSize size)
{
    // A new QImage holds undefined pixels. The four rectangles have to cover all of it, so the
    // right and bottom ones take what the halves leave over: 151 pixels across would be split into
    // 75 and 76.
    QImage image(size, QImage::Format_RGB888);
    QPainter painter(&image);
    const int w = size.width() / 2;
    const int h = size.height() / 2;
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(w, 0, size.width() - w, h, Qt::blue);
    painter.fillRect(0, h, w, size.height() - h, Qt::black);
    painter.fillRect(w, h, size.width() - w, size.height() - h, Qt::white);
    return image;
}

// The left half in the colour, the right half white.
QImage halves(QSize size, QImage::Format format, QColor left = Qt::black)
{
    // Painting is done in RGB32 and converted afterwards, so the same drawing serves colour, grey
    // and one-bit formats alike.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The painter is a temporary that ends with this statement. It has to be finished before the
    // image is converted below.
    QPainter(&image).fillRect(0, 0, size.width() / 2, size.height(), left);
    // With a threshold instead of dithering, a one-bit image gets plain areas and no dot pattern,
    // so sampling a single spot gives a reliable colour.
    return image.convertToFormat(format, Qt::ThresholdDither);
}

// The document starts without pages, so its page count equals the number of images that were
// turned into pages.
pdf::PDFDocument buildDocument(const std::vector<ScannedPage>& pages)
{
    pdf::PDFDocumentBuilder builder;
    ScannedPdfBuilder::appendPages(&builder, pages);
    return builder.build();
}

// The path is returned even when writing fails. The warning gives the reason, and the qpdf check
// in the calling case is what then fails.
QString writeDocument(const pdf::PDFDocument& document, const QString& name)
{
    const QString path = scratchPath(name);
    pdf::PDFDocumentWriter writer;
    const pdf::PDFOperationResult result = writer.write(path, &document, false);
    if (!result)
    {
        qWarning() << "writing failed:" << result.getErrorMessage();
    }
    return path;
}

}   // namespace

// The cases look at the result in two ways. Page counts and sizes are read from the document in
// memory, while storage and appearance are checked on a written file with outside tools, so an
// error shared by the project's own writer and reader would still show.
class TestScannedPdfBuilder : public QObject
{
    Q_OBJECT

private slots:
    void pageSizes_data()
    {
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<int>("dpiX");
        QTest::addColumn<int>("dpiY");
        QTest::addColumn<QSizeF>("points");

        // Points are pixels / dpi * 72: 1700 / 200 * 72 = 612 across and 2200 / 200 * 72 = 792
        // down.
        QTest::newRow("letter at 200 dpi") << QSize(1700, 2200) << 200 << 200 << QSizeF(612, 792);
        QTest::newRow("A4 at 300 dpi") << QSize(2480, 3508) << 300 << 300 << QSizeF(595.2, 841.92);
        // 300 / 300 * 72 = 72 across and 600 / 300 * 72 = 144 down.
        QTest::newRow("no resolution counts as 300") << QSize(300, 600) << 0 << 0 << QSizeF(72, 144);
        // The 200 dpi across serve for both directions, so 400 pixels down are 2 inches or 144
        // points. The default of 300 would give 96.
        QTest::newRow("missing vertical takes the horizontal") << QSize(200, 400) << 200 << 0 << QSizeF(72, 144);
        // The fallback does not work the other way round. The horizontal resolution becomes 300
        // and not 600, so 300 pixels give 72 points and not 36.
        QTest::newRow("missing horizontal is 300") << QSize(300, 600) << 0 << 600 << QSizeF(72, 72);
        QTest::newRow("negative resolution is missing") << QSize(300, 300) << -5 << -5 << QSizeF(72, 72);
        // Both directions come to one inch, 100 / 100 and 200 / 200, so an image that is not
        // square can give a square page.
        QTest::newRow("different resolutions") << QSize(100, 200) << 100 << 200 << QSizeF(72, 72);
    }

    void pageSizes()
    {
        QFETCH(QSize, pixels);
        QFETCH(int, dpiX);
        QFETCH(int, dpiY);
        QFETCH(QSizeF, points);

        const pdf::PDFDocument document = buildDocument({ makePage(pixels, dpiX, dpiY) });
        QCOMPARE(document.getCatalog()->getPageCount(), size_t(1));
        const QRectF box = document.getCatalog()->getPage(0)->getMediaBox();
        QCOMPARE(box.topLeft(), QPointF(0, 0));
        // 595.2 and 841.92 have no exact binary form, so the sizes are compared with a small
        // tolerance.
        QVERIFY2(qAbs(box.width() - points.width()) < 1e-6 && qAbs(box.height() - points.height()) < 1e-6,
                 qPrintable(QStringLiteral("%1 x %2").arg(box.width()).arg(box.height())));
    }

    void nullImagesMakeNoPage()
    {
        // The null image stands between two of different width. At 72 dpi a pixel is a point, so
        // widths of 72 and 144 show that the second page comes from the third entry.
        std::vector<ScannedPage> pages{ makePage(QSize(72, 72), 72, 72), ScannedPage{}, makePage(QSize(144, 72), 72, 72) };
        const pdf::PDFDocument document = buildDocument(pages);
        QCOMPARE(document.getCatalog()->getPageCount(), size_t(2));
        QCOMPARE(document.getCatalog()->getPage(0)->getMediaBox().width(), 72.0);
        QCOMPARE(document.getCatalog()->getPage(1)->getMediaBox().width(), 144.0);

        // An empty list is no error: it gives a document with no pages.
        QCOMPARE(buildDocument({}).getCatalog()->getPageCount(), size_t(0));
    }

    void pagesFollowTheExistingOnes()
    {
        // The existing page is 300 points wide. The scans are 100 and 200 pixels at 100 dpi, thus
        // 72 and 144 points, so the widths tell the order of all three pages.
        pdf::PDFDocumentBuilder builder;
        builder.appendPage(QRectF(0, 0, 300, 400));
        ScannedPdfBuilder::appendPages(&builder, { makePage(QSize(100, 100), 100, 100), makePage(QSize(200, 100), 100, 100) });
        const pdf::PDFDocument document = builder.build();
        QCOMPARE(document.getCatalog()->getPageCount(), size_t(3));
        QCOMPARE(document.getCatalog()->getPage(0)->getMediaBox().width(), 300.0);
        QCOMPARE(document.getCatalog()->getPage(1)->getMediaBox().width(), 72.0);
        QCOMPARE(document.getCatalog()->getPage(2)->getMediaBox().width(), 144.0);
    }

    void imagesInTheFile_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QString>("color");
        QTest::addColumn<int>("bitsPerComponent");
        QTest::addColumn<QColor>("left");

        const QColor red(Qt::red);
        const QColor black(Qt::black);
        const QColor gray(128, 128, 128);
        QTest::newRow("colour") << halves(QSize(200, 100), QImage::Format_RGB888, red) << "rgb" << 8 << red;
        // This image has an alpha channel but is opaque throughout. It has to end up like the
        // plain colour one, with no separate mask image in the file.
        QTest::newRow("colour with opacity") << halves(QSize(200, 100), QImage::Format_ARGB32, red) << "rgb" << 8 << red;
        // A colour scan of a grey page takes a third of the room.
        QTest::newRow("colour scan of grey") << halves(QSize(200, 100), QImage::Format_RGB888, gray) << "gray" << 8 << gray;
        QTest::newRow("grey") << halves(QSize(200, 100), QImage::Format_Grayscale8, gray) << "gray" << 8 << gray;
        QTest::newRow("black and white") << halves(QSize(200, 100), QImage::Format_Mono) << "gray" << 1 << black;
        QTest::newRow("black and white, bits the other way") << halves(QSize(200, 100), QImage::Format_MonoLSB) << "gray" << 1 << black;
        // Scanners give one bit per pixel with index 1 for black.
        QImage scanned(QSize(203, 100), QImage::Format_Mono);
        scanned.setColorTable({ qRgb(255, 255, 255), qRgb(0, 0, 0) });
        // Index 0 is white in this table. The fill is needed because the pixels of a new image are
        // undefined, and the loop below sets the left half alone.
        scanned.fill(0);
        for (int y = 0; y < scanned.height(); ++y)
        {
            for (int x = 0; x < scanned.width() / 2; ++x)
            {
                // For a one-bit image setPixel takes an index into the colour table, not a colour.
                scanned.setPixel(x, y, 1);
            }
        }
        // A row of 203 pixels fills 25 bytes and 3 bits of the next, so mistakes in the padding of
        // rows would show here.
        QTest::newRow("black and white as scanned, odd width") << scanned << "gray" << 1 << black;
    }

    void imagesInTheFile()
    {
        QFETCH(QImage, image);
        QFETCH(QString, color);
        QFETCH(int, bitsPerComponent);
        QFETCH(QColor, left);

        // The row's tag is the file name, so each row leaves a file of its own to look at.
        const QString path = writeDocument(buildDocument({ ScannedPage{ image, 100, 100 } }), QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
        QString output;
        QVERIFY2(tarntest::qpdfCheck(path, &output), qPrintable(output));

        const QList<tarntest::ListedImage> listed = tarntest::listImages(path);
        // pdfimages lists a soft mask as an entry of its own, so a count of one also shows that
        // none was written.
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].type, QStringLiteral("image"));
        QCOMPARE(listed[0].width, image.width());
        QCOMPARE(listed[0].height, 100);
        QCOMPARE(listed[0].color, color);
        QCOMPARE(listed[0].bitsPerComponent, bitsPerComponent);
        // pdfimages works out this resolution from the size at which the image is drawn. 200
        // pixels over 144 points give 100, so the image has to fill the page's width.
        QCOMPARE(listed[0].xPpi, 100);
        QCOMPARE(listed[0].yPpi, 100);

        // The colour on the left, white on the right, as the scan shows it.
        const QImage rendered = tarntest::renderPageWithPdftoppm(path, 50);
        // Rendering at 50 dpi halves the 100 dpi scan: 200 pixels become 100, and 203 become
        // 101.5, rounded to 102.
        QCOMPARE(rendered.size(), QSize(qRound(image.width() * 0.5), 50));
        // The samples at 0.2 and 0.8 of the width keep clear of the blurred edge in the middle,
        // and the tolerance allows for small changes of colour in rendering.
        QVERIFY2(tarntest::isNear(tarntest::colorAt(rendered, 0.2, 0.5), left, 20), qPrintable(tarntest::colorAt(rendered, 0.2, 0.5).name()));
        QVERIFY2(tarntest::isNear(tarntest::colorAt(rendered, 0.8, 0.5), Qt::white, 20), qPrintable(tarntest::colorAt(rendered, 0.8, 0.5).name()));
    }

    void imageIsUprightAndFillsThePage()
    {
        // Two pages at different resolutions: 2 by 1.5 inches and 1 by 2 inches.
        std::vector<ScannedPage> pages{ ScannedPage{ quarters(QSize(400, 300)), 200, 200 }, ScannedPage{ quarters(QSize(150, 600)), 150, 300 } };
        const QString path = writeDocument(buildDocument(pages), QStringLiteral("quarters.pdf"));
        QString output;
        QVERIFY2(tarntest::qpdfCheck(path, &output), qPrintable(output));
        QCOMPARE(tarntest::listImages(path).size(), 2);

        // At 72 dpi a rendered pixel is a point: 2 x 1.5 inches give 144 x 108, and 1 x 2 inches
        // give 72 x 144.
        const QList<QSize> renderedSizes{ QSize(144, 108), QSize(72, 144) };
        for (int page = 1; page <= 2; ++page)
        {
            // Pages are numbered from 1 here, while the list of sizes starts at 0.
            const QImage rendered = tarntest::renderPageWithPdftoppm(path, 72, page);
            QCOMPARE(rendered.size(), renderedSizes[page - 1]);
            // The positions are fractions of the rendered page, counted from the top left, so the
            // same list serves both page sizes.
            const QList<std::pair<QPointF, QColor>> expected{
                { QPointF(0.25, 0.25), Qt::red }, { QPointF(0.75, 0.25), Qt::blue }, { QPointF(0.25, 0.75), Qt::black }, { QPointF(0.75, 0.75), Qt::white },
                // The corners belong to the image: it fills the page.
                { QPointF(0.0, 0.0), Qt::red }, { QPointF(0.999, 0.0), Qt::blue }, { QPointF(0.0, 0.999), Qt::black }, { QPointF(0.999, 0.999), Qt::white },
            };
            for (const auto& [where, colour] : expected)
            {
                const QColor actual = tarntest::colorAt(rendered, where.x(), where.y());
                QVERIFY2(tarntest::isNear(actual, colour, 30),
                         qPrintable(QStringLiteral("page %1 at %2,%3: %4").arg(page).arg(where.x()).arg(where.y()).arg(actual.name())));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestScannedPdfBuilder)
#include "test_scanned_pdf_builder.moc"
