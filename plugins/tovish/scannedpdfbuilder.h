// SPDX-License-Identifier: AGPL-3.0-or-later
// Scanned images as PDF pages of the size their resolution gives.
#pragma once

#include "scannerbackend.h"

#include <vector>

namespace pdf
{
class PDFDocumentBuilder;
}

namespace pdfplugin
{

class ScannedPdfBuilder
{
public:
    // One page per image after the builder's last page, as large as the
    // scanned area: pixels x 72 / dpi points, the image filling the page.
    // A missing horizontal resolution counts as 300 dpi, a missing vertical
    // one as the horizontal. Null images make no page.
    static void appendPages(pdf::PDFDocumentBuilder* builder, const std::vector<ScannedPage>& pages);
};

}   // namespace pdfplugin
