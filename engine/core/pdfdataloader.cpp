// SPDX-License-Identifier: AGPL-3.0-or-later
// Typed reading of values from objects and dictionaries, with references resolved.
#include "pdfdataloader.h"
#include "pdfencoding.h"

#include <cmath>

namespace pdf
{

namespace
{

// Turns PDF objects into plain C++ values, answering a missing or mistyped object with a default
// or empty value instead of an error. The readers pass their object through resolve() first,
// except readReference(), which wants the reference itself. The FromDictionary variants fetch the
// entry with get() and hand it to the matching object reader, so the type rules stand in one
// place. This shared null object is returned when there is no storage or no dictionary, which lets
// those functions return references and makes absence look like a wrong type. The loader does not
// own the storage, which must outlive it.
const PDFObject NULL_OBJECT;

}   // namespace

// A null document is accepted: direct objects can still be read, while references resolve to the
// null object.
PDFDocumentDataLoaderDecorator::PDFDocumentDataLoaderDecorator(const PDFDocument* document)
    : m_storage(document ? &document->getStorage() : nullptr)
{
}

PDFDocumentDataLoaderDecorator::PDFDocumentDataLoaderDecorator(const PDFObjectStorage* storage) : m_storage(storage) { }

// A direct object comes back as the very reference passed in, so the result must not be used after
// the argument is gone.
const PDFObject& PDFDocumentDataLoaderDecorator::resolve(const PDFObject& object) const
{
    if (!object.isReference())
    {
        return object;
    }
    return m_storage ? m_storage->getObjectResolved(object) : NULL_OBJECT;
}

const PDFDictionary* PDFDocumentDataLoaderDecorator::getDictionary(const PDFObject& object) const
{
    const PDFObject& resolved = resolve(object);
    if (resolved.isDictionary())
    {
        return resolved.getDictionary();
    }
    if (resolved.isStream())
    {
        // A stream's entries can thus be read in the same way as those of a plain dictionary.
        return resolved.getStream()->getDictionary();
    }
    return nullptr;
}

const PDFObject& PDFDocumentDataLoaderDecorator::get(const PDFDictionary* dictionary, const char* key)
{
    // Accepting null here lets callers pass the result of getDictionary() on without checking it.
    return dictionary ? dictionary->get(key) : NULL_OBJECT;
}

QByteArray PDFDocumentDataLoaderDecorator::readName(const PDFObject& object) const
{
    const PDFObject& resolved = resolve(object);
    // Names and strings share getString(), so the type check is what keeps a name from being read
    // as a string and the other way round.
    return resolved.isName() ? resolved.getString() : QByteArray();
}

QByteArray PDFDocumentDataLoaderDecorator::readString(const PDFObject& object) const
{
    const PDFObject& resolved = resolve(object);
    return resolved.isString() ? resolved.getString() : QByteArray();
}

QString PDFDocumentDataLoaderDecorator::readTextString(const PDFObject& object, const QString& defaultValue) const
{
    const PDFObject& resolved = resolve(object);
    // The default replaces only objects that are no strings; an empty string is still converted.
    return resolved.isString() ? PDFEncoding::convertTextString(resolved.getString()) : defaultValue;
}

PDFInteger PDFDocumentDataLoaderDecorator::readInteger(const PDFObject& object, PDFInteger defaultValue) const
{
    const PDFObject& resolved = resolve(object);
    if (resolved.isInt())
    {
        // Integers are returned directly, without the detour through a floating-point value that
        // could round large ones.
        return resolved.getInteger();
    }
    if (resolved.isReal())
    {
        const PDFReal value = resolved.getReal();
        // Only integral values within range: 90.0 is an integer, 3.5 is not.
        if (std::isfinite(value) && std::floor(value) == value && std::abs(value) < 9.0e15)
        {
            // The bound of 9.0e15 lies just under 2^53 (about 9.007e15), up to which a double
            // holds every whole number exactly, so the cast loses nothing.
            return PDFInteger(value);
        }
    }
    return defaultValue;
}

PDFReal PDFDocumentDataLoaderDecorator::readNumber(const PDFObject& object, PDFReal defaultValue) const
{
    const PDFObject& resolved = resolve(object);
    if (resolved.isNumber())
    {
        const PDFReal value = resolved.getNumber();
        // Infinity and NaN count as missing, so callers get a non-finite value only if their own
        // default is one.
        return std::isfinite(value) ? value : defaultValue;
    }
    return defaultValue;
}

bool PDFDocumentDataLoaderDecorator::readBoolean(const PDFObject& object, bool defaultValue) const
{
    const PDFObject& resolved = resolve(object);
    return resolved.isBool() ? resolved.getBool() : defaultValue;
}

QRectF PDFDocumentDataLoaderDecorator::readRectangle(const PDFObject& object, const QRectF& defaultValue) const
{
    const PDFObject& resolved = resolve(object);
    if (!resolved.isArray() || resolved.getArray()->getCount() != 4)
    {
        return defaultValue;
    }
    PDFReal values[4] = {};
    for (size_t i = 0; i < 4; ++i)
    {
        // Each coordinate may itself be a reference, so the items are resolved one by one.
        const PDFObject& item = resolve(resolved.getArray()->getItem(i));
        if (!item.isNumber() || !std::isfinite(item.getNumber()))
        {
            // One unusable coordinate rejects the whole rectangle; no partly filled result is
            // returned.
            return defaultValue;
        }
        values[i] = item.getNumber();
    }
    // Sorting each axis makes the order of the corners irrelevant: [100 700 20 50] gives left 20,
    // right 100, bottom 50 and top 700, so x 20, y 50, width 80 and height 650.
    const PDFReal left = std::min(values[0], values[2]);
    const PDFReal right = std::max(values[0], values[2]);
    const PDFReal bottom = std::min(values[1], values[3]);
    const PDFReal top = std::max(values[1], values[3]);
    // The lower edge is passed as y, so QRectF::top() returns the smaller y value, which is the
    // bottom edge in PDF coordinates where y grows upwards.
    return QRectF(left, bottom, right - left, top - bottom);
}

QDateTime PDFDocumentDataLoaderDecorator::readDateTime(const PDFObject& object) const
{
    const PDFObject& resolved = resolve(object);
    return resolved.isString() ? PDFEncoding::convertToDateTime(resolved.getString()) : QDateTime();
}

PDFObjectReference PDFDocumentDataLoaderDecorator::readReference(const PDFObject& object) const
{
    // Resolving first would replace the reference by its target and lose the object's identity.
    return object.isReference() ? object.getReference() : PDFObjectReference();
}

std::vector<PDFObjectReference> PDFDocumentDataLoaderDecorator::readReferenceArray(const PDFObject& object) const
{
    std::vector<PDFObjectReference> result;
    const PDFObject& resolved = resolve(object);
    if (resolved.isArray())
    {
        for (const PDFObject& item : *resolved.getArray())
        {
            // The array itself may be referenced, but its items are checked unresolved. Order and
            // duplicates are kept.
            if (item.isReference())
            {
                result.push_back(item.getReference());
            }
        }
    }
    return result;
}

std::vector<PDFInteger> PDFDocumentDataLoaderDecorator::readIntegerArray(const PDFObject& object) const
{
    std::vector<PDFInteger> result;
    const PDFObject& resolved = resolve(object);
    if (!resolved.isArray())
    {
        return result;
    }
    result.reserve(resolved.getArray()->getCount());
    for (const PDFObject& item : *resolved.getArray())
    {
        const PDFObject& value = resolve(item);
        // Stricter than readInteger(): a real such as 90.0 is refused here, and [1 2 90.0] gives
        // an empty list.
        if (!value.isInt())
        {
            // The whole list is dropped instead of the one item, so a non-empty result matches the
            // array position by position.
            return std::vector<PDFInteger>();
        }
        result.push_back(value.getInteger());
    }
    return result;
}

std::vector<PDFReal> PDFDocumentDataLoaderDecorator::readNumberArray(const PDFObject& object, std::vector<PDFReal> defaultValue) const
{
    const PDFObject& resolved = resolve(object);
    if (!resolved.isArray())
    {
        return defaultValue;
    }
    std::vector<PDFReal> result;
    result.reserve(resolved.getArray()->getCount());
    for (const PDFObject& item : *resolved.getArray())
    {
        const PDFObject& value = resolve(item);
        // Integers and reals are both taken here, unlike in readIntegerArray().
        if (!value.isNumber() || !std::isfinite(value.getNumber()))
        {
            return defaultValue;
        }
        result.push_back(value.getNumber());
    }
    // An empty array gives an empty list, not the default, which is kept for non-arrays and
    // unusable items.
    return result;
}

std::vector<QByteArray> PDFDocumentDataLoaderDecorator::readNameArray(const PDFObject& object) const
{
    std::vector<QByteArray> result;
    const PDFObject& resolved = resolve(object);
    if (resolved.isName())
    {
        // A single name is returned as a list of one, so callers need not tell the two forms
        // apart.
        result.push_back(resolved.getString());
    }
    else if (resolved.isArray())
    {
        for (const PDFObject& item : *resolved.getArray())
        {
            const PDFObject& value = resolve(item);
            // Other items are skipped, so positions in the result may differ from those in the
            // array.
            if (value.isName())
            {
                result.push_back(value.getString());
            }
        }
    }
    return result;
}

QByteArray PDFDocumentDataLoaderDecorator::readNameFromDictionary(const PDFDictionary* dictionary, const char* key) const
{
    return readName(get(dictionary, key));
}

QByteArray PDFDocumentDataLoaderDecorator::readStringFromDictionary(const PDFDictionary* dictionary, const char* key) const
{
    return readString(get(dictionary, key));
}

QString PDFDocumentDataLoaderDecorator::readTextStringFromDictionary(const PDFDictionary* dictionary, const char* key, const QString& defaultValue) const
{
    return readTextString(get(dictionary, key), defaultValue);
}

PDFInteger PDFDocumentDataLoaderDecorator::readIntegerFromDictionary(const PDFDictionary* dictionary, const char* key, PDFInteger defaultValue) const
{
    return readInteger(get(dictionary, key), defaultValue);
}

PDFReal PDFDocumentDataLoaderDecorator::readNumberFromDictionary(const PDFDictionary* dictionary, const char* key, PDFReal defaultValue) const
{
    return readNumber(get(dictionary, key), defaultValue);
}

bool PDFDocumentDataLoaderDecorator::readBooleanFromDictionary(const PDFDictionary* dictionary, const char* key, bool defaultValue) const
{
    return readBoolean(get(dictionary, key), defaultValue);
}

QRectF PDFDocumentDataLoaderDecorator::readRectangleFromDictionary(const PDFDictionary* dictionary, const char* key, const QRectF& defaultValue) const
{
    return readRectangle(get(dictionary, key), defaultValue);
}

QDateTime PDFDocumentDataLoaderDecorator::readDateTimeFromDictionary(const PDFDictionary* dictionary, const char* key) const
{
    return readDateTime(get(dictionary, key));
}

PDFObjectReference PDFDocumentDataLoaderDecorator::readReferenceFromDictionary(const PDFDictionary* dictionary, const char* key) const
{
    // get() hands over the entry unresolved, which readReference() depends on.
    return readReference(get(dictionary, key));
}

std::vector<PDFObjectReference> PDFDocumentDataLoaderDecorator::readReferenceArrayFromDictionary(const PDFDictionary* dictionary, const char* key) const
{
    return readReferenceArray(get(dictionary, key));
}

std::vector<PDFInteger> PDFDocumentDataLoaderDecorator::readIntegerArrayFromDictionary(const PDFDictionary* dictionary, const char* key) const
{
    return readIntegerArray(get(dictionary, key));
}

std::vector<PDFReal> PDFDocumentDataLoaderDecorator::readNumberArrayFromDictionary(const PDFDictionary* dictionary, const char* key,
                                                                                   std::vector<PDFReal> defaultValue) const
{
    // The default arrives by value and is moved on, which saves a second copy of the vector.
    return readNumberArray(get(dictionary, key), std::move(defaultValue));
}

std::vector<QByteArray> PDFDocumentDataLoaderDecorator::readNameArrayFromDictionary(const PDFDictionary* dictionary, const char* key) const
{
    return readNameArray(get(dictionary, key));
}

}   // namespace pdf
