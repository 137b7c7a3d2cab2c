// SPDX-License-Identifier: AGPL-3.0-or-later
// Page operations on whole documents, built on one assembly of page lists.
#include "pdfpageoperations.h"

#include "pdfdocumentbuilder.h"
#include "pdfencoding.h"
#include "pdftarnpermissions.h"

#include <QtCore/QCoreApplication>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <set>

namespace pdf
{

namespace
{

// Field trees and parent chains deeper than this are damaged or hostile.
constexpr int MAX_CHAIN_DEPTH = 64;
// Direct objects nested deeper than this are not copied further.
constexpr int MAX_DIRECT_NESTING = 512;
// Outline lists longer than this are not walked to their end.
constexpr int MAX_OUTLINE_SIBLINGS = 100000;

// Looks the text up under the fixed context "pdf::PDFPageOperations", so messages from the free
// functions and helper classes here are translated together. Where no translation is loaded, Qt
// returns the text itself.
QString tr(const char* text)
{
    return QCoreApplication::translate("pdf::PDFPageOperations", text);
}

// Width and height in PDF units of 1/72 inch: 612 / 72 = 8.5 inches and 792 / 72 = 11 inches. This
// is the fallback size where a page has no usable box.
constexpr QSizeF LETTER_SIZE(612.0, 792.0);

// Compares without following references: a value stored as an indirect object gives false, and so
// does a string with the same characters, because only a name object counts.
bool hasNameValue(const PDFDictionary* dictionary, const char* key, const char* value)
{
    // Callers pass the result of getDictionary() straight in, so a null dictionary is a normal
    // input and simply means "no match".
    if (!dictionary)
    {
        return false;
    }
    const PDFObject& object = dictionary->get(key);
    return object.isName() && object.getString() == value;
}

using RoundReference = std::pair<PDFObjectReference, int>;

// Copies pages of one source document into the builder's storage.
//
// A copy is self-contained: the page dictionary, its annotations and the form
// fields of its widgets are always new objects. Between documents everything
// else the page refers to is copied once per operation (pages sharing a font
// keep sharing its copy); within one document it is shared with the original.
// A page copied several times in one operation gets its own annotations and
// form fields each time ("rounds" number the copies of the same page).
class PageCopier
{
public:
    // Sets up the list of source pages and the catalog reference that rewriteReference() tests
    // against. With sameDocument the source argument is not read, so it may be null, and
    // m_sourceCatalog stays null; code that uses the catalog has to check for that.
    PageCopier(PDFDocumentBuilder& builder, const PDFDocument* source, bool sameDocument)
        : m_builder(builder), m_sameDocument(sameDocument)
    {
        if (sameDocument)
        {
            // The target's own pages, already flattened by the caller.
            m_source = builder.getStorage();
            // The page list comes from the builder and not from a catalog, because indices of
            // copies within one document refer to the builder's current page tree.
            m_sourcePages = builder.getPages();
        }
        else
        {
            m_source = source->getStorage();
            m_sourceCatalog = source->getCatalog();
            for (const PDFPage& page : m_sourceCatalog->getPages())
            {
                m_sourcePages.push_back(page.getPageReference());
            }
        }
        // The page list keeps document order for lookups by index, while this sorted copy lets
        // rewriteReference() test by binary search whether a reference is a page.
        m_sortedSourcePages = m_sourcePages;
        std::sort(m_sortedSourcePages.begin(), m_sortedSourcePages.end());
        if (const PDFDictionary* trailer = m_source.getTrailerDictionary().getDictionary())
        {
            const PDFObject& root = trailer->get("Root");
            if (root.isReference())
            {
                // Remembered so that a reference back to the catalog is cut when copying between
                // documents. Following it would drag the source's page tree, outline and form into
                // the target.
                m_sourceCatalogReference = root.getReference();
            }
        }
    }

    size_t getSourcePageCount() const { return m_sourcePages.size(); }

    // Copies the pages (indices into the source) and returns the new page
    // references in the same order. The copies are not yet in the page tree.
    std::vector<PDFObjectReference> copyPages(const std::vector<PDFInteger>& indices)
    {
        // One requested copy. The target number is reserved before any content is written, so
        // pages can refer to one another regardless of the order in which they are copied.
        struct PageCopy
        {
            PDFObjectReference source;
            int round = 0;
            PDFObjectReference target;
        };

        std::vector<PageCopy> copies;
        std::map<PDFObjectReference, int> rounds;
        // The first pass only reserves numbers. For indices 2, 0, 2 it records page 2 in round 0,
        // page 0 in round 0 and page 2 in round 1, each with its own target. m_firstCopies keeps
        // the round 0 target of page 2, because emplace() does not overwrite an existing key.
        for (PDFInteger index : indices)
        {
            // Indices are checked by assemble() beforehand; at() throws std::out_of_range, which
            // is not a PDFException, should an invalid one get here.
            const PDFObjectReference source = m_sourcePages.at(size_t(index));
            const int round = rounds[source]++;
            const PDFObjectReference target = m_builder.addObject(PDFObject());
            copies.push_back({ source, round, target });
            m_pageCopies[{ source, round }] = target;
            m_firstCopies.emplace(source, target);
        }

        // Must not be merged with the loop above: prepareLink() and rewriteReference() ask which
        // pages come along, and a link from the first page to the last is kept only when the last
        // page is already registered.
        for (const PageCopy& copy : copies)
        {
            copyPage(copy.source, copy.round, copy.target);
        }
        // Fields are written after the pages because a field's /Kids lists the widgets that were
        // copied, and m_widgets is complete only now. The form's fonts follow, since
        // copyFieldNodes() is what stores the form and notes the source's default resources.
        copyFieldNodes();
        mergeFormResources();

        std::vector<PDFObjectReference> result;
        result.reserve(copies.size());
        for (const PageCopy& copy : copies)
        {
            result.push_back(copy.target);
        }
        return result;
    }

private:
    // What a reference means depends on the page copy being written: the round selects the
    // matching page and field copies, and the map leads from source annotations to the copies made
    // for this page. The map belongs to copyPage() and is not owned here; it is null while fields
    // and form resources are written.
    struct Context
    {
        int round = 0;
        const std::map<PDFObjectReference, PDFObjectReference>* annotations = nullptr;
    };

    // Follows an indirect /Annots array but leaves its items as they are, so that callers can tell
    // indirect annotations from direct ones. A damaged page or a missing array gives an empty
    // list.
    std::vector<PDFObject> getAnnotations(PDFObjectReference pageReference) const
    {
        const PDFDictionary* page = m_source.getObject(pageReference).getDictionary();
        if (!page)
        {
            return {};
        }
        const PDFArray* annotations = m_source.getObject(page->get("Annots")).getArray();
        return annotations ? annotations->getItems() : std::vector<PDFObject>();
    }

    // Whether the object is an annotation of some page of the source. The
    // annotations of all pages are collected only when an object that may be
    // one (a dictionary with /Rect) is first reached, so copying a few pages
    // of a long document without annotations costs no walk over all pages.
    bool isAnnotationOfSourcePage(PDFObjectReference reference, const PDFObject& object)
    {
        const PDFDictionary* dictionary = object.getDictionary();
        if (!dictionary || !dictionary->hasKey("Rect"))
        {
            return false;
        }
        if (!m_allAnnotationsCollected)
        {
            // Set before the walk, so that it happens once per copier even when no annotation is
            // found.
            m_allAnnotationsCollected = true;
            for (const PDFObjectReference& pageReference : m_sourcePages)
            {
                for (const PDFObject& annotation : getAnnotations(pageReference))
                {
                    if (annotation.isReference())
                    {
                        m_allAnnotations.insert(annotation.getReference());
                    }
                }
            }
        }
        return m_allAnnotations.count(reference) > 0;
    }

    // Recognises nodes by /Type, which also catches intermediate tree nodes and pages that are not
    // in the list of source pages.
    bool isPageTreeObject(const PDFObject& object) const
    {
        const PDFDictionary* dictionary = object.getDictionary();
        return hasNameValue(dictionary, "Type", "Page") || hasNameValue(dictionary, "Type", "Pages") ||
               hasNameValue(dictionary, "Type", "Catalog");
    }

    // Reserves an object number with a null placeholder. The content follows through setObject(),
    // so objects that refer to each other in a circle can be written one after the other.
    PDFObjectReference allocate() { return m_builder.addObject(PDFObject()); }

    // Decides where a reference in copied content has to point. The order of the tests matters:
    // copies made for this round come before sharing with the original, and pages and tree objects
    // are sorted out before the general case, which copies whatever it is given. A null result
    // means the reference is dropped.
    PDFObject rewriteReference(PDFObjectReference reference, const Context& context)
    {
        const PDFObject& object = m_source.getObject(reference);
        // A reference to a missing object ends here as a direct null. In a dictionary the entry
        // then disappears, in an array the position stays.
        if (object.isNull())
        {
            return PDFObject();
        }
        if (context.annotations)
        {
            // Annotations refer to each other, for example a note to its popup. Such references
            // have to lead to the copies on the same page, or the copy would share its popup with
            // the original.
            auto it = context.annotations->find(reference);
            if (it != context.annotations->end())
            {
                return PDFObject::createReference(it->second);
            }
        }
        // Keyed by round, so the widgets of the second copy of a page find the second copy of
        // their field and not the first.
        auto field = m_fieldNodes.find({ reference, context.round });
        if (field != m_fieldNodes.end())
        {
            return PDFObject::createReference(field->second);
        }
        if (m_sameDocument)
        {
            // Everything else is shared with the original page.
            return PDFObject::createReference(reference);
        }
        // Pages are tested before the general case, because queueing a page as a shared object
        // would create a second copy of it outside the page tree.
        if (std::binary_search(m_sortedSourcePages.cbegin(), m_sortedSourcePages.cend(), reference))
        {
            // A page that came along is the copy of the same round (or the first
            // copy); a page that did not come along is not pulled in.
            auto page = m_pageCopies.find({ reference, context.round });
            if (page != m_pageCopies.end())
            {
                return PDFObject::createReference(page->second);
            }
            auto first = m_firstCopies.find(reference);
            return first != m_firstCopies.end() ? PDFObject::createReference(first->second) : PDFObject();
        }
        if (isAnnotationOfSourcePage(reference, object) || reference == m_sourceCatalogReference || isPageTreeObject(object))
        {
            // Annotations of other pages and the page tree stay behind.
            return PDFObject();
        }
        auto shared = m_shared.find(reference);
        if (shared != m_shared.end())
        {
            return PDFObject::createReference(shared->second);
        }
        // The mapping is stored before the content is copied. When the object refers back to
        // itself, directly or through others, the lookup above finds the reserved target and the
        // copying ends.
        const PDFObjectReference target = allocate();
        m_shared.emplace(reference, target);
        // The content is queued and not copied here, so a long chain of indirect objects does not
        // deepen the call stack.
        m_pending.push_back(reference);
        return PDFObject::createReference(target);
    }

    // Entries whose value becomes null are left out, since PDF treats a null value like a missing
    // key. The skipped keys apply to this dictionary alone: nested dictionaries are rewritten
    // through rewrite(), which passes none, so a /P further down is kept.
    PDFDictionary rewriteDictionary(const PDFDictionary& dictionary, const Context& context, int depth,
                                    const std::set<QByteArray>& skippedKeys = {})
    {
        std::vector<PDFDictionary::Entry> entries;
        entries.reserve(dictionary.getCount());
        for (const auto& [key, value] : dictionary)
        {
            if (skippedKeys.count(key.getString()))
            {
                continue;
            }
            PDFObject rewritten = rewrite(value, context, depth + 1);
            if (!rewritten.isNull())
            {
                entries.emplace_back(key, std::move(rewritten));
            }
        }
        return PDFDictionary(std::move(entries));
    }

    // Rebuilds a direct object with its references translated. Depth counts nesting inside one
    // object and starts again at 0 for objects taken from the queue, so the limit does not
    // restrict how far references may lead.
    PDFObject rewrite(const PDFObject& object, const Context& context, int depth)
    {
        if (depth > MAX_DIRECT_NESTING)
        {
            // Cuts the structure off with a null instead of failing the whole operation.
            return PDFObject();
        }
        switch (object.getType())
        {
            case PDFObject::Type::Reference:
                return rewriteReference(object.getReference(), context);
            case PDFObject::Type::Array:
            {
                std::vector<PDFObject> items;
                items.reserve(object.getArray()->getCount());
                for (const PDFObject& item : *object.getArray())
                {
                    // Arrays keep their positions (destinations rely on them).
                    items.push_back(rewrite(item, context, depth + 1));
                }
                return PDFObject::createArray(PDFArray(std::move(items)));
            }
            case PDFObject::Type::Dictionary:
                return PDFObject::createDictionary(rewriteDictionary(*object.getDictionary(), context, depth));
            case PDFObject::Type::Stream:
            {
                const PDFStream* stream = object.getStream();
                // Only the dictionary needs translating; the stream's bytes are taken over
                // unchanged, still encoded by whatever filters the dictionary names.
                return PDFObject::createStream(PDFStream(rewriteDictionary(*stream->getDictionary(), context, depth), *stream->getContent()));
            }
            default:
                // Numbers, strings, names and the like hold no references and can be reused as
                // they are.
                return object;
        }
    }

    // Writes the content of objects that rewriteReference() reserved. Rewriting one object may
    // queue more, hence the loop until the queue is empty. It has to run while the annotation map
    // of the given context still exists.
    void finishPending(const Context& context)
    {
        while (!m_pending.empty())
        {
            const PDFObjectReference source = m_pending.front();
            m_pending.pop_front();
            m_builder.setObject(m_shared.at(source), rewrite(m_source.getObject(source), context, 0));
        }
    }

    // The destination of a link as an explicit array (named destinations
    // looked up), or nothing when the link has no destination inside the document.
    std::optional<PDFObject> resolveDestination(const PDFObject& destination) const
    {
        // Each step takes a copy first: the next object may live inside the current one.
        PDFObject resolved = m_source.getObject(destination);
        // A destination by name leads to the catalog's name lookup. Without a catalog, or when the
        // name gives nothing, the value becomes null and the function ends with no destination.
        if (resolved.isName() || resolved.isString())
        {
            const PDFObject named = m_sourceCatalog ? m_sourceCatalog->getNamedDestination(resolved.getString()) : PDFObject();
            PDFObject next = m_source.getObject(named);
            resolved = std::move(next);
        }
        // A named destination may be a dictionary that wraps the array in /D, so one more step is
        // needed after the lookup. Example: a name leads to a dictionary whose /D is [page /Fit],
        // and that array is returned.
        if (const PDFDictionary* dictionary = resolved.getDictionary())
        {
            PDFObject next = m_source.getObject(dictionary->get("D"));
            resolved = std::move(next);
        }
        if (!resolved.isArray())
        {
            return std::nullopt;
        }
        return resolved;
    }

    bool isCopiedPage(const PDFObject& object) const { return object.isReference() && m_firstCopies.count(object.getReference()); }

    // Between documents, a link to a page that is not copied along would lead
    // nowhere: such links are left out. Links by name get an explicit
    // destination, since the target knows none of the source's names.
    // Returns false to leave the annotation out.
    bool prepareLink(PDFDictionary& annotation) const
    {
        // Within one document the target pages and names still exist, so links are kept untouched.
        if (m_sameDocument || !hasNameValue(&annotation, "Subtype", "Link"))
        {
            return true;
        }
        if (annotation.hasKey("Dest"))
        {
            // /Dest is tested before /A, and an annotation with /Dest does not reach the action
            // below.
            std::optional<PDFObject> destination = resolveDestination(annotation.get("Dest"));
            if (!destination || !isCopiedPage(destination->getArray()->getItem(0)))
            {
                return false;
            }
            // The array still holds references of the source. They are translated later, when
            // copyPage() passes the annotation through rewriteDictionary().
            annotation.setEntry("Dest", *destination);
            return true;
        }
        // Other actions, such as opening a web address, do not depend on the copied pages, so the
        // link is kept as it is.
        const PDFDictionary* action = m_source.getDictionaryFromObject(annotation.get("A"));
        if (hasNameValue(action, "S", "GoTo"))
        {
            std::optional<PDFObject> destination = resolveDestination(action->get("D"));
            if (!destination || !isCopiedPage(destination->getArray()->getItem(0)))
            {
                return false;
            }
            // Changes a copy of the action and stores it directly in the annotation. The action
            // object in the source may be used by several links and must stay as it was.
            PDFDictionary newAction = *action;
            newAction.setEntry("D", *destination);
            annotation.setEntry("A", PDFObject::createDictionary(std::move(newAction)));
        }
        return true;
    }

    // Walks from a widget up to the root of its field and reserves a copy of
    // every field on the way.
    void collectFieldChain(PDFObjectReference widgetReference, const PDFDictionary* widget, int round, PDFObjectReference widgetCopy)
    {
        // Guards against parent chains that form a loop; the widget itself counts as visited, so a
        // field that names it as its parent ends the walk.
        std::set<PDFObjectReference> visited{ widgetReference };
        PDFObjectReference root;
        PDFObjectReference rootCopy;
        const PDFDictionary* node = widget;
        if (!node->get("Parent").isReference())
        {
            // A widget without a parent is a field of its own when it has a name or a type.
            if (!node->hasKey("T") && !node->hasKey("FT"))
            {
                return;
            }
            // Widget and field are one object here. The widget's copy is then itself the root that
            // goes into the form's /Fields, and the loop below ends at once for lack of a parent.
            root = widgetReference;
            rootCopy = widgetCopy;
        }
        for (int depth = 0; depth < MAX_CHAIN_DEPTH && node; ++depth)
        {
            const PDFObject& parent = node->get("Parent");
            if (!parent.isReference() || !visited.insert(parent.getReference()).second)
            {
                break;
            }
            const PDFObject& parentObject = m_source.getObject(parent.getReference());
            const PDFDictionary* parentDictionary = parentObject.getDictionary();
            // A /Parent that leads to a page or a page tree node is not a field, so the chain ends
            // below it.
            if (!parentDictionary || isPageTreeObject(parentObject))
            {
                break;
            }
            // Two widgets of one field in the same round, such as two radio buttons, meet at the
            // same entry and so share one field copy.
            auto [it, inserted] = m_fieldNodes.try_emplace({ parent.getReference(), round }, PDFObjectReference());
            if (inserted)
            {
                it->second = allocate();
            }
            root = parent.getReference();
            rootCopy = it->second;
            node = parentDictionary;
        }
        // The last node reached is the root. The set lets several widgets of one field add their
        // root once per round. A widget whose /Parent leads to nothing usable leaves the root
        // invalid and adds none.
        if (root.isValid() && m_rootSet.insert({ root, round }).second)
        {
            m_roots.push_back({ root, rootCopy });
        }
    }

    // Works in the order that references demand: reserve copies of the annotations and fields,
    // rewrite the annotations, then the page, then the queued objects. Writing an annotation
    // before the others are registered would leave references to the originals or drop them.
    void copyPage(PDFObjectReference source, int round, PDFObjectReference target)
    {
        const PDFDictionary* page = m_source.getObject(source).getDictionary();
        if (!page)
        {
            // The exception stops the whole operation; the public functions turn it into a failed
            // result and leave the caller's result document unchanged.
            throw PDFException(tr("A page of the document is damaged and cannot be copied."));
        }

        // Maps source annotations to their copies on this page. It is filled completely before the
        // first annotation is rewritten, so that two annotations can refer to each other in either
        // direction.
        std::map<PDFObjectReference, PDFObjectReference> annotationMap;
        std::vector<std::pair<PDFObjectReference, PDFDictionary>> annotations;
        std::vector<PDFObject> directAnnotations;
        std::vector<PDFObject> annotationOrder;

        for (const PDFObject& item : getAnnotations(source))
        {
            const PDFObject& annotationObject = m_source.getObject(item);
            const PDFDictionary* annotationDictionary = annotationObject.getDictionary();
            // An annotation listed twice on the page is copied once, since a second entry would
            // overwrite the mapping's meaning and leave two objects for one annotation.
            if (!annotationDictionary || (item.isReference() && annotationMap.count(item.getReference())))
            {
                continue;
            }
            PDFDictionary annotation = *annotationDictionary;
            // May change the local copy of the annotation, and a link that leads outside the
            // copied pages is skipped before an object is reserved for it.
            if (!prepareLink(annotation))
            {
                continue;
            }
            if (!item.isReference())
            {
                // Direct annotations have no object number, so they cannot be looked up in the
                // map; the prepared dictionary itself goes into the order list.
                annotationOrder.push_back(PDFObject::createDictionary(std::move(annotation)));
                continue;
            }
            const PDFObjectReference copy = allocate();
            annotationMap.emplace(item.getReference(), copy);
            annotations.emplace_back(item.getReference(), std::move(annotation));
            // Stores the source reference as a placeholder to keep the original stacking order of
            // mixed direct and indirect annotations. It is exchanged for the copy's reference when
            // the array is built below.
            annotationOrder.push_back(PDFObject::createReference(item.getReference()));
            // Tests the source's dictionary, because the local copy has just been moved away.
            if (hasNameValue(annotationDictionary, "Subtype", "Widget"))
            {
                // Recorded per round so that copyFieldNodes() can tell which kids of a field came
                // along.
                m_widgets[{ item.getReference(), round }] = copy;
                collectFieldChain(item.getReference(), annotationDictionary, round, copy);
            }
        }

        const Context context{ round, &annotationMap };
        // /P is left out because it is set to the new page below. Between documents /StructParent
        // goes too: it is a key into the source's structure tree, and in the target the same
        // number could belong to something else.
        const std::set<QByteArray> skippedAnnotationKeys =
            m_sameDocument ? std::set<QByteArray>{ "P" } : std::set<QByteArray>{ "P", "StructParent" };
        for (auto& [reference, annotation] : annotations)
        {
            PDFDictionary copy = rewriteDictionary(annotation, context, 0, skippedAnnotationKeys);
            copy.setEntry("P", PDFObject::createReference(target));
            m_builder.setObject(annotationMap.at(reference), PDFObject::createDictionary(std::move(copy)));
        }

        PDFArray annotationArray;
        for (const PDFObject& item : annotationOrder)
        {
            if (item.isReference())
            {
                annotationArray.appendItem(PDFObject::createReference(annotationMap.at(item.getReference())));
            }
            else
            {
                PDFDictionary copy = rewriteDictionary(*item.getDictionary(), context, 0, skippedAnnotationKeys);
                copy.setEntry("P", PDFObject::createReference(target));
                annotationArray.appendItem(PDFObject::createDictionary(std::move(copy)));
            }
        }

        // Beads belong to one page of one article; the page tree and the
        // structure tree are the target's own.
        const std::set<QByteArray> skippedPageKeys = m_sameDocument ? std::set<QByteArray>{ "Parent", "Annots", "B" }
                                                                    : std::set<QByteArray>{ "Parent", "Annots", "B", "StructParents" };
        // Skipping /Parent is essential: it would lead back into the source's page tree. /Annots
        // is replaced by the list built above.
        PDFDictionary pageCopy = rewriteDictionary(*page, context, 0, skippedPageKeys);

        // Attributes inherited through the source's page tree go into the copy.
        std::set<PDFObjectReference> visited{ source };
        const PDFDictionary* node = page;
        for (int depth = 0; depth < MAX_CHAIN_DEPTH && node; ++depth)
        {
            const PDFObject& parent = node->get("Parent");
            if (!parent.isReference() || !visited.insert(parent.getReference()).second)
            {
                break;
            }
            node = m_source.getObject(parent.getReference()).getDictionary();
            if (!node)
            {
                break;
            }
            for (const char* key : { "Resources", "MediaBox", "CropBox", "Rotate" })
            {
                // The nearest ancestor wins, because a key that has been set is not replaced
                // further up. With /Rotate 90 on the direct parent and 180 above it, the copy gets
                // 90.
                if (!pageCopy.hasKey(key) && node->hasKey(key))
                {
                    // An inherited value may be indirect, as with resources common to many pages.
                    // rewrite() then queues the object once and later pages refer to the same
                    // copy.
                    PDFObject value = rewrite(node->get(key), context, 0);
                    if (!value.isNull())
                    {
                        pageCopy.setEntry(key, std::move(value));
                    }
                }
            }
        }
        // A page needs resources and a media box either of its own or by inheritance. The copy
        // gets defaults here, since the target's page tree should not decide what they are.
        if (!pageCopy.hasKey("Resources"))
        {
            pageCopy.setEntry("Resources", PDFObject::createDictionary(PDFDictionary()));
        }
        if (!pageCopy.hasKey("MediaBox"))
        {
            pageCopy.setEntry("MediaBox", PDFDocumentBuilder::createRectangle(QRectF(QPointF(0, 0), LETTER_SIZE)));
        }
        pageCopy.setEntry("Type", PDFObject::createName("Page"));
        if (!annotationArray.isEmpty())
        {
            pageCopy.setEntry("Annots", PDFObject::createArray(std::move(annotationArray)));
        }
        m_builder.setObject(target, PDFObject::createDictionary(std::move(pageCopy)));
        // Must happen before this function returns, because the context points to the local
        // annotation map.
        finishPending(context);
    }

    // Copies of the fields, each with only the kids that came along, and the
    // roots added to the target's form.
    void copyFieldNodes()
    {
        for (const auto& [key, target] : m_fieldNodes)
        {
            if (m_fieldNodesWritten.count(key))
            {
                continue;
            }
            m_fieldNodesWritten.insert(key);
            const auto& [source, round] = key;
            // The dictionary is known to exist: collectFieldChain() registers a node after finding
            // one there.
            const PDFDictionary* field = m_source.getObject(source).getDictionary();
            const Context context{ round, nullptr };
            // /Parent is translated through m_fieldNodes to the parent's copy of the same round.
            // /Kids is left out and rebuilt, or the copy would claim widgets on pages that were
            // not copied.
            PDFDictionary copy = rewriteDictionary(*field, context, 0, { "Kids" });
            PDFArray kids;
            if (const PDFArray* sourceKids = m_source.getObject(field->get("Kids")).getArray())
            {
                for (const PDFObject& kid : *sourceKids)
                {
                    if (!kid.isReference())
                    {
                        continue;
                    }
                    // A kid is either an intermediate field or a widget. A kid found in neither
                    // map belongs to a page that stayed behind and is dropped. Example: a field
                    // with widgets on pages 1 and 5, with page 1 copied, ends up with one kid.
                    auto node = m_fieldNodes.find({ kid.getReference(), round });
                    auto widget = m_widgets.find({ kid.getReference(), round });
                    if (node != m_fieldNodes.end())
                    {
                        kids.appendItem(PDFObject::createReference(node->second));
                    }
                    else if (widget != m_widgets.end())
                    {
                        kids.appendItem(PDFObject::createReference(widget->second));
                    }
                }
            }
            copy.setEntry("Kids", PDFObject::createArray(std::move(kids)));
            m_builder.setObject(target, PDFObject::createDictionary(std::move(copy)));
            finishPending(context);
        }

        // Without form fields on the copied pages the target's form is not touched, and none is
        // created.
        if (m_roots.empty())
        {
            return;
        }

        const PDFDictionary* catalog = m_builder.getCatalogDictionary();
        // Taken by value, because storeForm() needs to know where the form was after objects of
        // the builder have changed.
        const PDFObject acroFormObject = catalog ? catalog->get("AcroForm") : PDFObject();
        PDFDictionary acroForm;
        if (const PDFDictionary* dictionary = m_builder.getDictionaryFromObject(acroFormObject))
        {
            acroForm = *dictionary;
        }
        PDFArray fields;
        if (const PDFArray* existing = m_builder.getObject(acroForm.get("Fields")).getArray())
        {
            fields = *existing;
        }

        // A copied field with the name of a field already in the target would
        // become one field with it (one value for both); it gets a new name.
        std::set<QString> names;
        // Comparing the top level is enough: a field's full name begins with the name of its root,
        // so distinct roots keep everything below them distinct.
        for (const PDFObject& item : fields)
        {
            if (const PDFDictionary* field = m_builder.getDictionaryFromObject(item))
            {
                const PDFObject& name = m_builder.getObject(field->get("T"));
                if (name.isString())
                {
                    names.insert(PDFEncoding::convertTextString(name.getString()));
                }
            }
        }
        for (const auto& [source, target] : m_roots)
        {
            // Added before the name is looked at, so fields without a name are in the form as
            // well.
            fields.appendItem(PDFObject::createReference(target));
            const PDFDictionary* root = m_builder.getObject(target).getDictionary();
            const PDFObject& nameObject = root ? root->get("T") : PDFObject();
            if (!nameObject.isString())
            {
                continue;
            }
            const QString name = PDFEncoding::convertTextString(nameObject.getString());
            QString newName = name;
            // Counts up until a free name is found. With "Name" and "Name_2" taken, a copied
            // "Name" becomes "Name_3". The result is added to the set, so two copies made in the
            // same operation do not collide either.
            for (int suffix = 2; names.count(newName); ++suffix)
            {
                newName = QStringLiteral("%1_%2").arg(name).arg(suffix);
            }
            names.insert(newName);
            if (newName != name)
            {
                // Copies the dictionary before replacing the object, since the pointer leads into
                // the object that setObject() is about to overwrite.
                PDFDictionary renamed = *root;
                renamed.setEntry("T", PDFObject::createString(PDFEncoding::convertToEncoding(newName)));
                m_builder.setObject(target, PDFObject::createDictionary(std::move(renamed)));
            }
        }
        // The roots are in the list now; keeping them would add them a second time on another
        // call.
        m_roots.clear();

        if (!m_sameDocument && m_sourceCatalog)
        {
            // Appearance defaults of the source's form that the target lacks.
            if (const PDFDictionary* sourceForm = m_source.getDictionaryFromObject(m_sourceCatalog->getFormObject()))
            {
                // An empty context: form defaults belong to no page copy, so no annotations are
                // mapped and round 0 applies.
                const Context context;
                if (!acroForm.hasKey("DA") && sourceForm->hasKey("DA"))
                {
                    acroForm.setEntry("DA", rewrite(sourceForm->get("DA"), context, 0));
                }
                // Kept in the source's numbering; mergeFormResources() translates the fonts one by
                // one after the form has been stored.
                m_sourceFormResources = sourceForm->get("DR");
                finishPending(context);
            }
        }

        acroForm.setEntry("Fields", PDFObject::createArray(std::move(fields)));
        storeForm(acroFormObject, std::move(acroForm));
    }

    // Writes into the existing form object when there is one, so other references to it stay
    // valid. When the form was direct, missing or no dictionary, it becomes a new indirect object
    // and the catalog entry is set to it.
    void storeForm(const PDFObject& acroFormObject, PDFDictionary acroForm)
    {
        if (acroFormObject.isReference() && m_builder.getObject(acroFormObject).isDictionary())
        {
            m_builder.setObject(acroFormObject.getReference(), PDFObject::createDictionary(std::move(acroForm)));
        }
        else
        {
            m_builder.setCatalogEntry("AcroForm", PDFObject::createReference(m_builder.addObject(PDFObject::createDictionary(std::move(acroForm)))));
        }
    }

    // Fonts of the source form's default resources that the target's form has
    // not, so that copied fields still find the fonts of their /DA.
    void mergeFormResources()
    {
        // Null when no fields were copied, when the copy stays within one document, or when the
        // source's form has no /DR.
        if (m_sourceFormResources.isNull())
        {
            return;
        }
        const PDFDictionary* sourceResources = m_source.getDictionaryFromObject(m_sourceFormResources);
        // Both steps follow references, since /DR and its /Font may each be an object of their
        // own.
        const PDFDictionary* sourceFonts = sourceResources ? m_source.getDictionaryFromObject(sourceResources->get("Font")) : nullptr;
        // Cleared at once, so that the fonts are merged a single time whichever way the function
        // ends.
        m_sourceFormResources = PDFObject();
        if (!sourceFonts || sourceFonts->isEmpty())
        {
            return;
        }

        // Read again from the builder, because copyFieldNodes() has stored a new version of the
        // form.
        const PDFDictionary* catalog = m_builder.getCatalogDictionary();
        const PDFObject acroFormObject = catalog ? catalog->get("AcroForm") : PDFObject();
        const PDFDictionary* acroFormDictionary = m_builder.getDictionaryFromObject(acroFormObject);
        if (!acroFormDictionary)
        {
            return;
        }
        PDFDictionary acroForm = *acroFormDictionary;
        PDFDictionary resources;
        if (const PDFDictionary* existing = m_builder.getDictionaryFromObject(acroForm.get("DR")))
        {
            resources = *existing;
        }
        PDFDictionary fonts;
        if (const PDFDictionary* existing = m_builder.getDictionaryFromObject(resources.get("Font")))
        {
            fonts = *existing;
        }
        const Context context;
        bool changed = false;
        for (const auto& [name, font] : *sourceFonts)
        {
            // A name the target already uses keeps the target's font. If both forms have "Helv"
            // and the source also has "F7", then just "F7" is added.
            if (!fonts.hasKey(name.getString()))
            {
                PDFObject copy = rewrite(font, context, 0);
                if (!copy.isNull())
                {
                    fonts.setEntry(name, std::move(copy));
                    changed = true;
                }
            }
        }
        // Writes the font objects that rewrite() queued. Without it the new entries would lead to
        // the null placeholders.
        finishPending(context);
        if (!changed)
        {
            return;
        }
        // The resources may be shared with other objects; the form gets its own.
        resources.setEntry("Font", PDFObject::createDictionary(std::move(fonts)));
        acroForm.setEntry("DR", PDFObject::createDictionary(std::move(resources)));
        storeForm(acroFormObject, std::move(acroForm));
    }

    PDFDocumentBuilder& m_builder;
    bool m_sameDocument = false;
    // Held by value, and the place all source content is read from; writing goes through
    // m_builder.
    PDFObjectStorage m_source;
    const PDFCatalog* m_sourceCatalog = nullptr;
    PDFObjectReference m_sourceCatalogReference;
    // In document order, so that a page index can be used directly as a position.
    std::vector<PDFObjectReference> m_sourcePages;
    std::vector<PDFObjectReference> m_sortedSourcePages;
    std::set<PDFObjectReference> m_allAnnotations;
    bool m_allAnnotationsCollected = false;

    // Page copies by source page and round; the targets are reserved at the start of copyPages().
    std::map<RoundReference, PDFObjectReference> m_pageCopies;
    // Round 0 copies by source page. It doubles as the test for whether a page comes along, and
    // serves as the fallback when a page has fewer copies than the current round asks for.
    std::map<PDFObjectReference, PDFObjectReference> m_firstCopies;
    // Fields above the widgets, by source field and round. A widget that is itself a field is not
    // in here but in m_widgets.
    std::map<RoundReference, PDFObjectReference> m_fieldNodes;
    std::set<RoundReference> m_fieldNodesWritten;
    std::map<RoundReference, PDFObjectReference> m_widgets;
    std::set<RoundReference> m_rootSet;
    // Source and copy of each root field, in the order found; this is the order in which they are
    // appended to the form's /Fields.
    std::vector<std::pair<PDFObjectReference, PDFObjectReference>> m_roots;
    // Objects copied once per copier whatever the round, such as fonts and images. Used only
    // between documents.
    std::map<PDFObjectReference, PDFObjectReference> m_shared;
    // Source references whose target is reserved in m_shared but whose content is still to be
    // written.
    std::deque<PDFObjectReference> m_pending;
    PDFObject m_sourceFormResources;
};

// Turns negative sizes around and replaces an area of zero. A rectangle at (10, 10) with width -5
// and height 20 becomes one at (5, 10) with width 5 and height 20, while a width of 0 gives a
// Letter page at the origin.
QRectF usableRect(const QRectF& rect)
{
    const QRectF normalized = rect.normalized();
    return normalized.isEmpty() ? QRectF(QPointF(0, 0), LETTER_SIZE) : normalized;
}

// Puts the pages into the builder's page tree; returns the page references
// of the result in order.
std::vector<PDFObjectReference> assemble(PDFDocumentBuilder& builder, const std::vector<PDFPageOperations::AssembledPage>& pages)
{
    using Kind = PDFPageOperations::AssembledPage::Kind;

    // Has to come first: the existing pages are addressed by index in the flat list, and a copier
    // for the same document reads that same list.
    builder.flattenPageTree();
    const std::vector<PDFObjectReference> existing = builder.getPages();

    // Filled by position and not in order, because copies are made source by source before the
    // existing and blank pages are placed.
    std::vector<PDFObjectReference> result(pages.size());

    // Copies are made per source, all pages of one source in one pass, so that
    // what they share is copied once.
    std::vector<const PDFDocument*> sources;
    // Collects the distinct sources in order of first use. A null source stands for the target
    // document itself.
    for (const auto& page : pages)
    {
        if (page.kind == Kind::Copy && std::find(sources.begin(), sources.end(), page.source) == sources.end())
        {
            sources.push_back(page.source);
        }
    }
    for (const PDFDocument* source : sources)
    {
        PageCopier copier(builder, source, source == nullptr);
        std::vector<PDFInteger> indices;
        // Remembers where each copy belongs in the result. For the list existing 0, copy 2, blank,
        // copy 0 from one source, the indices are 2, 0 and the positions 1, 3.
        std::vector<size_t> positions;
        for (size_t i = 0; i < pages.size(); ++i)
        {
            if (pages[i].kind == Kind::Copy && pages[i].source == source)
            {
                if (pages[i].pageIndex < 0 || size_t(pages[i].pageIndex) >= copier.getSourcePageCount())
                {
                    throw PDFException(tr("Page %1 does not exist in the document.").arg(pages[i].pageIndex + 1));
                }
                indices.push_back(pages[i].pageIndex);
                positions.push_back(i);
            }
        }
        const std::vector<PDFObjectReference> copies = copier.copyPages(indices);
        for (size_t i = 0; i < copies.size(); ++i)
        {
            result[positions[i]] = copies[i];
        }
    }

    std::set<PDFInteger> used;
    for (size_t i = 0; i < pages.size(); ++i)
    {
        switch (pages[i].kind)
        {
            case Kind::Existing:
                if (pages[i].pageIndex < 0 || size_t(pages[i].pageIndex) >= existing.size())
                {
                    throw PDFException(tr("Page %1 does not exist in the document.").arg(pages[i].pageIndex + 1));
                }
                // A page object has one /Parent and can stand in the tree once, so a repeated page
                // has to be requested as a copy.
                if (!used.insert(pages[i].pageIndex).second)
                {
                    throw PDFException(tr("Page %1 cannot be used twice; only a copy can.").arg(pages[i].pageIndex + 1));
                }
                result[i] = existing[size_t(pages[i].pageIndex)];
                break;
            case Kind::Blank:
            {
                PDFDictionary page;
                page.setEntry("Type", PDFObject::createName("Page"));
                page.setEntry("MediaBox", PDFDocumentBuilder::createRectangle(usableRect(pages[i].mediaBox)));
                page.setEntry("Resources", PDFObject::createDictionary(PDFDictionary()));
                result[i] = builder.addObject(PDFObject::createDictionary(std::move(page)));
                break;
            }
            case Kind::Copy:
                // Already placed by the loop over the sources.
                break;
        }
    }

    // Replaces the whole page list. Existing pages that are not in it leave the tree, but their
    // objects remain until removeLeftOutPages() clears them.
    builder.setPages(result);
    return result;
}

// A top-level bookmark at the end of the outline, opening the page.
void appendOutlineItem(PDFDocumentBuilder& builder, const QString& title, PDFObjectReference page)
{
    // Works on a local copy of the outline root and writes it back at the end, after the new item
    // is linked to its neighbours. An outline is created when the document has none.
    const PDFDictionary* catalog = builder.getCatalogDictionary();
    const PDFObject outlinesObject = catalog ? catalog->get("Outlines") : PDFObject();

    PDFObjectReference rootReference;
    PDFDictionary root;
    if (const PDFDictionary* existing = builder.getDictionaryFromObject(outlinesObject))
    {
        root = *existing;
        if (outlinesObject.isReference())
        {
            rootReference = outlinesObject.getReference();
        }
    }
    if (!rootReference.isValid())
    {
        // The new item needs a /Parent reference, so a root that is missing or direct gets an
        // object number before its content is complete.
        rootReference = builder.addObject(PDFObject());
        builder.setCatalogEntry("Outlines", PDFObject::createReference(rootReference));
    }
    root.setEntry("Type", PDFObject::createName("Outlines"));

    // The last top-level item: /Last, or the end of the /Next chain from /First.
    PDFObjectReference last;
    // /Last is trusted only when it leads to a dictionary; otherwise the chain is walked from
    // /First.
    if (root.get("Last").isReference() && builder.getObject(root.get("Last")).isDictionary())
    {
        last = root.get("Last").getReference();
    }
    else if (root.get("First").isReference())
    {
        std::set<PDFObjectReference> visited;
        PDFObject item = root.get("First");
        // Ends at a missing /Next, at an item seen before or at the limit. The last item that was
        // a dictionary is then the one the new item follows.
        for (int i = 0; i < MAX_OUTLINE_SIBLINGS && item.isReference() && visited.insert(item.getReference()).second; ++i)
        {
            const PDFDictionary* dictionary = builder.getObject(item).getDictionary();
            if (!dictionary)
            {
                break;
            }
            last = item.getReference();
            item = dictionary->get("Next");
        }
    }

    PDFArray destination;
    destination.appendItem(PDFObject::createReference(page));
    destination.appendItem(PDFObject::createName("XYZ"));
    // The three nulls are left, top and zoom of the /XYZ destination; null tells the reader to
    // keep its current value.
    destination.appendItem(PDFObject());
    destination.appendItem(PDFObject());
    destination.appendItem(PDFObject());

    PDFDictionary item;
    item.setEntry("Title", PDFObject::createString(PDFEncoding::convertToEncoding(title)));
    item.setEntry("Parent", PDFObject::createReference(rootReference));
    if (last.isValid())
    {
        item.setEntry("Prev", PDFObject::createReference(last));
    }
    item.setEntry("Dest", PDFObject::createArray(std::move(destination)));
    const PDFObjectReference itemReference = builder.addObject(PDFObject::createDictionary(std::move(item)));

    if (last.isValid())
    {
        // The dictionary exists, because both ways of finding the last item tested for one.
        PDFDictionary lastItem = *builder.getObject(last).getDictionary();
        lastItem.setEntry("Next", PDFObject::createReference(itemReference));
        builder.setObject(last, PDFObject::createDictionary(std::move(lastItem)));
    }
    else
    {
        root.setEntry("First", PDFObject::createReference(itemReference));
    }
    root.setEntry("Last", PDFObject::createReference(itemReference));
    const PDFObject& count = builder.getObject(root.get("Count"));
    // The root's /Count is the number of visible items, and the new item adds one: 5 becomes 6. A
    // missing, negative or non-integer value is taken as 0 and gives 1.
    const PDFInteger visible = count.isInt() && count.getInteger() > 0 ? count.getInteger() : 0;
    root.setEntry("Count", PDFObject::createInteger(visible + 1));
    builder.setObject(rootReference, PDFObject::createDictionary(std::move(root)));
}

// A field whose last widget went away is taken out of the field tree, and so
// is a parent left without kids by that.
void removeEmptyFields(PDFDocumentBuilder& builder, PDFObjectReference field)
{
    std::set<PDFObjectReference> visited;
    for (int depth = 0; depth < MAX_CHAIN_DEPTH && field.isValid() && visited.insert(field).second; ++depth)
    {
        const PDFDictionary* dictionary = builder.getObject(field).getDictionary();
        if (!dictionary || hasNameValue(dictionary, "Type", "Page") || hasNameValue(dictionary, "Type", "Pages"))
        {
            return;
        }
        const PDFArray* kids = builder.getObject(dictionary->get("Kids")).getArray();
        // A field without a /Kids array is not an emptied one, and a field that still has kids is
        // in use; both end the climb.
        if (!kids || !kids->isEmpty())
        {
            return;
        }
        // A copy, because the field's object is removed before the parent is needed for the next
        // step.
        const PDFObject parent = dictionary->get("Parent");

        // The array that holds the field: the parent's /Kids or the form's /Fields.
        PDFObjectReference ownerReference;
        QByteArray key;
        if (parent.isReference())
        {
            ownerReference = parent.getReference();
            key = "Kids";
        }
        else
        {
            const PDFDictionary* catalog = builder.getCatalogDictionary();
            const PDFObject& acroForm = catalog ? catalog->get("AcroForm") : PDFObject();
            if (!acroForm.isReference())
            {
                // Give the form an object of its own so it can be changed in one place.
                const PDFDictionary* form = acroForm.getDictionary();
                if (!form)
                {
                    return;
                }
                // Without a reference, the new list could not be written through ownerReference
                // below like a parent field's.
                ownerReference = builder.addObject(acroForm);
                builder.setCatalogEntry("AcroForm", PDFObject::createReference(ownerReference));
            }
            else
            {
                ownerReference = acroForm.getReference();
            }
            key = "Fields";
        }
        const PDFDictionary* owner = builder.getObject(ownerReference).getDictionary();
        const PDFArray* items = owner ? builder.getObject(owner->get(key)).getArray() : nullptr;
        if (!items)
        {
            return;
        }
        PDFArray remaining;
        for (const PDFObject& item : *items)
        {
            if (!(item.isReference() && item.getReference() == field))
            {
                remaining.appendItem(item);
            }
        }
        const PDFObject itemsObject = owner->get(key);
        // The list may be an object of its own. Then that object is replaced; otherwise the owner
        // is rewritten with the new list inside.
        if (itemsObject.isReference())
        {
            builder.setObject(itemsObject.getReference(), PDFObject::createArray(std::move(remaining)));
        }
        else
        {
            PDFDictionary newOwner = *owner;
            newOwner.setEntry(key, PDFObject::createArray(std::move(remaining)));
            builder.setObject(ownerReference, PDFObject::createDictionary(std::move(newOwner)));
        }
        // Removed after its owner has stopped listing it, so no entry to a freed object stays in
        // the form.
        builder.removeObject(field);
        field = parent.isReference() ? parent.getReference() : PDFObjectReference();
    }
}

// Frees every object that cannot be reached from the trailer. The writer
// writes all objects of the storage, so without this a deleted page's content
// would still be in the saved file.
void removeUnreachableObjects(PDFDocumentBuilder& builder)
{
    // Marks from the trailer and then frees what was not marked. The walk uses its own stack and
    // not recursion, because long chains of objects, such as outline items linked by /Next, would
    // otherwise nest as deep as they are long.
    const PDFObjectStorage& storage = builder.getStorage();
    const PDFObjectStorage::PDFObjects& objects = storage.getObjects();
    std::vector<bool> reached(size_t(objects.size()), false);
    std::vector<PDFObject> stack{ storage.getTrailerDictionary() };
    while (!stack.empty())
    {
        // Takes the object by value, since pushing its children may move the stack's memory.
        const PDFObject object = std::move(stack.back());
        stack.pop_back();
        switch (object.getType())
        {
            case PDFObject::Type::Reference:
            {
                const PDFInteger number = object.getReference().objectNumber;
                // Object number 0 heads the free list in PDF and is not a usable object. Numbers
                // past the table are dangling references. The mark is set before the object is
                // pushed, which ends circular references such as page and parent. Generations are
                // not compared, so a reference with another generation still keeps the object.
                if (number > 0 && number < objects.size() && !reached[size_t(number)])
                {
                    reached[size_t(number)] = true;
                    stack.push_back(objects[number].object);
                }
                break;
            }
            case PDFObject::Type::Array:
                for (const PDFObject& item : *object.getArray())
                {
                    stack.push_back(item);
                }
                break;
            case PDFObject::Type::Dictionary:
                for (const auto& entry : *object.getDictionary())
                {
                    stack.push_back(entry.second);
                }
                break;
            case PDFObject::Type::Stream:
                // Streams hold references in their dictionary; their bytes are not searched.
                for (const auto& entry : *object.getStream()->getDictionary())
                {
                    stack.push_back(entry.second);
                }
                break;
            default:
                break;
        }
    }
    // Gathered first and removed afterwards, because the object list examined here is the
    // builder's own and removal changes it.
    std::vector<PDFObjectReference> unreachable;
    for (PDFInteger number = 1; number < objects.size(); ++number)
    {
        if (!reached[size_t(number)] && !objects[number].object.isNull())
        {
            unreachable.emplace_back(number, objects[number].generation);
        }
    }
    for (const PDFObjectReference& reference : unreachable)
    {
        builder.removeObject(reference);
    }
}

// After pages left the document, destinations that led to them lead nowhere
// (a reader warns about them, or opens nothing): outline items and links lose
// such a destination (items keep their title), named destinations that lead
// there go, and so does an opening action that shows such a page.
class DeadDestinationRemover
{
public:
    // Takes the page list as it is now, so the object must be created after the left-out pages
    // have gone from the page tree. The list is not refreshed later.
    explicit DeadDestinationRemover(PDFDocumentBuilder& builder) : m_builder(builder)
    {
        const std::vector<PDFObjectReference> pages = builder.getPages();
        m_pages.insert(pages.cbegin(), pages.cend());
    }

    void run()
    {
        // Comes first because it fills m_deadNames. Outline items, links and the opening action
        // that use a name are judged by that set.
        removeNamedDestinations();
        removeFromOutline();
        removeFromLinks();
        const PDFDictionary* catalog = m_builder.getCatalogDictionary();
        // /OpenAction may hold either an action or a destination, so here, unlike with /A, a plain
        // destination is accepted.
        if (catalog && leadsNowhere(catalog->get("OpenAction"), true))
        {
            m_builder.setCatalogEntry("OpenAction", PDFObject());
        }
    }

private:
    // An explicit destination whose page is no page of the document.
    bool isDeadArray(const PDFObject& object) const
    {
        const PDFArray* array = m_builder.getObject(object).getArray();
        if (!array || array->getCount() == 0)
        {
            return false;
        }
        const PDFObject& page = array->getItem(0);
        // A first item that is not a reference, for example a page number as used for other files,
        // is not judged and counts as alive.
        return page.isReference() && !m_pages.count(page.getReference());
    }

    // A destination (explicit, named, or a dictionary with /D) that leads to
    // a page that is gone.
    bool isDeadDestination(const PDFObject& destination) const
    {
        const PDFObject& object = m_builder.getObject(destination);
        if (object.isName() || object.isString())
        {
            // A name counts as dead when its destination was removed in this run. A name that was
            // unknown all along is left as it is.
            return m_deadNames.count(object.getString()) > 0;
        }
        if (const PDFDictionary* dictionary = object.getDictionary())
        {
            return isDeadArray(dictionary->get("D"));
        }
        return isDeadArray(object);
    }

    // A go-to action (or, where a destination may stand, a destination) to a page that is gone.
    bool leadsNowhere(const PDFObject& actionOrDestination, bool destinationAllowed) const
    {
        const PDFObject& object = m_builder.getObject(actionOrDestination);
        // The /S key tells an action from a destination dictionary, which has /D without /S.
        // Actions other than /GoTo are kept.
        if (const PDFDictionary* action = object.getDictionary(); action && action->hasKey("S"))
        {
            return hasNameValue(action, "S", "GoTo") && isDeadDestination(action->get("D"));
        }
        return destinationAllowed && !object.isNull() && isDeadDestination(object);
    }

    // The entry without the keys whose destination is dead; false when nothing changes.
    bool withoutDeadDestination(PDFDictionary& dictionary) const
    {
        bool changed = false;
        if (dictionary.hasKey("Dest") && isDeadDestination(dictionary.get("Dest")))
        {
            dictionary.removeEntry("Dest");
            changed = true;
        }
        if (dictionary.hasKey("A") && leadsNowhere(dictionary.get("A"), false))
        {
            dictionary.removeEntry("A");
            changed = true;
        }
        return changed;
    }

    void removeNamedDestinations()
    {
        const PDFDictionary* catalog = m_builder.getCatalogDictionary();
        if (!catalog)
        {
            return;
        }
        // The old form: a dictionary of names.
        const PDFObject destsObject = catalog->get("Dests");
        if (const PDFDictionary* dests = m_builder.getDictionaryFromObject(destsObject))
        {
            PDFDictionary kept;
            bool changed = false;
            for (const auto& [name, value] : *dests)
            {
                if (isDeadDestination(value))
                {
                    m_deadNames.insert(name.getString());
                    changed = true;
                }
                else
                {
                    kept.setEntry(name, value);
                }
            }
            if (changed)
            {
                // The entry stays even when no names are left; its value is then an empty
                // dictionary.
                replace(destsObject, PDFObject::createDictionary(std::move(kept)), [this](PDFObject value) { m_builder.setCatalogEntry("Dests", std::move(value)); });
            }
        }
        // The name tree under /Names /Dests (the catalog may have changed above).
        catalog = m_builder.getCatalogDictionary();
        const PDFObject namesObject = catalog ? catalog->get("Names") : PDFObject();
        // Holds the value itself, so the names pointer stays valid while pruneNameTree() writes to
        // the storage.
        const PDFObject namesValue = m_builder.getStorage().getObjectResolved(namesObject);
        const PDFDictionary* names = namesValue.getDictionary();
        if (!names || names->get("Dests").isNull())
        {
            return;
        }
        std::set<PDFObjectReference> visited;
        std::optional<PDFObject> root = pruneNameTree(names->get("Dests"), visited, 0);
        // There is a value only when the root node is direct and changed. Indirect nodes have been
        // updated in place, and the catalog needs no change for them.
        if (root)
        {
            PDFDictionary newNames = *names;
            newNames.setEntry("Dests", *root);
            replace(namesObject, PDFObject::createDictionary(std::move(newNames)), [this](PDFObject value) { m_builder.setCatalogEntry("Names", std::move(value)); });
        }
    }

    // Puts the new value where the old one was: into its object when it was
    // indirect, else through the setter.
    template<typename Setter>
    void replace(const PDFObject& old, PDFObject value, Setter setter)
    {
        if (old.isReference())
        {
            m_builder.setObject(old.getReference(), std::move(value));
        }
        else
        {
            setter(std::move(value));
        }
    }

    // Leaves of the tree without their dead entries. An indirect node is
    // changed in place; the new value of a direct node is returned (nothing
    // when the node did not change or was indirect).
    std::optional<PDFObject> pruneNameTree(const PDFObject& nodeObject, std::set<PDFObjectReference>& visited, int depth)
    {
        if (depth > MAX_CHAIN_DEPTH || (nodeObject.isReference() && !visited.insert(nodeObject.getReference()).second))
        {
            return std::nullopt;
        }
        // Copies: the kids below change the storage.
        const PDFObject nodeValue = m_builder.getStorage().getObjectResolved(nodeObject);
        const PDFDictionary* node = nodeValue.getDictionary();
        if (!node)
        {
            return std::nullopt;
        }
        PDFDictionary newNode = *node;
        bool changed = false;
        const PDFObject kidsValue = m_builder.getObject(node->get("Kids"));
        if (const PDFArray* kids = kidsValue.getArray())
        {
            PDFArray newKids;
            for (const PDFObject& kid : *kids)
            {
                std::optional<PDFObject> newKid = pruneNameTree(kid, visited, depth + 1);
                // Becomes true through a direct kid that changed. An indirect kid returns nothing,
                // since its reference in this array is still correct.
                changed = changed || newKid.has_value();
                newKids.appendItem(newKid ? *newKid : kid);
            }
            if (changed)
            {
                newNode.setEntry("Kids", PDFObject::createArray(std::move(newKids)));
            }
        }
        if (const PDFArray* entries = m_builder.getObject(node->get("Names")).getArray())
        {
            PDFArray kept;
            bool removed = false;
            // Names and values alternate, so the loop goes in pairs and ignores a trailing name
            // without a value.
            for (size_t i = 0; i + 1 < entries->getCount(); i += 2)
            {
                const PDFObject& name = entries->getItem(i);
                if (name.isString() && isDeadDestination(entries->getItem(i + 1)))
                {
                    m_deadNames.insert(name.getString());
                    removed = true;
                    continue;
                }
                kept.appendItem(name);
                kept.appendItem(entries->getItem(i + 1));
            }
            if (removed)
            {
                changed = true;
                // /Limits holds the first and last name of the node and must follow the removal.
                // From (a) A (b) B (c) C with A dead, four items remain; the limits are item 0,
                // (b), and item 4 - 2 = 2, (c).
                if (newNode.hasKey("Limits") && kept.getCount() >= 2)
                {
                    PDFArray limits;
                    limits.appendItem(kept.getItem(0));
                    limits.appendItem(kept.getItem(kept.getCount() - 2));
                    newNode.setEntry("Limits", PDFObject::createArray(std::move(limits)));
                }
                newNode.setEntry("Names", PDFObject::createArray(std::move(kept)));
            }
        }
        if (!changed)
        {
            return std::nullopt;
        }
        if (nodeObject.isReference())
        {
            m_builder.setObject(nodeObject.getReference(), PDFObject::createDictionary(std::move(newNode)));
            return std::nullopt;
        }
        return PDFObject::createDictionary(std::move(newNode));
    }

    // Walks the outline with a stack and visits items whether they are open or closed. Items stay
    // in place and lose just the destination, so the /Next, /Prev and /Count entries remain
    // correct.
    void removeFromOutline()
    {
        const PDFDictionary* catalog = m_builder.getCatalogDictionary();
        const PDFDictionary* root = catalog ? m_builder.getDictionaryFromObject(catalog->get("Outlines")) : nullptr;
        if (!root)
        {
            return;
        }
        std::set<PDFObjectReference> visited;
        std::vector<std::pair<PDFObject, int>> stack = { { root->get("First"), 0 } };
        size_t count = 0;
        while (!stack.empty() && count++ < size_t(MAX_OUTLINE_SIBLINGS))
        {
            // Copied out of the stack before pop_back() destroys the element.
            auto [object, depth] = stack.back();
            stack.pop_back();
            if (!object.isReference() || depth > MAX_CHAIN_DEPTH || !visited.insert(object.getReference()).second)
            {
                continue;
            }
            const PDFDictionary* item = m_builder.getDictionaryFromObject(object);
            if (!item)
            {
                continue;
            }
            // /Next keeps the depth and /First adds one, so the depth limit applies to nesting and
            // not to the length of a list. /First is pushed last and therefore handled first,
            // which gives the order seen on screen.
            stack.emplace_back(item->get("Next"), depth);
            stack.emplace_back(item->get("First"), depth + 1);
            PDFDictionary newItem = *item;
            if (withoutDeadDestination(newItem))
            {
                m_builder.setObject(object.getReference(), PDFObject::createDictionary(std::move(newItem)));
            }
        }
    }

    void removeFromLinks()
    {
        for (PDFObjectReference pageReference : m_builder.getPages())
        {
            const PDFDictionary* page = m_builder.getObject(pageReference).getDictionary();
            const PDFArray* annotations = page ? m_builder.getObject(page->get("Annots")).getArray() : nullptr;
            if (!annotations)
            {
                continue;
            }
            PDFArray newAnnotations;
            bool directChanged = false;
            // Links to rewrite are collected until the loop is over, because the loop reads the
            // annotation array from the same storage that setObject() writes to.
            std::vector<std::pair<PDFObjectReference, PDFDictionary>> changedLinks;
            for (const PDFObject& item : *annotations)
            {
                const PDFDictionary* annotation = m_builder.getDictionaryFromObject(item);
                PDFDictionary newAnnotation = annotation ? *annotation : PDFDictionary();
                // The order of the tests matters: the removal runs for links alone, and other
                // annotations are passed on unchanged.
                if (!annotation || !hasNameValue(annotation, "Subtype", "Link") || !withoutDeadDestination(newAnnotation))
                {
                    newAnnotations.appendItem(item);
                    continue;
                }
                if (item.isReference())
                {
                    // The reference in the list stays the same, so an indirect link does not make
                    // the page itself change.
                    changedLinks.emplace_back(item.getReference(), std::move(newAnnotation));
                    newAnnotations.appendItem(item);
                }
                else
                {
                    newAnnotations.appendItem(PDFObject::createDictionary(std::move(newAnnotation)));
                    directChanged = true;
                }
            }
            if (directChanged)
            {
                // The new list goes straight into the page: an indirect list may be shared.
                PDFDictionary newPage = *page;
                newPage.setEntry("Annots", PDFObject::createArray(std::move(newAnnotations)));
                m_builder.setObject(pageReference, PDFObject::createDictionary(std::move(newPage)));
            }
            for (auto& [reference, link] : changedLinks)
            {
                m_builder.setObject(reference, PDFObject::createDictionary(std::move(link)));
            }
        }
    }

    PDFDocumentBuilder& m_builder;
    std::set<PDFObjectReference> m_pages;
    // Names whose destinations were removed, from the old dictionary and the name tree together.
    std::set<QByteArray> m_deadNames;
};

// The pages of the document that the assembly did not keep go with their
// content: their annotations (widgets also out of the form) and the page
// objects themselves, so that bookmarks or links to them cannot keep the
// content in the file.
void removeLeftOutPages(PDFDocumentBuilder& builder, const PDFDocument& document, const std::vector<PDFPageOperations::AssembledPage>& pages)
{
    std::set<PDFInteger> kept;
    for (const PDFPageOperations::AssembledPage& page : pages)
    {
        if (page.kind == PDFPageOperations::AssembledPage::Kind::Existing)
        {
            kept.insert(page.pageIndex);
        }
    }
    for (size_t index = 0; index < document.getCatalog()->getPageCount(); ++index)
    {
        if (kept.count(PDFInteger(index)))
        {
            continue;
        }
        // Comes from the original document, because the builder's page tree no longer lists this
        // page. The builder was created from that document, so the object numbers agree.
        const PDFObjectReference pageReference = document.getCatalog()->getPage(index)->getPageReference();
        const PDFDictionary* page = builder.getObject(pageReference).getDictionary();
        const PDFArray* annotations = page ? builder.getObject(page->get("Annots")).getArray() : nullptr;
        // Copied out first, because removeAnnotation() changes the annotation list that would
        // otherwise be iterated over.
        std::vector<PDFObjectReference> annotationReferences;
        for (const PDFObject& annotation : annotations ? annotations->getItems() : std::vector<PDFObject>())
        {
            if (annotation.isReference())
            {
                annotationReferences.push_back(annotation.getReference());
            }
        }
        for (const PDFObjectReference& annotation : annotationReferences)
        {
            const PDFDictionary* annotationDictionary = builder.getObject(annotation).getDictionary();
            // The parent and the widget test are read before the annotation is removed; afterwards
            // the dictionary is gone.
            const PDFObject parent = annotationDictionary ? annotationDictionary->get("Parent") : PDFObject();
            const bool isWidget = hasNameValue(annotationDictionary, "Subtype", "Widget");
            builder.removeAnnotation(pageReference, annotation);
            if (isWidget && parent.isReference())
            {
                removeEmptyFields(builder, parent.getReference());
            }
        }
        builder.removeObject(pageReference);
    }
    // Runs before the sweep, so that objects reached solely through a dead destination or action
    // are freed as well.
    DeadDestinationRemover(builder).run();
    removeUnreachableObjects(builder);
}

// Gives, for example, 1, 3 for 3, 1, 3. The sorted order is what deletePages() needs for its
// binary search, and the missing duplicates keep rotatePages() from turning a page twice.
std::vector<PDFInteger> sortedUnique(std::vector<PDFInteger> pages)
{
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

// Signed like the page indices, so comparisons with negative input come out as expected.
PDFInteger pageCount(const PDFDocument& document)
{
    return PDFInteger(document.getCatalog()->getPageCount());
}

}   // namespace

// Like the other checks below, returns an empty string when the operation may go on and a message
// for the user otherwise.
QString PDFPageOperations::checkCanAssemble(const PDFDocument& document)
{
    if (!PDFTarnPermissions::canAssemblePages(&document))
    {
        return tr("This document does not allow its pages to be inserted, deleted, rotated or moved.");
    }
    return QString();
}

// Indices count from 0 and messages from 1: index 5 in a document of 5 pages is reported as page
// 6. Duplicates are accepted here; the operations deal with them in their own ways.
QString PDFPageOperations::checkPageIndices(const PDFDocument& document, const std::vector<PDFInteger>& pages)
{
    if (pages.empty())
    {
        return tr("No pages were chosen.");
    }
    const PDFInteger count = pageCount(document);
    for (PDFInteger page : pages)
    {
        if (page < 0 || page >= count)
        {
            return tr("Page %1 does not exist; the document has %2 pages.").arg(page + 1).arg(count);
        }
    }
    return QString();
}

QString PDFPageOperations::checkAssemblablePages(const PDFDocument& document, const std::vector<PDFInteger>& pages)
{
    QString error = checkCanAssemble(document);
    // The permission is reported first, so a protected document gives the same message whatever
    // pages were chosen.
    return error.isEmpty() ? checkPageIndices(document, pages) : error;
}

QString PDFPageOperations::checkPosition(const PDFDocument& document, PDFInteger position)
{
    const PDFInteger count = pageCount(document);
    // A position is a gap between pages and may therefore equal the page count, which means after
    // the last page. For 3 pages, 0 to 3 are valid.
    if (position < 0 || position > count)
    {
        return tr("Pages cannot be put before page %1; the document has %2 pages.").arg(position + 1).arg(count);
    }
    return QString();
}

// The common path for operations that describe their result as a list of pages. Pages of the
// document missing from the list leave the page tree; with removeLeftOut their objects go as well.
PDFOperationResult PDFPageOperations::assemblePages(const PDFDocument& document, const std::vector<AssembledPage>& pages, PDFDocument& result,
                                                    bool removeLeftOut)
{
    try
    {
        PDFDocumentBuilder builder(&document);
        assemble(builder, pages);
        if (removeLeftOut)
        {
            removeLeftOutPages(builder, document, pages);
        }
        // Built into a local document first, so the caller's result is assigned only after
        // everything has succeeded.
        PDFDocument built = builder.build();
        result = std::move(built);
        return PDFOperationResult::success();
    }
    catch (const PDFException& exception)
    {
        return PDFOperationResult::failure(exception.getMessage());
    }
}

PDFOperationResult PDFPageOperations::insertBlankPage(const PDFDocument& document, PDFInteger position, const QRectF& pageRect, PDFDocument& result)
{
    // The page organizer passes the position after the last page unchanged
    // when the user inserts "after" a page beyond the end: the page goes last.
    position = std::min(position, pageCount(document));
    QString error = checkCanAssemble(document);
    if (error.isEmpty())
    {
        error = checkPosition(document, position);
    }
    if (!error.isEmpty())
    {
        return PDFOperationResult::failure(error);
    }
    std::vector<AssembledPage> pages;
    // With 3 pages and position 1 the list becomes 0, blank, 1, 2. The loop does not reach i ==
    // pageCount, so a blank page at the end is added separately.
    for (PDFInteger i = 0; i < pageCount(document); ++i)
    {
        if (i == position)
        {
            pages.push_back(AssembledPage::blank(pageRect));
        }
        pages.push_back(AssembledPage::existing(i));
    }
    if (position == pageCount(document))
    {
        pages.push_back(AssembledPage::blank(pageRect));
    }
    return assemblePages(document, pages, result);
}

PDFOperationResult PDFPageOperations::deletePages(const PDFDocument& document, const std::vector<PDFInteger>& pages, PDFDocument& result)
{
    QString error = checkCanAssemble(document);
    if (error.isEmpty())
    {
        error = checkPageIndices(document, pages);
    }
    // Duplicates are dropped before counting. In a document of 2 pages, choosing page index 0
    // twice deletes one page and is allowed.
    const std::vector<PDFInteger> deleted = sortedUnique(pages);
    if (error.isEmpty() && PDFInteger(deleted.size()) >= pageCount(document))
    {
        error = tr("A document must keep at least one page, so not all of its pages can be deleted.");
    }
    if (!error.isEmpty())
    {
        return PDFOperationResult::failure(error);
    }
    std::vector<AssembledPage> kept;
    for (PDFInteger i = 0; i < pageCount(document); ++i)
    {
        if (!std::binary_search(deleted.begin(), deleted.end(), i))
        {
            kept.push_back(AssembledPage::existing(i));
        }
    }
    // Asks for the left-out pages to be removed, so that their content is not written to the new
    // file.
    return assemblePages(document, kept, result, true);
}

// Changes the /Rotate entry of the chosen pages directly and does not go through assemble(), since
// neither the page list nor its order changes.
PDFOperationResult PDFPageOperations::rotatePages(const PDFDocument& document, const std::vector<PDFInteger>& pages, bool clockwise, PDFDocument& result)
{
    if (const QString error = checkAssemblablePages(document, pages); !error.isEmpty())
    {
        return PDFOperationResult::failure(error);
    }
    try
    {
        PDFDocumentBuilder builder(&document);
        // Flattening puts an inherited /Rotate into each page first.
        builder.flattenPageTree();
        const std::vector<PDFObjectReference> references = builder.getPages();
        for (PDFInteger index : sortedUnique(pages))
        {
            const PDFObjectReference reference = references.at(size_t(index));
            // A copy of the dictionary, changed and then stored as the page's new content under
            // the same reference.
            PDFDictionary page = *builder.getObject(reference).getDictionary();
            const PDFObject& rotateObject = builder.getObject(page.get("Rotate"));
            PDFInteger rotate = rotateObject.isNumber() ? PDFInteger(rotateObject.getNumber()) : 0;
            // Values that are no multiple of 90 are rounded down to one, as readers do.
            rotate = ((rotate / 90) % 4 + 4) % 4;
            // A turn to the left is three turns to the right, which avoids negative values. From
            // 270 clockwise: (3 + 1) % 4 = 0, so the page is upright.
            rotate = (rotate + (clockwise ? 1 : 3)) % 4;
            page.setEntry("Rotate", PDFObject::createInteger(rotate * 90));
            builder.setObject(reference, PDFObject::createDictionary(std::move(page)));
        }
        PDFDocument built = builder.build();
        result = std::move(built);
        return PDFOperationResult::success();
    }
    catch (const PDFException& exception)
    {
        return PDFOperationResult::failure(exception.getMessage());
    }
}

// Moves the chosen pages by one place towards the end or the start. Neighbouring chosen pages move
// as a block and keep their order; a block already at the edge stays where it is.
PDFOperationResult PDFPageOperations::movePages(const PDFDocument& document, const std::vector<PDFInteger>& pages, bool later, PDFDocument& result)
{
    if (const QString error = checkAssemblablePages(document, pages); !error.isEmpty())
    {
        return PDFOperationResult::failure(error);
    }

    const PDFInteger count = pageCount(document);
    // Marking pages in a list makes the order and repetition of the input irrelevant.
    std::vector<bool> selected(size_t(count), false);
    for (PDFInteger page : pages)
    {
        selected[size_t(page)] = true;
    }
    std::vector<PDFInteger> order(static_cast<size_t>(count));
    for (PDFInteger i = 0; i < count; ++i)
    {
        order[size_t(i)] = i;
    }
    // Each maximal block of selected pages trades places with the unselected
    // page next to it; blocks never compete for the same neighbour.
    for (PDFInteger start = 0; start < count;)
    {
        if (!selected[size_t(start)])
        {
            ++start;
            continue;
        }
        PDFInteger end = start;
        while (end + 1 < count && selected[size_t(end + 1)])
        {
            ++end;
        }
        if (later && end + 1 < count)
        {
            // Brings the page after the block in front of it. With 5 pages and 1, 2 chosen, the
            // range 1 to 3 is rotated and the order becomes 0, 3, 1, 2, 4.
            std::rotate(order.begin() + start, order.begin() + end + 1, order.begin() + end + 2);
        }
        else if (!later && start > 0)
        {
            // Brings the page before the block behind it. With the same choice the range 0 to 2 is
            // rotated and the order becomes 1, 2, 0, 3, 4.
            std::rotate(order.begin() + start - 1, order.begin() + start, order.begin() + end + 1);
        }
        // Continues behind the block. The positions are still those of the original order, because
        // a swap does not reach into the next block.
        start = end + 1;
    }

    std::vector<AssembledPage> assembled;
    for (PDFInteger index : order)
    {
        assembled.push_back(AssembledPage::existing(index));
    }
    return assemblePages(document, assembled, result);
}

// Keeps the order and the repetitions of the input: 2, 0, 2 gives three pages, the last being a
// second copy with its own annotations and form fields.
PDFOperationResult PDFPageOperations::extractPages(const PDFDocument& document, const std::vector<PDFInteger>& pages, PDFDocument& result)
{
    if (const QString error = checkAssemblablePages(document, pages); !error.isEmpty())
    {
        return PDFOperationResult::failure(error);
    }
    try
    {
        // Starts from an empty document, so the outline and other catalog entries of the source
        // are not carried over. The version is taken from the source, as its content may depend on
        // it.
        PDFDocumentBuilder builder;
        builder.setVersion(document.getPdfVersion());
        std::vector<AssembledPage> assembled;
        for (PDFInteger page : pages)
        {
            assembled.push_back(AssembledPage::copy(page, &document));
        }
        assemble(builder, assembled);
        PDFDocument built = builder.build();
        result = std::move(built);
        return PDFOperationResult::success();
    }
    catch (const PDFException& exception)
    {
        return PDFOperationResult::failure(exception.getMessage());
    }
}

// Puts the whole source document before the target page at the given position. The target's pages
// are kept as they are and the source's pages are copied. A name that is not empty adds a bookmark
// to the first inserted page.
PDFOperationResult PDFPageOperations::insertDocument(const PDFDocument& target, const PDFDocument& source, PDFInteger position, PDFDocument& result,
                                                     const QString& name)
{
    QString error = checkCanAssemble(target);
    if (error.isEmpty())
    {
        error = checkPosition(target, position);
    }
    if (error.isEmpty() && pageCount(source) == 0)
    {
        error = tr("The inserted document has no pages.");
    }
    if (!error.isEmpty())
    {
        return PDFOperationResult::failure(error);
    }
    try
    {
        // For a target of 3 pages, a source of 2 and position 1, the list is target 0, source 0,
        // source 1, target 1, target 2.
        std::vector<AssembledPage> assembled;
        for (PDFInteger i = 0; i < position; ++i)
        {
            assembled.push_back(AssembledPage::existing(i));
        }
        for (PDFInteger i = 0; i < pageCount(source); ++i)
        {
            assembled.push_back(AssembledPage::copy(i, &source));
        }
        for (PDFInteger i = position; i < pageCount(target); ++i)
        {
            assembled.push_back(AssembledPage::existing(i));
        }
        // The target's security handler stays with the builder's storage, so
        // the result is written encrypted again when the target was.
        PDFDocumentBuilder builder(&target);
        const std::vector<PDFObjectReference> references = assemble(builder, assembled);
        if (!name.isEmpty())
        {
            // Exactly position target pages stand before the inserted ones, so this index is the
            // first inserted page. It exists because a source without pages was rejected above.
            appendOutlineItem(builder, name, references.at(size_t(position)));
        }
        PDFDocument built = builder.build();
        result = std::move(built);
        return PDFOperationResult::success();
    }
    catch (const PDFException& exception)
    {
        return PDFOperationResult::failure(exception.getMessage());
    }
}

// A size with no area gives a Letter page, and negative sides are turned around, as for blank
// pages inserted elsewhere.
PDFDocument PDFPageOperations::createBlankDocument(QSizeF pageSize)
{
    PDFDocumentBuilder builder;
    builder.appendPage(usableRect(QRectF(QPointF(0, 0), pageSize)));
    return builder.build();
}

}   // namespace pdf
