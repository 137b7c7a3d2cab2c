// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog that recompresses and downsamples a document's images, with estimates and a preview.
#pragma once

#include "pdfdocument.h"
#include "pdfimageoptimizer.h"

#include <QtCore/QFuture>
#include <QtCore/QFutureWatcher>
#include <QtCore/QTimer>
#include <QtWidgets/QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QCloseEvent;
class QLabel;
class QPushButton;
class QResizeEvent;
class Ui_PDFOptimizeImagesDialog;
class TestOptimizeImagesDialog;

namespace pdf
{
class PDFProgress;
}

namespace pdfviewer
{

namespace optimizeimagesdialog
{
QString formatBytes(qint64 bytes);
QByteArray createEstimateCacheKey(const pdf::PDFImageOptimizer::Settings& settings, const pdf::PDFImageOptimizer::ResolvedPlan& plan);
std::pair<double, double> getEffectiveMinimalDpi(const pdf::PDFImageOptimizer::ImageInfo& info, const pdf::PDFImageOptimizer::ResolvedPlan& plan);
}   // namespace optimizeimagesdialog

class PDFOptimizeImagesDialog : public QDialog
{
    Q_OBJECT

public:
    struct ImageEntry
    {
        pdf::PDFImageOptimizer::ImageInfo info;
        bool enabled = true;
        bool hasOverride = false;
        pdf::PDFImageOptimizer::Settings overrideSettings;
        QByteArray estimateKey;
        int estimatedBytes = 0;
        bool estimateValid = false;
        // The estimate asked of the workers and not yet answered.
        bool estimatePending = false;
        QByteArray pendingKey;
        pdf::PDFImageOptimizer::ResolvedPlan pendingPlan;
    };

    // The engine calls the dialog makes; tests replace them with fixed answers.
    struct Engine
    {
        std::function<std::vector<pdf::PDFImageOptimizer::ImageInfo>(const pdf::PDFDocument*)> collectImageInfos;
        std::function<qint64(const pdf::PDFImageOptimizer::ImageInfo&, const pdf::PDFImageOptimizer::ResolvedPlan&)> estimateEncodedBytes;
        std::function<pdf::PDFDocument(const pdf::PDFDocument*, const pdf::PDFImageOptimizer::Settings&,
                                       const pdf::PDFImageOptimizer::ImageOverrides&, pdf::PDFProgress*)>
            optimize;
    };
    // Empty functions fall back to the engine's own.
    static void setEngine(Engine engine);

    PDFOptimizeImagesDialog(const pdf::PDFDocument* document, pdf::PDFProgress* progress, QWidget* parent);
    ~PDFOptimizeImagesDialog() override;

    const pdf::PDFDocument& getOptimizedDocument() const { return m_optimizedDocument; }

    // While a run lasts the dialog cannot be closed: the run reads the borrowed document.
    void reject() override;

    // For tests: the entries and the override map the next run would get.
    const std::vector<ImageEntry>& getImageEntries() const { return m_imageEntries; }
    const pdf::PDFImageOptimizer::Settings& getGlobalSettings() const { return m_globalSettings; }
    pdf::PDFImageOptimizer::ImageOverrides createOverrideMap() const;
    bool isRunning() const { return m_running; }
    // The images are read, the estimates and the preview made on workers.
    bool isLoading() const { return m_loading; }
    bool isBusy() const;
    bool hasResult() const { return m_hasResult; }
    static void setCheckBoxSelectionState(QCheckBox* checkBox, int checkedCount, int totalCount);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onOptimizeButtonClicked();
    void onOptimizationFinished();
    void onSettingsChanged();
    void onSelectionChanged();
    void onOverrideClicked();
    void onImageEnabledClicked();
    void onBitonalThresholdAutoToggled(bool checked);

private:
    friend class ::TestOptimizeImagesDialog;

    void loadSettingsToUi(const pdf::PDFImageOptimizer::Settings& settings);
    void applyUiToSettings(pdf::PDFImageOptimizer::Settings& settings);
    pdf::PDFImageOptimizer::Settings* activeSettings();
    void applyUiToActiveSettings();
    ImageEntry* getCurrentEntry();
    const ImageEntry* getCurrentEntry() const;
    std::vector<int> getSelectedRows() const;
    void updateSettingsEditorContextUi();
    void updateSelectedImageUi();
    void updateUi();

    struct LoadedImages
    {
        std::vector<pdf::PDFImageOptimizer::ImageInfo> infos;
        std::vector<QImage> thumbnails;
        QString error;
    };
    struct EstimateJob
    {
        int row = 0;
        QByteArray key;
        pdf::PDFImageOptimizer::ImageInfo info;
        pdf::PDFImageOptimizer::ResolvedPlan plan;
    };
    struct Estimate
    {
        int row = 0;
        QByteArray key;
        qint64 bytes = 0;
    };
    struct Preview
    {
        int row = -1;
        QImage before;
        QImage after;
    };

    void loadImages();
    void onImagesLoaded();
    void startEstimates();
    void onEstimatesFinished();
    void onPreviewFinished();
    void updatePreviewText();
    void updateImageListItem(int row);
    void updateImageListItems();
    void refreshListSlice();
    void updateSummaryInfo();
    void updatePreview();
    int getEstimatedBytes(ImageEntry& entry, const pdf::PDFImageOptimizer::Settings& settings, const pdf::PDFImageOptimizer::ResolvedPlan& plan);
    const pdf::PDFImageOptimizer::Settings& entrySettings(const ImageEntry& entry) const;
    void markOptimizationDirty();
    void refreshAfterSelectionEdit();
    QSize previewTargetSize(QLabel* label) const;
    static void showPreviewImage(const QImage& image, QLabel* label);

    Ui_PDFOptimizeImagesDialog* ui;
    const pdf::PDFDocument* m_document;
    pdf::PDFProgress* m_progress;
    bool m_running = false;
    bool m_hasResult = false;
    bool m_updating = false;
    bool m_formReady = false;
    int m_previewRow = -1;
    QPushButton* m_optimizeButton = nullptr;
    QFuture<pdf::PDFDocument> m_future;
    std::optional<QFutureWatcher<pdf::PDFDocument>> m_futureWatcher;
    std::vector<ImageEntry> m_imageEntries;
    pdf::PDFImageOptimizer::Settings m_globalSettings;
    pdf::PDFDocument m_optimizedDocument;
    // Written by the run when the engine failed, read once it has ended.
    std::shared_ptr<QString> m_runError;
    bool m_loading = false;
    QFutureWatcher<LoadedImages> m_loadWatcher;
    QFutureWatcher<std::vector<Estimate>> m_estimateWatcher;
    QFutureWatcher<Preview> m_previewWatcher;
    // Raised when the settings change: a batch of estimates begun before stops early.
    std::shared_ptr<std::atomic<int>> m_estimateGeneration;
    // Set from the start of a batch until its answer has been taken in.
    bool m_estimating = false;
    bool m_previewing = false;
    bool m_previewWanted = false;
    QString m_loadError;
    QTimer m_listRefreshTimer;
    int m_listRefreshRow = 0;
};

}   // namespace pdfviewer
