// SPDX-License-Identifier: AGPL-3.0-or-later
// Optional content (layers).
#include "pdfoptionalcontent.h"

#include "pdfencoding.h"

#include <algorithm>

namespace pdf
{

namespace
{

// Real files have a few hundred groups at most; the cap keeps a hostile
// /OCProperties from costing unbounded time.
constexpr size_t MAX_GROUPS = 100000;

// Reads the layer setup of a PDF and keeps the current on/off state of each layer. Parsing
// collects the groups, the base state, the ON and OFF lists, the radio-button groups and the usage
// applications. From these getInitialStates builds a map of states, each source overriding the one
// before. The activity object holds that map: setDocument parses and then resets it, setState
// changes entries in it, and both report through the same signal. The groups in /OCGs fix the keys
// of the map, so references found elsewhere never add one.
std::vector<PDFObjectReference> readReferenceArray(const PDFObjectStorage& storage, const PDFObject& object)
{
    std::vector<PDFObjectReference> result;
    const PDFObject& resolved = storage.getObject(object);
    if (const PDFArray* array = resolved.getArray())
    {
        for (const PDFObject& item : *array)
        {
            if (item.isReference() && result.size() < MAX_GROUPS)
            {
                result.push_back(item.getReference());
            }
        }
    }
    return result;
}

// An object of another type gives an empty array, which the callers treat like a missing entry.
QByteArray nameOf(const PDFObjectStorage& storage, const PDFObject& object)
{
    const PDFObject& resolved = storage.getObject(object);
    return resolved.isName() ? resolved.getString() : QByteArray();
}

}   // namespace

// A null document, or one without optional content properties, gives an object without groups, for
// which isValid() is false.
PDFOptionalContentProperties PDFOptionalContentProperties::parse(const PDFDocument* document)
{
    PDFOptionalContentProperties properties;
    if (!document)
    {
        return properties;
    }
    const PDFObjectStorage& storage = document->getStorage();
    const PDFDictionary* ocProperties = storage.getDictionaryFromObject(document->getCatalog()->getOptionalContentProperties());
    if (!ocProperties)
    {
        return properties;
    }

    for (const PDFObjectReference& reference : readReferenceArray(storage, ocProperties->get("OCGs")))
    {
        // A reference listed twice in /OCGs is kept once, at its first position.
        if (std::any_of(properties.m_groups.cbegin(), properties.m_groups.cend(), [&](const auto& g) { return g.reference == reference; }))
        {
            continue;
        }
        PDFOptionalContentGroup group;
        group.reference = reference;
        if (const PDFDictionary* groupDictionary = storage.getDictionaryFromObject(PDFObject::createReference(reference)))
        {
            const PDFObject& name = storage.getObject(groupDictionary->get("Name"));
            if (name.isString())
            {
                group.name = PDFEncoding::convertTextString(name.getString());
            }
        }
        // Added even when the dictionary or its /Name can't be read: the name stays empty, but the
        // group still gets a state.
        properties.m_groups.push_back(std::move(group));
    }

    if (const PDFDictionary* defaultConfig = storage.getDictionaryFromObject(ocProperties->get("D")))
    {
        const QByteArray baseState = nameOf(storage, defaultConfig->get("BaseState"));
        // A missing /BaseState must not overwrite the member's default "ON".
        if (!baseState.isEmpty())
        {
            properties.m_baseState = baseState;
        }
        properties.m_on = readReferenceArray(storage, defaultConfig->get("ON"));
        properties.m_off = readReferenceArray(storage, defaultConfig->get("OFF"));
        if (const PDFArray* groups = storage.getObject(defaultConfig->get("RBGroups")).getArray())
        {
            for (const PDFObject& group : *groups)
            {
                // Each element of /RBGroups is itself an array of references; one without
                // references ties no groups together and is dropped.
                std::vector<PDFObjectReference> members = readReferenceArray(storage, group);
                if (!members.empty())
                {
                    properties.m_radioButtonGroups.push_back(std::move(members));
                }
            }
        }
        // Stored resolved, because getInitialStates asks it for its array directly. The elements
        // may still be references and are resolved there, so the same document has to be passed
        // in.
        properties.m_usageApplications = storage.getObject(defaultConfig->get("AS"));
    }
    return properties;
}

// The last source that names a group wins. With base state OFF and a group in the ON list, the
// group starts on; if an application for the Print event lists category Print and the group's
// PrintState is OFF, it ends off for OCUsage::Print, while OCUsage::View skips that application.
std::map<PDFObjectReference, OCState> PDFOptionalContentProperties::getInitialStates(const PDFDocument* document, OCUsage usage) const
{
    std::map<PDFObjectReference, OCState> states;
    // "Unchanged" has no earlier state to keep when a document is opened, so it
    // is read like ON, the default of the format.
    const OCState base = m_baseState == "OFF" ? OCState::Off : OCState::On;
    for (const PDFOptionalContentGroup& group : m_groups)
    {
        states[group.reference] = base;
    }
    // Uses find, not operator[], so that a reference missing from /OCGs adds no entry and getState
    // still answers Unknown for it.
    auto setIfGroup = [&states](PDFObjectReference reference, OCState state) {
        auto it = states.find(reference);
        if (it != states.end())
        {
            it->second = state;
        }
    };
    for (const PDFObjectReference& reference : m_on)
    {
        setIfGroup(reference, OCState::On);
    }
    // Runs after the ON list, so a group named in both lists ends off.
    for (const PDFObjectReference& reference : m_off)
    {
        setIfGroup(reference, OCState::Off);
    }

    // Usage applications: for the event that matches the usage, the groups'
    // usage dictionaries give the state for the listed categories.
    if (!document || usage == OCUsage::Invalid)
    {
        // Invalid has to leave here, since the selection of the event name below would turn it
        // into "Export".
        return states;
    }
    const PDFObjectStorage& storage = document->getStorage();
    const QByteArray event = usage == OCUsage::View ? "View" : (usage == OCUsage::Print ? "Print" : "Export");
    const PDFArray* applications = m_usageApplications.getArray();
    if (!applications)
    {
        return states;
    }
    for (const PDFObject& applicationObject : *applications)
    {
        const PDFDictionary* application = storage.getDictionaryFromObject(applicationObject);
        if (!application || nameOf(storage, application->get("Event")) != event)
        {
            continue;
        }
        std::vector<QByteArray> categories;
        if (const PDFArray* categoryArray = storage.getObject(application->get("Category")).getArray())
        {
            for (const PDFObject& category : *categoryArray)
            {
                // An entry that is no name becomes an empty array, which matches no category below
                // and is skipped.
                categories.push_back(nameOf(storage, category));
            }
        }
        for (const PDFObjectReference& reference : readReferenceArray(storage, application->get("OCGs")))
        {
            const PDFDictionary* group = storage.getDictionaryFromObject(PDFObject::createReference(reference));
            const PDFDictionary* usageDictionary = group ? storage.getDictionaryFromObject(group->get("Usage")) : nullptr;
            if (!usageDictionary)
            {
                continue;
            }
            // The event only selects the application; its categories select the states. They apply
            // in array order, so for [View Print] with ViewState ON and PrintState OFF the group
            // ends off.
            for (const QByteArray& category : categories)
            {
                QByteArray stateKey;
                if (category == "View")
                {
                    stateKey = "ViewState";
                }
                else if (category == "Print")
                {
                    stateKey = "PrintState";
                }
                else if (category == "Export")
                {
                    stateKey = "ExportState";
                }
                else
                {
                    // Zoom, language and user categories depend on the viewer's
                    // situation, which is not known here; they keep the state.
                    continue;
                }
                const PDFDictionary* categoryDictionary = storage.getDictionaryFromObject(usageDictionary->get(category));
                if (!categoryDictionary)
                {
                    continue;
                }
                // A value other than ON or OFF leaves the state from the earlier steps.
                const QByteArray state = nameOf(storage, categoryDictionary->get(stateKey));
                if (state == "ON")
                {
                    setIfGroup(reference, OCState::On);
                }
                else if (state == "OFF")
                {
                    setIfGroup(reference, OCState::Off);
                }
            }
        }
    }
    return states;
}

// m_usage is set before setDocument runs, because the initial states depend on it.
PDFOptionalContentActivity::PDFOptionalContentActivity(const PDFDocument* document, OCUsage usage, QObject* parent)
    : QObject(parent), m_usage(usage)
{
    setDocument(document);
}

// Properties are parsed before the states are derived from them. The pointer is kept and read
// again by applyConfiguration, so the document must outlive its use here. Null leaves no groups
// and no states.
void PDFOptionalContentActivity::setDocument(const PDFDocument* document)
{
    m_document = document;
    m_properties = PDFOptionalContentProperties::parse(document);
    applyConfiguration();
}

// Drops all changes made through setState. The signal is sent even when the new states equal the
// old ones.
void PDFOptionalContentActivity::applyConfiguration()
{
    m_states = m_properties.getInitialStates(m_document, m_usage);
    emit optionalContentActivityChanged();
}

OCState PDFOptionalContentActivity::getState(PDFObjectReference ocg) const
{
    auto it = m_states.find(ocg);
    return it != m_states.end() ? it->second : OCState::Unknown;
}

void PDFOptionalContentActivity::setState(PDFObjectReference ocg, OCState state, bool preserveRadioButtons)
{
    auto it = m_states.find(ocg);
    // Without a real change no signal is sent, so a listener that writes back the state it was
    // told of causes no endless loop.
    if (it == m_states.end() || state == OCState::Unknown || it->second == state)
    {
        return;
    }
    it->second = state;
    if (state == OCState::On && preserveRadioButtons)
    {
        // A group can belong to several radio-button groups, so the search goes on after a match:
        // with {A, B} and {A, C}, switching A on switches B and C off. Switching a group off
        // leaves the others alone, so all may be off.
        for (const std::vector<PDFObjectReference>& group : m_properties.getRadioButtonGroups())
        {
            if (std::find(group.cbegin(), group.cend(), ocg) == group.cend())
            {
                continue;
            }
            for (const PDFObjectReference& other : group)
            {
                auto otherIt = m_states.find(other);
                // Members that aren't listed in /OCGs have no entry and are passed over.
                if (other != ocg && otherIt != m_states.end())
                {
                    otherIt->second = OCState::Off;
                }
            }
        }
    }
    // Sent once, after the whole radio-button group is updated, so listeners don't see two members
    // on halfway through.
    emit optionalContentActivityChanged();
}

}   // namespace pdf
