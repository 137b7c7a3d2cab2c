// SPDX-License-Identifier: AGPL-3.0-or-later
// Heavy pages render off the GUI thread: navigation returns at once, and a
// render whose page left the view is cancelled.
#include "widgetfixtures.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using namespace pdf;
using namespace widgetfixtures;

namespace
{

// Many small filled paths make MuPDF work for a while.
QByteArray heavyContent(int count)
{
    QByteArray content = "0.2 0.4 0.8 rg\n";
    content.reserve(count * 40);
    for (int i = 0; i < count; ++i)
    {
        const int x = (i * 37) % 560;
        const int y = (i * 53) % 800;
        content += QByteArray::number(x) + " " + QByteArray::number(y) + " m " + QByteArray::number(x + 20) + " " + QByteArray::number(y + 3) +
                   " l " + QByteArray::number(x + 7) + " " + QByteArray::number(y + 18) + " l f\n";
    }
    return content;
}

}   // namespace

class ResponsivenessTest : public QObject
{
    Q_OBJECT

private slots:
    void navigationDoesNotWaitForRendering();
};

void ResponsivenessTest::navigationDoesNotWaitForRendering()
{
    QList<FixturePage> pages;
    const QByteArray heavy = heavyContent(300000);
    for (int i = 0; i < 4; ++i)
        pages << FixturePage{ heavy };
    pages << FixturePage{ textPage(5) };
    View view(buildDocument(pages), QSize(600, 600));
    PDFDrawWidgetProxy* proxy = view.proxy();

    QElapsedTimer timer;
    timer.start();
    proxy->zoom(3.0);
    proxy->goToPage(0);
    proxy->goToPage(1);
    proxy->goToPage(4);
    const qint64 navigationTime = timer.elapsed();
    // Rendering one of these pages takes seconds; navigation that waited for it would too.
    QVERIFY2(navigationTime < 2000, qPrintable(QString("navigation took %1 ms").arg(navigationTime)));

    // The heavy pages left the view before they were done: their requests are gone.
    QVERIFY(view.waitForRendering(60000));
    QVERIFY(proxy->hasCurrentImage(4));
    QVERIFY(!proxy->hasCurrentImage(0));
    QVERIFY(!proxy->hasCurrentImage(1));
    QVERIFY(proxy->isRenderingIdle());
}

QTEST_MAIN(ResponsivenessTest)
#include "test_responsiveness.moc"
