// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog that optimizes a document's objects without loss, in the background.
#pragma once

#include "pdfdocument.h"
#include "pdfoptimizer.h"

#include <QtCore/QFuture>
#include <QtWidgets/QDialog>

class QCloseEvent;
class QPushButton;
class Ui_PDFOptimizeDocumentDialog;

namespace pdfviewer
{

class PDFOptimizeDocumentDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PDFOptimizeDocumentDialog(const pdf::PDFDocument* document, QWidget* parent);
    ~PDFOptimizeDocumentDialog() override;

    // Valid once a run has finished, which is when OK becomes enabled.
    const pdf::PDFDocument& getOptimizedDocument() const { return m_optimizedDocument; }

    // While a run lasts the dialog cannot be closed: the run writes into it.
    void reject() override;

signals:
    void displayOptimizationInfo();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void optimize();
    void updateUi();

    void onOptimizeButtonClicked();
    void onOptimizationStarted();
    void onOptimizationProgress(QString progressText);
    void onOptimizationFinished();
    void onDisplayOptimizationInfo();
    void onOptimizationFailed(const QString& errorText);

    void appendLog(const QString& text);

    struct OptimizationInfo
    {
        double msecsElapsed = 0.0;
        qint64 bytesBeforeOptimization = -1;
        qint64 bytesAfterOptimization = -1;
    };

    Ui_PDFOptimizeDocumentDialog* ui;
    const pdf::PDFDocument* m_document;
    pdf::PDFOptimizer m_optimizer;
    QPushButton* m_optimizeButton = nullptr;
    bool m_optimizationInProgress = false;
    bool m_optimized = false;
    // Written by the run, read once it has ended.
    bool m_failed = false;
    QFuture<void> m_future;
    pdf::PDFDocument m_optimizedDocument;
    OptimizationInfo m_optimizationInfo;
};

}   // namespace pdfviewer
