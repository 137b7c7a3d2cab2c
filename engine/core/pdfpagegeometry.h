// SPDX-License-Identifier: AGPL-3.0-or-later
// Changing page boxes, page size, margins, content scale and rotation of a range of pages.
#pragma once

#include "pdfdocument.h"
#include "pdfglobal.h"

#include <QtCore/QMarginsF>
#include <QtCore/QSizeF>
#include <QtCore/QString>

namespace pdf
{

class VANTORCORE_EXPORT PDFPageGeometry
{
public:
    enum Box
    {
        MediaBox = 0x01,
        CropBox = 0x02,
        BleedBox = 0x04,
        TrimBox = 0x08,
        ArtBox = 0x10,
    };
    Q_DECLARE_FLAGS(Boxes, Box)

    // Sizes and margins are in points and meant as the page is seen, that is
    // after its rotation: "top" is the edge shown at the top.
    struct Settings
    {
        QString pageRange;            // "1-3, 5"; empty: every page
        int rotation = -1;            // 0, 90, 180 or 270 degrees; -1 keeps each page's rotation
        double scale = 1.0;           // content and boxes scaled about the origin of the page space
        bool changeSize = false;      // the media box takes this size, its lower left corner kept
        QSizeF size = QSizeF(595.276, 841.89);
        Boxes boxes = CropBox;        // set to the media box less the margins
        QMarginsF margins;

        bool operator==(const Settings&) const = default;
    };

    static constexpr double MIN_SCALE = 0.01;
    static constexpr double MAX_SCALE = 100.0;
    // The largest page side the format allows.
    static constexpr double MAX_PAGE_SIDE = 14400.0;

    // Changes the pages of the document in place. On failure the document is
    // left as it was and the result holds the reason. The flags say what the
    // change means for the views; a document nothing changed in stays equal.
    static PDFOperationResult apply(PDFDocument& document, const Settings& settings, PDFModifiedDocument::ModificationFlags& flags);
};

}   // namespace pdf

Q_DECLARE_OPERATORS_FOR_FLAGS(pdf::PDFPageGeometry::Boxes)
