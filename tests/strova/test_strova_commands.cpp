// SPDX-License-Identifier: AGPL-3.0-or-later
// The page marks plug-in as the program loads it: its menu and actions, and each command run end to end as one undo step.
#include "../controller/controllerfixture.h"

#include "modalanswerer.h"
#include "widgetlookup.h"

#include "pagemarks.h"

#include "pdfdocumentwriter.h"

#include <QtTest/QtTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

using namespace pdfviewer;
using pdfplugin::PageMarks;

namespace
{

// Finds the plug-in's menu by its full title, mnemonic ampersand included, so a changed title or
// shortcut letter makes it return null. The search goes through all descendants of the window, so
// it does not matter where the menu hangs.
QMenu* marksMenu(const controllerfixture::TestWindow& window)
{
    for (QMenu* menu : window.findChildren<QMenu*>())
    {
        if (menu->title() == QStringLiteral("Page Mar&ks"))
        {
            return menu;
        }
    }
    return nullptr;
}

// Searches only the page marks menu, by object name rather than by the visible text. The warning
// puts the missing name in the log before null is returned, since the tests mostly call trigger()
// or text() on the result at once.
QAction* marksAction(const controllerfixture::TestWindow& window, const char* name)
{
    QMenu* menu = marksMenu(window);
    // A missing menu becomes an empty list, so the loop is skipped and the lookup ends in the same
    // warning as an unknown name.
    for (QAction* action : menu ? menu->actions() : QList<QAction*>())
    {
        if (action->objectName() == QLatin1String(name))
        {
            return action;
        }
    }
    qWarning() << "no action" << name;
    return nullptr;
}

// The dialogs live in the plug-in library: they are told by their class name.
bool isDialog(QDialog* dialog, const char* className)
{
    // The name is compared whole, with its namespace: "BatesDialog" matches only
    // "pdfplugin::BatesDialog", and a class derived from it would not match.
    return QByteArray(dialog->metaObject()->className()) == QByteArray("pdfplugin::") + className;
}

// Accepts the next dialog of the class after the change; false keeps the test from hanging on another dialog.
void answerDialog(tarntest::ModalAnswerer& answerer, const char* className, std::function<void(QDialog*)> change = {})
{
    // The handler runs later, while trigger() is showing the dialog, so it takes its captures by
    // value. Of className only the pointer is copied: pass a string literal or something that
    // lives as long as the answerer.
    answerer.custom([className, change](QDialog* dialog) {
        if (!isDialog(dialog, className))
        {
            return false;
        }
        if (change)
        {
            change(dialog);
        }
        // The change has to come first, so that the dialog's own accept() sees the new field
        // values. The slot is called by name through the meta-object, and runs at once because the
        // dialog lives in this thread.
        QMetaObject::invokeMethod(dialog, "accept");
        return true;
    });
}

// Queues the answer only; the caller triggers the command afterwards. The text is copied into the
// handler, so a temporary string may be passed.
void answerWatermark(tarntest::ModalAnswerer& answerer, const QString& text)
{
    answerDialog(answerer, "WatermarkDialog", [text](QDialog* dialog) {
        tarntest::child<QLineEdit>(*dialog, "watermarkTextEdit")->setText(text);
        // Across the page, so that pdftotext reads the text in one piece.
        tarntest::child<QComboBox>(*dialog, "watermarkRotationCombo")->setCurrentIndex(2);
    });
}

// The document written to a file that qpdf checks, and its text as pdftotext reads it.
QString checkedText(const pdf::PDFDocument* document, const QString& name)
{
    // Each test passes a file name of its own, so that one test's output is not mistaken for
    // another's.
    const QString path = tarntest::makeScratchDir("strova-commands") + "/" + name;
    pdf::PDFDocumentWriter writer;
    if (!writer.write(path, document, false))
    {
        qWarning() << "not written:" << path;
        // Failure gives an empty text. A check that some text is absent would pass on it, which is
        // why the tests pair such checks with one for text that must be present.
        return QString();
    }
    QString output;
    if (!tarntest::qpdfCheck(path, &output))
    {
        qWarning() << "qpdf --check failed:" << output;
        return QString();
    }
    return tarntest::pdfToText(path);
}

}   // namespace

// Each test builds its own window, so marks, queued answers and undo steps do not carry over from
// one test to the next. The document bytes are the only thing shared.
class TestStrovaCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void menuHoldsTheFiveCommands();
    // Qt Test pairs this with commandsFollowTheDocument by the _data suffix and runs that test
    // once for each row, so the two names must change together.
    void commandsFollowTheDocument_data();
    void commandsFollowTheDocument();
    void watermarkIsOneUndoStep();
    void replaceRemovesOnlyTheMarksOfThatKind();
    void headerFooterNamesTheFile();
    void batesAndBackground();
    void removeCommand();

private:
    pdf::PDFDocumentPointer install(controllerfixture::TestWindow& window, const QByteArray& bytes);

    // Filled once in initTestCase and only read after that; each test parses or writes out its own
    // copy of the document.
    QByteArray m_documentBytes;
};

void TestStrovaCommands::initTestCase()
{
    controllerfixture::prepareApplication();
    // The three pages are built into the expected values below: three marks for a full run, "Page
    // 3" as the last page's text, and "of 3" in the footer.
    m_documentBytes = controllerfixture::textDocument(3);
}

// Puts a document into the window without a file or a loading step. The pointer is returned for
// two uses: null tells the caller that the bytes could not be read and nothing was installed, and
// a caller can compare it with the controller's document after a command.
pdf::PDFDocumentPointer TestStrovaCommands::install(controllerfixture::TestWindow& window, const QByteArray& bytes)
{
    const pdf::PDFDocumentPointer document = controllerfixture::readDocument(bytes);
    if (document)
    {
        PDFProgramControllerTestAccess::installAsRead(window.controller(), document);
        // The actions are brought up to date here because the tests read their enabled state, or
        // trigger them, right after installing.
        window.controller()->updateActionsAvailability();
    }
    return document;
}

// No document is installed in this window, so besides the order and the texts of the menu it shows
// that the commands start disabled.
void TestStrovaCommands::menuHoldsTheFiveCommands()
{
    controllerfixture::TestWindow window(PDFProgramController::AllFeatures);
    QMenu* menu = marksMenu(window);
    QVERIFY(menu);

    QStringList names;
    for (QAction* action : menu->actions())
    {
        // A separator is recorded as "-", so that a single comparison covers the names, their
        // order and the place of the dividing line.
        names << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    }
    QCOMPARE(names, QStringList({ "strova_AddWatermark", "strova_AddHeaderFooter", "strova_BatesNumbering", "strova_AddBackground", "-",
                                  "strova_RemoveMarks" }));
    // From here on the actions are known to exist, as the comparison of names above ends the test
    // when one is missing. In the texts below, "&&" is how Qt writes a plain ampersand; a single
    // one would mark a shortcut letter.
    QCOMPARE(marksAction(window, "strova_AddWatermark")->text(), QStringLiteral("Add Watermark..."));
    QCOMPARE(marksAction(window, "strova_AddHeaderFooter")->text(), QStringLiteral("Add Header && Footer..."));
    QCOMPARE(marksAction(window, "strova_RemoveMarks")->text(), QStringLiteral("Remove Watermarks && Headers..."));
    for (QAction* action : menu->actions())
    {
        if (!action->isSeparator())
        {
            QVERIFY2(!action->icon().isNull(), qPrintable(action->objectName()));
            QVERIFY(!action->toolTip().isEmpty());
            QVERIFY(!action->isEnabled());
        }
    }
}

void TestStrovaCommands::commandsFollowTheDocument_data()
{
    // This column holds a key that the test turns into a document, not a document itself. The null
    // string of the first row matches no branch, so that window stays without one.
    QTest::addColumn<QString>("document");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("no document") << QString() << false;
    QTest::newRow("three pages") << QStringLiteral("plain") << true;
    QTest::newRow("no pages") << QStringLiteral("empty") << false;
    QTest::newRow("changing refused") << QStringLiteral("restricted") << false;
}

void TestStrovaCommands::commandsFollowTheDocument()
{
    QFETCH(QString, document);
    QFETCH(bool, enabled);
    controllerfixture::TestWindow window(PDFProgramController::AllFeatures);
    if (document == QStringLiteral("plain"))
    {
        QVERIFY(install(window, m_documentBytes));
    }
    else if (document == QStringLiteral("empty"))
    {
        // Two objects make up the whole file: a catalog that points at object 2, and a page tree
        // with no kids and a count of 0. The document can be read, yet there is no page to put a
        // mark on.
        QVERIFY(install(window, tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>" })));
    }
    else if (document == QStringLiteral("restricted"))
    {
        // This helper returns a document that is already read, not bytes, so it is installed
        // directly instead of through install().
        const pdf::PDFDocumentPointer restricted = controllerfixture::restrictedDocument(m_documentBytes);
        QVERIFY(restricted);
        PDFProgramControllerTestAccess::installAsRead(window.controller(), restricted);
    }
    for (const char* name : { "strova_AddWatermark", "strova_AddHeaderFooter", "strova_BatesNumbering", "strova_AddBackground", "strova_RemoveMarks" })
    {
        // Checked before the next line uses the pointer, so an absent action fails this row rather
        // than crashing the run.
        QVERIFY(marksAction(window, name));
        QCOMPARE(marksAction(window, name)->isEnabled(), enabled);
    }
}

// Three pages are marked by one command. A single Undo must then remove all three marks and leave
// nothing more to undo; one step for each page would leave two marks and an enabled Undo.
void TestStrovaCommands::watermarkIsOneUndoStep()
{
    controllerfixture::TestWindow window(PDFProgramController::AllFeatures);
    // Holding the pointer keeps the original document alive, so its address cannot be reused and
    // the later comparison of addresses means what it says.
    const pdf::PDFDocumentPointer original = install(window, m_documentBytes);
    QVERIFY(original);
    // Undo must be off at the start, otherwise its state at the end would say nothing about the
    // number of steps.
    QVERIFY(!window.action(PDFActionManager::Undo)->isEnabled());

    tarntest::ModalAnswerer answerer;
    // The answer is queued before the trigger, because trigger() does not return until the modal
    // dialog is closed.
    answerWatermark(answerer, QStringLiteral("CONFIDENTIAL"));
    marksAction(window, "strova_AddWatermark")->trigger();
    QVERIFY(answerer.allAnswered());
    // No watermark before: nothing is asked.
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.unexpectedCount(), 0);

    const pdf::PDFDocument* marked = window.controller()->getDocument();
    QVERIFY(marked != original.data());
    QCOMPARE(PageMarks::countMarks(marked, PageMarks::Watermark), 3);
    // The same count over all kinds shows that the command added watermarks and nothing else.
    QCOMPARE(PageMarks::countMarks(marked, PageMarks::AllKinds), 3);
    const QString text = checkedText(marked, "watermark.pdf");
    QVERIFY2(text.contains(QStringLiteral("CONFIDENTIAL")), qPrintable(text));
    // The page's own text must still be there beside the mark.
    QVERIFY(text.contains(QStringLiteral("Page 3")));
    // The plug-in was handed the new document: its commands stay on.
    QVERIFY(marksAction(window, "strova_RemoveMarks")->isEnabled());

    QVERIFY(window.action(PDFActionManager::Undo)->isEnabled());
    window.action(PDFActionManager::Undo)->trigger();
    QCOMPARE(PageMarks::countMarks(window.controller()->getDocument(), PageMarks::AllKinds), 0);
    QVERIFY(!window.action(PDFActionManager::Undo)->isEnabled());
}

// One document goes through all the answers to the question: Replace, Add and Cancel. The steps
// build on each other, so the expected counts depend on their order.
void TestStrovaCommands::replaceRemovesOnlyTheMarksOfThatKind()
{
    controllerfixture::TestWindow window(PDFProgramController::AllFeatures);
    QVERIFY(install(window, m_documentBytes));
    tarntest::ModalAnswerer answerer;
    // The dialog is accepted as it opens. Its own settings number the three pages up to 000003,
    // the text looked for after the replacement.
    answerDialog(answerer, "BatesDialog");
    marksAction(window, "strova_BatesNumbering")->trigger();
    answerWatermark(answerer, QStringLiteral("FIRST"));
    marksAction(window, "strova_AddWatermark")->trigger();
    QVERIFY(answerer.allAnswered());
    QCOMPARE(PageMarks::countMarks(window.controller()->getDocument(), PageMarks::Watermark), 3);
    QCOMPARE(PageMarks::countMarks(window.controller()->getDocument(), PageMarks::Bates), 3);

    // Two answers are queued for one trigger, in the order in which they are needed: first the
    // dialog, then the question about the existing watermark.
    answerWatermark(answerer, QStringLiteral("SECOND"));
    answerer.messageBoxButton(QStringLiteral("Replace"));
    marksAction(window, "strova_AddWatermark")->trigger();
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Page Marks"));
    QCOMPARE(answerer.lastText(), QStringLiteral("The document has a watermark already. Replace it by the new one, or add the new one to it?"));
    const pdf::PDFDocument* replaced = window.controller()->getDocument();
    // Three rather than six: the old watermarks went as the new ones came. The Bates count below
    // stays at three, so the other kind was left alone.
    QCOMPARE(PageMarks::countMarks(replaced, PageMarks::Watermark), 3);
    QCOMPARE(PageMarks::countMarks(replaced, PageMarks::Bates), 3);
    const QString text = checkedText(replaced, "replaced.pdf");
    QVERIFY2(text.contains(QStringLiteral("SECOND")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("FIRST")));
    QVERIFY(text.contains(QStringLiteral("000003")));

    answerWatermark(answerer, QStringLiteral("THIRD"));
    answerer.messageBoxButton(QStringLiteral("Add"));
    marksAction(window, "strova_AddWatermark")->trigger();
    QVERIFY(answerer.allAnswered());
    const pdf::PDFDocument* added = window.controller()->getDocument();
    // Three marks from SECOND and three from THIRD, as Add keeps what is there.
    QCOMPARE(PageMarks::countMarks(added, PageMarks::Watermark), 6);

    // Cancelling the question drops the dialog's settings.
    answerWatermark(answerer, QStringLiteral("FOURTH"));
    answerer.messageBox(QMessageBox::Cancel);
    marksAction(window, "strova_AddWatermark")->trigger();
    QVERIFY(answerer.allAnswered());
    // The same address as before means that no new document was made, not merely one with equal
    // counts.
    QCOMPARE(window.controller()->getDocument(), added);
    QCOMPARE(answerer.unexpectedCount(), 0);
}

// The document is opened from disk here, since the <<filename>> field needs a file name and
// install() gives the window only a document.
void TestStrovaCommands::headerFooterNamesTheFile()
{
    const QString path = tarntest::makeScratchDir("strova-header") + "/quarterly report.pdf";
    QVERIFY(tarntest::writeFile(path, m_documentBytes));
    controllerfixture::TestWindow window(PDFProgramController::AllFeatures);
    controllerfixture::openAndWait(window.controller(), path);
    QVERIFY(window.controller()->getDocument());

    tarntest::ModalAnswerer answerer;
    answerDialog(answerer, "HeaderFooterDialog", [](QDialog* dialog) {
        tarntest::child<QLineEdit>(*dialog, "headerLeftEdit")->setText(QStringLiteral("<<filename>>"));
        tarntest::child<QLineEdit>(*dialog, "footerCenterEdit")->setText(QStringLiteral("Page <<page>> of <<pages>>"));
        tarntest::child<QCheckBox>(*dialog, "headerFooterSkipFirstCheck")->setChecked(true);
    });
    marksAction(window, "strova_AddHeaderFooter")->trigger();
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.unexpectedCount(), 0);

    const pdf::PDFDocument* marked = window.controller()->getDocument();
    // Pages are counted instead of marks, because each marked page gets both a header and a
    // footer. With the first page skipped, two of the three remain.
    QCOMPARE(PageMarks::countMarkedPages(marked, PageMarks::HeaderFooter), 2);
    const QString text = checkedText(marked, "header.pdf");
    QVERIFY2(text.contains(QStringLiteral("quarterly report.pdf")), qPrintable(text));
    // Skipping the first page does not shift the numbers: the last page is still 3 of 3. The "of
    // 3" part can only come from the footer, as the page text alone would also match "Page 3".
    QVERIFY(text.contains(QStringLiteral("Page 3 of 3")));
    QVERIFY(!text.contains(QStringLiteral("Page 1 of 3")));
}

void TestStrovaCommands::batesAndBackground()
{
    const QString background = tarntest::makeScratchDir("strova-background") + "/letterhead.pdf";
    // The background file has two pages and the document three, so the count of three marked pages
    // below also covers a document longer than its background.
    QVERIFY(tarntest::writeFile(background, controllerfixture::textDocument(2)));
    controllerfixture::TestWindow window(PDFProgramController::AllFeatures);
    QVERIFY(install(window, m_documentBytes));

    tarntest::ModalAnswerer answerer;
    answerDialog(answerer, "BatesDialog", [](QDialog* dialog) {
        tarntest::child<QLineEdit>(*dialog, "batesPrefixEdit")->setText(QStringLiteral("ABC-"));
        tarntest::child<QLineEdit>(*dialog, "batesStartEdit")->setText(QStringLiteral("41"));
        // Odd picks pages 1 and 3 of the three. The number goes up only on marked pages: page 1
        // gets ABC-000041 and page 3 gets ABC-000042. Were page 2 counted as well, page 3 would
        // show ABC-000043.
        tarntest::child<QLineEdit>(*dialog, "batesPagesEdit")->setText(QStringLiteral("odd"));
    });
    marksAction(window, "strova_BatesNumbering")->trigger();
    answerDialog(answerer, "BackgroundDialog", [background](QDialog* dialog) {
        tarntest::child<QLineEdit>(*dialog, "backgroundFileEdit")->setText(background);
    });
    marksAction(window, "strova_AddBackground")->trigger();
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.unexpectedCount(), 0);

    const pdf::PDFDocument* marked = window.controller()->getDocument();
    QCOMPARE(PageMarks::countMarkedPages(marked, PageMarks::Bates), 2);
    QCOMPARE(PageMarks::countMarkedPages(marked, PageMarks::Background), 3);
    const QString text = checkedText(marked, "bates.pdf");
    QVERIFY2(text.contains(QStringLiteral("ABC-000041")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("ABC-000042")));
    QVERIFY(!text.contains(QStringLiteral("ABC-000043")));
}

// Covers the command with nothing to remove, with nothing chosen, with its boxes left as the
// dialog sets them, and then undone.
void TestStrovaCommands::removeCommand()
{
    controllerfixture::TestWindow window(PDFProgramController::AllFeatures);
    const pdf::PDFDocumentPointer original = install(window, m_documentBytes);
    QVERIFY(original);

    tarntest::ModalAnswerer answerer;
    // With no marks in the document a message box is expected in place of the removal dialog, so
    // only that answer is queued.
    answerer.messageBox(QMessageBox::Ok);
    marksAction(window, "strova_RemoveMarks")->trigger();
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Remove Watermarks, Headers & Footers"));
    QCOMPARE(answerer.lastText(),
             QStringLiteral("The document has no watermarks, headers and footers, Bates numbers or backgrounds, which could be removed."));

    answerWatermark(answerer, QStringLiteral("DRAFT"));
    marksAction(window, "strova_AddWatermark")->trigger();
    // Kept for two later comparisons: the cleared boxes must leave this very document in place,
    // and Undo must bring it back.
    const pdf::PDFDocument* marked = window.controller()->getDocument();
    QCOMPARE(PageMarks::countMarks(marked, PageMarks::Watermark), 3);

    // Every box cleared: nothing changes, nothing is said.
    answerDialog(answerer, "RemoveMarksDialog", [](QDialog* dialog) {
        for (QCheckBox* check : dialog->findChildren<QCheckBox*>())
        {
            check->setChecked(false);
        }
    });
    marksAction(window, "strova_RemoveMarks")->trigger();
    QVERIFY(answerer.allAnswered());
    QCOMPARE(window.controller()->getDocument(), marked);

    // No change is passed, so the boxes keep the state the dialog gives them, and that must
    // include the watermark.
    answerDialog(answerer, "RemoveMarksDialog");
    marksAction(window, "strova_RemoveMarks")->trigger();
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.unexpectedCount(), 0);
    const pdf::PDFDocument* cleaned = window.controller()->getDocument();
    QVERIFY(cleaned != marked);
    QCOMPARE(PageMarks::countMarks(cleaned, PageMarks::AllKinds), 0);
    const QString text = checkedText(cleaned, "cleaned.pdf");
    QVERIFY(!text.contains(QStringLiteral("DRAFT")));
    // The pages' own text has to survive the removal. This also shows that the file was written
    // and read, which the absence of DRAFT alone does not.
    QVERIFY(text.contains(QStringLiteral("Page 2")));

    // Undo brings the watermark back.
    window.action(PDFActionManager::Undo)->trigger();
    // Undo puts back the same document object rather than building an equal one.
    QCOMPARE(window.controller()->getDocument(), marked);
}

// The class with Q_OBJECT is declared in this source file, so the generated moc file has to be
// included after it.
QTEST_MAIN(TestStrovaCommands)
#include "test_strova_commands.moc"
