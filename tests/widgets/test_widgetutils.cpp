// SPDX-License-Identifier: AGPL-3.0-or-later
// DPI scaling and the dark-theme icon conversion.
#include "pdfwidgetutils.h"

#include <QtGui/QAction>
#include <QtGui/QPixmap>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

using namespace pdf;

// Checks the static helpers that fit sizes and icons to the screen and the theme. Sizes must grow
// with the logical DPI of the widget, and inverting an image must mirror its lightness while hue
// and alpha stay. The icon test then switches the theme, which is state shared by the whole
// process, and expects icons to change only while the dark theme is on.
class WidgetUtilsTest : public QObject
{
    Q_OBJECT

private slots:
    void scaling_data();
    void scaling();
    void invertLightness_data();
    void invertLightness();
    void iconsOnlyChangeInTheDarkTheme();
};

void WidgetUtilsTest::scaling_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("zero") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("typical") << 24;
    QTest::newRow("large") << 1024;
}

void WidgetUtilsTest::scaling()
{
    QFETCH(int, size);
    QWidget widget;
    // 96 DPI is the unscaled case. At 120 DPI the factor is 1.25, so a size of 24 becomes 30.
    const double factorX = widget.logicalDpiX() / 96.0;
    const double factorY = widget.logicalDpiY() / 96.0;
    QCOMPARE(PDFWidgetUtils::scaleDPI_x(&widget, size), qRound(size * factorX));
    QCOMPARE(PDFWidgetUtils::scaleDPI_y(&widget, size), qRound(size * factorY));
    QCOMPARE(PDFWidgetUtils::scaleDPI(&widget, QSize(size, 2 * size)), QSize(qRound(size * factorX), qRound(2 * size * factorY)));
    // Without a device the primary screen decides; it must not crash.
    QVERIFY(PDFWidgetUtils::scaleDPI_y(nullptr, size) >= 0);
}

void WidgetUtilsTest::invertLightness_data()
{
    QTest::addColumn<QColor>("input");
    QTest::addColumn<QColor>("expected");

    QTest::newRow("black becomes white") << QColor(Qt::black) << QColor(Qt::white);
    QTest::newRow("white becomes black") << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("pure red keeps its lightness") << QColor(255, 0, 0) << QColor(255, 0, 0);
    // Lightness L becomes 1 - L, here 0.2 to 0.8. Pure red has L = 0.5 and so maps to itself.
    QTest::newRow("dark blue becomes light blue") << QColor::fromHslF(2.0 / 3.0, 1.0, 0.2) << QColor::fromHslF(2.0 / 3.0, 1.0, 0.8);
    QTest::newRow("transparent stays transparent") << QColor(0, 0, 0, 0) << QColor(0, 0, 0, 0);
}

void WidgetUtilsTest::invertLightness()
{
    QFETCH(QColor, input);
    QFETCH(QColor, expected);
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(input);
    const QColor result = QColor::fromRgba(PDFWidgetUtils::invertLightness(image).pixel(1, 1));
    QCOMPARE(result.alpha(), expected.alpha());
    // A fully transparent pixel has no visible colour, so only its alpha counts. Otherwise a
    // difference of 2 per channel is allowed for rounding on the way through HSL.
    if (expected.alpha() > 0)
    {
        QVERIFY2(qAbs(result.red() - expected.red()) <= 2 && qAbs(result.green() - expected.green()) <= 2 && qAbs(result.blue() - expected.blue()) <= 2,
                 qPrintable(result.name()));
    }
}

void WidgetUtilsTest::iconsOnlyChangeInTheDarkTheme()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::black);
    const QIcon icon(pixmap);

    PDFWidgetUtils::setDarkTheme(true, false);
    QVERIFY(!PDFWidgetUtils::isDarkTheme());
    QCOMPARE(PDFWidgetUtils::convertIconForDarkTheme(icon, QSize(16, 16), 1.0).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::black));

    PDFWidgetUtils::setDarkTheme(false, true);
    QVERIFY(PDFWidgetUtils::isDarkTheme());
    QCOMPARE(PDFWidgetUtils::convertIconForDarkTheme(icon, QSize(16, 16), 1.0).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::white));
    QAction action;
    // The action gets the same source icon, which must still be black: had the conversion above
    // altered it, a second inversion would give black again.
    action.setIcon(icon);
    PDFWidgetUtils::convertActionForDarkTheme(&action, QSize(16, 16), 1.0);
    QCOMPARE(action.icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::white));
    // The theme outlives this test, so it is switched back to not dark.
    PDFWidgetUtils::setDarkTheme(false, false);
    QVERIFY(!PDFWidgetUtils::isDarkTheme());
}

QTEST_MAIN(WidgetUtilsTest)
#include "test_widgetutils.moc"
