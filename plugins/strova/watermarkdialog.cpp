// SPDX-License-Identifier: AGPL-3.0-or-later
// The watermark dialog, the enabling of its text and image controls and its rotation choice.
#include "watermarkdialog.h"

#include <QtCore/QFile>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

namespace pdfplugin
{

// Builds the form for one watermark and turns its controls into PageMarks::WatermarkSettings. The
// controls hold the state: getSettings() reads them anew on each call, and write() passes the
// result on to PageMarks::addWatermark(). The constructor creates all controls first, then
// registers them with watch(), connects their signals and restores the stored values, because the
// slots read several controls at once and need them to exist. updateEnabled() derives from the
// source, fit and rotation choices which controls can be used. The bytes of the image file are
// kept between calls, so reading the settings again does not read the file again.
WatermarkDialog::WatermarkDialog(const pdf::PDFDocument* document, QWidget* parent) : PageMarksDialogBase(document, tr("Add Watermark"), parent)
{
    QGroupBox* sourceGroup = new QGroupBox(tr("Source"), this);
    // Column 0 holds the two source radio buttons, columns 1 to 3 the controls that belong to each
    // of them.
    QGridLayout* sourceLayout = new QGridLayout(sourceGroup);
    m_textRadio = new QRadioButton(tr("Text"), sourceGroup);
    m_textRadio->setObjectName("watermarkTextRadio");
    // Both source buttons share this parent, so Qt makes them exclusive: checking one unchecks the
    // other. The position buttons further down have another parent and do not interfere.
    m_textRadio->setChecked(true);
    sourceLayout->addWidget(m_textRadio, 0, 0);
    m_textEdit = new QLineEdit(sourceGroup);
    m_textEdit->setObjectName("watermarkTextEdit");
    m_textEdit->setPlaceholderText(tr("For example CONFIDENTIAL or DRAFT"));
    sourceLayout->addWidget(m_textEdit, 0, 1, 1, 3);

    QHBoxLayout* fontLayout = new QHBoxLayout();
    m_fontCombo = createFontCombo(PageMarks::Font::HelveticaBold);
    fontLayout->addWidget(m_fontCombo, 1);
    m_fontSizeSpin = new QDoubleSpinBox(sourceGroup);
    m_fontSizeSpin->setRange(1, 1000);
    m_fontSizeSpin->setDecimals(1);
    m_fontSizeSpin->setValue(72);
    m_fontSizeSpin->setSuffix(tr(" pt"));
    fontLayout->addWidget(m_fontSizeSpin);
    m_fitCheck = new QCheckBox(tr("Fit to page"), sourceGroup);
    m_fitCheck->setObjectName("watermarkFitCheck");
    // With the fit on from the start, the 72 pt set above are greyed out until the user clears
    // this box; see updateEnabled().
    m_fitCheck->setChecked(true);
    m_fitCheck->setToolTip(tr("Choose the font size so the text fills the page (a diagonal text runs corner to corner, with a margin)"));
    fontLayout->addWidget(m_fitCheck);
    m_colorButton = new PageMarksColorButton(QColor(128, 128, 128), sourceGroup);
    fontLayout->addWidget(m_colorButton);
    sourceLayout->addLayout(fontLayout, 1, 1, 1, 3);

    m_imageRadio = new QRadioButton(tr("Image"), sourceGroup);
    m_imageRadio->setObjectName("watermarkImageRadio");
    sourceLayout->addWidget(m_imageRadio, 2, 0);
    m_imageEdit = new QLineEdit(sourceGroup);
    m_imageEdit->setObjectName("watermarkImageEdit");
    m_imageEdit->setPlaceholderText(tr("A PNG or JPEG file (a logo, a stamp)"));
    sourceLayout->addWidget(m_imageEdit, 2, 1, 1, 2);
    m_browseButton = new QPushButton(tr("Browse..."), sourceGroup);
    sourceLayout->addWidget(m_browseButton, 2, 3);

    QHBoxLayout* scaleLayout = new QHBoxLayout();
    scaleLayout->addWidget(new QLabel(tr("Scale:"), sourceGroup));
    m_scaleSpin = new QSpinBox(sourceGroup);
    m_scaleSpin->setRange(1, 2000);
    m_scaleSpin->setValue(100);
    m_scaleSpin->setSuffix(tr(" %"));
    scaleLayout->addWidget(m_scaleSpin);
    m_relativeCheck = new QCheckBox(tr("of the page size"), sourceGroup);
    m_relativeCheck->setObjectName("watermarkRelativeCheck");
    m_relativeCheck->setChecked(true);
    m_relativeCheck->setToolTip(tr("Scale of the largest size, which fits the page (otherwise of the size of the image)"));
    scaleLayout->addWidget(m_relativeCheck);
    scaleLayout->addStretch();
    sourceLayout->addLayout(scaleLayout, 3, 1, 1, 3);
    getSettingsLayout()->addWidget(sourceGroup);

    QGroupBox* appearanceGroup = new QGroupBox(tr("Appearance"), this);
    QFormLayout* appearanceLayout = new QFormLayout(appearanceGroup);
    m_opacitySpin = new QSpinBox(appearanceGroup);
    m_opacitySpin->setObjectName("watermarkOpacitySpin");
    m_opacitySpin->setRange(1, 100);
    m_opacitySpin->setValue(40);
    m_opacitySpin->setSuffix(tr(" %"));
    appearanceLayout->addRow(tr("Opacity:"), m_opacitySpin);
    QHBoxLayout* rotationLayout = new QHBoxLayout();
    m_rotationCombo = new QComboBox(appearanceGroup);
    m_rotationCombo->setObjectName("watermarkRotationCombo");
    // The first and the last entry carry no angle as item data. The code finds them by position
    // instead, index 0 for diagonal and count() - 1 for custom, so a further fixed angle has to go
    // between them and bring its degrees as data.
    m_rotationCombo->addItem(tr("Diagonal (corner to corner)"));
    m_rotationCombo->addItem(tr("45°"), 45);
    m_rotationCombo->addItem(tr("0° (horizontal)"), 0);
    m_rotationCombo->addItem(tr("-45°"), -45);
    m_rotationCombo->addItem(tr("90°"), 90);
    m_rotationCombo->addItem(tr("Custom"));
    rotationLayout->addWidget(m_rotationCombo, 1);
    m_customRotationSpin = new QSpinBox(appearanceGroup);
    m_customRotationSpin->setRange(-360, 360);
    m_customRotationSpin->setSuffix(tr("°"));
    m_customRotationSpin->setToolTip(tr("Degrees, counterclockwise"));
    m_customRotationSpin->setValue(0);
    rotationLayout->addWidget(m_customRotationSpin);
    appearanceLayout->addRow(tr("Rotation:"), rotationLayout);
    m_layerCombo = new QComboBox(appearanceGroup);
    m_layerCombo->setObjectName("watermarkLayerCombo");
    m_layerCombo->addItem(tr("In front of the page content"));
    m_layerCombo->addItem(tr("Behind the page content"));
    m_layerCombo->setToolTip(tr("Behind the content, the watermark is hidden by pictures and filled areas (a scanned page hides it completely)"));
    appearanceLayout->addRow(tr("Location:"), m_layerCombo);
    getSettingsLayout()->addWidget(appearanceGroup);

    QGroupBox* positionGroupBox = new QGroupBox(tr("Position"), this);
    QHBoxLayout* positionLayout = new QHBoxLayout(positionGroupBox);
    QGridLayout* positionGrid = new QGridLayout();
    positionGrid->setSpacing(2);
    // The id of each button is its Qt alignment flag, so the checked id can be used as the
    // alignment without a lookup table.
    m_positionGroup = new QButtonGroup(this);
    m_positionGroup->setExclusive(true);
    // The three tables are indexed by the same row and column, from the top left to the bottom
    // right, and have to keep the same order.
    const char* const cellNames[3][3] = { { "TopLeft", "Top", "TopRight" }, { "Left", "Center", "Right" }, { "BottomLeft", "Bottom", "BottomRight" } };
    const int columnFlags[3] = { Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight };
    const int rowFlags[3] = { Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom };
    QList<QRadioButton*> positionButtons;
    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 3; ++column)
        {
            QRadioButton* button = new QRadioButton(positionGroupBox);
            button->setObjectName(QStringLiteral("watermarkPosition%1").arg(QString::fromLatin1(cellNames[row][column])));
            button->setToolTip(tr("Place the watermark here on the page"));
            // The id joins one horizontal and one vertical flag: the top left button gets
            // AlignLeft | AlignTop = 1 | 32 = 33, the middle one 4 | 128 = 132. No two cells share
            // an id.
            m_positionGroup->addButton(button, columnFlags[column] | rowFlags[row]);
            positionGrid->addWidget(button, row, column);
            positionButtons << button;
        }
    }
    // AlignCenter is AlignHCenter | AlignVCenter, the id the loop gave to the middle button. The
    // lookup works only after the loop has added it.
    m_positionGroup->button(Qt::AlignCenter)->setChecked(true);
    positionLayout->addLayout(positionGrid);
    QFormLayout* moveLayout = new QFormLayout();
    m_moveRightSpin = createPointSpin(positionGroupBox, 0, 5000);
    m_moveRightSpin->setToolTip(tr("Moves the watermark to the right (a negative value to the left)"));
    moveLayout->addRow(tr("Move right:"), m_moveRightSpin);
    m_moveUpSpin = createPointSpin(positionGroupBox, 0, 5000);
    m_moveUpSpin->setToolTip(tr("Moves the watermark up (a negative value down)"));
    moveLayout->addRow(tr("Move up:"), m_moveUpSpin);
    positionLayout->addLayout(moveLayout, 1);
    getSettingsLayout()->addWidget(positionGroupBox);

    QGroupBox* pagesGroup = new QGroupBox(tr("Pages"), this);
    QVBoxLayout* pagesLayout = new QVBoxLayout(pagesGroup);
    // The text is not parsed here: getSettings() and getPageRange() both hand it on as typed.
    m_pagesEdit = new QLineEdit(QStringLiteral("all"), pagesGroup);
    m_pagesEdit->setObjectName("watermarkPagesEdit");
    pagesLayout->addWidget(m_pagesEdit);
    pagesLayout->addWidget(createHintLabel(tr("For example: all, 1-3, 5, 8- (to the end), odd, even"), pagesGroup));
    getSettingsLayout()->addWidget(pagesGroup);
    getSettingsLayout()->addStretch();

    // Together with the position buttons below, this list covers each control that getSettings()
    // reads. A new setting needs its control added here too.
    for (QWidget* widget : std::initializer_list<QWidget*>{ m_textRadio, m_imageRadio, m_textEdit, m_fontCombo, m_fontSizeSpin, m_fitCheck, m_colorButton,
                                                            m_imageEdit, m_scaleSpin, m_relativeCheck, m_opacitySpin, m_rotationCombo,
                                                            m_customRotationSpin, m_layerCombo, m_moveRightSpin, m_moveUpSpin, m_pagesEdit })
    {
        watch(widget);
    }
    // The position buttons have no members of their own, so they were collected while the grid was
    // built.
    for (QRadioButton* button : std::as_const(positionButtons))
    {
        watch(button);
    }

    // One source button is enough here: the two are exclusive, so choosing the image also toggles
    // the text button.
    connect(m_textRadio, &QRadioButton::toggled, this, &WatermarkDialog::updateEnabled);
    connect(m_fitCheck, &QCheckBox::toggled, this, &WatermarkDialog::updateEnabled);
    connect(m_rotationCombo, &QComboBox::currentIndexChanged, this, &WatermarkDialog::updateEnabled);
    connect(m_browseButton, &QPushButton::clicked, this, &WatermarkDialog::browseImage);
    // The signal activated comes from a choice by the user, not from setCurrentIndex(). The
    // automatic change of the rotation below therefore does not count as the user's own choice.
    connect(m_rotationCombo, &QComboBox::activated, this, [this]() { m_rotationChosen = true; });
    connect(m_imageRadio, &QRadioButton::toggled, this, [this](bool checked) {
        // An image usually stands upright, a text runs across the page; a rotation the user picked stays.
        if (!m_rotationChosen)
        {
            // Checking the image finds the entry whose data is 0, the horizontal one at index 2;
            // unchecking it goes back to index 0, the diagonal. The index change also runs
            // updateEnabled().
            m_rotationCombo->setCurrentIndex(checked ? m_rotationCombo->findData(0) : 0);
        }
    });
    // Entering a path selects the image as the source. Clearing the path leaves the source as it
    // is, so the text is not chosen behind the user's back.
    connect(m_imageEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!text.isEmpty())
        {
            m_imageRadio->setChecked(true);
        }
    });

    // The pages belong to the document at hand; the rest is kept for the next watermark.
    keepOutOfStore(m_pagesEdit);
    restoreStoredValues(QStringLiteral("Watermark"));
    // The signals report changes only, so the state the dialog opens with has to be applied once
    // by hand.
    updateEnabled();
    schedulePreview();
}

// Sets the enabled state of the dependent controls from the current choices, and can be called at
// any time once all controls exist. A disabled control keeps its value, and getSettings() still
// reads it, so switching the source back and forth loses nothing.
void WatermarkDialog::updateEnabled()
{
    const bool text = m_textRadio->isChecked();
    m_textEdit->setEnabled(text);
    m_fontCombo->setEnabled(text);
    m_fitCheck->setEnabled(text);
    m_colorButton->setEnabled(text);
    // The size needs two conditions: a text as the source, and no fitting, which would choose the
    // size itself.
    m_fontSizeSpin->setEnabled(text && !m_fitCheck->isChecked());
    m_imageEdit->setEnabled(!text);
    m_browseButton->setEnabled(!text);
    m_scaleSpin->setEnabled(!text);
    m_relativeCheck->setEnabled(!text);
    // The spin box for the degrees counts only with the last entry, the custom one; getSettings()
    // makes the same comparison.
    m_customRotationSpin->setEnabled(m_rotationCombo->currentIndex() == m_rotationCombo->count() - 1);
}

void WatermarkDialog::browseImage()
{
    // The file dialog starts at the path entered so far. Cancelling it returns an empty name, and
    // then both the path and the source stay unchanged.
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Image of the Watermark"), m_imageEdit->text(),
                                                          tr("Images (*.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff);;All files (*)"));
    if (!fileName.isEmpty())
    {
        m_imageEdit->setText(fileName);
        // Setting the path usually selects the image already through textChanged. Picking the same
        // file again changes no text and emits no signal, so the source is also selected here.
        m_imageRadio->setChecked(true);
    }
}

// Returns the cached bytes while the trimmed path stays the same. The path is stored before the
// file is opened, so a file that cannot be read gives empty bytes, and these too are kept until
// the path changes. With no path entered, the result is empty.
QByteArray WatermarkDialog::getImageData() const
{
    const QString path = m_imageEdit->text().trimmed();
    if (path != m_imagePath)
    {
        m_imagePath = path;
        // Cleared before the file is opened, so that a failure does not return the bytes of the
        // previous image.
        m_imageData.clear();
        QFile file(path);
        if (!path.isEmpty() && file.open(QIODevice::ReadOnly))
        {
            m_imageData = file.readAll();
        }
    }
    return m_imageData;
}

// Fills in the values of both sources, whichever is chosen; useImage tells which of them count.
PageMarks::WatermarkSettings WatermarkDialog::getSettings() const
{
    PageMarks::WatermarkSettings settings;
    const int rotationIndex = m_rotationCombo->currentIndex();
    settings.useImage = m_imageRadio->isChecked();
    settings.text = m_textEdit->text();
    settings.font = getFont(m_fontCombo);
    settings.fontSize = m_fontSizeSpin->value();
    settings.color = m_colorButton->color();
    settings.fitToPage = m_fitCheck->isChecked();
    // The file is touched only when the image is the source, so a text watermark costs no file
    // access.
    settings.imageData = settings.useImage ? getImageData() : QByteArray();
    // The spin boxes show percent and the settings take fractions: a scale of 100 becomes 1.0, an
    // opacity of 40 becomes 0.4.
    settings.scale = m_scaleSpin->value() / 100.0;
    settings.scaleToPage = m_relativeCheck->isChecked();
    settings.opacity = m_opacitySpin->value() / 100.0;
    settings.diagonal = rotationIndex == 0;
    // Custom takes the spin box, a fixed entry its own data, for example -45. The diagonal entry
    // has no data, so its angle comes out as 0 and the diagonal flag carries the choice.
    settings.rotation = rotationIndex == m_rotationCombo->count() - 1 ? double(m_customRotationSpin->value()) : m_rotationCombo->currentData().toDouble();
    settings.behindContent = m_layerCombo->currentIndex() == 1;
    settings.alignment = m_positionGroup->checkedId();
    settings.offsetX = m_moveRightSpin->value();
    settings.offsetY = m_moveUpSpin->value();
    settings.pageRange = m_pagesEdit->text();
    return settings;
}

// Reads the controls at the moment of the call, so each call reflects what the dialog shows then.
// The optional page and the error pointer are handed on unchanged.
bool WatermarkDialog::write(pdf::PDFDocumentBuilder* builder, QString* error, std::optional<pdf::PDFInteger> page) const
{
    return PageMarks::addWatermark(builder, getDocument(), getSettings(), error, page);
}

QString WatermarkDialog::getPageRange() const
{
    return m_pagesEdit->text();
}

}   // namespace pdfplugin
