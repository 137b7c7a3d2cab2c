// SPDX-License-Identifier: AGPL-3.0-or-later
// Stripping chosen kinds of content (information, metadata, comments, hidden text) from a document.
#include "pdfdocumentsanitizer.h"

#include "pdfcontentnumbers.h"
#include "pdfdocumentbuilder.h"
#include "pdfoptimizer.h"
#include "pdfparser.h"

#include <algorithm>
#include <map>

namespace pdf
{

namespace
{

// Strips chosen kinds of content from a PDF held in m_storage. sanitize() runs the removals whose
// flags are set, one after another, so a later step works on what an earlier one left. Steps that
// edit pages or the catalog do so in a PDFDocumentBuilder made from m_storage and must assign the
// builder's storage back, or their changes are lost. Many removals just cut the link to an object;
// the closing removeUnusedObjects() drops what is then unreachable. Hidden text is different: the
// content streams are tokenized and rewritten so that the visible text keeps its place.
bool isMarkupAnnotation(const QByteArray& subtype)
{
    // Link, Widget and Popup are absent on purpose of the test: links and form fields survive, and
    // the caller adds Popup itself. FileAttachment is listed, so removing markup annotations also
    // takes file attachment annotations, even when the FileAttachments flag is not set.
    static const QList<QByteArray> subtypes = { "Text",      "FreeText", "Line",     "Square",   "Circle",    "Polygon",
                                                "PolyLine",  "Highlight", "Underline", "Squiggly", "StrikeOut", "Stamp",
                                                "Caret",     "Ink",       "FileAttachment", "Sound", "Redact" };
    return subtypes.contains(subtype);
}

// Follows a reference before looking at the value. A missing entry or one that is not a name gives
// an empty array, which matches none of the names the callers compare with.
QByteArray getName(const PDFObjectStorage& storage, const PDFDictionary* dictionary, const char* key)
{
    const PDFObject& value = storage.getObject(dictionary->get(key));
    return value.isName() ? value.getString() : QByteArray();
}

// Replaces an object's dictionary (of a dictionary or a stream) by a changed copy.
void setDictionary(PDFDocumentBuilder& builder, PDFObjectReference reference, PDFDictionary dictionary)
{
    // A stream's bytes are carried over as stored, without decoding, so the filter entries in the
    // changed dictionary must still describe them.
    const PDFObject& object = builder.getObject(reference);
    if (const PDFStream* stream = object.getStream())
        builder.setObject(reference, PDFObject::createStream(PDFStream(std::move(dictionary), *stream->getContent())));
    else
        builder.setObject(reference, PDFObject::createDictionary(std::move(dictionary)));
}

// Takes annotations out of every page's /Annots; returns how many went.
// An indirect /Annots array may be shared, so the new list goes into the page.
template<typename Predicate>
qint64 removeAnnotations(PDFDocumentBuilder& builder, Predicate shouldRemove)
{
    // The predicate gets the resolved annotation dictionary, whether the array holds it directly
    // or by reference. The annotation object itself stays in the storage; cutting it from the page
    // lets removeUnusedObjects() drop it later if nothing else refers to it.
    qint64 removed = 0;
    for (PDFObjectReference pageReference : builder.getPages())
    {
        const PDFDictionary* page = builder.getDictionaryFromObject(PDFObject::createReference(pageReference));
        const PDFArray* annots = page ? builder.getObject(page->get("Annots")).getArray() : nullptr;
        if (!annots)
            continue;
        // Items that do not resolve to a dictionary are kept, since the predicate cannot judge
        // them.
        PDFArray kept;
        for (const PDFObject& item : *annots)
        {
            const PDFDictionary* annotation = builder.getDictionaryFromObject(item);
            if (annotation && shouldRemove(annotation))
                ++removed;
            else
                kept.appendItem(item);
        }
        // Equal counts mean nothing was taken out, so the page object is not rewritten.
        if (kept.getCount() == annots->getCount())
            continue;
        // The dictionary behind page belongs to the builder's storage and is read-only here, so
        // the edit is made on a copy that then replaces the page object.
        PDFDictionary newPage = *page;
        if (kept.isEmpty())
            newPage.removeEntry("Annots");
        else
            newPage.setEntry("Annots", PDFObject::createArray(std::move(kept)));
        builder.setObject(pageReference, PDFObject::createDictionary(std::move(newPage)));
    }
    return removed;
}

// Removes one key from every page dictionary; returns how many pages had it.
qint64 removePageEntry(PDFDocumentBuilder& builder, const QByteArray& key)
{
    // Looks at the page dictionary itself, not at its parents in the page tree, so this suits keys
    // that are not inherited.
    qint64 removed = 0;
    for (PDFObjectReference pageReference : builder.getPages())
    {
        const PDFDictionary* page = builder.getDictionaryFromObject(PDFObject::createReference(pageReference));
        if (!page || !page->hasKey(key))
            continue;
        PDFDictionary newPage = *page;
        newPage.removeEntry(key);
        builder.setObject(pageReference, PDFObject::createDictionary(std::move(newPage)));
        ++removed;
    }
    return removed;
}

// A page mode that opens a panel which no longer has content shows nothing.
void resetPageMode(PDFDocumentBuilder& builder, const QByteArray& pageMode)
{
    // Changes the mode just when it names the panel that was emptied; a document that opens with
    // another panel, or in full screen, keeps its setting.
    const PDFDictionary* catalog = builder.getCatalogDictionary();
    if (catalog && getName(builder.getStorage(), catalog, "PageMode") == pageMode)
        builder.setCatalogEntry("PageMode", PDFObject::createName("UseNone"));
}

// The quote operators also move to the next line, and the double quote sets both spacings as well.
// Code that removes a text operator has to preserve those side effects.
bool isTextShowingOperator(const QByteArray& command)
{
    return command == "Tj" || command == "TJ" || command == "'" || command == "\"";
}

}   // namespace

PDFDocumentSanitizer::PDFDocumentSanitizer(SanitizationFlags flags, QObject* parent) : QObject(parent), m_flags(flags)
{
}

// Applies the removals in a fixed order and then sweeps the storage. The outcome is left in
// m_storage; progress is reported through signals.
void PDFDocumentSanitizer::sanitize()
{
    // Every removal starts from the catalog; without one there is no document.
    const PDFDictionary* trailer = m_storage.getTrailerDictionary().getDictionary();
    // Thrown before sanitizationStarted, so a document refused here emits no signal and its
    // storage is untouched.
    if (!trailer || !m_storage.getDictionaryFromObject(trailer->get("Root")))
        throw PDFException(tr("The document has no catalog."));

    emit sanitizationStarted();

    if (m_flags.testFlag(DocumentInfo))
        removeDocumentInfo();
    if (m_flags.testFlag(Metadata))
        removeMetadata();
    if (m_flags.testFlag(Outline))
        removeOutline();
    if (m_flags.testFlag(FileAttachments))
        removeFileAttachments();
    if (m_flags.testFlag(EmbeddedSearchIndex))
        removeEmbeddedSearchIndex();
    if (m_flags.testFlag(MarkupAnnotations))
        removeMarkupAnnotations();
    if (m_flags.testFlag(PageThumbnails))
        removePageThumbnails();
    if (m_flags.testFlag(PageLabels))
        removePageLabels();
    if (m_flags.testFlag(InvisibleText))
        removeInvisibleText();
    // Runs whatever flags are set, even none. It has to come last: the steps above leave the
    // outline, thumbnails, old content streams and the like in the storage with nothing pointing
    // to them.
    removeUnusedObjects();

    emit sanitizationFinished();
}

// The information dictionary hangs from the trailer and not from the catalog, so the trailer is
// edited directly in m_storage, without a builder. Removing the key leaves the dictionary object
// itself to the final sweep.
void PDFDocumentSanitizer::removeDocumentInfo()
{
    const PDFDictionary* trailer = m_storage.getTrailerDictionary().getDictionary();
    if (!trailer || !trailer->hasKey("Info"))
    {
        emit sanitizationProgress(tr("No document info to remove."));
        return;
    }
    PDFDictionary newTrailer = *trailer;
    newTrailer.removeEntry("Info");
    m_storage.setTrailerDictionary(PDFObject::createDictionary(std::move(newTrailer)));
    emit sanitizationProgress(tr("Document info removed."));
}

// Metadata can be attached to the catalog, pages, images, fonts and other objects, so the whole
// object table is scanned instead of walking down from the catalog. The work is done on a copy of
// the table that replaces the stored one at the end.
void PDFDocumentSanitizer::removeMetadata()
{
    PDFObjectStorage::PDFObjects objects = m_storage.getObjects();
    qint64 removed = 0;
    // Object number 0 is reserved in PDF and holds no content, so the scan starts at 1.
    for (qsizetype number = 1; number < objects.size(); ++number)
    {
        PDFObject& object = objects[number].object;
        const PDFStream* stream = object.getStream();
        const PDFDictionary* dictionary = stream ? stream->getDictionary() : object.getDictionary();
        if (!dictionary || !dictionary->hasKey("Metadata"))
            continue;
        // Copied because dictionary points into the object that is about to be overwritten.
        PDFDictionary newDictionary = *dictionary;
        newDictionary.removeEntry("Metadata");
        // The new object is complete before the assignment replaces the old one. That order
        // matters, as stream and its content still belong to the old value while the right side is
        // built.
        object = stream ? PDFObject::createStream(PDFStream(std::move(newDictionary), *stream->getContent()))
                        : PDFObject::createDictionary(std::move(newDictionary));
        ++removed;
    }
    m_storage.setObjects(std::move(objects));
    emit sanitizationProgress(tr("Metadata removed: %1 entries.").arg(removed));
}

// Cuts the outline from the catalog; the outline items become unreachable and go in the final
// sweep. Without an outline the function returns early and m_storage is not reassigned.
void PDFDocumentSanitizer::removeOutline()
{
    PDFDocumentBuilder builder(m_storage, PDFVersion(2, 0));
    const PDFDictionary* catalog = builder.getCatalogDictionary();
    if (!catalog || !catalog->hasKey("Outlines"))
    {
        emit sanitizationProgress(tr("No outline to remove."));
        return;
    }
    // A null object stands for a removed entry: PDF treats a key with a null value as absent.
    builder.setCatalogEntry("Outlines", PDFObject());
    resetPageMode(builder, "UseOutlines");
    m_storage = builder.getStorage();
    emit sanitizationProgress(tr("Outline removed."));
}

// Attached files can be reached in two ways, through the EmbeddedFiles name tree and through
// FileAttachment annotations on pages. Both links are cut here, because a file left reachable by
// either one would survive the final sweep.
void PDFDocumentSanitizer::removeFileAttachments()
{
    PDFDocumentBuilder builder(m_storage, PDFVersion(2, 0));
    bool embeddedFilesRemoved = false;
    if (const PDFDictionary* catalog = builder.getCatalogDictionary())
    {
        const PDFObject& namesObject = catalog->get("Names");
        const PDFDictionary* names = builder.getDictionaryFromObject(namesObject);
        if (names && names->hasKey("EmbeddedFiles"))
        {
            // The other name trees, such as named destinations, live in the same dictionary and
            // must stay, so one key is removed and not the whole /Names entry.
            PDFDictionary newNames = *names;
            newNames.removeEntry("EmbeddedFiles");
            // An indirect dictionary is changed in its own object, which leaves the catalog's
            // reference valid. A direct one has no object number, so the catalog entry has to be
            // rewritten.
            if (namesObject.isReference())
                setDictionary(builder, namesObject.getReference(), std::move(newNames));
            else
                builder.setCatalogEntry("Names", PDFObject::createDictionary(std::move(newNames)));
            embeddedFilesRemoved = true;
        }
        // A portfolio without its files would open as an empty collection.
        if (builder.getCatalogDictionary()->hasKey("Collection"))
            builder.setCatalogEntry("Collection", PDFObject());
        resetPageMode(builder, "UseAttachments");
    }

    // The predicate needs the storage to resolve an indirect /Subtype. This is a reference into
    // the builder, so it sees the builder's current objects and must not be used after the builder
    // is gone.
    const PDFObjectStorage& storage = builder.getStorage();
    const qint64 annotations = removeAnnotations(builder, [&storage](const PDFDictionary* annotation) {
        return getName(storage, annotation, "Subtype") == "FileAttachment";
    });
    m_storage = builder.getStorage();
    emit sanitizationProgress(embeddedFilesRemoved ? tr("Embedded files removed; file attachment annotations removed: %1.").arg(annotations)
                                                   : tr("File attachment annotations removed: %1.").arg(annotations));
}

// The index is one entry of the catalog's /PieceInfo, a dictionary that other applications may use
// for their own data. Their entries are preserved.
void PDFDocumentSanitizer::removeEmbeddedSearchIndex()
{
    PDFDocumentBuilder builder(m_storage, PDFVersion(2, 0));
    const PDFDictionary* catalog = builder.getCatalogDictionary();
    // With no catalog this binds to a temporary null object, which lives as long as the reference
    // and resolves to no dictionary, so the early return below is taken.
    const PDFObject& pieceInfoObject = catalog ? catalog->get("PieceInfo") : PDFObject();
    const PDFDictionary* pieceInfo = builder.getDictionaryFromObject(pieceInfoObject);
    if (!pieceInfo || !pieceInfo->hasKey("SearchIndex"))
    {
        emit sanitizationProgress(tr("No embedded search index to remove."));
        return;
    }
    PDFDictionary newPieceInfo = *pieceInfo;
    newPieceInfo.removeEntry("SearchIndex");
    // Three cases: nothing else was in the dictionary, so the whole entry goes; the dictionary is
    // indirect, so its own object is changed; or it is direct, so the catalog entry is rewritten.
    if (newPieceInfo.isEmpty())
        builder.setCatalogEntry("PieceInfo", PDFObject());
    else if (pieceInfoObject.isReference())
        setDictionary(builder, pieceInfoObject.getReference(), std::move(newPieceInfo));
    else
        builder.setCatalogEntry("PieceInfo", PDFObject::createDictionary(std::move(newPieceInfo)));
    m_storage = builder.getStorage();
    emit sanitizationProgress(tr("Embedded search index removed."));
}

// Counts popups along with the markup annotations, so the reported number can exceed the number of
// comments a reader sees.
void PDFDocumentSanitizer::removeMarkupAnnotations()
{
    PDFDocumentBuilder builder(m_storage, PDFVersion(2, 0));
    const PDFObjectStorage& storage = builder.getStorage();
    const qint64 removed = removeAnnotations(builder, [&storage](const PDFDictionary* annotation) {
        const QByteArray subtype = getName(storage, annotation, "Subtype");
        // A popup is the window of another annotation's text. It is not markup itself, but would
        // be left without an owner if it stayed.
        return subtype == "Popup" || isMarkupAnnotation(subtype);
    });
    m_storage = builder.getStorage();
    emit sanitizationProgress(tr("Markup annotations removed: %1.").arg(removed));
}

// Cuts the /Thumb image from the pages; the image objects are left to the final sweep.
void PDFDocumentSanitizer::removePageThumbnails()
{
    PDFDocumentBuilder builder(m_storage, PDFVersion(2, 0));
    const qint64 removed = removePageEntry(builder, "Thumb");
    m_storage = builder.getStorage();
    emit sanitizationProgress(tr("Page thumbnails removed: %1.").arg(removed));
}

// Removes the label tree from the catalog, after which viewers number pages by position. The early
// return leaves m_storage as it was.
void PDFDocumentSanitizer::removePageLabels()
{
    PDFDocumentBuilder builder(m_storage, PDFVersion(2, 0));
    const PDFDictionary* catalog = builder.getCatalogDictionary();
    if (!catalog || !catalog->hasKey("PageLabels"))
    {
        emit sanitizationProgress(tr("No page labels to remove."));
        return;
    }
    builder.setCatalogEntry("PageLabels", PDFObject());
    m_storage = builder.getStorage();
    emit sanitizationProgress(tr("Page labels removed."));
}

namespace
{

// Glyph widths of one font resource, in thousandths of text space units,
// as far as the font dictionary gives them.
struct FontWidths
{
    // False until the font has been read to the end. A width sum made from a font that is not
    // known must not be used.
    bool known = false;
    // Bytes per character code in a shown string: 1 for simple fonts, 2 for the supported
    // composite ones.
    int codeBytes = 1;
    // Used for codes that have no entry in widths.
    double defaultWidth = 0.0;
    std::map<unsigned, double> widths;

    double width(unsigned code) const
    {
        auto it = widths.find(code);
        return it != widths.end() ? it->second : defaultWidth;
    }
};

// Reads simple fonts and Type0 fonts with Identity-H. An early return leaves known false, so a
// half-filled table is ignored and the caller treats the text's width as unknown. Fonts without
// /Widths, as the standard fonts may be, end up there too.
FontWidths readFontWidths(const PDFObjectStorage& storage, const PDFDictionary* font)
{
    FontWidths result;
    if (!font)
        return result;
    const PDFObject& subtype = storage.getObject(font->get("Subtype"));
    const QByteArray subtypeName = subtype.isName() ? subtype.getString() : QByteArray();
    if (subtypeName == "Type0")
    {
        // Only horizontal two-byte identity encodings have a code length we know.
        const PDFObject& encoding = storage.getObject(font->get("Encoding"));
        if (!encoding.isName() || encoding.getString() != "Identity-H")
            return result;
        const PDFArray* descendants = storage.getObject(font->get("DescendantFonts")).getArray();
        const PDFDictionary* cidFont = descendants && descendants->getCount() > 0 ? storage.getDictionaryFromObject(descendants->getItem(0)) : nullptr;
        if (!cidFont)
            return result;
        // Identity-H maps each two-byte code to the glyph identifier of the same value, so the
        // keys of /W below can be looked up directly by character code.
        result.codeBytes = 2;
        const PDFObject& defaultWidth = storage.getObject(cidFont->get("DW"));
        // 1000, one full em, is what the format assumes when /DW is absent.
        result.defaultWidth = defaultWidth.isNumber() ? defaultWidth.getNumber() : 1000.0;
        if (const PDFArray* w = storage.getObject(cidFont->get("W")).getArray())
        {
            // /W mixes two forms: a first identifier with a list of widths, or a first and last
            // identifier with one shared width. For [10 [500 600] 20 22 700], i goes 0, 2, 5: 10
            // gets 500, 11 gets 600, and 20 to 22 get 700.
            for (size_t i = 0; i + 1 < w->getCount();)
            {
                const PDFObject& first = storage.getObject(w->getItem(i));
                const PDFObject& next = storage.getObject(w->getItem(i + 1));
                if (!first.isInt())
                    return result;
                const qint64 cid = first.getInteger();
                if (const PDFArray* list = next.getArray())
                {
                    for (size_t j = 0; j < list->getCount(); ++j)
                    {
                        const PDFObject& value = storage.getObject(list->getItem(j));
                        if (!value.isNumber())
                            return result;
                        result.widths[unsigned(cid + qint64(j))] = value.getNumber();
                    }
                    i += 2;
                }
                else
                {
                    // Rejects a range that lacks its width, runs backwards or spans more than
                    // two-byte codes can address. The last test also bounds the loop below, which
                    // a huge range in a damaged file would otherwise keep busy and fill memory
                    // with.
                    if (i + 2 >= w->getCount() || !next.isInt() || next.getInteger() < cid || next.getInteger() - cid > 0xFFFF)
                        return result;
                    const PDFObject& value = storage.getObject(w->getItem(i + 2));
                    if (!value.isNumber())
                        return result;
                    for (qint64 c = cid; c <= next.getInteger(); ++c)
                        result.widths[unsigned(c)] = value.getNumber();
                    i += 3;
                }
            }
        }
        result.known = true;
        return result;
    }

    // Type 3 widths are in glyph space, not thousandths of text space.
    if (subtypeName == "Type3")
        return result;
    // Simple fonts list widths in order from /FirstChar: with /FirstChar 32, the third entry
    // belongs to code 34.
    const PDFArray* widths = storage.getObject(font->get("Widths")).getArray();
    const PDFObject& firstChar = storage.getObject(font->get("FirstChar"));
    if (!widths || !firstChar.isInt())
        return result;
    for (size_t i = 0; i < widths->getCount(); ++i)
    {
        const PDFObject& value = storage.getObject(widths->getItem(i));
        if (!value.isNumber())
            return result;
        result.widths[unsigned(firstChar.getInteger() + qint64(i))] = value.getNumber();
    }
    // Codes outside the table take /MissingWidth from the descriptor, or 0 when it is not given.
    if (const PDFDictionary* descriptor = storage.getDictionaryFromObject(font->get("FontDescriptor")))
    {
        const PDFObject& missing = storage.getObject(descriptor->get("MissingWidth"));
        if (missing.isNumber())
            result.defaultWidth = missing.getNumber();
    }
    result.known = true;
    return result;
}

// The text state that decides how far a shown string moves the text position.
struct TextState
{
    // Name in the /Font resources, empty when no usable font is set. Empty leads to an unknown
    // width.
    QByteArray font;
    double fontSize = 0.0;
    double charSpacing = 0.0;
    double wordSpacing = 0.0;
    // Stored as a factor, so an operand of 50 for Tz becomes 0.5.
    double horizontalScaling = 1.0;
    // Mode 3 neither fills nor strokes the glyphs, which makes the text invisible.
    int renderingMode = 0;
};

// Writes ok in both cases, so it must not be null. The 0.0 returned for a token that is not a
// number is a filler, not a value to use.
double tokenNumber(const PDFLexicalAnalyzer::Token& token, bool* ok)
{
    *ok = token.type == PDFLexicalAnalyzer::TokenType::Integer || token.type == PDFLexicalAnalyzer::TokenType::Real;
    return *ok ? token.data.toDouble() : 0.0;
}

}   // namespace

// Goes through the content once, tracking the text state and noting which byte ranges to replace,
// then copies the rest around them. A removed string is replaced by an equal movement when its
// width is known. When it is not, the removal waits in pending until a later operator shows
// whether anything depended on it. Content that cannot be tokenized comes back unchanged with a
// count of 0.
QByteArray PDFDocumentSanitizer::removeInvisibleText(const QByteArray& content,
                                                     const PDFObjectStorage& storage,
                                                     const PDFObject& resources,
                                                     qint64* removedCount)
{
    *removedCount = 0;

    const PDFDictionary* resourceDictionary = storage.getDictionaryFromObject(resources);
    const PDFDictionary* fontDictionary = resourceDictionary ? storage.getDictionaryFromObject(resourceDictionary->get("Font")) : nullptr;
    // Fonts are read once per call, on first use. A name missing from the resources is cached as
    // well, as a font whose widths are not known.
    std::map<QByteArray, FontWidths> fontCache;
    auto fontWidths = [&](const QByteArray& name) -> const FontWidths& {
        auto it = fontCache.find(name);
        if (it == fontCache.end())
            it = fontCache.emplace(name, readFontWidths(storage, fontDictionary ? storage.getDictionaryFromObject(fontDictionary->get(name)) : nullptr)).first;
        return it->second;
    };

    struct Edit
    {
        // Byte range in content, end exclusive. It runs from the first operand to the end of the
        // operator, so edits do not overlap.
        qint64 start = 0;
        qint64 end = 0;
        // What takes the place of the range; empty when the operator had no effect worth keeping.
        QByteArray replacement;
    };
    std::vector<Edit> edits;
    // Removals of text whose width is unknown: harmless only when nothing shown
    // after them relies on where they left the text position.
    std::vector<Edit> pending;

    try
    {
        PDFLexicalAnalyzer lexer(content);
        TextState state;
        std::vector<TextState> savedStates;
        // Start of each operand at the top level (arrays and dictionaries are one operand).
        std::vector<qint64> operandStarts;
        std::vector<PDFLexicalAnalyzer::Token> operands;
        int depth = 0;
        for (;;)
        {
            // Taken before the fetch, so the range can include white space ahead of the token.
            // That is why the operands copied out further down are trimmed.
            const qint64 tokenStart = lexer.getPos();
            PDFLexicalAnalyzer::Token token = lexer.fetch();
            if (token.type == PDFLexicalAnalyzer::TokenType::EndOfFile)
                break;
            if (token.type != PDFLexicalAnalyzer::TokenType::Command)
            {
                // Tested before depth changes, so an array contributes the position of its opening
                // bracket and nothing for its items or closing bracket. [(A) -50 (B)] TJ has one
                // operand start but five operand tokens.
                if (depth == 0)
                    operandStarts.push_back(tokenStart);
                if (token.type == PDFLexicalAnalyzer::TokenType::ArrayStart || token.type == PDFLexicalAnalyzer::TokenType::DictionaryStart)
                    ++depth;
                else if ((token.type == PDFLexicalAnalyzer::TokenType::ArrayEnd || token.type == PDFLexicalAnalyzer::TokenType::DictionaryEnd) && depth > 0)
                    --depth;
                operands.push_back(token);
                continue;
            }

            const QByteArray command = token.data.toByteArray();
            const qint64 commandEnd = lexer.getCurrentPosition();
            // A default token stands in when an operator has no operands; the checks of token type
            // below then decide whether it is used.
            const PDFLexicalAnalyzer::Token lastOperand = operands.empty() ? PDFLexicalAnalyzer::Token() : operands.back();
            bool ok = false;
            if (command == "BI")
            {
                // Inline image: its data is binary; skip to the EI that ends it.
                for (;;)
                {
                    PDFLexicalAnalyzer::Token imageToken = lexer.fetch();
                    if (imageToken.type == PDFLexicalAnalyzer::TokenType::EndOfFile)
                        return content;
                    if (imageToken.type == PDFLexicalAnalyzer::TokenType::Command && imageToken.data.toByteArray() == "ID")
                        break;
                }
                // One white space byte separates ID from the image data, so the search starts
                // behind it.
                qint64 position = lexer.getCurrentPosition() + 1;
                for (;; ++position)
                {
                    // The two letters EI can occur by chance inside the data. They count as the
                    // end when white space comes before them and a delimiter, white space or the
                    // end of the content follows.
                    position = content.indexOf("EI", position);
                    if (position < 0)
                        return content;
                    const bool spaceBefore = PDFLexicalAnalyzer::isWhitespace(content[position - 1]);
                    const bool endAfter = position + 2 >= content.size() || !PDFLexicalAnalyzer::isRegular(content[position + 2]);
                    if (spaceBefore && endAfter)
                        break;
                }
                // Moves the lexer past the image, so its binary bytes are not read as operators or
                // operands.
                lexer.seek(position + 2);
            }
            else if (command == "q")
            {
                // Font, spacings and rendering mode belong to the graphics state, so a mode 3 set
                // between q and Q must not leak into the text after Q.
                savedStates.push_back(state);
            }
            else if (command == "Q")
            {
                // A Q without a matching q is ignored and the current state stays.
                if (!savedStates.empty())
                {
                    state = savedStates.back();
                    savedStates.pop_back();
                }
            }
            else if (command == "Tr")
            {
                // An operand that is not an integer leaves the mode as it was.
                if (lastOperand.type == PDFLexicalAnalyzer::TokenType::Integer)
                    state.renderingMode = int(lastOperand.data.toLongLong());
            }
            else if (command == "Tf")
            {
                // Tf takes the font name and then the size. If either is unusable the font is
                // cleared, which makes later widths unknown instead of wrong.
                const double size = tokenNumber(lastOperand, &ok);
                if (operands.size() >= 2 && operands[operands.size() - 2].type == PDFLexicalAnalyzer::TokenType::Name && ok)
                {
                    state.font = operands[operands.size() - 2].data.toByteArray();
                    state.fontSize = size;
                }
                else
                {
                    state.font.clear();
                }
            }
            else if (command == "Tc" || command == "Tw" || command == "Tz")
            {
                const double value = tokenNumber(lastOperand, &ok);
                if (ok)
                {
                    if (command == "Tc")
                        state.charSpacing = value;
                    else if (command == "Tw")
                        state.wordSpacing = value;
                    else
                        state.horizontalScaling = value / 100.0;
                }
            }
            else if (command == "BT" || command == "ET" || command == "Td" || command == "TD" || command == "Tm" || command == "T*")
            {
                // A new position: what was shown before no longer decides where text goes.
                edits.insert(edits.end(), pending.begin(), pending.end());
                pending.clear();
            }

            if (isTextShowingOperator(command))
            {
                // Tj and TJ continue where the previous string ended. A waiting removal ahead of
                // them would shift their text, so it is dropped and that earlier operator stays in
                // the content.
                const bool nextLine = command == "'" || command == "\"";
                if (command == "\"" && operands.size() >= 3)
                {
                    // Set before the string is measured, because the double quote operator applies
                    // both spacings to its own string and leaves them in force for later ones.
                    state.wordSpacing = tokenNumber(operands[0], &ok);
                    state.charSpacing = tokenNumber(operands[1], &ok);
                }
                // ' and " start a new line before they show, so earlier text does not place them.
                if (nextLine)
                    edits.insert(edits.end(), pending.begin(), pending.end());
                else
                    pending.clear();
                if (nextLine)
                    pending.clear();

                // Text outside mode 3 is left alone. The operand check also guards the front()
                // call further down.
                if (state.renderingMode == 3 && !operandStarts.empty())
                {
                    // How far the text position moves, in text space before the font size and scaling.
                    const FontWidths& font = state.font.isEmpty() ? FontWidths() : fontWidths(state.font);
                    // The advance is divided by the font size later, so size 0 counts as unknown.
                    bool widthKnown = font.known && state.fontSize != 0.0;
                    double advance = 0.0;
                    for (const PDFLexicalAnalyzer::Token& operand : operands)
                    {
                        if (operand.type == PDFLexicalAnalyzer::TokenType::String)
                        {
                            // Gathers the code high byte first: the bytes 12 34 (hex) give 0x1234.
                            // A leftover odd byte at the end of a two-byte string is not counted.
                            const QByteArray bytes = operand.data.toByteArray();
                            for (qsizetype i = 0; i + font.codeBytes <= bytes.size(); i += font.codeBytes)
                            {
                                unsigned code = 0;
                                for (int b = 0; b < font.codeBytes; ++b)
                                    code = (code << 8) | uchar(bytes[i + b]);
                                // A glyph 500 wide at size 12 with character spacing 1 adds 500 /
                                // 1000 * 12 + 1 = 7.
                                advance += font.width(code) / 1000.0 * state.fontSize + state.charSpacing;
                                // Word spacing applies to the single-byte code 32; a two-byte code
                                // of that value does not get it.
                                if (font.codeBytes == 1 && code == 32)
                                    advance += state.wordSpacing;
                            }
                        }
                        else if (command == "TJ" && (operand.type == PDFLexicalAnalyzer::TokenType::Integer || operand.type == PDFLexicalAnalyzer::TokenType::Real))
                        {
                            // Numbers in a TJ array move the position back when positive, hence
                            // the subtraction. The command test keeps the two spacing operands of
                            // the double quote operator out of the sum.
                            advance -= operand.data.toDouble() / 1000.0 * state.fontSize;
                        }
                    }

                    // The operator goes; what it did besides showing text stays.
                    Edit edit{ operandStarts.front(), commandEnd, QByteArray() };
                    if (command == "'")
                    {
                        // Keeps the move to the next line, on which the position of later text
                        // depends.
                        edit.replacement = "T*";
                    }
                    else if (command == "\"" && operandStarts.size() >= 3)
                    {
                        // Keeps the spacings and the line move. For 2 1 (x) " the replacement
                        // starts as 2 Tw 1 Tc T*, with the numbers copied as they were written.
                        const qint64 wordSpacingLength = operandStarts[1] - operandStarts[0];
                        const qint64 charSpacingLength = operandStarts[2] - operandStarts[1];
                        edit.replacement = content.mid(operandStarts[0], wordSpacingLength).trimmed() + " Tw " +
                                           content.mid(operandStarts[1], charSpacingLength).trimmed() + " Tc T*";
                    }
                    if (widthKnown)
                    {
                        // A number alone in a TJ array moves the position and shows nothing.
                        const QByteArray shift = formatContentNumber(-1000.0 * advance / state.fontSize);
                        if (shift != "0")
                            edit.replacement += (edit.replacement.isEmpty() ? "[" : " [") + shift + "] TJ";
                        edits.push_back(std::move(edit));
                    }
                    else
                    {
                        // Held back until a later operator either sets a new position, which
                        // confirms the removal, or shows more text from here, which cancels it.
                        pending.push_back(std::move(edit));
                    }
                }
            }
            // Operands belong to one operator. Resetting depth too keeps an unclosed bracket from
            // hiding the operand starts of later operators.
            operandStarts.clear();
            operands.clear();
            depth = 0;
        }
    }
    catch (const PDFException&)
    {
        // removedCount is still 0 here, so the caller leaves the stream alone and edits already
        // collected are discarded.
        return content;
    }
    // Nothing is shown after the end of the content, so removals still waiting can be made.
    edits.insert(edits.end(), pending.begin(), pending.end());

    if (edits.empty())
        return content;
    // The copy below moves forward through content and relies on ascending start positions.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
    QByteArray result;
    qint64 copiedUpTo = 0;
    for (const Edit& edit : edits)
    {
        result.append(content.constData() + copiedUpTo, edit.start - copiedUpTo);
        result.append(edit.replacement);
        // Keeps the replacement, or the text before a plain removal, from running into the next
        // token.
        result.append('\n');
        copiedUpTo = edit.end;
    }
    result.append(content.constData() + copiedUpTo, content.size() - copiedUpTo);
    *removedCount = qint64(edits.size());
    return result;
}

// Handles page contents first and form XObjects second, since both can show text. Streams in which
// nothing is removed are not rewritten.
void PDFDocumentSanitizer::removeInvisibleText()
{
    PDFDocumentBuilder builder(m_storage, PDFVersion(2, 0));
    qint64 removed = 0;
    // Returns false for an object that is not a stream or cannot be decoded, so one damaged stream
    // is skipped without ending the whole run.
    auto decoded = [&builder](const PDFObject& object, QByteArray& data) {
        const PDFStream* stream = builder.getObject(object).getStream();
        if (!stream)
            return false;
        try
        {
            data = builder.getStorage().getDecodedStream(stream);
        }
        catch (const PDFException&)
        {
            return false;
        }
        return true;
    };

    // A page's content may be split over several streams; the state carries across them.
    for (PDFObjectReference pageReference : builder.getPages())
    {
        const PDFDictionary* page = builder.getDictionaryFromObject(PDFObject::createReference(pageReference));
        if (!page)
            continue;
        const PDFObject& contents = builder.getObject(page->get("Contents"));
        std::vector<PDFObject> streams;
        if (const PDFArray* array = contents.getArray())
            streams = array->getItems();
        else
            streams.push_back(page->get("Contents"));
        QByteArray content;
        int depth = 0;
        bool readable = !streams.empty();
        for (const PDFObject& stream : streams)
        {
            QByteArray data;
            // Once one part fails, the page counts as unreadable and is left as it was. Rewriting
            // it from the remaining parts would lose the content of the failed one.
            readable = readable && decoded(stream, data);
            content.append(data);
            // Keeps the last token of one stream apart from the first token of the next.
            content.append('\n');
        }
        qint64 count = 0;
        // Resources may be inherited from the page tree.
        PDFObject resources;
        // The nearest /Resources wins, starting with the page itself.
        for (const PDFDictionary* node = page; node && resources.isNull(); node = builder.getDictionaryFromObject(node->get("Parent")))
        {
            resources = node->get("Resources");
            // Bounds the walk in case damaged /Parent links form a loop.
            if (++depth > 64)
                break;
        }
        const QByteArray newContent = readable ? removeInvisibleText(content, builder.getStorage(), resources, &count) : QByteArray();
        // Also the way out for unreadable pages, whose count stays 0 and whose empty newContent
        // must not be stored.
        if (count == 0)
            continue;
        removed += count;
        PDFDictionary newPage = *page;
        // The joined content becomes one new stream. The old streams are not overwritten, since
        // another page may share them.
        newPage.setEntry("Contents", PDFObject::createReference(builder.addStream(PDFDictionary(), newContent, true)));
        builder.setObject(pageReference, PDFObject::createDictionary(std::move(newPage)));
    }

    // Form XObjects, where some OCR tools put their text layer.
    const PDFObjectStorage::PDFObjects objects = builder.getStorage().getObjects();
    for (qsizetype number = 1; number < objects.size(); ++number)
    {
        // Holds the object itself, so stream stays valid when setObject() replaces the builder's
        // version.
        const PDFObject object = objects[number].object;
        const PDFStream* stream = object.getStream();
        if (!stream || getName(builder.getStorage(), stream->getDictionary(), "Subtype") != "Form")
            continue;
        QByteArray data;
        qint64 count = 0;
        if (!decoded(object, data))
            continue;
        // Fonts are looked up in the form's own resources. Without them widths are unknown, and
        // removals then depend on what follows in the stream.
        const QByteArray newContent = removeInvisibleText(data, builder.getStorage(), stream->getDictionary()->get("Resources"), &count);
        if (count == 0)
            continue;
        removed += count;
        // Number and generation stay the same, so pages and other forms that draw this one need no
        // change.
        builder.setObject(PDFObjectReference(number, objects[number].generation),
                          PDFDocumentBuilder::createStream(*stream->getDictionary(), newContent, true));
    }

    m_storage = builder.getStorage();
    emit sanitizationProgress(tr("Invisible text removed: %1 text operators.").arg(removed));
}

// Hands the storage to the optimizer and takes the result back. m_storage is moved from in between
// and must not be used until takeStorage() has refilled it.
void PDFDocumentSanitizer::removeUnusedObjects()
{
    PDFOptimizer optimizer(PDFOptimizer::RemoveUnusedObjects);
    // Passes the optimizer's progress on as this object's own signal. The direct connection
    // delivers it at once, during optimize(), while the local optimizer still exists.
    connect(&optimizer, &PDFOptimizer::optimizationProgress, this, &PDFDocumentSanitizer::sanitizationProgress, Qt::DirectConnection);
    optimizer.setStorage(std::move(m_storage));
    optimizer.optimize();
    m_storage = optimizer.takeStorage();
}

}   // namespace pdf
