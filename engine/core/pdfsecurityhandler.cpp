// SPDX-License-Identifier: AGPL-3.0-or-later
// Security handlers: the common part and the factory.
#include "pdfsecurityhandler.h"
#include "pdfstandardsecurityhandler.h"

namespace pdf
{

PDFSecurityHandler::~PDFSecurityHandler() = default;

bool PDFSecurityHandler::isAllowed(Permission permission) const
{
    return isAllowed(uint32_t(permission));
}

// All the bits asked for must be granted: with permissions 0x0004, a request for 0x0804 (both
// print qualities) gives 0x0004 and is refused. Owners and unencrypted documents skip the test.
bool PDFSecurityHandler::isAllowed(uint32_t permissionBits) const
{
    if (m_authorizationResult == AuthorizationResult::OwnerAuthorized || m_authorizationResult == AuthorizationResult::NoAuthorizationRequired)
        return true;
    return (getPermissions() & permissionBits) == permissionBits;
}

// Only a null object means "not encrypted". Anything else that is no dictionary, or has no name as
// its filter, throws, so a damaged file is not opened as if it were plain.
PDFSecurityHandlerPointer PDFSecurityHandler::createSecurityHandler(const PDFObject& encryptionDictionaryObject, const QByteArray& id)
{
    if (encryptionDictionaryObject.isNull())
        return createNoneSecurityHandler();

    const PDFDictionary* dictionary = encryptionDictionaryObject.getDictionary();
    if (!dictionary)
        throw PDFException(QStringLiteral("The encryption dictionary of the document is damaged (it is not a dictionary)."));
    const PDFObject& filter = dictionary->get("Filter");
    if (!filter.isName())
        throw PDFException(QStringLiteral("The encryption dictionary of the document is damaged (it names no security handler)."));
    const QByteArray filterName = filter.getString();
    if (filterName == "Standard")
        return PDFStandardSecurityHandler::parse(encryptionDictionaryObject, id);
    // Every name but "Standard" ends up here; the document id is not passed on, only the name.
    return PDFPublicKeySecurityHandler::parse(encryptionDictionaryObject, filterName);
}

PDFSecurityHandlerPointer PDFSecurityHandler::createNoneSecurityHandler()
{
    return PDFSecurityHandlerPointer(new PDFNoneSecurityHandler());
}

}   // namespace pdf
