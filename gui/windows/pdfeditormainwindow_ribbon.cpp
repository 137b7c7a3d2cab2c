// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor window's ribbon: its own commands, their page handlers, the page
// context menu, the status-bar controls, word count, compare and the layout.
#include "pdfeditormainwindow.h"
#include "ui_pdfeditormainwindow.h"

#include "controller/pdfprogramcontroller.h"
#include "controller/pdfrecentfilemanager.h"
#include "controller/pdfviewersettings.h"
#include "dialogs/pdftarnmailserverdialog.h"
#include "sidebar/pdfadvancedfindwidget.h"
#include "sidebar/pdfsidebarwidget.h"
#include "windows/pdfactioncombobox.h"
#include "windows/pdftarnribbon.h"
#include "windows/pdftarnwelcomewidget.h"

#include "pdfdocument.h"
#include "pdfdrawwidget.h"
#include "pdftextlayout.h"
#include "pdfwidgetutils.h"
#include "pdfsettings.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QFutureWatcher>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidgetAction>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>

namespace pdfviewer
{

namespace
{

// Commands whose behaviour is not there yet. Each leaves this list with it.
const QStringList UnavailableCommandNames = {
};

// Translates in the context of the window class for texts that the class marked with QT_TR_NOOP
// and hands on as plain pointers. The context string must stay equal to the qualified class name:
// translations are stored under it, and with another string the lookup fails and the English
// source text appears.
QString trWindow(const char* text)
{
    return QCoreApplication::translate("pdfviewer::PDFEditorMainWindow", text);
}

// Loads the icon, and under a dark theme replaces it by a converted one of 28 by 28 units, scaled
// to the window's DPI and pixel ratio. The theme is asked at the moment of the call, so an icon
// that has been handed out does not follow a later change of theme by itself.
QIcon loadThemedIcon(QWidget* window, const QString& path)
{
    QIcon icon(path);
    if (pdf::PDFWidgetUtils::isDarkTheme())
    {
        icon = pdf::PDFWidgetUtils::convertIconForDarkTheme(icon, pdf::PDFWidgetUtils::scaleDPI(window, QSize(28, 28)),
                                                           window->devicePixelRatioF());
    }
    return icon;
}

// Creates a command that belongs to the window. The object name is the key of the whole ribbon:
// layoutRibbon() and setupRibbon() find these commands again with findChild(), so a name changed
// here must be changed in those lookups too. The window is the parent and deletes the action.
QAction* createRibbonAction(QWidget* window, const char* objectName, const QString& text, const QString& iconPath, const QString& toolTip)
{
    QAction* action = new QAction(loadThemedIcon(window, iconPath), text, window);
    action->setObjectName(QString::fromLatin1(objectName));
    action->setToolTip(toolTip);
    // An action's shortcut works only while the action is attached to a widget. Attaching it to
    // the window keeps the shortcut alive even when no visible menu holds the command.
    window->addAction(action);
    return action;
}

// Walks the menu depth first and appends its commands in menu order. An entry that opens a submenu
// is replaced by the contents of that submenu, and separators are dropped. The list is not cleared
// first, so several menus can be gathered into one list, and a command found in two of them is in
// it twice.
void collectMenuActions(QWidget* menu, QList<QAction*>& list)
{
    for (QAction* action : menu->actions())
    {
        if (action->isSeparator())
        {
            continue;
        }
        if (QMenu* submenu = action->menu())
        {
            collectMenuActions(submenu, list);
        }
        else
        {
            list.append(action);
        }
    }
}

// Looks at the menu's own entries only and does not enter submenus. A null menu gives null, which
// lets callers pass the result of findPluginMenu() without a test when a plug-in is not loaded.
QAction* findMenuAction(QWidget* menu, const QString& objectName)
{
    if (!menu)
    {
        return nullptr;
    }
    for (QAction* action : menu->actions())
    {
        if (action->objectName() == objectName)
        {
            return action;
        }
    }
    return nullptr;
}

// Works on its own copy of the text, so the title of the menu it came from keeps its shortcut
// letter: "E&xport" gives "Export".
QString withoutAmpersands(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// Adds one large button that opens the whole menu. A menu brings no icon of its own here, so the
// first entry that has one lends it; when none has, the button gets an empty icon. A null menu
// adds nothing, and the group may then be left empty for the clean-up at the end of
// layoutRibbon().
void addPluginMenuButton(QWidget* window, PDFTarnRibbonGroup* group, const QString& label, QMenu* menu)
{
    Q_UNUSED(window);
    if (!menu)
    {
        return;
    }
    QIcon icon;
    for (QAction* action : menu->actions())
    {
        if (!action->icon().isNull())
        {
            icon = action->icon();
            break;
        }
    }
    group->addLargeMenu(icon, label, menu);
}

// Copies a plug-in's menu into a ribbon group in menu order: separators become column breaks or
// vanish, submenus become small menu buttons, commands become small buttons. Actions named in
// excludedNames get no small button, because the ribbon offers them elsewhere. A null menu leaves
// the group as it is.
void addPluginMenuActions(PDFTarnRibbonGroup* group, QMenu* menu, int columnBreakThreshold, bool firstLarge, const QStringList& excludedNames)
{
    if (!menu)
    {
        return;
    }

    const QList<QAction*> actions = menu->actions();
    bool largePending = false;
    if (firstLarge)
    {
        // Only a plain command can become the large button; separators and entries with a submenu
        // are passed over. When the menu has no plain command, no large button is added.
        for (QAction* action : actions)
        {
            if (!action->isSeparator() && !action->menu())
            {
                group->addLargeAction(action);
                largePending = true;
                break;
            }
        }
    }

    // The count takes in everything but separators, so submenus and excluded commands count as
    // well. With a threshold of 9, a menu of 9 entries gets buttons with text, and one of 10
    // entries gets icons only.
    const qsizetype count = std::count_if(actions.cbegin(), actions.cend(), [](QAction* action) { return !action->isSeparator(); });
    const bool showText = count <= columnBreakThreshold;
    for (QAction* action : actions)
    {
        if (action->isSeparator())
        {
            // Separators matter only for buttons without text, where a new column is what keeps
            // the icons of one kind together. Buttons with text run on without a break.
            if (!showText)
            {
                group->breakColumn();
            }
        }
        else if (excludedNames.contains(action->objectName()))
        {
            continue;
        }
        else if (QMenu* submenu = action->menu())
        {
            group->addSmallMenu(action->icon(), withoutAmpersands(action->text()), submenu);
        }
        else if (largePending)
        {
            // The action of the large button.
            largePending = false;
        }
        else
        {
            group->addSmallAction(action, showText);
        }
    }
}

// Plain ASCII is decided by range; other characters by their Unicode category, so an accented
// small letter counts too. Digits, signs and capitals give false, and upperFirst() then leaves the
// word alone.
bool isLowerCaseLetter(QChar c)
{
    if (c.unicode() < 128)
    {
        return c >= QLatin1Char('a') && c <= QLatin1Char('z');
    }
    return c.category() == QChar::Letter_Lowercase;
}

// Changes the first character and nothing else, so "text" becomes "Text" while "PDF" and "OCR"
// keep their capitals. An empty word comes back empty, which the test must settle before front()
// is called.
QString upperFirst(QString word)
{
    if (!word.isEmpty() && isLowerCaseLetter(word.front()))
    {
        word[0] = word.front().toUpper();
    }
    return word;
}

// Word-count rules for one UTF-16 code unit.
bool isWordSpace(char16_t c)
{
    // Line feed (10) and carriage return (13) are missing from the cases because
    // PDFWordCount::add() deals with them before it asks here. The no-break space (0xA0) separates
    // words like a normal one. Above ASCII, Unicode decides, so wide and thin typographic spaces
    // count as spaces as well.
    switch (c)
    {
        case 9:
        case 11:
        case 12:
        case 32:
        case 0x85:
        case 0xA0:
            return true;
        default:
            return c >= 128 && QChar(c).isSpace();
    }
}

// A word can begin only with a letter or a digit. A dash standing alone between two spaces is
// therefore a character, but not a word. The test sees one UTF-16 code unit at a time, and half of
// a surrogate pair is not a letter.
bool isWordStart(char16_t c)
{
    if (c < 128)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    }
    return QChar(c).isLetterOrNumber();
}

// Both totals come from a single pass over the document, so the current page's text is laid out
// only once. With no current page (index -1) no page matches and the second total stays zero.
struct PageWordCounts
{
    PDFWordCount document;
    PDFWordCount currentPage;
};

// The text of every page, counted on the thread that runs it.
PageWordCounts countDocumentWords(const pdf::PDFDocument& document, pdf::PDFInteger currentPage, const std::atomic_bool& cancelled,
                                  const std::function<void(int)>& onPageDone)
{
    // This runs on a worker thread, so it must not touch widgets: it reads the document, looks at
    // the atomic flag and reports through the callback. The flag is checked between pages, which
    // means a page that was begun is finished first. After a cancel the totals cover only the
    // pages done so far, and the caller has to throw them away.
    PageWordCounts counts;
    const pdf::PDFInteger pageCount = pdf::PDFInteger(document.getCatalog()->getPageCount());
    const pdf::PDFTextFlow::FlowFlags flags =
        pdf::PDFTextFlow::SeparateBlocks | pdf::PDFTextFlow::RemoveSoftHyphen | pdf::PDFTextFlow::AddLineBreaks;
    for (pdf::PDFInteger pageIndex = 0; pageIndex < pageCount && !cancelled; ++pageIndex)
    {
        const pdf::PDFTextLayout layout = pdf::PDFTextLayoutGenerator::createTextLayout(&document, pageIndex, nullptr, nullptr);
        for (const pdf::PDFTextFlow& flow : pdf::PDFTextFlow::createTextFlows(layout, flags, pageIndex))
        {
            // The added line break does not change the character totals, since add() skips line
            // breaks. Each flow is counted on its own, so the last word of one flow and the first
            // word of the next are two words.
            const QString text = flow.getText() + QLatin1Char('\n');
            counts.document.add(text);
            if (pageIndex == currentPage)
            {
                counts.currentPage.add(text);
            }
        }
        // Reports the number of finished pages, not the page index: after page index 0 it passes
        // 1. This fits a progress range from 0 to the page count, whose end is reached with the
        // last page.
        onPageDone(int(pageIndex + 1));
    }
    return counts;
}

// Pages with more than this many pages show the progress of the count.
constexpr pdf::PDFInteger WordCountProgressPageCount = 20;

}   // namespace

// ---------------------------------------------------------------------------

void PDFWordCount::add(const QString& text)
{
    // One pass with a single state, inside or outside a word. For "a-b 12 - c" it counts 10
    // characters, 7 without spaces and 3 words: the dash in "a-b" does not end the word, and the
    // lone dash does not start one. The fields are only added to, so calls for many texts build up
    // a total.
    bool inWord = false;
    for (const QChar character : text)
    {
        const char16_t c = character.unicode();
        // A line break ends a word but is no character in either total. A text thus has the same
        // number of characters however its lines are broken.
        if (c == u'\n' || c == u'\r')
        {
            inWord = false;
            continue;
        }
        ++characters;
        if (isWordSpace(c))
        {
            inWord = false;
            continue;
        }
        ++charactersWithoutSpaces;
        // The word is counted at its first letter or digit, not at its end, so the last word needs
        // no special treatment. In "(see" the bracket leaves the state outside a word, and the "s"
        // then counts it once.
        if (!inWord && isWordStart(c))
        {
            ++words;
            inWord = true;
        }
    }
}

// Plays the move on an array of flags, one per page, instead of calculating with page numbers. Of
// 5 pages with 0, 1 and 3 selected, a move to earlier gives 0, 1 and 2: page 0 is at the edge,
// page 1 is held by it, and page 3 moves to the free place 2.
std::vector<pdf::PDFInteger> movedPageSelection(const std::vector<pdf::PDFInteger>& pages, pdf::PDFInteger pageCount, bool later)
{
    // Besides giving an empty answer for an empty document, this keeps a negative count from being
    // converted into a huge array size below.
    if (pageCount <= 0)
    {
        return {};
    }
    std::vector<bool> flags(size_t(pageCount), false);
    for (const pdf::PDFInteger page : pages)
    {
        // Numbers outside the document are ignored, and a page that is listed twice sets the same
        // flag twice. The order of the input therefore has no influence.
        if (page >= 0 && page < pageCount)
        {
            flags[size_t(page)] = true;
        }
    }
    if (later)
    {
        // The loop must run from the end to the start, so that each page finds the place after it
        // already vacated. With pages 1 and 2 of 4 selected, 2 goes to 3 first and 1 then goes to
        // 2. Running upwards, page 1 would be held by page 2, and page 2 would be met again after
        // each step and slide on to the end. The last page has no place after it, so the start is
        // pageCount - 2.
        for (pdf::PDFInteger i = pageCount - 2; i >= 0; --i)
        {
            if (flags[size_t(i)] && !flags[size_t(i + 1)])
            {
                flags[size_t(i)] = false;
                flags[size_t(i + 1)] = true;
            }
        }
    }
    else
    {
        // The mirror image, which has to run upwards: of the selected pages 1 and 2, page 1 goes
        // to 0 first and so makes room for page 2. Page 0 cannot move and is only looked at as a
        // neighbour.
        for (pdf::PDFInteger i = 1; i < pageCount; ++i)
        {
            if (flags[size_t(i)] && !flags[size_t(i - 1)])
            {
                flags[size_t(i)] = false;
                flags[size_t(i - 1)] = true;
            }
        }
    }
    // Reading the flags in page order makes the result sorted and free of duplicates, whatever the
    // input was.
    std::vector<pdf::PDFInteger> result;
    for (pdf::PDFInteger i = 0; i < pageCount; ++i)
    {
        if (flags[size_t(i)])
        {
            result.push_back(i);
        }
    }
    return result;
}

// The position means the gap before that page, counted before the drop. A move first takes the
// pages out, so each moved page in front of the gap shifts it down by one. Pages 1 and 4 moved to
// position 3: one of them is below 3, so the block starts at 2 and the pages end up as 2 and 3.
// Copied, nothing is taken out and the copies are 3 and 4.
std::vector<pdf::PDFInteger> droppedPageSelection(const std::vector<pdf::PDFInteger>& pages, pdf::PDFInteger position, bool copy)
{
    const pdf::PDFInteger count = pdf::PDFInteger(pages.size());
    const pdf::PDFInteger start =
        copy ? position : position - pdf::PDFInteger(std::count_if(pages.cbegin(), pages.cend(), [position](pdf::PDFInteger page) { return page < position; }));
    std::vector<pdf::PDFInteger> result;
    // Pages that were apart before the drop stand side by side after it, so the result is an
    // unbroken run as long as the input. An empty input gives an empty run.
    for (pdf::PDFInteger i = 0; i < count; ++i)
    {
        result.push_back(start + i);
    }
    return result;
}

// "add text to THE page" becomes "Add Text to the Page". Splitting without empty parts also turns
// several spaces into one and drops those at the ends. Applying the function to its own result
// changes nothing, which layoutRibbon() relies on where several buttons share one action.
QString ribbonTitleCase(const QString& text)
{
    static const QStringList smallWords = { "a", "an", "and", "by", "for", "of", "on", "or", "the", "to", "with" };

    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList result;
    for (qsizetype i = 0; i < words.size(); ++i)
    {
        const QString& word = words[i];
        if (i == 0)
        {
            // The first word gets its capital even when it is one of the small words, so a label
            // such as "to page" starts with "To".
            result << upperFirst(word);
        }
        else if (smallWords.contains(word.toLower()))
        {
            // Small words are lowered, not just left alone, so "Fit To Width" becomes "Fit to
            // Width". Other words keep the capitals inside them.
            result << word.toLower();
        }
        else
        {
            result << upperFirst(word);
        }
    }
    return result.join(QLatin1Char(' '));
}

// Accepts plain digits only: "125" gives 125, while "fitPage", "-50", "125%" and an empty text
// give 0. The limit of 9 characters keeps the conversion within an int, as 999999999 still fits.
// Values outside 10 to 1000 also give 0, which is free to mean "no percentage" because it lies
// outside that range.
int openZoomPercentage(const QString& openZoom)
{
    if (openZoom.isEmpty() || openZoom.size() > 9 ||
        !std::all_of(openZoom.cbegin(), openZoom.cend(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
    {
        return 0;
    }
    const int value = openZoom.toInt();
    return value >= 10 && value <= 1000 ? value : 0;
}

// The same list is consulted by layoutRibbon() when it looks up or creates commands. A name
// entered there is enough to keep a command off the ribbon, without touching the layout.
const QStringList& PDFEditorMainWindow::getUnavailableCommandNames()
{
    return UnavailableCommandNames;
}

// ---------------------------------------------------------------------------

std::vector<pdf::PDFInteger> PDFEditorMainWindow::getTargetPages() const
{
    // Three sources in order of rank: a page clicked with the context menu, the selected
    // thumbnails, the current page. A collapsed side bar counts as having no selection, since the
    // user cannot see what would be affected. The result may be empty, and callers have to expect
    // that.
    std::vector<pdf::PDFInteger> selection;
    if (m_sidebarWidget && !m_sidebarWidget->isCollapsed())
    {
        selection = m_sidebarWidget->getSelectedThumbnailPages();
        // Callers take front() as the first page and back() as the last one, for example to insert
        // after the targets. Without the sort, these would depend on the order in which the side
        // bar reports the thumbnails.
        std::sort(selection.begin(), selection.end());
    }

    // A page clicked inside the selection stands for the whole selection; one outside it stands
    // for itself. With pages 2 and 5 selected, a click on 5 gives both and a click on 7 gives only
    // 7. fillPageContextMenu() sets this member just for the time of a call; the value -1 means
    // that no context menu command is running.
    if (m_contextMenuPage >= 0)
    {
        if (std::find(selection.cbegin(), selection.cend(), m_contextMenuPage) != selection.cend())
        {
            return selection;
        }
        return { m_contextMenuPage };
    }

    if (selection.empty())
    {
        const pdf::PDFInteger currentPage = m_programController->getCurrentPageIndex();
        // A negative index means there is no current page. It is not passed on, so the result is
        // empty and holds no invalid page number.
        if (currentPage >= 0)
        {
            selection.push_back(currentPage);
        }
    }
    return selection;
}

// Pages are selected by number, so after an edit callers must pass the numbers the pages have
// afterwards, such as those worked out by movedPageSelection() or droppedPageSelection().
void PDFEditorMainWindow::selectThumbnailPages(const std::vector<pdf::PDFInteger>& pages)
{
    if (m_sidebarWidget)
    {
        m_sidebarWidget->selectThumbnailPages(pages);
    }
}

// A dock that is shown can still hold a side bar collapsed to a narrow strip. Both states have to
// be undone before the chosen page can be seen.
void PDFEditorMainWindow::showSidebarPage(int page)
{
    m_sidebarDockWidget->show();
    m_sidebarWidget->setCollapsed(false);
    m_sidebarWidget->selectPage(page);
}

// A drop between the thumbnails ends here, as a copy or as a move. The selection follows the pages
// to their new place only when the controller reports success; otherwise the thumbnails keep their
// selection.
void PDFEditorMainWindow::onThumbnailPagesDropped(const std::vector<pdf::PDFInteger>& pages, pdf::PDFInteger position, bool copy)
{
    const bool done = copy ? m_programController->copyPagesTo(pages, position) : m_programController->movePagesTo(pages, position);
    if (done)
    {
        selectThumbnailPages(droppedPageSelection(pages, position, copy));
    }
}

// Keeps the width of the dock in step with the side bar. Collapsing pins the dock to the strip's
// width so that the splitter cannot pull it open; expanding removes the pin and brings back the
// width the user had.
void PDFEditorMainWindow::onSidebarCollapsedChanged(bool collapsed)
{
    if (collapsed)
    {
        // The width must be read before the next line narrows the dock, or the strip's own width
        // would be remembered as the expanded one.
        m_sidebarExpandedWidth = m_sidebarDockWidget->width();
        m_sidebarDockWidget->setFixedWidth(m_sidebarWidget->minimumSizeHint().width());
    }
    else
    {
        // setFixedWidth() had set both the minimum and the maximum. Both limits have to go first,
        // because resizeDocks() cannot widen a dock beyond its maximum.
        m_sidebarDockWidget->setMinimumWidth(0);
        m_sidebarDockWidget->setMaximumWidth(QWIDGETSIZE_MAX);
        // The remembered width is 0 until the side bar has been collapsed once, so the scaled
        // value of 260 serves as the first width. It is also the lower bound: at normal scaling a
        // remembered 200 gives 260, and 340 stays 340.
        const int width = std::max(pdf::PDFWidgetUtils::scaleDPI_x(this, 260), m_sidebarExpandedWidth);
        resizeDocks({ m_sidebarDockWidget }, { width }, Qt::Horizontal);
    }
}

// Creates the page commands, puts them in the thumbnails' menu and connects them. The handlers
// share one pattern: ask getTargetPages() when triggered, let the controller do the edit, and
// after success select the affected pages under their new numbers. It has to run before
// layoutRibbon(), which finds these actions by their object names.
void PDFEditorMainWindow::setupPageCommands()
{
    PDFProgramController* controller = m_programController;
    // Gives the position right behind the last target, for targets 2 and 5 the position 6, or -1
    // when there is no target. Taking back() as the last page relies on the sorted result of
    // getTargetPages().
    auto lastTargetPlusOne = [this]() -> pdf::PDFInteger {
        const std::vector<pdf::PDFInteger> pages = getTargetPages();
        return pages.empty() ? -1 : pages.back() + 1;
    };
    auto create = [this](const char* name, const char* text, const char* icon, const char* toolTip) {
        return createRibbonAction(this, name, tr(text), QString::fromLatin1(icon), tr(toolTip));
    };
    // Inserting commands put their pages after the last target page; without one, nothing.
    auto insertAfterTargets = [this, lastTargetPlusOne](QAction* action, std::function<void(pdf::PDFInteger)> insert) {
        // The position is worked out when the command is triggered, not when it is connected,
        // since the targets change with each click. Both lambdas are captured by value because the
        // local ones are gone once the setup returns.
        connect(action, &QAction::triggered, this, [lastTargetPlusOne, insert]() {
            const pdf::PDFInteger position = lastTargetPlusOne();
            if (position >= 0)
            {
                insert(position);
            }
        });
    };

    QAction* newDocument = create("actionNewDocument", "New", ":/resources/page.svg", "Create a new document with one blank page");
    newDocument->setShortcut(QKeySequence::New);
    connect(newDocument, &QAction::triggered, controller, &PDFProgramController::newDocument);

    QAction* insertBlankPage = create("actionInsertBlankPage", "Blank Page", ":/resources/page.svg", "Insert a blank page after the current page");
    insertAfterTargets(insertBlankPage, [controller](pdf::PDFInteger position) { controller->insertBlankPage(position); });

    QAction* insertPdf = create("actionInsertPagesFromFile", "Insert PDF", ":/resources/open.svg",
                                "Merge: insert the pages of other PDF files after the current page");
    insertAfterTargets(insertPdf, [controller](pdf::PDFInteger position) { controller->insertPagesFromFile(position); });

    QAction* deletePages =
        create("actionDeletePages", "Delete", ":/resources/close.svg", "Delete the current page, or the pages selected in the thumbnails");
    connect(deletePages, &QAction::triggered, this, [this, controller]() {
        // The targets are taken before the deletion: their numbers belong to the document as it
        // was, and the first of them decides what is selected afterwards.
        const std::vector<pdf::PDFInteger> pages = getTargetPages();
        if (!controller->deletePages(pages) || !controller->getDocument())
        {
            return;
        }
        // In the side bar's select mode nothing stays selected after a deletion, so that a second
        // click cannot delete a page the user did not pick. Outside that mode the selection moves
        // on to a neighbouring page.
        if (m_sidebarWidget->isThumbnailSelectMode() || pages.empty())
        {
            selectThumbnailPages({});
        }
        else
        {
            // The page count is read after the deletion. Of 10 pages, deleting 2 and 3 selects 2,
            // the page that moved up into the gap. Deleting 8 and 9 leaves 8 pages, and the
            // smaller of 8 and 7 selects the new last page.
            const pdf::PDFInteger pageCount = pdf::PDFInteger(controller->getDocument()->getCatalog()->getPageCount());
            selectThumbnailPages({ std::min(pages.front(), pageCount - 1) });
        }
    });

    // Turning pages leaves their numbers alone, so the same selection can be restored without any
    // calculation. The two connections below each hold their own copy of this lambda.
    auto rotate = [this, controller](bool clockwise) {
        const std::vector<pdf::PDFInteger> pages = getTargetPages();
        if (controller->rotatePages(pages, clockwise))
        {
            selectThumbnailPages(pages);
        }
    };
    QAction* rotateLeft = create("actionRotatePagesLeft", "Rotate Left", ":/resources/rotate-left.svg",
                                 "Rotate the pages counterclockwise (saved with the document)");
    connect(rotateLeft, &QAction::triggered, this, [rotate]() { rotate(false); });
    QAction* rotateRight =
        create("actionRotatePagesRight", "Rotate Right", ":/resources/rotate-right.svg", "Rotate the pages clockwise (saved with the document)");
    connect(rotateRight, &QAction::triggered, this, [rotate]() { rotate(true); });

    auto move = [this, controller](bool later) {
        if (!controller->getDocument())
        {
            return;
        }
        const std::vector<pdf::PDFInteger> pages = getTargetPages();
        // The page count is what tells movedPageSelection() where the edge of the document is. A
        // move does not change it, so it can be read before the controller is called.
        const pdf::PDFInteger pageCount = pdf::PDFInteger(controller->getDocument()->getCatalog()->getPageCount());
        if (controller->movePages(pages, later))
        {
            // The calculated selection is right only as long as movedPageSelection() follows the
            // same rules as the controller's movePages(), including pages that stay at the edge. A
            // change to one of them needs the same change in the other.
            selectThumbnailPages(movedPageSelection(pages, pageCount, later));
        }
    };
    QAction* moveUp = create("actionMovePagesUp", "Move Earlier", ":/resources/previous-page.svg",
                             "Move the pages one position towards the start of the document");
    connect(moveUp, &QAction::triggered, this, [move]() { move(false); });
    QAction* moveDown =
        create("actionMovePagesDown", "Move Later", ":/resources/next-page.svg", "Move the pages one position towards the end of the document");
    connect(moveDown, &QAction::triggered, this, [move]() { move(true); });

    QAction* extract = create("actionExtractPages", "Extract", ":/resources/save-as.svg",
                              "Save the current page, or the pages selected in the thumbnails, as a new PDF file");
    connect(extract, &QAction::triggered, this, [this, controller]() { controller->extractPages(getTargetPages()); });

    QAction* organize = create("actionOrganizePages", "Organize Pages", ":/resources/pages-organize.svg",
                               "Show the page thumbnails, at the current page: drag pages to another place (hold Ctrl to copy them), drop "
                               "PDF files or pictures between them, right-click for more");
    connect(organize, &QAction::triggered, this, [this, controller]() {
        // The current page is read before the side panel opens. Whatever showing the thumbnails
        // may set off, the page selected afterwards is the one the user was looking at.
        const pdf::PDFInteger currentPage = controller->getCurrentPageIndex();
        showSidebarPage(PDFSidebarWidget::Thumbnails);
        if (currentPage >= 0)
        {
            selectThumbnailPages({ currentPage });
        }
    });

    QAction* duplicate = create("actionDuplicatePages", "Duplicate", ":/resources/pages-duplicate.svg",
                                "Insert copies of the pages right after them (Ctrl+D in the thumbnails)");
    connect(duplicate, &QAction::triggered, this, [this, controller]() {
        const std::vector<pdf::PDFInteger> pages = getTargetPages();
        if (!pages.empty() && controller->duplicatePages(pages))
        {
            std::vector<pdf::PDFInteger> copies;
            // The copies stand as one block behind the last page of the selection. For the pages 1
            // and 3 they become 4 and 5, so the pages they were copied from keep their numbers.
            for (size_t i = 0; i < pages.size(); ++i)
            {
                copies.push_back(pages.back() + 1 + pdf::PDFInteger(i));
            }
            selectThumbnailPages(copies);
        }
    });

    QAction* reverse = create("actionReversePages", "Reverse", ":/resources/pages-reverse.svg",
                              "Reverse the order of the pages selected in the thumbnails, or of all pages");
    connect(reverse, &QAction::triggered, this, [this, controller]() {
        // getTargetPages() is not used here, because it falls back to the current page. This
        // command needs to tell "nothing selected" apart, which stands for all pages, so it reads
        // the thumbnails itself.
        std::vector<pdf::PDFInteger> selection;
        if (!m_sidebarWidget->isCollapsed())
        {
            selection = m_sidebarWidget->getSelectedThumbnailPages();
            std::sort(selection.begin(), selection.end());
        }
        // One page has no order to reverse. A single selected thumbnail, which is often just the
        // page last clicked, is therefore treated as no selection, and the whole document is
        // reversed.
        if (selection.size() == 1)
        {
            selection.clear();
        }
        // Reversing moves the contents among the same places: with 1, 4 and 6 selected, the pages
        // at 1 and 6 change places. The same numbers thus still name the selection. After
        // reversing the whole document there is none to restore.
        if (controller->reversePages(selection) && !selection.empty())
        {
            selectThumbnailPages(selection);
        }
    });

    QAction* copyPages = create("actionCopyPages", "Copy Pages", ":/resources/pages-copy.svg",
                                "Copy the pages, then paste them at another place - also into another document (Ctrl+C in the thumbnails)");
    connect(copyPages, &QAction::triggered, this, [this, controller]() { controller->copyPagesToClipboard(getTargetPages(), false); });
    QAction* cutPages = create("actionCutPages", "Cut Pages", ":/resources/pages-cut.svg",
                               "Cut the pages, then paste them at another place, where they move (Ctrl+X in the thumbnails)");
    connect(cutPages, &QAction::triggered, this, [this, controller]() {
        // Asked before anything is put on the clipboard, because cut pages are to leave their
        // place when they are pasted. Copying needs no such test, as it leaves the document alone.
        if (controller->canModifyPages())
        {
            controller->copyPagesToClipboard(getTargetPages(), true);
        }
    });
    QAction* pastePages = create("actionPastePages", "Paste Pages", ":/resources/pages-paste.svg",
                                 "Paste the copied or cut pages after the current page, or after the pages selected in the thumbnails "
                                 "(Ctrl+V in the thumbnails)");
    connect(pastePages, &QAction::triggered, this, [this, controller, lastTargetPlusOne]() {
        if (!controller->canPastePages())
        {
            setStatusBarMessage(tr("There are no pages to paste - copy or cut pages first."), 5000);
            return;
        }
        std::vector<pdf::PDFInteger> pastedPages;
        // Unlike the inserting commands, pasting goes ahead without a target: -1 is raised to 0
        // and the pages go to the start. With page 3 as the last target the position is 4. The
        // controller reports through the second argument where the pages ended up, and these are
        // selected.
        if (controller->pastePages(std::max<pdf::PDFInteger>(lastTargetPlusOne(), 0), &pastedPages))
        {
            selectThumbnailPages(pastedPages);
        }
    });

    QAction* replace =
        create("actionReplacePages", "Replace", ":/resources/pages-replace.svg", "Replace pages by pages of another PDF file");
    connect(replace, &QAction::triggered, this, [this, controller]() {
        const std::vector<pdf::PDFInteger> pages = getTargetPages();
        if (controller->replacePages(pages))
        {
            selectThumbnailPages(pages);
        }
    });

    QAction* split = create("actionSplitDocument", "Split", ":/resources/pages-split.svg",
                            "Split the document into several PDF files - every few pages, or at the top-level bookmarks. The document "
                            "itself is not changed.");
    connect(split, &QAction::triggered, controller, &PDFProgramController::splitDocument);

    QAction* pictures = create("actionInsertImages", "Pictures", ":/resources/pages-images.svg",
                               "Insert pictures (PNG, JPEG, TIFF...) as pages after the current page, each fitted into a page");
    insertAfterTargets(pictures, [controller](pdf::PDFInteger position) { controller->insertImagesFromFile(position); });

    QAction* fromPictures = create("actionCreatePdfFromImages", "Create PDF from Pictures...", ":/resources/pages-images.svg",
                                   "Make a new PDF from pictures, one picture per page");
    connect(fromPictures, &QAction::triggered, controller, &PDFProgramController::createDocumentFromImages);

    // Each call inserts directly before "Open", so the order of the two lines is the order in the
    // menu: the new document, then the PDF from pictures, then "Open".
    m_ui->menuFile->insertAction(m_ui->actionOpen, newDocument);
    m_ui->menuFile->insertAction(m_ui->actionOpen, fromPictures);

    connect(m_sidebarWidget, &PDFSidebarWidget::thumbnailPagesDropped, this, &PDFEditorMainWindow::onThumbnailPagesDropped);
    connect(m_sidebarWidget, &PDFSidebarWidget::thumbnailFilesDropped, this,
            [controller](QList<QString> fileNames, pdf::PDFInteger position) { controller->insertFiles(fileNames, position); });

    // Copying, splitting, organizing and the commands that make a new document are left out of
    // this list, so whatever is applied to it as a whole does not reach them. A new command that
    // edits pages belongs in it.
    m_pageActions = { insertBlankPage, insertPdf, deletePages, rotateLeft, rotateRight, moveUp, moveDown,
                      extract, duplicate, reverse, cutPages, pastePages, replace, pictures };
    // The order is fixed: fillPageContextMenu() reads this list by index, from 0 for turning right
    // to 7 for deleting. Inserting or moving an entry here without changing the indices there
    // would put a label on the wrong command.
    m_pageContextMenuActions = { rotateRight, rotateLeft, insertBlankPage, insertPdf, pictures, duplicate, extract, deletePages };

    connect(m_programController->getPdfWidget(), &pdf::PDFWidget::pageContextMenuRequested, this,
            [this](QMenu* menu, pdf::PDFInteger pageIndex, QPoint) { fillPageContextMenu(menu, pageIndex); });

    // Makes a new separator at each call. The same action added to a widget twice would only move
    // to the second place, so one shared separator could not divide the list several times.
    auto separator = [this]() {
        QAction* action = new QAction(this);
        action->setSeparator(true);
        return action;
    };
    m_sidebarWidget->setThumbnailActions({ insertBlankPage, insertPdf, pictures, separator(), copyPages, cutPages, pastePages, duplicate,
                                           separator(), rotateLeft, rotateRight, moveUp, moveDown, reverse, separator(), replace, extract,
                                           split, separator(), deletePages });
}

// Fills the menu that the PDF widget is about to open over a page. The page entries are made anew
// each time, because their labels and their enabled state depend on the clicked page and on the
// selection; the view and search commands are the shared actions of the window.
void PDFEditorMainWindow::fillPageContextMenu(QMenu* menu, pdf::PDFInteger pageIndex)
{
    if (!m_programController->getDocument())
    {
        return;
    }

    // The page is set just for the count, so that the label follows the same rule as the command
    // later does. With pages 2 to 4 selected, a click on 3 counts 3 and offers "Delete 3 Pages"; a
    // click on 9 counts 1 and offers "Delete Page". A click beside the pages leaves the count at
    // 0, which also picks the singular.
    qsizetype count = 0;
    if (pageIndex >= 0)
    {
        m_contextMenuPage = pageIndex;
        count = qsizetype(getTargetPages().size());
        m_contextMenuPage = -1;
    }

    if (m_ui->actionCopyText->isEnabled())
    {
        menu->addAction(m_ui->actionCopyText);
    }
    menu->addAction(m_ui->actionSelectTextAll);
    menu->addSeparator();

    auto counted = [count](const char* singular, const char* plural) {
        return count < 2 ? trWindow(singular) : trWindow(plural).arg(count);
    };
    auto addEntry = [this, menu, pageIndex](const QString& text, QAction* command) {
        QAction* entry = menu->addAction(command->icon(), text);
        entry->setEnabled(pageIndex >= 0 && command->isEnabled());
        connect(entry, &QAction::triggered, this, [this, pageIndex, command]() {
            // trigger() calls the directly connected handler before it returns, so
            // getTargetPages() sees the clicked page during the whole command, dialogs included.
            // The member must go back to -1 afterwards, or later commands from the ribbon would
            // still work on this page. A queued connection to the command would run too late and
            // miss the page.
            m_contextMenuPage = pageIndex;
            command->trigger();
            m_contextMenuPage = -1;
        });
    };

    // The indices below follow the order in which setupPageCommands() fills the list.
    const QList<QAction*>& commands = m_pageContextMenuActions;
    addEntry(counted(QT_TR_NOOP("Rotate Page Right"), QT_TR_NOOP("Rotate %1 Pages Right")), commands[0]);
    addEntry(counted(QT_TR_NOOP("Rotate Page Left"), QT_TR_NOOP("Rotate %1 Pages Left")), commands[1]);
    QMenu* rotateViewMenu = menu->addMenu(tr("Rotate View (not saved)"));
    rotateViewMenu->addAction(m_ui->actionRotateRight);
    rotateViewMenu->addAction(m_ui->actionRotateLeft);
    menu->addSeparator();
    addEntry(tr("Insert Blank Page After"), commands[2]);
    addEntry(tr("Insert PDF After..."), commands[3]);
    addEntry(tr("Insert Pictures After..."), commands[4]);
    addEntry(counted(QT_TR_NOOP("Duplicate Page"), QT_TR_NOOP("Duplicate %1 Pages")), commands[5]);
    addEntry(counted(QT_TR_NOOP("Extract Page..."), QT_TR_NOOP("Extract %1 Pages...")), commands[6]);
    addEntry(counted(QT_TR_NOOP("Delete Page"), QT_TR_NOOP("Delete %1 Pages")), commands[7]);
    menu->addSeparator();
    menu->addAction(m_ui->actionZoom_In);
    menu->addAction(m_ui->actionZoom_Out);
    menu->addAction(m_ui->actionFitPage);
    menu->addAction(m_ui->actionFitWidth);
    menu->addSeparator();
    menu->addAction(m_ui->actionFind);
    menu->addAction(m_ui->actionPrint);
    menu->addAction(m_ui->actionProperties);
}

void PDFEditorMainWindow::applyDefaultDocumentView()
{
    // The zero timer runs the code when control is back in the event loop, after the caller has
    // finished its own work on the document. By then the document may have been closed again,
    // hence the test inside.
    QTimer::singleShot(0, this, [this]() {
        if (!m_programController->getDocument())
        {
            return;
        }
        const QString openZoom = m_programController->getSettings()->getSettings().openZoom;
        if (openZoom == QLatin1String("fitPage"))
        {
            m_ui->actionFitPage->trigger();
        }
        else if (openZoom == QLatin1String("fitHeight"))
        {
            m_ui->actionFitHeight->trigger();
        }
        else if (const int percentage = openZoomPercentage(openZoom))
        {
            // The setting holds percent and the widget takes a factor, so 125 becomes 1.25. A
            // setting that names neither a fit mode nor a valid percentage gives 0 in the
            // condition above and falls through to fitting the width.
            m_programController->getPdfWidget()->getDrawWidgetProxy()->zoom(percentage / 100.0);
        }
        else
        {
            m_ui->actionFitWidth->trigger();
        }
    });
}

// Counts on a worker thread while a local event loop keeps this method waiting, then shows the
// totals in a modal dialog. Documents of more than 20 pages get a progress dialog with a cancel
// button; shorter ones only a wait cursor.
void PDFEditorMainWindow::showWordCount()
{
    const pdf::PDFDocument* shownDocument = m_programController->getDocument();
    if (!shownDocument)
    {
        return;
    }

    // The count reads its own copy: the shown document may be replaced meanwhile.
    const pdf::PDFDocument document = *shownDocument;
    const pdf::PDFInteger currentPage = m_programController->getCurrentPageIndex();
    const pdf::PDFInteger pageCount = pdf::PDFInteger(document.getCatalog()->getPageCount());

    PageWordCounts counts;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The worker and the window share just these two values. They are atomic because the
        // worker writes the progress while the timer reads it, and the cancel button writes the
        // flag while the worker reads it. The worker holds references to them, so they have to
        // outlive it.
        std::atomic_bool cancelled = false;
        std::atomic_int pagesDone = 0;
        QFutureWatcher<PageWordCounts> watcher;
        QEventLoop loop;
        // Connected before the future is set, since a short count could otherwise finish before
        // anyone listens, and its signal would be missed.
        connect(&watcher, &QFutureWatcher<PageWordCounts>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(QtConcurrent::run([&document, currentPage, &cancelled, &pagesDone]() {
            return countDocumentWords(document, currentPage, cancelled, [&pagesDone](int done) { pagesDone = done; });
        }));

        std::unique_ptr<QProgressDialog> progress;
        QTimer progressTimer;
        // With 20 pages there is no progress dialog yet, with 21 there is one.
        if (pageCount > WordCountProgressPageCount)
        {
            progress = std::make_unique<QProgressDialog>(tr("Counting the words..."), tr("Cancel"), 0, int(pageCount), this);
            progress->setWindowTitle(tr("Word Count"));
            progress->setWindowModality(Qt::WindowModal);
            // Without this the dialog would wait for some seconds before it appears, and until
            // then the user would have no cancel button. The value of 0 on the next line starts
            // the progress.
            progress->setMinimumDuration(0);
            progress->setValue(0);
            // Cancelling only raises the flag. The loop goes on until the worker has noticed it
            // and finished its page, because the worker still uses the local variables of this
            // method.
            connect(progress.get(), &QProgressDialog::canceled, &loop, [&cancelled]() { cancelled = true; });
            // The worker cannot touch the dialog from its own thread. The timer therefore fetches
            // the number of finished pages ten times a second on the window's thread.
            connect(&progressTimer, &QTimer::timeout, progress.get(), [&progress, &pagesDone]() { progress->setValue(pagesDone); });
            progressTimer.start(100);
        }
        // Setting the value of a modal progress dialog processes events, so the end of the count
        // may already have been handled by now. quit() has no effect on a loop that is not running
        // yet, and the loop would then wait for a signal that does not come again.
        if (!watcher.isFinished())
        {
            // The modal progress dialog keeps the window still; without it, so does the loop.
            loop.exec(progress ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        }
        // The method must not go on before the worker has ended, as the worker refers to the
        // document copy and the flags on this stack. After a normal end of the loop this returns
        // at once.
        watcher.waitForFinished();
        // The timer is stopped before the dialog it updates is destroyed.
        progressTimer.stop();
        progress.reset();
        // Override cursors are stacked, so each one set needs exactly one restore. It stands
        // before the test for a cancel, otherwise that way out would leave the wait cursor on the
        // whole application.
        QApplication::restoreOverrideCursor();
        // A cancelled count covers only part of the pages, and the dialog would present it as the
        // total. It is dropped without a message, since the user asked for the stop.
        if (cancelled)
        {
            return;
        }
        counts = watcher.result();
    }

    QDialog dialog(this);
    dialog.setObjectName("wordCountDialog");
    dialog.setWindowTitle(tr("Word Count"));
    QVBoxLayout* layout = new QVBoxLayout(&dialog);
    const QLocale locale;

    // Adds a bold title and one row per total. The object name of each value is put together from
    // the section and the row: "currentPage" and "Words" give "currentPageWords", which keeps the
    // labels of the two sections apart. Numbers are written with the separators of the user's
    // locale.
    auto addSection = [&](const QString& title, const QString& namePrefix, const PDFWordCount& count, bool withPages) {
        QLabel* titleLabel = new QLabel(title, &dialog);
        QFont font = titleLabel->font();
        font.setBold(true);
        titleLabel->setFont(font);
        layout->addWidget(titleLabel);
        QFormLayout* form = new QFormLayout();
        auto addRow = [&](const QString& label, const char* name, qint64 value) {
            QLabel* valueLabel = new QLabel(locale.toString(value), &dialog);
            valueLabel->setObjectName(namePrefix + QLatin1String(name));
            form->addRow(label, valueLabel);
        };
        if (withPages && pageCount > 0)
        {
            addRow(tr("Pages:"), "Pages", pageCount);
        }
        addRow(tr("Words:"), "Words", count.words);
        addRow(tr("Characters (with spaces):"), "Characters", count.characters);
        addRow(tr("Characters (no spaces):"), "CharactersWithoutSpaces", count.charactersWithoutSpaces);
        layout->addLayout(form);
    };

    addSection(tr("Document"), QStringLiteral("document"), counts.document, true);
    // Without a current page there is no second section, as it could only show zeros. The index
    // starts at 0 and people count from 1, so index 4 is titled as page 5.
    if (currentPage >= 0)
    {
        layout->addSpacing(pdf::PDFWidgetUtils::scaleDPI_y(&dialog, 8));
        addSection(tr("Current page (page %1)").arg(currentPage + 1), QStringLiteral("currentPage"), counts.currentPage, false);
    }
    layout->addSpacing(pdf::PDFWidgetUtils::scaleDPI_y(&dialog, 8));
    QLabel* note = new QLabel(tr("Only the text of the pages is counted (not comments or form fields). Scanned pages have text only after "
                                 "Recognize Text (OCR)."),
                              &dialog);
    note->setWordWrap(true);
    layout->addWidget(note);
    QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // A Close button has the reject role, so pressing it emits rejected() and not accepted().
    // Without this connection the button would do nothing.
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.setMinimumWidth(pdf::PDFWidgetUtils::scaleDPI_x(&dialog, 360));
    dialog.exec();
}

// A copy in the program's own folder wins over one on the search path, so the two programs of one
// installation stay together. It has to be a file that can be run; a folder of that name is passed
// over. When neither place has it, the result is empty, and layoutRibbon() then hides the command.
QString PDFEditorMainWindow::findCompareProgram()
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("VantorDiff"));
    const QFileInfo besideProgram(program);
    if (besideProgram.isFile() && besideProgram.isExecutable())
    {
        return program;
    }
    return QStandardPaths::findExecutable(QStringLiteral("VantorDiff"));
}

// Starts the compare program with the theme and, when a document is open, its file. The other
// program reads the file from disk, which is why an unsaved document is refused and unsaved
// changes are asked about. With no document open it is started without a file.
void PDFEditorMainWindow::compareFiles()
{
    const QString title = tr("Compare Files");
    const QString program = findCompareProgram();
    if (program.isEmpty())
    {
        // The ribbon hides the command when the program is missing, but that was tested while the
        // ribbon was built. The program may have been removed since, so it is looked for again at
        // each start.
        QMessageBox::critical(this, title, tr("The compare program (VantorDiff) was not found next to PDF Tarn. Reinstall PDF Tarn to get it back."));
        return;
    }

    QStringList arguments = { pdf::PDFWidgetUtils::isDarkTheme() ? QStringLiteral("--theme-dark") : QStringLiteral("--theme-light") };
    if (m_programController->getDocument())
    {
        const QString fileName = m_programController->getOriginalFileName();
        // An empty file name means that the document has no file yet which the other program could
        // open.
        if (fileName.isEmpty())
        {
            QMessageBox::information(this, title, tr("This document is not saved yet. Save it first, then compare it with another file."));
            return;
        }
        const std::vector<PDFProgramController::DocumentTabInfo> tabs = m_programController->getDocumentTabs();
        const int currentTab = m_programController->getCurrentDocumentTab();
        // The order of the conditions matters: the index is checked before it is used, and the
        // question appears only for a changed document. Any answer other than Yes, including
        // closing the box, stops the command.
        if (currentTab >= 0 && currentTab < int(tabs.size()) && tabs[size_t(currentTab)].isModified &&
            QMessageBox::question(this, title,
                                  tr("This document has changes, which are not saved. The compare window reads the file as it is "
                                     "saved.\n\nCompare the saved file anyway?"),
                                  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        {
            return;
        }
        // The path is made absolute so that it names the same file whatever the started program
        // takes as its working folder.
        arguments << QFileInfo(fileName).absoluteFilePath();
    }

    // The arguments go to the program as they are; no shell reads them.
    if (QProcess::startDetached(program, arguments))
    {
        setStatusBarMessage(tr("The compare window is opening. Open the other version of the file on its right side, then click Compare."), 15000);
    }
    else
    {
        QMessageBox::critical(this, title, tr("The compare program could not be started (%1).").arg(QDir::toNativeSeparators(program)));
    }
}

// Moves the page and zoom fields from the main tool bar, which the ribbon replaces, to the status
// bar, and puts buttons for paging and zooming around them. The fields are the same widgets as
// before, so connections made to them stay in force.
void PDFEditorMainWindow::setupStatusBarControls()
{
    QToolBar* toolBar = m_ui->mainToolBar;
    // actions() returns a list of its own, so taking actions off the tool bar inside the loop does
    // not disturb the iteration.
    for (QAction* action : toolBar->actions())
    {
        QWidgetAction* widgetAction = qobject_cast<QWidgetAction*>(action);
        if (widgetAction)
        {
            QWidget* widget = widgetAction->defaultWidget();
            if (widget == m_pageControls.pageNumberSpinBox || widget == m_pageControls.pageNumberLabel || widget == m_pageControls.pageZoomSpinBox)
            {
                // The action is only taken off the bar, not deleted: a QWidgetAction owns its
                // default widget and would delete the field along with itself.
                toolBar->removeAction(action);
            }
        }
    }

    m_pageControls.pageNumberSpinBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_pageControls.pageNumberSpinBox->setFixedWidth(pdf::PDFWidgetUtils::scaleDPI_x(m_pageControls.pageNumberSpinBox, 52));
    m_pageControls.pageZoomSpinBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_pageControls.pageZoomSpinBox->setDecimals(0);
    m_pageControls.pageZoomSpinBox->setFixedWidth(pdf::PDFWidgetUtils::scaleDPI_x(m_pageControls.pageZoomSpinBox, 60));
    m_pageControls.pageZoomSpinBox->setAlignment(Qt::AlignCenter);

    QStatusBar* bar = statusBar();
    auto spacer = [this](int width) {
        QWidget* widget = new QWidget(this);
        widget->setFixedWidth(pdf::PDFWidgetUtils::scaleDPI_x(this, width));
        return widget;
    };
    auto button = [this](QAction* action) {
        QToolButton* toolButton = new QToolButton(this);
        toolButton->setDefaultAction(action);
        toolButton->setAutoRaise(true);
        // The buttons do not take the keyboard focus, so after a click on one of them the arrow
        // keys still go where they went before.
        toolButton->setFocusPolicy(Qt::NoFocus);
        toolButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
        toolButton->setIconSize(pdf::PDFWidgetUtils::scaleDPI(this, QSize(16, 16)));
        return toolButton;
    };
    // The page-size label stands first; it was added by the constructor.
    bar->removeWidget(m_pageSizeLabel);
    // Permanent widgets stand from left to right in the order they are added, so taking the label
    // out and adding it again before the others makes it the first. Removing a widget from a
    // status bar also hides it, hence the call of show().
    bar->addPermanentWidget(m_pageSizeLabel);
    m_pageSizeLabel->show();
    const QList<QWidget*> controls = { spacer(12),
                                       button(m_ui->actionGoToPreviousPage),
                                       m_pageControls.pageNumberSpinBox,
                                       m_pageControls.pageNumberLabel,
                                       button(m_ui->actionGoToNextPage),
                                       spacer(16),
                                       button(m_ui->actionFitWidth),
                                       button(m_ui->actionFitPage),
                                       button(m_ui->actionZoom_Out),
                                       m_pageControls.pageZoomSpinBox,
                                       button(m_ui->actionZoom_In) };
    for (QWidget* widget : controls)
    {
        bar->addPermanentWidget(widget);
    }

    // A widget that is released from a tool bar is hidden in the process. Adding it to the status
    // bar does not undo that, so each field is shown explicitly.
    m_pageControls.pageNumberSpinBox->show();
    m_pageControls.pageNumberLabel->show();
    m_pageControls.pageZoomSpinBox->show();

    // A message that would be cut off first takes the page size's place,
    // then, while it shows, that of the page and zoom controls.
    new PDFStatusMessageRoom(bar, { { m_pageSizeLabel }, controls });
}

// Searches the first level of the Edit menu, then of the Tools menu, and returns the first match,
// so a title present in both is found under Edit. The title "&Sign" matches "Sign". Null means
// that no such menu exists, normally because the plug-in is not loaded; layoutRibbon() passes it
// on as it is.
QMenu* PDFEditorMainWindow::findPluginMenu(const QString& title) const
{
    for (QMenu* menu : { m_ui->menuEdit, m_ui->menuTools })
    {
        for (QAction* action : menu->actions())
        {
            if (QMenu* submenu = action->menu())
            {
                if (withoutAmpersands(submenu->title()).compare(title, Qt::CaseInsensitive) == 0)
                {
                    return submenu;
                }
            }
        }
    }
    return nullptr;
}

// Replaces menu bar and tool bars by the ribbon. The order is binding: the page commands exist
// before the layout looks them up, the layout exists before its commands are connected, and the
// old tool bars go before the ribbon's own is created. The menus, both docks and the status-bar
// fields must exist already.
void PDFEditorMainWindow::setupRibbon()
{
    m_ribbon = new PDFTarnRibbon(this);

    // Older versions stored a larger side-bar button size than this window uses.
    {
        QSettings settings = pdf::PDFSettings::openStore();
        // A missing value reads as 0, so the block runs once for a store without the mark. It then
        // writes 1 and is skipped at later starts, which lets the user choose a button size again
        // without losing it.
        if (settings.value(QStringLiteral("PDFTarn/shellVersion"), 0).toInt() < 1)
        {
            PDFViewerSettings::Settings viewerSettings = m_programController->getSettings()->getSettings();
            viewerSettings.sidebarButtonIconSize = 0;
            m_programController->getSettings()->setSettings(viewerSettings);
            settings.setValue(QStringLiteral("PDFTarn/shellVersion"), 1);
        }
    }

    QAction* sidebarAction = m_sidebarDockWidget->toggleViewAction();
    sidebarAction->setText(tr("Side Panel"));
    sidebarAction->setIcon(loadThemedIcon(this, QStringLiteral(":/resources/sidebar-outline.svg")));
    if (m_ui->actionDeleteAnnotation->icon().isNull())
    {
        m_ui->actionDeleteAnnotation->setIcon(loadThemedIcon(this, QStringLiteral(":/resources/close.svg")));
    }

    // Both lines insert before "Quit", which gives the order Options, separator, Quit.
    m_ui->menuFile->insertAction(m_ui->actionQuit, m_ui->actionOptions);
    m_ui->menuFile->insertSeparator(m_ui->actionQuit);
    m_ribbon->setFileMenu(tr("File"), m_ui->menuFile);

    setupPageCommands();
    layoutRibbon();

    // These lookups rely on layoutRibbon() having created the actions. It creates them even when
    // they are kept off the ribbon, so there is an object to connect in that case too.
    connect(findChild<QAction*>("actionWordCount"), &QAction::triggered, this, &PDFEditorMainWindow::showWordCount);
    connect(findChild<QAction*>("actionCompareFiles"), &QAction::triggered, this, &PDFEditorMainWindow::compareFiles);
    connect(findChild<QAction*>("actionMailServer"), &QAction::triggered, this, [this]() {
        PDFTarnMailServerDialog dialog(this);
        dialog.exec();
    });
    // One address for both entries: the sponsorship page.
    connect(findChild<QAction*>("actionSupportPdfTarn"), &QAction::triggered, m_ui->actionBecomeASponsor, &QAction::trigger);

    // The search box sits in the corner of the menu bar and would vanish when the bar is hidden.
    // It is released from there first, then handed to the ribbon. Changing the parent hides a
    // widget, so it is shown again at the end.
    if (QWidget* searchBox = menuBar()->cornerWidget(Qt::TopRightCorner))
    {
        menuBar()->setCornerWidget(nullptr, Qt::TopRightCorner);
        searchBox->setObjectName("ribbonSearchBox");
        searchBox->setMinimumWidth(pdf::PDFWidgetUtils::scaleDPI_x(this, 240));
        m_ribbon->setCornerWidget(searchBox);
        searchBox->show();
    }

    // The menu bar is hidden; its commands keep their shortcuts through the window.
    QList<QAction*> menuActions;
    for (QAction* action : menuBar()->actions())
    {
        if (QMenu* menu = action->menu())
        {
            collectMenuActions(menu, menuActions);
        }
    }
    // A shortcut does not fire when its action hangs only in the menus of a hidden menu bar.
    // Submenus were resolved by collectMenuActions(), so commands nested deeper keep their
    // shortcuts as well.
    addActions(menuActions);
    addAction(m_advancedFindDockWidget->toggleViewAction());
    addAction(sidebarAction);
    menuBar()->hide();

    // This must come before the ribbon's tool bar is created, as findChildren() would find that
    // one too and remove it. The bars are taken out of the layout but not deleted, so what they
    // own lives on. Hiding their toggle actions keeps them out of the menus that would bring them
    // back.
    for (QToolBar* toolBar : findChildren<QToolBar*>())
    {
        removeToolBar(toolBar);
        toolBar->toggleViewAction()->setVisible(false);
    }

    QToolBar* ribbonToolBar = new QToolBar(tr("Ribbon"), this);
    // The style sheet below addresses the bar by this name, so both have to change together. The
    // name also identifies the bar when a main window saves or restores its layout.
    ribbonToolBar->setObjectName("ribbonToolBar");
    ribbonToolBar->setMovable(false);
    ribbonToolBar->setFloatable(false);
    ribbonToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    ribbonToolBar->toggleViewAction()->setVisible(false);
    ribbonToolBar->setStyleSheet("QToolBar#ribbonToolBar { border: none; padding: 0px; margin: 0px; spacing: 0px; }");
    ribbonToolBar->layout()->setContentsMargins(0, 0, 0, 0);
    ribbonToolBar->layout()->setSpacing(0);
    m_ribbon->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ribbonToolBar->addWidget(m_ribbon);
    addToolBar(Qt::TopToolBarArea, ribbonToolBar);
    // By default a main window offers a menu of its docks and tool bars on a right click. With it
    // the user could switch off parts that the ribbon counts on.
    setContextMenuPolicy(Qt::NoContextMenu);

    setupStatusBarControls();

    // An empty widget in place of the title bar makes the title disappear; a null pointer would
    // bring back the standard one.
    m_sidebarDockWidget->setTitleBarWidget(new QWidget(m_sidebarDockWidget));
    // The dock can be closed but neither moved nor floated. Closable has to stay, because Qt
    // disables the dock's toggle action without it, and that action is the "Side Panel" command.
    m_sidebarDockWidget->setFeatures(QDockWidget::DockWidgetClosable);
    connect(m_sidebarWidget, &PDFSidebarWidget::collapsedChanged, this, &PDFEditorMainWindow::onSidebarCollapsedChanged);
    updatePageActions();
    m_sidebarDockWidget->hide();

    setupWelcomePage();

    if (m_ui->actionFullscreenMode->icon().isNull())
    {
        m_ui->actionFullscreenMode->setIcon(loadThemedIcon(this, QStringLiteral(":/resources/ui.svg")));
    }

    // This comes last so that it reaches the commands created by all the steps above.
    mainwindow::withdrawUnavailableCommands(this);
}

// Needs the finished ribbon, since it reads the buttons and not the actions. Without a box or a
// ribbon it does nothing.
void PDFEditorMainWindow::registerRibbonCommands(PDFActionComboBox* comboBox) const
{
    if (!comboBox || !m_ribbon)
    {
        return;
    }

    // The buttons first: a command both on a button and in a menu is listed
    // by the button's text.
    const QList<QToolButton*> buttons = m_ribbon->findChildren<QToolButton*>();
    for (QToolButton* button : buttons)
    {
        QAction* action = button->defaultAction();
        // Buttons that open a menu are left to the second loop: there the commands inside the menu
        // are wanted, not the button itself. Buttons without an action have nothing to offer.
        if (action && !button->menu())
        {
            comboBox->addQuickFindAction(action, button->text());
        }
    }
    for (QToolButton* button : buttons)
    {
        if (QMenu* menu = button->menu())
        {
            QList<QAction*> menuActions;
            // Submenus are flattened, so a command at any depth can be found without knowing the
            // way to it.
            collectMenuActions(menu, menuActions);
            for (QAction* action : menuActions)
            {
                comboBox->addQuickFindAction(action);
            }
        }
    }
}

// Builds the ribbon page by page. Commands and menus are looked up by name, and a missing one
// gives null, which is handed to the groups without a test; groups and pages that end up empty are
// dealt with at the end. The passes at the end set and tidy the labels and must stay behind all
// the pages.
void PDFEditorMainWindow::layoutRibbon()
{
    // A command of the window, or null when it is missing or not offered yet.
    auto action = [this](const char* name) -> QAction* {
        const QString objectName = QString::fromLatin1(name);
        if (UnavailableCommandNames.contains(objectName))
        {
            return nullptr;
        }
        // The search covers everything below the window, so it finds the commands of the form as
        // well as those from setupPageCommands() and create(). A command created in this method
        // must therefore be created above the line that asks for it.
        return findChild<QAction*>(objectName);
    };
    // A ribbon-only action, or null while it is not offered.
    auto offered = [](QAction* created) { return UnavailableCommandNames.contains(created->objectName()) ? nullptr : created; };
    auto menu = [this](const char* name) { return findChild<QMenu*>(QString::fromLatin1(name)); };
    auto themed = [this](const char* path) { return loadThemedIcon(this, QString::fromLatin1(path)); };
    auto create = [this](const char* name, const char* text, const char* icon, const char* toolTip) {
        return createRibbonAction(this, name, tr(text), QString::fromLatin1(icon), tr(toolTip));
    };
    // A plug-in's action with the ribbon's label, or null when it is missing.
    auto pluginAction = [](QMenu* pluginMenu, const char* name, const QString& iconText = QString(), const QString& toolTip = QString()) {
        // Changes the icon text and the tool tip of the plug-in's own action, so they apply
        // wherever that action appears. The menu text stays as the plug-in set it, because buttons
        // show the icon text and menus show the text. An empty argument leaves the value alone.
        QAction* found = findMenuAction(pluginMenu, QString::fromLatin1(name));
        if (found && !iconText.isEmpty())
        {
            found->setIconText(iconText);
        }
        if (found && !toolTip.isEmpty())
        {
            found->setToolTip(toolTip);
        }
        return found;
    };

    // The menus are found by their titles, so these strings have to match what the plug-ins use,
    // apart from "&" and case. A menu that is not there gives null, and its commands then drop out
    // of the ribbon one by one.
    QMenu* exportMenu = findPluginMenu(QStringLiteral("Export"));
    QMenu* pageMarksMenu = findPluginMenu(QStringLiteral("Page Marks"));
    QMenu* formsMenu = findPluginMenu(QStringLiteral("Forms"));
    QMenu* scannerMenu = findPluginMenu(QStringLiteral("Scanner"));
    QMenu* ocrMenu = findPluginMenu(QStringLiteral("OCR"));
    QMenu* editorMenu = findPluginMenu(QStringLiteral("Edit Content"));
    QMenu* redactMenu = findPluginMenu(QStringLiteral("Redact"));
    QMenu* signMenu = findPluginMenu(QStringLiteral("Sign"));
    QMenu* measureMenu = findPluginMenu(QStringLiteral("Measure"));
    QMenu* preflightMenu = findPluginMenu(QStringLiteral("Preflight"));
    QMenu* imposeMenu = findPluginMenu(QStringLiteral("Impose"));
    QMenu* scriptMenu = findPluginMenu(QStringLiteral("Scripts"));
    QMenu* inspectMenu = findPluginMenu(QStringLiteral("Object Inspector"));

    // Looked up once and used on two pages, Home and Tools. Both buttons share one action, so
    // label and enabled state are the same on both.
    QAction* exportOdt =
        pluginAction(exportMenu, "pellam_ExportOdt", tr("Export ODT"),
                     tr("Save the document as an editable text document (OpenDocument .odt) - it opens in LibreOffice Writer and in Microsoft Word"));

    // Each page must be entered in this list. The loops at the end go over it to remove empty
    // groups, hide empty pages and set the widths, and a page left out would miss all three.
    QList<PDFTarnRibbonPage*> pages;

    // Home
    PDFTarnRibbonPage* home = m_ribbon->addPage(tr("Home"));
    pages << home;
    PDFTarnRibbonGroup* group = home->addGroup(tr("File"));
    group->addLargeAction(action("actionNewDocument"));
    group->addLargeAction(action("actionOpen"));
    group->addLargeAction(action("actionSave"));
    for (const char* name : { "actionSave_As", "actionPrint", "actionSend_by_E_Mail", "actionProperties" })
    {
        group->addSmallAction(action(name), true);
    }
    group->addSmallAction(exportOdt, true);
    home->addGroup(tr("Add"))->addLargeAction(action("actionAddText"));
    group = home->addGroup(tr("Undo"));
    group->addSmallAction(action("actionUndo"), true);
    group->addSmallAction(action("actionRedo"), true);
    group = home->addGroup(tr("Select"));
    group->addLargeAction(action("actionSelectText"));
    for (const char* name : { "actionSelectTable", "actionCopyText", "actionSelectTextAll" })
    {
        group->addSmallAction(action(name), true);
    }
    group = home->addGroup(tr("Find"));
    group->addLargeAction(action("actionFind"));
    for (const char* name : { "actionFindNext", "actionFindPrevious", "actionAdvancedFind" })
    {
        group->addSmallAction(action(name), true);
    }
    group = home->addGroup(tr("Zoom"));
    group->addLargeAction(action("actionFitWidth"));
    group->addLargeAction(action("actionFitPage"));
    for (const char* name : { "actionZoom_In", "actionZoom_Out", "actionFitHeight" })
    {
        group->addSmallAction(action(name), true);
    }
    group = home->addGroup(tr("Go To"));
    group->addSmallAction(action("actionGoToPreviousPage"), true);
    group->addSmallAction(action("actionGoToNextPage"), true);
    // The break keeps the pairs together: previous and next page in one column, start and end of
    // the document in the next.
    group->breakColumn();
    group->addSmallAction(action("actionGoToDocumentStart"), true);
    group->addSmallAction(action("actionGoToDocumentEnd"), true);
    group = home->addGroup(tr("Tools"));
    for (const char* name : { "actionMagnifier", "actionScreenshot", "actionExtractImage" })
    {
        group->addSmallAction(action(name), true);
    }

    // Comment
    PDFTarnRibbonPage* comment = m_ribbon->addPage(tr("Comment"));
    pages << comment;
    group = comment->addGroup(tr("Text Markup"));
    group->addLargeAction(action("actionCreateTextHighlight"));
    for (const char* name : { "actionCreateTextUnderline", "actionCreateTextStrikeout", "actionCreateTextSquiggly" })
    {
        group->addSmallAction(action(name), true);
    }
    group = comment->addGroup(tr("Notes"));
    group->addLargeMenu(themed(":/resources/annot-sticky-note.svg"), tr("Sticky Note"), menu("menuSticky_Note"));
    group->addLargeAction(action("actionAddText"));
    group->addLargeAction(action("actionInlineText"));
    group->addLargeMenu(themed(":/resources/wallet.svg"), tr("Stamp"), menu("menuStamp"));
    group = comment->addGroup(tr("Draw"));
    for (const char* name : { "actionCreateStraightLine", "actionCreateArrow", "actionCreatePolyline", "actionCreateFreehandCurve",
                              "actionCreateRectangle", "actionCreateEllipse", "actionCreatePolygon" })
    {
        group->addSmallAction(action(name), true);
    }
    group = comment->addGroup(tr("Links"));
    group->addLargeAction(action("actionCreateHyperlink"));
    group->addLargeMenu(themed(":/resources/hyperlink.svg"), tr("Link to Page"), menu("menuHyperlinkToThisPDF"));
    comment->addGroup(tr("Manage"))->addLargeAction(action("actionDeleteAnnotation"));

    // Review
    PDFTarnRibbonPage* review = m_ribbon->addPage(tr("Review"));
    pages << review;
    group = review->addGroup(tr("Marks"));
    QAction* markTool = findMenuAction(editorMenu, QStringLiteral("editor_MarkTool"));
    const std::pair<const char*, QString> markNames[] = { { "editor_AcceptMark", tr("Accept Mark") },
                                                          { "editor_RejectMark", tr("Reject Mark") } };
    for (const auto& [name, label] : markNames)
    {
        QAction* createMark = findMenuAction(editorMenu, QString::fromLatin1(name));
        // A button needs both the tool and the mark's own command. If either is missing, the
        // button is left out, and without both buttons the group stays empty.
        if (!markTool || !createMark)
        {
            continue;
        }
        // A separate action is used because one click has to do two things, switch to the mark
        // tool and start the mark. It follows the enabled state of the tool and not that of the
        // mark, since it turns the tool on itself.
        QAction* proxy = new QAction(createMark->icon(), label, this);
        proxy->setToolTip(tr("%1: click on the page to place it. The marks are written to the page by Edit > Apply.").arg(label));
        proxy->setEnabled(markTool->isEnabled());
        // changed() reports any change of the tool's action, so the state is simply copied again
        // each time. The new action is the context, which ends the connection when it is deleted.
        connect(markTool, &QAction::changed, proxy, [proxy, markTool]() { proxy->setEnabled(markTool->isEnabled()); });
        connect(proxy, &QAction::triggered, this, [this, markTool, createMark]() {
            // The tool's action is one that can be checked, and triggering it while it is on could
            // switch it off. It is therefore triggered only when it is not checked.
            if (!markTool->isChecked())
            {
                markTool->activate(QAction::Trigger);
            }
            // The mark starts in the next round of the event loop, when everything set off by
            // switching the tool has been handled.
            QTimer::singleShot(0, this, [createMark]() { createMark->trigger(); });
        });
        group->addLargeAction(proxy);
    }
    group = review->addGroup(tr("Notes and Stamps"));
    group->addLargeMenu(themed(":/resources/annot-sticky-note.svg"), tr("Sticky Note"), menu("menuSticky_Note"));
    group->addLargeMenu(themed(":/resources/wallet.svg"), tr("Stamp"), menu("menuStamp"));
    group = review->addGroup(tr("Point It Out"));
    group->addLargeAction(action("actionCreateEllipse"));
    group->addLargeAction(action("actionCreateArrow"));
    for (const char* name : { "actionCreateRectangle", "actionCreateStraightLine", "actionCreateFreehandCurve" })
    {
        group->addSmallAction(action(name), true);
    }
    QAction* showComments =
        create("actionShowComments", "Comment List", ":/resources/sidebar-annotations.svg", "Show the comments of the document in the side panel");
    connect(showComments, &QAction::triggered, this, [this]() {
        // An empty list is answered with a message in the status bar, so the user does not face a
        // side panel with nothing in it.
        if (!m_sidebarWidget->isEmpty(PDFSidebarWidget::Notes))
        {
            showSidebarPage(PDFSidebarWidget::Notes);
        }
        else
        {
            setStatusBarMessage(tr("This document has no comments yet."), 5000);
        }
    });
    group = review->addGroup(tr("Comments"));
    group->addLargeAction(action("actionShowComments"));
    group->addLargeAction(action("actionDeleteAnnotation"));

    // Edit
    PDFTarnRibbonPage* edit = m_ribbon->addPage(tr("Edit"));
    pages << edit;
    group = edit->addGroup(tr("Text"));
    group->addLargeAction(pluginAction(editorMenu, "editor_EditText", tr("Edit Text")));
    group->addLargeAction(action("actionAddText"));
    if (editorMenu)
    {
        for (QAction* entry : editorMenu->actions())
        {
            const QString text = withoutAmpersands(entry->text());
            if (text.startsWith(QLatin1String("Create ")))
            {
                // "Create " has 7 characters, so "Create Rectangle" gives the button label
                // "Rectangle". The menu keeps the full text, as only the icon text is set.
                entry->setIconText(text.mid(7));
            }
        }
        // Called for the label and the tool tip alone, and the result is not needed: the button
        // itself comes from addPluginMenuActions() on the next line.
        pluginAction(editorMenu, "editor_ClearPage", tr("Clear Page"), tr("Remove everything from the edited pages - texts, images and graphics"));
        // The threshold of 100 makes sure that the buttons show their text in any menu of normal
        // length. The three excluded commands have their place elsewhere: the two marks on the
        // Review page, the text editing in the group before this one.
        addPluginMenuActions(edit->addGroup(tr("Page Content")), editorMenu, 100, true,
                             { QStringLiteral("editor_AcceptMark"), QStringLiteral("editor_RejectMark"), QStringLiteral("editor_EditText") });
    }

    // Pages
    PDFTarnRibbonPage* pagesPage = m_ribbon->addPage(tr("Pages"));
    pages << pagesPage;
    group = pagesPage->addGroup(tr("Insert"));
    for (const char* name : { "actionInsertBlankPage", "actionInsertPagesFromFile", "actionInsertImages" })
    {
        group->addLargeAction(action(name));
    }
    group = pagesPage->addGroup(tr("Organize"));
    group->addLargeAction(action("actionOrganizePages"));
    group->addLargeAction(action("actionDeletePages"));
    for (const char* name : { "actionRotatePagesLeft", "actionRotatePagesRight", "actionReversePages", "actionMovePagesUp",
                              "actionMovePagesDown", "actionDuplicatePages" })
    {
        group->addSmallAction(action(name), true);
    }
    group = pagesPage->addGroup(tr("Copy and Paste"));
    for (const char* name : { "actionCopyPages", "actionCutPages", "actionPastePages" })
    {
        group->addSmallAction(action(name), true);
    }
    group = pagesPage->addGroup(tr("Combine and Split"));
    group->addLargeAction(action("actionSplitDocument"));
    group->addSmallAction(action("actionExtractPages"), true);
    group->addSmallAction(action("actionReplacePages"), true);
    group = pagesPage->addGroup(tr("Page"));
    group->addLargeAction(action("actionPageGeometry"));
    group->addLargeAction(action("actionInsertPageNumbers"));
    group = pagesPage->addGroup(tr("Bookmarks"));
    group->addLargeAction(action("actionBookmarkPage"));
    group->addSmallAction(action("actionGotoPreviousBookmark"), true);
    group->addSmallAction(action("actionGotoNextBookmark"), true);
    group->addSmallMenu(themed(":/resources/settings.svg"), tr("Settings"), menu("menuBookmarkSettings"));
    group->addSmallAction(action("actionOutlineNewItem"), true);
    if (pageMarksMenu)
    {
        group = pagesPage->addGroup(tr("Page Marks"));
        group->addLargeAction(pluginAction(pageMarksMenu, "strova_AddWatermark", tr("Watermark")));
        // A button shows a doubled ampersand as one. A single one would be swallowed and mark the
        // next letter as a shortcut.
        group->addLargeAction(pluginAction(pageMarksMenu, "strova_AddHeaderFooter", tr("Header && Footer")));
        group->addSmallAction(pluginAction(pageMarksMenu, "strova_BatesNumbering", tr("Bates Numbering")), true);
        group->addSmallAction(pluginAction(pageMarksMenu, "strova_AddBackground", tr("Background")), true);
        group->addSmallAction(pluginAction(pageMarksMenu, "strova_RemoveMarks", tr("Remove Marks")), true);
    }

    // Protect
    PDFTarnRibbonPage* protect = m_ribbon->addPage(tr("Protect"));
    pages << protect;
    group = protect->addGroup(tr("Security"));
    for (const char* name : { "actionEncryption", "actionUnlockPermissions", "actionProperties", "actionSanitize" })
    {
        group->addLargeAction(action(name));
    }
    group->addSmallAction(action("actionRemoveExternalLinks"), true);
    group = protect->addGroup(tr("Redact - 1. Mark"));
    // Each row holds the object name, the label and the start of the tool tip. The loop puts the
    // third text in front of a shared sentence, so the notice that marking alone removes nothing
    // appears on all three buttons.
    const std::tuple<const char*, QString, QString> redactMarks[] = {
        { "redact_MarkText", tr("Mark Text"), tr("Drag over a text to mark it for redaction") },
        { "redact_MarkArea", tr("Mark Area"), tr("Draw a rectangle to mark an area for redaction") },
        { "redact_MarkPages", tr("Mark Pages"), tr("Mark whole pages for redaction") },
    };
    for (const auto& [name, label, hint] : redactMarks)
    {
        group->addSmallAction(
            pluginAction(redactMenu, name, label, tr("%1. The content is only marked - it is removed by Apply Redactions.").arg(hint)), true);
    }
    // The button exists only when the plug-in offers to mark a selection. It is a command of its
    // own because it also has to help when nothing is selected yet; its enabled state follows the
    // plug-in's command.
    if (QAction* markSelection = findMenuAction(redactMenu, QStringLiteral("redact_MarkSelection")))
    {
        QAction* markFound = create("actionMarkFoundText", "Mark Found Text", ":/resources/find-advanced.svg",
                                    "Search for a text (also a pattern, like all phone numbers), select the results, and mark them for redaction");
        if (!markSelection->icon().isNull())
        {
            markFound->setIcon(markSelection->icon());
        }
        markFound->setEnabled(markSelection->isEnabled());
        connect(markSelection, &QAction::changed, markFound, [markFound, markSelection]() { markFound->setEnabled(markSelection->isEnabled()); });
        connect(markFound, &QAction::triggered, this, [this, markSelection]() {
            // The command works in two rounds. Without selected text it opens the search and
            // explains the next step; once results are selected, the same button finds a selection
            // and marks it. getSelectedText() decides which round it is, so no state has to be
            // kept between the clicks.
            if (!getSelectedText().isEmpty())
            {
                markSelection->trigger();
                return;
            }
            m_advancedFindDockWidget->show();
            m_advancedFindDockWidget->raise();
            m_advancedFindWidget->setFocus();
            setStatusBarMessage(tr("Search for the text, select the results to be redacted in the list, then click Mark Found Text again."), 15000);
        });
        group->addSmallAction(markFound, true);
    }
    protect->addGroup(tr("Redact - 2. Apply"))
        ->addLargeAction(pluginAction(redactMenu, "redact_Apply", tr("Apply Redactions"),
                                      tr("Remove the marked content for good, and save the result as a new redacted PDF file")));
    protect->addGroup(tr("Check"))->addLargeAction(pluginAction(redactMenu, "redact_CheckHiddenText"));

    // Sign
    PDFTarnRibbonPage* sign = m_ribbon->addPage(tr("Sign"));
    pages << sign;
    // One row of the tables below: which command, how large its button is, and the texts for
    // pluginAction(), where an empty one keeps what the plug-in set.
    struct PluginRow
    {
        const char* name;
        bool large;
        QString label;
        QString toolTip;
    };
    auto addPluginRows = [&](PDFTarnRibbonGroup* target, QMenu* pluginMenu, const std::vector<PluginRow>& rows) {
        for (const PluginRow& row : rows)
        {
            // A command the plug-in lacks gives null here and is passed on like all the other
            // lookups, so a table may name commands that are not present.
            QAction* found = pluginAction(pluginMenu, row.name, row.label, row.toolTip);
            row.large ? target->addLargeAction(found) : target->addSmallAction(found, true);
        }
    };
    group = sign->addGroup(tr("Digital Signature"));
    addPluginRows(group, signMenu,
                  { { "sign_SignWithCertificate", true, tr("Sign with Certificate"),
                      tr("Sign the document with a certificate - the signature proves who signed it, and that it was not changed afterwards. "
                         "The signed document is saved as a new file.") },
                    { "sign_Certificates", true, tr("My Certificates"), tr("Create or import the certificates used for signing") },
                    { "sign_Certify", true, tr("Certify"),
                      tr("Sign as the author and lock the document - no changes allowed (or only form filling and signing). Any other change "
                         "breaks the certification, in Adobe Acrobat and PDF Tarn.") },
                    { "sign_Department", true, tr("Department"),
                      tr("The certificate authority of the department: issue and revoke the signing certificates of the members, and trust "
                         "the department's signatures") },
                    { "sign_Brackwell", true, tr("Brackwell"),
                      tr("Connect to your department's Brackwell (Sarvola): signatures get a verify code and QR code that anyone can check "
                         "online, and the department's authority is trusted automatically. Off unless you turn it on.") } });
    m_ui->actionCertificateManager->setIconText(tr("Trusted Certificates"));
    m_ui->actionCertificateManager->setToolTip(tr("Certificates which are trusted, when the signatures of a document are verified"));
    group->addLargeAction(action("actionCertificateManager"));
    addPluginRows(sign->addGroup(tr("Handwritten Signature")), signMenu,
                  { { "sign_DrawSignature", true, tr("Draw Signature"),
                      tr("Draw or type a signature onto the page. Then either place it on the page as it is, or use it as the look of a "
                         "signature with a certificate.") },
                    { "sign_PlaceOnPage", true, tr("Place on Page"),
                      tr("Write the drawn signature into the page. It is a picture of a signature, without a certificate.") } });
    addPluginRows(sign->addGroup(tr("Fill & Sign")), signMenu,
                  { { "sign_AddSignature", true, tr("Add Signature"),
                      tr("Place your saved signature with one click. The first time, draw or type it (Save for later keeps it on this "
                         "computer, never in a document).") },
                    { "sign_AddInitials", false, tr("Add Initials"), tr("Place your saved initials with one click. The first time, draw or type them.") },
                    { "sign_SavedSignatures", false, tr("Saved Signatures"), tr("Change or delete the saved signature and initials") } });
    QAction* showSignatures = create("actionShowSignatures", "Signatures", ":/resources/sidebar-signature.svg",
                                     "Show the signatures of the document, and whether they are valid");
    connect(showSignatures, &QAction::triggered, this, [this]() {
        // Works like the comment list: the side panel opens only when it has signatures to show,
        // otherwise a message says why it does not.
        if (!m_sidebarWidget->isEmpty(PDFSidebarWidget::Signatures))
        {
            showSidebarPage(PDFSidebarWidget::Signatures);
        }
        else
        {
            setStatusBarMessage(tr("This document is not signed."), 5000);
        }
    });
    sign->addGroup(tr("Verify"))->addLargeAction(action("actionShowSignatures"));

    // Forms
    if (formsMenu)
    {
        PDFTarnRibbonPage* forms = m_ribbon->addPage(tr("Forms"));
        pages << forms;
        // Adds a group from a table of names, where the second value chooses a large button. No
        // labels are given, so the buttons keep the texts of the plug-in.
        auto addFormRows = [&](const QString& title, const std::vector<std::pair<const char*, bool>>& rows) {
            PDFTarnRibbonGroup* target = forms->addGroup(title);
            for (const auto& [name, large] : rows)
            {
                QAction* found = findMenuAction(formsMenu, QString::fromLatin1(name));
                large ? target->addLargeAction(found) : target->addSmallAction(found, true);
            }
        };
        addFormRows(tr("Mode"), { { "marrel_FillForm", true }, { "marrel_EditFields", true } });
        addFormRows(tr("Add Field"), { { "marrel_AddText", true }, { "marrel_AddTextBox", false }, { "marrel_AddDate", false },
                                       { "marrel_AddCheckBox", false }, { "marrel_AddRadio", false }, { "marrel_AddDropdown", false },
                                       { "marrel_AddList", false }, { "marrel_AddSignature", true } });
        addFormRows(tr("Selected Field"), { { "marrel_Properties", true }, { "marrel_Duplicate", false },
                                            { "marrel_CopyToAllPages", false }, { "marrel_Delete", false } });
        addFormRows(tr("Automatic"), { { "marrel_DetectFields", true }, { "marrel_TabOrder", true } });
        addFormRows(tr("Finish"), { { "marrel_Flatten", true } });
    }

    // Tools
    PDFTarnRibbonPage* tools = m_ribbon->addPage(tr("Tools"));
    pages << tools;
    group = tools->addGroup(tr("Document"));
    group->addLargeAction(action("actionOptimize"));
    group->addLargeAction(action("actionOptimizeImages"));
    for (const char* name : { "actionCreateBitonalDocument", "actionRender_to_Images", "actionProperties" })
    {
        group->addSmallAction(action(name), true);
    }
    group->addSmallAction(exportOdt, true);
    group->addSmallAction(findMenuAction(formsMenu, QStringLiteral("marrel_Flatten")), true);
    group->addSmallAction(offered(create("actionWordCount", "Word Count", ":/resources/word-count.svg",
                                 "Count the words and the characters of the document and of the current page")),
                          true);
    // The compare program is installed apart from PDF Tarn; without it the
    // command could only say so.
    QAction* compare = offered(create("actionCompareFiles", "Compare Files", ":/resources/compare.svg",
                                      "Compare this file with another version of it: the changed text and pages are shown side by side "
                                      "(opens the compare window)"));
    // The command is hidden and disabled but not deleted, because setupRibbon() still looks it up
    // by name to connect it. The null then keeps it off the ribbon. The test is made once, while
    // the ribbon is built.
    if (compare && findCompareProgram().isEmpty())
    {
        compare->setVisible(false);
        compare->setEnabled(false);
        compare = nullptr;
    }
    tools->addGroup(tr("Compare"))->addLargeAction(compare);
    group = tools->addGroup(tr("Scan & OCR"));
    QAction* scan = pluginAction(scannerMenu, "tovish_ScanPages", tr("Scan Pages"));
    QAction* recognize = pluginAction(ocrMenu, "quenby_RecognizeText", tr("Recognize Text"),
                                      tr("Make scanned pages searchable: the text in the images is recognized (OCR) and added invisibly, so it "
                                         "can be searched, selected and copied. The pages look the same."));
    group->addLargeAction(scan);
    group->addLargeAction(recognize);
    // One of the two commands is enough to keep the group; it is hidden only when neither plug-in
    // supplies its command.
    if (!scan && !recognize)
    {
        group->hide();
    }
    // Up to 9 entries are shown with text. A longer menu gets icons only, divided into columns at
    // its separators. No entry is made large, as the tools rank equally here.
    addPluginMenuActions(tools->addGroup(tr("Measure")), measureMenu, 9, false, {});
    group = tools->addGroup(tr("Print Production"));
    addPluginMenuButton(this, group, tr("Preflight"), preflightMenu);
    addPluginMenuButton(this, group, tr("Impose"), imposeMenu);
    group = tools->addGroup(tr("More"));
    addPluginMenuButton(this, group, tr("Scripts"), scriptMenu);
    addPluginMenuButton(this, group, tr("Inspect"), inspectMenu);

    // View
    PDFTarnRibbonPage* view = m_ribbon->addPage(tr("View"));
    pages << view;
    group = view->addGroup(tr("Show"));
    group->addLargeAction(action("actionSidebar"));
    group->addLargeAction(action("actionFullscreenMode"));
    group->addLargeAction(action("actionProperties"));
    group = view->addGroup(tr("Page Layout"));
    for (const char* name : { "actionPageLayoutSinglePage", "actionPageLayoutContinuous", "actionFirstPageOnRightSide",
                              "actionPageLayoutTwoPages", "actionPageLayoutTwoColumns" })
    {
        group->addSmallAction(action(name), true);
    }
    group = view->addGroup(tr("Rotate View"));
    group->addSmallAction(action("actionRotateLeft"), true);
    group->addSmallAction(action("actionRotateRight"), true);
    group = view->addGroup(tr("Colors"));
    for (const char* name :
         { "actionColorInvert", "actionColorGrayscale", "actionColorHighContrast", "actionColorBitonal", "actionColorCustom" })
    {
        group->addSmallAction(action(name), true);
    }
    group = view->addGroup(tr("Rendering"));
    group->addSmallMenu(themed(":/resources/rendering.svg"), tr("Options"), menu("menuRendering_Options"));
    group->addSmallAction(action("actionRendering_Errors"), true);

    // Help
    PDFTarnRibbonPage* help = m_ribbon->addPage(tr("Help"));
    pages << help;
    group = help->addGroup(tr("Settings"));
    group->addLargeAction(action("actionOptions"));
    group->addSmallAction(action("actionResetToFactorySettings"), true);
    group->addSmallAction(
        offered(create("actionMailServer", "Mail Server", ":/resources/send-mail.svg", "The mail server used to send documents by e-mail")), true);
    // The setting is read while the ribbon is built, so this block alone does not react to a later
    // change of it.
    if (m_programController->getSettings()->getSettings().allowDeveloperMode)
    {
        group->addSmallMenu(themed(":/resources/engine.svg"), tr("Developer"), menu("menuDeveloper"));
    }
    group = help->addGroup(tr("About"));
    group->addLargeAction(action("actionAbout"));
    group->addLargeAction(offered(create("actionSupportPdfTarn", "Support PDF Tarn", ":/resources/support-heart.svg",
                                 "PDF Tarn is free. If it helps you, you can support it - once or monthly, cancel anytime (opens the web page "
                                 "in the browser).")));
    m_ui->actionGetSource->setVisible(false);
    m_ui->actionBecomeASponsor->setVisible(false);
    for (PDFTarnRibbonPage* page : pages)
    {
        // The empty groups must go first, because hasGroups() on the next line decides by what is
        // left whether the page gets a tab.
        page->removeEmptyGroups();
        // A page whose commands are all missing shows no empty tab.
        m_ribbon->setPageVisible(page, page->hasGroups());
    }

    // Short labels for the buttons. The actions' own texts are written for menus and would be too
    // long here, so only the icon text is replaced. The literals are just marked for translation
    // in the table and translated in the loop below.
    const std::pair<QAction*, const char*> iconTexts[] = {
        { m_ui->actionGoToPreviousPage, QT_TR_NOOP("Previous Page") },
        { m_ui->actionGoToNextPage, QT_TR_NOOP("Next Page") },
        { m_ui->actionGoToDocumentStart, QT_TR_NOOP("First Page") },
        { m_ui->actionGoToDocumentEnd, QT_TR_NOOP("Last Page") },
        { m_ui->actionSend_by_E_Mail, QT_TR_NOOP("E-Mail") },
        { m_ui->actionCreateTextHighlight, QT_TR_NOOP("Highlight") },
        { m_ui->actionCreateTextUnderline, QT_TR_NOOP("Underline") },
        { m_ui->actionCreateTextStrikeout, QT_TR_NOOP("Strikeout") },
        { m_ui->actionCreateTextSquiggly, QT_TR_NOOP("Squiggly") },
        { m_ui->actionCreateStraightLine, QT_TR_NOOP("Line") },
        { m_ui->actionCreatePolyline, QT_TR_NOOP("Polyline") },
        { m_ui->actionCreateFreehandCurve, QT_TR_NOOP("Freehand") },
        { m_ui->actionCreateRectangle, QT_TR_NOOP("Rectangle") },
        { m_ui->actionCreateEllipse, QT_TR_NOOP("Circle") },
        { m_ui->actionCreateArrow, QT_TR_NOOP("Arrow") },
        { m_ui->actionCreatePolygon, QT_TR_NOOP("Polygon") },
        { m_ui->actionCreateHyperlink, QT_TR_NOOP("Web Link") },
        { m_ui->actionInlineText, QT_TR_NOOP("Text Box") },
        { m_ui->actionAddText, QT_TR_NOOP("Add Text") },
        { m_ui->actionUnlockPermissions, QT_TR_NOOP("Enter Password") },
        { m_ui->actionProperties, QT_TR_NOOP("Document Info") },
        { m_ui->actionDeleteAnnotation, QT_TR_NOOP("Delete") },
        { m_ui->actionInsertPageNumbers, QT_TR_NOOP("Page Numbers") },
        { m_ui->actionPageGeometry, QT_TR_NOOP("Page Size") },
        { m_ui->actionCreateBitonalDocument, QT_TR_NOOP("Black and White") },
        { m_ui->actionRender_to_Images, QT_TR_NOOP("Export Images") },
        { m_ui->actionOptimizeImages, QT_TR_NOOP("Compress Images") },
        { m_ui->actionRemoveExternalLinks, QT_TR_NOOP("Remove Links") },
        { m_ui->actionResetToFactorySettings, QT_TR_NOOP("Reset Settings") },
        { m_ui->actionFullscreenMode, QT_TR_NOOP("Full Screen") },
        { m_ui->actionColorInvert, QT_TR_NOOP("Invert Colors") },
        { m_ui->actionColorGrayscale, QT_TR_NOOP("Grayscale") },
        { m_ui->actionColorHighContrast, QT_TR_NOOP("High Contrast") },
        { m_ui->actionColorBitonal, QT_TR_NOOP("Monochrome") },
        { m_ui->actionColorCustom, QT_TR_NOOP("Custom Colors") },
        { m_ui->actionFirstPageOnRightSide, QT_TR_NOOP("Cover Page") },
        { m_ui->actionGotoPreviousBookmark, QT_TR_NOOP("Previous Bookmark") },
        { m_ui->actionGotoNextBookmark, QT_TR_NOOP("Next Bookmark") },
    };
    for (const auto& [target, text] : iconTexts)
    {
        target->setIconText(tr(text));
    }
    m_ui->actionCreateEllipse->setToolTip(tr("Circle or oval - drag around what you want to point out"));
    m_ui->actionProperties->setText(tr("Document &Info..."));
    m_ui->actionProperties->setToolTip(
        tr("Document Info - the title, author, dates, pages, and whether the document is protected (and what that blocks)"));

    // Runs after all the labels are set, including those from plug-ins, so that one rule covers
    // them all. An action on several buttons is treated several times, which does no harm because
    // the second pass finds nothing to change. Buttons without a default action are skipped.
    for (QToolButton* button : m_ribbon->findChildren<QToolButton*>())
    {
        if (QAction* defaultAction = button->defaultAction())
        {
            defaultAction->setIconText(ribbonTitleCase(defaultAction->iconText()));
        }
    }

    // The widths depend on the final labels and on which groups are left, so they are worked out
    // last. A step that changes a label has to stand above this loop.
    for (PDFTarnRibbonPage* page : pages)
    {
        page->updateMinimumWidth();
    }
}

}   // namespace pdfviewer
