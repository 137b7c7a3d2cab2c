// SPDX-License-Identifier: AGPL-3.0-or-later
// The scan records' defaults, the mode names and the platform back-end.
#include "scannerbackend.h"

#include <QtTest/QtTest>

using namespace pdfplugin;

namespace
{

// A back-end that keeps the base class's cancel.
class IdleBackend : public ScannerBackend
{
public:
    QString backendName() const override { return QStringLiteral("Idle"); }
    std::vector<ScannerDevice> devices(QString*) override { return {}; }
    QStringList sources(const QString&) override { return {}; }
    ScanResult scan(const ScanSettings&) override { return {}; }
};

}   // namespace

// These cases need no scanner. They check plain records, a name lookup and the choice of back-end,
// without starting a scan.
class TestScanRecords : public QObject
{
    Q_OBJECT

private slots:
    void defaultSettings()
    {
        // Nothing is assigned here, so the values compared below are the ones that a caller gets
        // for each field it does not set.
        const ScanSettings settings;
        QVERIFY(settings.device.isEmpty());
        QVERIFY(settings.source.isEmpty());
        QCOMPARE(settings.resolution, 300);
        QCOMPARE(settings.colorMode, ScanSettings::Color);
        QCOMPARE(settings.maxPages, 1);
        QCOMPARE(settings.pageWidthMm, 0.0);
        QCOMPARE(settings.pageHeightMm, 0.0);
        QVERIFY(!settings.pageScanned);

        const ScannedPage page;
        QVERIFY(page.image.isNull());
        QCOMPARE(page.dpiX, 300);
        QCOMPARE(page.dpiY, 300);

        const ScanResult result;
        QVERIFY(result.pages.empty());
        QVERIFY(result.errorMessage.isEmpty());
    }

    void modeNames_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name");
        QTest::newRow("colour") << 0 << "Color";
        QTest::newRow("grey") << 1 << "Gray";
        QTest::newRow("lineart") << 2 << "Lineart";
        // Values outside 0 to 2 fall back to "Color", on both sides of the range.
        QTest::newRow("above range") << 3 << "Color";
        QTest::newRow("negative") << -1 << "Color";
        QTest::newRow("large") << 1000 << "Color";
    }

    void modeNames()
    {
        QFETCH(int, mode);
        QFETCH(QString, name);
        // The cast checks no range, so the fallback has to come from colorModeToScannerName
        // itself.
        QCOMPARE(colorModeToScannerName(static_cast<ScanSettings::ColorMode>(mode)), name);
    }

    void baseCancelDoesNothing()
    {
        IdleBackend backend;
        // IdleBackend does not override cancel, so this runs the base class's version. A back-end
        // that cannot interrupt a scan may therefore leave it out.
        backend.cancel();
        // The name still comes back after the call, so cancelling has left the object usable.
        QCOMPARE(backend.backendName(), QStringLiteral("Idle"));
    }

    void platformBackendIsSane()
    {
        std::unique_ptr<ScannerBackend> backend = createPlatformScannerBackend();
        // The pointer is checked before it is used, because a platform without a back-end would
        // otherwise crash the test at the next line.
        QVERIFY(backend);
        QCOMPARE(backend->backendName(), QStringLiteral("SANE"));
        // Nothing is scanning: the request is only remembered and then forgotten.
        backend->cancel();
    }
};

// No widgets are created, so the test runs without a GUI application object.
QTEST_GUILESS_MAIN(TestScanRecords)
#include "test_scan_records.moc"
