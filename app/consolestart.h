// SPDX-License-Identifier: AGPL-3.0-or-later
// The parts of the start that need no window: help and version on a console, a broken pipe, and a missing display.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

class QCommandLineParser;

// Writes to a peer that went away (a network scanner, a mail server) fail
// with EPIPE, which their callers report, instead of ending the process.
void ignoreBrokenPipes();

// True when the arguments (program name first) ask for help or the version
// and nothing that needs a window.
bool asksOnlyForHelpOrVersion(QCommandLineParser& parser, const QStringList& arguments);

// Answers help or version from a console application and ends the process,
// so that a console without a display gets its answer.
[[noreturn]] void answerHelpOrVersion(QCommandLineParser& parser, int& argc, char** argv);

// While it lives, the window system's messages are held back; when the GUI
// application cannot connect to a display, the process ends with one line
// (the first held message as its reason) and status 1 instead of an abort.
// A connection that succeeds gets the held messages written as usual.
class DisplayConnectionWatch
{
public:
    DisplayConnectionWatch();
    ~DisplayConnectionWatch();

    DisplayConnectionWatch(const DisplayConnectionWatch&) = delete;
    DisplayConnectionWatch& operator=(const DisplayConnectionWatch&) = delete;

    // The line the process ends with when no display can be reached.
    static QString noDisplayLine(const QString& reason);
};
