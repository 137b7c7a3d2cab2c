// SPDX-License-Identifier: AGPL-3.0-or-later
// Typed reading of values from objects and dictionaries, with references resolved.
#pragma once

#include "pdfdocument.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QRectF>
#include <QtCore/QString>

#include <vector>

namespace pdf
{

// Every read gives the default value when the object is missing or has the wrong type.
class VANTORCORE_EXPORT PDFDocumentDataLoaderDecorator
{
public:
    explicit PDFDocumentDataLoaderDecorator(const PDFDocument* document);
    explicit PDFDocumentDataLoaderDecorator(const PDFObjectStorage* storage);

    // Follows references to a direct object (a null object for broken references or no storage).
    const PDFObject& resolve(const PDFObject& object) const;
    // Dictionary of a dictionary or stream object (after resolving), null otherwise.
    const PDFDictionary* getDictionary(const PDFObject& object) const;

    QByteArray readName(const PDFObject& object) const;
    QByteArray readString(const PDFObject& object) const;
    // A text string as Unicode (PDFDocEncoding, UTF-16BE or UTF-8).
    QString readTextString(const PDFObject& object, const QString& defaultValue = QString()) const;
    // An integer; a real with an integral value is taken too.
    PDFInteger readInteger(const PDFObject& object, PDFInteger defaultValue) const;
    PDFReal readNumber(const PDFObject& object, PDFReal defaultValue) const;
    bool readBoolean(const PDFObject& object, bool defaultValue) const;
    // A rectangle [x1 y1 x2 y2] given by any two opposite corners, normalised.
    QRectF readRectangle(const PDFObject& object, const QRectF& defaultValue) const;
    QDateTime readDateTime(const PDFObject& object) const;
    // The reference itself (not resolved); an invalid reference for anything else.
    PDFObjectReference readReference(const PDFObject& object) const;
    // References of an array (items that are no references are left out).
    std::vector<PDFObjectReference> readReferenceArray(const PDFObject& object) const;
    // Empty (or the default) when the array holds anything but integers/numbers.
    std::vector<PDFInteger> readIntegerArray(const PDFObject& object) const;
    std::vector<PDFReal> readNumberArray(const PDFObject& object, std::vector<PDFReal> defaultValue = std::vector<PDFReal>()) const;
    // Names of an array or a single name.
    std::vector<QByteArray> readNameArray(const PDFObject& object) const;

    QByteArray readNameFromDictionary(const PDFDictionary* dictionary, const char* key) const;
    QByteArray readStringFromDictionary(const PDFDictionary* dictionary, const char* key) const;
    QString readTextStringFromDictionary(const PDFDictionary* dictionary, const char* key, const QString& defaultValue = QString()) const;
    PDFInteger readIntegerFromDictionary(const PDFDictionary* dictionary, const char* key, PDFInteger defaultValue) const;
    PDFReal readNumberFromDictionary(const PDFDictionary* dictionary, const char* key, PDFReal defaultValue) const;
    bool readBooleanFromDictionary(const PDFDictionary* dictionary, const char* key, bool defaultValue) const;
    QRectF readRectangleFromDictionary(const PDFDictionary* dictionary, const char* key, const QRectF& defaultValue) const;
    QDateTime readDateTimeFromDictionary(const PDFDictionary* dictionary, const char* key) const;
    PDFObjectReference readReferenceFromDictionary(const PDFDictionary* dictionary, const char* key) const;
    std::vector<PDFObjectReference> readReferenceArrayFromDictionary(const PDFDictionary* dictionary, const char* key) const;
    std::vector<PDFInteger> readIntegerArrayFromDictionary(const PDFDictionary* dictionary, const char* key) const;
    std::vector<PDFReal> readNumberArrayFromDictionary(const PDFDictionary* dictionary, const char* key,
                                                       std::vector<PDFReal> defaultValue = std::vector<PDFReal>()) const;
    std::vector<QByteArray> readNameArrayFromDictionary(const PDFDictionary* dictionary, const char* key) const;

    // The value of a name looked up in a range of (name, value) pairs, e.g.
    //   static constexpr std::pair<const char*, Mode> modes[] = { { "Open", Mode::Open }, ... };
    //   loader.readEnumByName(object, std::begin(modes), std::end(modes), Mode::Open);
    template <typename Enum, typename Iterator>
    Enum readEnumByName(const PDFObject& object, Iterator begin, Iterator end, Enum defaultValue) const
    {
        const PDFObject& resolved = resolve(object);
        if (!resolved.isName() && !resolved.isString())
        {
            return defaultValue;
        }
        const QByteArray name = resolved.getString();
        for (Iterator it = begin; it != end; ++it)
        {
            if (name == it->first)
            {
                return static_cast<Enum>(it->second);
            }
        }
        return defaultValue;
    }

    // One value per item of an array (a single non-array object counts as one item);
    // `loader` is called with each item as given (references not resolved).
    template <typename T, typename Loader>
    std::vector<T> readObjectList(const PDFObject& object, Loader&& loader) const
    {
        std::vector<T> result;
        const PDFObject& resolved = resolve(object);
        if (resolved.isArray())
        {
            const PDFArray* array = resolved.getArray();
            result.reserve(array->getCount());
            for (const PDFObject& item : *array)
            {
                result.push_back(loader(item));
            }
        }
        else if (!resolved.isNull())
        {
            result.push_back(loader(object));
        }
        return result;
    }

private:
    static const PDFObject& get(const PDFDictionary* dictionary, const char* key);

    const PDFObjectStorage* m_storage = nullptr;
};

}   // namespace pdf
