// SPDX-License-Identifier: AGPL-3.0-or-later
// The scan command as the program runs it: the scanner plug-in loaded by the
// controller, its dialog driven against SANE's test device, the scanned pages
// appended to the open document as one undo step or made a new document, and
// the hand-off of exactly the new pages to text recognition.
//
// SANE's test device can hang inside glibc when its reader thread is stopped
// (see test_sane_test_device), so the cases run in a child process of this
// test, which a hang costs a retry instead of the whole suite.
#include "../controller/controllerfixture.h"
#include "modalanswerer.h"
#include "sanetestconfiguration.h"

#include "controller/pdfundoredomanager.h"

#include "pdfdocumentwriter.h"
#include "pdfplugin.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPluginLoader>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <csignal>
#include <functional>
#include <memory>
#include <cstdio>

using namespace controllerfixture;
using tarntest::ModalAnswerer;

namespace
{

bool isChildProcess()
{
    return qEnvironmentVariableIntValue("TARN_SCAN_COMMAND_CHILD") == 1;
}

// What the user does in the scan dialog.
struct DialogPlan
{
    int scans = 1;
    int colorMode = 1;
    bool recognize = true;
    bool finish = true;
    // Seen in the dialog before it closes.
    bool ocrShown = false;
    int pagesHeld = -1;
    bool done = false;
    // Runs just before the dialog is closed, e.g. to answer the question its closing asks.
    std::function<void()> beforeClose;
};

// Waits for the scan dialog and its first device search, then scans and
// closes it as planned. Widgets are found by name: the dialog class lives in
// the plug-in library.
void driveScanDialog(DialogPlan* plan)
{
    QWidget* modal = QApplication::activeModalWidget();
    QDialog* dialog = qobject_cast<QDialog*>(modal);
    QPushButton* scanButton = dialog ? dialog->findChild<QPushButton*>(QStringLiteral("scanButton")) : nullptr;
    QComboBox* sources = dialog ? dialog->findChild<QComboBox*>(QStringLiteral("scanSourceCombo")) : nullptr;
    if (!dialog || qstrcmp(dialog->metaObject()->className(), "pdfplugin::ScanDialog") != 0 || !scanButton || !scanButton->isEnabled() || !sources ||
        sources->count() == 0)
    {
        QTimer::singleShot(20, [plan]() { driveScanDialog(plan); });
        return;
    }

    QComboBox* pageSizes = dialog->findChild<QComboBox*>(QStringLiteral("scanPageSizeCombo"));
    pageSizes->setCurrentIndex(pageSizes->findData(QStringLiteral("full")));
    QComboBox* colorModes = dialog->findChild<QComboBox*>(QStringLiteral("scanColorModeCombo"));
    colorModes->setCurrentIndex(colorModes->findData(plan->colorMode));
    dialog->findChild<QSpinBox*>(QStringLiteral("scanResolutionSpinBox"))->setValue(75);
    QCheckBox* ocr = dialog->findChild<QCheckBox*>(QStringLiteral("scanOcrCheckBox"));
    plan->ocrShown = !ocr->isHidden();
    ocr->setChecked(plan->recognize);

    for (int i = 0; i < plan->scans; ++i)
    {
        scanButton->click();
    }
    plan->pagesHeld = dialog->findChild<QListWidget*>(QStringLiteral("scanPageList"))->count();
    plan->done = true;
    if (plan->beforeClose)
    {
        plan->beforeClose();
    }
    if (plan->finish)
    {
        dialog->findChild<QDialogButtonBox*>(QStringLiteral("scanButtonBox"))->button(QDialogButtonBox::Ok)->click();
    }
    else
    {
        dialog->reject();
    }
}

// Text recognition's command as the scanner finds it: in a menu of the main window.
class RecognizeTextStandIn
{
public:
    explicit RecognizeTextStandIn(TestWindow* window) : m_menu(new QMenu(QStringLiteral("OCR"), window))
    {
        m_action = m_menu->addAction(QStringLiteral("Recognize Text"));
        m_action->setObjectName(QStringLiteral("quenby_RecognizeText"));
        QObject::connect(m_action, &QAction::triggered, m_action, [this, window]() {
            ++triggered;
            pages = m_action->property("pdftarn_automaticPages").toList();
            pageCountWhenTriggered = int(window->controller()->getDocument() ? window->controller()->getDocument()->getCatalog()->getPageCount() : 0);
        });
    }

    int triggered = 0;
    QVariantList pages;
    int pageCountWhenTriggered = -1;

private:
    QMenu* m_menu;
    QAction* m_action = nullptr;
};

QVariantList indices(std::initializer_list<qlonglong> values)
{
    QVariantList list;
    for (qlonglong value : values)
    {
        list << QVariant(value);
    }
    return list;
}

// Every text recognition command the window has, real or not, is taken away.
void hideRecognizeText(QMainWindow* window)
{
    for (QAction* action : window->findChildren<QAction*>(QStringLiteral("quenby_RecognizeText")))
    {
        action->setObjectName(QString());
    }
}

int pageCount(const TestWindow& window)
{
    const pdf::PDFDocument* document = window.controller()->getDocument();
    return document ? int(document->getCatalog()->getPageCount()) : -1;
}

// The plug-in's action, in the menu the host made for it.
QAction* scanAction(const TestWindow& window)
{
    for (QMenu* menu : window.findChildren<QMenu*>())
    {
        for (QAction* action : menu->actions())
        {
            if (action->objectName() == QStringLiteral("tovish_ScanPages"))
            {
                return action;
            }
        }
    }
    return nullptr;
}

// Runs the command and lets its deferred work happen.
void runScan(const TestWindow& window, DialogPlan* plan)
{
    QTimer::singleShot(0, [plan]() { driveScanDialog(plan); });
    QAction* action = scanAction(window);
    QVERIFY(action);
    action->trigger();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

}   // namespace

class TestScanCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        prepareApplication();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, tarntest::makeScratchDir(QStringLiteral("tovish-command-settings")));
        m_saneFolder = new QTemporaryDir;
        QVERIFY(m_saneFolder->isValid());
        QVERIFY(sanetest::writeConfiguration(m_saneFolder->path(), { { "number_of_devices", "1" } }));
        qputenv("SANE_CONFIG_DIR", m_saneFolder->path().toLocal8Bit());
        sanetest::keepTestBackendLoaded();
        // A finished scan closes the pipe the test device's reader writes to.
        std::signal(SIGPIPE, SIG_IGN);
        // Of the plug-ins built beside the tests only the scanner is loaded:
        // text recognition is played by a stand-in, which records the hand-off
        // instead of recognising the pages.
        switchOffBuiltPlugins();
        pdf::PDFSettings::openStore().setValue(QStringLiteral("Plugins/EnabledPlugins"), QStringList{ QStringLiteral("Scanner") });
    }

    void cleanupTestCase()
    {
        delete m_saneFolder;
        m_saneFolder = nullptr;
    }

    void casesInChildProcess()
    {
        if (isChildProcess())
        {
            QSKIP("This is the child process.");
        }
        const sanetest::ChildRun run = sanetest::runInChildProcess(QStringLiteral("TARN_SCAN_COMMAND_CHILD"), {}, 120000);
        if (run.hung)
        {
            QSKIP("SANE's test device hung in every attempt.");
        }
        if (!run.passed)
        {
            // QTest cuts long messages short: the child's whole report goes to the log.
            std::fputs(run.output.constData(), stderr);
        }
        QVERIFY2(run.passed, "a case failed in the child process (its report is above)");
    }

    void pluginAndAction()
    {
        if (!isChildProcess())
        {
            QSKIP("Runs in the child process.");
        }
        // The library before any window has wired it (the first case of the child process).
        QPluginLoader loader(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/vantor/libTovish.so"));
        const QJsonObject metaData = loader.metaData();
        QCOMPARE(metaData.value(QStringLiteral("IID")).toString(), QStringLiteral("VANTOR.Tovish"));
        QCOMPARE(metaData.value(QStringLiteral("className")).toString(), QStringLiteral("Tovish"));
        const QJsonObject pluginData = metaData.value(QStringLiteral("MetaData")).toObject();
        QCOMPARE(pluginData.value(QStringLiteral("Name")).toString(), QStringLiteral("Scanner"));
        QCOMPARE(pluginData.value(QStringLiteral("Version")).toString(), QStringLiteral("1.0.0"));
        QCOMPARE(pluginData.value(QStringLiteral("Description")).toString(),
                 QStringLiteral("Scan pages from a document scanner and append them to the current PDF document."));
        pdf::PDFPlugin* plugin = qobject_cast<pdf::PDFPlugin*>(loader.instance());
        QVERIFY2(plugin, qPrintable(loader.errorString()));
        QCOMPARE(plugin->getActions(), std::vector<QAction*>{ nullptr });
        QCOMPARE(plugin->getPluginMenuName(), QStringLiteral("&Scanner"));

        TestWindow window(PDFProgramController::AllFeatures);
        QAction* action = scanAction(window);
        QVERIFY(action);
        QCOMPARE(plugin->getActions(), std::vector<QAction*>{ action });
        QCOMPARE(action->text(), QStringLiteral("&Scan Pages..."));
        QVERIFY(!action->icon().isNull());
        QVERIFY(action->isEnabled());
        QMenu* menu = nullptr;
        for (QMenu* candidate : window.findChildren<QMenu*>())
        {
            if (candidate->actions().contains(action))
            {
                menu = candidate;
            }
        }
        QVERIFY(menu);
        QCOMPARE(menu->title(), QStringLiteral("&Scanner"));
    }

    void appendsToTheOpenDocument()
    {
        if (!isChildProcess())
        {
            QSKIP("Runs in the child process.");
        }
        TestWindow window(PDFProgramController::AllFeatures);
        pdfviewer::PDFProgramControllerTestAccess::installAsRead(window.controller(), readDocument(textDocument(5)));
        RecognizeTextStandIn recognizeText(&window);

        DialogPlan plan;
        plan.scans = 3;
        runScan(window, &plan);
        QVERIFY(plan.done);
        QVERIFY(plan.ocrShown);
        QCOMPARE(plan.pagesHeld, 3);

        QCOMPARE(pageCount(window), 8);
        // The device's whole area, 80 x 100 mm, at the 75 dpi of the request.
        const pdf::PDFDocument* document = window.controller()->getDocument();
        QCOMPARE(document->getCatalog()->getPage(4)->getMediaBox().size(), QSizeF(612, 792));
        for (int page = 5; page < 8; ++page)
        {
            const QSizeF size = document->getCatalog()->getPage(page)->getMediaBox().size();
            QVERIFY2(qAbs(size.width() * 75 / 72 - 80 / 25.4 * 75) <= 1 && qAbs(size.height() * 75 / 72 - 100 / 25.4 * 75) <= 1,
                     qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
        }

        // Text recognition gets exactly the new pages, once the command has delivered them.
        QTRY_COMPARE(recognizeText.triggered, 1);
        QCOMPARE(recognizeText.pages, indices({ 5, 6, 7 }));
        QCOMPARE(recognizeText.pageCountWhenTriggered, 8);

        // The written document is sound and shows the scans.
        const QString path = tarntest::makeScratchDir(QStringLiteral("tovish-command")) + QStringLiteral("/appended.pdf");
        QVERIFY(pdf::PDFDocumentWriter().write(path, document, false));
        QString output;
        QVERIFY2(tarntest::qpdfCheck(path, &output), qPrintable(output));
        const QList<tarntest::ListedImage> images = tarntest::listImages(path);
        QCOMPARE(images.size(), 3);
        for (const tarntest::ListedImage& image : images)
        {
            QCOMPARE(image.color, QStringLiteral("gray"));
            QCOMPARE(image.xPpi, 75);
            QCOMPARE(image.yPpi, 75);
        }
        QVERIFY(tarntest::pdfToText(path).contains(QStringLiteral("Page 5")));

        // One undo step takes all the scanned pages away.
        pdfviewer::PDFUndoRedoManager* undo = window.controller()->getUndoRedoManager();
        QCOMPARE(undo->getUndoStepCount(), size_t(1));
        undo->doUndo();
        QCOMPARE(pageCount(window), 5);
    }

    void newDocumentWhenNoneIsOpen()
    {
        if (!isChildProcess())
        {
            QSKIP("Runs in the child process.");
        }
        TestWindow window(PDFProgramController::AllFeatures);
        // The plug-in object outlives the windows of earlier cases: the host tells it there is no document.
        pdfviewer::PDFProgramControllerTestAccess::installEmpty(window.controller());
        RecognizeTextStandIn recognizeText(&window);

        // A colour picture, scanned in colour.
        QVERIFY(sanetest::writeConfiguration(m_saneFolder->path(), { { "number_of_devices", "1" }, { "test-picture", "\"Color pattern\"" } }));
        auto restore = qScopeGuard([this]() { sanetest::writeConfiguration(m_saneFolder->path(), { { "number_of_devices", "1" } }); });
        DialogPlan plan;
        plan.scans = 2;
        plan.colorMode = 0;
        runScan(window, &plan);
        QVERIFY(plan.done);

        QCOMPARE(pageCount(window), 2);
        QTRY_COMPARE(recognizeText.triggered, 1);
        QCOMPARE(recognizeText.pages, indices({ 0, 1 }));
        QCOMPARE(recognizeText.pageCountWhenTriggered, 2);
        QVERIFY(window.controller()->getUndoRedoManager()->isUndoEmpty());

        // The new document has a tab of its own, without a file.
        const std::vector<PDFProgramController::DocumentTabInfo> tabs = window.controller()->getDocumentTabs();
        QCOMPARE(tabs.size(), size_t(1));
        QCOMPARE(tabs[0].title, QStringLiteral("Untitled"));
        QVERIFY(window.controller()->getOriginalFileName().isEmpty());

        const QString path = tarntest::makeScratchDir(QStringLiteral("tovish-command")) + QStringLiteral("/new.pdf");
        QVERIFY(pdf::PDFDocumentWriter().write(path, window.controller()->getDocument(), false));
        QString output;
        QVERIFY2(tarntest::qpdfCheck(path, &output), qPrintable(output));
        const QList<tarntest::ListedImage> images = tarntest::listImages(path);
        QCOMPARE(images.size(), 2);
        QCOMPARE(images[0].color, QStringLiteral("rgb"));
    }

    void recognitionNotWantedOrNotThere()
    {
        if (!isChildProcess())
        {
            QSKIP("Runs in the child process.");
        }
        {
            // Text recognition there, but not chosen.
            TestWindow window(PDFProgramController::AllFeatures);
            pdfviewer::PDFProgramControllerTestAccess::installAsRead(window.controller(), readDocument(textDocument(2)));
            RecognizeTextStandIn recognizeText(&window);
            DialogPlan plan;
            plan.recognize = false;
            runScan(window, &plan);
            QVERIFY(plan.ocrShown);
            QCOMPARE(pageCount(window), 3);
            QTest::qWait(50);
            QCOMPARE(recognizeText.triggered, 0);
        }
        {
            // Chosen before, but text recognition is not loaded: the pages are added and nothing else happens.
            TestWindow window(PDFProgramController::AllFeatures);
            hideRecognizeText(&window);
            pdfviewer::PDFProgramControllerTestAccess::installAsRead(window.controller(), readDocument(textDocument(2)));
            DialogPlan plan;
            runScan(window, &plan);
            QVERIFY(plan.done);
            QVERIFY(!plan.ocrShown);
            QCOMPARE(pageCount(window), 3);
        }
    }

    void cancellingAfterScanningChangesNothing()
    {
        if (!isChildProcess())
        {
            QSKIP("Runs in the child process.");
        }
        TestWindow window(PDFProgramController::AllFeatures);
        const pdf::PDFDocumentPointer original = readDocument(textDocument(5));
        pdfviewer::PDFProgramControllerTestAccess::installAsRead(window.controller(), original);
        RecognizeTextStandIn recognizeText(&window);

        // The answerer starts only when the scan dialog closes: before, it would
        // take the scan dialog for an unplanned one while the device search runs.
        std::unique_ptr<ModalAnswerer> answerer;
        DialogPlan plan;
        plan.scans = 2;
        plan.finish = false;
        plan.beforeClose = [&answerer]() {
            answerer = std::make_unique<ModalAnswerer>();
            answerer->messageBox(QMessageBox::Yes);
        };
        runScan(window, &plan);
        QVERIFY(plan.done);
        QVERIFY(answerer && answerer->allAnswered());
        QCOMPARE(answerer->lastText(), QStringLiteral("Throw away the 2 scanned pages? To keep them, click No and then Done."));

        QCOMPARE(window.controller()->getDocument(), original.data());
        QVERIFY(window.controller()->getUndoRedoManager()->isUndoEmpty());
        QTest::qWait(50);
        QCOMPARE(recognizeText.triggered, 0);
    }

private:
    QTemporaryDir* m_saneFolder = nullptr;
};

QTEST_MAIN(TestScanCommand)
#include "test_scan_command.moc"
