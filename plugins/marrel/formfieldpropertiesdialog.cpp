// SPDX-License-Identifier: AGPL-3.0-or-later
// The properties dialog of one form field: its widgets per field type, the colour buttons, the record it gives back and the checks on OK.
#include "formfieldpropertiesdialog.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace pdfplugin
{

using Fields = pdf::PDFTarnFormFields;

// Edits a copy of one field's settings and gives back a new record. The constructor creates just
// the widgets that suit the field type, and the rest of the class relies on the pointers of the
// others being null. getSettings() reads such a widget only if it exists, so a setting the type
// does not offer passes through from m_settings. The chosen colours live in three members, which
// the colour buttons change directly. On OK, accept() builds the same record and closes the dialog
// only if it passes the checks.
FormFieldPropertiesDialog::FormFieldPropertiesDialog(const Fields::Settings& settings, const QStringList& fieldNames, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_fieldNames(fieldNames)
{
    const int t = settings.type;
    const bool textLike = t == Fields::TextField || t == Fields::TextBox || t == Fields::Date;
    const bool choice = t == Fields::DropDown || t == Fields::ListBox;
    const bool button = t == Fields::CheckBox || t == Fields::RadioButton;
    // The narrower group: a date shares the font, limit and scrolling with the text fields but
    // gets no multi-line, comb or password box.
    const bool text = t == Fields::TextField || t == Fields::TextBox;

    setWindowTitle(tr("%1 Properties").arg(Fields::getTypeName(settings.type)));
    QVBoxLayout* layout = new QVBoxLayout(this);
    QTabWidget* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("fieldPropertiesTabs"));
    layout->addWidget(tabs);

    // General
    QWidget* general = new QWidget(tabs);
    QFormLayout* generalLayout = new QFormLayout(general);
    m_nameEdit = new QLineEdit(settings.name, general);
    m_nameEdit->setToolTip(t == Fields::RadioButton ? tr("Radio buttons with the same group name work together - only one of them can be chosen")
                                                    : tr("The name of the field, under which its value is saved and exported"));
    generalLayout->addRow(t == Fields::RadioButton ? tr("Group name:") : tr("Name:"), m_nameEdit);
    m_toolTipEdit = new QLineEdit(settings.toolTip, general);
    m_toolTipEdit->setPlaceholderText(tr("Shown when the mouse is over the field"));
    generalLayout->addRow(tr("Tool tip:"), m_toolTipEdit);
    m_requiredBox = new QCheckBox(tr("Required - must be filled in"), general);
    m_requiredBox->setChecked(settings.required);
    if (t == Fields::Signature)
    {
        // The box is created for a signature too, so getSettings() can read it without a null
        // check. It is in no layout here and would otherwise show in the corner of the page.
        m_requiredBox->hide();
    }
    else
    {
        generalLayout->addRow(QString(), m_requiredBox);
    }
    m_readOnlyBox = new QCheckBox(tr("Read only - cannot be changed"), general);
    m_readOnlyBox->setChecked(settings.readOnly);
    generalLayout->addRow(QString(), m_readOnlyBox);
    tabs->addTab(general, tr("General"));

    // Appearance
    m_borderColor = settings.borderColor.isValid() ? settings.borderColor : QColor(Qt::black);
    // An invalid colour means none. The button still needs a colour to show, so a default is taken
    // here, and the Show and Fill boxes record whether there was one. Ticking such a box later
    // starts from that default.
    m_backgroundColor = settings.backgroundColor.isValid() ? settings.backgroundColor : QColor(Qt::white);
    m_textColor = settings.textColor.isValid() ? settings.textColor : QColor(Qt::black);
    QWidget* appearance = new QWidget(tabs);
    QFormLayout* appearanceLayout = new QFormLayout(appearance);
    QHBoxLayout* borderRow = new QHBoxLayout();
    m_borderShowBox = new QCheckBox(tr("Show"), appearance);
    m_borderShowBox->setObjectName(QStringLiteral("borderCheckBox"));
    m_borderShowBox->setChecked(settings.borderColor.isValid());
    m_borderShowBox->setToolTip(tr("A line around the field, also on the printed form. Off - only the screen shows where the field is."));
    QPushButton* borderColorButton = createColorButton(&m_borderColor);
    m_borderWidthBox = new QDoubleSpinBox(appearance);
    m_borderWidthBox->setRange(0.5, 5.0);
    m_borderWidthBox->setSingleStep(0.5);
    m_borderWidthBox->setSuffix(tr(" pt"));
    // A stored width outside the range is pulled into it and goes back that way: 0 becomes 0.5 and
    // 8 becomes 5.
    m_borderWidthBox->setValue(std::clamp(settings.borderWidth, 0.5, 5.0));
    m_borderStyleBox = new QComboBox(appearance);
    // The position in the list is the stored style, 0 solid, 1 dashed, 2 underline, so the order
    // must not change.
    m_borderStyleBox->addItems({ tr("Solid"), tr("Dashed"), tr("Underline") });
    m_borderStyleBox->setToolTip(tr("Underline - only a line to write on, along the bottom of the field"));
    m_borderStyleBox->setCurrentIndex(std::clamp(settings.borderStyle, 0, 2));
    borderRow->addWidget(m_borderShowBox);
    borderRow->addWidget(borderColorButton);
    borderRow->addWidget(m_borderWidthBox);
    borderRow->addWidget(m_borderStyleBox);
    borderRow->addStretch();
    auto updateBorderWidgets = [this, borderColorButton](bool show) {
        borderColorButton->setEnabled(show);
        m_borderWidthBox->setEnabled(show);
        m_borderStyleBox->setEnabled(show);
    };
    // toggled() comes only on a change, so the state at opening has to be applied by hand.
    updateBorderWidgets(m_borderShowBox->isChecked());
    connect(m_borderShowBox, &QCheckBox::toggled, this, updateBorderWidgets);
    appearanceLayout->addRow(t == Fields::Signature ? tr("Box:") : tr("Border:"), borderRow);

    QHBoxLayout* backgroundRow = new QHBoxLayout();
    m_backgroundFillBox = new QCheckBox(tr("Fill"), appearance);
    m_backgroundFillBox->setChecked(settings.backgroundColor.isValid());
    backgroundRow->addWidget(m_backgroundFillBox);
    backgroundRow->addWidget(createColorButton(&m_backgroundColor));
    backgroundRow->addStretch();
    appearanceLayout->addRow(tr("Background:"), backgroundRow);

    if (textLike || choice)
    {
        m_fontBox = new QComboBox(appearance);
        m_fontBox->setObjectName(QStringLiteral("fontComboBox"));
        m_fontBox->setToolTip(tr("The standard fonts - every PDF reader has them, so the form looks the same everywhere"));
        // The key travels as item data beside the display name, and getSettings() reads it back
        // from there. If no key matches, the box stays on the first font, which is then the one
        // returned.
        for (const Fields::Font& font : Fields::getFonts())
        {
            m_fontBox->addItem(font.displayName, font.key);
            if (font.key == settings.fontName)
            {
                m_fontBox->setCurrentIndex(m_fontBox->count() - 1);
            }
        }
        appearanceLayout->addRow(tr("Font:"), m_fontBox);
        m_fontSizeBox = new QDoubleSpinBox(appearance);
        m_fontSizeBox->setObjectName(QStringLiteral("fontSizeSpinBox"));
        // Zero, the minimum, is the stored value for automatic size, and the special text is shown
        // in its place. Range and decimals come before setValue(), which bounds and rounds by
        // them: 80 would become 72.
        m_fontSizeBox->setRange(0.0, 72.0);
        m_fontSizeBox->setDecimals(1);
        m_fontSizeBox->setSpecialValueText(tr("Auto"));
        m_fontSizeBox->setSuffix(tr(" pt"));
        m_fontSizeBox->setToolTip(tr("Auto - the text fits the field"));
        m_fontSizeBox->setValue(settings.fontSize);
        appearanceLayout->addRow(tr("Font size:"), m_fontSizeBox);
    }
    if (t != Fields::Signature)
    {
        // One colour member serves both purposes; only the label differs for check boxes and radio
        // buttons.
        appearanceLayout->addRow(button ? tr("Check color:") : tr("Text color:"), createColorButton(&m_textColor));
    }
    tabs->addTab(appearance, tr("Appearance"));

    // Options
    if (t == Fields::Signature)
    {
        QLabel* label = new QLabel(tr("A signature field is a signature line: it can be signed by hand on a printed form, or signed digitally in a PDF "
                                      "reader, which supports signing (like Adobe Acrobat)."),
                                   this);
        label->setWordWrap(true);
        // This goes under the tabs, in the dialog's own layout, as a signature gets no Options
        // tab.
        layout->addWidget(label);
    }
    else
    {
        QWidget* options = new QWidget(tabs);
        QFormLayout* optionsLayout = new QFormLayout(options);
        if (textLike || choice)
        {
            m_alignmentBox = new QComboBox(options);
            m_alignmentBox->addItems({ tr("Left"), tr("Center"), tr("Right") });
            // Here too the position is the stored value: 0 left, 1 center, 2 right.
            m_alignmentBox->setCurrentIndex(std::clamp(settings.alignment, 0, 2));
            optionsLayout->addRow(tr("Alignment:"), m_alignmentBox);
        }
        if (t == Fields::Date)
        {
            m_dateFormatBox = new QComboBox(options);
            // Must come before setCurrentText(): only an editable box accepts a format that is not
            // in its list.
            m_dateFormatBox->setEditable(true);
            m_dateFormatBox->addItems({ QStringLiteral("mm/dd/yyyy"), QStringLiteral("m/d/yyyy"), QStringLiteral("mm/dd/yy"), QStringLiteral("dd/mm/yyyy"),
                                        QStringLiteral("yyyy-mm-dd"), QStringLiteral("dd.mm.yyyy"), QStringLiteral("mmm d, yyyy"),
                                        QStringLiteral("mmmm d, yyyy") });
            m_dateFormatBox->setCurrentText(settings.dateFormat);
            m_dateFormatBox->setToolTip(tr("How the date is written. Readers, which support it (like Adobe Acrobat), check the typed date and format it."));
            optionsLayout->addRow(tr("Date format:"), m_dateFormatBox);
        }
        if (text)
        {
            m_defaultTextEdit = new QPlainTextEdit(settings.value, options);
            m_defaultTextEdit->setMaximumHeight(70);
            m_defaultTextEdit->setPlaceholderText(tr("Empty"));
            optionsLayout->addRow(tr("Default text:"), m_defaultTextEdit);
            m_multilineBox = new QCheckBox(tr("Multi-line - the words wrap to the next line (a paragraph box)"), options);
            m_multilineBox->setObjectName(QStringLiteral("multilineCheckBox"));
            // Single-line and multi-line text are two field types sharing these widgets. The tick
            // is taken from the type, and getSettings() turns it back into one.
            m_multilineBox->setChecked(t == Fields::TextBox);
            optionsLayout->addRow(QString(), m_multilineBox);
        }
        if (t == Fields::Date)
        {
            m_defaultLineEdit = new QLineEdit(settings.value, options);
            m_defaultLineEdit->setPlaceholderText(tr("Empty"));
            optionsLayout->addRow(tr("Default text:"), m_defaultLineEdit);
        }
        if (choice)
        {
            // The same member as for a date; a field has one type, so only one of the two edits is
            // ever created.
            m_defaultLineEdit = new QLineEdit(settings.value, options);
            m_defaultLineEdit->setPlaceholderText(tr("One of the items (empty - nothing chosen)"));
            optionsLayout->addRow(tr("Default item:"), m_defaultLineEdit);
        }
        if (textLike)
        {
            m_scrollBox = new QCheckBox(tr("Scroll long text - allow more text than the field shows"), options);
            // The setting is stored as a prohibition and shown as a permission, so it is inverted
            // here and again in getSettings(). Spell checking works the same way.
            m_scrollBox->setChecked(!settings.doNotScroll);
            optionsLayout->addRow(QString(), m_scrollBox);
            m_limitBox = new QSpinBox(options);
            // Zero means no limit and is shown as that text; it also makes the comb unavailable.
            m_limitBox->setRange(0, 10000);
            m_limitBox->setSpecialValueText(tr("No limit"));
            m_limitBox->setSuffix(tr(" characters"));
            m_limitBox->setValue(settings.maxLength);
            optionsLayout->addRow(tr("Limit to:"), m_limitBox);
        }
        if (text)
        {
            m_combBox = new QCheckBox(tr("Comb - one character in each box (as many boxes as the limit)"), options);
            m_combBox->setChecked(settings.comb);
            m_combBox->setToolTip(tr("For things like a ZIP code or an account number written in boxes. Needs the limit, one line, no password."));
            optionsLayout->addRow(QString(), m_combBox);
            m_passwordBox = new QCheckBox(tr("Password - the typed text is hidden"), options);
            m_passwordBox->setChecked(settings.password);
            optionsLayout->addRow(QString(), m_passwordBox);
        }
        // A list box is left out, as nothing is typed into it.
        if (textLike || t == Fields::DropDown)
        {
            m_spellCheckBox = new QCheckBox(tr("Check spelling"), options);
            m_spellCheckBox->setChecked(!settings.doNotSpellCheck);
            optionsLayout->addRow(QString(), m_spellCheckBox);
        }
        if (choice)
        {
            m_itemsEdit = new QPlainTextEdit(settings.items.join(QLatin1Char('\n')), options);
            m_itemsEdit->setMaximumHeight(110);
            m_itemsEdit->setPlaceholderText(tr("One item on a line"));
            optionsLayout->addRow(tr("Items:"), m_itemsEdit);
        }
        if (t == Fields::DropDown)
        {
            m_allowTypingBox = new QCheckBox(tr("Allow typing a text, which is not in the items"), options);
            m_allowTypingBox->setChecked(settings.editable);
            optionsLayout->addRow(QString(), m_allowTypingBox);
        }
        if (button)
        {
            m_onValueEdit = new QLineEdit(settings.exportValue, options);
            m_onValueEdit->setToolTip(t == Fields::RadioButton ? tr("The value saved, when this button of the group is chosen")
                                                               : tr("The value saved, when the box is checked"));
            optionsLayout->addRow(tr("Value when checked:"), m_onValueEdit);
            m_checkedByDefaultBox = new QCheckBox(tr("Checked by default"), options);
            m_checkedByDefaultBox->setChecked(settings.checkedByDefault);
            optionsLayout->addRow(QString(), m_checkedByDefaultBox);
        }
        tabs->addTab(options, tr("Options"));
    }

    // The comb box exists only for the two text types, and these also have the multi-line,
    // password and limit boxes, so one test covers all four. The first call sets the state at
    // opening, before any signal.
    if (m_combBox)
    {
        updateCombAndPassword();
        connect(m_multilineBox, &QCheckBox::toggled, this, &FormFieldPropertiesDialog::updateCombAndPassword);
        connect(m_passwordBox, &QCheckBox::toggled, this, &FormFieldPropertiesDialog::updateCombAndPassword);
        connect(m_combBox, &QCheckBox::toggled, this, &FormFieldPropertiesDialog::updateCombAndPassword);
        connect(m_limitBox, &QSpinBox::valueChanged, this, &FormFieldPropertiesDialog::updateCombAndPassword);
    }

    QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &FormFieldPropertiesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FormFieldPropertiesDialog::reject);
    layout->addWidget(buttons);

    m_nameEdit->setFocus();
    // With the name selected, typing replaces it at once.
    m_nameEdit->selectAll();
}

// Keeps comb and password from being in force together. It runs after each change of the four
// widgets; setEnabled() does not raise toggled(), so it does not call itself again.
void FormFieldPropertiesDialog::updateCombAndPassword()
{
    // Greying out leaves the tick in place. With the limit at 9 and comb ticked, setting the limit
    // to 0 greys the comb, and 9 brings it back as it was.
    m_combBox->setEnabled(!m_multilineBox->isChecked() && !m_passwordBox->isChecked() && m_limitBox->value() > 0);
    // Uses the state just set above, so the order of the two lines matters. A ticked but greyed
    // comb does not lock the password box; otherwise two ticked boxes could block each other.
    m_passwordBox->setEnabled(!(m_combBox->isEnabled() && m_combBox->isChecked()));
}

// The button keeps the pointer and writes the chosen colour through it, so the colour must live as
// long as the button can be clicked. Members of the dialog meet this; a local variable would not.
QPushButton* FormFieldPropertiesDialog::createColorButton(QColor* color)
{
    QPushButton* button = new QPushButton(this);
    button->setFixedWidth(44);
    button->setToolTip(tr("Choose the color"));
    updateColorButton(button, *color);
    connect(button, &QPushButton::clicked, this, [this, button, color]() {
        const QColor chosen = QColorDialog::getColor(*color, this, tr("Choose the Color"));
        // A cancelled colour dialog returns an invalid colour; the old one then stays.
        if (chosen.isValid())
        {
            *color = chosen;
            updateColorButton(button, chosen);
        }
    });
    return button;
}

void FormFieldPropertiesDialog::updateColorButton(QPushButton* button, const QColor& color)
{
    // The colour is written as #rrggbb, which style sheets understand; red gives #ff0000. An alpha
    // value is dropped from the display, not from the stored colour.
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid #808080; border-radius: 3px; min-height: 18px; }")
                              .arg(color.name(QColor::HexRgb)));
}

Fields::Settings FormFieldPropertiesDialog::getSettings() const
{
    // Starting from the original record keeps everything that has no widget for this type.
    Fields::Settings s = m_settings;
    s.name = m_nameEdit->text().trimmed();
    s.toolTip = m_toolTipEdit->text().trimmed();
    // The hidden box of a signature still holds the stored value, so the type is tested as well.
    s.required = m_requiredBox->isChecked() && m_settings.type != Fields::Signature;
    s.readOnly = m_readOnlyBox->isChecked();
    if (m_fontSizeBox)
    {
        s.fontSize = m_fontSizeBox->value();
    }
    if (m_alignmentBox)
    {
        s.alignment = m_alignmentBox->currentIndex();
    }
    if (m_limitBox)
    {
        s.maxLength = m_limitBox->value();
    }
    if (m_dateFormatBox)
    {
        s.dateFormat = m_dateFormatBox->currentText().trimmed();
    }
    if (m_multilineBox)
    {
        // The type can change here: a text field with the box ticked comes back as a text box.
        // This has to precede the default text, which is treated according to the new type.
        s.type = m_multilineBox->isChecked() ? Fields::TextBox : Fields::TextField;
    }
    if (m_defaultTextEdit)
    {
        s.value = m_defaultTextEdit->toPlainText();
        if (s.type != Fields::TextBox)
        {
            // A single-line field cannot show a break, so the lines are joined: "North" above
            // "South" becomes "North South".
            s.value.replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
    }
    if (m_defaultLineEdit)
    {
        s.value = m_defaultLineEdit->text();
    }
    if (m_itemsEdit)
    {
        QStringList items;
        for (const QString& line : m_itemsEdit->toPlainText().split(QLatin1Char('\n')))
        {
            // Items are trimmed and blank lines dropped, so "A", an empty line and " B " give A
            // and B. Duplicates stay.
            if (!line.trimmed().isEmpty())
            {
                items << line.trimmed();
            }
        }
        s.items = items;
        QStringList exportValues;
        // Export values are matched by the item's text, not its position, so they survive
        // reordering. With Red and Green stored as r and g, the new list Green, Blue gives g,
        // Blue: an item not found exports its own text. If the field had no export values, the
        // list stays empty.
        if (!m_settings.itemExportValues.isEmpty())
        {
            for (const QString& item : items)
            {
                const qsizetype index = m_settings.items.indexOf(item);
                // The second test covers a stored list of export values that is shorter than the
                // list of items.
                exportValues << (index >= 0 && index < m_settings.itemExportValues.size() ? m_settings.itemExportValues[index] : item);
            }
        }
        s.itemExportValues = exportValues;
    }
    if (m_allowTypingBox)
    {
        s.editable = m_allowTypingBox->isChecked();
    }
    if (m_onValueEdit)
    {
        static const QRegularExpression notAllowed(QStringLiteral("[^A-Za-z0-9_.-]"));
        QString value = m_onValueEdit->text().trimmed();
        // Each character other than a letter, digit, underscore, dot or hyphen becomes one
        // underscore: "Yes, please" gives "Yes__please".
        value.replace(notAllowed, QStringLiteral("_"));
        // An emptied edit keeps the former value instead of storing none.
        s.exportValue = value.isEmpty() ? m_settings.exportValue : value;
        s.checkedByDefault = m_checkedByDefaultBox->isChecked();
    }
    if (m_fontBox)
    {
        // The data holds the font's key; the visible text is only its display name.
        s.fontName = m_fontBox->currentData().toByteArray();
    }
    // Written for every type. A signature has no button for it, so it gets the value set in the
    // constructor.
    s.textColor = m_textColor;
    s.borderStyle = m_borderStyleBox->currentIndex();
    if (m_scrollBox)
    {
        s.doNotScroll = !m_scrollBox->isChecked();
    }
    if (m_passwordBox)
    {
        // No test for a greyed box is needed: it is locked only while the comb is enabled, and
        // that requires the password to be unticked.
        s.password = m_passwordBox->isChecked();
    }
    if (m_combBox)
    {
        // A greyed comb may still be ticked, for example after the limit was set to 0, and must
        // then count as off.
        s.comb = m_combBox->isChecked() && m_combBox->isEnabled();
    }
    if (m_spellCheckBox)
    {
        s.doNotSpellCheck = !m_spellCheckBox->isChecked();
    }
    // An invalid colour is how "no border" is stored, matching what the constructor reads. Width
    // and style are kept even then.
    s.borderColor = m_borderShowBox->isChecked() ? m_borderColor : QColor();
    s.borderWidth = m_borderWidthBox->value();
    s.backgroundColor = m_backgroundFillBox->isChecked() ? m_backgroundColor : QColor();
    return s;
}

void FormFieldPropertiesDialog::accept()
{
    // The checks run on the finished record, so they see the trimmed name, the cleaned items and
    // the new type.
    const Fields::Settings s = getSettings();
    // Each check that fails reports, moves the focus and returns before the base class is called,
    // so the dialog stays open with all entries. Only the first problem is reported.
    auto refuse = [this](const QString& title, const QString& text, QWidget* focus) {
        QMessageBox::warning(this, title, text);
        focus->setFocus(Qt::OtherFocusReason);
    };
    const bool choice = s.type == Fields::DropDown || s.type == Fields::ListBox;
    if (s.name.isEmpty())
    {
        refuse(tr("Field Name"), tr("The field must have a name."), m_nameEdit);
        return;
    }
    // In PDF a dot separates the levels of a full field name, so it cannot be part of a single
    // name.
    if (s.name.contains(QLatin1Char('.')))
    {
        refuse(tr("Field Name"), tr("The name of a field cannot contain a dot."), m_nameEdit);
        return;
    }
    // Radio buttons may share a name, as that makes them a group. The field's own name is let
    // through because the list may contain it: City can become city, but not town if another field
    // is called Town.
    if (s.type != Fields::RadioButton && s.name.compare(m_settings.name, Qt::CaseInsensitive) != 0 && m_fieldNames.contains(s.name, Qt::CaseInsensitive))
    {
        refuse(tr("Field Name"), tr("Another field is already named '%1'. Choose another name.").arg(s.name), m_nameEdit);
        return;
    }
    if (choice && s.items.isEmpty())
    {
        refuse(tr("Items"), tr("Write the items of the list, one on a line."), m_itemsEdit);
        return;
    }
    // An empty default means nothing is chosen, and a drop-down that allows typing takes any text.
    // Otherwise the match is exact, so "red" is refused when the item is "Red".
    if (choice && !s.value.isEmpty() && !s.items.contains(s.value) && !s.editable)
    {
        refuse(tr("Default Item"), tr("The default item must be one of the items."), m_defaultLineEdit);
        return;
    }
    // Only this call closes the dialog with the accepted result.
    QDialog::accept();
}

}   // namespace pdfplugin
