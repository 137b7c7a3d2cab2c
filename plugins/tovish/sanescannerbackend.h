// SPDX-License-Identifier: AGPL-3.0-or-later
// Scanner back-end on the SANE scanner access library.
#pragma once

#include "scannerbackend.h"

#include <sane/sane.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace pdfplugin
{

class SaneScannerBackend : public ScannerBackend
{
public:
    SaneScannerBackend();
    ~SaneScannerBackend() override;

    QString backendName() const override;
    std::vector<ScannerDevice> devices(QString* errorMessage) override;
    QStringList sources(const QString& device) override;
    ScannerOptions options(const QString& device) override;
    ScanResult scan(const ScanSettings& settings) override;
    void cancel() override;

    // Option helpers; each takes an open handle.
    int findOption(SANE_Handle handle, const char* name) const;
    bool setOptionInt(SANE_Handle handle, const char* name, int value);
    int getOptionInt(SANE_Handle handle, const char* name, int fallback);
    bool setOptionLength(SANE_Handle handle, const char* name, double millimetres, int dpi);
    bool setOptionString(SANE_Handle handle, const char* name, const QString& value);
    // The values a string option may take; empty when it has no such list.
    QStringList getOptionValues(SANE_Handle handle, const char* name) const;
    // The upper or lower limit of a length option in millimetres (pixels at
    // the device's resolution); 0 when it has no range or cannot be converted.
    double getOptionLengthLimit(SANE_Handle handle, const char* name, bool upper);

    // Reads the frame that sane_start began into one image.
    // overNetwork: the device is one of the net back-end (a saned server).
    QImage readImage(SANE_Handle handle, int dpi, bool overNetwork, QString* errorMessage);

    // One sane_read: fills at most maxLength bytes and reports how many arrived.
    using FrameReader = std::function<SANE_Status(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length)>;

    // The device-independent part of readImage: reads a frame described by
    // parameters through read and turns it into an image of the given dpi.
    static QImage readFrame(const SANE_Parameters& parameters, const FrameReader& read, int dpi, QString* errorMessage);

    // Puts devices in the preferred order: airscan first, then hpaio, then the
    // other back-ends, escl last; equal ranks keep their order.
    static void sortDevices(std::vector<ScannerDevice>& devices);

private:
    bool initialized = false;
    std::atomic<SANE_Handle> activeHandle{nullptr};
    std::atomic<bool> cancelRequested{false};

    // Held by cancel() while it reaches the published handle and by scan()
    // while it withdraws it, so that sane_cancel never meets a closed handle.
    std::mutex handleMutex;
};

}   // namespace pdfplugin
