// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog that recompresses and downsamples a document's images, with estimates and a preview.
#include "pdfoptimizeimagesdialog.h"

#include "pdfwidgetutils.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

using Optimizer = pdf::PDFImageOptimizer;

// The dialog's form, built in code.
class Ui_PDFOptimizeImagesDialog
{
public:
    // The widgets of one profile tab.
    struct ProfileWidgets
    {
        QWidget* tab = nullptr;
        QFormLayout* layout = nullptr;
        QLabel* algLabel = nullptr;
        QComboBox* algComboBox = nullptr;
        QLabel* dpiLabel = nullptr;
        QSpinBox* dpiSpinBox = nullptr;
        QLabel* resampleLabel = nullptr;
        QComboBox* resampleComboBox = nullptr;
        // The JPEG and JPEG2000 widgets stay null on the bitonal tab, since createProfileTab()
        // makes them only for continuous-tone profiles. Code that handles all three tabs alike
        // must test for null first, as retranslateUi() and the profile lambdas of the dialog do.
        QLabel* jpegLabel = nullptr;
        QSpinBox* jpegQualitySpinBox = nullptr;
        QLabel* jpxLabel = nullptr;
        QDoubleSpinBox* jpxRateSpinBox = nullptr;
        QCheckBox* predictorCheckBox = nullptr;
    };

    // These pointers have no value until setupUi() has run. The widgets belong to the dialog
    // through Qt's parent chain, so deleting this object frees only the pointers and not the
    // widgets.
    QGridLayout* gridLayout;
    QVBoxLayout* imageListLayout;
    QListWidget* imageListWidget;
    QLabel* selectionHintLabel;
    QVBoxLayout* rightLayout;
    QGroupBox* globalGroupBox;
    QFormLayout* globalFormLayout;
    QLabel* modeLabel;
    QComboBox* modeComboBox;
    QLabel* colorModeLabel;
    QComboBox* colorModeComboBox;
    QLabel* goalLabel;
    QComboBox* goalComboBox;
    QCheckBox* keepOriginalCheckBox;
    QCheckBox* preserveAlphaCheckBox;
    QTabWidget* profilesTabWidget;
    ProfileWidgets color;
    ProfileWidgets gray;
    ProfileWidgets bitonal;
    // The threshold exists for bitonal output only, so its widgets sit outside ProfileWidgets and
    // are added to the bitonal tab after createProfileTab() has built it.
    QLabel* bitonalThresholdLabel;
    QHBoxLayout* bitonalThresholdLayout;
    QSpinBox* bitonalThresholdSpinBox;
    QCheckBox* bitonalThresholdAutoCheckBox;
    QGroupBox* selectedGroupBox;
    QVBoxLayout* selectedLayout;
    QCheckBox* imageEnabledCheckBox;
    QCheckBox* imageOverrideCheckBox;
    QLabel* settingsScopeLabel;
    QLabel* imageInfoLabel;
    QDialogButtonBox* buttonBox;
    QGroupBox* previewGroupBox;
    QVBoxLayout* previewLayout;
    QVBoxLayout* previewBeforeLayout;
    QLabel* previewBeforeLabel;
    QLabel* previewBeforeImageLabel;
    QVBoxLayout* previewAfterLayout;
    QLabel* previewAfterLabel;
    QLabel* previewAfterImageLabel;
    QLabel* previewInfoLabel;
    QGroupBox* summaryGroupBox;
    QVBoxLayout* summaryLayout;
    QLabel* optimizationSummaryLabel;

    // Builds the widgets from left to right: the image list in column 0, the settings in column 1,
    // the preview and the summary in column 2. The texts are set last, in retranslateUi(), because
    // that call touches widgets from all three columns.
    void setupUi(QDialog* dialog)
    {
        if (dialog->objectName().isEmpty())
            dialog->setObjectName("PDFOptimizeImagesDialog");
        gridLayout = new QGridLayout(dialog);
        gridLayout->setObjectName("gridLayout");

        imageListLayout = new QVBoxLayout();
        imageListLayout->setObjectName("imageListLayout");
        imageListWidget = named(new QListWidget(dialog), "imageListWidget");
        imageListWidget->setMinimumSize(280, 400);
        // Extended selection lets Ctrl and Shift pick several rows. The current row and the
        // selected rows are therefore two different things, and the dialog uses both: the current
        // row decides what the editor shows, the selection decides which images an edit reaches.
        imageListWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
        imageListLayout->addWidget(imageListWidget);
        selectionHintLabel = named(new QLabel(dialog), "selectionHintLabel");
        selectionHintLabel->setWordWrap(true);
        imageListLayout->addWidget(selectionHintLabel);
        gridLayout->addLayout(imageListLayout, 0, 0);

        rightLayout = new QVBoxLayout();
        rightLayout->setObjectName("rightLayout");
        globalGroupBox = named(new QGroupBox(dialog), "globalGroupBox");
        globalFormLayout = new QFormLayout(globalGroupBox);
        globalFormLayout->setObjectName("globalFormLayout");
        modeLabel = named(new QLabel(globalGroupBox), "modeLabel");
        modeComboBox = named(new QComboBox(globalGroupBox), "modeComboBox");
        globalFormLayout->addRow(modeLabel, modeComboBox);
        colorModeLabel = named(new QLabel(globalGroupBox), "colorModeLabel");
        colorModeComboBox = named(new QComboBox(globalGroupBox), "colorModeComboBox");
        globalFormLayout->addRow(colorModeLabel, colorModeComboBox);
        goalLabel = named(new QLabel(globalGroupBox), "goalLabel");
        goalComboBox = named(new QComboBox(globalGroupBox), "goalComboBox");
        globalFormLayout->addRow(goalLabel, goalComboBox);
        keepOriginalCheckBox = named(new QCheckBox(globalGroupBox), "keepOriginalCheckBox");
        preserveAlphaCheckBox = named(new QCheckBox(globalGroupBox), "preserveAlphaCheckBox");
        // The two check boxes share one form row: the first stands where a label would be, the
        // second in the field column.
        globalFormLayout->addRow(keepOriginalCheckBox, preserveAlphaCheckBox);
        rightLayout->addWidget(globalGroupBox);

        profilesTabWidget = named(new QTabWidget(dialog), "profilesTabWidget");
        color = createProfileTab("color", true);
        gray = createProfileTab("gray", true);
        bitonal = createProfileTab("bitonal", false);
        bitonalThresholdLabel = named(new QLabel(bitonal.tab), "bitonalThresholdLabel");
        bitonalThresholdLayout = new QHBoxLayout();
        bitonalThresholdLayout->setObjectName("bitonalThresholdLayout");
        bitonalThresholdSpinBox = named(new QSpinBox(bitonal.tab), "bitonalThresholdSpinBox");
        // The range has to be set before the value. A spin box starts with a maximum of 99, so 128
        // would be cut down to 99 if the two lines were swapped.
        bitonalThresholdSpinBox->setRange(0, 255);
        bitonalThresholdSpinBox->setValue(128);
        bitonalThresholdLayout->addWidget(bitonalThresholdSpinBox);
        bitonalThresholdAutoCheckBox = named(new QCheckBox(bitonal.tab), "bitonalThresholdAutoCheckBox");
        bitonalThresholdLayout->addWidget(bitonalThresholdAutoCheckBox);
        // Rows 0 to 2 of the bitonal tab are algorithm, DPI and resampling, and row 3 is the
        // predictor check box. Inserting at 3 puts the threshold between resampling and predictor.
        // A new row in createProfileTab() would shift this index.
        bitonal.layout->insertRow(3, bitonalThresholdLabel, bitonalThresholdLayout);
        // The tabs are created without a parent and become owned by the tab widget here. The order
        // matters, because retranslateUi() sets their titles by index: 0 color, 1 grayscale, 2
        // bitonal.
        profilesTabWidget->addTab(color.tab, QString());
        profilesTabWidget->addTab(gray.tab, QString());
        profilesTabWidget->addTab(bitonal.tab, QString());
        profilesTabWidget->setCurrentIndex(0);
        rightLayout->addWidget(profilesTabWidget);

        selectedGroupBox = named(new QGroupBox(dialog), "selectedGroupBox");
        selectedLayout = new QVBoxLayout(selectedGroupBox);
        selectedLayout->setObjectName("selectedLayout");
        imageEnabledCheckBox = named(new QCheckBox(selectedGroupBox), "imageEnabledCheckBox");
        imageOverrideCheckBox = named(new QCheckBox(selectedGroupBox), "imageOverrideCheckBox");
        settingsScopeLabel = named(new QLabel(selectedGroupBox), "settingsScopeLabel");
        settingsScopeLabel->setWordWrap(true);
        imageInfoLabel = named(new QLabel(selectedGroupBox), "imageInfoLabel");
        imageInfoLabel->setWordWrap(true);
        for (QWidget* widget : std::initializer_list<QWidget*>{ imageEnabledCheckBox, imageOverrideCheckBox, settingsScopeLabel, imageInfoLabel })
            selectedLayout->addWidget(widget);
        rightLayout->addWidget(selectedGroupBox);

        buttonBox = named(new QDialogButtonBox(dialog), "buttonBox");
        buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        rightLayout->addWidget(buttonBox);
        gridLayout->addLayout(rightLayout, 0, 1);

        previewGroupBox = named(new QGroupBox(dialog), "previewGroupBox");
        QSizePolicy previewPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The preview takes the spare width: it has a horizontal stretch of its own, and the
        // dialog's constructor gives column 2 the only non-zero column stretch.
        previewPolicy.setHorizontalStretch(1);
        previewGroupBox->setSizePolicy(previewPolicy);
        previewGroupBox->setMinimumSize(360, 400);
        previewLayout = new QVBoxLayout(previewGroupBox);
        previewLayout->setObjectName("previewLayout");
        previewBeforeLayout = new QVBoxLayout();
        previewBeforeLayout->setObjectName("previewBeforeLayout");
        createPreviewPair(previewBeforeLayout, previewBeforeLabel, previewBeforeImageLabel, "previewBefore");
        previewLayout->addLayout(previewBeforeLayout);
        previewAfterLayout = new QVBoxLayout();
        previewAfterLayout->setObjectName("previewAfterLayout");
        createPreviewPair(previewAfterLayout, previewAfterLabel, previewAfterImageLabel, "previewAfter");
        previewLayout->addLayout(previewAfterLayout);
        previewInfoLabel = named(new QLabel(previewGroupBox), "previewInfoLabel");
        previewInfoLabel->setWordWrap(true);
        previewLayout->addWidget(previewInfoLabel);
        summaryGroupBox = named(new QGroupBox(previewGroupBox), "summaryGroupBox");
        summaryLayout = new QVBoxLayout(summaryGroupBox);
        summaryLayout->setObjectName("summaryLayout");
        optimizationSummaryLabel = named(new QLabel(summaryGroupBox), "optimizationSummaryLabel");
        optimizationSummaryLabel->setWordWrap(true);
        summaryLayout->addWidget(optimizationSummaryLabel);
        previewLayout->addWidget(summaryGroupBox);
        gridLayout->addWidget(previewGroupBox, 0, 2);

        retranslateUi(dialog);
        QMetaObject::connectSlotsByName(dialog);
    }

    void retranslateUi(QDialog* dialog)
    {
        dialog->setWindowTitle(tr("Optimize Images"));
        selectionHintLabel->setText(tr("Tip: hold Ctrl or Shift while clicking to select multiple images (Ctrl+A selects all). Global Defaults "
                                       "already apply to every image without an override."));
        globalGroupBox->setTitle(tr("Global Settings"));
        modeLabel->setText(tr("Mode"));
        colorModeLabel->setText(tr("Color mode"));
        goalLabel->setText(tr("Goal"));
        keepOriginalCheckBox->setText(tr("Keep original if larger"));
        preserveAlphaCheckBox->setText(tr("Preserve transparency"));
        for (ProfileWidgets* profile : { &color, &gray, &bitonal })
        {
            profile->algLabel->setText(tr("Algorithm"));
            profile->dpiLabel->setText(tr("Target DPI"));
            profile->resampleLabel->setText(tr("Resample"));
            profile->predictorCheckBox->setText(tr("PNG predictor"));
            // One test covers both labels, because createProfileTab() creates the JPEG and
            // JPEG2000 widgets together or not at all.
            if (profile->jpegLabel)
            {
                profile->jpegLabel->setText(tr("JPEG quality"));
                profile->jpxLabel->setText(tr("JPEG2000 rate"));
            }
        }
        bitonalThresholdLabel->setText(tr("Threshold"));
        bitonalThresholdAutoCheckBox->setText(tr("Auto"));
        profilesTabWidget->setTabText(0, tr("Color"));
        profilesTabWidget->setTabText(1, tr("Grayscale"));
        profilesTabWidget->setTabText(2, tr("Bitonal"));
        selectedGroupBox->setTitle(tr("Selected Images"));
        imageEnabledCheckBox->setText(tr("Enable compression for selected images"));
        imageOverrideCheckBox->setText(tr("Override settings for selected images"));
        previewGroupBox->setTitle(tr("Preview"));
        previewBeforeLabel->setText(tr("Before"));
        previewAfterLabel->setText(tr("After"));
        summaryGroupBox->setTitle(tr("Summary"));
    }

private:
    // This class is no QObject and has no tr() of its own, so texts are looked up under a fixed
    // context name. Changing that name would detach the existing translations.
    static QString tr(const char* text) { return QCoreApplication::translate("PDFOptimizeImagesDialog", text); }

    // Names a new widget and returns it with its concrete type, so that creation, naming and
    // assignment fit into one expression.
    template<typename T>
    static T* named(T* widget, const char* name)
    {
        widget->setObjectName(name);
        return widget;
    }

    // Builds one tab whose object names all start with the prefix, for example "colorAlgComboBox"
    // for the prefix "color". With continuousTone false the JPEG quality and JPEG2000 rate rows
    // are left out and their pointers stay null.
    ProfileWidgets createProfileTab(const QString& prefix, bool continuousTone)
    {
        // Returns a byte array by value. It lives until the end of the full expression it is used
        // in, which is long enough for named() to copy the text into the object name.
        auto name = [&prefix](const char* suffix) { return (prefix + suffix).toLatin1(); };
        ProfileWidgets widgets;
        widgets.tab = new QWidget();
        widgets.tab->setObjectName(name("Tab"));
        widgets.layout = new QFormLayout(widgets.tab);
        widgets.layout->setObjectName(name("FormLayout"));
        widgets.algLabel = named(new QLabel(widgets.tab), name("AlgLabel"));
        widgets.algComboBox = named(new QComboBox(widgets.tab), name("AlgComboBox"));
        widgets.layout->addRow(widgets.algLabel, widgets.algComboBox);
        widgets.dpiLabel = named(new QLabel(widgets.tab), name("DpiLabel"));
        widgets.dpiSpinBox = named(new QSpinBox(widgets.tab), name("DpiSpinBox"));
        widgets.dpiSpinBox->setRange(0, 1200);
        widgets.layout->addRow(widgets.dpiLabel, widgets.dpiSpinBox);
        widgets.resampleLabel = named(new QLabel(widgets.tab), name("ResampleLabel"));
        widgets.resampleComboBox = named(new QComboBox(widgets.tab), name("ResampleComboBox"));
        widgets.layout->addRow(widgets.resampleLabel, widgets.resampleComboBox);
        if (continuousTone)
        {
            widgets.jpegLabel = named(new QLabel(widgets.tab), name("JpegLabel"));
            widgets.jpegQualitySpinBox = named(new QSpinBox(widgets.tab), name("JpegQualitySpinBox"));
            widgets.jpegQualitySpinBox->setRange(0, 100);
            widgets.jpegQualitySpinBox->setValue(85);
            widgets.layout->addRow(widgets.jpegLabel, widgets.jpegQualitySpinBox);
            widgets.jpxLabel = named(new QLabel(widgets.tab), name("JpxLabel"));
            widgets.jpxRateSpinBox = named(new QDoubleSpinBox(widgets.tab), name("JpxRateSpinBox"));
            widgets.jpxRateSpinBox->setDecimals(2);
            widgets.jpxRateSpinBox->setRange(0.0, 10.0);
            widgets.layout->addRow(widgets.jpxLabel, widgets.jpxRateSpinBox);
        }
        widgets.predictorCheckBox = named(new QCheckBox(widgets.tab), name("PredictorCheckBox"));
        // The cast picks an overload: addRow() takes either a widget or a layout as its second
        // argument, and a plain nullptr would be ambiguous between them.
        widgets.layout->addRow(widgets.predictorCheckBox, static_cast<QWidget*>(nullptr));
        return widgets;
    }

    // Creates a centred title above an image label. Both pointers are returned through reference
    // parameters, so the caller's members are set directly. previewGroupBox must already exist, as
    // it becomes the parent of both labels.
    void createPreviewPair(QVBoxLayout* layout, QLabel*& title, QLabel*& image, const QString& prefix)
    {
        title = named(new QLabel(previewGroupBox), (prefix + "Label").toLatin1());
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        image = named(new QLabel(previewGroupBox), (prefix + "ImageLabel").toLatin1());
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The title gets no stretch, so extra height goes to the picture. The updatePreview() call
        // in resizeEvent() then scales the picture to the label's new size.
        policy.setVerticalStretch(1);
        image->setSizePolicy(policy);
        image->setMinimumSize(320, 220);
        image->setFrameShape(QFrame::StyledPanel);
        image->setAlignment(Qt::AlignCenter);
        layout->addWidget(image);
    }
};

namespace pdfviewer
{

namespace
{

// Holds the replaceable functions in one instance shared by all dialogs of the process and created
// on first use. Each place that uses it copies the function it needs before starting a worker, so
// a worker does not read this instance. An empty function means that the PDFImageOptimizer method
// is called instead.
PDFOptimizeImagesDialog::Engine& engine()
{
    static PDFOptimizeImagesDialog::Engine instance;
    return instance;
}

// Showing and reading the integer value of a combo box item.
void setComboValue(QComboBox* comboBox, int value, int fallback)
{
    // A value without an item falls back to the given default, and if that has no item either, the
    // selection stays as it is. A bitonal profile set to AlgorithmJpeg, for example, finds no
    // match, since the bitonal list does not offer JPEG, and shows the fallback.
    int index = comboBox->findData(value);
    if (index < 0)
        index = comboBox->findData(fallback);
    if (index >= 0)
        comboBox->setCurrentIndex(index);
}

// Reads the value stored with the item and not its position, so items can be reordered without
// changing what is saved. The fallback is returned when nothing is selected or the item carries no
// data.
int comboValue(const QComboBox* comboBox, int fallback)
{
    const QVariant data = comboBox->currentData();
    return data.isValid() ? data.toInt() : fallback;
}

// These values serve both directions: setComboValue() selects them when a stored value has no
// item, and comboValue() returns them when a box has no current data.
constexpr int ColorModeFallback = 0;
constexpr int GoalFallback = 0;
constexpr int AlgorithmFallback = 0;
constexpr int ResampleFallback = 2;
// How long one slice of renewing the list's texts may keep the window's thread.
constexpr qint64 ListSliceMs = 25;

// The image list's column takes the width of its widest text beside the
// picture, so that no size is cut off; it only grows, so that the dialog does
// not jump while estimates come in, and stops at a part of the screen.
void fitImageListToText(QListWidget* list, const QStringList& lines)
{
    const QFontMetrics metrics(list->font());
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    QStyle* style = list->style();
    const int itemMargins = 2 * style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 8;
    const int scrollBar = style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    // Adds up what surrounds the text: the icon, the item margins, the scroll bar and both frame
    // edges. The scroll bar's width is counted even when it is hidden, so its appearance later
    // does not cut off a line.
    const int needed = list->iconSize().width() + widest + itemMargins + scrollBar + 2 * list->frameWidth() + 4;
    const QScreen* screen = list->screen();
    // The cap is a third of the available screen width but at least 420 pixels. On a 1920 pixel
    // screen it is 640, so a needed width of 700 becomes 640. On a 1200 pixel screen a third would
    // be 400, so 420 is used.
    const int limit = std::max(screen ? screen->availableGeometry().width() / 3 : 0, 420);
    const int width = std::min(needed, std::max(limit, list->minimumWidth()));
    if (width > list->minimumWidth())
        list->setMinimumWidth(width);
}

}   // namespace

namespace optimizeimagesdialog
{

QString formatBytes(qint64 bytes)
{
    if (bytes <= 0)
        return QObject::tr("0 B");
    const double kilobytes = double(bytes) / 1024.0;
    if (kilobytes < 1024.0)
        return QObject::tr("%1 KB").arg(QString::number(kilobytes, 'f', 1));
    return QObject::tr("%1 MB").arg(QString::number(kilobytes / 1024.0, 'f', 2));
}

// Serializes the settings and the resolved plan into bytes, so that two requests are equal exactly
// when these fields are. The image itself is not part of the key, because each ImageEntry keeps
// its own estimate. A new setting that changes the encoded size must be added here, or
// getEstimatedBytes() would go on returning the estimate made before it was changed.
QByteArray createEstimateCacheKey(const Optimizer::Settings& settings, const Optimizer::ResolvedPlan& plan)
{
    QByteArray key;
    QDataStream stream(&key, QIODevice::WriteOnly);
    stream << settings.enabled << settings.autoMode << qint32(settings.colorMode) << qint32(settings.goal) << settings.keepOriginalIfLarger
           << settings.preserveTransparency;
    // All three profiles go into the key, not just the one that fits the image. Editing the
    // grayscale profile therefore also makes the estimates of color images be asked for again.
    for (const Optimizer::Profile* profile : { &settings.colorProfile, &settings.grayProfile, &settings.bitonalProfile })
    {
        stream << qint32(profile->algorithm) << qint32(profile->targetDpi) << qint32(profile->resampleFilter) << qint32(profile->jpegQuality)
               << profile->jpeg2000Rate << qint32(profile->bitonalThreshold) << profile->pngPredictor;
    }
    stream << qint32(plan.imageClass) << qint32(plan.algorithm) << plan.targetSize << plan.pngPredictor << plan.encodeSoftMask;
    return key;
}

// Scales the image's lowest DPI by the same factor as its pixels. At 300 DPI, a 2000 pixel wide
// image with a target width of 1000 gives 300 * 1000 / 2000 = 150. The two axes are treated
// separately. Without a target size or a decoded image the values are returned unchanged.
std::pair<double, double> getEffectiveMinimalDpi(const Optimizer::ImageInfo& info, const Optimizer::ResolvedPlan& plan)
{
    double x = info.minimalDpiX;
    double y = info.minimalDpiY;
    if (plan.targetSize.width() > 0 && plan.targetSize.height() > 0 && !info.image.isNull())
    {
        const int w = info.image.width();
        const int h = info.image.height();
        // Zero, negative and non-finite DPI values pass through untouched, so a missing resolution
        // is not turned into a number that looks real. The product is formed in double first, so
        // no integer division takes place.
        if (w > 0 && std::isfinite(x) && x > 0.0)
            x = x * plan.targetSize.width() / w;
        if (h > 0 && std::isfinite(y) && y > 0.0)
            y = y * plan.targetSize.height() / h;
    }
    return { x, y };
}

}   // namespace optimizeimagesdialog

// Replaces the functions for dialogs that are already open as well, since the instance is shared.
// Work already started keeps the copy it took.
void PDFOptimizeImagesDialog::setEngine(Engine engine_)
{
    engine() = std::move(engine_);
}

// Fills the form, connects it and then starts reading the images in the background. The document
// and the progress object are borrowed and must outlive the dialog. The boxes are filled before
// the generic connections are made, so adding the first items does not count as an edit by the
// user.
PDFOptimizeImagesDialog::PDFOptimizeImagesDialog(const pdf::PDFDocument* document, pdf::PDFProgress* progress, QWidget* parent)
    : QDialog(parent),
      ui(new Ui_PDFOptimizeImagesDialog),
      m_document(document),
      m_progress(progress),
      m_globalSettings(Optimizer::Settings::createDefault()),
      m_runError(std::make_shared<QString>()),
      m_estimateGeneration(std::make_shared<std::atomic<int>>(0))
{
    ui->setupUi(this);
    // From here on resizeEvent() may update the preview. Before setupUi() has finished, the labels
    // that updatePreview() uses do not exist.
    m_formReady = true;

    ui->gridLayout->setColumnStretch(0, 0);
    ui->gridLayout->setColumnStretch(1, 0);
    ui->gridLayout->setColumnStretch(2, 1);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);

    // The global settings are kept switched on. Leaving out a single image is done through
    // ImageEntry::enabled and reaches the run through createOverrideMap().
    m_globalSettings.enabled = true;
    updateSettingsEditorContextUi();

    ui->modeComboBox->addItem(tr("Auto"), 0);
    // The position of these two items matters: loadSettingsToUi() and applyUiToSettings() work
    // with index 0 as automatic and 1 as custom, and do not look at the item data.
    ui->modeComboBox->addItem(tr("Custom"), 1);
    ui->colorModeComboBox->addItem(tr("Auto"), Optimizer::ColorModeAuto);
    ui->colorModeComboBox->addItem(tr("Preserve"), Optimizer::ColorModePreserve);
    ui->colorModeComboBox->addItem(tr("Color (RGB)"), Optimizer::ColorModeRgb);
    ui->colorModeComboBox->addItem(tr("Grayscale"), Optimizer::ColorModeGray);
    ui->colorModeComboBox->addItem(tr("Bitonal"), Optimizer::ColorModeBitonal);
    ui->goalComboBox->addItem(tr("Prefer quality"), Optimizer::GoalQuality);
    ui->goalComboBox->addItem(tr("Minimum size"), Optimizer::GoalMinimumSize);
    for (QComboBox* comboBox : { ui->color.algComboBox, ui->gray.algComboBox })
    {
        comboBox->addItem(QObject::tr("Auto"), Optimizer::AlgorithmAuto);
        comboBox->addItem(QObject::tr("Flate"), Optimizer::AlgorithmFlate);
        comboBox->addItem(QObject::tr("JPEG"), Optimizer::AlgorithmJpeg);
        comboBox->addItem(QObject::tr("JPEG2000"), Optimizer::AlgorithmJpeg2000);
        comboBox->addItem(QObject::tr("RunLength"), Optimizer::AlgorithmRunLength);
    }
    // The bitonal list has its own choices: CCITT Group 4 and JBIG2 take the place of JPEG and
    // JPEG2000.
    ui->bitonal.algComboBox->addItem(QObject::tr("Auto"), Optimizer::AlgorithmAuto);
    ui->bitonal.algComboBox->addItem(QObject::tr("Flate"), Optimizer::AlgorithmFlate);
    ui->bitonal.algComboBox->addItem(QObject::tr("RunLength"), Optimizer::AlgorithmRunLength);
    ui->bitonal.algComboBox->addItem(QObject::tr("CCITT Group 4"), Optimizer::AlgorithmCcittG4);
    ui->bitonal.algComboBox->addItem(QObject::tr("JBIG2"), Optimizer::AlgorithmJbig2);
    for (QComboBox* comboBox : { ui->color.resampleComboBox, ui->gray.resampleComboBox, ui->bitonal.resampleComboBox })
    {
        comboBox->addItem(QObject::tr("Nearest"), Optimizer::ResampleNearest);
        comboBox->addItem(QObject::tr("Bilinear"), Optimizer::ResampleBilinear);
        comboBox->addItem(QObject::tr("Bicubic"), Optimizer::ResampleBicubic);
        comboBox->addItem(QObject::tr("Lanczos"), Optimizer::ResampleLanczos);
    }

    ui->bitonalThresholdAutoCheckBox->setChecked(true);

    // A button with the action role neither accepts nor rejects the dialog. The run thus happens
    // while the dialog stays open, and OK is a separate step that hands over the result.
    m_optimizeButton = ui->buttonBox->addButton(tr("Optimize"), QDialogButtonBox::ActionRole);
    connect(m_optimizeButton, &QPushButton::clicked, this, &PDFOptimizeImagesDialog::onOptimizeButtonClicked);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &PDFOptimizeImagesDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &PDFOptimizeImagesDialog::reject);

    ui->modeComboBox->setToolTip(tr("<b>Mode</b><br/>Auto uses image analysis to pick color mode and compression.<br/>Custom respects the selected "
                                    "color mode and profiles."));
    ui->colorModeComboBox->setToolTip(tr("<b>Color mode</b><br/>Choose output color space or let the optimizer decide."));
    ui->goalComboBox->setToolTip(tr("<b>Goal</b><br/><b>Prefer quality</b> keeps more detail.<br/><b>Minimum size</b> prefers smaller output."));
    ui->keepOriginalCheckBox->setToolTip(tr("<b>Keep original if larger</b><br/>Leaves the original image if re-encoding does not shrink it."));
    ui->preserveAlphaCheckBox->setToolTip(tr("<b>Preserve transparency</b><br/>Stores alpha as a soft mask when possible."));
    ui->color.algComboBox->setToolTip(tr("<b>Algorithm</b><br/>Compression for color images (Auto picks based on content)."));
    ui->gray.algComboBox->setToolTip(tr("<b>Algorithm</b><br/>Compression for grayscale images (Auto picks based on content)."));
    ui->bitonal.algComboBox->setToolTip(tr("<b>Algorithm</b><br/>Compression for bitonal images (Auto picks JBIG2, which is lossless and usually the smallest)."));
    ui->color.dpiSpinBox->setToolTip(tr("<b>Target DPI</b><br/>Downsample color images to this DPI (0 keeps original)."));
    ui->gray.dpiSpinBox->setToolTip(tr("<b>Target DPI</b><br/>Downsample grayscale images to this DPI (0 keeps original)."));
    ui->bitonal.dpiSpinBox->setToolTip(tr("<b>Target DPI</b><br/>Downsample bitonal images to this DPI (0 keeps original)."));
    for (QComboBox* comboBox : { ui->color.resampleComboBox, ui->gray.resampleComboBox, ui->bitonal.resampleComboBox })
        comboBox->setToolTip(tr("<b>Resample</b><br/>Scaling filter used when resizing images."));
    for (QSpinBox* spinBox : { ui->color.jpegQualitySpinBox, ui->gray.jpegQualitySpinBox })
        spinBox->setToolTip(tr("<b>JPEG quality</b><br/>Higher values preserve detail but increase size."));
    for (QDoubleSpinBox* spinBox : { ui->color.jpxRateSpinBox, ui->gray.jpxRateSpinBox })
        spinBox->setToolTip(tr("<b>JPEG2000 rate</b><br/>0 = lossless, higher values increase compression."));
    for (QCheckBox* checkBox : { ui->color.predictorCheckBox, ui->gray.predictorCheckBox })
        checkBox->setToolTip(tr("<b>PNG predictor</b><br/>Improves Flate compression for continuous-tone images."));
    ui->bitonal.predictorCheckBox->setToolTip(tr("<b>PNG predictor</b><br/>Improves Flate compression for 1-bit images."));
    ui->bitonalThresholdSpinBox->setToolTip(tr("<b>Threshold</b><br/>Manual threshold for bitonal conversion (0-255)."));
    ui->bitonalThresholdAutoCheckBox->setToolTip(tr("<b>Auto threshold</b><br/>Let the optimizer pick an automatic threshold."));
    ui->imageEnabledCheckBox->setToolTip(tr("<b>Enable compression</b><br/>Exclude the selected images from optimization when unchecked."));
    ui->imageOverrideCheckBox->setToolTip(tr("<b>Override settings</b><br/>Use custom settings for the selected images."));
    ui->imageListWidget->setToolTip(tr("<b>Images</b><br/>Hold Ctrl or Shift while clicking to select multiple images, or press Ctrl+A to select all "
                                       "of them. The settings editor and the check boxes below then apply to the whole selection."));
    m_optimizeButton->setToolTip(tr("<b>Optimize</b><br/>Run image optimization with the current settings."));

    // Both signals are needed: the current row can change without the selection changing, and
    // Ctrl+A changes the selection without moving the current row. onSelectionChanged() copes with
    // being called twice for one click.
    connect(ui->imageListWidget, &QListWidget::currentRowChanged, this, &PDFOptimizeImagesDialog::onSelectionChanged);
    connect(ui->imageListWidget, &QListWidget::itemSelectionChanged, this, &PDFOptimizeImagesDialog::onSelectionChanged);
    // These two use clicked and not toggled. clicked is sent only for a user's action, so the
    // states that updateSelectedImageUi() sets from code do not come back as edits of the images.
    connect(ui->imageOverrideCheckBox, &QCheckBox::clicked, this, &PDFOptimizeImagesDialog::onOverrideClicked);
    connect(ui->imageEnabledCheckBox, &QCheckBox::clicked, this, &PDFOptimizeImagesDialog::onImageEnabledClicked);
    connect(ui->bitonalThresholdAutoCheckBox, &QCheckBox::toggled, this, &PDFOptimizeImagesDialog::onBitonalThresholdAutoToggled);

    // Wires the setting widgets by type, so a new combo box, spin box or check box in the form
    // reports its changes without further code. It must come after setupUi() and after the boxes
    // are filled.
    for (QObject* object : findChildren<QObject*>())
    {
        if (QComboBox* comboBox = qobject_cast<QComboBox*>(object))
            connect(comboBox, &QComboBox::currentIndexChanged, this, &PDFOptimizeImagesDialog::onSettingsChanged);
        else if (QSpinBox* spinBox = qobject_cast<QSpinBox*>(object))
            connect(spinBox, &QSpinBox::valueChanged, this, &PDFOptimizeImagesDialog::onSettingsChanged);
        else if (QDoubleSpinBox* doubleSpinBox = qobject_cast<QDoubleSpinBox*>(object))
            connect(doubleSpinBox, &QDoubleSpinBox::valueChanged, this, &PDFOptimizeImagesDialog::onSettingsChanged);
        else if (QCheckBox* checkBox = qobject_cast<QCheckBox*>(object))
        {
            // The first two boxes act on the selected images and not on the settings, and the
            // threshold box has a handler of its own that ends in onSettingsChanged(). Connecting
            // that one here too would handle each toggle twice.
            if (checkBox != ui->imageEnabledCheckBox && checkBox != ui->imageOverrideCheckBox && checkBox != ui->bitonalThresholdAutoCheckBox)
                connect(checkBox, &QCheckBox::toggled, this, &PDFOptimizeImagesDialog::onSettingsChanged);
        }
    }

    pdf::PDFWidgetUtils::scaleWidget(this, QSize(1400, 800));
    pdf::PDFWidgetUtils::style(this);

    // With an interval of 0 the timer fires whenever the event loop has dealt with its waiting
    // events, so input and painting get their turn between two slices.
    m_listRefreshTimer.setInterval(0);
    connect(&m_listRefreshTimer, &QTimer::timeout, this, &PDFOptimizeImagesDialog::refreshListSlice);
    connect(&m_loadWatcher, &QFutureWatcher<LoadedImages>::finished, this, &PDFOptimizeImagesDialog::onImagesLoaded);
    connect(&m_estimateWatcher, &QFutureWatcher<std::vector<Estimate>>::finished, this, &PDFOptimizeImagesDialog::onEstimatesFinished);
    connect(&m_previewWatcher, &QFutureWatcher<Preview>::finished, this, &PDFOptimizeImagesDialog::onPreviewFinished);

    // The watchers are connected above, before any future is set, so no finish can be missed.
    // updateSummaryInfo() comes after loadImages(), because it shows the reading text only once
    // m_loading is set.
    loadImages();
    updateSummaryInfo();
    updateUi();
}

PDFOptimizeImagesDialog::~PDFOptimizeImagesDialog()
{
    // The reading and the run read the borrowed document; the watchers point here.
    ++*m_estimateGeneration;
    // Raising the generation first makes a batch of estimates stop at its next image, which
    // shortens the waiting. Reading, preview and run have no such check here and are waited for to
    // their end.
    m_loadWatcher.waitForFinished();
    m_estimateWatcher.waitForFinished();
    m_previewWatcher.waitForFinished();
    m_future.waitForFinished();
    m_futureWatcher.reset();
    // Frees only the struct of pointers. The widgets are children of the dialog and are destroyed
    // later by the base class.
    delete ui;
}

void PDFOptimizeImagesDialog::reject()
{
    // Cancel is disabled during a run, but the Escape key reaches reject() without the button, so
    // the state is tested here as well.
    if (m_running)
        return;
    QDialog::reject();
}

void PDFOptimizeImagesDialog::closeEvent(QCloseEvent* event)
{
    // Closing the window is the other way out of the dialog. It is refused during a run for the
    // same reason as in reject(), and the dialog can be closed again once onOptimizationFinished()
    // has cleared m_running.
    if (m_running)
    {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// --- the settings editor ------------------------------------------------------

void PDFOptimizeImagesDialog::loadSettingsToUi(const Optimizer::Settings& settings)
{
    // Setting the widgets sends their change signals, and without the flag each of them would
    // write a half-loaded editor back into the settings. The old value is restored instead of
    // false, because updateSelectedImageUi() calls this with the flag already set and still needs
    // it afterwards.
    const bool previous = m_updating;
    m_updating = true;
    ui->modeComboBox->setCurrentIndex(settings.autoMode ? 0 : 1);
    setComboValue(ui->colorModeComboBox, settings.colorMode, ColorModeFallback);
    setComboValue(ui->goalComboBox, settings.goal, GoalFallback);
    ui->keepOriginalCheckBox->setChecked(settings.keepOriginalIfLarger);
    ui->preserveAlphaCheckBox->setChecked(settings.preserveTransparency);
    auto loadProfile = [](const Ui_PDFOptimizeImagesDialog::ProfileWidgets& widgets, const Optimizer::Profile& profile) {
        setComboValue(widgets.algComboBox, profile.algorithm, AlgorithmFallback);
        widgets.dpiSpinBox->setValue(profile.targetDpi);
        setComboValue(widgets.resampleComboBox, profile.resampleFilter, ResampleFallback);
        // The bitonal tab has no JPEG quality box, so this block is skipped for it, including the
        // predictor. That is why the bitonal predictor is loaded separately at the end.
        if (widgets.jpegQualitySpinBox)
        {
            widgets.jpegQualitySpinBox->setValue(profile.jpegQuality);
            widgets.jpxRateSpinBox->setValue(profile.jpeg2000Rate);
            widgets.predictorCheckBox->setChecked(profile.pngPredictor);
        }
    };
    loadProfile(ui->color, settings.colorProfile);
    loadProfile(ui->gray, settings.grayProfile);
    loadProfile(ui->bitonal, settings.bitonalProfile);
    // A negative threshold means automatic. A stored 90 unchecks Auto and shows 90, while -1
    // checks Auto and leaves the number in the disabled box as it was. The box is enabled or
    // disabled here because onBitonalThresholdAutoToggled() returns early while m_updating is set.
    if (settings.bitonalProfile.bitonalThreshold < 0)
    {
        ui->bitonalThresholdAutoCheckBox->setChecked(true);
        ui->bitonalThresholdSpinBox->setEnabled(false);
    }
    else
    {
        ui->bitonalThresholdAutoCheckBox->setChecked(false);
        ui->bitonalThresholdSpinBox->setEnabled(true);
        ui->bitonalThresholdSpinBox->setValue(settings.bitonalProfile.bitonalThreshold);
    }
    ui->bitonal.predictorCheckBox->setChecked(settings.bitonalProfile.pngPredictor);
    m_updating = previous;
}

// The counterpart of loadSettingsToUi(): a field handled in one must be handled in the other, or
// it is lost when the user moves between images. Settings::enabled is not shown in the editor and
// is left alone.
void PDFOptimizeImagesDialog::applyUiToSettings(Optimizer::Settings& settings)
{
    settings.autoMode = ui->modeComboBox->currentIndex() == 0;
    settings.colorMode = comboValue(ui->colorModeComboBox, ColorModeFallback);
    settings.goal = comboValue(ui->goalComboBox, GoalFallback);
    settings.keepOriginalIfLarger = ui->keepOriginalCheckBox->isChecked();
    settings.preserveTransparency = ui->preserveAlphaCheckBox->isChecked();
    auto applyProfile = [](const Ui_PDFOptimizeImagesDialog::ProfileWidgets& widgets, Optimizer::Profile& profile) {
        profile.algorithm = comboValue(widgets.algComboBox, AlgorithmFallback);
        profile.targetDpi = widgets.dpiSpinBox->value();
        profile.resampleFilter = comboValue(widgets.resampleComboBox, ResampleFallback);
        if (widgets.jpegQualitySpinBox)
        {
            profile.jpegQuality = widgets.jpegQualitySpinBox->value();
            profile.jpeg2000Rate = float(widgets.jpxRateSpinBox->value());
            profile.pngPredictor = widgets.predictorCheckBox->isChecked();
        }
    };
    applyProfile(ui->color, settings.colorProfile);
    applyProfile(ui->gray, settings.grayProfile);
    applyProfile(ui->bitonal, settings.bitonalProfile);
    settings.bitonalProfile.pngPredictor = ui->bitonal.predictorCheckBox->isChecked();
    // Automatic is stored as -1, the negative value that loadSettingsToUi() recognizes. The number
    // in the box is not saved in that case.
    settings.bitonalProfile.bitonalThreshold = ui->bitonalThresholdAutoCheckBox->isChecked() ? -1 : ui->bitonalThresholdSpinBox->value();
}

// Row i of the list belongs to m_imageEntries[i], and the two must stay in step. The result is
// null when no row is current or the row has no entry yet. The pointer leads into the vector, so
// it must not be kept across a change of the vector's size.
PDFOptimizeImagesDialog::ImageEntry* PDFOptimizeImagesDialog::getCurrentEntry()
{
    const int row = ui->imageListWidget->currentRow();
    return row >= 0 && size_t(row) < m_imageEntries.size() ? &m_imageEntries[size_t(row)] : nullptr;
}

const PDFOptimizeImagesDialog::ImageEntry* PDFOptimizeImagesDialog::getCurrentEntry() const
{
    const int row = ui->imageListWidget->currentRow();
    return row >= 0 && size_t(row) < m_imageEntries.size() ? &m_imageEntries[size_t(row)] : nullptr;
}

// The current image alone decides what the editor shows: its override if it has one, the global
// settings otherwise. The result is never null.
Optimizer::Settings* PDFOptimizeImagesDialog::activeSettings()
{
    ImageEntry* entry = getCurrentEntry();
    return entry && entry->hasOverride ? &entry->overrideSettings : &m_globalSettings;
}

// Returns the selected rows in ascending order, and only those that have an entry. selectedItems()
// promises no order, so a selection of rows 5 and 2 is sorted to 2, 5. Without a selection the
// current row stands in, so the result is empty only if there is no valid current row either.
std::vector<int> PDFOptimizeImagesDialog::getSelectedRows() const
{
    std::vector<int> rows;
    for (QListWidgetItem* item : ui->imageListWidget->selectedItems())
    {
        const int row = ui->imageListWidget->row(item);
        if (row >= 0 && size_t(row) < m_imageEntries.size())
            rows.push_back(row);
    }
    if (rows.empty())
    {
        const int row = ui->imageListWidget->currentRow();
        if (row >= 0 && size_t(row) < m_imageEntries.size())
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The target follows the current image. If it has no override, the edit goes to the global
// settings, even when other selected images have overrides. If it has one, the whole editor is
// written to each selected image with an override, and selected images without one are passed
// over.
void PDFOptimizeImagesDialog::applyUiToActiveSettings()
{
    const ImageEntry* current = getCurrentEntry();
    if (!current || !current->hasOverride)
    {
        applyUiToSettings(m_globalSettings);
        return;
    }
    for (int row : getSelectedRows())
    {
        ImageEntry& entry = m_imageEntries[size_t(row)];
        if (entry.hasOverride)
            applyUiToSettings(entry.overrideSettings);
    }
}

// Uses the same rule as applyUiToActiveSettings(), so that the title names the settings an edit
// will really change. The two must be changed together.
void PDFOptimizeImagesDialog::updateSettingsEditorContextUi()
{
    const ImageEntry* current = getCurrentEntry();
    if (!current || !current->hasOverride)
    {
        ui->globalGroupBox->setTitle(tr("Settings Editor - Global Defaults"));
        ui->profilesTabWidget->setToolTip(tr("These settings currently modify the global defaults used by images without an override."));
        return;
    }
    int overrideCount = 0;
    for (int row : getSelectedRows())
        overrideCount += m_imageEntries[size_t(row)].hasOverride ? 1 : 0;
    if (overrideCount > 1)
    {
        ui->globalGroupBox->setTitle(tr("Settings Editor - Selected Image Overrides"));
        ui->profilesTabWidget->setToolTip(tr("These settings currently modify the overrides of all selected images."));
    }
    else
    {
        ui->globalGroupBox->setTitle(tr("Settings Editor - Selected Image Override"));
        ui->profilesTabWidget->setToolTip(tr("These settings currently modify only the selected image override."));
    }
}

// Shows how many of the selected images have a property: 0 of 5 is unchecked, 5 of 5 is checked
// and 2 of 5 is partial. The third state is allowed only while the selection is mixed, so in a
// uniform selection a click switches between on and off. A count of 0 of 0 is unchecked.
void PDFOptimizeImagesDialog::setCheckBoxSelectionState(QCheckBox* checkBox, int checkedCount, int totalCount)
{
    const bool mixed = checkedCount > 0 && checkedCount < totalCount;
    checkBox->setTristate(mixed);
    if (mixed)
        checkBox->setCheckState(Qt::PartiallyChecked);
    else
        checkBox->setCheckState(totalCount > 0 && checkedCount == totalCount ? Qt::Checked : Qt::Unchecked);
}

// Brings the check boxes, the texts and the settings editor in line with the selection. m_updating
// stays set throughout, so nothing written here is taken for an edit, and both exits restore its
// former value.
void PDFOptimizeImagesDialog::updateSelectedImageUi()
{
    const bool previous = m_updating;
    m_updating = true;
    const std::vector<int> rows = getSelectedRows();
    const ImageEntry* current = getCurrentEntry();
    if (rows.empty() || !current)
    {
        setCheckBoxSelectionState(ui->imageEnabledCheckBox, 0, 0);
        setCheckBoxSelectionState(ui->imageOverrideCheckBox, 0, 0);
        ui->settingsScopeLabel->clear();
        ui->imageInfoLabel->clear();
        updateSettingsEditorContextUi();
        m_updating = previous;
        return;
    }

    const int n = int(rows.size());
    int enabledCount = 0;
    int overrideCount = 0;
    qint64 bytes = 0;
    for (int row : rows)
    {
        const ImageEntry& entry = m_imageEntries[size_t(row)];
        enabledCount += entry.enabled ? 1 : 0;
        overrideCount += entry.hasOverride ? 1 : 0;
        bytes += entry.info.originalBytes;
    }
    setCheckBoxSelectionState(ui->imageEnabledCheckBox, enabledCount, n);
    setCheckBoxSelectionState(ui->imageOverrideCheckBox, overrideCount, n);

    // The count is that of selected images with an override, not of all selected images. If three
    // images are selected and only the current one has an override, the edit reaches one image and
    // the first text applies.
    if (current->hasOverride && overrideCount < 2)
        ui->settingsScopeLabel->setText(tr("Edits on the right currently apply only to this image. The override started as a copy of the global settings."));
    else if (current->hasOverride)
        ui->settingsScopeLabel->setText(tr("Edits on the right apply to the overrides of %1 selected images. Each override started as a copy of the global "
                                           "settings.")
                                            .arg(overrideCount));
    else
    {
        QString text = tr("Edits on the right currently change the global settings used by images without an override.");
        if (overrideCount > 0)
            text += QLatin1Char(' ') + tr("%1 of the selected images use an override and are not affected.").arg(overrideCount);
        ui->settingsScopeLabel->setText(text);
    }

    QStringList lines;
    // One image gets its own details. Several get counts and the sum of their stored sizes, since
    // their details would differ.
    if (n < 2)
    {
        const Optimizer::ImageInfo& info = current->info;
        lines << tr("Reference: %1 %2").arg(info.reference.objectNumber).arg(info.reference.generation);
        if (info.hasTransparency || info.hasSoftMask)
            lines << tr("Transparency: %1").arg(info.hasTransparency ? tr("Yes") : tr("No"));
        if (info.hasSoftMask)
            lines << tr("Soft mask: Yes");
        if (info.bitsPerComponent > 0)
            lines << tr("BPC: %1").arg(info.bitsPerComponent);
    }
    else
    {
        lines << tr("Selected images: %1").arg(n) << tr("Enabled for optimization: %1").arg(enabledCount)
              << tr("Original size of selection: %1").arg(optimizeimagesdialog::formatBytes(bytes));
    }
    ui->imageInfoLabel->setText(lines.join(QLatin1Char('\n')));
    updateSettingsEditorContextUi();
    // Loads the editor for the image that has become current. It relies on hasOverride being up to
    // date, so handlers change the entries first and call this method afterwards.
    loadSettingsToUi(*activeSettings());
    m_updating = previous;
}

// Derives the enabled state of the controls from m_running, m_hasResult and the presence of
// images. It has to be called after each change of one of these. OK needs a finished result, so it
// is off before the first run, during a run and after an edit that made the result outdated.
void PDFOptimizeImagesDialog::updateUi()
{
    const bool hasEntries = !m_imageEntries.empty();
    ui->imageListWidget->setEnabled(!m_running);
    ui->globalGroupBox->setEnabled(!m_running);
    ui->profilesTabWidget->setEnabled(!m_running);
    ui->selectedGroupBox->setEnabled(!m_running && hasEntries);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(m_hasResult && !m_running);
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setEnabled(!m_running);
    if (m_optimizeButton)
        m_optimizeButton->setEnabled(!m_running && hasEntries);
}

// The settings are stored first, because the list, the summary and the preview resolve their plans
// from the stored settings and not from the widgets. An existing result is dropped too, as it was
// made with the former settings.
void PDFOptimizeImagesDialog::onSettingsChanged()
{
    if (m_updating)
        return;
    applyUiToActiveSettings();
    markOptimizationDirty();
    updateImageListItems();
    updateSummaryInfo();
    updatePreview();
}

void PDFOptimizeImagesDialog::onBitonalThresholdAutoToggled(bool checked)
{
    if (m_updating)
        return;
    // The box is switched before onSettingsChanged() stores the values. This handler is the single
    // path for the Auto box, which the constructor leaves out of the generic connections.
    ui->bitonalThresholdSpinBox->setEnabled(!checked);
    onSettingsChanged();
}

void PDFOptimizeImagesDialog::onSelectionChanged()
{
    updateSelectedImageUi();
    const int row = ui->imageListWidget->currentRow();
    // The preview depends on the current row only. Extending the selection, or the second of the
    // two signals for one click, refreshes the check boxes and the editor but does not start
    // another preview.
    if (row != m_previewRow)
    {
        m_previewRow = row;
        updatePreview();
    }
}

// The common end of the two check box handlers, called after the entries have changed. The editor
// is reloaded as well, because switching an override on or off also changes which settings the
// current image uses.
void PDFOptimizeImagesDialog::refreshAfterSelectionEdit()
{
    markOptimizationDirty();
    updateSelectedImageUi();
    updateImageListItems();
    updateSummaryInfo();
    updatePreview();
}

void PDFOptimizeImagesDialog::onOverrideClicked()
{
    const Qt::CheckState state = ui->imageOverrideCheckBox->checkState();
    // A mixed box goes from partial to checked on a click, so the partial state asks for no change
    // and is ignored.
    if (state == Qt::PartiallyChecked)
        return;
    for (int row : getSelectedRows())
    {
        ImageEntry& entry = m_imageEntries[size_t(row)];
        // Switching on starts every selected image from a copy of the global settings, including
        // images that already had an override, whose own values are replaced. Switching off leaves
        // the old values in the entry, where they are not used and are overwritten at the next
        // switching on.
        entry.hasOverride = state == Qt::Checked;
        if (entry.hasOverride)
            entry.overrideSettings = m_globalSettings;
    }
    refreshAfterSelectionEdit();
}

void PDFOptimizeImagesDialog::onImageEnabledClicked()
{
    const Qt::CheckState state = ui->imageEnabledCheckBox->checkState();
    if (state == Qt::PartiallyChecked)
        return;
    // Only the flag changes. An image's override stays in place while it is disabled and applies
    // again once it is enabled.
    for (int row : getSelectedRows())
        m_imageEntries[size_t(row)].enabled = state == Qt::Checked;
    refreshAfterSelectionEdit();
}

// --- the list, the estimates and the preview ----------------------------------

const Optimizer::Settings& PDFOptimizeImagesDialog::entrySettings(const ImageEntry& entry) const
{
    // The settings that apply to one image. The list, the summary and the preview all ask here, so
    // they resolve the same plan and share one cached estimate.
    return entry.hasOverride ? entry.overrideSettings : m_globalSettings;
}

// True while reading, estimates, preview or list refresh still have work to do, including a
// preview that is wanted but not started and estimates that are asked for but not delivered. The
// optimization run is not included.
bool PDFOptimizeImagesDialog::isBusy() const
{
    if (m_loading || m_estimating || m_previewing || m_previewWanted || m_listRefreshTimer.isActive())
        return true;
    return std::any_of(m_imageEntries.begin(), m_imageEntries.end(), [](const ImageEntry& entry) { return entry.estimatePending; });
}

void PDFOptimizeImagesDialog::loadImages()
{
    ui->imageListWidget->clear();
    m_imageEntries.clear();
    ui->imageListWidget->setIconSize(QSize(128, 128));
    if (!m_document)
        return;

    // Decoding every picture takes seconds on picture-heavy files: the dialog shows at once and fills in.
    m_loading = true;
    // Thumbnails are made in device pixels so that they stay sharp on scaled screens: a ratio of
    // 1.5 gives 192 pixels for the 128 pixel icon. The ratio is read here, since widgets may only
    // be used on the window's thread.
    const qreal ratio = ui->imageListWidget->devicePixelRatioF();
    const QSize thumbnailSize(int(std::lround(128 * ratio)), int(std::lround(128 * ratio)));
    const auto collect = engine().collectImageInfos;
    const pdf::PDFDocument* document = m_document;
    // The worker gets copies and the borrowed document pointer but not the dialog. It reports an
    // error as text in the result, so that onImagesLoaded() can show it in the summary.
    m_loadWatcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [collect, document, thumbnailSize]() {
        LoadedImages loaded;
        try
        {
            loaded.infos = collect ? collect(document) : Optimizer::collectImageInfos(document);
        }
        catch (const pdf::PDFException& exception)
        {
            loaded.error = exception.getMessage();
        }
        catch (const std::exception& exception)
        {
            loaded.error = QString::fromUtf8(exception.what());
        }
        loaded.thumbnails.reserve(loaded.infos.size());
        // One thumbnail is added per image, a null one if the image has no decoded picture, so
        // both lists keep the same indexes. They are QImage because QPixmap belongs to the
        // window's thread, and onImagesLoaded() converts them there.
        for (const Optimizer::ImageInfo& info : loaded.infos)
            loaded.thumbnails.push_back(info.image.isNull() ? QImage() : info.image.scaled(thumbnailSize, Qt::KeepAspectRatio, Qt::FastTransformation));
        return loaded;
    }));
}

void PDFOptimizeImagesDialog::onImagesLoaded()
{
    LoadedImages loaded = m_loadWatcher.result();
    // Must be cleared before updateSummaryInfo() is called below, which otherwise shows only the
    // reading text and starts no estimates.
    m_loading = false;
    m_loadError = loaded.error;
    m_imageEntries.reserve(loaded.infos.size());
    for (size_t i = 0; i < loaded.infos.size(); ++i)
    {
        // Giving the list as parent appends the item at once. One item and one entry are added per
        // round, which establishes the match between row and index that the rest of the dialog
        // relies on.
        QListWidgetItem* item = new QListWidgetItem(ui->imageListWidget);
        if (!loaded.thumbnails[i].isNull())
            item->setIcon(QIcon(QPixmap::fromImage(loaded.thumbnails[i])));
        ImageEntry entry;
        entry.info = std::move(loaded.infos[i]);
        entry.overrideSettings = m_globalSettings;
        m_imageEntries.push_back(std::move(entry));
    }
    updateImageListItems();
    updateSummaryInfo();
    updateUi();
    // Making the first row current triggers onSelectionChanged(), which fills the editor. The
    // entries have to be complete by then, because getCurrentEntry() looks the row up in them.
    if (ui->imageListWidget->count() > 0)
        ui->imageListWidget->setCurrentRow(0);
    updatePreview();
}

// Returns the cached size if it was made for the same settings and plan. Otherwise it notes the
// request in the entry and returns -1, which callers must read as not known yet and not as a size.
// A hit also clears the request, for example when the user sets a value back before the new
// estimate was made.
int PDFOptimizeImagesDialog::getEstimatedBytes(ImageEntry& entry, const Optimizer::Settings& settings, const Optimizer::ResolvedPlan& plan)
{
    const QByteArray key = optimizeimagesdialog::createEstimateCacheKey(settings, plan);
    if (entry.estimateValid && entry.estimateKey == key)
    {
        entry.estimatePending = false;
        return entry.estimatedBytes;
    }
    // Asked of the workers by startEstimates; until the answer comes there is none.
    entry.estimatePending = true;
    entry.pendingKey = key;
    entry.pendingPlan = plan;
    return -1;
}

// Collects the noted requests into one batch for a worker. One batch runs at a time. The requests
// stay noted in the entries, so a batch cut short loses nothing: onEstimatesFinished() leads back
// here through updateSummaryInfo().
void PDFOptimizeImagesDialog::startEstimates()
{
    if (m_estimating)
    {
        // The batch stops at its next image; what it has is kept and the rest asked again.
        ++*m_estimateGeneration;
        return;
    }
    std::vector<EstimateJob> jobs;
    for (size_t row = 0; row < m_imageEntries.size(); ++row)
    {
        const ImageEntry& entry = m_imageEntries[row];
        // Each job carries its own copy of the key, the image info and the plan. The entries can
        // therefore change on the window's thread while the worker is busy.
        if (entry.estimatePending)
            jobs.push_back(EstimateJob{ int(row), entry.pendingKey, entry.info, entry.pendingPlan });
    }
    if (jobs.empty())
        return;
    const auto estimate = engine().estimateEncodedBytes;
    const std::shared_ptr<std::atomic<int>> generation = m_estimateGeneration;
    // The batch remembers the number it started with and ends as soon as the shared counter
    // differs. The counter is held by a shared pointer, so the worker does not need the dialog to
    // read it.
    const int started = generation->load();
    m_estimating = true;
    m_estimateWatcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [jobs = std::move(jobs), estimate, generation, started]() {
        std::vector<Estimate> estimates;
        for (const EstimateJob& job : jobs)
        {
            // The check sits between images, so an estimate already begun is completed and kept.
            if (generation->load() != started)
                break;
            // Stays 0 if the estimate throws. updateSummaryInfo() counts the stored size for a
            // value of 0 or less, and unlike -1 the 0 is a finished answer and is not asked for
            // again.
            qint64 bytes = 0;
            try
            {
                bytes = estimate ? estimate(job.info, job.plan) : Optimizer::estimateEncodedBytes(job.info, job.plan, nullptr);
            }
            catch (const std::exception&)
            {
                // An image that cannot be estimated counts as kept.
            }
            estimates.push_back(Estimate{ job.row, job.key, bytes });
        }
        return estimates;
    }));
}

void PDFOptimizeImagesDialog::onEstimatesFinished()
{
    m_estimating = false;
    for (const Estimate& estimate : m_estimateWatcher.result())
    {
        if (size_t(estimate.row) >= m_imageEntries.size())
            continue;
        ImageEntry& entry = m_imageEntries[size_t(estimate.row)];
        // The worker counts in 64 bits and the entry in int, so larger sizes are held at the int
        // maximum of 2147483647 instead of wrapping to a negative number, which would read as
        // unknown.
        entry.estimatedBytes = int(std::min<qint64>(estimate.bytes, std::numeric_limits<int>::max()));
        entry.estimateKey = estimate.key;
        entry.estimateValid = true;
        // The settings may have changed while the batch was running. In that case pendingKey no
        // longer matches the delivered key, the entry stays pending, and the next batch asks for
        // the newer plan.
        if (entry.pendingKey == estimate.key)
            entry.estimatePending = false;
    }
    updateImageListItems();
    // Besides renewing the text, this starts the next batch for the entries that are still
    // pending.
    updateSummaryInfo();
    updatePreviewText();
}

// Builds the text of one row from the entry, its settings and its estimate. Calling it can note a
// new estimate request through getEstimatedBytes(), but it does not start a batch.
void PDFOptimizeImagesDialog::updateImageListItem(int row)
{
    if (row < 0 || size_t(row) >= m_imageEntries.size())
        return;
    QListWidgetItem* item = ui->imageListWidget->item(row);
    if (!item)
        return;
    ImageEntry& entry = m_imageEntries[size_t(row)];
    const Optimizer::ImageInfo& info = entry.info;

    // For a disabled image these starting values remain: no estimate, no keep mark and the DPI of
    // the stored image, since no plan is resolved.
    int estimate = 0;
    bool keep = false;
    std::pair<double, double> dpi(info.minimalDpiX, info.minimalDpiY);
    if (entry.enabled)
    {
        const Optimizer::Settings& settings = entrySettings(entry);
        const Optimizer::ResolvedPlan plan = Optimizer::resolvePlan(info, settings);
        estimate = getEstimatedBytes(entry, settings, plan);
        // An image is kept if its info demands it, or if the option is on and the new version
        // would not be smaller. With 50000 bytes stored, an estimate of 50000 or 61000 keeps the
        // original and 49999 does not. An unknown estimate of -1 does not decide anything.
        keep = info.keepOriginal || (settings.keepOriginalIfLarger && info.originalBytes > 0 && estimate >= 0 && estimate >= info.originalBytes);
        dpi = optimizeimagesdialog::getEffectiveMinimalDpi(info, plan);
    }

    QStringList lines;
    lines << tr("Image %1").arg(row + 1) << tr("%1 x %2 px").arg(info.width).arg(info.height);
    QStringList status;
    if (!entry.enabled)
        status << tr("disabled");
    if (entry.hasOverride)
        status << tr("override");
    if (entry.enabled && keep)
        status << tr("will keep original");
    if (!status.isEmpty())
        lines << tr("Status: %1").arg(status.join(QLatin1String(", ")));
    if (dpi.first > 0.0 || dpi.second > 0.0)
        lines << tr("Min DPI: %1 x %2").arg(QString::number(dpi.first, 'f', 1), QString::number(dpi.second, 'f', 1));
    if (!info.colorSpaceName.isEmpty())
        lines << tr("ColorSpace: %1").arg(info.colorSpaceName);
    if (!info.filterName.isEmpty())
        lines << tr("Filter: %1").arg(info.filterName);
    if (info.originalBytes > 0)
    {
        // An arrow appears only if the image is to be re-encoded: with the waiting text while the
        // estimate is unknown, with the new size once it is known. Disabled and kept images show
        // just their stored size.
        if (entry.enabled && estimate < 0 && !info.keepOriginal)
            lines << tr("Size: %1 -> estimating…").arg(optimizeimagesdialog::formatBytes(info.originalBytes));
        else if (entry.enabled && estimate > 0 && !keep)
            lines << tr("Size: %1 -> %2").arg(optimizeimagesdialog::formatBytes(info.originalBytes), optimizeimagesdialog::formatBytes(estimate));
        else
            lines << tr("Size: %1").arg(optimizeimagesdialog::formatBytes(info.originalBytes));
    }
    item->setText(lines.join(QLatin1Char('\n')));
    item->setForeground(entry.enabled ? QBrush() : QBrush(Qt::gray));
    fitImageListToText(ui->imageListWidget, lines);
}

void PDFOptimizeImagesDialog::updateImageListItems()
{
    // Every changed text makes the list lay out again: a thousand of them take longer than
    // the window may stand still, so the texts are renewed a slice at a time.
    m_listRefreshRow = 0;
    if (!m_listRefreshTimer.isActive())
        m_listRefreshTimer.start();
}

void PDFOptimizeImagesDialog::refreshListSlice()
{
    QElapsedTimer clock;
    clock.start();
    const int count = int(m_imageEntries.size());
    // The time is checked before each row, so a slice may overrun the limit by the length of one
    // row. The row counter is a member, which lets the next timer event continue where this slice
    // ended.
    while (m_listRefreshRow < count && clock.elapsed() < ListSliceMs)
        updateImageListItem(m_listRefreshRow++);
    if (m_listRefreshRow >= count)
        m_listRefreshTimer.stop();
}

// Adds up the stored and the expected sizes and starts the estimates that are missing. It goes
// over all entries at once, unlike the sliced list refresh, so every missing estimate is noted
// before startEstimates() collects the batch.
void PDFOptimizeImagesDialog::updateSummaryInfo()
{
    if (m_loading)
    {
        ui->optimizationSummaryLabel->setText(tr("Reading the images of the document…"));
        return;
    }
    qint64 total = 0;
    qint64 estimated = 0;
    bool pending = false;
    for (ImageEntry& entry : m_imageEntries)
    {
        const qint64 stored = entry.info.originalBytes;
        if (!entry.enabled)
            estimated += stored;
        else
        {
            const Optimizer::Settings& settings = entrySettings(entry);
            const Optimizer::ResolvedPlan plan = Optimizer::resolvePlan(entry.info, settings);
            const qint64 e = getEstimatedBytes(entry, settings, plan);
            pending = pending || e < 0;
            // With 100000 bytes stored and the keep option on, an estimate of 40000 counts as
            // 40000 and one of 120000 as 100000; with the option off, 120000 counts in full.
            // Unknown and failed estimates count as the stored size. If the stored size itself is
            // unknown, the estimate is used.
            if (entry.info.keepOriginal || e <= 0)
                estimated += stored;
            else if (settings.keepOriginalIfLarger)
                estimated += (stored <= 0 || e < stored) ? e : stored;
            else
                estimated += e;
        }
        total += stored;
    }
    QStringList lines;
    if (!m_loadError.isEmpty())
        lines << tr("The images could not all be read: %1").arg(m_loadError);
    lines << tr("Original images size: %1").arg(optimizeimagesdialog::formatBytes(total));
    // While a single estimate is missing, the sum still contains stored sizes in its place, so no
    // total or ratio is shown.
    if (pending)
        lines << tr("Estimated optimized size: estimating…");
    else
        lines << tr("Estimated optimized size: %1").arg(optimizeimagesdialog::formatBytes(estimated));
    if (pending)
        lines << tr("Compression ratio: estimating…");
    else if (total > 0)
        lines << tr("Compression ratio: %1%").arg(QString::number(double(estimated) * 100.0 / double(total), 'f', 1));
    else
        lines << tr("Compression ratio: n/a");
    ui->optimizationSummaryLabel->setText(lines.join(QLatin1Char('\n')));
    startEstimates();
}

// Gives the label's inner size in device pixels: 300 x 200 at a ratio of 1.5 becomes 450 x 300. A
// label without any area yet, such as before the first layout, counts as 320 x 320.
QSize PDFOptimizeImagesDialog::previewTargetSize(QLabel* label) const
{
    QSize target = label->contentsRect().size();
    if (target.width() <= 0 || target.height() <= 0)
        target = QSize(320, 320);
    const qreal ratio = label->devicePixelRatioF();
    return QSize(int(std::lround(target.width() * ratio)), int(std::lround(target.height() * ratio)));
}

void PDFOptimizeImagesDialog::showPreviewImage(const QImage& image, QLabel* label)
{
    if (image.isNull())
    {
        label->clear();
        return;
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // The image was scaled to device pixels by previewTargetSize(). Setting the ratio makes 450 x
    // 300 pixels appear as 300 x 200 on a screen with a ratio of 1.5, where they would otherwise
    // overflow the label.
    pixmap.setDevicePixelRatio(label->devicePixelRatioF());
    label->setPixmap(pixmap);
}

// Renews the text at once and the two pictures through a worker. At most one preview is made at a
// time. Requests that arrive meanwhile only set a flag, so a quick series of edits or resizes
// leads to one further preview and not to a queue of them.
void PDFOptimizeImagesDialog::updatePreview()
{
    updatePreviewText();
    ImageEntry* current = getCurrentEntry();
    if (!current)
    {
        ui->previewBeforeImageLabel->clear();
        ui->previewAfterImageLabel->clear();
        return;
    }
    if (m_previewing)
    {
        // Made again with what is current once the one being made is done.
        m_previewWanted = true;
        return;
    }
    m_previewWanted = false;

    // Scaling and the encoding round trip of a large picture take long: both are done on a worker.
    Preview request;
    // The row travels with the request, so that onPreviewFinished() can tell whether the result
    // still belongs to the current image.
    request.row = ui->imageListWidget->currentRow();
    const Optimizer::ImageInfo info = current->info;
    const bool enabled = current->enabled;
    const Optimizer::ResolvedPlan plan = enabled ? Optimizer::resolvePlan(info, entrySettings(*current)) : Optimizer::ResolvedPlan();
    // The label sizes are read here, on the window's thread, and passed to the worker as plain
    // values along with copies of the info and the plan.
    const QSize beforeSize = previewTargetSize(ui->previewBeforeImageLabel);
    const QSize afterSize = previewTargetSize(ui->previewAfterImageLabel);
    m_previewing = true;
    m_previewWatcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [request, info, enabled, plan, beforeSize, afterSize]() {
        Preview preview = request;
        if (info.image.isNull())
            return preview;
        preview.before = info.image.scaled(beforeSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // A disabled image shows its original on both sides. For an enabled one the picture is
        // replaced by the one made from the plan, and if that throws, the null image leaves the
        // second label empty.
        QImage after = info.image;
        if (enabled)
        {
            try
            {
                after = Optimizer::createPreviewImage(info, plan, true);
            }
            catch (const std::exception&)
            {
                after = QImage();
            }
        }
        if (!after.isNull())
            preview.after = after.scaled(afterSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return preview;
    }));
}

void PDFOptimizeImagesDialog::onPreviewFinished()
{
    m_previewing = false;
    // Something changed while this preview was being made, so its result is dropped unseen and a
    // new one is started. m_previewing has to be cleared before that, or updatePreview() would
    // only set the flag again.
    if (m_previewWanted)
    {
        updatePreview();
        return;
    }
    const Preview preview = m_previewWatcher.result();
    // The current row may have moved on, and pictures of another image must not appear under its
    // text.
    if (preview.row != ui->imageListWidget->currentRow())
        return;
    showPreviewImage(preview.before, ui->previewBeforeImageLabel);
    showPreviewImage(preview.after, ui->previewAfterImageLabel);
}

// Shows the expected size of the current image without touching the pictures, so
// onEstimatesFinished() can call it without making the preview again.
void PDFOptimizeImagesDialog::updatePreviewText()
{
    ui->previewInfoLabel->clear();
    ImageEntry* current = getCurrentEntry();
    if (!current)
        return;
    if (current->enabled)
    {
        const Optimizer::Settings& settings = entrySettings(*current);
        const Optimizer::ResolvedPlan plan = Optimizer::resolvePlan(current->info, settings);
        const int e = getEstimatedBytes(*current, settings, plan);
        if (e < 0)
        {
            ui->previewInfoLabel->setText(tr("Estimated size: %1 -> estimating…").arg(optimizeimagesdialog::formatBytes(current->info.originalBytes)));
            startEstimates();
            return;
        }
        QString text = tr("Estimated size: %1 -> %2")
                           .arg(optimizeimagesdialog::formatBytes(current->info.originalBytes), optimizeimagesdialog::formatBytes(e));
        // The same comparison as in updateImageListItem(), so the note here and the status in the
        // list agree on when an image is kept for its size.
        if (settings.keepOriginalIfLarger && current->info.originalBytes > 0 && e >= current->info.originalBytes)
            text += tr(" (will keep original)");
        ui->previewInfoLabel->setText(text);
    }
    else
    {
        ui->previewInfoLabel->setText(tr("Optimization is disabled for the selected image. The original image will be kept."));
    }
}

void PDFOptimizeImagesDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The pictures are scaled to their labels, so a new window size needs new pictures. The test
    // covers resize events that arrive while the form is still being built.
    if (m_formReady)
        updatePreview();
}

// --- the run ----------------------------------------------------------------

Optimizer::ImageOverrides PDFOptimizeImagesDialog::createOverrideMap() const
{
    // Lists only the images that differ from the global settings, keyed by their object reference.
    // Images without an entry in the map are left to the settings passed to the run. Being
    // disabled comes before an override, so a disabled image is excluded whatever its override
    // says.
    Optimizer::ImageOverrides overrides;
    for (const ImageEntry& entry : m_imageEntries)
    {
        if (!entry.enabled)
        {
            Optimizer::ImageOverride excluded;
            excluded.enabled = false;
            excluded.useSettings = false;
            overrides[entry.info.reference] = excluded;
        }
        else if (entry.hasOverride)
        {
            Optimizer::ImageOverride own;
            own.enabled = true;
            own.useSettings = true;
            own.settings = entry.overrideSettings;
            overrides[entry.info.reference] = own;
        }
    }
    return overrides;
}

void PDFOptimizeImagesDialog::onOptimizeButtonClicked()
{
    // Takes over the editor's values once more before the settings are copied, so the run uses
    // what the form shows.
    applyUiToActiveSettings();
    m_running = true;
    // The old result is given up before the new run starts, so a failed run cannot leave an
    // earlier document behind for OK. The error text is cleared too, because
    // onOptimizationFinished() judges success by its being empty.
    m_hasResult = false;
    m_optimizedDocument = pdf::PDFDocument();
    *m_runError = QString();

    const pdf::PDFDocument* document = m_document;
    const Optimizer::Settings settings = m_globalSettings;
    const Optimizer::ImageOverrides overrides = createOverrideMap();
    pdf::PDFProgress* progress = m_progress;
    const std::shared_ptr<QString> error = m_runError;
    const auto optimize = engine().optimize;
    const QString failedText = tr("The images could not be optimized.");
    // The lambda works on copies of the settings and overrides, and on the borrowed document,
    // which the destructor protects by waiting for m_future. Errors leave through the shared
    // string and not as exceptions.
    m_future = QtConcurrent::run(QThreadPool::globalInstance(), [=]() -> pdf::PDFDocument {
        try
        {
            if (optimize)
                return optimize(document, settings, overrides, progress);
            return Optimizer().optimize(document, settings, overrides, progress, nullptr, nullptr);
        }
        catch (const pdf::PDFException& exception)
        {
            *error = exception.getMessage();
        }
        catch (const std::exception& exception)
        {
            *error = QString::fromUtf8(exception.what());
        }
        // An exception may carry no message. The general text is then put in, since an empty
        // string would be taken as success.
        if (error->isEmpty())
            *error = failedText;
        return pdf::PDFDocument();
    });
    // Each run gets a new watcher, which also drops the connection to the former future. The
    // signal is connected before setFuture(), so even a run that ends at once is reported.
    m_futureWatcher.reset();
    m_futureWatcher.emplace();
    connect(&*m_futureWatcher, &QFutureWatcher<pdf::PDFDocument>::finished, this, &PDFOptimizeImagesDialog::onOptimizationFinished);
    m_futureWatcher->setFuture(m_future);
    updateUi();
}

void PDFOptimizeImagesDialog::onOptimizationFinished()
{
    // Cleared first on both paths, since updateUi() unlocks the form by this flag. On failure that
    // also happens before the message box, which blocks here until it is closed.
    m_running = false;
    if (!m_runError->isEmpty())
    {
        // A failed run leaves no result: OK would install an empty document.
        m_optimizedDocument = pdf::PDFDocument();
        m_hasResult = false;
        updateUi();
        QMessageBox::critical(this, tr("Error"), *m_runError);
        return;
    }
    // The result is stored before m_hasResult is set and OK becomes available through updateUi().
    m_optimizedDocument = m_future.result();
    m_hasResult = true;
    updateUi();
}

// Drops a result that no longer matches the settings, which also disables OK until the next run.
// Without a result there is nothing to do, so frequent edits cost nothing here.
void PDFOptimizeImagesDialog::markOptimizationDirty()
{
    if (!m_hasResult)
        return;
    m_hasResult = false;
    m_optimizedDocument = pdf::PDFDocument();
    updateUi();
}

}   // namespace pdfviewer
