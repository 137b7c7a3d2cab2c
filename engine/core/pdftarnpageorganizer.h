// SPDX-License-Identifier: AGPL-3.0-or-later
// Reordering, copying, duplicating and replacing pages of a document, the
// parts of a split, and making pages of picture files.
#pragma once

#include "pdfdocument.h"

#include <QtCore/QList>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QImageIOHandler>

#include <vector>

namespace pdf
{

class VANTORCORE_EXPORT PDFTarnPageOrganizer
{
public:
    // How a page made of a picture is sized.
    enum ImagePageSize
    {
        ImageSize = 0,  // the page takes the size of the picture
        Letter = 1,     // US Letter, the picture fitted into it
        A4 = 2,         // A4, the picture fitted into it
        Custom = 3      // a size given by the caller, the picture fitted into it
    };

    // A picture read from a file, ready to become an image on a page.
    struct ImageSource
    {
        // The file it came from, for messages.
        QString fileName;
        // The stored samples: columns, rows, 1 (gray), 3 (RGB) or 4 (CMYK)
        // components of 8 bits.
        int width = 0;
        int height = 0;
        int components = 0;
        int bitsPerComponent = 8;
        // True: data is the JPEG file itself, embedded unchanged (/DCTDecode).
        // False: data is the samples, row by row, Flate-compressed.
        bool isJpeg = false;
        // A CMYK JPEG written the Adobe way, with every sample inverted.
        bool invertedCmyk = false;
        QByteArray data;
        // Flate-compressed 8-bit opacity, one sample per pixel; empty when the
        // picture is opaque.
        QByteArray alpha;
        // Resolution of the stored samples in dots per inch.
        double dpiX = 72.0;
        double dpiY = 72.0;
        // Turning or mirroring the file asks for when shown; only a JPEG kept
        // as it is has one, decoded pictures come upright already.
        QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone;

        // The picture as shown (after the transformation), in points.
        QSizeF getSizeInPoints() const;
    };

    // The pages of one file a split makes, with the title of the bookmark it
    // starts at (empty when it starts at none).
    struct SplitPart
    {
        QString title;
        std::vector<PDFInteger> pages;
    };

    // Largest picture a page is made of, checked before anything is decoded.
    static constexpr int MAX_IMAGE_SIDE = 20000;
    static constexpr qint64 MAX_IMAGE_PIXELS = qint64(1) << 28;
    // Most pages one picture file (a TIFF file) gives.
    static constexpr int MAX_IMAGE_FRAMES = 10000;

    // The pages, in list order, go before the page with index position (counted
    // before the move; the page count means the end). The other pages keep
    // their order.
    static PDFOperationResult movePagesTo(const PDFDocument& document, const std::vector<PDFInteger>& pages, PDFInteger position, PDFDocument& result);

    // Copies of the pages, in list order, before the page with index position.
    static PDFOperationResult copyPages(const PDFDocument& document, const std::vector<PDFInteger>& pages, PDFInteger position, PDFDocument& result);

    // Copies of the pages right after them: each block of adjacent listed pages
    // is followed by copies of its pages, in order.
    static PDFOperationResult duplicatePages(const PDFDocument& document, const std::vector<PDFInteger>& pages, PDFDocument& result);

    // The listed pages trade places among themselves in reverse order; an
    // empty list reverses the whole document.
    static PDFOperationResult reversePages(const PDFDocument& document, const std::vector<PDFInteger>& pages, PDFDocument& result);

    // Each target page is replaced by a copy of the source page at the same
    // place of the other list; the replaced pages go from the file. The lists
    // have the same length and name every target page once.
    static PDFOperationResult replacePages(const PDFDocument& document, const std::vector<PDFInteger>& targetPages, const PDFDocument& sourceDocument,
                                           const std::vector<PDFInteger>& sourcePages, PDFDocument& result);

    // A part from each top-level bookmark that leads to a page of the document
    // to the page before the next one, in page order; pages before the first
    // such bookmark form a part without a title. Bookmarks leading to the
    // same page as an earlier one start no part of their own. Empty when no
    // top-level bookmark leads to a page.
    static std::vector<SplitPart> getSplitByBookmarks(const PDFDocument& document);

    // Parts of n pages each, the last one holding what is left; none for no
    // pages or n below 1.
    static std::vector<SplitPart> getSplitEveryNPages(PDFInteger pageCount, PDFInteger n);

    // The file name (without folder) of part index (1-based) of count parts:
    // the prefix, the part number of as many digits as count has, and the
    // title. Both texts come from users and documents, so they are cleaned to
    // a plain name: no folders, control characters, leading dots or names
    // that file systems reserve, and not longer than file systems allow.
    // Parts of one split always get different names.
    static QString getSplitPartFileName(const QString& prefix, int index, int count, const QString& title);

    // True for a picture file (by its suffix) that the image reader can read
    // and a page can be made of.
    static bool isSupportedImageFile(const QString& fileName);

    // Reads the picture file and appends it to images (every page of a TIFF
    // file with several); on failure images stays as it was and the result
    // says why.
    static PDFOperationResult readImageFile(const QString& fileName, std::vector<ImageSource>* images);

    // A new document of one page per picture, in list order. ImageSize: the page
    // takes the picture's size; Letter, A4 and Custom (pageSize, Letter when
    // empty): the picture is fitted into a page of that size and centred.
    static PDFOperationResult createDocumentFromImages(const std::vector<ImageSource>& images, ImagePageSize mode, PDFDocument* result,
                                                       QSizeF pageSize = QSizeF());

    // readImageFile for each file, then createDocumentFromImages.
    static PDFOperationResult createDocumentFromImageFiles(const QList<QString>& files, ImagePageSize mode, PDFDocument* result);
};

}   // namespace pdf
