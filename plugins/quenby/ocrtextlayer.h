// SPDX-License-Identifier: AGPL-3.0-or-later
// The invisible, searchable text layer that recognised text becomes on a page,
// and the glyph-less font it is written in.
#pragma once

#include "ocrengine.h"

#include "pdfdocument.h"

#include <QtCore/QByteArray>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtGui/QTransform>

namespace pdf
{
class PDFDocumentBuilder;
}

namespace pdfplugin
{

class OcrTextLayer
{
public:
    OcrTextLayer() = delete;

    // Adds the text as an invisible layer to the page: its words in the
    // glyph-less font, in text rendering mode 3, each covering its word of the
    // image. imageToPage maps image pixels to the page's default user space.
    // A font reference with an object number below 1 gets a new font, which
    // later calls with the same reference share. False: the page is unchanged.
    static bool addTextLayer(pdf::PDFDocumentBuilder* builder,
                             pdf::PDFObjectReference page,
                             const OcrPageText& text,
                             const QTransform& imageToPage,
                             pdf::PDFObjectReference* fontReference,
                             const QByteArray& fontProgram);

    // The same for an image that shows the page's media box, turned by the
    // page's rotation, filling the whole image (of text.imageSize).
    static bool addTextLayer(pdf::PDFDocumentBuilder* builder,
                             pdf::PDFObjectReference page,
                             const OcrPageText& text,
                             pdf::PDFObjectReference* fontReference,
                             const QByteArray& fontProgram);

    // The page's media box and rotation, inherited through the page tree when
    // the page has none; false (outputs untouched) without a usable media box.
    static bool readPageGeometry(const pdf::PDFObjectStorage* storage,
                                 pdf::PDFObjectReference page,
                                 QRectF* mediaBox,
                                 pdf::PageRotation* rotation);

    static QTransform createImageToPageTransform(const QRectF& mediaBox, pdf::PageRotation rotation, const QSizeF& imageSize);

    // The content stream text of the layer.
    static QByteArray createContentStream(const OcrPageText& text, const QTransform& imageToPage, const QByteArray& fontResourceName);

    // The Type 0 font "GlyphLessFont" (Identity-H, half-em glyphs, identity
    // ToUnicode map), with the TrueType program embedded when one is given.
    static pdf::PDFObjectReference createFont(pdf::PDFDocumentBuilder* builder, const QByteArray& fontProgram);

    // The ToUnicode CMap that maps every 2-byte code to the same Unicode value.
    static QByteArray createToUnicodeCMap();
};

}   // namespace pdfplugin
