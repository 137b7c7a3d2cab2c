// SPDX-License-Identifier: AGPL-3.0-or-later
// Records that travel between the scan dialog, the scanner back-end and the
// page builder, and the abstract back-end through which scanners are reached.
#pragma once

#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <vector>

namespace pdfplugin
{

struct ScanSettings
{
    enum ColorMode : int
    {
        Color = 0,
        Grayscale = 1,
        Lineart = 2,
    };

    QString device;
    QString source;
    int resolution = 300;
    ColorMode colorMode = Color;
    int maxPages = 1;
    double pageWidthMm = 0.0;
    double pageHeightMm = 0.0;
    std::function<void(int)> pageScanned;
};

struct ScannerDevice
{
    QString name;
    QString label;
    QString vendor;
    QString model;
};

struct ScannedPage
{
    QImage image;
    int dpiX = 300;
    int dpiY = 300;
};

// What a device offers: its sources and colour modes (the values of its
// "mode" option) as it names them, and the largest area it scans. Empty lists
// and an empty size when the device does not say.
struct ScannerOptions
{
    QStringList sources;
    QStringList modes;
    QSizeF scanAreaMm;
};

struct ScanResult
{
    std::vector<ScannedPage> pages;
    QString errorMessage;
};

class ScannerBackend
{
public:
    ScannerBackend() = default;
    virtual ~ScannerBackend();

    ScannerBackend(const ScannerBackend&) = delete;
    ScannerBackend& operator=(const ScannerBackend&) = delete;

    virtual QString backendName() const = 0;
    virtual std::vector<ScannerDevice> devices(QString* errorMessage) = 0;
    virtual QStringList sources(const QString& device) = 0;
    // The device's options; by default only its sources are known.
    virtual ScannerOptions options(const QString& device);
    virtual ScanResult scan(const ScanSettings& settings) = 0;

    // Called from the GUI thread while another call runs on the worker.
    virtual void cancel();
};

// The back-end of this platform; null when there is none.
std::unique_ptr<ScannerBackend> createPlatformScannerBackend();

// Value of the scanner's "mode" option for a colour mode.
QString colorModeToScannerName(ScanSettings::ColorMode mode);

}   // namespace pdfplugin
