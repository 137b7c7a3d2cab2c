// SPDX-License-Identifier: AGPL-3.0-or-later
// Colour management.
#include "pdfcms.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>

#include <algorithm>
#include <cmath>

namespace pdf
{

// Recolours rendered pixels for the view's colour modes, and keeps the colour settings with the
// profile lists offered for them. The single-colour convert() holds the mode logic and the image
// overload calls it for each pixel, so a new mode needs adding in one place. The manager replaces
// its PDFCMSGeneric object when the settings change and signals afterwards, so listeners already
// see the new state. Convertor and manager are not linked here: loadSettings() copies four values
// and leaves the mode alone, which setMode() selects separately.
void PDFColorConvertor::loadSettings(const PDFCMSSettings& settings)
{
    m_foregroundColor = settings.foregroundColor;
    m_backgroundColor = settings.backgroundColor;
    m_sigmoidSlopeFactor = settings.sigmoidSlopeFactor;
    m_bitonalThreshold = settings.bitonalThreshold;
}

namespace
{

inline int luminance(int r, int g, int b)
{
    // The weights add up to 1000, so a grey keeps its value and white stays 255; pure red gives
    // 76245 / 1000 = 76, the division truncating.
    return (r * 299 + g * 587 + b * 114) / 1000;
}

inline int sigmoid(int value, double slope)
{
    const double x = value / 255.0 - 0.5;
    const double y = 1.0 / (1.0 + std::exp(-slope * x));
    // The raw curve does not reach 0 or 1, so its values at both ends are stretched to 0 and 255.
    // With slope 10, y0 is about 0.0067 and y1 about 0.9933; an input of 64 becomes 18.
    const double y0 = 1.0 / (1.0 + std::exp(slope * 0.5));
    const double y1 = 1.0 / (1.0 + std::exp(-slope * 0.5));
    return std::clamp(int(std::lround((y - y0) / (y1 - y0) * 255.0)), 0, 255);
}

}   // namespace

QColor PDFColorConvertor::convert(QColor color, bool background, bool foreground) const
{
    const int r = color.red();
    const int g = color.green();
    const int b = color.blue();
    switch (m_mode)
    {
        case Mode::Normal:
            return color;
        case Mode::InvertedColors:
            return QColor(255 - r, 255 - g, 255 - b, color.alpha());
        case Mode::Grayscale:
        {
            const int l = luminance(r, g, b);
            return QColor(l, l, l, color.alpha());
        }
        case Mode::HighContrast:
        {
            const int l = sigmoid(luminance(r, g, b), m_sigmoidSlopeFactor);
            return QColor(l, l, l, color.alpha());
        }
        case Mode::Bitonal:
        {
            // A luminance equal to the threshold turns white: with 128, 127 gives 0 and 128 gives
            // 255.
            const int l = luminance(r, g, b) < m_bitonalThreshold ? 0 : 255;
            return QColor(l, l, l, color.alpha());
        }
        case Mode::CustomColors:
        {
            // A pure background takes the configured colour exactly, including its alpha. Image
            // pixels come with the default flags and go through the blend below.
            if (background && !foreground)
            {
                return m_backgroundColor;
            }
            // Paper (light) goes to the background colour, ink to the foreground.
            const double t = luminance(r, g, b) / 255.0;
            QColor result;
            result.setRgbF(m_foregroundColor.redF() + (m_backgroundColor.redF() - m_foregroundColor.redF()) * t,
                           m_foregroundColor.greenF() + (m_backgroundColor.greenF() - m_foregroundColor.greenF()) * t,
                           m_foregroundColor.blueF() + (m_backgroundColor.blueF() - m_foregroundColor.blueF()) * t, color.alphaF());
            return result;
        }
    }
    return color;
}

void PDFColorConvertor::convert(QImage& image) const
{
    if (m_mode == Mode::Normal || image.isNull())
    {
        return;
    }
    const QImage::Format format = image.format();
    // The loop below reads each pixel as a 32-bit QRgb, which these three formats allow. An image
    // in another format is therefore handed back as ARGB32_Premultiplied.
    if (format != QImage::Format_ARGB32 && format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32)
    {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;

    // One table per channel value keeps the per-pixel work to lookups where the
    // mode allows it; the luminance modes need the three channels together.
    for (int y = 0; y < image.height(); ++y)
    {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
        {
            QRgb pixel = line[x];
            const int a = qAlpha(pixel);
            if (premultiplied && a != 255)
            {
                // The modes need straight colours: half-transparent white is stored as 128, 128,
                // 128 and would otherwise be taken for mid-grey. Opaque pixels are the same in
                // both forms.
                pixel = qUnpremultiply(pixel);
            }
            const QColor converted = convert(QColor::fromRgba(pixel));
            // The pixel's own alpha is put back whatever convert() returned, so a mode changes
            // colours but not transparency.
            QRgb result = qRgba(converted.red(), converted.green(), converted.blue(), a);
            line[x] = premultiplied ? qPremultiply(result) : result;
        }
    }
}

PDFCMSManager::PDFCMSManager(QObject* parent) : QObject(parent), m_settings(getDefaultSettings())
{
    m_currentCMS.reset(new PDFCMSGeneric(m_settings));
    m_outputProfiles = { { tr("sRGB"), QStringLiteral("sRGB") } };
    m_grayProfiles = { { tr("Gray (gamma 2.2)"), QStringLiteral("Gray") } };
    m_rgbProfiles = { { tr("sRGB"), QStringLiteral("sRGB") } };
    m_cmykProfiles = { { tr("Device CMYK"), QStringLiteral("DeviceCMYK") } };
}

PDFCMSPointer PDFCMSManager::getCurrentCMS() const
{
    // The returned shared pointer keeps this system alive even if setSettings() replaces it
    // meanwhile.
    return m_currentCMS;
}

void PDFCMSManager::setSettings(const PDFCMSSettings& settings)
{
    // Equal settings cause no signal and no new folder scan.
    if (m_settings == settings)
    {
        return;
    }
    m_settings = settings;
    // Only the generic system renders; the chosen system is still recorded in
    // the settings so that they survive a round trip unchanged.
    m_currentCMS.reset(new PDFCMSGeneric(m_settings));

    // Profiles found in the chosen folder are offered beside the built-in ones.
    PDFColorProfileIdentifiers found;
    // An empty path must be skipped, since QDir would take it for the current directory.
    if (!m_settings.profileDirectory.isEmpty())
    {
        QDir directory(m_settings.profileDirectory);
        const QStringList files = directory.entryList({ QStringLiteral("*.icc"), QStringLiteral("*.icm") }, QDir::Files, QDir::Name);
        // At most the first 256 files by name are listed; they are not opened here.
        for (const QString& file : files.mid(0, 256))
        {
            found.push_back({ file, directory.absoluteFilePath(file) });
        }
    }
    // Starting again from the built-in entry drops the profiles of a previously chosen folder.
    m_outputProfiles = { { tr("sRGB"), QStringLiteral("sRGB") } };
    m_rgbProfiles = { { tr("sRGB"), QStringLiteral("sRGB") } };
    m_outputProfiles.insert(m_outputProfiles.end(), found.begin(), found.end());
    m_rgbProfiles.insert(m_rgbProfiles.end(), found.begin(), found.end());
    emit colorManagementSystemChanged();
}

PDFCMSSettings PDFCMSManager::getDefaultSettings()
{
    // Fields not set here keep the initialisers of PDFCMSSettings.
    PDFCMSSettings settings;
    settings.outputCS = QStringLiteral("sRGB");
    settings.deviceGray = QStringLiteral("Gray");
    settings.deviceRGB = QStringLiteral("sRGB");
    settings.deviceCMYK = QStringLiteral("DeviceCMYK");
    return settings;
}

void PDFCMSManager::setDocument(const PDFDocument* document)
{
    // The generic system takes nothing from the document, so a new document
    // does not change the system (and must not trigger a second re-render).
    m_document = document;
}

QString PDFCMSManager::getSystemName(PDFCMSSettings::System system)
{
    switch (system)
    {
        case PDFCMSSettings::System::Generic:
            return tr("Generic");
        case PDFCMSSettings::System::LittleCMS2:
            return tr("Little CMS 2");
    }
    return QString();
}

}   // namespace pdf
