// SPDX-License-Identifier: AGPL-3.0-or-later
// The start-up guard: detection of a failed previous start, moving the
// settings aside, the marker of this start, its removal, the failed-start
// message and the theme requests made from the stored colour scheme.
#include "startupguard.h"

#include "testutils.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <unistd.h>

// The cases lay out settings and marker files by hand, construct StartupGuard, and compare its
// markerPath and backupPath and the files on disk with what was there before. The constructor does
// the work under test, so whatever it is to find must be in place first. init puts a fresh base
// folder into m_base before each case and data row, and the path helpers derive their names from
// it, so one case does not see the files of another. The message box and the theme requests are
// free functions, tested without a guard.
class StartupGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void markerTable_data();
    void markerTable();
    void markerFolderIsCreated();
    void moveFailureKeepsSettings();
    void unwritableFolder();
    void removalIsHarmlessTwice();
    void failedStartMessage();
    void themeRequestTable_data();
    void themeRequestTable();

private:
    // Replaced by init before each case and each data row; the helpers below build their paths
    // from it on each call.
    QString m_base;
    // QSettings builds the ini path as base, organisation name, application name. The two equal
    // names here therefore stand for different parts and must stay in step with initTestCase.
    QString settingsFolder() const { return m_base + QStringLiteral("/PDF Tarn"); }
    QString settingsFile() const { return settingsFolder() + QStringLiteral("/PDF Tarn.ini"); }
    QString markerFile() const { return settingsFolder() + QStringLiteral("/startup-in-progress"); }
};

// Back-dates a file so that a case need not wait for a marker to grow old. Returns false when the
// file cannot be opened or the time cannot be set.
static bool setModificationTime(const QString& path, const QDateTime& time)
{
    QFile file(path);
    // ReadWrite opens without truncating, so the marker keeps its text; WriteOnly alone would
    // empty it.
    if (!file.open(QIODevice::ReadWrite))
    {
        return false;
    }
    return file.setFileTime(time, QFileDevice::FileModificationTime);
}

void StartupGuardTest::initTestCase()
{
    // The organisation and application names must be set before a guard is built, because
    // settingsFile spells out the path that follows from them.
    QCoreApplication::setOrganizationName(QStringLiteral("PDF Tarn"));
    QCoreApplication::setApplicationName(QStringLiteral("PDF Tarn"));
    QApplication::setApplicationDisplayName(QStringLiteral("PDF Tarn"));
}

void StartupGuardTest::init()
{
    // Every case gets a settings folder of its own; the user's real settings
    // are never reached.
    m_base = tarntest::makeScratchDir(QStringLiteral("startup-guard"));
    // setPath acts on QSettings objects created afterwards, so it has to run before the case
    // constructs its guard.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_base);
}

// The settings are expected to move only when the marker is older than 20 seconds and there is a
// settings file to move. If either condition fails, the start is treated as ordinary.
void StartupGuardTest::markerTable_data()
{
    QTest::addColumn<int>("markerAge");        // seconds; -1: no marker
    QTest::addColumn<bool>("settingsPresent");
    QTest::addColumn<bool>("expectMoved");

    QTest::newRow("no marker") << -1 << true << false;
    // A marker this young may belong to an instance that is still starting, whose settings must
    // not be taken away.
    QTest::newRow("fresh marker (second instance)") << 0 << true << false;
    // The guard looks a few milliseconds after the file is dated, so the age it sees is slightly
    // above 20 s. The row passes only if that fraction does not count as over the limit.
    QTest::newRow("marker exactly 20 s old") << 20 << true << false;
    QTest::newRow("marker 21 s old") << 21 << true << true;
    QTest::newRow("marker a day old") << 86400 << true << true;
    // With nothing to move, backupPath has to stay empty even though the marker is an hour old.
    QTest::newRow("stale marker, first run without settings") << 3600 << false << false;
    QTest::newRow("no marker, no settings") << -1 << false << false;
}

// Builds the state of one row, runs the guard between two time stamps and checks three things: the
// path fields, the fate of the settings file and the marker written for this start.
void StartupGuardTest::markerTable()
{
    QFETCH(int, markerAge);
    QFETCH(bool, settingsPresent);
    QFETCH(bool, expectMoved);

    QDir().mkpath(settingsFolder());
    const QByteArray settingsContent = "[ColorScheme]\ncolorScheme=2\n";
    if (settingsPresent)
    {
        QVERIFY(tarntest::writeFile(settingsFile(), settingsContent));
    }
    if (markerAge >= 0)
    {
        // The text is the same in each row and only the file time differs. If the guard read the
        // age from the text, the rows of 0 and 20 seconds would be moved as well.
        QVERIFY(tarntest::writeFile(markerFile(), "1 2000-01-01T00:00:00\n"));
        // Has to follow the write, which sets the modification time to now.
        QVERIFY(setModificationTime(markerFile(), QDateTime::currentDateTime().addSecs(-markerAge)));
    }

    // The second of slack on either side absorbs coarse file times and the whole-second stamps
    // that are compared with these limits.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const StartupGuard guard;
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    QCOMPARE(guard.markerPath, markerFile());
    QVERIFY(QFileInfo(guard.markerPath).isAbsolute());

    if (expectMoved)
    {
        QVERIFY(guard.backupPath.startsWith(settingsFile() + QStringLiteral(".failed-start-")));
        // What remains after the settings path and the suffix is the time alone, for instance
        // 20260101-120000.
        const QString stamp = guard.backupPath.mid(settingsFile().size() + QStringLiteral(".failed-start-").size());
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{8}-\\d{6}$")).match(stamp).hasMatch(), qPrintable(stamp));
        const QDateTime stampTime = QDateTime::fromString(stamp, QStringLiteral("yyyyMMdd-HHmmss"));
        // The stamp has no milliseconds, so the lower limit is cut to a whole second too:
        // 12:00:05.700 becomes 12:00:05.000.
        QVERIFY(stampTime >= before.addMSecs(-before.time().msec()) && stampTime <= after);
        // The old name must be gone and the content must be under the new one, which tells a move
        // from a copy and from an emptied file.
        QVERIFY(!QFile::exists(settingsFile()));
        QCOMPARE(tarntest::readFile(guard.backupPath), settingsContent);
    }
    else
    {
        QVERIFY(guard.backupPath.isEmpty());
        QCOMPARE(QFile::exists(settingsFile()), settingsPresent);
        if (settingsPresent)
        {
            QCOMPARE(tarntest::readFile(settingsFile()), settingsContent);
        }
        // An empty backupPath alone would not show that a backup was made and not reported, so the
        // folder is searched as well.
        const QStringList leftovers = QDir(settingsFolder()).entryList({ QStringLiteral("*.failed-start-*") }, QDir::Files);
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(u' ')));
    }

    // The marker of this start: rewritten, fresh, "pid ISO-date\n".
    QVERIFY(QFile::exists(markerFile()));
    // For the back-dated rows this proves that the marker was written again. In the row of age 0
    // the process number below tells the new marker from the old one, which names process 1.
    QVERIFY(QFileInfo(markerFile()).lastModified() >= before);
    const QString content = QString::fromUtf8(tarntest::readFile(markerFile()));
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^(\\d+) (\\S+)\\n$")).match(content);
    QVERIFY2(match.hasMatch(), qPrintable(content));
    QCOMPARE(match.captured(1).toLongLong(), QCoreApplication::applicationPid());
    const QDateTime written = QDateTime::fromString(match.captured(2), Qt::ISODate);
    QVERIFY2(written.isValid(), qPrintable(match.captured(2)));
    QVERIFY(written >= before.addMSecs(-before.time().msec()) && written <= after);
}

// The constructor has to create the folder itself before it can write the marker; the first check
// makes sure that init left none behind.
void StartupGuardTest::markerFolderIsCreated()
{
    // A first run on a fresh account: not even the folder exists yet.
    QVERIFY(!QFileInfo::exists(settingsFolder()));
    const StartupGuard guard;
    QVERIFY(guard.backupPath.isEmpty());
    QVERIFY(QFileInfo(settingsFolder()).isDir());
    QVERIFY(QFile::exists(guard.markerPath));
}

// A stale marker calls for the move, but the target names are taken. The settings must then stay
// where they are, and the empty backupPath must report that nothing was moved.
void StartupGuardTest::moveFailureKeepsSettings()
{
    QDir().mkpath(settingsFolder());
    QVERIFY(tarntest::writeFile(settingsFile(), "[A]\nb=1\n"));
    QVERIFY(tarntest::writeFile(markerFile(), "1 x\n"));
    QVERIFY(setModificationTime(markerFile(), QDateTime::currentDateTime().addSecs(-3600)));

    // Something already sits under every backup name this start can choose,
    // so the move is refused.
    const QDateTime now = QDateTime::currentDateTime();
    // The backup name holds the second in which the guard runs, which is not known beforehand.
    // Taking the names from 2 seconds before to 10 seconds after now, 13 in all, covers a slow
    // machine.
    for (int second = -2; second <= 10; ++second)
    {
        const QString name = settingsFile() + QStringLiteral(".failed-start-") + now.addSecs(second).toString(QStringLiteral("yyyyMMdd-HHmmss"));
        // mkpath creates the backup name as a folder with another folder inside it, and a file
        // cannot be renamed onto that.
        QVERIFY(QDir().mkpath(name + QStringLiteral("/occupied")));
    }

    const StartupGuard guard;

    QVERIFY2(guard.backupPath.isEmpty(), qPrintable(guard.backupPath));
    QCOMPARE(tarntest::readFile(settingsFile()), QByteArray("[A]\nb=1\n"));
    // The start goes on and marks itself as in progress.
    QVERIFY(tarntest::readFile(markerFile()).startsWith(QByteArray::number(QCoreApplication::applicationPid()) + ' '));
}

// Here the marker cannot be written either; the constructor must still return, with the settings
// untouched.
void StartupGuardTest::unwritableFolder()
{
    QDir().mkpath(settingsFolder());
    QVERIFY(tarntest::writeFile(settingsFile(), "[A]\nb=1\n"));
    QVERIFY(tarntest::writeFile(markerFile(), "1 x\n"));
    QVERIFY(setModificationTime(markerFile(), QDateTime::currentDateTime().addSecs(-3600)));

    // A folder without write permission refuses both the move and the marker.
    QFile::setPermissions(settingsFolder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Some users, root above all, are not bound by the permission bits. Creating a probe file
    // shows whether the case can mean anything here.
    const bool folderWritable = QFile(settingsFolder() + QStringLiteral("/probe")).open(QIODevice::WriteOnly);
    if (folderWritable)
    {
        QFile::remove(settingsFolder() + QStringLiteral("/probe"));
        // QSKIP leaves the function, so the rights are restored first; otherwise the scratch
        // folder could not be cleared.
        QFile::setPermissions(settingsFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QSKIP("Permissions are not enforced for this user.");
    }

    const StartupGuard guard;
    // Restored before the checks, because a failing QVERIFY returns at once.
    QFile::setPermissions(settingsFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QVERIFY(guard.backupPath.isEmpty());
    QCOMPARE(tarntest::readFile(settingsFile()), QByteArray("[A]\nb=1\n"));
}

// Removal may be asked for more than once or with an empty path, and neither may do harm. The
// settings file is written after the guard ran, so that its survival can be checked at the end.
void StartupGuardTest::removalIsHarmlessTwice()
{
    const StartupGuard guard;
    QVERIFY(QFile::exists(guard.markerPath));
    QVERIFY(tarntest::writeFile(settingsFile(), "[A]\nb=1\n"));

    removeStartupMarker(guard.markerPath);
    QVERIFY(!QFile::exists(guard.markerPath));
    removeStartupMarker(guard.markerPath);
    QVERIFY(!QFile::exists(guard.markerPath));
    removeStartupMarker(QString());

    // Only the marker goes; the settings beside it stay.
    QVERIFY(QFile::exists(settingsFile()));
    QVERIFY(QFileInfo(settingsFolder()).isDir());
}

// showFailedStartMessage does not return until its box is closed, so the box is examined by a
// timer that fires inside the modal event loop. The values go into locals, since the box may no
// longer exist once the call is over.
void StartupGuardTest::failedStartMessage()
{
    QWidget window;
    window.show();

    // No file of this name exists; the message merely quotes the path.
    const QString backupPath = settingsFile() + QStringLiteral(".failed-start-20260101-120000");
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
    int buttonCount = -1;
    bool seen = false;

    QTimer closer;
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, this, [&]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Until the box is up there is no active modal widget, or it is of another type; the next
        // tick, 20 ms later, tries again.
        if (!box)
        {
            return;
        }
        seen = true;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        parent = box->parentWidget();
        buttonCount = box->buttons().size();
        // The click ends the modal loop, so it comes after all the reading. Without it the test
        // would hang in showFailedStartMessage.
        box->button(QMessageBox::Ok)->click();
    });
    closer.start();
    showFailedStartMessage(&window, backupPath);
    closer.stop();

    // Checked first, because without a box the other values are still the starting ones.
    QVERIFY(seen);
    QCOMPARE(title, QStringLiteral("PDF Tarn"));
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(parent, &window);
    QCOMPARE(buttonCount, 1);
    QCOMPARE(text, QStringLiteral("PDF Tarn did not finish starting the last time, so it started with its default settings now.\n\n"
                                  "Your previous settings were kept in:\n%1").arg(QDir::toNativeSeparators(backupPath)));
}

// A stored 0 passes the two command-line flags on, 1 asks for light and 2 for dark whatever the
// flags say, and another number asks for neither. So 2 with the light flag set still gives false
// and true.
void StartupGuardTest::themeRequestTable_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("lightFlag");
    QTest::addColumn<bool>("darkFlag");
    QTest::addColumn<bool>("light");
    QTest::addColumn<bool>("dark");

    QTest::newRow("automatic, no flags") << 0 << false << false << false << false;
    QTest::newRow("automatic, theme-light") << 0 << true << false << true << false;
    QTest::newRow("automatic, theme-dark") << 0 << false << true << false << true;
    // Contradicting flags are both passed on; themeRequests does not pick one.
    QTest::newRow("automatic, both flags") << 0 << true << true << true << true;
    QTest::newRow("light, no flags") << 1 << false << false << true << false;
    QTest::newRow("light, theme-dark ignored") << 1 << false << true << true << false;
    QTest::newRow("light, both flags ignored") << 1 << true << true << true << false;
    QTest::newRow("dark, no flags") << 2 << false << false << false << true;
    QTest::newRow("dark, theme-light ignored") << 2 << true << false << false << true;
    QTest::newRow("dark, both flags ignored") << 2 << true << true << false << true;
    QTest::newRow("unknown 3, flags ignored") << 3 << true << true << false << false;
    QTest::newRow("unknown -1, theme-dark ignored") << -1 << false << true << false << false;
}

void StartupGuardTest::themeRequestTable()
{
    QFETCH(int, stored);
    QFETCH(bool, lightFlag);
    QFETCH(bool, darkFlag);
    QFETCH(bool, light);
    QFETCH(bool, dark);

    // The light request comes first in the pair and the dark one second; both are plain bools, so
    // a swap would still compile.
    const std::pair<bool, bool> requests = themeRequests(stored, lightFlag, darkFlag);
    QCOMPARE(requests.first, light);
    QCOMPARE(requests.second, dark);
}

// QTEST_MAIN sets up a QApplication, which the window and the message box of failedStartMessage
// need.
QTEST_MAIN(StartupGuardTest)
#include "test_startupguard.moc"
