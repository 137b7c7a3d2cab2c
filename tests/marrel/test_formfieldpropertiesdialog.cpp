// SPDX-License-Identifier: AGPL-3.0-or-later
// The field properties dialog: widgets per field type, the record it gives back, and the checks that keep it open.
#include "formfieldpropertiesdialog.h"

#include "modalanswerer.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtTest/QtTest>

using pdfplugin::FormFieldPropertiesDialog;
using Fields = pdf::PDFTarnFormFields;

namespace
{

// Searches the whole widget tree below the dialog, as findChildren recurses by default. Matching
// the start of the text lets a test name a check box by its first words. Null when nothing
// matches, and several callers use the result without testing it.
template <typename T>
T* byText(QWidget* dialog, const QString& text)
{
    for (T* widget : dialog->findChildren<T*>())
    {
        if (widget->text().startsWith(text))
            return widget;
    }
    return nullptr;
}

// Tells line edits apart by their placeholder, which must match in full; a reworded placeholder in
// the dialog gives null here.
QLineEdit* lineEditAfter(QWidget* dialog, const QString& placeholder)
{
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
    {
        if (edit->placeholderText() == placeholder)
            return edit;
    }
    return nullptr;
}

// OK: closes the dialog, or shows the warning and keeps it open.
void acceptAndExpect(FormFieldPropertiesDialog* dialog, const QString& message)
{
    // The answer has to be queued before accept(), because a modal warning does not return until
    // somebody closes it. For an empty message nothing is queued, and lastText() must then be
    // empty too.
    tarntest::ModalAnswerer answerer;
    if (!message.isEmpty())
    {
        answerer.messageBox(QMessageBox::Ok);
    }
    dialog->accept();
    QCOMPARE(answerer.lastText(), message);
    // QDialog::Rejected is 0, which is also the result of a dialog that was not finished yet.
    // After accept() it therefore means that the dialog stayed open.
    QCOMPARE(dialog->result(), message.isEmpty() ? int(QDialog::Accepted) : int(QDialog::Rejected));
}

}   // namespace

// QtTest calls the private slots by itself, and a slot ending in _data supplies the rows for the
// slot of the same name. The tests share no state: each builds its own dialogs and drives them
// without showing them.
class TestFormFieldPropertiesDialog : public QObject
{
    Q_OBJECT

private slots:
    void widgetsPerType();
    void nameChecks_data();
    void nameChecks();
    void choiceChecks_data();
    void choiceChecks();
    void itemsAndValues();
    void combAndPassword();
    void clampedValuesAndBorder();
    void multilineOffJoinsLines();
};

void TestFormFieldPropertiesDialog::widgetsPerType()
{
    FormFieldPropertiesDialog signature(Fields::getDefaultSettings(Fields::Signature), {}, nullptr);
    QCOMPARE(signature.findChild<QTabWidget*>(QStringLiteral("fieldPropertiesTabs"))->count(), 2);
    QVERIFY(!signature.findChild<QComboBox*>(QStringLiteral("fontComboBox")));
    // A signature field has no required flag: one set in the incoming record is gone from the
    // record given back.
    Fields::Settings required = Fields::getDefaultSettings(Fields::Signature);
    required.required = true;
    QVERIFY(!FormFieldPropertiesDialog(required, {}, nullptr).getSettings().required);

    FormFieldPropertiesDialog checkBox(Fields::getDefaultSettings(Fields::CheckBox), {}, nullptr);
    QCOMPARE(checkBox.findChild<QTabWidget*>(QStringLiteral("fieldPropertiesTabs"))->count(), 3);
    QVERIFY(!checkBox.findChild<QComboBox*>(QStringLiteral("fontComboBox")));
    QVERIFY(byText<QCheckBox>(&checkBox, QStringLiteral("Checked by default")));

    Fields::Settings text = Fields::getDefaultSettings(Fields::TextField);
    text.fontName = "Courier";
    FormFieldPropertiesDialog textDialog(text, {}, nullptr);
    QCOMPARE(textDialog.windowTitle(), QStringLiteral("Text Field Properties"));
    // The font is compared through the item's data, which holds the PDF font name, and not through
    // the label a user sees.
    QCOMPARE(textDialog.findChild<QComboBox*>(QStringLiteral("fontComboBox"))->currentData().toByteArray(), QByteArray("Courier"));
    QCOMPARE(textDialog.findChild<QDoubleSpinBox*>(QStringLiteral("fontSizeSpinBox"))->text(), QStringLiteral("Auto"));
}

void TestFormFieldPropertiesDialog::nameChecks_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    // The name is two blanks, not an empty string, so the check has to disregard blanks around the
    // name.
    QTest::newRow("empty") << int(Fields::TextField) << "  " << "The field must have a name.";
    QTest::newRow("dot") << int(Fields::TextField) << "a.b" << "The name of a field cannot contain a dot.";
    // The comparison with the taken name "City" ignores case, and the warning quotes the name as
    // typed, "city".
    QTest::newRow("another field in other case") << int(Fields::TextField) << "city" << "Another field is already named 'city'. Choose another name.";
    QTest::newRow("own name in other case") << int(Fields::TextField) << "NAME" << "";
    QTest::newRow("radio buttons share a name") << int(Fields::RadioButton) << "City" << "";
}

void TestFormFieldPropertiesDialog::nameChecks()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QString, message);
    Fields::Settings settings = Fields::getDefaultSettings(Fields::Type(type));
    settings.name = QStringLiteral("Name");
    // The list of taken names includes the field's own name, as it would for a field already in a
    // document. The dialog must leave that one out, or "NAME" for the field "Name" would be
    // refused.
    FormFieldPropertiesDialog dialog(settings, { QStringLiteral("Name"), QStringLiteral("City") }, nullptr);
    // focusWidget() works on a dialog that is not shown: it gives the child that last asked for
    // the focus. Without one, the first line edit is taken.
    QLineEdit* nameEdit = qobject_cast<QLineEdit*>(dialog.focusWidget() ? dialog.focusWidget() : dialog.findChild<QLineEdit*>());
    QVERIFY(nameEdit);
    nameEdit->setText(name);
    acceptAndExpect(&dialog, message);
}

void TestFormFieldPropertiesDialog::choiceChecks_data()
{
    QTest::addColumn<QString>("items");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("allowTyping");
    QTest::addColumn<QString>("message");
    // Three lines, empty, blank and empty again: none of them counts as an item.
    QTest::newRow("no items") << "\n \n" << "" << false << "Write the items of the list, one on a line.";
    QTest::newRow("default not an item") << "One\nTwo" << "Three" << false << "The default item must be one of the items.";
    // The same default as in the row above, but with typing allowed it need not be in the list.
    QTest::newRow("default typed in") << "One\nTwo" << "Three" << true << "";
    QTest::newRow("default is an item") << "One\nTwo" << "Two" << false << "";
}

void TestFormFieldPropertiesDialog::choiceChecks()
{
    QFETCH(QString, items);
    QFETCH(QString, value);
    QFETCH(bool, allowTyping);
    QFETCH(QString, message);
    FormFieldPropertiesDialog dialog(Fields::getDefaultSettings(Fields::DropDown), {}, nullptr);
    dialog.findChild<QPlainTextEdit*>()->setPlainText(items);
    lineEditAfter(&dialog, QStringLiteral("One of the items (empty - nothing chosen)"))->setText(value);
    byText<QCheckBox>(&dialog, QStringLiteral("Allow typing"))->setChecked(allowTyping);
    acceptAndExpect(&dialog, message);
}

void TestFormFieldPropertiesDialog::itemsAndValues()
{
    Fields::Settings settings = Fields::getDefaultSettings(Fields::ListBox);
    settings.items = { "Red", "Green" };
    settings.itemExportValues = { "R", "G" };
    FormFieldPropertiesDialog dialog(settings, {}, nullptr);
    // Lines are trimmed and empty ones dropped, which leaves Green and Blue. Export values follow
    // the item text and not its position: Green moves from second to first place and keeps "G",
    // while the new Blue exports its own text.
    dialog.findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("  Green \n\n Blue\n"));
    const Fields::Settings result = dialog.getSettings();
    QCOMPARE(result.items, (QStringList{ "Green", "Blue" }));
    QCOMPARE(result.itemExportValues, (QStringList{ "G", "Blue" }));

    Fields::Settings box = Fields::getDefaultSettings(Fields::CheckBox);
    box.exportValue = QStringLiteral("Old");
    FormFieldPropertiesDialog boxDialog(box, {}, nullptr);
    QLineEdit* onValue = nullptr;
    for (QLineEdit* edit : boxDialog.findChildren<QLineEdit*>())
    {
        if (edit->text() == QStringLiteral("Old"))
            onValue = edit;
    }
    QVERIFY(onValue);
    onValue->setText(QStringLiteral(" yes please! "));
    // Trimmed first, then the blank and the exclamation mark each become an underscore. Without
    // the trimming the result would start with an underscore and end with two.
    QCOMPARE(boxDialog.getSettings().exportValue, QStringLiteral("yes_please_"));
    onValue->setText(QString());
    // An emptied export value falls back to the one the dialog was opened with, so the box does
    // not lose its "on" value.
    QCOMPARE(boxDialog.getSettings().exportValue, QStringLiteral("Old"));
}

void TestFormFieldPropertiesDialog::combAndPassword()
{
    FormFieldPropertiesDialog dialog(Fields::getDefaultSettings(Fields::TextField), {}, nullptr);
    QCheckBox* comb = byText<QCheckBox>(&dialog, QStringLiteral("Comb"));
    QCheckBox* password = byText<QCheckBox>(&dialog, QStringLiteral("Password"));
    QCheckBox* multiline = dialog.findChild<QCheckBox*>(QStringLiteral("multilineCheckBox"));
    QSpinBox* limit = dialog.findChild<QSpinBox*>();
    QVERIFY(comb && password && multiline && limit);
    // Comb needs a length limit, a single line and no password. The steps below switch these
    // conditions one at a time, so their order matters.
    QVERIFY(!comb->isEnabled());
    limit->setValue(5);
    QVERIFY(comb->isEnabled());
    comb->setChecked(true);
    QVERIFY(!password->isEnabled());
    QVERIFY(dialog.getSettings().comb);
    // Multiline rules comb out, so the record must say no comb although it was ticked before. With
    // comb out of force, the password box is free again.
    multiline->setChecked(true);
    QVERIFY(!comb->isEnabled());
    QVERIFY(password->isEnabled());
    QVERIFY(!dialog.getSettings().comb);
    // The limit of 5 is still set and multiline is off again, so the password is the one thing
    // left that can disable comb.
    multiline->setChecked(false);
    comb->setChecked(false);
    password->setChecked(true);
    QVERIFY(!comb->isEnabled());
}

void TestFormFieldPropertiesDialog::clampedValuesAndBorder()
{
    Fields::Settings settings = Fields::getDefaultSettings(Fields::TextField);
    // Each value lies outside its range and comes back at the nearest end: width 0 as 0.5, size
    // 100 as 72, length 20000 as 10000, alignment 7 as 2.
    settings.borderWidth = 0;
    settings.fontSize = 100;
    settings.maxLength = 20000;
    settings.alignment = 7;
    FormFieldPropertiesDialog dialog(settings, {}, nullptr);
    Fields::Settings result = dialog.getSettings();
    QCOMPARE(result.borderWidth, 0.5);
    QCOMPARE(result.fontSize, 72.0);
    QCOMPARE(result.maxLength, 10000);
    QCOMPARE(result.alignment, 2);
    dialog.findChild<QCheckBox*>(QStringLiteral("borderCheckBox"))->setChecked(false);
    result = dialog.getSettings();
    // "No border" is recorded as an invalid colour; the width stays, so it is not lost when the
    // border is switched on again.
    QVERIFY(!result.borderColor.isValid());
    QCOMPARE(result.borderWidth, 0.5);
}

void TestFormFieldPropertiesDialog::multilineOffJoinsLines()
{
    Fields::Settings settings = Fields::getDefaultSettings(Fields::TextBox);
    settings.value = QStringLiteral("one\ntwo");
    FormFieldPropertiesDialog dialog(settings, {}, nullptr);
    dialog.findChild<QCheckBox*>(QStringLiteral("multilineCheckBox"))->setChecked(false);
    const Fields::Settings result = dialog.getSettings();
    // The field type depends on the check box: a text box without multiline is a text field. That
    // holds one line, so the line break in the value turns into a blank.
    QCOMPARE(int(result.type), int(Fields::TextField));
    QCOMPARE(result.value, QStringLiteral("one two"));
}

QTEST_MAIN(TestFormFieldPropertiesDialog)
#include "test_formfieldpropertiesdialog.moc"
