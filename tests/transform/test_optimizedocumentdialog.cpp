// SPDX-License-Identifier: AGPL-3.0-or-later
// The optimize-document dialog (its states, log and result) and the command
// that installs its result as one undo step.
#include "../controller/controllerfixture.h"

#include "transform/pdfoptimizedocumentdialog.h"

#include "transformdialogfixture.h"

#include "pdfdocumentwriter.h"

#include <QtCore/QRandomGenerator>
#include <QtTest/QtTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

using namespace pdfviewer;
using namespace transformdialogtest;

namespace
{

// Two pages drawing equal content from two equal streams, an unreachable
// object and an indirect number: something for most optimizations to do.
QByteArray plainFixture(const QByteArray& version)
{
    const QByteArray content = "BT /F1 12 Tf 20 100 Td (Optimize me) Tj ET";
    // Length is taken from the text itself and leaves out the line break before endstream, so
    // changing the drawing commands keeps the stream valid.
    const QByteArray stream = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    const QByteArray font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    // The place in this list is the object number: the fonts are 5 and 8, the streams 6 and 7, the
    // number 9 and the unreachable dictionary 10. Inserting a body anywhere but at the end shifts
    // the numbers that the references rely on.
    return tarntest::buildPdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Rotate 9 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 6 0 R >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 8 0 R >> >> /Contents 7 0 R >>",
            font,
            stream,
            stream,
            font,
            "0",
            "<< /Unreachable true >>",
        },
        QByteArray(), version);
}

// One long name held as an indirect object and referenced from many places:
// written in place it is stored once for every reference, so the document
// grows.
QByteArray growingFixture()
{
    // These are objects 1 to 3. The array appended next becomes 4 and the name 5, so the order of
    // appending has to match the references.
    QList<QByteArray> bodies = { "<< /Type /Catalog /Pages 2 0 R /Names 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>" };
    QByteArray array = "[";
    // Each reference costs 6 bytes, about 3600 for the array. The name is 101 bytes with its
    // slash, so 600 copies in place take about 60600.
    for (int i = 0; i < 600; ++i)
        array += " 5 0 R";
    array += " ]";
    bodies << "<< /Kinds " + array + " >>";
    QByteArray name = "/";
    // The fixed seed gives the same name on each run, which keeps the fixture repeatable.
    QRandomGenerator generator(3);
    const QByteArray alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // bounded() excludes its upper limit, so the index stays inside the alphabet.
    for (int c = 0; c < 100; ++c)
        name += alphabet.at(generator.bounded(int(alphabet.size())));
    bodies << name;
    return tarntest::buildPdf(bodies);
}

pdf::PDFDocumentPointer read(const QByteArray& bytes)
{
    return controllerfixture::readDocument(bytes);
}

void runAndWait(QDialog& dialog)
{
    // The qualified name is needed: here the plain name finds this one-argument function, which
    // hides the shared one with three arguments.
    transformdialogtest::runAndWait(dialog, "Optimize", "Optimized in");
}

}   // namespace

// Qt Test calls the private slots in declaration order, with initTestCase once before the others.
// Each test builds its own document and dialog, so none depends on another's result.
class TestOptimizeDocumentDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void freshDialog();
    void runFillsTheLog();
    void logEndsInSight();
    void checkBoxesChooseTheOptimizations();
    void inputsAreRefusedDuringARun();
    void secondRunStartsFromTheGivenDocument();
    void growingDocument();
    void engineFailureKeepsOkDisabled();
    void commandInstallsTheResultAsOneUndoStep();
    void cancelChangesNothing();
};

void TestOptimizeDocumentDialog::initTestCase()
{
    controllerfixture::prepareApplication();
}

void TestOptimizeDocumentDialog::freshDialog()
{
    // Declared ahead of the dialog, which receives only a raw pointer, so the document is
    // destroyed after it. The other tests keep the same order.
    const pdf::PDFDocumentPointer document = read(plainFixture("1.7"));
    QVERIFY(document);
    PDFOptimizeDocumentDialog dialog(document.data(), nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Document optimization"));
    const QList<QCheckBox*> boxes = dialog.findChildren<QCheckBox*>();
    // The expected log sizes in the tests below count on these six boxes: a new optimization
    // changes those sums as well.
    QCOMPARE(boxes.size(), 6);
    for (QCheckBox* box : boxes)
    {
        QVERIFY(box->isChecked());
        QVERIFY(box->isEnabled());
    }
    // There is no result to accept until a run has succeeded.
    QVERIFY(!standardButton(dialog, QDialogButtonBox::Ok)->isEnabled());
    QVERIFY(standardButton(dialog, QDialogButtonBox::Cancel)->isEnabled());
    QVERIFY(button(dialog, "Optimize")->isEnabled());
    QVERIFY(dialog.findChild<QPlainTextEdit*>("logTextEdit")->toPlainText().isEmpty());
    QVERIFY(dialog.findChild<QPlainTextEdit*>("logTextEdit")->isReadOnly());
}

void TestOptimizeDocumentDialog::runFillsTheLog()
{
    const pdf::PDFDocumentPointer document = read(plainFixture("1.4"));
    PDFOptimizeDocumentDialog dialog(document.data(), nullptr);
    runAndWait(dialog);

    QVERIFY(standardButton(dialog, QDialogButtonBox::Ok)->isEnabled());
    const QStringList lines = logLines(dialog);
    // Start, one line per optimization, finish, time, four size lines.
    QCOMPARE(lines.size(), 1 + 6 + 1 + 1 + 4);
    // The fixed indices follow from the 13 lines: 0 is the start, 1 to 6 the optimizations, 7 the
    // finish, 8 the time and 9 to 12 the sizes.
    QCOMPARE(lines.first(), QStringLiteral("Optimization started!"));
    QCOMPARE(lines.at(7), QStringLiteral("Optimization finished!"));
    QVERIFY2(QRegularExpression("^Optimized in [0-9.e+-]+ msecs$").match(lines.at(8)).hasMatch(), qPrintable(lines.at(8)));

    // Both sizes are measured again here, so the numbers in the log are checked against the
    // documents and not just against each other.
    const qint64 before = pdf::PDFDocumentWriter::getDocumentFileSize(document.data());
    const qint64 after = pdf::PDFDocumentWriter::getDocumentFileSize(&dialog.getOptimizedDocument());
    QVERIFY(after > 0 && after < before);
    QCOMPARE(lines.at(9), QStringLiteral("Bytes before optimization: %1").arg(before));
    QCOMPARE(lines.at(10), QStringLiteral("Bytes after optimization:  %1").arg(after));
    QCOMPARE(lines.at(11), QStringLiteral("Bytes saved by optimization: %1").arg(before - after));
    // The ratio is the new size as a percentage of the old one, so lower is better: 750 bytes left
    // of 1000 gives 75.
    QCOMPARE(lines.at(12), QStringLiteral("Compression ratio: %1 %").arg(double(after) * 100.0 / double(before)));

    // Whatever the source's version, the result is 2.0; the given document is untouched.
    QCOMPARE(dialog.getOptimizedDocument().getVersion(), QByteArray("2.0"));
    QCOMPARE(document->getVersion(), QByteArray("1.4"));
    QCOMPARE(dialog.getOptimizedDocument().getCatalog()->getPageCount(), size_t(2));
}

void TestOptimizeDocumentDialog::checkBoxesChooseTheOptimizations()
{
    const pdf::PDFDocumentPointer document = read(plainFixture("1.7"));
    PDFOptimizeDocumentDialog dialog(document.data(), nullptr);
    QCheckBox* merge = checkBox(dialog, "Merge identical objects");
    QVERIFY(merge);

    // All boxes start checked, so this click switches merging off and leaves five optimizations.
    merge->click();
    runAndWait(dialog);
    QStringList lines = logLines(dialog);
    QCOMPARE(lines.filter("merged").size(), 0);
    QCOMPARE(lines.size(), 1 + 5 + 1 + 1 + 4);
    // The two equal fonts stay two.
    const pdf::PDFDocument unmerged = dialog.getOptimizedDocument();
    // The two objects that go are the unreachable dictionary and the indirect number; the equal
    // streams also stay separate.
    QCOMPARE(unmerged.getStorage().getObjectCount(), document->getStorage().getObjectCount() - 2);

    // The same dialog runs again with merging back on. The 13 lines expected below also show that
    // the log of the first run was replaced, not extended.
    merge->click();
    runAndWait(dialog);
    lines = logLines(dialog);
    QCOMPARE(lines.filter("merged").size(), 1);
    QCOMPARE(lines.size(), 1 + 6 + 1 + 1 + 4);
    QVERIFY(dialog.getOptimizedDocument().getStorage().getObjectCount() < unmerged.getStorage().getObjectCount());
}

void TestOptimizeDocumentDialog::logEndsInSight()
{
    const pdf::PDFDocumentPointer document = read(plainFixture("1.4"));
    PDFOptimizeDocumentDialog dialog(document.data(), nullptr);
    // A small dialog, as on a low screen: the log is taller than its box.
    dialog.resize(500, 420);
    checkLogEndsInSight(dialog, "Optimize", "Optimized in");
}

void TestOptimizeDocumentDialog::inputsAreRefusedDuringARun()
{
    const pdf::PDFDocumentPointer document = read(plainFixture("1.7"));
    PDFOptimizeDocumentDialog dialog(document.data(), nullptr);
    checkInputsRefusedDuringRun(dialog, "Optimize");
}

void TestOptimizeDocumentDialog::secondRunStartsFromTheGivenDocument()
{
    const pdf::PDFDocumentPointer document = read(plainFixture("1.7"));
    PDFOptimizeDocumentDialog dialog(document.data(), nullptr);
    runAndWait(dialog);
    // This has to be a copy: a reference would follow the dialog's result into the second run and
    // compare it with itself.
    const pdf::PDFDocument first = dialog.getOptimizedDocument();
    const QStringList firstLog = logLines(dialog);

    runAndWait(dialog);
    const QStringList secondLog = logLines(dialog);
    // Only the number of lines is compared, because the measured time can differ between the runs.
    QCOMPARE(secondLog.size(), firstLog.size());
    QCOMPARE(secondLog.filter("Optimization started!").size(), 1);
    // The same input gives the same result: the second run did not start from the first's.
    QVERIFY(dialog.getOptimizedDocument() == first);
}

void TestOptimizeDocumentDialog::growingDocument()
{
    const pdf::PDFDocumentPointer document = read(growingFixture());
    QVERIFY(document);
    PDFOptimizeDocumentDialog dialog(document.data(), nullptr);
    // Clicking clears a box, so only the optimization whose text starts with "Embed" stays on, the
    // one that writes the name in place.
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
    {
        if (!box->text().startsWith("Embed"))
            box->click();
    }
    runAndWait(dialog);
    const QStringList lines = logLines(dialog);
    // value(0) gives an empty string when no line matches, so the check below fails and prints the
    // whole log.
    const QString saved = lines.filter("Bytes saved by optimization: ").value(0);
    // Saved bytes are before minus after, so growth shows as a minus sign: 5000 growing to 60000
    // gives -55000.
    QVERIFY2(saved.contains(": -"), qPrintable(lines.join('\n')));
    const QString ratio = lines.filter("Compression ratio: ").value(0);
    bool ok = false;
    // Cuts the label off the front and the two characters " %" off the end, so "Compression ratio:
    // 150.5 %" is parsed as 150.5.
    const double value = ratio.mid(QStringLiteral("Compression ratio: ").size()).chopped(2).toDouble(&ok);
    QVERIFY(ok);
    QVERIFY(value > 100.0);
}

void TestOptimizeDocumentDialog::engineFailureKeepsOkDisabled()
{
    // An empty storage has no catalog: the new document cannot be built.
    const pdf::PDFDocument empty;
    PDFOptimizeDocumentDialog dialog(&empty, nullptr);
    // Clicked directly instead of through runAndWait, which looks for the "Optimized in" line of a
    // successful run.
    button(dialog, "Optimize")->click();
    // The button being enabled again marks the end of the run, after a failure too.
    QTRY_VERIFY_WITH_TIMEOUT(button(dialog, "Optimize")->isEnabled(), 30000);
    QTRY_VERIFY(logLines(dialog).last().startsWith("Optimization failed: "));
    QVERIFY(!standardButton(dialog, QDialogButtonBox::Ok)->isEnabled());
    QVERIFY(standardButton(dialog, QDialogButtonBox::Cancel)->isEnabled());
}

void TestOptimizeDocumentDialog::commandInstallsTheResultAsOneUndoStep()
{
    controllerfixture::TestWindow window(PDFProgramController::AllFeatures);
    const pdf::PDFDocumentPointer document = read(plainFixture("1.7"));
    PDFProgramControllerTestAccess::installAsRead(window.controller(), document);
    window.controller()->updateActionsAvailability();
    QVERIFY(window.action(PDFActionManager::Optimize)->isEnabled());
    // Installing the document as read leaves nothing to undo, so the step found later can only
    // come from the optimization.
    QVERIFY(!window.action(PDFActionManager::Undo)->isEnabled());

    // The answer is arranged before the trigger, because the result is examined as soon as
    // trigger() returns. True accepts the result with OK, false cancels.
    answerDialog<PDFOptimizeDocumentDialog>("Optimize", true);
    window.action(PDFActionManager::Optimize)->trigger();

    const pdf::PDFDocument* optimized = window.controller()->getDocument();
    // The command puts a different document object in place and leaves the original unedited,
    // which is why the original can still serve for comparison.
    QVERIFY(optimized != document.data());
    QCOMPARE(optimized->getVersion(), QByteArray("2.0"));
    QVERIFY(optimized->getStorage().getObjectCount() < document->getStorage().getObjectCount());
    QVERIFY(window.action(PDFActionManager::Undo)->isEnabled());

    window.action(PDFActionManager::Undo)->trigger();
    // Compared by content, so it does not matter whether undo brings back the very same object.
    QVERIFY(*window.controller()->getDocument() == *document);
    // One undo used up the whole history, which proves that the command added a single step.
    QVERIFY(!window.action(PDFActionManager::Undo)->isEnabled());
}

void TestOptimizeDocumentDialog::cancelChangesNothing()
{
    controllerfixture::TestWindow window(PDFProgramController::AllFeatures);
    const pdf::PDFDocumentPointer document = read(plainFixture("1.7"));
    PDFProgramControllerTestAccess::installAsRead(window.controller(), document);
    window.controller()->updateActionsAvailability();

    answerDialog<PDFOptimizeDocumentDialog>("Optimize", false);
    window.action(PDFActionManager::Optimize)->trigger();
    // Here the pointers are compared: after a cancel the same object must still be installed, not
    // an equal copy.
    QCOMPARE(window.controller()->getDocument(), document.data());
    QVERIFY(!window.action(PDFActionManager::Undo)->isEnabled());
}

// Supplies main() with the application object that the widgets need. The moc file is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestOptimizeDocumentDialog)
#include "test_optimizedocumentdialog.moc"
