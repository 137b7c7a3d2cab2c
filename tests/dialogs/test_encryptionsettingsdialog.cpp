// SPDX-License-Identifier: AGPL-3.0-or-later
// The encryption settings dialog: its fresh state, what each algorithm enables,
// the permission sum, and accepting with refused and with good settings.
#include "modalanswerer.h"
#include "widgetlookup.h"

#include "dialogs/pdfencryptionsettingsdialog.h"
#include "dialogs/pdfencryptionstrengthhintwidget.h"

#include "pdfsecurityhandlerfactory.h"
#include "pdfstandardsecurityhandler.h"

#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>

using namespace pdfviewer;

using tarntest::child;

namespace
{

const char* const PermissionBoxes[] = { "permPrintLowResolutionCheckBox", "permFillInteractiveFormsCheckBox", "permPrintHighResolutionCheckBox",
                                        "permAccessibilityCheckBox",      "permModifyDocumentContentsCheckBox", "permAssembleCheckBox",
                                        "permInteractiveItemsCheckBox",   "permCopyContentCheckBox" };
const char* const ContentRadios[] = { "encryptAllRadioButton", "encryptAllExceptMetadataRadioButton", "encryptFileAttachmentsOnlyRadioButton" };

// The hint widget in the cell of a grid.
PDFEncryptionStrengthHintWidget* hintAt(QDialog& dialog, const char* layoutName, int row, int column)
{
    QGridLayout* layout = dialog.findChild<QGridLayout*>(QString::fromLatin1(layoutName));
    QLayoutItem* item = layout ? layout->itemAtPosition(row, column) : nullptr;
    return item ? qobject_cast<PDFEncryptionStrengthHintWidget*>(item->widget()) : nullptr;
}

void selectAlgorithm(QDialog& dialog, int algorithm)
{
    QComboBox* combo = child<QComboBox>(dialog, "algorithmComboBox");
    combo->setCurrentIndex(combo->findData(algorithm));
}

}   // namespace

class TestEncryptionSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void freshState();
    void algorithms_data();
    void algorithms();
    void noneClearsPasswords();
    void passwordScore();
    void acceptRefusesInvalidSettings();
    void acceptMakesHandler_data();
    void acceptMakesHandler();
};

void TestEncryptionSettingsDialog::freshState()
{
    PDFEncryptionSettingsDialog dialog(QByteArray(16, 'i'), nullptr);
    QCOMPARE(dialog.objectName(), QStringLiteral("PDFEncryptionSettingsDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Encryption Settings"));
    QVERIFY(!dialog.getSecurityHandler());

    QComboBox* algorithm = child<QComboBox>(dialog, "algorithmComboBox");
    QCOMPARE(algorithm->currentIndex(), 0);
    QCOMPARE(algorithm->currentText(), QStringLiteral("None"));
    QStringList items;
    for (int i = 0; i < algorithm->count(); ++i)
        items << QStringLiteral("%1=%2").arg(algorithm->itemText(i)).arg(algorithm->itemData(i).toInt());
    QCOMPARE(items, QStringList({ "None=0", "RC4 128-bit | R4=1", "AES 128-bit | R4=2", "AES 256-bit | R6=3" }));

    PDFEncryptionStrengthHintWidget* algorithmHint = hintAt(dialog, "methodGroupBoxLayout", 0, 2);
    QVERIFY(algorithmHint);
    QCOMPARE(algorithmHint->getMinValue(), 1);
    QCOMPARE(algorithmHint->getMaxValue(), 5);
    QCOMPARE(algorithmHint->getCurrentValue(), 1);
    for (int row = 0; row < 2; ++row)
    {
        PDFEncryptionStrengthHintWidget* hint = hintAt(dialog, "passwordsGroupBoxLayout", row, 2);
        QVERIFY(hint);
        QCOMPARE(hint->getMaxValue(), pdf::PDFSecurityHandlerFactory::getPasswordOptimalEntropy());
        QVERIFY(!hint->isEnabled());
        QCOMPARE(hint->size(), hint->minimumSizeHint());
    }

    for (const char* name : { "userPasswordEnableCheckBox", "ownerPasswordEnableCheckBox" })
    {
        QVERIFY(!child<QCheckBox>(dialog, name)->isChecked());
        QVERIFY(!child<QCheckBox>(dialog, name)->isEnabled());
    }
    QVERIFY(!child<QLineEdit>(dialog, "userPasswordEdit")->isEnabled());
    QCOMPARE(child<QLineEdit>(dialog, "userPasswordEdit")->echoMode(), QLineEdit::Password);
    QVERIFY(child<QRadioButton>(dialog, "encryptAllRadioButton")->isChecked());
    for (const char* name : ContentRadios)
        QVERIFY(!child<QRadioButton>(dialog, name)->isEnabled());
    for (const char* name : PermissionBoxes)
    {
        QVERIFY(!child<QCheckBox>(dialog, name)->isChecked());
        QVERIFY(!child<QCheckBox>(dialog, name)->isEnabled());
    }

    // The note stands right above the buttons.
    QLabel* note = child<QLabel>(dialog, "permissionsWarningLabel");
    QVERIFY(note->text().startsWith(QStringLiteral("<b>Note:</b>")));
    QVERIFY(note->text().contains(QStringLiteral("Only the <b>password to open</b> the document is real protection.")));
    QVBoxLayout* layout = dialog.findChild<QVBoxLayout*>(QStringLiteral("dialogLayout"));
    QCOMPARE(layout->indexOf(note) + 1, layout->indexOf(child<QDialogButtonBox>(dialog, "buttonBox")));
}

void TestEncryptionSettingsDialog::algorithms_data()
{
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<int>("hint");
    QTest::newRow("rc4") << int(pdf::PDFSecurityHandlerFactory::RC4) << 2;
    QTest::newRow("aes-128") << int(pdf::PDFSecurityHandlerFactory::AES_128) << 4;
    QTest::newRow("aes-256") << int(pdf::PDFSecurityHandlerFactory::AES_256) << 5;
}

void TestEncryptionSettingsDialog::algorithms()
{
    QFETCH(int, algorithm);
    QFETCH(int, hint);

    PDFEncryptionSettingsDialog dialog(QByteArray(16, 'i'), nullptr);
    selectAlgorithm(dialog, algorithm);
    QCOMPARE(hintAt(dialog, "methodGroupBoxLayout", 0, 2)->getCurrentValue(), hint);

    QCheckBox* user = child<QCheckBox>(dialog, "userPasswordEnableCheckBox");
    QCheckBox* owner = child<QCheckBox>(dialog, "ownerPasswordEnableCheckBox");
    QVERIFY(user->isEnabled());
    QVERIFY(!user->isChecked());
    QVERIFY(!owner->isEnabled());
    QVERIFY(owner->isChecked());
    QVERIFY(!child<QLineEdit>(dialog, "userPasswordEdit")->isEnabled());
    QVERIFY(child<QLineEdit>(dialog, "ownerPasswordEdit")->isEnabled());
    QVERIFY(!hintAt(dialog, "passwordsGroupBoxLayout", 0, 2)->isEnabled());
    QVERIFY(hintAt(dialog, "passwordsGroupBoxLayout", 1, 2)->isEnabled());
    for (const char* name : ContentRadios)
        QVERIFY(child<QRadioButton>(dialog, name)->isEnabled());
    for (const char* name : PermissionBoxes)
        QVERIFY(child<QCheckBox>(dialog, name)->isEnabled());
    QVERIFY(!child<QComboBox>(dialog, "certificateComboBox")->isEnabled());

    // Checking the open password box enables its edit and hint.
    user->click();
    QVERIFY(child<QLineEdit>(dialog, "userPasswordEdit")->isEnabled());
    QVERIFY(hintAt(dialog, "passwordsGroupBoxLayout", 0, 2)->isEnabled());
    child<QLineEdit>(dialog, "userPasswordEdit")->setText(QStringLiteral("typed"));
    user->click();
    QVERIFY(!child<QLineEdit>(dialog, "userPasswordEdit")->isEnabled());
    QVERIFY(child<QLineEdit>(dialog, "userPasswordEdit")->text().isEmpty());
}

void TestEncryptionSettingsDialog::noneClearsPasswords()
{
    PDFEncryptionSettingsDialog dialog(QByteArray(16, 'i'), nullptr);
    selectAlgorithm(dialog, pdf::PDFSecurityHandlerFactory::AES_256);
    child<QCheckBox>(dialog, "userPasswordEnableCheckBox")->click();
    child<QLineEdit>(dialog, "userPasswordEdit")->setText(QStringLiteral("user"));
    child<QLineEdit>(dialog, "ownerPasswordEdit")->setText(QStringLiteral("owner"));
    child<QCheckBox>(dialog, "permPrintLowResolutionCheckBox")->setChecked(true);

    selectAlgorithm(dialog, pdf::PDFSecurityHandlerFactory::None);
    for (const char* name : { "userPasswordEnableCheckBox", "ownerPasswordEnableCheckBox" })
        QVERIFY(!child<QCheckBox>(dialog, name)->isChecked());
    QVERIFY(child<QLineEdit>(dialog, "userPasswordEdit")->text().isEmpty());
    QVERIFY(child<QLineEdit>(dialog, "ownerPasswordEdit")->text().isEmpty());
    QVERIFY(!child<QCheckBox>(dialog, "permPrintLowResolutionCheckBox")->isEnabled());
    QVERIFY(child<QCheckBox>(dialog, "permPrintLowResolutionCheckBox")->isChecked());
    QCOMPARE(hintAt(dialog, "methodGroupBoxLayout", 0, 2)->getCurrentValue(), 1);
}

void TestEncryptionSettingsDialog::passwordScore()
{
    PDFEncryptionSettingsDialog dialog(QByteArray(16, 'i'), nullptr);
    selectAlgorithm(dialog, pdf::PDFSecurityHandlerFactory::AES_256);
    PDFEncryptionStrengthHintWidget* ownerHint = hintAt(dialog, "passwordsGroupBoxLayout", 1, 2);
    QCOMPARE(ownerHint->getCurrentValue(), 0);
    const QString password = QStringLiteral("Tr0ub4dor&3");
    child<QLineEdit>(dialog, "ownerPasswordEdit")->setText(password);
    QCOMPARE(ownerHint->getCurrentValue(), pdf::PDFSecurityHandlerFactory::getPasswordEntropy(password, pdf::PDFSecurityHandlerFactory::AES_256));
    QVERIFY(ownerHint->getCurrentValue() > 0);
}

void TestEncryptionSettingsDialog::acceptRefusesInvalidSettings()
{
    PDFEncryptionSettingsDialog dialog(QByteArray(16, 'i'), nullptr);
    selectAlgorithm(dialog, pdf::PDFSecurityHandlerFactory::AES_256);
    dialog.show();

    tarntest::ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Ok);
    dialog.accept();
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Error"));
    QVERIFY2(answerer.lastText().contains(QStringLiteral("owner password")), qPrintable(answerer.lastText()));
    QCOMPARE(answerer.unexpectedCount(), 0);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.getSecurityHandler());

    // The user's input stays; with an owner password the dialog is accepted.
    child<QLineEdit>(dialog, "ownerPasswordEdit")->setText(QStringLiteral("o"));
    dialog.accept();
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(dialog.getSecurityHandler());
}

void TestEncryptionSettingsDialog::acceptMakesHandler_data()
{
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<QString>("contents");
    QTest::addColumn<QStringList>("permissions");
    QTest::addColumn<uint32_t>("permissionBits");
    QTest::addColumn<int>("mode");

    QTest::newRow("none") << int(pdf::PDFSecurityHandlerFactory::None) << "encryptAllRadioButton" << QStringList() << 0u << int(pdf::EncryptionMode::None);
    QTest::newRow("aes-256 print and copy") << int(pdf::PDFSecurityHandlerFactory::AES_256) << "encryptAllRadioButton"
                                            << QStringList{ "permPrintLowResolutionCheckBox", "permCopyContentCheckBox" } << 0x14u
                                            << int(pdf::EncryptionMode::Standard);
    QTest::newRow("aes-128 all permissions") << int(pdf::PDFSecurityHandlerFactory::AES_128) << "encryptAllExceptMetadataRadioButton"
                                             << QStringList{ "permPrintLowResolutionCheckBox", "permFillInteractiveFormsCheckBox", "permPrintHighResolutionCheckBox",
                                                             "permAccessibilityCheckBox", "permModifyDocumentContentsCheckBox", "permAssembleCheckBox",
                                                             "permInteractiveItemsCheckBox", "permCopyContentCheckBox" }
                                             << 0xF3Cu << int(pdf::EncryptionMode::Standard);
    QTest::newRow("rc4 attachments, assemble") << int(pdf::PDFSecurityHandlerFactory::RC4) << "encryptFileAttachmentsOnlyRadioButton"
                                               << QStringList{ "permAssembleCheckBox" } << 0x400u << int(pdf::EncryptionMode::Standard);
}

void TestEncryptionSettingsDialog::acceptMakesHandler()
{
    QFETCH(int, algorithm);
    QFETCH(QString, contents);
    QFETCH(QStringList, permissions);
    QFETCH(uint32_t, permissionBits);
    QFETCH(int, mode);

    const QByteArray id = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");
    PDFEncryptionSettingsDialog dialog(id, nullptr);
    selectAlgorithm(dialog, algorithm);
    child<QRadioButton>(dialog, contents.toLatin1().constData())->setChecked(true);
    for (const QString& name : permissions)
        child<QCheckBox>(dialog, name.toLatin1().constData())->setChecked(true);
    if (algorithm != pdf::PDFSecurityHandlerFactory::None)
        child<QLineEdit>(dialog, "ownerPasswordEdit")->setText(QStringLiteral("owner"));

    tarntest::ModalAnswerer answerer;
    dialog.accept();
    QCOMPARE(answerer.seen().size(), 0);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    pdf::PDFSecurityHandlerPointer handler = dialog.getSecurityHandler();
    QVERIFY(handler);
    QCOMPARE(int(handler->getMode()), mode);
    if (mode == int(pdf::EncryptionMode::None))
        return;

    QCOMPARE(handler->getPermissions() & 0xF3C, permissionBits);
    auto* standard = dynamic_cast<pdf::PDFStandardSecurityHandler*>(handler.data());
    QVERIFY(standard);
    QCOMPARE(standard->getRevision(), algorithm == pdf::PDFSecurityHandlerFactory::AES_256 ? 6 : 4);
    QCOMPARE(standard->isMetadataEncrypted(), contents != QStringLiteral("encryptAllExceptMetadataRadioButton"));
    const bool attachmentsOnly = contents == QStringLiteral("encryptFileAttachmentsOnlyRadioButton");
    QCOMPARE(standard->getStreamMethod() == pdf::PDFStandardSecurityHandler::CryptFilterMethod::Identity, attachmentsOnly);
    QVERIFY(standard->getEmbeddedFileMethod() != pdf::PDFStandardSecurityHandler::CryptFilterMethod::Identity);
    // The 128-bit keys come from the identifier that the dialog was given.
    if (standard->getRevision() == 4)
        QCOMPARE(standard->getDocumentId(), id);
}

QTEST_MAIN(TestEncryptionSettingsDialog)
#include "test_encryptionsettingsdialog.moc"
