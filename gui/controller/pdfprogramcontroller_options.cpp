// SPDX-License-Identifier: AGPL-3.0-or-later
// The Options command: edits copies of the settings in the options dialog and applies them when accepted.
#include "pdfprogramcontroller.h"

#include "options/pdfviewersettingsdialog.h"
#include "pdfactionmanager.h"
#include "pdfrecentfilemanager.h"
#include "pdftexttospeech.h"
#include "pdfwidgetannotation.h"

#include <QtWidgets/QMessageBox>

namespace pdfviewer
{

// Opens a modal dialog on the present settings and, once it is accepted, stores the results and
// passes them on to the parts that work with them. Cancelling returns before anything is written
// back. Settings go into m_settings first, because the speech and form parts are then updated from
// there. A changed plugin selection is merely remembered, and the user is asked to restart.
void PDFProgramController::onActionOptionsTriggered()
{
    PDFViewerSettingsDialog::OtherSettings otherSettings;
    // Without a recent file manager the dialog shows 0, and the value is not written back below.
    otherSettings.maximumRecentFileCount = m_recentFileManager ? m_recentFileManager->getRecentFilesLimit() : 0;
    otherSettings.rememberDocuments = isRememberingDocuments();
    otherSettings.reopenAtLastPage = isReopeningAtLastPage();

    PDFViewerSettingsDialog dialog(m_settings->getSettings(), m_settings->getColorManagementSystemSettings(), otherSettings,
                                   m_certificateStore, m_actionManager->getActions(), m_CMSManager, m_enabledPlugins, m_plugins,
                                   m_mainWindow);
    if (dialog.exec() != QDialog::Accepted)
    {
        return;
    }

    // Compared now, because m_enabledPlugins is overwritten further down and the difference would
    // be lost.
    const bool pluginsChanged = dialog.getEnabledPlugins() != m_enabledPlugins;

    m_settings->setSettings(dialog.getSettings());
    m_settings->setColorManagementSystemSettings(dialog.getCMSSettings());
    m_CMSManager->setSettings(dialog.getCMSSettings());
    if (m_recentFileManager)
    {
        m_recentFileManager->setRecentFilesLimit(dialog.getOtherSettings().maximumRecentFileCount);
    }
    setDocumentMemorySettings(dialog.getOtherSettings().rememberDocuments, dialog.getOtherSettings().reopenAtLastPage);
    if (m_textToSpeech)
    {
        m_textToSpeech->setSettings(m_settings);
    }
    // The form manager is given the flags directly, so new ones have to be set here to reach it.
    if (m_formManager)
    {
        m_formManager->setAppearanceFlags(pdf::PDFFormManager::FormAppearanceFlags(int(m_settings->getSettings().formAppearanceFlags)));
    }
    m_certificateStore = dialog.getCertificateStore();
    m_enabledPlugins = dialog.getEnabledPlugins();
    updateMagnifierToolSettings();
    updateUndoRedoSettings();

    if (pluginsChanged)
    {
        QMessageBox::information(m_mainWindow, tr("Plugins"),
                                 tr("Plugin on/off state has been changed. Please restart application to apply settings."), QMessageBox::Ok);
    }
}

}   // namespace pdfviewer
