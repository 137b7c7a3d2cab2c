// SPDX-License-Identifier: AGPL-3.0-or-later
// The header and footer dialog: six texts with page, date and file-name tokens, font, margins and pages.
#pragma once

#include "pagemarksdialogbase.h"

#include <array>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;

namespace pdfplugin
{

class HeaderFooterDialog : public PageMarksDialogBase
{
    Q_OBJECT

public:
    HeaderFooterDialog(const pdf::PDFDocument* document, const QString& fileName, QWidget* parent);

    PageMarks::HeaderFooterSettings getSettings() const;

    bool eventFilter(QObject* watched, QEvent* event) override;
    bool write(pdf::PDFDocumentBuilder* builder, QString* error, std::optional<pdf::PDFInteger> page) const override;
    // With the first page left free, the preview shows the next chosen page.
    QString getPageRange() const override;

    // Puts the token at the cursor of the text field clicked last.
    void insertToken(const QString& token);

private:
    QString m_fileName;
    // Header left, centre, right, footer left, centre, right.
    std::array<QLineEdit*, 6> m_textEdits{};
    QLineEdit* m_lastTextEdit = nullptr;
    QComboBox* m_fontCombo = nullptr;
    QDoubleSpinBox* m_fontSizeSpin = nullptr;
    PageMarksColorButton* m_colorButton = nullptr;
    QDoubleSpinBox* m_marginTopSpin = nullptr;
    QDoubleSpinBox* m_marginBottomSpin = nullptr;
    QDoubleSpinBox* m_marginLeftSpin = nullptr;
    QDoubleSpinBox* m_marginRightSpin = nullptr;
    QComboBox* m_dateFormatCombo = nullptr;
    QLineEdit* m_pagesEdit = nullptr;
    QSpinBox* m_startSpin = nullptr;
    QCheckBox* m_skipFirstCheck = nullptr;
};

}   // namespace pdfplugin
