// SPDX-License-Identifier: AGPL-3.0-or-later
// Lossless optimization of a document's object storage.
#include "pdfoptimizer.h"

#include "pdfexecutionpolicy.h"
#include "pdfstreamfilters.h"

#include <QtCore/QHash>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <unordered_map>

namespace pdf
{

namespace
{

// Makes a PDF object storage smaller in up to six passes, which optimize() runs in a fixed order
// as the flags select them. Each pass reads m_storage, builds its result in a copy and puts that
// back at the end, so references resolve against unchanged objects meanwhile. Passes that change
// references or drop entries use ObjectRewriter with a reference function of their own. Merging
// compares objects by hash and equality once those with an identity are ruled out; recompression
// hands streams to compressStream. Passes that remove objects only empty their slots, and
// shrinkObjectStorage then closes the gaps and renumbers.
bool isStructuralStream(const PDFObject& object)
{
    const PDFStream* stream = object.getStream();
    if (!stream)
        return false;
    const PDFObject& type = stream->getDictionary()->get("Type");
    return type.isName() && (type.getString() == "ObjStm" || type.getString() == "XRef");
}

// Rebuilds an object with its references replaced and, when asked, its null
// dictionary entries left out. Parts that do not change stay shared, so a pass
// over a large document copies only what it changes.
class ObjectRewriter
{
public:
    using ReferenceFunction = std::function<std::optional<PDFObject>(PDFObjectReference)>;

    // rewriteStorage may call the reference function from several threads at once, so whatever it
    // captures must be read-only or atomic. It returns the replacement for a reference, or nothing
    // to keep the reference.
    ObjectRewriter(ReferenceFunction referenceFunction, bool dropNullEntries)
        : m_referenceFunction(std::move(referenceFunction)), m_dropNullEntries(dropNullEntries)
    {
    }

    // The new object, or nothing when it stays as it is.
    std::optional<PDFObject> rewrite(const PDFObject& object) const
    {
        switch (object.getType())
        {
            case PDFObject::Type::Reference:
                // An empty function keeps references as they are. What the function returns is
                // final: it is not rewritten again, so a reference is replaced by one step only
                // and a cycle of references cannot cause endless recursion.
                return m_referenceFunction ? m_referenceFunction(object.getReference()) : std::nullopt;
            case PDFObject::Type::Array:
            {
                const std::vector<PDFObject>& items = object.getArray()->getItems();
                std::vector<PDFObject> newItems;
                bool changed = false;
                // Null elements stay in arrays even when null entries are dropped from
                // dictionaries, because an element's position carries meaning and leaving one out
                // would shift those after it.
                for (size_t i = 0; i < items.size(); ++i)
                {
                    std::optional<PDFObject> item = rewrite(items[i]);
                    if (item && !changed)
                    {
                        // The first change starts the copy: the untouched items before it are
                        // taken over, and from here on each item is appended. With three items of
                        // which only the last changes, the copy begins at i = 2 with the first two
                        // items.
                        changed = true;
                        newItems.reserve(items.size());
                        newItems.assign(items.begin(), items.begin() + qsizetype(i));
                    }
                    if (changed)
                        newItems.push_back(item ? std::move(*item) : items[i]);
                }
                if (!changed)
                    return std::nullopt;
                return PDFObject::createArray(PDFArray(std::move(newItems)));
            }
            case PDFObject::Type::Dictionary:
            {
                std::optional<PDFDictionary> dictionary = rewriteDictionary(*object.getDictionary());
                if (!dictionary)
                    return std::nullopt;
                return PDFObject::createDictionary(std::move(*dictionary));
            }
            case PDFObject::Type::Stream:
            {
                const PDFStream* stream = object.getStream();
                std::optional<PDFDictionary> dictionary = rewriteDictionary(*stream->getDictionary());
                if (!dictionary)
                    return std::nullopt;
                // Only the dictionary is new; the data is handed over as it was, still encoded by
                // the filters the dictionary names.
                return PDFObject::createStream(PDFStream(std::move(*dictionary), *stream->getContent()));
            }
            default:
                return std::nullopt;
        }
    }

    // Rewrites a whole storage in place (objects and trailer); returns how many
    // objects changed.
    qint64 rewriteStorage(PDFObjectStorage& storage) const
    {
        PDFObjectStorage::PDFObjects objects = storage.getObjects();
        // Detached here, once: the steps below write their own entries only.
        PDFObjectStorage::Entry* entries = objects.data();
        // Counted from several threads, hence atomic. The trailer is rewritten as well but not
        // included in the number.
        std::atomic<qint64> changed = 0;
        // Starts at 1 because entry 0 is the reserved head of the free list and holds no object.
        PDFExecutionPolicy::execute(PDFExecutionPolicy::Scope::Unknown, qsizetype(1), objects.size(), [&](qsizetype number) {
            const PDFObject& object = entries[number].object;
            if (object.isNull())
                return;
            if (std::optional<PDFObject> newObject = rewrite(object))
            {
                entries[number].object = std::move(*newObject);
                ++changed;
            }
        });
        storage.setObjects(std::move(objects));
        if (std::optional<PDFObject> trailer = rewrite(storage.getTrailerDictionary()))
            storage.setTrailerDictionary(std::move(*trailer));
        return changed;
    }

private:
    // Same copy-on-first-change scheme as for arrays, except that a dropped entry counts as a
    // change too. An entry is looked at after its value was rewritten, so a reference that has
    // just become null is dropped in the same pass.
    std::optional<PDFDictionary> rewriteDictionary(const PDFDictionary& dictionary) const
    {
        const std::vector<PDFDictionary::Entry>& entries = dictionary.getEntries();
        std::vector<PDFDictionary::Entry> newEntries;
        bool changed = false;
        for (size_t i = 0; i < entries.size(); ++i)
        {
            std::optional<PDFObject> value = rewrite(entries[i].second);
            const PDFObject& current = value ? *value : entries[i].second;
            const bool drop = m_dropNullEntries && current.isNull();
            if ((value || drop) && !changed)
            {
                // Takes over the entries before i only. Entry i itself is appended below, or left
                // out if it is the one being dropped.
                changed = true;
                newEntries.assign(entries.begin(), entries.begin() + qsizetype(i));
            }
            if (changed && !drop)
                newEntries.emplace_back(entries[i].first, current);
        }
        if (!changed)
            return std::nullopt;
        return PDFDictionary(std::move(newEntries));
    }

    ReferenceFunction m_referenceFunction;
    bool m_dropNullEntries = false;
};

// Appends the references held directly in one object, without following them, so the recursion is
// bounded by the nesting of that object and not by the document's graph. Duplicates are kept; the
// caller has to cope with them.
void collectReferences(const PDFObject& object, std::vector<PDFObjectReference>& references)
{
    switch (object.getType())
    {
        case PDFObject::Type::Reference:
            references.push_back(object.getReference());
            break;
        case PDFObject::Type::Array:
            for (const PDFObject& item : *object.getArray())
                collectReferences(item, references);
            break;
        case PDFObject::Type::Dictionary:
            for (const PDFDictionary::Entry& entry : *object.getDictionary())
                collectReferences(entry.second, references);
            break;
        case PDFObject::Type::Stream:
            for (const PDFDictionary::Entry& entry : *object.getStream()->getDictionary())
                collectReferences(entry.second, references);
            break;
        default:
            break;
    }
}

size_t combineHash(size_t seed, size_t value)
{
    // The shifted seed makes the result depend on the order of the values, so the arrays [1 2] and
    // [2 1] normally hash differently.
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// A hash that agrees with PDFObject's equality (entry order included).
size_t hashObject(const PDFObject& object, size_t streamContentHash)
{
    // Starting from the type keeps a name and a string with the same bytes apart. The content hash
    // is passed in so that merging, which hashes the objects again in each round, need not read
    // all stream data every time.
    size_t hash = size_t(object.getType());
    switch (object.getType())
    {
        case PDFObject::Type::Null:
            break;
        case PDFObject::Type::Bool:
            hash = combineHash(hash, object.getBool() ? 1 : 0);
            break;
        case PDFObject::Type::Int:
            hash = combineHash(hash, size_t(object.getInteger()));
            break;
        case PDFObject::Type::Real:
            hash = combineHash(hash, qHash(object.getReal()));
            break;
        case PDFObject::Type::String:
        case PDFObject::Type::Name:
            hash = combineHash(hash, qHash(object.getString()));
            break;
        case PDFObject::Type::Reference:
            hash = combineHash(hash, size_t(object.getReference().objectNumber));
            hash = combineHash(hash, size_t(object.getReference().generation));
            break;
        case PDFObject::Type::Array:
            // Nested values get 0 as content hash, since a PDF stream is an indirect object and
            // does not occur inside an array or dictionary. References are hashed by number and
            // not followed, so cycles do no harm.
            for (const PDFObject& item : *object.getArray())
                hash = combineHash(hash, hashObject(item, 0));
            break;
        case PDFObject::Type::Dictionary:
            for (const PDFDictionary::Entry& entry : *object.getDictionary())
            {
                hash = combineHash(hash, qHash(entry.first.getString()));
                hash = combineHash(hash, hashObject(entry.second, 0));
            }
            break;
        case PDFObject::Type::Stream:
            for (const PDFDictionary::Entry& entry : *object.getStream()->getDictionary())
            {
                hash = combineHash(hash, qHash(entry.first.getString()));
                hash = combineHash(hash, hashObject(entry.second, 0));
            }
            hash = combineHash(hash, streamContentHash);
            break;
    }
    return hash;
}

// Recognizes an annotation by its subtype when the dictionary leaves out the optional /Type.
bool isAnnotationSubtype(const QByteArray& subtype)
{
    static const QList<QByteArray> subtypes = { "Text",      "Link",      "FreeText", "Line",       "Square",         "Circle",    "Polygon",
                                                "PolyLine",  "Highlight", "Underline", "Squiggly",  "StrikeOut",      "Stamp",     "Caret",
                                                "Ink",       "Popup",     "FileAttachment", "Sound", "Movie",         "Widget",    "Screen",
                                                "PrinterMark", "TrapNet", "Watermark", "3D",        "Redact",         "RichMedia", "Projection" };
    return subtypes.contains(subtype);
}

// Objects that other objects tell apart by their reference: pages and the page
// tree, annotations, form fields, outline items, optional-content groups,
// structure elements, article threads. Two equal ones are still two things.
bool hasIdentity(const PDFObject& object)
{
    // The answer may err on the side of true: that only leaves a duplicate in the file. A wrong
    // false would let two pages or two form fields become one object.
    const PDFDictionary* dictionary = object.isStream() ? object.getStream()->getDictionary() : object.getDictionary();
    if (!dictionary)
        return false;
    const PDFObject& type = dictionary->get("Type");
    if (type.isName())
    {
        static const QList<QByteArray> types = { "Catalog", "Pages", "Page", "Annot", "OCG", "OCMD", "StructElem", "StructTreeRoot",
                                                 "Outlines", "Thread", "Bead", "Sig", "MCR", "OBJR" };
        if (types.contains(type.getString()))
            return true;
    }
    // Tree nodes know their parents or children.
    for (const char* key : { "Parent", "Kids", "First", "Last", "Next", "Prev", "P", "IRT", "Popup" })
    {
        // The mere presence of a key is enough, whatever its value. Some of these keys are used by
        // other kinds of dictionary as well, and those are then kept from merging too.
        if (dictionary->hasKey(key))
            return true;
    }
    if (!object.isStream())
    {
        // A bare /Subtype counts only if /Type is absent or says annotation, so a dictionary that
        // declares another type is not taken for an annotation because of its subtype.
        const PDFObject& subtype = dictionary->get("Subtype");
        if (subtype.isName() && isAnnotationSubtype(subtype.getString()) && (type.isNull() || (type.isName() && type.getString() == "Annot")))
            return true;
        // Form fields.
        if (dictionary->hasKey("FT"))
            return true;
    }
    return false;
}

// References held in the arrays that list things by identity: page annotations,
// the kids of page-tree nodes and fields, form fields, optional-content groups.
void collectListedIdentities(const PDFObjectStorage& storage, std::vector<bool>& identity)
{
    auto mark = [&](const PDFObject& item) {
        // Items written directly into the array have no object number and cannot be merged, so
        // only references are marked. The bounds keep out number 0 and numbers beyond the storage,
        // which damaged files may contain.
        if (item.isReference() && item.getReference().objectNumber > 0 && size_t(item.getReference().objectNumber) < identity.size())
            identity[size_t(item.getReference().objectNumber)] = true;
    };
    // The array may itself be an indirect object, so it is resolved first. If the result is not an
    // array, nothing is marked.
    auto markArray = [&](const PDFObject& arrayObject) {
        if (const PDFArray* array = storage.getObject(arrayObject).getArray())
        {
            for (const PDFObject& item : *array)
                mark(item);
        }
    };

    const PDFObjectStorage::PDFObjects& objects = storage.getObjects();
    // Goes through all objects rather than walking the page tree from the catalog, so the nodes of
    // a broken or detached tree are marked too.
    for (qsizetype number = 1; number < objects.size(); ++number)
    {
        const PDFDictionary* dictionary = objects[number].object.getDictionary();
        if (!dictionary)
            continue;
        const PDFObject& type = dictionary->get("Type");
        if (dictionary->hasKey("Annots"))
            markArray(dictionary->get("Annots"));
        // Whatever a page tree (or a field) lists as its kids is a node of its
        // own, even an empty dictionary a damaged file gives no /Type.
        if (dictionary->hasKey("Kids"))
            markArray(dictionary->get("Kids"));
        if (type.isName() && type.getString() == "Catalog")
        {
            // The root of the page tree is listed in no /Kids array, so it is marked from the
            // catalog.
            mark(dictionary->get("Pages"));
            if (const PDFDictionary* form = storage.getDictionaryFromObject(dictionary->get("AcroForm")))
                markArray(form->get("Fields"));
            if (const PDFDictionary* properties = storage.getDictionaryFromObject(dictionary->get("OCProperties")))
                markArray(properties->get("OCGs"));
        }
    }
}

// What the stream pass made of a stream.
enum class StreamChange
{
    Recompressed,   // Flate data compressed again at the highest level
    Compressed      // data without a filter (or only spelled out as text) given Flate
};

// "/Filter/FlateDecode" as the writer puts it into a dictionary.
constexpr qsizetype FlateFilterEntrySize = 19;

bool isTextEncodingFilter(const QByteArray& name)
{
    return name == "ASCIIHexDecode" || name == "ASCII85Decode";
}

// The dictionary with the filter chain in place of its own.
PDFDictionary withFilters(const PDFDictionary& dictionary, const std::vector<PDFStreamFilterStorage::Filter>& filters)
{
    // Both entries are removed first, so that no old parameters are left over for a filter chain
    // they do not belong to. An empty chain therefore yields a dictionary without either entry.
    PDFDictionary result = dictionary;
    result.removeEntry("Filter");
    result.removeEntry("DecodeParms");
    const bool hasParameters =
        std::any_of(filters.cbegin(), filters.cend(), [](const PDFStreamFilterStorage::Filter& filter) { return !filter.parameters.isNull(); });
    if (filters.size() == 1)
    {
        // A single filter is written as a plain name with its parameters beside it, not as arrays
        // of one element.
        result.setEntry("Filter", PDFObject::createName(filters.front().name));
        if (hasParameters)
            result.setEntry("DecodeParms", filters.front().parameters);
    }
    else if (!filters.empty())
    {
        // The two arrays are matched by position, so a filter without parameters puts a null into
        // the second one. For Flate without and LZW with parameters the result is [/FlateDecode
        // /LZWDecode] and [null <<...>>].
        std::vector<PDFObject> names;
        std::vector<PDFObject> parameters;
        for (const PDFStreamFilterStorage::Filter& filter : filters)
        {
            // Filters are listed in the order in which a reader undoes them, outermost first,
            // which is also the order getFilters is used in above and below.
            names.push_back(PDFObject::createName(filter.name));
            parameters.push_back(filter.parameters);
        }
        result.setEntry("Filter", PDFObject::createArray(PDFArray(std::move(names))));
        if (hasParameters)
            result.setEntry("DecodeParms", PDFObject::createArray(PDFArray(std::move(parameters))));
    }
    return result;
}

// The stream with its data compressed better, or nothing when it stays as it
// is. Only the outermost Flate filter is undone and done again: any filter
// after it stays in the data, and so does a predictor unless the data
// compresses better without it. Leading ASCIIHex and ASCII85 filters only
// spell binary data out as text and go. Throws PDFException on data that does
// not decode.
std::optional<PDFStream> compressStream(const PDFObjectStorage& storage, const PDFStream& stream, StreamChange* change)
{
    // The kind of change is written before the sizes are compared, so the caller may use it only
    // when a stream is returned.
    const PDFDictionary& dictionary = *stream.getDictionary();
    // Data kept in a file of its own is not in the stream.
    if (dictionary.hasKey("F"))
        return std::nullopt;

    const std::vector<PDFStreamFilterStorage::Filter> filters = PDFStreamFilterStorage::getFilters(&stream, &storage);
    // Parameters without a filter would be taken by the new one as its own.
    if (filters.empty() && !storage.getObject(dictionary.get("DecodeParms")).isNull())
        return std::nullopt;

    const QByteArray& content = *stream.getContent();
    QByteArray data = content;
    // Counts the leading text filters, which are undone here one after the other. For
    // [/ASCII85Decode /FlateDecode] it ends at 1, data then holds the Flate bytes, and remaining
    // is [/FlateDecode]. A text filter behind another filter is not reached and stays.
    size_t textFilters = 0;
    for (; textFilters < filters.size() && isTextEncodingFilter(filters[textFilters].name); ++textFilters)
    {
        const PDFStreamFilterStorage::Filter& filter = filters[textFilters];
        if (filter.name == "ASCIIHexDecode")
            data = PDFAsciiHexDecodeFilter().apply(data, filter.parameters, &storage);
        else
            data = PDFAscii85DecodeFilter().apply(data, filter.parameters, &storage);
    }
    std::vector<PDFStreamFilterStorage::Filter> remaining(filters.begin() + qsizetype(textFilters), filters.end());
    // Tells whether the dictionary needs a new filter chain. It is true from the start when text
    // filters go or when the stream had no filter and would gain one.
    bool filtersChanged = textFilters > 0 || filters.empty();

    // The filter entry an unfiltered stream gains counts against what its data saves.
    qsizetype grown = 0;
    if (remaining.empty())
    {
        // XMP metadata stays plain, so that tools which do not decode streams still find it.
        const PDFObject& type = storage.getObject(dictionary.get("Type"));
        // Returning here also leaves text filters of such a stream in place, since nothing has
        // been written yet.
        const PDFObject& subtype = storage.getObject(dictionary.get("Subtype"));
        if ((type.isName() && type.getString() == "Metadata") || (subtype.isName() && subtype.getString() == "XML"))
            return std::nullopt;
        data = PDFFlateDecodeFilter::compress(data);
        remaining.push_back({ QByteArrayLiteral("FlateDecode"), PDFObject() });
        // The text "/Filter/FlateDecode" is 19 bytes long. A stream that had only text filters
        // already paid for a filter entry, so nothing is added for it.
        grown = filters.empty() ? FlateFilterEntrySize : 0;
        *change = StreamChange::Compressed;
    }
    else if (remaining.front().name == "FlateDecode")
    {
        // Inflating stops before the predictor is undone. The recompressed bytes are thus still
        // predicted data, and the existing parameters go on describing them correctly.
        const QByteArray inflated = PDFFlateDecodeFilter::uncompress(data);
        data = PDFFlateDecodeFilter::compress(inflated);
        *change = StreamChange::Recompressed;
        // A predictor helps many images and harms some: the data is tried without it too.
        const PDFObject& parameters = remaining.front().parameters;
        // The parameters and the predictor number may both be indirect, so each is resolved
        // through the storage. Missing parameters give a null predictor, which fails the integer
        // test below.
        const PDFDictionary* parameterDictionary = storage.getDictionaryFromObject(parameters);
        const PDFObject& predictor = parameterDictionary ? storage.getObject(parameterDictionary->get("Predictor")) : PDFObject();
        // Predictor 1 means no prediction, so there is something to undo only above 1. With
        // further filters behind Flate the predictor is left alone.
        if (remaining.size() == 1 && predictor.isInt() && predictor.getInteger() > 1)
        {
            QByteArray plain = PDFFlateDecodeFilter::compress(PDFStreamPredictor::apply(inflated, parameters, &storage));
            if (plain.size() < data.size())
            {
                data = std::move(plain);
                // Clearing the parameters must come after the trial above, because the name
                // parameters refers to this very field. The null makes withFilters leave out
                // /DecodeParms; otherwise a reader would undo a predictor that is no longer there.
                remaining.front().parameters = PDFObject();
                filtersChanged = true;
            }
        }
    }
    else if (textFilters == 0)
        return std::nullopt;
    else
        *change = StreamChange::Recompressed;

    // An equal size is no gain and leaves the stream alone. For 100 unfiltered bytes, 81
    // compressed bytes give 81 + 19 = 100 and are rejected, while 80 give 99 and are taken.
    if (data.size() + grown >= content.size())
        return std::nullopt;
    // The same filters still apply, so the dictionary keeps its entries just as they were written,
    // including filter names held by reference.
    if (!filtersChanged)
        return PDFStream(dictionary, std::move(data));
    return PDFStream(withFilters(dictionary, remaining), std::move(data));
}

}   // namespace

PDFOptimizer::PDFOptimizer(OptimizationFlags flags, QObject* parent) : QObject(parent), m_flags(flags)
{
}

void PDFOptimizer::optimize()
{
    // The order of the passes matters. Dereferencing turns dead references into null entries,
    // which the next pass drops, and leaves inlined objects without users, which the unused pass
    // removes. Doing that before recompression spares work on unused streams. Shrinking comes last
    // because it collects the slots emptied by the others.
    emit optimizationStarted();

    if (m_flags.testFlag(DereferenceSimpleObjects))
        dereferenceSimpleObjects();
    if (m_flags.testFlag(RemoveNullObjects))
        removeNullObjects();
    if (m_flags.testFlag(RemoveUnusedObjects))
        removeUnusedObjects();
    // Recompressing before merging lets equal data that was compressed apart merge.
    if (m_flags.testFlag(RecompressFlateStreams))
        recompressFlateStreams();
    if (m_flags.testFlag(MergeIdenticalObjects))
        mergeIdenticalObjects();
    if (m_flags.testFlag(ShrinkObjectStorage))
        shrinkObjectStorage();

    emit optimizationFinished();
}

void PDFOptimizer::dereferenceSimpleObjects()
{
    const PDFObjectStorage::PDFObjects& objects = m_storage.getObjects();
    // Holds the kinds of object that are copied into the place of their references. An object that
    // is itself only a reference is not among them, even if it leads to a number.
    std::vector<bool> simple(size_t(objects.size()), false);
    qint64 simpleCount = 0;
    for (qsizetype number = 1; number < objects.size(); ++number)
    {
        const PDFObject& object = objects[number].object;
        if (object.isBool() || object.isInt() || object.isReal() || object.isName())
        {
            simple[size_t(number)] = true;
            ++simpleCount;
        }
    }

    std::atomic<qint64> replaced = 0;
    const PDFObjectStorage& storage = m_storage;
    ObjectRewriter rewriter(
        [&](PDFObjectReference reference) -> std::optional<PDFObject> {
            // Resolved against m_storage, not the copy being rewritten, so the outcome does not
            // depend on which objects other threads have finished.
            const PDFObject& target = storage.getObject(reference);
            // A reference to nothing means null.
            if (target.isNull() || (size_t(reference.objectNumber) < simple.size() && simple[size_t(reference.objectNumber)]))
            {
                // Counted in the callback, which may run on several threads, hence the atomic.
                ++replaced;
                return target;
            }
            return std::nullopt;
        },
        false);
    // The inlined objects themselves stay in the storage. They go only if the pass for unused
    // objects runs afterwards.
    PDFObjectStorage result = m_storage;
    rewriter.rewriteStorage(result);
    m_storage = std::move(result);
    emit optimizationProgress(tr("Simple objects dereferenced: %1 objects, %2 references replaced.").arg(simpleCount).arg(qint64(replaced)));
}

void PDFOptimizer::removeNullObjects()
{
    // Count the entries that go: compare entry counts before and after.
    auto countEntries = [](const PDFObjectStorage& storage) {
        qint64 count = 0;
        // Visits nested arrays and dictionaries but does not follow references, so each entry is
        // counted once and cycles cannot occur. A dropped entry holds null and has nothing below
        // it, so the difference of the two counts is exactly the number of entries dropped.
        std::function<void(const PDFObject&)> visit = [&](const PDFObject& object) {
            if (const PDFArray* array = object.getArray())
            {
                for (const PDFObject& item : *array)
                    visit(item);
            }
            const PDFDictionary* dictionary = object.isStream() ? object.getStream()->getDictionary() : object.getDictionary();
            if (dictionary)
            {
                count += qint64(dictionary->getCount());
                for (const PDFDictionary::Entry& entry : *dictionary)
                    visit(entry.second);
            }
        };
        for (const PDFObjectStorage::Entry& entry : storage.getObjects())
            visit(entry.object);
        visit(storage.getTrailerDictionary());
        return count;
    };

    const qint64 before = countEntries(m_storage);
    // Without a reference function an entry that refers to a null or absent object still counts as
    // a reference and stays. Such entries go only if dereferencing has turned them into null
    // before.
    ObjectRewriter rewriter(nullptr, true);
    PDFObjectStorage result = m_storage;
    rewriter.rewriteStorage(result);
    m_storage = std::move(result);
    emit optimizationProgress(tr("Null entries removed from dictionaries: %1.").arg(before - countEntries(m_storage)));
}

void PDFOptimizer::removeUnusedObjects()
{
    const PDFObjectStorage::PDFObjects& objects = m_storage.getObjects();
    // Marks what can be reached from the trailer, then empties the rest. If the trailer leads to
    // 1, and 1 and 2 refer to each other, both stay; an object 5 that refers to 2 but has no user
    // goes.
    std::vector<bool> reachable(size_t(objects.size()), false);
    // An explicit stack instead of recursion, so that long chains such as linked outline items do
    // not exhaust the call stack.
    std::vector<PDFObjectReference> stack;
    collectReferences(m_storage.getTrailerDictionary(), stack);
    while (!stack.empty())
    {
        const PDFObjectReference reference = stack.back();
        stack.pop_back();
        // The reachable test ends cycles and skips duplicates; the range test must come before it,
        // as it guards the index.
        if (reference.objectNumber <= 0 || reference.objectNumber >= objects.size() || reachable[size_t(reference.objectNumber)])
            continue;
        const PDFObject& object = m_storage.getObject(reference);
        if (object.isNull())
            continue;
        reachable[size_t(reference.objectNumber)] = true;
        collectReferences(object, stack);
    }

    PDFObjectStorage::PDFObjects newObjects = objects;
    qint64 removed = 0;
    for (qsizetype number = 1; number < newObjects.size(); ++number)
    {
        if (!reachable[size_t(number)] && !newObjects[number].object.isNull())
        {
            // The slot is emptied but not taken out, so the numbers of the other objects, and with
            // them all references, stay valid.
            newObjects[number].object = PDFObject();
            ++removed;
        }
    }
    m_storage.setObjects(std::move(newObjects));
    emit optimizationProgress(tr("Unused objects removed: %1.").arg(removed));
}

void PDFOptimizer::mergeIdenticalObjects()
{
    // Object numbers do not change during merging, so these marks are computed once and hold for
    // all rounds.
    std::vector<bool> identity(size_t(m_storage.getObjectCount()), false);
    collectListedIdentities(m_storage, identity);

    // Stream data does not change while merging: hash it once.
    std::vector<size_t> contentHashes(size_t(m_storage.getObjectCount()), 0);
    {
        const PDFObjectStorage::PDFObjects& objects = m_storage.getObjects();
        PDFExecutionPolicy::execute(PDFExecutionPolicy::Scope::Unknown, qsizetype(1), objects.size(), [&](qsizetype number) {
            if (const PDFStream* stream = objects.at(number).object.getStream())
                contentHashes[size_t(number)] = qHash(*stream->getContent());
        });
    }

    qint64 merged = 0;
    int passes = 0;
    // Works in rounds, because merging can make further objects equal. If 5 equals 9, 7 refers to
    // 5 and 8 to 9, the first round merges 9 into 5; 8 then refers to 5, equals 7 and is merged in
    // the second. Each round that goes on empties at least one object, so the loop ends.
    for (;;)
    {
        const PDFObjectStorage::PDFObjects& objects = m_storage.getObjects();
        std::vector<size_t> hashes(size_t(objects.size()), 0);
        // One byte per object: the threads below set neighbouring entries at once,
        // which the packed bits of std::vector<bool> cannot take.
        std::vector<char> candidate(size_t(objects.size()), 0);
        PDFExecutionPolicy::execute(PDFExecutionPolicy::Scope::Unknown, qsizetype(1), objects.size(), [&](qsizetype number) {
            const PDFObject& object = objects.at(number).object;
            // Object and cross-reference streams are left out because they describe how a file was
            // laid out, not the document's content.
            if (object.isNull() || identity[size_t(number)] || isStructuralStream(object) || hasIdentity(object))
                return;
            candidate[size_t(number)] = 1;
            hashes[size_t(number)] = hashObject(object, contentHashes[size_t(number)]);
        });

        // The lowest number of each set of equal objects stands for the set.
        std::unordered_map<size_t, std::vector<qsizetype>> buckets;
        // Ascending order here is what puts the lowest number of each set first in its bucket.
        for (qsizetype number = 1; number < objects.size(); ++number)
        {
            if (candidate[size_t(number)])
                buckets[hashes[size_t(number)]].push_back(number);
        }
        std::unordered_map<qsizetype, PDFObjectReference> replacement;
        for (const auto& [hash, numbers] : buckets)
        {
            if (numbers.size() < 2)
                continue;
            // Usually holds one number. It grows when unequal objects share a hash, since each
            // object then has to be compared with every distinct one found so far.
            std::vector<qsizetype> representatives;
            for (qsizetype number : numbers)
            {
                bool found = false;
                for (qsizetype representative : representatives)
                {
                    // The hash only preselects; this comparison decides. A number ends up either
                    // as a representative or as a key of replacement, so a replacement never
                    // points to an object that is itself being replaced.
                    if (objects[representative].object == objects[number].object)
                    {
                        replacement[number] = PDFObjectReference(representative, objects[representative].generation);
                        found = true;
                        break;
                    }
                }
                if (!found)
                    representatives.push_back(number);
            }
        }
        if (replacement.empty())
            break;

        ++passes;
        merged += qint64(replacement.size());
        ObjectRewriter rewriter(
            [&](PDFObjectReference reference) -> std::optional<PDFObject> {
                auto it = replacement.find(qsizetype(reference.objectNumber));
                // A reference with another generation does not mean the object stored here, so it
                // must not be redirected to the representative.
                if (it == replacement.end() || objects[qsizetype(reference.objectNumber)].generation != reference.generation)
                    return std::nullopt;
                return PDFObject::createReference(it->second);
            },
            false);
        PDFObjectStorage result = m_storage;
        rewriter.rewriteStorage(result);
        PDFObjectStorage::PDFObjects newObjects = result.getObjects();
        // By now the references to the duplicates in all objects and the trailer have been
        // redirected, so their slots can be emptied. What a duplicate referred to is still used by
        // its representative, which holds the same references.
        for (const auto& [number, representative] : replacement)
            newObjects[number].object = PDFObject();
        result.setObjects(std::move(newObjects));
        // This ends the use of the objects reference taken at the top of the round; the next round
        // fetches it again.
        m_storage = std::move(result);
    }
    emit optimizationProgress(tr("Identical objects merged: %1 (in %2 passes).").arg(merged).arg(passes));
}

void PDFOptimizer::shrinkObjectStorage()
{
    const PDFObjectStorage::PDFObjects& objects = m_storage.getObjects();
    // Streams are numbered after all other objects: the others go into object
    // streams in the order of their numbers, so the cross-reference stream gets
    // long runs of alike entries, which compress well.
    std::vector<PDFInteger> newNumbers(size_t(objects.size()), 0);
    std::vector<qsizetype> order;
    order.reserve(size_t(objects.size()));
    for (const bool streams : { false, true })
    {
        for (qsizetype number = 1; number < objects.size(); ++number)
        {
            const PDFObject& object = objects[number].object;
            if (!object.isNull() && object.isStream() == streams)
                order.push_back(number);
        }
    }
    PDFInteger next = 1;
    for (qsizetype number : order)
        newNumbers[size_t(number)] = next++;
    // Both values include slot 0: size is one past the last old number and next one past the last
    // new one. In the example above that is 5 - 4 = 1 slot saved.
    const qint64 squeezed = qint64(objects.size()) - next;

    ObjectRewriter rewriter(
        [&](PDFObjectReference reference) -> std::optional<PDFObject> {
            // A reference to nothing stays a reference to nothing: null.
            if (m_storage.getObject(reference).isNull())
                return PDFObject();
            // The target is known to be non-null here, so it was put into order and has a new
            // number above 0.
            const PDFInteger newNumber = newNumbers[size_t(reference.objectNumber)];
            // Only a reference that already has the right number and generation 0 may stay, since
            // all entries below are stored with generation 0.
            if (newNumber == reference.objectNumber && reference.generation == 0)
                return std::nullopt;
            return PDFObject::createReference(PDFObjectReference(newNumber, 0));
        },
        false);
    // References are rewritten while the objects still sit in their old places; the objects move
    // afterwards. m_storage must stay untouched until then, as the callback looks up old numbers
    // in it.
    PDFObjectStorage rewritten = m_storage;
    rewriter.rewriteStorage(rewritten);

    PDFObjectStorage::PDFObjects newObjects;
    newObjects.reserve(qsizetype(next));
    // An empty entry for the reserved number 0. It also makes the position in the list equal to
    // the new number, because the objects follow in the same order in which the numbers were given
    // out.
    newObjects.append(PDFObjectStorage::Entry());
    for (qsizetype number : order)
        newObjects.append({ 0, rewritten.getObjects()[number].object });
    rewritten.setObjects(std::move(newObjects));
    m_storage = std::move(rewritten);
    emit optimizationProgress(tr("Object storage shrunk: %1 free entries removed, %2 objects left.").arg(squeezed).arg(next - 1));
}

void PDFOptimizer::recompressFlateStreams()
{
    PDFObjectStorage::PDFObjects objects = m_storage.getObjects();
    // Detached here, once: each step writes its own entry only.
    PDFObjectStorage::Entry* entries = objects.data();
    std::atomic<qint64> recompressed = 0;
    std::atomic<qint64> compressed = 0;
    std::atomic<qint64> saved = 0;
    PDFExecutionPolicy::execute(PDFExecutionPolicy::Scope::Unknown, qsizetype(1), objects.size(), [&](qsizetype number) {
        const PDFObject& object = entries[number].object;
        const PDFStream* stream = object.getStream();
        // The skipped stream kinds belong to the file's layout and are not document content worth
        // recompressing.
        if (!stream || isStructuralStream(object))
            return;
        // Caught for each stream separately, so one that fails does not keep the others from being
        // compressed. Its entry is still unwritten at that point and holds the old data.
        try
        {
            StreamChange change = StreamChange::Recompressed;
            // Filters and parameters are resolved through m_storage, which nobody writes while the
            // threads run; the results go into the copied list.
            std::optional<PDFStream> newStream = compressStream(m_storage, *stream, &change);
            if (!newStream)
                return;
            // Has to come before the entry is overwritten, because stream points into the object
            // held there. Only data bytes are counted: a stream going from 100 to 80 adds 20,
            // although its new filter entry takes 19 of them back.
            saved += stream->getContent()->size() - newStream->getContent()->size();
            ++(change == StreamChange::Compressed ? compressed : recompressed);
            entries[number].object = PDFObject::createStream(std::move(*newStream));
        }
        catch (const PDFException&)
        {
            // Data that does not decode stays as it was.
        }
        catch (const std::bad_alloc&)
        {
        }
    });
    m_storage.setObjects(std::move(objects));
    emit optimizationProgress(tr("Flate streams recompressed: %1, uncompressed streams compressed: %2, bytes saved: %3.")
                                  .arg(qint64(recompressed))
                                  .arg(qint64(compressed))
                                  .arg(qint64(saved)));
}

}   // namespace pdf
