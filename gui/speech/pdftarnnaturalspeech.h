// SPDX-License-Identifier: AGPL-3.0-or-later
// The natural English voice of the read-aloud feature.
#pragma once

#include <QtCore/QString>

namespace pdfviewer
{

class PDFTarnNaturalSpeech
{
public:
    // Must run before the application object exists: Qt picks its audio
    // backend when the multimedia module starts. Chooses PulseAudio when the
    // environment names a server or the user's session runs one, unless the
    // user already chose a backend through QT_AUDIO_BACKEND.
    static void prepareAudioBackend();

    // The absolute path of the folder that holds the voice model, or an empty
    // string when the voices are not installed. Searches afresh on every call.
    static QString getVoiceDirectory();
};

}   // namespace pdfviewer
