// SPDX-License-Identifier: AGPL-3.0-or-later
// Saving: Save and Save As, the redaction and signature questions, the
// incremental update of signed files, failed writes that change nothing, and
// files that another program changed meanwhile.

#include "controllerfixture.h"
#include "modalanswerer.h"

#include "controller/pdfundoredomanager.h"

#include "pdfdocumentbuilder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

using namespace controllerfixture;
using tarntest::ModalAnswerer;

namespace
{

// One page with two redaction marks that were never applied.
QByteArray redactedDocument()
{
    // The text sits at height 720, inside the first mark, while the second mark covers an empty
    // area. Both count, since the warning is about marks and not about what lies under them.
    const QByteArray content = "BT /F1 24 Tf 72 720 Td (Secret salary figures) Tj ET";
    // The references rely on the order of the strings: catalog 1, page tree 2, page 3, content 4,
    // font 5 and the two marks 6 and 7.
    return buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R "
                      "/Annots [6 0 R 7 0 R] >>",
                      "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                      "<< /Type /Annot /Subtype /Redact /Rect [70 710 300 740] >>",
                      "<< /Type /Annot /Subtype /Redact /Rect [70 600 300 630] >>" });
}

// A signed signature field (its value is a signature dictionary) and an /ID,
// as a signed file has.
QByteArray signedDocument()
{
    const QByteArray content = "BT /F1 24 Tf 72 720 Td (Signed contract) Tj ET";
    // Object 6 is both the form field and its widget on the page, and its /V leads to the
    // signature dictionary, object 7. /ByteRange and /Contents are fixed values not computed from
    // the file: the document counts as signed, but the signature would not verify.
    return buildPdf({ "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /SigFlags 3 >> >>",
                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R "
                      "/Annots [6 0 R] >>",
                      "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /Rect [0 0 0 0] /F 132 /P 3 0 R /V 7 0 R >>",
                      "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 100 200 300] "
                      "/Contents <0011223344> >>" },
                    "/ID [<0123456789abcdef0123456789abcdef> <0123456789abcdef0123456789abcdef>] ");
}

// The current document with its title changed, as one change.
void changeTitle(PDFProgramController* controller, const QString& title)
{
    // Builds a changed document from the current one and hands it to the controller as an edit,
    // which can be undone. A failed QVERIFY in here leaves this helper but not the test that
    // called it, so the test runs on with the old title.
    pdf::PDFDocumentModifier modifier(controller->getDocument());
    modifier.getBuilder()->setDocumentTitle(title);
    modifier.markReset();
    QVERIFY(modifier.finalize());
    controller->onDocumentModified(pdf::PDFModifiedDocument(modifier.getDocument(), nullptr, uint32_t(0xC1)));
}

}   // namespace

// Questions are answered through a ModalAnswerer that is filled before the controller is called,
// as the dialogs run inside that call. The results are then read from the disk and from the
// controller's state, since the two must agree after a save and after a refusal.
class ControllerSavingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void saveAsWritesTheChangedDocument();
    void saveWithoutNameAsksForOne();
    void redactionMarksAreCountedAndCancelWritesNothing();
    void signedDocumentSavedToItselfIsAnIncrementalUpdate();
    void signedDocumentSavedAsLeavesTheOriginal();
    void signedDocumentWhoseFileVanishedAsksOnce();
    void failedWriteKeepsTheDocumentModified_data();
    void failedWriteKeepsTheDocumentModified();
    void closeQuestion_data();
    void closeQuestion();
    void ownWriteIsNoOutsideChange();
    void fileChangedByAnotherProgram_data();
    void fileChangedByAnotherProgram();

private:
    // Writes the bytes under m_dir, opens them in the window's controller and returns the path, so
    // that a test can later compare the file with what it put there.
    QString open(TestWindow& window, const QString& name, const QByteArray& bytes);

    QString m_dir;
};

void ControllerSavingTest::initTestCase()
{
    prepareApplication();
}

void ControllerSavingTest::init()
{
    // This runs before each data row as well, with the same folder name for the rows of one
    // function. Rows that expect a file to be absent, such as "closing.pdf" after "no", depend on
    // not finding one from an earlier row.
    m_dir = tarntest::makeScratchDir(QStringLiteral("saving-%1").arg(QTest::currentTestFunction()));
}

QString ControllerSavingTest::open(TestWindow& window, const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir + QLatin1Char('/') + name;
    tarntest::writeFile(path, bytes);
    openAndWait(window.controller(), path);
    return path;
}

void ControllerSavingTest::saveAsWritesTheChangedDocument()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    const QString original = open(window, "report.pdf", textDocument(2));
    changeTitle(controller, QStringLiteral("Quarterly report"));
    // The star marks unsaved changes. It is checked here first so that its absence after the save
    // proves something.
    QVERIFY(window.windowTitle().contains(QLatin1Char('*')));

    const QString target = m_dir + "/report-copy.pdf";
    // Drops the messages from opening the file, so the status text below can come from the save
    // alone.
    window.m_calls.clear();
    ModalAnswerer answerer;
    answerer.fileDialog(target);
    controller->performSaveAs();
    QCOMPARE(answerer.unexpectedCount(), 0);
    QVERIFY(answerer.allAnswered());
    // The status bar tells that the file was written, and under which name.
    QVERIFY2(window.m_calls.contains(QStringLiteral("status:Document 'report-copy.pdf' was saved.:5000")), qPrintable(window.m_calls.join(QLatin1Char('|'))));

    QVERIFY(tarntest::qpdfCheck(target));
    // After Save As the controller belongs to the new file, so a later plain Save would go there
    // and not to the original.
    QCOMPARE(controller->getFileInfo().absoluteFilePath, QFileInfo(target).absoluteFilePath());
    QVERIFY(controller->getUndoRedoManager()->isCurrentSaved());
    QVERIFY(!window.windowTitle().contains(QLatin1Char('*')));
    QVERIFY(!controller->getDocumentTabs().front().isModified);
    // The original file is untouched.
    QCOMPARE(tarntest::readFile(original), textDocument(2));

    // The copy is checked twice: parsed again for title and page count, and read by an outside
    // program for the text of its last page.
    pdf::PDFDocumentPointer reread = readDocument(tarntest::readFile(target));
    QVERIFY(reread);
    QCOMPARE(reread->getInfo()->title, QStringLiteral("Quarterly report"));
    QCOMPARE(reread->getCatalog()->getPageCount(), size_t(2));
    QVERIFY(tarntest::pdfToText(target).contains(QStringLiteral("Page 2")));
}

void ControllerSavingTest::saveWithoutNameAsksForOne()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    // A tab without a file behind it: Save has no name to write to and must go through the Save As
    // dialog.
    controller->prepareNewDocumentTab();
    pdf::PDFDocumentPointer document = readDocument(textDocument(1));
    controller->onDocumentModified(pdf::PDFModifiedDocument(document, nullptr, uint32_t(0xC1)));

    // Cancelled: nothing written, still modified.
    ModalAnswerer answerer;
    // A null name stands for a cancelled dialog.
    answerer.fileDialog(QString());
    controller->performSave();
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().front().kind, QStringLiteral("file"));
    QCOMPARE(answerer.seen().front().title, QStringLiteral("Save As"));
    QVERIFY(!controller->getUndoRedoManager()->isCurrentSaved());

    const QString target = m_dir + "/new.pdf";
    // The same answerer is used again, now with a name, to show that the cancelled attempt left
    // the document in a state that can still be saved.
    answerer.fileDialog(target);
    controller->performSave();
    QVERIFY(tarntest::qpdfCheck(target));
    QVERIFY(controller->getUndoRedoManager()->isCurrentSaved());
    QCOMPARE(controller->getFileInfo().fileName, QStringLiteral("new.pdf"));
}

void ControllerSavingTest::redactionMarksAreCountedAndCancelWritesNothing()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    const QString path = open(window, "redacted.pdf", redactedDocument());
    changeTitle(controller, QStringLiteral("Marked"));

    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Cancel);
    controller->performSave();
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Redactions Are Not Applied"));
    // The start of the text is enough to check the count, two marks for the two annotations in the
    // document.
    QVERIFY2(answerer.lastText().startsWith(QStringLiteral("This document contains 2 redaction mark(s) which are not applied.")),
             qPrintable(answerer.lastText()));
    // The untouched file is compared byte by byte, and the document must still be unsaved: Cancel
    // stops the save before it writes.
    QCOMPARE(tarntest::readFile(path), redactedDocument());
    QVERIFY(!controller->getUndoRedoManager()->isCurrentSaved());

    // Save writes the marks as they are, and the warning comes on every save.
    answerer.messageBox(QMessageBox::Save);
    controller->performSave();
    QVERIFY(tarntest::qpdfCheck(path));
    QVERIFY(controller->getUndoRedoManager()->isCurrentSaved());
    // The document was saved just before and has no new change, yet the question must come again.
    // seen() keeps the earlier dialogs, so three saves add up to three entries.
    answerer.messageBox(QMessageBox::Cancel);
    controller->performSave();
    QCOMPARE(answerer.seen().size(), 3);
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Redactions Are Not Applied"));
}

void ControllerSavingTest::signedDocumentSavedToItselfIsAnIncrementalUpdate()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    const QString path = open(window, "signed.pdf", signedDocument());
    const QByteArray before = tarntest::readFile(path);

    // Two rounds, because the second update has to be appended to the result of the first and not
    // to the file as it was opened.
    for (const QString& title : { QStringLiteral("First change"), QStringLiteral("Second change") })
    {
        const QByteArray previous = tarntest::readFile(path);
        changeTitle(controller, title);
        // No answers are queued: an update that keeps the signed bytes needs no question, and
        // seen() must stay empty.
        ModalAnswerer answerer;
        controller->performSave();
        QVERIFY(answerer.seen().isEmpty());

        const QByteArray after = tarntest::readFile(path);
        // The size is checked too, since a file that was not written at all would also start with
        // its previous bytes.
        QVERIFY(after.size() > previous.size());
        QVERIFY(after.startsWith(previous));
        QVERIFY(after.startsWith(before));
        QVERIFY(tarntest::qpdfCheck(path));
        QVERIFY(controller->getUndoRedoManager()->isCurrentSaved());
        // The old title still stands in the earlier part of the file, so reading the new one shows
        // that the appended section takes effect.
        QCOMPARE(readDocument(after)->getInfo()->title, title);
    }
}

void ControllerSavingTest::signedDocumentSavedAsLeavesTheOriginal()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    const QString path = open(window, "signed.pdf", signedDocument());
    changeTitle(controller, QStringLiteral("Copy"));

    const QString target = m_dir + "/signed-copy.pdf";
    ModalAnswerer answerer;
    answerer.fileDialog(target);
    controller->performSaveAs();
    // The file dialog is the one thing shown. The copy begins with the signed bytes, so there is
    // no need to warn about the signature.
    QCOMPARE(answerer.seen().size(), 1);

    QCOMPARE(tarntest::readFile(path), signedDocument());
    const QByteArray copy = tarntest::readFile(target);
    // A copy of the original followed by the update: the copy starts with the signed file and is
    // longer by the change.
    QVERIFY(copy.startsWith(signedDocument()));
    QVERIFY(copy.size() > signedDocument().size());
    QVERIFY(tarntest::qpdfCheck(target));
    QCOMPARE(controller->getFileInfo().fileName, QStringLiteral("signed-copy.pdf"));
}

void ControllerSavingTest::signedDocumentWhoseFileVanishedAsksOnce()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    const QString path = open(window, "signed.pdf", signedDocument());
    changeTitle(controller, QStringLiteral("Rewritten"));
    // With the file gone there are no bytes to append an update to, so the whole file would have
    // to be rewritten, which is what the question is about.
    QVERIFY(QFile::remove(path));

    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Cancel);
    controller->performSave();
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Save Signed Document"));
    QVERIFY(answerer.lastText().contains(QStringLiteral("Saving rewrites the whole file")));
    QVERIFY(answerer.lastText().contains(QStringLiteral("1 digital signature(s)")));
    // Cancel must not bring the file back, not even as an empty one.
    QVERIFY(!QFile::exists(path));

    answerer.messageBox(QMessageBox::Save);
    controller->performSave();
    QVERIFY(tarntest::qpdfCheck(path));

    // Accepted once: later saves write the whole file without asking.
    changeTitle(controller, QStringLiteral("Again"));
    controller->performSave();
    // Still two dialogs, the cancelled one and the accepted one: neither the save that followed
    // the second change nor its rewrite asked again.
    QCOMPARE(answerer.seen().size(), 2);
    QCOMPARE(readDocument(tarntest::readFile(path))->getInfo()->title, QStringLiteral("Again"));
}

void ControllerSavingTest::failedWriteKeepsTheDocumentModified_data()
{
    QTest::addColumn<QString>("target");
    // Three ways for a write to fail: the target itself is a folder, its parent folder does not
    // exist, or the file system takes no new files.
    QTest::newRow("a folder as target") << "folder";
    QTest::newRow("missing folder") << "missing";
    QTest::newRow("read-only file system") << "readonly";
}

void ControllerSavingTest::failedWriteKeepsTheDocumentModified()
{
    QFETCH(QString, target);

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    const QString path = open(window, "kept.pdf", textDocument(2));
    changeTitle(controller, QStringLiteral("Unsaved"));

    QString fileName;
    if (target == "folder")
    {
        fileName = m_dir + "/a-folder.pdf";
        QVERIFY(QDir().mkpath(fileName));
    }
    else if (target == "missing")
    {
        fileName = m_dir + "/no/such/folder/out.pdf";
    }
    else
    {
        // /proc refuses new files even for the superuser.
        fileName = "/proc/tarn-test-out.pdf";
    }

    // The file dialog itself refuses such names, so the name goes straight in.
    window.m_calls.clear();
    // One Ok is queued, for the error box. The count below checks that a failure is reported once
    // and not followed by a second question.
    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Ok);
    controller->saveDocument(fileName);

    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Error"));
    // A failed write is an error box only, never a message of success.
    QVERIFY(window.m_calls.filter(QStringLiteral("status:")).isEmpty());
    QVERIFY(!answerer.lastText().isEmpty());
    // A failed write must leave the state as it was: still unsaved, the star still in the title,
    // and the document still tied to its old path, so that the user can save again.
    QVERIFY(!controller->getUndoRedoManager()->isCurrentSaved());
    QVERIFY(window.windowTitle().contains(QLatin1Char('*')));
    QCOMPARE(controller->getFileInfo().absoluteFilePath, QFileInfo(path).absoluteFilePath());
    QCOMPARE(tarntest::readFile(path), textDocument(2));
    // The folder must neither be replaced by a file nor hold a temporary file afterwards.
    if (target == "folder")
    {
        QVERIFY(QFileInfo(fileName).isDir());
        QVERIFY(QDir(fileName).isEmpty());
    }
}

void ControllerSavingTest::closeQuestion_data()
{
    QTest::addColumn<int>("answer");
    // Whether the Save As dialog gets a name; it matters for Yes alone, as the other answers do
    // not lead to that dialog.
    QTest::addColumn<bool>("chooseFile");
    // The value returned by askForSaveDocumentBeforeClose(): true lets the document be closed.
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("written");

    QTest::newRow("yes, saved") << int(QMessageBox::Yes) << true << true << true;
    // Yes without a file name counts as not saved, so closing must stop; otherwise the changes
    // would be lost although the user asked to keep them.
    QTest::newRow("yes, save dialog cancelled") << int(QMessageBox::Yes) << false << false << false;
    // The one case that returns true without writing: the changes are given up on purpose.
    QTest::newRow("no") << int(QMessageBox::No) << false << true << false;
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << false << false;
}

void ControllerSavingTest::closeQuestion()
{
    QFETCH(int, answer);
    QFETCH(bool, chooseFile);
    QFETCH(bool, result);
    QFETCH(bool, written);

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    controller->prepareNewDocumentTab();
    controller->onDocumentModified(pdf::PDFModifiedDocument(readDocument(textDocument(1)), nullptr, uint32_t(0xC1)));

    const QString target = m_dir + "/closing.pdf";
    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::StandardButton(answer));
    // The document has no file, so Yes goes on to the Save As dialog. For No and Cancel no second
    // answer is queued, and a file dialog would then count as unexpected.
    if (answer == QMessageBox::Yes)
    {
        answerer.fileDialog(chooseFile ? target : QString());
    }
    QCOMPARE(controller->askForSaveDocumentBeforeClose(), result);
    QCOMPARE(answerer.seen().front().title, QStringLiteral("Save Document"));
    QCOMPARE(answerer.seen().front().text, QStringLiteral("Do you wish to save modified document before it is closed?"));
    QCOMPARE(QFile::exists(target), written);
    QCOMPARE(answerer.unexpectedCount(), 0);
}

void ControllerSavingTest::ownWriteIsNoOutsideChange()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    // Automatic refresh has to be on, as it is the feature that could mistake the program's own
    // write for a change from outside.
    window.action(PDFActionManager::AutomaticDocumentRefresh)->setChecked(true);
    const QString path = open(window, "watched.pdf", textDocument(2));
    changeTitle(controller, QStringLiteral("Saved here"));
    // Undo followed by redo makes the changed document current again, with a step in the undo
    // list. That list is what a reload of the file would empty.
    controller->getUndoRedoManager()->doUndo();
    controller->getUndoRedoManager()->doRedo();
    QVERIFY(!controller->getUndoRedoManager()->isUndoEmpty());

    controller->performSave();
    // The file must still be watched after the save. If the watch were lost, the checks below
    // would pass simply because no change was noticed.
    QCOMPARE(controller->getWatchedFiles(), QStringList{ QFileInfo(path).absoluteFilePath() });
    // The program's own write must not come back as a refresh that empties undo.
    // Another program rewrites it with the very bytes we wrote.
    QVERIFY(tarntest::writeFile(path, tarntest::readFile(path)));
    // Events are processed while waiting, so a late notice about the file gets the chance to do
    // its harm before the checks.
    QTest::qWait(600);
    QVERIFY(!controller->getUndoRedoManager()->isUndoEmpty());
    QCOMPARE(controller->getDocument()->getInfo()->title, QStringLiteral("Saved here"));
}

// Another program writes the document's file after it was opened; then an
// edit and Save. A rewrite with the same bytes is no change.
void ControllerSavingTest::fileChangedByAnotherProgram_data()
{
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<QString>("change");   // "touch": the same bytes again, "replace": another PDF
    QTest::addColumn<QString>("answer");   // to the question; "" when none is expected

    // Four cases for each kind, eight rows in all. The signed ones matter apart because their save
    // appends to the bytes on the disk, which may no longer be the ones that were read.
    for (bool isSigned : { false, true })
    {
        const char* kind = isSigned ? "signed" : "plain";
        QTest::addRow("%s, same bytes rewritten", kind) << isSigned << "touch" << "";
        QTest::addRow("%s, replaced, Cancel", kind) << isSigned << "replace" << "Cancel";
        QTest::addRow("%s, replaced, Overwrite", kind) << isSigned << "replace" << "Overwrite";
        // The button is found by its text, so the ellipsis must be the single character used here
        // and not three dots.
        QTest::addRow("%s, replaced, Save As", kind) << isSigned << "replace" << "Save As…";
    }
}

void ControllerSavingTest::fileChangedByAnotherProgram()
{
    QFETCH(bool, isSigned);
    QFETCH(QString, change);
    QFETCH(QString, answer);

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    const QByteArray original = isSigned ? signedDocument() : textDocument(2);
    const QString path = open(window, "shared.pdf", original);

    // The other program's file: another document, with a different size.
    const QByteArray theirs = change == "touch" ? original : textDocument(3, "Theirs");
    // Leaves a short time between opening and rewriting, so that the rewritten file can carry a
    // later time even when its bytes are the same.
    QTest::qWait(20);
    QVERIFY(tarntest::writeFile(path, theirs));
    changeTitle(controller, QStringLiteral("Ours"));

    const QString copy = m_dir + "/shared-copy.pdf";
    ModalAnswerer answerer;
    if (answer == "Cancel")
    {
        answerer.messageBox(QMessageBox::Cancel);
    }
    else if (!answer.isEmpty())
    {
        answerer.messageBoxButton(answer);
    }
    // The answers are queued in the order of the dialogs: the question about the changed file,
    // then the file dialog, then the question about the signature.
    if (answer == "Save As…")
    {
        answerer.fileDialog(copy);
    }
    // Our changes cannot go onto their bytes: the whole file is written, which
    // the signature question asks for first.
    if (isSigned && change == "replace" && answer != "Cancel")
    {
        answerer.messageBox(QMessageBox::Save);
    }
    controller->performSave();
    QCOMPARE(answerer.unexpectedCount(), 0);
    QVERIFY(answerer.allAnswered());

    if (answer.isEmpty())
    {
        QVERIFY(answerer.seen().isEmpty());
    }
    else
    {
        QCOMPARE(answerer.seen().front().title, QStringLiteral("File Changed"));
        QCOMPARE(answerer.seen().front().text,
                 QStringLiteral("The file 'shared.pdf' was changed by another program after it was opened. Overwrite it?"));
    }

    const QByteArray onDisk = tarntest::readFile(path);
    // Cancel and Save As must both leave the other program's file as that program wrote it.
    if (answer == "Cancel" || answer == "Save As…")
    {
        QCOMPARE(onDisk, theirs);
    }
    if (answer == "Cancel")
    {
        // After Cancel the edit is still unsaved and no copy exists. The remaining checks are
        // about a written file, so this case ends here.
        QVERIFY(!controller->getUndoRedoManager()->isCurrentSaved());
        QVERIFY(!QFile::exists(copy));
        return;
    }

    const QString written = answer == "Save As…" ? copy : path;
    const QByteArray bytes = tarntest::readFile(written);
    QVERIFY(tarntest::qpdfCheck(written));
    pdf::PDFDocumentPointer reread = readDocument(bytes);
    QVERIFY(reread);
    QCOMPARE(reread->getInfo()->title, QStringLiteral("Ours"));
    // The page count tells whose content was saved: ours has one page when signed and two when
    // plain, the other program's has three.
    QCOMPARE(reread->getCatalog()->getPageCount(), isSigned ? size_t(1) : size_t(2));
    QVERIFY(controller->getUndoRedoManager()->isCurrentSaved());
    QCOMPARE(controller->getFileInfo().absoluteFilePath, QFileInfo(written).absoluteFilePath());
    if (isSigned)
    {
        // Appended to the very bytes it was read from, or not appended at all.
        QCOMPARE(bytes.startsWith(original), change == "touch");
        // An update appended to the other program's bytes would mix two documents, its offsets and
        // object numbers belonging to a file that is no longer there.
        QVERIFY(!bytes.startsWith(textDocument(3, "Theirs")));
        if (change == "replace")
        {
            // The question about the signature comes last, after the one about the changed file,
            // which was checked as the first.
            QCOMPARE(answerer.seen().back().title, QStringLiteral("Save Signed Document"));
        }
    }

    // Written by us: the next save asks nothing.
    changeTitle(controller, QStringLiteral("Ours again"));
    // A fresh answerer with nothing queued: the save above must have made its own result the known
    // state of the file, or this save would report a change again.
    ModalAnswerer later;
    controller->performSave();
    QVERIFY(later.seen().isEmpty());
    QCOMPARE(readDocument(tarntest::readFile(written))->getInfo()->title, QStringLiteral("Ours again"));
}

QTEST_MAIN(ControllerSavingTest)
#include "test_controller_saving.moc"
