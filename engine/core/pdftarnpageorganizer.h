// Reordering, copying and duplicating pages of a document, and which picture
// files can become pages.
#pragma once

#include "pdfdocument.h"

#include <QtCore/QString>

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

    // True for a picture file (by its suffix) that the image reader can read
    // and a page can be made of.
    static bool isSupportedImageFile(const QString& fileName);
};

}   // namespace pdf
