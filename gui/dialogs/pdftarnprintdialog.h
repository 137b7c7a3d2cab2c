// SPDX-License-Identifier: AGPL-3.0-or-later
// The application's print dialog (pages, sizing, turning, comments, grayscale,
// copies, live preview) and the drawing of a print job onto a QPrinter.
#pragma once

#include "pdfdocument.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QDialog>

#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QPrintPreviewWidget;
class QSpinBox;

namespace pdf
{
class PDFDrawWidgetProxy;
class PDFProgress;
}

namespace pdfviewer
{

class PDFTarnPrintDialog : public QDialog
{
    Q_OBJECT

public:
    struct Options
    {
        // 0-based page indices in printing order; duplicates allowed.
        std::vector<pdf::PDFInteger> pages;
        // 0 fit to paper, 1 shrink oversized pages, 2 actual size.
        int pageSizing = 0;
        bool rotate = true;
        bool printAnnotations = true;
    };

    // The printer stays the caller's; copies and colour mode go straight into it.
    PDFTarnPrintDialog(const pdf::PDFDocument* document, pdf::PDFDrawWidgetProxy* proxy, QPrinter* printer,
                       std::vector<pdf::PDFInteger> currentPages, QWidget* parent);
    ~PDFTarnPrintDialog() override;

    Options getOptions() const;
    QPrinter* getPrinter() const { return m_printer; }

    // Draws the pages of the options onto the printer, one sheet each. Pages
    // that are not in the document, or have no area, are skipped. A null
    // progress reports nothing. False when the printer could not be started.
    static bool printPages(QPrinter* printer, const pdf::PDFDocument* document, pdf::PDFDrawWidgetProxy* proxy, const Options& options,
                           pdf::PDFProgress* progress);
    // "1-3, 5, 8-" to 0-based indices; empty when any part is invalid.
    static std::vector<pdf::PDFInteger> parsePageRanges(const QString& text, pdf::PDFInteger pageCount);

    void updatePrinterLabel();
    void updatePreview();
    void onChangePrinterClicked();

private:
    pdf::PDFInteger getPageCount() const;

    const pdf::PDFDocument* m_document = nullptr;
    pdf::PDFDrawWidgetProxy* m_proxy = nullptr;
    QPrinter* m_printer = nullptr;
    std::vector<pdf::PDFInteger> m_currentPages;

    QLabel* m_printerLabel = nullptr;
    QButtonGroup* m_pageChoice = nullptr;
    QLineEdit* m_pageRangeEdit = nullptr;
    QLabel* m_pageCountLabel = nullptr;
    QComboBox* m_sizingComboBox = nullptr;
    QCheckBox* m_rotateCheckBox = nullptr;
    QCheckBox* m_annotationsCheckBox = nullptr;
    QCheckBox* m_grayscaleCheckBox = nullptr;
    QSpinBox* m_copiesSpinBox = nullptr;
    QPrintPreviewWidget* m_preview = nullptr;
};

}   // namespace pdfviewer
