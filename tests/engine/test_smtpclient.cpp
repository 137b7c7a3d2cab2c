// SPDX-License-Identifier: AGPL-3.0-or-later
// The SMTP client against a real server on 127.0.0.1: STARTTLS required, certificates verified, AUTH only
// encrypted, timeouts; and the message it writes (encoded headers, no injected headers, attachment, body).
#include "smtptestserver.h"
#include "testutils.h"

#include "pdfsmtpclient.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

using tarntest::SmtpTestServer;
using Mode = SmtpTestServer::Mode;

// Registers Mode with the meta type system, so that exchange_data() can keep a server mode in a
// table column and exchange() can fetch it.
Q_DECLARE_METATYPE(SmtpTestServer::Mode)

class TestSmtpClient : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this slot once before the tests. When a check in it fails, no test function is
    // run at all.
    void initTestCase();
    void validAddress_data();
    void validAddress();
    void composedMessage();
    void exchange_data();
    void exchange();
    void silentServerTimesOut();

private:
    pdf::PDFSmtpClient::Message message() const;

    // One server object serves all tests and rows, so every test calls start() with the mode it
    // needs before it sends. The counts rely on start() beginning afresh: each sent row of
    // exchange() expects a message count of 1, however many messages earlier rows delivered.
    SmtpTestServer m_server;
};

void TestSmtpClient::initTestCase()
{
    QString error;
    QVERIFY2(m_server.prepare(&error), qPrintable(error));
}

// The message that all tests send, built to be hard to transport. In SMTP a line with a lone dot
// ends the data and a leading dot is stripped by the receiver, so the body holds both kinds of
// line and arrives whole only if the client doubles such dots.
pdf::PDFSmtpClient::Message TestSmtpClient::message() const
{
    pdf::PDFSmtpClient::Message message;
    message.recipients = QStringList{ "first@example.org", "second@example.net" };
    message.subject = QStringLiteral("Quarterly report");
    message.body = QStringLiteral("Hello,\n.a line with a leading dot\n.\nthe end");
    // The attachment has dot lines with CR LF as well, followed by 5000 bytes of binary data. As 7
    // and 256 share no factor, the cast runs through all 256 byte values, zero included: i = 37
    // gives 259, which is stored as 3.
    QByteArray data = "%PDF-1.7\r\n.binary\r\n.\r\n";
    for (int i = 0; i < 5000; ++i)
    {
        data += char(i * 7);
    }
    message.attachmentData = data;
    message.attachmentFileName = QStringLiteral("report.pdf");
    return message;
}

void TestSmtpClient::validAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "jane.doe@example.org" << true;
    QTest::newRow("plus and local host") << "a+b@localhost" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("no at") << "example.org" << false;
    QTest::newRow("two at") << "a@b@example.org" << false;
    QTest::newRow("empty local") << "@example.org" << false;
    QTest::newRow("empty domain") << "jane@" << false;
    // Taken as an address, this text would end its own command line and put a second RCPT command
    // on the wire, so the line break alone has to make it invalid.
    QTest::newRow("CR LF") << "jane@example.org\r\nRCPT TO:<x@y>" << false;
    QTest::newRow("LF") << "jane@exa\nmple.org" << false;
    // Recipients are handed over as a list with one address per entry, so two addresses joined by
    // a comma are not one valid address.
    QTest::newRow("comma") << "a@x.org,b@y.org" << false;
    QTest::newRow("angle brackets") << "Jane <jane@example.org>" << false;
    QTest::newRow("closing bracket") << "jane@example.org>" << false;
    QTest::newRow("space") << "jane doe@example.org" << false;
    QTest::newRow("tab") << "jane\t@example.org" << false;
    QTest::newRow("dot at the end") << "jane@example.org." << false;
    QTest::newRow("double dot") << "jane..doe@example.org" << false;
    QTest::newRow("not ASCII") << QString::fromUtf8("jürgen@example.org") << false;
}

void TestSmtpClient::validAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QCOMPARE(pdf::PDFSmtpClient::isValidAddress(address), valid);
}

// What Python's e-mail package reads from the message the client writes.
void TestSmtpClient::composedMessage()
{
    QString error;
    QVERIFY2(m_server.start(Mode::StartTls, &error), qPrintable(error));
    pdf::PDFSmtpClient::Settings settings = m_server.settings();
    // The sender's name carries quotes and a line break followed by a header. The From check in
    // the loop expects the quotes escaped and the CR LF turned into one space, which leaves the
    // Bcc text inside the name.
    settings.fromName = QString::fromUtf8("Zoë \"Z\" Müller\r\nBcc: evil@example.org");

    struct Case
    {
        QString subject;
        QString fileName;
        QString expectedSubject;
        QString expectedFileName;
    };
    // 11 + 80 + 4 = 95 characters, more than a header line of 78 can hold, so the client has to
    // split the file name and the parser has to join it again without loss.
    const QString longName = QString::fromUtf8("Ångström – ") + QString(80, QLatin1Char('x')) + QStringLiteral(".pdf");
    // The rows cover a line break that becomes one space, text outside ASCII that needs folding,
    // and an empty subject. The subject that already looks like an encoded word must come back as
    // typed: sent as it stands, the parser would decode it, so the client has to encode it once
    // more.
    const QList<Case> cases = {
        { QStringLiteral("a\r\nBcc: x@y"), QStringLiteral("report.pdf"), QStringLiteral("a Bcc: x@y"), QStringLiteral("report.pdf") },
        { QString::fromUtf8("Grüße – 報告書 😀 with a rather long subject line that has to be folded over lines"),
          QString::fromUtf8("Bericht über \"Q1\".pdf"), QString::fromUtf8("Grüße – 報告書 😀 with a rather long subject line that has to be folded over lines"),
          QString::fromUtf8("Bericht über \"Q1\".pdf") },
        { QStringLiteral("=?UTF-8?B?ZXZpbA==?="), longName, QStringLiteral("=?UTF-8?B?ZXZpbA==?="), longName },
        { QString(), QStringLiteral("a\nb.pdf"), QString(), QStringLiteral("a b.pdf") },
    };
    // The server keeps running over all cases, so i is the index of the case and also of the
    // message on the server.
    for (int i = 0; i < cases.size(); ++i)
    {
        pdf::PDFSmtpClient::Message message = this->message();
        message.subject = cases[i].subject;
        message.attachmentFileName = cases[i].fileName;
        const pdf::PDFOperationResult result = pdf::PDFSmtpClient::send(settings, message);
        QVERIFY2(result, qPrintable(result.getErrorMessage()));
        QCOMPARE(m_server.messageCount(), i + 1);

        const QJsonObject parsed = m_server.parsedMessage(i);
        // Exactly one Subject header is expected, also for the last case, whose subject is empty.
        QCOMPARE(parsed["subjectHeaders"].toInt(), 1);
        QCOMPARE(parsed["bcc"].toBool(), false);
        QCOMPARE(parsed["subject"].toString(), cases[i].expectedSubject);
        QCOMPARE(parsed["from"].toString(), QString::fromUtf8("\"Zoë \\\"Z\\\" Müller Bcc: evil@example.org\" <sender@example.org>"));
        QCOMPARE(parsed["contentType"].toString(), QStringLiteral("multipart/mixed"));
        QCOMPARE(parsed["body"].toString(), QStringLiteral("Hello,\n.a line with a leading dot\n.\nthe end"));
        const QJsonArray attachments = parsed["attachments"].toArray();
        QCOMPARE(attachments.size(), 1);
        QCOMPARE(attachments[0]["fileName"].toString(), cases[i].expectedFileName);
        QCOMPARE(attachments[0]["type"].toString(), QStringLiteral("application/pdf"));
        // The parsed message comes as JSON, which has no binary strings, so the attachment is
        // compared after decoding it from base64.
        QCOMPARE(QByteArray::fromBase64(attachments[0]["data"].toString().toLatin1()), message.attachmentData);

        const QJsonObject envelope = m_server.envelope(i);
        QCOMPARE(envelope["from"].toString(), QStringLiteral("sender@example.org"));
        QCOMPARE(envelope["to"].toArray().toVariantList(), QVariantList({ "first@example.org", "second@example.net" }));

        // Every header line stays within the limit, and the injected line is no header.
        const QByteArray raw = m_server.rawMessage(i);
        const QByteArray headers = raw.left(raw.indexOf("\r\n\r\n"));
        // Splitting at LF leaves the CR on the lines, so a line that ends in CR LF may have at
        // most 77 characters of its own to pass.
        for (const QByteArray& line : headers.split('\n'))
        {
            QVERIFY2(line.size() <= 78, line.constData());
            QVERIFY(!line.startsWith("Bcc"));
        }
    }
    // Each send() logs in and delivers anew, which gives one AUTH and one MAIL for each of the
    // four cases.
    QCOMPARE(m_server.commands(), QStringList({ "AUTH", "MAIL", "AUTH", "MAIL", "AUTH", "MAIL", "AUTH", "MAIL" }));
}

// The security column holds the client's number for the kind of encryption: 0 for none, 1 for
// STARTTLS, 2 for TLS from the first byte. The commands column shows how far the client got:
// without AUTH in it, the password was not sent.
void TestSmtpClient::exchange_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<int>("security");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("errorPart");

    const QString good = SmtpTestServer::password();
    QTest::newRow("STARTTLS") << Mode::StartTls << 1 << good << true << true << QStringList{ "AUTH", "MAIL" } << QString();
    QTest::newRow("implicit TLS") << Mode::ImplicitTls << 2 << good << true << true << QStringList{ "AUTH", "MAIL" } << QString();
    QTest::newRow("wrong password") << Mode::StartTls << 1 << QStringLiteral("wrong-Pass") << true << false << QStringList{ "AUTH" }
                                    << QStringLiteral("AUTH");
    QTest::newRow("no STARTTLS offered") << Mode::Plain << 1 << good << true << false << QStringList() << QStringLiteral("STARTTLS");
    QTest::newRow("user name unencrypted") << Mode::Plain << 0 << good << true << false << QStringList() << QStringLiteral("AUTH");
    QTest::newRow("certificate not trusted") << Mode::StartTls << 1 << good << false << false << QStringList() << QStringLiteral("certificate");
    QTest::newRow("implicit TLS not trusted") << Mode::ImplicitTls << 2 << good << false << false << QStringList() << QStringLiteral("certificate");
    // The client waits for a greeting in plain text while the server waits for a TLS handshake.
    // The wording of the error is left open: the empty errorPart is contained in any message.
    QTest::newRow("STARTTLS on a TLS port") << Mode::ImplicitTls << 1 << good << true << false << QStringList() << QString();
}

void TestSmtpClient::exchange()
{
    QFETCH(Mode, mode);
    QFETCH(int, security);
    QFETCH(QString, password);
    QFETCH(bool, trusted);
    QFETCH(bool, sent);
    QFETCH(QStringList, commands);
    QFETCH(QString, errorPart);

    QString error;
    QVERIFY2(m_server.start(mode, &error), qPrintable(error));
    pdf::PDFSmtpClient::Settings settings = m_server.settings();
    settings.security = security;
    settings.userName = SmtpTestServer::userName();
    settings.password = password;
    if (!trusted)
    {
        // Without the extra CA certificates the client has nothing that vouches for the test
        // server, so the connection must fail before AUTH.
        settings.extraCaCertificates.clear();
    }

    const pdf::PDFOperationResult result = pdf::PDFSmtpClient::send(settings, message());
    QVERIFY2(bool(result) == sent, qPrintable(result.getErrorMessage()));
    QCOMPARE(m_server.messageCount(), sent ? 1 : 0);
    QCOMPARE(m_server.commands(), commands);
    QVERIFY2(result.getErrorMessage().contains(errorPart), qPrintable(result.getErrorMessage()));
    // Holds for the wrong password too: an error may quote the server's answer but must not show
    // what was typed.
    QVERIFY(!result.getErrorMessage().contains(password));
    if (sent)
    {
        QCOMPARE(QByteArray::fromBase64(m_server.parsedMessage(0)["attachments"].toArray().at(0).toObject()["data"].toString().toLatin1()), message().attachmentData);
    }
}

// A server that takes the connection and never greets ends in an error after the read timeout.
void TestSmtpClient::silentServerTimesOut()
{
    QString error;
    QVERIFY2(m_server.start(Mode::Silent, &error), qPrintable(error));
    // With 1 the client waits for the greeting, with 2 for the answer to its TLS handshake. Both
    // waits have to end by the timeout.
    for (int security : { 1, 2 })
    {
        pdf::PDFSmtpClient::Settings settings = m_server.settings();
        settings.security = security;
        settings.connectTimeout = 1000;
        settings.readTimeout = 1000;
        QElapsedTimer timer;
        timer.start();
        const pdf::PDFOperationResult result = pdf::PDFSmtpClient::send(settings, message());
        QVERIFY(!result);
        QVERIFY2(result.getErrorMessage().contains(QStringLiteral("did not answer in time")), qPrintable(result.getErrorMessage()));
        // The limit is ten times the timeout of 1000 ms, which leaves room for a slow machine and
        // still catches a client that hangs.
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    }
    // The overall limit ends the exchange even when every single wait is longer.
    pdf::PDFSmtpClient::Settings settings = m_server.settings();
    // With 60 s for a single read and 1 s overall, an end within 10 s can only come from the
    // overall limit.
    settings.readTimeout = 60000;
    settings.overallTimeout = 1000;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!pdf::PDFSmtpClient::send(settings, message()));
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
}

QTEST_GUILESS_MAIN(TestSmtpClient)
#include "test_smtpclient.moc"
