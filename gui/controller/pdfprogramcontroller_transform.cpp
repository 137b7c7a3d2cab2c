// SPDX-License-Identifier: AGPL-3.0-or-later
// Controller commands that run the document transformation dialogs.
#include "pdfprogramcontroller.h"

#include "transform/pdfoptimizedocumentdialog.h"
#include "transform/pdfsanitizedocumentdialog.h"

#include <QtWidgets/QMainWindow>

namespace pdfviewer
{

namespace
{
// A new document, recorded as an undo step like any other change.
constexpr uint32_t DialogDocumentFlags = 0x41;
}   // namespace

void PDFProgramController::installDialogDocument(const pdf::PDFDocument& document)
{
    pdf::PDFDocumentPointer pointer(new pdf::PDFDocument(document));
    onDocumentModified(pdf::PDFModifiedDocument(pointer, m_optionalContentActivity, DialogDocumentFlags));
}

void PDFProgramController::onActionOptimizeTriggered()
{
    if (!m_pdfDocument)
        return;

    PDFOptimizeDocumentDialog dialog(m_pdfDocument.data(), m_mainWindow);
    if (dialog.exec() == QDialog::Accepted)
        installDialogDocument(dialog.getOptimizedDocument());
}

void PDFProgramController::onActionSanitizeTriggered()
{
    if (!m_pdfDocument)
        return;

    PDFSanitizeDocumentDialog dialog(m_pdfDocument.data(), m_mainWindow);
    if (dialog.exec() == QDialog::Accepted)
        installDialogDocument(dialog.getSanitizedDocument());
}

}   // namespace pdfviewer
