// SPDX-License-Identifier: AGPL-3.0-or-later
// The controller command that recompresses and downsamples the document's images.
#include "pdfprogramcontroller.h"

#include "transform/pdfoptimizeimagesdialog.h"

#include <QtWidgets/QMainWindow>

namespace pdfviewer
{

void PDFProgramController::onActionOptimizeImagesTriggered()
{
    PDFOptimizeImagesDialog dialog(m_pdfDocument.data(), m_progress, m_mainWindow);
    if (dialog.exec() == QDialog::Accepted)
        installDialogDocument(dialog.getOptimizedDocument());
}

}   // namespace pdfviewer
