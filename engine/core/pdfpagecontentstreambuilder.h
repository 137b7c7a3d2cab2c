// SPDX-License-Identifier: AGPL-3.0-or-later
// New pages whose content is drawn with a QPainter and recorded as PDF operators.
#pragma once

#include "pdfdocumentbuilder.h"

#include <QtCore/QRectF>
#include <QtGui/QImage>

#include <memory>

class QPainter;

namespace pdf
{

class PDFContentStreamBuilder
{
public:
    // The coordinates a painter draws in.
    enum CoordinateSystem
    {
        // Points from the top left corner of the page, y growing downwards, as
        // Qt draws: a rectangle of the page's size covers the page.
        Qt = 0
    };
};

class PDFContentStreamPaintDevice;

// Records painting into new pages of a document builder. Images are what is
// recorded: each drawn image becomes an image object of the page (other
// primitives are not recorded).
class VANTORCORE_EXPORT PDFPageContentStreamBuilder
{
public:
    // How the recorded content relates to content the page already has.
    enum Mode
    {
        // The page gets the recorded content only.
        Replace = 0
    };

    PDFPageContentStreamBuilder(PDFDocumentBuilder* builder, PDFContentStreamBuilder::CoordinateSystem coordinateSystem = PDFContentStreamBuilder::Qt,
                                Mode mode = Replace);
    ~PDFPageContentStreamBuilder();

    PDFPageContentStreamBuilder(const PDFPageContentStreamBuilder&) = delete;
    PDFPageContentStreamBuilder& operator=(const PDFPageContentStreamBuilder&) = delete;

    // Appends a page with this media box after the last page and returns a
    // painter that records into it; null when the box is empty or not finite,
    // or while another page of this builder is still open.
    QPainter* beginNewPage(const QRectF& mediaBox);

    // Ends the painter of beginNewPage (and deletes it) and writes the page's
    // content stream and resources. Throws PDFException when the document
    // cannot take them.
    void end(QPainter* painter);

    // Adds the image as an image object: one bit of gray for a black-and-white
    // image, eight bits of gray for a gray one, RGB otherwise; Flate
    // compressed. Opacity is not kept.
    static PDFObjectReference addImage(PDFDocumentBuilder* builder, const QImage& image);

private:
    PDFDocumentBuilder* m_builder;
    std::unique_ptr<PDFContentStreamPaintDevice> m_device;
    QPainter* m_painter = nullptr;
    PDFObjectReference m_page;
};

}   // namespace pdf
