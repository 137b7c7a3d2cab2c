// SPDX-License-Identifier: AGPL-3.0-or-later
// The background dialog: a page of another PDF file, its size, opacity and position, and the pages that get it.
#pragma once

#include "pagemarksdialogbase.h"

#include "pdfdocument.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace pdfplugin
{

class BackgroundDialog : public PageMarksDialogBase
{
    Q_OBJECT

public:
    BackgroundDialog(const pdf::PDFDocument* document, pdf::PDFInteger currentPage, QWidget* parent);

    PageMarks::BackgroundSettings getSettings() const;
    // The document read from the chosen file; null while no usable file is chosen.
    const pdf::PDFDocument* getSourceDocument() const { return m_sourceDocument.data(); }

    bool write(pdf::PDFDocumentBuilder* builder, QString* error, std::optional<pdf::PDFInteger> page) const override;
    QString getPageRange() const override;

private:
    void readSourceFile();
    void browseFile();
    void updateEnabled();

    pdf::PDFInteger m_currentPage = 0;
    QLineEdit* m_fileEdit = nullptr;
    QPushButton* m_browseButton = nullptr;
    QSpinBox* m_sourcePageSpin = nullptr;
    QLabel* m_pageCountLabel = nullptr;
    QComboBox* m_sizeCombo = nullptr;
    QSpinBox* m_scaleSpin = nullptr;
    QSpinBox* m_opacitySpin = nullptr;
    QComboBox* m_positionCombo = nullptr;
    QRadioButton* m_allPagesRadio = nullptr;
    QRadioButton* m_currentPageRadio = nullptr;
    QRadioButton* m_rangeRadio = nullptr;
    QLineEdit* m_pagesEdit = nullptr;
    QString m_pathRead;
    QString m_sourceError;
    pdf::PDFDocumentPointer m_sourceDocument;
};

}   // namespace pdfplugin
