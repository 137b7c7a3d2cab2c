// SPDX-License-Identifier: AGPL-3.0-or-later
// The sanitize-document dialog (its check boxes, states, log and result) and
// the command that installs its result as one undo step.
#include "../controller/controllerfixture.h"

#include "transform/pdfsanitizedocumentdialog.h"

#include "transformdialogfixture.h"

#include "pdfdocumentwriter.h"

#include <QtTest/QtTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

using namespace pdfviewer;
using namespace transformdialogtest;

namespace
{

// Document info, an outline with its page mode, a comment with its pop-up
// and a line of invisible text.
QByteArray fixture()
{
    // The second text object switches to rendering mode 3, which paints nothing, so its word is in
    // the stream but not on the page. "Unseen" does not occur in "(Seen)", because the search is
    // case sensitive, so finding it proves that the second object is still there.
    const QByteArray content = "BT /F1 12 Tf 20 150 Td (Seen) Tj ET BT 3 Tr /F1 12 Tf 20 100 Td (Unseen) Tj ET";
    // The references are written by hand and count the list from 1: the catalog is object 1, the
    // page object 3, the note 8, its pop-up 9 and the info dictionary 10. An entry inserted in the
    // middle shifts the later ones, so the references and the /Info number must then change too.
    return tarntest::buildPdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R /PageMode /UseOutlines >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R /Annots [8 0 R 9 0 R] >>",
            "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>",
            "<< /Title (Start) /Parent 6 0 R /Dest [3 0 R /Fit] >>",
            "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (Note) /Popup 9 0 R >>",
            "<< /Type /Annot /Subtype /Popup /Rect [30 30 130 90] /Parent 8 0 R >>",
            "<< /Title (Secret) >>",
        },
        "/Info 10 0 R");
}

// Parses the bytes anew on each call, so no test sees a document that another one used.
pdf::PDFDocumentPointer read()
{
    return controllerfixture::readDocument(fixture());
}

void runAndWait(QDialog& dialog)
{
    // The namespace must be written out: without it the name lookup would stop at this
    // one-argument function and the three-argument helper would not be found.
    transformdialogtest::runAndWait(dialog, "Sanitize", "Sanitized in");
}

// Gives the raw catalog dictionary, so hasKey tells whether the entry itself is still in the file,
// not whether a parsed view of it is empty. The pointer leads into the document's storage and must
// not be used after the document is gone.
const pdf::PDFDictionary* catalog(const pdf::PDFDocument& document)
{
    return document.getStorage().getDictionaryFromObject(document.getCatalog()->getCatalogObject());
}

// Looks at the first page, the only one in the fixture. The pop-up counts as well, so the answer
// is false only when both the comment and its pop-up have left the page.
bool hasAnnotations(const pdf::PDFDocument& document)
{
    return !document.getCatalog()->getPage(0)->getAnnotations().empty();
}

bool hasInvisibleText(const pdf::PDFDocument& document)
{
    // A page may have several content streams and each may be compressed, so the decoded bytes of
    // all of them are joined before the search. A search in the stored bytes could miss a word
    // that is still there.
    QByteArray content;
    for (const pdf::PDFObject& object : document.getCatalog()->getPage(0)->getContentStreams(document.getStorage()))
        content += document.getStorage().getDecodedStream(document.getStorage().getObject(object).getStream());
    return content.contains("Unseen");
}

}   // namespace

// Qt Test runs the private slots in the order they are declared and calls the one ending in _data
// first to get the rows of its namesake. Each test makes its own document and dialog or window, so
// the slots pass nothing on to each other.
class TestSanitizeDocumentDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void freshDialog();
    void checkBoxesChooseTheFlags_data();
    void checkBoxesChooseTheFlags();
    void runFillsTheLog();
    void logEndsInSight();
    void inputsAreRefusedDuringARun();
    void secondRunStartsFromTheGivenDocument();
    void engineFailureKeepsOkDisabled();
    void commandInstallsTheResultAsOneUndoStep();
    void cancelChangesNothing();
};

void TestSanitizeDocumentDialog::initTestCase()
{
    controllerfixture::prepareApplication();
}

void TestSanitizeDocumentDialog::freshDialog()
{
    const pdf::PDFDocumentPointer document = read();
    QVERIFY(document);
    PDFSanitizeDocumentDialog dialog(document.data(), nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Document sanitization"));
    QCOMPARE(dialog.findChild<QGroupBox*>("sanitizationSettingsGroupBox")->title(), QStringLiteral("Sanitization Settings"));
    // The boxes are compared by position, so the texts below must follow the order in which the
    // dialog's object tree lists them. A new check box needs its text at the same place, and may
    // move the index 8 used in the loop.
    const QList<QCheckBox*> boxes = dialog.findChildren<QCheckBox*>();
    const QStringList texts = { "Remove document info", "Remove all metadata", "Remove outline", "Remove file attachments",
                                "Remove embedded search index", "Remove comments and other markup annotations", "Remove page thumbnails",
                                "Remove page labels", "Remove invisible text (OCR layer)" };
    // Comparing the sizes first keeps texts[i] in range, because a failed QCOMPARE leaves the test
    // function.
    QCOMPARE(boxes.size(), texts.size());
    for (int i = 0; i < boxes.size(); ++i)
    {
        QCOMPARE(boxes[i]->text(), texts[i]);
        // Only the hidden text is kept unless asked for.
        QCOMPARE(boxes[i]->isChecked(), i != 8);
        QVERIFY(boxes[i]->isEnabled());
    }
    // There is no result to accept before a run, so Ok starts disabled while Cancel already works.
    QVERIFY(!standardButton(dialog, QDialogButtonBox::Ok)->isEnabled());
    QVERIFY(standardButton(dialog, QDialogButtonBox::Cancel)->isEnabled());
    QVERIFY(button(dialog, "Sanitize")->isEnabled());
    QVERIFY(dialog.findChild<QPlainTextEdit*>("logTextEdit")->toPlainText().isEmpty());
    QVERIFY(dialog.findChild<QPlainTextEdit*>("logTextEdit")->isReadOnly());
}

void TestSanitizeDocumentDialog::checkBoxesChooseTheFlags_data()
{
    // The clicks are changes to the dialog's starting state, not the list of ticked boxes. A click
    // on "Remove outline" therefore unticks it and the outline is kept.
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<bool>("infoKept");
    QTest::addColumn<bool>("outlineKept");
    QTest::addColumn<bool>("annotationsKept");
    QTest::addColumn<bool>("invisibleTextKept");

    QTest::newRow("untouched") << QStringList() << false << false << false << true;
    QTest::newRow("with the OCR layer") << QStringList{ "Remove invisible text (OCR layer)" } << false << false << false << false;
    QTest::newRow("without the outline") << QStringList{ "Remove outline" } << false << true << false << true;
    // Document info is clicked twice and ends ticked again, so it is removed. The comments box is
    // clicked once and ends unticked, so the annotations stay. This row fails if the dialog reacts
    // to clicks instead of reading the final state of its boxes.
    QTest::newRow("ticked and unticked again") << QStringList{ "Remove document info", "Remove comments and other markup annotations",
                                                               "Remove document info" }
                                               << false << false << true << true;
}

void TestSanitizeDocumentDialog::checkBoxesChooseTheFlags()
{
    QFETCH(QStringList, clicks);
    QFETCH(bool, infoKept);
    QFETCH(bool, outlineKept);
    QFETCH(bool, annotationsKept);
    QFETCH(bool, invisibleTextKept);

    const pdf::PDFDocumentPointer document = read();
    PDFSanitizeDocumentDialog dialog(document.data(), nullptr);
    for (const QString& text : clicks)
    {
        QCheckBox* box = checkBox(dialog, text);
        // A changed label makes the lookup fail here with the text in the message, before the
        // pointer is used.
        QVERIFY2(box, qPrintable(text));
        box->click();
    }
    runAndWait(dialog);
    const pdf::PDFDocument& result = dialog.getSanitizedDocument();
    // The info dictionary hangs on the trailer, not on the catalog, so it is looked up there. The
    // other three checks start from the catalog.
    QCOMPARE(result.getStorage().getTrailerDictionary().getDictionary()->hasKey("Info"), infoKept);
    QCOMPARE(catalog(result)->hasKey("Outlines"), outlineKept);
    QCOMPARE(hasAnnotations(result), annotationsKept);
    QCOMPARE(hasInvisibleText(result), invisibleTextKept);
}

void TestSanitizeDocumentDialog::runFillsTheLog()
{
    const pdf::PDFDocumentPointer document = read();
    PDFSanitizeDocumentDialog dialog(document.data(), nullptr);
    runAndWait(dialog);

    QVERIFY(standardButton(dialog, QDialogButtonBox::Ok)->isEnabled());
    const QStringList lines = logLines(dialog);
    // Start, one line per ticked box and one for unused objects, finish, time, four size lines.
    QCOMPARE(lines.size(), 1 + 8 + 1 + 1 + 1 + 4);
    QCOMPARE(lines.first(), QStringLiteral("Sanitization started!"));
    QCOMPARE(lines.at(10), QStringLiteral("Sanitization finished!"));
    // The time varies from run to run, so only its form is checked. The class of characters lets a
    // number in exponent form pass too.
    QVERIFY2(QRegularExpression("^Sanitized in [0-9.e+-]+ msecs$").match(lines.at(11)).hasMatch(), qPrintable(lines.at(11)));

    const qint64 before = pdf::PDFDocumentWriter::getDocumentFileSize(document.data());
    const qint64 after = pdf::PDFDocumentWriter::getDocumentFileSize(&dialog.getSanitizedDocument());
    // Besides showing that something was saved, this makes sure that before is above zero, as the
    // ratio below divides by it.
    QVERIFY(after > 0 && after < before);
    QCOMPARE(lines.at(12), QStringLiteral("Bytes before sanitization: %1").arg(before));
    QCOMPARE(lines.at(13), QStringLiteral("Bytes after sanitization:  %1").arg(after));
    QCOMPARE(lines.at(14), QStringLiteral("Bytes saved by sanitization: %1").arg(before - after));
    // The ratio is the size that remains, not the part that was saved: 1500 bytes left of 2000
    // would read as 75 %.
    QCOMPARE(lines.at(15), QStringLiteral("Compression ratio: %1 %").arg(double(after) * 100.0 / double(before)));

    QCOMPARE(dialog.getSanitizedDocument().getVersion(), QByteArray("2.0"));
    // The given document is untouched.
    QVERIFY(catalog(*document)->hasKey("Outlines"));
    QVERIFY(hasAnnotations(*document));
}

void TestSanitizeDocumentDialog::logEndsInSight()
{
    const pdf::PDFDocumentPointer document = read();
    PDFSanitizeDocumentDialog dialog(document.data(), nullptr);
    // A small dialog, as on a low screen: the log is taller than its box.
    dialog.resize(500, 420);
    checkLogEndsInSight(dialog, "Sanitize", "Sanitized in");
}

void TestSanitizeDocumentDialog::inputsAreRefusedDuringARun()
{
    const pdf::PDFDocumentPointer document = read();
    PDFSanitizeDocumentDialog dialog(document.data(), nullptr);
    checkInputsRefusedDuringRun(dialog, "Sanitize");
}

void TestSanitizeDocumentDialog::secondRunStartsFromTheGivenDocument()
{
    const pdf::PDFDocumentPointer document = read();
    PDFSanitizeDocumentDialog dialog(document.data(), nullptr);
    // The box starts ticked, so this click keeps the outline in the first run, while the comments
    // are still removed.
    checkBox(dialog, "Remove outline")->click();
    runAndWait(dialog);
    QVERIFY(catalog(dialog.getSanitizedDocument())->hasKey("Outlines"));

    // The outline the first run kept is still removable: the second run reads the given document.
    checkBox(dialog, "Remove outline")->click();
    // Now the comments are to be kept. The first result had none left, so finding them at the end
    // shows that the second run did not start from that result.
    checkBox(dialog, "Remove comments and other markup annotations")->click();
    runAndWait(dialog);
    // A single start line after two runs means that the second run emptied the log before writing
    // to it.
    QCOMPARE(logLines(dialog).filter("Sanitization started!").size(), 1);
    QCOMPARE(logLines(dialog).first(), QStringLiteral("Sanitization started!"));
    QVERIFY(!catalog(dialog.getSanitizedDocument())->hasKey("Outlines"));
    QVERIFY(hasAnnotations(dialog.getSanitizedDocument()));
}

void TestSanitizeDocumentDialog::engineFailureKeepsOkDisabled()
{
    // An empty storage has no catalog: the new document cannot be built.
    const pdf::PDFDocument empty;
    PDFSanitizeDocumentDialog dialog(&empty, nullptr);
    button(dialog, "Sanitize")->click();
    // The run goes on after the click returns. The button becoming enabled again marks its end,
    // also when it failed, and the message is then polled for as well.
    QTRY_VERIFY_WITH_TIMEOUT(button(dialog, "Sanitize")->isEnabled(), 30000);
    QTRY_VERIFY2(logLines(dialog).last().startsWith("Sanitization failed: "), qPrintable(logLines(dialog).join(" / ")));
    QVERIFY(!standardButton(dialog, QDialogButtonBox::Ok)->isEnabled());
    QVERIFY(standardButton(dialog, QDialogButtonBox::Cancel)->isEnabled());
}

void TestSanitizeDocumentDialog::commandInstallsTheResultAsOneUndoStep()
{
    controllerfixture::TestWindow window(PDFProgramController::AllFeatures);
    const pdf::PDFDocumentPointer document = read();
    PDFProgramControllerTestAccess::installAsRead(window.controller(), document);
    window.controller()->updateActionsAvailability();
    QVERIFY(window.action(PDFActionManager::Sanitize)->isEnabled());
    // With undo disabled here, the step found later can only come from the sanitize command.
    QVERIFY(!window.action(PDFActionManager::Undo)->isEnabled());

    // The answer is set up before the trigger, because the dialog opens and closes inside the
    // trigger call and the document is read right after it.
    answerDialog<PDFSanitizeDocumentDialog>("Sanitize", true);
    window.action(PDFActionManager::Sanitize)->trigger();

    const pdf::PDFDocument* sanitized = window.controller()->getDocument();
    QVERIFY(sanitized != document.data());
    QVERIFY(!catalog(*sanitized)->hasKey("Outlines"));
    QVERIFY(!hasAnnotations(*sanitized));
    QVERIFY(window.action(PDFActionManager::Undo)->isEnabled());

    window.action(PDFActionManager::Undo)->trigger();
    // The documents are compared by content. Undo being disabled again after one step shows that
    // the whole sanitization was a single entry.
    QVERIFY(*window.controller()->getDocument() == *document);
    QVERIFY(!window.action(PDFActionManager::Undo)->isEnabled());
}

void TestSanitizeDocumentDialog::cancelChangesNothing()
{
    controllerfixture::TestWindow window(PDFProgramController::AllFeatures);
    const pdf::PDFDocumentPointer document = read();
    PDFProgramControllerTestAccess::installAsRead(window.controller(), document);
    window.controller()->updateActionsAvailability();

    // The last argument is false here, so the dialog is left without accepting its result.
    answerDialog<PDFSanitizeDocumentDialog>("Sanitize", false);
    window.action(PDFActionManager::Sanitize)->trigger();
    // This compares the pointers: after Cancel the very same document object must still be
    // installed, not an equal copy.
    QCOMPARE(window.controller()->getDocument(), document.data());
    QVERIFY(!window.action(PDFActionManager::Undo)->isEnabled());
}

// The moc file is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(TestSanitizeDocumentDialog)
#include "test_sanitizedocumentdialog.moc"
