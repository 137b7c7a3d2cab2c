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

class TestTarnFormFields : public QObject
{
    Q_OBJECT

private slots:
    void createAndReadBack_data();
    void createAndReadBack();
    void writtenFieldsShowInOtherReaders();
    void radioButtonsShareAGroup();
    void updateKeepsBorderWidthWithoutBorder();
    void readRefusesWhatCannotBeEdited();
    void names_data();
    void names();
    void uniqueNamesIgnoreCase();
    void tabOrderGoesByRows();
    void detectFindsBlanksOnAPage();
    void detectKeepsOffOccupiedPlaces();
    void flattenDrawsFieldsIntoThePage();
    void flattenCountsAndChoices();
    void flattenKeepsSignedSignatures();
    void flattenRemovesInvisibleWidgets_data();
    void flattenRemovesInvisibleWidgets();

private:
    static PDFDocument withFields(const PDFDocument& document, const std::vector<std::pair<QRectF, Fields::Settings>>& fields, int pageIndex = 0);
};

PDFDocument TestTarnFormFields::withFields(const PDFDocument& document, const std::vector<std::pair<QRectF, Fields::Settings>>& fields, int pageIndex)
{
    PDFDocumentBuilder builder(&document);
    const PDFObjectReference page = builder.getPages().at(size_t(pageIndex));
    for (const auto& [rect, settings] : fields)
    {
        if (!Fields::createField(&builder, page, rect, settings).isValid())
        {
            qWarning("the field was not created");
        }
    }
    return builder.build();
}

void TestTarnFormFields::createAndReadBack_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("items");
    for (int type = Fields::TextField; type <= Fields::Signature; ++type)
    {
        const bool choice = type == Fields::DropDown || type == Fields::ListBox;
        const bool noValue = type == Fields::CheckBox || type == Fields::RadioButton || type == Fields::Signature;
        QTest::newRow(qPrintable(Fields::getTypeName(Fields::Type(type)))) << type << (noValue ? QString() : choice ? QStringLiteral("Two") : QStringLiteral("Ünïcode value"))
                                                                           << (choice ? QStringList{ "One", "Two", "Three" } : QStringList());
    }
}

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
    QCOMPARE(Fields::getWidgetRect(&document.getStorage(), widgets[0]), QRectF(100, 500, 160, 24));

    // Through the writer and the reader, as a saved file would come back.
    const QString path = pagefixtures::writeChecked(document, QStringLiteral("field-") + QString::number(type));
    QVERIFY(!path.isEmpty());
    const PDFDocument reread = tarntest::readDocumentFile(path);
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
        QCOMPARE(read->dateFormat, settings.dateFormat);
    }
    if (type == Fields::CheckBox)
    {
        QCOMPARE(read->exportValue, QStringLiteral("Yes"));
        QVERIFY(read->checkedByDefault);
    }
    QCOMPARE(Fields::getFieldNames(&reread.getStorage()), QStringList{ settings.name });
}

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
    const tarntest::ProcessResult result = tarntest::runProcess(
        QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"), path, png });
    QCOMPARE(result.exitCode, 0);
    const QImage image(png + QStringLiteral(".png"));
    QVERIFY(!image.isNull());
    // Box at x 100..116, y 560..576 in page space: the image is 792 high.
    QVERIFY(tarntest::darkShare(image, QRect(103, 792 - 573, 10, 10)) > 0.05);
}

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
    Fields::updateField(&builder, widgets[1], changed);
    document = builder.build();
    QVERIFY(!Fields::readField(&document.getStorage(), widgets[0])->checkedByDefault);
    QVERIFY(Fields::readField(&document.getStorage(), widgets[1])->checkedByDefault);
    const PDFDictionary* firstWidget = document.getStorage().getDictionaryFromObject(PDFObject::createReference(widgets[0]));
    QCOMPARE(firstWidget->get("AS").getString(), QByteArray("Off"));
    QVERIFY(!pagefixtures::writeChecked(document, QStringLiteral("radio")).isEmpty());
}

void TestTarnFormFields::updateKeepsBorderWidthWithoutBorder()
{
    Fields::Settings settings = Fields::getDefaultSettings(Fields::TextField);
    settings.name = QStringLiteral("City");
    PDFDocument document = withFields(pagefixtures::makeDocument(1), { { QRectF(100, 600, 120, 20), settings } });
    const PDFObjectReference widget = Fields::getWidgets(&document.getStorage(), document.getCatalog()->getPage(0)->getPageReference()).front();
    Fields::Settings changed = *Fields::readField(&document.getStorage(), widget);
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
    QCOMPARE(loader.readRectangle(stream.getStream()->getDictionary()->get("BBox"), QRectF()), QRectF(0, 0, 300, 80));
    const QString path = pagefixtures::writeChecked(document, QStringLiteral("moved"));
    QVERIFY(!path.isEmpty());
    const QString text = tarntest::pdfToText(path);
    QVERIFY2(text.contains(QStringLiteral("Line one")) && text.contains(QStringLiteral("Line two")), qPrintable(text));
}

void TestTarnFormFields::readRefusesWhatCannotBeEdited()
{
    pagefixtures::Fixture fixture;
    fixture.pageCount = 1;
    const int first = pagefixtures::extraObject(1, 0);
    auto ref = [](int number) { return QByteArray::number(number) + " 0 R"; };
    fixture.pageEntries[0] = "/Annots [" + ref(first) + " " + ref(first + 1) + " " + ref(first + 2) + "]";
    fixture.catalogEntries = "/AcroForm << /Fields [" + ref(first) + " " + ref(first + 1) + " " + ref(first + 2) + "] >>";
    fixture.extraObjects << "<< /Type /Annot /Subtype /Widget /Rect [10 10 60 30] /FT /Btn /Ff 65536 /T (Push) >>"
                         << "<< /Type /Annot /Subtype /Widget /Rect [10 40 60 60] /FT /Sig /T (Signed) /V << /Type /Sig >> >>"
                         << "<< /Type /Annot /Subtype /Widget /Rect [10 70 60 90] /FT /Tx /T (Plain) /V (Kept) >>";
    const PDFDocument document = pagefixtures::readBuffer(pagefixtures::buildFixture(fixture));
    QVERIFY(!Fields::readField(&document.getStorage(), PDFObjectReference(first, 0)));
    QVERIFY(!Fields::readField(&document.getStorage(), PDFObjectReference(first + 1, 0)));
    const std::optional<Fields::Settings> plain = Fields::readField(&document.getStorage(), PDFObjectReference(first + 2, 0));
    QVERIFY(plain);
    QCOMPARE(plain->value, QStringLiteral("Kept"));
    QVERIFY(!plain->borderColor.isValid());
    QVERIFY(!Fields::readField(&document.getStorage(), PDFObjectReference(999, 0)));
}

void TestTarnFormFields::names_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");
    QTest::newRow("colon and underscores") << "First name: ____" << "First name";
    QTest::newRow("dots are no part of names") << "Tel. no." << "Tel no";
    QTest::newRow("spaces collapse") << "  Post   code " << "Post code";
    QTest::newRow("empty label") << "___" << "Field";
    QTest::newRow("long label is cut") << QString(60, QLatin1Char('a')) << QString(40, QLatin1Char('a'));
}

void TestTarnFormFields::names()
{
    QFETCH(QString, label);
    QFETCH(QString, name);
    QCOMPARE(Fields::createNameFromLabel(label), name);
}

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
    std::vector<std::pair<QRectF, Fields::Settings>> fields;
    const std::pair<QString, QRectF> places[] = { { "C", QRectF(300, 600, 100, 20) }, { "D", QRectF(100, 500, 100, 20) },
                                                  { "A", QRectF(100, 700, 100, 20) }, { "B", QRectF(80, 597, 100, 24) } };
    for (const auto& [name, rect] : places)
    {
        Fields::Settings settings = Fields::getDefaultSettings(Fields::TextField);
        settings.name = name;
        fields.emplace_back(rect, settings);
    }
    PDFDocument document = withFields(pagefixtures::makeDocument(1), fields);
    PDFDocumentBuilder builder(&document);
    const PDFObjectReference page = builder.getPages().front();
    Fields::sortTabOrderByRows(&builder, page);
    document = builder.build();
    QStringList order;
    for (PDFObjectReference widget : Fields::getWidgets(&document.getStorage(), page))
    {
        order << Fields::readField(&document.getStorage(), widget)->name;
    }
    QCOMPARE(order, (QStringList{ "A", "B", "C", "D" }));
}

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
    fixture.extraObjects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    fixture.pageEntries[0] = "/Contents " + QByteArray::number(pagefixtures::extraObject(1, 0)) + " 0 R";
    const PDFDocument document = pagefixtures::readBuffer(pagefixtures::buildFixture(fixture));
    const PDFPage* page = document.getCatalog()->getPage(0);
    PDFTarnFormFieldScanner scanner(page, &document, nullptr, nullptr, nullptr, QTransform(), PDFMeshQualitySettings());
    const PDFTarnFormFieldScanner::Result scan = scanner.scan();
    QVERIFY(!scan.textRuns.empty());
    QCOMPARE(scan.lines.size(), size_t(1));
    QCOMPARE(scan.boxes.size(), size_t(2));

    const std::vector<Fields::DetectedField> found = Fields::detectFields(scan.textRuns, scan.lines, scan.boxes, {});
    QCOMPARE(found.size(), size_t(4));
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
    QVERIFY(name->rectangle.left() > 100 && name->rectangle.bottom() > 700 && name->rectangle.top() < 700);
    const Fields::DetectedField* date = find(QStringLiteral("Date of birth"));
    QVERIFY(date);
    QCOMPARE(int(date->type), int(Fields::Date));
    QCOMPARE(date->rectangle.left(), 160.0);
    const Fields::DetectedField* agree = find(QStringLiteral("I agree"));
    QVERIFY(agree);
    QCOMPARE(int(agree->type), int(Fields::CheckBox));
    const Fields::DetectedField* comments = find(QStringLiteral("Comments"));
    QVERIFY(comments);
    QCOMPARE(int(comments->type), int(Fields::TextBox));
}

void TestTarnFormFields::detectKeepsOffOccupiedPlaces()
{
    Fields::TextRun run;
    run.text = QStringLiteral("Name: _____");
    for (int i = 0; i < run.text.size(); ++i)
    {
        run.characterRectangles.push_back(QRectF(100 + 6 * i, 700, 6, 10));
    }
    run.rectangle = QRectF(100, 700, 6 * run.text.size(), 10);
    const std::vector<QRectF> lines = { QRectF(100, 600, 150, 1) };
    QCOMPARE(Fields::detectFields({ run }, lines, {}, {}).size(), size_t(2));
    const std::vector<Fields::DetectedField> left = Fields::detectFields({ run }, lines, {}, { QRectF(90, 590, 200, 40) });
    QCOMPARE(left.size(), size_t(1));
    QCOMPARE(left.front().label, QStringLiteral("Name"));
}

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
    QVERIFY(PDFTarnFlatten::flatten(&document, {}, PDFTarnFlatten::FormFieldsAndComments, nullptr, &flat, &statistics, &error));
    QCOMPARE(statistics.formFields, 2);
    QCOMPARE(statistics.comments, 0);
    QVERIFY(flat.getCatalog()->getPage(0)->getAnnotations().empty());
    const PDFDictionary* catalog = flat.getStorage().getDictionaryFromObject(flat.getCatalog()->getCatalogObject());
    QVERIFY(catalog->get("AcroForm").isNull());
    QVERIFY(Fields::getFieldNames(&flat.getStorage()).isEmpty());

    const QString path = pagefixtures::writeChecked(flat, QStringLiteral("flat"));
    QVERIFY(!path.isEmpty());
    const QStringList texts = pagefixtures::pageTexts(path);
    QCOMPARE(texts.size(), 2);
    QVERIFY2(texts[0].contains(QStringLiteral("Flattened Value")) && texts[0].contains(QStringLiteral("Page 1")), qPrintable(texts[0]));
    QCOMPARE(texts[1], QStringLiteral("Page 2"));
    const tarntest::ProcessResult fields = tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), path });
    QVERIFY2(!fields.standardOutput.contains("\"fullname\""), fields.standardOutput.constData());
}

void TestTarnFormFields::flattenCountsAndChoices()
{
    pagefixtures::Fixture fixture;
    fixture.pageCount = 2;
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

    PDFTarnFlatten::Statistics all = PDFTarnFlatten::count(&document, {}, PDFTarnFlatten::FormFieldsAndComments);
    QCOMPARE(all.comments, 1);
    QCOMPARE(all.withoutAppearance, 1);
    QCOMPARE(all.redactions, 1);
    QCOMPARE(all.formFields, 0);
    QCOMPARE(PDFTarnFlatten::count(&document, { 1 }, PDFTarnFlatten::FormFieldsAndComments).comments, 0);
    QCOMPARE(PDFTarnFlatten::count(&document, {}, PDFTarnFlatten::FormFields).comments, 0);

    PDFDocument flat;
    PDFTarnFlatten::Statistics statistics;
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
    const PDFDocument unsigned_ = pagefixtures::makeDocument(1);
    QVERIFY(!PDFTarnFlatten::hasSignatures(&unsigned_));
    const PDFTarnFlatten::Statistics counts = PDFTarnFlatten::count(&document, {}, PDFTarnFlatten::FormFieldsAndComments);
    QCOMPARE(counts.signedSignatures, 1);
    QCOMPARE(counts.formFields, 0);
    PDFDocument flat;
    QVERIFY(PDFTarnFlatten::flatten(&document, {}, PDFTarnFlatten::FormFieldsAndComments, nullptr, &flat, nullptr));
    QCOMPARE(flat.getCatalog()->getPage(0)->getAnnotations().size(), size_t(1));
    QCOMPARE(Fields::getFieldNames(&flat.getStorage()), QStringList{ QStringLiteral("Signed") });
}

void TestTarnFormFields::flattenRemovesInvisibleWidgets_data()
{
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
    fixture.extraObjects << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Hidden) /F 6 /Rect [100 700 250 720] /AP << /N " + ref(first + 5) + " >> >>"
                         << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Bare) /V (Bare value) /F 4 /Rect [100 650 250 670] >>"
                         << "<< /FT /Tx /T (Parent) /Kids [" + ref(first + 3) + " " + ref(first + 4) + "] >>"
                         << "<< /Type /Annot /Subtype /Widget /Parent " + ref(first + 2) + " /F 4 /Rect [100 600 250 620] /AP << /N " +
                                ref(first + 6) + " >> >>"
                         << "<< /Type /Annot /Subtype /Widget /Parent " + ref(first + 2) + " /F 2 /Rect [100 600 250 620] >>"
                         << appearance("HIDDENVALUE") << appearance("SHOWNVALUE");
    const PDFDocument document = pagefixtures::readBuffer(pagefixtures::buildFixture(fixture));
    const std::vector<PDFInteger> chosen(pages.begin(), pages.end());

    const PDFTarnFlatten::Statistics counts = PDFTarnFlatten::count(&document, chosen, PDFTarnFlatten::FormFieldsAndComments);
    QCOMPARE(counts.formFields, flattened);
    QCOMPARE(counts.withoutAppearance, 0);
    PDFDocument flat;
    PDFTarnFlatten::Statistics statistics;
    QVERIFY(PDFTarnFlatten::flatten(&document, chosen, PDFTarnFlatten::FormFieldsAndComments, nullptr, &flat, &statistics));
    QCOMPARE(statistics.formFields, flattened);
    QVERIFY(flat.getCatalog()->getPage(0)->getAnnotations().empty());
    QCOMPARE(flat.getCatalog()->getPage(1)->getAnnotations().size(), size_t(fieldsLeft.isEmpty() ? 0 : 1));
    QCOMPARE(Fields::getFieldNames(&flat.getStorage()), fieldsLeft);
    const PDFDictionary* catalog = flat.getStorage().getDictionaryFromObject(flat.getCatalog()->getCatalogObject());
    QCOMPARE(catalog->get("AcroForm").isNull(), fieldsLeft.isEmpty());

    const QString path = pagefixtures::writeChecked(flat, QStringLiteral("flat-invisible-") + QString::number(pages.size()));
    QVERIFY(!path.isEmpty());
    const QStringList texts = pagefixtures::pageTexts(path);
    QVERIFY2(texts[0].contains(QStringLiteral("SHOWNVALUE")), qPrintable(texts[0]));
    QVERIFY2(!texts[0].contains(QStringLiteral("HIDDENVALUE")) && !texts[0].contains(QStringLiteral("Bare value")), qPrintable(texts[0]));
    const tarntest::ProcessResult json = tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), path });
    QCOMPARE(json.standardOutput.count("\"fullname\""), fieldsLeft.size());
}

QTEST_GUILESS_MAIN(TestTarnFormFields)
#include "test_tarnformfields.moc"
