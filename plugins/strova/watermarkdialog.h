// SPDX-License-Identifier: AGPL-3.0-or-later
// The watermark dialog: a text or an image, its look, layer, position and pages.
#pragma once

#include "pagemarksdialogbase.h"

// Declares the dialog that collects a watermark's settings from its controls. The base class
// drives it through write() and getPageRange(), while getSettings() gives the same values to a
// caller as plain data.
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace pdfplugin
{

class WatermarkDialog : public PageMarksDialogBase
{
    Q_OBJECT

public:
    WatermarkDialog(const pdf::PDFDocument* document, QWidget* parent);

    PageMarks::WatermarkSettings getSettings() const;

    bool write(pdf::PDFDocumentBuilder* builder, QString* error, std::optional<pdf::PDFInteger> page) const override;
    QString getPageRange() const override;

private:
    void updateEnabled();
    void browseImage();
    // The bytes of the image file, read again only when its path changes.
    QByteArray getImageData() const;

    QRadioButton* m_textRadio = nullptr;
    QRadioButton* m_imageRadio = nullptr;
    QLineEdit* m_textEdit = nullptr;
    QComboBox* m_fontCombo = nullptr;
    QDoubleSpinBox* m_fontSizeSpin = nullptr;
    QCheckBox* m_fitCheck = nullptr;
    PageMarksColorButton* m_colorButton = nullptr;
    QLineEdit* m_imageEdit = nullptr;
    QPushButton* m_browseButton = nullptr;
    QSpinBox* m_scaleSpin = nullptr;
    QCheckBox* m_relativeCheck = nullptr;
    QSpinBox* m_opacitySpin = nullptr;
    QComboBox* m_rotationCombo = nullptr;
    QSpinBox* m_customRotationSpin = nullptr;
    QComboBox* m_layerCombo = nullptr;
    QButtonGroup* m_positionGroup = nullptr;
    QDoubleSpinBox* m_moveRightSpin = nullptr;
    QDoubleSpinBox* m_moveUpSpin = nullptr;
    QLineEdit* m_pagesEdit = nullptr;
    // Set once the user picks a rotation; from then on, switching between text and image no longer
    // changes it.
    bool m_rotationChosen = false;
    // The path that m_imageData was read from. Both are mutable because the const getSettings()
    // fills them when needed, and they have to change together.
    mutable QString m_imagePath;
    mutable QByteArray m_imageData;
};

}   // namespace pdfplugin
