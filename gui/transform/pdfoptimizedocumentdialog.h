// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog that optimizes a document's objects without loss, in the background.
#pragma once

#include "pdfoptimizer.h"
#include "pdfstoragetransformdialog.h"

class Ui_PDFOptimizeDocumentDialog;

namespace pdfviewer
{

class PDFOptimizeDocumentDialog : public PDFStorageTransformDialog
{
    Q_OBJECT

public:
    explicit PDFOptimizeDocumentDialog(const pdf::PDFDocument* document, QWidget* parent);
    ~PDFOptimizeDocumentDialog() override;

    // Valid once a run has finished, which is when OK becomes enabled.
    const pdf::PDFDocument& getOptimizedDocument() const { return getResultDocument(); }

protected:
    pdf::PDFObjectStorage transform(pdf::PDFObjectStorage storage) override;

private:
    Ui_PDFOptimizeDocumentDialog* ui;
    pdf::PDFOptimizer m_optimizer;
};

}   // namespace pdfviewer
