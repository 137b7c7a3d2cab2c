// SPDX-License-Identifier: AGPL-3.0-or-later
// The PDF object model: small immutable values that share their contents.
#pragma once

#include "pdfglobal.h"

#include <QtCore/QByteArray>

#include <atomic>
#include <compare>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace pdf
{

class PDFArray;
class PDFDictionary;
class PDFStream;

struct VANTORCORE_EXPORT PDFObjectReference
{
    constexpr PDFObjectReference() = default;
    constexpr PDFObjectReference(PDFInteger objectNumber, PDFInteger generation) : objectNumber(objectNumber), generation(generation) { }

    PDFInteger objectNumber = 0;
    PDFInteger generation = 0;

    constexpr bool isValid() const { return objectNumber > 0; }
    constexpr auto operator<=>(const PDFObjectReference&) const = default;
};

struct PDFObjectReferenceLess
{
    constexpr bool operator()(const PDFObjectReference& a, const PDFObjectReference& b) const { return a < b; }
};

namespace detail
{

// The head of every block that copies of an object share: a name's or a
// string's bytes, an array, a dictionary, a stream. Blocks of a fixed table
// (the common names) are never freed and their count is never touched, so
// threads copying such names do not contend for it.
struct PDFSharedBlock
{
    static constexpr int32_t Permanent = -1;

    explicit PDFSharedBlock(int32_t count) : references(count) { }

    void retain() const
    {
        if (references.load(std::memory_order_relaxed) != Permanent)
            references.fetch_add(1, std::memory_order_relaxed);
    }
    // True when the caller held the last reference and must free the block.
    bool release() const
    {
        return references.load(std::memory_order_relaxed) != Permanent && references.fetch_sub(1, std::memory_order_acq_rel) == 1;
    }

    mutable std::atomic<int32_t> references;
};

struct PDFSharedBytes : PDFSharedBlock
{
    PDFSharedBytes(QByteArray bytes, int32_t count) : PDFSharedBlock(count), bytes(std::move(bytes)) { }
    QByteArray bytes;
};

VANTORCORE_EXPORT const PDFSharedBytes* emptySharedBytes();
VANTORCORE_EXPORT void releaseSharedBytes(const PDFSharedBytes* bytes);

}   // namespace detail

// A dictionary key or a name: its bytes, shared by every copy (one pointer).
class VANTORCORE_EXPORT PDFInplaceOrMemoryString
{
public:
    PDFInplaceOrMemoryString() : m_bytes(detail::emptySharedBytes()) { }
    PDFInplaceOrMemoryString(const char* text);
    PDFInplaceOrMemoryString(QByteArray text);
    PDFInplaceOrMemoryString(const PDFInplaceOrMemoryString& other) : m_bytes(other.m_bytes) { m_bytes->retain(); }
    PDFInplaceOrMemoryString(PDFInplaceOrMemoryString&& other) noexcept : m_bytes(std::exchange(other.m_bytes, detail::emptySharedBytes())) { }
    ~PDFInplaceOrMemoryString() { detail::releaseSharedBytes(m_bytes); }
    PDFInplaceOrMemoryString& operator=(PDFInplaceOrMemoryString other) noexcept
    {
        std::swap(m_bytes, other.m_bytes);
        return *this;
    }

    // Bytes that live as long as the program (a static table's): every copy
    // shares them without counting. Only for a fixed set of names; text that
    // comes from a file must never be made permanent.
    static PDFInplaceOrMemoryString permanent(const char* staticText);

    const QByteArray& getString() const { return m_bytes->bytes; }
    bool operator==(const PDFInplaceOrMemoryString& other) const { return m_bytes == other.m_bytes || m_bytes->bytes == other.m_bytes->bytes; }
    bool operator==(const char* other) const { return m_bytes->bytes == other; }
    bool operator==(const QByteArray& other) const { return m_bytes->bytes == other; }

private:
    friend class PDFObject;
    explicit PDFInplaceOrMemoryString(const detail::PDFSharedBytes* bytes) : m_bytes(bytes) { }

    const detail::PDFSharedBytes* m_bytes;
};

// A view of the bytes of a string or name object.
class PDFStringRef
{
public:
    PDFStringRef() = default;
    explicit PDFStringRef(const QByteArray* string) : m_string(string) { }

    QByteArray getString() const { return m_string ? *m_string : QByteArray(); }
    bool isEmpty() const { return !m_string || m_string->isEmpty(); }

private:
    const QByteArray* m_string = nullptr;
};

// One object in 16 bytes: numbers, booleans and references are held in
// place; names, strings, arrays, dictionaries and streams are shared blocks
// that copies count. A large document holds millions of these.
class VANTORCORE_EXPORT PDFObject
{
public:
    enum class Type : uint8_t
    {
        Null,
        Bool,
        Int,
        Real,
        String,
        Name,
        Array,
        Dictionary,
        Stream,
        Reference
    };

    PDFObject() { m_value.integer = 0; }
    PDFObject(const PDFObject& other) noexcept : m_value(other.m_value), m_generation(other.m_generation), m_type(other.m_type)
    {
        if (isShared())
            m_value.block->retain();
    }
    PDFObject(PDFObject&& other) noexcept : m_value(other.m_value), m_generation(other.m_generation), m_type(std::exchange(other.m_type, Type::Null)) { }
    ~PDFObject()
    {
        if (isShared())
            releaseBlock();
    }
    PDFObject& operator=(const PDFObject& other) noexcept
    {
        PDFObject copy(other);
        swap(copy);
        return *this;
    }
    PDFObject& operator=(PDFObject&& other) noexcept
    {
        PDFObject moved(std::move(other));
        swap(moved);
        return *this;
    }

    static PDFObject createNull() { return PDFObject(); }
    static PDFObject createBool(bool value);
    static PDFObject createInteger(PDFInteger value);
    static PDFObject createReal(PDFReal value);
    static PDFObject createString(QByteArray value);
    static PDFObject createName(QByteArray value);
    static PDFObject createName(const char* value) { return createName(QByteArray(value)); }
    // A name sharing the bytes of a key (or of another name).
    static PDFObject createName(const PDFInplaceOrMemoryString& name);
    static PDFObject createArray(PDFArray array);
    static PDFObject createDictionary(PDFDictionary dictionary);
    static PDFObject createStream(PDFStream stream);
    // Generations are kept as 32-bit numbers (a valid one is at most 65,535).
    static PDFObject createReference(PDFObjectReference reference);
    // References are always kept as a full (number, generation) pair; the name
    // is kept for callers that build references to objects of any generation.
    static PDFObject createReferenceWithContent(PDFObjectReference reference) { return createReference(reference); }

    Type getType() const { return m_type; }
    bool isNull() const { return getType() == Type::Null; }
    bool isBool() const { return getType() == Type::Bool; }
    bool isInt() const { return getType() == Type::Int; }
    bool isReal() const { return getType() == Type::Real; }
    bool isNumber() const { return isInt() || isReal(); }
    bool isString() const { return getType() == Type::String; }
    bool isName() const { return getType() == Type::Name; }
    bool isArray() const { return getType() == Type::Array; }
    bool isDictionary() const { return getType() == Type::Dictionary; }
    bool isStream() const { return getType() == Type::Stream; }
    bool isReference() const { return getType() == Type::Reference; }

    // Typed accessors throw PDFException when the object has another type.
    bool getBool() const;
    PDFInteger getInteger() const;
    PDFReal getReal() const;
    // Integer or real as a real number.
    PDFReal getNumber() const;
    // Bytes of a string or a name.
    QByteArray getString() const;
    PDFStringRef getStringObject() const;
    PDFObjectReference getReference() const;

    // Null when the object has another type.
    const PDFArray* getArray() const;
    const PDFDictionary* getDictionary() const;
    const PDFStream* getStream() const;

    bool operator==(const PDFObject& other) const;
    bool operator!=(const PDFObject& other) const { return !(*this == other); }

    // True when both objects share the same contents (cheap identity test).
    bool isSharedWith(const PDFObject& other) const;

    // Deep size estimate in bytes (used by caches and the writer's budget).
    qint64 getApproximateMemoryConsumption() const;

private:
    union Value
    {
        bool boolean;
        PDFInteger integer;
        PDFReal real;
        const detail::PDFSharedBlock* block;
    };

    PDFObject(Type type, const detail::PDFSharedBlock* block) : m_type(type) { m_value.block = block; }

    bool isShared() const { return m_type >= Type::String && m_type <= Type::Stream; }
    const QByteArray& bytes() const { return static_cast<const detail::PDFSharedBytes*>(m_value.block)->bytes; }
    void releaseBlock();
    void swap(PDFObject& other) noexcept
    {
        std::swap(m_value, other.m_value);
        std::swap(m_generation, other.m_generation);
        std::swap(m_type, other.m_type);
    }

    Value m_value;
    int32_t m_generation = 0;
    Type m_type = Type::Null;
};

class VANTORCORE_EXPORT PDFArray
{
public:
    PDFArray() = default;
    explicit PDFArray(std::vector<PDFObject> items) : m_items(std::move(items)) { }

    size_t getCount() const { return m_items.size(); }
    bool isEmpty() const { return m_items.empty(); }
    // Null object for an index out of range.
    const PDFObject& getItem(size_t index) const;
    void appendItem(PDFObject object) { m_items.push_back(std::move(object)); }
    void setItem(size_t index, PDFObject object);
    const std::vector<PDFObject>& getItems() const { return m_items; }

    auto begin() const { return m_items.cbegin(); }
    auto end() const { return m_items.cend(); }

    bool operator==(const PDFArray& other) const { return m_items == other.m_items; }

private:
    std::vector<PDFObject> m_items;
};

// A dictionary keeps its entries in insertion order; the writer writes them so.
class VANTORCORE_EXPORT PDFDictionary
{
public:
    using Entry = std::pair<PDFInplaceOrMemoryString, PDFObject>;

    PDFDictionary() = default;
    explicit PDFDictionary(std::vector<Entry> entries) : m_entries(std::move(entries)) { }

    size_t getCount() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.empty(); }
    bool hasKey(const QByteArray& key) const { return find(key) != nullptr; }
    bool hasKey(const char* key) const { return hasKey(QByteArray::fromRawData(key, int(qstrlen(key)))); }
    // The value of a key, or a null object when the key is missing.
    const PDFObject& get(const QByteArray& key) const;
    const PDFObject& get(const char* key) const { return get(QByteArray::fromRawData(key, int(qstrlen(key)))); }
    const PDFObject& get(const PDFInplaceOrMemoryString& key) const { return get(key.getString()); }

    const PDFInplaceOrMemoryString& getKey(size_t index) const { return m_entries.at(index).first; }
    const PDFObject& getValue(size_t index) const { return m_entries.at(index).second; }
    const std::vector<Entry>& getEntries() const { return m_entries; }

    // Adds the entry at the end or replaces the value of an existing key in place.
    void setEntry(const PDFInplaceOrMemoryString& key, PDFObject value);
    void addEntry(const PDFInplaceOrMemoryString& key, PDFObject value) { setEntry(key, std::move(value)); }
    void removeEntry(const QByteArray& key);
    void removeNullObjects();

    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

    bool operator==(const PDFDictionary& other) const;

private:
    const PDFObject* find(const QByteArray& key) const;

    std::vector<Entry> m_entries;
};

// A stream: its dictionary and its data as stored in the file (filters not undone,
// encryption already removed).
class VANTORCORE_EXPORT PDFStream
{
public:
    PDFStream() = default;
    PDFStream(PDFDictionary dictionary, QByteArray content) : m_dictionary(std::move(dictionary)), m_content(std::move(content)) { }

    const PDFDictionary* getDictionary() const { return &m_dictionary; }
    const QByteArray* getContent() const { return &m_content; }

    bool operator==(const PDFStream& other) const { return m_content == other.m_content && m_dictionary == other.m_dictionary; }

private:
    PDFDictionary m_dictionary;
    QByteArray m_content;
};

// Editable dictionary that is turned into an object at the end.
class VANTORCORE_EXPORT PDFDictionaryBuilder
{
public:
    PDFDictionaryBuilder() = default;
    explicit PDFDictionaryBuilder(PDFDictionary dictionary) : m_dictionary(std::move(dictionary)) { }
    explicit PDFDictionaryBuilder(const PDFDictionary* dictionary) : m_dictionary(dictionary ? *dictionary : PDFDictionary()) { }

    void setEntry(const PDFInplaceOrMemoryString& key, PDFObject value) { m_dictionary.setEntry(key, std::move(value)); }
    void addEntry(const PDFInplaceOrMemoryString& key, PDFObject value) { m_dictionary.setEntry(key, std::move(value)); }
    void removeEntry(const QByteArray& key) { m_dictionary.removeEntry(key); }
    bool hasKey(const QByteArray& key) const { return m_dictionary.hasKey(key); }
    const PDFObject& get(const QByteArray& key) const { return m_dictionary.get(key); }

    const PDFDictionary& getDictionary() const { return m_dictionary; }
    PDFDictionary takeDictionary() { return std::move(m_dictionary); }
    PDFObject buildObject() const { return PDFObject::createDictionary(m_dictionary); }

private:
    PDFDictionary m_dictionary;
};

class VANTORCORE_EXPORT PDFArrayBuilder
{
public:
    PDFArrayBuilder() = default;

    void appendItem(PDFObject object) { m_array.appendItem(std::move(object)); }
    const PDFArray& getArray() const { return m_array; }
    PDFArray takeArray() { return std::move(m_array); }
    PDFObject buildObject() const { return PDFObject::createArray(m_array); }

private:
    PDFArray m_array;
};

// Markers for PDFObjectFactory: bytes written as a name or as a string.
struct WrapName
{
    explicit WrapName(QByteArray name) : name(std::move(name)) { }
    explicit WrapName(const char* name) : name(name) { }
    QByteArray name;
};

struct WrapString
{
    explicit WrapString(QByteArray string) : string(std::move(string)) { }
    explicit WrapString(const char* string) : string(string) { }
    QByteArray string;
};

struct WrapEmptyArray
{
};

// Builds nested objects in the order they are written:
//   factory.beginDictionary(); factory.beginDictionaryItem("Type"); factory << WrapName("Page"); ...
class VANTORCORE_EXPORT PDFObjectFactory
{
public:
    PDFObjectFactory();

    void beginArray();
    void endArray();
    void beginDictionary();
    void endDictionary();
    void beginDictionaryItem(const QByteArray& name);
    void endDictionaryItem();

    PDFObjectFactory& operator<<(std::nullptr_t);
    PDFObjectFactory& operator<<(bool value);
    PDFObjectFactory& operator<<(PDFInteger value);
    PDFObjectFactory& operator<<(int value) { return *this << PDFInteger(value); }
    PDFObjectFactory& operator<<(PDFReal value);
    PDFObjectFactory& operator<<(const WrapName& name);
    PDFObjectFactory& operator<<(const WrapString& string);
    PDFObjectFactory& operator<<(const WrapEmptyArray&);
    PDFObjectFactory& operator<<(PDFObjectReference reference);
    PDFObjectFactory& operator<<(PDFObject object);

    // The finished object; the factory is empty again afterwards.
    PDFObject takeObject();

private:
    struct Frame
    {
        enum class Kind
        {
            Root,
            Array,
            Dictionary,
            DictionaryItem
        };
        Kind kind = Kind::Root;
        PDFArray array;
        PDFDictionary dictionary;
        QByteArray itemName;
        PDFObject value;
        bool hasValue = false;
    };

    void addObject(PDFObject object);

    std::vector<Frame> m_stack;
};

}   // namespace pdf
