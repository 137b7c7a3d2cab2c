// SPDX-License-Identifier: AGPL-3.0-or-later
// The Advanced Find panel of the editor window's right dock. It keeps the
// document it searches; the search form itself is still to come, so it has no
// results to hand out yet.
#pragma once

#include "pdfdocument.h"
#include "pdftextlayout.h"

#include <QtWidgets/QWidget>

namespace pdf
{
class PDFDrawWidgetProxy;
}

namespace pdfviewer
{

class PDFAdvancedFindWidget : public QWidget
{
    Q_OBJECT

public:
    PDFAdvancedFindWidget(pdf::PDFDrawWidgetProxy* proxy, QWidget* parent);
    ~PDFAdvancedFindWidget() override;

    // The same document is ignored; a new or changed one (flags 0x01 or 0x02)
    // clears the results.
    void setDocument(const pdf::PDFModifiedDocument& document);
    const pdf::PDFDocument* getDocument() const { return m_document; }

    // The text of the result rows the user selected, in result order.
    pdf::PDFTextSelection getSelectedText() const;

private:
    pdf::PDFDrawWidgetProxy* m_proxy = nullptr;
    const pdf::PDFDocument* m_document = nullptr;
    pdf::PDFTextSelection m_selectedText;
};

}   // namespace pdfviewer
