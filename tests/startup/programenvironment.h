// SPDX-License-Identifier: AGPL-3.0-or-later
// The environment the program runs in as a child process of a test: offscreen, in a scratch home, with no developer script.
#pragma once

#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>

namespace tarntest
{

// The scratch home also serves as the XDG configuration folder, so the
// settings folder is "<home>/PDF Tarn".
inline QProcessEnvironment programEnvironment(const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    for (const char* name : { "PDFTARN_SCRIPT", "PDFTARN_SCREENSHOT", "PDFTARN_SCREENSHOT_TAB", "PDFTARN_SCRIPT_SANDBOX", "PDFTARN_DEBUG_SCRIPT", "QT_AUDIO_BACKEND" })
    {
        environment.remove(QString::fromLatin1(name));
    }
    return environment;
}

}   // namespace tarntest
