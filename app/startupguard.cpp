// SPDX-License-Identifier: AGPL-3.0-or-later
// Protection against a start that never completes.
#include "startupguard.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QMessageBox>

// Brackets each start with a marker file, so that the next start can tell whether this one got
// through. The constructor locates the settings file, judges the age of a marker left beside it,
// moves the settings aside when that marker is old enough and then writes its own;
// removeStartupMarker closes the bracket. The old marker must be judged before the new one is
// written, because writing replaces its modification time. themeRequests shares no state with the
// rest.
StartupGuard::StartupGuard()
{
    QString settingsFilePath;
    {
        // Opened only to learn the path of the store; the block ends it before the file may be
        // renamed below.
        const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(), QCoreApplication::applicationName());
        settingsFilePath = settings.fileName();
    }

    const QFileInfo settingsFileInfo(settingsFilePath);
    const QString folder = settingsFileInfo.absolutePath();
    markerPath = folder + QStringLiteral("/startup-in-progress");

    const QFileInfo markerInfo(markerPath);
    if (markerInfo.exists())
    {
        const QDateTime now = QDateTime::currentDateTime();
        const qint64 age = markerInfo.lastModified().secsTo(now);
        // With the limit of 20, an age of 20 moves nothing and 21 does; a marker dated in the
        // future has a negative age and moves nothing.
        if (age > STARTUP_MARKER_MAX_AGE_SECONDS && QFileInfo::exists(settingsFilePath))
        {
            backupPath = settingsFilePath + QStringLiteral(".failed-start-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
            if (!QFile::rename(settingsFilePath, backupPath))
            {
                // An empty path tells the caller that the settings stayed where they were, so no
                // message is shown.
                backupPath.clear();
            }
        }
    }

    // On a first start the folder may not exist yet, and the marker could not be created without
    // it.
    QDir().mkpath(folder);

    QFile marker(markerPath);
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
    {
        const QString line = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationPid()).arg(QDateTime::currentDateTime().toString(Qt::ISODate));
        marker.write(line.toUtf8());
        marker.close();
    }
}

void removeStartupMarker(const QString& markerPath)
{
    if (!markerPath.isEmpty())
    {
        QFile::remove(markerPath);
    }
}

void showFailedStartMessage(QWidget* parent, const QString& backupPath)
{
    const QString text = QCoreApplication::translate("Application", "PDF Tarn did not finish starting the last time, so it started with its default settings now.\n\nYour previous settings were kept in:\n%1")
                             .arg(QDir::toNativeSeparators(backupPath));
    QMessageBox::information(parent, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

std::pair<bool, bool> themeRequests(int storedScheme, bool lightFlag, bool darkFlag)
{
    switch (storedScheme)
    {
        case 0:
            return { lightFlag, darkFlag };
        case 1:
            return { true, false };
        case 2:
            return { false, true };
        default:
            return { false, false };
    }
}
