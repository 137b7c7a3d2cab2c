// SPDX-License-Identifier: AGPL-3.0-or-later
// The developer script: drives the main window from a script in the environment (clicks, keys, drags, screenshots).
#pragma once

#include <QtCore/QDeadlineTimer>
#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <utility>

class QMimeData;
class QWidget;

// The script text the environment asks for: the screenshot script when
// PDFTARN_SCREENSHOT is set (PDFTARN_SCRIPT is ignored then), else
// PDFTARN_SCRIPT; empty when there is no script.
QString developerScriptText(const QProcessEnvironment& environment);

// The steps of a script text: split at ";", empty steps dropped (untrimmed).
QStringList splitDeveloperScript(const QString& script);

// Word and argument of a trimmed step: the text before and after the first ":".
std::pair<QString, QString> splitDeveloperScriptStep(const QString& step);

// The first argument (program name excluded) naming an existing regular file
// whose canonical path does not lie inside the sandbox folder, as that
// canonical path; empty when all are inside. canonicalSandbox receives the
// sandbox's canonical path (empty when unset or missing: nothing is inside).
QString findFileOutsideSandbox(const QStringList& arguments, const QString& sandboxFolder, QString* canonicalSandbox);

// Field i and i + 1 of a comma-separated argument as x and y; a field that is
// missing or not a decimal integer counts as 0.
QPoint parseScriptPoint(const QString& argument, int i);

class DeveloperScript : public QObject
{
public:
    DeveloperScript(QWidget* window, const QStringList& steps);
    ~DeveloperScript() override;

    // Runs the first step and schedules the next one before it, so that a
    // step opening a modal dialog leaves the following steps to run inside
    // the dialog's event loop. Quits the application when no step is left.
    void runNextStep();
    void runStep(const QString& word, const QString& argument, const QString& step);
    void sendMouseEvent(QEvent::Type type, QPoint point, Qt::MouseButton button, Qt::MouseButtons buttons);

    // Answers whether the window shows what a screenshot should show (its
    // document read, the visible pages painted); a "shot" step waits for it.
    void setReadyForScreenshot(std::function<bool()> ready) { m_readyForScreenshot = std::move(ready); }
    // Where this start's start-up marker lies: "exit" removes it before the
    // process ends, so the next start does not take this one for failed.
    void setStartupMarkerPath(const QString& path) { m_startupMarkerPath = path; }
    void setLogKeyTarget(bool log) { m_logKeyTarget = log; }

    QWidget* window = nullptr;
    QStringList steps;
    QMimeData* pendingMime = nullptr;
    Qt::KeyboardModifiers dropModifiers = Qt::NoModifier;

    // How long a "shot" step waits at most for the window to become ready.
    static constexpr int SCREENSHOT_READY_TIMEOUT_MS = 60000;
    static constexpr int SCREENSHOT_READY_POLL_MS = 50;

private:
    void scheduleNextStep(int delayMs);
    void clickSequence(QPoint point, Qt::MouseButton button);
    void doubleClickSequence(QPoint point);
    void dragSequence(QPoint start, QPoint end);
    void dialogDragSequence(QPoint start, QPoint end);
    void typeText(const QString& text);
    void pressKeySequence(const QString& text);
    void listActions();
    void listTexts();
    void dragFromItemView(const QString& argument);
    void dragFiles(const QString& argument);
    void dragOver(QPoint point);
    void drop(const QString& argument);
    void replacePendingMime(QMimeData* mime);

    std::function<bool()> m_readyForScreenshot;
    QDeadlineTimer m_screenshotDeadline{ QDeadlineTimer::Forever };
    bool m_waitingForScreenshot = false;
    int m_screenshotReadyPolls = 0;
    QString m_startupMarkerPath;
    bool m_logKeyTarget = false;
};

// Starts the script the environment asks for on the shown main window; does
// nothing without one. A document named on the command line outside
// PDFTARN_SCRIPT_SANDBOX ends the process with status 3 (after removing the
// start-up marker at startupMarkerPath).
void startDeveloperScript(QWidget* window, const QString& startupMarkerPath = QString());

// Whether the editor window has read its document and painted its visible
// pages; any other window is always ready.
bool isWindowReadyForScreenshot(QWidget* window);

// Exit status of a script refused by the sandbox rule.
constexpr int DEVELOPER_SCRIPT_REFUSED_STATUS = 3;
