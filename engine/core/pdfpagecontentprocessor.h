// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading what a page's content shows: characters with their fonts and
// matrices, images before and after decoding, filled and stroked paths.
// MuPDF interprets the content; subclasses receive it through the hooks,
// in content order, with the graphic state of each item.
#pragma once

#include "pdfdocument.h"
#include "pdffont.h"
#include "pdfrenderer.h"

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainterPath>
#include <QtGui/QTransform>

#include <map>
#include <memory>
#include <vector>

namespace pdf
{

namespace render
{
struct TextBlockData;
}

class PDFCMS;
class PDFFontCache;
class PDFOptionalContentActivity;
struct PDFTextCharacterInfo;

// The graphic state in effect for the item a hook receives.
class VANTORCORE_EXPORT PDFPageContentProcessorState
{
public:
    // 0 fill, 1 stroke, 2 fill and stroke, 3 invisible, 4-6 as 0-2 and
    // added to the clip, 7 clip only.
    int getTextRenderingMode() const { return m_textRenderingMode; }
    const QColor& getFillColor() const { return m_fillColor; }
    const QColor& getStrokeColor() const { return m_strokeColor; }
    // The current font; null when it could not be read. One object per
    // font dictionary for the whole run.
    const PDFFont* getTextFont() const { return m_textFont.data(); }
    const PDFFontPointer& getTextFontPointer() const { return m_textFont; }
    // User space to page space (PDF points, y up).
    const QTransform& getCurrentTransformationMatrix() const { return m_currentTransformationMatrix; }
    double getLineWidth() const { return m_lineWidth; }

private:
    friend class PDFPageContentProcessor;

    int m_textRenderingMode = 0;
    QColor m_fillColor = Qt::black;
    QColor m_strokeColor = Qt::black;
    PDFFontPointer m_textFont;
    QTransform m_currentTransformationMatrix;
    double m_lineWidth = 1.0;
};

class VANTORCORE_EXPORT PDFPageContentProcessor
{
    Q_DECLARE_TR_FUNCTIONS(pdf::PDFPageContentProcessor)

public:
    // Kinds of content whose painting a subclass may suppress.
    enum class ContentKind
    {
        Shapes = 0,   // filled and stroked paths
        Text = 1,     // painting of glyphs; characters still reach the character hook
        Images = 2,
        Shading = 3,
        Tiling = 4
    };

    // pagePointToDevicePointMatrix defines the device space of every
    // position given to the hooks. The font cache and activity may be null;
    // the activity is read in the constructor, on its own thread.
    PDFPageContentProcessor(const PDFPage* page, const PDFDocument* document, const PDFFontCache* fontCache, const PDFCMS* cms,
                            const PDFOptionalContentActivity* optionalContentActivity, QTransform pagePointToDevicePointMatrix,
                            const PDFMeshQualitySettings& meshQualitySettings);
    virtual ~PDFPageContentProcessor();

    PDFPageContentProcessor(const PDFPageContentProcessor&) = delete;
    PDFPageContentProcessor& operator=(const PDFPageContentProcessor&) = delete;

    // Runs the page's content through the hooks. Damage (a broken content
    // stream, a missing font, an image that does not decode) is listed and
    // what could be read is still delivered. Exceptions of the hooks pass.
    QList<PDFRenderError> processContents();

    // True inside optional content that is hidden: the characters of
    // hidden text still reach the character hook (as invisible text), the
    // hook is to ignore them. Hidden paths and images reach no hook.
    bool isContentSuppressed() const { return m_contentSuppressed; }

    const PDFPageContentProcessorState* getGraphicState() const { return &m_graphicState; }
    const QTransform& getPagePointToDevicePointMatrix() const { return m_pagePointToDevicePointMatrix; }
    const PDFPage* getPage() const { return m_page; }
    const PDFDocument* getDocument() const { return m_document; }
    // The fonts of the last run: those of the page's resources (and of the
    // forms, patterns and Type 3 fonts they name) and any substitute that
    // stood in for a missing one; one object per font dictionary.
    std::vector<PDFFontPointer> getUsedFonts() const;

protected:
    // Whether painting of the kind is suppressed. Suppressed images reach
    // no hook; suppressed shapes reach no path hook; characters always
    // reach the character hook.
    virtual bool isContentKindSuppressed(ContentKind kind) const;

    // Before an image is decoded: its stream and reference (null and
    // number 0 for inline images). True: dealt with, it is not decoded.
    virtual bool performOriginalImagePainting(const PDFObject* imageStream, PDFObjectReference reference);
    // The decoded image (ARGB32), placed by the graphic state's matrix
    // on the unit square.
    virtual void performImagePainting(const QImage& image);
    // Every character shown, whatever its rendering mode.
    virtual void performOutputCharacter(const PDFTextCharacterInfo& info);
    // A filled and/or stroked path, in device space.
    virtual void performPathPainting(const QPainterPath& path, bool stroke, bool fill, Qt::FillRule fillRule);
    // Character hooks get glyph outlines instead of em boxes.
    virtual bool isGlyphOutlineNeeded() const { return false; }

    // The same run that also keeps MuPDF's structured text of the page.
    QList<PDFRenderError> processContents(std::vector<render::TextBlockData>* textBlocks);

private:
    struct Implementation;
    friend struct Implementation;

    const PDFPage* m_page = nullptr;
    const PDFDocument* m_document = nullptr;
    const PDFFontCache* m_fontCache = nullptr;
    QTransform m_pagePointToDevicePointMatrix;
    std::unique_ptr<Implementation> d;
    PDFPageContentProcessorState m_graphicState;
    bool m_contentSuppressed = false;
};

}   // namespace pdf
