// SPDX-License-Identifier: AGPL-3.0-or-later
// The Bates numbering dialog: prefix, start, digits and suffix of the numbers and where they go.
#pragma once

#include "pagemarksdialogbase.h"

// Declares the form that collects the parts, look and pages of a running page number. Through the
// two overrides the base class can obtain the page range and have the marks written, both taken
// from the current state of the widgets.
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace pdfplugin
{

class BatesDialog : public PageMarksDialogBase
{
    Q_OBJECT

public:
    BatesDialog(const pdf::PDFDocument* document, QWidget* parent);

    PageMarks::BatesSettings getSettings() const;

    bool write(pdf::PDFDocumentBuilder* builder, QString* error, std::optional<pdf::PDFInteger> page) const override;
    QString getPageRange() const override;

private:
    void updateSample();

    QLineEdit* m_prefixEdit = nullptr;
    QLineEdit* m_suffixEdit = nullptr;
    // A text field, since the int of a QSpinBox is too small for 15 digits.
    QLineEdit* m_startEdit = nullptr;
    QSpinBox* m_digitsSpin = nullptr;
    QComboBox* m_positionCombo = nullptr;
    QComboBox* m_fontCombo = nullptr;
    QDoubleSpinBox* m_fontSizeSpin = nullptr;
    PageMarksColorButton* m_colorButton = nullptr;
    QDoubleSpinBox* m_marginSpin = nullptr;
    QLineEdit* m_pagesEdit = nullptr;
    QLabel* m_sampleLabel = nullptr;
};

}   // namespace pdfplugin
