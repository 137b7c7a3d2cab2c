// SPDX-License-Identifier: AGPL-3.0-or-later
// Controller commands on the protection of the current document (unlocking
// its permissions with the owner password, changing its encryption) and the
// document properties, which can ask for the unlock and edit the XMP packet.
#include "pdfprogramcontroller.h"

#include "imainwindow.h"
#include "dialogs/pdfdocumentpropertiesdialog.h"
#include "dialogs/pdfencryptionsettingsdialog.h"

#include "pdfdocumentbuilder.h"
#include "pdftarnpermissions.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>

namespace pdfviewer
{

namespace
{

constexpr uint32_t UnlockedDocumentFlags = 0xD1;
constexpr uint32_t OwnerAuthorizedDocumentFlags = 0x10;
// A new document that keeps the undo history, so the change can be undone.
constexpr uint32_t EncryptedDocumentFlags = 0x41;

// A copy of the document whose security handler was authorised with the owner
// password; null when the password was not given. The encryption stays as it
// is, so the copy is written with the same protection.
pdf::PDFDocumentPointer createOwnerAuthorizedDocument(const pdf::PDFDocument* document, const pdf::PasswordCallback& getPassword)
{
    // The handler is cloned so that authentication works on the copy: a wrong or cancelled
    // password leaves the handler of the given document as it was. A document without a handler
    // gets one of mode None.
    const pdf::PDFObjectStorage& storage = document->getStorage();
    pdf::PDFSecurityHandlerPointer handler = storage.getSecurityHandler() ? pdf::PDFSecurityHandlerPointer(storage.getSecurityHandler()->clone())
                                                                          : pdf::PDFSecurityHandler::createNoneSecurityHandler();
    // For mode None the condition ends early and no password is asked for. In the other modes only
    // the owner's authority counts; being authorised as a user still gives null.
    if (handler->getMode() != pdf::EncryptionMode::None &&
        handler->authenticate(getPassword, true) != pdf::PDFSecurityHandler::AuthorizationResult::OwnerAuthorized)
    {
        return pdf::PDFDocumentPointer();
    }

    // The storage is copied, so setting the new handler does not touch the source document. The
    // handler goes in before the new document is constructed from the storage.
    pdf::PDFObjectStorage authorizedStorage = storage;
    authorizedStorage.setSecurityHandler(std::move(handler));
    pdf::PDFDocumentPointer authorized(new pdf::PDFDocument(std::move(authorizedStorage), document->getPdfVersion()));
    authorized->init();
    return authorized;
}

}   // namespace

// Swaps the document for a copy authorised by its owner. A document that cannot be unlocked is
// left alone, and a prompt without success ends the command silently; only an exception is
// reported.
void PDFProgramController::onActionUnlockPermissionsTriggered()
{
    if (!m_pdfDocument || !pdf::PDFTarnPermissions::getProtectionSummary(m_pdfDocument.data()).canBeUnlocked)
        return;

    // The counter is captured by reference, so it keeps its count even if the callback is copied.
    // The first call explains what the password is for, and later calls are worded as a retry.
    int calls = 0;
    auto getPassword = [this, &calls](bool* ok) {
        const QString label = calls++ == 0 ? tr("The author of this document restricted what may be done with it.\n"
                                                "Enter the permissions password to unlock the greyed-out tools:")
                                           : tr("That is not the permissions password of this document. Try again:");
        // getText sets ok to false on Cancel, which tells a cancelled prompt from an empty
        // password.
        return QInputDialog::getText(m_mainWindow, tr("Enter Permissions Password"), label, QLineEdit::Password, QString(), ok);
    };

    pdf::PDFDocumentPointer unlocked;
    try
    {
        unlocked = createOwnerAuthorizedDocument(m_pdfDocument.data(), getPassword);
    }
    catch (const pdf::PDFException& exception)
    {
        QMessageBox::critical(m_mainWindow, QGuiApplication::applicationDisplayName(), exception.getMessage());
        return;
    }
    if (!unlocked)
        return;

    onDocumentModified(pdf::PDFModifiedDocument(unlocked, m_optionalContentActivity, UnlockedDocumentFlags));
    updateTitle();
    if (m_mainWindowInterface)
        m_mainWindowInterface->setStatusBarMessage(tr("The document is unlocked - every tool is available. Saving keeps its protection."), 8000);
}

// The order is fixed: the owner's authority over the present encryption, the settings dialog, a
// test of the new credentials, then the rebuilt document. Each of the first three can end the
// command, and the new encryption is applied only in the last.
void PDFProgramController::onActionEncryptionTriggered()
{
    if (!m_pdfDocument)
        return;

    const QString title = QGuiApplication::applicationDisplayName();

    try
    {
        // Changing the encryption needs the owner's authority.
        const pdf::PDFSecurityHandler* handler = m_pdfDocument->getStorage().getSecurityHandler();
        // A document without a handler counts as needing no authorisation. One opened with just
        // the user password does need it and goes through the owner prompt below.
        const auto authorization = handler ? handler->getAuthorizationResult() : pdf::PDFSecurityHandler::AuthorizationResult::NoAuthorizationRequired;
        if (authorization != pdf::PDFSecurityHandler::AuthorizationResult::NoAuthorizationRequired &&
            authorization != pdf::PDFSecurityHandler::AuthorizationResult::OwnerAuthorized)
        {
            pdf::PDFDocumentPointer authorized = createOwnerAuthorizedDocument(m_pdfDocument.data(), makePasswordCallback(PasswordPrompt::Document));
            if (!authorized)
            {
                QMessageBox::critical(m_mainWindow, title, tr("Permission to change document security is denied."));
                return;
            }
            // The authorised copy is handed over before the settings dialog opens, so cancelling
            // that dialog does not take the owner's authority back.
            onDocumentModified(pdf::PDFModifiedDocument(authorized, m_optionalContentActivity, OwnerAuthorizedDocumentFlags));
        }

        // In the older revisions of standard PDF encryption the first ID part goes into the key.
        // The dialog therefore gets the ID that the document will carry: the existing one, or a
        // new one that is stored through the builder below.
        QByteArray documentId = m_pdfDocument->getIdPart(0);
        const bool hadDocumentId = !documentId.isEmpty();
        if (!hadDocumentId)
            documentId = pdf::PDFDocumentBuilder::createDocumentId();

        PDFEncryptionSettingsDialog dialog(documentId, m_mainWindow);
        if (dialog.exec() != QDialog::Accepted)
            return;

        pdf::PDFSecurityHandlerPointer securityHandler = dialog.getSecurityHandler();
        if (!securityHandler)
        {
            QMessageBox::critical(m_mainWindow, title, tr("Failed to create security handler."));
            return;
        }

        // The new passwords are asked once more, so that a typing mistake does
        // not lock the user out of the document.
        bool reauthorized = true;
        // Standard encryption has to pass as owner, public-key encryption as user. Mode None has
        // no credentials to test, so the initial true stands.
        switch (securityHandler->getMode())
        {
            case pdf::EncryptionMode::Standard:
                reauthorized = securityHandler->authenticate(makePasswordCallback(PasswordPrompt::NewOwner), true) ==
                               pdf::PDFSecurityHandler::AuthorizationResult::OwnerAuthorized;
                break;
            case pdf::EncryptionMode::PublicKey:
                reauthorized = securityHandler->authenticate(makePasswordCallback(PasswordPrompt::Document), false) ==
                               pdf::PDFSecurityHandler::AuthorizationResult::UserAuthorized;
                break;
            case pdf::EncryptionMode::None:
                break;
        }
        if (!reauthorized)
        {
            QMessageBox::critical(m_mainWindow, title, tr("Reauthorization is required to change document encryption."));
            return;
        }

        pdf::PDFDocumentBuilder builder(m_pdfDocument.data());
        // An existing ID is left alone, and a new one is stored only when there is encryption that
        // was set up with it. The ID and the handler are both set before build() makes the
        // document.
        if (!hadDocumentId && securityHandler->getMode() != pdf::EncryptionMode::None)
            builder.setDocumentId(documentId);
        builder.setSecurityHandler(securityHandler);
        pdf::PDFDocumentPointer encrypted(new pdf::PDFDocument(builder.build()));
        onDocumentModified(pdf::PDFModifiedDocument(encrypted, m_optionalContentActivity, EncryptedDocumentFlags));
    }
    catch (const pdf::PDFException& exception)
    {
        QMessageBox::critical(m_mainWindow, title, exception.getMessage());
    }
}

void PDFProgramController::onActionPropertiesTriggered()
{
    if (!m_pdfDocument)
        return;

    PDFDocumentPropertiesDialog dialog(m_pdfDocument.data(), &m_fileInfo, m_mainWindow);
    const int result = dialog.exec();
    // Tested before the result code, so an unlock request counts however the dialog was closed.
    // XMP edits from the same dialog are not applied in that case.
    if (dialog.isUnlockPermissionsRequested())
    {
        onActionUnlockPermissionsTriggered();
        return;
    }
    if (result != QDialog::Accepted || !dialog.isXMPMetadataModified())
        return;

    try
    {
        pdf::PDFDocumentModifier modifier(m_pdfDocument.data());
        modifier.getBuilder()->setCatalogMetadata(dialog.getXMPMetadata());
        // The new document is marked as a reset, with PreserveUndoRedo added to keep the undo
        // history. Both have to be set before getFlags() is read; if finalize() returns false, the
        // current document stays.
        modifier.markReset();
        modifier.addFlag(pdf::PDFModifiedDocument::PreserveUndoRedo);
        if (modifier.finalize())
            onDocumentModified(pdf::PDFModifiedDocument(modifier.getDocument(), m_optionalContentActivity, modifier.getFlags()));
    }
    catch (const pdf::PDFException& exception)
    {
        QMessageBox::critical(m_mainWindow, QGuiApplication::applicationDisplayName(), exception.getMessage());
    }
}

}   // namespace pdfviewer
