// SPDX-License-Identifier: AGPL-3.0-or-later
// Lossless JBIG2 coding of a 1-bit image as one generic region, for /JBIG2Decode streams.
#pragma once

#include "pdfglobal.h"

#include <QtCore/QByteArray>
#include <QtGui/QImage>

namespace pdf
{

class VANTORCORE_EXPORT PDFJBIG2Encoder
{
public:
    // The segments of one page as a PDF stream carries them: the page
    // information and one immediate lossless generic region coded with the
    // arithmetic coder on the 16-pixel template, its adaptive pixels in their
    // usual places. No file header, no end of page and no globals.
    //
    // Pixels darker than half grey are black (1 in the JBIG2 bitmap, 0 in
    // the samples /JBIG2Decode gives back). Any QImage format is accepted;
    // Grayscale8 is read directly. Typical prediction skips rows equal to the
    // one above. Empty for a null image.
    static QByteArray encode(const QImage& image, bool typicalPrediction = true);

    // The same for rows already packed, 1 bit a pixel, most significant bit
    // first, a set bit black; each row is rowBytes long.
    static QByteArray encodePacked(const uchar* rows, int width, int height, qsizetype rowBytes, bool typicalPrediction = true);
};

}   // namespace pdf
