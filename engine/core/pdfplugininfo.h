// SPDX-License-Identifier: AGPL-3.0-or-later
// What a plug-in library says about itself in its Qt plug-in metadata.
#pragma once

#include "pdfglobal.h"

#include <QtCore/QString>

class QJsonObject;

namespace pdf
{

struct VANTORCORE_EXPORT PDFPluginInfo
{
    // The key of the plug-in in the host's lists of known and enabled plug-ins.
    QString name;
    QString author;
    QString version;
    QString license;
    QString description;
    // The Qt plug-in interface id and the class name the library declares.
    QString interfaceId;
    QString className;
    // Filled by the host: the library's file name as listed in its folder, and its absolute path.
    QString pluginFile;
    QString pluginFileWithPath;

    // Every plug-in of the engine declares an interface id of this family:
    // the prefix followed by its own class name ("VANTOR.Strova").
    static constexpr const char* InterfaceIdPrefix = "VANTOR.";
    static bool isPluginInterfaceId(const QString& interfaceId);
    bool hasPluginInterfaceId() const { return isPluginInterfaceId(interfaceId); }

    // Reads the metadata object of a Qt plug-in library (QPluginLoader::metaData()):
    // the interface id and class name from its top level, the plug-in's own keys
    // from its "MetaData" object. Missing or non-text values are left empty.
    static PDFPluginInfo loadFromJson(const QJsonObject* json);
};

}   // namespace pdf
