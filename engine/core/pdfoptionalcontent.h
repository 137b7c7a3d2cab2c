// SPDX-License-Identifier: AGPL-3.0-or-later
// Optional content (layers): which optional content groups are on, as the
// document's default configuration says and as the user switches them.
#pragma once

#include "pdfdocument.h"

#include <QtCore/QObject>

#include <map>
#include <vector>

namespace pdf
{

// What the content is shown for; the usage dictionaries of the groups may give
// other states for printing or exporting than for viewing.
enum class OCUsage
{
    View = 0,
    Print = 1,
    Export = 2,
    Invalid = 3
};

enum class OCState
{
    On = 0,
    Off = 1,
    Unknown = 2
};

struct VANTORCORE_EXPORT PDFOptionalContentGroup
{
    PDFObjectReference reference;
    QString name;
};

// The /OCProperties of a document as far as states are concerned.
class VANTORCORE_EXPORT PDFOptionalContentProperties
{
public:
    static PDFOptionalContentProperties parse(const PDFDocument* document);

    bool isValid() const { return !m_groups.empty(); }
    // Every group of /OCGs, in array order.
    const std::vector<PDFOptionalContentGroup>& getGroups() const { return m_groups; }
    // Groups of the default configuration's radio-button groups.
    const std::vector<std::vector<PDFObjectReference>>& getRadioButtonGroups() const { return m_radioButtonGroups; }
    // The initial state of each group for the usage (default configuration,
    // then its /AS usage application for print/export/view events).
    std::map<PDFObjectReference, OCState> getInitialStates(const PDFDocument* document, OCUsage usage) const;

private:
    std::vector<PDFOptionalContentGroup> m_groups;
    std::vector<std::vector<PDFObjectReference>> m_radioButtonGroups;
    QByteArray m_baseState = "ON";
    std::vector<PDFObjectReference> m_on;
    std::vector<PDFObjectReference> m_off;
    PDFObject m_usageApplications;
};

// The current on/off states of a document's groups. Lives on the GUI thread;
// renderers take a snapshot of the states (getStates) when they start work.
class VANTORCORE_EXPORT PDFOptionalContentActivity : public QObject
{
    Q_OBJECT

public:
    explicit PDFOptionalContentActivity(const PDFDocument* document, OCUsage usage, QObject* parent = nullptr);

    // Reparses the document's properties and resets every state to its initial value.
    void setDocument(const PDFDocument* document);
    const PDFDocument* getDocument() const { return m_document; }
    OCUsage getUsage() const { return m_usage; }
    const PDFOptionalContentProperties& getProperties() const { return m_properties; }

    // Unknown for a reference that is not an optional content group.
    OCState getState(PDFObjectReference ocg) const;
    // preserveRadioButtons: switching a group of a radio-button group on
    // switches the other groups of it off.
    void setState(PDFObjectReference ocg, OCState state, bool preserveRadioButtons = true);
    // Back to the document's default configuration.
    void applyConfiguration();

    const std::map<PDFObjectReference, OCState>& getStates() const { return m_states; }
    bool isActive() const { return !m_states.empty(); }

signals:
    void optionalContentActivityChanged();

private:
    const PDFDocument* m_document = nullptr;
    OCUsage m_usage = OCUsage::View;
    PDFOptionalContentProperties m_properties;
    std::map<PDFObjectReference, OCState> m_states;
};

}   // namespace pdf
