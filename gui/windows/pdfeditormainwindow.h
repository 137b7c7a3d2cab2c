// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor's main window: the form, the action table, the program
// controller and everything around its PDF widget (document tabs, protection
// bar, side bar, docks, progress display).
#pragma once

#include "controller/imainwindow.h"
#include "windows/pdfmainwindowparts.h"

#include "pdfglobal.h"
#include "pdfprogress.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtWidgets/QMainWindow>

#include <memory>
#include <vector>

class QAction;
class QDockWidget;
class QMenu;
class QFrame;
class QLabel;
class QPushButton;
class QTabBar;
class Ui_PDFEditorMainWindow;

namespace pdf
{
class PDFPage;
}

namespace pdfviewer
{

class PDFActionComboBox;
class PDFActionManager;
class PDFAdvancedFindWidget;
class PDFProgramController;
class PDFSidebarWidget;
class PDFTarnRibbon;
class PDFTarnWelcomeWidget;

// The short or long text naming a page's size (inches, millimetres,
// orientation, paper name).
QString pageSizeText(const pdf::PDFPage* page, bool longForm);

// Words and characters of page texts, counted as the word count shows them.
struct PDFWordCount
{
    qint64 words = 0;
    qint64 characters = 0;
    qint64 charactersWithoutSpaces = 0;

    // Counts the text, starting outside a word.
    void add(const QString& text);
};

// The pages still selected after the selected pages moved one place earlier
// or later in a document of pageCount pages: pages at the edge, or pushed
// against a selected page that cannot move, stay.
std::vector<pdf::PDFInteger> movedPageSelection(const std::vector<pdf::PDFInteger>& pages, pdf::PDFInteger pageCount, bool later);

// Where dropped thumbnails are after they were moved or copied to position.
std::vector<pdf::PDFInteger> droppedPageSelection(const std::vector<pdf::PDFInteger>& pages, pdf::PDFInteger position, bool copy);

// A ribbon label in title case: small words after the first stay lower case.
QString ribbonTitleCase(const QString& text);

// The zoom in percent that an "openZoom" setting names, or 0 when it names none.
int openZoomPercentage(const QString& openZoom);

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

    // The pages a page command works on: the selected thumbnails, else the current page.
    std::vector<pdf::PDFInteger> getTargetPages() const;
    void applyDefaultDocumentView();
    void showWordCount();
    void compareFiles();
    // The compare program beside this program or on the search path; empty
    // when it is not installed.
    static QString findCompareProgram();
    // The submenu of the Edit or Tools menu with this title ("&" ignored, any case).
    QMenu* findPluginMenu(const QString& title) const;
    // Appends the page entries and the view commands to a page's context menu.
    void fillPageContextMenu(QMenu* menu, pdf::PDFInteger pageIndex);

    // Commands that are not offered yet: they stay off the ribbon and are
    // hidden and disabled everywhere else.
    static const QStringList& getUnavailableCommandNames();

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
    void prepareButtonIcons();

    void setupDocumentTabBar(QWidget* parent);
    void setupProtectionBar(QWidget* parent);
    void switchDocumentTabBy(int step);
    void setupWelcomePage();
    void setupRibbon();
    void layoutRibbon();
    // Offers the ribbon's commands in the search box, by the texts of their
    // buttons; the commands of its drop-down menus by their menu texts.
    void registerRibbonCommands(PDFActionComboBox* comboBox) const;
    void setupStatusBarControls();
    void setupPageCommands();
    void onThumbnailPagesDropped(const std::vector<pdf::PDFInteger>& pages, pdf::PDFInteger position, bool copy);
    void onSidebarCollapsedChanged(bool collapsed);
    void selectThumbnailPages(const std::vector<pdf::PDFInteger>& pages);
    void showSidebarPage(int page);

    Ui_PDFEditorMainWindow* m_ui = nullptr;
    PDFActionManager* m_actionManager = nullptr;
    PDFProgramController* m_programController = nullptr;
    PDFSidebarWidget* m_sidebarWidget = nullptr;
    QDockWidget* m_sidebarDockWidget = nullptr;
    PDFAdvancedFindWidget* m_advancedFindWidget = nullptr;
    QDockWidget* m_advancedFindDockWidget = nullptr;
    QDockWidget* m_toolOptionsDockWidget = nullptr;
    PDFPageControls m_pageControls;
    QLabel* m_pageSizeLabel = nullptr;
    bool m_isLoadingUI = false;
    pdf::PDFProgress* m_progress = nullptr;
    PDFStatusBarProgress* m_statusBarProgress = nullptr;
    PDFTarnRibbon* m_ribbon = nullptr;
    PDFTarnWelcomeWidget* m_welcomeWidget = nullptr;
    bool m_welcomeHiddenForPreview = false;  // by the first page of a document being read
    bool m_buttonIconsPrepared = false;
    QTabBar* m_documentTabBar = nullptr;
    bool m_isUpdatingDocumentTabs = false;
    QFrame* m_protectionBar = nullptr;
    QLabel* m_protectionBarLabel = nullptr;
    QPushButton* m_protectionBarUnlockButton = nullptr;
    bool m_protectionBarDismissed = false;
    QList<QAction*> m_pageActions;
    QList<QAction*> m_pageContextMenuActions;
    pdf::PDFInteger m_contextMenuPage = -1;
    int m_sidebarExpandedWidth = 0;
};

}   // namespace pdfviewer
