// SPDX-License-Identifier: AGPL-3.0-or-later
// Records that travel between the scan dialog, the scanner back-end and the page builder, and the abstract back-end through which scanners are reached.
#include "scannerbackend.h"
#include "sanescannerbackend.h"

namespace pdfplugin
{

ScannerBackend::~ScannerBackend() = default;

ScannerOptions ScannerBackend::options(const QString& device)
{
    ScannerOptions result;
    result.sources = sources(device);
    return result;
}

void ScannerBackend::cancel()
{
    // Back-ends without anything to interrupt ignore the request.
}

std::unique_ptr<ScannerBackend> createPlatformScannerBackend()
{
    return std::make_unique<SaneScannerBackend>();
}

QString colorModeToScannerName(ScanSettings::ColorMode mode)
{
    switch (mode)
    {
        case ScanSettings::Grayscale:
            return QStringLiteral("Gray");
        case ScanSettings::Lineart:
            return QStringLiteral("Lineart");
        case ScanSettings::Color:
        default:
            return QStringLiteral("Color");
    }
}

}   // namespace pdfplugin
