// SPDX-License-Identifier: AGPL-3.0-or-later
// Reads one PDF page into the positioned characters and pictures of the ODT export.
#pragma once

#include "odtlayout.h"

#include "pdfpagecontentprocessor.h"
#include "pdftextlayout.h"

#include <QtCore/QStringList>

#include <map>
#include <optional>
#include <unordered_map>

namespace pdfplugin
{

// What the pages of one export share: the character styles and the pictures.
struct OdtExportContext
{
    // Entry 0 is the default style; entries are only appended, so indices stay valid.
    std::vector<OdtCharacterStyle> characterStyles;
    std::vector<OdtImage> images;
    std::map<pdf::PDFObjectReference, int> imageIndexByReference;
    QStringList installedFamilies;

    // Stores a picture file and returns its index.
    int addImage(QByteArray data, bool jpeg);
    // Index of the style, appended when it is new.
    int styleIndex(const OdtCharacterStyle& style);
};

class OdtPageExtractor : public pdf::PDFPageContentProcessor
{
public:
    OdtPageExtractor(const pdf::PDFPage* page, const pdf::PDFDocument* document, const pdf::PDFFontCache* fontCache, const pdf::PDFCMS* cms,
                     const pdf::PDFOptionalContentActivity* optionalContentActivity, QTransform pagePointToDevicePointMatrix,
                     const pdf::PDFMeshQualitySettings& meshQualitySettings, double pageHeight, OdtExportContext* context);

    // The page's record; none when the index is not a page of the document.
    static std::optional<OdtLayoutPage> extractPage(const pdf::PDFDocument& document, pdf::PDFInteger pageIndex, const pdf::PDFFontCache* fontCache,
                                                    const pdf::PDFCMS* cms, const pdf::PDFOptionalContentActivity* optionalContentActivity,
                                                    const pdf::PDFMeshQualitySettings& meshQualitySettings, OdtExportContext& context);

protected:
    bool isContentKindSuppressed(ContentKind kind) const override;
    bool performOriginalImagePainting(const pdf::PDFObject* imageStream, pdf::PDFObjectReference reference) override;
    void performImagePainting(const QImage& image) override;
    void performOutputCharacter(const pdf::PDFTextCharacterInfo& info) override;

private:
    struct FontStyle
    {
        QString family;
        bool bold = false;
        bool italic = false;
    };

    FontStyle deriveFontStyle(const pdf::PDFFont* font) const;
    // Picture placement on the page (y from the top edge); false when it is too small.
    OdtPlacedImage placement(int imageIndex) const;
    QRectF imageBoundingBox() const;
    std::vector<OdtLayoutLine> buildLines() const;
    // Gives footnote marks set above the line a raised copy of their style.
    void markRaisedRuns(OdtLayoutLine& line) const;

    double m_pageHeight = 0.0;
    OdtExportContext* m_context = nullptr;
    pdf::PDFTextLayout m_textLayout;
    std::map<const pdf::PDFFont*, FontStyle> m_fontStyles;
    std::map<const pdf::PDFFont*, double> m_emScales;   ///< ems per text space unit, by font
    // A character drawn, with its style and whether its glyph is shaped apart from the letter read after it.
    struct GridGlyph
    {
        QChar character;
        int style = 0;
        bool shapedApart = false;
    };
    std::unordered_map<quint64, std::vector<GridGlyph>> m_positionGrid;
    std::vector<OdtPlacedImage> m_imagePlacements;
    pdf::PDFObjectReference m_pendingImageReference;
    bool m_pendingImageMayBeMask = false;   ///< a stencil mask, or an inline image that may be one
};

}   // namespace pdfplugin
