// SPDX-License-Identifier: AGPL-3.0-or-later
// The send-by-e-mail command: the document written into memory and handed to the e-mail dialog.
#include "pdfprogramcontroller.h"

#include "dialogs/pdftarnemaildialog.h"

#include "pdfdocumentwriter.h"

#include <QtCore/QBuffer>
#include <QtWidgets/QMessageBox>

namespace pdfviewer
{

// Serializes the open document into memory and passes the bytes, an attachment name and a subject
// to a modal e-mail dialog, so no temporary file is made here.
void PDFProgramController::onActionSendByEMailTriggered()
{
    if (!m_pdfDocument)
    {
        return;
    }

    QString subject = m_pdfDocument->getInfo()->title;
    if (subject.isEmpty())
    {
        subject = m_fileInfo.fileName;
    }

    QByteArray data;
    // The buffer writes into data through a pointer, so data has to outlive it; the dialog gets
    // the finished bytes after close().
    QBuffer buffer(&data);
    buffer.open(QBuffer::WriteOnly);
    pdf::PDFDocumentWriter writer(nullptr);
    const pdf::PDFOperationResult result = writer.write(&buffer, m_pdfDocument.data());
    buffer.close();
    if (!result)
    {
        QMessageBox::critical(m_mainWindow, tr("Error"), result.getErrorMessage(), QMessageBox::Ok);
        return;
    }

    // With neither title nor file name the subject stays empty, but the attachment still gets a
    // name.
    const QString attachmentName = m_fileInfo.fileName.isEmpty() ? tr("document.pdf") : m_fileInfo.fileName;
    PDFTarnEmailDialog dialog(data, attachmentName, subject, m_mainWindow);
    dialog.exec();
}

}   // namespace pdfviewer
