// Security handlers: the common part and the factory.
#include "pdfsecurityhandler.h"

namespace pdf
{

PDFSecurityHandler::~PDFSecurityHandler() = default;

bool PDFSecurityHandler::isAllowed(Permission permission) const
{
    return isAllowed(uint32_t(permission));
}

bool PDFSecurityHandler::isAllowed(uint32_t permissionBits) const
{
    if (m_authorizationResult == AuthorizationResult::OwnerAuthorized || m_authorizationResult == AuthorizationResult::NoAuthorizationRequired)
        return true;
    return (getPermissions() & permissionBits) == permissionBits;
}

PDFSecurityHandlerPointer PDFSecurityHandler::createSecurityHandler(const PDFObject& encryptionDictionaryObject, const QByteArray& id)
{
    if (encryptionDictionaryObject.isNull())
        return createNoneSecurityHandler();
    throw PDFException(QStringLiteral("Encrypted documents are not supported yet."));
}

PDFSecurityHandlerPointer PDFSecurityHandler::createNoneSecurityHandler()
{
    return PDFSecurityHandlerPointer(new PDFNoneSecurityHandler());
}

}   // namespace pdf
