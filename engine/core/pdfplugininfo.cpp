// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading a plug-in library's metadata into its information record.
#include "pdfplugininfo.h"

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>

namespace pdf
{

// Copies a plug-in library's JSON metadata into a plain record, and tells by prefix whether an
// interface id belongs to the engine's family; the prefix alone, with nothing after it, does not
// count.
bool PDFPluginInfo::isPluginInterfaceId(const QString& interfaceId)
{
    const QLatin1String prefix(InterfaceIdPrefix);
    return interfaceId.size() > prefix.size() && interfaceId.startsWith(prefix);
}

PDFPluginInfo PDFPluginInfo::loadFromJson(const QJsonObject* json)
{
    PDFPluginInfo info;
    // Null gives a record with every field empty.
    if (!json)
    {
        return info;
    }

    info.interfaceId = json->value(QLatin1String("IID")).toString();
    info.className = json->value(QLatin1String("className")).toString();

    // A missing or non-object entry becomes an empty object, so the lookups below give empty
    // strings.
    const QJsonObject metaData = json->value(QLatin1String("MetaData")).toObject();
    info.name = metaData.value(QLatin1String("Name")).toString();
    info.author = metaData.value(QLatin1String("Author")).toString();
    info.version = metaData.value(QLatin1String("Version")).toString();
    info.license = metaData.value(QLatin1String("License")).toString();
    info.description = metaData.value(QLatin1String("Description")).toString();
    return info;
}

}   // namespace pdf
