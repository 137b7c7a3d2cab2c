// SPDX-License-Identifier: AGPL-3.0-or-later
// Shared by the benchmark programs.
#pragma once

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdio>
#include <initializer_list>

namespace bench
{

// A generated document of the given number of pages in /tmp, named after the
// benchmark; made once by make-big-pdf.sh and reused by later runs.
inline QString makeBigDocument(const QString& benchmarkName, int pages)
{
    const QString file = QString("/tmp/%1-%2.pdf").arg(benchmarkName).arg(pages);
    if (QFileInfo::exists(file))
    {
        return file;
    }
    const QString script = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/make-big-pdf.sh";
    std::printf("making %s with %s...\n", qPrintable(file), qPrintable(script));
    std::fflush(stdout);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start("sh", { script, file, QString::number(pages) });
    if (!process.waitForFinished(1800000) || process.exitCode() != 0)
    {
        std::fprintf(stderr, "make-big-pdf.sh failed\n");
        return QString();
    }
    return file;
}

// Runs a peer program to its end and gives its wall time in milliseconds, or
// -1 when it did not start, ran out of time, crashed or exited with a code
// other than those given. Its output stays in the process for the caller.
inline double timePeer(QProcess& process, const QString& program, const QStringList& arguments,
                       std::initializer_list<int> okExitCodes = { 0 }, int timeoutMs = 600000)
{
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit)
    {
        return -1.0;
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    for (const int code : okExitCodes)
    {
        if (process.exitCode() == code)
        {
            return ms;
        }
    }
    return -1.0;
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); -1 when unknown.
inline qint64 statusKiB(const char* field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
    {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n'))
    {
        if (line.startsWith(field))
        {
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// Takes a leading "--out DIR" off the arguments and makes the folder; empty
// when there is none.
inline QString takeOutFolder(QStringList& arguments)
{
    if (arguments.size() < 2 || arguments[0] != QLatin1String("--out"))
    {
        return QString();
    }
    const QString folder = arguments[1];
    arguments = arguments.mid(2);
    QDir().mkpath(folder);
    return folder;
}

}   // namespace bench
