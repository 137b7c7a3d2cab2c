// SPDX-License-Identifier: AGPL-3.0-or-later
// Editing the outline in the editor window's side bar: which commands are
// available, moving, new items and their titles, targets, bold and italic,
// and that every edit is one undoable change of the controller's document.
#include "../controller/controllerfixture.h"
#include "modalanswerer.h"
#include "outlinefixture.h"

#include "sidebar/pdfsidebarwidget.h"
#include "windows/pdfeditormainwindow.h"

#include "pdfaction.h"
#include "pdfdocumentwriter.h"
#include "pdfencoding.h"
#include "pdfitemmodels.h"
#include "pdfwidgettool.h"

#include <QtCore/QSortFilterProxyModel>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTreeView>

using namespace controllerfixture;
using pdfviewer::PDFEditorMainWindow;
using pdfviewer::PDFSidebarWidget;
using outlinefixture::treeText;
using tarntest::ModalAnswerer;

namespace
{

// Drives the side bar's outline commands in a real editor window and checks the outcome both in
// the tree's model and in the document the controller then holds. An Editor installs a document,
// finds the tree with its proxy and source model, and only then starts to count documentModified.
// The cases select an item by its row path, trigger an action and compare the outline text, raw
// dictionary entries or the number of changes. Row paths are zero-based from the top level, so {
// 0, 1 } is the second child of the first item.
const char* const actionNames[] = {
    "actionOutlineFollow", "actionOutlineNewItem", "actionOutlineDelete", "actionOutlineRename", "actionOutlineMoveUp",
    "actionOutlineMoveDown", "actionOutlineMoveLeft", "actionOutlineMoveRight", "actionOutlineFontBold", "actionOutlineFontItalic",
    "actionOutlineSetTargetNamedDestination", "actionOutlineSetTargetFitPage", "actionOutlineSetTargetFitPageHorizontally",
    "actionOutlineSetTargetFitPageVertically", "actionOutlineSetTargetFitRectangle", "actionOutlineSetTargetFitBoundingBox",
    "actionOutlineSetTargetFitBoundingBoxHorizontally", "actionOutlineSetTargetFitBoundingBoxVertically", "actionOutlineSetTargetXYZ",
    "actionOutlineInheritZoom", "actionOutlineInheritZoomForAllChapters",
};


// The outline of a document as text.
QString documentTree(const pdf::PDFDocument* document)
{
    // Builds a new model from a copy of the document, so the text shows what the document stores
    // and not what the side bar's model happens to hold.
    pdf::PDFOutlineTreeItemModel model(QIcon(), false, nullptr);
    model.setDocument(pdf::PDFModifiedDocument(pdf::PDFDocumentPointer(new pdf::PDFDocument(*document)), nullptr, pdf::PDFModifiedDocument::Reset));
    return treeText(&model);
}

// The dictionary of the outline item reached by the row path.
const pdf::PDFDictionary* outlineItem(const pdf::PDFDocument* document, const QList<int>& path)
{
    const pdf::PDFObjectStorage& storage = document->getStorage();
    // The walk starts at the outline root, so an empty path returns the root dictionary itself and
    // not an item.
    const pdf::PDFDictionary* item = storage.getDictionaryFromObject(document->getCatalog()->getOutlinesObject());
    for (int row : path)
    {
        // Each path element goes down to the first child and then along Next. For { 0, 1 } that is
        // First to A, First to A1, Next to A2. Once a step finds nothing, item stays null to the
        // end.
        item = item ? storage.getDictionaryFromObject(item->get("First")) : nullptr;
        for (int i = 0; item && i < row; ++i)
        {
            item = storage.getDictionaryFromObject(item->get("Next"));
        }
    }
    return item;
}

// Returns 0 both for a missing item and for an item without an integer F entry. In these tests 1
// is italic, 2 is bold and 3 is both.
int flagsOf(const pdf::PDFDocument* document, const QList<int>& path)
{
    const pdf::PDFDictionary* item = outlineItem(document, path);
    // One branch is a temporary, so the whole conditional yields a temporary, and binding it to
    // the const reference keeps it alive until the function returns. The same holds in
    // destinationText().
    const pdf::PDFObject& flags = item ? document->getStorage().getObject(item->get("F")) : pdf::PDFObject();
    return flags.isInt() ? int(flags.getInteger()) : 0;
}

// The /Dest of an item as text, e.g. "[5 0 R /FitR 10 20 110 70]".
QString destinationText(const pdf::PDFDocument* document, const QList<int>& path)
{
    const pdf::PDFDictionary* item = outlineItem(document, path);
    const pdf::PDFObject& object = item ? document->getStorage().getObject(item->get("Dest")) : pdf::PDFObject();
    if (object.isString())
    {
        // A named destination is stored as a string; the round brackets tell it from an explicit
        // array in the comparisons.
        return "(" + QString::fromLatin1(object.getString()) + ")";
    }
    const pdf::PDFArray* array = object.getArray();
    if (!array)
    {
        return QString();
    }
    QStringList parts;
    for (size_t i = 0; i < array->getCount(); ++i)
    {
        // Numbers are rounded to one decimal, so 10.04 becomes 100.4, then 100, and prints as 10.
        // Whatever is no reference, name or number prints as "null", which is how an unset zoom or
        // position shows up.
        const pdf::PDFObject& part = array->getItem(i);
        if (part.isReference())
            parts << QString("%1 %2 R").arg(part.getReference().objectNumber).arg(part.getReference().generation);
        else if (part.isName())
            parts << "/" + QString::fromLatin1(part.getString());
        else if (part.isNumber())
            parts << QString::number(qRound(part.getNumber() * 10) / 10.0);
        else
            parts << "null";
    }
    return "[" + parts.join(' ') + "]";
}

// The editor window with a document installed and its side bar shown.
struct Editor
{
    // The order matters: the window is shown first, the document is installed once the models are
    // found, and the spy comes last.
    explicit Editor(pdf::PDFDocumentPointer document)
    {
        window.resize(1000, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        sidebar = window.findChild<PDFSidebarWidget*>();
        tree = sidebar->findChild<QTreeView*>("outlineTreeView");
        // The tree shows a sorting and filtering proxy, not the outline model itself. Indexes
        // built on the source model must be mapped before they are given to the tree.
        proxy = qobject_cast<QSortFilterProxyModel*>(tree->model());
        model = qobject_cast<pdf::PDFOutlineTreeItemModel*>(proxy->sourceModel());
        pdfviewer::PDFProgramControllerTestAccess::installAsRead(window.getProgramController(), document);
        window.findChild<QDockWidget*>("SidebarDockWidget")->show();
        sidebar->selectPage(PDFSidebarWidget::Outline);
        tree->expandAll();
        // Created after the document is installed, so that count() starts at 0 and covers only the
        // edits of the test.
        spy = std::make_unique<QSignalSpy>(sidebar, &PDFSidebarWidget::documentModified);
    }

    // Searches below the side bar only. Undo and redo are looked up in the window instead.
    QAction* action(const char* name) const { return sidebar->findChild<QAction*>(name); }

    // Walks down the source model one row at a time, each index being the parent of the next. An
    // empty path gives the invalid index, which stands for the root.
    QModelIndex source(const QList<int>& path) const
    {
        QModelIndex index;
        for (int row : path)
        {
            index = model->index(row, 0, index);
        }
        return index;
    }

    // The path is resolved in the source model and mapped through the proxy, because the tree
    // accepts only indexes of its own model.
    void select(const QList<int>& path) { tree->setCurrentIndex(proxy->mapFromSource(source(path))); }
    // Empty when the tree has no current item.
    QString current() const { return tree->currentIndex().data().toString(); }
    // The side bar's view of the outline; documentTree() gives the stored one, and the two are
    // compared with the same text after an edit.
    QString shown() const { return treeText(model); }
    // Asks the controller on each call, so a check after an edit or an undo sees the document that
    // is current then. Do not keep the pointer across an edit.
    pdf::PDFDocument* document() const { return window.getProgramController()->getDocument(); }

    // Which of the 21 actions are enabled, as a string of 0 and 1.
    QString enabled() const
    {
        // Character i belongs to actionNames[i], so the strings in enablingTable_data() depend on
        // the order of that array. Reordering it means rewriting every expected string.
        QString result;
        for (const char* name : actionNames)
        {
            result += action(name)->isEnabled() ? '1' : '0';
        }
        return result;
    }

    // Declared first and so destroyed last: the side bar and the tree below are its children, and
    // the spy watches the side bar.
    PDFEditorMainWindow window;
    PDFSidebarWidget* sidebar = nullptr;
    QTreeView* tree = nullptr;
    QSortFilterProxyModel* proxy = nullptr;
    pdf::PDFOutlineTreeItemModel* model = nullptr;
    std::unique_ptr<QSignalSpy> spy;
};

// Finds the in-place editor, which Qt's item views create as a child of the viewport. Hidden ones
// are passed over, because a closed editor can linger until the event loop deletes it. Returns
// null when no item is being edited.
QLineEdit* openEditor(QTreeView* tree)
{
    for (QLineEdit* edit : tree->viewport()->findChildren<QLineEdit*>())
    {
        if (edit->isVisible())
        {
            return edit;
        }
    }
    return nullptr;
}

// Presses and releases the left button on two page points of the view (a pick).
void dragOnPage(pdf::PDFWidget* widget, pdf::PDFInteger page, QPointF from, QPointF to)
{
    // The page is a zero-based index and the points are in page coordinates. Mapping them to the
    // widget rounds to whole pixels, so what comes back from the pick can differ slightly from
    // what went in.
    pdf::PDFDrawWidgetProxy* proxy = widget->getDrawWidgetProxy();
    const QTransform matrix = proxy->getPagePointToWidgetMatrix(page);
    QWidget* target = widget->getDrawWidget();
    const QPoint start = matrix.map(from).toPoint();
    const QPoint end = matrix.map(to).toPoint();
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(target, end);
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, end);
}

// The same outline as in the other cases, so that any difference in the enabled commands comes
// from the restriction alone.
pdf::PDFDocumentPointer restrictedOutlineDocument()
{
    return restrictedDocument(outlinefixture::outlineDocument());
}

}   // namespace

// Each case builds its own Editor from a fresh document, so no edit, selection or undo step
// carries over to the next one.
class OutlineEditingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void enablingTable_data();
    void enablingTable();
    void restrictedDocumentKeepsOnlyFollow();
    void moves();
    void repeatedMoveUpKeepsTheItem();
    void newItem_data();
    void newItem();
    void newItemTitleFromSelection();
    void targets();
    void namedDestination();
    void inheritZoomForAllChapters_data();
    void inheritZoomForAllChapters();
    void boldItalicUndoRedo();
    void writtenDocumentPassesChecks();
};

void OutlineEditingTest::initTestCase()
{
    prepareApplication();
}

void OutlineEditingTest::enablingTable_data()
{
    // The path selects the current item. The expected text is 21 characters long, 10 + 9 + 2,
    // written as adjacent literals that the language joins into one string.
    QTest::addColumn<QList<int>>("path");
    QTest::addColumn<QString>("expected");

    // Follow New Delete Rename Up Down Left Right Bold Italic | 9 targets | Inherit, Inherit all
    QTest::newRow("no item") << QList<int>() << "0100000000" "000000000" "01";
    // A has no sibling above it, so it can neither move up nor become a child of one with Move
    // Right, and at the top level there is nothing to move left to.
    QTest::newRow("top-level first item, XYZ (A)") << QList<int>{ 0 } << "1111010011" "111111111" "11";
    QTest::newRow("first sibling, XYZ (A1)") << QList<int>{ 0, 0 } << "1111011011" "111111111" "11";
    // A2 is last, so Move Down is off, while Move Left and Move Right both have a place to go. Its
    // Fit target carries no zoom, so only the command for all chapters can inherit one.
    QTest::newRow("last sibling, Fit (A2)") << QList<int>{ 0, 1 } << "1111101111" "111111111" "01";
    QTest::newRow("middle top-level, XYZ (B)") << QList<int>{ 1 } << "1111110111" "111111111" "11";
    // An item with a URI still accepts all nine targets, but has no zoom to inherit. The last
    // digit is 1 in each row, because it depends on the whole outline and not on the current item.
    QTest::newRow("last top-level, URI (C)") << QList<int>{ 2 } << "1111100111" "111111111" "01";
}

void OutlineEditingTest::enablingTable()
{
    QFETCH(QList<int>, path);
    QFETCH(QString, expected);

    Editor editor(readDocument(outlinefixture::outlineDocument()));
    // The row without a path leaves the tree with no current item, which is the state it checks.
    if (!path.isEmpty())
    {
        editor.select(path);
    }
    QCOMPARE(editor.enabled(), expected);
}

void OutlineEditingTest::restrictedDocumentKeepsOnlyFollow()
{
    pdf::PDFDocumentPointer document = restrictedOutlineDocument();
    QVERIFY(document);
    Editor editor(document);
    // The restriction takes away editing only; the outline itself is still shown in full.
    QCOMPARE(editor.shown(), QString("A(A1,A2),B,C"));
    editor.select({ 1 });
    QCOMPARE(editor.enabled(), QString("1000000000" "000000000" "00"));

    // The context menu shows the same: only Follow can be chosen.
    QStringList enabledInMenu;
    // Armed before the menu is requested, because the menu holds up the emit below until it is
    // closed. The timer fires inside the menu's own event loop, notes the entries and closes it.
    QTimer::singleShot(100, [&enabledInMenu]() {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
        {
            return;
        }
        // A std::function, so that the lambda can call itself by name. An entry with a submenu is
        // not counted itself, only the entries inside it.
        std::function<void(QMenu*)> collect = [&](QMenu* current) {
            for (QAction* action : current->actions())
            {
                if (action->menu())
                    collect(action->menu());
                else if (!action->isSeparator() && action->isEnabled())
                    enabledInMenu << action->objectName();
            }
        };
        collect(menu);
        menu->close();
    });
    // The rectangle is in viewport coordinates, and the signal is emitted directly in place of a
    // right click.
    const QPoint point = editor.tree->visualRect(editor.tree->currentIndex()).center();
    emit editor.tree->customContextMenuRequested(point);
    QCOMPARE(enabledInMenu, QStringList{ "actionOutlineFollow" });

    // Dragging and editing in place are refused as well.
    const QModelIndex b = editor.source({ 1 });
    // Neither flag may be set. The model also has to refuse setData() on its own, since that call
    // does not pass through the view.
    QVERIFY(!(editor.model->flags(b) & (Qt::ItemIsEditable | Qt::ItemIsDragEnabled)));
    QVERIFY(!editor.model->setData(b, "Renamed"));
    editor.tree->edit(editor.tree->currentIndex());
    QVERIFY(!openEditor(editor.tree));
    // None of the refused attempts may be reported as a change.
    QCOMPARE(editor.spy->count(), 0);
}

void OutlineEditingTest::moves()
{
    Editor editor(readDocument(outlinefixture::outlineDocument()));

    // Move Left on A2: right after A.
    editor.select({ 0, 1 });
    editor.action("actionOutlineMoveLeft")->trigger();
    QCOMPARE(editor.shown(), QString("A(A1),A2,B,C"));
    QCOMPARE(editor.current(), QString("A2"));
    QCOMPARE(editor.spy->count(), 1);
    // The stored outline has to agree with the one on screen.
    QCOMPARE(documentTree(editor.document()), QString("A(A1),A2,B,C"));

    // Move Right on B (after undoing): A's third child.
    editor.window.findChild<QAction*>("actionUndo")->trigger();
    QCOMPARE(editor.shown(), QString("A(A1,A2),B,C"));
    editor.select({ 1 });
    editor.action("actionOutlineMoveRight")->trigger();
    // Move Right makes B a child of the sibling above it, which is A, and appends it after A's
    // existing children.
    QCOMPARE(editor.shown(), QString("A(A1,A2,B),C"));
    QCOMPARE(editor.current(), QString("B"));
    QCOMPARE(documentTree(editor.document()), QString("A(A1,A2,B),C"));

    // Move Down and Move Up at the ends of their siblings are disabled.
    editor.select({ 0, 2 });
    QVERIFY(!editor.action("actionOutlineMoveDown")->isEnabled());
    editor.select({ 0, 0 });
    QVERIFY(!editor.action("actionOutlineMoveUp")->isEnabled());
    // A1 changes places with A2 and stays under A, so the children now read A2, A1, B.
    editor.action("actionOutlineMoveDown")->trigger();
    QCOMPARE(editor.shown(), QString("A(A2,A1,B),C"));
    // Move Left, Move Right and Move Down make three. The undo in between is not counted by this
    // signal.
    QCOMPARE(editor.spy->count(), 3);
}

void OutlineEditingTest::repeatedMoveUpKeepsTheItem()
{
    Editor editor(readDocument(outlinefixture::outlineDocument()));
    editor.select({ 2 });
    editor.window.activateWindow();
    // Only an active window can give the tree the keyboard focus, and both arrive through the
    // event loop, hence the waiting.
    QVERIFY(QTest::qWaitForWindowActive(&editor.window));
    editor.tree->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editor.tree));

    // The shortcut, pressed twice while the tree has the focus.
    for (const char* expected : { "A(A1,A2),C,B", "C,A(A1,A2),B" })
    {
        // C first passes B and then A with its whole subtree. It has to stay the current item
        // after the first press, or the second press would move something else.
        QTest::keyClick(editor.tree, Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(editor.shown(), QString(expected));
        QCOMPARE(editor.current(), QString("C"));
        QCOMPARE(documentTree(editor.document()), QString(expected));
    }
    QCOMPARE(editor.spy->count(), 2);
    // C is now the first item, so there is nowhere further up.
    QVERIFY(!editor.action("actionOutlineMoveUp")->isEnabled());
}

void OutlineEditingTest::newItem_data()
{
    QTest::addColumn<QList<int>>("current");
    QTest::addColumn<bool>("escape");
    QTest::addColumn<QString>("tree");

    // The new item becomes the next sibling of the current one, at the same level: after A1 and
    // before A2.
    QTest::newRow("after the current item") << QList<int>{ 0, 0 } << false << "A(A1,Intro,A2),B,C";
    QTest::newRow("no current item: at the end") << QList<int>() << false << "A(A1,A2),B,C,Intro";
    // The expected tree is the unchanged outline, because an abandoned item must leave neither a
    // row nor a change behind.
    QTest::newRow("escape leaves no trace") << QList<int>{ 1 } << true << "A(A1,A2),B,C";
}

void OutlineEditingTest::newItem()
{
    QFETCH(QList<int>, current);
    QFETCH(bool, escape);
    QFETCH(QString, tree);

    Editor editor(readDocument(outlinefixture::outlineDocument()));
    if (!current.isEmpty())
    {
        editor.select(current);
    }
    editor.action("actionOutlineNewItem")->trigger();
    QLineEdit* edit = openEditor(editor.tree);
    QVERIFY(edit);
    // The row with the open editor is provisional; the document changes only when the title is
    // confirmed.
    QCOMPARE(editor.spy->count(), 0);

    if (escape)
    {
        QTest::keyClick(edit, Qt::Key_Escape);
    }
    else
    {
        edit->setText("Intro");
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // The editor closes through the event loop, so its disappearance is waited for.
    QTRY_VERIFY(!openEditor(editor.tree));
    QCOMPARE(editor.shown(), tree);
    QCOMPARE(editor.spy->count(), escape ? 0 : 1);
    QCOMPARE(documentTree(editor.document()), tree);
    if (!escape)
    {
        // The new item fits the shown first page.
        const int row = current.isEmpty() ? 3 : current.last() + 1;
        // Works out where the new item landed. From { 0, 0 } the row is 1 and the path { 0, 1 };
        // from an empty path it is { 3 }, after the three top-level items.
        QList<int> path = current;
        if (path.isEmpty())
            path << row;
        else
            path.last() = row;
        QCOMPARE(destinationText(editor.document(), path), QString("[3 0 R /Fit]"));
        QCOMPARE(editor.current(), QString("Intro"));
    }
}

void OutlineEditingTest::newItemTitleFromSelection()
{
    // Repeats seven characters, a word with a digit and two spaces. The sizes 0, 7 and 14 give
    // "word0  word7  word4  ", and 43 rounds reach 301 characters, cut to 300. The double spaces
    // are there to be collapsed.
    QByteArray text;
    while (text.size() < 300)
    {
        text += "word" + QByteArray::number(text.size() % 10) + "  ";
    }
    text.truncate(300);
    Editor editor(readDocument(outlinefixture::outlineDocument(false, false, text)));

    pdf::PDFToolManager* tools = editor.window.getProgramController()->getPdfWidget()->getToolManager();
    tools->getSelectTextTool()->selectAll();
    // The selected text is not ready at once, and it has to be longer than the title limit for the
    // cut to show.
    QTRY_VERIFY(tools->getSelectTextTool()->getSelectedText({ 0 }).size() > 200);

    editor.select({ 1 });
    editor.action("actionOutlineNewItem")->trigger();
    QLineEdit* edit = openEditor(editor.tree);
    QVERIFY(edit);
    const QString title = edit->text();
    // 128 characters of text plus the ellipsis that marks the cut.
    QCOMPARE(title.size(), 129);
    QVERIFY(title.endsWith(QChar(0x2026)));
    QVERIFY2(title.startsWith("word0 word7 word"), qPrintable(title));
    QVERIFY(!title.contains("  "));

    // Confirming the prefilled title commits the item once.
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_VERIFY(!openEditor(editor.tree));
    QCOMPARE(editor.spy->count(), 1);
    // B was current at row 1, so the new item is at row 2.
    const pdf::PDFDictionary* item = outlineItem(editor.document(), { 2 });
    QVERIFY(item);
    // The stored title is an encoded byte string. It is decoded before comparing, because Latin-1
    // has no ellipsis.
    QCOMPARE(pdf::PDFEncoding::convertTextString(editor.document()->getStorage().getObject(item->get("Title")).getString()), title);
}

void OutlineEditingTest::targets()
{
    Editor editor(readDocument(outlinefixture::outlineDocument()));
    pdf::PDFWidget* widget = editor.window.getProgramController()->getPdfWidget();
    // Page indexes are zero-based, so this shows page 2. The events are processed before any page
    // point is mapped to the widget.
    widget->getDrawWidgetProxy()->goToPage(1);
    QCoreApplication::processEvents();

    // Fit Rectangle: (10, 20), 100 x 50 drawn on page 2.
    editor.select({ 2 });
    editor.action("actionOutlineSetTargetFitRectangle")->trigger();
    // Triggering only starts the pick; nothing changes until the rectangle has been drawn.
    QCOMPARE(editor.spy->count(), 0);
    dragOnPage(widget, 1, QPointF(10, 20), QPointF(110, 70));
    QCOMPARE(editor.spy->count(), 1);
    const QString fitR = destinationText(editor.document(), { 2 });
    QVERIFY2(fitR.startsWith("[5 0 R /FitR "), qPrintable(fitR));
    // The prefix "[5 0 R /FitR " is 13 characters long, and chopped(1) drops the closing bracket,
    // which leaves the four numbers.
    const QStringList values = fitR.mid(13).chopped(1).split(' ');
    QCOMPARE(values.size(), 4);
    // Left, bottom, right and top, which are the two corners of the drag.
    const double expected[] = { 10, 20, 110, 70 };
    for (int i = 0; i < 4; ++i)
    {
        // The pick goes through whole pixels of the view.
        QVERIFY2(qAbs(values[i].toDouble() - expected[i]) <= 1.0, qPrintable(fitR));
    }
    // The item's URI action has given way to the destination.
    QVERIFY(!outlineItem(editor.document(), { 2 })->hasKey("A"));

    // Fit Page Horizontally: a click on page 2.
    editor.select({ 0, 1 });
    editor.action("actionOutlineSetTargetFitPageHorizontally")->trigger();
    const QPoint click = widget->getDrawWidgetProxy()->getPagePointToWidgetMatrix(1).map(QPointF(300, 400)).toPoint();
    QTest::mouseClick(widget->getDrawWidget(), Qt::LeftButton, Qt::NoModifier, click);
    QCOMPARE(editor.spy->count(), 2);
    // Only the page is taken from the click. The height of 400 is not stored; the null leaves the
    // vertical position as it is.
    QCOMPARE(destinationText(editor.document(), { 0, 1 }), QString("[5 0 R /FitH null]"));
    QCOMPARE(editor.current(), QString("A2"));
}

void OutlineEditingTest::namedDestination()
{
    Editor editor(readDocument(outlinefixture::outlineDocument()));
    editor.select({ 1 });

    QStringList names;
    ModalAnswerer answerer;
    // Returns false for a dialog that is not the one expected, and true once it has been answered.
    answerer.custom([&names](QDialog* dialog) {
        QComboBox* combo = dialog->findChild<QComboBox*>();
        if (!combo || dialog->windowTitle() != "Select Named Destination")
        {
            return false;
        }
        for (int i = 0; i < combo->count(); ++i)
        {
            names << combo->itemText(i);
        }
        combo->setCurrentText("b");
        dialog->accept();
        return true;
    });
    editor.action("actionOutlineSetTargetNamedDestination")->trigger();
    QCOMPARE(names, QStringList({ "a", "b" }));
    QCOMPARE(editor.spy->count(), 1);
    // The item stores the name as a string, not the page array the name leads to.
    QCOMPARE(destinationText(editor.document(), { 1 }), QString("(b)"));

    // Cancelled: nothing changes.
    answerer.custom([](QDialog* dialog) {
        // The second trigger opens a second dialog, which needs a handler of its own.
        dialog->reject();
        return true;
    });
    editor.action("actionOutlineSetTargetNamedDestination")->trigger();
    QCOMPARE(editor.spy->count(), 1);
}

void OutlineEditingTest::inheritZoomForAllChapters_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
}

void OutlineEditingTest::inheritZoomForAllChapters()
{
    QFETCH(bool, yes);

    Editor editor(readDocument(outlinefixture::outlineDocument()));
    editor.select({ 1 });
    QAction* inheritAll = editor.action("actionOutlineInheritZoomForAllChapters");
    QVERIFY(inheritAll->isEnabled());

    QString text;
    ModalAnswerer answerer;
    answerer.custom([&text, yes](QDialog* dialog) {
        QMessageBox* box = qobject_cast<QMessageBox*>(dialog);
        if (!box)
        {
            return false;
        }
        text = box->text();
        // Clicking the box's own button ends it with that result, as a user would.
        box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        return true;
    });
    inheritAll->trigger();
    // The three links are A, A1 and B, which have XYZ targets. A2 with Fit and C with its URI are
    // not counted.
    QCOMPARE(text, QString("3 link(s) will be fixed to inherit zoom.\n\nDo you want to perform this action?"));

    if (yes)
    {
        // One change per link.
        QCOMPARE(editor.spy->count(), 3);
        // No link with a zoom of its own is left, so the command has nothing more to do.
        QVERIFY(!inheritAll->isEnabled());
        QCOMPARE(destinationText(editor.document(), { 0 }), QString("[3 0 R /XYZ 0 792 null]"));
        QCOMPARE(destinationText(editor.document(), { 0, 0 }), QString("[5 0 R /XYZ 0 700 null]"));
        // Only the last element changes: B keeps its position 10, 500 and its zoom goes from 3 to
        // null.
        QCOMPARE(destinationText(editor.document(), { 1 }), QString("[5 0 R /XYZ 10 500 null]"));
        QCOMPARE(editor.current(), QString("B"));
    }
    else
    {
        QCOMPARE(editor.spy->count(), 0);
        QVERIFY(inheritAll->isEnabled());
        QCOMPARE(destinationText(editor.document(), { 1 }), QString("[5 0 R /XYZ 10 500 3]"));
    }
}

void OutlineEditingTest::boldItalicUndoRedo()
{
    Editor editor(readDocument(outlinefixture::outlineDocument()));
    QAction* bold = editor.action("actionOutlineFontBold");
    QAction* italic = editor.action("actionOutlineFontItalic");
    QAction* undo = editor.window.findChild<QAction*>("actionUndo");
    QAction* redo = editor.window.findChild<QAction*>("actionRedo");

    editor.select({ 1 });
    bold->trigger();
    QVERIFY(bold->isChecked());
    editor.select({ 2 });
    italic->trigger();
    editor.select({ 0 });
    bold->trigger();
    italic->trigger();
    // B bold, C italic, A bold and A italic are four separate changes.
    QCOMPARE(editor.spy->count(), 4);
    const pdf::PDFDocument* document = editor.document();
    QCOMPARE(flagsOf(document, { 1 }), 2);
    QCOMPARE(flagsOf(document, { 2 }), 1);
    QCOMPARE(flagsOf(document, { 0 }), 3);
    QVERIFY(bold->isChecked() && italic->isChecked());

    // Undo walks back through the trees; the current item stays A.
    const QList<QList<int>> expectedFlags = { { 2, 1, 2, 0 }, { 0, 1, 2, 0 }, { 0, 0, 2, 0 }, { 0, 0, 0, 0 } };
    // The first three numbers of a row are the flags of A, C and B, in that order.
    for (const QList<int>& flags : expectedFlags)
    {
        // The steps come off in reverse: A's italic takes 3 to 2, A's bold takes 2 to 0, then C's
        // italic and at last B's bold are cleared.
        undo->trigger();
        QCOMPARE(flagsOf(editor.document(), { 0 }), flags[0]);
        QCOMPARE(flagsOf(editor.document(), { 2 }), flags[1]);
        QCOMPARE(flagsOf(editor.document(), { 1 }), flags[2]);
        QCOMPARE(editor.shown(), QString("A(A1,A2),B,C"));
        QCOMPARE(editor.current(), QString("A"));
        // Bit 2 is bold. The action's check mark has to follow the undo although the current item
        // did not change.
        QCOMPARE(bold->isChecked(), bool(flags[0] & 2));
        QCOMPARE(editor.model->getOutlineItem(editor.source({ 0 }))->isFontBold(), bool(flags[0] & 2));
    }
    // Four changes and four undos leave nothing to take back.
    QVERIFY(!undo->isEnabled());
    for (int i = 0; i < 4; ++i)
    {
        redo->trigger();
    }
    QCOMPARE(flagsOf(editor.document(), { 0 }), 3);
    QCOMPARE(flagsOf(editor.document(), { 1 }), 2);
    QVERIFY(editor.model->getOutlineItem(editor.source({ 0 }))->isFontItalics());
    QCOMPARE(editor.current(), QString("A"));
}

void OutlineEditingTest::writtenDocumentPassesChecks()
{
    Editor editor(readDocument(outlinefixture::outlineDocument()));
    editor.select({ 1 });
    // B goes under A, giving A(A1,A2,B),C, and deleting A1 then leaves A(A2,B),C. The written file
    // thus has both a moved and a removed item.
    editor.action("actionOutlineMoveRight")->trigger();
    editor.select({ 0, 0 });
    editor.action("actionOutlineDelete")->trigger();
    QCOMPARE(editor.shown(), QString("A(A2,B),C"));
    QCOMPARE(editor.spy->count(), 2);

    const QString path = tarntest::makeScratchDir("outline-editing-written") + "/edited.pdf";
    pdf::PDFDocumentWriter writer;
    QVERIFY(writer.write(path, editor.document(), false));
    QString output;
    QVERIFY2(tarntest::qpdfCheck(path, &output), qPrintable(output));
    // The page text is still readable after the outline was rewritten.
    QVERIFY(tarntest::pdfToText(path).contains("Page 3"));
    // This part runs only where mutool is installed; the checks above run everywhere.
    if (tarntest::hasProgram("mutool"))
    {
        const QByteArray listing = tarntest::runProcess("mutool", { "show", path, "outline" }).standardOutput;
        // The quotes belong to the search text, so that "A" is not found inside "A2".
        QVERIFY2(listing.indexOf("\"A\"") < listing.indexOf("\"A2\"") && listing.indexOf("\"A2\"") < listing.indexOf("\"B\"") &&
                     listing.indexOf("\"B\"") < listing.indexOf("\"C\"") && !listing.contains("\"A1\""),
                 listing.constData());
    }
}

QTEST_MAIN(OutlineEditingTest)
#include "test_outlineediting.moc"
