// SPDX-License-Identifier: AGPL-3.0-or-later
// The SMTP exchange over QSslSocket and the MIME writer of the message.
#include "pdfsmtpclient.h"

#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QRegularExpression>
#include <QtCore/QSysInfo>
#include <QtCore/QUuid>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslSocket>

#include <algorithm>

namespace pdf
{

namespace
{

// Header values come from documents and users: control characters (CR and LF
// above all) would start new header lines, so each run of them becomes a blank.
QString cleanHeaderText(const QString& text)
{
    QString result;
    result.reserve(text.size());
    // A run of control characters is only remembered here and written as one blank before the next
    // kept character, so "a\r\n\tb" gives "a b" and a run at the start or end leaves nothing
    // behind.
    bool blank = false;
    for (QChar c : text)
    {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
        {
            blank = true;
            continue;
        }
        if (blank && !result.isEmpty())
        {
            result += QLatin1Char(' ');
        }
        blank = false;
        result += c;
    }
    return result.trimmed();
}

// Empty text counts as printable, so an empty subject takes the plain path in headerText instead
// of becoming an encoded word.
bool isPrintableAscii(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

// RFC 2047 encoded words, at most 39 bytes of UTF-8 each so that a word and
// the header name fit on one line; a character is never split between words.
QByteArray encodedWords(const QString& text)
{
    // 39 is a multiple of 3, so a full chunk encodes to 52 base64 characters without padding; with
    // the 12 characters around it a word is 64 long.
    QByteArray result;
    QByteArray chunk;
    auto flush = [&]() {
        if (!result.isEmpty())
        {
            // A line break followed by a blank continues the header, and readers drop that white
            // space between two encoded words, so the text joins again without a gap.
            result += "\r\n ";
        }
        result += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size();)
    {
        // Both halves of a surrogate pair are converted together; converted one by one, each would
        // become a replacement character.
        const qsizetype length = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QByteArray piece = text.mid(i, length).toUtf8();
        if (!chunk.isEmpty() && chunk.size() + piece.size() > 39)
        {
            flush();
        }
        chunk += piece;
        i += length;
    }
    // Empty text still yields one encoded word with no content, so the result is never empty.
    if (!chunk.isEmpty() || result.isEmpty())
    {
        flush();
    }
    return result;
}

// Unstructured header text (the subject): as it is when short printable
// ASCII, else encoded words.
QByteArray headerText(const QString& text)
{
    const QString clean = cleanHeaderText(text);
    // 66 characters after "Subject: " make a line of 75. Text that contains "=?" is encoded even
    // when it is short, because a reader could take it for an encoded word and decode it.
    if (isPrintableAscii(clean) && clean.size() <= 66 && !clean.contains(QLatin1String("=?")))
    {
        return clean.toLatin1();
    }
    return encodedWords(clean);
}

// Characters outside Latin-1 would be lost in the conversion, so callers test the text with
// isPrintableAscii first. The text a"b becomes "a\"b", outer quotes included.
QByteArray quotedString(const QString& text)
{
    QByteArray result = "\"";
    for (char c : text.toLatin1())
    {
        if (c == '"' || c == '\\')
        {
            result += '\\';
        }
        result += c;
    }
    return result + "\"";
}

// A display name and address for From.
QByteArray mailbox(const QString& name, const QString& address)
{
    const QString clean = cleanHeaderText(name);
    if (clean.isEmpty())
    {
        return address.toLatin1();
    }
    const QByteArray displayName = isPrintableAscii(clean) && clean.size() <= 60 ? quotedString(clean) : encodedWords(clean);
    // Counts the last line of the name plus one: without a line break lastIndexOf gives -1, which
    // adds the same one. A quoted name of 12 characters counts 13, so an address of 53 stays on
    // the line and one of 54 moves to the next.
    const qsizetype lastLine = displayName.size() - displayName.lastIndexOf('\n');
    return displayName + (lastLine + address.size() > 66 ? "\r\n <" : " <") + address.toLatin1() + ">";
}

// RFC 2231 file name parameter, in continuations of at most 60 characters.
QByteArray fileNameParameter(const QString& fileName)
{
    // The characters %, ' and * are left out because they have a meaning in the syntax of the
    // parameter itself; they are written as %XX.
    static const QByteArray attributeCharacters = "!#$&+-.^_`|~";
    QList<QByteArray> pieces;
    QByteArray piece;
    for (char c : fileName.toUtf8())
    {
        // Unsigned, since a plain char may be negative for bytes from 0x80 up and would then give
        // a wrong hexadecimal number. A UTF-8 "é" becomes %C3%A9.
        const uchar u = uchar(c);
        QByteArray encoded;
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || attributeCharacters.contains(c))
        {
            encoded = QByteArray(1, c);
        }
        else
        {
            encoded = '%' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        }
        // A %XX triple stays within one continuation.
        if (piece.size() + encoded.size() > 60)
        {
            pieces << piece;
            piece.clear();
        }
        piece += encoded;
    }
    // The last piece is added even when empty, so the list has at least one entry and front()
    // below is valid.
    pieces << piece;
    if (pieces.size() == 1)
    {
        return " filename*=UTF-8''" + pieces.front();
    }
    QByteArray result;
    for (int i = 0; i < pieces.size(); ++i)
    {
        // The charset stands in the first continuation alone, and the numbers tell the reader the
        // order. A name of 70 letters gives filename*0* with 60 of them and filename*1* with the
        // other 10. The caller has already written the semicolon before the first one.
        result += (i ? ";\r\n filename*" : "\r\n filename*") + QByteArray::number(i) + "*=" + (i ? "" : "UTF-8''") + pieces[i];
    }
    return result;
}

// Quoted-printable text of lines ending with CRLF, at most 76 characters per
// line. A leading dot is encoded too, for servers that mishandle it.
QByteArray quotedPrintable(const QString& text)
{
    QString normalized = text;
    // CRLF is reduced before a lone CR; in the opposite order each CRLF would turn into two line
    // breaks.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QByteArray result;
    // Splitting gives a last, empty line after a final line break, so "a\n" is written as "a" and
    // an empty line, and an empty text as a single CRLF.
    for (const QByteArray& line : normalized.toUtf8().split('\n'))
    {
        QByteArray encodedLine;
        int column = 0;
        for (qsizetype i = 0; i < line.size(); ++i)
        {
            const uchar u = uchar(line.at(i));
            const bool last = i + 1 == line.size();
            QByteArray encoded;
            // A blank or tab at the end of a line is encoded, as mail servers may strip trailing
            // white space; inside a line it stays readable.
            if ((u >= 33 && u <= 126 && u != '=' && !(u == '.' && column == 0)) || ((u == ' ' || u == '\t') && !last))
            {
                encoded = QByteArray(1, char(u));
            }
            else
            {
                encoded = '=' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
            }
            if (column + encoded.size() > 75)
            {
                encodedLine += "=\r\n";
                column = 0;
                // The dot was judged at its old column, above zero; the soft break has just moved
                // it to the start of a line, where it must be encoded.
                if (encoded == ".")
                {
                    encoded = "=2E";
                }
            }
            encodedLine += encoded;
            column += int(encoded.size());
        }
        result += encodedLine + "\r\n";
    }
    return result;
}

QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray result;
    // Room for the text plus two bytes per line: 100 bytes encode to 136 characters, which fill
    // lines of 76 and 60, and the reserve is 136 + 2 + 2 = 140. Empty data gives an empty result.
    result.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += 76)
    {
        result += QByteArrayView(encoded).sliced(i, std::min<qsizetype>(76, encoded.size() - i));
        result += "\r\n";
    }
    return result;
}

// The name becomes part of the EHLO command, so a host name with blanks, underscores or non-ASCII
// letters is replaced by "localhost".
QByteArray heloName()
{
    const QString name = QSysInfo::machineHostName();
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
    return valid.match(name).hasMatch() ? name.toLatin1() : QByteArray("localhost");
}

// Clears secret bytes before their buffer goes back to the allocator.
void wipe(QByteArray& bytes)
{
    // Filling a buffer shared with another QByteArray would detach it first and leave the other
    // copy as it was, so the caller must hold the only reference.
    bytes.fill('\0');
    bytes.clear();
}

// One session sends one message over one connection. Each step returns true or the error text for
// the user, and the first failure ends the exchange. The steps depend on the state of the socket,
// so they must run in the order that run gives them, and m_deadline limits all their waits
// together.
class SmtpSession
{
public:
    // The clock starts at construction. A timeout of zero or less becomes one millisecond, because
    // -1 would mean a deadline that never expires.
    explicit SmtpSession(const PDFSmtpClient::Settings& settings) : m_settings(settings), m_deadline(std::max(settings.overallTimeout, 1)) { }

    PDFOperationResult run(const PDFSmtpClient::Message& message, const QByteArray& content);

private:
    struct Reply
    {
        // Zero means that no line has been read yet; readReply relies on it to accept any code on
        // the first line.
        int code = 0;
        QList<QByteArray> lines;   // without the code and separator

        // For error messages: the lines are joined with blanks and cut to 300 characters, so a
        // long answer can't flood the message.
        QString text() const { return QString::number(code) + QLatin1Char(' ') + QString::fromUtf8(lines.join(' ')).left(300); }
    };

    int waitTime(int limit) const
    {
        // The smaller of the step's own limit and the time left overall: with a limit of 30000 and
        // 12000 left the wait is 12000. It is never negative, since the socket takes -1 as waiting
        // without a limit.
        return int(std::clamp<qint64>(m_deadline.remainingTime(), 0, std::max(limit, 1)));
    }

    PDFOperationResult connectToServer();
    PDFOperationResult readReply(Reply& reply);
    PDFOperationResult writeAll(const QByteArray& data);
    PDFOperationResult command(const QByteArray& line, Reply& reply);
    PDFOperationResult expect(const QByteArray& line, std::initializer_list<int> codes, const QString& what, Reply& reply);
    PDFOperationResult startTls();
    PDFOperationResult authenticate(const QList<QByteArray>& extensions);
    PDFOperationResult socketFailure() const;

    // A reference, so the settings must outlive the session.
    const PDFSmtpClient::Settings& m_settings;
    QDeadlineTimer m_deadline;
    // Closed by its destructor when a step fails and run returns early.
    QSslSocket m_socket;
};

PDFOperationResult SmtpSession::socketFailure() const
{
    // The order matters: a timeout is reported first, then certificate problems with their full
    // list, and the socket's general error text is the fallback.
    if (m_deadline.hasExpired() || m_socket.error() == QAbstractSocket::SocketTimeoutError)
    {
        return PDFSmtpClient::tr("The mail server %1 did not answer in time.").arg(m_settings.host);
    }
    if (!m_socket.sslHandshakeErrors().isEmpty())
    {
        QStringList errors;
        for (const QSslError& error : m_socket.sslHandshakeErrors())
        {
            errors << error.errorString();
        }
        return PDFSmtpClient::tr("The certificate of the mail server %1 could not be verified: %2").arg(m_settings.host, errors.join(QLatin1String("; ")));
    }
    return PDFSmtpClient::tr("The connection to the mail server %1 failed: %2").arg(m_settings.host, m_socket.errorString());
}

PDFOperationResult SmtpSession::connectToServer()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // An unverifiable certificate makes the handshake fail, and waitForEncrypted then returns
    // false. The configuration has to be set before connecting, because the later STARTTLS
    // handshake uses it as well.
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    if (!m_settings.extraCaCertificates.isEmpty())
    {
        // These certificates are added to the default authorities and do not replace them.
        configuration.addCaCertificates(QSslCertificate::fromData(m_settings.extraCaCertificates, QSsl::Pem));
    }
    m_socket.setSslConfiguration(configuration);
    m_socket.setPeerVerifyName(m_settings.host);

    // Security 2 encrypts from the first byte. 0 and 1 both start in plain text; for 1, run
    // switches to TLS after the first EHLO.
    if (m_settings.security == 2)
    {
        m_socket.connectToHostEncrypted(m_settings.host, quint16(m_settings.port));
        if (!m_socket.waitForEncrypted(waitTime(m_settings.connectTimeout)))
        {
            return socketFailure();
        }
    }
    else
    {
        m_socket.connectToHost(m_settings.host, quint16(m_settings.port));
        if (!m_socket.waitForConnected(waitTime(m_settings.connectTimeout)))
        {
            return socketFailure();
        }
    }
    return true;
}

PDFOperationResult SmtpSession::readReply(Reply& reply)
{
    reply = Reply();
    while (true)
    {
        while (!m_socket.canReadLine())
        {
            // Reached while no complete line is buffered, so it stops a server that sends data
            // without ever ending a line.
            if (m_socket.bytesAvailable() > 64 * 1024)
            {
                return PDFSmtpClient::tr("The mail server %1 sent an invalid answer.").arg(m_settings.host);
            }
            if (m_deadline.hasExpired() || !m_socket.waitForReadyRead(waitTime(m_settings.readTimeout)))
            {
                return socketFailure();
            }
        }
        const QByteArray line = m_socket.readLine().trimmed();
        bool ok = false;
        const int code = line.left(3).toInt(&ok);
        // All lines of one reply must carry the same code; a different one means the exchange is
        // out of step.
        if (!ok || line.size() < 3 || (reply.code && code != reply.code))
        {
            return PDFSmtpClient::tr("The mail server %1 sent an invalid answer.").arg(m_settings.host);
        }
        reply.code = code;
        reply.lines << line.mid(4);
        // A dash after the code announces another line: "250-SIZE" continues, "250 HELP" ends the
        // reply. Trimming can leave just "250", which also counts as the last line.
        if (line.size() < 4 || line.at(3) != '-')
        {
            return true;
        }
    }
}

PDFOperationResult SmtpSession::writeAll(const QByteArray& data)
{
    if (m_socket.write(data) != data.size())
    {
        return socketFailure();
    }
    // write() only queues the data. Over TLS it passes through a second, encrypted buffer, and
    // both must be empty before the data has left. Each wait gets the read timeout afresh, so a
    // large attachment may take longer than that in total, up to the overall deadline.
    while (m_socket.bytesToWrite() > 0 || m_socket.encryptedBytesToWrite() > 0)
    {
        if (m_deadline.hasExpired() || !m_socket.waitForBytesWritten(waitTime(m_settings.readTimeout)))
        {
            return socketFailure();
        }
    }
    return true;
}

// Success means that a well-formed reply arrived, whatever its code; the caller judges the code.
// Use expect where a fixed set of codes is acceptable.
PDFOperationResult SmtpSession::command(const QByteArray& line, Reply& reply)
{
    if (PDFOperationResult result = writeAll(line + "\r\n"); !result)
    {
        return result;
    }
    return readReply(reply);
}

// The reply is filled in on a refusal too, and its text becomes part of the error.
PDFOperationResult SmtpSession::expect(const QByteArray& line, std::initializer_list<int> codes, const QString& what, Reply& reply)
{
    if (PDFOperationResult result = command(line, reply); !result)
    {
        return result;
    }
    if (std::find(codes.begin(), codes.end(), reply.code) == codes.end())
    {
        return PDFSmtpClient::tr("The mail server refused %1: %2").arg(what, reply.text());
    }
    return true;
}

PDFOperationResult SmtpSession::startTls()
{
    Reply reply;
    if (PDFOperationResult result = expect("STARTTLS", { 220 }, PDFSmtpClient::tr("to encrypt the connection"), reply); !result)
    {
        return result;
    }
    // Anything the server sent before the handshake was not protected by it.
    if (m_socket.bytesAvailable() > 0)
    {
        return PDFSmtpClient::tr("The mail server %1 sent an invalid answer.").arg(m_settings.host);
    }
    m_socket.startClientEncryption();
    if (!m_socket.waitForEncrypted(waitTime(m_settings.readTimeout)))
    {
        return socketFailure();
    }
    return true;
}

PDFOperationResult SmtpSession::authenticate(const QList<QByteArray>& extensions)
{
    // Tested before the password is copied. With security 0 and a user name set, the exchange
    // therefore ends here.
    if (!m_socket.isEncrypted())
    {
        return PDFSmtpClient::tr("AUTH was not tried: the connection to the mail server is not encrypted, so the password would be readable on the network.");
    }
    QList<QByteArray> mechanisms;
    for (const QByteArray& extension : extensions)
    {
        const QByteArray upper = extension.toUpper();
        // Some servers write "AUTH=" instead of "AUTH "; both are five characters, so "AUTH=PLAIN
        // LOGIN" gives PLAIN and LOGIN.
        if (upper.startsWith("AUTH ") || upper.startsWith("AUTH="))
        {
            mechanisms << upper.mid(5).simplified().split(' ');
        }
    }

    const QByteArray user = m_settings.userName.toUtf8();
    QByteArray password = m_settings.password.toUtf8();
    Reply reply;
    PDFOperationResult result = true;
    auto refused = [&reply]() {
        return PDFSmtpClient::tr("AUTH failed: the mail server did not accept the user name or the password (%1).").arg(reply.code);
    };
    if (mechanisms.contains("PLAIN"))
    {
        // The first NUL follows an empty authorization identity, so the server uses the user name
        // for both roles. User "joe" with password "pw" makes 7 bytes before base64.
        QByteArray credentials = ('\0' + user + '\0' + password).toBase64();
        result = command("AUTH PLAIN " + credentials, reply);
        wipe(credentials);
    }
    else if (mechanisms.contains("LOGIN"))
    {
        result = command("AUTH LOGIN", reply);
        // LOGIN asks twice with 334, for the name and then for the password. Any other code skips
        // the remaining steps, so the password is not sent, and the check for 235 at the end
        // reports the refusal.
        if (result && reply.code == 334)
        {
            result = command(user.toBase64(), reply);
        }
        if (result && reply.code == 334)
        {
            QByteArray encoded = password.toBase64();
            result = command(encoded, reply);
            wipe(encoded);
        }
    }
    else
    {
        wipe(password);
        return PDFSmtpClient::tr("AUTH is not possible: the mail server offers neither PLAIN nor LOGIN.");
    }
    wipe(password);
    if (!result)
    {
        return result;
    }
    return reply.code == 235 ? PDFOperationResult(true) : PDFOperationResult(refused());
}

PDFOperationResult SmtpSession::run(const PDFSmtpClient::Message& message, const QByteArray& content)
{
    if (PDFOperationResult result = connectToServer(); !result)
    {
        return result;
    }
    Reply reply;
    // The server speaks first; its greeting must be read before EHLO, or each later reply would be
    // matched to the wrong command.
    if (PDFOperationResult result = readReply(reply); !result)
    {
        return result;
    }
    if (reply.code != 220)
    {
        return PDFSmtpClient::tr("The mail server refused the connection: %1").arg(reply.text());
    }
    const QByteArray ehlo = "EHLO " + heloName();
    if (PDFOperationResult result = expect(ehlo, { 250 }, PDFSmtpClient::tr("the greeting"), reply); !result)
    {
        return result;
    }
    if (m_settings.security == 1)
    {
        // The whole line must match, without regard to case, so a greeting line that merely
        // contains the word does not count.
        const bool offered = std::any_of(reply.lines.cbegin(), reply.lines.cend(),
                                         [](const QByteArray& line) { return line.trimmed().toUpper() == "STARTTLS"; });
        if (!offered)
        {
            // Nothing more goes over the unencrypted connection.
            m_socket.abort();
            return PDFSmtpClient::tr("The mail server %1 does not offer STARTTLS, so the connection cannot be encrypted. Nothing was sent.")
                .arg(m_settings.host);
        }
        if (PDFOperationResult result = startTls(); !result)
        {
            return result;
        }
        // TLS starts the session anew, so EHLO is repeated. This also replaces the extension list
        // received in plain text, and authenticate sees the one that came encrypted.
        if (PDFOperationResult result = expect(ehlo, { 250 }, PDFSmtpClient::tr("the greeting"), reply); !result)
        {
            return result;
        }
    }
    // An empty user name means that the server needs no login.
    if (!m_settings.userName.isEmpty())
    {
        if (PDFOperationResult result = authenticate(reply.lines); !result)
        {
            m_socket.abort();
            return result;
        }
    }

    // send has checked the addresses: they are ASCII without angle brackets or line breaks, so
    // they convert without loss and cannot end the command early.
    if (PDFOperationResult result =
            expect("MAIL FROM:<" + m_settings.fromAddress.toLatin1() + ">", { 250 }, PDFSmtpClient::tr("the sender %1").arg(m_settings.fromAddress), reply);
        !result)
    {
        return result;
    }
    // One refused recipient ends the exchange before DATA, so nobody receives the message. 251
    // also accepts: the server will forward it.
    for (const QString& recipient : message.recipients)
    {
        if (PDFOperationResult result = expect("RCPT TO:<" + recipient.toLatin1() + ">", { 250, 251 }, PDFSmtpClient::tr("the recipient %1").arg(recipient), reply);
            !result)
        {
            return result;
        }
    }
    if (PDFOperationResult result = expect("DATA", { 354 }, PDFSmtpClient::tr("the message"), reply); !result)
    {
        return result;
    }

    // Dot-stuffing: a line that starts with a dot gets a second one.
    QByteArray data = content;
    // Without this a line holding a single dot would end the message early. The server removes the
    // extra dot again: ".sig" travels as "..sig".
    data.replace("\r\n.", "\r\n..");
    if (data.startsWith('.'))
    {
        data.prepend('.');
    }
    // The closing dot must stand on a line of its own, so the data has to end with CRLF.
    if (!data.endsWith("\r\n"))
    {
        data += "\r\n";
    }
    // The server does not answer until the closing dot, so this writes without reading a reply.
    if (PDFOperationResult result = writeAll(data); !result)
    {
        return result;
    }
    // This 250 is the moment the server takes over the message; a failure before it is reported as
    // not sent.
    if (PDFOperationResult result = expect(".", { 250 }, PDFSmtpClient::tr("the message"), reply); !result)
    {
        return result;
    }

    // The message is accepted; how the server answers QUIT does not matter.
    if (writeAll("QUIT\r\n"))
    {
        // Gives the server up to two seconds to answer; the answer is not read, and a failure here
        // does not change the result.
        m_socket.waitForReadyRead(waitTime(2000));
    }
    m_socket.disconnectFromHost();
    return true;
}

}   // namespace

bool PDFSmtpClient::isValidAddress(const QString& address)
{
    // Exactly one @ lets the code below split the address at the first one found.
    if (address.isEmpty() || address.size() > 254 || address.count(QLatin1Char('@')) != 1)
    {
        return false;
    }
    // Only ASCII without blanks, controls or the characters that separate or
    // enclose addresses in headers and commands.
    static const QString refused = QStringLiteral(",;<>()[]\\\":");
    for (QChar c : address)
    {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || refused.contains(c))
        {
            return false;
        }
    }
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    const QString local = address.left(at);
    const QString domain = address.mid(at + 1);
    // Dots may only separate non-empty parts, on both sides of the @. A domain without any dot
    // passes, which admits host names of a local network.
    return !local.isEmpty() && local.size() <= 64 && !local.startsWith(QLatin1Char('.')) && !local.endsWith(QLatin1Char('.')) &&
           !domain.isEmpty() && !domain.startsWith(QLatin1Char('.')) && !domain.endsWith(QLatin1Char('.')) &&
           !domain.contains(QLatin1String("..")) && !local.contains(QLatin1String(".."));
}

// Expects addresses that send has already checked, as they go into the headers unchanged. The
// other texts are cleaned or encoded here.
QByteArray PDFSmtpClient::composeMessage(const Settings& settings, const Message& message)
{
    // "=_" cannot occur in either part: quoted-printable writes "=" only before two hexadecimal
    // digits or a line break, and base64 has no underscore. The boundary thus never matches a line
    // of the content.
    const QByteArray boundary = "=_tarn_" + QUuid::createUuid().toByteArray(QUuid::Id128);
    const QString domain = settings.fromAddress.mid(settings.fromAddress.indexOf(QLatin1Char('@')) + 1);
    QString fileName = cleanHeaderText(message.attachmentFileName);
    if (fileName.isEmpty())
    {
        fileName = QStringLiteral("attachment");
    }
    QByteArray mimeType = cleanHeaderText(message.attachmentMimeType).toLatin1();
    static const QRegularExpression validType(QStringLiteral("^[A-Za-z0-9!#$&^_.+-]+/[A-Za-z0-9!#$&^_.+-]+$"));
    // The type is written into a header unquoted, so anything not of the form type/subtype, an
    // empty one included, falls back to plain binary data.
    if (!validType.match(QString::fromLatin1(mimeType)).hasMatch())
    {
        mimeType = "application/octet-stream";
    }
    QList<QByteArray> recipients;
    for (const QString& recipient : message.recipients)
    {
        recipients << recipient.toLatin1();
    }

    QByteArray result;
    result += "From: " + mailbox(settings.fromName, settings.fromAddress) + "\r\n";
    // One recipient per line; the blank after the break makes the next line a continuation of the
    // header.
    result += "To: " + recipients.join(",\r\n ") + "\r\n";
    result += "Subject: " + headerText(message.subject) + "\r\n";
    result += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    result += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@" + domain.toLatin1() + ">\r\n";
    result += "MIME-Version: 1.0\r\n";
    result += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n";
    result += "\r\n";
    result += "--" + boundary + "\r\n";
    result += "Content-Type: text/plain; charset=UTF-8\r\n";
    result += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    result += quotedPrintable(message.body);
    result += "--" + boundary + "\r\n";
    // The literal already supplies the outer quotes, so those of quotedString are cut off while
    // its escapes remain.
    result += "Content-Type: " + mimeType + ";\r\n name=\"" + (isPrintableAscii(fileName) && fileName.size() <= 60 ? quotedString(fileName).mid(1).chopped(1) : encodedWords(fileName)) + "\"\r\n";
    result += "Content-Transfer-Encoding: base64\r\n";
    result += "Content-Disposition: attachment;" + fileNameParameter(fileName) + "\r\n\r\n";
    result += base64Lines(message.attachmentData);
    // The two dashes at the end mark the last boundary.
    result += "--" + boundary + "--\r\n";
    return result;
}

// Everything is checked before a connection is opened, so a wrong setting or address costs no
// network traffic.
PDFOperationResult PDFSmtpClient::send(const Settings& settings, const Message& message)
{
    if (settings.host.trimmed().isEmpty())
    {
        return tr("No mail server is set.");
    }
    // The range matters because the port is later cast to 16 bits, where 65537 would silently
    // become 1.
    if (settings.port < 1 || settings.port > 65535 || settings.security < 0 || settings.security > 2)
    {
        return tr("The port or the security of the mail server is invalid.");
    }
    if (!isValidAddress(settings.fromAddress))
    {
        return tr("'%1' is not a valid sender address.").arg(cleanHeaderText(settings.fromAddress));
    }
    if (message.recipients.isEmpty())
    {
        return tr("The message has no recipient.");
    }
    for (const QString& recipient : message.recipients)
    {
        if (!isValidAddress(recipient))
        {
            return tr("'%1' is not a valid e-mail address.").arg(cleanHeaderText(recipient));
        }
    }

    // The overall timeout starts here. The message is composed in full before run connects, so the
    // server is not kept waiting for it.
    SmtpSession session(settings);
    return session.run(message, composeMessage(settings, message));
}

}   // namespace pdf
