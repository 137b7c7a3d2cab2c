// SPDX-License-Identifier: AGPL-3.0-or-later
// The scan dialog with SANE's "test" device: the colour modes and sources it
// reports are the ones offered, and a page size larger than its scan area is
// pointed out before scanning.
#include "sanescannerbackend.h"
#include "sanetestconfiguration.h"
#include "scandialog.h"

#include "pdfsettings.h"
#include "testutils.h"
#include "widgetlookup.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>

#include <csignal>

using namespace pdfplugin;
using tarntest::child;

namespace
{

// The texts come in index order, so comparing the list checks the order of the entries as well as
// their presence.
QStringList itemTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
    {
        texts << combo->itemText(i);
    }
    return texts;
}

}   // namespace

// The cases share one SANE configuration folder. initTestCase names it in the environment, and
// both cases rewrite the configuration in it before they create a back-end, so the bed size of one
// row does not carry over into the next.
class TestScanDialogDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("PDF Tarn"));
        QCoreApplication::setApplicationName(QStringLiteral("PDF Tarn scan dialog device test"));
        // User settings in INI format go to a scratch folder, away from those of whoever runs the
        // test.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tarntest::makeScratchDir(QStringLiteral("tovish-device-settings")));
        QVERIFY(m_configuration.isValid());
        // SANE looks up its configuration folder through this variable, so it has to be set before
        // a back-end first uses SANE.
        qputenv("SANE_CONFIG_DIR", m_configuration.path().toLocal8Bit());
        // SANE ignores SIGPIPE only while the signal has its default handler.
        std::signal(SIGPIPE, SIG_IGN);
    }

    void reportsTheDeviceOptions()
    {
        QVERIFY(sanetest::writeConfiguration(m_configuration.path(), { { "geometry_max", "250.0" } }));
        SaneScannerBackend backend;
        const ScannerOptions options = backend.options(QStringLiteral("test:0"));
        QCOMPARE(options.sources, (QStringList{ "Flatbed", "Automatic Document Feeder" }));
        QVERIFY2(options.modes.contains("Gray") && options.modes.contains("Color") && !options.modes.contains("Lineart"),
                 qPrintable(options.modes.join(", ")));
        // The single geometry_max value, in millimetres, bounds both directions: 250.0 gives an
        // area of 250 x 250.
        QCOMPARE(options.scanAreaMm, QSizeF(250, 250));

        // A device that cannot be opened gives empty options. The caller gets no other sign of the
        // failure here.
        const ScannerOptions unknown = backend.options(QStringLiteral("test:99"));
        QVERIFY(unknown.sources.isEmpty() && unknown.modes.isEmpty() && unknown.scanAreaMm.isEmpty());
    }

    void offersWhatTheDeviceHas_data()
    {
        QTest::addColumn<QString>("geometryMax");
        QTest::addColumn<QString>("pageSize");
        QTest::addColumn<QString>("warning");   // empty: none shown

        // %1 is the scan area and %2 what is left of the page after cutting. Passing both texts to
        // one arg call fills both places in a single pass.
        const QString cut = QStringLiteral("Larger than the scanner's scan area (%1):\nthe pages will be cut to %2.");
        // A4 is 210 x 297 mm and exceeds the bed both ways, so the cut page equals the whole bed.
        QTest::newRow("A4 on a 200 mm bed") << "200.0" << "a4" << cut.arg("200 x 200 mm", "200 x 200 mm");
        QTest::newRow("Letter on a 200 mm bed") << "200.0" << "letter" << cut.arg("200 x 200 mm", "200 x 200 mm");
        QTest::newRow("whole scan area") << "200.0" << "full" << QString();
        QTest::newRow("A4 on a 300 mm bed") << "300.0" << "a4" << QString();
        // Legal is 215.9 x 355.6 mm. Its width fits in 300 mm and stays, and the height alone is
        // cut, which shows that the two directions are limited separately.
        QTest::newRow("Legal on a 300 mm bed") << "300.0" << "legal" << cut.arg("300 x 300 mm", "215.9 x 300 mm");
    }

    void offersWhatTheDeviceHas()
    {
        QFETCH(QString, geometryMax);
        QFETCH(QString, pageSize);
        QFETCH(QString, warning);
        QVERIFY(sanetest::writeConfiguration(m_configuration.path(), { { "geometry_max", geometryMax } }));
        // Starting from the whole scan area, whatever an earlier row left in the store, keeps the
        // warning hidden until the row picks its own size.
        pdf::PDFSettings::openStore().setValue(QStringLiteral("Tovish/PageSize"), QStringLiteral("full"));

        ScanDialog dialog(nullptr, std::make_unique<SaneScannerBackend>());
        dialog.show();
        // The device list is filled after the dialog is shown, so the count is polled for up to 20
        // seconds. The mode and source lists below are compared once the devices are there.
        QTRY_COMPARE_WITH_TIMEOUT(child<QComboBox>(dialog, "scanDeviceCombo")->count(), 2, 20000);

        // The test device scans in grey and colour only.
        QComboBox* modes = child<QComboBox>(dialog, "scanColorModeCombo");
        // The dialog puts colour first and says "Grayscale" where the back-end reports "Gray".
        QCOMPARE(itemTexts(modes), (QStringList{ "Color", "Grayscale" }));
        QVERIFY(modes->isEnabled());
        QCOMPARE(itemTexts(child<QComboBox>(dialog, "scanSourceCombo")), (QStringList{ "Flatbed", "Automatic Document Feeder" }));

        QComboBox* sizes = child<QComboBox>(dialog, "scanPageSizeCombo");
        QLabel* label = child<QLabel>(dialog, "scanPageSizeWarningLabel");
        QVERIFY(label->isHidden());
        // The size is looked up by the entry's data, such as "a4", so its visible text may change
        // without breaking this. An unknown key would give index -1 and clear the choice.
        sizes->setCurrentIndex(sizes->findData(pageSize));
        // isVisible is true only while the parents are shown too, which is why the dialog had to
        // be shown first.
        QCOMPARE(label->isVisible(), !warning.isEmpty());
        QCOMPARE(label->text(), warning);

        // currentDataTag returns a plain character pointer. With a QByteArray on one side the
        // texts are compared, not the addresses.
        if (QTest::currentDataTag() == QByteArray("A4 on a 200 mm bed"))
        {
            // Pending layout and paint events are handled first, so that the picture includes the
            // warning that has just appeared.
            QCoreApplication::processEvents();
            const QString shot = tarntest::makeScratchDir(QStringLiteral("tovish-device-shot")) + QStringLiteral("/scan-dialog.png");
            QVERIFY(dialog.grab().save(shot));
            qInfo("screenshot: %s", qPrintable(shot));
        }
    }

private:
    // The folder is deleted together with the test object, so it outlives the back-ends and
    // dialogs, which are local to the cases.
    QTemporaryDir m_configuration;
};

QTEST_MAIN(TestScanDialogDevice)
#include "test_scan_dialog_device.moc"
