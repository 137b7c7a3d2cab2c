// SPDX-License-Identifier: AGPL-3.0-or-later
// Documents as values.
#include "pdfdocument.h"

#include "pdfencoding.h"

#include <QtCore/QCoreApplication>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

namespace pdf
{

namespace
{

// Deeper page trees than this are damaged or hostile; real files stay far below.
constexpr int MAX_PAGE_TREE_DEPTH = 256;
// A node below this depth is dropped with its subtree, while the names found elsewhere in the tree
// are kept.
constexpr int MAX_NAME_TREE_DEPTH = 64;
// This bound also ends cycles of references: if object 5 is a reference to 6 and 6 one to 5, the
// walk stops after 32 steps.
constexpr int MAX_REFERENCE_CHAIN = 32;
// No real file comes near this; a larger number is damage or an attack on memory.
constexpr PDFInteger MAX_OBJECT_NUMBER = 10'000'000;
// Room made ahead for the pages a page tree claims; more grows as they come.
constexpr PDFInteger MAX_RESERVED_PAGES = 10'000;

// One shared null that outlives its callers, so that lookups returning a reference have something
// to point to when they find nothing.
const PDFObject& nullObject()
{
    static const PDFObject null;
    return null;
}

QString tr(const char* text)
{
    return QCoreApplication::translate("pdf::PDFDocument", text);
}

// Accepts any two opposite corners: [100 200 0 0] gives x 0, y 0, width 100, height 200. Because
// PDF's y axis points up, y() of the result is the lower edge. A wrong count or an item that is no
// number gives nullopt, which callers treat like a missing box; a rectangle without area is still
// returned, so they test isValid() themselves.
std::optional<QRectF> readRectangle(const PDFObjectStorage& storage, const PDFObject& object)
{
    const PDFObject& resolved = storage.getObject(object);
    const PDFArray* array = resolved.getArray();
    if (!array || array->getCount() != 4)
    {
        return std::nullopt;
    }
    PDFReal values[4] = {};
    for (size_t i = 0; i < 4; ++i)
    {
        const PDFObject& item = storage.getObject(array->getItem(i));
        if (!item.isNumber())
        {
            return std::nullopt;
        }
        values[i] = item.getNumber();
    }
    const PDFReal left = qMin(values[0], values[2]);
    const PDFReal right = qMax(values[0], values[2]);
    const PDFReal bottom = qMin(values[1], values[3]);
    const PDFReal top = qMax(values[1], values[3]);
    return QRectF(left, bottom, right - left, top - bottom);
}

std::optional<PDFInteger> readInteger(const PDFObjectStorage& storage, const PDFObject& object)
{
    const PDFObject& resolved = storage.getObject(object);
    if (resolved.isInt())
    {
        return resolved.getInteger();
    }
    if (resolved.isReal())
    {
        // Some producers write /Rotate 90.0; an integral real is taken at its value.
        const PDFReal value = resolved.getReal();
        // The cast cuts off the fraction: 90.0 comes back equal and is taken, 90.5 becomes 90,
        // differs and is refused.
        if (value == PDFReal(PDFInteger(value)))
        {
            return PDFInteger(value);
        }
    }
    return std::nullopt;
}

// A missing entry and one of another type both give an empty array, so callers can't tell them
// apart and handle both as "not given".
QByteArray readName(const PDFObjectStorage& storage, const PDFObject& object)
{
    const PDFObject& resolved = storage.getObject(object);
    return resolved.isName() ? resolved.getString() : QByteArray();
}

PageRotation normalizeRotation(PDFInteger degrees)
{
    // The remainder keeps the sign of its left operand in C++: -90 stays -90 and becomes 270
    // below, while 450 becomes 90 at once.
    PDFInteger normalized = degrees % 360;
    if (normalized < 0)
    {
        normalized += 360;
    }
    switch (normalized)
    {
        case 90:
            return PageRotation::Rotate90;
        case 180:
            return PageRotation::Rotate180;
        case 270:
            return PageRotation::Rotate270;
        default:
            // Rotations that are not multiples of 90 degrees are invalid and ignored.
            return PageRotation::None;
    }
}

// Walks a name tree (/Names and /Kids), guarding against cycles and depth.
void readNameTree(const PDFObjectStorage& storage, const PDFObject& root, std::map<QByteArray, PDFObject>& result)
{
    struct Node
    {
        PDFObject object;
        int depth = 0;
    };
    // An explicit stack takes the place of recursion, so a deep tree costs heap memory and not
    // call stack.
    std::vector<Node> stack{ { root, 0 } };
    std::set<PDFObjectReference> visited;
    while (!stack.empty())
    {
        Node node = std::move(stack.back());
        stack.pop_back();
        if (node.object.isReference())
        {
            // Nodes reached by reference are remembered, and a second visit is skipped, which ends
            // cycles. Nodes written directly inside their parent have no reference to remember;
            // the depth limit covers them.
            if (!visited.insert(node.object.getReference()).second)
            {
                continue;
            }
        }
        const PDFDictionary* dictionary = storage.getDictionaryFromObject(node.object);
        if (!dictionary || node.depth > MAX_NAME_TREE_DEPTH)
        {
            continue;
        }
        if (const PDFArray* names = storage.getObject(dictionary->get("Names")).getArray())
        {
            // Keys and values alternate. The test on i + 1 drops a last key without a value: [a 1
            // b] yields just a.
            for (size_t i = 0; i + 1 < names->getCount(); i += 2)
            {
                const PDFObject& key = storage.getObject(names->getItem(i));
                if (key.isString() || key.isName())
                {
                    // emplace leaves an existing key alone, so the first occurrence in tree order
                    // wins. The value is stored as found, possibly still a reference.
                    result.emplace(key.getString(), names->getItem(i + 1));
                }
            }
        }
        if (const PDFArray* kids = storage.getObject(dictionary->get("Kids")).getArray())
        {
            // Pushed from last to first, so that the first kid is popped first and the names come
            // in the order of the tree. With duplicate keys this order decides which value is
            // kept.
            for (auto it = kids->getItems().rbegin(); it != kids->getItems().rend(); ++it)
            {
                stack.push_back({ *it, node.depth + 1 });
            }
        }
    }
}

}   // namespace

// ---------------------------------------------------------------------------
// PDFObjectStorage

// Entries read on first use. Readers of a read entry never lock: its state is
// published with release and checked with acquire. The loader (one parser of
// the file, not shareable between threads) runs under the mutex.
struct PDFObjectStorage::LazyTable
{
    PDFObjects objects;  // never resized nor detached while pending
    // Taken once from the final buffer of `objects`. Entries are written through this pointer,
    // since a writing access to the list itself could detach it and leave readers with the old
    // buffer.
    Entry* entries = nullptr;
    // One flag per entry. Once a flag is true its entry is not written again, which is what lets
    // readers use it without the mutex.
    std::unique_ptr<std::atomic<bool>[]> loaded;
    std::atomic<bool> complete = false;
    PDFObjects completeObjects;  // set once, before complete

    std::mutex mutex;
    ObjectLoader loader;
    // Entries still to be read, changed under the mutex. Each entry is counted down once, because
    // loadLocked is called only for an entry whose flag is still false.
    PDFInteger pendingCount = 0;
    // Where loadPending goes on. Every entry below it is read already; it starts at 1 because
    // entry 0 is not read on demand.
    PDFInteger nextPending = 1;
    // The highest number whose entry holds something. It marks where the finished table is cut:
    // with 10 entries and a value of 6, entries 0 to 6 remain.
    PDFInteger lastTaken = 0;

    // Each returns the loader once the last entry is read, to be let go of
    // after the mutex is released.
    ObjectLoader loadLocked(PDFInteger number)
    {
        // The loader fills a local entry, so one that fails halfway leaves nothing half written in
        // the table.
        Entry entry;
        bool taken = false;
        try
        {
            taken = loader(number, &entry);
        }
        catch (...)
        {
            // A loader that failed leaves the entry free, as a damaged object.
            taken = false;
        }
        if (taken)
        {
            entries[number] = std::move(entry);
            // Entries are read in any order, as readers ask for them, so a lower number must not
            // pull the mark back.
            lastTaken = std::max(lastTaken, number);
        }
        // Comes after the entry is written: a reader that sees true through its acquire load also
        // sees the finished entry. A failed entry is marked too, so it is not tried again and the
        // count still reaches zero.
        loaded[number].store(true, std::memory_order_release);
        if (--pendingCount > 0)
        {
            return ObjectLoader();
        }
        // Trailing entries that hold nothing are no part of the table, as in
        // a table read whole.
        completeObjects = lastTaken + 1 < objects.size() ? objects.first(lastTaken + 1) : objects;
        // Published after completeObjects is set, as others read that list without the mutex once
        // they see this flag.
        complete.store(true, std::memory_order_release);
        return std::move(loader);
    }

    // The returned pointer stays good as long as the table lives, since the buffer is not
    // reallocated. Entry 0, negative numbers and numbers past the end give null.
    const Entry* get(PDFInteger number)
    {
        if (number <= 0 || number >= objects.size())
        {
            return nullptr;
        }
        if (!loaded[number].load(std::memory_order_acquire))
        {
            // Declared before the lock, so it is destroyed after the mutex is released. Whatever
            // the spent loader holds is then freed without keeping other readers waiting.
            ObjectLoader spent;
            std::lock_guard lock(mutex);
            // Another thread may have read the entry while this one waited for the mutex. Relaxed
            // order is enough here, because the mutex orders the accesses.
            if (!loaded[number].load(std::memory_order_relaxed))
            {
                spent = loadLocked(number);
            }
        }
        return &entries[number];
    }

    // Reads up to `count` pending entries (all for a negative count); true
    // when none is left.
    bool loadPending(PDFInteger count)
    {
        if (complete.load(std::memory_order_acquire))
        {
            return true;
        }
        // Must stand before the lock for the same reason as in get(): the loader is destroyed
        // after the mutex is free.
        ObjectLoader spent;
        std::lock_guard lock(mutex);
        // Entries that readers have fetched already are passed over without using up the count. A
        // negative count moves away from zero, so it doesn't stop the loop and everything left is
        // read.
        for (; nextPending < objects.size() && pendingCount > 0 && count != 0; ++nextPending)
        {
            if (!loaded[nextPending].load(std::memory_order_relaxed))
            {
                spent = loadLocked(nextPending);
                --count;
            }
        }
        return pendingCount == 0;
    }
};

PDFObjectStorage::PDFObjectStorage(PDFObjects objects, PDFObject trailerDictionary, PDFSecurityHandlerPointer securityHandler)
    : m_objects(std::move(objects)), m_trailerDictionary(std::move(trailerDictionary)), m_securityHandler(std::move(securityHandler))
{
}

// Builds a storage whose marked entries are read through the loader when first asked for. If none
// turns out to be pending, the result is an ordinary storage and the loader is not kept.
PDFObjectStorage::PDFObjectStorage(PDFObjects objects, std::vector<bool> pending, ObjectLoader loader, PDFObject trailerDictionary,
                                   PDFSecurityHandlerPointer securityHandler)
    : m_trailerDictionary(std::move(trailerDictionary)), m_securityHandler(std::move(securityHandler))
{
    if (objects.isEmpty())
    {
        // Object number 0 is the head of the free list in a PDF file, with generation 65535. With
        // this entry in place real objects start at 1.
        objects.append(Entry{ 65535, PDFObject() });
    }
    auto table = std::make_shared<LazyTable>();
    const PDFInteger count = objects.size();
    table->loaded = std::make_unique<std::atomic<bool>[]>(size_t(count));
    for (PDFInteger number = 0; number < count; ++number)
    {
        // Entry 0 can't be pending, and entries beyond the end of a shorter `pending` count as
        // read already.
        const bool isPending = number > 0 && size_t(number) < pending.size() && pending[size_t(number)];
        // No other thread knows the table yet, so relaxed order is enough.
        table->loaded[number].store(!isPending, std::memory_order_relaxed);
        if (isPending)
        {
            ++table->pendingCount;
        }
        else if (!objects.at(number).object.isNull())
        {
            // Numbers rise in this loop, so the last assignment is the highest filled entry. The
            // loader may raise it later.
            table->lastTaken = number;
        }
    }
    table->objects = std::move(objects);
    // Taken after the move into the table, and through the writable data(), so that any detaching
    // happens now and the pointer holds from here on.
    table->entries = table->objects.data();
    if (table->pendingCount == 0)
    {
        m_objects = std::move(table->objects);
        return;
    }
    // From here m_objects stays empty and the objects are reached through m_lazy. Methods that
    // touch m_objects therefore check m_lazy first or detach from it.
    table->loader = std::move(loader);
    m_lazy = std::move(table);
}

const PDFObjectStorage::Entry* PDFObjectStorage::getEntry(PDFInteger number) const
{
    if (m_lazy)
    {
        return m_lazy->get(number);
    }
    if (number <= 0 || number >= m_objects.size())
    {
        return nullptr;
    }
    return &m_objects.at(number);
}

// Costly on a storage that loads on demand: it reads every entry still pending before it returns.
// loadPending returns after completeObjects is set, even if another thread read the last entry.
const PDFObjectStorage::PDFObjects& PDFObjectStorage::getObjects() const
{
    if (m_lazy)
    {
        m_lazy->loadPending(-1);
        return m_lazy->completeObjects;
    }
    return m_objects;
}

bool PDFObjectStorage::isLoadingOnDemand() const
{
    return m_lazy && !m_lazy->complete.load(std::memory_order_acquire);
}

bool PDFObjectStorage::hasObjects() const
{
    // A lazy table exists only if at least one entry was pending at the start, so its presence is
    // enough and nothing has to be read.
    return m_lazy || !m_objects.isEmpty();
}

std::function<void()> PDFObjectStorage::createBackgroundLoader() const
{
    // One entry at a time: a reader waiting for another entry waits for one
    // object at most (one may cost the parsing of a whole object stream).
    constexpr PDFInteger ENTRIES_PER_RUN = 1;
    // A weak pointer, so that the background work doesn't keep the table of a closed document
    // alive. For a storage without a lazy table it is empty, and the returned function ends at
    // once.
    std::weak_ptr<LazyTable> weakTable = m_lazy;
    return [weakTable]() {
        // Locked anew for each entry, so the strong pointer is released between entries and the
        // loop ends soon after the last storage using the table is gone.
        while (std::shared_ptr<LazyTable> table = weakTable.lock())
        {
            if (table->loadPending(ENTRIES_PER_RUN))
            {
                break;
            }
        }
    };
}

// Turns a storage that loads on demand into an ordinary one by reading all that is pending. It has
// to run before any change: the lazy table may be shared with other storages, and readers use its
// entries without a lock.
void PDFObjectStorage::detachFromLazyTable()
{
    if (m_lazy)
    {
        // The list is copied before the reset, since the reference returned by getObjects() points
        // into the table.
        m_objects = getObjects();
        m_lazy.reset();
    }
}

// The generation must match too: if entry 7 has generation 1, the reference 7 0 R is stale and
// leads to null.
const PDFObject& PDFObjectStorage::getObject(PDFObjectReference reference) const
{
    const Entry* entry = getEntry(reference.objectNumber);
    return entry && entry->generation == reference.generation ? entry->object : nullObject();
}

const PDFObject& PDFObjectStorage::getObject(const PDFObject& object) const
{
    // An object whose whole value is a reference stands for what that
    // reference leads to, as MuPDF (which draws the pages) and the writer
    // (which writes such objects as their target) read it.
    return getObjectResolved(object);
}

// An object that is no reference is returned as itself, so the result lives no longer than the
// argument. A chain that hasn't ended after the step limit, such as a cycle, counts as null.
const PDFObject& PDFObjectStorage::getObjectResolved(const PDFObject& object) const
{
    const PDFObject* current = &object;
    for (int i = 0; i < MAX_REFERENCE_CHAIN && current->isReference(); ++i)
    {
        current = &getObject(current->getReference());
    }
    return current->isReference() ? nullObject() : *current;
}

// For a stream this gives the stream's own dictionary. Callers that must not take a stream for a
// dictionary use getObject(...).getDictionary() instead, as the page tree walk does.
const PDFDictionary* PDFObjectStorage::getDictionaryFromObject(const PDFObject& object) const
{
    const PDFObject& resolved = getObjectResolved(object);
    if (const PDFDictionary* dictionary = resolved.getDictionary())
    {
        return dictionary;
    }
    if (const PDFStream* stream = resolved.getStream())
    {
        return stream->getDictionary();
    }
    return nullptr;
}

// Appends at the end and doesn't reuse free entries. Growing the table can move it, so pointers
// and references obtained from this storage earlier must not be used afterwards.
PDFObjectReference PDFObjectStorage::addObject(PDFObject object)
{
    detachFromLazyTable();
    if (m_objects.isEmpty())
    {
        // Fills number 0 first, so the first object added to an empty storage becomes 1 0 R.
        m_objects.append(Entry{ 65535, PDFObject() });
    }
    m_objects.append(Entry{ 0, std::move(object) });
    return PDFObjectReference(m_objects.size() - 1, 0);
}

void PDFObjectStorage::setObject(PDFObjectReference reference, PDFObject object)
{
    // Checked before anything is changed, so a refused reference leaves the storage as it was. The
    // upper limit keeps one huge number from blowing up the table in the resize below.
    if (reference.objectNumber <= 0 || reference.objectNumber > MAX_OBJECT_NUMBER)
    {
        throw PDFException(tr("Invalid object reference %1 %2 R.").arg(reference.objectNumber).arg(reference.generation));
    }
    detachFromLazyTable();
    if (m_objects.isEmpty())
    {
        m_objects.append(Entry{ 65535, PDFObject() });
    }
    if (reference.objectNumber >= m_objects.size())
    {
        // Numbers in between become default entries: setting object 12 in a table of 5 makes 13
        // entries, with 5 to 11 new and unfilled.
        m_objects.resize(reference.objectNumber + 1);
    }
    Entry& entry = m_objects[reference.objectNumber];
    // The new generation replaces the old one, so references that carry another generation lead to
    // null from now on.
    entry.generation = reference.generation;
    entry.object = std::move(object);
}

bool PDFObjectStorage::operator==(const PDFObjectStorage& other) const
{
    const EncryptionMode mode = m_securityHandler ? m_securityHandler->getMode() : EncryptionMode::None;
    const EncryptionMode otherMode = other.m_securityHandler ? other.m_securityHandler->getMode() : EncryptionMode::None;
    // The cheap comparisons come first, because getObjects() makes both storages read everything
    // still pending. Of the security handlers only the mode counts, so keys and passwords play no
    // part in equality.
    return mode == otherMode && m_trailerDictionary == other.m_trailerDictionary && getObjects() == other.getObjects();
}

// ---------------------------------------------------------------------------
// PDFPage

QRectF PDFPage::getRotatedBox(const QRectF& box, PageRotation rotation)
{
    if (rotation == PageRotation::Rotate90 || rotation == PageRotation::Rotate270)
    {
        // A quarter turn exchanges the axes, position included: x 10, y 20, 100 by 200 becomes x
        // 20, y 10, 200 by 100. A half turn leaves the box as it is.
        return QRectF(box.y(), box.x(), box.height(), box.width());
    }
    return box;
}

QSizeF PDFPage::getRotatedSize(const QSizeF& size, PageRotation rotation)
{
    if (rotation == PageRotation::Rotate90 || rotation == PageRotation::Rotate270)
    {
        return size.transposed();
    }
    return size;
}

QRectF PDFPage::getRectMM(const QRectF& rect)
{
    // An inch is 72 points or 25.4 mm, so a width of 612 points becomes 215.9 mm.
    constexpr PDFReal POINT_TO_MM = 25.4 / 72.0;
    return QRectF(rect.x() * POINT_TO_MM, rect.y() * POINT_TO_MM, rect.width() * POINT_TO_MM, rect.height() * POINT_TO_MM);
}

// /Contents may be one stream or an array of streams. The order of the array is kept, since the
// parts together form one sequence of operators; items that lead to no stream are left out, and a
// page without contents gives an empty list.
std::vector<PDFObject> PDFPage::getContentStreams(const PDFObjectStorage& storage) const
{
    std::vector<PDFObject> result;
    const PDFObject& contents = storage.getObject(m_contents);
    if (contents.isStream())
    {
        result.push_back(contents);
    }
    else if (const PDFArray* array = contents.getArray())
    {
        for (const PDFObject& item : *array)
        {
            const PDFObject& stream = storage.getObject(item);
            if (stream.isStream())
            {
                result.push_back(stream);
            }
        }
    }
    return result;
}

// Builds a page from its own dictionary plus the attributes collected from its ancestors. The
// media box has to be settled first, because the other boxes are clipped to it, and the crop box
// next, because it is the fallback for the remaining three.
PDFPage PDFPage::parse(const PDFObjectStorage& storage, PDFObjectReference reference, const PDFDictionary* pageDictionary,
                       const PDFObject& inheritedResources, const QRectF& inheritedMediaBox, std::optional<QRectF> inheritedCropBox,
                       PDFInteger inheritedRotation)
{
    PDFPage page;
    page.m_pageReference = reference;

    page.m_mediaBox = readRectangle(storage, pageDictionary->get("MediaBox")).value_or(inheritedMediaBox);
    // A box without width or height is invalid to Qt, as in [0 0 0 792]. The inherited box is
    // tried next, then US Letter, so a page ends up with a usable area.
    if (!page.m_mediaBox.isValid())
    {
        page.m_mediaBox = inheritedMediaBox.isValid() ? inheritedMediaBox : QRectF(0, 0, 612, 792);
    }

    std::optional<QRectF> cropBox = readRectangle(storage, pageDictionary->get("CropBox"));
    // A malformed /CropBox reads as missing, so it too falls back to the inherited one.
    if (!cropBox)
    {
        cropBox = inheritedCropBox;
    }
    // The crop box is clipped to the media box; an empty result means "use the media box".
    QRectF crop = cropBox ? cropBox->intersected(page.m_mediaBox) : page.m_mediaBox;
    page.m_cropBox = crop.isValid() ? crop : page.m_mediaBox;

    // These three boxes are not inherited in PDF. A missing box, or one lying wholly outside the
    // media box, becomes the crop box.
    auto readBox = [&](const char* key) {
        std::optional<QRectF> box = readRectangle(storage, pageDictionary->get(key));
        QRectF clipped = box ? box->intersected(page.m_mediaBox) : page.m_cropBox;
        return clipped.isValid() ? clipped : page.m_cropBox;
    };
    page.m_bleedBox = readBox("BleedBox");
    page.m_trimBox = readBox("TrimBox");
    page.m_artBox = readBox("ArtBox");

    // The page's own value wins even if it is 0, which lets a page undo an inherited turn of 90. A
    // value such as 45 also wins and then becomes no rotation; the inherited one isn't tried
    // again.
    page.m_rotation = normalizeRotation(readInteger(storage, pageDictionary->get("Rotate")).value_or(inheritedRotation));

    const PDFObject& resources = pageDictionary->get("Resources");
    // Only a missing or null entry inherits. Resources are taken whole from one level and not
    // merged with those of the ancestors.
    page.m_resources = resources.isNull() ? inheritedResources : resources;
    page.m_contents = pageDictionary->get("Contents");

    if (const PDFArray* annotations = storage.getObject(pageDictionary->get("Annots")).getArray())
    {
        for (const PDFObject& annotation : *annotations)
        {
            // Annotations are kept by reference, so one written directly inside the array is left
            // out of this list.
            if (annotation.isReference())
            {
                page.m_annotations.push_back(annotation.getReference());
            }
        }
    }
    return page;
}

// ---------------------------------------------------------------------------
// PDFViewerPreferences

PDFViewerPreferences PDFViewerPreferences::parse(const PDFObject& object, const PDFObjectStorage& storage)
{
    PDFViewerPreferences result;
    const PDFDictionary* dictionary = storage.getDictionaryFromObject(object);
    if (!dictionary)
    {
        return result;
    }

    // Keys are recorded whatever their value, including ones not read below, so a setting that is
    // absent can be told from one that equals the default.
    for (const auto& [key, value] : *dictionary)
    {
        result.m_presentKeys.append(key.getString());
    }

    const std::pair<const char*, Option> booleanOptions[] = {
        { "HideToolbar", HideToolbar },   { "HideMenubar", HideMenubar },         { "HideWindowUI", HideWindowUI },
        { "FitWindow", FitWindow },       { "CenterWindow", CenterWindow },       { "DisplayDocTitle", DisplayDocTitle },
        { "PickTrayByPDFSize", PickTrayByPDFSize },
    };
    for (const auto& [key, option] : booleanOptions)
    {
        const PDFObject& value = storage.getObject(dictionary->get(key));
        // Only a true value sets the flag. False, a missing key and a value of another type leave
        // it as it was.
        if (value.isBool() && value.getBool())
        {
            result.m_options |= option;
        }
    }

    // Here and in the settings below, an unknown name leaves the default of the new object in
    // place.
    const QByteArray nonFullScreen = readName(storage, dictionary->get("NonFullScreenPageMode"));
    if (nonFullScreen == "UseOutlines")
        result.m_nonFullScreenPageMode = NonFullScreenPageMode::UseOutline;
    else if (nonFullScreen == "UseThumbs")
        result.m_nonFullScreenPageMode = NonFullScreenPageMode::UseThumbnails;
    else if (nonFullScreen == "UseOC")
        result.m_nonFullScreenPageMode = NonFullScreenPageMode::UseOptionalContent;

    if (readName(storage, dictionary->get("Direction")) == "R2L")
        result.m_direction = Direction::RightToLeft;
    if (readName(storage, dictionary->get("PrintScaling")) == "None")
        result.m_printScaling = PrintScaling::None;

    const QByteArray duplex = readName(storage, dictionary->get("Duplex"));
    if (duplex == "Simplex")
        result.m_duplex = Duplex::Simplex;
    else if (duplex == "DuplexFlipShortEdge")
        result.m_duplex = Duplex::DuplexFlipShortEdge;
    else if (duplex == "DuplexFlipLongEdge")
        result.m_duplex = Duplex::DuplexFlipLongEdge;

    if (const PDFArray* ranges = storage.getObject(dictionary->get("PrintPageRange")).getArray())
    {
        // The array holds pairs of first and last page: [1 3 5 5 9] gives 1 to 3 and 5 to 5, and
        // the lone 9 is dropped. A pair with an unreadable number is skipped as a whole, so later
        // pairs keep their alignment.
        for (size_t i = 0; i + 1 < ranges->getCount(); i += 2)
        {
            std::optional<PDFInteger> first = readInteger(storage, ranges->getItem(i));
            std::optional<PDFInteger> last = readInteger(storage, ranges->getItem(i + 1));
            if (first && last)
            {
                result.m_printPageRanges.emplace_back(*first, *last);
            }
        }
    }
    // A missing or unreadable count becomes 1. Others are forced into 1 to 5, so 0 gives 1 and 9
    // gives 5.
    result.m_numberOfCopies = std::clamp<PDFInteger>(readInteger(storage, dictionary->get("NumCopies")).value_or(1), 1, 5);
    return result;
}

// ---------------------------------------------------------------------------
// PDFDocumentInfo

PDFDocumentInfo PDFDocumentInfo::parse(const PDFObject& object, const PDFObjectStorage& storage)
{
    PDFDocumentInfo info;
    const PDFDictionary* dictionary = storage.getDictionaryFromObject(object);
    if (!dictionary)
    {
        return info;
    }

    // Text and date entries must be strings. Any other type counts as not given and yields an
    // empty value.
    auto readText = [&](const PDFObject& value) -> QString {
        const PDFObject& resolved = storage.getObject(value);
        return resolved.isString() ? PDFEncoding::convertTextString(resolved.getString()) : QString();
    };
    auto readDate = [&](const PDFObject& value) -> QDateTime {
        const PDFObject& resolved = storage.getObject(value);
        return resolved.isString() ? PDFEncoding::convertToDateTime(resolved.getString()) : QDateTime();
    };

    for (const auto& [keyString, value] : *dictionary)
    {
        const QByteArray& key = keyString.getString();
        if (key == "Title")
            info.title = readText(value);
        else if (key == "Author")
            info.author = readText(value);
        else if (key == "Subject")
            info.subject = readText(value);
        else if (key == "Keywords")
            info.keywords = readText(value);
        else if (key == "Creator")
            info.creator = readText(value);
        else if (key == "Producer")
            info.producer = readText(value);
        else if (key == "CreationDate")
            info.creationDate = readDate(value);
        else if (key == "ModDate")
            info.modifiedDate = readDate(value);
        else if (key == "Trapped")
        {
            // Both the boolean and the name form are accepted. Anything else, the name Unknown
            // included, leaves the default.
            const PDFObject& trapped = storage.getObject(value);
            if (trapped.isBool())
                info.trapped = trapped.getBool() ? Trapped::True : Trapped::False;
            else if (trapped.isName() && trapped.getString() == "True")
                info.trapped = Trapped::True;
            else if (trapped.isName() && trapped.getString() == "False")
                info.trapped = Trapped::False;
        }
        else
        {
            const PDFObject& resolved = storage.getObject(value);
            if (resolved.isString())
            {
                // The type of an unknown key isn't known beforehand, so a date is tried first and
                // text is the fallback. A text that happens to read as a date is therefore stored
                // as a date. Arrays, dictionaries and nulls match no branch and are not recorded.
                const QDateTime date = PDFEncoding::convertToDateTime(resolved.getString());
                info.extra[key] = date.isValid() ? QVariant(date) : QVariant(PDFEncoding::convertTextString(resolved.getString()));
            }
            else if (resolved.isName())
                info.extra[key] = QString::fromLatin1(resolved.getString());
            else if (resolved.isInt())
                info.extra[key] = qint64(resolved.getInteger());
            else if (resolved.isReal())
                info.extra[key] = resolved.getReal();
            else if (resolved.isBool())
                info.extra[key] = resolved.getBool();
        }
    }
    return info;
}

// ---------------------------------------------------------------------------
// PDFCatalog

PDFCatalog PDFCatalog::parse(const PDFObject& catalogObject, const PDFObjectStorage& storage)
{
    const PDFDictionary* catalog = storage.getDictionaryFromObject(catalogObject);
    if (!catalog)
    {
        throw PDFException(tr("The document has no catalog."));
    }

    PDFCatalog result;
    // Stored as given, usually a reference, and not as the dictionary it leads to.
    result.m_catalog = catalogObject;

    // Flatten the page tree. Kids are visited in order with the attributes that
    // pages inherit; a node reached twice (cycle or shared subtree) is skipped.
    struct Node
    {
        PDFObject object;
        PDFObject resources;
        QRectF mediaBox;
        std::optional<QRectF> cropBox;
        PDFInteger rotation = 0;
        int depth = 0;
    };
    std::vector<Node> stack;
    // The root starts with what pages get if no ancestor says otherwise: US Letter, no crop box,
    // no rotation.
    stack.push_back({ catalog->get("Pages"), PDFObject(), QRectF(0, 0, 612, 792), std::nullopt, 0, 0 });
    std::set<PDFObjectReference> visited;
    const PDFObject& pagesRoot = storage.getObject(catalog->get("Pages"));
    const PDFDictionary* pagesRootDictionary = storage.getDictionaryFromObject(pagesRoot);
    // Checked before the walk, which would pass over a bad root silently and give a document
    // without pages.
    if (!pagesRootDictionary)
    {
        throw PDFException(tr("The document has no page tree."));
    }
    // Room for the pages the tree claims, up to what a hostile count may cost.
    if (const std::optional<PDFInteger> count = readInteger(storage, pagesRootDictionary->get("Count")); count && *count > 0)
    {
        // The claimed count is just a hint for memory: a count of 3,000,000 reserves 10,000
        // places, and the number of pages comes from the walk.
        result.m_pages.reserve(size_t(std::min<PDFInteger>(*count, MAX_RESERVED_PAGES)));
    }

    while (!stack.empty())
    {
        Node node = std::move(stack.back());
        stack.pop_back();

        // Stays a default reference for a node written directly in its parent's /Kids, and the
        // page gets it in that form.
        PDFObjectReference reference;
        if (node.object.isReference())
        {
            reference = node.object.getReference();
            if (!visited.insert(reference).second)
            {
                continue;
            }
        }
        const PDFObject& resolved = storage.getObject(node.object);
        const PDFDictionary* dictionary = resolved.getDictionary();
        if (!dictionary || node.depth > MAX_PAGE_TREE_DEPTH)
        {
            continue;
        }

        const QByteArray type = readName(storage, dictionary->get("Type"));
        const PDFArray* kids = storage.getObject(dictionary->get("Kids")).getArray();
        // /Type decides where it is one of the two known names. Otherwise the presence of /Kids
        // does, so an untyped dictionary with kids is a node and one without is a page.
        // makePageTreeIndirect has the same test, and the two must agree.
        const bool isPageNode = type == "Pages" || (type != "Page" && kids);
        if (isPageNode)
        {
            Node inherited;
            inherited.resources = dictionary->get("Resources").isNull() ? node.resources : dictionary->get("Resources");
            // Each attribute is the node's own or, failing that, the one passed down to it, so the
            // nearest ancestor wins. An unreadable value counts as missing.
            inherited.mediaBox = readRectangle(storage, dictionary->get("MediaBox")).value_or(node.mediaBox);
            inherited.cropBox = readRectangle(storage, dictionary->get("CropBox"));
            if (!inherited.cropBox)
            {
                inherited.cropBox = node.cropBox;
            }
            inherited.rotation = readInteger(storage, dictionary->get("Rotate")).value_or(node.rotation);
            inherited.depth = node.depth + 1;
            if (kids)
            {
                // The last kid is pushed first: for [A B C] the stack pops A, then all pages below
                // A, then B. The page index is the position in m_pages, so this order is what
                // numbers the pages.
                for (auto it = kids->getItems().rbegin(); it != kids->getItems().rend(); ++it)
                {
                    Node child = inherited;
                    child.object = *it;
                    stack.push_back(std::move(child));
                }
            }
        }
        else
        {
            result.m_pages.push_back(PDFPage::parse(storage, reference, dictionary, node.resources, node.mediaBox, node.cropBox, node.rotation));
        }
    }

    // A missing layout means the default, whereas a name not known here gives Invalid, so the two
    // cases stay distinct.
    const QByteArray pageLayout = readName(storage, catalog->get("PageLayout"));
    if (pageLayout.isEmpty() || pageLayout == "SinglePage")
        result.m_pageLayout = PageLayout::SinglePage;
    else if (pageLayout == "OneColumn")
        result.m_pageLayout = PageLayout::OneColumn;
    else if (pageLayout == "TwoColumnLeft")
        result.m_pageLayout = PageLayout::TwoColumnLeft;
    else if (pageLayout == "TwoColumnRight")
        result.m_pageLayout = PageLayout::TwoColumnRight;
    else if (pageLayout == "TwoPageLeft")
        result.m_pageLayout = PageLayout::TwoPagesLeft;
    else if (pageLayout == "TwoPageRight")
        result.m_pageLayout = PageLayout::TwoPagesRight;
    else
        result.m_pageLayout = PageLayout::Invalid;

    const QByteArray pageMode = readName(storage, catalog->get("PageMode"));
    if (pageMode.isEmpty() || pageMode == "UseNone")
        result.m_pageMode = PageMode::UseNone;
    else if (pageMode == "UseOutlines")
        result.m_pageMode = PageMode::UseOutlines;
    else if (pageMode == "UseThumbs")
        result.m_pageMode = PageMode::UseThumbnails;
    else if (pageMode == "FullScreen")
        result.m_pageMode = PageMode::Fullscreen;
    else if (pageMode == "UseOC")
        result.m_pageMode = PageMode::UseOptionalContent;
    else if (pageMode == "UseAttachments")
        result.m_pageMode = PageMode::UseAttachments;
    else
        result.m_pageMode = PageMode::Invalid;

    result.m_viewerPreferences = PDFViewerPreferences::parse(catalog->get("ViewerPreferences"), storage);
    // These entries are kept as found, so they may still be references, and whoever reads them has
    // to resolve them through the storage.
    result.m_openAction = catalog->get("OpenAction");
    result.m_outlines = catalog->get("Outlines");
    result.m_acroForm = catalog->get("AcroForm");
    result.m_requirements = catalog->get("Requirements");
    result.m_metadata = catalog->get("Metadata");
    result.m_names = catalog->get("Names");
    result.m_optionalContentProperties = catalog->get("OCProperties");
    result.m_documentSecurityStore = catalog->get("DSS");

    if (const PDFDictionary* uri = storage.getDictionaryFromObject(catalog->get("URI")))
    {
        const PDFObject& base = storage.getObject(uri->get("Base"));
        if (base.isString())
        {
            result.m_baseURI = base.getString();
        }
    }
    const PDFObject& language = storage.getObject(catalog->get("Lang"));
    if (language.isString())
    {
        result.m_language = language.getString();
    }

    // Named destinations: the old /Dests dictionary first, the name tree wins on conflict.
    if (const PDFDictionary* dests = storage.getDictionaryFromObject(catalog->get("Dests")))
    {
        for (const auto& [key, value] : *dests)
        {
            result.m_namedDestinations[key.getString()] = value;
        }
    }
    if (const PDFDictionary* names = storage.getDictionaryFromObject(catalog->get("Names")))
    {
        std::map<QByteArray, PDFObject> treeDestinations;
        // Read into a map of its own, because readNameTree doesn't replace existing keys. Going
        // straight into m_namedDestinations would let the old /Dests entries win.
        readNameTree(storage, names->get("Dests"), treeDestinations);
        for (auto& [key, value] : treeDestinations)
        {
            result.m_namedDestinations[key] = std::move(value);
        }
        // This map is still empty, so the tree can be read into it directly.
        readNameTree(storage, names->get("EmbeddedFiles"), result.m_embeddedFiles);
    }
    return result;
}

// A linear search over the pages. The reference is compared as it stood in /Kids, so one that
// reaches the page through another reference isn't matched.
PDFInteger PDFCatalog::getPageIndexFromPageReference(PDFObjectReference reference) const
{
    for (size_t i = 0; i < m_pages.size(); ++i)
    {
        if (m_pages[i].getPageReference() == reference)
        {
            return PDFInteger(i);
        }
    }
    return INVALID_PAGE_INDEX;
}

// An unknown name gives a null object. A known one gives the value as stored, which may still be a
// reference.
PDFObject PDFCatalog::getNamedDestination(const QByteArray& name) const
{
    auto it = m_namedDestinations.find(name);
    if (it == m_namedDestinations.end())
    {
        return PDFObject();
    }
    return it->second;
}

// Rewrites the page tree in place so that the root, nodes and pages it reaches are objects of
// their own, listed by reference. Returns the numbers of the objects added or changed, sorted and
// without repeats; a sound tree gives an empty list. A catalog parsed earlier isn't updated.
std::vector<PDFInteger> PDFCatalog::makePageTreeIndirect(PDFObjectStorage* storage)
{
    std::vector<PDFInteger> changed;
    // The object at the end of a chain of references, where a change goes.
    auto target = [storage](PDFObjectReference reference) {
        // Bounded like the other chain walks. If the chain is a cycle, the result is still a
        // reference object and the callers' dictionary checks fail.
        for (int i = 0; i < MAX_REFERENCE_CHAIN && storage->getObject(reference).isReference(); ++i)
        {
            reference = storage->getObject(reference).getReference();
        }
        return reference;
    };
    auto setDictionaryEntry = [&](PDFObjectReference reference, const char* key, PDFObject value) {
        // Works on a copy, since the stored dictionary is replaced as a whole. The reference must
        // lead to a dictionary, as the pointer is used unchecked.
        PDFDictionary dictionary = *storage->getObject(reference).getDictionary();
        dictionary.setEntry(key, std::move(value));
        storage->setObject(reference, PDFObject::createDictionary(std::move(dictionary)));
        changed.push_back(reference.objectNumber);
    };

    const PDFDictionary* trailer = storage->getTrailerDictionary().getDictionary();
    const PDFObject& rootObject = trailer ? trailer->get("Root") : PDFObject();
    if (!rootObject.isReference())
    {
        return changed;
    }
    const PDFObjectReference catalogReference = target(rootObject.getReference());
    const PDFDictionary* catalog = storage->getObject(catalogReference).getDictionary();
    if (!catalog)
    {
        return changed;
    }
    // A copy, because addObject and setObject below may move the table and leave `catalog`
    // pointing nowhere.
    PDFObject pagesObject = catalog->get("Pages");
    // A page tree root written directly in the catalog gets an object of its own, and the catalog
    // is then pointed at it.
    if (pagesObject.isDictionary())
    {
        const PDFObjectReference pagesReference = storage->addObject(pagesObject);
        changed.push_back(pagesReference.objectNumber);
        pagesObject = PDFObject::createReference(pagesReference);
        setDictionaryEntry(catalogReference, "Pages", pagesObject);
    }
    if (!pagesObject.isReference())
    {
        return changed;
    }

    // The nodes are visited as PDFCatalog::parse visits them: once each, as
    // deep as it goes, the same things taken for nodes.
    std::vector<std::pair<PDFObjectReference, int>> stack = { { pagesObject.getReference(), 0 } };
    std::set<PDFObjectReference> visited;
    while (!stack.empty())
    {
        const auto [nodeReference, depth] = stack.back();
        stack.pop_back();
        const PDFObjectReference reference = target(nodeReference);
        // The reference is remembered as listed, before its chain is followed, as in
        // PDFCatalog::parse.
        if (!visited.insert(nodeReference).second || depth > MAX_PAGE_TREE_DEPTH)
        {
            continue;
        }
        const PDFDictionary* node = storage->getObject(reference).getDictionary();
        if (!node)
        {
            continue;
        }
        const QByteArray type = readName(*storage, node->get("Type"));
        // Copied because it is needed again after kids have been added to the storage, when `node`
        // may no longer be valid.
        const PDFObject kidsObject = node->get("Kids");
        const PDFArray* kids = storage->getObject(kidsObject).getArray();
        // Pages end here, and so do nodes without a /Kids array, as they have no list to rewrite.
        if (!(type == "Pages" || (type != "Page" && kids)) || !kids)
        {
            continue;
        }

        // What leads to no dictionary is no page or node (the catalog passes
        // it by) and goes, and so does a page listed again in the same list
        // (the catalog passes it by too); a reference through objects that
        // are references goes straight to its page, so that a page listed
        // twice that way is seen as one (as written files have it). A copy:
        // adding objects moves the storage's.
        const PDFArray oldKids = *kids;
        PDFArray newKids;
        std::set<PDFObjectReference> listed;
        for (const PDFObject& kid : oldKids)
        {
            if (kid.isDictionary())
            {
                PDFDictionary kidDictionary = *kid.getDictionary();
                // The page now stands on its own, so it has to name the node that lists it.
                kidDictionary.setEntry("Parent", PDFObject::createReference(reference));
                const PDFObjectReference kidReference = storage->addObject(PDFObject::createDictionary(std::move(kidDictionary)));
                changed.push_back(kidReference.objectNumber);
                newKids.appendItem(PDFObject::createReference(kidReference));
            }
            else if (kid.isReference() && storage->getObject(target(kid.getReference())).isDictionary() && listed.insert(target(kid.getReference())).second)
            {
                newKids.appendItem(PDFObject::createReference(target(kid.getReference())));
            }
        }
        // Writing only on a difference keeps intact nodes out of `changed`. For example, [5 0 R, a
        // direct page, 5 0 R] becomes [5 0 R, 20 0 R] if the page is stored as object 20: the page
        // is moved out and the repeat dropped.
        if (!(newKids == oldKids))
        {
            // An array of its own is changed where it is; a list in the node, in the node.
            const PDFObjectReference arrayReference = kidsObject.isReference() ? target(kidsObject.getReference()) : PDFObjectReference();
            if (arrayReference.isValid() && storage->getObject(arrayReference).isArray())
            {
                storage->setObject(arrayReference, PDFObject::createArray(newKids));
                changed.push_back(arrayReference.objectNumber);
            }
            else
            {
                setDictionaryEntry(reference, "Kids", PDFObject::createArray(newKids));
            }
        }
        // Counts down without letting the unsigned index wrap, since the test comes before the
        // decrement takes effect in the body. Pushing from the end makes the first kid the next
        // one visited.
        for (size_t i = newKids.getCount(); i-- > 0;)
        {
            if (newKids.getItem(i).isReference())
            {
                stack.emplace_back(newKids.getItem(i).getReference(), depth + 1);
            }
        }
    }
    // An object can be recorded more than once, as when a node is added and its /Kids are
    // rewritten later. std::unique removes just neighbouring repeats, hence the sort.
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    return changed;
}

// ---------------------------------------------------------------------------
// PDFDocument

PDFDocument::PDFDocument() : m_data(std::make_shared<Data>())
{
}

// The storage must be in place before init(), which parses from it. An exception from there leaves
// the constructor, so no document without a catalog comes out of it.
PDFDocument::PDFDocument(PDFObjectStorage storage, PDFVersion version, QByteArray sourceDataHash) : m_data(std::make_shared<Data>())
{
    m_data->storage = std::move(storage);
    m_data->version = version;
    m_data->sourceDataHash = std::move(sourceDataHash);
    init();
}

void PDFDocument::init()
{
    const PDFDictionary* trailer = m_data->storage.getTrailerDictionary().getDictionary();
    if (!trailer)
    {
        throw PDFException(tr("The document has no trailer dictionary."));
    }
    // Both parts are parsed into locals first. If parsing throws, the shared data still holds its
    // previous catalog and info.
    PDFCatalog catalog = PDFCatalog::parse(trailer->get("Root"), m_data->storage);
    PDFDocumentInfo info = PDFDocumentInfo::parse(trailer->get("Info"), m_data->storage);
    // Copies of this document share the data: they keep theirs, this one gets
    // a fresh block (a document nobody shares yet is filled in place).
    if (m_data.use_count() != 1)
    {
        m_data = std::make_shared<Data>(*m_data);
    }
    m_data->catalog = std::move(catalog);
    m_data->info = std::move(info);
}

void PDFDocument::setSourceData(QByteArray sourceData)
{
    // Copies of a document share one data block, so a shared block is copied before the change and
    // the other copies keep what they had.
    if (m_data.use_count() != 1)
    {
        m_data = std::make_shared<Data>(*m_data);
    }
    m_data->sourceData = std::move(sourceData);
}

// Reads one item of the trailer's /ID array. A missing trailer, a missing array and an item that
// is no string all give an empty result.
QByteArray PDFDocument::getIdPart(size_t index) const
{
    const PDFDictionary* trailer = m_data->storage.getTrailerDictionary().getDictionary();
    if (!trailer)
    {
        return QByteArray();
    }
    const PDFArray* id = m_data->storage.getObject(trailer->get("ID")).getArray();
    if (!id)
    {
        return QByteArray();
    }
    const PDFObject& part = m_data->storage.getObject(id->getItem(index));
    return part.isString() ? part.getString() : QByteArray();
}

bool PDFDocument::operator==(const PDFDocument& other) const
{
    // Copies that still share their data are equal without a look inside, which spares the full
    // comparison and the loading it can trigger.
    if (m_data == other.m_data)
    {
        return true;
    }
    // The source bytes and their hash are not compared, so two documents with the same objects are
    // equal even if their files differ. Catalog and info are derived from the storage and need no
    // check of their own.
    return m_data->version == other.m_data->version && m_data->storage == other.m_data->storage;
}

}   // namespace pdf
