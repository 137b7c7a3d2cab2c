// SPDX-License-Identifier: AGPL-3.0-or-later
// Reads a page for the blank finder: its lines of text with the box of each character, drawn lines and drawn boxes.
#pragma once

#include "pdftarnformfields.h"
#include "pdftextlayout.h"

namespace pdf
{

class VANTORCORE_EXPORT PDFTarnFormFieldScanner : public PDFTextLayoutGenerator
{
public:
    struct Result
    {
        std::vector<PDFTarnFormFields::TextRun> textRuns;
        std::vector<QRectF> lines;
        std::vector<QRectF> boxes;
    };

    // The matrix maps page space into the space of the result (y up).
    PDFTarnFormFieldScanner(const PDFPage* page, const PDFDocument* document, const PDFFontCache* fontCache, const PDFCMS* cms,
                            const PDFOptionalContentActivity* optionalContentActivity, const QTransform& pagePointToDevicePointMatrix,
                            const PDFMeshQualitySettings& meshQualitySettings);

    // Runs the page's content; damaged content gives what could be read.
    Result scan();

    // Page space to the page as it is shown (its rotation applied), y up.
    static QTransform getUprightTransform(const PDFPage* page);
    // The blanks of a page as it is shown, kept off the page's fields; the
    // rectangles in page space.
    static std::vector<PDFTarnFormFields::DetectedField> detectPageBlanks(const PDFPage* page, const PDFDocument* document, const PDFFontCache* fontCache,
                                                                        const PDFCMS* cms, const PDFOptionalContentActivity* optionalContentActivity,
                                                                        const PDFMeshQualitySettings& meshQualitySettings);

protected:
    void performPathPainting(const QPainterPath& path, bool stroke, bool fill, Qt::FillRule fillRule) override;

private:
    std::vector<QRectF> m_lines;
    std::vector<QRectF> m_boxes;
};

}   // namespace pdf
