// SPDX-License-Identifier: AGPL-3.0-or-later
// The watermark, header and footer, Bates, background and remove marks dialogs: defaults, their controls' rules and their checks.
#include "../controller/controllerfixture.h"

#include "backgrounddialog.h"
#include "batesdialog.h"
#include "headerfooterdialog.h"
#include "removemarksdialog.h"
#include "watermarkdialog.h"

#include "modalanswerer.h"
#include "strovafixture.h"
#include "widgetlookup.h"

#include "pdfsettings.h"

#include <QtCore/QSettings>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>

#include <memory>

using namespace pdfplugin;
using tarntest::child;

namespace
{

// Qt Test cases that build the page marks dialogs around one shared three-page document, drive
// their controls by object name, and read back the settings, the error label and the OK button.
// Most cases follow one path: set widgets, call getSettings for the values a caller would receive,
// or call updatePreview and then look at the error and OK. The helpers find widgets and make
// encrypted input files. The last test runs the four mark dialogs through a common base and a
// table of fields to prove what is stored between openings. Stored settings are the state that
// could leak from one case to the next, so init wipes them before each one.
QPushButton* okButton(const QDialog& dialog)
{
    return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

// The mark dialogs show their refusal in a label with this same object name, so one helper serves
// them all. An empty text means that the last check found nothing wrong. The label follows
// updatePreview or a refused accept, so call one of those first.
QString errorText(const QDialog& dialog)
{
    return child<QLabel>(dialog, "pageMarksError")->text();
}

// Finds a button that the tests know by its caption instead of an object name. The comparison is
// exact, so a mnemonic ampersand in the caption would have to be part of the text passed in.
// Returns nullptr when no button matches.
QPushButton* buttonWithText(const QDialog& dialog, const QString& text)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
    {
        if (button->text() == text)
        {
            return button;
        }
    }
    return nullptr;
}

// Delivers the focus event straight to the widget, so the dialog reacts as if the field had been
// clicked although no window is shown. The widget does not really gain the keyboard focus.
// sendEvent is synchronous and does not take ownership, which is why the event can live on the
// stack.
void sendFocusIn(QWidget* widget)
{
    QFocusEvent event(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(widget, &event);
}

// A PDF file made by qpdf from plain bytes with the given encryption arguments.
QString encryptedFile(const QString& folder, const QString& name, const QByteArray& plain, const QStringList& encryption)
{
    // The unencrypted input stays in the folder beside the result under a "plain-" prefix, so
    // "locked.pdf" is made from "plain-locked.pdf". Names must differ within one folder, or a
    // later call overwrites an earlier file.
    const QString in = folder + "/plain-" + name;
    const QString out = folder + "/" + name;
    if (!tarntest::writeFile(in, plain))
    {
        return QString();
    }
    // qpdf expects the user password, the owner password and the key length right after --encrypt,
    // then any restrictions, and "--" to end them. Callers pass the list in that order. An empty
    // user password gives a file that opens without asking but still carries its restrictions.
    const tarntest::ProcessResult result = tarntest::runProcess("qpdf", QStringList{ "--encrypt" } + encryption + QStringList{ "--", in, out });
    // Any exit code but 0 counts as failure, including the one qpdf uses for mere warnings. The
    // caller gets an empty path, which it must check before using the file.
    if (result.exitCode != 0)
    {
        qWarning() << "qpdf failed:" << result.standardError;
        return QString();
    }
    return out;
}

}   // namespace

// Qt Test runs the private slots as test cases in the order of their declaration. A slot ending in
// _data fills the table for the slot of the same name, which then runs once per row, with init
// before each row.
class TestStrovaDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void watermarkDefaults();
    void watermarkEnabling();
    void watermarkImagePathChoosesTheImage();
    void watermarkRotationPickedByTheUserStays();
    void watermarkReadsTheImageOncePerPath();
    void watermarkPreviewChecksTheText();

    void headerFooterDefaults();
    void headerFooterTokensGoToTheFieldClickedLast();
    void headerFooterPreviewPage_data();
    void headerFooterPreviewPage();
    void headerFooterDateFormats();

    void batesSample_data();
    void batesSample();
    void batesSettings();

    void backgroundStartsWithoutFile();
    void backgroundRefusesFiles_data();
    void backgroundRefusesFiles();
    void backgroundPassword();
    void backgroundReadsAFileOnce();
    void backgroundPages();

    void removeMarksCountsPages();

    void valuesAreKeptPerKind_data();
    void valuesAreKeptPerKind();

private:
    // Scratch folder shared by the cases that write files. Each of them uses its own file names,
    // so the cases stay independent of their order.
    QString m_folder;
    // Three pages long, which several expectations depend on: page 4 must be refused, a watermark
    // on all pages must count 3, and the current page index 2 must read as page 3. The dialogs get
    // a bare pointer to it, so it has to outlive them.
    pdf::PDFDocumentPointer m_document;
    QByteArray m_documentBytes;
};

void TestStrovaDialogs::initTestCase()
{
    // The application is prepared before any document or dialog is made. If the check at the end
    // of this function fails, Qt Test runs none of the cases, so they can use m_document without
    // testing it again.
    controllerfixture::prepareApplication();
    m_folder = tarntest::makeScratchDir("strova-dialogs");
    m_documentBytes = controllerfixture::textDocument(3);
    m_document = controllerfixture::readDocument(m_documentBytes);
    QVERIFY(m_document);
}

void TestStrovaDialogs::init()
{
    // Each test starts from dialogs that were never accepted.
    QSettings settings = pdf::PDFSettings::openStore();
    // Removes the whole group with everything below it. Without this, a case that accepts a dialog
    // would change the defaults that later cases, or later rows of the same case, expect to find.
    settings.remove(QStringLiteral("Strova"));
}

void TestStrovaDialogs::watermarkDefaults()
{
    WatermarkDialog dialog(m_document.data(), nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Add Watermark"));
    const PageMarks::WatermarkSettings settings = dialog.getSettings();
    QVERIFY(!settings.useImage);
    QVERIFY(settings.text.isEmpty());
    QCOMPARE(settings.font, PageMarks::Font::HelveticaBold);
    QCOMPARE(settings.fontSize, 72.0);
    QCOMPARE(settings.color, QColor(128, 128, 128));
    QVERIFY(settings.fitToPage);
    QVERIFY(settings.imageData.isEmpty());
    QCOMPARE(settings.scale, 1.0);
    QVERIFY(settings.scaleToPage);
    // The opacity control works in percent and the record in fractions: its default of 40 arrives
    // here as 0.4.
    QCOMPARE(settings.opacity, 0.4);
    QVERIFY(settings.diagonal);
    QCOMPARE(settings.rotation, 0.0);
    QVERIFY(!settings.behindContent);
    // A value of Qt::Alignment: 0x80 for the vertical centre plus 0x04 for the horizontal centre.
    // The corners tested below are built the same way, top 0x20 with right 0x02 as 0x22, and
    // bottom 0x40 with left 0x01 as 0x41.
    QCOMPARE(settings.alignment, 0x84);
    QCOMPARE(settings.offsetX, 0.0);
    QCOMPARE(settings.offsetY, 0.0);
    QCOMPARE(settings.pageRange, QStringLiteral("all"));

    // The position buttons carry the alignment of their cell.
    QRadioButton* topRight = child<QRadioButton>(dialog, "watermarkPositionTopRight");
    topRight->setChecked(true);
    QCOMPARE(dialog.getSettings().alignment, 0x22);
    child<QRadioButton>(dialog, "watermarkPositionBottomLeft")->setChecked(true);
    QCOMPARE(dialog.getSettings().alignment, 0x41);
    // The position buttons must exclude each other, otherwise two cells could be checked and the
    // alignment would be ambiguous.
    QVERIFY(!topRight->isChecked());

    QComboBox* rotation = child<QComboBox>(dialog, "watermarkRotationCombo");
    // The first entry is the diagonal, which is a flag of its own and leaves rotation at 0.
    // Choosing a fixed angle has to clear that flag as well as set the number, here -45.
    rotation->setCurrentIndex(3);
    QVERIFY(!dialog.getSettings().diagonal);
    QCOMPARE(dialog.getSettings().rotation, -45.0);
    child<QComboBox>(dialog, "watermarkLayerCombo")->setCurrentIndex(1);
    QVERIFY(dialog.getSettings().behindContent);
}

void TestStrovaDialogs::watermarkEnabling()
{
    WatermarkDialog dialog(m_document.data(), nullptr);
    QCheckBox* fit = child<QCheckBox>(dialog, "watermarkFitCheck");
    QLineEdit* text = child<QLineEdit>(dialog, "watermarkTextEdit");
    QLineEdit* image = child<QLineEdit>(dialog, "watermarkImageEdit");
    QCheckBox* relative = child<QCheckBox>(dialog, "watermarkRelativeCheck");
    QComboBox* rotation = child<QComboBox>(dialog, "watermarkRotationCombo");
    QDoubleSpinBox* fontSize = nullptr;
    // The font size box is recognised by its upper limit of 1000, as no object name is used for it
    // here. If several boxes had that limit the last one would win, so a new control with the same
    // maximum would disturb this search.
    for (QDoubleSpinBox* spin : dialog.findChildren<QDoubleSpinBox*>())
    {
        if (spin->maximum() == 1000)
        {
            fontSize = spin;
        }
    }
    QVERIFY(fontSize);
    QSpinBox* customRotation = nullptr;
    // The box for a custom angle is told apart from the other integer boxes by its lower limit of
    // -360.
    for (QSpinBox* spin : dialog.findChildren<QSpinBox*>())
    {
        if (spin->minimum() == -360)
        {
            customRotation = spin;
        }
    }
    QVERIFY(customRotation);

    // The starting state is a text watermark fitted to the page. The font size is then closed
    // because the fit decides it, the image controls are closed because text is chosen, and the
    // custom angle is closed because the diagonal is selected.
    QVERIFY(text->isEnabled());
    QVERIFY(fit->isEnabled());
    QVERIFY(!fontSize->isEnabled());
    QVERIFY(!image->isEnabled());
    QVERIFY(!relative->isEnabled());
    QVERIFY(!customRotation->isEnabled());

    fit->setChecked(false);
    QVERIFY(fontSize->isEnabled());
    fit->setChecked(true);
    QVERIFY(!fontSize->isEnabled());

    // The custom angle is the last entry of the list, so it is reached through the count and stays
    // right when fixed angles are added before it. Selecting it opens the number box, whose value
    // then becomes the rotation.
    rotation->setCurrentIndex(rotation->count() - 1);
    QVERIFY(customRotation->isEnabled());
    customRotation->setValue(30);
    QCOMPARE(dialog.getSettings().rotation, 30.0);

    // Choosing the image swaps the two groups of controls: what belongs to the text closes, and
    // the path and the relative scale open.
    child<QRadioButton>(dialog, "watermarkImageRadio")->setChecked(true);
    QVERIFY(!text->isEnabled());
    QVERIFY(!fit->isEnabled());
    QVERIFY(!fontSize->isEnabled());
    QVERIFY(image->isEnabled());
    QVERIFY(relative->isEnabled());
}

// Filling in a path switches the kind to image and, as the rotation was not touched by the user,
// moves it from diagonal to horizontal. The file need not exist for that. Clearing the path does
// not switch back; choosing the text does, and it brings the diagonal back too.
void TestStrovaDialogs::watermarkImagePathChoosesTheImage()
{
    WatermarkDialog dialog(m_document.data(), nullptr);
    QComboBox* rotation = child<QComboBox>(dialog, "watermarkRotationCombo");
    QLineEdit* image = child<QLineEdit>(dialog, "watermarkImageEdit");
    image->setText(QStringLiteral("/tmp/logo.png"));
    QVERIFY(child<QRadioButton>(dialog, "watermarkImageRadio")->isChecked());
    QCOMPARE(rotation->currentText(), QStringLiteral("0° (horizontal)"));
    QVERIFY(!dialog.getSettings().diagonal);

    image->clear();
    QVERIFY(child<QRadioButton>(dialog, "watermarkImageRadio")->isChecked());

    child<QRadioButton>(dialog, "watermarkTextRadio")->setChecked(true);
    QCOMPARE(rotation->currentIndex(), 0);
    QVERIFY(dialog.getSettings().diagonal);
}

void TestStrovaDialogs::watermarkRotationPickedByTheUserStays()
{
    WatermarkDialog dialog(m_document.data(), nullptr);
    QComboBox* rotation = child<QComboBox>(dialog, "watermarkRotationCombo");
    rotation->setCurrentIndex(4);
    // setCurrentIndex does not emit activated, which Qt reserves for a choice made by the user.
    // The test emits it by hand so that the dialog sees a user's pick, and the entry must then
    // survive both changes of kind.
    emit rotation->activated(4);
    child<QRadioButton>(dialog, "watermarkImageRadio")->setChecked(true);
    QCOMPARE(rotation->currentIndex(), 4);
    child<QRadioButton>(dialog, "watermarkTextRadio")->setChecked(true);
    QCOMPARE(rotation->currentIndex(), 4);
    QCOMPARE(dialog.getSettings().rotation, 90.0);
}

// getSettings hands over the raw bytes of the file, so plain words do as image content here. The
// bytes are tied to the path: a new path causes a new read, while the same path keeps what was
// read before.
void TestStrovaDialogs::watermarkReadsTheImageOncePerPath()
{
    const QString first = m_folder + "/first.png";
    const QString second = m_folder + "/second.png";
    QVERIFY(tarntest::writeFile(first, "first bytes"));
    QVERIFY(tarntest::writeFile(second, "second bytes"));

    WatermarkDialog dialog(m_document.data(), nullptr);
    QLineEdit* image = child<QLineEdit>(dialog, "watermarkImageEdit");
    image->setText(first);
    QCOMPARE(dialog.getSettings().imageData, QByteArray("first bytes"));
    // The file changes on disk under the same path: the bytes read stay.
    QVERIFY(tarntest::writeFile(first, "changed"));
    // Spaces around the path are ignored, so this is still the first file. A second read would now
    // give "changed", and so the old bytes prove that none took place.
    image->setText("  " + first + " ");
    QCOMPARE(dialog.getSettings().imageData, QByteArray("first bytes"));
    image->setText(second);
    QCOMPARE(dialog.getSettings().imageData, QByteArray("second bytes"));
    // A path that cannot be read must give empty data and not the bytes of the file chosen before,
    // or the wrong image would be stamped.
    image->setText(m_folder + "/missing.png");
    QVERIFY(dialog.getSettings().imageData.isEmpty());

    // With the text chosen no image bytes travel.
    image->setText(second);
    // The path is still in its field at this point, so the empty data comes from the chosen kind
    // alone.
    child<QRadioButton>(dialog, "watermarkTextRadio")->setChecked(true);
    QVERIFY(dialog.getSettings().imageData.isEmpty());
}

void TestStrovaDialogs::watermarkPreviewChecksTheText()
{
    WatermarkDialog dialog(m_document.data(), nullptr);
    // The preview doubles as the check of the input. It is called directly here so that the error
    // label and the OK button are up to date before they are read.
    dialog.updatePreview();
    // No text: the engine refuses, OK is disabled.
    QVERIFY(!errorText(dialog).isEmpty());
    QVERIFY(!okButton(dialog)->isEnabled());

    child<QLineEdit>(dialog, "watermarkTextEdit")->setText(QStringLiteral("CONFIDENTIAL"));
    dialog.updatePreview();
    QCOMPARE(errorText(dialog), QString());
    QVERIFY(okButton(dialog)->isEnabled());
    QVERIFY(!child<QLabel>(dialog, "pageMarksPreview")->pixmap().isNull());

    // Pages are counted from 1, so 4 is the first number past the end of this document. The text
    // typed above is still valid, which leaves the page range as the sole reason for the refusal.
    child<QLineEdit>(dialog, "watermarkPagesEdit")->setText(QStringLiteral("4"));
    dialog.updatePreview();
    QCOMPARE(errorText(dialog), QStringLiteral("Page 4 does not exist - the document has 3 pages."));
    QVERIFY(!okButton(dialog)->isEnabled());
}

void TestStrovaDialogs::headerFooterDefaults()
{
    HeaderFooterDialog dialog(m_document.data(), QStringLiteral("report.pdf"), nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Add Header & Footer"));
    const PageMarks::HeaderFooterSettings settings = dialog.getSettings();
    for (const QString& text : settings.texts)
    {
        QVERIFY(text.isEmpty());
    }
    QCOMPARE(settings.font, PageMarks::Font::Helvetica);
    QCOMPARE(settings.fontSize, 10.0);
    QCOMPARE(settings.color, QColor(Qt::black));
    QCOMPARE(settings.marginTop, 36.0);
    QCOMPARE(settings.marginBottom, 36.0);
    QCOMPARE(settings.marginLeft, 72.0);
    QCOMPARE(settings.marginRight, 72.0);
    QCOMPARE(settings.pageRange, QStringLiteral("all"));
    QVERIFY(!settings.skipFirstPage);
    QCOMPARE(settings.firstPageNumber, 1);
    QCOMPARE(settings.dateFormat, QStringLiteral("M/d/yyyy"));
    QCOMPARE(settings.date, QDate::currentDate());
    QCOMPARE(settings.fileName, QStringLiteral("report.pdf"));
    QVERIFY(!settings.batesNumbering);

    QSpinBox* start = child<QSpinBox>(dialog, "headerFooterStartSpin");
    // A spin box clamps a value outside its limits without complaint. Reading -100000 back shows
    // that the range reaches that far down and that negative first page numbers pass into the
    // record unchanged.
    start->setValue(-100000);
    QCOMPARE(dialog.getSettings().firstPageNumber, -100000);

    // All six texts empty: the engine refuses.
    dialog.updatePreview();
    QVERIFY(!okButton(dialog)->isEnabled());
    // A single filled text is enough for the dialog to be accepted. The right footer is the last
    // of the six, index 5 of the list, and its token stays unexpanded in the settings.
    child<QLineEdit>(dialog, "footerRightEdit")->setText(QStringLiteral("Page <<page>>"));
    start->setValue(1);
    dialog.updatePreview();
    QCOMPARE(errorText(dialog), QString());
    QVERIFY(okButton(dialog)->isEnabled());
    QCOMPARE(dialog.getSettings().texts[5], QStringLiteral("Page <<page>>"));
}

void TestStrovaDialogs::headerFooterTokensGoToTheFieldClickedLast()
{
    HeaderFooterDialog dialog(m_document.data(), QString(), nullptr);
    QPushButton* pageNumber = buttonWithText(dialog, QStringLiteral("Page Number"));
    QVERIFY(pageNumber);
    // The button must not take the focus when clicked, so that the text field keeps its cursor and
    // selection for the token that goes in there.
    QCOMPARE(pageNumber->focusPolicy(), Qt::NoFocus);
    // No field has been clicked yet, so the token goes to the centre of the footer, the dialog's
    // starting target.
    pageNumber->click();
    QCOMPARE(child<QLineEdit>(dialog, "footerCenterEdit")->text(), QStringLiteral("<<page>>"));

    QLineEdit* headerRight = child<QLineEdit>(dialog, "headerRightEdit");
    headerRight->setText(QStringLiteral("Page  of"));
    // Position 5 lies between the two spaces of "Page  of", so the token lands in the middle and
    // the result is "Page <<page>> of". This shows that tokens go in at the cursor and are not
    // just appended.
    headerRight->setCursorPosition(5);
    sendFocusIn(headerRight);
    pageNumber->click();
    QCOMPARE(headerRight->text(), QStringLiteral("Page <<page>> of"));
    headerRight->setCursorPosition(headerRight->text().size());
    buttonWithText(dialog, QStringLiteral("Total Pages"))->click();
    QCOMPARE(headerRight->text(), QStringLiteral("Page <<page>> of<<pages>>"));
    // A selection is replaced.
    headerRight->setSelection(0, 4);
    buttonWithText(dialog, QStringLiteral("File Name"))->click();
    QCOMPARE(headerRight->text(), QStringLiteral("<<filename>> <<page>> of<<pages>>"));
    // The first token is still alone in the footer: once another field has been clicked, later
    // tokens no longer reach this one.
    QCOMPARE(child<QLineEdit>(dialog, "footerCenterEdit")->text(), QStringLiteral("<<page>>"));
}

// The expected range is the one getPageRange reports once the skipped first page is left out. For
// all pages it narrows to "2", the first page that gets a mark, and "1, 3" becomes "3". The skip
// concerns page 1 of the document, not the first page of the range, so "2-3" stays whole. When
// page 1 is the only page, or the text is no range, the typed text comes back as it is.
void TestStrovaDialogs::headerFooterPreviewPage_data()
{
    QTest::addColumn<QString>("pages");
    QTest::addColumn<bool>("skipFirst");
    QTest::addColumn<QString>("range");
    QTest::newRow("all") << QStringLiteral("all") << false << QStringLiteral("all");
    QTest::newRow("all, first left free") << QStringLiteral("all") << true << QStringLiteral("2");
    QTest::newRow("first page only") << QStringLiteral("1") << true << QStringLiteral("1");
    QTest::newRow("range from the first") << QStringLiteral("1, 3") << true << QStringLiteral("3");
    QTest::newRow("range after the first") << QStringLiteral("2-3") << true << QStringLiteral("2-3");
    QTest::newRow("bad range") << QStringLiteral("x") << true << QStringLiteral("x");
}

void TestStrovaDialogs::headerFooterPreviewPage()
{
    QFETCH(QString, pages);
    QFETCH(bool, skipFirst);
    QFETCH(QString, range);
    HeaderFooterDialog dialog(m_document.data(), QString(), nullptr);
    child<QLineEdit>(dialog, "headerFooterPagesEdit")->setText(pages);
    child<QCheckBox>(dialog, "headerFooterSkipFirstCheck")->setChecked(skipFirst);
    QCOMPARE(dialog.getPageRange(), range);
    // The record keeps the pages as typed.
    QCOMPARE(dialog.getSettings().pageRange, pages);
    QCOMPARE(dialog.getSettings().skipFirstPage, skipFirst);
}

void TestStrovaDialogs::headerFooterDateFormats()
{
    HeaderFooterDialog dialog(m_document.data(), QString(), nullptr);
    QComboBox* formats = nullptr;
    for (QComboBox* combo : dialog.findChildren<QComboBox*>())
    {
        // The list of formats is known by the data of its first entry. A combo box without data
        // yields an empty string here and is passed over.
        if (combo->itemData(0).toString() == QStringLiteral("M/d/yyyy"))
        {
            formats = combo;
        }
    }
    QVERIFY(formats);
    QCOMPARE(formats->count(), 8);
    const QDate today = QDate::currentDate();
    // An entry shows today's date in the format, three spaces and the format in brackets, while
    // its data holds the bare format. The settings take the data, so the wording shown can change
    // without touching the result.
    QCOMPARE(formats->itemText(0), today.toString("M/d/yyyy") + QStringLiteral("   (M/d/yyyy)"));
    QCOMPARE(formats->itemText(4), today.toString("yyyy-MM-dd") + QStringLiteral("   (yyyy-MM-dd)"));
    formats->setCurrentIndex(4);
    QCOMPARE(dialog.getSettings().dateFormat, QStringLiteral("yyyy-MM-dd"));
}

// The number of digits is a minimum width, filled with zeros on the left: 42 with 4 digits gives
// 0042. A longer number is never cut, so 1234567 with 6 digits keeps all seven. An empty start
// counts as 0, which 3 digits show as 000.
void TestStrovaDialogs::batesSample_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("sample");
    QTest::newRow("defaults") << QString() << QStringLiteral("1") << 6 << QString() << QStringLiteral("000001");
    QTest::newRow("prefix") << QStringLiteral("ABC-") << QStringLiteral("42") << 4 << QString() << QStringLiteral("ABC-0042");
    QTest::newRow("suffix, more digits than asked") << QString() << QStringLiteral("1234567") << 6 << QStringLiteral("-X")
                                                    << QStringLiteral("1234567-X");
    QTest::newRow("cleared start") << QString() << QString() << 3 << QString() << QStringLiteral("000");
}

void TestStrovaDialogs::batesSample()
{
    QFETCH(QString, prefix);
    QFETCH(QString, start);
    QFETCH(int, digits);
    QFETCH(QString, suffix);
    QFETCH(QString, sample);
    BatesDialog dialog(m_document.data(), nullptr);
    // The sample is filled as soon as the dialog exists, and below it follows the four controls
    // without a call to updatePreview.
    QCOMPARE(child<QLabel>(dialog, "batesSampleLabel")->text(), QStringLiteral("000001"));
    child<QLineEdit>(dialog, "batesPrefixEdit")->setText(prefix);
    child<QLineEdit>(dialog, "batesStartEdit")->setText(start);
    child<QSpinBox>(dialog, "batesDigitsSpin")->setValue(digits);
    child<QLineEdit>(dialog, "batesSuffixEdit")->setText(suffix);
    QCOMPARE(child<QLabel>(dialog, "batesSampleLabel")->text(), sample);
}

void TestStrovaDialogs::batesSettings()
{
    BatesDialog dialog(m_document.data(), nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Bates Numbering"));
    PageMarks::BatesSettings settings = dialog.getSettings();
    QCOMPARE(settings.start, qint64(1));
    QCOMPARE(settings.digits, 6);
    QCOMPARE(settings.position, 5);
    QCOMPARE(settings.font, PageMarks::Font::HelveticaBold);
    QCOMPARE(settings.fontSize, 10.0);
    QCOMPARE(settings.color, QColor(Qt::black));
    QCOMPARE(settings.marginTop, 36.0);
    QCOMPARE(settings.pageRange, QStringLiteral("all"));

    QLineEdit* start = child<QLineEdit>(dialog, "batesStartEdit");
    start->clear();
    // keyClicks types one key after another as a user would, so the input rule of the field
    // applies and the letter is dropped, leaving 123.
    QTest::keyClicks(start, QStringLiteral("12a3"));
    QCOMPARE(start->text(), QStringLiteral("123"));
    start->setText(QStringLiteral("999999999999999"));
    // Fifteen digits do not fit into 32 bits. The value has to travel as qint64 from the text to
    // the record.
    QCOMPARE(dialog.getSettings().start, qint64(999999999999999));
    start->clear();
    QCOMPARE(dialog.getSettings().start, qint64(0));

    // One margin for all four edges.
    QDoubleSpinBox* margin = nullptr;
    // The margin box is found as the one that allows negative values. Its single number is copied
    // to all four margins of the settings, so -12 must appear four times.
    for (QDoubleSpinBox* spin : dialog.findChildren<QDoubleSpinBox*>())
    {
        if (spin->minimum() < 0)
        {
            margin = spin;
        }
    }
    QVERIFY(margin);
    margin->setValue(-12);
    settings = dialog.getSettings();
    QCOMPARE(settings.marginTop, -12.0);
    QCOMPARE(settings.marginBottom, -12.0);
    QCOMPARE(settings.marginLeft, -12.0);
    QCOMPARE(settings.marginRight, -12.0);

    QComboBox* position = child<QComboBox>(dialog, "batesPositionCombo");
    position->setCurrentIndex(1);
    QCOMPARE(dialog.getSettings().position, 1);

    // The start was left empty by the checks above, so it gets a number before the complete dialog
    // is tested for acceptance.
    start->setText(QStringLiteral("7"));
    dialog.updatePreview();
    QCOMPARE(errorText(dialog), QString());
    QVERIFY(okButton(dialog)->isEnabled());
}

// A missing file is not reported on opening: OK is enabled and the error is empty, so the user is
// not greeted by a complaint. The attempt to accept brings the message and disables OK.
void TestStrovaDialogs::backgroundStartsWithoutFile()
{
    BackgroundDialog dialog(m_document.data(), 0, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Add Background"));
    QVERIFY(!dialog.getSourceDocument());
    QVERIFY(!child<QSpinBox>(dialog, "backgroundSourcePageSpin")->isEnabled());
    QVERIFY(okButton(dialog)->isEnabled());
    QVERIFY(errorText(dialog).isEmpty());

    const PageMarks::BackgroundSettings settings = dialog.getSettings();
    QCOMPARE(settings.sourcePage, qint64(0));
    QVERIFY(settings.fitToPage);
    QCOMPARE(settings.scale, 1.0);
    QCOMPARE(settings.opacity, 1.0);
    QCOMPARE(settings.alignment, 0x84);
    QCOMPARE(settings.pageRange, QStringLiteral("all"));

    // The dialog has to be visible before accept is called. A dialog that was never shown is not
    // visible anyway, and the check that the refused accept left it open would mean nothing.
    dialog.show();
    dialog.accept();
    QVERIFY(dialog.isVisible());
    QCOMPARE(errorText(dialog), QStringLiteral("Choose the PDF file of the background."));
    QVERIFY(!okButton(dialog)->isEnabled());
}

void TestStrovaDialogs::backgroundRefusesFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");

    const QString folder = tarntest::makeScratchDir("strova-background-refused");
    const QString missing = folder + "/missing.pdf";
    QTest::newRow("missing") << missing << QStringLiteral("The file '%1' does not exist.").arg(missing);
    // A folder exists on disk but is no file, so it is refused with the same words as a missing
    // path.
    QTest::newRow("folder") << folder << QStringLiteral("The file '%1' does not exist.").arg(folder);

    // The empty user password lets the file open without a prompt, so the refusal comes from its
    // permissions and not from a password. If qpdf fails the path is empty, which the test checks
    // before anything else.
    const QString restricted =
        encryptedFile(folder, "restricted.pdf", controllerfixture::textDocument(1), { "", "owner", "256", "--modify=none", "--assemble=n" });
    QTest::newRow("neither assembling nor changing allowed")
        << restricted << QStringLiteral("The file '%1' does not allow its pages to be used in another document.").arg(restricted);
}

void TestStrovaDialogs::backgroundRefusesFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, error);
    QVERIFY(!file.isEmpty());
    BackgroundDialog dialog(m_document.data(), 0, nullptr);
    child<QLineEdit>(dialog, "backgroundFileEdit")->setText(file);
    QVERIFY(!dialog.getSourceDocument());
    dialog.updatePreview();
    QCOMPARE(errorText(dialog), error);
    QVERIFY(!okButton(dialog)->isEnabled());
    QVERIFY(!child<QSpinBox>(dialog, "backgroundSourcePageSpin")->isEnabled());
    // A refused file leaves no page count behind: the page box is closed and its limit is back at
    // 1.
    QCOMPARE(child<QSpinBox>(dialog, "backgroundSourcePageSpin")->maximum(), 1);
}

void TestStrovaDialogs::backgroundPassword()
{
    const QString folder = tarntest::makeScratchDir("strova-background-password");
    const QString locked = encryptedFile(folder, "locked.pdf", controllerfixture::textDocument(2), { "secret", "owner", "256" });
    QVERIFY(!locked.isEmpty());
    const QString notPdf = folder + "/notes.pdf";
    QVERIFY(tarntest::writeFile(notPdf, "just some words"));
    const QString allowsAssembling =
        encryptedFile(folder, "assemble.pdf", controllerfixture::textDocument(4), { "", "owner", "256", "--modify-other=n" });
    QVERIFY(!allowsAssembling.isEmpty());

    BackgroundDialog dialog(m_document.data(), 0, nullptr);
    QLineEdit* file = child<QLineEdit>(dialog, "backgroundFileEdit");
    {
        // The password prompt opens inside setText and blocks until it is closed. The answerer
        // must therefore exist, with its answer prepared, before the path is set.
        tarntest::ModalAnswerer answerer;
        answerer.inputDialog(QString(), false);
        file->setText(locked);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().front().title, QStringLiteral("Password"));
        // The prompt names just the file, while the error label below gives the whole path.
        QCOMPARE(answerer.seen().front().text, QStringLiteral("The file 'locked.pdf' is protected by a password:"));
        QCOMPARE(answerer.unexpectedCount(), 0);
    }
    QVERIFY(!dialog.getSourceDocument());
    dialog.updatePreview();
    QCOMPARE(errorText(dialog), QStringLiteral("The file '%1' is protected by a password.").arg(locked));

    // Besides checking a file that is no PDF, this moves the field to another path. Setting the
    // locked path again while it was still there would change no text, so QLineEdit would emit no
    // textChanged and the second prompt would not come.
    file->setText(notPdf);
    dialog.updatePreview();
    QVERIFY(errorText(dialog).startsWith(QStringLiteral("The file '%1' cannot be read. ").arg(notPdf)));

    {
        tarntest::ModalAnswerer answerer;
        answerer.inputDialog(QStringLiteral("secret"));
        file->setText(locked);
        QVERIFY(answerer.allAnswered());
    }
    QVERIFY(dialog.getSourceDocument());
    QSpinBox* sourcePage = child<QSpinBox>(dialog, "backgroundSourcePageSpin");
    QVERIFY(sourcePage->isEnabled());
    QCOMPARE(sourcePage->maximum(), 2);
    sourcePage->setValue(2);
    // The box counts pages from 1 and the record from 0, so page 2 becomes 1.
    QCOMPARE(dialog.getSettings().sourcePage, qint64(1));
    dialog.updatePreview();
    QCOMPARE(errorText(dialog), QString());
    QVERIFY(okButton(dialog)->isEnabled());

    // A file that allows assembling (not changing) may give its pages.
    file->setText(allowsAssembling);
    QVERIFY(dialog.getSourceDocument());
    QCOMPARE(sourcePage->maximum(), 4);
    // The new file has 4 pages, so the chosen page 2 is still within the limits and stays selected
    // when the file changes.
    QCOMPARE(sourcePage->value(), 2);
}

// The same pointer after adding spaces around the path shows that the document was neither read
// again nor replaced. Reading it twice could also mean asking twice for a password.
void TestStrovaDialogs::backgroundReadsAFileOnce()
{
    const QString path = m_folder + "/background.pdf";
    QVERIFY(tarntest::writeFile(path, controllerfixture::textDocument(2)));
    BackgroundDialog dialog(m_document.data(), 0, nullptr);
    QLineEdit* file = child<QLineEdit>(dialog, "backgroundFileEdit");
    file->setText(path);
    const pdf::PDFDocument* source = dialog.getSourceDocument();
    QVERIFY(source);
    file->setText(QStringLiteral("  ") + path + QStringLiteral("  "));
    QCOMPARE(dialog.getSourceDocument(), source);
}

void TestStrovaDialogs::backgroundPages()
{
    const QString path = m_folder + "/background-pages.pdf";
    QVERIFY(tarntest::writeFile(path, controllerfixture::textDocument(1)));
    // The second argument is the index of the current page counted from 0. Index 2 therefore
    // appears as "Current page (3)" and gives the range "3".
    BackgroundDialog dialog(m_document.data(), 2, nullptr);
    child<QLineEdit>(dialog, "backgroundFileEdit")->setText(path);

    QRadioButton* current = child<QRadioButton>(dialog, "backgroundCurrentPageRadio");
    QCOMPARE(current->text(), QStringLiteral("Current page (3)"));
    QCOMPARE(dialog.getPageRange(), QStringLiteral("all"));
    current->setChecked(true);
    QCOMPARE(dialog.getPageRange(), QStringLiteral("3"));
    QCOMPARE(dialog.getSettings().pageRange, QStringLiteral("3"));
    dialog.updatePreview();
    QCOMPARE(child<QLabel>(dialog, "pageMarksPreview")->toolTip(), QStringLiteral("Page 3"));

    // The range is chosen while its field is still empty. That gets its own hint about the format
    // instead of being taken as all pages.
    child<QRadioButton>(dialog, "backgroundRangeRadio")->setChecked(true);
    dialog.updatePreview();
    QCOMPARE(errorText(dialog), QStringLiteral("Type the pages, for example 1-3, 5."));
    QVERIFY(!okButton(dialog)->isEnabled());

    // Typing pages chooses the range by itself.
    child<QRadioButton>(dialog, "backgroundAllPagesRadio")->setChecked(true);
    // The text is typed key by key because typing emits textEdited, which setText would not. The
    // choice has to leave "all pages" by itself, or the typed number would be ignored.
    QTest::keyClicks(child<QLineEdit>(dialog, "backgroundPagesEdit"), QStringLiteral("2"));
    QVERIFY(child<QRadioButton>(dialog, "backgroundRangeRadio")->isChecked());
    QCOMPARE(dialog.getPageRange(), QStringLiteral("2"));
    dialog.updatePreview();
    QCOMPARE(errorText(dialog), QString());
    QVERIFY(okButton(dialog)->isEnabled());

    // The second size entry turns the fit off so that the scale counts. Percent become fractions,
    // 50 to 0.5 and 30 to 0.3. The position list starts with the centre, so index 7 is the bottom
    // left cell, 0x41.
    child<QComboBox>(dialog, "backgroundSizeCombo")->setCurrentIndex(1);
    child<QSpinBox>(dialog, "backgroundScaleSpin")->setValue(50);
    child<QSpinBox>(dialog, "backgroundOpacitySpin")->setValue(30);
    child<QComboBox>(dialog, "backgroundPositionCombo")->setCurrentIndex(7);
    const PageMarks::BackgroundSettings settings = dialog.getSettings();
    QVERIFY(!settings.fitToPage);
    QCOMPARE(settings.scale, 0.5);
    QCOMPARE(settings.opacity, 0.3);
    QCOMPARE(settings.alignment, 0x41);
}

void TestStrovaDialogs::removeMarksCountsPages()
{
    // The watermark goes on page 2 alone, which gives a count of one and tests the singular "1
    // page". The document is declared before the dialog that points to it, so it is destroyed
    // after it.
    const pdf::PDFDocument onePage = strovatest::withWatermark(*m_document, QStringLiteral("DRAFT"), false, QStringLiteral("2"));
    RemoveMarksDialog dialog(&onePage, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Remove Watermarks, Headers & Footers"));
    QCheckBox* watermarks = child<QCheckBox>(dialog, "removeWatermarksCheck");
    QCheckBox* headers = child<QCheckBox>(dialog, "removeHeaderFooterCheck");
    QCOMPARE(watermarks->text(), QStringLiteral("Watermarks (on 1 page)"));
    // A kind found in the document starts checked, ready to be removed. A kind found on 0 pages is
    // unchecked and disabled, so getKinds reports the watermarks alone, and nothing once that box
    // is cleared.
    QVERIFY(watermarks->isChecked());
    QVERIFY(watermarks->isEnabled());
    QCOMPARE(headers->text(), QStringLiteral("Headers and footers (on 0 pages)"));
    QVERIFY(!headers->isChecked());
    QVERIFY(!headers->isEnabled());
    QCOMPARE(child<QCheckBox>(dialog, "removeBatesCheck")->text(), QStringLiteral("Bates numbers (on 0 pages)"));
    QCOMPARE(child<QCheckBox>(dialog, "removeBackgroundsCheck")->text(), QStringLiteral("Backgrounds (on 0 pages)"));
    QCOMPARE(okButton(dialog)->text(), QStringLiteral("Remove"));
    QCOMPARE(dialog.getKinds(), 1);
    watermarks->setChecked(false);
    QCOMPARE(dialog.getKinds(), 0);

    const pdf::PDFDocument allPages = strovatest::withWatermark(*m_document, QStringLiteral("DRAFT"));
    RemoveMarksDialog allDialog(&allPages, nullptr);
    QCOMPARE(child<QCheckBox>(allDialog, "removeWatermarksCheck")->text(), QStringLiteral("Watermarks (on 3 pages)"));
}

namespace
{

// Creates the dialog for a kind named in the test table and gives the caller ownership. A name
// other than the first three falls through to the background dialog, so a misspelt kind would show
// up as missing widgets and not as an error here.
std::unique_ptr<PageMarksDialogBase> makeMarksDialog(const QString& kind, const pdf::PDFDocument* document)
{
    if (kind == "Watermark")
        return std::make_unique<WatermarkDialog>(document, nullptr);
    if (kind == "HeaderFooter")
        return std::make_unique<HeaderFooterDialog>(document, QStringLiteral("report.pdf"), nullptr);
    if (kind == "Bates")
        return std::make_unique<BatesDialog>(document, nullptr);
    return std::make_unique<BackgroundDialog>(document, 0, nullptr);
}

// The values a test sets, by object name, and their defaults: text of line
// edits, values of spin boxes, indexes of combo boxes, states of buttons.
struct Field
{
    // Just the pointer is stored, so the name has to be a string literal or something else that
    // outlives the table.
    const char* name;
    // Must differ from the initial value, otherwise the test could not tell a kept value from a
    // default. Its type should match what fieldValue returns: QString, int or bool. A text literal
    // becomes a QString inside the QVariant.
    QVariant changed;
    QVariant initial;
};

// Finds the widget by name and asks for the one property that matters for its class. Check boxes
// and radio buttons are both read as QAbstractButton. Another class, such as QDoubleSpinBox, gives
// an invalid QVariant, so it needs a branch here and in setField before it can join the table.
QVariant fieldValue(const QDialog& dialog, const char* name)
{
    QWidget* widget = child<QWidget>(dialog, name);
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* spin = qobject_cast<QSpinBox*>(widget))
        return spin->value();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentIndex();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->isChecked();
    return QVariant();
}

// The counterpart of fieldValue, with the same order of classes. Values go through the normal
// setters, so the dialog's own reactions run, and a spin box limits the value to its current
// range. That makes the order in which fields are set important.
void setField(QDialog& dialog, const char* name, const QVariant& value)
{
    QWidget* widget = child<QWidget>(dialog, name);
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(value.toString());
    else if (auto* spin = qobject_cast<QSpinBox*>(widget))
        spin->setValue(value.toInt());
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
        combo->setCurrentIndex(value.toInt());
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setChecked(value.toBool());
}

QString describe(const char* name, const QVariant& value)
{
    return QStringLiteral("%1 = %2").arg(QLatin1String(name), value.toString());
}

}   // namespace

// Lets a column of the test table and QFETCH carry the list of fields. The macro has to stand
// outside any namespace, which is why it follows the end of the anonymous one.
Q_DECLARE_METATYPE(QList<Field>)

void TestStrovaDialogs::valuesAreKeptPerKind_data()
{
    // The file is written once for the table and must stay in place, because the background dialog
    // is opened again several times and has to find it under the stored path. Its two pages make
    // source page 2 a valid choice.
    const QString background = m_folder + "/letterhead.pdf";
    QVERIFY(tarntest::writeFile(background, controllerfixture::textDocument(2)));

    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<Field>>("fields");
    // The last field of each is the page choice, which is not kept.
    QTest::newRow("watermark") << "Watermark"
                               << QList<Field>{ { "watermarkTextEdit", "DRAFT", "" },
                                                { "watermarkFitCheck", false, true },
                                                { "watermarkOpacitySpin", 25, 40 },
                                                { "watermarkRotationCombo", 3, 0 },
                                                { "watermarkLayerCombo", 1, 0 },
                                                { "watermarkPositionBottomLeft", true, false },
                                                { "watermarkPagesEdit", "2", "all" } };
    // The order within a row has a meaning. The first field is later set alone after a reset, so
    // together with the defaults it must be enough for the dialog to be accepted; here one header
    // text does that.
    QTest::newRow("header and footer") << "HeaderFooter"
                                       << QList<Field>{ { "headerLeftEdit", "<<filename>>", "" },
                                                        { "footerCenterEdit", "Page <<page>>", "" },
                                                        { "headerFooterStartSpin", 5, 1 },
                                                        { "headerFooterSkipFirstCheck", true, false },
                                                        { "headerFooterPagesEdit", "2-3", "all" } };
    QTest::newRow("bates") << "Bates"
                           << QList<Field>{ { "batesPrefixEdit", "ABC-", "" },
                                            { "batesStartEdit", "41", "1" },
                                            { "batesDigitsSpin", 8, 6 },
                                            { "batesPositionCombo", 2, 5 },
                                            { "batesPagesEdit", "odd", "all" } };
    // The file has to come before the source page. Without a file the page box ends at 1, and the
    // value 2 would be cut back to 1 when it is set.
    QTest::newRow("background") << "Background"
                                << QList<Field>{ { "backgroundFileEdit", background, "" },
                                                 { "backgroundSourcePageSpin", 2, 1 },
                                                 { "backgroundSizeCombo", 1, 0 },
                                                 { "backgroundOpacitySpin", 50, 100 },
                                                 { "backgroundPositionCombo", 4, 0 },
                                                 { "backgroundCurrentPageRadio", true, false } };
}

void TestStrovaDialogs::valuesAreKeptPerKind()
{
    QFETCH(QString, kind);
    QFETCH(QList<Field>, fields);

    // Compares every field with its changed or its initial value. The last one has a flag of its
    // own because page choices are not stored with the rest. QVERIFY2 returns from the lambda
    // alone, so after a mismatch the failure is recorded and the calling test goes on.
    auto check = [&fields](const QDialog& dialog, bool changed, bool pagesChanged) {
        for (qsizetype i = 0; i < fields.size(); ++i)
        {
            const bool isPages = i == fields.size() - 1;
            const QVariant expected = (isPages ? pagesChanged : changed) ? fields[i].changed : fields[i].initial;
            const QVariant actual = fieldValue(dialog, fields[i].name);
            QVERIFY2(actual == expected, qPrintable(describe(fields[i].name, actual) + QStringLiteral(", expected ") + expected.toString()));
        }
    };

    {
        // Each block holds one opening of the dialog, which is destroyed at the closing brace.
        // What the next block sees must therefore have come through the stored settings and not
        // from a live widget.
        std::unique_ptr<PageMarksDialogBase> dialog = makeMarksDialog(kind, m_document.data());
        check(*dialog, false, false);
        for (const Field& field : fields)
            setField(*dialog, field.name, field.changed);
        check(*dialog, true, true);
        dialog->accept();
        // accept can be refused, as it is for a background without a file. The result shows that
        // the dialog was really accepted, without which the following blocks would have nothing to
        // find.
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
    }

    // Opened again, the dialog shows what was accepted, but the pages of the new document start afresh.
    {
        std::unique_ptr<PageMarksDialogBase> dialog = makeMarksDialog(kind, m_document.data());
        check(*dialog, true, false);
        // A cancelled dialog changes nothing that is kept.
        setField(*dialog, fields.front().name, fields.front().initial);
        // The changed field is thrown away here. The proof comes in the next block, which must
        // still find the values accepted first.
        dialog->reject();
    }
    {
        std::unique_ptr<PageMarksDialogBase> dialog = makeMarksDialog(kind, m_document.data());
        check(*dialog, true, false);

        // Reset puts back the defaults; only accepting keeps them.
        QPushButton* reset = child<QPushButton>(*dialog, "pageMarksResetButton");
        QCOMPARE(reset->text().remove('&'), QStringLiteral("Reset"));
        // Reset fills the widgets with the defaults, the page choice included. Rejecting right
        // after it must leave the stored values alone, which the next block confirms.
        reset->click();
        check(*dialog, false, false);
        dialog->reject();
    }
    {
        std::unique_ptr<PageMarksDialogBase> dialog = makeMarksDialog(kind, m_document.data());
        check(*dialog, true, false);
        child<QPushButton>(*dialog, "pageMarksResetButton")->click();
        // The defaults with a mark to write are kept as well.
        setField(*dialog, fields.front().name, fields.front().changed);
        // This accept stores the defaults over the earlier values, with one field changed. The
        // last opening must show that field and the initial values of the others, so no value from
        // the first accept may survive.
        dialog->accept();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
    }
    {
        std::unique_ptr<PageMarksDialogBase> dialog = makeMarksDialog(kind, m_document.data());
        QCOMPARE(fieldValue(*dialog, fields.front().name), fields.front().changed);
        for (qsizetype i = 1; i < fields.size(); ++i)
            QVERIFY2(fieldValue(*dialog, fields[i].name) == fields[i].initial, fields[i].name);
    }

    // Each kind keeps its own values: the others still open with their defaults.
    for (const QString& other : { QStringLiteral("Watermark"), QStringLiteral("HeaderFooter"), QStringLiteral("Bates"), QStringLiteral("Background") })
    {
        if (other == kind)
            continue;
        std::unique_ptr<PageMarksDialogBase> dialog = makeMarksDialog(other, m_document.data());
        // Picks the opacity box of the watermark or the background dialog. The header and footer
        // and the Bates dialogs have neither, get nullptr and skip the comparison. Each of the
        // four kinds is thus covered by one of the three checks here, on a field that its own row
        // in the table changes.
        auto* opacity = dialog->findChild<QSpinBox*>(other == "Watermark" ? "watermarkOpacitySpin" : "backgroundOpacitySpin");
        if (opacity)
            QCOMPARE(opacity->value(), other == "Watermark" ? 40 : 100);
        if (auto* prefix = dialog->findChild<QLineEdit*>("batesPrefixEdit"))
            QVERIFY(prefix->text().isEmpty());
        if (auto* left = dialog->findChild<QLineEdit*>("headerLeftEdit"))
            QVERIFY(left->text().isEmpty());
    }
}

// Supplies the main function that runs the cases. The moc output is included after it because the
// class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestStrovaDialogs)
#include "test_strova_dialogs.moc"
