// SPDX-License-Identifier: AGPL-3.0-or-later
// The page thumbnails model of the side bar: rows, sizes, background drawing,
// the cache limit, drag data and document changes.
#include "widgetfixtures.h"

#include "pdfdocumentbuilder.h"
#include "pdfoptionalcontent.h"
#include "pdfrenderer.h"
#include "pdfthumbnailsitemmodel.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QPixmap>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>

#include <memory>

using namespace pdf;
using namespace widgetfixtures;

namespace
{

// A page filled with one colour (r g b between 0 and 1).
QByteArray colourPage(const QByteArray& rgb, const QByteArray& mediaBox = "0 0 595 842")
{
    // The box is given as two corners, while re takes a corner with width and height. Using the
    // second corner as the size still covers the page when the first corner is not negative: "100
    // 100 400 400" is painted up to 500, and the part outside the box does not show.
    const QList<QByteArray> box = mediaBox.split(' ');
    return rgb + " rg " + box[0] + " " + box[1] + " " + box[2] + " " + box[3] + " re f\n";
}

// Each component is 0 or 1, because expectedColour reads them as whole numbers. No entry is black
// or white: white is what a placeholder shows, and black is what an invalid colour reads as.
const QList<QByteArray>& colours()
{
    static const QList<QByteArray> list = { "1 0 0", "0 1 0", "0 0 1", "1 1 0", "0 1 1", "1 0 1" };
    return list;
}

// Index 3, "1 1 0", gives 255, 255, 0. The index must lie within the list, so callers with more
// pages take the row modulo its size first.
QColor expectedColour(int colourIndex)
{
    const QList<QByteArray> parts = colours()[colourIndex].split(' ');
    return QColor(parts[0].toInt() * 255, parts[1].toInt() * 255, parts[2].toInt() * 255);
}

// Page i gets colour i modulo 6, so neighbouring pages differ and a thumbnail in the wrong row
// next to its own is noticed. Page 195 has colour 3.
QByteArray colourDocument(int pageCount)
{
    QList<FixturePage> pages;
    for (int i = 0; i < pageCount; ++i)
    {
        pages << FixturePage{ colourPage(colours()[i % colours().size()]) };
    }
    return buildDocument(pages);
}

// Allows a difference below 40 in each channel for rendering and scaling. Two colours of the list
// differ by 255 in at least one channel, and so does each of them from white, so the margin cannot
// mix them up.
bool isColour(QColor actual, QColor expected)
{
    return qAbs(actual.red() - expected.red()) < 40 && qAbs(actual.green() - expected.green()) < 40 && qAbs(actual.blue() - expected.blue()) < 40;
}

// Goes through the model's data function as a list view would, so this is also a request for the
// thumbnail and not just a look at it.
QPixmap decoration(const PDFThumbnailsItemModel& model, int row)
{
    return model.data(model.index(row, 0), Qt::DecorationRole).value<QPixmap>();
}

QColor centreColour(const QPixmap& pixmap)
{
    if (pixmap.isNull())
    {
        // An invalid colour reads as 0, 0, 0, which matches no colour of the list.
        return QColor();
    }
    // The image is measured in its own pixels, so the centre is right for scaled screens as well.
    const QImage image = pixmap.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// The row shows a drawn thumbnail of the given colour (asking for it queues
// it when it is not drawn yet).
bool showsColour(const PDFThumbnailsItemModel& model, int row, QColor colour)
{
    return isColour(centreColour(decoration(model, row)), colour);
}

// A model with its proxy and a loaded document, at a thumbnail size of 100, so that the expected
// sizes in the tests are easy to work out. The size is set before the document arrives.
struct Fixture
{
    explicit Fixture(const QByteArray& bytes, PDFModifiedDocument::ModificationFlags flags = PDFModifiedDocument::Reset)
        : model(&proxy, nullptr)
    {
        document = readDocument(bytes);
        model.setThumbnailsSize(100);
        model.setDocument(PDFModifiedDocument(document, nullptr, flags));
    }

    // The proxy must stay above the model: the model is constructed with a pointer to it, and
    // members are built in this order and destroyed in reverse.
    PDFDrawWidgetProxy proxy;
    PDFThumbnailsItemModel model;
    PDFDocumentPointer document;
};

// A copy of the document with the given pages, in this order (a page operation).
PDFDocumentPointer withPages(const PDFDocument& document, const std::vector<int>& pageIndices)
{
    // The builder works on a copy and the given document stays as it is. The pages keep their
    // object references, which is what lets a model recognise them at their new rows.
    PDFDocumentBuilder builder(&document);
    const std::vector<PDFObjectReference> references = builder.getPages();
    std::vector<PDFObjectReference> pages;
    // The indices count from 0 in the given document and must exist there. For five pages { 0, 2,
    // 3, 4 } drops the second one.
    for (int pageIndex : pageIndices)
    {
        pages.push_back(references[size_t(pageIndex)]);
    }
    builder.setPages(pages);
    return PDFDocumentPointer(new PDFDocument(builder.build()));
}

// A copy whose page gets a new content stream in place of its old one; the
// page object itself keeps its reference.
PDFDocumentPointer withPageContents(const PDFDocument& document, int pageIndex, const QByteArray& content)
{
    PDFDocumentBuilder builder(&document);
    // The page's contents must be a reference to a single stream object, as in the documents built
    // here; that object is then overwritten under its old number.
    const PDFPage* page = document.getCatalog()->getPage(size_t(pageIndex));
    builder.setObject(page->getContents().getReference(), PDFDocumentBuilder::createStream(PDFDictionary(), content, false));
    return PDFDocumentPointer(new PDFDocument(builder.build()));
}

}   // namespace

// Tests the model mainly through its public item interface. Asking a row for its decoration
// returns a placeholder at first and queues the drawing; the finished thumbnail arrives with
// dataChanged while the event loop runs, so checks on drawn colours retry with a time limit.
// Checks made straight after setDocument, without retrying, are about what happens at once: which
// cached thumbnails are kept, moved or thrown away. Pages filled with one colour make the centre
// pixel enough to tell whose thumbnail a row shows.
class ThumbnailsModelTest : public QObject
{
    Q_OBJECT

private slots:
    void rowsAndPageNumbers();
    void emptyModel();
    void sizeHintFollowsPageAspect_data();
    void sizeHintFollowsPageAspect();
    void thumbnailsShowPageContent();
    void thumbnailsAreNotInverted();
    void thumbnailsSizeChangeDrawsAgain();
    void cacheLimitRespected();
    void lowerCacheLimitTrimsAtOnce();
    void draggedPages_data();
    void draggedPages();
    void mimeDataOfRows();
    void newDocumentResetsRows();
    void pageDeletionLeavesNoStaleThumbnail();
    void changedPageObjectIsDrawnAgain();
    void contentsChangeDrawsAgain();
    void layerSwitchDrawsAgain();
    void viewShowsThumbnails();
};

// Checks the flat list of a three page document: the text counts from 1, the page index from 0,
// and a row has neither children nor a parent.
void ThumbnailsModelTest::rowsAndPageNumbers()
{
    Fixture fixture(textDocument(3));
    const PDFThumbnailsItemModel& model = fixture.model;
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 1);
    QVERIFY(!model.isEmpty());
    QCOMPARE(model.getDocument(), fixture.document.data());
    for (int row = 0; row < 3; ++row)
    {
        const QModelIndex index = model.index(row, 0);
        QCOMPARE(model.data(index, Qt::DisplayRole).toString(), QString::number(row + 1));
        QCOMPARE(model.getPageIndex(index), PDFInteger(row));
        QVERIFY(model.flags(index).testFlag(Qt::ItemIsDragEnabled));
        QVERIFY(model.flags(index).testFlag(Qt::ItemIsSelectable));
        QCOMPARE(model.rowCount(index), 0);
        QVERIFY(!model.parent(index).isValid());
    }
    // A row or column outside the list must give an invalid index, which getPageIndex answers with
    // -1 and data with an empty value.
    QVERIFY(!model.index(3, 0).isValid());
    QVERIFY(!model.index(0, 1).isValid());
    QVERIFY(!model.index(-1, 0).isValid());
    QCOMPARE(model.getPageIndex(QModelIndex()), PDFInteger(-1));
    QVERIFY(!model.data(QModelIndex(), Qt::DisplayRole).isValid());
}

// Takes the model through its empty states: no document yet, a document without pages, and the
// document taken away again.
void ThumbnailsModelTest::emptyModel()
{
    PDFDrawWidgetProxy proxy;
    PDFThumbnailsItemModel model(&proxy, nullptr);
    QVERIFY(model.isEmpty());
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.getDocument(), nullptr);

    // A document without pages is empty too; no document again empties the model.
    PDFDocumentBuilder builder;
    PDFDocumentPointer noPages(new PDFDocument(builder.build()));
    model.setDocument(PDFModifiedDocument(noPages, nullptr, PDFModifiedDocument::Reset));
    QVERIFY(model.isEmpty());
    QCOMPARE(model.rowCount(), 0);

    PDFDocumentPointer document = readDocument(textDocument(2));
    model.setDocument(PDFModifiedDocument(document, nullptr, PDFModifiedDocument::Reset));
    QVERIFY(!model.isEmpty());
    // The spy starts after the last document was set, so the single reset counted below belongs to
    // the removal.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setDocument(PDFModifiedDocument());
    QVERIFY(model.isEmpty());
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(resets.count(), 1);
}

// Each row names the page box, its /Rotate and the thumbnail expected for a size of 100.
void ThumbnailsModelTest::sizeHintFollowsPageAspect_data()
{
    QTest::addColumn<QByteArray>("mediaBox");
    QTest::addColumn<int>("rotate");
    QTest::addColumn<QSize>("thumbnail");

    // Longest edge 100; the other edge follows the page as it prints.
    QTest::newRow("portrait A4") << QByteArray("0 0 595 842") << 0 << QSize(71, 100);
    // The short edge is 595 * 100 / 842 = 70.67, rounded to 71.
    QTest::newRow("landscape A4") << QByteArray("0 0 842 595") << 0 << QSize(100, 71);
    // A quarter turn swaps the edges, so a portrait page gets a landscape thumbnail.
    QTest::newRow("portrait turned by /Rotate 90") << QByteArray("0 0 595 842") << 90 << QSize(100, 71);
    QTest::newRow("landscape turned by /Rotate 270") << QByteArray("0 0 842 595") << 270 << QSize(71, 100);
    // The size is the difference of the corners, 400 - 100 = 300 on both edges, and not the upper
    // corner itself.
    QTest::newRow("square, box not at the origin") << QByteArray("100 100 400 400") << 0 << QSize(100, 100);
    // A thin page keeps its shape: 50 * 100 / 1000 = 5.
    QTest::newRow("strip") << QByteArray("0 0 1000 50") << 0 << QSize(100, 5);
}

// Checks the size hint alone, then with extra room, then at twice the size, and compares the
// pixmaps with the last result.
void ThumbnailsModelTest::sizeHintFollowsPageAspect()
{
    QFETCH(QByteArray, mediaBox);
    QFETCH(int, rotate);
    QFETCH(QSize, thumbnail);

    Fixture fixture(buildDocument({ FixturePage(colourPage("1 0 0", mediaBox), mediaBox, rotate) }));
    PDFThumbnailsItemModel& model = fixture.model;
    const QModelIndex index = model.index(0, 0);
    QCOMPARE(model.data(index, Qt::SizeHintRole).toSize(), thumbnail);

    model.setExtraItemWidthHint(6);
    model.setExtraItemHeightHint(20);
    // The extra room is added to the hint as it is; a view can use it for the margin and the page
    // number.
    QCOMPARE(model.data(index, Qt::SizeHintRole).toSize(), thumbnail + QSize(6, 20));

    // A larger size scales both edges; the extra room stays.
    model.setThumbnailsSize(200);
    QCOMPARE(model.getThumbnailsSize(), 200);
    // The extra room is taken off again to leave the bare thumbnail, which shows that it was not
    // doubled along with the size.
    const QSize larger = model.data(index, Qt::SizeHintRole).toSize() - QSize(6, 20);
    QCOMPARE(qMax(larger.width(), larger.height()), 200);
    // Both sizes are rounded on their own, so they may be one pixel apart: A4 at 200 gives 141.33,
    // so 141, while twice 71 is 142.
    QVERIFY(qAbs(qMin(larger.width(), larger.height()) - 2 * qMin(thumbnail.width(), thumbnail.height())) <= 1);

    // The placeholder and the drawn thumbnail have the thumbnail's shape too.
    const QPixmap placeholder = decoration(model, 0);
    // A pixmap counts device pixels and the size hint does not, so the pixmap's size is divided by
    // its ratio first.
    QCOMPARE((QSizeF(placeholder.size()) / placeholder.devicePixelRatio()).toSize(), larger);
    QTRY_VERIFY_WITH_TIMEOUT(showsColour(model, 0, Qt::red), 20000);
    const QPixmap drawn = decoration(model, 0);
    QCOMPARE((QSizeF(drawn.size()) / drawn.devicePixelRatio()).toSize(), larger);
}

void ThumbnailsModelTest::thumbnailsShowPageContent()
{
    Fixture fixture(colourDocument(3));
    PDFThumbnailsItemModel& model = fixture.model;
    // Connected before the first request, because that request already starts the drawing.
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    // Not drawn yet: a white placeholder page.
    const QPixmap placeholder = decoration(model, 0);
    QVERIFY(!placeholder.isNull());
    QCOMPARE(centreColour(placeholder), QColor(Qt::white));

    // The macro runs the event loop between its attempts, which lets finished thumbnails in. Each
    // attempt asks for the row again.
    QTRY_VERIFY_WITH_TIMEOUT(showsColour(model, 0, expectedColour(0)), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(showsColour(model, 1, expectedColour(1)), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(showsColour(model, 2, expectedColour(2)), 20000);

    // Each arrival was announced for its own row.
    QSet<int> changedRows;
    // The arguments of dataChanged are the first index, the last index and the changed roles. Both
    // indexes must be equal, so a view repaints just the row that arrived.
    for (const QList<QVariant>& arguments : changes)
    {
        const QModelIndex topLeft = arguments[0].toModelIndex();
        const QModelIndex bottomRight = arguments[1].toModelIndex();
        QCOMPARE(topLeft, bottomRight);
        QVERIFY(arguments[2].value<QList<int>>().contains(Qt::DecorationRole));
        changedRows.insert(topLeft.row());
    }
    // A set is used because the order of arrival is open and a row may be announced more than
    // once.
    QCOMPARE(changedRows, QSet<int>({ 0, 1, 2 }));
    QVERIFY(model.getCacheSize() > 0);
}

void ThumbnailsModelTest::thumbnailsAreNotInverted()
{
    // The view inverts colours for the dark theme; thumbnails show the pages as they print.
    Fixture fixture(colourDocument(1));
    fixture.proxy.setFeatures(fixture.proxy.getFeatures() | PDFRenderer::InvertColors);
    // The document is set again so that the thumbnail is drawn with the inversion already on.
    // Inverted red would be cyan and fail the check.
    fixture.model.setDocument(PDFModifiedDocument(fixture.document, nullptr, PDFModifiedDocument::Reset));
    QTRY_VERIFY_WITH_TIMEOUT(showsColour(fixture.model, 0, Qt::red), 20000);

    // Switching the view's colours while thumbnails exist leaves them as they are, too.
    fixture.proxy.setFeatures(fixture.proxy.getFeatures() & ~PDFRenderer::Features(PDFRenderer::InvertColors));
    // In grayscale red would have three equal channels and fail as well.
    fixture.proxy.setFeatures(fixture.proxy.getFeatures() | PDFRenderer::Grayscale);
    // The red thumbnail is already there and would pass at once, so a redrawing set off by the
    // switch first gets time to arrive.
    QTest::qWait(200);
    QTRY_VERIFY_WITH_TIMEOUT(showsColour(fixture.model, 0, Qt::red), 20000);
}

void ThumbnailsModelTest::thumbnailsSizeChangeDrawsAgain()
{
    Fixture fixture(colourDocument(1));
    PDFThumbnailsItemModel& model = fixture.model;
    QTRY_VERIFY_WITH_TIMEOUT(showsColour(model, 0, Qt::red), 20000);
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
    model.setThumbnailsSize(50);
    // The new size is announced at once, as one layout change, before anything is drawn again.
    QCOMPARE(layouts.count(), 1);
    // Colour alone is not enough, since a thumbnail of the old size is red too. The new one must
    // measure 35 x 50, from 595 * 50 / 842 = 35.3.
    QTRY_VERIFY_WITH_TIMEOUT(showsColour(model, 0, Qt::red) && decoration(model, 0).deviceIndependentSize().toSize() == QSize(35, 50), 20000);
}

// Asks for far more thumbnails than the cache can hold and checks two things: its size stays
// within the limit throughout, and the rows asked for last are the ones kept.
void ThumbnailsModelTest::cacheLimitRespected()
{
    Fixture fixture(colourDocument(200));
    PDFThumbnailsItemModel& model = fixture.model;
    const int limitKB = 300;   // room for a handful of thumbnails of 100 pixels
    // At ratio 1 and four bytes per pixel a thumbnail of 71 x 100 takes 28,400 bytes, so about ten
    // fit into 300 * 1024 = 307,200, against 200 pages.
    model.setCacheLimit(limitKB);
    QCOMPARE(model.getCacheLimit(), limitKB);

    // The cache size is watched at every arrival and in between.
    qint64 largest = 0;
    auto watch = [&]() { largest = qMax(largest, model.getCacheSize()); };
    connect(&model, &QAbstractItemModel::dataChanged, this, watch);
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, watch);
    // The timer samples every 2 milliseconds while the event loop runs, to see sizes between two
    // arrivals as well.
    timer.start(2);

    // The pixmaps are thrown away; the loop just queues all 200 rows in order, so the last five
    // are the latest requests.
    for (int row = 0; row < model.rowCount(); ++row)
    {
        decoration(model, row);
    }
    // The rows asked for last are the most recently used: they are drawn and kept.
    for (int row = 195; row < 200; ++row)
    {
        QTRY_VERIFY_WITH_TIMEOUT(model.getCacheSize() > 0 && showsColour(model, row, expectedColour(row % colours().size())), 30000);
    }
    // Whatever is still drawn in the background never pushes the cache over its limit.
    QTest::qWait(500);
    watch();
    // Without this, a cache that had stayed empty would pass the limit check.
    QVERIFY(largest > 0);
    QVERIFY2(largest <= qint64(limitKB) * 1024, qPrintable(QString::number(largest)));
    // They are served from the cache: asking again draws nothing anew.
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    for (int row = 195; row < 200; ++row)
    {
        QVERIFY(showsColour(model, row, expectedColour(row % colours().size())));
    }
    QTest::qWait(100);
    // Other rows may still arrive late from the first loop, so the check covers just the last
    // five.
    for (const QList<QVariant>& arguments : changes)
    {
        QVERIFY(arguments[0].toModelIndex().row() < 195);
    }
}

// Fills the cache with six thumbnails, halves the limit, and looks at the size without running the
// event loop in between.
void ThumbnailsModelTest::lowerCacheLimitTrimsAtOnce()
{
    Fixture fixture(colourDocument(6));
    PDFThumbnailsItemModel& model = fixture.model;
    // Drawing the rows one after another leaves row 5 as the one used last, which the check after
    // the trim relies on.
    for (int row = 0; row < 6; ++row)
    {
        QTRY_VERIFY_WITH_TIMEOUT(showsColour(model, row, expectedColour(row)), 20000);
    }
    const qint64 full = model.getCacheSize();
    QVERIFY(full > 0);
    // The limit is in units of 1024 bytes and both divisions round down: 170,400 bytes give 166,
    // then 83. The next check repeats this calculation, so it compares with 84,992 bytes and not
    // with exactly half.
    model.setCacheLimit(int(full / 1024 / 2));
    QVERIFY(model.getCacheSize() <= qint64(full / 1024 / 2) * 1024);
    // Trimming must drop some thumbnails, not empty the cache.
    QVERIFY(model.getCacheSize() > 0);
    // The row used last survives the trim.
    QVERIFY(showsColour(model, 5, expectedColour(5)));
    // With a limit of zero nothing may stay in the cache.
    model.setCacheLimit(0);
    QCOMPARE(model.getCacheSize(), qint64(0));
}

// The column source picks a branch in draggedPages. Just the model's own drag on its own document
// yields pages; every other row must come back empty.
void ThumbnailsModelTest::draggedPages_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<std::vector<PDFInteger>>("expected");

    // Rows 2 and 0 are dragged in that order, and their indices come back sorted.
    QTest::newRow("own drag") << "own" << std::vector<PDFInteger>{ 0, 2 };
    QTest::newRow("other document of the same file") << "other document" << std::vector<PDFInteger>{};
    QTest::newRow("document replaced at the same address") << "replaced" << std::vector<PDFInteger>{};
    QTest::newRow("truncated data") << "truncated" << std::vector<PDFInteger>{};
    QTest::newRow("trailing bytes") << "trailing" << std::vector<PDFInteger>{};
    QTest::newRow("garbage of the right type") << "garbage" << std::vector<PDFInteger>{};
    QTest::newRow("empty data") << "empty" << std::vector<PDFInteger>{};
    QTest::newRow("foreign mime type") << "foreign" << std::vector<PDFInteger>{};
    QTest::newRow("no mime data") << "null" << std::vector<PDFInteger>{};
    QTest::newRow("no document") << "no document" << std::vector<PDFInteger>{};
}

// Takes real drag data from one model, then varies either the data or the document asked about,
// and hands both to getDraggedPages.
void ThumbnailsModelTest::draggedPages()
{
    QFETCH(QString, source);
    QFETCH(std::vector<PDFInteger>, expected);

    const QByteArray bytes = textDocument(5);
    Fixture first(bytes);
    // Read from the same bytes, so the two documents have equal contents and the drag has to be
    // told apart by which document it came from.
    Fixture second(bytes);   // another tab with the same file
    const PDFThumbnailsItemModel& model = first.model;
    std::unique_ptr<QMimeData> own(model.mimeData({ model.index(2, 0), model.index(0, 0) }));
    QVERIFY(own);
    QVERIFY(own->hasFormat(PDFThumbnailsItemModel::getMimeType()));
    const QByteArray payload = own->data(PDFThumbnailsItemModel::getMimeType());

    QMimeData other;
    // The default is an empty data object; the branches fill it, or point to the real drag or to
    // nothing.
    const QMimeData* mimeData = &other;
    const PDFDocument* document = first.document.data();
    if (source == "own")
    {
        mimeData = own.get();
    }
    else if (source == "other document")
    {
        document = second.document.data();
        mimeData = own.get();
    }
    else if (source == "replaced")
    {
        // The drag's pages do not exist in the document now at that address.
        std::unique_ptr<QMimeData> lastPage(model.mimeData({ model.index(4, 0) }));
        // The data is taken while the document still has five pages. The assignment after it puts
        // a three page document into the same object, so the address still fits but the page index
        // 4 does not exist any more.
        other.setData(PDFThumbnailsItemModel::getMimeType(), lastPage->data(PDFThumbnailsItemModel::getMimeType()));
        *first.document = *readDocument(textDocument(3));
    }
    else if (source == "truncated")
    {
        // Three bytes are cut off the end, so the data keeps its beginning but is no longer
        // complete.
        other.setData(PDFThumbnailsItemModel::getMimeType(), payload.left(payload.size() - 3));
    }
    else if (source == "trailing")
    {
        // The part in front is complete and valid, yet the data must be refused because something
        // follows it.
        other.setData(PDFThumbnailsItemModel::getMimeType(), payload + "xyz");
    }
    else if (source == "garbage")
    {
        other.setData(PDFThumbnailsItemModel::getMimeType(), QByteArray(64, '\xff'));
    }
    else if (source == "empty")
    {
        other.setData(PDFThumbnailsItemModel::getMimeType(), QByteArray());
    }
    else if (source == "foreign")
    {
        // The payload itself is valid but carried under another type, so the type has to be
        // checked as well. The readable text must not be taken for page numbers either.
        other.setData("text/plain", payload);
        other.setText("1 3");
    }
    else if (source == "null")
    {
        mimeData = nullptr;
    }
    else if (source == "no document")
    {
        mimeData = own.get();
        document = nullptr;
    }
    QCOMPARE(PDFThumbnailsItemModel::getDraggedPages(mimeData, document), expected);
}

void ThumbnailsModelTest::mimeDataOfRows()
{
    Fixture fixture(textDocument(4));
    const PDFThumbnailsItemModel& model = fixture.model;
    // The model offers its own type and nothing else, so other programs get no text or file from
    // such a drag.
    QCOMPARE(model.mimeTypes(), QStringList{ PDFThumbnailsItemModel::getMimeType() });
    QVERIFY(model.supportedDragActions().testFlag(Qt::MoveAction));
    QVERIFY(model.supportedDragActions().testFlag(Qt::CopyAction));

    // Selection order and duplicates do not matter: the pages come sorted, once each.
    std::unique_ptr<QMimeData> mimeData(model.mimeData({ model.index(3, 0), model.index(1, 0), model.index(3, 0) }));
    QVERIFY(mimeData);
    QCOMPARE(PDFThumbnailsItemModel::getDraggedPages(mimeData.get(), fixture.document.data()), (std::vector<PDFInteger>{ 1, 3 }));

    std::unique_ptr<QMimeData> nothing(model.mimeData({}));
    // For an empty selection both answers are accepted: no data object, or one without pages.
    QVERIFY(!nothing || PDFThumbnailsItemModel::getDraggedPages(nothing.get(), fixture.document.data()).empty());
}

void ThumbnailsModelTest::newDocumentResetsRows()
{
    Fixture fixture(colourDocument(5));
    PDFThumbnailsItemModel& model = fixture.model;
    QTRY_VERIFY_WITH_TIMEOUT(showsColour(model, 4, expectedColour(4)), 20000);

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Another document with pages in other colours, at the same page objects.
    QList<FixturePage> pages;
    // Rows 0, 1 and 2 now have the colours 5, 4 and 3. The object numbers are the same as before,
    // so thumbnails looked up by page reference alone would show the old colours.
    for (int i = 0; i < 3; ++i)
    {
        pages << FixturePage{ colourPage(colours()[5 - i]) };
    }
    PDFDocumentPointer next = readDocument(buildDocument(pages));
    model.setDocument(PDFModifiedDocument(next, nullptr, PDFModifiedDocument::Reset));
    QCOMPARE(resets.count(), 1);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.getDocument(), next.data());
    // The old thumbnails are gone as soon as setDocument returns, not when new ones arrive.
    QVERIFY(model.getCacheSize() == 0);
    for (int row = 0; row < 3; ++row)
    {
        // This has to run before the event loop turns again; what shows now is either a
        // placeholder or an old thumbnail.
        QVERIFY(!showsColour(model, row, expectedColour(row)));
    }
    for (int row = 0; row < 3; ++row)
    {
        QTRY_VERIFY_WITH_TIMEOUT(showsColour(model, row, expectedColour(5 - row)), 20000);
    }
}

// Draws five pages, deletes one, then reverses the rest. After each step the rows are checked
// twice: at once, where a placeholder is still allowed, and later, when each row must show its own
// page.
void ThumbnailsModelTest::pageDeletionLeavesNoStaleThumbnail()
{
    Fixture fixture(colourDocument(5));
    PDFThumbnailsItemModel& model = fixture.model;
    for (int row = 0; row < 5; ++row)
    {
        QTRY_VERIFY_WITH_TIMEOUT(showsColour(model, row, expectedColour(row)), 20000);
    }

    // Delete the second page, as the page commands do (flags 0xC1).
    PDFDocumentPointer next = withPages(*fixture.document, { 0, 2, 3, 4 });
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setDocument(PDFModifiedDocument(next, nullptr, 0xC1u));
    QCOMPARE(resets.count(), 1);
    QCOMPARE(model.rowCount(), 4);
    // Maps each new row to the page's old index, which is also its colour: row 1 now shows the
    // page that was in row 2.
    const QList<int> expected = { 0, 2, 3, 4 };

    // Every row shows its own page or a placeholder, never the thumbnail of the page that was there before.
    for (int row = 0; row < 4; ++row)
    {
        const QColor colour = centreColour(decoration(model, row));
        // White stands for a placeholder, which is correct though not final. The colour of another
        // page fails the test and names the row.
        QVERIFY2(isColour(colour, expectedColour(expected[row])) || colour == QColor(Qt::white), qPrintable(QString::number(row)));
    }
    // The unchanged pages keep their thumbnails: the first one is still there at once.
    QVERIFY(showsColour(model, 0, expectedColour(0)));
    // This thumbnail had to move up from row 2 to row 1, so keeping it by row number would show
    // the deleted page here.
    QVERIFY(showsColour(model, 1, expectedColour(2)));
    for (int row = 0; row < 4; ++row)
    {
        QTRY_VERIFY_WITH_TIMEOUT(showsColour(model, row, expectedColour(expected[row])), 20000);
    }

    // Moving pages (reversing them) remaps the thumbnails to their new rows.
    PDFDocumentPointer reversed = withPages(*next, { 3, 2, 1, 0 });
    model.setDocument(PDFModifiedDocument(reversed, nullptr, 0xC1u));
    // After reversing, row r shows the page expected[3 - r]: the old pages 4, 3, 2, 0 from top to
    // bottom.
    for (int row = 0; row < 4; ++row)
    {
        const QColor colour = centreColour(decoration(model, row));
        QVERIFY2(isColour(colour, expectedColour(expected[3 - row])) || colour == QColor(Qt::white), qPrintable(QString::number(row)));
    }
    for (int row = 0; row < 4; ++row)
    {
        QTRY_VERIFY_WITH_TIMEOUT(showsColour(model, row, expectedColour(expected[3 - row])), 20000);
    }
}

void ThumbnailsModelTest::changedPageObjectIsDrawnAgain()
{
    // A page operation that keeps the page's reference but gives it other
    // contents (its content stream replaced) must not keep the old picture.
    Fixture fixture(colourDocument(3));
    PDFThumbnailsItemModel& model = fixture.model;
    for (int row = 0; row < 3; ++row)
    {
        QTRY_VERIFY_WITH_TIMEOUT(showsColour(model, row, expectedColour(row)), 20000);
    }
    // The second page turns from green, colour 1, to magenta, colour 5, while its page object and
    // its place stay the same.
    PDFDocumentPointer next = withPageContents(*fixture.document, 1, colourPage(colours()[5]));
    model.setDocument(PDFModifiedDocument(next, nullptr, 0xC1u));
    // The old picture must be gone at once, while the first page, which did not change, must still
    // have its own.
    QVERIFY(!showsColour(model, 1, expectedColour(1)));
    QVERIFY(showsColour(model, 0, expectedColour(0)));
    QTRY_VERIFY_WITH_TIMEOUT(showsColour(model, 1, expectedColour(5)), 20000);
}

// A change of contents keeps the rows, so the model must not reset, which would cost a view its
// selection and scroll position. It announces the rows as changed and draws them again.
void ThumbnailsModelTest::contentsChangeDrawsAgain()
{
    Fixture fixture(colourDocument(3));
    PDFThumbnailsItemModel& model = fixture.model;
    for (int row = 0; row < 3; ++row)
    {
        QTRY_VERIFY_WITH_TIMEOUT(showsColour(model, row, expectedColour(row)), 20000);
    }
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // The last page turns from blue, colour 2, to yellow, colour 3.
    PDFDocumentPointer next = withPageContents(*fixture.document, 2, colourPage(colours()[3]));
    model.setDocument(PDFModifiedDocument(next, nullptr, PDFModifiedDocument::PageContents));
    QCOMPARE(resets.count(), 0);
    QCOMPARE(model.rowCount(), 3);
    QVERIFY(changes.count() >= 1);
    // The first announcement spans rows 0 to 2 in one range. It is already there when setDocument
    // returns.
    QCOMPARE(changes.first()[0].toModelIndex().row(), 0);
    QCOMPARE(changes.first()[1].toModelIndex().row(), 2);
    QCOMPARE(model.getDocument(), next.data());
    QTRY_VERIFY_WITH_TIMEOUT(showsColour(model, 2, expectedColour(3)), 20000);
    QVERIFY(showsColour(model, 0, expectedColour(0)));

    // A change flagged as an annotation change draws the pages again as well.
    PDFDocumentPointer annotated = withPageContents(*next, 0, colourPage(colours()[4]));
    // The first page turns from red to cyan, colour 4, with just the flag being different from the
    // step before.
    model.setDocument(PDFModifiedDocument(annotated, nullptr, PDFModifiedDocument::Annotation));
    QTRY_VERIFY_WITH_TIMEOUT(showsColour(model, 0, expectedColour(4)), 20000);
}

void ThumbnailsModelTest::layerSwitchDrawsAgain()
{
    // One layer covering the whole page with red, on by default.
    const QByteArray bytes = buildPdf({ "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D << /ON [5 0 R] >> >> >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Properties << /L1 5 0 R >> >> >>",
                                        streamObject("/OC /L1 BDC 1 0 0 rg 0 0 200 200 re f EMC"),
                                        "<< /Type /OCG /Name (Red) >>" });
    // The parts are set up by hand because the shared fixture passes no layer activity along with
    // its document.
    PDFDrawWidgetProxy proxy;
    PDFThumbnailsItemModel model(&proxy, nullptr);
    PDFDocumentPointer document = readDocument(bytes);
    QVERIFY(document);
    // Holds which layers are on. The model is given a pointer to it and has to follow its changes
    // without a new call of setDocument.
    PDFOptionalContentActivity activity(document.data(), OCUsage::View);
    model.setDocument(PDFModifiedDocument(document, &activity, PDFModifiedDocument::Reset));
    QTRY_VERIFY_WITH_TIMEOUT(showsColour(model, 0, Qt::red), 20000);

    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // Object 5 is the layer in the file above, the fifth entry of the list.
    activity.setState(PDFObjectReference(5, 0), OCState::Off);
    // The switch itself must announce the change, before the event loop runs again.
    QVERIFY(changes.count() >= 1);
    // The page has nothing on it besides the layer, so with the layer off it is white.
    QTRY_VERIFY_WITH_TIMEOUT(showsColour(model, 0, Qt::white), 20000);
}

void ThumbnailsModelTest::viewShowsThumbnails()
{
    // A list as the side bar shows it: the visible rows get drawn without anyone asking the model directly.
    Fixture fixture(colourDocument(40));
    PDFThumbnailsItemModel& model = fixture.model;
    // Leaves room around each thumbnail and below it, which also spaces the rows out in the view.
    model.setExtraItemWidthHint(4);
    model.setExtraItemHeightHint(18);
    QListView view;
    view.setViewMode(QListView::IconMode);
    view.setMovement(QListView::Static);
    view.setResizeMode(QListView::Adjust);
    view.setItemAlignment(Qt::AlignBottom | Qt::AlignHCenter);
    // Small enough that just a few of the 40 rows fit, so that drawing on demand can be told from
    // drawing everything.
    view.resize(160, 400);
    view.setModel(&model);
    view.show();
    // A view asks for decorations when it paints, and that needs the window to be on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QSet<int> drawnRows;
    // From here on the test just listens to the model and makes no request of its own; the
    // arrivals come from what the view painted.
    connect(&model, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex& topLeft) { drawnRows.insert(topLeft.row()); });
    QTRY_VERIFY_WITH_TIMEOUT(drawnRows.contains(0) && drawnRows.contains(1), 20000);
    // Rows far below the visible part were not drawn.
    QVERIFY(!drawnRows.contains(39));
    // Bringing the last row into sight must be enough to get it drawn.
    view.scrollTo(model.index(39, 0));
    QTRY_VERIFY_WITH_TIMEOUT(drawnRows.contains(39), 20000);

    const QImage screenshot = view.grab().toImage();
    screenshot.save("/tmp/thumbnails-view.png");
    QVERIFY(!screenshot.isNull());
}

QTEST_MAIN(ThumbnailsModelTest)
#include "test_thumbnailsmodel.moc"
