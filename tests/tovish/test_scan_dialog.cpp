// SPDX-License-Identifier: AGPL-3.0-or-later
// The scan dialog against a back-end of the test: the stored settings, the
// device and source lists, the scan request it builds, scanning with its
// errors, the busy state and cancelling, closing with pages held, and the
// review of the pages (turning, moving, deleting, wheel and Delete key).
#include "scandialog.h"

#include "modalanswerer.h"
#include "pdfsettings.h"
#include "testutils.h"
#include "widgetlookup.h"

#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSpinBox>

#include <atomic>
#include <mutex>

using namespace pdfplugin;
using tarntest::child;
using tarntest::ModalAnswerer;

namespace
{

// What the test's back-end offers and what it was asked; shared with the
// test, as the dialog owns the back-end.
struct BackendState
{
    // These plain members have no lock: the tests write them before the dialog is built or between
    // two scans, while no scan() runs on the worker. Writing them during a scan would be a data
    // race.
    std::vector<ScannerDevice> devices;
    QString devicesError;
    // Keyed by device name. A device without an entry gets an empty list from value(), which is
    // how a test makes a scanner that names no sources.
    QMap<QString, QStringList> sources;
    // Pages each scan returns, and the error it ends with.
    std::vector<ScannedPage> pages;
    // Returned together with the pages, so one scan can deliver pages and still fail. Empty means
    // a normal end.
    QString scanError;
    // A scan waits until it is cancelled (or released), reporting a page every 50 ms.
    std::atomic_bool blockScan{ false };
    // Atomic like blockScan, as scan() polls both from the worker thread.
    std::atomic_bool release{ false };

    // Guards requests: scan() appends to the list on the worker while lastRequest() reads it on
    // the GUI thread. The members below that cross threads are atomics and need no lock.
    std::mutex mutex;
    QList<ScanSettings> requests;
    // Counts over the whole life of the state and is not reset by a new scan, unlike
    // cancelRequested.
    std::atomic_int cancelCalls{ 0 };
    std::atomic_bool cancelRequested{ false };
    // Id of the thread that ran the latest scan(), null until the first one. scanRequest()
    // compares it with the GUI thread.
    std::atomic<Qt::HANDLE> scanThread{ nullptr };
};

// Answers each call from the shared state and keeps nothing of its own. Through the shared_ptr the
// state outlives the dialog and its back-end, so a test can still read it after they are gone.
class TestBackend : public ScannerBackend
{
public:
    explicit TestBackend(std::shared_ptr<BackendState> state) : m_state(std::move(state)) { }

    QString backendName() const override { return QStringLiteral("Test"); }

    // The message is written on each call that passes a pointer, even when it is empty, so a
    // caller reads no text left over from an earlier search. A null pointer is accepted.
    std::vector<ScannerDevice> devices(QString* errorMessage) override
    {
        if (errorMessage)
        {
            *errorMessage = m_state->devicesError;
        }
        return m_state->devices;
    }

    QStringList sources(const QString& device) override { return m_state->sources.value(device); }

    // Runs on the worker thread. It records the request, reports and copies the pages, waits if
    // the test asked for that, and sets the error last, so a blocked scan has already reported its
    // pages when the test looks at the dialog.
    ScanResult scan(const ScanSettings& settings) override
    {
        m_state->scanThread = QThread::currentThreadId();
        {
            // The inner block ends the lock before the wait below. Held any longer, it would make
            // lastRequest() on the GUI thread wait for as long as the scan is blocked.
            std::lock_guard lock(m_state->mutex);
            m_state->requests << settings;
        }
        // Clears the flag an earlier cancelled scan left behind; otherwise the wait below would
        // end at once.
        m_state->cancelRequested = false;
        ScanResult result;
        for (const ScannedPage& page : m_state->pages)
        {
            result.pages.push_back(page);
            // The callback may be empty, and calling an empty std::function throws.
            if (settings.pageScanned)
            {
                // Passes the running count, not an index: two pages give 1, then 2, and the busy
                // indicator then reads "2 pages so far".
                settings.pageScanned(int(result.pages.size()));
            }
        }
        // Polls every 20 ms, so a cancel takes effect within about that time. With blockScan false
        // the loop is skipped and the scan returns straight away.
        while (m_state->blockScan && !m_state->cancelRequested && !m_state->release)
        {
            QThread::msleep(20);
        }
        // A cancelled scan takes this path too: it returns its pages and whatever scanError holds,
        // so with an empty scanError the dialog gets pages and no error.
        result.errorMessage = m_state->scanError;
        return result;
    }

    // Called while scan() is still polling on another thread, so it just sets atomics and returns
    // without waiting for the scan to end.
    void cancel() override
    {
        ++m_state->cancelCalls;
        m_state->cancelRequested = true;
    }

private:
    std::shared_ptr<BackendState> m_state;
};

// Width and height are in pixels. The fill matters because a new QImage holds uninitialised
// pixels, and rotating() compares single pixels with white and red.
ScannedPage page(int width, int height, QColor colour = Qt::white, int dpiX = 300, int dpiY = 300)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(colour);
    return ScannedPage{ image, dpiX, dpiY };
}

// The name fills the first two fields alike, so a test can expect the same string in the combo box
// text and in its item data.
ScannerDevice device(const QString& name, const QString& vendor = QString(), const QString& model = QString())
{
    return ScannerDevice{ name, name, vendor, model };
}

// The dialog shown and past its first device search.
class Fixture
{
public:
    // The order here matters: defaults first, then setUp, then the dialog. setUp can therefore
    // replace any default, and the first device search already sees the result. With withBackend
    // false the dialog gets a null back-end.
    explicit Fixture(std::function<void(BackendState&)> setUp = {}, bool withBackend = true) : state(std::make_shared<BackendState>())
    {
        // Tests that set sources use "test:0" as the key, so changing this name would leave those
        // lists without a device.
        state->devices = { device(QStringLiteral("test:0"), QStringLiteral("Noname"), QStringLiteral("frontend-tester")) };
        state->pages = { page(85, 110) };
        if (setUp)
        {
            setUp(*state);
        }
        // The dialog takes over the back-end; the fixture keeps its own share of the state to
        // change it and read it later.
        dialog = std::make_unique<ScanDialog>(nullptr, withBackend ? std::make_unique<TestBackend>(state) : nullptr);
        dialog->show();
        // The first search is posted; it runs in the event loop.
        QCoreApplication::processEvents();
        // A second pass handles events that the first one posted or left in the queue.
        QCoreApplication::processEvents();
    }

    // The widgets are looked up by object name on each call. These names are an agreement between
    // the dialog and the tests: renaming one in the dialog breaks the accessor here.
    QComboBox* devices() const { return child<QComboBox>(*dialog, "scanDeviceCombo"); }
    QComboBox* sources() const { return child<QComboBox>(*dialog, "scanSourceCombo"); }
    QComboBox* pageSizes() const { return child<QComboBox>(*dialog, "scanPageSizeCombo"); }
    QComboBox* colorModes() const { return child<QComboBox>(*dialog, "scanColorModeCombo"); }
    QSpinBox* resolution() const { return child<QSpinBox>(*dialog, "scanResolutionSpinBox"); }
    QLabel* status() const { return child<QLabel>(*dialog, "scanStatusLabel"); }
    QLabel* preview() const { return child<QLabel>(*dialog, "scanPreviewLabel"); }
    QLabel* pageNumber() const { return child<QLabel>(*dialog, "scanPageNumberLabel"); }
    QListWidget* pageList() const { return child<QListWidget>(*dialog, "scanPageList"); }
    QWidget* pageTools() const { return child<QWidget>(*dialog, "scanPageTools"); }
    QCheckBox* ocr() const { return child<QCheckBox>(*dialog, "scanOcrCheckBox"); }
    QPushButton* button(const char* name) const { return child<QPushButton>(*dialog, name); }
    QPushButton* scanButton() const { return button("scanButton"); }
    // Found by its standard role instead of its text, because the text changes from "Done" to
    // "Done - Insert 3 Pages" as pages arrive.
    QPushButton* okButton() const { return child<QDialogButtonBox>(*dialog, "scanButtonBox")->button(QDialogButtonBox::Ok); }
    QPushButton* reloadButton() const { return button("scanReloadDevicesButton"); }

    // Returns once the scan is over and its pages are in the dialog, so tests check the result on
    // the next line. Events are still handled meanwhile, which busyWhileScanning() uses. A click
    // on a disabled button does nothing.
    void scan() const { scanButton()->click(); }
    // Gives default settings if nothing was scanned yet, so a request that never reached the
    // back-end shows up as a failed comparison instead of a crash.
    ScanSettings lastRequest() const
    {
        std::lock_guard lock(state->mutex);
        return state->requests.isEmpty() ? ScanSettings() : state->requests.back();
    }

    // Scans once with each of these pages; the dialog then holds them in this order.
    void scanPages(const std::vector<ScannedPage>& pages)
    {
        for (const ScannedPage& scanned : pages)
        {
            // Replaces the list instead of adding to it, so each scan delivers one page. The first
            // page of the latest scan becomes current, hence after n pages row n - 1 is selected.
            state->pages = { scanned };
            scan();
        }
    }

    // Declared before the dialog, so at the end of a fixture the dialog and its back-end are
    // destroyed first.
    std::shared_ptr<BackendState> state;
    std::unique_ptr<ScanDialog> dialog;
};

// A page told apart by its width.
std::vector<int> widths(const std::vector<ScannedPage>& pages)
{
    // A plain vector of numbers compares in one QCOMPARE, order included: pages 41, 42, 43 with
    // the last moved to the front give 43, 41, 42.
    std::vector<int> result;
    for (const ScannedPage& scanned : pages)
    {
        result.push_back(scanned.image.width());
    }
    return result;
}

// angleDelta is in eighths of a degree, so 120 is one notch of a common mouse wheel; positive y is
// away from the user. The pixel delta stays empty, as with such a wheel. sendEvent() delivers at
// once, so the effect can be checked on the next line.
void sendWheel(QWidget* widget, QPoint angleDelta)
{
    const QPointF position(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(position, widget->mapToGlobal(position), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

}   // namespace

// The program's own settings store.
QSettings store()
{
    // Returned by value although QSettings can be neither copied nor moved: it is constructed
    // directly in the caller. Storing it in a local variable first would not compile.
    return pdf::PDFSettings::openStore();
}

// Qt Test runs each private slot as a test, in the order written here. A slot ending in _data
// fills the table for the test of the same name, which then runs once per row. The column names
// and types must match the QFETCH lines.
class TestScanDialog : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. The names and paths must be set before any QSettings is created:
    // a default constructed one takes its place from the names, and setPath() has no effect on
    // objects that already exist.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("PDF Tarn"));
        QCoreApplication::setApplicationName(QStringLiteral("PDF Tarn scan dialog test"));
        // Points the settings at a scratch directory, so a test run neither reads nor overwrites
        // the settings of the user who starts it.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tarntest::makeScratchDir(QStringLiteral("tovish-dialog-settings")));
        // A store beside the program's, where nothing of the dialog may land.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, tarntest::makeScratchDir(QStringLiteral("tovish-dialog-other-settings")));
    }

    // Runs before each test and each row of a table. Without it the size stored by one row of
    // storedPageSize() would turn up in the next.
    void init()
    {
        store().clear();
        QSettings().clear();
    }

    void storedPageSize_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");

        // The invalid QVariant does two jobs: it tells the test to store nothing, and it is what
        // reading an absent key returns, so the later comparison holds.
        QTest::newRow("nothing stored") << QVariant() << "Letter (8.5 x 11 in)";
        QTest::newRow("legal") << QVariant(QStringLiteral("legal")) << "Legal (8.5 x 14 in)";
        QTest::newRow("a4") << QVariant(QStringLiteral("a4")) << "A4 (210 x 297 mm)";
        QTest::newRow("full") << QVariant(QStringLiteral("full")) << "Whole scan area";
        // The stored word is compared exactly: "A4" does not match the key "a4", so the dialog
        // falls back to Letter just as for an unknown word.
        QTest::newRow("letter case matters") << QVariant(QStringLiteral("A4")) << "Letter (8.5 x 11 in)";
        QTest::newRow("unknown word") << QVariant(QStringLiteral("tabloid")) << "Letter (8.5 x 11 in)";
    }

    void storedPageSize()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        if (stored.isValid())
        {
            store().setValue(QStringLiteral("Tovish/PageSize"), stored);
        }

        Fixture fixture;
        // In the last two rows Letter is a fallback for display alone: the check that follows
        // still finds "A4" or "tabloid" in the store.
        QCOMPARE(fixture.pageSizes()->currentText(), shown);
        // Showing the stored size stores nothing.
        QCOMPARE(store().value(QStringLiteral("Tovish/PageSize")), stored);

        // The user's choice is stored at once.
        const int other = (fixture.pageSizes()->currentIndex() + 1) % fixture.pageSizes()->count();
        // The modulo wraps from the last entry to index 0. As the list has several entries, the
        // new index differs from the shown one and the combo box reports a change; setting the
        // same index again would report nothing.
        fixture.pageSizes()->setCurrentIndex(other);
        QCOMPARE(store().value(QStringLiteral("Tovish/PageSize")).toString(), fixture.pageSizes()->itemData(other).toString());
    }

    void startState()
    {
        Fixture fixture;
        QCOMPARE(fixture.dialog->windowTitle(), QStringLiteral("Scan Pages"));
        QCOMPARE(fixture.colorModes()->currentText(), QStringLiteral("Color"));
        QCOMPARE(fixture.colorModes()->count(), 3);
        QCOMPARE(fixture.resolution()->value(), 300);
        // A spin box clamps values outside its range. scanRequest() sets 75 and 1200, the two
        // ends, so narrowing the range would change the resolution those rows send.
        QCOMPARE(fixture.resolution()->minimum(), 75);
        QCOMPARE(fixture.resolution()->maximum(), 1200);
        QCOMPARE(fixture.resolution()->singleStep(), 75);
        QCOMPARE(fixture.resolution()->suffix(), QStringLiteral(" dpi"));
        QCOMPARE(fixture.scanButton()->text(), QStringLiteral("Scan Page"));
        QVERIFY(fixture.scanButton()->isEnabled());
        QCOMPARE(fixture.okButton()->text(), QStringLiteral("Done"));
        QVERIFY(!fixture.okButton()->isEnabled());
        // isHidden() looks at the widget's own state. isVisible() would also be false when merely
        // a parent is hidden and so would prove less.
        QVERIFY(fixture.pageTools()->isHidden());
        QVERIFY(fixture.pageList()->isHidden());
        QVERIFY(fixture.preview()->isHidden());
        QVERIFY(fixture.ocr()->isHidden());
    }

    void deviceList_data()
    {
        // Each inner list is name, vendor, model in that order; deviceList() reads them as fields
        // 0, 1 and 2 without checking the length, so a new row needs all three.
        QTest::addColumn<QList<QStringList>>("devices");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("status");

        QTest::newRow("vendor and model") << QList<QStringList>{ { "test:0", "Noname", "frontend-tester" } } << QString()
                                          << QStringList{ "test:0 (Noname frontend-tester)" } << "Test scanner backend ready.";
        QTest::newRow("label alone") << QList<QStringList>{ { "airscan:e0:Office", "", "" } } << QString() << QStringList{ "airscan:e0:Office" }
                                     << "Test scanner backend ready.";
        // One empty field does not drop the brackets. Vendor, space and model are joined as they
        // are, so "HP" with no model leaves the space: "(HP )".
        QTest::newRow("vendor without model") << QList<QStringList>{ { "hpaio:/usb/x", "HP", "" } } << QString() << QStringList{ "hpaio:/usb/x (HP )" }
                                              << "Test scanner backend ready.";
        // An empty vendor, the joining space and "  Printer  " make runs of blanks on both sides.
        // Each run is expected as a single blank, giving "( Printer )".
        QTest::newRow("model without vendor") << QList<QStringList>{ { "escl:1", "", "  Printer  " } } << QString() << QStringList{ "escl:1 ( Printer )" }
                                              << "Test scanner backend ready.";
        QTest::newRow("two devices in the back-end's order")
            << QList<QStringList>{ { "b:1", "", "" }, { "a:2", "", "" } } << QString() << QStringList{ "b:1", "a:2" } << "Test scanner backend ready.";
        QTest::newRow("none") << QList<QStringList>{} << QString() << QStringList{} << "No scanner devices found.";
        // The text from the back-end takes the place of the standard "No scanner devices found."
        QTest::newRow("none, with the reason") << QList<QStringList>{} << "Failed to initialize SANE." << QStringList{} << "Failed to initialize SANE.";
    }

    void deviceList()
    {
        QFETCH(QList<QStringList>, devices);
        QFETCH(QString, error);
        QFETCH(QStringList, texts);
        QFETCH(QString, status);

        // Capturing by reference works because the Fixture constructor calls the function before
        // it returns, while the fetched values are still in scope.
        Fixture fixture([&](BackendState& state) {
            state.devices.clear();
            for (const QStringList& fields : devices)
            {
                state.devices.push_back(ScannerDevice{ fields[0], fields[0], fields[1], fields[2] });
            }
            state.devicesError = error;
        });
        QStringList shown;
        for (int i = 0; i < fixture.devices()->count(); ++i)
        {
            shown << fixture.devices()->itemText(i);
            // The item data carries the bare device name, the value a scan request needs, while
            // the text is decorated with vendor and model.
            QCOMPARE(fixture.devices()->itemData(i).toString(), devices[i][0]);
        }
        QCOMPARE(shown, texts);
        QCOMPARE(fixture.status()->text(), status);
        QCOMPARE(fixture.scanButton()->isEnabled(), !texts.isEmpty());
        // A device without a list still gets one entry, the default source; with no device the
        // list stays empty.
        QCOMPARE(fixture.sources()->count(), texts.isEmpty() ? 0 : 1);
    }

    void noBackend()
    {
        Fixture fixture({}, false);
        QCOMPARE(fixture.status()->text(), QStringLiteral("No scanner backend is available for this platform."));
        QVERIFY(!fixture.scanButton()->isEnabled());
        QCOMPARE(fixture.devices()->count(), 0);
        // Reloading must cope with the null back-end as well, and leave the same message and the
        // disabled button behind.
        fixture.reloadButton()->click();
        QCOMPARE(fixture.status()->text(), QStringLiteral("No scanner backend is available for this platform."));
        QVERIFY(!fixture.scanButton()->isEnabled());
    }

    void sourcesFollowTheDevice()
    {
        Fixture fixture([](BackendState& state) {
            state.devices = { device(QStringLiteral("glass:0")), device(QStringLiteral("feeder:0")) };
            state.sources[QStringLiteral("feeder:0")] = QStringList{ QStringLiteral("Flatbed"), QStringLiteral("ADF Duplex") };
        });
        // A device without a list of sources scans from its current one.
        QCOMPARE(fixture.sources()->count(), 1);
        QCOMPARE(fixture.sources()->itemText(0), QStringLiteral("Default"));
        // "Default" is just the label. The data is a null string, and that is what reaches the
        // back-end as the source, as the "default source" row of scanRequest() checks.
        QVERIFY(fixture.sources()->itemData(0).toString().isNull());

        fixture.devices()->setCurrentIndex(1);
        QCOMPARE(fixture.sources()->count(), 2);
        QCOMPARE(fixture.sources()->itemText(1), QStringLiteral("ADF Duplex"));
        QCOMPARE(fixture.sources()->itemData(1).toString(), QStringLiteral("ADF Duplex"));
    }

    void scanRequest_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("pageSize");
        QTest::addColumn<int>("colorMode");
        QTest::addColumn<int>("resolution");
        // One page for the glass, 9999 for a feeder. The rows show that "ADF", "Document Feeder"
        // or "duplex" in the source name, whatever the letter case, makes it a feeder.
        QTest::addColumn<int>("maxPages");
        // Sizes given in inches arrive as millimetres: Letter is 8.5 x 25.4 = 215.9 by 11 x 25.4 =
        // 279.4, and Legal is 14 x 25.4 = 355.6 high. The whole scan area is sent as 0 by 0.
        QTest::addColumn<double>("widthMm");
        QTest::addColumn<double>("heightMm");
        QTest::addColumn<QString>("buttonText");

        QTest::newRow("glass, letter") << "Flatbed" << "letter" << 0 << 300 << 1 << 215.9 << 279.4 << "Scan Page";
        QTest::newRow("ADF Duplex, legal") << "ADF Duplex" << "legal" << 1 << 150 << 9999 << 215.9 << 355.6 << "Scan All Pages";
        QTest::newRow("Automatic Document Feeder, A4") << "Automatic Document Feeder" << "a4" << 2 << 600 << 9999 << 210.0 << 297.0 << "Scan All Pages";
        QTest::newRow("adf front, whole area") << "adf front" << "full" << 0 << 75 << 9999 << 0.0 << 0.0 << "Scan All Pages";
        QTest::newRow("duplex in small letters") << "duplex" << "letter" << 0 << 1200 << 9999 << 215.9 << 279.4 << "Scan All Pages";
        QTest::newRow("default source") << QString() << "a4" << 1 << 300 << 1 << 210.0 << 297.0 << "Scan Page";
    }

    void scanRequest()
    {
        QFETCH(QString, source);
        QFETCH(QString, pageSize);
        QFETCH(int, colorMode);
        QFETCH(int, resolution);
        QFETCH(int, maxPages);
        QFETCH(double, widthMm);
        QFETCH(double, heightMm);
        QFETCH(QString, buttonText);

        Fixture fixture([&](BackendState& state) {
            if (!source.isEmpty())
            {
                // "Other" comes first, so the source under test has to be chosen. If it stood
                // first it would be selected anyway, and a dialog that ignored the choice would
                // pass.
                state.sources[QStringLiteral("test:0")] = QStringList{ QStringLiteral("Other"), source };
            }
        });
        if (!source.isEmpty())
        {
            fixture.sources()->setCurrentIndex(1);
        }
        // The entries are found by their data, not by position, so the order of the list may
        // change. An unknown word gives index -1, which deselects everything and makes the size
        // checks below fail.
        fixture.pageSizes()->setCurrentIndex(fixture.pageSizes()->findData(pageSize));
        fixture.colorModes()->setCurrentIndex(fixture.colorModes()->findData(colorMode));
        fixture.resolution()->setValue(resolution);
        // No page is held yet, so the text depends on the source alone. With a page held, the
        // glass button reads "Add Page", see scansAppend().
        QCOMPARE(fixture.scanButton()->text(), buttonText);
        QCOMPARE(fixture.scanButton()->toolTip(), maxPages > 1 ? QStringLiteral("Scans every page in the document feeder")
                                                                : QStringLiteral("Scans the page on the glass. Put the next page on the glass and click Add Page."));

        fixture.scan();
        const ScanSettings request = fixture.lastRequest();
        QCOMPARE(request.device, QStringLiteral("test:0"));
        QCOMPARE(request.source, source);
        QCOMPARE(int(request.colorMode), colorMode);
        QCOMPARE(request.resolution, resolution);
        QCOMPARE(request.maxPages, maxPages);
        QCOMPARE(request.pageWidthMm, widthMm);
        QCOMPARE(request.pageHeightMm, heightMm);
        QVERIFY(request.pageScanned);
        // The back-end ran on a worker, never on the GUI thread.
        QVERIFY(fixture.state->scanThread.load() != QThread::currentThreadId());
    }

    void scansAppend()
    {
        Fixture fixture;
        fixture.state->pages = { page(100, 130) };
        fixture.scan();
        QCOMPARE(fixture.okButton()->text(), QStringLiteral("Done - Insert 1 Page"));
        QVERIFY(fixture.okButton()->isEnabled());
        QCOMPARE(fixture.status()->text(), QStringLiteral("1 page scanned."));
        QCOMPARE(fixture.scanButton()->text(), QStringLiteral("Add Page"));
        QVERIFY(!fixture.pageTools()->isHidden());
        QVERIFY(!fixture.pageList()->isHidden());
        QVERIFY(!fixture.preview()->isHidden());

        // Changing the list here is fine, as the first scan has ended. The two new pages go behind
        // the first, so they become pages 2 and 3.
        fixture.state->pages = { page(101, 130), page(102, 130) };
        fixture.scan();
        QCOMPARE(fixture.okButton()->text(), QStringLiteral("Done - Insert 3 Pages"));
        QCOMPARE(fixture.status()->text(), QStringLiteral("3 pages scanned."));
        QCOMPARE(fixture.pageList()->count(), 3);
        // The labels count from 1 while the rows count from 0.
        QCOMPARE(fixture.pageList()->item(2)->text(), QStringLiteral("3"));
        // The first page of the latest scan is shown.
        QCOMPARE(fixture.pageList()->currentRow(), 1);
        QCOMPARE(fixture.pageNumber()->text(), QStringLiteral("Page 2 of 3"));
        QVERIFY(!fixture.preview()->pixmap().isNull());

        fixture.dialog->accept();
        // takePages() hands the pages over and leaves the dialog empty, so a caller must keep what
        // the first call returns.
        QCOMPARE(widths(fixture.dialog->takePages()), (std::vector<int>{ 100, 101, 102 }));
        QVERIFY(fixture.dialog->takePages().empty());
    }

    void scanErrors_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");

        const QString jam = QStringLiteral("The paper jammed in the document feeder.");
        // The expected text is the error, a blank line, then what was kept. Only feeder rows add
        // the "Scan More" hint, and a single page is worded without a number.
        QTest::newRow("feeder, three pages kept")
            << "ADF" << 3 << jam
            << jam + "\n\nThe 3 pages scanned before this were kept. Click Scan More to add the rest - check the last page in the preview to see where the scan stopped.";
        QTest::newRow("feeder, one page kept")
            << "ADF" << 1 << jam
            << jam + "\n\nThe page scanned before this was kept. Click Scan More to add the rest - check the last page in the preview to see where the scan stopped.";
        QTest::newRow("glass, one page kept") << "Flatbed" << 1 << "The scanning was cancelled."
                                              << "The scanning was cancelled.\n\nThe page scanned before this was kept.";
        // With nothing kept the message is the bare error, on the glass and on the feeder alike.
        QTest::newRow("glass, nothing kept") << "Flatbed" << 0 << "The scanner is busy." << "The scanner is busy.";
        QTest::newRow("feeder, nothing kept") << "ADF" << 0 << "There is no paper in the document feeder." << "There is no paper in the document feeder.";
        // An empty message means that no box may appear; scanErrors() then prepares no answer.
        QTest::newRow("feeder ends normally") << "ADF" << 2 << QString() << QString();
    }

    void scanErrors()
    {
        QFETCH(QString, source);
        QFETCH(int, pages);
        QFETCH(QString, error);
        QFETCH(QString, message);

        Fixture fixture([&](BackendState& state) {
            // The only entry of the list, so it is current without being chosen.
            state.sources[QStringLiteral("test:0")] = QStringList{ source };
            state.pages.clear();
            for (int i = 0; i < pages; ++i)
            {
                state.pages.push_back(page(50 + i, 70));
            }
            state.scanError = error;
        });
        ModalAnswerer answerer;
        if (!message.isEmpty())
        {
            // The answer must be prepared before the scan starts: the message box is modal and
            // opens inside fixture.scan(), which does not return until the box is closed.
            answerer.messageBox(QMessageBox::Ok);
        }
        fixture.scan();
        QVERIFY(answerer.allAnswered());
        QCOMPARE(answerer.unexpectedCount(), 0);
        if (!message.isEmpty())
        {
            QCOMPARE(answerer.lastTitle(), QStringLiteral("Scanner Error"));
            QCOMPARE(answerer.lastText(), message);
        }
        // Pages scanned before the error are kept, the first of them shown.
        QCOMPARE(fixture.pageList()->count(), pages);
        QCOMPARE(fixture.okButton()->isEnabled(), pages > 0);
        if (pages > 0)
        {
            QCOMPARE(fixture.pageList()->currentRow(), 0);
        }
    }

    void busyWhileScanning()
    {
        Fixture fixture([](BackendState& state) {
            // Both pages are reported at once; then the worker waits in its loop, and the dialog
            // stays busy until it is cancelled.
            state.pages = { page(60, 80), page(61, 80) };
            state.blockScan = true;
        });

        // A failing QVERIFY inside the lambda leaves just the lambda, not the test. The flag is
        // set on its last line, so the check after the scan notices a lambda that stopped early or
        // never ran.
        bool checked = false;
        // The timer must be started before scan(), which returns only when the scan has ended; the
        // lambda runs in the event loop that turns meanwhile. 600 ms leaves a margin over the 300
        // ms delay of the indicator.
        QTimer::singleShot(600, fixture.dialog.get(), [&]() {
            // After 300 ms the busy indicator shows what the scan has done so far.
            QProgressDialog* progress = fixture.dialog->findChild<QProgressDialog*>();
            QVERIFY(progress);
            QVERIFY(progress->isVisible());
            QCOMPARE(progress->labelText(), QStringLiteral("Scanning... 2 pages so far"));
            QCOMPARE(progress->windowModality(), Qt::WindowModal);
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
            // The type is spelled out because the pointers are of different classes, from which
            // the loop could not deduce a common one.
            for (QWidget* widget : std::initializer_list<QWidget*>{ fixture.devices(), fixture.sources(), fixture.colorModes(), fixture.pageSizes(),
                                                                    fixture.resolution(), fixture.reloadButton(), fixture.scanButton(), fixture.ocr() })
            {
                // The object name in the message tells which widget of the list was still enabled.
                QVERIFY2(!widget->isEnabled(), qPrintable(widget->objectName()));
            }
            // Closing the scan dialog now only brings the indicator forward.
            fixture.dialog->reject();
            QVERIFY(fixture.dialog->isVisible());
            // Closing the dialog is not a cancel: the back-end has not been asked to stop, and the
            // scan goes on.
            QCOMPARE(fixture.state->cancelCalls.load(), 0);

            // Cancel asks the back-end to stop and says so until the scan has ended.
            QAbstractButton* cancel = progress->findChild<QPushButton*>();
            QVERIFY(cancel);
            QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
            // The click is queued and delivered by the event loop that QTRY_COMPARE turns while it
            // waits for the count to reach 1.
            QMetaObject::invokeMethod(cancel, &QAbstractButton::click, Qt::QueuedConnection);
            QTRY_COMPARE(fixture.state->cancelCalls.load(), 1);
            QCOMPARE(progress->labelText(), QStringLiteral("Cancelling..."));
            QVERIFY(progress->isVisible());
            checked = true;
        });
        fixture.scan();
        QVERIFY(checked);
        // The indicator is gone as a child, not merely hidden; a leftover would be found by the
        // next lookup.
        QVERIFY(!fixture.dialog->findChild<QProgressDialog*>());
        QVERIFY(!QApplication::overrideCursor());
        // A cancelled scan keeps what it had scanned, without a message.
        QCOMPARE(fixture.pageList()->count(), 2);
        QVERIFY(fixture.scanButton()->isEnabled());
        QVERIFY(fixture.devices()->isEnabled());
        QVERIFY(fixture.okButton()->isEnabled());
    }

    void shortTasksShowNoIndicator()
    {
        Fixture fixture;
        bool indicatorShown = false;
        // A timer of 0 ms fires on the first turn of the event loop inside scan(), well before the
        // 300 ms delay has passed. A missing indicator and a hidden one both count as not shown.
        QTimer::singleShot(0, fixture.dialog.get(), [&]() {
            QProgressDialog* progress = fixture.dialog->findChild<QProgressDialog*>();
            indicatorShown = progress && progress->isVisible();
        });
        fixture.scan();
        QVERIFY(!indicatorShown);
    }

    void closingWithPages_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("question");

        // A single page is asked about without a number; from two on the count is part of the
        // question.
        QTest::newRow("one page") << 1 << "Throw away the scanned page? To keep them, click No and then Done.";
        QTest::newRow("two pages") << 2 << "Throw away the 2 scanned pages? To keep them, click No and then Done.";
    }

    void closingWithPages()
    {
        QFETCH(int, pages);
        QFETCH(QString, question);

        Fixture fixture;
        for (int i = 0; i < pages; ++i)
        {
            // The state still holds its one default page, so each scan adds one and n scans leave
            // n pages.
            fixture.scan();
        }

        ModalAnswerer answerer;
        // Prepared before reject(), since the question is modal and opens inside that call. No has
        // to leave both the dialog and its pages as they were.
        answerer.messageBox(QMessageBox::No);
        fixture.dialog->reject();
        QCOMPARE(answerer.lastTitle(), QStringLiteral("Scan Pages"));
        QCOMPARE(answerer.lastText(), question);
        QVERIFY(fixture.dialog->isVisible());
        QCOMPARE(fixture.pageList()->count(), pages);

        // The second answer is for a second question: refusing once does not stop the dialog from
        // asking again.
        answerer.messageBox(QMessageBox::Yes);
        fixture.dialog->reject();
        QVERIFY(!fixture.dialog->isVisible());
        QCOMPARE(fixture.dialog->result(), int(QDialog::Rejected));
        QCOMPARE(answerer.unexpectedCount(), 0);
    }

    void closingWithoutPagesAsksNothing()
    {
        Fixture fixture;
        ModalAnswerer answerer;
        fixture.dialog->reject();
        QVERIFY(!fixture.dialog->isVisible());
        QVERIFY(answerer.seen().isEmpty());
    }

    void recognitionChoice()
    {
        // Stored as false because the choice is on by default, see
        // settingsLiveInTheProgramStore(); a dialog that ignored the store would show it checked.
        store().setValue(QStringLiteral("Tovish/RecognizeText"), false);
        {
            Fixture fixture;
            QVERIFY(!fixture.ocr()->isChecked());
            fixture.dialog->setOcrAvailable(true);
            QVERIFY(!fixture.ocr()->isHidden());
            QCOMPARE(fixture.ocr()->text(), QStringLiteral("Make the scanned pages searchable (recognize the text - OCR)"));
            QVERIFY(!fixture.dialog->isOcrRequested());
            fixture.ocr()->setChecked(true);
            QVERIFY(fixture.dialog->isOcrRequested());
            QCOMPARE(store().value(QStringLiteral("Tovish/RecognizeText")).toBool(), true);
        }
        {
            // Without text recognition the choice is hidden and never granted, but still remembered.
            Fixture fixture;
            // A new dialog starts from what the first one stored, true by now. The scopes end the
            // first dialog before the second is made.
            QVERIFY(fixture.ocr()->isChecked());
            fixture.dialog->setOcrAvailable(false);
            QVERIFY(fixture.ocr()->isHidden());
            // The hidden box is switched from code. Both states are stored, yet isOcrRequested()
            // stays false in each, so a caller need not ask separately whether recognition is
            // available.
            fixture.ocr()->setChecked(false);
            QVERIFY(!fixture.dialog->isOcrRequested());
            QCOMPARE(store().value(QStringLiteral("Tovish/RecognizeText")).toBool(), false);
            fixture.ocr()->setChecked(true);
            QVERIFY(!fixture.dialog->isOcrRequested());
            QCOMPARE(store().value(QStringLiteral("Tovish/RecognizeText")).toBool(), true);
        }
    }

    void settingsLiveInTheProgramStore()
    {
        // What another store holds is not the dialog's.
        QSettings().setValue(QStringLiteral("Tovish/PageSize"), QStringLiteral("legal"));
        // Both values differ from the defaults, so a dialog reading this store would show Legal
        // and an unchecked box and fail the two checks below.
        QSettings().setValue(QStringLiteral("Tovish/RecognizeText"), false);
        Fixture fixture;
        QCOMPARE(fixture.pageSizes()->currentText(), QStringLiteral("Letter (8.5 x 11 in)"));
        QVERIFY(fixture.ocr()->isChecked());

        fixture.pageSizes()->setCurrentIndex(fixture.pageSizes()->findData(QStringLiteral("a4")));
        fixture.dialog->setOcrAvailable(true);
        fixture.ocr()->setChecked(false);
        QVERIFY(!fixture.dialog->isOcrRequested());
        QCOMPARE(store().value(QStringLiteral("Tovish/PageSize")).toString(), QStringLiteral("a4"));
        QCOMPARE(store().value(QStringLiteral("Tovish/RecognizeText")), QVariant(false));
        QCOMPARE(QSettings().value(QStringLiteral("Tovish/PageSize")).toString(), QStringLiteral("legal"));
        // Exactly the two keys written above: the dialog added none of its own to this store.
        QCOMPARE(QSettings().allKeys().size(), 2);
    }

    void pageButtons_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("earlier");
        QTest::addColumn<bool>("later");

        QTest::newRow("first of three") << 3 << 0 << false << true;
        QTest::newRow("middle of three") << 3 << 1 << true << true;
        QTest::newRow("last of three") << 3 << 2 << true << false;
        // The single page is first and last at once, so both directions are off.
        QTest::newRow("single page") << 1 << 0 << false << false;
    }

    void pageButtons()
    {
        QFETCH(int, pages);
        QFETCH(int, current);
        QFETCH(bool, earlier);
        QFETCH(bool, later);

        Fixture fixture;
        std::vector<ScannedPage> scanned;
        for (int i = 0; i < pages; ++i)
        {
            scanned.push_back(page(40 + i, 60));
        }
        fixture.scanPages(scanned);
        // Selecting a row in code updates the page number and the buttons just as a click does.
        fixture.pageList()->setCurrentRow(current);
        QCOMPARE(fixture.pageNumber()->text(), QStringLiteral("Page %1 of %2").arg(current + 1).arg(pages));
        QCOMPARE(fixture.button("scanPreviousPageButton")->isEnabled(), earlier);
        QCOMPARE(fixture.button("scanMoveEarlierButton")->isEnabled(), earlier);
        QCOMPARE(fixture.button("scanNextPageButton")->isEnabled(), later);
        QCOMPARE(fixture.button("scanMoveLaterButton")->isEnabled(), later);
        // Turning and deleting work on any page, so these buttons do not depend on the position.
        QVERIFY(fixture.button("scanRotateLeftButton")->isEnabled());
        QVERIFY(fixture.button("scanRotateRightButton")->isEnabled());
        QVERIFY(fixture.button("scanDeletePageButton")->isEnabled());
    }

    void navigation()
    {
        Fixture fixture;
        fixture.scanPages({ page(40, 60), page(41, 60), page(42, 60) });
        // After three scans the last page is current, so the test has to go back to the first.
        fixture.pageList()->setCurrentRow(0);
        fixture.button("scanNextPageButton")->click();
        QCOMPARE(fixture.pageList()->currentRow(), 1);
        fixture.button("scanPreviousPageButton")->click();
        QCOMPARE(fixture.pageList()->currentRow(), 0);

        // The wheel over the preview: towards the user is the next page, away the previous.
        sendWheel(fixture.preview(), QPoint(0, 120));
        // Turning the wheel away on the first page stays there; the pages do not wrap around.
        QCOMPARE(fixture.pageList()->currentRow(), 0);
        sendWheel(fixture.preview(), QPoint(0, -120));
        QCOMPARE(fixture.pageList()->currentRow(), 1);
        sendWheel(fixture.preview(), QPoint(0, -120));
        sendWheel(fixture.preview(), QPoint(0, -120));
        // From row 1 two more notches reach row 2 and stop there, the same rule at the other end.
        QCOMPARE(fixture.pageList()->currentRow(), 2);
        // Mostly sideways: to the left is the next page.
        sendWheel(fixture.preview(), QPoint(120, 30));
        QCOMPARE(fixture.pageList()->currentRow(), 1);
        // The larger part of the movement decides. The upward 30 alone would mean the previous
        // page, so arriving at row 2 shows that the -120 sideways was used.
        sendWheel(fixture.preview(), QPoint(-120, 30));
        QCOMPARE(fixture.pageList()->currentRow(), 2);
        QCOMPARE(fixture.pageNumber()->text(), QStringLiteral("Page 3 of 3"));
    }

    void wheelScrollsTheStripSideways()
    {
        Fixture fixture;
        std::vector<ScannedPage> scanned;
        for (int i = 0; i < 20; ++i)
        {
            scanned.push_back(page(40 + i, 60));
        }
        fixture.scanPages(scanned);
        fixture.pageList()->setCurrentRow(0);
        QScrollBar* scrollBar = fixture.pageList()->horizontalScrollBar();
        // The range of the scroll bar is settled by a later layout, hence the waiting check. More
        // than 240 leaves room for the steps below without running into the end.
        QTRY_VERIFY(scrollBar->maximum() > 240);
        scrollBar->setValue(0);

        // Sent to the viewport, where a scrolling view receives its wheel events.
        sendWheel(fixture.pageList()->viewport(), QPoint(0, -120));
        QCOMPARE(scrollBar->value(), 120);
        sendWheel(fixture.pageList()->viewport(), QPoint(0, 60));
        // One unit of the angle moves one pixel, in the opposite sense: -120 scrolls from 0 to
        // 120, then +60 goes back to 60.
        QCOMPARE(scrollBar->value(), 60);
        QCOMPARE(fixture.pageList()->currentRow(), 0);
    }

    void rotating()
    {
        // The top left corner is marked to follow it through the turns.
        ScannedPage tall = page(110, 850, Qt::white, 100, 200);
        // The page has unequal sides and unequal resolutions, so a turn that forgets to swap
        // either one is seen. It measures 110 / 100 = 1.1 by 850 / 200 = 4.25 inches.
        tall.image.setPixelColor(0, 0, Qt::red);
        Fixture fixture;
        // The small page in front is there to show that turning changes the current page and no
        // other.
        fixture.scanPages({ page(30, 40), tall });
        QCOMPARE(fixture.pageList()->currentRow(), 1);
        // An icon without a pixmap has no sizes; value(0) then gives an invalid QSize of -1 by -1,
        // and the check below fails instead of reading past the list.
        const QSize upright = fixture.pageList()->item(1)->icon().availableSizes().value(0);
        QVERIFY(upright.height() > upright.width());

        fixture.button("scanRotateLeftButton")->click();
        QCOMPARE(fixture.pageList()->currentRow(), 1);
        // The thumbnail is made again, lying on its side.
        const QSize turnedThumbnail = fixture.pageList()->item(1)->icon().availableSizes().value(0);
        QVERIFY(turnedThumbnail.width() > turnedThumbnail.height());
        const std::vector<ScannedPage> turned = fixture.dialog->takePages();
        // A left turn takes pixel (x, y) to (y, 109 - x), so the red corner (0, 0) lands at (0,
        // 109). With the resolutions swapped too, the page is 850 / 200 = 4.25 by 110 / 100 = 1.1
        // inches, the same paper lying on its side.
        QCOMPARE(turned[1].image.size(), QSize(850, 110));
        QCOMPARE(turned[1].dpiX, 200);
        QCOMPARE(turned[1].dpiY, 100);
        // Turned left, the top left corner is at the bottom left.
        QCOMPARE(turned[1].image.pixelColor(0, 109), QColor(Qt::red));
        QCOMPARE(turned[0].image.size(), QSize(30, 40));

        // takePages() emptied the first dialog, so turning back needs a new one that scans the
        // turned pages.
        Fixture back;
        back.scanPages(turned);
        back.button("scanRotateRightButton")->click();
        const std::vector<ScannedPage> restored = back.dialog->takePages();
        QCOMPARE(restored[1].image.size(), QSize(110, 850));
        QCOMPARE(restored[1].dpiX, 100);
        QCOMPARE(restored[1].dpiY, 200);
        QCOMPARE(restored[1].image.pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(restored[1].image.pixelColor(109, 849), QColor(Qt::white));
    }

    void moving()
    {
        Fixture fixture;
        fixture.scanPages({ page(41, 60), page(42, 60), page(43, 60) });
        QCOMPARE(fixture.pageList()->currentRow(), 2);
        // The last page cannot go further back.
        fixture.button("scanMoveLaterButton")->click();
        // The button is disabled on the last page, so the click has no effect.
        QCOMPARE(fixture.pageList()->currentRow(), 2);

        // The selection goes with the moved page: 41, 42, 43 becomes 41, 43, 42 with row 1
        // current, then 43, 41, 42 with row 0.
        fixture.button("scanMoveEarlierButton")->click();
        QCOMPARE(fixture.pageList()->currentRow(), 1);
        QCOMPARE(fixture.pageNumber()->text(), QStringLiteral("Page 2 of 3"));
        fixture.button("scanMoveEarlierButton")->click();
        QCOMPARE(fixture.pageList()->currentRow(), 0);
        QVERIFY(!fixture.button("scanMoveEarlierButton")->isEnabled());
        // The numbers belong to the positions, not to the pages: the page scanned third is now
        // labelled 1.
        QCOMPARE(fixture.pageList()->item(0)->text(), QStringLiteral("1"));

        fixture.dialog->accept();
        QCOMPARE(widths(fixture.dialog->takePages()), (std::vector<int>{ 43, 41, 42 }));
    }

    void deleting_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("selected");
        QTest::addColumn<std::vector<int>>("left");

        QTest::newRow("middle page") << 1 << 1 << std::vector<int>{ 41, 43 };
        // Elsewhere the row stays and the following page moves into it. Behind the last page there
        // is none, so the selection drops from row 2 to row 1.
        QTest::newRow("last page") << 2 << 1 << std::vector<int>{ 41, 42 };
        QTest::newRow("first page") << 0 << 0 << std::vector<int>{ 42, 43 };
    }

    void deleting()
    {
        QFETCH(int, current);
        QFETCH(int, selected);
        QFETCH(std::vector<int>, left);

        Fixture fixture;
        fixture.scanPages({ page(41, 60), page(42, 60), page(43, 60) });
        fixture.pageList()->setCurrentRow(current);
        fixture.button("scanDeletePageButton")->click();
        QCOMPARE(fixture.pageList()->count(), 2);
        QCOMPARE(fixture.pageList()->currentRow(), selected);
        QCOMPARE(fixture.pageNumber()->text(), QStringLiteral("Page %1 of 2").arg(selected + 1));
        QCOMPARE(fixture.okButton()->text(), QStringLiteral("Done - Insert 2 Pages"));
        // While pages are left, the status counts those held: three were scanned and one was
        // deleted.
        QCOMPARE(fixture.status()->text(), QStringLiteral("2 pages scanned."));

        fixture.dialog->accept();
        QCOMPARE(widths(fixture.dialog->takePages()), left);
    }

    void deletingTheOnlyPage()
    {
        Fixture fixture;
        fixture.scan();
        fixture.button("scanDeletePageButton")->click();
        QCOMPARE(fixture.pageList()->count(), 0);
        QVERIFY(fixture.pageTools()->isHidden());
        QVERIFY(fixture.pageList()->isHidden());
        QVERIFY(fixture.preview()->isHidden());
        QVERIFY(!fixture.okButton()->isEnabled());
        QCOMPARE(fixture.okButton()->text(), QStringLiteral("Done"));
        // With no page left the status keeps its last text, whereas the buttons go back to their
        // starting texts.
        QCOMPARE(fixture.status()->text(), QStringLiteral("1 page scanned."));
        QCOMPARE(fixture.scanButton()->text(), QStringLiteral("Scan Page"));
        // Nothing held: closing asks nothing.
        ModalAnswerer answerer;
        fixture.dialog->reject();
        QVERIFY(answerer.seen().isEmpty());
    }

    void deleteKey()
    {
        Fixture fixture;
        fixture.scanPages({ page(41, 60), page(42, 60) });
        // sendEvent() does not take ownership, so the event can live on the stack and be sent
        // twice.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(fixture.preview(), &press);
        QCOMPARE(fixture.pageList()->count(), 2);

        // The key acts in the page list and not over the preview. The page scanned last is
        // current, so 42 goes and 41 stays.
        QApplication::sendEvent(fixture.pageList(), &press);
        QCOMPARE(fixture.pageList()->count(), 1);
        fixture.dialog->accept();
        QCOMPARE(widths(fixture.dialog->takePages()), (std::vector<int>{ 41 }));
    }

    void growingDialogStaysOnTheScreen()
    {
        Fixture fixture;
        const QRect available = fixture.dialog->screen()->availableGeometry();
        // Leaves 10 pixels below the dialog. The page area is hidden until the first scan, and
        // when it appears the dialog grows past the lower edge unless it moves.
        fixture.dialog->move(available.left() + 10, available.bottom() - fixture.dialog->frameGeometry().height() - 10);
        QCoreApplication::processEvents();
        fixture.scan();
        // Taller with the page area, it moves up as far as it reached below the screen.
        QTRY_VERIFY(fixture.dialog->frameGeometry().bottom() <= available.bottom() || fixture.dialog->frameGeometry().top() == available.top());
        // A dialog taller than the screen cannot fit; then the top edge wins, so the title bar
        // stays within reach.
        QVERIFY(fixture.dialog->frameGeometry().top() >= available.top());
        // The correction is upwards alone; the horizontal position must not change.
        QCOMPARE(fixture.dialog->x(), available.left() + 10);
    }

    void previewFitsTheLabel()
    {
        Fixture fixture;
        // Half as wide as high, so twice the preview's width should equal its height. A rounding
        // error of one pixel in the width counts double there, hence the limit of 2 at the end.
        fixture.scanPages({ page(200, 400, Qt::gray) });
        fixture.dialog->resize(600, 700);
        // Layout and scaling follow the resize in later events, so the check waits. One pixel is
        // allowed for rounding.
        QTRY_VERIFY(qAbs(fixture.preview()->pixmap().height() - fixture.preview()->height()) <= 1);
        const int smallHeight = fixture.preview()->pixmap().height();

        fixture.dialog->resize(600, 1000);
        // The taller dialog must enlarge the picture, which is scaled anew from the page and not
        // left at its earlier size.
        QTRY_VERIFY(fixture.preview()->pixmap().height() > smallHeight);
        QVERIFY(qAbs(fixture.preview()->pixmap().height() - fixture.preview()->height()) <= 1);
        // The aspect of the page is kept.
        QVERIFY(qAbs(fixture.preview()->pixmap().width() * 2 - fixture.preview()->pixmap().height()) <= 2);
    }
};

// Makes a QApplication, which widgets need, and runs the slots. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestScanDialog)
#include "test_scan_dialog.moc"
