// SPDX-License-Identifier: AGPL-3.0-or-later
// What the access permissions of a document allow, in the terms the application asks.
#include "pdftarnpermissions.h"

#include "pdfdocument.h"
#include "pdfstandardsecurityhandler.h"

#include <QtCore/QCoreApplication>

#include <memory>

namespace pdf
{

namespace
{

// Looks texts up under the same context string that the QT_TRANSLATE_NOOP entries below use, so
// both kinds of text come from one group in the translation catalogue. Changing the context in one
// place only would leave the other texts untranslated.
QString tr(const char* text)
{
    return QCoreApplication::translate("pdf::PDFTarnPermissions", text);
}

// The three outcomes every permission query starts from. Only Restricted makes the permission bits
// matter; the other two settle the answer without reading them.
enum class Access
{
    Nothing,      // no document, or not authorised
    Everything,   // no encryption, or the owner
    Restricted    // a user: the /P bits decide
};

// Null both for a null document and when the storage holds no handler, so a caller that must tell
// the two apart checks the document first, as getAccess does.
const PDFSecurityHandler* getHandler(const PDFDocument* document)
{
    return document ? document->getStorage().getSecurityHandler() : nullptr;
}

Access getAccess(const PDFDocument* document)
{
    if (!document)
    {
        return Access::Nothing;
    }
    const PDFSecurityHandler* handler = getHandler(document);
    // Must come before the authorization result is read: a missing handler cannot be asked, and
    // without encryption there is nothing to authorise.
    if (!handler || handler->getMode() == EncryptionMode::None)
    {
        return Access::Everything;
    }
    switch (handler->getAuthorizationResult())
    {
        case PDFSecurityHandler::AuthorizationResult::NoAuthorizationRequired:
        case PDFSecurityHandler::AuthorizationResult::OwnerAuthorized:
            return Access::Everything;
        case PDFSecurityHandler::AuthorizationResult::UserAuthorized:
            return Access::Restricted;
        // Any other result, Failed among them, counts as no access, so a result added later
        // refuses everything until it gets a case here.
        default:
            return Access::Nothing;
    }
}

// Revision 2 of the password handler knows only the first four permission
// bits: assembling falls under "modify" and any printing is full quality.
bool isRevision2(const PDFSecurityHandler* handler)
{
    // The cast gives null for a null handler or one of another kind, so callers may pass
    // getHandler's result unchecked and get false.
    const auto* standard = dynamic_cast<const PDFStandardSecurityHandler*>(handler);
    return standard && standard->getRevision() == 2;
}

// All the requested bits must be set, not just one. With bits 0b101 and permissions 0b100 the
// masked value is 0b100, which differs from 0b101, so the answer is false. A caller for whom
// either of two bits is enough has to call this twice and join the results with ||.
bool hasBits(const PDFDocument* document, uint32_t bits)
{
    switch (getAccess(document))
    {
        case Access::Everything:
            return true;
        case Access::Nothing:
            return false;
        case Access::Restricted:
            // The handler is not null here, since getAccess returns Restricted only after reading
            // a result from it.
            return (getHandler(document)->getPermissions() & bits) == bits;
    }
    return false;
}

// Pairs a permission query with the untranslated phrase that names the action to the user.
struct Operation
{
    bool (*query)(const PDFDocument*);
    const char* phrase;
};

// Drives both isRestricted and the lists in getProtectionSummary, so an entry added here changes
// both, and the table order is the order of the phrases shown. QT_TRANSLATE_NOOP only marks the
// text for extraction; the translation happens when the summary is built, in the language active
// then.
const Operation OPERATIONS[] = {
    { &PDFTarnPermissions::canPrint, QT_TRANSLATE_NOOP("pdf::PDFTarnPermissions", "printing") },
    { &PDFTarnPermissions::canPrintHighResolution, QT_TRANSLATE_NOOP("pdf::PDFTarnPermissions", "high-quality printing") },
    { &PDFTarnPermissions::canCopyContent, QT_TRANSLATE_NOOP("pdf::PDFTarnPermissions", "copying text") },
    { &PDFTarnPermissions::canModifyContent, QT_TRANSLATE_NOOP("pdf::PDFTarnPermissions", "changing the content") },
    { &PDFTarnPermissions::canAssemblePages, QT_TRANSLATE_NOOP("pdf::PDFTarnPermissions", "inserting, deleting and rotating pages") },
    { &PDFTarnPermissions::canAnnotate, QT_TRANSLATE_NOOP("pdf::PDFTarnPermissions", "adding comments") },
    { &PDFTarnPermissions::canFillForms, QT_TRANSLATE_NOOP("pdf::PDFTarnPermissions", "filling forms") },
    { &PDFTarnPermissions::canExtractForAccessibility, QT_TRANSLATE_NOOP("pdf::PDFTarnPermissions", "reading aloud and accessibility tools") },
};

// One refused operation is enough. A null or unauthorised document also counts as restricted,
// because every query refuses it; getRestrictionReason deals with those cases before asking.
bool isRestricted(const PDFDocument* document)
{
    for (const Operation& operation : OPERATIONS)
    {
        if (!operation.query(document))
        {
            return true;
        }
    }
    return false;
}

// Whether the document opens with the empty password; asks a copy of the
// handler so the document's own stays as it is.
bool opensWithoutPassword(const PDFSecurityHandler* handler)
{
    const auto* standard = dynamic_cast<const PDFStandardSecurityHandler*>(handler);
    if (!standard)
    {
        return false;
    }
    // The clone is owned here and destroyed on return, along with whatever the password check
    // changed in it.
    std::unique_ptr<PDFSecurityHandler> copy(standard->clone());
    auto* standardCopy = static_cast<PDFStandardSecurityHandler*>(copy.get());
    return standardCopy->checkPassword(QString(), false) != PDFSecurityHandler::AuthorizationResult::Failed;
}

}   // namespace

bool PDFTarnPermissions::canPrint(const PDFDocument* document)
{
    return hasBits(document, uint32_t(Permission::PrintLowResolution));
}

bool PDFTarnPermissions::canPrintHighResolution(const PDFDocument* document)
{
    // Revision 2 has no separate high-quality bit, so testing for one would not reflect what the
    // document allows; the plain printing answer is used instead.
    if (isRevision2(getHandler(document)))
    {
        return canPrint(document);
    }
    // Both bits are needed: with the high-resolution bit alone, canPrint refuses and so does this.
    return hasBits(document, uint32_t(Permission::PrintLowResolution) | uint32_t(Permission::PrintHighResolution));
}

bool PDFTarnPermissions::canModifyContent(const PDFDocument* document)
{
    return hasBits(document, uint32_t(Permission::Modify));
}

bool PDFTarnPermissions::canCopyContent(const PDFDocument* document)
{
    return hasBits(document, uint32_t(Permission::CopyContent));
}

bool PDFTarnPermissions::canAnnotate(const PDFDocument* document)
{
    return hasBits(document, uint32_t(Permission::ModifyInteractiveItems));
}

bool PDFTarnPermissions::canFillForms(const PDFDocument* document)
{
    // Permission to change interactive items includes filling the fields;
    // revision 2 has no separate bit for filling.
    if (isRevision2(getHandler(document)))
    {
        return canAnnotate(document);
    }
    // Either bit is enough, hence two calls; one call with the bits combined would demand both.
    return hasBits(document, uint32_t(Permission::ModifyFormFields)) || hasBits(document, uint32_t(Permission::ModifyInteractiveItems));
}

bool PDFTarnPermissions::canExtractForAccessibility(const PDFDocument* document)
{
    if (isRevision2(getHandler(document)))
    {
        return canCopyContent(document);
    }
    // The right to copy content also covers extraction for accessibility, so a document that lacks
    // only the accessibility bit still passes.
    return hasBits(document, uint32_t(Permission::Accessibility)) || hasBits(document, uint32_t(Permission::CopyContent));
}

bool PDFTarnPermissions::canAssemblePages(const PDFDocument* document)
{
    if (isRevision2(getHandler(document)))
    {
        return hasBits(document, uint32_t(Permission::Modify));
    }
    return hasBits(document, uint32_t(Permission::Assemble));
}

bool PDFTarnPermissions::canDesignForms(const PDFDocument* document)
{
    // Needs both rights. Each is in OPERATIONS by itself, so a refusal here always shows up there
    // as a refused operation too.
    return canModifyContent(document) && canAnnotate(document);
}

bool PDFTarnPermissions::canChangeSecurity(const PDFDocument* document)
{
    switch (getAccess(document))
    {
        case Access::Everything:
            return true;
        case Access::Nothing:
            return false;
        case Access::Restricted:
            // The encryption command asks for the owner password first.
            return getHandler(document)->getMode() == EncryptionMode::Standard;
    }
    return false;
}

// The checks run from the broadest cause to the narrowest, and an empty string means nothing in
// OPERATIONS is refused. Past the isRestricted check the access can only be Restricted, which is
// why the handler is used without a null check.
QString PDFTarnPermissions::getRestrictionReason(const PDFDocument* document)
{
    if (!document)
    {
        return tr("No document is open.");
    }
    if (getAccess(document) == Access::Nothing)
    {
        return tr("The document is not authorised.");
    }
    if (!isRestricted(document))
    {
        return QString();
    }
    if (getHandler(document)->getMode() == EncryptionMode::Standard)
    {
        return tr("The author of this document restricted this action. Enter the permissions password to allow it.");
    }
    return tr("The author of this document restricted this action.");
}

PDFTarnPermissions::ProtectionSummary PDFTarnPermissions::getProtectionSummary(const PDFDocument* document)
{
    ProtectionSummary summary;
    if (!document)
    {
        return summary;
    }

    const PDFSecurityHandler* handler = getHandler(document);
    const Access access = getAccess(document);
    summary.isEncrypted = handler && handler->getMode() != EncryptionMode::None;
    if (summary.isEncrypted)
    {
        // The mode is tested first, so the handler is cloned and the empty password tried only for
        // password encryption; for other kinds of encryption the flag is false.
        summary.isPasswordRequiredToOpen = handler->getMode() == EncryptionMode::Standard && !opensWithoutPassword(handler);
    }

    // Sorts every operation into one of the two lists. For a user of a revision 3 document with
    // only the low-resolution printing bit set, "printing" is allowed and the other seven are
    // refused, high-quality printing included because it needs both bits.
    for (const Operation& operation : OPERATIONS)
    {
        const QString phrase = QCoreApplication::translate("pdf::PDFTarnPermissions", operation.phrase);
        (operation.query(document) ? summary.allowedOperations : summary.refusedOperations) << phrase;
    }
    summary.isProtected = !summary.refusedOperations.isEmpty();

    // Has to precede the wording below: every operation is refused here as well, so the document
    // would otherwise be described as merely restricted and possibly unlockable.
    if (access == Access::Nothing)
    {
        summary.canBeUnlocked = false;
        summary.headline = tr("This document is encrypted and could not be opened.");
        summary.description = summary.headline;
        return summary;
    }

    // Encrypted documents get here too, when the owner password was given, no authorization was
    // needed, or the user's bits refuse nothing in the table.
    if (!summary.isProtected)
    {
        if (!summary.isEncrypted)
        {
            summary.headline = tr("This document is not protected: every action is allowed.");
        }
        else if (handler->getAuthorizationResult() == PDFSecurityHandler::AuthorizationResult::OwnerAuthorized)
        {
            summary.headline = tr("This document is encrypted; its permissions password was given, so every action is allowed.");
            summary.details = tr("Saving keeps its protection.");
        }
        else
        {
            summary.headline = tr("This document is encrypted, but every action is allowed.");
        }
        summary.description = summary.headline;
        return summary;
    }

    // Only the password handler has an owner password that lifts the restrictions.
    summary.canBeUnlocked = handler->getMode() == EncryptionMode::Standard;
    // Only Restricted access reaches this point, as Everything refuses no operation and Nothing
    // has returned already.
    summary.headline = tr("This document is protected: some actions are restricted.");
    summary.description = summary.headline;
    summary.details = summary.canBeUnlocked ? tr("Enter the permissions password to lift the restrictions.")
                                            : tr("The restrictions cannot be lifted in this application.");
    return summary;
}

}   // namespace pdf
