// SPDX-License-Identifier: AGPL-3.0-or-later
// Recognising the text of pages of a document copy, on a worker thread.
#include "ocrjob.h"

#include "pdfcms.h"
#include "pdffont.h"
#include "pdfoptionalcontent.h"
#include "pdfrenderer.h"
#include "pdftextlayout.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <climits>
#include <cmath>

namespace pdfplugin
{

namespace
{

constexpr double MAX_IMAGE_SIDE = 12000.0;
// Pages smaller than this (in pixels, either side) are not recognised.
constexpr int MIN_IMAGE_SIDE = 8;

// What the engine needs to read or draw one page of a document on this thread.
struct RenderingContext
{
    explicit RenderingContext(const pdf::PDFDocument* document)
        : activity(document, pdf::OCUsage::View, nullptr), fontCache(32, 128)
    {
        fontCache.setDocument(pdf::PDFModifiedDocument(document, &activity, pdf::PDFModifiedDocument::Reset));
    }

    pdf::PDFOptionalContentActivity activity;
    pdf::PDFCMSGeneric cms;
    pdf::PDFMeshQualitySettings meshQualitySettings;
    pdf::PDFFontCache fontCache;
};

int roundedSide(double value)
{
    const long rounded = std::lround(value);
    return rounded > 0 ? int(std::min<long>(rounded, INT_MAX)) : 1;
}

}   // namespace

OcrJob::OcrJob(pdf::PDFDocument document, Settings settings) : m_document(std::move(document)), m_settings(std::move(settings))
{
}

bool OcrJob::hasText(const pdf::PDFDocument* document, const pdf::PDFPage* page)
{
    RenderingContext context(document);
    pdf::PDFTextLayoutGenerator generator(page, document, &context.fontCache, &context.cms, &context.activity, QTransform(),
                                          context.meshQualitySettings);
    generator.processContents();
    const pdf::PDFTextLayout layout = generator.createTextLayout();
    for (const pdf::PDFTextBlock& block : layout.getTextBlocks())
    {
        for (const pdf::PDFTextLine& line : block.getLines())
        {
            for (const pdf::PDFTextCharacter& character : line.getCharacters())
            {
                if (!character.character.isNull() && !character.character.isSpace())
                {
                    return true;
                }
            }
        }
    }
    return false;
}

QImage OcrJob::renderPage(const pdf::PDFDocument* document, pdf::PDFInteger pageIndex, int resolution, QTransform* imageToPage)
{
    const pdf::PDFPage* page = document->getCatalog()->getPage(size_t(pageIndex));
    if (!page)
    {
        return QImage();
    }
    const QRectF box = page->getRotatedMediaBox();
    const double longer = std::max(box.width(), box.height());
    double scale = resolution / 72.0;
    if (longer * scale > MAX_IMAGE_SIDE)
    {
        scale *= MAX_IMAGE_SIDE / (longer * scale);
    }
    const int width = roundedSide(box.width() * scale);
    const int height = roundedSide(box.height() * scale);
    if (width < MIN_IMAGE_SIDE || height < MIN_IMAGE_SIDE)
    {
        return QImage();
    }

    RenderingContext context(document);
    const pdf::PDFRenderer::Features features(pdf::PDFRenderer::Antialiasing | pdf::PDFRenderer::TextAntialiasing | pdf::PDFRenderer::SmoothImages |
                                              pdf::PDFRenderer::ClipToCropBox);
    pdf::PDFRenderer renderer(document, &context.fontCache, &context.cms, &context.activity, features, context.meshQualitySettings);
    pdf::PDFPrecompiledPage compiled;
    renderer.compile(&compiled, size_t(pageIndex));

    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
    {
        return QImage();
    }
    image.fill(Qt::white);
    const QTransform matrix = pdf::PDFRenderer::createPagePointToDevicePointMatrix(page, QRectF(0, 0, width, height));
    {
        QPainter painter(&image);
        compiled.draw(&painter, page->getCropBox(), matrix, features, 1.0, nullptr);
    }
    *imageToPage = matrix.inverted();
    return image;
}

void OcrJob::run()
{
    OcrEngine engine;
    if (!engine.init(m_settings.language, &errorMessage))
    {
        return;
    }
    if (m_settings.pages.empty())
    {
        progress = 0;
        return;
    }

    const std::function<bool()> isCancelled = [this]() { return cancelled.load(); };
    for (size_t position = 0; position < m_settings.pages.size(); ++position)
    {
        const pdf::PDFInteger pageIndex = m_settings.pages[position];
        const int base = int(100 * position);
        if (cancelled)
        {
            return;
        }
        currentPage = int(pageIndex + 1);
        currentPosition = int(position + 1);
        progress = base;

        const pdf::PDFPage* page = m_document.getCatalog()->getPage(size_t(pageIndex));
        if (m_settings.skipPagesWithText && page && hasText(&m_document, page))
        {
            ++skippedPageCount;
            continue;
        }
        if (cancelled)
        {
            return;
        }

        QTransform transform;
        const QImage image = renderPage(&m_document, pageIndex, m_settings.resolution, &transform);
        if (image.isNull())
        {
            errorMessage = tr("Page %1 could not be rendered.").arg(pageIndex + 1);
            return;
        }
        progress = base + 10;

        const int orientation = engine.detectOrientation(image, m_settings.resolution);
        const int firstShare = orientation == 0 ? 90 : 45;
        QString pageError;
        OcrPageText text = engine.recognize(
            image, m_settings.resolution, isCancelled, [this, base, firstShare](int percent) { progress = base + 10 + percent * firstShare / 100; },
            &pageError);
        if (cancelled)
        {
            return;
        }
        if (!pageError.isEmpty())
        {
            errorMessage = tr("Page %1: %2").arg(QString::number(pageIndex + 1), pageError);
            return;
        }

        if (orientation != 0)
        {
            const QTransform rotation = QTransform().rotate(-orientation);
            const QTransform toTurned = QImage::trueMatrix(rotation, image.width(), image.height());
            const QImage turned = image.transformed(rotation, Qt::FastTransformation);
            QString turnedError;
            OcrPageText turnedText = engine.recognize(
                turned, m_settings.resolution, isCancelled, [this, base](int percent) { progress = base + 55 + percent * 45 / 100; }, &turnedError);
            if (cancelled)
            {
                return;
            }
            if (turnedError.isEmpty() && OcrEngine::getMeanConfidence(turnedText) > OcrEngine::getMeanConfidence(text))
            {
                text = std::move(turnedText);
                // A pixel of the turned image goes back into the rendered one, then onto the page.
                transform = toTurned.inverted() * transform;
            }
        }

        if (text.isEmpty())
        {
            ++emptyPageCount;
        }
        else
        {
            results.push_back(PageResult{ pageIndex, std::move(text), transform });
        }
    }
    progress = int(m_settings.pages.size() * 100);
}

}   // namespace pdfplugin
