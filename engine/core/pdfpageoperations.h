// SPDX-License-Identifier: AGPL-3.0-or-later
// Page operations: inserting, deleting, rotating, moving, extracting and
// inserting pages of whole documents. Each operation builds a new document
// into its out-parameter and never changes the document it reads.
#pragma once

#include "pdfdocument.h"

#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>

#include <vector>

namespace pdf
{

class VANTORCORE_EXPORT PDFPageOperations
{
public:
    // One page of a document being put together by assemblePages.
    struct AssembledPage
    {
        enum class Kind
        {
            // The page of the document itself (each may be used once).
            Existing,
            // A copy of a page: of the document itself when source is null
            // (contents and resources are shared, annotations and form fields
            // are copied), or of another document (everything it needs is
            // copied, links to pages that do not come along are removed).
            Copy,
            // A new empty page with the given media box.
            Blank
        };

        Kind kind = Kind::Existing;
        PDFInteger pageIndex = 0;
        const PDFDocument* source = nullptr;
        QRectF mediaBox;

        static AssembledPage existing(PDFInteger index) { return AssembledPage{ Kind::Existing, index, nullptr, QRectF() }; }
        static AssembledPage copy(PDFInteger index, const PDFDocument* source = nullptr) { return AssembledPage{ Kind::Copy, index, source, QRectF() }; }
        static AssembledPage blank(const QRectF& mediaBox) { return AssembledPage{ Kind::Blank, 0, nullptr, mediaBox }; }
    };

    // A blank page with the media box pageRect before the page with index
    // position (the page count appends it).
    static PDFOperationResult insertBlankPage(const PDFDocument& document, PDFInteger position, const QRectF& pageRect, PDFDocument& result);

    // Removes the pages; at least one page must stay.
    static PDFOperationResult deletePages(const PDFDocument& document, const std::vector<PDFInteger>& pages, PDFDocument& result);

    // A quarter turn of each page, clockwise or counterclockwise, stored as the
    // page's /Rotate (always 0, 90, 180 or 270 afterwards).
    static PDFOperationResult rotatePages(const PDFDocument& document, const std::vector<PDFInteger>& pages, bool clockwise, PDFDocument& result);

    // Moves each block of adjacent listed pages one place later (or earlier);
    // a block already at that end of the document stays where it is.
    static PDFOperationResult movePages(const PDFDocument& document, const std::vector<PDFInteger>& pages, bool later, PDFDocument& result);

    // A new document of copies of the pages, in list order (a page listed twice
    // is copied twice).
    static PDFOperationResult extractPages(const PDFDocument& document, const std::vector<PDFInteger>& pages, PDFDocument& result);

    // Copies of all pages of source before the page with index position of
    // target. A non-empty name adds a top-level bookmark with that title that
    // opens the first inserted page.
    static PDFOperationResult insertDocument(const PDFDocument& target, const PDFDocument& source, PDFInteger position, PDFDocument& result,
                                             const QString& name);

    // A document of one empty page of that size in points (US Letter when the
    // size is empty).
    static PDFDocument createBlankDocument(QSizeF pageSize);

    // The document whose pages are the listed ones, in this order. Pages of the
    // document not listed as Existing are left out; with removeLeftOut they go
    // from the file too, with their annotations, their form fields and
    // whatever only they used. Does not check permissions.
    static PDFOperationResult assemblePages(const PDFDocument& document, const std::vector<AssembledPage>& pages, PDFDocument& result,
                                            bool removeLeftOut = false);

    // Failure texts shared with the page organizer. Empty when all is well.
    static QString checkCanAssemble(const PDFDocument& document);
    static QString checkPageIndices(const PDFDocument& document, const std::vector<PDFInteger>& pages);
    static QString checkPosition(const PDFDocument& document, PDFInteger position);
    // The permission to assemble, then the page indices.
    static QString checkAssemblablePages(const PDFDocument& document, const std::vector<PDFInteger>& pages);
};

}   // namespace pdf
