// SPDX-License-Identifier: AGPL-3.0-or-later
// The interactive form of a document.
#include "pdfform.h"

#include "pdfencoding.h"

#include <set>

namespace pdf
{

namespace
{

// Real field trees are a few levels deep; deeper ones are damaged or hostile.
constexpr int MAX_FIELD_TREE_DEPTH = 64;


// Goes by /Subtype alone and compares the entry as it is stored; without a storage parameter,
// nothing here follows a reference.
bool isWidget(const PDFDictionary* dictionary)
{
    const PDFObject& subtype = dictionary->get("Subtype");
    return subtype.isName() && subtype.getString() == "Widget";
}

// A kid that is only a widget of its parent: a widget annotation without a name
// and without field entries of its own.
bool isPureWidget(const PDFDictionary* dictionary)
{
    // Any one of /T, /Kids or /FT is enough to make the kid a field of its own, which parse then
    // reads as a child. A kid without them adds only its reference to the parent's widget list.
    return isWidget(dictionary) && !dictionary->hasKey("T") && !dictionary->hasKey("Kids") && !dictionary->hasKey("FT");
}

}   // namespace

// Builds fields; a friend of PDFFormField.
class PDFFormParserAccess
{
public:
    // Entries a field takes from its ancestors when it has none of its own.
    struct Inherited
    {
        // The entries are kept as stored, so one may still be a reference; parse resolves it at
        // the field that uses it.
        PDFObject fieldType;
        PDFObject fieldFlags;
        PDFObject value;
        PDFObject defaultValue;
        PDFObject maxLength;
        PDFObject defaultAppearance;
        PDFObject quadding;
    };

    // Returns null when the reference was already met, lies too deep or leads to no dictionary.
    // The visited set and the widget map are shared by the whole form, while inherited is the
    // parent's merged set.
    static PDFFormFieldPointer parse(const PDFObjectStorage& storage, PDFObjectReference reference, PDFFormField* parent, const Inherited& inherited,
                                     int depth, std::set<PDFObjectReference>& visited,
                                     std::map<PDFObjectReference, const PDFFormField*>& widgetMap);
};

// Visits a field before its descendants, and siblings in their stored order.
void PDFFormField::apply(const std::function<void(const PDFFormField*)>& function) const
{
    // Iterative, so that a deep tree cannot exhaust the stack.
    std::vector<const PDFFormField*> stack = { this };
    while (!stack.empty())
    {
        const PDFFormField* field = stack.back();
        stack.pop_back();
        function(field);
        // Pushed in reverse because the stack hands back the last entry first: for kids A and B, B
        // goes in before A, so A and everything below it is visited before B.
        for (auto it = field->m_childFields.rbegin(); it != field->m_childFields.rend(); ++it)
        {
            stack.push_back(it->data());
        }
    }
}

// The order of the tests matters: a field with both bits set counts as a push button, and one with
// neither is a check box.
PDFFormField::ButtonType PDFFormField::getButtonType() const
{
    if (m_fieldFlags.testFlag(PushButton))
    {
        return ButtonType::PushButton;
    }
    if (m_fieldFlags.testFlag(Radio))
    {
        return ButtonType::RadioButton;
    }
    return ButtonType::CheckBox;
}

PDFForm PDFForm::parse(const PDFDocument* document, const PDFObject& acroFormObject)
{
    return document ? parse(&document->getStorage(), acroFormObject) : PDFForm();
}

namespace
{

// The presence of the key decides, not its value. An own entry replaces the inherited one as a
// whole, so /Ff bits of parent and kid are never combined.
PDFObject inheritable(const PDFDictionary* dictionary, const char* key, const PDFObject& inherited)
{
    return dictionary->hasKey(key) ? dictionary->get(key) : inherited;
}

}   // namespace

// Without a storage or a form dictionary the result keeps FormType::None; past that point it is
// AcroForm or XFAForm, even if no field could be read.
PDFForm PDFForm::parse(const PDFObjectStorage* storage, const PDFObject& acroFormObject)
{
    PDFForm form;
    if (!storage)
    {
        return form;
    }
    const PDFDictionary* acroForm = storage->getDictionaryFromObject(acroFormObject);
    if (!acroForm)
    {
        return form;
    }

    form.m_xfa = acroForm->get("XFA");
    // The entry is tested both as stored and resolved, so an /XFA reference that leads to null
    // still gives a plain AcroForm.
    form.m_formType = form.m_xfa.isNull() || storage->getObject(form.m_xfa).isNull() ? FormType::AcroForm : FormType::XFAForm;

    const PDFObject& needAppearances = storage->getObject(acroForm->get("NeedAppearances"));
    form.m_needAppearances = needAppearances.isBool() && needAppearances.getBool();
    const PDFObject& sigFlags = storage->getObject(acroForm->get("SigFlags"));
    if (sigFlags.isInt())
    {
        // The mask keeps just the two bits that SignatureFlag declares: a stored 7 becomes 3,
        // SignaturesExist with AppendOnly.
        form.m_signatureFlags = SignatureFlags(int(sigFlags.getInteger() & 0x3));
    }
    const PDFObject& da = storage->getObject(acroForm->get("DA"));
    if (da.isString())
    {
        form.m_defaultAppearance = da.getString();
    }
    const PDFObject& q = storage->getObject(acroForm->get("Q"));
    if (q.isInt())
    {
        form.m_quadding = q.getInteger();
    }
    form.m_resources = acroForm->get("DR");

    // Starts empty: the form's own /DA and /Q are not handed down, so a field can tell "none in
    // the tree" (empty or 0) from an entry found there.
    PDFFormParserAccess::Inherited inherited;
    // One set serves all top-level fields, so a field reachable by two paths is read only where it
    // is met first.
    std::set<PDFObjectReference> visited;
    if (const PDFArray* fields = storage->getObject(acroForm->get("Fields")).getArray())
    {
        for (const PDFObject& item : *fields)
        {
            if (!item.isReference())
            {
                // Fields are indirect objects; a direct one cannot be a widget's parent.
                continue;
            }
            // The map receives raw pointers to fields on the heap. They stay valid when the shared
            // pointers or the form are moved or copied, as long as some copy still owns the field
            // tree.
            PDFFormFieldPointer field =
                PDFFormParserAccess::parse(*storage, item.getReference(), nullptr, inherited, 0, visited, form.m_widgetToFormField);
            if (field)
            {
                form.m_formFields.push_back(std::move(field));
            }
        }
    }
    return form;
}

PDFFormFieldPointer PDFFormParserAccess::parse(const PDFObjectStorage& storage, PDFObjectReference reference, PDFFormField* parent,
                                               const Inherited& parentInherited, int depth, std::set<PDFObjectReference>& visited,
                                               std::map<PDFObjectReference, const PDFFormField*>& widgetMap)
{
    // Top-level fields have depth 0, so depth 64 is still read and 65 is not. Inserting the
    // reference before any kid is followed ends cycles: a kid that points back to an ancestor
    // gives null here.
    if (depth > MAX_FIELD_TREE_DEPTH || !visited.insert(reference).second)
    {
        return PDFFormFieldPointer();
    }
    const PDFDictionary* dictionary = storage.getDictionaryFromObject(PDFObject::createReference(reference));
    if (!dictionary)
    {
        return PDFFormFieldPointer();
    }

    // Only a reference that resolves to null is replaced. Other references are kept as they are,
    // so users of the value must resolve them through the storage.
    auto resolveValue = [&storage](const PDFObject& object) {
        return object.isReference() && storage.getObject(object).isNull() ? PDFObject() : object;
    };

    // Merged once per field, then used twice: for this field's own members and as the starting
    // point of its kids.
    Inherited inherited;
    inherited.fieldType = inheritable(dictionary, "FT", parentInherited.fieldType);
    inherited.fieldFlags = inheritable(dictionary, "Ff", parentInherited.fieldFlags);
    inherited.value = inheritable(dictionary, "V", parentInherited.value);
    inherited.defaultValue = inheritable(dictionary, "DV", parentInherited.defaultValue);
    inherited.maxLength = inheritable(dictionary, "MaxLen", parentInherited.maxLength);
    inherited.defaultAppearance = inheritable(dictionary, "DA", parentInherited.defaultAppearance);
    inherited.quadding = inheritable(dictionary, "Q", parentInherited.quadding);

    PDFFormFieldPointer field(new PDFFormField());
    field->m_selfReference = reference;
    // A plain back pointer: the parent owns its kids through shared pointers, and a shared pointer
    // in this direction would form a cycle that is never freed.
    field->m_parentField = parent;

    // A missing or unknown type leaves FieldType::Invalid, but the field is still kept, since it
    // may only group kids that carry their own /FT.
    const PDFObject& fieldType = storage.getObject(inherited.fieldType);
    if (fieldType.isName())
    {
        const QByteArray name = fieldType.getString();
        if (name == "Btn")
        {
            field->m_fieldType = PDFFormField::FieldType::Button;
        }
        else if (name == "Tx")
        {
            field->m_fieldType = PDFFormField::FieldType::Text;
        }
        else if (name == "Ch")
        {
            field->m_fieldType = PDFFormField::FieldType::Choice;
        }
        else if (name == "Sig")
        {
            field->m_fieldType = PDFFormField::FieldType::Signature;
        }
    }
    const PDFObject& flags = storage.getObject(inherited.fieldFlags);
    if (flags.isInt())
    {
        // The cast keeps the low 32 bits, so flags written as a negative number give the same bit
        // pattern as their unsigned form.
        field->m_fieldFlags = PDFFormField::FieldFlags(int(uint32_t(flags.getInteger())));
    }
    field->m_value = resolveValue(inherited.value);
    field->m_defaultValue = resolveValue(inherited.defaultValue);
    const PDFObject& maxLength = storage.getObject(inherited.maxLength);
    // Zero and negative lengths are ignored and leave 0, which stands for no limit given.
    if (maxLength.isInt() && maxLength.getInteger() > 0)
    {
        field->m_maxLength = maxLength.getInteger();
    }
    const PDFObject& da = storage.getObject(inherited.defaultAppearance);
    if (da.isString())
    {
        field->m_defaultAppearance = da.getString();
    }
    const PDFObject& q = storage.getObject(inherited.quadding);
    if (q.isInt())
    {
        field->m_quadding = q.getInteger();
    }
    // Read from this dictionary only; unlike the entries above, it is not taken from ancestors.
    field->m_options = dictionary->get("Opt");

    auto readText = [&](const char* key) -> QString {
        const PDFObject& object = storage.getObject(dictionary->get(key));
        return object.isString() ? PDFEncoding::convertTextString(object.getString()) : QString();
    };
    field->m_fieldNames[PDFFormField::Partial] = readText("T");
    field->m_fieldNames[PDFFormField::UserCaption] = readText("TU");
    field->m_fieldNames[PDFFormField::Export] = readText("TM");
    // The parent's name is complete by now because kids are parsed further down. With parent
    // "address" and /T "city" the result is "address.city"; without /T the field shares its
    // parent's full name.
    QString fullName = parent ? parent->m_fieldNames[PDFFormField::FullyQualified] : QString();
    const QString& partial = field->m_fieldNames[PDFFormField::Partial];
    if (!partial.isEmpty())
    {
        fullName = fullName.isEmpty() ? partial : fullName + QLatin1Char('.') + partial;
    }
    field->m_fieldNames[PDFFormField::FullyQualified] = fullName;

    // A field whose dictionary is also its only widget.
    if (isWidget(dictionary))
    {
        field->m_widgets.push_back(reference);
    }

    if (const PDFArray* kids = storage.getObject(dictionary->get("Kids")).getArray())
    {
        for (const PDFObject& kid : *kids)
        {
            if (!kid.isReference())
            {
                continue;
            }
            const PDFDictionary* kidDictionary = storage.getDictionaryFromObject(kid);
            if (!kidDictionary)
            {
                continue;
            }
            if (isPureWidget(kidDictionary))
            {
                // Marking the widget as visited gives it to the first field that lists it and
                // drops repeats within the same /Kids.
                if (visited.insert(kid.getReference()).second)
                {
                    field->m_widgets.push_back(kid.getReference());
                }
                continue;
            }
            // Names and inherited entries of this field must be set before this call, as the child
            // reads both.
            PDFFormFieldPointer child = parse(storage, kid.getReference(), field.data(), inherited, depth + 1, visited, widgetMap);
            if (child)
            {
                field->m_childFields.push_back(std::move(child));
            }
        }
    }

    // Each reference passes the visited set once, so no widget is claimed by two fields and
    // emplace meets no existing key.
    for (const PDFObjectReference& widget : field->m_widgets)
    {
        widgetMap.emplace(widget, field.data());
    }
    return field;
}

void PDFForm::apply(const std::function<void(const PDFFormField*)>& function) const
{
    for (const PDFFormFieldPointer& field : m_formFields)
    {
        field->apply(function);
    }
}

const PDFFormField* PDFForm::getFormFieldForWidget(PDFObjectReference widget) const
{
    auto it = m_widgetToFormField.find(widget);
    return it != m_widgetToFormField.end() ? it->second : nullptr;
}

const PDFFormField* PDFForm::getFieldByFullName(const QString& fullName) const
{
    const PDFFormField* result = nullptr;
    // The walk cannot be stopped early, so the test on result keeps the first match. Where a kid
    // without /T shares its parent's name, the parent is returned, being visited first.
    apply([&](const PDFFormField* field) {
        if (!result && field->getFullName() == fullName)
        {
            result = field;
        }
    });
    return result;
}

}   // namespace pdf
