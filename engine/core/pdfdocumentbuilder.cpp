// SPDX-License-Identifier: AGPL-3.0-or-later
// Building new documents and changed copies of existing ones.
#include "pdfdocumentbuilder.h"

#include "pdfencoding.h"
#include "pdfoutline.h"
#include "pdfstreamfilters.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRandomGenerator>

#include <deque>
#include <map>
#include <set>

namespace pdf
{

namespace
{

// Page trees deeper than this are damaged or hostile.
constexpr int MAX_PAGE_TREE_DEPTH = 256;
// Direct objects nested deeper than this are not copied further (the reader
// never produces such objects; this keeps hostile input from using the stack).
constexpr int MAX_DIRECT_NESTING = 512;
// Objects may be set at most this far beyond the end of the object table.
constexpr PDFInteger MAX_OBJECT_TABLE_GROWTH = 1 << 20;

// Looks the text up under the fixed context pdf::PDFDocumentBuilder, so messages from free
// functions and from the class share one set of translations. With no translation loaded, Qt
// returns the text as passed in.
QString tr(const char* text)
{
    return QCoreApplication::translate("pdf::PDFDocumentBuilder", text);
}

// Judges by /Type alone and accepts a null dictionary. A node without /Type, or with another one
// such as /Annot, is not recognised, so its /Parent entry is treated as an ordinary value by the
// copier.
bool isPageTreeNode(const PDFDictionary* dictionary)
{
    if (!dictionary)
    {
        return false;
    }
    const PDFObject& type = dictionary->get("Type");
    return type.isName() && (type.getString() == "Page" || type.getString() == "Pages");
}

// Works on a copy of the dictionary and returns a new object, so the caller has to store the
// result back. A null value means "remove the key", which the setters below use to delete entries.
// An object that is not a dictionary counts as an empty one.
PDFObject setDictionaryEntry(const PDFObject& dictionaryObject, const QByteArray& key, PDFObject value)
{
    PDFDictionary dictionary = dictionaryObject.getDictionary() ? *dictionaryObject.getDictionary() : PDFDictionary();
    if (value.isNull())
    {
        dictionary.removeEntry(key);
    }
    else
    {
        dictionary.setEntry(key, std::move(value));
    }
    return PDFObject::createDictionary(std::move(dictionary));
}

// Rewrites the references of copied objects and queues the objects they need.
class ObjectCopier
{
public:
    ObjectCopier(PDFObjectStorage& target, const PDFObjectStorage& source) : m_target(target), m_source(source) { }

    // Copies the value itself without adding it to the target. Objects it refers to are only
    // queued, so finish() is still needed afterwards.
    PDFObject copyDirect(const PDFObject& object) { return rewrite(object, 0); }

    // Returns the target number for a source object and reserves one on first use. The mapping is
    // entered before the content is read, so cycles end: if 5 refers to 7 and 7 back to 5, the
    // second visit to 5 finds its number and queues nothing. A shared object is likewise copied
    // once per copier.
    PDFObjectReference mapReference(PDFObjectReference reference)
    {
        auto it = m_mapping.find(reference);
        if (it != m_mapping.end())
        {
            return it->second;
        }
        // A placeholder keeps the number taken while the copy is pending.
        const PDFObjectReference newReference = m_target.addObject(PDFObject());
        m_mapping.emplace(reference, newReference);
        m_pending.push_back(reference);
        return newReference;
    }

    void finish()
    {
        // Rewriting an object may queue further ones, so the loop runs until the queue is dry
        // rather than over a fixed range. It ends because mapReference() queues a source reference
        // only when it is not yet mapped.
        while (!m_pending.empty())
        {
            const PDFObjectReference sourceReference = m_pending.front();
            m_pending.pop_front();
            // The lookup cannot fail, as mapReference() enters a reference into the mapping before
            // queuing it.
            const PDFObjectReference targetReference = m_mapping.at(sourceReference);
            m_target.setObject(targetReference, rewrite(m_source.getObject(sourceReference), 0));
        }
    }

private:
    PDFDictionary rewriteDictionary(const PDFDictionary& dictionary, int depth)
    {
        // Following /Parent from a page would pull in the page tree above it, and with it the
        // other pages of the source. The copy therefore has no parent until setPages() or
        // flattenPageTree() gives it one. Attributes that a page only inherits are lost with the
        // link, so they must be in the page itself before copying.
        const bool skipParent = isPageTreeNode(&dictionary);
        std::vector<PDFDictionary::Entry> entries;
        entries.reserve(dictionary.getCount());
        for (const auto& [key, value] : dictionary)
        {
            if (skipParent && key == "Parent")
            {
                continue;
            }
            entries.emplace_back(key, rewrite(value, depth + 1));
        }
        return PDFDictionary(std::move(entries));
    }

    // Recursion follows direct nesting only, since references are queued and not entered. The
    // depth starts at 0 for each queued object, so levels 0 to 512 are copied and anything at
    // level 513 becomes null, however long the chain of references is.
    PDFObject rewrite(const PDFObject& object, int depth)
    {
        if (depth > MAX_DIRECT_NESTING)
        {
            return PDFObject();
        }
        switch (object.getType())
        {
            case PDFObject::Type::Reference:
            {
                const PDFObjectReference reference = object.getReference();
                if (m_source.getObject(reference).isNull())
                {
                    // A reference to a missing object means null.
                    return PDFObject();
                }
                return PDFObject::createReference(mapReference(reference));
            }
            case PDFObject::Type::Array:
            {
                std::vector<PDFObject> items;
                items.reserve(object.getArray()->getCount());
                for (const PDFObject& item : *object.getArray())
                {
                    items.push_back(rewrite(item, depth + 1));
                }
                return PDFObject::createArray(PDFArray(std::move(items)));
            }
            case PDFObject::Type::Dictionary:
                return PDFObject::createDictionary(rewriteDictionary(*object.getDictionary(), depth));
            case PDFObject::Type::Stream:
            {
                const PDFStream* stream = object.getStream();
                // The content bytes are taken over still encoded. They stay readable because the
                // entries that describe the encoding, such as /Filter, are copied along with the
                // dictionary.
                return PDFObject::createStream(PDFStream(rewriteDictionary(*stream->getDictionary(), depth), *stream->getContent()));
            }
            default:
                return object;
        }
    }

    PDFObjectStorage& m_target;
    const PDFObjectStorage& m_source;
    // Source reference to target reference. An entry exists from the moment a number is reserved,
    // not from the moment the copy is complete.
    std::map<PDFObjectReference, PDFObjectReference> m_mapping;
    // Source references whose placeholder in the target still has to be filled.
    std::deque<PDFObjectReference> m_pending;
};

// The four page attributes that PDF lets a page take from its ancestors in the page tree. A null
// member means that no ancestor has set it.
struct InheritedAttributes
{
    PDFObject resources;
    PDFObject mediaBox;
    PDFObject cropBox;
    PDFObject rotate;
};

}   // namespace

// ---------------------------------------------------------------------------

PDFDocumentBuilder::PDFDocumentBuilder()
{
    initEmptyDocument();
}

// Starts from a copy of the document's storage, including its security handler. finalize() depends
// on that: it compares the handlers by identity to find out whether one was replaced. A null or
// empty document gives a new document without pages.
PDFDocumentBuilder::PDFDocumentBuilder(const PDFDocument* document)
{
    if (document && !document->isEmpty())
    {
        m_storage = document->getStorage();
        m_version = document->getPdfVersion();
    }
    else
    {
        initEmptyDocument();
    }
}

PDFDocumentBuilder::PDFDocumentBuilder(PDFObjectStorage storage, PDFVersion version) : m_storage(std::move(storage)), m_version(version)
{
    // A storage without objects has no catalog to work on, so it is replaced by the minimal
    // document, and the version passed in gives way to 1.7.
    if (m_storage.getObjectCount() == 0)
    {
        initEmptyDocument();
    }
}

// Builds the smallest structure the other methods expect: a trailer whose /Root is the catalog,
// and a catalog whose /Pages is an empty tree root. Earlier content, the security handler and the
// version are discarded.
void PDFDocumentBuilder::initEmptyDocument()
{
    m_storage = PDFObjectStorage();
    m_storage.setSecurityHandler(PDFSecurityHandler::createNoneSecurityHandler());
    m_version = PDFVersion(1, 7);

    // The catalog's number is reserved first and filled later, because its content needs the
    // reference of the page tree root, which does not exist yet.
    const PDFObjectReference catalogReference = m_storage.addObject(PDFObject());
    PDFDictionary pages;
    pages.setEntry("Type", PDFObject::createName("Pages"));
    pages.setEntry("Kids", PDFObject::createArray(PDFArray()));
    pages.setEntry("Count", PDFObject::createInteger(0));
    const PDFObjectReference pagesReference = m_storage.addObject(PDFObject::createDictionary(std::move(pages)));

    PDFDictionary catalog;
    catalog.setEntry("Type", PDFObject::createName("Catalog"));
    catalog.setEntry("Pages", PDFObject::createReference(pagesReference));
    m_storage.setObject(catalogReference, PDFObject::createDictionary(std::move(catalog)));

    PDFDictionary trailer;
    trailer.setEntry("Root", PDFObject::createReference(catalogReference));
    m_storage.setTrailerDictionary(PDFObject::createDictionary(std::move(trailer)));
}

PDFObjectReference PDFDocumentBuilder::addObject(PDFObject object)
{
    return m_storage.addObject(std::move(object));
}

// Accepts numbers beyond the current end, so that a caller can choose its own, but only within the
// growth limit: with 100 objects in the table the highest number accepted is 100 + 1048576 =
// 1048676. Without the limit a single huge number could make the table grow without bound.
void PDFDocumentBuilder::setObject(PDFObjectReference reference, PDFObject object)
{
    if (!reference.isValid() || reference.generation < 0 || reference.generation > 65535 ||
        reference.objectNumber > m_storage.getObjectCount() + MAX_OBJECT_TABLE_GROWTH)
    {
        throw PDFException(tr("Invalid object reference %1 %2 R.").arg(reference.objectNumber).arg(reference.generation));
    }
    m_storage.setObject(reference, std::move(object));
}

// Removing means overwriting with null; the other objects keep their numbers and references to
// this one now read as null. The range test keeps a number past the end from reaching setObject(),
// and invalid or already empty references are ignored.
void PDFDocumentBuilder::removeObject(PDFObjectReference reference)
{
    if (reference.isValid() && reference.objectNumber < m_storage.getObjectCount() && !m_storage.getObject(reference).isNull())
    {
        m_storage.setObject(reference, PDFObject());
    }
}

// Returns one result per input object, in the same order. References are mapped to new ones, and
// direct objects come back either as rewritten values or, with createReferences, as references to
// newly added objects. Objects shared between the inputs are copied once within a call, but a
// second call copies them again.
std::vector<PDFObject> PDFDocumentBuilder::copyFrom(const std::vector<PDFObject>& objects, const PDFObjectStorage& source, bool createReferences)
{
    // Copying from our own storage must read the objects as they were before the copy.
    const PDFObjectStorage sourceSnapshot = source;
    ObjectCopier copier(m_storage, sourceSnapshot);

    std::vector<PDFObject> result;
    result.reserve(objects.size());
    for (const PDFObject& object : objects)
    {
        if (object.isReference())
        {
            // Same rule as inside copied objects: a reference to nothing becomes null. The null is
            // still pushed, so that results keep matching the inputs by index.
            if (sourceSnapshot.getObject(object.getReference()).isNull())
            {
                result.push_back(PDFObject());
            }
            else
            {
                result.push_back(PDFObject::createReference(copier.mapReference(object.getReference())));
            }
        }
        else
        {
            PDFObject copy = copier.copyDirect(object);
            if (createReferences)
            {
                // The object can be added before finish() has run, because the references inside
                // it already carry their final numbers.
                result.push_back(PDFObject::createReference(m_storage.addObject(std::move(copy))));
            }
            else
            {
                result.push_back(std::move(copy));
            }
        }
    }
    // Fills the placeholders reserved above. Leaving this out would return references that all
    // lead to null objects.
    copier.finish();
    return result;
}

// With compress set, data must be raw bytes. Without it the dictionary's /Filter is left as it is,
// so the caller has to pass data already encoded to match.
PDFObject PDFDocumentBuilder::createStream(PDFDictionary dictionary, QByteArray data, bool compress)
{
    if (compress)
    {
        data = PDFFlateDecodeFilter::compress(data);
        dictionary.setEntry("Filter", PDFObject::createName("FlateDecode"));
        // Decode parameters belong to the filter that was just replaced, and a reader would apply
        // them to the new Flate data.
        dictionary.removeEntry("DecodeParms");
    }
    // Set after compression, since /Length counts the stored bytes and not the decoded ones.
    dictionary.setEntry("Length", PDFObject::createInteger(data.size()));
    return PDFObject::createStream(PDFStream(std::move(dictionary), std::move(data)));
}

// Returns an invalid reference when there is no trailer or /Root is not a reference. A valid
// result does not promise that a dictionary is stored there; getCatalogDictionary() answers that.
PDFObjectReference PDFDocumentBuilder::getCatalogReference() const
{
    const PDFDictionary* trailer = m_storage.getTrailerDictionary().getDictionary();
    if (!trailer)
    {
        return PDFObjectReference();
    }
    const PDFObject& root = trailer->get("Root");
    return root.isReference() ? root.getReference() : PDFObjectReference();
}

// Unlike getCatalogReference(), this also finds a catalog written directly into the trailer. The
// pointer leads into the storage, so take a copy before replacing the catalog.
const PDFDictionary* PDFDocumentBuilder::getCatalogDictionary() const
{
    const PDFDictionary* trailer = m_storage.getTrailerDictionary().getDictionary();
    return trailer ? m_storage.getDictionaryFromObject(trailer->get("Root")) : nullptr;
}

void PDFDocumentBuilder::setTrailerEntry(const QByteArray& key, PDFObject value)
{
    m_storage.setTrailerDictionary(setDictionaryEntry(m_storage.getTrailerDictionary(), key, std::move(value)));
}

void PDFDocumentBuilder::setCatalogEntry(const QByteArray& key, PDFObject value)
{
    PDFObjectReference catalogReference = getCatalogReference();
    const PDFDictionary* catalog = getCatalogDictionary();
    // Copies the catalog, as the original is about to be replaced. If the catalog is missing, a
    // new one with only /Type is started; when /Root is a valid reference, the new catalog takes
    // that same number and the trailer stays as it is.
    PDFObject catalogObject = catalog ? PDFObject::createDictionary(*catalog) : PDFObject();
    if (!catalog)
    {
        PDFDictionary newCatalog;
        newCatalog.setEntry("Type", PDFObject::createName("Catalog"));
        catalogObject = PDFObject::createDictionary(std::move(newCatalog));
    }
    catalogObject = setDictionaryEntry(catalogObject, key, std::move(value));
    if (catalogReference.isValid())
    {
        m_storage.setObject(catalogReference, std::move(catalogObject));
    }
    else
    {
        // A catalog written directly into the trailer (or none) becomes an indirect object.
        catalogReference = m_storage.addObject(std::move(catalogObject));
        setTrailerEntry("Root", PDFObject::createReference(catalogReference));
    }
}

// Stores the XMP packet uncompressed, as plain XML in the stream. An existing metadata stream
// keeps its object number, while its dictionary is replaced as a whole.
void PDFDocumentBuilder::setCatalogMetadata(const QByteArray& xmp)
{
    PDFDictionary dictionary;
    dictionary.setEntry("Type", PDFObject::createName("Metadata"));
    dictionary.setEntry("Subtype", PDFObject::createName("XML"));
    PDFObject stream = createStream(std::move(dictionary), xmp, false);

    const PDFDictionary* catalog = getCatalogDictionary();
    // One branch yields a temporary, so the whole expression is a copy whose life is extended by
    // the const reference. It does not point into the catalog. The same pattern recurs below
    // wherever a dictionary may be missing.
    const PDFObject& current = catalog ? catalog->get("Metadata") : PDFObject();
    if (current.isReference() && m_storage.getObject(current).isStream())
    {
        // Replace in place: nothing else changes, and an unchanged packet
        // leaves the storage equal to the original.
        m_storage.setObject(current.getReference(), std::move(stream));
    }
    else
    {
        setCatalogEntry("Metadata", PDFObject::createReference(m_storage.addObject(std::move(stream))));
    }
}

// Writes the same value to both places of the /ID array, the permanent identifier and the one that
// changes with each save, as for a newly created file. An empty id removes the entry.
void PDFDocumentBuilder::setDocumentId(const QByteArray& id)
{
    if (id.isEmpty())
    {
        setTrailerEntry("ID", PDFObject());
        return;
    }
    PDFArray array;
    array.appendItem(PDFObject::createString(id));
    array.appendItem(PDFObject::createString(id));
    setTrailerEntry("ID", PDFObject::createArray(std::move(array)));
}

// Draws four 32-bit values from the system generator and spreads each over four bytes, lowest byte
// first: 0x11223344 becomes 44 33 22 11. The four steps of i fill the 16 bytes completely, which
// matters because the array starts uninitialized.
QByteArray PDFDocumentBuilder::createDocumentId()
{
    QByteArray id(16, Qt::Uninitialized);
    for (int i = 0; i < id.size(); i += 4)
    {
        const quint32 value = QRandomGenerator::system()->generate();
        for (int j = 0; j < 4 && i + j < id.size(); ++j)
        {
            id[i + j] = char((value >> (8 * j)) & 0xFF);
        }
    }
    return id;
}

void PDFDocumentBuilder::setSecurityHandler(PDFSecurityHandlerPointer handler)
{
    // A null handler is turned into the one for no encryption, so the storage keeps a handler
    // object after this call.
    m_storage.setSecurityHandler(handler ? std::move(handler) : PDFSecurityHandler::createNoneSecurityHandler());
}

// Makes sure that /Info is an indirect dictionary, so that entries can be changed through one
// object number. This may alter the storage: a direct dictionary is moved to a new object with its
// entries kept, and anything else that is not a dictionary is replaced by an empty one.
PDFObjectReference PDFDocumentBuilder::getOrCreateInfoReference()
{
    const PDFDictionary* trailer = m_storage.getTrailerDictionary().getDictionary();
    const PDFObject& info = trailer ? trailer->get("Info") : PDFObject();
    if (info.isReference() && m_storage.getObject(info).isDictionary())
    {
        return info.getReference();
    }
    // A direct (or missing) information dictionary becomes an indirect object.
    const PDFObject& resolved = m_storage.getObjectResolved(info);
    const PDFObjectReference reference = m_storage.addObject(resolved.isDictionary() ? resolved : PDFObject::createDictionary(PDFDictionary()));
    setTrailerEntry("Info", PDFObject::createReference(reference));
    return reference;
}

// A null value removes the key. The information dictionary is looked up first and created if
// needed, even when there is nothing to remove.
void PDFDocumentBuilder::setDocumentInfoEntry(const QByteArray& key, PDFObject value)
{
    const PDFObjectReference reference = getOrCreateInfoReference();
    m_storage.setObject(reference, setDictionaryEntry(m_storage.getObject(reference), key, std::move(value)));
}

void PDFDocumentBuilder::setDocumentInfoText(const QByteArray& key, const QString& text)
{
    // Empty text becomes null and so deletes the entry instead of storing an empty string.
    setDocumentInfoEntry(key, text.isEmpty() ? PDFObject() : PDFObject::createString(PDFEncoding::convertToEncoding(text)));
}

void PDFDocumentBuilder::setDocumentInfoDate(const QByteArray& key, const QDateTime& dateTime)
{
    // An invalid date deletes the entry, in the same way as empty text does above.
    setDocumentInfoEntry(key, dateTime.isValid() ? PDFObject::createString(PDFEncoding::convertDateTimeToString(dateTime)) : PDFObject());
}

// Works in this order: collect the annotation and its popup, take both out of the page, unhook a
// widget from the form, and clear the objects last. If the annotation object is already missing,
// its reference is still taken out of the page.
void PDFDocumentBuilder::removeAnnotation(PDFObjectReference pageReference, PDFObjectReference annotationReference)
{
    const PDFDictionary* annotation = m_storage.getDictionaryFromObject(PDFObject::createReference(annotationReference));
    std::set<PDFObjectReference> removed = { annotationReference };
    if (annotation)
    {
        const PDFObject& popup = annotation->get("Popup");
        if (popup.isReference())
        {
            removed.insert(popup.getReference());
        }
    }

    // The page's list of annotations (written directly into the page: an
    // indirect /Annots array may be shared with other pages).
    if (const PDFDictionary* page = m_storage.getDictionaryFromObject(PDFObject::createReference(pageReference)))
    {
        // getObject() resolves a reference, so direct and indirect arrays are read alike. For
        // example, with annotation 12 whose popup is 13, the list [12 0 R 13 0 R 14 0 R] becomes
        // [14 0 R].
        if (const PDFArray* annots = m_storage.getObject(page->get("Annots")).getArray())
        {
            PDFArray newAnnots;
            for (const PDFObject& item : *annots)
            {
                if (!(item.isReference() && removed.count(item.getReference())))
                {
                    newAnnots.appendItem(item);
                }
            }
            // The page is rewritten only when something was taken out, so a page that never listed
            // the annotation stays as it was.
            if (newAnnots.getCount() != annots->getCount())
            {
                PDFDictionary newPage = *page;
                if (newAnnots.isEmpty())
                {
                    newPage.removeEntry("Annots");
                }
                else
                {
                    newPage.setEntry("Annots", PDFObject::createArray(std::move(newAnnots)));
                }
                m_storage.setObject(pageReference, PDFObject::createDictionary(std::move(newPage)));
            }
        }
    }

    // A widget: take it out of its parent field's /Kids or the form's /Fields.
    if (annotation)
    {
        // Takes the annotation's reference out of an array held by the owner, and returns whether
        // it was found there. The result decides whether the form's /Fields is searched as well.
        auto removeFromArray = [&](const PDFDictionary* owner, PDFObjectReference ownerReference, const char* key) -> bool {
            const PDFArray* array = owner ? m_storage.getObject(owner->get(key)).getArray() : nullptr;
            if (!array)
            {
                return false;
            }
            PDFArray newArray;
            for (const PDFObject& item : *array)
            {
                if (!(item.isReference() && item.getReference() == annotationReference))
                {
                    newArray.appendItem(item);
                }
            }
            if (newArray.getCount() == array->getCount())
            {
                return false;
            }
            const PDFObject& arrayObject = owner->get(key);
            // An indirect array is replaced under its own number and the owner stays untouched. A
            // direct one exists only inside the owner, so a changed copy of the owner has to be
            // stored.
            if (arrayObject.isReference())
            {
                m_storage.setObject(arrayObject.getReference(), PDFObject::createArray(std::move(newArray)));
            }
            else
            {
                PDFDictionary newOwner = *owner;
                newOwner.setEntry(key, PDFObject::createArray(std::move(newArray)));
                m_storage.setObject(ownerReference, PDFObject::createDictionary(std::move(newOwner)));
            }
            return true;
        };

        const PDFObject& subtype = annotation->get("Subtype");
        if (subtype.isName() && subtype.getString() == "Widget")
        {
            const PDFObject& parent = annotation->get("Parent");
            bool done = false;
            if (parent.isReference())
            {
                done = removeFromArray(m_storage.getDictionaryFromObject(parent), parent.getReference(), "Kids");
            }
            // A widget merged with its field may have no parent, and then stands in the form's
            // top-level /Fields. The form is also tried when the parent's /Kids does not list the
            // widget.
            if (!done)
            {
                const PDFDictionary* catalog = getCatalogDictionary();
                const PDFObject& acroForm = catalog ? catalog->get("AcroForm") : PDFObject();
                if (acroForm.isReference())
                {
                    removeFromArray(m_storage.getDictionaryFromObject(acroForm), acroForm.getReference(), "Fields");
                }
                else if (const PDFDictionary* form = acroForm.getDictionary())
                {
                    // A form written directly into the catalog has no object number, so the lambda
                    // cannot store it. The filtered copy goes back through setCatalogEntry()
                    // instead.
                    const PDFArray* fields = m_storage.getObject(form->get("Fields")).getArray();
                    if (fields)
                    {
                        PDFArray newFields;
                        for (const PDFObject& item : *fields)
                        {
                            if (!(item.isReference() && item.getReference() == annotationReference))
                            {
                                newFields.appendItem(item);
                            }
                        }
                        if (newFields.getCount() != fields->getCount())
                        {
                            PDFDictionary newForm = *form;
                            newForm.setEntry("Fields", PDFObject::createArray(std::move(newFields)));
                            setCatalogEntry("AcroForm", PDFObject::createDictionary(std::move(newForm)));
                        }
                    }
                }
            }
        }
    }

    // This has to come last, because the annotation's dictionary is read up to here for its
    // subtype and parent.
    for (const PDFObjectReference& reference : removed)
    {
        removeObject(reference);
    }
}

// Returns a reference that does lead to a dictionary, creating or moving the root if necessary, so
// it may change the storage. A root written directly into the catalog is moved to an object of its
// own with its entries kept; a missing one becomes an empty tree.
PDFObjectReference PDFDocumentBuilder::getPageTreeRoot()
{
    const PDFDictionary* catalog = getCatalogDictionary();
    const PDFObject& pages = catalog ? catalog->get("Pages") : PDFObject();
    if (pages.isReference() && m_storage.getObject(pages).isDictionary())
    {
        return pages.getReference();
    }
    PDFDictionary root;
    const PDFObject& resolved = m_storage.getObjectResolved(pages);
    if (resolved.isDictionary())
    {
        root = *resolved.getDictionary();
    }
    else
    {
        root.setEntry("Type", PDFObject::createName("Pages"));
        root.setEntry("Kids", PDFObject::createArray(PDFArray()));
        root.setEntry("Count", PDFObject::createInteger(0));
    }
    const PDFObjectReference reference = m_storage.addObject(PDFObject::createDictionary(std::move(root)));
    setCatalogEntry("Pages", PDFObject::createReference(reference));
    return reference;
}

namespace
{

// The result of one walk. pages and attributes run in parallel: attributes[i] holds what pages[i]
// may inherit, not what the page sets itself. innerNodes contains the root too when it is an inner
// node.
struct PageTreeWalk
{
    std::vector<PDFObjectReference> pages;
    std::vector<InheritedAttributes> attributes;
    std::vector<PDFObjectReference> innerNodes;
};

// Visits the tree depth first, so pages are collected in reading order. The inherited values are
// passed by copy: what a node sets reaches its own subtree and not its siblings. If the root sets
// box A and its first child node sets B, pages below that child get B and those of the next child
// get A again.
void walkPageTree(const PDFObjectStorage& storage, PDFObjectReference nodeReference, InheritedAttributes inherited, int depth,
                  std::set<PDFObjectReference>& visited, PageTreeWalk& walk)
{
    // The insert both tests and marks the node. It stops cycles, and a page listed twice in the
    // tree is taken only at its first place.
    if (depth > MAX_PAGE_TREE_DEPTH || !visited.insert(nodeReference).second)
    {
        return;
    }
    const PDFDictionary* node = storage.getObject(nodeReference).getDictionary();
    if (!node)
    {
        return;
    }
    const PDFObject& type = node->get("Type");
    const bool typedPage = type.isName() && type.getString() == "Page";
    const bool typedPages = type.isName() && type.getString() == "Pages";
    // /Type decides when it is Page or Pages. For a missing or different type the presence of
    // /Kids makes it an inner node, and without /Kids it counts as a page.
    const bool isPages = typedPages || (!typedPage && node->hasKey("Kids"));
    if (!isPages)
    {
        walk.pages.push_back(nodeReference);
        walk.attributes.push_back(inherited);
        return;
    }

    walk.innerNodes.push_back(nodeReference);
    // Overwrites the value from further up only when this node has the key, so the nearest
    // ancestor wins.
    auto take = [node](const char* key, PDFObject& value) {
        if (node->hasKey(key))
        {
            value = node->get(key);
        }
    };
    take("Resources", inherited.resources);
    take("MediaBox", inherited.mediaBox);
    take("CropBox", inherited.cropBox);
    take("Rotate", inherited.rotate);

    if (const PDFArray* kids = storage.getObject(node->get("Kids")).getArray())
    {
        for (const PDFObject& kid : *kids)
        {
            if (kid.isReference())
            {
                walkPageTree(storage, kid.getReference(), inherited, depth + 1, visited, walk);
            }
        }
    }
}

PageTreeWalk walkDocumentPages(const PDFObjectStorage& storage, PDFObjectReference root)
{
    PageTreeWalk walk;
    std::set<PDFObjectReference> visited;
    if (root.isValid())
    {
        walkPageTree(storage, root, InheritedAttributes(), 0, visited, walk);
    }
    return walk;
}

}   // namespace

std::vector<PDFObjectReference> PDFDocumentBuilder::getPages() const
{
    const PDFDictionary* catalog = getCatalogDictionary();
    const PDFObject& pages = catalog ? catalog->get("Pages") : PDFObject();
    // Walks from an indirect root only. This method is const and cannot move a direct root to an
    // object of its own as getPageTreeRoot() does, so the list is empty in that case.
    if (!pages.isReference())
    {
        return {};
    }
    return walkDocumentPages(m_storage, pages.getReference()).pages;
}

// Puts all pages directly under the root. Since inherited values vanish with the inner nodes, they
// are first written into the pages; otherwise a page could lose its size or its fonts. The order
// of the pages does not change.
void PDFDocumentBuilder::flattenPageTree()
{
    const PDFObjectReference root = getPageTreeRoot();
    PageTreeWalk walk = walkDocumentPages(m_storage, root);

    PDFArray kids;
    for (size_t i = 0; i < walk.pages.size(); ++i)
    {
        const PDFObjectReference pageReference = walk.pages[i];
        const InheritedAttributes& inherited = walk.attributes[i];
        PDFDictionary page = *m_storage.getObject(pageReference).getDictionary();
        // The page's own value wins, and attributes that no ancestor has set are not written at
        // all.
        auto pushDown = [&page](const char* key, const PDFObject& value) {
            if (!page.hasKey(key) && !value.isNull())
            {
                page.setEntry(key, value);
            }
        };
        pushDown("Resources", inherited.resources);
        pushDown("MediaBox", inherited.mediaBox);
        pushDown("CropBox", inherited.cropBox);
        pushDown("Rotate", inherited.rotate);
        if (!page.hasKey("Type"))
        {
            page.setEntry("Type", PDFObject::createName("Page"));
        }
        page.setEntry("Parent", PDFObject::createReference(root));
        m_storage.setObject(pageReference, PDFObject::createDictionary(std::move(page)));
        kids.appendItem(PDFObject::createReference(pageReference));
    }

    // The root keeps its other entries (minus the inherited attributes, which
    // now live in the pages); the inner nodes are no longer needed.
    PDFDictionary rootDictionary = *m_storage.getObject(root).getDictionary();
    for (const char* key : { "Resources", "MediaBox", "CropBox", "Rotate", "Parent" })
    {
        rootDictionary.removeEntry(key);
    }
    rootDictionary.setEntry("Type", PDFObject::createName("Pages"));
    // The count has to be read before kids is moved into the root on the next line.
    rootDictionary.setEntry("Count", PDFObject::createInteger(PDFInteger(kids.getCount())));
    rootDictionary.setEntry("Kids", PDFObject::createArray(std::move(kids)));
    m_storage.setObject(root, PDFObject::createDictionary(std::move(rootDictionary)));

    // Cleared only now, after the pages have received their attributes and the root lists them
    // directly. The root is itself among the inner nodes and must be skipped.
    for (const PDFObjectReference& node : walk.innerNodes)
    {
        if (node != root)
        {
            removeObject(node);
        }
    }
}

// Makes the given list, in its order, the whole content of the page tree. Pages may be new to the
// tree, such as copies made by copyFrom(). Pages left out only lose their place in /Kids; their
// objects stay in the storage.
void PDFDocumentBuilder::setPages(const std::vector<PDFObjectReference>& pages)
{
    // Flattening first moves the inherited attributes into the pages, so these can be reordered or
    // dropped freely. It also clears the old inner nodes, so passing the reference of one ends in
    // the exception below.
    flattenPageTree();
    const PDFObjectReference root = getPageTreeRoot();

    PDFArray kids;
    std::set<PDFObjectReference> seen;
    for (const PDFObjectReference& pageReference : pages)
    {
        const PDFDictionary* page = m_storage.getObject(pageReference).getDictionary();
        if (!page)
        {
            throw PDFException(tr("Object %1 %2 R is not a page.").arg(pageReference.objectNumber).arg(pageReference.generation));
        }
        if (!seen.insert(pageReference).second)
        {
            // A page object can have only one place in the page tree.
            throw PDFException(tr("Page %1 %2 R is used more than once.").arg(pageReference.objectNumber).arg(pageReference.generation));
        }
        PDFDictionary newPage = *page;
        // Needed for pages that were not in this tree before: the copier drops their /Parent.
        newPage.setEntry("Parent", PDFObject::createReference(root));
        m_storage.setObject(pageReference, PDFObject::createDictionary(std::move(newPage)));
        kids.appendItem(PDFObject::createReference(pageReference));
    }

    PDFDictionary rootDictionary = *m_storage.getObject(root).getDictionary();
    rootDictionary.setEntry("Count", PDFObject::createInteger(PDFInteger(kids.getCount())));
    rootDictionary.setEntry("Kids", PDFObject::createArray(std::move(kids)));
    m_storage.setObject(root, PDFObject::createDictionary(std::move(rootDictionary)));
}

PDFObject PDFDocumentBuilder::createTextString(const QString& text)
{
    return PDFObject::createString(PDFEncoding::convertToEncoding(text));
}

PDFObject PDFDocumentBuilder::createRealArray(const std::vector<double>& values)
{
    PDFArray array;
    for (double value : values)
    {
        array.appendItem(PDFObject::createReal(value));
    }
    return PDFObject::createArray(std::move(array));
}

// Writes the corners as left, smaller y, right, larger y. Normalizing first keeps that order for
// negative sizes: x 10, y 50, width 20, height -30 gives [10 20 30 50]. Qt calls the smaller y
// "top", while in PDF's upward axis it is the lower edge.
PDFObject PDFDocumentBuilder::createRectangle(const QRectF& rect)
{
    const QRectF r = rect.normalized();
    PDFArray array;
    array.appendItem(PDFObject::createReal(r.left()));
    array.appendItem(PDFObject::createReal(r.top()));
    array.appendItem(PDFObject::createReal(r.right()));
    array.appendItem(PDFObject::createReal(r.bottom()));
    return PDFObject::createArray(std::move(array));
}

PDFObjectReference PDFDocumentBuilder::appendPage(const QRectF& mediaBox)
{
    const PDFObjectReference root = getPageTreeRoot();

    PDFDictionary page;
    page.setEntry("Type", PDFObject::createName("Page"));
    page.setEntry("Parent", PDFObject::createReference(root));
    page.setEntry("MediaBox", createRectangle(mediaBox));
    // An empty dictionary of its own keeps the new page from inheriting the resources of the root.
    page.setEntry("Resources", PDFObject::createDictionary(PDFDictionary()));
    const PDFObjectReference pageReference = m_storage.addObject(PDFObject::createDictionary(std::move(page)));

    // Appending to the root's kids keeps any deeper tree intact; /Count of
    // the root counts every page below it.
    PDFDictionary rootDictionary = *m_storage.getObject(root).getDictionary();
    PDFArray kids;
    if (const PDFArray* oldKids = m_storage.getObject(rootDictionary.get("Kids")).getArray())
    {
        kids = *oldKids;
    }
    kids.appendItem(PDFObject::createReference(pageReference));
    // Counts by walking the stored tree instead of trusting the old /Count. The new page is not
    // linked yet, so it is missing from the walk and is added below: three existing pages give 3 +
    // 1 = 4.
    const PDFInteger count = PDFInteger(walkDocumentPages(m_storage, root).pages.size());
    rootDictionary.setEntry("Kids", PDFObject::createArray(std::move(kids)));
    rootDictionary.setEntry("Count", PDFObject::createInteger(count + 1));
    m_storage.setObject(root, PDFObject::createDictionary(std::move(rootDictionary)));
    return pageReference;
}

// Hands out a copy of the storage, so the builder keeps its state and can be changed and built
// again.
PDFDocument PDFDocumentBuilder::build() const
{
    PDFObjectStorage storage = m_storage;
    if (!storage.getSecurityHandler())
    {
        storage.setSecurityHandler(PDFSecurityHandler::createNoneSecurityHandler());
    }
    PDFDocument document(std::move(storage), m_version);
    document.setOutlineStamp(m_outlineStamp);
    return document;
}

namespace
{

// Writes an edited outline tree as item dictionaries.
class PDFOutlineWriter
{
public:
    explicit PDFOutlineWriter(PDFDocumentBuilder* builder) : m_builder(builder)
    {
        const std::vector<PDFObjectReference> pages = builder->getPages();
        m_pages.insert(pages.cbegin(), pages.cend());
        m_pageCount = PDFInteger(pages.size());
    }

    // The references of the item dictionaries of the outline under the root
    // (and the root's own), without following a chain twice.
    static std::vector<PDFObjectReference> collect(const PDFObjectStorage& storage, const PDFObject& root)
    {
        std::vector<PDFObjectReference> result;
        std::set<PDFObjectReference> visited;
        std::vector<std::pair<PDFObject, int>> stack = { { root, 0 } };
        // An explicit stack is used instead of recursion, so long chains of siblings do not use up
        // the call stack. The limit lets the result grow to one more than MaximalItemCount, which
        // leaves room for the root.
        while (!stack.empty() && result.size() <= PDFOutlineItem::MaximalItemCount)
        {
            // The pair is copied out, because the next line destroys the element on the stack.
            auto [object, depth] = stack.back();
            stack.pop_back();
            if (!object.isReference() || !visited.insert(object.getReference()).second || depth > PDFOutlineItem::MaximalDepth)
            {
                continue;
            }
            result.push_back(object.getReference());
            if (const PDFDictionary* dictionary = storage.getDictionaryFromObject(object))
            {
                // /Next stays on the same level and /First goes one deeper. /First is pushed last
                // and so popped first, which places an item's children before its next sibling.
                stack.emplace_back(dictionary->get("Next"), depth);
                stack.emplace_back(dictionary->get("First"), depth + 1);
            }
        }
        return result;
    }

    // Writes the children of the item under the parent dictionary's reference;
    // returns the number of items written below it.
    PDFInteger writeChildren(const PDFOutlineItem* item, PDFObjectReference parentReference, PDFDictionaryBuilder& parent)
    {
        std::vector<PDFObjectReference> references;
        // Numbers for all children are reserved before any is written, because /Next points to a
        // sibling that has not been built yet.
        for (size_t i = 0; i < item->getChildCount(); ++i)
        {
            references.push_back(m_builder->addObject(PDFObject()));
        }
        if (references.empty())
        {
            return 0;
        }

        // Counts the children and everything below them, as all items are written open. With two
        // children, the first having three leaves, the first gets /Count 3 and the parent gets 2 +
        // 3 = 5. A leaf returns early and gets no /First, /Last or /Count.
        PDFInteger count = PDFInteger(references.size());
        for (size_t i = 0; i < references.size(); ++i)
        {
            const PDFOutlineItem* child = item->getChild(i);
            PDFDictionaryBuilder dictionary;
            dictionary.setEntry("Title", PDFObject::createString(PDFEncoding::convertToEncoding(child->getTitle())));
            dictionary.setEntry("Parent", PDFObject::createReference(parentReference));
            if (i > 0)
            {
                dictionary.setEntry("Prev", PDFObject::createReference(references[i - 1]));
            }
            if (i + 1 < references.size())
            {
                dictionary.setEntry("Next", PDFObject::createReference(references[i + 1]));
            }

            // In /F the value 1 means italic and 2 means bold, so an item with both gets 3. Plain
            // items leave the entry out, as 0 is its default.
            const int flags = (child->isFontItalics() ? 0x01 : 0) | (child->isFontBold() ? 0x02 : 0);
            if (flags)
            {
                dictionary.setEntry("F", PDFObject::createInteger(flags));
            }
            if (const QColor& color = child->getTextColor(); color.isValid())
            {
                PDFArrayBuilder components;
                components.appendItem(PDFObject::createReal(color.redF()));
                components.appendItem(PDFObject::createReal(color.greenF()));
                components.appendItem(PDFObject::createReal(color.blueF()));
                dictionary.setEntry("C", components.buildObject());
            }
            // PDF allows an item either an action or a destination, not both, and the action has
            // precedence here. When the destination cannot be written, the item is kept with its
            // title but leads nowhere.
            if (!child->getActionObject().isNull())
            {
                dictionary.setEntry("A", child->getActionObject());
            }
            else if (isDestinationWritable(child->getDestinationObject()))
            {
                dictionary.setEntry("Dest", child->getDestinationObject());
            }

            // Must run before buildObject(), because the recursive call adds /First, /Last and
            // /Count to this item's dictionary.
            const PDFInteger descendants = writeChildren(child, references[i], dictionary);
            count += descendants;
            m_builder->setObject(references[i], dictionary.buildObject());
        }

        parent.setEntry("First", PDFObject::createReference(references.front()));
        parent.setEntry("Last", PDFObject::createReference(references.back()));
        parent.setEntry("Count", PDFObject::createInteger(count));
        return count;
    }

private:
    // A named destination, or an explicit one whose page is still in the
    // document: a link to a removed page would lead nowhere.
    bool isDestinationWritable(const PDFObject& destination) const
    {
        const PDFObject& object = m_builder->getObject(destination);
        if (object.isName() || object.isString())
        {
            return true;
        }
        const PDFArray* array = object.getArray();
        if (!array || array->getCount() < 2)
        {
            return false;
        }
        const PDFObject& page = array->getItem(0);
        if (page.isReference())
        {
            return m_pages.count(page.getReference()) > 0;
        }
        return page.isInt() && page.getInteger() >= 0 && page.getInteger() < m_pageCount;
    }

    PDFDocumentBuilder* m_builder;
    std::set<PDFObjectReference> m_pages;
    PDFInteger m_pageCount = 0;
};

}   // namespace

// Replaces the whole outline. A null root or one without children removes /Outlines from the
// catalog. Call it after the pages are final, since links to pages outside the tree are left out.
void PDFDocumentBuilder::setOutline(const PDFOutlineItem* root)
{
    // The old item dictionaries go; the objects they point to (actions,
    // destinations) are shared with the new items.
    const PDFDictionary* catalog = getCatalogDictionary();
    if (catalog)
    {
        // collect() returns its list before the first removal, so clearing the items cannot break
        // the chain being followed.
        for (PDFObjectReference reference : PDFOutlineWriter::collect(m_storage, catalog->get("Outlines")))
        {
            removeObject(reference);
        }
    }

    // Remembered also for an empty outline, and passed on to the document by build().
    m_outlineStamp = root ? root->getStamp() : 0;
    if (!root || root->getChildCount() == 0)
    {
        setCatalogEntry("Outlines", PDFObject());
        return;
    }

    PDFOutlineWriter writer(this);
    const PDFObjectReference rootReference = addObject(PDFObject());
    PDFDictionaryBuilder rootDictionary;
    rootDictionary.setEntry("Type", PDFObject::createName("Outlines"));
    writer.writeChildren(root, rootReference, rootDictionary);
    // The root's dictionary is complete only after writeChildren() has added its links and count,
    // so its reserved number is filled last.
    setObject(rootReference, rootDictionary.buildObject());
    setCatalogEntry("Outlines", PDFObject::createReference(rootReference));
}

// ---------------------------------------------------------------------------

PDFDocumentModifier::PDFDocumentModifier(const PDFDocument* originalDocument)
    : m_originalDocument(originalDocument), m_builder(originalDocument)
{
}

// Returns true and creates the modified document only if something differs from the original; on
// false there is no modified document. Without an original, or with an empty one, a document is
// built in any case.
bool PDFDocumentModifier::finalize()
{
    // Drops the result of an earlier call, so that a false return cannot leave an outdated
    // document behind.
    m_modifiedDocument.reset();
    const PDFObjectStorage& storage = m_builder.getStorage();
    if (m_originalDocument && !m_originalDocument->isEmpty())
    {
        const PDFObjectStorage& original = m_originalDocument->getStorage();
        // Storages compare security handlers only by mode; a replaced handler is
        // a change too (another password, other permissions).
        const bool sameHandler = original.getSecurityHandler() == storage.getSecurityHandler();
        // The conditions are tested from left to right, so the storages are compared only when the
        // handler and the version already match.
        if (sameHandler && m_builder.getVersion() == m_originalDocument->getPdfVersion() && original == storage)
        {
            return false;
        }
    }
    m_modifiedDocument = PDFDocumentPointer::create(m_builder.build());
    return true;
}

}   // namespace pdf
