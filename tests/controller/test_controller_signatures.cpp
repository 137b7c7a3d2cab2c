// SPDX-License-Identifier: AGPL-3.0-or-later
// Verifying signatures while reading: the store and the settings the reading
// task uses, trusting a certificate from the side bar, and damaged signatures.

#include "controllerfixture.h"
#include "modalanswerer.h"
#include "signaturefixtures.h"

#include "controller/pdfviewersettings.h"
#include "sidebar/pdfsidebarwidget.h"

#include <QtWidgets/QMenu>
#include <QtWidgets/QTreeWidget>

using namespace controllerfixture;
using Fixtures = tarntest::SignatureFixtures;
using Result = pdf::PDFSignatureVerificationResult;

// Writes signed PDF files from generated fixtures into a scratch directory, opens them through a
// program controller and checks the signature results that reading leaves there. The results
// belong to one reading, so a test first changes the certificate store or the settings and then
// opens or reloads the file to see the effect. The fixtures are made once for the whole run, while
// init() gives each test function its own directory and removes the saved default certificate
// store.
class ControllerSignaturesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void trustFromTheSidebarAndReopen();
    void settingsReachTheReadingTask();
    void damagedSignaturesStillOpen();

private:
    QString write(const QString& name, const QByteArray& bytes);
    // The controller hands out its store as const. The cast lets a test change that same object,
    // so the next reading sees the certificates set here.
    static pdf::PDFCertificateStore* store(TestWindow& window)
    {
        return const_cast<pdf::PDFCertificateStore*>(window.controller()->getCertificateStore());
    }

    Fixtures m_fixtures;
    QString m_dir;
};

void ControllerSignaturesTest::initTestCase()
{
    prepareApplication();
    if (!tarntest::hasProgram("openssl"))
    {
        // A skip in initTestCase() skips all test functions of the class, so none of them runs
        // without its fixtures.
        QSKIP("openssl is not installed");
    }
    QString error;
    QVERIFY2(m_fixtures.create(&error), qPrintable(error));
}

void ControllerSignaturesTest::init()
{
    m_dir = tarntest::makeScratchDir(QStringLiteral("signatures-%1").arg(QTest::currentTestFunction()));
    // Every case starts without trusted certificates and with the system store off.
    QFile::remove(pdf::PDFCertificateStore::getDefaultCertificateStoreFileName());
}

QString ControllerSignaturesTest::write(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir + QLatin1Char('/') + name;
    tarntest::writeFile(path, bytes);
    return path;
}

void ControllerSignaturesTest::trustFromTheSidebarAndReopen()
{
    const QString path = write("signed.pdf", m_fixtures.document(Fixtures::Kind::Detached));
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    pdfviewer::PDFViewerSettings::Settings settings = controller->getSettings()->getSettings();
    settings.signatureUseSystemStore = false;
    controller->getSettings()->setSettings(settings);
    // Together with the disabled system store, this leaves nothing that could vouch for the signer
    // on the first open.
    store(window)->setCertificates({});

    openAndWait(controller, path);
    QCOMPARE(controller->getSignatures().size(), size_t(1));
    QVERIFY(controller->getSignatures().front().hasFlag(Result::Signature_OK));
    // The signature matches the document, yet its certificate leads to no trusted one. This is the
    // state that trusting the CA has to change.
    QVERIFY(!controller->getSignatures().front().hasFlag(Result::Certificate_OK));

    // The side bar shares the controller's store, as in the windows.
    pdfviewer::PDFSidebarWidget sidebar(window.proxy(), controller->getTextToSpeech(), store(window), controller->getBookmarkManager(),
                                        controller->getSettings(), true, nullptr);
    sidebar.setDocument(pdf::PDFModifiedDocument(pdf::PDFDocumentPointer(new pdf::PDFDocument(*controller->getDocument())), nullptr), controller->getSignatures());
    sidebar.show();
    QTreeWidget* tree = sidebar.findChild<QTreeWidget*>("signatureTreeWidget");
    QTreeWidgetItem* root = tree->topLevelItem(0);
    // The chain is taken as the last child of the signature item, and the CA as the last child of
    // the chain. The text checks catch a changed tree layout before the menu is requested.
    QTreeWidgetItem* chain = root->child(root->childCount() - 1);
    QCOMPARE(chain->text(0), QStringLiteral("Certificate validation chain"));
    QTreeWidgetItem* ca = chain->child(chain->childCount() - 1);
    QCOMPARE(ca->text(0), QStringLiteral("Tarn Test CA"));

    tarntest::ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Yes);
    QTimer timer;
    timer.setInterval(10);
    // The timer closes the context menu from inside the event loop, so the test goes on even if
    // the signal emitted below does not return until the menu is gone. The action is fetched first
    // and triggered after the close, so the popup is no longer open when the message box appears.
    connect(&timer, &QTimer::timeout, [&]() {
        if (QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        {
            timer.stop();
            // value(0) gives a null pointer for an empty menu, where at(0) would be out of range.
            QAction* action = menu->actions().value(0);
            menu->close();
            if (action)
            {
                action->trigger();
            }
        }
    });
    timer.start();
    emit tree->customContextMenuRequested(tree->visualItemRect(ca).center());
    QTRY_COMPARE(answerer.seen().size(), 1);
    QVERIFY(store(window)->contains(pdf::PDFCertificateInfo::fromDER(m_fixtures.caCertificate())));

    // Reopened, the chain ends in a trusted certificate.
    controller->reloadDocument(path);
    waitForReading(controller);
    QCOMPARE(controller->getSignatures().size(), size_t(1));
    QVERIFY(controller->getSignatures().front().hasFlag(Result::OK | Result::Certificate_OK | Result::Signature_OK));

    // The added certificate is kept with the settings (DER, not just its name).
    controller->writeSettings();
    // A separate store object reads the saved file back. Since init() removed that file, the one
    // certificate found in it was saved during this test.
    pdf::PDFCertificateStore saved;
    saved.loadDefaultUserCertificates();
    QCOMPARE(saved.getCertificates().size(), 1);
    QCOMPARE(saved.getCertificates().front().info.getCertificateData(), m_fixtures.caCertificate());
}

void ControllerSignaturesTest::settingsReachTheReadingTask()
{
    const QString path = write("expired.pdf", m_fixtures.document(Fixtures::Kind::Detached, Fixtures::Signer::Expired));
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    store(window)->setCertificates({});
    // With the CA trusted, the signer's expired validity time is what decides between valid and
    // not valid in the cases below.
    store(window)->add(pdf::PDFCertificateEntry::EntryType::User, m_fixtures.caCertificate());

    struct Case
    {
        bool enabled;
        bool ignoreTime;
        int results;
        bool valid;
    };
    // With verification on, the expired signer gives one result that is not OK. Ignoring the
    // validity time turns the same result into OK. With verification off there are no results, but
    // the document must still open.
    for (const Case& step : { Case{ true, false, 1, false }, Case{ true, true, 1, true }, Case{ false, false, 0, false } })
    {
        pdfviewer::PDFViewerSettings::Settings settings = controller->getSettings()->getSettings();
        settings.signatureVerificationEnabled = step.enabled;
        settings.signatureIgnoreCertificateValidityTime = step.ignoreTime;
        settings.signatureUseSystemStore = false;
        controller->getSettings()->setSettings(settings);
        controller->reloadDocument(path);
        waitForReading(controller);
        QVERIFY(controller->getDocument());
        QCOMPARE(int(controller->getSignatures().size()), step.results);
        // The third case has an empty list, and calling front() on it would be undefined.
        if (step.results > 0)
        {
            QCOMPARE(controller->getSignatures().front().hasFlag(Result::OK), step.valid);
        }
    }
}

void ControllerSignaturesTest::damagedSignaturesStillOpen()
{
    for (Fixtures::Kind kind : { Fixtures::Kind::Garbage, Fixtures::Kind::RangePastEnd })
    {
        // The number of the kind goes into the name, so the two damaged files do not overwrite
        // each other.
        const QString path = write(QStringLiteral("damaged-%1.pdf").arg(int(kind)), m_fixtures.document(kind));
        TestWindow window(PDFProgramController::AllFeatures);
        // No answer is queued, because opening must show no message box. The damage has to appear
        // as errors in the one signature result instead.
        tarntest::ModalAnswerer answerer;
        openAndWait(window.controller(), path);
        QVERIFY(window.controller()->getDocument());
        QVERIFY(answerer.seen().isEmpty());
        QCOMPARE(window.controller()->getSignatures().size(), size_t(1));
        QVERIFY(!window.controller()->getSignatures().front().getErrors().isEmpty());
        QVERIFY(!window.controller()->getSignatures().front().hasFlag(Result::OK));
    }
}

QTEST_MAIN(ControllerSignaturesTest)
#include "test_controller_signatures.moc"
