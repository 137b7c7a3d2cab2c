// SPDX-License-Identifier: AGPL-3.0-or-later
// The Options command: what the dialog is given, and that OK stores and applies the edits while Cancel changes nothing.
#include "controllerfixture.h"
#include "modalanswerer.h"

#include "options/pdfviewersettingsdialog.h"

#include "pdfcms.h"
#include "controller/pdfrecentfilemanager.h"
#include "controller/pdfviewersettings.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTableWidget>

using namespace controllerfixture;
using pdfviewer::PDFViewerSettingsDialog;

// Drives the viewer's settings dialog through the real Options action and checks what the program
// holds afterwards. Each test records the starting state, queues a callback for the modal dialog,
// triggers the action and then compares. Both tests make the same edits through one helper and
// differ in whether it accepts or rejects, so the cancelled run has real changes to throw away.
// The callback has to be queued before the trigger, since the dialog is answered while the trigger
// is being handled.
class TestControllerOptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void acceptedStoresAndApplies_data();
    void acceptedStoresAndApplies();
    void rejectedChangesNothing();
};

namespace
{

// Edits a few pages the way a user would, then accepts or cancels.
void editDialog(QDialog* dialog, bool accept, int* pluginRows)
{
    auto* options = qobject_cast<PDFViewerSettingsDialog*>(dialog);
    QVERIFY(options);
    // A click toggles the box instead of setting a fixed state, so the accepting test expects the
    // opposite of the value it recorded.
    options->findChild<QCheckBox*>("antialiasingCheckBox")->click();
    QSpinBox* recent = options->findChild<QSpinBox*>("maximumRecentFileCountEdit");
    recent->setValue(3);
    QComboBox* system = options->findChild<QComboBox*>("cmsTypeComboBox");
    // The entry is found by its stored enum value, so the test does not depend on the order or
    // wording of the list.
    system->setCurrentIndex(system->findData(int(pdf::PDFCMSSettings::System::LittleCMS2)));
    options->findChild<QCheckBox*>("formEditReadOnlyFieldsCheckBox")->click();

    QTableWidget* shortcuts = options->findChild<QTableWidget*>("shortcutsTableWidget");
    for (int row = 0; row < shortcuts->rowCount(); ++row)
    {
        // The row is found by the command text in column 0, and the shortcut is edited in column 1
        // of that row.
        if (shortcuts->item(row, 0)->text() == QStringLiteral("Open"))
        {
            shortcuts->item(row, 1)->setText(QStringLiteral("Ctrl+Alt+O"));
        }
    }
    // Every plug-in switched the other way.
    QTableWidget* plugins = options->findChild<QTableWidget*>("pluginsTableWidget");
    *pluginRows = plugins->rowCount();
    for (int row = 0; row < plugins->rowCount(); ++row)
    {
        QTableWidgetItem* item = plugins->item(row, 0);
        // With Alpha enabled and Beta disabled at the start, the flip leaves Alpha unchecked and
        // Beta checked.
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
    if (accept)
        options->accept();
    else
        options->reject();
}

}   // namespace

void TestControllerOptions::acceptedStoresAndApplies_data()
{
    // The flags travel as a plain int and are cast back to Features in the test body. Both rows
    // must meet the same expectations.
    QTest::addColumn<int>("features");
    QTest::newRow("editor") << int(PDFProgramController::AllFeatures);
    // The reader window: no forms, no undo, no plug-ins, no reading aloud.
    QTest::newRow("reader") << int(PDFProgramController::Tools);
}

void TestControllerOptions::acceptedStoresAndApplies()
{
    QFETCH(int, features);
    TestWindow window{ PDFProgramController::Features(features) };
    PDFProgramController* controller = window.controller();
    // Plain auto makes a copy, so applying the dialog cannot alter the recorded values.
    const auto before = controller->getSettings()->getSettings();
    QVERIFY(window.action(PDFActionManager::Options)->isEnabled());
    pdf::PDFPluginInfo alpha;
    alpha.name = QStringLiteral("Alpha");
    pdf::PDFPluginInfo beta;
    beta.name = QStringLiteral("Beta");
    // Must come before the trigger, so that the dialog has two plug-ins to list, with only Alpha
    // enabled.
    pdfviewer::PDFProgramControllerTestAccess::setPlugins(controller, { alpha, beta }, { QStringLiteral("Alpha") });

    tarntest::ModalAnswerer answerer;
    int pluginRows = -1;
    // The row count is written through the captured reference while the dialog is open. It starts
    // at -1, which no table can report, so a callback that never ran would show.
    answerer.dialog([&](QDialog* dialog) { editDialog(dialog, true, &pluginRows); });
    // The restart notice, as every plug-in is switched the other way.
    answerer.messageBox(QMessageBox::Ok);
    window.action(PDFActionManager::Options)->trigger();

    const auto after = controller->getSettings()->getSettings();
    QCOMPARE(after.features.testFlag(pdf::PDFRenderer::Antialiasing), !before.features.testFlag(pdf::PDFRenderer::Antialiasing));
    // Expects the flag to be set, not just changed, so the single click relies on it being off at
    // first.
    QVERIFY(after.formAppearanceFlags.testFlag(pdfviewer::PDFViewerSettings::AllowEditingReadOnlyFields));
    QCOMPARE(controller->getRecentFileManager()->getRecentFilesLimit(), 3);
    // The system is checked in two places: the colour manager, which shows it was applied, and the
    // stored settings, which show it was kept.
    QCOMPARE(int(controller->getCMSManager()->getSettings().system), int(pdf::PDFCMSSettings::System::LittleCMS2));
    QCOMPARE(int(controller->getSettings()->getColorManagementSystemSettings().system), int(pdf::PDFCMSSettings::System::LittleCMS2));
    QCOMPARE(window.action(PDFActionManager::Open)->shortcut(), QKeySequence("Ctrl+Alt+O"));
    // Shows that the flipping loop had both plug-ins to work on.
    QCOMPARE(pluginRows, 2);
    QCOMPARE(pdfviewer::PDFProgramControllerTestAccess::enabledPlugins(controller), QStringList({ "Beta" }));
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.lastTitle(), QString("Plugins"));
    QCOMPARE(answerer.lastText(), QString("Plugin on/off state has been changed. Please restart application to apply settings."));
}

void TestControllerOptions::rejectedChangesNothing()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    const auto before = controller->getSettings()->getSettings();
    const QKeySequence openShortcut = window.action(PDFActionManager::Open)->shortcut();
    const int recentLimit = controller->getRecentFileManager()->getRecentFilesLimit();

    tarntest::ModalAnswerer answerer;
    int pluginRows = -1;
    answerer.dialog([&](QDialog* dialog) { editDialog(dialog, false, &pluginRows); });
    window.action(PDFActionManager::Options)->trigger();

    QVERIFY(answerer.allAnswered());
    // One modal window in total: the settings dialog, with no restart notice after it although the
    // plug-in boxes were flipped.
    QCOMPARE(answerer.seen().size(), 1);
    // Compares the whole settings object, so a change to any field its equality covers fails the
    // test. The shortcut and the recent file limit are read from their own owners below.
    QVERIFY(controller->getSettings()->getSettings() == before);
    QCOMPARE(window.action(PDFActionManager::Open)->shortcut(), openShortcut);
    QCOMPARE(controller->getRecentFileManager()->getRecentFilesLimit(), recentLimit);
}

QTEST_MAIN(TestControllerOptions)
#include "test_controller_options.moc"
