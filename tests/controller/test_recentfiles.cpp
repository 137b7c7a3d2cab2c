// SPDX-License-Identifier: AGPL-3.0-or-later
// The recent-file list and its nine menu actions.
#include "controller/pdfrecentfilemanager.h"

#include <QtCore/QDir>
#include <QtGui/QAction>
#include <QtGui/QFontMetrics>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using pdfviewer::PDFRecentFileManager;

// Each test creates its own manager on the stack, so lists, limits and action states do not leak
// between tests.
class TestRecentFiles : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void operations_data();
    void operations();
    void actionTexts();
    void longPathIsShortenedInTheMiddle();
    void clearHistoryActionState();
    void triggeringAnActionRequestsItsFile();
    void settingTheSameListChangesNothing();
};

// Fixes the state before any file is known: all nine actions exist from the start and are merely
// hidden, so a menu can take them once and needs no rebuilding later.
void TestRecentFiles::construction()
{
    PDFRecentFileManager manager(nullptr);
    // The default limit is lower than the number of actions, so actions 6 to 9 stay unused until
    // the limit is raised.
    QCOMPARE(manager.getRecentFilesLimit(), 5);
    QVERIFY(manager.getRecentFiles().isEmpty());
    // The manager does not make this action itself; it is handed in through the setter.
    QVERIFY(manager.getClearRecentFileHistoryAction() == nullptr);

    const auto actions = manager.getActions();
    for (int i = 0; i < 9; ++i)
    {
        QVERIFY(actions[i]);
        // Names count from 1 while the array counts from 0, so actions[0] is actionRecentFile1.
        QCOMPARE(actions[i]->objectName(), QStringLiteral("actionRecentFile%1").arg(i + 1));
        // As children of the manager the actions are deleted with it.
        QCOMPARE(actions[i]->parent(), &manager);
        QVERIFY(!actions[i]->isVisible());
        QVERIFY(actions[i]->text().isEmpty());
    }
}

// Each step is an operation on the manager: "a:<file>" adds, "l:<n>" sets the
// limit, "s:<f1>|<f2>..." sets the list, "c" clears.
void TestRecentFiles::operations_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("expectedLimit");

    QTest::newRow("added files, most recent first") << QStringList{ "a:/a.pdf", "a:/b.pdf" } << QStringList{ "/b.pdf", "/a.pdf" } << 5;
    // Adding a known file moves its entry instead of duplicating it: c, b, a becomes a, c, b.
    QTest::newRow("re-adding moves to the top") << QStringList{ "a:/a.pdf", "a:/b.pdf", "a:/c.pdf", "a:/a.pdf" }
                                                << QStringList{ "/a.pdf", "/c.pdf", "/b.pdf" } << 5;
    // With the default limit of 5 the sixth file pushes out /1, the one added first.
    QTest::newRow("sixth file drops the oldest") << QStringList{ "a:/1", "a:/2", "a:/3", "a:/4", "a:/5", "a:/6" }
                                                 << QStringList{ "/6", "/5", "/4", "/3", "/2" } << 5;
    // The limit has to go up to 9 first, or /1 to /4 would be lost while adding. Lowering it to 3
    // then keeps the newest three.
    QTest::newRow("lowering 9 to 3 truncates") << QStringList{ "l:9", "a:/1", "a:/2", "a:/3", "a:/4", "a:/5", "a:/6", "a:/7", "a:/8", "a:/9", "l:3" }
                                               << QStringList{ "/9", "/8", "/7" } << 3;
    // The limit is clamped to the range 1 to 9. Here 0 becomes 1, and of the two files the newer
    // one, /2, remains.
    QTest::newRow("limit 0 becomes 1") << QStringList{ "a:/1", "a:/2", "l:0" } << QStringList{ "/2" } << 1;
    QTest::newRow("negative limit becomes 1") << QStringList{ "l:-4" } << QStringList{} << 1;
    // The upper bound equals the number of actions, so every listed file has an action to show it.
    QTest::newRow("limit 20 becomes 9") << QStringList{ "l:20" } << QStringList{} << 9;
    // Paths are compared with case, so these two count as different files.
    QTest::newRow("case differs: two entries") << QStringList{ "a:/doc/A.pdf", "a:/doc/a.pdf" } << QStringList{ "/doc/a.pdf", "/doc/A.pdf" } << 5;
    // Relative paths are resolved against the working directory, so the expected values have to be
    // built from it at run time.
    const QString here = QDir::currentPath();
    QTest::newRow("relative path made absolute") << QStringList{ "a:rel/a.pdf" } << QStringList{ here + "/rel/a.pdf" } << 5;
    QTest::newRow("relative and absolute: one entry") << QStringList{ "a:rel/a.pdf", "a:/x.pdf", "a:" + here + "/rel/a.pdf" }
                                                      << QStringList{ here + "/rel/a.pdf", "/x.pdf" } << 5;
    // Duplicates are found by comparing path text, so two spellings of the same location stay two
    // entries.
    QTest::newRow("paths are not normalised") << QStringList{ "a:/doc/a.pdf", "a:/doc/../doc/a.pdf" } << QStringList{ "/doc/../doc/a.pdf", "/doc/a.pdf" } << 5;
    // A list that is set counts its first entry as the most recent, so the cut removes the tail.
    QTest::newRow("set list longer than the limit") << QStringList{ "s:/1|/2|/3|/4|/5|/6|/7" } << QStringList{ "/1", "/2", "/3", "/4", "/5" } << 5;
    // The limit goes first because setting a list cuts it at once: seven files set under a limit
    // of 5 would already be down to five before a later, higher limit applied.
    QTest::newRow("limit then list as at start") << QStringList{ "l:2", "s:/1|/2|/3" } << QStringList{ "/1", "/2" } << 2;
    // The first occurrence wins: the second /1 and the second /2 are dropped, and the order of the
    // rest is kept.
    QTest::newRow("stored list with duplicates") << QStringList{ "s:/1|/2|/1|/3|/2" } << QStringList{ "/1", "/2", "/3" } << 5;
    QTest::newRow("stored list with empty entries") << QStringList{ "s:|/1||/2" } << QStringList{ "/1", "/2" } << 5;
    QTest::newRow("clear") << QStringList{ "a:/1", "a:/2", "c" } << QStringList{} << 5;
    QTest::newRow("add after clear") << QStringList{ "a:/1", "c", "a:/2" } << QStringList{ "/2" } << 5;
}

// Plays the steps in order on a fresh manager, then checks the list, the limit and the actions
// together, since all three have to stay in agreement.
void TestRecentFiles::operations()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QFETCH(int, expectedLimit);

    PDFRecentFileManager manager(nullptr);
    for (const QString& step : steps)
    {
        if (step.startsWith("a:"))
        {
            manager.addRecentFile(step.mid(2));
        }
        else if (step.startsWith("l:"))
        {
            manager.setRecentFilesLimit(step.mid(2).toInt());
        }
        else if (step.startsWith("s:"))
        {
            // split() keeps empty parts by default, and the row with empty entries relies on it:
            // "|/1||/2" becomes four parts, two of them empty.
            manager.setRecentFiles(step.mid(2).split('|'));
        }
        else if (step == "c")
        {
            manager.clearRecentFiles();
        }
    }

    QCOMPARE(manager.getRecentFiles(), expected);
    QCOMPARE(manager.getRecentFilesLimit(), expectedLimit);

    // The actions mirror the list: visible with the path as data, the rest hidden without data.
    const auto actions = manager.getActions();
    // Walks all nine actions, not just the used ones. After lowering the limit from 9 to 3,
    // actions[3] to actions[8] once held files and must be hidden and emptied again.
    for (int i = 0; i < 9; ++i)
    {
        if (i < expected.size())
        {
            QVERIFY2(actions[i]->isVisible(), qPrintable(QString::number(i)));
            QCOMPARE(actions[i]->data().toString(), expected[i]);
        }
        else
        {
            QVERIFY2(!actions[i]->isVisible(), qPrintable(QString::number(i)));
            // The data must be an invalid QVariant, which is stricter than an empty string.
            QVERIFY(!actions[i]->data().isValid());
        }
    }
}

// Used actions show their number and path. Unused ones get a numbered dummy text once the list has
// been set, unlike the empty text they have right after construction.
void TestRecentFiles::actionTexts()
{
    PDFRecentFileManager manager(nullptr);
    manager.setRecentFiles({ "/a.pdf", "/b.pdf" });

    const auto actions = manager.getActions();
    QCOMPARE(actions[0]->text(), QStringLiteral("(&1) /a.pdf"));
    QCOMPARE(actions[1]->text(), QStringLiteral("(&2) /b.pdf"));
    QCOMPARE(actions[2]->text(), QStringLiteral("Recent file dummy &3"));
    QCOMPARE(actions[8]->text(), QStringLiteral("Recent file dummy &9"));

    // A path holding placeholder-like text is shown as it is.
    manager.addRecentFile("/x/%1 %2.pdf");
    // The added file takes the first place. If the path were inserted with arg() and another arg()
    // followed, the %1 or %2 inside it would be replaced.
    QCOMPARE(actions[0]->text(), QStringLiteral("(&1) /x/%1 %2.pdf"));
}

void TestRecentFiles::longPathIsShortenedInTheMiddle()
{
    PDFRecentFileManager manager(nullptr);
    // The 200 wide letters in the middle make the path far wider than the allowed width in any
    // usual font, while its start and end stay recognisable.
    const QString longPath = QStringLiteral("/home/user/beginning-of-the-path/") + QString(200, 'm') + QStringLiteral("/the-file-name-end.pdf");
    manager.addRecentFile(longPath);

    QAction* action = manager.getActions()[0];
    // Shortening touches the text alone. The data keeps the full path, because that is what
    // opening the file relies on.
    QCOMPARE(action->data().toString(), longPath);

    const QString text = action->text();
    QVERIFY(text.startsWith(QStringLiteral("(&1) ")));
    // The prefix "(&1) " is five characters long, counting the ampersand that marks the menu
    // shortcut and the space at the end.
    const QString shown = text.mid(5);
    QVERIFY(shown.size() < longPath.size());
    // U+2026 is the single ellipsis character that Qt puts in place of removed text.
    QVERIFY(shown.contains(QChar(0x2026)));
    // How many characters survive depends on the font, so the test asks for just a few at either
    // end.
    QVERIFY(shown.startsWith(QStringLiteral("/h")));
    QVERIFY(shown.endsWith(QStringLiteral(".pdf")));

    QFontMetrics metrics(action->font());
    // The limit is a width, not a character count: 32 letters x in the font of the action itself.
    // The number prefix is not part of the measured text.
    QVERIFY(metrics.horizontalAdvance(shown) <= metrics.horizontalAdvance(QString(32, 'x')));
}

// The action has to follow the list through every way of changing it: adding, clearing, setting a
// list, and being attached late.
void TestRecentFiles::clearHistoryActionState()
{
    PDFRecentFileManager manager(nullptr);
    QAction clearAction;
    // Starts enabled, so that finding it disabled proves that attaching it to an empty manager
    // updates it at once.
    clearAction.setEnabled(true);

    manager.setClearRecentFileHistoryAction(&clearAction);
    QCOMPARE(manager.getClearRecentFileHistoryAction(), &clearAction);
    QVERIFY(!clearAction.isEnabled());

    manager.addRecentFile("/a.pdf");
    QVERIFY(clearAction.isEnabled());

    manager.clearRecentFiles();
    QVERIFY(!clearAction.isEnabled());

    manager.setRecentFiles({ "/a.pdf" });
    QVERIFY(clearAction.isEnabled());

    // Setting the action on a manager that already has files enables it at once.
    PDFRecentFileManager filled(nullptr);
    filled.addRecentFile("/b.pdf");
    QAction otherAction;
    // The opposite starting state, for the same reason.
    otherAction.setEnabled(false);
    filled.setClearRecentFileHistoryAction(&otherAction);
    QVERIFY(otherAction.isEnabled());
}

void TestRecentFiles::triggeringAnActionRequestsItsFile()
{
    PDFRecentFileManager manager(nullptr);
    manager.setRecentFiles({ "/gone/missing.pdf", "/b.pdf" });
    QSignalSpy spy(&manager, &PDFRecentFileManager::fileOpenRequest);

    manager.getActions()[1]->trigger();
    QCOMPARE(spy.count(), 1);
    // The first index selects the emission, the second the argument of the signal.
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("/b.pdf"));

    // A file that no longer exists is requested all the same and stays listed.
    manager.getActions()[0]->trigger();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("/gone/missing.pdf"));
    QCOMPARE(manager.getRecentFiles().size(), 2);

    // A hidden action carries no file and requests nothing.
    manager.getActions()[5]->trigger();
    // Index 5 lies beyond the two listed files, so the count stays at the two earlier requests.
    QCOMPARE(spy.count(), 2);
}

// Detects needless updates with a foreign text as a probe: any refresh of the action would
// overwrite it with "(&1) /a.pdf".
void TestRecentFiles::settingTheSameListChangesNothing()
{
    PDFRecentFileManager manager(nullptr);
    manager.setRecentFiles({ "/a.pdf" });
    QAction* first = manager.getActions()[0];
    first->setText("changed by someone");

    manager.setRecentFiles({ "/a.pdf" });
    QCOMPARE(first->text(), QStringLiteral("changed by someone"));

    // 5 is already the limit in force, so this call must leave the actions alone as well.
    manager.setRecentFilesLimit(5);
    QCOMPARE(first->text(), QStringLiteral("changed by someone"));

    // The counterpart: a real change does rewrite the text, which shows that the probe works.
    manager.setRecentFiles({ "/b.pdf" });
    QCOMPARE(first->text(), QStringLiteral("(&1) /b.pdf"));
}

// Font metrics need a GUI application, so the variant of this macro without a GUI would not be
// enough.
QTEST_MAIN(TestRecentFiles)
#include "test_recentfiles.moc"
