// What the program controller needs of the window that hosts it.
#pragma once

#include "pdfdocument.h"
#include "pdftextlayout.h"

#include <QtCore/QString>

class QMenu;
class QToolBar;

namespace pdfviewer
{

class IMainWindow
{
public:
    virtual ~IMainWindow() = default;

    // Refresh the page and zoom controls; true after the document or its page
    // count changed, false when only the current page or the zoom changed.
    virtual void updateUI(bool pageCountChanged) = 0;

    // A new submenu for a plug-in. The location is the plug-in's menu location
    // value (1: the Edit menu, anything else: the Tools menu).
    // The engine's plug-in base does not exist yet, so its location type is
    // passed as its plain value for now.
    virtual QMenu* addToolMenu(QString title, int location) = 0;

    virtual void setStatusBarMessage(QString message, int timeoutMs) = 0;

    // The controller has installed a document (or none).
    virtual void setDocument(const pdf::PDFModifiedDocument& document) = 0;

    // Give a plug-in's tool bar the window's tool bar look.
    virtual void adjustToolbar(QToolBar* toolbar) = 0;

    // The text the user selected in the window's search results.
    virtual pdf::PDFTextSelection getSelectedText() const = 0;
};

}   // namespace pdfviewer
