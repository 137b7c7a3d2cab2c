// SPDX-License-Identifier: AGPL-3.0-or-later
// The options dialog of text recognition: presets from the settings, the
// pages it collects, its refusals and what it remembers.
#include "modalanswerer.h"
#include "ocrdialog.h"
#include "pdfsettings.h"
#include "testutils.h"
#include "widgetlookup.h"

#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>

using namespace pdfplugin;

using Pages = std::vector<pdf::PDFInteger>;
// Lets QtTest keep a page list in a QVariant, which addColumn and QFETCH need. It has to stand at
// global scope, outside the namespaces.
Q_DECLARE_METATYPE(Pages)

namespace
{

using tarntest::child;

// Replaces the whole "Quenby" group, so nothing from an earlier case shows through; an empty map
// gives the state of a first use. The removal comes before beginGroup, since inside the group the
// same key would mean "Quenby/Quenby". The destructor of QSettings writes the values out before
// the dialog reads them.
void store(const QVariantMap& values)
{
    QSettings settings = pdf::PDFSettings::openStore();
    settings.remove("Quenby");
    settings.beginGroup("Quenby");
    for (auto it = values.begin(); it != values.end(); ++it)
    {
        settings.setValue(it.key(), it.value());
    }
}

// Opens the store anew for each call. A key that was never written gives an invalid QVariant,
// which is how the tests tell "not stored" from a stored value.
QVariant stored(const char* key)
{
    QSettings settings = pdf::PDFSettings::openStore();
    return settings.value(QStringLiteral("Quenby/") + QLatin1String(key));
}

}   // namespace

class TestOcrDialog : public QObject
{
    Q_OBJECT

private slots:
    // Turns every settings path to scratch folders so that a run neither reads nor changes the
    // user's own settings. This has to happen before the first QSettings is made, because setPath
    // does not affect objects that already exist.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("PDF Tarn");
        QCoreApplication::setApplicationName("PDF Tarn");
        qputenv("HOME", tarntest::makeScratchDir("quenby-dialog-home").toLocal8Bit());
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tarntest::makeScratchDir("quenby-dialog-settings"));
        // A store beside the program's, where nothing of the dialog may land.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, tarntest::makeScratchDir("quenby-dialog-other-settings"));
    }

    void presetsFromSettings_data();
    void presetsFromSettings();
    void namesCurrentPage();
    void typingRangeSelectsIt();
    void collectsPages_data();
    void collectsPages();
    void refusesWithMessage_data();
    void refusesWithMessage();
    void remembersOnlyWhenAccepted();
    void settingsLiveInTheProgramStore();
};

void TestOcrDialog::presetsFromSettings_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<bool>("skip");
    // The language is the stored one if it is in the list, else "eng" if that is there, else the
    // first entry. The match is exact, so a stored "ENG" falls back to "eng" as an unknown name
    // would.
    QTest::newRow("first use") << QVariantMap() << QStringList{ "deu", "eng", "fra" } << "eng" << 300 << true;
    QTest::newRow("first use without English") << QVariantMap() << QStringList{ "deu", "fra" } << "deu" << 300 << true;
    QTest::newRow("stored") << QVariantMap{ { "Language", "fra" }, { "Resolution", 450 }, { "SkipPagesWithText", false } }
                            << QStringList{ "deu", "eng", "fra" } << "fra" << 450 << false;
    QTest::newRow("stored language gone") << QVariantMap{ { "Language", "ita" } } << QStringList{ "deu", "eng" } << "eng" << 300 << true;
    QTest::newRow("case matters") << QVariantMap{ { "Language", "ENG" } } << QStringList{ "deu", "eng" } << "eng" << 300 << true;
    // The resolution is held between 150 and 600. A stored value outside moves to the nearer
    // limit, not to the default: 1200 gives 600 and 100 gives 150. Text that is no number also
    // ends at 150, while a missing value gives 300.
    QTest::newRow("resolution too high") << QVariantMap{ { "Resolution", 1200 } } << QStringList{ "eng" } << "eng" << 600 << true;
    QTest::newRow("resolution too low") << QVariantMap{ { "Resolution", 100 } } << QStringList{ "eng" } << "eng" << 150 << true;
    QTest::newRow("resolution not a number") << QVariantMap{ { "Resolution", "fine" } } << QStringList{ "eng" } << "eng" << 150 << true;
}

void TestOcrDialog::presetsFromSettings()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QStringList, languages);
    QFETCH(QString, language);
    QFETCH(int, resolution);
    QFETCH(bool, skip);
    // The dialog reads the settings when it is constructed, so they have to be in place first.
    store(settings);

    OcrDialog dialog(10, 0, languages, nullptr);
    QCOMPARE(dialog.objectName(), QStringLiteral("ocrDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Recognize Text (OCR)"));
    QCOMPARE(dialog.getLanguage(), language);
    QCOMPARE(dialog.getResolution(), resolution);
    QCOMPARE(dialog.isSkippingPagesWithText(), skip);
    QVERIFY(child<QRadioButton>(dialog, "ocrAllPagesButton")->isChecked());
    QCOMPARE(child<QComboBox>(dialog, "ocrLanguageCombo")->count(), languages.size());
    QCOMPARE(child<QSpinBox>(dialog, "ocrResolutionSpin")->suffix(), QStringLiteral(" dpi"));
    // The page list stays empty until the dialog is accepted, even though "all pages" is already
    // chosen.
    QVERIFY(dialog.getPages().empty());
}

// The constructor takes the current page as an index from 0, and the label shows it counted from
// 1, so 4 reads as 5. The ampersand marks the keyboard shortcut.
void TestOcrDialog::namesCurrentPage()
{
    OcrDialog dialog(10, 4, { "eng" }, nullptr);
    QCOMPARE(child<QRadioButton>(dialog, "ocrCurrentPageButton")->text(), QStringLiteral("&Current page (5)"));
}

// Text with something other than blanks in it switches to the page range button. Three spaces
// leave the choice alone, "2" moves it, and the way back is left to the user.
void TestOcrDialog::typingRangeSelectsIt()
{
    OcrDialog dialog(10, 0, { "eng" }, nullptr);
    QLineEdit* edit = child<QLineEdit>(dialog, "ocrPageRangeEdit");
    QRadioButton* range = child<QRadioButton>(dialog, "ocrPageRangeButton");
    QCOMPARE(edit->placeholderText(), QStringLiteral("e.g. 1-3, 5"));
    edit->setText("   ");
    QVERIFY(!range->isChecked());
    edit->setText("2");
    QVERIFY(range->isChecked());
    // Emptying the edit keeps the choice.
    edit->clear();
    QVERIFY(range->isChecked());
}

void TestOcrDialog::collectsPages_data()
{
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<int>("currentPage");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("ranges");
    QTest::addColumn<Pages>("pages");
    // Users count pages from 1, the result counts from 0: "1-3, 5" becomes 0, 1, 2, 4. An open
    // range runs to the last page, so "8-" of ten pages gives 7, 8, 9. A range that reaches past
    // the end is cut, so "9-12" keeps 8 and 9 and is no error.
    QTest::newRow("all") << 10 << 0 << "ocrAllPagesButton" << QString() << Pages{ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    QTest::newRow("current") << 10 << 6 << "ocrCurrentPageButton" << QString() << Pages{ 6 };
    QTest::newRow("ranges") << 10 << 0 << "ocrPageRangeButton" << "1-3, 5" << Pages{ 0, 1, 2, 4 };
    QTest::newRow("open range") << 10 << 0 << "ocrPageRangeButton" << "8-" << Pages{ 7, 8, 9 };
    QTest::newRow("partly beyond") << 10 << 0 << "ocrPageRangeButton" << "9-12" << Pages{ 8, 9 };
}

void TestOcrDialog::collectsPages()
{
    QFETCH(int, pageCount);
    QFETCH(int, currentPage);
    QFETCH(QString, button);
    QFETCH(QString, ranges);
    QFETCH(Pages, pages);

    OcrDialog dialog(pageCount, currentPage, { "eng" }, nullptr);
    // The text goes in before the button is set, because typing a range selects the range button
    // and would override the row's choice.
    child<QLineEdit>(dialog, "ocrPageRangeEdit")->setText(ranges);
    child<QRadioButton>(dialog, qPrintable(button))->setChecked(true);
    // Has to exist before accept, so that a message box opened there is noticed; an empty list
    // afterwards shows that none came up.
    tarntest::ModalAnswerer answerer;
    dialog.accept();
    QCOMPARE(answerer.seen().size(), 0);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.getPages(), pages);
}

void TestOcrDialog::refusesWithMessage_data()
{
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<int>("currentPage");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("ranges");
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<QString>("message");   // empty: the parser's own text
    // Rows with an empty message check just that some text is shown, so the wording of the range
    // parser can change without breaking them.
    QTest::newRow("unreadable ranges") << 10 << 0 << "ocrPageRangeButton" << "1-x" << QStringList{ "eng" } << QString();
    QTest::newRow("empty ranges") << 10 << 0 << "ocrPageRangeButton" << "" << QStringList{ "eng" } << "No pages have been selected.";
    QTest::newRow("wholly beyond") << 10 << 0 << "ocrPageRangeButton" << "20-30" << QStringList{ "eng" } << QString();
    // Index 5 does not exist in a document of 3 pages, so even "current page" can come out empty
    // and is refused like an empty range.
    QTest::newRow("current page beyond") << 3 << 5 << "ocrCurrentPageButton" << "" << QStringList{ "eng" } << "No pages have been selected.";
    QTest::newRow("no pages") << 0 << 0 << "ocrAllPagesButton" << "" << QStringList{ "eng" } << "No pages have been selected.";
    // The pages are fine in this row, which leaves the missing language as the one reason to
    // refuse.
    QTest::newRow("no language") << 4 << 0 << "ocrAllPagesButton" << "" << QStringList() << "No language has been selected.";
}

void TestOcrDialog::refusesWithMessage()
{
    QFETCH(int, pageCount);
    QFETCH(int, currentPage);
    QFETCH(QString, button);
    QFETCH(QString, ranges);
    QFETCH(QStringList, languages);
    QFETCH(QString, message);
    // A marker that none of the rows offers as a language. The dialog falls back to "eng" where it
    // can, so storing on a refused accept would overwrite "fra" and show in the last check.
    store({ { "Language", "fra" } });

    OcrDialog dialog(pageCount, currentPage, languages, nullptr);
    child<QLineEdit>(dialog, "ocrPageRangeEdit")->setText(ranges);
    child<QRadioButton>(dialog, qPrintable(button))->setChecked(true);
    // Shown first, since the later check that the dialog is still visible would mean nothing for
    // one that never was.
    dialog.show();
    tarntest::ModalAnswerer answerer;
    // The answer is prepared before accept is called, because accept does not return until the
    // message box has been closed.
    answerer.messageBox(QMessageBox::Ok);
    dialog.accept();
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().front().kind, QStringLiteral("message"));
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Error"));
    if (message.isEmpty())
    {
        QVERIFY(!answerer.lastText().isEmpty());
    }
    else
    {
        QCOMPARE(answerer.lastText(), message);
    }
    // The dialog stays open with the entries as they were, and nothing is stored.
    QVERIFY(dialog.isVisible());
    QCOMPARE(child<QLineEdit>(dialog, "ocrPageRangeEdit")->text(), ranges);
    QVERIFY(dialog.getPages().empty());
    QCOMPARE(stored("Language").toString(), QStringLiteral("fra"));
}

// Both blocks make the same choices and differ in how the dialog ends, so a difference in the
// store comes from reject or accept alone. The blocks also destroy the dialog before the store is
// read, which would reveal a write made in its destructor.
void TestOcrDialog::remembersOnlyWhenAccepted()
{
    store({});
    {
        OcrDialog dialog(3, 0, { "deu", "eng" }, nullptr);
        child<QComboBox>(dialog, "ocrLanguageCombo")->setCurrentText("deu");
        child<QSpinBox>(dialog, "ocrResolutionSpin")->setValue(500);
        child<QCheckBox>(dialog, "ocrSkipPagesWithTextCheck")->setChecked(false);
        dialog.reject();
    }
    // An invalid value means that the key was never written, not even with a default.
    QVERIFY(!stored("Language").isValid());

    {
        OcrDialog dialog(3, 0, { "deu", "eng" }, nullptr);
        child<QComboBox>(dialog, "ocrLanguageCombo")->setCurrentText("deu");
        child<QSpinBox>(dialog, "ocrResolutionSpin")->setValue(500);
        child<QCheckBox>(dialog, "ocrSkipPagesWithTextCheck")->setChecked(false);
        dialog.accept();
    }
    QCOMPARE(stored("Language").toString(), QStringLiteral("deu"));
    QCOMPARE(stored("Resolution").toInt(), 500);
    QCOMPARE(stored("SkipPagesWithText").toBool(), false);

    // Reads the values back through a new dialog, which shows that the keys written by accept are
    // those the constructor looks for.
    OcrDialog next(3, 0, { "deu", "eng" }, nullptr);
    QCOMPARE(next.getLanguage(), QStringLiteral("deu"));
    QCOMPARE(next.getResolution(), 500);
    QVERIFY(!next.isSkippingPagesWithText());
}

void TestOcrDialog::settingsLiveInTheProgramStore()
{
    store({});
    // What another store holds is not the dialog's.
    QSettings().clear();
    // Each of these values differs from what a first use gives ("eng", 300 and true), so a dialog
    // that read the wrong store would fail the checks below. QSettings() without arguments uses
    // the native format and the names set in initTestCase.
    QSettings().setValue("Quenby/Language", "fra");
    QSettings().setValue("Quenby/Resolution", 450);
    QSettings().setValue("Quenby/SkipPagesWithText", false);
    {
        OcrDialog dialog(3, 0, { "deu", "eng", "fra" }, nullptr);
        QCOMPARE(dialog.getLanguage(), QStringLiteral("eng"));
        QCOMPARE(dialog.getResolution(), 300);
        QVERIFY(dialog.isSkippingPagesWithText());

        child<QComboBox>(dialog, "ocrLanguageCombo")->setCurrentText("deu");
        child<QSpinBox>(dialog, "ocrResolutionSpin")->setValue(200);
        dialog.accept();
    }
    QCOMPARE(stored("Language").toString(), QStringLiteral("deu"));
    QCOMPARE(stored("Resolution").toInt(), 200);
    // The check box was not touched, so its preset is stored along with the two changed values.
    QCOMPARE(stored("SkipPagesWithText").toBool(), true);
    QCOMPARE(QSettings().value("Quenby/Language").toString(), QStringLiteral("fra"));
    // Three keys, as put in above: accept has added nothing here and changed nothing.
    QCOMPARE(QSettings().allKeys().size(), 3);
}

// Widgets need a QApplication, which this macro creates when QtWidgets is included.
QTEST_MAIN(TestOcrDialog)
#include "test_ocr_dialog.moc"
