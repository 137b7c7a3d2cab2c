// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog that strips chosen kinds of content from a document, in the background.
#include "pdfsanitizedocumentdialog.h"

#include "ui_pdfsanitizedocumentdialog.h"

namespace pdfviewer
{

// Offers a check box for each kind of content to remove and runs the sanitizer on the document's
// storage. The base class owns the form logic, the background task and the result; this class
// supplies the texts, the options and transform. The sanitizer's signals drive the base class's
// log and button states.
PDFSanitizeDocumentDialog::PDFSanitizeDocumentDialog(const pdf::PDFDocument* document, QWidget* parent)
    : PDFStorageTransformDialog(document, parent), ui(new Ui_PDFSanitizeDocumentDialog), m_sanitizer(pdf::PDFDocumentSanitizer::All, nullptr)
{
    ui->setupUi(this);

    // Hidden text is often what makes a scan searchable: kept unless asked.
    m_sanitizer.setFlags(m_sanitizer.getFlags() & ~pdf::PDFDocumentSanitizer::SanitizationFlags(pdf::PDFDocumentSanitizer::InvisibleText));

    // Must come before the options, because their check boxes go into the layout that is stored
    // here.
    setUpForm(ui->groupBoxLayout, ui->logTextEdit, ui->buttonBox,
              { tr("Sanitize"), tr("Sanitization started!"), tr("Sanitization finished!"), tr("Sanitization failed: %1"),
                tr("Sanitized in %1 msecs"), tr("Bytes before sanitization: %1"), tr("Bytes after sanitization:  %1"),
                tr("Bytes saved by sanitization: %1") });

    using Sanitizer = pdf::PDFDocumentSanitizer;
    addOption(tr("Remove document info"), m_sanitizer, Sanitizer::DocumentInfo);
    addOption(tr("Remove all metadata"), m_sanitizer, Sanitizer::Metadata);
    addOption(tr("Remove outline"), m_sanitizer, Sanitizer::Outline);
    addOption(tr("Remove file attachments"), m_sanitizer, Sanitizer::FileAttachments);
    addOption(tr("Remove embedded search index"), m_sanitizer, Sanitizer::EmbeddedSearchIndex);
    addOption(tr("Remove comments and other markup annotations"), m_sanitizer, Sanitizer::MarkupAnnotations);
    addOption(tr("Remove page thumbnails"), m_sanitizer, Sanitizer::PageThumbnails);
    addOption(tr("Remove page labels"), m_sanitizer, Sanitizer::PageLabels);
    addOption(tr("Remove invisible text (OCR layer)"), m_sanitizer, Sanitizer::InvisibleText);

    // The sanitizer emits these from the background thread, so they are queued and handled on the
    // window's thread.
    connect(&m_sanitizer, &Sanitizer::sanitizationStarted, this, &PDFSanitizeDocumentDialog::onRunStarted);
    connect(&m_sanitizer, &Sanitizer::sanitizationProgress, this, &PDFSanitizeDocumentDialog::onRunProgress);
    connect(&m_sanitizer, &Sanitizer::sanitizationFinished, this, &PDFSanitizeDocumentDialog::onRunFinished);
}

PDFSanitizeDocumentDialog::~PDFSanitizeDocumentDialog()
{
    // Waiting in the base destructor would be too late: the sanitizer and the transform override
    // would already be gone.
    waitForRun();
    delete ui;
}

// Called by the base class's run on a background thread. An exception from the sanitizer passes
// through to run, which reports it.
pdf::PDFObjectStorage PDFSanitizeDocumentDialog::transform(pdf::PDFObjectStorage storage)
{
    m_sanitizer.setStorage(std::move(storage));
    m_sanitizer.sanitize();
    return m_sanitizer.takeStorage();
}

}   // namespace pdfviewer
