// SPDX-License-Identifier: AGPL-3.0-or-later
// The properties dialog of one form field: name, value, items, look and options on three tabs, checked on OK.
#pragma once

#include "pdftarnformfields.h"

#include <QtWidgets/QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace pdfplugin
{

// Meant to be run with exec() and read with getSettings() once it is accepted. A caller that
// refuses the result can pass that record to a new dialog, so the user's input is shown again.
class FormFieldPropertiesDialog : public QDialog
{
    Q_OBJECT

public:
    FormFieldPropertiesDialog(const pdf::PDFTarnFormFields::Settings& settings, const QStringList& fieldNames, QWidget* parent);

    // The record with the dialog's values.
    pdf::PDFTarnFormFields::Settings getSettings() const;

    // QDialog::accept() is what closes the dialog as accepted, so an override can check the input
    // first and keep the dialog open by not calling the base method.
    void accept() override;

private:
    // The colour behind the pointer has to live as long as the button, which holds for the colour
    // members below.
    QPushButton* createColorButton(QColor* color);
    void updateColorButton(QPushButton* button, const QColor& color);
    void updateCombAndPassword();

    pdf::PDFTarnFormFields::Settings m_settings;
    QStringList m_fieldNames;

    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_toolTipEdit = nullptr;
    QCheckBox* m_requiredBox = nullptr;
    QCheckBox* m_readOnlyBox = nullptr;
    QDoubleSpinBox* m_fontSizeBox = nullptr;
    QComboBox* m_alignmentBox = nullptr;
    QSpinBox* m_limitBox = nullptr;
    QLineEdit* m_defaultLineEdit = nullptr;
    QPlainTextEdit* m_defaultTextEdit = nullptr;
    QComboBox* m_dateFormatBox = nullptr;
    QLineEdit* m_onValueEdit = nullptr;
    QCheckBox* m_checkedByDefaultBox = nullptr;
    QPlainTextEdit* m_itemsEdit = nullptr;
    QCheckBox* m_allowTypingBox = nullptr;
    QCheckBox* m_borderShowBox = nullptr;
    QCheckBox* m_backgroundFillBox = nullptr;
    QDoubleSpinBox* m_borderWidthBox = nullptr;
    // A default QColor is invalid, and the plug-in's context menu reads an invalid border or
    // background colour as none.
    QColor m_borderColor;
    QColor m_backgroundColor;
    QComboBox* m_borderStyleBox = nullptr;
    QComboBox* m_fontBox = nullptr;
    QColor m_textColor;
    QCheckBox* m_multilineBox = nullptr;
    QCheckBox* m_scrollBox = nullptr;
    QCheckBox* m_combBox = nullptr;
    QCheckBox* m_passwordBox = nullptr;
    QCheckBox* m_spellCheckBox = nullptr;
};

}   // namespace pdfplugin
