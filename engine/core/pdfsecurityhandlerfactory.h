// SPDX-License-Identifier: AGPL-3.0-or-later
// Makes the security handler for encryption settings that the user chose, and
// rates how strong a password is.
#pragma once

#include "pdfcertificatestore.h"
#include "pdfsecurityhandler.h"

namespace pdf
{

class VANTORCORE_EXPORT PDFSecurityHandlerFactory
{
public:
    PDFSecurityHandlerFactory() = delete;

    enum Algorithm
    {
        None = 0,
        RC4 = 1,          // RC4 128-bit, revision 4
        AES_128 = 2,      // AES 128-bit, revision 4
        AES_256 = 3,      // AES 256-bit, revision 6
        Certificate = 4   // public-key encryption for certificate holders
    };

    enum EncryptContents
    {
        All = 0,
        AllExceptMetadata = 1,
        EmbeddedFiles = 2
    };

    struct SecuritySettings
    {
        Algorithm algorithm = None;
        EncryptContents encryptContents = All;
        QString userPassword;
        QString ownerPassword;
        uint32_t permissions = 0;
        QByteArray id;
        PDFCertificateEntry certificate;
    };

    // The new handler, authorised as owner; the no-encryption handler for None.
    // Throws PDFException when the handler cannot be made.
    static PDFSecurityHandlerPointer createSecurityHandler(const SecuritySettings& settings);

    // False with a message for the user when the settings cannot be used.
    static bool validate(const SecuritySettings& settings, QString* errorMessage);

    // Estimated strength of the password in bits, at most what the algorithm's
    // key can hold; 0 for an empty password.
    static int getPasswordEntropy(const QString& password, Algorithm algorithm);
    // The strength from which a password counts as very strong.
    static int getPasswordOptimalEntropy();
};

}   // namespace pdf
