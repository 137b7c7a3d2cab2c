// SPDX-License-Identifier: AGPL-3.0-or-later
// Page operations: each builds a new document, which must write to a sound
// file whose pages come in the expected order; the source stays unchanged.
#include "pagefixtures.h"
#include "pdfdocumentbuilder.h"
#include "pdfform.h"
#include "pdfoutline.h"
#include "pdfpageoperations.h"

#include <QtTest/QtTest>

using namespace pdf;
using namespace pagefixtures;

// Checks page operations on PDF documents by building small fixture files, running one operation
// on them and examining what comes out. The result is usually written to disk, then judged from
// outside by qpdf and pdftotext and from inside by reading the file again. Tests that run over a
// table get their rows from the slot of the same name ending in _data. Page lists and positions
// handed to the operations count from 0, while page texts and expected lists count from 1. Refused
// calls are tested too: they must report a failure and leave the output document empty.
Q_DECLARE_METATYPE(std::vector<PDFInteger>)

namespace
{

// The value travels through the test tables as an int and is cast back before run() is called. Two
// tables add numbers of their own, -1 and -2, for operations that take no page list; these must be
// handled before the cast.
enum class Operation
{
    Delete,
    RotateClockwise,
    RotateCounterclockwise,
    MoveLater,
    MoveEarlier,
    Extract
};

// Gives the operations that work on a page list one common call, so that a table row can choose
// between them. The two directions of rotating and moving share one function each, and the bool
// selects clockwise or later. The result document belongs to the caller and is filled by the
// operation.
PDFOperationResult run(Operation operation, const PDFDocument& document, const std::vector<PDFInteger>& pages, PDFDocument& result)
{
    switch (operation)
    {
        case Operation::Delete:
            return PDFPageOperations::deletePages(document, pages, result);
        case Operation::RotateClockwise:
            return PDFPageOperations::rotatePages(document, pages, true, result);
        case Operation::RotateCounterclockwise:
            return PDFPageOperations::rotatePages(document, pages, false, result);
        case Operation::MoveLater:
            return PDFPageOperations::movePages(document, pages, true, result);
        case Operation::MoveEarlier:
            return PDFPageOperations::movePages(document, pages, false, result);
        case Operation::Extract:
            return PDFPageOperations::extractPages(document, pages, result);
    }
    // Reached only when the number cast to Operation matches no case. Returning a failure makes a
    // success row fail on its first check, with this text shown as the reason.
    return PDFOperationResult::failure(QStringLiteral("unknown"));
}

// Looks the page up in the catalog and then resolves its reference to the raw dictionary, which
// shows the entries stored on the page itself. Null means there is no such page. The pointer is
// not owned by the caller, so keep the document alive while using it.
const PDFDictionary* pageDictionary(const PDFDocument& document, size_t index)
{
    const PDFPage* page = document.getCatalog()->getPage(index);
    return page ? document.getDictionaryFromObject(PDFObject::createReference(page->getPageReference())) : nullptr;
}

// A missing page gives an empty list instead of a null access, so a comparison of the size fails
// cleanly when a page was lost.
std::vector<PDFObjectReference> annotationsOf(const PDFDocument& document, size_t index)
{
    const PDFPage* page = document.getCatalog()->getPage(index);
    return page ? page->getAnnotations() : std::vector<PDFObjectReference>();
}

// Writes the fixture to a scratch file, lets qpdf encrypt it and returns the bytes of the
// encrypted file. The user password is "user" and the owner password "owner"; callers open the
// same bytes with one or the other to get limited or full rights. An empty restriction takes no
// right away. An empty result means that qpdf did not succeed, so callers check for it first.
QByteArray restrictedFile(const QString& restriction, const Fixture& fixture = Fixture())
{
    // A document of three pages encrypted by qpdf with one right taken away.
    const QString plain = scratchFile(QStringLiteral("plain"));
    tarntest::writeFile(plain, buildFixture(fixture));
    const QString encrypted = scratchFile(QStringLiteral("encrypted"));
    // qpdf reads these by position: user password, owner password, key length. The 256-bit key is
    // what later shows up as "R = 6" in the output of qpdf.
    QStringList arguments{ QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"), QStringLiteral("256") };
    if (!restriction.isEmpty())
    {
        arguments << restriction;
    }
    // The double dash ends the encryption options, so a restriction has to be added before it; the
    // input and output file names follow.
    arguments << QStringLiteral("--") << plain << encrypted;
    const tarntest::ProcessResult result = tarntest::runProcess(QStringLiteral("qpdf"), arguments);
    // Only exit code 0 counts. qpdf also ends with a nonzero code when it merely warns, and that
    // is treated as a failure here as well.
    return result.exitCode == 0 ? tarntest::readFile(encrypted) : QByteArray();
}

}   // namespace

// Qt Test finds the private slots through the meta object and runs them as tests; initTestCase
// comes first. A slot ending in _data is not a test but fills the table for its partner, which
// then runs once for each row. Renaming one of a pair without the other cuts that link.
class TestPageOperations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void pageListOperations_data();
    void pageListOperations();
    void deletedPagesLeaveTheFile();
    void rotation_data();
    void rotation();
    void insertBlankPage_data();
    void insertBlankPage();
    void extractCopiesAreDistinct();
    void insertDocumentsInARow();
    void insertDocumentOutline();
    void linksBetweenCopiedPages();
    void formFieldsStayDistinct();
    void restrictedDocumentIsRefused_data();
    void restrictedDocumentIsRefused();
    void encryptedDocumentStaysEncrypted();
    void createBlankDocument_data();
    void createBlankDocument();
};

void TestPageOperations::initTestCase()
{
    if (!toolsAvailable())
    {
        // A skip in initTestCase skips the whole class, so the tests need not look for the tools
        // themselves.
        QSKIP("qpdf and pdftotext are needed");
    }
}

// The rows mix two ways of counting: pages holds indexes from 0, expected holds page numbers from
// 1. Deleting { 1, 3 } from five pages therefore removes pages 2 and 4 and leaves 1, 3, 5.
void TestPageOperations::pageListOperations_data()
{
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<int>("operation");
    // This column type works because the vector is declared as a metatype at the top; QFETCH has
    // to name exactly the same type.
    QTest::addColumn<std::vector<PDFInteger>>("pages");
    QTest::addColumn<QList<int>>("expected");  // 1-based page numbers, empty list: failure

    const int del = int(Operation::Delete);
    const int later = int(Operation::MoveLater);
    const int earlier = int(Operation::MoveEarlier);
    const int extract = int(Operation::Extract);

    QTest::newRow("delete two") << 5 << del << std::vector<PDFInteger>{ 1, 3 } << QList<int>{ 1, 3, 5 };
    QTest::newRow("delete last") << 5 << del << std::vector<PDFInteger>{ 4 } << QList<int>{ 1, 2, 3, 4 };
    // A repeated index counts once: 2, 2, 0 removes pages 3 and 1 and leaves 2 and 4, not one page
    // fewer.
    QTest::newRow("delete with repeat") << 4 << del << std::vector<PDFInteger>{ 2, 2, 0 } << QList<int>{ 2, 4 };
    QTest::newRow("delete all") << 3 << del << std::vector<PDFInteger>{ 0, 1, 2 } << QList<int>{};
    // Three entries for two pages. Comparing the length of the list with the page count would not
    // show that every page goes; the distinct indexes have to be counted.
    QTest::newRow("delete all with repeats") << 2 << del << std::vector<PDFInteger>{ 1, 0, 1 } << QList<int>{};
    // Index 3 is the first one past the end of three pages, so this row catches a bound that is
    // off by one.
    QTest::newRow("delete out of range") << 3 << del << std::vector<PDFInteger>{ 3 } << QList<int>{};
    QTest::newRow("delete negative") << 3 << del << std::vector<PDFInteger>{ -1 } << QList<int>{};
    // An empty list is an error and not a silent success that returns a copy.
    QTest::newRow("delete nothing") << 3 << del << std::vector<PDFInteger>{} << QList<int>{};

    // Neighbouring pages move as one block: pages 2 and 3 step over page 4 together and keep their
    // order.
    QTest::newRow("move block later") << 5 << later << std::vector<PDFInteger>{ 1, 2 } << QList<int>{ 1, 4, 2, 3, 5 };
    // Pages 1 and 3 are separate blocks, and each steps over the page behind it: 1 changes places
    // with 2, and 3 with 4.
    QTest::newRow("move two blocks later") << 5 << later << std::vector<PDFInteger>{ 0, 2 } << QList<int>{ 2, 1, 4, 3, 5 };
    // A page that has nowhere to go is not an error; the operation succeeds with the order
    // unchanged.
    QTest::newRow("move last later stays") << 4 << later << std::vector<PDFInteger>{ 3 } << QList<int>{ 1, 2, 3, 4 };
    // Pages 4 and 5 already stand at the end and stay there, while page 2 still steps over page 3.
    // A block at the edge must not stop the others.
    QTest::newRow("edge block stays, other moves") << 5 << later << std::vector<PDFInteger>{ 1, 3, 4 } << QList<int>{ 1, 3, 2, 4, 5 };
    QTest::newRow("move first earlier stays") << 4 << earlier << std::vector<PDFInteger>{ 0 } << QList<int>{ 1, 2, 3, 4 };
    // The list is given backwards on purpose: moving depends on which pages are chosen, not on the
    // order in which they are named. Pages 3 and 4 step in front of page 2 and keep their own
    // order.
    QTest::newRow("move block earlier") << 5 << earlier << std::vector<PDFInteger>{ 3, 2 } << QList<int>{ 1, 3, 4, 2, 5 };
    QTest::newRow("move out of range") << 3 << later << std::vector<PDFInteger>{ 5 } << QList<int>{};

    // Unlike deleting, extracting keeps repeats and the order of the list, since the list
    // describes the new document: index 3 twice gives page 4 twice.
    QTest::newRow("extract repeated page") << 5 << extract << std::vector<PDFInteger>{ 3, 3 } << QList<int>{ 4, 4 };
    QTest::newRow("extract in list order") << 5 << extract << std::vector<PDFInteger>{ 4, 0, 2 } << QList<int>{ 5, 1, 3 };
    // One bad index fails the whole call, even though index 1 is valid; no partial document is
    // produced.
    QTest::newRow("extract out of range") << 5 << extract << std::vector<PDFInteger>{ 1, 5 } << QList<int>{};
}

void TestPageOperations::pageListOperations()
{
    QFETCH(int, pageCount);
    QFETCH(int, operation);
    QFETCH(std::vector<PDFInteger>, pages);
    QFETCH(QList<int>, expected);

    const PDFDocument document = makeDocument(pageCount);
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(pageCount));
    // Kept for comparing the source before and after the operation.
    const PDFDocument unchanged = document;

    PDFDocument result;
    const PDFOperationResult operationResult = run(Operation(operation), document, pages, result);
    // Stands before the branch, so that the source is compared after failed operations too.
    QVERIFY(document == unchanged);
    // A refused operation has to do three things: report the failure, give a message that can be
    // shown, and leave the result document empty.
    if (expected.isEmpty())
    {
        QVERIFY(operationResult.isFailure());
        QVERIFY(!operationResult.getErrorMessage().isEmpty());
        QVERIFY(result.isEmpty());
        return;
    }
    QVERIFY2(operationResult.isSuccess(), qPrintable(operationResult.getErrorMessage()));

    const QString path = writeChecked(result, QStringLiteral("list"));
    QVERIFY(!path.isEmpty());
    // Two independent readings of the written file: qpdf counts the pages, and the extracted texts
    // prove their order. The count alone would miss pages that were swapped.
    QCOMPARE(qpdfPageCount(path), int(expected.size()));
    QCOMPARE(pageTexts(path), expectedTexts(expected));
    // The source reads as before.
    const QString sourcePath = writeChecked(document, QStringLiteral("source"));
    QCOMPARE(qpdfPageCount(sourcePath), pageCount);
}

// The proof is a search for known strings in the bytes of the written file, after qpdf has
// unpacked it. Going through the parsed document alone would miss objects that nothing refers to
// but that are still stored in the file.
void TestPageOperations::deletedPagesLeaveTheFile()
{
    // Page 2 has a note and a text field; a bookmark and a link on page 1 lead
    // to it. After deleting it, nothing of it is left in the written file and
    // the form no longer lists its field.
    Fixture fixture;
    fixture.pageCount = 3;
    fixture.textPrefix = "Visible ";
    // extraObject(3, i) gives the number of the i-th entry of extraObjects in a file of three
    // pages. The order of the appends below therefore matters: 0 note, 1 field, 2 widget, 3 link,
    // 4 outline root, 5 stream, 6 bookmark. Inserting an entry in between or changing the page
    // count means adapting these calls.
    fixture.pageEntries[1] = "/Annots [" + QByteArray::number(extraObject(3, 0)) +
                             " 0 R " + QByteArray::number(extraObject(3, 2)) + " 0 R]";
    fixture.pageEntries[0] = "/Annots [" + QByteArray::number(extraObject(3, 3)) + " 0 R]";
    fixture.catalogEntries = "/AcroForm << /Fields [" + QByteArray::number(extraObject(3, 1)) + " 0 R] >> /Outlines " +
                             QByteArray::number(extraObject(3, 4)) + " 0 R";
    const QByteArray secretContent = "BT /F1 24 Tf 72 720 Td (Hidden words) Tj ET";
    fixture.extraObjects << "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (confidential remark) >>";
    fixture.extraObjects << "<< /FT /Tx /T (secretfield) /V (secret value) /Kids [" + QByteArray::number(extraObject(3, 2)) + " 0 R] >>";
    fixture.extraObjects << "<< /Type /Annot /Subtype /Widget /Parent " + QByteArray::number(extraObject(3, 1)) + " 0 R /Rect [72 600 300 630] >>";
    fixture.extraObjects << "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [" + pageRef(1) + " /Fit] >>";
    fixture.extraObjects << "<< /Type /Outlines /First " + QByteArray::number(extraObject(3, 6)) + " 0 R /Last " +
                                QByteArray::number(extraObject(3, 6)) + " 0 R /Count 1 >>";
    // The length is taken from the content itself and leaves out the line break before endstream,
    // as the format wants it. A changed text then still gives a valid stream.
    fixture.extraObjects << "<< /Length " + QByteArray::number(secretContent.size()) + " >>\nstream\n" + secretContent + "\nendstream";
    fixture.extraObjects << "<< /Title (To the hidden page) /Parent " + QByteArray::number(extraObject(3, 4)) + " 0 R /Dest [" + pageRef(1) + " /Fit] >>";
    const PDFDocument document = readBuffer(buildFixture(fixture));
    // Makes sure the field is found before the deletion. Without this, the empty form checked at
    // the end could also come from a fixture that was never read properly.
    QCOMPARE(PDFForm::parse(&document, document.getCatalog()->getFormObject()).getFormFields().size(), size_t(1));
    // The value of the text field may follow the text of the page, so only the first line is
    // compared. value(1) gives an empty string if the page is missing, which fails the comparison
    // instead of going out of range.
    QCOMPARE(pageTexts(writeChecked(document, QStringLiteral("before-delete"))).value(1).section(QLatin1Char('\n'), 0, 0), QStringLiteral("Visible 2"));

    PDFDocument result;
    QVERIFY(PDFPageOperations::deletePages(document, { 1 }, result).isSuccess());
    const QString path = writeChecked(result, QStringLiteral("deleted"));
    QVERIFY(!path.isEmpty());
    QCOMPARE(pageTexts(path), QStringList({ "Visible 1", "Visible 3" }));

    const QString expanded = scratchFile(QStringLiteral("deleted-expanded"));
    // Each option keeps something from hiding: --qdf writes the streams uncompressed, disabling
    // object streams leaves dictionaries and strings readable, and --preserve-unreferenced keeps
    // leftover objects that qpdf would otherwise drop by itself. Without the last one the search
    // would test qpdf and not the deletion.
    const tarntest::ProcessResult qdf = tarntest::runProcess(
        QStringLiteral("qpdf"), { QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), QStringLiteral("--preserve-unreferenced"), path, expanded });
    QCOMPARE(qdf.exitCode, 0);
    const QByteArray bytes = tarntest::readFile(expanded);
    // Shows that the page text is readable in the expanded file; if it were still compressed, the
    // searches for absent strings below would pass without proving anything. The bookmark's title
    // is expected to stay although its target page is gone.
    QVERIFY(bytes.contains("Visible 3"));
    QVERIFY(bytes.contains("To the hidden page"));
    // (The stream with "Hidden words" was never used; unused objects go as well.)
    for (const char* gone : { "Visible 2", "Hidden words", "confidential remark", "secretfield", "secret value" })
    {
        // The string doubles as the failure message, so the report names what was left behind.
        QVERIFY2(!bytes.contains(gone), gone);
    }
    const PDFDocument reread = readBuffer(tarntest::readFile(path));
    QVERIFY(PDFForm::parse(&reread, reread.getCatalog()->getFormObject()).getFormFields().empty());
    // The source still has everything.
    QCOMPARE(PDFForm::parse(&document, document.getCatalog()->getFormObject()).getFormFields().size(), size_t(1));
    // The two are the note and the widget of the field.
    QCOMPARE(annotationsOf(document, 1).size(), size_t(2));
}

// A turn adds or takes 90 degrees from the rotation in effect, and the result is brought into the
// range 0 to 270. A page without a rotation turned counterclockwise gives -90, stored as 270.
void TestPageOperations::rotation_data()
{
    QTest::addColumn<QByteArray>("innerNodeEntries");
    QTest::addColumn<QByteArray>("pageEntry");
    QTest::addColumn<bool>("clockwise");
    QTest::addColumn<int>("expected");

    QTest::newRow("none clockwise") << QByteArray() << QByteArray() << true << 90;
    QTest::newRow("none counterclockwise") << QByteArray() << QByteArray() << false << 270;
    QTest::newRow("inherited 90 clockwise") << QByteArray("/Rotate 90") << QByteArray() << true << 180;
    QTest::newRow("inherited 90 counterclockwise") << QByteArray("/Rotate 90") << QByteArray() << false << 0;
    // The page's own 180 must win: 180 + 90 = 270. Starting from the inherited 90 would give 180.
    QTest::newRow("own overrides inherited") << QByteArray("/Rotate 90") << QByteArray("/Rotate 180") << true << 270;
    QTest::newRow("270 clockwise wraps") << QByteArray() << QByteArray("/Rotate 270") << true << 0;
    // -90 is the same as 270, and a quarter turn clockwise makes it 360, which is stored as 0.
    QTest::newRow("negative normalised") << QByteArray() << QByteArray("/Rotate -90") << true << 0;
    // 450 is the same as 90, and a quarter turn back gives 0.
    QTest::newRow("above 360 normalised") << QByteArray() << QByteArray("/Rotate 450") << false << 0;
}

void TestPageOperations::rotation()
{
    QFETCH(QByteArray, innerNodeEntries);
    QFETCH(QByteArray, pageEntry);
    QFETCH(bool, clockwise);
    QFETCH(int, expected);

    Fixture fixture;
    fixture.pageCount = 3;
    fixture.innerNodeEntries = innerNodeEntries;
    fixture.pageEntries[1] = pageEntry;
    const PDFDocument document = readBuffer(buildFixture(fixture));
    // Taken from the page that is not rotated, with any inherited rotation included, so that the
    // file can later be checked for side effects on its neighbours.
    const int untouched = document.getCatalog()->getPage(0)->getRotationDegrees();
    const int before = document.getCatalog()->getPage(1)->getRotationDegrees();

    PDFDocument result;
    const PDFOperationResult operationResult = PDFPageOperations::rotatePages(document, { 1 }, clockwise, result);
    QVERIFY2(operationResult.isSuccess(), qPrintable(operationResult.getErrorMessage()));

    const QString path = writeChecked(result, QStringLiteral("rotate"));
    QVERIFY(!path.isEmpty());
    const PDFDocument reread = readBuffer(tarntest::readFile(path));
    QCOMPARE(reread.getCatalog()->getPage(1)->getRotationDegrees(), expected);
    QCOMPARE(reread.getCatalog()->getPage(0)->getRotationDegrees(), untouched);
    // Looks at the page's own entry and not at the effective rotation. This matters most when 0 is
    // expected under an inherited 90: leaving the entry out because 0 is the default would let the
    // 90 come back.
    const PDFObject& rotate = reread.getObject(pageDictionary(reread, 1)->get("Rotate"));
    QVERIFY(rotate.isInt());
    QCOMPARE(int(rotate.getInteger()), expected);
    QCOMPARE(pageTexts(path), expectedTexts({ 1, 2, 3 }));
    // The source keeps its rotation.
    QCOMPARE(document.getCatalog()->getPage(1)->getRotationDegrees(), before);
}

// In the expected lists 0 stands for the blank page. The position is the index the new page gets,
// so 2 puts it between pages 2 and 3.
void TestPageOperations::insertBlankPage_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("front") << 0 << QList<int>{ 0, 1, 2, 3 };
    QTest::newRow("middle") << 2 << QList<int>{ 1, 2, 0, 3 };
    QTest::newRow("end") << 3 << QList<int>{ 1, 2, 3, 0 };
    // A position past the end is accepted here and means the end. insertDocument is stricter and
    // refuses such a position.
    QTest::newRow("beyond the end goes last") << 7 << QList<int>{ 1, 2, 3, 0 };
    QTest::newRow("negative") << -1 << QList<int>{};
}

void TestPageOperations::insertBlankPage()
{
    QFETCH(int, position);
    QFETCH(QList<int>, expected);

    // The first page is A4 (its own media box); the others inherit Letter.
    Fixture fixture;
    fixture.pageEntries[0] = "/MediaBox [0 0 595 842]";
    const PDFDocument document = readBuffer(buildFixture(fixture));
    const QRectF a4 = document.getCatalog()->getPage(0)->getMediaBox();
    // Guards the fixture: the blank page takes its size from this box, so a wrong box here would
    // make the later size check meaningless.
    QCOMPARE(a4.size(), QSizeF(595, 842));

    PDFDocument result;
    const PDFOperationResult operationResult = PDFPageOperations::insertBlankPage(document, position, a4, result);
    if (expected.isEmpty())
    {
        QVERIFY(operationResult.isFailure());
        QVERIFY(!operationResult.getErrorMessage().isEmpty());
        QVERIFY(result.isEmpty());
        return;
    }
    QVERIFY2(operationResult.isSuccess(), qPrintable(operationResult.getErrorMessage()));
    const QString path = writeChecked(result, QStringLiteral("blank"));
    QVERIFY(!path.isEmpty());
    QCOMPARE(pageTexts(path), expectedTexts(expected));

    const PDFDocument reread = readBuffer(tarntest::readFile(path));
    const size_t blank = size_t(expected.indexOf(0));
    QCOMPARE(reread.getCatalog()->getPage(blank)->getMediaBox().size(), QSizeF(595, 842));
    // Inherited sizes were put into the pages, so the others keep theirs.
    const size_t other = blank == 2 ? 3 : 2;
    QCOMPARE(reread.getCatalog()->getPage(other)->getMediaBox().size(), QSizeF(612, 792));
}

// Checks the object references in the result before writing it, because two pages sharing one
// object would look right in the extracted text. Changing one copy would then change the other as
// well.
void TestPageOperations::extractCopiesAreDistinct()
{
    // A page with a note: extracting it twice gives two pages with their own notes.
    Fixture fixture;
    fixture.pageCount = 5;
    fixture.pageEntries[3] = "/Annots [" + QByteArray::number(extraObject(5, 0)) + " 0 R]";
    // The note points back at its page through P. This makes a cycle between page and note, which
    // the copying has to follow for each copy separately.
    fixture.extraObjects << "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents (note) /P " + pageRef(3) + " >>";
    const PDFDocument document = readBuffer(buildFixture(fixture));

    PDFDocument result;
    QVERIFY(PDFPageOperations::extractPages(document, { 3, 3 }, result).isSuccess());
    QCOMPARE(result.getCatalog()->getPageCount(), size_t(2));
    const PDFObjectReference first = result.getCatalog()->getPage(0)->getPageReference();
    const PDFObjectReference second = result.getCatalog()->getPage(1)->getPageReference();
    QVERIFY(first != second);
    const auto firstAnnotations = annotationsOf(result, 0);
    const auto secondAnnotations = annotationsOf(result, 1);
    QCOMPARE(firstAnnotations.size(), size_t(1));
    QCOMPARE(secondAnnotations.size(), size_t(1));
    QVERIFY(firstAnnotations[0] != secondAnnotations[0]);
    // Each note names its own page.
    QCOMPARE(result.getDictionaryFromObject(PDFObject::createReference(firstAnnotations[0]))->get("P").getReference(), first);
    QCOMPARE(result.getDictionaryFromObject(PDFObject::createReference(secondAnnotations[0]))->get("P").getReference(), second);

    const QString path = writeChecked(result, QStringLiteral("extract"));
    QVERIFY(!path.isEmpty());
    QCOMPARE(pageTexts(path), expectedTexts({ 4, 4 }));
    // The page tree of the source did not come along.
    const tarntest::ProcessResult objects = tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--show-xref"), path });
    // qpdf prints one line for each object in the cross-reference table, so the number of lines
    // measures the size of the file. Pages dragged in from the source, for example through a
    // parent link, would raise it.
    QVERIFY(objects.standardOutput.count('\n') < 16);
}

void TestPageOperations::insertDocumentsInARow()
{
    // Files of 2, 3 and 4 pages inserted one after another at position 1 of a
    // 5-page document, the position growing by each file's page count.
    PDFDocument working = makeDocument(5, QStringLiteral("Main "));
    const QList<QPair<QString, int>> files{ { QStringLiteral("Alpha"), 2 }, { QStringLiteral("Bravo"), 3 }, { QStringLiteral("Charlie"), 4 } };
    PDFInteger position = 1;
    // The position runs 1, 3, 6. Alpha takes indexes 1 and 2, Bravo 3 to 5 and Charlie 6 to 9, so
    // each file lands right behind the one before it and the rest of Main follows.
    for (const auto& [prefix, count] : files)
    {
        const PDFDocument source = makeDocument(count, prefix + QStringLiteral(" "));
        PDFDocument output;
        const PDFOperationResult result = PDFPageOperations::insertDocument(working, source, position, output, QString());
        QVERIFY2(result.isSuccess(), qPrintable(result.getErrorMessage()));
        // The output becomes the target of the next round, so later insertions also work on a
        // document that was itself put together from others.
        working = output;
        position += count;
    }
    QCOMPARE(working.getCatalog()->getPageCount(), size_t(14));
    const QString path = writeChecked(working, QStringLiteral("inserted"));
    QVERIFY(!path.isEmpty());
    QCOMPARE(qpdfPageCount(path), 14);
    const QStringList expected{ "Main 1", "Alpha 1", "Alpha 2", "Bravo 1", "Bravo 2", "Bravo 3", "Charlie 1", "Charlie 2", "Charlie 3", "Charlie 4",
                                "Main 2", "Main 3", "Main 4", "Main 5" };
    QCOMPARE(pageTexts(path), expected);

    // Errors: a position outside 0..N, and the output stays as it was.
    PDFDocument untouched;
    // The document now has 14 pages. Position 14 would still append, so 15 is the first one that
    // is refused.
    QVERIFY(PDFPageOperations::insertDocument(working, makeDocument(1), 15, untouched, QString()).isFailure());
    QVERIFY(PDFPageOperations::insertDocument(working, makeDocument(1), -1, untouched, QString()).isFailure());
    QVERIFY(untouched.isEmpty());
}

void TestPageOperations::insertDocumentOutline()
{
    // The name becomes a bookmark at the end of the outline that opens the
    // first inserted page; an outline the target already has is kept.
    Fixture fixture;
    fixture.catalogEntries = "/Outlines " + QByteArray::number(extraObject(3, 0)) + " 0 R";
    const QByteArray outline = QByteArray::number(extraObject(3, 0)) + " 0 R";
    fixture.extraObjects << "<< /Type /Outlines /First " + QByteArray::number(extraObject(3, 1)) + " 0 R /Last " +
                                QByteArray::number(extraObject(3, 1)) + " 0 R /Count 1 >>";
    fixture.extraObjects << "<< /Title (Start) /Parent " + outline + " /Dest [" + pageRef(0) + " /Fit] >>";
    const PDFDocument target = readBuffer(buildFixture(fixture));
    const PDFDocument plainTarget = makeDocument(2);

    // The same steps run on a target with an outline and on one without, where the outline has to
    // be created. The new bookmark is the last child in both cases: the second of two, or the only
    // one.
    for (const PDFDocument* document : { &target, &plainTarget })
    {
        PDFDocument output;
        // The name holds accented letters and a Chinese character, so the title must survive
        // writing and reading in a Unicode encoding; a single-byte one would lose part of it.
        const QString name = QString::fromUtf8("report v2 \u00e9t\u00e9 \u4e2d");
        QVERIFY(PDFPageOperations::insertDocument(*document, makeDocument(2, QStringLiteral("X ")), 1, output, name).isSuccess());
        const QString path = writeChecked(output, QStringLiteral("outline"));
        QVERIFY(!path.isEmpty());
        const PDFDocument reread = readBuffer(tarntest::readFile(path));
        const PDFOutlineItemPointer root = PDFOutlineItem::parse(reread.getStorage(), reread.getCatalog()->getOutlinesObject());
        QVERIFY(root);
        const size_t expectedCount = document == &target ? 2 : 1;
        QCOMPARE(root->getChildCount(), expectedCount);
        const PDFOutlineItem* item = root->getChild(expectedCount - 1);
        QCOMPARE(item->getTitle(), name);
        const PDFArray* destination = reread.getObject(item->getDestinationObject()).getArray();
        QVERIFY(destination);
        // The file was inserted at position 1, so its first page has index 1 in the result. The
        // reference is looked up in the reread document, which proves that it leads to a page that
        // exists there.
        QCOMPARE(reread.getCatalog()->getPageIndexFromPageReference(destination->getItem(0).getReference()), PDFInteger(1));
        if (document == &target)
        {
            QCOMPARE(root->getChild(0)->getTitle(), QStringLiteral("Start"));
        }
    }
}

void TestPageOperations::linksBetweenCopiedPages()
{
    // Page 0 links to page 1 (direct destination), to page 2 (GoTo action) and
    // to page 1 by name, and has a web link. Extracting pages 0 and 1 keeps the
    // links to page 1 (now pointing at its copy) and the web link; the link to
    // page 2, which did not come along, is removed.
    Fixture fixture;
    fixture.pageCount = 3;
    const int n = fixture.pageCount;
    // Captures the page count, because the numbers of the extra objects depend on it.
    auto extra = [n](int i) { return QByteArray::number(extraObject(n, i)) + " 0 R"; };
    fixture.pageEntries[0] = "/Annots [" + extra(0) + " " + extra(1) + " " + extra(2) + " " + extra(3) + "]";
    fixture.catalogEntries = "/Names << /Dests << /Names [(second) [" + pageRef(1) + " /Fit]] >> >>";
    fixture.extraObjects << "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [" + pageRef(1) + " /Fit] >>";
    fixture.extraObjects << "<< /Type /Annot /Subtype /Link /Rect [0 20 10 30] /A << /S /GoTo /D [" + pageRef(2) + " /Fit] >> >>";
    // This link holds only a name, which is resolved through the name tree in the catalog. To go
    // on working, the copy needs either that tree or a direct destination; the count of links
    // below expects the latter.
    fixture.extraObjects << "<< /Type /Annot /Subtype /Link /Rect [0 40 10 50] /Dest (second) >>";
    fixture.extraObjects << "<< /Type /Annot /Subtype /Link /Rect [0 60 10 70] /A << /S /URI /URI (https://example.org/) >> >>";
    const PDFDocument document = readBuffer(buildFixture(fixture));
    QCOMPARE(annotationsOf(document, 0).size(), size_t(4));

    PDFDocument result;
    QVERIFY(PDFPageOperations::extractPages(document, { 0, 1 }, result).isSuccess());
    const QString path = writeChecked(result, QStringLiteral("links"));
    QVERIFY(!path.isEmpty());
    const PDFDocument reread = readBuffer(tarntest::readFile(path));
    const PDFObjectReference secondPage = reread.getCatalog()->getPage(1)->getPageReference();

    const auto annotations = annotationsOf(reread, 0);
    QCOMPARE(annotations.size(), size_t(3));
    int pageLinks = 0;
    int webLinks = 0;
    for (const PDFObjectReference& annotation : annotations)
    {
        const PDFDictionary* dictionary = reread.getDictionaryFromObject(PDFObject::createReference(annotation));
        QVERIFY(dictionary);
        // The links in the fixture have no P entry, so the copying must have added it, pointing at
        // the new page.
        QCOMPARE(dictionary->get("P").getReference(), reread.getCatalog()->getPage(0)->getPageReference());
        // A link with a destination array has to lead to the copy of the second page. Anything
        // else is taken for an action, and only the web link may be left in that branch.
        if (const PDFArray* destination = reread.getObject(dictionary->get("Dest")).getArray())
        {
            QCOMPARE(destination->getItem(0).getReference(), secondPage);
            ++pageLinks;
        }
        else
        {
            const PDFDictionary* action = reread.getDictionaryFromObject(dictionary->get("A"));
            QVERIFY(action);
            QCOMPARE(action->get("S").getString(), QByteArray("URI"));
            ++webLinks;
        }
    }
    // Two page links means that the link by name now has a destination array too; a name left in
    // place would have gone to the other branch and failed there.
    QCOMPARE(pageLinks, 2);
    QCOMPARE(webLinks, 1);

    // Inserting both copied pages elsewhere keeps the three links again.
    PDFDocument inserted;
    // The result serves as the source of a second copy. It is appended to the three pages, so its
    // first page, the one with the links, is at index 3.
    QVERIFY(PDFPageOperations::insertDocument(document, result, 3, inserted, QString()).isSuccess());
    QVERIFY(!writeChecked(inserted, QStringLiteral("links-inserted")).isEmpty());
    QCOMPARE(annotationsOf(inserted, 3).size(), size_t(3));
}

void TestPageOperations::formFieldsStayDistinct()
{
    // Two documents, each with a text field "name" on its first page (a field
    // with a widget kid). Inserting one into the other gives two fields with
    // different names, so that each keeps its own value.
    auto makeForm = [](const QByteArray& value, const QByteArray& prefix) {
        Fixture fixture;
        fixture.pageCount = 2;
        fixture.textPrefix = prefix;
        const QByteArray field = QByteArray::number(extraObject(2, 0)) + " 0 R";
        const QByteArray widget = QByteArray::number(extraObject(2, 1)) + " 0 R";
        fixture.pageEntries[0] = "/Annots [" + widget + "]";
        // The font is named by the fixed object number 4, so this line depends on how buildFixture
        // numbers its objects.
        fixture.catalogEntries = "/AcroForm << /Fields [" + field + "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 4 0 R >> >> >>";
        fixture.extraObjects << "<< /FT /Tx /T (name) /V (" + value + ") /Kids [" + widget + "] >>";
        fixture.extraObjects << "<< /Type /Annot /Subtype /Widget /Parent " + field + " /Rect [72 600 300 630] /P " + pageRef(0) +
                                    " /DA (/Helv 12 Tf 0 g) >>";
        return readBuffer(buildFixture(fixture));
    };
    const PDFDocument target = makeForm("first", "Target ");
    const PDFDocument source = makeForm("second", "Source ");

    PDFDocument result;
    QVERIFY(PDFPageOperations::insertDocument(target, source, 2, result, QString()).isSuccess());
    const QString path = writeChecked(result, QStringLiteral("form"));
    QVERIFY(!path.isEmpty());
    // pdftotext shows the field values too; the page's own text comes first.
    QStringList firstLines;
    for (const QString& text : pageTexts(path))
    {
        firstLines << text.section(QLatin1Char('\n'), 0, 0);
    }
    QCOMPARE(firstLines, QStringList({ "Target 1", "Target 2", "Source 1", "Source 2" }));

    const PDFDocument reread = readBuffer(tarntest::readFile(path));
    const PDFForm form = PDFForm::parse(&reread, reread.getCatalog()->getFormObject());
    QMap<QString, QByteArray> values;
    QMap<QString, PDFInteger> widgetPages;
    form.apply([&](const PDFFormField* field) {
        // Fields without a widget have no place on a page and are passed over. The check is also
        // needed for front() below, which must not be called on an empty list.
        if (field->getWidgets().empty())
        {
            return;
        }
        values[field->getFullName()] = reread.getObject(field->getValue()).getString();
        const PDFDictionary* widget = reread.getDictionaryFromObject(PDFObject::createReference(field->getWidgets().front()));
        widgetPages[field->getFullName()] = reread.getCatalog()->getPageIndexFromPageReference(widget->get("P").getReference());
    });
    // The map is keyed by the full name, so two fields that kept the same name would fall into one
    // entry and give a size of 1.
    QCOMPARE(values.size(), 2);
    QCOMPARE(values.value(QStringLiteral("name")), QByteArray("first"));
    // The field of the target keeps its name and the inserted one gets a suffix. Together with the
    // page indexes 0 and 2 this shows that each value stayed with the widget on its own page.
    QCOMPARE(values.value(QStringLiteral("name_2")), QByteArray("second"));
    QCOMPARE(widgetPages.value(QStringLiteral("name")), PDFInteger(0));
    QCOMPARE(widgetPages.value(QStringLiteral("name_2")), PDFInteger(2));

    // qpdf sees two separate fields as well (it would report one shared name otherwise).
    const tarntest::ProcessResult json = tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), path });
    QCOMPARE(json.exitCode, 0);
    // The closing quote is part of the search, so that "name_2" cannot pass for "name". The match
    // also relies on the single space after the colon in qpdf's output.
    QVERIFY(json.standardOutput.contains("\"fullname\": \"name\""));
    QVERIFY(json.standardOutput.contains("\"fullname\": \"name_2\""));

    // Into a document without a form: the form is created with the fonts of
    // the source's default resources.
    PDFDocument intoPlain;
    QVERIFY(PDFPageOperations::insertDocument(makeDocument(1), source, 1, intoPlain, QString()).isSuccess());
    QVERIFY(!writeChecked(intoPlain, QStringLiteral("form-plain")).isEmpty());
    const PDFDictionary* acroForm = intoPlain.getDictionaryFromObject(intoPlain.getCatalog()->getFormObject());
    QVERIFY(acroForm);
    const PDFDictionary* resources = intoPlain.getDictionaryFromObject(acroForm->get("DR"));
    QVERIFY(resources);
    // The widget's appearance string refers to Helv by name, so the font must be reachable in the
    // default resources of the new form.
    QVERIFY(intoPlain.getDictionaryFromObject(resources->get("Font"))->hasKey("Helv"));
    const PDFForm plainForm = PDFForm::parse(&intoPlain, intoPlain.getCatalog()->getFormObject());
    QCOMPARE(plainForm.getFormFields().size(), size_t(1));
    // Nothing in the target uses the name, so the field keeps it without a suffix.
    QCOMPARE(plainForm.getFormFields().front()->getFullName(), QStringLiteral("name"));
}

// The values -1 and -2 lie outside Operation and stand for the two operations that take no page
// list; the test branches on them before it calls run().
void TestPageOperations::restrictedDocumentIsRefused_data()
{
    QTest::addColumn<int>("operation");
    QTest::newRow("delete") << int(Operation::Delete);
    QTest::newRow("rotate") << int(Operation::RotateClockwise);
    QTest::newRow("move") << int(Operation::MoveLater);
    QTest::newRow("extract") << int(Operation::Extract);
    QTest::newRow("blank page") << -1;
    QTest::newRow("insert document") << -2;
}

void TestPageOperations::restrictedDocumentIsRefused()
{
    QFETCH(int, operation);
    // Takes away the right to assemble the document, which covers inserting, deleting and rotating
    // pages. The user password below opens the file with this limit in force.
    const QByteArray data = restrictedFile(QStringLiteral("--assemble=n"));
    QVERIFY(!data.isEmpty());
    const PDFDocument document = readBuffer(data, QStringLiteral("user"));
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(3));

    PDFDocument result;
    PDFOperationResult operationResult;
    if (operation == -1)
    {
        operationResult = PDFPageOperations::insertBlankPage(document, 0, QRectF(0, 0, 612, 792), result);
    }
    else if (operation == -2)
    {
        operationResult = PDFPageOperations::insertDocument(document, makeDocument(1), 0, result, QString());
    }
    else
    {
        // Page 0 exists and the other calls also get valid arguments, so the missing right is the
        // only reason left for a failure.
        operationResult = run(Operation(operation), document, { 0 }, result);
    }
    QVERIFY(operationResult.isFailure());
    // Looks for part of the message, so that a failure for another reason, such as a bad page
    // index, does not count as a refusal.
    QVERIFY(operationResult.getErrorMessage().contains(QStringLiteral("does not allow")));
    QVERIFY(result.isEmpty());

    // With the owner password the same document may be changed.
    const PDFDocument owned = readBuffer(data, QStringLiteral("owner"));
    PDFDocument ownedResult;
    QVERIFY(PDFPageOperations::deletePages(owned, { 0 }, ownedResult).isSuccess());
}

void TestPageOperations::encryptedDocumentStaysEncrypted()
{
    // Rotating a page of an encrypted document keeps its encryption; a page
    // inserted from an encrypted file becomes plain content of the target.
    Fixture fixture;
    fixture.pageEntries[0] = "/Annots [" + QByteArray::number(extraObject(3, 0)) + " 0 R]";
    fixture.extraObjects << "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents (secret note) >>";
    const QByteArray data = restrictedFile(QString(), fixture);
    QVERIFY(!data.isEmpty());
    // The note's text must not be readable in the encrypted bytes; otherwise finding it as plain
    // text later would say nothing about decryption.
    QVERIFY(!data.contains("secret note"));
    const PDFDocument document = readBuffer(data, QStringLiteral("owner"));

    PDFDocument rotated;
    QVERIFY(PDFPageOperations::rotatePages(document, { 2 }, true, rotated).isSuccess());
    const QString path = scratchFile(QStringLiteral("encrypted-rotated"));
    // Written directly and checked by hand, since the tools need the password to open this file.
    // The encrypted results below are handled in the same way.
    QVERIFY(PDFDocumentWriter().write(path, &rotated, false).isSuccess());
    const tarntest::ProcessResult check =
        tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--password=user"), QStringLiteral("--check"), path });
    QCOMPARE(check.exitCode, 0);
    // Revision 6 belongs to the 256-bit encryption chosen in restrictedFile, so this shows that
    // the kind of encryption is kept and not just that there is some.
    QVERIFY(check.standardOutput.contains("R = 6"));
    const tarntest::ProcessResult text = tarntest::runProcess(
        QStringLiteral("pdftotext"), { QStringLiteral("-upw"), QStringLiteral("user"), QStringLiteral("-f"), QStringLiteral("3"), QStringLiteral("-l"),
                                       QStringLiteral("3"), path, QStringLiteral("-") });
    // Reading the rotated page with the user password proves that its content can still be
    // decrypted. Trimming removes the form feed that pdftotext puts after a page.
    QCOMPARE(QString::fromUtf8(text.standardOutput).trimmed(), QStringLiteral("Page 3"));

    // Deleting frees objects no longer used; the encryption must survive that too.
    PDFDocument deleted;
    QVERIFY(PDFPageOperations::deletePages(document, { 0 }, deleted).isSuccess());
    const QString deletedPath = scratchFile(QStringLiteral("encrypted-deleted"));
    QVERIFY(PDFDocumentWriter().write(deletedPath, &deleted, false).isSuccess());
    const tarntest::ProcessResult deletedCheck =
        tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--password=user"), QStringLiteral("--check"), deletedPath });
    QCOMPARE(deletedCheck.exitCode, 0);
    QVERIFY(deletedCheck.standardOutput.contains("R = 6"));
    // Opened with the user password, which must still work after the rewrite; three pages less one
    // leaves two.
    const PDFDocument deletedReread = readBuffer(tarntest::readFile(deletedPath), QStringLiteral("user"));
    QCOMPARE(deletedReread.getCatalog()->getPageCount(), size_t(2));

    PDFDocument inserted;
    QVERIFY(PDFPageOperations::insertDocument(makeDocument(1, QStringLiteral("Plain ")), document, 1, inserted, QString()).isSuccess());
    const QString insertedPath = writeChecked(inserted, QStringLiteral("inserted-from-encrypted"));
    QVERIFY(!insertedPath.isEmpty());
    const tarntest::ProcessResult encryption =
        tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--show-encryption"), insertedPath });
    // The target decides about the encryption: it had none, so the joined file has none either,
    // although its pages came from an encrypted source.
    QVERIFY(encryption.standardOutput.contains("File is not encrypted"));
    QCOMPARE(pageTexts(insertedPath), QStringList({ "Plain 1", "Page 1", "Page 2", "Page 3" }));
    const PDFDocument reread = readBuffer(tarntest::readFile(insertedPath));
    const auto annotations = annotationsOf(reread, 1);
    QCOMPARE(annotations.size(), size_t(1));
    // Strings are encrypted separately from streams, so the right page text does not prove that
    // the note was decrypted. Index 1 is the first inserted page, behind the one plain page.
    QCOMPARE(reread.getDictionaryFromObject(PDFObject::createReference(annotations[0]))->get("Contents").getString(), QByteArray("secret note"));

    // The other way round: plain pages inserted into the encrypted document are encrypted with it.
    PDFDocument intoEncrypted;
    QVERIFY(PDFPageOperations::insertDocument(document, makeDocument(1, QStringLiteral("Plain ")), 0, intoEncrypted, QStringLiteral("plain")).isSuccess());
    const QString intoEncryptedPath = scratchFile(QStringLiteral("into-encrypted"));
    QVERIFY(PDFDocumentWriter().write(intoEncryptedPath, &intoEncrypted, false).isSuccess());
    QCOMPARE(tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--password=user"), QStringLiteral("--check"), intoEncryptedPath }).exitCode, 0);
    const tarntest::ProcessResult stillEncrypted =
        tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--password=user"), QStringLiteral("--show-encryption"), intoEncryptedPath });
    QVERIFY(stillEncrypted.standardOutput.contains("R = 6"));
    // One inserted page and the three of the target, read with the password of the target.
    QCOMPARE(readBuffer(tarntest::readFile(intoEncryptedPath), QStringLiteral("user")).getCatalog()->getPageCount(), size_t(4));
}

void TestPageOperations::createBlankDocument_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<QSizeF>("expected");
    QTest::newRow("letter") << QSizeF(612, 792) << QSizeF(612, 792);
    QTest::newRow("a4 landscape") << QSizeF(842, 595) << QSizeF(842, 595);
    // A page without area would be useless, so an empty size is replaced by Letter, 612 by 792
    // points, and is not reported as an error.
    QTest::newRow("empty size falls back to letter") << QSizeF(0, 0) << QSizeF(612, 792);
}

// The page count and size are read from the document in memory; writing it afterwards shows that a
// document built from nothing also makes a sound file with one page.
void TestPageOperations::createBlankDocument()
{
    QFETCH(QSizeF, size);
    QFETCH(QSizeF, expected);
    const PDFDocument document = PDFPageOperations::createBlankDocument(size);
    QCOMPARE(document.getCatalog()->getPageCount(), size_t(1));
    QCOMPARE(document.getCatalog()->getPage(0)->getMediaBox().size(), expected);
    const QString path = writeChecked(document, QStringLiteral("new"));
    QVERIFY(!path.isEmpty());
    QCOMPARE(qpdfPageCount(path), 1);
}

// Starts the tests with a core application only, so they run without a display. The moc file is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestPageOperations)
#include "test_pageoperations.moc"
