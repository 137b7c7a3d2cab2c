// SPDX-License-Identifier: AGPL-3.0-or-later
// Annotations on the view: creation tools driven by the mouse, selection, moving, deleting, locks, printing's manager.
#include "widgetfixtures.h"

#include "pdfannotationmanipulator.h"
#include "pdfannotationtools.h"
#include "pdfdocumentwriter.h"
#include "pdftarncommentcard.h"
#include "pdfwidgetannotation.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QActionGroup>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <pwd.h>
#include <unistd.h>

using namespace pdf;
using namespace widgetfixtures;

namespace
{

// A text page with a locked square (object 6) and a sticky note (object 7).
QByteArray annotatedDocument()
{
    QList<FixturePage> pages;
    pages << FixturePage{ textPage(1), "0 0 595 842", 0, "/Annots [6 0 R 7 0 R]" };
    QList<QByteArray> extra;
    // The flags 132 are 128 for locked plus 4 for print, while the note below has only the 4. The
    // square covers 300 to 400 across and 100 to 200 up, so the tests hit it at (350, 150) and the
    // note at (410, 510).
    extra << "<< /Type /Annot /Subtype /Square /Rect [300 100 400 200] /F 132 /C [1 0 0] >>";
    extra << "<< /Type /Annot /Subtype /Text /Rect [400 500 424 524] /F 4 /Contents (Note) /T (Ann) >>";
    // The numbers 6 and 7 are written by hand in /Annots above and again in the tests, so they
    // must stay the ones that buildDocument gives to the extra objects. The order of the two
    // entries matters for the same reason.
    return buildDocument(pages, extra);
}

// A view with a tool manager and an annotation manager that take every change
// the way the program does.
struct Editor
{
    // Builds the view first, then the two managers on its proxy, and introduces the managers to
    // the widget. The tool manager gets no document here: tests first create their tools and then
    // call start().
    explicit Editor(const QByteArray& bytes) : view(bytes, QSize(800, 1000))
    {
        view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFitWidth);
        toolManager = std::make_unique<PDFToolManager>(view.proxy(), PDFToolManager::Actions(), nullptr, nullptr);
        annotationManager = std::make_unique<PDFWidgetAnnotationManager>(view.proxy(), nullptr);
        view.widget->setToolManager(toolManager.get());
        view.widget->setAnnotationManager(annotationManager.get());
        // Plays the part of the program after an edit: it counts the change, remembers the flags
        // and the new document, and hands that document to the widget and to both managers. If one
        // of them were left out, it would go on working with the document from before the edit.
        // The lambda captures this, so an Editor must stay where it was made.
        auto apply = [this](const PDFModifiedDocument& document) {
            ++changes;
            flags = document.getFlags();
            current = document.getDocumentPointer();
            // The new document is wrapped again together with the view's own optional content
            // activity, so the widget and both managers get the same one.
            const PDFModifiedDocument shown(current, view.activity.get(), document.getFlags());
            view.widget->setDocument(shown);
            toolManager->setDocument(shown);
            annotationManager->setDocument(shown);
        };
        QObject::connect(toolManager.get(), &PDFToolManager::documentModified, apply);
        QObject::connect(annotationManager.get(), &PDFAnnotationManager::documentModified, apply);
        current = view.document;
        annotationManager->setDocument(view.modified());
    }

    // To be called once the tools of a test exist, so that the tool manager has a document before
    // an action is triggered. A tool created later needs another call, as in escapeCancels.
    void start()
    {
        toolManager->setDocument(PDFModifiedDocument(current, view.activity.get(), PDFModifiedDocument::Reset));
    }

    // Maps points of the first page only. The matrix is fetched on each call, so the result stays
    // right after a change of zoom.
    QPointF toWidget(const QPointF& pagePoint) const { return view.proxy()->getPagePointToWidgetMatrix(0).map(pagePoint); }

    // Sends one mouse event at a point given in page coordinates. As in real Qt events, a release
    // no longer lists its button among the held ones, and a move has no button of its own but
    // reports the given one as held.
    void mouse(QEvent::Type type, const QPointF& pagePoint, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF position = toWidget(pagePoint);
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, position, view.drawWidget()->mapToGlobal(position), type == QEvent::MouseMove ? Qt::NoButton : button, buttons,
                          modifiers);
        // sendEvent delivers the event before it returns, so a test can look at the changes on its
        // next line without running an event loop.
        QApplication::sendEvent(view.drawWidget(), &event);
    }
    // Presses at the first point, moves through the others and releases at the last one, so the
    // final point gets both a move and a release. The list must not be empty. With a single point
    // it is the same as a click.
    void drag(const QList<QPointF>& points)
    {
        mouse(QEvent::MouseButtonPress, points.front());
        for (qsizetype i = 1; i < points.size(); ++i)
        {
            mouse(QEvent::MouseMove, points[i]);
        }
        mouse(QEvent::MouseButtonRelease, points.back());
    }
    void click(const QPointF& point)
    {
        mouse(QEvent::MouseButtonPress, point);
        mouse(QEvent::MouseButtonRelease, point);
    }
    // Sends only the key press, straight to the draw widget, so the window needs no keyboard
    // focus.
    void key(int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(view.drawWidget(), &press);
    }

    // The last annotation of the first page of the current document.
    PDFAnnotationPtr lastAnnotation() const
    {
        // New annotations are appended to the page's list, so the last one is the one just
        // created. It is parsed from the current document each time, and the result is null when
        // the page has none.
        const std::vector<PDFObjectReference>& annots = current->getCatalog()->getPage(0)->getAnnotations();
        return annots.empty() ? nullptr : PDFAnnotation::parse(&current->getStorage(), annots.back());
    }
    size_t annotationCount() const { return current->getCatalog()->getPage(0)->getAnnotations().size(); }

    // Declared before the managers and so destroyed after them, because they were built on its
    // proxy.
    View view;
    std::unique_ptr<PDFToolManager> toolManager;
    std::unique_ptr<PDFWidgetAnnotationManager> annotationManager;
    PDFDocumentPointer current;
    // The flags of the latest change only; they say nothing before the first one.
    PDFModifiedDocument::ModificationFlags flags;
    // Counts the documents reported by both managers, so a test can tell one edit from several, or
    // from none.
    int changes = 0;
};

// Compares the four edges, each with its own tolerance in points, because page points go through
// widget coordinates and back and do not return exactly. Page y grows upwards, so top() is the
// lower edge on the page and bottom() the upper one, here and in the checks below.
bool near(const QRectF& a, const QRectF& b, double tolerance = 1.5)
{
    return std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance && std::abs(a.right() - b.right()) <= tolerance &&
           std::abs(a.bottom() - b.bottom()) <= tolerance;
}

}   // namespace

class TestAnnotationTools : public QObject
{
    Q_OBJECT

private slots:
    void creationTools_data();
    void creationTools();
    void inDocumentLinks_data();
    void inDocumentLinks();
    void pageNumbers();
    void escapeCancels();
    void systemUserName();
    void markupFromSelection();
    void selectMoveDelete();
    void lockedAndRestricted();
    void printManager();
    void commentCard();
    void allKindsOnOnePage();
};

void TestAnnotationTools::creationTools_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<int>("variant");
    QTest::addColumn<QList<QPointF>>("points");   // one: a click; more: a drag (polylines: clicks)
    QTest::addColumn<int>("subtype");
    QTest::addColumn<QRectF>("rect");           // expected /Rect; empty: not compared
    QTest::addColumn<int>("geometry");          // quadrilaterals, vertices or strokes; -1: not compared

    // The drag runs at 704, four points above the baseline at 700, so it passes through the
    // letters.
    const QList<QPointF> textDrag = { QPointF(74, 704), QPointF(150, 704), QPointF(300, 704) };
    // The note hangs below the clicked point: with a height of 24, a click at 500 gives a
    // rectangle that starts at 476. The variant 3 picks the icon, which the test checks by its
    // name.
    QTest::newRow("sticky note") << "note" << 3 << QList<QPointF>{ QPointF(100, 500) } << int(AnnotationType::Text) << QRectF(100, 476, 24, 24) << -1;
    // For the markup rows the variant goes into the action's data and picks the kind of markup.
    // The expected subtype has a column of its own, so a mix-up between the kinds makes the row
    // fail.
    QTest::newRow("highlight") << "markup" << 9 << textDrag << int(AnnotationType::Highlight) << QRectF() << 1;
    QTest::newRow("underline") << "markup" << 10 << textDrag << int(AnnotationType::Underline) << QRectF() << 1;
    QTest::newRow("squiggly") << "markup" << 11 << textDrag << int(AnnotationType::Squiggly) << QRectF() << 1;
    QTest::newRow("strike-out") << "markup" << 12 << textDrag << int(AnnotationType::StrikeOut) << QRectF() << 1;
    // The middle point is only passed over during the drag, so a line still ends up with two
    // vertices. The digit in the tool name is the number of the line type.
    QTest::newRow("line") << "line0" << 0 << QList<QPointF>{ QPointF(100, 300), QPointF(200, 320), QPointF(300, 350) } << int(AnnotationType::Line)
                          << QRectF() << 2;
    QTest::newRow("arrow") << "line4" << 0 << QList<QPointF>{ QPointF(100, 300), QPointF(300, 350) } << int(AnnotationType::Line) << QRectF() << 2;
    // The two points are opposite corners. From (100, 300) and (300, 350) the rectangle has its
    // origin at (100, 300), a width of 200 and a height of 50.
    QTest::newRow("rectangle") << "line3" << 0 << QList<QPointF>{ QPointF(100, 300), QPointF(300, 350) } << int(AnnotationType::Square)
                               << QRectF(100, 300, 200, 50) << -1;
    QTest::newRow("polyline") << "line1" << 0 << QList<QPointF>{ QPointF(100, 300), QPointF(200, 350), QPointF(300, 300) }
                              << int(AnnotationType::PolyLine) << QRectF() << 3;
    QTest::newRow("polygon") << "line2" << 0 << QList<QPointF>{ QPointF(100, 300), QPointF(200, 350), QPointF(300, 300) } << int(AnnotationType::Polygon)
                             << QRectF() << 3;
    QTest::newRow("ellipse") << "ellipse" << 0 << QList<QPointF>{ QPointF(100, 300), QPointF(300, 400) } << int(AnnotationType::Circle)
                             << QRectF(100, 300, 200, 100) << -1;
    // One press and release makes one stroke, however many points it passes, so the four points
    // are expected as a single path.
    QTest::newRow("freehand") << "ink" << 0 << QList<QPointF>{ QPointF(100, 300), QPointF(150, 340), QPointF(200, 300), QPointF(250, 340) }
                              << int(AnnotationType::Ink) << QRectF() << 1;
    // The size of a stamp is not fixed here. The test checks instead that its rectangle contains
    // the clicked point.
    QTest::newRow("stamp") << "stamp" << 0 << QList<QPointF>{ QPointF(300, 300) } << int(AnnotationType::Stamp) << QRectF() << -1;
    QTest::newRow("hyperlink") << "link" << 0 << QList<QPointF>{ QPointF(100, 300), QPointF(300, 350) } << int(AnnotationType::Link)
                               << QRectF(100, 300, 200, 50) << -1;
    QTest::newRow("added text") << "addtext" << 0 << QList<QPointF>{ QPointF(100, 300) } << int(AnnotationType::FreeText) << QRectF() << -1;
    QTest::newRow("free text") << "freetext" << 0 << QList<QPointF>{ QPointF(100, 300), QPointF(300, 350) } << int(AnnotationType::FreeText)
                               << QRectF(100, 300, 200, 50) << -1;
}

void TestAnnotationTools::creationTools()
{
    QFETCH(QString, tool);
    QFETCH(int, variant);
    QFETCH(QList<QPointF>, points);
    QFETCH(int, subtype);
    QFETCH(QRectF, rect);
    QFETCH(int, geometry);

    Editor editor(textDocument(1));
    QVERIFY(editor.view.waitForRendering());
    // Tools that come in variants take a whole action group and read the choice from the data of
    // the triggered action. The other tools have just one action, so both kinds are prepared and
    // each row uses one of them.
    QActionGroup group(nullptr);
    QAction* action = new QAction(&group);
    action->setData(variant);
    QAction single(nullptr);

    // Stays null when a row names a tool that the chain does not know, and the check after the
    // chain then stops the test.
    PDFCreateAnnotationTool* created = nullptr;
    if (tool == "note")
        created = new PDFCreateStickyNoteTool(editor.view.proxy(), editor.toolManager.get(), &group, nullptr);
    else if (tool == "markup")
        created = new PDFCreateHighlightTextTool(editor.view.proxy(), editor.toolManager.get(), &group, nullptr);
    else if (tool == "stamp")
        created = new PDFCreateStampTool(editor.view.proxy(), editor.toolManager.get(), &group, nullptr);
    else if (tool.startsWith("line"))
        created = new PDFCreateLineTypeTool(editor.view.proxy(), editor.toolManager.get(), PDFCreateLineTypeTool::Type(tool.mid(4).toInt()), &single,
                                            nullptr);
    else if (tool == "ellipse")
        created = new PDFCreateEllipseTool(editor.view.proxy(), editor.toolManager.get(), &single, nullptr);
    else if (tool == "ink")
        created = new PDFCreateFreehandCurveTool(editor.view.proxy(), editor.toolManager.get(), &single, nullptr);
    else if (tool == "freetext")
        created = new PDFCreateFreeTextTool(editor.view.proxy(), editor.toolManager.get(), &single, nullptr);
    else if (tool == "link")
        created = new PDFCreateHyperlinkTool(editor.view.proxy(), editor.toolManager.get(), &single, nullptr);
    else if (tool == "addtext")
        created = new PDFTarnAddTextTool(editor.view.proxy(), editor.toolManager.get(), &single, nullptr);
    QVERIFY(created);
    // Replaces the question for a text with a fixed answer, so that no dialog waits for a user.
    // Returning true stands for an accepted prompt. It is set for every tool, also for those that
    // never ask.
    created->setTextPrompt([tool](const QString&, const QString&, QString* text) {
        *text = tool == "link" ? QStringLiteral("example.org/a page") : QStringLiteral("Typed words");
        return true;
    });
    editor.start();
    if (tool == "note" || tool == "markup" || tool == "stamp")
        action->trigger();
    else
        single.trigger();
    QVERIFY(created->isActive());
    // The count is taken before the gesture, so the check for one more annotation does not rely on
    // the page starting empty.
    const size_t before = editor.annotationCount();

    // Polylines and polygons are built from clicks, one vertex each. The move after each click
    // imitates a wandering pointer and must not add a vertex: three clicks still give three.
    // Return ends the shape.
    if (tool == "line1" || tool == "line2")
    {
        for (const QPointF& point : points)
        {
            editor.click(point);
            editor.mouse(QEvent::MouseMove, point + QPointF(5, 5));
        }
        editor.key(Qt::Key_Return);
    }
    else if (points.size() == 1)
    {
        editor.click(points.front());
    }
    else
    {
        editor.drag(points);
    }

    // A whole gesture must arrive as one new document. If the moves in between reported changes
    // too, the user would need several undo steps for one annotation.
    QCOMPARE(editor.changes, 1);
    QVERIFY(editor.flags.testFlag(PDFModifiedDocument::Annotation));
    QCOMPARE(editor.annotationCount(), before + 1);
    PDFAnnotationPtr annotation = editor.lastAnnotation();
    QVERIFY(annotation);
    QCOMPARE(int(annotation->getType()), subtype);
    // Links have no look of their own.
    QCOMPARE(annotation->hasNormalAppearance(), tool != "link");
    // An empty rectangle in the row means that the size depends on text, stamp or line width and
    // is not compared.
    if (!rect.isEmpty())
    {
        QVERIFY2(near(annotation->getRectangle(), rect), qPrintable(QString("%1 %2 %3 %4")
                                                                        .arg(annotation->getRectangle().left())
                                                                        .arg(annotation->getRectangle().top())
                                                                        .arg(annotation->getRectangle().width())
                                                                        .arg(annotation->getRectangle().height())));
    }
    if (auto* markup = dynamic_cast<const PDFTextMarkupAnnotation*>(annotation.data()))
    {
        QCOMPARE(int(markup->getQuadrilaterals().size()), geometry);
        // The quadrilateral covers the sentence's line (baseline 700, 12 points).
        const QRectF bounds = markup->getQuadrilaterals().front().boundingRect();
        // The lower edge must lie above 690 and the upper one below 716, which leaves room around
        // a 12 point line. Across, the quadrilateral has to start before 80 and reach beyond 290,
        // as the drag went from 74 to 300.
        QVERIFY2(bounds.top() > 690 && bounds.bottom() < 716 && bounds.left() < 80 && bounds.right() > 290,
                 qPrintable(QString("%1 %2 %3 %4").arg(bounds.left()).arg(bounds.top()).arg(bounds.right()).arg(bounds.bottom())));
    }
    else if (auto* shape = dynamic_cast<const PDFGeometryAnnotation*>(annotation.data()); shape && geometry >= 0)
    {
        // Rectangles and ellipses do not get here, because their rows give -1 for the geometry.
        // For the others the first vertex must also be where the mouse was pressed, so a reversed
        // order is noticed.
        QCOMPARE(int(shape->getVertices().size()), geometry);
        QVERIFY(QLineF(shape->getVertices().front(), points.front()).length() < 1.5);
        if (tool == "line4")
        {
            QCOMPARE(shape->getEndLineEnding(), QByteArray("OpenArrow"));
        }
    }
    else if (auto* ink = dynamic_cast<const PDFInkAnnotation*>(annotation.data()))
    {
        QCOMPARE(int(ink->getInkPaths().size()), geometry);
        // The stroke may hold more points than were sent, but at least one for each of them, so no
        // part of the path is dropped.
        QVERIFY(ink->getInkPaths().front().size() >= points.size());
    }
    if (tool == "note")
    {
        QCOMPARE(static_cast<const PDFTextAnnotation*>(annotation.data())->getIconName(), QByteArray("Key"));
        QCOMPARE(annotation->getContents(), QStringLiteral("Typed words"));
    }
    if (tool == "stamp")
    {
        // The name follows from the variant 0 in the action's data.
        QCOMPARE(static_cast<const PDFStampAnnotation*>(annotation.data())->getStampName(), QByteArray("Approved"));
        QVERIFY(annotation->getRectangle().contains(QPointF(300, 300)));
    }
    if (tool == "link")
    {
        QVERIFY(annotation->isExternalLinkAnnotation());
        QCOMPARE(static_cast<const PDFLinkAnnotation*>(annotation.data())->getURI(), QByteArray("http://example.org/a%20page"));
    }
    if (tool == "addtext")
    {
        QCOMPARE(annotation->getContents(), QStringLiteral("Typed words"));
        // Added text has no border, and its rectangle grows from the click to fit the words. Free
        // text is drawn into a dragged rectangle instead.
        QCOMPARE(annotation->getBorderWidth(), 0.0);
        // The top left corner is where the user clicked.
        QVERIFY(std::abs(annotation->getRectangle().left() - 100) < 1.5 && std::abs(annotation->getRectangle().bottom() - 300) < 1.5);
    }
    if (tool == "freetext")
    {
        QCOMPARE(annotation->getContents(), QStringLiteral("Typed words"));
        QCOMPARE(static_cast<const PDFFreeTextAnnotation*>(annotation.data())->getDefaultAppearance(), QByteArray("/Helv 12 Tf 0 0 0 rg"));
    }
    // Undo goes back to the first document, which the edit never touched.
    QVERIFY(*editor.view.document == *readDocument(textDocument(1)));
}

void TestAnnotationTools::inDocumentLinks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("inheritZoom");
    // The word zoom stands for the zoom of the view at that moment, which depends on the window,
    // so it is not written as a number. The word null stands for a PDF null, which tells a reader
    // to keep its present zoom.
    QTest::addColumn<QString>("destination");   // after the page reference

    QTest::newRow("XYZ with the zoom") << 2 << false << "XYZ 150 500 zoom";
    QTest::newRow("XYZ keeping the zoom") << 2 << true << "XYZ 150 500 null";
    QTest::newRow("Fit") << 3 << false << "Fit";
    QTest::newRow("FitH") << 4 << false << "FitH 500";
    // A FitR target is dragged from (150, 500) to (350, 400) but stored as left, bottom, right,
    // top, so the numbers come out as 150 400 350 500.
    QTest::newRow("FitR") << 6 << false << "FitR 150 400 350 500";
    QTest::newRow("FitBV") << 9 << false << "FitBV 150";
}

void TestAnnotationTools::inDocumentLinks()
{
    QFETCH(int, kind);
    QFETCH(bool, inheritZoom);
    QFETCH(QString, destination);

    Editor editor(textDocument(2));
    // The whole height of the page is made visible in place of the width chosen by the Editor, so
    // the points for the link and for its target both lie within the view.
    editor.view.proxy()->performOperation(PDFDrawWidgetProxy::ZoomFitHeight);
    QActionGroup group(nullptr);
    QAction* action = new QAction(&group);
    action->setData(kind);
    action->setProperty("inheritZoom", inheritZoom);
    new PDFCreateInDocumentHyperlinkTool(editor.view.proxy(), editor.toolManager.get(), &group, nullptr);
    editor.start();
    action->trigger();
    // Making such a link takes two gestures. The first draws the area to click on and must leave
    // the document alone. Only the second, which picks the target, produces a change.
    editor.drag({ QPointF(100, 300), QPointF(300, 350) });
    QCOMPARE(editor.changes, 0);
    // FitR is the one kind here whose target is an area and needs a drag; for the others a single
    // click gives the position.
    if (kind == 6)
        editor.drag({ QPointF(150, 500), QPointF(350, 400) });
    else
        editor.click(QPointF(150, 500));
    QCOMPARE(editor.changes, 1);

    const PDFAnnotationPtr link = editor.lastAnnotation();
    QCOMPARE(link->getType(), AnnotationType::Link);
    QVERIFY(!link->isExternalLinkAnnotation());
    QVERIFY(near(link->getRectangle(), QRectF(100, 300, 200, 50)));
    const PDFArray* array = static_cast<const PDFLinkAnnotation*>(link.data())->getDestination().getArray();
    QVERIFY(array);
    // The destination begins with a reference to the page itself, so the readable parts start at
    // index 1.
    QCOMPARE(array->getItem(0).getReference(), editor.current->getCatalog()->getPage(0)->getPageReference());
    QStringList parts;
    for (size_t i = 1; i < array->getCount(); ++i)
    {
        // Turns each entry into text. For XYZ the entry at index 4 is the zoom, which is compared
        // with the view's own. Other numbers are rounded to steps of 5 to absorb the mapping to
        // pixels: 148.9 divided by 5 is 29.78, rounds to 30 and is written as 150.
        const PDFObject& item = array->getItem(i);
        if (item.isName())
            parts << QString::fromLatin1(item.getString());
        else if (item.isNull())
            parts << "null";
        else if (i == 4 && kind == 2)
            parts << (std::abs(item.getNumber() - editor.view.proxy()->getZoom()) < 1e-6 ? "zoom" : QString::number(item.getNumber()));
        else
            parts << QString::number(std::round(item.getNumber() / 5.0) * 5.0);
    }
    QCOMPARE(parts.join(' '), destination);
}

void TestAnnotationTools::pageNumbers()
{
    QList<FixturePage> pages;
    // The second page has another height, so the check below can tell a distance from the top from
    // one measured from the bottom.
    pages << FixturePage{ textPage(1) } << FixturePage{ textPage(2), "0 0 400 600" } << FixturePage{ textPage(3) };
    Editor editor(buildDocument(pages));
    QAction action(nullptr);
    new PDFCreateInsertPageNumbersTool(editor.view.proxy(), editor.toolManager.get(), &action, nullptr);
    editor.start();
    action.trigger();
    // 40 points from the left, 800 from the bottom of the first page: 42 from its top.
    editor.click(QPointF(40, 800));
    // One click numbers all three pages, and does so in a single change.
    QCOMPARE(editor.changes, 1);
    for (int page = 0; page < 3; ++page)
    {
        const std::vector<PDFObjectReference>& annots = editor.current->getCatalog()->getPage(size_t(page))->getAnnotations();
        QCOMPARE(annots.size(), size_t(1));
        const PDFAnnotationPtr number = PDFAnnotation::parse(&editor.current->getStorage(), annots.front());
        QCOMPARE(number->getType(), AnnotationType::FreeText);
        QCOMPARE(number->getContents(), QString::number(page + 1));
        // The number keeps its distance from the top of each page. On the first page the upper
        // edge is expected at 842 - 42 = 800, on the second at 600 - 42 = 558. The distance from
        // the left stays 40.
        const double top = editor.current->getCatalog()->getPage(size_t(page))->getMediaBox().bottom() - 42.0;
        QVERIFY(std::abs(number->getRectangle().bottom() - top) < 1.5);
        QVERIFY(std::abs(number->getRectangle().left() - 40.0) < 1.5);
    }
}

void TestAnnotationTools::systemUserName()
{
    // The environment belongs to the whole process and later tests run in it too, so the values
    // are kept here and put back at the end.
    const QByteArray user = qgetenv("USER");
    const QByteArray userName = qgetenv("USERNAME");
    qputenv("USER", "tarn-tester");
    QCOMPARE(PDFAnnotationManager::getSystemUserName(), QStringLiteral("tarn-tester"));
    // A new manager takes the system user name as its author, and needs neither a proxy nor a
    // document for that.
    QCOMPARE(PDFWidgetAnnotationManager(nullptr, nullptr).getAuthor(), QStringLiteral("tarn-tester"));
    // Without the variables the account's own name is used.
    qunsetenv("USER");
    qunsetenv("USERNAME");
    const passwd* entry = getpwuid(getuid());
    QVERIFY(entry);
    QCOMPARE(PDFAnnotationManager::getSystemUserName(), QString::fromLocal8Bit(entry->pw_name));
    qputenv("USER", user);
    qputenv("USERNAME", userName);
}

void TestAnnotationTools::escapeCancels()
{
    Editor editor(textDocument(1));
    QAction action(nullptr);
    auto* tool = new PDFCreateLineTypeTool(editor.view.proxy(), editor.toolManager.get(), PDFCreateLineTypeTool::Type::Rectangle, &action, nullptr);
    editor.start();
    action.trigger();
    editor.mouse(QEvent::MouseButtonPress, QPointF(100, 100));
    editor.mouse(QEvent::MouseMove, QPointF(200, 200));
    // Escape comes while the button is still held. The release that follows reaches a tool that
    // has been switched off and must not finish the rectangle.
    editor.key(Qt::Key_Escape);
    editor.mouse(QEvent::MouseButtonRelease, QPointF(200, 200));
    QCOMPARE(editor.changes, 0);
    QVERIFY(!tool->isActive());
    // The action has to follow the tool, or the toolbar would show a tool as chosen that no longer
    // reacts.
    QVERIFY(!action.isChecked());

    // A text prompt cancelled adds nothing either.
    QAction freeTextAction(nullptr);
    auto* freeText = new PDFCreateFreeTextTool(editor.view.proxy(), editor.toolManager.get(), &freeTextAction, nullptr);
    // Returning false stands for a dismissed prompt. The text is left unset, as there is no answer
    // to use.
    freeText->setTextPrompt([](const QString&, const QString&, QString*) { return false; });
    // The second tool was created after the first start(), so the document is handed out again.
    editor.start();
    freeTextAction.trigger();
    editor.drag({ QPointF(100, 100), QPointF(200, 200) });
    QCOMPARE(editor.changes, 0);
}

void TestAnnotationTools::markupFromSelection()
{
    Editor editor(textDocument(1));
    QVERIFY(editor.view.waitForRendering());
    QActionGroup group(nullptr);
    QAction* strikeOut = new QAction(&group);
    strikeOut->setData(int(AnnotationType::StrikeOut));
    new PDFCreateHighlightTextTool(editor.view.proxy(), editor.toolManager.get(), &group, nullptr);
    editor.start();
    PDFSelectTextTool* select = editor.toolManager->getSelectTextTool();
    QVERIFY(select);
    // The text is selected directly through the tool, without the mouse, so that a selection
    // already exists when the markup action is triggered.
    select->selectText(0, QPointF(74, 704), QPointF(300, 704));
    QVERIFY(select->isTextSelected());
    // With text selected the trigger alone creates the annotation and no drag follows. The
    // selection is then used up, which keeps a second trigger from marking the same words again.
    strikeOut->trigger();
    QCOMPARE(editor.changes, 1);
    QCOMPARE(editor.lastAnnotation()->getType(), AnnotationType::StrikeOut);
    QVERIFY(!select->isTextSelected());
}

void TestAnnotationTools::selectMoveDelete()
{
    Editor editor(annotatedDocument());
    QVERIFY(editor.view.waitForRendering());
    QSignalSpy selection(editor.annotationManager.get(), &PDFWidgetAnnotationManager::selectionChanged);

    // A click selects the note; a drag moves it by the mouse's way.
    editor.click(QPointF(410, 510));
    QCOMPARE(editor.annotationManager->getSelectedAnnotations(), std::vector<PDFObjectReference>({ PDFObjectReference(7, 0) }));
    QCOMPARE(selection.count(), 1);
    // The mouse goes 50 to the right and 50 down, so the corner moves from (400, 500) to (450,
    // 450). The point in between adds neither distance nor a change of its own.
    editor.drag({ QPointF(410, 510), QPointF(430, 480), QPointF(460, 460) });
    QCOMPARE(editor.changes, 1);
    // The moved note is found under its old reference, so it was updated in place. Replies and the
    // selection refer to annotations by reference and would lose a note that got a new number.
    PDFAnnotationPtr moved = PDFAnnotation::parse(&editor.current->getStorage(), PDFObjectReference(7, 0));
    QVERIFY(near(moved->getRectangle(), QRectF(450, 450, 24, 24)));
    QCOMPARE(moved->getContents(), QStringLiteral("Note"));
    // The selection survives the new document.
    QCOMPARE(editor.annotationManager->getSelectedAnnotations().size(), size_t(1));

    // Delete removes it.
    editor.key(Qt::Key_Delete);
    QCOMPARE(editor.changes, 2);
    // Reading the deleted reference gives null, so the object itself is gone and not just its
    // entry in the page's list.
    QVERIFY(!PDFAnnotation::parse(&editor.current->getStorage(), PDFObjectReference(7, 0)));
    QVERIFY(editor.annotationManager->getSelectedAnnotations().empty());

    // setSelectedAnnotations selects exactly the existing ones and says so.
    selection.clear();
    // Object 77 does not exist and is dropped without an error. The signal is expected once for
    // the whole call, not once for each reference.
    editor.annotationManager->setSelectedAnnotations({ PDFObjectReference(6, 0), PDFObjectReference(77, 0) });
    QCOMPARE(editor.annotationManager->getSelectedAnnotations(), std::vector<PDFObjectReference>({ PDFObjectReference(6, 0) }));
    QCOMPARE(selection.count(), 1);

    // The edits of the comments panel.
    QVERIFY(editor.annotationManager->addAnnotationReply(PDFObjectReference(6, 0), "A reply"));
    QCOMPARE(editor.changes, 3);
    QVERIFY(editor.lastAnnotation()->isReplyTo());
    // A review state is stored as another reply to the square, so the newest annotation is checked
    // for being such a status reply.
    QVERIFY(editor.annotationManager->setAnnotationReviewState(PDFObjectReference(6, 0), "Completed"));
    QCOMPARE(PDFAnnotationManipulator::isStatusReply(editor.lastAnnotation().data()), true);
    QVERIFY(editor.annotationManager->hasAnyPageAnnotation());

    // The delete tool: a rectangle around the reply-carrying square deletes
    // nothing (it is locked); nothing changes and the refusal is told.
    QAction deleteAction(nullptr);
    new PDFDeleteAnnotationTool(editor.view.proxy(), editor.toolManager.get(), &deleteAction, nullptr);
    editor.start();
    deleteAction.trigger();
    // A refusal by a tool is reported by the tool manager, so this spy listens there and not to
    // the annotation manager.
    QSignalSpy messages(editor.toolManager.get(), &PDFToolManager::messageDisplayRequest);
    const int changes = editor.changes;
    // The dragged area reaches 10 points beyond the square on every side, so the square is fully
    // inside and only its lock can save it.
    editor.drag({ QPointF(290, 90), QPointF(410, 210) });
    QCOMPARE(editor.changes, changes);
    QCOMPARE(messages.count(), 1);
    QVERIFY(messages.first().first().toString().contains("locked"));
}

void TestAnnotationTools::lockedAndRestricted()
{
    Editor editor(annotatedDocument());
    QVERIFY(editor.view.waitForRendering());
    QSignalSpy messages(editor.annotationManager.get(), &PDFWidgetAnnotationManager::messageDisplayRequest);
    QVERIFY(editor.annotationManager->isModificationAllowed());
    QVERIFY(!editor.annotationManager->canModifyComment(PDFObjectReference(6, 0)));
    QVERIFY(editor.annotationManager->canModifyComment(PDFObjectReference(7, 0)));

    // Moving the locked square is refused with a message, the document stays.
    editor.click(QPointF(350, 150));
    QCOMPARE(editor.annotationManager->getSelectedAnnotations().size(), size_t(1));
    editor.drag({ QPointF(350, 150), QPointF(380, 120) });
    editor.key(Qt::Key_Delete);
    QCOMPARE(editor.changes, 0);
    // One message comes from the drag and one from the Delete key, since each attempt by the user
    // is answered. The direct calls below report the refusal through their return value.
    QCOMPARE(messages.count(), 2);
    QVERIFY(!editor.annotationManager->setAnnotationContents(PDFObjectReference(6, 0), "x"));
    QVERIFY(!editor.annotationManager->deleteAnnotation(PDFObjectReference(6, 0)));
    QCOMPARE(editor.changes, 0);

    // Without a document nothing may change.
    PDFWidgetAnnotationManager empty(editor.view.proxy(), nullptr);
    QVERIFY(!empty.isModificationAllowed());
    QVERIFY(!empty.addAnnotationReply(PDFObjectReference(7, 0), "x"));
    QVERIFY(!empty.hasAnyPageAnnotation());
}

void TestAnnotationTools::printManager()
{
    // Printed are those with /F Print; hidden ones never.
    QList<FixturePage> pages;
    pages << FixturePage{ textPage(1), "0 0 595 842", 0, "/Annots [6 0 R 7 0 R 8 0 R]" };
    QList<QByteArray> extra;
    extra << "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /F 4 >>";
    extra << "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /F 0 >>";
    // The flags 6 are 4 for print plus 2 for hidden, and hidden wins. The square before it has no
    // print flag, so only the first of the three, object 6, remains.
    extra << "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /F 6 >>";
    const PDFDocumentPointer document = readDocument(buildDocument(pages, extra));
    PDFCMSManager cms;
    PDFOptionalContentActivity activity(document.data(), OCUsage::Print);
    // The target is passed as the bare number 1, and the check after setDocument confirms that
    // this is the printing target. Saved or passed numbers would change their meaning if the
    // enumeration were reordered.
    PDFAnnotationManager print(nullptr, &cms, &activity, PDFMeshQualitySettings(), PDFRenderer::getDefaultFeatures(), PDFAnnotationManager::Target(1),
                               nullptr);
    print.setDocument(PDFModifiedDocument(document, &activity, PDFModifiedDocument::Reset));
    QCOMPARE(print.getTarget(), PDFAnnotationManager::Target::Print);
    QVERIFY(print.hasAnyPageAnnotation());
    const std::vector<PDFAnnotationPtr> printed = print.getPageAnnotations(0);
    QCOMPARE(printed.size(), size_t(1));
    QCOMPARE(printed.front()->getSelfReference(), PDFObjectReference(6, 0));
    // Drawing on top of the renderer's pages adds nothing and never fails.
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    PDFTextLayoutGetter getter(static_cast<const PDFTextLayoutStorage*>(nullptr), 0);
    QList<PDFRenderError> errors;
    print.drawPage(&painter, 0, nullptr, getter, QTransform(), PDFColorConvertor(), errors);
    painter.end();
    QVERIFY(errors.isEmpty());
    QCOMPARE(image.pixelColor(20, 80), QColor(Qt::white));

    PDFAnnotationManager none(nullptr, &cms, &activity, PDFMeshQualitySettings(), PDFRenderer::getDefaultFeatures(), PDFAnnotationManager::Target::View,
                              nullptr);
    // The page has no annotations at all, so the answer must be no even for the view, which is not
    // limited to those with the print flag.
    none.setDocument(PDFModifiedDocument(readDocument(textDocument(1)), &activity, PDFModifiedDocument::Reset));
    QVERIFY(!none.hasAnyPageAnnotation());
}

void TestAnnotationTools::commentCard()
{
    PDFTarnCommentCard card("Ann", "Edit comment", "Old text", "Add a comment", nullptr);
    card.setEmbedded();
    card.setPostButtonText("Save");
    QSignalSpy posted(&card, &PDFTarnCommentCard::posted);
    QSignalSpy cancelled(&card, &PDFTarnCommentCard::cancelled);
    QVERIFY(card.getTextEdit());
    QCOMPARE(card.getTextEdit()->toPlainText(), QStringLiteral("Old text"));
    QCOMPARE(card.getTextEdit()->placeholderText(), QStringLiteral("Add a comment"));
    card.getTextEdit()->setPlainText("New text");

    QPushButton* save = nullptr;
    // The button is found by the text set above, so this also shows that setPostButtonText reached
    // the visible button.
    for (QPushButton* button : card.findChildren<QPushButton*>())
    {
        if (button->text() == "Save")
            save = button;
    }
    QVERIFY(save);
    save->click();
    QCOMPARE(posted.count(), 1);
    QCOMPARE(posted.first().first().toString(), QStringLiteral("New text"));
    // Ctrl+Return posts just like the button. The card does not lock itself after the first post,
    // so the count goes to 2, and whoever listens decides when to close it.
    QTest::keyClick(card.getTextEdit(), Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(posted.count(), 2);
    QTest::keyClick(card.getTextEdit(), Qt::Key_Escape);
    QCOMPARE(cancelled.count(), 1);

    // The style widget goes into the options panel while a tool is active.
    QWidget panel;
    QVBoxLayout* layout = new QVBoxLayout(&panel);
    layout->addStretch(1);
    // The options panel is set for the whole class of style widgets, not for one tool. The panel
    // here is a local variable, so the setting is cleared at the end before it is destroyed.
    PDFAnnotationStyleWidget::setOptionsPanel(&panel);
    Editor editor(textDocument(1));
    QAction action(nullptr);
    auto* tool = new PDFCreateEllipseTool(editor.view.proxy(), editor.toolManager.get(), &action, nullptr);
    editor.start();
    action.trigger();
    QVERIFY(tool->getStyleWidget());
    QCOMPARE(tool->getStyleWidget()->parentWidget(), &panel);
    PDFAnnotationStyle style = tool->getStyle();
    style.fillColor = QColor(0, 255, 0);
    style.opacity = 0.5;
    // The style is set on the widget and read back from the tool, which shows that a change made
    // by the user in the panel reaches the tool before the next drawing.
    tool->getStyleWidget()->setStyle(style);
    QCOMPARE(tool->getStyle().opacity, 0.5);
    editor.drag({ QPointF(100, 100), QPointF(200, 200) });
    // The shared pointer is kept in a variable because the plain pointer made from it on the next
    // line is used until the end of the checks.
    const PDFAnnotationPtr last = editor.lastAnnotation();
    const auto* ellipse = static_cast<const PDFGeometryAnnotation*>(last.data());
    // Colours are stored as parts from 0 to 1, so the green of 255 becomes 1.0.
    QCOMPARE(ellipse->getInteriorColor(), std::vector<double>({ 0.0, 1.0, 0.0 }));
    QCOMPARE(ellipse->asMarkupAnnotation()->getOpacity(), 0.5);
    // Triggering the action a second time switches the tool off, and its style widget goes with
    // it.
    action.trigger();
    QVERIFY(!tool->getStyleWidget());
    PDFAnnotationStyleWidget::setOptionsPanel(nullptr);
}

void TestAnnotationTools::allKindsOnOnePage()
{
    // One annotation of each kind by the tools; the file passes qpdf and
    // pdftoppm shows it; both pictures are kept for looking at.
    Editor editor(textDocument(1));
    QVERIFY(editor.view.waitForRendering());
    auto prompt = [](const QString&, const QString&, QString* text) {
        *text = QStringLiteral("Text box words");
        return true;
    };
    // Each of these tools gets its own group, because the data of an action means something
    // different to each: an icon, a markup type or a stamp.
    QActionGroup notes(nullptr), markups(nullptr), stamps(nullptr);
    QAction* note = new QAction(&notes);
    note->setData(0);
    QAction* highlight = new QAction(&markups);
    highlight->setData(9);
    QAction* stamp = new QAction(&stamps);
    stamp->setData(0);
    QAction lineAction, rectangleAction, polygonAction, ellipseAction, inkAction, freeTextAction;
    auto* noteTool = new PDFCreateStickyNoteTool(editor.view.proxy(), editor.toolManager.get(), &notes, nullptr);
    noteTool->setTextPrompt(prompt);
    new PDFCreateHighlightTextTool(editor.view.proxy(), editor.toolManager.get(), &markups, nullptr);
    new PDFCreateStampTool(editor.view.proxy(), editor.toolManager.get(), &stamps, nullptr);
    new PDFCreateLineTypeTool(editor.view.proxy(), editor.toolManager.get(), PDFCreateLineTypeTool::Type::Arrow, &lineAction, nullptr);
    new PDFCreateLineTypeTool(editor.view.proxy(), editor.toolManager.get(), PDFCreateLineTypeTool::Type::Rectangle, &rectangleAction, nullptr);
    new PDFCreateLineTypeTool(editor.view.proxy(), editor.toolManager.get(), PDFCreateLineTypeTool::Type::Polygon, &polygonAction, nullptr);
    new PDFCreateEllipseTool(editor.view.proxy(), editor.toolManager.get(), &ellipseAction, nullptr);
    new PDFCreateFreehandCurveTool(editor.view.proxy(), editor.toolManager.get(), &inkAction, nullptr);
    auto* freeTextTool = new PDFCreateFreeTextTool(editor.view.proxy(), editor.toolManager.get(), &freeTextAction, nullptr);
    freeTextTool->setTextPrompt(prompt);
    // One call is enough here, as all nine tools already exist.
    editor.start();

    note->trigger();
    editor.click(QPointF(500, 780));
    // The previous tool is not switched off by hand. Triggering another action makes its tool the
    // active one, so each gesture below goes to the tool chosen just before it.
    highlight->trigger();
    editor.drag({ QPointF(74, 704), QPointF(300, 704) });
    stamp->trigger();
    editor.click(QPointF(420, 620));
    lineAction.trigger();
    editor.drag({ QPointF(80, 620), QPointF(300, 660) });
    rectangleAction.trigger();
    editor.drag({ QPointF(320, 420), QPointF(520, 560) });
    polygonAction.trigger();
    for (const QPointF& point : { QPointF(80, 250), QPointF(200, 330), QPointF(280, 230) })
    {
        editor.click(point);
    }
    // A polygon has no release that could end it, so Return closes it before the next tool is
    // chosen.
    editor.key(Qt::Key_Return);
    ellipseAction.trigger();
    editor.drag({ QPointF(320, 230), QPointF(520, 330) });
    inkAction.trigger();
    editor.drag({ QPointF(80, 120), QPointF(130, 180), QPointF(180, 120), QPointF(230, 180), QPointF(280, 120) });
    freeTextAction.trigger();
    editor.drag({ QPointF(320, 100), QPointF(520, 160) });
    // Nine gestures must give nine changes and nine annotations. An extra one would mean that a
    // gesture was also taken by another tool.
    QCOMPARE(editor.changes, 9);
    QCOMPARE(editor.annotationCount(), size_t(9));

    const QString folder = tarntest::makeScratchDir("annotation-tools");
    const QString path = folder + "/all-kinds.pdf";
    // Writes the document as the last edit left it, so the outside programs read the real output
    // of all nine tools together.
    QVERIFY(PDFDocumentWriter().write(path, editor.current.data(), false));
    QString check;
    QVERIFY2(tarntest::qpdfCheck(path, &check), qPrintable(check));
    // The picture is checked only where the program is installed; elsewhere the test goes on
    // without it.
    if (tarntest::hasProgram("pdftoppm"))
    {
        // At 72 dots per inch one pixel is one point, so a height y on the page is row 842 - y in
        // the picture.
        QCOMPARE(tarntest::runProcess("pdftoppm", { "-r", "72", "-png", "-singlefile", path, folder + "/pdftoppm" }).exitCode, 0);
        const QImage page(folder + "/pdftoppm.png");
        // The rectangle's red border and the highlight's yellow are there.
        QCOMPARE(page.pixelColor(420, 842 - 421).red() > 180 && page.pixelColor(420, 842 - 421).green() < 80, true);
        int yellow = 0;
        // The rows from 130 to 143 cover the line of text from 712 down to 698. With 220 columns
        // that makes 3080 pixels, of which more than 500 must be yellow. The dark letters and
        // small differences in the edges therefore do not matter.
        for (int y = 842 - 712; y < 842 - 698; ++y)
        {
            for (int x = 80; x < 300; ++x)
            {
                const QColor pixel = page.pixelColor(x, y);
                // The comparison counts as 1 or 0. The wide limits accept any strong yellow, while
                // white fails on its blue part and black on its red.
                yellow += pixel.red() > 200 && pixel.green() > 160 && pixel.blue() < 100;
            }
        }
        QVERIFY2(yellow > 500, qPrintable(QString::number(yellow)));
    }
    // The last tool is switched off first, so that the saved picture shows the page with its
    // annotations and not a tool at work. The picture is not compared with anything.
    editor.toolManager->setActiveTool(nullptr);
    QVERIFY(editor.view.waitForRendering());
    editor.view.widget->grab().save(folder + "/view.png");
}

QTEST_MAIN(TestAnnotationTools)
#include "test_annotationtools.moc"
