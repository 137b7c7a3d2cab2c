// SPDX-License-Identifier: AGPL-3.0-or-later
// Pages painted with a QPainter: where drawn images land under the painter's
// transformations and on pages that do not start at the origin, images drawn
// twice stored once, and the pages the builder refuses.
#include "pdfdocumentwriter.h"
#include "pdfpagecontentstreambuilder.h"

#include "testutils.h"

#include <QtCore/QDir>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtTest/QtTest>

#include <limits>

using namespace pdf;

namespace
{

// QImage leaves its pixels uninitialised when made from a size, so the fill is what gives the
// picture a defined colour.
QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QString writeDocument(const PDFDocument& document, const QString& name)
{
    // The folder is made on the first call and shared by later ones, so each test has to pass a
    // file name of its own.
    static const QString folder = tarntest::makeScratchDir(QStringLiteral("pagecontentstream"));
    const QString path = QDir(folder).filePath(name);
    const PDFOperationResult result = PDFDocumentWriter().write(path, &document, false);
    // A failed write only logs its message. The path is returned all the same, so the caller
    // notices through the checks it runs on the file.
    if (!result)
    {
        qWarning() << result.getErrorMessage();
    }
    return path;
}

// The image objects named in the resources of the page.
size_t imageCount(const PDFDocument& document, size_t pageIndex)
{
    // Counts the names in the XObject dictionary of the page. Without resources or without that
    // dictionary the count is 0.
    const PDFDictionary* resources = document.getStorage().getDictionaryFromObject(document.getCatalog()->getPage(pageIndex)->getResources());
    const PDFDictionary* images = resources ? document.getStorage().getDictionaryFromObject(resources->get("XObject")) : nullptr;
    return images ? images->getCount() : 0;
}

}   // namespace

class TestPageContentStreamBuilder : public QObject
{
    Q_OBJECT

private slots:
    // Drawing uses coordinates that run down from the top left corner of the page, and the result
    // is judged by rendering the written file.
    void transformationsAndPageOrigin()
    {
        PDFDocumentBuilder builder;
        PDFPageContentStreamBuilder pages(&builder, PDFContentStreamBuilder::Qt, PDFPageContentStreamBuilder::Replace);

        // Red in the top left quarter, drawn through a translation and a scale.
        QPainter* painter = pages.beginNewPage(QRectF(0, 0, 200, 100));
        QVERIFY(painter);
        painter->translate(10, 5);
        // The painter applies the last transformation first: -5, -2.5 is doubled to -10, -5 and
        // then moved to 0, 0, and the size becomes 100 x 50. With the two calls swapped the image
        // would start at 10, 5.
        painter->scale(2, 2);
        painter->drawImage(QRectF(-5, -2.5, 50, 25), filled(QSize(4, 4), Qt::red));
        pages.end(painter);

        // A page whose media box does not start at the origin; a pixmap in its bottom right quarter.
        painter = pages.beginNewPage(QRectF(50, 70, 200, 100));
        QVERIFY(painter);
        // The target is relative to the corner of the page, without the 50, 70 of the media box.
        // Had that offset been lost in the output, the blue would miss the quarter tested below.
        painter->drawPixmap(QRectF(100, 50, 100, 50), QPixmap::fromImage(filled(QSize(3, 3), Qt::blue)), QRectF(0, 0, 3, 3));
        pages.end(painter);

        const PDFDocument document = builder.build();
        QCOMPARE(document.getCatalog()->getPageCount(), size_t(2));
        QCOMPARE(document.getCatalog()->getPage(1)->getMediaBox(), QRectF(50, 70, 200, 100));
        const QString path = writeDocument(document, QStringLiteral("transformations.pdf"));
        QString output;
        QVERIFY2(tarntest::qpdfCheck(path, &output), qPrintable(output));

        // Positions are fractions of width and height from the top left. On page 1 the red ends at
        // 100, 50, so 0.48 (96, 48) lies just inside it and 0.52 (104, 52) just outside.
        const QList<std::tuple<int, QPointF, QColor>> expected{
            { 1, QPointF(0.25, 0.25), Qt::red },   { 1, QPointF(0.75, 0.25), Qt::white }, { 1, QPointF(0.25, 0.75), Qt::white },
            { 1, QPointF(0.02, 0.02), Qt::red },   { 1, QPointF(0.48, 0.48), Qt::red },   { 1, QPointF(0.52, 0.52), Qt::white },
            { 2, QPointF(0.75, 0.75), Qt::blue },  { 2, QPointF(0.25, 0.25), Qt::white }, { 2, QPointF(0.75, 0.25), Qt::white },
            { 2, QPointF(0.98, 0.98), Qt::blue },
        };
        for (const auto& [page, where, colour] : expected)
        {
            // At 72 dpi one point becomes one pixel, hence the 200 x 100 image.
            const QImage rendered = tarntest::renderPageWithPdftoppm(path, 72, page);
            QCOMPARE(rendered.size(), QSize(200, 100));
            const QColor actual = tarntest::colorAt(rendered, where.x(), where.y());
            QVERIFY2(tarntest::isNear(actual, colour, 30), qPrintable(QStringLiteral("page %1 at %2,%3: %4").arg(page).arg(where.x()).arg(where.y()).arg(actual.name())));
        }
    }

    void imageDrawnTwiceIsStoredOnce()
    {
        PDFDocumentBuilder builder;
        PDFPageContentStreamBuilder pages(&builder);
        const QImage image = filled(QSize(2, 2), Qt::green);
        QPainter* painter = pages.beginNewPage(QRectF(0, 0, 100, 100));
        painter->drawImage(QRectF(0, 0, 50, 50), image);
        painter->drawImage(QRectF(50, 50, 50, 50), image);
        // Same size as the green image but other pixels, so it must not be merged with it.
        painter->drawImage(QRectF(50, 0, 50, 50), filled(QSize(2, 2), Qt::black));
        // A part of an image is an image of its own.
        painter->drawImage(QRectF(0, 50, 50, 50), image, QRectF(0, 0, 1, 1));
        pages.end(painter);

        const PDFDocument document = builder.build();
        // Four drawings leave three stored images: the green one, the black one and the part.
        QCOMPARE(imageCount(document, 0), size_t(3));
        const QString path = writeDocument(document, QStringLiteral("twice.pdf"));
        QVERIFY(tarntest::qpdfCheck(path));
        QCOMPARE(tarntest::listImages(path).size(), 4);
        const QImage rendered = tarntest::renderPageWithPdftoppm(path, 72);
        // This corner shows the second drawing of the shared image, so storing it once must not
        // lose a placement.
        QVERIFY(tarntest::isNear(tarntest::colorAt(rendered, 0.75, 0.75), Qt::green));
        QVERIFY(tarntest::isNear(tarntest::colorAt(rendered, 0.75, 0.25), Qt::black));
    }

    void refusedPages()
    {
        PDFDocumentBuilder builder;
        // Declared after the document builder it points to, and so destroyed before it.
        PDFPageContentStreamBuilder pages(&builder);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(!pages.beginNewPage(QRectF()));
        QVERIFY(!pages.beginNewPage(QRectF(0, 0, -10, 10)));
        // NaN compares false with everything, so a plain test for width <= 0 would let it through.
        // Infinity passes such a test as well.
        QVERIFY(!pages.beginNewPage(QRectF(0, 0, nan, 10)));
        QVERIFY(!pages.beginNewPage(QRectF(0, 0, std::numeric_limits<double>::infinity(), 10)));
        // A refused page must not leave an empty page behind in the document.
        QCOMPARE(builder.getPages().size(), size_t(0));

        QPainter* painter = pages.beginNewPage(QRectF(0, 0, 10, 10));
        QVERIFY(painter);
        // One page at a time.
        QVERIFY(!pages.beginNewPage(QRectF(0, 0, 10, 10)));
        pages.end(painter);
        // Ending the first page makes room for the next one.
        QVERIFY(pages.beginNewPage(QRectF(0, 0, 10, 10)));
        // The open page is left without content when the builder goes.
    }
};

// QPixmap needs a GUI application object, which this main creates.
QTEST_MAIN(TestPageContentStreamBuilder)
#include "test_pagecontentstreambuilder.moc"
