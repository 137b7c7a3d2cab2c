// SPDX-License-Identifier: AGPL-3.0-or-later
// Parsing of destinations and action dictionaries with their /Next chains.
#include "pdfaction.h"

#include "pdfencoding.h"

#include <algorithm>
#include <optional>

namespace pdf
{

namespace
{

// NaN marks an operand that is null or not a number. PDFDestination::createObject turns it back
// into null, so "not given" stays distinct from 0. The storage may be null, in which case the
// object is examined as it stands.
double numberOrNaN(const PDFObjectStorage* storage, const PDFObject& object)
{
    const PDFObject& value = storage ? storage->getObject(object) : object;
    return value.isNumber() ? value.getNumber() : std::numeric_limits<double>::quiet_NaN();
}

// Limits how deep /Next actions may nest. The first action has depth 0, so 65 levels are read and
// anything deeper is dropped. This also bounds the recursion for directly nested dictionaries,
// which the visited list in parseImpl does not record.
constexpr int maximumChainDepth = 64;

}   // namespace

PDFDestination PDFDestination::createNamed(const QByteArray& name)
{
    PDFDestination destination;
    destination.m_type = DestinationType::Named;
    destination.m_name = name;
    return destination;
}

// The counterpart of parse(). A named destination is written as a string even if it was read from
// a name. The result is a null object when the type has no entry in the table or no page is known,
// so callers have to expect null.
PDFObject PDFDestination::createObject() const
{
    if (m_type == DestinationType::Named)
    {
        return PDFObject::createString(m_name);
    }

    static const std::pair<DestinationType, const char*> names[] = {
        { DestinationType::XYZ, "XYZ" },   { DestinationType::Fit, "Fit" },   { DestinationType::FitH, "FitH" },
        { DestinationType::FitV, "FitV" }, { DestinationType::FitR, "FitR" }, { DestinationType::FitB, "FitB" },
        { DestinationType::FitBH, "FitBH" }, { DestinationType::FitBV, "FitBV" },
    };
    // The search yields the name to write and also rejects types that have no explicit array form.
    auto it = std::find_if(std::cbegin(names), std::cend(names), [this](const auto& entry) { return entry.first == m_type; });
    if (it == std::cend(names) || (!m_hasPageReference && m_pageIndex < 0))
    {
        return PDFObject();
    }

    PDFArrayBuilder array;
    // A page reference takes precedence over the page index, which is used only when there is no
    // reference.
    array.appendItem(m_hasPageReference ? PDFObject::createReference(m_pageReference) : PDFObject::createInteger(m_pageIndex));
    array.appendItem(PDFObject::createName(it->second));
    // Unset operands keep their place as null. An array with /XYZ null 700 null is read as NaN,
    // 700, NaN and written with the same three operands again.
    auto number = [](double value) { return std::isnan(value) ? PDFObject() : PDFObject::createReal(value); };
    switch (m_type)
    {
        case DestinationType::XYZ:
            array.appendItem(number(m_left));
            array.appendItem(number(m_top));
            array.appendItem(number(m_zoom));
            break;
        case DestinationType::FitH:
        case DestinationType::FitBH:
            array.appendItem(number(m_top));
            break;
        case DestinationType::FitV:
        case DestinationType::FitBV:
            array.appendItem(number(m_left));
            break;
        case DestinationType::FitR:
            // The order left, bottom, right, top has to match the indices 2 to 5 that parse()
            // reads for FitR.
            array.appendItem(number(m_left));
            array.appendItem(number(m_bottom));
            array.appendItem(number(m_right));
            array.appendItem(number(m_top));
            break;
        default:
            break;
    }
    return array.buildObject();
}

// Accepts a name, a string, an array or a dictionary with /D. Input it cannot read gives a
// default-constructed destination rather than an exception, so callers check isValid(), as
// parseOpenAction does.
PDFDestination PDFDestination::parse(const PDFObjectStorage* storage, PDFObject object)
{
    if (storage)
    {
        object = storage->getObjectResolved(object);
    }
    if (object.isName() || object.isString())
    {
        return createNamed(object.getString());
    }
    // A destination dictionary of a named tree wraps the array in /D.
    if (object.isDictionary())
    {
        const PDFObject& inner = object.getDictionary()->get("D");
        return inner.isDictionary() ? PDFDestination() : parse(storage, inner);
    }
    const PDFArray* array = object.getArray();
    // The page and the type name are the least an explicit destination needs.
    if (!array || array->getCount() < 2)
    {
        return PDFDestination();
    }

    PDFDestination destination;
    // The page item is not resolved, because the reference itself identifies the page and is what
    // gets stored.
    const PDFObject& pageObject = array->getItem(0);
    if (pageObject.isReference())
    {
        destination.m_pageReference = pageObject.getReference();
        destination.m_hasPageReference = true;
    }
    else if (pageObject.isInt())
    {
        // Remote destinations give page numbers (0-based) instead of references.
        destination.m_pageIndex = pageObject.getInteger();
    }
    else
    {
        return PDFDestination();
    }

    // Unlike the page, the type may be an indirect object whose value is wanted, so it is resolved
    // when there is a storage.
    const PDFObject& typeObject = storage ? storage->getObject(array->getItem(1)) : array->getItem(1);
    if (!typeObject.isName())
    {
        return PDFDestination();
    }
    const QByteArray type = typeObject.getString();
    // Items 0 and 1 are the page and the type, so the operands start at index 2. For /XYZ 0 700 1
    // that makes left 0, top 700 and zoom 1.
    auto item = [&](size_t index) { return numberOrNaN(storage, array->getItem(index)); };
    if (type == "XYZ")
    {
        destination.m_type = DestinationType::XYZ;
        destination.m_left = item(2);
        destination.m_top = item(3);
        destination.m_zoom = item(4);
    }
    else if (type == "Fit")
    {
        destination.m_type = DestinationType::Fit;
    }
    else if (type == "FitH")
    {
        destination.m_type = DestinationType::FitH;
        destination.m_top = item(2);
    }
    else if (type == "FitV")
    {
        destination.m_type = DestinationType::FitV;
        destination.m_left = item(2);
    }
    else if (type == "FitR")
    {
        destination.m_type = DestinationType::FitR;
        destination.m_left = item(2);
        destination.m_bottom = item(3);
        destination.m_right = item(4);
        destination.m_top = item(5);
    }
    else if (type == "FitB")
    {
        destination.m_type = DestinationType::FitB;
    }
    else if (type == "FitBH")
    {
        destination.m_type = DestinationType::FitBH;
        destination.m_top = item(2);
    }
    else if (type == "FitBV")
    {
        destination.m_type = DestinationType::FitBV;
        destination.m_left = item(2);
    }
    else
    {
        // An unknown type discards the page already read, so no destination leaves here with a
        // page but no type.
        return PDFDestination();
    }
    return destination;
}

// Lists this action and all that follow it, depth first, each before its own successors. If A is
// followed by B and C, and B by D, the result is A, B, D, C. The pointers are not owning: they
// hold only while this action keeps its successors alive.
std::vector<const PDFAction*> PDFAction::getActionList() const
{
    std::vector<const PDFAction*> result;
    std::vector<const PDFAction*> stack = { this };
    while (!stack.empty())
    {
        const PDFAction* action = stack.back();
        stack.pop_back();
        result.push_back(action);
        // Pushed in reverse, because the stack hands out the last one first and the first
        // successor has to run first.
        for (auto it = action->m_nextActions.rbegin(); it != action->m_nextActions.rend(); ++it)
        {
            stack.push_back(it->data());
        }
    }
    return result;
}

// Each call starts with an empty visited list, so repeated references are detected within one
// action tree and not across separate calls.
PDFActionPtr PDFAction::parse(const PDFObjectStorage* storage, PDFObject object)
{
    std::vector<PDFObjectReference> visited;
    return parseImpl(storage, std::move(object), visited, 0);
}

// An open action may be a bare destination instead of an action dictionary. An array, name or
// string is wrapped in a GoTo action, and an unreadable destination gives a null pointer.
PDFActionPtr PDFAction::parseOpenAction(const PDFObjectStorage* storage, PDFObject object)
{
    const PDFObject& resolved = storage ? storage->getObjectResolved(object) : object;
    if (resolved.isArray() || resolved.isName() || resolved.isString())
    {
        PDFDestination destination = PDFDestination::parse(storage, resolved);
        return destination.isValid() ? PDFActionPtr(new PDFActionGoTo(std::move(destination))) : PDFActionPtr();
    }
    // The original object is passed on, not the resolved one. parseImpl can then record its
    // reference and notice a /Next that leads back to the first action.
    return parse(storage, std::move(object));
}

// Reads one action and then recurses into its /Next. Null means that this action is dropped along
// with everything after it; the caller skips the null and keeps what it already has.
PDFActionPtr PDFAction::parseImpl(const PDFObjectStorage* storage, PDFObject object, std::vector<PDFObjectReference>& visited, int depth)
{
    if (depth > maximumChainDepth)
    {
        return nullptr;
    }
    if (object.isReference())
    {
        const PDFObjectReference reference = object.getReference();
        // The list is shared by the whole tree and never shrinks. This breaks loops, and it also
        // means that an action referenced from two places is kept only where it is met first.
        if (std::find(visited.begin(), visited.end(), reference) != visited.end())
        {
            return nullptr;
        }
        // Must be recorded before /Next is followed, or an action that names itself as its
        // successor would be parsed again down to the depth limit.
        visited.push_back(reference);
        // Without a storage a reference cannot be followed; the null object put in its place ends
        // in the null return below.
        object = storage ? storage->getObjectResolved(object) : PDFObject();
    }
    const PDFDictionary* dictionary = object.getDictionary();
    if (!dictionary)
    {
        return nullptr;
    }
    // Looks up an entry and resolves it when there is a storage. /D and /Next are read directly
    // from the dictionary instead, since the functions that take them need or resolve the
    // reference themselves.
    auto get = [&](const char* key) -> const PDFObject& { return storage ? storage->getObject(dictionary->get(key)) : dictionary->get(key); };

    const PDFObject& typeObject = get("S");
    if (!typeObject.isName())
    {
        return nullptr;
    }
    const QByteArray type = typeObject.getString();

    PDFActionPtr action;
    if (type == "GoTo")
    {
        // The action is kept even when its destination is invalid, so its /Next is still followed.
        // parseOpenAction is stricter with a bare destination.
        action.reset(new PDFActionGoTo(PDFDestination::parse(storage, dictionary->get("D"))));
    }
    else if (type == "URI")
    {
        const PDFObject& uri = get("URI");
        // A missing or mistyped address becomes an empty one, and the action still keeps its place
        // in the chain.
        action.reset(new PDFActionURI(uri.isString() || uri.isName() ? uri.getString() : QByteArray()));
    }
    else if (type == "Named")
    {
        const PDFObject& name = get("N");
        const QByteArray text = name.isName() || name.isString() ? name.getString() : QByteArray();
        // Names not matched below stay Custom, and the text is stored too, so /Print arrives as
        // Custom with "Print".
        PDFActionNamed::NamedActionType kind = PDFActionNamed::NamedActionType::Custom;
        if (text == "NextPage")
            kind = PDFActionNamed::NamedActionType::NextPage;
        else if (text == "PrevPage")
            kind = PDFActionNamed::NamedActionType::PrevPage;
        else if (text == "FirstPage")
            kind = PDFActionNamed::NamedActionType::FirstPage;
        else if (text == "LastPage")
            kind = PDFActionNamed::NamedActionType::LastPage;
        action.reset(new PDFActionNamed(kind, text));
    }
    else if (type == "SetOCGState")
    {
        // /State: a switch name, then the groups it applies to, and so on.
        PDFActionSetOCGState::StateChangeItems items;
        const PDFObject& state = get("State");
        if (const PDFArray* array = state.getArray())
        {
            // Empty until a known switch name is met, and groups listed before that are ignored.
            // With /ON 5 0 R 6 0 R /OFF 7 0 R the items are ON for 5, ON for 6 and OFF for 7.
            std::optional<PDFActionSetOCGState::SwitchType> switchType;
            for (const PDFObject& item : array->getItems())
            {
                const PDFObject& resolvedItem = storage ? storage->getObject(item) : item;
                // A group is stored by its reference, so the unresolved item is the one tested. A
                // reference that resolves to a name is treated as a switch instead.
                if (item.isReference() && !resolvedItem.isName())
                {
                    if (switchType)
                    {
                        items.emplace_back(*switchType, item.getReference());
                    }
                }
                else if (resolvedItem.isName())
                {
                    // An unknown name clears the switch, so the groups after it are skipped rather
                    // than given the previous state.
                    const QByteArray name = resolvedItem.getString();
                    if (name == "ON")
                        switchType = PDFActionSetOCGState::SwitchType::ON;
                    else if (name == "OFF")
                        switchType = PDFActionSetOCGState::SwitchType::OFF;
                    else if (name == "Toggle")
                        switchType = PDFActionSetOCGState::SwitchType::Toggle;
                    else
                        switchType.reset();
                }
            }
        }
        const PDFObject& preserve = get("PreserveRB");
        // A missing or non-boolean /PreserveRB counts as true.
        action.reset(new PDFActionSetOCGState(std::move(items), preserve.isBool() ? preserve.getBool() : true));
    }
    else if (type == "ResetForm")
    {
        std::vector<PDFObjectReference> references;
        QStringList names;
        if (const PDFArray* fields = get("Fields").getArray())
        {
            // Fields may be given by reference or by name. The two kinds go into separate lists,
            // so their order relative to each other is lost, and items of other types are ignored.
            for (const PDFObject& item : fields->getItems())
            {
                if (item.isReference())
                {
                    references.push_back(item.getReference());
                }
                else if (item.isString())
                {
                    names << PDFEncoding::convertTextString(item.getString());
                }
            }
        }
        const PDFObject& flags = get("Flags");
        // Only the lowest bit counts: flags 1 and 3 set exclude, while 2 or a missing entry leaves
        // it false.
        const bool exclude = flags.isInt() && (flags.getInteger() & 1) != 0;
        action.reset(new PDFActionResetForm(std::move(references), std::move(names), exclude));
    }
    else
    {
        // Of these types only the kind is kept and their own entries are not read. They still
        // become actions, so that the chain continues through their /Next.
        static const std::pair<const char*, ActionType> others[] = {
            { "GoToR", ActionType::GoToR },         { "GoToE", ActionType::GoToE },   { "GoToDp", ActionType::GoToDp },
            { "Launch", ActionType::Launch },       { "Thread", ActionType::Thread }, { "Sound", ActionType::Sound },
            { "Movie", ActionType::Movie },         { "Hide", ActionType::Hide },
            { "Rendition", ActionType::Rendition }, { "Trans", ActionType::Transition }, { "GoTo3DView", ActionType::GoTo3DView },
            { "JavaScript", ActionType::JavaScript }, { "SubmitForm", ActionType::SubmitForm },
            { "ImportData", ActionType::ImportData }, { "RichMediaExecute", ActionType::RichMediaExecute },
        };
        for (const auto& [name, actionType] : others)
        {
            if (type == name)
            {
                action.reset(new PDFActionOther(actionType));
                break;
            }
        }
        // An unknown type ends the chain here, because its /Next is read only after this point.
        if (!action)
        {
            return nullptr;
        }
    }

    // Both forms are needed: the resolved one shows whether this is an array, while the raw one
    // still carries the reference that parseImpl checks against the visited list.
    const PDFObject& next = dictionary->get("Next");
    const PDFObject& nextResolved = storage ? storage->getObject(next) : next;
    if (nextResolved.isArray())
    {
        for (const PDFObject& item : nextResolved.getArray()->getItems())
        {
            // Items of one array share the same depth, so a long flat list does not use up the
            // depth limit. An item that cannot be read is left out and the rest keep their order.
            if (PDFActionPtr nextAction = parseImpl(storage, item, visited, depth + 1))
            {
                action->m_nextActions.push_back(nextAction);
            }
        }
    }
    else if (!next.isNull())
    {
        if (PDFActionPtr nextAction = parseImpl(storage, next, visited, depth + 1))
        {
            action->m_nextActions.push_back(nextAction);
        }
    }
    return action;
}

}   // namespace pdf
