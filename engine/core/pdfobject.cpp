// SPDX-License-Identifier: AGPL-3.0-or-later
// The PDF object model.
#include "pdfobject.h"

#include <QtCore/QCoreApplication>

namespace pdf
{

namespace
{

const PDFObject& nullObject()
{
    static const PDFObject null;
    return null;
}

[[noreturn]] void throwTypeError(const char* expected)
{
    throw PDFException(QCoreApplication::translate("pdf::PDFObject", "Invalid object type, %1 expected.").arg(QString::fromLatin1(expected)));
}

}   // namespace

PDFObject PDFObject::createBool(bool value) { return PDFObject(Value(std::in_place_index<1>, value)); }
PDFObject PDFObject::createInteger(PDFInteger value) { return PDFObject(Value(std::in_place_index<2>, value)); }
PDFObject PDFObject::createReal(PDFReal value) { return PDFObject(Value(std::in_place_index<3>, value)); }
PDFObject PDFObject::createString(QByteArray value) { return PDFObject(Value(std::in_place_index<4>, StringValue{ std::move(value) })); }
PDFObject PDFObject::createName(QByteArray value) { return PDFObject(Value(std::in_place_index<5>, NameValue{ std::move(value) })); }

PDFObject PDFObject::createArray(PDFArray array) { return createArray(std::make_shared<const PDFArray>(std::move(array))); }
PDFObject PDFObject::createArray(std::shared_ptr<const PDFArray> array)
{
    return PDFObject(Value(std::in_place_index<6>, array ? std::move(array) : std::make_shared<const PDFArray>()));
}

PDFObject PDFObject::createDictionary(PDFDictionary dictionary) { return createDictionary(std::make_shared<const PDFDictionary>(std::move(dictionary))); }
PDFObject PDFObject::createDictionary(std::shared_ptr<const PDFDictionary> dictionary)
{
    return PDFObject(Value(std::in_place_index<7>, dictionary ? std::move(dictionary) : std::make_shared<const PDFDictionary>()));
}

PDFObject PDFObject::createStream(PDFStream stream) { return createStream(std::make_shared<const PDFStream>(std::move(stream))); }
PDFObject PDFObject::createStream(std::shared_ptr<const PDFStream> stream)
{
    return PDFObject(Value(std::in_place_index<8>, stream ? std::move(stream) : std::make_shared<const PDFStream>()));
}

PDFObject PDFObject::createReference(PDFObjectReference reference) { return PDFObject(Value(std::in_place_index<9>, reference)); }

bool PDFObject::getBool() const
{
    if (!isBool())
        throwTypeError("boolean");
    return std::get<1>(m_value);
}

PDFInteger PDFObject::getInteger() const
{
    if (!isInt())
        throwTypeError("integer");
    return std::get<2>(m_value);
}

PDFReal PDFObject::getReal() const
{
    if (!isReal())
        throwTypeError("real");
    return std::get<3>(m_value);
}

PDFReal PDFObject::getNumber() const
{
    if (isInt())
        return PDFReal(std::get<2>(m_value));
    if (isReal())
        return std::get<3>(m_value);
    throwTypeError("number");
}

QByteArray PDFObject::getString() const
{
    if (isString())
        return std::get<4>(m_value).bytes;
    if (isName())
        return std::get<5>(m_value).bytes;
    throwTypeError("string");
}

PDFStringRef PDFObject::getStringObject() const
{
    if (isString())
        return PDFStringRef(&std::get<4>(m_value).bytes);
    if (isName())
        return PDFStringRef(&std::get<5>(m_value).bytes);
    throwTypeError("string");
}

PDFObjectReference PDFObject::getReference() const
{
    if (!isReference())
        throwTypeError("reference");
    return std::get<9>(m_value);
}

const PDFArray* PDFObject::getArray() const { return isArray() ? std::get<6>(m_value).get() : nullptr; }
const PDFDictionary* PDFObject::getDictionary() const { return isDictionary() ? std::get<7>(m_value).get() : nullptr; }
const PDFStream* PDFObject::getStream() const { return isStream() ? std::get<8>(m_value).get() : nullptr; }

bool PDFObject::operator==(const PDFObject& other) const
{
    if (m_value.index() != other.m_value.index())
        return false;
    switch (getType())
    {
        case Type::Null:
            return true;
        case Type::Bool:
            return std::get<1>(m_value) == std::get<1>(other.m_value);
        case Type::Int:
            return std::get<2>(m_value) == std::get<2>(other.m_value);
        case Type::Real:
            return std::get<3>(m_value) == std::get<3>(other.m_value);
        case Type::String:
            return std::get<4>(m_value).bytes == std::get<4>(other.m_value).bytes;
        case Type::Name:
            return std::get<5>(m_value).bytes == std::get<5>(other.m_value).bytes;
        case Type::Array:
        {
            const auto& a = std::get<6>(m_value);
            const auto& b = std::get<6>(other.m_value);
            return a == b || *a == *b;
        }
        case Type::Dictionary:
        {
            const auto& a = std::get<7>(m_value);
            const auto& b = std::get<7>(other.m_value);
            return a == b || *a == *b;
        }
        case Type::Stream:
        {
            const auto& a = std::get<8>(m_value);
            const auto& b = std::get<8>(other.m_value);
            return a == b || *a == *b;
        }
        case Type::Reference:
            return std::get<9>(m_value) == std::get<9>(other.m_value);
    }
    return false;
}

bool PDFObject::isSharedWith(const PDFObject& other) const
{
    if (m_value.index() != other.m_value.index())
        return false;
    switch (getType())
    {
        case Type::Array:
            return std::get<6>(m_value) == std::get<6>(other.m_value);
        case Type::Dictionary:
            return std::get<7>(m_value) == std::get<7>(other.m_value);
        case Type::Stream:
            return std::get<8>(m_value) == std::get<8>(other.m_value);
        case Type::String:
            return std::get<4>(m_value).bytes.constData() == std::get<4>(other.m_value).bytes.constData();
        case Type::Name:
            return std::get<5>(m_value).bytes.constData() == std::get<5>(other.m_value).bytes.constData();
        default:
            return *this == other;
    }
}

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
    if (index >= m_items.size())
        m_items.resize(index + 1);
    m_items[index] = std::move(object);
}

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
    return value ? *value : nullObject();
}

void PDFDictionary::setEntry(const PDFInplaceOrMemoryString& key, PDFObject value)
{
    for (Entry& entry : m_entries)
    {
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
    std::erase_if(m_entries, [&key](const Entry& entry) { return entry.first.getString() == key; });
}

void PDFDictionary::removeNullObjects()
{
    std::erase_if(m_entries, [](const Entry& entry) { return entry.second.isNull(); });
}

bool PDFDictionary::operator==(const PDFDictionary& other) const
{
    if (m_entries.size() != other.m_entries.size())
        return false;
    for (size_t i = 0; i < m_entries.size(); ++i)
    {
        if (!(m_entries[i].first == other.m_entries[i].first) || m_entries[i].second != other.m_entries[i].second)
            return false;
    }
    return true;
}

PDFObjectFactory::PDFObjectFactory()
{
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
    m_stack.back().dictionary.setEntry(item.itemName, std::move(item.value));
}

void PDFObjectFactory::addObject(PDFObject object)
{
    Frame& top = m_stack.back();
    switch (top.kind)
    {
        case Frame::Kind::Root:
        case Frame::Kind::DictionaryItem:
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
    if (m_stack.size() != 1)
        throw PDFException(QStringLiteral("Object factory: unfinished array or dictionary."));
    PDFObject result = std::move(m_stack.front().value);
    m_stack.front() = Frame();
    return result;
}

}   // namespace pdf
