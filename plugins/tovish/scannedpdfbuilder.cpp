// SPDX-License-Identifier: AGPL-3.0-or-later
// Scanned images as PDF pages of the size their resolution gives.
#include "scannedpdfbuilder.h"

#include "pdfpagecontentstreambuilder.h"

#include <QtGui/QPainter>

namespace pdfplugin
{

// Turns scans into pages by drawing each image through one content builder shared by the whole
// loop, one begin and end pair per page.
void ScannedPdfBuilder::appendPages(pdf::PDFDocumentBuilder* builder, const std::vector<ScannedPage>& pages)
{
    pdf::PDFPageContentStreamBuilder contentBuilder(builder, pdf::PDFContentStreamBuilder::CoordinateSystem(0), pdf::PDFPageContentStreamBuilder::Mode(0));
    for (const ScannedPage& page : pages)
    {
        if (page.image.isNull())
        {
            continue;
        }
        // Corrected before dividing: dpiY falls back on the already corrected dpiX, so 0 and 0
        // give 300 each, 200 and 0 give 200 each.
        const double dpiX = page.dpiX > 0 ? page.dpiX : 300.0;
        const double dpiY = page.dpiY > 0 ? page.dpiY : dpiX;
        // 2480 pixels at 300 dpi give 595.2 points.
        const double width = page.image.width() * 72.0 / dpiX;
        const double height = page.image.height() * 72.0 / dpiY;

        QPainter* painter = contentBuilder.beginNewPage(QRectF(0, 0, width, height));
        if (!painter)
        {
            continue;
        }
        painter->drawImage(QRectF(0, 0, width, height), page.image, QRectF(0, 0, page.image.width(), page.image.height()));
        // Ends this page before the loop begins another.
        contentBuilder.end(painter);
    }
}

}   // namespace pdfplugin
