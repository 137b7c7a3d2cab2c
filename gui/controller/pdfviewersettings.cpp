// SPDX-License-Identifier: AGPL-3.0-or-later
// Application-wide settings of the viewer and editor, and their persistence in the settings store.
#include "pdfviewersettings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtGui/QColor>

#include <algorithm>

namespace pdfviewer
{

namespace
{

// Holds the settings in memory and moves them to and from a QSettings store, one named group after
// another. Reading goes through StoreReader, which puts a fallback in place of a missing or
// unreadable value; then come the corrections for older stores and a single settingsChanged
// signal. Writing uses the same keys and groups, so a key changed on one side must be changed on
// the other. The setters change memory alone and signal when the value differs; writeSettings is
// what puts the values into the store. The colour scheme can also be read straight from the store
// without an instance.
constexpr const char* ORGANIZATION_AND_APPLICATION_NAME = "PDF Tarn";

// These two features are switched on by readSettings and upgradeSettings for stores from before
// they became defaults.
constexpr pdf::PDFRenderer::Feature SMOOTH_IMAGES = pdf::PDFRenderer::SmoothImages;
constexpr pdf::PDFRenderer::Feature COLOR_ADJUST_ANNOTATIONS = pdf::PDFRenderer::ColorAdjustAnnotations;

// Fallback for the default directory. Qt returns an empty string when it cannot determine the
// location, and the setting is then empty too.
QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Reads keys of one store. A key that is missing, or whose value cannot be
// read as the field's type (text where a number belongs, a broken variant),
// takes its fallback. A store whose file could not be parsed is treated as
// empty, so that half-read garbage never becomes a setting.
class StoreReader
{
public:
    // The status is looked at once, here, so a reader made before the groups are opened keeps the
    // same verdict for all of its reads.
    explicit StoreReader(QSettings& settings) :
        m_settings(settings),
        m_usable(settings.status() != QSettings::FormatError)
    {
    }

    // An invalid variant stands for "missing": the typed readers below fail to convert it and
    // return their fallback. The key is relative to the group open on the store at the moment of
    // the call.
    QVariant value(const QString& key) const
    {
        if (!m_usable)
        {
            return QVariant();
        }
        return m_settings.value(key);
    }

    bool contains(const QString& key) const { return m_usable && m_settings.contains(key); }

    // A value that does not read as its type counts as missing: a damaged or
    // hand-edited store gives defaults rather than zeros (no undo, no features).
    int toInt(const QString& key, int fallback) const
    {
        // The conversion reports failure through ok, since a result of 0 alone could also be a
        // real stored 0. Text such as "12" reads as 12, while "abc" gives the fallback.
        bool ok = false;
        const int result = value(key).toInt(&ok);
        return ok ? result : fallback;
    }

    qint64 toLongLong(const QString& key, qint64 fallback) const
    {
        bool ok = false;
        const qint64 result = value(key).toLongLong(&ok);
        return ok ? result : fallback;
    }

    double toDouble(const QString& key, double fallback) const
    {
        bool ok = false;
        const double result = value(key).toDouble(&ok);
        return ok ? result : fallback;
    }

    // Stricter than QVariant::toBool, which takes nearly any non-empty text as true. Native
    // booleans, the texts true, false, 1 and 0, and numbers are understood.
    bool toBool(const QString& key, bool fallback) const
    {
        const QVariant stored = value(key);
        switch (stored.typeId())
        {
            case QMetaType::Bool:
                return stored.toBool();

            case QMetaType::QString:
            case QMetaType::QByteArray:
            {
                // An INI store hands booleans back as text, so this is the usual path there. "
                // TRUE " is trimmed and lowered to "true" and accepted, whereas "yes" or "2" gives
                // the fallback.
                const QString text = stored.toString().trimmed().toLower();
                if (text == QLatin1String("true") || text == QLatin1String("1"))
                {
                    return true;
                }
                if (text == QLatin1String("false") || text == QLatin1String("0"))
                {
                    return false;
                }
                return fallback;
            }

            default:
            {
                // Numbers follow the C rule that anything but 0 is true, so a numeric 2 is true
                // although the text "2" is not. A missing key also ends up here, fails to convert
                // and takes the fallback.
                bool ok = false;
                const qlonglong number = stored.toLongLong(&ok);
                return ok ? number != 0 : fallback;
            }
        }
    }

    // A stored empty text is a value of its own and is returned as such; the fallback is for a
    // missing key or a type that has no text form.
    QString toString(const QString& key, const QString& fallback) const
    {
        const QVariant stored = value(key);
        return stored.canConvert<QString>() ? stored.toString() : fallback;
    }

    QColor toColor(const QString& key, const QColor& fallback) const
    {
        const QVariant stored = value(key);
        if (!stored.isValid())
        {
            return fallback;
        }
        // A value that is present but does not describe a colour converts to an invalid QColor,
        // which is why validity is tested again after the conversion.
        const QColor color = stored.value<QColor>();
        return color.isValid() ? color : fallback;
    }

    // Enums are stored as their integer values. Renumbering the enumerators of a stored enum would
    // therefore change the meaning of existing stores.
    template<typename Enum>
    Enum toEnum(const QString& key, Enum fallback) const
    {
        return static_cast<Enum>(toInt(key, static_cast<int>(fallback)));
    }

private:
    // A reference to the caller's store, not a copy: beginGroup and endGroup on that store also
    // steer where this reader looks. The store must outlive the reader.
    QSettings& m_settings;
    bool m_usable;
};

}   // namespace

// These are the values of a new settings object and also the fallbacks of readSettings. Since
// writeSettings stores every one of them, a default changed here reaches users whose store lacks
// the key, but not those whose store already holds the old value. The language and colour scheme
// defaults are repeated in loadLanguage and getColorSchemeStatic and have to be kept in step.
PDFViewerSettings::Settings::Settings() :
    features(pdf::PDFRenderer::getDefaultFeatures()),
    rendererEngine(pdf::RendererEngine::Blend2D_Parallel),
    prefetchPages(true),
    preferredMeshResolutionRatio(0.02),
    minimalMeshResolutionRatio(0.005),
    colorTolerance(0.01),
    allowLaunchApplications(true),
    allowLaunchURI(true),
    allowDeveloperMode(false),
    multithreadingStrategy(pdf::PDFExecutionPolicy::Strategy::AlwaysMultithreaded),
    compiledPageCacheLimit(524288),
    thumbnailsCacheLimit(65536),
    fontCacheLimit(32),
    instancedFontCacheLimit(128),
    speechRate(0.0),
    speechPitch(0.0),
    speechVolume(1.0),
    openZoom(QStringLiteral("fitWidth")),
    magnifierSize(100),
    magnifierZoom(2.0),
    maximumUndoSteps(5),
    maximumRedoSteps(5),
    formAppearanceFlags(FormAppearanceFlags(HighlightFields | HighlightRequiredFields)),
    signatureVerificationEnabled(true),
    signatureTreatWarningsAsErrors(false),
    signatureIgnoreCertificateValidityTime(false),
    signatureUseSystemStore(true),
    autoGenerateBookmarks(true),
    authorNameMode(AuthorSystemUserName),
    colorScheme(Automatic),
    sidebarButtonIconSize(0),
    showSidebarOnDocumentOpen(true),
    smoothWheelScrolling(true),
    wheelScrollHorizontalSpeedPercent(100),
    wheelScrollVerticalSpeedPercent(100),
    language(0)
{
}

PDFViewerSettings::PDFViewerSettings(QObject* parent) :
    QObject(parent)
{
}

// Replaces the settings in memory with those of the store. The caller must pass the store with no
// group open, as the version key and the group names are looked up from the current level. The
// colour management fallbacks come from the caller, the others mostly from a fresh Settings
// object.
void PDFViewerSettings::readSettings(QSettings& settings, const pdf::PDFCMSSettings& defaultCMSSettings)
{
    // Fallbacks come from a fresh object and not from m_settings, so a second read of a store with
    // missing keys gives defaults rather than whatever was set before.
    const Settings defaults;
    StoreReader store(settings);

    // Read before the first group is opened, because writeSettings puts this key at the top level.
    // A store without it gives 0, which upgradeSettings takes as the sign of an old one.
    const int version = store.toInt(QStringLiteral("settingsVersion"), 0);

    settings.beginGroup(QStringLiteral("ViewerSettings"));
    m_settings.directory = store.toString(QStringLiteral("defaultDirectory"), documentsFolder());
    // Features are kept as one integer of combined flags. This must come before the two places
    // that force single flags on, or the stored number would overwrite them.
    m_settings.features = pdf::PDFRenderer::Features::fromInt(store.toInt(QStringLiteral("rendererFeaturesv2"), defaults.features.toInt()));

    // Smooth pictures became a default later: switch it on once for every user,
    // and remember that so a user who turns it off keeps it off.
    if (!store.toBool(QStringLiteral("pdftarnSmoothImagesDefault"), false))
    {
        m_settings.features.setFlag(SMOOTH_IMAGES, true);
        // The marker goes into the store at once, so reading settings also writes to the store. On
        // the next read the marker is true, the block is skipped and the stored features stand as
        // they are.
        settings.setValue(QStringLiteral("pdftarnSmoothImagesDefault"), true);
    }

    m_settings.rendererEngine = store.toEnum(QStringLiteral("renderingEngine"), defaults.rendererEngine);
    m_settings.prefetchPages = store.toBool(QStringLiteral("prefetchPages"), defaults.prefetchPages);
    m_settings.preferredMeshResolutionRatio = store.toDouble(QStringLiteral("preferredMeshResolutionRatio"), defaults.preferredMeshResolutionRatio);
    m_settings.minimalMeshResolutionRatio = store.toDouble(QStringLiteral("minimalMeshResolutionRatio"), defaults.minimalMeshResolutionRatio);
    m_settings.colorTolerance = store.toDouble(QStringLiteral("colorTolerance"), defaults.colorTolerance);
    // Two guards work in turn: unreadable text gives the default, and a number that reads well but
    // lies outside the limits is moved to the nearer limit.
    m_settings.compiledPageCacheLimit = std::clamp(store.toLongLong(QStringLiteral("compiledPageCacheLimit"), defaults.compiledPageCacheLimit),
                                                   MinimalCompiledPageCacheLimit, MaximalCompiledPageCacheLimit);
    m_settings.thumbnailsCacheLimit = store.toInt(QStringLiteral("thumbnailsCacheLimit"), defaults.thumbnailsCacheLimit);
    m_settings.fontCacheLimit = store.toInt(QStringLiteral("fontCacheLimit"), defaults.fontCacheLimit);
    m_settings.instancedFontCacheLimit = store.toInt(QStringLiteral("instancedFontCacheLimit"), defaults.instancedFontCacheLimit);
    m_settings.allowLaunchApplications = store.toBool(QStringLiteral("allowLaunchApplications"), defaults.allowLaunchApplications);
    m_settings.allowLaunchURI = store.toBool(QStringLiteral("allowLaunchURI"), defaults.allowLaunchURI);
    m_settings.allowDeveloperMode = store.toBool(QStringLiteral("allowDeveloperMode"), defaults.allowDeveloperMode);
    m_settings.multithreadingStrategy = store.toEnum(QStringLiteral("multithreadingStrategy"), defaults.multithreadingStrategy);
    m_settings.openZoom = store.toString(QStringLiteral("openZoom"), defaults.openZoom);
    m_settings.magnifierSize = store.toInt(QStringLiteral("magnifierSize"), defaults.magnifierSize);
    m_settings.magnifierZoom = store.toDouble(QStringLiteral("magnifierZoom"), defaults.magnifierZoom);
    m_settings.maximumUndoSteps = store.toInt(QStringLiteral("maximumUndoSteps"), defaults.maximumUndoSteps);
    m_settings.maximumRedoSteps = store.toInt(QStringLiteral("maximumRedoSteps"), defaults.maximumRedoSteps);
    m_settings.sidebarButtonIconSize = store.toInt(QStringLiteral("sidebarButtonIconSize"), defaults.sidebarButtonIconSize);
    m_settings.showSidebarOnDocumentOpen = store.toBool(QStringLiteral("showSidebarOnDocumentOpen"), defaults.showSidebarOnDocumentOpen);
    m_settings.smoothWheelScrolling = store.toBool(QStringLiteral("smoothWheelScrolling"), defaults.smoothWheelScrolling);
    // Kept within the same limits as the vertical speed below, so a hand-edited percentage cannot
    // leave the range. The default of 100 applies when the key is missing.
    m_settings.wheelScrollHorizontalSpeedPercent = std::clamp(store.toInt(QStringLiteral("wheelScrollHorizontalSpeedPercent"), defaults.wheelScrollHorizontalSpeedPercent),
                                                              MinimalWheelScrollSpeedPercent, MaximalWheelScrollSpeedPercent);
    m_settings.wheelScrollVerticalSpeedPercent = std::clamp(store.toInt(QStringLiteral("wheelScrollVerticalSpeedPercent"), defaults.wheelScrollVerticalSpeedPercent),
                                                            MinimalWheelScrollSpeedPercent, MaximalWheelScrollSpeedPercent);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("ColorManagementSystemSettings"));
    // A reference, so the assignments below go straight into the member. The values are replaced
    // one by one, and listeners hear of them through the signal at the end.
    pdf::PDFCMSSettings& cms = m_colorManagementSystemSettings;
    cms.system = store.toEnum(QStringLiteral("system"), defaultCMSSettings.system);
    cms.accuracy = store.toEnum(QStringLiteral("accuracy"), defaultCMSSettings.accuracy);
    cms.intent = store.toEnum(QStringLiteral("intent"), defaultCMSSettings.intent);
    cms.colorAdaptationXYZ = store.toEnum(QStringLiteral("colorAdaptationXYZ"), defaultCMSSettings.colorAdaptationXYZ);
    cms.isBlackPointCompensationActive = store.toBool(QStringLiteral("isBlackPointCompensationActive"), defaultCMSSettings.isBlackPointCompensationActive);
    cms.isWhitePaperColorTransformed = store.toBool(QStringLiteral("isWhitePaperColorTransformed"), defaultCMSSettings.isWhitePaperColorTransformed);
    cms.isConsiderOutputIntent = store.toBool(QStringLiteral("isConsiderOutputIntent"), defaultCMSSettings.isConsiderOutputIntent);
    cms.outputCS = store.toString(QStringLiteral("outputCS"), defaultCMSSettings.outputCS);
    cms.deviceGray = store.toString(QStringLiteral("deviceGray"), defaultCMSSettings.deviceGray);
    cms.deviceRGB = store.toString(QStringLiteral("deviceRGB"), defaultCMSSettings.deviceRGB);
    cms.deviceCMYK = store.toString(QStringLiteral("deviceCMYK"), defaultCMSSettings.deviceCMYK);
    cms.softProofingProfile = store.toString(QStringLiteral("softProofingProfile"), defaultCMSSettings.softProofingProfile);
    cms.proofingIntent = store.toEnum(QStringLiteral("proofingIntent"), defaultCMSSettings.proofingIntent);
    cms.outOfGamutColor = store.toColor(QStringLiteral("outOfGamutColor"), defaultCMSSettings.outOfGamutColor);
    cms.profileDirectory = store.toString(QStringLiteral("profileDirectory"), defaultCMSSettings.profileDirectory);
    cms.foregroundColor = store.toColor(QStringLiteral("foregroundColor"), defaultCMSSettings.foregroundColor);
    cms.backgroundColor = store.toColor(QStringLiteral("backgroundColor"), defaultCMSSettings.backgroundColor);
    cms.sigmoidSlopeFactor = store.toDouble(QStringLiteral("sigmoidSlopeFactor"), defaultCMSSettings.sigmoidSlopeFactor);
    cms.bitonalThreshold = store.toInt(QStringLiteral("bitonalThreshold"), defaultCMSSettings.bitonalThreshold);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("SpeechSettings"));
    m_settings.speechEngine = store.toString(QStringLiteral("speechEngine"), defaults.speechEngine);
    m_settings.speechLocale = store.toString(QStringLiteral("speechLocale"), defaults.speechLocale);
    m_settings.speechVoice = store.toString(QStringLiteral("speechVoice"), defaults.speechVoice);
    m_settings.speechRate = store.toDouble(QStringLiteral("speechRate"), defaults.speechRate);
    m_settings.speechPitch = store.toDouble(QStringLiteral("speechPitch"), defaults.speechPitch);
    m_settings.speechVolume = store.toDouble(QStringLiteral("speechVolume"), defaults.speechVolume);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("Forms"));
    // A combination of flags stored as one integer, like the renderer features; a missing key
    // gives both highlighting flags from the defaults.
    m_settings.formAppearanceFlags = FormAppearanceFlags::fromInt(store.toInt(QStringLiteral("formAppearance"), defaults.formAppearanceFlags.toInt()));
    settings.endGroup();

    settings.beginGroup(QStringLiteral("Signature"));
    m_settings.signatureVerificationEnabled = store.toBool(QStringLiteral("signatureVerificationEnabled"), defaults.signatureVerificationEnabled);
    m_settings.signatureTreatWarningsAsErrors = store.toBool(QStringLiteral("signatureTreatWarningsAsErrors"), defaults.signatureTreatWarningsAsErrors);
    m_settings.signatureIgnoreCertificateValidityTime = store.toBool(QStringLiteral("signatureIgnoreCertificateValidityTime"), defaults.signatureIgnoreCertificateValidityTime);
    m_settings.signatureUseSystemStore = store.toBool(QStringLiteral("signatureUseSystemStore"), defaults.signatureUseSystemStore);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("Bookmarks"));
    m_settings.autoGenerateBookmarks = store.toBool(QStringLiteral("autoGenerateBookmarks"), defaults.autoGenerateBookmarks);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("Author"));
    // The stored mode is taken as it is first, and may be replaced just below once the marker of
    // this group has been looked up.
    m_settings.authorNameMode = store.toEnum(QStringLiteral("authorNameMode"), defaults.authorNameMode);
    m_settings.customAuthorName = store.toString(QStringLiteral("customAuthorName"), defaults.customAuthorName);
    // Older versions stored "anonymous" without the user choosing it; until the
    // first write of this version marks the group, such a mode means the default.
    if (!store.contains(QStringLiteral("pdfTarnAuthorDefault")) && m_settings.authorNameMode == AuthorAnonymous)
    {
        // The marker is looked up while the Author group is still open. As writeSettings stores
        // it, an anonymous mode that the user picks and saves later passes this test and is kept.
        // Other modes are left alone even in a store without the marker.
        m_settings.authorNameMode = defaults.authorNameMode;
    }
    settings.endGroup();

    settings.beginGroup(QStringLiteral("ColorScheme"));
    m_settings.colorScheme = store.toEnum(QStringLiteral("colorScheme"), defaults.colorScheme);
    settings.endGroup();

    // Called after endGroup because loadLanguage opens its own group. Groups nest, so inside the
    // previous one the key would be sought under ColorScheme/Language and the language would fall
    // back to 0.
    m_settings.language = loadLanguage(settings);

    // Has to follow the reading of the features, since it sets a flag on top of the loaded value.
    upgradeSettings(version);

    // Sent once, after all groups and corrections, so listeners see the complete set. Unlike the
    // setters, this signals even when the values read equal the ones before.
    emit settingsChanged();
}

// Stores every setting, including those that still have their default. Any group left open by the
// caller would become a prefix of all the keys, so the store has to come with none open.
void PDFViewerSettings::writeSettings(QSettings& settings)
{
    // Written outside the groups, where readSettings looks for it. From then on the version reads
    // as 1 and upgradeSettings leaves the user's choice of features alone.
    settings.setValue(QStringLiteral("settingsVersion"), 1);

    settings.beginGroup(QStringLiteral("ViewerSettings"));
    settings.setValue(QStringLiteral("defaultDirectory"), m_settings.directory);
    settings.setValue(QStringLiteral("rendererFeaturesv2"), m_settings.features.toInt());
    // Enums are cast to int here and in the other groups, because toEnum reads them back as
    // integers.
    settings.setValue(QStringLiteral("renderingEngine"), static_cast<int>(m_settings.rendererEngine));
    settings.setValue(QStringLiteral("prefetchPages"), m_settings.prefetchPages);
    settings.setValue(QStringLiteral("preferredMeshResolutionRatio"), m_settings.preferredMeshResolutionRatio);
    settings.setValue(QStringLiteral("minimalMeshResolutionRatio"), m_settings.minimalMeshResolutionRatio);
    settings.setValue(QStringLiteral("colorTolerance"), m_settings.colorTolerance);
    settings.setValue(QStringLiteral("compiledPageCacheLimit"), m_settings.compiledPageCacheLimit);
    settings.setValue(QStringLiteral("thumbnailsCacheLimit"), m_settings.thumbnailsCacheLimit);
    settings.setValue(QStringLiteral("fontCacheLimit"), m_settings.fontCacheLimit);
    settings.setValue(QStringLiteral("instancedFontCacheLimit"), m_settings.instancedFontCacheLimit);
    settings.setValue(QStringLiteral("allowLaunchApplications"), m_settings.allowLaunchApplications);
    settings.setValue(QStringLiteral("allowLaunchURI"), m_settings.allowLaunchURI);
    settings.setValue(QStringLiteral("allowDeveloperMode"), m_settings.allowDeveloperMode);
    settings.setValue(QStringLiteral("multithreadingStrategy"), static_cast<int>(m_settings.multithreadingStrategy));
    settings.setValue(QStringLiteral("openZoom"), m_settings.openZoom);
    settings.setValue(QStringLiteral("magnifierSize"), m_settings.magnifierSize);
    settings.setValue(QStringLiteral("magnifierZoom"), m_settings.magnifierZoom);
    settings.setValue(QStringLiteral("maximumUndoSteps"), m_settings.maximumUndoSteps);
    settings.setValue(QStringLiteral("maximumRedoSteps"), m_settings.maximumRedoSteps);
    settings.setValue(QStringLiteral("sidebarButtonIconSize"), m_settings.sidebarButtonIconSize);
    settings.setValue(QStringLiteral("showSidebarOnDocumentOpen"), m_settings.showSidebarOnDocumentOpen);
    settings.setValue(QStringLiteral("smoothWheelScrolling"), m_settings.smoothWheelScrolling);
    settings.setValue(QStringLiteral("wheelScrollHorizontalSpeedPercent"), m_settings.wheelScrollHorizontalSpeedPercent);
    settings.setValue(QStringLiteral("wheelScrollVerticalSpeedPercent"), m_settings.wheelScrollVerticalSpeedPercent);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("ColorManagementSystemSettings"));
    const pdf::PDFCMSSettings& cms = m_colorManagementSystemSettings;
    settings.setValue(QStringLiteral("system"), static_cast<int>(cms.system));
    settings.setValue(QStringLiteral("accuracy"), static_cast<int>(cms.accuracy));
    settings.setValue(QStringLiteral("intent"), static_cast<int>(cms.intent));
    settings.setValue(QStringLiteral("colorAdaptationXYZ"), static_cast<int>(cms.colorAdaptationXYZ));
    settings.setValue(QStringLiteral("isBlackPointCompensationActive"), cms.isBlackPointCompensationActive);
    settings.setValue(QStringLiteral("isWhitePaperColorTransformed"), cms.isWhitePaperColorTransformed);
    settings.setValue(QStringLiteral("isConsiderOutputIntent"), cms.isConsiderOutputIntent);
    settings.setValue(QStringLiteral("outputCS"), cms.outputCS);
    settings.setValue(QStringLiteral("deviceGray"), cms.deviceGray);
    settings.setValue(QStringLiteral("deviceRGB"), cms.deviceRGB);
    settings.setValue(QStringLiteral("deviceCMYK"), cms.deviceCMYK);
    settings.setValue(QStringLiteral("softProofingProfile"), cms.softProofingProfile);
    settings.setValue(QStringLiteral("proofingIntent"), static_cast<int>(cms.proofingIntent));
    // The colour is handed over as a QColor variant and left to QSettings to encode; toColor
    // converts it back and checks that it is valid.
    settings.setValue(QStringLiteral("outOfGamutColor"), cms.outOfGamutColor);
    settings.setValue(QStringLiteral("profileDirectory"), cms.profileDirectory);
    settings.setValue(QStringLiteral("foregroundColor"), cms.foregroundColor);
    settings.setValue(QStringLiteral("backgroundColor"), cms.backgroundColor);
    settings.setValue(QStringLiteral("sigmoidSlopeFactor"), cms.sigmoidSlopeFactor);
    settings.setValue(QStringLiteral("bitonalThreshold"), cms.bitonalThreshold);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("SpeechSettings"));
    settings.setValue(QStringLiteral("speechEngine"), m_settings.speechEngine);
    settings.setValue(QStringLiteral("speechLocale"), m_settings.speechLocale);
    settings.setValue(QStringLiteral("speechVoice"), m_settings.speechVoice);
    settings.setValue(QStringLiteral("speechRate"), m_settings.speechRate);
    settings.setValue(QStringLiteral("speechPitch"), m_settings.speechPitch);
    settings.setValue(QStringLiteral("speechVolume"), m_settings.speechVolume);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("Forms"));
    settings.setValue(QStringLiteral("formAppearance"), m_settings.formAppearanceFlags.toInt());
    settings.endGroup();

    settings.beginGroup(QStringLiteral("Signature"));
    settings.setValue(QStringLiteral("signatureVerificationEnabled"), m_settings.signatureVerificationEnabled);
    settings.setValue(QStringLiteral("signatureTreatWarningsAsErrors"), m_settings.signatureTreatWarningsAsErrors);
    settings.setValue(QStringLiteral("signatureIgnoreCertificateValidityTime"), m_settings.signatureIgnoreCertificateValidityTime);
    settings.setValue(QStringLiteral("signatureUseSystemStore"), m_settings.signatureUseSystemStore);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("Bookmarks"));
    settings.setValue(QStringLiteral("autoGenerateBookmarks"), m_settings.autoGenerateBookmarks);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("Author"));
    settings.setValue(QStringLiteral("authorNameMode"), static_cast<int>(m_settings.authorNameMode));
    settings.setValue(QStringLiteral("customAuthorName"), m_settings.customAuthorName);
    // readSettings tests whether this key exists and does not look at its value. Without it, a
    // saved anonymous mode would be turned back into the default on the next read.
    settings.setValue(QStringLiteral("pdfTarnAuthorDefault"), 2);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("ColorScheme"));
    settings.setValue(QStringLiteral("colorScheme"), static_cast<int>(m_settings.colorScheme));
    settings.endGroup();

    // Placed after the last endGroup for the same reason as the load: saveLanguage opens its own
    // group.
    saveLanguage(settings, m_settings.language);
}

// Takes over a whole set of settings with at most one signal. Passing an equal set does nothing,
// so a listener that hands the current settings back does not start a loop. The colour management
// settings are kept separately and are not touched here.
void PDFViewerSettings::setSettings(const Settings& settings)
{
    if (m_settings != settings)
    {
        // Assigned before the signal, here and in the setters below, so that a directly connected
        // listener already reads the new value.
        m_settings = settings;
        emit settingsChanged();
    }
}

void PDFViewerSettings::setDirectory(const QString& directory)
{
    if (m_settings.directory != directory)
    {
        m_settings.directory = directory;
        emit settingsChanged();
    }
}

void PDFViewerSettings::setFeatures(const pdf::PDFRenderer::Features& features)
{
    if (m_settings.features != features)
    {
        m_settings.features = features;
        emit settingsChanged();
    }
}

void PDFViewerSettings::setRendererEngine(pdf::RendererEngine rendererEngine)
{
    if (m_settings.rendererEngine != rendererEngine)
    {
        m_settings.rendererEngine = rendererEngine;
        emit settingsChanged();
    }
}

void PDFViewerSettings::setPreferredMeshResolutionRatio(double ratio)
{
    // An exact comparison without tolerance: going from 0.02 to 0.020001 counts as a change and is
    // signalled.
    if (!(m_settings.preferredMeshResolutionRatio == ratio))
    {
        m_settings.preferredMeshResolutionRatio = ratio;
        emit settingsChanged();
    }
}

void PDFViewerSettings::setMinimalMeshResolutionRatio(double ratio)
{
    if (!(m_settings.minimalMeshResolutionRatio == ratio))
    {
        m_settings.minimalMeshResolutionRatio = ratio;
        emit settingsChanged();
    }
}

void PDFViewerSettings::setColorTolerance(double colorTolerance)
{
    if (!(m_settings.colorTolerance == colorTolerance))
    {
        m_settings.colorTolerance = colorTolerance;
        emit settingsChanged();
    }
}

void PDFViewerSettings::setColorScheme(ColorScheme colorScheme)
{
    if (m_settings.colorScheme != colorScheme)
    {
        m_settings.colorScheme = colorScheme;
        emit settingsChanged();
    }
}

// Reads the scheme straight from the user's INI store, without a settings object. The result is
// therefore the value in the store, and a scheme that was changed in memory but not yet written
// does not show up.
PDFViewerSettings::ColorScheme PDFViewerSettings::getColorSchemeStatic()
{
    // QSettings finds the file by these two names. Each one that the application has not set is
    // replaced on its own by the built-in name.
    QString organization = QCoreApplication::organizationName();
    QString application = QCoreApplication::applicationName();
    if (organization.isEmpty())
    {
        organization = QString::fromLatin1(ORGANIZATION_AND_APPLICATION_NAME);
    }
    if (application.isEmpty())
    {
        application = QString::fromLatin1(ORGANIZATION_AND_APPLICATION_NAME);
    }

    QSettings settings(QSettings::IniFormat, QSettings::UserScope, organization, application);
    StoreReader store(settings);
    settings.beginGroup(QStringLiteral("ColorScheme"));
    // A missing file, a missing key, a file that cannot be parsed and unreadable text all give
    // Automatic, the same default as in the Settings constructor.
    const int colorScheme = store.toInt(QStringLiteral("colorScheme"), Automatic);
    settings.endGroup();
    return static_cast<ColorScheme>(colorScheme);
}

// Works on the given store alone and touches no member, so it can be used apart from readSettings.
// Expects no open group and leaves none open. A missing or unreadable value gives 0, the default
// of the constructor.
PDFViewerSettings::Language PDFViewerSettings::loadLanguage(QSettings& settings)
{
    StoreReader store(settings);
    settings.beginGroup(QStringLiteral("Language"));
    const Language language = store.toInt(QStringLiteral("language"), 0);
    settings.endGroup();
    return language;
}

// Counterpart of loadLanguage: group and key must match the ones used there. Only the store
// changes, not the language held in m_settings.
void PDFViewerSettings::saveLanguage(QSettings& settings, Language language)
{
    settings.beginGroup(QStringLiteral("Language"));
    settings.setValue(QStringLiteral("language"), language);
    settings.endGroup();
}

// Corrects the loaded settings for the version that the store had. A missing or unreadable version
// arrives as 0 and passes the test, as it does for a brand-new store; a store written by
// writeSettings arrives as 1 and is left alone.
void PDFViewerSettings::upgradeSettings(int version)
{
    // Stores written before the version key existed predate colour-adjusted
    // annotations, which are now on by default.
    if (version <= 0)
    {
        // Changes the value in memory; the store keeps its old features until the next
        // writeSettings, which also records the version, so a user who later turns the feature off
        // and saves keeps it off.
        m_settings.features.setFlag(COLOR_ADJUST_ANNOTATIONS, true);
    }
}

}   // namespace pdfviewer
