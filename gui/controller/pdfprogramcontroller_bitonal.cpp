// SPDX-License-Identifier: AGPL-3.0-or-later
// The controller command that turns the document into black and white.
#include "pdfprogramcontroller.h"

#include "transform/pdfcreatebitonaldocumentdialog.h"

#include "pdfcms.h"
#include "pdfdrawwidget.h"

#include <QtWidgets/QMainWindow>

namespace pdfviewer
{

void PDFProgramController::onActionCreateBitonalDocumentTriggered()
{
    if (!m_pdfDocument || !m_pdfWidget)
    {
        return;
    }

    // Held for the dialog's run: the dialog is given the pointer.
    const pdf::PDFCMSPointer cms = m_CMSManager ? m_CMSManager->getCurrentCMS() : pdf::PDFCMSPointer();
    PDFCreateBitonalDocumentDialog dialog(m_pdfDocument.data(), m_pdfWidget->getDrawWidgetProxy(), cms.data(), m_progress, m_mainWindow);
    if (dialog.exec() == QDialog::Accepted)
    {
        installDialogDocument(dialog.getBitonalDocument());
    }
}

}   // namespace pdfviewer
