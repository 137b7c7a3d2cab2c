// SPDX-License-Identifier: AGPL-3.0-or-later
// The object model and the catalog built from hand-made object storages.
#include "pdfdocument.h"

#include <QtTest/QtTest>

#include <limits>

// Lets QVariant hold a PDFObject, which addColumn() and QFETCH need in the data-driven test. The
// macro has to stand outside any namespace and before the first such use.
Q_DECLARE_METATYPE(pdf::PDFObject)

using namespace pdf;

namespace
{

PDFObject name(const char* text) { return PDFObject::createName(text); }
PDFObject integer(PDFInteger value) { return PDFObject::createInteger(value); }
PDFObject ref(PDFInteger number, PDFInteger generation = 0) { return PDFObject::createReference(PDFObjectReference(number, generation)); }

// The corners are stored in the order given, so a caller can pass them swapped, as the crop box in
// pageTree() does.
PDFObject rect(PDFReal x1, PDFReal y1, PDFReal x2, PDFReal y2)
{
    return PDFObject::createArray(PDFArray({ PDFObject::createReal(x1), PDFObject::createReal(y1), PDFObject::createReal(x2), PDFObject::createReal(y2) }));
}

// Entries are added through setEntry(), so they keep the order of the list, and a repeated key
// would replace the earlier value.
PDFObject dictionary(std::initializer_list<std::pair<const char*, PDFObject>> entries)
{
    PDFDictionary result;
    for (const auto& [key, value] : entries)
    {
        result.setEntry(key, value);
    }
    return PDFObject::createDictionary(std::move(result));
}

PDFObject array(std::initializer_list<PDFObject> items) { return PDFObject::createArray(PDFArray(std::vector<PDFObject>(items))); }

// Storage whose objects are given by number; object 0 stays free.
PDFObjectStorage makeStorage(const std::map<PDFInteger, PDFObject>& objects, PDFObject trailer = PDFObject())
{
    PDFObjectStorage::PDFObjects table;
    // A std::map is sorted by key, so the last element has the highest number. An empty map gives
    // 0, which leaves a table with object 0 alone.
    PDFInteger last = objects.empty() ? 0 : objects.rbegin()->first;
    // Numbers absent from the map become default entries. For example, objects 1, 2, 3, 5 and 6
    // give a table of seven entries in which 4 is an unset gap.
    table.resize(last + 1);
    // 65535 is the generation that a PDF cross-reference table gives to object 0, the head of the
    // free list.
    table[0].generation = 65535;
    for (const auto& [number, object] : objects)
    {
        // Only the object is set. The generation keeps its default, and ref(n) with generation 0
        // finds the entry.
        table[number].object = object;
    }
    // A test that builds a document without passing a trailer must therefore put its catalog at
    // number 1.
    if (trailer.isNull())
    {
        trailer = dictionary({ { "Root", ref(1) } });
    }
    return PDFObjectStorage(std::move(table), std::move(trailer), PDFSecurityHandler::createNoneSecurityHandler());
}

}   // namespace

// The test functions share no members: each builds the objects it needs, so they can run alone or
// in any order. Qt Test pairs a slot with the one of the same name ending in _data and runs it
// once per row.
class DocumentModelTest : public QObject
{
    Q_OBJECT

private slots:
    void objectsCompareByContent();
    void objectsAreValues_data();
    void objectsAreValues();
    void dictionaryKeepsInsertionOrder();
    void typedAccessorsRefuseOtherTypes();
    void factoryBuildsNestedObjects();
    void storageResolvesReferences();
    void copiesShareStorageUntilChanged();
    void pageTree_data();
    void pageTree();
    void pageTreeCyclesAndMissingNodes();
    void namedDestinationsAndLayout();
    void documentInformation();
    void documentWithoutCatalogThrows();
};

void DocumentModelTest::objectsCompareByContent()
{
    const PDFObject a = dictionary({ { "Type", name("Page") }, { "Kids", array({ ref(3), integer(4) }) } });
    const PDFObject b = dictionary({ { "Type", name("Page") }, { "Kids", array({ ref(3), integer(4) }) } });
    const PDFObject c = dictionary({ { "Type", name("Page") }, { "Kids", array({ ref(3), integer(5) }) } });
    QVERIFY(a == b);
    QVERIFY(a != c);
    // The two were built separately, so their equality above has to come from comparing nested
    // contents, not from pointing to the same data.
    QVERIFY(!a.isSharedWith(b));
    const PDFObject copy = a;
    QVERIFY(copy.isSharedWith(a));
    // A name and a string with the same bytes are different objects.
    QVERIFY(PDFObject::createName("X") != PDFObject::createString("X"));
    // Integer 1 and real 1.0 are different types.
    QVERIFY(PDFObject::createInteger(1) != PDFObject::createReal(1.0));
    // Equality is strict about types, but getNumber() accepts an integer and converts it.
    QCOMPARE(PDFObject::createInteger(1).getNumber(), 1.0);
}

void DocumentModelTest::objectsAreValues_data()
{
    QTest::addColumn<PDFObject>("object");
    QTest::newRow("null") << PDFObject();
    QTest::newRow("boolean") << PDFObject::createBool(true);
    QTest::newRow("integer") << PDFObject::createInteger(std::numeric_limits<PDFInteger>::min());
    QTest::newRow("real") << PDFObject::createReal(-0.125);
    // The explicit length 3 keeps the zero byte and the "b"; as a plain C string the value would
    // end after "a".
    QTest::newRow("string") << PDFObject::createString(QByteArray("a\0b", 3));
    QTest::newRow("empty name") << PDFObject::createName(QByteArray());
    QTest::newRow("reference") << ref(1, 0);
    QTest::newRow("reference with the highest generation") << ref(8388607, 65535);
    // The 1 is converted to PDFInteger before the shift, because shifting a 32-bit int by 40 is
    // undefined. The generation 7 must come back too, next to a number that needs more than 32
    // bits.
    QTest::newRow("reference past 32 bits") << ref(PDFInteger(1) << 40, 7);
    QTest::newRow("array") << array({ name("A"), ref(2), PDFObject::createString("s") });
    QTest::newRow("dictionary") << dictionary({ { "K", array({ integer(1) }) }, { "L", name("V") } });
    QTest::newRow("stream") << PDFObject::createStream(PDFStream(PDFDictionary({ { PDFInplaceOrMemoryString("Length"), integer(3) } }), "abc"));
}

void DocumentModelTest::objectsAreValues()
{
    // Copies, moves and assignments keep the value, also onto themselves, and
    // leave nothing shared behind when they are gone (the sanitizer run).
    QFETCH(PDFObject, object);
    // Serves as the yardstick for the rest of the function, so it must not be moved from or
    // assigned to.
    const PDFObject original = object;
    PDFObject copy = object;
    QCOMPARE(copy, original);
    // Runs for every row, so a copy of a plain value such as null or an integer has to count as
    // shared as well.
    QVERIFY(copy.isSharedWith(original));
    PDFObject moved = std::move(copy);
    // Reading a moved-from object is deliberate: a move has to leave null behind, which is more
    // than the "valid but unspecified" state of standard library types.
    QVERIFY(copy.isNull());
    QCOMPARE(moved, original);
    // Self-assignment has to keep the data alive throughout: releasing the old value before taking
    // the new one would destroy both.
    moved = moved;
    QCOMPARE(moved, original);
    // Since a move empties its source, moving an object onto itself would end in null if the
    // operator didn't allow for it.
    moved = std::move(moved);
    QCOMPARE(moved, original);
    // Changes the held type twice, to an integer and back to the row's own, so each assignment has
    // to drop what was there before.
    copy = PDFObject::createInteger(9);
    copy = original;
    QCOMPARE(copy, original);
    copy = PDFObject();
    QVERIFY(copy.isNull());
    // getReference() throws on other types, so only the reference rows may reach it. Comparing the
    // references directly checks number and generation.
    if (original.isReference())
    {
        QCOMPARE(moved.getReference(), original.getReference());
    }
    // The temporary copy dies at the end of this statement, while the object it was copied from
    // lives on.
    QCOMPARE(PDFObject(object).getType(), original.getType());
}

void DocumentModelTest::dictionaryKeepsInsertionOrder()
{
    PDFDictionary dict;
    dict.setEntry("Z", integer(1));
    dict.setEntry("A", integer(2));
    dict.setEntry("M", integer(3));
    // The key keeps index 1 and only its value changes from 2 to 4, so the count below is 3 rather
    // than 4.
    dict.setEntry("A", integer(4));   // replaces in place
    QCOMPARE(dict.getCount(), size_t(3));
    QCOMPARE(dict.getKey(0).getString(), QByteArray("Z"));
    QCOMPARE(dict.getKey(1).getString(), QByteArray("A"));
    QCOMPARE(dict.getValue(1).getInteger(), PDFInteger(4));
    // A missing key yields a null object instead of an exception, so the result can be queried
    // without checking for the key first.
    QVERIFY(dict.get("missing").isNull());
    // Removal closes the gap: "A" moves from index 1 to index 0, so an index obtained earlier no
    // longer fits.
    dict.removeEntry("Z");
    QCOMPARE(dict.getKey(0).getString(), QByteArray("A"));
}

void DocumentModelTest::typedAccessorsRefuseOtherTypes()
{
    // Value accessors throw on the wrong type, and a null object counts as a wrong type too.
    QVERIFY_THROWS_EXCEPTION(PDFException, name("X").getInteger());
    QVERIFY_THROWS_EXCEPTION(PDFException, integer(3).getString());
    QVERIFY_THROWS_EXCEPTION(PDFException, PDFObject().getReference());
    // These two accessors return a null pointer instead of throwing, so a caller has to test the
    // pointer before using it.
    QVERIFY(integer(3).getDictionary() == nullptr);
    QVERIFY(integer(3).getStream() == nullptr);
}

void DocumentModelTest::factoryBuildsNestedObjects()
{
    // The object is built from nested begin and end calls. Each has to be closed in reverse order
    // before takeObject() can hand out the result.
    PDFObjectFactory factory;
    factory.beginDictionary();
    factory.beginDictionaryItem("Type");
    // WrapName marks the text as a PDF name; isName() below checks that it didn't become a string.
    factory << WrapName("Font");
    factory.endDictionaryItem();
    factory.beginDictionaryItem("Widths");
    factory.beginArray();
    // Inside an open array each value is appended, so two values make two items. The array as a
    // whole then becomes the value of "Widths".
    factory << PDFInteger(250) << PDFInteger(500);
    factory.endArray();
    factory.endDictionaryItem();
    factory.beginDictionaryItem("Parent");
    factory << PDFObjectReference(7, 0);
    factory.endDictionaryItem();
    factory.endDictionary();
    const PDFObject object = factory.takeObject();

    const PDFDictionary* dict = object.getDictionary();
    QVERIFY(dict);
    QCOMPARE(dict->getKey(0).getString(), QByteArray("Type"));
    QCOMPARE(dict->get("Type").getString(), QByteArray("Font"));
    QVERIFY(dict->get("Type").isName());
    QCOMPARE(dict->get("Widths").getArray()->getCount(), size_t(2));
    QCOMPARE(dict->get("Parent").getReference(), PDFObjectReference(7, 0));

    // An unbalanced factory is an error, not a silently wrong object.
    PDFObjectFactory broken;
    broken.beginArray();
    // The array was begun but not ended, so there is no complete object to take.
    QVERIFY_THROWS_EXCEPTION(PDFException, broken.takeObject());
}

void DocumentModelTest::storageResolvesReferences()
{
    // Two chains: 1 leads to 2, 3 and finally 42, while 4 and 5 refer only to each other.
    PDFObjectStorage storage = makeStorage({ { 1, ref(2) }, { 2, ref(3) }, { 3, integer(42) }, { 4, ref(5) }, { 5, ref(4) } });
    QCOMPARE(storage.getObject(PDFObjectReference(3, 0)).getInteger(), PDFInteger(42));
    // A wrong generation or a number out of range gives a null object.
    QVERIFY(storage.getObject(PDFObjectReference(3, 1)).isNull());
    // Numbers above the table and below zero both have to be caught before they are used as an
    // index.
    QVERIFY(storage.getObject(PDFObjectReference(99, 0)).isNull());
    QVERIFY(storage.getObject(PDFObjectReference(-1, 0)).isNull());
    // An object whose value is a reference stands for where the chain ends.
    QCOMPARE(storage.getObject(ref(1)).getInteger(), PDFInteger(42));
    QCOMPARE(storage.getObjectResolved(ref(1)).getInteger(), PDFInteger(42));
    // A reference cycle ends in a null object.
    QVERIFY(storage.getObject(ref(4)).isNull());
    QVERIFY(storage.getObjectResolved(ref(4)).isNull());

    const PDFObjectReference added = storage.addObject(integer(7));
    // The table holds numbers 0 to 5, so the new object is appended as number 6 with generation 0.
    QCOMPARE(added, PDFObjectReference(6, 0));
    // Object 0 is reserved for the free list and can't be given a value.
    QVERIFY_THROWS_EXCEPTION(PDFException, storage.setObject(PDFObjectReference(0, 0), integer(1)));
    // An absurd object number is refused instead of growing the table to it.
    QVERIFY_THROWS_EXCEPTION(PDFException, storage.setObject(PDFObjectReference(PDFInteger(1) << 40, 0), integer(1)));
    // Numbers 0 to 6 make seven entries, so neither refused setObject() call has enlarged the
    // table.
    QCOMPARE(storage.getObjectCount(), PDFInteger(7));
}

void DocumentModelTest::copiesShareStorageUntilChanged()
{
    const PDFObject pages = dictionary({ { "Type", name("Pages") }, { "Kids", array({ ref(3) }) }, { "Count", integer(1) } });
    const PDFObject page = dictionary({ { "Type", name("Page") }, { "Parent", ref(2) }, { "MediaBox", rect(0, 0, 200, 100) } });
    PDFObjectStorage storage = makeStorage({ { 1, dictionary({ { "Type", name("Catalog") }, { "Pages", ref(2) } }) }, { 2, pages }, { 3, page } });
    const PDFDocument document(storage, PDFVersion(1, 7));
    const PDFDocument copy = document;
    QVERIFY(copy == document);
    // Compares the two pointers, not the contents of the catalogs.
    QCOMPARE(copy.getCatalog(), document.getCatalog());   // shared, not parsed again

    // Replaces the page in the local storage only. The documents made earlier must keep the old
    // object, although they were built from this storage.
    storage.setObject(PDFObjectReference(3, 0), dictionary({ { "Type", name("Page") }, { "Parent", ref(2) }, { "MediaBox", rect(0, 0, 300, 100) } }));
    const PDFDocument changed(storage, PDFVersion(1, 7));
    QVERIFY(changed != document);
    // The old document still reports width 200 and the new one 300. If the change wrote into
    // shared data, both would show 300.
    QCOMPARE(document.getCatalog()->getPage(0)->getMediaBox().width(), 200.0);
    QCOMPARE(changed.getCatalog()->getPage(0)->getMediaBox().width(), 300.0);
}

void DocumentModelTest::pageTree_data()
{
    QTest::addColumn<int>("pageIndex");
    QTest::addColumn<QRectF>("mediaBox");
    QTest::addColumn<QRectF>("cropBox");
    QTest::addColumn<int>("rotation");
    // Expected result after rotation. In the first row -90 becomes 270, a quarter turn that swaps
    // the sides, so 595 x 842 turns into 842 x 595.
    QTest::addColumn<QRectF>("rotatedCropBox");
    QTest::addColumn<bool>("inheritsResources");

    // Tree: 2 (Pages: MediaBox A4, Rotate -90, Resources) -> [3 (Page), 4 (Pages: CropBox, Rotate 180) -> [5 (Page), 6 (Page, own MediaBox and Rotate 450)]]
    QTest::newRow("inherits media box and -90 rotation") << 0 << QRectF(0, 0, 595, 842) << QRectF(0, 0, 595, 842) << 270 << QRectF(0, 0, 842, 595) << true;
    // Node 4 stores the corners (310, 420) and (10, 20), which normalise to position (10, 20) and
    // size 300 x 400. Its rotation of 180 replaces the -90 from node 2 instead of being added to
    // it, and a half turn leaves the sides unswapped.
    QTest::newRow("inherits crop box and rotation of inner node") << 1 << QRectF(0, 0, 595, 842) << QRectF(10, 20, 300, 400) << 180 << QRectF(10, 20, 300, 400) << true;
    // The inherited crop box spans 10 to 310 by 20 to 420. Cut off at 200 it measures 190 x 180.
    // 450 less a full turn is 90, which swaps both position and size: (10, 20, 190, 180) becomes
    // (20, 10, 180, 190).
    QTest::newRow("own media box clips inherited crop box, 450 is 90") << 2 << QRectF(0, 0, 200, 200) << QRectF(10, 20, 190, 180) << 90 << QRectF(20, 10, 180, 190) << false;
}

void DocumentModelTest::pageTree()
{
    QFETCH(int, pageIndex);
    QFETCH(QRectF, mediaBox);
    QFETCH(QRectF, cropBox);
    QFETCH(int, rotation);
    QFETCH(QRectF, rotatedCropBox);
    QFETCH(bool, inheritsResources);

    // Stored on the root node only, so a page that reports equal resources must have inherited
    // them.
    const PDFObject resources = dictionary({ { "ProcSet", array({ name("PDF") }) } });
    PDFObjectStorage storage = makeStorage({
        { 1, dictionary({ { "Type", name("Catalog") }, { "Pages", ref(2) } }) },
        { 2, dictionary({ { "Type", name("Pages") }, { "Kids", array({ ref(3), ref(4) }) }, { "Count", integer(3) }, { "MediaBox", rect(0, 0, 595, 842) }, { "Rotate", integer(-90) }, { "Resources", resources } }) },
        { 3, dictionary({ { "Type", name("Page") }, { "Parent", ref(2) } }) },
        { 4, dictionary({ { "Type", name("Pages") }, { "Parent", ref(2) }, { "Kids", array({ ref(5), ref(6) }) }, { "Count", integer(2) }, { "CropBox", rect(310, 420, 10, 20) }, { "Rotate", integer(180) } }) },
        { 5, dictionary({ { "Type", name("Page") }, { "Parent", ref(4) } }) },
        { 6, dictionary({ { "Type", name("Page") }, { "Parent", ref(4) }, { "MediaBox", rect(0, 0, 200, 200) }, { "Rotate", integer(450) }, { "Resources", dictionary({}) } }) },
    });
    const PDFDocument document(storage, PDFVersion(1, 7));
    const PDFCatalog* catalog = document.getCatalog();
    QCOMPARE(catalog->getPageCount(), size_t(3));
    // Indices start at 0 and follow the tree depth first: 0 is object 3, 1 is object 5 and 2 is
    // object 6.
    const PDFPage* page = catalog->getPage(pageIndex);
    QVERIFY(page);
    QCOMPARE(page->getMediaBox(), mediaBox);
    QCOMPARE(page->getCropBox(), cropBox);
    QCOMPARE(page->getRotationDegrees(), rotation);
    QCOMPARE(page->getRotatedCropBox(), rotatedCropBox);
    // Page 6 has a Resources dictionary of its own. Although empty, it takes precedence over the
    // inherited one, so the comparison is false for that row.
    QCOMPARE(page->getResources() == resources, inheritsResources);
    // Closes the circle: the reference stored in the page has to lead back to the index it was
    // fetched with.
    QCOMPARE(catalog->getPageIndexFromPageReference(page->getPageReference()), PDFInteger(pageIndex));
    // With three pages, 3 is the first index past the end; it gives a null pointer, not an
    // exception.
    QVERIFY(catalog->getPage(3) == nullptr);
}

void DocumentModelTest::pageTreeCyclesAndMissingNodes()
{
    // 2 -> [3, 2 (itself), 4 (missing), 5 -> [2 (cycle), 3 (already seen)]], /Count is absurd.
    PDFObjectStorage storage = makeStorage({
        { 1, dictionary({ { "Type", name("Catalog") }, { "Pages", ref(2) } }) },
        { 2, dictionary({ { "Type", name("Pages") }, { "Kids", array({ ref(3), ref(2), ref(40), ref(5) }) }, { "Count", integer(1000000000) } }) },
        { 3, dictionary({ { "Type", name("Page") }, { "Parent", ref(2) } }) },
        { 5, dictionary({ { "Type", name("Pages") }, { "Kids", array({ ref(2), ref(3), ref(6) }) } }) },
        { 6, dictionary({ { "Type", name("Page") } }) },
    });
    const PDFDocument document(storage, PDFVersion(1, 4));
    // The number comes from walking the kids, not from /Count. Object 3 counts once although it is
    // listed twice, object 6 is the second page, and the unset ref(40) and the repeated node 2 add
    // nothing.
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(2));
    // A page without any media box gets US Letter.
    QCOMPARE(document.getCatalog()->getPage(1)->getMediaBox(), QRectF(0, 0, 612, 792));
}

void DocumentModelTest::namedDestinationsAndLayout()
{
    // Destinations come from two places: the /Dests dictionary of the catalog and the name tree
    // starting at object 4. That node lists itself among its kids, so the walk through the tree
    // must not enter a node twice.
    PDFObjectStorage storage = makeStorage({
        { 1, dictionary({ { "Type", name("Catalog") }, { "Pages", ref(2) }, { "PageLayout", name("TwoPageRight") }, { "PageMode", name("UseOutlines") },
                          { "Dests", dictionary({ { "old", array({ ref(3), name("Fit") }) }, { "both", array({ ref(3), name("FitH") }) } }) },
                          { "Names", dictionary({ { "Dests", ref(4) } }) }, { "ViewerPreferences", dictionary({ { "Direction", name("R2L") }, { "DisplayDocTitle", PDFObject::createBool(true) } }) } }) },
        { 2, dictionary({ { "Type", name("Pages") }, { "Kids", array({ ref(3) }) }, { "Count", integer(1) } }) },
        { 3, dictionary({ { "Type", name("Page") }, { "Parent", ref(2) } }) },
        { 4, dictionary({ { "Kids", array({ ref(5), ref(4) }) } }) },
        { 5, dictionary({ { "Names", array({ PDFObject::createString("both"), dictionary({ { "D", array({ ref(3), name("XYZ") }) } }), PDFObject::createString("chapter"), array({ ref(3), name("FitB") }) }) } }) },
    });
    const PDFDocument document(storage, PDFVersion(1, 7));
    const PDFCatalog* catalog = document.getCatalog();
    QCOMPARE(catalog->getPageLayout(), PageLayout::TwoPagesRight);
    QCOMPARE(catalog->getPageMode(), PageMode::UseOutlines);
    QCOMPARE(catalog->getViewerPreferences().getDirection(), PDFViewerPreferences::Direction::RightToLeft);
    QVERIFY(catalog->getViewerPreferences().getOptions().testFlag(PDFViewerPreferences::DisplayDocTitle));
    // "old" comes from the dictionary, "chapter" from the name tree and "both" from each of them,
    // which leaves three distinct names out of four entries.
    QCOMPARE(catalog->getNamedDestinations().size(), size_t(3));
    QCOMPARE(catalog->getNamedDestinations().begin()->first, QByteArray("both"));   // ascending byte order
    // The destination is kept in the form it was stored in, here a plain array.
    QVERIFY(catalog->getNamedDestination("chapter").isArray());
    // The two sources store this name in different forms, an array in /Dests and a dictionary with
    // a "D" entry in the tree, so the type of the result shows which of them was used.
    QVERIFY(catalog->getNamedDestination("both").isDictionary());   // the name tree wins over /Dests
    QVERIFY(catalog->getNamedDestination("missing").isNull());
}

void DocumentModelTest::documentInformation()
{
    // The trailer is passed here to add Info and ID. It must then name the Root as well, because
    // makeStorage() fills that in only for a null trailer.
    PDFObjectStorage storage = makeStorage(
        {
            { 1, dictionary({ { "Type", name("Catalog") }, { "Pages", ref(2) } }) },
            { 2, dictionary({ { "Type", name("Pages") }, { "Kids", array({}) }, { "Count", integer(0) } }) },
            { 3, dictionary({ { "Title", PDFObject::createString(QByteArray("\xFE\xFF\x00\x50\x00\xE9", 6)) }, { "Trapped", name("True") }, { "Custom", PDFObject::createString("value") } }) },
        },
        dictionary({ { "Root", ref(1) }, { "Info", ref(3) }, { "ID", array({ PDFObject::createString("first"), PDFObject::createString("second") }) } }));
    const PDFDocument document(storage, PDFVersion(1, 7));
    // The title's bytes are big-endian UTF-16 behind the FE FF mark: 00 50 is "P" and 00 E9 is
    // "é".
    QCOMPARE(document.getInfo()->title, QStringLiteral("P\u00e9"));
    QCOMPARE(document.getInfo()->trapped, PDFDocumentInfo::Trapped::True);
    // An entry that has no field of its own is kept in extra under its key; at() would throw if it
    // had been dropped.
    QCOMPARE(document.getInfo()->extra.at("Custom").toString(), QStringLiteral("value"));
    QCOMPARE(document.getIdPart(0), QByteArray("first"));
    QCOMPARE(document.getIdPart(1), QByteArray("second"));
    // The ID array has two parts, so index 2 is out of range and gives an empty byte array.
    QCOMPARE(document.getIdPart(2), QByteArray());
    // A document may have no pages at all.
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(0));
}

void DocumentModelTest::documentWithoutCatalogThrows()
{
    // The default trailer takes object 1 as the root, and an integer can't serve as a catalog.
    QVERIFY_THROWS_EXCEPTION(PDFException, PDFDocument(makeStorage({ { 1, integer(3) } }), PDFVersion(1, 7)));
    // A catalog without a Pages entry is refused as well, whereas an existing page tree with no
    // kids is accepted in documentInformation().
    QVERIFY_THROWS_EXCEPTION(PDFException, PDFDocument(makeStorage({ { 1, dictionary({ { "Type", name("Catalog") } }) } }), PDFVersion(1, 7)));
    // A default-constructed document doesn't throw. It still has a catalog that can be asked for
    // its page count without a null check.
    const PDFDocument empty;
    QVERIFY(empty.isEmpty());
    QCOMPARE(empty.getCatalog()->getPageCount(), size_t(0));
}

QTEST_GUILESS_MAIN(DocumentModelTest)
#include "test_document_model.moc"
