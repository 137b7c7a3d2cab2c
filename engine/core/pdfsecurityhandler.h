// SPDX-License-Identifier: AGPL-3.0-or-later
// Security handlers: who may open a document, what they may do with it, and
// the keys that the writer needs to write it encrypted again.
#pragma once

#include "pdfobject.h"

#include <QtCore/QSharedPointer>

#include <functional>

namespace pdf
{

class PDFSecurityHandler;
using PDFSecurityHandlerPointer = QSharedPointer<PDFSecurityHandler>;

enum class EncryptionMode
{
    None = 0,
    Standard = 1,
    PublicKey = 2
};

// Access permission bits of the /P entry.
enum class Permission : uint32_t
{
    PrintLowResolution = 0x0004,
    Modify = 0x0008,
    CopyContent = 0x0010,
    ModifyInteractiveItems = 0x0020,
    ModifyFormFields = 0x0100,
    Accessibility = 0x0200,
    Assemble = 0x0400,
    PrintHighResolution = 0x0800
};

// Returns the password; sets *ok to false when the user refuses to give one.
using PasswordCallback = std::function<QString(bool*)>;

class VANTORCORE_EXPORT PDFSecurityHandler
{
public:
    enum class AuthorizationResult
    {
        NoAuthorizationRequired = 0,
        UserAuthorized = 1,
        OwnerAuthorized = 2,
        Failed = 3,
        Cancelled = 4
    };

    virtual ~PDFSecurityHandler();

    virtual EncryptionMode getMode() const = 0;
    virtual PDFSecurityHandler* clone() const = 0;

    // Tries the empty password first (unless only the owner may open it), then
    // asks the callback until a password fits or the callback refuses.
    virtual AuthorizationResult authenticate(const PasswordCallback& getPasswordCallback, bool authorizeOwnerOnly) = 0;
    AuthorizationResult getAuthorizationResult() const { return m_authorizationResult; }
    bool isAuthorized() const { return m_authorizationResult == AuthorizationResult::NoAuthorizationRequired ||
                                       m_authorizationResult == AuthorizationResult::UserAuthorized ||
                                       m_authorizationResult == AuthorizationResult::OwnerAuthorized; }

    // The owner and an unencrypted document may do everything.
    bool isAllowed(Permission permission) const;
    bool isAllowed(uint32_t permissionBits) const;
    // The raw /P value of the document (all bits set when unencrypted).
    virtual uint32_t getPermissions() const { return 0xFFFFFFFF; }

    bool isEncrypted() const { return getMode() != EncryptionMode::None; }
    virtual bool isMetadataEncrypted() const { return true; }

    // The password that authorised the document (empty when none was needed).
    virtual QString getPassword() const { return QString(); }

    // Writing: encrypts a string or stream data of object (number, generation).
    // The identity for the no-encryption handler.
    virtual QByteArray encryptString(const QByteArray& data, PDFObjectReference reference) const { return data; }
    virtual QByteArray encryptStream(const QByteArray& data, PDFObjectReference reference) const { return data; }
    virtual QByteArray decryptString(const QByteArray& data, PDFObjectReference reference) const { return data; }
    virtual QByteArray decryptStream(const QByteArray& data, PDFObjectReference reference) const { return data; }
    // The /Encrypt dictionary to write; a null object when not encrypted.
    virtual PDFObject createEncryptionDictionaryObject() const { return PDFObject(); }
    // The first /ID string that the keys were computed with (empty when the keys
    // do not depend on it).
    virtual QByteArray getDocumentId() const { return QByteArray(); }
    // Minimal PDF version that the encryption needs.
    virtual PDFVersion getMinimalVersion() const { return PDFVersion(1, 0); }

    // Builds the handler of an /Encrypt dictionary (null object: no encryption).
    // Throws PDFException for an unknown or damaged security handler.
    static PDFSecurityHandlerPointer createSecurityHandler(const PDFObject& encryptionDictionaryObject, const QByteArray& id);
    static PDFSecurityHandlerPointer createNoneSecurityHandler();

protected:
    AuthorizationResult m_authorizationResult = AuthorizationResult::Failed;
};

class VANTORCORE_EXPORT PDFNoneSecurityHandler : public PDFSecurityHandler
{
public:
    PDFNoneSecurityHandler() { m_authorizationResult = AuthorizationResult::NoAuthorizationRequired; }

    EncryptionMode getMode() const override { return EncryptionMode::None; }
    PDFSecurityHandler* clone() const override { return new PDFNoneSecurityHandler(*this); }
    AuthorizationResult authenticate(const PasswordCallback&, bool) override { return m_authorizationResult = AuthorizationResult::NoAuthorizationRequired; }
};

}   // namespace pdf
