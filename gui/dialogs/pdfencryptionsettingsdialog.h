// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog in which the user chooses how a document is protected: the
// algorithm, the passwords, what is encrypted and what a reader may do.
#pragma once

#include "pdfcertificatestore.h"
#include "pdfsecurityhandler.h"

#include <QtWidgets/QDialog>

#include <map>
#include <vector>

class QCheckBox;
class Ui_PDFEncryptionSettingsDialog;

namespace pdfviewer
{

class PDFEncryptionStrengthHintWidget;

class PDFEncryptionSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    // The identifier is the document's first /ID part (or a new one); the
    // 128-bit algorithms compute their keys from it.
    PDFEncryptionSettingsDialog(QByteArray documentId, QWidget* parent);
    ~PDFEncryptionSettingsDialog() override;

    // The handler made by a successful accept; null otherwise.
    pdf::PDFSecurityHandlerPointer getSecurityHandler() const { return m_updatedSecurityHandler; }

public slots:
    void accept() override;

private:
    void updateUi();
    void updateCertificates();
    void updatePasswordScore();

    Ui_PDFEncryptionSettingsDialog* ui;
    std::map<QCheckBox*, uint32_t> m_checkBoxToPermission;
    pdf::PDFSecurityHandlerPointer m_updatedSecurityHandler;
    // The certificates offered, in the order of the certificate combo box.
    std::vector<pdf::PDFCertificateEntry> m_certificates;
    QByteArray m_documentId;
    bool m_isUpdatingUi = false;
    PDFEncryptionStrengthHintWidget* m_userPasswordStrengthHintWidget;
    PDFEncryptionStrengthHintWidget* m_ownerPasswordStrengthHintWidget;
    PDFEncryptionStrengthHintWidget* m_algorithmHintWidget;
};

}   // namespace pdfviewer
