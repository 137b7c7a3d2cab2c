// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog that strips chosen kinds of content from a document, in the background.
#pragma once

#include "pdfdocumentsanitizer.h"
#include "pdfstoragetransformdialog.h"

class Ui_PDFSanitizeDocumentDialog;

namespace pdfviewer
{

class PDFSanitizeDocumentDialog : public PDFStorageTransformDialog
{
    Q_OBJECT

public:
    explicit PDFSanitizeDocumentDialog(const pdf::PDFDocument* document, QWidget* parent);
    ~PDFSanitizeDocumentDialog() override;

    // Valid once a run has finished, which is when OK becomes enabled.
    const pdf::PDFDocument& getSanitizedDocument() const { return getResultDocument(); }

protected:
    pdf::PDFObjectStorage transform(pdf::PDFObjectStorage storage) override;

private:
    Ui_PDFSanitizeDocumentDialog* ui;
    pdf::PDFDocumentSanitizer m_sanitizer;
};

}   // namespace pdfviewer
