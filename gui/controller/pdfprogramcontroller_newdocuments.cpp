// SPDX-License-Identifier: AGPL-3.0-or-later
// Documents without a file yet: a blank document, a document made of
// pictures, and a picture opened as if it were a document.

#include "pdfprogramcontroller.h"

#include "pdfrecentfilemanager.h"
#include "pdfviewersettings.h"

#include "pdfpageoperations.h"
#include "pdftarnpageorganizer.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>

namespace pdfviewer
{

namespace
{

// A blank document is one US Letter page.
const QSizeF BlankDocumentPageSize(612.0, 792.0);

}   // namespace

void PDFProgramController::showNewDocument(pdf::PDFDocument&& document)
{
    // The prepared tab is empty: either a new one, or the current one without a document.
    prepareNewDocumentTab();

    m_pdfDocument = pdf::PDFDocumentPointer(new pdf::PDFDocument(std::move(document)));
    m_signatures.clear();
    m_isSignatureWarningAccepted = false;
    // The installation refreshes the title and the tab bar.
    setDocument(pdf::PDFModifiedDocument(m_pdfDocument, m_optionalContentActivity, pdf::PDFModifiedDocument::Reset), m_signatures, false);
}

void PDFProgramController::newDocument()
{
    if (!canClose())
    {
        return;
    }
    showNewDocument(pdf::PDFPageOperations::createBlankDocument(BlankDocumentPageSize));
}

void PDFProgramController::createDocumentFromImages()
{
    if (!canClose())
    {
        return;
    }

    const QStringList files = QFileDialog::getOpenFileNames(
        m_mainWindow, tr("Create PDF from Pictures"), m_settings->getDirectory(),
        tr("Pictures (*.png *.jpg *.jpeg *.jpe *.tif *.tiff *.bmp *.gif *.webp *.PNG *.JPG *.JPEG *.TIF *.TIFF);;All files (*)"));
    if (files.isEmpty())
    {
        return;
    }

    const QStringList sizes{ tr("The size of each picture"), tr("Letter, the picture fitted into the page"), tr("A4, the picture fitted into the page") };
    bool ok = false;
    const QString chosen =
        QInputDialog::getItem(m_mainWindow, tr("Create PDF from Pictures"), tr("One picture per page. Size of the pages:"), sizes, 0, false, &ok);
    if (!ok)
    {
        return;
    }
    int mode = 0;
    if (chosen == sizes.at(1))
    {
        mode = 1;
    }
    else if (chosen == sizes.at(2))
    {
        mode = 2;
    }

    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    pdf::PDFDocument document;
    const pdf::PDFOperationResult result =
        pdf::PDFTarnPageOrganizer::createDocumentFromImageFiles(files, pdf::PDFTarnPageOrganizer::ImagePageSize(mode), &document);
    QGuiApplication::restoreOverrideCursor();

    if (!result)
    {
        QMessageBox::critical(m_mainWindow, QApplication::applicationDisplayName(), result.getErrorMessage(), QMessageBox::Ok);
        return;
    }
    showNewDocument(std::move(document));
}

void PDFProgramController::openImageAsDocument(const QString& fileName)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    pdf::PDFDocument document;
    const pdf::PDFOperationResult result =
        pdf::PDFTarnPageOrganizer::createDocumentFromImageFiles({ fileName }, pdf::PDFTarnPageOrganizer::ImagePageSize(0), &document);
    QGuiApplication::restoreOverrideCursor();

    if (!result)
    {
        QMessageBox::critical(m_mainWindow, QApplication::applicationDisplayName(), result.getErrorMessage(), QMessageBox::Ok);
        return;
    }

    showNewDocument(std::move(document));
    const QFileInfo pictureInfo(fileName);
    m_fileInfo.fileName = pictureInfo.completeBaseName() + QLatin1String(".pdf");
    m_fileInfo.path = pictureInfo.absolutePath();
    // The title and the tab bar show the new name.
    updateTitle();

    if (isRememberingDocuments())
    {
        m_settings->setDirectory(pictureInfo.absolutePath());
        m_recentFileManager->addRecentFile(fileName);
    }
}

}   // namespace pdfviewer
