// SPDX-License-Identifier: AGPL-3.0-or-later
// The render-to-images command: the dialog writes the chosen pages as image files itself.
#include "pdfprogramcontroller.h"

#include "transform/pdfrendertoimagesdialog.h"

#include "pdfdrawwidget.h"

#include <QtWidgets/QMainWindow>

namespace pdfviewer
{

void PDFProgramController::onActionRenderToImagesTriggered()
{
    if (!m_pdfDocument || !m_pdfWidget)
    {
        return;
    }

    PDFRenderToImagesDialog dialog(m_pdfDocument.data(), m_pdfWidget->getDrawWidgetProxy(), m_progress, m_mainWindow);
    dialog.exec();
}

}   // namespace pdfviewer
