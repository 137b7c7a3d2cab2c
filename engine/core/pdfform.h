// SPDX-License-Identifier: AGPL-3.0-or-later
// The interactive form of a document: its field tree and the widgets of each field.
#pragma once

#include "pdfdocument.h"

#include <QtCore/QFlags>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>

#include <functional>
#include <map>
#include <vector>

namespace pdf
{

class PDFFormField;
using PDFFormFieldPointer = QSharedPointer<PDFFormField>;

class VANTORCORE_EXPORT PDFFormField
{
public:
    enum class FieldType
    {
        Invalid,
        Button,
        Text,
        Choice,
        Signature
    };

    enum NameType
    {
        Partial,         // /T
        UserCaption,     // /TU
        FullyQualified,  // partial names of the ancestors joined with '.'
        Export,          // /TM
        NameTypeEnd
    };

    // Bits of the /Ff entry. The meaning of bits 13 and higher depends on the field type.
    enum FieldFlag : uint32_t
    {
        None = 0,
        ReadOnly = 1u << 0,
        Required = 1u << 1,
        NoExport = 1u << 2,

        // text fields
        Multiline = 1u << 12,
        Password = 1u << 13,
        FileSelect = 1u << 20,
        DoNotSpellCheck = 1u << 22,
        DoNotScroll = 1u << 23,
        Comb = 1u << 24,
        RichText = 1u << 25,

        // buttons
        NoToggleToOff = 1u << 14,
        Radio = 1u << 15,
        PushButton = 1u << 16,
        RadiosInUnison = 1u << 25,

        // choice fields
        Combo = 1u << 17,
        Edit = 1u << 18,
        Sort = 1u << 19,
        MultiSelect = 1u << 21,
        CommitOnSelectionChange = 1u << 26
    };
    Q_DECLARE_FLAGS(FieldFlags, FieldFlag)

    // Kinds of buttons, from the flags.
    enum class ButtonType
    {
        PushButton,
        RadioButton,
        CheckBox
    };

    PDFFormField() = default;

    FieldType getFieldType() const { return m_fieldType; }
    FieldFlags getFlags() const { return m_fieldFlags; }
    bool isReadOnly() const { return m_fieldFlags.testFlag(ReadOnly); }
    bool isRequired() const { return m_fieldFlags.testFlag(Required); }
    // Meaningful for buttons only.
    ButtonType getButtonType() const;

    PDFObjectReference getSelfReference() const { return m_selfReference; }
    const PDFFormField* getParentField() const { return m_parentField; }
    const std::vector<PDFFormFieldPointer>& getChildFields() const { return m_childFields; }
    // Widget annotations of this field: kids that are only widgets, and the
    // field itself when its dictionary is also its widget.
    const std::vector<PDFObjectReference>& getWidgets() const { return m_widgets; }

    const QString& getName(NameType nameType) const { return m_fieldNames[nameType]; }
    QString getFullName() const { return m_fieldNames[FullyQualified]; }

    // /V and /DV as stored (inherited from the ancestors when absent); a
    // reference to a missing object reads as null.
    const PDFObject& getValue() const { return m_value; }
    const PDFObject& getDefaultValue() const { return m_defaultValue; }
    // /MaxLen of text fields (inherited), 0 when absent.
    PDFInteger getMaxLength() const { return m_maxLength; }
    // /Opt of choice fields and buttons, as stored.
    const PDFObject& getOptions() const { return m_options; }
    // /DA and /Q (inherited from the field tree; the form's defaults apply when empty).
    const QByteArray& getDefaultAppearance() const { return m_defaultAppearance; }
    PDFInteger getQuadding() const { return m_quadding; }

    // Calls the function for this field and every field below it.
    void apply(const std::function<void(const PDFFormField*)>& function) const;

private:
    friend class PDFForm;
    friend class PDFFormParserAccess;

    FieldType m_fieldType = FieldType::Invalid;
    FieldFlags m_fieldFlags = None;
    PDFObjectReference m_selfReference;
    const PDFFormField* m_parentField = nullptr;
    std::vector<PDFFormFieldPointer> m_childFields;
    std::vector<PDFObjectReference> m_widgets;
    QString m_fieldNames[NameTypeEnd];
    PDFObject m_value;
    PDFObject m_defaultValue;
    PDFInteger m_maxLength = 0;
    PDFObject m_options;
    QByteArray m_defaultAppearance;
    PDFInteger m_quadding = 0;
};

class VANTORCORE_EXPORT PDFForm
{
public:
    enum class FormType
    {
        None,
        AcroForm,
        XFAForm
    };

    enum SignatureFlag
    {
        SignatureNone = 0,
        SignaturesExist = 1,
        AppendOnly = 2
    };
    Q_DECLARE_FLAGS(SignatureFlags, SignatureFlag)

    PDFForm() = default;

    // The form of the catalog's /AcroForm object. A damaged field tree gives
    // the fields that could be read; a missing form gives an empty one.
    static PDFForm parse(const PDFDocument* document, const PDFObject& acroFormObject);
    static PDFForm parse(const PDFObjectStorage* storage, const PDFObject& acroFormObject);

    FormType getFormType() const { return m_formType; }
    bool isAcroForm() const { return m_formType == FormType::AcroForm; }
    bool isXFAForm() const { return m_formType == FormType::XFAForm; }
    // No fields at all.
    bool isEmpty() const { return m_formFields.empty(); }

    // Top-level fields (/Fields), in order.
    const std::vector<PDFFormFieldPointer>& getFormFields() const { return m_formFields; }
    // Visits every field of the tree, parents before their kids.
    void apply(const std::function<void(const PDFFormField*)>& function) const;

    // The field of a widget annotation, null when the annotation is no widget of the form.
    const PDFFormField* getFormFieldForWidget(PDFObjectReference widget) const;
    const std::map<PDFObjectReference, const PDFFormField*>& getWidgetToFormField() const { return m_widgetToFormField; }
    // The first field with this fully qualified name, null when none.
    const PDFFormField* getFieldByFullName(const QString& fullName) const;

    // /NeedAppearances: viewers must build the widgets' appearances themselves.
    bool isAppearanceUpdateNeeded() const { return m_needAppearances; }
    SignatureFlags getSignatureFlags() const { return m_signatureFlags; }
    const QByteArray& getDefaultAppearance() const { return m_defaultAppearance; }
    PDFInteger getQuadding() const { return m_quadding; }
    const PDFObject& getResources() const { return m_resources; }
    const PDFObject& getXFA() const { return m_xfa; }

private:
    FormType m_formType = FormType::None;
    std::vector<PDFFormFieldPointer> m_formFields;
    std::map<PDFObjectReference, const PDFFormField*> m_widgetToFormField;
    bool m_needAppearances = false;
    SignatureFlags m_signatureFlags = SignatureNone;
    QByteArray m_defaultAppearance;
    PDFInteger m_quadding = 0;
    PDFObject m_resources;
    PDFObject m_xfa;
};

}   // namespace pdf

Q_DECLARE_OPERATORS_FOR_FLAGS(pdf::PDFFormField::FieldFlags)
Q_DECLARE_OPERATORS_FOR_FLAGS(pdf::PDFForm::SignatureFlags)
