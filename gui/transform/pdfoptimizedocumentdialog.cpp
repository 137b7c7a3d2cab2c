// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog that optimizes a document's objects without loss, in the background.
#include "pdfoptimizedocumentdialog.h"

#include "ui_pdfoptimizedocumentdialog.h"

#include "pdfdocumentwriter.h"
#include "pdfwidgetutils.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QElapsedTimer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPushButton>

namespace pdfviewer
{

PDFOptimizeDocumentDialog::PDFOptimizeDocumentDialog(const pdf::PDFDocument* document, QWidget* parent)
    : QDialog(parent), ui(new Ui_PDFOptimizeDocumentDialog), m_document(document), m_optimizer(pdf::PDFOptimizer::All, nullptr)
{
    ui->setupUi(this);

    auto addCheckBox = [this](const QString& text, pdf::PDFOptimizer::OptimizationFlag flag) {
        QCheckBox* checkBox = new QCheckBox(text, this);
        checkBox->setChecked(m_optimizer.getFlags().testFlag(flag));
        connect(checkBox, &QCheckBox::clicked, this, [this, flag](bool checked) {
            pdf::PDFOptimizer::OptimizationFlags flags = m_optimizer.getFlags();
            flags.setFlag(flag, checked);
            m_optimizer.setFlags(flags);
        });
        ui->groupBoxLayout->addWidget(checkBox);
    };
    addCheckBox(tr("Embed (dereference) simple objects, such as int, bool, real"), pdf::PDFOptimizer::DereferenceSimpleObjects);
    addCheckBox(tr("Remove null objects from dictionary entries"), pdf::PDFOptimizer::RemoveNullObjects);
    addCheckBox(tr("Remove unused objects (objects unreachable from document root object)"), pdf::PDFOptimizer::RemoveUnusedObjects);
    addCheckBox(tr("Merge identical objects"), pdf::PDFOptimizer::MergeIdenticalObjects);
    addCheckBox(tr("Shrink object storage (squeeze free entries)"), pdf::PDFOptimizer::ShrinkObjectStorage);
    addCheckBox(tr("Recompress flate streams by maximal compression"), pdf::PDFOptimizer::RecompressFlateStreams);

    m_optimizeButton = ui->buttonBox->addButton(tr("Optimize"), QDialogButtonBox::ActionRole);

    connect(m_optimizeButton, &QPushButton::clicked, this, &PDFOptimizeDocumentDialog::onOptimizeButtonClicked);
    connect(&m_optimizer, &pdf::PDFOptimizer::optimizationStarted, this, &PDFOptimizeDocumentDialog::onOptimizationStarted);
    connect(&m_optimizer, &pdf::PDFOptimizer::optimizationProgress, this, &PDFOptimizeDocumentDialog::onOptimizationProgress);
    connect(&m_optimizer, &pdf::PDFOptimizer::optimizationFinished, this, &PDFOptimizeDocumentDialog::onOptimizationFinished);
    connect(this, &PDFOptimizeDocumentDialog::displayOptimizationInfo, this, &PDFOptimizeDocumentDialog::onDisplayOptimizationInfo);

    pdf::PDFWidgetUtils::scaleWidget(this, QSize(640, 380));
    updateUi();
    pdf::PDFWidgetUtils::style(this);
}

PDFOptimizeDocumentDialog::~PDFOptimizeDocumentDialog()
{
    // The run uses the dialog's members; it may not outlive them.
    m_future.waitForFinished();
    delete ui;
}

void PDFOptimizeDocumentDialog::reject()
{
    if (m_optimizationInProgress)
        return;
    QDialog::reject();
}

void PDFOptimizeDocumentDialog::closeEvent(QCloseEvent* event)
{
    if (m_optimizationInProgress)
    {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void PDFOptimizeDocumentDialog::optimize()
{
    QElapsedTimer timer;
    timer.start();

    QString errorText;
    m_failed = false;
    try
    {
        m_optimizer.setStorage(m_document->getStorage());
        m_optimizer.optimize();
        m_optimizedDocument = pdf::PDFDocument(m_optimizer.takeStorage(), pdf::PDFVersion(2, 0), QByteArray());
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
        m_optimizer.setStorage(pdf::PDFObjectStorage());
        QMetaObject::invokeMethod(this, [this, errorText]() { onOptimizationFailed(errorText); }, Qt::QueuedConnection);
        return;
    }

    m_optimizationInfo.msecsElapsed = double(timer.nsecsElapsed()) / 1000000.0;
    timer.invalidate();
    m_optimizationInfo.bytesBeforeOptimization = pdf::PDFDocumentWriter::getDocumentFileSize(m_document);
    m_optimizationInfo.bytesAfterOptimization = pdf::PDFDocumentWriter::getDocumentFileSize(&m_optimizedDocument);
    emit displayOptimizationInfo();
}

void PDFOptimizeDocumentDialog::updateUi()
{
    for (QCheckBox* checkBox : findChildren<QCheckBox*>())
        checkBox->setEnabled(!m_optimizationInProgress);
    m_optimizeButton->setEnabled(!m_optimizationInProgress);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(m_optimized && !m_optimizationInProgress);
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setEnabled(!m_optimizationInProgress);
}

void PDFOptimizeDocumentDialog::onOptimizeButtonClicked()
{
    m_optimizationInProgress = true;
    m_future = QtConcurrent::run(QThreadPool::globalInstance(), [this]() { optimize(); });
    updateUi();
}

void PDFOptimizeDocumentDialog::onOptimizationStarted()
{
    ui->logTextEdit->setPlainText(tr("Optimization started!"));
}

void PDFOptimizeDocumentDialog::onOptimizationProgress(QString progressText)
{
    appendLog(progressText);
}

void PDFOptimizeDocumentDialog::onOptimizationFinished()
{
    appendLog(tr("Optimization finished!"));
    // The run may still be building the document and measuring it.
    m_future.waitForFinished();
    m_optimizationInProgress = false;
    m_optimized = !m_failed;
    updateUi();
}

void PDFOptimizeDocumentDialog::onOptimizationFailed(const QString& errorText)
{
    appendLog(tr("Optimization failed: %1").arg(errorText));
    m_future.waitForFinished();
    m_optimizationInProgress = false;
    m_optimized = false;
    updateUi();
}

void PDFOptimizeDocumentDialog::onDisplayOptimizationInfo()
{
    QStringList lines;
    lines << tr("Optimized in %1 msecs").arg(m_optimizationInfo.msecsElapsed);
    const qint64 before = m_optimizationInfo.bytesBeforeOptimization;
    const qint64 after = m_optimizationInfo.bytesAfterOptimization;
    if (before != -1 && after != -1)
    {
        const double ratio = before > 0 ? double(after) * 100.0 / double(before) : 100.0;
        lines << tr("Bytes before optimization: %1").arg(before);
        lines << tr("Bytes after optimization:  %1").arg(after);
        lines << tr("Bytes saved by optimization: %1").arg(before - after);
        lines << tr("Compression ratio: %1 %").arg(ratio);
    }
    appendLog(lines.join("\n"));
}

void PDFOptimizeDocumentDialog::appendLog(const QString& text)
{
    ui->logTextEdit->setPlainText(QString("%1\n%2").arg(ui->logTextEdit->toPlainText(), text));
}

}   // namespace pdfviewer
