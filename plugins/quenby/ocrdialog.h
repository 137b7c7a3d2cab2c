// SPDX-License-Identifier: AGPL-3.0-or-later
// The options of a text recognition: pages, language, resolution, skipping pages with text.
#pragma once

#include "pdfglobal.h"

#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace pdfplugin
{

// Remembers the last language, resolution and skip choice in the settings
// group "Quenby"; the getters give them also when the dialog is never shown.
class OcrDialog : public QDialog
{
    Q_OBJECT

public:
    OcrDialog(pdf::PDFInteger pageCount, pdf::PDFInteger currentPage, const QStringList& languages, QWidget* parent);

    void accept() override;

    QString getLanguage() const;
    int getResolution() const;
    bool isSkippingPagesWithText() const;
    // 0-based page indices chosen by the user; empty unless accepted.
    const std::vector<pdf::PDFInteger>& getPages() const { return m_pages; }

private:
    pdf::PDFInteger m_pageCount = 0;
    pdf::PDFInteger m_currentPage = 0;
    std::vector<pdf::PDFInteger> m_pages;
    QRadioButton* m_allPagesButton = nullptr;
    QRadioButton* m_currentPageButton = nullptr;
    QRadioButton* m_pageRangeButton = nullptr;
    QLineEdit* m_pageRangeEdit = nullptr;
    QComboBox* m_languageCombo = nullptr;
    QCheckBox* m_skipPagesWithTextCheck = nullptr;
    QSpinBox* m_resolutionSpin = nullptr;
};

}   // namespace pdfplugin
