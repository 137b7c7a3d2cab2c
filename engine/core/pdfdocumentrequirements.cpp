// SPDX-License-Identifier: AGPL-3.0-or-later
// What a document says a viewer needs to handle it (the catalog's /Requirements).
#include "pdfdocumentrequirements.h"

#include "pdfdocument.h"

#include <QtCore/QCoreApplication>

#include <algorithm>

namespace pdf
{

namespace
{

// A free function has no class context to translate in, so the context is given by hand. It must
// stay the same string as in the table's QT_TRANSLATE_NOOP marks, because Qt looks a translation
// up by context and source text together.
QString tr(const char* text)
{
    return QCoreApplication::translate("pdf::PDFDocumentRequirements", text);
}

// A hostile file could list millions of requirements; real ones list a few.
constexpr size_t MAX_REQUIREMENTS = 1024;
// Applies to each requirement separately, so one document leads to at most 1024 * 64 = 65536
// handler lookups.
constexpr size_t MAX_HANDLERS = 64;

// One row ties a flag to its spelling in the file and to the words shown to the user. Lookups run
// in both directions over the same rows, so each flag and each name should appear once: the first
// match wins.
struct RequirementInfo
{
    PDFDocumentRequirements::Requirement requirement;
    const char* name;
    // Untranslated source text; getRequirementName() translates it when asked.
    const char* text;
};

// QT_TRANSLATE_NOOP only marks the text for extraction and leaves it as it is, since a static
// table may be set up before a translator is installed. A new flag needs a row here, otherwise its
// name parses as Unknown and validate() reports it as an unknown feature.
const RequirementInfo REQUIREMENT_INFOS[] = {
    { PDFDocumentRequirements::OCInteract, "OCInteract", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "optional content interaction") },
    { PDFDocumentRequirements::OCAutoStates, "OCAutoStates", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "automatic optional content states") },
    { PDFDocumentRequirements::AcroFormInteract, "AcroFormInteract", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "interactive forms") },
    { PDFDocumentRequirements::Navigation, "Navigation", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "navigation") },
    { PDFDocumentRequirements::Markup, "Markup", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "markup annotations") },
    { PDFDocumentRequirements::_3DMarkup, "3DMarkup", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "3D markup") },
    { PDFDocumentRequirements::Multimedia, "Multimedia", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "multimedia") },
    { PDFDocumentRequirements::U3D, "U3D", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "U3D 3D artwork") },
    { PDFDocumentRequirements::PRC, "PRC", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "PRC 3D artwork") },
    { PDFDocumentRequirements::Action, "Action", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "actions") },
    { PDFDocumentRequirements::EnableJavaScripts, "EnableJavaScripts", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "JavaScript") },
    { PDFDocumentRequirements::Attachment, "Attachment", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "file attachments") },
    { PDFDocumentRequirements::AttachmentEditing, "AttachmentEditing", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "editing of file attachments") },
    { PDFDocumentRequirements::Collection, "Collection", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "portable collections") },
    { PDFDocumentRequirements::CollectionEditing, "CollectionEditing", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "editing of portable collections") },
    { PDFDocumentRequirements::DigSigValidation, "DigSigValidation", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "validation of digital signatures") },
    { PDFDocumentRequirements::DigSig, "DigSig", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "digital signing") },
    { PDFDocumentRequirements::DigSigMDP, "DigSigMDP", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "certifying signatures") },
    { PDFDocumentRequirements::RichMedia, "RichMedia", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "rich media") },
    { PDFDocumentRequirements::Geospatial2D, "Geospatial2D", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "2D geospatial data") },
    { PDFDocumentRequirements::Geospatial3D, "Geospatial3D", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "3D geospatial data") },
    { PDFDocumentRequirements::DPartInteract, "DPartInteract", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "document parts") },
    { PDFDocumentRequirements::SeparationSimulation, "SeparationSimulation", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "separation simulation") },
    { PDFDocumentRequirements::Transitions, "Transitions", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "page transitions") },
    { PDFDocumentRequirements::Encryption, "Encryption", QT_TRANSLATE_NOOP("pdf::PDFDocumentRequirements", "encryption") },
};

}   // namespace

// The comparison is exact and case-sensitive: "Markup" is found, "markup" gives Unknown. A linear
// scan is enough for a table this short.
PDFDocumentRequirements::Requirement PDFDocumentRequirements::getRequirementFromName(const QByteArray& name)
{
    for (const RequirementInfo& info : REQUIREMENT_INFOS)
    {
        if (name == info.name)
        {
            return info.requirement;
        }
    }
    return Unknown;
}

// Unknown has no row, so it falls through to the generic text; validate() replaces that with a
// text quoting the name from the file.
QString PDFDocumentRequirements::getRequirementName(Requirement requirement)
{
    for (const RequirementInfo& info : REQUIREMENT_INFOS)
    {
        if (info.requirement == requirement)
        {
            return QCoreApplication::translate("pdf::PDFDocumentRequirements", info.text);
        }
    }
    return tr("unknown feature");
}

// Tolerant by design: a null storage or an object of another kind gives an empty result, and a
// malformed item is skipped without losing the ones after it.
PDFDocumentRequirements PDFDocumentRequirements::parse(const PDFObjectStorage* storage, const PDFObject& requirementsObject)
{
    PDFDocumentRequirements result;
    if (!storage)
    {
        return result;
    }

    const PDFObject& object = storage->getObjectResolved(requirementsObject);
    std::vector<PDFObject> items;
    if (const PDFArray* array = object.getArray())
    {
        items = array->getItems();
    }
    else if (object.isDictionary())
    {
        // A lone dictionary is treated as an array of one, so the loop below handles both forms.
        items.push_back(object);
    }

    for (const PDFObject& item : items)
    {
        // The limit counts accepted entries, so skipped items do not use it up.
        if (result.m_requirements.size() >= MAX_REQUIREMENTS)
        {
            break;
        }
        const PDFDictionary* dictionary = storage->getDictionaryFromObject(item);
        if (!dictionary)
        {
            continue;
        }
        const PDFObject& type = storage->getObject(dictionary->get("S"));
        if (!type.isName())
        {
            continue;
        }

        RequirementEntry entry;
        entry.typeName = type.getString();
        // The raw name is kept beside the flag because all unrecognised names share Unknown, and
        // only typeName can still tell them apart in the message.
        entry.requirement = getRequirementFromName(entry.typeName);
        const PDFObject& version = storage->getObject(dictionary->get("V"));
        if (version.isName() || version.isString())
        {
            entry.version = version.getString();
        }
        else if (version.isNumber())
        {
            // A numeric version is stored as text like the other forms, so 1.7 becomes "1.7". A
            // value of any other kind leaves the entry's default.
            entry.version = QByteArray::number(version.getNumber());
        }
        const PDFObject& penalty = storage->getObject(dictionary->get("Penalty"));
        if (penalty.isInt())
        {
            // Clamped while still a PDFInteger, so that a huge value cannot wrap when narrowed to
            // int: 250 becomes 100 and -5 becomes 0. A missing or non-integer penalty keeps the
            // entry's default.
            entry.penalty = int(std::clamp<PDFInteger>(penalty.getInteger(), 0, 100));
        }

        const PDFObject& handlersObject = storage->getObject(dictionary->get("RH"));
        std::vector<PDFObject> handlers;
        if (const PDFArray* handlerArray = handlersObject.getArray())
        {
            handlers = handlerArray->getItems();
        }
        else if (handlersObject.isDictionary())
        {
            handlers.push_back(handlersObject);
        }
        if (handlers.size() > MAX_HANDLERS)
        {
            // Handlers past the limit are not looked at, so a no-op in place 65 does not settle
            // the requirement.
            handlers.resize(MAX_HANDLERS);
        }
        for (const PDFObject& handlerObject : handlers)
        {
            const PDFDictionary* handler = storage->getDictionaryFromObject(handlerObject);
            // One arm is a temporary, so the conditional yields a temporary object in both cases;
            // binding it to a const reference keeps it alive until the end of the iteration. A
            // handler that is not a dictionary gives a null object, which fails the name test.
            const PDFObject& handlerType = handler ? storage->getObject(handler->get("S")) : PDFObject();
            // Scripted handlers are never run; only a no-op handler settles the requirement.
            if (handlerType.isName() && handlerType.getString() == "NoOp")
            {
                entry.isSatisfiedByHandler = true;
            }
        }
        result.m_requirements.push_back(std::move(entry));
    }
    return result;
}

// Collects everything the document lists, including entries that validate() passes over because of
// a zero penalty or a no-op handler.
PDFDocumentRequirements::Requirements PDFDocumentRequirements::getRequirementFlags() const
{
    Requirements flags;
    for (const RequirementEntry& entry : m_requirements)
    {
        flags |= entry.requirement;
    }
    return flags;
}

PDFDocumentRequirements::ValidationResult PDFDocumentRequirements::validate(Requirements supported) const
{
    ValidationResult result;
    for (const RequirementEntry& entry : m_requirements)
    {
        // Unknown is ruled out explicitly, so an unrecognised requirement never counts as
        // supported, whatever flags the caller passes.
        const bool isSupported = entry.requirement != Unknown && supported.testFlag(entry.requirement);
        // A requirement with penalty 0 does not matter when it is not met.
        if (isSupported || entry.isSatisfiedByHandler || entry.penalty == 0)
        {
            continue;
        }
        // Taken before the duplicate check, so the highest penalty counts even when the name is
        // already listed: Navigation with 20 and again with 60 is named once and raises the
        // penalty to 60.
        result.penalty = std::max(result.penalty, entry.penalty);
        QString name = getRequirementName(entry.requirement);
        if (entry.requirement == Unknown)
        {
            name = tr("unknown feature '%1'").arg(QString::fromLatin1(entry.typeName));
        }
        // Compares the displayed text, so two different unknown names are both listed while a
        // repeated one is not.
        if (!result.unsupported.contains(name))
        {
            result.unsupported << name;
        }
    }
    if (!result.unsupported.isEmpty())
    {
        // Parsed penalties end at 100, so among them only a full 100 gets the stronger wording; 99
        // still gets the milder one. With nothing unsupported the message is left unset.
        if (result.penalty > 99)
        {
            result.message = tr("This document requires features that are not supported, so it may not work as its author intended: %1.")
                                 .arg(result.unsupported.join(QLatin1String(", ")));
        }
        else
        {
            result.message = tr("This document uses features that are not supported, so parts of it may not work: %1.")
                                 .arg(result.unsupported.join(QLatin1String(", ")));
        }
    }
    return result;
}

}   // namespace pdf
