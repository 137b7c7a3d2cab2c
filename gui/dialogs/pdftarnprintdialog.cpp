// SPDX-License-Identifier: AGPL-3.0-or-later
// The application's print dialog and the drawing of a print job onto a QPrinter.
#include "pdftarnprintdialog.h"

#include "pdfcms.h"
#include "pdfdrawwidget.h"
#include "pdfoptionalcontent.h"
#include "pdfprogress.h"
#include "pdfrenderer.h"
#include "pdftextlayout.h"
#include "pdfwidgetannotation.h"
#include "pdfwidgetutils.h"

#include <QtCore/QtMath>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrintPreviewWidget>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <memory>

namespace pdfviewer
{

namespace
{

// A preview keeps every page it shows as a picture: page images at the
// printer's resolution would take over a hundred megabytes a page, so the
// preview draws them at screen density, and lower for long jobs so that all
// of them stay within a fixed budget.
constexpr double PREVIEW_DPI = 120.0;
// The budget for all preview pictures of one job together. At four bytes a pixel it holds
// 67,108,864 pixels, so a job of 100 sheets gets about 671,000 pixels for each.
constexpr double PREVIEW_BYTES = 256.0 * 1024 * 1024;

// The values are the button ids in m_pageChoice, which getOptions() switches on. AllPages has no
// case of its own there: it shares the default branch.
enum PageChoice
{
    AllPages = 0,
    CurrentPage = 1,
    PageRanges = 2
};

}   // namespace

// Builds the widgets with their starting values first and connects them afterwards, so that
// setting those values cannot call updatePreview() while m_preview is still null. The printer is
// dereferenced here and must not be null. A null document counts as zero pages, and a null proxy
// makes printPages() use default rendering settings. All three pointers are kept and have to
// outlive the dialog.
PDFTarnPrintDialog::PDFTarnPrintDialog(const pdf::PDFDocument* document, pdf::PDFDrawWidgetProxy* proxy, QPrinter* printer,
                                       std::vector<pdf::PDFInteger> currentPages, QWidget* parent)
    : QDialog(parent), m_document(document), m_proxy(proxy), m_printer(printer), m_currentPages(std::move(currentPages))
{
    setWindowTitle(tr("Print"));
    resize(pdf::PDFWidgetUtils::scaleDPI(this, QSize(1000, 720)));

    QVBoxLayout* mainLayout = new QVBoxLayout(this);
    QHBoxLayout* contentLayout = new QHBoxLayout();
    mainLayout->addLayout(contentLayout, 1);

    QWidget* leftPanel = new QWidget(this);
    leftPanel->setFixedWidth(pdf::PDFWidgetUtils::scaleDPI_x(this, 340));
    QVBoxLayout* leftLayout = new QVBoxLayout(leftPanel);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(leftPanel);

    // Printer
    QGroupBox* printerGroup = new QGroupBox(tr("Printer"), leftPanel);
    QHBoxLayout* printerLayout = new QHBoxLayout(printerGroup);
    m_printerLabel = new QLabel(printerGroup);
    m_printerLabel->setWordWrap(true);
    printerLayout->addWidget(m_printerLabel, 1);
    QPushButton* printerButton = new QPushButton(tr("Printer Settings..."), printerGroup);
    printerLayout->addWidget(printerButton);
    leftLayout->addWidget(printerGroup);

    // Pages
    QGroupBox* pagesGroup = new QGroupBox(tr("Pages"), leftPanel);
    QVBoxLayout* pagesLayout = new QVBoxLayout(pagesGroup);
    m_pageChoice = new QButtonGroup(this);
    QRadioButton* allButton = new QRadioButton(tr("All %1 pages").arg(getPageCount()), pagesGroup);
    allButton->setChecked(true);
    // Page indices are 0-based and shown one higher: index 4 reads "Current page (5)". If several
    // pages are current, the first one stands for them, here and in getOptions().
    const QString currentText = m_currentPages.empty() ? tr("Current page") : tr("Current page (%1)").arg(m_currentPages.front() + 1);
    QRadioButton* currentButton = new QRadioButton(currentText, pagesGroup);
    currentButton->setEnabled(!m_currentPages.empty());
    QRadioButton* rangesButton = new QRadioButton(tr("Pages:"), pagesGroup);
    m_pageRangeEdit = new QLineEdit(pagesGroup);
    m_pageRangeEdit->setPlaceholderText(tr("for example 1-3, 5, 8-"));
    m_pageChoice->addButton(allButton, AllPages);
    m_pageChoice->addButton(currentButton, CurrentPage);
    m_pageChoice->addButton(rangesButton, PageRanges);
    pagesLayout->addWidget(allButton);
    pagesLayout->addWidget(currentButton);
    QHBoxLayout* rangesLayout = new QHBoxLayout();
    rangesLayout->addWidget(rangesButton);
    rangesLayout->addWidget(m_pageRangeEdit, 1);
    pagesLayout->addLayout(rangesLayout);
    m_pageCountLabel = new QLabel(pagesGroup);
    pagesLayout->addWidget(m_pageCountLabel);
    leftLayout->addWidget(pagesGroup);

    // Page sizing
    QGroupBox* sizingGroup = new QGroupBox(tr("Page Sizing"), leftPanel);
    QFormLayout* sizingLayout = new QFormLayout(sizingGroup);
    m_sizingComboBox = new QComboBox(sizingGroup);
    // The item data, not the row, is the pageSizing code that getOptions() reads, so the rows may
    // be reordered but the numbers may not.
    m_sizingComboBox->addItem(tr("Fit to paper"), 0);
    m_sizingComboBox->addItem(tr("Shrink oversized pages"), 1);
    m_sizingComboBox->addItem(tr("Actual size"), 2);
    m_sizingComboBox->setCurrentIndex(0);
    sizingLayout->addRow(tr("Size:"), m_sizingComboBox);
    m_rotateCheckBox = new QCheckBox(tr("Rotate pages to fit the paper"), sizingGroup);
    m_rotateCheckBox->setChecked(true);
    sizingLayout->addRow(m_rotateCheckBox);
    leftLayout->addWidget(sizingGroup);

    // Output
    QGroupBox* outputGroup = new QGroupBox(tr("Output"), leftPanel);
    QFormLayout* outputLayout = new QFormLayout(outputGroup);
    m_copiesSpinBox = new QSpinBox(outputGroup);
    m_copiesSpinBox->setRange(1, 999);
    m_copiesSpinBox->setValue(qMax(1, m_printer->copyCount()));
    outputLayout->addRow(tr("Copies:"), m_copiesSpinBox);
    m_annotationsCheckBox = new QCheckBox(tr("Print comments, stamps and form fields"), outputGroup);
    m_annotationsCheckBox->setChecked(true);
    outputLayout->addRow(m_annotationsCheckBox);
    m_grayscaleCheckBox = new QCheckBox(tr("Black and white (grayscale)"), outputGroup);
    m_grayscaleCheckBox->setChecked(m_printer->colorMode() == QPrinter::GrayScale);
    outputLayout->addRow(m_grayscaleCheckBox);
    leftLayout->addWidget(outputGroup);
    leftLayout->addStretch();

    // The preview works on the very printer the dialog edits, so paper, orientation and colour
    // mode apply to it without copying. While it asks for pages the printer records pictures,
    // which printPages() recognises by the type of the paint engine.
    m_preview = new QPrintPreviewWidget(m_printer, this);
    m_preview->setViewMode(QPrintPreviewWidget::SinglePageView);
    m_preview->setZoomMode(QPrintPreviewWidget::FitInView);
    contentLayout->addWidget(m_preview, 1);

    QDialogButtonBox* buttonBox = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton* printButton = buttonBox->addButton(tr("Print"), QDialogButtonBox::AcceptRole);
    printButton->setDefault(true);
    mainLayout->addWidget(buttonBox);

    connect(buttonBox, &QDialogButtonBox::accepted, this, &PDFTarnPrintDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &PDFTarnPrintDialog::reject);
    connect(printerButton, &QPushButton::clicked, this, &PDFTarnPrintDialog::onChangePrinterClicked);
    // idClicked is sent for clicks but not for setChecked(), so the text field's handler, which
    // checks its button from code, has to refresh the preview itself.
    connect(m_pageChoice, &QButtonGroup::idClicked, this, &PDFTarnPrintDialog::updatePreview);
    connect(m_pageRangeEdit, &QLineEdit::textChanged, this, [this, rangesButton]() {
        rangesButton->setChecked(true);
        updatePreview();
    });
    connect(m_sizingComboBox, &QComboBox::currentIndexChanged, this, &PDFTarnPrintDialog::updatePreview);
    connect(m_rotateCheckBox, &QCheckBox::toggled, this, &PDFTarnPrintDialog::updatePreview);
    connect(m_annotationsCheckBox, &QCheckBox::toggled, this, &PDFTarnPrintDialog::updatePreview);
    connect(m_grayscaleCheckBox, &QCheckBox::toggled, this, [this](bool checked) {
        // The colour mode lives in the printer, not in Options, so it must be set before the
        // preview is drawn again.
        m_printer->setColorMode(checked ? QPrinter::GrayScale : QPrinter::Color);
        updatePreview();
    });
    // The number of copies changes no page picture, so the preview is left alone.
    connect(m_copiesSpinBox, &QSpinBox::valueChanged, this, [this](int value) { m_printer->setCopyCount(value); });
    connect(m_preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* printer) {
        const Options options = getOptions();
        if (options.pages.empty())
        {
            // Without a job the preview would keep showing the pages of the last one.
            QPainter blank(printer);
            return;
        }
        printPages(printer, m_document, m_proxy, options, nullptr);
    });

    updatePrinterLabel();
    // Must follow the connections: refreshing the preview sends paintRequested, and without its
    // handler the first preview would have no pages.
    updatePreview();
}

PDFTarnPrintDialog::~PDFTarnPrintDialog() = default;

pdf::PDFInteger PDFTarnPrintDialog::getPageCount() const
{
    return m_document ? pdf::PDFInteger(m_document->getCatalog()->getPageCount()) : 0;
}

// Reads the widgets anew at each call, so the preview and the job get what is on screen at that
// moment. An empty page list means that there is nothing valid to print.
PDFTarnPrintDialog::Options PDFTarnPrintDialog::getOptions() const
{
    Options options;
    switch (m_pageChoice->checkedId())
    {
        case CurrentPage:
            if (!m_currentPages.empty())
            {
                options.pages.push_back(m_currentPages.front());
            }
            break;
        case PageRanges:
            options.pages = parsePageRanges(m_pageRangeEdit->text(), getPageCount());
            break;
        default:
            for (pdf::PDFInteger i = 0; i < getPageCount(); ++i)
            {
                options.pages.push_back(i);
            }
            break;
    }
    options.pageSizing = m_sizingComboBox->currentData().toInt();
    options.rotate = m_rotateCheckBox->isChecked();
    options.printAnnotations = m_annotationsCheckBox->isChecked();
    return options;
}

// Keeps the parts in the order typed, repeats included: "3,1,3" gives 2, 0, 2. With ten pages
// "1-3, 5, 8-" gives 0, 1, 2, 4, 7, 8, 9. An open start means page 1 and an open end the last
// page, so "-" alone selects the whole document.
std::vector<pdf::PDFInteger> PDFTarnPrintDialog::parsePageRanges(const QString& text, pdf::PDFInteger pageCount)
{
    std::vector<pdf::PDFInteger> pages;
    QString compact = text;
    compact.remove(QLatin1Char(' '));
    // Empty parts are dropped, so a trailing comma does not make the list invalid while the user
    // is still typing.
    const QStringList parts = compact.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts)
    {
        // The first dash splits the part. "1-2-3" leaves "2-3" as the end, which is no number, so
        // the text is rejected.
        const qsizetype dash = part.indexOf(QLatin1Char('-'));
        const QString startText = dash >= 0 ? part.left(dash) : part;
        const QString endText = dash >= 0 ? part.mid(dash + 1) : part;
        bool startOk = true;
        bool endOk = true;
        const pdf::PDFInteger start = startText.isEmpty() ? 1 : startText.toLongLong(&startOk);
        const pdf::PDFInteger end = endText.isEmpty() ? pageCount : endText.toLongLong(&endOk);
        // These bounds keep each resulting index inside the document and limit the loop below.
        // With ten pages "0", "11" and "5-3" fail, and one failing part empties the whole result,
        // so no job covers only half of what was typed.
        if (!startOk || !endOk || start < 1 || end > pageCount || end < start)
        {
            return {};
        }
        for (pdf::PDFInteger page = start; page <= end; ++page)
        {
            pages.push_back(page - 1);
        }
    }
    return pages;
}

// Asks for a new preview even when no page is valid, because the paint handler then blanks the old
// pictures. A page listed twice counts twice in the label.
void PDFTarnPrintDialog::updatePreview()
{
    const Options options = getOptions();
    if (options.pages.empty())
    {
        m_pageCountLabel->setText(tr("No pages to print - check the page numbers."));
    }
    else
    {
        m_pageCountLabel->setText(tr("%n page(s) will be printed.", nullptr, int(options.pages.size())));
    }
    m_preview->updatePreview();
}

void PDFTarnPrintDialog::updatePrinterLabel()
{
    const QString name = m_printer->printerName().isEmpty() ? tr("(no printer)") : m_printer->printerName();
    const QPageLayout layout = m_printer->pageLayout();
    const QString orientation = layout.orientation() == QPageLayout::Landscape ? tr("landscape") : tr("portrait");
    m_printerLabel->setText(QStringLiteral("%1\n%2, %3").arg(name, layout.pageSize().name(), orientation));
}

// The system dialog edits m_printer itself, so after acceptance its values have to be copied back
// into this dialog's controls. On cancel the controls stay as they are.
void PDFTarnPrintDialog::onChangePrinterClicked()
{
    QPrintDialog dialog(m_printer, this);
    dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize);
    if (dialog.exec() == QDialog::Accepted)
    {
        m_copiesSpinBox->setValue(m_printer->copyCount() > 0 ? m_printer->copyCount() : 1);
        m_grayscaleCheckBox->setChecked(m_printer->colorMode() == QPrinter::GrayScale);
        updatePrinterLabel();
        // Needed although the grayscale box may already have refreshed the preview: a new printer,
        // paper or orientation changes none of the connected controls.
        updatePreview();
    }
}

// Draws the preview and real jobs through the same steps, so that both place pages alike. The
// preview differs in one respect: page content goes through a reduced image. An empty job is a
// success, since nothing failed.
bool PDFTarnPrintDialog::printPages(QPrinter* printer, const pdf::PDFDocument* document, pdf::PDFDrawWidgetProxy* proxy, const Options& options,
                                    pdf::PDFProgress* progress)
{
    if (options.pages.empty() || !printer || !document)
    {
        return true;
    }

    if (progress)
    {
        pdf::ProgressStartupInfo info;
        info.showDialog = true;
        info.text = tr("Printing document");
        progress->start(options.pages.size(), std::move(info));
    }

    // Puts the painter's origin at the corner of the paper. The positions below come from the full
    // paper rectangle and would be shifted by the margins without it.
    printer->setFullPage(true);
    QPainter painter;
    if (!painter.begin(printer))
    {
        if (progress)
        {
            // Progress was already started above, so this early exit has to finish it too.
            progress->finish();
        }
        return false;
    }

    pdf::PDFRenderer::Features features = proxy ? proxy->getFeatures() : pdf::PDFRenderer::getDefaultFeatures();
    // The viewer's own annotation setting is replaced by the choice made for this job.
    features.setFlag(pdf::PDFRenderer::DisplayAnnotations, options.printAnnotations);
    const pdf::PDFMeshQualitySettings meshQuality = proxy ? proxy->getMeshQualitySettings() : pdf::PDFMeshQualitySettings();
    const pdf::PDFCMSManager* cmsManager = proxy ? proxy->getCMSManager() : nullptr;
    // The renderer receives only the raw pointer, so this object has to live until the last page
    // is drawn.
    const pdf::PDFCMSPointer cms = cmsManager ? cmsManager->getCurrentCMS() : pdf::PDFCMSPointer();
    const pdf::PDFFontCache* fontCache = proxy ? proxy->getFontCache() : nullptr;

    pdf::PDFOptionalContentActivity activity(document, pdf::OCUsage::Print, nullptr);
    pdf::PDFRenderer renderer(document, fontCache, cms.data(), &activity, features, meshQuality);
    // Each page is drawn once: compiling it into the cache would only cost memory.
    renderer.setDisplayListCaching(false);

    // Stays null when comments are not wanted, which the page loop tests. It is declared after the
    // activity it points to and is therefore destroyed first.
    std::unique_ptr<pdf::PDFAnnotationManager> annotationManager;
    if (options.printAnnotations)
    {
        annotationManager = std::make_unique<pdf::PDFAnnotationManager>(fontCache, cmsManager, &activity, meshQuality, features,
                                                                         pdf::PDFAnnotationManager::Target::Print, nullptr);
        annotationManager->setDocument(pdf::PDFModifiedDocument(document, &activity, pdf::PDFModifiedDocument::ModificationFlags(0x01)));
    }

    const bool preview = painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Picture;
    const QRectF paper = printer->pageLayout().fullRectPixels(printer->resolution());
    // Scaling both sides by s cuts the pixels by s squared, hence the root. A4 at 1200 dpi has
    // about 139 million pixels: one page could use 0.69, so the density limit of 120 / 1200 = 0.1
    // decides, while 100 pages allow only 0.069. The page list is not empty here, and qMax guards
    // against paper without area.
    const double budgetScale = std::sqrt(PREVIEW_BYTES / 4.0 / double(options.pages.size()) / qMax(1.0, paper.width() * paper.height()));
    const double previewScale = qMin(qMin(1.0, PREVIEW_DPI / qMax(1, printer->resolution())), budgetScale);
    // A PDF point is 1/72 inch, so at 600 dpi one point covers 8.33 device pixels.
    const double actualScale = printer->resolution() / 72.0;
    const pdf::PDFInteger pageCount = pdf::PDFInteger(document->getCatalog()->getPageCount());
    // The painter begins with a sheet already open. A new one is requested only before a later
    // drawn page, so skipped pages leave no blank sheets.
    bool sheetUsed = false;

    for (const pdf::PDFInteger pageIndex : options.pages)
    {
        // A stale page index, or a page without area, has nothing to print.
        const pdf::PDFPage* page = pageIndex >= 0 && pageIndex < pageCount ? document->getCatalog()->getPage(size_t(pageIndex)) : nullptr;
        QSizeF size = page ? page->getRotatedMediaBox().size() : QSizeF();
        // Written as "not greater than zero" so that a NaN size is rejected as well.
        if (!page || !(size.width() > 0.0) || !(size.height() > 0.0))
        {
            if (progress)
            {
                // Skipped pages count too, because progress was started with the full number of
                // listed pages.
                progress->step();
            }
            continue;
        }

        pdf::PageRotation rotation = pdf::PageRotation::None;
        // Turns a page when its long side lies the other way from the paper's: 842 x 595 points on
        // portrait paper becomes 595 x 842. Pages within one point of square stay, since turning
        // them would gain nothing.
        if (options.rotate && (size.width() > size.height()) != (paper.width() > paper.height()) && qAbs(size.width() - size.height()) > 1.0)
        {
            size.transpose();
            rotation = pdf::PageRotation::Rotate90;
        }

        // A box too small to divide by would be scaled by infinity, and one
        // thinner than a device pixel shows nothing: such pages are skipped.
        const double fitScale = qMin(paper.width() / size.width(), paper.height() / size.height());
        const double sheetScale = options.pageSizing == 2 ? actualScale : fitScale;
        if (!qIsFinite(fitScale) || !(fitScale > 0.0) || size.width() * sheetScale < 1.0 || size.height() * sheetScale < 1.0)
        {
            if (progress)
            {
                progress->step();
            }
            continue;
        }

        if (sheetUsed && !printer->newPage())
        {
            break;
        }
        sheetUsed = true;

        // Fitting also enlarges: an A5 page on A4 at 600 dpi gets about 11.8 pixels a point. Mode
        // 1 caps that at the actual 8.33, and mode 2 uses 8.33 even if the page is larger than the
        // paper.
        double scale = fitScale;
        if (options.pageSizing == 1)
        {
            scale = qMin(fitScale, actualScale);
        }
        else if (options.pageSizing == 2)
        {
            scale = actualScale;
        }

        const QSizeF targetSize = size * scale;
        // Half of the spare space goes to each side. For a page larger than the paper that space
        // is negative, so it overhangs equally on opposite edges.
        const QRectF target(paper.topLeft() + QPointF((paper.width() - targetSize.width()) / 2.0, (paper.height() - targetSize.height()) / 2.0),
                            targetSize);
        const QTransform matrix = pdf::PDFRenderer::createPagePointToDevicePointMatrix(page, target, rotation);
        if (preview)
        {
            // Only the part on the paper is rendered, so a poster at actual size cannot exceed its
            // share of the preview budget.
            const QRectF shown = target.intersected(paper);
            const QSize imageSize(qMax(1, qCeil(shown.width() * previewScale)), qMax(1, qCeil(shown.height() * previewScale)));
            // The factors apply from left to right: page to device, then the visible corner to the
            // origin, then the reduction. Another order would scale the offset wrongly.
            const QTransform imageMatrix = matrix * QTransform::fromTranslate(-shown.left(), -shown.top()) * QTransform::fromScale(previewScale, previewScale);
            const QImage image = renderer.renderToImage(size_t(pageIndex), imageSize, imageMatrix, nullptr);
            // The rounded image size is divided back, instead of using the visible size, so the
            // content keeps its scale. At 0.2 a width of 4961 needs 992.2 pixels, gets 993 and is
            // drawn 4965 wide.
            painter.drawImage(QRectF(shown.topLeft(), QSizeF(imageSize) / previewScale), image);
        }
        else
        {
            renderer.render(&painter, matrix, size_t(pageIndex));
        }

        // Drawn after the page content so that comments and fields lie on top. They use the full
        // matrix even in the preview, straight onto the painter.
        if (annotationManager)
        {
            pdf::PDFTextLayoutGetter layoutGetter(static_cast<const pdf::PDFTextLayoutStorage*>(nullptr), pageIndex);
            QList<pdf::PDFRenderError> errors;
            annotationManager->drawPage(&painter, pageIndex, nullptr, layoutGetter, matrix, pdf::PDFColorConvertor(), errors);
        }

        if (progress)
        {
            progress->step();
        }
    }

    painter.end();
    if (progress)
    {
        progress->finish();
    }
    return true;
}

}   // namespace pdfviewer
