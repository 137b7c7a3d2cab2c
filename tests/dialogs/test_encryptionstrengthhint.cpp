// SPDX-License-Identifier: AGPL-3.0-or-later
// The strength hint widget: levels of a range, clamping, repainting only on a
// change, and what it paints (mark colours, text, the disabled look).
#include "dialogs/pdfencryptionstrengthhintwidget.h"

#include "pdfwidgetutils.h"

#include <QtGui/QImage>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

using namespace pdfviewer;

namespace
{

// Counts paint events and otherwise behaves as the widget itself. The painting is passed on to the
// base class, so the count does not change what is shown.
class CountingHintWidget : public PDFEncryptionStrengthHintWidget
{
public:
    CountingHintWidget() : PDFEncryptionStrengthHintWidget(nullptr) { }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        PDFEncryptionStrengthHintWidget::paintEvent(event);
    }
};

// Draws the widget into an image without showing it. It is first given its size hint, because the
// helpers below work out the places of the marks from that layout.
QImage paint(QWidget* widget)
{
    widget->resize(widget->sizeHint());
    QImage image(widget->size(), QImage::Format_ARGB32);
    // White is neither the background nor the colour of an unlit mark, so places that the widget
    // leaves unpainted stand out in the checks.
    image.fill(Qt::white);
    widget->render(&image);
    return image;
}

// Colour at the centre of mark i.
QColor markColor(const QImage& image, const QWidget* widget, int i)
{
    // Repeats the widget's geometry: a gap of 5 before each mark of 15 by 5. If the widget's
    // layout changes, these numbers must change in markColor(), textPixels() and sizeHint() alike.
    const int spacing = pdf::PDFWidgetUtils::scaleDPI_x(widget, 5);
    const QSize mark = pdf::PDFWidgetUtils::scaleDPI(widget, QSize(15, 5));
    // With unscaled sizes mark 2 starts at 5 + 2 * 20 = 45, and its middle is at 45 + 7 = 52.
    const int x = spacing + i * (mark.width() + spacing) + mark.width() / 2;
    return image.pixelColor(x, image.height() / 2);
}

// Pixels right of the marks that are not the light grey background.
int textPixels(const QImage& image, const QWidget* widget)
{
    const int spacing = pdf::PDFWidgetUtils::scaleDPI_x(widget, 5);
    const QSize mark = pdf::PDFWidgetUtils::scaleDPI(widget, QSize(15, 5));
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
    {
        // The text begins after five marks and their gaps, at 5 + 5 * 20 = 105 when nothing is
        // scaled. Counting from there keeps the marks out of the result.
        for (int x = spacing + 5 * (mark.width() + spacing); x < image.width(); ++x)
            count += image.pixelColor(x, y) != QColor(Qt::lightGray) ? 1 : 0;
    }
    return count;
}

// An unlit mark is dark grey, so any other colour counts as lit. The count does not prove that the
// lit marks come first; levels() checks their colours one by one.
int litMarks(const QImage& image, const QWidget* widget)
{
    int lit = 0;
    for (int i = 0; i < 5; ++i)
        lit += markColor(image, widget, i) != QColor(Qt::darkGray) ? 1 : 0;
    return lit;
}

}   // namespace

class TestEncryptionStrengthHint : public QObject
{
    Q_OBJECT

private slots:
    void initialState();
    void levels_data();
    void levels();
    void clamping();
    void sameValueRepaintsOnce();
    void disabledShowsNoLevel();
    void sizeHint();
};

void TestEncryptionStrengthHint::initialState()
{
    PDFEncryptionStrengthHintWidget widget(nullptr);
    QCOMPARE(widget.getMinValue(), 0);
    QCOMPARE(widget.getMaxValue(), 100);
    QCOMPARE(widget.getCurrentValue(), 50);
}

// The rows agree with five equal steps: level = 5 * (value - minimum) / (maximum - minimum),
// rounded down and at most 4. For 4 in 1..5 that is 5 * 3 / 4 = 3.75, so level 3.
void TestEncryptionStrengthHint::levels_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("level");
    QTest::addColumn<QColor>("color");

    const QColor orange = QColor::fromRgbF(1.0f, 0.5f, 0.0f, 1.0f);
    const QColor springGreen = QColor::fromRgbF(0.0f, 1.0f, 0.5f, 1.0f);
    QTest::newRow("1..5: 1") << 1 << 5 << 1 << 0 << QColor(Qt::red);
    QTest::newRow("1..5: 2") << 1 << 5 << 2 << 1 << orange;
    QTest::newRow("1..5: 3") << 1 << 5 << 3 << 2 << QColor(Qt::yellow);
    QTest::newRow("1..5: 4") << 1 << 5 << 4 << 3 << springGreen;
    QTest::newRow("1..5: 5") << 1 << 5 << 5 << 4 << QColor(Qt::green);
    // 19 and 20 lie on both sides of the first step, since 5 * 19 / 100 is 0.95 and 5 * 20 / 100
    // is exactly 1.
    QTest::newRow("0..100: 19") << 0 << 100 << 19 << 0 << QColor(Qt::red);
    QTest::newRow("0..100: 20") << 0 << 100 << 20 << 1 << orange;
    QTest::newRow("0..100: 99") << 0 << 100 << 99 << 4 << QColor(Qt::green);
    // The maximum itself would come to level 5, which does not exist, so it shares level 4 with
    // 99.
    QTest::newRow("0..100: 100") << 0 << 100 << 100 << 4 << QColor(Qt::green);
}

void TestEncryptionStrengthHint::levels()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(int, level);
    QFETCH(QColor, color);

    PDFEncryptionStrengthHintWidget widget(nullptr);
    widget.setMinValue(minimum);
    widget.setMaxValue(maximum);
    // The value is set after both bounds, because it is clamped to the range in force at that
    // moment and moving a bound can move it.
    widget.setCurrentValue(value);
    const QImage image = paint(&widget);
    // Levels count from 0, so level 0 lights one mark and level 4 all five. The lit marks share
    // one colour, that of the level reached.
    QCOMPARE(litMarks(image, &widget), level + 1);
    for (int i = 0; i <= level; ++i)
        QCOMPARE(markColor(image, &widget, i).rgba(), color.rgba());
    QCOMPARE(image.pixelColor(0, 0), QColor(Qt::lightGray));
    QVERIFY(textPixels(image, &widget) > 0);
}

void TestEncryptionStrengthHint::clamping()
{
    PDFEncryptionStrengthHintWidget widget(nullptr);
    widget.setCurrentValue(500);
    QCOMPARE(widget.getCurrentValue(), 100);
    widget.setCurrentValue(-3);
    QCOMPARE(widget.getCurrentValue(), 0);

    // Moving a bound moves the value into the new range.
    widget.setMinValue(10);
    // The value was 0 after the clamping above and is lifted to the new minimum. Further down 90
    // is pushed to the new maximum of 40 in the same way.
    QCOMPARE(widget.getCurrentValue(), 10);
    widget.setCurrentValue(90);
    widget.setMaxValue(40);
    QCOMPARE(widget.getCurrentValue(), 40);
}

void TestEncryptionStrengthHint::sameValueRepaintsOnce()
{
    CountingHintWidget widget;
    widget.resize(widget.sizeHint());
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    // Paint events still pending from showing the window are handled first, so that the count
    // taken next is a steady starting point.
    QCoreApplication::processEvents();
    const int before = widget.paints;

    widget.setCurrentValue(70);
    // A repaint arrives through the event loop, so the count is polled here. Afterwards a fixed
    // wait gives an unwanted repaint the time to show up.
    QTRY_COMPARE(widget.paints, before + 1);
    widget.setCurrentValue(70);
    QTest::qWait(50);
    QCOMPARE(widget.paints, before + 1);

    // A bound change that leaves the value inside does not repaint either.
    widget.setMaxValue(80);
    QTest::qWait(50);
    QCOMPARE(widget.paints, before + 1);
}

void TestEncryptionStrengthHint::disabledShowsNoLevel()
{
    PDFEncryptionStrengthHintWidget widget(nullptr);
    // The full value would light all five marks in an enabled widget, so the zero counts below
    // come from disabling it and not from a low value.
    widget.setCurrentValue(100);
    widget.setEnabled(false);
    const QImage image = paint(&widget);
    QCOMPARE(litMarks(image, &widget), 0);
    QCOMPARE(textPixels(image, &widget), 0);
}

void TestEncryptionStrengthHint::sizeHint()
{
    PDFEncryptionStrengthHintWidget widget(nullptr);
    const QSize hint = widget.sizeHint();
    QCOMPARE(widget.minimumSizeHint(), hint);
    const QFontMetrics metrics(widget.font());
    const int spacing = pdf::PDFWidgetUtils::scaleDPI_x(&widget, 5);
    const QSize mark = pdf::PDFWidgetUtils::scaleDPI(&widget, QSize(15, 5));
    int textWidth = 0;
    // The width is reserved for the longest of the five texts, so the widget keeps its size when
    // the level changes.
    for (const char* text : { "Very weak", "Weak", "Moderate", "Strong", "Very strong" })
        textWidth = std::max(textWidth, metrics.horizontalAdvance(QString::fromLatin1(text)));
    QCOMPARE(hint.width(), spacing + 5 * (mark.width() + spacing) + textWidth);
    // The height is that of the taller part: the mark, or a line of text with a margin of 4 in
    // total.
    QCOMPARE(hint.height(), std::max(mark.height(), metrics.lineSpacing() + pdf::PDFWidgetUtils::scaleDPI_y(&widget, 4)));
}

QTEST_MAIN(TestEncryptionStrengthHint)
#include "test_encryptionstrengthhint.moc"
