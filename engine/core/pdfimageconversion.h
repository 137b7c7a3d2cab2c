// SPDX-License-Identifier: AGPL-3.0-or-later
// Conversion of colour and grey images to black and white.
#pragma once

#include "pdfglobal.h"

#include <QtGui/QImage>

namespace pdf
{

class PDFOperationControl;

class VANTORCORE_EXPORT PDFImageConversion
{
public:
    enum ConversionMethod
    {
        Automatic = 0,            // Otsu's threshold of the whole image
        Manual = 1,               // the given threshold
        Adaptive = 2,             // a threshold per neighbourhood, for uneven lighting
        DitheringFloydSteinberg = 3
    };

    // The image in Format_Mono: colour index 0 black, 1 white. Transparent
    // pixels count as white paper. The threshold (0-255) is used by Manual and
    // by the dithering; a pixel at least as light as it is white. Null when
    // the image is null or the control cancels the work.
    static QImage convertToBitonal(const QImage& image, int method, int threshold, const PDFOperationControl* control = nullptr);

    // The image as grey levels on white paper (alpha composed over white).
    static QImage toGrayscale(const QImage& image);

    // A Format_Mono image of the given size, all black or all white.
    static QImage createFilledImage(QSize size, bool black);
};

}   // namespace pdf
