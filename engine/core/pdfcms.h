// SPDX-License-Identifier: AGPL-3.0-or-later
// Colour management: the settings record, the colour management system the
// renderer consults, and the colour post-processing of the view's colour modes.
//
// Rendering goes through MuPDF's own device colour conversions, so the system
// here is a pass-through (device colours); the settings are kept and handed on
// unchanged so that the options pages and persisted settings round-trip.
#pragma once

#include "pdfglobal.h"

#include <QtCore/QObject>
#include <QtCore/QSharedPointer>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <vector>

namespace pdf
{

class PDFDocument;

struct VANTORCORE_EXPORT PDFCMSSettings
{
    enum class System
    {
        Generic = 0,
        LittleCMS2 = 1
    };

    enum class Accuracy
    {
        Low = 0,
        Medium = 1,
        High = 2
    };

    enum class ColorAdaptationXYZ
    {
        None = 0,
        XYZScaling = 1,
        CAT97 = 2,
        CAT02 = 3,
        Bradford = 4
    };

    enum class RenderingIntent
    {
        Auto = 0,
        Perceptual = 1,
        AbsoluteColorimetric = 2,
        RelativeColorimetric = 3,
        Saturation = 4
    };

    System system = System::Generic;
    Accuracy accuracy = Accuracy::Medium;
    RenderingIntent intent = RenderingIntent::Auto;
    ColorAdaptationXYZ colorAdaptationXYZ = ColorAdaptationXYZ::Bradford;
    bool isBlackPointCompensationActive = true;
    bool isWhitePaperColorTransformed = false;
    bool isConsiderOutputIntent = true;
    QString outputCS;
    QString deviceGray;
    QString deviceRGB;
    QString deviceCMYK;
    QString softProofingProfile;
    RenderingIntent proofingIntent = RenderingIntent::Auto;
    QColor outOfGamutColor = Qt::red;
    QString profileDirectory;
    // Colours of the "custom colours" view mode: text/lines in the foreground
    // colour on the background colour.
    QColor foregroundColor = Qt::green;
    QColor backgroundColor = Qt::black;
    // Steepness of the high-contrast curve.
    double sigmoidSlopeFactor = 10.0;
    // Luminance (0-255) below which the bitonal mode paints black.
    int bitonalThreshold = 128;

    bool operator==(const PDFCMSSettings&) const = default;
};

// Post-processing of rendered pixels for the view's colour modes (inverted,
// greyscale, high contrast, bitonal, custom colours).
class VANTORCORE_EXPORT PDFColorConvertor
{
public:
    enum class Mode
    {
        Normal,
        InvertedColors,
        Grayscale,
        HighContrast,
        Bitonal,
        CustomColors
    };

    PDFColorConvertor() = default;

    Mode getMode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }
    bool isActive() const { return m_mode != Mode::Normal; }

    QColor getForegroundColor() const { return m_foregroundColor; }
    QColor getBackgroundColor() const { return m_backgroundColor; }
    void setForegroundColor(const QColor& color) { m_foregroundColor = color; }
    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }
    double getSigmoidSlopeFactor() const { return m_sigmoidSlopeFactor; }
    void setSigmoidSlopeFactor(double factor) { m_sigmoidSlopeFactor = factor; }
    int getBitonalThreshold() const { return m_bitonalThreshold; }
    void setBitonalThreshold(int threshold) { m_bitonalThreshold = threshold; }
    // Takes the colours, slope and threshold from the settings.
    void loadSettings(const PDFCMSSettings& settings);

    QColor convert(QColor color, bool background = false, bool foreground = true) const;
    // Converts an ARGB32, ARGB32_Premultiplied or RGB32 image in place.
    void convert(QImage& image) const;

private:
    Mode m_mode = Mode::Normal;
    QColor m_foregroundColor = Qt::green;
    QColor m_backgroundColor = Qt::black;
    double m_sigmoidSlopeFactor = 10.0;
    int m_bitonalThreshold = 128;
};

// The colour management system the renderer uses.
class VANTORCORE_EXPORT PDFCMS
{
public:
    virtual ~PDFCMS() = default;

    virtual bool isCompatible(const PDFCMSSettings& settings) const = 0;
    // Paper colour as it appears on the screen.
    virtual QColor getPaperColor() const { return Qt::white; }
    const PDFCMSSettings& getSettings() const { return m_settings; }

protected:
    PDFCMSSettings m_settings;
};

using PDFCMSPointer = QSharedPointer<PDFCMS>;

// Device colours without profiles.
class VANTORCORE_EXPORT PDFCMSGeneric : public PDFCMS
{
public:
    PDFCMSGeneric() = default;
    explicit PDFCMSGeneric(const PDFCMSSettings& settings) { m_settings = settings; }

    bool isCompatible(const PDFCMSSettings& settings) const override { return settings.system == PDFCMSSettings::System::Generic; }
};

struct VANTORCORE_EXPORT PDFColorProfileIdentifier
{
    QString name;  // shown to the user
    QString id;    // stored in the settings
};

using PDFColorProfileIdentifiers = std::vector<PDFColorProfileIdentifier>;

class VANTORCORE_EXPORT PDFCMSManager : public QObject
{
    Q_OBJECT

public:
    explicit PDFCMSManager(QObject* parent = nullptr);

    // The system in use; the caller keeps the pointer for the duration of its work.
    PDFCMSPointer getCurrentCMS() const;
    const PDFCMSSettings& getSettings() const { return m_settings; }
    void setSettings(const PDFCMSSettings& settings);
    static PDFCMSSettings getDefaultSettings();

    // Output intents of the document may take part in colour conversion.
    void setDocument(const PDFDocument* document);
    const PDFDocument* getDocument() const { return m_document; }

    static QString getSystemName(PDFCMSSettings::System system);

    const PDFColorProfileIdentifiers& getOutputProfiles() const { return m_outputProfiles; }
    const PDFColorProfileIdentifiers& getGrayProfiles() const { return m_grayProfiles; }
    const PDFColorProfileIdentifiers& getRGBProfiles() const { return m_rgbProfiles; }
    const PDFColorProfileIdentifiers& getCMYKProfiles() const { return m_cmykProfiles; }

signals:
    void colorManagementSystemChanged();

private:
    PDFCMSSettings m_settings;
    PDFCMSPointer m_currentCMS;
    const PDFDocument* m_document = nullptr;
    PDFColorProfileIdentifiers m_outputProfiles;
    PDFColorProfileIdentifiers m_grayProfiles;
    PDFColorProfileIdentifiers m_rgbProfiles;
    PDFColorProfileIdentifiers m_cmykProfiles;
};

}   // namespace pdf
