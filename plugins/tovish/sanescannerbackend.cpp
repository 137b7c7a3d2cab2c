// SPDX-License-Identifier: AGPL-3.0-or-later
// Scanner back-end on the SANE scanner access library.
#include "sanescannerbackend.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace pdfplugin
{

namespace
{

// Lists scanners, reports their options and scans pages into images through the SANE C interface.
// The constructor starts the library and the destructor ends it; devices(), options() and scan()
// give up early when that start failed. scan() opens a device, sets its options and then repeats
// sane_start() and readImage() for each page. readImage() hands the frame's parameters and a read
// callback to readFrame(), which collects the bytes and converts them without knowing the handle.
// cancel() is meant for another thread and shares a flag and the active handle with scan(), the
// handle guarded by handleMutex.
constexpr qint64 MAX_IMAGE_BYTES = 1073741824;      // 1 GiB
constexpr qint64 MAX_READ_BYTES = 16777216;         // 16 MiB per sane_read
// The size of the buffer that takes surplus data, which is read and thrown away.
constexpr qint64 SCRATCH_BYTES = 65536;
// The room reserved at first, in lines, when the device cannot tell the height in advance; it
// doubles as needed.
constexpr qint64 UNKNOWN_HEIGHT_LINES = 1024;
// The longest line accepted with an unknown height: 1048576 bytes times 1024 lines is exactly
// MAX_IMAGE_BYTES, so the first reservation cannot exceed the limit.
constexpr qint64 MAX_UNKNOWN_HEIGHT_LINE_BYTES = 1048576;

// Copies the text, so the result outlives the library's own string. Null and empty both give an
// empty string. The local 8-bit encoding matches the toLocal8Bit() calls that turn a device name
// back before sane_open().
QString fromSane(const char* text)
{
    if (!text || !*text)
    {
        return QString();
    }
    return QString::fromLocal8Bit(text);
}

// Turns a status into a text for the user: own advice where the user can do something about it,
// otherwise the library's description.
QString saneStatusMessage(SANE_Status status)
{
    // No back-end defines such a status: it is what the net back-end hands
    // on (an answer never received) once the connection to its server broke.
    if (status < SANE_STATUS_GOOD || status > SANE_STATUS_ACCESS_DENIED)
    {
        status = SANE_STATUS_IO_ERROR;
    }
    switch (status)
    {
        case SANE_STATUS_DEVICE_BUSY:
            return QObject::tr("The scanner is busy (another scan or a print job may be running). Wait a moment and scan again.");
        case SANE_STATUS_JAMMED:
            return QObject::tr("The paper jammed in the document feeder. This often happens when the feeder is too full or two sheets were pulled in at once. Clear the jam on the scanner, put the pages that were not scanned back in (fewer at a time), and scan again.");
        case SANE_STATUS_NO_DOCS:
            return QObject::tr("There is no paper in the document feeder.");
        case SANE_STATUS_COVER_OPEN:
            return QObject::tr("The scanner cover or the document feeder is open. Close it and scan again.");
        case SANE_STATUS_IO_ERROR:
            return QObject::tr("The connection to the scanner failed (%1). Check that the scanner is switched on and connected, and scan again.").arg(fromSane(sane_strstatus(SANE_STATUS_IO_ERROR)));
        // These statuses keep the wording of sane_strstatus(), which does not pass through tr().
        default:
            return fromSane(sane_strstatus(status));
    }
}

// The size is shown in whole units of 1048576 bytes, rounded down: 1610612736 bytes appear as 1536
// MB.
QString tooLargeMessage(qint64 bytes)
{
    return QObject::tr("The scanned image would be too large (%1 MB). Choose a lower resolution.").arg(bytes / 1048576);
}

// A lower rank comes earlier in the list. The prefix before the colon names the SANE back-end, and
// one scanner can show up through several of them. Names without a rank of their own get 2, which
// puts them ahead of escl at 3.
int deviceRank(const QString& name)
{
    if (name.startsWith(QLatin1String("airscan:")))
    {
        return 0;
    }
    if (name.startsWith(QLatin1String("hpaio:")))
    {
        return 1;
    }
    if (name.startsWith(QLatin1String("escl:")))
    {
        return 3;
    }
    return 2;
}

// Resizes without letting an allocation failure escape to the worker thread.
bool resizeBuffer(QByteArray& buffer, qint64 size)
{
    try
    {
        buffer.resize(size);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return buffer.size() == size;
}

}   // namespace

// Records whether the start succeeded. The other methods test this before they call into the
// library, and the destructor calls sane_exit() only after a successful start.
SaneScannerBackend::SaneScannerBackend()
{
    SANE_Int versionCode = 0;
    initialized = sane_init(&versionCode, nullptr) == SANE_STATUS_GOOD;
}

SaneScannerBackend::~SaneScannerBackend()
{
    if (initialized)
    {
        sane_exit();
    }
}

QString SaneScannerBackend::backendName() const
{
    return QStringLiteral("SANE");
}

// An empty list can mean no scanner or a failure; the error text tells them apart, as it is
// cleared first and set only on failure. The pointer may be null if the caller does not need the
// text.
std::vector<ScannerDevice> SaneScannerBackend::devices(QString* errorMessage)
{
    std::vector<ScannerDevice> result;
    if (errorMessage)
    {
        errorMessage->clear();
    }

    if (!initialized)
    {
        if (errorMessage)
        {
            *errorMessage = QObject::tr("Failed to initialize SANE.");
        }
        return result;
    }

    const SANE_Device** list = nullptr;
    // SANE_FALSE asks for devices on the network as well as local ones.
    const SANE_Status status = sane_get_devices(&list, SANE_FALSE);
    if (status != SANE_STATUS_GOOD)
    {
        if (errorMessage)
        {
            *errorMessage = saneStatusMessage(status);
        }
        return result;
    }

    // The list ends with a null pointer and belongs to SANE, which may drop it at the next query,
    // so each text is copied.
    for (const SANE_Device** entry = list; entry && *entry; ++entry)
    {
        ScannerDevice device;
        device.name = fromSane((*entry)->name);
        device.label = device.name;
        device.vendor = fromSane((*entry)->vendor);
        device.model = fromSane((*entry)->model);
        result.push_back(std::move(device));
    }

    sortDevices(result);
    return result;
}

void SaneScannerBackend::sortDevices(std::vector<ScannerDevice>& devices)
{
    // A stable sort keeps the order SANE reported among devices of equal rank.
    std::stable_sort(devices.begin(), devices.end(), [](const ScannerDevice& left, const ScannerDevice& right) {
        return deviceRank(left.name) < deviceRank(right.name);
    });
}

QStringList SaneScannerBackend::sources(const QString& device)
{
    return options(device).sources;
}

// Opens the device just for the query. Without SANE, or when the device cannot be opened, the
// result keeps its default values. Between sane_open() and sane_close() there is no early return,
// so the handle is closed on each path.
ScannerOptions SaneScannerBackend::options(const QString& device)
{
    ScannerOptions result;
    if (!initialized)
    {
        return result;
    }

    const QByteArray name = device.toLocal8Bit();
    SANE_Handle handle = nullptr;
    if (sane_open(name.constData(), &handle) != SANE_STATUS_GOOD || !handle)
    {
        return result;
    }

    result.sources = getOptionValues(handle, "source");
    result.modes = getOptionValues(handle, "mode");
    // The scan area runs from the smallest top left to the largest bottom right corner. An unknown
    // limit counts as 0: without tl-x the width is simply the limit of br-x, and without br-x it
    // is not positive for a tl-x that starts at 0, so no area is set.
    const double width = getOptionLengthLimit(handle, "br-x", true) - getOptionLengthLimit(handle, "tl-x", false);
    const double height = getOptionLengthLimit(handle, "br-y", true) - getOptionLengthLimit(handle, "tl-y", false);
    if (width > 0.0 && height > 0.0)
    {
        result.scanAreaMm = QSizeF(width, height);
    }

    sane_close(handle);
    return result;
}

// Scans up to maxPages pages. Pages finished before an error stay in the result, so a caller can
// get both pages and an error message.
ScanResult SaneScannerBackend::scan(const ScanSettings& settings)
{
    ScanResult result;
    if (!initialized)
    {
        result.errorMessage = QObject::tr("Failed to initialize SANE.");
        return result;
    }

    // A cancel that arrived before this scan belongs to no scan.
    cancelRequested.exchange(false);

    const QByteArray name = settings.device.toLocal8Bit();
    SANE_Handle handle = nullptr;
    const SANE_Status openStatus = sane_open(name.constData(), &handle);
    if (openStatus != SANE_STATUS_GOOD || !handle)
    {
        // An open that reports success but gives no handle is treated as an invalid argument, so
        // the message does not say that all went well.
        result.errorMessage = saneStatusMessage(openStatus != SANE_STATUS_GOOD ? openStatus : SANE_STATUS_INVAL);
        return result;
    }

    {
        // From here on cancel() can reach the device. The lock keeps it from using the handle
        // while this changes.
        std::lock_guard<std::mutex> lock(handleMutex);
        activeHandle.exchange(handle);
    }

    // Devices accept what they can; a mode or source they lack keeps their own.
    if (!settings.source.isEmpty())
    {
        setOptionString(handle, "source", settings.source);
    }
    // The results of these calls are ignored on purpose. Source and resolution come before the
    // page area, because a device may change its other options and their limits when one is set.
    setOptionInt(handle, "resolution", settings.resolution);
    setOptionString(handle, "mode", colorModeToScannerName(settings.colorMode));
    // The device may have chosen another resolution than the one asked for, so the actual value is
    // read back. It converts the page size to pixels and is stored with each page.
    const int dpi = getOptionInt(handle, "resolution", settings.resolution);
    // Without a page size the device keeps its own scan area.
    if (settings.pageWidthMm > 0.0 && settings.pageHeightMm > 0.0)
    {
        setOptionLength(handle, "tl-x", 0.0, dpi);
        setOptionLength(handle, "tl-y", 0.0, dpi);
        setOptionLength(handle, "br-x", settings.pageWidthMm, dpi);
        setOptionLength(handle, "br-y", settings.pageHeightMm, dpi);
    }

    for (int i = 0; i < settings.maxPages; ++i)
    {
        if (cancelRequested.load())
        {
            break;
        }

        // Each call starts the next page. There is no sane_cancel() between pages, since that
        // would end the batch of the document feeder.
        const SANE_Status startStatus = sane_start(handle);
        if (startStatus == SANE_STATUS_NO_DOCS)
        {
            // An empty feeder is an error only before the first page. After that it is the normal
            // end of the stack.
            if (i == 0)
            {
                result.errorMessage = QObject::tr("There is no paper in the document feeder.");
            }
            break;
        }
        if (startStatus != SANE_STATUS_GOOD)
        {
            result.errorMessage = saneStatusMessage(startStatus);
            break;
        }

        QString pageError;
        // Device names starting with "net:" belong to SANE's network back-end, whose broken
        // connections readImage() has to recognise.
        QImage image = readImage(handle, dpi, name.startsWith("net:"), &pageError);

        // Checked before the image, because a cancelled read can leave no image or just a part of
        // one, and the user should see the cancellation and not a read error.
        if (cancelRequested.load())
        {
            result.errorMessage = QObject::tr("The scanning was cancelled.");
            break;
        }

        if (image.isNull())
        {
            // readImage() can return a null image without a text, for example when QImage could
            // not allocate its memory; this message covers that case.
            result.errorMessage = pageError.isEmpty() ? QObject::tr("SANE returned an empty image.") : pageError;
            break;
        }

        ScannedPage page;
        page.image = std::move(image);
        page.dpiX = dpi;
        page.dpiY = dpi;
        result.pages.push_back(std::move(page));
        if (settings.pageScanned)
        {
            // Reports the number of pages so far, 1 after the first, on the thread that runs
            // scan().
            settings.pageScanned(int(result.pages.size()));
        }
    }

    // Withdraw the handle first: once cancel() can no longer see it, nothing but
    // this thread touches it, and closing it is safe.
    {
        std::lock_guard<std::mutex> lock(handleMutex);
        activeHandle.exchange(nullptr);
    }
    // Ends the batch on the device, also after an error or a feeder that still holds paper, before
    // the handle is closed.
    sane_cancel(handle);
    sane_close(handle);
    return result;
}

// The flag comes first, so it also works while no handle is known yet, as when scan() is still
// opening the device. sane_cancel() then interrupts an operation already running. The lock is held
// during that call, so scan() cannot close the handle meanwhile.
void SaneScannerBackend::cancel()
{
    cancelRequested.exchange(true);

    std::lock_guard<std::mutex> lock(handleMutex);
    SANE_Handle handle = activeHandle.load();
    if (handle)
    {
        sane_cancel(handle);
    }
}

// Returns the number of the option with exactly this name, or -1. The helpers below search anew on
// each call, because setting one option can change the descriptors of others.
int SaneScannerBackend::findOption(SANE_Handle handle, const char* name) const
{
    if (!handle || !name)
    {
        return -1;
    }

    if (!sane_get_option_descriptor(handle, 0))
    {
        return -1;
    }

    SANE_Int count = 0;
    // Option 0 holds the number of options and counts itself, so a count of 1 means there is
    // nothing to search and the loop starts at 1.
    if (sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD || count <= 1)
    {
        return -1;
    }

    for (SANE_Int i = 1; i < count; ++i)
    {
        const SANE_Option_Descriptor* descriptor = sane_get_option_descriptor(handle, i);
        if (descriptor && descriptor->name && std::strcmp(descriptor->name, name) == 0)
        {
            return i;
        }
    }
    return -1;
}

bool SaneScannerBackend::setOptionInt(SANE_Handle handle, const char* name, int value)
{
    const int index = findOption(handle, name);
    if (index < 0)
    {
        return false;
    }
    const SANE_Option_Descriptor* descriptor = sane_get_option_descriptor(handle, index);
    if (!descriptor)
    {
        return false;
    }

    SANE_Word word = value;
    if (descriptor->type == SANE_TYPE_FIXED)
    {
        // Fixed-point words have 16 fractional bits: 300 becomes 300 * 65536 = 19660800. The shift
        // is done unsigned, as shifting a negative number is not well defined in each C++
        // standard.
        word = SANE_Word(quint32(value) << 16);
    }
    return sane_control_option(handle, index, SANE_ACTION_SET_VALUE, &word, nullptr) == SANE_STATUS_GOOD;
}

// Reads a whole number of at least 1. A missing option, another type, a failed read or a smaller
// value gives the fallback; getOptionLengthLimit() passes 0 to recognise this.
int SaneScannerBackend::getOptionInt(SANE_Handle handle, const char* name, int fallback)
{
    const int index = findOption(handle, name);
    if (index < 0)
    {
        return fallback;
    }
    const SANE_Option_Descriptor* descriptor = sane_get_option_descriptor(handle, index);
    // The size has to be one word, since the device writes that many bytes into the single
    // variable below.
    if (!descriptor || (descriptor->type != SANE_TYPE_INT && descriptor->type != SANE_TYPE_FIXED) ||
        descriptor->size != SANE_Int(sizeof(SANE_Word)))
    {
        return fallback;
    }

    SANE_Word word = 0;
    if (sane_control_option(handle, index, SANE_ACTION_GET_VALUE, &word, nullptr) != SANE_STATUS_GOOD)
    {
        return fallback;
    }

    // The fixed-point form is undone with rounding: 19660800 / 65536 = 300.
    const long value = descriptor->type == SANE_TYPE_FIXED ? std::lround(double(word) / 65536.0) : long(word);
    return value < 1 ? fallback : int(value);
}

QStringList SaneScannerBackend::getOptionValues(SANE_Handle handle, const char* name) const
{
    QStringList result;
    const int index = findOption(handle, name);
    const SANE_Option_Descriptor* descriptor = index >= 0 ? sane_get_option_descriptor(handle, index) : nullptr;
    // The list pointer is valid only if the constraint type says so, as the constraint is a union.
    // Options without a list of texts give an empty result.
    if (descriptor && descriptor->type == SANE_TYPE_STRING && descriptor->constraint_type == SANE_CONSTRAINT_STRING_LIST &&
        descriptor->constraint.string_list)
    {
        for (const SANE_String_Const* item = descriptor->constraint.string_list; *item; ++item)
        {
            result << fromSane(*item);
        }
    }
    return result;
}

// Returns one end of the option's range in millimetres, or 0 if there is no range or its unit is
// not a length known here.
double SaneScannerBackend::getOptionLengthLimit(SANE_Handle handle, const char* name, bool upper)
{
    const int index = findOption(handle, name);
    const SANE_Option_Descriptor* descriptor = index >= 0 ? sane_get_option_descriptor(handle, index) : nullptr;
    if (!descriptor || descriptor->constraint_type != SANE_CONSTRAINT_RANGE || !descriptor->constraint.range ||
        (descriptor->type != SANE_TYPE_FIXED && descriptor->type != SANE_TYPE_INT))
    {
        return 0.0;
    }
    const SANE_Word word = upper ? descriptor->constraint.range->max : descriptor->constraint.range->min;
    const double value = descriptor->type == SANE_TYPE_FIXED ? word / 65536.0 : double(word);
    switch (descriptor->unit)
    {
        case SANE_UNIT_MM:
            return value;
        case SANE_UNIT_PIXEL:
        {
            const int dpi = getOptionInt(handle, "resolution", 0);
            // Pixels need the resolution currently set on the device: 2550 pixels at 300 dpi are
            // 8.5 inches, or 215.9 mm. Without a resolution the length stays unknown.
            return dpi > 0 ? value / dpi * 25.4 : 0.0;
        }
        default:
            return 0.0;
    }
}

// Sets a length given in millimetres in whatever unit and number type the option uses. It returns
// false without touching the device if the option is missing, inactive, not settable by software
// or of another kind.
bool SaneScannerBackend::setOptionLength(SANE_Handle handle, const char* name, double millimetres, int dpi)
{
    const int index = findOption(handle, name);
    if (index < 0)
    {
        return false;
    }
    const SANE_Option_Descriptor* descriptor = sane_get_option_descriptor(handle, index);
    if (!descriptor || !(descriptor->cap & SANE_CAP_SOFT_SELECT) || (descriptor->cap & SANE_CAP_INACTIVE) ||
        descriptor->size != SANE_Int(sizeof(SANE_Word)))
    {
        return false;
    }

    double value = 0.0;
    switch (descriptor->unit)
    {
        case SANE_UNIT_MM:
            value = millimetres;
            break;
        case SANE_UNIT_PIXEL:
            // A width of 210 mm at 300 dpi gives 210 / 25.4 * 300 = 2480.3, which is rounded to
            // 2480 below.
            value = millimetres / 25.4 * dpi;
            break;
        default:
            return false;
    }

    const bool hasRange = descriptor->constraint_type == SANE_CONSTRAINT_RANGE && descriptor->constraint.range;
    SANE_Word word = 0;
    if (descriptor->type == SANE_TYPE_FIXED)
    {
        if (hasRange)
        {
            // The value is held inside the range before it is converted, so a page larger than the
            // scan area is cut to that area. The limits are fixed-point words and are first
            // brought to the unit of the value.
            value = std::min(value, descriptor->constraint.range->max / 65536.0);
            value = std::max(value, descriptor->constraint.range->min / 65536.0);
        }
        word = SANE_Word(std::lround(value * 65536.0));
    }
    else if (descriptor->type == SANE_TYPE_INT)
    {
        if (hasRange)
        {
            // Limits of whole-number options are already in the option's unit and need no
            // division.
            value = std::min(value, double(descriptor->constraint.range->max));
            value = std::max(value, double(descriptor->constraint.range->min));
        }
        word = SANE_Word(std::lround(value));
    }
    else
    {
        return false;
    }

    return sane_control_option(handle, index, SANE_ACTION_SET_VALUE, &word, nullptr) == SANE_STATUS_GOOD;
}

bool SaneScannerBackend::setOptionString(SANE_Handle handle, const char* name, const QString& value)
{
    const int index = findOption(handle, name);
    if (index < 0)
    {
        return false;
    }
    const SANE_Option_Descriptor* descriptor = sane_get_option_descriptor(handle, index);
    if (!descriptor)
    {
        return false;
    }

    // Some back-ends copy the option's full declared size, so the buffer is never
    // shorter than that.
    const QByteArray bytes = value.toLocal8Bit();
    // The extra byte keeps the terminating zero. For "Color" and a declared size of 32 the buffer
    // has 32 bytes, the 5 letters followed by zeros.
    QByteArray buffer(std::max<qsizetype>(bytes.size() + 1, descriptor->size), '\0');
    std::memcpy(buffer.data(), bytes.constData(), size_t(bytes.size()));
    return sane_control_option(handle, index, SANE_ACTION_SET_VALUE, buffer.data(), nullptr) == SANE_STATUS_GOOD;
}

// To be called after sane_start(), when the parameters describe the frame about to be read and not
// an estimate.
QImage SaneScannerBackend::readImage(SANE_Handle handle, int dpi, bool overNetwork, QString* errorMessage)
{
    // The net back-end ends a frame with EOF, as the server's device did.
    // Once the connection to the server broke, it answers "good" instead:
    // with no image size, and with reads that return nothing.
    SANE_Parameters parameters{};
    SANE_Status status = sane_get_parameters(handle, &parameters);
    if (overNetwork && status == SANE_STATUS_GOOD && (parameters.pixels_per_line <= 0 || parameters.bytes_per_line <= 0))
    {
        status = SANE_STATUS_IO_ERROR;
    }
    if (status != SANE_STATUS_GOOD)
    {
        if (errorMessage)
        {
            *errorMessage = saneStatusMessage(status);
        }
        return QImage();
    }

    return readFrame(parameters, [handle, overNetwork](SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) {
        const SANE_Status readStatus = sane_read(handle, data, maxLength, length);
        // Over the network, a good status without data becomes an error. readFrame() would
        // otherwise take it for the end of the frame and return a cut-off page as complete.
        return overNetwork && readStatus == SANE_STATUS_GOOD && *length <= 0 ? SANE_STATUS_IO_ERROR : readStatus;
    }, dpi, errorMessage);
}

// Collects one frame and converts it to a QImage. The data arrives through the callback alone, so
// no device is needed here. Eight-bit gray, one-bit and eight-bit RGB frames are supported; a
// failure returns a null image.
QImage SaneScannerBackend::readFrame(const SANE_Parameters& parameters, const FrameReader& read, int dpi, QString* errorMessage)
{
    auto fail = [errorMessage](const QString& text) {
        if (errorMessage)
        {
            *errorMessage = text;
        }
        return QImage();
    };

    const qint64 bytesPerLine = parameters.bytes_per_line;
    const qint64 pixelsPerLine = parameters.pixels_per_line;
    if (pixelsPerLine <= 0 || bytesPerLine <= 0)
    {
        return fail(QObject::tr("The scanner did not report a valid image size."));
    }

    // One sane_read into buffer + offset; false with the status on failure,
    // 'ended' when the frame is over.
    auto readChunk = [&read](char* data, qint64 room, qint64& received, bool& ended, SANE_Status& status) {
        SANE_Int length = 0;
        // The cap keeps the request inside the 32-bit length of SANE, even if the buffer has much
        // more room.
        const SANE_Int want = SANE_Int(std::min(room, MAX_READ_BYTES));
        status = read(reinterpret_cast<SANE_Byte*>(data), want, &length);
        received = 0;
        if (status == SANE_STATUS_EOF)
        {
            ended = true;
            return true;
        }
        if (status != SANE_STATUS_GOOD)
        {
            return false;
        }
        // A good status without data ends the frame, or the loops below could run forever.
        if (length <= 0)
        {
            ended = true;
            return true;
        }
        // Never trust a reader to stay inside the room it was given.
        received = std::min<qint64>(length, want);
        return true;
    };

    QByteArray buffer;
    qint64 lines = parameters.lines;

    if (lines > 0)
    {
        // Both factors come from 32-bit values, so the 64-bit product cannot overflow before it is
        // compared with the limit.
        const qint64 size = bytesPerLine * lines;
        if (size > MAX_IMAGE_BYTES)
        {
            return fail(tooLargeMessage(size));
        }
        if (!resizeBuffer(buffer, size))
        {
            return fail(saneStatusMessage(SANE_STATUS_NO_MEM));
        }

        qint64 filled = 0;
        bool ended = false;
        // A read may return fewer bytes than asked for, even a part of a line, so the loop counts
        // bytes and not rows.
        while (filled < size && !ended)
        {
            qint64 received = 0;
            SANE_Status status = SANE_STATUS_GOOD;
            if (!readChunk(buffer.data() + filled, size - filled, received, ended, status))
            {
                return fail(saneStatusMessage(status));
            }
            filled += received;
        }

        // The device may still have data once the buffer is full; it is drained
        // so that the frame really ends.
        if (!ended)
        {
            QByteArray scratch(SCRATCH_BYTES, '\0');
            while (!ended)
            {
                qint64 received = 0;
                SANE_Status status = SANE_STATUS_GOOD;
                if (!readChunk(scratch.data(), SCRATCH_BYTES, received, ended, status))
                {
                    return fail(saneStatusMessage(status));
                }
            }
        }

        // The frame ended early, so the page keeps the height that the device announced.
        if (filled < size)
        {
            // Missing rows become white: 0 is white in one-bit frames, 0xFF in the others.
            const char white = parameters.depth == 1 ? char(0x00) : char(0xFF);
            std::memset(buffer.data() + filled, white, size_t(size - filled));
        }
    }
    else
    {
        // Checked before anything is reserved; the message names the size of the first
        // reservation.
        if (bytesPerLine > MAX_UNKNOWN_HEIGHT_LINE_BYTES)
        {
            return fail(tooLargeMessage(bytesPerLine * UNKNOWN_HEIGHT_LINES));
        }

        qint64 capacity = bytesPerLine * UNKNOWN_HEIGHT_LINES;
        if (!resizeBuffer(buffer, capacity))
        {
            return fail(saneStatusMessage(SANE_STATUS_NO_MEM));
        }

        qint64 filled = 0;
        bool ended = false;
        while (!ended)
        {
            if (filled == capacity)
            {
                // Doubling keeps the number of reallocations low. An RGB line of 7650 bytes starts
                // with 7833600 bytes and can double seven times to 1002700800; the eighth would
                // pass the limit.
                if (capacity * 2 > MAX_IMAGE_BYTES)
                {
                    return fail(QObject::tr("The scanned image is too large. Choose a lower resolution."));
                }
                capacity *= 2;
                if (!resizeBuffer(buffer, capacity))
                {
                    return fail(saneStatusMessage(SANE_STATUS_NO_MEM));
                }
            }

            qint64 received = 0;
            SANE_Status status = SANE_STATUS_GOOD;
            if (!readChunk(buffer.data() + filled, capacity - filled, received, ended, status))
            {
                return fail(saneStatusMessage(status));
            }
            filled += received;
        }

        // The height follows from the bytes received. The division drops an incomplete last line:
        // 768000 bytes at 7650 per line give 100 rows.
        lines = filled / bytesPerLine;
        if (lines < 1)
        {
            return fail(QObject::tr("The scanner sent no image."));
        }
    }

    const uchar* data = reinterpret_cast<const uchar*>(buffer.constData());
    QImage image;

    if (parameters.format == SANE_FRAME_GRAY && parameters.depth == 8)
    {
        // A line may be longer than its pixels because of padding, but a shorter one would make
        // the copy below read into the next row and past the end of the last.
        if (bytesPerLine < pixelsPerLine)
        {
            return fail(QObject::tr("The scanner did not report a valid image size."));
        }
        image = QImage(int(pixelsPerLine), int(lines), QImage::Format_Grayscale8);
        if (image.isNull())
        {
            return QImage();
        }
        for (qint64 row = 0; row < lines; ++row)
        {
            // Rows are copied one by one because the two sides pad differently: QImage aligns
            // lines to 4 bytes, so 2550 gray pixels take 2552 bytes there.
            std::memcpy(image.scanLine(int(row)), data + row * bytesPerLine, size_t(pixelsPerLine));
        }
    }
    else if (parameters.format == SANE_FRAME_GRAY && parameters.depth == 1)
    {
        // Eight pixels share a byte, rounded up: 2550 pixels need 2557 / 8 = 319 bytes.
        if (bytesPerLine < (pixelsPerLine + 7) / 8)
        {
            return fail(QObject::tr("The scanner did not report a valid image size."));
        }
        // The inner QImage merely points into the buffer. The copy owns its pixels and stays valid
        // when the buffer is freed at the end of this method.
        image = QImage(data, int(pixelsPerLine), int(lines), qsizetype(bytesPerLine), QImage::Format_Mono).copy();
        if (image.isNull())
        {
            return QImage();
        }
        // SANE's one-bit frames mean 1 = black.
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    }
    else if (parameters.format == SANE_FRAME_RGB && parameters.depth == 8)
    {
        // Three bytes a pixel, in the order of Format_RGB888, so the rows can be copied without
        // converting the colours.
        if (bytesPerLine < 3 * pixelsPerLine)
        {
            return fail(QObject::tr("The scanner did not report a valid image size."));
        }
        image = QImage(int(pixelsPerLine), int(lines), QImage::Format_RGB888);
        if (image.isNull())
        {
            return QImage();
        }
        for (qint64 row = 0; row < lines; ++row)
        {
            std::memcpy(image.scanLine(int(row)), data + row * bytesPerLine, size_t(3 * pixelsPerLine));
        }
    }
    else
    {
        // Other depths and the separate red, green and blue frames of three-pass scanners end
        // here.
        return fail(QObject::tr("Unsupported SANE image format or bit depth."));
    }

    // QImage stores dots per metre, and an inch is 0.0254 m: 300 dpi become 11811, with the
    // fraction cut off. ScannedPage therefore carries the exact dpi as well.
    const int dotsPerMetre = int(dpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    return image;
}

}   // namespace pdfplugin
