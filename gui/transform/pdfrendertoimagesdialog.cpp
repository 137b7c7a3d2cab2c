// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog that writes pages of a document as image files, rendered in the background.
#include "pdfrendertoimagesdialog.h"

#include "ui_pdfrendertoimagesdialog.h"

#include "pdfcreatebitonaldocumentdialog.h"

#include "pdfdocument.h"
#include "pdfdrawwidget.h"
#include "pdfoptionalcontent.h"
#include "pdfrasterizerpool.h"
#include "pdfwidgetutils.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QSaveFile>
#include <QtCore/QScopedValueRollback>
#include <QtGui/QCloseEvent>
#include <QtGui/QImageWriter>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

namespace pdfviewer
{

namespace
{
// Each rasterizer holds one page image: huge images are rendered a few at a
// time, so that a high resolution cannot exhaust the memory.
constexpr qint64 RenderMemoryBudget = qint64(2) << 30;
}   // namespace

// Lets the user choose pages, a resolution and a file format, and writes one image per page on
// background threads. Each widget handler stores its value in one of the two settings objects, and
// the load methods copy those settings back to the widgets. Apply leads to startRendering, which
// builds a rasterizer pool and starts a task; the pool hands finished images to writeImage, and
// onRenderingFinished tears the run down on the window's thread. A non-null pool pointer marks a
// run in progress. The inputs stay disabled for that time, because the task reads the settings
// without a lock.
PDFRenderToImagesDialog::PDFRenderToImagesDialog(const pdf::PDFDocument* document, pdf::PDFDrawWidgetProxy* proxy, pdf::PDFProgress* progress,
                                                 QWidget* parent)
    : QDialog(parent), ui(new Ui_PDFRenderToImagesDialog), m_document(document), m_proxy(proxy), m_progress(progress),
      m_imageExportSettings(document)
{
    ui->setupUi(this);

    // Errors come from the pool's threads through queued connections.
    qRegisterMetaType<pdf::PDFRenderError>("PDFRenderError");
    qRegisterMetaType<pdf::PDFInteger>("PDFInteger");

    // The box is filled before its signal is connected. Otherwise the first added item would
    // become current and onFormatChanged would select it in place of the format the settings start
    // with.
    for (const QByteArray& format : m_imageWriterSettings.getFormats())
    {
        ui->formatComboBox->addItem(QString::fromLatin1(format), format);
    }

    // The radio buttons use clicked, which setChecked does not emit, so loading the settings into
    // the form cannot run these handlers.
    connect(ui->pagesAllButton, &QRadioButton::clicked, this, &PDFRenderToImagesDialog::onPagesButtonClicked);
    connect(ui->pagesSelectButton, &QRadioButton::clicked, this, &PDFRenderToImagesDialog::onPagesButtonClicked);
    connect(ui->selectedPagesEdit, &QLineEdit::textChanged, this, &PDFRenderToImagesDialog::onSelectedPagesChanged);
    connect(ui->directoryEdit, &QLineEdit::textChanged, this, &PDFRenderToImagesDialog::onDirectoryChanged);
    connect(ui->fileTemplateEdit, &QLineEdit::textChanged, this, &PDFRenderToImagesDialog::onFileTemplateChanged);
    connect(ui->resolutionDPIButton, &QRadioButton::clicked, this, &PDFRenderToImagesDialog::onResolutionButtonClicked);
    connect(ui->resolutionPixelsButton, &QRadioButton::clicked, this, &PDFRenderToImagesDialog::onResolutionButtonClicked);
    connect(ui->resolutionDPIEdit, &QSpinBox::valueChanged, this, &PDFRenderToImagesDialog::onResolutionDPIChanged);
    connect(ui->resolutionPixelsEdit, &QSpinBox::valueChanged, this, &PDFRenderToImagesDialog::onResolutionPixelsChanged);
    connect(ui->formatComboBox, &QComboBox::currentIndexChanged, this, &PDFRenderToImagesDialog::onFormatChanged);
    connect(ui->subtypeComboBox, &QComboBox::currentIndexChanged, this, &PDFRenderToImagesDialog::onSubtypeChanged);
    connect(ui->compressionEdit, &QSpinBox::valueChanged, this, &PDFRenderToImagesDialog::onCompressionChanged);
    connect(ui->qualityEdit, &QSpinBox::valueChanged, this, &PDFRenderToImagesDialog::onQualityChanged);
    connect(ui->gammaEdit, &QDoubleSpinBox::valueChanged, this, &PDFRenderToImagesDialog::onGammaChanged);
    connect(ui->optimizedWriteCheckBox, &QCheckBox::clicked, this, &PDFRenderToImagesDialog::onOptimizedWriteChanged);
    connect(ui->progressiveScanWriteCheckBox, &QCheckBox::clicked, this, &PDFRenderToImagesDialog::onProgressiveScanWriteChanged);
    // Connected once, before any future is set, so that even a very short run cannot finish
    // unnoticed. The watcher delivers the signal on the window's thread.
    connect(&m_watcher, &QFutureWatcher<void>::finished, this, &PDFRenderToImagesDialog::onRenderingFinished);

    // A long run can be ended early; Stop is the only button that works while it lasts.
    m_stopButton = ui->buttonBox->addButton(tr("Stop"), QDialogButtonBox::ActionRole);
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_stopButton->setEnabled(false);

    ui->resolutionDPIEdit->setRange(pdf::PDFPageImageExportSettings::MIN_DPI_RESOLUTION, pdf::PDFPageImageExportSettings::MAX_DPI_RESOLUTION);
    ui->resolutionPixelsEdit->setRange(pdf::PDFPageImageExportSettings::MIN_PIXEL_RESOLUTION,
                                       pdf::PDFPageImageExportSettings::MAX_PIXEL_RESOLUTION);

    loadImageWriterSettings();
    loadImageExportSettings();

    pdf::PDFWidgetUtils::scaleWidget(this, QSize(1000, 600));
    pdf::PDFWidgetUtils::style(this);
}

PDFRenderToImagesDialog::~PDFRenderToImagesDialog()
{
    // The run reads the settings and calls back into the dialog; it may not outlive them.
    m_watcher.waitForFinished();
    // The pool holds a pointer to the optional content activity, so it goes first. Both pointers
    // are null if onRenderingFinished has already run, and deleting null does nothing.
    delete m_rasterizerPool;
    delete m_optionalContentActivity;
    delete ui;
}

void PDFRenderToImagesDialog::reject()
{
    // The Escape key also ends up here, so disabling the Close button alone would not keep the
    // dialog open.
    if (isRendering())
    {
        return;
    }
    QDialog::reject();
}

void PDFRenderToImagesDialog::closeEvent(QCloseEvent* event)
{
    if (isRendering())
    {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Copies the page, path and resolution settings into the widgets and enables just the fields that
// belong to the chosen modes. It runs at construction and again after each change of a mode.
void PDFRenderToImagesDialog::loadImageExportSettings()
{
    if (m_isLoadingData)
    {
        return;
    }
    // The setters below emit change signals. The flag turns a nested load into a no-op, and the
    // rollback clears it on every way out.
    QScopedValueRollback guard(m_isLoadingData, true);

    const bool selection = m_imageExportSettings.getPageSelectionMode() == pdf::PDFPageImageExportSettings::PageSelectionMode::Selection;
    ui->pagesAllButton->setChecked(!selection);
    ui->pagesSelectButton->setChecked(selection);
    ui->selectedPagesEdit->setEnabled(selection);
    // Emptying the field also empties the stored selection (its handler stays connected).
    ui->selectedPagesEdit->setText(selection ? m_imageExportSettings.getPageSelection() : QString());

    ui->directoryEdit->setText(m_imageExportSettings.getDirectory());
    ui->fileTemplateEdit->setText(m_imageExportSettings.getFileTemplate());

    const bool dpi = m_imageExportSettings.getResolutionMode() == pdf::PDFPageImageExportSettings::ResolutionMode::DPI;
    ui->resolutionDPIButton->setChecked(dpi);
    ui->resolutionPixelsButton->setChecked(!dpi);
    // Both resolutions are shown, though one of them is in use: the other keeps its value, greyed
    // out, for when the user switches back.
    ui->resolutionDPIEdit->setValue(m_imageExportSettings.getDpiResolution());
    ui->resolutionDPIEdit->setEnabled(dpi);
    ui->resolutionPixelsEdit->setValue(m_imageExportSettings.getPixelResolution());
    ui->resolutionPixelsEdit->setEnabled(!dpi);
}

// Fills the format half of the form. The list of subtypes and the set of usable options depend on
// the format, so a new format needs a whole reload, not just a new selection.
void PDFRenderToImagesDialog::loadImageWriterSettings()
{
    if (m_isLoadingData)
    {
        return;
    }
    QScopedValueRollback guard(m_isLoadingData, true);

    // If this moves the index, onFormatChanged runs at once, selects the same format again and
    // calls back into this method, where the loading flag stops the recursion.
    ui->formatComboBox->setCurrentIndex(ui->formatComboBox->findData(m_imageWriterSettings.getCurrentFormat(), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));

    // Painting is held back while the list is rebuilt, so that the emptied box does not flicker.
    ui->subtypeComboBox->setUpdatesEnabled(false);
    ui->subtypeComboBox->clear();
    for (const QByteArray& subtype : m_imageWriterSettings.getSubtypes())
    {
        ui->subtypeComboBox->addItem(QString::fromLatin1(subtype), subtype);
    }
    ui->subtypeComboBox->setCurrentIndex(ui->subtypeComboBox->findData(m_imageWriterSettings.getCurrentSubtype(), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
    ui->subtypeComboBox->setUpdatesEnabled(true);

    ui->compressionEdit->setValue(m_imageWriterSettings.getCompression());
    ui->qualityEdit->setValue(m_imageWriterSettings.getQuality());
    ui->gammaEdit->setValue(m_imageWriterSettings.getGamma());
    ui->optimizedWriteCheckBox->setChecked(m_imageWriterSettings.hasOptimizedWrite());
    ui->progressiveScanWriteCheckBox->setChecked(m_imageWriterSettings.hasProgressiveScanWrite());

    // An option the format does not support stays visible with its value, but cannot be edited.
    ui->subtypeComboBox->setEnabled(m_imageWriterSettings.isOptionSupported(QImageIOHandler::SupportedSubTypes));
    ui->compressionEdit->setEnabled(m_imageWriterSettings.isOptionSupported(QImageIOHandler::CompressionRatio));
    ui->qualityEdit->setEnabled(m_imageWriterSettings.isOptionSupported(QImageIOHandler::Quality));
    ui->gammaEdit->setEnabled(m_imageWriterSettings.isOptionSupported(QImageIOHandler::Gamma));
    ui->optimizedWriteCheckBox->setEnabled(m_imageWriterSettings.isOptionSupported(QImageIOHandler::OptimizedWrite));
    ui->progressiveScanWriteCheckBox->setEnabled(m_imageWriterSettings.isOptionSupported(QImageIOHandler::ProgressiveScanWrite));
}

void PDFRenderToImagesDialog::onSelectedPagesChanged(const QString& text)
{
    m_imageExportSettings.setPageSelection(text);
}

void PDFRenderToImagesDialog::onDirectoryChanged(const QString& text)
{
    m_imageExportSettings.setDirectory(text);
}

void PDFRenderToImagesDialog::onFileTemplateChanged(const QString& text)
{
    m_imageExportSettings.setFileTemplate(text);
}

void PDFRenderToImagesDialog::onResolutionDPIChanged(int value)
{
    m_imageExportSettings.setDpiResolution(value);
}

void PDFRenderToImagesDialog::onResolutionPixelsChanged(int value)
{
    m_imageExportSettings.setPixelResolution(value);
}

void PDFRenderToImagesDialog::onCompressionChanged(int value)
{
    m_imageWriterSettings.setCompression(value);
}

void PDFRenderToImagesDialog::onQualityChanged(int value)
{
    m_imageWriterSettings.setQuality(value);
}

void PDFRenderToImagesDialog::onGammaChanged(double value)
{
    m_imageWriterSettings.setGamma(float(value));
}

void PDFRenderToImagesDialog::onOptimizedWriteChanged(bool value)
{
    m_imageWriterSettings.setOptimizedWrite(value);
}

void PDFRenderToImagesDialog::onProgressiveScanWriteChanged(bool value)
{
    m_imageWriterSettings.setProgressiveScanWrite(value);
}

void PDFRenderToImagesDialog::onFormatChanged()
{
    // The format must be selected before the reload, which reads the subtypes and supported
    // options of the current format.
    m_imageWriterSettings.selectFormat(ui->formatComboBox->currentData(Qt::UserRole).toByteArray());
    loadImageWriterSettings();
}

void PDFRenderToImagesDialog::onSubtypeChanged()
{
    m_imageWriterSettings.setCurrentSubtype(ui->subtypeComboBox->currentData(Qt::UserRole).toByteArray());
}

void PDFRenderToImagesDialog::onPagesButtonClicked(bool checked)
{
    // Just the button that has become checked decides the mode.
    if (!checked)
    {
        return;
    }
    // Both buttons share this slot, so the sender tells them apart. It is meaningful only when the
    // slot is called through a signal.
    m_imageExportSettings.setPageSelectionMode(sender() == ui->pagesAllButton ? pdf::PDFPageImageExportSettings::PageSelectionMode::All
                                                                              : pdf::PDFPageImageExportSettings::PageSelectionMode::Selection);
    // The reload enables or disables the page field. Going to All also empties it, so a selection
    // such as 1-5 has to be typed again after switching back.
    loadImageExportSettings();
}

void PDFRenderToImagesDialog::onResolutionButtonClicked(bool checked)
{
    if (!checked)
    {
        return;
    }
    // As with the pages, the sender names the mode, and the reload then swaps which of the two
    // number fields is enabled.
    m_imageExportSettings.setResolutionMode(sender() == ui->resolutionDPIButton ? pdf::PDFPageImageExportSettings::ResolutionMode::DPI
                                                                                : pdf::PDFPageImageExportSettings::ResolutionMode::Pixels);
    loadImageExportSettings();
}

// Connected by its name in setupUi, as is on_buttonBox_clicked; renaming either one would silently
// cut the connection.
void PDFRenderToImagesDialog::on_selectDirectoryButton_clicked()
{
    const QString directory =
        QFileDialog::getExistingDirectory(this, tr("Select output directory"), ui->directoryEdit->text(), QFileDialog::ShowDirsOnly);
    // The path is empty when the user cancels, and the old directory then stays. Setting the text
    // is enough to store a new one, since onDirectoryChanged follows from it.
    if (!directory.isEmpty())
    {
        ui->directoryEdit->setText(directory);
    }
}

void PDFRenderToImagesDialog::on_buttonBox_clicked(QAbstractButton* button)
{
    if (button == static_cast<QAbstractButton*>(ui->buttonBox->button(QDialogButtonBox::Apply)))
    {
        startRendering();
    }
    else if (button == m_stopButton)
    {
        stopRendering();
    }
}

void PDFRenderToImagesDialog::stopRendering()
{
    // The token is checked as well, so that a second call during the same run neither cancels
    // again nor repeats the message.
    if (!isRendering() || !m_cancelToken || m_cancelToken->isOperationCancelled())
    {
        return;
    }
    // This only raises the request and returns. The pool and the inputs stay as they are until
    // onRenderingFinished, so the dialog still cannot be closed here.
    m_cancelToken->cancel();
    m_stopButton->setEnabled(false);
    appendMessage(tr("Stopping: the pages being written are finished first..."));
}

// Switches the form between editing and running. Stop gets the opposite state of everything else,
// so exactly one side can be used at a time.
void PDFRenderToImagesDialog::setInputsEnabled(bool enabled)
{
    ui->filesGroupBox->setEnabled(enabled);
    ui->imageResolutionGroupBox->setEnabled(enabled);
    ui->imageFormatSettings->setEnabled(enabled);
    ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(enabled);
    ui->buttonBox->button(QDialogButtonBox::Close)->setEnabled(enabled);
    m_stopButton->setEnabled(!enabled);
}

void PDFRenderToImagesDialog::appendMessage(const QString& text)
{
    QPlainTextEdit* edit = ui->progressMessagesEdit;
    // Both values go into one arg call, which replaces them in a single pass. With two chained
    // calls, a %2 inside the old log or a file name would be taken for a placeholder.
    edit->setPlainText(QString("%1\n%2").arg(edit->toPlainText(), text));
    // The newest line is in sight: the end of the run is told there.
    edit->moveCursor(QTextCursor::End);
    edit->ensureCursorVisible();
}

// Checks the settings, sizes the pool to the largest page and starts the task. All run state is
// set up on the window's thread before the task begins, and onRenderingFinished releases it there.
void PDFRenderToImagesDialog::startRendering()
{
    if (isRendering())
    {
        return;
    }

    QString errorMessage;
    // Nothing has been changed yet at this point, so after a rejected setting the form simply
    // stays editable.
    if (!m_imageExportSettings.validate(&errorMessage, true, true, true))
    {
        QMessageBox::critical(this, tr("Error"), errorMessage);
        return;
    }

    // From here on the settings must not change, since the task and its callbacks read them from
    // other threads.
    setInputsEnabled(false);
    m_writtenCount = 0;
    m_cancelToken = std::make_shared<PDFOperationCancelToken>();
    m_pageIndices = m_imageExportSettings.getPages();
    // Starting at 1 keeps the division below valid even if there are no pages or an image size is
    // empty.
    qint64 largestImageBytes = 1;
    for (const pdf::PDFInteger pageIndex : m_pageIndices)
    {
        const QSize size = m_imageExportSettings.getImageSize(m_document->getCatalog()->getPage(size_t(pageIndex)));
        // Four bytes are counted per pixel. The factors are widened first because 30000 x 30000
        // pixels need 3,600,000,000 bytes, more than a 32-bit int can hold.
        largestImageBytes = qMax(largestImageBytes, qint64(size.width()) * qint64(size.height()) * 4);
    }
    // The budget is 2,147,483,648 bytes. A largest page of 10000 x 10000 pixels takes 400,000,000,
    // so at most 5 rasterizers are used, or fewer if the default count is lower. A page of 30000 x
    // 30000 gives 0, which is raised to 1 so that it is still rendered.
    const int rasterizerCount = int(qBound(qint64(1), RenderMemoryBudget / largestImageBytes, qint64(pdf::PDFRasterizerPool::getDefaultRasterizerCount())));
    m_optionalContentActivity = new pdf::PDFOptionalContentActivity(m_document, pdf::OCUsage::Export, this);

    const pdf::PDFCMSManager* cmsManager = m_proxy ? m_proxy->getCMSManager() : nullptr;
    m_cms = cmsManager ? cmsManager->getCurrentCMS() : pdf::PDFCMSPointer();
    // Setting this pointer makes isRendering true and so blocks closing. Without a proxy the run
    // falls back to default features and mesh settings, with no font cache or color management.
    m_rasterizerPool = new pdf::PDFRasterizerPool(m_document, m_proxy ? m_proxy->getFontCache() : nullptr, cmsManager, m_optionalContentActivity,
                                                  m_proxy ? m_proxy->getFeatures() : pdf::PDFRenderer::getDefaultFeatures(),
                                                  m_proxy ? m_proxy->getMeshQualitySettings() : pdf::PDFMeshQualitySettings(),
                                                  rasterizerCount,
                                                  m_proxy ? m_proxy->getRendererEngine() : pdf::RendererEngine::Blend2D_Parallel, this);
    // The connection has to exist before the task starts, or early errors would be lost. Signals
    // emitted on other threads are queued to the window's thread, where the log may be changed.
    connect(m_rasterizerPool, &pdf::PDFRasterizerPool::renderError, this, &PDFRenderToImagesDialog::onRenderError);

    pdf::PDFRasterizerPool* pool = m_rasterizerPool;
    // The task holds its own reference, so the token stays valid for as long as the task uses it,
    // whatever happens to the member.
    std::shared_ptr<PDFOperationCancelToken> cancelToken = m_cancelToken;
    // The task captures the dialog itself, which is why the destructor waits for it. Errors caught
    // here belong to no single page and are sent with page index -1.
    m_watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [this, pool, cancelToken]() {
        // An exception may not leave the task: the future would rethrow it on the window's thread.
        try
        {
            auto imageSize = [this](const pdf::PDFPage* page) { return m_imageExportSettings.getImageSize(page); };
            auto processImage = [this](pdf::PDFInteger pageIndex, QImage image) { writeImage(pageIndex, image); };
            pool->render(m_pageIndices, imageSize, processImage, m_progress, cancelToken.get());
        }
        catch (const pdf::PDFException& exception)
        {
            emit pool->renderError(-1, pdf::PDFRenderError(pdf::RenderErrorType::Error, exception.getMessage()));
        }
        catch (const std::exception& exception)
        {
            emit pool->renderError(-1, pdf::PDFRenderError(pdf::RenderErrorType::Error, QString::fromLocal8Bit(exception.what())));
        }
    }));
}

// Called for each rendered image, away from the window's thread, so it touches no widgets. A
// failure is reported through the pool's signal instead of an exception, and the image is then
// left out of the count.
void PDFRenderToImagesDialog::writeImage(pdf::PDFInteger pageIndex, const QImage& image)
{
    const QByteArray& format = m_imageWriterSettings.getCurrentFormat();
    const QString fileName = m_imageExportSettings.getOutputFileName(pageIndex, format);

    // PNG has its own writer, which takes a level derived from the compression setting. The
    // quality, subtype and scan options are not used on this path.
    if (format.compare("png", Qt::CaseInsensitive) == 0)
    {
        // A page written half is not left behind under the page's name.
        QSaveFile file(fileName);
        QString reason;
        // The data goes to a temporary file that takes the final name only in commit. Commit is
        // tried only after a successful write; leaving without it discards the temporary file and
        // keeps an existing image of that name.
        if (!file.open(QIODevice::WriteOnly))
        {
            reason = file.errorString();
        }
        else if (pdf::PDFPngWriter::write(image, &file, pdf::PDFPngWriter::levelForCompression(m_imageWriterSettings.getCompression()), &reason) &&
                 !file.commit())
        {
            reason = file.errorString();
        }
        // The reason doubles as the result: empty means the page counts as written. It is filled
        // by a failed open or commit here, or by the PNG writer through its pointer.
        if (!reason.isEmpty())
        {
            const QString message = tr("Cannot write page image to file '%1', because: %2.").arg(fileName, reason);
            emit m_rasterizerPool->renderError(pageIndex, pdf::PDFRenderError(pdf::RenderErrorType::Error, message));
            return;
        }
        // The counter is atomic because images may be finished on several threads at once.
        ++m_writtenCount;
        return;
    }

    // Gamma is kept in the settings only: written into a file it changes how viewers show the page.
    QImageWriter writer(fileName, format);
    // The other formats get the stored options as they are, including those whose widgets are
    // disabled for the current format.
    writer.setSubType(m_imageWriterSettings.getCurrentSubtype());
    writer.setCompression(m_imageWriterSettings.getCompression());
    writer.setQuality(m_imageWriterSettings.getQuality());
    writer.setOptimizedWrite(m_imageWriterSettings.hasOptimizedWrite());
    writer.setProgressiveScanWrite(m_imageWriterSettings.hasProgressiveScanWrite());
    // This writer opens the target file by itself, so a bad path and a failed encoding both show
    // up here.
    if (!writer.write(image))
    {
        const QString message = tr("Cannot write page image to file '%1', because: %2.").arg(fileName, writer.errorString());
        emit m_rasterizerPool->renderError(pageIndex, pdf::PDFRenderError(pdf::RenderErrorType::Error, message));
        return;
    }
    ++m_writtenCount;
}

void PDFRenderToImagesDialog::onRenderError(pdf::PDFInteger pageIndex, pdf::PDFRenderError error)
{
    // The index -1 marks an error of the whole run, which is shown without a page number.
    if (pageIndex == -1)
    {
        appendMessage(error.message);
    }
    else
    {
        // Page indices count from 0 and the user's pages from 1, so index 0 is reported as page 1.
        appendMessage(QString("Page %1: %2").arg(QString::number(pageIndex + 1), error.message));
    }
}

void PDFRenderToImagesDialog::onRenderingFinished()
{
    // The pool's error lines were posted before the run ended, so they stand above this one.
    const int written = m_writtenCount;
    // Read before the token is dropped below, as it alone tells a stopped run from a complete one.
    const bool stopped = m_cancelToken && m_cancelToken->isOperationCancelled();
    appendMessage(stopped ? tr("Stopped: %n image(s) written, the files written so far are kept.", nullptr, written)
                          : tr("%n image(s) written.", nullptr, written));
    m_cancelToken.reset();
    setInputsEnabled(true);
    // The task has ended, so nothing uses the pool any more. It goes before the activity it points
    // to, and the null pointer is what lets the dialog close and a new run start.
    delete m_rasterizerPool;
    m_rasterizerPool = nullptr;
    delete m_optionalContentActivity;
    m_optionalContentActivity = nullptr;
    m_cms.reset();
}

}   // namespace pdfviewer
