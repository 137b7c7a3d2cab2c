// SPDX-License-Identifier: AGPL-3.0-or-later
// Scanning from SANE's "test" back-end, configured by the test through SANE_CONFIG_DIR.
#include "sanescannerbackend.h"
#include "sanetestconfiguration.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <csignal>
#include <thread>

using namespace pdfplugin;

namespace
{

// The folder SANE reads its configuration from; every case rewrites its files.
QTemporaryDir* configurationFolder = nullptr;

// Must be constructed before the SaneScannerBackend of a test, which reads the files on
// construction. Nothing is restored at the end of the scope: the next object rewrites both files
// from the base values, so overrides do not carry over.
class TestScannerConfiguration
{
public:
    explicit TestScannerConfiguration(const QMap<QString, QString>& overrides = {})
    {
        QVERIFY(sanetest::writeConfiguration(configurationFolder->path(), overrides));
    }
};

using Overrides = QMap<QString, QString>;

// Must match the test device's own source name letter for letter, as listsSources() checks.
const QString FEEDER = QStringLiteral("Automatic Document Feeder");

// Going through pixel() and qGray() lets the same threshold serve one-bit, grey and colour images.
bool isDark(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 128;
}

// The test picture "Grid" is a chequerboard of 10 mm squares, white at the top left.
void verifyGrid(const QImage& image, int dpi)
{
    // At 50 dpi a square is 10 / 25.4 * 50 = 19.7 pixels wide. The value stays fractional so that
    // rounding errors do not add up over the columns.
    const double squarePixels = 10.0 / 25.4 * dpi;
    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 3; ++column)
        {
            // Samples the middle of a square, well away from its edges. At 50 dpi the columns are
            // probed at x = 9, 29 and 49.
            const int x = int((column + 0.5) * squarePixels);
            const int y = int((row + 0.5) * squarePixels);
            // Small scans do not hold all nine squares. An image of 39 by 19 pixels at 50 dpi has
            // just the first row and its first two columns to check.
            if (x >= image.width() || y >= image.height())
            {
                continue;
            }
            // Row plus column is even for white squares and odd for dark ones, starting with 0 at
            // the top left.
            QVERIFY2(isDark(image, x, y) == ((row + column) % 2 == 1),
                     qPrintable(QStringLiteral("square %1,%2 at pixel %3,%4").arg(column).arg(row).arg(x).arg(y)));
        }
    }
}

}   // namespace

// The cases share the configuration folder and the process-wide state of SANE, while each scanning
// case builds its own files and backend. Qt Test runs initTestCase() first and cleanupTestCase()
// last. Cases that depend on racyTestsEnabled() skip themselves here and do their work in the
// child process.
class TestSaneTestDevice : public QObject
{
    Q_OBJECT

    // SANE's test device reads in a thread that sane_cancel() stops with an
    // asynchronous pthread cancel; when that lands inside malloc the process
    // deadlocks in glibc. Scans that end while the reader still runs therefore
    // run in a child process of this test (racyCasesInChildProcess), where such
    // a hang costs a retry instead of the whole suite.
    static bool racyTestsEnabled() { return qEnvironmentVariableIntValue("TARN_SANE_RACY_TESTS") == 1; }

private slots:
    void initTestCase()
    {
        configurationFolder = new QTemporaryDir;
        QVERIFY(configurationFolder->isValid());
        // Has to happen before the first use of SANE, which keeps the folders it finds then. A
        // child process inherits this variable but runs initTestCase() itself and so replaces it
        // with a folder of its own.
        qputenv("SANE_CONFIG_DIR", configurationFolder->path().toLocal8Bit());
        sanetest::keepTestBackendLoaded();

        // A cancelled scan closes the pipe that the test device's reader thread
        // writes to. SANE ignores the resulting SIGPIPE only while the signal has
        // its default handler, and the test framework installs its own.
        std::signal(SIGPIPE, SIG_IGN);
    }

    // Deleting the QTemporaryDir also removes the folder and the configuration files in it.
    void cleanupTestCase()
    {
        delete configurationFolder;
        configurationFolder = nullptr;
    }

    // Runs the cases that skip themselves in the parent. A new case guarded by racyTestsEnabled()
    // has to be added to the list below, or it is skipped in the parent and never started in the
    // child.
    void racyCasesInChildProcess()
    {
        // The child is started with a list of functions that does not include this one. The check
        // matters when the variable is set by hand for a full run, which would otherwise start
        // another process.
        if (racyTestsEnabled())
        {
            QSKIP("This is the child process.");
        }
        // The limit of 20 seconds applies to one attempt, and there are three by default, so a
        // device that keeps hanging costs about a minute. Naming scans runs its ordinary rows
        // again along with the racy ones.
        const sanetest::ChildRun run = sanetest::runInChildProcess(
            QStringLiteral("TARN_SANE_RACY_TESTS"), { QStringLiteral("cancelDuringScan"), QStringLiteral("emptyFeeder"), QStringLiteral("scans") }, 20000);
        // A hang in the device is no verdict on the code and becomes a skip. An ordinary test
        // failure, a crash or a child that did not start leaves hung false and fails below.
        if (run.hung)
        {
            QSKIP("SANE's test device deadlocked in every attempt.");
        }
        // The child's merged output becomes the failure message, so the failing case inside it can
        // be read from the parent's log.
        QVERIFY2(run.passed, run.output.constData());
    }

    void listsDevices()
    {
        // Three differs from the two devices of the base configuration, so the count also shows
        // that the override reached the library.
        TestScannerConfiguration configuration({{"number_of_devices", "3"}});
        SaneScannerBackend backend;
        // The old text must be gone after a successful call; a caller may pass the same string
        // again.
        QString message = QStringLiteral("left over");
        const std::vector<ScannerDevice> devices = backend.devices(&message);
        QVERIFY(message.isEmpty());
        QCOMPARE(devices.size(), size_t(3));
        for (size_t i = 0; i < devices.size(); ++i)
        {
            QCOMPARE(devices[i].name, QStringLiteral("test:%1").arg(i));
            QCOMPARE(devices[i].label, devices[i].name);
            QCOMPARE(devices[i].vendor, QStringLiteral("Noname"));
            QCOMPARE(devices[i].model, QStringLiteral("frontend-tester"));
        }
        // The message pointer may be null, and a second listing on the same backend gives the same
        // count instead of adding to the first.
        QCOMPARE(backend.devices(nullptr).size(), size_t(3));
    }

    void listsSources()
    {
        TestScannerConfiguration configuration;
        SaneScannerBackend backend;
        // The base configuration has two devices, numbered from 0, so test:1 is the last valid
        // one.
        QCOMPARE(backend.sources(QStringLiteral("test:1")), (QStringList{"Flatbed", FEEDER}));
        // A device that cannot be opened yields an empty list. This holds for a number out of
        // range and, below, for a back-end that is not configured.
        QVERIFY(backend.sources(QStringLiteral("test:99")).isEmpty());
        QVERIFY(backend.sources(QStringLiteral("nosuchbackend:0")).isEmpty());
    }

    // Each row gives the configuration and the request first, up to maxPages, and then what scan()
    // should return. The values must keep the order of the columns.
    void scans_data()
    {
        QTest::addColumn<Overrides>("overrides");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<double>("widthMm");
        QTest::addColumn<double>("heightMm");
        QTest::addColumn<int>("maxPages");
        QTest::addColumn<int>("pages");
        // An invalid size means that the size is not compared, either because there is no page or
        // because the height is not known beforehand.
        QTest::addColumn<QSize>("size");
        // The resolution expected in the result, which differs from the requested one when the
        // device limits it.
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("imageFormat");
        // Selects the check in scans(): grid, black, white or primaries. An empty string is for
        // rows without pages.
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("error");

        const int grey = QImage::Format_Grayscale8;
        const int rgb = QImage::Format_RGB888;
        const int mono = QImage::Format_Mono;

        // 40 mm at 50 dpi are 78 pixels, 30 mm 59.
        QTest::newRow("grey page")
            << Overrides{} << int(ScanSettings::Grayscale) << QString() << 50 << 40.0 << 30.0 << 1
            << 1 << QSize(78, 59) << 50 << grey << "grid" << QString();
        QTest::newRow("colour page")
            << Overrides{} << int(ScanSettings::Color) << QString() << 50 << 40.0 << 30.0 << 1
            << 1 << QSize(78, 59) << 50 << rgb << "grid" << QString();
        QTest::newRow("colour pattern")
            << Overrides{{"test-picture", "\"Color pattern\""}} << int(ScanSettings::Color) << QString() << 50 << 40.0 << 40.0 << 1
            << 1 << QSize(78, 78) << 50 << rgb << "primaries" << QString();
        // The test device has no "Lineart" mode; one-bit frames come from its depth.
        QTest::newRow("black-and-white page")
            << Overrides{{"depth", "1"}} << int(ScanSettings::Lineart) << QString() << 50 << 40.0 << 30.0 << 1
            << 1 << QSize(78, 59) << 50 << mono << "grid" << QString();
        // 20 mm at 50 dpi are 39 pixels. A picture of one colour shows an inverted one-bit image
        // at once.
        QTest::newRow("black-and-white solid black")
            << Overrides{{"depth", "1"}, {"test-picture", "\"Solid black\""}} << int(ScanSettings::Lineart) << QString() << 50 << 20.0 << 20.0 << 1
            << 1 << QSize(39, 39) << 50 << mono << "black" << QString();
        // At 150 dpi, 30 mm are 177 pixels and 20 mm are 118, both rounded down.
        QTest::newRow("higher resolution")
            << Overrides{} << int(ScanSettings::Grayscale) << QString() << 150 << 30.0 << 20.0 << 1
            << 1 << QSize(177, 118) << 150 << grey << "grid" << QString();
        // A width of zero leaves the area to the device, and the height of 30 mm is then not used
        // either: the configured 20 by 10 mm give 39 by 19 pixels.
        QTest::newRow("device's own area")
            << Overrides{{"br_x", "20.0"}, {"br_y", "10.0"}} << int(ScanSettings::Grayscale) << QString() << 50 << 0.0 << 30.0 << 1
            << 1 << QSize(39, 19) << 50 << grey << "grid" << QString();
        // The bed ends at 200 mm, so 215.9 mm become 200 / 25.4 * 20 = 157 pixels. The height of
        // 10 mm gives 7.
        QTest::newRow("area wider than the bed is limited")
            << Overrides{} << int(ScanSettings::Grayscale) << QString() << 20 << 215.9 << 10.0 << 1
            << 1 << QSize(157, 7) << 20 << grey << "grid" << QString();
        // The device stops at 40 dpi although 300 are requested. Size and reported resolution must
        // both follow the real value: 20 mm at 40 dpi are 31 pixels.
        QTest::newRow("resolution the device uses")
            << Overrides{{"resolution_max", "40.0"}} << int(ScanSettings::Grayscale) << QString() << 300 << 20.0 << 20.0 << 1
            << 1 << QSize(31, 31) << 40 << grey << "grid" << QString();
        // The device drops 7 of the 78 pixels from a line but keeps the bytes, so the lines carry
        // padding. Were it not skipped, the grid would be slanted.
        QTest::newRow("padded lines")
            << Overrides{{"ppl-loss", "7"}} << int(ScanSettings::Grayscale) << QString() << 50 << 40.0 << 40.0 << 1
            << 1 << QSize(71, 78) << 50 << grey << "grid" << QString();
        QTest::newRow("hand scanner without line count")
            << Overrides{{"hand-scanner", "true"}} << int(ScanSettings::Grayscale) << QString() << 50 << 0.0 << 0.0 << 1
            << 1 << QSize() << 50 << grey << "grid" << QString();
        // The glass never reports that it is empty, so maxPages alone ends this scan.
        QTest::newRow("three glass pages")
            << Overrides{} << int(ScanSettings::Grayscale) << "Flatbed" << 50 << 20.0 << 20.0 << 3
            << 3 << QSize(39, 39) << 50 << grey << "grid" << QString();
        // Running out of paper after at least one page is the normal end of a feeder scan, so ten
        // pages come back without an error.
        QTest::newRow("feeder runs empty after ten sheets")
            << Overrides{} << int(ScanSettings::Grayscale) << FEEDER << 50 << 20.0 << 20.0 << 9999
            << 10 << QSize(39, 39) << 50 << grey << "grid" << QString();
        // Zero pages is a valid request: no page, no callback and no error.
        QTest::newRow("no pages asked")
            << Overrides{} << int(ScanSettings::Grayscale) << QString() << 50 << 20.0 << 20.0 << 0
            << 0 << QSize() << 50 << grey << QString() << QString();
        // The picture is solid black, so white pixels can only come from the filling of lines that
        // were not received.
        QTest::newRow("frame ends at once: white page")
            << Overrides{{"test-picture", "\"Solid black\""}, {"read-status-code", "\"SANE_STATUS_EOF\""}}
            << int(ScanSettings::Grayscale) << QString() << 50 << 20.0 << 20.0 << 1
            << 1 << QSize(39, 39) << 50 << grey << "white" << QString();
        // The same with one bit per pixel, where white is the opposite bit value from grey's.
        QTest::newRow("one-bit frame ends at once: white page")
            << Overrides{{"depth", "1"}, {"test-picture", "\"Solid black\""}, {"read-status-code", "\"SANE_STATUS_EOF\""}}
            << int(ScanSettings::Lineart) << QString() << 50 << 20.0 << 20.0 << 1
            << 1 << QSize(39, 39) << 50 << mono << "white" << QString();
        QTest::newRow("sixteen bits")
            << Overrides{{"depth", "16"}} << int(ScanSettings::Grayscale) << QString() << 50 << 20.0 << 20.0 << 1
            << 0 << QSize() << 50 << grey << QString() << "Unsupported SANE image format or bit depth.";
        // The device then sends red, green and blue as separate frames, which are refused like the
        // single-colour frame in the frame tests.
        QTest::newRow("three-pass colour")
            << Overrides{{"three-pass", "true"}} << int(ScanSettings::Color) << QString() << 50 << 20.0 << 20.0 << 1
            << 0 << QSize() << 50 << grey << QString() << "Unsupported SANE image format or bit depth.";
        // The failure strikes the first sheet, so there are no pages to keep and the message is
        // all that is returned.
        QTest::newRow("jam")
            << Overrides{{"read-status-code", "\"SANE_STATUS_JAMMED\""}} << int(ScanSettings::Grayscale) << FEEDER << 50 << 20.0 << 20.0 << 9999
            << 0 << QSize() << 50 << grey << QString()
            << "The paper jammed in the document feeder. This often happens when the feeder is too full or two sheets were pulled in at once. Clear the jam on the scanner, put the pages that were not scanned back in (fewer at a time), and scan again.";
        QTest::newRow("cover open")
            << Overrides{{"read-status-code", "\"SANE_STATUS_COVER_OPEN\""}} << int(ScanSettings::Grayscale) << QString() << 50 << 20.0 << 20.0 << 1
            << 0 << QSize() << 50 << grey << QString() << "The scanner cover or the document feeder is open. Close it and scan again.";
        QTest::newRow("busy")
            << Overrides{{"read-status-code", "\"SANE_STATUS_DEVICE_BUSY\""}} << int(ScanSettings::Grayscale) << QString() << 50 << 20.0 << 20.0 << 1
            << 0 << QSize() << 50 << grey << QString() << "The scanner is busy (another scan or a print job may be running). Wait a moment and scan again.";
        QTest::newRow("connection failure")
            << Overrides{{"read-status-code", "\"SANE_STATUS_IO_ERROR\""}} << int(ScanSettings::Grayscale) << QString() << 50 << 20.0 << 20.0 << 1
            << 0 << QSize() << 50 << grey << QString()
            << QStringLiteral("The connection to the scanner failed (%1). Check that the scanner is switched on and connected, and scan again.")
                   .arg(QString::fromLocal8Bit(sane_strstatus(SANE_STATUS_IO_ERROR)));
        // A status without advice of its own is passed on in the library's words. The expected
        // text is taken from the same function, so it does not depend on the wording of the
        // installed version.
        QTest::newRow("other status uses the library's text")
            << Overrides{{"read-status-code", "\"SANE_STATUS_ACCESS_DENIED\""}} << int(ScanSettings::Grayscale) << QString() << 50 << 20.0 << 20.0 << 1
            << 0 << QSize() << 50 << grey << QString() << QString::fromLocal8Bit(sane_strstatus(SANE_STATUS_ACCESS_DENIED));
    }

    void scans()
    {
        // The alias is needed here: the comma in QMap<QString, QString> would split the macro's
        // arguments.
        QFETCH(Overrides, overrides);
        QFETCH(int, mode);
        QFETCH(QString, source);
        QFETCH(int, resolution);
        QFETCH(double, widthMm);
        QFETCH(double, heightMm);
        QFETCH(int, maxPages);
        QFETCH(int, pages);
        QFETCH(QSize, size);
        QFETCH(int, dpi);
        QFETCH(int, imageFormat);
        QFETCH(QString, content);
        QFETCH(QString, error);

        // Rows with a read status end the scan while the reader thread may still be running, so
        // they are left to the child process. The remaining rows run in both.
        if (overrides.contains(QStringLiteral("read-status-code")) && !racyTestsEnabled())
        {
            QSKIP("Ending a read early cancels the test device's reader thread while it runs (set TARN_SANE_RACY_TESTS=1).");
        }
        TestScannerConfiguration configuration(overrides);
        SaneScannerBackend backend;

        ScanSettings settings;
        settings.device = QStringLiteral("test:0");
        settings.source = source;
        settings.resolution = resolution;
        settings.colorMode = ScanSettings::ColorMode(mode);
        settings.maxPages = maxPages;
        settings.pageWidthMm = widthMm;
        settings.pageHeightMm = heightMm;
        QList<int> reported;
        // Collects the counts in the order of the calls. The list is captured by reference and
        // outlives the scan, which returns before it is read.
        settings.pageScanned = [&reported](int count) { reported << count; };

        const ScanResult result = backend.scan(settings);
        QCOMPARE(result.errorMessage, error);
        QCOMPARE(int(result.pages.size()), pages);

        // The callback gets a running total, once per page and in order: three pages must report
        // 1, 2, 3. Rows that fail before the first page expect an empty list.
        QList<int> expectedReports;
        for (int i = 1; i <= pages; ++i)
        {
            expectedReports << i;
        }
        QCOMPARE(reported, expectedReports);

        for (const ScannedPage& page : result.pages)
        {
            const QImage& image = page.image;
            QVERIFY(!image.isNull());
            if (size.isValid())
            {
                QCOMPARE(image.size(), size);
            }
            QCOMPARE(int(image.format()), imageFormat);
            QCOMPARE(page.dpiX, dpi);
            QCOMPARE(page.dpiY, dpi);
            // The conversion cuts off the fraction: 50 / 0.0254 is 1968.5 and becomes 1968, so a
            // rounding implementation would fail here.
            QCOMPARE(image.dotsPerMeterX(), int(dpi / 0.0254));
            QCOMPARE(image.dotsPerMeterY(), int(dpi / 0.0254));

            if (content == QLatin1String("grid"))
            {
                verifyGrid(image, dpi);
            }
            else if (content == QLatin1String("black") || content == QLatin1String("white"))
            {
                const QRgb expected = content == QLatin1String("black") ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
                // The corners catch errors at the first and last lines and in the last byte of a
                // line. At 39 one-bit pixels, that byte has one unused bit next to the last pixel.
                for (const QPoint& point : {QPoint(0, 0), QPoint(image.width() - 1, 0), QPoint(image.width() / 2, image.height() / 2),
                                            QPoint(0, image.height() - 1), QPoint(image.width() - 1, image.height() - 1)})
                {
                    QCOMPARE(image.pixel(point), expected);
                }
            }
            else if (content == QLatin1String("primaries"))
            {
                // One nearly pure pixel of each colour anywhere is enough, so the check does not
                // depend on how the pattern is laid out. A grey or washed-out image sets none of
                // the flags.
                bool red = false;
                bool green = false;
                bool blue = false;
                for (int y = 0; y < image.height(); ++y)
                {
                    for (int x = 0; x < image.width(); ++x)
                    {
                        const QColor colour = image.pixelColor(x, y);
                        red |= colour.red() > 200 && colour.green() < 30 && colour.blue() < 30;
                        green |= colour.green() > 200 && colour.red() < 30 && colour.blue() < 30;
                        blue |= colour.blue() > 200 && colour.red() < 30 && colour.green() < 30;
                    }
                }
                QVERIFY(red && green && blue);
            }
        }
    }

    // Completes the hand scanner row of scans(), which cannot compare a size. No page size or
    // source is set, so the defaults of ScanSettings apply.
    void handScannerImageHasWholeLines()
    {
        // The hand scanner reports no line count and a fixed width of 11 cm.
        TestScannerConfiguration configuration({{"hand-scanner", "true"}});
        SaneScannerBackend backend;
        ScanSettings settings;
        settings.device = QStringLiteral("test:0");
        settings.resolution = 50;
        settings.colorMode = ScanSettings::Grayscale;
        const ScanResult result = backend.scan(settings);
        QVERIFY2(result.errorMessage.isEmpty(), qPrintable(result.errorMessage));
        QCOMPARE(result.pages.size(), size_t(1));
        // 110 mm at 50 dpi are 216.5 pixels, cut to 216. The height depends on how much the device
        // sends, so below it just has to be above zero.
        QCOMPARE(result.pages[0].image.width(), 216);
        QVERIFY(result.pages[0].image.height() > 0);
    }

    void emptyFeeder()
    {
        if (!racyTestsEnabled())
        {
            QSKIP("Ending a read early cancels the test device's reader thread while it runs (set TARN_SANE_RACY_TESTS=1).");
        }
        // The test device refills its feeder whenever it is opened, so an empty
        // feeder is the status of its reads.
        TestScannerConfiguration configuration({{"read-status-code", "\"SANE_STATUS_NO_DOCS\""}});
        SaneScannerBackend backend;
        ScanSettings settings;
        settings.device = QStringLiteral("test:0");
        settings.source = FEEDER;
        settings.colorMode = ScanSettings::Grayscale;
        // The limit is far from reached: the missing paper ends the scan on the first read.
        settings.maxPages = 9999;
        const ScanResult result = backend.scan(settings);
        // No paper before the first page is an error, while the same status after some pages ends
        // a scan normally, as in the row with ten sheets.
        QCOMPARE(result.errorMessage, QStringLiteral("There is no paper in the document feeder."));
        QVERIFY(result.pages.empty());
    }

    // Two scans in a row on one backend must not influence each other through the state of the
    // feeder.
    void feederSheetsAfterScansOnTheSameBackend()
    {
        TestScannerConfiguration configuration;
        SaneScannerBackend backend;
        ScanSettings settings;
        settings.device = QStringLiteral("test:0");
        settings.source = FEEDER;
        settings.resolution = 25;
        settings.colorMode = ScanSettings::Grayscale;
        settings.pageWidthMm = 10;
        settings.pageHeightMm = 10;
        // Stops with three of the ten sheets left, so that the second scan has something to show.
        settings.maxPages = 7;
        ScanResult result = backend.scan(settings);
        QVERIFY(result.errorMessage.isEmpty());
        QCOMPARE(result.pages.size(), size_t(7));

        settings.maxPages = 9999;
        result = backend.scan(settings);
        QVERIFY(result.errorMessage.isEmpty());
        // Ten and not three: the device refills its feeder when it is opened, so the second scan
        // must have closed and opened it again.
        QCOMPARE(result.pages.size(), size_t(10));
    }

    void unknownDevice()
    {
        TestScannerConfiguration configuration;
        SaneScannerBackend backend;
        ScanSettings settings;
        settings.device = QStringLiteral("test:42");
        const ScanResult result = backend.scan(settings);
        QVERIFY(result.pages.empty());
        // Just the presence of a message is checked, not its wording.
        QVERIFY(!result.errorMessage.isEmpty());
    }

    void cancelDuringScan()
    {
        if (!racyTestsEnabled())
        {
            QSKIP("Cancelling cancels the test device's reader thread while it runs (set TARN_SANE_RACY_TESTS=1).");
        }
        // The test device waits 200 ms after each buffer it hands over; a 120 mm
        // square grey page at 300 dpi (2 MB) then takes several seconds.
        TestScannerConfiguration configuration({{"read-delay", "true"}, {"read-delay-duration", "200000"}});
        SaneScannerBackend backend;
        ScanSettings settings;
        settings.device = QStringLiteral("test:0");
        settings.resolution = 300;
        settings.colorMode = ScanSettings::Grayscale;
        settings.pageWidthMm = 120;
        settings.pageHeightMm = 120;
        settings.maxPages = 5;

        ScanResult result;
        QElapsedTimer timer;
        timer.start();
        // The worker writes result while this thread waits, so result may not be read before
        // join(). The objects captured by reference stay in scope until then.
        std::thread worker([&] { result = backend.scan(settings); });
        // With 200 ms of delay after each buffer, the first page is under way by now but far from
        // finished.
        QTest::qWait(700);
        // Called from a different thread than the one inside scan(), which is how a cancel reaches
        // a scan that is blocked in reading.
        backend.cancel();
        worker.join();

        // The time includes the 700 ms wait. The bound is there to tell a prompt stop from a scan
        // that ran on to the end of its page.
        QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(result.errorMessage, QStringLiteral("The scanning was cancelled."));
        // The page that was being read is dropped and not returned half finished.
        QVERIFY(result.pages.empty());

        // The next scan forgets a cancel that came before it and works again.
        settings.maxPages = 1;
        // The slow configuration is still in force, but 39 by 39 grey pixels are just 1521 bytes,
        // so this scan is short all the same.
        settings.resolution = 50;
        settings.pageWidthMm = 20;
        settings.pageHeightMm = 20;
        // No scan is running at this moment. If the request were remembered, the scan below would
        // end at once with the cancel message.
        backend.cancel();
        const ScanResult again = backend.scan(settings);
        QVERIFY2(again.errorMessage.isEmpty(), qPrintable(again.errorMessage));
        QCOMPARE(again.pages.size(), size_t(1));
    }

    void cancelBetweenPages()
    {
        TestScannerConfiguration configuration;
        SaneScannerBackend backend;
        ScanSettings settings;
        settings.device = QStringLiteral("test:0");
        settings.source = FEEDER;
        settings.resolution = 25;
        settings.colorMode = ScanSettings::Grayscale;
        settings.maxPages = 9999;
        // Runs inside scan(), on the same thread, once a page is complete. A cancel from here
        // falls between two pages and does not interrupt a read.
        settings.pageScanned = [&backend](int count) {
            if (count == 2)
            {
                backend.cancel();
            }
        };
        const ScanResult result = backend.scan(settings);
        // Unlike a cancel in the middle of the first page, this one is no error: the two finished
        // pages are kept and the remaining sheets stay in the feeder.
        QVERIFY(result.errorMessage.isEmpty());
        QCOMPARE(result.pages.size(), size_t(2));
    }

    void optionHelpers()
    {
        // The step of 0.1 lets the device hold 299.6 dpi, which steps of 1.0 would not. The test
        // options add int-constraint-range, a length in pixels.
        TestScannerConfiguration configuration({{"resolution_quant", "0.1"}, {"resolution", "299.6"}, {"enable-test-options", "true"}});
        SaneScannerBackend backend;
        QVERIFY(!backend.devices(nullptr).empty());

        SANE_Handle handle = nullptr;
        // Opened directly through the C interface, so the handle belongs to this test and has to
        // be closed by it.
        QCOMPARE(sane_open("test:0", &handle), SANE_STATUS_GOOD);

        // Option 0 is SANE's count of options, so a real option has a number above 0 and -1 is
        // free to mean that there is none.
        QVERIFY(backend.findOption(handle, "resolution") > 0);
        QCOMPARE(backend.findOption(handle, "no-such-option"), -1);
        // Names are matched with their case.
        QCOMPARE(backend.findOption(handle, "Resolution"), -1);

        // A fixed-point resolution of 299.6 dpi is 300.
        QCOMPARE(backend.getOptionInt(handle, "resolution", 1), 300);
        // The third argument comes back when the option does not exist; 77 is no plausible value
        // and cannot be confused with a real reading.
        QCOMPARE(backend.getOptionInt(handle, "no-such-option", 77), 77);
        // A string option is no number.
        QCOMPARE(backend.getOptionInt(handle, "mode", 77), 77);

        QVERIFY(backend.setOptionInt(handle, "resolution", 120));
        // Read back from the device, which shows that the value arrived there in fixed-point form.
        QCOMPARE(backend.getOptionInt(handle, "resolution", 1), 120);
        QVERIFY(!backend.setOptionInt(handle, "no-such-option", 1));

        // Millimetre lengths are limited to the bed (0 to 200 mm here).
        QVERIFY(backend.setOptionLength(handle, "br-x", 215.9, 300));
        QCOMPARE(backend.getOptionInt(handle, "br-x", -1), 200);
        // The geometry moves in steps of 1 mm, so 57.2 is stored as 57.
        QVERIFY(backend.setOptionLength(handle, "br-y", 57.2, 300));
        QCOMPARE(backend.getOptionInt(handle, "br-y", -1), 57);

        // A pixel length (the test option ranges from 4 to 192 pixels).
        QVERIFY(backend.setOptionLength(handle, "int-constraint-range", 10.0, 300));
        // The resolution turns the length into pixels: 10 / 25.4 * 300 is 118.1, read back as 118.
        QCOMPARE(backend.getOptionInt(handle, "int-constraint-range", -1), 118);
        QVERIFY(backend.setOptionLength(handle, "int-constraint-range", 215.9, 300));
        // 215.9 mm at 300 dpi would be 2550 pixels, which is limited to the option's maximum of
        // 192.
        QCOMPARE(backend.getOptionInt(handle, "int-constraint-range", -1), 192);
        // Neither millimetres nor pixels, or no length at all.
        QVERIFY(!backend.setOptionLength(handle, "resolution", 10.0, 300));
        // A string option has no length to set, so the call reports false, as it does for a
        // missing option.
        QVERIFY(!backend.setOptionLength(handle, "mode", 10.0, 300));
        QVERIFY(!backend.setOptionLength(handle, "no-such-option", 10.0, 300));

        QVERIFY(backend.setOptionString(handle, "mode", QStringLiteral("Color")));
        // Lineart is not among the modes of this device, so the refusal must be reported and not
        // hidden.
        QVERIFY(!backend.setOptionString(handle, "mode", QStringLiteral("Lineart")));
        QVERIFY(!backend.setOptionString(handle, "no-such-option", QStringLiteral("x")));

        // Closed before the backend goes out of scope, because a SANE handle is valid only while
        // the library is initialised.
        sane_close(handle);
    }
};

// A QCoreApplication is needed here for more than the event loop: runInChildProcess() asks it for
// the path of the program to start again.
QTEST_GUILESS_MAIN(TestSaneTestDevice)
#include "test_sane_test_device.moc"
