// SPDX-License-Identifier: AGPL-3.0-or-later
// Where the application keeps its settings.
#include "pdfsettings.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QSettings>

namespace pdf
{

static const char* const CONFIG_PATH_OPTION_NAME = "config-path";

QCommandLineOption PDFSettings::getConfigPathOption()
{
    return QCommandLineOption(QStringList{ QString::fromLatin1(CONFIG_PATH_OPTION_NAME) },
                              QCoreApplication::translate("pdf::PDFSettings", "Keep the settings in the folder <folder> instead of the user's configuration folder."),
                              QCoreApplication::translate("pdf::PDFSettings", "folder"));
}

void PDFSettings::applyCommandLineSettingsPath(const QCommandLineParser& parser)
{
    const QString optionName = QString::fromLatin1(CONFIG_PATH_OPTION_NAME);
    // Asking only about options that were seen keeps a parser that never
    // defined the option free of warnings.
    if (!parser.optionNames().contains(optionName))
    {
        return;
    }

    const QString folder = parser.value(optionName);
    if (folder.isEmpty())
    {
        return;
    }

    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QDir::cleanPath(QDir(folder).absolutePath()));
}

QSettings PDFSettings::openStore()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(), QCoreApplication::applicationName());
}

}   // namespace pdf
