// SPDX-License-Identifier: AGPL-3.0-or-later
// The reader's main window: a menu bar and one tool bar over the same
// controller, side bar and PDF widget as the editor, without ribbon or tabs.
#pragma once

#include "controller/imainwindow.h"
#include "windows/pdfmainwindowparts.h"

#include <QtWidgets/QMainWindow>

// Declares a window that is both a QMainWindow, which receives Qt's events, and an IMainWindow,
// through which the controller reaches it. It creates its controller, action manager and side bar
// itself and holds them until its destructor. The private slots carry an entered page or zoom back
// to the controller unless m_isLoadingUI is set.
class QDockWidget;
class Ui_PDFViewerMainWindow;

namespace pdfviewer
{

class PDFActionManager;
class PDFProgramController;
class PDFSidebarWidget;

class PDFViewerMainWindow : public QMainWindow, public IMainWindow
{
public:
    explicit PDFViewerMainWindow(QWidget* parent = nullptr);
    ~PDFViewerMainWindow() override;

    // The window keeps ownership and deletes the controller in its destructor.
    PDFProgramController* getProgramController() const { return m_programController; }

    void updateUI(bool pageCountChanged) override;
    QMenu* addToolMenu(QString title, pdf::PDFPlugin::PluginMenuLocation location) override;
    void setStatusBarMessage(QString message, int timeoutMs) override;
    void setDocument(const pdf::PDFModifiedDocument& document) override;
    void adjustToolbar(QToolBar* toolbar) override;
    pdf::PDFTextSelection getSelectedText() const override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void onActionQuitTriggered();
    void onPageNumberSpinboxEditingFinished();
    void onPageZoomSpinboxEditingFinished();

    // Not a QObject, so no parent deletes it; the destructor does.
    Ui_PDFViewerMainWindow* m_ui = nullptr;
    PDFActionManager* m_actionManager = nullptr;
    PDFProgramController* m_programController = nullptr;
    PDFSidebarWidget* m_sidebarWidget = nullptr;
    QDockWidget* m_sidebarDockWidget = nullptr;
    PDFPageControls m_pageControls;
    // True while updateUI() writes to the page controls; the spin box slots then do nothing.
    bool m_isLoadingUI = false;
    // A child of the window, deleted after the destructor body and so after the controller that
    // was given it.
    pdf::PDFProgress* m_progress = nullptr;
    PDFStatusBarProgress* m_statusBarProgress = nullptr;
};

}   // namespace pdfviewer
