// SPDX-License-Identifier: AGPL-3.0-or-later
// Help and version without a display, an ignored SIGPIPE, and one clear line when no display can be reached.
#include "consolestart.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>

#include <csignal>
#include <cstdio>
#include <unistd.h>

void ignoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

bool asksOnlyForHelpOrVersion(QCommandLineParser& parser, const QStringList& arguments)
{
    // Errors are left to the full parse (Qt's own window-system options are
    // unknown here); only a clean request for help or version counts.
    return parser.parse(arguments) && (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("version")));
}

void answerHelpOrVersion(QCommandLineParser& parser, int& argc, char** argv)
{
    QCoreApplication console(argc, argv);
    parser.process(console);
    // process() ends the process for both options.
    std::exit(0);
}

namespace
{

QtMessageHandler previousHandler = nullptr;
QList<std::pair<QtMsgType, QString>>* heldMessages = nullptr;

void holdWindowSystemMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool windowSystem = context.category && qstrncmp(context.category, "qt.qpa", 6) == 0;
    if (type == QtFatalMsg)
    {
        QString reason;
        for (const auto& [heldType, text] : *heldMessages)
        {
            if (heldType != QtDebugMsg && heldType != QtInfoMsg)
            {
                reason = text;
                break;
            }
        }
        const QByteArray line = DisplayConnectionWatch::noDisplayLine(reason.isEmpty() ? message.section(QLatin1Char('\n'), 0, 0) : reason).toLocal8Bit() + '\n';
        std::fflush(stdout);
        ssize_t written = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
        Q_UNUSED(written);
        // Inside the application's constructor nothing is left to clean up:
        // no document is open and the start-up marker is not yet written.
        ::_exit(1);
    }
    if (windowSystem)
    {
        heldMessages->append({ type, message });
        return;
    }
    previousHandler(type, context, message);
}

}   // namespace

DisplayConnectionWatch::DisplayConnectionWatch()
{
    heldMessages = new QList<std::pair<QtMsgType, QString>>;
    previousHandler = qInstallMessageHandler(holdWindowSystemMessage);
}

DisplayConnectionWatch::~DisplayConnectionWatch()
{
    qInstallMessageHandler(previousHandler);
    for (const auto& [type, text] : std::as_const(*heldMessages))
    {
        const QByteArray category("qt.qpa");
        const QMessageLogContext context(nullptr, 0, nullptr, category.constData());
        previousHandler(type, context, text);
    }
    delete heldMessages;
    heldMessages = nullptr;
}

QString DisplayConnectionWatch::noDisplayLine(const QString& reason)
{
    return QStringLiteral("pdf-tarn: no display to open the window on (%1); set DISPLAY or WAYLAND_DISPLAY, or use --help or --version on a console.").arg(reason.trimmed());
}
