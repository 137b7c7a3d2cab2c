// SPDX-License-Identifier: AGPL-3.0-or-later
// The ribbon widget: button placement in the groups, empty groups, wheel scrolling and minimising.
#include "windows/pdftarnribbon.h"
#include "windows/pdftarntheme.h"

#include "pdfwidgetutils.h"

#include <QtGui/QAction>
#include <QtGui/QWheelEvent>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <memory>

using pdfviewer::PDFTarnRibbon;
using pdfviewer::PDFTarnRibbonGroup;
using pdfviewer::PDFTarnRibbonPage;

namespace
{

// Tests the ribbon widget from the outside, through its object names, layouts, scroll bars and
// simulated mouse events. The placement cases turn a short letter script into buttons with
// fillGroup() and read the resulting grid back as text with cellsText(). The scrolling cases share
// WideRibbon, whose page is far wider than its window, and the minimising cases replay both event
// sequences a double click can arrive as. The last case applies each theme variant, saves a
// picture and compares single pixels.
struct GridCell
{
    int row = -1;
    int column = -1;
    int rowSpan = 0;
};

GridCell cellOf(PDFTarnRibbonGroup* group, QWidget* widget)
{
    // A widget that is not in the grid has index -1, and the cell then keeps its defaults of -1,
    // -1 and a span of 0.
    QGridLayout* grid = group->findChild<QGridLayout*>();
    GridCell cell;
    // getItemPosition() needs a place for the column span too, but the tests do not look at it.
    int columnSpan = 0;
    const int index = grid->indexOf(widget);
    if (index >= 0)
    {
        grid->getItemPosition(index, &cell.row, &cell.column, &cell.rowSpan, &columnSpan);
    }
    return cell;
}

// Fills a group from a script: s small button, t small button with text,
// L large button, W a full-height widget, b break of the column.
QList<QWidget*> fillGroup(PDFTarnRibbonGroup* group, const QString& script, QObject* actionParent)
{
    // Holds the placed widgets in script order. A break adds no entry, so "sbs" gives two widgets
    // and two cells.
    QList<QWidget*> placed;
    for (const QChar letter : script)
    {
        // The action belongs to actionParent and not to the button, so the parent has to outlive
        // the group's use of it.
        QAction* action = new QAction(QStringLiteral("Command %1").arg(placed.size()), actionParent);
        switch (letter.toLatin1())
        {
            case 's':
                placed << group->addSmallAction(action, false);
                break;
            case 't':
                placed << group->addSmallAction(action, true);
                break;
            case 'L':
                placed << group->addLargeAction(action);
                break;
            case 'W':
            {
                // Created without a parent; the group adopts it when it is added, which
                // groupPlacement() checks.
                QLineEdit* edit = new QLineEdit();
                group->addWidget(edit);
                placed << edit;
                break;
            }
            case 'b':
                group->breakColumn();
                break;
            default:
                break;
        }
    }
    return placed;
}

// Writes one "row,column" per widget. A large button in column 1 reads "0,1+", because it spans
// all three rows of the grid.
QString cellsText(PDFTarnRibbonGroup* group, const QList<QWidget*>& widgets)
{
    QStringList cells;
    for (QWidget* widget : widgets)
    {
        const GridCell cell = cellOf(group, widget);
        cells << QStringLiteral("%1,%2%3").arg(cell.row).arg(cell.column).arg(cell.rowSpan == 3 ? QStringLiteral("+") : QString());
    }
    return cells.join(u' ');
}

// Sends one wheel event to the middle of the target. The pixel delta is left empty, so only the
// angle counts; an ordinary wheel step is 120, and a negative y turns towards the user.
void sendWheel(QWidget* target, QPoint angleDelta)
{
    const QPointF position(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(position, target->mapToGlobal(position), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // As from the window system (sendEvent would make it synthetic), so that
    // it travels up from the widget under the mouse.
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(target, &event);
}

// A ribbon with one page too wide for its window: many large buttons.
struct WideRibbon
{
    // Owns the whole widget tree, so the plain pointers below are valid only as long as this
    // window.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    PDFTarnRibbon* ribbon = nullptr;
    PDFTarnRibbonPage* page = nullptr;
    QScrollArea* scrollArea = nullptr;
    QToolButton* firstButton = nullptr;

    WideRibbon()
    {
        QVBoxLayout* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        ribbon = new PDFTarnRibbon(window.get());
        layout->addWidget(ribbon);
        // The stretch takes the spare height, so the ribbon stays at the top with its own height.
        layout->addStretch(1);
        page = ribbon->addPage(QStringLiteral("Home"));
        ribbon->addPage(QStringLiteral("Pages"));
        // Four groups of eight large buttons make 32 columns. With a minimum of 54 unscaled pixels
        // each that is at least 1728, against a window of 400.
        for (int g = 0; g < 4; ++g)
        {
            PDFTarnRibbonGroup* group = page->addGroup(QStringLiteral("Group %1").arg(g));
            for (int i = 0; i < 8; ++i)
            {
                QToolButton* button = group->addLargeAction(new QAction(QStringLiteral("Large %1").arg(i), window.get()));
                // Keeps the very first button, over which one wheel case turns the wheel.
                if (!firstButton)
                {
                    firstButton = button;
                }
            }
        }
        page->removeEmptyGroups();
        // Called after the last button is in place. The scroll area resizes its page to fit, so
        // the page's minimum width is what makes it overflow and scroll.
        page->updateMinimumWidth();
        // A scroll area puts its widget inside a viewport, so the area is the parent of the page's
        // parent.
        scrollArea = qobject_cast<QScrollArea*>(page->parentWidget()->parentWidget());
        window->resize(400, 200);
        // Does not wait for the window to appear; a case that needs real geometry waits for it
        // after construction.
        window->show();
    }
};

// A double click as the window system delivers it to a widget: the first
// click, then (with a second press or without) the double click.
void doubleClick(QWidget* widget, QPoint position, bool secondPress)
{
    // The first full click, which the ribbon sees before it can know that a double click follows.
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, position);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, position);
    // The optional press stands for systems that report the second press as well as the double
    // click. The ribbon must end up in the same state either way.
    if (secondPress)
    {
        QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, position);
    }
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, position);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, position);
}

}   // namespace

// Each case creates its own widgets. Qt Test runs the slots in the order declared here, so
// screenshots(), which changes the theme of the whole application, comes last.
class RibbonTest : public QObject
{
    Q_OBJECT

private slots:
    void groupPlacement_data();
    void groupPlacement();
    void buttonKinds();
    void nullAddsLeaveTheGroupEmpty();
    void emptyGroupsVanishWithTheirSeparators();
    void ribbonFrame();
    void fileButtonFollowsTheMenu();
    void cornerWidgetIsReplaced();
    void pagesFollowTheTabs();
    void wheelScrollsThePageSideways_data();
    void wheelScrollsThePageSideways();
    void endButtonsReachEveryGroup();
    void minimiseAndRestore_data();
    void minimiseAndRestore();
    void screenshots();
};

void RibbonTest::groupPlacement_data()
{
    // The script letters are those of fillGroup(). The number of columns is checked separately,
    // because a stray empty column would not show in the cells.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("cells");
    QTest::addColumn<int>("columns");

    // "row,column" of each placed element in order; "+" marks a full-height one.
    QTest::newRow("four small take two columns") << "ssss" << "0,0 1,0 2,0 0,1" << 2;
    // Three small buttons fill column 0 and the fourth starts column 1. The large one needs all
    // three rows, so it cannot join the fourth and opens column 2.
    QTest::newRow("a large after four opens a third") << "ssssL" << "0,0 1,0 2,0 0,1 0,2+" << 3;
    // Column 0 is exactly full, so the large button takes column 1 and no gap appears.
    QTest::newRow("a large after a full column") << "sssL" << "0,0 1,0 2,0 0,1+" << 2;
    QTest::newRow("large buttons a column each") << "LL" << "0,0+ 0,1+" << 2;
    // After a full-height button the small ones start again at row 0 of the next column.
    QTest::newRow("small after large") << "Lss" << "0,0+ 0,1 1,1" << 2;
    // The column is already full, so the next button would go to column 1 anyway, and the break
    // must not skip a further one.
    QTest::newRow("break after three adds nothing") << "sssbs" << "0,0 1,0 2,0 0,1" << 2;
    // Without the break the second button would be at 1,0, below the first.
    QTest::newRow("break ends a column early") << "sbs" << "0,0 0,1" << 2;
    QTest::newRow("two breaks leave no empty column") << "sbbs" << "0,0 0,1" << 2;
    QTest::newRow("break at the start does nothing") << "bs" << "0,0" << 1;
    // Buttons with and without text count alike: each takes one row.
    QTest::newRow("small with text share the columns") << "tts" << "0,0 1,0 2,0" << 1;
    // A widget behaves like a large button. It leaves the started column 0 and takes column 1
    // alone, so the last button goes to column 2.
    QTest::newRow("widget full height") << "sWs" << "0,0 0,1+ 0,2" << 3;
}

void RibbonTest::groupPlacement()
{
    QFETCH(QString, script);
    QFETCH(QString, cells);
    QFETCH(int, columns);

    QWidget owner;
    // The group is a child of owner, which destroys it together with the actions at the end of the
    // case.
    PDFTarnRibbonGroup* group = new PDFTarnRibbonGroup(QStringLiteral("Group"), &owner);
    const QList<QWidget*> placed = fillGroup(group, script, &owner);

    QCOMPARE(cellsText(group, placed), cells);
    QCOMPARE(group->findChild<QGridLayout*>()->columnCount(), columns);
    QVERIFY(!group->isEmpty());
    for (QWidget* widget : placed)
    {
        // Whatever is added becomes a child of the group, including the line edit that was made
        // without a parent.
        QCOMPARE(widget->parentWidget(), group);
    }
}

void RibbonTest::buttonKinds()
{
    QWidget owner;
    PDFTarnRibbonGroup* group = new PDFTarnRibbonGroup(QStringLiteral("Clipboard"), &owner);
    // Object names are part of what is tested, since other cases here find the widgets by them.
    QCOMPARE(group->objectName(), QStringLiteral("ribbonGroup"));
    QLabel* title = group->findChild<QLabel*>(QStringLiteral("ribbonGroupTitle"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("Clipboard"));

    QAction* paste = new QAction(QIcon(QStringLiteral(":/resources/open.svg")), QStringLiteral("Paste"), &owner);
    paste->setToolTip(QStringLiteral("Paste the pages"));
    paste->setCheckable(true);
    QToolButton* large = group->addLargeAction(paste);
    QCOMPARE(large->objectName(), QStringLiteral("ribbonLargeButton"));
    QCOMPARE(large->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // The sizes are scaled for the screen, so the expected value goes through the same helper
    // instead of being a fixed number.
    QCOMPARE(large->iconSize(), pdf::PDFWidgetUtils::scaleDPI(large, QSize(28, 28)));
    // Without a focus policy a click on the ribbon does not take the keyboard focus from the
    // widget that has it.
    QCOMPARE(large->focusPolicy(), Qt::NoFocus);
    QVERIFY(large->autoRaise());
    QCOMPARE(large->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    // Large buttons grow to the full height of the group, while the small ones below have a fixed
    // height.
    QCOMPARE(large->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(large->minimumWidth(), pdf::PDFWidgetUtils::scaleDPI_x(large, 54));

    // The button follows its action.
    QCOMPARE(large->text(), QStringLiteral("Paste"));
    QCOMPARE(large->toolTip(), QStringLiteral("Paste the pages"));
    // Changes to the action after the button was made have to reach it: enabled, checked and text
    // are tried in turn.
    paste->setEnabled(false);
    QVERIFY(!large->isEnabled());
    paste->setEnabled(true);
    paste->setChecked(true);
    QVERIFY(large->isChecked());
    paste->setText(QStringLiteral("Paste Pages"));
    QCOMPARE(large->text(), QStringLiteral("Paste Pages"));
    // The other direction: the action was checked above, so a click on the button toggles it off.
    large->click();
    QVERIFY(!paste->isChecked());

    QToolButton* iconOnly = group->addSmallAction(new QAction(QStringLiteral("Cut"), &owner), false);
    QCOMPARE(iconOnly->objectName(), QStringLiteral("ribbonSmallButton"));
    QCOMPARE(iconOnly->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QCOMPARE(iconOnly->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(iconOnly->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(iconOnly->iconSize(), pdf::PDFWidgetUtils::scaleDPI(iconOnly, QSize(18, 18)));
    QCOMPARE(iconOnly->focusPolicy(), Qt::NoFocus);

    QToolButton* withText = group->addSmallAction(new QAction(QStringLiteral("Copy"), &owner), true);
    QCOMPARE(withText->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    // Small buttons with text may grow sideways, unlike the ones with an icon only, which are
    // fixed both ways.
    QCOMPARE(withText->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(withText->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    // Split buttons: the menu pops up at once, the text is also the tool tip.
    QMenu* menu = new QMenu(&owner);
    menu->addAction(QStringLiteral("Stamp"));
    QToolButton* largeMenu = group->addLargeMenu(QIcon(), QStringLiteral("Stamps"), menu);
    QCOMPARE(largeMenu->objectName(), QStringLiteral("ribbonLargeButton"));
    QCOMPARE(largeMenu->menu(), menu);
    QCOMPARE(largeMenu->popupMode(), QToolButton::InstantPopup);
    QCOMPARE(largeMenu->text(), QStringLiteral("Stamps"));
    QCOMPARE(largeMenu->toolTip(), QStringLiteral("Stamps"));
    // Both buttons share one menu. A tool button does not take ownership of its menu, so it stays
    // with owner.
    QToolButton* smallMenu = group->addSmallMenu(QIcon(), QStringLiteral("Marks"), menu);
    QCOMPARE(smallMenu->objectName(), QStringLiteral("ribbonSmallButton"));
    QCOMPARE(smallMenu->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QCOMPARE(smallMenu->popupMode(), QToolButton::InstantPopup);
    QCOMPARE(smallMenu->toolTip(), QStringLiteral("Marks"));
}

void RibbonTest::nullAddsLeaveTheGroupEmpty()
{
    QWidget owner;
    PDFTarnRibbonGroup* group = new PDFTarnRibbonGroup(QStringLiteral("Plug-in"), &owner);
    // A null action or menu gives a null button and adds nothing, so a caller has to check the
    // result before using it.
    QVERIFY(!group->addLargeAction(nullptr));
    QVERIFY(!group->addSmallAction(nullptr, true));
    QVERIFY(!group->addLargeMenu(QIcon(), QStringLiteral("Menu"), nullptr));
    QVERIFY(!group->addSmallMenu(QIcon(), QStringLiteral("Menu"), nullptr));
    group->addWidget(nullptr);
    // A break in an empty group must not count as content either.
    group->breakColumn();
    QVERIFY(group->isEmpty());
    QVERIFY(group->findChildren<QToolButton*>().isEmpty());

    // What comes after starts in the first cell.
    QToolButton* button = group->addSmallAction(new QAction(QStringLiteral("Scan"), &owner), true);
    // Neither the null adds nor the break has used up a cell.
    QCOMPARE(cellsText(group, { button }), QStringLiteral("0,0"));
    QVERIFY(!group->isEmpty());
}

void RibbonTest::emptyGroupsVanishWithTheirSeparators()
{
    QWidget owner;
    PDFTarnRibbonPage* page = new PDFTarnRibbonPage(&owner);
    QCOMPARE(page->objectName(), QStringLiteral("ribbonPage"));
    PDFTarnRibbonGroup* first = page->addGroup(QStringLiteral("Empty first"));
    PDFTarnRibbonGroup* kept = page->addGroup(QStringLiteral("Kept"));
    PDFTarnRibbonGroup* last = page->addGroup(QStringLiteral("Empty last"));
    // The null action leaves this group empty, and the last group gets nothing at all, so there is
    // an empty group on either side of the kept one.
    first->addLargeAction(nullptr);
    kept->addLargeAction(new QAction(QStringLiteral("Open"), &owner));
    kept->addSmallAction(new QAction(QStringLiteral("Save"), &owner), true);

    // The layout reads group, separator, group, separator, ..., stretch.
    QHBoxLayout* layout = qobject_cast<QHBoxLayout*>(page->layout());
    // Three groups, three separators and the closing stretch.
    QCOMPARE(layout->count(), 7);
    QCOMPARE(layout->itemAt(0)->widget(), first);
    QCOMPARE(layout->itemAt(1)->widget()->objectName(), QStringLiteral("ribbonGroupSeparator"));
    QCOMPARE(layout->itemAt(2)->widget(), kept);
    QVERIFY(layout->itemAt(6)->spacerItem());
    // Index 3 is the separator that follows the kept group. It is remembered, so that the check
    // below can tell it is this one that survives.
    QFrame* keptSeparator = qobject_cast<QFrame*>(layout->itemAt(3)->widget());
    QCOMPARE(keptSeparator->width(), 1);
    QCOMPARE(keptSeparator->frameShape(), QFrame::NoFrame);

    // A QPointer turns null when its object is destroyed. Checked right after the call, it shows
    // that the groups are deleted at once and not later by the event loop.
    QPointer<PDFTarnRibbonGroup> firstGuard(first);
    QPointer<PDFTarnRibbonGroup> lastGuard(last);
    page->removeEmptyGroups();
    QVERIFY(!firstGuard);
    QVERIFY(!lastGuard);
    QCOMPARE(page->findChildren<PDFTarnRibbonGroup*>(), QList<PDFTarnRibbonGroup*>{ kept });
    QCOMPARE(page->findChildren<QFrame*>(QStringLiteral("ribbonGroupSeparator")), QList<QFrame*>{ keptSeparator });
    // The kept group, its separator and the stretch.
    QCOMPARE(layout->count(), 3);

    // Removing again and sizing skip the removed entries.
    page->removeEmptyGroups();
    page->updateMinimumWidth();
    // A fixed 8 pixels, the group's own width and 1 for its separator. The removed groups add
    // nothing.
    QCOMPARE(page->minimumWidth(), 4 + 4 + kept->sizeHint().width() + 1);

    // A wider group widens the page.
    const int before = page->minimumWidth();
    kept->addLargeAction(new QAction(QStringLiteral("A rather long command name"), &owner));
    page->updateMinimumWidth();
    // The minimum follows the content, so the width is computed again after a group has grown.
    QVERIFY(page->minimumWidth() > before);
}

void RibbonTest::ribbonFrame()
{
    PDFTarnRibbon ribbon(nullptr);
    QCOMPARE(ribbon.objectName(), QStringLiteral("ribbon"));
    // A plain widget subclass paints the background of a style sheet only with this attribute set.
    QVERIFY(ribbon.testAttribute(Qt::WA_StyledBackground));
    QWidget* tabRow = ribbon.findChild<QWidget*>(QStringLiteral("ribbonTabRow"));
    QVERIFY(tabRow && tabRow->testAttribute(Qt::WA_StyledBackground));
    QTabBar* tabBar = ribbon.findChild<QTabBar*>(QStringLiteral("ribbonTabBar"));
    QVERIFY(tabBar && tabBar->parentWidget() == tabRow);
    QVERIFY(!tabBar->drawBase());
    QVERIFY(!tabBar->expanding());
    QCOMPARE(tabBar->focusPolicy(), Qt::NoFocus);
    QStackedWidget* pages = ribbon.findChild<QStackedWidget*>(QStringLiteral("ribbonPages"));
    QVERIFY(pages);
    QCOMPARE(pages->minimumHeight(), pdf::PDFWidgetUtils::scaleDPI_y(&ribbon, 108));
    // Equal limits fix the height, so changing the page does not move what lies below the ribbon.
    QCOMPARE(pages->maximumHeight(), pages->minimumHeight());
    QToolButton* fileButton = ribbon.findChild<QToolButton*>(QStringLiteral("ribbonFileButton"));
    // The ribbon has not been shown, so isVisible() would be false for each child. isHidden()
    // tells whether the button itself was hidden.
    QVERIFY(fileButton && fileButton->isHidden());
    QCOMPARE(fileButton->focusPolicy(), Qt::NoFocus);

    PDFTarnRibbonPage* page = ribbon.addPage(QStringLiteral("Home"));
    QScrollArea* scrollArea = qobject_cast<QScrollArea*>(page->parentWidget()->parentWidget());
    QVERIFY(scrollArea);
    QCOMPARE(scrollArea->objectName(), QStringLiteral("ribbonPageScrollArea"));
    QCOMPARE(scrollArea->widget(), page);
    // The page fills a wider viewport but never goes below its minimum width; beyond that the area
    // scrolls.
    QVERIFY(scrollArea->widgetResizable());
    QCOMPARE(scrollArea->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The bars are not shown, but their values still hold the scroll position, which the wheel and
    // the end buttons change.
    QCOMPARE(scrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(scrollArea->frameShape(), QFrame::NoFrame);
    // The stack holds the scroll areas and not the pages, so a page is compared with
    // isAncestorOf() elsewhere.
    QCOMPARE(pages->widget(0), scrollArea);
    QCOMPARE(tabBar->tabText(0), QStringLiteral("Home"));
}

void RibbonTest::fileButtonFollowsTheMenu()
{
    PDFTarnRibbon ribbon(nullptr);
    // Shown, because isVisible() on the button needs a visible parent as well.
    ribbon.show();
    QToolButton* fileButton = ribbon.findChild<QToolButton*>(QStringLiteral("ribbonFileButton"));
    QMenu menu;
    ribbon.setFileMenu(QStringLiteral("File"), &menu);
    QVERIFY(fileButton->isVisible());
    QCOMPARE(fileButton->text(), QStringLiteral("File"));
    QCOMPARE(fileButton->menu(), &menu);
    QCOMPARE(fileButton->popupMode(), QToolButton::InstantPopup);
    QCOMPARE(fileButton->toolButtonStyle(), Qt::ToolButtonTextOnly);
    // A null menu hides the button again, which is also its state before the first menu is set.
    ribbon.setFileMenu(QStringLiteral("File"), nullptr);
    QVERIFY(fileButton->isHidden());
}

void RibbonTest::cornerWidgetIsReplaced()
{
    PDFTarnRibbon ribbon(nullptr);
    QWidget* tabRow = ribbon.findChild<QWidget*>(QStringLiteral("ribbonTabRow"));
    QLayout* rowLayout = tabRow->layout();
    // The row has a layout of its own before any corner widget is set, so the checks count
    // relative to it.
    const int baseCount = rowLayout->count();

    QLineEdit* search = new QLineEdit();
    ribbon.setCornerWidget(search);
    QVERIFY(ribbon.isAncestorOf(search));
    QCOMPARE(rowLayout->count(), baseCount + 1);
    // At the right end, after the stretch.
    QCOMPARE(rowLayout->itemAt(rowLayout->count() - 1)->widget(), search);
    // The stretch before the widget pushes it to the right end.
    QVERIFY(rowLayout->itemAt(rowLayout->count() - 2)->spacerItem());

    QLineEdit* other = new QLineEdit();
    ribbon.setCornerWidget(other);
    // The replaced widget leaves the layout but is not deleted. It stays a child of the ribbon,
    // which destroys it in the end.
    QCOMPARE(rowLayout->indexOf(search), -1);
    QVERIFY(ribbon.isAncestorOf(search));
    QCOMPARE(rowLayout->itemAt(rowLayout->count() - 1)->widget(), other);

    ribbon.setCornerWidget(nullptr);
    // Null takes the corner widget away without a successor, and no spare entry stays behind.
    QCOMPARE(rowLayout->count(), baseCount);
}

void RibbonTest::pagesFollowTheTabs()
{
    PDFTarnRibbon ribbon(nullptr);
    PDFTarnRibbonPage* home = ribbon.addPage(QStringLiteral("Home"));
    PDFTarnRibbonPage* pagesPage = ribbon.addPage(QStringLiteral("Pages"));
    ribbon.addPage(QStringLiteral("View"));
    QStackedWidget* pages = ribbon.findChild<QStackedWidget*>(QStringLiteral("ribbonPages"));
    QTabBar* tabBar = ribbon.findChild<QTabBar*>(QStringLiteral("ribbonTabBar"));
    QCOMPARE(tabBar->count(), 3);
    QCOMPARE(pages->count(), 3);
    // The first page added is the current one without any call.
    QVERIFY(pages->currentWidget()->isAncestorOf(home));

    // Setting the page from code has to move the tab along with it; the click below tests the way
    // from tab to page.
    ribbon.setCurrentPage(1);
    QCOMPARE(tabBar->currentIndex(), 1);
    QVERIFY(pages->currentWidget()->isAncestorOf(pagesPage));

    ribbon.resize(600, 200);
    ribbon.show();
    // The tab rectangles are used for a mouse click, so the window has to be laid out and on
    // screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&ribbon));
    QTest::mouseClick(tabBar, Qt::LeftButton, Qt::NoModifier, tabBar->tabRect(2).center());
    QCOMPARE(pages->currentIndex(), 2);
}

void RibbonTest::wheelScrollsThePageSideways_data()
{
    QTest::addColumn<QPoint>("angleDelta");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("overButton");

    // The delta is subtracted from the scroll value: 0 - (-120) is 120.
    QTest::newRow("towards the user moves right") << QPoint(0, -120) << 0 << 120 << false;
    QTest::newRow("away from the user moves left") << QPoint(0, 120) << 200 << 80 << false;
    // The larger amount wins: 120 sideways beats 30 vertical, and the result is 0 + 120.
    QTest::newRow("sideways wheel takes its own delta") << QPoint(-120, 30) << 0 << 120 << false;
    QTest::newRow("mostly vertical takes the vertical delta") << QPoint(30, -90) << 0 << 90 << false;
    // With 60 both ways the vertical delta of -60 is used, so 100 becomes 160; the sideways one
    // would have given 40.
    QTest::newRow("equal deltas take the vertical one") << QPoint(60, -60) << 100 << 160 << false;
    // 50 - 120 would be -70, and the scroll bar stops at 0.
    QTest::newRow("clamped at the left end") << QPoint(0, 120) << 50 << 0 << false;
    // The event starts at a button and has to travel up to the scroll area. Two steps of 120 give
    // 240.
    QTest::newRow("over a button") << QPoint(0, -240) << 0 << 240 << true;
}

void RibbonTest::wheelScrollsThePageSideways()
{
    QFETCH(QPoint, angleDelta);
    QFETCH(int, start);
    QFETCH(int, expected);
    QFETCH(bool, overButton);

    WideRibbon wide;
    QVERIFY(QTest::qWaitForWindowExposed(wide.window.get()));
    QScrollBar* horizontal = wide.scrollArea->horizontalScrollBar();
    // The range has to exceed the largest expected value, 240, or a result could be the right end
    // and not the wheel's distance.
    QVERIFY2(horizontal->maximum() > 400, qPrintable(QString::number(horizontal->maximum())));
    horizontal->setValue(start);
    const int verticalBefore = wide.scrollArea->verticalScrollBar()->value();

    sendWheel(overButton ? static_cast<QWidget*>(wide.firstButton) : wide.scrollArea->viewport(), angleDelta);
    QCOMPARE(horizontal->value(), expected);
    // A vertical wheel turn must not move the page vertically.
    QCOMPARE(wide.scrollArea->verticalScrollBar()->value(), verticalBefore);

    // Far past the right end the value stops at the maximum.
    sendWheel(wide.scrollArea->viewport(), QPoint(0, -120 * 100));
    QCOMPARE(horizontal->value(), horizontal->maximum());
}

void RibbonTest::endButtonsReachEveryGroup()
{
    WideRibbon wide;
    QVERIFY(QTest::qWaitForWindowExposed(wide.window.get()));
    QToolButton* left = wide.scrollArea->findChild<QToolButton*>(QStringLiteral("ribbonScrollLeftButton"));
    QToolButton* right = wide.scrollArea->findChild<QToolButton*>(QStringLiteral("ribbonScrollRightButton"));
    QVERIFY(left && right);
    QVERIFY(left->isVisible() && right->isVisible());
    // At the left end only the right button has somewhere to go.
    QVERIFY(!left->isEnabled());
    QVERIFY(right->isEnabled());

    // The buttons lie beside the viewport, never over a ribbon button.
    const QRect viewport = wide.scrollArea->viewport()->geometry();
    QVERIFY(!left->geometry().intersects(viewport));
    QVERIFY(!right->geometry().intersects(viewport));

    // Clicks on the right button bring the last button of the last group
    // fully into view, then the right button is disabled.
    QList<QToolButton*> buttons = wide.page->findChildren<QToolButton*>(QStringLiteral("ribbonLargeButton"));
    QVERIFY(!buttons.isEmpty());
    PDFTarnRibbonPage* page = wide.page;
    // Positions are taken in the page's coordinates, so they compare across groups and do not
    // depend on the scroll position.
    auto pageX = [page](QToolButton* button) { return button->mapTo(page, QPoint(0, 0)).x(); };
    // The rightmost button is chosen by its position, because the order in which findChildren()
    // returns them says nothing about it.
    QToolButton* last = *std::max_element(buttons.cbegin(), buttons.cend(), [&pageX](QToolButton* a, QToolButton* b) { return pageX(a) < pageX(b); });
    QScrollBar* horizontal = wide.scrollArea->horizontalScrollBar();
    int clicks = 0;
    // The limit of 100 ends the loop should the button never be disabled, and each click has to
    // move the page.
    while (right->isEnabled() && clicks < 100)
    {
        const int before = horizontal->value();
        QTest::mouseClick(right, Qt::LeftButton);
        QVERIFY(horizontal->value() > before);
        ++clicks;
    }
    // One click must not be enough, otherwise the repeated steps would not be tested.
    QVERIFY(clicks > 1);
    QCOMPARE(horizontal->value(), horizontal->maximum());
    // Mapped to the viewport, so the contains() check means the button is visible over its full
    // width and height.
    const QRect lastInViewport(last->mapTo(wide.scrollArea->viewport(), QPoint(0, 0)), last->size());
    QVERIFY2(wide.scrollArea->viewport()->rect().contains(lastInViewport), qPrintable(QStringLiteral("%1 %2").arg(lastInViewport.x()).arg(lastInViewport.right())));
    QVERIFY(left->isEnabled());

    QTest::mouseClick(left, Qt::LeftButton);
    QVERIFY(horizontal->value() < horizontal->maximum());

    // A window wide enough for the page shows neither button and gives the
    // viewport the whole width.
    wide.window->resize(wide.page->minimumWidth() + 50, 200);
    // The resize reaches the scroll area through the event loop, so the first check waits and the
    // others can follow directly.
    QTRY_VERIFY(!left->isVisible());
    QVERIFY(!right->isVisible());
    QCOMPARE(wide.scrollArea->viewport()->width(), wide.scrollArea->width());
    // With the whole page in view there is no scroll range left.
    QCOMPARE(horizontal->maximum(), 0);
}

void RibbonTest::minimiseAndRestore_data()
{
    // Both ways a double click can be delivered are run through the same steps.
    QTest::addColumn<bool>("secondPress");
    QTest::newRow("press, release, double click") << false;
    QTest::newRow("press, release, press, double click") << true;
}

void RibbonTest::minimiseAndRestore()
{
    QFETCH(bool, secondPress);

    PDFTarnRibbon ribbon(nullptr);
    ribbon.addPage(QStringLiteral("Home"));
    ribbon.addPage(QStringLiteral("Pages"));
    ribbon.resize(600, 200);
    ribbon.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ribbon));
    QTabBar* tabBar = ribbon.findChild<QTabBar*>(QStringLiteral("ribbonTabBar"));
    QStackedWidget* pages = ribbon.findChild<QStackedWidget*>(QStringLiteral("ribbonPages"));
    QWidget* tabRow = ribbon.findChild<QWidget*>(QStringLiteral("ribbonTabRow"));
    const QPoint firstTab = tabBar->tabRect(0).center();
    const QPoint secondTab = tabBar->tabRect(1).center();
    // Longer than the double click interval, so that the next click starts anew and is not joined
    // to the previous one.
    const int pause = QApplication::doubleClickInterval() + 100;

    // A double click on a tab minimises; the tab row alone stays.
    doubleClick(tabBar, firstTab, secondPress);
    QVERIFY(ribbon.isMinimized());
    QVERIFY(!pages->isVisible());
    QVERIFY(tabRow->isVisible());

    // A click on the current tab shows the pages again.
    QTest::qWait(pause);
    QTest::mouseClick(tabBar, Qt::LeftButton, Qt::NoModifier, firstTab);
    // The tab clicked is already the current one, so the page index does not change; the click
    // alone has to bring the pages back.
    QVERIFY(!ribbon.isMinimized());
    QVERIFY(pages->isVisible());

    // A double click while minimised restores as well: its first press
    // shows the pages and the double click does not hide them again.
    QTest::qWait(pause);
    doubleClick(tabBar, firstTab, secondPress);
    // Minimised again, as the starting point for the double click on the other tab.
    QVERIFY(ribbon.isMinimized());
    QTest::qWait(pause);
    doubleClick(tabBar, secondTab, secondPress);
    QVERIFY(!ribbon.isMinimized());
    QVERIFY(pages->isVisible());
    // The same double click also switches to the tab it hit.
    QCOMPARE(pages->currentIndex(), 1);

    // Later, a double click minimises again.
    QTest::qWait(pause);
    doubleClick(tabBar, secondTab, secondPress);
    QVERIFY(ribbon.isMinimized());

    ribbon.setMinimized(false);
    QVERIFY(pages->isVisible());
    QVERIFY(!ribbon.isMinimized());
    // From code the state can be set directly in both directions, without a click.
    ribbon.setMinimized(true);
    QVERIFY(!pages->isVisible());
}

void RibbonTest::screenshots()
{
    // The look in both variants, for a person to check; the pixels checked
    // here are the ones the style sheet, not the palette, decides.
    for (bool dark : { false, true })
    {
        pdf::PDFWidgetUtils::setDarkTheme(!dark, dark);
        // The theme is chosen and applied before the ribbon is built, so the widgets are created
        // under the style they are photographed in.
        pdfviewer::PDFTarnTheme::apply();
        WideRibbon wide;
        QMenu fileMenu;
        fileMenu.addAction(QStringLiteral("Open"));
        wide.ribbon->setFileMenu(QStringLiteral("File"), &fileMenu);
        wide.window->resize(900, 220);
        QVERIFY(QTest::qWaitForWindowExposed(wide.window.get()));
        // Not hovered: the mouse of earlier cases may rest there.
        QToolButton* fileButton = wide.ribbon->findChild<QToolButton*>(QStringLiteral("ribbonFileButton"));
        fileButton->setAttribute(Qt::WA_UnderMouse, false);
        // Every tab fits: the tab bar took the width of its styled tabs.
        QTabBar* tabBar = wide.ribbon->findChild<QTabBar*>(QStringLiteral("ribbonTabBar"));
        // The styled tabs settle through the event loop, so the width is waited for before the
        // last tab is measured.
        QTRY_COMPARE(tabBar->width(), tabBar->sizeHint().width());
        QVERIFY(tabBar->tabRect(tabBar->count() - 1).right() < tabBar->width());

        const QImage image = wide.ribbon->grab().toImage();
        // The name is the same on each run, so a new picture replaces the previous one in the
        // temporary directory.
        const QString path = QDir::tempPath() + QStringLiteral("/tarn-ribbon-%1.png").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QVERIFY(image.save(path));
        qInfo("screenshot: %s", qPrintable(path));

        // The picture is in device pixels while the points are in logical ones. At a ratio of 2
        // the point (6, 10) is read at (12, 20).
        const qreal ratio = image.devicePixelRatio();
        QWidget* tabRow = wide.ribbon->findChild<QWidget*>(QStringLiteral("ribbonTabRow"));
        // In a row 900 wide this is x = 600, on the bare background between the tabs and the right
        // end.
        const QPoint rowPoint = tabRow->mapTo(wide.ribbon, QPoint(tabRow->width() - 300, 2));
        QCOMPARE(QColor(image.pixel(rowPoint * ratio)), dark ? QColor(0x1c, 0x1d, 0x20) : QColor(0xe9, 0xeb, 0xef));
        const QPoint filePoint = fileButton->mapTo(wide.ribbon, QPoint(6, fileButton->height() / 2));
        // The file button has the same colour in the light and the dark variant, unlike the row
        // behind it.
        QCOMPARE(QColor(image.pixel(filePoint * ratio)), QColor(0xf2, 0x56, 0x1d));
    }
    // The style sheet belongs to the application and would outlast the ribbon, so it is cleared at
    // the end.
    qApp->setStyleSheet(QString());
}

QTEST_MAIN(RibbonTest)
#include "test_ribbon.moc"
