// SPDX-License-Identifier: AGPL-3.0-or-later
// What the access permissions of a document allow, in the terms the application asks.
#pragma once

#include "pdfglobal.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace pdf
{

class PDFDocument;

// Every query accepts a null document (no document open) and then answers false.
// A document without encryption, and one opened with its owner (permissions)
// password, allows everything.
class VANTORCORE_EXPORT PDFTarnPermissions
{
public:
    struct ProtectionSummary
    {
        // The document is encrypted at all.
        bool isEncrypted = false;
        // A password (not only the empty one) is needed to open it.
        bool isPasswordRequiredToOpen = false;
        // Some actions are refused.
        bool isProtected = false;
        // The owner (permissions) password could lift the restrictions.
        bool canBeUnlocked = false;
        // One sentence for a bar or a headline.
        QString description;
        QString headline;
        // Further explanation, may be empty.
        QString details;
        // Short lower-case phrases ("printing", "copying text", ...).
        QStringList allowedOperations;
        QStringList refusedOperations;
    };

    static bool canPrint(const PDFDocument* document);
    static bool canPrintHighResolution(const PDFDocument* document);
    static bool canModifyContent(const PDFDocument* document);
    static bool canCopyContent(const PDFDocument* document);
    static bool canAnnotate(const PDFDocument* document);
    static bool canFillForms(const PDFDocument* document);
    static bool canExtractForAccessibility(const PDFDocument* document);
    static bool canAssemblePages(const PDFDocument* document);
    // Changing content and annotations together.
    static bool canDesignForms(const PDFDocument* document);
    // Unencrypted, opened by the owner, or restricted by a password that can
    // still be given (the encryption command asks for it).
    static bool canChangeSecurity(const PDFDocument* document);

    // Why actions are disabled by the document's permissions; empty when the
    // document restricts nothing.
    static QString getRestrictionReason(const PDFDocument* document);

    static ProtectionSummary getProtectionSummary(const PDFDocument* document);
};

}   // namespace pdf
