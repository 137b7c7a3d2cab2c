// SPDX-License-Identifier: AGPL-3.0-or-later
// The PDF object model.
#include "pdfobject.h"

#include <QtCore/QCoreApplication>

#include <algorithm>
#include <limits>

namespace pdf
{

namespace
{

// Implements values that hold scalars and references in place and keep larger contents in
// reference-counted blocks, plus the containers and a factory that assembles them. The create
// functions wrap a value in a block whose first reference the new object owns; copies add
// references, and releaseBlock frees the block when the last one goes. The type tag decides how
// the value union is read, so accessors check it first. The factory keeps a stack of open
// containers: each finished one is popped, then added to the frame below it.
const PDFObject& nullObject()
{
    // One static instance lets lookups return a reference that stays valid after the call.
    static const PDFObject null;
    return null;
}

[[noreturn]] void throwTypeError(const char* expected)
{
    throw PDFException(QCoreApplication::translate("pdf::PDFObject", "Invalid object type, %1 expected.").arg(QString::fromLatin1(expected)));
}

// The block starts with a count of 1, which belongs to the object that receives it.
template<typename T>
struct SharedValue : detail::PDFSharedBlock
{
    explicit SharedValue(T value) : PDFSharedBlock(1), value(std::move(value)) { }
    T value;
};

// The cast is unchecked, so T must match the object's type tag; callers test the tag first.
template<typename T>
const T& valueOf(const detail::PDFSharedBlock* block)
{
    return static_cast<const SharedValue<T>*>(block)->value;
}

const detail::PDFSharedBytes* newBytes(QByteArray bytes) { return new detail::PDFSharedBytes(std::move(bytes), 1); }

// An 8-byte value, a 4-byte generation and a 1-byte type make 13 bytes, which alignment pads to
// 16. A new member has to fit in the remaining 3.
static_assert(sizeof(PDFObject) == 16, "objects of a large document are held by the million");

}   // namespace

namespace detail
{

// Default-constructed and moved-from keys point here, so they need no allocation. Being permanent,
// the block can be released any number of times without being freed.
const PDFSharedBytes* emptySharedBytes()
{
    static const PDFSharedBytes empty(QByteArray(), PDFSharedBlock::Permanent);
    return &empty;
}

void releaseSharedBytes(const PDFSharedBytes* bytes)
{
    if (bytes->release())
        delete bytes;
}

}   // namespace detail

PDFInplaceOrMemoryString::PDFInplaceOrMemoryString(const char* text) : m_bytes(newBytes(QByteArray(text))) { }
PDFInplaceOrMemoryString::PDFInplaceOrMemoryString(QByteArray text) : m_bytes(newBytes(std::move(text))) { }

// fromRawData does not copy, so the text must outlive every use of the key. The block is never
// freed either, because release() is never true for a permanent one.
PDFInplaceOrMemoryString PDFInplaceOrMemoryString::permanent(const char* staticText)
{
    return PDFInplaceOrMemoryString(new detail::PDFSharedBytes(QByteArray::fromRawData(staticText, qsizetype(qstrlen(staticText))), detail::PDFSharedBlock::Permanent));
}

// Called only for types that hold a block. The block type has no virtual destructor, so the delete
// has to go through the concrete type chosen by the tag.
void PDFObject::releaseBlock()
{
    if (!m_value.block->release())
        return;
    switch (m_type)
    {
        case Type::String:
        case Type::Name:
            delete static_cast<const detail::PDFSharedBytes*>(m_value.block);
            break;
        case Type::Array:
            delete static_cast<const SharedValue<PDFArray>*>(m_value.block);
            break;
        case Type::Dictionary:
            delete static_cast<const SharedValue<PDFDictionary>*>(m_value.block);
            break;
        case Type::Stream:
            delete static_cast<const SharedValue<PDFStream>*>(m_value.block);
            break;
        default:
            break;
    }
}

PDFObject PDFObject::createBool(bool value)
{
    PDFObject object;
    object.m_value.boolean = value;
    object.m_type = Type::Bool;
    return object;
}

PDFObject PDFObject::createInteger(PDFInteger value)
{
    PDFObject object;
    object.m_value.integer = value;
    object.m_type = Type::Int;
    return object;
}

PDFObject PDFObject::createReal(PDFReal value)
{
    PDFObject object;
    object.m_value.real = value;
    object.m_type = Type::Real;
    return object;
}

PDFObject PDFObject::createString(QByteArray value) { return PDFObject(Type::String, newBytes(std::move(value))); }
PDFObject PDFObject::createName(QByteArray value) { return PDFObject(Type::Name, newBytes(std::move(value))); }

PDFObject PDFObject::createName(const PDFInplaceOrMemoryString& name)
{
    // The private constructor takes over a reference without counting it, so one is added here
    // first. Otherwise the key and the name would both release the same reference.
    name.m_bytes->retain();
    return PDFObject(Type::Name, name.m_bytes);
}

// The argument is taken by value and moved into the block, so a caller that passes a temporary or
// a moved container avoids copying the items.
PDFObject PDFObject::createArray(PDFArray array) { return PDFObject(Type::Array, new SharedValue<PDFArray>(std::move(array))); }
PDFObject PDFObject::createDictionary(PDFDictionary dictionary) { return PDFObject(Type::Dictionary, new SharedValue<PDFDictionary>(std::move(dictionary))); }
PDFObject PDFObject::createStream(PDFStream stream) { return PDFObject(Type::Stream, new SharedValue<PDFStream>(std::move(stream))); }

PDFObject PDFObject::createReference(PDFObjectReference reference)
{
    PDFObject object;
    object.m_value.integer = reference.objectNumber;
    // Clamping keeps an oversized generation from wrapping: 3,000,000,000 is stored as
    // 2,147,483,647. Generations beyond the limit therefore compare equal afterwards.
    object.m_generation = int32_t(std::clamp<PDFInteger>(reference.generation, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    object.m_type = Type::Reference;
    return object;
}

bool PDFObject::getBool() const
{
    if (!isBool())
        throwTypeError("boolean");
    return m_value.boolean;
}

// There is no conversion: a real 2.0 throws here, while getNumber accepts both kinds.
PDFInteger PDFObject::getInteger() const
{
    if (!isInt())
        throwTypeError("integer");
    return m_value.integer;
}

PDFReal PDFObject::getReal() const
{
    if (!isReal())
        throwTypeError("real");
    return m_value.real;
}

PDFReal PDFObject::getNumber() const
{
    if (isInt())
        return PDFReal(m_value.integer);
    if (isReal())
        return m_value.real;
    throwTypeError("number");
}

QByteArray PDFObject::getString() const
{
    if (!isString() && !isName())
        throwTypeError("string");
    return bytes();
}

PDFStringRef PDFObject::getStringObject() const
{
    if (!isString() && !isName())
        throwTypeError("string");
    // The view points into the shared block, so it is valid only while some object still holds
    // that block.
    return PDFStringRef(&bytes());
}

PDFObjectReference PDFObject::getReference() const
{
    if (!isReference())
        throwTypeError("reference");
    return PDFObjectReference(m_value.integer, m_generation);
}

// The pointer leads into the shared block: copies of an object return the same address, and it
// dangles once the last of them is gone.
const PDFArray* PDFObject::getArray() const { return isArray() ? &valueOf<PDFArray>(m_value.block) : nullptr; }
const PDFDictionary* PDFObject::getDictionary() const { return isDictionary() ? &valueOf<PDFDictionary>(m_value.block) : nullptr; }
const PDFStream* PDFObject::getStream() const { return isStream() ? &valueOf<PDFStream>(m_value.block) : nullptr; }

// Types must match before values are compared, so integer 1 differs from real 1.0, and a name
// differs from a string with the same bytes.
bool PDFObject::operator==(const PDFObject& other) const
{
    if (m_type != other.m_type)
        return false;
    switch (m_type)
    {
        case Type::Null:
            return true;
        case Type::Bool:
            return m_value.boolean == other.m_value.boolean;
        case Type::Int:
            return m_value.integer == other.m_value.integer;
        case Type::Real:
            return m_value.real == other.m_value.real;
        case Type::String:
        case Type::Name:
            // The same block means equal contents, which spares the byte comparison; the
            // containers below use the same shortcut to avoid a deep walk.
            return m_value.block == other.m_value.block || bytes() == other.bytes();
        case Type::Array:
            return m_value.block == other.m_value.block || *getArray() == *other.getArray();
        case Type::Dictionary:
            return m_value.block == other.m_value.block || *getDictionary() == *other.getDictionary();
        case Type::Stream:
            return m_value.block == other.m_value.block || *getStream() == *other.getStream();
        case Type::Reference:
            return m_value.integer == other.m_value.integer && m_generation == other.m_generation;
    }
    return false;
}

bool PDFObject::isSharedWith(const PDFObject& other) const
{
    if (m_type != other.m_type)
        return false;
    switch (m_type)
    {
        case Type::Array:
        case Type::Dictionary:
        case Type::Stream:
            return m_value.block == other.m_value.block;
        case Type::String:
        case Type::Name:
            // Two blocks made from one QByteArray differ but can still share its data, so the data
            // pointers are compared as well.
            return m_value.block == other.m_value.block || bytes().constData() == other.bytes().constData();
        default:
            // Values held in place have no block to share, so equality stands in for identity; two
            // null objects count as shared.
            return *this == other;
    }
}

// Contents shared by several items are counted at each occurrence, and references are not
// followed. A dictionary holding only /Type /Page gives 16 + 4 for the key + 16 + 4 for the value
// = 40.
qint64 PDFObject::getApproximateMemoryConsumption() const
{
    qint64 size = sizeof(PDFObject);
    switch (getType())
    {
        case Type::String:
        case Type::Name:
            size += getString().size();
            break;
        case Type::Array:
            for (const PDFObject& item : *getArray())
                size += item.getApproximateMemoryConsumption();
            break;
        case Type::Dictionary:
            for (const auto& [key, value] : *getDictionary())
                size += key.getString().size() + value.getApproximateMemoryConsumption();
            break;
        case Type::Stream:
            size += getStream()->getContent()->size();
            for (const auto& [key, value] : *getStream()->getDictionary())
                size += key.getString().size() + value.getApproximateMemoryConsumption();
            break;
        default:
            break;
    }
    return size;
}

const PDFObject& PDFArray::getItem(size_t index) const
{
    return index < m_items.size() ? m_items[index] : nullObject();
}

void PDFArray::setItem(size_t index, PDFObject object)
{
    // The gap is filled with null objects: setting index 4 in an array of 2 gives 5 items, with 2
    // and 3 null.
    if (index >= m_items.size())
        m_items.resize(index + 1);
    m_items[index] = std::move(object);
}

// A linear search in insertion order, so the first match wins. The pointer is valid only until the
// entries change.
const PDFObject* PDFDictionary::find(const QByteArray& key) const
{
    for (const Entry& entry : m_entries)
    {
        if (entry.first.getString() == key)
            return &entry.second;
    }
    return nullptr;
}

const PDFObject& PDFDictionary::get(const QByteArray& key) const
{
    const PDFObject* value = find(key);
    // A missing key and a key whose value is null look the same here; hasKey tells them apart.
    return value ? *value : nullObject();
}

void PDFDictionary::setEntry(const PDFInplaceOrMemoryString& key, PDFObject value)
{
    for (Entry& entry : m_entries)
    {
        // Replacing in place keeps the entry's position and the key unique. The constructor that
        // takes a vector makes no such check.
        if (entry.first == key)
        {
            entry.second = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(key, std::move(value));
}

void PDFDictionary::removeEntry(const QByteArray& key)
{
    // Removes every entry with the key, including duplicates passed to the constructor; a missing
    // key changes nothing.
    std::erase_if(m_entries, [&key](const Entry& entry) { return entry.first.getString() == key; });
}

void PDFDictionary::removeNullObjects()
{
    // Only direct null values go; nested containers are not searched, and a reference stays
    // whatever it points to.
    std::erase_if(m_entries, [](const Entry& entry) { return entry.second.isNull(); });
}

bool PDFDictionary::operator==(const PDFDictionary& other) const
{
    if (m_entries.size() != other.m_entries.size())
        return false;
    // Entries are compared by position, so the same keys and values in another order are unequal.
    for (size_t i = 0; i < m_entries.size(); ++i)
    {
        if (!(m_entries[i].first == other.m_entries[i].first) || m_entries[i].second != other.m_entries[i].second)
            return false;
    }
    return true;
}

PDFObjectFactory::PDFObjectFactory()
{
    // The root frame is never popped, since each end method requires another kind on top.
    // m_stack.back() is therefore always valid.
    m_stack.emplace_back();
}

void PDFObjectFactory::beginArray()
{
    Frame frame;
    frame.kind = Frame::Kind::Array;
    m_stack.push_back(std::move(frame));
}

void PDFObjectFactory::endArray()
{
    if (m_stack.back().kind != Frame::Kind::Array)
        throw PDFException(QStringLiteral("Object factory: array is not open."));
    PDFArray array = std::move(m_stack.back().array);
    // The frame must be popped before addObject, which writes to the top: that is now the parent
    // that receives the array.
    m_stack.pop_back();
    addObject(PDFObject::createArray(std::move(array)));
}

void PDFObjectFactory::beginDictionary()
{
    Frame frame;
    frame.kind = Frame::Kind::Dictionary;
    m_stack.push_back(std::move(frame));
}

void PDFObjectFactory::endDictionary()
{
    if (m_stack.back().kind != Frame::Kind::Dictionary)
        throw PDFException(QStringLiteral("Object factory: dictionary is not open."));
    PDFDictionary dictionary = std::move(m_stack.back().dictionary);
    m_stack.pop_back();
    addObject(PDFObject::createDictionary(std::move(dictionary)));
}

void PDFObjectFactory::beginDictionaryItem(const QByteArray& name)
{
    if (m_stack.back().kind != Frame::Kind::Dictionary)
        throw PDFException(QStringLiteral("Object factory: dictionary item outside of a dictionary."));
    Frame frame;
    frame.kind = Frame::Kind::DictionaryItem;
    frame.itemName = name;
    m_stack.push_back(std::move(frame));
}

void PDFObjectFactory::endDictionaryItem()
{
    if (m_stack.back().kind != Frame::Kind::DictionaryItem)
        throw PDFException(QStringLiteral("Object factory: dictionary item is not open."));
    Frame item = std::move(m_stack.back());
    m_stack.pop_back();
    // The frame below is a dictionary, because an item can only be opened directly on one. An item
    // given no value stores null, and a repeated name replaces the earlier value.
    m_stack.back().dictionary.setEntry(item.itemName, std::move(item.value));
}

void PDFObjectFactory::addObject(PDFObject object)
{
    Frame& top = m_stack.back();
    switch (top.kind)
    {
        case Frame::Kind::Root:
        case Frame::Kind::DictionaryItem:
            // A root or an item holds one value, so a later one replaces the earlier.
            top.value = std::move(object);
            top.hasValue = true;
            break;
        case Frame::Kind::Array:
            top.array.appendItem(std::move(object));
            break;
        case Frame::Kind::Dictionary:
            throw PDFException(QStringLiteral("Object factory: value without a dictionary item."));
    }
}

PDFObjectFactory& PDFObjectFactory::operator<<(std::nullptr_t) { addObject(PDFObject()); return *this; }
PDFObjectFactory& PDFObjectFactory::operator<<(bool value) { addObject(PDFObject::createBool(value)); return *this; }
PDFObjectFactory& PDFObjectFactory::operator<<(PDFInteger value) { addObject(PDFObject::createInteger(value)); return *this; }
PDFObjectFactory& PDFObjectFactory::operator<<(PDFReal value) { addObject(PDFObject::createReal(value)); return *this; }
PDFObjectFactory& PDFObjectFactory::operator<<(const WrapName& name) { addObject(PDFObject::createName(name.name)); return *this; }
PDFObjectFactory& PDFObjectFactory::operator<<(const WrapString& string) { addObject(PDFObject::createString(string.string)); return *this; }
PDFObjectFactory& PDFObjectFactory::operator<<(const WrapEmptyArray&) { addObject(PDFObject::createArray(PDFArray())); return *this; }
PDFObjectFactory& PDFObjectFactory::operator<<(PDFObjectReference reference) { addObject(PDFObject::createReference(reference)); return *this; }
PDFObjectFactory& PDFObjectFactory::operator<<(PDFObject object) { addObject(std::move(object)); return *this; }

PDFObject PDFObjectFactory::takeObject()
{
    // More than the root frame means something is still open. Throwing here leaves the stack as it
    // was.
    if (m_stack.size() != 1)
        throw PDFException(QStringLiteral("Object factory: unfinished array or dictionary."));
    PDFObject result = std::move(m_stack.front().value);
    // A fresh root frame makes the factory ready for the next object. If nothing was added, the
    // result is a null object.
    m_stack.front() = Frame();
    return result;
}

}   // namespace pdf
