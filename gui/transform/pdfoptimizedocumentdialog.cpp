// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog that optimizes a document's objects without loss, in the background.
#include "pdfoptimizedocumentdialog.h"

#include "ui_pdfoptimizedocumentdialog.h"

namespace pdfviewer
{

// setupUi() has to run first, because setUpForm() is handed the widgets it creates. The optimizer
// starts with the All flags, and each addOption() call pairs one label with one optimizer flag.
PDFOptimizeDocumentDialog::PDFOptimizeDocumentDialog(const pdf::PDFDocument* document, QWidget* parent)
    : PDFStorageTransformDialog(document, parent), ui(new Ui_PDFOptimizeDocumentDialog), m_optimizer(pdf::PDFOptimizer::All, nullptr)
{
    ui->setupUi(this);

    setUpForm(ui->groupBoxLayout, ui->logTextEdit, ui->buttonBox,
              { tr("Optimize"), tr("Optimization started!"), tr("Optimization finished!"), tr("Optimization failed: %1"),
                tr("Optimized in %1 msecs"), tr("Bytes before optimization: %1"), tr("Bytes after optimization:  %1"),
                tr("Bytes saved by optimization: %1") });

    addOption(tr("Embed (dereference) simple objects, such as int, bool, real"), m_optimizer, pdf::PDFOptimizer::DereferenceSimpleObjects);
    addOption(tr("Remove null objects from dictionary entries"), m_optimizer, pdf::PDFOptimizer::RemoveNullObjects);
    addOption(tr("Remove unused objects (objects unreachable from document root object)"), m_optimizer, pdf::PDFOptimizer::RemoveUnusedObjects);
    addOption(tr("Merge identical objects"), m_optimizer, pdf::PDFOptimizer::MergeIdenticalObjects);
    addOption(tr("Shrink object storage (squeeze free entries)"), m_optimizer, pdf::PDFOptimizer::ShrinkObjectStorage);
    addOption(tr("Recompress flate streams by maximal compression"), m_optimizer, pdf::PDFOptimizer::RecompressFlateStreams);

    // The optimizer's signals go straight to the run slots, so its start, progress and finish
    // drive the dialog without any forwarding code here.
    connect(&m_optimizer, &pdf::PDFOptimizer::optimizationStarted, this, &PDFOptimizeDocumentDialog::onRunStarted);
    connect(&m_optimizer, &pdf::PDFOptimizer::optimizationProgress, this, &PDFOptimizeDocumentDialog::onRunProgress);
    connect(&m_optimizer, &pdf::PDFOptimizer::optimizationFinished, this, &PDFOptimizeDocumentDialog::onRunFinished);
}

PDFOptimizeDocumentDialog::~PDFOptimizeDocumentDialog()
{
    // The wait must happen here: m_optimizer is a member of this class and is destroyed before the
    // base destructor runs, so a run still inside transform() would otherwise lose its optimizer.
    waitForRun();
    delete ui;
}

pdf::PDFObjectStorage PDFOptimizeDocumentDialog::transform(pdf::PDFObjectStorage storage)
{
    // The storage is moved in, optimized in place and taken out again, so the three calls depend
    // on this order.
    m_optimizer.setStorage(std::move(storage));
    m_optimizer.optimize();
    return m_optimizer.takeStorage();
}

}   // namespace pdfviewer
