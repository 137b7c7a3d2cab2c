// SPDX-License-Identifier: AGPL-3.0-or-later
// The mail server settings (store, port rule, warnings, remembered password) and the e-mail dialog
// (recipients, password question, sending through a real server on 127.0.0.1).
#include "modalanswerer.h"
#include "smtptestserver.h"
#include "testutils.h"

#include "dialogs/pdftarnemaildialog.h"
#include "dialogs/pdftarnmailserverdialog.h"

#include <QtCore/QSettings>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QSpinBox>

using namespace pdfviewer;
using tarntest::ModalAnswerer;
using tarntest::SmtpTestServer;

// Drives the dialogs without a user: most cases fill widgets found by object name, plan answers
// for the modal boxes they expect, call accept() and then check the result, the boxes seen and the
// stored settings. Two pieces of state live outside the dialog objects and pass between them: the
// settings in an ini file and a password kept by PDFTarnMailServerDialog. init() resets both, so
// cases do not depend on one another. initTestCase() has to come first, because it sets the names
// that decide the ini file's place and prepares the server that sendThroughServer() starts.
class TestEmailDialog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: initTestCase() runs once, init() before each test
    // function and again before each data row, and a slot ending in _data supplies the rows for
    // the slot it is named after.
    void initTestCase();
    void init();
    void defaults();
    void configured_data();
    void configured();
    void portFollowsSecurity();
    void serverWarnings_data();
    void serverWarnings();
    void rememberedPassword();
    void recipients_data();
    void recipients();
    void recipientWarnings_data();
    void recipientWarnings();
    void attachmentRow();
    void noServerConfigured();
    void sendThroughServer();

private:
    static QString iniFile();
    static void store(const QString& host, int port, int security, const QString& userName, const QString& fromAddress);

    // Shared by the whole run: the certificate is prepared once in initTestCase() and has to stay
    // the same one that was added to the default trust there.
    SmtpTestServer m_server;
};

QString TestEmailDialog::iniFile()
{
    // A temporary QSettings works out the path from the application names and the directory set in
    // init(), so the result is valid for the current case and must not be kept for a later one.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(), QCoreApplication::applicationName()).fileName();
}

// Writes through saveSettings() and so skips the checks in the dialog's accept(), which lets
// configured() store an unusable sender. The password member is left unset.
void TestEmailDialog::store(const QString& host, int port, int security, const QString& userName, const QString& fromAddress)
{
    pdf::PDFSmtpClient::Settings settings;
    settings.host = host;
    settings.port = port;
    settings.security = security;
    settings.userName = userName;
    settings.fromAddress = fromAddress;
    settings.fromName = QStringLiteral("Test Sender");
    PDFTarnMailServerDialog::saveSettings(settings);
}

void TestEmailDialog::initTestCase()
{
    // QSettings builds the ini file's path from these two names, so they must be set before
    // settings are first read or written.
    QCoreApplication::setOrganizationName("PDF Tarn");
    QCoreApplication::setApplicationName("PDF Tarn");
    // Fixes what a default QLocale means, so numbers formatted with it look the same on any
    // machine, with a point as the decimal sign.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QString error;
    // prepare() must succeed before certificate() is used below; its error text becomes the
    // failure message.
    QVERIFY2(m_server.prepare(&error), qPrintable(error));
    // The dialog sends with the engine's default trust, which here includes the test server's certificate.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // The default configuration is returned as a copy, so the added certificate takes effect only
    // once the copy is set back, and then for connections made afterwards.
    configuration.addCaCertificates(QSslCertificate::fromData(m_server.certificate()));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

void TestEmailDialog::init()
{
    // Each case starts with an empty store of its own and no password.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tarntest::makeScratchDir("mail-settings"));
    // The password is not kept in the ini file, so a new settings path alone would let one from an
    // earlier case through.
    PDFTarnMailServerDialog::forgetPassword();
}

void TestEmailDialog::defaults()
{
    // With an empty store, loadSettings() has to supply usable defaults (port 587, security 1),
    // yet the missing host still makes isConfigured() false.
    const pdf::PDFSmtpClient::Settings settings = PDFTarnMailServerDialog::loadSettings();
    QCOMPARE(settings.host, QString());
    QCOMPARE(settings.port, 587);
    QCOMPARE(settings.security, 1);
    QCOMPARE(settings.password, QString());
    QVERIFY(!PDFTarnMailServerDialog::isConfigured());

    PDFTarnMailServerDialog dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Mail Server"));
    QCOMPARE(dialog.findChild<QLineEdit*>("hostEdit")->text(), QString());
    QCOMPARE(dialog.findChild<QSpinBox*>("portSpinBox")->value(), 587);
    // Ties the stored number to its meaning: security 1 is the STARTTLS entry.
    QCOMPARE(dialog.findChild<QComboBox*>("securityComboBox")->currentText(), QStringLiteral("STARTTLS (usually port 587)"));
    QVERIFY(dialog.findChild<QLabel*>("mailServerHint")->text().startsWith("The password is not saved."));
}

void TestEmailDialog::configured_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("fromAddress");
    QTest::addColumn<bool>("configured");
    QTest::newRow("server and sender") << "smtp.example.org" << "me@example.org" << true;
    QTest::newRow("invalid sender") << "smtp.example.org" << "me at example.org" << false;
    // CR LF ends a header line in a mail, so an address holding one would carry a second header,
    // here Bcc, into the message. Such a sender must not count as configured.
    QTest::newRow("sender with a line break") << "smtp.example.org" << "me@example.org\r\nBcc: x@y.org" << false;
    QTest::newRow("no server") << "" << "me@example.org" << false;
}

void TestEmailDialog::configured()
{
    QFETCH(QString, host);
    QFETCH(QString, fromAddress);
    QFETCH(bool, configured);
    // Port 2525 and security 2 differ from the defaults 587 and 1, so a value lost on the way
    // through the store would show up below.
    store(host, 2525, 2, QStringLiteral("me"), fromAddress);
    QCOMPARE(PDFTarnMailServerDialog::isConfigured(), configured);
    const pdf::PDFSmtpClient::Settings settings = PDFTarnMailServerDialog::loadSettings();
    QCOMPARE(settings.host, host);
    QCOMPARE(settings.port, 2525);
    QCOMPARE(settings.security, 2);
    // The text comes back exactly as stored, even when it is invalid: isConfigured() judges the
    // settings but does not clean or drop them.
    QCOMPARE(settings.fromAddress, fromAddress);
}

void TestEmailDialog::portFollowsSecurity()
{
    // Opening shows the stored choice without touching the stored port.
    store(QStringLiteral("smtp.example.org"), 25, 2, QString(), QStringLiteral("me@example.org"));
    PDFTarnMailServerDialog dialog(nullptr);
    QSpinBox* port = dialog.findChild<QSpinBox*>("portSpinBox");
    QComboBox* security = dialog.findChild<QComboBox*>("securityComboBox");
    QCOMPARE(port->value(), 25);
    QCOMPARE(security->currentData().toInt(), 2);

    // The ports 25, 465 and 587 are replaced when the security changes: security 2 gives 465,
    // while 0 and 1 give 587. Another port, such as 2525, counts as the user's own and stays.
    const QList<std::tuple<int, int, int>> steps = {
        // port typed, security chosen, port expected
        { 587, 2, 465 }, { 465, 1, 587 }, { 25, 0, 587 }, { 465, 0, 587 }, { 25, 2, 465 }, { 2525, 2, 2525 }, { 2525, 1, 2525 }, { 2525, 0, 2525 },
    };
    for (const auto& [typed, chosen, expected] : steps)
    {
        // From another item, so that the choice is a change.
        security->setCurrentIndex(security->findData(chosen == 1 ? 0 : 1));
        port->setValue(typed);
        security->setCurrentIndex(security->findData(chosen));
        QCOMPARE(port->value(), expected);
    }
}

void TestEmailDialog::serverWarnings_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("fromAddress");
    QTest::addColumn<int>("security");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("warning");
    QTest::newRow("blank server") << "   " << "me@example.org" << 1 << "me" << "Enter the address of the mail server.";
    QTest::newRow("invalid sender") << "smtp.example.org" << "me@" << 1 << "me" << "Enter a valid sender address.";
    QTest::newRow("user name without encryption")
        << "smtp.example.org" << "me@example.org" << 0 << "me"
        << "A server with a user name needs an encrypted connection (STARTTLS or SSL/TLS) - the password would be readable on the network.";
    // An empty warning means that accept() must succeed. The blanks around host and sender check
    // that they are trimmed before being checked and saved.
    QTest::newRow("no encryption, no user name") << " smtp.example.org " << " me@example.org " << 0 << "" << "";
    QTest::newRow("STARTTLS with user name") << "smtp.example.org" << "me@example.org" << 1 << " me " << "";
}

void TestEmailDialog::serverWarnings()
{
    QFETCH(QString, host);
    QFETCH(QString, fromAddress);
    QFETCH(int, security);
    QFETCH(QString, userName);
    QFETCH(QString, warning);

    PDFTarnMailServerDialog dialog(nullptr);
    dialog.findChild<QLineEdit*>("hostEdit")->setText(host);
    dialog.findChild<QLineEdit*>("fromAddressEdit")->setText(fromAddress);
    dialog.findChild<QLineEdit*>("userNameEdit")->setText(userName);
    QComboBox* combo = dialog.findChild<QComboBox*>("securityComboBox");
    // Looked up by the item's data, not its position, so the order of the entries in the combo box
    // does not matter here.
    combo->setCurrentIndex(combo->findData(security));

    // The answer is planned before accept(), because a modal box holds up that call until it is
    // closed. Rows without a warning plan nothing, so any box that appears is counted as
    // unexpected.
    ModalAnswerer answerer;
    if (!warning.isEmpty())
    {
        answerer.messageBox(QMessageBox::Ok);
    }
    dialog.accept();
    QCOMPARE(answerer.unexpectedCount(), 0);
    QVERIFY(answerer.allAnswered());
    if (warning.isEmpty())
    {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const pdf::PDFSmtpClient::Settings stored = PDFTarnMailServerDialog::loadSettings();
        QCOMPARE(stored.host, host.trimmed());
        QCOMPARE(stored.fromAddress, fromAddress.trimmed());
        QCOMPARE(stored.userName, userName.trimmed());
        QCOMPARE(stored.security, security);
        QVERIFY(PDFTarnMailServerDialog::isConfigured());
    }
    else
    {
        QCOMPARE(answerer.lastTitle(), QStringLiteral("Mail Server"));
        QCOMPARE(answerer.lastText(), warning);
        QVERIFY(dialog.result() != QDialog::Accepted);
        // init() left the store empty, so a refused dialog must leave it unconfigured. The host
        // field keeps what was typed, blanks included, so the user can correct it.
        QVERIFY(!PDFTarnMailServerDialog::isConfigured());
        QCOMPARE(dialog.findChild<QLineEdit*>("hostEdit")->text(), host);
    }
}

void TestEmailDialog::rememberedPassword()
{
    const QString secret = QStringLiteral("Never-In-The-File-42");
    store(QStringLiteral("smtp.example.org"), 587, 1, QStringLiteral("me"), QStringLiteral("me@example.org"));
    // Saves through the dialog's accept(), as a user would. The password belongs to a host and
    // user name, so these calls vary one part at a time.
    auto save = [](const QString& host, const QString& userName, const QString& fromAddress) {
        PDFTarnMailServerDialog dialog(nullptr);
        dialog.findChild<QLineEdit*>("hostEdit")->setText(host);
        dialog.findChild<QLineEdit*>("userNameEdit")->setText(userName);
        dialog.findChild<QLineEdit*>("fromAddressEdit")->setText(fromAddress);
        dialog.findChild<QLineEdit*>("fromNameEdit")->setText(QStringLiteral("Someone Else"));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    };

    PDFTarnMailServerDialog::setRememberedPassword(secret);
    QCOMPARE(PDFTarnMailServerDialog::loadSettings().password, secret);
    // Only the sender's address and name change here, so the password stays.
    save(QStringLiteral("smtp.example.org"), QStringLiteral("me"), QStringLiteral("other@example.org"));
    QCOMPARE(PDFTarnMailServerDialog::rememberedPassword(), secret);
    // "me" becoming "Me" is already a different user: the comparison is case-sensitive, and the
    // password is dropped.
    save(QStringLiteral("smtp.example.org"), QStringLiteral("Me"), QStringLiteral("other@example.org"));
    QCOMPARE(PDFTarnMailServerDialog::rememberedPassword(), QString());

    PDFTarnMailServerDialog::setRememberedPassword(secret);
    // The user name is the same as in the previous save, so it is the new host alone that drops
    // the password.
    save(QStringLiteral("mail.example.org"), QStringLiteral("Me"), QStringLiteral("other@example.org"));
    QCOMPARE(PDFTarnMailServerDialog::rememberedPassword(), QString());

    PDFTarnMailServerDialog::setRememberedPassword(secret);
    // loadSettings() fills in the remembered password, so this passes the secret to saveSettings()
    // and gives it a real chance to reach the file.
    PDFTarnMailServerDialog::saveSettings(PDFTarnMailServerDialog::loadSettings());
    // Makes sure pending changes are on disk before the file is read as plain bytes.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(), QCoreApplication::applicationName()).sync();
    const QByteArray ini = tarntest::readFile(iniFile());
    // Shows that the right file was read and holds current data; without this the two checks for
    // absence would also pass on an empty file.
    QVERIFY2(ini.contains("[PDFTarnMailServer]") && ini.contains("mail.example.org"), ini.constData());
    QVERIFY(!ini.contains(secret.toLatin1()));
    QVERIFY(!ini.contains("password"));
}

void TestEmailDialog::recipients_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("recipients");
    // Commas, semicolons and white space all separate, and empty pieces between or after them are
    // dropped, so the trailing comma adds no fourth recipient.
    QTest::newRow("mixed separators") << "a@x.org; b@x.org , c@x.org," << QStringList{ "a@x.org", "b@x.org", "c@x.org" };
    QTest::newRow("lines and tabs") << "\ta@x.org\n\nb@x.org;;" << QStringList{ "a@x.org", "b@x.org" };
    QTest::newRow("blanks and commas") << " , ,  ;" << QStringList();
}

void TestEmailDialog::recipients()
{
    QFETCH(QString, text);
    QFETCH(QStringList, recipients);
    QCOMPARE(PDFTarnEmailDialog::parseRecipients(text), recipients);
}

void TestEmailDialog::recipientWarnings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("warning");
    QTest::newRow("blanks and commas") << " , ,  " << "Enter the address of the recipient.";
    QTest::newRow("empty") << "" << "Enter the address of the recipient.";
    QTest::newRow("one invalid") << "a@x.org z" << "'z' is not a valid e-mail address.";
    // Addresses in angle brackets are not accepted. Both the second and the third piece are
    // invalid, and the message names the first of them.
    QTest::newRow("first invalid wins") << "a@x.org <b@x.org> c" << "'<b@x.org>' is not a valid e-mail address.";
}

void TestEmailDialog::recipientWarnings()
{
    QFETCH(QString, text);
    QFETCH(QString, warning);
    PDFTarnEmailDialog dialog("%PDF", QStringLiteral("a.pdf"), QStringLiteral("A"), nullptr);
    dialog.findChild<QLineEdit*>("recipientsEdit")->setText(text);
    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Ok);
    // No server is stored in this case, yet the recipient warning is the one box shown: recipients
    // are checked before the server settings.
    dialog.accept();
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Send by E-Mail"));
    QCOMPARE(answerer.lastText(), warning);
    QVERIFY(dialog.result() != QDialog::Accepted);
}

void TestEmailDialog::attachmentRow()
{
    // 1572864 bytes are 1.5 times 1048576, which the label shows as 1.50 MiB.
    PDFTarnEmailDialog dialog(QByteArray(1572864, 'x'), QStringLiteral("big.pdf"), QStringLiteral("Title"), nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Send by E-Mail"));
    QCOMPARE(dialog.findChild<QLabel*>("attachmentLabel")->text(), QStringLiteral("big.pdf (1.50 MiB)"));
    QCOMPARE(dialog.findChild<QLineEdit*>("subjectEdit")->text(), QStringLiteral("Title"));
    QCOMPARE(dialog.findChild<QLabel*>("serverLabel")->text(), QStringLiteral("No mail server is set yet."));
    store(QStringLiteral("smtp.example.org"), 587, 1, QString(), QStringLiteral("me@example.org"));
    // store() changes the settings without the dialog taking part, so its label is refreshed
    // explicitly.
    dialog.updateServerLabel();
    QCOMPARE(dialog.findChild<QLabel*>("serverLabel")->text(), QStringLiteral("smtp.example.org (from me@example.org)"));
}

// Without a server the mail server dialog comes first; cancelling it sends nothing and asks nothing else.
void TestEmailDialog::noServerConfigured()
{
    PDFTarnEmailDialog dialog("%PDF", QStringLiteral("a.pdf"), QStringLiteral("A"), nullptr);
    dialog.findChild<QLineEdit*>("recipientsEdit")->setText(QStringLiteral("a@x.org"));
    ModalAnswerer answerer;
    bool serverDialog = false;
    answerer.dialog([&serverDialog](QDialog* shown) {
        // The cast gives null for a different kind of dialog, so the flag proves which one
        // appeared. It is set while accept() is still running and read after it returns.
        serverDialog = qobject_cast<PDFTarnMailServerDialog*>(shown) != nullptr;
        shown->reject();
    });
    dialog.accept();
    QVERIFY(serverDialog);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.unexpectedCount(), 0);
    QVERIFY(dialog.result() != QDialog::Accepted);
}

void TestEmailDialog::sendThroughServer()
{
    QString error;
    QVERIFY2(m_server.start(SmtpTestServer::Mode::StartTls, &error), qPrintable(error));
    // The server must already be running, since its port is read here; security 1 matches the
    // STARTTLS mode it was started in.
    store(QStringLiteral("127.0.0.1"), m_server.port(), 1, SmtpTestServer::userName(), QStringLiteral("sender@example.org"));

    const QByteArray pdf = tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>" });
    // Characters outside ASCII have to be encoded in a mail header, so the subject matches later
    // only if that encoding can be read back.
    const QString subject = QString::fromUtf8("Bericht für Zoë – 報告");
    // One send from a fresh dialog; the planned answers come first.
    QList<ModalAnswerer::Seen> seen;
    // A failed check in here returns from the lambda alone, not from the test. That is why
    // currentTestFailed() is tested after each call, before seen is indexed.
    auto send = [&](const std::function<void(ModalAnswerer&)>& plan, bool expectSent) {
        PDFTarnEmailDialog dialog(pdf, QStringLiteral("report.pdf"), subject, nullptr);
        dialog.findChild<QLineEdit*>("recipientsEdit")->setText(QStringLiteral("one@example.org; two@example.net"));
        dialog.findChild<QPlainTextEdit*>("messageEdit")->setPlainText(QStringLiteral("Here it is."));
        ModalAnswerer answerer;
        plan(answerer);
        dialog.accept();
        QVERIFY(answerer.allAnswered());
        QCOMPARE(answerer.unexpectedCount(), 0);
        // Copied out because the answerer is gone when the lambda returns.
        seen = answerer.seen();
        QCOMPARE(dialog.result() == QDialog::Accepted, expectSent);
    };

    // The password is asked for, then the mail is sent.
    const auto askedAndSent = [](ModalAnswerer& answerer) {
        answerer.inputDialog(SmtpTestServer::password());
        answerer.messageBox(QMessageBox::Ok);
    };

    // First send: the password is asked for.
    send(askedAndSent, true);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].title, QStringLiteral("Mail Server Password"));
    QVERIFY(seen[0].text.startsWith(QStringLiteral("Password for tarn at 127.0.0.1:")));
    QCOMPARE(seen[1].title, QStringLiteral("E-Mail Sent"));
    QCOMPARE(seen[1].text, QStringLiteral("The document was sent to one@example.org, two@example.net."));
    // Two recipients make one message; the envelope checked below lists both addresses.
    QCOMPARE(m_server.messageCount(), 1);
    const QJsonObject parsed = m_server.parsedMessage(0);
    QCOMPARE(parsed["subject"].toString(), subject);
    QCOMPARE(parsed["body"].toString(), QStringLiteral("Here it is."));
    QCOMPARE(parsed["attachments"].toArray().size(), 1);
    QCOMPARE(parsed["attachments"].toArray().at(0).toObject()["fileName"].toString(), QStringLiteral("report.pdf"));
    // The decoded attachment must equal the PDF byte for byte, so any change to line ends or
    // padding would fail.
    QCOMPARE(QByteArray::fromBase64(parsed["attachments"].toArray().at(0).toObject()["data"].toString().toLatin1()), pdf);
    QCOMPARE(m_server.envelope(0)["to"].toArray().toVariantList(), QVariantList({ "one@example.org", "two@example.net" }));

    // Second send: no question.
    send([](ModalAnswerer& answerer) { answerer.messageBox(QMessageBox::Ok); }, true);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].title, QStringLiteral("E-Mail Sent"));
    QCOMPARE(m_server.messageCount(), 2);

    // A wrong password fails with AUTH and is forgotten; the next send asks again.
    PDFTarnMailServerDialog::setRememberedPassword(QStringLiteral("wrong-Pass"));
    send([](ModalAnswerer& answerer) { answerer.messageBox(QMessageBox::Ok); }, false);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].title, QStringLiteral("E-Mail Not Sent"));
    QVERIFY2(seen[0].text.contains(QStringLiteral("AUTH")), qPrintable(seen[0].text));
    // The error shown to the user names the failed step but must not repeat the password.
    QVERIFY(!seen[0].text.contains(QStringLiteral("wrong-Pass")));
    QCOMPARE(PDFTarnMailServerDialog::rememberedPassword(), QString());
    QCOMPARE(m_server.messageCount(), 2);

    // Cancelling the question sends nothing.
    send([](ModalAnswerer& answerer) { answerer.inputDialog(QString(), false); }, false);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(seen.size(), 1);
    QCOMPARE(m_server.messageCount(), 2);

    // Cancelling stored nothing, so the question returns, and the right password brings the count
    // from 2 to 3.
    send(askedAndSent, true);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].title, QStringLiteral("Mail Server Password"));
    QCOMPARE(m_server.messageCount(), 3);
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(TestEmailDialog)
#include "test_emaildialog.moc"
