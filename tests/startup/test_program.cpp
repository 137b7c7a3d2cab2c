// SPDX-License-Identifier: AGPL-3.0-or-later
// The pdf-tarn program as a child process: command line, start-up guard, settings folder option and developer script.
#include "testutils.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtGui/QImage>
#include <QtTest/QtTest>

// Starts the built pdf-tarn as a child process and judges it from outside: by its exit status, by
// what it prints and by the files it leaves in its settings folder. Qt Test calls init() before
// each data row, and the scratch home chosen there feeds both environment() and
// defaultSettingsFolder(), so the child and the checks look at the same folder. A test first lays
// down settings, a start marker or documents, then runs the program and compares. A child that
// must stay alive between checks is held in m_running, so that cleanup() can end it after a failed
// check.
class ProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Qt Test pairs a slot with its "_data" slot by name alone, so the two have to be renamed
    // together.
    void helpAndVersion_data();
    void helpAndVersion();
    void commandLineErrorsKeepMarker_data();
    void commandLineErrorsKeepMarker();
    void startAfterFailedStart_data();
    void startAfterFailedStart();
    void developerScriptExit_data();
    void developerScriptExit();
    void screenshotModeShowsThePage();
    void withoutDisplay_data();
    void withoutDisplay();
    void killedProgramKeepsRecentFiles();

private:
    QString program() const;
    QProcessEnvironment environment() const;

    // Set by init() and not made canonical. Tests that compare it with paths reported by the
    // program resolve links in it themselves.
    QString m_home;
    // Owned here and null unless a test has put a child in it. The other tests keep their QProcess
    // on the stack, where its destructor ends the child.
    QProcess* m_running = nullptr;
};

// The scratch home also serves as the XDG configuration folder, so the
// settings folder of a run without the option is "<home>/PDF Tarn".
static QString defaultSettingsFolder(const QString& home)
{
    return home + QStringLiteral("/PDF Tarn");
}

// Backdates a file without touching its content: ReadWrite does not truncate, and setFileTime()
// works only on an open file. Returns false if either step fails.
static bool setModificationTime(const QString& path, const QDateTime& time)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

QString ProgramTest::program() const
{
    // The program is looked for in the "bin" folder beside the one that holds this test: a test in
    // /build/tests gives /build/bin/pdf-tarn. cleanPath() removes the ".." from the text of the
    // path without asking the file system.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/pdf-tarn"));
}

// Returns a new object on each call, so a test can add or remove variables without affecting the
// next start. Needs m_home, and so must not be used before init() has set it.
QProcessEnvironment ProgramTest::environment() const
{
    return tarntest::programEnvironment(m_home);
}

void ProgramTest::init()
{
    if (!QFileInfo(program()).isExecutable())
    {
        // A skip raised in init() keeps the test function from running, so a build without the
        // program reports skipped tests, not failed ones.
        QSKIP("The program pdf-tarn has not been built.");
    }
    m_home = tarntest::makeScratchDir(QStringLiteral("startup-program"));
}

// Runs after a failed check too, since a failing QVERIFY or QCOMPARE merely returns from the test
// function. Without it a window would stay open and hold on to the scratch home.
void ProgramTest::cleanup()
{
    if (m_running)
    {
        m_running->kill();
        // The child has to be gone before its QProcess is deleted, and before another test starts
        // the program. If the test has already ended the child, the kill and this wait have
        // nothing left to do.
        m_running->waitForFinished(10000);
        delete m_running;
        // Qt Test uses one object for all rows, so a pointer left here would be deleted again
        // after the next one.
        m_running = nullptr;
    }
}

void ProgramTest::helpAndVersion_data()
{
    // QFETCH finds a column by this name and by its type, so both must agree with the variable in
    // the test function.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expectedTexts");

    QTest::newRow("--help") << QStringList{ QStringLiteral("--help") }
                            << QStringList{ QStringLiteral("PDF Tarn"), QStringLiteral("--theme-light"), QStringLiteral("Use a light theme for the GUI."),
                                            QStringLiteral("--theme-dark"), QStringLiteral("Use a dark theme for the GUI."), QStringLiteral("--config-path"),
                                            QStringLiteral("file"), QStringLiteral("The PDF file to open."), QStringLiteral("--version") };
    // No test creates missing.pdf. The row still expects status 0, so the help must be answered
    // without the document being there.
    QTest::newRow("-h with a file") << QStringList{ QStringLiteral("-h"), QStringLiteral("missing.pdf") } << QStringList{ QStringLiteral("The PDF file to open.") };
    // The version is spelled out here and again in withoutDisplay_data(), so a new version number
    // has to be entered in both.
    QTest::newRow("--version") << QStringList{ QStringLiteral("--version") } << QStringList{ QStringLiteral("PDF Tarn 1.6.0.0") };
}

void ProgramTest::helpAndVersion()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expectedTexts);

    // A settings file of an earlier run must survive untouched.
    QDir().mkpath(defaultSettingsFolder(m_home));
    const QString settingsFile = defaultSettingsFolder(m_home) + QStringLiteral("/PDF Tarn.ini");
    QVERIFY(tarntest::writeFile(settingsFile, "[ColorScheme]\ncolorScheme=1\n"));

    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program(), arguments);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    // Only standard output is searched. Help or version text sent to the error stream would fail
    // the row.
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    for (const QString& text : expectedTexts)
    {
        QVERIFY2(output.contains(text), qPrintable(QStringLiteral("'%1' missing in:\n%2").arg(text, output)));
    }

    QVERIFY(!QFile::exists(defaultSettingsFolder(m_home) + QStringLiteral("/startup-in-progress")));
    // Comparing the whole list also catches a settings file that was moved aside or any other file
    // that the run added.
    QCOMPARE(QDir(defaultSettingsFolder(m_home)).entryList(QDir::Files), QStringList{ QStringLiteral("PDF Tarn.ini") });
}

void ProgramTest::commandLineErrorsKeepMarker_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("errorText");

    QTest::newRow("unknown option") << QStringList{ QStringLiteral("--no-such-option") } << QStringLiteral("no-such-option");
    // The option comes last, with no folder after it, which makes the command line itself wrong.
    QTest::newRow("settings folder without value") << QStringList{ QStringLiteral("--config-path") } << QStringLiteral("config-path");
}

void ProgramTest::commandLineErrorsKeepMarker()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, errorText);

    // A stale marker beside a settings file: had the guard run, it would have
    // moved the settings aside and rewritten the marker.
    const QString folder = defaultSettingsFolder(m_home);
    QDir().mkpath(folder);
    const QString marker = folder + QStringLiteral("/startup-in-progress");
    const QString settingsFile = folder + QStringLiteral("/PDF Tarn.ini");
    QVERIFY(tarntest::writeFile(marker, "1 2000-01-01T00:00:00\n"));
    QVERIFY(tarntest::writeFile(settingsFile, "[ColorScheme]\ncolorScheme=2\n"));
    // An hour back, so that a marker rewritten with the very same text would still show by its
    // newer time.
    const QDateTime markerTime = QDateTime::currentDateTime().addSecs(-3600);
    QVERIFY(setModificationTime(marker, markerTime));
    // Read back from the file, not taken from markerTime, because a file system may store times
    // more coarsely than QDateTime holds them.
    const QDateTime markerModified = QFileInfo(marker).lastModified();

    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program(), arguments);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // The exact status is left open here; the row only demands that it is not the 0 of a
    // successful run.
    QVERIFY(process.exitCode() != 0);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(errors.contains(errorText), qPrintable(errors));

    QCOMPARE(tarntest::readFile(marker), QByteArray("1 2000-01-01T00:00:00\n"));
    QCOMPARE(QFileInfo(marker).lastModified(), markerModified);
    QCOMPARE(tarntest::readFile(settingsFile), QByteArray("[ColorScheme]\ncolorScheme=2\n"));
    // The marker and the settings file, and nothing else: a backup beside them would make it
    // three.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
}

void ProgramTest::startAfterFailedStart_data()
{
    QTest::addColumn<bool>("useOption");

    QTest::newRow("settings in the user's configuration folder") << false;
    QTest::newRow("settings in the folder of --config-path") << true;
}

void ProgramTest::startAfterFailedStart()
{
    QFETCH(bool, useOption);

    const QString optionFolder = m_home + QStringLiteral("/chosen settings");
    // The program adds its own "PDF Tarn" folder below the one given with --config-path, so the
    // option's value and the folder checked differ by that last part.
    const QString folder = useOption ? optionFolder + QStringLiteral("/PDF Tarn") : defaultSettingsFolder(m_home);
    QDir().mkpath(folder);
    const QString marker = folder + QStringLiteral("/startup-in-progress");
    const QString settingsFile = folder + QStringLiteral("/PDF Tarn.ini");
    const QByteArray settingsContent = "[ColorScheme]\ncolorScheme=2\n";
    QVERIFY(tarntest::writeFile(settingsFile, settingsContent));
    // A marker that is present before the start stands for an earlier start that never completed.
    // This is what makes the program move the settings aside.
    QVERIFY(tarntest::writeFile(marker, "1 2000-01-01T00:00:00\n"));
    QVERIFY(setModificationTime(marker, QDateTime::currentDateTime().addSecs(-3600)));

    QStringList arguments;
    if (useOption)
    {
        // Option and value are separate arguments and no shell is involved, so the space in
        // "chosen settings" needs no quoting.
        arguments << QStringLiteral("--config-path") << optionFolder;
    }

    // Kept in the member because this child does not end by itself within the test. Whatever check
    // fails below, cleanup() still finds it.
    m_running = new QProcess;
    m_running->setProcessEnvironment(environment());
    m_running->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_running->start(program(), arguments);
    // processId() is 0 until the child has started, so the marker could not be matched without
    // this wait.
    QVERIFY(m_running->waitForStarted(30000));
    const QByteArray childPid = QByteArray::number(m_running->processId());

    // The guard's marker of this start carries the child's process id ...
    QTRY_VERIFY_WITH_TIMEOUT(tarntest::readFile(marker).startsWith(childPid + ' '), 60000);

    // ... and the settings of the failed start were moved aside, intact.
    const QStringList backups = QDir(folder).entryList({ QStringLiteral("PDF Tarn.ini.failed-start-*") }, QDir::Files);
    // The file name ends in a part that the test cannot foresee, hence the pattern. Exactly one
    // match shows that this start made a single backup.
    QCOMPARE(backups.size(), 1);
    QCOMPARE(tarntest::readFile(folder + QLatin1Char('/') + backups.front()), settingsContent);

    // The start counts as completed a while after the window is shown, even
    // while the failed-start message is still open.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(marker), 90000);
    // Shows that the marker went away during the run and not because the program ended. cleanup()
    // then kills the child.
    QCOMPARE(m_running->state(), QProcess::Running);
}

void ProgramTest::developerScriptExit_data()
{
    QTest::addColumn<QStringList>("variables");
    // A path relative to the scratch home, which is the child's working directory. An empty string
    // means that no document is passed at all.
    QTest::addColumn<QString>("document");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("messages");

    // Below the scratch home: box (the sandbox) with inside.pdf, boxes (its
    // sibling) with sibling.pdf, out.pdf beside them, box/link-to-out.pdf
    // leading to it and link-to-inside.pdf leading into box. "<home>" stands
    // for the scratch home's canonical path.
    const QString refused = QStringLiteral("PDFTARN_SCRIPT refused: '<home>/%1' is not inside the sandbox directory PDFTARN_SCRIPT_SANDBOX ('%2'). "
                                           "Copy the document into the sandbox, and run the script on the copy.");
    QTest::newRow("exit without a document") << QStringList{ "PDFTARN_SCRIPT=exit" } << "" << 0 << QStringList{};
    // With no sandbox set, the second place in the message stays empty and it reads (''). Status 3
    // is what the rows with a refused document expect.
    QTest::newRow("script and document, no sandbox") << QStringList{ "PDFTARN_SCRIPT=wait:10" } << "box/inside.pdf" << 3
                                                     << QStringList{ refused.arg("box/inside.pdf", "") };
    // The picture name is relative too, so a screenshot taken in spite of the refusal would land
    // in the scratch home, where the test looks for it at the end.
    QTest::newRow("screenshot mode, no sandbox") << QStringList{ "PDFTARN_SCREENSHOT=shot.png" } << "box/inside.pdf" << 3
                                                 << QStringList{ refused.arg("box/inside.pdf", "") };
    // The message names out.pdf, not the link that was passed: the place the link leads to is what
    // counts.
    QTest::newRow("link in the sandbox leading outside") << QStringList{ "PDFTARN_SCRIPT=exit", "PDFTARN_SCRIPT_SANDBOX=<home>/box" } << "box/link-to-out.pdf" << 3
                                                         << QStringList{ refused.arg("out.pdf", "<home>/box") };
    // "<home>/boxes/sibling.pdf" begins with the text "<home>/box", so a check that merely
    // compared the start of the path would let it through.
    QTest::newRow("sibling folder boxes") << QStringList{ "PDFTARN_SCRIPT=exit", "PDFTARN_SCRIPT_SANDBOX=<home>/box" } << "boxes/sibling.pdf" << 3
                                          << QStringList{ refused.arg("boxes/sibling.pdf", "<home>/box") };
    // The reverse of the link row above: the link lies outside the sandbox but its target inside,
    // and the document is accepted.
    QTest::newRow("inside through a link, then exit") << QStringList{ "PDFTARN_SCRIPT=exit", "PDFTARN_SCRIPT_SANDBOX=<home>/box" } << "link-to-inside.pdf" << 0
                                                      << QStringList{};
    // Step names are case-sensitive, so WAIT is unknown although wait exists. The listed action
    // proves that the step after it was still carried out.
    QTest::newRow("unknown step warns, the script goes on") << QStringList{ "PDFTARN_SCRIPT=WAIT:5;listactions;exit" } << "" << 0
                                                            << QStringList{ "PDFTARN_SCRIPT: unknown step 'WAIT:5'", "PDFTARN-ACTION actionOpen enabled" };
    // There is no exit step here. The program has to end with status 0 by itself once the wait is
    // over.
    QTest::newRow("steps run out: the application quits") << QStringList{ "PDFTARN_SCRIPT=wait:100", "PDFTARN_SCRIPT_SANDBOX=<home>/box" } << "box/inside.pdf" << 0
                                                          << QStringList{};
}

void ProgramTest::developerScriptExit()
{
    QFETCH(QStringList, variables);
    QFETCH(QString, document);
    QFETCH(int, status);
    QFETCH(QStringList, messages);

    // The refusal names resolved paths. If the scratch home were reached through a link, the
    // unresolved m_home would not match the messages.
    const QString home = QDir(m_home).canonicalPath();
    QVERIFY(QDir().mkpath(home + "/box") && QDir().mkpath(home + "/boxes"));
    const QByteArray pdf = tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>" });
    for (const char* name : { "box/inside.pdf", "boxes/sibling.pdf", "out.pdf" })
    {
        QVERIFY(tarntest::writeFile(home + "/" + name, pdf));
    }
    // The first argument is the existing file and the second the link to create. Both are
    // absolute, so the link does not depend on where it lies.
    QVERIFY(QFile::link(home + "/out.pdf", home + "/box/link-to-out.pdf"));
    QVERIFY(QFile::link(home + "/box/inside.pdf", home + "/link-to-inside.pdf"));

    // A settings file that a later start must not move aside.
    const QString folder = defaultSettingsFolder(m_home);
    QDir().mkpath(folder);
    const QString settingsFile = folder + QStringLiteral("/PDF Tarn.ini");
    QVERIFY(tarntest::writeFile(settingsFile, "[ColorScheme]\ncolorScheme=1\n"));

    QProcessEnvironment processEnvironment = environment();
    // Taken by value because the placeholder is replaced in the copy; the fetched list stays as it
    // was.
    for (QString variable : variables)
    {
        variable.replace("<home>", home);
        // Splits at the first equals sign, so later ones would stay in the value.
        // "PDFTARN_SCRIPT=wait:10" has it at 14, which gives the name PDFTARN_SCRIPT and the value
        // wait:10.
        const qsizetype equals = variable.indexOf(QLatin1Char('='));
        processEnvironment.insert(variable.left(equals), variable.mid(equals + 1));
    }
    QProcess process;
    process.setProcessEnvironment(processEnvironment);
    process.setWorkingDirectory(home);
    process.start(program(), document.isEmpty() ? QStringList{} : QStringList{ document });
    QVERIFY(process.waitForFinished(60000));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // The error stream is read before this check so that a wrong status is reported together with
    // what the program said.
    QVERIFY2(process.exitCode() == status, qPrintable(QStringLiteral("status %1\n%2").arg(process.exitCode()).arg(errors)));
    for (QString message : messages)
    {
        message.replace("<home>", home);
        QVERIFY2(errors.contains(message), qPrintable(QStringLiteral("'%1' missing in:\n%2").arg(message, errors)));
    }

    // Whether the script ended with a status of its own or by quitting, this
    // start's marker is gone: the next start is an ordinary one.
    QVERIFY(!QFile::exists(folder + QStringLiteral("/startup-in-progress")));
    QVERIFY(tarntest::readFile(settingsFile).contains("colorScheme=1"));
    // The start before this check must not have treated the prepared settings as those of a failed
    // start.
    QCOMPARE(QDir(folder).entryList({ QStringLiteral("*.failed-start-*") }, QDir::Files), QStringList());
    QVERIFY(!QFile::exists(home + "/shot.png"));
}

void ProgramTest::screenshotModeShowsThePage()
{
    // A page that is black but for its margins.
    const QByteArray pdf = tarntest::blackPagePdf(20);
    const QString box = m_home + QStringLiteral("/box");
    QVERIFY(QDir().mkpath(box));
    QVERIFY(tarntest::writeFile(box + QStringLiteral("/black.pdf"), pdf));
    const QString shot = m_home + QStringLiteral("/window.png");

    QProcessEnvironment processEnvironment = environment();
    processEnvironment.insert(QStringLiteral("PDFTARN_SCREENSHOT"), shot);
    // The script holds nothing but the exit, yet the picture must exist afterwards, so the
    // screenshot may not get lost when both variables are set.
    processEnvironment.insert(QStringLiteral("PDFTARN_SCRIPT"), QStringLiteral("exit"));
    processEnvironment.insert(QStringLiteral("PDFTARN_SCRIPT_SANDBOX"), box);
    // In the sanitizer build, LeakSanitizer's own tracer now and then dies of
    // a segfault while it stops this window's threads at exit, and the start
    // then fails with its fatal error, not with anything of ours. The leak
    // check stays on in every other start of this test.
    const QString sanitizerOptions = processEnvironment.value(QStringLiteral("ASAN_OPTIONS"));
    // Options in this variable are separated by colons and a later one overrides an earlier one,
    // so ours goes last: "a=1" becomes "a=1:detect_leaks=0". An empty value gets no leading colon.
    processEnvironment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizerOptions + (sanitizerOptions.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
    QProcess process;
    process.setProcessEnvironment(processEnvironment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program(), { box + QStringLiteral("/black.pdf") });
    QVERIFY(process.waitForFinished(90000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    // The whole window at the screenshot size, a good part of it the page.
    QImage image(shot);
    // A null image means that the file is missing or cannot be read as a picture.
    QVERIFY(!image.isNull());
    // No size step is given in the script, so this is the size that screenshot mode chooses by
    // itself.
    QCOMPARE(image.size(), QSize(1500, 900));
    const double dark = tarntest::darkShare(image, image.rect());
    // The share is taken over the whole window, tool bars included, so the limit is well below the
    // share of black on the page. At 1500 x 900 it means more than 337,500 of 1,350,000 pixels.
    QVERIFY2(dark > 0.25, qPrintable(QString::number(dark)));
    QVERIFY(!QFile::exists(defaultSettingsFolder(m_home) + QStringLiteral("/startup-in-progress")));
}

void ProgramTest::withoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expectedOutput");

    // An empty display value stands for none; ":59317" names a display no
    // server serves.
    QTest::newRow("--version") << QStringList{ "--version" } << "" << 0 << "PDF Tarn 1.6.0.0";
    QTest::newRow("--help") << QStringList{ "--help" } << "" << 0 << "The PDF file to open.";
    QTest::newRow("-v with a file") << QStringList{ "-v", "file.pdf" } << "" << 0 << "PDF Tarn 1.6.0.0";
    // The rows with status 1 leave the expected text empty. For them the test checks the message
    // on the error stream instead.
    QTest::newRow("a file") << QStringList{ "file.pdf" } << "" << 1 << "";
    QTest::newRow("nothing") << QStringList{} << "" << 1 << "";
    QTest::newRow("a file, a display nobody serves") << QStringList{ "file.pdf" } << ":59317" << 1 << "";
}

void ProgramTest::withoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(int, status);
    QFETCH(QString, expectedOutput);

    const QByteArray pdf = tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>" });
    // The document does exist, so the rows that fail with it can fail only for want of a display.
    QVERIFY(tarntest::writeFile(m_home + QStringLiteral("/file.pdf"), pdf));

    // The window system Qt picks by itself, on a console.
    QProcessEnvironment processEnvironment = environment();
    // Replaces any platform that environment() may have chosen, which could otherwise let the
    // program start without a display.
    processEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QString());
    processEnvironment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    processEnvironment.remove(QStringLiteral("DISPLAY"));
    // Without WAYLAND_DISPLAY a Wayland client still tries the default socket in this folder.
    // Pointing it at the scratch home keeps the desktop session of whoever runs the test out of
    // reach.
    processEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home);
    if (!display.isEmpty())
    {
        // Has to come after the removal above, or the row's own display would be taken out again.
        processEnvironment.insert(QStringLiteral("DISPLAY"), display);
    }
    QProcess process;
    process.setProcessEnvironment(processEnvironment);
    process.setWorkingDirectory(m_home);
    process.start(program(), arguments);
    QVERIFY(process.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    // When Qt finds no usable platform it normally aborts, which would count as a crash. The
    // program must notice the lack first and return a status.
    QVERIFY2(process.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QVERIFY2(process.exitCode() == status, qPrintable(QStringLiteral("status %1\n%2").arg(process.exitCode()).arg(errors)));

    if (status == 0)
    {
        QVERIFY2(output.contains(expectedOutput), qPrintable(output));
        // Help and version must not print as much as a warning when there is no display.
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    }
    else
    {
        // One line that says what is missing, nothing of Qt's plug-in search.
        QVERIFY2(errors.count(QLatin1Char('\n')) == 1 && errors.endsWith(QLatin1Char('\n')), qPrintable(errors));
        QVERIFY2(errors.startsWith(QStringLiteral("pdf-tarn: no display to open the window on (")), qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("DISPLAY")), qPrintable(errors));
        QVERIFY(output.isEmpty());
    }

    // Nothing of a start was left behind.
    QVERIFY(!QFile::exists(defaultSettingsFolder(m_home) + QStringLiteral("/startup-in-progress")));
    // A folder that does not exist also gives an empty list, so it makes no difference whether the
    // program created it.
    QCOMPARE(QDir(defaultSettingsFolder(m_home)).entryList(QDir::Files), QStringList());
}

void ProgramTest::killedProgramKeepsRecentFiles()
{
    const QString box = QDir(m_home).canonicalPath() + QStringLiteral("/box");
    QVERIFY(QDir().mkpath(box));
    const QByteArray pdf = tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>" });
    // Three pages, because the script turns two pages on from the first. In a shorter document it
    // could not reach the page checked below.
    const QByteArray threePages = tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>" });
    const QString first = box + QStringLiteral("/first.pdf");
    const QString second = box + QStringLiteral("/second.pdf");
    QVERIFY(tarntest::writeFile(first, pdf));
    QVERIFY(tarntest::writeFile(second, threePages));

    // The first document from the command line, the second dropped on the
    // window and turned to its third page; then the program waits to be killed.
    QProcessEnvironment processEnvironment = environment();
    processEnvironment.insert(QStringLiteral("PDFTARN_SCRIPT_SANDBOX"), box);
    // The last wait outlasts the 90 seconds allowed for the output below, so the script cannot run
    // out and quit the program in the normal way before it is killed. The "texts" step prints the
    // tab names that the test waits for.
    processEnvironment.insert(QStringLiteral("PDFTARN_SCRIPT"), QStringLiteral("size:1200x800;wait:1500;dndfiles:600,400,%1;dnddrop:600,400;wait:1500;"
                                                                               "action:actionGoToNextPage;action:actionGoToNextPage;wait:1500;texts;wait:120000")
                                                                    .arg(second));
    m_running = new QProcess;
    m_running->setProcessEnvironment(processEnvironment);
    m_running->start(program(), { first });
    QVERIFY(m_running->waitForStarted(30000));
    QByteArray errors;
    // Each read empties the channel and the output arrives in pieces, so the pieces are collected
    // and the whole is searched on each try.
    QTRY_VERIFY_WITH_TIMEOUT((errors += m_running->readAllStandardError()).contains("PDFTARN-TEXT tab documentTabBar second"), 90000);
    // Nothing more is read after the wait, so the line for the first tab must have arrived by the
    // time the second one is seen.
    QVERIFY2(errors.contains("PDFTARN-TEXT tab documentTabBar first"), errors.constData());
    m_running->kill();
    QVERIFY(m_running->waitForFinished(30000));
    // A killed process is reported as CrashExit. It had no chance to save anything on its way out,
    // so what the settings hold now was written while it ran.
    QCOMPARE(m_running->exitStatus(), QProcess::CrashExit);

    // The page the second document was left at is remembered.
    {
        // The block closes this QSettings before the next start uses the same file.
        const QSettings settings(defaultSettingsFolder(m_home) + QStringLiteral("/PDF Tarn.ini"), QSettings::IniFormat);
        // Pages are counted from 0 here: the document opens at 0 and two steps forward give 2, the
        // third page.
        QCOMPARE(settings.value(QStringLiteral("LastOpenedDocumentPages/") + second).toInt(), 2);
    }

    // The next start offers both, the later one first.
    processEnvironment.insert(QStringLiteral("PDFTARN_SCRIPT"), QStringLiteral("listactions;exit"));
    QProcess next;
    next.setProcessEnvironment(processEnvironment);
    // No document is passed, so the names offered can come only from what the killed run had
    // saved.
    next.start(program(), QStringList());
    QVERIFY(next.waitForFinished(60000));
    const QString listed = QString::fromLocal8Bit(next.readAllStandardError());
    QCOMPARE(next.exitCode(), 0);
    // The dot does not match a line break, so a match stays within one action's line. The greedy
    // part runs to the last slash, so a path ending in /box/second.pdf gives second.pdf as the
    // second group.
    const QRegularExpression recent(QStringLiteral("PDFTARN-ACTION actionRecentFile(\\d) enabled .*/(\\w+\\.pdf)"));
    QStringList offered;
    // This is an iterator over the matches, in the order in which the program printed them; the
    // digit in the action's name is not compared.
    for (auto match = recent.globalMatch(listed); match.hasNext();)
    {
        offered << match.next().captured(2);
    }
    // The extra parentheses keep the preprocessor from taking the comma inside the braces as one
    // between macro arguments.
    QCOMPARE(offered, (QStringList{ QStringLiteral("second.pdf"), QStringLiteral("first.pdf") }));
}

// The test itself needs no display: it creates only a QCoreApplication, and QImage works without a
// GUI application. Only the child opens a window.
QTEST_GUILESS_MAIN(ProgramTest)
#include "test_program.moc"
