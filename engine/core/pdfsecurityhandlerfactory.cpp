// SPDX-License-Identifier: AGPL-3.0-or-later
// Security handlers for new encryption settings and the password strength estimate.
#include "pdfsecurityhandlerfactory.h"
#include "pdfcertificatemanager.h"
#include "pdfstandardsecurityhandler.h"

#include <QtCore/QCoreApplication>

#include <cmath>

namespace pdf
{

namespace
{

// Checks encryption settings, turns accepted ones into a security handler, and estimates password
// strength in bits. createSecurityHandler() runs validate() first and throws its message as a
// PDFException, so the code that picks a handler works on settings that have passed. Certificate
// settings lead to the public-key handler, the password algorithms to the standard handler, and
// None to the handler without encryption. The strength estimate stands apart from this path and
// shares just the key sizes, which cap its result. No state is kept between calls.
QString tr(const char* text)
{
    return QCoreApplication::translate("pdf::PDFSecurityHandlerFactory", text);
}

// Key length that caps the password estimate. None gives 0, which getPasswordEntropy() reads as
// "no cap", not as "no strength".
int keyBits(PDFSecurityHandlerFactory::Algorithm algorithm)
{
    switch (algorithm)
    {
        case PDFSecurityHandlerFactory::None:
            return 0;
        case PDFSecurityHandlerFactory::RC4:
        case PDFSecurityHandlerFactory::AES_128:
            return 128;
        case PDFSecurityHandlerFactory::AES_256:
        case PDFSecurityHandlerFactory::Certificate:
            return 256;
    }
    // Reached when the value matches no enumerator, for instance a number cast to the enum. It
    // then counts as having no cap.
    return 0;
}

}   // namespace

bool PDFSecurityHandlerFactory::validate(const SecuritySettings& settings, QString* errorMessage)
{
    // Returns false so that each refusal below is a single return statement. A null errorMessage
    // is allowed and drops the text; on success the caller's string stays untouched.
    auto fail = [errorMessage](QString message) {
        if (errorMessage)
            *errorMessage = std::move(message);
        return false;
    };

    switch (settings.algorithm)
    {
        case None:
            return true;
        case RC4:
        case AES_128:
        case AES_256:
            // Without an owner password anyone may open the document as its
            // owner, and the permissions would mean nothing.
            if (settings.ownerPassword.isEmpty())
                return fail(tr("Enter the owner password: without it anyone could change the document and its permissions."));
            if (settings.algorithm != AES_256)
            {
                // Joining the two passwords lets one loop check both. The test is on UTF-16 units:
                // "é" (0xE9) passes, "€" (0x20AC) is refused. An empty user password is accepted.
                const QString bothPasswords = settings.userPassword + settings.ownerPassword;
                for (const QChar character : bothPasswords)
                {
                    if (character.unicode() > 0xFF)
                        return fail(tr("Passwords of the 128-bit algorithms may contain only Latin-1 characters. Choose AES 256-bit for other characters."));
                }
            }
            // The enum runs from 0 to 2, so this stops numbers cast from elsewhere, such as 3,
            // before createSecurityHandler() compares them with single enumerators.
            if (settings.encryptContents < All || settings.encryptContents > EmbeddedFiles)
                return fail(tr("Choose which contents of the document are to be encrypted."));
            return true;
        // Neither password is looked at here, so leftover text in those fields cannot block
        // certificate encryption.
        case Certificate:
            if (!settings.certificate.info.isValid())
                return fail(tr("Choose the certificate to encrypt the document for. Certificates with private keys are PKCS#12 files in the folder '%1'.")
                                .arg(PDFCertificateManager::getCertificateDirectory()));
            if (settings.encryptContents < All || settings.encryptContents > EmbeddedFiles)
                return fail(tr("Choose which contents of the document are to be encrypted."));
            return true;
    }
    return fail(tr("Choose an encryption algorithm."));
}

PDFSecurityHandlerPointer PDFSecurityHandlerFactory::createSecurityHandler(const SecuritySettings& settings)
{
    QString message;
    if (!validate(settings, &message))
        throw PDFException(message);

    // Only the bits that the permission table defines come from the settings.
    const uint32_t permissionMask = 0x0F3C;
    // The switch has no default, so the variable starts with a defined value; each path that
    // reaches the last return has set it again.
    PDFStandardSecurityHandler::Algorithm algorithm = PDFStandardSecurityHandler::Algorithm::AES_256;
    switch (settings.algorithm)
    {
        case None:
            return PDFSecurityHandler::createNoneSecurityHandler();
        case RC4:
            algorithm = PDFStandardSecurityHandler::Algorithm::RC4_128;
            break;
        case AES_128:
            algorithm = PDFStandardSecurityHandler::Algorithm::AES_128;
            break;
        case AES_256:
            algorithm = PDFStandardSecurityHandler::Algorithm::AES_256;
            break;
        case Certificate:
            // The open password means nothing here: the certificate's key opens the document.
            return PDFPublicKeySecurityHandler::create({ settings.certificate.info.getCertificateData() }, settings.permissions & permissionMask,
                                                       settings.encryptContents != AllExceptMetadata, settings.encryptContents == EmbeddedFiles);
    }

    // The two comparisons turn the three choices into flag pairs: All gives true and false,
    // AllExceptMetadata false and false, EmbeddedFiles true and true. The certificate case uses
    // the same pairs, so change both together.
    return PDFStandardSecurityHandler::create(settings.userPassword, settings.ownerPassword, settings.permissions & permissionMask, algorithm,
                                              settings.encryptContents != AllExceptMetadata, settings.id, settings.encryptContents == EmbeddedFiles);
}

int PDFSecurityHandlerFactory::getPasswordOptimalEntropy()
{
    // Equals the cap of the 128-bit algorithms, so their passwords can just reach it, while those
    // of the 256-bit ones can exceed it.
    return 128;
}

int PDFSecurityHandlerFactory::getPasswordEntropy(const QString& password, Algorithm algorithm)
{
    if (password.isEmpty())
        return 0;

    // The character classes used give the size of the alphabet a guesser must try.
    bool lower = false;
    bool upper = false;
    bool digit = false;
    bool other = false;
    bool wide = false;
    for (const QChar character : password)
    {
        if (character.unicode() > 0x7F)
            wide = true;
        else if (character.isLower())
            lower = true;
        else if (character.isUpper())
            upper = true;
        else if (character.isDigit())
            digit = true;
        else
            other = true;
    }
    // Each class counts once, however many characters use it. "Ab1!" gives 26 + 26 + 10 + 33 = 95,
    // about 6.57 bits per character.
    const int alphabet = (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) + (other ? 33 : 0) + (wide ? 100 : 0);
    const double bitsPerCharacter = std::log2(double(std::max(alphabet, 2)));

    // A character that repeats the previous one or continues a sequence
    // ("aaa", "abc", "321") adds almost nothing.
    double bits = bitsPerCharacter;
    for (qsizetype i = 1; i < password.size(); ++i)
    {
        // Compares neighbouring code units, so a step of -1, 0 or 1 counts as predictable. In
        // "Password1" just the second "s" does: eight characters at 5.95 bits plus 1 make 48.6,
        // returned as 48.
        const int step = int(password[i].unicode()) - int(password[i - 1].unicode());
        const bool predictable = step >= -1 && step <= 1;
        bits += predictable ? 1.0 : bitsPerCharacter;
    }
    return std::min(int(bits), keyBits(algorithm) > 0 ? keyBits(algorithm) : int(bits));
}

}   // namespace pdf
