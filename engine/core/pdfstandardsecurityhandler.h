// SPDX-License-Identifier: AGPL-3.0-or-later
// The password-based ("Standard") security handler and the placeholder for
// certificate-based encryption, which we can recognise but not open.
#pragma once

#include "pdfsecurityhandler.h"

namespace pdf
{

class VANTORCORE_EXPORT PDFStandardSecurityHandler : public PDFSecurityHandler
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

    uint32_t getPermissions() const override { return m_permissions; }
    bool isMetadataEncrypted() const override { return m_encryptMetadata; }
    QString getPassword() const override { return m_password; }

    QByteArray encryptString(const QByteArray& data, PDFObjectReference reference) const override;
    QByteArray encryptStream(const QByteArray& data, PDFObjectReference reference) const override;
    QByteArray decryptString(const QByteArray& data, PDFObjectReference reference) const override;
    QByteArray decryptStream(const QByteArray& data, PDFObjectReference reference) const override;
    // Embedded file streams may have a crypt filter of their own (/EFF).
    QByteArray encryptEmbeddedFile(const QByteArray& data, PDFObjectReference reference) const;
    QByteArray decryptEmbeddedFile(const QByteArray& data, PDFObjectReference reference) const;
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
    // strings and other streams stay plain.
    static QSharedPointer<PDFStandardSecurityHandler> create(const QString& userPassword, const QString& ownerPassword, uint32_t permissions,
                                                             Algorithm algorithm, bool encryptMetadata, const QByteArray& documentId,
                                                             bool embeddedFilesOnly = false);

    // The file key (empty until authorised).
    const QByteArray& getFileKey() const { return m_fileKey; }
    int getRevision() const { return m_R; }
    int getVersion() const { return m_V; }
    CryptFilterMethod getStringMethod() const { return m_stringFilter; }
    CryptFilterMethod getStreamMethod() const { return m_streamFilter; }
    CryptFilterMethod getEmbeddedFileMethod() const { return m_embeddedFileFilter; }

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

    QByteArray objectKey(PDFObjectReference reference, bool aes) const;
    QByteArray encrypt(const QByteArray& data, PDFObjectReference reference, CryptFilterMethod method) const;
    QByteArray decrypt(const QByteArray& data, PDFObjectReference reference, CryptFilterMethod method) const;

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
    uint32_t m_permissions = 0;
    bool m_encryptMetadata = true;
    CryptFilterMethod m_stringFilter = CryptFilterMethod::RC4;
    CryptFilterMethod m_streamFilter = CryptFilterMethod::RC4;
    CryptFilterMethod m_embeddedFileFilter = CryptFilterMethod::RC4;

    QString m_password;
    QByteArray m_fileKey;
};

// Certificate-based encryption (/Adobe.PubSec and the like): recognised so that
// the user gets a clear message, but never authorised.
class VANTORCORE_EXPORT PDFPublicKeySecurityHandler : public PDFSecurityHandler
{
public:
    PDFPublicKeySecurityHandler(PDFObject encryptionDictionary, QByteArray filterName)
        : m_encryptionDictionary(std::move(encryptionDictionary)), m_filterName(std::move(filterName))
    {
    }

    EncryptionMode getMode() const override { return EncryptionMode::PublicKey; }
    PDFSecurityHandler* clone() const override { return new PDFPublicKeySecurityHandler(*this); }
    AuthorizationResult authenticate(const PasswordCallback&, bool) override { return m_authorizationResult = AuthorizationResult::Failed; }
    PDFObject createEncryptionDictionaryObject() const override { return m_encryptionDictionary; }

    // Why the document cannot be opened.
    QString getFailureReason() const;

private:
    PDFObject m_encryptionDictionary;
    QByteArray m_filterName;
};

}   // namespace pdf
