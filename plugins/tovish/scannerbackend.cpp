#include "scannerbackend.h"
#include "sanescannerbackend.h"

namespace pdfplugin
{

ScannerBackend::~ScannerBackend() = default;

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
