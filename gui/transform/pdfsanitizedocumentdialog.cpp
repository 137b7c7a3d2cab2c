// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog that strips chosen kinds of content from a document, in the background.
#include "pdfsanitizedocumentdialog.h"

#include "ui_pdfsanitizedocumentdialog.h"

#include "pdfdocumentwriter.h"
#include "pdfwidgetutils.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QElapsedTimer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPushButton>

namespace pdfviewer
{

PDFSanitizeDocumentDialog::PDFSanitizeDocumentDialog(const pdf::PDFDocument* document, QWidget* parent)
    : QDialog(parent), ui(new Ui_PDFSanitizeDocumentDialog), m_document(document), m_sanitizer(pdf::PDFDocumentSanitizer::All, nullptr)
{
    ui->setupUi(this);

    // Hidden text is often what makes a scan searchable: kept unless asked.
    m_sanitizer.setFlags(m_sanitizer.getFlags() & ~pdf::PDFDocumentSanitizer::SanitizationFlags(pdf::PDFDocumentSanitizer::InvisibleText));

    auto addCheckBox = [this](const QString& text, pdf::PDFDocumentSanitizer::SanitizationFlag flag) {
        QCheckBox* checkBox = new QCheckBox(text, this);
        checkBox->setChecked(m_sanitizer.getFlags().testFlag(flag));
        connect(checkBox, &QCheckBox::clicked, this, [this, flag](bool checked) {
            pdf::PDFDocumentSanitizer::SanitizationFlags flags = m_sanitizer.getFlags();
            flags.setFlag(flag, checked);
            m_sanitizer.setFlags(flags);
        });
        ui->groupBoxLayout->addWidget(checkBox);
    };
    addCheckBox(tr("Remove document info"), pdf::PDFDocumentSanitizer::DocumentInfo);
    addCheckBox(tr("Remove all metadata"), pdf::PDFDocumentSanitizer::Metadata);
    addCheckBox(tr("Remove outline"), pdf::PDFDocumentSanitizer::Outline);
    addCheckBox(tr("Remove file attachments"), pdf::PDFDocumentSanitizer::FileAttachments);
    addCheckBox(tr("Remove embedded search index"), pdf::PDFDocumentSanitizer::EmbeddedSearchIndex);
    addCheckBox(tr("Remove comments and other markup annotations"), pdf::PDFDocumentSanitizer::MarkupAnnotations);
    addCheckBox(tr("Remove page thumbnails"), pdf::PDFDocumentSanitizer::PageThumbnails);
    addCheckBox(tr("Remove page labels"), pdf::PDFDocumentSanitizer::PageLabels);
    addCheckBox(tr("Remove invisible text (OCR layer)"), pdf::PDFDocumentSanitizer::InvisibleText);

    m_sanitizeButton = ui->buttonBox->addButton(tr("Sanitize"), QDialogButtonBox::ActionRole);

    connect(m_sanitizeButton, &QPushButton::clicked, this, &PDFSanitizeDocumentDialog::onSanitizeButtonClicked);
    connect(&m_sanitizer, &pdf::PDFDocumentSanitizer::sanitizationStarted, this, &PDFSanitizeDocumentDialog::onSanitizationStarted);
    connect(&m_sanitizer, &pdf::PDFDocumentSanitizer::sanitizationProgress, this, &PDFSanitizeDocumentDialog::onSanitizationProgress);
    connect(&m_sanitizer, &pdf::PDFDocumentSanitizer::sanitizationFinished, this, &PDFSanitizeDocumentDialog::onSanitizationFinished);
    connect(this, &PDFSanitizeDocumentDialog::displaySanitizationInfo, this, &PDFSanitizeDocumentDialog::onDisplaySanitizationInfo);

    pdf::PDFWidgetUtils::scaleWidget(this, QSize(640, 380));
    updateUi();
    pdf::PDFWidgetUtils::style(this);
}

PDFSanitizeDocumentDialog::~PDFSanitizeDocumentDialog()
{
    // The run uses the dialog's members; it may not outlive them.
    m_future.waitForFinished();
    delete ui;
}

void PDFSanitizeDocumentDialog::reject()
{
    if (m_sanitizationInProgress)
        return;
    QDialog::reject();
}

void PDFSanitizeDocumentDialog::closeEvent(QCloseEvent* event)
{
    if (m_sanitizationInProgress)
    {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void PDFSanitizeDocumentDialog::sanitize()
{
    QElapsedTimer timer;
    timer.start();

    QString errorText;
    m_failed = false;
    try
    {
        m_sanitizer.setStorage(m_document->getStorage());
        m_sanitizer.sanitize();
        m_sanitizedDocument = pdf::PDFDocument(m_sanitizer.takeStorage(), pdf::PDFVersion(2, 0), QByteArray());
    }
    catch (const pdf::PDFException& exception)
    {
        errorText = exception.getMessage();
    }
    catch (const std::exception& exception)
    {
        errorText = QString::fromLocal8Bit(exception.what());
    }

    if (!errorText.isEmpty())
    {
        m_failed = true;
        m_sanitizer.setStorage(pdf::PDFObjectStorage());
        QMetaObject::invokeMethod(this, [this, errorText]() { onSanitizationFailed(errorText); }, Qt::QueuedConnection);
        return;
    }

    m_msecsElapsed = double(timer.nsecsElapsed()) / 1000000.0;
    m_bytesBeforeSanitization = pdf::PDFDocumentWriter::getDocumentFileSize(m_document);
    m_bytesAfterSanitization = pdf::PDFDocumentWriter::getDocumentFileSize(&m_sanitizedDocument);
    emit displaySanitizationInfo();
}

void PDFSanitizeDocumentDialog::updateUi()
{
    for (QCheckBox* checkBox : findChildren<QCheckBox*>())
        checkBox->setEnabled(!m_sanitizationInProgress);
    m_sanitizeButton->setEnabled(!m_sanitizationInProgress);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(m_sanitized && !m_sanitizationInProgress);
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setEnabled(!m_sanitizationInProgress);
}

void PDFSanitizeDocumentDialog::onSanitizeButtonClicked()
{
    m_sanitizationInProgress = true;
    m_future = QtConcurrent::run(QThreadPool::globalInstance(), [this]() { sanitize(); });
    updateUi();
}

void PDFSanitizeDocumentDialog::onSanitizationStarted()
{
    ui->logTextEdit->setPlainText(tr("Sanitization started!"));
}

void PDFSanitizeDocumentDialog::onSanitizationProgress(QString progressText)
{
    appendLog(progressText);
}

void PDFSanitizeDocumentDialog::onSanitizationFinished()
{
    appendLog(tr("Sanitization finished!"));
    // The run may still be building the document and measuring it.
    m_future.waitForFinished();
    m_sanitizationInProgress = false;
    m_sanitized = !m_failed;
    updateUi();
}

void PDFSanitizeDocumentDialog::onSanitizationFailed(const QString& errorText)
{
    appendLog(tr("Sanitization failed: %1").arg(errorText));
    m_future.waitForFinished();
    m_sanitizationInProgress = false;
    m_sanitized = false;
    updateUi();
}

void PDFSanitizeDocumentDialog::onDisplaySanitizationInfo()
{
    QStringList lines;
    lines << tr("Sanitized in %1 msecs").arg(m_msecsElapsed);
    const qint64 before = m_bytesBeforeSanitization;
    const qint64 after = m_bytesAfterSanitization;
    if (before != -1 && after != -1)
    {
        const double ratio = before > 0 ? double(after) * 100.0 / double(before) : 100.0;
        lines << tr("Bytes before sanitization: %1").arg(before);
        lines << tr("Bytes after sanitization:  %1").arg(after);
        lines << tr("Bytes saved by sanitization: %1").arg(before - after);
        lines << tr("Compression ratio: %1 %").arg(ratio);
    }
    appendLog(lines.join("\n"));
}

void PDFSanitizeDocumentDialog::appendLog(const QString& text)
{
    ui->logTextEdit->setPlainText(QString("%1\n%2").arg(ui->logTextEdit->toPlainText(), text));
}

}   // namespace pdfviewer
