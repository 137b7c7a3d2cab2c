// SPDX-License-Identifier: AGPL-3.0-or-later
// The default behaviour of the plug-in base: it keeps what the host hands over.
#include "pdfplugin.h"

#include "pdfcms.h"
#include "pdfdrawwidget.h"

namespace pdf
{

// Keeps the objects the host hands over through the setters so that a plug-in can read them, and
// gives neutral answers for whatever it does not override: no actions, no menu name, the Tools
// menu and no unwritten edits.
IPluginDataExchange::~IPluginDataExchange() = default;

PDFPlugin::PDFPlugin(QObject* parent) :
    QObject(parent)
{
}

PDFPlugin::~PDFPlugin() = default;

void PDFPlugin::setDataExchangeInterface(IPluginDataExchange* dataExchangeInterface)
{
    m_dataExchangeInterface = dataExchangeInterface;
}

void PDFPlugin::setWidget(PDFWidget* widget)
{
    m_widget = widget;
}

void PDFPlugin::setCMSManager(PDFCMSManager* manager)
{
    m_cmsManager = manager;
}

// An override has to call this version: m_documentPointer is private, and without it nothing here
// keeps the document alive.
void PDFPlugin::setDocument(const PDFModifiedDocument& document)
{
    m_documentPointer = document.getDocumentPointer();
    m_document = document.getDocument();
}

PDFWidget* PDFPlugin::getWidget() const
{
    // Null once the widget has been destroyed, because a QPointer clears itself.
    return m_widget.data();
}

PDFCMSManager* PDFPlugin::getCMSManager() const
{
    return m_cmsManager.data();
}

std::vector<QAction*> PDFPlugin::getActions() const
{
    return {};
}

QString PDFPlugin::getPluginMenuName() const
{
    return QString();
}

std::vector<QAction*> PDFPlugin::getToolbarActions() const
{
    return {};
}

PDFPlugin::PluginMenuLocation PDFPlugin::getPluginMenuLocation() const
{
    return Tools;
}

bool PDFPlugin::hasUnwrittenChanges() const
{
    return false;
}

bool PDFPlugin::writeUnwrittenChanges()
{
    return true;
}

}   // namespace pdf
