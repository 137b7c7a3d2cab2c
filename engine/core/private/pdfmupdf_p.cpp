// SPDX-License-Identifier: AGPL-3.0-or-later
// MuPDF side of the document reader. MuPDF reports errors by longjmp, so no
// C++ object with a destructor is ever created inside an fz_try block; the
// conversion of parsed objects runs outside of them on direct objects only,
// where MuPDF's accessors cannot throw.
#include "private/pdfmupdf_p.h"
#include "private/pdfmupdfalloc_p.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <QtCore/QHash>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace pdf::mupdf
{

namespace
{

// Nesting deeper than this is not produced by any real writer; deeper objects
// are replaced by null so that converting them cannot exhaust the stack.
constexpr int MAX_OBJECT_DEPTH = 256;
constexpr int MAX_MESSAGES = 50;
// Short arrays of integers and names ([0 0 0] borders, [1 0 0] colours of
// links, ...) repeat thousands of times in real documents; a context shares
// equal ones up to this many distinct arrays.
constexpr size_t MAX_SHARED_ARRAY_LENGTH = 8;
constexpr size_t MAX_SHARED_NAME_LENGTH = 32;
constexpr qsizetype MAX_SHARED_ARRAYS = 4096;
// Names outside MuPDF's table (resource names as /F12 or /Im3, font names)
// repeat on page after page; a context shares this many distinct ones.
constexpr qsizetype MAX_SHARED_NAMES = 8192;

// MuPDF keeps reals as float; the shortest text of the float read back as a
// double gives the number as written in the file (0.1, not 0.100000001490116).
PDFReal floatToReal(float value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    if (result.ec != std::errc())
    {
        return value;
    }
    double converted = value;
    std::from_chars(buffer, result.ptr, converted);
    return converted;
}

// MuPDF's reason, with the technical ones a reader cannot act on put in words.
QString describeError(const char* message)
{
    const QString text = QString::fromUtf8(message);
    if (text.contains(QLatin1String("exception stack overflow")))
    {
        return QStringLiteral("its contents are nested too deeply");
    }
    if (text.contains(QLatin1String("malloc")) || text.contains(QLatin1String("out of memory")))
    {
        return QStringLiteral("it needs more memory than is allowed for one document");
    }
    return text;
}

// True when only white space stands between `offset` and the keyword
// "endstream" (at most a few bytes of it, as writers put an end of line there).
bool isFollowedByEndstream(const unsigned char* data, size_t size, size_t offset)
{
    static constexpr char keyword[] = "endstream";
    constexpr size_t keywordLength = sizeof(keyword) - 1;
    constexpr size_t maxWhiteSpace = 16;
    size_t position = offset;
    while (position < size && position - offset < maxWhiteSpace &&
           (data[position] == ' ' || data[position] == '\r' || data[position] == '\n' || data[position] == '\t' || data[position] == '\f'))
    {
        ++position;
    }
    return size - position >= keywordLength && std::memcmp(data + position, keyword, keywordLength) == 0;
}

// MuPDF's own names (the common keys and values) are small numbers standing
// for entries of its static name table: each is made once for the program and
// shared by every occurrence without counting. Null for other names.
const PDFInplaceOrMemoryString* commonName(fz_context* ctx, pdf_obj* name)
{
    const uintptr_t index = reinterpret_cast<uintptr_t>(name);
    if (index <= PDF_ENUM_FALSE || index >= PDF_ENUM_LIMIT)
    {
        return nullptr;
    }
    static std::array<std::atomic<const PDFInplaceOrMemoryString*>, PDF_ENUM_LIMIT> table{};
    std::atomic<const PDFInplaceOrMemoryString*>& slot = table[index];
    const PDFInplaceOrMemoryString* known = slot.load(std::memory_order_acquire);
    if (!known)
    {
        auto made = std::make_unique<PDFInplaceOrMemoryString>(PDFInplaceOrMemoryString::permanent(pdf_to_name(ctx, name)));
        if (slot.compare_exchange_strong(known, made.get(), std::memory_order_acq_rel))
        {
            known = made.release();
        }
    }
    return known;
}

// Bytes of a part of whole that share its buffer (and keep it alive) instead
// of a copy: a large file's streams then cost neither a second copy of their
// bytes nor the fresh memory for it. Such a part is not followed by a
// terminating zero; writing to it detaches it, as to any shared array.
// Bytes the array does not own are copied.
QByteArray partOf(const QByteArray& whole, qsizetype offset, qsizetype length)
{
    if (offset < 0 || length < 0 || offset > whole.size() - length)
    {
        return QByteArray();
    }
    QByteArray shared = whole;
    QByteArray::DataPointer pointer = shared.data_ptr();
    if (!pointer.d_ptr())
    {
        return QByteArray(whole.constData() + offset, length);
    }
    pointer.ptr += offset;
    pointer.size = length;
    return QByteArray(std::move(pointer));
}

}   // namespace

struct PDFMuPdfDocument::Implementation
{
    std::shared_ptr<AllocationBudget> budget = std::make_shared<AllocationBudget>();
    AllocationState allocationState;
    fz_alloc_context allocator{};
    fz_context* ctx = nullptr;
    pdf_document* doc = nullptr;
    QByteArray source;  // shared with the caller; streams stored plainly are parts of it

    const unsigned char* sourceData() const { return reinterpret_cast<const unsigned char*>(source.constData()); }
    size_t sourceSize() const { return size_t(source.size()); }
    bool metadataUnencrypted = false;
    QStringList messages;
    QHash<QByteArray, PDFObject> sharedArrays;  // see MAX_SHARED_ARRAYS
    QHash<QByteArray, PDFInplaceOrMemoryString> sharedNames;  // see MAX_SHARED_NAMES
    bool depthExceeded = false;

    static void onWarning(void* user, const char* message)
    {
        Implementation* self = static_cast<Implementation*>(user);
        try
        {
            if (self->messages.size() < MAX_MESSAGES)
            {
                const QString text = QString::fromUtf8(message);
                if (!self->messages.contains(text))
                {
                    self->messages << text;
                }
            }
        }
        catch (...)
        {
            // A lost message is harmless; an exception through MuPDF is not.
        }
    }

    static void onError(void*, const char*)
    {
        // Errors reach us through fz_caught_message; nothing goes to stderr.
    }

    PDFObject convert(pdf_obj* object, int depth);
    PDFInplaceOrMemoryString name(pdf_obj* object);
    PDFObject shareArray(std::vector<PDFObject> items);
    PDFObject convertTopLevel(pdf_obj* object);
    bool readStreamData(int number, size_t initial, int64_t clearOffset, QByteArray* content, QString* warning);
};

// The data of stream `number` as MuPDF reads it: decrypted, no filter undone.
// With clearOffset > 0 the bytes stored there are taken as they are, up to the
// stated length or "endstream" (a stream kept in clear in an encrypted file).
bool PDFMuPdfDocument::Implementation::readStreamData(int number, size_t initial, int64_t clearOffset, QByteArray* content, QString* warning)
{
    // No stream holds more than the file.
    const size_t worstCase = sourceSize() + 1;
    fz_stream* volatile file = nullptr;
    fz_stream* volatile stream = nullptr;
    fz_buffer* volatile buffer = nullptr;
    int truncated = 0;
    bool failed = false;
    fz_var(truncated);
    fz_var(failed);
    fz_try(ctx)
    {
        if (clearOffset > 0)
        {
            file = fz_open_memory(ctx, sourceData(), sourceSize());
            stream = fz_open_endstream_filter(ctx, file, initial, clearOffset);
        }
        else
        {
            stream = pdf_open_raw_stream_number(ctx, doc, number);
        }
        buffer = fz_read_best(ctx, stream, initial, &truncated, worstCase);
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stream);
        fz_drop_stream(ctx, file);
    }
    fz_catch(ctx)
    {
        failed = true;
        *warning = describeError(fz_caught_message(ctx));
    }
    if (failed)
    {
        fz_drop_buffer(ctx, buffer);
        return false;
    }
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx, buffer, &data);
    *content = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    fz_drop_buffer(ctx, buffer);
    if (truncated)
    {
        *warning = QStringLiteral("the data of the stream is incomplete");
    }
    return true;
}

PDFObject PDFMuPdfDocument::Implementation::convert(pdf_obj* object, int depth)
{
    if (!object)
    {
        return PDFObject();
    }
    // Indirect objects first: every other pdf_is_* would resolve (and load) them.
    if (pdf_is_indirect(ctx, object))
    {
        return PDFObject::createReference(PDFObjectReference(pdf_to_num(ctx, object), pdf_to_gen(ctx, object)));
    }
    if (pdf_is_null(ctx, object))
    {
        return PDFObject();
    }
    if (pdf_is_bool(ctx, object))
    {
        return PDFObject::createBool(pdf_to_bool(ctx, object) != 0);
    }
    if (pdf_is_int(ctx, object))
    {
        return PDFObject::createInteger(pdf_to_int64(ctx, object));
    }
    if (pdf_is_real(ctx, object))
    {
        return PDFObject::createReal(floatToReal(pdf_to_real(ctx, object)));
    }
    if (pdf_is_name(ctx, object))
    {
        return PDFObject::createName(name(object));
    }
    if (pdf_is_string(ctx, object))
    {
        const char* data = pdf_to_str_buf(ctx, object);
        const size_t length = pdf_to_str_len(ctx, object);
        return PDFObject::createString(QByteArray(data, qsizetype(length)));
    }
    if (depth >= MAX_OBJECT_DEPTH)
    {
        depthExceeded = true;
        return PDFObject();
    }
    if (pdf_is_array(ctx, object))
    {
        const int count = pdf_array_len(ctx, object);
        std::vector<PDFObject> items;
        items.reserve(size_t(std::max(count, 0)));
        for (int i = 0; i < count; ++i)
        {
            items.push_back(convert(pdf_array_get(ctx, object, i), depth + 1));
        }
        return shareArray(std::move(items));
    }
    if (pdf_is_dict(ctx, object))
    {
        // MuPDF keeps the keys of a dictionary unique, so the entries are taken
        // over as they come.
        const int count = pdf_dict_len(ctx, object);
        std::vector<PDFDictionary::Entry> entries;
        entries.reserve(size_t(std::max(count, 0)));
        for (int i = 0; i < count; ++i)
        {
            pdf_obj* key = pdf_dict_get_key(ctx, object, i);
            if (!key || !pdf_is_name(ctx, key))
            {
                continue;
            }
            entries.emplace_back(name(key), convert(pdf_dict_get_val(ctx, object, i), depth + 1));
        }
        return PDFObject::createDictionary(PDFDictionary(std::move(entries)));
    }
    return PDFObject();
}

PDFInplaceOrMemoryString PDFMuPdfDocument::Implementation::name(pdf_obj* object)
{
    if (const PDFInplaceOrMemoryString* common = commonName(ctx, object))
    {
        return *common;
    }
    const char* text = pdf_to_name(ctx, object);
    const QByteArray bytes = QByteArray::fromRawData(text, qsizetype(qstrlen(text)));
    const auto known = sharedNames.constFind(bytes);
    if (known != sharedNames.cend())
    {
        return *known;
    }
    PDFInplaceOrMemoryString result{ QByteArray(text) };
    if (sharedNames.size() < MAX_SHARED_NAMES)
    {
        sharedNames.insert(result.getString(), result);
    }
    return result;
}

// Objects are immutable values: equal arrays may well be one.
PDFObject PDFMuPdfDocument::Implementation::shareArray(std::vector<PDFObject> items)
{
    if (items.empty() || items.size() > MAX_SHARED_ARRAY_LENGTH)
    {
        return PDFObject::createArray(PDFArray(std::move(items)));
    }
    // The key is made on the stack: most arrays looked up are known already.
    char key[MAX_SHARED_ARRAY_LENGTH * (1 + sizeof(PDFInteger) + 1 + MAX_SHARED_NAME_LENGTH)];
    size_t length = 0;
    for (const PDFObject& item : items)
    {
        if (item.isInt())
        {
            const PDFInteger value = item.getInteger();
            key[length++] = 'i';
            std::memcpy(key + length, &value, sizeof(value));
            length += sizeof(value);
            continue;
        }
        const QByteArray name = item.isName() ? item.getString() : QByteArray();
        if (!item.isName() || size_t(name.size()) > MAX_SHARED_NAME_LENGTH)
        {
            return PDFObject::createArray(PDFArray(std::move(items)));
        }
        key[length++] = 'n';
        key[length++] = char(name.size());
        std::memcpy(key + length, name.constData(), size_t(name.size()));
        length += size_t(name.size());
    }
    const auto known = sharedArrays.constFind(QByteArray::fromRawData(key, qsizetype(length)));
    if (known != sharedArrays.cend())
    {
        return *known;
    }
    PDFObject array = PDFObject::createArray(PDFArray(std::move(items)));
    if (sharedArrays.size() < MAX_SHARED_ARRAYS)
    {
        sharedArrays.insert(QByteArray(key, qsizetype(length)), array);
    }
    return array;
}

PDFObject PDFMuPdfDocument::Implementation::convertTopLevel(pdf_obj* object)
{
    depthExceeded = false;
    return convert(object, 0);
}

PDFMuPdfDocument::PDFMuPdfDocument(size_t memoryLimit) : d(std::make_unique<Implementation>())
{
    d->budget->limit = memoryLimit;
    createContext();
}

PDFMuPdfDocument::PDFMuPdfDocument(std::unique_ptr<Implementation> implementation) : d(std::move(implementation))
{
    createContext();
}

std::unique_ptr<PDFMuPdfDocument> PDFMuPdfDocument::createSibling() const
{
    auto implementation = std::make_unique<Implementation>();
    implementation->budget = d->budget;
    return std::unique_ptr<PDFMuPdfDocument>(new PDFMuPdfDocument(std::move(implementation)));
}

void PDFMuPdfDocument::createContext()
{
    d->allocationState.budget = d->budget.get();
    d->allocator = makeLimitedAllocator(&d->allocationState);
    // No locks: this context is used by one thread only.
    d->ctx = fz_new_context(&d->allocator, nullptr, 64 << 20);
    if (d->ctx)
    {
        fz_set_warning_callback(d->ctx, &Implementation::onWarning, d.get());
        fz_set_error_callback(d->ctx, &Implementation::onError, d.get());
    }
}

PDFMuPdfDocument::~PDFMuPdfDocument()
{
    if (d->ctx)
    {
        pdf_drop_document(d->ctx, d->doc);
        fz_drop_context(d->ctx);
    }
    releaseBudget(&d->allocationState);
}

bool PDFMuPdfDocument::open(const QByteArray& data, QString* errorText)
{
    if (!d->ctx)
    {
        *errorText = QStringLiteral("not enough memory");
        return false;
    }
    fz_context* ctx = d->ctx;
    d->source = data;
    fz_stream* volatile stream = nullptr;
    pdf_document* volatile document = nullptr;
    bool failed = false;
    fz_try(ctx)
    {
        stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
        document = pdf_open_document_with_stream(ctx, stream);
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx)
    {
        failed = true;
        *errorText = describeError(fz_caught_message(ctx));
    }
    if (failed)
    {
        return false;
    }
    d->doc = document;
    return true;
}

bool PDFMuPdfDocument::wasRepaired() const
{
    return d->doc && pdf_was_repaired(d->ctx, d->doc);
}

QStringList PDFMuPdfDocument::takeMessages()
{
    QStringList result;
    std::swap(result, d->messages);
    return result;
}

PDFObject PDFMuPdfDocument::getEncryptionDictionary(PDFObjectReference* reference)
{
    *reference = PDFObjectReference();
    if (!d->doc)
    {
        return PDFObject();
    }
    fz_context* ctx = d->ctx;
    pdf_obj* volatile encrypt = nullptr;
    pdf_obj* volatile loaded = nullptr;
    int number = 0;
    int generation = 0;
    bool failed = false;
    fz_var(number);
    fz_var(generation);
    fz_try(ctx)
    {
        encrypt = pdf_dict_get(ctx, pdf_trailer(ctx, d->doc), PDF_NAME(Encrypt));
        if (pdf_is_indirect(ctx, encrypt))
        {
            number = pdf_to_num(ctx, encrypt);
            generation = pdf_to_gen(ctx, encrypt);
            // Parse it again from the file, bypassing decryption, so the /O /U
            // (and /Perms, /OE, /UE) strings are exactly the stored bytes.
            loaded = pdf_load_unencrypted_object(ctx, d->doc, number);
        }
        else if (encrypt)
        {
            loaded = pdf_keep_obj(ctx, encrypt);
        }
    }
    fz_catch(ctx)
    {
        failed = true;
    }
    if (failed && number > 0)
    {
        // Not a plain object in the file (damaged); MuPDF's cached copy was
        // parsed before decryption was set up, so its strings are unchanged too.
        fz_try(ctx)
        {
            loaded = pdf_keep_obj(ctx, pdf_resolve_indirect(ctx, encrypt));
        }
        fz_catch(ctx)
        {
            loaded = nullptr;
        }
    }
    if (number > 0)
    {
        *reference = PDFObjectReference(number, generation);
    }
    if (!loaded || pdf_is_indirect(ctx, loaded))
    {
        pdf_drop_obj(ctx, loaded);
        return PDFObject();
    }
    PDFObject result = d->convertTopLevel(loaded);
    pdf_drop_obj(ctx, loaded);
    return result;
}

QByteArray PDFMuPdfDocument::getFirstId()
{
    if (!d->doc)
    {
        return QByteArray();
    }
    const PDFObject trailer = getTrailer();
    const PDFDictionary* dictionary = trailer.getDictionary();
    if (!dictionary)
    {
        return QByteArray();
    }
    const PDFArray* ids = dictionary->get("ID").getArray();
    if (!ids || ids->isEmpty() || !ids->getItem(0).isString())
    {
        return QByteArray();
    }
    return ids->getItem(0).getString();
}

bool PDFMuPdfDocument::authenticatePassword(const QByteArray& password)
{
    if (!d->doc)
    {
        return false;
    }
    fz_context* ctx = d->ctx;
    int result = 0;
    fz_var(result);
    fz_try(ctx)
    {
        result = pdf_authenticate_password(ctx, d->doc, password.constData());
    }
    fz_catch(ctx)
    {
        result = 0;
    }
    return result != 0;
}

void PDFMuPdfDocument::setMetadataUnencrypted(bool unencrypted)
{
    d->metadataUnencrypted = unencrypted;
}

PDFInteger PDFMuPdfDocument::getObjectTableLength()
{
    if (!d->doc)
    {
        return 0;
    }
    fz_context* ctx = d->ctx;
    int length = 0;
    fz_var(length);
    fz_try(ctx)
    {
        length = pdf_xref_len(ctx, d->doc);
    }
    fz_catch(ctx)
    {
        length = 0;
    }
    return std::max(length, 0);
}

void PDFMuPdfDocument::getObjectTable(std::vector<char>* types, std::vector<uint16_t>* generations)
{
    const PDFInteger length = getObjectTableLength();
    // Sized before the fz_try block: nothing inside it may throw a C++ exception.
    types->assign(size_t(length), 0);
    generations->assign(size_t(length), 0);
    if (length == 0)
    {
        return;
    }
    fz_context* ctx = d->ctx;
    pdf_document* doc = d->doc;
    char* typeData = types->data();
    uint16_t* generationData = generations->data();
    const int count = int(length);
    fz_try(ctx)
    {
        for (int i = 1; i < count; ++i)
        {
            if (pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, i))
            {
                typeData[i] = entry->type;
                generationData[i] = entry->gen;
            }
        }
    }
    fz_catch(ctx)
    {
        // Entries not reached stay 'missing'.
    }
}

bool PDFMuPdfDocument::readObject(PDFInteger number, PDFObjectStorage::Entry* entry, QString* warning)
{
    *entry = PDFObjectStorage::Entry();
    if (!d->doc || number <= 0 || number > std::numeric_limits<int>::max())
    {
        return true;
    }
    fz_context* ctx = d->ctx;
    pdf_document* doc = d->doc;
    const int num = int(number);

    char type = 0;
    int generation = 0;
    int isStream = 0;
    int64_t streamOffset = 0;
    bool streamInFile = false;
    pdf_obj* volatile object = nullptr;
    pdf_xref_entry* volatile cachedEntry = nullptr;
    bool failed = false;
    fz_var(type);
    fz_var(generation);
    fz_var(isStream);
    fz_var(streamOffset);
    fz_var(streamInFile);
    fz_try(ctx)
    {
        pdf_xref_entry* xrefEntry = pdf_get_xref_entry(ctx, doc, num);
        if (xrefEntry)
        {
            type = xrefEntry->type;
            generation = xrefEntry->gen;
        }
        if (type == 'n' || type == 'o')
        {
            object = pdf_load_object(ctx, doc, num);
            isStream = pdf_obj_num_is_stream(ctx, doc, num);
            // Loading may have repaired the table and thereby changed the entry.
            xrefEntry = pdf_get_xref_entry(ctx, doc, num);
            if (xrefEntry)
            {
                type = xrefEntry->type;
                generation = xrefEntry->gen;
                streamOffset = xrefEntry->stm_ofs;
                streamInFile = !xrefEntry->stm_buf;
            }
            cachedEntry = xrefEntry;
        }
    }
    fz_catch(ctx)
    {
        failed = true;
        *warning = describeError(fz_caught_message(ctx));
    }
    if (failed)
    {
        pdf_drop_obj(ctx, object);
        return false;
    }
    if (type != 'n' && type != 'o')
    {
        // Free entry: keep the generation the next use of the number gets.
        pdf_drop_obj(ctx, object);
        entry->generation = (type == 'f') ? generation : 0;
        return true;
    }
    // Objects in object streams always have generation 0 (gen holds the index).
    entry->generation = (type == 'o') ? 0 : generation;

    PDFObject converted = d->convertTopLevel(object);
    pdf_drop_obj(ctx, object);
    const bool depthExceeded = d->depthExceeded;
    // Once read, the object is ours and MuPDF's parsed copy only takes memory
    // (dropping cannot throw; one still held elsewhere stays). A stream keeps
    // it until its data is read below, which may repair the table and so
    // move its entries.
    if (!isStream && cachedEntry && cachedEntry->obj && !cachedEntry->stm_buf && pdf_obj_refs(ctx, cachedEntry->obj) == 1)
    {
        pdf_drop_obj(ctx, cachedEntry->obj);
        cachedEntry->obj = nullptr;
    }

    if (isStream)
    {
        const PDFDictionary* dictionary = converted.getDictionary();
        PDFDictionary streamDictionary = dictionary ? *dictionary : PDFDictionary();
        // The stated length only sizes the first buffer; a false one must not
        // make us reserve more than the file could hold.
        const PDFObject& length = streamDictionary.get("Length");
        const size_t initial = (length.isInt() && length.getInteger() > 0) ? std::min<size_t>(size_t(length.getInteger()), d->sourceSize()) : 0;

        QByteArray content;
        // A stream stored plainly whose length is right: its bytes are those in
        // the file, taken without MuPDF's stream machinery.
        const PDFInteger statedLength = length.isInt() ? length.getInteger() : -1;
        if (!doc->crypt && type == 'n' && streamInFile && statedLength >= 0 && streamOffset > 0 && size_t(streamOffset) <= d->sourceSize() &&
            size_t(statedLength) <= d->sourceSize() - size_t(streamOffset) &&
            isFollowedByEndstream(d->sourceData(), d->sourceSize(), size_t(streamOffset) + size_t(statedLength)))
        {
            content = partOf(d->source, qsizetype(streamOffset), qsizetype(statedLength));
        }
        else
        {
            const PDFObject& streamType = streamDictionary.get("Type");
            const bool inClear = d->metadataUnencrypted && type == 'n' && streamOffset > 0 && size_t(streamOffset) <= d->sourceSize() &&
                                 streamType.isName() && streamType.getString() == "Metadata";
            if (!d->readStreamData(num, initial, inClear ? streamOffset : 0, &content, warning))
            {
                return false;
            }
        }
        entry->object = PDFObject::createStream(PDFStream(std::move(streamDictionary), std::move(content)));
    }
    else
    {
        entry->object = std::move(converted);
    }
    if (depthExceeded)
    {
        *warning = QStringLiteral("objects nested too deeply were replaced by null");
    }
    return true;
}

void PDFMuPdfDocument::dropParsedObjects()
{
    if (!d->doc)
    {
        return;
    }
    fz_context* ctx = d->ctx;
    fz_try(ctx)
    {
        // Only objects nobody else holds go (the trailer's stay).
        pdf_clear_xref(ctx, d->doc);
    }
    fz_catch(ctx)
    {
        // Nothing dropped: only memory is lost.
    }
}

PDFObject PDFMuPdfDocument::getTrailer()
{
    if (!d->doc)
    {
        return PDFObject();
    }
    fz_context* ctx = d->ctx;
    pdf_obj* volatile trailer = nullptr;
    fz_try(ctx)
    {
        trailer = pdf_keep_obj(ctx, pdf_trailer(ctx, d->doc));
    }
    fz_catch(ctx)
    {
        trailer = nullptr;
    }
    PDFObject result = d->convertTopLevel(trailer);
    pdf_drop_obj(ctx, trailer);
    return result;
}

}   // namespace pdf::mupdf
