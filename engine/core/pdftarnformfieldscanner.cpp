// SPDX-License-Identifier: AGPL-3.0-or-later
// Reads a page for the blank finder: text lines from the layout, lines and boxes from the painted paths.
#include "pdftarnformfieldscanner.h"

#include <cmath>

namespace pdf
{

// Finds the places on a page where form fields could go. detectPageBlanks runs a scanner under a
// transform that undoes the page rotation, passes the scanned text, lines and boxes to
// PDFTarnFormFields::detectFields along with the existing widgets, and maps the fields found back
// to page space. While the content is processed, performPathPainting sorts painted paths into
// m_lines and m_boxes, which scan then copies into its result beside the text runs.
PDFTarnFormFieldScanner::PDFTarnFormFieldScanner(const PDFPage* page, const PDFDocument* document, const PDFFontCache* fontCache, const PDFCMS* cms,
                                                 const PDFOptionalContentActivity* optionalContentActivity, const QTransform& pagePointToDevicePointMatrix,
                                                 const PDFMeshQualitySettings& meshQualitySettings)
    : PDFTextLayoutGenerator(page, document, fontCache, cms, optionalContentActivity, pagePointToDevicePointMatrix, meshQualitySettings)
{
}

PDFTarnFormFieldScanner::Result PDFTarnFormFieldScanner::scan()
{
    // The painting callback only appends, so without clearing, a second scan would repeat the
    // shapes of the first.
    m_lines.clear();
    m_boxes.clear();
    processContents();

    Result result;
    const PDFTextLayout layout = createTextLayout();
    for (const PDFTextBlock& block : layout.getTextBlocks())
    {
        for (const PDFTextLine& line : block.getLines())
        {
            PDFTarnFormFields::TextRun run;
            for (const PDFTextCharacter& character : line.getCharacters())
            {
                run.text += character.character;
                const QRectF box = character.boundingBox.boundingRect();
                // Text and boxes grow in the same pass, so index i in one belongs to index i in
                // the other.
                run.characterRectangles.push_back(box);
                run.rectangle = run.rectangle.isNull() ? box : run.rectangle.united(box);
            }
            // Lines made only of white space are dropped, since they can neither label a blank nor
            // form one.
            if (!run.text.trimmed().isEmpty())
            {
                result.textRuns.push_back(std::move(run));
            }
        }
    }
    result.lines = m_lines;
    result.boxes = m_boxes;
    return result;
}

QTransform PDFTarnFormFieldScanner::getUprightTransform(const PDFPage* page)
{
    const QRectF box = page->getMediaBox();
    const double x = box.left();
    // QRectF calls the smaller y top, so with y up this is the lower edge of the page.
    const double y = box.top();
    const double w = box.width();
    const double h = box.height();
    switch (page->getPageRotation())
    {
        // For a media box of 612 by 792 at the origin, the corner (0, 792) goes to (792, 612) and
        // (612, 0) goes to (0, 0).
        case PageRotation::Rotate90:   // (px, py) -> (py - y, x + w - px)
            return QTransform(0, -1, 1, 0, -y, x + w);
        case PageRotation::Rotate180:   // (px, py) -> (x + w - px, y + h - py)
            return QTransform(-1, 0, 0, -1, x + w, y + h);
        case PageRotation::Rotate270:   // (px, py) -> (y + h - py, px - x)
            return QTransform(0, 1, -1, 0, y + h, -x);
        default:
            return QTransform();
    }
}

std::vector<PDFTarnFormFields::DetectedField> PDFTarnFormFieldScanner::detectPageBlanks(const PDFPage* page, const PDFDocument* document,
                                                                                      const PDFFontCache* fontCache, const PDFCMS* cms,
                                                                                      const PDFOptionalContentActivity* optionalContentActivity,
                                                                                      const PDFMeshQualitySettings& meshQualitySettings)
{
    const QTransform transform = getUprightTransform(page);
    // Each matrix is a pure rotation with a shift, so the inverse exists and sizes are kept.
    const QTransform inverse = transform.inverted();
    PDFTarnFormFieldScanner scanner(page, document, fontCache, cms, optionalContentActivity, transform, meshQualitySettings);
    const Result scanned = scanner.scan();
    std::vector<QRectF> occupied;
    for (PDFObjectReference widget : PDFTarnFormFields::getWidgets(&document->getStorage(), page->getPageReference()))
    {
        // detectFields compares everything in one space, so widget rectangles have to be turned
        // like the text.
        occupied.push_back(transform.mapRect(PDFTarnFormFields::getWidgetRect(&document->getStorage(), widget)));
    }
    std::vector<PDFTarnFormFields::DetectedField> detected = PDFTarnFormFields::detectFields(scanned.textRuns, scanned.lines, scanned.boxes, occupied);
    for (PDFTarnFormFields::DetectedField& field : detected)
    {
        field.rectangle = inverse.mapRect(field.rectangle);
    }
    return detected;
}

void PDFTarnFormFieldScanner::performPathPainting(const QPainterPath& path, bool stroke, bool fill, Qt::FillRule fillRule)
{
    Q_UNUSED(fillRule);
    if (isContentSuppressed())
    {
        return;
    }
    // Each closed or open part of the path on its own: a grid of boxes comes as one path.
    for (const QPolygonF& polygon : path.toSubpathPolygons())
    {
        const QRectF bounds = polygon.boundingRect();
        if (bounds.width() > 3000 || bounds.height() > 3000)
        {
            continue;
        }
        // Stroke and fill are not looked at, so a filled bar of 200 by 0.5 counts as a line too. A
        // vertical rule of 0.5 by 200 fails here, and later fails the minimum box width.
        const bool thin = bounds.height() <= 3.0 && bounds.width() >= 20.0;
        if (thin)
        {
            m_lines.push_back(bounds);
            continue;
        }
        // An axis-parallel rectangle drawn as an outline is a box; a filled one is a background.
        bool rectangular = polygon.size() >= 4 && polygon.size() <= 6;
        for (const QPointF& point : polygon)
        {
            const bool onEdge = std::abs(point.x() - bounds.left()) < 0.5 || std::abs(point.x() - bounds.right()) < 0.5;
            const bool onTopOrBottom = std::abs(point.y() - bounds.top()) < 0.5 || std::abs(point.y() - bounds.bottom()) < 0.5;
            // Every point must lie near a corner of the bounds. With bounds from 0 to 10, a
            // diamond's point (5, 0) is on the top edge but on neither side, so the shape is
            // rejected.
            rectangular = rectangular && onEdge && onTopOrBottom;
        }
        if (rectangular && stroke && !fill && bounds.width() >= 6.0 && bounds.height() >= 6.0)
        {
            m_boxes.push_back(bounds);
        }
    }
}

}   // namespace pdf
