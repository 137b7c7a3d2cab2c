// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog that strips chosen kinds of content from a document, in the background.
#pragma once

#include "pdfdocument.h"
#include "pdfdocumentsanitizer.h"

#include <QtCore/QFuture>
#include <QtWidgets/QDialog>

class QCloseEvent;
class QPushButton;
class Ui_PDFSanitizeDocumentDialog;

namespace pdfviewer
{

class PDFSanitizeDocumentDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PDFSanitizeDocumentDialog(const pdf::PDFDocument* document, QWidget* parent);
    ~PDFSanitizeDocumentDialog() override;

    // Valid once a run has finished, which is when OK becomes enabled.
    const pdf::PDFDocument& getSanitizedDocument() const { return m_sanitizedDocument; }

    // While a run lasts the dialog cannot be closed: the run writes into it.
    void reject() override;

signals:
    void displaySanitizationInfo();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void sanitize();
    void updateUi();

    void onSanitizeButtonClicked();
    void onSanitizationStarted();
    void onSanitizationProgress(QString progressText);
    void onSanitizationFinished();
    void onDisplaySanitizationInfo();
    void onSanitizationFailed(const QString& errorText);

    void appendLog(const QString& text);

    Ui_PDFSanitizeDocumentDialog* ui;
    const pdf::PDFDocument* m_document;
    pdf::PDFDocumentSanitizer m_sanitizer;
    QPushButton* m_sanitizeButton = nullptr;
    bool m_sanitizationInProgress = false;
    bool m_sanitized = false;
    // Written by the run, read once it has ended.
    bool m_failed = false;
    QFuture<void> m_future;
    pdf::PDFDocument m_sanitizedDocument;
    double m_msecsElapsed = 0.0;
    qint64 m_bytesBeforeSanitization = -1;
    qint64 m_bytesAfterSanitization = -1;
};

}   // namespace pdfviewer
