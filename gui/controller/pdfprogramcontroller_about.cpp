// SPDX-License-Identifier: AGPL-3.0-or-later
// The About command.
#include "pdfprogramcontroller.h"

#include "dialogs/pdfaboutdialog.h"

namespace pdfviewer
{

void PDFProgramController::onActionAboutTriggered()
{
    PDFAboutDialog dialog(m_mainWindow);
    dialog.exec();
}

}   // namespace pdfviewer
