// SPDX-License-Identifier: AGPL-3.0-or-later
// The optimize-images dialog: its free functions, the list, summary and
// preview over fixed engine answers, the settings editor's two scopes, the
// run's states and override map, and the command that installs the result.
#include "../controller/controllerfixture.h"
#include "modalanswerer.h"

#include "transform/pdfoptimizeimagesdialog.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtTest/QtTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>

#include <atomic>
#include <functional>
#include <map>

using namespace pdfviewer;
using Optimizer = pdf::PDFImageOptimizer;

namespace
{

// The fixed answers of the engine seam.
struct FakeEngine
{
    // Handed out by copy on each read, so a test may fill the list before the dialog exists and
    // the worker gets its own vector.
    std::vector<Optimizer::ImageInfo> infos;
    // An object number without an entry is estimated at 0 bytes, which is enough for tests that do
    // not look at sizes.
    std::map<pdf::PDFInteger, qint64> estimates;   // by object number
    // Counters and delays are atomic because the seam's functions run on workers while the test
    // reads and sets them on the window's thread.
    std::atomic<int> estimateCalls = 0;
    std::atomic<int> runs = 0;
    // How long reading the images and each estimate take, as on a picture-heavy file.
    std::atomic<int> collectDelayMs = 0;
    std::atomic<int> estimateDelayMs = 0;
    // A plain map, written by the run before it calls result. A test reads it after it has seen
    // the run end.
    Optimizer::ImageOverrides lastOverrides;
    // Called on the worker at the end of a run. Tests replace it to return a picture document, to
    // block, or to throw; the default gives an empty document.
    std::function<pdf::PDFDocument()> result = []() { return pdf::PDFDocument(); };
};

// The seam's lambdas capture nothing and reach the engine through this pointer, so the engine must
// outlive a dialog's workers. It is a member of the test object, while the dialogs live inside
// single test functions.
FakeEngine* fake = nullptr;

// Routes the dialog's three engine calls to the given fake. It is called before the dialog is
// constructed, since reading the images belongs to opening the dialog.
void installFake(FakeEngine& engine)
{
    fake = &engine;
    PDFOptimizeImagesDialog::Engine seam;
    // The document is ignored: the images come from the fake, so an empty document serves in the
    // tests.
    seam.collectImageInfos = [](const pdf::PDFDocument*) {
        QThread::msleep(fake->collectDelayMs);
        return fake->infos;
    };
    seam.estimateEncodedBytes = [](const Optimizer::ImageInfo& info, const Optimizer::ResolvedPlan&) {
        // The delay comes before the count, so estimateCalls grows when an estimate is about to be
        // answered, not when it is asked for.
        QThread::msleep(fake->estimateDelayMs);
        ++fake->estimateCalls;
        auto it = fake->estimates.find(info.reference.objectNumber);
        // The answer depends on the object number alone. Changing the settings leads to new calls
        // but to the same sizes, which keeps the expected texts fixed.
        return it == fake->estimates.end() ? qint64(0) : it->second;
    };
    seam.optimize = [](const pdf::PDFDocument*, const Optimizer::Settings&, const Optimizer::ImageOverrides& overrides, pdf::PDFProgress*) {
        // The map is stored and the run counted before result is called, so a run that blocks or
        // throws in result still leaves both behind.
        fake->lastOverrides = overrides;
        ++fake->runs;
        return fake->result();
    };
    // The seam is set on the class, not on one dialog, so it stays in force until cleanup replaces
    // it.
    PDFOptimizeImagesDialog::setEngine(seam);
}

// An image as the engine would report it, with generation 0 and a picture of one flat colour. The
// resolution fields keep their defaults; a test that needs them sets them itself.
Optimizer::ImageInfo info(int objectNumber, int originalBytes, QSize size = QSize(40, 30))
{
    Optimizer::ImageInfo result;
    result.reference = pdf::PDFObjectReference(objectNumber, 0);
    result.image = QImage(size, QImage::Format_RGB888);
    // The red part follows the object number, so pictures of neighbouring numbers differ; the
    // remainder keeps it in 0 to 255. Number 10 gives 200, and 13 gives 260 % 256 = 4.
    result.image.fill(QColor(objectNumber * 20 % 256, 90, 160));
    result.width = size.width();
    result.height = size.height();
    result.originalBytes = originalBytes;
    result.colorSpaceName = QStringLiteral("DeviceRGB");
    result.filterName = QStringLiteral("FlateDecode");
    result.bitsPerComponent = 8;
    return result;
}

// Waits until the images are read and the estimates and the preview made on the workers.
void settle(QDialog& dialog)
{
    // The helpers take a plain QDialog; for a dialog of another class the cast gives null and
    // nothing is waited for. Running out of the 20 seconds only logs a warning, and the caller's
    // own checks then decide the test.
    auto* images = qobject_cast<PDFOptimizeImagesDialog*>(&dialog);
    if (images && !QTest::qWaitFor([images]() { return !images->isBusy(); }, 20000))
        qWarning("the dialog did not settle");
}

// The longest time the event loop of the window's thread went without serving a timer.
class LatencyProbe
{
public:
    // Must be created on the thread to be measured, because the timer fires in the event loop of
    // the thread it lives on.
    LatencyProbe()
    {
        // The lambda holds this without a context object. That holds up because the timer is a
        // member and stops firing when the probe is destroyed.
        QObject::connect(&m_timer, &QTimer::timeout, [this]() {
            const qint64 now = m_clock.elapsed();
            // With a free event loop the gap stays near the 5 ms interval; a call that blocks the
            // thread for 400 ms shows up as a gap of at least about 400 ms.
            m_worst = std::max(m_worst, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start(5);
    }
    // The time since the last tick is counted too, so a block that has ended just before this
    // call, with no tick served since, is not missed.
    qint64 worstMs() const { return std::max(m_worst, m_clock.elapsed() - m_last); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

// A dialog over the fake engine's images and estimates (by object number), with its list filled in.
std::unique_ptr<PDFOptimizeImagesDialog> openDialog(FakeEngine& engine, std::vector<Optimizer::ImageInfo> infos,
                                                    std::map<pdf::PDFInteger, qint64> estimates = {})
{
    // Static because the returned dialog was given this address and outlives the call.
    static const pdf::PDFDocument document;
    engine.infos = std::move(infos);
    engine.estimates = std::move(estimates);
    installFake(engine);
    auto dialog = std::make_unique<PDFOptimizeImagesDialog>(&document, nullptr, nullptr);
    // The tests start from a settled dialog, so a later change in the number of estimates comes
    // from their own edits.
    settle(*dialog);
    return dialog;
}

// Finds a widget by object name and type. A wrong name or a wrong type gives a null pointer, and
// the warning puts the name into the test log.
template<typename T>
T* child(QDialog& dialog, const char* name)
{
    T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qWarning("no widget %s", name);
    return widget;
}

// The lines of one list entry, read after pending estimates have arrived. Callers compare whole
// lines, so "Size: 293.0 KB" does not match "Size: 293.0 KB -> 341.8 KB".
QStringList itemLines(QDialog& dialog, int row)
{
    settle(dialog);
    return child<QListWidget>(dialog, "imageListWidget")->item(row)->text().split('\n');
}

QStringList summaryLines(QDialog& dialog)
{
    settle(dialog);
    return child<QLabel>(dialog, "optimizationSummaryLabel")->text().split('\n');
}

// Finds the button by its caption and does not wait, so it can look at a dialog that is still
// loading. Gives null when no button has that caption.
QPushButton* optimizeButtonNow(QDialog& dialog)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Optimize"))
            return button;
    return nullptr;
}

// Waits first, because the button is disabled while the images are being read.
QPushButton* optimizeButton(QDialog& dialog)
{
    settle(dialog);
    return optimizeButtonNow(dialog);
}

QPushButton* standardButton(QDialog& dialog, QDialogButtonBox::StandardButton which)
{
    return child<QDialogButtonBox>(dialog, "buttonBox")->button(which);
}

// Makes one row current and selects it together with the given rows. With an empty list the
// current row is the whole selection.
void selectRows(QDialog& dialog, const std::vector<int>& rows, int current)
{
    QListWidget* list = child<QListWidget>(dialog, "imageListWidget");
    // This has to come first: ClearAndSelect throws away the old selection, and would also throw
    // away rows selected before it.
    list->setCurrentRow(current, QItemSelectionModel::ClearAndSelect);
    // setSelected adds to the selection and leaves the current row as it is.
    for (int row : rows)
        list->item(row)->setSelected(true);
}

// A one-page document whose picture is object 5, uncompressed and without a Filter entry. A filter
// found on object 5 later must therefore come from the optimizer.
QByteArray pictureFixture()
{
    // The matrix draws the 64 pixels across 100 points, which is about 46 pixels per inch.
    const QByteArray content = "q 100 0 0 100 50 50 cm /Im Do Q";
    QByteArray pixels;
    // Red grows with the column and green with the row, in steps of 4 from 0 to 252, and blue
    // stays at 200. That makes 64 * 64 * 3 = 12288 bytes, one for each 8-bit component.
    for (int i = 0; i < 64 * 64; ++i)
        pixels += QByteArray(1, char(i % 64 * 4)) + QByteArray(1, char(i / 64 * 4)) + QByteArray(1, char(200));
    // The place in this list is the object number, starting at 1; references such as 5 0 R break
    // if an entry is inserted or moved. Both stream lengths are taken from the data, so they
    // follow a change of the content.
    return tarntest::buildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /Im 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
            QByteArray::number(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream",
    });
}

// Drives the next optimize-images dialog: JPEG for colour, a run, then OK or Cancel.
void answerImagesDialog(bool accept)
{
    // Must be scheduled before the command is triggered, since the modal dialog keeps the caller
    // waiting. The timer then fires inside the dialog's own event loop.
    QTimer::singleShot(10, [accept]() {
        auto* dialog = qobject_cast<PDFOptimizeImagesDialog*>(QApplication::activeModalWidget());
        if (!dialog)
        {
            // The dialog is not up yet, or another modal window is in front: try again in 10 ms.
            answerImagesDialog(accept);
            return;
        }
        child<QComboBox>(*dialog, "modeComboBox")->setCurrentIndex(1);
        child<QComboBox>(*dialog, "colorAlgComboBox")->setCurrentIndex(2);
        // Without this the original would be kept if the JPEG came out larger, and the check of
        // the new filter would depend on the sizes.
        child<QCheckBox>(*dialog, "keepOriginalCheckBox")->setChecked(false);
        // The three edits start new estimates, and optimizeButton waits for them before the click.
        optimizeButton(*dialog)->click();
        // OK becomes enabled once the run has a result. Cancel needs the same wait, because it is
        // disabled during a run.
        QTRY_VERIFY_WITH_TIMEOUT(standardButton(*dialog, QDialogButtonBox::Ok)->isEnabled(), 30000);
        standardButton(*dialog, accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
}

}   // namespace

class TestOptimizeImagesDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void formatsBytes_data();
    void formatsBytes();
    void scalesTheMinimalResolution();
    void estimateKeyFollowsEveryField();
    void listAndSummaryWithKeepIfLarger();
    void listAndSummaryWithoutKeepIfLarger();
    void estimatesAreCached();
    void freshDialogOnImages();
    void listTextsAreWhole();
    void overridesOfTwoImages();
    void mixedSelectionEditsTheGlobalSettings();
    void thresholdAutoAndUnofferedAlgorithm();
    void excludedImage();
    void staysResponsiveWithASlowEngine();
    void withoutImages();
    void runStatesAndOverrideMap();
    void allExcludedStillRuns();
    void closingIsRefusedDuringARun();
    void engineFailureKeepsNoResult();
    void commandInstallsTheResultAsOneUndoStep();

private:
    // Shared by the tests and reset by cleanup. As a member it outlives the dialogs and the
    // workers that use it through the global pointer.
    FakeEngine m_engine;
};

void TestOptimizeImagesDialog::initTestCase()
{
    controllerfixture::prepareApplication();
}

// QtTest calls this after each test function; withoutImages also calls it between its two passes.
void TestOptimizeImagesDialog::cleanup()
{
    // An empty seam takes the fake out, so the command test works with the real engine.
    PDFOptimizeImagesDialog::setEngine({});
    m_engine.infos.clear();
    m_engine.estimates.clear();
    m_engine.estimateCalls = 0;
    m_engine.runs = 0;
    m_engine.lastOverrides.clear();
    // Replacing the function also releases what the old one had captured, such as a shared source
    // document.
    m_engine.result = []() { return pdf::PDFDocument(); };
}

void TestOptimizeImagesDialog::formatsBytes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    // Zero and negative counts share one text and are the cases shown in plain bytes; from 1 byte
    // on the unit is KB, even where it rounds to 0.0.
    QTest::newRow("zero") << qint64(0) << "0 B";
    QTest::newRow("negative") << qint64(-5) << "0 B";
    QTest::newRow("one byte") << qint64(1) << "0.0 KB";
    QTest::newRow("512") << qint64(512) << "0.5 KB";
    QTest::newRow("1023") << qint64(1023) << "1.0 KB";
    // The unit is chosen from the byte count before rounding: 1048575 / 1024 is 1023.999, which
    // prints as 1024.0 KB instead of moving up to 1.00 MB.
    QTest::newRow("below a megabyte") << qint64(1048575) << "1024.0 KB";
    QTest::newRow("a megabyte") << qint64(1048576) << "1.00 MB";
    // 5000000 / 1048576 = 4.768, so a megabyte is 1024 * 1024 bytes and is shown with two
    // decimals.
    QTest::newRow("five million") << qint64(5000000) << "4.77 MB";
}

void TestOptimizeImagesDialog::formatsBytes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(optimizeimagesdialog::formatBytes(bytes), text);
}

void TestOptimizeImagesDialog::scalesTheMinimalResolution()
{
    Optimizer::ImageInfo image = info(1, 100, QSize(2000, 1000));
    image.minimalDpiX = 300.0;
    image.minimalDpiY = 300.0;
    Optimizer::ResolvedPlan plan;
    plan.targetSize = QSize(1000, 500);
    // Halving the pixels over the same printed area halves the resolution: 300 * 1000 / 2000
    // across and 300 * 500 / 1000 down, both 150.
    QCOMPARE(optimizeimagesdialog::getEffectiveMinimalDpi(image, plan), std::make_pair(150.0, 150.0));
    // Without a target size, or without a picture, nothing is scaled.
    plan.targetSize = QSize();
    QCOMPARE(optimizeimagesdialog::getEffectiveMinimalDpi(image, plan), std::make_pair(300.0, 300.0));
    plan.targetSize = QSize(1000, 500);
    image.image = QImage();
    // The width and height fields still say 2000 x 1000 here, so the scale is taken from the
    // picture itself and not from those fields.
    QCOMPARE(optimizeimagesdialog::getEffectiveMinimalDpi(image, plan), std::make_pair(300.0, 300.0));
}

// A field left out of the key would let the dialog show an estimate made for other settings. A new
// field in the settings, a profile or the plan needs its own entry in the list of changes.
void TestOptimizeImagesDialog::estimateKeyFollowsEveryField()
{
    const Optimizer::Settings settings = Optimizer::Settings::createDefault();
    const Optimizer::ResolvedPlan plan = Optimizer::ResolvedPlan();
    const QByteArray key = optimizeimagesdialog::createEstimateCacheKey(settings, plan);
    // Equal input has to give an equal key, or the cache would never find an entry again.
    QCOMPARE(optimizeimagesdialog::createEstimateCacheKey(settings, plan), key);

    // Each entry changes one field. Fixed values such as 3 or 99 have to differ from the defaults,
    // since a change to the same value would leave the key as it was; the booleans are flipped for
    // that reason.
    std::vector<std::function<void(Optimizer::Settings&, Optimizer::ResolvedPlan&)>> changes = {
        [](auto& s, auto&) { s.enabled = !s.enabled; },
        [](auto& s, auto&) { s.autoMode = !s.autoMode; },
        [](auto& s, auto&) { s.colorMode = 3; },
        [](auto& s, auto&) { s.goal = 1; },
        [](auto& s, auto&) { s.keepOriginalIfLarger = !s.keepOriginalIfLarger; },
        [](auto& s, auto&) { s.preserveTransparency = !s.preserveTransparency; },
        [](auto&, auto& p) { p.imageClass = 2; },
        [](auto&, auto& p) { p.algorithm = 5; },
        [](auto&, auto& p) { p.targetSize = QSize(10, 20); },
        [](auto&, auto& p) { p.pngPredictor = !p.pngPredictor; },
        [](auto&, auto& p) { p.encodeSoftMask = !p.encodeSoftMask; },
    };
    for (auto member : { &Optimizer::Settings::colorProfile, &Optimizer::Settings::grayProfile, &Optimizer::Settings::bitonalProfile })
    {
        // The member pointer is captured by value because the lambdas run after this loop has
        // ended.
        changes.push_back([member](auto& s, auto&) { (s.*member).algorithm = 3; });
        changes.push_back([member](auto& s, auto&) { (s.*member).targetDpi = 99; });
        changes.push_back([member](auto& s, auto&) { (s.*member).resampleFilter = 0; });
        changes.push_back([member](auto& s, auto&) { (s.*member).jpegQuality = 12; });
        changes.push_back([member](auto& s, auto&) { (s.*member).jpeg2000Rate = 1.5f; });
        changes.push_back([member](auto& s, auto&) { (s.*member).bitonalThreshold = 77; });
        changes.push_back([member](auto& s, auto&) { (s.*member).pngPredictor = !(s.*member).pngPredictor; });
    }
    for (size_t i = 0; i < changes.size(); ++i)
    {
        // Fresh copies for each change, so one field's effect cannot hide that another is missing
        // from the key.
        Optimizer::Settings changedSettings = settings;
        Optimizer::ResolvedPlan changedPlan = plan;
        changes[i](changedSettings, changedPlan);
        // The index printed on failure identifies the field: 0 to 10 are the single fields above,
        // then come seven each for colour, gray and bitonal. Index 18, for instance, is the gray
        // profile's algorithm.
        QVERIFY2(optimizeimagesdialog::createEstimateCacheKey(changedSettings, changedPlan) != key, qPrintable(QString::number(i)));
    }
}

void TestOptimizeImagesDialog::listAndSummaryWithKeepIfLarger()
{
    // The first image shrinks from 100000 to 50000 bytes, the second would grow from 300000 to
    // 350000. The default settings keep the original in the second case.
    const auto opened = openDialog(m_engine, { info(10, 100000), info(11, 300000) }, { { 10, 50000 }, { 11, 350000 } });
    PDFOptimizeImagesDialog& dialog = *opened;

    QCOMPARE(itemLines(dialog, 0).first(), QStringLiteral("Image 1"));
    QVERIFY(itemLines(dialog, 0).contains(QStringLiteral("40 x 30 px")));
    QVERIFY(itemLines(dialog, 0).contains(QStringLiteral("Size: 97.7 KB -> 48.8 KB")));
    QVERIFY(itemLines(dialog, 0).contains(QStringLiteral("ColorSpace: DeviceRGB")));
    QVERIFY(itemLines(dialog, 1).contains(QStringLiteral("Status: will keep original")));
    // A kept original shows a single size, without an arrow to the larger estimate.
    QVERIFY(itemLines(dialog, 1).contains(QStringLiteral("Size: 293.0 KB")));
    // The kept image counts with its original size: 50000 + 300000 = 350000 bytes, or 341.8 KB,
    // against 400000, which gives 87.5%.
    QCOMPARE(summaryLines(dialog), QStringList({ "Original images size: 390.6 KB", "Estimated optimized size: 341.8 KB", "Compression ratio: 87.5%" }));
}

void TestOptimizeImagesDialog::listAndSummaryWithoutKeepIfLarger()
{
    const auto opened = openDialog(m_engine, { info(10, 100000), info(11, 300000) }, { { 10, 50000 }, { 11, 350000 } });
    PDFOptimizeImagesDialog& dialog = *opened;
    child<QCheckBox>(dialog, "keepOriginalCheckBox")->setChecked(false);

    QVERIFY(!dialog.getGlobalSettings().keepOriginalIfLarger);
    // The larger estimate is now accepted and shown, although it makes the image grow.
    QVERIFY(itemLines(dialog, 1).contains(QStringLiteral("Size: 293.0 KB -> 341.8 KB")));
    QVERIFY(itemLines(dialog, 1).filter(QStringLiteral("Status")).isEmpty());
    // The saving on one image and the growth of the other cancel out: 50000 + 350000 = 400000
    // bytes, the same as the originals.
    QCOMPARE(summaryLines(dialog), QStringList({ "Original images size: 390.6 KB", "Estimated optimized size: 390.6 KB", "Compression ratio: 100.0%" }));
    // The preview line of the current image.
    selectRows(dialog, { 1 }, 1);
    // Read without a wait after the selection changed, so the line has to come from the estimate
    // already made for the list.
    QCOMPARE(child<QLabel>(dialog, "previewInfoLabel")->text(), QStringLiteral("Estimated size: 293.0 KB -> 341.8 KB"));
}

void TestOptimizeImagesDialog::estimatesAreCached()
{
    const auto opened = openDialog(m_engine, { info(10, 100000), info(11, 300000) }, { { 10, 50000 }, { 11, 350000 } });
    PDFOptimizeImagesDialog& dialog = *opened;
    // One estimate per image, whatever the list, summary and preview asked.
    QCOMPARE(m_engine.estimateCalls.load(), 2);
    // A new quality is part of the cache key, so both images are estimated again: 2 + 2 = 4 calls.
    // The colour setting counts for each image, whatever its estimate depends on.
    child<QSpinBox>(dialog, "colorJpegQualitySpinBox")->setValue(50);
    settle(dialog);
    QCOMPARE(m_engine.estimateCalls.load(), 4);
    // Setting a spin box to the value it already has emits no change signal, so nothing is asked
    // again.
    child<QSpinBox>(dialog, "colorJpegQualitySpinBox")->setValue(50);
    settle(dialog);
    QCOMPARE(m_engine.estimateCalls.load(), 4);
}

void TestOptimizeImagesDialog::freshDialogOnImages()
{
    const auto opened = openDialog(m_engine, { info(10, 1000), info(11, 2000), info(12, 3000) });
    PDFOptimizeImagesDialog& dialog = *opened;
    QListWidget* list = child<QListWidget>(dialog, "imageListWidget");
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->currentRow(), 0);
    QVERIFY(list->item(0)->isSelected());
    QVERIFY(!list->item(0)->icon().isNull());
    QCOMPARE(list->iconSize(), QSize(128, 128));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Optimize Images"));
    QCOMPARE(child<QGroupBox>(dialog, "globalGroupBox")->title(), QStringLiteral("Settings Editor - Global Defaults"));
    // There is nothing to accept before a run has produced a result.
    QVERIFY(!standardButton(dialog, QDialogButtonBox::Ok)->isEnabled());
    QVERIFY(optimizeButton(dialog)->isEnabled());
    const Optimizer::Settings defaults = Optimizer::Settings::createDefault();
    // With images present, the form shows the engine's defaults. Without images it shows its own
    // starting values, which withoutImages checks.
    QCOMPARE(child<QSpinBox>(dialog, "colorDpiSpinBox")->value(), defaults.colorProfile.targetDpi);
    QCOMPARE(child<QSpinBox>(dialog, "bitonalDpiSpinBox")->value(), defaults.bitonalProfile.targetDpi);
    QCOMPARE(child<QComboBox>(dialog, "colorResampleComboBox")->currentData().toInt(), defaults.colorProfile.resampleFilter);
    // The reference is the object number followed by the generation.
    QCOMPARE(child<QLabel>(dialog, "imageInfoLabel")->text(), QStringLiteral("Reference: 10 0\nBPC: 8"));
    QVERIFY(child<QLabel>(dialog, "previewBeforeImageLabel")->pixmap().width() > 0);
    QVERIFY(child<QLabel>(dialog, "previewAfterImageLabel")->pixmap().width() > 0);
    QCOMPARE(child<QComboBox>(dialog, "bitonalAlgComboBox")->toolTip(),
             QStringLiteral("<b>Algorithm</b><br/>Compression for bitonal images (Auto picks JBIG2, which is lossless and usually the smallest)."));

    // Making the dialog larger enlarges the preview pictures.
    dialog.resize(1000, 600);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const int before = child<QLabel>(dialog, "previewBeforeImageLabel")->pixmap().width();
    dialog.resize(1800, 1100);
    // The larger picture may be made some time after the resize call, so the check is repeated
    // until it holds.
    QTRY_VERIFY(child<QLabel>(dialog, "previewBeforeImageLabel")->pixmap().width() > before);
}

void TestOptimizeImagesDialog::listTextsAreWhole()
{
    // Sizes in megabytes and a large picture give the longest lines.
    const auto opened = openDialog(m_engine, { info(10, 1195000, QSize(4000, 3000)), info(11, 23500000, QSize(9000, 12000)) },
                                   { { 10, 350000 }, { 11, 12300000 } });
    PDFOptimizeImagesDialog& dialog = *opened;
    dialog.resize(1000, 600);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    settle(dialog);
    QListWidget* list = child<QListWidget>(dialog, "imageListWidget");
    // 23500000 / 1048576 = 22.41 and 12300000 / 1048576 = 11.73, so this line has two sizes in
    // megabytes side by side.
    QVERIFY(itemLines(dialog, 1).contains(QStringLiteral("Size: 22.41 MB -> 11.73 MB")));
    const QFontMetrics metrics(list->font());
    for (int row = 0; row < list->count(); ++row)
    {
        // The rectangle is in viewport coordinates, and its width is the room the list gives this
        // entry.
        const QRect itemRect = list->visualItemRect(list->item(row));
        for (const QString& line : itemLines(dialog, row))
        {
            // The text stands right of the picture and ends inside the visible list.
            QVERIFY2(list->iconSize().width() + metrics.horizontalAdvance(line) < list->viewport()->width(), qPrintable(line));
            QVERIFY2(itemRect.width() >= list->iconSize().width() + metrics.horizontalAdvance(line), qPrintable(line));
        }
    }
}

void TestOptimizeImagesDialog::overridesOfTwoImages()
{
    const auto opened = openDialog(m_engine, { info(10, 1000), info(11, 2000), info(12, 3000) });
    PDFOptimizeImagesDialog& dialog = *opened;
    selectRows(dialog, { 0, 1 }, 0);
    QCheckBox* override = child<QCheckBox>(dialog, "imageOverrideCheckBox");
    QCOMPARE(override->checkState(), Qt::Unchecked);
    // 1000 + 2000 = 3000 bytes, which is 2.9 KB; the third image is not selected and does not
    // count.
    QCOMPARE(child<QLabel>(dialog, "imageInfoLabel")->text(), QStringLiteral("Selected images: 2\nEnabled for optimization: 2\nOriginal size of selection: 2.9 KB"));
    override->click();
    // A reference into the dialog, so the checks below see later edits without fetching the
    // entries again.
    const auto& entries = dialog.getImageEntries();
    QVERIFY(entries[0].hasOverride && entries[1].hasOverride && !entries[2].hasOverride);
    QVERIFY(entries[0].overrideSettings == dialog.getGlobalSettings());
    QCOMPARE(child<QGroupBox>(dialog, "globalGroupBox")->title(), QStringLiteral("Settings Editor - Selected Image Overrides"));
    QCOMPARE(child<QLabel>(dialog, "settingsScopeLabel")->text(),
             QStringLiteral("Edits on the right apply to the overrides of 2 selected images. Each override started as a copy of the global settings."));
    QVERIFY(itemLines(dialog, 0).contains(QStringLiteral("Status: override")));

    // One edit writes the whole editor into both overrides.
    const Optimizer::Settings global = dialog.getGlobalSettings();
    child<QSpinBox>(dialog, "grayDpiSpinBox")->setValue(111);
    QCOMPARE(entries[0].overrideSettings.grayProfile.targetDpi, 111);
    QCOMPARE(entries[1].overrideSettings.grayProfile.targetDpi, 111);
    // While the whole selection has overrides, edits go to those and leave the global settings as
    // they were.
    QVERIFY(dialog.getGlobalSettings() == global);

    // A single image with an override.
    selectRows(dialog, {}, 1);
    QCOMPARE(child<QGroupBox>(dialog, "globalGroupBox")->title(), QStringLiteral("Settings Editor - Selected Image Override"));
}

void TestOptimizeImagesDialog::mixedSelectionEditsTheGlobalSettings()
{
    const auto opened = openDialog(m_engine, { info(10, 1000), info(11, 2000), info(12, 3000) });
    PDFOptimizeImagesDialog& dialog = *opened;
    selectRows(dialog, {}, 2);
    child<QCheckBox>(dialog, "imageOverrideCheckBox")->click();
    // The selected image has an override by now, so the 42 goes there and not into the global
    // settings.
    child<QSpinBox>(dialog, "colorDpiSpinBox")->setValue(42);
    QCOMPARE(dialog.getImageEntries()[2].overrideSettings.colorProfile.targetDpi, 42);

    selectRows(dialog, { 0, 1, 2 }, 0);
    QCheckBox* override = child<QCheckBox>(dialog, "imageOverrideCheckBox");
    // The third state exists just while the selection is mixed; the end of this test checks that
    // it is gone again.
    QVERIFY(override->isTristate());
    QCOMPARE(override->checkState(), Qt::PartiallyChecked);
    QCOMPARE(child<QLabel>(dialog, "settingsScopeLabel")->text(),
             QStringLiteral("Edits on the right currently change the global settings used by images without an override. 1 of the selected "
                            "images use an override and are not affected."));
    // In a mixed selection the editor works on the global settings, so the override of the third
    // image must not take on the 222.
    child<QSpinBox>(dialog, "bitonalDpiSpinBox")->setValue(222);
    QCOMPARE(dialog.getGlobalSettings().bitonalProfile.targetDpi, 222);
    QVERIFY(dialog.getImageEntries()[2].overrideSettings.bitonalProfile.targetDpi != 222);

    // Clicking the mixed box gives all three a fresh copy of the global settings.
    override->click();
    // The third image's earlier override, with its 42 dpi, is overwritten by this as well.
    for (const auto& entry : dialog.getImageEntries())
    {
        QVERIFY(entry.hasOverride);
        QVERIFY(entry.overrideSettings == dialog.getGlobalSettings());
    }
    QVERIFY(!override->isTristate());
    // A click on a partially checked tristate box moves on to checked, so a mixed selection gets
    // overrides instead of losing them.
    QCOMPARE(override->checkState(), Qt::Checked);
}

void TestOptimizeImagesDialog::thresholdAutoAndUnofferedAlgorithm()
{
    const auto opened = openDialog(m_engine, { info(10, 1000) });
    PDFOptimizeImagesDialog& dialog = *opened;
    QCheckBox* automatic = child<QCheckBox>(dialog, "bitonalThresholdAutoCheckBox");
    QSpinBox* threshold = child<QSpinBox>(dialog, "bitonalThresholdSpinBox");
    QVERIFY(automatic->isChecked());
    QVERIFY(!threshold->isEnabled());
    automatic->click();
    QVERIFY(threshold->isEnabled());
    // Leaving automatic stores the value standing in the disabled spin box, which starts at 128.
    QCOMPARE(dialog.getGlobalSettings().bitonalProfile.bitonalThreshold, 128);
    automatic->click();
    QVERIFY(!threshold->isEnabled());
    // Automatic is stored as -1 in the threshold field itself; there is no separate flag for it in
    // what is checked here.
    QCOMPARE(dialog.getGlobalSettings().bitonalProfile.bitonalThreshold, -1);

    // A JPEG bitonal profile is not offered: it shows as Auto and is stored back as 0.
    Optimizer::Settings jpegBitonal = dialog.getGlobalSettings();
    jpegBitonal.bitonalProfile.algorithm = Optimizer::AlgorithmJpeg;
    // Set directly, because the form has no entry that could produce this value. loadSettingsToUi
    // then shows it as it would any other settings.
    dialog.m_globalSettings = jpegBitonal;
    dialog.loadSettingsToUi(jpegBitonal);
    QCOMPARE(child<QComboBox>(dialog, "bitonalAlgComboBox")->currentText(), QStringLiteral("Auto"));
    // An edit writes the whole form back, not just the changed field, so touching the colour
    // resolution also replaces the stored bitonal algorithm.
    child<QSpinBox>(dialog, "colorDpiSpinBox")->setValue(77);
    QCOMPARE(dialog.getGlobalSettings().bitonalProfile.algorithm, 0);
}

void TestOptimizeImagesDialog::excludedImage()
{
    const auto opened = openDialog(m_engine, { info(10, 1000), info(11, 2000) }, { { 10, 500 }, { 11, 500 } });
    PDFOptimizeImagesDialog& dialog = *opened;
    selectRows(dialog, {}, 1);
    child<QCheckBox>(dialog, "imageOverrideCheckBox")->click();
    // The override is a copy of the global settings, so it has the same cache key. The count taken
    // here must then stay the same after the image is excluded.
    const int calls = m_engine.estimateCalls;
    child<QCheckBox>(dialog, "imageEnabledCheckBox")->click();
    QVERIFY(!dialog.getImageEntries()[1].enabled);
    QVERIFY(itemLines(dialog, 1).contains(QStringLiteral("Status: disabled, override")));
    QCOMPARE(child<QListWidget>(dialog, "imageListWidget")->item(1)->foreground().color(), QColor(Qt::gray));
    // itemLines has waited by now, so an estimate started by the click would already be counted.
    QCOMPARE(m_engine.estimateCalls.load(), calls);
    QCOMPARE(child<QLabel>(dialog, "previewInfoLabel")->text(),
             QStringLiteral("Optimization is disabled for the selected image. The original image will be kept."));
    // An excluded image keeps its original, so both preview pictures have to be equal pixel by
    // pixel.
    QCOMPARE(child<QLabel>(dialog, "previewAfterImageLabel")->pixmap().toImage(), child<QLabel>(dialog, "previewBeforeImageLabel")->pixmap().toImage());
    // The excluded image counts with its original 2000 bytes instead of its estimate of 500.
    QCOMPARE(summaryLines(dialog)[1], QStringLiteral("Estimated optimized size: 2.4 KB"));   // 500 + 2000
}

void TestOptimizeImagesDialog::staysResponsiveWithASlowEngine()
{
    // Forty images at 25 ms each add up to about a second of estimates, on top of 400 ms for
    // reading. Done on the window's thread, either would break the 100 ms limit at the end.
    for (int i = 0; i < 40; ++i)
    {
        m_engine.infos.push_back(info(10 + i, 100000, QSize(400, 300)));
        m_engine.estimates[10 + i] = 50000;
    }
    m_engine.collectDelayMs = 400;
    m_engine.estimateDelayMs = 25;
    installFake(m_engine);
    const pdf::PDFDocument document;

    // Started before the dialog is constructed, so time spent in the constructor counts as well.
    LatencyProbe probe;
    auto dialog = std::make_unique<PDFOptimizeImagesDialog>(&document, nullptr, nullptr);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // The window is up while the images are still being read.
    QVERIFY(dialog->isLoading());
    QCOMPARE(child<QLabel>(*dialog, "optimizationSummaryLabel")->text(), QStringLiteral("Reading the images of the document…"));
    // optimizeButton would wait for the dialog to settle and miss this state.
    QVERIFY(!optimizeButtonNow(*dialog)->isEnabled());

    // The list fills in before the estimates arrive.
    QListWidget* list = child<QListWidget>(*dialog, "imageListWidget");
    // The list has to be complete while estimates are still pending, which the next check
    // confirms.
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 40, 10000);
    QVERIFY(dialog->isBusy());
    QTRY_VERIFY(list->item(39)->text().split('\n').contains(QStringLiteral("Size: 97.7 KB -> estimating…")));
    QVERIFY(child<QLabel>(*dialog, "optimizationSummaryLabel")->text().contains(QStringLiteral("Estimated optimized size: estimating…")));

    // Settings change while the estimates are made; the answers follow the last of them.
    QTest::qWait(100);
    child<QSpinBox>(*dialog, "colorJpegQualitySpinBox")->setValue(50);
    // The pause lets some estimates finish and leaves others pending, so the next edit falls in
    // the middle of the work.
    QTest::qWait(60);
    child<QCheckBox>(*dialog, "keepOriginalCheckBox")->setChecked(false);
    QTest::qWait(60);
    selectRows(*dialog, {}, 7);
    QVERIFY(QTest::qWaitFor([&]() { return !dialog->isBusy(); }, 20000));
    // 40 * 100000 bytes is 3.81 MB and 40 * 50000 is 1.91 MB. Estimates counted twice or lost
    // through the edits in between would change these sums.
    QCOMPARE(summaryLines(*dialog),
             QStringList({ "Original images size: 3.81 MB", "Estimated optimized size: 1.91 MB", "Compression ratio: 50.0%" }));
    QVERIFY(itemLines(*dialog, 39).contains(QStringLiteral("Size: 97.7 KB -> 48.8 KB")));
    QCOMPARE(child<QLabel>(*dialog, "previewInfoLabel")->text(), QStringLiteral("Estimated size: 97.7 KB -> 48.8 KB"));
    QVERIFY(child<QLabel>(*dialog, "previewAfterImageLabel")->pixmap().width() > 0);
    // Destroyed before the measurement is read, so a destructor that blocks the window's thread is
    // measured too.
    dialog.reset();
    QVERIFY2(probe.worstMs() <= 100, qPrintable(QStringLiteral("the window's thread was blocked %1 ms").arg(probe.worstMs())));
}

void TestOptimizeImagesDialog::withoutImages()
{
    // No document at all and a document without images have to look the same to the user.
    for (bool null : { true, false })
    {
        installFake(m_engine);
        const pdf::PDFDocument document;
        PDFOptimizeImagesDialog dialog(null ? nullptr : &document, nullptr, nullptr);
        settle(dialog);
        QCOMPARE(child<QListWidget>(dialog, "imageListWidget")->count(), 0);
        QVERIFY(!optimizeButton(dialog)->isEnabled());
        QVERIFY(!child<QGroupBox>(dialog, "selectedGroupBox")->isEnabled());
        // With 0 original bytes there is nothing to divide by, so the ratio is given as n/a.
        QCOMPARE(summaryLines(dialog), QStringList({ "Original images size: 0 B", "Estimated optimized size: 0 B", "Compression ratio: n/a" }));
        // The form's own values, which an edit writes into the global settings.
        QCOMPARE(child<QComboBox>(dialog, "colorAlgComboBox")->currentIndex(), 0);
        QCOMPARE(child<QComboBox>(dialog, "colorResampleComboBox")->currentIndex(), 0);
        QCOMPARE(child<QSpinBox>(dialog, "colorDpiSpinBox")->value(), 0);
        QCOMPARE(child<QSpinBox>(dialog, "grayJpegQualitySpinBox")->value(), 85);
        QCOMPARE(child<QDoubleSpinBox>(dialog, "colorJpxRateSpinBox")->value(), 0.0);
        QCOMPARE(child<QSpinBox>(dialog, "bitonalThresholdSpinBox")->value(), 128);
        QVERIFY(child<QCheckBox>(dialog, "bitonalThresholdAutoCheckBox")->isChecked());
        // The engine's default keeps larger originals, so an unchecked box shows that the defaults
        // were not loaded into the form.
        QVERIFY(!child<QCheckBox>(dialog, "keepOriginalCheckBox")->isChecked());
        child<QSpinBox>(dialog, "grayDpiSpinBox")->setValue(5);
        QCOMPARE(dialog.getGlobalSettings().grayProfile.targetDpi, 5);
        // One edit of the gray resolution has written the other fields of the form too, including
        // its own starting values for resampling and for keeping originals.
        QCOMPARE(dialog.getGlobalSettings().colorProfile.resampleFilter, 0);
        QVERIFY(!dialog.getGlobalSettings().keepOriginalIfLarger);
        // QtTest would call this just once, after both passes. Calling it here resets the fake,
        // and the next pass installs it again.
        cleanup();
    }
}

void TestOptimizeImagesDialog::runStatesAndOverrideMap()
{
    m_engine.infos = { info(10, 1000), info(11, 2000), info(12, 3000), info(13, 4000) };
    const pdf::PDFDocumentPointer source = controllerfixture::readDocument(pictureFixture());
    // The shared pointer is captured by value and the document is copied for each run, so the
    // source stays unchanged for the comparison.
    m_engine.result = [source]() { return *source; };
    installFake(m_engine);
    const pdf::PDFDocument document;
    PDFOptimizeImagesDialog dialog(&document, nullptr, nullptr);
    settle(dialog);
    // 10: excluded with an override; 11 and 12: overrides; 13: global.
    for (int row : { 0, 1, 2 })
    {
        selectRows(dialog, {}, row);
        child<QCheckBox>(dialog, "imageOverrideCheckBox")->click();
    }
    // Row 2 was selected last in the loop, so the edit reaches that override alone.
    child<QSpinBox>(dialog, "colorDpiSpinBox")->setValue(33);   // the override of 12
    selectRows(dialog, {}, 0);
    child<QCheckBox>(dialog, "imageEnabledCheckBox")->click();

    optimizeButton(dialog)->click();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.hasResult(), 10000);
    QVERIFY(standardButton(dialog, QDialogButtonBox::Ok)->isEnabled());
    // Compares the contents, since the run returned a copy and not the source object.
    QVERIFY(dialog.getOptimizedDocument() == *source);
    const Optimizer::ImageOverrides& map = m_engine.lastOverrides;
    // The map lists the images that depart from the global settings. Image 13 has neither an
    // override nor an exclusion, so it has no entry.
    QCOMPARE(map.size(), size_t(3));
    // Exclusion wins over the override: the entry is disabled, does not ask for its settings to be
    // used, and carries default ones.
    QVERIFY(!map.at(pdf::PDFObjectReference(10, 0)).enabled && !map.at(pdf::PDFObjectReference(10, 0)).useSettings);
    QVERIFY(map.at(pdf::PDFObjectReference(10, 0)).settings == Optimizer::Settings());
    QVERIFY(map.at(pdf::PDFObjectReference(11, 0)).enabled && map.at(pdf::PDFObjectReference(11, 0)).useSettings);
    QCOMPARE(map.at(pdf::PDFObjectReference(12, 0)).settings.colorProfile.targetDpi, 33);
    QVERIFY(map.at(pdf::PDFObjectReference(11, 0)).settings.colorProfile.targetDpi != 33);
    QVERIFY(!map.count(pdf::PDFObjectReference(13, 0)));

    // An edit drops the result; a new run brings it back.
    child<QCheckBox>(dialog, "preserveAlphaCheckBox")->click();
    // Checked without a wait, so the edit must drop the result at once. Otherwise OK could install
    // a document that does not match the settings shown.
    QVERIFY(!dialog.hasResult());
    QVERIFY(!standardButton(dialog, QDialogButtonBox::Ok)->isEnabled());
    QVERIFY(dialog.getOptimizedDocument().isEmpty());
    optimizeButton(dialog)->click();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.hasResult(), 10000);
    QCOMPARE(m_engine.runs.load(), 2);
}

void TestOptimizeImagesDialog::allExcludedStillRuns()
{
    const auto opened = openDialog(m_engine, { info(10, 1000), info(11, 2000) });
    PDFOptimizeImagesDialog& dialog = *opened;
    selectRows(dialog, { 0, 1 }, 0);
    child<QCheckBox>(dialog, "imageEnabledCheckBox")->click();
    optimizeButton(dialog)->click();
    QTRY_VERIFY_WITH_TIMEOUT(standardButton(dialog, QDialogButtonBox::Ok)->isEnabled(), 10000);
    // Excluded images are still listed, because an image missing from the map would be treated by
    // the global settings.
    QCOMPARE(m_engine.lastOverrides.size(), size_t(2));
    for (const auto& [reference, entry] : m_engine.lastOverrides)
        QVERIFY(!entry.enabled);
}

void TestOptimizeImagesDialog::closingIsRefusedDuringARun()
{
    m_engine.infos = { info(10, 1000) };
    // Starts with no permits, so the run blocks in acquire until the releaser thread lets it go.
    // Static, so the lambda below can use it without a capture.
    static QSemaphore release;
    m_engine.result = []() {
        release.acquire();
        return pdf::PDFDocument();
    };
    installFake(m_engine);
    const pdf::PDFDocument document;
    // Declared outside the inner block, because the thread has to live on while the dialog is
    // being destroyed at the end of that block.
    std::unique_ptr<QThread> releaser;
    {
        PDFOptimizeImagesDialog dialog(&document, nullptr, nullptr);
        settle(dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        optimizeButton(dialog)->click();
        // The state is set inside the click, before the worker can have finished anything.
        QVERIFY(dialog.isRunning());
        for (QWidget* widget : std::initializer_list<QWidget*>{ child<QListWidget>(dialog, "imageListWidget"), child<QGroupBox>(dialog, "globalGroupBox"),
                                                                child<QTabWidget>(dialog, "profilesTabWidget"), child<QGroupBox>(dialog, "selectedGroupBox"),
                                                                optimizeButton(dialog), standardButton(dialog, QDialogButtonBox::Ok),
                                                                standardButton(dialog, QDialogButtonBox::Cancel) })
            QVERIFY(!widget->isEnabled());
        // Escape and close() are two separate ways out of a QDialog: the first goes through
        // reject, the second through the close event. Both have to be refused.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.close());
        QVERIFY(dialog.isVisible());
        // The destructor waits for the run, which ends a little later.
        releaser.reset(QThread::create([]() {
            // The pause gives the block time to end, so the destructor is already waiting when the
            // run is released.
            QThread::msleep(300);
            release.release();
        }));
        releaser->start();
    }
    // The run was counted before it blocked, so this shows that it was started once and not
    // repeated on closing.
    QCOMPARE(m_engine.runs.load(), 1);
    // A QThread must have finished before its object is destroyed, which happens when this
    // function returns.
    releaser->wait();
}

void TestOptimizeImagesDialog::engineFailureKeepsNoResult()
{
    m_engine.infos = { info(10, 1000) };
    // The return type is spelled out because a lambda that only throws would be deduced as void
    // and could not be stored here.
    m_engine.result = []() -> pdf::PDFDocument { throw pdf::PDFException(QStringLiteral("Broken image stream.")); };
    installFake(m_engine);
    const pdf::PDFDocument document;
    PDFOptimizeImagesDialog dialog(&document, nullptr, nullptr);
    settle(dialog);
    tarntest::ModalAnswerer answerer;
    // Set up before the click, because the error box is modal and has to be answered while it is
    // open.
    answerer.messageBox(QMessageBox::Ok);
    optimizeButton(dialog)->click();
    // Waits for the answer as well as for the end of the run, since the checks below depend on
    // both.
    QTRY_VERIFY_WITH_TIMEOUT(answerer.allAnswered() && !dialog.isRunning(), 10000);
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Error"));
    QCOMPARE(answerer.lastText(), QStringLiteral("Broken image stream."));
    QVERIFY(!dialog.hasResult());
    QVERIFY(!standardButton(dialog, QDialogButtonBox::Ok)->isEnabled());
    // A failed run leaves the dialog usable, so the user can change the settings and try again.
    QVERIFY(optimizeButton(dialog)->isEnabled());
}

void TestOptimizeImagesDialog::commandInstallsTheResultAsOneUndoStep()
{
    // The real engine, on a document with one picture.
    for (bool accept : { false, true })
    {
        // A new window for each pass, so the undo history of one cannot affect the other.
        controllerfixture::TestWindow window(PDFProgramController::AllFeatures);
        const pdf::PDFDocumentPointer document = controllerfixture::readDocument(pictureFixture());
        PDFProgramControllerTestAccess::installAsRead(window.controller(), document);
        window.controller()->updateActionsAvailability();
        QVERIFY(window.action(PDFActionManager::OptimizeImages)->isEnabled());

        // Has to come before the trigger, which returns after the dialog has been closed.
        answerImagesDialog(accept);
        window.action(PDFActionManager::OptimizeImages)->trigger();

        if (!accept)
        {
            // After Cancel the controller still holds the very same document object, not an equal
            // copy.
            QCOMPARE(window.controller()->getDocument(), document.data());
            QVERIFY(!window.action(PDFActionManager::Undo)->isEnabled());
            continue;
        }
        const pdf::PDFDocument* optimized = window.controller()->getDocument();
        QVERIFY(optimized != document.data());
        // The picture is looked up under its old number, so the optimizer has to replace object 5
        // in place.
        const pdf::PDFStream* image = optimized->getObjectByReference(pdf::PDFObjectReference(5, 0)).getStream();
        QVERIFY(image);
        // DCTDecode is the PDF name of the JPEG filter, the algorithm chosen in
        // answerImagesDialog.
        QCOMPARE(image->getDictionary()->get("Filter").getString(), QByteArray("DCTDecode"));
        QVERIFY(window.action(PDFActionManager::Undo)->isEnabled());
        window.action(PDFActionManager::Undo)->trigger();
        // Undoing once has to bring back the full content. The contents are compared, as undo may
        // bring the document back as another object.
        QVERIFY(*window.controller()->getDocument() == *document);
    }
}

// Supplies main with an application object, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestOptimizeImagesDialog)
#include "test_optimizeimagesdialog.moc"
