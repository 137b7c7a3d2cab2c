// SPDX-License-Identifier: AGPL-3.0-or-later
// Typed reads from dictionaries with references resolved through the storage.
#include "pdfdataloader.h"

#include <QtTest/QtTest>

using namespace pdf;

namespace
{

// The generation is fixed at 0, the same one that initTestCase() gives to objects 1 to 6, so
// ref(n) addresses the object at position n.
PDFObject ref(PDFInteger number)
{
    return PDFObject::createReference(PDFObjectReference(number, 0));
}

// Takes any kind of object, not just numbers: the tests also pass references, names and null items
// to build malformed arrays.
PDFObject numbers(std::initializer_list<PDFObject> items)
{
    return PDFObject::createArray(PDFArray(std::vector<PDFObject>(items)));
}

PDFObject real(double value)
{
    return PDFObject::createReal(value);
}

PDFObject integer(PDFInteger value)
{
    return PDFObject::createInteger(value);
}

enum class Mode
{
    None,
    Outlines,
    Thumbs
};

}   // namespace

class TestDataLoader : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot once before the others. They only read the two members afterwards, so
    // a test can rely on the fixture being unchanged.
    void initTestCase();
    void scalars();
    void rectangles_data();
    void rectangles();
    void arrays();
    void enumsAndLists();

private:
    PDFObjectStorage m_storage;
    PDFDictionary m_dictionary;
};

void TestDataLoader::initTestCase()
{
    // 1: integer, 2: reference to 1, 3: a rectangle, 4 and 5: a reference cycle, 6: a name.
    PDFObjectStorage::PDFObjects objects;
    // An object's number is its position in this list. The empty entry occupies number 0 so that
    // the next one becomes 1; inserting an entry further up would shift every ref(n) used below.
    objects.append(PDFObjectStorage::Entry());
    objects.append({ 0, integer(42) });
    // Makes "IndirectInt" a chain of two steps: ref(2) leads to ref(1), which leads to 42.
    // Resolving only one step would leave a reference.
    objects.append({ 0, ref(1) });
    // The larger corner comes first, so readRectangle() has to reorder the values, while
    // readNumberArray() has to return them just as they stand.
    objects.append({ 0, numbers({ integer(612), real(792.5), integer(0), integer(0) }) });
    objects.append({ 0, ref(5) });
    objects.append({ 0, ref(4) });
    objects.append({ 0, PDFObject::createName("Thumbs") });
    m_storage = PDFObjectStorage(objects, PDFObject(), {});

    m_dictionary.setEntry("Int", integer(7));
    m_dictionary.setEntry("IndirectInt", ref(2));
    m_dictionary.setEntry("IntegralReal", real(90.0));
    m_dictionary.setEntry("FractionalReal", real(2.5));
    m_dictionary.setEntry("Name", PDFObject::createName("Redact"));
    m_dictionary.setEntry("String", PDFObject::createString("Redact"));
    // The length is passed because the text holds zero bytes, which would end a plain C string
    // after FE FF. Those two bytes mark big-endian UTF-16, so 00 48 is "H" and 00 E9 is "é".
    m_dictionary.setEntry("Text", PDFObject::createString(QByteArray("\xFE\xFF\x00\x48\x00\xE9", 6)));
    m_dictionary.setEntry("Bool", PDFObject::createBool(true));
    m_dictionary.setEntry("Cycle", ref(4));
    // The table ends at number 6, so this reference points past it.
    m_dictionary.setEntry("Missing", ref(99));
    m_dictionary.setEntry("Date", PDFObject::createString("D:20240315143005Z"));
    m_dictionary.setEntry("Mode", ref(6));
}

void TestDataLoader::scalars()
{
    // The defaults differ from the stored values, so a returned default can't be mistaken for a
    // successful read.
    const PDFDocumentDataLoaderDecorator loader(&m_storage);
    const PDFDictionary* d = &m_dictionary;
    QCOMPARE(loader.readIntegerFromDictionary(d, "Int", -1), 7);
    QCOMPARE(loader.readIntegerFromDictionary(d, "IndirectInt", -1), 42);
    QCOMPARE(loader.readIntegerFromDictionary(d, "IntegralReal", -1), 90);
    // A real counts as an integer only when it has no fractional part: 90.0 gives 90, while 2.5
    // gives the default instead of being rounded.
    QCOMPARE(loader.readIntegerFromDictionary(d, "FractionalReal", -1), -1);
    QCOMPARE(loader.readIntegerFromDictionary(d, "Name", -1), -1);
    QCOMPARE(loader.readIntegerFromDictionary(d, "Absent", -3), -3);
    // Following 4 to 5 and back must come to an end, and the result is the default.
    QCOMPARE(loader.readIntegerFromDictionary(d, "Cycle", -4), -4);
    QCOMPARE(loader.readIntegerFromDictionary(d, "Missing", -5), -5);
    QCOMPARE(loader.readIntegerFromDictionary(nullptr, "Int", -6), -6);
    QCOMPARE(loader.readNumberFromDictionary(d, "FractionalReal", 0.0), 2.5);
    QCOMPARE(loader.readNumberFromDictionary(d, "IndirectInt", 0.0), 42.0);
    QCOMPARE(loader.readNumberFromDictionary(d, "Name", 1.5), 1.5);
    QCOMPARE(loader.readNameFromDictionary(d, "Name"), QByteArray("Redact"));
    // Names and strings aren't interchangeable even with equal bytes. Without a default argument
    // the result is an empty byte array.
    QCOMPARE(loader.readNameFromDictionary(d, "String"), QByteArray());
    QCOMPARE(loader.readStringFromDictionary(d, "String"), QByteArray("Redact"));
    QCOMPARE(loader.readStringFromDictionary(d, "Name"), QByteArray());
    QCOMPARE(loader.readTextStringFromDictionary(d, "Text"), QStringLiteral(u"Hé"));
    QCOMPARE(loader.readTextStringFromDictionary(d, "Absent", QStringLiteral("x")), QStringLiteral("x"));
    QCOMPARE(loader.readBooleanFromDictionary(d, "Bool", false), true);
    // The integer 7 isn't converted to true; the wrong type gives the default.
    QCOMPARE(loader.readBooleanFromDictionary(d, "Int", false), false);
    QCOMPARE(loader.readDateTimeFromDictionary(d, "Date"), QDateTime(QDate(2024, 3, 15), QTime(14, 30, 5), Qt::UTC));
    // Returns the reference as written in the dictionary, neither the next reference in the chain
    // nor the final 42.
    QCOMPARE(loader.readReferenceFromDictionary(d, "IndirectInt"), PDFObjectReference(2, 0));
    QVERIFY(!loader.readReferenceFromDictionary(d, "Int").isValid());

    // Without storage references resolve to nothing.
    const PDFDocumentDataLoaderDecorator bare(static_cast<const PDFObjectStorage*>(nullptr));
    QCOMPARE(bare.readIntegerFromDictionary(d, "IndirectInt", -1), -1);
    // A direct value needs no lookup, so it is still read without a storage.
    QCOMPARE(bare.readIntegerFromDictionary(d, "Int", -1), 7);
}

void TestDataLoader::rectangles_data()
{
    QTest::addColumn<PDFObject>("object");
    QTest::addColumn<QRectF>("expected");
    // Must stay equal to the default that rectangles() passes to readRectangle(), and differ from
    // every rectangle a valid row expects.
    const QRectF fallback(1, 2, 3, 4);
    QTest::newRow("normal") << numbers({ integer(0), integer(0), integer(612), integer(792) }) << QRectF(0, 0, 612, 792);
    QTest::newRow("corners swapped") << numbers({ integer(612), integer(792), integer(0), integer(0) }) << QRectF(0, 0, 612, 792);
    // The array holds two opposite corners, while QRectF takes position and size. Here x runs from
    // -50.5 to 100, which gives the width 150.5.
    QTest::newRow("mixed corners") << numbers({ integer(100), integer(0), real(-50.5), integer(20) }) << QRectF(-50.5, 0, 150.5, 20);
    QTest::newRow("indirect") << ref(3) << QRectF(0, 0, 612, 792.5);
    // Items are resolved one by one: ref(1) becomes 42, so the corners are (42, 0) and (0, 10).
    QTest::newRow("indirect item") << numbers({ ref(1), integer(0), integer(0), integer(10) }) << QRectF(0, 0, 42, 10);
    QTest::newRow("three numbers") << numbers({ integer(0), integer(0), integer(5) }) << fallback;
    QTest::newRow("not numbers") << numbers({ integer(0), PDFObject::createName("x"), integer(5), integer(5) }) << fallback;
    QTest::newRow("not an array") << integer(5) << fallback;
    QTest::newRow("null") << PDFObject() << fallback;
}

void TestDataLoader::rectangles()
{
    QFETCH(PDFObject, object);
    QFETCH(QRectF, expected);
    const PDFDocumentDataLoaderDecorator loader(&m_storage);
    QCOMPARE(loader.readRectangle(object, QRectF(1, 2, 3, 4)), expected);
}

void TestDataLoader::arrays()
{
    const PDFDocumentDataLoaderDecorator loader(&m_storage);
    QCOMPARE(loader.readIntegerArray(numbers({ integer(1), ref(1), integer(3) })), (std::vector<PDFInteger>{ 1, 42, 3 }));
    // One unsuitable item rejects the whole array: the valid 1 isn't returned on its own.
    QCOMPARE(loader.readIntegerArray(numbers({ integer(1), real(2.5) })), std::vector<PDFInteger>());
    QCOMPARE(loader.readNumberArray(numbers({ integer(1), real(2.5) })), (std::vector<PDFReal>{ 1.0, 2.5 }));
    QCOMPARE(loader.readNumberArray(numbers({ integer(1), PDFObject() }), { 9.0 }), std::vector<PDFReal>{ 9.0 });
    QCOMPARE(loader.readNumberArray(ref(3)), (std::vector<PDFReal>{ 612.0, 792.5, 0.0, 0.0 }));
    // Unlike the number arrays, this read skips unsuitable items and keeps the rest. The
    // references are returned unresolved.
    QCOMPARE(loader.readReferenceArray(numbers({ ref(1), integer(5), ref(2) })), (std::vector<PDFObjectReference>{ { 1, 0 }, { 2, 0 } }));

    PDFDictionary dictionary;
    // Objects 4 and 5 refer to each other, which does no harm here because the references are
    // collected without being followed.
    dictionary.setEntry("Kids", numbers({ ref(4), ref(5) }));
    dictionary.setEntry("Widths", numbers({ integer(250), integer(500) }));
    QCOMPARE(loader.readReferenceArrayFromDictionary(&dictionary, "Kids").size(), size_t(2));
    QCOMPARE(loader.readIntegerArrayFromDictionary(&dictionary, "Widths"), (std::vector<PDFInteger>{ 250, 500 }));
    QCOMPARE(loader.readNumberArrayFromDictionary(&dictionary, "Absent", { 1.0 }), std::vector<PDFReal>{ 1.0 });
}

void TestDataLoader::enumsAndLists()
{
    const PDFDocumentDataLoaderDecorator loader(&m_storage);
    // Each pair maps a PDF name to its enum value; readEnumByName() searches the range and gives
    // the last argument when nothing matches.
    static constexpr std::pair<const char*, Mode> modes[] = { { "UseNone", Mode::None }, { "UseOutlines", Mode::Outlines }, { "Thumbs", Mode::Thumbs } };
    // The entry is ref(6), so the object has to be resolved before its name is compared.
    QCOMPARE(loader.readEnumByName(m_dictionary.get("Mode"), std::begin(modes), std::end(modes), Mode::None), Mode::Thumbs);
    QCOMPARE(loader.readEnumByName(PDFObject::createName("UseOutlines"), std::begin(modes), std::end(modes), Mode::None), Mode::Outlines);
    QCOMPARE(loader.readEnumByName(PDFObject::createName("Other"), std::begin(modes), std::end(modes), Mode::Outlines), Mode::Outlines);
    QCOMPARE(loader.readEnumByName(integer(1), std::begin(modes), std::end(modes), Mode::Outlines), Mode::Outlines);

    auto readValue = [&](const PDFObject& item) { return loader.readInteger(item, -1); };
    // The callback decides what a bad item becomes. The name turns into -1 and keeps its place, so
    // the list stays as long as the array.
    QCOMPARE(loader.readObjectList<PDFInteger>(numbers({ integer(5), ref(1), PDFObject::createName("n") }), readValue),
             (std::vector<PDFInteger>{ 5, 42, -1 }));
    // A single object that isn't an array is treated as a list of one item.
    QCOMPARE(loader.readObjectList<PDFInteger>(ref(1), readValue), std::vector<PDFInteger>{ 42 });
    // Null means no items: the callback's -1 must not show up here.
    QCOMPARE(loader.readObjectList<PDFInteger>(PDFObject(), readValue), std::vector<PDFInteger>());
}

QTEST_GUILESS_MAIN(TestDataLoader)
#include "test_dataloader.moc"
