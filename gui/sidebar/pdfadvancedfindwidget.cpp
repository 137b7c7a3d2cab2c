// SPDX-License-Identifier: AGPL-3.0-or-later
// The Advanced Find panel of the editor window's right dock.
#include "pdfadvancedfindwidget.h"

#include <QtWidgets/QVBoxLayout>

namespace pdfviewer
{

PDFAdvancedFindWidget::PDFAdvancedFindWidget(pdf::PDFDrawWidgetProxy* proxy, QWidget* parent) :
    QWidget(parent),
    m_proxy(proxy)
{
    setObjectName("advancedFindWidget");
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addStretch();
}

PDFAdvancedFindWidget::~PDFAdvancedFindWidget() = default;

void PDFAdvancedFindWidget::setDocument(const pdf::PDFModifiedDocument& document)
{
    if (m_document == document.getDocument())
    {
        return;
    }

    m_document = document.getDocument();
    if (document.hasReset() || document.hasFlag(pdf::PDFModifiedDocument::PageContents))
    {
        m_selectedText = pdf::PDFTextSelection();
    }
}

pdf::PDFTextSelection PDFAdvancedFindWidget::getSelectedText() const
{
    return m_selectedText;
}

}   // namespace pdfviewer
