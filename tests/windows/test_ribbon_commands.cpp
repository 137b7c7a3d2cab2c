// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor window driven from its ribbon: page commands and their
// re-selection, the page context menu, thumbnail drops, word count, compare,
// the default zoom, the layout and the commands kept off it.
#include "../controller/controllerfixture.h"
#include "modalanswerer.h"

#include "controller/pdfviewersettings.h"
#include "sidebar/pdfsidebarwidget.h"
#include "windows/pdfeditormainwindow.h"
#include "windows/pdftarnribbon.h"

#include "pdfsettings.h"

#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

using namespace controllerfixture;
using pdfviewer::PDFEditorMainWindow;
using pdfviewer::PDFSidebarWidget;
using pdfviewer::PDFTarnRibbonPage;
using tarntest::ModalAnswerer;

using Pages = std::vector<pdf::PDFInteger>;

namespace
{

// Returns the tab labels in tab order, hidden tabs included, so a position in this list is also
// the index of the tab. groupTitles relies on that when it looks up the page that belongs to a
// title. A window without a ribbon tab bar gives an empty list, because the loop condition tests
// the pointer first.
QStringList tabTexts(const PDFEditorMainWindow& window)
{
    QStringList texts;
    QTabBar* tabBar = window.findChild<QTabBar*>("ribbonTabBar");
    for (int i = 0; tabBar && i < tabBar->count(); ++i)
    {
        texts << tabBar->tabText(i);
    }
    return texts;
}

// Finds the page by its tab label and collects the labels named ribbonGroupTitle inside it. It
// works only while the stack holds its pages in the same order as the tab bar. An unknown title or
// a missing stack gives an empty list, the same answer as a page without groups, so a test that
// expects groups has to compare with their names.
QStringList groupTitles(const PDFEditorMainWindow& window, const QString& pageTitle)
{
    const int index = tabTexts(window).indexOf(pageTitle);
    QStackedWidget* stack = window.findChild<QStackedWidget*>("ribbonPages");
    if (index < 0 || !stack)
    {
        return {};
    }
    QStringList titles;
    // Each stack page is a scroll area around the real page, and the cast is unchecked. Putting
    // another kind of widget into the stack would make this line undefined behaviour.
    QWidget* page = static_cast<QScrollArea*>(stack->widget(index))->widget();
    for (QLabel* label : page->findChildren<QLabel*>("ribbonGroupTitle"))
    {
        titles << label->text();
    }
    return titles;
}

// Collects the texts a user would see in the menu, leaving out separators and hidden actions.
// Disabled actions are still listed, so finding a text here says nothing about whether it can be
// triggered.
QStringList menuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
    {
        if (!action->isSeparator() && action->isVisible())
        {
            texts << action->text();
        }
    }
    return texts;
}

// A page whose text breaks a word at the line end and has numbers.
QByteArray hyphenatedDocument()
{
    // The first string ends in a hyphen and the next one starts 14 units lower, so "exam-" and
    // "ple" reach the counter as two lines. wordCountOfADocument expects them to be joined into
    // one word without the hyphen.
    const QByteArray first = "BT /F1 12 Tf 72 720 Td (The exam-) Tj 0 -14 Td (ple has 42 words, 3.5 each.) Tj ET";
    const QByteArray second = "BT /F1 12 Tf 72 720 Td (Page two) Tj ET";
    // The references count objects by their place in this list, starting at 1: catalog, page tree,
    // font, then page 4 with contents 5 and page 6 with contents 7. Inserting an object in the
    // middle shifts every later number, so new ones are best added at the end. The stream lengths
    // are taken from the byte arrays and follow any change of the text.
    return buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>",
                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
                      "<< /Length " + QByteArray::number(first.size()) + " >>\nstream\n" + first + "\nendstream",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 7 0 R >>",
                      "<< /Length " + QByteArray::number(second.size()) + " >>\nstream\n" + second + "\nendstream" });
}

}   // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. The first group checks free functions and the
// word counter with plain values; the tests after it build real editor windows and look up their
// actions and widgets by object name, so renaming an object in the window breaks them.
class RibbonCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void movedSelection_data();
    void movedSelection();
    void droppedSelection_data();
    void droppedSelection();
    void wordCountRules_data();
    void wordCountRules();
    void titleCase_data();
    void titleCase();
    void openZoomLimits_data();
    void openZoomLimits();

    void moveLaterSelectsTheMovedPages();
    void dropSelectsTheDroppedPages();
    void contextMenuCountsTheTargetPages();
    void collapsedSidebarTargetsTheCurrentPage();
    void wordCountOfADocument();
    void openZoomAppliesToANewDocument();
    void zoomBoxShowsTheZoomOfAnInstalledDocument_data();
    void zoomBoxShowsTheZoomOfAnInstalledDocument();
    void compareStartsTheProgramWithSeparateArguments();
    void compareWithoutTheProgramSaysSo();
    void compareIsOfferedOnlyWithItsProgram();
    void webAddressShownWithoutABrowser_data();
    void webAddressShownWithoutABrowser();
    void pluginMenusAreFoundByTitle();
    void layoutWithoutPlugins();
    void newShortcutWorksWithTheMenuBarHidden();
    void restrictedDocumentDisablesThePageActions();
    void unavailableCommandsStayHiddenAndOff();
    void thumbnailActionsAndSetUp();
    void shellVersionMigration_data();
    void shellVersionMigration();

private:
    QString fixture(const QString& name, const QByteArray& bytes);
    void openIn(PDFEditorMainWindow& window, const QString& path);
    PDFSidebarWidget* showThumbnails(PDFEditorMainWindow& window);

    // Scratch directory of the running test function, set by init before each function and each
    // data row. The tests also use it as a PATH entry, to control which programs can be found.
    QString m_dir;
};

void RibbonCommandsTest::initTestCase()
{
    prepareApplication();
    // The ribbon is checked with the test's own plug-in menus only.
    switchOffBuiltPlugins();
}

// Qt Test calls this before every test function and again before every data row. The directory
// name comes from the function alone, so all rows of one test ask for the same name.
void RibbonCommandsTest::init()
{
    m_dir = tarntest::makeScratchDir(QStringLiteral("ribbon-%1").arg(QTest::currentTestFunction()));
}

// Writes the bytes into the scratch directory and returns the full path. The name may hold spaces,
// quotes and other shell characters; the compare test depends on it being used unchanged.
QString RibbonCommandsTest::fixture(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir + QLatin1Char('/') + name;
    tarntest::writeFile(path, bytes);
    return path;
}

// Opens the file through the window's controller and waits, so the calling test can use the
// document at once. The check reports a file that did not open here and not at some later, less
// clear line.
void RibbonCommandsTest::openIn(PDFEditorMainWindow& window, const QString& path)
{
    openAndWait(window.getProgramController(), path);
    QVERIFY(window.getProgramController()->getDocument());
}

// Shows the window at a fixed size, waits until it is on screen and switches to the page
// thumbnails through the Organize Pages action. It returns null if the window is never exposed, so
// every caller checks the result before using it. The callers open their document first.
PDFSidebarWidget* RibbonCommandsTest::showThumbnails(PDFEditorMainWindow& window)
{
    window.resize(1200, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
    {
        return nullptr;
    }
    window.findChild<QAction*>("actionOrganizePages")->trigger();
    // Lets pending layout and selection events run before a test starts to select thumbnails.
    QCoreApplication::processEvents();
    return window.getSidebarWidget();
}

// Pages are zero-based. The expected list is the selection after the pages have moved one place,
// so it always names the same pages at their new positions.
void RibbonCommandsTest::movedSelection_data()
{
    QTest::addColumn<Pages>("pages");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<bool>("later");
    QTest::addColumn<Pages>("expected");

    QTest::newRow("block later") << Pages{ 2, 3, 4 } << 6 << true << Pages{ 3, 4, 5 };
    QTest::newRow("at the start, earlier") << Pages{ 0, 1 } << 6 << false << Pages{ 0, 1 };
    QTest::newRow("at the end, later") << Pages{ 4, 5 } << 6 << true << Pages{ 4, 5 };
    // Page 5 is the last of six and cannot move, while page 3 still can. It goes to 4 and ends up
    // directly before the other one, which gives 4 and 5.
    QTest::newRow("pushed against the end") << Pages{ 3, 5 } << 6 << true << Pages{ 4, 5 };
    QTest::newRow("apart, earlier") << Pages{ 1, 3 } << 6 << false << Pages{ 0, 2 };
    // Index 9 does not exist in a document of six pages and is dropped from the result; page 2
    // moves to 1 as usual.
    QTest::newRow("out of range ignored") << Pages{ 2, 9 } << 6 << false << Pages{ 1 };
}

void RibbonCommandsTest::movedSelection()
{
    QFETCH(Pages, pages);
    QFETCH(int, pageCount);
    QFETCH(bool, later);
    QFETCH(Pages, expected);
    QCOMPARE(pdfviewer::movedPageSelection(pages, pageCount, later), expected);
}

// The position is the gap in front of the page with that index, counted before anything is moved.
// A move has to subtract the dragged pages that lay before the gap, because they leave their old
// places; a copy leaves them where they are and subtracts nothing.
void RibbonCommandsTest::droppedSelection_data()
{
    QTest::addColumn<Pages>("pages");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<Pages>("expected");

    // Pages 1 and 2 both lie before gap 5, so the block starts at 5 - 2 = 3 and covers 3 and 4.
    // The copy in the next row starts at 5 itself.
    QTest::newRow("move later") << Pages{ 1, 2 } << 5 << false << Pages{ 3, 4 };
    QTest::newRow("copy later") << Pages{ 1, 2 } << 5 << true << Pages{ 5, 6 };
    QTest::newRow("move earlier") << Pages{ 6, 7 } << 2 << false << Pages{ 2, 3 };
    // Only page 1 lies before gap 4, so the block starts at 4 - 1 = 3. Pages that were apart end
    // up next to each other, which gives 3 and 4.
    QTest::newRow("move around the position") << Pages{ 1, 6 } << 4 << false << Pages{ 3, 4 };
}

void RibbonCommandsTest::droppedSelection()
{
    QFETCH(Pages, pages);
    QFETCH(int, position);
    QFETCH(bool, copy);
    QFETCH(Pages, expected);
    QCOMPARE(pdfviewer::droppedPageSelection(pages, position, copy), expected);
}

// A word needs at least one letter or digit, so a run of punctuation alone is no word. Line breaks
// count as no character at all, while spaces, tabs and the wider Unicode spaces count as
// characters and also separate words.
void RibbonCommandsTest::wordCountRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("words");
    QTest::addColumn<qint64>("characters");
    QTest::addColumn<qint64>("withoutSpaces");

    QTest::newRow("apostrophe inside a word") << QString("don't stop") << qint64(2) << qint64(10) << qint64(9);
    // Two words, since the lone hyphens are none. All six characters count, and taking away the
    // two spaces leaves four.
    QTest::newRow("hyphens between spaces") << QString("a -- b") << qint64(2) << qint64(6) << qint64(4);
    QTest::newRow("only hyphens") << QString(" -- ") << qint64(0) << qint64(4) << qint64(2);
    // The line feed and the carriage return separate the words but add nothing to either character
    // count, so both totals are the six letters.
    QTest::newRow("line break counts nothing") << QString("one\ntwo\r\n") << qint64(2) << qint64(6) << qint64(6);
    QTest::newRow("numbers are words") << QString("3.14 and 42") << qint64(3) << qint64(11) << qint64(9);
    QTest::newRow("hyphenated word") << QString("well-known") << qint64(1) << qint64(10) << qint64(10);
    // The no-break space and the tab both end a word here. That makes three words and five
    // characters, of which three are not spaces.
    QTest::newRow("no-break space and tab") << QString::fromUtf8("a\u00A0b\tc") << qint64(3) << qint64(5) << qint64(3);
    QTest::newRow("letters beyond ASCII") << QString::fromUtf8("Größe façade") << qint64(2) << qint64(12) << qint64(11);
    QTest::newRow("em space") << QString::fromUtf8("x\u2003y") << qint64(2) << qint64(3) << qint64(2);
    // The brackets belong to the characters but do not make a word of their own, and the three
    // dots hold no letter. One word, twelve characters, eleven without the space.
    QTest::newRow("leading punctuation") << QString("(quoted) ...") << qint64(1) << qint64(12) << qint64(11);
    QTest::newRow("empty") << QString() << qint64(0) << qint64(0) << qint64(0);
}

void RibbonCommandsTest::wordCountRules()
{
    QFETCH(QString, text);
    QFETCH(qint64, words);
    QFETCH(qint64, characters);
    QFETCH(qint64, withoutSpaces);

    pdfviewer::PDFWordCount count;
    count.add(text);
    QCOMPARE(count.words, words);
    QCOMPARE(count.characters, characters);
    QCOMPARE(count.charactersWithoutSpaces, withoutSpaces);
}

// The first word always gets a capital, and listed small words such as "to" and "or" are written
// in lower case anywhere later. For other words only the first letter is raised and the rest stays
// as it was.
void RibbonCommandsTest::titleCase_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two words") << "Two columns" << "Two Columns";
    QTest::newRow("small word stays, this does not") << "Hyperlink to this PDF" << "Hyperlink to This PDF";
    QTest::newRow("first small word keeps its capital") << "The Document" << "The Document";
    QTest::newRow("first word raised") << "the document" << "The Document";
    // A doubled ampersand is how Qt writes a literal one in a label. It has to come through
    // unchanged, or the button would show a mnemonic in its place.
    QTest::newRow("doubled ampersand") << "Header && Footer" << "Header && Footer";
    QTest::newRow("small word lowered") << "Save As Or Print" << "Save As or Print";
    QTest::newRow("blanks collapse") << "  fit   page " << "Fit Page";
    QTest::newRow("letter beyond ASCII") << QString::fromUtf8("über alles") << QString::fromUtf8("Über Alles");
    // The capital P inside the word survives because only the first letter is touched; the small i
    // in front is raised like any other.
    QTest::newRow("rest of the word kept") << "export iPhone photos" << "Export IPhone Photos";
}

void RibbonCommandsTest::titleCase()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(pdfviewer::ribbonTitleCase(text), expected);
}

// Zero means that the setting is not a percentage. Values from 10 to 1000 are accepted, both ends
// included, and the rows next to each end pin the limits.
void RibbonCommandsTest::openZoomLimits_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("percentage");

    QTest::newRow("9") << "9" << 0;
    QTest::newRow("10") << "10" << 10;
    QTest::newRow("250") << "250" << 250;
    QTest::newRow("1000") << "1000" << 1000;
    QTest::newRow("1001") << "1001" << 0;
    QTest::newRow("fitWidth") << "fitWidth" << 0;
    QTest::newRow("empty") << "" << 0;
    // A sign or a percent mark makes the whole text invalid, even though the number in it would be
    // in range.
    QTest::newRow("with sign") << "+50" << 0;
    QTest::newRow("with percent") << "50%" << 0;
    // This number does not fit into an int. It must come back as zero and not as some wrapped
    // value that happens to lie within the limits.
    QTest::newRow("huge") << "99999999999999" << 0;
}

void RibbonCommandsTest::openZoomLimits()
{
    QFETCH(QString, setting);
    QFETCH(int, percentage);
    QCOMPARE(pdfviewer::openZoomPercentage(setting), percentage);
}

void RibbonCommandsTest::zoomBoxShowsTheZoomOfAnInstalledDocument_data()
{
    QTest::addColumn<QByteArray>("openAction");   // of the installed document
    QTest::addColumn<int>("percentage");          // the zoom it shows at; 0: as the view was

    QTest::newRow("none: the zoom stays") << QByteArray() << 0;
    QTest::newRow("250 % at the first page") << QByteArray("/OpenAction << /S /GoTo /D [4 0 R /XYZ null null 2.5] >>") << 250;
    QTest::newRow("40 % at the second page") << QByteArray("/OpenAction << /S /GoTo /D [6 0 R /XYZ 0 792 0.4] >>") << 40;
    // -1 is neither a fixed percentage nor "unchanged". The fitted zoom depends on the size of the
    // view, so for this row the test skips both branches and only compares the zoom box with the
    // view.
    QTest::newRow("whole page") << QByteArray("/OpenAction << /S /GoTo /D [4 0 R /Fit] >>") << -1;
    QTest::newRow("bare destination: 40 % at the second page") << QByteArray("/OpenAction [6 0 R /XYZ 0 792 0.4]") << 40;
}

void RibbonCommandsTest::zoomBoxShowsTheZoomOfAnInstalledDocument()
{
    // A dialog's result replaces the document as one undo step; the zoom
    // box must show the zoom the view uses afterwards, and after Undo too.
    QFETCH(QByteArray, openAction);
    QFETCH(int, percentage);

    PDFEditorMainWindow window;
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    openIn(window, fixture("plain.pdf", textDocument(2)));
    PDFProgramController* controller = window.getProgramController();
    pdf::PDFDrawWidgetProxy* proxy = controller->getPdfWidget()->getDrawWidgetProxy();
    QDoubleSpinBox* zoomBox = window.findChild<QDoubleSpinBox*>("pageZoomSpinBox");
    QVERIFY(zoomBox);
    // The default zoom of a newly opened document comes from the event loop.
    QTest::qWait(50);
    // The box shows whole percent, so the factor of the view is multiplied by 100 and rounded
    // before each comparison with it.
    QCOMPARE(zoomBox->value(), std::round(proxy->getZoom() * 100.0));
    // Sets a known zoom that differs from the default. Without it the row that expects the zoom to
    // stay could not tell a kept zoom from a reset one.
    proxy->zoom(1.25);
    QCOMPARE(zoomBox->value(), 125.0);

    // The title "Installed" tells the two documents apart: the one opened first has an empty
    // title, so the title checks below show which of them Undo and Redo brought back.
    pdf::PDFDocumentPointer installed = readDocument(textDocument(2, "Installed", openAction));
    QVERIFY(installed);
    controller->installDialogDocument(*installed);
    QCOMPARE(controller->getDocument()->getInfo()->title, QStringLiteral("Installed"));
    if (percentage > 0)
    {
        QCOMPARE(std::round(proxy->getZoom() * 100.0), double(percentage));
    }
    else if (percentage == 0)
    {
        QCOMPARE(proxy->getZoom(), 1.25);
    }
    QCOMPARE(zoomBox->value(), std::round(proxy->getZoom() * 100.0));

    // Changes the zoom once more before Undo, so that the box has to follow the view from a value
    // that belongs to neither document's opening.
    proxy->zoom(0.75);
    QCOMPARE(zoomBox->value(), 75.0);
    window.findChild<QAction*>("actionUndo")->trigger();
    QCOMPARE(controller->getDocument()->getInfo()->title, QString());
    QCOMPARE(zoomBox->value(), std::round(proxy->getZoom() * 100.0));
    window.findChild<QAction*>("actionRedo")->trigger();
    QCOMPARE(controller->getDocument()->getInfo()->title, QStringLiteral("Installed"));
    QCOMPARE(zoomBox->value(), std::round(proxy->getZoom() * 100.0));
}

// Runs the move commands on a real document and checks that the selection travels with the pages,
// so that pressing the command again would move the same pages further.
void RibbonCommandsTest::moveLaterSelectsTheMovedPages()
{
    PDFEditorMainWindow window;
    openIn(window, fixture("eight.pdf", textDocument(8)));
    PDFSidebarWidget* sidebar = showThumbnails(window);
    QVERIFY(sidebar);

    sidebar->selectThumbnailPages({ 2, 3, 4 });
    QCOMPARE(window.getTargetPages(), (Pages{ 2, 3, 4 }));
    window.findChild<QAction*>("actionMovePagesDown")->trigger();
    QTRY_COMPARE(sidebar->getSelectedThumbnailPages(), (Pages{ 3, 4, 5 }));

    sidebar->selectThumbnailPages({ 0, 1 });
    window.findChild<QAction*>("actionMovePagesUp")->trigger();
    // Pages 0 and 1 are already at the start, so the expected selection equals the one set above.
    // A retrying compare would succeed at once without the command having had any effect, so the
    // events are processed first and the result is compared once.
    QCoreApplication::processEvents();
    QCOMPARE(sidebar->getSelectedThumbnailPages(), (Pages{ 0, 1 }));
}

// Emits the sidebar's drop signal directly instead of simulating a mouse drag. The arguments are
// the dragged pages, the gap they were dropped into and whether they are copied.
void RibbonCommandsTest::dropSelectsTheDroppedPages()
{
    PDFEditorMainWindow window;
    openIn(window, fixture("eight.pdf", textDocument(8)));
    PDFSidebarWidget* sidebar = showThumbnails(window);
    QVERIFY(sidebar);

    emit sidebar->thumbnailPagesDropped({ 1, 2 }, 5, false);
    QTRY_COMPARE(sidebar->getSelectedThumbnailPages(), (Pages{ 3, 4 }));
    QCOMPARE(window.getProgramController()->getDocument()->getCatalog()->getPageCount(), size_t(8));

    // Gap 8 lies behind the last of eight pages, so the copy of page 0 is appended. It becomes
    // page 8, the only one selected, and the document grows to nine pages.
    emit sidebar->thumbnailPagesDropped({ 0 }, 8, true);
    QTRY_COMPARE(sidebar->getSelectedThumbnailPages(), (Pages{ 8 }));
    QCOMPARE(window.getProgramController()->getDocument()->getCatalog()->getPageCount(), size_t(9));
}

// The menu works on the page that was clicked when that page is outside the selection, and on the
// whole selection when it is inside. The titles must tell the user which of the two applies, and
// the commands must then act on just those pages.
void RibbonCommandsTest::contextMenuCountsTheTargetPages()
{
    PDFEditorMainWindow window;
    openIn(window, fixture("eight.pdf", textDocument(8)));
    PDFSidebarWidget* sidebar = showThumbnails(window);
    QVERIFY(sidebar);
    sidebar->selectThumbnailPages({ 2, 3 });

    QMenu outside;
    // Page index 7 is not part of the selection of 2 and 3, so the menu speaks of one page. The
    // message box further down calls the same page 8, because the user sees numbers that start at
    // 1.
    window.fillPageContextMenu(&outside, 7);
    const QStringList single = menuTexts(&outside);
    for (const char* text : { "Rotate Page Right", "Rotate Page Left", "Rotate View (not saved)", "Insert Blank Page After", "Insert PDF After...",
                              "Insert Pictures After...", "Duplicate Page", "Extract Page...", "Delete Page" })
    {
        QVERIFY2(single.contains(QString::fromLatin1(text)), text);
    }

    QMenu inside;
    window.fillPageContextMenu(&inside, 3);
    const QStringList plural = menuTexts(&inside);
    for (const char* text : { "Rotate 2 Pages Right", "Rotate 2 Pages Left", "Duplicate 2 Pages", "Extract 2 Pages...", "Delete 2 Pages" })
    {
        QVERIFY2(plural.contains(QString::fromLatin1(text)), text);
    }
    QVERIFY(!plural.contains("Print"));   // not offered yet

    // Deleting from outside the selection takes page 8 alone, from inside both selected pages.
    auto trigger = [](QMenu& menu, const QString& text) {
        for (QAction* action : menu.actions())
        {
            if (action->text() == text)
            {
                QVERIFY(action->isEnabled());
                action->trigger();
                return;
            }
        }
        QFAIL(qPrintable(text));
    };
    ModalAnswerer answerer;
    // The answer is arranged before the command is triggered, because the question appears and has
    // to be answered while the trigger call is still running.
    answerer.messageBox(QMessageBox::Yes);
    trigger(outside, "Delete Page");
    QVERIFY(answerer.lastText().startsWith("Delete page 8?"));
    QCOMPARE(window.getProgramController()->getDocument()->getCatalog()->getPageCount(), size_t(7));
    // The first deletion changed the document, so the two pages are selected again before the
    // second menu is used. Eight pages become seven and then five.
    sidebar->selectThumbnailPages({ 2, 3 });
    answerer.messageBox(QMessageBox::Yes);
    trigger(inside, "Delete 2 Pages");
    QVERIFY(answerer.lastText().startsWith("Delete 2 pages?"));
    QCOMPARE(window.getProgramController()->getDocument()->getCatalog()->getPageCount(), size_t(5));
    QVERIFY(answerer.allAnswered());

    QMenu noPage;
    // -1 stands for a click that hit no page. A Delete Page entry must then be disabled, since
    // there is nothing it could act on.
    window.fillPageContextMenu(&noPage, -1);
    for (QAction* action : noPage.actions())
    {
        if (action->text() == "Delete Page")
        {
            QVERIFY(!action->isEnabled());
        }
    }
}

// A selection in a sidebar that is folded away is out of the user's sight, so the page commands
// must fall back to the current page. Otherwise a command such as Delete would hit pages the user
// cannot see selected.
void RibbonCommandsTest::collapsedSidebarTargetsTheCurrentPage()
{
    PDFEditorMainWindow window;
    openIn(window, fixture("eight.pdf", textDocument(8)));
    PDFSidebarWidget* sidebar = showThumbnails(window);
    QVERIFY(sidebar);
    sidebar->selectThumbnailPages({ 4, 5 });
    QCOMPARE(window.getTargetPages(), (Pages{ 4, 5 }));

    sidebar->setCollapsed(true);
    // Both sides of this comparison depend on the current page, so the next line also makes sure
    // that the index is a real page and not a negative "none".
    QCOMPARE(window.getTargetPages(), (Pages{ window.getProgramController()->getCurrentPageIndex() }));
    QVERIFY(window.getProgramController()->getCurrentPageIndex() >= 0);
}

void RibbonCommandsTest::wordCountOfADocument()
{
    PDFEditorMainWindow window;
    openIn(window, fixture("words.pdf", hyphenatedDocument()));

    QMap<QString, QString> values;
    QString title;
    ModalAnswerer answerer;
    // The labels are read while the dialog is open and copied out by object name, because the
    // dialog may be gone when showWordCount returns. Rejecting it at the end is what lets that
    // call return.
    answerer.dialog([&](QDialog* dialog) {
        title = dialog->windowTitle();
        QCOMPARE(dialog->objectName(), QStringLiteral("wordCountDialog"));
        for (QLabel* label : dialog->findChildren<QLabel*>())
        {
            if (!label->objectName().isEmpty())
            {
                values[label->objectName()] = label->text();
            }
        }
        dialog->reject();
    });
    window.showWordCount();
    QVERIFY(answerer.allAnswered());

    QCOMPARE(title, QStringLiteral("Word Count"));
    // "The example has 42 words, 3.5 each." and "Page two": the broken word counts once.
    QCOMPARE(values.value("documentPages"), QStringLiteral("2"));
    QCOMPARE(values.value("documentWords"), QStringLiteral("9"));
    // Page one has seven words: The, example, has, 42, words, 3.5 and each. The two words of page
    // two make nine for the document. The page has 35 characters, of which six are spaces, which
    // leaves 29.
    QCOMPARE(values.value("currentPageWords"), QStringLiteral("7"));
    QCOMPARE(values.value("currentPageCharacters"), QStringLiteral("35"));
    QCOMPARE(values.value("currentPageCharactersWithoutSpaces"), QStringLiteral("29"));
    // A page count makes sense for the whole document only, so the dialog must have no such label
    // for the current page.
    QVERIFY(!values.contains("currentPagePages"));
}

// Uses the largest accepted setting first and then the value just above it. The setting is applied
// when a document opens, so each change is followed by opening another file in the same window.
void RibbonCommandsTest::openZoomAppliesToANewDocument()
{
    PDFEditorMainWindow window;
    pdfviewer::PDFViewerSettings* settings = window.getProgramController()->getSettings();
    pdfviewer::PDFViewerSettings::Settings values = settings->getSettings();
    values.openZoom = "1000";
    settings->setSettings(values);
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    openIn(window, fixture("one.pdf", textDocument(1)));
    pdf::PDFDrawWidgetProxy* proxy = window.getProgramController()->getPdfWidget()->getDrawWidgetProxy();
    // The zoom is set from the event loop after the document has opened, so the check has to
    // retry. 1000 percent corresponds to a factor of 10.
    QTRY_COMPARE(proxy->getZoom(), 10.0);

    values.openZoom = "1001";
    settings->setSettings(values);
    openIn(window, fixture("two.pdf", textDocument(1)));
    // 1001 is out of range and counts as no percentage. The view must leave the factor of 10 it
    // had from the first document; which zoom it takes instead depends on the window and is not
    // checked.
    QTRY_VERIFY(std::abs(proxy->getZoom() - 10.0) > 0.5);
}

// Puts a shell script named like the compare program in front of the PATH and lets it record what
// it was given. One argument per line shows whether the file name arrived in one piece.
void RibbonCommandsTest::compareStartsTheProgramWithSeparateArguments()
{
    const QString binDir = m_dir + "/bin";
    QVERIFY(QDir().mkpath(binDir));
    const QString out = m_dir + "/arguments.txt";
    const QString script = binDir + "/VantorDiff";
    // The script writes to a .part file and renames it when it is done. The test waits for the
    // final name to exist, so it never reads a list that is only half written.
    QVERIFY(tarntest::writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$TARN_DIFF_OUT.part\"\n"
                                        "mv \"$TARN_DIFF_OUT.part\" \"$TARN_DIFF_OUT\"\n"));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // The scratch directory comes first so that the script wins over an installed program. The old
    // PATH stays behind it because the script needs mv.
    qputenv("PATH", binDir.toLocal8Bit() + ":" + oldPath);
    qputenv("TARN_DIFF_OUT", out.toLocal8Bit());
    auto readArguments = [&out]() {
        QStringList lines = QString::fromUtf8(tarntest::readFile(out)).split('\n');
        lines.removeAll(QString());
        return lines;
    };

    {
        PDFEditorMainWindow window;
        window.compareFiles();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
        QCOMPARE(readArguments(), QStringList{ "--theme-light" });
    }
    // Removes the result of the first run. Otherwise the wait below would be satisfied by the old
    // file at once.
    QFile::remove(out);

    // The name holds a space, both kinds of quotes, a dollar variable and a semicolon. If the
    // command went through a shell or were split at spaces, it would not come out as the one
    // absolute path that is expected.
    const QString odd = fixture("my file 'with' \"quotes\" $HOME;.pdf", textDocument(1));
    {
        PDFEditorMainWindow window;
        openIn(window, odd);
        window.compareFiles();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
        QCOMPARE(readArguments(), (QStringList{ "--theme-light", QFileInfo(odd).absoluteFilePath() }));
    }
    qputenv("PATH", oldPath);
}

// With only the scratch directory on the PATH the program cannot be found. The command must then
// explain this in a message box and not fail silently.
void RibbonCommandsTest::compareWithoutTheProgramSaysSo()
{
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", m_dir.toLocal8Bit());
    PDFEditorMainWindow window;
    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Ok);
    window.compareFiles();
    qputenv("PATH", oldPath);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Compare Files"));
    QCOMPARE(answerer.lastText(),
             QStringLiteral("The compare program (VantorDiff) was not found next to PDF Tarn. Reinstall PDF Tarn to get it back."));
}

// Checks the same action twice, without and with the program on the PATH. Each time the PATH is
// set before a new window is built, since the ribbon's buttons and groups are expected to be right
// from the start.
void RibbonCommandsTest::compareIsOfferedOnlyWithItsProgram()
{
    const QByteArray oldPath = qgetenv("PATH");
    // Restores the PATH on every way out of the test. A failed check returns from the function
    // early, and later tests would otherwise run with the scratch directory as their PATH.
    auto restore = qScopeGuard([&oldPath]() { qputenv("PATH", oldPath); });
    auto compareButtons = [](const PDFEditorMainWindow& window) {
        int count = 0;
        for (QToolButton* button : window.findChild<QWidget*>("ribbon")->findChildren<QToolButton*>())
        {
            // A tool button may have no default action, so the pointer is tested before its name
            // is read.
            if (button->defaultAction() && button->defaultAction()->objectName() == QStringLiteral("actionCompareFiles"))
            {
                ++count;
            }
        }
        return count;
    };

    qputenv("PATH", m_dir.toLocal8Bit());
    {
        PDFEditorMainWindow window;
        QAction* compare = window.findChild<QAction*>("actionCompareFiles");
        QVERIFY(compare);
        QVERIFY(!compare->isVisible());
        QCOMPARE(compareButtons(window), 0);
        QVERIFY(!groupTitles(window, "Tools").contains("Compare"));
    }

    const QString binDir = m_dir + "/bin";
    QVERIFY(QDir().mkpath(binDir));
    QVERIFY(tarntest::writeFile(binDir + "/VantorDiff", "#!/bin/sh\nexit 0\n"));
    QFile::setPermissions(binDir + "/VantorDiff", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", binDir.toLocal8Bit());
    {
        PDFEditorMainWindow window;
        QAction* compare = window.findChild<QAction*>("actionCompareFiles");
        QVERIFY(compare && compare->isVisible());
        QCOMPARE(compareButtons(window), 1);
        QVERIFY(groupTitles(window, "Tools").contains("Compare"));
    }
}

void RibbonCommandsTest::webAddressShownWithoutABrowser_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("opener");   // the script standing for xdg-open; empty: none installed
    QTest::addColumn<QString>("address");

    // Behaves like an opener that is installed but finds no browser: it complains on the error
    // output and ends with a non-zero code. The command therefore has to look at how the opener
    // ended, not only at whether it could be started.
    const QString noMethod = QStringLiteral("#!/bin/sh\necho 'xdg-open: no method available for opening' \"$1\" >&2\nexit 3\n");
    QTest::newRow("source, no opener") << "actionGetSource" << QString() << "https://pdftarn.org/source";
    QTest::newRow("sponsor, no opener") << "actionBecomeASponsor" << QString() << "https://pdftarn.org/sponsor";
    QTest::newRow("support, no browser") << "actionSupportPdfTarn" << noMethod << "https://pdftarn.org/sponsor";
    QTest::newRow("source, no browser") << "actionGetSource" << noMethod << "https://pdftarn.org/source";
}

// When no browser can be opened, the address must be shown in a dialog where the user can copy it.
// The rows cover both a missing opener and one that starts and then fails.
void RibbonCommandsTest::webAddressShownWithoutABrowser()
{
    QFETCH(QString, command);
    QFETCH(QString, opener);
    QFETCH(QString, address);

    const QByteArray oldPath = qgetenv("PATH");
    auto restore = qScopeGuard([&oldPath]() { qputenv("PATH", oldPath); });
    const QString binDir = m_dir + "/bin";
    QVERIFY(QDir().mkpath(binDir));
    if (!opener.isEmpty())
    {
        QVERIFY(tarntest::writeFile(binDir + "/xdg-open", opener.toUtf8()));
        QFile::setPermissions(binDir + "/xdg-open", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The shell the script needs stays reachable; no real opener is.
    QVERIFY(QFile::link("/bin/sh", binDir + "/sh"));
    qputenv("PATH", binDir.toLocal8Bit());

    PDFEditorMainWindow window;
    QAction* action = window.findChild<QAction*>(command);
    QVERIFY(action);
    ModalAnswerer answerer;
    QString shown;
    QString title;
    answerer.dialog([&shown, &title](QDialog* dialog) {
        title = dialog->objectName();
        if (QLineEdit* edit = dialog->findChild<QLineEdit*>("webAddressEdit"))
        {
            // The selected text is taken and not the whole text, so the comparison below passes
            // only if the full address is already selected for copying. A field that can be edited
            // yields the word "editable", which matches no address.
            shown = edit->isReadOnly() ? edit->selectedText() : QStringLiteral("editable");
        }
        dialog->reject();
    });
    action->trigger();
    // A failing opener ends some time after the trigger call has returned, so the dialog can
    // appear later and the test has to keep the event loop running.
    QTRY_VERIFY_WITH_TIMEOUT(answerer.allAnswered(), 10000);
    QCOMPARE(title, QStringLiteral("webAddressDialog"));
    QCOMPARE(shown, address);
}

// The lookup ignores the ampersand that marks a mnemonic and does not care about case. It needs
// the full title, so "Test" finds nothing, and it looks at top-level tool menus only, so the
// nested "Deeper" is not found either.
void RibbonCommandsTest::pluginMenusAreFoundByTitle()
{
    // Titles no built plug-in has.
    PDFEditorMainWindow window;
    QVERIFY(!window.findPluginMenu("Test Marks"));

    QMenu* marks = window.addToolMenu("Test Mar&ks", pdf::PDFPlugin::Edit);
    QMenu* ocr = window.addToolMenu("&Test OCR", pdf::PDFPlugin::Tools);
    QMenu* nested = ocr->addMenu("&Deeper");
    Q_UNUSED(nested);
    QCOMPARE(window.findPluginMenu("Test Marks"), marks);
    QCOMPARE(window.findPluginMenu("test marks"), marks);
    QCOMPARE(window.findPluginMenu("Test OCR"), ocr);
    QVERIFY(!window.findPluginMenu("Deeper"));
    QVERIFY(!window.findPluginMenu("Test"));
}

// Fixes the order of tabs and groups. What depends on the build or on the installation is asked of
// the window first and added to the expected lists, so the test holds with and without those
// parts.
void RibbonCommandsTest::layoutWithoutPlugins()
{
    // The scanner built beside the tests stays switched off: an empty list is a stored choice.
    pdf::PDFSettings::openStore().setValue("Plugins/EnabledPlugins", QStringList());
    auto restore = qScopeGuard([]() { pdf::PDFSettings::openStore().remove("Plugins/EnabledPlugins"); });
    PDFEditorMainWindow window;
    QStringList expected{ "Home", "Comment", "Review", "Edit", "Pages", "Protect", "Sign", "Tools", "View", "Help" };
    // The form maker's tab is there when its library is built beside the tests.
    if (window.findPluginMenu("Forms"))
    {
        expected.insert(expected.indexOf("Tools"), "Forms");
    }
    QCOMPARE(tabTexts(window), expected);
    // A page without any command shows no tab (none of the security commands is offered yet).
    QTabBar* tabBar = window.findChild<QTabBar*>("ribbonTabBar");
    for (int i = 0; i < tabBar->count(); ++i)
    {
        // A tab must be visible exactly when its page has groups. tabTexts also returns hidden
        // tabs, which is why the full list above can be compared without regard to this.
        QCOMPARE(tabBar->isTabVisible(i), !groupTitles(window, tabBar->tabText(i)).isEmpty());
    }
    QVERIFY(tabBar->isTabVisible(0));
    QCOMPARE(groupTitles(window, "Edit"), QStringList{ "Text" });
    QCOMPARE(groupTitles(window, "Review"), (QStringList{ "Notes and Stamps", "Point It Out", "Comments" }));
    QStringList pagesGroups{ "Insert", "Organize", "Copy and Paste", "Combine and Split", "Page", "Bookmarks" };
    // The page marks plug-in, when it is built beside the program, adds its group at the end.
    if (window.findPluginMenu("Page Marks"))
    {
        pagesGroups << "Page Marks";
    }
    QCOMPARE(groupTitles(window, "Pages"), pagesGroups);
    // Compare Files is offered only where its program is installed.
    QStringList toolsGroups{ "Document" };
    if (!PDFEditorMainWindow::findCompareProgram().isEmpty())
    {
        toolsGroups << "Compare";
    }
    QCOMPARE(groupTitles(window, "Tools"), toolsGroups);
    QVERIFY(!groupTitles(window, "Tools").contains("Scan & OCR"));

    // Labels in title case on the buttons; the doubled-up actions show once per place.
    QAction* twoColumns = window.findChild<QAction*>("actionPageLayoutTwoColumns");
    // Title case applied to a label that already has it changes nothing, so this comparison
    // detects a label that was never converted, without repeating its wording here.
    QCOMPARE(twoColumns->iconText(), pdfviewer::ribbonTitleCase(twoColumns->iconText()));
    QCOMPARE(window.findChild<QAction*>("actionCreateEllipse")->iconText(), QStringLiteral("Circle"));

    // Every ribbon button runs a command that is there.
    QWidget* ribbon = window.findChild<QWidget*>("ribbon");
    QVERIFY(ribbon);
    int buttons = 0;
    for (QToolButton* button : ribbon->findChildren<QToolButton*>())
    {
        if (QAction* action = button->defaultAction())
        {
            ++buttons;
            QVERIFY2(!PDFEditorMainWindow::getUnavailableCommandNames().contains(action->objectName()), qPrintable(action->objectName()));
        }
    }
    // A lower limit guards the loop above: without it, a ribbon that lost its buttons would pass
    // because nothing was checked.
    QVERIFY(buttons > 60);
    QVERIFY(window.findChild<QWidget*>("ribbonSearchBox"));
}

// Qt does not run the shortcut of an action that can be reached only through a hidden menu bar.
// The actions therefore have to be added to the window as well, including those from submenus.
void RibbonCommandsTest::newShortcutWorksWithTheMenuBarHidden()
{
    PDFEditorMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.menuBar()->isHidden());
    QVERIFY(!window.getProgramController()->getDocument());

    QTest::keySequence(&window, QKeySequence(QKeySequence::New));
    // The document is created after the key event, so the check retries. It starts with no
    // document and must end with one that has a single page.
    QTRY_VERIFY(window.getProgramController()->getDocument());
    QCOMPARE(window.getProgramController()->getDocument()->getCatalog()->getPageCount(), size_t(1));

    // A shortcut from a submenu of the hidden menu bar.
    QAction* bookmarkPage = window.findChild<QAction*>("actionBookmarkPage");
    QVERIFY(window.actions().contains(bookmarkPage));
    QAction* advancedFind = window.findChild<QAction*>("actionAdvancedFind");
    QCOMPARE(advancedFind->shortcut(), QKeySequence("Ctrl+Shift+F"));
}

// Uses qpdf to make an encrypted copy that permits neither modification nor page assembly.
// Commands that change pages must be off for it, while the four in the second list stay available.
void RibbonCommandsTest::restrictedDocumentDisablesThePageActions()
{
    const QString plain = fixture("plain.pdf", textDocument(3));
    const QString restricted = m_dir + "/restricted.pdf";
    const tarntest::ProcessResult result =
        tarntest::runProcess("qpdf", { "--encrypt", "", "owner", "256", "--modify=none", "--assemble=n", "--", plain, restricted });
    QCOMPARE(result.exitCode, 0);

    PDFEditorMainWindow window;
    openIn(window, restricted);
    for (const char* name : { "actionInsertBlankPage", "actionInsertPagesFromFile", "actionDeletePages", "actionRotatePagesLeft",
                              "actionRotatePagesRight", "actionMovePagesUp", "actionMovePagesDown", "actionExtractPages",
                              "actionDuplicatePages", "actionReversePages", "actionCutPages", "actionPastePages", "actionReplacePages",
                              "actionInsertImages" })
    {
        QVERIFY2(!window.findChild<QAction*>(name)->isEnabled(), name);
    }
    for (const char* name : { "actionOrganizePages", "actionCopyPages", "actionSplitDocument", "actionNewDocument" })
    {
        QVERIFY2(window.findChild<QAction*>(name)->isEnabled(), name);
    }

    // Opens an unrestricted file in the same window, which shows that the state follows the open
    // document and is not stuck after the first one.
    openIn(window, plain);
    QVERIFY(window.findChild<QAction*>("actionDeletePages")->isEnabled());
}

// Commands that are not offered must be both hidden and disabled. Hiding alone would not be enough
// to rely on here, so the two states are checked separately.
void RibbonCommandsTest::unavailableCommandsStayHiddenAndOff()
{
    PDFEditorMainWindow window;
    openIn(window, fixture("one.pdf", textDocument(2)));
    int found = 0;
    for (const QString& name : PDFEditorMainWindow::getUnavailableCommandNames())
    {
        for (QAction* action : window.findChildren<QAction*>(name))
        {
            ++found;
            QVERIFY2(!action->isVisible(), qPrintable(name));
            QVERIFY2(!action->isEnabled(), qPrintable(name));
        }
    }
    // The loop passes for a name that has no action, so the matches are counted. The limit leaves
    // room for one listed name without an action in this window.
    QVERIFY(found >= PDFEditorMainWindow::getUnavailableCommandNames().size() - 1);
    // The availability update after a document change does not bring them back.
    window.getProgramController()->updateActionsAvailability();
    for (const QString& name : PDFEditorMainWindow::getUnavailableCommandNames())
    {
        for (QAction* action : window.findChildren<QAction*>(name))
        {
            QVERIFY2(!action->isEnabled(), qPrintable(name));
        }
    }
}

// Compares the whole thumbnail menu as one string, with a dash for each separator, so that a
// changed order or grouping fails as well as a missing command.
void RibbonCommandsTest::thumbnailActionsAndSetUp()
{
    PDFEditorMainWindow window;
    // The thumbnails' context menu: insert, clipboard, arrange, replace blocks, Delete last.
    QStringList items;
    for (QAction* action : window.getSidebarWidget()->findChild<QListView*>("thumbnailsListView")->actions())
    {
        items << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    }
    QCOMPARE(items.join(' '), QStringLiteral("actionInsertBlankPage actionInsertPagesFromFile actionInsertImages - actionCopyPages "
                                             "actionCutPages actionPastePages actionDuplicatePages - actionRotatePagesLeft "
                                             "actionRotatePagesRight actionMovePagesUp actionMovePagesDown actionReversePages - "
                                             "actionReplacePages actionExtractPages actionSplitDocument - actionDeletePages"));

    // The File menu starts with New and Create PDF from Pictures; Options sits before Quit.
    QMenu* menuFile = window.findChild<QMenu*>("menuFile");
    QCOMPARE(menuFile->actions().at(0)->objectName(), QStringLiteral("actionNewDocument"));
    QCOMPARE(menuFile->actions().at(1)->objectName(), QStringLiteral("actionCreatePdfFromImages"));
    QCOMPARE(menuFile->actions().at(2)->objectName(), QStringLiteral("actionOpen"));

    // Only the ribbon's tool bar is left, and no context menu offers to hide it.
    QList<QToolBar*> shown;
    for (QToolBar* toolBar : window.findChildren<QToolBar*>())
    {
        // Tool bars that were taken out of the window's layout still exist as children and are
        // found here. Only those that have an area in the main window count.
        if (window.toolBarArea(toolBar) != Qt::NoToolBarArea)
        {
            shown << toolBar;
        }
    }
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.front()->objectName(), QStringLiteral("ribbonToolBar"));
    QCOMPARE(window.contextMenuPolicy(), Qt::NoContextMenu);

    // The page and zoom boxes are in the status bar.
    QVERIFY(window.statusBar()->isAncestorOf(window.findChild<QSpinBox*>("pageNumberSpinBox")));
    QVERIFY(window.statusBar()->isAncestorOf(window.findChild<QDoubleSpinBox*>("pageZoomSpinBox")));

    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(), QCoreApplication::applicationName());
    // Building the window stores the shell version, which is what marks the settings as migrated
    // for the next start.
    QCOMPARE(settings.value("PDFTarn/shellVersion").toInt(), 1);
}

// Any version below 1, or none at all, counts as not migrated and resets the icon size to 0. From
// version 1 on the stored size of 2 is the user's own and stays.
void RibbonCommandsTest::shellVersionMigration_data()
{
    QTest::addColumn<QVariant>("storedVersion");
    QTest::addColumn<int>("iconSize");

    QTest::newRow("first start") << QVariant() << 0;
    QTest::newRow("version 0") << QVariant(0) << 0;
    QTest::newRow("negative version") << QVariant(-3) << 0;
    QTest::newRow("migrated: the user's size stays") << QVariant(1) << 2;
    QTest::newRow("later version") << QVariant(7) << 2;
}

void RibbonCommandsTest::shellVersionMigration()
{
    QFETCH(QVariant, storedVersion);
    // Prepares the settings as an earlier start would have left them. The block ends before the
    // window is built, because the QSettings destructor writes the values out.
    QFETCH(int, iconSize);
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(), QCoreApplication::applicationName());
        settings.remove("PDFTarn/shellVersion");
        if (storedVersion.isValid())
        {
            settings.setValue("PDFTarn/shellVersion", storedVersion);
        }
        settings.setValue("ViewerSettings/sidebarButtonIconSize", 2);
    }

    {
        PDFEditorMainWindow window;
        QCOMPARE(window.getProgramController()->getSettings()->getSettings().sidebarButtonIconSize, iconSize);
    }
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(), QCoreApplication::applicationName());
    // The version is raised to 1 but never lowered: -3 and a missing value, which converts to 0,
    // become 1, and 7 stays 7.
    QCOMPARE(settings.value("PDFTarn/shellVersion").toInt(), std::max(1, storedVersion.toInt()));
}

// Supplies main with an application object and runs the slots of the class. The moc file has to be
// included after it because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_MAIN(RibbonCommandsTest)
#include "test_ribbon_commands.moc"
