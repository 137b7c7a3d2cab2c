// SPDX-License-Identifier: AGPL-3.0-or-later
// The window's e-mail commands: the ribbon's mail server button runs the mail server dialog, and the
// send command is offered with a document.
#include "../controller/controllerfixture.h"
#include "modalanswerer.h"

#include "dialogs/pdftarnemaildialog.h"
#include "dialogs/pdftarnmailserverdialog.h"
#include "windows/pdfeditormainwindow.h"

#include <QtWidgets/QLineEdit>

using namespace controllerfixture;
using pdfviewer::PDFEditorMainWindow;

// Triggers the window's mail actions and answers the modal dialogs they open. A ModalAnswerer gets
// its handler before the action is triggered, because the dialog opens and closes inside
// trigger(). The handler hands what it saw back through captured locals, which are compared
// afterwards.
class MailServerCommandTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void mailServerCommandRunsTheDialog();
    void sendCommandIsOffered();
};

void MailServerCommandTest::mailServerCommandRunsTheDialog()
{
    PDFEditorMainWindow window;
    QAction* mailServer = window.findChild<QAction*>("actionMailServer");
    QVERIFY(mailServer);
    QVERIFY(mailServer->isVisible());
    QVERIFY(mailServer->isEnabled());

    tarntest::ModalAnswerer answerer;
    bool shown = false;
    answerer.dialog([&shown](QDialog* dialog) {
        // The cast gives null for a dialog of another class, so shown also proves which dialog was
        // opened.
        shown = qobject_cast<pdfviewer::PDFTarnMailServerDialog*>(dialog) != nullptr;
        dialog->findChild<QLineEdit*>("hostEdit")->setText("smtp.example.org");
        dialog->findChild<QLineEdit*>("fromAddressEdit")->setText("me@example.org");
        dialog->accept();
    });
    mailServer->trigger();
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.unexpectedCount(), 0);
    QVERIFY(shown);
    QCOMPARE(answerer.seen().front().title, QStringLiteral("Mail Server"));
    // Asked of the class after its dialog has closed, so the configured state has to outlast the
    // dialog.
    QVERIFY(pdfviewer::PDFTarnMailServerDialog::isConfigured());
}

void MailServerCommandTest::sendCommandIsOffered()
{
    PDFEditorMainWindow window;
    QAction* send = window.findChild<QAction*>("actionSend_by_E_Mail");
    QVERIFY(send->isVisible());
    // Without a document the command is visible but disabled; opening one below enables it.
    QVERIFY(!send->isEnabled());
    const QString path = tarntest::makeScratchDir("mail-command") + "/letter.pdf";
    QVERIFY(tarntest::writeFile(path, textDocument(1)));
    openAndWait(window.getProgramController(), path);
    QVERIFY(send->isEnabled());

    tarntest::ModalAnswerer answerer;
    QString name;
    answerer.dialog([&name](QDialog* dialog) {
        // Should some other dialog open, name stays empty and the comparison at the end fails.
        if (auto* email = qobject_cast<pdfviewer::PDFTarnEmailDialog*>(dialog))
        {
            name = email->getAttachmentFileName();
        }
        // Rejected, so the test reads the file name from the dialog without confirming it.
        dialog->reject();
    });
    send->trigger();
    QVERIFY(answerer.allAnswered());
    QCOMPARE(name, QStringLiteral("letter.pdf"));
}

QTEST_MAIN(MailServerCommandTest)
#include "test_mailservercommand.moc"
