// SPDX-License-Identifier: AGPL-3.0-or-later
// The form maker's engine services: fields made, read and changed, names, Tab order, blanks found on a page, flattening.
#include "pagefixtures.h"

#include "pdfdataloader.h"
#include "pdftarnflatten.h"
#include "pdftarnformfields.h"
#include "pdftarnformfieldscanner.h"

#include <QtTest/QtTest>

using namespace pdf;
using Fields = PDFTarnFormFields;

namespace
{

// A field to be made for a Tab order test. The rectangle is in page space, where y grows upwards,
// so QRectF's top() is the lower edge on the page and bottom() the upper one. The same holds for
// the other page rectangles in these tests.
struct Place
{
    QString name;
    QRectF rect;
};
using Places = std::vector<Place>;

// A line of text whose characters are all w wide and h high, its baseline box at (x, y).
Fields::TextRun textRun(const QString& text, double x, double y, double w = 6, double h = 12)
{
    Fields::TextRun run;
    run.text = text;
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        // The boxes stand side by side without gaps. "Name:" at x = 72 with the default width of 6
        // gives boxes at 72, 78, 84, 90 and 96, and a run rectangle from 72 to 102.
        run.characterRectangles.push_back(QRectF(x + w * double(i), y, w, h));
    }
    run.rectangle = QRectF(x, y, w * double(text.size()), h);
    return run;
}

}   // namespace

// Places and lists of text runs are columns of the data tables below, which takes a registered
// meta type.
Q_DECLARE_METATYPE(Places)
Q_DECLARE_METATYPE(std::vector<Fields::TextRun>)

class TestTarnFormFields : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls a slot ending in _data first and then runs the test of the same name once for
    // each row it made.
    void createAndReadBack_data();
    void createAndReadBack();
    void writtenFieldsShowInOtherReaders();
    void radioButtonsShareAGroup();
    void renamingARadioButtonMovesIt_data();
    void renamingARadioButtonMovesIt();
    void updateKeepsBorderWidthWithoutBorder();
    void readRefusesWhatCannotBeEdited();
    void names_data();
    void names();
    void uniqueNamesIgnoreCase();
    void tabOrderGoesByRows();
    void tabOrderRowsFollowTheMiddles_data();
    void tabOrderRowsFollowTheMiddles();
    void detectFindsBlanksOnAPage();
    void detectOnRules_data();
    void detectOnRules();
    void detectKeepsOffOccupiedPlaces();
    void detectedFieldsGetNamesOfTheirOwn_data();
    void detectedFieldsGetNamesOfTheirOwn();
    void flattenDrawsFieldsIntoThePage();
    void flattenCountsAndChoices();
    void flattenKeepsSignedSignatures();
    void flattenRemovesInvisibleWidgets_data();
    void flattenRemovesInvisibleWidgets();

private:
    // The names of text fields made at the places, in the page's Tab order after sorting it by rows.
    static QStringList sortedTabOrder(const Places& places);
    // Returns a new document with the fields added to one page in the order given; the document
    // passed in stays as it is. The page index counts from 0.
    static PDFDocument withFields(const PDFDocument& document, const std::vector<std::pair<QRectF, Fields::Settings>>& fields, int pageIndex = 0);
};

// Fields with the same name are passed to createField() one after another on the same builder, so
// a later radio button can join the group an earlier one made. Nothing is visible in a document
// until build() returns the new one.
PDFDocument TestTarnFormFields::withFields(const PDFDocument& document, const std::vector<std::pair<QRectF, Fields::Settings>>& fields, int pageIndex)
{
    PDFDocumentBuilder builder(&document);
    const PDFObjectReference page = builder.getPages().at(size_t(pageIndex));
    for (const auto& [rect, settings] : fields)
    {
        // QVERIFY leaves the function with a plain return and so cannot be used where a document
        // must be returned. A failed field only gives a warning here, and the calling test then
        // fails on its own counts.
        if (!Fields::createField(&builder, page, rect, settings).isValid())
        {
            qWarning("the field was not created");
        }
    }
    return builder.build();
}

// Makes the fields in the order given, which is the Tab order before sorting, then sorts on a
// second builder and reads the names back in the order getWidgets() lists the page's widgets. The
// rows of the tests therefore give their places in an order other than the expected one wherever
// the sorting has to show.
QStringList TestTarnFormFields::sortedTabOrder(const Places& places)
{
    std::vector<std::pair<QRectF, Fields::Settings>> fields;
    for (const Place& place : places)
    {
        Fields::Settings settings = Fields::getDefaultSettings(Fields::TextField);
        settings.name = place.name;
        fields.emplace_back(place.rect, settings);
    }
    PDFDocument document = withFields(pagefixtures::makeDocument(1), fields);
    PDFDocumentBuilder builder(&document);
    const PDFObjectReference page = builder.getPages().front();
    Fields::sortTabOrderByRows(&builder, page);
    document = builder.build();
    QStringList order;
    for (PDFObjectReference widget : Fields::getWidgets(&document.getStorage(), page))
    {
        // The result of readField() is used without a check, as the widgets on this page are the
        // text fields made above.
        order << Fields::readField(&document.getStorage(), widget)->name;
    }
    return order;
}

void TestTarnFormFields::createAndReadBack_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("items");
    // The loop relies on the types having consecutive numbers from TextField to Signature. A type
    // added between the two gets its row here by itself, while one added after Signature would be
    // left out.
    for (int type = Fields::TextField; type <= Fields::Signature; ++type)
    {
        const bool choice = type == Fields::DropDown || type == Fields::ListBox;
        // Check boxes, radio buttons and signatures are made without a text value. The choice
        // types take "Two", which is one of their items, and the others a value with letters
        // outside ASCII.
        const bool noValue = type == Fields::CheckBox || type == Fields::RadioButton || type == Fields::Signature;
        QTest::newRow(qPrintable(Fields::getTypeName(Fields::Type(type)))) << type << (noValue ? QString() : choice ? QStringLiteral("Two") : QStringLiteral("Ünïcode value"))
                                                                           << (choice ? QStringList{ "One", "Two", "Three" } : QStringList());
    }
}

// Sets nearly all settings to values that can be told from one another, then compares them twice:
// the rectangle right after building, the settings after writing the file and reading it again.
// Settings that belong to one type are set and compared only for that type.
void TestTarnFormFields::createAndReadBack()
{
    QFETCH(int, type);
    QFETCH(QString, value);
    QFETCH(QStringList, items);

    Fields::Settings settings = Fields::getDefaultSettings(Fields::Type(type));
    settings.name = QStringLiteral("Field") + QString::number(type);
    settings.toolTip = QStringLiteral("Help text");
    settings.value = value;
    settings.items = items;
    // The signature row is made as not required, and the comparison further down expects it to
    // come back so.
    settings.required = type != Fields::Signature;
    settings.readOnly = true;
    settings.fontSize = 11;
    settings.alignment = 1;
    settings.borderColor = QColor(255, 0, 0);
    settings.borderWidth = 2;
    settings.borderStyle = 1;
    settings.backgroundColor = QColor(0, 0, 255);
    settings.textColor = QColor(0, 128, 0);
    settings.fontName = "Courier";
    settings.checkedByDefault = type == Fields::CheckBox;
    settings.editable = type == Fields::DropDown;
    if (type == Fields::TextField)
    {
        // Comb divides the field into as many cells as the maximum length, so it needs that length
        // to be set. The value of this row has 13 characters and is still expected back whole: the
        // limit of 8 does not cut a value given in the settings.
        settings.maxLength = 8;
        settings.comb = true;
        settings.doNotSpellCheck = true;
    }
    if (type == Fields::Date)
    {
        // A typed format stays one string of the field's script, quotes and all.
        settings.dateFormat = QStringLiteral("dd.mm.yyyy\"); app.alert(\\1); //");
    }

    const PDFDocument document = withFields(pagefixtures::makeDocument(1), { { QRectF(100, 500, 160, 24), settings } });
    const std::vector<PDFObjectReference> widgets = Fields::getWidgets(&document.getStorage(), document.getCatalog()->getPage(0)->getPageReference());
    QCOMPARE(widgets.size(), size_t(1));
    // The rectangle given to createField() has to come back unchanged, not widened by the border
    // of 2.
    QCOMPARE(Fields::getWidgetRect(&document.getStorage(), widgets[0]), QRectF(100, 500, 160, 24));

    // Through the writer and the reader, as a saved file would come back.
    const QString path = pagefixtures::writeChecked(document, QStringLiteral("field-") + QString::number(type));
    // An empty path means that writing or checking the file failed, so this has to be tested
    // before the file is read again.
    QVERIFY(!path.isEmpty());
    const PDFDocument reread = tarntest::readDocumentFile(path);
    // Widgets are looked up anew in the document read from the file. The references from the first
    // document are not carried over, as they belong to another storage.
    const std::vector<PDFObjectReference> rereadWidgets = Fields::getWidgets(&reread.getStorage(), reread.getCatalog()->getPage(0)->getPageReference());
    QCOMPARE(rereadWidgets.size(), size_t(1));
    const std::optional<Fields::Settings> read = Fields::readField(&reread.getStorage(), rereadWidgets[0]);
    QVERIFY(read);
    QCOMPARE(int(read->type), type);
    QCOMPARE(read->name, settings.name);
    QCOMPARE(read->toolTip, settings.toolTip);
    QCOMPARE(read->required, settings.required);
    QCOMPARE(read->readOnly, true);
    QCOMPARE(read->borderColor.rgb(), settings.borderColor.rgb());
    QCOMPARE(read->backgroundColor.rgb(), settings.backgroundColor.rgb());
    QCOMPARE(read->borderWidth, 2.0);
    QCOMPARE(read->borderStyle, 1);
    QCOMPARE(read->textColor.rgb(), settings.textColor.rgb());
    // Value, font and alignment are compared only for the types that show text. The rows for check
    // boxes, radio buttons and signatures were made without a value.
    if (type != Fields::CheckBox && type != Fields::RadioButton && type != Fields::Signature)
    {
        QCOMPARE(read->value, value);
        QCOMPARE(read->fontSize, 11.0);
        QCOMPARE(read->fontName, QByteArray("Courier"));
        QCOMPARE(read->alignment, 1);
    }
    QCOMPARE(read->items, items);
    QCOMPARE(read->editable, type == Fields::DropDown);
    if (type == Fields::TextField)
    {
        QCOMPARE(read->maxLength, 8);
        QVERIFY(read->comb);
        QVERIFY(read->doNotSpellCheck);
    }
    if (type == Fields::Date)
    {
        // The date format has to come back character for character, with its quote and backslash.
        // That works only if the escaping done for the script is undone exactly when reading.
        QCOMPARE(read->dateFormat, settings.dateFormat);
    }
    if (type == Fields::CheckBox)
    {
        // The test never sets an export value, so "Yes" is what the default settings supply.
        QCOMPARE(read->exportValue, QStringLiteral("Yes"));
        QVERIFY(read->checkedByDefault);
    }
    QCOMPARE(Fields::getFieldNames(&reread.getStorage()), QStringList{ settings.name });
}

// Checks the appearances the fields are written with and not the field values: pdftotext has to
// find the text field's value, and the picture made by pdftoppm has to show the tick.
void TestTarnFormFields::writtenFieldsShowInOtherReaders()
{
    Fields::Settings text = Fields::getDefaultSettings(Fields::TextField);
    text.name = QStringLiteral("Name");
    text.value = QStringLiteral("Jane Roe");
    Fields::Settings box = Fields::getDefaultSettings(Fields::CheckBox);
    box.name = QStringLiteral("Agree");
    box.checkedByDefault = true;
    const PDFDocument document =
        withFields(pagefixtures::makeDocument(1), { { QRectF(100, 600, 200, 22), text }, { QRectF(100, 560, 16, 16), box } });
    const QString path = pagefixtures::writeChecked(document, QStringLiteral("shown"));
    QVERIFY(!path.isEmpty());
    QVERIFY2(tarntest::pdfToText(path).contains(QStringLiteral("Jane Roe")), qPrintable(tarntest::pdfToText(path)));

    // poppler draws the tick of the checked box from its appearance.
    const QString png = QFileInfo(path).absolutePath() + QStringLiteral("/shown");
    // At 72 dpi one point of the page is one pixel, so page coordinates can be used in the image
    // once y is turned over. With -singlefile the picture gets the given name plus .png, without a
    // page number.
    const tarntest::ProcessResult result = tarntest::runProcess(
        QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"), path, png });
    QCOMPARE(result.exitCode, 0);
    const QImage image(png + QStringLiteral(".png"));
    QVERIFY(!image.isNull());
    // Box at x 100..116, y 560..576 in page space: the image is 792 high.
    QVERIFY(tarntest::darkShare(image, QRect(103, 792 - 573, 10, 10)) > 0.05);
}

// Two radio buttons with the same name have to become one field with two widgets. The second is a
// copy of the first apart from its export value and its default state.
void TestTarnFormFields::radioButtonsShareAGroup()
{
    Fields::Settings first = Fields::getDefaultSettings(Fields::RadioButton);
    first.name = QStringLiteral("Size");
    first.exportValue = QStringLiteral("Small");
    first.checkedByDefault = true;
    Fields::Settings second = first;
    second.exportValue = QStringLiteral("Large");
    second.checkedByDefault = false;
    PDFDocument document =
        withFields(pagefixtures::makeDocument(1), { { QRectF(100, 600, 14, 14), first }, { QRectF(130, 600, 14, 14), second } });
    // A single name shows that the second button joined the first one's field and did not start
    // another of the same name.
    QCOMPARE(Fields::getFieldNames(&document.getStorage()), QStringList{ QStringLiteral("Size") });
    const PDFObjectReference page = document.getCatalog()->getPage(0)->getPageReference();
    std::vector<PDFObjectReference> widgets = Fields::getWidgets(&document.getStorage(), page);
    QCOMPARE(widgets.size(), size_t(2));
    QVERIFY(Fields::readField(&document.getStorage(), widgets[0])->checkedByDefault);
    QCOMPARE(Fields::readField(&document.getStorage(), widgets[1])->exportValue, QStringLiteral("Large"));

    // Choosing the second button by default unchooses the first.
    PDFDocumentBuilder builder(&document);
    Fields::Settings changed = *Fields::readField(&document.getStorage(), widgets[1]);
    changed.checkedByDefault = true;
    // Only the second widget is passed in. The first has to be switched off by updateField()
    // itself, since a group has one chosen button at most.
    Fields::updateField(&builder, widgets[1], changed);
    document = builder.build();
    QVERIFY(!Fields::readField(&document.getStorage(), widgets[0])->checkedByDefault);
    QVERIFY(Fields::readField(&document.getStorage(), widgets[1])->checkedByDefault);
    const PDFDictionary* firstWidget = document.getStorage().getDictionaryFromObject(PDFObject::createReference(widgets[0]));
    // The AS entry names the appearance that viewers show, so it has to change along with the
    // field's value. Otherwise the first button would still look chosen. The dictionary belongs to
    // the document's storage and is usable only until the document is replaced.
    QCOMPARE(firstWidget->get("AS").getString(), QByteArray("Off"));
    QVERIFY(!pagefixtures::writeChecked(document, QStringLiteral("radio")).isEmpty());
}

using Renames = QList<QPair<QString, QString>>;

void TestTarnFormFields::renamingARadioButtonMovesIt_data()
{
    // Buttons are named by their values: Color (Red, Green), Size (Small, Large), Agree (Yes), and a text field Name.
    QTest::addColumn<Renames>("renames");
    QTest::addColumn<QStringList>("groups");   // "group: values" for each radio group, sorted

    // Green leaves its group and gets one of its own, while Red stays behind in Color.
    QTest::newRow("a button to a new name") << Renames{ { "Green", "Shade" } }
                                            << QStringList{ "Agree: Yes", "Color: Red", "Shade: Green", "Size: Small Large" };
    QTest::newRow("a button into another group") << Renames{ { "Small", "Color" } }
                                                 << QStringList{ "Agree: Yes", "Color: Red Green Small", "Size: Large" };
    // The second group renamed button by button: one field of that name, the empty group gone.
    QTest::newRow("a whole group into another") << Renames{ { "Small", "Color" }, { "Large", "Color" } }
                                                << QStringList{ "Agree: Yes", "Color: Red Green Small Large" };
    // The only button of a group leaves nothing behind, so the old name Agree has to disappear
    // from the form.
    QTest::newRow("a lone button renames its group") << Renames{ { "Yes", "Consent" } }
                                                     << QStringList{ "Color: Red Green", "Consent: Yes", "Size: Small Large" };
    QTest::newRow("the same name changes nothing") << Renames{ { "Red", "Color" } }
                                                   << QStringList{ "Agree: Yes", "Color: Red Green", "Size: Small Large" };
    // Red leaves Color for a group of its own and then comes back. It is added at the end, so the
    // order is Green, Red, and the group Hue, empty again, is gone.
    QTest::newRow("out and back again") << Renames{ { "Red", "Hue" }, { "Red", "Color" } }
                                        << QStringList{ "Agree: Yes", "Color: Green Red", "Size: Small Large" };
}

// Builds the form, applies the renames one by one and then walks the form's own field tree, not
// the page, to see how the buttons are grouped. Going by the page alone would miss an empty group
// left behind in the form.
void TestTarnFormFields::renamingARadioButtonMovesIt()
{
    QFETCH(Renames, renames);
    QFETCH(QStringList, groups);

    std::vector<std::pair<QRectF, Fields::Settings>> fields;
    const std::pair<const char*, const char*> buttons[] = { { "Color", "Red" }, { "Color", "Green" }, { "Size", "Small" }, { "Size", "Large" },
                                                            { "Agree", "Yes" } };
    double x = 100;
    for (const auto& [group, value] : buttons)
    {
        Fields::Settings settings = Fields::getDefaultSettings(Fields::RadioButton);
        settings.name = QString::fromLatin1(group);
        settings.exportValue = QString::fromLatin1(value);
        fields.emplace_back(QRectF(x, 600, 14, 14), settings);
        // The buttons are 14 wide and 30 apart, at x = 100, 130, 160, 190 and 220, so none covers
        // another.
        x += 30;
    }
    Fields::Settings text = Fields::getDefaultSettings(Fields::TextField);
    text.name = QStringLiteral("Name");
    fields.emplace_back(QRectF(100, 700, 200, 20), text);
    PDFDocument document = withFields(pagefixtures::makeDocument(1), fields);
    const PDFObjectReference page = document.getCatalog()->getPage(0)->getPageReference();
    // Finds a button by its export value, which works because no two buttons here share one,
    // whatever their groups. The document is captured by reference, so each call searches the
    // latest state. An invalid reference means that there is no such button.
    auto buttonOf = [&](const QString& value) {
        for (PDFObjectReference widget : Fields::getWidgets(&document.getStorage(), page))
        {
            const std::optional<Fields::Settings> settings = Fields::readField(&document.getStorage(), widget);
            if (settings && settings->type == Fields::RadioButton && settings->exportValue == value)
                return widget;
        }
        return PDFObjectReference();
    };

    // Each rename gets its own builder on the document the last one produced. The second step of a
    // row thus starts from a finished result, as when a user edits one field after another.
    for (const auto& [value, name] : renames)
    {
        const PDFObjectReference widget = buttonOf(value);
        QVERIFY(widget.isValid());
        Fields::Settings settings = *Fields::readField(&document.getStorage(), widget);
        settings.name = name;
        PDFDocumentBuilder builder(&document);
        Fields::updateField(&builder, widget, settings);
        document = builder.build();
    }

    // Each group as the form lists it: its name and the values of its buttons in order.
    QStringList found;
    QStringList radioNames;
    const PDFObjectStorage& storage = document.getStorage();
    const PDFDocumentDataLoaderDecorator loader(&storage);
    const PDFDictionary* catalog = storage.getDictionaryFromObject(document.getCatalog()->getCatalogObject());
    const PDFDictionary* acroForm = storage.getDictionaryFromObject(catalog->get("AcroForm"));
    for (PDFObjectReference fieldReference : loader.readReferenceArray(acroForm->get("Fields")))
    {
        const PDFDictionary* field = document.getStorage().getDictionaryFromObject(PDFObject::createReference(fieldReference));
        // Fields without Kids are skipped, which leaves out the text field. It also demands that a
        // group with one button, such as Agree, still keeps it as a kid: written as field and
        // widget in one, it would be missing from the list.
        if (!field->hasKey("Kids"))
            continue;
        QStringList values;
        for (PDFObjectReference kid : loader.readReferenceArray(field->get("Kids")))
        {
            values << Fields::readField(&document.getStorage(), kid)->exportValue;
            // A button's name is read from its own widget and has to agree with the field it hangs
            // under, so a Parent entry still pointing to the old group would be found here.
            QCOMPARE(Fields::readField(&document.getStorage(), kid)->name, loader.readTextString(field->get("T")));
        }
        found << loader.readTextString(field->get("T")) + QStringLiteral(": ") + values.join(QLatin1Char(' '));
        radioNames << loader.readTextString(field->get("T"));
    }
    // The order of the groups in the form does not matter and is sorted away. The order of the
    // values within a group does matter and is compared as found.
    found.sort();
    QCOMPARE(found, groups);
    // One name is one field.
    QStringList names = Fields::getFieldNames(&document.getStorage());
    // One more than the radio groups, for the text field. After Small and Large have moved to
    // Color there are 2 groups and 3 names.
    QCOMPARE(names.size(), groups.size() + 1);
    QVERIFY(names.contains(QStringLiteral("Name")));

    const QString path = pagefixtures::writeChecked(document, QStringLiteral("radio-renamed"));
    QVERIFY(!path.isEmpty());
    // pdftk is a second opinion and not required, so without it this part is left out and the test
    // still passes.
    if (tarntest::hasProgram(QStringLiteral("pdftk")))
    {
        const tarntest::ProcessResult dump = tarntest::runProcess(QStringLiteral("pdftk"), { path, QStringLiteral("dump_data_fields") });
        QCOMPARE(dump.exitCode, 0);
        for (const QString& name : radioNames)
        {
            // The line end after the name keeps a longer name that begins the same way from being
            // counted. Two fields of one name would give 2.
            QCOMPARE(QString::fromUtf8(dump.standardOutput).count(QStringLiteral("FieldName: ") + name + QLatin1Char('\n')), 1);
        }
    }
}

// Changes several things in one update: no border colour, another width, another name, another
// type and a value of two lines. Each has to be read back from the same widget, whose reference
// stays valid through the update.
void TestTarnFormFields::updateKeepsBorderWidthWithoutBorder()
{
    Fields::Settings settings = Fields::getDefaultSettings(Fields::TextField);
    settings.name = QStringLiteral("City");
    PDFDocument document = withFields(pagefixtures::makeDocument(1), { { QRectF(100, 600, 120, 20), settings } });
    const PDFObjectReference widget = Fields::getWidgets(&document.getStorage(), document.getCatalog()->getPage(0)->getPageReference()).front();
    Fields::Settings changed = *Fields::readField(&document.getStorage(), widget);
    // An invalid colour stands for no border. The width of 3 must be kept all the same, so that it
    // is still there when a colour is chosen again.
    changed.borderColor = QColor();
    changed.borderWidth = 3;
    changed.name = QStringLiteral("Town");
    changed.type = Fields::TextBox;
    changed.value = QStringLiteral("Line one\nLine two");
    PDFDocumentBuilder builder(&document);
    Fields::updateField(&builder, widget, changed);
    document = builder.build();
    const std::optional<Fields::Settings> read = Fields::readField(&document.getStorage(), widget);
    QVERIFY(read);
    QVERIFY(!read->borderColor.isValid());
    QCOMPARE(read->borderWidth, 3.0);
    QCOMPARE(read->name, QStringLiteral("Town"));
    QCOMPARE(int(read->type), int(Fields::TextBox));
    QCOMPARE(read->value, QStringLiteral("Line one\nLine two"));
    // Only the new name may be left: a renamed field must not leave an entry with its old name in
    // the form.
    QCOMPARE(Fields::getFieldNames(&document.getStorage()), QStringList{ QStringLiteral("Town") });

    // Moving draws the appearance anew in the new size.
    PDFDocumentBuilder mover(&document);
    Fields::setWidgetRect(&mover, widget, QRectF(50, 50, 300, 80));
    document = mover.build();
    QCOMPARE(Fields::getWidgetRect(&document.getStorage(), widget), QRectF(50, 50, 300, 80));
    const PDFDictionary* dictionary = document.getStorage().getDictionaryFromObject(PDFObject::createReference(widget));
    const PDFDictionary* appearance = document.getStorage().getDictionaryFromObject(dictionary->get("AP"));
    const PDFObject& stream = document.getStorage().getObject(appearance->get("N"));
    QVERIFY(stream.isStream());
    PDFDocumentDataLoaderDecorator loader(&document);
    // The appearance has its own coordinates starting at 0, so a widget of 300 by 80 at (50, 50)
    // needs the box (0, 0, 300, 80). A box of the old size, 120 by 20, would be stretched by
    // viewers to fill the new rectangle.
    QCOMPARE(loader.readRectangle(stream.getStream()->getDictionary()->get("BBox"), QRectF()), QRectF(0, 0, 300, 80));
    const QString path = pagefixtures::writeChecked(document, QStringLiteral("moved"));
    QVERIFY(!path.isEmpty());
    // Both lines have to be in the text that pdftotext finds, which shows that the redrawn
    // appearance still holds the whole value and not only its first line.
    const QString text = tarntest::pdfToText(path);
    QVERIFY2(text.contains(QStringLiteral("Line one")) && text.contains(QStringLiteral("Line two")), qPrintable(text));
}

// readField() returns nothing for widgets the form maker does not edit. The fields are written as
// raw PDF here, since a push button or a signed signature does not come out of withFields().
void TestTarnFormFields::readRefusesWhatCannotBeEdited()
{
    pagefixtures::Fixture fixture;
    fixture.pageCount = 1;
    // The number of the first extra object in a document of one page; the others follow in the
    // order they are added. Adding one in between shifts the references built from first + 1 and
    // first + 2.
    const int first = pagefixtures::extraObject(1, 0);
    auto ref = [](int number) { return QByteArray::number(number) + " 0 R"; };
    fixture.pageEntries[0] = "/Annots [" + ref(first) + " " + ref(first + 1) + " " + ref(first + 2) + "]";
    fixture.catalogEntries = "/AcroForm << /Fields [" + ref(first) + " " + ref(first + 1) + " " + ref(first + 2) + "] >>";
    // Each dictionary is field and widget in one. The flag 65536 makes the first a push button,
    // and the V entry makes the second a signature that has been signed; an unsigned one would
    // lack it.
    fixture.extraObjects << "<< /Type /Annot /Subtype /Widget /Rect [10 10 60 30] /FT /Btn /Ff 65536 /T (Push) >>"
                         << "<< /Type /Annot /Subtype /Widget /Rect [10 40 60 60] /FT /Sig /T (Signed) /V << /Type /Sig >> >>"
                         << "<< /Type /Annot /Subtype /Widget /Rect [10 70 60 90] /FT /Tx /T (Plain) /V (Kept) >>";
    const PDFDocument document = pagefixtures::readBuffer(pagefixtures::buildFixture(fixture));
    QVERIFY(!Fields::readField(&document.getStorage(), PDFObjectReference(first, 0)));
    QVERIFY(!Fields::readField(&document.getStorage(), PDFObjectReference(first + 1, 0)));
    const std::optional<Fields::Settings> plain = Fields::readField(&document.getStorage(), PDFObjectReference(first + 2, 0));
    QVERIFY(plain);
    QCOMPARE(plain->value, QStringLiteral("Kept"));
    // The plain field has no entry for a border colour, and that has to be read as an invalid
    // colour and not as black.
    QVERIFY(!plain->borderColor.isValid());
    // A reference to an object that does not exist gives an empty result too.
    QVERIFY(!Fields::readField(&document.getStorage(), PDFObjectReference(999, 0)));
}

void TestTarnFormFields::names_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");
    QTest::newRow("colon and underscores") << "First name: ____" << "First name";
    // In PDF a dot separates the parts of a full field name, so one kept from a label would make
    // the name read as a parent and a child.
    QTest::newRow("dots are no part of names") << "Tel. no." << "Tel no";
    QTest::newRow("spaces collapse") << "  Post   code " << "Post code";
    // When nothing usable is left of a label, the name falls back to a fixed word, so a name is
    // never empty.
    QTest::newRow("empty label") << "___" << "Field";
    // 60 characters go in and 40 come out, which is the longest name made from a label.
    QTest::newRow("long label is cut") << QString(60, QLatin1Char('a')) << QString(40, QLatin1Char('a'));
}

void TestTarnFormFields::names()
{
    QFETCH(QString, label);
    QFETCH(QString, name);
    QCOMPARE(Fields::createNameFromLabel(label), name);
}

// A wanted name that is free comes back unchanged. One that is taken gets the first free number
// from 2 on, in the spelling that was asked for: "NAME" meets "Name" and becomes "NAME2". A name
// that ends in a digit gets an underscore first, as "Text1" with a bare 2 would read as "Text12".
void TestTarnFormFields::uniqueNamesIgnoreCase()
{
    Fields::Settings settings = Fields::getDefaultSettings(Fields::TextField);
    settings.name = QStringLiteral("Name");
    Fields::Settings numbered = settings;
    numbered.name = QStringLiteral("Text1");
    const PDFDocument document =
        withFields(pagefixtures::makeDocument(1), { { QRectF(100, 600, 120, 20), settings }, { QRectF(100, 560, 120, 20), numbered } });
    QCOMPARE(Fields::createUniqueName(&document.getStorage(), QStringLiteral("NAME")), QStringLiteral("NAME2"));
    QCOMPARE(Fields::createUniqueName(&document.getStorage(), QStringLiteral("Text1")), QStringLiteral("Text1_2"));
    QCOMPARE(Fields::createUniqueName(&document.getStorage(), QStringLiteral("Other")), QStringLiteral("Other"));
}

void TestTarnFormFields::tabOrderGoesByRows()
{
    // Made in a scrambled order; two fields share a row although their tops differ a little.
    const Places places = { { "C", QRectF(300, 600, 100, 20) }, { "D", QRectF(100, 500, 100, 20) },
                            { "A", QRectF(100, 700, 100, 20) }, { "B", QRectF(80, 597, 100, 24) } };
    // B reaches from 597 to 621 and C from 600 to 620. Their middles, 609 and 610, are only 1
    // apart, so they form one row and are ordered from left to right.
    QCOMPARE(sortedTabOrder(places), (QStringList{ "A", "B", "C", "D" }));
}

void TestTarnFormFields::tabOrderRowsFollowTheMiddles_data()
{
    // Fields share a row when their middles are no more than half the smaller height apart. The
    // first photo box, 600 to 680, has its middle at 640 like Street, and 30 below First at 670.
    // The second, 620 to 680, has it at 650, which is 20 from the rows at 670 and 630, while 10 is
    // allowed.
    QTest::addColumn<Places>("places");
    QTest::addColumn<QStringList>("expected");

    // A tall photo box beside the second row: it belongs to that row and does not take the first one with it.
    QTest::newRow("tall box beside a row") << Places{ { "Photo", QRectF(450, 600, 100, 80) }, { "First", QRectF(100, 660, 150, 20) },
                                                      { "Last", QRectF(300, 660, 150, 20) }, { "Street", QRectF(100, 630, 150, 20) },
                                                      { "City", QRectF(300, 630, 150, 20) } }
                                           << QStringList{ "First", "Last", "Street", "City", "Photo" };
    // Its middle between two rows: a row of its own.
    QTest::newRow("tall box between rows") << Places{ { "Photo", QRectF(450, 620, 100, 60) }, { "First", QRectF(100, 660, 150, 20) },
                                                      { "Last", QRectF(300, 660, 150, 20) }, { "Street", QRectF(100, 620, 150, 20) },
                                                      { "City", QRectF(300, 620, 150, 20) } }
                                           << QStringList{ "First", "Last", "Photo", "Street", "City" };
    // The middles of Agree and Text are 609 and 610, within half the check box's height of 6, so
    // the box comes first as the one further left. Next has its middle at 580 and stays below.
    QTest::newRow("check box on a text row") << Places{ { "Next", QRectF(100, 570, 200, 20) }, { "Text", QRectF(130, 600, 200, 20) },
                                                        { "Agree", QRectF(100, 603, 12, 12) } }
                                             << QStringList{ "Agree", "Text", "Next" };
    // Half the smaller height apart is still one row; a little more is the next row.
    QTest::newRow("at the tolerance") << Places{ { "B", QRectF(300, 590, 100, 20) }, { "A", QRectF(100, 600, 100, 20) } }
                                      << QStringList{ "A", "B" };
    // The middles are 599 and 610, so 11 apart with 10 allowed. Taken as one row, B would come
    // first because it is further left.
    QTest::newRow("beyond the tolerance") << Places{ { "B", QRectF(100, 589, 100, 20) }, { "A", QRectF(300, 600, 100, 20) } }
                                          << QStringList{ "A", "B" };
    QTest::newRow("same row, right to left made") << Places{ { "B", QRectF(300, 589.5, 100, 20) }, { "A", QRectF(100, 600, 100, 20) } }
                                                  << QStringList{ "A", "B" };
}

void TestTarnFormFields::tabOrderRowsFollowTheMiddles()
{
    QFETCH(Places, places);
    QFETCH(QStringList, expected);
    QCOMPARE(sortedTabOrder(places), expected);
}

// Runs the whole way from page content to proposals: the scanner turns the content into text runs,
// lines and boxes, and detectFields() makes fields with a type and a label from these.
void TestTarnFormFields::detectFindsBlanksOnAPage()
{
    pagefixtures::Fixture fixture;
    fixture.pageCount = 1;
    // Underscores after a label, a drawn line with a label, an empty square and a large empty box.
    const QByteArray content = "BT /F1 12 Tf 72 700 Td (Name: ______________) Tj ET\n"
                               "BT /F1 12 Tf 72 650 Td (Date of birth:) Tj ET\n"
                               "0.5 w 160 648 m 300 648 l S\n"
                               "1 w 72 600 12 12 re S\n"
                               "BT /F1 12 Tf 90 602 Td (I agree) Tj ET\n"
                               "BT /F1 12 Tf 72 560 Td (Comments) Tj ET\n"
                               "1 w 72 480 300 70 re S\n";
    // The stream's length is taken from the content itself, so the drawing can be changed without
    // a number to correct.
    fixture.extraObjects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    fixture.pageEntries[0] = "/Contents " + QByteArray::number(pagefixtures::extraObject(1, 0)) + " 0 R";
    const PDFDocument document = pagefixtures::readBuffer(pagefixtures::buildFixture(fixture));
    const PDFPage* page = document.getCatalog()->getPage(0);
    PDFTarnFormFieldScanner scanner(page, &document, nullptr, nullptr, nullptr, QTransform(), PDFMeshQualitySettings());
    const PDFTarnFormFieldScanner::Result scan = scanner.scan();
    QVERIFY(!scan.textRuns.empty());
    // Only the drawn line counts as a line. The underscores are characters and stay in the text
    // runs, where detectFields() has to find them.
    QCOMPARE(scan.lines.size(), size_t(1));
    QCOMPARE(scan.boxes.size(), size_t(2));

    const std::vector<Fields::DetectedField> found = Fields::detectFields(scan.textRuns, scan.lines, scan.boxes, {});
    // One field for each blank: the underscores, the line, the square and the large box. The
    // labels themselves must not add any.
    QCOMPARE(found.size(), size_t(4));
    // Returns a pointer into the list of found fields, which stays valid because the list is not
    // changed afterwards. It is null when no field has the label, so each result is checked before
    // use.
    auto find = [&](const QString& label) -> const Fields::DetectedField* {
        for (const Fields::DetectedField& field : found)
        {
            if (field.label == label)
                return &field;
        }
        return nullptr;
    };
    const Fields::DetectedField* name = find(QStringLiteral("Name"));
    QVERIFY(name);
    QCOMPARE(int(name->type), int(Fields::TextField));
    // The label starts at x = 72, so a left edge beyond 100 means that the field begins at the
    // underscores and not at the word. The baseline is at 700, and the field reaches a little
    // below it and above it.
    QVERIFY(name->rectangle.left() > 100 && name->rectangle.bottom() > 700 && name->rectangle.top() < 700);
    const Fields::DetectedField* date = find(QStringLiteral("Date of birth"));
    QVERIFY(date);
    // The geometry is that of any text line, so the type Date has to come from the words of the
    // label.
    QCOMPARE(int(date->type), int(Fields::Date));
    // The field starts where the drawn line starts, at 160, not where the label ends.
    QCOMPARE(date->rectangle.left(), 160.0);
    const Fields::DetectedField* agree = find(QStringLiteral("I agree"));
    QVERIFY(agree);
    // For the small square the label is the text to its right, starting at x = 90. For the large
    // box below it is the text above, at y = 560 over a box that ends at 550.
    QCOMPARE(int(agree->type), int(Fields::CheckBox));
    const Fields::DetectedField* comments = find(QStringLiteral("Comments"));
    QVERIFY(comments);
    QCOMPARE(int(comments->type), int(Fields::TextBox));
}

void TestTarnFormFields::detectOnRules_data()
{
    // The upper edge of the rules is at 699.5 + 0.5 = 700. The title covers x 72 to 168 and
    // "Notes" 300 to 330, both just above their rule, so no field fits. "Name:" ends at 102,
    // before its rule starts at 110. "Instructions" begins at 714 and leaves 14 points, of which
    // the field takes 13, so it stays 1 point clear of the text.
    QTest::addColumn<std::vector<Fields::TextRun>>("runs");
    QTest::addColumn<QRectF>("line");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("height");

    // A heading set on its rule: no field over its words.
    QTest::newRow("rule under a title") << std::vector<Fields::TextRun>{ textRun("Personal details", 72, 702) } << QRectF(72, 699.5, 400, 0.5) << 0
                                        << 0.0;
    QTest::newRow("title over part of the rule") << std::vector<Fields::TextRun>{ textRun("Notes", 300, 701) } << QRectF(72, 699.5, 400, 0.5) << 0
                                                 << 0.0;
    // The label before the rule leaves the space above it free.
    QTest::newRow("label left of the rule") << std::vector<Fields::TextRun>{ textRun("Name:", 72, 700) } << QRectF(110, 699.5, 200, 0.5) << 1
                                            << 18.0;
    // Text higher up: the field takes the room under it.
    QTest::newRow("text a line above") << std::vector<Fields::TextRun>{ textRun("Instructions", 72, 714) } << QRectF(72, 699.5, 400, 0.5) << 1
                                       << 13.0;
    // With nothing above the rule the field gets its usual height of 18.
    QTest::newRow("no text at all") << std::vector<Fields::TextRun>{} << QRectF(72, 699.5, 400, 0.5) << 1 << 18.0;
}

void TestTarnFormFields::detectOnRules()
{
    QFETCH(std::vector<Fields::TextRun>, runs);
    QFETCH(QRectF, line);
    QFETCH(int, count);
    QFETCH(double, height);

    // Only text and one rule are passed in: no boxes and no occupied places, so the result depends
    // on these two alone.
    const std::vector<Fields::DetectedField> found = Fields::detectFields(runs, { line }, {}, {});
    QCOMPARE(int(found.size()), count);
    // A row that expects no field has nothing more to compare, and its height of 0 is only there
    // to fill the column.
    if (count > 0)
    {
        const QRectF& field = found.front().rectangle;
        QCOMPARE(field.height(), height);
        // With y growing upwards, the field's top() is its lower edge and the rule's bottom() the
        // upper edge of the rule, so the field stands right on the rule.
        QCOMPARE(field.top(), line.bottom());
        for (const Fields::TextRun& run : runs)
        {
            QVERIFY2(!field.intersects(run.rectangle), "the field keeps off the text");
        }
    }
}

void TestTarnFormFields::detectedFieldsGetNamesOfTheirOwn_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("different labels") << QStringList() << QStringList{ "Name", "City" } << QStringList{ "Name", "City" };
    // The fourth label differs only in case and still counts as taken. It keeps its own spelling,
    // and the numbering goes on to 4.
    QTest::newRow("one label again and again") << QStringList() << QStringList{ "Name", "Name", "Name", "name" }
                                               << QStringList{ "Name", "Name2", "Name3", "name4" };
    // Taken numbers are skipped, as a name made by hand is.
    QTest::newRow("beside fields of the form") << QStringList{ "Name", "Name3" } << QStringList{ "Name", "Name" }
                                               << QStringList{ "Name2", "Name4" };
    QTest::newRow("a label ending in a digit") << QStringList{ "Line 1" } << QStringList{ "Line 1", "Line 1" } << QStringList{ "Line 1_2", "Line 1_3" };
    QTest::newRow("no label") << QStringList() << QStringList{ "", "" } << QStringList{ "Field", "Field2" };
}

void TestTarnFormFields::detectedFieldsGetNamesOfTheirOwn()
{
    QFETCH(QStringList, existing);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, expected);

    std::vector<std::pair<QRectF, Fields::Settings>> fields;
    for (qsizetype i = 0; i < existing.size(); ++i)
    {
        Fields::Settings settings = Fields::getDefaultSettings(Fields::TextField);
        settings.name = existing[i];
        fields.emplace_back(QRectF(100, 750 - 30 * double(i), 100, 20), settings);
    }
    // The existing fields are on the first page and the blanks on the second, so the names can
    // only come out right if the whole document is searched and not just the page being filled.
    PDFDocument document = withFields(pagefixtures::makeDocument(2), fields);
    Fields::DetectedPage blanks{ document.getCatalog()->getPage(1)->getPageReference(), {} };
    for (qsizetype i = 0; i < labels.size(); ++i)
    {
        blanks.fields.push_back({ Fields::TextField, QRectF(100, 700 - 30 * double(i), 150, 18), labels[i] });
    }
    PDFDocumentBuilder builder(&document);
    // All blanks are created in one call on one builder. A name given to an earlier blank has to
    // count as taken for the next, although no document with it has been built yet.
    Fields::createDetectedFields(&builder, { blanks });
    document = builder.build();
    QStringList names;
    for (PDFObjectReference widget : Fields::getWidgets(&document.getStorage(), blanks.page))
    {
        const Fields::Settings settings = *Fields::readField(&document.getStorage(), widget);
        names << settings.name;
        // Fields made from blanks come without a border colour, as the page already shows the line
        // or box they stand on.
        QVERIFY(!settings.borderColor.isValid());
    }
    QCOMPARE(names, expected);
    // Two fields with one name would be listed once, so the full sum shows that no blank was
    // merged with another field.
    QCOMPARE(Fields::getFieldNames(&document.getStorage()).size(), existing.size() + labels.size());
}

void TestTarnFormFields::detectKeepsOffOccupiedPlaces()
{
    Fields::TextRun run;
    run.text = QStringLiteral("Name: _____");
    // 11 characters of width 6, from x = 100 to 166, at a height of 700 to 710. The rule is 100
    // points further down, so the two blanks do not touch.
    for (int i = 0; i < run.text.size(); ++i)
    {
        run.characterRectangles.push_back(QRectF(100 + 6 * i, 700, 6, 10));
    }
    run.rectangle = QRectF(100, 700, 6 * run.text.size(), 10);
    const std::vector<QRectF> lines = { QRectF(100, 600, 150, 1) };
    // The control: with no occupied places both the underscores and the rule give a field.
    QCOMPARE(Fields::detectFields({ run }, lines, {}, {}).size(), size_t(2));
    // The occupied rectangle covers y 590 to 630 and thus the rule at 600, but not the text at
    // 700. Only the field at the underscores may be left.
    const std::vector<Fields::DetectedField> left = Fields::detectFields({ run }, lines, {}, { QRectF(90, 590, 200, 40) });
    QCOMPARE(left.size(), size_t(1));
    QCOMPARE(left.front().label, QStringLiteral("Name"));
}

// Flattening draws the fields' appearances into the page content and then removes the widgets and
// the form. The checks go through each of these: the counts, the annotations, the form entry in
// the catalog, and the text found in the written file.
void TestTarnFormFields::flattenDrawsFieldsIntoThePage()
{
    Fields::Settings text = Fields::getDefaultSettings(Fields::TextField);
    text.name = QStringLiteral("Name");
    text.value = QStringLiteral("Flattened Value");
    Fields::Settings radio = Fields::getDefaultSettings(Fields::RadioButton);
    radio.name = QStringLiteral("Choice");
    const PDFDocument document = withFields(pagefixtures::makeDocument(2), { { QRectF(100, 600, 200, 22), text }, { QRectF(100, 560, 14, 14), radio } });

    PDFDocument flat;
    PDFTarnFlatten::Statistics statistics;
    QString error;
    // The empty list of pages stands for all pages. The input document is not changed; the result
    // goes to flat.
    QVERIFY(PDFTarnFlatten::flatten(&document, {}, PDFTarnFlatten::FormFieldsAndComments, nullptr, &flat, &statistics, &error));
    // The radio button is counted as well, although it is not chosen.
    QCOMPARE(statistics.formFields, 2);
    QCOMPARE(statistics.comments, 0);
    QVERIFY(flat.getCatalog()->getPage(0)->getAnnotations().empty());
    const PDFDictionary* catalog = flat.getStorage().getDictionaryFromObject(flat.getCatalog()->getCatalogObject());
    // When no field is left, the whole form entry has to go and not just become an empty list.
    QVERIFY(catalog->get("AcroForm").isNull());
    QVERIFY(Fields::getFieldNames(&flat.getStorage()).isEmpty());

    const QString path = pagefixtures::writeChecked(flat, QStringLiteral("flat"));
    QVERIFY(!path.isEmpty());
    const QStringList texts = pagefixtures::pageTexts(path);
    QCOMPARE(texts.size(), 2);
    QVERIFY2(texts[0].contains(QStringLiteral("Flattened Value")) && texts[0].contains(QStringLiteral("Page 1")), qPrintable(texts[0]));
    // The second page has no fields, and its text has to come through unchanged.
    QCOMPARE(texts[1], QStringLiteral("Page 2"));
    // qpdf lists the form from the file itself, as an independent check that no field was left in
    // it.
    const tarntest::ProcessResult fields = tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), path });
    QVERIFY2(!fields.standardOutput.contains("\"fullname\""), fields.standardOutput.constData());
}

void TestTarnFormFields::flattenCountsAndChoices()
{
    pagefixtures::Fixture fixture;
    fixture.pageCount = 2;
    // The numbers depend on the page count passed here, which has to match the fixture's. The
    // object after the square comment is its appearance and no annotation, so the page's list goes
    // from first to first + 2.
    const int first = pagefixtures::extraObject(2, 0);
    auto ref = [](int number) { return QByteArray::number(number) + " 0 R"; };
    // Page 1: a square comment with an appearance, one without, a redaction, a link; page 2: nothing.
    fixture.pageEntries[0] = "/Annots [" + ref(first) + " " + ref(first + 2) + " " + ref(first + 3) + " " + ref(first + 4) + "]";
    const QByteArray square = "1 0 0 RG 2 w 1 1 48 48 re S";
    fixture.extraObjects << "<< /Type /Annot /Subtype /Square /Rect [300 300 350 350] /C [1 0 0] /AP << /N " + ref(first + 1) + " >> >>"
                         << "<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] /Length " + QByteArray::number(square.size()) + " >>\nstream\n" + square +
                                "\nendstream"
                         << "<< /Type /Annot /Subtype /Circle /Rect [400 300 450 350] >>"
                         << "<< /Type /Annot /Subtype /Redact /Rect [100 100 200 120] >>"
                         << "<< /Type /Annot /Subtype /Link /Rect [100 200 200 220] >>";
    const PDFDocument document = pagefixtures::readBuffer(pagefixtures::buildFixture(fixture));

    // The counts are kept apart: the square can be drawn, the circle has nothing to draw, the
    // redaction is counted by itself. The link shows up in none of them.
    PDFTarnFlatten::Statistics all = PDFTarnFlatten::count(&document, {}, PDFTarnFlatten::FormFieldsAndComments);
    QCOMPARE(all.comments, 1);
    QCOMPARE(all.withoutAppearance, 1);
    QCOMPARE(all.redactions, 1);
    QCOMPARE(all.formFields, 0);
    // Pages are counted from 0, so { 1 } is the second page, which has no annotations.
    QCOMPARE(PDFTarnFlatten::count(&document, { 1 }, PDFTarnFlatten::FormFieldsAndComments).comments, 0);
    QCOMPARE(PDFTarnFlatten::count(&document, {}, PDFTarnFlatten::FormFields).comments, 0);

    PDFDocument flat;
    PDFTarnFlatten::Statistics statistics;
    // Here the page is chosen and only comments are flattened. The trailing argument for the error
    // text is left out.
    QVERIFY(PDFTarnFlatten::flatten(&document, { 0 }, PDFTarnFlatten::Comments, nullptr, &flat, &statistics));
    QCOMPARE(statistics.comments, 1);
    // The circle without appearance, the redaction and the link stay.
    QCOMPARE(flat.getCatalog()->getPage(0)->getAnnotations().size(), size_t(3));
    const QString path = pagefixtures::writeChecked(flat, QStringLiteral("flat-comments"));
    QVERIFY(!path.isEmpty());
    const QString png = QFileInfo(path).absolutePath() + QStringLiteral("/flat-comments");
    QCOMPARE(tarntest::runProcess(QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                                                QStringLiteral("-singlefile"), QStringLiteral("-f"), QStringLiteral("1"),
                                                                QStringLiteral("-l"), QStringLiteral("1"), path, png })
                 .exitCode,
             0);
    const QImage image(png + QStringLiteral(".png"));
    // The square's red frame is now page content: its left edge near x 301.
    const QColor edge = image.pixelColor(301, 792 - 325);
    QVERIFY2(edge.red() > 150 && edge.green() < 120, qPrintable(edge.name()));
}

// A signed signature is left alone: it is counted separately, its widget stays on the page and its
// field stays in the form, while an unsigned document is reported as having no signatures.
void TestTarnFormFields::flattenKeepsSignedSignatures()
{
    pagefixtures::Fixture fixture;
    fixture.pageCount = 1;
    const int first = pagefixtures::extraObject(1, 0);
    auto ref = [](int number) { return QByteArray::number(number) + " 0 R"; };
    fixture.pageEntries[0] = "/Annots [" + ref(first) + "]";
    fixture.catalogEntries = "/AcroForm << /Fields [" + ref(first) + "] /SigFlags 3 >>";
    fixture.extraObjects << "<< /Type /Annot /Subtype /Widget /Rect [10 40 60 60] /FT /Sig /T (Signed) /V << /Type /Sig >> >>";
    const PDFDocument document = pagefixtures::readBuffer(pagefixtures::buildFixture(fixture));
    QVERIFY(PDFTarnFlatten::hasSignatures(&document));
    // The underscore at the end is needed because unsigned is a keyword.
    const PDFDocument unsigned_ = pagefixtures::makeDocument(1);
    QVERIFY(!PDFTarnFlatten::hasSignatures(&unsigned_));
    const PDFTarnFlatten::Statistics counts = PDFTarnFlatten::count(&document, {}, PDFTarnFlatten::FormFieldsAndComments);
    QCOMPARE(counts.signedSignatures, 1);
    QCOMPARE(counts.formFields, 0);
    PDFDocument flat;
    // The statistics are optional, and null is passed for them here.
    QVERIFY(PDFTarnFlatten::flatten(&document, {}, PDFTarnFlatten::FormFieldsAndComments, nullptr, &flat, nullptr));
    QCOMPARE(flat.getCatalog()->getPage(0)->getAnnotations().size(), size_t(1));
    QCOMPARE(Fields::getFieldNames(&flat.getStorage()), QStringList{ QStringLiteral("Signed") });
}

void TestTarnFormFields::flattenRemovesInvisibleWidgets_data()
{
    // An empty list of pages means all pages. Three widgets are on the first page and one on the
    // second, which gives the counts 4 and 3.
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<int>("flattened");
    QTest::addColumn<QStringList>("fieldsLeft");
    QTest::newRow("all pages") << QList<int>() << 4 << QStringList();
    // The field with a widget on the second page stays, with that widget.
    QTest::newRow("first page") << QList<int>{ 0 } << 3 << QStringList{ QStringLiteral("Parent") };
}

void TestTarnFormFields::flattenRemovesInvisibleWidgets()
{
    QFETCH(QList<int>, pages);
    QFETCH(int, flattened);
    QFETCH(QStringList, fieldsLeft);

    pagefixtures::Fixture fixture;
    fixture.pageCount = 2;
    const int first = pagefixtures::extraObject(2, 0);
    auto ref = [](int number) { return QByteArray::number(number) + " 0 R"; };
    // Makes a form object that writes the given text, with the length computed from its content.
    // The font is referred to by the fixed number 4, so this rests on the fixture keeping its font
    // there.
    auto appearance = [](const QByteArray& text) {
        const QByteArray content = "BT /F1 10 Tf 2 4 Td (" + text + ") Tj ET";
        return "<< /Type /XObject /Subtype /Form /BBox [0 0 150 20] /Resources << /Font << /F1 4 0 R >> >> /Length " +
               QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    };
    // Page 1: a hidden field, a field without an appearance and the shown
    // widget of a field whose other widget, hidden, is on page 2.
    fixture.pageEntries[0] = "/Annots [" + ref(first) + " " + ref(first + 1) + " " + ref(first + 3) + "]";
    fixture.pageEntries[1] = "/Annots [" + ref(first + 4) + "]";
    fixture.catalogEntries = "/AcroForm << /Fields [" + ref(first) + " " + ref(first + 1) + " " + ref(first + 2) + "] >>";
    // The order here decides the numbers used above: Hidden, Bare, Parent, its shown widget, its
    // hidden widget and then the two appearances. In the F entry 2 means hidden and 4 means print,
    // so 6 is a hidden widget that would otherwise print. Parent is a field only and is in no
    // page's list.
    fixture.extraObjects << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Hidden) /F 6 /Rect [100 700 250 720] /AP << /N " + ref(first + 5) + " >> >>"
                         << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Bare) /V (Bare value) /F 4 /Rect [100 650 250 670] >>"
                         << "<< /FT /Tx /T (Parent) /Kids [" + ref(first + 3) + " " + ref(first + 4) + "] >>"
                         << "<< /Type /Annot /Subtype /Widget /Parent " + ref(first + 2) + " /F 4 /Rect [100 600 250 620] /AP << /N " +
                                ref(first + 6) + " >> >>"
                         << "<< /Type /Annot /Subtype /Widget /Parent " + ref(first + 2) + " /F 2 /Rect [100 600 250 620] >>"
                         << appearance("HIDDENVALUE") << appearance("SHOWNVALUE");
    const PDFDocument document = pagefixtures::readBuffer(pagefixtures::buildFixture(fixture));
    // The flatten functions take page numbers as PDFInteger, so the row's plain integers are
    // converted.
    const std::vector<PDFInteger> chosen(pages.begin(), pages.end());

    const PDFTarnFlatten::Statistics counts = PDFTarnFlatten::count(&document, chosen, PDFTarnFlatten::FormFieldsAndComments);
    QCOMPARE(counts.formFields, flattened);
    // A widget without an appearance is removed with its field and so counts as a form field. Only
    // comments without one are reported as left over.
    QCOMPARE(counts.withoutAppearance, 0);
    PDFDocument flat;
    PDFTarnFlatten::Statistics statistics;
    QVERIFY(PDFTarnFlatten::flatten(&document, chosen, PDFTarnFlatten::FormFieldsAndComments, nullptr, &flat, &statistics));
    // count() and flatten() have to agree, so that a number shown beforehand is what really
    // happens.
    QCOMPARE(statistics.formFields, flattened);
    QVERIFY(flat.getCatalog()->getPage(0)->getAnnotations().empty());
    // With only the first page chosen, the hidden widget on the second has to stay, and it keeps
    // its field Parent alive. With all pages chosen nothing is left on either.
    QCOMPARE(flat.getCatalog()->getPage(1)->getAnnotations().size(), size_t(fieldsLeft.isEmpty() ? 0 : 1));
    QCOMPARE(Fields::getFieldNames(&flat.getStorage()), fieldsLeft);
    const PDFDictionary* catalog = flat.getStorage().getDictionaryFromObject(flat.getCatalog()->getCatalogObject());
    QCOMPARE(catalog->get("AcroForm").isNull(), fieldsLeft.isEmpty());

    // The number of chosen pages, 0 or 1, gives the files of the two rows different names.
    const QString path = pagefixtures::writeChecked(flat, QStringLiteral("flat-invisible-") + QString::number(pages.size()));
    QVERIFY(!path.isEmpty());
    const QStringList texts = pagefixtures::pageTexts(path);
    QVERIFY2(texts[0].contains(QStringLiteral("SHOWNVALUE")), qPrintable(texts[0]));
    // Removing must not reveal anything: the hidden appearance is not drawn, and for the field
    // without an appearance no text is made up from its value.
    QVERIFY2(!texts[0].contains(QStringLiteral("HIDDENVALUE")) && !texts[0].contains(QStringLiteral("Bare value")), qPrintable(texts[0]));
    const tarntest::ProcessResult json = tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), path });
    QCOMPARE(json.standardOutput.count("\"fullname\""), fieldsLeft.size());
}

// Runs without a window system. Loading a picture into QImage and reading its colours works
// without one.
QTEST_GUILESS_MAIN(TestTarnFormFields)
#include "test_tarnformfields.moc"
