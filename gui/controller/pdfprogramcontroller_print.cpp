// SPDX-License-Identifier: AGPL-3.0-or-later
// The print command: a printer as good as the document allows, the print dialog, then the job.
#include "pdfprogramcontroller.h"

#include "dialogs/pdftarnprintdialog.h"

#include "pdfdrawwidget.h"
#include "pdfsecurityhandler.h"

#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QMessageBox>

namespace pdfviewer
{

void PDFProgramController::performPrint()
{
    if (!m_pdfDocument || !m_pdfWidget)
    {
        return;
    }

    // Without the high-quality printing permission the job goes out at screen resolution.
    const pdf::PDFSecurityHandler* securityHandler = m_pdfDocument->getStorage().getSecurityHandler();
    const bool highResolution = !securityHandler || securityHandler->isAllowed(pdf::Permission::PrintHighResolution);
    QPrinter printer(highResolution ? QPrinter::HighResolution : QPrinter::ScreenResolution);

    pdf::PDFDrawWidgetProxy* proxy = m_pdfWidget->getDrawWidgetProxy();
    PDFTarnPrintDialog dialog(m_pdfDocument.data(), proxy, &printer, m_pdfWidget->getDrawWidget()->getCurrentPages(), m_mainWindow);
    if (dialog.exec() == QDialog::Accepted)
    {
        if (!PDFTarnPrintDialog::printPages(&printer, m_pdfDocument.data(), proxy, dialog.getOptions(), m_progress))
        {
            QMessageBox::critical(m_mainWindow, tr("Print"), tr("The printer could not be started. Choose a printer in the printer settings and print again."));
        }
    }
}

}   // namespace pdfviewer
