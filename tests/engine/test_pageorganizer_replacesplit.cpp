// SPDX-License-Identifier: AGPL-3.0-or-later
// Replacing pages by pages of another document, and the parts and file names of a split.
#include "pagefixtures.h"
#include "pdfform.h"
#include "pdfpageoperations.h"
#include "pdftarnpageorganizer.h"

#include <QtCore/QSet>
#include <QtTest/QtTest>

using namespace pdf;
using namespace pagefixtures;

// Checks that pages can be replaced by pages of another document and that a document can be split
// into named parts, through the static functions of the page organizer and the page operations.
// Fixture documents are built as raw PDF bytes, read into memory and handed to the operation.
// Results that are documents are written to disk and judged there by the extracted page text, by
// qpdf or mutool output and by parsing the file again. Split results are plain lists, compared as
// short strings without writing a file. The table-driven tests take their rows from a slot of the
// same name ending in _data, and column names and types there must match the QFETCH lines.
Q_DECLARE_METATYPE(std::vector<PDFInteger>)

namespace
{

using Organizer = PDFTarnPageOrganizer;

// A bookmark of the fixture: its title and how it leads to a page.
struct Bookmark
{
    QByteArray title;
    QByteArray target;   // "/Dest [...]", "/A << ... >>" or nothing; "@N" stands for page N
};

}   // namespace

// QTest::addColumn and QFETCH need this registration to carry the list in a test row. It has to
// stand at global scope and after the full definition of Bookmark, which is why the unnamed
// namespace is closed before it and opened again below.
Q_DECLARE_METATYPE(QList<Bookmark>)

namespace
{

// A document of pageCount pages with the bookmarks at the top level of its
// outline, in the given order; the named destination "chapter" leads to page 1.
PDFDocument documentWithBookmarks(int pageCount, const QList<Bookmark>& bookmarks)
{
    // Extra object 0 is the outline root and extra object i + 1 is bookmark i, so the order of the
    // appends to extraObjects must not change. The list must hold at least one bookmark, because
    // the root names extra object 1 as its first child.
    Fixture fixture;
    fixture.pageCount = pageCount;
    auto reference = [pageCount](int index) { return QByteArray::number(extraObject(pageCount, index)) + " 0 R"; };
    const int count = int(bookmarks.size());
    fixture.catalogEntries = "/Outlines " + reference(0) + " /Dests << /chapter [" + pageRef(1) + " /Fit] >>";
    fixture.extraObjects << "<< /Type /Outlines /First " + reference(1) + " /Last " + reference(count) + " /Count " + QByteArray::number(count) + " >>";
    for (int i = 0; i < count; ++i)
    {
        QByteArray target = bookmarks[i].target;
        // Counting down keeps a short marker from eating the start of a longer one: with 12 pages,
        // "@11" is replaced before "@1", which would otherwise match its first two characters and
        // leave a stray "1" behind the reference.
        for (int page = pageCount - 1; page >= 0; --page)
        {
            target.replace("@" + QByteArray::number(page), pageRef(page));
        }
        // The title goes into a PDF literal string unescaped, so a backslash or an unbalanced
        // parenthesis in a test title would break the object.
        QByteArray item = "<< /Title (" + bookmarks[i].title + ") /Parent " + reference(0) + " " + target;
        // Bookmark i is extra object i + 1, so its predecessor is i and its successor i + 2. For
        // the second of three bookmarks (i = 1) that gives /Prev 1 and /Next 3; the first has no
        // /Prev and the last no /Next.
        if (i > 0)
        {
            item += " /Prev " + reference(i);
        }
        if (i + 1 < count)
        {
            item += " /Next " + reference(i + 2);
        }
        fixture.extraObjects << item + " >>";
    }
    return readBuffer(buildFixture(fixture));
}

// "title:pages" for each part, pages 1-based.
QStringList describe(const std::vector<Organizer::SplitPart>& parts)
{
    // Page indices in a part are zero-based and shown one higher. A part without a title starts
    // with the bare colon: pages { 0, 1 } and no title give ":1,2".
    QStringList result;
    for (const Organizer::SplitPart& part : parts)
    {
        QStringList pages;
        for (PDFInteger page : part.pages)
        {
            pages << QString::number(page + 1);
        }
        result << part.title + QLatin1Char(':') + pages.join(QLatin1Char(','));
    }
    return result;
}

}   // namespace

// Qt Test runs the private slots as tests, initTestCase before the others. The class is defined in
// a source file, so the moc output is included at the end of that file.
class TestPageOrganizerReplaceSplit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void replacePages_data();
    void replacePages();
    void replacedPagesLeaveTheFile();
    void replaceInRestrictedDocumentIsRefused();
    void destinationsToRemovedPagesGo_data();
    void destinationsToRemovedPagesGo();

    void everyNPages_data();
    void everyNPages();
    void byBookmarks_data();
    void byBookmarks();

    void partFileName_data();
    void partFileName();
    void partFileNamesAreSafeAndUnique();
};

void TestPageOrganizerReplaceSplit::initTestCase()
{
    // A skip in initTestCase skips the whole test class, so the tests below can use the external
    // programs without asking again.
    if (!toolsAvailable())
    {
        QSKIP("qpdf and pdftotext are needed");
    }
}

void TestPageOrganizerReplaceSplit::replacePages_data()
{
    // The two lists are read in pairs: page target[i] of the five-page document gives way to page
    // source[i] of the three-page one. Both hold zero-based indices, while the expected texts
    // count from 1.
    QTest::addColumn<std::vector<PDFInteger>>("target");
    QTest::addColumn<std::vector<PDFInteger>>("source");
    QTest::addColumn<QStringList>("expected");  // empty: the replacement fails

    const QStringList none;
    QTest::newRow("run in the middle") << std::vector<PDFInteger>{ 1, 2 } << std::vector<PDFInteger>{ 0, 1 }
                                       << QStringList{ "Page 1", "New 1", "New 2", "Page 4", "Page 5" };
    // The source indices run backwards here, which shows that the pairing follows list position
    // and not page order: index 0 receives source index 2 ("New 3") and index 4 receives source
    // index 0 ("New 1").
    QTest::newRow("first and last page") << std::vector<PDFInteger>{ 0, 4 } << std::vector<PDFInteger>{ 2, 0 }
                                         << QStringList{ "New 3", "Page 2", "Page 3", "Page 4", "New 1" };
    // A source page may be used more than once, whereas a target page may not, as the row "a page
    // replaced twice" shows.
    QTest::newRow("one source page twice") << std::vector<PDFInteger>{ 3, 4 } << std::vector<PDFInteger>{ 1, 1 }
                                           << QStringList{ "Page 1", "Page 2", "Page 3", "New 2", "New 2" };
    QTest::newRow("whole document") << std::vector<PDFInteger>{ 0, 1, 2, 3, 4 } << std::vector<PDFInteger>{ 0, 1, 2, 0, 1 }
                                    << QStringList{ "New 1", "New 2", "New 3", "New 1", "New 2" };
    QTest::newRow("lists of unequal length") << std::vector<PDFInteger>{ 1, 2 } << std::vector<PDFInteger>{ 0 } << none;
    QTest::newRow("a page replaced twice") << std::vector<PDFInteger>{ 1, 1 } << std::vector<PDFInteger>{ 0, 1 } << none;
    // Index 5 is the first one past the five target pages, and index 3 in the next row the first
    // past the three source pages, so an off-by-one in either range check shows up.
    QTest::newRow("target beyond the end") << std::vector<PDFInteger>{ 5 } << std::vector<PDFInteger>{ 0 } << none;
    QTest::newRow("source beyond the end") << std::vector<PDFInteger>{ 0 } << std::vector<PDFInteger>{ 3 } << none;
    QTest::newRow("negative source") << std::vector<PDFInteger>{ 0 } << std::vector<PDFInteger>{ -1 } << none;
    // Empty lists have equal length and no bad index, yet they count as a failure and not as a
    // successful copy.
    QTest::newRow("nothing") << std::vector<PDFInteger>{} << std::vector<PDFInteger>{} << none;
}

void TestPageOrganizerReplaceSplit::replacePages()
{
    QFETCH(std::vector<PDFInteger>, target);
    QFETCH(std::vector<PDFInteger>, source);
    QFETCH(QStringList, expected);

    const PDFDocument document = makeDocument(5);
    const PDFDocument sourceDocument = makeDocument(3, QStringLiteral("New "));
    // This copy is compared after the call and before the branch on success, so the input must
    // stay unchanged both when the replacement works and when it is refused.
    const PDFDocument documentBefore = document;
    PDFDocument result;
    const PDFOperationResult replaced = Organizer::replacePages(document, target, sourceDocument, source, result);
    QVERIFY(document == documentBefore);
    if (expected.isEmpty())
    {
        // A refusal has three parts: the failure state, a message for the user, and an output
        // document that was left empty, with no half-finished pages in it.
        QVERIFY(replaced.isFailure());
        QVERIFY(!replaced.getErrorMessage().isEmpty());
        QVERIFY(result.isEmpty());
        return;
    }
    QVERIFY2(replaced, qPrintable(replaced.getErrorMessage()));
    // The row's tag becomes part of the file name with blanks turned into dashes, for instance
    // "replaced-run-in-the-middle", so the rows do not overwrite each other's output.
    const QString path = writeChecked(result, QStringLiteral("replaced-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(!path.isEmpty());
    QCOMPARE(pageTexts(path), expected);
}

void TestPageOrganizerReplaceSplit::replacedPagesLeaveTheFile()
{
    // Page 2 holds a text field; replacing it takes the field out of the form
    // and the page's text out of the file, while the field of page 1 stays.
    Fixture fixture;
    fixture.pageCount = 3;
    // The extra objects are, by index, the field "kept", its widget on page 1, the field
    // "replaced" and its widget on page 2. The references below rely on the order in which they
    // are appended.
    auto extra = [](int i) { return QByteArray::number(extraObject(3, i)) + " 0 R"; };
    fixture.pageEntries[0] = "/Annots [" + extra(1) + "]";
    fixture.pageEntries[1] = "/Annots [" + extra(3) + "]";
    // Both fields are listed in the form itself and not just on their pages. Dropping page 2 alone
    // would therefore leave "replaced" reachable from the catalog.
    fixture.catalogEntries = "/AcroForm << /Fields [" + extra(0) + " " + extra(2) + "] >>";
    fixture.extraObjects << "<< /FT /Tx /T (kept) /Kids [" + extra(1) + "] >>";
    fixture.extraObjects << "<< /Type /Annot /Subtype /Widget /Parent " + extra(0) + " /Rect [72 600 300 630] /P " + pageRef(0) + " >>";
    fixture.extraObjects << "<< /FT /Tx /T (replaced) /Kids [" + extra(3) + "] >>";
    fixture.extraObjects << "<< /Type /Annot /Subtype /Widget /Parent " + extra(2) + " /Rect [72 600 300 630] /P " + pageRef(1) + " >>";
    const PDFDocument document = readBuffer(buildFixture(fixture));

    PDFDocument result;
    const PDFOperationResult replaced = Organizer::replacePages(document, { 1 }, makeDocument(1, QStringLiteral("New ")), { 0 }, result);
    QVERIFY2(replaced, qPrintable(replaced.getErrorMessage()));
    const QString path = writeChecked(result, QStringLiteral("replaced-field"));
    QVERIFY(!path.isEmpty());
    QCOMPARE(pageTexts(path), QStringList({ "Page 1", "New 1", "Page 3" }));

    // The form is parsed from the written file, so the check covers what a reader of the file
    // would find and not the state of the document in memory.
    const PDFDocument reread = readBuffer(tarntest::readFile(path));
    QStringList fields;
    PDFForm::parse(&reread, reread.getCatalog()->getFormObject()).apply([&](const PDFFormField* field) { fields << field->getFullName(); });
    QCOMPARE(fields, QStringList{ "kept" });
    // Nothing of the replaced page is left in the file: its content stream
    // said "Page 2" in clear text.
    const tarntest::ProcessResult uncompressed =
        tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), path, QStringLiteral("-") });
    // Finding the text of page 1 proves that the content streams are readable in this output.
    // Without it, the missing "(Page 2)" could just mean that the text is still compressed.
    QVERIFY(uncompressed.standardOutput.contains("(Page 1)"));
    QVERIFY(!uncompressed.standardOutput.contains("(Page 2)"));
}

void TestPageOrganizerReplaceSplit::replaceInRestrictedDocumentIsRefused()
{
    const QString plain = scratchFile(QStringLiteral("replace-plain"));
    QVERIFY(tarntest::writeFile(plain, buildFixture(Fixture())));
    const QString encrypted = scratchFile(QStringLiteral("replace-restricted"));
    // The permission to assemble the document, which covers inserting and deleting pages, is
    // switched off. qpdf takes the user password, the owner password and the key length in this
    // order, and "--" ends the encryption options.
    QCOMPARE(tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
                                                            QStringLiteral("256"), QStringLiteral("--assemble=n"), QStringLiteral("--"), plain, encrypted })
                 .exitCode,
             0);
    // Opening with the user password makes the restrictions apply; the owner password would grant
    // full access and the test would lose its point.
    const PDFDocument document = readBuffer(tarntest::readFile(encrypted), QStringLiteral("user"));
    // Seeing the three pages shows that the file was decrypted, so the failure below does not come
    // from an unreadable or empty document.
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(3));

    PDFDocument result;
    const PDFOperationResult replaced = Organizer::replacePages(document, { 0 }, makeDocument(1), { 0 }, result);
    QVERIFY(replaced.isFailure());
    // The wording is checked as well, since a failure for another reason, such as a bad index,
    // would pass the check above.
    QVERIFY(replaced.getErrorMessage().contains(QStringLiteral("does not allow")));
}

void TestPageOrganizerReplaceSplit::destinationsToRemovedPagesGo_data()
{
    QTest::addColumn<QString>("operation");
    // False just skips the checks on outline, /Dests and /Names for the operations that extract
    // pages. It does not assert that these entries are absent.
    QTest::addColumn<bool>("keepsOutline");
    QTest::newRow("delete") << "delete" << true;
    QTest::newRow("replace") << "replace" << true;
    QTest::newRow("split part") << "split" << false;
    QTest::newRow("extract") << "extract" << false;
}

void TestPageOrganizerReplaceSplit::destinationsToRemovedPagesGo()
{
    QFETCH(QString, operation);
    QFETCH(bool, keepsOutline);
    // The check stands here and not in initTestCase because the other tests do without mutool.
    if (!tarntest::hasProgram(QStringLiteral("mutool")))
    {
        QSKIP("mutool is needed");
    }

    // Three pages; page 2 is the one that goes. Bookmarks, names, a link on
    // page 1 and the opening action lead to it in every way a file can say.
    Fixture fixture;
    fixture.pageCount = 3;
    // By index, the extra objects are the outline root (0), the four bookmarks (1 to 4), a link
    // annotation (5) and a destination dictionary (6) that the name "second" points to. Changing
    // their order breaks the cross references.
    auto reference = [](int index) { return QByteArray::number(extraObject(3, index)) + " 0 R"; };
    // PDF knows two places for named destinations: the /Dests dictionary, keyed by names, and the
    // name tree under /Names, keyed by strings. Each holds one entry to the doomed page and one to
    // page 1, so a cleanup that removes too much is noticed too.
    fixture.catalogEntries = "/Outlines " + reference(0) + " /Dests << /chapter [" + pageRef(1) + " /Fit] /start [" + pageRef(0) + " /Fit] >>" +
                             " /Names << /Dests << /Names [(first) [" + pageRef(0) + " /Fit] (second) " + reference(6) + "] >> >>" +
                             " /OpenAction [" + pageRef(1) + " /Fit]";
    // The two links on page 1 differ in kind: the first uses a go-to action with an explicit page,
    // the second, written inline, a /Dest that must be resolved through the name tree.
    fixture.pageEntries[0] = "/Annots [" + reference(5) + " << /Type /Annot /Subtype /Link /Rect [0 20 10 30] /Dest (second) >>]";
    fixture.extraObjects << "<< /Type /Outlines /First " + reference(1) + " /Last " + reference(4) + " /Count 4 >>"
                         << "<< /Title (Gone page) /Parent " + reference(0) + " /Next " + reference(2) + " /Dest [" + pageRef(1) + " /Fit] >>"
                         << "<< /Title (Gone by name) /Parent " + reference(0) + " /Prev " + reference(1) + " /Next " + reference(3) + " /Dest /chapter >>"
                         << "<< /Title (Gone by action) /Parent " + reference(0) + " /Prev " + reference(2) + " /Next " + reference(4) +
                                " /A << /S /GoTo /D (second) >> >>"
                         << "<< /Title (Kept page) /Parent " + reference(0) + " /Prev " + reference(3) + " /Dest [" + pageRef(2) + " /XYZ 0 700 0] >>"
                         << "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /GoTo /D [" + pageRef(1) + " /Fit] >> >>"
                         << "<< /D [" + pageRef(1) + " /FitH 700] >>";
    const PDFDocument document = readBuffer(buildFixture(fixture));
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(3));

    PDFDocument result;
    PDFOperationResult done(QStringLiteral("unknown operation"));
    const PDFDocument replacement = makeDocument(1, QStringLiteral("New "));
    // Each branch drops page index 1. The last keeps just the first page, so the target of "Kept
    // page" goes as well, while the split case keeps pages 1 and 3.
    if (operation == QLatin1String("delete"))
        done = PDFPageOperations::deletePages(document, { 1 }, result);
    else if (operation == QLatin1String("replace"))
        done = Organizer::replacePages(document, { 1 }, replacement, { 0 }, result);
    else if (operation == QLatin1String("split"))
        done = PDFPageOperations::extractPages(document, { 0, 2 }, result);
    else
        done = PDFPageOperations::extractPages(document, { 0 }, result);
    QVERIFY2(done, qPrintable(done.getErrorMessage()));

    const QString path = writeChecked(result, QStringLiteral("dead-destinations-") + operation);
    QVERIFY(!path.isEmpty());
    const tarntest::ProcessResult outline = tarntest::runProcess(QStringLiteral("mutool"), { QStringLiteral("show"), path, QStringLiteral("outline") });
    // mutool names every item without a destination ("unknown link uri
    // '(null)'"); a destination to a page that is not there is "invalid page object".
    for (const QByteArray& line : outline.standardError.split('\n'))
    {
        // Empty lines come from splitting at the final line break, and "repeated" covers mutool's
        // note that a message occurred several times. Other output on the error channel fails the
        // test, including a report of an invalid page object.
        QVERIFY2(line.isEmpty() || line.contains("unknown link uri '(null)'") || line.contains("repeated"), outline.standardError.constData());
    }
    if (keepsOutline)
    {
        // Bookmarks that lost their destination must keep their place and title in the outline;
        // just the way to the page is taken from them.
        for (const char* title : { "Gone page", "Gone by name", "Gone by action", "Kept page" })
            QVERIFY2(outline.standardOutput.contains(title), title);
    }

    // Nothing that leads to the gone page is left; what leads elsewhere stays.
    const PDFDocument reread = readBuffer(tarntest::readFile(path));
    const PDFObjectStorage& storage = reread.getStorage();
    const PDFDictionary* catalog = storage.getDictionaryFromObject(reread.getCatalog()->getCatalogObject());
    // The opening action led to page 2, which is gone in all four cases, so the whole entry has to
    // disappear.
    QVERIFY(catalog->get("OpenAction").isNull());
    if (keepsOutline)
    {
        const PDFDictionary* dests = storage.getDictionaryFromObject(catalog->get("Dests"));
        QVERIFY(dests && !dests->hasKey("chapter") && dests->hasKey("start"));
        const PDFDictionary* names = storage.getDictionaryFromObject(catalog->get("Names"));
        const PDFDictionary* tree = names ? storage.getDictionaryFromObject(names->get("Dests")) : nullptr;
        const PDFArray* entries = tree ? storage.getObject(tree->get("Names")).getArray() : nullptr;
        QVERIFY(entries);
        // A leaf of a name tree is a flat array of alternating keys and values. Two items are
        // therefore one name, "first", and both items of "second" are gone.
        QCOMPARE(entries->getCount(), size_t(2));
        QCOMPARE(entries->getItem(0).getString(), QByteArray("first"));

        QStringList withDestination;
        const PDFDictionary* root = storage.getDictionaryFromObject(catalog->get("Outlines"));
        // The walk follows /Next from the first bookmark and stops at the item without one, where
        // no dictionary is found. It stays on the top level, which is enough for this flat
        // outline.
        for (PDFObject item = root->get("First"); const PDFDictionary* dictionary = storage.getDictionaryFromObject(item); item = dictionary->get("Next"))
        {
            if (dictionary->hasKey("Dest") || dictionary->hasKey("A"))
                withDestination << QString::fromLatin1(dictionary->get("Title").getString());
        }
        QCOMPARE(withDestination, QStringList{ QStringLiteral("Kept page") });
    }
    // Page 1 survives in each operation and remains first, so index 0 is the page that carried the
    // two links.
    const PDFDictionary* first = storage.getDictionaryFromObject(PDFObject::createReference(reread.getCatalog()->getPage(0)->getPageReference()));
    const PDFArray* links = first ? storage.getObject(first->get("Annots")).getArray() : nullptr;
    // Both links led to the removed page. They may be dropped with the whole /Annots array or
    // remain as annotations without a target; the loop accepts either and runs over an empty list
    // when there is no array.
    for (const PDFObject& link : links ? links->getItems() : std::vector<PDFObject>())
    {
        const PDFDictionary* dictionary = storage.getDictionaryFromObject(link);
        QVERIFY(dictionary && !dictionary->hasKey("Dest") && !dictionary->hasKey("A"));
    }
}

void TestPageOrganizerReplaceSplit::everyNPages_data()
{
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<int>("n");
    QTest::addColumn<QStringList>("expected");

    // The last part takes what is left: pages 1 and 2, then 3 and 4, then 5 alone.
    QTest::newRow("5 by 2") << 5 << 2 << QStringList{ ":1,2", ":3,4", ":5" };
    QTest::newRow("6 by 3") << 6 << 3 << QStringList{ ":1,2,3", ":4,5,6" };
    QTest::newRow("every page") << 3 << 1 << QStringList{ ":1", ":2", ":3" };
    QTest::newRow("all in one") << 4 << 4 << QStringList{ ":1,2,3,4" };
    QTest::newRow("more than the pages") << 2 << 9 << QStringList{ ":1,2" };
    // No pages, or a part size of zero or less, yields no parts at all. The size must be checked
    // before it is used as a step or divisor.
    QTest::newRow("no pages") << 0 << 2 << QStringList();
    QTest::newRow("zero pages a part") << 4 << 0 << QStringList();
    QTest::newRow("negative pages a part") << 4 << -3 << QStringList();
}

void TestPageOrganizerReplaceSplit::everyNPages()
{
    QFETCH(int, pageCount);
    QFETCH(int, n);
    QFETCH(QStringList, expected);
    QCOMPARE(describe(Organizer::getSplitEveryNPages(pageCount, n)), expected);
}

void TestPageOrganizerReplaceSplit::byBookmarks_data()
{
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<QList<Bookmark>>("bookmarks");
    QTest::addColumn<QStringList>("expected");

    // A part runs from its bookmark's page up to the page before the next bookmark. Starts at
    // indices 0, 2 and 5 of six pages give pages 1-2, 3-5 and 6.
    QTest::newRow("explicit destinations")
        << 6 << QList<Bookmark>{ { "One", "/Dest [@0 /Fit]" }, { "Two", "/Dest [@2 /XYZ 0 700 0]" }, { "Three", "/Dest [@5 /Fit]" } }
        << QStringList{ "One:1,2", "Two:3,4,5", "Three:6" };
    // The name "chapter" is resolved through the catalog's /Dests dictionary to page index 1, so
    // the second part starts at page 2 and ends before "End" at page 4.
    QTest::newRow("go-to action and named destination")
        << 4
        << QList<Bookmark>{ { "Start", "/A << /S /GoTo /D [@0 /Fit] >>" }, { "Chapter", "/Dest (chapter)" }, { "End", "/A << /S /GoTo /D [@3 /Fit] >>" } }
        << QStringList{ "Start:1", "Chapter:2,3", "End:4" };
    // Pages ahead of the first bookmark are not lost; they form a leading part with an empty
    // title.
    QTest::newRow("pages before the first bookmark") << 5 << QList<Bookmark>{ { "Body", "/Dest [@2 /Fit]" }, { "Appendix", "/Dest [@4 /Fit]" } }
                                                     << QStringList{ ":1,2", "Body:3,4", "Appendix:5" };
    // Parts follow page order and not outline order, so "Early" at index 0 comes before "Late" at
    // index 2.
    QTest::newRow("outline out of page order") << 4 << QList<Bookmark>{ { "Late", "/Dest [@2 /Fit]" }, { "Early", "/Dest [@0 /Fit]" } }
                                               << QStringList{ "Early:1,2", "Late:3,4" };
    // Two bookmarks on the same page make one part, titled by the one that comes first in the
    // outline; an empty part in between would be wrong.
    QTest::newRow("two bookmarks on one page")
        << 4 << QList<Bookmark>{ { "First", "/Dest [@0 /Fit]" }, { "Also first", "/Dest [@0 /Fit]" }, { "Second", "/Dest [@3 /Fit]" } }
        << QStringList{ "First:1,2,3", "Second:4" };
    QTest::newRow("bookmarks leading nowhere are passed over")
        << 3
        << QList<Bookmark>{ { "Web", "/A << /S /URI /URI (https://example.org) >>" }, { "None", "" }, { "Unknown name", "/Dest (missing)" },
                            { "Real", "/Dest [@1 /Fit]" } }
        << QStringList{ ":1", "Real:2,3" };
    // A destination may give a zero-based page number in place of a page reference: 2 means page
    // 3, so "A" covers pages 1 and 2.
    QTest::newRow("page number instead of a reference") << 3 << QList<Bookmark>{ { "A", "/Dest [0 /Fit]" }, { "B", "/Dest [2 /Fit]" } }
                                                        << QStringList{ "A:1,2", "B:3" };
    // Without a usable bookmark the result is empty, not a single untitled part with the whole
    // document.
    QTest::newRow("no bookmark leads to a page") << 3 << QList<Bookmark>{ { "Web", "/A << /S /URI /URI (https://example.org) >>" } } << QStringList();
}

void TestPageOrganizerReplaceSplit::byBookmarks()
{
    QFETCH(int, pageCount);
    QFETCH(QList<Bookmark>, bookmarks);
    QFETCH(QStringList, expected);
    const PDFDocument document = documentWithBookmarks(pageCount, bookmarks);
    // Guards the hand-written fixture: if its objects were malformed, the split would be tested on
    // the wrong number of pages.
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(pageCount));
    QCOMPARE(describe(Organizer::getSplitByBookmarks(document)), expected);

    // A document without an outline has nothing to split at.
    QVERIFY(Organizer::getSplitByBookmarks(makeDocument(pageCount)).empty());
}

void TestPageOrganizerReplaceSplit::partFileName_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no title") << "Report" << 1 << 3 << "" << "Report-1.pdf";
    // The part number is padded to the width of the count: 12 parts need two digits, hence "07",
    // and 1500 parts need four, hence "0003". This keeps the files in order when sorted by name.
    QTest::newRow("digits of the last part") << "Report" << 7 << 12 << "Intro" << "Report-07 Intro.pdf";
    QTest::newRow("many parts") << "Scan" << 3 << 1500 << "" << "Scan-0003.pdf";
    // Leading dots are dropped and the slash becomes an underscore, so "../x" ends as "_x" and
    // cannot lead out of the chosen folder.
    QTest::newRow("parent folder in the title") << "Book" << 1 << 2 << "../x" << "Book-1 _x.pdf";
    QTest::newRow("folders in the title") << "Book" << 2 << 2 << "a/b\\c" << "Book-2 a_b_c.pdf";
    QTest::newRow("absolute path as title") << "Book" << 1 << 2 << "/etc/passwd" << "Book-1 _etc_passwd.pdf";
    QTest::newRow("drive letter") << "Book" << 1 << 2 << "C:evil" << "Book-1 C_evil.pdf";
    QTest::newRow("hidden title") << "Book" << 1 << 2 << " .hidden. " << "Book-1 hidden.pdf";
    // Nothing remains of this title, so the blank that would separate it from the number is left
    // out too.
    QTest::newRow("only dots") << "Book" << 1 << 2 << "..." << "Book-1.pdf";
    // The hex escape ends before the "n", which is no hex digit, so the string holds the control
    // character 1 followed by "nul". Each of the three control characters becomes one underscore.
    QTest::newRow("control characters") << "Book" << 1 << 2 << QStringLiteral("line\nbreak\ttab\x01nul") << "Book-1 line_break_tab_nul.pdf";
    // U+202E makes the text after it display from right to left, which could disguise the real
    // ending of a file name. It is replaced like a control character.
    QTest::newRow("direction override") << "Book" << 1 << 2 << QStringLiteral("\u202Efdp.exe") << "Book-1 _fdp.exe.pdf";
    QTest::newRow("characters of other file systems") << "Book" << 1 << 2 << "what? <yes> \"no\" a*b|c" << "Book-1 what_ _yes_ _no_ a_b_c.pdf";
    QTest::newRow("folded blanks") << "  My   Book  " << 1 << 2 << "  Part   one  " << "My Book-1 Part one.pdf";
    QTest::newRow("hidden prefix") << ".config" << 1 << 2 << "" << "config-1.pdf";
    // Just the dots at the start are stripped. The inner ".." stays, which is harmless once the
    // slashes around it are underscores.
    QTest::newRow("prefix of folders") << "../../up" << 1 << 2 << "" << "_.._up-1.pdf";
    // With no prefix, or one that cleaning empties as in the next row, the dash goes as well and
    // the name starts with the number.
    QTest::newRow("empty prefix") << "" << 3 << 3 << "" << "3.pdf";
    QTest::newRow("prefix of dots only") << ".." << 1 << 1 << "Title" << "1 Title.pdf";
    // Windows reserves device names by the part before the first dot and ignores case, so
    // "nul.x-1.pdf" would still mean the device; the underscore in front changes that part.
    // "CON-1.pdf" below needs none, because the number already makes the part before the dot
    // "CON-1".
    QTest::newRow("reserved device name") << "nul.x" << 1 << 2 << "" << "_nul.x-1.pdf";
    QTest::newRow("reserved port name") << "COM1.draft" << 1 << 2 << "" << "_COM1.draft-1.pdf";
    QTest::newRow("reserved name only inside") << "CON" << 1 << 2 << "" << "CON-1.pdf";
    QTest::newRow("unicode title") << "Bericht" << 1 << 2 << QStringLiteral("Übersicht – 日本") << QStringLiteral("Bericht-1 Übersicht – 日本.pdf");
}

void TestPageOrganizerReplaceSplit::partFileName()
{
    QFETCH(QString, prefix);
    QFETCH(int, index);
    QFETCH(int, count);
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(Organizer::getSplitPartFileName(prefix, index, count, title), expected);
}

void TestPageOrganizerReplaceSplit::partFileNamesAreSafeAndUnique()
{
    // Titles a document may hold: repeats, titles that differ only in case
    // or in what cleaning removes, and names far too long for a file system.
    const QString emoji = QStringLiteral("\U0001F600");
    const QStringList titles{ "", "", "Same", "Same", "same", "a/b", "a_b", "a\\b", "..", ".", QString(300, QLatin1Char('x')), emoji.repeated(100),
                              QStringLiteral("\x7f") };
    // The last two prefixes take 400 and 320 bytes in UTF-8 and so exceed the limit before number
    // and title are added. The emoji is a surrogate pair in UTF-16; a cut between its halves would
    // leave one that does not survive the round trip through UTF-8 below.
    const QStringList prefixes{ "Document", QString(200, QChar(0x00E9)), emoji.repeated(80) };
    for (const QString& prefix : prefixes)
    {
        QSet<QString> names;
        for (int i = 0; i < titles.size(); ++i)
        {
            const QString name = Organizer::getSplitPartFileName(prefix, i + 1, int(titles.size()), titles[i]);
            QVERIFY2(name.endsWith(QStringLiteral(".pdf")), qPrintable(name));
            QVERIFY2(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')), qPrintable(name));
            QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name));
            // The limit common to file systems counts bytes, not characters: 200 times "é" is 200
            // characters but 400 bytes.
            QVERIFY2(name.toUtf8().size() <= 255, qPrintable(QString::number(name.toUtf8().size())));
            // Cut between characters, never inside one.
            QCOMPARE(QString::fromUtf8(name.toUtf8()), name);
            for (QChar c : name)
            {
                QVERIFY2(c.category() != QChar::Other_Control, qPrintable(name));
            }
            // Lower case stands in for file systems that ignore case, where "Same" and "same"
            // would otherwise overwrite each other.
            names.insert(name.toLower());
        }
        // Repeated titles stay apart by the part number alone, so shortening a long prefix or
        // title must leave the number intact. Two equal names would make the set smaller than the
        // list of titles.
        QCOMPARE(names.size(), titles.size());
    }
}

QTEST_GUILESS_MAIN(TestPageOrganizerReplaceSplit)
#include "test_pageorganizer_replacesplit.moc"
