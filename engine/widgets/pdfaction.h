// SPDX-License-Identifier: AGPL-3.0-or-later
// Destinations and the actions of documents: go to a destination, open a URI,
// named navigation, switch layers, reset form fields. Other action types are
// recognised only so that chains (/Next) can be walked; nothing performs them.
#pragma once

#include "pdfwidgetsglobal.h"
#include "pdfdocument.h"

#include <QtCore/QSharedPointer>
#include <QtCore/QStringList>

#include <cmath>
#include <limits>
#include <vector>

namespace pdf
{

enum class DestinationType
{
    Invalid = 0,
    Named = 1,
    XYZ = 2,
    Fit = 3,
    FitH = 4,
    FitV = 5,
    FitR = 6,
    FitB = 7,
    FitBH = 8,
    FitBV = 9
};

class VANTORWIDGETS_EXPORT PDFDestination
{
public:
    PDFDestination() = default;

    // An explicit destination array or a name/string (named destination);
    // anything else gives an invalid destination.
    static PDFDestination parse(const PDFObjectStorage* storage, PDFObject object);
    static PDFDestination createNamed(const QByteArray& name);
    // The destination as stored in a document: its name (a string) or the
    // array [page type coordinates...], unset coordinates as null. The page is
    // the reference when there is one, else the page index. Null when invalid.
    PDFObject createObject() const;

    DestinationType getDestinationType() const { return m_type; }
    void setDestinationType(DestinationType type) { m_type = type; }
    bool isValid() const { return m_type != DestinationType::Invalid; }

    PDFInteger getPageIndex() const { return m_pageIndex; }
    void setPageIndex(PDFInteger pageIndex) { m_pageIndex = pageIndex; }
    PDFObjectReference getPageReference() const { return m_pageReference; }
    void setPageReference(PDFObjectReference reference) { m_pageReference = reference; m_hasPageReference = reference.isValid(); }
    bool hasPageReference() const { return m_hasPageReference; }

    // Unset values are NaN.
    double getLeft() const { return m_left; }
    double getTop() const { return m_top; }
    double getRight() const { return m_right; }
    double getBottom() const { return m_bottom; }
    double getZoom() const { return m_zoom; }
    void setLeft(double value) { m_left = value; }
    void setTop(double value) { m_top = value; }
    void setRight(double value) { m_right = value; }
    void setBottom(double value) { m_bottom = value; }
    void setZoom(double value) { m_zoom = value; }

    const QByteArray& getName() const { return m_name; }

private:
    static constexpr double unset = std::numeric_limits<double>::quiet_NaN();

    DestinationType m_type = DestinationType::Invalid;
    PDFInteger m_pageIndex = -1;
    PDFObjectReference m_pageReference;
    bool m_hasPageReference = false;
    double m_left = unset;
    double m_top = unset;
    double m_right = unset;
    double m_bottom = unset;
    double m_zoom = unset;
    QByteArray m_name;
};

enum class ActionType
{
    GoTo = 0,
    GoToR = 1,
    GoToE = 2,
    GoToDp = 3,
    Launch = 4,
    Thread = 5,
    URI = 6,
    Sound = 7,
    Movie = 8,
    Hide = 9,
    Named = 10,
    SetOCGState = 11,
    Rendition = 12,
    Transition = 13,
    GoTo3DView = 14,
    JavaScript = 15,
    SubmitForm = 16,
    ResetForm = 17,
    ImportData = 18,
    RichMediaExecute = 19
};

class PDFAction;
using PDFActionPtr = QSharedPointer<PDFAction>;

class VANTORWIDGETS_EXPORT PDFAction
{
public:
    virtual ~PDFAction() = default;
    virtual ActionType getType() const = 0;

    // The action and the actions of its /Next chain, in order.
    std::vector<const PDFAction*> getActionList() const;
    const std::vector<PDFActionPtr>& getNextActions() const { return m_nextActions; }

    // Null for objects that are not action dictionaries. Chains are followed to
    // a bounded depth and cycles are cut.
    static PDFActionPtr parse(const PDFObjectStorage* storage, PDFObject object);
    // A catalog's /OpenAction, which may also be a bare destination (an
    // array, or the name of one): that is read as a GoTo action to it.
    static PDFActionPtr parseOpenAction(const PDFObjectStorage* storage, PDFObject object);

protected:
    std::vector<PDFActionPtr> m_nextActions;

private:
    static PDFActionPtr parseImpl(const PDFObjectStorage* storage, PDFObject object, std::vector<PDFObjectReference>& visited, int depth);
};

class VANTORWIDGETS_EXPORT PDFActionGoTo : public PDFAction
{
public:
    explicit PDFActionGoTo(PDFDestination destination) : m_destination(std::move(destination)) { }
    ActionType getType() const override { return ActionType::GoTo; }
    const PDFDestination& getDestination() const { return m_destination; }

private:
    PDFDestination m_destination;
};

class VANTORWIDGETS_EXPORT PDFActionURI : public PDFAction
{
public:
    explicit PDFActionURI(QByteArray uri) : m_uri(std::move(uri)) { }
    ActionType getType() const override { return ActionType::URI; }
    const QByteArray& getURI() const { return m_uri; }
    QString getURIString() const { return QString::fromUtf8(m_uri); }

private:
    QByteArray m_uri;
};

class VANTORWIDGETS_EXPORT PDFActionNamed : public PDFAction
{
public:
    enum class NamedActionType
    {
        Custom = 0,
        NextPage = 1,
        PrevPage = 2,
        FirstPage = 3,
        LastPage = 4
    };

    PDFActionNamed(NamedActionType namedActionType, QByteArray customName)
        : m_namedActionType(namedActionType), m_customName(std::move(customName)) { }
    ActionType getType() const override { return ActionType::Named; }
    NamedActionType getNamedActionType() const { return m_namedActionType; }
    const QByteArray& getCustomName() const { return m_customName; }

private:
    NamedActionType m_namedActionType;
    QByteArray m_customName;
};

// Switches optional content groups; the changes apply in their order.
class VANTORWIDGETS_EXPORT PDFActionSetOCGState : public PDFAction
{
public:
    enum class SwitchType
    {
        ON = 0,
        OFF = 1,
        Toggle = 2
    };

    using StateChangeItem = std::pair<SwitchType, PDFObjectReference>;
    using StateChangeItems = std::vector<StateChangeItem>;

    PDFActionSetOCGState(StateChangeItems items, bool isRadioButtonsPreserved)
        : m_items(std::move(items)), m_isRadioButtonsPreserved(isRadioButtonsPreserved) { }
    ActionType getType() const override { return ActionType::SetOCGState; }
    const StateChangeItems& getStateChangeItems() const { return m_items; }
    bool isRadioButtonsPreserved() const { return m_isRadioButtonsPreserved; }

private:
    StateChangeItems m_items;
    bool m_isRadioButtonsPreserved = true;
};

// Resets form fields to their default values: the listed fields (references
// or fully qualified names) and their descendants, or, with the exclude flag,
// every field but those; no list means every field.
class VANTORWIDGETS_EXPORT PDFActionResetForm : public PDFAction
{
public:
    PDFActionResetForm(std::vector<PDFObjectReference> fieldReferences, QStringList fieldNames, bool isExclude)
        : m_fieldReferences(std::move(fieldReferences)), m_fieldNames(std::move(fieldNames)), m_isExclude(isExclude) { }
    ActionType getType() const override { return ActionType::ResetForm; }
    const std::vector<PDFObjectReference>& getFieldReferences() const { return m_fieldReferences; }
    const QStringList& getFieldNames() const { return m_fieldNames; }
    bool hasFieldList() const { return !m_fieldReferences.empty() || !m_fieldNames.isEmpty(); }
    bool isExclude() const { return m_isExclude; }

private:
    std::vector<PDFObjectReference> m_fieldReferences;
    QStringList m_fieldNames;
    bool m_isExclude = false;
};

// Any other action: only its type is known.
class VANTORWIDGETS_EXPORT PDFActionOther : public PDFAction
{
public:
    explicit PDFActionOther(ActionType type) : m_type(type) { }
    ActionType getType() const override { return m_type; }

private:
    ActionType m_type;
};

}   // namespace pdf
