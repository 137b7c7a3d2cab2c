// SPDX-License-Identifier: AGPL-3.0-or-later
// The Bates numbering dialog and the sample of its first number.
#include "batesdialog.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

namespace pdfplugin
{

// Builds the form for numbering pages in sequence and turns its fields into the settings that
// PageMarks works with. The constructor creates the fields, wires them up, restores stored values
// and only then asks for the first preview. After that the widgets are the only state:
// getSettings() reads them afresh for the sample label and for write(), so both see the same
// values. Text changes in the four fields that form the number also run updateSample().
BatesDialog::BatesDialog(const pdf::PDFDocument* document, QWidget* parent) : PageMarksDialogBase(document, tr("Bates Numbering"), parent)
{
    QGroupBox* numberGroup = new QGroupBox(tr("Number"), this);
    QFormLayout* numberLayout = new QFormLayout(numberGroup);
    m_prefixEdit = new QLineEdit(numberGroup);
    m_prefixEdit->setObjectName("batesPrefixEdit");
    m_prefixEdit->setPlaceholderText(tr("For example ABC-"));
    numberLayout->addRow(tr("Prefix:"), m_prefixEdit);
    m_startEdit = new QLineEdit(QStringLiteral("1"), numberGroup);
    m_startEdit->setObjectName("batesStartEdit");
    // Fifteen digits at most keep the number far below the limit of qint64, which has 19 digits,
    // so toLongLong() in getSettings() cannot overflow on typed input. The field can still be
    // emptied while editing; the conversion then gives 0.
    m_startEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{1,15}")), m_startEdit));
    numberLayout->addRow(tr("Start number:"), m_startEdit);
    m_digitsSpin = new QSpinBox(numberGroup);
    m_digitsSpin->setObjectName("batesDigitsSpin");
    // The upper limit equals the longest start number that the validator accepts.
    m_digitsSpin->setRange(1, 15);
    m_digitsSpin->setValue(6);
    m_digitsSpin->setToolTip(tr("The number is padded by zeros to this number of digits"));
    numberLayout->addRow(tr("Digits:"), m_digitsSpin);
    m_suffixEdit = new QLineEdit(numberGroup);
    m_suffixEdit->setObjectName("batesSuffixEdit");
    numberLayout->addRow(tr("Suffix:"), m_suffixEdit);
    m_sampleLabel = new QLabel(numberGroup);
    m_sampleLabel->setObjectName("batesSampleLabel");
    numberLayout->addRow(tr("First number:"), m_sampleLabel);
    getSettingsLayout()->addWidget(numberGroup);

    QGroupBox* appearanceGroup = new QGroupBox(tr("Appearance"), this);
    QFormLayout* appearanceLayout = new QFormLayout(appearanceGroup);
    m_positionCombo = new QComboBox(appearanceGroup);
    m_positionCombo->setObjectName("batesPositionCombo");
    // The item data, not the row, is what getSettings() reads. The values must stay equal to the
    // codes listed at BatesSettings::position, whatever the order or the translation of the items.
    m_positionCombo->addItem(tr("Top left"), 0);
    m_positionCombo->addItem(tr("Top center"), 1);
    m_positionCombo->addItem(tr("Top right"), 2);
    m_positionCombo->addItem(tr("Bottom left"), 3);
    m_positionCombo->addItem(tr("Bottom center"), 4);
    m_positionCombo->addItem(tr("Bottom right"), 5);
    // Looked up by its data, so bottom right stays selected at the start even if items are added
    // or moved.
    m_positionCombo->setCurrentIndex(m_positionCombo->findData(5));
    appearanceLayout->addRow(tr("Position:"), m_positionCombo);
    m_fontCombo = createFontCombo(PageMarks::Font::HelveticaBold);
    appearanceLayout->addRow(tr("Font:"), m_fontCombo);
    // Created without a parent; addRow() below hands it to the form layout, which also gives the
    // spin box and the colour button their place in one row.
    QHBoxLayout* sizeLayout = new QHBoxLayout();
    m_fontSizeSpin = new QDoubleSpinBox(appearanceGroup);
    m_fontSizeSpin->setRange(1, 200);
    m_fontSizeSpin->setDecimals(1);
    m_fontSizeSpin->setValue(10);
    m_fontSizeSpin->setSuffix(tr(" pt"));
    sizeLayout->addWidget(m_fontSizeSpin);
    m_colorButton = new PageMarksColorButton(Qt::black, appearanceGroup);
    sizeLayout->addWidget(m_colorButton);
    sizeLayout->addStretch();
    appearanceLayout->addRow(tr("Size:"), sizeLayout);
    // One distance serves all four sides; getSettings() copies it into each margin.
    m_marginSpin = createPointSpin(appearanceGroup, 36, 2000);
    m_marginSpin->setToolTip(tr("Distance from the edges of the page"));
    appearanceLayout->addRow(tr("Margin:"), m_marginSpin);
    getSettingsLayout()->addWidget(appearanceGroup);

    QGroupBox* pagesGroup = new QGroupBox(tr("Pages"), this);
    QVBoxLayout* pagesLayout = new QVBoxLayout(pagesGroup);
    m_pagesEdit = new QLineEdit(QStringLiteral("all"), pagesGroup);
    m_pagesEdit->setObjectName("batesPagesEdit");
    pagesLayout->addWidget(m_pagesEdit);
    pagesLayout->addWidget(createHintLabel(tr("Each numbered page gets the next number. To continue the numbers of another document, start with the "
                                              "number after its last one."),
                                           pagesGroup));
    getSettingsLayout()->addWidget(pagesGroup);
    getSettingsLayout()->addStretch();

    for (QWidget* widget : std::initializer_list<QWidget*>{ m_prefixEdit, m_suffixEdit, m_startEdit, m_digitsSpin, m_positionCombo, m_fontCombo,
                                                            m_fontSizeSpin, m_colorButton, m_marginSpin, m_pagesEdit })
    {
        watch(widget);
    }
    // These connections serve the sample only, so just the four inputs of formatBates() are
    // listed. Position, font, colour, margin and pages don't change the text of the number.
    connect(m_prefixEdit, &QLineEdit::textChanged, this, &BatesDialog::updateSample);
    connect(m_suffixEdit, &QLineEdit::textChanged, this, &BatesDialog::updateSample);
    connect(m_startEdit, &QLineEdit::textChanged, this, &BatesDialog::updateSample);
    connect(m_digitsSpin, &QSpinBox::valueChanged, this, &BatesDialog::updateSample);

    // Called before the restore, so the page field is already marked when stored values are
    // applied. A range belongs to one document and rarely fits the next.
    keepOutOfStore(m_pagesEdit);
    restoreStoredValues(QStringLiteral("Bates"));
    // Needed even after the restore: the initial "1" and 6 were set before the connections
    // existed, and a restored value equal to the current one emits no change signal. Without this
    // call the label could stay empty.
    updateSample();
    schedulePreview();
}

PageMarks::BatesSettings BatesDialog::getSettings() const
{
    PageMarks::BatesSettings settings;
    settings.prefix = m_prefixEdit->text();
    settings.suffix = m_suffixEdit->text();
    // Empty text gives 0, because toLongLong() returns 0 when it cannot convert and no success
    // flag is asked for here.
    settings.start = m_startEdit->text().toLongLong(nullptr, 10);
    settings.digits = m_digitsSpin->value();
    settings.position = m_positionCombo->currentData().toInt();
    settings.font = getFont(m_fontCombo);
    settings.fontSize = m_fontSizeSpin->value();
    settings.color = m_colorButton->color();
    settings.marginTop = m_marginSpin->value();
    settings.marginBottom = m_marginSpin->value();
    settings.marginLeft = m_marginSpin->value();
    settings.marginRight = m_marginSpin->value();
    // Passed on as typed; nothing in this dialog checks the range.
    settings.pageRange = m_pagesEdit->text();
    return settings;
}

// Reads the fields at the moment of the call. The optional page is handed through unchanged, and
// on false the message is the one that addBatesNumbers() put into the error string.
bool BatesDialog::write(pdf::PDFDocumentBuilder* builder, QString* error, std::optional<pdf::PDFInteger> page) const
{
    return PageMarks::addBatesNumbers(builder, getDocument(), getSettings(), error, page);
}

QString BatesDialog::getPageRange() const
{
    return m_pagesEdit->text();
}

// Goes through getSettings(), so the label is made from the same converted values that write()
// uses. Prefix "ABC-", start 1 and 6 digits show "ABC-000001"; with the start field emptied the
// number part becomes "000000".
void BatesDialog::updateSample()
{
    const PageMarks::BatesSettings settings = getSettings();
    m_sampleLabel->setText(PageMarks::formatBates(settings.prefix, settings.start, settings.digits, settings.suffix));
}

}   // namespace pdfplugin
