// SPDX-License-Identifier: AGPL-3.0-or-later
// The ribbon: a row of tabs over a stack of pages, each a row of button groups.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtGui/QIcon>
#include <QtWidgets/QWidget>

class QFrame;
class QGridLayout;
class QHBoxLayout;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace pdfviewer
{

// A titled grid of buttons, three rows high. Small buttons fill a column top
// to bottom; a large button or a full-height widget takes a column of its own.
class PDFTarnRibbonGroup : public QWidget
{
    Q_OBJECT

public:
    explicit PDFTarnRibbonGroup(const QString& title, QWidget* parent);

    QToolButton* createLargeButton();
    QToolButton* createSmallButton(bool showText);

    void placeFullHeightWidget(QWidget* widget);
    void placeSmallButton(QToolButton* button);

    // Each returns the placed button, or null (and places nothing) for a
    // null action or menu, so that missing commands leave no gap.
    QToolButton* addLargeAction(QAction* action);
    QToolButton* addLargeMenu(const QIcon& icon, const QString& text, QMenu* menu);
    QToolButton* addSmallAction(QAction* action, bool showText);
    QToolButton* addSmallMenu(const QIcon& icon, const QString& text, QMenu* menu);
    void addWidget(QWidget* widget);

    // Ends a column of small buttons before it is full.
    void breakColumn();

    bool isEmpty() const { return m_itemCount == 0; }

private:
    QGridLayout* m_gridLayout = nullptr;
    int m_column = 0;
    int m_row = 0;
    int m_itemCount = 0;
};

// One ribbon page: groups side by side, a thin separator after each.
class PDFTarnRibbonPage : public QWidget
{
    Q_OBJECT

public:
    explicit PDFTarnRibbonPage(QWidget* parent);

    PDFTarnRibbonGroup* addGroup(const QString& title);

    // Groups that got no element are deleted with their separators.
    void removeEmptyGroups();
    bool hasGroups() const;

    // Wide enough for every group, so that a narrow window scrolls the page
    // sideways instead of squeezing its groups.
    void updateMinimumWidth();

private:
    QHBoxLayout* m_layout = nullptr;
    // Parallel lists; entries of removed groups are null, the lists never shrink.
    QList<PDFTarnRibbonGroup*> m_groups;
    QList<QFrame*> m_separators;
};

class PDFTarnRibbon : public QWidget
{
    Q_OBJECT

public:
    explicit PDFTarnRibbon(QWidget* parent);

    PDFTarnRibbonPage* addPage(const QString& title);

    // The button at the left of the tab row pops up the menu; without a menu
    // it is hidden.
    void setFileMenu(const QString& text, QMenu* menu);

    // The widget at the right end of the tab row (the command search box).
    // A previous one leaves the row but stays a child of the ribbon.
    void setCornerWidget(QWidget* widget);

    void setCurrentPage(int index);

    // A hidden page keeps its place; its tab is not shown.
    void setPageVisible(PDFTarnRibbonPage* page, bool visible);

    // Minimised, only the tab row shows.
    void setMinimized(bool minimized);
    bool isMinimized() const { return m_minimized; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onCurrentTabChanged(int index);

    QToolButton* m_fileButton = nullptr;
    QTabBar* m_tabBar = nullptr;
    QHBoxLayout* m_tabRowLayout = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_cornerWidget = nullptr;
    bool m_minimized = false;
    // Runs from the click that restored a minimised ribbon; the double click
    // that click began must not minimise it again.
    QElapsedTimer m_restoredByClick;
};

}   // namespace pdfviewer
