// SPDX-License-Identifier: AGPL-3.0-or-later
// Decoding of whole image XObjects (any filter, any colour space) to QImage.
#pragma once

#include "pdfobject.h"

#include <QtGui/QImage>

namespace pdf
{

class PDFObjectStorage;

class VANTORCORE_EXPORT PDFImageDecoder
{
public:
    // Images beyond this many pixels are refused before anything is decoded.
    static constexpr qint64 MAX_PIXELS = qint64(1) << 28;

    // Decodes the image XObject `stream` (its colour space, /Decode, /Mask colour key
    // and image filters, references resolved through `storage`). The result is
    // Format_Grayscale8 for one-component images, otherwise RGB (RGB888, or
    // RGBA8888 premultiplied when the image itself has alpha or `applySoftMask` adds
    // the /SMask as alpha). A stencil mask (/ImageMask true) comes back as
    // Grayscale8 with painted pixels black. Throws PDFException with a readable text
    // when the image cannot be decoded.
    static QImage decode(const PDFStream* stream, const PDFObjectStorage* storage, bool applySoftMask = false);
    // The same for a stream object or a reference to one.
    static QImage decode(const PDFObject& object, const PDFObjectStorage* storage, bool applySoftMask = false);
};

}   // namespace pdf
