// SPDX-License-Identifier: AGPL-3.0-or-later
// The natural English voice of the read-aloud feature.
#include "pdftarnnaturalspeech.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

namespace pdfviewer
{

void PDFTarnNaturalSpeech::prepareAudioBackend()
{
    if (qEnvironmentVariableIsSet("QT_AUDIO_BACKEND"))
    {
        return;
    }

    bool usePulseAudio = qEnvironmentVariableIsSet("PULSE_SERVER");
    if (!usePulseAudio)
    {
        const QString runtimeDirectory = qEnvironmentVariable("XDG_RUNTIME_DIR");
        usePulseAudio = !runtimeDirectory.isEmpty() && QFileInfo::exists(runtimeDirectory + QStringLiteral("/pulse/native"));
    }

    if (usePulseAudio)
    {
        qputenv("QT_AUDIO_BACKEND", QByteArrayLiteral("pulseaudio"));
    }
}

QString PDFTarnNaturalSpeech::getVoiceDirectory()
{
    QStringList candidates;
    if (qEnvironmentVariableIsSet("PDFTARN_VOICE_DIR"))
    {
        candidates << qEnvironmentVariable("PDFTARN_VOICE_DIR");
    }

    // The program's folder is only known once the application object exists.
    if (QCoreApplication::instance())
    {
        const QDir applicationDirectory(QCoreApplication::applicationDirPath());
        candidates << applicationDirectory.filePath(QStringLiteral("voice"));
        candidates << applicationDirectory.filePath(QStringLiteral("../share/pdf-tarn/voice"));
    }

    for (const QString& candidate : std::as_const(candidates))
    {
        if (candidate.isEmpty())
        {
            continue;
        }

        // The model file marks the folder; a folder without it is an
        // incomplete installation and cannot speak.
        if (QFileInfo::exists(QDir(candidate).filePath(QStringLiteral("kokoro.onnx"))))
        {
            return QDir::cleanPath(QDir(candidate).absolutePath());
        }
    }

    return QString();
}

}   // namespace pdfviewer
