// SPDX-License-Identifier: AGPL-3.0-or-later
// The mail server dialog, its settings group and the remembered password.
#include "pdftarnmailserverdialog.h"

#include "pdfwidgetutils.h"
#include "pdfsettings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

namespace pdfviewer
{

namespace
{

// Edits and stores the mail server settings, and holds the password for as long as the program
// runs. The settings live in this group of the application's store, while the password lives only
// in a static object in memory; loadSettings() joins the two and saveSettings() writes only the
// first. The static functions need no open dialog, so the e-mail dialog uses them to check, load
// and complete the settings. In the dialog itself, the constructor shows the stored values and
// accept() checks the new ones, drops a password that no longer fits and saves.
const QString SettingsGroup = QStringLiteral("PDFTarnMailServer");

// Overwrites the characters before the string is released, at exit too.
struct RememberedPassword
{
    ~RememberedPassword() { clear(); }

    void clear()
    {
        text.fill(QChar(0));
        text.clear();
    }

    QString text;
};

// One object for the whole program, created at the first call and destroyed at exit. It is reached
// without a lock, so keep its use on the GUI thread; the sending task gets the password inside its
// copy of the settings.
RememberedPassword& rememberedPasswordStore()
{
    static RememberedPassword store;
    return store;
}

}   // namespace

// An empty string means that no password is remembered. An empty password therefore cannot be told
// from a missing one, and the e-mail dialog asks again.
QString PDFTarnMailServerDialog::rememberedPassword()
{
    return rememberedPasswordStore().text;
}

void PDFTarnMailServerDialog::setRememberedPassword(const QString& password)
{
    rememberedPasswordStore().clear();
    rememberedPasswordStore().text = password;
}

void PDFTarnMailServerDialog::forgetPassword()
{
    rememberedPasswordStore().clear();
}

// Keys that were never saved fall back to the defaults here. Port 587 and security 1 belong
// together as the STARTTLS choice, while the empty host and sender make isConfigured() return
// false until the dialog has been saved once.
pdf::PDFSmtpClient::Settings PDFTarnMailServerDialog::loadSettings()
{
    pdf::PDFSmtpClient::Settings settings;
    QSettings store = pdf::PDFSettings::openStore();
    store.beginGroup(SettingsGroup);
    settings.host = store.value("host", QString()).toString();
    settings.port = store.value("port", 587).toInt();
    settings.security = store.value("security", 1).toInt();
    settings.userName = store.value("userName", QString()).toString();
    settings.fromAddress = store.value("fromAddress", QString()).toString();
    settings.fromName = store.value("fromName", QString()).toString();
    store.endGroup();
    settings.password = rememberedPassword();
    return settings;
}

// settings.password is deliberately not among the keys: the dialog tells the user that the
// password is not saved. A new field has to be added both here and in loadSettings(), under the
// same key.
void PDFTarnMailServerDialog::saveSettings(const pdf::PDFSmtpClient::Settings& settings)
{
    QSettings store = pdf::PDFSettings::openStore();
    store.beginGroup(SettingsGroup);
    store.setValue("host", settings.host);
    store.setValue("port", settings.port);
    store.setValue("security", settings.security);
    store.setValue("userName", settings.userName);
    store.setValue("fromAddress", settings.fromAddress);
    store.setValue("fromName", settings.fromName);
    store.endGroup();
}

bool PDFTarnMailServerDialog::isConfigured()
{
    const pdf::PDFSmtpClient::Settings settings = loadSettings();
    // Only these two have no usable default. The user name may stay empty, for a server without a
    // login.
    return !settings.host.isEmpty() && pdf::PDFSmtpClient::isValidAddress(settings.fromAddress);
}

PDFTarnMailServerDialog::PDFTarnMailServerDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Mail Server"));
    const pdf::PDFSmtpClient::Settings settings = loadSettings();

    m_hostEdit = new QLineEdit(settings.host, this);
    m_hostEdit->setObjectName("hostEdit");
    m_hostEdit->setPlaceholderText(tr("for example smtp.example.com"));
    m_portSpinBox = new QSpinBox(this);
    m_portSpinBox->setObjectName("portSpinBox");
    // Set before the value, because a spin box starts with the range 0 to 99 and would cut 587
    // down to 99.
    m_portSpinBox->setRange(1, 65535);
    m_portSpinBox->setValue(settings.port);
    m_securityComboBox = new QComboBox(this);
    m_securityComboBox->setObjectName("securityComboBox");
    // The attached number is what is stored as the security setting: 1 for STARTTLS, 2 for TLS
    // from the start, 0 for none. The entries can be reordered or renamed, but changing a number
    // changes the meaning of settings already saved.
    m_securityComboBox->addItem(tr("STARTTLS (usually port 587)"), 1);
    m_securityComboBox->addItem(tr("SSL/TLS (usually port 465)"), 2);
    m_securityComboBox->addItem(tr("None - no password, trusted network only"), 0);
    // The value is looked up, not used as a position, because the two differ: security 1 is the
    // entry at index 0, and security 0 the one at index 2.
    m_securityComboBox->setCurrentIndex(m_securityComboBox->findData(settings.security));
    m_userNameEdit = new QLineEdit(settings.userName, this);
    m_userNameEdit->setObjectName("userNameEdit");
    m_userNameEdit->setPlaceholderText(tr("usually your e-mail address"));
    m_fromAddressEdit = new QLineEdit(settings.fromAddress, this);
    m_fromAddressEdit->setObjectName("fromAddressEdit");
    m_fromAddressEdit->setPlaceholderText(tr("jane.doe@example.com"));
    m_fromNameEdit = new QLineEdit(settings.fromName, this);
    m_fromNameEdit->setObjectName("fromNameEdit");

    QFormLayout* form = new QFormLayout();
    form->addRow(tr("Server:"), m_hostEdit);
    form->addRow(tr("Port:"), m_portSpinBox);
    form->addRow(tr("Security:"), m_securityComboBox);
    form->addRow(tr("User name:"), m_userNameEdit);
    form->addRow(tr("From address:"), m_fromAddressEdit);
    form->addRow(tr("From name:"), m_fromNameEdit);

    // The service lines are facts about other providers; review them now and then.
    QLabel* hint = new QLabel(tr("The password is not saved. It is asked for, when a document is sent first, and it is remembered only until "
                                 "PDF Tarn is closed.\n\n"
                                 "Gmail: smtp.gmail.com, port 587, STARTTLS, with an app password.\n"
                                 "Fastmail: smtp.fastmail.com, port 587, STARTTLS.\n"
                                 "Postmark: smtp.postmarkapp.com, port 587, STARTTLS, with an SMTP token."),
                              this);
    hint->setObjectName("mailServerHint");
    hint->setWordWrap(true);
    hint->setTextFormat(Qt::PlainText);

    QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &PDFTarnMailServerDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PDFTarnMailServerDialog::reject);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addWidget(buttons);
    setMinimumWidth(pdf::PDFWidgetUtils::scaleDPI_x(this, 520));

    // Connected only now, so that showing the stored choice keeps the stored port.
    connect(m_securityComboBox, &QComboBox::currentIndexChanged, this, &PDFTarnMailServerDialog::onSecurityChanged);
}

PDFTarnMailServerDialog::~PDFTarnMailServerDialog() = default;

// Moves the port along with the security choice, but only if it is one of the usual mail ports.
// Switching from STARTTLS to SSL/TLS turns 587 into 465, and switching back restores 587; a port
// such as 2525 was chosen by hand and stays.
void PDFTarnMailServerDialog::onSecurityChanged(int index)
{
    const int security = m_securityComboBox->itemData(index).toInt();
    const int port = m_portSpinBox->value();
    if (port == 25 || port == 465 || port == 587)
    {
        m_portSpinBox->setValue(security == 2 ? 465 : 587);
    }
}

// The checks come first, so a refused input changes neither the stored settings nor the remembered
// password, and the dialog stays open.
void PDFTarnMailServerDialog::accept()
{
    pdf::PDFSmtpClient::Settings settings;
    // The text fields are trimmed, so a blank copied along with a host name does not become part
    // of it, and a host of blanks only counts as empty.
    settings.host = m_hostEdit->text().trimmed();
    settings.port = m_portSpinBox->value();
    settings.security = m_securityComboBox->currentData().toInt();
    settings.userName = m_userNameEdit->text().trimmed();
    settings.fromAddress = m_fromAddressEdit->text().trimmed();
    settings.fromName = m_fromNameEdit->text().trimmed();

    auto warn = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text, QMessageBox::Ok); };
    if (settings.host.isEmpty())
    {
        warn(tr("Enter the address of the mail server."));
        return;
    }
    if (!pdf::PDFSmtpClient::isValidAddress(settings.fromAddress))
    {
        warn(tr("Enter a valid sender address."));
        return;
    }
    // A user name means that a password will be sent, so it is refused together with an
    // unencrypted connection. Without a user name, security 0 is accepted.
    if (settings.security == 0 && !settings.userName.isEmpty())
    {
        warn(tr("A server with a user name needs an encrypted connection (STARTTLS or SSL/TLS) - the password would be readable on the network."));
        return;
    }

    // Has to be loaded before saveSettings(), or the new values would be compared with themselves
    // and the password would never be dropped.
    const pdf::PDFSmtpClient::Settings stored = loadSettings();
    // The password belongs to one account on one server, and must not be sent to another. A change
    // of the port, the security or the sender keeps it. The comparison is exact, so a host typed
    // in different case also counts as new and only costs one more question.
    if (settings.host != stored.host || settings.userName != stored.userName)
    {
        forgetPassword();
    }
    saveSettings(settings);
    // Closes with the result Accepted, which the e-mail dialog takes as the sign to go on and load
    // the settings just saved.
    QDialog::accept();
}

}   // namespace pdfviewer
