// SPDX-License-Identifier: AGPL-3.0-or-later
// The Options dialog: every page edits the dialog's copies through one load/save cycle.
#include "pdfviewersettingsdialog.h"

#include "ui_pdfviewersettingsdialog.h"

#include "pdfwidgetannotation.h"
#include "pdfwidgetutils.h"
#include "speech/pdftarnnaturalspeech.h"
#include "windows/pdfactioncombobox.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtGui/QScreen>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSpinBox>

#include <set>
#include <tuple>

namespace pdfviewer
{

namespace
{

// Edits copies of the viewer's settings in a dialog of several pages. A changed widget calls
// saveData(), which recognises it as the sender, writes its value into the copies and, except for
// spin boxes, runs loadData() to show the copies again. While loading, isLoadingData makes
// saveData() ignore the signals that loading causes. The shortcut and plugin tables stay outside
// this cycle: they are filled once and read back in accept(), where an invalid shortcut keeps the
// dialog open. Widgets must exist and be filled before they are connected, and the first load
// comes after that.
constexpr const char* ActionCategoryProperty = "vantorActionCategory";

// Shown in the custom name field while the chosen mode gives no name.
QString anonymousAuthorName()
{
    return PDFViewerSettingsDialog::tr("Anonymous");
}

// Data that is not in the list gives index -1, which leaves the box blank rather than on a wrong
// entry. Callers that want a fallback look up the index themselves.
void selectData(QComboBox* comboBox, const QVariant& data)
{
    comboBox->setCurrentIndex(comboBox->findData(data));
}

}   // namespace

// Gives each row at least 48 scaled pixels of height. The delegate's parent is the page list,
// whose screen density decides the scaling.
QSize SettingsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    QWidget* widget = qobject_cast<QWidget*>(parent());
    size.setHeight(qMax(size.height(), pdf::PDFWidgetUtils::scaleDPI_y(widget, 48)));
    return size;
}

// Relative to the executable, not to the working directory, so the result does not depend on where
// the program was started from.
QString PDFViewerSettingsDialog::getTranslationsFolder()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/pdf-tarn/translations"));
}

// Returns each language's text with the number kept in settings.language. The folder is a
// parameter, so the result depends only on which translation files lie in it; with none there,
// just the first two entries remain.
QList<std::pair<QString, int>> PDFViewerSettingsDialog::getOfferedLanguages(const QString& translationsFolder)
{
    // English is the texts' own language; another is offered only when its
    // translation is installed, or choosing it would change nothing.
    const std::tuple<const char*, int, const char*> languages[] = {
        { QT_TR_NOOP("German"), 3, "de" },  { QT_TR_NOOP("Korean"), 4, "ko" },
        { QT_TR_NOOP("Spanish"), 5, "es" }, { QT_TR_NOOP("Czech"), 2, "cs" },
        { QT_TR_NOOP("Chinese (Simplified)"), 6, "zh_CN" }, { QT_TR_NOOP("Chinese (Traditional)"), 7, "zh_TW" },
        { QT_TR_NOOP("French"), 8, "fr" }, { QT_TR_NOOP("Turkish"), 9, "tr" }, { QT_TR_NOOP("Russian"), 10, "ru" },
    };

    // The numbers are stored values, not positions: German is 3 even when it stands third, at
    // index 2. Renumbering an entry would change the language of settings that are already stored.
    QList<std::pair<QString, int>> offered = { { tr("Automatic detection"), 0 }, { tr("English"), 1 } };
    const QDir folder(translationsFolder);
    for (const auto& [text, value, code] : languages)
    {
        // The code "de" looks for "pdftarn_de.qm". isFile() also turns down a directory of that
        // name.
        if (QFileInfo(folder.filePath(QStringLiteral("pdftarn_%1.qm").arg(QLatin1String(code)))).isFile())
        {
            // QT_TR_NOOP only marked the text in the table; it is translated here, when the list
            // is built.
            offered.append({ tr(text), value });
        }
    }
    return offered;
}

// Copies the settings, the certificate store and the plugin lists, so edits to them stay in this
// dialog. The actions are different: their pointers are kept, and accepting the dialog changes the
// shortcuts of the real actions. They must outlive the dialog.
PDFViewerSettingsDialog::PDFViewerSettingsDialog(const PDFViewerSettings::Settings& settings, const pdf::PDFCMSSettings& cmsSettings,
                                                 const OtherSettings& otherSettings, const pdf::PDFCertificateStore& certificateStore,
                                                 const std::vector<QAction*>& actions, pdf::PDFCMSManager* cmsManager,
                                                 const QList<QString>& enabledPlugins, const std::vector<pdf::PDFPluginInfo>& plugins,
                                                 QWidget* parent) :
    QDialog(parent),
    ui(new Ui_PDFViewerSettingsDialog),
    settings(settings),
    cmsSettings(cmsSettings),
    otherSettings(otherSettings),
    certificateStore(certificateStore),
    enabledPlugins(enabledPlugins),
    plugins(plugins)
{
    for (QAction* action : actions)
    {
        // Null actions and those without an object name get no row in the shortcut table.
        if (action && !action->objectName().isEmpty())
        {
            // The parameter hides the member of the same name, so "this" is needed to reach the
            // dialog's own list.
            this->actions.append(action);
        }
    }

    ui->setupUi(this);
    // Needs the layout that setupUi() creates, and must run before connectSettingsWidgets(), which
    // connects only the widgets it finds at that time.
    addDocumentMemoryRows();
    textToSpeechEngines = QStringList{ QStringLiteral("pdftarn") };

    struct PageItem
    {
        QString text;
        const char* icon;
    };
    // An entry's position becomes its item type, and on_optionsPagesWidget_currentItemChanged()
    // uses that as an index into its own page array. A new page has to be inserted at the same
    // position in both.
    const PageItem pageItems[] = {
        { tr("Engine"), ":/resources/engine.svg" },
        { tr("Rendering"), ":/resources/rendering.svg" },
        { tr("Shading"), ":/resources/shading.svg" },
        { tr("Cache"), ":/resources/cache.svg" },
        { tr("Shortcuts"), ":/resources/shortcuts.svg" },
        { tr("Colors | CMS"), ":/resources/cms.svg" },
        { tr("Colors | Postprocessing"), ":/resources/cms.svg" },
        { tr("Security"), ":/resources/security.svg" },
        { tr("UI"), ":/resources/ui.svg" },
        { tr("Speech"), ":/resources/speech.svg" },
        { tr("Forms"), ":/resources/form-settings.svg" },
        { tr("Signature"), ":/resources/signature.svg" },
        { tr("Plugins"), ":/resources/plugins.svg" },
    };
    int type = 0;
    for (const PageItem& item : pageItems)
    {
        // Constructed with the list as parent, the item adds itself and belongs to the list, so
        // the pointer need not be kept.
        new QListWidgetItem(QIcon(item.icon), item.text, ui->optionsPagesWidget, type++);
    }
    ui->optionsPagesWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->optionsPagesWidget->setItemDelegate(new SettingsDelegate(ui->optionsPagesWidget));
    ui->optionsPagesWidget->setIconSize(pdf::PDFWidgetUtils::scaleDPI(this, QSize(32, 32)));
    QFont font = ui->optionsPagesWidget->font();
    // The cast drops the fraction: 9 points become 13, not 13.5.
    font.setPointSize(int(font.pointSize() * 1.5));
    ui->optionsPagesWidget->setFont(font);

    // Filling comes before connecting. The first item added to an empty box becomes current and
    // sends a change signal, which would overwrite the copied settings with the first entry of
    // each list.
    fillItemLists(cmsManager);
    connectSettingsWidgets();

    // The stored pitch stays as it is, but offering it would promise what the voices do not do.
    for (QWidget* pitch : { static_cast<QWidget*>(ui->speechPitchLabel), static_cast<QWidget*>(ui->speechPitchEdit) })
    {
        pitch->setEnabled(false);
        pitch->setToolTip(tr("The natural voices have their own pitch."));
    }

    // After the connections: the first engine becomes the copy's engine at once.
    for (const QString& engine : textToSpeechEngines)
    {
        // The first item turns the index from -1 to 0, so saveData() stores its engine id and runs
        // a first load. The id is the item data; the text is for display only.
        ui->speechEnginesComboBox->addItem(tr("PDF Tarn natural voices"), engine);
    }

    connect(ui->trustedCertificateStoreTableWidget, &QTableWidget::itemSelectionChanged, this,
            &PDFViewerSettingsDialog::updateTrustedCertificatesTableActions);
    connect(ui->pluginsTableWidget, &QTableWidget::itemSelectionChanged, this, &PDFViewerSettingsDialog::updatePluginInformation);

    setMinimumSize(pdf::PDFWidgetUtils::scaleDPI(this, QSize(640, 480)));
    pdf::PDFWidgetUtils::style(this);
    // Selecting the row runs on_optionsPagesWidget_currentItemChanged(), which setupUi() connected
    // by its name, and so brings up the matching page.
    ui->optionsPagesWidget->setCurrentRow(0);
    loadData();
    // Filled once here and not by loadData(). Otherwise each reload after a changed setting would
    // discard shortcuts and plugin marks that were edited but not yet accepted.
    loadActionShortcutsTable();
    loadPluginsTable();
    updateTrustedCertificatesTable();
    updateTrustedCertificatesTableActions();

    // The page list shows its longest name whole, beside the scroll bar its
    // rows need at the default size.
    QListWidget* pageList = ui->optionsPagesWidget;
    pageList->setMinimumWidth(pageList->sizeHintForColumn(0) + 2 * pageList->frameWidth() + pageList->verticalScrollBar()->sizeHint().width());
    // What polishing and loading change in the hidden pages does not reach
    // the sizes their layouts keep (a hidden widget's layout is not
    // activated): without this the default size cuts their labels.
    ensurePolished();
    for (QWidget* widget : findChildren<QWidget*>())
    {
        widget->updateGeometry();
    }
    QSize size = sizeHint();
    if (const QScreen* screen = this->screen())
    {
        // Takes at most nine tenths of the free screen: 1920 x 1040 allows 1728 x 936.
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    }
    // The minimum is applied last and so wins over the screen limit: on a small screen the dialog
    // may be larger than nine tenths, but its contents are not squeezed.
    resize(size.expandedTo(minimumSizeHint()));
}

PDFViewerSettingsDialog::~PDFViewerSettingsDialog()
{
    // The form object is not a QObject and has no parent to delete it. The widgets it points to
    // belong to the dialog.
    delete ui;
}

// Adds the zoom and document memory rows below those of the form. The two check boxes keep their
// state through their own handlers here; saveData() has no branch for them and only reloads when
// they are clicked.
void PDFViewerSettingsDialog::addDocumentMemoryRows()
{
    QGridLayout* grid = ui->uiGroupBoxLayout;

    openZoomComboBox = new QComboBox(ui->uiGroupBox);
    openZoomComboBox->setObjectName("openZoomComboBox");
    // The item data is what settings.openZoom holds: a word for the fitting modes and a bare
    // number for the rest, so the entry "125 %" stores "125".
    openZoomComboBox->addItem(tr("Fit width"), QStringLiteral("fitWidth"));
    openZoomComboBox->addItem(tr("Fit page"), QStringLiteral("fitPage"));
    openZoomComboBox->addItem(tr("Fit height"), QStringLiteral("fitHeight"));
    for (int percent : { 50, 75, 100, 125, 150, 200 })
    {
        openZoomComboBox->addItem(tr("%1 %").arg(percent), QString::number(percent));
    }
    // Kept in a variable because adding the label already raises rowCount(), which would put the
    // box one row lower than its label.
    const int zoomRow = grid->rowCount();
    grid->addWidget(new QLabel(tr("Zoom when a document is opened"), ui->uiGroupBox), zoomRow, 0);
    grid->addWidget(openZoomComboBox, zoomRow, 1);

    rememberDocumentsCheckBox = new QCheckBox(tr("Remember documents I open"), ui->uiGroupBox);
    rememberDocumentsCheckBox->setObjectName("rememberDocumentsCheckBox");
    rememberDocumentsCheckBox->setToolTip(tr("Keeps the recent documents list, the page where each document was left and its page layout. "
                                             "When this is off, PDF Tarn keeps no record of the documents you open, and what it remembered "
                                             "so far is erased."));
    reopenAtLastPageCheckBox = new QCheckBox(tr("Reopen at the page where I left off"), ui->uiGroupBox);
    reopenAtLastPageCheckBox->setObjectName("reopenAtLastPageCheckBox");
    reopenAtLastPageCheckBox->setToolTip(tr("When this is off, a document always opens at its first page."));
    // Read after the zoom row was added, so it is the next free row. The second check box goes one
    // row further down, under the first.
    const int memoryRow = grid->rowCount();
    grid->addWidget(new QLabel(tr("Opened documents"), ui->uiGroupBox), memoryRow, 0);
    grid->addWidget(rememberDocumentsCheckBox, memoryRow, 1);
    grid->addWidget(reopenAtLastPageCheckBox, memoryRow + 1, 1);

    // The starting states are set before the handlers are connected, so they are not taken for
    // choices of the user.
    rememberDocumentsCheckBox->setChecked(otherSettings.rememberDocuments);
    reopenAtLastPageCheckBox->setChecked(otherSettings.rememberDocuments && otherSettings.reopenAtLastPage);
    reopenAtLastPageCheckBox->setEnabled(otherSettings.rememberDocuments);

    // Clearing "remember" greys the reopen box but keeps its stored choice for when it is set again.
    connect(rememberDocumentsCheckBox, &QCheckBox::toggled, this, [this](bool checked) {
        // Must come first. Unchecking the reopen box below sends its own toggled signal, and that
        // handler stores nothing once rememberDocuments is false. In another order, switching
        // "remember" off would also erase the stored reopen choice.
        otherSettings.rememberDocuments = checked;
        reopenAtLastPageCheckBox->setEnabled(checked);
        reopenAtLastPageCheckBox->setChecked(checked && otherSettings.reopenAtLastPage);
    });
    connect(reopenAtLastPageCheckBox, &QCheckBox::toggled, this, [this](bool checked) {
        if (otherSettings.rememberDocuments)
        {
            otherSettings.reopenAtLastPage = checked;
        }
    });
}

// Gives each entry an enum value or an id as item data. loadData() looks entries up by that data
// and saveData() converts it back, so texts and order can change freely. Runs before the widgets
// are connected.
void PDFViewerSettingsDialog::fillItemLists(pdf::PDFCMSManager* cmsManager)
{
    ui->renderingEngineComboBox->addItem(tr("Software | QPainter"), int(pdf::RendererEngine::QPainter));
    ui->renderingEngineComboBox->addItem(tr("Software | Blend2D | Parallel"), int(pdf::RendererEngine::Blend2D_Parallel));
    ui->renderingEngineComboBox->addItem(tr("Software | Blend2D | Sequential"), int(pdf::RendererEngine::Blend2D_Sequential));

    ui->multithreadingComboBox->addItem(tr("Single thread"), int(pdf::PDFExecutionPolicy::Strategy::SingleThreaded));
    ui->multithreadingComboBox->addItem(tr("Multithreading (load balanced)"), int(pdf::PDFExecutionPolicy::Strategy::PageMultithreaded));
    ui->multithreadingComboBox->addItem(tr("Multithreading (maximum threads)"), int(pdf::PDFExecutionPolicy::Strategy::AlwaysMultithreaded));

    // The stored limit is 64 bits wide while a spin box holds an int, so both bounds are converted
    // here and loadData() clamps the value to the same bounds.
    ui->compiledPageCacheSizeEdit->setRange(int(PDFViewerSettings::MinimalCompiledPageCacheLimit),
                                            int(PDFViewerSettings::MaximalCompiledPageCacheLimit));

    ui->authorNameModeComboBox->addItem(tr("Anonymous (do not disclose the user name)"), int(PDFViewerSettings::AuthorAnonymous));
    // Shows the actual user name, so the user sees what this choice would put into documents.
    ui->authorNameModeComboBox->addItem(tr("Name of the computer's user (%1)").arg(pdf::PDFAnnotationManager::getSystemUserName()),
                                        int(PDFViewerSettings::AuthorSystemUserName));
    ui->authorNameModeComboBox->addItem(tr("Custom name"), int(PDFViewerSettings::AuthorCustomName));

    ui->colorSchemeCombo->addItem(tr("Automatic (or via command line)"), int(PDFViewerSettings::Automatic));
    ui->colorSchemeCombo->addItem(tr("Light scheme"), int(PDFViewerSettings::Light));
    ui->colorSchemeCombo->addItem(tr("Dark scheme"), int(PDFViewerSettings::Dark));

    // These numbers are stored directly as sidebarButtonIconSize, without an enum, so they have to
    // keep their meaning.
    ui->sidebarButtonIconSizeComboBox->addItem(tr("Small"), 0);
    ui->sidebarButtonIconSizeComboBox->addItem(tr("Medium"), 1);
    ui->sidebarButtonIconSizeComboBox->addItem(tr("Large"), 2);
    ui->sidebarButtonIconSizeComboBox->addItem(tr("Very Large"), 3);

    for (const auto& [text, value] : getOfferedLanguages(getTranslationsFolder()))
    {
        ui->languageCombo->addItem(text, value);
    }

    // The box itself enforces 1 to 9: a stored value outside this range is shown as the nearest
    // bound.
    ui->maximumRecentFileCountEdit->setRange(1, 9);
    ui->horizontalMouseWheelScrollSpeedEdit->setRange(PDFViewerSettings::MinimalWheelScrollSpeedPercent,
                                                      PDFViewerSettings::MaximalWheelScrollSpeedPercent);
    ui->verticalMouseWheelScrollSpeedEdit->setRange(PDFViewerSettings::MinimalWheelScrollSpeedPercent,
                                                    PDFViewerSettings::MaximalWheelScrollSpeedPercent);

    using System = pdf::PDFCMSSettings::System;
    ui->cmsTypeComboBox->addItem(pdf::PDFCMSManager::getSystemName(System::Generic), int(System::Generic));
    ui->cmsTypeComboBox->addItem(pdf::PDFCMSManager::getSystemName(System::LittleCMS2), int(System::LittleCMS2));

    using Intent = pdf::PDFCMSSettings::RenderingIntent;
    ui->cmsRenderingIntentComboBox->addItem(tr("Auto"), int(Intent::Auto));
    ui->cmsRenderingIntentComboBox->addItem(tr("Perceptual"), int(Intent::Perceptual));
    ui->cmsRenderingIntentComboBox->addItem(tr("Relative colorimetric"), int(Intent::RelativeColorimetric));
    ui->cmsRenderingIntentComboBox->addItem(tr("Absolute colorimetric"), int(Intent::AbsoluteColorimetric));
    ui->cmsRenderingIntentComboBox->addItem(tr("Saturation"), int(Intent::Saturation));

    using Accuracy = pdf::PDFCMSSettings::Accuracy;
    ui->cmsAccuracyComboBox->addItem(tr("Low"), int(Accuracy::Low));
    ui->cmsAccuracyComboBox->addItem(tr("Medium"), int(Accuracy::Medium));
    ui->cmsAccuracyComboBox->addItem(tr("High"), int(Accuracy::High));

    using Adaptation = pdf::PDFCMSSettings::ColorAdaptationXYZ;
    ui->cmsColorAdaptationXYZComboBox->addItem(tr("None"), int(Adaptation::None));
    ui->cmsColorAdaptationXYZComboBox->addItem(tr("XYZ scaling"), int(Adaptation::XYZScaling));
    ui->cmsColorAdaptationXYZComboBox->addItem(tr("CAT97 matrix"), int(Adaptation::CAT97));
    ui->cmsColorAdaptationXYZComboBox->addItem(tr("CAT02 matrix"), int(Adaptation::CAT02));
    ui->cmsColorAdaptationXYZComboBox->addItem(tr("Bradford method"), int(Adaptation::Bradford));

    // Without a manager the four profile boxes stay empty, and loadData() then finds no entry to
    // select in them.
    if (cmsManager)
    {
        auto fill = [](QComboBox* comboBox, const pdf::PDFColorProfileIdentifiers& profiles) {
            for (const pdf::PDFColorProfileIdentifier& profile : profiles)
            {
                // The name is for reading; the id is what the colour settings store and what
                // loadData() searches for.
                comboBox->addItem(profile.name, profile.id);
            }
        };
        fill(ui->cmsOutputColorProfileComboBox, cmsManager->getOutputProfiles());
        fill(ui->cmsDeviceGrayColorProfileComboBox, cmsManager->getGrayProfiles());
        fill(ui->cmsDeviceRGBColorProfileComboBox, cmsManager->getRGBProfiles());
        fill(ui->cmsDeviceCMYKColorProfileComboBox, cmsManager->getCMYKProfiles());
    }
}

// Connects the widgets by type instead of by name, so a new one in the form reaches saveData()
// without a change here. It still needs its own branch there, or its value is lost at the reload
// that follows. Widgets created after this call are not connected.
void PDFViewerSettingsDialog::connectSettingsWidgets()
{
    for (QCheckBox* checkBox : findChildren<QCheckBox*>())
    {
        // clicked is sent for the user's actions and not for setChecked(), so loading the boxes
        // does not call saveData() at all.
        connect(checkBox, &QCheckBox::clicked, this, &PDFViewerSettingsDialog::saveData);
    }
    for (QComboBox* comboBox : findChildren<QComboBox*>())
    {
        // Unlike clicked, this signal also follows changes made by code, which is why loadData()
        // has to raise isLoadingData. The value signals of the spin boxes behave the same way.
        connect(comboBox, &QComboBox::currentIndexChanged, this, &PDFViewerSettingsDialog::saveData);
    }
    for (QDoubleSpinBox* spinBox : findChildren<QDoubleSpinBox*>())
    {
        connect(spinBox, &QDoubleSpinBox::valueChanged, this, &PDFViewerSettingsDialog::saveData);
    }
    for (QSpinBox* spinBox : findChildren<QSpinBox*>())
    {
        connect(spinBox, &QSpinBox::valueChanged, this, &PDFViewerSettingsDialog::saveData);
    }
    // Includes the editors inside the spin boxes: finishing an edit there reloads the pages.
    for (QLineEdit* lineEdit : findChildren<QLineEdit*>())
    {
        // For an editor inside a spin box the sender is the inner line edit. No branch of
        // saveData() matches it and it is not a spin box, so the call does nothing but reload.
        connect(lineEdit, &QLineEdit::editingFinished, this, &PDFViewerSettingsDialog::saveData);
    }
}

namespace
{

// Pairs a check box with the renderer flag it controls. loadData() and saveData() walk the same
// table, so a new pair is shown and stored without touching either.
struct FeatureSwitch
{
    // A pointer to a member of the form, not to a widget: the table can be constant and shared,
    // and "ui->*" finds the box of the dialog at hand.
    QCheckBox* Ui_PDFViewerSettingsDialog::*checkBox;
    pdf::PDFRenderer::Feature feature;
};

// The UI page's logical-pixel zoom is a renderer feature as well.
const FeatureSwitch FeatureSwitches[] = {
    { &Ui_PDFViewerSettingsDialog::antialiasingCheckBox, pdf::PDFRenderer::Antialiasing },
    { &Ui_PDFViewerSettingsDialog::textAntialiasingCheckBox, pdf::PDFRenderer::TextAntialiasing },
    { &Ui_PDFViewerSettingsDialog::smoothPicturesCheckBox, pdf::PDFRenderer::SmoothImages },
    { &Ui_PDFViewerSettingsDialog::ignoreOptionalContentCheckBox, pdf::PDFRenderer::IgnoreOptionalContent },
    { &Ui_PDFViewerSettingsDialog::clipToCropBoxCheckBox, pdf::PDFRenderer::ClipToCropBox },
    { &Ui_PDFViewerSettingsDialog::displayTimeCheckBox, pdf::PDFRenderer::DisplayTimes },
    { &Ui_PDFViewerSettingsDialog::displayAnnotationsCheckBox, pdf::PDFRenderer::DisplayAnnotations },
    { &Ui_PDFViewerSettingsDialog::realTextCheckBox, pdf::PDFRenderer::DrawTextAsText },
    { &Ui_PDFViewerSettingsDialog::colorAdjustAnnotationsCheckBox, pdf::PDFRenderer::ColorAdjustAnnotations },
    { &Ui_PDFViewerSettingsDialog::logicalPixelZoomCheckBox, pdf::PDFRenderer::LogicalSizeZooming },
};

// The same pairing for the form fields, whose flags are kept in settings.formAppearanceFlags.
struct FormSwitch
{
    QCheckBox* Ui_PDFViewerSettingsDialog::*checkBox;
    PDFViewerSettings::FormAppearanceFlag flag;
};

// Each box appears once in the two tables together, so at most one flag changes for one click.
const FormSwitch FormSwitches[] = {
    { &Ui_PDFViewerSettingsDialog::formHighlightFieldsCheckBox, PDFViewerSettings::HighlightFields },
    { &Ui_PDFViewerSettingsDialog::formHighlightRequiredFieldsCheckBox, PDFViewerSettings::HighlightRequiredFields },
    { &Ui_PDFViewerSettingsDialog::formEditReadOnlyFieldsCheckBox, PDFViewerSettings::AllowEditingReadOnlyFields },
};

}   // namespace

// Shows the copies in all connected pages. It can run at any time after the lists are filled,
// since it starts from the stored values and not from the current state of the widgets. Speech is
// the exception to mere showing: loadSpeechData() may correct the copies.
void PDFViewerSettingsDialog::loadData()
{
    // The former value is restored at the end instead of false, so a load inside another load does
    // not lift the outer one's protection.
    const bool wasLoadingData = isLoadingData;
    isLoadingData = true;

    // Engine, rendering, shading and cache
    selectData(ui->renderingEngineComboBox, int(settings.rendererEngine));
    ui->prefetchPagesCheckBox->setChecked(settings.prefetchPages);
    selectData(ui->multithreadingComboBox, int(settings.multithreadingStrategy));
    for (const FeatureSwitch& item : FeatureSwitches)
    {
        (ui->*item.checkBox)->setChecked(settings.features.testFlag(item.feature));
    }
    ui->preferredMeshResolutionEdit->setValue(settings.preferredMeshResolutionRatio);
    ui->minimalMeshResolutionEdit->setValue(settings.minimalMeshResolutionRatio);
    ui->colorToleranceEdit->setValue(settings.colorTolerance);
    // Clamped while still 64 bits wide. Converting first could turn a very large limit into some
    // unrelated int.
    ui->compiledPageCacheSizeEdit->setValue(int(qBound(PDFViewerSettings::MinimalCompiledPageCacheLimit, settings.compiledPageCacheLimit,
                                                       PDFViewerSettings::MaximalCompiledPageCacheLimit)));
    ui->thumbnailCacheSizeEdit->setValue(settings.thumbnailsCacheLimit);
    ui->cachedFontLimitEdit->setValue(settings.fontCacheLimit);
    ui->cachedInstancedFontLimitEdit->setValue(settings.instancedFontCacheLimit);

    // Security and UI
    ui->allowLaunchCheckBox->setChecked(settings.allowLaunchApplications);
    ui->allowRunURICheckBox->setChecked(settings.allowLaunchURI);
    selectData(ui->authorNameModeComboBox, int(settings.authorNameMode));
    ui->customAuthorNameEdit->setText(settings.customAuthorName);
    updateAuthorSettingsUI();
    ui->maximumRecentFileCountEdit->setValue(otherSettings.maximumRecentFileCount);
    ui->magnifierSizeEdit->setValue(settings.magnifierSize);
    ui->magnifierZoomEdit->setValue(settings.magnifierZoom);
    // An unknown zoom is shown as the first entry, "Fit width". Because saveData() is blocked
    // during loading, the stored text is not replaced unless the user picks an entry.
    const int openZoomIndex = openZoomComboBox->findData(settings.openZoom);
    openZoomComboBox->setCurrentIndex(openZoomIndex >= 0 ? openZoomIndex : 0);
    ui->maximumUndoStepsEdit->setValue(settings.maximumUndoSteps);
    ui->maximumRedoStepsEdit->setValue(settings.maximumRedoSteps);
    ui->developerModeCheckBox->setChecked(settings.allowDeveloperMode);
    selectData(ui->colorSchemeCombo, int(settings.colorScheme));
    selectData(ui->sidebarButtonIconSizeComboBox, settings.sidebarButtonIconSize);
    ui->showSidebarOnDocumentOpenCheckBox->setChecked(settings.showSidebarOnDocumentOpen);
    ui->smoothMiddleMouseScrollingCheckBox->setChecked(settings.smoothWheelScrolling);
    ui->horizontalMouseWheelScrollSpeedEdit->setValue(settings.wheelScrollHorizontalSpeedPercent);
    ui->verticalMouseWheelScrollSpeedEdit->setValue(settings.wheelScrollVerticalSpeedPercent);
    // A stored language whose translation is not installed has no entry, so the box goes blank
    // while the setting keeps its number.
    selectData(ui->languageCombo, int(settings.language));

    // Colour management: with the generic system the rows are off, but the record keeps its values.
    selectData(ui->cmsTypeComboBox, int(cmsSettings.system));
    const bool isColorManaged = cmsSettings.system != pdf::PDFCMSSettings::System::Generic;
    // In the order output, gray, RGB, CMYK. The array of stored profiles further down uses the
    // same order and is matched to this one by index.
    QComboBox* const profileComboBoxes[] = { ui->cmsOutputColorProfileComboBox, ui->cmsDeviceGrayColorProfileComboBox,
                                             ui->cmsDeviceRGBColorProfileComboBox, ui->cmsDeviceCMYKColorProfileComboBox };
    QWidget* const managedWidgets[] = { ui->cmsRenderingIntentComboBox, ui->cmsAccuracyComboBox, ui->cmsColorAdaptationXYZComboBox,
                                        ui->cmsIsBlackPointCompensationCheckBox, ui->cmsConsiderOutputIntentCheckBox,
                                        ui->cmsWhitePaperColorTransformedCheckBox, ui->cmsProfileDirectoryEdit,
                                        ui->cmsProfileDirectoryButton, ui->cmsOutputColorProfileComboBox,
                                        ui->cmsDeviceGrayColorProfileComboBox, ui->cmsDeviceRGBColorProfileComboBox,
                                        ui->cmsDeviceCMYKColorProfileComboBox };
    // Runs for both systems, so returning to a managed one enables the rows again.
    for (QWidget* widget : managedWidgets)
    {
        widget->setEnabled(isColorManaged);
    }
    if (isColorManaged)
    {
        selectData(ui->cmsRenderingIntentComboBox, int(cmsSettings.intent));
        selectData(ui->cmsAccuracyComboBox, int(cmsSettings.accuracy));
        selectData(ui->cmsColorAdaptationXYZComboBox, int(cmsSettings.colorAdaptationXYZ));
        ui->cmsIsBlackPointCompensationCheckBox->setChecked(cmsSettings.isBlackPointCompensationActive);
        ui->cmsConsiderOutputIntentCheckBox->setChecked(cmsSettings.isConsiderOutputIntent);
        ui->cmsWhitePaperColorTransformedCheckBox->setChecked(cmsSettings.isWhitePaperColorTransformed);
        const QString profiles[] = { cmsSettings.outputCS, cmsSettings.deviceGray, cmsSettings.deviceRGB, cmsSettings.deviceCMYK };
        for (int i = 0; i < 4; ++i)
        {
            selectData(profileComboBoxes[i], profiles[i]);
        }
        ui->cmsProfileDirectoryEdit->setText(cmsSettings.profileDirectory);
    }
    else
    {
        // Blanking the boxes sends change signals, and isLoadingData keeps saveData() from storing
        // those blanks. That is how the old choices can reappear when a managed system is selected
        // again.
        for (QComboBox* comboBox : { ui->cmsRenderingIntentComboBox, ui->cmsAccuracyComboBox, ui->cmsColorAdaptationXYZComboBox })
        {
            comboBox->setCurrentIndex(-1);
        }
        for (QComboBox* comboBox : profileComboBoxes)
        {
            comboBox->setCurrentIndex(-1);
        }
        ui->cmsIsBlackPointCompensationCheckBox->setChecked(false);
        ui->cmsConsiderOutputIntentCheckBox->setChecked(false);
        ui->cmsWhitePaperColorTransformedCheckBox->setChecked(false);
        ui->cmsProfileDirectoryEdit->clear();
    }
    // name() writes the colour as "#rrggbb", a form that saveData() can read back. If the user's
    // text was no colour, this also replaces it with the one actually stored.
    ui->foregroundColorEdit->setText(cmsSettings.foregroundColor.name());
    ui->backgroundColorEdit->setText(cmsSettings.backgroundColor.name());
    ui->sigmoidFunctionSlopeEdit->setValue(cmsSettings.sigmoidSlopeFactor);
    ui->bitonalThresholdEdit->setValue(cmsSettings.bitonalThreshold);

    // Must run while isLoadingData is set, because it clears and refills lists, and their change
    // signals would otherwise be stored as choices.
    loadSpeechData();

    for (const FormSwitch& item : FormSwitches)
    {
        (ui->*item.checkBox)->setChecked(settings.formAppearanceFlags.testFlag(item.flag));
    }

    ui->signatureVerificationEnableCheckBox->setChecked(settings.signatureVerificationEnabled);
    ui->signatureStrictModeEnabledCheckBox->setChecked(settings.signatureTreatWarningsAsErrors);
    ui->signatureIgnoreExpiredCheckBox->setChecked(settings.signatureIgnoreCertificateValidityTime);
    ui->signatureUseSystemCertificateStoreCheckBox->setChecked(settings.signatureUseSystemStore);

    isLoadingData = wasLoadingData;
}

// Stores one widget's value, found through sender(), so it works as a slot and not as a general
// "save all": called directly it would match no widget and only reload. A widget without a branch
// falls through to the reload, which shows the stored state again.
void PDFViewerSettingsDialog::saveData()
{
    // Without this check loading would call saving and saving would call loading again, with half
    // of the widgets still showing old values.
    if (isLoadingData)
    {
        return;
    }

    QObject* sender = this->sender();
    // With no entry selected the data is an invalid QVariant, which toInt() reads as 0 and
    // toString() as an empty string.
    auto comboData = [](QComboBox* comboBox) { return comboBox->currentData(); };

    // Tells that a table has already handled the sender, so the long chain below is skipped while
    // the reload at the end still happens.
    bool matched = false;
    for (const FeatureSwitch& item : FeatureSwitches)
    {
        QCheckBox* checkBox = ui->*item.checkBox;
        if (sender == checkBox)
        {
            settings.features.setFlag(item.feature, checkBox->isChecked());
            matched = true;
        }
    }
    for (const FormSwitch& item : FormSwitches)
    {
        QCheckBox* checkBox = ui->*item.checkBox;
        if (sender == checkBox)
        {
            settings.formAppearanceFlags.setFlag(item.flag, checkBox->isChecked());
            matched = true;
        }
    }

    if (matched)
    {
        // stored by the switch tables above
    }
    else if (sender == ui->renderingEngineComboBox)
    {
        settings.rendererEngine = static_cast<pdf::RendererEngine>(comboData(ui->renderingEngineComboBox).toInt());
    }
    else if (sender == ui->prefetchPagesCheckBox)
    {
        settings.prefetchPages = ui->prefetchPagesCheckBox->isChecked();
    }
    else if (sender == ui->multithreadingComboBox)
    {
        settings.multithreadingStrategy = static_cast<pdf::PDFExecutionPolicy::Strategy>(comboData(ui->multithreadingComboBox).toInt());
    }
    else if (sender == ui->preferredMeshResolutionEdit)
    {
        settings.preferredMeshResolutionRatio = ui->preferredMeshResolutionEdit->value();
    }
    else if (sender == ui->minimalMeshResolutionEdit)
    {
        settings.minimalMeshResolutionRatio = ui->minimalMeshResolutionEdit->value();
    }
    else if (sender == ui->colorToleranceEdit)
    {
        settings.colorTolerance = ui->colorToleranceEdit->value();
    }
    else if (sender == ui->compiledPageCacheSizeEdit)
    {
        settings.compiledPageCacheLimit = qint64(ui->compiledPageCacheSizeEdit->value());
    }
    else if (sender == ui->thumbnailCacheSizeEdit)
    {
        settings.thumbnailsCacheLimit = ui->thumbnailCacheSizeEdit->value();
    }
    else if (sender == ui->cachedFontLimitEdit)
    {
        settings.fontCacheLimit = ui->cachedFontLimitEdit->value();
    }
    else if (sender == ui->cachedInstancedFontLimitEdit)
    {
        settings.instancedFontCacheLimit = ui->cachedInstancedFontLimitEdit->value();
    }
    else if (sender == ui->allowLaunchCheckBox)
    {
        settings.allowLaunchApplications = ui->allowLaunchCheckBox->isChecked();
    }
    else if (sender == ui->allowRunURICheckBox)
    {
        settings.allowLaunchURI = ui->allowRunURICheckBox->isChecked();
    }
    else if (sender == ui->authorNameModeComboBox)
    {
        settings.authorNameMode = static_cast<PDFViewerSettings::AuthorNameMode>(comboData(ui->authorNameModeComboBox).toInt());
        updateAuthorSettingsUI();
    }
    else if (sender == ui->customAuthorNameEdit)
    {
        settings.customAuthorName = ui->customAuthorNameEdit->text();
    }
    else if (sender == ui->languageCombo)
    {
        settings.language = comboData(ui->languageCombo).toInt();
    }
    else if (sender == ui->colorSchemeCombo)
    {
        settings.colorScheme = static_cast<PDFViewerSettings::ColorScheme>(comboData(ui->colorSchemeCombo).toInt());
    }
    else if (sender == ui->maximumRecentFileCountEdit)
    {
        // Goes into otherSettings: the length of the recent list is not part of the viewer
        // settings proper.
        otherSettings.maximumRecentFileCount = ui->maximumRecentFileCountEdit->value();
    }
    else if (sender == ui->magnifierSizeEdit)
    {
        settings.magnifierSize = ui->magnifierSizeEdit->value();
    }
    else if (sender == ui->magnifierZoomEdit)
    {
        settings.magnifierZoom = ui->magnifierZoomEdit->value();
    }
    else if (sender == ui->maximumUndoStepsEdit)
    {
        settings.maximumUndoSteps = ui->maximumUndoStepsEdit->value();
    }
    else if (sender == ui->maximumRedoStepsEdit)
    {
        settings.maximumRedoSteps = ui->maximumRedoStepsEdit->value();
    }
    else if (sender == ui->sidebarButtonIconSizeComboBox)
    {
        settings.sidebarButtonIconSize = comboData(ui->sidebarButtonIconSizeComboBox).toInt();
    }
    else if (sender == ui->showSidebarOnDocumentOpenCheckBox)
    {
        settings.showSidebarOnDocumentOpen = ui->showSidebarOnDocumentOpenCheckBox->isChecked();
    }
    else if (sender == ui->developerModeCheckBox)
    {
        settings.allowDeveloperMode = ui->developerModeCheckBox->isChecked();
    }
    else if (sender == ui->horizontalMouseWheelScrollSpeedEdit)
    {
        settings.wheelScrollHorizontalSpeedPercent = ui->horizontalMouseWheelScrollSpeedEdit->value();
    }
    else if (sender == ui->verticalMouseWheelScrollSpeedEdit)
    {
        settings.wheelScrollVerticalSpeedPercent = ui->verticalMouseWheelScrollSpeedEdit->value();
    }
    else if (sender == ui->smoothMiddleMouseScrollingCheckBox)
    {
        settings.smoothWheelScrolling = ui->smoothMiddleMouseScrollingCheckBox->isChecked();
    }
    else if (sender == openZoomComboBox)
    {
        settings.openZoom = comboData(openZoomComboBox).toString();
    }
    else if (sender == ui->cmsTypeComboBox)
    {
        // The reload at the end does the visible part: it enables the colour rows and fills them
        // from the stored values, or blanks them for the generic system.
        cmsSettings.system = static_cast<pdf::PDFCMSSettings::System>(comboData(ui->cmsTypeComboBox).toInt());
    }
    else if (sender == ui->cmsRenderingIntentComboBox)
    {
        cmsSettings.intent = static_cast<pdf::PDFCMSSettings::RenderingIntent>(comboData(ui->cmsRenderingIntentComboBox).toInt());
    }
    else if (sender == ui->cmsAccuracyComboBox)
    {
        cmsSettings.accuracy = static_cast<pdf::PDFCMSSettings::Accuracy>(comboData(ui->cmsAccuracyComboBox).toInt());
    }
    else if (sender == ui->cmsColorAdaptationXYZComboBox)
    {
        cmsSettings.colorAdaptationXYZ = static_cast<pdf::PDFCMSSettings::ColorAdaptationXYZ>(comboData(ui->cmsColorAdaptationXYZComboBox).toInt());
    }
    else if (sender == ui->cmsIsBlackPointCompensationCheckBox)
    {
        cmsSettings.isBlackPointCompensationActive = ui->cmsIsBlackPointCompensationCheckBox->isChecked();
    }
    else if (sender == ui->cmsWhitePaperColorTransformedCheckBox)
    {
        cmsSettings.isWhitePaperColorTransformed = ui->cmsWhitePaperColorTransformedCheckBox->isChecked();
    }
    else if (sender == ui->cmsConsiderOutputIntentCheckBox)
    {
        cmsSettings.isConsiderOutputIntent = ui->cmsConsiderOutputIntentCheckBox->isChecked();
    }
    else if (sender == ui->cmsOutputColorProfileComboBox)
    {
        cmsSettings.outputCS = comboData(ui->cmsOutputColorProfileComboBox).toString();
    }
    else if (sender == ui->cmsDeviceGrayColorProfileComboBox)
    {
        cmsSettings.deviceGray = comboData(ui->cmsDeviceGrayColorProfileComboBox).toString();
    }
    else if (sender == ui->cmsDeviceRGBColorProfileComboBox)
    {
        cmsSettings.deviceRGB = comboData(ui->cmsDeviceRGBColorProfileComboBox).toString();
    }
    else if (sender == ui->cmsDeviceCMYKColorProfileComboBox)
    {
        cmsSettings.deviceCMYK = comboData(ui->cmsDeviceCMYKColorProfileComboBox).toString();
    }
    else if (sender == ui->cmsProfileDirectoryEdit)
    {
        cmsSettings.profileDirectory = ui->cmsProfileDirectoryEdit->text();
    }
    else if (sender == ui->foregroundColorEdit)
    {
        // Accepts what QColor can read, such as "#ff0000" or "red". Other text falls back to the
        // converter's default colour, and the reload then puts that colour's code into the field.
        const QColor color = QColor::fromString(ui->foregroundColorEdit->text());
        cmsSettings.foregroundColor = color.isValid() ? color : pdf::PDFColorConvertor().getForegroundColor();
    }
    else if (sender == ui->backgroundColorEdit)
    {
        const QColor color = QColor::fromString(ui->backgroundColorEdit->text());
        cmsSettings.backgroundColor = color.isValid() ? color : pdf::PDFColorConvertor().getBackgroundColor();
    }
    else if (sender == ui->sigmoidFunctionSlopeEdit)
    {
        cmsSettings.sigmoidSlopeFactor = ui->sigmoidFunctionSlopeEdit->value();
    }
    else if (sender == ui->bitonalThresholdEdit)
    {
        cmsSettings.bitonalThreshold = ui->bitonalThresholdEdit->value();
    }
    else if (sender == ui->speechEnginesComboBox)
    {
        // The reload passes the new engine on to setSpeechEngine(), which rebuilds the language
        // and voice lists for it.
        settings.speechEngine = comboData(ui->speechEnginesComboBox).toString();
    }
    else if (sender == ui->speechLocaleComboBox)
    {
        // Changing the language also changes the voices on offer. The reload refills that list and
        // picks its first voice if the stored one is no longer in it.
        settings.speechLocale = comboData(ui->speechLocaleComboBox).toString();
    }
    else if (sender == ui->speechVoiceComboBox)
    {
        settings.speechVoice = comboData(ui->speechVoiceComboBox).toString();
    }
    else if (sender == ui->speechRateEdit)
    {
        settings.speechRate = ui->speechRateEdit->value();
    }
    else if (sender == ui->speechPitchEdit)
    {
        settings.speechPitch = ui->speechPitchEdit->value();
    }
    else if (sender == ui->speechVolumeEdit)
    {
        settings.speechVolume = ui->speechVolumeEdit->value();
    }
    else if (sender == ui->signatureVerificationEnableCheckBox)
    {
        settings.signatureVerificationEnabled = ui->signatureVerificationEnableCheckBox->isChecked();
    }
    else if (sender == ui->signatureStrictModeEnabledCheckBox)
    {
        settings.signatureTreatWarningsAsErrors = ui->signatureStrictModeEnabledCheckBox->isChecked();
    }
    else if (sender == ui->signatureIgnoreExpiredCheckBox)
    {
        settings.signatureIgnoreCertificateValidityTime = ui->signatureIgnoreExpiredCheckBox->isChecked();
    }
    else if (sender == ui->signatureUseSystemCertificateStoreCheckBox)
    {
        settings.signatureUseSystemStore = ui->signatureUseSystemCertificateStoreCheckBox->isChecked();
    }

    // A spin box reloads only when editing in it finishes, so typing is not disturbed.
    if (!qobject_cast<QDoubleSpinBox*>(sender) && !qobject_cast<QSpinBox*>(sender))
    {
        loadData();
    }
}

// Refills the lists that depend on the engine and the language, and remembers for which pair they
// were filled. The language list is rebuilt only for another engine, the voice list for a change
// of either. It selects nothing on purpose: that is left to loadSpeechData(), which calls it with
// isLoadingData set, so the signals from clearing and filling are ignored.
void PDFViewerSettingsDialog::setSpeechEngine(const QString& engine, const QString& locale)
{
    // loadData() runs after almost every change, so unchanged lists are left as they are instead
    // of being rebuilt each time.
    if (engine == currentSpeechEngine && locale == currentSpeechLocale)
    {
        return;
    }

    if (engine != currentSpeechEngine)
    {
        currentSpeechEngine = engine;
        // Every engine offers the natural voices' locales.
        ui->speechLocaleComboBox->setUpdatesEnabled(false);
        ui->speechLocaleComboBox->clear();
        for (const QLocale& speechLocale : PDFTarnNaturalSpeech::getLocales())
        {
            // Shows the language in its own words, for example "Deutsch (Deutschland)", and stores
            // the locale name "de_DE".
            ui->speechLocaleComboBox->addItem(QString("%1 (%2)").arg(speechLocale.nativeLanguageName(), speechLocale.nativeTerritoryName()),
                                              speechLocale.name());
        }
        ui->speechLocaleComboBox->setUpdatesEnabled(true);
    }

    currentSpeechLocale = locale;
    ui->speechVoiceComboBox->setUpdatesEnabled(false);
    ui->speechVoiceComboBox->clear();
    for (const PDFTarnNaturalSpeech::Voice& voice : PDFTarnNaturalSpeech::getVoices())
    {
        // An empty locale lists the voices of all languages. Otherwise the whole name must match:
        // "de_AT" does not get the voices of "de_DE".
        if (locale.isEmpty() || voice.locale.name() == locale)
        {
            ui->speechVoiceComboBox->addItem(voice.name, voice.id);
        }
    }
    ui->speechVoiceComboBox->setUpdatesEnabled(true);
}

void PDFViewerSettingsDialog::loadSpeechData()
{
    // Each choice falls back to the first entry and is written back, so the copy always names what the page shows.
    int engineIndex = ui->speechEnginesComboBox->findData(settings.speechEngine);
    // The engine is settled first, then the language, then the voice, because each list depends on
    // the choice before it. With an empty list the index stays -1 and the stored value is left
    // alone.
    if (engineIndex < 0 && ui->speechEnginesComboBox->count() > 0)
    {
        engineIndex = 0;
    }
    if (engineIndex >= 0)
    {
        settings.speechEngine = ui->speechEnginesComboBox->itemData(engineIndex).toString();
    }
    ui->speechEnginesComboBox->setCurrentIndex(engineIndex);
    // The stored language may not be on offer, and then the voice list stays empty for the moment.
    // The second call below fills it for the language finally chosen.
    setSpeechEngine(settings.speechEngine, settings.speechLocale);

    int localeIndex = ui->speechLocaleComboBox->findData(settings.speechLocale);
    // The language falls back in two steps: from the stored one to the system's, and from there to
    // the first in the list. With nothing stored and a system set to "de_AT", a list holding only
    // "de_DE" and "en_US" gives its first entry.
    if (localeIndex < 0)
    {
        localeIndex = ui->speechLocaleComboBox->findData(QLocale::system().name());
    }
    if (localeIndex < 0 && ui->speechLocaleComboBox->count() > 0)
    {
        localeIndex = 0;
    }
    if (localeIndex < 0)
    {
        ui->speechLocaleComboBox->setCurrentIndex(-1);
    }
    else
    {
        settings.speechLocale = ui->speechLocaleComboBox->itemData(localeIndex).toString();
        // The voices have to match the settled language before a voice is looked up. If the
        // language did not change, this returns at once.
        setSpeechEngine(settings.speechEngine, settings.speechLocale);
        ui->speechLocaleComboBox->setCurrentIndex(localeIndex);
    }

    int voiceIndex = ui->speechVoiceComboBox->findData(settings.speechVoice);
    // A voice of another language is not in the refilled list and is replaced by the first one
    // there. If the list is empty, the stored voice stays and the box is blank.
    if (voiceIndex < 0 && ui->speechVoiceComboBox->count() > 0)
    {
        voiceIndex = 0;
    }
    if (voiceIndex >= 0)
    {
        settings.speechVoice = ui->speechVoiceComboBox->itemData(voiceIndex).toString();
    }
    ui->speechVoiceComboBox->setCurrentIndex(voiceIndex);

    ui->speechRateEdit->setValue(settings.speechRate);
    ui->speechPitchEdit->setValue(settings.speechPitch);
    ui->speechVolumeEdit->setValue(settings.speechVolume);
}

// Follows settings.authorNameMode and not the box, so the mode has to be stored before this is
// called. The placeholder shows, in an empty field, the name the mode gives: the system user's, or
// "Anonymous" in the other two modes.
void PDFViewerSettingsDialog::updateAuthorSettingsUI()
{
    const bool isCustomName = settings.authorNameMode == PDFViewerSettings::AuthorCustomName;
    ui->customAuthorNameLabel->setEnabled(isCustomName);
    ui->customAuthorNameEdit->setEnabled(isCustomName);
    ui->customAuthorNameEdit->setPlaceholderText(settings.authorNameMode == PDFViewerSettings::AuthorSystemUserName
                                                     ? pdf::PDFAnnotationManager::getSystemUserName()
                                                     : anonymousAuthorName());
}

// Row n belongs to actions[n], and saveActionShortcutsTable() relies on it, so the table must not
// be sorted or have rows removed.
void PDFViewerSettingsDialog::loadActionShortcutsTable()
{
    QTableWidget* table = ui->shortcutsTableWidget;
    table->setRowCount(int(actions.size()));
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({ tr("Action"), tr("Shortcut") });
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    for (int row = 0; row < actions.size(); ++row)
    {
        const QAction* action = actions[row];
        QTableWidgetItem* actionItem = new QTableWidgetItem(action->icon(), getActionShortcutDisplayText(action));
        // Leaves out the editable flag, so the action's name is fixed. The shortcut cell keeps the
        // default flags and is edited in place.
        actionItem->setFlags(Qt::ItemIsEnabled);
        table->setItem(row, 0, actionItem);
        // Written in the portable form because it is also read back in that form: "Ctrl+S" means
        // the same on each platform.
        table->setItem(row, 1, new QTableWidgetItem(action->shortcut().toString(QKeySequence::PortableText)));
    }
}

// Makes actions from different sources distinguishable: a category "Tools" and the text "Run" give
// "Tools: Run". The error message for a bad shortcut uses the same text, so the user can find the
// row.
QString PDFViewerSettingsDialog::getActionShortcutDisplayText(const QAction* action) const
{
    // An action on which this dynamic property was not set returns an invalid QVariant and is
    // shown without a prefix.
    const QVariant category = action->property(ActionCategoryProperty);
    if (category.isValid() && !category.toString().isEmpty())
    {
        return tr("%1: %2").arg(category.toString(), PDFActionComboBox::getSearchText(action));
    }
    // The text as a person reads it, without the menus' accelerator marks.
    return PDFActionComboBox::getSearchText(action);
}

// Works in two passes because the second one changes the application's real actions: a mistake in
// the last row must not leave the earlier rows applied. On false nothing was changed and accept()
// keeps the dialog open.
bool PDFViewerSettingsDialog::saveActionShortcutsTable()
{
    auto shortcutText = [this](int row) {
        const QTableWidgetItem* item = ui->shortcutsTableWidget->item(row, 1);
        // A cell without an item counts as empty text, which means no shortcut.
        return item ? item->text() : QString();
    };

    // All rows are checked before any action changes.
    for (int row = 0; row < actions.size(); ++row)
    {
        const QString text = shortcutText(row);
        // Empty text is allowed and removes the shortcut. Other text is invalid if nothing
        // printable is left of it once it has been parsed as a key sequence.
        if (!text.isEmpty() && QKeySequence::fromString(text, QKeySequence::PortableText).toString(QKeySequence::NativeText).isEmpty())
        {
            QMessageBox::critical(this, tr("Error"), tr("Shortcut '%1' is invalid for action %2.").arg(text, getActionShortcutDisplayText(actions[row])),
                                  QMessageBox::Ok);
            return false;
        }
    }

    for (int row = 0; row < actions.size(); ++row)
    {
        actions[row]->setShortcut(QKeySequence::fromString(shortcutText(row), QKeySequence::PortableText));
    }
    return true;
}

// Rebuilds the whole table from the dialog's copy of the store, once at the start and again after
// a removal. Row n is entry n, which on_removeCertificateButton_clicked() depends on, so sorting
// the table would remove the wrong certificates.
void PDFViewerSettingsDialog::updateTrustedCertificatesTable()
{
    QTableWidget* table = ui->trustedCertificateStoreTableWidget;
    const pdf::PDFCertificateStore::CertificateEntries& entries = certificateStore.getCertificates();

    table->setUpdatesEnabled(false);
    // clear() removes the header texts along with the items, so the headers are set again below
    // and not just on the first call.
    table->clear();
    table->setRowCount(int(entries.size()));
    table->setColumnCount(5);
    table->verticalHeader()->setVisible(true);
    table->setShowGrid(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setHorizontalHeaderLabels({ tr("Type"), tr("Certificate"), tr("Organization"), tr("Valid from"), tr("Valid to") });

    // An invalid date gives no item and its cell stays empty. Valid times are converted to local
    // time and written in the system's short format.
    auto dateItem = [](const QDateTime& time) -> QTableWidgetItem* {
        if (!time.isValid())
        {
            return nullptr;
        }
        return new QTableWidgetItem(QLocale::system().toString(time.toLocalTime(), QLocale::ShortFormat));
    };

    for (int row = 0; row < entries.size(); ++row)
    {
        const pdf::PDFCertificateEntry& entry = entries[row];
        QString type;
        switch (entry.type)
        {
            case pdf::PDFCertificateEntry::EntryType::User:
                type = tr("User");
                break;
            case pdf::PDFCertificateEntry::EntryType::System:
                type = tr("System");
                break;
        }
        table->setItem(row, 0, new QTableWidgetItem(type));
        table->setItem(row, 1, new QTableWidgetItem(entry.info.getNameEntry(pdf::PDFCertificateInfo::CommonName)));
        table->setItem(row, 2, new QTableWidgetItem(entry.info.getNameEntry(pdf::PDFCertificateInfo::OrganizationName)));
        if (QTableWidgetItem* item = dateItem(entry.info.getNotValidBefore()))
        {
            table->setItem(row, 3, item);
        }
        if (QTableWidgetItem* item = dateItem(entry.info.getNotValidAfter()))
        {
            table->setItem(row, 4, item);
        }
    }

    table->resizeColumnsToContents();
    table->setUpdatesEnabled(true);
}

// Called at the start and on each change of the selection, so that the remove button can be used
// only with a whole row selected.
void PDFViewerSettingsDialog::updateTrustedCertificatesTableActions()
{
    ui->removeCertificateButton->setEnabled(!ui->trustedCertificateStoreTableWidget->selectionModel()->selectedRows().isEmpty());
}

void PDFViewerSettingsDialog::on_removeCertificateButton_clicked()
{
    // Row numbers are gathered before anything changes. They double as indices into the store's
    // entries.
    std::set<int> selectedRows;
    for (const QModelIndex& index : ui->trustedCertificateStoreTableWidget->selectionModel()->selectedRows())
    {
        selectedRows.insert(index.row());
    }

    pdf::PDFCertificateStore::CertificateEntries kept;
    const pdf::PDFCertificateStore::CertificateEntries& entries = certificateStore.getCertificates();
    // Collects the entries to keep instead of deleting one by one, as each deletion would shift
    // the indices of those after it. With rows 1 and 3 of five selected, entries 0, 2 and 4 remain
    // in their order.
    for (int i = 0; i < entries.size(); ++i)
    {
        if (!selectedRows.count(i))
        {
            kept.append(entries[i]);
        }
    }
    // The loop above has finished with its reference into the store by now; this call replaces the
    // list behind it. Only the dialog's copy of the store is changed.
    certificateStore.setCertificates(std::move(kept));
    updateTrustedCertificatesTable();
}

// Row n stands for plugins[n]. savePluginsTable() and updatePluginInformation() go by that, so the
// table must keep this order.
void PDFViewerSettingsDialog::loadPluginsTable()
{
    QTableWidget* table = ui->pluginsTableWidget;
    table->setRowCount(int(plugins.size()));
    table->setColumnCount(5);
    table->setHorizontalHeaderLabels({ tr("Active"), tr("Name"), tr("Author"), tr("Version"), tr("License") });
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    for (int row = 0; row < int(plugins.size()); ++row)
    {
        const pdf::PDFPluginInfo& info = plugins[size_t(row)];
        QTableWidgetItem* activeItem = new QTableWidgetItem();
        // Gives the cell a check box and no text editing. Its mark is the only thing in this table
        // that is read back.
        activeItem->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        // Plugins are matched by name, so two with the same name would be switched together.
        activeItem->setCheckState(enabledPlugins.contains(info.name) ? Qt::Checked : Qt::Unchecked);
        table->setItem(row, 0, activeItem);
        table->setItem(row, 1, new QTableWidgetItem(info.name));
        table->setItem(row, 2, new QTableWidgetItem(info.author));
        table->setItem(row, 3, new QTableWidgetItem(info.version));
        table->setItem(row, 4, new QTableWidgetItem(info.license));
    }
}

// Builds the list of enabled names anew from the check marks. A name that was enabled but has no
// row in the table is therefore dropped.
void PDFViewerSettingsDialog::savePluginsTable()
{
    QStringList names;
    for (int row = 0; row < int(plugins.size()); ++row)
    {
        // The item is used without a null check because loadPluginsTable() created one in the
        // first column of each row.
        if (ui->pluginsTableWidget->item(row, 0)->checkState() == Qt::Checked)
        {
            names << plugins[size_t(row)].name;
        }
    }
    enabledPlugins = names;
}

void PDFViewerSettingsDialog::updatePluginInformation()
{
    const QModelIndexList rows = ui->pluginsTableWidget->selectionModel()->selectedRows();
    // A description is shown for exactly one selected row. With none or several the label is
    // emptied, so it does not describe a plugin that is no longer selected.
    if (rows.size() == 1 && rows.front().row() < int(plugins.size()))
    {
        ui->pluginDescriptionLabel->setText(plugins[size_t(rows.front().row())].description);
    }
    else
    {
        ui->pluginDescriptionLabel->clear();
    }
}

void PDFViewerSettingsDialog::on_optionsPagesWidget_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous)
{
    Q_UNUSED(previous);

    // The type is used as an array index below, so a missing item or a type outside the known
    // pages ends here and the visible page stays.
    if (!current || current->type() < EnginePage || current->type() > PluginsPage)
    {
        return;
    }
    // In the same order as pageItems in the constructor: the entry with type 8, "UI", must find
    // uiPage at index 8.
    QWidget* const pages[] = { ui->enginePage, ui->renderingPage, ui->shadingPage, ui->cachePage, ui->shortcutsPage,
                               ui->cmsPage, ui->cmsPostprocessingPage, ui->securityPage, ui->uiPage, ui->speechPage,
                               ui->formPage, ui->signaturePage, ui->pluginsPage };
    ui->stackedWidget->setCurrentWidget(pages[current->type()]);
}

void PDFViewerSettingsDialog::on_cmsProfileDirectoryButton_clicked()
{
    const QString directory = QFileDialog::getExistingDirectory(this, tr("Select color profile directory"), QString(),
                                                                QFileDialog::ShowDirsOnly);
    // A cancelled selection returns an empty string and leaves the stored directory as it was.
    if (!directory.isEmpty())
    {
        // Stored directly, because setting the text of the field from code does not send
        // editingFinished and saveData() would not see it. The reload then shows the path in the
        // field.
        cmsSettings.profileDirectory = directory;
        loadData();
    }
}

// The shortcuts come after the close check because saving them already changes the real actions,
// which must not happen if the dialog then stays open. The plugin marks are read last, as that
// step cannot fail.
void PDFViewerSettingsDialog::accept()
{
    if (canCloseDialog() && saveActionShortcutsTable())
    {
        savePluginsTable();
        QDialog::accept();
    }
}

// Closing the window or pressing Escape also ends up here, so the same check applies as for
// accepting. The shortcut and plugin tables are not read, which leaves the actions with their old
// shortcuts.
void PDFViewerSettingsDialog::reject()
{
    if (canCloseDialog())
    {
        QDialog::reject();
    }
}

}   // namespace pdfviewer
