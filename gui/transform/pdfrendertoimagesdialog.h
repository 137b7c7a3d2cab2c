// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog that writes pages of a document as image files, rendered in the background.
#pragma once

#include "pdfcms.h"
#include "pdfpageimageexport.h"
#include "pdfrenderer.h"

#include <QtCore/QFutureWatcher>
#include <QtWidgets/QDialog>

#include <atomic>
#include <memory>
#include <vector>

class QAbstractButton;
class QCloseEvent;
class QPushButton;
class Ui_PDFRenderToImagesDialog;

namespace pdf
{
class PDFDocument;
class PDFDrawWidgetProxy;
class PDFOptionalContentActivity;
class PDFProgress;
class PDFRasterizerPool;
}

namespace pdfviewer
{

class PDFOperationCancelToken;

class PDFRenderToImagesDialog : public QDialog
{
    Q_OBJECT

public:
    // Document, proxy and progress are borrowed; proxy and progress may be null.
    PDFRenderToImagesDialog(const pdf::PDFDocument* document, pdf::PDFDrawWidgetProxy* proxy, pdf::PDFProgress* progress, QWidget* parent);
    ~PDFRenderToImagesDialog() override;

    // While a run lasts the dialog cannot be closed: the run uses its settings and callbacks.
    void reject() override;

    bool isRendering() const { return m_rasterizerPool != nullptr; }

    // Ends the running run after the pages that are being written; the files
    // written so far stay. Nothing without a run.
    void stopRendering();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void on_selectDirectoryButton_clicked();
    void on_buttonBox_clicked(QAbstractButton* button);

private:
    void onSelectedPagesChanged(const QString& text);
    void onDirectoryChanged(const QString& text);
    void onFileTemplateChanged(const QString& text);
    void onResolutionDPIChanged(int value);
    void onResolutionPixelsChanged(int value);
    void onCompressionChanged(int value);
    void onQualityChanged(int value);
    void onGammaChanged(double value);
    void onOptimizedWriteChanged(bool value);
    void onProgressiveScanWriteChanged(bool value);
    void onFormatChanged();
    void onSubtypeChanged();
    void onPagesButtonClicked(bool checked);
    void onResolutionButtonClicked(bool checked);
    void onRenderError(pdf::PDFInteger pageIndex, pdf::PDFRenderError error);
    void onRenderingFinished();

    void loadImageWriterSettings();
    void loadImageExportSettings();

    void startRendering();
    void writeImage(pdf::PDFInteger pageIndex, const QImage& image);
    void setInputsEnabled(bool enabled);
    void appendMessage(const QString& text);

    Ui_PDFRenderToImagesDialog* ui;
    const pdf::PDFDocument* m_document;
    pdf::PDFDrawWidgetProxy* m_proxy;
    pdf::PDFProgress* m_progress;
    pdf::PDFImageWriterSettings m_imageWriterSettings;
    pdf::PDFPageImageExportSettings m_imageExportSettings;
    bool m_isLoadingData = false;
    QFutureWatcher<void> m_watcher;
    std::vector<pdf::PDFInteger> m_pageIndices;
    pdf::PDFOptionalContentActivity* m_optionalContentActivity = nullptr;
    pdf::PDFCMSPointer m_cms;
    pdf::PDFRasterizerPool* m_rasterizerPool = nullptr;
    QPushButton* m_stopButton = nullptr;
    // One token per run, shared with its task; the count of images the run wrote.
    std::shared_ptr<PDFOperationCancelToken> m_cancelToken;
    std::atomic<int> m_writtenCount = 0;
};

}   // namespace pdfviewer
