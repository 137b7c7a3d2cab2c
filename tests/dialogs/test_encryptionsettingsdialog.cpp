// SPDX-License-Identifier: AGPL-3.0-or-later
// The encryption settings dialog: its fresh state, what each algorithm enables,
// the permission sum, and accepting with refused and with good settings.
#include "modalanswerer.h"
#include "testutils.h"
#include "widgetlookup.h"

#include "dialogs/pdfencryptionsettingsdialog.h"
#include "dialogs/pdfencryptionstrengthhintwidget.h"

#include "pdfsecurityhandlerfactory.h"
#include "pdfstandardsecurityhandler.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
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

// Object names of the eight permission check boxes. The tests find the widgets by these strings,
// so a box renamed in the dialog must be renamed here too. The "all permissions" row of
// acceptMakesHandler_data() repeats the list, and a new box belongs in both.
const char* const PermissionBoxes[] = { "permPrintLowResolutionCheckBox", "permFillInteractiveFormsCheckBox", "permPrintHighResolutionCheckBox",
                                        "permAccessibilityCheckBox",      "permModifyDocumentContentsCheckBox", "permAssembleCheckBox",
                                        "permInteractiveItemsCheckBox",   "permCopyContentCheckBox" };
// Object names of the three radio buttons that choose what is encrypted. They are enabled and
// disabled together, which is why the tests loop over them instead of checking one.
const char* const ContentRadios[] = { "encryptAllRadioButton", "encryptAllExceptMetadataRadioButton", "encryptFileAttachmentsOnlyRadioButton" };

// The hint widget in the cell of a grid.
PDFEncryptionStrengthHintWidget* hintAt(QDialog& dialog, const char* layoutName, int row, int column)
{
    // The grid is looked up by its object name and the hint by its cell, so a hint needs no name
    // of its own. Moving a hint to another row or column of its grid breaks the callers.
    QGridLayout* layout = dialog.findChild<QGridLayout*>(QString::fromLatin1(layoutName));
    QLayoutItem* item = layout ? layout->itemAtPosition(row, column) : nullptr;
    // Null stands for a missing grid, an empty cell or a cell with another kind of widget.
    // freshState() checks for it; the other tests use the result directly and rely on the layout
    // checked there.
    return item ? qobject_cast<PDFEncryptionStrengthHintWidget*>(item->widget()) : nullptr;
}

// Chooses by the item's data, which holds the algorithm's enum value, so the tests do not depend
// on the order of the rows. A change of the index is what makes the dialog update its other
// widgets.
void selectAlgorithm(QDialog& dialog, int algorithm)
{
    QComboBox* combo = child<QComboBox>(dialog, "algorithmComboBox");
    // findData() gives -1 for a value that the box does not offer, and that would deselect the
    // current item instead of failing here.
    combo->setCurrentIndex(combo->findData(algorithm));
}

// Accepting settings that the engine refuses shows one error box with the
// text and keeps the dialog open without a handler.
void acceptRefused(PDFEncryptionSettingsDialog& dialog, tarntest::ModalAnswerer& answerer, const QString& text)
{
    // The caller must have told the answerer to expect a message box and must have shown the
    // dialog before this call, because the visibility is checked below.
    dialog.accept();
    // The answerer counts from its creation, so it must not have seen a box yet. A failed check
    // leaves just this helper, so a caller with more to do has to ask QTest::currentTestFailed()
    // afterwards.
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Error"));
    QVERIFY2(answerer.lastText().contains(text), qPrintable(answerer.lastText()));
    QCOMPARE(answerer.unexpectedCount(), 0);
    QVERIFY(dialog.isVisible());
    // Rejected is 0, the result a dialog has before it is finished. Together with the visibility
    // it shows that accept() returned early and did not close the dialog.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.getSecurityHandler());
}

// Accepting good settings shows no box; the handler, null when that failed.
pdf::PDFSecurityHandlerPointer acceptAccepted(PDFEncryptionSettingsDialog& dialog)
{
    // No answer is prepared here, since good settings must not raise a box. If one appears all the
    // same, it is found in seen() and the acceptance counts as failed.
    tarntest::ModalAnswerer answerer;
    dialog.accept();
    if (!answerer.seen().isEmpty() || dialog.result() != QDialog::Accepted)
    {
        // The caller sees just a null handler, so the text of the box goes to the test log to tell
        // why the settings were refused.
        qWarning() << "accept refused:" << answerer.lastText();
        return pdf::PDFSecurityHandlerPointer();
    }
    return dialog.getSecurityHandler();
}

}   // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot's _data twin
// first to get its rows. Each test builds its own dialog, so no choice made in one carries over to
// the next.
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
    void certificateEncryption();
};

void TestEncryptionSettingsDialog::freshState()
{
    // The dialog takes the document's identifier, here sixteen equal bytes. Its content plays no
    // part in this test; acceptMakesHandler() passes a distinct one and reads it back.
    PDFEncryptionSettingsDialog dialog(QByteArray(16, 'i'), nullptr);
    QCOMPARE(dialog.objectName(), QStringLiteral("PDFEncryptionSettingsDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Encryption Settings"));
    QVERIFY(!dialog.getSecurityHandler());

    QComboBox* algorithm = child<QComboBox>(dialog, "algorithmComboBox");
    QCOMPARE(algorithm->currentIndex(), 0);
    QCOMPARE(algorithm->currentText(), QStringLiteral("None"));
    // Text and data of each row are joined to strings such as "AES 128-bit | R4=2", so that one
    // comparison covers the labels, their order, the data behind them and the number of rows.
    QStringList items;
    for (int i = 0; i < algorithm->count(); ++i)
        items << QStringLiteral("%1=%2").arg(algorithm->itemText(i)).arg(algorithm->itemData(i).toInt());
    QCOMPARE(items, QStringList({ "None=0", "RC4 128-bit | R4=1", "AES 128-bit | R4=2", "AES 256-bit | R6=3", "Certificate Encryption=4" }));

    // Row 0, column 2 of the method grid holds the hint for the algorithm. Its scale runs from 1
    // to 5, and "None" sits at the lowest step.
    PDFEncryptionStrengthHintWidget* algorithmHint = hintAt(dialog, "methodGroupBoxLayout", 0, 2);
    QVERIFY(algorithmHint);
    QCOMPARE(algorithmHint->getMinValue(), 1);
    QCOMPARE(algorithmHint->getMaxValue(), 5);
    QCOMPARE(algorithmHint->getCurrentValue(), 1);
    // Row 0 is the open password and row 1 the owner password. Both hints take their upper end
    // from the factory, so the test follows if the optimal entropy changes.
    for (int row = 0; row < 2; ++row)
    {
        PDFEncryptionStrengthHintWidget* hint = hintAt(dialog, "passwordsGroupBoxLayout", row, 2);
        QVERIFY(hint);
        QCOMPARE(hint->getMaxValue(), pdf::PDFSecurityHandlerFactory::getPasswordOptimalEntropy());
        QVERIFY(!hint->isEnabled());
        // The dialog has not been shown yet, so the hint must have its minimum size already
        // without a layout pass on screen.
        QCOMPARE(hint->size(), hint->minimumSizeHint());
    }

    // Without an algorithm there is nothing for a password to protect, so both boxes are unchecked
    // and cannot be checked by the user.
    for (const char* name : { "userPasswordEnableCheckBox", "ownerPasswordEnableCheckBox" })
    {
        QVERIFY(!child<QCheckBox>(dialog, name)->isChecked());
        QVERIFY(!child<QCheckBox>(dialog, name)->isEnabled());
    }
    QVERIFY(!child<QLineEdit>(dialog, "userPasswordEdit")->isEnabled());
    QCOMPARE(child<QLineEdit>(dialog, "userPasswordEdit")->echoMode(), QLineEdit::Password);
    // The first radio button is checked although it is disabled. It is the choice in force as soon
    // as an algorithm enables the group.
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
    // indexOf() gives positions in the dialog's main layout, so a difference of one means that no
    // other item stands between the note and the buttons.
    QCOMPARE(layout->indexOf(note) + 1, layout->indexOf(child<QDialogButtonBox>(dialog, "buttonBox")));
}

// One row for each password based algorithm with the strength its hint must show. The steps are
// not evenly spread: 2, 4 and 5 on the scale of 1 to 5. "None" and the certificates are checked in
// tests of their own.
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
    // The hint must follow the combo box at once, without the dialog being shown or accepted.
    QCOMPARE(hintAt(dialog, "methodGroupBoxLayout", 0, 2)->getCurrentValue(), hint);

    QCheckBox* user = child<QCheckBox>(dialog, "userPasswordEnableCheckBox");
    QCheckBox* owner = child<QCheckBox>(dialog, "ownerPasswordEnableCheckBox");
    QVERIFY(user->isEnabled());
    QVERIFY(!user->isChecked());
    // The owner box is checked and locked at the same time: these algorithms need an owner
    // password, and acceptRefusesInvalidSettings() shows what happens without one. The open
    // password stays optional, so its box is free and unchecked.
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
    // The list of certificates belongs to certificate encryption alone and stays locked for the
    // password based algorithms.
    QVERIFY(!child<QComboBox>(dialog, "certificateComboBox")->isEnabled());

    // Checking the open password box enables its edit and hint.
    user->click();
    QVERIFY(child<QLineEdit>(dialog, "userPasswordEdit")->isEnabled());
    QVERIFY(hintAt(dialog, "passwordsGroupBoxLayout", 0, 2)->isEnabled());
    // Some text is needed here, or the check for an empty edit after the second click would pass
    // without anything having been cleared.
    child<QLineEdit>(dialog, "userPasswordEdit")->setText(QStringLiteral("typed"));
    user->click();
    QVERIFY(!child<QLineEdit>(dialog, "userPasswordEdit")->isEnabled());
    // Unchecking the box empties the edit as well as disabling it, so a password typed earlier
    // does not linger in a field that the user can no longer change.
    QVERIFY(child<QLineEdit>(dialog, "userPasswordEdit")->text().isEmpty());
}

void TestEncryptionSettingsDialog::noneClearsPasswords()
{
    PDFEncryptionSettingsDialog dialog(QByteArray(16, 'i'), nullptr);
    // The test starts from an algorithm with passwords, because with "None" the boxes are locked
    // and click() on a disabled box does nothing.
    selectAlgorithm(dialog, pdf::PDFSecurityHandlerFactory::AES_256);
    child<QCheckBox>(dialog, "userPasswordEnableCheckBox")->click();
    child<QLineEdit>(dialog, "userPasswordEdit")->setText(QStringLiteral("user"));
    child<QLineEdit>(dialog, "ownerPasswordEdit")->setText(QStringLiteral("owner"));
    // One permission is set too, to show below that it is treated differently from the passwords.
    child<QCheckBox>(dialog, "permPrintLowResolutionCheckBox")->setChecked(true);

    selectAlgorithm(dialog, pdf::PDFSecurityHandlerFactory::None);
    for (const char* name : { "userPasswordEnableCheckBox", "ownerPasswordEnableCheckBox" })
        QVERIFY(!child<QCheckBox>(dialog, name)->isChecked());
    QVERIFY(child<QLineEdit>(dialog, "userPasswordEdit")->text().isEmpty());
    QVERIFY(child<QLineEdit>(dialog, "ownerPasswordEdit")->text().isEmpty());
    // The permission box is locked but keeps its check mark, while the passwords were wiped. A
    // change that resets the whole form on "None" would break this pair of checks.
    QVERIFY(!child<QCheckBox>(dialog, "permPrintLowResolutionCheckBox")->isEnabled());
    QVERIFY(child<QCheckBox>(dialog, "permPrintLowResolutionCheckBox")->isChecked());
    QCOMPARE(hintAt(dialog, "methodGroupBoxLayout", 0, 2)->getCurrentValue(), 1);
}

void TestEncryptionSettingsDialog::passwordScore()
{
    PDFEncryptionSettingsDialog dialog(QByteArray(16, 'i'), nullptr);
    selectAlgorithm(dialog, pdf::PDFSecurityHandlerFactory::AES_256);
    PDFEncryptionStrengthHintWidget* ownerHint = hintAt(dialog, "passwordsGroupBoxLayout", 1, 2);
    // An empty password scores 0, the low end of the hint. Without this check a score left over
    // from the start could pass for the one computed below.
    QCOMPARE(ownerHint->getCurrentValue(), 0);
    const QString password = QStringLiteral("Tr0ub4dor&3");
    child<QLineEdit>(dialog, "ownerPasswordEdit")->setText(password);
    // The score depends on the algorithm as well as the password, so the expected value is
    // computed for the algorithm selected above. The hint clamps to its maximum, so the two agree
    // just as long as the password stays within getPasswordOptimalEntropy().
    QCOMPARE(ownerHint->getCurrentValue(), pdf::PDFSecurityHandlerFactory::getPasswordEntropy(password, pdf::PDFSecurityHandlerFactory::AES_256));
    // Guards against the comparison above holding because both sides are zero.
    QVERIFY(ownerHint->getCurrentValue() > 0);
}

void TestEncryptionSettingsDialog::acceptRefusesInvalidSettings()
{
    PDFEncryptionSettingsDialog dialog(QByteArray(16, 'i'), nullptr);
    selectAlgorithm(dialog, pdf::PDFSecurityHandlerFactory::AES_256);
    // acceptRefused() checks that the dialog is still visible, so it has to be shown first.
    dialog.show();

    tarntest::ModalAnswerer answerer;
    // Prepares the answer to the one error box that the missing owner password raises. Without an
    // answer the modal box would have nobody to close it.
    answerer.messageBox(QMessageBox::Ok);
    acceptRefused(dialog, answerer, QStringLiteral("owner password"));
    // The checks inside the helper end the helper, not this test, so a failure there is passed on
    // by hand before the dialog is used again.
    if (QTest::currentTestFailed())
        return;

    // The user's input stays; with an owner password the dialog is accepted.
    child<QLineEdit>(dialog, "ownerPasswordEdit")->setText(QStringLiteral("o"));
    dialog.accept();
    // The same answerer is still active, so a count that stays at 1 proves that the second attempt
    // raised no further box.
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(dialog.getSecurityHandler());
}

// A row gives the choices to make in the dialog and what the handler must report. The permissions
// are widget names and the bits their expected sum, so a check box wired to the wrong permission
// shows up as a wrong number.
void TestEncryptionSettingsDialog::acceptMakesHandler_data()
{
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<QString>("contents");
    QTest::addColumn<QStringList>("permissions");
    QTest::addColumn<uint32_t>("permissionBits");
    QTest::addColumn<int>("mode");

    // For "None" the mode is the last thing checked, so the radio button and the bits of this row
    // have no effect on the outcome.
    QTest::newRow("none") << int(pdf::PDFSecurityHandlerFactory::None) << "encryptAllRadioButton" << QStringList() << 0u << int(pdf::EncryptionMode::None);
    // Two boxes give two bits: 0x04 for printing plus 0x10 for copying makes 0x14.
    QTest::newRow("aes-256 print and copy") << int(pdf::PDFSecurityHandlerFactory::AES_256) << "encryptAllRadioButton"
                                            << QStringList{ "permPrintLowResolutionCheckBox", "permCopyContentCheckBox" } << 0x14u
                                            << int(pdf::EncryptionMode::Standard);
    // All eight boxes together give 0xF3C, which has exactly eight bits set. The same number
    // serves as the mask in acceptMakesHandler().
    QTest::newRow("aes-128 all permissions") << int(pdf::PDFSecurityHandlerFactory::AES_128) << "encryptAllExceptMetadataRadioButton"
                                             << QStringList{ "permPrintLowResolutionCheckBox", "permFillInteractiveFormsCheckBox", "permPrintHighResolutionCheckBox",
                                                             "permAccessibilityCheckBox", "permModifyDocumentContentsCheckBox", "permAssembleCheckBox",
                                                             "permInteractiveItemsCheckBox", "permCopyContentCheckBox" }
                                             << 0xF3Cu << int(pdf::EncryptionMode::Standard);
    // A single permission gives a single bit, here 0x400, which catches an offset that the sum of
    // all boxes would hide.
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

    // The sixteen bytes all differ, so an identifier that was cut, reordered or replaced on its
    // way into the handler would not compare equal at the end.
    const QByteArray id = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");
    PDFEncryptionSettingsDialog dialog(id, nullptr);
    selectAlgorithm(dialog, algorithm);
    child<QRadioButton>(dialog, contents.toLatin1().constData())->setChecked(true);
    for (const QString& name : permissions)
        child<QCheckBox>(dialog, name.toLatin1().constData())->setChecked(true);
    // The password based algorithms are refused without an owner password. With "None" the edit is
    // locked and is left alone.
    if (algorithm != pdf::PDFSecurityHandlerFactory::None)
        child<QLineEdit>(dialog, "ownerPasswordEdit")->setText(QStringLiteral("owner"));

    // The helper returns null both when a box appeared and when the dialog was not accepted, so
    // the next check covers both cases.
    pdf::PDFSecurityHandlerPointer handler = acceptAccepted(dialog);
    QVERIFY(handler);
    QCOMPARE(int(handler->getMode()), mode);
    // A handler for "None" has no revision, methods or permissions to compare, and the cast below
    // expects the standard handler.
    if (mode == int(pdf::EncryptionMode::None))
        return;

    // The mask keeps the eight bits that the dialog offers. Other bits of the permission word may
    // be set and are not the subject here.
    QCOMPARE(handler->getPermissions() & 0xF3C, permissionBits);
    auto* standard = dynamic_cast<pdf::PDFStandardSecurityHandler*>(handler.data());
    QVERIFY(standard);
    // AES-256 gives revision 6; RC4 and AES-128 both give revision 4 and differ in the method, not
    // in the revision.
    QCOMPARE(standard->getRevision(), algorithm == pdf::PDFSecurityHandlerFactory::AES_256 ? 6 : 4);
    QCOMPARE(standard->isMetadataEncrypted(), contents != QStringLiteral("encryptAllExceptMetadataRadioButton"));
    const bool attachmentsOnly = contents == QStringLiteral("encryptFileAttachmentsOnlyRadioButton");
    // With attachments only, the streams of the document pass through Identity, which leaves them
    // as they are. In the other rows the streams must have a real method, so the comparison works
    // in both directions.
    QCOMPARE(standard->getStreamMethod() == pdf::PDFStandardSecurityHandler::CryptFilterMethod::Identity, attachmentsOnly);
    // Attachments are encrypted whichever of the three radio buttons was chosen.
    QVERIFY(standard->getEmbeddedFileMethod() != pdf::PDFStandardSecurityHandler::CryptFilterMethod::Identity);
    // The 128-bit keys come from the identifier that the dialog was given.
    if (standard->getRevision() == 4)
        QCOMPARE(standard->getDocumentId(), id);
}

void TestEncryptionSettingsDialog::certificateEncryption()
{
    if (!tarntest::hasProgram(QStringLiteral("openssl")))
        QSKIP("openssl is needed");
    // A certificate folder of the user's own with two PKCS#12 files.
    QTemporaryDir home;
    // The temporary folder takes the place of a home folder and is deleted at the end of the test,
    // so the certificates of the person running it are not touched.
    QVERIFY(home.isValid());
    const QString folderPath = tarntest::makeUserCertificateFolder(home.path());
    QVERIFY(!folderPath.isEmpty());
    const QDir folder(folderPath);
    // The files are named after their owners, and the dialog is expected to list them in that
    // order. An empty password is passed for the keys, so they can be opened later without asking.
    for (const QString& name : { QStringLiteral("Alice"), QStringLiteral("Bob") })
        QVERIFY(tarntest::makeKeyFile(folder.filePath(name + ".p12"), name, QString(), home.path()));

    {
        // This dialog lives in a block of its own and is gone before the certificate folder is
        // deleted further down.
        PDFEncryptionSettingsDialog dialog(QByteArray(16, 'i'), nullptr);
        QComboBox* certificates = child<QComboBox>(dialog, "certificateComboBox");
        QCOMPARE(certificates->count(), 2);
        QCOMPARE(certificates->itemText(0), QStringLiteral("Alice"));
        QCOMPARE(certificates->itemText(1), QStringLiteral("Bob"));
        QVERIFY(!certificates->isEnabled());
        // Both certificates are listed from the start, but none is selected while another
        // algorithm is active. Choosing certificate encryption then selects the first one, so the
        // index goes from -1 to 0.
        QCOMPARE(certificates->currentIndex(), -1);

        selectAlgorithm(dialog, pdf::PDFSecurityHandlerFactory::Certificate);
        QCOMPARE(hintAt(dialog, "methodGroupBoxLayout", 0, 2)->getCurrentValue(), 5);
        QVERIFY(certificates->isEnabled());
        QCOMPARE(certificates->currentIndex(), 0);
        QCheckBox* user = child<QCheckBox>(dialog, "userPasswordEnableCheckBox");
        QCheckBox* owner = child<QCheckBox>(dialog, "ownerPasswordEnableCheckBox");
        // The boxes are the reverse of the password based algorithms: here the open password is
        // checked and locked on, and the owner password is locked off.
        QVERIFY(user->isChecked() && !user->isEnabled());
        QVERIFY(!owner->isChecked() && !owner->isEnabled());
        QVERIFY(child<QLineEdit>(dialog, "userPasswordEdit")->isEnabled());
        QVERIFY(!child<QLineEdit>(dialog, "ownerPasswordEdit")->isEnabled());

        // The open password is not used; Bob's certificate is the recipient,
        // and his key (no password) authorises the new handler.
        certificates->setCurrentIndex(1);
        // A text that is not the key's password is entered on purpose. The handler must be made
        // and opened all the same, which shows that the edit has no say in it.
        child<QLineEdit>(dialog, "userPasswordEdit")->setText(QStringLiteral("ignored"));
        child<QCheckBox>(dialog, "permCopyContentCheckBox")->setChecked(true);
        pdf::PDFSecurityHandlerPointer handler = acceptAccepted(dialog);
        QVERIFY(handler);
        QCOMPARE(handler->getMode(), pdf::EncryptionMode::PublicKey);
        QCOMPARE(handler->getPermissions() & 0xF3C, uint32_t(pdf::Permission::CopyContent));
        // An empty callback is passed, so there is no password to offer. The user gets in through
        // the key file alone, with the rights of a user and not of an owner.
        QCOMPARE(handler->authenticate(pdf::PasswordCallback(), false), pdf::PDFSecurityHandler::AuthorizationResult::UserAuthorized);
        // One recipient, although two certificates were listed: the selected one is used and not
        // the whole folder.
        QCOMPARE(dynamic_cast<pdf::PDFPublicKeySecurityHandler*>(handler.data())->getRecipients().size(), 1);
    }

    // Without certificates nothing can be chosen, and accept says why.
    QVERIFY(QDir(folder).removeRecursively());
    // A new dialog is needed to see the empty folder. The first one listed two certificates, this
    // one lists none, so the list is made when a dialog is built.
    PDFEncryptionSettingsDialog dialog(QByteArray(16, 'i'), nullptr);
    selectAlgorithm(dialog, pdf::PDFSecurityHandlerFactory::Certificate);
    QCOMPARE(child<QComboBox>(dialog, "certificateComboBox")->count(), 0);
    // With an empty list the selection stays at -1, and that is the state in which accept() has to
    // refuse.
    QCOMPARE(child<QComboBox>(dialog, "certificateComboBox")->currentIndex(), -1);
    dialog.show();
    // A fresh answerer, because acceptRefused() expects exactly one box since the answerer was
    // made.
    tarntest::ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Ok);
    acceptRefused(dialog, answerer, QStringLiteral("certificate"));
}

QTEST_MAIN(TestEncryptionSettingsDialog)
#include "test_encryptionsettingsdialog.moc"
