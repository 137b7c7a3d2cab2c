// SPDX-License-Identifier: AGPL-3.0-or-later
// The base of every plug-in and the interface through which a plug-in reaches its host.
#pragma once

#include "pdfwidgetsglobal.h"

#include "pdfdocument.h"
#include "pdftextlayout.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <vector>

class QAction;
class QWidget;

namespace pdf
{

class PDFCMSManager;
class PDFWidget;

// What the host program offers its plug-ins.
class VANTORWIDGETS_EXPORT IPluginDataExchange
{
public:
    // The read-aloud settings of the host, for plug-ins that speak.
    struct VoiceSettings
    {
        QString directory;
        QString voice;
        double volume = 1.0;
        double rate = 0.0;
        double pitch = 0.0;
    };

    IPluginDataExchange() = default;
    virtual ~IPluginDataExchange();

    // The path under which the current document was opened; empty without a file.
    virtual QString getOriginalFileName() const = 0;
    virtual PDFTextSelection getSelectedText() const = 0;
    // The host's main window (a QMainWindow), the parent of a plug-in's dialogs; null before the host is set up.
    virtual QWidget* getMainWindow() const = 0;
    virtual void openDocument(const QString& fileName) = 0;
    virtual void reloadDocument(const QString& fileName) = 0;
    virtual VoiceSettings getVoiceSettings() const = 0;

protected:
    IPluginDataExchange(const IPluginDataExchange&) = default;
    IPluginDataExchange& operator=(const IPluginDataExchange&) = default;
};

// A plug-in library's root object. The host creates it through Qt's plug-in
// loader, hands it the host interface, the PDF widget and the colour
// management, builds a menu (and a tool bar) of its actions and then gives it
// every new current document. The host never deletes it.
class VANTORWIDGETS_EXPORT PDFPlugin : public QObject
{
    Q_OBJECT

public:
    // Where the host puts the plug-in's menu: Edit in the Edit menu, any other value in the Tools menu.
    enum PluginMenuLocation : int
    {
        Tools = 0,
        Edit = 1
    };

    explicit PDFPlugin(QObject* parent = nullptr);
    ~PDFPlugin() override;

    virtual void setDataExchangeInterface(IPluginDataExchange* dataExchangeInterface);
    virtual void setWidget(PDFWidget* widget);
    virtual void setCMSManager(PDFCMSManager* manager);
    virtual void setDocument(const PDFModifiedDocument& document);
    // The actions of the plug-in's menu; a null entry stands for a separator.
    // An empty list means no menu and no tool bar.
    virtual std::vector<QAction*> getActions() const;
    virtual QString getPluginMenuName() const;
    // The actions of the plug-in's tool bar, in the same form; none by default.
    virtual std::vector<QAction*> getToolbarActions() const;
    virtual PluginMenuLocation getPluginMenuLocation() const;
    // Edits the plug-in holds that are not in the document yet.
    virtual bool hasUnwrittenChanges() const;
    // Writes them into the document; false when that failed.
    virtual bool writeUnwrittenChanges();

    IPluginDataExchange* getDataExchangeInterface() const { return m_dataExchangeInterface; }
    PDFWidget* getWidget() const;
    PDFCMSManager* getCMSManager() const;
    // The current document; null while no document is open.
    const PDFDocument* getDocument() const { return m_document; }
    const PDFDocumentPointer& getDocumentPointer() const { return m_documentPointer; }

protected:
    IPluginDataExchange* m_dataExchangeInterface = nullptr;
    // The widget and the colour management belong to the host's window, which
    // may go while the plug-in object stays.
    QPointer<PDFWidget> m_widget;
    QPointer<PDFCMSManager> m_cmsManager;
    const PDFDocument* m_document = nullptr;

private:
    // Keeps the current document alive while the plug-in refers to it.
    PDFDocumentPointer m_documentPointer;
};

}   // namespace pdf
