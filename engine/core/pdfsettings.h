// SPDX-License-Identifier: AGPL-3.0-or-later
// Where the application keeps its settings: the command-line option that
// moves the user's settings store into a folder of the user's choice.
#pragma once

#include "pdfglobal.h"

#include <QtCore/QCommandLineOption>
#include <QtCore/QSettings>

class QCommandLineParser;

namespace pdf
{

class VANTORCORE_EXPORT PDFSettings
{
public:
    // "--config-path <folder>": keep the user's settings in that folder.
    static QCommandLineOption getConfigPathOption();

    // When the parser saw the option with a non-empty folder, every settings
    // store of the user's scope in INI format lives in that folder from now
    // on (as an absolute path, so a later change of the working folder does
    // not move it). Otherwise nothing changes.
    static void applyCommandLineSettingsPath(const QCommandLineParser& parser);

    // The user's settings store of this application (INI format), where the
    // option above may have moved it.
    static QSettings openStore();
};

}   // namespace pdf
