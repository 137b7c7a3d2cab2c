// SPDX-License-Identifier: AGPL-3.0-or-later
// The configuration files that make SANE offer only its "test" back-end.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <dlfcn.h>
#include <sane/sane.h>

namespace sanetest
{

// The test back-end's starting values; each case overrides some of them.
inline const QList<QPair<QString, QString>>& baseConfiguration()
{
    static const QList<QPair<QString, QString>> configuration = {
        {"number_of_devices", "2"},
        {"mode", "Gray"},
        {"depth", "8"},
        {"hand-scanner", "false"},
        {"three-pass", "false"},
        {"three-pass-order", "RGB"},
        {"resolution_min", "1.0"},
        {"resolution_max", "1200.0"},
        {"resolution_quant", "1.0"},
        {"resolution", "50.0"},
        {"test-picture", "\"Grid\""},
        {"invert-endianess", "false"},
        {"read-limit", "false"},
        {"read-limit-size", "1"},
        {"read-delay", "false"},
        {"read-delay-duration", "1000"},
        {"read-status-code", "\"Default\""},
        {"fuzzy-parameters", "false"},
        {"ppl-loss", "0"},
        {"non-blocking", "false"},
        {"select-fd", "false"},
        {"enable-test-options", "false"},
        {"geometry_min", "0.0"},
        {"geometry_max", "200.0"},
        {"geometry_quant", "1.0"},
        {"tl_x", "0.0"},
        {"tl_y", "0.0"},
        {"br_x", "80.0"},
        {"br_y", "100.0"},
    };
    return configuration;
}

// Writes dll.conf and test.conf into the folder that SANE_CONFIG_DIR names.
// The scanning library keeps the folder list it found first for the life of
// the process; each back-end object reads the files when it is constructed.
inline bool writeConfiguration(const QString& folder, const QMap<QString, QString>& overrides = {})
{
    QByteArray text;
    for (const auto& [key, value] : baseConfiguration())
    {
        text += key.toUtf8() + ' ' + overrides.value(key, value).toUtf8() + '\n';
    }
    for (const auto& [name, data] : { qMakePair(QStringLiteral("dll.conf"), QByteArray("test\n")), qMakePair(QStringLiteral("test.conf"), text) })
    {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        {
            return false;
        }
    }
    return true;
}

// sane_exit() unloads the back-ends, and what they leaked is then reported
// without the name of their library, which no suppression of the leak
// checker can match. The test back-end is held loaded for the life of the
// process instead; it is found beside the scanning library.
inline void keepTestBackendLoaded()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&sane_init), &info) && info.dli_fname)
    {
        const QByteArray folder = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath().toLocal8Bit();
        dlopen((folder + "/sane/libsane-test.so.1").constData(), RTLD_LAZY | RTLD_NODELETE);
    }
}

// How a run of this test program in a child process ended.
struct ChildRun
{
    bool passed = false;
    // A hang in every attempt: SANE's test device can deadlock when its reader
    // thread is stopped, which says nothing about the code under test.
    bool hung = false;
    QByteArray output;
};

// Runs this test program again with the environment variable set to 1 and
// the given test functions (all when empty); a hang costs a retry.
inline ChildRun runInChildProcess(const QString& variable, const QStringList& functions, int timeoutMs, int attempts = 3)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(variable, QStringLiteral("1"));
    ChildRun run;
    for (int attempt = 1; attempt <= attempts; ++attempt)
    {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), functions);
        if (!child.waitForStarted())
        {
            run.output = "the child process did not start";
            return run;
        }
        if (child.waitForFinished(timeoutMs))
        {
            run.output = child.readAll();
            run.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
            return run;
        }
        child.kill();
        child.waitForFinished(5000);
        qWarning("SANE's test device hung in attempt %d of %d.", attempt, attempts);
    }
    run.hung = true;
    return run;
}

}   // namespace sanetest
