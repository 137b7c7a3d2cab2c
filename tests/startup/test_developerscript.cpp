// SPDX-License-Identifier: AGPL-3.0-or-later
// The developer script in the process: parsing, the sandbox rule, every step word against a recording window, stepping and screenshots.
#include "../controller/controllerfixture.h"
#include "developerscript.h"
#include "testutils.h"

#include "windows/pdfeditormainwindow.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtTest/QtTest>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>

#include <memory>

namespace
{

// Everything the steps do ends up here, one line each: events as the
// receiving widget saw them, signals of the widgets the steps drive, and
// the messages of the script.
QStringList* g_log = nullptr;

// init() installs this as the Qt message handler for the length of one test. A message without the
// marker PDFTARN is dropped here and not passed on to the replaced handler, so unrelated Qt output
// can't disturb the expected logs.
void recordMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // The null check covers messages that arrive while no test is recording, because cleanup()
    // resets the pointer.
    if (!g_log || !message.contains(QLatin1String("PDFTARN")))
    {
        return;
    }
    // The severity becomes part of the logged line, so an expected "warning: PDFTARN_SCRIPT: ..."
    // fails if the script reports the same text as info.
    const char* kind = type == QtWarningMsg ? "warning" : (type == QtInfoMsg ? "info" : (type == QtCriticalMsg ? "critical" : "debug"));
    g_log->append(QStringLiteral("%1: %2").arg(QLatin1String(kind), message));
}

// Takes flags, so it serves both the button that caused an event and the set still held down. The
// letters come in the fixed order L, R, M: left and right together give "LR", and no button gives
// "-".
QString buttonText(Qt::MouseButtons buttons)
{
    QString text;
    if (buttons & Qt::LeftButton)
    {
        text += QLatin1Char('L');
    }
    if (buttons & Qt::RightButton)
    {
        text += QLatin1Char('R');
    }
    if (buttons & Qt::MiddleButton)
    {
        text += QLatin1Char('M');
    }
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// The coordinates are formatted as floating-point numbers. A whole 10.0 prints as "10", while
// 192.5 keeps its fraction, so a position that was not rounded would differ from the expected
// line.
QString pointText(QPointF point)
{
    return QStringLiteral("%1,%2").arg(point.x()).arg(point.y());
}

// The comparison is for equality and not for a contained flag. Ctrl alone prints "Ctrl", but Ctrl
// with Shift falls through to the hexadecimal flag value "6000000".
QString modifierText(Qt::KeyboardModifiers modifiers)
{
    return modifiers == Qt::NoModifier ? QStringLiteral("-") : (modifiers == Qt::ControlModifier ? QStringLiteral("Ctrl") : QString::number(int(modifiers), 16));
}

// The presence of URL data decides the form, not the number of URLs. An empty URL list therefore
// prints as nothing, while data without formats prints as "[]", and the drag rows in steps_data()
// tell the two apart.
QString mimeText(const QMimeData* mime)
{
    if (!mime)
    {
        return QStringLiteral("null");
    }
    if (mime->hasUrls())
    {
        QStringList urls;
        for (const QUrl& url : mime->urls())
        {
            urls << url.toString();
        }
        return urls.join(QLatin1Char('|'));
    }
    return QLatin1Char('[') + mime->formats().join(QLatin1Char(' ')) + QLatin1Char(']');
}

// A widget that accepts and records the input events it receives; global
// positions are written in the coordinates of its top-level window.
class RecordingWidget : public QWidget
{
public:
    RecordingWidget(const QString& name, QWidget* parent) :
        QWidget(parent)
    {
        // The object name is the first word of the logged lines and also the key by which shot()
        // finds the left half.
        setObjectName(name);
        // Without mouse tracking Qt delivers moves only while a button is held, and the expected
        // "move ... - -" lines would be missing.
        setMouseTracking(true);
    }

protected:
    // Input is caught here, before QWidget passes it to its separate handlers, so one switch turns
    // it into text. The recorded kinds are accepted and stop here; the others take the normal
    // QWidget path.
    bool event(QEvent* event) override
    {
        const QString name = objectName();
        QString line;
        switch (event->type())
        {
            case QEvent::MouseMove:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                const char* kind = event->type() == QEvent::MouseMove ? "move"
                                   : event->type() == QEvent::MouseButtonPress ? "press"
                                   : event->type() == QEvent::MouseButtonRelease ? "release"
                                                                                 : "dblclick";
                // The order is name, kind, local position, causing button, held buttons, window
                // position, modifiers. A left release at (10,10) gives "left release 10,10 L -
                // @10,10 -": the button is named as the cause but is no longer held. The arg()
                // overload with several strings replaces in one pass, so a percent sign in a value
                // is not expanded again.
                line = QStringLiteral("%1 %2 %3 %4 %5 @%6 %7")
                           .arg(name, QLatin1String(kind), pointText(mouse->position()), buttonText(mouse->button()), buttonText(mouse->buttons()),
                                pointText(window()->mapFromGlobal(mouse->globalPosition())), modifierText(mouse->modifiers()));
                // Expected lines have no such suffix, so a step that builds its mouse event with a
                // device other than the primary one fails the comparison.
                if (mouse->pointingDevice() != QPointingDevice::primaryPointingDevice())
                {
                    line += QStringLiteral(" other-device");
                }
                break;
            }
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            {
                const auto* key = static_cast<QKeyEvent*>(event);
                // Typing "a" gives "left keypress 0x41 'a' -". Auto-repeat or a count other than
                // one appends " repeat", which keyStrokes() does not produce, so such an event
                // fails the comparison.
                line = QStringLiteral("%1 %2 0x%3 '%4' %5%6")
                           .arg(name, QLatin1String(event->type() == QEvent::KeyPress ? "keypress" : "keyrelease"), QString::number(key->key(), 16), key->text(),
                                modifierText(key->modifiers()), QLatin1String(key->isAutoRepeat() || key->count() != 1 ? " repeat" : ""));
                break;
            }
            case QEvent::Wheel:
            {
                const auto* wheel = static_cast<QWheelEvent*>(event);
                // Both deltas are written, so a step that filled the pixel delta instead of the
                // angle delta would show up. A turn of -120 at window point (250,20) reads "right
                // wheel 50,20 angle 0,-120 pixel 0,0 @250,20 - -".
                line = QStringLiteral("%1 wheel %2 angle %3 pixel %4 @%5 %6 %7")
                           .arg(name, pointText(wheel->position()), pointText(wheel->angleDelta()), pointText(wheel->pixelDelta()),
                                pointText(window()->mapFromGlobal(wheel->globalPosition())), buttonText(wheel->buttons()), modifierText(wheel->modifiers()));
                break;
            }
            case QEvent::ContextMenu:
            {
                const auto* menu = static_cast<QContextMenuEvent*>(event);
                // The reason is written as its enum number; 0 is QContextMenuEvent::Mouse, which
                // the "menu" row expects.
                line = QStringLiteral("%1 menu %2 reason %3 @%4 %5")
                           .arg(name, pointText(menu->pos()), QString::number(int(menu->reason())), pointText(window()->mapFromGlobal(menu->globalPos())),
                                modifierText(menu->modifiers()));
                break;
            }
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::Drop:
            {
                // The enter and move events derive from QDropEvent, so one cast reads the three
                // kinds. Possible actions print as a flag sum: 3 is copy (1) plus move (2).
                const auto* drop = static_cast<QDropEvent*>(event);
                const char* kind = event->type() == QEvent::DragEnter ? "dragenter" : (event->type() == QEvent::DragMove ? "dragmove" : "drop");
                line = QStringLiteral("%1 %2 %3 actions %4 %5 %6 %7")
                           .arg(name, QLatin1String(kind), pointText(drop->position()), QString::number(int(drop->possibleActions())), buttonText(drop->buttons()),
                                modifierText(drop->modifiers()), mimeText(drop->mimeData()));
                // A widget that doesn't accept the drag enter is not sent the moves and the drop
                // that follow, so the later lines of a dnd row depend on this call.
                static_cast<QDropEvent*>(event)->acceptProposedAction();
                break;
            }
            default:
                // Painting, resizing, focus changes and drag leave must reach QWidget. They are
                // not logged, so they don't appear in the expected lists.
                return QWidget::event(event);
        }
        if (g_log)
        {
            g_log->append(line);
        }
        // Accepting and returning true keeps Qt from offering the event to the parent. The window
        // is a RecordingWidget as well and would otherwise log the same event a second time.
        event->accept();
        return true;
    }
};

// The window the steps drive: two recording halves on top (the left one
// takes click focus), below them a ribbon tab bar, a combo box, a line edit,
// a button and a list of pages. Actions: one child, one only in the
// window's own action list, a disabled one, a submenu and a nameless one.
struct ScriptWindow
{
    // Children sit at fixed positions, so the expected local coordinates can be worked out by
    // hand: window point (250,40) lies in the right half, which starts at (200,0), and becomes
    // (50,40) there. The signal handlers write through g_log without a null check, so an instance
    // has to live between init() and cleanup().
    ScriptWindow()
    {
        window = std::make_unique<RecordingWidget>(QStringLiteral("window"), nullptr);
        window->resize(400, 300);
        auto* left = new RecordingWidget(QStringLiteral("left"), window.get());
        left->setGeometry(0, 0, 200, 150);
        // A click here moves the keyboard focus to this half, which is why most key and press rows
        // begin with "click:10,10" and expect their strokes from "left".
        left->setFocusPolicy(Qt::ClickFocus);
        auto* right = new RecordingWidget(QStringLiteral("right"), window.get());
        right->setGeometry(200, 0, 200, 150);
        // With no focus policy, a click in this half leaves the focus where it was, and a
        // following key step is expected at the window itself.
        right->setFocusPolicy(Qt::NoFocus);
        // Qt delivers drag events only to widgets that accept drops, so the dnd rows aim at this
        // half.
        right->setAcceptDrops(true);

        auto* tabBar = new QTabBar(window.get());
        tabBar->setObjectName(QStringLiteral("ribbonTabBar"));
        tabBar->addTab(QStringLiteral("Home"));
        tabBar->addTab(QStringLiteral("Edit"));
        tabBar->addTab(QStringLiteral("View"));
        // Starting in the middle makes both tab:0 and tab:2 a real change. With the first tab
        // current, the row that falls back to tab 0 would emit no signal and prove nothing. The
        // handler is connected afterwards, so this call isn't logged.
        tabBar->setCurrentIndex(1);
        tabBar->setGeometry(0, 150, 200, 30);
        QObject::connect(tabBar, &QTabBar::currentChanged, [](int index) { g_log->append(QStringLiteral("ribbonTabBar tab %1").arg(index)); });

        auto* combo = new QComboBox(window.get());
        combo->setObjectName(QStringLiteral("windowCombo"));
        combo->addItems({ QStringLiteral("One"), QStringLiteral("Two") });
        combo->setGeometry(200, 150, 100, 30);
        // Watched after the items are in, because adding the first item to an empty combo box
        // already changes the current index.
        watchCombo(combo);

        auto* edit = new QLineEdit(window.get());
        edit->setObjectName(QStringLiteral("windowEdit"));
        edit->setGeometry(300, 150, 100, 30);
        watchEdit(edit);

        // Has the same caption as the dialog's save buttons, so the row "button without modal
        // dialog" shows that the step leaves a matching button in the window alone.
        auto* save = new QPushButton(QStringLiteral("&Save"), window.get());
        save->setObjectName(QStringLiteral("saveButton"));
        save->setGeometry(0, 180, 100, 30);
        watchButton(save);

        auto* pages = new QListWidget(window.get());
        pages->setObjectName(QStringLiteral("pageList"));
        pages->addItems({ QStringLiteral("Page 1"), QStringLiteral("Page 2") });
        // The dnd rows start their drag at window point (150,200), which is (50,20) in this list.
        pages->setGeometry(100, 180, 300, 120);

        // The two ampersands are mnemonic marks; the listactions row expects them removed, as
        // "Hello World".
        auto* hello = new QAction(QStringLiteral("&Hello &World"), window.get());
        hello->setObjectName(QStringLiteral("actionHello"));
        watchAction(hello);
        auto* off = new QAction(QStringLiteral("Off"), window.get());
        off->setObjectName(QStringLiteral("actionOff"));
        // A disabled action still has to be listed, with the word "disabled" in place of
        // "enabled".
        off->setEnabled(false);
        // Without an object name it is left out of the expected listactions output, although it is
        // a child of the window like the named ones.
        auto* nameless = new QAction(QStringLiteral("Nameless"), window.get());
        Q_UNUSED(nameless);
        auto* submenu = new QMenu(QStringLiteral("Sub"), window.get());
        // The action that opens a submenu is left out of the expected listing too, even though it
        // has a name and stands in the window's own action list.
        submenu->menuAction()->setObjectName(QStringLiteral("actionSubmenu"));
        window->addAction(submenu->menuAction());

        // The action below gets a parent outside the window, so a search through the window's
        // children can't find it. It is reachable through the window's action list alone, the
        // second place the action steps must look.
        ownActionParent = std::make_unique<QObject>();
        auto* own = new QAction(QStringLiteral("Own"), ownActionParent.get());
        own->setObjectName(QStringLiteral("actionOwn"));
        watchAction(own);
        window->addAction(own);
        // Listed again through the window's own list, written once.
        window->addAction(hello);

        // Shown last, so the children appear together with the window and need no show() of their
        // own.
        window->show();
    }

    ~ScriptWindow()
    {
        // Qt keeps the widget that accepted a drag enter as the drop target.
        if (window)
        {
            // Rows such as "dnd from no item view" end without a drop, so the right half is still
            // the drop target at this point. The leave event makes Qt let go of it before the
            // widgets are deleted.
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(window.get(), &leave);
        }
        // The dialog is a child of the window as well as owned by the unique_ptr. It has to go
        // first: deleting the window would delete it too, and the unique_ptr would then delete it
        // a second time.
        dialog.reset();
    }

    // A modal dialog over the window: a hidden and a visible "&Save" button,
    // a cancel button, a combo box, line edits (hidden, disabled, two
    // usable), a tree and a list, a tab widget and a recording area.
    void openDialog()
    {
        dialog = std::make_unique<QDialog>(window.get());
        dialog->setObjectName(QStringLiteral("dialog"));
        dialog->resize(400, 300);
        // Created before the visible save button and hidden, so a search that takes the first
        // matching caption without checking visibility would click the wrong one. It is watched
        // like the others, which makes such a click appear in the log.
        auto* hiddenSave = new QPushButton(QStringLiteral("&Save"), dialog.get());
        hiddenSave->setObjectName(QStringLiteral("hiddenSave"));
        hiddenSave->hide();
        watchButton(hiddenSave);
        // The mnemonic sits at another letter than in "&Save". The step button:save matches only
        // if the comparison removes the ampersand and ignores case.
        auto* save = new QPushButton(QStringLiteral("Sa&ve"), dialog.get());
        save->setObjectName(QStringLiteral("dialogSave"));
        save->setGeometry(300, 0, 100, 30);
        watchButton(save);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog.get());
        cancel->setObjectName(QStringLiteral("dialogCancel"));
        cancel->setGeometry(300, 30, 100, 30);
        watchButton(cancel);

        auto* combo = new QComboBox(dialog.get());
        combo->setObjectName(QStringLiteral("dialogCombo"));
        // These entries differ from those of the window's combo box. After combo:Green, the step
        // combo:Two is expected to do nothing, so an open dialog hides the window from this step.
        combo->addItems({ QStringLiteral("Red"), QStringLiteral("Green") });
        combo->setGeometry(300, 60, 100, 30);
        watchCombo(combo);

        // The hidden and the disabled line edit come before the usable ones. The row
        // "text:=hello", which names no line edit, must pass over both and reach dialogFirst.
        auto* hiddenEdit = new QLineEdit(dialog.get());
        hiddenEdit->setObjectName(QStringLiteral("hiddenEdit"));
        hiddenEdit->hide();
        watchEdit(hiddenEdit);
        auto* disabledEdit = new QLineEdit(dialog.get());
        disabledEdit->setObjectName(QStringLiteral("disabledEdit"));
        disabledEdit->setEnabled(false);
        disabledEdit->setGeometry(300, 90, 100, 30);
        watchEdit(disabledEdit);
        for (const char* name : { "dialogFirst", "dialogName" })
        {
            auto* edit = new QLineEdit(dialog.get());
            edit->setObjectName(QLatin1String(name));
            // Index 6 is the first letter after "dialog": 'F' in dialogFirst gives y = 120, 'N' in
            // dialogName gives y = 150.
            edit->setGeometry(300, name[6] == 'F' ? 120 : 150, 100, 30);
            watchEdit(edit);
        }

        // Two top-level items, each with a child named Gamma. The list next to it also has a
        // Gamma, yet "select:=Gamma" is expected to select nothing: children of the tree don't
        // match, and a tree that was found keeps the step from going on to the list.
        auto* tree = new QTreeWidget(dialog.get());
        tree->setObjectName(QStringLiteral("tree"));
        for (const char* text : { "Alpha", "Beta" })
        {
            auto* item = new QTreeWidgetItem(tree, QStringList{ QLatin1String(text) });
            new QTreeWidgetItem(item, QStringList{ QStringLiteral("Gamma") });
        }
        tree->setGeometry(0, 120, 150, 90);
        // The current item can become null, which is logged as an empty name. The signal's second
        // parameter, the previous item, is not taken.
        QObject::connect(tree, &QTreeWidget::currentItemChanged, [](QTreeWidgetItem* item) { g_log->append(QStringLiteral("tree current '%1'").arg(item ? item->text(0) : QString())); });

        auto* list = new QListWidget(dialog.get());
        list->setObjectName(QStringLiteral("list"));
        list->addItems({ QStringLiteral("Alpha"), QStringLiteral("Gamma") });
        list->setGeometry(150, 120, 150, 90);
        QObject::connect(list, &QListWidget::currentItemChanged, [](QListWidgetItem* item) { g_log->append(QStringLiteral("list current '%1'").arg(item ? item->text() : QString())); });

        auto* tabs = new QTabWidget(dialog.get());
        tabs->setObjectName(QStringLiteral("tabs"));
        for (const char* text : { "General", "Fonts", "Security" })
        {
            tabs->addTab(new QWidget, QLatin1String(text));
        }
        // As with the ribbon, the middle tab is current at first, so dialogtab rows that end at
        // tab 0 or tab 2 emit a change.
        tabs->setCurrentIndex(1);
        tabs->setGeometry(0, 210, 300, 90);
        QObject::connect(tabs, &QTabWidget::currentChanged, [](int index) { g_log->append(QStringLiteral("tabs tab %1").arg(index)); });

        auto* area = new RecordingWidget(QStringLiteral("dialogArea"), dialog.get());
        // The ddrag row starts at dialog point (20,20), which is (10,10) here. Its way to (44,80)
        // is split into 12 moves of (24/12, 60/12) = (2,5), so the first arrives at (12,15) and
        // the last at (34,70).
        area->setGeometry(10, 10, 200, 100);

        QObject::connect(dialog.get(), &QDialog::accepted, []() { g_log->append(QStringLiteral("dialog accepted")); });
        QObject::connect(dialog.get(), &QDialog::rejected, []() { g_log->append(QStringLiteral("dialog rejected")); });
        // Modal but shown without exec(), so this call returns and the test can go on driving the
        // dialog from outside.
        dialog->setModal(true);
        dialog->show();
    }

    // The name is read when the signal fires. Callers connect after they have set the initial
    // contents, so that the setup is not logged.
    static void watchCombo(QComboBox* combo)
    {
        QObject::connect(combo, &QComboBox::currentIndexChanged, [combo](int index) { g_log->append(QStringLiteral("%1 index %2").arg(combo->objectName()).arg(index)); });
    }
    static void watchEdit(QLineEdit* edit)
    {
        // editingFinished is not emitted by setText() alone. An expected "finished" line therefore
        // proves that the step also completed the edit, as a user leaving the field would.
        QObject::connect(edit, &QLineEdit::editingFinished, [edit]() { g_log->append(QStringLiteral("%1 finished '%2'").arg(edit->objectName(), edit->text())); });
    }
    static void watchButton(QAbstractButton* button)
    {
        QObject::connect(button, &QAbstractButton::clicked, [button]() { g_log->append(QStringLiteral("%1 clicked").arg(button->objectName())); });
    }
    static void watchAction(QAction* action)
    {
        // A disabled action doesn't emit triggered, so a logged line means that the action really
        // ran.
        QObject::connect(action, &QAction::triggered, [action]() { g_log->append(QStringLiteral("%1 triggered").arg(action->objectName())); });
    }

    std::unique_ptr<RecordingWidget> window;
    // Holds just the parent of actionOwn; it is destroyed before the window, and the deleted
    // action then removes itself from the window's list.
    std::unique_ptr<QObject> ownActionParent;
    // Null until openDialog() is called; rows without a dialog leave it so.
    std::unique_ptr<QDialog> dialog;
};

// Runs each step of the script through runStep, as the stepping would.
void runSteps(DeveloperScript& script, const QString& text)
{
    // Calls the steps one directly after the other, with no timer and no delay between them, so
    // steps_data() can check what a step does without the time it takes.
    for (const QString& rawStep : splitDeveloperScript(text))
    {
        // Trimmed before it is split, and the trimmed step is also handed over whole. That is why
        // the warning for "  frobnicate:1:2  " quotes it without the blanks.
        const QString step = rawStep.trimmed();
        const auto [word, argument] = splitDeveloperScriptStep(step);
        script.runStep(word, argument, step);
    }
}

// Expected log of one click: a move to the point one pixel up and left, a move to the point
// itself, press, release. For local (50,40) at window (250,40) with "R", the first line is "right
// move 49,39 - - @249,39 -". Both points must lie in the same widget, so the row that clicks at
// (0,0) spells out its lines itself.
QStringList clickAt(const QString& widget, QPoint local, QPoint inWindow, const QString& button)
{
    const auto point = [](QPoint p) { return QStringLiteral("%1,%2").arg(p.x()).arg(p.y()); };
    // Leaves two places open, the causing button and the held buttons, which the lines below fill
    // in for move, press and release.
    const QString at = point(local) + QStringLiteral(" %1 %2 @") + point(inWindow) + QStringLiteral(" -");
    return { QStringLiteral("%1 move %2,%3 - - @%4,%5 -").arg(widget).arg(local.x() - 1).arg(local.y() - 1).arg(inWindow.x() - 1).arg(inWindow.y() - 1),
             widget + QStringLiteral(" move ") + at.arg(QStringLiteral("-"), QStringLiteral("-")),
             widget + QStringLiteral(" press ") + at.arg(button, button),
             widget + QStringLiteral(" release ") + at.arg(button, QStringLiteral("-")) };
}

// Expects a press and a release for each key, both with the same code, text and modifiers. The
// code is the Qt key in hexadecimal, so 'a' and 'A' share 0x41 and differ in the text.
QStringList keyStrokes(const QString& widget, const QList<std::pair<int, QString>>& keys, const QString& modifiers = QStringLiteral("-"))
{
    QStringList lines;
    for (const auto& [key, text] : keys)
    {
        lines << QStringLiteral("%1 keypress 0x%2 '%3' %4").arg(widget, QString::number(key, 16), text, modifiers);
        lines << QStringLiteral("%1 keyrelease 0x%2 '%3' %4").arg(widget, QString::number(key, 16), text, modifiers);
    }
    return lines;
}

// Writes the same coordinates as local and as window position, so it fits only a widget in the
// window's top left corner, here the left half. A move has no causing button but a held left one,
// hence "- L".
QStringList dragMoves(const QString& widget, const QList<int>& xs, int y)
{
    QStringList lines;
    for (int x : xs)
    {
        lines << QStringLiteral("%1 move %2,%3 - L @%2,%3 -").arg(widget).arg(x).arg(y);
    }
    return lines;
}

// Starts the stepping as the program does and runs the application's event
// loop until the script quits it; 1 when it does not within the time.
int runApplication(DeveloperScript* script, int timeoutMs)
{
    // Being local, the timer is destroyed when the function returns and can't end the event loop
    // of a later test.
    QTimer safety;
    safety.setSingleShot(true);
    // Exit code 1 marks the timeout, while the callers expect 0 from a script that quits by
    // itself. The call also ends nested event loops, so a dialog left open by a failed step can't
    // hang the test.
    QObject::connect(&safety, &QTimer::timeout, []() { QCoreApplication::exit(1); });
    safety.start(timeoutMs);
    // Queued and not called directly, so the first step runs once exec() has started the loop. A
    // quit requested before that would have no effect.
    QTimer::singleShot(0, script, [script]() { script->runNextStep(); });
    return QApplication::exec();
}

}   // namespace

// Qt Test runs each slot once per row of its _data function, with init() before and cleanup()
// after each run. Log and message handler are thus fresh for a row, and rows don't depend on one
// another.
class DeveloperScriptTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void scriptText_data();
    void scriptText();
    void stepSplitting_data();
    void stepSplitting();
    void scriptPoint_data();
    void scriptPoint();
    void sandbox_data();
    void sandbox();

    void steps_data();
    void steps();
    void sizeStep_data();
    void sizeStep();
    void shot_data();
    void shot();

    void steppingQuitsAfterTheLastDelay_data();
    void steppingQuitsAfterTheLastDelay();
    void stepsRunInsideAModalDialog();
    void screenshotWaitsForThePage();

private:
    QString m_dir;
    // Filled through g_log while a test runs. Tests that show a window first clear it again before
    // they compare.
    QStringList m_log;
    QtMessageHandler m_previousHandler = nullptr;
};

void DeveloperScriptTest::initTestCase()
{
    controllerfixture::prepareApplication();
}

void DeveloperScriptTest::init()
{
    // The folder is named after the test function, so the rows of one function use the same name.
    m_dir = tarntest::makeScratchDir(QStringLiteral("developer-script-%1").arg(QTest::currentTestFunction()));
    m_log.clear();
    g_log = &m_log;
    // Installed last, when the log is already empty and reachable through g_log.
    m_previousHandler = qInstallMessageHandler(recordMessage);
}

void DeveloperScriptTest::cleanup()
{
    // The old handler comes back before the log pointer is cleared, so later messages take their
    // normal way again.
    qInstallMessageHandler(m_previousHandler);
    g_log = nullptr;
}

void DeveloperScriptTest::scriptText_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QString>("expected");

    QTest::newRow("nothing set") << QStringList{} << QString();
    QTest::newRow("script") << QStringList{ "PDFTARN_SCRIPT=size:10x10;exit" } << "size:10x10;exit";
    QTest::newRow("screenshot without tab: the first ribbon tab") << QStringList{ "PDFTARN_SCREENSHOT=/tmp/a b.png" }
                                                                  << "size:1500x900;tab:0;wait:4000;shot:/tmp/a b.png";
    // The screenshot variables are turned into an ordinary script of four steps. A path in
    // PDFTARN_SCREENSHOT makes PDFTARN_SCRIPT irrelevant, and the tab number goes into the second
    // step.
    QTest::newRow("screenshot wins over a script") << QStringList{ "PDFTARN_SCRIPT=exit", "PDFTARN_SCREENSHOT=out.png", "PDFTARN_SCREENSHOT_TAB=3" }
                                                   << "size:1500x900;tab:3;wait:4000;shot:out.png";
    // A tab value that can't be read as a number becomes 0, the same result as leaving the
    // variable out.
    QTest::newRow("tab that is no number") << QStringList{ "PDFTARN_SCREENSHOT=out.png", "PDFTARN_SCREENSHOT_TAB=two" } << "size:1500x900;tab:0;wait:4000;shot:out.png";
    QTest::newRow("empty screenshot path: the script") << QStringList{ "PDFTARN_SCRIPT=wait:1", "PDFTARN_SCREENSHOT=" } << "wait:1";
}

void DeveloperScriptTest::scriptText()
{
    QFETCH(QStringList, variables);
    QFETCH(QString, expected);

    // Starts empty and is not filled from the system, so PDFTARN variables set in the shell of
    // whoever runs the test have no influence.
    QProcessEnvironment environment;
    for (const QString& variable : variables)
    {
        const qsizetype equals = variable.indexOf(QLatin1Char('='));
        // Split at the first equals sign, so further ones stay in the value. A name followed by
        // nothing is set to an empty value, which is not the same as leaving it out.
        environment.insert(variable.left(equals), variable.mid(equals + 1));
    }
    QCOMPARE(developerScriptText(environment), expected);
}

void DeveloperScriptTest::stepSplitting_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("arguments");

    // Empty pieces between separators are skipped, so one step remains of five pieces.
    QTest::newRow("separators only around one step") << ";;wait:100;;" << QStringList{ "wait" } << QStringList{ "100" };
    // Only the first colon separates: "shot:/tmp/a:b.png" becomes "shot" and "/tmp/a:b.png".
    QTest::newRow("white space trimmed, colons kept in the argument") << "  shot:/tmp/a:b.png \t;text:url=http://x"
                                                                      << QStringList{ "shot", "text" } << QStringList{ "/tmp/a:b.png", "url=http://x" };
    QTest::newRow("word without argument") << "accept;listactions" << QStringList{ "accept", "listactions" } << QStringList{ "", "" };
    QTest::newRow("empty word") << ":5" << QStringList{ "" } << QStringList{ "5" };
    // The split drops pieces before anything is trimmed. "  " is not empty at that time, so it
    // survives as a step and turns into an empty word afterwards.
    QTest::newRow("blank step stays a step with an empty word") << "  ;exit" << QStringList{ "", "exit" } << QStringList{ "", "" };
}

void DeveloperScriptTest::stepSplitting()
{
    QFETCH(QString, script);
    QFETCH(QStringList, words);
    QFETCH(QStringList, arguments);

    QStringList gotWords;
    QStringList gotArguments;
    for (const QString& step : splitDeveloperScript(script))
    {
        // Trims before splitting into word and argument, in the same order as runSteps().
        const auto [word, argument] = splitDeveloperScriptStep(step.trimmed());
        gotWords << word;
        gotArguments << argument;
    }
    QCOMPARE(gotWords, words);
    QCOMPARE(gotArguments, arguments);
}

void DeveloperScriptTest::scriptPoint_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("index");
    QTest::addColumn<QPoint>("expected");

    QTest::newRow("first point") << "10,20,30,40" << 0 << QPoint(10, 20);
    // The index counts numbers, not points: 2 starts at the third number, so "10,20,30,40" gives
    // (30,40). Steps with a start and an end need this.
    QTest::newRow("second point") << "10,20,30,40" << 2 << QPoint(30, 40);
    QTest::newRow("negative") << "-5,-7" << 0 << QPoint(-5, -7);
    QTest::newRow("missing y") << "10" << 0 << QPoint(10, 0);
    QTest::newRow("not numbers") << "ten,2.5" << 0 << QPoint(0, 0);
    // 99999999999 doesn't fit into an int, whose largest value is 2147483647, and becomes 0. The
    // other coordinate is still read, so one bad number doesn't discard the point.
    QTest::newRow("out of the integer range") << "99999999999,3" << 0 << QPoint(0, 3);
    QTest::newRow("hexadecimal is no decimal") << "0x10,8" << 0 << QPoint(0, 8);
    QTest::newRow("empty") << "" << 0 << QPoint(0, 0);
}

void DeveloperScriptTest::scriptPoint()
{
    QFETCH(QString, argument);
    QFETCH(int, index);
    QFETCH(QPoint, expected);
    QCOMPARE(parseScriptPoint(argument, index), expected);
}

void DeveloperScriptTest::sandbox_data()
{
    QTest::addColumn<QString>("sandbox");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("outside");

    // Folders below the scratch folder: box (the sandbox) with inside.pdf and
    // a link into it, boxes (its sibling) with sibling.pdf, out.pdf beside
    // them and a link from box to it.
    QTest::newRow("no sandbox set") << "" << QStringList{ "box/inside.pdf" } << "box/inside.pdf";
    // A sandbox folder that can't be found doesn't lift the rule: an existing file is then
    // reported as outside, just as when no sandbox is set.
    QTest::newRow("sandbox folder missing") << "nobox" << QStringList{ "box/inside.pdf" } << "box/inside.pdf";
    QTest::newRow("inside") << "box" << QStringList{ "box/inside.pdf" } << "";
    QTest::newRow("inside through a link") << "box" << QStringList{ "link-to-inside.pdf" } << "";
    QTest::newRow("sandbox given through a link") << "link-to-box" << QStringList{ "box/inside.pdf" } << "";
    // The name lies inside the box, but the target counts. The expected result is the resolved
    // path of the target, not the path of the link.
    QTest::newRow("link inside leading outside") << "box" << QStringList{ "box/link-to-out.pdf" } << "out.pdf";
    // The path of "boxes" begins with the characters of "box". A plain prefix comparison would
    // take the sibling for a folder inside, so the comparison has to respect the path separator.
    QTest::newRow("sibling folder boxes") << "box" << QStringList{ "boxes/sibling.pdf" } << "boxes/sibling.pdf";
    // Folders, names that don't exist and options are passed over; none of them is reported as a
    // file outside.
    QTest::newRow("the sandbox itself is no file inside") << "box" << QStringList{ "box", "missing.pdf", "--config-path" } << "";
    // The search doesn't know which option takes a value. Whatever argument names an existing file
    // is checked, even directly after an option.
    QTest::newRow("option values count too") << "box" << QStringList{ "--config-path", "out.pdf", "box/inside.pdf" } << "out.pdf";
    QTest::newRow("the first offending argument") << "box" << QStringList{ "box/inside.pdf", "boxes/sibling.pdf", "out.pdf" } << "boxes/sibling.pdf";
    QTest::newRow("no arguments") << "" << QStringList{} << "";
}

void DeveloperScriptTest::sandbox()
{
    QFETCH(QString, sandbox);
    QFETCH(QStringList, arguments);
    QFETCH(QString, outside);

    // The results are compared as resolved paths, so the base must be resolved as well, in case
    // the scratch folder itself is reached through a link.
    const QString dir = QDir(m_dir).canonicalPath();
    QVERIFY(QDir().mkpath(dir + "/box") && QDir().mkpath(dir + "/boxes"));
    for (const char* name : { "box/inside.pdf", "boxes/sibling.pdf", "out.pdf" })
    {
        QVERIFY(tarntest::writeFile(dir + "/" + name, "%PDF-1.4\n"));
    }
    QVERIFY(QFile::link(dir + "/box/inside.pdf", dir + "/link-to-inside.pdf"));
    QVERIFY(QFile::link(dir + "/out.pdf", dir + "/box/link-to-out.pdf"));
    QVERIFY(QFile::link(dir + "/box", dir + "/link-to-box"));

    const QString previous = QDir::currentPath();
    // The rows use relative arguments, which are looked up from the current folder.
    QVERIFY(QDir::setCurrent(dir));
    QString canonicalSandbox;
    const QString found = findFileOutsideSandbox(arguments, sandbox, &canonicalSandbox);
    // Restored before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the process in the scratch folder for the following tests.
    QDir::setCurrent(previous);

    QCOMPARE(found, outside.isEmpty() ? QString() : dir + "/" + outside);
    // The sandbox is returned in resolved form, so "link-to-box" also gives the path of "box". For
    // an empty or missing one the output stays empty.
    QCOMPARE(canonicalSandbox, (sandbox.isEmpty() || sandbox == "nobox") ? QString() : dir + "/box");
}

// Each row holds a script, whether the modal dialog is open, and the complete log expected.
// steps() compares the whole log, so a surplus event fails a row just as a missing one does; an
// empty list states that nothing visible may happen.
void DeveloperScriptTest::steps_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("withDialog");
    QTest::addColumn<QStringList>("expected");

    const QString noButtons = QStringLiteral("- -");

    // wait
    QTest::newRow("wait") << "wait:100" << false << QStringList{};
    QTest::newRow("wait, no number") << "wait:soon" << false << QStringList{};

    // tab
    QTest::newRow("tab") << "tab:2" << false << QStringList{ "ribbonTabBar tab 2" };
    // The argument falls back to 0 and the step still runs, whereas an index past the last tab, as
    // in the next row, is ignored.
    QTest::newRow("tab, no number: the first tab") << "tab:x" << false << QStringList{ "ribbonTabBar tab 0" };
    QTest::newRow("tab out of range") << "tab:7" << false << QStringList{};

    // action
    QTest::newRow("action, a child") << "action:actionHello" << false << QStringList{ "actionHello triggered" };
    QTest::newRow("action of the window's own list") << "action:actionOwn" << false << QStringList{ "actionOwn triggered" };
    QTest::newRow("action missing") << "action:actionNope" << false << QStringList{ "warning: PDFTARN_SCRIPT: action 'actionNope' not found" };

    // click, rclick, mclick
    QTest::newRow("click at (10,10) moves first to (9,9)") << "click:10,10" << false << clickAt("left", { 10, 10 }, { 10, 10 }, "L");
    QTest::newRow("rclick in the right half") << "rclick:250,40" << false << clickAt("right", { 50, 40 }, { 250, 40 }, "R");
    QTest::newRow("mclick") << "mclick:20,30" << false << clickAt("left", { 20, 30 }, { 20, 30 }, "M");
    // The approach point is (-1,-1), where no child lies, so the window itself receives the first
    // move and the left half the remaining events.
    QTest::newRow("click, no numbers: at (0,0), first move outside to the window")
        << "click:a,b" << false
        << QStringList{ "window move -1,-1 - - @-1,-1 -", "left move 0,0 - - @0,0 -", "left press 0,0 L L @0,0 -", "left release 0,0 L - @0,0 -" };

    // menu
    QTest::newRow("menu") << "menu:250,20" << false << QStringList{ "right menu 50,20 reason 0 @250,20 -" };
    // Compare the row "move outside": a move that hits no child goes to the window, while a
    // context menu outside is not sent at all.
    QTest::newRow("menu outside the window: nothing") << "menu:-20,-20" << false << QStringList{};

    // dclick
    QTest::newRow("dclick") << "dclick:30,40" << false
                            << QStringList{ "left move 30,40 - - @30,40 -", "left press 30,40 L L @30,40 -", "left release 30,40 L - @30,40 -",
                                            "left dblclick 30,40 L L @30,40 -", "left release 30,40 L - @30,40 -" };
    // Unlike click, this step moves straight to the point with no approach from one pixel away, so
    // even at (0,0) the window gets no event.
    QTest::newRow("dclick, no numbers") << "dclick:" << false
                                        << QStringList{ "left move 0,0 - - @0,0 -", "left press 0,0 L L @0,0 -", "left release 0,0 L - @0,0 -",
                                                        "left dblclick 0,0 L L @0,0 -", "left release 0,0 L - @0,0 -" };

    // accept, reject
    QTest::newRow("accept") << "accept" << true << QStringList{ "dialog accepted" };
    QTest::newRow("reject, the argument ignored") << "reject:now" << true << QStringList{ "dialog rejected" };
    QTest::newRow("accept without dialog") << "accept" << false << QStringList{};

    // combo
    QTest::newRow("combo in the window") << "combo:Two" << false << QStringList{ "windowCombo index 1" };
    QTest::newRow("combo in the dialog only") << "combo:Green;combo:Two" << true << QStringList{ "dialogCombo index 1" };
    QTest::newRow("combo, case differs") << "combo:two" << false << QStringList{};

    // text
    QTest::newRow("text by name, value with =") << "text:dialogName=a=b" << true << QStringList{ "dialogName finished 'a=b'" };
    QTest::newRow("text without name: first visible, enabled") << "text:=hello" << true << QStringList{ "dialogFirst finished 'hello'" };
    QTest::newRow("text in the window") << "text:windowEdit=Hi" << false << QStringList{ "windowEdit finished 'Hi'" };
    QTest::newRow("text, no such line edit") << "text:nope=x" << true << QStringList{};

    // select
    QTest::newRow("select in the tree") << "select:tree=Beta" << true << QStringList{ "tree current 'Beta'" };
    QTest::newRow("select: a tree without match wins over a list") << "select:=Gamma" << true << QStringList{};
    QTest::newRow("select in the list when no tree has the name") << "select:list=Gamma" << true << QStringList{ "list current 'Gamma'" };
    QTest::newRow("select, case differs") << "select:tree=beta" << true << QStringList{};

    // button
    QTest::newRow("button save clicks the visible Sa&ve") << "button:save" << true << QStringList{ "dialogSave clicked" };
    QTest::newRow("button CANCEL") << "button:CANCEL" << true << QStringList{ "dialogCancel clicked" };
    QTest::newRow("button without modal dialog: nothing") << "button:save" << false << QStringList{};
    // The caption has to match as a whole; letter case is the one freedom, as the row above shows.
    QTest::newRow("button, part of a text") << "button:sav" << true << QStringList{};

    // move
    QTest::newRow("move") << "move:250,20" << false << QStringList{ "right move 50,20 - - @250,20 -" };
    QTest::newRow("move outside: the window") << "move:-5,x" << false << QStringList{ "window move -5,0 - - @-5,0 -" };

    // drag
    QTest::newRow("drag (0,0) to (10,0): rounded halves")
        << "drag:0,0,10,0" << false
        << QStringList{ "left move 0,0 - - @0,0 -", "left press 0,0 L L @0,0 -" } + dragMoves("left", { 1, 3, 4, 5, 6, 8, 9, 10 }, 0) +
               QStringList{ "left release 10,0 L - @10,0 -" };
    // Eight moves in eighths of the way: 190 + 20/8 = 192.5 rounds to 193, then 195, 197.5 to 198,
    // 200, and so on to 210. From x = 200 the right half gets the events with its own coordinates,
    // and the release too, so each event goes to the widget under the point and not to the one
    // that was pressed.
    QTest::newRow("drag across two widgets")
        << "drag:190,10,210,10" << false
        << QStringList{ "left move 190,10 - - @190,10 -", "left press 190,10 L L @190,10 -", "left move 193,10 - L @193,10 -", "left move 195,10 - L @195,10 -",
                        "left move 198,10 - L @198,10 -", "right move 0,10 - L @200,10 -", "right move 3,10 - L @203,10 -", "right move 5,10 - L @205,10 -",
                        "right move 8,10 - L @208,10 -", "right move 10,10 - L @210,10 -", "right release 10,10 L - @210,10 -" };
    // The offset is rounded, not the position. The second move has the offset -10 * 2/8 = -2.5,
    // which becomes -3 and gives x = 7; rounding the position 7.5 itself away from zero would give
    // 8.
    QTest::newRow("drag backwards rounds away from zero")
        << "drag:10,5,0,5" << false
        << QStringList{ "left move 10,5 - - @10,5 -", "left press 10,5 L L @10,5 -" } + dragMoves("left", { 9, 7, 6, 5, 4, 2, 1, 0 }, 5) +
               QStringList{ "left release 0,5 L - @0,5 -" };

    // key
    QTest::newRow("key: upper-case codes, non-ASCII code 0")
        << "click:10,10;key:aZ1 é" << false
        << clickAt("left", { 10, 10 }, { 10, 10 }, "L") + keyStrokes("left", { { 0x41, "a" }, { 0x5a, "Z" }, { 0x31, "1" }, { 0x20, " " }, { 0, "é" } });
    // The text is sent per UTF-16 code unit, so this character arrives as its two surrogates, each
    // with its own press and release and with key code 0.
    QTest::newRow("key, a character outside the BMP: two code units")
        << "click:10,10;key:" + QString::fromUtf8("\xF0\x9F\x98\x80") << false
        << clickAt("left", { 10, 10 }, { 10, 10 }, "L") + keyStrokes("left", { { 0, QString(QChar(0xD83D)) }, { 0, QString(QChar(0xDE00)) } });
    QTest::newRow("key, no child takes click focus: the active window itself") << "rclick:250,40;key:a" << false
                                                                             << clickAt("right", { 50, 40 }, { 250, 40 }, "R") + keyStrokes("window", { { 0x41, "a" } });

    // press
    QTest::newRow("press Ctrl+S") << "click:10,10;press:Ctrl+S" << false << clickAt("left", { 10, 10 }, { 10, 10 }, "L") + keyStrokes("left", { { Qt::Key_S, "" } }, "Ctrl");
    QTest::newRow("press F5 without focus: the window") << "press:F5" << false << keyStrokes("window", { { Qt::Key_F5, "" } });
    QTest::newRow("press, empty sequence") << "press:" << false << QStringList{};

    // wheel
    QTest::newRow("wheel") << "wheel:250,20,-120" << false << QStringList{ "right wheel 50,20 angle 0,-120 pixel 0,0 @250,20 - -" };
    // An unreadable delta counts as 0, and the event is sent all the same.
    QTest::newRow("wheel, delta no number") << "wheel:20,20,lots" << false << QStringList{ "left wheel 20,20 angle 0,0 pixel 0,0 @20,20 - -" };
    QTest::newRow("wheel outside: nothing") << "wheel:900,900,120" << false << QStringList{};

    // widget
    QTest::newRow("widget") << "widget:saveButton" << false << QStringList{ "saveButton clicked" };
    QTest::newRow("widget missing") << "widget:nope" << false << QStringList{ "warning: PDFTARN_SCRIPT: button 'nope' not found" };

    // dialogtab
    QTest::newRow("dialogtab") << "dialogtab:2" << true << QStringList{ "tabs tab 2" };
    QTest::newRow("dialogtab, no number: the first tab") << "dialogtab:x" << true << QStringList{ "tabs tab 0" };
    QTest::newRow("dialogtab without dialog") << "dialogtab:2" << false << QStringList{};

    // listactions
    QTest::newRow("listactions") << "listactions" << false
                                 << QStringList{ "info: PDFTARN-ACTION actionHello enabled Hello World", "info: PDFTARN-ACTION actionOff disabled Off",
                                                 "info: PDFTARN-ACTION actionOwn enabled Own" };

    // ddrag
    QTest::newRow("ddrag: 12 moves, all to the child at the start")
        << "ddrag:20,20,44,80" << true
        << QStringList{ "dialogArea press 10,10 L L @20,20 -", "dialogArea move 12,15 - L @22,25 -", "dialogArea move 14,20 - L @24,30 -",
                        "dialogArea move 16,25 - L @26,35 -", "dialogArea move 18,30 - L @28,40 -", "dialogArea move 20,35 - L @30,45 -",
                        "dialogArea move 22,40 - L @32,50 -", "dialogArea move 24,45 - L @34,55 -", "dialogArea move 26,50 - L @36,60 -",
                        "dialogArea move 28,55 - L @38,65 -", "dialogArea move 30,60 - L @40,70 -", "dialogArea move 32,65 - L @42,75 -",
                        "dialogArea move 34,70 - L @44,80 -", "dialogArea release 34,70 L - @44,80 -" };
    QTest::newRow("ddrag without dialog") << "ddrag:20,20,44,80" << false << QStringList{};
    QTest::newRow("ddrag from no child") << "ddrag:250,250,44,80" << true << QStringList{};

    // dnd, dndfiles, dnddrop
    const QString itemData = QStringLiteral("[application/x-qabstractitemmodeldatalist]");
    // One dnd step sends the enter and the move; the button counts as held until a separate
    // dnddrop. The drop at window point (260,60) is (60,60) in the right half and carries the same
    // data.
    QTest::newRow("dnd from the page list, then drop")
        << "dnd:150,200,250,50;dnddrop:260,60" << false
        << QStringList{ "right dragenter 50,50 actions 3 L - " + itemData, "right dragmove 50,50 actions 3 L - " + itemData, "right drop 60,60 actions 3 L - " + itemData };
    // The drop step names no modifier here, yet Ctrl is expected, so the modifier is remembered
    // from the dnd step.
    QTest::newRow("dnd with ctrl keeps ctrl for the drop")
        << "dnd:150,200,250,50,ctrl;dnddrop:250,50" << false
        << QStringList{ "right dragenter 50,50 actions 3 L Ctrl " + itemData, "right dragmove 50,50 actions 3 L Ctrl " + itemData,
                        "right drop 50,50 actions 3 L Ctrl " + itemData };
    QTest::newRow("dnd from no item view: empty data") << "dnd:10,10,250,50" << false
                                                        << QStringList{ "right dragenter 50,50 actions 3 L - []", "right dragmove 50,50 actions 3 L - []" };
    // Only the first two commas separate the coordinates; the rest is split at the double bar. A
    // file name may therefore contain a comma. A ctrl given at the drop applies from there on, not
    // to the enter and move before it.
    QTest::newRow("dndfiles keeps commas, drop with ctrl")
        << "dndfiles:250,50,/tmp/a,b.pdf||/tmp/c.pdf;dnddrop:250,50,ctrl" << false
        << QStringList{ "right dragenter 50,50 actions 3 L - file:///tmp/a,b.pdf|file:///tmp/c.pdf", "right dragmove 50,50 actions 3 L - file:///tmp/a,b.pdf|file:///tmp/c.pdf",
                        "right drop 50,50 actions 3 L Ctrl file:///tmp/a,b.pdf|file:///tmp/c.pdf" };
    // Starting a new drag replaces the remembered modifier along with the data.
    QTest::newRow("dndfiles drops the ctrl of an earlier dnd")
        << "dnd:150,200,250,50,ctrl;dndfiles:250,50,/tmp/d.pdf" << false
        << QStringList{ "right dragenter 50,50 actions 3 L Ctrl " + itemData, "right dragmove 50,50 actions 3 L Ctrl " + itemData,
                        "right dragenter 50,50 actions 3 L - file:///tmp/d.pdf", "right dragmove 50,50 actions 3 L - file:///tmp/d.pdf" };
    QTest::newRow("dndfiles without files: an empty URL list") << "dndfiles:250,50" << false
                                            << QStringList{ "right dragenter 50,50 actions 3 L - ", "right dragmove 50,50 actions 3 L - " };
    QTest::newRow("dnddrop without dnd: nothing") << "dnddrop:250,50" << false << QStringList{};

    // unknown and empty words
    QTest::newRow("a known word in upper case is unknown") << "WAIT:100" << false << QStringList{ "warning: PDFTARN_SCRIPT: unknown step 'WAIT:100'" };
    QTest::newRow("unknown word, whole step in the warning") << "  frobnicate:1:2  " << false << QStringList{ "warning: PDFTARN_SCRIPT: unknown step 'frobnicate:1:2'" };
    // An empty word is ignored without the warning that an unknown word causes.
    QTest::newRow("empty word") << ":10,10" << false << QStringList{};
    Q_UNUSED(noButtons);
}

void DeveloperScriptTest::steps()
{
    QFETCH(QString, script);
    QFETCH(bool, withDialog);
    QFETCH(QStringList, expected);

    ScriptWindow fixture;
    // Positions and focus depend on a window that is really on the screen, so the steps wait for
    // it.
    QVERIFY(QTest::qWaitForWindowExposed(fixture.window.get()));
    if (withDialog)
    {
        fixture.openDialog();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.dialog.get()));
        // Checks the precondition of the dialog rows. Without an active modal widget, rows that
        // expect no output would pass for the wrong reason.
        QCOMPARE(QApplication::activeModalWidget(), fixture.dialog.get());
    }
    // Showing the windows can already have logged events or changed current items; the comparison
    // must begin with the first step.
    m_log.clear();

    // The list of steps stays empty because runSteps() hands them over one by one.
    DeveloperScript developerScript(fixture.window.get(), {});
    runSteps(developerScript, script);
    // Compared as one text, so a failure prints both logs in full and not just the first line that
    // differs.
    QCOMPARE(m_log.join('\n'), expected.join('\n'));
    // Detaches the stack object from its parent, so that just the end of this scope deletes it.
    developerScript.setParent(nullptr);
}

void DeveloperScriptTest::sizeStep_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("1500x900") << "1500x900" << QSize(1500, 900);
    QTest::newRow("small") << "320x200" << QSize(320, 200);
    // Without a lower-case x neither width nor height can be read; both become 0.
    QTest::newRow("upper-case X is no separator: as small as it goes") << "500X400" << QSize(0, 0);
}

void DeveloperScriptTest::sizeStep()
{
    QFETCH(QString, argument);
    QFETCH(QSize, expected);

    ScriptWindow fixture;
    QVERIFY(QTest::qWaitForWindowExposed(fixture.window.get()));
    DeveloperScript developerScript(fixture.window.get(), {});
    developerScript.runStep("size", argument, "size:" + argument);
    // Retries while events are processed, since a window system may apply a new size some time
    // after the request.
    QTRY_COMPARE(fixture.window->size(), expected);
    developerScript.setParent(nullptr);
}

void DeveloperScriptTest::shot_data()
{
    QTest::addColumn<bool>("withDialog");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QSize>("expectedSize");

    QTest::newRow("the window as PNG") << false << "window.png" << QSize(400, 300);
    QTest::newRow("the modal dialog as JPEG") << true << "dialog.jpg" << QSize(400, 300);
    // The invalid size marks the row in which no file may appear.
    QTest::newRow("a folder that does not exist: nothing written") << false << "no/such/folder/window.png" << QSize();
}

void DeveloperScriptTest::shot()
{
    QFETCH(bool, withDialog);
    QFETCH(QString, fileName);
    QFETCH(QSize, expectedSize);

    ScriptWindow fixture;
    // Red on the left half and blue on the dialog below make the two possible pictures
    // distinguishable by a single pixel, since both have the same size.
    fixture.window->findChild<QWidget*>("left")->setStyleSheet("background: rgb(255, 0, 0);");
    // A custom QWidget subclass doesn't paint a style sheet background unless this attribute is
    // set.
    fixture.window->findChild<QWidget*>("left")->setAttribute(Qt::WA_StyledBackground);
    QVERIFY(QTest::qWaitForWindowExposed(fixture.window.get()));
    if (withDialog)
    {
        fixture.openDialog();
        fixture.dialog->setStyleSheet("QDialog { background: rgb(0, 0, 255); }");
        QVERIFY(QTest::qWaitForWindowExposed(fixture.dialog.get()));
    }

    const QString path = m_dir + "/" + fileName;
    DeveloperScript developerScript(fixture.window.get(), {});
    developerScript.runStep("shot", path, "shot:" + path);
    developerScript.setParent(nullptr);

    if (!expectedSize.isValid())
    {
        // The step must neither create the missing folders nor leave a file behind.
        QVERIFY(!QFile::exists(path));
        return;
    }
    QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), expectedSize);
    // The window's red half or the dialog's blue: the right widget was grabbed.
    const QColor pixel = image.pixelColor(350, 280);
    // (50,50) lies well inside the red half of the window. The other sample, (350,280), is bare
    // dialog background: the buttons and line edits end at y = 180 and the tab widget at x = 300.
    const QColor leftPixel = image.pixelColor(50, 50);
    if (withDialog)
    {
        // Limits in place of exact values, because JPEG compression shifts colours slightly.
        QVERIFY2(pixel.blue() > 200 && pixel.red() < 60, qPrintable(pixel.name()));
    }
    else
    {
        QVERIFY2(leftPixel.red() > 200 && leftPixel.green() < 60, qPrintable(leftPixel.name()));
    }
}

void DeveloperScriptTest::steppingQuitsAfterTheLastDelay_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("minimumMs");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("one wait between separators") << ";;wait:100;;" << 100 << QStringList{};
    // A step without a delay of its own, even an unknown one, is followed by the default of 250
    // ms.
    QTest::newRow("upper-case WAIT: warning and the default delay") << "WAIT:10" << 250 << QStringList{ "warning: PDFTARN_SCRIPT: unknown step 'WAIT:10'" };
    // Two default delays and the final wait add up to 250 + 250 + 50 = 550 ms. The delay after the
    // last step counts too, so the program may not quit as soon as that step has run.
    QTest::newRow("steps in order, the last delay before quitting") << "tab:0;action:actionHello;wait:50" << 250 + 250 + 50
                                                                    << QStringList{ "ribbonTabBar tab 0", "actionHello triggered" };
}

void DeveloperScriptTest::steppingQuitsAfterTheLastDelay()
{
    QFETCH(QString, script);
    QFETCH(int, minimumMs);
    QFETCH(QStringList, expected);

    ScriptWindow fixture;
    m_log.clear();
    // Here the steps go into the constructor and runNextStep() takes them from there, timers
    // included, unlike in steps().
    auto* developerScript = new DeveloperScript(fixture.window.get(), splitDeveloperScript(script));

    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(runApplication(developerScript, 20000), 0);
    // Just a lower limit is checked; a slow machine may take longer without failing the test.
    QVERIFY2(elapsed.elapsed() >= minimumMs, qPrintable(QString::number(elapsed.elapsed())));
    // The steps are removed as they run, so an empty list shows that the script quit at its end
    // and not halfway.
    QVERIFY(developerScript->steps.isEmpty());
    QCOMPARE(m_log, expected);
}

void DeveloperScriptTest::stepsRunInsideAModalDialog()
{
    ScriptWindow fixture;
    int result = -1;
    QString seenText;
    QAction* open = fixture.window->findChild<QAction*>("actionHello");
    // exec() blocks inside the action step until the dialog closes. The following steps can reach
    // the dialog only if the next one is scheduled before the current one has returned; otherwise
    // the run would end in the timeout.
    QObject::connect(open, &QAction::triggered, fixture.window.get(), [&]() {
        QDialog dialog(fixture.window.get());
        auto* edit = new QLineEdit(&dialog);
        edit->setObjectName("name");
        result = dialog.exec();
        // Read while the dialog still exists, since the line edit is deleted with it at the end of
        // the handler.
        seenText = edit->text();
    });

    // "text" finds the line edit by its name in the open dialog, "accept" ends the nested loop,
    // and "wait:10" runs before the script quits.
    auto* developerScript = new DeveloperScript(fixture.window.get(), splitDeveloperScript("action:actionHello;text:name=typed;accept;wait:10"));
    QCOMPARE(runApplication(developerScript, 20000), 0);

    // The dialog's own loop ran the following steps, and ended with "accept".
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(seenText, QStringLiteral("typed"));
}

void DeveloperScriptTest::screenshotWaitsForThePage()
{
    // A page black but for a white margin; taken at once, a screenshot
    // would show an empty view.
    const QByteArray pdf = tarntest::blackPagePdf(36);
    const QString document = m_dir + "/black.pdf";
    QVERIFY(tarntest::writeFile(document, pdf));
    const QString shot = m_dir + "/window.png";

    pdfviewer::PDFEditorMainWindow window;
    window.resize(900, 700);
    window.show();
    window.getProgramController()->openDocument(document);

    auto* developerScript = new DeveloperScript(&window, splitDeveloperScript("shot:" + shot));
    // The script gets the readiness test as a callback and holds the shot step back until it
    // returns true.
    developerScript->setReadyForScreenshot([&window]() { return isWindowReadyForScreenshot(&window); });
    // Proves that there is something to wait for. If the window were ready at once, the test would
    // pass even without any waiting.
    QVERIFY(!isWindowReadyForScreenshot(&window));
    QCOMPARE(runApplication(developerScript, 60000), 0);
    QVERIFY(isWindowReadyForScreenshot(&window));

    QImage image(shot);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), window.size());
    // Inside the PDF view, a good part is the black of the page.
    const QWidget* view = window.getProgramController()->getPdfWidget();
    // The image shows the whole window, so the view's rectangle is translated into window
    // coordinates before it is measured.
    const QRect viewRect(view->mapTo(&window, QPoint(0, 0)), view->size());
    const double dark = tarntest::darkShare(image, viewRect);
    // More than a fifth of the view has to be dark. The limit leaves room for the page's white
    // margin and for the space around the page, which an exact share would have to know.
    QVERIFY2(dark > 0.2, qPrintable(QString::number(dark)));
}

// The class is declared in a .cpp file, so its moc output has to be included below for Q_OBJECT to
// link.
QTEST_MAIN(DeveloperScriptTest)
#include "test_developerscript.moc"
