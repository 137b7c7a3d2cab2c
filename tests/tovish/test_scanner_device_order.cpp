// SPDX-License-Identifier: AGPL-3.0-or-later
// The preferred order of scanners found by SANE.
#include "sanescannerbackend.h"

#include <QtTest/QtTest>

using namespace pdfplugin;

// Four groups can be read from the rows: names starting with "airscan:" come first, then "hpaio:",
// then everything else, and "escl:" last.
class TestScannerDeviceOrder : public QObject
{
    Q_OBJECT

private slots:
    void order_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("one of each rank")
            << QStringList{"escl:https://10.0.0.5:443", "test:0", "airscan:e0:Printer", "hpaio:/net/hp?ip=10.0.0.6"}
            << QStringList{"airscan:e0:Printer", "hpaio:/net/hp?ip=10.0.0.6", "test:0", "escl:https://10.0.0.5:443"};
        // "pixma" and "epson2" have no rank of their own and share the middle one with "test". The
        // sort has to be stable, or SANE's own order would be lost.
        QTest::newRow("equal ranks keep their order")
            << QStringList{"test:1", "pixma:04A9", "test:0", "epson2:net:1"}
            << QStringList{"test:1", "pixma:04A9", "test:0", "epson2:net:1"};
        QTest::newRow("several per rank")
            << QStringList{"escl:b", "airscan:b", "other", "escl:a", "airscan:a", "hpaio:x"}
            << QStringList{"airscan:b", "airscan:a", "hpaio:x", "other", "escl:b", "escl:a"};
        // "ESCL:x" and "AirScan:y" both land in the middle rank, so neither is moved and "escl:z"
        // stays last.
        QTest::newRow("prefixes are case-sensitive")
            << QStringList{"ESCL:x", "AirScan:y", "escl:z"}
            << QStringList{"ESCL:x", "AirScan:y", "escl:z"};
        // The colon is part of the prefix: "airscanner" and a bare "escl" count as other devices
        // and follow "airscan:".
        QTest::newRow("prefix without colon is no prefix")
            << QStringList{"airscanner", "escl", "airscan:"}
            << QStringList{"airscan:", "airscanner", "escl"};
        QTest::newRow("empty list") << QStringList{} << QStringList{};
    }

    void order()
    {
        QFETCH(QStringList, listed);
        QFETCH(QStringList, expected);

        std::vector<ScannerDevice> devices;
        for (const QString& name : listed)
        {
            // The label repeats the name, so the check after sorting can tell whether whole
            // records were moved and not just their names.
            devices.push_back(ScannerDevice{name, name, QString(), QString()});
        }
        // The vector is sorted in place.
        SaneScannerBackend::sortDevices(devices);

        QStringList names;
        for (const ScannerDevice& device : devices)
        {
            names << device.name;
            QCOMPARE(device.label, device.name);
        }
        // The whole list is compared, so a lost or doubled device would fail as well as a wrong
        // order.
        QCOMPARE(names, expected);
    }
};

QTEST_GUILESS_MAIN(TestScannerDeviceOrder)
#include "test_scanner_device_order.moc"
