// SPDX-License-Identifier: AGPL-3.0-or-later
// The Options dialog: edits copies of the viewer, colour management and document-memory settings, the trusted
// certificates, the shortcuts of the actions and the enabled plug-ins.
#pragma once

#include "controller/pdfviewersettings.h"
#include "pdfcertificatestore.h"
#include "pdfcms.h"
#include "pdfplugininfo.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>
#include <QtWidgets/QStyledItemDelegate>

#include <utility>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QListWidgetItem;
class Ui_PDFViewerSettingsDialog;

namespace pdf
{
class PDFCMSManager;
}

namespace pdfviewer
{

// Keeps the rows of the page list tall enough for their icons.
class SettingsDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    ~SettingsDelegate() override = default;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class PDFViewerSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    struct OtherSettings
    {
        int maximumRecentFileCount = 0;
        bool rememberDocuments = true;
        bool reopenAtLastPage = true;
    };

    // The page list's item types, which are the indices of the pages.
    enum Page : int
    {
        EnginePage,
        RenderingPage,
        ShadingPage,
        CachePage,
        ShortcutsPage,
        ColorManagementSystemPage,
        ColorPostprocessingPage,
        SecurityPage,
        UIPage,
        SpeechPage,
        FormPage,
        SignaturePage,
        PluginsPage
    };

    PDFViewerSettingsDialog(const PDFViewerSettings::Settings& settings, const pdf::PDFCMSSettings& cmsSettings,
                            const OtherSettings& otherSettings, const pdf::PDFCertificateStore& certificateStore,
                            const std::vector<QAction*>& actions, pdf::PDFCMSManager* cmsManager, const QList<QString>& enabledPlugins,
                            const std::vector<pdf::PDFPluginInfo>& plugins, QWidget* parent);
    ~PDFViewerSettingsDialog() override;

    void accept() override;
    void reject() override;

    // Where the program's translations are installed.
    static QString getTranslationsFolder();
    // The Language list: automatic detection, English, and the languages
    // whose translations are in the folder; each with its stored number.
    static QList<std::pair<QString, int>> getOfferedLanguages(const QString& translationsFolder);

    const PDFViewerSettings::Settings& getSettings() const { return settings; }
    const pdf::PDFCMSSettings& getCMSSettings() const { return cmsSettings; }
    const OtherSettings& getOtherSettings() const { return otherSettings; }
    const pdf::PDFCertificateStore& getCertificateStore() const { return certificateStore; }
    const QStringList& getEnabledPlugins() const { return enabledPlugins; }

private slots:
    void on_optionsPagesWidget_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void on_cmsProfileDirectoryButton_clicked();
    void on_removeCertificateButton_clicked();

private:
    void loadData();
    void saveData();
    bool canCloseDialog() const { return true; }

    void addDocumentMemoryRows();
    void fillItemLists(pdf::PDFCMSManager* cmsManager);
    void connectSettingsWidgets();

    void loadActionShortcutsTable();
    bool saveActionShortcutsTable();
    QString getActionShortcutDisplayText(const QAction* action) const;

    void setSpeechEngine(const QString& engine, const QString& locale);
    void loadSpeechData();

    void updateAuthorSettingsUI();

    void updateTrustedCertificatesTable();
    void updateTrustedCertificatesTableActions();

    void loadPluginsTable();
    void savePluginsTable();
    void updatePluginInformation();

    Ui_PDFViewerSettingsDialog* ui;
    QComboBox* openZoomComboBox = nullptr;
    QCheckBox* rememberDocumentsCheckBox = nullptr;
    QCheckBox* reopenAtLastPageCheckBox = nullptr;
    PDFViewerSettings::Settings settings;
    pdf::PDFCMSSettings cmsSettings;
    OtherSettings otherSettings;
    QList<QAction*> actions;
    bool isLoadingData = false;
    QStringList textToSpeechEngines;
    QString currentSpeechEngine;
    QString currentSpeechLocale;
    pdf::PDFCertificateStore certificateStore;
    QStringList enabledPlugins;
    std::vector<pdf::PDFPluginInfo> plugins;
};

}   // namespace pdfviewer
