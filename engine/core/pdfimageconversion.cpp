// SPDX-License-Identifier: AGPL-3.0-or-later
// Conversion of colour and grey images to black and white.
#include "pdfimageconversion.h"

#include "pdfexecutionpolicy.h"
#include "pdfimageoptimizer.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <vector>

namespace pdf
{

namespace
{

// Rows between two looks at the cancel control.
constexpr int CANCEL_CHECK_ROWS = 64;

// Called at the top of every row loop, so a row that has been started is always finished. Row 0 is
// a multiple of 64 too, so an already cancelled control stops a pass before its first row. With a
// null control the work cannot be cancelled.
bool isCancelled(const PDFOperationControl* control, int row)
{
    return control && row % CANCEL_CHECK_ROWS == 0 && control->isOperationCancelled();
}

// Starts all black, so the converters only have to set the bits of white pixels. The result is
// null when Qt cannot create an image of this size, and callers must test for that before they ask
// for scan lines.
QImage createMonoImage(QSize size)
{
    QImage image(size, QImage::Format_Mono);
    if (image.isNull())
        return image;
    image.setColorTable({ qRgb(0, 0, 0), qRgb(255, 255, 255) });
    image.fill(0);
    return image;
}

// Format_Mono packs eight pixels into a byte, the leftmost in the highest bit. For x = 10 this
// sets mask 0x80 >> 2 = 0x20 in byte 1.
inline void setWhite(uchar* line, int x)
{
    line[x >> 3] |= uchar(0x80 >> (x & 7));
}

// White where the grey level reaches the threshold.
QImage threshold(const QImage& gray, int level, const PDFOperationControl* control)
{
    QImage result = createMonoImage(gray.size());
    if (result.isNull())
        return result;
    for (int y = 0; y < gray.height(); ++y)
    {
        if (isCancelled(control, y))
            return QImage();
        const uchar* in = gray.constScanLine(y);
        uchar* out = result.scanLine(y);
        for (int x = 0; x < gray.width(); ++x)
        {
            if (in[x] >= level)
                setWhite(out, x);
        }
    }
    return result;
}

// Bradley's local mean thresholding: a pixel is black when it is clearly
// darker than the mean of the square around it.
QImage adaptiveThreshold(const QImage& gray, const PDFOperationControl* control)
{
    const int width = gray.width();
    const int height = gray.height();
    // The window reaches this far to each side of the pixel. A 3200 x 2400 image gets half = 100,
    // so a window of 201 x 201; small images still get 5 x 5.
    const int half = std::max(2, std::max(width, height) / 32);
    constexpr int percent = 15;

    // Summed-area table with a zero row and column in front.
    const size_t stride = size_t(width) + 1;
    // With these sums any rectangle costs four lookups, whatever its size. The entries have 64
    // bits because 255 times the pixel count passes 32 bits at about 17 million pixels.
    std::vector<quint64> sums(stride * (size_t(height) + 1), 0);
    for (int y = 0; y < height; ++y)
    {
        if (isCancelled(control, y))
            return QImage();
        const uchar* in = gray.constScanLine(y);
        quint64 rowSum = 0;
        for (int x = 0; x < width; ++x)
        {
            rowSum += in[x];
            // The entry above already covers all earlier rows up to this column, so adding the
            // running sum of this row completes the rectangle from the top left corner.
            sums[(size_t(y) + 1) * stride + size_t(x) + 1] = sums[size_t(y) * stride + size_t(x) + 1] + rowSum;
        }
    }

    QImage result = createMonoImage(gray.size());
    if (result.isNull())
        return result;
    for (int y = 0; y < height; ++y)
    {
        if (isCancelled(control, y))
            return QImage();
        // The window is clipped at the borders, with y1 and x1 exclusive. The count below uses the
        // clipped sides, so pixels near an edge are compared with a true mean.
        const int y0 = std::max(0, y - half);
        const int y1 = std::min(height, y + half + 1);
        const uchar* in = gray.constScanLine(y);
        uchar* out = result.scanLine(y);
        for (int x = 0; x < width; ++x)
        {
            const int x0 = std::max(0, x - half);
            const int x1 = std::min(width, x + half + 1);
            const quint64 count = quint64(x1 - x0) * quint64(y1 - y0);
            const quint64 sum = sums[size_t(y1) * stride + size_t(x1)] - sums[size_t(y0) * stride + size_t(x1)] - sums[size_t(y1) * stride + size_t(x0)] +
                                sums[size_t(y0) * stride + size_t(x0)];
            // Tests pixel > 85 % of the mean without dividing. With a mean of 200 the bound is
            // 170, so 171 is white and 170 black. In a window that is all 0 the test is 0 > 0,
            // which leaves the pixel black.
            if (quint64(in[x]) * count * 100 > sum * (100 - percent))
                setWhite(out, x);
        }
    }
    return result;
}

QImage ditherFloydSteinberg(const QImage& gray, int level, const PDFOperationControl* control)
{
    const int width = gray.width();
    QImage result = createMonoImage(gray.size());
    if (result.isNull())
        return result;
    // Errors carried into the current and the next row, with a guard pixel on each side.
    std::vector<int> current(size_t(width) + 2, 0);
    std::vector<int> next(size_t(width) + 2, 0);
    for (int y = 0; y < gray.height(); ++y)
    {
        if (isCancelled(control, y))
            return QImage();
        const uchar* in = gray.constScanLine(y);
        uchar* out = result.scanLine(y);
        std::fill(next.begin(), next.end(), 0);
        for (int x = 0; x < width; ++x)
        {
            // The carried errors are in sixteenths, offset by one for the guard pixel. At level
            // 128 a first pixel of 100 turns black with error 100; its right neighbour receives
            // 700 / 16 = 43, so another 100 there becomes 143 and turns white.
            const int value = int(in[x]) + current[size_t(x) + 1] / 16;
            const bool white = value >= level;
            if (white)
                setWhite(out, x);
            const int error = value - (white ? 255 : 0);
            current[size_t(x) + 2] += error * 7;
            next[size_t(x)] += error * 3;
            next[size_t(x) + 1] += error * 5;
            next[size_t(x) + 2] += error;
        }
        // What was collected for the row below becomes the current row. The used buffer is cleared
        // at the top of the next pass.
        std::swap(current, next);
    }
    return result;
}

}   // namespace

QImage PDFImageConversion::toGrayscale(const QImage& image)
{
    if (image.isNull())
        return QImage();
    if (image.format() == QImage::Format_Grayscale8)
        return image;
    if (image.hasAlphaChannel())
    {
        QImage paper(image.size(), QImage::Format_RGB32);
        paper.fill(Qt::white);
        QPainter painter(&paper);
        painter.drawImage(0, 0, image);
        // The painter must let go of the paper before the paper is converted.
        painter.end();
        return paper.convertToFormat(QImage::Format_Grayscale8);
    }
    return image.convertToFormat(QImage::Format_Grayscale8);
}

QImage PDFImageConversion::convertToBitonal(const QImage& image, int method, int thresholdLevel, const PDFOperationControl* control)
{
    if (image.isNull() || (control && control->isOperationCancelled()))
        return QImage();
    const QImage gray = toGrayscale(image);
    if (gray.isNull())
        return QImage();
    const int level = std::clamp(thresholdLevel, 0, 255);
    switch (method)
    {
        case Manual:
            return threshold(gray, level, control);
        case Adaptive:
            return adaptiveThreshold(gray, control);
        case DitheringFloydSteinberg:
            return ditherFloydSteinberg(gray, level, control);
        // Automatic and any unknown method number end here; the caller's threshold is ignored.
        default:
            return threshold(gray, PDFImageOptimizer::otsuThreshold(gray), control);
    }
}

QImage PDFImageConversion::createFilledImage(QSize size, bool black)
{
    QImage image = createMonoImage(size);
    if (!image.isNull())
        image.fill(black ? 0 : 1);
    return image;
}

}   // namespace pdf
