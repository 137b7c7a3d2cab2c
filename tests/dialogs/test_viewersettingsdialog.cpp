// SPDX-License-Identifier: AGPL-3.0-or-later
// The options dialog: its page list, the edit cycle of each page, what the accessors give after OK, the refusal of
// an invalid shortcut, and Cancel leaving the caller's objects alone.
#include "modalanswerer.h"
#include "widgetlookup.h"

#include "options/pdfviewersettingsdialog.h"

#include "pdfcms.h"

#include <QtGui/QAction>
#include <QtCore/QTemporaryDir>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTableWidget>

#include <memory>

using namespace pdfviewer;
using Dialog = PDFViewerSettingsDialog;

using tarntest::child;

namespace
{

// What a person does: a click on a check box, a choice in a combo box, text typed and the field left.
void click(QDialog& dialog, const char* name)
{
    // QAbstractButton::click() does nothing on a disabled button, so a box that the dialog has
    // turned off keeps its state and the checks after it see no change.
    child<QCheckBox>(dialog, name)->click();
}

// Picks an entry by its item data, not by its text or row, so callers pass the stored value: 1 for
// an enum number, "125" for a zoom. Choosing the entry that is already current emits no index
// change, so the dialog then sees no edit.
void choose(QDialog& dialog, const char* name, const QVariant& data)
{
    QComboBox* comboBox = child<QComboBox>(dialog, name);
    const int index = comboBox->findData(data);
    // A failure here returns from this helper only. The calling test is marked as failed but runs
    // on, so later failures in the same test may just follow from this one.
    QVERIFY2(index >= 0, name);
    comboBox->setCurrentIndex(index);
}

// QLineEdit::setText() emits neither textEdited nor editingFinished. The signal a user causes by
// leaving the field is therefore emitted by hand; without it a handler waiting for the end of the
// edit would not run.
void type(QDialog& dialog, const char* name, const QString& text)
{
    QLineEdit* edit = child<QLineEdit>(dialog, name);
    edit->setText(text);
    emit edit->editingFinished();
}

// Sets a value in a QSpinBox or QDoubleSpinBox and then ends the edit through the line edit inside
// it. setValue() clamps to the box's range, so a value outside it would be stored as the nearest
// limit. The word "template" before findChild is required because the type of spinBox depends on a
// template parameter.
template<typename SpinBox, typename Value>
void spin(QDialog& dialog, const char* name, Value value)
{
    SpinBox* spinBox = child<SpinBox>(dialog, name);
    spinBox->setValue(value);
    emit spinBox->template findChild<QLineEdit*>()->editingFinished();
}

// Sets the names and the type but no validity dates, which is why certificatesRemoved() finds no
// item in the "Valid to" column. The organization is derived from the common name: "Cert 2" gives
// "Cert 2 Ltd".
pdf::PDFCertificateEntry certificate(const QString& commonName, pdf::PDFCertificateEntry::EntryType type)
{
    pdf::PDFCertificateEntry entry;
    entry.type = type;
    entry.info.setNameEntry(pdf::PDFCertificateInfo::CommonName, commonName);
    entry.info.setNameEntry(pdf::PDFCertificateInfo::OrganizationName, commonName + " Ltd");
    return entry;
}

// All texts are built from the name, so a test can tell which record is shown: plugin("Strova")
// has the description "What Strova does".
pdf::PDFPluginInfo plugin(const QString& name)
{
    pdf::PDFPluginInfo info;
    info.name = name;
    info.author = "Author of " + name;
    info.version = "1.0";
    info.license = "AGPL";
    info.description = "What " + name + " does";
    return info;
}

// The caller's side: its records, actions and manager.
struct Inputs
{
    Inputs()
    {
        // With this system the colour rows are enabled from the start. roundTripOfEveryPage()
        // edits them without choosing a system first, and checkBoxReloadsSpinBoxWaits() switches
        // away from it and back.
        cmsSettings.system = pdf::PDFCMSSettings::System::LittleCMS2;
        other.maximumRecentFileCount = 5;
        other.rememberDocuments = true;
        other.reopenAtLastPage = true;
        pdf::PDFCertificateStore::CertificateEntries entries;
        // Odd numbers become System entries and even ones User entries, so rows 1 and 3 are System
        // and rows 0, 2 and 4 are User. The certificate test relies on this order.
        for (int i = 0; i < 5; ++i)
            entries.append(certificate(QString("Cert %1").arg(i), i % 2 ? pdf::PDFCertificateEntry::EntryType::System : pdf::PDFCertificateEntry::EntryType::User));
        store.setCertificates(entries);
        for (const char* name : { "actionOpen", "actionSave", "actionOutlineItem" })
        {
            // Cuts the six letters of "action", so "actionSave" gets the text "Save". The shortcut
            // table and the error message show this text, while the object name decides whether
            // the action is listed.
            auto action = std::make_unique<QAction>(QString(name).mid(6));
            action->setObjectName(name);
            actions.push_back(std::move(action));
        }
        // Two shortcuts on one action: the table shows only the first, so accepting drops the
        // second and cancelling must keep both.
        actions[0]->setShortcuts({ QKeySequence("Ctrl+O"), QKeySequence("Ctrl+Shift+O") });
        actions[1]->setShortcut(QKeySequence("Ctrl+S"));
        // The category becomes a prefix in the shortcut table, where this action is listed as
        // "Outline: OutlineItem".
        actions[2]->setProperty("vantorActionCategory", QString("Outline"));
        unnamed.setShortcut(QKeySequence("Ctrl+U"));
        // "Strova" matches the second record below, so its row 1 starts checked. "Gone" matches
        // none, so it has no row and is missing from the list after a successful OK.
        enabledPlugins = { "Strova", "Gone" };
        plugins = { plugin("Alpha"), plugin("Strova"), plugin("Beta") };
    }

    // The dialog works on pointers to the actions and the manager held here, and accepting writes
    // to those actions, so this object must outlive the dialog. The tests ensure it by declaring
    // Inputs first, since locals are destroyed in reverse order. The dialog has no parent, so the
    // returned pointer is its sole owner.
    std::unique_ptr<Dialog> make()
    {
        std::vector<QAction*> list;
        for (const auto& action : actions)
            list.push_back(action.get());
        // Added last and without an object name. The dialog gets four actions but lists three, and
        // this one must keep its Ctrl+U.
        list.push_back(&unnamed);
        return std::make_unique<Dialog>(settings, cmsSettings, other, store, list, &manager, enabledPlugins, plugins, nullptr);
    }

    PDFViewerSettings::Settings settings;
    pdf::PDFCMSSettings cmsSettings;
    Dialog::OtherSettings other;
    pdf::PDFCertificateStore store;
    std::vector<std::unique_ptr<QAction>> actions;
    QAction unnamed{ QStringLiteral("Unnamed") };
    pdf::PDFCMSManager manager;
    QStringList enabledPlugins;
    std::vector<pdf::PDFPluginInfo> plugins;
};

QString cell(QDialog& dialog, const char* table, int row, int column)
{
    QTableWidgetItem* item = child<QTableWidget>(dialog, table)->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}

}   // namespace

// Each test builds its own Inputs and dialog, so none depends on what another left behind. Qt Test
// finds the private slots by itself; colorText_data() is not run as a test but supplies the rows
// for colorText().
class TestViewerSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void pageListAndSwitching();
    void roundTripOfEveryPage();
    void checkBoxReloadsSpinBoxWaits();
    void storedValuesOutsideTheLists();
    void colorText_data();
    void colorText();
    void speechChoices();
    void languagesFollowTheInstalledTranslations();
    void documentMemoryBoxes();
    void certificatesRemoved();
    void shortcutsApplied();
    void invalidShortcutKeepsDialogOpen();
    void cancelChangesNothing();
    void noTextCutOffAtTheDefaultSize();
};

void TestViewerSettingsDialog::pageListAndSwitching()
{
    Inputs inputs;
    auto dialog = inputs.make();
    QListWidget* list = child<QListWidget>(*dialog, "optionsPagesWidget");
    QStackedWidget* stack = child<QStackedWidget>(*dialog, "stackedWidget");
    // The same 13 is the bound of the loop below and the length of the array of page names, so
    // adding or removing a page means changing all three.
    QCOMPARE(list->count(), 13);
    QCOMPARE(dialog->windowTitle(), QString("Options"));
    // The form starts at the UI page, the dialog on the Engine page.
    QCOMPARE(stack->currentWidget()->objectName(), QString("enginePage"));

    // The index is the row in the page list, and the loop also requires it to be the item's type
    // number. Moving a page therefore changes this order and the type numbers together.
    const char* const pages[] = { "enginePage", "renderingPage", "shadingPage", "cachePage", "shortcutsPage", "cmsPage",
                                  "cmsPostprocessingPage", "securityPage", "uiPage", "speechPage", "formPage", "signaturePage", "pluginsPage" };
    for (int row = 0; row < 13; ++row)
    {
        QCOMPARE(list->item(row)->type(), row);
        QVERIFY(!list->item(row)->icon().isNull());
        list->setCurrentRow(row);
        QCOMPARE(stack->currentWidget()->objectName(), QString(pages[row]));
        QVERIFY(list->visualItemRect(list->item(row)).height() >= 48);
    }
    QCOMPARE(list->item(6)->text(), QString("Colors | Postprocessing"));

    // Defaults of the rendering switches as the settings record gives them.
    QVERIFY(child<QCheckBox>(*dialog, "antialiasingCheckBox")->isChecked());
    QVERIFY(child<QCheckBox>(*dialog, "displayAnnotationsCheckBox")->isChecked());
    QVERIFY(child<QCheckBox>(*dialog, "colorAdjustAnnotationsCheckBox")->isChecked());
    QVERIFY(!child<QCheckBox>(*dialog, "displayTimeCheckBox")->isChecked());
    QVERIFY(!child<QCheckBox>(*dialog, "realTextCheckBox")->isChecked());
    // The first entry carries 2 as its data, so the row is not the enum value. This is why
    // choose() searches by data instead of setting the index.
    QCOMPARE(child<QComboBox>(*dialog, "renderingEngineComboBox")->itemData(0).toInt(), 2);
}

void TestViewerSettingsDialog::languagesFollowTheInstalledTranslations()
{
    using pdfviewer::PDFViewerSettingsDialog;
    // Keeps only the language numbers, in their order, so that the lists can be compared without
    // the display names.
    auto values = [](const QList<std::pair<QString, int>>& languages) {
        QList<int> result;
        for (const auto& language : languages)
        {
            result << language.second;
        }
        return result;
    };

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Nothing installed, or no folder at all: automatic and English only.
    QCOMPARE(values(PDFViewerSettingsDialog::getOfferedLanguages(folder.path())), (QList<int>{ 0, 1 }));
    QCOMPARE(values(PDFViewerSettingsDialog::getOfferedLanguages(folder.filePath("missing"))), (QList<int>{ 0, 1 }));

    // English's own file adds nothing; a folder by a translation's name, a
    // file of another program or a source file is no translation.
    for (const char* name : { "pdftarn_en.qm", "pdftarn_de.qm", "pdftarn_fr.qm", "other_es.qm", "pdftarn_ko.ts" })
    {
        // The files are created but nothing is written to them, so the expected list rests on
        // their names alone, not on a loadable translation.
        QFile file(folder.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(folder.path()).mkdir("pdftarn_ru.qm"));
    const QList<std::pair<QString, int>> offered = PDFViewerSettingsDialog::getOfferedLanguages(folder.path());
    // 0 and 1 are the fixed entries. The German file adds 3 and the French one 8; the English file
    // gives no second 1. The other program's file, the .ts file and the folder add nothing.
    QCOMPARE(values(offered), (QList<int>{ 0, 1, 3, 8 }));
    QCOMPARE(offered[2].first, QString("German"));
    QCOMPARE(offered[3].first, QString("French"));

    // The dialog lists what the program's own folder holds.
    Inputs inputs;
    auto dialog = inputs.make();
    QComboBox* combo = child<QComboBox>(*dialog, "languageCombo");
    QList<int> listed;
    for (int i = 0; i < combo->count(); ++i)
    {
        listed << combo->itemData(i).toInt();
    }
    // Both sides read the program's own folder, so the test holds whichever translations are
    // installed on the machine that runs it.
    QCOMPARE(listed, values(PDFViewerSettingsDialog::getOfferedLanguages(PDFViewerSettingsDialog::getTranslationsFolder())));
}

void TestViewerSettingsDialog::roundTripOfEveryPage()
{
    Inputs inputs;
    // No step below edits this flag. It must still be set after OK, which shows that changing
    // other switches leaves the remaining bits of the record alone.
    inputs.settings.features |= pdf::PDFRenderer::DebugTextBlocks;
    auto dialog = inputs.make();
    Dialog& d = *dialog;

    click(d, "antialiasingCheckBox");
    click(d, "prefetchPagesCheckBox");
    choose(d, "multithreadingComboBox", 0);
    choose(d, "renderingEngineComboBox", 1);
    spin<QDoubleSpinBox>(d, "colorToleranceEdit", 0.05);
    spin<QSpinBox>(d, "compiledPageCacheSizeEdit", 131072);
    spin<QSpinBox>(d, "cachedFontLimitEdit", 40);

    choose(d, "cmsRenderingIntentComboBox", 3);
    click(d, "cmsWhitePaperColorTransformedCheckBox");
    choose(d, "cmsDeviceGrayColorProfileComboBox", "Gray");
    // The folder does not exist, yet the path must be stored as typed, and the gray profile chosen
    // just before must survive the change.
    type(d, "cmsProfileDirectoryEdit", "/no/such/folder");
    spin<QSpinBox>(d, "bitonalThresholdEdit", 200);

    click(d, "allowLaunchCheckBox");
    // Mode 2 is the one that enables the custom name field. Its label is checked for this further
    // down, before the dialog is accepted.
    choose(d, "authorNameModeComboBox", 2);
    type(d, "customAuthorNameEdit", "Jane Reviewer");
    choose(d, "languageCombo", 1);
    choose(d, "colorSchemeCombo", 2);
    spin<QSpinBox>(d, "maximumRecentFileCountEdit", 7);
    spin<QSpinBox>(d, "maximumUndoStepsEdit", 12);
    click(d, "logicalPixelZoomCheckBox");
    choose(d, "openZoomComboBox", "125");

    spin<QDoubleSpinBox>(d, "speechRateEdit", 0.35);
    click(d, "formEditReadOnlyFieldsCheckBox");
    click(d, "signatureStrictModeEnabledCheckBox");

    // Plug-ins: Beta switched on; "Gone" has no record and is dropped.
    child<QTableWidget>(d, "pluginsTableWidget")->item(2, 0)->setCheckState(Qt::Checked);

    QVERIFY(child<QLabel>(d, "customAuthorNameLabel")->isEnabled());
    d.show();
    // Pressing the real button instead of calling accept() also covers the link from the button
    // box to the dialog.
    child<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));

    const PDFViewerSettings::Settings& s = d.getSettings();
    // Starts from the caller's flags, takes out antialiasing, which is on by default and was
    // clicked once, and adds the zoom flag, which one click turned on. Both clicks toggle, so a
    // changed default would change this expectation.
    const auto expectedFeatures = (inputs.settings.features & ~pdf::PDFRenderer::Features(pdf::PDFRenderer::Antialiasing)) | pdf::PDFRenderer::LogicalSizeZooming;
    QCOMPARE(int(s.features), int(expectedFeatures));
    QVERIFY(s.features.testFlag(pdf::PDFRenderer::DebugTextBlocks));
    QCOMPARE(s.prefetchPages, false);
    QCOMPARE(int(s.multithreadingStrategy), 0);
    QCOMPARE(int(s.rendererEngine), 1);
    QCOMPARE(s.colorTolerance, 0.05);
    QCOMPARE(s.compiledPageCacheLimit, qint64(131072));
    QCOMPARE(s.fontCacheLimit, 40);
    QCOMPARE(s.allowLaunchApplications, false);
    QCOMPARE(int(s.authorNameMode), 2);
    QCOMPARE(s.customAuthorName, QString("Jane Reviewer"));
    QCOMPARE(s.language, 1);
    QCOMPARE(int(s.colorScheme), 2);
    QCOMPARE(s.maximumUndoSteps, 12);
    QCOMPARE(s.openZoom, QString("125"));
    QCOMPARE(s.speechRate, 0.35);
    QCOMPARE(int(s.formAppearanceFlags), 0x7);
    QCOMPARE(s.signatureTreatWarningsAsErrors, true);
    // Not edited above, so it must come back as the caller gave it. The out-of-gamut colour below
    // is checked for the same reason.
    QCOMPARE(s.directory, inputs.settings.directory);

    const pdf::PDFCMSSettings& cms = d.getCMSSettings();
    QCOMPARE(int(cms.intent), 3);
    QCOMPARE(cms.isWhitePaperColorTransformed, true);
    QCOMPARE(cms.deviceGray, QString("Gray"));
    QCOMPARE(cms.profileDirectory, QString("/no/such/folder"));
    QCOMPARE(cms.bitonalThreshold, 200);
    QCOMPARE(cms.outOfGamutColor, inputs.cmsSettings.outOfGamutColor);

    QCOMPARE(d.getOtherSettings().maximumRecentFileCount, 7);
    // Strova was on from the start and Beta was checked in row 2. The result follows the order of
    // the rows and leaves out "Gone", although the caller's list had it.
    QCOMPARE(d.getEnabledPlugins(), QStringList({ "Strova", "Beta" }));
    QCOMPARE(d.getCertificateStore(), inputs.store);
}

void TestViewerSettingsDialog::checkBoxReloadsSpinBoxWaits()
{
    Inputs inputs;
    auto dialog = inputs.make();
    Dialog& d = *dialog;

    // Choosing the generic system turns the colour rows off at once; choosing the real one shows the kept values.
    choose(d, "cmsTypeComboBox", 0);
    QVERIFY(!child<QComboBox>(d, "cmsRenderingIntentComboBox")->isEnabled());
    // An index of -1 means that no entry is shown. Only the display is emptied: the values stay in
    // the dialog's copy, and the checks after switching back find them again.
    QCOMPARE(child<QComboBox>(d, "cmsOutputColorProfileComboBox")->currentIndex(), -1);
    QVERIFY(!child<QCheckBox>(d, "cmsIsBlackPointCompensationCheckBox")->isChecked());
    choose(d, "cmsTypeComboBox", 1);
    QVERIFY(child<QComboBox>(d, "cmsRenderingIntentComboBox")->isEnabled());
    QVERIFY(child<QCheckBox>(d, "cmsIsBlackPointCompensationCheckBox")->isChecked());
    QCOMPARE(child<QComboBox>(d, "cmsColorAdaptationXYZComboBox")->currentData().toInt(), int(inputs.cmsSettings.colorAdaptationXYZ));

    // The author mode enables the custom name at once.
    QVERIFY(!child<QLineEdit>(d, "customAuthorNameEdit")->isEnabled());
    choose(d, "authorNameModeComboBox", 2);
    QVERIFY(child<QLineEdit>(d, "customAuthorNameEdit")->isEnabled());
    QVERIFY(!child<QLineEdit>(d, "customAuthorNameEdit")->placeholderText().isEmpty());

    // A spin box value is stored but shown values elsewhere are not reloaded until the edit finishes.
    QSpinBox* recent = child<QSpinBox>(d, "maximumRecentFileCountEdit");
    QComboBox* voice = child<QComboBox>(d, "speechVoiceComboBox");
    // Uses the voice list as a marker for a reload. With its signals blocked, the dialog does not
    // notice the change to -1, so the stored voice stays and the next reload selects entry 0
    // again.
    voice->blockSignals(true);
    voice->setCurrentIndex(-1);
    voice->blockSignals(false);
    // setValue() changes the number without ending the edit, so the marker must still be -1
    // afterwards. Only editingFinished brings the reload that sets it back to 0.
    recent->setValue(3);
    QCOMPARE(voice->currentIndex(), -1);
    emit recent->findChild<QLineEdit*>()->editingFinished();
    QCOMPARE(voice->currentIndex(), 0);
}

// Values that a control cannot show must pass through the dialog unchanged. Here the combo boxes
// show nothing or a fallback entry and the spin boxes clamp: 999999 appears as 65536 and 0 as 1.
// None of these displayed values may be written back.
void TestViewerSettingsDialog::storedValuesOutsideTheLists()
{
    Inputs inputs;
    inputs.settings.rendererEngine = static_cast<pdf::RendererEngine>(7);
    inputs.settings.openZoom = "300";
    inputs.settings.thumbnailsCacheLimit = 999999;
    inputs.cmsSettings.outputCS = "Unknown profile";
    inputs.other.maximumRecentFileCount = 0;
    auto dialog = inputs.make();
    Dialog& d = *dialog;

    QCOMPARE(child<QComboBox>(d, "renderingEngineComboBox")->currentIndex(), -1);
    QCOMPARE(child<QComboBox>(d, "openZoomComboBox")->currentText(), QString("Fit width"));
    QCOMPARE(child<QSpinBox>(d, "thumbnailCacheSizeEdit")->value(), 65536);
    QCOMPARE(child<QComboBox>(d, "cmsOutputColorProfileComboBox")->currentIndex(), -1);
    QCOMPARE(child<QSpinBox>(d, "maximumRecentFileCountEdit")->value(), 1);

    // One real edit on another control makes the dialog take in a change. If that copied all
    // controls back into the records, the clamped and empty displays would overwrite the five
    // stored values checked below.
    click(d, "antialiasingCheckBox");
    d.accept();
    QCOMPARE(int(d.getSettings().rendererEngine), 7);
    QCOMPARE(d.getSettings().openZoom, QString("300"));
    QCOMPARE(d.getSettings().thumbnailsCacheLimit, 999999);
    QCOMPARE(d.getCMSSettings().outputCS, QString("Unknown profile"));
    QCOMPARE(d.getOtherSettings().maximumRecentFileCount, 0);
}

// The columns are the typed text, which of the two colour fields gets it, the colour then stored
// and the text the field then shows.
void TestViewerSettingsDialog::colorText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("foreground");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");

    QTest::newRow("name") << "red" << true << "#ff0000" << "#ff0000";
    // Each digit of the short form is doubled, so "#0f0" is stored as "#00ff00", and the field is
    // rewritten in the long form.
    QTest::newRow("short hex") << "#0f0" << false << "#00ff00" << "#00ff00";
    // Text that is no colour does not bring back the previous one. The foreground starts blue and
    // becomes green; the background in the next row starts white and becomes black.
    QTest::newRow("empty foreground") << "" << true << "#00ff00" << "#00ff00";
    QTest::newRow("garbage background") << "not a colour" << false << "#000000" << "#000000";
}

void TestViewerSettingsDialog::colorText()
{
    QFETCH(QString, text);
    QFETCH(bool, foreground);
    QFETCH(QString, stored);
    QFETCH(QString, shown);

    Inputs inputs;
    // Neither starting colour is an expected result in any row, so a row cannot pass when the
    // typed text was simply ignored.
    inputs.cmsSettings.foregroundColor = Qt::blue;
    inputs.cmsSettings.backgroundColor = Qt::white;
    auto dialog = inputs.make();
    const char* edit = foreground ? "foregroundColorEdit" : "backgroundColorEdit";
    type(*dialog, edit, text);
    const QColor color = foreground ? dialog->getCMSSettings().foregroundColor : dialog->getCMSSettings().backgroundColor;
    QVERIFY(color.isValid());
    QCOMPARE(color.name(), stored);
    QCOMPARE(child<QLineEdit>(*dialog, edit)->text(), shown);
}

void TestViewerSettingsDialog::speechChoices()
{
    {
        // Fresh settings: the engine, a locale and its first voice are in the copy without any edit.
        Inputs inputs;
        auto dialog = inputs.make();
        QCOMPARE(child<QComboBox>(*dialog, "speechEnginesComboBox")->currentText(), QString("PDF Tarn natural voices"));
        QCOMPARE(dialog->getSettings().speechEngine, QString("pdftarn"));
        const QString locale = dialog->getSettings().speechLocale;
        // Either locale is accepted because the test does not fix which one fresh settings get.
        // The voice expected on the next line follows from it.
        QVERIFY(locale == "en_US" || locale == "en_GB");
        QCOMPARE(dialog->getSettings().speechVoice, locale == "en_GB" ? QString("bf_emma") : QString("af_heart"));
        // Rate, pitch and volume span two units or one: a step is a tenth.
        for (const char* name : { "speechRateEdit", "speechPitchEdit", "speechVolumeEdit" })
        {
            QDoubleSpinBox* box = child<QDoubleSpinBox>(*dialog, name);
            QCOMPARE(box->singleStep(), 0.1);
            // The range must hold at least ten steps: a span of 1 with steps of 0.1 gives exactly
            // 10, a span of 2 gives 20.
            QVERIFY2((box->maximum() - box->minimum()) / box->singleStep() >= 10, name);
        }
        // The voices ignore the pitch: it is not offered, and the tool tip says why.
        for (const char* name : { "speechPitchLabel", "speechPitchEdit" })
        {
            QWidget* pitch = child<QWidget>(*dialog, name);
            QVERIFY2(!pitch->isEnabled(), name);
            QCOMPARE(pitch->toolTip(), QString("The natural voices have their own pitch."));
        }
        QVERIFY(child<QDoubleSpinBox>(*dialog, "speechRateEdit")->isEnabled());

        // The test holds for both starting locales. If en_GB is already current, this changes
        // nothing and bf_emma is already the one voice listed.
        choose(*dialog, "speechLocaleComboBox", "en_GB");
        QComboBox* voices = child<QComboBox>(*dialog, "speechVoiceComboBox");
        QCOMPARE(voices->count(), 1);
        QCOMPARE(voices->currentData().toString(), QString("bf_emma"));
        QCOMPARE(dialog->getSettings().speechVoice, QString("bf_emma"));
    }
    {
        // A stored voice of another locale gives way to the stored locale's first voice.
        Inputs inputs;
        inputs.settings.speechEngine = "pdftarn";
        inputs.settings.speechLocale = "en_US";
        // bf_emma belongs to en_GB, as the block above shows, so it does not fit the stored en_US.
        // The locale wins, and the first of its six voices replaces the stored one as soon as the
        // dialog is built.
        inputs.settings.speechVoice = "bf_emma";
        auto dialog = inputs.make();
        QCOMPARE(dialog->getSettings().speechVoice, QString("af_heart"));
        QCOMPARE(child<QComboBox>(*dialog, "speechVoiceComboBox")->count(), 6);
    }
}

void TestViewerSettingsDialog::documentMemoryBoxes()
{
    Inputs inputs;
    auto dialog = inputs.make();
    QCheckBox* remember = child<QCheckBox>(*dialog, "rememberDocumentsCheckBox");
    QCheckBox* reopen = child<QCheckBox>(*dialog, "reopenAtLastPageCheckBox");
    QVERIFY(remember->isChecked() && reopen->isChecked() && reopen->isEnabled());

    // Switching remembering off shows the second box unchecked and disabled, but that is display
    // only. The stored reopen value stays true, which lets the second click bring the check mark
    // back.
    remember->click();
    QVERIFY(!reopen->isChecked());
    QVERIFY(!reopen->isEnabled());
    QCOMPARE(dialog->getOtherSettings().rememberDocuments, false);
    // The reopen choice survives while remembering is off.
    QCOMPARE(dialog->getOtherSettings().reopenAtLastPage, true);
    remember->click();
    QVERIFY(reopen->isChecked() && reopen->isEnabled());
    // Now that the box is enabled, a click is a real choice by the user and does reach the stored
    // value.
    reopen->click();
    QCOMPARE(dialog->getOtherSettings().reopenAtLastPage, false);
}

void TestViewerSettingsDialog::certificatesRemoved()
{
    Inputs inputs;
    auto dialog = inputs.make();
    QTableWidget* table = child<QTableWidget>(*dialog, "trustedCertificateStoreTableWidget");
    QPushButton* remove = child<QPushButton>(*dialog, "removeCertificateButton");
    QCOMPARE(table->rowCount(), 5);
    QCOMPARE(table->columnCount(), 5);
    QCOMPARE(table->horizontalHeaderItem(4)->text(), QString("Valid to"));
    QCOMPARE(cell(*dialog, "trustedCertificateStoreTableWidget", 1, 0), QString("System"));
    QCOMPARE(cell(*dialog, "trustedCertificateStoreTableWidget", 2, 0), QString("User"));
    QCOMPARE(cell(*dialog, "trustedCertificateStoreTableWidget", 2, 2), QString("Cert 2 Ltd"));
    // No end date: no item.
    QCOMPARE(cell(*dialog, "trustedCertificateStoreTableWidget", 0, 4), QString("<none>"));
    QVERIFY(!remove->isEnabled());

    // The rows are not adjacent, which tests the removal order. Deleting row 1 and then row 3 of
    // the shortened table would take "Cert 4" instead of "Cert 3" and leave 0, 2, 3 instead of the
    // expected 0, 2, 4.
    table->selectionModel()->select(table->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(table->model()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QVERIFY(remove->isEnabled());
    remove->click();
    // The selection is gone after the removal, so the button must be off again until another row
    // is selected.
    QVERIFY(!remove->isEnabled());
    QStringList names;
    for (const pdf::PDFCertificateEntry& entry : dialog->getCertificateStore().getCertificates())
        names << entry.info.getNameEntry(pdf::PDFCertificateInfo::CommonName);
    QCOMPARE(names, QStringList({ "Cert 0", "Cert 2", "Cert 4" }));
    QCOMPARE(table->rowCount(), 3);
    // The caller's store is a different object.
    QCOMPARE(inputs.store.getCertificates().size(), 5);

    // The plug-in description follows the one selected row.
    QTableWidget* plugins = child<QTableWidget>(*dialog, "pluginsTableWidget");
    QLabel* description = child<QLabel>(*dialog, "pluginDescriptionLabel");
    QVERIFY(description->text().isEmpty());
    plugins->selectRow(1);
    QCOMPARE(description->text(), QString("What Strova does"));
    QCOMPARE(plugins->item(1, 0)->checkState(), Qt::Checked);
    QCOMPARE(plugins->item(0, 0)->checkState(), Qt::Unchecked);
}

void TestViewerSettingsDialog::shortcutsApplied()
{
    Inputs inputs;
    // Menu texts: the accelerator marks are not shown, a doubled one is an ampersand.
    inputs.actions[1]->setText("Fin&d && &Save...");
    auto dialog = inputs.make();
    QTableWidget* table = child<QTableWidget>(*dialog, "shortcutsTableWidget");
    // The action without an object name is not listed.
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(cell(*dialog, "shortcutsTableWidget", 0, 1), QString("Ctrl+O"));
    QCOMPARE(cell(*dialog, "shortcutsTableWidget", 1, 0), QString("Find & Save..."));
    QCOMPARE(cell(*dialog, "shortcutsTableWidget", 2, 0), QString("Outline: OutlineItem"));
    // The name column is read-only. Only column 1, the shortcut, is meant to be edited.
    QVERIFY(!(table->item(0, 0)->flags() & Qt::ItemIsEditable));

    // Empty text is valid input and removes the action's shortcut; it is not treated as an invalid
    // key.
    table->item(1, 1)->setText("");
    // The same key twice is allowed.
    table->item(2, 1)->setText("Ctrl+O");
    dialog->accept();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    // Row 0 was not edited, yet accepting writes its one shown shortcut back, so Ctrl+Shift+O is
    // lost.
    QCOMPARE(inputs.actions[0]->shortcuts(), QList<QKeySequence>({ QKeySequence("Ctrl+O") }));
    QVERIFY(inputs.actions[1]->shortcut().isEmpty());
    QCOMPARE(inputs.actions[2]->shortcut(), QKeySequence("Ctrl+O"));
    QCOMPARE(inputs.unnamed.shortcut(), QKeySequence("Ctrl+U"));
}

void TestViewerSettingsDialog::invalidShortcutKeepsDialogOpen()
{
    Inputs inputs;
    auto dialog = inputs.make();
    QTableWidget* table = child<QTableWidget>(*dialog, "shortcutsTableWidget");
    // A valid change in the row before the bad one. It must not reach its action either, so all
    // rows have to be checked before the first one is applied.
    table->item(0, 1)->setText("Ctrl+Shift+S");
    table->item(1, 1)->setText("Qwerty+Zzz");
    // A dialog that was never shown is not visible, so without this the later check that it stays
    // open could not pass.
    dialog->show();

    // The answer has to be arranged before the click, because a modal message box keeps click()
    // from returning until someone closes it.
    tarntest::ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Ok);
    child<QDialogButtonBox>(*dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.lastTitle(), QString("Error"));
    QCOMPARE(answerer.lastText(), QString("Shortcut 'Qwerty+Zzz' is invalid for action Save."));
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->result() != QDialog::Accepted);
    // Nothing was applied, not even the valid row before it.
    QCOMPARE(inputs.actions[0]->shortcut(), QKeySequence("Ctrl+O"));
    // The rejected text stays in the table, so the user can correct it instead of typing it again.
    QCOMPARE(cell(*dialog, "shortcutsTableWidget", 1, 1), QString("Qwerty+Zzz"));
    // The plug-in list is untouched until an accept succeeds.
    QCOMPARE(dialog->getEnabledPlugins(), inputs.enabledPlugins);
}

void TestViewerSettingsDialog::cancelChangesNothing()
{
    Inputs inputs;
    // A second object built the same way serves as the reference. Inputs cannot be copied, since
    // it holds unique pointers and a QAction.
    const Inputs untouched;
    auto dialog = inputs.make();
    // Three kinds of pending change are made before Cancel: a shortcut, a plug-in switch and a
    // removed certificate. All of them must stay inside the dialog.
    child<QTableWidget>(*dialog, "shortcutsTableWidget")->item(0, 1)->setText("Ctrl+J");
    child<QTableWidget>(*dialog, "pluginsTableWidget")->item(0, 0)->setCheckState(Qt::Checked);
    QTableWidget* certificates = child<QTableWidget>(*dialog, "trustedCertificateStoreTableWidget");
    certificates->selectRow(0);
    child<QPushButton>(*dialog, "removeCertificateButton")->click();
    dialog->show();
    child<QDialogButtonBox>(*dialog, "buttonBox")->button(QDialogButtonBox::Cancel)->click();

    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QCOMPARE(inputs.actions[0]->shortcuts(), QList<QKeySequence>({ QKeySequence("Ctrl+O"), QKeySequence("Ctrl+Shift+O") }));
    QCOMPARE(inputs.store, untouched.store);
    QCOMPARE(inputs.enabledPlugins, untouched.enabledPlugins);
}

// At the size the dialog opens with, every label, check box and button of
// every page shows its whole text, inside the page.
void TestViewerSettingsDialog::noTextCutOffAtTheDefaultSize()
{
    Inputs inputs;
    auto dialog = inputs.make();
    dialog->show();
    // Widgets get their final sizes only once the window is laid out and shown, so measuring
    // earlier would give wrong widths.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QListWidget* list = child<QListWidget>(*dialog, "optionsPagesWidget");
    QStackedWidget* stack = child<QStackedWidget>(*dialog, "stackedWidget");
    // The environment variable chooses the folder for the page pictures; when it is unset they go
    // to the system's temporary folder.
    const QString shots = qEnvironmentVariable("TARN_OPTIONS_SHOTS", QDir::tempPath());
    // Collects each text that does not fit and fails once at the end, so a single run reports the
    // problems of all pages.
    QStringList cut;
    for (int row = 0; row < list->count(); ++row)
    {
        list->setCurrentRow(row);
        // Lets the layout of the newly shown page take effect before its widgets are measured.
        QApplication::processEvents();
        QWidget* page = stack->currentWidget();
        // Saves one picture per page, such as tarn-options-enginePage.png, to look at when a text
        // is reported. The verdict does not depend on whether the saving works.
        dialog->grab().save(QDir(shots).filePath(QString("tarn-options-%1.png").arg(page->objectName())));
        const QRect visible = page->rect();
        for (QWidget* widget : page->findChildren<QWidget*>())
        {
            // Skips widgets that are hidden within the page, as their geometry says nothing about
            // what the user sees.
            if (!widget->isVisibleTo(page))
                continue;
            QString text;
            bool whole = true;
            // Labels without text and labels showing a picture are left out. A wrapped label can
            // grow downwards, so it is judged by the height its text needs at the present width; a
            // label on one line is judged by its width alone.
            if (QLabel* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty() && label->pixmap().isNull())
            {
                text = label->text();
                whole = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                          : label->width() >= label->minimumSizeHint().width();
            }
            else if (QAbstractButton* button = qobject_cast<QAbstractButton*>(widget); button && !button->text().isEmpty())
            {
                text = button->text();
                // The size hint covers the text together with the indicator or frame, so this one
                // test serves check boxes, radio buttons and push buttons.
                whole = button->width() >= button->sizeHint().width();
            }
            else
            {
                continue;
            }
            // A widget's own position is relative to its direct parent, which may be a group box.
            // Mapping it to the page gives coordinates that can be compared with the page's
            // rectangle.
            const QRect inPage(widget->mapTo(page, QPoint(0, 0)), widget->size());
            if (!whole || !visible.contains(inPage))
                cut << QString("%1: %2 (%3 wide)").arg(page->objectName(), text).arg(widget->width());
        }
    }
    // The page list's names too.
    for (int row = 0; row < list->count(); ++row)
    {
        // A row narrower than its size hint would show its name shortened or cut.
        if (list->visualItemRect(list->item(row)).width() < list->sizeHintForIndex(list->model()->index(row, 0)).width())
            cut << QString("page list: %1").arg(list->item(row)->text());
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
}

// With QtWidgets in use, this main function creates a QApplication before the test object, which
// the widgets and actions built in the tests need. The moc file included below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestViewerSettingsDialog)
#include "test_viewersettingsdialog.moc"
