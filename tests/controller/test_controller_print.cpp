// SPDX-License-Identifier: AGPL-3.0-or-later
// The print command: the printer's resolution follows the document's
// printing permission, the dialog shows the current page, Cancel prints
// nothing and Print writes the job.
#include "controllerfixture.h"
#include "modalanswerer.h"

#include "dialogs/pdftarnprintdialog.h"

#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QRadioButton>

using namespace controllerfixture;
using pdfviewer::PDFTarnPrintDialog;

namespace
{

// Three pages; printing allowed only in low quality; user password "u", owner password "o".
QByteArray lowQualityPrintingFixture()
{
    const QString dir = tarntest::makeScratchDir("controller-print-fixture");
    const QString in = dir + "/plain.pdf";
    const QString out = dir + "/low.pdf";
    // An empty result stands for failure, whether in writing the plain file or in encrypting it.
    // The caller checks for it before it reads the document.
    if (!tarntest::writeFile(in, textDocument(3)))
    {
        return QByteArray();
    }
    const tarntest::ProcessResult result = tarntest::runProcess("qpdf", { "--encrypt", "u", "o", "256", "--print=low", "--", in, out });
    if (result.exitCode != 0)
    {
        // The reason is logged here, since the empty result cannot carry it.
        qWarning() << "qpdf failed:" << result.standardError;
        return QByteArray();
    }
    return tarntest::readFile(out);
}

// Reads the number behind "Pages:" in the output of pdfinfo. Without such a line, as when the file
// is missing, the result is -1, which matches no real page count.
int pageCountOf(const QString& fileName)
{
    const tarntest::ProcessResult result = tarntest::runProcess("pdfinfo", { fileName });
    const QRegularExpressionMatch match = QRegularExpression("Pages:\\s+(\\d+)").match(QString::fromUtf8(result.standardOutput));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

}   // namespace

class TestControllerPrint : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void resolutionFollowsPermission_data();
    void resolutionFollowsPermission();
    void cancelPrintsNothing();
    void printWritesTheChosenPages();
    void printerThatCannotStartIsReported();
};

void TestControllerPrint::resolutionFollowsPermission_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("highResolution");
    // The same file serves the first two rows. The password decides the permissions: the user may
    // print in low quality, the owner is not restricted.
    QTest::newRow("user password") << "u" << false;
    QTest::newRow("owner password") << "o" << true;
    // The empty password also selects the unencrypted fixture in the test.
    QTest::newRow("unencrypted") << "" << true;
}

void TestControllerPrint::resolutionFollowsPermission()
{
    QFETCH(QString, password);
    QFETCH(bool, highResolution);

    const QByteArray bytes = password.isEmpty() ? textDocument(3) : lowQualityPrintingFixture();
    QVERIFY(!bytes.isEmpty());
    pdf::PDFDocumentPointer document = readDocument(bytes, password);
    QVERIFY(document);

    TestWindow window(PDFProgramController::AllFeatures);
    // The document goes into the controller already read, so no password dialog gets in the way of
    // the print dialog.
    pdfviewer::PDFProgramControllerTestAccess::installAsRead(window.controller(), document);

    tarntest::ModalAnswerer answerer;
    // Stays at -1 if a dialog of another type appears, and the check for a positive resolution
    // then fails.
    int resolution = -1;
    QPrinter::PrinterMode mode = QPrinter::ScreenResolution;
    // The handler must be in place before the action is triggered: the print dialog is modal, and
    // trigger() does not return until it is closed.
    answerer.dialog([&](QDialog* dialog) {
        auto* printDialog = qobject_cast<PDFTarnPrintDialog*>(dialog);
        if (printDialog)
        {
            resolution = printDialog->getPrinter()->resolution();
            // The resolution of a high resolution printer depends on the system, so it is taken
            // from a fresh QPrinter instead of being written as a number. Whatever differs from it
            // counts as screen resolution.
            QPrinter highPrinter(QPrinter::HighResolution);
            mode = resolution == highPrinter.resolution() ? QPrinter::HighResolution : QPrinter::ScreenResolution;
        }
        // Rejected whatever its type, since a dialog left open would block the test.
        dialog->reject();
    });
    window.action(PDFActionManager::Print)->trigger();
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.unexpectedCount(), 0);
    QVERIFY(resolution > 0);
    QCOMPARE(mode, highResolution ? QPrinter::HighResolution : QPrinter::ScreenResolution);
    if (!highResolution)
    {
        // The mode above merely says that the value is not the high one, so this adds an upper
        // limit for the low quality case.
        QVERIFY(resolution < 300);
    }
}

void TestControllerPrint::cancelPrintsNothing()
{
    TestWindow window(PDFProgramController::AllFeatures);
    pdfviewer::PDFProgramControllerTestAccess::installAsRead(window.controller(), readDocument(textDocument(3)));
    const QString fileName = tarntest::makeScratchDir("controller-print-cancel") + "/cancelled.pdf";

    tarntest::ModalAnswerer answerer;
    answerer.dialog([&](QDialog* dialog) {
        if (auto* printDialog = qobject_cast<PDFTarnPrintDialog*>(dialog))
        {
            // The output is directed to a file before the dialog is cancelled. A job printed in
            // spite of the cancel would leave that file behind, which the last check would notice.
            printDialog->getPrinter()->setOutputFormat(QPrinter::PdfFormat);
            printDialog->getPrinter()->setOutputFileName(fileName);
        }
        dialog->reject();
    });
    window.action(PDFActionManager::Print)->trigger();
    QVERIFY(answerer.allAnswered());
    QVERIFY(!QFile::exists(fileName));
}

void TestControllerPrint::printWritesTheChosenPages()
{
    TestWindow window(PDFProgramController::AllFeatures);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    pdfviewer::PDFProgramControllerTestAccess::installAsRead(window.controller(), readDocument(textDocument(3)));
    // Page indexes start at 0, so this is the second page and the dialog has to offer "Current
    // page (2)". Processing events afterwards lets the view settle before the dialog asks for the
    // page.
    window.proxy()->goToPage(1);
    QCoreApplication::processEvents();
    const QString fileName = tarntest::makeScratchDir("controller-print-accept") + "/printed.pdf";

    tarntest::ModalAnswerer answerer;
    QString currentText;
    answerer.dialog([&](QDialog* dialog) {
        auto* printDialog = qobject_cast<PDFTarnPrintDialog*>(dialog);
        if (!printDialog)
        {
            // Another dialog is closed too, so the test goes on and fails on the empty currentText
            // instead of hanging.
            dialog->reject();
            return;
        }
        QPrinter* printer = printDialog->getPrinter();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(fileName);
        // Low resolution keeps the test quick.
        printer->setResolution(72);
        // The button is found by the start of its label, because the rest holds the page number.
        // click() acts like a user's click, so code connected to the button runs as well.
        for (QRadioButton* button : dialog->findChildren<QRadioButton*>())
        {
            if (button->text().startsWith("Current page"))
            {
                currentText = button->text();
                button->click();
            }
        }
        dialog->accept();
    });
    window.action(PDFActionManager::Print)->trigger();
    QVERIFY(answerer.allAnswered());
    QCOMPARE(currentText, QStringLiteral("Current page (2)"));
    QVERIFY(tarntest::qpdfCheck(fileName));
    // One page out of three shows that the choice in the dialog reached the print job.
    QCOMPARE(pageCountOf(fileName), 1);
}

void TestControllerPrint::printerThatCannotStartIsReported()
{
    TestWindow window(PDFProgramController::AllFeatures);
    pdfviewer::PDFProgramControllerTestAccess::installAsRead(window.controller(), readDocument(textDocument(2)));

    tarntest::ModalAnswerer answerer;
    answerer.dialog([&](QDialog* dialog) {
        if (auto* printDialog = qobject_cast<PDFTarnPrintDialog*>(dialog))
        {
            printDialog->getPrinter()->setOutputFormat(QPrinter::PdfFormat);
            // The folder does not exist, so the output file cannot be created and the print job
            // fails to start even though the dialog was accepted.
            printDialog->getPrinter()->setOutputFileName("/nonexistent-folder/printed.pdf");
            printDialog->getPrinter()->setResolution(72);
            dialog->accept();
            return;
        }
        dialog->reject();
    });
    // The second answer is for the message that follows the print dialog. It must be prepared now,
    // because both windows appear within the one trigger() call.
    answerer.messageBox(QMessageBox::Ok);
    window.action(PDFActionManager::Print)->trigger();
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Print"));
    // Just the first sentence is compared, so text after it may vary.
    QVERIFY(answerer.lastText().startsWith("The printer could not be started."));
}

QTEST_MAIN(TestControllerPrint)
#include "test_controller_print.moc"
