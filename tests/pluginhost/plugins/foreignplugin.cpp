// SPDX-License-Identifier: AGPL-3.0-or-later
// A Qt plug-in of another program's interface, which the plug-in host must leave alone.
#include <QtCore/QObject>
#include <QtCore/QtPlugin>

class ForeignPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.example.OtherProgram.Extension/1.0" FILE "testplugin.json")

public:
    ForeignPlugin()
    {
        // Made only when someone asks for the library's root object.
        qFatal("The plug-in host created the root object of a foreign plug-in.");
    }
};

#include "foreignplugin.moc"
