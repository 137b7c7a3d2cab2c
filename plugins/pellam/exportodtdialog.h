// SPDX-License-Identifier: AGPL-3.0-or-later
// Asks for the file, the pages and the header and footer option of an ODT export.
#pragma once

#include "pdfglobal.h"

#include <QtWidgets/QDialog>

#include <vector>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace pdfplugin
{

class ExportOdtDialog : public QDialog
{
    Q_OBJECT

public:
    ExportOdtDialog(const QString& fileName, pdf::PDFInteger pageCount, pdf::PDFInteger currentPage, QWidget* parent);

    // 0-based page indices in ascending order.
    std::vector<pdf::PDFInteger> getSelectedPages() const;
    bool isMovingHeadersAndFooters() const;
    // The entered name, trimmed, with ".odt" added when it has another suffix.
    QString getFileName() const;

    void accept() override;

public slots:
    void browse();
    void updateControls();

private:
    pdf::PDFInteger m_pageCount = 0;
    pdf::PDFInteger m_currentPage = 0;
    QLineEdit* m_fileEdit = nullptr;
    QRadioButton* m_allPagesButton = nullptr;
    QRadioButton* m_currentPageButton = nullptr;
    QRadioButton* m_rangeButton = nullptr;
    QSpinBox* m_fromSpinBox = nullptr;
    QSpinBox* m_toSpinBox = nullptr;
    QCheckBox* m_headersCheckBox = nullptr;
};

}   // namespace pdfplugin
