// SPDX-License-Identifier: AGPL-3.0-or-later
// The security handlers that encrypt through crypt filters: the password-based
// ("Standard") one and the one for certificate holders (public key).
#pragma once

#include "pdfcertificatestore.h"
#include "pdfsecurityhandler.h"

namespace pdf
{

// The common part of the handlers that encrypt with one file key through
// crypt filters: the RC4 and AES ciphers of strings, streams and embedded files.
class VANTORCORE_EXPORT PDFCryptFilterSecurityHandler : public PDFSecurityHandler
{
public:
    // How strings or streams are encrypted (one crypt filter).
    enum class CryptFilterMethod
    {
        Identity,   // data left alone
        RC4,        // RC4 with an object key
        AESV2,      // AES-128-CBC with an object key
        AESV3       // AES-256-CBC with the file key
    };

    uint32_t getPermissions() const override { return m_permissions; }
    bool isMetadataEncrypted() const override { return m_encryptMetadata; }

    QByteArray encryptString(const QByteArray& data, PDFObjectReference reference) const override;
    QByteArray encryptStream(const QByteArray& data, PDFObjectReference reference) const override;
    QByteArray decryptString(const QByteArray& data, PDFObjectReference reference) const override;
    QByteArray decryptStream(const QByteArray& data, PDFObjectReference reference) const override;
    // Embedded file streams may have a crypt filter of their own (/EFF).
    QByteArray encryptEmbeddedFile(const QByteArray& data, PDFObjectReference reference) const;
    QByteArray decryptEmbeddedFile(const QByteArray& data, PDFObjectReference reference) const;

    // The file key (empty until authorised).
    const QByteArray& getFileKey() const { return m_fileKey; }
    CryptFilterMethod getStringMethod() const { return m_stringFilter; }
    CryptFilterMethod getStreamMethod() const { return m_streamFilter; }
    CryptFilterMethod getEmbeddedFileMethod() const { return m_embeddedFileFilter; }

protected:
    // The method of the crypt filter that /StrF, /StmF or /EFF (key) names;
    // Identity when the key is missing. Throws PDFException.
    static CryptFilterMethod cryptFilterMethod(const PDFDictionary* encryptionDictionary, const char* key);
    static QByteArray randomBytes(int count);

    QByteArray objectKey(PDFObjectReference reference, bool aes) const;
    QByteArray encrypt(const QByteArray& data, PDFObjectReference reference, CryptFilterMethod method) const;
    QByteArray decrypt(const QByteArray& data, PDFObjectReference reference, CryptFilterMethod method) const;

    uint32_t m_permissions = 0;
    bool m_encryptMetadata = true;
    CryptFilterMethod m_stringFilter = CryptFilterMethod::RC4;
    CryptFilterMethod m_streamFilter = CryptFilterMethod::RC4;
    CryptFilterMethod m_embeddedFileFilter = CryptFilterMethod::RC4;
    QByteArray m_fileKey;
};

class VANTORCORE_EXPORT PDFStandardSecurityHandler : public PDFCryptFilterSecurityHandler
{
public:
    // Algorithms offered when a document is encrypted anew.
    enum class Algorithm
    {
        RC4_128,
        AES_128,
        AES_256
    };

    EncryptionMode getMode() const override { return EncryptionMode::Standard; }
    PDFSecurityHandler* clone() const override { return new PDFStandardSecurityHandler(*this); }
    AuthorizationResult authenticate(const PasswordCallback& getPasswordCallback, bool authorizeOwnerOnly) override;

    QString getPassword() const override { return m_password; }

    PDFObject createEncryptionDictionaryObject() const override { return m_encryptionDictionary; }
    // AES-256 keys do not depend on the /ID.
    QByteArray getDocumentId() const override { return m_R >= 5 ? QByteArray() : m_id; }
    PDFVersion getMinimalVersion() const override;

    // Parses an /Encrypt dictionary of the Standard handler. Throws PDFException.
    static PDFSecurityHandlerPointer parse(const PDFObject& encryptionDictionaryObject, const QByteArray& id);

    // A new handler for passwords and permissions, authorised as owner. The
    // document id is needed by the RC4 and AES-128 algorithms (their keys
    // depend on it). An empty owner password means the user password. With
    // embeddedFilesOnly only embedded file streams are encrypted (/EFF);
    // strings and other streams stay plain. An AES-256 handler takes the
    // given 32-byte file key instead of a random one when there is one.
    static QSharedPointer<PDFStandardSecurityHandler> create(const QString& userPassword, const QString& ownerPassword, uint32_t permissions,
                                                             Algorithm algorithm, bool encryptMetadata, const QByteArray& documentId,
                                                             bool embeddedFilesOnly = false, const QByteArray& fileKey = QByteArray());

    int getRevision() const { return m_R; }
    int getVersion() const { return m_V; }

    // Checks one password; on success keeps it and the file key.
    AuthorizationResult checkPassword(const QString& password, bool authorizeOwnerOnly);

private:
    QByteArray passwordBytes(const QString& password) const;
    QByteArray computeLegacyFileKey(const QByteArray& paddedUserPassword) const;
    QByteArray computeLegacyU(const QByteArray& fileKey) const;
    QByteArray computeLegacyOwnerKey(const QByteArray& ownerPassword) const;
    bool tryLegacyUser(const QByteArray& password, QByteArray* fileKey) const;
    bool tryLegacyOwner(const QByteArray& password, QByteArray* fileKey) const;
    bool tryModernUser(const QByteArray& password, QByteArray* fileKey) const;
    bool tryModernOwner(const QByteArray& password, QByteArray* fileKey) const;
    QByteArray modernHash(const QByteArray& password, const QByteArray& salt, const QByteArray& userKey) const;

    PDFObject m_encryptionDictionary;
    QByteArray m_id;
    int m_V = 0;
    int m_R = 0;
    int m_keyLength = 5;   // bytes
    QByteArray m_O;
    QByteArray m_U;
    QByteArray m_OE;
    QByteArray m_UE;
    QByteArray m_perms;

    QString m_password;
};

// Certificate-based encryption (/Adobe.PubSec): the file key comes from a seed
// that is enveloped (CMS) for each recipient's certificate. The holder of a
// recipient's private key may open the document with the permissions of that
// recipient's entry; there is no owner.
class VANTORCORE_EXPORT PDFPublicKeySecurityHandler : public PDFCryptFilterSecurityHandler
{
public:
    EncryptionMode getMode() const override { return EncryptionMode::PublicKey; }
    PDFSecurityHandler* clone() const override { return new PDFPublicKeySecurityHandler(*this); }
    // Tries the user's own certificates (PDFCertificateManager) that are
    // recipients; the callback is asked for the password of a protected
    // PKCS#12 file, again after a wrong one. Only user authorisation exists.
    AuthorizationResult authenticate(const PasswordCallback& getPasswordCallback, bool authorizeOwnerOnly) override;
    PDFObject createEncryptionDictionaryObject() const override { return m_encryptionDictionary; }
    PDFVersion getMinimalVersion() const override;

    // Parses an /Encrypt dictionary of a public-key handler. Throws PDFException.
    static PDFSecurityHandlerPointer parse(const PDFObject& encryptionDictionaryObject, const QByteArray& filterName);

    // A new AES-256 handler for the recipients' certificates (DER), each with
    // the permissions; authorised, with the keys to write the document.
    // Throws PDFException when a certificate cannot be used.
    static QSharedPointer<PDFPublicKeySecurityHandler> create(const QList<QByteArray>& recipientCertificates, uint32_t permissions,
                                                              bool encryptMetadata, bool embeddedFilesOnly);

    // The enveloped seeds, one per recipient (DER of CMS EnvelopedData).
    const QList<QByteArray>& getRecipients() const { return m_recipients; }

    // Why the last authorisation failed (or, before one, why it may fail).
    QString getFailureReason() const;

private:
    // The file key from the seed, over all recipients' data.
    QByteArray computeFileKey(const QByteArray& seed) const;
    // The seed and permissions (24 bytes) of the recipient entries that the
    // user's certificate names, opened with the key of its PKCS#12 file;
    // empty when none opens. Sets the result to Cancelled when the user gave
    // up the password question, to Failed otherwise.
    QByteArray openEnvelope(const PDFCertificateEntry& entry, const PasswordCallback& getPasswordCallback, AuthorizationResult* result);

    PDFObject m_encryptionDictionary;
    QByteArray m_filterName;
    QList<QByteArray> m_recipients;
    int m_keyLength = 32;
    QString m_failureReason;
};

}   // namespace pdf
