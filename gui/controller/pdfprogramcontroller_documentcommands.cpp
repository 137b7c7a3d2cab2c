// SPDX-License-Identifier: AGPL-3.0-or-later
// Controller commands on the whole document: page geometry, external links, rendering errors, certificates, project pages.
#include "pdfprogramcontroller.h"

#include "imainwindow.h"

#include "pdfannotation.h"
#include "pdfcertificatemanagerdialog.h"
#include "pdfdocumentbuilder.h"
#include "pdfdrawwidget.h"
#include "pdfpagegeometry.h"
#include "pdfpagegeometrydialog.h"
#include "pdfrenderingerrorswidget.h"

#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace pdfviewer
{

namespace
{

// The project's own pages.
const char* const SourceCodeAddress = "https://pdftarn.org/source";
const char* const SponsorshipAddress = "https://pdftarn.org/sponsor";

// Four seconds. The same text is also shown in a message box, so the status bar is only a reminder
// after that box is closed.
constexpr int StatusMessageTimeoutMs = 4000;

// Shown when no browser could be started: the address, selected, to copy.
void showWebAddress(QWidget* parent, const QString& address)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("webAddressDialog"));
    dialog.setWindowTitle(QCoreApplication::translate("pdfviewer::PDFProgramController", "Web Page"));
    QVBoxLayout* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QCoreApplication::translate("pdfviewer::PDFProgramController",
                                                             "No web browser could be started. Open this address in a browser:"),
                                 &dialog));
    QLineEdit* addressEdit = new QLineEdit(address, &dialog);
    addressEdit->setObjectName(QStringLiteral("webAddressEdit"));
    addressEdit->setReadOnly(true);
    // As wide as the whole address in the field's own font plus 24 pixels for the frame and
    // margins, so that it can be read without scrolling.
    addressEdit->setMinimumWidth(addressEdit->fontMetrics().horizontalAdvance(address) + 24);
    addressEdit->selectAll();
    layout->addWidget(addressEdit);
    QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // A button with the action role neither accepts nor rejects the box, so the dialog stays open
    // after copying. Only Close, which has the reject role, ends it.
    QPushButton* copyButton = buttons->addButton(QCoreApplication::translate("pdfviewer::PDFProgramController", "Copy Address"),
                                                 QDialogButtonBox::ActionRole);
    QObject::connect(copyButton, &QPushButton::clicked, &dialog, [address]() { QGuiApplication::clipboard()->setText(address); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.exec();
}

// Hands the address to the desktop's opener, which reports whether a browser
// took it; when none did, the address is shown to be copied.
void openWebAddress(QObject* owner, QWidget* parent, const QString& address)
{
    // The result is empty where xdg-open is not installed, and QDesktopServices takes over then.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
    {
        // The platform's own way, which says whether it found a browser.
        if (!QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode)))
        {
            showWebAddress(parent, address);
        }
        return;
    }

    // The process outlives this function. Both outcomes below delete it, and the owner as its
    // parent does so if neither is ever reported.
    QProcess* process = new QProcess(owner);
    // The window may be gone by the time the opener reports. The guarded pointer is then null and
    // the address dialog opens without a parent.
    QPointer<QWidget> dialogParent(parent);
    auto failed = [process, dialogParent, address]() {
        process->deleteLater();
        showWebAddress(dialogParent.data(), address);
    };
    // Only a failed start is handled here, because QProcess emits no finished signal in that case.
    // A crash emits both signals, so reacting to it here as well would show the dialog twice and
    // schedule the deletion twice.
    QObject::connect(process, &QProcess::errorOccurred, owner, [process, failed](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
        {
            failed();
        }
    });
    QObject::connect(process, &QProcess::finished, owner, [process, failed](int exitCode, QProcess::ExitStatus exitStatus) {
        if (exitStatus != QProcess::NormalExit || exitCode != 0)
        {
            failed();
            return;
        }
        process->deleteLater();
    });
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The address travels as one argument and through no shell, so characters such as & or ? in it
    // need no quoting. The start comes after both connections so that no outcome is missed.
    process->start(opener, { address });
}

}   // namespace

// Applies the dialog's settings to a copy of the document and hands the copy on only when it
// differs from the shown one. A refused dialog or a failed operation leaves the shown document as
// it was.
void PDFProgramController::onActionPageGeometryTriggered()
{
    if (!m_pdfDocument)
    {
        return;
    }

    pdf::PDFPageGeometryDialog dialog(m_mainWindow);
    dialog.setPageCount(pdf::PDFInteger(m_pdfDocument->getCatalog()->getPageCount()));
    const std::vector<pdf::PDFInteger> shownPages = m_pdfWidget->getDrawWidget()->getCurrentPages();
    if (!shownPages.empty())
    {
        // The settings are read, changed in one place and written back, so the dialog's other
        // defaults survive.
        pdf::PDFPageGeometry::Settings settings = dialog.getSettings();
        // Page indices start at 0 and the range text at 1: with the page of index 4 shown first,
        // the dialog proposes "5". Further visible pages are not included.
        settings.pageRange = QString::number(shownPages.front() + 1);
        dialog.setSettings(settings);
    }
    if (dialog.exec() != QDialog::Accepted)
    {
        return;
    }

    // Other holders of the shared pointer, such as a tab record, see the same document object, so
    // it must not be changed in place.
    pdf::PDFDocument changed = *m_pdfDocument;
    pdf::PDFModifiedDocument::ModificationFlags flags = pdf::PDFModifiedDocument::None;
    const pdf::PDFOperationResult result = pdf::PDFPageGeometry::apply(changed, dialog.getSettings(), flags);
    if (!result)
    {
        QMessageBox::critical(m_mainWindow, tr("Error"), result.getErrorMessage(), QMessageBox::Ok);
        return;
    }
    // Accepting settings that change nothing is not treated as a modification. The comparison has
    // to come before the move below, which empties the copy.
    if (changed != *m_pdfDocument)
    {
        pdf::PDFDocumentPointer pointer(new pdf::PDFDocument(std::move(changed)));
        onDocumentModified(pdf::PDFModifiedDocument(pointer, m_optionalContentActivity, flags));
    }
}

// Works in two passes: the first collects page and annotation pairs, the second removes them.
// Removing during the first pass would alter the annotation arrays while they are being walked.
void PDFProgramController::onActionRemoveExternalLinksTriggered()
{
    if (!m_pdfDocument)
    {
        return;
    }

    pdf::PDFDocumentModifier modifier(m_pdfDocument.data());
    pdf::PDFDocumentBuilder* builder = modifier.getBuilder();
    std::vector<std::pair<pdf::PDFObjectReference, pdf::PDFObjectReference>> links;
    try
    {
        // The page list is taken after flattening; keep this order, since the references collected
        // below belong to the flattened tree.
        builder->flattenPageTree();
        for (const pdf::PDFObjectReference page : builder->getPages())
        {
            const pdf::PDFObject& pageObject = builder->getObjectByReference(page);
            const pdf::PDFDictionary* dictionary = pageObject.isStream() ? pageObject.getStream()->getDictionary() : pageObject.getDictionary();
            if (!dictionary)
            {
                continue;
            }
            // The entry may be an indirect reference to the array, so it is resolved through the
            // builder first. A page without annotations yields null and is skipped.
            const pdf::PDFArray* annotations = builder->getObject(dictionary->get("Annots")).getArray();
            if (!annotations)
            {
                continue;
            }
            for (const pdf::PDFObject& item : *annotations)
            {
                // Removal works by reference, so an annotation written directly into the array is
                // passed over.
                if (!item.isReference())
                {
                    continue;
                }
                const pdf::PDFAnnotationPtr annotation = pdf::PDFAnnotation::parse(&builder->getStorage(), item.getReference());
                if (annotation && annotation->isExternalLinkAnnotation())
                {
                    links.emplace_back(page, item.getReference());
                }
            }
        }
    }
    catch (const pdf::PDFException& exception)
    {
        QMessageBox::critical(m_mainWindow, tr("Error"), exception.getMessage(), QMessageBox::Ok);
        return;
    }

    auto report = [this](const QString& text) {
        QMessageBox::information(m_mainWindow, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok);
        if (m_mainWindowInterface)
        {
            m_mainWindowInterface->setStatusBarMessage(text, StatusMessageTimeoutMs);
        }
    };

    if (links.empty())
    {
        report(tr("No external link annotations found."));
        return;
    }

    try
    {
        // An exception in this loop leaves the shown document alone, because the modified one is
        // handed over only after finalize has returned true.
        for (const auto& [page, annotation] : links)
        {
            builder->removeAnnotation(page, annotation);
        }
        modifier.markAnnotationsChanged();
        if (modifier.finalize())
        {
            onDocumentModified(pdf::PDFModifiedDocument(modifier.getDocument(), m_optionalContentActivity, modifier.getFlags()));
        }
    }
    catch (const pdf::PDFException& exception)
    {
        QMessageBox::critical(m_mainWindow, tr("Error"), exception.getMessage(), QMessageBox::Ok);
        return;
    }
    report(tr("External link annotations removed: %1.").arg(links.size()));
}

void PDFProgramController::onActionRenderingErrorsTriggered()
{
    pdf::PDFRenderingErrorsWidget widget(m_mainWindow, m_pdfWidget);
    widget.exec();
}

void PDFProgramController::onActionCertificateManagerTriggered()
{
    // The dialog edits the store's file; the list the program verifies with
    // goes there first and is read back afterwards, so that neither side
    // overwrites the other when the settings are written.
    m_certificateStore.saveDefaultUserCertificates();
    {
        // The inner block destroys the dialog before the list is read back below, so nothing the
        // dialog holds can outlast the reload.
        pdf::PDFCertificateManagerDialog dialog(getMainWindow());
        dialog.exec();
    }
    m_certificateStore.loadDefaultUserCertificates();
}

void PDFProgramController::onActionGetSource()
{
    openWebAddress(this, getMainWindow(), QString::fromLatin1(SourceCodeAddress));
}

void PDFProgramController::onActionBecomeSponsor()
{
    openWebAddress(this, getMainWindow(), QString::fromLatin1(SponsorshipAddress));
}

}   // namespace pdfviewer
