// SPDX-License-Identifier: AGPL-3.0-or-later
// Shared by the benchmark programs.
#pragma once

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QString>

#include <cstdio>

namespace bench
{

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

}   // namespace bench
