// SPDX-License-Identifier: AGPL-3.0-or-later
// The send-by-e-mail command: what it hands the e-mail dialog (the written document, its name and subject).
#include "controllerfixture.h"
#include "modalanswerer.h"

#include "dialogs/pdftarnemaildialog.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

using namespace controllerfixture;
using pdfviewer::PDFTarnEmailDialog;

// Runs the send-by-e-mail command on a window whose document was installed directly, then compares
// what the dialog shows and attaches with the expected values of a data row. Each row combines a
// document title with a file name, either of which may be absent. The dialog is inspected by a
// handler while it is open and then rejected, so the checks work on values copied out of it.
class TestControllerEmail : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void dialogGetsTheDocument_data();
    void dialogGetsTheDocument();
};

void TestControllerEmail::dialogGetsTheDocument_data()
{
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("attachment");
    QTest::newRow("unsaved with title") << QByteArray("Annual Report") << QString() << "Annual Report" << "document.pdf";
    // With both present, the title becomes the subject while the attachment keeps the file name.
    QTest::newRow("file with title") << QByteArray("Annual Report") << "report-2026.pdf" << "Annual Report" << "report-2026.pdf";
    QTest::newRow("file without title") << QByteArray() << "report-2026.pdf" << "report-2026.pdf" << "report-2026.pdf";
    QTest::newRow("unsaved without title") << QByteArray() << QString() << "" << "document.pdf";
}

void TestControllerEmail::dialogGetsTheDocument()
{
    QFETCH(QByteArray, title);
    QFETCH(QString, fileName);
    QFETCH(QString, subject);
    QFETCH(QString, attachment);

    TestWindow window(PDFProgramController::AllFeatures);
    // The document is installed without a file, and the name is set separately, so title and name
    // can be combined freely.
    pdfviewer::PDFProgramControllerTestAccess::installAsRead(window.controller(), readDocument(textDocument(3, title)));
    pdfviewer::PDFProgramControllerTestAccess::setFileName(window.controller(), fileName);
    QVERIFY(window.action(PDFActionManager::SendByEMail)->isEnabled());

    tarntest::ModalAnswerer answerer;
    QString shownSubject;
    QString shownName;
    QString attachmentRow;
    QByteArray data;
    // The handler must be registered before the trigger, because the dialog is open only while the
    // command runs.
    answerer.dialog([&](QDialog* dialog) {
        if (auto* emailDialog = qobject_cast<PDFTarnEmailDialog*>(dialog))
        {
            shownSubject = emailDialog->findChild<QLineEdit*>("subjectEdit")->text();
            shownName = emailDialog->getAttachmentFileName();
            attachmentRow = emailDialog->findChild<QLabel*>("attachmentLabel")->text();
            data = emailDialog->getAttachmentData();
        }
        dialog->reject();
    });
    window.action(PDFActionManager::SendByEMail)->trigger();
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(shownSubject, subject);
    QCOMPARE(shownName, attachment);
    // Only the start of the row is fixed, for example "report-2026.pdf (", so the text inside the
    // parentheses may vary.
    QVERIFY2(attachmentRow.startsWith(attachment + " ("), qPrintable(attachmentRow));

    // The bytes are a whole document: the same pages and title when read back.
    const QString path = tarntest::makeScratchDir("controller-email") + "/attached.pdf";
    QVERIFY(tarntest::writeFile(path, data));
    QVERIFY(tarntest::qpdfCheck(path));
    pdf::PDFDocumentPointer attached = readDocument(data);
    QVERIFY(attached);
    QCOMPARE(attached->getCatalog()->getPageCount(), size_t(3));
    QCOMPARE(attached->getInfo()->title, QString::fromLatin1(title));
    QVERIFY(tarntest::pdfToText(path).contains("Page 2"));
}

QTEST_MAIN(TestControllerEmail)
#include "test_controller_email.moc"
