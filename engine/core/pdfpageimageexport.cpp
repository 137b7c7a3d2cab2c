// SPDX-License-Identifier: AGPL-3.0-or-later
// What pages are written as image files, where, under which names and how large;
// and the image formats Qt can write with the options each of them takes.
#include "pdfpageimageexport.h"

#include "pdfdocument.h"
#include "pdfutils.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QImageWriter>

#include <cmath>

namespace pdf
{

namespace
{

QString tr(const char* text, int n = -1)
{
    return QCoreApplication::translate("pdf::PDFPageImageExportSettings", text, nullptr, n);
}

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
    return m_document ? PDFInteger(m_document->getCatalog()->getPageCount()) : 0;
}

bool PDFPageImageExportSettings::validate(QString* errorMessage, bool validatePageSelection, bool validateFileTemplate,
                                          bool validateDirectory) const
{
    if (errorMessage)
    {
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
                return {};
            }
            pages.push_back(number - 1);
        }
    }
    return pages;
}

QString PDFPageImageExportSettings::getOutputFileName(PDFInteger pageIndex, const QByteArray& fileFormat) const
{
    QString fileName = m_fileTemplate;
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
    const QSizeF pageSize = page->getRotatedMediaBox().size();
    QSizeF imageSize;
    if (m_resolutionMode == ResolutionMode::DPI)
    {
        imageSize = pageSize * (double(m_dpiResolution) / 72.0);
    }
    else
    {
        imageSize = pageSize.scaled(QSizeF(m_pixelResolution, m_pixelResolution), Qt::KeepAspectRatio);
    }
    // Rounded here rather than by QSizeF::toSize, which gives up on huge values.
    const double width = std::round(imageSize.width());
    const double height = std::round(imageSize.height());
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
        selectFormat(m_formats.front());
    }
}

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

}   // namespace pdf
