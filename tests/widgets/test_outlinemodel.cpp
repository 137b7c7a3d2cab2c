// SPDX-License-Identifier: AGPL-3.0-or-later
// The editable outline model and writing its tree back into a document:
// structure edits, the move rule, drops, permissions, the kept tree across a
// commit, and the written outline as qpdf and mutool see it.
#include "outlinefixture.h"
#include "widgetfixtures.h"

#include "pdfaction.h"
#include "pdfdocumentbuilder.h"
#include "pdfdocumentwriter.h"
#include "pdfitemmodels.h"

#include <QtTest/QAbstractItemModelTester>
#include <QtCore/QMimeData>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace pdf;
using outlinefixture::treeText;

namespace
{


// Follows row numbers down from the top level, always in column 0. In the fixture tree
// A(A1,A2),B,C the path { 0, 1 } is A2, and an empty path gives the invalid index that stands for
// the top level.
QModelIndex at(const QAbstractItemModel& model, std::initializer_list<int> path)
{
    QModelIndex index;
    for (int row : path)
    {
        index = model.index(row, 0, index);
    }
    return index;
}

// The model with the document, as the side bar holds it.
struct Outline
{
    // The tester is attached before the document is set, so it also watches the first filling of
    // the model, and afterwards each structural change a test makes.
    explicit Outline(PDFDocumentPointer document, bool editable = true) : model(QIcon(), editable, nullptr), tester(&model)
    {
        setDocument(document);
    }

    // Takes both new documents and committed ones. The None flag gives no hint of what changed, so
    // whether the tree is kept or rebuilt is up to the model; commitKeepsTheTree() relies on that.
    void setDocument(PDFDocumentPointer newDocument)
    {
        document = newDocument;
        model.setDocument(PDFModifiedDocument(document, nullptr, PDFModifiedDocument::None));
    }

    // As the side bar commits: the document with the model's tree.
    PDFDocumentPointer commit()
    {
        // Builds on the document currently held, replacing its outline with the model's tree. The
        // result goes back into the same model, so a second commit starts from the first one's
        // document.
        PDFDocumentBuilder builder(document.data());
        builder.setOutline(model.getRootOutlineItem());
        PDFDocumentPointer result(new PDFDocument(builder.build()));
        setDocument(result);
        return result;
    }

    // The order of these members matters: the tester is constructed with the model's address, so
    // the model must be built before it and destroyed after it.
    PDFOutlineTreeItemModel model;
    QAbstractItemModelTester tester;
    PDFDocumentPointer document;
};

// The tree a fresh model shows for the document.
QString shownTree(PDFDocumentPointer document)
{
    // Uses a new model, so the text shows what was stored in the document and not what an edited
    // model still has in memory.
    Outline outline(document);
    return treeText(&outline.model);
}

// Writes the document and reads it back from the file.
PDFDocumentPointer writeAndRead(const PDFDocument* document, const QString& path)
{
    // Returns null when writing fails, so callers must check the result. Reading the bytes back
    // from disk makes the parser see the written file and not the objects in memory.
    PDFDocumentWriter writer;
    if (!writer.write(path, document, false))
    {
        return nullptr;
    }
    return widgetfixtures::readDocument(tarntest::readFile(path));
}

}   // namespace

// Trees are compared as text: commas separate siblings and parentheses hold children, so
// A(A1,A2),B,C has three top-level items, the first with two children. Each test loads its own
// copy of the fixture.
class OutlineModelTest : public QObject
{
    Q_OBJECT

private slots:
    void moves_data();
    void moves();
    void insertAndRemove();
    void setters();
    void dropIsOneMove();
    void restrictedDocumentRefusesEdits();
    void commitKeepsTheTree();
    void writtenOutline();
    void badOutlines_data();
    void badOutlines();
    void destinationToRemovedPageIsDropped();
};

// Source and destination parent are paths of row numbers, an empty path being the top level. The
// destination row follows the Qt rule for moveRows: it is the row to insert before, counted while
// the item is still in its old place.
void OutlineModelTest::moves_data()
{
    QTest::addColumn<QList<int>>("source");
    QTest::addColumn<QList<int>>("destinationParent");
    QTest::addColumn<int>("destinationRow");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QString>("tree");

    const QString unchanged = "A(A1,A2),B,C";
    // B is at row 1 and goes before row 3, which is the end of the three items. Once B has left
    // row 1, C moves up and B ends at row 2.
    QTest::newRow("down within parent (row + 2)") << QList<int>{ 1 } << QList<int>() << 3 << true << "A(A1,A2),C,B";
    QTest::newRow("up within parent") << QList<int>{ 2 } << QList<int>() << 1 << true << "A(A1,A2),C,B";
    QTest::newRow("outdent A2 after A") << QList<int>{ 0, 1 } << QList<int>() << 1 << true << "A(A1),A2,B,C";
    // A has two children, so row 2 is the place after the last one.
    QTest::newRow("indent B as A's last child") << QList<int>{ 1 } << QList<int>{ 0 } << 2 << true << "A(A1,A2,B),C";
    // Going before itself changes nothing, which counts as a refused move: it returns false and
    // sends no signal.
    QTest::newRow("onto its own place") << QList<int>{ 1 } << QList<int>() << 1 << false << unchanged;
    QTest::newRow("into itself") << QList<int>{ 0 } << QList<int>{ 0 } << 0 << false << unchanged;
    // Moving an item below itself or one of its descendants would cut the branch off from the root
    // and make a cycle.
    QTest::newRow("into its own child") << QList<int>{ 0 } << QList<int>{ 0, 0 } << 0 << false << unchanged;
    // With three top-level items, 3 is the last valid destination row and 4 is refused.
    QTest::newRow("row beyond the end") << QList<int>{ 1 } << QList<int>() << 4 << false << unchanged;
}

// Each row is checked three ways: the return value and signal, the tree the model shows, and the
// tree a second model reads from the committed document. Refused moves go through the same steps
// and must leave all of it unchanged.
void OutlineModelTest::moves()
{
    QFETCH(QList<int>, source);
    QFETCH(QList<int>, destinationParent);
    QFETCH(int, destinationRow);
    QFETCH(bool, moved);
    QFETCH(QString, tree);

    Outline outline(widgetfixtures::readDocument(outlinefixture::outlineDocument()));
    QCOMPARE(treeText(&outline.model), QString("A(A1,A2),B,C"));

    // Does the same walk as at(), which takes an initializer list and so cannot be given a path
    // fetched from a data row.
    auto index = [&](const QList<int>& path) {
        QModelIndex result;
        for (int row : path)
        {
            result = outline.model.index(row, 0, result);
        }
        return result;
    };
    // Taken before the move, since a plain QModelIndex may not be used after the structure has
    // changed. The title is saved as well, to prove that the index still means the same item and
    // not whichever one now has its row.
    const QPersistentModelIndex item = index(source);
    const QString title = item.data().toString();
    QSignalSpy movedSpy(&outline.model, &QAbstractItemModel::rowsMoved);

    QCOMPARE(outline.model.moveRows(item.parent(), item.row(), 1, index(destinationParent), destinationRow), moved);
    QCOMPARE(treeText(&outline.model), tree);
    // A move must be reported as one rowsMoved; a removal followed by an insertion would lose
    // selection and persistent indexes.
    QCOMPARE(movedSpy.count(), moved ? 1 : 0);
    // The persistent index follows the item.
    QVERIFY(item.isValid());
    QCOMPARE(item.data().toString(), title);

    // The written document has the same tree.
    Outline written(outline.commit());
    QCOMPARE(treeText(&written.model), tree);
}

void OutlineModelTest::insertAndRemove()
{
    Outline outline(widgetfixtures::readDocument(outlinefixture::outlineDocument()));
    QSignalSpy inserted(&outline.model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&outline.model, &QAbstractItemModel::rowsRemoved);

    // Row 1 below A lies between A1 and A2, so the new item takes path { 0, 1 } and A2 moves to {
    // 0, 2 }.
    QVERIFY(outline.model.insertRows(1, 1, at(outline.model, { 0 })));
    QCOMPARE(inserted.count(), 1);
    QVERIFY(outline.model.setData(at(outline.model, { 0, 1 }), "New", Qt::EditRole));
    QCOMPARE(treeText(&outline.model), QString("A(A1,New,A2),B,C"));
    // A has three children by now, so rows 0 to 3 can be inserted at and 4 is past the end.
    QVERIFY(!outline.model.insertRows(4, 1, at(outline.model, { 0 })));
    QVERIFY(!outline.model.insertRows(-1, 1));

    // A goes with its children.
    QVERIFY(outline.model.removeRows(0, 1));
    // Only the top row of the removed branch is reported; A1 and A2 go along without signals of
    // their own.
    QCOMPARE(removed.count(), 1);
    QCOMPARE(treeText(&outline.model), QString("B,C"));
    // Only B and C are left, at rows 0 and 1, so two rows from row 1 would run past the end. The
    // request is refused as a whole: the commit below still shows both items.
    QVERIFY(!outline.model.removeRows(1, 2));

    QCOMPARE(shownTree(outline.commit()), QString("B,C"));

    // Removing every item removes the outline; a first item creates it again.
    QVERIFY(outline.model.removeRows(0, 2));
    PDFDocumentPointer empty = outline.commit();
    QVERIFY(empty->getCatalog()->getOutlinesObject().isNull());
    // A document without an outline still needs a usable, empty root in the model, or no first
    // item could be inserted.
    Outline fresh(empty);
    QVERIFY(fresh.model.isEmpty());
    QVERIFY(fresh.model.insertRows(0, 1));
    fresh.model.setData(fresh.model.index(0, 0), "First");
    QCOMPARE(shownTree(fresh.commit()), QString("First"));
}

// Checks font style and destination edits twice: in the model through its signals and getters,
// then in the dictionaries that a commit writes.
void OutlineModelTest::setters()
{
    Outline outline(widgetfixtures::readDocument(outlinefixture::outlineDocument()));
    QSignalSpy changed(&outline.model, &QAbstractItemModel::dataChanged);
    const QModelIndex b = at(outline.model, { 1 });
    const QModelIndex c = at(outline.model, { 2 });

    QVERIFY(outline.model.setFontBold(b, true));
    QVERIFY(outline.model.setFontItalics(c, true));
    // Each successful setter sends one dataChanged, so the count goes from 2 here to 3 after
    // setDestination().
    QCOMPARE(changed.count(), 2);
    QVERIFY(outline.model.getOutlineItem(b)->isFontBold());

    PDFDestination destination;
    destination.setDestinationType(DestinationType::FitR);
    destination.setPageIndex(1);
    // Index 1 and object 5 both mean the second page. The written array has to hold the reference,
    // as checked below.
    destination.setPageReference(PDFObjectReference(5, 0));
    destination.setLeft(10);
    destination.setBottom(20);
    destination.setRight(110);
    destination.setTop(70);
    // C's URI action gives way to the destination.
    QVERIFY(outline.model.setDestination(c, destination));
    QCOMPARE(changed.count(), 3);
    const PDFActionGoTo* goTo = dynamic_cast<const PDFActionGoTo*>(outline.model.getAction(c));
    QVERIFY(goTo);
    QCOMPARE(goTo->getDestination().getDestinationType(), DestinationType::FitR);
    // A default-made destination is not valid and must be refused, and so must an invalid index in
    // the next line.
    QVERIFY(!outline.model.setDestination(c, PDFDestination()));
    QVERIFY(!outline.model.setFontBold(QModelIndex(), true));

    PDFDocumentPointer document = outline.commit();
    const PDFObjectStorage& storage = document->getStorage();
    // Walks the written outline the way a reader would: the root's /First is A, and /Next leads on
    // to B and then C. Every link is a reference that the storage has to resolve.
    const PDFDictionary* root = storage.getDictionaryFromObject(document->getCatalog()->getOutlinesObject());
    QVERIFY(root);
    const PDFDictionary* first = storage.getDictionaryFromObject(root->get("First"));
    const PDFDictionary* second = storage.getDictionaryFromObject(first->get("Next"));
    const PDFDictionary* third = storage.getDictionaryFromObject(second->get("Next"));
    QVERIFY(first && second && third);
    QVERIFY(!first->hasKey("F"));
    // /F is a set of bits: bold alone on B gives 2, italic alone on C gives 1, and A, which has
    // neither, gets no entry at all.
    QCOMPARE(storage.getObject(second->get("F")).getInteger(), PDFInteger(2));
    QCOMPARE(storage.getObject(third->get("F")).getInteger(), PDFInteger(1));
    // An outline item may have a destination or an action but not both, so the old URI action must
    // not be written next to the new /Dest.
    QVERIFY(!third->hasKey("A"));
    const PDFArray* dest = storage.getObject(third->get("Dest")).getArray();
    QVERIFY(dest);
    // Six entries: the page reference, the name FitR and four coordinates.
    QCOMPARE(dest->getCount(), size_t(6));
    QCOMPARE(dest->getItem(0).getReference(), PDFObjectReference(5, 0));
    QCOMPARE(dest->getItem(1).getString(), QByteArray("FitR"));
    // FitR stores left, bottom, right, top. The loop skips the first two entries, so i = 0
    // compares item 2 with 10 and i = 3 compares item 5 with 70.
    const double expected[] = { 10, 20, 110, 70 };
    for (size_t i = 0; i < 4; ++i)
    {
        QCOMPARE(dest->getItem(i + 2).getNumber(), expected[i]);
    }
}

// A drop has to be carried out as a single move inside the model. The three spies count over the
// whole test, so the second drop raises the move count to 2.
void OutlineModelTest::dropIsOneMove()
{
    Outline outline(widgetfixtures::readDocument(outlinefixture::outlineDocument()));
    QSignalSpy moved(&outline.model, &QAbstractItemModel::rowsMoved);
    QSignalSpy inserted(&outline.model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&outline.model, &QAbstractItemModel::rowsRemoved);

    // A (with its children) dropped onto C becomes C's child.
    std::unique_ptr<QMimeData> data(outline.model.mimeData({ at(outline.model, { 0 }) }));
    QVERIFY(data);
    // Row -1 with a valid parent is how Qt reports a drop onto an item, as opposed to between two
    // items. Here the parent is C, so A goes below it.
    QVERIFY(outline.model.canDropMimeData(data.get(), Qt::MoveAction, -1, 0, at(outline.model, { 2 })));
    outline.model.dropMimeData(data.get(), Qt::MoveAction, -1, 0, at(outline.model, { 2 }));
    QCOMPARE(treeText(&outline.model), QString("B,C(A(A1,A2))"));
    QCOMPARE(moved.count(), 1);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(removed.count(), 0);

    // Between items: A2 before B at the top level.
    data.reset(outline.model.mimeData({ at(outline.model, { 1, 0, 1 }) }));
    // Row 0 with an invalid parent means above the first top-level item, which is B at this point.
    outline.model.dropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex());
    QCOMPARE(treeText(&outline.model), QString("A2,B,C(A(A1))"));
    QCOMPARE(moved.count(), 2);

    // Several items at once are no drag; a drop of another model's data does nothing.
    QVERIFY(!outline.model.mimeData({ at(outline.model, { 0 }), at(outline.model, { 1 }) }));
    Outline other(widgetfixtures::readDocument(outlinefixture::outlineDocument()));
    // The data comes from a model with the same tree, so its path would fit here as well. The
    // model must notice that the source is a different model and leave its own tree alone.
    data.reset(other.model.mimeData({ at(other.model, { 0 }) }));
    outline.model.dropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex());
    QCOMPARE(treeText(&outline.model), QString("A2,B,C(A(A1))"));
}

// Editing can be refused for two reasons, each tested alone: a document whose permissions forbid
// changes in an editable model, and an unrestricted document in a read-only model.
void OutlineModelTest::restrictedDocumentRefusesEdits()
{
    const QString dir = tarntest::makeScratchDir("outline-restricted");
    QVERIFY(tarntest::writeFile(dir + "/plain.pdf", outlinefixture::outlineDocument()));
    // Encrypts the fixture with separate user and owner passwords and forbids all modification.
    // The test depends on qpdf being installed.
    const tarntest::ProcessResult qpdf = tarntest::runProcess("qpdf", { "--encrypt", "u", "o", "256", "--modify=none", "--", dir + "/plain.pdf", dir + "/restricted.pdf" });
    QCOMPARE(qpdf.exitCode, 0);

    // The callback supplies the user password. Opening with the owner password would give full
    // rights and the restrictions would not apply.
    pdf::PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = true; return QString("u"); }, true, false);
    PDFDocumentPointer document(new PDFDocument(reader.readFromBuffer(tarntest::readFile(dir + "/restricted.pdf"))));
    QVERIFY(reader.isSuccessfull());

    Outline outline(document);
    QCOMPARE(treeText(&outline.model), QString("A(A1,A2),B,C"));
    QVERIFY(!outline.model.isEditingAllowed());
    const QModelIndex b = at(outline.model, { 1 });
    // Without these flags a view offers neither an editor nor drag and drop. The invalid index is
    // checked next because its flags decide about drops between top-level items.
    QVERIFY(!(outline.model.flags(b) & (Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled)));
    QVERIFY(!(outline.model.flags(QModelIndex()) & Qt::ItemIsDropEnabled));
    // The edits are called directly, since the flags only guide views. Each would be valid in an
    // unrestricted document, such as moving B from row 1 to row 0, so a refusal can come only from
    // the permissions.
    QVERIFY(!outline.model.setData(b, "X"));
    QVERIFY(!outline.model.setFontBold(b, true));
    QVERIFY(!outline.model.insertRows(0, 1));
    QVERIFY(!outline.model.removeRows(0, 1));
    QVERIFY(!outline.model.moveRows(QModelIndex(), 1, 1, QModelIndex(), 0));
    QVERIFY(!outline.model.mimeData({ b }));
    QCOMPARE(treeText(&outline.model), QString("A(A1,A2),B,C"));

    // A read-only model never edits either.
    Outline readOnly(widgetfixtures::readDocument(outlinefixture::outlineDocument()), false);
    QVERIFY(!readOnly.model.setData(at(readOnly.model, { 1 }), "X"));
    QVERIFY(!(readOnly.model.flags(at(readOnly.model, { 1 })) & Qt::ItemIsEditable));
}

// After a commit the model receives a new document that holds its own tree. It must recognise this
// and not reset, because a reset would drop the persistent indexes and, in a view, the selection
// and expanded items.
void OutlineModelTest::commitKeepsTheTree()
{
    PDFDocumentPointer original = widgetfixtures::readDocument(outlinefixture::outlineDocument());
    Outline outline(original);
    QSignalSpy reset(&outline.model, &QAbstractItemModel::modelAboutToBeReset);

    const QPersistentModelIndex c = at(outline.model, { 2 });
    // C goes from row 2 to row 1, giving A,C,B; the second move takes it to row 0, giving C,A,B.
    // Each is followed by a commit, so the second commit works on a model that has already kept
    // its tree once.
    QVERIFY(outline.model.moveRows(QModelIndex(), 2, 1, QModelIndex(), 1));
    PDFDocumentPointer first = outline.commit();
    QVERIFY(outline.model.moveRows(QModelIndex(), 1, 1, QModelIndex(), 0));
    PDFDocumentPointer second = outline.commit();
    // No reset after two commits, and the index taken before the first still points to C, now at
    // row 0.
    QCOMPARE(reset.count(), 0);
    QVERIFY(c.isValid());
    QCOMPARE(c.row(), 0);
    QCOMPARE(treeText(&outline.model), QString("C,A(A1,A2),B"));

    // Another document (undo) rebuilds the tree; so does a document made from
    // the same storage without the outline writer.
    outline.setDocument(first);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(treeText(&outline.model), QString("A(A1,A2),C,B"));
    // This document was written from this very model, but the model has shown another tree since,
    // so it has to rebuild.
    outline.setDocument(second);
    QCOMPARE(reset.count(), 2);
    QCOMPARE(treeText(&outline.model), QString("C,A(A1,A2),B"));
    // The copy has the same outline as the document before it and is still rebuilt, so equal
    // content is not enough to keep the tree.
    PDFDocumentPointer copy(new PDFDocument(PDFDocumentBuilder(second.data()).build()));
    outline.setDocument(copy);
    QCOMPARE(reset.count(), 3);
}

// Follows an edited outline out to a file and checks it with tools that share no code with the
// model: qpdf for the file structure and mutool for titles and nesting.
void OutlineModelTest::writtenOutline()
{
    Outline outline(widgetfixtures::readDocument(outlinefixture::outlineDocument()));
    // Move Left on A2, Move Right on B: A(A1), A2(B), C.
    QVERIFY(outline.model.moveRows(at(outline.model, { 0 }), 1, 1, QModelIndex(), 1));
    // A2 now stands at top-level row 1 and has pushed B to row 2. B becomes A2's first child, and
    // C moves up to row 2, which is where the next line finds it.
    QVERIFY(outline.model.moveRows(QModelIndex(), 2, 1, at(outline.model, { 1 }), 0));
    QVERIFY(outline.model.setFontBold(at(outline.model, { 2 }), true));
    QCOMPARE(treeText(&outline.model), QString("A(A1),A2(B),C"));
    PDFDocumentPointer document = outline.commit();

    const QString dir = tarntest::makeScratchDir("outline-written");
    const QString path = dir + "/edited.pdf";
    PDFDocumentPointer read = writeAndRead(document.data(), path);
    QVERIFY(read);
    QString output;
    QVERIFY2(tarntest::qpdfCheck(path, &output), qPrintable(output));
    QCOMPARE(shownTree(read), QString("A(A1),A2(B),C"));

    // Old item dictionaries are gone; pages and contents are the same objects.
    for (int number : { 10, 11, 12, 13, 14 })
    {
        // Objects 10 to 14 were the five outline items of the fixture. The writer creates new
        // dictionaries, so the old ones have to be freed and not left behind unreferenced.
        QVERIFY(document->getStorage().getObject(PDFObjectReference(number, 0)).isNull());
    }
    PDFDocumentPointer original = widgetfixtures::readDocument(outlinefixture::outlineDocument());
    QVERIFY(document->getStorage().getObject(PDFObjectReference(4, 0)) == original->getStorage().getObject(PDFObjectReference(4, 0)));

    if (!tarntest::hasProgram("mutool"))
    {
        // The skip comes after the qpdf and reading checks, so those have run even where mutool is
        // absent.
        QSKIP("mutool is not installed");
    }
    const tarntest::ProcessResult mutool = tarntest::runProcess("mutool", { "show", path, "outline" });
    QCOMPARE(mutool.exitCode, 0);
    QStringList lines;
    for (const QByteArray& line : mutool.standardOutput.split('\n'))
    {
        // The output ends with a newline, which leaves an empty last piece after the split. Other
        // lines are kept untrimmed because their indentation is compared below.
        if (!line.trimmed().isEmpty())
        {
            lines << QString::fromUtf8(line);
        }
    }
    QCOMPARE(lines.size(), 5);
    // Items are expected in reading order, parents before children. The quotes belong to the
    // search text: without them A would also be found in the line of A1.
    const QStringList titles = { "\"A\"", "\"A1\"", "\"A2\"", "\"B\"", "\"C\"" };
    const QList<int> depth = { 0, 1, 0, 1, 0 };
    QList<int> indents;
    for (int i = 0; i < lines.size(); ++i)
    {
        QVERIFY2(lines[i].contains(titles[i]), qPrintable(lines[i]));
        indents << int(lines[i].indexOf(titles[i]));
    }
    for (int i = 0; i < lines.size(); ++i)
    {
        // Compares only with the first line: children must start further right than A, top-level
        // items must not. The exact width of an indent does not matter.
        QCOMPARE(indents[i] > indents[0], depth[i] > 0);
    }
}

void OutlineModelTest::badOutlines_data()
{
    QTest::addColumn<bool>("cyclic");
    QTest::addColumn<bool>("untitled");
    QTest::addColumn<QString>("tree");

    QTest::newRow("cyclic chain") << true << false << "A(A1,A2),B,C";
    // The untitled item stays in the tree with an empty title, which shows as nothing between two
    // commas.
    QTest::newRow("item without title") << false << true << "A(A1,A2),,C";
}

// Damaged outlines must load, accept edits and be written as a file that qpdf accepts. The same
// two moves fit both rows, because each has three top-level items and two children below the
// first.
void OutlineModelTest::badOutlines()
{
    QFETCH(bool, cyclic);
    QFETCH(bool, untitled);
    QFETCH(QString, tree);

    Outline outline(widgetfixtures::readDocument(outlinefixture::outlineDocument(cyclic, untitled)));
    QCOMPARE(treeText(&outline.model), tree);
    QVERIFY(outline.model.moveRows(QModelIndex(), 1, 1, QModelIndex(), 0));
    // The first move gave B,A,C, so row 1 is now A and row 2 is C. C becomes A's first child,
    // leaving B,A(C,A1,A2): two top-level items, the second with three children, as counted below.
    QVERIFY(outline.model.moveRows(QModelIndex(), 2, 1, at(outline.model, { 1 }), 0));
    PDFDocumentPointer document = outline.commit();

    const QString path = tarntest::makeScratchDir("outline-bad") + "/edited.pdf";
    PDFDocumentPointer read = writeAndRead(document.data(), path);
    QVERIFY(read);
    QVERIFY(tarntest::qpdfCheck(path));
    Outline written(read);
    QCOMPARE(written.model.rowCount(), 2);
    QCOMPARE(written.model.rowCount(at(written.model, { 1 })), 3);

    // A deep chain of indents stays writable.
    for (int i = 0; i < 80; ++i)
    {
        QModelIndex parent;
        QModelIndex last = at(outline.model, { 0 });
        while (outline.model.rowCount(last) > 0)
        {
            parent = last;
            last = outline.model.index(outline.model.rowCount(last) - 1, 0, last);
        }
        QVERIFY(outline.model.insertRows(outline.model.rowCount(last), 1, last));
    }
    document = outline.commit();
    // Overwrites the earlier file, so the qpdf check that follows applies to the deep tree.
    QVERIFY(writeAndRead(document.data(), path));
    QVERIFY(tarntest::qpdfCheck(path));
}

// Outline items can outlive the pages they point to. The writer must drop such a destination but
// keep the item, so that the user loses no titles or structure.
void OutlineModelTest::destinationToRemovedPageIsDropped()
{
    PDFDocumentPointer original = widgetfixtures::readDocument(outlinefixture::outlineDocument());
    PDFDocumentBuilder pages(original.data());
    // Page 2 (object 5) goes: A1 and B pointed to it.
    pages.setPages({ PDFObjectReference(3, 0), PDFObjectReference(7, 0) });
    // The outline is not touched in this step, so the shortened document still has items that
    // refer to the removed object 5.
    PDFDocumentPointer shorter(new PDFDocument(pages.build()));

    Outline outline(shorter);
    // Only A is edited. A1 and B lose their destinations all the same, because a commit writes the
    // whole tree and not just the changed items.
    QVERIFY(outline.model.setFontItalics(at(outline.model, { 0 }), true));
    PDFDocumentPointer document = outline.commit();
    const PDFObjectStorage& storage = document->getStorage();
    const PDFDictionary* root = storage.getDictionaryFromObject(document->getCatalog()->getOutlinesObject());
    const PDFDictionary* a = storage.getDictionaryFromObject(root->get("First"));
    const PDFDictionary* a1 = storage.getDictionaryFromObject(a->get("First"));
    const PDFDictionary* b = storage.getDictionaryFromObject(a->get("Next"));
    QVERIFY(a && a1 && b);
    // A's page is still in the document, so its destination must survive; this shows that
    // destinations are dropped one by one and not all together.
    QVERIFY(a->hasKey("Dest"));
    QVERIFY(!a1->hasKey("Dest"));
    QVERIFY(!b->hasKey("Dest"));
    // All five items, A, A1, A2, B and C, are still counted, so only the destinations have gone.
    QCOMPARE(storage.getObject(root->get("Count")).getInteger(), PDFInteger(5));
}

QTEST_MAIN(OutlineModelTest)
#include "test_outlinemodel.moc"
