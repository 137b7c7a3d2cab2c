// SPDX-License-Identifier: AGPL-3.0-or-later
// The encryption settings dialog: its form, the enabling rules, the strength
// hints and the making of the new security handler.
#include "pdfencryptionsettingsdialog.h"
#include "pdfencryptionstrengthhintwidget.h"
#include "ui_pdfencryptionsettingsdialog.h"

#include "pdfcertificatelisthelper.h"
#include "pdfcertificatemanager.h"
#include "pdfsecurityhandlerfactory.h"
#include "pdfwidgetutils.h"

#include <QtWidgets/QMessageBox>

namespace pdfviewer
{

// Builds the form in a fixed order: the generated widgets, the added labels and hints, the signal
// connections, the permission table and the certificate list, and last one explicit pass of
// updateUi and updatePasswordScore. From then on signals keep the form consistent, and accept
// reads it once to make the handler. The document id is only stored here; accept passes it on in
// the settings.
PDFEncryptionSettingsDialog::PDFEncryptionSettingsDialog(QByteArray documentId, QWidget* parent)
    : QDialog(parent),
      ui(new Ui_PDFEncryptionSettingsDialog),
      m_documentId(std::move(documentId)),
      m_userPasswordStrengthHintWidget(new PDFEncryptionStrengthHintWidget(this)),
      m_ownerPasswordStrengthHintWidget(new PDFEncryptionStrengthHintWidget(this)),
      m_algorithmHintWidget(new PDFEncryptionStrengthHintWidget(this))
{
    // Creates the widgets behind the ui pointers, so it has to run before anything below touches
    // them. The three hint widgets already exist by now, but have no place in a layout until they
    // are added to the group boxes.
    ui->setupUi(this);

    QLabel* permissionsWarningLabel = new QLabel(this);
    permissionsWarningLabel->setObjectName(QStringLiteral("permissionsWarningLabel"));
    permissionsWarningLabel->setTextFormat(Qt::RichText);
    permissionsWarningLabel->setWordWrap(true);
    permissionsWarningLabel->setText(
        tr("<b>Note:</b> the permissions (printing, copying, changes) are honoured by Adobe Acrobat and by this application, but not every "
           "application does: a web browser, some document viewers and free tools ignore them. Only the <b>password to open</b> the document is "
           "real protection. To make any change to the document visible, sign or certify it (Sign tab)."));
    // Inserting at the index of the button box pushes the box down by one, so the note ends up
    // directly above the buttons.
    ui->dialogLayout->insertWidget(ui->dialogLayout->indexOf(ui->buttonBox), permissionsWarningLabel);

    ui->encryptionMethodHintLabel->setText(
        tr("<html><head/><body><p>Select encryption algorithm. AES-256 is strongly recommended, because older encryption algorithm can be "
           "potentially broken. Select older algorithms (as AES-128 or RC4) only, if you need backward compatibility. Also, choose a strong "
           "password to ensure strong encryption.</p><p>Public key security using certificate is also supported. In that case, you must select "
           "a certificate with private key, and this certificate is then used to encrypt data. User, which wants to open document encrypted "
           "with certificate, must have a private key to the certificae.</p></body></html>"));
    // Each entry carries its algorithm as item data. The other methods read currentData and never
    // the row number, so entries can be reordered or inserted without touching them.
    ui->algorithmComboBox->addItem(tr("None"), int(pdf::PDFSecurityHandlerFactory::None));
    ui->algorithmComboBox->addItem(tr("RC4 128-bit | R4"), int(pdf::PDFSecurityHandlerFactory::RC4));
    ui->algorithmComboBox->addItem(tr("AES 128-bit | R4"), int(pdf::PDFSecurityHandlerFactory::AES_128));
    ui->algorithmComboBox->addItem(tr("AES 256-bit | R6"), int(pdf::PDFSecurityHandlerFactory::AES_256));
    ui->algorithmComboBox->addItem(tr("Certificate Encryption"), int(pdf::PDFSecurityHandlerFactory::Certificate));
    ui->algorithmComboBox->setCurrentIndex(0);

    for (PDFEncryptionStrengthHintWidget* widget : { m_userPasswordStrengthHintWidget, m_ownerPasswordStrengthHintWidget, m_algorithmHintWidget })
        widget->setFixedSize(widget->minimumSizeHint());
    ui->passwordsGroupBoxLayout->addWidget(m_userPasswordStrengthHintWidget, 0, 2);
    ui->passwordsGroupBoxLayout->addWidget(m_ownerPasswordStrengthHintWidget, 1, 2);
    ui->methodGroupBoxLayout->addWidget(m_algorithmHintWidget, 0, 2);

    // The scale matches the values updateUi sets: 1 for no encryption, 2 for RC4, 4 for AES-128, 5
    // for AES-256 and for certificates. A new algorithm needs a value within this range.
    m_algorithmHintWidget->setMinValue(1);
    m_algorithmHintWidget->setMaxValue(5);
    const int optimalEntropy = pdf::PDFSecurityHandlerFactory::getPasswordOptimalEntropy();
    for (PDFEncryptionStrengthHintWidget* widget : { m_userPasswordStrengthHintWidget, m_ownerPasswordStrengthHintWidget })
    {
        // The password hints are measured in entropy, from nothing up to the amount the factory
        // regards as optimal, whereas the algorithm hint uses a small fixed scale.
        widget->setMinValue(0);
        widget->setMaxValue(optimalEntropy);
    }

    // Connected only after the combo box is filled, so filling it does not run updateUi on a
    // half-built form. The check boxes use clicked, which Qt emits for user actions but not for
    // setChecked, so the changes updateUi makes to them do not call it again.
    connect(ui->algorithmComboBox, &QComboBox::currentIndexChanged, this, &PDFEncryptionSettingsDialog::updateUi);
    connect(ui->userPasswordEnableCheckBox, &QCheckBox::clicked, this, &PDFEncryptionSettingsDialog::updateUi);
    connect(ui->ownerPasswordEnableCheckBox, &QCheckBox::clicked, this, &PDFEncryptionSettingsDialog::updateUi);
    connect(ui->userPasswordEdit, &QLineEdit::textChanged, this, &PDFEncryptionSettingsDialog::updatePasswordScore);
    connect(ui->ownerPasswordEdit, &QLineEdit::textChanged, this, &PDFEncryptionSettingsDialog::updatePasswordScore);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &PDFEncryptionSettingsDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &PDFEncryptionSettingsDialog::reject);

    // This table is the single link between check boxes and permission bits: updateUi enables its
    // boxes and accept sums its values. A new permission needs a check box in the form and one row
    // here.
    m_checkBoxToPermission = { { ui->permPrintLowResolutionCheckBox, uint32_t(pdf::Permission::PrintLowResolution) },
                               { ui->permFillInteractiveFormsCheckBox, uint32_t(pdf::Permission::ModifyFormFields) },
                               { ui->permPrintHighResolutionCheckBox, uint32_t(pdf::Permission::PrintHighResolution) },
                               { ui->permAccessibilityCheckBox, uint32_t(pdf::Permission::Accessibility) },
                               { ui->permModifyDocumentContentsCheckBox, uint32_t(pdf::Permission::Modify) },
                               { ui->permAssembleCheckBox, uint32_t(pdf::Permission::Assemble) },
                               { ui->permInteractiveItemsCheckBox, uint32_t(pdf::Permission::ModifyInteractiveItems) },
                               { ui->permCopyContentCheckBox, uint32_t(pdf::Permission::CopyContent) } };

    pdf::PDFCertificateListHelper::initComboBox(ui->certificateComboBox);
    // The certificates are loaded before updateUi runs, because updateUi decides which row of that
    // list is selected. With an algorithm other than certificate encryption it clears the
    // selection again.
    updateCertificates();
    updateUi();
    updatePasswordScore();
    pdf::PDFWidgetUtils::style(this);

    // The algorithm hint wraps: the form is as high as its text needs at this width.
    if (layout() && layout()->hasHeightForWidth())
        resize(width(), std::max(height(), layout()->totalHeightForWidth(width())));
}

PDFEncryptionSettingsDialog::~PDFEncryptionSettingsDialog()
{
    // Frees only the structure of pointers. The widgets themselves are children of the dialog and
    // are deleted by Qt with it.
    delete ui;
}

// Derives the state of the whole form from the chosen algorithm and the two password check boxes.
// The switch first settles the check boxes, then the common part below derives the edits, hints,
// certificate list and permissions from them, so that order matters.
void PDFEncryptionSettingsDialog::updateUi()
{
    // Stops a nested call, should a change made below lead back here. Every path through the
    // function has to reach the reset at its end, otherwise later updates would be ignored.
    if (m_isUpdatingUi)
        return;
    m_isUpdatingUi = true;

    const auto algorithm = pdf::PDFSecurityHandlerFactory::Algorithm(ui->algorithmComboBox->currentData().toInt());
    switch (algorithm)
    {
        case pdf::PDFSecurityHandlerFactory::None:
            m_algorithmHintWidget->setCurrentValue(1);
            ui->userPasswordEnableCheckBox->setEnabled(false);
            ui->userPasswordEnableCheckBox->setChecked(false);
            ui->ownerPasswordEnableCheckBox->setEnabled(false);
            ui->ownerPasswordEnableCheckBox->setChecked(false);
            ui->userPasswordEdit->clear();
            ui->ownerPasswordEdit->clear();
            break;
        case pdf::PDFSecurityHandlerFactory::RC4:
        case pdf::PDFSecurityHandlerFactory::AES_128:
        case pdf::PDFSecurityHandlerFactory::AES_256:
            m_algorithmHintWidget->setCurrentValue(algorithm == pdf::PDFSecurityHandlerFactory::RC4       ? 2
                                                   : algorithm == pdf::PDFSecurityHandlerFactory::AES_128 ? 4
                                                                                                          : 5);
            // With a password algorithm the user password is optional and its box keeps its
            // current state, while the owner password is forced on and cannot be switched off.
            ui->userPasswordEnableCheckBox->setEnabled(true);
            ui->ownerPasswordEnableCheckBox->setEnabled(false);
            ui->ownerPasswordEnableCheckBox->setChecked(true);
            break;
        case pdf::PDFSecurityHandlerFactory::Certificate:
            m_algorithmHintWidget->setCurrentValue(5);
            // Certificate encryption fixes both boxes: the user password edit stays available and
            // the owner password edit is disabled and emptied further down.
            ui->userPasswordEnableCheckBox->setEnabled(false);
            ui->userPasswordEnableCheckBox->setChecked(true);
            ui->ownerPasswordEnableCheckBox->setEnabled(false);
            ui->ownerPasswordEnableCheckBox->setChecked(false);
            break;
    }
    const bool certificate = algorithm == pdf::PDFSecurityHandlerFactory::Certificate;
    ui->certificateComboBox->setEnabled(certificate);
    // An index of -1 means no certificate, and accept then leaves the certificate in the settings
    // unset. When certificate encryption is chosen with nothing selected, the first row is taken;
    // with an empty list the index stays at -1.
    if (!certificate)
        ui->certificateComboBox->setCurrentIndex(-1);
    else if (ui->certificateComboBox->currentIndex() < 0 && ui->certificateComboBox->count() > 0)
        ui->certificateComboBox->setCurrentIndex(0);

    ui->userPasswordEdit->setEnabled(ui->userPasswordEnableCheckBox->isChecked());
    ui->ownerPasswordEdit->setEnabled(ui->ownerPasswordEnableCheckBox->isChecked());
    // A disabled edit is emptied so that accept cannot pick up a password the user no longer sees
    // as active. Clearing emits textChanged, which also brings the strength hint up to date
    // through updatePasswordScore.
    if (!ui->userPasswordEdit->isEnabled())
        ui->userPasswordEdit->clear();
    if (!ui->ownerPasswordEdit->isEnabled())
        ui->ownerPasswordEdit->clear();
    m_userPasswordStrengthHintWidget->setEnabled(ui->userPasswordEnableCheckBox->isChecked());
    m_ownerPasswordStrengthHintWidget->setEnabled(ui->ownerPasswordEnableCheckBox->isChecked());

    // Without encryption these choices are only disabled. Their checked states are kept, so
    // switching back to an algorithm restores what the user had picked.
    const bool encrypted = algorithm != pdf::PDFSecurityHandlerFactory::None;
    ui->encryptAllRadioButton->setEnabled(encrypted);
    ui->encryptAllExceptMetadataRadioButton->setEnabled(encrypted);
    ui->encryptFileAttachmentsOnlyRadioButton->setEnabled(encrypted);
    for (const auto& [checkBox, permission] : m_checkBoxToPermission)
        checkBox->setEnabled(encrypted);

    m_isUpdatingUi = false;
}

// Fills the member list and the combo box from the same certificates. accept uses the combo box
// row as an index into m_certificates, so the two must always be refreshed together and keep the
// same order.
void PDFEncryptionSettingsDialog::updateCertificates()
{
    m_certificates = pdf::PDFCertificateManager::getCertificates(0);
    pdf::PDFCertificateListHelper::fillComboBox(ui->certificateComboBox, m_certificates);
}

// Recomputes both hints whichever edit has changed. The entropy depends on the chosen algorithm as
// well as on the text, so both are passed to the factory.
void PDFEncryptionSettingsDialog::updatePasswordScore()
{
    const auto algorithm = pdf::PDFSecurityHandlerFactory::Algorithm(ui->algorithmComboBox->currentData().toInt());
    m_userPasswordStrengthHintWidget->setCurrentValue(pdf::PDFSecurityHandlerFactory::getPasswordEntropy(ui->userPasswordEdit->text(), algorithm));
    m_ownerPasswordStrengthHintWidget->setCurrentValue(pdf::PDFSecurityHandlerFactory::getPasswordEntropy(ui->ownerPasswordEdit->text(), algorithm));
}

// Closes the dialog as accepted only once a security handler exists. On each failure it shows a
// message and returns with the form unchanged, so the user can correct the input and try again.
void PDFEncryptionSettingsDialog::accept()
{
    pdf::PDFSecurityHandlerFactory::SecuritySettings settings;
    settings.algorithm = pdf::PDFSecurityHandlerFactory::Algorithm(ui->algorithmComboBox->currentData().toInt());
    // Encrypting everything is the default; only the other two radio buttons are tested, so no
    // selection at all also means everything.
    settings.encryptContents = pdf::PDFSecurityHandlerFactory::All;
    if (ui->encryptAllExceptMetadataRadioButton->isChecked())
        settings.encryptContents = pdf::PDFSecurityHandlerFactory::AllExceptMetadata;
    else if (ui->encryptFileAttachmentsOnlyRadioButton->isChecked())
        settings.encryptContents = pdf::PDFSecurityHandlerFactory::EmbeddedFiles;
    settings.id = m_documentId;
    settings.userPassword = ui->userPasswordEdit->text();
    settings.ownerPassword = ui->ownerPasswordEdit->text();
    const int certificateIndex = ui->certificateComboBox->currentIndex();
    // Row -1, used when no certificate is selected, fails the lower bound and leaves the
    // certificate at its default value.
    if (certificateIndex >= 0 && certificateIndex < int(m_certificates.size()))
        settings.certificate = m_certificates[size_t(certificateIndex)];
    // Each permission has its own bit and occurs once in the table, so adding gives the same mask
    // as a bitwise or. Listing a permission twice would carry into a neighbouring bit. No checked
    // box gives 0.
    settings.permissions = 0;
    for (const auto& [checkBox, permission] : m_checkBoxToPermission)
    {
        if (checkBox->isChecked())
            settings.permissions += permission;
    }

    QString errorMessage;
    // Settings are checked before any handler is made, and the factory supplies the text shown to
    // the user.
    if (!pdf::PDFSecurityHandlerFactory::validate(settings, &errorMessage))
    {
        QMessageBox::critical(this, tr("Error"), errorMessage);
        return;
    }

    try
    {
        m_updatedSecurityHandler = pdf::PDFSecurityHandlerFactory::createSecurityHandler(settings);
    }
    catch (const pdf::PDFException& exception)
    {
        // When creation throws, the assignment never happens and the member would keep its former
        // value. The reset ensures that a failed attempt leaves no earlier handler behind.
        m_updatedSecurityHandler.reset();
        QMessageBox::critical(this, tr("Error"), exception.getMessage());
        return;
    }

    // Creation can also end without an exception but with a null handler; that case gets a general
    // message and the dialog stays open.
    if (m_updatedSecurityHandler)
        QDialog::accept();
    else
        QMessageBox::critical(this, tr("Error"), tr("Failed to create the encryption."));
}

}   // namespace pdfviewer
