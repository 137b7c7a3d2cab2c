// SPDX-License-Identifier: AGPL-3.0-or-later
// A real SMTP server on 127.0.0.1 for the tests (aiosmtpd, run by /usr/bin/python3): STARTTLS required,
// implicit TLS, plain, or a listener that never answers. It saves every message and notes the commands it saw;
// the same script parses saved messages with Python's e-mail package.
#pragma once

#include "pdfsmtpclient.h"
#include "testutils.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

namespace tarntest
{

// Runs a small mail server as a child Python process and reads back what it received. The script
// does one of two jobs, chosen by its first argument: it serves SMTP and saves what arrives, or it
// parses one saved message and prints it as JSON. SmtpTestServer writes the script out in
// prepare(), which has to come first, launches it in start() and learns the port from its first
// line of output; settings() then describes that server to a client. Results come back through
// files in the message folder: commands.log and, for each message, an .eml and a .json numbered
// from 1.
inline const char* smtpServerScript()
{
    // Python depends on the indentation, so the script keeps its own columns whatever the C++
    // around it does. Both files of a message are closed before the 250 reply, so a client that
    // has the reply can count on them. AUTH is noted before the credentials are compared, so
    // refused logins are listed too.
    return R"PY(
import asyncio, email, email.policy, json, os, ssl, sys

def parse(path):
    with open(path, 'rb') as f:
        raw = f.read()
    message = email.message_from_bytes(raw, policy=email.policy.default)
    result = {
        'subject': str(message['Subject']) if message['Subject'] is not None else None,
        'subjectHeaders': len(message.get_all('Subject') or []),
        'bcc': message.get_all('Bcc') is not None,
        'from': str(message['From']),
        'to': str(message['To']),
        'contentType': message.get_content_type(),
        'body': None,
        'attachments': [],
    }
    for part in message.walk():
        if part.is_multipart():
            continue
        if part.get_content_disposition() == 'attachment':
            import base64
            result['attachments'].append({'fileName': part.get_filename(), 'type': part.get_content_type(),
                                          'data': base64.b64encode(part.get_content()).decode()})
        elif part.get_content_type() == 'text/plain':
            result['body'] = part.get_content().replace('\r\n', '\n')
    print(json.dumps(result))

def serve(mode, folder, cert, key, user, password):
    from aiosmtpd.smtp import SMTP, AuthResult

    def note(word):
        with open(os.path.join(folder, 'commands.log'), 'a') as f:
            f.write(word + '\n')

    class Handler:
        count = 0
        async def handle_MAIL(self, server, session, envelope, address, options):
            note('MAIL')
            envelope.mail_from = address
            envelope.mail_options.extend(options)
            return '250 OK'
        async def handle_DATA(self, server, session, envelope):
            Handler.count += 1
            base = os.path.join(folder, 'message-%d' % Handler.count)
            with open(base + '.eml', 'wb') as f:
                f.write(envelope.content)
            with open(base + '.json', 'w') as f:
                json.dump({'from': envelope.mail_from, 'to': envelope.rcpt_tos}, f)
            return '250 Message accepted'

    def authenticator(server, session, envelope, mechanism, data):
        note('AUTH')
        return AuthResult(success=(data.login == user.encode() and data.password == password.encode()), handled=False)

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    handler = Handler()
    if mode == 'silent':
        factory = lambda: asyncio.Protocol()
    else:
        factory = lambda: SMTP(handler, hostname='localhost', loop=loop, authenticator=authenticator,
                               tls_context=context if mode == 'starttls' else None,
                               require_starttls=(mode == 'starttls'), auth_require_tls=(mode == 'starttls'))
    server = loop.run_until_complete(loop.create_server(factory, '127.0.0.1', 0,
                                                        ssl=context if mode == 'implicit' else None))
    print('PORT %d' % server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()

if sys.argv[1] == 'parse':
    parse(sys.argv[2])
else:
    serve(*sys.argv[1:7])
)PY";
}

// After one prepare(), start() may be called again and again, also with another mode. The error
// pointers must not be null, as failures write through them unchecked.
class SmtpTestServer
{
public:
    // The order has to match the modes array in start(), which is indexed by these values.
    enum class Mode
    {
        StartTls,
        ImplicitTls,
        Plain,
        // Accepts the connection but sends no greeting, so a client has to run into its own
        // timeout.
        Silent
    };

    // The name and password go both to the script and into settings(), which keeps the two sides
    // in step.
    static QString userName() { return QStringLiteral("tarn"); }
    static QString password() { return QStringLiteral("s3cret-Pass"); }

    SmtpTestServer() : m_folder(makeScratchDir(QStringLiteral("smtp"))) { }
    ~SmtpTestServer() { stop(); }

    // The script and a self-signed certificate for 127.0.0.1 in the server's folder.
    bool prepare(QString* error)
    {
        if (!writeFile(m_folder + QStringLiteral("/smtpserver.py"), smtpServerScript()))
        {
            *error = QStringLiteral("cannot write the server script");
            return false;
        }
        // TLS clients check an IP address against subjectAltName, so the common name alone would
        // not do. The certificate is its own issuer, which is why settings() hands it to the
        // client as an extra CA.
        const ProcessResult result = runProcess(
            QStringLiteral("openssl"),
            { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
              "-keyout", m_folder + "/key.pem", "-out", m_folder + "/cert.pem" },
            60000);
        if (result.exitCode != 0)
        {
            *error = QString::fromLocal8Bit(result.standardError);
            return false;
        }
        return true;
    }

    // Starts the server on a free port; messages go into a fresh folder.
    bool start(Mode mode, QString* error)
    {
        // A QProcess cannot be started while it is still running, so an earlier server ends first.
        stop();
        static const char* modes[] = { "starttls", "implicit", "plain", "silent" };
        // A new folder for each start keeps counts and commands of earlier runs out; the script's
        // numbering begins at 1 again as well.
        m_messages = makeScratchDir(QStringLiteral("smtp-messages"));
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        // The order is that of the script's serve(): mode, folder, certificate, key, user,
        // password.
        m_process.setArguments({ m_folder + "/smtpserver.py", QString::fromLatin1(modes[int(mode)]), m_messages, m_folder + "/cert.pem",
                                 m_folder + "/key.pem", userName(), password() });
        // Standard output has to carry the PORT line alone; warnings mixed into it would break the
        // check below.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        // Nobody reads the server's warnings while a client blocks the test's thread.
        m_process.setStandardErrorFile(m_messages + QStringLiteral("/server.log"));
        m_process.start();
        m_mode = mode;
        if (!m_process.waitForStarted(10000))
        {
            *error = m_process.errorString();
            return false;
        }
        QByteArray output;
        // The line may arrive in pieces, so output is gathered up to the first newline. The loop
        // also ends when nothing comes for 20 seconds or the process exits. The script prints the
        // line once its socket listens, so clients can connect as soon as start() returns true.
        while (!output.contains('\n') && m_process.waitForReadyRead(20000))
        {
            output += m_process.readAllStandardOutput();
        }
        if (!output.startsWith("PORT "))
        {
            *error = QString::fromLocal8Bit(output + readFile(m_messages + QStringLiteral("/server.log")));
            stop();
            return false;
        }
        // "PORT 40123" gives 40123: the five characters of the prefix are dropped and the newline
        // trimmed. Text that is no number gives 0, which counts as a failed start.
        m_port = output.mid(5).trimmed().toInt();
        return m_port > 0;
    }

    // Does nothing when no server runs. The message folder is kept, so saved messages can still be
    // read afterwards; the port number stays too, though nothing listens there any more.
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning)
        {
            // The script sits in run_forever() and has no command to quit. The wait lets the
            // process end before start() uses m_process again.
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    int port() const { return m_port; }
    QByteArray certificate() const { return readFile(m_folder + QStringLiteral("/cert.pem")); }

    // Client settings for this server: trusted certificate, short timeouts.
    pdf::PDFSmtpClient::Settings settings() const
    {
        pdf::PDFSmtpClient::Settings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = m_port;
        // 2 for implicit TLS, 0 for plain, 1 for StartTls and also for Silent.
        settings.security = m_mode == Mode::ImplicitTls ? 2 : (m_mode == Mode::Plain ? 0 : 1);
        settings.userName = m_mode == Mode::Plain ? QString() : userName();
        settings.password = password();
        settings.fromAddress = QStringLiteral("sender@example.org");
        settings.fromName = QStringLiteral("Test Sender");
        settings.extraCaCertificates = certificate();
        settings.connectTimeout = 5000;
        settings.readTimeout = 1500;
        settings.overallTimeout = 20000;
        return settings;
    }

    // The commands the server noted (AUTH, MAIL), in order.
    QStringList commands() const
    {
        // Each note ends in a newline, so the split leaves an empty last part, which is skipped.
        return QString::fromLatin1(readFile(m_messages + QStringLiteral("/commands.log"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Counts the .eml files alone, because each message has a .json beside it.
    int messageCount() const { return int(QDir(m_messages).entryList({ QStringLiteral("*.eml") }, QDir::Files).size()); }
    // index counts from 0, the file names from 1: index 0 reads message-1.eml.
    QByteArray rawMessage(int index) const { return readFile(m_messages + QStringLiteral("/message-%1.eml").arg(index + 1)); }

    // The envelope: "from" and the list "to".
    QJsonObject envelope(int index) const
    {
        return QJsonDocument::fromJson(readFile(m_messages + QStringLiteral("/message-%1.json").arg(index + 1))).object();
    }

    // The message as Python's e-mail package reads it: subject, subjectHeaders, bcc, from, to, body and
    // attachments (fileName, type, base64 data).
    QJsonObject parsedMessage(int index) const
    {
        // Starts the script anew in parse mode, so this works after stop() too. Output that is not
        // JSON gives an empty object.
        const ProcessResult result = runProcess(QStringLiteral("/usr/bin/python3"),
                                                { m_folder + "/smtpserver.py", "parse", m_messages + QStringLiteral("/message-%1.eml").arg(index + 1) });
        return QJsonDocument::fromJson(result.standardOutput).object();
    }

private:
    // Holds the script, key and certificate for all starts, while m_messages changes with each.
    QString m_folder;
    QString m_messages;
    QProcess m_process;
    Mode m_mode = Mode::StartTls;
    int m_port = 0;
};

}   // namespace tarntest
