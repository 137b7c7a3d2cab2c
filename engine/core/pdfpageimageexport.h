// SPDX-License-Identifier: AGPL-3.0-or-later
// What pages are written as image files, where, under which names and how large;
// the image formats Qt can write with the options each of them takes; and the
// PNG writer the pages are written with.
#pragma once

#include "pdfglobal.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QImageIOHandler>

#include <vector>

class QImage;
class QIODevice;

namespace pdf
{

class PDFDocument;
class PDFPage;

class VANTORCORE_EXPORT PDFPageImageExportSettings
{
public:
    enum class PageSelectionMode
    {
        All = 0,
        Selection = 1,
    };

    enum class ResolutionMode
    {
        DPI = 0,
        Pixels = 1,
    };

    static constexpr int MIN_DPI_RESOLUTION = 72;
    static constexpr int MAX_DPI_RESOLUTION = 6000;
    static constexpr int MIN_PIXEL_RESOLUTION = 100;
    static constexpr int MAX_PIXEL_RESOLUTION = 16384;
    // Every occurrence in the file template becomes the page number.
    static constexpr QChar PAGE_NUMBER_PLACEHOLDER = QLatin1Char('%');

    // The document is borrowed; it gives the page count for validation.
    explicit PDFPageImageExportSettings(const PDFDocument* document = nullptr);

    PageSelectionMode getPageSelectionMode() const { return m_pageSelectionMode; }
    void setPageSelectionMode(PageSelectionMode mode) { m_pageSelectionMode = mode; }
    // "1-3, 5, 8-" as everywhere page numbers are typed.
    const QString& getPageSelection() const { return m_pageSelection; }
    void setPageSelection(const QString& pageSelection) { m_pageSelection = pageSelection; }
    const QString& getDirectory() const { return m_directory; }
    void setDirectory(const QString& directory) { m_directory = directory; }
    // A plain file name without suffix; see PAGE_NUMBER_PLACEHOLDER.
    const QString& getFileTemplate() const { return m_fileTemplate; }
    void setFileTemplate(const QString& fileTemplate) { m_fileTemplate = fileTemplate; }
    ResolutionMode getResolutionMode() const { return m_resolutionMode; }
    void setResolutionMode(ResolutionMode mode) { m_resolutionMode = mode; }
    int getDpiResolution() const { return m_dpiResolution; }
    void setDpiResolution(int dpi) { m_dpiResolution = dpi; }
    int getPixelResolution() const { return m_pixelResolution; }
    void setPixelResolution(int pixels) { m_pixelResolution = pixels; }

    // False with a message for the user when the pages, the file template or
    // the folder (each check when asked for) or the resolution cannot be used.
    bool validate(QString* errorMessage, bool validatePageSelection = true, bool validateFileTemplate = true,
                  bool validateDirectory = true) const;

    // 0-based, ascending, each page once; empty when the selection is invalid.
    std::vector<PDFInteger> getPages() const;
    // Folder, template with the 1-based page number and the format as suffix.
    QString getOutputFileName(PDFInteger pageIndex, const QByteArray& fileFormat) const;
    // The image size of a page for the resolution settings, from its rotated media box.
    QSize getImageSize(const PDFPage* page) const;

private:
    PDFInteger getPageCount() const;

    const PDFDocument* m_document = nullptr;
    PageSelectionMode m_pageSelectionMode = PageSelectionMode::All;
    QString m_pageSelection;
    QString m_directory;
    QString m_fileTemplate = QStringLiteral("Image_%");
    ResolutionMode m_resolutionMode = ResolutionMode::DPI;
    int m_dpiResolution = 300;
    int m_pixelResolution = 1000;
};

class VANTORCORE_EXPORT PDFImageWriterSettings
{
public:
    // The formats Qt can write (its image plug-ins included); PNG is chosen when there.
    PDFImageWriterSettings();

    const QList<QByteArray>& getFormats() const { return m_formats; }
    const QByteArray& getCurrentFormat() const { return m_currentFormat; }
    // The subtypes, the current subtype and the supported options follow the format.
    void selectFormat(const QByteArray& format);

    const QList<QByteArray>& getSubtypes() const { return m_subtypes; }
    const QByteArray& getCurrentSubtype() const { return m_currentSubtype; }
    void setCurrentSubtype(const QByteArray& subtype) { m_currentSubtype = subtype; }
    int getCompression() const { return m_compression; }
    void setCompression(int compression) { m_compression = compression; }
    int getQuality() const { return m_quality; }
    void setQuality(int quality) { m_quality = quality; }
    float getGamma() const { return m_gamma; }
    void setGamma(float gamma) { m_gamma = gamma; }
    bool hasOptimizedWrite() const { return m_optimizedWrite; }
    void setOptimizedWrite(bool optimizedWrite) { m_optimizedWrite = optimizedWrite; }
    bool hasProgressiveScanWrite() const { return m_progressiveScanWrite; }
    void setProgressiveScanWrite(bool progressiveScanWrite) { m_progressiveScanWrite = progressiveScanWrite; }

    bool isOptionSupported(QImageIOHandler::ImageOption option) const { return m_supportedOptions.contains(option); }

private:
    QList<QByteArray> m_formats;
    QByteArray m_currentFormat;
    QList<QByteArray> m_subtypes;
    QByteArray m_currentSubtype;
    // PNG's level in the middle of its range, TIFF's LZW; JPEG and WebP at 90.
    int m_compression = 50;
    int m_quality = 90;
    float m_gamma = 0.0f;
    bool m_optimizedWrite = false;
    bool m_progressiveScanWrite = false;
    QSet<QImageIOHandler::ImageOption> m_supportedOptions;
};

// Writes PNG through libpng: each row with the filter that suits it, zlib at the
// chosen level. Opaque images are written as RGB, and as gray when every pixel is
// gray; others as RGBA with straight alpha. What is read back is the image exactly.
class VANTORCORE_EXPORT PDFPngWriter
{
public:
    // zlib's own default, which is also what the middle of the compression box gives.
    static constexpr int DEFAULT_LEVEL = 6;

    // The zlib level for a compression of 0 (none) to 100 (the most): 50 is DEFAULT_LEVEL.
    static int levelForCompression(int compression);

    // False with the reason when the image is empty or too large, or the device fails.
    static bool write(const QImage& image, QIODevice* device, int level = DEFAULT_LEVEL, QString* errorMessage = nullptr);
};

}   // namespace pdf
