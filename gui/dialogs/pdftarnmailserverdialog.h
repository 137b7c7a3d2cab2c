// SPDX-License-Identifier: AGPL-3.0-or-later
// The mail server settings: stored in the settings store, except the password, which only this process remembers.
#pragma once

#include "pdfsmtpclient.h"

#include <QtWidgets/QDialog>

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace pdfviewer
{

class PDFTarnMailServerDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PDFTarnMailServerDialog(QWidget* parent);
    ~PDFTarnMailServerDialog() override;

    // The stored server with the remembered password.
    static pdf::PDFSmtpClient::Settings loadSettings();
    // Everything but the password.
    static void saveSettings(const pdf::PDFSmtpClient::Settings& settings);
    // A server and a valid sender address are stored.
    static bool isConfigured();

    // The password of this process: never written anywhere, wiped at exit.
    static QString rememberedPassword();
    static void setRememberedPassword(const QString& password);
    static void forgetPassword();

    void accept() override;

private:
    void onSecurityChanged(int index);

    QLineEdit* m_hostEdit = nullptr;
    QSpinBox* m_portSpinBox = nullptr;
    QComboBox* m_securityComboBox = nullptr;
    QLineEdit* m_userNameEdit = nullptr;
    QLineEdit* m_fromAddressEdit = nullptr;
    QLineEdit* m_fromNameEdit = nullptr;
};

}   // namespace pdfviewer
