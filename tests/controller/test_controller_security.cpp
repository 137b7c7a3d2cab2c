// SPDX-License-Identifier: AGPL-3.0-or-later
// The protection commands end to end: unlocking the permissions with the owner
// password, and encrypting anew through the settings dialog and our writer,
// checked with qpdf.
#include "controllerfixture.h"
#include "modalanswerer.h"

#include "pdfdocumentwriter.h"
#include "pdfsecurityhandlerfactory.h"
#include "pdftarnpermissions.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

using namespace controllerfixture;
using A = pdfviewer::PDFActionManager;
using pdfviewer::PDFProgramControllerTestAccess;

namespace
{

// The three texts are compared word for word with what the prompts and the window recorded, so a
// change of wording in the program must be repeated here. The first label belongs to the opening
// question, the retry label to each question after a wrong password.
const QString FirstUnlockLabel = QStringLiteral("The author of this document restricted what may be done with it.\n"
                                                "Enter the permissions password to unlock the greyed-out tools:");
const QString RetryUnlockLabel = QStringLiteral("That is not the permissions password of this document. Try again:");
// This is one whole entry of the window's m_calls, with its prefix and trailing number, not just
// the message text.
const QString UnlockedMessage = QStringLiteral("status:The document is unlocked - every tool is available. Saving keeps its protection.:8000");

// The bytes made by qpdf with the given arguments before the file names.
QByteArray qpdfEncrypted(const QByteArray& plain, const QStringList& arguments)
{
    // An empty result stands for any failure here: the input could not be written, or qpdf did not
    // exit with 0. Callers check for it, or for the null document that comes of reading it.
    const QString dir = tarntest::makeScratchDir(QStringLiteral("controller-security-fixture"));
    const QString in = dir + QStringLiteral("/plain.pdf");
    const QString out = dir + QStringLiteral("/encrypted.pdf");
    if (!tarntest::writeFile(in, plain))
        return QByteArray();
    // The "--" ends the option group opened by --encrypt. Without it qpdf would take the input
    // file name as one more encryption option.
    const tarntest::ProcessResult result = tarntest::runProcess(QStringLiteral("qpdf"), arguments + QStringList{ QStringLiteral("--"), in, out });
    // qpdf also exits with a non-zero code when it only has warnings, so a fixture with warnings
    // is rejected too.
    if (result.exitCode != 0)
    {
        qWarning() << "qpdf failed:" << result.standardError;
        return QByteArray();
    }
    return tarntest::readFile(out);
}

// Two pages titled "Locked", with open password "u", owner password "o", a 256-bit key and no
// right to modify. The encryption draws random values, so two calls give different bytes; a test
// that compares against the source must keep the result of one call.
QByteArray lockedBytes()
{
    return qpdfEncrypted(textDocument(2, "Locked"), { "--encrypt", "u", "o", "256", "--modify=none" });
}

// Read with one password, given once (the fixture's reader would ask for ever).
pdf::PDFDocumentPointer readOnce(const QByteArray& bytes, const QString& password)
{
    // The fixed password callback makes a wrong password end in a result other than OK, which
    // becomes a null pointer below. That lets the tests assert a refusal with a plain
    // QVERIFY(!...).
    pdf::PDFDocumentReader reader(nullptr, tarntest::fixedPassword(password), true, false);
    pdf::PDFDocument document = reader.readFromBuffer(bytes);
    if (reader.getReadingResult() != pdf::PDFDocumentReader::Result::OK)
        return nullptr;
    return pdf::PDFDocumentPointer(new pdf::PDFDocument(std::move(document)));
}

// Only exit code 0 counts, so a refused password, a damaged file and a file with mere warnings all
// give false.
bool qpdfCheckWith(const QString& path, const QString& password)
{
    return tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--password=") + password, QStringLiteral("--check"), path }).exitCode == 0;
}

// Takes whatever document the controller holds at the moment of the call, so it must run before an
// Undo. A failed write is only logged and the path is returned all the same; the failure then
// shows in the checks that read the file.
QString writeCurrent(PDFProgramController* controller, const QString& name)
{
    const QString path = tarntest::makeScratchDir(QStringLiteral("controller-security")) + QLatin1Char('/') + name;
    const pdf::PDFOperationResult result = pdf::PDFDocumentWriter().write(path, controller->getDocument(), true);
    if (!result)
        qWarning() << "writing failed:" << result.getErrorMessage();
    return path;
}

// Only the standard output is returned. When qpdf cannot open the file the expected lines are
// missing from it, and the caller's comparison fails.
QByteArray showEncryption(const QString& path, const QString& password)
{
    return tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--password=") + password, QStringLiteral("--show-encryption"), path })
        .standardOutput;
}

// Gives the first line that begins with the prefix, for instance "R = 6" for "R = ", or a null
// array when there is none. Two missing lines compare equal, so a caller comparing two files must
// first check that one result is not empty.
QByteArray encryptionLine(const QByteArray& shown, const QByteArray& start)
{
    for (const QByteArray& line : shown.split('\n'))
    {
        if (line.startsWith(start))
            return line;
    }
    return QByteArray();
}

// Fills the encryption dialog and presses OK.
struct Choice
{
    // A default Choice therefore asks for no encryption at all, which the "none" row of
    // encrypt_data() uses as it stands.
    int algorithm = pdf::PDFSecurityHandlerFactory::None;
    // The contents and permissions hold object names of widgets in the dialog, looked up with
    // findChild(). Renaming a widget there gives a null pointer here.
    QString contents = QStringLiteral("encryptAllRadioButton");
    // Left empty, the box for the open password is not touched and the document can be opened
    // without one.
    QString user;
    QString owner;
    QStringList permissions;
};

// Only queues the answer, so it has to be called before the action is triggered. The choice is
// captured by value because the lambda runs later, when the dialog is up.
void answerEncryptionDialog(tarntest::ModalAnswerer& answerer, const Choice& choice)
{
    answerer.dialog([choice](QDialog* dialog) {
        QComboBox* combo = dialog->findChild<QComboBox*>(QStringLiteral("algorithmComboBox"));
        // The entry is found by its data, the algorithm value, and not by its row, so the order of
        // the list does not matter.
        combo->setCurrentIndex(combo->findData(choice.algorithm));
        dialog->findChild<QRadioButton*>(choice.contents)->setChecked(true);
        if (!choice.user.isEmpty())
        {
            // click() toggles and emits clicked() as a user's press would, so the box must start
            // unchecked. The password is typed after that.
            dialog->findChild<QCheckBox*>(QStringLiteral("userPasswordEnableCheckBox"))->click();
            dialog->findChild<QLineEdit*>(QStringLiteral("userPasswordEdit"))->setText(choice.user);
        }
        if (!choice.owner.isEmpty())
            dialog->findChild<QLineEdit*>(QStringLiteral("ownerPasswordEdit"))->setText(choice.owner);
        // Boxes are only ticked, never cleared: a permission that is not listed keeps the state
        // the dialog gave it.
        for (const QString& name : choice.permissions)
            dialog->findChild<QCheckBox*>(name)->setChecked(true);
        dialog->accept();
    });
}

}   // namespace

// QTest keeps the column values in QVariant, which needs Choice as a metatype. The macro has to
// stand at global scope, after the full definition; the name is still visible here because the
// namespace is unnamed.
Q_DECLARE_METATYPE(Choice)

class ControllerSecurityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void unlockWithRetry();
    void unlockCancelledOrNotRestricted();
    // Runs before encrypt() and supplies its rows; Qt Test pairs the two by the _data suffix.
    void encrypt_data();
    void encrypt();
    void encryptionRefused();
    void reauthorizationRequired();
    void encryptForCertificate();
    void propertiesWithoutChanges();
    void propertiesWritesDefaultMetadata();
    void propertiesUnlockButtonRunsUnlock();
};

void ControllerSecurityTest::initTestCase()
{
    prepareApplication();
    // A skip in initTestCase() skips all the tests of the class, so none of them checks for qpdf
    // again.
    if (!tarntest::hasProgram(QStringLiteral("qpdf")))
        QSKIP("qpdf is needed for the encrypted fixtures and checks");
}

void ControllerSecurityTest::unlockWithRetry()
{
    // Kept for the whole test, since the saved file is later compared with the encryption of
    // exactly these bytes.
    const QByteArray locked = lockedBytes();
    QVERIFY(!locked.isEmpty());
    pdf::PDFDocumentPointer document = readDocument(locked, QStringLiteral("u"));
    QVERIFY(document);

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    PDFProgramControllerTestAccess::installAsRead(controller, document);
    // Optimize stands in for the tools that the restrictions grey out. It and the unlock action
    // must swap their states once the owner password is accepted, and swap back on Undo.
    QVERIFY(window.action(A::UnlockPermissions)->isEnabled());
    QVERIFY(!window.action(A::Optimize)->isEnabled());

    tarntest::ModalAnswerer answerer;
    // Both answers are queued before trigger(), which does not return until the modal prompts are
    // done. "u" opens the document but gives no owner rights, so it must lead to the retry
    // question, and "o" then ends it.
    answerer.inputDialog(QStringLiteral("u"));   // the open password is not the owner's
    answerer.inputDialog(QStringLiteral("o"));
    window.action(A::UnlockPermissions)->trigger();

    QCOMPARE(answerer.unexpectedCount(), 0);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.seen().size(), 2);
    QCOMPARE(answerer.seen()[0].title, QStringLiteral("Enter Permissions Password"));
    QCOMPARE(answerer.seen()[0].text, FirstUnlockLabel);
    QCOMPARE(answerer.seen()[1].text, RetryUnlockLabel);
    // Unlocking installs a new document and leaves the old one alone. The local pointer keeps the
    // old one alive, so the addresses can be compared here and again after Undo.
    QVERIFY(controller->getDocument() != document.data());
    QCOMPARE(controller->getDocument()->getStorage().getSecurityHandler()->getAuthorizationResult(),
             pdf::PDFSecurityHandler::AuthorizationResult::OwnerAuthorized);
    QVERIFY(window.action(A::Optimize)->isEnabled());
    QVERIFY(!window.action(A::UnlockPermissions)->isEnabled());
    QVERIFY(window.m_calls.contains(UnlockedMessage));
    QVERIFY(!window.windowTitle().contains(QStringLiteral("(Protected)")));
    QCOMPARE(controller->getDocument()->getInfo()->title, QStringLiteral("Locked"));

    // Saving keeps the protection as it was.
    const QString originalPath = tarntest::makeScratchDir(QStringLiteral("controller-security")) + QStringLiteral("/original.pdf");
    // Written out so that qpdf can describe it. It must still be there after writeCurrent(), which
    // asks for a scratch directory of the same name.
    QVERIFY(tarntest::writeFile(originalPath, locked));
    const QString savedPath = writeCurrent(controller, QStringLiteral("unlocked.pdf"));
    QVERIFY(qpdfCheckWith(savedPath, QStringLiteral("u")));
    QVERIFY(qpdfCheckWith(savedPath, QStringLiteral("o")));
    const QByteArray original = showEncryption(originalPath, QStringLiteral("u"));
    const QByteArray saved = showEncryption(savedPath, QStringLiteral("u"));
    // Guards the next comparisons: if qpdf had printed nothing for both files, two empty lines
    // would pass as equal.
    QVERIFY(!encryptionLine(saved, "R = ").isEmpty());
    QCOMPARE(encryptionLine(saved, "R = "), encryptionLine(original, "R = "));
    QCOMPARE(encryptionLine(saved, "P = "), encryptionLine(original, "P = "));
    QVERIFY(saved.contains("modify other: not allowed"));
    // qpdf opens an unencrypted file whatever password it is given, so this failure shows that the
    // saved file is still protected.
    QVERIFY(tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--password=wrong"), QStringLiteral("--check"), savedPath }).exitCode != 0);

    // Undo brings the restrictions back.
    window.action(A::Undo)->trigger();
    QCOMPARE(controller->getDocument(), document.data());
    QVERIFY(!window.action(A::Optimize)->isEnabled());
    QVERIFY(window.action(A::UnlockPermissions)->isEnabled());
}

void ControllerSecurityTest::unlockCancelledOrNotRestricted()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    pdf::PDFDocumentPointer locked = readDocument(lockedBytes(), QStringLiteral("u"));
    QVERIFY(locked);
    PDFProgramControllerTestAccess::installAsRead(controller, locked);

    {
        tarntest::ModalAnswerer answerer;
        // A wrong password followed by a cancelled retry: the same document pointer must remain
        // and the success message must not appear.
        answerer.inputDialog(QStringLiteral("nope"));
        answerer.inputDialog(QString(), false);
        window.action(A::UnlockPermissions)->trigger();
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen()[1].text, RetryUnlockLabel);
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(controller->getDocument(), locked.data());
        QVERIFY(!window.m_calls.contains(UnlockedMessage));
    }

    // A document without restrictions has nothing to unlock: no question at all.
    pdf::PDFDocumentPointer plain = readDocument(textDocument(1));
    PDFProgramControllerTestAccess::installAsRead(controller, plain);
    tarntest::ModalAnswerer answerer;
    // The slot is called directly because a disabled QAction ignores trigger(), and the test would
    // then pass without reaching the code.
    controller->onActionUnlockPermissionsTriggered();
    // Runs the event loop briefly, so that a prompt opened with a delay would be seen before the
    // count is checked.
    QTest::qWait(30);
    QCOMPARE(answerer.seen().size(), 0);
    QCOMPARE(controller->getDocument(), plain.data());
}

void ControllerSecurityTest::encrypt_data()
{
    QTest::addColumn<bool>("withId");
    QTest::addColumn<Choice>("choice");
    // Each string must occur somewhere in the output of qpdf --show-encryption, for every password
    // that opens the file.
    QTest::addColumn<QStringList>("expected");

    Choice aes256;
    aes256.algorithm = pdf::PDFSecurityHandlerFactory::AES_256;
    aes256.user = QStringLiteral("u");
    aes256.owner = QStringLiteral("o");
    aes256.permissions = QStringList{ QStringLiteral("permPrintLowResolutionCheckBox"), QStringLiteral("permCopyContentCheckBox") };
    // P is a signed 32-bit set of flags. With every permission bit clear but the reserved high
    // bits set it is -4096 + 192 = -3904; printing adds 4 and copying adds 16, which gives -3884.
    // High resolution printing has a bit of its own, which stays clear.
    QTest::newRow("aes-256 user and owner, print and copy, no id")
        << false << aes256
        << QStringList{ "R = 6", "P = -3884", "stream encryption method: AESv3", "print low resolution: allowed", "extract for any purpose: allowed",
                        "modify other: not allowed", "print high resolution: not allowed" };
    QTest::newRow("aes-256 with id") << true << aes256 << QStringList{ "R = 6", "P = -3884" };

    Choice aes128;
    aes128.algorithm = pdf::PDFSecurityHandlerFactory::AES_128;
    aes128.owner = QStringLiteral("o");
    // With no open password, encrypt() checks this file with the empty password as well as with
    // "o".
    QTest::newRow("aes-128 owner only") << true << aes128 << QStringList{ "R = 4", "stream encryption method: AESv2" };

    Choice rc4 = aes128;
    rc4.algorithm = pdf::PDFSecurityHandlerFactory::RC4;
    // R is 4 here just as for AES-128, so only the encryption method line tells the two rows
    // apart.
    QTest::newRow("rc4 owner only, no id") << false << rc4 << QStringList{ "R = 4", "stream encryption method: RC4" };

    Choice metadata = aes256;
    metadata.contents = QStringLiteral("encryptAllExceptMetadataRadioButton");
    QTest::newRow("all but metadata") << true << metadata << QStringList{ "R = 6", "stream encryption method: AESv3" };

    Choice attachments = aes256;
    attachments.contents = QStringLiteral("encryptFileAttachmentsOnlyRadioButton");
    // Streams and strings stay readable in this mode, yet the open password copied from aes256 is
    // still set, so encrypt() also expects a wrong password to be refused.
    QTest::newRow("attachments only") << true << attachments
                                      << QStringList{ "stream encryption method: none", "string encryption method: none", "file encryption method: AESv3" };

    QTest::newRow("none") << true << Choice() << QStringList{ "File is not encrypted" };
}

void ControllerSecurityTest::encrypt()
{
    QFETCH(bool, withId);
    QFETCH(Choice, choice);
    QFETCH(QStringList, expected);

    // The packet is stored without a filter, so a search for these bytes in the written file tells
    // whether the metadata was encrypted.
    const QByteArray xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">Plain packet</x:xmpmeta>";
    const QByteArray content = "BT /F1 24 Tf 72 720 Td (Secret garden) Tj ET";
    // The references follow the position in the list: the fourth string is the page content (4 0
    // R), the sixth the metadata and the seventh the Info dictionary. Inserting an object means
    // renumbering them. The stream lengths are computed, so the texts can be changed freely.
    const QByteArray plain = tarntest::buildPdf(
        { "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
          "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
                                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                 "<< /Type /Metadata /Subtype /XML /Length " + QByteArray::number(xmp.size()) + " >>\nstream\n" + xmp + "\nendstream",
                                 "<< /Title (Garden) >>" },
                               "/Info 7 0 R " + (withId ? QByteArray("/ID [<A1B2C3D4A1B2C3D4A1B2C3D4A1B2C3D4> <A1B2C3D4A1B2C3D4A1B2C3D4A1B2C3D4>]") : QByteArray()));
    pdf::PDFDocumentPointer document = readDocument(plain);
    QVERIFY(document);
    // Checks the fixture itself: the rows without an identifier prove nothing unless the reader
    // really finds none.
    QCOMPARE(document->getIdPart(0).isEmpty(), !withId);

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    PDFProgramControllerTestAccess::installAsRead(controller, document);
    QVERIFY(window.action(A::Encryption)->isEnabled());

    tarntest::ModalAnswerer answerer;
    answerEncryptionDialog(answerer, choice);
    // Follows the settings dialog in the queue. Without encryption there is no new owner password
    // to confirm, and an answer left over would fail allAnswered().
    if (choice.algorithm != pdf::PDFSecurityHandlerFactory::None)
        answerer.inputDialog(choice.owner);   // the new owner password, confirmed
    window.action(A::Encryption)->trigger();
    QCOMPARE(answerer.unexpectedCount(), 0);
    QVERIFY(answerer.allAnswered());
    if (choice.algorithm != pdf::PDFSecurityHandlerFactory::None)
    {
        QCOMPARE(answerer.seen().back().title, QStringLiteral("Confirm New Password"));
        QCOMPARE(answerer.seen().back().text, QStringLiteral("Enter the new owner password once more to confirm it"));
    }
    QVERIFY(controller->getDocument() != document.data());

    // Every run of other characters in the row's name becomes one underscore, so "rc4 owner only,
    // no id" is written to rc4_owner_only_no_id.pdf and each row has its own file.
    const QString path = writeCurrent(controller, QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^a-z0-9]+"), "_") + ".pdf");
    const QByteArray bytes = tarntest::readFile(path);
    // The packet must be in clear unless everything is encrypted. The "none" row keeps the default
    // contents, encryptAllRadioButton, so it needs the second condition to expect readable
    // metadata.
    QCOMPARE(bytes.contains(xmp), choice.contents != QStringLiteral("encryptAllRadioButton") || choice.algorithm == pdf::PDFSecurityHandlerFactory::None);
    // For the owner-only rows the first entry is an empty string, which tests opening without a
    // password.
    const QStringList passwords = choice.algorithm == pdf::PDFSecurityHandlerFactory::None ? QStringList{ QString() } : QStringList{ choice.user, choice.owner };
    for (const QString& password : passwords)
    {
        const QByteArray shown = showEncryption(path, password);
        for (const QString& line : expected)
            QVERIFY2(shown.contains(line.toLatin1()), shown.constData());
        QVERIFY2(qpdfCheckWith(path, password), qPrintable(password));
        // Our reader opens it with either password.
        pdf::PDFDocumentPointer reread = readDocument(bytes, password);
        QVERIFY(reread);
        QCOMPARE(reread->getInfo()->title, QStringLiteral("Garden"));
        // The written file must carry an identifier even if the source had none; where the source
        // had one, its first part must be unchanged.
        QVERIFY(!reread->getIdPart(0).isEmpty());
        if (withId)
            QCOMPARE(reread->getIdPart(0), document->getIdPart(0));
    }
    // A wrong password has to be refused only where an open password is set. With just an owner
    // password the empty password must open the file, and the "none" row needs neither check.
    if (!choice.user.isEmpty())
        QVERIFY(!readOnce(bytes, QStringLiteral("wrong")));
    else if (choice.algorithm != pdf::PDFSecurityHandlerFactory::None)
        QVERIFY(readOnce(bytes, QString()));

    // The identifier made before the dialog is the one the keys were made with.
    if (!withId && choice.algorithm != pdf::PDFSecurityHandlerFactory::None)
        QCOMPARE(controller->getDocument()->getIdPart(0).size(), 16);

    // One undo step back to the plain document.
    window.action(A::Undo)->trigger();
    QCOMPARE(controller->getDocument(), document.data());
}

void ControllerSecurityTest::encryptionRefused()
{
    // Read with the open password only: the owner password is needed first.
    pdf::PDFDocumentPointer locked = readDocument(lockedBytes(), QStringLiteral("u"));
    QVERIFY(locked);
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    PDFProgramControllerTestAccess::installAsRead(controller, locked);
    // Unlike Optimize in unlockWithRetry(), this action stays enabled for a reader with the open
    // password only; the owner password is asked for when it is triggered.
    QVERIFY(window.action(A::Encryption)->isEnabled());

    {
        tarntest::ModalAnswerer answerer;
        // The open password is refused, the second question is cancelled, and a message box then
        // reports the denial. The settings dialog never appears, so exactly three dialogs are
        // seen.
        answerer.inputDialog(QStringLiteral("u"));
        answerer.inputDialog(QString(), false);
        answerer.messageBox(QMessageBox::Ok);
        window.action(A::Encryption)->trigger();
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(answerer.seen().size(), 3);
        QCOMPARE(answerer.seen()[0].text, QStringLiteral("Enter password to access document content"));
        QCOMPARE(answerer.seen()[1].text, QStringLiteral("The password you entered is wrong.\nEnter password to access document content"));
        QCOMPARE(answerer.lastTitle(), QStringLiteral("Tarn Test"));
        QCOMPARE(answerer.lastText(), QStringLiteral("Permission to change document security is denied."));
        QCOMPARE(controller->getDocument(), locked.data());
    }

    // With the owner password the dialog opens on the owner-authorised copy.
    tarntest::ModalAnswerer second;
    second.inputDialog(QStringLiteral("o"));
    second.dialog([](QDialog* dialog) { dialog->reject(); });
    window.action(A::Encryption)->trigger();
    QCOMPARE(second.unexpectedCount(), 0);
    QVERIFY(second.allAnswered());
    // The settings were rejected, yet the document has changed: the copy authorised with the owner
    // password stays installed although its encryption was not altered.
    QVERIFY(controller->getDocument() != locked.data());
    QCOMPARE(controller->getDocument()->getStorage().getSecurityHandler()->getAuthorizationResult(),
             pdf::PDFSecurityHandler::AuthorizationResult::OwnerAuthorized);
}

void ControllerSecurityTest::reauthorizationRequired()
{
    pdf::PDFDocumentPointer document = readDocument(textDocument(1, "Plain"));
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    PDFProgramControllerTestAccess::installAsRead(controller, document);

    Choice choice;
    choice.algorithm = pdf::PDFSecurityHandlerFactory::AES_256;
    choice.owner = QStringLiteral("secret");
    tarntest::ModalAnswerer answerer;
    answerEncryptionDialog(answerer, choice);
    // Two letters of "secret" swapped, so the confirmation must be asked once more; cancelling
    // that question has to discard the chosen settings.
    answerer.inputDialog(QStringLiteral("secrte"));
    answerer.inputDialog(QString(), false);
    answerer.messageBox(QMessageBox::Ok);
    window.action(A::Encryption)->trigger();
    QCOMPARE(answerer.unexpectedCount(), 0);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Tarn Test"));
    QCOMPARE(answerer.lastText(), QStringLiteral("Reauthorization is required to change document encryption."));
    // The confirmation asks for the new owner password, and says so once more after a wrong one.
    QStringList prompts;
    // The record also holds the settings dialog and the final message box, so the confirmation
    // prompts are picked out by title before their texts and order are compared.
    for (const tarntest::ModalAnswerer::Seen& seen : answerer.seen())
    {
        if (seen.title == QStringLiteral("Confirm New Password"))
            prompts << seen.text;
    }
    QCOMPARE(prompts, QStringList({ QStringLiteral("Enter the new owner password once more to confirm it"),
                                    QStringLiteral("That is not the new owner password.\nEnter the new owner password once more to confirm it") }));
    QCOMPARE(controller->getDocument(), document.data());
    QVERIFY(!controller->getDocument()->getStorage().getSecurityHandler()->isEncrypted());
}

void ControllerSecurityTest::encryptForCertificate()
{
    if (!tarntest::hasProgram(QStringLiteral("openssl")))
        QSKIP("openssl is needed");
    // The user's own certificate, its key protected by a password.
    QTemporaryDir home;
    // The directory is deleted when this object goes out of scope. It is declared first, so the
    // key file outlasts both runs and the reading at the end.
    QVERIFY(home.isValid());
    const QString folderPath = tarntest::makeUserCertificateFolder(home.path());
    QVERIFY(!folderPath.isEmpty());
    const QDir folder(folderPath);
    // "mine" protects the private key, not the document. It is the answer to the prompt in the
    // second run and the password for reading the file again.
    QVERIFY(tarntest::makeKeyFile(folder.filePath(QStringLiteral("me.p12")), QStringLiteral("Me"), QStringLiteral("mine"), home.path()));

    pdf::PDFDocumentPointer document = readDocument(textDocument(1, "Plain"));
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    PDFProgramControllerTestAccess::installAsRead(controller, document);
    Choice choice;
    // answerEncryptionDialog() touches no certificate widget, so the test relies on the dialog
    // having a certificate selected by itself. The passwords stay empty, and the only prompt is
    // for the key.
    choice.algorithm = pdf::PDFSecurityHandlerFactory::Certificate;
    choice.permissions = QStringList{ QStringLiteral("permCopyContentCheckBox") };

    {
        // The key's password is asked to authorise again; giving it up changes nothing.
        tarntest::ModalAnswerer answerer;
        answerEncryptionDialog(answerer, choice);
        answerer.inputDialog(QString(), false);
        answerer.messageBox(QMessageBox::Ok);
        window.action(A::Encryption)->trigger();
        QCOMPARE(answerer.unexpectedCount(), 0);
        QVERIFY(answerer.allAnswered());
        QCOMPARE(answerer.lastText(), QStringLiteral("Reauthorization is required to change document encryption."));
        QCOMPARE(controller->getDocument(), document.data());
    }

    tarntest::ModalAnswerer answerer;
    answerEncryptionDialog(answerer, choice);
    answerer.inputDialog(QStringLiteral("mine"));
    window.action(A::Encryption)->trigger();
    QCOMPARE(answerer.unexpectedCount(), 0);
    QVERIFY(answerer.allAnswered());
    const pdf::PDFSecurityHandler* handler = controller->getDocument()->getStorage().getSecurityHandler();
    QCOMPARE(handler->getMode(), pdf::EncryptionMode::PublicKey);

    // Written and read again with the same key; the text is not in clear.
    const QString path = writeCurrent(controller, QStringLiteral("certificate.pdf"));
    const QByteArray bytes = tarntest::readFile(path);
    // The name of the security handler stays readable because the encryption dictionary is not
    // itself encrypted. "Plain", the document's title, must not be found.
    QVERIFY(bytes.contains("/Adobe.PubSec"));
    QVERIFY(!bytes.contains("Plain"));
    pdf::PDFDocumentPointer reread = readDocument(bytes, QStringLiteral("mine"));
    QVERIFY(reread);
    QCOMPARE(reread->getStorage().getSecurityHandler()->getMode(), pdf::EncryptionMode::PublicKey);
    // Only copying was ticked in the choice, so one allowed and one refused permission show that
    // the flags survived the writing and reading.
    QVERIFY(reread->getStorage().getSecurityHandler()->isAllowed(pdf::Permission::CopyContent));
    QVERIFY(!reread->getStorage().getSecurityHandler()->isAllowed(pdf::Permission::Modify));
    QVERIFY(!readOnce(bytes, QStringLiteral("wrong")));

    window.action(A::Undo)->trigger();
    QCOMPARE(controller->getDocument(), document.data());
}

void ControllerSecurityTest::propertiesWithoutChanges()
{
    pdf::PDFDocumentPointer document = readDocument(textDocument(1, "Plain"));
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    PDFProgramControllerTestAccess::installAsRead(controller, document);
    QVERIFY(window.action(A::Properties)->isEnabled());

    tarntest::ModalAnswerer answerer;
    // Accepting the untouched dialog must neither replace the document nor leave an undo step,
    // which would offer to undo nothing.
    answerer.dialog([](QDialog* dialog) { dialog->accept(); });
    window.action(A::Properties)->trigger();
    QCOMPARE(answerer.unexpectedCount(), 0);
    QVERIFY(answerer.allAnswered());
    QCOMPARE(controller->getDocument(), document.data());
    QVERIFY(!window.action(A::Undo)->isEnabled());
}

void ControllerSecurityTest::propertiesWritesDefaultMetadata()
{
    pdf::PDFDocumentPointer document = readDocument(textDocument(1, "Plain"));
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    PDFProgramControllerTestAccess::installAsRead(controller, document);

    tarntest::ModalAnswerer answerer;
    answerer.dialog([](QDialog* dialog) {
        QPushButton* button = dialog->findChild<QPushButton*>(QStringLiteral("xmpMetadataDefaultPushButton"));
        // The null test comes first, so a renamed button is reported as a failed check and not
        // dereferenced.
        QVERIFY(button && button->isEnabled());
        button->click();
        dialog->accept();
    });
    window.action(A::Properties)->trigger();
    QCOMPARE(answerer.unexpectedCount(), 0);
    QVERIFY(controller->getDocument() != document.data());
    QVERIFY(window.action(A::Undo)->isEnabled());

    const QString path = writeCurrent(controller, QStringLiteral("metadata.pdf"));
    QVERIFY(tarntest::qpdfCheck(path));
    // This test needs pdfinfo besides qpdf. Its -meta option prints the XMP packet, so the
    // metadata is confirmed by a reader other than our own.
    const QByteArray meta = tarntest::runProcess(QStringLiteral("pdfinfo"), { QStringLiteral("-meta"), path }).standardOutput;
    QVERIFY2(meta.contains("x:xmpmeta"), meta.constData());
    pdf::PDFDocumentPointer reread = readDocument(tarntest::readFile(path));
    QVERIFY(reread);
    QCOMPARE(reread->getInfo()->title, QStringLiteral("Plain"));

    window.action(A::Undo)->trigger();
    QCOMPARE(controller->getDocument(), document.data());
}

void ControllerSecurityTest::propertiesUnlockButtonRunsUnlock()
{
    pdf::PDFDocumentPointer locked = readDocument(lockedBytes(), QStringLiteral("u"));
    QVERIFY(locked);
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    PDFProgramControllerTestAccess::installAsRead(controller, locked);

    tarntest::ModalAnswerer answerer;
    answerer.dialog([](QDialog* dialog) {
        QPushButton* button = dialog->findChild<QPushButton*>(QStringLiteral("unlockPermissionsButton"));
        // Nothing here closes the dialog after the click; the button itself has to lead on to the
        // password question. If the button is missing, reject() lets trigger() return, and the
        // unused answer then fails the test.
        if (button)
            button->click();
        else
            dialog->reject();
    });
    answerer.inputDialog(QStringLiteral("o"));
    window.action(A::Properties)->trigger();
    QCOMPARE(answerer.unexpectedCount(), 0);
    QVERIFY(answerer.allAnswered());
    // The last prompt carries the first label, so "o" was accepted at once with no retry.
    QCOMPARE(answerer.lastText(), FirstUnlockLabel);
    QCOMPARE(controller->getDocument()->getStorage().getSecurityHandler()->getAuthorizationResult(),
             pdf::PDFSecurityHandler::AuthorizationResult::OwnerAuthorized);
    QVERIFY(window.m_calls.contains(UnlockedMessage));
}

// The .moc file is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(ControllerSecurityTest)
#include "test_controller_security.moc"
