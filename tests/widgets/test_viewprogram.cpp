// SPDX-License-Identifier: AGPL-3.0-or-later
// The view program in a real X window (xvfb-run): it opens a file, shows
// page 1 at fit width and captures the screen.
#include "widgetfixtures.h"

#include "testutils.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtGui/QImage>
#include <QtTest/QTest>

using namespace widgetfixtures;

// Runs the built viewer as a separate process and judges it from outside, by its exit code, its
// error output and the picture it saves. Each data row pairs the bytes of a file with the outcome:
// a readable document must end with code 0 and leave a screenshot with a large blue area, plain
// text must end with code 1 and a message. Without the viewer or xvfb-run the test is skipped.
class ViewProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void showsAFile_data();
    void showsAFile();
};

void ViewProgramTest::showsAFile_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("expectedExitCode");
    QTest::addColumn<bool>("expectBlue");

    QTest::newRow("text document") << textDocument(3) << 0 << true;
    QTest::newRow("not a PDF") << QByteArray("plain text, not a document\n") << 1 << false;
}

void ViewProgramTest::showsAFile()
{
    QFETCH(QByteArray, document);
    QFETCH(int, expectedExitCode);
    QFETCH(bool, expectBlue);

    const QString program = QCoreApplication::applicationDirPath() + "/../bin/pdf-tarn-view";
    if (!QFileInfo::exists(program))
        QSKIP("pdf-tarn-view is not built");
    if (!tarntest::hasProgram("xvfb-run"))
        QSKIP("xvfb-run is not installed");

    const QString folder = tarntest::makeScratchDir("view-program");
    const QString file = folder + "/document.pdf";
    const QString screenshot = folder + "/window.png";
    QVERIFY(tarntest::writeFile(file, document));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");   // a real window on the virtual X server
    process.setProcessEnvironment(environment);
    // -a lets xvfb-run pick a free display number, so parallel runs do not collide. It passes on
    // the exit code of the viewer, which is compared below.
    process.start("xvfb-run", { "-a", "-s", "-screen 0 1280x1024x24", program, file, "--screenshot", screenshot });
    QVERIFY(process.waitForStarted(10000));
    QVERIFY(process.waitForFinished(90000));
    QCOMPARE(process.exitCode(), expectedExitCode);
    if (!expectBlue)
    {
        QVERIFY(!process.readAllStandardError().isEmpty());
        return;
    }
    qInfo("screenshot: %s", qPrintable(screenshot));
    QImage image(screenshot);
    QVERIFY(!image.isNull());
    // The blue box of page 1 is on the screen.
    int blue = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
        {
            const QRgb pixel = image.pixel(x, y);
            blue += qBlue(pixel) > 200 && qRed(pixel) < 60 && qGreen(pixel) < 60 ? 1 : 0;
        }
    // A quarter of the pixels is sampled. The box measures 200 x 150 points, so at one pixel per
    // point it covers 30000 pixels and gives about 7500 hits.
    QVERIFY2(blue > 2000, qPrintable(QString::number(blue)));
}

QTEST_MAIN(ViewProgramTest)
#include "test_viewprogram.moc"
