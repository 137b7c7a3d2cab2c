// SPDX-License-Identifier: AGPL-3.0-or-later
// The PDF object model: small immutable values that share their contents.
#pragma once

#include "pdfglobal.h"

#include <QtCore/QByteArray>

#include <compare>
#include <memory>
#include <utility>
#include <variant>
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

// A dictionary key or other byte string given either as a literal or as bytes.
class VANTORCORE_EXPORT PDFInplaceOrMemoryString
{
public:
    PDFInplaceOrMemoryString() = default;
    PDFInplaceOrMemoryString(const char* text) : m_string(text) { }
    PDFInplaceOrMemoryString(QByteArray text) : m_string(std::move(text)) { }

    const QByteArray& getString() const { return m_string; }
    bool operator==(const PDFInplaceOrMemoryString& other) const { return m_string == other.m_string; }
    bool operator==(const char* other) const { return m_string == other; }
    bool operator==(const QByteArray& other) const { return m_string == other; }

private:
    QByteArray m_string;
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

    PDFObject() = default;

    static PDFObject createNull() { return PDFObject(); }
    static PDFObject createBool(bool value);
    static PDFObject createInteger(PDFInteger value);
    static PDFObject createReal(PDFReal value);
    static PDFObject createString(QByteArray value);
    static PDFObject createName(QByteArray value);
    static PDFObject createArray(PDFArray array);
    static PDFObject createArray(std::shared_ptr<const PDFArray> array);
    static PDFObject createDictionary(PDFDictionary dictionary);
    static PDFObject createDictionary(std::shared_ptr<const PDFDictionary> dictionary);
    static PDFObject createStream(PDFStream stream);
    static PDFObject createStream(std::shared_ptr<const PDFStream> stream);
    static PDFObject createReference(PDFObjectReference reference);
    // References are always kept as a full (number, generation) pair; the name
    // is kept for callers that build references to objects of any generation.
    static PDFObject createReferenceWithContent(PDFObjectReference reference) { return createReference(reference); }

    Type getType() const { return static_cast<Type>(m_value.index()); }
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
    struct StringValue
    {
        QByteArray bytes;
    };
    struct NameValue
    {
        QByteArray bytes;
    };

    using Value = std::variant<std::monostate, bool, PDFInteger, PDFReal, StringValue, NameValue, std::shared_ptr<const PDFArray>,
                               std::shared_ptr<const PDFDictionary>, std::shared_ptr<const PDFStream>, PDFObjectReference>;

    explicit PDFObject(Value value) : m_value(std::move(value)) { }

    Value m_value;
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
