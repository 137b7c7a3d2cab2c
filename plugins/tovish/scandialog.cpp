// SPDX-License-Identifier: AGPL-3.0-or-later
// The scan dialog: scanner, source and page settings, scanning in the
// background, and the review of the scanned pages before they are used.
#include "scandialog.h"

#include "pdfsettings.h"
#include "pdfwidgetutils.h"

#include <QtCore/QEventLoop>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtGui/QTransform>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pdfplugin
{

namespace
{

// Names of two stored settings. The first holds the word of a PageSizes entry, written whenever
// the page size changes; the second holds a bool, written by isOcrRequested.
const char* const PageSizeKey = "Tovish/PageSize";
const char* const RecognizeTextKey = "Tovish/RecognizeText";

// The pages a document feeder may hold; glass scans take one page per click.
constexpr int FeederPageLimit = 9999;

// One entry of the page size list. text is the label shown to the user in translation; word is the
// untranslated key kept in the combo box data and in the settings, so renaming a word makes a
// stored choice unknown. A size of 0 x 0 stands for no fixed page size and is left out of the scan
// area check.
struct PageSize
{
    const char* text;
    const char* word;
    double widthMm;
    double heightMm;
};

// The order is the order in the combo box, and the first entry is also the fallback for an unknown
// stored word. QT_TRANSLATE_NOOP just marks the texts for translation; the lookup happens through
// tr() when the combo box is filled, so the context given here must stay the class name.
const PageSize PageSizes[] = {
    { QT_TRANSLATE_NOOP("pdfplugin::ScanDialog", "Letter (8.5 x 11 in)"), "letter", 215.9, 279.4 },
    { QT_TRANSLATE_NOOP("pdfplugin::ScanDialog", "Legal (8.5 x 14 in)"), "legal", 215.9, 355.6 },
    { QT_TRANSLATE_NOOP("pdfplugin::ScanDialog", "A4 (210 x 297 mm)"), "a4", 210.0, 297.0 },
    { QT_TRANSLATE_NOOP("pdfplugin::ScanDialog", "Whole scan area"), "full", 0.0, 0.0 },
};

// Turns a size in logical pixels into device pixels, so that scaled images stay sharp on
// high-density screens. At a ratio of 1.5 the size 72 x 93 becomes 108 x 140, as 139.5 is rounded
// up.
QSize scaledToPixels(const QSize& size, qreal ratio)
{
    return QSize(qRound(size.width() * ratio), qRound(size.height() * ratio));
}

}   // namespace

ScanDialog::ScanDialog(QWidget* parent) : ScanDialog(parent, createPlatformScannerBackend()) { }

// Takes ownership of the back-end, which may be null: reloadDevices then shows a message and turns
// scanning off. The widgets must exist before updateScanButtons runs near the end, since it
// touches the page list, the page tools and the preview. No scanner is contacted here; that waits
// for the event loop.
ScanDialog::ScanDialog(QWidget* parent, std::unique_ptr<ScannerBackend> backend) : QDialog(parent), m_backend(std::move(backend))
{
    setWindowTitle(tr("Scan Pages"));

    m_deviceCombo = new QComboBox(this);
    m_sourceCombo = new QComboBox(this);
    m_pageSizeCombo = new QComboBox(this);
    m_colorModeCombo = new QComboBox(this);
    m_resolutionSpinBox = new QSpinBox(this);
    m_statusLabel = new QLabel(this);
    m_reloadDevicesButton = new QPushButton(tr("Reload Devices"), this);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_scanButton = m_buttonBox->addButton(tr("Scan"), QDialogButtonBox::ActionRole);
    m_deviceCombo->setObjectName(QStringLiteral("scanDeviceCombo"));
    m_sourceCombo->setObjectName(QStringLiteral("scanSourceCombo"));
    m_pageSizeCombo->setObjectName(QStringLiteral("scanPageSizeCombo"));
    m_colorModeCombo->setObjectName(QStringLiteral("scanColorModeCombo"));
    m_resolutionSpinBox->setObjectName(QStringLiteral("scanResolutionSpinBox"));
    m_statusLabel->setObjectName(QStringLiteral("scanStatusLabel"));
    m_reloadDevicesButton->setObjectName(QStringLiteral("scanReloadDevicesButton"));
    m_buttonBox->setObjectName(QStringLiteral("scanButtonBox"));
    m_scanButton->setObjectName(QStringLiteral("scanButton"));

    updateColorModes(QStringList());
    m_pageSizeWarningLabel = new QLabel(this);
    m_pageSizeWarningLabel->setObjectName(QStringLiteral("scanPageSizeWarningLabel"));
    // Two lines of its own: a wrapped label would not make the dialog taller.
    m_pageSizeWarningLabel->setWordWrap(false);
    m_pageSizeWarningLabel->hide();
    for (const PageSize& size : PageSizes)
    {
        m_pageSizeCombo->addItem(tr(size.text), QString::fromLatin1(size.word));
    }
    // Restoring the stored size must not store it again.
    const QString storedSize = pdf::PDFSettings::openStore().value(PageSizeKey, QStringLiteral("letter")).toString();
    // findData returns -1 for a word that is no longer in the list, and max turns that into 0, the
    // Letter entry. The two connections follow afterwards, so restoring the choice triggers
    // neither of them.
    m_pageSizeCombo->setCurrentIndex(std::max(m_pageSizeCombo->findData(storedSize, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive), 0));
    connect(m_pageSizeCombo, &QComboBox::currentIndexChanged, this, [this]() { pdf::PDFSettings::openStore().setValue(PageSizeKey, m_pageSizeCombo->currentData().toString()); });
    connect(m_pageSizeCombo, &QComboBox::currentIndexChanged, this, &ScanDialog::updatePageSizeWarning);

    // The step equals the lower limit, so the arrows pass through 75, 150, 300 and 600; other
    // values within the range can still be typed.
    m_resolutionSpinBox->setRange(75, 1200);
    m_resolutionSpinBox->setSingleStep(75);
    m_resolutionSpinBox->setValue(300);
    m_resolutionSpinBox->setSuffix(tr(" dpi"));

    // The review of the scanned pages: preview, page tools and thumbnail strip.
    m_previewLabel = new QLabel(this);
    m_previewLabel->setObjectName(QStringLiteral("scanPreviewLabel"));
    m_previewLabel->setAlignment(Qt::AlignCenter);
    m_previewLabel->setToolTip(tr("Scroll the mouse wheel here to go through the pages"));
    // With the size policy set below, the layout ignores the label's size hint, so this minimum
    // height is what keeps the preview from being squeezed flat.
    m_previewLabel->setMinimumHeight(pdf::PDFWidgetUtils::scaleDPI_y(this, 300));
    // The pixmap never decides the label's size.
    m_previewLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_previewLabel->installEventFilter(this);

    m_pageTools = new QWidget(this);
    m_pageTools->setObjectName(QStringLiteral("scanPageTools"));
    QHBoxLayout* toolsLayout = new QHBoxLayout(m_pageTools);
    toolsLayout->setContentsMargins(0, 0, 0, 0);
    // The buttons are children of m_pageTools, so hiding or disabling that one widget covers the
    // whole row. updateScanButtons and runInBackground rely on this.
    auto toolButton = [this](const char* name, const QString& text, const QString& toolTip) {
        QPushButton* button = new QPushButton(text, m_pageTools);
        button->setObjectName(QString::fromLatin1(name));
        button->setToolTip(toolTip);
        return button;
    };
    auto largerSymbol = [](QPushButton* button) {
        QFont font = button->font();
        font.setPointSizeF(font.pointSizeF() * 1.5);
        button->setFont(font);
    };
    m_previousPageButton = toolButton("scanPreviousPageButton", QStringLiteral("\u25C0"), tr("Previous page"));
    m_pageNumberLabel = new QLabel(m_pageTools);
    m_pageNumberLabel->setObjectName(QStringLiteral("scanPageNumberLabel"));
    m_pageNumberLabel->setAlignment(Qt::AlignCenter);
    m_nextPageButton = toolButton("scanNextPageButton", QStringLiteral("\u25B6"), tr("Next page"));
    QPushButton* rotateLeftButton = toolButton("scanRotateLeftButton", QStringLiteral("\u27F2"), tr("Rotate the page left"));
    largerSymbol(rotateLeftButton);
    QPushButton* rotateRightButton = toolButton("scanRotateRightButton", QStringLiteral("\u27F3"), tr("Rotate the page right"));
    largerSymbol(rotateRightButton);
    m_moveEarlierButton = toolButton("scanMoveEarlierButton", tr("Move Earlier"), tr("Move the page one place to the front"));
    m_moveLaterButton = toolButton("scanMoveLaterButton", tr("Move Later"), tr("Move the page one place to the back"));
    QPushButton* deleteButton = toolButton("scanDeletePageButton", tr("Delete Page"), tr("Remove the page from the scan (Delete key)"));
    toolsLayout->addWidget(m_previousPageButton);
    toolsLayout->addWidget(m_pageNumberLabel, 1);
    toolsLayout->addWidget(m_nextPageButton);
    toolsLayout->addSpacing(pdf::PDFWidgetUtils::scaleDPI_x(this, 12));
    for (QPushButton* button : { rotateLeftButton, rotateRightButton, m_moveEarlierButton, m_moveLaterButton, deleteButton })
    {
        toolsLayout->addWidget(button);
    }

    m_pageList = new QListWidget(this);
    m_pageList->setObjectName(QStringLiteral("scanPageList"));
    m_pageList->setViewMode(QListView::IconMode);
    m_pageList->setFlow(QListView::LeftToRight);
    m_pageList->setWrapping(false);
    m_pageList->setMovement(QListView::Static);
    m_pageList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pageList->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_pageList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pageList->setIconSize(pdf::PDFWidgetUtils::scaleDPI(this, QSize(72, 93)));
    m_pageList->setSpacing(4);
    m_pageList->setFixedHeight(m_pageList->iconSize().height() + pdf::PDFWidgetUtils::scaleDPI_y(this, 52));
    // Two filters are needed: key presses reach the list itself, while wheel events go to its
    // viewport. eventFilter tells them apart by the watched object.
    m_pageList->installEventFilter(this);
    m_pageList->viewport()->installEventFilter(this);

    // Paging with the buttons, the wheel or a click on a thumbnail just changes the current row;
    // this connection then renders the preview. rebuildPageList blocks the signal and calls
    // updatePagePreview itself.
    connect(m_pageList, &QListWidget::currentRowChanged, this, &ScanDialog::updatePagePreview);
    connect(m_previousPageButton, &QPushButton::clicked, this, [this]() { showNeighbourPage(-1); });
    connect(m_nextPageButton, &QPushButton::clicked, this, [this]() { showNeighbourPage(+1); });
    connect(rotateLeftButton, &QPushButton::clicked, this, [this]() { rotateCurrentPage(-90); });
    connect(rotateRightButton, &QPushButton::clicked, this, [this]() { rotateCurrentPage(90); });
    connect(m_moveEarlierButton, &QPushButton::clicked, this, [this]() { moveCurrentPage(-1); });
    connect(m_moveLaterButton, &QPushButton::clicked, this, [this]() { moveCurrentPage(+1); });
    connect(deleteButton, &QPushButton::clicked, this, &ScanDialog::deleteCurrentPage);

    m_ocrCheckBox = new QCheckBox(tr("Make the scanned pages searchable (recognize the text - OCR)"), this);
    m_ocrCheckBox->setObjectName(QStringLiteral("scanOcrCheckBox"));
    m_ocrCheckBox->setChecked(pdf::PDFSettings::openStore().value(RecognizeTextKey, true).toBool());
    m_ocrCheckBox->hide();

    QFormLayout* formLayout = new QFormLayout();
    formLayout->addRow(tr("Device:"), m_deviceCombo);
    formLayout->addRow(tr("Source:"), m_sourceCombo);
    formLayout->addRow(tr("Page size:"), m_pageSizeCombo);
    formLayout->addRow(QString(), m_pageSizeWarningLabel);
    formLayout->addRow(tr("Color mode:"), m_colorModeCombo);
    formLayout->addRow(tr("Resolution:"), m_resolutionSpinBox);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addLayout(formLayout);
    layout->addWidget(m_reloadDevicesButton);
    layout->addWidget(m_ocrCheckBox);
    layout->addWidget(m_statusLabel);
    layout->addWidget(m_previewLabel, 1);
    layout->addWidget(m_pageTools);
    layout->addWidget(m_pageList);
    layout->addWidget(m_buttonBox);

    connect(m_reloadDevicesButton, &QPushButton::clicked, this, &ScanDialog::reloadDevices);
    connect(m_deviceCombo, &QComboBox::currentIndexChanged, this, &ScanDialog::updateSources);
    connect(m_scanButton, &QPushButton::clicked, this, &ScanDialog::scan);
    connect(m_sourceCombo, &QComboBox::currentIndexChanged, this, &ScanDialog::updateScanButtons);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Goes to the dialog's own reject, which asks before scanned pages are thrown away and refuses
    // to close during a background task.
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &ScanDialog::reject);

    okButton()->setEnabled(false);
    updateScanButtons();
    pdf::PDFWidgetUtils::scaleWidget(this, QSize(520, 260));
    pdf::PDFWidgetUtils::style(this);

    // The first search starts once the dialog runs its event loop.
    QTimer::singleShot(0, this, &ScanDialog::reloadDevices);
}

ScanDialog::~ScanDialog() = default;

// The check box starts out hidden, and isOcrRequested returns false until this has been called
// with true.
void ScanDialog::setOcrAvailable(bool available)
{
    m_ocrAvailable = available;
    m_ocrCheckBox->setVisible(available);
}

// Also stores the state of the check box, even though the method is const. The box is ticked by
// default, so the availability must be tested too: without it a hidden, ticked box would ask for
// text recognition that is not there.
bool ScanDialog::isOcrRequested() const
{
    pdf::PDFSettings::openStore().setValue(RecognizeTextKey, m_ocrCheckBox->isChecked());
    return m_ocrAvailable && m_ocrCheckBox->isChecked();
}

QPushButton* ScanDialog::okButton() const
{
    return m_buttonBox->button(QDialogButtonBox::Ok);
}

// Runs task on a worker thread and returns once it has ended, while a nested event loop keeps the
// window painting. Callers can therefore let the task write to their local variables by reference
// and read them afterwards. The task itself must not touch widgets. As events are still handled
// meanwhile, the inputs are locked and m_busy is set, which keeps reloadDevices and scan from
// starting a second task.
void ScanDialog::runInBackground(const QString& labelText, bool cancellable, const std::function<void()>& task)
{
    m_busy = true;

    // Remembers the earlier state of each widget, so that one which was already disabled, such as
    // a color mode box without entries, does not come back enabled. QPointer turns null if a
    // widget is destroyed while the loop runs.
    std::vector<std::pair<QPointer<QWidget>, bool>> lockedWidgets;
    for (QWidget* widget : std::initializer_list<QWidget*>{ m_deviceCombo, m_sourceCombo, m_colorModeCombo, m_pageSizeCombo, m_resolutionSpinBox,
                                                            m_reloadDevicesButton, m_scanButton, m_buttonBox, m_pageTools, m_pageList, m_ocrCheckBox })
    {
        if (widget)
        {
            lockedWidgets.emplace_back(widget, widget->isEnabled());
            widget->setEnabled(false);
        }
    }

    // The range 0 to 0 makes this a busy indicator without a percentage, since the length of the
    // task is not known.
    QProgressDialog progress(labelText, cancellable ? tr("Cancel") : QString(), 0, 0, this);
    progress.setWindowTitle(windowTitle());
    progress.setWindowModality(Qt::WindowModal);
    // The busy indicator stays up, saying so, until the cancelled task has ended.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // A task that ends within 300 ms shows no indicator, which avoids a short flicker.
    progress.setMinimumDuration(300);
    if (!cancellable)
    {
        progress.setCancelButton(nullptr);
    }
    // Starts the delay after which the indicator shows.
    progress.setValue(0);

    QEventLoop loop;
    QThread* thread = QThread::create(task);
    // The signal comes from the worker thread, so quit is queued to this one. A task that ends
    // before exec is entered still stops the loop, because the queued call is handled inside it.
    connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    connect(&progress, &QProgressDialog::canceled, this, [this, &progress]() {
        // Cancelling hides the indicator; it stays until the task has ended.
        progress.show();
        progress.setLabelText(tr("Cancelling..."));
        if (m_backend)
        {
            // Called on the dialog's thread while the worker may still be inside scan, so a
            // back-end must allow cancel from another thread. This does not leave the loop: the
            // task has to return first, and its result is still used.
            m_backend->cancel();
        }
    });

    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Publishes a pointer to a local object, through which showScanProgress and reject reach the
    // indicator. It is reset as soon as the loop ends, before the indicator goes out of scope.
    m_progressDialog = &progress;
    thread->start(QThread::InheritPriority);
    loop.exec();

    m_progressDialog = nullptr;
    // finished is emitted shortly before the thread has really ended, and deleting a QThread that
    // is still running aborts the program.
    thread->wait();
    delete thread;
    QApplication::restoreOverrideCursor();

    for (const auto& [widget, enabled] : lockedWidgets)
    {
        if (widget)
        {
            widget->setEnabled(enabled);
        }
    }
    m_busy = false;
}

// Empties the device and source lists, searches in the background and fills them again. It runs
// once at start and then for each click on the button; a call during another background task is
// dropped.
void ScanDialog::reloadDevices()
{
    if (m_busy)
    {
        return;
    }

    m_devices.clear();
    m_deviceCombo->clear();
    m_sourceCombo->clear();
    m_statusLabel->clear();
    okButton()->setEnabled(false);

    if (!m_backend)
    {
        m_scanButton->setEnabled(false);
        m_statusLabel->setText(tr("No scanner backend is available for this platform."));
        return;
    }

    std::vector<ScannerDevice> devices;
    QString errorMessage;
    // devices and errorMessage belong to this call and are written by the worker. They are read
    // after runInBackground has returned, so no lock is needed.
    runInBackground(tr("Looking for scanners (also on the network)..."), false, [this, &devices, &errorMessage]() { devices = m_backend->devices(&errorMessage); });

    m_devices = std::move(devices);
    for (const ScannerDevice& device : m_devices)
    {
        QString text = device.label;
        if (!device.vendor.isEmpty() || !device.model.isEmpty())
        {
            // The form of arg with three strings fills the places in one pass, so a device label
            // that itself contains something like %2 is not taken for a placeholder.
            text = tr("%1 (%2 %3)").arg(device.label, device.vendor, device.model).simplified();
        }
        // The text is for the user; the data holds the name by which the back-end is asked for
        // options and scans.
        m_deviceCombo->addItem(text, device.name);
    }

    m_scanButton->setEnabled(!m_devices.empty());
    if (m_devices.empty())
    {
        // A message from the back-end goes first, as it says more than the general text.
        m_statusLabel->setText(!errorMessage.isEmpty() ? errorMessage : tr("No scanner devices found."));
    }
    else
    {
        m_statusLabel->setText(tr("%1 scanner backend ready.").arg(m_backend->backendName()));
    }
    updateSources();
}

// Asks the chosen device for its sources, color modes and scan area in one background call and
// spreads the answer over the widgets. Filling the source combo changes its current index, which
// in turn runs updateScanButtons for the new source.
void ScanDialog::updateSources()
{
    m_sourceCombo->clear();
    // A default QSizeF is invalid, which updatePageSizeWarning takes as an unknown area. Without
    // this reset, the limits of the previous device would apply while no device is chosen.
    m_scanAreaMm = QSizeF();
    if (!m_backend || m_deviceCombo->currentIndex() < 0)
    {
        updateColorModes(QStringList());
        updatePageSizeWarning();
        return;
    }

    const QString device = m_deviceCombo->currentData().toString();
    ScannerOptions options;
    runInBackground(tr("Connecting to the scanner..."), false, [this, &options, device]() { options = m_backend->options(device); });
    m_scanAreaMm = options.scanAreaMm;
    updateColorModes(options.modes);
    updatePageSizeWarning();

    const QStringList& sources = options.sources;
    if (sources.isEmpty())
    {
        // A device that names no sources still gets one entry. Its text holds none of the feeder
        // words, at least in the untranslated form, so it counts as a single-page source.
        m_sourceCombo->addItem(tr("Default"), QString());
    }
    for (const QString& source : std::as_const(sources))
    {
        m_sourceCombo->addItem(source, source);
    }
}

// Offers the modes whose scanner names the device lists, compared without regard to case; an empty
// list means nothing is known and offers all three. The previous choice is kept if it is still
// there, otherwise the first entry is taken: with Grayscale chosen, a device that lists just the
// names for color and lineart falls back to Color.
void ScanDialog::updateColorModes(const QStringList& deviceModes)
{
    // Must be read before clear, which would lose the choice.
    const QVariant chosen = m_colorModeCombo->currentData();
    m_colorModeCombo->clear();
    const std::pair<ScanSettings::ColorMode, QString> modes[] = {
        { ScanSettings::Color, tr("Color") },
        { ScanSettings::Grayscale, tr("Grayscale") },
        { ScanSettings::Lineart, tr("Lineart") },
    };
    for (const auto& [mode, text] : modes)
    {
        if (deviceModes.isEmpty() || deviceModes.contains(colorModeToScannerName(mode), Qt::CaseInsensitive))
        {
            m_colorModeCombo->addItem(text, int(mode));
        }
    }
    m_colorModeCombo->setCurrentIndex(std::max(m_colorModeCombo->findData(chosen), 0));
    // A device with modes of other names scans in the mode it is set to.
    m_colorModeCombo->setEnabled(m_colorModeCombo->count() > 0);
}

// Compares the chosen page size with the scan area and shows the size to which pages will be cut.
// For Legal, 215.9 x 355.6 mm, on an area of 215.9 x 297.2 mm the height exceeds 297.7, so the
// text names 215.9 x 297.2 mm. An unknown area or the whole scan area gives no warning.
void ScanDialog::updatePageSizeWarning()
{
    const ScanSettings settings = getSettings();
    const double width = settings.pageWidthMm;
    const double height = settings.pageHeightMm;
    // Half a millimetre is lost in the device's rounding.
    const bool tooLarge = m_scanAreaMm.isValid() && width > 0.0 && height > 0.0 &&
                          (width > m_scanAreaMm.width() + 0.5 || height > m_scanAreaMm.height() + 0.5);
    if (!tooLarge)
    {
        m_pageSizeWarningLabel->clear();
        m_pageSizeWarningLabel->hide();
        return;
    }
    // Rounds to a tenth and writes the number in the user's locale: 297.18 becomes 2971.8, then
    // 2972, then 297.2.
    const auto millimetres = [](double value) { return QLocale().toString(std::round(value * 10.0) / 10.0, 'g', 6); };
    m_pageSizeWarningLabel->setText(tr("Larger than the scanner's scan area (%1 x %2 mm):\nthe pages will be cut to %3 x %4 mm.")
                                        .arg(millimetres(m_scanAreaMm.width()), millimetres(m_scanAreaMm.height()),
                                             millimetres(std::min(width, m_scanAreaMm.width())),
                                             millimetres(std::min(height, m_scanAreaMm.height()))));
    m_pageSizeWarningLabel->show();
}

// Judges the source by its text, as there is no separate flag for a feeder. "ADF Duplex" matches
// and "Flatbed" does not. The answer decides the page limit, the button texts and the hint after
// an error, so these stay in step.
bool ScanDialog::isFeederSource() const
{
    const QString source = m_sourceCombo->currentText();
    for (const char* word : { "ADF", "Feeder", "Duplex" })
    {
        if (source.contains(QLatin1String(word), Qt::CaseInsensitive))
        {
            return true;
        }
    }
    return false;
}

// Collects the current state of the widgets. The pageScanned callback is not set here; scan adds
// it. Must run on the dialog's thread, before the settings are handed to the worker.
ScanSettings ScanDialog::getSettings() const
{
    ScanSettings settings;
    settings.device = m_deviceCombo->currentData().toString();
    settings.source = m_sourceCombo->currentData().toString();
    settings.resolution = m_resolutionSpinBox->value();
    settings.maxPages = isFeederSource() ? FeederPageLimit : 1;
    settings.colorMode = ScanSettings::ColorMode(m_colorModeCombo->currentData().toInt());
    const QString sizeWord = m_pageSizeCombo->currentData().toString();
    for (const PageSize& size : PageSizes)
    {
        if (sizeWord == QLatin1String(size.word))
        {
            settings.pageWidthMm = size.widthMm;
            settings.pageHeightMm = size.heightMm;
        }
    }
    return settings;
}

// Page counts arrive as queued calls and can come in after the scan has ended; the pointer is null
// by then and they are ignored.
void ScanDialog::showScanProgress(int pageCount)
{
    if (m_progressDialog)
    {
        m_progressDialog->setLabelText(pageCount == 1 ? tr("Scanning... 1 page so far") : tr("Scanning... %1 pages so far").arg(pageCount));
    }
}

// Scans with the current settings and appends the new pages to those already there, so several
// scans build up one set. The settings are copied into the task, while the result is filled by
// reference.
void ScanDialog::scan()
{
    if (!m_backend || m_busy)
    {
        return;
    }

    ScanSettings settings = getSettings();
    // Runs on the worker: the count travels to the dialog as a queued call.
    settings.pageScanned = [dialog = QPointer<ScanDialog>(this)](int pageCount) {
        // The call goes through qApp because the dialog might be gone when it is delivered. The
        // QPointer is tested inside the queued call, on the dialog's thread, and not on the
        // worker, where the dialog could disappear right after the test.
        QMetaObject::invokeMethod(
            qApp,
            [dialog, pageCount]() {
                if (dialog)
                {
                    dialog->showScanProgress(pageCount);
                }
            },
            Qt::QueuedConnection);
    };

    ScanResult result;
    runInBackground(tr("Scanning... (a page can take a minute)"), true, [this, &result, settings]() { result = m_backend->scan(settings); });

    // Pages scanned before an error or a cancel are kept.
    const int oldCount = int(m_pages.size());
    std::move(result.pages.begin(), result.pages.end(), std::back_inserter(m_pages));
    const int added = int(m_pages.size()) - oldCount;
    if (added > 0)
    {
        // Selects the first new page: with 3 pages present and 2 added, index 3 is chosen, which
        // is page 4.
        rebuildPageList(oldCount);
    }
    updateScanButtons();

    // Comes last, so that the kept pages and the new button texts are already in place when the
    // message refers to them.
    if (!result.errorMessage.isEmpty())
    {
        QString message = result.errorMessage;
        if (added > 0)
        {
            message += QStringLiteral("\n\n");
            message += added == 1 ? tr("The page scanned before this was kept.") : tr("The %1 pages scanned before this were kept.").arg(added);
            if (isFeederSource())
            {
                message += QLatin1Char(' ');
                message += tr("Click Scan More to add the rest - check the last page in the preview to see where the scan stopped.");
            }
        }
        QMessageBox::critical(this, tr("Scanner Error"), message, QMessageBox::Ok);
    }
}

// While a task runs the dialog must stay open, because runInBackground is still on the stack and
// uses its members; the indicator is brought to the front instead. Otherwise scanned pages are
// given up only after a Yes, and No is the default button, so a hasty Enter keeps them.
void ScanDialog::reject()
{
    if (m_busy)
    {
        if (m_progressDialog)
        {
            m_progressDialog->raise();
            m_progressDialog->activateWindow();
        }
        return;
    }

    if (!m_pages.empty())
    {
        const int count = int(m_pages.size());
        const QString question = count == 1 ? tr("Throw away the scanned page?") : tr("Throw away the %1 scanned pages?").arg(count);
        const QMessageBox::StandardButton answer = QMessageBox::question(this, tr("Scan Pages"), question + QLatin1Char(' ') + tr("To keep them, click No and then Done."),
                                                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
        {
            return;
        }
    }
    QDialog::reject();
}

// Brings the button texts, the status line and the visibility of the page area in line with the
// source and the page count. It has to be called after a change in the number of pages; a change
// of source calls it through the connection.
void ScanDialog::updateScanButtons()
{
    const bool feeder = isFeederSource();
    const int count = int(m_pages.size());

    if (feeder)
    {
        m_scanButton->setText(count == 0 ? tr("Scan All Pages") : tr("Scan More"));
        m_scanButton->setToolTip(tr("Scans every page in the document feeder"));
    }
    else
    {
        m_scanButton->setText(count == 0 ? tr("Scan Page") : tr("Add Page"));
        m_scanButton->setToolTip(tr("Scans the page on the glass. Put the next page on the glass and click Add Page."));
    }

    QPushButton* done = okButton();
    done->setEnabled(count > 0);
    if (count == 0)
    {
        done->setText(tr("Done"));
        m_previewLabel->clear();
    }
    else
    {
        done->setText(count == 1 ? tr("Done - Insert 1 Page") : tr("Done - Insert %1 Pages").arg(count));
        m_statusLabel->setText(count == 1 ? tr("1 page scanned.") : tr("%1 pages scanned.").arg(count));
    }
    // Read before the loop below changes it. Just the step from no pages to some pages schedules
    // keepOnScreen, so adding further pages does not move a dialog the user has placed.
    const bool pageAreaShown = !m_pageList->isHidden();
    for (QWidget* widget : std::initializer_list<QWidget*>{ m_pageTools, m_pageList, m_previewLabel })
    {
        widget->setVisible(count > 0);
    }
    if (count > 0 && !pageAreaShown)
    {
        // The page area makes the dialog taller once its layout has settled.
        QTimer::singleShot(0, this, &ScanDialog::keepOnScreen);
    }
}

// Moves the dialog up by the part that hangs below the usable screen area, but not past its top.
// With the usable area from 0 to 1039 and a frame bottom at 1139, a dialog at y = 200 moves to
// 100, and one at y = 60 stops at 0 instead of -40.
void ScanDialog::keepOnScreen()
{
    if (!isVisible() || !screen())
    {
        return;
    }
    const QRect available = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    if (frame.bottom() > available.bottom())
    {
        move(x(), std::max(available.top(), y() - (frame.bottom() - available.bottom())));
    }
}

// Review of the scanned pages ----------------------------------------------

int ScanDialog::currentPageIndex() const
{
    // The row is checked against m_pages as well, because the two can differ: takePages empties
    // the pages but leaves the list rows. Callers get -1 whenever there is no page to work on.
    const int row = m_pageList->currentRow();
    return row >= 0 && row < int(m_pages.size()) ? row : -1;
}

void ScanDialog::showNeighbourPage(int offset)
{
    const int index = currentPageIndex();
    if (index == -1)
    {
        return;
    }
    // Clamped at both ends, so there is no wrap-around: on the last of 5 pages, index 4, a step
    // forward gives min(5, 4) = 4 and the row stays.
    m_pageList->setCurrentRow(std::max(std::min(index + offset, int(m_pages.size()) - 1), 0));
}

void ScanDialog::updatePagePreview()
{
    const int index = currentPageIndex();
    if (index == -1)
    {
        m_previewLabel->clear();
        m_pageNumberLabel->clear();
        return;
    }

    // The image is scaled to device pixels and the pixmap is then marked with the same ratio, so
    // it is drawn at the label's logical size. At a ratio of 2, a 400 x 300 label gets up to 800 x
    // 600 pixels. The scaling works on a copy; the scanned page keeps its full resolution.
    const qreal ratio = m_previewLabel->devicePixelRatioF();
    QPixmap preview = QPixmap::fromImage(
        m_pages[index].image.scaled(scaledToPixels(m_previewLabel->size(), ratio), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    preview.setDevicePixelRatio(ratio);
    m_previewLabel->setPixmap(preview);

    const int count = int(m_pages.size());
    m_pageNumberLabel->setText(tr("Page %1 of %2").arg(index + 1).arg(count));
    m_previousPageButton->setEnabled(index != 0);
    m_moveEarlierButton->setEnabled(index != 0);
    m_nextPageButton->setEnabled(index + 1 < count);
    m_moveLaterButton->setEnabled(index + 1 < count);
    m_pageList->scrollToItem(m_pageList->currentItem(), QAbstractItemView::EnsureVisible);
}

// Refills the strip from m_pages and selects currentIndex, clamped to the pages present.
// m_thumbnails runs parallel to m_pages, and a null pixmap in it means the thumbnail must be made
// again. Code that reorders, removes or changes pages must therefore treat both vectors alike
// before calling this.
void ScanDialog::rebuildPageList(int currentIndex)
{
    const qreal ratio = m_pageList->devicePixelRatioF();
    const QSize thumbnailSize = scaledToPixels(m_pageList->iconSize(), ratio);

    // Only new and turned pages are scaled; the others keep their thumbnail.
    m_thumbnails.resize(m_pages.size());
    for (size_t i = 0; i < m_pages.size(); ++i)
    {
        if (m_thumbnails[i].isNull())
        {
            QPixmap thumbnail = QPixmap::fromImage(m_pages[i].image.scaled(thumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            thumbnail.setDevicePixelRatio(ratio);
            m_thumbnails[i] = thumbnail;
        }
    }

    // The list stays quiet while it is refilled: the preview is rendered once, below.
    const bool wasBlocked = m_pageList->blockSignals(true);
    m_pageList->clear();
    for (size_t i = 0; i < m_pages.size(); ++i)
    {
        QListWidgetItem* item = new QListWidgetItem(QIcon(m_thumbnails[i]), QString::number(i + 1));
        item->setTextAlignment(Qt::AlignHCenter);
        m_pageList->addItem(item);
    }
    if (!m_pages.empty())
    {
        // The clamp serves deletion: after removing the last of 4 pages, index 3 becomes 2, the
        // new last page.
        m_pageList->setCurrentRow(std::max(std::min(currentIndex, int(m_pages.size()) - 1), 0));
        m_pageList->scrollToItem(m_pageList->currentItem(), QAbstractItemView::EnsureVisible);
    }
    m_pageList->blockSignals(wasBlocked);
    // Needed even for an empty list, where it clears the preview and the page number.
    updatePagePreview();
}

// Meant for quarter turns, as the buttons pass -90 and 90: the swap of the two resolutions would
// be wrong for a half turn. The page itself is turned, so the rotation is part of what takePages
// hands out.
void ScanDialog::rotateCurrentPage(int degrees)
{
    const int index = currentPageIndex();
    if (index == -1)
    {
        return;
    }
    ScannedPage& page = m_pages[index];
    QTransform rotation;
    rotation.rotate(degrees);
    // Exact for quarter turns.
    page.image = page.image.transformed(rotation, Qt::FastTransformation);
    // Keeps the physical size right when the resolutions differ. A page of 2550 x 6600 pixels at
    // 300 x 600 dpi measures 8.5 x 11 in; turned, it has 6600 x 2550 pixels and needs 600 x 300
    // dpi to measure 11 x 8.5 in.
    std::swap(page.dpiX, page.dpiY);
    m_thumbnails[index] = QPixmap();
    rebuildPageList(index);
}

void ScanDialog::moveCurrentPage(int offset)
{
    const int index = currentPageIndex();
    const int target = index + offset;
    // The test for -1 cannot be left to the range check: without a current page, an offset of +1
    // gives target 0, which looks valid.
    if (index == -1 || target < 0 || target >= int(m_pages.size()))
    {
        return;
    }
    // Swapping the thumbnails along with the pages keeps the vectors parallel and saves scaling
    // them again. The moved page stays selected, so repeated clicks carry it further.
    std::swap(m_pages[index], m_pages[target]);
    std::swap(m_thumbnails[index], m_thumbnails[target]);
    rebuildPageList(target);
}

// Removes the page without asking. The page after it takes over its index and becomes current.
// When the last remaining page goes, updateScanButtons hides the page area and disables the Done
// button.
void ScanDialog::deleteCurrentPage()
{
    const int index = currentPageIndex();
    if (index == -1)
    {
        return;
    }
    m_pages.erase(m_pages.begin() + index);
    m_thumbnails.erase(m_thumbnails.begin() + index);
    rebuildPageList(index);
    updateScanButtons();
}

// Handles wheel, resize and Delete key events of the preview and the thumbnail strip. Returning
// true swallows an event; false lets the watched widget handle it as usual.
bool ScanDialog::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type())
    {
        case QEvent::Wheel:
        {
            const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
            const int x = delta.x();
            const int y = delta.y();
            if (std::abs(y) < std::abs(x))
            {
                // Mostly sideways: only the preview turns pages with it.
                if (watched == m_previewLabel)
                {
                    showNeighbourPage(x < 0 ? +1 : -1);
                    return true;
                }
                return false;
            }
            if (watched == m_previewLabel)
            {
                // Turning the wheel towards the user goes to the next page.
                if (y != 0)
                {
                    showNeighbourPage(y < 0 ? +1 : -1);
                }
                return true;
            }
            if (watched == m_pageList->viewport() && y != 0 && x == 0)
            {
                // The strip is one row: the wheel scrolls it sideways.
                QScrollBar* scrollBar = m_pageList->horizontalScrollBar();
                // The strip scrolls per pixel, so a usual wheel notch towards the user, y = -120,
                // moves it 120 pixels to the right. The scroll bar limits the value at both ends.
                scrollBar->setValue(scrollBar->value() - y);
                return true;
            }
            return false;
        }

        case QEvent::Resize:
            if (watched == m_previewLabel)
            {
                // Rendered again once the layout has settled at the new size.
                QTimer::singleShot(0, this, &ScanDialog::updatePagePreview);
            }
            return false;

        case QEvent::KeyPress:
            // While a background task runs the list is disabled and gets no key presses, so the
            // pages cannot change under a scan this way.
            if (watched == m_pageList && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete)
            {
                deleteCurrentPage();
                return true;
            }
            break;

        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}

// Hands the pages over to the caller, so a second call returns an empty vector. Afterwards reject
// no longer asks about them, and currentPageIndex returns -1 although the strip still has its
// rows.
std::vector<ScannedPage> ScanDialog::takePages()
{
    m_thumbnails.clear();
    std::vector<ScannedPage> pages = std::move(m_pages);
    // A moved-from vector is valid but its content is unspecified; clearing it makes it surely
    // empty.
    m_pages.clear();
    return pages;
}

}   // namespace pdfplugin
