// SPDX-License-Identifier: AGPL-3.0-or-later
// The page-mark dialog frame (debounced preview, OK only while the mark can be written) and its colour button and font list.
#include "../controller/controllerfixture.h"

#include "pagemarksdialogbase.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

using namespace pdfplugin;

namespace
{

// A mark dialog whose writing the test decides; it records the preview pages it was asked for.
class ProbeDialog : public PageMarksDialogBase
{
public:
    // The range field is watched like the fields of a real mark dialog, so typing into it starts
    // the preview timer. No preview is asked for here, which leaves the page list empty until a
    // test or the timer calls for one.
    explicit ProbeDialog(const pdf::PDFDocument* document) : PageMarksDialogBase(document, QStringLiteral("Probe"), nullptr)
    {
        rangeEdit = new QLineEdit(this);
        getSettingsLayout()->addWidget(rangeEdit);
        watch(rangeEdit);
    }

    // Stands in for the engine: it notes the page, then throws, reports an error or succeeds as
    // the test has set it, in that order. The builder is left untouched, so a preview shows the
    // page as it is in the document.
    bool write(pdf::PDFDocumentBuilder*, QString* error, std::optional<pdf::PDFInteger> page) const override
    {
        // Noted before any failure, so a test can tell a write that failed from one that was never
        // reached. A call without a page is noted as -1.
        pages << (page ? *page : -1);
        if (throwMessage)
        {
            throw pdf::PDFException(*throwMessage);
        }
        if (!writeError.isEmpty())
        {
            *error = writeError;
            return false;
        }
        return true;
    }

    // The base dialog gets the typed text as it stands; reading it and rejecting wrong pages is
    // left to the base, which is what the tests check.
    QString getPageRange() const override { return rangeEdit->text(); }

    using PageMarksDialogBase::createFontCombo;
    using PageMarksDialogBase::watch;

    // The frame's widgets are found through the Qt object tree, the labels by object name. A
    // renamed label would give null here.
    QPushButton* okButton() const { return findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok); }
    QLabel* errorLabel() const { return findChild<QLabel*>("pageMarksError"); }
    QLabel* previewLabel() const { return findChild<QLabel*>("pageMarksPreview"); }
    // Looked up without a name, so this relies on the preview timer being the only timer among the
    // dialog's descendants.
    QTimer* timer() const { return findChild<QTimer*>(); }

    QLineEdit* rangeEdit = nullptr;
    // Empty means that writing succeeds.
    QString writeError;
    // When set, it wins over writeError, as write() looks at it first.
    std::optional<QString> throwMessage;
    // Zero-based page indexes in the order of the calls. Mutable because write() is const.
    mutable QList<pdf::PDFInteger> pages;
};

}   // namespace

class TestStrovaDialogBase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void colorButtonShowsTheColorName_data();
    void colorButtonShowsTheColorName();
    void colorButtonSignalsOnlyRealChanges();

    void previewCheckGatesOk_data();
    void previewCheckGatesOk();
    void previewShowsTheFirstChosenPage();
    void engineExceptionIsShownInTheErrorLine();
    void quickEditsRenderOnePreview();
    void acceptChecksAtOnce();
    void watchedWidgetsRestartThePreview();
    void fontListOffersTheStandardFonts();
    void pointFieldsAllowNegativeValues();

private:
    // Shared by the tests, which only read it. The dialogs are given a bare pointer, so this
    // member has to outlive them.
    pdf::PDFDocumentPointer m_document;
};

void TestStrovaDialogBase::initTestCase()
{
    controllerfixture::prepareApplication();
    m_document = controllerfixture::readDocument(controllerfixture::textDocument(3));
    // When this fails in initTestCase, Qt Test skips the test functions, so none of them runs with
    // a null document.
    QVERIFY(m_document);
}

void TestStrovaDialogBase::colorButtonShowsTheColorName_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("text");
    QTest::newRow("grey") << QColor(128, 128, 128) << QStringLiteral("#808080");
    // QColor::name() gives lower case letters, so this row fails if the button shows that name
    // unchanged.
    QTest::newRow("letters in capitals") << QColor(0xab, 0xcd, 0xef) << QStringLiteral("#ABCDEF");
    QTest::newRow("black") << QColor(Qt::black) << QStringLiteral("#000000");
}

void TestStrovaDialogBase::colorButtonShowsTheColorName()
{
    QFETCH(QColor, color);
    QFETCH(QString, text);
    PageMarksColorButton button(color, nullptr);
    QCOMPARE(button.text(), text);
    QCOMPARE(button.color(), color);
    QCOMPARE(button.iconSize(), QSize(28, 14));
    QVERIFY(!button.icon().isNull());
}

// The button must stay silent when it is given the colour it already has, first the one from the
// constructor and then one set later. Otherwise a mere repeat would start a new preview.
void TestStrovaDialogBase::colorButtonSignalsOnlyRealChanges()
{
    PageMarksColorButton button(Qt::black, nullptr);
    QSignalSpy spy(&button, &PageMarksColorButton::colorChanged);
    button.setColor(Qt::black);
    QCOMPARE(spy.count(), 0);
    button.setColor(QColor(255, 0, 0));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(button.text(), QStringLiteral("#FF0000"));
    button.setColor(QColor(255, 0, 0));
    QCOMPARE(spy.count(), 1);
}

void TestStrovaDialogBase::previewCheckGatesOk_data()
{
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("writeError");
    QTest::addColumn<QString>("error");
    // The ranges are typed with pages counted from 1, while the recorded pages count from 0:
    // "even" in a document of three pages means page 2, recorded as 1.
    QTest::addColumn<QList<pdf::PDFInteger>>("pages");

    QTest::newRow("empty range means all") << QString() << QString() << QString() << QList<pdf::PDFInteger>{ 0 };
    QTest::newRow("all") << QStringLiteral("all") << QString() << QString() << QList<pdf::PDFInteger>{ 0 };
    QTest::newRow("even") << QStringLiteral("even") << QString() << QString() << QList<pdf::PDFInteger>{ 1 };
    // The preview takes the first page in document order, not in typing order: "3, 2" gives page
    // 2, recorded as 1.
    QTest::newRow("range") << QStringLiteral("3, 2") << QString() << QString() << QList<pdf::PDFInteger>{ 1 };
    // The list stays empty because the range is rejected before anything is written. In the next
    // row the range is good, so page 0 is recorded although the write fails.
    QTest::newRow("page beyond the end") << QStringLiteral("7") << QString()
                                         << QStringLiteral("Page 7 does not exist - the document has 3 pages.") << QList<pdf::PDFInteger>{};
    QTest::newRow("writing fails") << QStringLiteral("all") << QStringLiteral("Type the text of the watermark.")
                                   << QStringLiteral("Type the text of the watermark.") << QList<pdf::PDFInteger>{ 0 };
}

void TestStrovaDialogBase::previewCheckGatesOk()
{
    QFETCH(QString, range);
    QFETCH(QString, writeError);
    QFETCH(QString, error);
    QFETCH(QList<pdf::PDFInteger>, pages);

    ProbeDialog dialog(m_document.data());
    // Before any check OK may be pressed.
    QVERIFY(dialog.okButton()->isEnabled());
    QVERIFY(dialog.errorLabel()->text().isEmpty());

    dialog.rangeEdit->setText(range);
    dialog.writeError = writeError;
    // Called directly rather than through the timer. The typing above has started the timer, but
    // no event loop runs in this test, so each call adds exactly one page.
    dialog.updatePreview();
    QCOMPARE(dialog.pages, pages);
    QCOMPARE(dialog.errorLabel()->text(), error);
    QCOMPARE(dialog.okButton()->isEnabled(), error.isEmpty());

    // Mending the cause enables OK again.
    dialog.rangeEdit->setText(QStringLiteral("1"));
    dialog.writeError.clear();
    dialog.updatePreview();
    QVERIFY(dialog.errorLabel()->text().isEmpty());
    QVERIFY(dialog.okButton()->isEnabled());
}

void TestStrovaDialogBase::previewShowsTheFirstChosenPage()
{
    ProbeDialog dialog(m_document.data());
    dialog.resize(800, 600);
    dialog.show();
    // The window has to be on the screen first, so that the layout has given the preview label its
    // real size before the picture is fitted into it.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.rangeEdit->setText(QStringLiteral("2-3"));
    dialog.updatePreview();

    QLabel* preview = dialog.previewLabel();
    const QPixmap pixmap = preview->pixmap();
    QVERIFY(!pixmap.isNull());
    QCOMPARE(preview->toolTip(), QStringLiteral("Page 2"));
    // The test runs on a screen of twice the density: the picture has twice
    // the pixels in each direction at the same size on the screen.
    QCOMPARE(dialog.devicePixelRatioF(), 2.0);
    QCOMPARE(pixmap.devicePixelRatio(), 2.0);
    // A letter page fitted into the label: 612 by 792 kept in proportion.
    const QSizeF logical = pixmap.deviceIndependentSize();
    // The pixel width must be twice the logical width. The small margins here and below leave room
    // for rounding to whole pixels.
    QVERIFY(qAbs(pixmap.width() - 2 * logical.width()) < 1);
    // It fills the label (at most 600 by 800) in one direction.
    QVERIFY(logical.width() > qMin(preview->width(), 600) - 2 || logical.height() > qMin(preview->height(), 800) - 2);
    QVERIFY(logical.width() <= qMin(preview->width(), 600) + 1);
    QVERIFY(logical.height() <= qMin(preview->height(), 800) + 1);
    // A letter page has a ratio of about 0.773; a picture stretched to the shape of the label
    // would miss it.
    QVERIFY(qAbs(logical.width() / logical.height() - 612.0 / 792.0) < 0.01);
    // The page's text is drawn: the picture is not all white.
    const QImage image = pixmap.toImage();
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; ++y)
    {
        for (int x = 0; x < image.width() && !drawn; ++x)
        {
            // One pixel darker than mid grey is enough, and both loops stop at it.
            drawn = qGray(image.pixel(x, y)) < 128;
        }
    }
    QVERIFY(drawn);

    // A failing write keeps the last picture.
    const qint64 key = preview->pixmap().cacheKey();
    // The cache key stays the same only while the label holds the same picture, so even an
    // identical picture rendered anew would be noticed.
    dialog.writeError = QStringLiteral("broken");
    dialog.updatePreview();
    QCOMPARE(preview->pixmap().cacheKey(), key);
}

// An exception from write() must not leave updatePreview(): its message goes to the error line and
// OK is switched off, just as for an error that is returned.
void TestStrovaDialogBase::engineExceptionIsShownInTheErrorLine()
{
    ProbeDialog dialog(m_document.data());
    dialog.throwMessage = QStringLiteral("The page content is damaged.");
    dialog.updatePreview();
    QCOMPARE(dialog.errorLabel()->text(), QStringLiteral("The page content is damaged."));
    QVERIFY(!dialog.okButton()->isEnabled());
}

void TestStrovaDialogBase::quickEditsRenderOnePreview()
{
    ProbeDialog dialog(m_document.data());
    // Four edits 20 ms apart take about 80 ms, and each one starts the 200 ms wait again, so
    // nothing has been rendered when the loop ends. The unfinished range "1-" is never checked.
    for (const char* text : { "1", "1-", "1-2", "1-3" })
    {
        dialog.rangeEdit->setText(QString::fromLatin1(text));
        QTest::qWait(20);
    }
    QVERIFY(dialog.pages.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(dialog.pages.size(), 1, 2000);
    // Longer than the timer's interval, so a second preview still waiting would show up in the
    // count.
    QTest::qWait(300);
    QCOMPARE(dialog.pages.size(), 1);
}

void TestStrovaDialogBase::acceptChecksAtOnce()
{
    ProbeDialog dialog(m_document.data());
    dialog.show();
    dialog.rangeEdit->setText(QStringLiteral("9"));
    QVERIFY(dialog.timer()->isActive());
    dialog.accept();
    // Not accepted, the reason shown at once, no preview left pending.
    QVERIFY(dialog.isVisible());
    // A dialog that was never closed has this result as well, so the check that it is still
    // visible is needed beside it.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.errorLabel()->text(), QStringLiteral("Page 9 does not exist - the document has 3 pages."));
    QVERIFY(!dialog.timer()->isActive());

    dialog.rangeEdit->setText(QStringLiteral("3"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The successful accept() ran the check too, and on the new range: page 3 is recorded as 2.
    QCOMPARE(dialog.pages.back(), pdf::PDFInteger(2));
}

void TestStrovaDialogBase::watchedWidgetsRestartThePreview()
{
    ProbeDialog dialog(m_document.data());
    QSpinBox* spin = new QSpinBox(&dialog);
    QDoubleSpinBox* doubleSpin = new QDoubleSpinBox(&dialog);
    QComboBox* combo = new QComboBox(&dialog);
    // Adding the items makes the first one current, so the later switch to index 1 is a real
    // change.
    combo->addItems({ "a", "b" });
    QCheckBox* check = new QCheckBox(&dialog);
    PageMarksColorButton* color = new PageMarksColorButton(Qt::black, &dialog);
    QLabel* label = new QLabel(&dialog);
    // The list type is spelled out because the pointers have different types. The label is
    // included to show that watch() accepts a widget it has no signal for.
    for (QWidget* widget : std::initializer_list<QWidget*>{ spin, doubleSpin, combo, check, color, label })
    {
        dialog.watch(widget);
    }

    // Each value differs from the one its widget starts with, since setting an equal value sends
    // no signal and would not start the timer.
    const std::function<void()> changes[] = {
        [&]() { spin->setValue(5); },        [&]() { doubleSpin->setValue(2.5); }, [&]() { combo->setCurrentIndex(1); },
        [&]() { check->setChecked(true); }, [&]() { color->setColor(Qt::red); },
    };
    for (const auto& change : changes)
    {
        // Stopped before each change, so that a running timer can only come from that change.
        dialog.timer()->stop();
        change();
        QVERIFY(dialog.timer()->isActive());
        QCOMPARE(dialog.timer()->interval(), 200);
    }
    dialog.timer()->stop();
    label->setText(QStringLiteral("not watched"));
    QVERIFY(!dialog.timer()->isActive());
}

void TestStrovaDialogBase::fontListOffersTheStandardFonts()
{
    ProbeDialog dialog(m_document.data());
    QComboBox* combo = dialog.createFontCombo(PageMarks::Font::TimesItalic);
    QCOMPARE(combo->count(), 12);
    QCOMPARE(combo->currentText(), QStringLiteral("Times Italic"));
    QCOMPARE(PageMarksDialogBase::getFont(combo), PageMarks::Font::TimesItalic);
    for (int i = 0; i < combo->count(); ++i)
    {
        // The stored number equals the position in the list, so the order of the entries and the
        // values of the font enum must stay in step.
        QCOMPARE(combo->itemData(i).toInt(), i);
    }
    QCOMPARE(combo->itemText(4), QStringLiteral("Times"));
    QCOMPARE(combo->itemText(11), QStringLiteral("Courier Bold Oblique"));
    QVERIFY(combo->toolTip().endsWith(QStringLiteral(" \"?\".")));
}

void TestStrovaDialogBase::pointFieldsAllowNegativeValues()
{
    QWidget parent;
    // The last argument is the limit in both directions: 2000 gives a range from -2000 to 2000. A
    // value of -12.5 needs the one decimal and would be cut to the minimum if the range began at
    // 0.
    QDoubleSpinBox* spin = createPointSpin(&parent, -12.5, 2000);
    QCOMPARE(spin->minimum(), -2000.0);
    QCOMPARE(spin->maximum(), 2000.0);
    QCOMPARE(spin->decimals(), 1);
    QCOMPARE(spin->value(), -12.5);
    QCOMPARE(spin->suffix(), QStringLiteral(" pt"));

    QLabel* hint = createHintLabel(QStringLiteral("hint"), &parent);
    QVERIFY(hint->wordWrap());
    QVERIFY(!hint->isEnabled());
}

// This test has its own main() instead of QTEST_MAIN because the scale factor must be in the
// environment before QApplication is built; Qt reads it at start-up.
int main(int argc, char** argv)
{
    // A high-density screen, as the preview must render for one.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    TestStrovaDialogBase test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_strova_dialogbase.moc"
