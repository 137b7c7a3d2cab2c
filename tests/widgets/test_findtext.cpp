// SPDX-License-Identifier: AGPL-3.0-or-later
// The find tool: hits with rectangles over the whole document, options,
// next/previous moving the view to the hit.
#include "widgetfixtures.h"

#include "pdfwidgettool.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using namespace pdf;
using namespace widgetfixtures;

namespace
{

// Pages whose sentence differs, so that hits can be told apart.
QByteArray findDocument()
{
    // Page 0 holds three spellings of the word, one of them inside Betamax, on lines at 700 and
    // 680; page 2 holds one more at 400. The rows of hits_data() rest on these places, so a
    // changed sentence or position needs changed rows.
    QList<FixturePage> pages;
    pages << FixturePage{ "BT /F1 12 Tf 72 700 Td (Alpha beta gamma) Tj ET\nBT /F1 12 Tf 72 680 Td (Betamax and BETA) Tj ET\n" };
    pages << FixturePage{ "BT /F1 12 Tf 72 700 Td (Nothing to see here) Tj ET\n" };
    pages << FixturePage{ "BT /F1 12 Tf 300 400 Td (beta again) Tj ET\n" };
    pages << FixturePage{ "BT /F1 12 Tf 72 700 Td (last page) Tj ET\n" };
    return buildDocument(pages);
}

}   // namespace

class FindTextTest : public QObject
{
    Q_OBJECT

private slots:
    void hits_data();
    void hits();
    void nextAndPreviousShowTheHit();
};

void FindTextTest::hits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("wholeWords");
    QTest::addColumn<QList<int>>("pages");            // page of each hit, in order
    QTest::addColumn<QList<double>>("baselines");     // y of the text line of each hit (page space)

    // Page 0 gives beta at 700, then the start of Betamax and BETA at 680; page 2 gives beta at
    // 400. Two hits on one line are two entries with the same baseline.
    QTest::newRow("any case, inside words") << "beta" << false << false << QList<int>{ 0, 0, 0, 2 } << QList<double>{ 700, 680, 680, 400 };
    QTest::newRow("case sensitive") << "beta" << true << false << QList<int>{ 0, 2 } << QList<double>{ 700, 400 };
    QTest::newRow("whole words") << "beta" << false << true << QList<int>{ 0, 0, 2 } << QList<double>{ 700, 680, 400 };
    QTest::newRow("upper case, sensitive, whole words") << "BETA" << true << true << QList<int>{ 0 } << QList<double>{ 680 };
    QTest::newRow("two words") << "to see" << false << false << QList<int>{ 1 } << QList<double>{ 700 };
    QTest::newRow("absent") << "omega" << false << false << QList<int>{} << QList<double>{};
}

void FindTextTest::hits()
{
    QFETCH(QString, text);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, wholeWords);
    QFETCH(QList<int>, pages);
    QFETCH(QList<double>, baselines);

    View view(findDocument());
    PDFToolManager toolManager(view.proxy(), PDFToolManager::Actions(), nullptr, nullptr);
    view.widget->setToolManager(&toolManager);
    toolManager.setDocument(view.modified());
    PDFFindTextTool* tool = toolManager.getFindTextTool();
    QVERIFY(tool);

    // The spy is connected before the search starts, or an early signal would go uncounted.
    QSignalSpy spy(tool, &PDFFindTextTool::resultsChanged);
    tool->setFindText(text, caseSensitive, wholeWords);
    // The search may still be running when setFindText() returns, so the event loop turns until it
    // ends, for 20 seconds at most.
    QTRY_VERIFY_WITH_TIMEOUT(tool->isSearchFinished(), 20000);

    const PDFFindResults& results = tool->getResults();
    // A wrong count ends the test here, which keeps the index into the results below in range.
    QCOMPARE(int(results.size()), int(pages.size()));
    for (qsizetype i = 0; i < pages.size(); ++i)
    {
        const PDFFindResult& result = results[size_t(i)];
        QCOMPARE(result.getPageIndex(), PDFInteger(pages[i]));
        QCOMPARE(result.matched.toLower(), text.toLower());
        QVERIFY(!result.rectangles.empty());
        // In page space y grows upwards, so top() is the lower edge: for a baseline of 700 it may
        // be at most 701, and bottom() must lie from 705 to below 716.
        const QRectF rectangle = result.rectangles.front();
        // The box sits on its line: from below the baseline to about a text height above it.
        QVERIFY2(rectangle.top() <= baselines[i] + 1 && rectangle.bottom() >= baselines[i] + 5 && rectangle.bottom() < baselines[i] + 16,
                 qPrintable(QString("hit %1: %2 %3 %4 %5").arg(i).arg(rectangle.left()).arg(rectangle.top()).arg(rectangle.width()).arg(rectangle.height())));
        // The bounds grow with the text: the four letters of "beta" must be wider than 10 and
        // narrower than 48 points.
        QVERIFY(rectangle.width() > 5 * text.size() * 0.5);
        QVERIFY(rectangle.width() < 12 * text.size());
    }
    QCOMPARE(tool->getCurrentResultIndex(), results.empty() ? -1 : 0);
    QVERIFY(spy.count() >= 1);
}

void FindTextTest::nextAndPreviousShowTheHit()
{
    View view(findDocument(), QSize(600, 400));
    view.proxy()->zoom(2.0);
    // The actions are declared before the tool manager that points to them, so they are destroyed
    // after it.
    QAction next;
    QAction previous;
    PDFToolManager::Actions actions;
    actions.findNextAction = &next;
    actions.findPrevAction = &previous;
    PDFToolManager toolManager(view.proxy(), actions, nullptr, nullptr);
    view.widget->setToolManager(&toolManager);
    toolManager.setDocument(view.modified());
    PDFFindTextTool* tool = toolManager.getFindTextTool();
    tool->setFindText("beta", true, true);
    QTRY_VERIFY_WITH_TIMEOUT(tool->isSearchFinished(), 20000);
    QCOMPARE(int(tool->getResults().size()), 2);
    QVERIFY(next.isEnabled());

    const QRect viewport(QPoint(0, 0), view.drawWidget()->size());
    auto currentHitInView = [&]() {
        // The matrix is asked for at each call, so the answer follows the scrolling. There must be
        // a current hit, as an index of -1 would reach outside the results.
        const PDFFindResult& result = tool->getResults()[size_t(tool->getCurrentResultIndex())];
        const QRectF hit = view.proxy()->getPagePointToWidgetMatrix(result.getPageIndex()).mapRect(result.rectangles.front());
        return viewport.contains(hit.toRect());
    };
    QVERIFY(currentHitInView());
    next.trigger();
    QCOMPARE(tool->getCurrentResultIndex(), 1);
    QCOMPARE(view.drawWidget()->getCurrentPages().front() <= 2, true);
    QVERIFY(currentHitInView());
    // From the last of the two hits, next wraps round to the first, and previous then wraps back
    // to the last.
    next.trigger();
    QCOMPARE(tool->getCurrentResultIndex(), 0);
    previous.trigger();
    QCOMPARE(tool->getCurrentResultIndex(), 1);
    QVERIFY(currentHitInView());

    // Painting the highlights must not disturb anything.
    const QImage image = view.widget->grab().toImage();
    QVERIFY(!image.isNull());

    tool->setFindText(QString());
    QVERIFY(tool->getResults().empty());
    QVERIFY(!next.isEnabled());
}

QTEST_MAIN(FindTextTest)
#include "test_findtext.moc"
