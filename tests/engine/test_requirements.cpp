// SPDX-License-Identifier: AGPL-3.0-or-later
// Document requirements: reading /Requirements and judging them against what we support.
#include "pdfdocument.h"
#include "pdfdocumentrequirements.h"

#include <QtTest/QtTest>

#include <limits>

using namespace pdf;

namespace
{

// The set the application passes when a document is opened.
constexpr uint32_t APPLICATION_SUPPORTED = 0x0100880B;

// A marker for "leave /Penalty out". It lies far from the numbers the rows use as real penalties,
// so 0, -7 and 5000 can still be written as they stand.
constexpr int NO_PENALTY = std::numeric_limits<int>::min();

// One requirement as the test table spells it. Rows are filled by aggregate initialization, so the
// member order matters: { "Navigation", 50 } sets type and penalty and leaves the rest at the
// defaults, while reaching the last member means spelling out the ones before it.
struct RequirementRow
{
    QByteArray type;
    int penalty = NO_PENALTY;
    QByteArray handler;          // empty: no /RH
    bool indirect = false;       // the requirement dictionary is an indirect object
};

// Builds the requirement dictionary from a row. An absent penalty or handler leaves its key out
// instead of writing a default, so the parser's own defaults are what gets tested.
PDFObject makeRequirement(const RequirementRow& row)
{
    PDFDictionary dictionary;
    dictionary.setEntry("Type", PDFObject::createName("Requirement"));
    dictionary.setEntry("S", PDFObject::createName(row.type));
    if (row.penalty != NO_PENALTY)
    {
        dictionary.setEntry("Penalty", PDFObject::createInteger(row.penalty));
    }
    // /RH is written as an array with one handler dictionary, never as a bare dictionary.
    if (!row.handler.isEmpty())
    {
        PDFDictionary handler;
        handler.setEntry("Type", PDFObject::createName("ReqHandler"));
        handler.setEntry("S", PDFObject::createName(row.handler));
        PDFArray handlers;
        handlers.appendItem(PDFObject::createDictionary(handler));
        dictionary.setEntry("RH", PDFObject::createArray(handlers));
    }
    return PDFObject::createDictionary(dictionary);
}

// A storage holding the requirements; returns the object that the catalog would hold.
PDFObject makeRequirements(PDFObjectStorage& storage, const QList<RequirementRow>& rows)
{
    PDFArray array;
    // Direct and indirect entries can stand side by side in one array, so a single row of the
    // table can test both forms.
    for (const RequirementRow& row : rows)
    {
        PDFObject requirement = makeRequirement(row);
        array.appendItem(row.indirect ? PDFObject::createReference(storage.addObject(requirement)) : requirement);
    }
    // The array itself is indirect, as writers usually store it.
    return PDFObject::createReference(storage.addObject(PDFObject::createArray(array)));
}

}   // namespace

// QTest keeps column values as metatypes, so the row list has to be known there. The macro belongs
// at global scope, outside the namespace above.
Q_DECLARE_METATYPE(QList<RequirementRow>)

class TestRequirements : public QObject
{
    Q_OBJECT

private slots:
    void validate_data();
    void validate();
    void singleDictionaryAndDamage();
    void supportedSetBits();
};

// Qt Test calls this before validate(), which then runs once per row. Values are streamed in the
// order of the columns below, and QFETCH finds them by column name and exact type.
void TestRequirements::validate_data()
{
    QTest::addColumn<QList<RequirementRow>>("rows");
    // The type is strict: a plain 0 streamed into this column would be an int and fail the type
    // check, hence the uint32_t(...) around literals and flags in the rows.
    QTest::addColumn<uint32_t>("supported");
    QTest::addColumn<int>("penalty");
    QTest::addColumn<bool>("isOk");
    QTest::addColumn<bool>("isError");
    QTest::addColumn<QStringList>("mentioned");

    const uint32_t app = APPLICATION_SUPPORTED;
    QTest::newRow("none") << QList<RequirementRow>{} << app << 0 << true << false << QStringList{};
    // A supported requirement costs nothing whatever its penalty: Navigation asks for 50 and the
    // result is still 0. Encryption is the entry stored as an indirect object.
    QTest::newRow("all supported") << QList<RequirementRow>{ { "OCInteract" }, { "Navigation", 50 }, { "Encryption", NO_PENALTY, {}, true }, { "DigSigValidation" }, { "Attachment" }, { "OCAutoStates" } }
                                   << app << 0 << true << false << QStringList{};
    QTest::newRow("unsupported, default penalty 100") << QList<RequirementRow>{ { "U3D" } } << app << 100 << false << true << QStringList{ "U3D" };
    // The boundary next to the row above: 100 is an error, 99 is neither ok nor an error and so
    // counts as a warning.
    QTest::newRow("unsupported, penalty 99 is a warning") << QList<RequirementRow>{ { "Multimedia", 99 } } << app << 99 << false << false
                                                          << QStringList{ "multimedia" };
    QTest::newRow("penalty 0 does not matter") << QList<RequirementRow>{ { "Multimedia", 0 } } << app << 0 << true << false << QStringList{};
    QTest::newRow("penalty clamped to 100") << QList<RequirementRow>{ { "RichMedia", 5000 } } << app << 100 << false << true << QStringList{ "rich media" };
    QTest::newRow("negative penalty clamped to 0") << QList<RequirementRow>{ { "RichMedia", -7 } } << app << 0 << true << false << QStringList{};
    // Navigation is supported, so its 100 drops out. Of the remaining 20 and 70 the maximum
    // counts, not the sum of 90, yet the message names both unsupported types.
    QTest::newRow("largest penalty wins") << QList<RequirementRow>{ { "Multimedia", 20 }, { "Transitions", 70 }, { "Navigation", 100 } } << app << 70 << false
                                          << false << QStringList{ "multimedia", "page transitions" };
    // Only the handler differs from the next row: NoOp brings the penalty from 100 to 0, JS leaves
    // it at 100.
    QTest::newRow("NoOp handler settles it") << QList<RequirementRow>{ { "EnableJavaScripts", 100, "NoOp" } } << app << 0 << true << false << QStringList{};
    QTest::newRow("JS handler is never run") << QList<RequirementRow>{ { "EnableJavaScripts", 100, "JS" } } << app << 100 << false << true
                                             << QStringList{ "JavaScript" };
    QTest::newRow("unknown type is unsupported") << QList<RequirementRow>{ { "Teleportation", 40 } } << app << 40 << false << false
                                                 << QStringList{ "Teleportation" };
    QTest::newRow("nothing supported") << QList<RequirementRow>{ { "Navigation", 30 } } << uint32_t(0) << 30 << false << false << QStringList{ "navigation" };
    // The same requirement as in the next row. Only the supported set changes, which moves the
    // penalty from 100 to 0.
    QTest::newRow("forms outside the application set") << QList<RequirementRow>{ { "AcroFormInteract" } } << app << 100 << false << true
                                                       << QStringList{ "interactive forms" };
    QTest::newRow("forms when supported") << QList<RequirementRow>{ { "AcroFormInteract" } } << uint32_t(PDFDocumentRequirements::AcroFormInteract) << 0
                                          << true << false << QStringList{};
}

void TestRequirements::validate()
{
    QFETCH(QList<RequirementRow>, rows);
    QFETCH(uint32_t, supported);
    QFETCH(int, penalty);
    QFETCH(bool, isOk);
    QFETCH(bool, isError);
    QFETCH(QStringList, mentioned);

    PDFObjectStorage storage;
    const PDFObject requirementsObject = makeRequirements(storage, rows);
    const PDFDocumentRequirements requirements = PDFDocumentRequirements::parse(&storage, requirementsObject);
    // Parsing keeps every well-formed requirement, including supported ones and those with penalty
    // 0; they are weighed only in validate(). The cast is there because QCOMPARE wants the same
    // type on both sides.
    QCOMPARE(requirements.getRequirements().size(), size_t(rows.size()));

    const auto result = requirements.validate(PDFDocumentRequirements::Requirements(int(supported)));
    QCOMPARE(result.penalty, penalty);
    QCOMPARE(result.isOk(), isOk);
    QCOMPARE(result.isError(), isError);
    // The three states exclude each other, so the warning state follows from the other two and
    // needs no column.
    QCOMPARE(result.isWarning(), !isOk && !isError);
    QCOMPARE(result.message.isEmpty(), isOk);
    for (const QString& text : mentioned)
    {
        QVERIFY2(result.message.contains(text), qPrintable(result.message));
    }
}

void TestRequirements::singleDictionaryAndDamage()
{
    PDFObjectStorage storage;

    // A single dictionary instead of an array.
    PDFDocumentRequirements single = PDFDocumentRequirements::parse(&storage, makeRequirement({ "PRC", 60 }));
    QCOMPARE(single.getRequirements().size(), size_t(1));
    QCOMPARE(single.getRequirements().front().requirement, PDFDocumentRequirements::PRC);
    // PRC is not in the application's set, so its own penalty of 60 comes through unchanged.
    QCOMPARE(single.validate(PDFDocumentRequirements::Requirements(int(APPLICATION_SUPPORTED))).penalty, 60);

    // Junk entries, a dangling reference, a requirement without /S and a
    // reference cycle are skipped without harm.
    PDFArray array;
    array.appendItem(PDFObject::createInteger(5));
    // Nothing was stored under this number, so the reference leads nowhere.
    array.appendItem(PDFObject::createReference(PDFObjectReference(999, 0)));
    PDFDictionary noType;
    // With the highest penalty, this entry would turn the result into an error if it were kept
    // despite the missing /S.
    noType.setEntry("Penalty", PDFObject::createInteger(100));
    array.appendItem(PDFObject::createDictionary(noType));
    // The cycle takes two steps: a null object is added first to obtain a reference, then it is
    // replaced by that same reference.
    const PDFObjectReference selfReference = storage.addObject(PDFObject());
    storage.setObject(selfReference, PDFObject::createReference(selfReference));
    array.appendItem(PDFObject::createReference(selfReference));
    const PDFDocumentRequirements damaged = PDFDocumentRequirements::parse(&storage, PDFObject::createArray(array));
    QVERIFY(damaged.getRequirements().empty());
    // Validated against an empty supported set, so no entry could pass merely by being supported.
    QVERIFY(damaged.validate(PDFDocumentRequirements::Requirements()).isOk());

    // No storage, no object.
    QVERIFY(PDFDocumentRequirements::parse(nullptr, PDFObject()).getRequirements().empty());
    QVERIFY(PDFDocumentRequirements::parse(&storage, PDFObject()).validate(PDFDocumentRequirements::Requirements()).isOk());
}

void TestRequirements::supportedSetBits()
{
    // The application's set is made of our bits and names exactly these types.
    const PDFDocumentRequirements::Requirements expected = PDFDocumentRequirements::OCInteract | PDFDocumentRequirements::OCAutoStates |
                                                           PDFDocumentRequirements::Navigation | PDFDocumentRequirements::Attachment |
                                                           PDFDocumentRequirements::DigSigValidation | PDFDocumentRequirements::Encryption;
    // The constant has six bits set (0x1, 0x2, 0x8, 0x800, 0x8000, 0x1000000) for the six flags
    // above. Changing either side alone, or renumbering one of these flags, fails here.
    QCOMPARE(uint32_t(expected.toInt()), APPLICATION_SUPPORTED);

    // Every type name maps to its own bit.
    const QList<QByteArray> names = { "OCInteract", "OCAutoStates", "AcroFormInteract", "Navigation", "Markup", "3DMarkup", "Multimedia", "U3D", "PRC",
                                      "Action", "EnableJavaScripts", "Attachment", "AttachmentEditing", "Collection", "CollectionEditing",
                                      "DigSigValidation", "DigSig", "DigSigMDP", "RichMedia", "Geospatial2D", "Geospatial3D", "DPartInteract",
                                      "SeparationSimulation", "Transitions", "Encryption" };
    // Collects the bits met so far. A name whose bit is already in here shares it with an earlier
    // name, and supporting one type would then silently support the other.
    uint32_t seen = 0;
    for (const QByteArray& name : names)
    {
        const uint32_t bit = PDFDocumentRequirements::getRequirementFromName(name);
        QVERIFY2(bit != PDFDocumentRequirements::Unknown, name.constData());
        QVERIFY2((seen & bit) == 0, name.constData());
        seen |= bit;
    }
}

// Runs with a QCoreApplication only, so the test needs no display.
QTEST_GUILESS_MAIN(TestRequirements)
#include "test_requirements.moc"
