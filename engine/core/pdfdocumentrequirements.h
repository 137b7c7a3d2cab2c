// SPDX-License-Identifier: AGPL-3.0-or-later
// What a document says a viewer needs to handle it (the catalog's /Requirements).
#pragma once

#include "pdfobject.h"

#include <QtCore/QFlags>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

namespace pdf
{

class PDFObjectStorage;

class VANTORCORE_EXPORT PDFDocumentRequirements
{
public:
    // One bit per requirement type of the format, in the order in which the
    // format lists the types (bit n = n-th type). Callers pass sets of these
    // bits; 0x0100880B, the set the application supports, is OCInteract,
    // OCAutoStates, Navigation, Attachment, DigSigValidation and Encryption.
    enum Requirement : uint32_t
    {
        None = 0,
        OCInteract = 1u << 0,
        OCAutoStates = 1u << 1,
        AcroFormInteract = 1u << 2,
        Navigation = 1u << 3,
        Markup = 1u << 4,
        _3DMarkup = 1u << 5,
        Multimedia = 1u << 6,
        U3D = 1u << 7,
        PRC = 1u << 8,
        Action = 1u << 9,
        EnableJavaScripts = 1u << 10,
        Attachment = 1u << 11,
        AttachmentEditing = 1u << 12,
        Collection = 1u << 13,
        CollectionEditing = 1u << 14,
        DigSigValidation = 1u << 15,
        DigSig = 1u << 16,
        DigSigMDP = 1u << 17,
        RichMedia = 1u << 18,
        Geospatial2D = 1u << 19,
        Geospatial3D = 1u << 20,
        DPartInteract = 1u << 21,
        SeparationSimulation = 1u << 22,
        Transitions = 1u << 23,
        Encryption = 1u << 24,
        // A type this engine does not know (always unsupported).
        Unknown = 1u << 31
    };
    Q_DECLARE_FLAGS(Requirements, Requirement)

    // The format's default penalty of a requirement that is not met.
    static constexpr int DEFAULT_PENALTY = 100;

    struct RequirementEntry
    {
        Requirement requirement = None;
        QByteArray typeName;    // /S as written
        QByteArray version;     // /V, empty when absent
        int penalty = DEFAULT_PENALTY;
        // A /NoOp requirement handler: the document declares the requirement met.
        bool isSatisfiedByHandler = false;
    };

    struct ValidationResult
    {
        // The largest penalty of the requirements that are not met (0 when all are).
        int penalty = 0;
        // Names the unmet requirements; empty when all are met.
        QString message;
        QStringList unsupported;

        bool isOk() const { return message.isEmpty(); }
        bool isError() const { return penalty > 99; }
        bool isWarning() const { return !isOk() && !isError(); }
    };

    PDFDocumentRequirements() = default;

    // Reads an array of requirement dictionaries (a single dictionary is taken
    // as an array of one). Anything unreadable is skipped.
    static PDFDocumentRequirements parse(const PDFObjectStorage* storage, const PDFObject& requirementsObject);

    ValidationResult validate(Requirements supported) const;

    const std::vector<RequirementEntry>& getRequirements() const { return m_requirements; }
    Requirements getRequirementFlags() const;

    static Requirement getRequirementFromName(const QByteArray& name);
    // A readable name of the requirement type.
    static QString getRequirementName(Requirement requirement);

private:
    std::vector<RequirementEntry> m_requirements;
};

}   // namespace pdf

Q_DECLARE_OPERATORS_FOR_FLAGS(pdf::PDFDocumentRequirements::Requirements)
