// SPDX-License-Identifier: AGPL-3.0-or-later
// What the program controller needs of the window that hosts it.
#pragma once

#include "pdfdocument.h"
#include "pdfplugin.h"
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

    // A new submenu for a plug-in: in the Edit menu for the location Edit (1),
    // in the Tools menu for any other value.
    virtual QMenu* addToolMenu(QString title, pdf::PDFPlugin::PluginMenuLocation location) = 0;

    virtual void setStatusBarMessage(QString message, int timeoutMs) = 0;

    // The controller has installed a document (or none).
    virtual void setDocument(const pdf::PDFModifiedDocument& document) = 0;

    // Give a plug-in's tool bar the window's tool bar look.
    virtual void adjustToolbar(QToolBar* toolbar) = 0;

    // The text the user selected in the window's search results.
    virtual pdf::PDFTextSelection getSelectedText() const = 0;
};

}   // namespace pdfviewer
