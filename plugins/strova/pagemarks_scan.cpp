// SPDX-License-Identifier: AGPL-3.0-or-later
// Page marks: finding marks in content streams, counting them and cutting them out of the pages.
#include "pagemarks_p.h"

#include "pdfparser.h"
#include "pdfstreamfilters.h"

#include <algorithm>
#include <numeric>

namespace pdfplugin
{

namespace
{

using Lexer = pdf::PDFLexicalAnalyzer;
using Token = pdf::PDFLexicalAnalyzer::Token;
using TokenType = pdf::PDFLexicalAnalyzer::TokenType;

// Finds page marks in decoded content streams, and counts them or cuts them out. findMarks runs
// through the tokens with a stack of open marked-content sequences: the property list makes a
// sequence a candidate, the XObject drawn inside gives it a kind, and its closing EMC reports it
// as a byte range. Counting reads a document's storage, while removeMarks reads and writes the
// builder's, turning the ranges into cuts, new streams and a new page dictionary. Both scan one
// content entry at a time, so a mark has to open and close within the same entry.
struct MarkedSequence
{
    bool isMark = false;
    qint64 start = 0;
    QByteArray subtype;
    int kind = 0;
    QByteArray xobjectName;
};

bool isName(const Token& token, const char* name)
{
    return token.type == TokenType::Name && token.data.toByteArray() == name;
}

// An inline /Artifact property list of a page mark: the subtype ("Background" for background artifacts), or empty.
QByteArray getMarkSubtype(const std::vector<Token>& operands)
{
    // Needs the tag, the opening of an inline dictionary and something inside it. A property list
    // given by resource name has just two operands, as in /Artifact /P0 BDC, and is therefore no
    // candidate.
    if (operands.size() < 3 || !isName(operands[0], "Artifact") || operands[1].type != TokenType::DictionaryStart)
    {
        return QByteArray();
    }
    QByteArray type;
    QByteArray subtype;
    size_t i = 2;
    while (i < operands.size() && operands[i].type == TokenType::Name)
    {
        const QByteArray key = operands[i].data.toByteArray();
        if (++i >= operands.size())
        {
            break;
        }
        const Token& value = operands[i];
        if (value.type == TokenType::ArrayStart || value.type == TokenType::DictionaryStart)
        {
            // Steps over a nested array or dictionary by counting brackets, so that names inside
            // it are not taken for keys of the outer list. For /BBox [0 0 9 9] the index stops at
            // the closing bracket and the increment at the end of the loop moves on to the next
            // key. An unclosed value uses up the operands and ends both loops.
            int depth = 0;
            for (; i < operands.size(); ++i)
            {
                const TokenType type = operands[i].type;
                if (type == TokenType::ArrayStart || type == TokenType::DictionaryStart)
                {
                    ++depth;
                }
                else if (type == TokenType::ArrayEnd || type == TokenType::DictionaryEnd)
                {
                    if (--depth == 0)
                    {
                        break;
                    }
                }
            }
        }
        else if (value.type == TokenType::Name && key == "Type")
        {
            type = value.data.toByteArray();
        }
        else if (value.type == TokenType::Name && key == "Subtype")
        {
            subtype = value.data.toByteArray();
        }
        ++i;
    }
    if (type == "Pagination" && (subtype == "Watermark" || subtype == "Header" || subtype == "Footer"))
    {
        return subtype;
    }
    if (type == "Background")
    {
        return "Background";
    }
    return QByteArray();
}

// The kind of mark that drawing the XObject inside a candidate of this subtype makes; 0 for none.
int getDrawnKind(const pdf::PDFObjectStorage* storage, const pdf::PDFDictionary* xobjects, const QByteArray& name, const QByteArray& subtype)
{
    const pdf::PDFObject& object = storage->getObject(xobjects->get(name));
    if (!object.isStream())
    {
        return 0;
    }
    const pdf::PDFDictionary* pieceInfo = storage->getDictionaryFromObject(object.getStream()->getDictionary()->get("PieceInfo"));
    if (!pieceInfo)
    {
        return 0;
    }
    // The fallback when the XObject carries a known key but no decisive kind name. Header and
    // Footer share one kind, and a background gets 0: it counts only when the private data names
    // it as Background.
    const int bySubtype = subtype == "Watermark" ? PageMarks::Kind::Watermark : (subtype == "Background" ? 0 : PageMarks::Kind::HeaderFooter);
    if (pieceInfo->hasKey("PDFTarn_PageMarks"))
    {
        const pdf::PDFDictionary* data = storage->getDictionaryFromObject(pieceInfo->get("PDFTarn_PageMarks"));
        const pdf::PDFDictionary* privateData = data ? storage->getDictionaryFromObject(data->get("Private")) : nullptr;
        // Each step down to the kind can be absent, in which case a null object takes its place
        // and the subtype decides. HeaderFooter and Bates are accepted under any candidate
        // subtype, which is how Bates numbers are told from ordinary headers and footers.
        const pdf::PDFObject& kind = privateData ? storage->getObject(privateData->get("Kind")) : pdf::PDFObject();
        if (kind.isName())
        {
            const QByteArray kindName = kind.getString();
            if (kindName == "HeaderFooter")
            {
                return PageMarks::Kind::HeaderFooter;
            }
            if (kindName == "Bates")
            {
                return PageMarks::Kind::Bates;
            }
            if (kindName == "Background")
            {
                return subtype == "Background" ? int(PageMarks::Kind::Background) : 0;
            }
        }
        return bySubtype;
    }
    if (pieceInfo->hasKey("ADBE_CompoundType"))
    {
        return bySubtype;
    }
    return 0;
}

// Inline image data ends at the first "EI" with white space before it and
// white space or the end of the data after it; -1 when there is none.
qint64 findInlineImageEnd(const QByteArray& content, qint64 dataStart)
{
    const qint64 size = content.size();
    if (dataStart + 2 >= size)
    {
        return -1;
    }
    // Starting one byte after dataStart lets the white space right behind ID serve as the space
    // before EI, so empty data is found too. In "ID xx EI Q" the data starts at 2, EI is at 6 and
    // the result is 8, just past it.
    for (qint64 e = dataStart + 1; e + 1 < size; ++e)
    {
        if (content[e] == 'E' && content[e + 1] == 'I' && Lexer::isWhitespace(content[e - 1]) &&
            (e + 2 == size || Lexer::isWhitespace(content[e + 2])))
        {
            return e + 2;
        }
    }
    return -1;
}

}   // namespace

// Returns byte offsets into content, so they fit only the decoded bytes that were scanned. storage
// is read only when xobjects is given; without xobjects no sequence gets a kind and the list is
// empty. A sequence still open at the end is not reported.
std::vector<FoundMark> findMarks(const QByteArray& content, const pdf::PDFObjectStorage* storage, const pdf::PDFDictionary* xobjects)
{
    std::vector<FoundMark> marks;
    std::vector<Token> operands;
    std::vector<MarkedSequence> stack;
    Lexer lexer(content);
    try
    {
        while (true)
        {
            lexer.skipWhitespaceAndComments();
            // Taken after white space and comments are skipped, so it is the first byte of the
            // token. BDC later uses the position of its first operand, which puts the tag and
            // property list inside the range.
            const qint64 offset = lexer.getPos();
            Token token = lexer.fetch();
            if (token.type == TokenType::EndOfFile)
            {
                break;
            }
            if (token.type != TokenType::Command)
            {
                token.position = offset;
                operands.push_back(std::move(token));
                continue;
            }

            const QByteArray command = token.data.toByteArray();
            if (command == "BDC")
            {
                MarkedSequence sequence;
                sequence.start = operands.empty() ? offset : operands.front().position;
                sequence.subtype = getMarkSubtype(operands);
                sequence.isMark = !sequence.subtype.isEmpty();
                stack.push_back(std::move(sequence));
            }
            else if (command == "BMC")
            {
                // This sequence has no property list and cannot be a mark, but it must be on the
                // stack so that its EMC does not close an outer one.
                MarkedSequence sequence;
                sequence.start = offset;
                stack.push_back(std::move(sequence));
            }
            else if (command == "EMC")
            {
                if (!stack.empty())
                {
                    const MarkedSequence sequence = std::move(stack.back());
                    stack.pop_back();
                    // A mark inside another whose kind is already known is covered by the outer
                    // range and not reported. If the outer one draws its XObject only after the
                    // inner closes, both are reported, the inner first, and the ranges nest.
                    const bool enclosed = std::any_of(stack.begin(), stack.end(), [](const MarkedSequence& outer) { return outer.isMark && outer.kind != 0; });
                    if (sequence.isMark && sequence.kind != 0 && !enclosed)
                    {
                        marks.push_back(FoundMark{ sequence.start, offset + 3, sequence.kind, sequence.xobjectName });
                    }
                }
            }
            else if (command == "Do")
            {
                if (operands.size() == 1 && operands.front().type == TokenType::Name && xobjects && !stack.empty())
                {
                    // Searches from the innermost sequence outwards, so plain sequences between
                    // the mark and its Do are passed over. Drawing an XObject that is no mark
                    // changes nothing; if several marks are drawn, the last one sets kind and
                    // name.
                    auto candidate = std::find_if(stack.rbegin(), stack.rend(), [](const MarkedSequence& sequence) { return sequence.isMark; });
                    if (candidate != stack.rend())
                    {
                        const QByteArray name = operands.front().data.toByteArray();
                        if (const int kind = getDrawnKind(storage, xobjects, name, candidate->subtype))
                        {
                            candidate->kind = kind;
                            candidate->xobjectName = name;
                        }
                    }
                }
            }
            else if (command == "ID")
            {
                // The bytes after ID are image data, not tokens, and could look like operators or
                // brackets. Scanning resumes behind EI; when no end is found, the scan stops with
                // the marks found so far.
                const qint64 end = findInlineImageEnd(content, lexer.getCurrentPosition());
                if (end < 0)
                {
                    break;
                }
                lexer.seek(end);
            }
            // Operands belong to the command that follows them, so the list starts anew after each
            // one.
            operands.clear();
        }
    }
    catch (const pdf::PDFException&)
    {
        // A syntax error ends the scan; what was found before it stands.
    }
    return marks;
}

namespace
{

// Holds pointers into the storage it was read from and owns neither dictionary. page stays null
// when the reference does not lead to a dictionary, and entries is then empty.
struct PageContent
{
    const pdf::PDFDictionary* page = nullptr;
    const pdf::PDFDictionary* xobjects = nullptr;
    std::vector<pdf::PDFObject> entries;
};

PageContent getPageContent(const pdf::PDFObjectStorage& storage, pdf::PDFObjectReference pageReference)
{
    PageContent content;
    content.page = storage.getDictionaryFromObject(storage.getObject(pageReference));
    if (content.page)
    {
        content.xobjects = findPageXObjects(storage, pageReference);
        content.entries = getContentStreams(storage, content.page);
    }
    return content;
}

// The marks of one content entry; none when it is no stream or its data cannot be decoded.
std::vector<FoundMark> findEntryMarks(const pdf::PDFObjectStorage& storage, const pdf::PDFStream* stream, const pdf::PDFDictionary* xobjects,
                                      QByteArray* decoded)
{
    try
    {
        *decoded = storage.getDecodedStream(stream);
    }
    catch (const pdf::PDFException&)
    {
        // With no marks reported, removeMarks keeps such an entry exactly as it is.
        return {};
    }
    return findMarks(*decoded, &storage, xobjects);
}

bool isWrapStream(const pdf::PDFObjectStorage& storage, const pdf::PDFObject& entry)
{
    const pdf::PDFObject& object = storage.getObject(entry);
    if (!object.isStream())
    {
        return false;
    }
    const pdf::PDFObject& flag = object.getStream()->getDictionary()->get("PDFTarn_Mark");
    return flag.isName() && flag.getString() == "Wrap";
}

}   // namespace

// Takes the pages from document but reads their contents from the builder, so marks already added
// or removed there are taken into account. kinds is a set of flags that is tested against each
// mark's kind. Pages without a matching mark are not rewritten, and the result is the number of
// marks cut, not of pages.
int PageMarks::removeMarks(pdf::PDFDocumentBuilder* builder, const pdf::PDFDocument* document, int kinds)
{
    int removed = 0;
    const pdf::PDFObjectStorage& storage = builder->getStorage();
    for (const pdf::PDFPage& pdfPage : document->getCatalog()->getPages())
    {
        const pdf::PDFObjectReference pageReference = pdfPage.getPageReference();
        const PageContent page = getPageContent(storage, pageReference);
        if (!page.page || page.entries.empty())
        {
            continue;
        }

        std::vector<pdf::PDFObject> newEntries;
        bool changed = false;
        int kept = 0;
        std::vector<QByteArray> cutNames;
        for (const pdf::PDFObject& entry : page.entries)
        {
            const pdf::PDFObject& object = storage.getObject(entry);
            if (!object.isStream())
            {
                newEntries.push_back(entry);
                continue;
            }
            QByteArray data;
            const std::vector<FoundMark> marks = findEntryMarks(storage, object.getStream(), page.xobjects, &data);
            std::vector<std::pair<qint64, qint64>> cuts;
            for (const FoundMark& mark : marks)
            {
                // Marks of other kinds stay, and their number decides later whether the wrap
                // streams may go.
                if (!(mark.kind & kinds))
                {
                    ++kept;
                    continue;
                }
                cuts.emplace_back(mark.start, mark.end);
                cutNames.push_back(mark.xobjectName);
                ++removed;
            }
            if (cuts.empty())
            {
                newEntries.push_back(entry);
                continue;
            }

            // Ranges can nest: cut their union, so that no byte outside them is lost or repeated.
            std::sort(cuts.begin(), cuts.end());
            QByteArray newData;
            qint64 copied = 0;
            // Copies the bytes between the cuts. For the nested ranges [0, 100) and [40, 60), the
            // first sets copied to 100 and the second must not move it back to 60, or bytes 60 to
            // 99 would return; hence the max. Sorting by start is what makes one pass enough.
            for (const auto& [start, end] : cuts)
            {
                if (start > copied)
                {
                    newData += data.mid(copied, start - copied);
                }
                copied = std::max(copied, end);
            }
            newData += data.mid(copied);

            const pdf::PDFDictionary* oldDictionary = object.getStream()->getDictionary();
            changed = true;
            // A stream written for marks is dropped once nothing but white space is left. Other
            // content streams stay in the page even when they end up empty.
            if (oldDictionary->hasKey("PDFTarn_Mark") && newData.trimmed().isEmpty())
            {
                continue;
            }
            pdf::PDFDictionaryBuilder dictionary(oldDictionary);
            // These entries describe the old encoding, and keeping them would make a reader decode
            // the new bytes wrongly. Data that was stored with a filter is compressed again, and
            // Length is set afterwards because it counts the stored bytes.
            dictionary.removeEntry("Filter");
            dictionary.removeEntry("DecodeParms");
            dictionary.removeEntry("DL");
            if (oldDictionary->hasKey("Filter"))
            {
                newData = pdf::PDFFlateDecodeFilter::compress(newData);
                dictionary.setEntry("Filter", pdf::PDFObject::createName("FlateDecode"));
            }
            dictionary.setEntry("Length", pdf::PDFObject::createInteger(newData.size()));
            // The result becomes a new object instead of replacing the old one, since several
            // pages may share a content stream and the others still need its original bytes.
            const pdf::PDFObjectReference newStream = builder->addObject(pdf::PDFObject::createStream(pdf::PDFStream(dictionary.takeDictionary(), newData)));
            newEntries.push_back(pdf::PDFObject::createReference(newStream));
        }
        if (!changed)
        {
            continue;
        }
        if (kept == 0)
        {
            // The wrap streams serve the marks on the page, so they go only when no mark of any
            // kind is left.
            std::erase_if(newEntries, [&storage](const pdf::PDFObject& entry) { return isWrapStream(storage, entry); });
        }

        pdf::PDFDictionaryBuilder newPage(page.page);
        // A page without content has no Contents key, and a single reference is stored plainly;
        // other cases need an array.
        if (newEntries.empty())
        {
            newPage.removeEntry("Contents");
        }
        else if (newEntries.size() == 1 && newEntries.front().isReference())
        {
            newPage.setEntry("Contents", newEntries.front());
        }
        else
        {
            newPage.setEntry("Contents", pdf::PDFObject::createArray(pdf::PDFArray(newEntries)));
        }

        // References are not followed here, so only dictionaries held directly in the page are
        // rewritten. One behind a reference may belong to other pages as well.
        const pdf::PDFObject& resourcesObject = page.page->get("Resources");
        if (const pdf::PDFDictionary* resources = resourcesObject.getDictionary())
        {
            if (const pdf::PDFDictionary* xobjects = resources->get("XObject").getDictionary())
            {
                pdf::PDFDictionaryBuilder newXObjects(xobjects);
                bool removedName = false;
                for (const QByteArray& name : cutNames)
                {
                    // Only names with this prefix are taken out; a mark drawn under another name
                    // loses its content but keeps its resource entry. The hasKey test also covers
                    // a name that was cut twice.
                    if (name.startsWith("PTMark") && newXObjects.hasKey(name))
                    {
                        newXObjects.removeEntry(name);
                        removedName = true;
                    }
                }
                if (removedName)
                {
                    pdf::PDFDictionaryBuilder newResources(resources);
                    newResources.setEntry("XObject", newXObjects.buildObject());
                    newPage.setEntry("Resources", newResources.buildObject());
                }
            }
        }
        builder->setObject(pageReference, newPage.buildObject());
    }
    return removed;
}

// The result has one entry per page in page order, with 0 for pages without a matching mark, so an
// index into it is a page index. Nothing in the document is changed.
std::vector<int> PageMarks::countMarksOnPages(const pdf::PDFDocument* document, int kinds)
{
    const std::vector<pdf::PDFPage>& pages = document->getCatalog()->getPages();
    std::vector<int> counts(pages.size(), 0);
    const pdf::PDFObjectStorage& storage = document->getStorage();
    for (size_t i = 0; i < pages.size(); ++i)
    {
        const PageContent page = getPageContent(storage, pages[i].getPageReference());
        for (const pdf::PDFObject& entry : page.entries)
        {
            const pdf::PDFObject& object = storage.getObject(entry);
            if (!object.isStream())
            {
                continue;
            }
            QByteArray data;
            for (const FoundMark& mark : findEntryMarks(storage, object.getStream(), page.xobjects, &data))
            {
                if (mark.kind & kinds)
                {
                    ++counts[i];
                }
            }
        }
    }
    return counts;
}

int PageMarks::countMarks(const pdf::PDFDocument* document, int kinds)
{
    const std::vector<int> counts = countMarksOnPages(document, kinds);
    return std::accumulate(counts.begin(), counts.end(), 0);
}

// Counts pages, not marks: per-page counts of 2, 0 and 1 give 2 here and 3 in countMarks.
int PageMarks::countMarkedPages(const pdf::PDFDocument* document, int kinds)
{
    const std::vector<int> counts = countMarksOnPages(document, kinds);
    return int(std::count_if(counts.begin(), counts.end(), [](int count) { return count > 0; }));
}

}   // namespace pdfplugin
