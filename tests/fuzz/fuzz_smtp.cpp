// SPDX-License-Identifier: AGPL-3.0-or-later
// Fuzzing the SMTP client over any server replies: a server thread in this process, on the loopback address,
// answers with the fuzz bytes. The exchange ends with success or an error text, never a crash or a hang, and no
// error text shows the password or the message.
//   tests/fuzz/make-corpus.sh seeds smtp
//   fuzz_smtp corpus seeds/smtp -max_total_time=600 -timeout=10
#include "fuzzcommon.h"

#include "pdfsmtpclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace pdf;
using fuzz::check;

namespace
{

const QString PASSWORD = QStringLiteral("Pa55-only-in-the-exchange");
const QString BODY = QStringLiteral("Body-never-in-an-error");

// One connection: the replies are written at once, the sending side is shut,
// and whatever the client sends is read until it closes.
class ReplyServer
{
public:
    ReplyServer()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        check(m_listener >= 0 && bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
              listen(m_listener, 1) == 0);
        socklen_t length = sizeof(address);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~ReplyServer() { close(m_listener); }

    int port() const { return m_port; }

    std::thread serve(QByteArray replies)
    {
        return std::thread([this, replies = std::move(replies)] {
            const int connection = accept(m_listener, nullptr, nullptr);
            if (connection < 0)
            {
                return;
            }
            (void)!write(connection, replies.constData(), size_t(replies.size()));
            shutdown(connection, SHUT_WR);
            char buffer[4096];
            while (read(connection, buffer, sizeof(buffer)) > 0)
            {
            }
            close(connection);
        });
    }

private:
    int m_listener = -1;
    int m_port = 0;
};

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
    {
        return 0;
    }
    static ReplyServer server;

    PDFSmtpClient::Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = server.port();
    // Plain or STARTTLS (implicit TLS would only reach the TLS library).
    settings.security = data[0] % 2;
    if (data[0] & 2)
    {
        settings.userName = QStringLiteral("fuzz@example.org");
        settings.password = PASSWORD;
    }
    settings.fromAddress = QStringLiteral("fuzz@example.org");
    settings.connectTimeout = 1000;
    settings.readTimeout = 500;
    settings.overallTimeout = 3000;

    PDFSmtpClient::Message message;
    message.recipients = { QStringLiteral("one@example.org"), QStringLiteral("two@example.net") };
    message.subject = QStringLiteral("Fuzz");
    message.body = BODY;
    message.attachmentData = QByteArray(64, 'x');
    message.attachmentFileName = QStringLiteral("fuzz.pdf");

    std::thread serving = server.serve(fuzz::bytesOf(data + 1, size - 1));
    const PDFOperationResult result = PDFSmtpClient::send(settings, message);
    serving.join();
    if (!result)
    {
        check(!result.getErrorMessage().isEmpty());
        check(!result.getErrorMessage().contains(PASSWORD));
        check(!result.getErrorMessage().contains(BODY));
    }
    return 0;
}
