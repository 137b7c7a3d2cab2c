// SPDX-License-Identifier: AGPL-3.0-or-later
// Documents without a file: blank, made of pictures, or a picture opened as a
// document. They come in a tab of their own and count as not saved.

#include "controllerfixture.h"
#include "modalanswerer.h"

#include "controller/pdfrecentfilemanager.h"
#include "controller/pdfundoredomanager.h"

#include <QtGui/QImage>

using namespace controllerfixture;
using tarntest::ModalAnswerer;

namespace
{

// Writes a plain coloured PNG with a known resolution. PNG stores dots per metre, so 72 dpi
// becomes 72 / 0.0254 = 2834.6, rounded to 2835. A failed save gives a null string instead of the
// path.
QString writePicture(const QString& path, QSize size, int dotsPerInch = 72)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.setDotsPerMeterX(qRound(dotsPerInch / 0.0254));
    image.setDotsPerMeterY(qRound(dotsPerInch / 0.0254));
    return image.save(path, "PNG") ? path : QString();
}

QSizeF pageSize(const pdf::PDFDocument* document, size_t index)
{
    return document->getCatalog()->getPage(index)->getMediaBox().size();
}

// Half a point of tolerance in each direction absorbs the rounding of the resolution and of page
// sizes such as 595.28 x 841.89, yet still tells the expected formats apart.
bool near(QSizeF actual, QSizeF expected)
{
    return qAbs(actual.width() - expected.width()) < 0.5 && qAbs(actual.height() - expected.height()) < 0.5;
}

}   // namespace

// Each test starts with a new window and checks three things about documents that have no PDF file
// behind them: which tab they land in, what size their pages have, and that they count as unsaved.
// Dialogs are answered by a ModalAnswerer that has to be filled before the command that opens
// them.
class ControllerNewDocumentsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void blankDocumentInItsOwnTab();
    void documentFromPictures_data();
    void documentFromPictures();
    void pictureOpensAsANewDocument_data();
    void pictureOpensAsANewDocument();
    void failingPictureChangesNothing();

private:
    QString m_dir;
};

void ControllerNewDocumentsTest::initTestCase()
{
    prepareApplication();
}

void ControllerNewDocumentsTest::init()
{
    // Runs before every data row, and names the folder after the test function so that the tests
    // do not share their files.
    m_dir = tarntest::makeScratchDir(QStringLiteral("new-%1").arg(QTest::currentTestFunction()));
}

void ControllerNewDocumentsTest::blankDocumentInItsOwnTab()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();

    // No document: the (empty) current tab is used.
    controller->newDocument();
    QCOMPARE(controller->getDocumentTabCount(), 1);
    QVERIFY(controller->getDocument());
    QCOMPARE(controller->getDocument()->getCatalog()->getPageCount(), size_t(1));
    QVERIFY(near(pageSize(controller->getDocument(), 0), QSizeF(612, 792)));
    QVERIFY(!controller->getUndoRedoManager()->isCurrentSaved());
    // The undo list is empty although the document counts as modified, so the unsaved state cannot
    // be derived from the undo steps alone.
    QVERIFY(controller->getUndoRedoManager()->isUndoEmpty());
    QVERIFY(controller->getDocumentTabs().front().isModified);
    QCOMPARE(controller->getDocumentTabs().front().title, QStringLiteral("Untitled"));
    QVERIFY(controller->getFileInfo().absoluteFilePath.isEmpty());

    // With a document open, a second tab; the first keeps its document.
    const pdf::PDFDocument* first = controller->getDocument();
    controller->newDocument();
    QCOMPARE(controller->getDocumentTabCount(), 2);
    QVERIFY(controller->getDocument() != first);
    controller->switchToDocumentTab(0);
    QCOMPARE(controller->getDocument(), first);
    QVERIFY(!controller->getUndoRedoManager()->isCurrentSaved());

    // Refused while a save runs.
    pdfviewer::PDFProgramControllerTestAccess::setSaving(controller, true);
    controller->newDocument();
    QCOMPARE(controller->getDocumentTabCount(), 2);
    pdfviewer::PDFProgramControllerTestAccess::setSaving(controller, false);
}

void ControllerNewDocumentsTest::documentFromPictures_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QSizeF>("firstPage");

    // 144 x 72 pixels at 72 dpi: 144 x 72 points of its own size.
    QTest::newRow("own size") << "The size of each picture" << QSizeF(144, 72);
    // For the fixed formats the page size does not depend on the picture: the 144 x 72 picture
    // gets a 612 x 792 page.
    QTest::newRow("Letter") << "Letter, the picture fitted into the page" << QSizeF(612, 792);
    QTest::newRow("A4") << "A4, the picture fitted into the page" << QSizeF(595.28, 841.89);
}

void ControllerNewDocumentsTest::documentFromPictures()
{
    QFETCH(QString, choice);
    QFETCH(QSizeF, firstPage);

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    const QString wide = writePicture(m_dir + "/wide.png", QSize(144, 72));
    const QString tall = writePicture(m_dir + "/tall.png", QSize(72, 144));

    ModalAnswerer answerer;
    // The answers are queued in the order the dialogs appear: first the files, then the page size.
    // The wide picture comes first, so page 0 is the one compared with the expected size.
    answerer.fileDialog(QStringList{ wide, tall });
    answerer.inputDialog(choice);
    controller->createDocumentFromImages();
    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(answerer.seen().size(), 2);
    QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Create PDF from Pictures"));
    QCOMPARE(answerer.seen().at(1).text, QStringLiteral("One picture per page. Size of the pages:"));

    QVERIFY(controller->getDocument());
    QCOMPARE(controller->getDocument()->getCatalog()->getPageCount(), size_t(2));
    QVERIFY2(near(pageSize(controller->getDocument(), 0), firstPage), qPrintable(choice));
    QVERIFY(!controller->getUndoRedoManager()->isCurrentSaved());

    // Cancelling the size question makes nothing.
    answerer.fileDialog(QStringList{ wide });
    // The second argument false cancels the dialog. The files have been chosen by then, so this
    // checks that nothing is created before the last question is answered.
    answerer.inputDialog(QString(), false);
    const pdf::PDFDocument* before = controller->getDocument();
    controller->createDocumentFromImages();
    QCOMPARE(controller->getDocument(), before);
    QCOMPARE(controller->getDocumentTabCount(), 1);
}

void ControllerNewDocumentsTest::pictureOpensAsANewDocument_data()
{
    QTest::addColumn<bool>("remember");
    QTest::newRow("documents remembered") << true;
    QTest::newRow("documents not remembered") << false;
}

void ControllerNewDocumentsTest::pictureOpensAsANewDocument()
{
    QFETCH(bool, remember);

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    controller->setDocumentMemorySettings(remember, false);
    controller->getRecentFileManager()->clearRecentFiles();
    // The name has two dots, to check that only the last suffix is replaced: scan.2024.png becomes
    // scan.2024.pdf. At 150 dpi, 300 x 150 pixels are 2 x 1 inches, hence 144 x 72 points.
    const QString picture = writePicture(m_dir + "/scan.2024.png", QSize(300, 150), 150);

    controller->openDocument(picture);
    // There is no wait before this check: a picture is turned into a document within the call, not
    // by a background reading.
    QVERIFY(!controller->isReadingDocument());
    QVERIFY(controller->getDocument());
    QVERIFY(near(pageSize(controller->getDocument(), 0), QSizeF(144, 72)));
    QCOMPARE(controller->getFileInfo().fileName, QStringLiteral("scan.2024.pdf"));
    QCOMPARE(controller->getFileInfo().path, QFileInfo(picture).absolutePath());
    // The name and folder are filled in from the picture, but no original file is recorded, and
    // the title carries the star of an unsaved document.
    QVERIFY(controller->getFileInfo().originalFileName.isEmpty());
    QCOMPARE(controller->getDocumentTabs().front().title, QStringLiteral("scan.2024.pdf"));
    QVERIFY(window.windowTitle().startsWith(QStringLiteral("scan.2024.pdf*")));
    // The list of recent files gets the picture that was opened, not the PDF name made up for it.
    QCOMPARE(controller->getRecentFileManager()->getRecentFiles().contains(picture), remember);
}

void ControllerNewDocumentsTest::failingPictureChangesNothing()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    const QString good = m_dir + "/good.pdf";
    tarntest::writeFile(good, textDocument(2));
    openAndWait(controller, good);
    const pdf::PDFDocument* before = controller->getDocument();

    const QString broken = m_dir + "/broken.png";
    // The bytes begin with a PNG signature but hold no image, so the failure comes from decoding
    // the picture.
    tarntest::writeFile(broken, "\x89PNG\r\n\x1a\n but nothing after the signature");
    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Ok);
    controller->openDocument(broken);
    QCOMPARE(answerer.seen().size(), 1);
    QVERIFY(answerer.lastText().contains(QStringLiteral("broken.png")));
    // Comparing the pointer shows that the open document was neither replaced nor read again.
    QCOMPARE(controller->getDocument(), before);
    QCOMPARE(controller->getDocumentTabCount(), 1);
}

QTEST_MAIN(ControllerNewDocumentsTest)
#include "test_controller_newdocuments.moc"
