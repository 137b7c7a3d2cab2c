// SPDX-License-Identifier: AGPL-3.0-or-later
// Sending one message with a file attached through an SMTP server (plain, STARTTLS or implicit TLS).
#pragma once

#include "pdfglobal.h"

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace pdf
{

class VANTORCORE_EXPORT PDFSmtpClient
{
    Q_DECLARE_TR_FUNCTIONS(pdf::PDFSmtpClient)

public:
    struct Settings
    {
        QString host;
        int port = 587;
        // 0 no encryption, 1 STARTTLS (required, never falls back), 2 implicit TLS.
        int security = 1;
        QString userName;
        QString password;
        QString fromAddress;
        QString fromName;
        // PEM certificates trusted besides the system's ones. The server's
        // certificate and host name are always verified.
        QByteArray extraCaCertificates;
        // Milliseconds; each wait of the exchange is bounded by readTimeout and
        // the whole transfer by overallTimeout.
        int connectTimeout = 30000;
        int readTimeout = 30000;
        int overallTimeout = 120000;
    };

    struct Message
    {
        QStringList recipients;
        QString subject;
        QString body;
        QByteArray attachmentData;
        QString attachmentFileName;
        QString attachmentMimeType = QStringLiteral("application/pdf");
    };

    // Blocking; for a worker thread. An authentication failure, or a user
    // name that would have to be sent unencrypted, puts "AUTH" into the error
    // text. Error texts never hold the password or the message.
    static PDFOperationResult send(const Settings& settings, const Message& message);

    // A bare address (local@domain) that may go into an envelope and a header.
    static bool isValidAddress(const QString& address);

    // The message as it goes after DATA, before dot-stuffing: CRLF lines,
    // encoded headers, a quoted-printable body and the base64 attachment.
    static QByteArray composeMessage(const Settings& settings, const Message& message);
};

}   // namespace pdf
