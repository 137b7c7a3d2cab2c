// SPDX-License-Identifier: AGPL-3.0-or-later
// The frame the optimize and sanitize dialogs share: option check boxes, a run on a copy of the document in the background, its log and sizes.
#include "pdfstoragetransformdialog.h"

#include "pdfdocumentwriter.h"
#include "pdfwidgetutils.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QElapsedTimer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

namespace pdfviewer
{

// Runs a transformation of a document in the background and shows its log, duration and size
// change. A derived class calls setUpForm first, then adds its options, and implements transform,
// which run calls on a pool thread. Everything that touches widgets comes back to the window's
// thread through queued calls. The running and finished flags are changed only there, and updateUi
// derives the button states from them.
PDFStorageTransformDialog::PDFStorageTransformDialog(const pdf::PDFDocument* document, QWidget* parent) : QDialog(parent), m_document(document)
{
}

// Has to run after the derived class has built its form and before any check box is added, since
// the other methods use the pointers stored here without checking them.
void PDFStorageTransformDialog::setUpForm(QBoxLayout* optionLayout, QPlainTextEdit* log, QDialogButtonBox* buttonBox, Texts texts)
{
    m_optionLayout = optionLayout;
    m_log = log;
    m_buttonBox = buttonBox;
    m_texts = std::move(texts);

    m_actionButton = m_buttonBox->addButton(m_texts.action, QDialogButtonBox::ActionRole);
    connect(m_actionButton, &QPushButton::clicked, this, &PDFStorageTransformDialog::onActionButtonClicked);
    connect(this, &PDFStorageTransformDialog::displayRunInfo, this, &PDFStorageTransformDialog::onDisplayRunInfo);

    pdf::PDFWidgetUtils::scaleWidget(this, QSize(640, 380));
    updateUi();
    pdf::PDFWidgetUtils::style(this);
}

QCheckBox* PDFStorageTransformDialog::addCheckBox(const QString& text, bool checked)
{
    QCheckBox* checkBox = new QCheckBox(text, this);
    checkBox->setChecked(checked);
    m_optionLayout->addWidget(checkBox);
    return checkBox;
}

void PDFStorageTransformDialog::reject()
{
    if (m_running)
        return;
    QDialog::reject();
}

void PDFStorageTransformDialog::closeEvent(QCloseEvent* event)
{
    if (m_running)
    {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void PDFStorageTransformDialog::run()
{
    QElapsedTimer timer;
    timer.start();

    QString errorText;
    m_failed = false;
    try
    {
        // The result is replaced only when transform and the construction both succeed; after an
        // exception the previous document is still in place.
        m_resultDocument = pdf::PDFDocument(transform(m_document->getStorage()), pdf::PDFVersion(2, 0), QByteArray());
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
        // The widgets may not be touched from this thread, so the text is copied into a call that
        // runs later on the window's thread.
        QMetaObject::invokeMethod(this, [this, errorText]() { onRunFailed(errorText); }, Qt::QueuedConnection);
        return;
    }

    // Taken before the sizes are measured, so the time covers only the transformation and building
    // the document.
    m_msecsElapsed = double(timer.nsecsElapsed()) / 1000000.0;
    m_bytesBefore = pdf::PDFDocumentWriter::getDocumentFileSize(m_document);
    m_bytesAfter = pdf::PDFDocumentWriter::getDocumentFileSize(&m_resultDocument);
    emit displayRunInfo();
}

void PDFStorageTransformDialog::updateUi()
{
    for (QCheckBox* checkBox : findChildren<QCheckBox*>())
        checkBox->setEnabled(!m_running);
    m_actionButton->setEnabled(!m_running);
    // OK needs a successful last run, because the result is read after it is pressed.
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(m_finished && !m_running);
    m_buttonBox->button(QDialogButtonBox::Cancel)->setEnabled(!m_running);
}

void PDFStorageTransformDialog::onActionButtonClicked()
{
    // Set before the task starts, so that closing is blocked and the options are locked for the
    // whole run.
    m_running = true;
    m_future = QtConcurrent::run(QThreadPool::globalInstance(), [this]() { run(); });
    updateUi();
}

void PDFStorageTransformDialog::onRunStarted()
{
    m_log->setPlainText(m_texts.started);
    scrollLogToEnd();
}

void PDFStorageTransformDialog::onRunProgress(QString progressText)
{
    appendLog(progressText);
}

void PDFStorageTransformDialog::onRunFinished()
{
    appendLog(m_texts.finished);
    // The run may still be building the document and measuring it.
    m_future.waitForFinished();
    // Reading the failure flag is valid only after the wait: the transformation can report its end
    // and the run can still fail while building the document.
    m_running = false;
    m_finished = !m_failed;
    updateUi();
}

// May follow onRunFinished for the same run, and then takes back its state so that OK is disabled.
void PDFStorageTransformDialog::onRunFailed(const QString& errorText)
{
    appendLog(m_texts.failed.arg(errorText));
    m_future.waitForFinished();
    m_running = false;
    m_finished = false;
    updateUi();
}

void PDFStorageTransformDialog::onDisplayRunInfo()
{
    QStringList lines;
    lines << m_texts.elapsed.arg(m_msecsElapsed);
    // A size of -1 means it could not be determined; the log then shows the time alone.
    if (m_bytesBefore != -1 && m_bytesAfter != -1)
    {
        // With 200000 bytes before and 150000 after, the ratio is 75 and 50000 bytes are saved. An
        // empty size before gives 100 instead of a division by zero.
        const double ratio = m_bytesBefore > 0 ? double(m_bytesAfter) * 100.0 / double(m_bytesBefore) : 100.0;
        lines << m_texts.before.arg(m_bytesBefore);
        lines << m_texts.after.arg(m_bytesAfter);
        lines << m_texts.saved.arg(m_bytesBefore - m_bytesAfter);
        lines << tr("Compression ratio: %1 %").arg(ratio);
    }
    appendLog(lines.join("\n"));
}

void PDFStorageTransformDialog::appendLog(const QString& text)
{
    m_log->setPlainText(QString("%1\n%2").arg(m_log->toPlainText(), text));
    scrollLogToEnd();
}

void PDFStorageTransformDialog::scrollLogToEnd()
{
    // The newest line is the one that matters: it says how far the run is.
    m_log->moveCursor(QTextCursor::End);
    m_log->ensureCursorVisible();
    m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
}

}   // namespace pdfviewer
