// SPDX-License-Identifier: AGPL-3.0-or-later
// What pages are written as image files, where, under which names and how large;
// the image formats Qt can write with the options each of them takes; and the
// PNG writer the pages are written with.
#include "pdfpageimageexport.h"

#include "pdfdocument.h"
#include "pdfutils.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>

#include <png.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace pdf
{

namespace
{

// The context is fixed to one class name, so free functions and the PNG writer share its
// translations. With n left at -1, Qt does no plural handling and leaves a %n in the text alone.
QString tr(const char* text, int n = -1)
{
    return QCoreApplication::translate("pdf::PDFPageImageExportSettings", text, nullptr, n);
}

// Hands back false so that a caller can report and leave in one return statement; a null
// errorMessage just drops the text.
bool fail(QString* errorMessage, const QString& message)
{
    if (errorMessage)
    {
        *errorMessage = message;
    }
    return false;
}

}   // namespace

PDFPageImageExportSettings::PDFPageImageExportSettings(const PDFDocument* document) : m_document(document)
{
}

PDFInteger PDFPageImageExportSettings::getPageCount() const
{
    // Without a document the count is 0, which makes validate refuse the page selection and
    // getPages return nothing in All mode.
    return m_document ? PDFInteger(m_document->getCatalog()->getPageCount()) : 0;
}

// The checks run in a fixed order and the first failure ends them, so the caller sees one message
// at a time. The resolution check has no switch and runs whenever the earlier ones pass.
bool PDFPageImageExportSettings::validate(QString* errorMessage, bool validatePageSelection, bool validateFileTemplate,
                                          bool validateDirectory) const
{
    if (errorMessage)
    {
        // Clears a message left from an earlier call, so the text stays empty on success.
        errorMessage->clear();
    }

    const PDFInteger pageCount = getPageCount();
    if (validatePageSelection)
    {
        if (pageCount == 0)
        {
            return fail(errorMessage, tr("The document has no pages to render."));
        }
        if (m_pageSelectionMode == PageSelectionMode::Selection)
        {
            if (m_pageSelection.trimmed().isEmpty())
            {
                return fail(errorMessage, tr("Type the pages to render, for example 1-3, 5."));
            }
            QString error;
            const PDFClosedIntervalSet pages = PDFClosedIntervalSet::parse(1, pageCount, m_pageSelection, &error);
            if (!error.isEmpty())
            {
                return fail(errorMessage, error);
            }
            // Testing only the start of the first interval and the end of the last one relies on
            // the intervals being in ascending order. In a document of 10 pages, an interval
            // ending at 12 fails here.
            if (pages.isEmpty() || pages.getIntervals().front().first < 1 || pages.getIntervals().back().second > pageCount)
            {
                return fail(errorMessage,
                            QCoreApplication::translate("pdf::PDFPageImageExportSettings", "The pages '%1' are not all in the document, which has %n page(s).",
                                                        nullptr, int(pageCount))
                                .arg(m_pageSelection));
            }
        }
    }

    if (validateFileTemplate)
    {
        if (m_fileTemplate.trimmed().isEmpty())
        {
            return fail(errorMessage, tr("The file template is empty."));
        }
        // The template is a file name inside the chosen folder, never a path.
        if (m_fileTemplate.contains(QLatin1Char('/')) || m_fileTemplate.contains(QDir::separator()) || m_fileTemplate.contains(QChar(0)))
        {
            return fail(errorMessage, tr("The file template '%1' must be a file name without folders.").arg(m_fileTemplate));
        }
        // The placeholder is demanded only when more than one file would be written. An unusable
        // selection gives no pages from getPages and so asks for no placeholder; reporting it is
        // left to the page selection check.
        const bool severalPages = m_pageSelectionMode == PageSelectionMode::All ? pageCount > 1 : getPages().size() > 1;
        if (severalPages && !m_fileTemplate.contains(PAGE_NUMBER_PLACEHOLDER))
        {
            return fail(errorMessage, tr("The file template '%1' must contain '%2', which becomes the page number, so that every page gets a file of its own.")
                                          .arg(m_fileTemplate, QString(PAGE_NUMBER_PLACEHOLDER)));
        }
    }

    if (validateDirectory)
    {
        if (m_directory.trimmed().isEmpty())
        {
            return fail(errorMessage, tr("Choose the folder in which the images are generated."));
        }
        const QFileInfo directory(m_directory);
        if (!directory.exists() || !directory.isDir())
        {
            return fail(errorMessage, tr("The folder '%1' does not exist.").arg(m_directory));
        }
        if (!directory.isWritable())
        {
            return fail(errorMessage, tr("The folder '%1' cannot be written to.").arg(m_directory));
        }
    }

    // Only the value of the active mode is checked, so an out-of-range number in the other mode
    // does no harm. Both bounds are allowed: 72 and 6000 dpi pass.
    if (m_resolutionMode == ResolutionMode::DPI && (m_dpiResolution < MIN_DPI_RESOLUTION || m_dpiResolution > MAX_DPI_RESOLUTION))
    {
        return fail(errorMessage, tr("The resolution must lie between %1 and %2 dots per inch.").arg(MIN_DPI_RESOLUTION).arg(MAX_DPI_RESOLUTION));
    }
    if (m_resolutionMode == ResolutionMode::Pixels && (m_pixelResolution < MIN_PIXEL_RESOLUTION || m_pixelResolution > MAX_PIXEL_RESOLUTION))
    {
        return fail(errorMessage, tr("The resolution must lie between %1 and %2 pixels.").arg(MIN_PIXEL_RESOLUTION).arg(MAX_PIXEL_RESOLUTION));
    }
    return true;
}

std::vector<PDFInteger> PDFPageImageExportSettings::getPages() const
{
    const PDFInteger pageCount = getPageCount();
    std::vector<PDFInteger> pages;
    if (m_pageSelectionMode == PageSelectionMode::All)
    {
        pages.reserve(size_t(pageCount));
        for (PDFInteger i = 0; i < pageCount; ++i)
        {
            pages.push_back(i);
        }
        return pages;
    }

    QString error;
    const PDFClosedIntervalSet selection = PDFClosedIntervalSet::parse(1, pageCount, m_pageSelection, &error);
    // A selection that cannot be parsed gives the empty list rather than an error, so callers
    // wanting the reason have to go through validate.
    if (!error.isEmpty())
    {
        return pages;
    }
    for (const PDFClosedIntervalSet::ClosedInterval& interval : selection.getIntervals())
    {
        for (PDFInteger number = interval.first; number <= interval.second; ++number)
        {
            if (number < 1 || number > pageCount)
            {
                // One number outside the document discards the pages gathered so far as well, so a
                // selection is never exported in part.
                return {};
            }
            // Typed numbers start at 1 and page indices at 0: "1-3, 5" becomes 0, 1, 2, 4.
            pages.push_back(number - 1);
        }
    }
    return pages;
}

QString PDFPageImageExportSettings::getOutputFileName(PDFInteger pageIndex, const QByteArray& fileFormat) const
{
    QString fileName = m_fileTemplate;
    // Page index 4 with the template "Image_%" and the format "PNG" gives "Image_5.png". The
    // number is not padded with zeros.
    fileName.replace(PAGE_NUMBER_PLACEHOLDER, QString::number(pageIndex + 1));
    fileName += QLatin1Char('.') + QString::fromLatin1(fileFormat).toLower();
    return QDir(m_directory).filePath(fileName);
}

QSize PDFPageImageExportSettings::getImageSize(const PDFPage* page) const
{
    if (!page)
    {
        return QSize();
    }
    // The rotated box is used so that a page turned by 90 degrees gets an image with width and
    // height swapped to match.
    const QSizeF pageSize = page->getRotatedMediaBox().size();
    QSizeF imageSize;
    if (m_resolutionMode == ResolutionMode::DPI)
    {
        // Page sizes are in points, 72 to the inch. A page of 595.276 × 841.89 points at 300 dpi
        // becomes 2480 × 3508 pixels after rounding.
        imageSize = pageSize * (double(m_dpiResolution) / 72.0);
    }
    else
    {
        // The page is fitted into a square, so the longer side takes the pixel resolution. The
        // same page at 1000 becomes 707 × 1000.
        imageSize = pageSize.scaled(QSizeF(m_pixelResolution, m_pixelResolution), Qt::KeepAspectRatio);
    }
    // Rounded here rather than by QSizeF::toSize, which gives up on huge values.
    const double width = std::round(imageSize.width());
    const double height = std::round(imageSize.height());
    // Written as a negated test so that NaN, for which every comparison is false, is refused too.
    // The upper limit keeps the casts to int below in range.
    if (!(width >= 0.0 && height >= 0.0) || width > 1e9 || height > 1e9)
    {
        return QSize();
    }
    return QSize(int(width), int(height));
}

PDFImageWriterSettings::PDFImageWriterSettings()
{
    m_formats = QImageWriter::supportedImageFormats();
    if (m_formats.contains("png"))
    {
        selectFormat("png");
    }
    else if (!m_formats.isEmpty())
    {
        // Without PNG the first format listed is taken; with no formats at all the current format,
        // subtypes and options stay empty.
        selectFormat(m_formats.front());
    }
}

// Everything derived from the old format is cleared before the new one is queried. Compression,
// quality, gamma and the two write flags are kept across a change of format.
void PDFImageWriterSettings::selectFormat(const QByteArray& format)
{
    m_currentFormat = format;
    m_subtypes.clear();
    m_currentSubtype.clear();
    m_supportedOptions.clear();

    // The handler is asked on an empty buffer: nothing is written.
    QBuffer buffer;
    QImageWriter writer(&buffer, format);
    for (const QImageIOHandler::ImageOption option :
         { QImageIOHandler::SupportedSubTypes, QImageIOHandler::CompressionRatio, QImageIOHandler::Quality, QImageIOHandler::Gamma,
           QImageIOHandler::OptimizedWrite, QImageIOHandler::ProgressiveScanWrite })
    {
        if (writer.supportsOption(option))
        {
            m_supportedOptions.insert(option);
        }
    }
    if (m_supportedOptions.contains(QImageIOHandler::SupportedSubTypes))
    {
        m_subtypes = writer.supportedSubTypes();
    }
    if (!m_subtypes.isEmpty())
    {
        m_currentSubtype = m_subtypes.front();
    }
}

namespace
{

// How the rows of the image reach libpng.
enum class PngRows
{
    Direct,      // Grayscale8 or RGBA8888 rows as they are
    ArgbToRgb,   // opaque 32-bit rows, alpha dropped
    ArgbToGray,  // opaque 32-bit rows whose pixels are all gray
};

// Describes one encodePng call. The image and the buffer are borrowed and must outlive it; the
// buffer holds a single converted row and stays null for Direct rows.
struct PngJob
{
    const QImage* image = nullptr;
    PngRows rows = PngRows::Direct;
    int colorType = PNG_COLOR_TYPE_RGB;
    int level = PDFPngWriter::DEFAULT_LEVEL;
    unsigned char* buffer = nullptr;
};

// libpng leaves its callbacks by longjmp: they keep only plain data.
struct PngState
{
    QIODevice* device = nullptr;
    // Tells a failed device from an error inside libpng, so that write can report the device's own
    // error text.
    bool deviceFailed = false;
    char message[256] = {};
};

void pngWriteData(png_structp png, png_bytep data, size_t length)
{
    PngState* state = static_cast<PngState*>(png_get_io_ptr(png));
    if (state->device->write(reinterpret_cast<const char*>(data), qint64(length)) != qint64(length))
    {
        state->deviceFailed = true;
        // Ends in pngError, which jumps back into encodePng, so control does not return here.
        png_error(png, "write failed");
    }
}

// Nothing to do here, but the callback has to exist: given null, libpng would install its own
// flush, which treats the I/O pointer as a C FILE.
void pngFlush(png_structp)
{
}

void pngError(png_structp png, png_const_charp message)
{
    PngState* state = static_cast<PngState*>(png_get_error_ptr(png));
    // Copies at most 255 characters; the array starts zeroed, so its last byte remains the
    // terminator even for a longer message.
    std::strncpy(state->message, message ? message : "", sizeof(state->message) - 1);
    // libpng does not allow an error callback to return, so this jumps to the setjmp in encodePng.
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp)
{
}

// Nothing with a destructor may live here: an error jumps straight back to setjmp.
bool encodePng(png_structp png, png_infop info, const PngJob& job)
{
    // Returns 0 when first called and non-zero when pngError jumps back. The libpng structures are
    // still allocated then, and the caller frees them.
    if (setjmp(png_jmpbuf(png)))
    {
        return false;
    }
    const QImage& image = *job.image;
    const int width = image.width();
    const int height = image.height();
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, job.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Qt and PNG both count dots per metre here, so the values pass unconverted; the chunk is left
    // out unless both are positive.
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0)
    {
        png_set_pHYs(png, info, png_uint_32(image.dotsPerMeterX()), png_uint_32(image.dotsPerMeterY()), PNG_RESOLUTION_METER);
    }
    png_set_compression_level(png, job.level);
    // Level 0 stores the rows: filtering them would only cost time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, job.level == 0 ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
    png_write_info(png, info);

    for (int y = 0; y < height; ++y)
    {
        const unsigned char* line = image.constScanLine(y);
        if (job.rows == PngRows::Direct)
        {
            png_write_row(png, line);
            continue;
        }
        // Reading whole 32-bit values lets qRed and its siblings pick the channels whatever the
        // byte order of the machine.
        const QRgb* pixels = reinterpret_cast<const QRgb*>(line);
        unsigned char* out = job.buffer;
        if (job.rows == PngRows::ArgbToGray)
        {
            for (int x = 0; x < width; ++x)
            {
                // These rows are chosen only after inspectPixels found red, green and blue equal
                // in every pixel, so any one channel carries the value.
                out[x] = static_cast<unsigned char>(qGreen(pixels[x]));
            }
        }
        else
        {
            for (int x = 0; x < width; ++x)
            {
                const QRgb pixel = pixels[x];
                out[0] = static_cast<unsigned char>(qRed(pixel));
                out[1] = static_cast<unsigned char>(qGreen(pixel));
                out[2] = static_cast<unsigned char>(qBlue(pixel));
                out += 3;
            }
        }
        png_write_row(png, job.buffer);
    }
    png_write_end(png, info);
    return true;
}

// Whether every pixel of 32-bit rows is opaque, and whether every one is also gray.
void inspectPixels(const QImage& image, bool* opaque, bool* gray)
{
    // The top byte of RGB32 carries no alpha, so it must not be tested.
    const bool alpha = image.format() != QImage::Format_RGB32;
    *opaque = true;
    *gray = true;
    for (int y = 0; y < image.height() && (*opaque || *gray); ++y)
    {
        const QRgb* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
        {
            const QRgb pixel = pixels[x];
            if (alpha && qAlpha(pixel) != 255)
            {
                *opaque = false;
                *gray = false;
                // One pixel that is not opaque settles both answers: such an image is written as
                // RGBA, so its grayness no longer matters.
                return;
            }
            if (qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel))
            {
                *gray = false;
                // With an alpha channel the scan goes on after a coloured pixel, since a later one
                // may still be transparent. Without one there is nothing left to find out.
                if (!alpha)
                {
                    return;
                }
            }
        }
    }
}

}   // namespace

int PDFPngWriter::levelForCompression(int compression)
{
    const int value = qBound(0, compression, 100);
    if (value <= 50)
    {
        // Maps 0 to 50 onto levels 0 to 6, with 25 added to round to the nearest: 25 gives 175 /
        // 50 = 3, and 50 gives 325 / 50 = 6.
        return (value * DEFAULT_LEVEL + 25) / 50;
    }
    // Maps the upper half onto levels 6 to 9: 75 gives 6 + 100 / 50 = 8, and 100 gives 6 + 175 /
    // 50 = 9.
    return DEFAULT_LEVEL + ((value - 50) * (9 - DEFAULT_LEVEL) + 25) / 50;
}

bool PDFPngWriter::write(const QImage& image, QIODevice* device, int level, QString* errorMessage)
{
    if (image.isNull())
    {
        return fail(errorMessage, tr("There is no image to write."));
    }
    if (!device || !device->isWritable())
    {
        return fail(errorMessage, tr("The file is not open for writing."));
    }

    QImage source = image;
    PngJob job;
    job.level = qBound(0, level, 9);
    if (source.format() == QImage::Format_Grayscale8)
    {
        job.colorType = PNG_COLOR_TYPE_GRAY;
    }
    else
    {
        if (source.format() != QImage::Format_RGB32 && source.format() != QImage::Format_ARGB32 &&
            source.format() != QImage::Format_ARGB32_Premultiplied)
        {
            // inspectPixels and the row conversion read pixels as QRgb, so other formats are first
            // brought to a 32-bit one, keeping alpha if they have it.
            source = source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
            if (source.isNull())
            {
                return fail(errorMessage, tr("There is not enough memory to write an image of %1 × %2 pixels.").arg(image.width()).arg(image.height()));
            }
        }
        bool opaque = true;
        bool gray = true;
        inspectPixels(source, &opaque, &gray);
        if (!opaque)
        {
            // Straight alpha, as PNG holds it; Qt divides the premultiplied colours out.
            source = source.convertToFormat(QImage::Format_RGBA8888);
            if (source.isNull())
            {
                return fail(errorMessage, tr("There is not enough memory to write an image of %1 × %2 pixels.").arg(image.width()).arg(image.height()));
            }
            job.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        }
        else
        {
            // Premultiplied pixels can take this way too: at alpha 255 their colours equal the
            // straight ones.
            job.rows = gray ? PngRows::ArgbToGray : PngRows::ArgbToRgb;
            job.colorType = gray ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
        }
    }
    // Allocated here rather than in encodePng, so a jump out of libpng cannot skip its destructor.
    std::vector<unsigned char> buffer;
    if (job.rows != PngRows::Direct)
    {
        buffer.resize(size_t(source.width()) * (job.rows == PngRows::ArgbToGray ? 1 : 3));
        job.buffer = buffer.data();
    }
    job.image = &source;

    PngState state;
    state.device = device;
    // The same state serves as error pointer here and as I/O pointer below, which is how both
    // callbacks reach it.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info)
    {
        png_destroy_write_struct(&png, nullptr);
        return fail(errorMessage, tr("There is not enough memory to write the image."));
    }
    png_set_write_fn(png, &state, pngWriteData, pngFlush);
    const bool written = encodePng(png, info, job);
    // Runs after success and failure alike, before the message is built from state, which does not
    // belong to libpng.
    png_destroy_write_struct(&png, &info);
    if (!written)
    {
        return fail(errorMessage, state.deviceFailed ? device->errorString() : QString::fromLatin1(state.message));
    }
    return true;
}

}   // namespace pdf
