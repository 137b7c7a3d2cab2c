// SPDX-License-Identifier: AGPL-3.0-or-later
// Protection against a start that never completes: a marker file beside the
// settings says "a start is in progress"; when the next start finds an old
// marker, the previous start failed, and the settings file (the likely
// culprit) is moved aside so that this start runs with defaults.
#pragma once

#include <QtCore/QString>

#include <utility>

class QWidget;

struct StartupGuard
{
    // Checks for a failed previous start, moves the settings aside when one is
    // found and writes the marker of this start. Uses the application's INI
    // settings store of the user's scope, so the organisation and application
    // names and any settings path must be set before.
    StartupGuard();

    QString markerPath;
    // Where the settings were moved after a failed previous start; empty when
    // nothing was moved.
    QString backupPath;
};

// A marker older than this many seconds was left behind by a start that died.
constexpr int STARTUP_MARKER_MAX_AGE_SECONDS = 20;
// The start counts as completed this long after the main window was shown.
constexpr int STARTUP_COMPLETION_DELAY_MS = 5000;

// Marks the start as completed; nothing happens when the marker is gone.
void removeStartupMarker(const QString& markerPath);

// Tells the user that the previous start failed and where the old settings
// are kept now. Blocks until the user closes the message.
void showFailedStartMessage(QWidget* parent, const QString& backupPath);

// What to ask of the engine's dark-theme switch: (light requested, dark
// requested). The command-line flags count only while the stored scheme is
// automatic (0); a stored light (1) or dark (2) scheme always wins, any other
// stored value asks for neither.
std::pair<bool, bool> themeRequests(int storedScheme, bool lightFlag, bool darkFlag);
