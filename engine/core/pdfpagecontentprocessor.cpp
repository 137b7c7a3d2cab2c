// SPDX-License-Identifier: AGPL-3.0-or-later
// The content processor over MuPDF's interpretation of the page.
#include "pdfpagecontentprocessor.h"

#include "pdfoptionalcontent.h"
#include "pdftextlayout.h"
#include "private/pdfmupdfrender_p.h"

namespace pdf
{

// Turns MuPDF's interpretation of a page into calls of the processor's virtual hooks.
// processContents finds the page index and a render source, then hands this sink to
// render::processPageContent, which reports fonts and page items back through it. For an item
// whose kind is not suppressed, applyState copies the reported state into the processor, so that
// the hook can read colours, matrix and font from getGraphicState while it runs. Items refer to
// fonts by index, so setFonts has to deliver the table before them. The font caches live in the
// sink and outlast a single run.
struct PDFPageContentProcessor::Implementation final : public render::ContentSink
{
    explicit Implementation(PDFPageContentProcessor* processor) : processor(processor) { }

    void setFonts(const std::vector<render::ContentFontData>& fonts) override;
    void character(const render::ContentState& state, const render::ContentCharacterData& character) override;
    void image(const render::ContentState& state, const render::ContentImageData& image, const std::function<QImage()>& decode) override;
    void path(const render::ContentState& state, const render::ContentPathData& path) override;
    // Forwards the subclass's answer, since the interpreter talks to the sink and not to the
    // processor.
    bool wantsGlyphOutlines() const override { return processor->isGlyphOutlineNeeded(); }

    void applyState(const render::ContentState& state);
    PDFFontPointer resolveFont(const render::ContentFontData& data);

    PDFPageContentProcessor* processor;
    // Built once in the processor's constructor and passed to every run.
    render::RenderSettings settings;
    // Entries can be null, and several indexes can hold the same font object.
    std::vector<PDFFontPointer> runFonts;  // by the run's font index
    // Fonts stay the same objects across runs of this processor.
    std::map<PDFObjectReference, PDFFontPointer> fontsByReference;
    // For fonts without an object number, which are identified by their resource name.
    std::map<QByteArray, PDFFontPointer> fontsByResourceName;
    // Lent by processContents for its run; resolveFont tests it for null before adding a warning.
    QList<PDFRenderError>* errors = nullptr;
};

PDFPageContentProcessor::PDFPageContentProcessor(const PDFPage* page, const PDFDocument* document, const PDFFontCache* fontCache, const PDFCMS* cms,
                                                 const PDFOptionalContentActivity* optionalContentActivity, QTransform pagePointToDevicePointMatrix,
                                                 const PDFMeshQualitySettings& meshQualitySettings)
    : m_page(page), m_document(document), m_fontCache(fontCache), m_pagePointToDevicePointMatrix(pagePointToDevicePointMatrix),
      d(std::make_unique<Implementation>(this))
{
    // MuPDF converts colours itself and chooses its own shading quality.
    Q_UNUSED(cms);
    Q_UNUSED(meshQualitySettings);
    d->settings = render::createRenderSettings(PDFRenderer::getDefaultFeatures(), optionalContentActivity, OCUsage::View);
}

// Defaulted here and not in the header, because destroying the unique_ptr needs the complete
// Implementation type.
PDFPageContentProcessor::~PDFPageContentProcessor() = default;

QList<PDFRenderError> PDFPageContentProcessor::processContents()
{
    return processContents(nullptr);
}

// The preconditions are checked first, and each failure returns a list with one error before any
// hook has been called.
QList<PDFRenderError> PDFPageContentProcessor::processContents(std::vector<render::TextBlockData>* textBlocks)
{
    QList<PDFRenderError> errors;
    if (!m_document || !m_page)
    {
        errors.append(PDFRenderError(RenderErrorType::Error, tr("There is no page to process.")));
        return errors;
    }
    // The interpretation addresses pages by index while the processor holds a page object, so the
    // index is looked up through the page's reference.
    const PDFInteger pageIndex = m_document->getCatalog()->getPageIndexFromPageReference(m_page->getPageReference());
    if (pageIndex < 0)
    {
        errors.append(PDFRenderError(RenderErrorType::Error, tr("The page is not a page of the document.")));
        return errors;
    }
    QString sourceError;
    const render::RenderSourcePointer source = render::getRenderSource(m_document, &sourceError);
    if (!source)
    {
        errors.append(PDFRenderError(RenderErrorType::Error, sourceError));
        return errors;
    }
    // Font warnings from resolveFont go into the same list that processPageContent receives, so
    // the caller gets one list for the whole run.
    d->errors = &errors;
    render::processPageContent(source, pageIndex, d->settings, d.get(), textBlocks, &errors);
    d->errors = nullptr;
    return errors;
}

// Keeps the order of first appearance and drops nulls. A table of A, null, B, A gives A, B,
// because equal pointers mean the same font object.
std::vector<PDFFontPointer> PDFPageContentProcessor::getUsedFonts() const
{
    std::vector<PDFFontPointer> fonts;
    for (const PDFFontPointer& font : d->runFonts)
    {
        if (font && std::find(fonts.cbegin(), fonts.cend(), font) == fonts.cend())
        {
            fonts.push_back(font);
        }
    }
    return fonts;
}

bool PDFPageContentProcessor::isContentKindSuppressed(ContentKind kind) const
{
    Q_UNUSED(kind);
    return false;
}

// Returning false lets the sink go on to decode the image and call performImagePainting.
bool PDFPageContentProcessor::performOriginalImagePainting(const PDFObject* imageStream, PDFObjectReference reference)
{
    Q_UNUSED(imageStream);
    Q_UNUSED(reference);
    return false;
}

void PDFPageContentProcessor::performImagePainting(const QImage& image)
{
    Q_UNUSED(image);
}

void PDFPageContentProcessor::performOutputCharacter(const PDFTextCharacterInfo& info)
{
    Q_UNUSED(info);
}

void PDFPageContentProcessor::performPathPainting(const QPainterPath& path, bool stroke, bool fill, Qt::FillRule fillRule)
{
    Q_UNUSED(path);
    Q_UNUSED(stroke);
    Q_UNUSED(fill);
    Q_UNUSED(fillRule);
}

// ---------------------------------------------------------------------------

PDFFontPointer PDFPageContentProcessor::Implementation::resolveFont(const render::ContentFontData& data)
{
    const PDFDocument* document = processor->m_document;
    try
    {
        // A positive object number marks a font that is an object of its own. It is cached by
        // reference, so two resource names for one dictionary share a font object.
        if (data.reference.objectNumber > 0)
        {
            auto it = fontsByReference.find(data.reference);
            if (it == fontsByReference.end())
            {
                const PDFObject object = PDFObject::createReference(data.reference);
                // The cache is optional; without it the font is created directly from the
                // document.
                PDFFontPointer font = processor->m_fontCache ? processor->m_fontCache->getFont(object, data.resourceName)
                                                             : PDFFont::createFont(object, data.resourceName, document);
                // Stored after creation has succeeded; an exception leaves no entry behind and is
                // dealt with in the handler below.
                it = fontsByReference.emplace(data.reference, std::move(font)).first;
            }
            return it->second;
        }
        // With neither a reference nor a name there is nothing to look up, and the font stays null
        // without a warning.
        if (data.resourceName.isEmpty())
        {
            return nullptr;
        }
        // A font dictionary written into the page's resources.
        auto it = fontsByResourceName.find(data.resourceName);
        if (it == fontsByResourceName.end())
        {
            PDFFontPointer font;
            if (const PDFDictionary* resources = document->getDictionaryFromObject(processor->m_page->getResources()))
            {
                if (const PDFDictionary* fonts = document->getDictionaryFromObject(resources->get("Font")))
                {
                    font = PDFFont::createFont(fonts->get(data.resourceName), data.resourceName, document);
                }
            }
            // A null font is stored as well, so a name missing from the resources is searched for
            // once.
            it = fontsByResourceName.emplace(data.resourceName, std::move(font)).first;
        }
        return it->second;
    }
    catch (const PDFException& exception)
    {
        if (errors)
        {
            errors->append(PDFRenderError(RenderErrorType::Warning, tr("The font %1 could not be read: %2")
                                                                      .arg(QString::fromLatin1(data.resourceName), exception.getMessage())));
        }
        // For a font with an object number, the null entry makes later lookups return at once, so
        // it is neither read nor reported again.
        fontsByReference.emplace(data.reference, nullptr);
    }
    return nullptr;
}

void PDFPageContentProcessor::Implementation::setFonts(const std::vector<render::ContentFontData>& fonts)
{
    // Font indexes count within the table delivered last, so the old entries have to go; the
    // caches by reference and name remain.
    runFonts.clear();
    runFonts.reserve(fonts.size());
    for (const render::ContentFontData& font : fonts)
    {
        runFonts.push_back(resolveFont(font));
    }
}

void PDFPageContentProcessor::Implementation::applyState(const render::ContentState& state)
{
    // The state object is updated in place: getGraphicState returns a pointer to it, so a hook
    // that needs a value later has to copy it.
    PDFPageContentProcessorState& graphicState = processor->m_graphicState;
    graphicState.m_currentTransformationMatrix = state.ctm;
    graphicState.m_fillColor = QColor::fromRgba(state.fillColor);
    graphicState.m_strokeColor = QColor::fromRgba(state.strokeColor);
    graphicState.m_textRenderingMode = state.textRenderingMode;
    processor->m_contentSuppressed = state.suppressed;
    // An index outside the table, such as a negative one, leaves the font set by an earlier item
    // in place.
    if (state.fontIndex >= 0 && size_t(state.fontIndex) < runFonts.size())
    {
        graphicState.m_textFont = runFonts[size_t(state.fontIndex)];
    }
}

void PDFPageContentProcessor::Implementation::character(const render::ContentState& state, const render::ContentCharacterData& character)
{
    applyState(state);
    PDFTextCharacterInfo info;
    // A character without text becomes U+FFFD. Otherwise the first UTF-16 unit is taken: for the
    // text "fi" the character is "f", and the full string goes into info.text below.
    info.character = character.text.isEmpty() ? QChar(0xFFFD) : character.text.front();
    // The text is kept only when the character alone does not say it.
    if (character.text.size() > 1)
    {
        info.text = character.text;
    }
    info.glyphPath = character.glyphPath;
    info.isVerticalWriting = character.vertical;
    info.advance = character.advance;
    // Qt applies the left matrix first: the character's own matrix, then page to device. Unlike in
    // path(), state.ctm is not multiplied in here.
    info.matrix = character.matrix * processor->m_pagePointToDevicePointMatrix;
    processor->performOutputCharacter(info);
}

void PDFPageContentProcessor::Implementation::image(const render::ContentState& state, const render::ContentImageData& image,
                                                    const std::function<QImage()>& decode)
{
    // Tested before applyState, so a suppressed image costs no decoding and leaves the graphic
    // state as it was.
    if (processor->isContentKindSuppressed(ContentKind::Images))
    {
        return;
    }
    applyState(state);
    const PDFObject* stream = nullptr;
    if (image.reference.objectNumber > 0)
    {
        const PDFObject& object = processor->m_document->getObjectByReference(image.reference);
        // The hook gets a null stream when the referenced object is not a stream, but still
        // receives the reference.
        stream = object.isStream() ? &object : nullptr;
    }
    if (processor->performOriginalImagePainting(stream, image.reference))
    {
        return;
    }
    // Decoding is put off to this point, so a subclass that handled the original stream does not
    // pay for it.
    const QImage decoded = decode();
    // An image that could not be decoded reaches no painting hook.
    if (!decoded.isNull())
    {
        processor->performImagePainting(decoded);
    }
}

void PDFPageContentProcessor::Implementation::path(const render::ContentState& state, const render::ContentPathData& path)
{
    if (processor->isContentKindSuppressed(ContentKind::Shapes))
    {
        return;
    }
    applyState(state);
    // The width comes with the path and not with the state, so applyState cannot set it. It is
    // handed on as delivered, while the path itself is mapped to device space.
    processor->m_graphicState.m_lineWidth = path.lineWidth;
    // User space goes to page space by the ctm and from there to device space; swapping the
    // factors would misplace the path.
    QPainterPath devicePath = (state.ctm * processor->m_pagePointToDevicePointMatrix).map(path.path);
    devicePath.setFillRule(path.evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    processor->performPathPainting(devicePath, path.stroke, path.fill, devicePath.fillRule());
}

}   // namespace pdf
