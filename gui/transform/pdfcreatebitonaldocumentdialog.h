// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog that turns a document's images or pages into black and white, with
// a mode per item, previews and blank-page detection.
#pragma once

#include "pdfbitonaldocumentcreator.h"
#include "pdfdocument.h"
#include "pdfexecutionpolicy.h"

#include <QtCore/QFuture>
#include <QtCore/QFutureWatcher>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QDialog>
#include <QtWidgets/QStyledItemDelegate>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class Ui_PDFCreateBitonalDocumentDialog;
// Declared in the global namespace because the friend line in the dialog names it with a leading
// "::", and such a qualified name needs an earlier declaration.
class TestCreateBitonalDocumentDialog;

namespace pdf
{
class PDFCMS;
class PDFDrawWidgetProxy;
class PDFOptionalContentActivity;
class PDFProgress;
class PDFRasterizerPool;
}

namespace pdfviewer
{

// Shared by the dialog and one background job; set once, never reset.
class PDFOperationCancelToken : public pdf::PDFOperationControl
{
public:
    ~PDFOperationCancelToken() override = default;

    // The acquire load pairs with the release store in cancel(), so a worker that reads true also
    // sees whatever the cancelling thread wrote before it.
    bool isOperationCancelled() const override { return m_cancelled.load(std::memory_order_acquire); }
    // Only raises the flag and returns at once. The job goes on until it next asks
    // isOperationCancelled(), so the caller can't assume it has stopped. Repeated calls change
    // nothing.
    void cancel() { m_cancelled.store(true, std::memory_order_release); }

private:
    std::atomic<bool> m_cancelled = false;
};

// One pane of the preview: a caption band over an image.
class PDFCreateBitonalDocumentPreviewWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PDFCreateBitonalDocumentPreviewWidget(QWidget* parent);
    ~PDFCreateBitonalDocumentPreviewWidget() override;

    void setCaption(QString caption);
    void setImage(QImage image);
    void setGenerating(bool generating);

    const QString& getCaption() const { return m_caption; }
    const QImage& getImage() const { return m_image; }
    bool isGenerating() const { return m_generating; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_caption;
    QImage m_image;
    bool m_generating = false;
};

// Slow work runs as an AsyncJob with its own request struct, which carries the inputs by value,
// and answers come back through the signals below. Each answer carries a generation number so that
// late ones can be recognised. The final conversion is kept apart from these jobs, with its own
// future, watcher and result type.
class PDFCreateBitonalDocumentDialog : public QDialog
{
    Q_OBJECT

public:
    enum ThumbnailState
    {
        Pending = 0,
        Ready = 1,
        NotAvailable = 2
    };

    // One struct serves both kinds of item: pageIndex decides which it is, and imageReference has
    // meaning only while pageIndex is negative.
    struct ConversionItemInfo
    {
        pdf::PDFObjectReference imageReference;
        // The default -1 marks an image item. Index 0 is a valid page, so test with isPageItem()
        // and not for a nonzero value.
        pdf::PDFInteger pageIndex = -1;
        pdf::PDFBitonalDocumentCreator::ItemMode mode = pdf::PDFBitonalDocumentCreator::Bitonal;
        ThumbnailState thumbnailState = Pending;

        bool isPageItem() const { return pageIndex >= 0; }
        // What the item may become: one that has no thumbnail keeps its
        // pixels, but a page can still be filled.
        bool isModeAllowed(pdf::PDFBitonalDocumentCreator::ItemMode value) const;
    };

    struct ConversionResult
    {
        // Starts as false, so a result returned early without being filled in counts as a failure.
        bool success = false;
        quint64 convertedCount = 0;
        quint64 failedCount = 0;
        QString errorMessage;   // what the engine threw, if anything
    };

    // The document, proxy and progress are kept as raw pointers, so they must stay valid for as
    // long as the dialog uses them.
    PDFCreateBitonalDocumentDialog(const pdf::PDFDocument* document, pdf::PDFDrawWidgetProxy* proxy, const pdf::PDFCMS* cms, pdf::PDFProgress* progress,
                                   QWidget* parent);
    ~PDFCreateBitonalDocumentDialog() override;

    // Returns a reference to a member, which dies with the dialog. Copy the document before the
    // dialog is destroyed if it is needed longer.
    const pdf::PDFDocument& getBitonalDocument() const { return m_bitonalDocument; }

    // QDialog sends accept(), reject() and the closing of a visible window through here, so this
    // one override sees each of those ways out.
    void done(int result) override;

    // The text of the page list in the blank-page question: "1-3, 7, 9-10".
    QString getPageNumbersText(const std::vector<int>& itemIndices) const;

signals:
    // The generation tells a current answer from a stale one. If run 4 is replaced by run 5, a
    // thumbnail from run 4 may still wait in the event queue, and its itemIndex could then point
    // to a different item.
    void thumbnailReady(int generation, int itemIndex, QImage thumbnail);
    void previewReady(int generation, QImage sourceImage, QImage bitonalImage);
    void blankPageDetected(int generation, int itemIndex, bool blank);
    void pageTextFound(int generation, int itemIndex, bool hasText);

private:
    friend class ::TestCreateBitonalDocumentDialog;

    // Passed by reference throughout, as the watcher inside is a QObject and makes the struct
    // impossible to copy.
    struct AsyncJob
    {
        int generation = 0;
        bool running = false;
        // Shared ownership lets the dialog drop or replace the token while an older run still
        // polls it. A cancelled token stays cancelled, so a new run needs a new one.
        std::shared_ptr<PDFOperationCancelToken> cancelToken;
        // Room for more than one run: cancelling doesn't end a run immediately, so an earlier one
        // may still be busy when the next begins.
        std::vector<QFuture<void>> futures;
        // Optional, so that the watcher can be destroyed and built anew in place, which assignment
        // can't do for a QObject.
        std::optional<QFutureWatcher<void>> watcher;
    };

    // A snapshot for the worker: the lists are copies, so rebuilding the item list in the GUI
    // thread can't change them under a running job.
    struct ThumbnailRequest
    {
        int conversionSource = 0;
        QSize thumbnailSize;
        std::vector<pdf::PDFObjectReference> images;
        std::vector<pdf::PDFInteger> pages;
    };

    struct PreviewRequest
    {
        int conversionSource = 0;
        // A copy and not an index or pointer, so the preview keeps its item even if m_items
        // changes meanwhile.
        ConversionItemInfo item;
        int method = 0;
        int threshold = 128;
        int dpi = 300;
        QImage pageImage;
    };

    struct BlankPageRequest
    {
        std::vector<pdf::PDFInteger> pages;
    };

    using JobWork = std::function<void(int, const pdf::PDFOperationControl*)>;

    int getSelectedConversionSource() const;
    int getSelectedConversionMethod() const;
    int getSelectedCompression() const;
    pdf::PDFBitonalDocumentCreator::Settings getConversionSettings() const;
    void updateUi();

    void onConversionSourceChanged();
    void onConversionSettingsChanged();
    void onCreateBitonalDocumentButtonClicked();
    void onPerformFinished();
    // Takes the settings as an argument because widgets may be read only in the GUI thread.
    ConversionResult createBitonalDocument(const pdf::PDFBitonalDocumentCreator::Settings& settings);

    // Background jobs.
    void startJob(AsyncJob& job, JobWork work);
    void cancelJob(AsyncJob& job);
    void finishJob(AsyncJob& job);
    // The generation comes along because the notice of a finished run can arrive after the same
    // job has been started again.
    void onJobFinished(AsyncJob& job, int generation);

    // Item list and thumbnails.
    void loadItems();
    void onPageTextFound(int generation, int itemIndex, bool hasText);
    // Whole pages become pictures: the label names the chosen pages whose text is lost.
    void updateTextWarning();
    void createImageItems(QSize sizeHint);
    void createPageItems(QSize sizeHint);
    void startThumbnailGeneration(QSize thumbnailSize);
    // Generation and control are handed in, matching JobWork, so the worker needn't read AsyncJob
    // fields that the GUI thread may be changing.
    void generateThumbnails(int generation, const ThumbnailRequest& request, const pdf::PDFOperationControl* control);
    void onThumbnailReady(int generation, int itemIndex, QImage thumbnail);
    void finishPendingThumbnails();
    QString getItemCaption(int index) const;
    static void restrictToAllowedMode(ConversionItemInfo& item);

    // Preview.
    void updatePreview();
    void startPreviewGeneration();
    void generatePreview(int generation, const PreviewRequest& request, const pdf::PDFOperationControl* control);
    void onPreviewReady(int generation, QImage sourceImage, QImage bitonalImage);
    int getPreviewDpiResolution(pdf::PDFInteger pageIndex, int requestedDpi) const;

    // Modes.
    void onModeMarkClicked(int row);
    void onConversionModeChanged();
    void onItemListContextMenuRequested(const QPoint& pos);
    void setConversionModeToItems(pdf::PDFBitonalDocumentCreator::ItemMode mode);

    // Blank pages.
    void onDetectBlankPagesButtonClicked();
    void detectBlankPages(int generation, const BlankPageRequest& request, const pdf::PDFOperationControl* control);
    void onBlankPageDetected(int generation, int itemIndex, bool blank);
    void onBlankPageDetectionFinished();

    Ui_PDFCreateBitonalDocumentDialog* ui;
    const pdf::PDFDocument* m_document;
    QLabel* m_textWarningLabel = nullptr;
    // By item: the page has text (found with its thumbnail).
    std::vector<char> m_pageHasText;
    pdf::PDFDrawWidgetProxy* m_proxy;
    QPushButton* m_createButton = nullptr;
    bool m_conversionInProgress = false;
    QFuture<ConversionResult> m_future;
    std::optional<QFutureWatcher<ConversionResult>> m_futureWatcher;
    pdf::PDFDocument m_bitonalDocument;
    std::vector<pdf::PDFObjectReference> m_convertibleImages;
    std::vector<ConversionItemInfo> m_items;
    QImage m_sourcePreviewImage;
    QImage m_bitonalPreviewImage;
    PDFCreateBitonalDocumentPreviewWidget* m_sourcePreviewWidget = nullptr;
    PDFCreateBitonalDocumentPreviewWidget* m_bitonalPreviewWidget = nullptr;
    pdf::PDFProgress* m_progress;
    pdf::PDFOptionalContentActivity* m_optionalContentActivity = nullptr;
    pdf::PDFRasterizerPool* m_rasterizerPool = nullptr;
    std::optional<pdf::PDFBitonalDocumentCreator> m_creator;
    int m_conversionSource = 0;
    AsyncJob m_thumbnailJob;
    AsyncJob m_previewJob;
    AsyncJob m_blankPageJob;
    std::vector<int> m_blankPages;
    int m_blankPagesExamined = 0;
    int m_blankPagesTotal = 0;
    QTimer m_previewTimer;
    bool m_previewDelivered = false;
    pdf::PDFInteger m_requestedPreviewPageIndex = -1;
    int m_requestedPreviewDpi = 0;
    QImage m_cachedPageImage;
    // Together with m_cachedPageDpi it identifies the cached image: page 2 at 150 dpi is no answer
    // for page 2 at 300. The starting -1 equals no real page index.
    pdf::PDFInteger m_cachedPageIndex = -1;
    int m_cachedPageDpi = 0;
};

// Draws the five mode marks over each thumbnail and turns clicks on them into modes.
class ImagePreviewDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using ItemMode = pdf::PDFBitonalDocumentCreator::ItemMode;

    ImagePreviewDelegate(std::vector<PDFCreateBitonalDocumentDialog::ConversionItemInfo>* items, QObject* parent);
    ~ImagePreviewDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The marks are painted and not widgets, so clicks must be matched to them by position.
    // Returning true tells the view that the event was handled here.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index) override;

    void paintMark(QPainter* painter, QRect rect, ItemMode mode, bool selected, bool enabled) const;
    QString getModeToolTip(ItemMode mode) const;
    // Depends on the option and index alone, so painting, clicks and tooltips agree on a mark's
    // place when given the same option.
    QRect getMarkRect(const QStyleOptionViewItem& option, unsigned markIndex) const;
    QRect getMarksRect(const QStyleOptionViewItem& option) const;

    // The order gives each mark its index, from 0 for Bitonal to 4 for FilledWhite. A sixth mode
    // needs the array size raised, or the code won't compile.
    static constexpr ItemMode s_modes[5] = { pdf::PDFBitonalDocumentCreator::Bitonal, pdf::PDFBitonalDocumentCreator::BitonalInverted,
                                             pdf::PDFBitonalDocumentCreator::Unchanged, pdf::PDFBitonalDocumentCreator::FilledBlack,
                                             pdf::PDFBitonalDocumentCreator::FilledWhite };

signals:
    void conversionModeChanged();
    void modeMarkClicked(int row);

private:
    // Points to the vector itself and not its elements, so it survives items being added or the
    // storage moving. The vector must outlive the delegate's use of it.
    std::vector<PDFCreateBitonalDocumentDialog::ConversionItemInfo>* m_items;
};

}   // namespace pdfviewer
