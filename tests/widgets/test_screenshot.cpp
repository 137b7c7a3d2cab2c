// SPDX-License-Identifier: AGPL-3.0-or-later
// What the view paints: a screenshot of page 1 at fit width, the page content
// in the right place for page and view rotations, and rendering errors
// recorded per page for a broken page.
#include "widgetfixtures.h"

#include "testutils.h"

#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using namespace pdf;
using namespace widgetfixtures;

namespace
{

// Renders small documents, grabs the widget as an image and checks single pixels by colour. A test
// sets zoom and rotation, waits for rendering, grabs, and then maps a point of the page to a pixel
// with the proxy's matrix. The wait has to come before the grab, because images are made in the
// background and an early grab could show a page without its content. The two colour tests allow
// some tolerance, so slight shifts from colour conversion do not matter.
bool isBlue(QRgb pixel)
{
    return qBlue(pixel) > 200 && qRed(pixel) < 60 && qGreen(pixel) < 60;
}

bool isWhite(QRgb pixel)
{
    return qRed(pixel) > 240 && qGreen(pixel) > 240 && qBlue(pixel) > 240;
}

}   // namespace

// Each test builds its own View, so none depends on the zoom, rotation or features left by
// another.
class ScreenshotTest : public QObject
{
    Q_OBJECT

private slots:
    void firstPageAtFitWidth();
    void contentFollowsRotation_data();
    void contentFollowsRotation();
    void brokenPageRecordsErrors();
    void colourModesRenderAgain_data();
    void colourModesRenderAgain();
};

void ScreenshotTest::firstPageAtFitWidth()
{
    View view(textDocument(3), QSize(700, 900));
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
    QVERIFY(view.waitForRendering());

    const QImage image = view.widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString folder = tarntest::makeScratchDir("widget-screenshot");
    const QString file = folder + "/page1-fit-width.png";
    // Saved before the pixel checks, so the picture is there to look at when one of them fails.
    QVERIFY(image.save(file, "PNG"));
    qInfo("screenshot: %s", qPrintable(file));

    // The page fills the width between the margins; its blue box and its text are there.
    const QTransform matrix = view.proxy()->getPagePointToWidgetMatrix(0);
    // Matrix results are used directly as positions in the grab of the whole widget, which relies
    // on the draw area starting at its top left corner.
    QVERIFY(isBlue(image.pixel(matrix.map(QPointF(172, 475)).toPoint())));
    QVERIFY(isWhite(image.pixel(matrix.map(QPointF(450, 300)).toPoint())));
    // The matrix flips the y axis; mapRect() still returns a proper rectangle, and toAlignedRect()
    // widens it to whole pixels.
    const QRect heading = matrix.mapRect(QRectF(72, 755, 90, 25)).toAlignedRect();
    int dark = 0;
    for (int y = heading.top(); y <= heading.bottom(); ++y)
        for (int x = heading.left(); x <= heading.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
    // At least a twentieth of the area must be dark: at 1.333 pixels per point it is about 120 by
    // 34 pixels, 4080 in all, so more than 204 are needed.
    QVERIFY2(dark > heading.width() * heading.height() / 20, qPrintable(QString::number(dark)));
    // Outside the page (the margin) is not paper.
    QVERIFY(!isWhite(image.pixel(2, image.height() / 2)));
}

void ScreenshotTest::contentFollowsRotation_data()
{
    QTest::addColumn<int>("pageRotate");
    QTest::addColumn<int>("viewRotations");

    QTest::newRow("page 0, view 0") << 0 << 0;
    QTest::newRow("page 90, view 0") << 90 << 0;
    QTest::newRow("page 0, view right") << 0 << 1;
    // The page's own rotation and the view's add up: 270 + 90 gives a full turn, as does 180 + 2 *
    // 90 in the next row, so both look like the first row.
    QTest::newRow("page 270, view right") << 270 << 1;
    QTest::newRow("page 180, view twice right") << 180 << 2;
}

void ScreenshotTest::contentFollowsRotation()
{
    QFETCH(int, pageRotate);
    QFETCH(int, viewRotations);

    // A small blue square near the lower left corner of the page.
    const QByteArray content = "0 0 1 rg 40 40 80 80 re f\n";
    View view(buildDocument({ FixturePage{ content, "0 0 400 600", pageRotate } }), QSize(700, 700));
    // The turns come before the fit, so the zoom is computed for the page as it finally lies.
    for (int i = 0; i < viewRotations; ++i)
        view.proxy()->performOperation(PDFDrawWidgetProxy::RotateRight);
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFit);
    QVERIFY(view.waitForRendering());

    const QImage image = view.widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QTransform matrix = view.proxy()->getPagePointToWidgetMatrix(0);
    // The square runs from 40 to 120 both ways, so this is its centre. If the image were turned by
    // 180 degrees and the matrix were not, the pixel would show the white paper around 320, 520
    // instead.
    QVERIFY(isBlue(image.pixel(matrix.map(QPointF(80, 80)).toPoint())));
    QVERIFY(isWhite(image.pixel(matrix.map(QPointF(300, 450)).toPoint())));
}

void ScreenshotTest::brokenPageRecordsErrors()
{
    QList<FixturePage> pages;
    pages << FixturePage{ textPage(1) };
    // The content names an image that the resources do not have, then breaks off.
    pages << FixturePage{ "q 100 0 0 100 50 50 cm /Missing Do Q 0 0 1 rg 72 400 200 150 re f BT /F1 12 Tf (unterminated" };
    View view(buildDocument(pages), QSize(700, 500));
    QSignalSpy spy(view.widget.get(), &PDFWidget::pageRenderingErrorsChanged);
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
    // The broken page has to be in view to be rendered, and its errors are recorded from that
    // rendering.
    view.proxy()->goToPage(1);
    QVERIFY(view.waitForRendering());
    // Polled, because the errors may reach the widget after the image does.
    QTRY_VERIFY_WITH_TIMEOUT(!view.widget->getPageRenderingErrors(1).isEmpty(), 10000);
    // Errors are kept per page, so the intact first page must have none.
    QVERIFY(view.widget->getPageRenderingErrors(0).isEmpty());
    QVERIFY(spy.count() >= 1);
    QCOMPARE(spy.last().at(0).value<PDFInteger>(), PDFInteger(1));
    QVERIFY(spy.last().at(1).toInt() > 0);
    QVERIFY(view.widget->getPageRenderingErrorCount() > 0);

    // What could be drawn is drawn.
    const QImage image = view.widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint box = view.proxy()->getPagePointToWidgetMatrix(1).map(QPointF(172, 475)).toPoint();
    // The point is the centre of the rectangle, 72 + 100 and 400 + 75, but it may be scrolled out
    // of this low view, and reading a pixel outside the image is invalid.
    if (QRect(QPoint(0, 0), image.size()).contains(box))
        QVERIFY(isBlue(image.pixel(box)));
}

void ScreenshotTest::colourModesRenderAgain_data()
{
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("paperIsDark");

    QTest::newRow("normal") << uint(0) << false;
    QTest::newRow("inverted colours") << uint(PDFRenderer::InvertColors) << true;
    QTest::newRow("grey scale") << uint(PDFRenderer::Grayscale) << false;
}

void ScreenshotTest::colourModesRenderAgain()
{
    QFETCH(uint, mode);
    QFETCH(bool, paperIsDark);

    View view(textDocument(1), QSize(600, 600));
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFit);
    QVERIFY(view.waitForRendering());
    // The old mode bits are cleared first, so the row's mode does not combine with one already
    // set. Since the page was rendered before, the view has to replace an image it already has.
    view.proxy()->setFeatures((PDFRenderer::getDefaultFeatures() & ~PDFRenderer::ColorModeMask) | PDFRenderer::Features(mode));
    QVERIFY(view.waitForRendering());
    const QImage image = view.widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QTransform matrix = view.proxy()->getPagePointToWidgetMatrix(0);
    const QRgb paper = image.pixel(matrix.map(QPointF(450, 300)).toPoint());
    // Inverted white paper turns dark, while grey scale leaves it white.
    QCOMPARE(qGray(paper) < 60, paperIsDark);
    const QRgb box = image.pixel(matrix.map(QPointF(172, 475)).toPoint());
    const bool grey = qAbs(qRed(box) - qBlue(box)) < 10 && qAbs(qGreen(box) - qBlue(box)) < 10;
    // In grey the three channels nearly agree. Pure blue differs by 255 between red and blue, and
    // so does its plain inversion, yellow, so just the grey scale row may pass as grey.
    QCOMPARE(grey, mode == uint(PDFRenderer::Grayscale));
}

QTEST_MAIN(ScreenshotTest)
#include "test_screenshot.moc"
