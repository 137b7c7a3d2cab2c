// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor's main window: the form, the action table, the program
// controller and everything around its PDF widget (document tabs, protection
// bar, side bar, docks, progress display).
#pragma once

#include "controller/imainwindow.h"

#include "pdfglobal.h"
#include "pdfprogress.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtWidgets/QMainWindow>

#include <memory>

class QAction;
class QDockWidget;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabBar;
class QWindow;
class Ui_PDFEditorMainWindow;

namespace pdf
{
class PDFPage;
}

namespace pdfviewer
{

class PDFActionManager;
class PDFAdvancedFindWidget;
class PDFProgramController;
class PDFSidebarWidget;
class PDFTarnRibbon;
class PDFTarnWelcomeWidget;

// Progress on the desktop's task bar; this platform shows none, so every
// operation is inert.
class PDFWinTaskBarProgress : public QObject
{
    Q_OBJECT

public:
    explicit PDFWinTaskBarProgress(QObject* parent);
    ~PDFWinTaskBarProgress() override;

    void setWindow(QWindow* window);
    void reset();
    void show();
    void hide();
    void setValue(qint64 value);
    void setRange(qint64 minimum, qint64 maximum);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The short or long text naming a page's size (inches, millimetres,
// orientation, paper name).
QString pageSizeText(const pdf::PDFPage* page, bool longForm);

class PDFEditorMainWindow : public QMainWindow, public IMainWindow
{
    Q_OBJECT

public:
    explicit PDFEditorMainWindow(QWidget* parent = nullptr);
    ~PDFEditorMainWindow() override;

    PDFProgramController* getProgramController() const { return m_programController; }

    void updateUI(bool pageCountChanged) override;
    QMenu* addToolMenu(QString title, pdf::PDFPlugin::PluginMenuLocation location) override;
    void setStatusBarMessage(QString message, int timeoutMs) override;
    void setDocument(const pdf::PDFModifiedDocument& document) override;
    void adjustToolbar(QToolBar* toolbar) override;
    pdf::PDFTextSelection getSelectedText() const override;

    void updateDocumentTabs();
    void updateProtectionBar();
    void updatePageSizeLabel();
    void setDockTitleBar(QDockWidget* dock);
    void updateDeveloperMenu();
    void updatePageActions();
    // The welcome page covers the document area exactly while no document is shown.
    void updateWelcomePage(bool hasDocument);

    PDFSidebarWidget* getSidebarWidget() const { return m_sidebarWidget; }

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
    void onSidebarVisibilityRequested();
    void onProgressStarted(pdf::ProgressStartupInfo info);
    void onProgressStep(int percentage);
    void onProgressFinished();
    void prepareButtonIcons();

    void setupDocumentTabBar(QWidget* parent);
    void setupProtectionBar(QWidget* parent);
    void switchDocumentTabBy(int step);
    void setupWelcomePage();

    Ui_PDFEditorMainWindow* m_ui = nullptr;
    PDFActionManager* m_actionManager = nullptr;
    PDFProgramController* m_programController = nullptr;
    PDFSidebarWidget* m_sidebarWidget = nullptr;
    QDockWidget* m_sidebarDockWidget = nullptr;
    PDFAdvancedFindWidget* m_advancedFindWidget = nullptr;
    QDockWidget* m_advancedFindDockWidget = nullptr;
    QDockWidget* m_toolOptionsDockWidget = nullptr;
    QSpinBox* m_pageNumberSpinBox = nullptr;
    QLabel* m_pageNumberLabel = nullptr;
    QLabel* m_pageSizeLabel = nullptr;
    QDoubleSpinBox* m_pageZoomSpinBox = nullptr;
    bool m_isLoadingUI = false;
    pdf::PDFProgress* m_progress = nullptr;
    PDFWinTaskBarProgress* m_taskBarProgress = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_progressLabel = nullptr;
    bool m_isChangingProgressStep = false;
    PDFTarnRibbon* m_ribbon = nullptr;
    PDFTarnWelcomeWidget* m_welcomeWidget = nullptr;
    QElapsedTimer m_progressStepTimer;
    bool m_buttonIconsPrepared = false;
    QTabBar* m_documentTabBar = nullptr;
    bool m_isUpdatingDocumentTabs = false;
    QFrame* m_protectionBar = nullptr;
    QLabel* m_protectionBarLabel = nullptr;
    QPushButton* m_protectionBarUnlockButton = nullptr;
    bool m_protectionBarDismissed = false;
    QList<QAction*> m_pageActions;
    pdf::PDFInteger m_contextMenuPage = -1;
    int m_sidebarExpandedWidth = 0;
};

}   // namespace pdfviewer
