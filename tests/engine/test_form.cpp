// SPDX-License-Identifier: AGPL-3.0-or-later
// The form's field tree: types, inherited entries, widgets, damaged trees.
#include "pdfdocument.h"
#include "pdfdocumentreader.h"
#include "pdfform.h"
#include "testutils.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace pdf;

namespace
{

PDFObject name(const char* text)
{
    return PDFObject::createName(text);
}

PDFObject text(const char* value)
{
    return PDFObject::createString(value);
}

PDFObject ref(PDFObjectReference reference)
{
    return PDFObject::createReference(reference);
}

PDFObject integer(PDFInteger value)
{
    return PDFObject::createInteger(value);
}

// Keeps the given order, and the tests rely on it: treeShape expects the first kid of person to be
// the field called name.
PDFObject refs(const std::vector<PDFObjectReference>& references)
{
    PDFArray array;
    for (const PDFObjectReference& reference : references)
    {
        array.appendItem(ref(reference));
    }
    return PDFObject::createArray(array);
}

// Elements of an initializer_list are const, so each value is copied into the dictionary; only the
// finished dictionary is moved.
PDFObject dict(std::initializer_list<std::pair<const char*, PDFObject>> entries)
{
    PDFDictionary dictionary;
    for (const auto& [key, value] : entries)
    {
        dictionary.setEntry(key, value);
    }
    return PDFObject::createDictionary(std::move(dictionary));
}

// A bare widget with no T, FT or Parent. As a kid it adds no field of its own, and the only link
// to its field is the Kids array that lists it.
PDFObject widget()
{
    return dict({ { "Type", name("Annot") }, { "Subtype", name("Widget") }, { "Rect", PDFObject::createArray(PDFArray()) } });
}

// A form with most kinds of fields and a few damaged spots.
struct Fixture
{
    // Owns every object of the form. The references in acroForm and widgets mean nothing without
    // it, so keep the fixture alive while the parsed form is in use.
    PDFObjectStorage storage;
    // A reference to the form dictionary inside storage, not the dictionary itself, so parsing
    // also has to resolve it.
    PDFObject acroForm;
    // Maps a full field name to the widgets expected to lead back to that field. Fields without
    // widgets have no entry.
    std::map<QString, std::vector<PDFObjectReference>> widgets;
};

// Builds the objects bottom-up where it can. Where a kid must name its parent and the parent must
// list the kid, the parent's number is reserved first and its dictionary is set afterwards.
Fixture makeFixture()
{
    Fixture f;
    PDFObjectStorage& s = f.storage;
    auto add = [&s](PDFObject object) { return s.addObject(std::move(object)); };
    // Stores a null object just to obtain a reference. Each reserved reference needs a later
    // setObject, or the field it stands for stays null.
    auto reserve = [&s]() { return s.addObject(PDFObject()); };

    // person (no type, MaxLen 3) -> name (text, merged widget, value), age (inherits MaxLen and type from nowhere: text)
    const PDFObjectReference person = reserve();
    // Field and widget share one dictionary here, so the same reference serves as kid, field and
    // widget.
    const PDFObjectReference nameField = add(dict({ { "Type", name("Annot") }, { "Subtype", name("Widget") }, { "Parent", ref(person) },
                                                    { "T", text("name") }, { "FT", name("Tx") }, { "V", text("Ann") } }));
    const PDFObjectReference age = add(dict({ { "Parent", ref(person) }, { "T", text("age") }, { "FT", name("Tx") } }));
    // FT is left out here on purpose, and both kids bring their own, so person keeps no type. Ff
    // and MaxLen appear only here, so the values 2 and 3 expected for the kids can come only
    // through inheritance.
    s.setObject(person, dict({ { "T", text("person") }, { "MaxLen", integer(3) }, { "Ff", integer(2) }, { "Kids", refs({ nameField, age }) } }));
    f.widgets["person.name"] = { nameField };

    // choice: combo box with two pure widgets
    const PDFObjectReference choice = reserve();
    const PDFObjectReference choiceWidget1 = add(widget());
    const PDFObjectReference choiceWidget2 = add(widget());
    // PDF counts flag bits from 1, so 1 << 17 is bit 18, the combo box flag of a choice field.
    s.setObject(choice, dict({ { "T", text("choice") }, { "FT", name("Ch") }, { "Ff", integer(1 << 17) },
                               { "Opt", PDFObject::createArray(PDFArray({ text("a"), text("b") })) }, { "Kids", refs({ choiceWidget1, choiceWidget2 }) } }));
    f.widgets["choice"] = { choiceWidget1, choiceWidget2 };

    // group (push button type and flags) -> push (inherits both) with a merged widget
    const PDFObjectReference group = reserve();
    const PDFObjectReference push = add(dict({ { "Type", name("Annot") }, { "Subtype", name("Widget") }, { "Parent", ref(group) }, { "T", text("push") } }));
    // Bit 17 marks a push button. The kid has neither FT nor Ff, so both must be taken from this
    // dictionary.
    s.setObject(group, dict({ { "T", text("group") }, { "FT", name("Btn") }, { "Ff", integer(1 << 16) }, { "Kids", refs({ push }) } }));
    f.widgets["group.push"] = { push };

    // radio group with the value inherited by the kids' field
    const PDFObjectReference radioWidget1 = add(widget());
    const PDFObjectReference radioWidget2 = add(widget());
    // No reserved reference is needed: the widgets carry no Parent, so they can be added before
    // the field that lists them. Bit 16 in Ff marks radio buttons.
    const PDFObjectReference radio =
        add(dict({ { "T", text("radio") }, { "FT", name("Btn") }, { "Ff", integer(1 << 15) }, { "V", name("On") }, { "Kids", refs({ radioWidget1, radioWidget2 }) } }));
    f.widgets["radio"] = { radioWidget1, radioWidget2 };

    // signatures: signed, value pointing nowhere, unsigned
    const PDFObjectReference signatureValue = add(dict({ { "Type", name("Sig") }, { "Filter", name("Adobe.PPKLite") } }));
    const PDFObjectReference signed1 = add(dict({ { "T", text("signed") }, { "FT", name("Sig") }, { "V", ref(signatureValue) } }));
    // Object 9999 is never added, since the fixture holds only a little over 500 objects. The V
    // key is present but resolves to nothing, so the field must count as having no value.
    const PDFObjectReference dangling = add(dict({ { "T", text("dangling") }, { "FT", name("Sig") }, { "V", ref(PDFObjectReference(9999, 0)) } }));
    const PDFObjectReference unsigned1 = add(dict({ { "T", text("unsigned") }, { "FT", name("Sig") } }));

    // loop: lists itself and the person field among its kids
    const PDFObjectReference loop = reserve();
    // Person is also a top-level field and comes before loop in Fields. That order matters:
    // treeShape expects person to keep its two kids and loop to end up with none.
    s.setObject(loop, dict({ { "T", text("loop") }, { "FT", name("Tx") }, { "Kids", refs({ loop, person }) } }));

    // a chain of 500 nested fields, far deeper than any real form
    PDFObjectReference deep = add(dict({ { "T", text("leaf") }, { "FT", name("Tx") } }));
    // Each round wraps the previous field in a new parent, so deep ends as the outermost one. The
    // leaf then lies 500 levels below it, and a walk without a depth limit would report exactly
    // 500.
    for (int i = 0; i < 500; ++i)
    {
        deep = add(dict({ { "T", text("d") }, { "Kids", refs({ deep }) } }));
    }

    // The array is copied out of the temporary object that refs returns, because the pointer from
    // getArray is valid only until the end of this statement.
    PDFArray fields = *refs({ person, choice, group, radio, signed1, dangling, unsigned1, loop, deep }).getArray();
    // Junk that must be skipped: a direct dictionary, a number, a missing object.
    fields.appendItem(dict({ { "T", text("direct") }, { "FT", name("Tx") } }));
    fields.appendItem(integer(7));
    fields.appendItem(ref(PDFObjectReference(8888, 0)));

    // SigFlags 3 is 1 | 2: signatures exist, and the file may only be appended to.
    f.acroForm = ref(add(dict({ { "Fields", PDFObject::createArray(fields) }, { "NeedAppearances", PDFObject::createBool(true) }, { "SigFlags", integer(3) } })));
    return f;
}

}   // namespace

// Lets PDFObject be a test data column in formKinds_data and be fetched in formKinds. It has to
// stand outside any namespace and before those uses.
Q_DECLARE_METATYPE(pdf::PDFObject)

class TestForm : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test, except that a slot ending in _data fills the table
    // for the slot of the same name, which then runs once per row.
    void fields_data();
    void fields();
    void treeShape();
    void formKinds_data();
    void formKinds();
    void readFromFile();
};

void TestForm::fields_data()
{
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<int>("type");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<int>("widgetCount");
    QTest::addColumn<bool>("hasValue");
    // Qt Test matches column types exactly, hence the explicit PDFInteger, int and uint values in
    // the rows below.
    QTest::addColumn<PDFInteger>("maxLength");

    using T = PDFFormField::FieldType;
    // Type Invalid is the expected result for a field that has no FT and no parent to inherit one
    // from.
    QTest::newRow("non-terminal parent") << "person" << int(T::Invalid) << 2u << 0 << false << PDFInteger(3);
    QTest::newRow("text, merged widget") << "person.name" << int(T::Text) << 2u << 1 << true << PDFInteger(3);
    QTest::newRow("text, inherits flags and length") << "person.age" << int(T::Text) << 2u << 0 << false << PDFInteger(3);
    QTest::newRow("combo box, kid widgets") << "choice" << int(T::Choice) << uint(1 << 17) << 2 << false << PDFInteger(0);
    QTest::newRow("push button, inherited type") << "group.push" << int(T::Button) << uint(1 << 16) << 1 << false << PDFInteger(0);
    QTest::newRow("radio group") << "radio" << int(T::Button) << uint(1 << 15) << 2 << true << PDFInteger(0);
    QTest::newRow("signed signature") << "signed" << int(T::Signature) << 0u << 0 << true << PDFInteger(0);
    QTest::newRow("dangling signature value") << "dangling" << int(T::Signature) << 0u << 0 << false << PDFInteger(0);
    QTest::newRow("unsigned signature") << "unsigned" << int(T::Signature) << 0u << 0 << false << PDFInteger(0);
}

void TestForm::fields()
{
    QFETCH(QString, fullName);
    QFETCH(int, type);
    QFETCH(uint, flags);
    QFETCH(int, widgetCount);
    QFETCH(bool, hasValue);
    QFETCH(PDFInteger, maxLength);

    // Every row builds its own fixture. It is not const because operator[] on the widgets map
    // below may insert an empty entry.
    Fixture fixture = makeFixture();
    const PDFForm form = PDFForm::parse(&fixture.storage, fixture.acroForm);
    const PDFFormField* field = form.getFieldByFullName(fullName);
    QVERIFY2(field, qPrintable(fullName));
    QCOMPARE(int(field->getFieldType()), type);
    QCOMPARE(uint(field->getFlags().toInt()), flags);
    QCOMPARE(int(field->getWidgets().size()), widgetCount);
    // Tests the value the parser kept, not whether V was present: the dangling signature has a V,
    // yet must show none.
    QCOMPARE(!field->getValue().isNull(), hasValue);
    QCOMPARE(field->getMaxLength(), maxLength);

    // The reverse lookup must return the very same field object, not just an equal one. For names
    // without an entry the list is empty and nothing is checked.
    for (const PDFObjectReference& widget : fixture.widgets[fullName])
    {
        QCOMPARE(form.getFormFieldForWidget(widget), field);
    }
}

void TestForm::treeShape()
{
    Fixture fixture = makeFixture();
    const PDFForm form = PDFForm::parse(&fixture.storage, fixture.acroForm);
    QCOMPARE(form.getFormType(), PDFForm::FormType::AcroForm);
    QVERIFY(!form.isEmpty());
    QVERIFY(form.isAppearanceUpdateNeeded());
    QCOMPARE(form.getSignatureFlags(), PDFForm::SignatureFlags(PDFForm::SignaturesExist | PDFForm::AppendOnly));
    // The junk items are skipped; the loop is one field (its kids were already seen).
    QCOMPARE(form.getFormFields().size(), size_t(9));

    int count = 0;
    int signedCount = 0;
    int deepest = 0;
    // Depth is counted by climbing the parent links, so this also proves that the links end at a
    // top-level field instead of running in a circle.
    form.apply([&](const PDFFormField* field) {
        ++count;
        if (field->getFieldType() == PDFFormField::FieldType::Signature && !field->getValue().isNull())
        {
            ++signedCount;
        }
        int depth = 0;
        for (const PDFFormField* parent = field->getParentField(); parent; parent = parent->getParentField())
        {
            ++depth;
        }
        deepest = std::max(deepest, depth);
    });
    // Of the three signature fields only signed counts; dangling and unsigned have a null value.
    QCOMPARE(signedCount, 1);
    // The deep chain is cut off somewhere, but well below its 500 levels.
    QVERIFY(deepest < 500);
    // A lower bound too, so that a limit strict enough to cut off plausible nesting fails the
    // test.
    QVERIFY(deepest >= 8);
    // Outside the chain there are 11 fields: eight top-level ones, plus name, age and push.
    // Passing therefore needs at least three fields from the chain as well.
    QVERIFY(count > 13);

    const PDFFormField* loop = form.getFieldByFullName("loop");
    QVERIFY(loop);
    QVERIFY(loop->getChildFields().empty());
    const PDFFormField* person = form.getFieldByFullName("person");
    QCOMPARE(person->getChildFields().size(), size_t(2));
    QCOMPARE(person->getChildFields()[0]->getParentField(), person);
    // The partial name is the field's own T, without the person prefix that the full name has.
    QCOMPARE(person->getChildFields()[0]->getName(PDFFormField::Partial), QString("name"));
    // One for person.name, two for choice, one for group.push and two for radio.
    QCOMPARE(form.getWidgetToFormField().size(), size_t(6));
}

void TestForm::formKinds_data()
{
    QTest::addColumn<PDFObject>("acroForm");
    QTest::addColumn<int>("formType");
    QTest::addColumn<bool>("isEmpty");

    // A null or non-dictionary object means there is no form at all, whereas a dictionary without
    // usable fields is still a form, only an empty one.
    QTest::newRow("no form") << PDFObject() << int(PDFForm::FormType::None) << true;
    QTest::newRow("not a dictionary") << PDFObject::createInteger(1) << int(PDFForm::FormType::None) << true;
    QTest::newRow("empty form") << dict({ { "Fields", PDFObject::createArray(PDFArray()) } }) << int(PDFForm::FormType::AcroForm) << true;
    // The XFA key alone changes the reported type; the empty Fields array still makes the form
    // empty.
    QTest::newRow("dynamic form") << dict({ { "Fields", PDFObject::createArray(PDFArray()) }, { "XFA", text("<xdp/>") } }) << int(PDFForm::FormType::XFAForm)
                                  << true;
    QTest::newRow("fields not an array") << dict({ { "Fields", text("junk") } }) << int(PDFForm::FormType::AcroForm) << true;
}

void TestForm::formKinds()
{
    QFETCH(PDFObject, acroForm);
    QFETCH(int, formType);
    QFETCH(bool, isEmpty);

    // The storage stays empty because these rows pass the form object directly, unlike the
    // fixture, which passes a reference.
    PDFObjectStorage storage;
    const PDFForm form = PDFForm::parse(&storage, acroForm);
    QCOMPARE(int(form.getFormType()), formType);
    QCOMPARE(form.isEmpty(), isEmpty);
    QVERIFY(!form.isAppearanceUpdateNeeded());
    int visited = 0;
    form.apply([&](const PDFFormField*) { ++visited; });
    QCOMPARE(visited, 0);

    // The cast picks the overload that takes a document, since parse also accepts a storage
    // pointer. A null document must give an empty form whatever the row's object is.
    QVERIFY(PDFForm::parse(static_cast<const PDFDocument*>(nullptr), acroForm).isEmpty());
}

void TestForm::readFromFile()
{
    if (!tarntest::hasProgram("qpdf"))
    {
        QSKIP("qpdf is needed");
    }
    // A page with a text field and a signed signature field; qpdf repairs the offsets.
    const QByteArray pdf = "%PDF-1.7\n"
                           "1 0 obj << /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] /DA (/Helv 0 Tf 0 g) >> >> endobj\n"
                           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R] >> endobj\n"
                           "4 0 obj << /Type /Annot /Subtype /Widget /Rect [10 10 100 30] /P 3 0 R /FT /Tx /T (Given \\(name\\)) /V <FEFF004A00F6> >> endobj\n"
                           "5 0 obj << /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /FT /Sig /T (Signature1) /V 6 0 R >> endobj\n"
                           "6 0 obj << /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Contents <00> /ByteRange [0 0 0 0] >> endobj\n"
                           "trailer << /Size 7 /Root 1 0 R >>\n%%EOF\n";
    QTemporaryDir dir;
    const QString rough = dir.filePath("rough.pdf");
    const QString path = dir.filePath("form.pdf");
    QVERIFY(tarntest::writeFile(rough, pdf));
    const tarntest::ProcessResult fixed = tarntest::runProcess("qpdf", { rough, path });
    // qpdf exits with 3 when it succeeded with warnings, which is to be expected for an input
    // without a cross-reference table.
    QVERIFY2(fixed.exitCode == 0 || fixed.exitCode == 3, fixed.standardError.constData());

    PDFDocumentReader reader(nullptr, PasswordCallback(), true, false);
    const PDFDocument document = reader.readFromFile(path);
    QVERIFY2(reader.isSuccessfull(), qPrintable(reader.getErrorMessage()));
    const PDFForm form = PDFForm::parse(&document, document.getCatalog()->getFormObject());
    QCOMPARE(form.getFormType(), PDFForm::FormType::AcroForm);
    QCOMPARE(form.getFormFields().size(), size_t(2));
    QCOMPARE(form.getDefaultAppearance(), QByteArray("/Helv 0 Tf 0 g"));

    // The first entry of Fields, object 4. The raw pointer is used only while form is alive.
    const PDFFormField* textField = form.getFormFields()[0].data();
    // The backslashes in the file only escape the parentheses and must not show up in the name.
    QCOMPARE(textField->getFullName(), QString("Given (name)"));
    QCOMPARE(textField->getFieldType(), PDFFormField::FieldType::Text);
    // getString gives the raw bytes, still in UTF-16 with its byte order mark: FE FF, 00 4A for J,
    // 00 F6 for ö. The explicit length 6 is needed because the data contains zero bytes, which
    // would otherwise end the string early.
    QCOMPARE(document.getObject(textField->getValue()).getString(), QByteArray("\xFE\xFF\x00J\x00\xF6", 6));

    int signedCount = 0;
    form.apply([&](const PDFFormField* field) {
        if (field->getFieldType() == PDFFormField::FieldType::Signature && !field->getValue().isNull())
        {
            ++signedCount;
        }
    });
    QCOMPARE(signedCount, 1);
    // Every widget on the page belongs to its field.
    for (const PDFObjectReference& annotation : document.getCatalog()->getPage(0)->getAnnotations())
    {
        // Both annotations are merged with their fields, so the signature with its zero-sized
        // rectangle must be found as well.
        QVERIFY(form.getFormFieldForWidget(annotation));
    }
}

// The tests need no windows, so a main without a GUI application is enough and runs without a
// display.
QTEST_GUILESS_MAIN(TestForm)
#include "test_form.moc"
