// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog that turns a document's images or pages into black and white, with
// a mode per item, previews and blank-page detection.
#include "pdfcreatebitonaldocumentdialog.h"

#include "ui_pdfcreatebitonaldocumentdialog.h"

#include "pdfdrawwidget.h"
#include "pdfoptionalcontent.h"
#include "pdfrasterizerpool.h"
#include "pdftextlayout.h"
#include "pdfwidgetutils.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QSignalBlocker>
#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QWidgetAction>

#include <algorithm>
#include <cmath>
#include <map>

namespace pdfviewer
{

using Creator = pdf::PDFBitonalDocumentCreator;

namespace
{
// In logical pixels. loadItems multiplies it by the device pixel ratio for the images themselves.
constexpr int ThumbnailSide = 256;
// Used both to render the pages and to tell detectBlankPage their resolution, so the two must not
// differ. It does not depend on the resolution the user selects.
constexpr int BlankPageDpi = 200;
// Counts runs, not pages: "3-90" is one part.
constexpr int MaximumPageNumberParts = 40;

// Work is split into batches of this size and cancellation is checked between them. The lower
// bound of 1 matters because the batch loops advance by this value and would never end with 0.
int getBatchSize()
{
    return std::max(1, pdf::PDFExecutionPolicy::getIdealThreadCount(pdf::PDFExecutionPolicy::Scope::Page));
}

// Each page index once, mapped to its first item.
std::map<pdf::PDFInteger, int> mapPagesToItems(const std::vector<pdf::PDFInteger>& pages)
{
    std::map<pdf::PDFInteger, int> result;
    for (size_t i = 0; i < pages.size(); ++i)
    {
        result.emplace(pages[i], int(i));
    }
    return result;
}
}   // namespace

// --- items --------------------------------------------------------------------

bool PDFCreateBitonalDocumentDialog::ConversionItemInfo::isModeAllowed(Creator::ItemMode value) const
{
    // Pending counts as allowed, so modes can be chosen before the thumbnail arrives. Only
    // NotAvailable narrows the choice: an image can then just stay unchanged, while a page can
    // still be filled with black or white.
    if (thumbnailState != NotAvailable || value == Creator::Unchanged)
    {
        return true;
    }
    return isPageItem() && (value == Creator::FilledBlack || value == Creator::FilledWhite);
}

// Called once an item turns out to have no thumbnail. The initial Bitonal mode falls back to
// Unchanged, while a fill already chosen for a page is kept.
void PDFCreateBitonalDocumentDialog::restrictToAllowedMode(ConversionItemInfo& item)
{
    if (!item.isModeAllowed(item.mode))
    {
        item.mode = Creator::Unchanged;
    }
}

// --- preview pane -------------------------------------------------------------

PDFCreateBitonalDocumentPreviewWidget::PDFCreateBitonalDocumentPreviewWidget(QWidget* parent) : QWidget(parent) { }

PDFCreateBitonalDocumentPreviewWidget::~PDFCreateBitonalDocumentPreviewWidget() = default;

void PDFCreateBitonalDocumentPreviewWidget::setCaption(QString caption)
{
    if (m_caption != caption)
    {
        m_caption = std::move(caption);
        update();
    }
}

void PDFCreateBitonalDocumentPreviewWidget::setImage(QImage image)
{
    m_image = std::move(image);
    update();
}

void PDFCreateBitonalDocumentPreviewWidget::setGenerating(bool generating)
{
    if (m_generating != generating)
    {
        m_generating = generating;
        update();
    }
}

// An image takes precedence over the "Generating..." text, so the text appears only while the pane
// is empty. With neither, the pane stays white below its caption band.
void PDFCreateBitonalDocumentPreviewWidget::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);

    const int lineSpacing = painter.fontMetrics().lineSpacing();
    const QRect band(0, 0, width(), 2 * lineSpacing);
    painter.fillRect(band, QColor(0, 0, 128));
    if (!m_caption.isEmpty())
    {
        painter.setPen(Qt::white);
        painter.drawText(band, Qt::AlignCenter, m_caption);
    }

    QRect imageArea;
    imageArea.setLeft(16);
    imageArea.setTop(band.bottom() + 16);
    // QRect's right and bottom edges are inclusive, hence the extra 1. A pane 400 wide gives edges
    // 16 and 367, an area of 352 pixels.
    imageArea.setRight(width() - 1 - 32);
    imageArea.setBottom(height() - 1 - 32);
    // A very small pane has no room below the band; scaling an image into an invalid area would
    // make no sense.
    if (!imageArea.isValid())
    {
        return;
    }

    if (!m_image.isNull())
    {
        // Small images are enlarged as well as large ones reduced, keeping their proportions.
        const QSize size = m_image.size().scaled(imageArea.size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), size);
        target.moveCenter(imageArea.center());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_image);
    }
    else if (m_generating)
    {
        painter.setPen(Qt::darkGray);
        painter.drawText(imageArea, Qt::AlignCenter, tr("Generating..."));
    }
}

// --- dialog -------------------------------------------------------------------

PDFCreateBitonalDocumentDialog::PDFCreateBitonalDocumentDialog(const pdf::PDFDocument* document, pdf::PDFDrawWidgetProxy* proxy, const pdf::PDFCMS* cms,
                                                               pdf::PDFProgress* progress, QWidget* parent)
    : QDialog(parent), ui(new Ui_PDFCreateBitonalDocumentDialog), m_document(document), m_proxy(proxy), m_progress(progress)
{
    // Rendering takes its colours from the proxy's colour management.
    Q_UNUSED(cms);
    // Creates the widgets that the rest of the constructor uses through ui, so it has to come
    // first.
    ui->setupUi(this);

    m_sourcePreviewWidget = new PDFCreateBitonalDocumentPreviewWidget(this);
    m_bitonalPreviewWidget = new PDFCreateBitonalDocumentPreviewWidget(this);
    m_sourcePreviewWidget->setCaption(tr("ORIGINAL"));
    m_bitonalPreviewWidget->setCaption(tr("BITONAL"));
    ui->mainGridLayout->addWidget(m_sourcePreviewWidget, 1, 1);
    ui->mainGridLayout->addWidget(m_bitonalPreviewWidget, 1, 2);

    m_optionalContentActivity = new pdf::PDFOptionalContentActivity(m_document, pdf::OCUsage::Export, this);
    // The proxy may be null; the pool then gets no font cache or colour management, default mesh
    // settings and the Blend2D engine. The optional content activity is created before it because
    // the pool takes it as an argument.
    m_rasterizerPool = new pdf::PDFRasterizerPool(m_document, m_proxy ? m_proxy->getFontCache() : nullptr, m_proxy ? m_proxy->getCMSManager() : nullptr,
                                                  m_optionalContentActivity, Creator::getPageRasterizationFeatures(),
                                                  m_proxy ? m_proxy->getMeshQualitySettings() : pdf::PDFMeshQualitySettings(),
                                                  pdf::PDFRasterizerPool::getDefaultRasterizerCount(),
                                                  m_proxy ? m_proxy->getRendererEngine() : pdf::RendererEngine::Blend2D_Parallel, this);
    // The creator works on the pool, so the pool comes first. The list of convertible images is
    // read once here and reused whenever the user switches to images.
    m_creator.emplace(m_document, m_rasterizerPool, m_progress);
    m_convertibleImages = m_creator->getConvertibleImages();

    ui->conversionSourceComboBox->addItem(tr("Images"), Creator::SourceImages);
    ui->conversionSourceComboBox->addItem(tr("Whole pages"), Creator::SourcePages);
    // Selected before the signals are connected, so this does not trigger loadItems on a
    // half-built dialog.
    ui->conversionSourceComboBox->setCurrentIndex(ui->conversionSourceComboBox->findData(int(Creator::SourcePages)));
    // The item data is the method number handed to the creator. updateUi relies on 1 and 3 being
    // the methods that use the threshold box, so renumbering has to be done in both places.
    ui->conversionMethodComboBox->addItem(tr("Automatic (Otsu's 1D method)"), 0);
    ui->conversionMethodComboBox->addItem(tr("User-defined threshold"), 1);
    ui->conversionMethodComboBox->addItem(tr("Adaptive thresholding"), 2);
    ui->conversionMethodComboBox->addItem(tr("Dithering (Floyd-Steinberg)"), 3);
    ui->compressionComboBox->addItem(tr("Automatic (smallest result)"), Creator::CompressionAutomatic);
    ui->compressionComboBox->addItem(tr("Flate"), Creator::CompressionFlate);
    ui->compressionComboBox->addItem(tr("RunLength"), Creator::CompressionRunLength);
    ui->compressionComboBox->addItem(tr("CCITT Group 4"), Creator::CompressionCcittG4);
    ui->compressionComboBox->addItem(tr("JBIG2"), Creator::CompressionJbig2);
    m_conversionSource = getSelectedConversionSource();

    // Without keyboard tracking the value changes only when typing is finished, so entering 300
    // does not start previews for the intermediate numbers.
    ui->resolutionEditBox->setKeyboardTracking(false);
    ui->resolutionEditBox->setRange(24, 600);
    ui->resolutionEditBox->setValue(m_creator->getEstimatedDpiResolution());

    // updatePreview restarts this timer at each change, so a quick series of changes leads to one
    // preview, 150 ms after the last of them.
    m_previewTimer.setSingleShot(true);
    m_previewTimer.setInterval(150);
    connect(&m_previewTimer, &QTimer::timeout, this, &PDFCreateBitonalDocumentDialog::startPreviewGeneration);

    m_createButton = ui->buttonBox->addButton(tr("Perform"), QDialogButtonBox::AcceptRole);
    m_createButton->setDefault(true);
    connect(m_createButton, &QPushButton::clicked, this, &PDFCreateBitonalDocumentDialog::onCreateBitonalDocumentButtonClicked);

    connect(ui->conversionSourceComboBox, &QComboBox::currentIndexChanged, this, &PDFCreateBitonalDocumentDialog::onConversionSourceChanged);
    connect(ui->conversionMethodComboBox, &QComboBox::currentIndexChanged, this, &PDFCreateBitonalDocumentDialog::onConversionSettingsChanged);
    connect(ui->thresholdEditBox, &QSpinBox::valueChanged, this, &PDFCreateBitonalDocumentDialog::onConversionSettingsChanged);
    connect(ui->resolutionEditBox, &QSpinBox::valueChanged, this, &PDFCreateBitonalDocumentDialog::onConversionSettingsChanged);
    connect(ui->imageListWidget, &QListWidget::currentItemChanged, this, &PDFCreateBitonalDocumentDialog::updatePreview);
    connect(ui->detectBlankPagesButton, &QPushButton::clicked, this, &PDFCreateBitonalDocumentDialog::onDetectBlankPagesButtonClicked);
    ui->imageListWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ui->imageListWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->imageListWidget, &QListWidget::customContextMenuRequested, this, &PDFCreateBitonalDocumentDialog::onItemListContextMenuRequested);
    // These signals are emitted by worker threads while their slots touch widgets and m_items, so
    // they must be queued to the dialog's thread. A queued result can arrive after its job was
    // cancelled or replaced, which is why each carries a generation number that the slot checks.
    connect(this, &PDFCreateBitonalDocumentDialog::thumbnailReady, this, &PDFCreateBitonalDocumentDialog::onThumbnailReady, Qt::QueuedConnection);
    connect(this, &PDFCreateBitonalDocumentDialog::previewReady, this, &PDFCreateBitonalDocumentDialog::onPreviewReady, Qt::QueuedConnection);
    connect(this, &PDFCreateBitonalDocumentDialog::blankPageDetected, this, &PDFCreateBitonalDocumentDialog::onBlankPageDetected, Qt::QueuedConnection);
    connect(this, &PDFCreateBitonalDocumentDialog::pageTextFound, this, &PDFCreateBitonalDocumentDialog::onPageTextFound, Qt::QueuedConnection);

    m_textWarningLabel = new QLabel(this);
    m_textWarningLabel->setObjectName(QStringLiteral("textWarningLabel"));
    m_textWarningLabel->setWordWrap(true);
    m_textWarningLabel->setVisible(false);
    // Using rowCount as the row adds a new row below the existing options, spanning all columns.
    ui->optionsGridLayout->addWidget(m_textWarningLabel, ui->optionsGridLayout->rowCount(), 0, 1, ui->optionsGridLayout->columnCount());

    pdf::PDFWidgetUtils::scaleWidget(this, QSize(1024, 768));
    updateUi();
    pdf::PDFWidgetUtils::style(this);

    // The delegate keeps a pointer to the vector itself, not to its elements, so loadItems may
    // clear and refill m_items without telling it. Replacing the vector object would break it.
    ImagePreviewDelegate* delegate = new ImagePreviewDelegate(&m_items, this);
    connect(delegate, &ImagePreviewDelegate::conversionModeChanged, this, &PDFCreateBitonalDocumentDialog::onConversionModeChanged);
    connect(delegate, &ImagePreviewDelegate::modeMarkClicked, this, &PDFCreateBitonalDocumentDialog::onModeMarkClicked);
    ui->imageListWidget->setItemDelegate(delegate);

    if (parentWidget())
    {
        setGeometry(parentWidget()->geometry());
    }

    // Comes last because it starts the thumbnail job, whose results need the connections and the
    // list set up above. The preview is requested separately since loadItems blocks the list's
    // signals.
    loadItems();
    updatePreview();
}

// The jobs and the conversion run code that captures this dialog and uses its creator, so the
// destructor must not proceed while one is still running. All three are cancelled before the first
// wait, which lets them wind down at the same time.
PDFCreateBitonalDocumentDialog::~PDFCreateBitonalDocumentDialog()
{
    cancelJob(m_thumbnailJob);
    cancelJob(m_previewJob);
    cancelJob(m_blankPageJob);
    finishJob(m_thumbnailJob);
    finishJob(m_previewJob);
    finishJob(m_blankPageJob);
    // The conversion uses the creator and writes the result member.
    if (m_future.isStarted())
    {
        m_future.waitForFinished();
    }
    delete ui;
}

// QDialog routes both accept and reject through here, so this one check keeps the dialog open
// while a conversion runs. Jobs are only told to stop; the destructor waits for them.
void PDFCreateBitonalDocumentDialog::done(int result)
{
    if (m_conversionInProgress)
    {
        return;
    }
    cancelJob(m_thumbnailJob);
    cancelJob(m_previewJob);
    cancelJob(m_blankPageJob);
    QDialog::done(result);
}

int PDFCreateBitonalDocumentDialog::getSelectedConversionSource() const
{
    return ui->conversionSourceComboBox->currentData().toInt();
}

int PDFCreateBitonalDocumentDialog::getSelectedConversionMethod() const
{
    return ui->conversionMethodComboBox->currentData().toInt();
}

int PDFCreateBitonalDocumentDialog::getSelectedCompression() const
{
    return ui->compressionComboBox->currentData().toInt();
}

// Takes a copy of the widgets' values and the item modes on the dialog's thread. The conversion
// then works on this copy and does not read widgets or m_items from its own thread.
Creator::Settings PDFCreateBitonalDocumentDialog::getConversionSettings() const
{
    Creator::Settings settings;
    settings.source = getSelectedConversionSource();
    settings.method = getSelectedConversionMethod();
    settings.threshold = ui->thresholdEditBox->value();
    settings.dpi = ui->resolutionEditBox->value();
    settings.compression = getSelectedCompression();
    for (const ConversionItemInfo& item : m_items)
    {
        settings.items.push_back(Creator::ItemInfo{ item.imageReference, item.pageIndex, item.mode, int(item.thumbnailState) });
    }
    return settings;
}

// Derives the enabled state of the controls from the current selection and the running jobs. Call
// it after changing m_conversionInProgress or the running flag of a job, otherwise the buttons
// keep their old state.
void PDFCreateBitonalDocumentDialog::updateUi()
{
    m_conversionSource = getSelectedConversionSource();
    const bool busy = m_conversionInProgress;
    const bool pages = m_conversionSource == Creator::SourcePages;
    const int method = getSelectedConversionMethod();

    bool detectEnabled = false;
    if (!busy)
    {
        // While detection runs, the button serves as its stop button and stays enabled. Otherwise
        // it needs whole-page mode, at least one item and no thumbnail job in progress.
        detectEnabled = m_thumbnailJob.running ? m_blankPageJob.running : ((pages && !m_items.empty()) || m_blankPageJob.running);
    }
    ui->detectBlankPagesButton->setEnabled(detectEnabled);
    ui->detectBlankPagesButton->setText(m_blankPageJob.running ? tr("Stop Detection (%1/%2)").arg(m_blankPagesExamined).arg(m_blankPagesTotal)
                                                                : tr("Detect Blank Pages"));

    const bool thresholdEnabled = (method == 1 || method == 3) && !busy;
    ui->thresholdLabel->setEnabled(thresholdEnabled);
    ui->thresholdEditBox->setEnabled(thresholdEnabled);
    ui->resolutionLabel->setEnabled(pages && !busy);
    ui->resolutionEditBox->setEnabled(pages && !busy);

    for (QWidget* widget : std::initializer_list<QWidget*>{ ui->conversionSourceLabel, ui->conversionSourceComboBox, ui->conversionMethodLabel,
                                                            ui->conversionMethodComboBox, ui->compressionLabel, ui->compressionComboBox,
                                                            ui->imageListWidget })
    {
        widget->setEnabled(!busy);
    }
    if (QPushButton* cancelButton = ui->buttonBox->button(QDialogButtonBox::Cancel))
    {
        cancelButton->setEnabled(!busy);
    }
    // Performing waits for both jobs because each can still change modes: a missing thumbnail may
    // reset an item to Unchanged, and detection may set pages to a white fill.
    m_createButton->setEnabled(!busy && !m_thumbnailJob.running && !m_blankPageJob.running);
    if (m_textWarningLabel)
    {
        updateTextWarning();
    }
}

// The source is stored first because loadItems reads it to decide which items to build. loadItems
// blocks the list's signals, so the preview has to be refreshed explicitly.
void PDFCreateBitonalDocumentDialog::onConversionSourceChanged()
{
    m_conversionSource = getSelectedConversionSource();
    loadItems();
    updateUi();
    updatePreview();
}

// Method, threshold and resolution affect only the preview and the final conversion, so the items,
// their modes and their thumbnails are kept.
void PDFCreateBitonalDocumentDialog::onConversionSettingsChanged()
{
    updateUi();
    updatePreview();
}

void PDFCreateBitonalDocumentDialog::onCreateBitonalDocumentButtonClicked()
{
    // Collected before the worker starts, so it has its own copy of the choices.
    const Creator::Settings settings = getConversionSettings();
    m_bitonalDocument = pdf::PDFDocument();
    m_conversionInProgress = true;
    m_future = QtConcurrent::run(QThreadPool::globalInstance(), [this, settings]() { return createBitonalDocument(settings); });
    m_futureWatcher.emplace();
    // Connected before setFuture, so that a conversion which ends at once is still reported.
    connect(&*m_futureWatcher, &QFutureWatcher<ConversionResult>::finished, this, &PDFCreateBitonalDocumentDialog::onPerformFinished);
    m_futureWatcher->setFuture(m_future);
    updateUi();
}

// Runs on a pool thread. It returns the counts and the error text through the future and leaves
// the document in m_bitonalDocument, which is empty unless the run succeeded.
PDFCreateBitonalDocumentDialog::ConversionResult PDFCreateBitonalDocumentDialog::createBitonalDocument(const Creator::Settings& settings)
{
    ConversionResult result;
    // An engine failure must end the run like any other: the dialog is locked until then.
    try
    {
        result.success = m_creator->createBitonalDocument(settings);
        result.convertedCount = m_creator->getConvertedCount();
        result.failedCount = m_creator->getFailedCount();
        m_bitonalDocument = result.success ? m_creator->getBitonalDocument() : pdf::PDFDocument();
    }
    catch (const pdf::PDFException& exception)
    {
        result = ConversionResult{ false, 0, 0, exception.getMessage() };
        m_bitonalDocument = pdf::PDFDocument();
    }
    catch (const std::exception& exception)
    {
        result = ConversionResult{ false, 0, 0, QString::fromLocal8Bit(exception.what()) };
        m_bitonalDocument = pdf::PDFDocument();
    }
    return result;
}

// Runs on the dialog's thread when the conversion ends. Full success closes the dialog, partial
// success asks first, and failure shows a message and leaves the dialog open for another try.
void PDFCreateBitonalDocumentDialog::onPerformFinished()
{
    const ConversionResult result = m_future.result();
    // Has to be cleared before accept(), because done() ignores the request while it is set.
    m_conversionInProgress = false;

    if (result.success)
    {
        if (result.failedCount != 0)
        {
            // With 10 items converted and 2 failed the text says "2 of 12".
            const QString text = tr("%1 of %2 items could not be converted and they are left unchanged. Do you want to use the partially converted document?")
                                     .arg(result.failedCount)
                                     .arg(result.convertedCount + result.failedCount);
            // Any answer but Yes, closing the box included, drops the document and returns to the
            // dialog with the settings intact.
            if (QMessageBox::question(this, tr("Create Bitonal Document"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            {
                m_bitonalDocument = pdf::PDFDocument();
                updateUi();
                return;
            }
        }
        accept();
        return;
    }

    m_bitonalDocument = pdf::PDFDocument();
    updateUi();
    QMessageBox box(QMessageBox::Warning, tr("Create Bitonal Document"),
                    tr("The bitonal document has not been created. No item of the document could be converted."), QMessageBox::Ok, this);
    if (!result.errorMessage.isEmpty())
    {
        box.setInformativeText(result.errorMessage);
    }
    box.exec();
}

// --- background jobs ----------------------------------------------------------

void PDFCreateBitonalDocumentDialog::startJob(AsyncJob& job, JobWork work)
{
    // A new run replaces the old one. Cancelling raises the generation, so late results of the old
    // run no longer match.
    cancelJob(job);
    // Finished futures are dropped to keep the list short. Unfinished ones, including those of
    // cancelled runs, must stay because finishJob waits for them.
    job.futures.erase(std::remove_if(job.futures.begin(), job.futures.end(), [](const QFuture<void>& future) { return future.isFinished(); }),
                      job.futures.end());

    const int generation = job.generation;
    // Each run has its own token, so starting a new run cannot revive a cancelled one. It is
    // shared because the worker may still read it after cancelJob has released the job's
    // reference.
    std::shared_ptr<PDFOperationCancelToken> token = std::make_shared<PDFOperationCancelToken>();
    job.cancelToken = token;
    job.running = true;

    QFuture<void> future = QtConcurrent::run(QThreadPool::globalInstance(), [work = std::move(work), generation, token]() {
        // A run may be cancelled while it is still queued behind other pool work; it then ends
        // without doing anything.
        if (token->isOperationCancelled())
        {
            return;
        }
        // A failed job simply ends; what it delivered stays.
        try
        {
            work(generation, token.get());
        }
        catch (...)
        {
        }
    });
    job.futures.push_back(future);

    job.watcher.emplace();
    AsyncJob* jobPointer = &job;
    // The lambda keeps the job's address, which holds because the jobs are members of the dialog.
    // The connection is made before setFuture so that a quick finish is not missed.
    connect(&*job.watcher, &QFutureWatcher<void>::finished, this, [this, jobPointer, generation]() { onJobFinished(*jobPointer, generation); });
    job.watcher->setFuture(future);
}

// Stops a job without waiting for it. The raised generation makes results already queued stale,
// the token asks the worker to end, and dropping the watcher prevents the finish notice. It may be
// called for a job that was never started or has already ended. The futures stay in the list,
// since the worker may still be running.
void PDFCreateBitonalDocumentDialog::cancelJob(AsyncJob& job)
{
    ++job.generation;
    if (job.cancelToken)
    {
        job.cancelToken->cancel();
        job.cancelToken.reset();
    }
    if (job.watcher)
    {
        job.watcher->disconnect();
        job.watcher.reset();
    }
    job.running = false;
}

// Blocks until every run still on the job's list has ended, superseded ones included. Cancelling
// first keeps the wait short.
void PDFCreateBitonalDocumentDialog::finishJob(AsyncJob& job)
{
    cancelJob(job);
    for (QFuture<void>& future : job.futures)
    {
        future.waitForFinished();
    }
    job.futures.clear();
}

void PDFCreateBitonalDocumentDialog::onJobFinished(AsyncJob& job, int generation)
{
    if (generation != job.generation)
    {
        return;
    }
    // Cleared before the branches below, because they may call updateUi or open a message box, and
    // the buttons depend on this flag.
    job.running = false;

    if (&job == &m_thumbnailJob)
    {
        // An item whose thumbnail never arrived, for example because the work threw an exception,
        // would otherwise stay Pending.
        finishPendingThumbnails();
    }
    else if (&job == &m_previewJob)
    {
        // When the preview ended without delivering anything, no slot has removed the
        // "Generating..." text, so it is removed here.
        if (!m_previewDelivered)
        {
            m_sourcePreviewWidget->setGenerating(false);
            m_bitonalPreviewWidget->setGenerating(false);
        }
    }
    else if (&job == &m_blankPageJob)
    {
        // Each delivered page raises the examined count, so equality means that all pages were
        // judged. Otherwise the partial list is thrown away and no mode is changed.
        if (m_blankPagesExamined == m_blankPagesTotal)
        {
            onBlankPageDetectionFinished();
        }
        else
        {
            m_blankPages.clear();
            updateUi();
            QMessageBox::warning(this, tr("Detect Blank Pages"), tr("Blank page detection could not examine all pages. No page modes have been changed."),
                                 QMessageBox::Ok);
        }
    }
    updateUi();
}

// --- item list and thumbnails -------------------------------------------------

void PDFCreateBitonalDocumentDialog::loadItems()
{
    // Results refer to items by index, so the old jobs must be invalidated before the items are
    // replaced.
    cancelJob(m_thumbnailJob);
    cancelJob(m_previewJob);
    cancelJob(m_blankPageJob);
    m_blankPages.clear();

    QSize thumbnailSize;
    {
        // Clearing the list and selecting a row would emit currentItemChanged and call
        // updatePreview while m_items and the list do not match yet. The block ends with this
        // scope, and callers refresh the preview themselves.
        QSignalBlocker blocker(ui->imageListWidget);
        ui->imageListWidget->clear();
        m_items.clear();

        // Forgets the rendered page kept for the preview; -1 and 0 mark the cache as empty.
        m_cachedPageImage = QImage();
        m_cachedPageIndex = -1;
        m_cachedPageDpi = 0;

        ui->imageListWidget->setIconSize(QSize(ThumbnailSide, ThumbnailSide));
        const qreal ratio = ui->imageListWidget->devicePixelRatioF();
        // Thumbnails are made in physical pixels so they stay sharp on scaled screens: at a ratio
        // of 1.5 the side is 384.
        thumbnailSize = QSize(int(std::lround(ThumbnailSide * ratio)), int(std::lround(ThumbnailSide * ratio)));
        const QSize sizeHint(ThumbnailSide + 8, ThumbnailSide + ui->imageListWidget->fontMetrics().lineSpacing() + 12);

        if (m_conversionSource == Creator::SourceImages)
        {
            createImageItems(sizeHint);
        }
        else
        {
            createPageItems(sizeHint);
        }

        if (ui->imageListWidget->count() > 0)
        {
            // Selects the first row so that the preview has something to show.
            ui->imageListWidget->setCurrentRow(0);
        }
    }

    // Sized to the new items before the job starts, because onPageTextFound drops indices outside
    // this vector. 0 means that no text has been found yet.
    m_pageHasText.assign(m_items.size(), 0);
    startThumbnailGeneration(thumbnailSize);
    updateUi();
}

void PDFCreateBitonalDocumentDialog::createImageItems(QSize sizeHint)
{
    for (const pdf::PDFObjectReference& reference : m_convertibleImages)
    {
        // The page index -1 marks an item without a page. Items are added to m_items and to the
        // list widget in the same order, and the rest of the dialog uses one index for both.
        m_items.push_back(ConversionItemInfo{ reference, -1, Creator::Bitonal, Pending });
        QListWidgetItem* item = new QListWidgetItem(tr("Generating..."), ui->imageListWidget);
        item->setSizeHint(sizeHint);
        item->setToolTip(tr("Image %1").arg(m_items.size()));
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
}

void PDFCreateBitonalDocumentDialog::createPageItems(QSize sizeHint)
{
    // Without a document there are no pages, and the list stays empty.
    const size_t pageCount = m_document ? m_document->getCatalog()->getPageCount() : 0;
    for (size_t i = 0; i < pageCount; ++i)
    {
        m_items.push_back(ConversionItemInfo{ pdf::PDFObjectReference(), pdf::PDFInteger(i), Creator::Bitonal, Pending });
        QListWidgetItem* item = new QListWidgetItem(tr("Generating..."), ui->imageListWidget);
        item->setSizeHint(sizeHint);
        item->setToolTip(tr("Page %1").arg(i + 1));
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
}

void PDFCreateBitonalDocumentDialog::startThumbnailGeneration(QSize thumbnailSize)
{
    if (m_items.empty())
    {
        return;
    }
    // The worker gets copies of the references or page indices, because m_items belongs to the
    // dialog's thread and may be refilled while the job runs. Only the vector that matches the
    // source is filled.
    ThumbnailRequest request;
    request.conversionSource = m_conversionSource;
    request.thumbnailSize = thumbnailSize;
    for (const ConversionItemInfo& item : m_items)
    {
        if (m_conversionSource == Creator::SourceImages)
        {
            request.images.push_back(item.imageReference);
        }
        else
        {
            request.pages.push_back(item.pageIndex);
        }
    }
    startJob(m_thumbnailJob, [this, request](int generation, const pdf::PDFOperationControl* control) { generateThumbnails(generation, request, control); });
}

// Runs on a worker thread and reports through signals only, each tagged with the generation and
// the item index. Images are decoded and scaled one by one, while pages are rendered at thumbnail
// size in batches.
void PDFCreateBitonalDocumentDialog::generateThumbnails(int generation, const ThumbnailRequest& request, const pdf::PDFOperationControl* control)
{
    const int batchSize = getBatchSize();
    const QSize thumbnailSize = request.thumbnailSize;

    if (request.conversionSource == Creator::SourceImages)
    {
        const int count = int(request.images.size());
        for (int begin = 0; begin < count; begin += batchSize)
        {
            if (control->isOperationCancelled())
            {
                return;
            }
            // Each image is reported with its own index, so the order in which the items are
            // processed does not matter.
            pdf::PDFExecutionPolicy::execute(pdf::PDFExecutionPolicy::Scope::Page, begin, std::min(count, begin + batchSize), [&](int index) {
                if (control->isOperationCancelled())
                {
                    return;
                }
                QImage image = m_creator->getDecodedImage(request.images[size_t(index)], control);
                if (!image.isNull())
                {
                    // A null image is not scaled but is still reported, which lets
                    // onThumbnailReady mark the item as not available.
                    image = image.scaled(thumbnailSize, Qt::KeepAspectRatio, Qt::FastTransformation);
                }
                if (!control->isOperationCancelled())
                {
                    emit thumbnailReady(generation, index, image);
                }
            });
        }
        return;
    }

    const std::map<pdf::PDFInteger, int> itemOfPage = mapPagesToItems(request.pages);
    // The page as shown: a rotated page keeps its proportions in the thumbnail.
    auto pageSize = [thumbnailSize](const pdf::PDFPage* page) {
        // A page of 595 x 842 fitted into 256 x 256 becomes 181 x 256. The lower bound of 1 keeps
        // an extremely narrow page from rounding to an empty image.
        const QSizeF size = page->getRotatedMediaBox().size().scaled(QSizeF(thumbnailSize), Qt::KeepAspectRatio);
        return QSize(std::max(1, int(std::lround(size.width()))), std::max(1, int(std::lround(size.height()))));
    };
    auto onPageImage = [&](pdf::PDFInteger pageIndex, QImage image) {
        if (control->isOperationCancelled())
        {
            return;
        }
        auto it = itemOfPage.find(pageIndex);
        if (it != itemOfPage.end())
        {
            emit thumbnailReady(generation, it->second, image);
        }
    };
    for (size_t begin = 0; begin < request.pages.size(); begin += size_t(batchSize))
    {
        if (control->isOperationCancelled())
        {
            return;
        }
        // The last batch may be shorter: with 10 pages and a batch size of 4 the batches hold 4, 4
        // and 2.
        const std::vector<pdf::PDFInteger> batch(request.pages.begin() + qsizetype(begin),
                                                 request.pages.begin() + qsizetype(std::min(request.pages.size(), begin + size_t(batchSize))));
        // Text is looked up after each batch rather than after all pages, so thumbnails and the
        // text warning progress together.
        m_creator->renderPages(batch, pageSize, onPageImage, control);
        // Whether the pages have text, for the warning that converting them loses it.
        for (const pdf::PDFInteger pageIndex : batch)
        {
            if (control->isOperationCancelled())
            {
                return;
            }
            QList<pdf::PDFRenderError> errors;
            const pdf::PDFTextLayout layout = pdf::PDFTextLayoutGenerator::createTextLayout(m_document, pageIndex, nullptr, &errors);
            // The lookup cannot fail, because the map was built from the same page list that the
            // batch was cut from.
            emit pageTextFound(generation, itemOfPage.at(pageIndex), !layout.isEmpty());
        }
    }
}

void PDFCreateBitonalDocumentDialog::onPageTextFound(int generation, int itemIndex, bool hasText)
{
    // Drops results of an older run, whose indices may refer to items that no longer exist.
    if (generation != m_thumbnailJob.generation || itemIndex < 0 || size_t(itemIndex) >= m_pageHasText.size())
    {
        return;
    }
    m_pageHasText[size_t(itemIndex)] = hasText ? 1 : 0;
    updateTextWarning();
}

void PDFCreateBitonalDocumentDialog::updateTextWarning()
{
    std::vector<int> losing;
    if (m_conversionSource == Creator::SourcePages)
    {
        // Both lengths bound the loop because loadItems refills m_items before it resizes
        // m_pageHasText.
        for (size_t i = 0; i < m_items.size() && i < m_pageHasText.size(); ++i)
        {
            // A fill counts as well as a conversion, since it also replaces the page. Only pages
            // left unchanged keep their text.
            if (m_pageHasText[i] && m_items[i].mode != Creator::Unchanged)
            {
                losing.push_back(int(i));
            }
        }
    }
    if (losing.empty())
    {
        m_textWarningLabel->clear();
        m_textWarningLabel->setVisible(false);
        return;
    }
    const QString pages = getPageNumbersText(losing);
    const QString lost = tr("Converted as whole pages, the text becomes part of a black and white picture: it can no longer be searched, "
                            "selected or copied.");
    m_textWarningLabel->setText((losing.size() == 1 ? tr("Page %1 has text that can be searched and copied.").arg(pages)
                                                    : tr("Pages %1 have text that can be searched and copied.").arg(pages)) +
                                QLatin1Char(' ') + lost);
    m_textWarningLabel->setVisible(true);
}

void PDFCreateBitonalDocumentDialog::onThumbnailReady(int generation, int itemIndex, QImage thumbnail)
{
    // A thumbnail of an older run must not land on the item that now has the same index.
    if (generation != m_thumbnailJob.generation || itemIndex < 0 || itemIndex >= int(m_items.size()) || itemIndex >= ui->imageListWidget->count())
    {
        return;
    }
    ConversionItemInfo& item = m_items[size_t(itemIndex)];
    QListWidgetItem* listItem = ui->imageListWidget->item(itemIndex);
    if (thumbnail.isNull())
    {
        // The mode has to be checked again after this change, because NotAvailable allows fewer
        // modes than Pending did.
        item.thumbnailState = NotAvailable;
        restrictToAllowedMode(item);
        listItem->setText(tr("Not available"));
        return;
    }
    item.thumbnailState = Ready;
    listItem->setIcon(QIcon(QPixmap::fromImage(thumbnail)));
    listItem->setText(getItemCaption(itemIndex));
}

// Resolves items that got no answer by the end of the thumbnail job, in the same way as a null
// thumbnail. Afterwards no item is Pending.
void PDFCreateBitonalDocumentDialog::finishPendingThumbnails()
{
    for (size_t i = 0; i < m_items.size(); ++i)
    {
        ConversionItemInfo& item = m_items[i];
        if (item.thumbnailState != Pending)
        {
            continue;
        }
        item.thumbnailState = NotAvailable;
        restrictToAllowedMode(item);
        if (QListWidgetItem* listItem = ui->imageListWidget->item(int(i)))
        {
            listItem->setText(tr("Not available"));
        }
    }
}

// Images are numbered by their position in the list, pages by their page index, both starting from
// 1. An index out of range gives an empty caption.
QString PDFCreateBitonalDocumentDialog::getItemCaption(int index) const
{
    if (index < 0 || index >= int(m_items.size()))
    {
        return QString();
    }
    switch (m_conversionSource)
    {
        case Creator::SourceImages:
            return tr("Image %1").arg(index + 1);
        case Creator::SourcePages:
            return tr("Page %1").arg(m_items[size_t(index)].pageIndex + 1);
        default:
            return QString();
    }
}

// --- preview ------------------------------------------------------------------

void PDFCreateBitonalDocumentDialog::updatePreview()
{
    // Discards the running preview and any scheduled one, then empties both panes, so the old
    // picture is not shown with new settings. The work itself starts in startPreviewGeneration
    // once the timer fires.
    cancelJob(m_previewJob);
    m_previewTimer.stop();

    m_sourcePreviewImage = QImage();
    m_bitonalPreviewImage = QImage();
    m_sourcePreviewWidget->setImage(QImage());
    m_bitonalPreviewWidget->setImage(QImage());

    const int row = ui->imageListWidget->currentRow();
    if (row < 0 || row >= int(m_items.size()))
    {
        // Without a current item there is nothing to generate, so the caption returns to its
        // neutral text and the timer stays stopped.
        m_bitonalPreviewWidget->setCaption(tr("BITONAL"));
        m_sourcePreviewWidget->setGenerating(false);
        m_bitonalPreviewWidget->setGenerating(false);
        return;
    }

    m_sourcePreviewWidget->setGenerating(true);
    m_bitonalPreviewWidget->setGenerating(true);
    m_previewTimer.start();
}

void PDFCreateBitonalDocumentDialog::startPreviewGeneration()
{
    // Looked up again because the selection or the items may have changed since the timer was
    // started.
    const int row = ui->imageListWidget->currentRow();
    if (row < 0 || row >= int(m_items.size()))
    {
        m_sourcePreviewWidget->setGenerating(false);
        m_bitonalPreviewWidget->setGenerating(false);
        return;
    }

    const int requestedDpi = ui->resolutionEditBox->value();
    PreviewRequest request;
    request.conversionSource = m_conversionSource;
    request.item = m_items[size_t(row)];
    request.method = getSelectedConversionMethod();
    request.threshold = ui->thresholdEditBox->value();
    request.dpi = getPreviewDpiResolution(request.item.pageIndex, requestedDpi);
    // Changing the method, threshold or mode needs the same rendered page again, so it is reused
    // when page and resolution both match. Images are decoded anew each time.
    if (m_conversionSource == Creator::SourcePages && request.item.pageIndex == m_cachedPageIndex && request.dpi == m_cachedPageDpi)
    {
        request.pageImage = m_cachedPageImage;
    }
    // The result signal carries neither page nor resolution. They are remembered here for the
    // cache, and the generation check in onPreviewReady ensures that they belong to the result
    // that arrives.
    m_requestedPreviewPageIndex = request.item.pageIndex;
    m_requestedPreviewDpi = request.dpi;

    QString caption;
    switch (request.item.mode)
    {
        case Creator::Bitonal:
            caption = tr("BITONAL");
            break;
        case Creator::BitonalInverted:
            caption = tr("BITONAL INVERTED");
            break;
        case Creator::Unchanged:
            caption = tr("UNCHANGED");
            break;
        case Creator::FilledBlack:
            caption = tr("FILLED BLACK");
            break;
        case Creator::FilledWhite:
            caption = tr("FILLED WHITE");
            break;
    }
    // Tells the user that the preview is coarser than the final result, which uses the full
    // requested resolution.
    if (request.dpi < requestedDpi)
    {
        caption = tr("%1 - PREVIEW AT %2 DPI").arg(caption).arg(request.dpi);
    }
    m_bitonalPreviewWidget->setCaption(caption);

    m_sourcePreviewWidget->setGenerating(true);
    m_bitonalPreviewWidget->setGenerating(true);
    // Reset before the job starts; onJobFinished uses it to tell whether a result has arrived.
    m_previewDelivered = false;
    startJob(m_previewJob, [this, request](int generation, const pdf::PDFOperationControl* control) { generatePreview(generation, request, control); });
}

// Lowers the resolution of a page preview to what the pane can show, with up to twice its physical
// pixels in each direction. If a page takes 1700 x 2200 pixels at 200 dpi and the pane is 400 x
// 500, the limit is 800 x 1000, the scale 0.4545 and the result 91 dpi.
int PDFCreateBitonalDocumentDialog::getPreviewDpiResolution(pdf::PDFInteger pageIndex, int requestedDpi) const
{
    const pdf::PDFPage* page = (m_document && pageIndex >= 0) ? m_document->getCatalog()->getPage(size_t(pageIndex)) : nullptr;
    if (m_conversionSource != Creator::SourcePages || !page)
    {
        return requestedDpi;
    }
    const QSize size = Creator::getPageImageSize(page, requestedDpi);
    const qreal ratio = m_bitonalPreviewWidget->devicePixelRatioF();
    const int maxWidth = 2 * int(std::lround(m_bitonalPreviewWidget->width() * ratio));
    const int maxHeight = 2 * int(std::lround(m_bitonalPreviewWidget->height() * ratio));
    // A page that already fits keeps the requested resolution. So does a page or pane with an
    // empty size, which also avoids a division by zero below.
    if (size.width() <= 0 || size.height() <= 0 || maxWidth <= 0 || maxHeight <= 0 || (size.width() <= maxWidth && size.height() <= maxHeight))
    {
        return requestedDpi;
    }
    const double scale = std::min(double(maxWidth) / size.width(), double(maxHeight) / size.height());
    // Never exceeds the requested value and does not fall below 24, the lower end of the
    // resolution box.
    return std::max(24, std::min(requestedDpi, int(std::lround(scale * requestedDpi))));
}

// Runs on a worker thread with a copy of the request. It obtains the source picture first, by
// decoding the image, reusing the cached page or rendering the page, and then derives the second
// picture from it according to the item's mode.
void PDFCreateBitonalDocumentDialog::generatePreview(int generation, const PreviewRequest& request, const pdf::PDFOperationControl* control)
{
    QImage source;
    if (request.conversionSource == Creator::SourceImages)
    {
        source = m_creator->getDecodedImage(request.item.imageReference, control);
    }
    else if (!request.pageImage.isNull())
    {
        source = request.pageImage;
    }
    else if (const pdf::PDFPage* page = request.item.pageIndex >= 0 ? m_document->getCatalog()->getPage(size_t(request.item.pageIndex)) : nullptr)
    {
        source = m_creator->renderPage(request.item.pageIndex, Creator::getPageImageSize(page, request.dpi), control);
    }

    QImage result;
    switch (request.item.mode)
    {
        case Creator::Bitonal:
            result = Creator::convertImageToBitonal(source, request.method, request.threshold, nullptr, control);
            break;
        case Creator::BitonalInverted:
            result = Creator::invertBitonalImage(Creator::convertImageToBitonal(source, request.method, request.threshold, nullptr, control));
            break;
        case Creator::Unchanged:
            result = source;
            break;
        case Creator::FilledBlack:
        case Creator::FilledWhite:
            result = Creator::createFillPreviewImage(source, request.item.mode == Creator::FilledBlack);
            break;
    }

    if (control->isOperationCancelled())
    {
        return;
    }
    // If there is no result, the source is withheld too. Both panes then stay empty and
    // onPreviewReady does not cache the page.
    if (result.isNull())
    {
        source = QImage();
    }
    emit previewReady(generation, source, result);
}

void PDFCreateBitonalDocumentDialog::onPreviewReady(int generation, QImage sourceImage, QImage bitonalImage)
{
    // Only the latest run may fill the panes and the cache.
    if (generation != m_previewJob.generation)
    {
        return;
    }
    if (m_conversionSource == Creator::SourcePages && !sourceImage.isNull())
    {
        // Keeps the unconverted page, so the next preview of it at this resolution skips the
        // rendering.
        m_cachedPageImage = sourceImage;
        m_cachedPageIndex = m_requestedPreviewPageIndex;
        m_cachedPageDpi = m_requestedPreviewDpi;
    }
    m_sourcePreviewImage = sourceImage;
    m_bitonalPreviewImage = bitonalImage;
    m_previewDelivered = true;
    m_sourcePreviewWidget->setGenerating(false);
    m_bitonalPreviewWidget->setGenerating(false);
    m_sourcePreviewWidget->setImage(m_sourcePreviewImage);
    m_bitonalPreviewWidget->setImage(m_bitonalPreviewImage);
}

// --- modes --------------------------------------------------------------------

void PDFCreateBitonalDocumentDialog::onModeMarkClicked(int row)
{
    QListWidget* list = ui->imageListWidget;
    // Guards against a row beyond the list; a negative row yields an invalid index below.
    if (row >= list->count())
    {
        return;
    }
    const QModelIndex index = list->model()->index(row, 0);
    if (index.isValid())
    {
        // Makes the clicked row current and the only one selected. If that changes the current
        // item, the list's signal refreshes the preview.
        list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
}

// Common end of every mode change, whether it comes from the marks, the context menu or blank-page
// detection. The marks are painted from m_items and the list's model does not know of the change,
// so the repaint must be requested here.
void PDFCreateBitonalDocumentDialog::onConversionModeChanged()
{
    ui->imageListWidget->viewport()->update();
    updateTextWarning();
    updatePreview();
}

void PDFCreateBitonalDocumentDialog::onItemListContextMenuRequested(const QPoint& pos)
{
    if (m_items.empty() || m_conversionInProgress)
    {
        return;
    }
    // No selection means that the menu acts on all items, which is the rule
    // setConversionModeToItems applies as well. The title has to agree with it.
    const int count = int(ui->imageListWidget->selectionModel()->selectedIndexes().size());

    QMenu menu(ui->imageListWidget);
    // The styles draw a section's title in a separator's height and against
    // the frame, which cuts it off; a label of its own gets a whole line.
    const QString title = count == 0 ? tr("All items") : tr("Selected items (%1)").arg(count);
    QLabel* titleLabel = new QLabel(title, &menu);
    QFont titleFont = titleLabel->font();
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    const int margin = titleLabel->fontMetrics().height() / 3;
    titleLabel->setContentsMargins(2 * margin, margin, 2 * margin, margin);
    QWidgetAction* titleAction = new QWidgetAction(&menu);
    titleAction->setText(title);
    titleAction->setDefaultWidget(titleLabel);
    menu.addAction(titleAction);
    // The texts are only marked for translation here; tr() looks them up when the actions are
    // added.
    const std::pair<const char*, Creator::ItemMode> actions[] = {
        { QT_TR_NOOP("Convert using the selected method"), Creator::Bitonal },
        { QT_TR_NOOP("Convert using the selected method, inverted"), Creator::BitonalInverted },
        { QT_TR_NOOP("Leave unchanged"), Creator::Unchanged },
        { QT_TR_NOOP("Fill with black"), Creator::FilledBlack },
        { QT_TR_NOOP("Fill with white"), Creator::FilledWhite },
    };
    for (const auto& [text, mode] : actions)
    {
        // A structured binding cannot be captured by a lambda in C++17, so the mode is copied into
        // a plain variable.
        const Creator::ItemMode itemMode = mode;
        menu.addAction(tr(text), this, [this, itemMode]() { setConversionModeToItems(itemMode); });
    }
    // The list is a scroll area: the position is the viewport's.
    menu.exec(ui->imageListWidget->viewport()->mapToGlobal(pos));
}

// Applies a mode to the selected rows, or to all rows if none is selected. Items that do not allow
// the mode are skipped without a message, so an image without a thumbnail stays unchanged when a
// fill is chosen for everything.
void PDFCreateBitonalDocumentDialog::setConversionModeToItems(Creator::ItemMode mode)
{
    std::vector<int> rows;
    for (const QModelIndex& index : ui->imageListWidget->selectionModel()->selectedIndexes())
    {
        rows.push_back(index.row());
    }
    if (rows.empty())
    {
        for (int row = 0; row < int(m_items.size()); ++row)
        {
            rows.push_back(row);
        }
    }

    bool changed = false;
    for (int row : rows)
    {
        if (row < 0 || row >= int(m_items.size()))
        {
            continue;
        }
        ConversionItemInfo& item = m_items[size_t(row)];
        if (item.mode != mode && item.isModeAllowed(mode))
        {
            item.mode = mode;
            changed = true;
        }
    }
    // One refresh after the loop covers all changed items, and none is made if nothing changed.
    if (changed)
    {
        onConversionModeChanged();
    }
}

// --- blank pages --------------------------------------------------------------

void PDFCreateBitonalDocumentDialog::onDetectBlankPagesButtonClicked()
{
    // The same button stops a running detection. Pages found so far are not applied, and the next
    // start clears them.
    if (m_blankPageJob.running)
    {
        cancelJob(m_blankPageJob);
        updateUi();
        return;
    }
    if (m_conversionSource != Creator::SourcePages || m_items.empty())
    {
        return;
    }

    BlankPageRequest request;
    for (const ConversionItemInfo& item : m_items)
    {
        request.pages.push_back(item.pageIndex);
    }
    // The list and both counters are set before the job starts, as the button text and the
    // completeness check in onJobFinished depend on them.
    m_blankPages.clear();
    m_blankPagesExamined = 0;
    m_blankPagesTotal = int(request.pages.size());
    startJob(m_blankPageJob, [this, request](int generation, const pdf::PDFOperationControl* control) { detectBlankPages(generation, request, control); });
    updateUi();
}

// Runs on a worker thread and emits one result for each page image it receives. A page that yields
// no image is not reported, so the examined count stays below the total and the detection is
// treated as incomplete.
void PDFCreateBitonalDocumentDialog::detectBlankPages(int generation, const BlankPageRequest& request, const pdf::PDFOperationControl* control)
{
    const std::map<pdf::PDFInteger, int> itemOfPage = mapPagesToItems(request.pages);
    const size_t batchSize = size_t(getBatchSize());
    auto pageSize = [](const pdf::PDFPage* page) { return Creator::getPageImageSize(page, BlankPageDpi); };
    auto onPageImage = [&](pdf::PDFInteger pageIndex, QImage image) {
        if (control->isOperationCancelled())
        {
            return;
        }
        auto it = itemOfPage.find(pageIndex);
        if (it != itemOfPage.end())
        {
            emit blankPageDetected(generation, it->second, Creator::detectBlankPage(image, BlankPageDpi, control));
        }
    };
    for (size_t begin = 0; begin < request.pages.size(); begin += batchSize)
    {
        if (control->isOperationCancelled())
        {
            return;
        }
        const std::vector<pdf::PDFInteger> batch(request.pages.begin() + qsizetype(begin),
                                                 request.pages.begin() + qsizetype(std::min(request.pages.size(), begin + batchSize)));
        m_creator->renderPages(batch, pageSize, onPageImage, control);
    }
}

void PDFCreateBitonalDocumentDialog::onBlankPageDetected(int generation, int itemIndex, bool blank)
{
    if (generation != m_blankPageJob.generation || itemIndex < 0 || itemIndex >= int(m_items.size()))
    {
        return;
    }
    // Counts blank and non-blank pages alike; it drives the progress shown on the button.
    ++m_blankPagesExamined;
    if (blank)
    {
        // Added in order of arrival, which need not be page order; getPageNumbersText sorts the
        // numbers for display.
        m_blankPages.push_back(itemIndex);
    }
    updateUi();
}

void PDFCreateBitonalDocumentDialog::onBlankPageDetectionFinished()
{
    updateUi();
    if (m_blankPages.empty())
    {
        QMessageBox::information(this, tr("Detect Blank Pages"), tr("No blank page has been found in the document."), QMessageBox::Ok);
        return;
    }

    QMessageBox box(QMessageBox::Question, tr("Detect Blank Pages"),
                    tr("%1 of %2 pages seem to be blank. Do you want to replace them by a white fill?").arg(m_blankPages.size()).arg(m_items.size()),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    box.setInformativeText(tr("Blank pages: %1").arg(getPageNumbersText(m_blankPages)));

    // The message box runs its own event loop, during which the items can be reloaded or another
    // detection started. Both raise the generation, and the answer is then ignored. The list is
    // copied because m_blankPages may be cleared in the meantime.
    const int generation = m_blankPageJob.generation;
    const std::vector<int> blankPages = m_blankPages;
    if (box.exec() != QMessageBox::Yes || generation != m_blankPageJob.generation)
    {
        return;
    }

    bool changed = false;
    for (int index : blankPages)
    {
        if (index < 0 || index >= int(m_items.size()))
        {
            continue;
        }
        ConversionItemInfo& item = m_items[size_t(index)];
        // A white fill is also allowed for a page without a thumbnail, so such a page is not
        // skipped. Pages already filled white do not count as a change.
        if (item.mode != Creator::FilledWhite && item.isModeAllowed(Creator::FilledWhite))
        {
            item.mode = Creator::FilledWhite;
            changed = true;
        }
    }
    if (changed)
    {
        onConversionModeChanged();
    }
}

// Turns item indices into 1-based page numbers with runs joined: pages 7, 1, 3 and 2 give "1-3,
// 7". Meant for page items, as it reads their page index. Indices out of range are ignored.
QString PDFCreateBitonalDocumentDialog::getPageNumbersText(const std::vector<int>& itemIndices) const
{
    std::vector<pdf::PDFInteger> numbers;
    for (int index : itemIndices)
    {
        if (index >= 0 && index < int(m_items.size()))
        {
            numbers.push_back(m_items[size_t(index)].pageIndex + 1);
        }
    }
    // Runs are found by comparing neighbours, so the numbers must be in ascending order.
    std::sort(numbers.begin(), numbers.end());

    QStringList parts;
    bool cut = false;
    for (size_t i = 0; i < numbers.size();)
    {
        size_t last = i;
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1)
        {
            ++last;
        }
        // Tested before a part is added, so exactly 40 parts are shown in full and the dots appear
        // only if a 41st would follow.
        if (parts.size() == MaximumPageNumberParts)
        {
            cut = true;
            break;
        }
        parts << (last == i ? QString::number(numbers[i]) : QStringLiteral("%1-%2").arg(numbers[i]).arg(numbers[last]));
        // Continues behind the run just written, which is why the loop header has no increment.
        i = last + 1;
    }
    const QString text = parts.join(QStringLiteral(", "));
    return cut ? QStringLiteral("%1, ...").arg(text) : text;
}

// --- mode marks ---------------------------------------------------------------

ImagePreviewDelegate::ImagePreviewDelegate(std::vector<PDFCreateBitonalDocumentDialog::ConversionItemInfo>* items, QObject* parent)
    : QStyledItemDelegate(parent), m_items(items)
{
}

ImagePreviewDelegate::~ImagePreviewDelegate() = default;

// Lets the base class draw the thumbnail and caption, then draws the five mode marks on top. The
// modes are read from the shared item vector, not from the model.
void ImagePreviewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    // The row is checked against the vector because the list and m_items are filled separately.
    if (!index.isValid() || index.row() >= int(m_items->size()))
    {
        return;
    }
    const PDFCreateBitonalDocumentDialog::ConversionItemInfo& item = (*m_items)[size_t(index.row())];

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // A translucent white plate keeps the marks readable on dark thumbnails.
    painter->setBrush(QColor(255, 255, 255, 190));
    painter->drawRoundedRect(getMarksRect(option).adjusted(-2, -2, 2, 2), 4, 4);
    for (unsigned i = 0; i < 5; ++i)
    {
        const ItemMode mode = s_modes[i];
        paintMark(painter, getMarkRect(option, i), mode, mode == item.mode, item.isModeAllowed(mode));
    }
    painter->restore();
}

// The current mode gets a blue frame and full opacity; the others are faded, and those the item
// does not allow are fainter still. save and restore keep the opacity from affecting the next
// mark.
void ImagePreviewDelegate::paintMark(QPainter* painter, QRect rect, ItemMode mode, bool selected, bool enabled) const
{
    painter->save();
    if (selected)
    {
        painter->setPen(QPen(QColor(0, 0, 128), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRect(rect.x() + 1, rect.y() + 1, rect.width() - 2, rect.height() - 2), 3, 3);
    }
    else
    {
        painter->setOpacity(enabled ? 0.45 : 0.15);
    }

    const QRect disc = rect.adjusted(3, 3, -3, -3);
    painter->setPen(Qt::NoPen);
    auto pie = [painter, &disc](const QColor& color, int startDegrees, int spanDegrees) {
        painter->setBrush(color);
        // drawPie takes sixteenths of a degree, counted counter-clockwise from three o'clock.
        // Start 90 with span 180 therefore covers the left half and start -90 the right half.
        painter->drawPie(disc, startDegrees * 16, spanDegrees * 16);
    };
    switch (mode)
    {
        case pdf::PDFBitonalDocumentCreator::Bitonal:
            pie(Qt::black, 90, 180);
            pie(Qt::white, -90, 180);
            break;
        case pdf::PDFBitonalDocumentCreator::BitonalInverted:
            pie(Qt::white, 90, 180);
            pie(Qt::black, -90, 180);
            break;
        case pdf::PDFBitonalDocumentCreator::Unchanged:
            // Three sectors of 120 degrees, starting at the top, make up the full circle.
            pie(QColor(220, 50, 50), 90, 120);
            pie(QColor(60, 160, 60), 210, 120);
            pie(QColor(60, 90, 210), 330, 120);
            break;
        case pdf::PDFBitonalDocumentCreator::FilledBlack:
            painter->setBrush(Qt::black);
            painter->drawEllipse(disc);
            break;
        case pdf::PDFBitonalDocumentCreator::FilledWhite:
            painter->setBrush(Qt::white);
            painter->drawEllipse(disc);
            break;
    }
    // The outline is drawn last so that the white parts of a disc stand out against the white
    // plate.
    painter->setPen(QPen(QColor(64, 64, 64), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(disc);
    painter->restore();
}

// Handles a left press on one of the marks and returns true for it. Anything else returns false,
// as not handled here.
bool ImagePreviewDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    Q_UNUSED(model);
    if (event->type() != QEvent::MouseButtonPress || !index.isValid() || index.row() >= int(m_items->size()))
    {
        return false;
    }
    const QMouseEvent* mouseEvent = static_cast<const QMouseEvent*>(event);
    if (mouseEvent->button() != Qt::LeftButton)
    {
        return false;
    }
    const QPoint position = mouseEvent->position().toPoint();
    for (unsigned i = 0; i < 5; ++i)
    {
        // Uses the same rectangles as paint, so the clickable area is exactly the mark that is
        // drawn.
        if (!getMarkRect(option, i).contains(position))
        {
            continue;
        }
        // Emitted before the mode changes, so the clicked row is already current when
        // conversionModeChanged refreshes the preview. A click on the current or a disallowed mode
        // still selects the row.
        emit modeMarkClicked(index.row());
        PDFCreateBitonalDocumentDialog::ConversionItemInfo& item = (*m_items)[size_t(index.row())];
        const ItemMode mode = s_modes[i];
        if (mode != item.mode && item.isModeAllowed(mode))
        {
            item.mode = mode;
            emit conversionModeChanged();
        }
        return true;
    }
    return false;
}

// Shows the explanation of the mark under the pointer, whether or not the item allows that mode.
// The hit areas are the ones used by paint and editorEvent.
bool ImagePreviewDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    Q_UNUSED(index);
    if (!event || !view || event->type() != QEvent::ToolTip)
    {
        return false;
    }
    for (unsigned i = 0; i < 5; ++i)
    {
        if (getMarkRect(option, i).contains(event->pos()))
        {
            event->accept();
            QToolTip::showText(event->globalPos(), getModeToolTip(s_modes[i]), view);
            return true;
        }
    }
    return false;
}

QString ImagePreviewDelegate::getModeToolTip(ItemMode mode) const
{
    switch (mode)
    {
        case pdf::PDFBitonalDocumentCreator::Bitonal:
            return tr("Convert this item to the bitonal format using the selected conversion method.");
        case pdf::PDFBitonalDocumentCreator::BitonalInverted:
            return tr("Convert this item to the bitonal format using the selected conversion method and then swap its black and white pixels.");
        case pdf::PDFBitonalDocumentCreator::Unchanged:
            return tr("Leave this item unchanged.");
        case pdf::PDFBitonalDocumentCreator::FilledBlack:
            return tr("Replace this item with a black area.");
        case pdf::PDFBitonalDocumentCreator::FilledWhite:
            return tr("Replace this item with a white area.");
    }
    return QString();
}

// The single source of the mark geometry for painting, clicks and tooltips. Marks start at the
// item's top left corner and run to the right. With 24 pixel marks the gap is 24 / 8 = 3, so mark
// 2 begins 54 pixels from the left; smaller marks use a gap of 2.
QRect ImagePreviewDelegate::getMarkRect(const QStyleOptionViewItem& option, unsigned markIndex) const
{
    const QSize size = option.widget ? pdf::PDFWidgetUtils::scaleDPI(option.widget, QSize(24, 24)) : QSize(24, 24);
    const int gap = size.width() >= 24 ? size.width() / 8 : 2;
    return QRect(QPoint(option.rect.left() + int(markIndex) * (size.width() + gap), option.rect.top()), size);
}

QRect ImagePreviewDelegate::getMarksRect(const QStyleOptionViewItem& option) const
{
    // The marks lie in one row, so the first and the last span them all: 5 x 24 + 4 x 3 = 132
    // pixels at the unscaled size.
    return getMarkRect(option, 0).united(getMarkRect(option, 4));
}

}   // namespace pdfviewer
