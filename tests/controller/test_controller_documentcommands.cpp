// SPDX-License-Identifier: AGPL-3.0-or-later
// Document commands: the open filter, page geometry, removing external links, rendering errors, the certificate manager and the project pages.
#include "controllerfixture.h"
#include "modalanswerer.h"

#include "controller/pdfundoredomanager.h"
#include "controller/pdfviewersettings.h"

#include "pdfcertificatefile.h"
#include "pdfdocumentwriter.h"
#include "pdfcertificatemanagerdialog.h"
#include "pdfpagegeometrydialog.h"
#include "pdfrenderingerrorswidget.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTreeWidget>

using namespace controllerfixture;
using pdfviewer::PDFProgramControllerTestAccess;
using tarntest::ModalAnswerer;

namespace
{

// Five pages; page 1 has a web link, page 2 a link to another file and one
// to page 1 of this document. Annotations are objects 14, 15 and 16.
QByteArray linksDocument(bool external)
{
    // Object numbers come from the position in this list: catalog 1, page tree 2, font 3, then a
    // page and its content stream in turn up to 13, then the three annotations. A body put in
    // earlier shifts every later number, while the references below are written out by hand.
    QList<QByteArray> bodies;
    bodies << "<< /Type /Catalog /Pages 2 0 R >>";
    bodies << "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R 10 0 R 12 0 R] /Count 5 >>";
    bodies << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < 5; ++i)
    {
        const QByteArray content = "BT /F1 24 Tf 72 720 Td (Page " + QByteArray::number(i + 1) + ") Tj ET";
        const QByteArray annots = i == 0 ? " /Annots [14 0 R]" : i == 1 ? " /Annots [15 0 R 16 0 R]" : "";
        // The content stream is the object right after its page: for i = 1 the page is object 6
        // and its stream 5 + 2 * 1 = 7.
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                      QByteArray::number(5 + 2 * i) + " 0 R" + annots + " >>";
        bodies << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    // Both variants have the same objects in the same places, so the tests differ in where the
    // links lead and in nothing else. In the internal variant object 6 is page 2 and object 8 is
    // page 3.
    const QByteArray first = external ? "/A << /S /URI /URI (https://example.org/) >>" : "/Dest [6 0 R /Fit]";
    const QByteArray second = external ? "/A << /S /GoToR /F (other.pdf) /D [0 /Fit] >>" : "/Dest [8 0 R /Fit]";
    bodies << "<< /Type /Annot /Subtype /Link /Rect [72 700 200 730] " + first + " >>";    // 14
    bodies << "<< /Type /Annot /Subtype /Link /Rect [72 700 200 730] " + second + " >>";   // 15
    bodies << "<< /Type /Annot /Subtype /Link /Rect [72 600 200 630] /Dest [4 0 R /Fit] >>";   // 16
    return buildPdf(bodies);
}

// A window with the given document already installed and its first page shown. The constructor
// can't end a test that uses it, so a failed read leaves the document null and each test checks
// that pointer before doing anything else. Members are destroyed in reverse order, so the window
// goes before this pointer to the document does.
struct Fixture
{
    explicit Fixture(const QByteArray& bytes) : window(PDFProgramController::AllFeatures)
    {
        document = readDocument(bytes);
        window.show();
        if (document && QTest::qWaitForWindowExposed(&window))
        {
            PDFProgramControllerTestAccess::installAsRead(window.controller(), document);
            window.proxy()->goToPage(0);
        }
    }

    PDFProgramController* controller() const { return window.controller(); }
    size_t undoSteps() const { return controller()->getUndoRedoManager()->getUndoStepCount(); }
    // The index counts from 0, whereas page ranges and messages count from 1. The page is looked
    // up in the controller's present document on every call, so a call after an edit or an undo
    // sees the new state; don't keep the pointer across either.
    const pdf::PDFPage* page(size_t index) const { return controller()->getDocument()->getCatalog()->getPage(index); }

    pdf::PDFDocumentPointer document;
    TestWindow window;
};

QString makeCertificate(const QString& folder, const QString& name)
{
    // The name serves as file name and as common name, which the tests later look for in the
    // dialog. The key isn't encrypted, so openssl doesn't stop to ask for a passphrase. A failed
    // run gives an empty string, which callers have to check.
    const QString pem = QDir(folder).filePath(name + ".pem");
    const tarntest::ProcessResult result = tarntest::runProcess(
        "openssl", { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", QDir(folder).filePath(name + ".key"), "-subj", "/CN=" + name, "-days",
                     "30", "-out", pem });
    return result.exitCode == 0 ? pem : QString();
}

// Accepts the next page geometry dialog with these settings.
std::function<void(QDialog*)> acceptGeometry(const pdf::PDFPageGeometry::Settings& settings)
{
    // The settings are captured by value because the step runs later, when the dialog appears, and
    // the caller's object need not exist by then. A failing QVERIFY in here marks the test as
    // failed but leaves this lambda only; the test function itself goes on.
    return [settings](QDialog* dialog) {
        auto* geometry = qobject_cast<pdf::PDFPageGeometryDialog*>(dialog);
        QVERIFY(geometry);
        geometry->setSettings(settings);
        geometry->accept();
    };
}

// Where a screenshot of a dialog goes, to be looked at by a person.
void saveScreenshot(QWidget* widget, const QString& name)
{
    // The result of saving is not looked at, so a picture that can't be written doesn't fail the
    // test.
    widget->grab().save(QDir(tarntest::makeScratchDir("documentcommands-screens")).filePath(name + ".png"));
}

}   // namespace

// Qt Test runs initTestCase once and init before every test function, and calls projectPages once
// for each row that projectPages_data adds.
class ControllerDocumentCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void init();

    void openFilter();
    void pageGeometryStartsOnShownPage();
    void pageGeometryUnchanged();
    void pageGeometryCropRange();
    void pageGeometryFailure();
    void removeExternalLinks();
    void noExternalLinks();
    void renderingErrors();
    void certificateDialog();
    void certificateManagerCommand();
    void projectPages_data();
    void projectPages();
};

void ControllerDocumentCommandsTest::init()
{
    // The certificate dialog saves to this file, so what one test imports would show up in the
    // next. certificateDialog counts on an empty list at its start, and certificateManagerCommand
    // on exactly one entry at its end. If there is no such file, the call just returns false.
    QFile::remove(pdf::PDFCertificateStore::getDefaultCertificateStoreFileName());
}

void ControllerDocumentCommandsTest::openFilter()
{
    const QString folder = tarntest::makeScratchDir("documentcommands-open");
    for (const char* name : { "upper.PDF", "mixed.Pdf", "lower.pdf", "odd.pDf", "notes.txt", "picture.png" })
    {
        // Every file gets the same PDF bytes, the text and picture names too, since the filters
        // look at names alone. upper.PDF has to be a real document because it is opened further
        // down.
        QVERIFY(tarntest::writeFile(QDir(folder).filePath(name), textDocument(1)));
    }
    TestWindow window(PDFProgramController::AllFeatures);
    // The dialog is expected to start in this folder, which the comparison of the directory
    // checks.
    window.controller()->getSettings()->setDirectory(folder);

    QString title;
    QString directory;
    QStringList filters;
    ModalAnswerer answerer;
    // The values are copied out while the dialog is open and compared after it has closed. A
    // dialog of another kind is turned down with false, so it can't be mistaken for the file
    // dialog.
    answerer.custom([&](QDialog* dialog) {
        QFileDialog* fileDialog = qobject_cast<QFileDialog*>(dialog);
        if (!fileDialog)
        {
            return false;
        }
        title = fileDialog->windowTitle();
        directory = fileDialog->directory().absolutePath();
        filters = fileDialog->nameFilters();
        fileDialog->reject();
        return true;
    });
    window.action(PDFActionManager::Open)->trigger();
    // The answerer's list of seen dialogs keeps growing over the test, so this waits for 1 here
    // and for 2 after the second trigger. QTRY_COMPARE runs the event loop while it waits.
    QTRY_COMPARE(answerer.seen().size(), 1);
    QCOMPARE(title, QStringLiteral("Select PDF document"));
    QCOMPARE(directory, QDir(folder).absolutePath());
    // The count is compared first because the checks below index up to 3, and a failed QCOMPARE
    // leaves the function before they do. The order is: PDF and pictures together, PDF, pictures,
    // all files.
    QCOMPARE(filters.size(), 4);
    QVERIFY(filters[1].startsWith("PDF document ("));
    QCOMPARE(filters[3], QStringLiteral("All files (*)"));

    // The PDF filter finds every spelling, the first one pictures as well.
    auto patterns = [](const QString& filter) {
        // Takes what stands between the first opening and the last closing parenthesis. For "Name
        // (*.a *.b)" these are at 5 and 13, so 13 - 5 - 1 = 7 characters from position 6 give "*.a
        // *.b", which splits into two patterns.
        const qsizetype open = filter.indexOf('(');
        return filter.mid(open + 1, filter.lastIndexOf(')') - open - 1).split(' ', Qt::SkipEmptyParts);
    };
    QDir dir(folder);
    // QDir matches name filters without regard to case unless told otherwise. With CaseSensitive
    // the filter itself has to cover each spelling; without it a bare *.pdf would find upper.PDF
    // too and the test would prove nothing.
    QCOMPARE(dir.entryList(patterns(filters[1]), QDir::Files | QDir::CaseSensitive, QDir::Name),
             (QStringList{ "lower.pdf", "mixed.Pdf", "odd.pDf", "upper.PDF" }));
    QCOMPARE(dir.entryList(patterns(filters[0]), QDir::Files | QDir::CaseSensitive, QDir::Name),
             (QStringList{ "lower.pdf", "mixed.Pdf", "odd.pDf", "picture.png", "upper.PDF" }));
    QCOMPARE(dir.entryList(patterns(filters[2]), QDir::Files | QDir::CaseSensitive, QDir::Name), QStringList{ "picture.png" });

    // A chosen file is opened; a cancelled dialog opened nothing.
    QVERIFY(!window.controller()->getDocument());
    answerer.fileDialog(QDir(folder).filePath("upper.PDF"));
    window.action(PDFActionManager::Open)->trigger();
    QTRY_COMPARE(answerer.seen().size(), 2);
    // Reading may still be going on when the trigger returns, so the test waits for it before it
    // looks at the document.
    waitForReading(window.controller());
    QTRY_VERIFY(window.controller()->getDocument());
    QCOMPARE(window.controller()->getDocument()->getCatalog()->getPageCount(), size_t(1));
    QCOMPARE(answerer.unexpectedCount(), 0);
}

void ControllerDocumentCommandsTest::pageGeometryStartsOnShownPage()
{
    Fixture fixture(textDocument(5));
    QVERIFY(fixture.document);
    fixture.window.proxy()->goToPage(3);
    // The dialog takes its range from the page on show, so scrolling has to be finished before the
    // command is triggered. Index 3 is the fourth page, hence the range "4" expected below.
    QTRY_COMPARE(firstShownPage(fixture.window), pdf::PDFInteger(3));

    QString range;
    QString pageCount;
    ModalAnswerer answerer;
    answerer.dialog([&](QDialog* dialog) {
        auto* geometry = qobject_cast<pdf::PDFPageGeometryDialog*>(dialog);
        QVERIFY(geometry);
        range = geometry->getSettings().pageRange;
        saveScreenshot(geometry, "page-geometry");
        geometry->reject();
    });
    fixture.window.action(PDFActionManager::PageGeometry)->trigger();
    QTRY_COMPARE(answerer.seen().size(), 1);
    QCOMPARE(range, QStringLiteral("4"));
    QCOMPARE(answerer.seen().front().title, QStringLiteral("Page Geometry"));
    // A rejected dialog must leave no undo step behind.
    QCOMPARE(fixture.undoSteps(), size_t(0));
}

void ControllerDocumentCommandsTest::pageGeometryUnchanged()
{
    Fixture fixture(textDocument(5));
    QVERIFY(fixture.document);
    const pdf::PDFDocument* before = fixture.controller()->getDocument();
    ModalAnswerer answerer;
    // A crop box equal to the media box of every page changes nothing.
    pdf::PDFPageGeometry::Settings settings;
    settings.pageRange = "1-5";
    settings.boxes = pdf::PDFPageGeometry::CropBox;
    answerer.dialog(acceptGeometry(settings));
    fixture.window.action(PDFActionManager::PageGeometry)->trigger();
    QTRY_COMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(fixture.undoSteps(), size_t(0));
    // Comparing pointers, not contents: the same address means that no new document was installed,
    // not even an equal one.
    QCOMPARE(fixture.controller()->getDocument(), before);
}

void ControllerDocumentCommandsTest::pageGeometryCropRange()
{
    Fixture fixture(textDocument(5));
    QVERIFY(fixture.document);
    ModalAnswerer answerer;
    pdf::PDFPageGeometry::Settings settings;
    // Ranges count from 1, so "2-3" means the pages at index 1 and 2. The pages at index 0 and 3
    // are compared as well, since they are the neighbours that an error of one at either end would
    // hit.
    settings.pageRange = "2-3";
    settings.margins = QMarginsF(72, 72, 72, 72);
    answerer.dialog(acceptGeometry(settings));
    fixture.window.action(PDFActionManager::PageGeometry)->trigger();
    // The undo step is the sign that the edit has gone through, so the boxes are read only after
    // it has appeared.
    QTRY_COMPARE(fixture.undoSteps(), size_t(1));
    // A margin of 72 on every side of a 612 by 792 page leaves a box at (72, 72) that is 612 - 144
    // = 468 wide and 792 - 144 = 648 high.
    const QRectF cropped(72, 72, 612 - 144, 792 - 144);
    QCOMPARE(fixture.page(0)->getCropBox(), QRectF(0, 0, 612, 792));
    QCOMPARE(fixture.page(1)->getCropBox(), cropped);
    QCOMPARE(fixture.page(2)->getCropBox(), cropped);
    QCOMPARE(fixture.page(3)->getCropBox(), QRectF(0, 0, 612, 792));

    fixture.controller()->getUndoRedoManager()->doUndo();
    QCOMPARE(fixture.page(1)->getCropBox(), QRectF(0, 0, 612, 792));
}

void ControllerDocumentCommandsTest::pageGeometryFailure()
{
    Fixture fixture(textDocument(5));
    QVERIFY(fixture.document);
    const pdf::PDFDocument* before = fixture.controller()->getDocument();
    ModalAnswerer answerer;
    pdf::PDFPageGeometry::Settings settings;
    settings.pageRange = "2";
    // Left and right margins add up to 800, more than the page width of 612, so nothing would be
    // left of the page.
    settings.margins = QMarginsF(400, 0, 400, 0);
    answerer.dialog(acceptGeometry(settings));
    // Answers are queued in the order in which the windows come up: the geometry dialog first,
    // then the error box. That makes the box entry 1 in the seen list.
    answerer.messageBox(QMessageBox::Ok);
    fixture.window.action(PDFActionManager::PageGeometry)->trigger();
    QTRY_COMPARE(answerer.seen().size(), 2);
    QCOMPARE(answerer.seen().at(1).title, QStringLiteral("Error"));
    QCOMPARE(answerer.seen().at(1).text, QStringLiteral("The margins leave no room on page 2."));
    QCOMPARE(fixture.undoSteps(), size_t(0));
    QCOMPARE(fixture.controller()->getDocument(), before);

    // A range naming pages that do not exist is refused by the dialog itself, which stays open.
    answerer.dialog([](QDialog* dialog) {
        auto* geometry = qobject_cast<pdf::PDFPageGeometryDialog*>(dialog);
        QVERIFY(geometry);
        // The document has five pages, so 6 and 7 don't exist. The text goes straight into the
        // line edit, found by its object name, which has to stay the same in the dialog. With the
        // dialog as context of the timer below, the call is dropped if the dialog is destroyed
        // first.
        geometry->findChild<QLineEdit*>("pageRangeEdit")->setText("4-7");
        // The refusal comes once this step has returned; the dialog, still
        // open after it, is then closed by the answerer.
        QTimer::singleShot(0, geometry, [geometry]() { geometry->accept(); });
    });
    answerer.messageBox(QMessageBox::Ok);
    fixture.window.action(PDFActionManager::PageGeometry)->trigger();
    // Entries 0 and 1 come from the first half, 2 is the new dialog and 3 its error box. The check
    // asks for at least four because the dialog that stays open may be recorded again.
    QTRY_VERIFY(answerer.seen().size() >= 4);
    QCOMPARE(answerer.seen().at(3).title, QStringLiteral("Error"));
    QCOMPARE(fixture.undoSteps(), size_t(0));
}

void ControllerDocumentCommandsTest::removeExternalLinks()
{
    Fixture fixture(linksDocument(true));
    QVERIFY(fixture.document);
    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Ok);
    // Emptied right before the trigger, so that a status message found afterwards comes from this
    // command and not from loading the document.
    fixture.window.m_calls.clear();
    fixture.window.action(PDFActionManager::RemoveExternalLinks)->trigger();
    QTRY_COMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().front().title, QStringLiteral("Tarn Test"));
    QCOMPARE(answerer.seen().front().text, QStringLiteral("External link annotations removed: 2."));
    QVERIFY(fixture.window.m_calls.contains("status:External link annotations removed: 2.:4000"));
    QCOMPARE(fixture.undoSteps(), size_t(1));
    // The two removed links are the web link on page 1 (object 14) and the link to another file on
    // page 2 (object 15). Object 16 leads to a page of this document and has to stay.
    QVERIFY(fixture.page(0)->getAnnotations().empty());
    QCOMPARE(fixture.page(1)->getAnnotations(), std::vector<pdf::PDFObjectReference>{ pdf::PDFObjectReference(16, 0) });

    // The written file has the internal link only.
    const QString path = QDir(tarntest::makeScratchDir("documentcommands-links")).filePath("links.pdf");
    pdf::PDFDocumentWriter writer;
    QVERIFY(writer.write(path, fixture.controller()->getDocument(), false));
    QVERIFY(tarntest::qpdfCheck(path));
    // qpdf reads the file independently of the program's own parser. In this JSON format "pages"
    // lists the pages in order, and "qpdf" is an array whose second element maps keys such as
    // "obj:4 0 R" to the objects.
    const tarntest::ProcessResult json = tarntest::runProcess("qpdf", { "--json=2", "--json-key=pages", "--json-key=qpdf", path });
    const QJsonObject root = QJsonDocument::fromJson(json.standardOutput).object();
    const QJsonObject objects = root.value("qpdf").toArray().at(1).toObject();
    QList<int> annotationCounts;
    for (const QJsonValue& page : root.value("pages").toArray())
    {
        const QString reference = page.toObject().value("object").toString();
        // A page without /Annots gives an undefined value here, which turns into an empty array. A
        // count of 0 therefore stands for a missing entry as well as for an empty one.
        const QJsonValue annots = objects.value("obj:" + reference).toObject().value("value").toObject().value("/Annots");
        // An array of its own or a reference to one.
        const QJsonArray list = annots.isString() ? objects.value("obj:" + annots.toString()).toObject().value("value").toArray() : annots.toArray();
        annotationCounts << list.size();
    }
    QCOMPARE(annotationCounts, (QList<int>{ 0, 1, 0, 0, 0 }));

    // Undo has to bring the removed annotation back to page 1.
    fixture.controller()->getUndoRedoManager()->doUndo();
    QCOMPARE(fixture.page(0)->getAnnotations().size(), size_t(1));
}

void ControllerDocumentCommandsTest::noExternalLinks()
{
    // Same layout as in removeExternalLinks, but all three links stay within the document. The
    // command still reports its result in a message box and the status bar, yet makes no undo step
    // and keeps the document object.
    Fixture fixture(linksDocument(false));
    QVERIFY(fixture.document);
    const pdf::PDFDocument* before = fixture.controller()->getDocument();
    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Ok);
    fixture.window.m_calls.clear();
    fixture.window.action(PDFActionManager::RemoveExternalLinks)->trigger();
    QTRY_COMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().front().text, QStringLiteral("No external link annotations found."));
    QVERIFY(fixture.window.m_calls.contains("status:No external link annotations found.:4000"));
    QCOMPARE(fixture.undoSteps(), size_t(0));
    QCOMPARE(fixture.controller()->getDocument(), before);
    QCOMPARE(fixture.page(1)->getAnnotations().size(), size_t(2));
}

void ControllerDocumentCommandsTest::renderingErrors()
{
    // Page 2 names an image its resources lack and breaks off inside a string.
    QList<QByteArray> bodies;
    // Objects are numbered by position again: pages are 3 and 5, their contents 4 and 6. The media
    // box sits in the page tree and is inherited by both pages.
    bodies << "<< /Type /Catalog /Pages 2 0 R >>";
    bodies << "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 300 200] >>";
    const QByteArray good = "0 0 1 rg 10 10 100 100 re f";
    // The rectangle between the two faults is valid drawing, so the stream mixes good and bad
    // operators. The first page has none of the faults and must not be reported.
    const QByteArray broken = "q 100 0 0 100 50 50 cm /Missing Do Q 0 0 1 rg 72 40 100 50 re f BT /F1 12 Tf (unterminated";
    bodies << "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>";
    bodies << "<< /Length " + QByteArray::number(good.size()) + " >>\nstream\n" + good + "\nendstream";
    bodies << "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>";
    bodies << "<< /Length " + QByteArray::number(broken.size()) + " >>\nstream\n" + broken + "\nendstream";
    Fixture fixture(buildPdf(bodies));
    QVERIFY(fixture.document);
    // The fixture starts on page 1; the faulty page has to be shown for its errors to be reported.
    fixture.window.proxy()->goToPage(1);

    // The first digit must be 1 to 9, so a report of zero errors doesn't match. The captured
    // number is compared with the rows of the dialog further down.
    const QRegularExpression message("^status:Rendering of page 2: ([1-9][0-9]*) errors occured\\.:4000$");
    QTRY_VERIFY_WITH_TIMEOUT(fixture.window.m_calls.indexOf(message) >= 0, 20000);
    QVERIFY(fixture.window.m_calls.indexOf(QRegularExpression("^status:Rendering of page 1:")) < 0);
    const int count = message.match(fixture.window.m_calls.at(fixture.window.m_calls.indexOf(message))).captured(1).toInt();

    QStringList pages;
    QStringList messages;
    ModalAnswerer answerer;
    answerer.dialog([&](QDialog* dialog) {
        auto* widget = qobject_cast<pdf::PDFRenderingErrorsWidget*>(dialog);
        QVERIFY(widget);
        // Top level items are pages, their children the single errors. Column 0 of a page holds
        // its title, column 2 of an error its message.
        QTreeWidget* tree = widget->getTree();
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
        {
            pages << tree->topLevelItem(i)->text(0);
            for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j)
            {
                messages << tree->topLevelItem(i)->child(j)->text(2);
            }
        }
        saveScreenshot(widget, "rendering-errors");
        widget->reject();
    });
    fixture.window.action(PDFActionManager::RenderingErrors)->trigger();
    QTRY_COMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().front().title, QStringLiteral("Rendering Errors"));
    QCOMPARE(pages, QStringList{ "Page 2" });
    // The status message and the dialog must agree on the number of errors. As the count is at
    // least 1, the list can't be empty when its front is read in the next check.
    QCOMPARE(messages.size(), count);
    QVERIFY(!messages.front().isEmpty());
}

void ControllerDocumentCommandsTest::certificateDialog()
{
    if (!tarntest::hasProgram("openssl"))
    {
        QSKIP("openssl is needed");
    }
    const QString folder = tarntest::makeScratchDir("documentcommands-certificates");
    const QString pem = makeCertificate(folder, "Tarn Signer");
    QVERIFY(!pem.isEmpty());
    const QString corrupt = QDir(folder).filePath("corrupt.pem");
    QByteArray damaged = tarntest::readFile(pem);
    // The middle of the file lies in the Base64 body, well away from the BEGIN and END lines. An
    // exclamation mark is not a Base64 character, so the file still looks like PEM but its body is
    // broken.
    damaged[damaged.size() / 2] = '!';
    damaged[damaged.size() / 2 + 1] = '!';
    QVERIFY(tarntest::writeFile(corrupt, damaged));

    ModalAnswerer answerer;
    {
        // The inner block destroys this dialog before the second one is made, so what the second
        // one lists can only have come from the saved store.
        pdf::PDFCertificateManagerDialog dialog(nullptr);
        QCOMPARE(dialog.getTree()->topLevelItemCount(), 0);
        QVERIFY(dialog.importCertificates(pem));
        QCOMPARE(dialog.getTree()->topLevelItemCount(), 1);
        QCOMPARE(dialog.getTree()->topLevelItem(0)->text(0), QStringLiteral("Tarn Signer"));

        // A damaged file is refused with a message and changes nothing.
        answerer.messageBox(QMessageBox::Ok);
        QVERIFY(!dialog.importCertificates(corrupt));
        // The answer has to be queued before the import, because the message box comes up during
        // that call and waits to be closed.
        QCOMPARE(answerer.seen().size(), 1);
        QVERIFY(answerer.seen().front().text.contains("no certificate"));
        QCOMPARE(dialog.getCertificateStore().getCertificates().size(), 1);

        // Importing it again adds nothing.
        answerer.messageBox(QMessageBox::Ok);
        QVERIFY(!dialog.importCertificates(pem));
        QCOMPARE(dialog.getCertificateStore().getCertificates().size(), 1);

        // Exported and read back it is the same certificate.
        const QString exported = QDir(folder).filePath("exported.der");
        QVERIFY(dialog.exportCertificate(0, exported));
        const pdf::PDFCertificateFile::ReadResult original = pdf::PDFCertificateFile::readFile(pem, {});
        // Compares the exported bytes with the encoded certificate taken from the PEM file, so any
        // change to the data on its way through the store and the export would show.
        QCOMPARE(tarntest::readFile(exported), original.certificates.front().getCertificateData());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        saveScreenshot(&dialog, "certificate-manager");
    }
    // The change was saved at once: a new dialog lists it, and removing it is saved too.
    {
        pdf::PDFCertificateManagerDialog dialog(nullptr);
        QCOMPARE(dialog.getTree()->topLevelItemCount(), 1);
        QVERIFY(dialog.removeCertificate(0));
        QCOMPARE(dialog.getTree()->topLevelItemCount(), 0);
    }
    // Reads the saved store without the dialog, so the removal is confirmed on what was written
    // and not on what a tree displays.
    pdf::PDFCertificateStore store;
    store.loadDefaultUserCertificates();
    QVERIFY(store.getCertificates().isEmpty());
    QCOMPARE(answerer.unexpectedCount(), 0);
}

void ControllerDocumentCommandsTest::certificateManagerCommand()
{
    if (!tarntest::hasProgram("openssl"))
    {
        QSKIP("openssl is needed");
    }
    const QString folder = tarntest::makeScratchDir("documentcommands-certificate-command");
    const QString first = makeCertificate(folder, "First");
    const QString second = makeCertificate(folder, "Second");
    QVERIFY(!first.isEmpty() && !second.isEmpty());

    TestWindow window(PDFProgramController::AllFeatures);
    ModalAnswerer answerer;
    answerer.dialog([&](QDialog* dialog) {
        auto* manager = qobject_cast<pdf::PDFCertificateManagerDialog*>(dialog);
        QVERIFY(manager);
        QVERIFY(manager->importCertificates(first));
        QVERIFY(manager->importCertificates(second));
        // Entries keep the order of import, so index 0 is "First" and "Second" is left. The dialog
        // is then closed with reject, which must not undo the changes, as they are made at once.
        QVERIFY(manager->removeCertificate(0));
        manager->reject();
    });
    window.action(PDFActionManager::CertificateManager)->trigger();
    QTRY_COMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().front().title, QStringLiteral("Trusted Certificates"));
    // The program verifies with what the dialog left.
    const pdf::PDFCertificateStore::CertificateEntries& entries = window.controller()->getCertificateStore()->getCertificates();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.front().info.getName(), QStringLiteral("Second"));
}

void ControllerDocumentCommandsTest::projectPages_data()
{
    // The action is kept as an int, so the enum needs no registration as a meta type; projectPages
    // casts it back. The second column is the path of the address alone.
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("page");

    QTest::newRow("source") << int(PDFActionManager::GetSource) << "/source";
    QTest::newRow("sponsor") << int(PDFActionManager::BecomeASponsor) << "/sponsor";
}

void ControllerDocumentCommandsTest::projectPages()
{
    QFETCH(int, action);
    QFETCH(QString, page);

    // An opener that records the address it is given, as a browser took it.
    const QString binDir = tarntest::makeScratchDir(QStringLiteral("documentcommands-opener"));
    const QString out = QDir(binDir).filePath(QStringLiteral("opened.txt"));
    // The script writes to a .part file and then renames it, so opened.txt appears with its full
    // content. The test polls for that file and could otherwise read half an address. printf with
    // '%s' adds no newline, so the file holds the address and nothing more.
    QVERIFY(tarntest::writeFile(QDir(binDir).filePath(QStringLiteral("xdg-open")),
                                "#!/bin/sh\nprintf '%s' \"$1\" > \"" + out.toLocal8Bit() + ".part\"\nmv \"" + out.toLocal8Bit() + ".part\" \"" +
                                    out.toLocal8Bit() + "\"\n"));
    // Without the execute permission a search through PATH would pass over the script.
    QFile::setPermissions(QDir(binDir).filePath(QStringLiteral("xdg-open")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // Set up before PATH is changed, so the old value comes back on every way out, including the
    // early return of a failed check. It refers to oldPath, which is declared earlier and so
    // outlives it.
    auto restore = qScopeGuard([&oldPath]() { qputenv("PATH", oldPath); });
    // The scratch folder goes first so that this xdg-open is found ahead of an installed one. The
    // old entries stay because the script itself needs mv.
    qputenv("PATH", binDir.toLocal8Bit() + ":" + oldPath);

    TestWindow window(PDFProgramController::AllFeatures);
    ModalAnswerer answerer;
    window.action(PDFActionManager::Action(action))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
    const QUrl opened(QString::fromUtf8(tarntest::readFile(out)));
    QVERIFY(opened.isValid());
    QCOMPARE(opened.scheme(), QStringLiteral("https"));
    QCOMPARE(opened.path(), page);
    // Leaves a late message box a moment to show up before the test states that there was none.
    QTest::qWait(50);
    QVERIFY(answerer.seen().isEmpty());
}

// Supplies main, which sets up the application object and runs the test class. The moc file has to
// be included after it because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(ControllerDocumentCommandsTest)
#include "test_controller_documentcommands.moc"
