// SPDX-License-Identifier: AGPL-3.0-or-later
// The thumbnails page: Select mode and its hint, selecting and following
// pages, the drop position and dropped files, drag and drop through the list's
// viewport, and the page commands' shortcuts.
#include "sidebarfixture.h"

#include <QtGui/QDragEnterEvent>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QDropEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>

using namespace pdfviewer;
using sidebarfixture::FixtureContent;
using sidebarfixture::Sidebar;

using Pages = std::vector<pdf::PDFInteger>;
// Drives the side bar's thumbnails list through selection changes, button clicks, key presses and
// drag and drop events made by hand and sent to the list's viewport. Many tests start from
// ThumbnailsSidebar, which shows the window and loads a document, and must check its ok before
// using list or model. Pages and rows count from 0; a drop position is the index the pages are
// inserted before, so it runs from 0 to the page count. Drops are observed through two signals of
// the side bar, for which the tests let the event loop run. PDFSidebarWidgetTestAccess gives
// direct access to the model, the drop geometry and the file filter.
Q_DECLARE_METATYPE(Pages)

namespace
{

// These texts are compared letter by letter with the hint label, so a change of wording in the
// side bar has to be made here too.
const QString selectHintNone = "Click the pages you want. A second click removes a page again.";
const QString selectHintOne = "1 page selected - right-click it to rotate, copy, extract or delete it, or drag it to another place.";
// For two or more pages; manyHint(2) starts with "2 pages selected". A single page has its own
// text, selectHintOne.
QString manyHint(int count)
{
    return QString("%1 pages selected - right-click one of them to rotate, copy, extract or delete them all, or drag them to another place (Ctrl copies).").arg(count);
}

// A shown side bar on the thumbnails page of a document with the given pages.
struct ThumbnailsSidebar : Sidebar
{
    // The order matters: the window is exposed first so that the list gets a real layout, then the
    // document is loaded. The steps joined by && stop at the first failure. A constructor cannot
    // use QVERIFY to end the test, so the outcome is left in ok.
    explicit ThumbnailsSidebar(int pageCount, QSize size = QSize(300, 500)) :
        Sidebar(true, size)
    {
        sidebar->show();
        ok = QTest::qWaitForWindowExposed(sidebar.get());
        FixtureContent content;
        content.pageCount = pageCount;
        // Asks for the thumbnails page through the document's own page mode; the check two lines
        // below confirms that the side bar followed it.
        content.pageMode = "UseThumbs";
        ok = ok && setFixture(content);
        ok = ok && currentPageName() == "thumbnailsPage";
        list = thumbnailsList();
        model = PDFSidebarWidgetTestAccess::thumbnailsModel(sidebar.get());
        // The editor window hands over its page commands once, which also
        // gives the list its extended selection.
        sidebar->setThumbnailActions({});
        QCoreApplication::processEvents();
    }

    QItemSelectionModel* selection() const { return list->selectionModel(); }
    QModelIndex index(int row) const { return model->index(row, 0); }
    QLabel* hint() const { return child<QLabel>("thumbnailsHintLabel"); }
    QToolButton* selectButton() const { return child<QToolButton>("thumbnailsSelectButton"); }
    QWidget* indicator() const { return child<QWidget>("thumbnailsDropIndicator"); }

    // Works on the selection model and not through the mouse, so the selection mode plays no part
    // and the current index stays where it was. Tests that care about the current row have to set
    // it themselves.
    void selectRows(const QList<int>& rows) const
    {
        selection()->clearSelection();
        for (int row : rows)
        {
            selection()->select(index(row), QItemSelectionModel::Select);
        }
    }

    Pages selectedRows() const
    {
        Pages rows;
        for (const QModelIndex& selected : selection()->selectedIndexes())
        {
            rows.push_back(selected.row());
        }
        // selectedIndexes() promises no order, so the rows are sorted. Expected lists must
        // therefore be written in ascending order.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // True once the window is exposed, the fixture is loaded and the thumbnails page is showing.
    bool ok = false;
    // list and model are borrowed from the side bar when the constructor runs, and nothing here
    // deletes them.
    QListView* list = nullptr;
    pdf::PDFThumbnailsItemModel* model = nullptr;
};

QString writeTemporaryFile(const QString& folder, const QString& name, const QByteArray& data)
{
    const QString path = QDir(folder).filePath(name);
    tarntest::writeFile(path, data);
    return path;
}

}   // namespace

class TestSidebarThumbnails : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void selectModeHint_data();
    void selectModeHint();
    void leavingSelectModeKeepsCurrent();
    void cacheLimitFollowsTheSettings();

    void selectThumbnailPages_data();
    void selectThumbnailPages();

    void setCurrentPages_data();
    void setCurrentPages();
    void keyboardChoiceMovesTheView_data();
    void keyboardChoiceMovesTheView();

    void dropPositionSingleColumn();
    void dropPositionGrid();
    void dropPositionEmptyModel();

    void droppedFiles();

    void dragAndDropPages_data();
    void dragAndDropPages();
    void dragAndDropFiles();
    void dragMoveScrollsAtTheEdges();
    void foreignAndRefusedDrags();
    void restrictedDocumentRefusesDrops();

    void shortcutsOnlyWithFocus();

    void screenshotThumbnails();
};

// Test mode sends Qt's standard paths to separate test folders, so the settings of the person
// running the tests stay untouched. Both lines come before the first side bar is built, since code
// that reads these places at construction would miss a later change.
void TestSidebarThumbnails::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("PDFTARN_VOICE_DIR", QByteArray("/nonexistent-voice-folder"));
}

void TestSidebarThumbnails::selectModeHint_data()
{
    QTest::addColumn<bool>("selectMode");
    QTest::addColumn<QList<int>>("selectedBefore");
    QTest::addColumn<QList<int>>("selectedAfter");   // rows selected after switching Select mode on (or staying in normal mode)
    QTest::addColumn<QString>("hint");

    QTest::newRow("normal, none") << false << QList<int>{} << QList<int>{} << QString();
    QTest::newRow("normal, one") << false << QList<int>{ 2 } << QList<int>{ 2 } << QString();
    // In normal mode the hint starts at two pages; the rows above expect an empty text for none
    // and for one.
    QTest::newRow("normal, two") << false << QList<int>{ 1, 4 } << QList<int>{ 1, 4 } << manyHint(2);
    QTest::newRow("select, none") << true << QList<int>{} << QList<int>{} << selectHintNone;
    // Switching Select mode on drops a lone selected page, so row 3 disappears and the hint asks
    // for a choice. Several pages count as a choice already made, so rows 0, 2 and 5 in the next
    // case survive.
    QTest::newRow("select, one is cleared") << true << QList<int>{ 3 } << QList<int>{} << selectHintNone;
    QTest::newRow("select, three are kept") << true << QList<int>{ 0, 2, 5 } << QList<int>{ 0, 2, 5 } << manyHint(3);
}

void TestSidebarThumbnails::selectModeHint()
{
    QFETCH(bool, selectMode);
    QFETCH(QList<int>, selectedBefore);
    QFETCH(QList<int>, selectedAfter);
    QFETCH(QString, hint);

    ThumbnailsSidebar sidebar(8);
    QVERIFY(sidebar.ok);
    QVERIFY(sidebar.hint()->isHidden());

    // The selection is made before the button is clicked, because what the switch does to an
    // existing selection is the point of the test.
    sidebar.selectRows(selectedBefore);
    if (selectMode)
    {
        sidebar.selectButton()->click();
        QVERIFY(sidebar.sidebar->isThumbnailSelectMode());
        QCOMPARE(sidebar.list->selectionMode(), QAbstractItemView::MultiSelection);
    }
    else
    {
        QCOMPARE(sidebar.list->selectionMode(), QAbstractItemView::ExtendedSelection);
    }

    // Converts from the QList<int> of the data table to the vector type that selectedRows()
    // returns.
    Pages expected(selectedAfter.cbegin(), selectedAfter.cend());
    QCOMPARE(sidebar.selectedRows(), expected);
    QCOMPARE(sidebar.hint()->text(), hint);
    // isVisible() is true only when all parents are shown as well, which the constructor of
    // ThumbnailsSidebar has taken care of. An empty text must come with a hidden label, not with
    // an empty strip.
    QCOMPARE(sidebar.hint()->isVisible(), !hint.isEmpty());

    if (selectMode)
    {
        // In Select mode a single page gives the one-page text.
        sidebar.selectRows({ 4 });
        QCOMPARE(sidebar.hint()->text(), selectHintOne);
        QVERIFY(sidebar.hint()->isVisible());
    }
}

void TestSidebarThumbnails::leavingSelectModeKeepsCurrent()
{
    ThumbnailsSidebar sidebar(8);
    QVERIFY(sidebar.ok);
    sidebar.selectButton()->click();
    // NoUpdate makes row 5 current without selecting it. This has to be done by hand because
    // selectRows() leaves the current index alone.
    sidebar.selection()->setCurrentIndex(sidebar.index(5), QItemSelectionModel::NoUpdate);
    sidebar.selectRows({ 1, 5, 6 });

    sidebar.selectButton()->click();
    QVERIFY(!sidebar.sidebar->isThumbnailSelectMode());
    QCOMPARE(sidebar.list->selectionMode(), QAbstractItemView::ExtendedSelection);
    // Of the selected rows 1, 5 and 6 just the current one remains, so normal mode starts with a
    // single page and no hint.
    QCOMPARE(sidebar.selectedRows(), Pages({ 5 }));
    QCOMPARE(sidebar.hint()->text(), QString());
    QVERIFY(sidebar.hint()->isHidden());
}

// The limit is compared after opening and again after a change of the settings, on the same model
// and without loading the document again. A side bar in use must therefore pass the new value on.
void TestSidebarThumbnails::cacheLimitFollowsTheSettings()
{
    ThumbnailsSidebar sidebar(3);
    QVERIFY(sidebar.ok);
    pdf::PDFThumbnailsItemModel* model = pdfviewer::PDFSidebarWidgetTestAccess::thumbnailsModel(sidebar.sidebar.get());
    QCOMPARE(model->getCacheLimit(), sidebar.settings->getSettings().thumbnailsCacheLimit);

    pdfviewer::PDFViewerSettings::Settings changed = sidebar.settings->getSettings();
    changed.thumbnailsCacheLimit = 4096;
    sidebar.settings->setSettings(changed);
    QCOMPARE(model->getCacheLimit(), 4096);
}

void TestSidebarThumbnails::selectThumbnailPages_data()
{
    QTest::addColumn<Pages>("pages");
    QTest::addColumn<Pages>("selected");
    QTest::addColumn<int>("current");

    // Before each row, page 7 is selected and current.
    QTest::newRow("2, 99, 3") << Pages{ 2, 99, 3 } << Pages{ 2, 3 } << 2;
    // A list in which no page exists is ignored completely, unlike the empty list below, which
    // clears the selection and leaves the current row at 7.
    QTest::newRow("only 99: nothing changes") << Pages{ 99 } << Pages{ 7 } << 7;
    QTest::newRow("negative skipped") << Pages{ -1, 9 } << Pages{ 9 } << 9;
    QTest::newRow("empty clears") << Pages{} << Pages{} << 7;
}

void TestSidebarThumbnails::selectThumbnailPages()
{
    QFETCH(Pages, pages);
    QFETCH(Pages, selected);
    QFETCH(int, current);

    ThumbnailsSidebar sidebar(10, QSize(300, 300));
    QVERIFY(sidebar.ok);
    // In the extended selection mode, setting the current index through the view also selects that
    // row, which the next line confirms as the starting point.
    sidebar.list->setCurrentIndex(sidebar.index(7));
    QCOMPARE(sidebar.selectedRows(), Pages({ 7 }));

    sidebar.sidebar->selectThumbnailPages(pages);
    QCOMPARE(sidebar.selectedRows(), selected);
    QCOMPARE(sidebar.sidebar->getSelectedThumbnailPages(), selected);
    QCOMPARE(sidebar.list->currentIndex().row(), current);
    if (!selected.empty())
    {
        // Lets pending layout and scrolling finish before the position is measured. It is enough
        // that part of the first selected thumbnail is visible.
        QCoreApplication::processEvents();
        QVERIFY(sidebar.list->viewport()->rect().intersects(sidebar.list->visualRect(sidebar.index(int(selected.front())))));
    }

    // Nothing is reported while the list is not shown.
    sidebar.sidebar->selectPage(PDFSidebarWidget::Outline);
    QVERIFY(sidebar.sidebar->getSelectedThumbnailPages().empty());
}

void TestSidebarThumbnails::setCurrentPages_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<Pages>("pages");
    QTest::addColumn<int>("current");   // expected current row afterwards (row 5 is current before)

    QTest::newRow("follows the first page") << "normal" << Pages{ 2, 3 } << 2;
    // Page 5 is among the given pages and already current, so the list stays there and does not
    // jump to page 4, the first one.
    QTest::newRow("current already shown") << "normal" << Pages{ 4, 5 } << 5;
    QTest::newRow("no page") << "normal" << Pages{} << 5;
    QTest::newRow("page out of range") << "normal" << Pages{ 40 } << 5;
    // The last three cases pass page 2, which would be followed in the normal situation. That the
    // current row stays at 5 is thus due to the situation alone.
    QTest::newRow("synchronisation off") << "unsynchronized" << Pages{ 2 } << 5;
    QTest::newRow("two selected") << "twoSelected" << Pages{ 2 } << 5;
    QTest::newRow("select mode") << "selectMode" << Pages{ 2 } << 5;
}

void TestSidebarThumbnails::setCurrentPages()
{
    QFETCH(QString, situation);
    QFETCH(Pages, pages);
    QFETCH(int, current);

    ThumbnailsSidebar sidebar(10, QSize(300, 300));
    QVERIFY(sidebar.ok);
    // Row 5 is made current before the situation is set up, so that each case leaves it from the
    // same state.
    sidebar.list->setCurrentIndex(sidebar.index(5));

    if (situation == "unsynchronized")
    {
        sidebar.child<QToolButton>("synchronizeThumbnailsButton")->setChecked(false);
    }
    else if (situation == "twoSelected")
    {
        // Adds row 8 to the selected row 5 without moving the current index; with two pages
        // selected the list must not follow the view.
        sidebar.selection()->select(sidebar.index(8), QItemSelectionModel::Select);
    }
    else if (situation == "selectMode")
    {
        sidebar.selectButton()->click();
    }

    sidebar.sidebar->setCurrentPages(pages);
    QCOMPARE(sidebar.list->currentIndex().row(), current);
    // The emptiness test has to precede front(), and the bound of 10 keeps out page 40, for which
    // there is no row to measure.
    if (situation == "normal" && !pages.empty() && pages.front() < 10)
    {
        // The first given page is scrolled into view.
        QCoreApplication::processEvents();
        QVERIFY(sidebar.list->viewport()->rect().intersects(sidebar.list->visualRect(sidebar.index(int(pages.front())))));
    }
}

// Keys pressed in the list, one after another; the view shows the page the
// keyboard made current, as a click would.
void TestSidebarThumbnails::keyboardChoiceMovesTheView_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("shownPage");

    QTest::newRow("End") << QList<int>{ Qt::Key_End } << 9;
    QTest::newRow("End, then Home") << QList<int>{ Qt::Key_End, Qt::Key_Home } << 0;
    // Shift moves nothing, so both the view and the list must still be at the starting page 4.
    QTest::newRow("a key that moves nothing") << QList<int>{ Qt::Key_Shift } << 4;
}

void TestSidebarThumbnails::keyboardChoiceMovesTheView()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, shownPage);

    ThumbnailsSidebar sidebar(10);
    QVERIFY(sidebar.ok);
    // The document view is a window of its own here and must be exposed too, or it would have no
    // laid out pages to report as current.
    sidebar.widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(sidebar.widget.get()));
    pdf::PDFDrawWidgetProxy* proxy = sidebar.widget->getDrawWidgetProxy();
    // The view and the list start on the same page, so a difference afterwards can come only from
    // the keys.
    proxy->goToPage(4);
    sidebar.list->setCurrentIndex(sidebar.index(4));
    sidebar.list->setFocus();

    for (int key : keys)
    {
        QTest::keyClick(sidebar.list, Qt::Key(key));
        // Events are handled after each key, so that with End and Home the view gets to react to
        // the first key before the second one arrives.
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY(!sidebar.widget->getDrawWidget()->getCurrentPages().empty());
    const std::vector<pdf::PDFInteger> shown = sidebar.widget->getDrawWidget()->getCurrentPages();
    // The page has to be among those shown, not necessarily the first. Near the end of the
    // document the view cannot scroll the last page to the top, so page 9 may appear below earlier
    // ones.
    QVERIFY2(std::find(shown.begin(), shown.end(), pdf::PDFInteger(shownPage)) != shown.end(), qPrintable(QString::number(shown.front())));
    // For the other pages the stricter rule holds: the page must be the first one shown.
    if (shownPage < 9)
    {
        QCOMPARE(shown.front(), pdf::PDFInteger(shownPage));
    }
    QCOMPARE(sidebar.list->currentIndex().row(), shownPage);
}

void TestSidebarThumbnails::dropPositionSingleColumn()
{
    ThumbnailsSidebar sidebar(5, QSize(200, 2000));
    QVERIFY(sidebar.ok);
    QTRY_VERIFY(sidebar.list->visualRect(sidebar.index(2)).isValid());

    const QRect item = sidebar.list->visualRect(sidebar.index(2));
    // The placing of the bar depends on the layout. If two thumbnails do not fit side by side, the
    // drop is judged by upper and lower half and the bar lies across; dropPositionGrid() checks
    // the opposite condition.
    QVERIFY2(2 * item.width() > sidebar.list->viewport()->width(), "the list must show one thumbnail per row");

    QRect indicator;
    // Lower half of page 3's thumbnail: after it, a bar just below.
    pdf::PDFInteger position = PDFSidebarWidgetTestAccess::dropPosition(sidebar.sidebar.get(), QPoint(item.center().x(), item.bottom() - 2), &indicator);
    // Row 2 with the pointer in its lower half means inserting after it, that is before index 3.
    QCOMPARE(position, pdf::PDFInteger(3));
    // QRect::bottom() is the last row of pixels inside the rectangle. A thumbnail at top 100 with
    // height 50 has its bottom at 149, so the bar starts at 150 and does not cover the picture.
    QCOMPARE(indicator.top(), item.bottom() + 1);
    QCOMPARE(indicator.left(), item.left());
    QCOMPARE(indicator.width(), item.width());
    QVERIFY(indicator.height() >= 3);

    // Upper half: before it, a bar just above.
    position = PDFSidebarWidgetTestAccess::dropPosition(sidebar.sidebar.get(), QPoint(item.center().x(), item.top() + 2), &indicator);
    QCOMPARE(position, pdf::PDFInteger(2));
    QCOMPARE(indicator.bottom(), item.top() - 1);

    // Past the last thumbnail (below its centre): after the last page.
    const QRect last = sidebar.list->visualRect(sidebar.index(4));
    position = PDFSidebarWidgetTestAccess::dropPosition(sidebar.sidebar.get(), QPoint(last.center().x(), last.bottom() + 30), &indicator);
    // Makes sure the point really lies on no thumbnail, so that the result comes from the handling
    // of empty space. With five pages the position after the last one is 5.
    QVERIFY(!sidebar.list->indexAt(QPoint(last.center().x(), last.bottom() + 30)).isValid());
    QCOMPARE(position, pdf::PDFInteger(5));
}

void TestSidebarThumbnails::dropPositionGrid()
{
    ThumbnailsSidebar sidebar(9, QSize(900, 900));
    QVERIFY(sidebar.ok);
    // Small thumbnails in a wide window give several per row. The size check below fails the test
    // early if that does not happen.
    sidebar.child<QSlider>("thumbnailsSizeSlider")->setValue(1);
    QCoreApplication::processEvents();
    QTRY_VERIFY(sidebar.list->visualRect(sidebar.index(1)).isValid());

    const QRect item = sidebar.list->visualRect(sidebar.index(1));
    QVERIFY2(2 * item.width() <= sidebar.list->viewport()->width(), "the list must show several thumbnails per row");
    // Rows 0 and 1 must share a line, otherwise the left and right edges of row 1 would not mean
    // before and after.
    QCOMPARE(sidebar.list->visualRect(sidebar.index(0)).top(), item.top());

    QRect indicator;
    pdf::PDFInteger position = PDFSidebarWidgetTestAccess::dropPosition(sidebar.sidebar.get(), QPoint(item.left() + 2, item.center().y()), &indicator);
    // In a grid the left and right halves decide: the left edge of row 1 gives 1, and the right
    // edge gives 2. The bar stands upright beside the thumbnail and is as high as it is.
    QCOMPARE(position, pdf::PDFInteger(1));
    QCOMPARE(indicator.right(), item.left() - 1);
    QCOMPARE(indicator.top(), item.top());
    QCOMPARE(indicator.height(), item.height());

    position = PDFSidebarWidgetTestAccess::dropPosition(sidebar.sidebar.get(), QPoint(item.right() - 2, item.center().y()), &indicator);
    QCOMPARE(position, pdf::PDFInteger(2));
    QCOMPARE(indicator.left(), item.right() + 1);
    QVERIFY(indicator.width() >= 3);
}

void TestSidebarThumbnails::dropPositionEmptyModel()
{
    Sidebar sidebar(true);
    sidebar.sidebar->show();
    QVERIFY(QTest::qWaitForWindowExposed(sidebar.sidebar.get()));
    // Starts with a rectangle that is not null, so the check below shows that the function clears
    // it and does not just leave it alone.
    QRect indicator(1, 1, 5, 5);
    QCOMPARE(PDFSidebarWidgetTestAccess::dropPosition(sidebar.sidebar.get(), QPoint(10, 10), &indicator), pdf::PDFInteger(0));
    QVERIFY(indicator.isNull());
}

void TestSidebarThumbnails::droppedFiles()
{
    Sidebar sidebar(true);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The extension is in capitals to show that the file type is recognised regardless of case.
    const QString pdf = writeTemporaryFile(folder.path(), "REPORT.PDF", "%PDF-1.4");
    const QString png = writeTemporaryFile(folder.path(), "picture.png", "png");
    const QString text = writeTemporaryFile(folder.path(), "notes.txt", "text");

    struct Case
    {
        QList<QUrl> urls;
        QStringList expected;
    };
    // The filter keeps PDF and image files in the order given. It drops the text file, and also
    // the web address although that ends in .pdf, since only local files can be inserted. When
    // nothing is left the result is an empty list.
    const QList<Case> cases = {
        { { QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(png) }, { pdf, png } },
        { { QUrl::fromLocalFile(text) }, {} },
        { { QUrl("https://example.org/file.pdf"), QUrl::fromLocalFile(png) }, { png } },
        { { QUrl::fromLocalFile(png), QUrl::fromLocalFile(text), QUrl::fromLocalFile(pdf) }, { png, pdf } },
    };

    for (const Case& item : cases)
    {
        QMimeData mimeData;
        mimeData.setUrls(item.urls);
        QCOMPARE(PDFSidebarWidgetTestAccess::droppedFiles(sidebar.sidebar.get(), &mimeData), item.expected);
    }

    // Data without URLs, such as dragged text, must give an empty list as well.
    QMimeData noUrls;
    noUrls.setText("just text");
    QVERIFY(PDFSidebarWidgetTestAccess::droppedFiles(sidebar.sidebar.get(), &noUrls).isEmpty());
}

void TestSidebarThumbnails::dragAndDropPages_data()
{
    QTest::addColumn<bool>("control");
    QTest::newRow("move") << false;
    QTest::newRow("copy with Ctrl") << true;
}

void TestSidebarThumbnails::dragAndDropPages()
{
    QFETCH(bool, control);

    ThumbnailsSidebar sidebar(5, QSize(200, 2000));
    QVERIFY(sidebar.ok);
    QTRY_VERIFY(sidebar.list->visualRect(sidebar.index(3)).isValid());

    // Taken from the side bar's own model, which is what marks the drag as pages of this document.
    // mimeData() leaves the object to the caller and the events only keep a pointer to it, so it
    // is held here until the last event has been sent.
    std::unique_ptr<QMimeData> mimeData(sidebar.model->mimeData({ sidebar.index(0), sidebar.index(1) }));
    QVERIFY(mimeData);

    struct Drop
    {
        Pages pages;
        pdf::PDFInteger position = -1;
        bool copy = false;
    };
    QList<Drop> drops;
    connect(sidebar.sidebar.get(), &PDFSidebarWidget::thumbnailPagesDropped, this,
            [&](Pages pages, pdf::PDFInteger position, bool copy) { drops << Drop{ pages, position, copy }; });

    const Qt::KeyboardModifiers modifiers = control ? Qt::ControlModifier : Qt::NoModifier;
    const QRect target = sidebar.list->visualRect(sidebar.index(3));
    // Two pixels above the bottom edge is in the lower half of row 3, so the drop position is 4.
    const QPointF point(target.center().x(), target.bottom() - 2);
    QWidget* viewport = sidebar.list->viewport();

    // No real drag takes place: enter, move and drop are built by hand and sent in the order Qt
    // would use. sendEvent() returns after the event has been handled, so the result can be read
    // at once.
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction | Qt::MoveAction, mimeData.get(), Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    // Both actions are offered, so the choice is made by the side bar: copy with Ctrl, otherwise
    // move.
    QCOMPARE(enter.dropAction(), control ? Qt::CopyAction : Qt::MoveAction);

    QDragMoveEvent move(point.toPoint(), Qt::CopyAction | Qt::MoveAction, mimeData.get(), Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &move);
    QVERIFY(move.isAccepted());
    QVERIFY(sidebar.indicator()->isVisible());
    QCOMPARE(sidebar.indicator()->geometry().top(), target.bottom() + 1);

    QDropEvent drop(point, Qt::CopyAction | Qt::MoveAction, mimeData.get(), Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &drop);
    QVERIFY(drop.isAccepted());
    // The bar has to go with the drop itself; no leave event follows a drop.
    QVERIFY(sidebar.indicator()->isHidden());

    // The signal comes from the event loop, after the drop was handled.
    QCOMPARE(drops.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(drops.size(), 1, 5000);
    QCOMPARE(drops.front().pages, Pages({ 0, 1 }));
    QCOMPARE(drops.front().position, pdf::PDFInteger(4));
    QCOMPARE(drops.front().copy, control);

    // The model's rows are untouched: the drop is only reported.
    QCOMPARE(sidebar.model->rowCount(), 5);
}

void TestSidebarThumbnails::dragAndDropFiles()
{
    ThumbnailsSidebar sidebar(3, QSize(300, 2000));
    QVERIFY(sidebar.ok);
    QTRY_VERIFY(sidebar.list->visualRect(sidebar.index(0)).isValid());

    QTemporaryDir folder;
    const QString pdf = writeTemporaryFile(folder.path(), "Insert.Pdf", "%PDF-1.4");
    QMimeData mimeData;
    mimeData.setUrls({ QUrl::fromLocalFile(pdf) });

    // The local variable pdf does not get in the way of the namespace, because a name in front of
    // :: is looked up among namespaces and types and skips variables.
    QList<QPair<QStringList, pdf::PDFInteger>> drops;
    connect(sidebar.sidebar.get(), &PDFSidebarWidget::thumbnailFilesDropped, this,
            [&](QList<QString> files, pdf::PDFInteger position) { drops << qMakePair(files, position); });

    const QRect target = sidebar.list->visualRect(sidebar.index(0));
    // Two pixels below the top edge is in the upper half of row 0, which gives position 0, before
    // the first page.
    const QPoint point(target.center().x(), target.top() + 2);
    QWidget* viewport = sidebar.list->viewport();

    QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(enter.dropAction(), Qt::CopyAction);

    QDropEvent drop(QPointF(point), Qt::CopyAction | Qt::MoveAction, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    QVERIFY(drop.isAccepted());
    // Files are copied even though a move is offered and Ctrl is not held. Reporting a move would
    // tell the source of the drag that it may remove the file.
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
    QTRY_COMPARE_WITH_TIMEOUT(drops.size(), 1, 5000);
    QCOMPARE(drops.front().first, QStringList({ pdf }));
    QCOMPARE(drops.front().second, pdf::PDFInteger(0));
}

void TestSidebarThumbnails::dragMoveScrollsAtTheEdges()
{
    ThumbnailsSidebar sidebar(20, QSize(200, 400));
    QVERIFY(sidebar.ok);
    QScrollBar* scrollBar = sidebar.list->verticalScrollBar();
    // More than three steps of range, entered at the middle, leave over one step of room on both
    // sides. The moves below need exactly one step each way from the start, so the ends of the
    // scroll bar cannot cut them short.
    QTRY_VERIFY(scrollBar->maximum() > 3 * scrollBar->singleStep());
    scrollBar->setValue(scrollBar->maximum() / 2);
    const int start = scrollBar->value();

    std::unique_ptr<QMimeData> mimeData(sidebar.model->mimeData({ sidebar.index(0) }));
    QWidget* viewport = sidebar.list->viewport();
    // Builds a new event for each move, so the accepted state returned belongs to that move and
    // not to an earlier one.
    auto moveTo = [&](QPoint point) {
        QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, mimeData.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        return move.isAccepted();
    };

    QDragEnterEvent enter(viewport->rect().center(), Qt::CopyAction | Qt::MoveAction, mimeData.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    const int middleValue = scrollBar->value();
    // Entering in the middle of the list must not scroll; only the edges do.
    QCOMPARE(middleValue, start);

    // One step per move near the top or the bottom edge.
    QVERIFY(moveTo(QPoint(viewport->width() / 2, 2)));
    QCOMPARE(scrollBar->value(), start - scrollBar->singleStep());
    QVERIFY(moveTo(QPoint(viewport->width() / 2, viewport->height() - 2)));
    QVERIFY(moveTo(QPoint(viewport->width() / 2, viewport->height() - 2)));
    // One step up and two steps down from the start end one step below it: start - step + 2 * step
    // = start + step.
    QCOMPARE(scrollBar->value(), start + scrollBar->singleStep());

    // Leaving hides the indicator.
    QVERIFY(sidebar.indicator()->isVisible());
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport, &leave);
    QVERIFY(sidebar.indicator()->isHidden());
}

void TestSidebarThumbnails::foreignAndRefusedDrags()
{
    ThumbnailsSidebar sidebar(3, QSize(300, 2000));
    QVERIFY(sidebar.ok);
    QTRY_VERIFY(sidebar.list->visualRect(sidebar.index(0)).isValid());

    int dropCount = 0;
    connect(sidebar.sidebar.get(), &PDFSidebarWidget::thumbnailPagesDropped, this, [&]() { ++dropCount; });
    connect(sidebar.sidebar.get(), &PDFSidebarWidget::thumbnailFilesDropped, this, [&]() { ++dropCount; });

    // Thumbnails of another document (another object, even of the same file).
    ThumbnailsSidebar other(3, QSize(300, 2000));
    QVERIFY(other.ok);
    std::unique_ptr<QMimeData> foreign(other.model->mimeData({ other.index(0) }));

    QTemporaryDir folder;
    QMimeData textFile;
    textFile.setUrls({ QUrl::fromLocalFile(writeTemporaryFile(folder.path(), "notes.txt", "text")) });

    const QRect target = sidebar.list->visualRect(sidebar.index(1));
    QWidget* viewport = sidebar.list->viewport();
    for (QMimeData* mimeData : { foreign.get(), &textFile })
    {
        QDragEnterEvent enter(target.center(), Qt::CopyAction | Qt::MoveAction, mimeData, Qt::LeftButton, Qt::NoModifier);
        // Accepted beforehand, so that the check below proves the list refused the event itself
        // and did not merely leave it as it was.
        enter.accept();
        QApplication::sendEvent(viewport, &enter);
        QVERIFY(!enter.isAccepted());
        QVERIFY(sidebar.indicator()->isHidden());

        // The drop is sent although the enter event was refused. Qt would not normally do that, so
        // this shows that the drop handler checks the data on its own.
        QDropEvent drop(QPointF(target.center()), Qt::CopyAction | Qt::MoveAction, mimeData, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        QVERIFY(!drop.isAccepted());
    }

    // A signal that must not come cannot be waited for. The event loop runs for a moment so that a
    // delayed one would be counted.
    QTest::qWait(50);
    QCOMPARE(dropCount, 0);
}

void TestSidebarThumbnails::restrictedDocumentRefusesDrops()
{
    if (!tarntest::hasProgram("qpdf"))
    {
        QSKIP("qpdf is not installed");
    }

    QTemporaryDir folder;
    const QString plain = QDir(folder.path()).filePath("plain.pdf");
    const QString restricted = QDir(folder.path()).filePath("restricted.pdf");
    FixtureContent content;
    content.pageCount = 3;
    QVERIFY(tarntest::writeFile(plain, sidebarfixture::buildFixture(content)));
    // After --encrypt, qpdf expects the user password, the owner password and the key length in
    // this order, then the restrictions up to the closing --. With --assemble=n pages may not be
    // inserted, deleted or rotated.
    const tarntest::ProcessResult result = tarntest::runProcess("qpdf", { "--encrypt", "u", "o", "256", "--assemble=n", "--", plain, restricted });
    QVERIFY2(result.exitCode == 0, result.standardError.constData());

    Sidebar sidebar(true, QSize(300, 2000));
    sidebar.sidebar->show();
    QVERIFY(QTest::qWaitForWindowExposed(sidebar.sidebar.get()));
    // Opened with the user password, because the owner password would lift the restriction.
    pdf::PDFDocumentPointer document = sidebarfixture::readDocument(tarntest::readFile(restricted), "u");
    QVERIFY(document);
    // Confirms the starting point: without the missing right, the refusals below would prove
    // nothing.
    QVERIFY(!pdf::PDFTarnPermissions::canAssemblePages(document.data()));
    sidebar.setDocument(document);
    // This test does not use ThumbnailsSidebar, so it has to choose the page itself before the
    // list can lay out its thumbnails.
    sidebar.sidebar->selectPage(PDFSidebarWidget::Thumbnails);
    QListView* list = sidebar.thumbnailsList();
    pdf::PDFThumbnailsItemModel* model = PDFSidebarWidgetTestAccess::thumbnailsModel(sidebar.sidebar.get());
    QTRY_VERIFY(list->visualRect(model->index(0, 0)).isValid());

    int dropCount = 0;
    connect(sidebar.sidebar.get(), &PDFSidebarWidget::thumbnailPagesDropped, this, [&]() { ++dropCount; });
    connect(sidebar.sidebar.get(), &PDFSidebarWidget::thumbnailFilesDropped, this, [&]() { ++dropCount; });

    std::unique_ptr<QMimeData> pages(model->mimeData({ model->index(0, 0) }));
    // The dragged pages are recognised as belonging to this document. The refusal below is thus
    // caused by the permission and not by foreign data, as in foreignAndRefusedDrags().
    QVERIFY(!pdf::PDFThumbnailsItemModel::getDraggedPages(pages.get(), document.data()).empty());
    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile(plain) });

    const QPoint point = list->visualRect(model->index(1, 0)).center();
    for (QMimeData* mimeData : { pages.get(), &files })
    {
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, mimeData, Qt::LeftButton, Qt::NoModifier);
        enter.accept();
        QApplication::sendEvent(list->viewport(), &enter);
        QVERIFY(!enter.isAccepted());
        QVERIFY(sidebar.child<QWidget>("thumbnailsDropIndicator")->isHidden());

        QDropEvent drop(QPointF(point), Qt::CopyAction | Qt::MoveAction, mimeData, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &drop);
        QVERIFY(!drop.isAccepted());
    }

    QTest::qWait(50);
    QCOMPARE(dropCount, 0);
}

void TestSidebarThumbnails::shortcutsOnlyWithFocus()
{
    ThumbnailsSidebar sidebar(4);
    QVERIFY(sidebar.ok);
    sidebar.sidebar->activateWindow();
    // Keyboard focus and shortcuts need an active window; an exposed one is not enough.
    QVERIFY(QTest::qWaitForWindowActive(sidebar.sidebar.get()));

    QMap<QString, int> triggered;
    QList<QAction*> actions;
    for (const char* name : { "actionDeletePages", "actionCopyPages", "actionCutPages", "actionPastePages", "actionDuplicatePages", "actionRotatePages" })
    {
        // The actions get a name and a text but no shortcut. The keys that work further down must
        // therefore come from setThumbnailActions().
        QAction* action = new QAction(QString::fromLatin1(name), sidebar.sidebar.get());
        action->setObjectName(QString::fromLatin1(name));
        // name is captured by value. It points to a string literal, which outlives the loop, while
        // the counter map is shared by reference.
        connect(action, &QAction::triggered, this, [&triggered, name]() { ++triggered[QString::fromLatin1(name)]; });
        actions << action;
    }
    QAction* separator = new QAction(sidebar.sidebar.get());
    separator->setSeparator(true);
    actions.insert(2, separator);
    // A null entry must be left out. Six commands, the separator and the null make eight entries,
    // and the list is expected to hold seven actions.
    actions << nullptr;
    sidebar.sidebar->setThumbnailActions(actions);

    QCOMPARE(sidebar.list->contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(sidebar.list->actions().size(), 7);
    QVERIFY(sidebar.list->actions().at(2)->isSeparator());

    struct Key
    {
        QKeySequence sequence;
        QString action;
    };
    const QList<Key> keys = {
        { QKeySequence(QKeySequence::Delete), "actionDeletePages" },
        { QKeySequence(QKeySequence::Copy), "actionCopyPages" },
        { QKeySequence(QKeySequence::Cut), "actionCutPages" },
        { QKeySequence(QKeySequence::Paste), "actionPastePages" },
        { QKeySequence("Ctrl+D"), "actionDuplicatePages" },
    };

    // Without the focus the list's shortcuts do nothing.
    QLineEdit* search = sidebar.child<QLineEdit>("outlineSearchLineEdit");
    sidebar.sidebar->selectPage(PDFSidebarWidget::Outline);
    search->setFocus();
    QTRY_VERIFY(search->hasFocus());
    // The same keys go to a text field on another page first. Shortcuts that applied to the whole
    // window would fire here and fill the map.
    for (const Key& key : keys)
    {
        QTest::keySequence(search, key.sequence);
    }
    QVERIFY2(triggered.isEmpty(), qPrintable(triggered.keys().join(',')));

    sidebar.sidebar->selectPage(PDFSidebarWidget::Thumbnails);
    sidebar.list->setFocus();
    QTRY_VERIFY(sidebar.list->hasFocus());
    for (const Key& key : keys)
    {
        QTest::keySequence(sidebar.list, key.sequence);
        // Exactly one run per key: 0 would mean the shortcut is not active, 2 that it is connected
        // twice.
        QCOMPARE(triggered.value(key.action), 1);
    }
    // value() does not insert a missing key, so the count of five on the next line still holds
    // after this lookup.
    QCOMPARE(triggered.value("actionRotatePages"), 0);
    QCOMPARE(triggered.size(), 5);
}

void TestSidebarThumbnails::screenshotThumbnails()
{
    ThumbnailsSidebar sidebar(6, QSize(404, 600));
    QVERIFY(sidebar.ok);
    PDFViewerSettings::Settings settings = sidebar.settings->getSettings();
    settings.sidebarButtonIconSize = 2;
    sidebar.settings->setSettings(settings);
    sidebar.selectRows({ 1, 2 });

    // Wait until the visible thumbnails are drawn.
    QTRY_VERIFY_WITH_TIMEOUT(!sidebar.index(0).data(Qt::DecorationRole).isNull(), 20000);
    QTest::qWait(300);
    // The picture is not compared with a reference: the test passes when the side bar can be
    // grabbed and the image can be written.
    const QImage image = sidebar.sidebar->grab().toImage();
    QVERIFY(!image.isNull());
    QVERIFY(image.save("/tmp/sidebar-thumbnails.png"));
}

QTEST_MAIN(TestSidebarThumbnails)
#include "test_sidebar_thumbnails.moc"
