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
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>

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
    const QString script = QStringLiteral(TARN_BENCH_DIR "/make-big-pdf.sh");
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

// Wall time and peak resident memory of a peer program run to its end.
struct PeerRun
{
    double ms = -1.0;      // -1: did not start, crashed or exited with another code
    qint64 peakKiB = -1;   // the child's own peak (wait4's ru_maxrss)
    double cpuMs = -1.0;   // the child's user and system time
};

// User and system time in milliseconds: steadier than wall time on a busy machine.
inline double cpuMs(const rusage& usage)
{
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The CPU time of this process so far, all its threads.
inline double selfCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuMs(usage);
}

// Runs a peer with its output sent nowhere and measures it; unlike QProcess
// this gives the peak memory of that one child. The child is forked, not
// spawned: a spawned child shares this process's memory until it executes the
// peer, and the kernel counts that into the peer's peak (a peer that needs
// less than this program would show this program's size). A forked child
// starts with only this process's private pages: a few MB in a benchmark that
// does its own work in child runs, below any peer's start.
inline PeerRun runPeer(const QString& program, const QStringList& arguments, std::initializer_list<int> okExitCodes = { 0 })
{
    std::vector<QByteArray> strings{ program.toLocal8Bit() };
    for (const QString& argument : arguments)
    {
        strings.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& string : strings)
    {
        argv.push_back(string.data());
    }
    argv.push_back(nullptr);
    PeerRun run;
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child < 0)
    {
        return run;
    }
    if (child == 0)
    {
        // Only what is safe after a fork of a program with threads.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
        {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(argv.front(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status))
    {
        return run;
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    for (const int code : okExitCodes)
    {
        if (WEXITSTATUS(status) == code)
        {
            run.ms = ms;
            run.peakKiB = usage.ru_maxrss;
            run.cpuMs = cpuMs(usage);
        }
    }
    return run;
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
