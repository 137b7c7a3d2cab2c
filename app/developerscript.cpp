// SPDX-License-Identifier: AGPL-3.0-or-later
// The developer script: set-up from the environment, the sandbox rule, stepping and every step word.
#include "developerscript.h"

#include "startupguard.h"

#include "controller/pdfprogramcontroller.h"
#include "windows/pdfeditormainwindow.h"

#include "pdfdrawwidget.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QMouseEvent>
#include <QtGui/QPixmap>
#include <QtGui/QPointingDevice>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QWidget>

#include <cmath>
#include <cstdlib>

namespace
{

// Pause from the start of one step to the next. A "wait" step replaces it with its own number
// instead of adding to it.
constexpr int DEFAULT_STEP_DELAY_MS = 250;
// Moves between press and release of a drag. The last one lands exactly on the end point, so the
// release comes where the pointer already is.
constexpr int DRAG_MOVES = 8;
constexpr int DIALOG_DRAG_MOVES = 12;

// Every number of a step: decimal; anything else, or out of range, is 0.
int scriptNumber(const QString& text)
{
    // Base 10 is fixed, so "010" gives 10 and "0x10" gives 0. Negative numbers pass, which a
    // "wheel" step needs to turn the other way.
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

QString scriptField(const QString& argument, int i)
{
    // value() returns an empty string for an index past the end, so a short argument needs no
    // check by the callers; scriptNumber() then turns the empty field into 0.
    return argument.split(QLatin1Char(',')).value(i);
}

std::pair<QString, QString> splitAtFirstEquals(const QString& argument)
{
    // Only the first "=" cuts, so a value may contain more of them: "a=b=c" gives "a" and "b=c".
    // Without any "=" the whole argument is the name and the value is empty.
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    if (equals < 0)
    {
        return { argument, QString() };
    }
    return { argument.left(equals), argument.mid(equals + 1) };
}

// Where the dialog-driving steps search: the modal dialog while one is open.
QWidget* searchRoot(QWidget* window)
{
    QWidget* modal = QApplication::activeModalWidget();
    return modal ? modal : window;
}

QWidget* popupOrModalOr(QWidget* window)
{
    // A popup is asked for first because a menu or a drop-down list can be open on top of a modal
    // dialog.
    if (QWidget* popup = QApplication::activePopupWidget())
    {
        return popup;
    }
    return searchRoot(window);
}

// The offset of intermediate move i of n: rounded, halves away from zero.
QPoint dragStep(QPoint start, QPoint end, int i, int n)
{
    // Multiplying before dividing keeps rounding errors from adding up over the moves. From x 0 to
    // 10 in 8 moves, i = 1 gives 1.25, so 1; i = 2 gives 2.5, so 3; i = 8 gives exactly 10.
    const QPoint product = (end - start) * i;
    return start + QPoint(int(std::lround(product.x() / double(n))), int(std::lround(product.y() / double(n))));
}

// The process ends without quit processing; the marker goes first so that
// this deliberate end does not count as a failed start later.
[[noreturn]] void endProcess(const QString& startupMarkerPath, int status)
{
    removeStartupMarker(startupMarkerPath);
    // _Exit() runs no destructors and no exit handlers, so anything that must happen before the
    // end has to stand above this line.
    std::_Exit(status);
}

}   // namespace

QString developerScriptText(const QProcessEnvironment& environment)
{
    const QString screenshotPath = environment.value(QStringLiteral("PDFTARN_SCREENSHOT"));
    if (!screenshotPath.isEmpty())
    {
        const int tab = scriptNumber(environment.value(QStringLiteral("PDFTARN_SCREENSHOT_TAB")));
        // The path is filled in last, so a "%1" inside it is left alone. An unset tab variable
        // gives tab 0. After "shot" no step is left, which makes runNextStep() quit the
        // application.
        return QStringLiteral("size:1500x900;tab:%1;wait:4000;shot:%2").arg(tab).arg(screenshotPath);
    }
    return environment.value(QStringLiteral("PDFTARN_SCRIPT"));
}

QStringList splitDeveloperScript(const QString& script)
{
    // A step of blanks only is not empty here. It is kept, costs one delay, and runStep() passes
    // over it silently because its word is empty after trimming.
    return script.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

std::pair<QString, QString> splitDeveloperScriptStep(const QString& step)
{
    // The first colon ends the word, so the argument may contain colons: "shot:C:/a.png" gives
    // "shot" and "C:/a.png". A step without a colon, such as "exit", has an empty argument.
    const qsizetype colon = step.indexOf(QLatin1Char(':'));
    if (colon < 0)
    {
        return { step, QString() };
    }
    return { step.left(colon), step.mid(colon + 1) };
}

QString findFileOutsideSandbox(const QStringList& arguments, const QString& sandboxFolder, QString* canonicalSandbox)
{
    const QString sandbox = sandboxFolder.isEmpty() ? QString() : QFileInfo(sandboxFolder).canonicalFilePath();
    if (canonicalSandbox)
    {
        *canonicalSandbox = sandbox;
    }
    for (const QString& argument : arguments)
    {
        // A link is judged by the file it leads to.
        const QFileInfo info(argument);
        // Options, names of files that do not exist and folders are passed over; only an existing
        // file can break the rule.
        if (!info.exists() || !info.isFile())
        {
            continue;
        }
        const QString path = info.canonicalFilePath();
        // The added slash keeps a sibling out: with the sandbox /tmp/box, the file /tmp/box2/a.pdf
        // would otherwise match as a prefix. The test for an empty sandbox must stay, since the
        // prefix would then be "/" and every absolute path would count as inside.
        if (sandbox.isEmpty() || !path.startsWith(sandbox + QLatin1Char('/'), Qt::CaseSensitive))
        {
            return path;
        }
    }
    return QString();
}

QPoint parseScriptPoint(const QString& argument, int i)
{
    // The index counts fields, not points, so a drag reads its two ends with 0 and 2:
    // "10,20,110,60" gives (10,20) and (110,60).
    return QPoint(scriptNumber(scriptField(argument, i)), scriptNumber(scriptField(argument, i + 1)));
}

// The window becomes the QObject parent, so it deletes the script with itself and the script must
// be created on the heap.
DeveloperScript::DeveloperScript(QWidget* window, const QStringList& steps) :
    QObject(window),
    window(window),
    steps(steps)
{
}

DeveloperScript::~DeveloperScript()
{
    // The script owns the pending data; the drag and drop events only borrow the pointer.
    delete pendingMime;
}

void DeveloperScript::scheduleNextStep(int delayMs)
{
    // With this object as the timer's context, a pending step is dropped when the script is
    // destroyed first.
    QTimer::singleShot(delayMs, this, [this]() { runNextStep(); });
}

void DeveloperScript::runNextStep()
{
    // Reached one delay after the last step was started, so that step still gets its time to take
    // effect.
    if (steps.isEmpty())
    {
        QCoreApplication::quit();
        return;
    }

    // The step is only read here and stays at the front of the list, so a "shot" that has to wait
    // finds itself again at the next poll. Trimming covers the ends of the whole step: blanks
    // right after the colon belong to the argument, and "key: a" types a space first.
    const QString step = steps.front().trimmed();
    const auto [word, argument] = splitDeveloperScriptStep(step);

    // A screenshot shows the document, not an empty or half-painted window:
    // it waits until the window has been ready twice in a row (a read that
    // just finished on its thread is installed by a queued call in between).
    if (word == QLatin1String("shot") && m_readyForScreenshot)
    {
        // Only the first poll of a "shot" sets the deadline; the later ones must not push it back,
        // or a window that never becomes ready would hold the script for good.
        if (!m_waitingForScreenshot)
        {
            m_waitingForScreenshot = true;
            m_screenshotDeadline = QDeadlineTimer(SCREENSHOT_READY_TIMEOUT_MS);
            m_screenshotReadyPolls = 0;
        }
        // One "not ready" starts the count again: ready, not ready, ready, ready takes the picture
        // at the fourth poll. The earliest picture comes at the second poll, about 50 ms after the
        // first.
        m_screenshotReadyPolls = m_readyForScreenshot() ? m_screenshotReadyPolls + 1 : 0;
        if (m_screenshotReadyPolls < 2 && !m_screenshotDeadline.hasExpired())
        {
            scheduleNextStep(SCREENSHOT_READY_POLL_MS);
            return;
        }
        if (m_screenshotReadyPolls < 2)
        {
            qWarning("PDFTARN_SCRIPT: the window did not finish painting its document; the screenshot shows it as it is");
        }
        // Cleared so that the next "shot" starts with a deadline and a count of its own.
        m_waitingForScreenshot = false;
    }

    // Removed before it runs: a step that opens a modal dialog has not returned when the timer
    // calls this method again, and that nested call must find the following step at the front.
    steps.removeFirst();
    int delay = DEFAULT_STEP_DELAY_MS;
    if (word == QLatin1String("wait"))
    {
        delay = scriptNumber(argument);
    }
    // The delay counts from here, not from the end of the step, so the running time of a slow step
    // is part of it.
    scheduleNextStep(delay);
    runStep(word, argument, step);
}

void DeveloperScript::sendMouseEvent(QEvent::Type type, QPoint point, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // Points are in the main window's coordinates. childAt() gives the innermost visible child
    // there; a point over no child goes to the window itself.
    QWidget* target = window->childAt(point);
    if (!target)
    {
        target = window;
    }
    if (type == QEvent::MouseButtonPress)
    {
        // Qt moves the focus on a click only for events that come from the window system, so a
        // sent press has to do it. The walk goes up to the first widget that takes click focus;
        // without it a following "key" step would type into the widget that had the focus before.
        for (QWidget* widget = target; widget; widget = widget->parentWidget())
        {
            if ((widget->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus)
            {
                widget->setFocus(Qt::MouseFocusReason);
                break;
            }
        }
    }
    QMouseEvent event(type, QPointF(target->mapFrom(window, point)), QPointF(window->mapToGlobal(point)), button, buttons, Qt::NoModifier,
                      QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(target, &event);
}

void DeveloperScript::clickSequence(QPoint point, Qt::MouseButton button)
{
    // The pointer arrives from one pixel up and to the left, so there is a change of position
    // before the press: a click at 50,40 first moves to 49,39.
    sendMouseEvent(QEvent::MouseMove, point - QPoint(1, 1), Qt::NoButton, Qt::NoButton);
    sendMouseEvent(QEvent::MouseMove, point, Qt::NoButton, Qt::NoButton);
    sendMouseEvent(QEvent::MouseButtonPress, point, button, button);
    // By Qt's convention the buttons of a release no longer include the one let go, while those of
    // a press already include the one pressed.
    sendMouseEvent(QEvent::MouseButtonRelease, point, button, Qt::NoButton);
}

void DeveloperScript::doubleClickSequence(QPoint point)
{
    sendMouseEvent(QEvent::MouseMove, point, Qt::NoButton, Qt::NoButton);
    sendMouseEvent(QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton);
    sendMouseEvent(QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton);
    // Qt reports the second press of a double click as this event in place of a press, so the full
    // order is press, release, double click, release.
    sendMouseEvent(QEvent::MouseButtonDblClick, point, Qt::LeftButton, Qt::LeftButton);
    sendMouseEvent(QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton);
}

void DeveloperScript::dragSequence(QPoint start, QPoint end)
{
    sendMouseEvent(QEvent::MouseMove, start, Qt::NoButton, Qt::NoButton);
    sendMouseEvent(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= DRAG_MOVES; ++i)
    {
        // The widget is looked up anew for each point, so a drag across several children sends its
        // moves and the release to whichever child lies below. dialogDragSequence() keeps to one
        // child instead.
        sendMouseEvent(QEvent::MouseMove, dragStep(start, end, i, DRAG_MOVES), Qt::NoButton, Qt::LeftButton);
    }
    sendMouseEvent(QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
}

void DeveloperScript::dialogDragSequence(QPoint start, QPoint end)
{
    // Here the points are in the dialog's coordinates. Without a modal dialog, or with no child
    // under the start, the step does nothing.
    QWidget* dialog = QApplication::activeModalWidget();
    QWidget* target = dialog ? dialog->childAt(start) : nullptr;
    if (!target)
    {
        return;
    }
    // All events go to the child under the start, as a grabbed mouse would.
    auto send = [dialog, target](QEvent::Type type, QPoint point, Qt::MouseButton button, Qt::MouseButtons buttons) {
        // The target stays the same while the point moves on, so its local position may become
        // negative or pass its size once the drag leaves it.
        QMouseEvent event(type, QPointF(target->mapFrom(dialog, point)), QPointF(dialog->mapToGlobal(point)), button, buttons, Qt::NoModifier,
                          QPointingDevice::primaryPointingDevice());
        QCoreApplication::sendEvent(target, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= DIALOG_DRAG_MOVES; ++i)
    {
        send(QEvent::MouseMove, dragStep(start, end, i, DIALOG_DRAG_MOVES), Qt::NoButton, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
}

void DeveloperScript::typeText(const QString& text)
{
    // There is no focus widget while none of the application's windows is active. The modal
    // dialog, or else the main window, then names the child that would have the focus.
    QWidget* target = QApplication::focusWidget();
    if (!target)
    {
        QWidget* modal = QApplication::activeModalWidget();
        target = modal ? modal->focusWidget() : window->focusWidget();
    }
    if (m_logKeyTarget)
    {
        // Names the widget only: a script may type a password.
        qInfo("PDFTARN_SCRIPT key: focus widget %s %s", target ? target->metaObject()->className() : "none",
              target ? qPrintable(target->objectName()) : "");
    }
    if (!target)
    {
        return;
    }
    for (const QChar c : text)
    {
        const ushort unit = c.unicode();
        // For printable ASCII, Qt's key codes equal the upper-case character: "a" (0x61) is sent
        // with key 0x41, which is Qt::Key_A. Other characters get key 0 and are carried by the
        // event's text alone.
        const int key = (unit >= 0x20 && unit <= 0x7E) ? c.toUpper().unicode() : 0;
        for (const QEvent::Type type : { QEvent::KeyPress, QEvent::KeyRelease })
        {
            QKeyEvent event(type, key, Qt::NoModifier, QString(c), false, 1);
            QCoreApplication::sendEvent(target, &event);
        }
    }
}

void DeveloperScript::pressKeySequence(const QString& text)
{
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (sequence.isEmpty())
    {
        return;
    }
    // Unlike typeText(), this looks at an open popup first, so a "press" step can steer a menu. If
    // nothing inside has the focus, the popup, dialog or window gets the key itself.
    QWidget* base = popupOrModalOr(window);
    QWidget* target = base->focusWidget() ? base->focusWidget() : base;
    // Only the first combination of a sequence is sent: "Ctrl+K, Ctrl+C" presses Ctrl+K. The
    // events carry key and modifiers but no text; typing characters is the work of the "key" step.
    const QKeyCombination combination = sequence[0];
    for (const QEvent::Type type : { QEvent::KeyPress, QEvent::KeyRelease })
    {
        QKeyEvent event(type, int(combination.key()), combination.keyboardModifiers(), QString(), false, 1);
        QCoreApplication::sendEvent(target, &event);
    }
}

void DeveloperScript::listActions()
{
    QList<QAction*> actions = window->findChildren<QAction*>();
    // Adds the actions attached to the window but owned by another object. Those found both ways
    // are written once, thanks to the set of names.
    actions += window->actions();
    QSet<QString> written;
    for (QAction* action : std::as_const(actions))
    {
        const QString name = action->objectName();
        // An action without a name could not be addressed by an "action" step, and one that holds
        // a menu only opens that menu.
        if (name.isEmpty() || action->menu<QMenu*>() || written.contains(name))
        {
            continue;
        }
        written.insert(name);
        qInfo().noquote() << "PDFTARN-ACTION" << name << (action->isEnabled() ? "enabled" : "disabled") << action->text().remove(QLatin1Char('&'));
    }
}

void DeveloperScript::listTexts()
{
    // What the open popup, dialog or window says: its labels and the titles of its tab bars.
    QWidget* base = popupOrModalOr(window);
    for (const QLabel* label : base->findChildren<QLabel*>())
    {
        if (label->isVisible() && !label->text().isEmpty())
        {
            qInfo().noquote() << "PDFTARN-TEXT label" << label->text();
        }
    }
    for (const QTabBar* tabBar : base->findChildren<QTabBar*>())
    {
        // The visibility test sits in the loop condition, so a hidden tab bar writes nothing.
        for (int i = 0; tabBar->isVisible() && i < tabBar->count(); ++i)
        {
            qInfo().noquote() << "PDFTARN-TEXT tab" << tabBar->objectName() << tabBar->tabText(i);
        }
    }
}

void DeveloperScript::replacePendingMime(QMimeData* mime)
{
    // Takes ownership of the new data and frees the old, so the argument must not be the object
    // that is already pending.
    delete pendingMime;
    pendingMime = mime;
}

void DeveloperScript::dragOver(QPoint point)
{
    // Unlike a mouse event, a drag over a point without a child is not passed to the window; it is
    // skipped.
    QWidget* target = window->childAt(point);
    if (!pendingMime || !target)
    {
        return;
    }
    const QPoint local = target->mapFrom(window, point);
    // The enter event comes before the move, as in a real drag, and both offer copy and move,
    // leaving the choice to the target.
    QDragEnterEvent enter(local, Qt::CopyAction | Qt::MoveAction, pendingMime, Qt::LeftButton, dropModifiers);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(local, Qt::CopyAction | Qt::MoveAction, pendingMime, Qt::LeftButton, dropModifiers);
    QCoreApplication::sendEvent(target, &move);
}

void DeveloperScript::dragFromItemView(const QString& argument)
{
    // Starts with empty data, so if no view or no item is found, a later "dnddrop" cannot drop
    // what an earlier step left behind.
    replacePendingMime(new QMimeData);
    const QPoint start = parseScriptPoint(argument, 0);
    const QPoint end = parseScriptPoint(argument, 2);
    // Kept for the "dnddrop" step, which uses it unless it names "ctrl" itself.
    dropModifiers = scriptField(argument, 4) == QLatin1String("ctrl") ? Qt::ControlModifier : Qt::NoModifier;

    QAbstractItemView* view = nullptr;
    // childAt() usually meets the view's viewport, not the view, so the search climbs the parents
    // until one is an item view.
    for (QWidget* widget = window->childAt(start); widget && !view; widget = widget->parentWidget())
    {
        view = qobject_cast<QAbstractItemView*>(widget);
    }
    if (view && view->model())
    {
        QModelIndexList indexes = view->selectionModel() ? view->selectionModel()->selectedIndexes() : QModelIndexList();
        // The selection is dragged as a whole, whatever item lies under the start; that item is
        // taken only when nothing is selected.
        if (indexes.isEmpty())
        {
            indexes.append(view->indexAt(view->viewport()->mapFrom(window, start)));
        }
        // The model hands over a new object, which the script then owns. It may return null when
        // there is nothing to drag, and the empty data from above stays.
        if (QMimeData* mime = view->model()->mimeData(indexes))
        {
            replacePendingMime(mime);
        }
    }
    // This ends with the data hovering over the end point; the drop is a step of its own, so a
    // screenshot can show the state in between.
    dragOver(end);
}

void DeveloperScript::dragFiles(const QString& argument)
{
    replacePendingMime(new QMimeData);
    dropModifiers = Qt::NoModifier;
    const QPoint point = parseScriptPoint(argument, 0);

    // Only x and y are split off: file names may contain commas.
    const qsizetype firstComma = argument.indexOf(QLatin1Char(','));
    // In "10,20,/a,b.pdf|/c.pdf" the commas stand at 2 and 5, the rest is "/a,b.pdf|/c.pdf", and
    // that gives two files. With fewer than two commas there are no files and the list of URLs is
    // empty.
    const qsizetype secondComma = firstComma < 0 ? -1 : argument.indexOf(QLatin1Char(','), firstComma + 1);
    const QString files = secondComma < 0 ? QString() : argument.mid(secondComma + 1);
    QList<QUrl> urls;
    for (const QString& file : files.split(QLatin1Char('|'), Qt::SkipEmptyParts))
    {
        urls.append(QUrl::fromLocalFile(file));
    }
    pendingMime->setUrls(urls);
    dragOver(point);
}

void DeveloperScript::drop(const QString& argument)
{
    const QPoint point = parseScriptPoint(argument, 0);
    // A third field "ctrl" turns this drop into one with Ctrl held; otherwise the modifiers of the
    // preceding drag step apply.
    const Qt::KeyboardModifiers modifiers = scriptField(argument, 2) == QLatin1String("ctrl") ? Qt::KeyboardModifiers(Qt::ControlModifier) : dropModifiers;
    QWidget* target = window->childAt(point);
    if (!target || !pendingMime)
    {
        return;
    }
    // The data stays pending: a further drop drops it again.
    QDropEvent event(target->mapFrom(window, QPointF(point)), Qt::CopyAction | Qt::MoveAction, pendingMime, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(target, &event);
}

// Carries out one step; the full step text serves only for the warning about an unknown word. Only
// "action" and "widget" warn when their target is not found, so a wrong name in another step shows
// up just by its missing effect.
void DeveloperScript::runStep(const QString& word, const QString& argument, const QString& step)
{
    if (word == QLatin1String("wait"))
    {
        // The delay belongs to the stepping.
    }
    else if (word == QLatin1String("size"))
    {
        const QStringList fields = argument.split(QLatin1Char('x'));
        window->resize(scriptNumber(fields.value(0)), scriptNumber(fields.value(1)));
    }
    else if (word == QLatin1String("tab"))
    {
        if (QTabBar* tabBar = window->findChild<QTabBar*>(QStringLiteral("ribbonTabBar")))
        {
            tabBar->setCurrentIndex(scriptNumber(argument));
        }
    }
    else if (word == QLatin1String("action"))
    {
        QAction* action = window->findChild<QAction*>(argument);
        if (!action)
        {
            // findChild() sees only the window's descendants; an action attached to the window but
            // owned elsewhere is found in this list.
            const QList<QAction*> ownActions = window->actions();
            for (QAction* candidate : ownActions)
            {
                if (candidate->objectName() == argument)
                {
                    action = candidate;
                    break;
                }
            }
        }
        if (action)
        {
            // If the action opens a modal dialog, this call returns only when the dialog closes.
            // The timer already started by runNextStep() runs the next steps meanwhile.
            action->activate(QAction::Trigger);
        }
        else
        {
            qWarning("PDFTARN_SCRIPT: action '%s' not found", qPrintable(argument));
        }
    }
    else if (word == QLatin1String("click") || word == QLatin1String("rclick") || word == QLatin1String("mclick"))
    {
        const Qt::MouseButton button = word == QLatin1String("click") ? Qt::LeftButton : (word == QLatin1String("rclick") ? Qt::RightButton : Qt::MiddleButton);
        clickSequence(parseScriptPoint(argument, 0), button);
    }
    else if (word == QLatin1String("menu"))
    {
        const QPoint point = parseScriptPoint(argument, 0);
        if (QWidget* target = window->childAt(point))
        {
            // Sent mouse events do not bring a context menu event with them, so "rclick" alone
            // opens no such menu and this step sends the event directly.
            QContextMenuEvent event(QContextMenuEvent::Mouse, target->mapFrom(window, point), window->mapToGlobal(point), Qt::NoModifier);
            QCoreApplication::sendEvent(target, &event);
        }
    }
    else if (word == QLatin1String("dclick"))
    {
        doubleClickSequence(parseScriptPoint(argument, 0));
    }
    else if (word == QLatin1String("accept") || word == QLatin1String("reject"))
    {
        if (QDialog* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        {
            word == QLatin1String("accept") ? dialog->accept() : dialog->reject();
        }
    }
    else if (word == QLatin1String("combo"))
    {
        const QList<QComboBox*> comboBoxes = searchRoot(window)->findChildren<QComboBox*>();
        for (QComboBox* comboBox : comboBoxes)
        {
            // The first combo box that has an item with exactly this text, in the same case, is
            // the one changed; the step names no box.
            const int index = comboBox->findText(argument, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (index >= 0)
            {
                comboBox->setCurrentIndex(index);
                break;
            }
        }
    }
    else if (word == QLatin1String("text"))
    {
        const auto [name, value] = splitAtFirstEquals(argument);
        QLineEdit* lineEdit = nullptr;
        // "text:=abc" fills the first visible and enabled line edit, "text:name=abc" the one with
        // that object name. "text:name" without "=" empties it.
        if (name.isEmpty())
        {
            const QList<QLineEdit*> lineEdits = searchRoot(window)->findChildren<QLineEdit*>();
            for (QLineEdit* candidate : lineEdits)
            {
                if (candidate->isVisible() && candidate->isEnabled())
                {
                    lineEdit = candidate;
                    break;
                }
            }
        }
        else
        {
            lineEdit = searchRoot(window)->findChild<QLineEdit*>(name);
        }
        if (lineEdit)
        {
            lineEdit->setText(value);
            // setText() does not emit this signal, so it is emitted here for code that takes over
            // the value only when editing ends.
            emit lineEdit->editingFinished();
        }
    }
    else if (word == QLatin1String("select"))
    {
        const auto [name, item] = splitAtFirstEquals(argument);
        QWidget* root = searchRoot(window);
        if (QTreeWidget* tree = root->findChild<QTreeWidget*>(name))
        {
            // Without the recursive flag only top-level items are compared, by the text of their
            // first column.
            const QList<QTreeWidgetItem*> items = tree->findItems(item, Qt::MatchExactly, 0);
            if (!items.isEmpty())
            {
                tree->setCurrentItem(items.front());
            }
        }
        else if (QListWidget* list = root->findChild<QListWidget*>(name))
        {
            const QList<QListWidgetItem*> items = list->findItems(item, Qt::MatchExactly);
            if (!items.isEmpty())
            {
                list->setCurrentItem(items.front());
            }
        }
    }
    else if (word == QLatin1String("button"))
    {
        if (QWidget* modal = QApplication::activeModalWidget())
        {
            const QList<QAbstractButton*> buttons = modal->findChildren<QAbstractButton*>();
            for (QAbstractButton* button : buttons)
            {
                // Buttons are matched by their label without the mnemonic sign and without regard
                // to case, so "ok" finds "&OK".
                if (button->isVisible() && button->text().remove(QLatin1Char('&')).compare(argument, Qt::CaseInsensitive) == 0)
                {
                    button->click();
                    // The loop must stop here: the click may close the dialog and delete the
                    // buttons still in the list.
                    break;
                }
            }
        }
    }
    else if (word == QLatin1String("move"))
    {
        sendMouseEvent(QEvent::MouseMove, parseScriptPoint(argument, 0), Qt::NoButton, Qt::NoButton);
    }
    else if (word == QLatin1String("drag"))
    {
        dragSequence(parseScriptPoint(argument, 0), parseScriptPoint(argument, 2));
    }
    else if (word == QLatin1String("key"))
    {
        typeText(argument);
    }
    else if (word == QLatin1String("press"))
    {
        pressKeySequence(argument);
    }
    else if (word == QLatin1String("shot"))
    {
        // The widget is rendered into a pixmap, not copied from the screen: the open popup alone,
        // else the dialog alone, else the main window. The file suffix decides the image format.
        popupOrModalOr(window)->grab().save(argument);
    }
    else if (word == QLatin1String("wheel"))
    {
        const QPoint point = parseScriptPoint(argument, 0);
        if (QWidget* target = window->childAt(point))
        {
            // The third field is the vertical angle in eighths of a degree; 120 is one notch of a
            // usual wheel, so "wheel:400,300,-120" turns it one notch towards the user.
            QWheelEvent event(QPointF(target->mapFrom(window, point)), QPointF(window->mapToGlobal(point)), QPoint(0, 0), QPoint(0, scriptNumber(scriptField(argument, 2))),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(target, &event);
        }
    }
    else if (word == QLatin1String("widget"))
    {
        // Finds a button of the main window by object name, whereas "button" goes by the label
        // inside the modal dialog.
        if (QAbstractButton* button = window->findChild<QAbstractButton*>(argument))
        {
            button->click();
        }
        else
        {
            qWarning("PDFTARN_SCRIPT: button '%s' not found", qPrintable(argument));
        }
    }
    else if (word == QLatin1String("dialogtab"))
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (QTabWidget* tabWidget = modal ? modal->findChild<QTabWidget*>() : nullptr)
        {
            tabWidget->setCurrentIndex(scriptNumber(argument));
        }
    }
    else if (word == QLatin1String("listactions"))
    {
        listActions();
    }
    else if (word == QLatin1String("texts"))
    {
        listTexts();
    }
    else if (word == QLatin1String("ddrag"))
    {
        dialogDragSequence(parseScriptPoint(argument, 0), parseScriptPoint(argument, 2));
    }
    else if (word == QLatin1String("dnd"))
    {
        dragFromItemView(argument);
    }
    else if (word == QLatin1String("dndfiles"))
    {
        dragFiles(argument);
    }
    else if (word == QLatin1String("dnddrop"))
    {
        drop(argument);
    }
    else if (word == QLatin1String("exit"))
    {
        // Ends at once with status 0, and steps after it never run. A script that simply runs out
        // of steps leaves through quit() instead.
        endProcess(m_startupMarkerPath, 0);
    }
    else if (!word.isEmpty())
    {
        qWarning("PDFTARN_SCRIPT: unknown step '%s'", qPrintable(step));
    }
}

bool isWindowReadyForScreenshot(QWidget* window)
{
    const auto* editorWindow = qobject_cast<const pdfviewer::PDFEditorMainWindow*>(window);
    const pdfviewer::PDFProgramController* controller = editorWindow ? editorWindow->getProgramController() : nullptr;
    if (!controller)
    {
        return true;
    }
    if (controller->isReadingDocument())
    {
        return false;
    }
    const pdf::PDFWidget* pdfWidget = controller->getPdfWidget();
    const pdf::PDFDrawWidgetProxy* proxy = pdfWidget ? pdfWidget->getDrawWidgetProxy() : nullptr;
    // With no document open there is nothing to paint, so the empty window counts as ready and a
    // "shot" does not run into its timeout.
    if (!proxy || !proxy->getDocument())
    {
        return true;
    }
    for (const pdf::PDFInteger pageIndex : proxy->getVisiblePages())
    {
        // One visible page without a current image is enough to wait; with no visible page at all
        // the loop is skipped and the window is ready.
        if (!proxy->hasCurrentImage(pageIndex))
        {
            return false;
        }
    }
    return true;
}

void startDeveloperScript(QWidget* window, const QString& startupMarkerPath)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString script = developerScriptText(environment);
    if (script.isEmpty())
    {
        return;
    }

    QString sandbox;
    // The rule is checked before the script object exists, so no step can touch a refused
    // document. mid(1) leaves out the program name, which is itself an existing file.
    const QString outside = findFileOutsideSandbox(QCoreApplication::arguments().mid(1), environment.value(QStringLiteral("PDFTARN_SCRIPT_SANDBOX")), &sandbox);
    if (!outside.isEmpty())
    {
        qCritical("PDFTARN_SCRIPT refused: '%s' is not inside the sandbox directory PDFTARN_SCRIPT_SANDBOX ('%s'). Copy the document into the sandbox, and run the script on the copy.",
                  outside.toLocal8Bit().constData(), sandbox.toLocal8Bit().constData());
        endProcess(startupMarkerPath, DEVELOPER_SCRIPT_REFUSED_STATUS);
    }

    auto* developerScript = new DeveloperScript(window, splitDeveloperScript(script));
    developerScript->setStartupMarkerPath(startupMarkerPath);
    developerScript->setLogKeyTarget(environment.contains(QStringLiteral("PDFTARN_DEBUG_SCRIPT")));
    // The raw window pointer stays valid for as long as it is used: the script that holds this
    // function is a child of that window.
    developerScript->setReadyForScreenshot([window]() { return isWindowReadyForScreenshot(window); });
    // The zero timer lets this function return first; the first step runs from the event loop, as
    // all later ones do.
    QTimer::singleShot(0, developerScript, [developerScript]() { developerScript->runNextStep(); });
}
