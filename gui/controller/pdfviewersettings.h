// SPDX-License-Identifier: AGPL-3.0-or-later
// Application-wide settings of the viewer and editor, and their persistence in
// the settings store.
#pragma once

#include "pdfcms.h"
#include "pdfexecutionpolicy.h"
#include "pdfrenderer.h"

#include <QtCore/QFlags>
#include <QtCore/QObject>
#include <QtCore/QString>

class QSettings;

namespace pdfviewer
{

class PDFViewerSettings : public QObject
{
    Q_OBJECT

public:
    explicit PDFViewerSettings(QObject* parent);

    enum ColorScheme : int32_t
    {
        Automatic = 0,  // follow the system or the start-up theme option
        Light = 1,
        Dark = 2
    };

    // Value types owned by the engine's form manager, author settings and
    // translator. The engine does not declare them yet; the values are the
    // engine's and pass through unchanged.
    enum FormAppearanceFlag : uint32_t
    {
        NoFormAppearance = 0x0000,
        HighlightFields = 0x0001,
        HighlightRequiredFields = 0x0002,
        AllowEditingReadOnlyFields = 0x0004
    };
    Q_DECLARE_FLAGS(FormAppearanceFlags, FormAppearanceFlag)

    enum AuthorNameMode : int32_t
    {
        AuthorAnonymous = 0,
        AuthorSystemUserName = 1,
        AuthorCustomName = 2
    };

    // 0 automatic detection, then English, Czech, German, Korean, Spanish,
    // Chinese (Simplified), Chinese (Traditional), French, Turkish, Russian.
    using Language = int32_t;

    struct Settings
    {
        Settings();

        pdf::PDFRenderer::Features features;
        QString directory;
        pdf::RendererEngine rendererEngine;
        bool prefetchPages;
        double preferredMeshResolutionRatio;
        double minimalMeshResolutionRatio;
        double colorTolerance;
        bool allowLaunchApplications;
        bool allowLaunchURI;
        bool allowDeveloperMode;
        pdf::PDFExecutionPolicy::Strategy multithreadingStrategy;
        qint64 compiledPageCacheLimit;  // kilobytes
        int thumbnailsCacheLimit;
        int fontCacheLimit;
        int instancedFontCacheLimit;
        QString speechEngine;
        QString speechLocale;
        QString speechVoice;
        double speechRate;
        double speechPitch;
        double speechVolume;
        QString openZoom;  // "fitWidth", "fitPage", "fitHeight" or a zoom percentage
        int magnifierSize;  // logical pixels
        double magnifierZoom;
        int maximumUndoSteps;
        int maximumRedoSteps;
        FormAppearanceFlags formAppearanceFlags;
        bool signatureVerificationEnabled;
        bool signatureTreatWarningsAsErrors;
        bool signatureIgnoreCertificateValidityTime;
        bool signatureUseSystemStore;
        bool autoGenerateBookmarks;
        AuthorNameMode authorNameMode;
        QString customAuthorName;
        ColorScheme colorScheme;
        int sidebarButtonIconSize;  // 0 small, 1 medium, 2 large, 3 very large
        bool showSidebarOnDocumentOpen;
        bool smoothWheelScrolling;
        int wheelScrollHorizontalSpeedPercent;
        int wheelScrollVerticalSpeedPercent;
        Language language;

        // Doubles compare with ==, so a NaN always counts as a change.
        bool operator==(const Settings&) const = default;
    };

    // Limits applied when values come from the store.
    static constexpr qint64 MinimalCompiledPageCacheLimit = 65536;
    static constexpr qint64 MaximalCompiledPageCacheLimit = 16777216;
    static constexpr int MinimalWheelScrollSpeedPercent = 10;
    static constexpr int MaximalWheelScrollSpeedPercent = 400;

    // Reads every field (with the migrations of older stores) and announces
    // the result once. Missing keys give the defaults; colour management
    // fields missing in the store come from the given defaults.
    void readSettings(QSettings& settings, const pdf::PDFCMSSettings& defaultCMSSettings);
    void writeSettings(QSettings& settings);

    // Replaces the record; announces it only when some field differs.
    void setSettings(const Settings& settings);
    const Settings& getSettings() const { return m_settings; }

    const pdf::PDFCMSSettings& getColorManagementSystemSettings() const { return m_colorManagementSystemSettings; }
    // Stores without announcing: the colour management manager already uses them.
    void setColorManagementSystemSettings(const pdf::PDFCMSSettings& settings) { m_colorManagementSystemSettings = settings; }

    QString getDirectory() const { return m_settings.directory; }
    void setDirectory(const QString& directory);

    pdf::PDFRenderer::Features getFeatures() const { return m_settings.features; }
    void setFeatures(const pdf::PDFRenderer::Features& features);

    pdf::RendererEngine getRendererEngine() const { return m_settings.rendererEngine; }
    void setRendererEngine(pdf::RendererEngine rendererEngine);

    void setPreferredMeshResolutionRatio(double ratio);
    void setMinimalMeshResolutionRatio(double ratio);
    void setColorTolerance(double colorTolerance);

    ColorScheme getColorScheme() const { return m_settings.colorScheme; }
    void setColorScheme(ColorScheme colorScheme);

    // Reads only the stored colour scheme, for the start-up program before any
    // window exists. Values other than 0..2 are returned as stored.
    static ColorScheme getColorSchemeStatic();

    // The language as the translator keeps it in the store.
    static Language loadLanguage(QSettings& settings);
    static void saveLanguage(QSettings& settings, Language language);

signals:
    void settingsChanged();

private:
    void upgradeSettings(int version);

    Settings m_settings;
    pdf::PDFCMSSettings m_colorManagementSystemSettings;
};

}   // namespace pdfviewer

Q_DECLARE_OPERATORS_FOR_FLAGS(pdfviewer::PDFViewerSettings::FormAppearanceFlags)
