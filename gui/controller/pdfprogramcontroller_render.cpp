// SPDX-License-Identifier: AGPL-3.0-or-later
// The render-to-images command: the dialog writes the chosen pages as image files itself.
#include "pdfprogramcontroller.h"

#include "transform/pdfrendertoimagesdialog.h"

#include "pdfdrawwidget.h"

#include <QtCore/QScopedValueRollback>
#include <QtWidgets/QMainWindow>

namespace pdfviewer
{

void PDFProgramController::onActionRenderToImagesTriggered()
{
    if (!m_pdfDocument || !m_pdfWidget)
    {
        return;
    }

    // The dialog's runs report to the window's progress and so make the
    // program busy; the window stays enabled for the dialog's Stop button.
    QScopedValueRollback<bool> keepEnabled(m_isBusyInModalDialog, true);
    PDFRenderToImagesDialog dialog(m_pdfDocument.data(), m_pdfWidget->getDrawWidgetProxy(), m_progress, m_mainWindow);
    dialog.exec();
}

}   // namespace pdfviewer
