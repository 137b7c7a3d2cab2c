// SPDX-License-Identifier: AGPL-3.0-or-later
// The recognize-text command of the plug-in as the program loads it: pages
// handed over by another plug-in, pages chosen in the dialog, its messages,
// cancelling, and the change as one undo step.
#include "controllerfixture.h"
#include "modalanswerer.h"
#include "ocrengine.h"
#include "ocrfixture.h"
#include "ocrjob.h"

#include "controller/pdfundoredomanager.h"

#include <QtTest/QtTest>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>

#include <memory>

using namespace controllerfixture;

namespace
{

// Key of the dynamic property on the command's action that carries the handed-over pages. The
// value is a list of zero-based page indexes, and the tests expect the command to have removed it
// once triggered, so a list counts for a single run.
const char* PROPERTY = "pdftarn_automaticPages";

// Searches every menu below the window, submenus included, since findChildren is recursive. The
// match is on the object name, so a changed or translated menu text does not matter. Without a
// match the result is null, which init() turns into a failure.
QAction* recognizeAction(QMainWindow* window)
{
    for (QMenu* menu : window->findChildren<QMenu*>())
    {
        for (QAction* action : menu->actions())
        {
            if (action->objectName() == QStringLiteral("quenby_RecognizeText"))
            {
                return action;
            }
        }
    }
    return nullptr;
}

// The pages of the current document that have text.
QList<int> pagesWithText(const pdf::PDFDocument* document)
{
    // Indexes count from 0: a document with text on its first and third page gives { 0, 2 }.
    QList<int> pages;
    for (size_t i = 0; i < document->getCatalog()->getPageCount(); ++i)
    {
        if (pdfplugin::OcrJob::hasText(document, document->getCatalog()->getPage(i)))
        {
            pages << int(i);
        }
    }
    return pages;
}

// Accepts the options dialog after the function has set it up.
void acceptOptions(tarntest::ModalAnswerer* answerer, std::function<void(QDialog*)> setUp = {})
{
    // This registers the answer ahead of time, so it must be called before the action is
    // triggered. The inner lambda takes setUp by value because it runs after this function has
    // returned.
    answerer->dialog([setUp](QDialog* dialog) {
        if (setUp)
        {
            setUp(dialog);
        }
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
}

}   // namespace

// QtTest runs init() and cleanup() around each test function and each data row, so every case
// starts with a new window, no document and no recorded flags. A test opens a document, registers
// its dialog answers, triggers the action and then compares the controller's document with the one
// it opened.
class TestOcrCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void offersCommandByPermissions();
    void recognisesHandedOverPages();
    void showsDialogWhenNoHandedOverPageExists();
    void recognisesPagesChosenInDialog();
    void tellsWhenNothingIsRecognised_data();
    void tellsWhenNothingIsRecognised();
    void cancelLeavesDocumentUnchanged();

private:
    void open(const QByteArray& bytes);

    std::unique_ptr<TestWindow> m_window;
    QAction* m_action = nullptr;
    // Keeps the opened document alive during the test. The tests compare raw document pointers,
    // and the address of a freed document could be used again by a new one.
    pdf::PDFDocumentPointer m_opened;
    // Gets one entry per onSetDocument call, so its size is the number of document changes since
    // open().
    QList<pdf::PDFModifiedDocument::ModificationFlags> m_flags;
};

void TestOcrCommand::initTestCase()
{
    prepareApplication();
    // Tesseract reads this variable to find its language data. Unsetting it keeps a value from the
    // developer's shell from deciding which languages are found.
    qunsetenv("TESSDATA_PREFIX");
    if (!pdfplugin::OcrEngine::getAvailableLanguages().contains("eng"))
    {
        // A skip in initTestCase() skips all the tests of the class.
        QSKIP("Tesseract's English data is not installed");
    }
}

void TestOcrCommand::init()
{
    m_window = std::make_unique<TestWindow>(PDFProgramController::AllFeatures);
    m_window->show();
    m_flags.clear();
    m_window->onSetDocument = [this](const pdf::PDFModifiedDocument& document) { m_flags << document.getFlags(); };
    m_action = recognizeAction(m_window.get());
    QVERIFY2(m_action, "the text recognition plug-in is not loaded");
}

void TestOcrCommand::cleanup()
{
    // The action belongs to the window's menus, so the pointer is dropped before the window goes.
    // The document is released last, after the window that shows it.
    m_action = nullptr;
    m_window.reset();
    m_opened.reset();
}

void TestOcrCommand::open(const QByteArray& bytes)
{
    pdf::PDFDocumentPointer document = readDocument(bytes);
    QVERIFY(document);
    pdfviewer::PDFProgramControllerTestAccess::installAsRead(m_window->controller(), document);
    m_opened = document;
    // Cleared after the installation, so that the flags hold just what the command itself causes.
    m_flags.clear();
}

void TestOcrCommand::offersCommandByPermissions()
{
    QVERIFY(!m_action->isEnabled());
    open(textDocument(1));
    QVERIFY(m_action->isEnabled());
    QCOMPARE(m_action->text(), QStringLiteral("Recognize &Text (OCR)"));
    QVERIFY(!m_action->icon().isNull());
    const pdf::PDFDocumentPointer restricted = restrictedDocument(textDocument(1));
    QVERIFY(restricted);
    pdfviewer::PDFProgramControllerTestAccess::installAsRead(m_window->controller(), restricted);
    QVERIFY(!m_action->isEnabled());
}

void TestOcrCommand::recognisesHandedOverPages()
{
    open(ocrfixture::scannedDocument({ { ocrfixture::FIRST_PAGE }, { ocrfixture::SECOND_PAGE }, { ocrfixture::SECOND_PAGE } }));
    const pdf::PDFDocumentPointer before = m_opened;
    QCOMPARE(pagesWithText(before.data()), QList<int>());

    tarntest::ModalAnswerer answerer;
    // The document has pages 0 to 2, so -1 and 3 name no page and have to be ignored. That leaves
    // 0 and 2, and page 1 must stay without text.
    m_action->setProperty(PROPERTY, QVariantList{ qlonglong(-1), qlonglong(0), qlonglong(2), qlonglong(3) });
    m_action->trigger();

    QVERIFY(!m_action->property(PROPERTY).isValid());
    QCOMPARE(answerer.seen().size(), 0);
    const pdf::PDFDocument* after = m_window->controller()->getDocument();
    QVERIFY(after != before.data());
    QCOMPARE(pagesWithText(after), (QList<int>{ 0, 2 }));
    // Two recognized pages still arrive as a single document change.
    QCOMPARE(m_flags.size(), 1);
    QCOMPARE(int(m_flags.front()), int(pdf::PDFModifiedDocument::Reset | pdf::PDFModifiedDocument::PreserveUndoRedo |
                                        pdf::PDFModifiedDocument::PreserveView));
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Text recognized on 2 page(s)."));

    // One undo step gives the pages back as they were.
    pdfviewer::PDFUndoRedoManager* undo = m_window->controller()->getUndoRedoManager();
    QVERIFY(!undo->isUndoEmpty());
    undo->doUndo();
    QVERIFY(undo->isUndoEmpty());
    // Compares pointers: undo brings back the very same document object, not an equal copy.
    QCOMPARE(m_window->controller()->getDocument(), before.data());
}

void TestOcrCommand::showsDialogWhenNoHandedOverPageExists()
{
    open(ocrfixture::scannedDocument({ { ocrfixture::SECOND_PAGE } }));
    const pdf::PDFDocument* before = m_window->controller()->getDocument();
    tarntest::ModalAnswerer answerer;
    answerer.dialog([](QDialog* dialog) { dialog->reject(); });
    // With one page, 0 is the sole valid index. None of these three exists, so the command has to
    // ask through its dialog, as if nothing had been handed over.
    m_action->setProperty(PROPERTY, QVariantList{ qlonglong(1), qlonglong(-2), qlonglong(5) });
    m_action->trigger();

    QVERIFY(!m_action->property(PROPERTY).isValid());
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Recognize Text (OCR)"));
    QVERIFY(answerer.allAnswered());
    QCOMPARE(m_window->controller()->getDocument(), before);
    QVERIFY(m_flags.isEmpty());
}

void TestOcrCommand::recognisesPagesChosenInDialog()
{
    open(ocrfixture::scannedDocument(
        { { ocrfixture::FIRST_PAGE }, { ocrfixture::SECOND_PAGE }, { ocrfixture::TEXT_PAGE, true }, { ocrfixture::SECOND_PAGE } }));
    tarntest::ModalAnswerer answerer;
    // The range counts from 1, so "2-3" means the indexes 1 and 2. Index 2 has real text and is
    // skipped, which gives the message its one recognized and one skipped page. Indexes 0 and 3
    // are scans outside the range and stay without text.
    acceptOptions(&answerer, [](QDialog* dialog) { dialog->findChild<QLineEdit*>("ocrPageRangeEdit")->setText("2-3"); });
    m_action->trigger();

    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(pagesWithText(m_window->controller()->getDocument()), (QList<int>{ 1, 2 }));
    QCOMPARE(m_window->statusBar()->currentMessage(),
             QStringLiteral("Text recognized on 1 page(s). 1 page(s) already had text and were skipped."));
    QCOMPARE(m_flags.size(), 1);
}

void TestOcrCommand::tellsWhenNothingIsRecognised_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("message");
    QTest::newRow("all pages have text") << textDocument(2)
                                         << "All selected pages already have text - nothing to recognize. To recognize them anyway, turn off "
                                            "\"Skip pages which already have text\".";
    // A page without lines is drawn as a plain white picture: there is something to recognize, but
    // no word in it.
    QTest::newRow("blank scan") << ocrfixture::scannedDocument({ { QList<QStringList>{} } })
                                << "No text has been found on the selected pages.";
    // One page is skipped and the other yields nothing. As not all pages were skipped, the message
    // is that of the blank scan.
    QTest::newRow("blank scan and text") << ocrfixture::scannedDocument({ { QList<QStringList>{} }, { ocrfixture::TEXT_PAGE, true } })
                                         << "No text has been found on the selected pages.";
}

void TestOcrCommand::tellsWhenNothingIsRecognised()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, message);
    open(document);
    const pdf::PDFDocument* before = m_window->controller()->getDocument();
    tarntest::ModalAnswerer answerer;
    acceptOptions(&answerer);
    // The answers are registered in the order of appearance: first the options dialog, then the
    // message box. Hence two windows are seen, and the last title and text are those of the box.
    answerer.messageBox(QMessageBox::Ok);
    m_action->trigger();

    QCOMPARE(answerer.seen().size(), 2);
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Recognize Text"));
    QCOMPARE(answerer.lastText(), message);
    QCOMPARE(m_window->controller()->getDocument(), before);
    QVERIFY(m_flags.isEmpty());
}

void TestOcrCommand::cancelLeavesDocumentUnchanged()
{
    open(ocrfixture::scannedDocument({ { ocrfixture::FIRST_PAGE }, { ocrfixture::SECOND_PAGE } }));
    const pdf::PDFDocument* before = m_window->controller()->getDocument();
    tarntest::ModalAnswerer answerer;
    acceptOptions(&answerer);

    // Cancel as soon as the progress dialog names the first page.
    QString label;
    QTimer canceller;
    canceller.setInterval(20);
    // The timer fires while trigger() is still running, as the command lets events be processed
    // during its work. Polling is needed because the progress dialog does not exist yet when the
    // timer starts.
    connect(&canceller, &QTimer::timeout, this, [this, &label]() {
        QProgressDialog* progress = m_window->findChild<QProgressDialog*>("ocrProgressDialog");
        if (progress && progress->isVisible() && progress->labelText().contains("page 1"))
        {
            // Copied before the click, which may change or close the dialog. If the dialog never
            // names page 1, the label stays empty and the comparison after the run fails.
            label = progress->labelText();
            QCOMPARE(progress->windowTitle(), QStringLiteral("Recognize Text"));
            QCOMPARE(progress->windowModality(), Qt::WindowModal);
            progress->findChild<QPushButton*>()->click();
        }
    });
    canceller.start();
    m_action->trigger();
    canceller.stop();

    QCOMPARE(label, QStringLiteral("Recognizing text of page 1 (1 of 2)..."));
    // Just the options dialog was seen: cancelling brings up no message box.
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(m_window->controller()->getDocument(), before);
    QVERIFY(m_flags.isEmpty());
    QVERIFY(m_window->controller()->getUndoRedoManager()->isUndoEmpty());
}

// Creates a QApplication, which the windows and dialogs of these tests need.
QTEST_MAIN(TestOcrCommand)
#include "test_ocr_command.moc"
