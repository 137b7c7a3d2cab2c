// SPDX-License-Identifier: AGPL-3.0-or-later
// The draw proxy: navigation, layouts, zoom fitting and view rotation.
#include "widgetfixtures.h"

#include "pdfoptionalcontent.h"
#include "pdfrasterizerpool.h"
#include "pdfrenderer.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using namespace pdf;
using namespace widgetfixtures;

// Builds small PDF documents in memory, shows each in a fresh View and checks what the proxy
// reports: leading page, page rectangles, zoom, signals and images. Functions ending in _data fill
// a table, and the test of the same name fetches one row per run. Layouts and operations stand in
// these tables as plain integers that are cast to the enumeration or passed on as they are.
// Geometry and page lists are checked right after a call, since they change at once. Images arrive
// later, so those checks first wait for rendering or poll for it.
class ProxyTest : public QObject
{
    Q_OBJECT

private slots:
    void navigation_data();
    void navigation();
    void fitWidth_data();
    void fitWidth();
    void fitPageShowsWholePage();
    void currentPagesLeaveOutAThinStrip_data();
    void currentPagesLeaveOutAThinStrip();
    void twoPagesSideBySide_data();
    void twoPagesSideBySide();
    void rotateView_data();
    void rotateView();
    void zoomStepsAndLimits();
    void noDocumentShowsNoPages();
    void signalsOnChange();
    void newDocumentKeepsOrResetsView_data();
    void newDocumentKeepsOrResetsView();
    void imageCacheStaysBounded();
    void prefetchRendersTheNextPages();
    void destroyedDrawInterfaceLeaves();
    void paintDrawsImagesFinishedMeanwhile();
    void renderTimesDrawnWhenAsked_data();
    void renderTimesDrawnWhenAsked();
};

// goToPage (operation -1) or one operation from a start page, in a layout;
// the shown pages must start with the expected page.
void ProxyTest::navigation_data()
{
    // The layout and operation columns hold raw enumeration values, so reordering the enumerators
    // would change what a row tests without a compile error. The row names tell which value is
    // meant, for example operation 7 for the next page and 8 for the previous one.
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("startPage");
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("expectedFirstPage");
    QTest::addColumn<int>("expectedCount");   // -1: not checked

    // Continuous rows leave the count unchecked, because the number of pages that reach into the
    // view depends on its height and on the fitted zoom.
    QTest::newRow("continuous: go to page 2") << 1 << 0 << -1 << 2 << 2 << -1;
    QTest::newRow("continuous: next page from 2") << 1 << 2 << 7 << 0 << 3 << -1;
    QTest::newRow("continuous: previous page from 2") << 1 << 2 << 8 << 0 << 1 << -1;
    QTest::newRow("continuous: previous page from 0 stays") << 1 << 0 << 8 << 0 << 0 << -1;
    QTest::newRow("continuous: document start") << 1 << 4 << 5 << 0 << 0 << -1;
    // Indexes are clamped to the ten pages of the document, 0 to 9: 100 becomes 9, and -5 in the
    // next row becomes 0.
    QTest::newRow("continuous: index beyond the end is clamped") << 1 << 0 << -1 << 100 << 9 << -1;
    QTest::newRow("continuous: negative index is clamped") << 1 << 3 << -1 << -5 << 0 << -1;
    QTest::newRow("single page: go to page 2") << 0 << 0 << -1 << 2 << 2 << 1;
    QTest::newRow("single page: next page from 2") << 0 << 2 << 7 << 0 << 3 << 1;
    QTest::newRow("single page: previous page from 2") << 0 << 2 << 8 << 0 << 1 << 1;
    QTest::newRow("single page: document end") << 0 << 0 << 6 << 0 << 9 << 1;
    // With the first page on the left the rows are 0-1, 2-3 and so on, so page 3 is led by page 2.
    // With the first page on the right, page 0 has a row to itself and the rows go on as 1-2, 3-4,
    // so page 3 leads its own row.
    QTest::newRow("two columns left: page 3 shows its row") << 2 << 0 << -1 << 3 << 2 << -1;
    QTest::newRow("two columns right: page 3 shows its row") << 3 << 0 << -1 << 3 << 3 << -1;
    // Paged layouts move by a whole spread: from 0-1 the next one is 2-3. When the first page is
    // on the right, the step from the lone page 0 leads to 1-2.
    QTest::newRow("two pages left: next page moves a pair") << 4 << 0 << 7 << 0 << 2 << 2;
    QTest::newRow("two pages right: first page is alone") << 5 << 0 << -1 << 0 << 0 << 1;
    QTest::newRow("two pages right: next pair") << 5 << 0 << 7 << 0 << 1 << 2;
}

void ProxyTest::navigation()
{
    QFETCH(int, layout);
    QFETCH(int, startPage);
    QFETCH(int, operation);
    QFETCH(int, target);
    QFETCH(int, expectedFirstPage);
    QFETCH(int, expectedCount);

    View view(textDocument(10));
    QVERIFY(view.document);
    PDFDrawWidgetProxy* proxy = view.proxy();
    proxy->setPageLayout(PageLayout(layout));
    // The zoom is set before any page is chosen, so no change of page sizes comes between the jump
    // and the check.
    proxy->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
    proxy->goToPage(startPage);
    // A row with an operation ignores its target, which is 0 there as a filler.
    if (operation < 0)
    {
        proxy->goToPage(target);
    }
    else
    {
        proxy->performOperation(operation);
    }

    const std::vector<PDFInteger> pages = view.drawWidget()->getCurrentPages();
    // Calling front() on an empty vector is undefined, so an empty list has to end the test here.
    QVERIFY(!pages.empty());
    QCOMPARE(pages.front(), PDFInteger(expectedFirstPage));
    if (expectedCount >= 0)
    {
        QCOMPARE(int(pages.size()), expectedCount);
    }
}

void ProxyTest::fitWidth_data()
{
    QTest::addColumn<QSize>("widgetSize");
    QTest::addColumn<QByteArray>("mediaBox");
    QTest::addColumn<int>("rotate");

    QTest::newRow("A4 in 800x600") << QSize(800, 600) << QByteArray("0 0 595 842") << 0;
    QTest::newRow("A4 in 400x900") << QSize(400, 900) << QByteArray("0 0 595 842") << 0;
    QTest::newRow("landscape box in 1000x500") << QSize(1000, 500) << QByteArray("0 0 842 595") << 0;
    // A quarter turn by the page swaps its sides, so the width to fit is 842 points instead of
    // 595.
    QTest::newRow("A4 rotated by the page") << QSize(800, 600) << QByteArray("0 0 595 842") << 90;
    // The box is given by two corners, so this page is 300 points wide and 400 high, and does not
    // start at the origin.
    QTest::newRow("offset media box") << QSize(700, 700) << QByteArray("100 100 400 500") << 0;
}

void ProxyTest::fitWidth()
{
    QFETCH(QSize, widgetSize);
    QFETCH(QByteArray, mediaBox);
    QFETCH(int, rotate);

    QList<FixturePage> pages;
    for (int i = 0; i < 3; ++i)
        pages << FixturePage{ textPage(i + 1), mediaBox, rotate };
    View view(buildDocument(pages), widgetSize);
    PDFDrawWidgetProxy* proxy = view.proxy();
    proxy->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);

    const PDFPage* page = view.document->getCatalog()->getPage(0);
    // The width after the page's own rotation is what lies across the view; the plain media box
    // would give a wrong expectation for the row with 90 degrees.
    const double pageWidthPoints = page->getRotatedMediaBox().width();
    // A point is 1/72 inch, so at 96 dpi and zoom 1 it covers 96 / 72 = 1.333 pixels.
    const double pixelsPerPointAtZoom1 = view.drawWidget()->logicalDpiX() / 72.0;
    const int viewportWidth = view.drawWidget()->width();
    // The page gets the viewport width less a margin on both sides. With a margin of 10, a
    // viewport of 800 pixels and 96 dpi, a 595 point page would need 780 / (595 * 1.333) = 0.983.
    const double expectedZoom = (viewportWidth - 2 * proxy->getMargin()) / (pageWidthPoints * pixelsPerPointAtZoom1);
    QVERIFY2(qAbs(proxy->getZoom() - expectedZoom) < 1e-9, qPrintable(QString("zoom %1, expected %2").arg(proxy->getZoom()).arg(expectedZoom)));
    const QRect rect = proxy->getPageRect(view.drawWidget()->getCurrentPages().front());
    // The rectangle has whole pixels while the zoom is exact, so one pixel of rounding is allowed.
    QVERIFY(qAbs(rect.width() - (viewportWidth - 2 * proxy->getMargin())) <= 1);
    QVERIFY(rect.left() >= 0 && rect.right() < viewportWidth);
}

void ProxyTest::fitPageShowsWholePage()
{
    View view(textDocument(4), QSize(900, 500));
    PDFDrawWidgetProxy* proxy = view.proxy();
    proxy->goToPage(1);
    proxy->performOperation(PDFDrawWidgetProxy::ZoomFit);
    const QRect viewport(QPoint(0, 0), view.drawWidget()->size());
    QVERIFY(viewport.contains(proxy->getPageRect(1)));
    // Fit height in a wide view gives the same zoom as fit page for a tall page.
    const double fitPageZoom = proxy->getZoom();
    // The view is wider than high and the page is tall, so the height is the tighter limit in both
    // modes. Page 1 must also still lead after the second fit.
    proxy->performOperation(PDFDrawWidgetProxy::ZoomFitHeight);
    QVERIFY(qAbs(proxy->getZoom() - fitPageZoom) < 1e-9);
    QCOMPARE(view.drawWidget()->getCurrentPages().front(), PDFInteger(1));
}

// Page 4 (index 3) is scrolled so that the given share of it shows at the top:
// of the view's height, or of its own when pages are smaller than the view.
void ProxyTest::currentPagesLeaveOutAThinStrip_data()
{
    QTest::addColumn<bool>("smallPages");
    QTest::addColumn<int>("shownPercent");
    QTest::addColumn<int>("expectedFirstPage");

    // In a view 600 pixels high, 10% is a strip of 60 pixels and 30% is 180. These two rows
    // enclose the share at which a partly shown page starts to lead, without fixing its exact
    // value.
    QTest::newRow("10% of the view: the page below leads") << false << 10 << 4;
    QTest::newRow("30% of the view: it leads") << false << 30 << 3;
    QTest::newRow("fills the view") << false << 100 << 3;
    QTest::newRow("small pages, 10% of the page") << true << 10 << 4;
    QTest::newRow("small pages, half of the page") << true << 50 << 3;
    QTest::newRow("small pages, the whole page") << true << 100 << 3;
}

void ProxyTest::currentPagesLeaveOutAThinStrip()
{
    QFETCH(bool, smallPages);
    QFETCH(int, shownPercent);
    QFETCH(int, expectedFirstPage);

    View view(textDocument(30), QSize(800, 600));
    PDFDrawWidgetProxy* proxy = view.proxy();
    proxy->setPageLayout(PageLayout::OneColumn);
    proxy->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
    if (smallPages)
    {
        proxy->zoom(0.1);
    }
    // Going to the page below leaves page index 3 just above the view, from where the scroll below
    // pulls it back in by a known amount.
    proxy->goToPage(4);

    const int viewHeight = view.drawWidget()->height();
    const QRect before = proxy->getPageRect(3);
    // Guards the setup: small pages must be less than a quarter of the view's height and the
    // others must not be, or a row would measure its share against the wrong reference.
    QVERIFY(smallPages == (before.height() * 4 < viewHeight));
    const int reference = std::min(viewHeight, before.height());
    // The part shown is the page's bottom part, except when the page fills the view.
    const int target = shownPercent == 100 ? (smallPages ? before.height() : viewHeight + 40) : reference * shownPercent / 100;
    // Scrolling by a positive amount moves the pages up. The page's lower edge is at bottom() + 1,
    // so this amount brings that edge to the height of target: with the edge at -10 and a target
    // of 60 the scroll is -70, and the page comes down by 70 pixels.
    proxy->scrollByPixels(QPoint(0, before.bottom() + 1 - target));

    const QRect viewport(QPoint(0, 0), view.drawWidget()->size());
    const QRect rect = proxy->getPageRect(3);
    const int shown = rect.intersected(viewport).height();
    // A target beyond the reference cannot show more than the reference, as in the row that fills
    // the view, where the target is 40 pixels more than its height.
    QVERIFY2(qAbs(shown - std::min(target, reference)) <= 2, qPrintable(QString("%1 px shown of %2").arg(shown).arg(reference)));

    // The strip is still drawn; it only does not lead, and the order stays.
    const std::vector<PDFInteger> visible = proxy->getVisiblePages();
    const std::vector<PDFInteger> current = view.drawWidget()->getCurrentPages();
    QCOMPARE(visible.front(), PDFInteger(3));
    QVERIFY(!current.empty());
    QCOMPARE(current.front(), PDFInteger(expectedFirstPage));
    // The current pages must equal the tail of the visible ones: with 3, 4, 5 visible and a thin
    // strip of page 3, the current pages are 4, 5.
    QVERIFY(std::equal(current.begin(), current.end(), visible.end() - PDFInteger(current.size())));

    // Next page goes on from the page being read.
    proxy->performOperation(PDFDrawWidgetProxy::NavigateNextPage);
    // The step starts at the leading page and not at the topmost visible one: with a 10% strip of
    // page 3 the leader is 4 and the next is 5, with 30% it goes from 3 to 4.
    QCOMPARE(view.drawWidget()->getCurrentPages().front(), PDFInteger(expectedFirstPage + 1));
}

void ProxyTest::twoPagesSideBySide_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("goTo");
    QTest::addColumn<int>("leftPage");
    QTest::addColumn<int>("rightPage");

    QTest::newRow("two pages, first left") << 4 << 0 << 0 << 1;
    // Going to the right page of a pair must show the whole pair, so a jump to 3 gives 2 on the
    // left and 3 on the right.
    QTest::newRow("two pages, first left, second pair") << 4 << 3 << 2 << 3;
    QTest::newRow("two pages, first right, pair after the cover") << 5 << 1 << 1 << 2;
    QTest::newRow("two columns, first left") << 2 << 0 << 0 << 1;
}

void ProxyTest::twoPagesSideBySide()
{
    QFETCH(int, layout);
    QFETCH(int, goTo);
    QFETCH(int, leftPage);
    QFETCH(int, rightPage);

    View view(textDocument(6), QSize(1000, 700));
    PDFDrawWidgetProxy* proxy = view.proxy();
    proxy->setPageLayout(PageLayout(layout));
    proxy->goToPage(goTo);
    proxy->performOperation(PDFDrawWidgetProxy::ZoomFit);

    const std::vector<PDFInteger> pages = view.drawWidget()->getCurrentPages();
    // Column layouts may show further rows below, so two is a lower bound here; it also makes the
    // two index accesses valid.
    QVERIFY(pages.size() >= 2);
    QCOMPARE(pages[0], PDFInteger(leftPage));
    QCOMPARE(pages[1], PDFInteger(rightPage));
    const QRect left = proxy->getPageRect(leftPage);
    const QRect right = proxy->getPageRect(rightPage);
    QCOMPARE(left.top(), right.top());
    // QRect::right() is the last column inside the rectangle, so a strictly smaller value means
    // that the pages do not share a column.
    QVERIFY(left.right() < right.left());
    const QRect viewport(QPoint(0, 0), view.drawWidget()->size());
    QVERIFY(viewport.contains(left));
    QVERIFY(viewport.contains(right));
}

void ProxyTest::rotateView_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("times");
    QTest::addColumn<int>("expectedRotation");
    // Where the page's lower left corner (page space) ends up in the page rectangle.
    QTest::addColumn<int>("corner");   // 0 top left, 1 top right, 2 bottom right, 3 bottom left

    // Each turn to the right moves the lower left corner one step clockwise, through the values 3,
    // 0, 1, 2. One turn to the left equals three to the right, hence rotation 3 and corner 2, and
    // four turns come back to the start.
    QTest::newRow("no rotation") << 11 << 0 << 0 << 3;
    QTest::newRow("rotate right") << 11 << 1 << 1 << 0;
    QTest::newRow("rotate right twice") << 11 << 2 << 2 << 1;
    QTest::newRow("rotate left") << 12 << 1 << 3 << 2;
    QTest::newRow("rotate right four times") << 11 << 4 << 0 << 3;
}

void ProxyTest::rotateView()
{
    QFETCH(int, operation);
    QFETCH(int, times);
    QFETCH(int, expectedRotation);
    QFETCH(int, corner);

    View view(textDocument(3), QSize(800, 800));
    PDFDrawWidgetProxy* proxy = view.proxy();
    proxy->performOperation(PDFDrawWidgetProxy::ZoomFit);
    // Taken after the fit and before the turns, as the reference for the size: an odd number of
    // quarter turns swaps width and height, an even number keeps them.
    const QRect before = proxy->getPageRect(0);
    for (int i = 0; i < times; ++i)
    {
        proxy->performOperation(operation);
    }
    QCOMPARE(int(proxy->getPageRotation()), expectedRotation);
    const QRect after = proxy->getPageRect(0);
    if (expectedRotation % 2 == 1)
    {
        QVERIFY(qAbs(after.width() - before.height()) <= 1);
        QVERIFY(qAbs(after.height() - before.width()) <= 1);
        QVERIFY(after.width() > after.height());
    }
    else
    {
        QCOMPARE(after.size(), before.size());
    }

    // Page space has its origin at the lower left with y going up, so the mapped point shows which
    // way the page has been turned, which the rectangle's size alone cannot tell for 0 and 180
    // degrees.
    const QPointF origin = proxy->getPagePointToWidgetMatrix(0).map(QPointF(0, 0));
    // QRect's right and bottom lie one pixel inside the true edge: a rectangle from 10 with width
    // 100 has right() 109, while its edge is at 110.
    const QPointF corners[] = { after.topLeft(), QPointF(after.right() + 1, after.top()), QPointF(after.right() + 1, after.bottom() + 1),
                                QPointF(after.left(), after.bottom() + 1) };
    // The limit admits one pixel of rounding in both directions, which is a distance of 1.41.
    QVERIFY2(QLineF(origin, corners[corner]).length() < 1.5,
             qPrintable(QString("origin at %1,%2").arg(origin.x()).arg(origin.y())));
}

void ProxyTest::zoomStepsAndLimits()
{
    View view(textDocument(3));
    PDFDrawWidgetProxy* proxy = view.proxy();
    proxy->zoom(1.0);
    proxy->performOperation(PDFDrawWidgetProxy::ZoomIn);
    QVERIFY(proxy->getZoom() > 1.0);
    proxy->performOperation(PDFDrawWidgetProxy::ZoomOut);
    // Zooming in and out must be inverse steps, or repeated use would let the zoom drift.
    QVERIFY(qAbs(proxy->getZoom() - 1.0) < 1e-9);
    proxy->zoom(1000.0);
    QCOMPARE(proxy->getZoom(), PDFDrawWidgetProxy::ZOOM_MAX);
    proxy->zoom(0.0001);
    QCOMPARE(proxy->getZoom(), PDFDrawWidgetProxy::ZOOM_MIN);
    // Every ordered comparison with NaN is false, so a clamp made of comparisons alone could let
    // it through. The zoom must still be a usable number afterwards.
    proxy->zoom(std::numeric_limits<double>::quiet_NaN());
    QCOMPARE(proxy->getZoom(), PDFDrawWidgetProxy::ZOOM_MIN);
    // At the largest zoom only the visible part is rendered; the view still gets its image.
    proxy->zoom(PDFDrawWidgetProxy::ZOOM_MAX);
    QVERIFY(view.waitForRendering());
}

void ProxyTest::noDocumentShowsNoPages()
{
    View view(QByteArray("not a pdf"));
    QVERIFY(!view.document);
    PDFDrawWidgetProxy* proxy = view.proxy();
    // Runs through all the operation numbers used in the tables of this test, and the others from
    // 0 to 12, to show that navigation, zoom and rotation cope with a missing document.
    for (int operation = 0; operation <= 12; ++operation)
    {
        proxy->performOperation(operation);
    }
    proxy->goToPage(3);
    QVERIFY(view.drawWidget()->getCurrentPages().empty());
    // grab() paints at once, so the paint path also runs without a document.
    view.widget->grab();
}

void ProxyTest::signalsOnChange()
{
    View view(textDocument(5));
    PDFDrawWidgetProxy* proxy = view.proxy();
    QSignalSpy drawSpaceSpy(proxy, &PDFDrawWidgetProxy::drawSpaceChanged);
    QSignalSpy layoutSpy(proxy, &PDFDrawWidgetProxy::pageLayoutChanged);
    proxy->goToPage(3);
    // A lower bound, because one jump may announce more than one change; the layout signal below
    // is counted exactly.
    QVERIFY(drawSpaceSpy.count() >= 1);
    proxy->setPageLayout(PageLayout::TwoColumnLeft);
    QCOMPARE(layoutSpy.count(), 1);
    // Setting the layout that is already in use must not emit the signal again, so the count stays
    // at 1.
    proxy->setPageLayout(PageLayout::TwoColumnLeft);
    QCOMPARE(layoutSpy.count(), 1);
    QCOMPARE(proxy->getPageLayout(), PageLayout::TwoColumnLeft);
}

void ProxyTest::newDocumentKeepsOrResetsView_data()
{
    QTest::addColumn<uint>("flags");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<int>("expectedFirstPage");

    QTest::newRow("a new document starts at the top") << uint(0x01) << 8 << 0;
    // This row differs from the first in the bit 0x80 alone, and that bit decides whether the view
    // stays at page 4 or starts again at page 0.
    QTest::newRow("a refreshed document keeps the page") << uint(0x81) << 8 << 4;
    QTest::newRow("changed annotations keep the page") << uint(0x04) << 8 << 4;
    // Page 4 does not exist in a document of three pages, so the view falls back to the last
    // index, 2.
    QTest::newRow("fewer pages: the last one is shown") << uint(0xC1) << 3 << 2;
}

void ProxyTest::newDocumentKeepsOrResetsView()
{
    QFETCH(uint, flags);
    QFETCH(int, pageCount);
    QFETCH(int, expectedFirstPage);

    View view(textDocument(8), QSize(800, 600));
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
    view.proxy()->goToPage(4);
    PDFDocumentPointer replacement = readDocument(textDocument(pageCount));
    // The activity refers to the replacement document and is handed over by pointer. The view is
    // declared earlier and so outlives both; the empty document set at the end is set while they
    // still exist.
    PDFOptionalContentActivity activity(replacement.data(), OCUsage::View);
    view.widget->setDocument(PDFModifiedDocument(replacement, &activity, flags));
    QCOMPARE(view.drawWidget()->getCurrentPages().front(), PDFInteger(expectedFirstPage));
    QVERIFY(view.waitForRendering());
    view.widget->setDocument(PDFModifiedDocument());
    QVERIFY(view.drawWidget()->getCurrentPages().empty());
}

void ProxyTest::imageCacheStaysBounded()
{
    View view(textDocument(60), QSize(800, 600));
    // The limits are lowered before the first jump, so the whole walk through the pages runs under
    // them.
    view.widget->updateCacheLimits(64 * 1024 * 1024, 16 * 1024, 32, 128);
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
    qint64 largest = 0;
    // Visits pages 0, 3, 6 up to 57, twenty stops whose images together put pressure on the cache.
    for (int page = 0; page < 60; page += 3)
    {
        view.proxy()->goToPage(page);
        QVERIFY(view.waitForRendering());
        largest = qMax(largest, view.proxy()->getImageCacheUsage());
    }
    // Shown pages are always kept; everything else stays under the limit.
    const qint64 pageImage = qint64(view.proxy()->getPageRect(57).width()) * view.proxy()->getPageRect(57).height() * 4;
    // An image takes 4 bytes per pixel, so a page of 780 by 1100 pixels needs 3,432,000 bytes. Two
    // such images are allowed on top of the limit, as shown pages are not dropped to meet it.
    QVERIFY2(largest <= view.proxy()->getImageCacheLimit() + 2 * pageImage, qPrintable(QString::number(largest)));
    // Without this an empty cache would pass the bound above.
    QVERIFY(view.proxy()->getImageCacheUsage() > 0);
}

void ProxyTest::prefetchRendersTheNextPages()
{
    View view(textDocument(8), QSize(800, 600));
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
    view.proxy()->goToPage(2);
    QVERIFY(view.waitForRendering());
    // Page 4 must have no image before the request, or the check after it would prove nothing.
    QVERIFY(!view.proxy()->hasCurrentImage(4));
    view.proxy()->prefetchPages(view.drawWidget()->getCurrentPages().back());
    QTRY_VERIFY_WITH_TIMEOUT(view.proxy()->isRenderingIdle(), 20000);
    QVERIFY(view.proxy()->hasCurrentImage(view.drawWidget()->getCurrentPages().back() + 1));
    // Prefetching has a limited reach: the last page of the document stays without an image.
    QVERIFY(!view.proxy()->hasCurrentImage(7));

    // Asked for while the shown pages still render, the pages ahead wait for
    // them, and then come.
    View fresh(textDocument(8), QSize(800, 600));
    fresh.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
    std::vector<PDFInteger> renderedOrder;
    // Connected before the jump and with no event handling in between, so the list records the
    // deliveries in their order from the first one on.
    connect(fresh.proxy(), &PDFDrawWidgetProxy::pageRendered, this, [&renderedOrder](PDFInteger page) { renderedOrder.push_back(page); });
    fresh.proxy()->goToPage(4);
    const std::vector<PDFInteger> shown = fresh.drawWidget()->getCurrentPages();
    QVERIFY(!shown.empty());
    fresh.proxy()->prefetchPages(shown.back());
    QTRY_VERIFY_WITH_TIMEOUT(fresh.proxy()->hasCurrentImage(shown.back() + 1) && fresh.proxy()->isRenderingIdle(), 20000);
    QCOMPARE_GE(renderedOrder.size(), shown.size() + 1);
    // As many deliveries as there are shown pages must come first, in whatever order. With 4 and 5
    // shown, the order 5, 4, 6 passes and 4, 6, 5 fails.
    for (size_t i = 0; i < shown.size(); ++i)
    {
        QVERIFY2(std::find(shown.begin(), shown.end(), renderedOrder[i]) != shown.end(), qPrintable(QString::number(renderedOrder[i])));
    }
}

namespace
{

// Counts the calls of drawPage in an integer owned by the test, so the count can still be read
// after the interface has been destroyed.
struct CountingDrawInterface : public IDocumentDrawInterface
{
    int* pages;
    explicit CountingDrawInterface(int* counter) : pages(counter) { }
    void drawPage(QPainter*, PDFInteger, const PDFPrecompiledPage*, PDFTextLayoutGetter&, const QTransform&, const PDFColorConvertor&,
                  QList<PDFRenderError>&) const override
    {
        // Allowed in a const method, because the pointer is the member and the integer it points
        // to is not.
        ++*pages;
    }
};

}   // namespace

void ProxyTest::destroyedDrawInterfaceLeaves()
{
    View view(textDocument(3), QSize(800, 600));
    int painted = 0;
    auto drawInterface = std::make_unique<CountingDrawInterface>(&painted);
    view.proxy()->registerDrawInterface(drawInterface.get());
    // The second registration of the same object must have no effect: the count below is one call
    // per shown page, not two.
    view.proxy()->registerDrawInterface(drawInterface.get());
    view.widget->grab();
    QCOMPARE(painted, int(view.drawWidget()->getCurrentPages().size()));
    // Destroyed without being unregistered first; the destruction alone has to take it off the
    // proxy's list.
    drawInterface.reset();
    view.widget->grab();   // must not call the destroyed interface
    QCOMPARE(painted, int(view.drawWidget()->getCurrentPages().size()));
}

void ProxyTest::paintDrawsImagesFinishedMeanwhile()
{
    // An image that finished while the window was busy is drawn by the next
    // paint, before its delivery is handled; the delivery still follows once.
    View view(textDocument(2), QSize(500, 400));
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
    QSignalSpy rendered(view.proxy(), &PDFDrawWidgetProxy::pageRendered);
    // Cut to the widget, so that the pixel loop below stays inside the grabbed image.
    const QRect pageRect = view.proxy()->getPageRect(0).intersected(view.drawWidget()->rect());
    QVERIFY(!pageRect.isEmpty());
    QVERIFY(!view.proxy()->hasCurrentImage(0));

    // No events are handled from here on: only the paint can take the image.
    QImage shot;
    QElapsedTimer timer;
    timer.start();
    while (!view.proxy()->hasCurrentImage(0) && timer.elapsed() < 20000)
    {
        // msleep() blocks without handling events, unlike QTest::qWait(), which would let the
        // delivery through and spoil the check that none has come yet.
        QThread::msleep(20);
        shot = view.drawWidget()->grab().toImage();
    }
    QVERIFY(view.proxy()->hasCurrentImage(0));
    // The image is there although its signal has not been emitted, so it was the paint that took
    // it.
    QCOMPARE(rendered.count(), 0);
    int ink = 0;
    for (int y = pageRect.top(); y <= pageRect.bottom(); ++y)
    {
        for (int x = pageRect.left(); x <= pageRect.right(); ++x)
        {
            ink += qGray(shot.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    // Dark pixels show that the page's text was painted, and not just an empty sheet.
    QVERIFY2(ink > 20, qPrintable(QString::number(ink)));

    QTRY_VERIFY_WITH_TIMEOUT(rendered.count() > 0, 5000);
    // Gives a second delivery time to arrive, so that the exact count below would catch it. Page 0
    // is counted alone because the other page may have been rendered too.
    QTest::qWait(50);
    QCOMPARE(std::count_if(rendered.begin(), rendered.end(), [](const QList<QVariant>& arguments) { return arguments.at(0).toLongLong() == 0; }), 1);
}

void ProxyTest::renderTimesDrawnWhenAsked_data()
{
    QTest::addColumn<bool>("displayTimes");
    QTest::newRow("off") << false;
    QTest::newRow("on") << true;
}

// The times are measured for every image; with the switch on, each page shows
// them in a box in its top left corner, and nothing else there changes.
void ProxyTest::renderTimesDrawnWhenAsked()
{
    QFETCH(bool, displayTimes);

    // Blank near the top left corner, where the times go.
    const QByteArray content = "0 0 1 rg 300 100 200 200 re f\n";
    View view(buildDocument({ FixturePage(content), FixturePage(content) }), QSize(500, 400));
    // Starts from the features in use and changes one flag, so the two rows differ in nothing
    // else.
    PDFRenderer::Features features = view.proxy()->getFeatures();
    features.setFlag(PDFRenderer::DisplayTimes, displayTimes);
    view.proxy()->setFeatures(features);
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
    QVERIFY(view.waitForRendering());

    const PDFRenderTimes times = view.proxy()->getPageRenderTimes(0);
    // Checked in both rows, since measuring does not depend on the switch.
    QVERIFY2(times.compileTime > 0 && times.drawTime > 0, qPrintable(QString("%1 %2").arg(times.compileTime).arg(times.drawTime)));
    // A page that does not exist reports -1, which cannot be mistaken for a measured time.
    QCOMPARE(view.proxy()->getPageRenderTimes(1000).compileTime, qint64(-1));

    const QImage shot = view.drawWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(QDir::tempPath() + QString("/tarn-render-times-%1.png").arg(displayTimes ? "on" : "off"));
    // The area is at most 220 by 70 pixels, 15,400 in all, of which the box must cover more than
    // 1000 when it is on.
    const QRect corner = QRect(view.proxy()->getPageRect(0).topLeft(), QSize(220, 70)).intersected(shot.rect());
    QVERIFY(!corner.isEmpty());
    int box = 0;
    int ink = 0;
    for (int y = corner.top(); y <= corner.bottom(); ++y)
    {
        for (int x = corner.left(); x <= corner.right(); ++x)
        {
            const QRgb pixel = shot.pixel(x, y);
            // Matches a pale yellow such as 255, 255, 200. White paper is excluded by its blue
            // value of 255.
            box += qRed(pixel) > 245 && qGreen(pixel) > 240 && qBlue(pixel) < 225 && qBlue(pixel) > 180 ? 1 : 0;
            // The blue rectangle would count as ink as well, with a grey value of 39, so it has to
            // lie outside this corner.
            ink += qGray(pixel) < 100 ? 1 : 0;
        }
    }
    if (displayTimes)
    {
        QVERIFY2(box > 1000 && ink > 50, qPrintable(QString("%1 %2").arg(box).arg(ink)));
    }
    else
    {
        // Exactly zero is expected, as this part of the page is blank and nothing may be drawn
        // over it.
        QCOMPARE(box, 0);
        QCOMPARE(ink, 0);
    }
}

// The test class is defined in this source file, so the generated moc code has to be included here
// for its signals and slots to link.
QTEST_MAIN(ProxyTest)
#include "test_proxy.moc"
