// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog listing what went wrong while the pages of the view were drawn.
#pragma once

#include "pdfwidgetsglobal.h"

#include <QtWidgets/QDialog>

class QLabel;
class QTreeWidget;

namespace pdf
{

class PDFWidget;

class VANTORWIDGETS_EXPORT PDFRenderingErrorsWidget : public QDialog
{
    Q_OBJECT

public:
    PDFRenderingErrorsWidget(QWidget* parent, PDFWidget* pdfWidget);

    QTreeWidget* getTree() const { return m_tree; }

private:
    void fill(const PDFWidget* pdfWidget);

    QLabel* m_summaryLabel = nullptr;
    QTreeWidget* m_tree = nullptr;
};

}   // namespace pdf
