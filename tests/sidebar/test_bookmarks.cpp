// SPDX-License-Identifier: AGPL-3.0-or-later
// Page bookmarks: automatic ones from the outline, toggling, navigation, the
// bookmark file, and the list model and row painter of the side bar.
#include "sidebar/pdfbookmarkmanager.h"

#include "pdfdocumentreader.h"
#include "pdfoutline.h"
#include "pdfwidgetutils.h"
#include "testutils.h"

#include <QtCore/QDir>
#include <QtCore/QMap>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using pdfviewer::PDFBookmarkItemDelegate;
using pdfviewer::PDFBookmarkItemModel;
using pdfviewer::PDFBookmarkManager;
using Bookmark = pdfviewer::PDFBookmarkManager::Bookmark;

namespace
{

// A PDF file of the given numbered objects; numbers not given are free entries.
QByteArray buildPdf(const QMap<int, QByteArray>& objects)
{
    // The second line is a comment of four bytes above 127, the usual PDF sign that a file holds
    // binary data. Together the two lines take 15 bytes, so the lowest-numbered object starts at
    // offset 15.
    QByteArray pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // The table also covers entry 0, so its size is the highest object number plus one: with 43 as
    // the last key it is 44. An empty map still gives entry 0.
    const int size = objects.isEmpty() ? 1 : objects.lastKey() + 1;
    QMap<int, qsizetype> offsets;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it)
    {
        // The offset is taken before the object is appended, because the cross-reference table
        // must point at the first digit of "N 0 obj".
        offsets[it.key()] = pdf.size();
        pdf += QByteArray::number(it.key()) + " 0 obj\n" + it.value() + "\nendobj\n";
    }
    // Taken before the keyword "xref" is written, since startxref at the end must lead back to
    // that keyword.
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(size) + "\n";
    for (int i = 0; i < size; ++i)
    {
        // Every entry must be exactly 20 bytes, as readers find an entry by multiplying its
        // number. Offset 15 becomes "0000000015 00000 n " and a newline; the trailing space
        // belongs to the count.
        pdf += offsets.contains(i) ? QByteArray::number(offsets[i]).rightJustified(10, '0') + " 00000 n \n" : QByteArray("0000000000 65535 f \n");
    }
    // The root is fixed to object 1, so each caller has to store its catalog under that number.
    pdf += "trailer\n<< /Size " + QByteArray::number(size) + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Three pages (objects 3, 4, 5 are pages 0, 1, 2) and named destinations
// "chap" (page 1, an array) and "ref" (page 2, a dictionary with /D). Each
// outline entry is "TITLE|ENTRIES": the title as PDF text and the rest of the
// item's dictionary. Objects 40 to 43 are shared material for the entries.
QByteArray outlineDocument(const QStringList& items, bool cyclic = false)
{
    QMap<int, QByteArray> objects;
    // The keys of a name tree must be in sorted order, so "chap" stands before "ref".
    QByteArray catalog = "<< /Type /Catalog /Pages 2 0 R /Names << /Dests << /Names [(chap) [4 0 R /Fit] (ref) 30 0 R] >> >>";
    if (!items.isEmpty())
    {
        // Without items the catalog gets no /Outlines entry at all, which gives a document without
        // outline rather than one with an empty outline.
        catalog += " /Outlines 10 0 R";
    }
    objects[1] = catalog + " >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>";
    for (int i = 3; i <= 5; ++i)
    {
        objects[i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
    }
    objects[30] = "<< /D [5 0 R /XYZ 0 0 0] >>";
    // This item names object 11 as its parent, so it fits only below the first outline entry.
    objects[40] = "<< /Title (Nested) /Parent 11 0 R /Dest [3 0 R /Fit] >>";
    objects[41] = "<< /S /GoTo /D [5 0 R /Fit] >>";
    objects[42] = "<< /S /URI /URI (https://example.com/) >>";
    // The action names itself as its successor, so following /Next without remembering visited
    // actions would not end.
    objects[43] = "<< /S /GoTo /D [3 0 R /Fit] /Next 43 0 R >>";

    const int count = int(items.size());
    if (count > 0)
    {
        // Items are numbered from 11 on, so the last one is 10 + count: two items are objects 11
        // and 12.
        objects[10] = "<< /Type /Outlines /First 11 0 R /Last " + QByteArray::number(10 + count) + " 0 R /Count " + QByteArray::number(count) + " >>";
    }
    for (int i = 0; i < count; ++i)
    {
        const QByteArray item = items[i].toLatin1();
        // The first bar separates the parts, so a title must not contain one. The title keeps its
        // own delimiters, "(...)" or "<...>", and is copied unchanged.
        const qsizetype bar = item.indexOf('|');
        QByteArray body = "<< /Title " + item.left(bar) + " /Parent 10 0 R ";
        if (i > 0)
        {
            // Item i is object 11 + i, which makes its neighbours 10 + i and 12 + i. The middle
            // one of three items (i = 1) is object 12, with /Prev 11 and /Next 13.
            body += "/Prev " + QByteArray::number(10 + i) + " 0 R ";
        }
        if (i + 1 < count)
        {
            body += "/Next " + QByteArray::number(12 + i) + " 0 R ";
        }
        else if (cyclic)
        {
            // The last item leads back to the first, so the sibling chain has no end.
            body += "/Next 11 0 R ";
        }
        objects[11 + i] = body + item.mid(bar + 1) + " >>";
    }
    return buildPdf(objects);
}

// Parses the bytes from memory. A failure gives a null pointer, which the tests must check before
// they use the document.
pdf::PDFDocumentPointer readDocument(const QByteArray& bytes)
{
    // The callback sets ok to false and returns an empty string, so a request made through it ends
    // at once instead of waiting for a user.
    pdf::PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, false, false);
    pdf::PDFDocument document = reader.readFromBuffer(bytes);
    if (reader.getReadingResult() != pdf::PDFDocumentReader::Result::OK)
    {
        // The caller sees only null, so the reader's own message goes to the test log here.
        qWarning() << "reading failed:" << reader.getErrorMessage();
        return nullptr;
    }
    return pdf::PDFDocumentPointer(new pdf::PDFDocument(std::move(document)));
}

// Turns a list into one line that keeps its order, such as "auto:Intro@2, User bookmark for page
// 2@1". Page indices are zero-based, and an empty list gives an empty string. Comparing this text
// checks flag, name, page and order at once.
QString describe(const std::vector<Bookmark>& bookmarks)
{
    QStringList texts;
    for (const Bookmark& bookmark : bookmarks)
    {
        texts << QStringLiteral("%1%2@%3").arg(bookmark.isAuto ? "auto:" : "", bookmark.name).arg(bookmark.pageIndex);
    }
    return texts.join(", ");
}

// The name a toggled page is expected to get. It takes the one-based page number while describe()
// prints the zero-based index, so page index 3 appears as userName(4) + "@3".
QString userName(qint64 page) { return QStringLiteral("User bookmark for page %1").arg(page); }

// "Intro" on page 2 comes before "Start" on page 0.
const QStringList StandardOutline = { "(Intro)|/Dest [5 0 R /Fit]", "(Start)|/Dest [3 0 R /Fit]" };
const QString StandardAutomatic = QStringLiteral("auto:Intro@2, auto:Start@0");

}   // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data fills the table
// for the slot of the same name without the ending, which then runs once per row.
class BookmarksTest : public QObject
{
    Q_OBJECT

private slots:
    void outlineTree();
    void outlineTreeBounds();
    void automaticBookmarks_data();
    void automaticBookmarks();
    void operations_data();
    void operations();
    void navigation_data();
    void navigation();
    void exportGolden();
    void exportFailure();
    void roundTrip();
    void import_data();
    void import();
    void importMissingFile();
    void suggestedFileName_data();
    void suggestedFileName();
    void model();
    void pageText_data();
    void pageText();
    void delegateSizeHint();
    void delegateStar_data();
    void delegateStar();
};

// Parses an outline directly, without a bookmark manager, and checks titles, font flags, colour,
// targets and nesting.
void BookmarksTest::outlineTree()
{
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
    objects[10] = "<< /Type /Outlines /First 11 0 R /Last 12 0 R /Count 3 >>";
    // The title is UTF-16 with a byte order mark: 00C4 0062 is "Äb". In /F the value 1 means
    // italic and 2 bold, so 3 sets both; the other two items carry one flag each to tell them
    // apart.
    objects[11] = "<< /Title <FEFF00C40062> /Parent 10 0 R /Next 12 0 R /F 3 /C [1 0 0.5] /Dest [3 0 R /Fit] /First 13 0 R /Last 13 0 R >>";
    objects[12] = "<< /Title (Second) /Parent 10 0 R /Prev 11 0 R /F 1 /A << /S /URI /URI (x) >> >>";
    objects[13] = "<< /Title (Child) /Parent 11 0 R /F 2 >>";
    const pdf::PDFDocumentPointer document = readDocument(buildPdf(objects));
    QVERIFY(document);

    const pdf::PDFOutlineItemPointer root = pdf::PDFOutlineItem::parse(document->getStorage(), document->getCatalog()->getOutlinesObject());
    QVERIFY(root);
    // The child count covers direct children only, two here. The total below also includes the
    // nested "Child" but not the root itself, hence three.
    QCOMPARE(root->getChildCount(), size_t(2));
    QCOMPARE(root->getTotalCount(), size_t(3));
    // An index one past the last child gives null.
    QVERIFY(!root->getChild(2));

    const pdf::PDFOutlineItem* first = root->getChild(0);
    // The literal is split because "b" is a hexadecimal digit and would otherwise become part of
    // the escape \x84.
    QCOMPARE(first->getTitle(), QString::fromUtf8("\xC3\x84" "b"));
    QVERIFY(first->isFontBold() && first->isFontItalics());
    QCOMPARE(first->getTextColor(), QColor::fromRgbF(1.0f, 0.0f, 0.5f));
    QVERIFY(first->getDestinationObject().isArray());
    QVERIFY(first->getActionObject().isNull());
    QCOMPARE(first->getChildCount(), size_t(1));
    QCOMPARE(first->getChild(0)->getTitle(), QStringLiteral("Child"));
    QVERIFY(first->getChild(0)->isFontBold() && !first->getChild(0)->isFontItalics());

    const pdf::PDFOutlineItem* second = root->getChild(1);
    QCOMPARE(second->getTitle(), QStringLiteral("Second"));
    QVERIFY(!second->isFontBold() && second->isFontItalics());
    // This item has no /C entry, and an absent colour shows as an invalid QColor rather than as
    // black.
    QVERIFY(!second->getTextColor().isValid());
    QVERIFY(second->getActionObject().isDictionary());

    // Not an outline dictionary at all.
    QVERIFY(!pdf::PDFOutlineItem::parse(document->getStorage(), pdf::PDFObject()));
}

// Checks that parsing ends and stays small for outlines whose links form loops or run very deep.
// Following each link blindly would recurse without end or use up the stack.
void BookmarksTest::outlineTreeBounds()
{
    // A child that points back to its parent, a sibling chain that loops, and a
    // chain of /First entries far deeper than any real outline.
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
    objects[10] = "<< /Type /Outlines /First 11 0 R >>";
    // Item A has the outline root, object 10, as its first child and B as its next sibling.
    objects[11] = "<< /Title (A) /Next 12 0 R /First 10 0 R >>";
    // B leads back to A as a sibling and opens the deep chain at object 100.
    objects[12] = "<< /Title (B) /Next 11 0 R /First 100 0 R >>";
    const int depth = 5000;
    for (int i = 0; i < depth; ++i)
    {
        // Each object is the only child of the one before. The last one, 5099, refers to object
        // 5100, which the file does not contain.
        objects[100 + i] = "<< /Title (D) /First " + QByteArray::number(101 + i) + " 0 R >>";
    }
    const pdf::PDFDocumentPointer document = readDocument(buildPdf(objects));
    QVERIFY(document);

    const pdf::PDFOutlineItemPointer root = pdf::PDFOutlineItem::parse(document->getStorage(), document->getCatalog()->getOutlinesObject());
    QVERIFY(root);
    // Both siblings are kept once: the link from B back to A ends the chain. A has no children
    // because its /First refers to an item that is already being parsed.
    QCOMPARE(root->getChildCount(), size_t(2));
    QCOMPARE(root->getChild(0)->getChildCount(), size_t(0));
    // The exact depth limit is left open. The total only has to stay far below the 5000 levels on
    // offer, which shows that the chain was cut.
    QVERIFY(root->getTotalCount() < size_t(200));
}

// Each row gives the outline items, whether their chain is closed into a loop, and the expected
// list in the notation of describe(). An empty text means that no bookmark results.
void BookmarksTest::automaticBookmarks_data()
{
    QTest::addColumn<QStringList>("outline");
    QTest::addColumn<bool>("cyclic");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no outline") << QStringList() << false << QString();
    QTest::newRow("explicit destination") << QStringList{ "(Intro)|/Dest [5 0 R /Fit]" } << false << "auto:Intro@2";
    QTest::newRow("go-to action") << QStringList{ "(A)|/A << /S /GoTo /D [4 0 R /XYZ 0 0 0] >>" } << false << "auto:A@1";
    QTest::newRow("named destination of an action") << QStringList{ "(Chap)|/A << /S /GoTo /D (chap) >>" } << false << "auto:Chap@1";
    // The name "ref" leads to object 30, a dictionary whose /D entry holds the real destination on
    // page 2.
    QTest::newRow("named destination as dictionary") << QStringList{ "(Ref)|/Dest (ref)" } << false << "auto:Ref@2";
    // A name that the document does not define drops the item, both as a direct destination and
    // inside an action.
    QTest::newRow("missing named destination") << QStringList{ "(Lost)|/Dest (nothing)", "(Also)|/A << /S /GoTo /D (none) >>" } << false << QString();
    QTest::newRow("uri action") << QStringList{ "(Web)|/A 42 0 R" } << false << QString();
    QTest::newRow("launch action") << QStringList{ "(Run)|/A << /S /Launch /F (run.sh) >>" } << false << QString();
    // The first action goes to page 0 and its successor, object 41, to page 2. The last go-to in
    // the chain decides, so the result is page 2.
    QTest::newRow("later chained go-to wins") << QStringList{ "(Chain)|/A << /S /GoTo /D [3 0 R /Fit] /Next 41 0 R >>" } << false << "auto:Chain@2";
    QTest::newRow("chained uri keeps go-to") << QStringList{ "(Chain)|/A << /S /GoTo /D [4 0 R /Fit] /Next 42 0 R >>" } << false << "auto:Chain@1";
    // /Next may also be an array of actions. The URI actions add no target, and the go-to at the
    // end of the array supplies page 2.
    QTest::newRow("uri then go-to") << QStringList{ "(Chain)|/A << /S /URI /URI (x) /Next [42 0 R 41 0 R] >>" } << false << "auto:Chain@2";
    // Object 43 refers to itself through /Next. The walk has to stop there and still keep page 0,
    // which it has already found.
    QTest::newRow("self-chained action") << QStringList{ "(Loop)|/A 43 0 R" } << false << "auto:Loop@0";
    // Object 2 exists but is the page tree node, not a page, and object 99 does not exist. Neither
    // may yield a bookmark.
    QTest::newRow("reference to no page") << QStringList{ "(Tree)|/Dest [2 0 R /Fit]", "(Gone)|/Dest [99 0 R /Fit]" } << false << QString();
    // A plain number in the place of the page reference is not taken as a page index, so this does
    // not become page 1.
    QTest::newRow("page number instead of reference") << QStringList{ "(Num)|/Dest [1 /Fit]" } << false << QString();
    // The first item has neither /Dest nor /A. The second has both with useless types, a number as
    // the action and a bare name as the destination.
    QTest::newRow("no target") << QStringList{ "(Nothing)|", "(Odd)|/A 7 /Dest /Fit" } << false << QString();
    QTest::newRow("outline order, not page order") << StandardOutline << false << StandardAutomatic;
    QTest::newRow("same page twice") << QStringList{ "(One)|/Dest [4 0 R /Fit]", "(Two)|/Dest [4 0 R /FitH 0]" } << false << "auto:One@1, auto:Two@1";
    // The nested item, object 40, has a valid destination on page 0, but only top-level items
    // become bookmarks, and the parent has no target.
    QTest::newRow("children are not used") << QStringList{ "(Parent)|/First 40 0 R /Last 40 0 R /Count 1" } << false << QString();
    // B's successor is A again, and each of the two must still appear exactly once.
    QTest::newRow("cyclic siblings") << QStringList{ "(A)|/Dest [3 0 R /Fit]", "(B)|/Dest [4 0 R /Fit]" } << true << "auto:A@0, auto:B@1";
    QTest::newRow("text string title") << QStringList{ "<FEFF00C4>|/Dest [3 0 R /Fit]" } << false << QString::fromUtf8("auto:\xC3\x84@0");
}

void BookmarksTest::automaticBookmarks()
{
    QFETCH(QStringList, outline);
    QFETCH(bool, cyclic);
    QFETCH(QString, expected);

    const pdf::PDFDocumentPointer document = readDocument(outlineDocument(outline, cyclic));
    QVERIFY(document);

    PDFBookmarkManager manager(nullptr);
    // Automatic generation is on in a new manager, so installing the document is enough to fill
    // the list.
    manager.setDocument(pdf::PDFModifiedDocument(document, nullptr, pdf::PDFModifiedDocument::Reset));
    QCOMPARE(describe(manager.getBookmarks()), expected);
}

void BookmarksTest::operations_data()
{
    // Operations, separated by spaces: "doc:F" installs the outlined document
    // (two top-level items) with flags F, "plain:F" one without outline,
    // "t:N" toggles page N, "on"/"off" switch automatic bookmarks.
    QTest::addColumn<QStringList>("outline");
    QTest::addColumn<QString>("operations");
    QTest::addColumn<QString>("expected");

    const QString intro2 = QStringLiteral("Intro@2");
    // "off" comes before the document, so the list is still empty when page 3 is toggled.
    QTest::newRow("add on empty list") << StandardOutline << "off doc:01 t:3" << userName(4) + "@3";
    QTest::newRow("add and remove") << StandardOutline << "off doc:01 t:3 t:3" << QString();
    QTest::newRow("user bookmarks sorted") << StandardOutline << "off doc:01 t:2 t:9 t:5"
                                           << userName(3) + "@2, " + userName(6) + "@5, " + userName(10) + "@9";
    // Toggling a page that has an automatic bookmark does not remove it. The entry loses its
    // automatic flag and keeps its name and place, and the list is not sorted.
    QTest::newRow("toggling converts automatic") << StandardOutline << "doc:01 t:2" << intro2 + ", auto:Start@0";
    // The first toggle makes the entry a user bookmark, and the second one removes it like any
    // other user bookmark.
    QTest::newRow("converted then removed") << StandardOutline << "doc:01 t:2 t:2" << "auto:Start@0";
    // Adding an entry sorts everything by page: Intro@2, Start@0 plus the new page 1 becomes 0, 1,
    // 2, and the outline order is lost.
    QTest::newRow("adding sorts the whole list") << StandardOutline << "doc:01 t:1" << "auto:Start@0, " + userName(2) + "@1, auto:Intro@2";
    QTest::newRow("only the first of a page converts") << QStringList{ "(One)|/Dest [4 0 R /Fit]", "(Two)|/Dest [4 0 R /Fit]" } << "doc:01 t:1"
                                                       << "One@1, auto:Two@1";
    // Generated entries go behind the user's in outline order, so the pages read 1, 5, 9, 2, 0.
    QTest::newRow("automatic appended behind user") << StandardOutline << "off doc:01 t:1 t:9 t:5 on"
                                                    << userName(2) + "@1, " + userName(6) + "@5, " + userName(10) + "@9, " + StandardAutomatic;
    // Toggling page 2 converts Intro, and toggling page 1 adds an entry and sorts to Start, page
    // 1, Intro. Switching off then removes only Start, the one entry still automatic.
    QTest::newRow("off keeps user and converted") << StandardOutline << "doc:01 t:2 t:1 off" << userName(2) + "@1, " + intro2;
    // The converted Intro survives "off", and "on" generates the whole outline again, so Intro is
    // listed twice: once as the user's and once as automatic.
    QTest::newRow("on again regenerates") << StandardOutline << "doc:01 t:2 off on" << intro2 + ", " + StandardAutomatic;
    QTest::newRow("no document, nothing generated") << StandardOutline << "off on t:0" << userName(1) + "@0";
    QTest::newRow("plain document") << StandardOutline << "plain:01 t:0" << userName(1) + "@0";

    // Only a newly opened document (0x01 without 0x80) starts a new list.
    const QString edited = "auto:Start@0, " + userName(2) + "@1, auto:Intro@2";
    QTest::newRow("0x01 resets") << StandardOutline << "doc:01 t:1 doc:01" << StandardAutomatic;
    QTest::newRow("0x41 resets") << StandardOutline << "doc:01 t:1 doc:41" << StandardAutomatic;
    QTest::newRow("0x01 to a plain document") << StandardOutline << "doc:01 t:1 plain:01" << QString();
    // The rows that keep the list install the plain document on purpose. Had the list been
    // rebuilt, the automatic entries would be gone, so finding them unchanged proves that nothing
    // was regenerated.
    QTest::newRow("0x81 keeps") << StandardOutline << "doc:01 t:1 plain:81" << edited;
    QTest::newRow("0xC1 keeps") << StandardOutline << "doc:01 t:1 plain:C1" << edited;
    QTest::newRow("0xD1 keeps") << StandardOutline << "doc:01 t:1 plain:D1" << edited;
    QTest::newRow("0x80 keeps") << StandardOutline << "doc:01 t:1 plain:80" << edited;
    QTest::newRow("0x04 keeps") << StandardOutline << "doc:01 t:1 plain:04" << edited;
    QTest::newRow("0x00 keeps") << StandardOutline << "doc:01 t:1 plain:00" << edited;
    // The kept automatic entries go with "off". "on" then reads the outline of the new document,
    // which has none, so only the user's bookmark remains.
    QTest::newRow("kept list regenerates from the new document") << StandardOutline << "doc:01 t:1 plain:81 off on" << userName(2) + "@1";
}

// Interprets the operations of a row on one manager. After each step it checks how many change
// signals came, and at the end the resulting list.
void BookmarksTest::operations()
{
    QFETCH(QStringList, outline);
    QFETCH(QString, operations);
    QFETCH(QString, expected);

    const pdf::PDFDocumentPointer outlined = readDocument(outlineDocument(outline));
    const pdf::PDFDocumentPointer plain = readDocument(outlineDocument(QStringList()));
    QVERIFY(outlined && plain);

    PDFBookmarkManager manager(nullptr);
    // This spy is connected before the lambda further down, and Qt calls slots in connection
    // order. When the lambda runs, the spy has already counted the current signal, so it must be
    // exactly one ahead of the other.
    QSignalSpy aboutToChange(&manager, &PDFBookmarkManager::bookmarksAboutToBeChanged);
    QSignalSpy changed(&manager, &PDFBookmarkManager::bookmarksChanged);
    // Every change of the list is announced before and after, also to a model.
    connect(&manager, &PDFBookmarkManager::bookmarksAboutToBeChanged, this, [&]() { QCOMPARE(aboutToChange.count(), changed.count() + 1); });

    for (const QString& operation : operations.split(' ', Qt::SkipEmptyParts))
    {
        const int before = int(changed.count());
        // Everything after the first colon. It is empty for "on" and "off", which do not use it.
        const QString argument = operation.section(':', 1);
        if (operation.startsWith("doc:") || operation.startsWith("plain:"))
        {
            // The flags are hexadecimal without a prefix, so "C1" means 0xC1.
            const uint flags = argument.toUInt(nullptr, 16);
            manager.setDocument(pdf::PDFModifiedDocument(operation.startsWith("doc:") ? outlined : plain, nullptr, flags));
            // Installing a document announces one change even when its flags keep the list as it
            // is.
            QCOMPARE(changed.count(), before + 1);
        }
        else if (operation.startsWith("t:"))
        {
            manager.toggleBookmark(argument.toLongLong());
            QCOMPARE(changed.count(), before + 1);
        }
        else
        {
            QVERIFY2(operation == "on" || operation == "off", qPrintable(operation));
            const bool on = operation == "on";
            // Read before the setter runs, since afterwards the old state is gone. Setting the
            // value that already holds must not announce a change.
            const bool differs = manager.isGeneratingBookmarksAutomatically() != on;
            manager.setGenerateBookmarksAutomatically(on);
            QCOMPARE(changed.count(), before + (differs ? 1 : 0));
        }
        QCOMPARE(aboutToChange.count(), changed.count());
    }

    QCOMPARE(describe(manager.getBookmarks()), expected);
    QCOMPARE(manager.getBookmarkCount(), int(manager.getBookmarks().size()));
    // Comparing with the text works because every entry contributes at least "@" and a number, so
    // only an empty list describes as empty.
    QCOMPARE(manager.isEmpty(), expected.isEmpty());
}

// The preparation brings the manager into a state, and only activations caused by the steps are
// compared. The indices are positions in the list.
void BookmarksTest::navigation_data()
{
    // Steps: "n" next, "p" previous, "c" current, "gN" go to N, "GN" go to N
    // by force, "rN" toggle page N (the list holds pages 0..count-1).
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("preparation");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QList<int>>("activated");

    QTest::newRow("next from none wraps") << 3 << "" << "n n n n" << QList<int>{ 0, 1, 2, 0 };
    // With no current bookmark, going back starts at the last entry, just as it does from the
    // first one.
    QTest::newRow("previous from none") << 3 << "" << "p" << QList<int>{ 2 };
    QTest::newRow("previous from first") << 3 << "g0" << "p" << QList<int>{ 2 };
    QTest::newRow("previous steps back") << 3 << "g2" << "p p p" << QList<int>{ 1, 0, 2 };
    // Bookmark 5 is current when pages 3, 4 and 5 are removed, which leaves indices 0 to 2. The
    // current index now lies behind the end, and "next" starts over at 0.
    QTest::newRow("next past a shrunken list") << 6 << "g5 r3 r4 r5" << "n" << QList<int>{ 0 };
    // Four steps give only two activations. The first two pass positions 4 and 3, which no longer
    // exist, without a signal; the other two reach 2 and 1.
    QTest::newRow("previous past a shrunken list") << 6 << "g5 r3 r4 r5" << "p p p p" << QList<int>{ 2, 1 };
    QTest::newRow("current past a shrunken list") << 6 << "g5 r3 r4 r5" << "c" << QList<int>();
    QTest::newRow("empty list") << 0 << "" << "n p c g0 G0" << QList<int>();
    QTest::newRow("current") << 3 << "g1" << "c c" << QList<int>{ 1, 1 };
    QTest::newRow("no current yet") << 3 << "" << "c" << QList<int>();
    // Going to the bookmark that is already current emits nothing unless it is forced, as the next
    // row shows.
    QTest::newRow("go to the current one") << 3 << "g1" << "g1" << QList<int>();
    QTest::newRow("go to the current one by force") << 3 << "g1" << "G1" << QList<int>{ 1 };
    QTest::newRow("go to another") << 3 << "g1" << "g2 n" << QList<int>{ 2, 0 };
    // Indices 7 and -1 activate nothing and do no harm: the following "next" reaches the first
    // bookmark.
    QTest::newRow("go to outside the list") << 3 << "" << "g7 g-1 n" << QList<int>{ 0 };
}

void BookmarksTest::navigation()
{
    QFETCH(int, count);
    QFETCH(QString, preparation);
    QFETCH(QString, steps);
    QFETCH(QList<int>, activated);

    PDFBookmarkManager manager(nullptr);
    for (int i = 0; i < count; ++i)
    {
        // No document is needed for this. Pages are added in ascending order, so list index and
        // page index are the same at the start.
        manager.toggleBookmark(i);
    }

    QList<int> indices;
    connect(&manager, &PDFBookmarkManager::bookmarkActivated, this, [&](int index, Bookmark bookmark) {
        indices << index;
        // The signal carries a bookmark besides its index, and it must equal what the manager
        // holds at that position.
        QCOMPARE(bookmark, manager.getBookmark(index));
    });

    auto run = [&manager](const QString& text) {
        for (const QString& step : text.split(' ', Qt::SkipEmptyParts))
        {
            // The rest of the step as a number, so "g-1" gives -1. Steps of one letter give 0,
            // which their cases do not use.
            const int number = step.mid(1).toInt();
            switch (step.at(0).toLatin1())
            {
                case 'n': manager.goToNextBookmark(); break;
                case 'p': manager.goToPreviousBookmark(); break;
                case 'c': manager.goToCurrentBookmark(); break;
                case 'g': manager.goToBookmark(number, false); break;
                case 'G': manager.goToBookmark(number, true); break;
                // In the rows these pages are already bookmarked, so toggling removes them and
                // shortens the list.
                case 'r': manager.toggleBookmark(number); break;
                // QFAIL returns from the lambda only. The test is marked as failed, but its body
                // goes on after the call.
                default: QFAIL(qPrintable(step));
            }
        }
    };

    run(preparation);
    // Activations from the preparation, such as the one of "g1", are not part of the expected
    // result.
    indices.clear();
    run(steps);
    QCOMPARE(indices, activated);
}

// Compares the written file byte for byte, which fixes the key order, the indentation and the
// final newline of the format.
void BookmarksTest::exportGolden()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString fileName = folder.filePath("book.json");
    // The file already exists and is much longer than the export, so content left over from it
    // would show behind the JSON text.
    QVERIFY(tarntest::writeFile(fileName, QByteArray(4096, 'x')));

    PDFBookmarkManager manager(nullptr);
    manager.toggleBookmark(0);
    QSignalSpy changed(&manager, &PDFBookmarkManager::bookmarksChanged);
    QString error;
    QVERIFY(manager.saveToFile(fileName, &error));
    QVERIFY(error.isEmpty());
    // Saving only reads the list, so it must not announce a change.
    QCOMPARE(changed.count(), 0);

    const QByteArray golden = "{\n"
                              "    \"bookmarks\": [\n"
                              "        {\n"
                              "            \"isAuto\": false,\n"
                              "            \"name\": \"User bookmark for page 1\",\n"
                              "            \"pageIndex\": 0\n"
                              "        }\n"
                              "    ]\n"
                              "}\n";
    // The older, longer content is gone.
    QCOMPARE(tarntest::readFile(fileName), golden);
}

void BookmarksTest::exportFailure()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The parent folder does not exist and saving is not expected to create it, so the file cannot
    // be opened.
    const QString fileName = folder.filePath("missing-folder/book.json");

    PDFBookmarkManager manager(nullptr);
    manager.toggleBookmark(0);
    QString error;
    QVERIFY(!manager.saveToFile(fileName, &error));
    QVERIFY(error.contains(fileName));
    QVERIFY(!QFile::exists(fileName));
    // A failed export leaves the bookmarks in memory untouched.
    QCOMPARE(manager.getBookmarkCount(), 1);
}

void BookmarksTest::roundTrip()
{
    const pdf::PDFDocumentPointer document = readDocument(outlineDocument(StandardOutline));
    QVERIFY(document);

    // Unsorted (automatic behind user), a name beyond Latin-1, a page beyond the
    // document, and a 64-bit page index.
    PDFBookmarkManager source(nullptr);
    // Switched off while the user's bookmarks are added, as each addition sorts the whole list.
    // Switching on afterwards puts the automatic entries unsorted at the end, and that order has
    // to survive the file.
    source.setGenerateBookmarksAutomatically(false);
    source.setDocument(pdf::PDFModifiedDocument(document, nullptr, pdf::PDFModifiedDocument::Reset));
    source.toggleBookmark(41);
    // This index does not fit in 32 bits, whose unsigned limit is 4294967295, so a narrower type
    // on the way would change it.
    source.toggleBookmark(Q_INT64_C(5000000000));
    source.toggleBookmark(1);
    source.setGenerateBookmarksAutomatically(true);
    QString error;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString first = folder.filePath("first.json");
    QVERIFY(source.saveToFile(first, &error));

    // A name the manager cannot make by itself, through an edited file.
    QByteArray text = tarntest::readFile(first);
    // The bytes are the UTF-8 form of "Žá★". The quotes need a backslash inside the JSON text,
    // which makes three backslashes and a quote in the C++ literal.
    text.replace("User bookmark for page 42", "\xC5\xBD\xC3\xA1\xE2\x98\x85 \\\"quoted\\\"");
    QVERIFY(tarntest::writeFile(first, text));

    PDFBookmarkManager target(nullptr);
    // The target has its own bookmark on page 7. It is missing from the expected list because
    // loading replaces the list instead of adding to it.
    target.toggleBookmark(7);
    target.goToBookmark(0, false);
    QVERIFY(target.loadFromFile(first, &error));
    const QString expected = userName(2) + "@1, " + QString::fromUtf8("\xC5\xBD\xC3\xA1\xE2\x98\x85 \"quoted\"") + "@41, " + userName(5000000001) +
                             "@5000000000, " + StandardAutomatic;
    QCOMPARE(describe(target.getBookmarks()), expected);
    // The current index stays where it was.
    QCOMPARE(target.getCurrentBookmarkIndex(), 0);

    // Writing the loaded list again gives the same file.
    const QString second = folder.filePath("second.json");
    QVERIFY(target.saveToFile(second, &error));
    // The comparison is with the edited text, so the special characters must be written as plain
    // UTF-8 and the quotes escaped in the same way as in that text.
    QCOMPARE(tarntest::readFile(second), text);

    // Loaded automatic bookmarks stay automatic until the next regeneration.
    target.setDocument(pdf::PDFModifiedDocument(document, nullptr, pdf::PDFModifiedDocument::PreserveView));
    // The document was installed with a flag that keeps the list, so the loaded entries are still
    // there. Switching off removes the two marked automatic, although they came from the file.
    target.setGenerateBookmarksAutomatically(false);
    QCOMPARE(describe(target.getBookmarks()), userName(2) + "@1, " + QString::fromUtf8("\xC5\xBD\xC3\xA1\xE2\x98\x85 \"quoted\"") + "@41, " +
                                                  userName(5000000001) + "@5000000000");
}

void BookmarksTest::import_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("expected");

    // What must remain after a rejected file: the bookmark that import() creates on page 2 before
    // loading.
    const QString kept = userName(3) + "@2";
    // Each entry of the array yields a bookmark, even the bare 5. Values of the wrong type fall
    // back to false, an empty name and page 0; 12.5 counts as wrong because it is not whole. The
    // negative page -4 is taken as it is, and the unknown key is ignored.
    QTest::newRow("defaults for missing and mistyped values")
        << QByteArray(R"({"bookmarks": [{}, 5, {"isAuto": "yes", "name": 7, "pageIndex": "3"}, {"isAuto": true, "name": "X", "pageIndex": 12.5},
                      {"isAuto": true, "name": "Y", "pageIndex": -4, "extra": []}]})")
        << true << "@0, @0, @0, auto:X@0, auto:Y@-4";
    // Loading does not sort, unlike adding a bookmark by toggling.
    QTest::newRow("file order is kept") << QByteArray(R"({"bookmarks": [{"name": "b", "pageIndex": 9}, {"name": "a", "pageIndex": 1}]})") << true
                                        << "b@9, a@1";
    // An empty array is valid and clears the list. That differs from an absent key, which is
    // rejected further down.
    QTest::newRow("empty list") << QByteArray(R"({"bookmarks": []})") << true << QString();
    QTest::newRow("not JSON") << QByteArray("hello") << false << kept;
    QTest::newRow("empty file") << QByteArray() << false << kept;
    // The text is well formed up to its end, yet nothing of it may be taken over.
    QTest::newRow("truncated JSON") << QByteArray(R"({"bookmarks": [{"name": "a")") << false << kept;
    QTest::newRow("array at the root") << QByteArray(R"([{"name": "a", "pageIndex": 1}])") << false << kept;
    QTest::newRow("no bookmarks key") << QByteArray(R"({"other": 1})") << false << kept;
    QTest::newRow("bookmarks not an array") << QByteArray(R"({"bookmarks": {"name": "a"}})") << false << kept;
    QTest::newRow("a PDF file") << outlineDocument(StandardOutline) << false << kept;
}

void BookmarksTest::import()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, accepted);
    QFETCH(QString, expected);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString fileName = folder.filePath("import.json");
    QVERIFY(tarntest::writeFile(fileName, content));

    PDFBookmarkManager manager(nullptr);
    manager.toggleBookmark(2);
    // The spies are created after the first toggle, so they count only what loading does.
    QSignalSpy changed(&manager, &PDFBookmarkManager::bookmarksChanged);
    QSignalSpy aboutToChange(&manager, &PDFBookmarkManager::bookmarksAboutToBeChanged);

    QString error;
    QCOMPARE(manager.loadFromFile(fileName, &error), accepted);
    QCOMPARE(describe(manager.getBookmarks()), expected);
    // The error text is set exactly when loading fails. A rejected file also emits no signal,
    // which shows that the content is checked before the list is touched.
    QCOMPARE(error.isEmpty(), accepted);
    QCOMPARE(changed.count(), accepted ? 1 : 0);
    QCOMPARE(aboutToChange.count(), changed.count());
    if (!accepted)
    {
        QVERIFY(error.contains(fileName));
    }
}

void BookmarksTest::importMissingFile()
{
    PDFBookmarkManager manager(nullptr);
    manager.toggleBookmark(2);
    QSignalSpy changed(&manager, &PDFBookmarkManager::bookmarksChanged);
    QString error;
    // The path has a folder that is not expected to exist, so opening the file fails before any
    // parsing.
    QVERIFY(!manager.loadFromFile(QDir::temp().filePath("no-such-folder-for-bookmarks/none.json"), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(manager.getBookmarkCount(), 1);
    QCOMPARE(changed.count(), 0);
    // Without a place for the text, only the result tells.
    QVERIFY(!manager.loadFromFile(QString()));
}

void BookmarksTest::suggestedFileName_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("suggestion");
    QTest::addColumn<QString>("folder");

    // Relative and empty paths are resolved against the current directory, so the expected values
    // are built from it at run time.
    const QString here = QDir::currentPath();
    QTest::newRow("pdf suffix") << "/data/book.pdf" << "/data/book.json" << "/data";
    // The suffix is recognised in any case, while the new one is written in lower case and the
    // base name stays as it is.
    QTest::newRow("upper-case suffix") << "/data/Report.PDF" << "/data/Report.json" << "/data";
    // Only the end of the file name changes: "a.pdf.pdf" becomes "a.pdf.json", and the folder
    // "old.pdfs" is left alone.
    QTest::newRow("only the final suffix") << "/data/old.pdfs/a.pdf.pdf" << "/data/old.pdfs/a.pdf.json" << "/data/old.pdfs";
    QTest::newRow("no pdf suffix") << "/data/scan" << "/data/scan.json" << "/data";
    QTest::newRow("relative path") << "docs/book.pdf" << here + "/docs/book.json" << here + "/docs";
    // Without a document path both helpers give the current folder, and the suggestion then
    // contains no file name.
    QTest::newRow("never saved") << QString() << here << here;
}

void BookmarksTest::suggestedFileName()
{
    QFETCH(QString, document);
    QFETCH(QString, suggestion);
    QFETCH(QString, folder);

    QCOMPARE(pdfviewer::PDFBookmarkManagerHelper::getSuggestedFileName(document), suggestion);
    QCOMPARE(pdfviewer::PDFBookmarkManagerHelper::getImportFolder(document), folder);
}

void BookmarksTest::model()
{
    PDFBookmarkManager manager(nullptr);
    // Page 4 is added before page 1, but the manager sorts, so row 0 is page 1 and row 1 is page
    // 4.
    manager.toggleBookmark(4);
    manager.toggleBookmark(1);
    PDFBookmarkItemModel model(&manager, nullptr);

    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 1);
    const QModelIndex first = model.index(0, 0);
    QVERIFY(first.isValid());
    QVERIFY(!model.parent(first).isValid());
    // The model is a flat list. A valid index has no rows, columns or children, which keeps a view
    // from showing the list again below each entry.
    QCOMPARE(model.rowCount(first), 0);
    QCOMPARE(model.columnCount(first), 0);
    QVERIFY(!model.index(0, 0, first).isValid());
    QCOMPARE(model.data(first, Qt::DisplayRole).toString(), userName(2));
    QCOMPARE(model.data(model.index(1, 0), Qt::DisplayRole).toString(), userName(5));
    QVERIFY(!model.data(first, Qt::ToolTipRole).isValid());
    QVERIFY(!model.data(first, Qt::DecorationRole).isValid());
    // A row outside the list shows nothing instead of reading past it.
    QVERIFY(model.data(model.index(5, 0), Qt::DisplayRole).toString().isEmpty());

    QSignalSpy aboutToReset(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Page 4 is already bookmarked, so this removes it. The model turns the manager's two signals
    // into the start and end of one reset, and views then read the new row count.
    manager.toggleBookmark(4);
    QCOMPARE(aboutToReset.count(), 1);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 1);

    // A model without a manager acts as an empty list instead of dereferencing null.
    PDFBookmarkItemModel empty(nullptr, nullptr);
    QCOMPARE(empty.rowCount(), 0);
    QVERIFY(!empty.data(empty.index(0, 0), Qt::DisplayRole).isValid());
}

void BookmarksTest::pageText_data()
{
    QTest::addColumn<bool>("isAuto");
    QTest::addColumn<qint64>("pageIndex");
    QTest::addColumn<QString>("expected");

    // The text shows one-based page numbers, so index 3 reads "Page 4".
    QTest::newRow("user") << false << qint64(3) << "Page 4";
    QTest::newRow("automatic") << true << qint64(0) << "Page 1 | Generated";
    QTest::newRow("beyond 32 bits") << false << Q_INT64_C(5000000000) << "Page 5000000001";
}

void BookmarksTest::pageText()
{
    QFETCH(bool, isAuto);
    QFETCH(qint64, pageIndex);
    QFETCH(QString, expected);

    // The text depends on the bookmark alone, so the delegate works here without a manager.
    PDFBookmarkItemDelegate delegate(nullptr, nullptr);
    QCOMPARE(delegate.getPageText(Bookmark{ isAuto, QString(), pageIndex }), expected);
}

void BookmarksTest::delegateSizeHint()
{
    const pdf::PDFDocumentPointer document = readDocument(outlineDocument(StandardOutline));
    QVERIFY(document);
    PDFBookmarkManager manager(nullptr);
    manager.setDocument(pdf::PDFModifiedDocument(document, nullptr, pdf::PDFModifiedDocument::Reset));
    PDFBookmarkItemModel model(&manager, nullptr);
    PDFBookmarkItemDelegate delegate(&manager, nullptr);

    QStyleOptionViewItem option;
    option.font = QApplication::font();
    option.fontMetrics = QFontMetrics(option.font);
    // The expected sizes go through the same DPI scaling helper instead of fixed pixel numbers, so
    // the test also holds on scaled screens.
    const int margin = pdf::PDFWidgetUtils::scaleDPI_x(nullptr, 6);
    const int star = pdf::PDFWidgetUtils::scaleDPI_x(nullptr, 32);
    const int lines = 2 * option.fontMetrics.lineSpacing();

    const QSize hint = delegate.sizeHint(option, model.index(0, 0));
    // Row 0 is the automatic bookmark Intro on page index 2. No option text is set yet, so the
    // page line determines the width.
    QCOMPARE(hint.width(), star + 3 * margin + option.fontMetrics.horizontalAdvance("Page 3 | Generated"));
    // The star and the two text lines stand side by side, so the taller of them sets the height,
    // with a margin above and below.
    QCOMPARE(hint.height(), 2 * margin + qMax(lines, star));

    // A title wider than the page line now sets the width, which shows that the larger of the two
    // counts.
    option.text = QString(200, 'W');
    QCOMPARE(delegate.sizeHint(option, model.index(0, 0)).width(), star + 3 * margin + option.fontMetrics.horizontalAdvance(option.text));
}

void BookmarksTest::delegateStar_data()
{
    QTest::addColumn<bool>("isAuto");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QColor>("color");

    QTest::newRow("user") << false << false << QColor(255, 159, 0);
    QTest::newRow("automatic") << true << false << QColor(0, 123, 255);
    // Selection replaces both star colours with yellow, so a selected row no longer shows by its
    // star whether it is automatic.
    QTest::newRow("selected user") << false << true << QColor(Qt::yellow);
    QTest::newRow("selected automatic") << true << true << QColor(Qt::yellow);
}

void BookmarksTest::delegateStar()
{
    QFETCH(bool, isAuto);
    QFETCH(bool, selected);
    QFETCH(QColor, color);

    const pdf::PDFDocumentPointer document = readDocument(outlineDocument({ "(Intro)|/Dest [5 0 R /Fit]" }));
    QVERIFY(document);
    PDFBookmarkManager manager(nullptr);
    manager.setDocument(pdf::PDFModifiedDocument(document, nullptr, pdf::PDFModifiedDocument::Reset));
    if (!isAuto)
    {
        // Page 2 holds the automatic bookmark, so toggling converts it into a user bookmark and
        // the list keeps its single entry.
        manager.toggleBookmark(2);
    }
    QCOMPARE(manager.getBookmark(0).isAuto, isAuto);
    PDFBookmarkItemModel model(&manager, nullptr);
    PDFBookmarkItemDelegate delegate(&manager, nullptr);

    QStyleOptionViewItem option;
    // The rectangle does not start at the origin, so a painter that ignored its position would
    // miss the pixels checked below.
    option.rect = QRect(10, 20, 300, 60);
    option.font = QApplication::font();
    option.fontMetrics = QFontMetrics(option.font);
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);

    QImage image(400, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner block destroys the painter before the image is read, because painting on a
        // QImage is complete only once the painter has ended.
        QPainter painter(&image);
        delegate.paint(&painter, option, model.index(0, 0));
    }

    // At a scale of one the star is 32 pixels wide. Its centre is then x = 10 + 16 = 26 and y =
    // (20 + 79) / 2 = 49, and the two further points lie 32 * 2 / 5 = 12 pixels above and below
    // it.
    const int star = pdf::PDFWidgetUtils::scaleDPI_x(nullptr, 32);
    const QPoint center(option.rect.left() + star / 2, option.rect.center().y());
    QCOMPARE(image.pixelColor(center), color);
    // One point faces straight up; below the centre lies the notch between two points.
    QCOMPARE(image.pixelColor(center - QPoint(0, star * 2 / 5)), color);
    // Checking both directions settles the orientation, as a star drawn upside down would have its
    // notch above and a point below.
    QVERIFY(image.pixelColor(center + QPoint(0, star * 2 / 5)) != color);

    // The two text lines are drawn right of the star.
    bool textDrawn = false;
    // Taken from the item's own top right corner rather than assumed to be white, because a
    // selected row may have a highlighted background.
    const QColor background = image.pixelColor(option.rect.right() - 1, option.rect.top() + 1);
    // The scan begins one pixel right of the star's column, so the star cannot pass for text, and
    // both loops stop at the first pixel that differs.
    for (int x = option.rect.left() + star + 1; x < option.rect.right() && !textDrawn; ++x)
    {
        for (int y = option.rect.top(); y < option.rect.bottom() && !textDrawn; ++y)
        {
            textDrawn = image.pixelColor(x, y) != background;
        }
    }
    QVERIFY(textDrawn);
}

// With Qt Widgets in use this main function creates a QApplication, which the font, palette and
// painting tests depend on.
QTEST_MAIN(BookmarksTest)
#include "test_bookmarks.moc"
