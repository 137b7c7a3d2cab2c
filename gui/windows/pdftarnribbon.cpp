// SPDX-License-Identifier: AGPL-3.0-or-later
// The ribbon's tab row, page stack, pages and button groups.
#include "pdftarnribbon.h"

#include "pdfwidgetutils.h"

#include <QtGui/QAction>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace pdfviewer
{

namespace
{

// Small buttons stack this many to a column, and a large item spans as many rows. A higher number
// would have to fit into the fixed height of the page stack.
constexpr int RowCount = 3;

// A ribbon page's scroll area. When the page is wider than the area, a button
// at each end moves it sideways, so that every group can be reached by clicks
// and not only by the wheel; the buttons sit in the viewport's margins.
class PDFTarnRibbonScrollArea : public QScrollArea
{
public:
    // createButton may run in the initialiser list because it uses only the QScrollArea base,
    // which is complete by then, and none of the members.
    explicit PDFTarnRibbonScrollArea(QWidget* parent) :
        QScrollArea(parent),
        m_leftButton(createButton(Qt::LeftArrow, QStringLiteral("ribbonScrollLeftButton"), QApplication::translate("PDFTarnRibbon", "Scroll left"))),
        m_rightButton(createButton(Qt::RightArrow, QStringLiteral("ribbonScrollRightButton"), QApplication::translate("PDFTarnRibbon", "Scroll right")))
    {
        connect(m_leftButton, &QToolButton::clicked, this, [this]() { step(-1); });
        connect(m_rightButton, &QToolButton::clicked, this, [this]() { step(1); });
        // The range changes with the page or the area and the value with each move; either can
        // turn a button on or off at its end.
        connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, &PDFTarnRibbonScrollArea::updateButtons);
        connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &PDFTarnRibbonScrollArea::updateButtons);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The margins first: the base class sets the scroll range from the
        // viewport they leave.
        updateMargins();
        QScrollArea::resizeEvent(event);
        // Only after the base class has laid out the page is the scroll range right for enabling
        // the buttons.
        updateButtons();
    }

    void showEvent(QShowEvent* event) override
    {
        // The width the page needs can change while it is hidden, without any resize of the area,
        // so it is checked again on showing.
        QScrollArea::showEvent(event);
        updateButtons();
    }

private:
    QToolButton* createButton(Qt::ArrowType arrow, const QString& name, const QString& toolTip)
    {
        // A child of the area itself and not of the viewport, so it stays at its edge while the
        // page moves.
        QToolButton* button = new QToolButton(this);
        button->setObjectName(name);
        button->setArrowType(arrow);
        button->setToolTip(toolTip);
        button->setAutoRaise(true);
        // Holding the button down keeps scrolling.
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        // Stays hidden until updateButtons finds the page too wide.
        button->hide();
        return button;
    }

    int buttonWidth() const { return pdf::PDFWidgetUtils::scaleDPI_x(this, 18); }

    // The width the page needs; the scroll area never makes it narrower.
    int pageWidth() const
    {
        QWidget* page = widget();
        // The larger of the width set by updateMinimumWidth and the layout's own minimum. Without
        // a page the result is 0, which never counts as overflowing.
        return page ? std::max(page->minimumWidth(), page->minimumSizeHint().width()) : 0;
    }

    // Moves by most of the visible width, keeping a little of what was shown.
    void step(int direction)
    {
        QScrollBar* scrollBar = horizontalScrollBar();
        // A viewport 800 wide moves by 600 and keeps 200 of what was shown. The lower bound of 1
        // makes even a tiny viewport move, and the scroll bar clamps the target at both ends.
        const int distance = std::max(viewport()->width() * 3 / 4, 1);
        scrollBar->setValue(scrollBar->value() + direction * distance);
    }

    // Decided on the page's width against the whole area, not on the scroll
    // range, which the margins themselves change.
    bool isOverflowing() const { return pageWidth() > width(); }

    void updateMargins()
    {
        const int margin = isOverflowing() ? buttonWidth() : 0;
        // Setting margins changes the scroll range, which leads back here through updateButtons;
        // the nested call finds the margin already right and stops. Comparing the left one is
        // enough, as both sides get the same value.
        if (viewportMargins().left() != margin)
        {
            setViewportMargins(margin, 0, margin, 0);
            // The scroll range follows the narrower or wider viewport only
            // when the area lays itself out again.
            QEvent layoutRequest(QEvent::LayoutRequest);
            // Sent and not posted, so the scroll range is up to date when updateButtons goes on to
            // read it.
            QCoreApplication::sendEvent(this, &layoutRequest);
        }
    }

    void updateButtons()
    {
        updateMargins();
        const bool overflow = isOverflowing();
        // Read after updateMargins, so the buttons are exactly as wide as the margins they fill.
        const int margin = viewportMargins().left();

        m_leftButton->setVisible(overflow);
        m_rightButton->setVisible(overflow);
        if (!overflow)
        {
            return;
        }

        m_leftButton->setGeometry(0, 0, margin, height());
        m_rightButton->setGeometry(width() - margin, 0, margin, height());
        const QScrollBar* scrollBar = horizontalScrollBar();
        // At the left end only the right button works and at the right end only the left one; in
        // between both do.
        m_leftButton->setEnabled(scrollBar->value() > scrollBar->minimum());
        m_rightButton->setEnabled(scrollBar->value() < scrollBar->maximum());
        // Kept above the viewport, so that the page cannot cover them.
        m_leftButton->raise();
        m_rightButton->raise();
    }

    QToolButton* m_leftButton = nullptr;
    QToolButton* m_rightButton = nullptr;
};

}   // namespace

PDFTarnRibbonGroup::PDFTarnRibbonGroup(const QString& title, QWidget* parent) :
    QWidget(parent)
{
    setObjectName(QStringLiteral("ribbonGroup"));

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 2);
    layout->setSpacing(2);

    m_gridLayout = new QGridLayout();
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setHorizontalSpacing(2);
    m_gridLayout->setVerticalSpacing(0);
    // The grid takes all spare height, so the title keeps its own height at the bottom edge.
    layout->addLayout(m_gridLayout, 1);

    QLabel* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("ribbonGroupTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(titleLabel, 0);
}

QToolButton* PDFTarnRibbonGroup::createLargeButton()
{
    QToolButton* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("ribbonLargeButton"));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(pdf::PDFWidgetUtils::scaleDPI(this, QSize(28, 28)));
    button->setAutoRaise(true);
    // A click leaves the keyboard where it was, such as on the document; the small buttons do the
    // same.
    button->setFocusPolicy(Qt::NoFocus);
    // Grows in height to fill all rows of its column, while the width follows the text but not
    // below the minimum set next.
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    button->setMinimumWidth(pdf::PDFWidgetUtils::scaleDPI_x(this, 54));
    return button;
}

QToolButton* PDFTarnRibbonGroup::createSmallButton(bool showText)
{
    QToolButton* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("ribbonSmallButton"));
    button->setToolButtonStyle(showText ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    button->setIconSize(pdf::PDFWidgetUtils::scaleDPI(this, QSize(18, 18)));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    if (showText)
    {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    else
    {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    return button;
}

void PDFTarnRibbonGroup::placeFullHeightWidget(QWidget* widget)
{
    // Starts a fresh column if small buttons have begun one; the widget would lie over them
    // otherwise. After two small buttons in column 0 it goes to column 1, and the next item to
    // column 2.
    breakColumn();
    m_gridLayout->addWidget(widget, 0, m_column, RowCount, 1);
    ++m_column;
    ++m_itemCount;
}

void PDFTarnRibbonGroup::placeSmallButton(QToolButton* button)
{
    m_gridLayout->addWidget(button, m_row, m_column, 1, 1, Qt::AlignLeft | Qt::AlignVCenter);
    ++m_itemCount;
    // The third button of a column sits in row 2, so the fourth starts at row 0 of the next one. A
    // column filled this way counts as closed, and breakColumn then adds nothing.
    if (m_row == RowCount - 1)
    {
        ++m_column;
        m_row = 0;
    }
    else
    {
        ++m_row;
    }
}

QToolButton* PDFTarnRibbonGroup::addLargeAction(QAction* action)
{
    // A null action takes no cell, so a group given only such actions stays empty for
    // removeEmptyGroups. The caller gets null back and must test it before use.
    if (!action)
    {
        return nullptr;
    }

    QToolButton* button = createLargeButton();
    // The button takes its text, icon, tool tip and state from the action and follows later
    // changes, so none are set here.
    button->setDefaultAction(action);
    placeFullHeightWidget(button);
    return button;
}

QToolButton* PDFTarnRibbonGroup::addLargeMenu(const QIcon& icon, const QString& text, QMenu* menu)
{
    if (!menu)
    {
        return nullptr;
    }

    QToolButton* button = createLargeButton();
    button->setIcon(icon);
    button->setText(text);
    button->setToolTip(text);
    // The button does not take ownership; the menu has to be kept alive elsewhere.
    button->setMenu(menu);
    // There is no action of its own behind the button, so a press anywhere on it opens the menu.
    button->setPopupMode(QToolButton::InstantPopup);
    placeFullHeightWidget(button);
    return button;
}

QToolButton* PDFTarnRibbonGroup::addSmallAction(QAction* action, bool showText)
{
    if (!action)
    {
        return nullptr;
    }

    QToolButton* button = createSmallButton(showText);
    button->setDefaultAction(action);
    placeSmallButton(button);
    return button;
}

QToolButton* PDFTarnRibbonGroup::addSmallMenu(const QIcon& icon, const QString& text, QMenu* menu)
{
    if (!menu)
    {
        return nullptr;
    }

    QToolButton* button = createSmallButton(true);
    button->setIcon(icon);
    button->setText(text);
    button->setToolTip(text);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    placeSmallButton(button);
    return button;
}

void PDFTarnRibbonGroup::addWidget(QWidget* widget)
{
    if (!widget)
    {
        return;
    }

    // The group becomes the owner, so the widget is deleted with it.
    widget->setParent(this);
    placeFullHeightWidget(widget);
}

void PDFTarnRibbonGroup::breakColumn()
{
    // Only an open column is closed: two breaks in a row leave no empty column.
    if (m_row > 0)
    {
        ++m_column;
        m_row = 0;
    }
}

PDFTarnRibbonPage::PDFTarnRibbonPage(QWidget* parent) :
    QWidget(parent)
{
    setObjectName(QStringLiteral("ribbonPage"));

    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(4, 0, 4, 0);
    m_layout->setSpacing(0);
    // Keeps the groups packed to the left.
    m_layout->addStretch(1);
}

PDFTarnRibbonGroup* PDFTarnRibbonPage::addGroup(const QString& title)
{
    PDFTarnRibbonGroup* group = new PDFTarnRibbonGroup(title, this);

    QFrame* separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("ribbonGroupSeparator"));
    separator->setFrameShape(QFrame::NoFrame);
    separator->setFixedWidth(1);

    // The stretch is always the last item, so count minus one is the place just before it. For the
    // first group that is index 0, its separator then goes to 1 and the stretch ends up at 2.
    m_layout->insertWidget(m_layout->count() - 1, group);
    m_layout->insertWidget(m_layout->count() - 1, separator);

    // The two lists run in parallel: a group and its separator share an index, and they must be
    // added and cleared together.
    m_groups.append(group);
    m_separators.append(separator);
    return group;
}

void PDFTarnRibbonPage::removeEmptyGroups()
{
    for (qsizetype i = 0; i < m_groups.size(); ++i)
    {
        PDFTarnRibbonGroup* group = m_groups[i];
        if (group && group->isEmpty())
        {
            // Deleting a widget also takes it out of the layout. Call this after the groups are
            // filled; a pointer that addGroup returned for an empty one is invalid afterwards.
            delete group;
            delete m_separators[i];
            // The entry is cleared and not removed, so the indices of both lists stay matched;
            // other loops have to skip the nulls.
            m_groups[i] = nullptr;
            m_separators[i] = nullptr;
        }
    }
}

bool PDFTarnRibbonPage::hasGroups() const
{
    return std::any_of(m_groups.cbegin(), m_groups.cend(), [](PDFTarnRibbonGroup* group) { return group != nullptr; });
}

void PDFTarnRibbonPage::updateMinimumWidth()
{
    const QMargins margins = m_layout->contentsMargins();
    // Adds up margins, groups and separators; the layout's spacing is 0 and needs no share.
    // Margins of 4 and 4 with groups of 120 and 200 and two separators of 1 give 330.
    int width = margins.left() + margins.right();
    for (qsizetype i = 0; i < m_groups.size(); ++i)
    {
        PDFTarnRibbonGroup* group = m_groups[i];
        if (!group)
        {
            continue;
        }

        // A layout caches its size hint; dropping it makes the next line measure the buttons as
        // they are now.
        group->layout()->invalidate();
        width += group->sizeHint().width();
        if (QFrame* separator = m_separators[i])
        {
            width += separator->width();
        }
    }
    // The scroll area compares this width with its own to decide whether its buttons are needed.
    setMinimumWidth(width);
}

PDFTarnRibbon::PDFTarnRibbon(QWidget* parent) :
    QWidget(parent),
    m_fileButton(new QToolButton()),
    m_tabBar(new QTabBar()),
    m_tabRowLayout(new QHBoxLayout()),
    m_pages(new QStackedWidget())
{
    setObjectName(QStringLiteral("ribbon"));
    // A plain widget subclass paints a style sheet's background only with this attribute.
    setAttribute(Qt::WA_StyledBackground, true);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QWidget* tabRow = new QWidget(this);
    tabRow->setObjectName(QStringLiteral("ribbonTabRow"));
    tabRow->setAttribute(Qt::WA_StyledBackground, true);
    // From here on tabRow owns the layout, and the widgets added to it become children of tabRow.
    tabRow->setLayout(m_tabRowLayout);
    m_tabRowLayout->setContentsMargins(6, 4, 8, 0);
    m_tabRowLayout->setSpacing(4);

    m_fileButton->setObjectName(QStringLiteral("ribbonFileButton"));
    m_fileButton->setPopupMode(QToolButton::InstantPopup);
    m_fileButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_fileButton->setFocusPolicy(Qt::NoFocus);
    m_fileButton->hide();
    m_tabRowLayout->addWidget(m_fileButton, 0, Qt::AlignBottom);

    m_tabBar->setObjectName(QStringLiteral("ribbonTabBar"));
    m_tabBar->setDrawBase(false);
    m_tabBar->setExpanding(false);
    m_tabBar->setFocusPolicy(Qt::NoFocus);
    m_tabBar->installEventFilter(this);
    m_tabRowLayout->addWidget(m_tabBar, 0, Qt::AlignBottom);
    m_tabRowLayout->addStretch(1);

    m_pages->setObjectName(QStringLiteral("ribbonPages"));
    m_pages->setAttribute(Qt::WA_StyledBackground, true);
    // One height for all pages, so the ribbon does not jump when the tab changes.
    m_pages->setFixedHeight(pdf::PDFWidgetUtils::scaleDPI_y(this, 108));

    layout->addWidget(tabRow, 0);
    layout->addWidget(m_pages, 0);

    connect(m_tabBar, &QTabBar::currentChanged, this, &PDFTarnRibbon::onCurrentTabChanged);
    // Qt reports the click on the press, so a minimised ribbon opens at once.
    connect(m_tabBar, &QTabBar::tabBarClicked, this, [this](int) {
        if (m_minimized)
        {
            // A click on the current tab does not change the tab, so opening cannot be left to
            // currentChanged. The timer then tells the double-click handler that this press did
            // it.
            setMinimized(false);
            m_restoredByClick.start();
        }
    });
}

PDFTarnRibbonPage* PDFTarnRibbon::addPage(const QString& title)
{
    QScrollArea* scrollArea = new PDFTarnRibbonScrollArea(m_pages);
    scrollArea->setObjectName(QStringLiteral("ribbonPageScrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    // The page fills a wider area but is never squeezed below its minimum width; the rest is
    // reached by scrolling.
    scrollArea->setWidgetResizable(true);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is not shown but still holds the scroll position, which the end buttons and the
    // wheel change.
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->viewport()->setAutoFillBackground(false);

    PDFTarnRibbonPage* page = new PDFTarnRibbonPage(scrollArea);
    scrollArea->setWidget(page);
    scrollArea->viewport()->installEventFilter(this);

    // Stack and tab bar grow in step, so a tab's index is also its page's index. The page goes in
    // first because adding the first tab already makes it current.
    m_pages->addWidget(scrollArea);
    m_tabBar->addTab(title);
    return page;
}

void PDFTarnRibbon::setPageVisible(PDFTarnRibbonPage* page, bool visible)
{
    for (int i = 0; i < m_pages->count(); ++i)
    {
        QScrollArea* scrollArea = qobject_cast<QScrollArea*>(m_pages->widget(i));
        // The stack holds the scroll areas, so the page is found through the area around it.
        if (scrollArea && scrollArea->widget() == page)
        {
            // Only the tab is hidden; the page stays in the stack, which keeps the indices of both
            // in step.
            m_tabBar->setTabVisible(i, visible);
        }
    }
}

void PDFTarnRibbon::setFileMenu(const QString& text, QMenu* menu)
{
    m_fileButton->setText(text);
    m_fileButton->setMenu(menu);
    // A null menu hides the button, so passing null also withdraws the menu.
    m_fileButton->setVisible(menu != nullptr);
}

void PDFTarnRibbon::setCornerWidget(QWidget* widget)
{
    if (m_cornerWidget)
    {
        // Only takes the old widget out of the row; it is not deleted, and what becomes of it is
        // up to the caller.
        m_tabRowLayout->removeWidget(m_cornerWidget);
    }

    m_cornerWidget = widget;
    if (widget)
    {
        widget->setParent(this);
        // Added behind the stretch from the constructor, which pushes it to the right end of the
        // row.
        m_tabRowLayout->addWidget(widget, 0, Qt::AlignVCenter);
    }
}

void PDFTarnRibbon::setCurrentPage(int index)
{
    // Goes through the tab bar so that tab and page change together; the stack follows in
    // onCurrentTabChanged.
    m_tabBar->setCurrentIndex(index);
}

void PDFTarnRibbon::setMinimized(bool minimized)
{
    m_minimized = minimized;
    // The tab row stays, so a click on a tab can bring the pages back.
    m_pages->setVisible(!minimized);
}

bool PDFTarnRibbon::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tabBar && (event->type() == QEvent::Show || event->type() == QEvent::StyleChange))
    {
        // The style sheet widens the tabs, but the tab bar measures them anew
        // only when it is shown, without telling its layout; it would keep its
        // earlier width and show scroll arrows in a half-empty row.
        m_tabBar->updateGeometry();
    }

    if (watched == m_tabBar && event->type() == QEvent::MouseButtonDblClick)
    {
        // The first press of a double click on a minimised ribbon has shown
        // the pages already; the double click then leaves them shown.
        const bool justRestored = m_restoredByClick.isValid() && m_restoredByClick.elapsed() <= QApplication::doubleClickInterval();
        // One restoring click excuses only one double click.
        m_restoredByClick.invalidate();
        // With the pages shown, the first press starts no timer, so the double click minimises
        // them.
        if (!justRestored)
        {
            setMinimized(!m_minimized);
        }
        return true;
    }

    if (event->type() == QEvent::Wheel)
    {
        // The filter sits on the viewports, whose parent is the scroll area. A wheel over the tab
        // bar finds none there and goes on to the default handling.
        if (QScrollArea* scrollArea = qobject_cast<QScrollArea*>(watched->parent()))
        {
            // Pages are one row high: any wheel, vertical or sideways, moves
            // the row sideways, away from the user towards the left end.
            const QPoint angleDelta = static_cast<QWheelEvent*>(event)->angleDelta();
            // The axis with the larger turn wins, and the vertical one in a tie.
            const int delta = std::abs(angleDelta.y()) >= std::abs(angleDelta.x()) ? angleDelta.y() : angleDelta.x();
            QScrollBar* scrollBar = scrollArea->horizontalScrollBar();
            // A turn of 120 away from the user takes the position from 200 to 80, and a second one
            // stops at the left end, as the scroll bar clamps the value.
            scrollBar->setValue(scrollBar->value() - delta);
            // Consumed even when the row is at its end, so the scroll area does not handle the
            // same turn again.
            return true;
        }
    }

    return QWidget::eventFilter(watched, event);
}

void PDFTarnRibbon::onCurrentTabChanged(int index)
{
    m_pages->setCurrentIndex(index);
}

}   // namespace pdfviewer
