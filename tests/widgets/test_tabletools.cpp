// SPDX-License-Identifier: AGPL-3.0-or-later
// The Select Table, Screenshot and Extract Image tools: a dragged table as
// tab-separated cells (checked against pdftotext -layout), a dragged part of
// the view as a picture, a clicked picture copied or saved at its own size.
#include "widgetfixtures.h"

#include "modalanswerer.h"
#include "testutils.h"

#include "pdfwidgettool.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QImageReader>
#include <QtGui/QMouseEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using namespace pdf;
using namespace widgetfixtures;

namespace
{

// Returns one content stream fragment that shows the words in font /F1 with the baseline starting
// at (x, y), in points from the lower left. The page's resources must define /F1. The words go
// into a PDF string unescaped, so they must not hold backslashes or unbalanced parentheses.
QByteArray text(double x, double y, const QByteArray& words, int size = 10)
{
    return "BT /F1 " + QByteArray::number(size) + " Tf " + QByteArray::number(x) + ' ' + QByteArray::number(y) + " Td (" + words + ") Tj ET\n";
}

// A price list: a title over the table, a header, multi-word cells, numbers
// set flush right, an empty cell, and a paragraph under it.
QByteArray tablePage()
{
    QByteArray content = text(72, 760, "Fruit prices of the week", 14);
    const QList<QList<QByteArray>> rows = { { "Fruit", "Origin", "Price" },
                                            { "Red apple", "Tyrol", "1.20" },
                                            { "Pear", "", "0.95" },
                                            { "Blood orange", "Sicily and Spain", "12.40" },
                                            { "Fig", "Greece", "3.05" } };
    // The baselines step down by 14 points: header 730, Red apple 716, Pear 702, Blood orange 688,
    // Fig 674. The rectangles in the tests below are chosen around these values. A price starts at
    // 400 minus 5.56 per character, so "12.40" begins at 372.2 and "1.20" at 377.76.
    double y = 730;
    for (const QList<QByteArray>& row : rows)
    {
        content += text(72, y, row[0]);
        // An empty cell writes no text at all, so the table tool has to find the gap in the Pear
        // row from the columns of the other rows.
        if (!row[1].isEmpty())
            content += text(200, y, row[1]);
        // Flush right at 400: about 5.6 points per digit of Helvetica 10.
        content += text(400 - 5.56 * row[2].size(), y, row[2]);
        y -= 14;
    }
    content += text(72, 640, "Prices are per kilogram and include the tax.");
    return content;
}

QByteArray tablePageDocument()
{
    return buildDocument({ FixturePage(tablePage()) });
}

// A 40 x 30 picture, left half red, right half blue, painted 200 x 150 points large.
QByteArray picturePage(QList<QByteArray>* extraObjects)
{
    // Each pixel is six hex digits, so a row is 240 digits and a line feed, which the
    // ASCIIHexDecode filter skips as white space.
    QByteArray hex;
    for (int row = 0; row < 30; ++row)
    {
        for (int column = 0; column < 40; ++column)
        {
            hex += column < 20 ? "ff0000" : "0000ff";
        }
        hex += '\n';
    }
    // The closing mark of the hex data counts as part of the stream: /Length is 30 * 241 + 1 =
    // 7231.
    hex += '>';
    // The first extra object follows the page's two objects.
    *extraObjects << "<< /Type /XObject /Subtype /Image /Width 40 /Height 30 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                     "/Filter /ASCIIHexDecode /Length " +
                         QByteArray::number(hex.size()) + " >>\nstream\n" + hex + "\nendstream";
    // The matrix stretches the picture's unit square to x 100..300 and y 500..650, which is 5
    // points per pixel. The black bar below it, x 100..300 and y 100..200, is plain painting and
    // gives the tests a dark area that is not a picture.
    return "q 200 0 0 150 100 500 cm /Im1 Do Q\n0 0 0 rg 100 100 200 100 re f\n";
}

QByteArray pictureDocument()
{
    QList<QByteArray> extra;
    // Filling the extra objects is a side effect of picturePage, so it runs in its own statement
    // before both results go to buildDocument. The fixed reference 6 0 R in the resources holds
    // for one page with the picture as first extra object.
    const QByteArray content = picturePage(&extra);
    // Page 4, content 5, picture 6.
    return buildDocument({ FixturePage(content, "0 0 595 842", 0, "/Resources << /XObject << /Im1 6 0 R >> /Font << /F1 3 0 R >> >>") }, extra);
}

// Cells of the lines of pdftotext -layout: runs of two or more spaces part them.
std::vector<QStringList> layoutCells(const QString& layoutText)
{
    // Each line is trimmed first, so an indented line gets no empty first cell, and blank lines
    // are dropped. Single spaces stay inside a cell, as in "Red apple". An empty cell leaves no
    // trace: the Pear line gives just "Pear" and "0.95".
    std::vector<QStringList> rows;
    static const QRegularExpression gap(QStringLiteral("\\s{2,}"));
    for (const QString& line : layoutText.split(QLatin1Char('\n')))
    {
        if (!line.trimmed().isEmpty())
            rows.push_back(line.trimmed().split(gap));
    }
    return rows;
}

// The non-empty cells of each row, as pdftotext shows them.
std::vector<QStringList> filledCells(const std::vector<QStringList>& table)
{
    // Brings the tool's table to the form layoutCells can deliver: "Pear", "", "0.95" becomes
    // "Pear", "0.95". The rows are copied in the loop because removing cells changes them.
    std::vector<QStringList> rows;
    for (QStringList row : table)
    {
        row.removeAll(QString());
        rows.push_back(row);
    }
    return rows;
}

// Ties the three tool actions to a manager and attaches that to the view's widget. It sets no
// document, so a test can look at the state before one arrives and must call setDocument itself
// before using a tool.
struct Tools
{
    explicit Tools(View& view)
    {
        actions.selectTableToolAction = &selectTable;
        actions.screenshotToolAction = &screenshot;
        actions.extractImageAction = &extractImage;
        manager = std::make_unique<PDFToolManager>(view.proxy(), actions, nullptr, nullptr);
        view.widget->setToolManager(manager.get());
    }

    // The actions stand before the manager because members are destroyed in reverse order: the
    // manager goes first, while the actions it was given still exist.
    QAction selectTable;
    QAction screenshot;
    QAction extractImage;
    PDFToolManager::Actions actions;
    std::unique_ptr<PDFToolManager> manager;
};

}   // namespace

// Checks the three tools at two levels: their functions are called directly with page coordinates,
// and their actions are triggered and followed by real mouse events on the draw widget. The table
// tests share one price list, the picture tests one page with a picture and a bar. Results are
// read from the clipboard, from saved files and from the manager's message signal, so the tests
// clear the clipboard or start a spy before they act.
class TableToolsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void actionsFollowTheDocument();
    void tableCells_data();
    void tableCells();
    void tableMatchesPdfToTextLayout();
    void dragCopiesTheTable_data();
    void dragCopiesTheTable();
    void screenshotAtTheViewsResolution();
    void extractImage_data();
    void extractImage();
};

void TableToolsTest::initTestCase()
{
    // Qt Test runs this once before the first test. Test mode points the standard writable
    // locations at separate folders, so the user's own settings stay untouched.
    QStandardPaths::setTestModeEnabled(true);
}

void TableToolsTest::actionsFollowTheDocument()
{
    // The view already has its document, but the manager does not, and the actions follow the
    // manager.
    View view(tablePageDocument());
    Tools tools(view);
    for (QAction* action : { &tools.selectTable, &tools.screenshot, &tools.extractImage })
    {
        QVERIFY2(!action->isEnabled(), "nothing to act on without a document");
    }
    tools.manager->setDocument(view.modified());
    for (QAction* action : { &tools.selectTable, &tools.screenshot, &tools.extractImage })
    {
        QVERIFY(action->isEnabled());
        QVERIFY(action->isCheckable());
    }
    // Each action switches its own tool on, one at a time.
    tools.screenshot.trigger();
    QCOMPARE(tools.manager->getActiveTool(), tools.manager->getScreenshotTool());
    tools.selectTable.trigger();
    QCOMPARE(tools.manager->getActiveTool(), tools.manager->getSelectTableTool());
    // Switching to another tool must also clear the check mark of the previous action, not just
    // change the active tool.
    QVERIFY(!tools.screenshot.isChecked());
    tools.extractImage.trigger();
    QCOMPARE(tools.manager->getActiveTool(), tools.manager->getExtractImageTool());
    // An empty modified document stands for closing: the actions are disabled and the active tool
    // is dropped, so no tool keeps working on a document that is gone.
    tools.manager->setDocument(PDFModifiedDocument());
    QVERIFY(!tools.extractImage.isEnabled());
    QCOMPARE(tools.manager->getActiveTool(), nullptr);
}

// Rectangles are in page space, with y as the lower edge. In the expected text a tab parts cells
// and a line feed parts rows. Each row is filled up to the same number of columns, which is why
// the title, a single cell, is followed by two tabs.
void TableToolsTest::tableCells_data()
{
    QTest::addColumn<QRectF>("rectangle");
    QTest::addColumn<QString>("expected");

    QTest::newRow("whole table with title and note")
        << QRectF(60, 630, 400, 150)
        << "Fruit prices of the week\t\t\nFruit\tOrigin\tPrice\nRed apple\tTyrol\t1.20\nPear\t\t0.95\nBlood orange\tSicily and Spain\t12.40\n"
           "Fig\tGreece\t3.05\nPrices are per kilogram and include the tax.\t\t";
    // The range y 684..724 holds the baselines 716, 702 and 688 and leaves out the header at 730
    // and Fig at 674.
    QTest::newRow("body rows only") << QRectF(60, 684, 400, 40) << "Red apple\tTyrol\t1.20\nPear\t\t0.95\nBlood orange\tSicily and Spain\t12.40";
    // Starting at x 190 leaves out the first column, and reaching up to y 740 adds the header. The
    // Pear row now begins with its empty Origin cell, hence the leading tab.
    QTest::newRow("two columns") << QRectF(190, 684, 250, 56) << "Origin\tPrice\nTyrol\t1.20\n\t0.95\nSicily and Spain\t12.40";
    // The right edge at x 180 lies before the second column, which starts at 200, so no tabs
    // appear.
    QTest::newRow("one column") << QRectF(60, 684, 120, 56) << "Fruit\nRed apple\nPear\nBlood orange";
    QTest::newRow("no text") << QRectF(420, 300, 100, 100) << QString();
}

void TableToolsTest::tableCells()
{
    QFETCH(QRectF, rectangle);
    QFETCH(QString, expected);

    View view(tablePageDocument());
    // The layout of this one page is asked for directly, without building the layouts of the
    // document first. createTable is static and needs just this layout and a rectangle, so no tool
    // manager is involved.
    const PDFTextLayout layout = view.proxy()->getTextLayoutCompiler()->getTextLayoutLazy(0).getTextLayout();
    const std::vector<QStringList> table = PDFSelectTableTool::createTable(layout, rectangle);
    QCOMPARE(PDFSelectTableTool::toTabSeparatedText(table), expected);
    // The table must be rectangular. For the row without text the table is empty, so the loop does
    // not run and front() is not reached.
    for (const QStringList& row : table)
    {
        QCOMPARE(row.size(), table.front().size());
    }
}

// Compares the tool with an independent reader of the same page. pdftotext pads columns with
// spaces and cannot show an empty cell, so the comparison is made on the filled cells of each row.
void TableToolsTest::tableMatchesPdfToTextLayout()
{
    if (!tarntest::hasProgram(QStringLiteral("pdftotext")))
        QSKIP("pdftotext is not installed");
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("table.pdf"));
    QVERIFY(tarntest::writeFile(path, tablePageDocument()));
    // The table's rows only (pdftotext's crop box in points, y down from the top).
    const tarntest::ProcessResult result = tarntest::runProcess(
        QStringLiteral("pdftotext"), { "-layout", "-x", "60", "-y", "100", "-W", "400", "-H", "75", path, "-" });
    QCOMPARE(result.exitCode, 0);
    const std::vector<QStringList> expected = layoutCells(QString::fromUtf8(result.standardOutput));
    // The header and four rows must be there, so that two empty results cannot count as a match.
    QCOMPARE(int(expected.size()), 5);

    View view(tablePageDocument());
    const PDFTextLayout layout = view.proxy()->getTextLayoutCompiler()->getTextLayoutLazy(0).getTextLayout();
    // The same area as given to pdftotext, turned to y upwards: 100 + 75 = 175 points down from
    // the top of an 842 point page is a lower edge of 667. The range 667..742 holds the five table
    // rows but neither the title at 760 nor the note at 640.
    const std::vector<QStringList> table = filledCells(PDFSelectTableTool::createTable(layout, QRectF(60, 842 - 175, 400, 75)));
    QCOMPARE(table, expected);
}

void TableToolsTest::dragCopiesTheTable_data()
{
    QTest::addColumn<int>("rotate");
    QTest::newRow("upright page") << 0;
    // The table set upright on a page turned a quarter: rows and columns as shown.
    QTest::newRow("turned page") << 90;
}

// Drags over the three body rows and expects the table on the clipboard as soon as the mouse is
// released. On the turned page the content is turned against /Rotate, so the reader sees the same
// upright table and the result must not differ.
void TableToolsTest::dragCopiesTheTable()
{
    QFETCH(int, rotate);
    // Upright space (y up) of the page as shown to page space, and the table lowered to fit the landscape page.
    const QTransform toPage = rotate == 90 ? QTransform(0, 1, -1, 0, 595, 0) : QTransform();
    // The turned page is shown 595 points high, so the title at 760 would fall outside; lowered by
    // 200 it lands at 560.
    const QTransform shift = rotate == 90 ? QTransform::fromTranslate(0, -200) : QTransform();
    // Qt applies the left matrix first: lower, then turn. For the turned page a point (x, y) ends
    // at (795 - y, x), so the title at (72, 760) is written at (35, 72).
    const QTransform placed = shift * toPage;
    // The six numbers of a QTransform are written in the order of the PDF cm operator. The q and Q
    // around the table keep the matrix from reaching beyond it.
    const QByteArray content = "q " + QByteArray::number(placed.m11()) + ' ' + QByteArray::number(placed.m12()) + ' ' + QByteArray::number(placed.m21()) +
                               ' ' + QByteArray::number(placed.m22()) + ' ' + QByteArray::number(placed.dx()) + ' ' + QByteArray::number(placed.dy()) +
                               " cm\n" + tablePage() + "Q\n";
    View view(buildDocument({ FixturePage(content, "0 0 595 842", rotate) }), QSize(900, 900));
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
    Tools tools(view);
    tools.manager->setDocument(view.modified());
    QApplication::clipboard()->clear();
    QSignalSpy messages(tools.manager.get(), &PDFToolManager::messageDisplayRequest);
    tools.selectTable.trigger();
    // Chaining the placement with the view's own matrix lets both rows use the unturned table
    // coordinates for the drag. It is read after zooming, since the zoom changes where page points
    // lie in the widget.
    const QTransform matrix = placed * view.proxy()->getPagePointToWidgetMatrix(0);
    // These corners span the same rectangle as the "body rows only" case above, x 60..460 and y
    // 684..724.
    dragWidget(view.drawWidget(), matrix.map(QPointF(60, 724)), matrix.map(QPointF(460, 684)));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Red apple\tTyrol\t1.20\nPear\t\t0.95\nBlood orange\tSicily and Spain\t12.40"));
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.front().front().toString(), QStringLiteral("A table of 3 row(s) and 3 column(s) was copied to the clipboard."));
    // The tool stays on for the next table.
    QVERIFY(tools.manager->getSelectTableTool()->isActive());

    // No page: nothing is copied.
    QApplication::clipboard()->clear();
    messages.clear();
    // A page index of -1 must be refused with false, and the clipboard cleared just before must
    // stay empty.
    QVERIFY(!tools.manager->getSelectTableTool()->copyTable(-1, QRectF(60, 684, 400, 40)));
    QVERIFY(QApplication::clipboard()->text().isEmpty());
}

// Takes a rectangle of the view as a picture and checks its size in device pixels and its content,
// then checks that a drag beginning outside the page does nothing.
void TableToolsTest::screenshotAtTheViewsResolution()
{
    View view(pictureDocument(), QSize(900, 900));
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
    QVERIFY(view.waitForRendering());
    Tools tools(view);
    tools.manager->setDocument(view.modified());
    // The finished picture is announced by the tool itself, so the spy listens there and not on
    // the manager.
    QSignalSpy copied(tools.manager->getScreenshotTool(), &PDFScreenshotTool::imageCopied);
    tools.screenshot.trigger();

    // Over the black bar (100..300 x 100..200 points): 150 x 60 pixels of the view.
    const QTransform matrix = view.proxy()->getPagePointToWidgetMatrix(0);
    // Starts 20 points in from the bar's left edge and 10 below its top. Rounding to whole pixels
    // first makes the dragged size exact. At fit width a 595 point page in a 900 pixel view gets
    // more than one pixel per point, so 150 x 60 pixels stay inside the bar.
    const QPoint from = matrix.map(QPointF(120, 190)).toPoint();
    const QPoint to = from + QPoint(150, 60);
    dragWidget(view.drawWidget(), from, to);
    // The wait succeeds on a signal sent while it runs, so the picture has to arrive after the
    // drag has returned.
    QVERIFY(copied.wait(20000));
    const QImage image = copied.front().front().value<QImage>();
    const qreal ratio = view.drawWidget()->devicePixelRatioF();
    // On a screen with ratio 1 the picture is 150 x 60. With ratio 1.25 it is 188 x 75, because
    // 187.5 is rounded up.
    QCOMPARE(image.size(), QSize(qCeil(150 * ratio), qCeil(60 * ratio)));
    QCOMPARE(QApplication::clipboard()->image().size(), image.size());
    QVERIFY2(tarntest::darkShare(image, image.rect()) > 0.95, "the picture shows the black bar under the rectangle");

    // A drag that starts beside the page takes nothing.
    copied.clear();
    // Both ends of the drag lie right of the page, the start by just 5 pixels.
    const QRect pageRect = view.proxy()->getPageRect(0);
    dragWidget(view.drawWidget(), QPointF(pageRect.right() + 5, pageRect.top() + 50), QPointF(pageRect.right() + 40, pageRect.top() + 90));
    // The picture comes with a delay, so a count of zero means something once a late signal has
    // had time to arrive.
    QTest::qWait(200);
    QCOMPARE(copied.size(), 0);
}

// The column button is the answer given to the question box, and stays unset where no box may
// appear. The first three points lie within the picture at x 100..300, y 500..650; (350, 560) is
// right of it and (150, 150) is on the black bar.
void TableToolsTest::extractImage_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("found");

    QTest::newRow("copy the picture") << "Copy" << QPointF(150, 560) << true;
    QTest::newRow("save the picture as PNG") << "Save as PNG..." << QPointF(290, 640) << true;
    QTest::newRow("cancel") << "Cancel" << QPointF(120, 510) << true;
    QTest::newRow("beside the picture") << QString() << QPointF(350, 560) << false;
    QTest::newRow("on a painted bar, no picture") << QString() << QPointF(150, 150) << false;
}

// Asks the tool for the picture at the point first, then clicks the same point and answers the
// dialogs that follow. The checks after the click depend on the button: clipboard, saved file or
// neither.
void TableToolsTest::extractImage()
{
    QFETCH(QString, button);
    QFETCH(QPointF, point);
    QFETCH(bool, found);

    View view(pictureDocument(), QSize(900, 900));
    view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
    Tools tools(view);
    tools.manager->setDocument(view.modified());
    PDFExtractImageTool* tool = tools.manager->getExtractImageTool();

    // The picture at its own size (not the 200 x 150 points it is shown at).
    const QImage image = tool->getImageAt(0, point);
    QCOMPARE(!image.isNull(), found);
    if (found)
    {
        QCOMPARE(image.size(), QSize(40, 30));
        // The colours change at column 20, so columns 5 and 35 are well within the red and the
        // blue half.
        QCOMPARE(QColor(image.pixel(5, 5)), QColor(Qt::red));
        QCOMPARE(QColor(image.pixel(35, 5)), QColor(Qt::blue));
    }

    QTemporaryDir folder;
    const QString fileName = folder.filePath(QStringLiteral("picture"));
    QApplication::clipboard()->clear();
    QSignalSpy messages(tools.manager.get(), &PDFToolManager::messageDisplayRequest);
    // The dialogs run inside the mouse event and hold it up until they are closed, so their
    // answers must be lined up before the click.
    tarntest::ModalAnswerer answerer;
    if (found)
    {
        if (button == QLatin1String("Cancel"))
            answerer.messageBox(QMessageBox::Cancel);
        else
            answerer.messageBoxButton(button);
        // Saving opens a second dialog for the file name, answered after the question box with a
        // name that has no suffix.
        if (button == QLatin1String("Save as PNG..."))
            answerer.fileDialog(fileName);
    }
    tools.extractImage.trigger();
    const QPoint widgetPoint = view.proxy()->getPagePointToWidgetMatrix(0).map(point).toPoint();
    sendMouse(view.drawWidget(), QEvent::MouseButtonPress, widgetPoint, Qt::LeftButton);
    sendMouse(view.drawWidget(), QEvent::MouseButtonRelease, widgetPoint, Qt::NoButton);
    // Where no picture is expected no answer was lined up, so a question box appearing there would
    // be counted here.
    QCOMPARE(answerer.unexpectedCount(), 0);
    // Catches the opposite case, an expected dialog that did not come up.
    QVERIFY(answerer.allAnswered());

    if (!found)
    {
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.front().front().toString(), QStringLiteral("There is no picture under the mouse."));
        // Leaves here because the checks below read the first dialog seen, and there was none.
        return;
    }
    QVERIFY(answerer.seen().front().text.startsWith(QStringLiteral("A picture of 40 x 30 pixels.")));
    if (button == QLatin1String("Copy"))
    {
        QCOMPARE(QApplication::clipboard()->image().size(), QSize(40, 30));
    }
    else if (button == QLatin1String("Save as PNG..."))
    {
        // The suffix is added to a name typed without one.
        QImageReader reader(fileName + QStringLiteral(".png"));
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage saved = reader.read();
        QCOMPARE(saved.size(), QSize(40, 30));
        // Pixel (35, 25) is in the right half near the bottom, which shows that the file holds the
        // picture through to its lower rows.
        QCOMPARE(QColor(saved.pixel(35, 25)), QColor(Qt::blue));
    }
    else
    {
        // After cancelling, the clipboard is still as empty as it was made before the click, and
        // no file was written.
        QVERIFY(QApplication::clipboard()->image().isNull());
        QVERIFY(!QFileInfo::exists(fileName + QStringLiteral(".png")));
    }
}

QTEST_MAIN(TableToolsTest)
#include "test_tabletools.moc"
