// SPDX-License-Identifier: AGPL-3.0-or-later
// The command search box: which commands it lists, what Return runs, its keys.
#include "windows/pdfactioncombobox.h"

#include "pdfwidgetutils.h"

#include <QtGui/QAction>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QVBoxLayout>

#include <memory>

using pdfviewer::PDFActionComboBox;

namespace
{

// A window with a search box, a second field to move the focus to, and
// commands of every kind the box meets.
struct SearchWindow
{
    // Owns everything below: the box, the second field and the actions are its children, so the
    // raw pointers are valid only as long as the window lives.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    PDFActionComboBox* box = nullptr;
    QLineEdit* other = nullptr;
    QMap<QString, QAction*> actions;
    // The commands in the order they were added. The map sorts by key and would register "dummy"
    // first, but the expected lists rely on this order.
    QList<QAction*> order;
    // Runs per command key. A command that never ran has no entry, and value() then gives 0.
    QMap<QString, int> triggered;

    SearchWindow()
    {
        QVBoxLayout* layout = new QVBoxLayout(window.get());
        box = new PDFActionComboBox(window.get());
        other = new QLineEdit(window.get());
        layout->addWidget(box);
        layout->addWidget(other);

        add(QStringLiteral("save"), QStringLiteral("&Save"));
        add(QStringLiteral("saveAs"), QStringLiteral("Save &As..."));
        add(QStringLiteral("saveCopy"), QStringLiteral("Save a Copy"))->setEnabled(false);
        add(QStringLiteral("open"), QStringLiteral("&Open..."));
        add(QStringLiteral("dummy"), QStringLiteral("Recent file dummy &1"))->setVisible(false);
        add(QStringLiteral("insertSave"), QStringLiteral("Insert && Save"));
        add(QStringLiteral("print"), QStringLiteral("&Print"));
        // A command without a name. It must never be listed, nor run when Return is pressed in an
        // empty field.
        add(QStringLiteral("empty"), QString());
        // Registration comes last, when the disabled and hidden states are already set. A command
        // added later through add() is therefore unknown to the box.
        for (QAction* action : order)
        {
            box->addQuickFindAction(action);
        }

        window->resize(400, 120);
        window->show();
        // Activation is asynchronous, so tests that need keyboard focus first wait for the window
        // to become active.
        window->activateWindow();
    }

    QAction* add(const QString& key, const QString& text)
    {
        QAction* action = new QAction(text, window.get());
        actions.insert(key, action);
        order.append(action);
        // The lambda keeps a pointer to this object, so a SearchWindow must stay where it was
        // built.
        QObject::connect(action, &QAction::triggered, window.get(), [this, key]() { ++triggered[key]; });
        return action;
    }

    // What the drop-down offers for the current text, in its order.
    QStringList offered() const
    {
        // This is the filtered model, so the result depends on the current completion prefix and
        // not just on the registered commands.
        QAbstractItemModel* model = box->completer()->completionModel();
        QStringList texts;
        for (int row = 0; row < model->rowCount(); ++row)
        {
            texts << model->index(row, 0).data().toString();
        }
        return texts;
    }

    // As the application delivers a key: to the open drop-down, else to the field.
    void press(Qt::Key key)
    {
        QWidget* popup = box->completer()->popup();
        QTest::keyClick(popup->isVisible() ? popup : static_cast<QWidget*>(box), key);
    }

    // Summed over all commands, so that a wrong command or a second run shows up as well as a
    // missing one.
    int totalTriggered() const
    {
        int total = 0;
        for (int count : triggered)
        {
            total += count;
        }
        return total;
    }
};

}   // namespace

// Every test but frame() builds its own SearchWindow, so run counts start at zero and changes to
// the commands do not leak into the next test.
class ActionComboBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void frame();
    void partOfTheNameFindsEnabledCommands_data();
    void partOfTheNameFindsEnabledCommands();
    void returnRunsTheExactCommand_data();
    void returnRunsTheExactCommand();
    void choosingFromTheListRunsIt();
    void downInTheEmptyFieldOpensTheWholeList();
    void listFollowsTheCommands();
    void focusLossRunsTheExactCommand();
    void arrowsAreNotTakenByShortcuts();
};

void ActionComboBoxTest::frame()
{
    PDFActionComboBox box(nullptr);
    QCOMPARE(box.placeholderText(), QStringLiteral("Find action..."));
    QVERIFY(box.isClearButtonEnabled());
    QCOMPARE(box.focusPolicy(), Qt::StrongFocus);
    const int width = pdf::PDFWidgetUtils::scaleDPI_x(&box, 220);
    QCOMPARE(box.minimumWidth(), width);
    QCOMPARE(box.sizeHint().width(), width);
    QCOMPARE(box.minimumSizeHint().width(), width);
    // Only the width is special; the height must match that of a plain line edit.
    QCOMPARE(box.sizeHint().height(), QLineEdit().sizeHint().height());

    QCompleter* completer = box.completer();
    QVERIFY(completer);
    QCOMPARE(completer->completionMode(), QCompleter::PopupCompletion);
    QCOMPARE(completer->filterMode(), Qt::MatchContains);
    QCOMPARE(completer->caseSensitivity(), Qt::CaseInsensitive);
    QCOMPARE(completer->maxVisibleItems(), 20);
    QVERIFY(!completer->wrapAround());
}

void ActionComboBoxTest::partOfTheNameFindsEnabledCommands_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");

    // Disabled ("Save a Copy") and hidden commands are never offered; the
    // accelerator ampersands are not part of the names.
    const QStringList saves = { "Save", "Save As...", "Insert & Save" };
    QTest::newRow("sav") << "sav" << saves;
    QTest::newRow("upper case") << "SAV" << saves;
    QTest::newRow("middle of a word") << "ave" << saves;
    QTest::newRow("across an ampersand") << "save as" << QStringList{ "Save As..." };
    // In an action text "&&" stands for one real ampersand, so "Insert && Save" is listed as
    // "Insert & Save" and contains "t & s".
    QTest::newRow("a literal ampersand") << "t & s" << QStringList{ "Insert & Save" };
    QTest::newRow("hidden command") << "dummy" << QStringList();
    QTest::newRow("disabled command") << "copy" << QStringList();
}

void ActionComboBoxTest::partOfTheNameFindsEnabledCommands()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);

    SearchWindow search;
    QVERIFY(QTest::qWaitForWindowActive(search.window.get()));
    search.box->setFocus();
    QTest::keyClicks(search.box, typed);
    QCOMPARE(search.offered(), expected);
    if (!expected.isEmpty())
    {
        QVERIFY(search.box->completer()->popup()->isVisible());
    }
    QCOMPARE(search.totalTriggered(), 0);
}

void ActionComboBoxTest::returnRunsTheExactCommand_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    QTest::newRow("exact text") << "Save As..." << "saveAs";
    // "Save" is also part of "Save As..." and "Insert & Save", yet only the command with exactly
    // this name may run.
    QTest::newRow("shorter name of another") << "Save" << "save";
    QTest::newRow("literal ampersand") << "Insert & Save" << "insertSave";
    // The list ignores letter case, but Return does not: "save as..." finds "Save As..." in the
    // list and still runs nothing.
    QTest::newRow("letter case differs") << "save as..." << "";
    QTest::newRow("part of a name") << "Sav" << "";
    QTest::newRow("disabled command") << "Save a Copy" << "";
    QTest::newRow("empty field") << "" << "";
}

void ActionComboBoxTest::returnRunsTheExactCommand()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);

    SearchWindow search;
    QVERIFY(QTest::qWaitForWindowActive(search.window.get()));
    search.box->setFocus();
    QVERIFY(search.box->hasFocus());
    QTest::keyClicks(search.box, typed);
    search.press(Qt::Key_Return);
    // The command runs after the key has been handled, not during it.
    QCOMPARE(search.totalTriggered(), 0);
    QVERIFY(!search.box->hasFocus());
    // The field is cleared later, from the event loop, hence the wait. The extra round of events
    // below gives an unwanted run the chance to happen before the count is checked.
    QTRY_VERIFY(search.box->text().isEmpty());
    QCoreApplication::processEvents();

    QCOMPARE(search.totalTriggered(), expected.isEmpty() ? 0 : 1);
    if (!expected.isEmpty())
    {
        QCOMPARE(search.triggered.value(expected), 1);
    }
    // A leftover prefix would keep filtering the list the next time it opens.
    QCOMPARE(search.box->completer()->completionPrefix(), QString());
}

void ActionComboBoxTest::choosingFromTheListRunsIt()
{
    SearchWindow search;
    QVERIFY(QTest::qWaitForWindowActive(search.window.get()));
    search.box->setFocus();
    QTest::keyClicks(search.box, QStringLiteral("sav"));
    QVERIFY(search.box->completer()->popup()->isVisible());
    // "sav" offers "Save", "Save As..." and "Insert & Save" with none selected. The first Down
    // selects "Save", the second "Save As...", and the selected name is copied into the field.
    search.press(Qt::Key_Down);
    search.press(Qt::Key_Down);
    QCOMPARE(search.box->text(), QStringLiteral("Save As..."));
    search.press(Qt::Key_Return);
    QVERIFY(!search.box->completer()->popup()->isVisible());
    QTRY_COMPARE(search.triggered.value(QStringLiteral("saveAs")), 1);
    // Return both picks the entry and leaves an exact name in the field; together they may run the
    // command only once.
    QCOMPARE(search.totalTriggered(), 1);
    QVERIFY(search.box->text().isEmpty());
}

void ActionComboBoxTest::downInTheEmptyFieldOpensTheWholeList()
{
    SearchWindow search;
    QVERIFY(QTest::qWaitForWindowActive(search.window.get()));
    search.box->setFocus();
    QVERIFY(!search.box->completer()->popup()->isVisible());
    QTest::keyClick(search.box, Qt::Key_Down);
    QVERIFY(search.box->completer()->popup()->isVisible());
    // Missing here are the disabled "Save a Copy", the hidden dummy and the command without a
    // name.
    QCOMPARE(search.offered(), (QStringList{ "Save", "Save As...", "Open...", "Insert & Save", "Print" }));
    QCOMPARE(search.totalTriggered(), 0);
}

void ActionComboBoxTest::listFollowsTheCommands()
{
    SearchWindow search;
    QAction* save = search.actions.value(QStringLiteral("save"));
    QAction* open = search.actions.value(QStringLiteral("open"));
    QAction* saveCopy = search.actions.value(QStringLiteral("saveCopy"));
    // Setting an empty prefix directly matches every listed command, so this test needs no typing,
    // focus or open drop-down.
    search.box->completer()->setCompletionPrefix(QString());
    const QStringList all = { "Save", "Save As...", "Open...", "Insert & Save", "Print" };
    QCOMPARE(search.offered(), all);

    // Disabled, a command leaves the list; enabled again it comes back at the end.
    save->setEnabled(false);
    // Read without processing events in between: the list must be up to date as soon as the action
    // has changed.
    QCOMPARE(search.offered(), (QStringList{ "Save As...", "Open...", "Insert & Save", "Print" }));
    save->setEnabled(true);
    QCOMPARE(search.offered(), (QStringList{ "Save As...", "Open...", "Insert & Save", "Print", "Save" }));
    // It was disabled when registered, so the box must follow commands it does not list yet.
    saveCopy->setEnabled(true);
    QCOMPARE(search.offered().last(), QStringLiteral("Save a Copy"));

    // A new text shows in place.
    open->setText(QStringLiteral("&Open a File..."));
    // With "Save" moved to the end, "Save As..." is at 0 and this command at 1. Renaming must not
    // move it.
    QCOMPARE(search.offered().at(1), QStringLiteral("Open a File..."));

    // Hidden commands leave the list too (unused recent-file slots).
    open->setVisible(false);
    QVERIFY(!search.offered().contains(QStringLiteral("Open a File...")));

    // Registered twice, listed once.
    search.box->addQuickFindAction(save);
    // A null action must be accepted and add nothing.
    search.box->addQuickFindAction(nullptr);
    QCOMPARE(search.offered().count(QStringLiteral("Save")), 1);
}

void ActionComboBoxTest::focusLossRunsTheExactCommand()
{
    SearchWindow search;
    QVERIFY(QTest::qWaitForWindowActive(search.window.get()));
    search.box->setFocus();
    QTest::keyClicks(search.box, QStringLiteral("Print"));
    // With the drop-down closed and no Return pressed, only the loss of focus can run the command.
    search.box->completer()->popup()->hide();
    search.other->setFocus();
    QTRY_COMPARE(search.triggered.value(QStringLiteral("print")), 1);
    QVERIFY(search.box->text().isEmpty());
}

void ActionComboBoxTest::arrowsAreNotTakenByShortcuts()
{
    SearchWindow search;
    QAction* nextPage = search.add(QStringLiteral("nextPage"), QStringLiteral("Next Page"));
    nextPage->setShortcut(QKeySequence(Qt::Key_Down));
    // Being a child of the window is not enough: the shortcut works only once the action is added
    // to a widget.
    search.window->addAction(nextPage);
    QVERIFY(QTest::qWaitForWindowActive(search.window.get()));

    // Elsewhere in the window the arrow is the shortcut.
    search.other->setFocus();
    QTest::keyClick(search.other, Qt::Key_Down);
    QCOMPARE(search.triggered.value(QStringLiteral("nextPage")), 1);

    // In the search field it opens the list instead.
    search.box->setFocus();
    QTest::keyClick(search.box, Qt::Key_Down);
    // Still 1 from the key press in the other field, so the box kept this one from the shortcut.
    QCOMPARE(search.triggered.value(QStringLiteral("nextPage")), 1);
    QVERIFY(search.box->completer()->popup()->isVisible());
}

QTEST_MAIN(ActionComboBoxTest)
#include "test_actioncombobox.moc"
